#pragma once
// TDeviceWriter: the one thread on which the automation layer's writes to the device-control
// library go out, one after the other in the order they were queued, so that a click never
// waits for the bus. The library sends a write on its caller's thread; the GUI thread queues it
// here and goes on with the kept value, and the writer hands the library's answer back to the
// GUI thread by a queued invocation. Until Start (headless use, tests of the logic) and after
// Stop, a queued write runs at once on the caller's thread, as the library's exports do.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vsk {

class TDeviceWriter {
 public:
  TDeviceWriter() = default;
  ~TDeviceWriter();
  TDeviceWriter(const TDeviceWriter&) = delete;
  TDeviceWriter& operator=(const TDeviceWriter&) = delete;

  void Start();
  // Sends what is queued, then ends the thread (a stop flag, then join). Writes held for the
  // session's end are dropped by the jobs themselves.
  void Stop();
  bool Running() const;
  // Whether the caller is the writer's own thread.
  bool OnWriterThread() const;

  // Queues Job behind everything queued before; runs it at once while the writer does not run
  // or when called from a job. A job's exception is logged and ends only that job.
  void Post(std::function<void()> Job);
  // Runs Job like Post and returns once it has run. Meanwhile the caller's thread processes its
  // events but the user's input, which waits until the answer is there: timers, paints and the
  // answers of writes queued before run, a second click cannot start what waits here again.
  void RunAndWait(const std::function<void()>& Job);
  // Returns once everything queued so far has gone out.
  void Flush();

 private:
  void Run();

  mutable std::mutex FLock;
  std::condition_variable FWake;  // a job was queued or the writer stops
  std::condition_variable FRan;   // a job has run
  std::deque<std::function<void()>> FQueue;
  uint64_t FQueuedCount = 0;  // jobs queued since Start
  uint64_t FRunCount = 0;     // of these, the ones that have run
  bool FStopping = false;
  std::thread FThread;
  std::thread::id FThreadID;
};

// The writer of the program; the widget layer starts it with the program's windows.
TDeviceWriter& DeviceWriter();

// Hands Call to the GUI thread's event loop; without an application it runs at once on the
// caller's thread, or not at all on the writer's.
void PostToGUIThread(std::function<void()> Call);

}  // namespace vsk
