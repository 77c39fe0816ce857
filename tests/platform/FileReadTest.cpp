#include "platform/FileRead.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

TEST(ReadFileBytes, ReadsFilesWholeAndRefusesWhatIsNoReadableFile) {
  test::TempFolder temp;
  const std::string binary("text\0and\r\nmore", 14);
  std::ofstream(temp / "data.bin", std::ios::binary) << binary;
  std::ofstream(temp / "empty.txt", std::ios::binary);
  std::filesystem::create_directory(temp / "folder.xml");
  struct Case {
    const char* name;
    bool read;
    std::string bytes;
  } cases[] = {
      {"data.bin", true, binary},
      {"empty.txt", true, ""},
      {"missing.txt", false, ""},
      {"folder.xml", false, ""},  // opens like a file, but the first read fails
  };
  for (const Case& c : cases) {
    std::string bytes = "left over";
    EXPECT_EQ(ReadFileBytes(temp / c.name, bytes), c.read) << c.name;
    EXPECT_EQ(bytes, c.bytes) << c.name;
  }
}

}  // namespace
}  // namespace vsk
