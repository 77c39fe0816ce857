#include "data/FileIO.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "tests/platform/TempFolder.h"

namespace {

// The descriptor whose writes take nothing from the point where `gTakenBeforeStall` bytes went.
std::atomic<int> gStalledFd{-1};
std::atomic<int64_t> gTakenBeforeStall{0};

}  // namespace

// Stands in for the system's positional write: the armed descriptor takes up to its quota and
// then nothing, as a device without room may answer; every other write goes to the system.
extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  using TPwrite = ssize_t (*)(int, const void*, size_t, off_t);
  static const auto real = reinterpret_cast<TPwrite>(dlsym(RTLD_NEXT, "pwrite"));
  if (fd >= 0 && fd == gStalledFd.load()) {
    const int64_t left = gTakenBeforeStall.load();
    if (left <= 0) return 0;
    size = std::min<size_t>(size, static_cast<size_t>(left));
    gTakenBeforeStall -= static_cast<int64_t>(size);
  }
  return real(fd, data, size, offset);
}

namespace vsk {
namespace {

// A write the device takes in part and then not at all fails with "no room" instead of asking
// forever; what it took stays written. A write it takes whole is done.
TEST(WriteAtFd, AWriteThatStopsTakingBytesFailsWithNoRoom) {
  test::TempFolder folder;
  const std::string path = (folder.Path() / "out.bin").string();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::vector<uint8_t> bytes(10000, 0x5a);
  const struct {
    int64_t Quota;
    bool Done;
  } cases[] = {{0, false}, {4096, false}, {10000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Quota);
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    gTakenBeforeStall = c.Quota;
    gStalledFd = fd;
    errno = 0;
    const bool done = WriteAtFd(fd, 0, bytes.data(), bytes.size());
    const int error = errno;
    gStalledFd = -1;
    EXPECT_EQ(done, c.Done);
    if (!c.Done) {
      EXPECT_EQ(error, ENOSPC);
    }
    std::vector<uint8_t> back(bytes.size());
    EXPECT_EQ(ReadAtFd(fd, 0, back.data(), back.size()), c.Quota);
  }
  ::close(fd);
}

}  // namespace
}  // namespace vsk
