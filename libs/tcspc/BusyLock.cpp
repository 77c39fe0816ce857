/*
 * Marks a device index as taken through a non-blocking flock; the descriptor in FFd carries the
 * lock from Take to Release.
 */
#include "libs/tcspc/BusyLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace zv {

std::string DefaultLockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return runtime;
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : tmp.string();
}

std::string BusyLockPath(const std::string& folder, const char* driverName, int index) {
  return folder + "/" + driverName + std::to_string(index) + "_busy.lock";
}

BusyLock::Outcome BusyLock::Take(const std::string& path) {
  // A lock already held is given up first, even if the new one then fails.
  Release();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno == EACCES ? HeldElsewhere : Unavailable;  // another user's lock
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // close may overwrite errno.
    int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? HeldElsewhere : Unavailable;
  }
  FFd = fd;
  return Taken;
}

void BusyLock::Release() {
  // The file itself stays: were it unlinked, two processes could lock different files under one
  // path.
  if (FFd >= 0) {
    ::flock(FFd, LOCK_UN);
    ::close(FFd);
    FFd = -1;
  }
}

}  // namespace zv
