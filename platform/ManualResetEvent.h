#pragma once
// An event that stays signalled until it is reset, private to the process: where threads hand a
// start, a stop, a wake-up or an answer to each other.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vsk {

class ManualResetEvent {
 public:
  void Set() {
    {
      std::lock_guard lock(FMutex);
      FSignalled = true;
    }
    FChanged.notify_all();
  }

  void Reset() {
    std::lock_guard lock(FMutex);
    FSignalled = false;
  }

  bool IsSet() const {
    std::lock_guard lock(FMutex);
    return FSignalled;
  }

  // Waits without a time limit.
  void Wait() {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return FSignalled; });
  }

  // True when the event is signalled within `timeout`.
  bool WaitFor(std::chrono::steady_clock::duration timeout) {
    return WaitUntil(std::chrono::steady_clock::now() + timeout);
  }

  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_until(lock, deadline, [this] { return FSignalled; });
  }

 private:
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  bool FSignalled = false;
};

}  // namespace vsk
