#pragma once
// The live decay fit of a running measurement: a worker thread that, when woken, fits the
// current histogram of every channel with a new decay fitter on one GPU context shared by the
// channels, smooths the models' scores over successive fits and reports through a status, a
// cycle counter and HasFit. The owner (a live decay view) feeds histograms, wakes the thread and
// takes copies of the finished fitters while the thread is idle.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fitting/InitFLIMBase.h"

namespace vsk {

enum TFitterStatus : uint8_t { fsWorking, fsReady };
enum TFitModelType : uint8_t { fmtNone, fmtTail, fmtReconv, fmtUnknown };

class TOnlineFitThread {
 public:
  // Created suspended: the owner sets the waiting time, the components and the resolution, then
  // calls Start.
  TOnlineFitThread();
  // Ends the thread (Terminate, a wake-up, waiting for it) and frees the fitters. A subclass
  // whose RunFit uses its own members ends the thread in its own destructor.
  virtual ~TOnlineFitThread();
  TOnlineFitThread(const TOnlineFitThread&) = delete;
  TOnlineFitThread& operator=(const TOnlineFitThread&) = delete;

  void Start();
  void Terminate() { FTerminated.store(true); }
  bool Terminated() const { return FTerminated.load(); }
  // Waits for the end of the thread.
  void WaitFor();

  // Sets the status to working and wakes the thread for a cycle.
  void StartNextFit();
  // Waits while the thread works, in steps of 25 ms, at most maxSteps of them; true when it is
  // idle then. Only an idle thread's fitters are handed out.
  bool WaitForFitFinish(int32_t maxSteps = 100);
  // Waits while the thread works, however long its fit takes, in steps of 25 ms after each of
  // which KeepWaiting (when given) is asked whether to go on; true when the thread is idle then,
  // false when KeepWaiting stopped the wait or the thread has ended (it never fits again).
  bool WaitForFit(const std::function<bool()>& KeepWaiting = {});
  // True from Start until the thread's end.
  bool Running() const { return FRunning.load(std::memory_order_acquire); }

  bool HasFit() const { return FHasFit.load(std::memory_order_acquire); }
  TFitterStatus Fitterstatus() const { return FFitterStatus.load(std::memory_order_acquire); }
  int32_t NumChannel() const { return FNumchannel.load(); }
  void SetNumChannel(int32_t value) { FNumchannel.store(value); }
  int32_t NumExp() const { return FMaxNumExp.load(); }
  void SetFMaxNumExp(int32_t value);
  double CurrentTime() const { return FCurrentTime.load(); }
  void SetCurrentTime(double value) { FCurrentTime.store(value); }
  double WaitingTime() const { return FWaitingTime.load(); }
  void SetWaitingTime(double seconds) { FWaitingTime.store(seconds); }
  double DecayResolution() const { return FDecayResolution.load(); }
  void SetDecayResolution(double seconds) { FDecayResolution.store(seconds); }
  TFitModelType FitModel() const { return FFitModelType.load(); }
  void SetFitModel(TFitModelType value) { FFitModelType.store(value); }
  // The current histogram of a channel (entries are added as needed).
  void SetHistogram(int32_t channel, std::vector<float> histogram);

  // Runs each channel's fit in place of the fitter's own search (RunFit) when set: tests make a
  // fit as slow as they need with it. Set it while the thread is idle.
  using TFitHook = std::function<void(TInitFLIMBase& fit)>;
  void SetFitHook(TFitHook hook);

  // A copy of the fitter of channel i; null beyond the channels, before its first fit and while
  // the thread works.
  std::unique_ptr<TInitFLIMBase> GetLTFit(int32_t i) const;
  bool GetWaitingTimeIsOver() const;
  // Milliseconds of a monotonic clock, which times the waiting time; the steady clock unless a
  // test sets its own before Start.
  using TClock = std::function<int64_t()>;
  void SetClock(TClock clock) { FClock = clock ? std::move(clock) : TClock(&TOnlineFitThread::TickCount); }
  uint32_t GetCurveCRC() const { return FCurveCrc.load(std::memory_order_acquire); }
  // The cycle counter after `value`: it skips 2^32 − 1, going from 2^32 − 2 to 0.
  static uint32_t NextCurveCrc(uint32_t value) { return value >= UINT32_MAX - 1 ? 0 : value + 1; }

 protected:
  virtual void Execute();
  // The fit of one channel's fitter (the GPU run).
  virtual void RunFit(TInitFLIMBase& fit);

 private:
  void Cycle(int32_t& channels, double& resolution);
  static int64_t TickCount();

  mutable std::mutex FLock;  // the wake-up event, the histograms and the fitters
  std::condition_variable FEvent;
  bool FEventSet = false;
  std::unique_ptr<TCLContext> FGPUContext;
  std::atomic<uint32_t> FCurveCrc{1};
  std::atomic<int64_t> FLastCall{0};
  std::atomic<int32_t> FNumchannel{0};
  std::atomic<int32_t> FMaxNumExp{0};
  std::atomic<double> FCurrentTime{0};
  std::atomic<bool> FHasFit{false};
  std::atomic<TFitterStatus> FFitterStatus{fsWorking};
  std::atomic<double> FWaitingTime{0.5};
  std::atomic<double> FDecayResolution{1.0};
  bool FFirstRun = true;
  std::vector<std::unique_ptr<TInitFLIMBase>> FLTfit;
  std::atomic<TFitModelType> FFitModelType{fmtReconv};
  std::vector<std::vector<float>> FHistogram;
  float FScores[TModelDataExp::kMaxExp] = {};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FRunning{false};
  TFitHook FFitHook;  // under FLock
  TClock FClock = &TOnlineFitThread::TickCount;
  std::thread FThread;
};

}  // namespace vsk
