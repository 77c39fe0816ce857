// The registries of analysis windows and add-on analyses, the start of every analysis that
// accepts a data object with its raw-data check, and the close-and-save protocol of a window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <optional>

#include "analysis/AnalysisSupport.h"
#include "analysis/gui/AnalysisBaseForm.h"
#include "data/FileIO.h"
#include "data/HeaderSeal.h"
#include "foundation/gui/Prompt.h"
#include "tests/analysis/WJFFixture.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

using test::T3Photon;

// Windows that accept every object; they load or fail as the test says.
std::vector<QPointer<TAnalysisBaseForm>> GOpened;

// Tag is not used in the body. It makes separate types out of windows that behave alike, so that
// TOpens and TOpensToo can be registered as two classes.
template <bool Loads, int Tag>
class TFakeWindow : public TAnalysisBaseForm {
 public:
  // Lists itself for Shown and TearDown. The entry is a QPointer, which turns null when the window
  // is deleted elsewhere.
  explicit TFakeWindow(QWidget* owner) : TAnalysisBaseForm(owner) { GOpened.push_back(this); }
  static bool CanHandleThisType(TVMRObject* VMR) { return VMR != nullptr; }
  // Keeps the object even when loading is to fail. The error text set here comes back from the
  // start behind the class name, as in "TFails: cannot show it".
  bool LoadByVMR(TVMRObject* Analyse) override {
    SetAnalysedObject(Analyse);
    if (!Loads) SetLastError("cannot show it");
    return Loads;
  }
  // Records the name in place of writing anything, so a test can tell whether and under which name
  // a window saved.
  void SaveData(const std::string& name) override { Saved.push_back(name); }
  std::vector<std::string> Saved;
};
using TOpens = TFakeWindow<true, 1>;
using TOpensToo = TFakeWindow<true, 2>;
using TFails = TFakeWindow<false, 3>;

// CanHandleThisType is static, so this one hides the inherited one and is not an override. It
// takes effect because the class is registered under its own type.
class TRefusesAll : public TOpens {
 public:
  using TOpens::TOpens;
  static bool CanHandleThisType(TVMRObject*) { return false; }
};

// Counts the load calls of the two accepting add-ons together; SetUp sets it back to 0.
int GExternalLoads = 0;
// An add-on is a name, a function that says whether it accepts the object, and a function that
// loads it and returns whether that worked.
const TExternalAnalysisBaseClassInfo kExternalOK{"TExternalOK", [](TVMRObject*) { return true; }, [](TVMRObject*) {
                                                   ++GExternalLoads;
                                                   return true;
                                                 }};
const TExternalAnalysisBaseClassInfo kExternalFails{"TExternalFails", [](TVMRObject*) { return true; },
                                                    [](TVMRObject*) {
                                                      ++GExternalLoads;
                                                      return false;
                                                    }};
const TExternalAnalysisBaseClassInfo kExternalRefuses{"TExternalRefuses", [](TVMRObject*) { return false; },
                                                      [](TVMRObject*) { return true; }};

class Registry : public test::WJFFixture {
 protected:
  void SetUp() override {
    WJFFixture::SetUp();
    // The registries outlast a single test, so they are emptied before and after each one.
    // Otherwise the classes of one test would open windows in the next.
    FreeAnalysisRegistries();
    GOpened.clear();
    GExternalLoads = 0;
  }
  void TearDown() override {
    // Windows that are already gone read as null, and deleting null does nothing. The rest go
    // before the base class is torn down, because they were given objects of its catalog.
    for (auto& w : GOpened) delete w.data();
    GOpened.clear();
    FreeAnalysisRegistries();
    WJFFixture::TearDown();
  }
  // A result computed from a raw file of this program.
  TVMRObject* Result(TVMRObject* raw) {
    // With a null raw file the result has no sources, which is the case of an object without raw
    // data.
    TVMRObject* obj = Catalog->NewObject<TVMRObject>();
    obj->SetName("Result");
    if (raw) obj->AddNewSource(raw);
    return obj;
  }
  TVMRWJFFile* Raw(const std::string& name, const std::string& creator = "Veskaron") {
    // The creator is a global setting that the writer puts into the file. It is set for this one
    // file and put back afterwards, so later files count as the program's own again.
    SetCreatorSoftware(creator, "2.1", 9077);
    TVMRWJFFile* wjf = Write(name, kRecordFormatGVT3, {T3Photon(1, 1, 0)});
    SetCreatorSoftware("Veskaron", "2.1", 9077);
    return wjf;
  }
  // Skips windows that were deleted or are hidden; a window that failed to load must not count as
  // shown.
  int Shown() const {
    int n = 0;
    for (auto& w : GOpened)
      if (w && w->isVisible()) ++n;
    return n;
  }
};

// Result is 0 when the object was opened, 1 when nothing accepts it and 2 on a failure. Error is
// the start error afterwards, and "earlier" there means that the start left the old text alone.
struct TStartCase {
  const char* Name;
  std::vector<TAnalysisBaseClass> Windows;
  std::vector<TExternalAnalysisBaseClass> Externals;
  int32_t Result;
  std::string Error;
  int Shown;
  int ExternalLoads;
};

// Registry is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class StartAnswers : public Registry, public ::testing::WithParamInterface<TStartCase> {};

// Accepting windows are tried one after the other and the last one decides the result. TOpens then
// TFails gives 2 with one window shown; TFails then TOpens gives 0, and the error text of the
// first remains.
TEST_P(StartAnswers, OpenEveryAcceptingWindowOrTheFirstAcceptingAddOn) {
  const TStartCase& c = GetParam();
  for (TAnalysisBaseClass w : c.Windows) RegisterAnalysis(w);
  for (TExternalAnalysisBaseClass e : c.Externals) RegisterExternalAnalysis(e);
  // A text set beforehand tells a start that writes no error from one that clears it.
  AnalysisStartError() = "earlier";
  EXPECT_EQ(StartAnalysisViaVMRResult(Result(Raw("RawData.wjf"))), c.Result);
  EXPECT_EQ(AnalysisStartError(), c.Error);
  EXPECT_EQ(Shown(), c.Shown);
  EXPECT_EQ(GExternalLoads, c.ExternalLoads);
}

const TAnalysisBaseClass kOpens = AnalysisClassOf<TOpens>("TOpens");
const TAnalysisBaseClass kOpensToo = AnalysisClassOf<TOpensToo>("TOpensToo");
const TAnalysisBaseClass kFails = AnalysisClassOf<TFails>("TFails");
const TAnalysisBaseClass kRefuses = AnalysisClassOf<TRefusesAll>("TRefusesAll");

// Add-ons come before windows, and the first that accepts ends the search whether it loads or not.
// With kExternalFails ahead of kExternalOK there is one load call, the result is 2 and the
// registered window stays closed. An add-on that refuses is passed over.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartAnswers,
    ::testing::Values(TStartCase{"NothingAccepts", {kRefuses}, {&kExternalRefuses}, 1, "earlier", 0, 0},
                      TStartCase{"OneWindowOpens", {kRefuses, kOpens}, {}, 0, "earlier", 1, 0},
                      TStartCase{"TwoWindowsOpen", {kOpens, kOpensToo}, {}, 0, "earlier", 2, 0},
                      TStartCase{"TheLastAcceptingWindowFails", {kOpens, kFails}, {}, 2, "TFails: cannot show it", 1, 0},
                      TStartCase{"AFailureBeforeAnOpeningWindow", {kFails, kOpens}, {}, 0, "TFails: cannot show it", 1, 0},
                      TStartCase{"AnAddOnTakesItFirst", {kOpens}, {&kExternalRefuses, &kExternalOK}, 0, "earlier", 0, 1},
                      TStartCase{"AFailingAddOnEndsTheSearch",
                                 {kOpens},
                                 {&kExternalFails, &kExternalOK},
                                 2,
                                 "Error start external analysis.",
                                 0,
                                 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Registry, AClassRegisteredTwiceIsListedOnce) {
  RegisterAnalysis(kOpens);
  RegisterAnalysis(kFails);
  RegisterAnalysis(kOpens);
  RegisterExternalAnalysis(&kExternalOK);
  RegisterExternalAnalysis(&kExternalOK);
  // The second registration of kOpens neither adds an entry nor moves the first one: the list
  // keeps the order of first registration.
  EXPECT_EQ(RegisteredAnalyses(), (std::vector<TAnalysisBaseClass>{kOpens, kFails}));
  EXPECT_EQ(RegisteredExternalAnalyses().size(), 1u);
  FreeAnalysisRegistries();
  EXPECT_TRUE(RegisteredAnalyses().empty());
  EXPECT_EQ(AnalysisStartError(), "");
}

TEST_F(Registry, AForeignRawFileOfTheObjectIsRefusedWithItsErrorBox) {
  RegisterAnalysis(kOpens);
  TVMRObject* obj = Result(Raw("Foreign.wjf", "OtherProgram"));
  QString shown;
  // Must be set up before the start, because the message box is modal and
  // StartAnalysisViaVMRResult does not return until it is answered.
  test::WhenModalShown([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    // ASSERT leaves just this callback; the test body itself would go on.
    ASSERT_NE(box, nullptr);
    shown = box->text();
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    box->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(StartAnalysisViaVMRResult(obj), 2);
  EXPECT_EQ(shown, "Invalid Data file (ErrorCode = 3)");
  // The start error is a general text; the code of the problem is in the box alone.
  EXPECT_EQ(AnalysisStartError(), "Datafile problem.");
  EXPECT_EQ(Shown(), 0);
}

// A photon file cut short (its seal intact, the records are not sealed) opens the windows with a
// warning that names the file and what it lacks; the windows read what it holds.
TEST_F(Registry, ADamagedRawFileOfTheObjectOpensItsWindowsWithAWarningThatNamesIt) {
  RegisterAnalysis(kOpens);
  TVMRWJFFile* raw = Write("Cut.wjf", kRecordFormatGVT3, {T3Photon(1, 1, 0), T3Photon(2, 1, 0), T3Photon(3, 1, 0)});
  const std::string path = raw->FullPath();
  // A record takes 4 bytes, so this removes exactly the last of three and leaves the header, which
  // still states 3.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 4);
  TVMRObject* obj = Result(raw);
  std::vector<std::pair<TMsgDlgType, std::string>> prompts;
  // Answers prompts with OK while it is in scope and keeps their type and text, so no dialog has
  // to be clicked here.
  TPromptAnswerScope answers([&](const TPromptRequest& r) {
    prompts.emplace_back(r.Type, r.Text.toStdString());
    return ModalResultOf(mbOK);
  });
  // Missing records do not count as a raw-data problem. The damage is reported by the warning, and
  // the start still returns 0.
  EXPECT_EQ(RawDataFileProblem(obj), "");
  EXPECT_EQ(StartAnalysisViaVMRResult(obj), 0);
  EXPECT_EQ(Shown(), 1);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].first, mtWarning);
  EXPECT_EQ(prompts[0].second,
            "The stored data are damaged: Cut.wjf: its header states 3 records, but the file holds only 2: the "
            "last 1 record is missing. They are shown as far as their files hold them.");
}

TEST_F(Registry, AForeignRawFileElsewhereInTheCatalogBlocksNoOtherObject) {
  // Another program's raw file in the same folder is no source of this result.
  RegisterAnalysis(kOpens);
  // The file is listed in the catalog but not linked to the result. The check follows the sources
  // of the object and does not look at its neighbours.
  Raw("Foreign.wjf", "OtherProgram");
  TVMRObject* obj = Result(Raw("Own.wjf"));
  EXPECT_EQ(RawDataFileProblem(obj), "");
  EXPECT_EQ(StartAnalysisViaVMRResult(obj), 0);
  EXPECT_EQ(Shown(), 1);
}

TEST_F(Registry, TheRawDataCheckAnswersPerSealAndCreator) {
  TVMRWJFFile* own = Raw("Own.wjf");
  EXPECT_EQ(RawDataFileProblem(Result(nullptr)), "");  // no raw files at all
  // A raw file can be checked directly as well as through a result that has it as a source.
  EXPECT_EQ(RawDataFileProblem(own), "");
  EXPECT_EQ(RawDataFileProblem(Result(own)), "");
  // A header value changed after the seal: the seal no longer fits.
  TVMRWJFFile* changed = Raw("Changed.wjf");
  {
    // The entry knows where its value lies in the file, so the patch can overwrite those bytes in
    // place and leave the rest as it was, the seal included.
    const TBaseHeaderEntry* entry = changed->HeaderEntries()->GetEntryByName("TTResult_StopReason", -1);
    ASSERT_NE(entry, nullptr);
    TFile f;
    ASSERT_TRUE(f.OpenReadWrite(Catalog->BaseFolder() + "Changed.wjf"));
    // The file was finished with srEnded, so writing srForcedStop really changes a sealed value.
    ASSERT_TRUE(PatchHeaderInt32(f.Fd(), entry->ValueOffsetInBin(), srForcedStop));
  }
  // Code 1 stands for a seal that does not fit; a file of another creator gives code 3.
  EXPECT_EQ(RawDataFileProblem(Result(changed)), "Invalid Data file (ErrorCode = 1)");
}

TEST_F(Registry, RawDataSourcesAreFoundDepthFirstOnceEach) {
  TVMRWJFFile* a = Raw("A.wjf");
  TVMRWJFFile* b = Raw("B.wjf");
  TVMRObject* inner = Result(b);
  inner->AddNewSource(a);
  TVMRObject* outer = Catalog->NewObject<TVMRObject>();
  outer->AddNewSource(inner);
  outer->AddNewSource(a);
  // The walk enters inner first and finds b, then a. The direct link from outer to a comes last
  // and adds nothing, as a is already listed.
  EXPECT_EQ(GetRawDataSources(outer), (std::vector<TVMRObject*>{b, a}));
  EXPECT_TRUE(GetRawDataSources(nullptr).empty());
}

// --- closing -------------------------------------------------------------------------------

class Closing : public Registry {
 protected:
  // Opens the window without the registries. Its constructor has put it into GOpened, so TearDown
  // deletes it if the test leaves it open.
  TOpens* Open() {
    auto* w = new TOpens(nullptr);
    TVMRObject* obj = Result(nullptr);
    w->LoadByVMR(obj);
    w->show();
    return w;
  }
  // Answers the confirmation, then each name dialog with the next text (empty: cancel).
  void Answer(QMessageBox::StandardButton confirm, std::vector<std::optional<QString>> names) {
    // Kept in a member because the dialogs appear after Answer has returned, when its parameters
    // no longer exist.
    Remaining = std::move(names);
    auto* remaining = &Remaining;
    // Handles one dialog and then arms itself for the next. It is a member so that it can pass
    // itself on and is still there when the dialog comes up.
    Step = [this, remaining](QWidget* modal) {
      // Only a dialog that is sure to follow is waited for.
      bool more = false;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        Texts.push_back(box->text());
        // The confirmation is told from the complaint about an empty name by the start of its
        // text. After the complaint the name dialog comes back, so another step is due.
        if (box->text().startsWith("Calculation")) {
          box->button(Confirm)->click();
          more = Confirm == QMessageBox::Yes;
        } else {
          box->button(QMessageBox::Ok)->click();
          more = true;
        }
      } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
        Texts.push_back(input->windowTitle() + "|" + input->labelText() + "|" + input->textValue());
        // A missing entry cancels the dialog, and so does running out of names, so a test cannot
        // hang on an unexpected extra question.
        const std::optional<QString> next = remaining->empty() ? std::nullopt : remaining->front();
        if (!remaining->empty()) remaining->erase(remaining->begin());
        if (!next) {
          input->reject();
        } else {
          input->setTextValue(*next);
          input->accept();
          // An empty name is accepted by the dialog but rejected by the window, which then shows
          // its complaint; a real name ends the chain.
          more = next->isEmpty();
        }
      }
      if (more) test::WhenModalShown(Step);
    };
    // Set after the lambda was made, which is fine because Step reads the member when it runs.
    Confirm = confirm;
    // Arms the first step. Call Answer before close(), which blocks in the modal dialog.
    test::WhenModalShown(Step);
  }
  std::vector<std::optional<QString>> Remaining;
  std::function<void(QWidget*)> Step;
  QMessageBox::StandardButton Confirm = QMessageBox::Yes;
  // Collects the texts of the dialogs in order over the whole test, across several calls of
  // Answer.
  std::vector<QString> Texts;
};

TEST_F(Closing, AnUnchangedWindowClosesWithoutAsking) {
  QPointer<TOpens> w = Open();
  EXPECT_TRUE(w->close());
  // Closing only schedules the deletion. No event loop runs here to carry it out, so the pending
  // delete is delivered by hand, after which the QPointer reads null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.isNull());
}

TEST_F(Closing, AnEmptyNameIsAskedAgainUntilANameIsGiven) {
  QPointer<TOpens> w = Open();
  w->SetChanged(true);
  // Points into the window. It stays readable after close(), since the deletion is deferred and
  // has not been delivered yet.
  std::vector<std::string>* saved = &w->Saved;
  // Gives four dialogs: the confirmation, the name dialog with an empty text, the complaint, and
  // the name dialog again with "My analysis".
  Answer(QMessageBox::Yes, {QString(""), QString("My analysis")});
  EXPECT_TRUE(w->close());
  EXPECT_EQ(*saved, std::vector<std::string>{"My analysis"});
  ASSERT_EQ(Texts.size(), 4u);
  EXPECT_EQ(Texts[0], "Calculation was changed and not saved. Do you want to save the file?");
  // The suggested name is that of the object, "Result", with " (new)" added. The second round
  // offers it again, not the empty text just entered.
  EXPECT_EQ(Texts[1], "Analysis description|Enter description:|Result (new)");
  EXPECT_EQ(Texts[2], "Analysis name can not be empty");
  EXPECT_EQ(Texts[3], "Analysis description|Enter description:|Result (new)");
  EXPECT_FALSE(w->IsChanged());
}

TEST_F(Closing, CancelKeepsTheWindowAndNoClosesWithoutSaving) {
  QPointer<TOpens> w = Open();
  w->SetChanged(true);
  Answer(QMessageBox::Yes, {std::nullopt});  // cancels the name
  // Cancelling the name cancels the close as well. The window stays changed, so the next close()
  // asks again.
  EXPECT_FALSE(w->close());
  EXPECT_TRUE(w->isVisible());
  // Here the confirmation itself is cancelled, so no name dialog follows and the list of names is
  // empty.
  Answer(QMessageBox::Cancel, {});
  EXPECT_FALSE(w->close());
  EXPECT_TRUE(w->Saved.empty());
  Answer(QMessageBox::No, {});
  EXPECT_TRUE(w->close());
  EXPECT_TRUE(w->Saved.empty());
}

}  // namespace
}  // namespace vsk
