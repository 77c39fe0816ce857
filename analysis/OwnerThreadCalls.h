#pragma once
// Calls that a worker thread runs on the thread that owns an object (the GUI thread), as a
// synchronised call: the worker waits until the call has run there. The owner's event loop
// delivers them, and the owner's own waits for the worker serve them as well, so an owner that
// waits for its worker never dead-locks with a call the worker is waiting on.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

namespace vsk {

class TOwnerThreadCalls {
 public:
  // The calling thread becomes the owner.
  TOwnerThreadCalls();
  // Refuses every call still waiting; the owner's event loop drops what it has not run yet.
  ~TOwnerThreadCalls();
  TOwnerThreadCalls(const TOwnerThreadCalls&) = delete;
  TOwnerThreadCalls& operator=(const TOwnerThreadCalls&) = delete;

  bool IsOwnerThread() const { return std::this_thread::get_id() == FOwner; }
  // Owner side: a worker's call is running now (the owner is inside it).
  bool Serving();

  // Worker side: runs Call on the owner thread and returns once it has run (true), or once the
  // owner refused it (false). On the owner thread it runs at once.
  bool Run(const std::function<void()>& Call);
  // Worker side: queues Call for the owner's event loop without waiting.
  void Post(std::function<void()> Call);

  // Owner side: runs the call a worker waits on, if any.
  void Serve();
  // Owner side: waits until Done() holds, serving calls meanwhile and calling Step (when set)
  // about every StepTime.
  void WaitServing(const std::function<bool()>& Done, std::chrono::milliseconds StepTime,
                   const std::function<void()>& Step = {});
  // Wakes the owner's waits to look at their condition again (any thread).
  void Wake();
  // Owner side: while set, a waiting call and every new one are refused instead of run.
  void SetRefusing(bool Value);

 private:
  const std::thread::id FOwner;
  std::unique_ptr<QObject> FReceiver;
  std::mutex FLock;
  std::condition_variable FChanged;
  enum TState : uint8_t { stIdle, stWaiting, stRan, stRefused };
  const std::function<void()>* FPending = nullptr;
  TState FState = stIdle;
  bool FServing = false;  // the pending call is running on the owner thread
  bool FRefusing = false;
  bool FClosed = false;
};

}  // namespace vsk
