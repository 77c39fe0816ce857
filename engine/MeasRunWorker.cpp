/*
 * One thread takes named jobs from a queue in the order of Post and, while the queue is empty,
 * polls the watched run every kWatchMs. A job hands over the run with Watch; WatchRound then asks
 * it for its state and collects the unit's flags, which other threads fetch with RunRunning and
 * TakeFlags. The locks nest in one order: the workers' list, then FWatchLock, then FLock. A
 * measurement about to be freed calls ForgetRun, which waits for a round in progress.
 */
#include "engine/MeasRunWorker.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

#include "engine/Measurement.h"

namespace vsk {

std::function<void(const std::string& Name)> TMeasRunWorker::OnJobStarting;

namespace {

// The workers and their lock outlive every worker: the program's worker is a static that the
// process's exit frees after statics made before it, as this list is.
std::mutex& WorkersLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::vector<TMeasRunWorker*>& Workers() {
  static auto* workers = new std::vector<TMeasRunWorker*>;
  return *workers;
}

}  // namespace

void TMeasRunWorker::ForgetRun(const TMeasurement* Measurement) {
  std::lock_guard lock(WorkersLock());
  for (TMeasRunWorker* worker : Workers()) {
    std::lock_guard watch(worker->FWatchLock);
    if (worker->FWatched == Measurement) {
      worker->FWatched = nullptr;
      worker->FRunning = false;
      worker->FWatchedAny = nullptr;
    }
  }
}

TMeasRunWorker::TMeasRunWorker() : TEngineThread("Run worker", "TMeasRunWorker") {
  {
    // Listed before the thread starts, so that ForgetRun finds this worker before a job can watch
    // a run.
    std::lock_guard lock(WorkersLock());
    Workers().push_back(this);
  }
  Start();
  WaitUntilStarted();
}

TMeasRunWorker::~TMeasRunWorker() {
  // The queued jobs run out before the worker leaves the list, and without WorkersLock held: a job
  // that frees a measurement enters ForgetRun, which takes that lock.
  TerminateAndWait();
  std::lock_guard lock(WorkersLock());
  Workers().erase(std::remove(Workers().begin(), Workers().end(), this), Workers().end());
}

void TMeasRunWorker::Post(std::string Name, TJob Job) {
  {
    std::lock_guard lock(FLock);
    FJobs.push_back({std::move(Name), std::move(Job)});
  }
  FWake.notify_one();
}

bool TMeasRunWorker::OnWorkerThread() const {
  std::lock_guard lock(FLock);
  return std::this_thread::get_id() == FThreadId;
}

void TMeasRunWorker::Unwatch(const TMeasurement* Measurement) {
  bool watched = false;
  {
    std::lock_guard watch(FWatchLock);
    watched = FWatched == Measurement;
  }
  // FWatchLock is released by now, because Watch takes it again and a std::mutex must not be
  // locked twice by one thread.
  if (watched) Watch(nullptr);
}

void TMeasRunWorker::Watch(TMeasurement* Measurement) {
  std::lock_guard watch(FWatchLock);
  FWatched = Measurement;
  FWatchRound = 0;
  FFlagBits = 0;
  {
    std::lock_guard lock(FLock);
    FDebugText.clear();
  }
  // Published last: whoever sees the new run watched reads its own state, not the last run's.
  FRunning = Measurement != nullptr;
  FWatchedAny = Measurement;
}

TTCSPCFlags TMeasRunWorker::TakeFlags(std::string& DebugText) {
  std::lock_guard lock(FLock);
  DebugText = std::move(FDebugText);
  FDebugText.clear();
  return TTCSPCFlags::FromBits(FFlagBits.exchange(0));
}

// Passing through FLock before the wake-up keeps it from falling between Execute's check of
// Terminated and its sleep, where it would be lost.
void TMeasRunWorker::TerminatedSet() {
  { std::lock_guard lock(FLock); }
  FWake.notify_all();
}

void TMeasRunWorker::RunJob(TNamedJob& Job) {
  try {
    if (OnJobStarting) OnJobStarting(Job.Name);
    Job.Job();
  } catch (const std::exception& e) {
    TCSPCLogOut(tsError, "TMeasRunWorker: " + Job.Name + ": " + e.what());
  } catch (...) {
    TCSPCLogOut(tsError, "TMeasRunWorker: " + Job.Name + ": unknown exception");
  }
}

void TMeasRunWorker::WatchRound() {
  std::lock_guard watch(FWatchLock);
  if (FWatched == nullptr || !FRunning) return;
  // The check also ends the unit's run once the scanner has stopped scanning.
  const bool running = FWatched->GetMeasurementRunnning();
  // Rounds 1 to 4 ask only for the state and round 5 reads the flags; a run that ends in round 2
  // has them read at once.
  if (++FWatchRound >= kFlagsEveryRounds || !running) {
    FWatchRound = 0;
    if (TTCSPCDevice* device = FWatched->TCSPC()) {
      const TTCSPCFlags flags = device->GetFlags();
      std::string debug;
      if (flags.Contains(flSysError) || flags.Contains(flSoftError)) debug = device->GetDebugText();
      std::lock_guard lock(FLock);
      if (!debug.empty()) FDebugText = debug;
      FFlagBits |= flags.ToBits();
    }
  }
  // The flags of the run's last moments are in before its end is seen.
  FRunning = running;
}

void TMeasRunWorker::Execute() {
  {
    std::lock_guard lock(FLock);
    FThreadId = std::this_thread::get_id();
  }
  for (;;) {
    TNamedJob job;
    {
      std::unique_lock lock(FLock);
      const auto ready = [this] { return !FJobs.empty() || Terminated(); };
      if (FWatchedAny.load() != nullptr && FRunning)
        FWake.wait_for(lock, std::chrono::milliseconds(kWatchMs), ready);
      else
        FWake.wait(lock, ready);
      if (FJobs.empty()) {
        if (Terminated()) return;
        // WatchRound takes FWatchLock and then FLock, so FLock must be free; Post also gets
        // through while a device is asked.
        lock.unlock();
        WatchRound();
        continue;
      }
      job = std::move(FJobs.front());
      FJobs.pop_front();
    }
    RunJob(job);
  }
}

}  // namespace vsk
