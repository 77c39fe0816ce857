#pragma once
// The worker of the measurement runs: the devices' part of a run (its preparation, start, stop
// and free) runs here, one job at a time in the order asked, so that the GUI thread never waits
// on a device. Between jobs it watches the run it was given and keeps whether it still runs and
// the TCSPC unit's flags, which the GUI's timers read instead of asking the devices.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "devices/TCSPCInterface.h"
#include "engine/EngineThread.h"

namespace vsk {

class TMeasurement;

class TMeasRunWorker : public TEngineThread {
 public:
  using TJob = std::function<void()>;

  // Started at once.
  TMeasRunWorker();
  // Runs the jobs still queued, then ends the thread.
  ~TMeasRunWorker() override;

  // Queues Job under Name (for the log and the test hook) and returns at once. A job that throws
  // is logged; the jobs after it still run.
  void Post(std::string Name, TJob Job);
  // Whether the caller is this worker's thread.
  bool OnWorkerThread() const;

  // From a job: watches Measurement from now on (null: none); the kept state starts as
  // "running" with no flags. The watched run must stay alive until a later job watches another.
  void Watch(TMeasurement* Measurement);
  // From a job: stops watching Measurement when it is the watched run.
  void Unwatch(const TMeasurement* Measurement);
  // Whether Measurement is the watched run; any thread.
  bool Watches(const TMeasurement* Measurement) const {
    return Measurement != nullptr && FWatchedAny.load() == Measurement;
  }
  // The kept state of the watched run: false once the watch saw it end or no run is watched.
  bool RunRunning() const { return FRunning.load(); }
  // The unit's flags the watch has read since the last call, and its debug text when an error
  // flag was among them; both are cleared by the call.
  TTCSPCFlags TakeFlags(std::string& DebugText);

  // Called by a measurement as it is freed, on any thread: no worker watches it any more (a
  // watch round on it is waited for). A later run at the same address is not taken for it.
  static void ForgetRun(const TMeasurement* Measurement);

  // Called on the worker before each job with its name; tests hold a job here.
  static std::function<void(const std::string& Name)> OnJobStarting;

  // How often the watch asks the run, and every how many rounds it reads the unit's flags: the
  // flags' log lines keep the pace of the GUI's 500 ms timer.
  static constexpr int kWatchMs = 100;
  static constexpr int kFlagsEveryRounds = 5;

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  struct TNamedJob {
    std::string Name;
    TJob Job;
  };
  void RunJob(TNamedJob& Job);
  void WatchRound();

  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::deque<TNamedJob> FJobs;
  // The watched run, set by the worker's jobs and cleared by them or by ForgetRun; a watch
  // round holds FWatchLock.
  std::mutex FWatchLock;
  TMeasurement* FWatched = nullptr;
  std::atomic<const TMeasurement*> FWatchedAny{nullptr};
  int FWatchRound = 0;
  std::atomic<bool> FRunning{false};
  std::atomic<uint16_t> FFlagBits{0};
  std::string FDebugText;  // under FLock
  std::thread::id FThreadId;
};

}  // namespace vsk
