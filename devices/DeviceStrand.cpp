#include "devices/DeviceStrand.h"

#include <pthread.h>

#include <chrono>
#include <future>

#include <QCoreApplication>
#include <QThread>

namespace vsk {

TDeviceStrand::TDeviceStrand(std::string Name, TLogLine Log) : FName(std::move(Name)), FLog(std::move(Log)) {}

TDeviceStrand::~TDeviceStrand() {
  Stop();
}

bool TDeviceStrand::OnGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

bool TDeviceStrand::HeldByCaller() const {
  std::lock_guard lock(FLock);
  return FHolder == std::this_thread::get_id();
}

bool TDeviceStrand::Queues() const {
  return OnGuiThread() && !HeldByCaller();
}

bool TDeviceStrand::Stopped() const {
  std::lock_guard lock(FLock);
  return FStopping;
}

void TDeviceStrand::Post(const char* What, std::function<void()> Op) {
  {
    std::lock_guard lock(FLock);
    if (!FStopping) {
      if (!FRunning) {
        if (FThread.joinable()) FThread.join();
        FRunning = true;
        FThread = std::thread([this] { Execute(); });
      }
      FQueue.push_back(TItem{What, std::move(Op), nullptr});
      FChanged.notify_all();
      return;
    }
  }
  if (FLog) FLog(FName + ": " + What + " dropped, the device has ended");
}

bool TDeviceStrand::RunAnswering(const char* What, std::function<bool()> Op) {
  if (!Queues()) return InOrder(Op);
  // The promise goes with the operation: one that throws (Execute logs it) or is dropped unrun is
  // destroyed with its promise unkept, which answers false.
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> result = answer->get_future();
  Post(What, [answer = std::move(answer), Op = std::move(Op)] { answer->set_value(Op()); });
  // While the unit is busy the window's events go on: its clicks, timers and drawing are answered.
  while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  try {
    return result.get();
  } catch (const std::future_error&) {
    return false;
  }
}

void TDeviceStrand::Stop() {
  std::unique_lock lock(FLock);
  FStopping = true;
  FChanged.notify_all();
  if (!FThread.joinable()) return;
  if (FThread.get_id() == std::this_thread::get_id()) {
    // An operation of the device's own thread ended its owner: the thread cannot wait for itself.
    FThread.detach();
    lock.unlock();
    if (FLog) FLog(FName + ": ended from its own thread");
    return;
  }
  std::thread thread = std::move(FThread);
  lock.unlock();
  thread.join();
}

void TDeviceStrand::Execute() {
  const std::string threadName = FName.substr(0, 15);
  pthread_setname_np(pthread_self(), threadName.c_str());
  std::unique_lock lock(FLock);
  for (;;) {
    FChanged.wait(lock, [this] { return (FStopping || !FQueue.empty()) && FHolder == std::thread::id(); });
    if (FQueue.empty()) break;
    TItem item = std::move(FQueue.front());
    FQueue.pop_front();
    if (item.Barrier != nullptr) {
      item.Barrier->Granted = true;
      FTurnOut = true;
      FChanged.notify_all();
      FChanged.wait(lock, [this] { return !FTurnOut; });
      continue;
    }
    FHolder = std::this_thread::get_id();
    lock.unlock();
    try {
      item.Op();
    } catch (const std::exception& e) {
      if (FLog) FLog(FName + ": " + item.What + ": " + e.what());
    } catch (...) {
      if (FLog) FLog(FName + ": " + item.What + ": unknown exception");
    }
    // The operation and what it captured end before the next one starts.
    item.Op = nullptr;
    lock.lock();
    FHolder = std::thread::id();
  }
  FRunning = false;
  FChanged.notify_all();
}

TDeviceStrand::TTurn::TTurn(TDeviceStrand& AStrand) : FStrand(AStrand) {
  std::unique_lock lock(FStrand.FLock);
  const std::thread::id me = std::this_thread::get_id();
  if (FStrand.FHolder == me) {
    FNested = true;
    return;
  }
  if (FStrand.FRunning) {
    FStrand.FQueue.push_back(TItem{{}, {}, &FBarrier});
    FQueued = true;
    FStrand.FChanged.notify_all();
    FStrand.FChanged.wait(lock, [this] { return FBarrier.Granted; });
  } else {
    // No thread to queue behind: the turn is free as soon as no other caller holds it.
    FStrand.FChanged.wait(lock, [this] { return FStrand.FHolder == std::thread::id(); });
  }
  FStrand.FHolder = me;
}

TDeviceStrand::TTurn::~TTurn() {
  if (FNested) return;
  std::lock_guard lock(FStrand.FLock);
  FStrand.FHolder = std::thread::id();
  if (FQueued) FStrand.FTurnOut = false;
  FStrand.FChanged.notify_all();
}

}  // namespace vsk
