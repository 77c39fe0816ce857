#pragma once
// The cross-process "busy" mark of a device index: an exclusive lock on a file in a runtime
// folder. The lock belongs to the open file and dies with the process that holds it, so a crashed
// program never leaves an index taken.

#include <string>

namespace zv {

// Folder of the lock files: $XDG_RUNTIME_DIR, else the temporary folder.
std::string DefaultLockFolder();

// "<folder>/<driver><index>_busy.lock".
std::string BusyLockPath(const std::string& folder, const char* driverName, int index);

class BusyLock {
 public:
  enum Outcome { Taken, HeldElsewhere, Unavailable };
  BusyLock() = default;
  ~BusyLock() { Release(); }
  BusyLock(const BusyLock&) = delete;
  BusyLock& operator=(const BusyLock&) = delete;

  // Takes the lock without waiting. Unavailable: the file could not be created (the index then
  // goes on without a lock, as it would without a named mutex).
  Outcome Take(const std::string& path);
  void Release();
  bool Held() const { return FFd >= 0; }

 private:
  int FFd = -1;
};

}  // namespace zv
