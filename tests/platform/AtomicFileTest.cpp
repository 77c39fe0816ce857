#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

size_t EntriesIn(const std::filesystem::path& folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(WriteFileAtomically, ReplacesTheFileAndLeavesNothingElse) {
  test::TempFolder temp;
  const auto file = temp / "Settings.xml";
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(file, "first", &error)) << error;
  ASSERT_TRUE(WriteFileAtomically(file, std::string("second\0with zero", 16), &error)) << error;
  EXPECT_EQ(test::ReadFileText(file), std::string("second\0with zero", 16));
  EXPECT_EQ(EntriesIn(temp.Path()), 1u);
}

TEST(WriteFileAtomically, FailureKeepsTheOldContents) {
  test::TempFolder temp;
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(temp / "missing" / "x.xml", "data", &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;

  // A folder in the way: the rename fails, the folder and its contents stay, no temporary is left.
  const auto blocked = temp / "blocked";
  std::filesystem::create_directories(blocked / "inside");
  error.clear();
  EXPECT_FALSE(WriteFileAtomically(blocked, "data", &error));
  EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_directory(blocked / "inside"));
  EXPECT_EQ(EntriesIn(temp.Path()), 1u);
}

// A batch replaces nothing until its commit, and a file it cannot write leaves every file of the
// batch as it was and no temporary behind.
TEST(AtomicFileBatch, ReplacesItsFilesOnlyWhenCommitted) {
  test::TempFolder temp;
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(temp / "a.html", "old a", &error)) << error;
  {
    TAtomicFileBatch batch;
    ASSERT_TRUE(batch.Add(temp / "a.html", "new a", &error)) << error;
    EXPECT_FALSE(batch.Add(temp / "missing" / "b.html", "b", &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
  }
  EXPECT_EQ(test::ReadFileText(temp / "a.html"), "old a");
  EXPECT_EQ(EntriesIn(temp.Path()), 1u);

  TAtomicFileBatch batch;
  ASSERT_TRUE(batch.Add(temp / "a.html", "new a", &error)) << error;
  ASSERT_TRUE(batch.Add(temp / "b.html", "b", &error)) << error;
  EXPECT_EQ(test::ReadFileText(temp / "a.html"), "old a");
  ASSERT_TRUE(batch.Commit(&error)) << error;
  EXPECT_EQ(test::ReadFileText(temp / "a.html"), "new a");
  EXPECT_EQ(test::ReadFileText(temp / "b.html"), "b");
  EXPECT_EQ(EntriesIn(temp.Path()), 2u);
}

TEST(WriteFileAtomically, CreatesItsFileWithTheModeAskedFor) {
  test::TempFolder temp;
  const mode_t old = ::umask(022);
  for (const mode_t mode : {mode_t{0600}, mode_t{0644}}) {
    const auto file = temp / ("m" + std::to_string(mode));
    ASSERT_TRUE(WriteFileAtomically(file, "x", nullptr, mode));
    ASSERT_TRUE(WriteFileAtomically(file, "y", nullptr, mode));  // also when it replaces one
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
  ::umask(old);
}

// A process number that is surely gone: a child that ended and was reaped.
pid_t GonePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

class StaleTemporaries : public ::testing::Test {
 protected:
  std::filesystem::path Make(const std::string& name, std::chrono::seconds age) {
    const auto file = Temp / name;
    std::ofstream(file) << "left over";
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
    return file;
  }
  std::set<std::string> Left() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Temp.Path()))
      names.insert(e.path().filename().string());
    return names;
  }
  test::TempFolder Temp;
};

TEST_F(StaleTemporaries, OnlyOursAreRemovedAndOnlyWhenTheirWriterIsGoneOrTheyAreOld) {
  using std::chrono::hours;
  using std::chrono::minutes;
  using std::chrono::seconds;
  const std::string gone = std::to_string(GonePid()), self = std::to_string(::getpid()),
                    alive = std::to_string(::getppid());
  struct Case {
    std::string name;
    seconds age;
    bool removed;
  } cases[] = {
      {"Settings.xml.tmp" + gone + "_0", seconds(0), true},      // its writer is gone
      {"Settings.xml.tmp" + alive + "_4", minutes(5), false},    // its writer may still write
      {"Settings.xml.tmp" + alive + "_5", hours(2), true},       // the number was used again
      {"Settings.xml.tmp" + self + "_7", hours(2), false},       // this process writes it
      {".Curve.dvdat.0123456789abcdef.tmp", minutes(5), true},   // nobody claims it
      {".Curve.dvdat.0123456789abcdee.tmp", seconds(5), false},  // just made, not yet claimed
      {".Curve.dvdat.0123456789abcdeg.tmp", hours(2), false},    // not hexadecimal
      {".Curve.dvdat.0123456789ABCDEF.tmp", hours(2), false},    // not our digits
      {"Curve.dvdat.0123456789abcdef.tmp", hours(2), false},     // no leading dot
      {"Settings.xml.tmp", hours(2), false},
      {"Settings.xml.tmp" + gone, hours(2), false},
      {"notes.tmp", hours(2), false},
      {"Settings.xml", hours(2), false},
  };
  for (const Case& c : cases) Make(c.name, c.age);
  // A temporary that its writer still holds, however old, and a link named like ours.
  const auto claimed = Make(".Big.dvdat.00000000000000aa.tmp", hours(3));
  const int writer = ::open(claimed.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_TRUE(ClaimTemporary(writer));
  const auto target = Make("target.xml", hours(2));
  std::filesystem::create_symlink(target, Temp / ("Linked.xml.tmp" + gone + "_1"));

  EXPECT_EQ(RemoveStaleTemporaries(Temp.Path()), 3u);
  const std::set<std::string> left = Left();
  for (const Case& c : cases) EXPECT_EQ(left.count(c.name), c.removed ? 0u : 1u) << c.name;
  EXPECT_EQ(left.count(claimed.filename().string()), 1u);
  EXPECT_EQ(left.count("Linked.xml.tmp" + gone + "_1"), 1u);
  EXPECT_EQ(left.count("target.xml"), 1u);
  // Once its writer lets go (it ended), the claimed one goes too.
  ::close(writer);
  EXPECT_EQ(RemoveStaleTemporaries(Temp.Path()), 1u);
}

TEST_F(StaleTemporaries, TheNextSaveIntoTheFolderRemovesThemAndOnesBelowGoAtStart) {
  const std::string gone = std::to_string(GonePid());
  Make("Big.xml.tmp" + gone + "_3", std::chrono::seconds(0));
  std::filesystem::create_directories(Temp / "Measurement" / "Run");
  const auto deep = Temp / "Measurement" / "Run" / ("Old.xml.tmp" + gone + "_0");
  std::ofstream(deep) << "x";
  ASSERT_TRUE(WriteFileAtomically(Temp / "Settings.xml", "new", nullptr));
  EXPECT_EQ(Left(), (std::set<std::string>{"Measurement", "Settings.xml"}));
  EXPECT_TRUE(std::filesystem::exists(deep));  // a save clears only its own folder
  EXPECT_EQ(RemoveStaleTemporariesBelow(Temp.Path(), 1), 0u);
  EXPECT_EQ(RemoveStaleTemporariesBelow(Temp.Path(), 2), 1u);
  EXPECT_FALSE(std::filesystem::exists(deep));
}

}  // namespace
}  // namespace vsk
