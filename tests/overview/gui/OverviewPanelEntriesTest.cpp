// The overview panel's measurement entries in a workspace on disk: a stored measurement added,
// selected and saved with its picture, the other panel of the workspace reloading, a load that
// read only part of the file blocking saves, and deletes of measurements and of analyses asked,
// refused and done through the prompt and the lists' close buttons.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include <QImage>
#include <QTest>

#include "data/HeaderEntries.h"
#include "data/VMRBitmap.h"
#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "foundation/gui/Prompt.h"
#include "overview/OverviewLog.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/ObjectEntry.h"
#include "overview/gui/OverviewFile.h"
#include "overview/gui/OverviewMenu.h"
#include "overview/gui/OverviewPanel.h"
#include "tests/data/PhotonFiles.h"
#include "tests/data/TestFolder.h"

namespace vsk::test {
namespace {

namespace fs = std::filesystem;
using overview::TMeasEntry;

// Three panels work on one temporary folder: A and B share a workspace, Other is set to another,
// so a save by A should reload B and leave Other empty. The tests build real measurement folders
// with open catalogs, hand the entries to A, act through the panel and then check both the lists
// and the disk. Open catalogs are shared state: a delete is refused while one is in use, so a test
// calls CloseCatalogs before a delete meant to succeed. Prompts are answered by a scoped answerer
// that collects their texts in Asked.
class OverviewPanelEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    // Switched on before a catalog is made and off again in TearDown after the last one is given
    // back, so the setting does not reach the next test.
    SetCatalogWriting(true);
    // The trailing slash is needed: paths are built by plain concatenation, so Base + "M1" has to
    // give ws/M1 and not wsM1.
    Base = Folder.Folder() + "ws/";
    fs::create_directories(Base);
    for (auto* p : {&A, &B}) p->BaseFolder = Base;
    Other.BaseFolder = Folder.Folder() + "other/";
  }
  void TearDown() override {
    // One call may give back just one of several uses, hence the inner loop. IsValidCatalog is
    // asked first, so catalogs a test has already closed are skipped.
    for (TVMRCatalog*& c : Catalogs)
      while (IsValidCatalog(c)) ForgetVMRCatalog(c);
    SetCatalogWriting(false);
  }
  // A measurement folder of the workspace with one picture; its catalog stays open until Close.
  std::unique_ptr<TMeasEntry> Measurement(const std::string& Name) {
    // The catalog is made first because it names the folder; the directory must then exist before
    // UpdateCatalog works in it.
    TVMRCatalog* c = NewVMRCatalog(Base + Name);
    fs::create_directories(c->BaseFolder());
    EXPECT_TRUE(c->UpdateCatalog());
    Catalogs.push_back(c);
    auto m = std::make_unique<TMeasEntry>();
    m->BaseFolder = Base;
    m->AttatchCatalog(c);
    auto* bmp = c->NewObject<TVMRBitmap>();
    // The green byte is A0, which is 160; the thumbnail check below looks for a green above 100.
    bmp->GetBitmap().SetSize(4, 4, 0xFF20A040u);
    m->AddVMRObject(bmp, "picture");
    // The cast is unchecked and holds because the object just added is a TVMRBitmap, which makes
    // entry 0 a bitmap entry.
    static_cast<overview::TBitmapEntry*>(m->Entries()[0].get())->SetSaveOverview(true);
    return m;
  }
  // Gives back the uses in the middle of a test. The pointers stay in Catalogs, so afterwards they
  // may be tested with IsValidCatalog but not dereferenced.
  void CloseCatalogs() {
    for (TVMRCatalog*& c : Catalogs)
      while (IsValidCatalog(c)) ForgetVMRCatalog(c);
  }
  // Answers every prompt with `Answer` and keeps the texts.
  TPromptAnswerer Answer(int32_t Answer) {
    return [this, Answer](const TPromptRequest& r) {
      Asked.push_back(r.Text.toStdString());
      // A prompt that offers Yes gets the chosen answer, one without it gets OK. A confirmed
      // delete that is then refused therefore runs through both prompts with one answerer.
      return r.Buttons & mbYes ? Answer : ModalResultOf(mbOK);
    };
  }

  // Declared before the panels and so destroyed after them: the folder object outlives whatever
  // the panels do while they are torn down.
  TTempFolder Folder;
  std::string Base;
  std::vector<TVMRCatalog*> Catalogs;
  std::vector<std::string> Asked;
  TOverviewPanel A, B, Other;
};

TEST_F(OverviewPanelEntries, AStoredMeasurementIsSelectedSavedAndShownByTheOtherPanel) {
  int changes = 0;
  A.OnActiveEntryChanged = [&](TOverviewPanel*) { ++changes; };
  // Ownership passes to the panel with the next call; the raw pointer is kept to compare
  // identities later.
  TMeasEntry* first = Measurement("M1").release();
  EXPECT_EQ(A.AddMeasEntry(std::unique_ptr<TMeasEntry>(first)), 0);
  TMeasEntry* second = Measurement("M2").release();
  // With the selection cleared, the index 0 checked below has to come from the second add and
  // cannot be left over from M1.
  A.SetItemIndex(-1);
  A.AddMeasEntry(std::unique_ptr<TMeasEntry>(second));
  EXPECT_EQ(A.GetMeasEntry(0), second) << "the newest on top";
  EXPECT_EQ(A.GetItemIndex(), 0);
  EXPECT_EQ(A.LiveMeasurement(), second);
  EXPECT_GT(changes, 0);
  EXPECT_EQ(A.SubMenu()->EntryCount(), 1) << "the current one's sub-entries listed";
  // M2 went in above it, so M1 moved from 0 to 1. The lookup is case-sensitive and answers -1 for
  // "m1".
  EXPECT_EQ(A.IndexByName("M1"), 1);
  EXPECT_EQ(A.IndexByName("m1"), -1);

  // SaveToHD was not called here: adding the entry wrote the file. This is an ASSERT because the
  // time stamp read further down needs the file.
  ASSERT_TRUE(fs::exists(overview::OverviewFileName(Base)));
  QImage picture(QString::fromStdString(Base + overview::kOverviewPictureSuffix));
  EXPECT_EQ(picture.size(), QSize(128, 128));
  EXPECT_GT(picture.pixelColor(64, 64).green(), 100) << "the pictures on the thumbnail";
  // The other panel of the workspace reloaded; one of another workspace did not.
  ASSERT_EQ(B.GetMeasEntryCount(), 2);
  // B was not touched by the test, so its entries can only come from the reload that A's save set
  // off.
  EXPECT_EQ(B.GetMeasEntry(0)->Name(), "M2");
  EXPECT_EQ(B.GetMeasEntry(1)->Entries().size(), 1u);
  EXPECT_EQ(Other.GetMeasEntryCount(), 0);

  // While a load is under way an added entry is listed but neither selected nor saved.
  const auto stamp = fs::last_write_time(overview::OverviewFileName(Base));
  // The flag is held just for the one add. The unchanged time stamp shows that nothing was
  // written, and B, which reloads after a save, still lists two entries.
  A.BlockSaving = true;
  A.AddMeasEntry(Measurement("M3"));
  A.BlockSaving = false;
  EXPECT_EQ(A.GetMeasEntry(0)->Name(), "M3");
  EXPECT_NE(A.MainMenu()->CurrentEntry(), A.GetMeasEntry(0)) << "not selected";
  EXPECT_EQ(A.LiveMeasurement(), second);
  EXPECT_EQ(fs::last_write_time(overview::OverviewFileName(Base)), stamp);
  EXPECT_EQ(B.GetMeasEntryCount(), 2);

  // A folder added by name: listed once.
  CloseCatalogs();
  // M1 is already listed, so the answer is true while the count stays at three: M3, M2 and M1.
  EXPECT_TRUE(A.CheckNewMeasurement("M1"));
  EXPECT_EQ(A.GetMeasEntryCount(), 3);
  EXPECT_FALSE(A.CheckNewMeasurement("absent"));
  // This path leads back to the workspace folder itself, which exists, and is refused all the
  // same.
  EXPECT_FALSE(A.CheckNewMeasurement("../ws"));
}

// A writes a sound file with two entries, one value in it is spoiled by hand, and B then loads it.
// B must keep the entry it could read and refuse to save the shorter list.
TEST_F(OverviewPanelEntries, APartlyReadFileIsReportedAndNotOverwritten) {
  A.AddMeasEntry(Measurement("M1"));
  A.SetItemIndex(-1);
  A.AddMeasEntry(Measurement("M2"));
  CloseCatalogs();
  {
    THeaderEntries h(overview::OverviewFileName(Base));
    ASSERT_EQ(h.LoadHeader(overview::kOverviewMagic, false), lhOK);
    // Only this value changes; the other measurement's data stays as A saved it, so one of the two
    // entries is still readable.
    h.SetHeaderValue("OVMeas1GUID", -1, htAnsiString, "not a guid");
    // The first call, with a null buffer, returns the size needed; the second fills a buffer of
    // exactly that size.
    const int64_t size = h.GetHeaderAsBinary(nullptr, overview::kOverviewMagic);
    std::string bytes(static_cast<size_t>(size), '\0');
    h.GetHeaderAsBinary(reinterpret_cast<uint8_t*>(bytes.data()), overview::kOverviewMagic);
    // The stream is a temporary, so the bytes are flushed and the file closed at the end of this
    // statement, before its size is taken below.
    std::ofstream(overview::OverviewFileName(Base), std::ios::binary | std::ios::trunc) << bytes;
  }
  const auto before = fs::file_size(overview::OverviewFileName(Base));
  TPromptAnswerScope answers(Answer(ModalResultOf(mbOK)));
  B.LoadFromHD();
  EXPECT_EQ(B.GetMeasEntryCount(), 1);
  EXPECT_TRUE(B.SavingBlockedByPartialLoad());
  // The adds above ran without an answerer, so the one text here belongs to this load.
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_NE(Asked[0].find("read only in part"), std::string::npos);
  EXPECT_FALSE(B.SaveToHD()) << "a save would drop the entry not read";
  EXPECT_EQ(fs::file_size(overview::OverviewFileName(Base)), before);
}

TEST_F(OverviewPanelEntries, DeletesAskAndRefuseWithTheTexts) {
  A.AddMeasEntry(Measurement("M1"));
  // The pointer stays good as long as the entry is listed, which holds through the refused
  // deletes. After the accepted one at the end it must not be used.
  TMeasEntry* m = A.GetMeasEntry(0);
  const std::string folder = Base + "M1";
  {
    TPromptAnswerScope no(Answer(ModalResultOf(mbNo)));
    A.EntryClose(m);
  }
  EXPECT_EQ(Asked, std::vector<std::string>{"Delete measurement: M1 and all attached files?"});
  EXPECT_EQ(A.GetMeasEntryCount(), 1);
  Asked.clear();
  {
    TPromptAnswerScope yes(Answer(ModalResultOf(mbYes)));
    A.EntryClose(m);
  }
  ASSERT_EQ(Asked.size(), 2u);
  // The question was answered with Yes, yet the fixture still has M1's catalog open, so a second
  // prompt refuses and folder and entry remain.
  EXPECT_EQ(Asked[1], "Cannot delete measurement: M1 catalog is still open in this program.");
  EXPECT_TRUE(fs::exists(folder));
  ASSERT_EQ(A.GetMeasEntryCount(), 1);
  // The one use left is the fixture's own. A use kept by the refused delete would make this 2.
  EXPECT_EQ(Catalogs[0]->UseCounter(), 1) << "the lookup gave its use back";

  // A folder that is no measurement folder of the workspace is never removed: outside it, or a
  // link inside it to a folder elsewhere.
  CloseCatalogs();
  const std::string outside = Folder.Folder() + "outside/";
  fs::create_directories(outside);
  // An empty catalog file gives the folder the file a measurement folder has, so its absence
  // cannot be the reason for the refusal.
  std::ofstream(outside + std::string(kCatalogFileName));
  // By its text the link's path lies inside the workspace; where it really leads shows only once
  // the link is resolved.
  fs::create_directory_symlink(outside, Base + "Linked");
  for (const std::string& path : {outside, Base + "Linked/"}) {
    Asked.clear();
    // The same listed entry is pointed at the foreign folder, so the delete takes the usual route
    // with nothing but the path changed.
    m->SetPath(path);
    TPromptAnswerScope yes(Answer(ModalResultOf(mbYes)));
    A.EntryClose(m);
    EXPECT_EQ(A.GetMeasEntryCount(), 1) << path;
    ASSERT_EQ(Asked.size(), 2u) << path;
    EXPECT_NE(Asked[1].find("no measurement folder"), std::string::npos);
    EXPECT_TRUE(fs::exists(outside + std::string(kCatalogFileName))) << path;
  }

  int deletedLive = 0;
  // The handler has to run while the folder still exists, so that whoever shows the measurement
  // can let go of it first.
  A.OnDeleteCurrentMeasurement = [&](TOverviewPanel*) {
    ++deletedLive;
    EXPECT_TRUE(fs::exists(folder)) << "told before the folder goes";
  };
  m->SetPath(folder + "/");
  {
    TPromptAnswerScope yes(Answer(ModalResultOf(mbYes)));
    A.EntryClose(m);
  }
  EXPECT_EQ(deletedLive, 1);
  EXPECT_EQ(A.GetMeasEntryCount(), 0);
  EXPECT_EQ(A.GetItemIndex(), -1);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(B.GetMeasEntryCount(), 0) << "the other panel reloaded";
}

// A measurement of a photon file, a picture made from it and two analyses: "second" derived from
// "first", which is derived from the picture.
TEST_F(OverviewPanelEntries, AnAnalysisGoesWithWhatOnlyItUsedButNeverThePhotonFile) {
  TVMRCatalog* c = NewVMRCatalog(Base + "M1");
  ASSERT_NE(c, nullptr);
  Catalogs.push_back(c);
  const test::TPhotonFile photons = test::WritePhotonFile(c->BaseFolder() + "RawImage.wjf", "DVTTTR");
  auto* wjf = c->NewObject<TVMRWJFFile>();
  wjf->AttachFile(photons.Path);
  auto* picture = c->NewObject<TVMRBitmap>();
  auto* first = c->NewObject<TVMRBitmap>();
  auto* second = c->NewObject<TVMRBitmap>();
  picture->AddNewSource(wjf);
  first->AddNewSource(picture);
  second->AddNewSource(first);
  for (TVMRBitmap* b : {picture, first, second}) b->GetBitmap().SetSize(4, 4, 0xFF20A040u);
  // Only the end of the chain is saved by name. The files of "first" and the picture are checked
  // below too, so this save has to cover the sources.
  ASSERT_TRUE(second->SaveToFile()) << second->LastError();
  // The paths are copied now because the objects must not be used once the catalogs are closed.
  const std::string pictureFile = picture->FullPath(), firstFile = first->FullPath(),
                    secondFile = second->FullPath();
  auto m = std::make_unique<TMeasEntry>();
  m->BaseFolder = Base;
  m->AttatchCatalog(c);
  // The picture itself is not listed in the entry. That is what later lets it go together with
  // "first".
  m->AddVMRObject(first, "first");
  m->AddVMRObject(second, "second");
  auto raw = std::make_unique<overview::TBitmapEntry>();
  m->GetSettingsFromVMR(wjf, raw.get());
  raw->FullBitmap() = QImage(4, 4, QImage::Format_ARGB32);
  raw->FullBitmap().fill(Qt::white);
  m->InitEntry(std::move(raw), "photons");
  TMeasEntry* M = m.get();
  A.AddMeasEntry(std::move(m));
  ASSERT_EQ(A.SubMenu()->EntryCount(), 3);
  // Looked up by index at each use, since a delete shifts the rows: "first" is 0, "second" 1 and
  // "photons" 2 at the start.
  auto sub = [&](int i) { return static_cast<overview::TObjectEntry*>(A.SubMenu()->GetEntry(i)); };
  auto close = [&](overview::TObjectEntry* o, TMsgDlgBtn answer) {
    Asked.clear();
    TPromptAnswerScope scope(Answer(ModalResultOf(answer)));
    A.EntryClose(o);
  };

  close(sub(1), mbNo);
  EXPECT_EQ(Asked, std::vector<std::string>{"Delete Analysis: second and all attached files?"});
  close(sub(1), mbYes);
  ASSERT_EQ(Asked.size(), 2u);
  EXPECT_EQ(Asked[1], "Cannot delete Analysis: second catalog is still open in this program.");
  EXPECT_EQ(c->UseCounter(), 1) << "the lookup gave its use back";
  CloseCatalogs();

  close(sub(0), mbYes);
  ASSERT_EQ(Asked.size(), 2u);
  // With the catalogs closed the open-catalog refusal is gone, and the next rule shows: "second"
  // still names "first" as its source, so "second" has to be deleted before it.
  EXPECT_EQ(Asked[1], "Unable to delete first, file is referenced by other data file as source.");
  close(sub(2), mbYes);
  ASSERT_EQ(Asked.size(), 2u);
  EXPECT_EQ(Asked[1], "Unable to delete photons, raw photon files are kept.");
  EXPECT_EQ(A.SubMenu()->EntryCount(), 3);
  for (const std::string& f : {pictureFile, firstFile, secondFile, photons.Path})
    EXPECT_TRUE(fs::exists(f)) << f;

  // The close button of the list, clicked: "second" and its file go; "first", its source, is an
  // analysis shown of its own and stays.
  A.SubMenu()->SetItemIndex(2);
  A.resize(900, 600);
  A.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&A));
  QWidget* pb = A.SubMenu()->MainPB();
  A.SubMenu()->ScrollBar()->setValue(A.SubMenu()->EntrySize().height());  // "second" at the top
  // repaint draws at once, so the list has been painted at its new scroll position before the
  // close button's rectangle is read for the click.
  pb->repaint();
  Asked.clear();
  {
    TPromptAnswerScope yes(Answer(ModalResultOf(mbYes)));
    QTest::mouseClick(pb, Qt::LeftButton, {}, sub(1)->CloseRect().center());
  }
  EXPECT_EQ(Asked, (std::vector<std::string>{"Delete Analysis: second and all attached files?",
                                             "Deleted Analysis second"}));
  ASSERT_EQ(A.SubMenu()->EntryCount(), 2);
  ASSERT_EQ(M->Entries().size(), 2u);
  EXPECT_EQ(M->Entries()[0]->Name(), "first");
  EXPECT_EQ(M->Entries()[1]->Name(), "photons");
  // "photons" was selected as row 2; with row 1 gone the same entry is row 1, so the index has to
  // move down with it.
  EXPECT_EQ(M->SelectedIndex(), 1) << "still the photons' entry";
  EXPECT_FALSE(fs::exists(secondFile));
  EXPECT_TRUE(fs::exists(firstFile));
  ASSERT_EQ(B.GetMeasEntryCount(), 1) << "the other panel reloaded the saved file";
  EXPECT_EQ(B.GetMeasEntry(0)->Entries().size(), 2u);

  // Now "first" goes with the picture that only it used; the photon file stays, listed.
  close(sub(0), mbYes);
  EXPECT_EQ(Asked.back(), "Deleted Analysis first");
  EXPECT_FALSE(fs::exists(firstFile));
  EXPECT_FALSE(fs::exists(pictureFile));
  EXPECT_TRUE(fs::exists(photons.Path));
  EXPECT_EQ(OpenCatalogCount(), 0) << "every use given back";
  // A separate catalog read from disk shows what was really stored, independent of what the panel
  // holds in memory.
  TVMRCatalog reread;
  ASSERT_TRUE(reread.LoadFolder(Base + "M1"));
  ASSERT_EQ(reread.Count(), 1);
  EXPECT_EQ(reread.GetVMRType(photons.GUID), &TVMRWJFFile::StaticClass());
  EXPECT_EQ(B.GetMeasEntry(0)->Entries().size(), 1u);
}

// The handler throws in the middle of the selection. The add must still return its index, and the
// error must reach both the log and the user.
TEST_F(OverviewPanelEntries, AFailureWhileSelectingTheNewEntryIsLoggedAndTold) {
  std::vector<std::string> errors;
  overview::OnOverviewLog = [&](TGUILogSeverity s, std::string_view t) {
    if (s == glsError) errors.emplace_back(t);
  };
  A.OnActiveEntryChanged = [](TOverviewPanel*) { throw std::runtime_error("no room"); };
  TPromptAnswerScope answers(Answer(ModalResultOf(mbOK)));
  EXPECT_EQ(A.AddMeasEntry(Measurement("M1")), 0);
  // The log hook is global and refers to the local vector, so it has to be cleared before the test
  // returns.
  overview::OnOverviewLog = nullptr;
  EXPECT_EQ(A.GetMeasEntryCount(), 1) << "the measurement stays listed";
  EXPECT_EQ(Asked, std::vector<std::string>{"The measurement could not be added to the overview: no room"});
  EXPECT_EQ(errors, std::vector<std::string>{"TOverviewPanel: no room"});
  // The flag must be released on the exception's way out too; left set, it would outlast the
  // failed add.
  EXPECT_FALSE(A.BlockSwitchMode);
}

}  // namespace
}  // namespace vsk::test
