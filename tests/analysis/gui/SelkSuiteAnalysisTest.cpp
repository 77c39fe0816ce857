// The external add-on analyses under the registry: an add-on result opens no window and starts
// its program on the stored data file with the add-on transfer's arguments, a derived class goes
// the same way, a missing installation is told in both boxes and fails the start, entries no
// add-on takes reach the windows, and data-file names that could lead out of the measurement
// folder are refused before any program starts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>

#include "analysis/AnalysisSupport.h"
#include "analysis/gui/FRAPAnalysisWin.h"
#include "analysis/gui/SelkSuiteAnalysis.h"
#include "app/AddOnTransfer.h"
#include "data/VMRCurve.h"
#include "data/VMRSelkFCSResult.h"
#include "data/VMRSelkFLIMResult.h"
#include "data/VMRSeriesResult.h"
#include "tests/data/CatalogFixture.h"
#include "tests/ui/image/gui/AddOnTestSupport.h"
#include "ui/image/SentToAddOn.h"

namespace vsk {

// An add-on result of a later version, derived from the FLIM add-on's.
class TVMRTestSelkFLIMResult : public TVMRSelkFLIMResult {
  VSK_VMR_CLASS(TVMRTestSelkFLIMResult, TVMRSelkFLIMResult)
};
// The name strings differ from the parent's, yet the tests expect the SelkFLIM program to be
// started for this class: what counts is the descent, not the class's own name.
VSK_DEFINE_VMR_CLASS(TVMRTestSelkFLIMResult, TVMRSelkFLIMResult, "SelkFLIMNext", ".dvdat", "DVDATA",
                     "Analysis")

namespace {

namespace fs = std::filesystem;

class SelkSuite : public test::CatalogFixture {
 protected:
  // The base comes first because the environment is built on the fixture's folder. The registries
  // are emptied before registering, so entries left by other tests in the process cannot take a
  // result first.
  void SetUp() override {
    CatalogFixture::SetUp();
    Env = std::make_unique<test::TAddOnEnvironment>(Folder.Path());
    FreeAnalysisRegistries();
    RegisterSelkSuiteAnalyses();
    RegisterFRAPAnalysisWindow();
    Catalog = NewCatalog();
  }
  void TearDown() override {
    // Deleting a window can delete other top-level widgets of the list: guard them first.
    std::vector<QPointer<TAnalysisBaseForm>> opened;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<TAnalysisBaseForm*>(w)) opened.emplace_back(form);
    // A QPointer becomes null when its widget is destroyed, and deleting null does nothing, so a
    // window that went down with another one is not deleted twice.
    for (const QPointer<TAnalysisBaseForm>& form : opened) delete form.data();
    FreeAnalysisRegistries();
    // The environment goes while the folder it was built on is still there; left to the
    // destructor, it would outlive the base's TearDown.
    Env.reset();
    CatalogFixture::TearDown();
  }
  // The add-on program, registered machine-wide.
  fs::path InstallStub(const std::string& name) {
    // What is registered is the folder holding the program, not the program's own path.
    const fs::path exe = Env->Stub(name);
    test::TAddOnEnvironment::Register(rrLocalMachine, name, exe.parent_path());
    return exe;
  }
  // Creates a named result and saves it, so that its data file exists. EXPECT is used because the
  // ASSERT macros return without a value and cannot stand in a function that returns one.
  template <class T>
  T* Saved() {
    T* result = Catalog->NewObject<T>();
    result->SetName("Add-on");
    EXPECT_TRUE(result->SaveToFile()) << result->LastError();
    return result;
  }
  // Counts analysis windows whether visible or hidden and passes over other top-level widgets.
  static int AnalysisWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TAnalysisBaseForm*>(w)) ++n;
    return n;
  }

  TVMRCatalog* Catalog = nullptr;
  std::unique_ptr<test::TAddOnEnvironment> Env;
  // Refers into the environment, so it may be used only between SetUp and the reset in TearDown.
  std::vector<std::string>& Boxes() { return Env->Boxes; }
};

TEST_F(SelkSuite, AnAddOnResultStartsItsProgramOnTheDataFileAndOpensNoWindow) {
  const fs::path exe = InstallStub("SelkFLIM");
  TAddOnTransfer transfer;
  // Puts the real transfer behind the hand-off, so the stub program is truly started and can
  // record its arguments.
  AddOnHandOff().Start = [&](const std::string& p, const std::string& f) {
    return transfer.StartAddOn(p, f);
  };
  for (TVMRSelkFLIMResult* result :
       std::vector<TVMRSelkFLIMResult*>{Saved<TVMRSelkFLIMResult>(), Saved<TVMRTestSelkFLIMResult>()}) {
    SCOPED_TRACE(result->ClassName());
    // Removes the arguments of the pass before; otherwise the second pass could read those of the
    // first. On the first pass there may be no such file, and fs::remove then simply returns
    // false.
    fs::remove(exe.string() + ".args");
    ASSERT_EQ(StartAnalysisViaVMRResult(result), 0) << AnalysisStartError();
    const std::vector<std::string> args = test::TAddOnEnvironment::ArgsOf(exe);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], Catalog->BaseFolder() + result->FileName());
    // regex_match must cover the whole argument: "/h" and exactly 16 upper-case hex digits, so a
    // short value has to be padded with zeros.
    EXPECT_TRUE(std::regex_match(args[1], std::regex("/h[0-9A-F]{16}"))) << args[1];
    // The newest entry is the one just started. With an ID of 7 the argument reads "/i7".
    EXPECT_EQ(args[2], "/i" + std::to_string(transfer.RunningAddOns().back().UniqeID));
    EXPECT_EQ(AnalysisWindows(), 0);
    EXPECT_TRUE(Boxes().empty());
  }
  EXPECT_EQ(transfer.RunningAddOns().size(), 2u);
}

TEST_F(SelkSuite, AMissingInstallationIsToldTwiceAndFailsTheStart) {
  bool started = false;
  // The assignment also yields true, so the hook would report a successful start; the flag staying
  // false proves that it was not reached.
  AddOnHandOff().Start = [&](const std::string&, const std::string&) { return started = true; };
  // No stub is installed in this test, so the start ends with 2 where a successful one gives 0.
  EXPECT_EQ(StartAnalysisViaVMRResult(Saved<TVMRSelkFCSResult>()), 2);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"SelkFCS is not installed", "SelkFCS not found \r\n"}));
  EXPECT_EQ(AnalysisStartError(), "Error start external analysis.");
  EXPECT_FALSE(started);
  EXPECT_EQ(AnalysisWindows(), 0);
}

TEST_F(SelkSuite, OnlyTheirOwnResultsAreTakenTheOthersReachTheWindows) {
  EXPECT_TRUE(SelkFLIMAnalysisClass()->CanHandleThisType(Saved<TVMRTestSelkFLIMResult>()));
  EXPECT_FALSE(SelkFLIMAnalysisClass()->CanHandleThisType(Saved<TVMRSelkFCSResult>()));
  EXPECT_FALSE(SelkFCSAnalysisClass()->CanHandleThisType(Saved<TVMRSelkFLIMResult>()));
  // LoadByVMR refuses a foreign result by itself and does not rely on the caller having asked
  // CanHandleThisType.
  EXPECT_FALSE(SelkFCSAnalysisClass()->LoadByVMR(Saved<TVMRSelkFLIMResult>()));
  EXPECT_FALSE(SelkFLIMAnalysisClass()->CanHandleThisType(nullptr));

  auto* curve = Catalog->NewObject<TVMRFRAPCurve>();
  curve->SetNumPoints(4);
  auto* frap = Catalog->NewObject<TVMROnlineFRAPResult>();
  frap->SetIntPerFrameTrace(curve);
  // SetUp registers the add-on entries before the FRAP window, so the result has to get past them
  // to open it. TearDown deletes the window.
  ASSERT_EQ(StartAnalysisViaVMRResult(frap), 0) << AnalysisStartError();
  EXPECT_EQ(AnalysisWindows(), 1);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(SelkSuite, DataFileNamesThatCouldLeaveTheMeasurementFolderAreRefused) {
  // With the program installed, a refusal below cannot come from a missing installation.
  InstallStub("SelkFLIM");
  const std::string outside = Folder.File("outside.dvdat");
  std::ofstream(outside) << "data";
  // The link lies in the measurement folder under a plain name, so its name alone gives no reason
  // to refuse it; where it leads does.
  fs::create_symlink(outside, Catalog->BaseFolder() + "Link.dvdat");
  struct TCase {
    const char* Name;
    std::string FileName;
  };
  // Each name breaks one rule. "..dvdat" has two dots but no separator; a quote could end a quoted
  // argument early, so that " /h0.dvdat" would be read as a further argument.
  const TCase cases[] = {
      {"a separator", "../outside.dvdat"},
      {"a sub-folder", "sub/SelkFLIM.dvdat"},
      {"a backslash", "sub\\SelkFLIM.dvdat"},
      {"two dots", "..dvdat"},
      {"a quote", "Selk\" /h0.dvdat"},
      {"a control character", std::string("Selk\nFLIM.dvdat")},
      {"no name", ""},
      {"a link to a file elsewhere", "Link.dvdat"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The box count below is per case, so messages of the case before must go.
    Boxes().clear();
    bool started = false;
    AddOnHandOff().Start = [&](const std::string&, const std::string&) { return started = true; };
    TVMRSelkFLIMResult* result = Catalog->NewObject<TVMRSelkFLIMResult>();
    // The result is not saved: only its name is set, and no data file is written for it.
    result->SetFileName(c.FileName);
    EXPECT_FALSE(SelkFLIMAnalysisClass()->LoadByVMR(result));
    EXPECT_FALSE(started);
    ASSERT_EQ(Boxes().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test that leaves the reason after the prefix open.
    EXPECT_EQ(Boxes()[0].rfind("Unable to start SelkFLIM\r\n\r\n", 0), 0u) << Boxes()[0];
  }
  // A plain name of the folder passes on to the program.
  bool started = false;
  // The hook must be replaced before the next load, since the last one refers to a flag that ended
  // with its loop pass.
  AddOnHandOff().Start = [&](const std::string&, const std::string&) { return started = true; };
  EXPECT_TRUE(SelkFLIMAnalysisClass()->LoadByVMR(Saved<TVMRSelkFLIMResult>()));
  EXPECT_TRUE(started);
}

}  // namespace
}  // namespace vsk
