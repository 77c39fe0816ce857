#pragma once
// The thread object shared by the engine's threads (reader, analysis thread, block workers): it
// is created without running, started once, asked to end through its termination flag, which
// Execute watches, and joined by its owner. Nothing thrown in Execute leaves the thread: it is
// logged as "ClassName: message".

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>

#include "platform/TypeName.h"

namespace vsk {

class TEngineThread {
 public:
  // Name: shown by debuggers and thread lists (cut to the 15 characters Linux keeps).
  // ClassName: opens the log line of an exception that ends Execute.
  TEngineThread(std::string Name, std::string ClassName);
  // The derived destructor must have ended the thread (TerminateAndWait): by the time this runs,
  // Execute would touch a destroyed object.
  virtual ~TEngineThread();
  TEngineThread(const TEngineThread&) = delete;
  TEngineThread& operator=(const TEngineThread&) = delete;

  // Runs Execute on a new thread; only the first call starts it.
  void Start();
  // Sets the termination flag and, the first time, lets the derived class wake its thread
  // (TerminatedSet).
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  // Joins the thread when it was started.
  void WaitFor();
  // Waits at most Timeout for Execute to return; true when it has (or never started).
  bool WaitForEnd(std::chrono::milliseconds Timeout);
  // Waits until the thread runs (WasStarted); false when it was never started.
  bool WaitUntilStarted();
  bool Started() const { return FStarted; }
  // Set when Execute is about to begin and never cleared.
  bool WasStarted() const { return FWasStarted.load(); }
  // True from just before Execute begins until it has returned.
  bool IsRunning() const { return FIsRunning.load(); }

 protected:
  virtual void Execute() = 0;
  // Called by the first Terminate after the flag is set, on the terminating thread.
  virtual void TerminatedSet() {}
  void TerminateAndWait();
  const std::atomic<bool>& TerminatedFlag() const { return FTerminated; }
  // The name of the calling thread for debuggers; a no-op where the system refuses it.
  static void NameCurrentThread(const std::string& Name);

 private:
  void Run();

  std::string FName;
  std::string FClassName;
  std::thread FThread;
  bool FStarted = false;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FWasStarted{false};
  std::atomic<bool> FIsRunning{false};
  std::mutex FStateLock;
  std::condition_variable FStateChanged;
  bool FEnded = false;
};

// The class name of an object without its namespace ("TWJFWriterAnalysis").
template <class T>
std::string ClassNameOf(const T& Object) {
  return ClassNameOf(typeid(Object));
}

}  // namespace vsk
