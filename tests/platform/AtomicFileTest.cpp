#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t EntriesIn(const std::filesystem::path& folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(WriteFileAtomically, ReplacesTheFileAndLeavesNothingElse) {
  test::TempFolder temp;
  const auto file = temp / "Settings.xml";
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(file, "first", &error)) << error;
  ASSERT_TRUE(WriteFileAtomically(file, std::string("second\0with zero", 16), &error)) << error;
  EXPECT_EQ(ReadFile(file), std::string("second\0with zero", 16));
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

}  // namespace
}  // namespace vsk
