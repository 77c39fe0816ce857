#pragma once
// What the tests of the GUI thread beside a long unit operation share: the test's thread made the
// GUI thread, a unit operation held until the test lets it go, and the window's events meanwhile.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vsk::test {

// While it lives, the test's thread is the GUI thread: the thread of the application object.
class TGuiThread {
 public:
  TGuiThread() : FApp(FArgc, FArgv) {}

 private:
  int FArgc = 1;
  char FName[14] = "devices_tests";
  char* FArgv[2] = {FName, nullptr};
  QCoreApplication FApp;
};

// Should the GUI thread wait for the held operation, a deadline of minutes lets it go instead, so
// that the test fails rather than hangs.
class TUnitHold {
 public:
  TUnitHold() = default;
  TUnitHold(const TUnitHold&) = delete;
  TUnitHold& operator=(const TUnitHold&) = delete;
  ~TUnitHold() { Release(); }

  // On the unit's thread: tells the test that the operation runs, then waits to be let go.
  void Enter() {
    std::unique_lock lock(FMutex);
    FEntered = true;
    FChanged.notify_all();
    FChanged.wait_for(lock, std::chrono::minutes(3), [this] { return FReleased; });
  }
  // Waits until the operation runs, and starts the deadline.
  void WaitEntered() {
    std::unique_lock lock(FMutex);
    if (!FChanged.wait_for(lock, std::chrono::minutes(10), [this] { return FEntered; })) {
      ADD_FAILURE() << "the unit operation never began";
      return;
    }
    if (FDeadline.joinable()) return;
    FDeadline = std::thread([this] {
      std::unique_lock held(FMutex);
      if (!FChanged.wait_for(held, std::chrono::minutes(3), [this] { return FReleased; })) {
        FReleased = true;
        FChanged.notify_all();
      }
    });
  }
  // The operation still waits: nothing, not even the deadline, has let it go.
  bool Held() {
    std::lock_guard lock(FMutex);
    return FEntered && !FReleased;
  }
  void Release() {
    {
      std::lock_guard lock(FMutex);
      FReleased = true;
      FChanged.notify_all();
    }
    if (FDeadline.joinable()) FDeadline.join();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FEntered = false;
  bool FReleased = false;
  std::thread FDeadline;
};

// The window's events while a run goes on: at the first one that finds the unit held, it lets the
// unit go and tells so (HeldAtAnEvent).
class TWindowEvents {
 public:
  explicit TWindowEvents(TUnitHold& AHold) : FHold(AHold) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      if (!FHold.Held()) return;
      HeldAtAnEvent = true;
      FHold.Release();
    });
    FTimer.start(1);
  }
  bool HeldAtAnEvent = false;

 private:
  TUnitHold& FHold;
  QTimer FTimer;
};

}  // namespace vsk::test
