#pragma once
// Repeats the burst search of a single-molecule FRET measurement on its stored photon file: an
// offline processor feeding a count-rate analysis (the micro-time histogram of every channel)
// and, when asked, a burst finder with the chosen threshold, whose bursts then fill six
// per-burst value objects (AemAex, AemDex, DemDex photons, start and end times, lengths) that
// the user takes over. The fast analyses of the finder are the file's analysis channels
// ("AnaChLgChannel": "V" at position p puts logical channel p in).
//
// The caller's thread starts, polls (a 100 ms timer feeds the progress display) and stops; the
// finish and burst-end events run on the processing thread while the caller leaves the value
// objects alone, the sync and terminate events on the caller's thread.

#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "analysis/OfflineWJFProcessor.h"
#include "data/ChannelSet.h"

namespace vsk {

class TBurstFinder;
class TCountRateAnalysis;
class TVMRBurstFRETIntensityValue;

// AemAex, AemDex and DemDex photons, start times, end times, lengths; burst i at index i of each.
using TIntensValArr = std::array<TVMRBurstFRETIntensityValue*, 6>;

// What the run shows of its progress; the window binds it to its progress panel.
struct TOfflineProgressDisplay {
  std::function<void(const std::string& Title)> Start;
  std::function<void(int32_t Percent)> Update;
  std::function<void()> Stop;
};

class TOfflineBurstFinder : public TOfflineWJFProcessor {
 public:
  using TNotifyEvent = std::function<void(void* Sender)>;

  // Copies the layout (not the values) of the six objects of AIntensValArr into the result
  // copies. AFinishProc and ABurstEnd run on the processing thread, ASyncProc and
  // ATerminateProc on the caller's.
  TOfflineBurstFinder(const TIntensValArr& AIntensValArr, TNotifyEvent AFinishProc, std::function<void()> ASyncProc,
                      TNotifyEvent ABurstEnd, TNotifyEvent ATerminateProc);
  ~TOfflineBurstFinder() override;

  // Starts a run and returns at once; true when it runs. A run under way is left alone (false).
  // A run that cannot be prepared or started ends at once: logged, LastError set, the progress
  // closed and the terminate event called.
  bool RunOfflineProcessing();
  void StopProcessing(bool ForceStop) override;
  // The progress display's stop button.
  void ProgBarStopPress();

  void SetLogChSet(const TChannelSet& Set);
  const TChannelSet& LogChSet() const { return FLogChSet; }
  int32_t NumLogChan() const { return FNumLogChan; }
  int32_t Threshold() const { return FThreshold; }
  void SetThreshold(int32_t Value) { FThreshold = Value; }
  bool DoBurstFinder() const { return FDoBurstFinder; }
  void SetDoBurstFinder(bool Value) { FDoBurstFinder = Value; }
  bool IsProcessing() const { return FIsProcessing; }
  void SetWJF(TVMRWJFFile* Value) override;

  TBurstFinder* GetBurstFinder() const { return FBurstFinder; }
  TCountRateAnalysis* GetCRM() const { return FCRM; }
  TIntensValArr GetIntensValArr() const { return FCopies; }
  TOfflineProgressDisplay Progress;
  // Asks the user's fit thread to end (without waiting) when a new run begins.
  std::function<void()> StopFitThread;

  // A new object of Value's kind, name, size, scale, channels, unit, prefix, factor, decimals
  // and sources in Value's catalog, with its values when CopyValues; null for none or on failure.
  static TVMRBurstFRETIntensityValue* CopyPixVal(TVMRBurstFRETIntensityValue* Value, bool CopyValues);

  void OfflWJFFinish(void* Sender) override;
  void OfflWJFSync() override;
  void OfflWJFTerminate(void* Sender) override;

 private:
  bool SetupBurstFinder();
  bool SetupCRM();
  void ClearWJFAnalyses();
  void RecalcTimerTimer();
  void FailRun(const std::string& Step);
  void StopProgress();

  bool FDoBurstFinder = false;
  int32_t FThreshold = -1;
  TChannelSet FLogChSet;
  int32_t FNumLogChan = 0;
  bool FIsProcessing = false;
  bool FProgressShown = false;
  // Not owned: the processor owns the analyses of a run.
  TBurstFinder* FBurstFinder = nullptr;
  TCountRateAnalysis* FCRM = nullptr;
  // A finder that takes no part in the run (its file lacks a resolution): it answers 0 bursts.
  std::unique_ptr<TBurstFinder> FIdleFinder;
  QTimer FRecalcTimer;
  TIntensValArr FCopies{};
  TNotifyEvent FUserFinish;
  std::function<void()> FUserSync;
  TNotifyEvent FOnBurstEnd;
  TNotifyEvent FUserTerminate;
};

}  // namespace vsk
