#include "engine/MeasRunWorker.h"

#include <chrono>
#include <exception>

#include "engine/Measurement.h"

namespace vsk {

std::function<void(const std::string& Name)> TMeasRunWorker::OnJobStarting;

TMeasRunWorker::TMeasRunWorker() : TEngineThread("Run worker", "TMeasRunWorker") {
  Start();
  WaitUntilStarted();
}

TMeasRunWorker::~TMeasRunWorker() {
  TerminateAndWait();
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
  if (FWatched == Measurement) Watch(nullptr);
}

void TMeasRunWorker::Watch(TMeasurement* Measurement) {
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
  if (FWatched == nullptr || !FRunning) return;
  // The check also ends the unit's run once the scanner has stopped scanning.
  const bool running = FWatched->GetMeasurementRunnning();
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
      if (FWatched != nullptr && FRunning)
        FWake.wait_for(lock, std::chrono::milliseconds(kWatchMs), ready);
      else
        FWake.wait(lock, ready);
      if (FJobs.empty()) {
        if (Terminated()) return;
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
