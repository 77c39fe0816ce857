// The main window's decisions without a window: the measurement-type table, the page veto, the
// texts of errors and alarms, the files a companion may add, the device-switch names, and the
// order in which the program's modules start and end.

#include "app/MainWindowRules.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/StartupSequence.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::TempFolder;

// A row's position in the table serves as its identity: IconTag and the lookup by frame class must
// both give the same index. Inserting or moving a row therefore changes the measurement type's
// number.
TEST(MeasTypeTable, RowsKeepTheirIndexColumnAndClass) {
  const auto& t = MeasTypeTable();
  ASSERT_EQ(t.size(), 11u);
  // Column is used as an index here, so it must lie between 0 and 3. The four counts below add up
  // to the 11 rows.
  int perColumn[4] = {};
  for (size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(t[i].IconTag, static_cast<int32_t>(i));
    ++perColumn[t[i].Column];
    // Looking up each row's own class also rules out duplicates: two rows with the same FrameClass
    // could not both get their own index back.
    EXPECT_EQ(MeasTypeOfClass(t[i].FrameClass), static_cast<int32_t>(i));
  }
  EXPECT_EQ(perColumn[0], 2);
  EXPECT_EQ(perColumn[1], 2);
  EXPECT_EQ(perColumn[2], 6);
  EXPECT_EQ(perColumn[3], 1);
  EXPECT_STREQ(t[8].Caption, "Customized Mode");
  EXPECT_STREQ(t[8].IconCaption, "Customized");
  // The launcher image is independent of the row index: row 8 uses image 10 and row 9 uses image
  // 8.
  EXPECT_EQ(t[8].LauncherImage, 10);
  EXPECT_EQ(t[9].LauncherImage, 8);
  // A class that stands in no row gives a result that tests false, not some default row.
  EXPECT_FALSE(MeasTypeOfClass("TMeasUnknownFrame"));
}

// The second argument, 2, is the overview's page. A running measurement blocks a change to page 2
// but not to 0 or 1, while a measuring frame blocks page 0 just as it does page 2.
TEST(PageChange, OnlyTheOverviewWaitsForTheMeasurementButEveryPageForTheFrame) {
  struct Case {
    int32_t page;
    bool running, frameMeasuring, allowed;
  } cases[] = {
      {2, false, false, true}, {2, true, false, false}, {0, true, false, true},
      {1, true, false, true},  {0, false, true, false}, {2, false, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PageChangeAllowed(c.page, 2, c.running, c.frameMeasuring), c.allowed)
        << c.page << c.running << c.frameMeasuring;
}

TEST(AlarmTexts, ErrorsAndAlarmsNameRequestDeviceFieldAndCode) {
  // The request number appears in an error's text only; the alarm below is given -1 and its text
  // leaves it out, but adds the message in brackets.
  EXPECT_EQ(AlarmText(mtError, 17, -3, "Pinhole", "Position", ""),
            "Request (17) error from Device: Pinhole.Position Code: -3");
  EXPECT_EQ(AlarmText(mtAlarm, -1, 12, "SecureBox", "Door", "Door open"),
            "Alarm from Device SecureBox.Door Code: 12 (Door open)");
  // Two cases yield no text at all: the silent code, even with a message present, and a message
  // type that is neither error nor alarm.
  EXPECT_FALSE(AlarmText(mtAlarm, 1, kSilentCode, "A", "B", "x"));
  EXPECT_FALSE(AlarmText(mtFieldChange, 1, 5, "A", "B", ""));
}

class SavedFiles : public ::testing::Test {
 protected:
  // The unnamed stream is closed at the end of its statement, so the file is complete on disk
  // before its path is returned.
  std::filesystem::path Make(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    return file;
  }
  // Root must stay the first member, since the initialisers of Data and Work use its path.
  TempFolder Root;
  std::filesystem::path Data = Root.Path() / "data";
  std::filesystem::path Work = Root.Path() / "work";
};

TEST_F(SavedFiles, OnlyRegularDataFilesInsideTheDataOrWorkspaceFolderAreTaken) {
  const auto inData = Make(Data / "Results" / "a.dvdat");
  const auto inWork = Make(Work / "b.dvdat");
  const auto outside = Make(Root.Path() / "elsewhere" / "c.dvdat");
  const auto notData = Make(Data / "d.txt");
  // The link has the right extension and lies in the data folder, so only a check of the entry
  // itself, or of where it leads, can turn it down.
  std::filesystem::create_symlink(outside, Data / "link.dvdat");
  const std::vector<std::filesystem::path> folders = {Data, Work};
  // The explicit lengths 9 and 1 keep the NUL in the string; built from the literal alone, the
  // string would end before it and the path would be the accepted inData.
  struct Case {
    std::filesystem::path file;
    bool taken;
  } cases[] = {
      {inData, true},
      {inWork, true},
      {outside, false},
      {notData, false},
      {Data / "link.dvdat", false},                                       // a link, wherever it points
      {Data / "Results" / ".." / ".." / "elsewhere" / "c.dvdat", false},  // climbs out
      {Data / "missing.dvdat", false},
      {"a.dvdat", false},  // not a full path
      {Data, false},       // a folder
      // A NUL cuts the path short for the system: the file it names there is a sound one.
      {std::filesystem::path(inData.string() + std::string("\0/x.dvdat", 9)), false},
      {std::filesystem::path(inData.string() + std::string("\0", 1)), false},
  };
  for (const Case& c : cases) {
    // A fresh text for each case, because a reason must be given exactly when the file is refused
    // and an old one would hide a missing one.
    std::string why;
    EXPECT_EQ(AcceptSavedDataFile(c.file, folders, why), c.taken) << c.file << ": " << why;
    EXPECT_EQ(why.empty(), c.taken) << c.file;
  }
}

TEST(DeviceSwitchNames, FakesAreMarkedAndNamedFromTheProgramsFile) {
  TempFolder folder;
  // The mark counts only at the front: "1420012" holds the same digits one place later and gets no
  // prefix, and a lone "4" is too short.
  EXPECT_EQ(FakePrefix("4200123"), "Fake ");
  EXPECT_EQ(FakePrefix("1420012"), "");
  EXPECT_EQ(FakePrefix("4"), "");
  const std::filesystem::path fakes = folder.Path() / "Fakes.txt";
  // Without the file the serial number stands for itself.
  EXPECT_EQ(LookUpFake("1237890", fakes), "1237890");
  // The key is the serial number's fourth character: "1237890" gives 7 and "9995" gives 5. Blank
  // lines are passed over, blanks before a key are ignored, and the first of two lines with the
  // same key wins.
  std::ofstream(fakes) << "\n   \n 5 Bench unit\n7 Simulated Vosk\n7 Second\n";
  EXPECT_EQ(LookUpFake("1237890", fakes), "Simulated Vosk");
  EXPECT_EQ(LookUpFake("9995", fakes), "Bench unit");
  EXPECT_EQ(LookUpFake("1231890", fakes), "1231890");  // no line begins with its fourth character
  EXPECT_EQ(LookUpFake("123", fakes), "123");          // no fourth character
}

TEST(StartupSequence, StartsInOrderAndEndsOnlyWhatStartedInReverse) {
  std::vector<std::string> steps;
  // The helper's steps write "+name" on start and "-name" on stop into one list, which shows the
  // order across both. They are stored in the sequence and run later, so name is captured by copy
  // and only steps by reference.
  auto add = [&](TStartupSequence& seq, const std::string& name, bool ok) {
    seq.AddChecked(
        name,
        [&steps, name, ok] {
          // Written before the result is returned, so a start that fails is in the list too.
          steps.push_back("+" + name);
          return ok;
        },
        [&steps, name] { steps.push_back("-" + name); });
  };
  TStartupSequence all;
  for (const char* n : {"lock", "log", "settings"}) add(all, n, true);
  EXPECT_TRUE(all.StartAll());
  all.StopAll();
  all.StopAll();  // nothing twice
  EXPECT_EQ(steps, (std::vector<std::string>{"+lock", "+log", "+settings", "-settings", "-log", "-lock"}));

  steps.clear();
  TStartupSequence halted;
  add(halted, "lock", true);
  add(halted, "instance", false);  // another instance runs
  add(halted, "window", true);
  EXPECT_FALSE(halted.StartAll());
  EXPECT_EQ(halted.Failed(), "instance");
  // Only "lock" is undone: "instance" was tried but did not start, and "window" was never reached
  // because the sequence halts at the first failure.
  halted.StopAll();
  EXPECT_EQ(steps, (std::vector<std::string>{"+lock", "+instance", "-lock"}));
}

// Stopping runs in the order c, b, a. The exception from b must be caught inside StopAll, or a
// would stay running. The empty start functions count as successful starts, and the broken step no
// longer counts as started afterwards.
TEST(StartupSequence, AFailingStopDoesNotKeepTheOthersRunning) {
  std::vector<std::string> stopped;
  TStartupSequence seq;
  seq.Add("a", {}, [&] { stopped.push_back("a"); });
  seq.Add("b", {}, [] { throw std::runtime_error("broken"); });
  seq.Add("c", {}, [&] { stopped.push_back("c"); });
  ASSERT_TRUE(seq.StartAll());
  seq.StopAll();
  EXPECT_EQ(stopped, (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(seq.Started(), 0);
}

TEST(LogWriteProblem, IsSaidForALogThatCannotBeWrittenAndNothingIsLeftBeside) {
  TempFolder temp;
  // An empty text means that the log can be written.
  EXPECT_EQ(LogWriteProblem(temp / "Veskaron.log"), "");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()), {}), 1);  // the log alone
  std::ofstream(temp / "file") << "x";
  // A regular file stands where the folder should be, so this fails for every user, even for root,
  // whom permission bits would not stop.
  const std::string problem = LogWriteProblem(temp / "file" / "Veskaron.log");
  EXPECT_NE(problem.find("cannot be written"), std::string::npos) << problem;
  EXPECT_NE(problem.find((temp / "file" / "Veskaron.log").string()), std::string::npos) << problem;
}

TEST(LogWriteProblem, IsSaidWhenTheDataFolderIsOnAFullDisk) {
  // A disk of its own, filled up: a small memory file system mounted in a mount namespace of a
  // child process, so it goes with the child whatever happens.
  TempFolder temp;
  // Mounting happens in a child because a namespace change cannot simply be undone in the test
  // process. The child reports through its exit code: 0 for the expected text, 1 for another one,
  // 77 when it may not mount.
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string disk = (temp / "disk").string();
    std::filesystem::create_directories(disk);
    // A new namespace still inherits shared mount propagation, so everything is made private
    // first; otherwise the tmpfs could also appear outside the child.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
      ::_exit(77);
    {
      // The inner scope closes the stream, and so flushes it, before the log is tried.
      std::ofstream fill(disk + "/fill", std::ios::binary);
      const std::string block(4096, 'f');
      // 64 blocks of 4096 bytes are 256 KiB, four times the disk's 64 KiB, so the writes fail
      // before the loop's limit and the stream's state ends it.
      for (int i = 0; i < 64 && fill; ++i) fill << block;
    }
    // The child leaves with _exit, which runs no destructors: a normal return would let its copy
    // of temp delete the folder the parent still uses.
    const std::string problem = LogWriteProblem(disk + "/Veskaron.log");
    ::_exit(problem.find("No space left") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WEXITSTATUS has a meaning only after a normal exit, so a child killed by a signal fails here.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a disk of its own here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

TEST(DataFolderWriteProblem, IsSaidForAFolderThatCannotTakeFilesAndLeavesNothing) {
  TempFolder temp;
  EXPECT_EQ(DataFolderWriteProblem(temp / "data"), "") << "a fresh folder is made";
  // The check has to write something to find out, so an empty folder shows that its trial file was
  // removed again.
  EXPECT_TRUE(std::filesystem::is_empty(temp / "data"));
  std::ofstream(temp / "file") << "x";
  const std::string inTheWay = DataFolderWriteProblem(temp / "file" / "data");
  // rfind with position 0 tests for a prefix. The text after the open bracket is the system's
  // reason and is left unchecked.
  EXPECT_EQ(
      inTheWay.rfind("The data folder " + (temp / "file" / "data").string() + " cannot be written (", 0), 0u)
      << inTheWay;
  // Root may write regardless of permission bits, so the locked folder would prove nothing there.
  if (::geteuid() != 0) {
    std::filesystem::create_directories(temp / "locked");
    std::filesystem::permissions(temp / "locked",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::string locked = DataFolderWriteProblem(temp / "locked");
    EXPECT_NE(locked.find("Permission denied"), std::string::npos) << locked;
    EXPECT_NE(locked.find("will not be saved"), std::string::npos) << locked;
    std::filesystem::permissions(temp / "locked", std::filesystem::perms::owner_all);
  }
}

TEST(GPUCompileFailures, NameTheProgramTheDeviceAndTheCompilersMessage) {
  // All entries share one Ident, so the results below differ only through the flags, the file name
  // and the messages.
  const auto entry = [](const char* file, bool listed, bool compiled, const char* messages) {
    TProgEntry e;
    e.FileName = file;
    e.Ident = PROG_GPUTEST;
    e.isListed = listed;
    e.Compiled = compiled;
    e.CompilerMessages = messages;
    return e;
  };
  const std::string device = "pthread-Intel(R) Xeon(R)";
  // One entry of each kind: failed with a message, built, not listed, and failed without a
  // message. Only the first and the last are reported; the unlisted one is passed over although it
  // is not compiled either.
  const std::vector<TProgEntry> programs = {
      entry("Fit.cl", true, false, "\r\nFit.cl:3:1: error: unknown type 'flot'\r\n"),
      entry("Good.cl", true, true, ""), entry("Other.cl", false, false, "Skipped. Deselected for Veskaron"),
      entry("Empty.cl", true, false, "")};
  // A program the start-up left to its first use has not failed.
  TProgEntry later = entry("Later.cl", true, false, "");
  // Deferred is all that sets this entry apart from Empty.cl, which is reported.
  later.Deferred = true;
  std::vector<TProgEntry> withLater = programs;
  withLater.push_back(later);
  // The line breaks around the compiler's message are trimmed so that each failure fits on one
  // line, and an empty message is replaced by a fixed text.
  EXPECT_EQ(
      GPUCompileFailures(withLater, &device),
      (std::vector<std::string>{
          "GPU Compilation error: Fit.cl on pthread-Intel(R) Xeon(R): Fit.cl:3:1: error: unknown type 'flot'",
          "GPU Compilation error: Empty.cl on pthread-Intel(R) Xeon(R): the compiler gave no message"}));
  // All built, or left to their first use: the test run failed.
  EXPECT_EQ(GPUCompileFailures(std::vector<TProgEntry>{entry("Good.cl", true, true, ""), later}, &device),
            std::vector<std::string>{
                "GPU Compilation error: the test program failed on pthread-Intel(R) Xeon(R)."});
  // Without a device there is one line in all, although two of these programs have failed.
  EXPECT_EQ(GPUCompileFailures(programs, nullptr),
            std::vector<std::string>{"GPU Compilation error: no OpenCL device was found."});
}

}  // namespace
}  // namespace vsk
