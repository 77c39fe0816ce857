#include "platform/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vsk {

int OpenRegularFile(const std::filesystem::path& path, std::string* Error) {
  // O_NONBLOCK: a FIFO without writer would otherwise hold the open for good.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (Error != nullptr) *Error = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    const int error = known ? EINVAL : errno;
    ::close(fd);
    if (Error != nullptr) *Error = known ? "not a regular file" : std::strerror(error);
    errno = error;
    return -1;
  }
  // Reads of a regular file block as they always do; the flag only mattered for the open.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool ReadFileBytes(const std::filesystem::path& path, std::string& bytes) {
  bytes.clear();
  const int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  struct stat st {};
  // Files of /proc say 0 bytes and still hold text: the size is only a first guess.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

std::istringstream RegularFileStream(const std::filesystem::path& path) {
  std::string bytes;
  const bool read = ReadFileBytes(path, bytes);
  std::istringstream in(std::move(bytes));
  if (!read) in.setstate(std::ios::failbit);
  return in;
}

}  // namespace vsk
