/*
 * Runs a derived class's Execute on one thread. Run marks the start, calls Execute and marks the
 * end, and WaitUntilStarted and WaitForEnd sleep on those marks. Terminate raises a flag without
 * stopping anything, so a join returns once Execute has ended.
 */
#include "engine/EngineThread.h"

#include <pthread.h>

#include <exception>

#include "devices/TCSPCInterface.h"
#include "platform/TypeName.h"

namespace vsk {

TEngineThread::TEngineThread(std::string Name, std::string ClassName)
    : FName(std::move(Name)), FClassName(std::move(ClassName)) {}

TEngineThread::~TEngineThread() {
  // Last resort for a derived class that did not end its thread: never leave it running.
  if (FThread.joinable()) {
    // Set directly, not through Terminate: the derived part is already destroyed, so its
    // TerminatedSet can no longer be reached.
    FTerminated = true;
    FThread.join();
  }
}

void TEngineThread::Start() {
  if (FStarted) return;
  FStarted = true;
  FThread = std::thread([this] { Run(); });
}

void TEngineThread::Terminate() {
  // exchange returns the old value, so among concurrent callers just one calls TerminatedSet.
  if (!FTerminated.exchange(true)) TerminatedSet();
}

void TEngineThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

bool TEngineThread::WaitForEnd(std::chrono::milliseconds Timeout) {
  if (!FStarted) return true;
  std::unique_lock lock(FStateLock);
  return FStateChanged.wait_for(lock, Timeout, [this] { return FEnded; });
}

bool TEngineThread::WaitUntilStarted() {
  if (!FStarted) return false;
  std::unique_lock lock(FStateLock);
  // Tests FWasStarted, not FIsRunning, which a short Execute may have cleared again already.
  FStateChanged.wait(lock, [this] { return FWasStarted.load(); });
  return true;
}

void TEngineThread::TerminateAndWait() {
  Terminate();
  WaitFor();
}

void TEngineThread::NameCurrentThread(const std::string& Name) {
  ::pthread_setname_np(::pthread_self(), Name.substr(0, 15).c_str());
}

void TEngineThread::Run() {
  NameCurrentThread(FName);
  {
    std::lock_guard lock(FStateLock);
    FIsRunning = true;
    FWasStarted = true;
  }
  FStateChanged.notify_all();
  try {
    Execute();
  } catch (const std::exception& e) {
    TCSPCLogOut(tsError, FClassName + ": " + e.what());
  } catch (...) {
    TCSPCLogOut(tsError, FClassName + ": unknown exception");
  }
  {
    // Reached after a caught exception too, so WaitForEnd still sees the end.
    std::lock_guard lock(FStateLock);
    FIsRunning = false;
    FEnded = true;
  }
  FStateChanged.notify_all();
}

}  // namespace vsk
