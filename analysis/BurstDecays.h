#pragma once
// The TCSPC decays of the burst FRET analysis: the micro-time histograms of all photons of a
// measurement and of the bursts inside the region of interest, one row per fit channel (0 donor
// DemDex, 1 FRET AemDex, 2 acceptor AemAex), built from the runs of the offline burst finder;
// the thread that fits them one after the other with an initial multi-exponential fit.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/ChannelSet.h"
#include "data/FitRange.h"

namespace vsk {

class TBurstFinder;
class TCountRateAnalysis;
class TFRETData;
class TInitFLIM;
class TVMRObject;

class TBurstDecays {
 public:
  static constexpr int32_t kBFDecayLength = 32768;
  using TChannelTable = std::array<int16_t, 256>;

  TBurstDecays();

  // Logical channel p → analysis channel k when position p (from 1, at most 255) of k's
  // "AnaChLgChannel" text is "V"; sizes the burst decays to one row per analysis channel.
  void BuildChannelMapper(const std::vector<std::string>& AnaChLgChannel);
  // The same from the photon file's header ("AnaChCount" analysis channels, 0 when absent), and
  // the micro-time bin width from "MeasDesc_Resolution" (1 when absent).
  void TakeFileChannels(TVMRObject& WJF);
  // Logical channel → fit channel: 2 for the AemAex set, else 1 for AemDex, else 0 for DemDex.
  void BuildChTranslator(const TChannelSet& AemAex, const TChannelSet& AemDex, const TChannelSet& DemDex);
  // Zeroes the burst decays before a run that searches the bursts again.
  void ClearBurstDecays();
  // The burst-end event: the photons of the finder's last burst join the burst decays when the
  // burst lies in the region of interest (its ROI value for E is a number). Processing thread.
  void ExtractDecays(const TBurstFinder& Finder, const TFRETData& Data);
  // The photons of one burst, by their channel's analysis channel.
  void AddBurstPhotons(const uint8_t* Channels, const uint16_t* DTimes, size_t Stride, size_t Count);
  // The end of a run (processing thread): the decays of all photons from the count-rate
  // analysis (bins 0 … its largest micro time), and those of the ROI bursts from the burst
  // decays when the run searched the bursts. Without an analysis the decays stay as they are.
  void TakeRunDecays(const TCountRateAnalysis* CRM, const TChannelSet& LogChSet, int32_t NumLogChan,
                     bool BurstSearch);
  // A saved ROI decay replaces the first points of its row (rounded to counts).
  void RestoreROIDecay(int32_t Row, const std::vector<float>& Values);

  double FResolution = 1;
  TChannelTable FChTranslator{};
  TChannelTable FChannelMapper{};
  std::vector<std::vector<uint64_t>> FBFDecays;
  std::vector<std::vector<int64_t>> FDecays;
  std::vector<std::vector<uint64_t>> FDecaysROI;
  std::vector<float> FxAxis;
};

// The initial fit of one decay: up to 5 exponential components, unit bin widths, at most 40
// iterations; the points inside Range take part, or without a range every point but the last.
// Null for an empty decay.
template <typename T>
std::unique_ptr<TInitFLIM> FindInitFit(const std::vector<T>& Decay, const std::vector<float>& XAxis,
                                       double Resolution, const TFitRange* Range);

// Fits the decays one channel after the other on a thread of its own: FindInitProc(i, DoROI)
// for i = 0 … NumCurves − 1, a pause between them, and FitVisuRedrawing handed to the owner's
// thread (through Synchronize) after the last one unless asked to stop.
class TFitVisuThread {
 public:
  using TFindInitProc = std::function<void(int32_t Index, bool DoROI)>;

  TFitVisuThread(bool DoROI, uint32_t NumCurves, TFindInitProc FindInitProc);
  ~TFitVisuThread();

  void Start();
  // Asks the thread to end after the current fit and wakes it from its pause.
  void Terminate();
  void WaitFor();
  bool Finished() const { return FFinished.load(std::memory_order_acquire); }
  uint32_t GetPercentDone() const { return FPercentDone.load(std::memory_order_relaxed); }
  uint32_t PercentDone() const { return GetPercentDone(); }
  uint32_t NumCurves() const { return FNumCurves; }
  bool DoROI() const { return FDoROI; }

  std::function<void()> FitVisuRedrawing;
  // Hands a call to the owner's thread; without one the call runs here. The owner joins the
  // thread when it frees it, so a hand-over that waits for the owner's thread must give up once
  // Terminate was called (or post the call without waiting), or the two wait for each other.
  std::function<void(std::function<void()>)> Synchronize;
  // Called on the thread on every way out.
  std::function<void()> OnTerminate;
  // The breathing space between two fits that keeps the graphics device usable for others.
  std::chrono::milliseconds StepPause{205};

 private:
  void Execute();

  uint32_t FNumCurves;
  std::atomic<uint32_t> FPercentDone{0};
  bool FDoROI;
  TFindInitProc FindInitProc;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::mutex FPauseLock;
  std::condition_variable FPauseWake;
  std::thread FThread;
};

}  // namespace vsk
