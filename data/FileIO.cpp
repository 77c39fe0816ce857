#include "data/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/AtomicFile.h"

namespace vsk {

namespace {

std::string ErrnoText(const char* what, const std::string& path) {
  return std::string(what) + " \"" + path + "\": " + std::strerror(errno);
}

}  // namespace

int64_t ReadAtFd(int fd, int64_t offset, void* data, size_t size) {
  auto* out = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, out + done, size - done, offset + static_cast<int64_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

bool WriteAtFd(int fd, int64_t offset, const void* data, size_t size) {
  const auto* in = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t put = ::pwrite(fd, in + done, size - done, offset + static_cast<int64_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) {
      // Nothing taken of a write that is not empty: the device has no room, and asking again
      // would never end.
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

TFile& TFile::operator=(TFile&& other) noexcept {
  if (this != &other) {
    Close();
    FFd = other.FFd;
    other.FFd = -1;
  }
  return *this;
}

bool TFile::Open(const std::string& path, int flags) {
  Close();
  const bool existing = !(flags & O_CREAT);
  // An existing file is opened without waiting (a FIFO would hold the open for good) and only
  // when it is a regular file.
  FFd = ::open(path.c_str(), flags | O_CLOEXEC | (existing ? O_NONBLOCK : 0), 0644);
  if (FFd < 0) {
    FError = ErrnoText("Cannot open", path);
    return false;
  }
  if (existing) {
    struct stat st {};
    if (::fstat(FFd, &st) == 0 && !S_ISREG(st.st_mode)) {
      Close();
      FError = "Cannot open \"" + path + "\": " + (S_ISDIR(st.st_mode) ? "it is a folder" : "it is no regular file");
      return false;
    }
    ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) & ~O_NONBLOCK);
  }
  FError.clear();
  return true;
}

bool TFile::OpenRead(const std::string& path) {
  return Open(path, O_RDONLY);
}
bool TFile::OpenReadWrite(const std::string& path) {
  return Open(path, O_RDWR);
}
bool TFile::CreateNew(const std::string& path) {
  return Open(path, O_RDWR | O_CREAT | O_EXCL);
}

void TFile::Close() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

int64_t TFile::Size() const {
  struct stat st {};
  if (FFd < 0 || ::fstat(FFd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t TFile::ReadAt(int64_t offset, void* data, size_t size) const {
  if (FFd < 0) return -1;
  return ReadAtFd(FFd, offset, data, size);
}

bool TFile::ReadExactAt(int64_t offset, void* data, size_t size) const {
  return ReadAt(offset, data, size) == static_cast<int64_t>(size);
}

bool TFile::WriteAt(int64_t offset, const void* data, size_t size) {
  if (FFd < 0) return false;
  if (!WriteAtFd(FFd, offset, data, size)) {
    FError = std::string("Write failed: ") + std::strerror(errno);
    return false;
  }
  return true;
}

TAtomicFile::TAtomicFile(std::string path) : FPath(std::move(path)) {}

TAtomicFile::~TAtomicFile() {
  FFile.Close();
  if (!FCommitted && !FTempPath.empty()) ::unlink(FTempPath.c_str());
}

bool TAtomicFile::Create() {
  const std::filesystem::path target(FPath);
  RemoveStaleTemporariesOnce(target.parent_path());
  // A leading dot keeps the half-written file out of every folder scan.
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    FTempPath = (target.parent_path() / ("." + target.filename().string() + suffix)).string();
    // The claim tells a later clean-up that this temporary is still being written.
    if (FFile.CreateNew(FTempPath)) {
      ClaimTemporary(FFile.Fd());
      return true;
    }
    if (errno != EEXIST) break;
  }
  FError = FFile.Error();
  FTempPath.clear();
  return false;
}

bool TAtomicFile::Commit() {
  if (!FFile.IsOpen()) {
    FError = "No file to commit";
    return false;
  }
  // The data reach the disk before the new name does: after a crash the folder holds the old
  // file or the new one, never an empty file under the stored name.
  if (::fsync(FFile.Fd()) != 0) {
    FError = ErrnoText("Cannot write", FTempPath);
    FFile.Close();
    return false;
  }
  FFile.Close();
  if (::rename(FTempPath.c_str(), FPath.c_str()) != 0) {
    FError = ErrnoText("Cannot replace", FPath);
    return false;
  }
  FCommitted = true;
  return true;
}

}  // namespace vsk
