#pragma once
// A start-up that runs on a thread of its own, as the CAN and plug-in start-ups do; it can be
// started again once it has ended, and whoever frees the model waits for it first.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace dvdc {

class TStartupThread {
 public:
  TStartupThread() = default;
  ~TStartupThread() { Wait(); }
  TStartupThread(const TStartupThread&) = delete;
  TStartupThread& operator=(const TStartupThread&) = delete;

  // Runs `body` on a new thread unless a start-up is still running.
  void Start(std::function<void()> body) {
    std::lock_guard lock(FLock);
    if (FRunning) return;
    if (FThread.joinable()) FThread.join();
    FRunning = true;
    FThread = std::thread([this, body = std::move(body)] {
      try {
        body();
      } catch (...) {
      }
      FRunning = false;
    });
  }
  bool Running() const { return FRunning; }
  void Wait() {
    std::lock_guard lock(FLock);
    if (FThread.joinable()) FThread.join();
  }

 private:
  std::mutex FLock;
  std::thread FThread;
  std::atomic<bool> FRunning{false};
};

}  // namespace dvdc
