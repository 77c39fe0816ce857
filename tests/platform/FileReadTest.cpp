#include "platform/FileRead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

TEST(ReadFileBytes, ReadsFilesWholeAndRefusesWhatIsNoReadableFile) {
  test::TempFolder temp;
  const std::string binary("text\0and\r\nmore", 14);
  std::ofstream(temp / "data.bin", std::ios::binary) << binary;
  std::ofstream(temp / "empty.txt", std::ios::binary);
  std::filesystem::create_directory(temp / "folder.xml");
  std::filesystem::create_symlink(temp / "data.bin", temp / "link.bin");
  std::filesystem::create_symlink("/dev/null", temp / "device.bin");
  struct Case {
    const char* name;
    bool read;
    std::string bytes;
  } cases[] = {
      {"data.bin", true, binary},
      {"empty.txt", true, ""},
      {"missing.txt", false, ""},
      {"folder.xml", false, ""},
      {"link.bin", true, binary},
      {"device.bin", false, ""},  // a device reads as a file of its own kind, not as this one
      {"/proc/self/comm", true, ""},  // says 0 bytes and holds a line
  };
  for (const Case& c : cases) {
    std::string bytes = "left over";
    EXPECT_EQ(ReadFileBytes(temp / c.name, bytes), c.read) << c.name;
    if (c.name[0] != '/') {
      EXPECT_EQ(bytes, c.bytes) << c.name;
    }
  }
  std::string comm;
  ASSERT_TRUE(ReadFileBytes("/proc/self/comm", comm));
  EXPECT_FALSE(comm.empty());
}

// A FIFO at a cache or settings path, with nobody writing, is refused at once instead of
// holding the reader in `open` for good.
TEST(ReadFileBytes, AFIFOWithoutWriterIsRefusedWithoutWaiting) {
  test::TempFolder temp;
  const std::filesystem::path fifo = temp / "conv.cl.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&fifo] {
    std::string bytes;
    const bool readIt = ReadFileBytes(fifo, bytes);
    std::string error;
    const int fd = OpenRegularFile(fifo, &error);
    if (fd >= 0) ::close(fd);
    return std::make_pair(readIt || fd >= 0, error);
  });
  if (read.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
    // Held in `open`: a writer lets it go so that the test can end.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    read.wait();
    if (writer >= 0) ::close(writer);
    FAIL() << "the read waited for a writer of the FIFO";
  }
  const auto [readIt, error] = read.get();
  EXPECT_FALSE(readIt);
  EXPECT_EQ(error, "not a regular file");
}

}  // namespace
}  // namespace vsk
