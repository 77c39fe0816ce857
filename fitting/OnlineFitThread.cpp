/*
 * Runs a worker thread that sleeps on a condition variable and refits the channel histograms each
 * time it is woken. A caller stores histograms and calls StartNextFit; Execute then runs Cycle,
 * which copies each histogram, fits it outside the lock and puts the finished fitter in place
 * under it. FLock covers the wake-up flag, the histograms, the hook and the handing over of
 * fitters, while atomics carry status and settings. HasFit and the curve counter change before the
 * status returns to ready, so a waiter that sees ready also sees their new values.
 */
#include "fitting/OnlineFitThread.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>

#include "fitting/InitFLIM.h"

namespace vsk {

TOnlineFitThread::TOnlineFitThread() = default;

// The order matters: the flag is set first, then StartNextFit ends the sleep in Execute, which
// tests Terminated before it begins another cycle. A cycle already under way runs to its end
// before the join returns.
TOnlineFitThread::~TOnlineFitThread() {
  Terminate();
  StartNextFit();
  WaitFor();
}

// Does nothing while FThread is joinable, even if Execute has already returned. FRunning is set
// before the thread exists, so a WaitForFit right after Start does not take the thread for an
// ended one.
void TOnlineFitThread::Start() {
  if (FThread.joinable()) return;
  FRunning.store(true, std::memory_order_release);
  FThread = std::thread([this] {
    Execute();
    // Changing FRunning under FLock keeps the change from falling between a waiter's test and its
    // sleep, where the notification would be lost.
    std::lock_guard lock(FLock);
    FRunning.store(false, std::memory_order_release);
    FEvent.notify_all();
  });
}

void TOnlineFitThread::WaitFor() {
  // std::thread::join throws when a thread joins itself, so a call from the worker just returns.
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

int64_t TOnlineFitThread::TickCount() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TOnlineFitThread::SetFMaxNumExp(int32_t value) {
  FMaxNumExp.store(std::clamp(value, 0, TModelDataExp::kMaxExp));
}

void TOnlineFitThread::SetHistogram(int32_t channel, std::vector<float> histogram) {
  if (channel < 0) return;
  std::lock_guard lock(FLock);
  // Channels skipped over get empty histograms: storing channel 2 first makes three entries, and
  // Cycle gives 0 and 1 emptied fitters.
  if (FHistogram.size() <= static_cast<size_t>(channel)) FHistogram.resize(static_cast<size_t>(channel) + 1);
  FHistogram[static_cast<size_t>(channel)] = std::move(histogram);
}

void TOnlineFitThread::StartNextFit() {
  std::lock_guard lock(FLock);
  // The status changes here rather than in the worker, so a wait begun right after this call
  // cannot accept the previous fit's ready. FEventSet keeps the request until the worker looks;
  // several requests during one cycle merge into one further cycle.
  FFitterStatus.store(fsWorking, std::memory_order_release);
  FEventSet = true;
  FEvent.notify_all();
}

bool TOnlineFitThread::WaitForFitFinish(int32_t maxSteps) {
  int32_t steps = 0;
  {
    std::unique_lock lock(FLock);
    // The default of 100 steps bounds the wait at about 2.5 s. An idle thread costs no step, and a
    // step cut short by the notification still counts.
    while (FFitterStatus.load(std::memory_order_acquire) == fsWorking && steps < maxSteps) {
      FEvent.wait_for(lock, std::chrono::milliseconds(25),
                      [this] { return FFitterStatus.load(std::memory_order_acquire) != fsWorking; });
      ++steps;
    }
  }
  GPULog(gsInfo, "OnlineFit WFF" + std::to_string(steps));
  return Fitterstatus() == fsReady;
}

bool TOnlineFitThread::WaitForFit(const std::function<bool()>& KeepWaiting) {
  int32_t steps = 0;
  bool stopped = false;
  for (;;) {
    {
      std::unique_lock lock(FLock);
      const auto settled = [this] {
        return FFitterStatus.load(std::memory_order_acquire) != fsWorking ||
               !FRunning.load(std::memory_order_acquire);
      };
      // Tested before sleeping, so an idle or ended thread returns without a step and without
      // asking KeepWaiting.
      if (settled()) break;
      FEvent.wait_for(lock, std::chrono::milliseconds(25), settled);
      if (settled()) break;
    }
    ++steps;
    // Asked outside the lock: the caller may take its time there (its windows stay alive).
    if (KeepWaiting && !KeepWaiting()) {
      stopped = true;
      break;
    }
  }
  GPULog(gsInfo, "OnlineFit WFF" + std::to_string(steps) + (stopped ? " stopped" : ""));
  return !stopped && Fitterstatus() == fsReady;
}

void TOnlineFitThread::SetFitHook(TFitHook hook) {
  std::lock_guard lock(FLock);
  FFitHook = std::move(hook);
}

bool TOnlineFitThread::GetWaitingTimeIsOver() const {
  // The elapsed time must exceed the limit: at 0.5 s, 500 ms gives false and 501 ms true.
  // FLastCall is taken when a cycle starts, so the fit's own duration counts.
  return static_cast<double>(FClock() - FLastCall.load()) / 1000 > FWaitingTime.load();
}

std::unique_ptr<TInitFLIMBase> TOnlineFitThread::GetLTFit(int32_t i) const {
  if (Fitterstatus() != fsReady) return nullptr;
  std::lock_guard lock(FLock);
  if (i < 0 || static_cast<size_t>(i) >= FLTfit.size() || !FLTfit[static_cast<size_t>(i)]) return nullptr;
  return FLTfit[static_cast<size_t>(i)]->Copy();
}

void TOnlineFitThread::RunFit(TInitFLIMBase& fit) {
  TFitHook hook;
  {
    std::lock_guard lock(FLock);
    // The hook is copied so that it runs without FLock; a slow one would otherwise block
    // SetHistogram and the waiters.
    hook = FFitHook;
  }
  if (hook)
    hook(fit);
  else
    fit.EstimateInit();
}

void TOnlineFitThread::Execute() {
  // Linux limits thread names to 15 characters plus the terminator and rejects longer ones, so
  // this becomes "Online Fit Thre".
  pthread_setname_np(pthread_self(), std::string("Online Fit Thread").substr(0, 15).c_str());
  TCLDevice* device = OpenCLDevice();
  if (!device) {
    GPULog(gsError, "InitFit: OpenCL device is not initialized.");
    return;
  }
  FGPUContext = device->CreateContext();
  if (!FGPUContext || !FGPUContext->Valid() || FGPUContext->Status != CL_SUCCESS) {
    GPULog(gsError, "GPUContext creation failed");
    return;
  }
  FFirstRun = true;
  std::fill(std::begin(FScores), std::end(FScores), 0.0f);
  FCurveCrc.store(1);
  FHasFit.store(false);
  int32_t channels = 0;
  double resolution = 1.0;
  while (true) {
    {
      std::unique_lock lock(FLock);
      // A fit asked for while the last one ran keeps the status at working.
      if (!FEventSet) FFitterStatus.store(fsReady, std::memory_order_release);
      FEvent.notify_all();
      FEvent.wait(lock, [this] { return FEventSet; });
      FEventSet = false;
      // The status stays at working on this way out; WaitForFit learns of the end through
      // FRunning.
      if (Terminated()) break;
      FFitterStatus.store(fsWorking, std::memory_order_release);
    }
    FLastCall.store(FClock());
    try {
      Cycle(channels, resolution);
      FHasFit.store(true, std::memory_order_release);
      // Cleared only by a complete cycle. If the first one throws, the next reads channel count
      // and resolution again; after that both stay fixed for this thread.
      FFirstRun = false;
      GPULog(gsInfo, "End OnlineFit");
    } catch (const std::exception& e) {
      GPULog(gsWarning, std::string("Exception in OnlineFitThread ") + e.what() + " stack \r\n");
      FHasFit.store(false, std::memory_order_release);
    }
    FCurveCrc.store(NextCurveCrc(FCurveCrc.load()), std::memory_order_release);
    GPULog(gsInfo, "OnlineFit done");
  }
  // The context goes with the thread that used it; no fitter holds it.
  FGPUContext.reset();
}

void TOnlineFitThread::Cycle(int32_t& channels, double& resolution) {
  GPULog(gsInfo, "Start OnlineFit");
  if (FFirstRun) {
    resolution = FDecayResolution.load() > 0 ? FDecayResolution.load() : 1.0;
    channels = std::max(FNumchannel.load(), 0);
    std::lock_guard lock(FLock);
    FLTfit.clear();
    FLTfit.resize(static_cast<size_t>(channels));
  }
  for (int32_t c = 0; c < channels; ++c) {
    std::vector<float> h;
    {
      std::lock_guard lock(FLock);
      if (static_cast<size_t>(c) < FHistogram.size()) h = FHistogram[static_cast<size_t>(c)];
    }
    const size_t n = h.size();
    const std::vector<int32_t> widths(n, 1);
    std::vector<float> timeAxis(n);
    for (size_t i = 0; i < n; ++i) timeAxis[i] = static_cast<float>(static_cast<double>(i) * resolution);
    const double intensity = std::accumulate(h.begin(), h.end(), 0.0);
    // Only this thread replaces the fitters: reading them needs no lock here.
    std::fill(std::begin(FScores), std::end(FScores), 0.0f);
    if (const TInitFLIMBase* previous = FLTfit[static_cast<size_t>(c)].get())
      for (int32_t m = 0; m < std::min(previous->Count(), TModelDataExp::kMaxExp); ++m)
        if (const TModelDataBase* model = previous->Items(m)) FScores[m] = model->Score();
    GPULog(gsInfo, "OnlineFit: start GPU-fitting");
    std::unique_ptr<TInitFLIMBase> fit;
    const int32_t numExp = FMaxNumExp.load();
    // The negated test also sends a NaN sum this way. A channel without a histogram has n = 0 and
    // ends here too.
    if (!(intensity > 5) || n <= 3) {
      GPULog(gsInfo, "No Intensity or no Curve");
      fit = std::make_unique<TInitFLIM>(numExp, h, widths, timeAxis, resolution, false);
      for (int32_t m = 0; m < fit->Count(); ++m)
        if (TModelDataExp* model = fit->GetModelData(m)) model->EmptyModelData();
      fit->SetIsCalculated(true);
    } else {
      if (FFitModelType.load() == fmtReconv)
        fit = std::make_unique<TInitFLIM>(numExp, h, widths, timeAxis, resolution, false);
      else
        fit = std::make_unique<TInitFLIMTail>(numExp, h, widths, timeAxis, resolution, false);
      fit->SetGPUContext(FGPUContext.get());
      // The 128-point program: longer histograms are smart-binned to 128 points.
      fit->SetMaxCurveLength(TInitFLIMBase::kShortGPUPoints);
      fit->SetMaxIter(20);
      RunFit(*fit);
      if (fit->IsCalculated()) {
        for (int32_t m = 0; m < std::min(fit->Count(), TModelDataExp::kMaxExp); ++m)
          if (TModelDataBase* model = fit->Items(m)) {
            // Half the previous score, half the new: 1.0 followed by 3.0 gives 2.0. Without a
            // previous fitter the old score is 0, so 3.0 becomes 1.5.
            model->SetScore(0.5f * FScores[m] + 0.5f * model->Score());
            FScores[m] = 0;
          }
      } else {
        // A fit without a result is stored emptied but marked as calculated, so the channel does
        // not keep its older fit.
        for (int32_t m = 0; m < fit->Count(); ++m)
          if (TModelDataExp* model = fit->GetModelData(m)) model->EmptyModelData();
        fit->SetIsCalculated(true);
      }
    }
    // The fitter no longer uses the thread's context once it is handed out.
    fit->SetGPUContext(nullptr);
    std::lock_guard lock(FLock);
    FLTfit[static_cast<size_t>(c)] = std::move(fit);
  }
}

}  // namespace vsk
