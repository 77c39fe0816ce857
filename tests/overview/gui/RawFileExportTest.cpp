// The raw photon files of a measurement entry exported from its context menu: copies and
// Photon-HDF5 files of a run on the simulated TCSPC unit, read back with h5py, and the overwrite
// questions answered through the prompt interface.

#include <gtest/gtest.h>

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/FileIO.h"
#include "data/Guid.h"
#include "data/HeaderEntries.h"
#include "data/HeaderSeal.h"
#include "data/TextFormats.h"
#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "export/HDF5Import.h"
#include "foundation/gui/Prompt.h"
#include "overview/OverviewLog.h"
#include "overview/gui/MeasEntry.h"
#include "tests/engine/WJFFile.h"
#include "tests/engine/ZentavoskRunFixture.h"

namespace vsk::overview {
namespace {

namespace fs = std::filesystem;

// Runs the export commands of a measurement entry and compares what lands on disk, byte for byte
// for copies and through a Python script for Photon-HDF5. RawCopies writes tiny sealed raw files
// into a catalog's folder and keeps their bytes for comparison; RawRunExport records real runs
// instead. A test attaches the catalog to an entry, sets a dialog hook that returns the target,
// and triggers the command while TAnswers plays the user and TLogLines collects the log. The
// dialog and log hooks are shared by the whole program, so each has to be cleared before the
// objects it refers to go.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened gives an empty string and no error, so comparing it with expected
  // text fails the test.
  s << in.rdbuf();
  return s.str();
}

// The dialogs answered as a user would, and the questions asked, for one test.
struct TAnswers {
  explicit TAnswers(std::vector<TMsgDlgBtn> replies)
      : Replies(std::move(replies)), Scope([this](const TPromptRequest& r) {
          // Errors and warnings are answered with OK and take nothing from the queue, so a test
          // lists replies for real questions only.
          if (r.Type == mtError || r.Type == mtWarning) {
            (r.Type == mtError ? Errors : Warnings).push_back(r.Text.toStdString());
            return ModalResultOf(mbOK);
          }
          Questions.push_back(r.Text.toStdString());
          // Filled together with Questions, so the same index in both means the same prompt.
          Buttons.push_back(r.Buttons);
          // An unexpected question gets Cancel, which ends the command; the test then notices it
          // by the question count or the files.
          if (Replies.empty()) return ModalResultOf(mbCancel);
          const TMsgDlgBtn b = Replies.front();
          Replies.erase(Replies.begin());
          return ModalResultOf(b);
        }) {}
  // The hooks are cleared whichever test set them. A hook needed after a TAnswers has left its
  // scope must be set again.
  ~TAnswers() {
    TMeasEntry::OnFolderDialog = nullptr;
    TMeasEntry::OnSaveDialog = nullptr;
  }
  std::vector<TMsgDlgBtn> Replies;
  std::vector<std::string> Questions, Errors, Warnings;
  std::vector<uint16_t> Buttons;
  // Declared last: the answerer is installed once the vectors it writes to exist and is removed
  // before they are destroyed. It holds `this`, so the object must stay where it was made.
  TPromptAnswerScope Scope;
};

// There is a single log hook, and the destructor clears it without restoring an earlier one, so
// two of these must not overlap.
struct TLogLines {
  TLogLines() {
    OnOverviewLog = [this](TGUILogSeverity, std::string_view t) { Lines.emplace_back(t); };
  }
  ~TLogLines() { OnOverviewLog = nullptr; }
  std::vector<std::string> Lines;
};

// A measurement folder "M1" whose catalog lists raw files of a few bytes.
class RawCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    Catalog = NewVMRCatalog(Folder.File("M1"));
    fs::create_directories(Catalog->BaseFolder());
    fs::create_directories(Out);
  }
  void TearDown() override {
    while (IsValidCatalog(Catalog)) ForgetVMRCatalog(Catalog);
  }
  // A sealed raw file whose records are the bytes of `marker`.
  void Raw(const std::string& name, const std::string& marker) {
    // The inner block ends the life of the open file before it is attached to the catalog and read
    // back.
    const std::string path = Catalog->BaseFolder() + name;
    {
      THeaderEntries header;
      header.AddEntry("Fast_Load_End", -1, htEmpty8);
      header.AddEntry("Header_End", -1, htEmpty8);
      // A new GUID per file, so that the files in one catalog differ in it.
      header.SetHeaderValue("File_GUID", -1, htAnsiString, GUIDToString(NewGUID()));
      TFile out;
      ASSERT_TRUE(out.CreateNew(path));
      // The returned header size is also the offset at which the records begin, which is why the
      // marker is written there.
      const int64_t size = header.WriteHeaderToFile(out.Fd(), "DVTTTR", false);
      out.WriteAt(size, marker.data(), marker.size());
      SealHeader(out.Fd(), size);
    }
    Catalog->NewObject<TVMRWJFFile>()->AttachFile(path);
    // Read after sealing, so the stored bytes hold header, seal and records, and comparing a copy
    // covers all of them.
    Sources[marker] = ReadAll(path);
  }
  // The bytes a copy of the file with that marker has.
  std::string Copy(const char* marker) { return Sources.count(marker) ? Sources[marker] : marker; }
  // Keyed by marker: two raw files given the same marker would overwrite each other here.
  std::map<std::string, std::string> Sources;
  std::string Target(const std::string& name) const { return (fs::path(Out) / name).string(); }
  test::TTempFolder Folder;
  // The initialiser uses Folder, so Folder has to stay declared above it.
  std::string Out = Folder.File("out");
  TVMRCatalog* Catalog = nullptr;
};

TEST_F(RawCopies, TheOverwriteQuestionsOfSeveralFiles) {
  Raw("A.wjf", "new A");
  Raw("B.wjf", "new B");
  Raw("C.wjf", "new C");
  struct TCase {
    const char* Name;
    std::vector<TMsgDlgBtn> Replies;
    size_t Questions;
    // "new A" is a marker and stands for the full bytes of that raw file. "old A" is no marker, so
    // Copy returns it as it is, the text put there beforehand. A null C means that no file may
    // appear.
    const char* A;
    const char* B;
    const char* C;
  } cases[] = {
      {"Yes to all overwrites the rest unasked", {mbYesToAll}, 1, "new A", "new B", "new C"},
      {"No to all skips the rest unasked", {mbNoToAll}, 1, "old A", "old B", "new C"},
      {"Yes, No, one by one", {mbYes, mbNo}, 2, "new A", "old B", "new C"},
      {"Cancel ends the command", {mbCancel}, 1, "old A", "old B", nullptr},
  };
  // One entry serves all four cases, so a "to all" answer that survived its command would spoil
  // the question count of the next.
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  for (const TCase& c : cases) {
    // Emptied each round: a C copied in the round before would count as existing and bring a
    // question of its own.
    fs::remove_all(Out);
    fs::create_directories(Out);
    std::ofstream(Target("M1_A.wjf")) << "old A";
    std::ofstream(Target("M1_B.wjf")) << "old B";
    // Made anew each round, because its destructor clears the folder hook and its replies are used
    // up.
    TAnswers answers(c.Replies);
    TMeasEntry::OnFolderDialog = [&](const QString& title) {
      EXPECT_EQ(title, "Select folder for export...");
      return std::optional<std::string>(Out);
    };
    TLogLines log;
    m.StartPopupMenu();
    ASSERT_EQ(m.MenuExportWJF()->text(), "Export all WJF files");
    m.MenuExportWJF()->trigger();
    EXPECT_EQ(answers.Questions.size(), c.Questions) << c.Name;
    EXPECT_EQ(ReadAll(Target("M1_A.wjf")), Copy(c.A)) << c.Name;
    EXPECT_EQ(ReadAll(Target("M1_B.wjf")), Copy(c.B)) << c.Name;
    if (c.C)
      EXPECT_EQ(ReadAll(Target("M1_C.wjf")), Copy(c.C)) << c.Name;
    else
      EXPECT_FALSE(fs::exists(Target("M1_C.wjf"))) << c.Name;
    ASSERT_FALSE(answers.Questions.empty());
    EXPECT_EQ(answers.Questions[0], "Overwrite existing file?\r\n[M1_A.wjf]");
    EXPECT_EQ(answers.Buttons[0], mbYes | mbNo | mbCancel | mbNoToAll | mbYesToAll);
    EXPECT_TRUE(answers.Errors.empty()) << c.Name;
    if (std::string(c.Name).starts_with("No to all")) {
      // One log line per file, skipped ones too.
      ASSERT_EQ(log.Lines.size(), 3u);
      // In these lines -1 is true and 0 false. B exists and "No to all" holds, so it is skipped.
      EXPECT_EQ(log.Lines[1], "WJF export: Existing=-1, DoOverwrite=0, IsForAll=-1, File=B.wjf");
      // C has the same standing "no", but Existing is 0: there is nothing to overwrite, so it is
      // copied.
      EXPECT_EQ(log.Lines[2], "WJF export: Existing=0, DoOverwrite=0, IsForAll=-1, File=C.wjf");
    }
  }
}

TEST_F(RawCopies, OneFileIsSavedWhereTheUserSays) {
  Raw("Data.wjf", "raw bytes");
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  // Set after the catalog is attached, so this name replaces M1 in the suggested file name,
  // M2_Data.wjf.
  m.SetName("M2");
  std::vector<std::string> suggested;
  // Different from the suggestion on purpose: the copy must land where the dialog says.
  std::string chosen = Target("picked.wjf");
  TMeasEntry::OnSaveDialog = [&](const std::string& s, const QString& filter, const std::string& ext) {
    suggested.push_back(s);
    EXPECT_EQ(filter, "WJF files (*.wjf)|*.wjf|All files|*.*");
    EXPECT_EQ(ext, "wjf");
    return std::optional<std::string>(chosen);
  };
  {
    TAnswers answers({});
    m.MenuExportWJFClick();
    EXPECT_TRUE(answers.Questions.empty());
  }
  // The TAnswers above cleared the hook when its block ended, so it is set again for the second
  // export.
  TMeasEntry::OnSaveDialog = [&](const std::string& s, const QString&, const std::string&) {
    suggested.push_back(s);
    return std::optional<std::string>(chosen);
  };
  EXPECT_EQ(suggested, std::vector<std::string>{"M2_Data.wjf"});
  EXPECT_EQ(ReadAll(chosen), Copy("raw bytes"));
  // An existing file answered with No stays as it is; the single form offers no "to all".
  std::ofstream(chosen) << "keep";
  {
    TAnswers answers({mbNo});
    m.MenuExportWJFClick();
    ASSERT_EQ(answers.Buttons.size(), 1u);
    EXPECT_EQ(answers.Buttons[0], mbYes | mbNo | mbCancel);
  }
  EXPECT_EQ(ReadAll(chosen), "keep");
  // A cancelled dialog writes nothing.
  TMeasEntry::OnSaveDialog = [](const std::string&, const QString&, const std::string&) {
    return std::optional<std::string>();
  };
  // Removed first, so that a file found afterwards could only have been written by the cancelled
  // export.
  fs::remove(chosen);
  m.MenuExportWJFClick();
  EXPECT_FALSE(fs::exists(chosen));
  // No TAnswers is alive here to clear the hook, which refers to nothing local but would still
  // answer the next test's dialogs.
  TMeasEntry::OnSaveDialog = nullptr;
}

TEST_F(RawCopies, ANameThatLeavesTheChosenFolderIsRefused) {
  Raw("A.wjf", "a");
  Raw("B.wjf", "b");
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  // The measurement's name comes from a stored overview file.
  m.SetName("../../escape");
  TAnswers answers({});
  TMeasEntry::OnFolderDialog = [&](const QString&) { return std::optional<std::string>(Out); };
  m.MenuExportWJFClick();
  // One error per file: the refusal of the first does not end the command.
  ASSERT_EQ(answers.Errors.size(), 2u);
  EXPECT_NE(answers.Errors[0].find("not possible"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(Out));
  EXPECT_FALSE(fs::exists(Folder.File("escape_A.wjf")));
  // Two steps up from "out" lead past the test folder into its parent, so that is where the file
  // would land; the check before it covers a stop one step short.
  EXPECT_FALSE(fs::exists(fs::path(Folder.Path()).parent_path() / "escape_A.wjf"));
}

TEST_F(RawCopies, AFailedCopyIsReportedAndTheNextFileStillGoes) {
  Raw("A.wjf", "a");
  Raw("B.wjf", "b");
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  // A folder where the first copy should go: the copy fails.
  fs::create_directories(Target("M1_A.wjf"));
  // The name is already taken, by a folder, so an overwrite question may come first; Yes carries
  // the command on to the copy that fails.
  TAnswers answers({mbYes});
  TMeasEntry::OnFolderDialog = [&](const QString&) { return std::optional<std::string>(Out); };
  TLogLines log;
  m.MenuExportWJFClick();
  ASSERT_EQ(answers.Errors.size(), 1u);
  // Just the start is compared, since the rest is the exception's own text. The whole message is
  // shown if the check fails.
  EXPECT_TRUE(answers.Errors[0].starts_with("WJF export not possible std::filesystem")) << answers.Errors[0];
  EXPECT_EQ(ReadAll(Target("M1_B.wjf")), Copy("b"));
  EXPECT_NE(std::find(log.Lines.begin(), log.Lines.end(), answers.Errors[0]), log.Lines.end())
      << "logged as shown";
}

// A raw file cut short is exported as far as it holds, and the user is told what is missing.
TEST_F(RawCopies, ThePhotonHDF5ExportOfACutFileSaysWhatIsMissing) {
  // The HDF5 library is loaded at run time; an earlier test may already have done it.
  if (!hdf5::HDF5Available()) hdf5::OpenDLL();
  ASSERT_TRUE(hdf5::HDF5Available());
  const std::string path = Catalog->BaseFolder() + "Cut.wjf";
  {
    THeaderEntries header;
    header.AddEntry("Fast_Load_End", -1, htEmpty8);
    header.AddEntry("Header_End", -1, htEmpty8);
    header.SetHeaderValue("File_GUID", -1, htAnsiString, GUIDToString(NewGUID()));
    header.SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, int64_t{0x00010207});
    header.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-9);
    // The header promises ten records while four are written below, which gives the "last 6" of
    // the warning.
    header.SetHeaderValue("TTResult_NumberOfRecords", -1, htInt8, int64_t{10});
    // The third record has bit 25 set and so belongs to detector 2 with the value 12; the others
    // belong to detector 1. The values rise from 5 to 20, as times in a stream do.
    const uint32_t records[] = {5, 9, 1u << 25 | 12, 20};  // photons of detectors 1 and 2
    TFile out;
    ASSERT_TRUE(out.CreateNew(path));
    const int64_t size = header.WriteHeaderToFile(out.Fd(), "DVTTTR", false);
    out.WriteAt(size, records, sizeof records);
    SealHeader(out.Fd(), size);
  }
  Catalog->NewObject<TVMRWJFFile>()->AttachFile(path);
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  TAnswers answers({});
  TMeasEntry::OnSaveDialog = [&](const std::string&, const QString&, const std::string&) {
    return std::optional<std::string>(Target("cut.h5"));
  };
  TLogLines log;
  m.MenuExportHDF5Click();
  EXPECT_TRUE(answers.Errors.empty()) << answers.Errors.front();
  const std::string told =
      "HDF5 export of a damaged raw file (the export holds the records the file holds):\n" + path +
      ": its header states 10 records, but the file holds only 4: the last 6 records are "
      "missing.";
  // A warning and not an error: the export goes on with the four records and the file is written.
  EXPECT_EQ(answers.Warnings, std::vector<std::string>{told});
  EXPECT_NE(std::find(log.Lines.begin(), log.Lines.end(), told), log.Lines.end()) << "logged as shown";
  EXPECT_TRUE(fs::exists(Target("cut.h5")));
}

TEST_F(RawCopies, WithoutRawFilesOrCatalogNothingHappens) {
  TMeasEntry m;
  int dialogs = 0;
  TMeasEntry::OnFolderDialog = [&](const QString&) {
    ++dialogs;
    return std::optional<std::string>(Out);
  };
  // At first no catalog is attached, then one without raw files. Both must end before the user is
  // asked for a folder.
  m.MenuExportHDF5Click();
  m.AttatchCatalog(Catalog);
  m.MenuExportHDF5Click();
  EXPECT_EQ(dialogs, 0);
  TMeasEntry::OnFolderDialog = nullptr;
}

// Two raw files of a run on the simulated unit, exported as Photon-HDF5 and read with h5py.
class RawRunExport : public test::ZentavoskRunFixture {};

TEST_F(RawRunExport, EveryRawFileOfTheRunBecomesItsOwnPhotonHDF5File) {
  SimSet(0, "stream_records", "20000");
  ASSERT_TRUE(Dev.Connect(0, T3)) << Dev.LastError();
  ASSERT_TRUE(Dev.SetValue(dpAcqTime, 50));
  TVMRCatalog* catalog = NewVMRCatalog(Folder.File("M1"));
  ASSERT_NE(catalog, nullptr);
  fs::create_directories(catalog->BaseFolder());
  const std::string first = catalog->BaseFolder() + "RawImage.wjf";
  const std::string second = catalog->BaseFolder() + "RawImage2.wjf";
  for (const std::string& f : {first, second}) {
    TMeasurement run;
    run.SetTCSPC(&Dev);
    run.SetWriteWJF(true);
    run.SetWJFFilename(f);
    ASSERT_TRUE(run.StartMeasurement()) << run.LastError();
    // The run is driven to its end before the next starts and before its file is read.
    test::RunUntilItEnds(run);
  }
  const auto raw = test::ReadWJF(first);
  ASSERT_GT(raw.Records.size(), 1000u);
  // The script below is given the header size of the first file for both exports, which is right
  // only if the two sizes match.
  ASSERT_EQ(test::ReadWJF(second).HeaderSize, raw.HeaderSize);
  // If the two files were equal, an export that fetched one of them twice would go unnoticed.
  ASSERT_NE(ReadAll(first), ReadAll(second));
  for (const std::string& f : {first, second}) catalog->NewObject<TVMRWJFFile>()->AttachFile(f);

  TMeasEntry m;
  m.AttatchCatalog(catalog);
  m.StartPopupMenu();
  EXPECT_EQ(m.MenuExportHDF5()->text(), "Export all WJF files as HDF5");
  const std::string out = Folder.File("export");
  fs::create_directories(out);
  TAnswers answers({});
  TMeasEntry::OnFolderDialog = [&](const QString&) { return std::optional<std::string>(out); };
  m.MenuExportHDF5()->trigger();
  EXPECT_TRUE(answers.Errors.empty()) << answers.Errors.front();
  EXPECT_TRUE(answers.Questions.empty());

  std::vector<int> photons;
  for (auto [h5, wjf] : {std::pair{out + "/M1_RawImage.h5", first}, {out + "/M1_RawImage2.h5", second}}) {
    ASSERT_TRUE(fs::exists(h5)) << h5;
    QProcess p;
    p.start("/usr/bin/python3",
            {QString(VSK_SOURCE_DIR) + "/tests/export/h5contents.py", QString::fromStdString(h5),
             QString::fromStdString(wjf), QString::number(raw.HeaderSize)});
    // The limit is in milliseconds, so the script has ten minutes.
    ASSERT_TRUE(p.waitForFinished(600000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const QJsonObject check = root.value("check").toObject();
    // Output that is not JSON gives an empty object, whose "equal" reads as false, so a broken
    // script fails here instead of passing.
    EXPECT_TRUE(check.value("equal").toBool()) << h5 << " against " << wjf;
    for (const QJsonValue& problem : root.value("problems").toArray())
      ADD_FAILURE() << h5 << ": " << problem.toString().toStdString();
    photons.push_back(check.value("photons").toInt());
  }
  // Each file carries the photons of its own raw file (compared above), not those of one file
  // fetched for both.
  ASSERT_EQ(photons.size(), 2u);
  // Two empty photon lists would also compare as equal, so each file has to hold some.
  EXPECT_GT(photons[0], 0);
  EXPECT_GT(photons[1], 0);
  while (IsValidCatalog(catalog)) ForgetVMRCatalog(catalog);
}

}  // namespace
}  // namespace vsk::overview
