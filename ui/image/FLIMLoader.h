#pragma once
// The worker thread that turns the frames of per-pixel photon files (".sdvr") named by a
// TFLIMLoaderJob into an intensity and a fast-lifetime image, the overall decay and, when the job
// asks, the per-pixel decays, a reduced-statistics decay, the series parameters and bitmaps; an
// ISM job also gets the reassigned sum over the detector elements and the confocal image.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "ui/image/FLIMLoaderJob.h"

namespace vsk {

class TSDVRLoader;

// The detector elements of an ISM job.
inline constexpr int32_t kISMElements = 23;

class TFLIMLoader {
 public:
  // Created suspended: nothing runs before Start. The job stays the caller's.
  explicit TFLIMLoader(TFLIMLoaderJob* job);
  // Asks a running loader to stop and waits for it.
  ~TFLIMLoader();
  TFLIMLoader(const TFLIMLoader&) = delete;
  TFLIMLoader& operator=(const TFLIMLoader&) = delete;

  void Start();
  // Stops the line loops at the next line or pixel; the results are then left partial.
  void Terminate() { FTerminated.store(true, std::memory_order_relaxed); }
  bool Terminated() const { return FTerminated.load(std::memory_order_relaxed); }
  // Waits until the thread has ended; returns at once when it was never started.
  void WaitFor();
  // Waits at most `timeout` for the run to end, so that a caller that keeps its GUI answering
  // learns of the end at once instead of at its next poll. True once the run has ended (also a
  // run that failed before its first line, whose progress never reaches 100) or when it was
  // never started.
  bool WaitUntilDone(std::chrono::milliseconds timeout);

  // Percent of the lines done; safe to poll from any thread.
  int32_t GetProgress() const;
  int32_t Progress() const { return GetProgress(); }
  TFLIMLoaderJob* Job() const { return FJob; }
  // Empty after a successful run; read it after WaitFor.
  const std::string& LastError() const { return FLastError; }
  bool IsTailFit() const { return FIsTailFit; }
  // Set before Start: the fast lifetime then uses only the photons after the time zero.
  void SetIsTailFit(bool value) { FIsTailFit = value; }

  bool SanityChecks();

 private:
  void Execute();
  void RunJob();
  bool CalcReducedStatsDecays(std::span<const int64_t> countsPerLine, int32_t X, int32_t Y,
                              const TOFBHistoMatrix& matrix, std::vector<float>& decay);
  void MakeBitmap();
  void Fail(std::string text);

  TFLIMLoaderJob* FJob;  // not owned
  std::string FLastError;
  std::atomic<int32_t> FProgstep{0};
  std::atomic<int32_t> FProgstepsTotal{1};
  bool FIsTailFit = false;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FSaturated{false};
  std::mutex FDoneLock;
  std::condition_variable FDoneEvent;
  bool FDone = false;
  std::thread FThread;
};

// The time-zero bin of a decay: the bin where the count per unit of time falls below the level
// halfway between its smallest positive value and its peak, searched from the peak down (the
// rising edge, 0 when none) or, with `rising`, from the peak up (the falling edge, the peak when
// none). A bin width of 0 counts as 1.
int32_t GetTimeZeroPos(std::span<const int32_t> decay, std::span<const int32_t> binWidths, bool rising);

// The pixels a reduced-statistics decay of about 10^6 photons sums, [line][pixel] (1 = used):
// all when that sample would exceed a tenth of the image, else a sample drawn reproducibly with
// the seed 10. `marked` receives the number of pixels used.
std::vector<std::vector<uint8_t>> MarkStatPixels(int32_t X, int32_t Y, int64_t photons, int64_t& marked);

}  // namespace vsk
