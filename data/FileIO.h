#pragma once
// Small POSIX file layer of the data module: exact positional reads and writes, and the
// write-to-a-temporary-name-then-rename step that keeps stored files intact on failure.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vsk {

// An open file descriptor, closed by the destructor. Every read and write is positional,
// so one open file serves several readers of the same object without a shared position.
class TFile {
 public:
  TFile() = default;
  ~TFile() { Close(); }
  TFile(TFile&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
  TFile& operator=(TFile&& other) noexcept;
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  // Opens an existing file for reading; false (with `Error()`) when that fails.
  bool OpenRead(const std::string& path);
  // Opens an existing file for reading and writing (in-place patches of a header).
  bool OpenReadWrite(const std::string& path);
  // Creates a new file that must not exist yet (mode 0644).
  bool CreateNew(const std::string& path);
  void Close();

  bool IsOpen() const { return FFd >= 0; }
  int Fd() const { return FFd; }
  int64_t Size() const;  // -1 on failure

  // Reads up to `size` bytes at `offset`; returns the count read (short only at the end of
  // the file), -1 on an error.
  int64_t ReadAt(int64_t offset, void* data, size_t size) const;
  // Reads exactly `size` bytes at `offset`.
  bool ReadExactAt(int64_t offset, void* data, size_t size) const;
  // Writes all `size` bytes at `offset`.
  bool WriteAt(int64_t offset, const void* data, size_t size);

  const std::string& Error() const { return FError; }

 private:
  bool Open(const std::string& path, int flags);
  int FFd = -1;
  std::string FError;
};

// Positional reads and writes on a bare descriptor (the photon-file writers keep their own files
// open); both loop over short transfers and fail only on a real error.
int64_t ReadAtFd(int fd, int64_t offset, void* data, size_t size);
bool WriteAtFd(int fd, int64_t offset, const void* data, size_t size);

// A file being replaced: created under a hidden temporary name beside `path`; `Commit` renames
// it into place, and a destructor without `Commit` removes it, so the stored file is never
// left half-written.
class TAtomicFile {
 public:
  explicit TAtomicFile(std::string path);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  bool Create();  // false with `Error()`
  TFile& File() { return FFile; }
  bool Commit();  // flushes, closes and renames; false with `Error()`
  const std::string& Error() const { return FError; }
  const std::string& TempPath() const { return FTempPath; }

 private:
  std::string FPath;
  std::string FTempPath;
  TFile FFile;
  bool FCommitted = false;
  std::string FError;
};

}  // namespace vsk
