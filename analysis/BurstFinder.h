#pragma once
// The burst finder: finds single-molecule bursts in the photon stream of a point measurement
// with a count-rate threshold over a sliding window of the newest photons, and keeps one record
// per burst with its photons per channel group (the fast analyses) and their summed micro
// times. It is a record analysis of the engine, so the same finder serves a live run (the smFRET
// and customized frames share it among their burst views) and an offline re-run of a stored
// photon file (the burst analysis windows, which also collect each burst's photons).
//
// Beside the search it keeps the inter-photon times of every channel of its fast analyses, from
// which it gives each fast analysis' background rate.
//
// Threads: the engine's worker of this analysis runs the whole recording path; views and
// windows read from any thread. A burst becomes visible only by the release increment of the
// burst count after all its fields are final; the lock guards the copy-out against the growth
// of the list, which is the writer's only locked step. The counters readers see are atomics.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/ChannelSet.h"
#include "engine/RecordAnalysis.h"

namespace vsk {

enum TBurstStatus : uint8_t { bsStarting, bsOutsideBurst, bsInsideBurst };
enum TBurstResult : uint8_t { brStartTime, brStopTime, brBurstLength, brIntensity, brFastLT };

// The photons of a burst in one fast analysis and the sum of their micro times (bins).
struct TBurstValue {
  int64_t Intensity = 0;
  int64_t FastLT = 0;
};

struct TBurstRecord {
  int64_t StartTimeTag = 0;  // the photon at which the burst was detected
  int64_t EndTimeTag = 0;    // the newest photon counted into it
  int64_t FullIntensity = 0;
  std::vector<TBurstValue> Values;  // one per fast analysis, in their order
};
using TBurstList = std::vector<TBurstRecord>;

struct TBurstFastAnalysis {
  TChannelSet Channels;
  int32_t AnalysisChannel = -1;
};

#pragma pack(push, 1)
struct TPhotonData {
  uint16_t DTime;
  uint8_t Chan;
  uint8_t Pad;
};
#pragma pack(pop)
static_assert(sizeof(TPhotonData) == 4);

class TBurstFinder : public TRecordAnalysis {
 public:
  static constexpr int64_t kListGrowth = 100000;
  static constexpr int64_t kInitialBufferLength = 1000000;
  static constexpr int32_t kPhotonListLength = 1000000;
  static constexpr int32_t kRateSlots = 60;

  TBurstFinder();
  ~TBurstFinder() override;

  // ---- configuration, before the recording ----

  // The index of the fast analysis of AnalysisChannel; a new one with Channels when there is
  // none yet (an existing one keeps its channels). Call before the first burst starts.
  int32_t AddFastAnalysis(const TChannelSet& Channels, int32_t AnalysisChannel);
  // Only before the search has started (after creation, or a preparation with an automatic
  // threshold): a negative value makes it automatic, else it is fixed at Value counts per
  // second. Set the header values first: the window's span uses the global resolution.
  void SetThreshold(int32_t Value);
  int32_t GetThreshold() const { return FThreshold.load(std::memory_order_relaxed); }
  int32_t Threshold() const { return GetThreshold(); }
  // The smallest number of photons of a counted (selected) burst.
  void SetBurstThreshold(int32_t Value) { FBurstThreshold.exchange(Value); }
  int32_t GetBurstThreshold() const { return FBurstThreshold.load(std::memory_order_relaxed); }
  int32_t BurstThreshold() const { return GetBurstThreshold(); }

  // Stop the run once this many bursts are counted; 0 for no limit.
  int64_t NumBurstsStop = 0;
  // Stop the run once the burst rate has fallen by this percentage from the first minute's; -1
  // for off.
  int32_t BurstReductionLimit = -1;
  // Seconds of the initial phase of an automatic threshold.
  double InitialCheckTime = 1.0;
  // Photons of the sliding window; below 2 becomes 10.
  int32_t BurstPhotons = 10;
  // Collect the photons of the current burst and report every ended burst.
  bool DoDecaysOffline = false;
  // Called on the worker after each ended burst while DoDecaysOffline is set; the ended burst is
  // number GetNumBursts() - 1 and PhotonList()[0 .. PhotonListIdx() - 1] holds its photons.
  std::function<void(TBurstFinder* Sender)> OnBurstEnd;
  const TPhotonData* PhotonList() const { return FPhotonList.data(); }
  int32_t PhotonListIdx() const { return FPhotonListIdx; }

  // ---- the engine's calls ----

  // The record format, then "MeasDesc_GlobalResolution" and "MeasDesc_Resolution".
  void SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                      const TVarValue& VarValue) override;
  void PrepareRecording() override;
  bool GotBlock(PMemBlock Block) override;
  // Ends a burst still open; it counts in NumBursts but is not checked as selected.
  void FinishRecording(int32_t StopReason) override;

  // Runs the burst check over photons already decoded (time tag, micro time, channel), as the
  // search does with the photons of the initial phase; the record analysis' counting is not
  // part of it. For a fixed threshold after PrepareRecording.
  void CheckPhotons(const TOneTTTRRecord* Photons, size_t Count);

  // ---- reading, from any thread ----

  int64_t GetNumBursts() const { return FNumBursts.load(std::memory_order_acquire); }
  int64_t NumBursts() const { return GetNumBursts(); }
  // False for a burst number outside 0 … NumBursts - 1; Data's Values always get one entry per
  // fast analysis.
  bool GetOneBurst(int64_t BurstNumber, TBurstRecord& Data) const;
  // Bursts From … From + Count - 1 under one hold of the lock, for a reader that takes many:
  // Visit(BurstNumber, View) for each, in order. False (nothing visited) when the range is not
  // all below NumBursts. View.Values holds NumFastAnalyses values, valid during the call only.
  struct TBurstView {
    int64_t StartTimeTag;
    int64_t EndTimeTag;
    int64_t FullIntensity;
    const TBurstValue* Values;
  };
  template <class TVisit>
  bool VisitBursts(int64_t From, int64_t Count, TVisit&& Visit) const {
    std::lock_guard lock(FBurstLock);
    if (From < 0 || Count < 0 || From > GetNumBursts() - Count) return false;
    const size_t n = FastAnalysisList.size();
    for (int64_t b = From; b < From + Count; ++b) {
      const TEntry& e = FBurstList[static_cast<size_t>(b)];
      Visit(b, TBurstView{e.StartTimeTag, e.EndTimeTag, e.FullIntensity, FValues.data() + static_cast<size_t>(b) * n});
    }
    return true;
  }
  // False with Data untouched for a burst or fast-analysis index out of range, also for the
  // results that do not depend on the fast analysis. Times in time tags; brFastLT the mean micro
  // time in bins.
  bool GetOneBurstResult(TBurstResult WhichData, int64_t BurstNumber, int32_t FastAnalysisIndex,
                         double& Data) const;
  // Out of range: an empty channel set and analysis channel -1.
  TBurstFastAnalysis GetFastAnalysis(int32_t Idx) const;
  TChannelSet GetChanByFastAnalysisIdx(int32_t Idx) const { return GetFastAnalysis(Idx).Channels; }
  int32_t GetNumFastAnalyses() const { return FNumFastAnalysis.load(std::memory_order_acquire); }
  int32_t NumFastAnalyses() const { return GetNumFastAnalyses(); }

  int64_t GetNumSelectedBursts() const { return FNumSelectedBursts.load(std::memory_order_relaxed); }
  int64_t NumSelectedBursts() const { return GetNumSelectedBursts(); }
  double GetBurstsPerSec() const { return FBurstsPerSec.load(std::memory_order_relaxed); }
  double BurstsPerSec() const { return GetBurstsPerSec(); }
  void SetBurstPerSec(double Value) { FBurstsPerSec.exchange(Value); }
  int64_t GetFullIntensity() const { return FBurstPhotonCount.load(std::memory_order_relaxed); }
  int64_t FullIntensity() const { return GetFullIntensity(); }
  int64_t GetFullBurstLength() const { return FTotalBurstLength.load(std::memory_order_relaxed); }
  int64_t FullBurstLength() const { return GetFullBurstLength(); }
  int64_t GetlastTimeTag() const { return FLastTimeTag.load(std::memory_order_relaxed); }
  int64_t LastTimeTag() const { return GetlastTimeTag(); }
  // -1 until the first minute is complete; else the percentage by which the bursts of the last
  // minute fell short of the first minute's, 0 … 100.
  int32_t GetBurstReduction() const;
  int32_t BurstReduction() const { return GetBurstReduction(); }
  double GlobalResolution() const { return FGlobRes; }
  double DecayResolution() const { return FDecayResolution; }
  TBurstStatus Status() const { return FBurstStatus.load(std::memory_order_relaxed); }
  // The widest span in time tags of a window of BurstPhotons photons that counts as a burst.
  int64_t GetMaxTimeTagDist() const { return FMaxTimeTagDist.load(std::memory_order_relaxed); }

  // The background of fast analysis Idx in counts per second, from the photons of the whole
  // recording so far: per channel the rate of its inter-photon times longer than about its mean
  // background time, summed over the fast analysis' channels. A Poisson background's times are
  // exponential at its rate, also above any bound, while a burst's photons come far closer and
  // leave that tail alone: the rate is the channel's rate between bursts, however many false
  // bursts the threshold lets the background make. A channel without photons adds 0, one too dim
  // for any long time its overall rate. Empty for an index out of range and until the first
  // window of times is in (below). Intervals, when given, gets the number of long times the rate
  // rests on: its relative deviation is about one over their square root.
  std::optional<double> GetBackgroundRate(int32_t Idx, int64_t* Intervals = nullptr) const;

  // The threshold an automatic determination gives for a mean rate (photons per second) and a
  // window of WindowPhotons photons: the rate at which a window's count is its mean plus three
  // standard deviations (Poisson), r·(1 + 3/√m), rounded half to even.
  static int32_t AutomaticThreshold(double Rate, int32_t WindowPhotons);

 protected:
  void GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) override;
  void GotOverflow(int32_t Count) override;

 private:
  struct THandlers;
  // Photons decoded from a block wait in a batch of this many for the search.
  static constexpr size_t kBatchLength = 4096;
  struct TEntry {
    int64_t StartTimeTag;
    int64_t EndTimeTag;
    int64_t FullIntensity;
  };

  // The search of photons in arrival order (the initial phase's buffering included); a Replay
  // of buffered photons leaves the newest time tag and the once-per-second work alone.
  void SearchBatch(const TOneTTTRRecord* Photons, size_t Count, bool Replay = false);
  template <bool Offline>
  void Search(const TOneTTTRRecord* Photons, size_t Count, bool Replay);
  void InitialPhoton(const TOneTTTRRecord& Photon);
  // The newest time tag, and the once-per-second work when a second has passed.
  void TimePassed(int64_t TimeTag);
  void DetermineThreshold();
  // The values of the burst under construction; null without fast analyses.
  TBurstValue* CurrentValues();
  void StartNewBurst(int64_t StartTime);
  // Publishes the burst under construction; Selected: it counts when it has enough photons.
  void EndBurst(bool Selected);
  int64_t NextSecondTag() const;
  void SetSpanForThreshold(int32_t Value);
  // The rate update and the next rate slot, once per second of time tags.
  void SecondPassed();
  void NextBurstRateIdx();
  void StopFromAnalysis(const char* Text);
  void RebuildChannelMap();
  // The long inter-photon times of a channel: those above its bound Tau, their number and their
  // summed excess over the bound. The excess of an exponential time over any bound is exponential
  // at the same rate, so the times of all windows make one estimate whatever bound each window
  // had; the bound follows the estimate from window to window.
  // No bound yet, and no photon yet in a window: far above any time of a recording, and far
  // enough below the largest number that no time minus it overflows.
  static constexpr int64_t kNoBound = int64_t{1} << 62;
  struct TIntervals {
    int64_t Last = 0;
    int64_t Tau = kNoBound;
    int64_t Count = 0;
    int64_t Excess = 0;
    void Add(int64_t TimeTag) {
      // Without a branch: whether a time is long is as random as the photons.
      const int64_t over = TimeTag - Last - Tau;
      Last = TimeTag;
      const int64_t take = over > 0;
      Count += take;
      Excess += over & -take;
    }
  };
  // The readers' copy, written at the end of each block.
  struct TSharedIntervals {
    std::atomic<int64_t> Count{0};
    std::atomic<int64_t> Excess{0};
  };
  static constexpr int64_t kIntervalsForBound = 20;
  // The times are taken in windows of the stream, one window of kIntervalWindowPhotons photons
  // in every kIntervalWindows from the second on: enough for a background, and the other photons
  // are spared the work. Unmerged as for TuneIntervals, which each window starts with.
  static constexpr uint64_t kIntervalWindowPhotons = 4096;
  static constexpr uint64_t kIntervalWindows = 4;
  void CountIntervals(const TOneTTTRRecord* Photons, size_t Count, const uint32_t* Unmerged);
  // New bounds from the photons up to time tag End, Unmerged[c] of channel c not yet in the
  // record analysis' counts.
  void TuneIntervals(int64_t End, const uint32_t* Unmerged);
  void PublishIntervals();
  // The background rate of a channel's copy, Seconds after the start.
  double ChannelBackground(int32_t Channel, const TSharedIntervals& I, double Seconds) const;

  // Bursts: entry FNumBursts is the one under construction; its values at
  // FValues[FNumBursts * NumFastAnalysis …].
  std::atomic<int64_t> FNumBursts{0};
  std::vector<TEntry> FBurstList;
  std::vector<TBurstValue> FValues;
  mutable std::mutex FBurstLock;
  std::atomic<TBurstStatus> FBurstStatus{bsStarting};
  std::atomic<int64_t> FBurstPhotonCount{0};
  std::atomic<int64_t> FTotalBurstLength{0};
  int64_t FOneSecInTimeTag = 0;
  std::atomic<double> FBurstsPerSec{0};
  int64_t FLastBurstPerSecTimeTag = 0;
  int64_t FBPSCnt = 0;
  std::atomic<int32_t> FBurstThreshold{100};
  int64_t InitialEndTime = 0;
  std::vector<TOneTTTRRecord> InitialBuffer;
  int64_t CurInitBuffer = 0;
  std::atomic<int32_t> FThreshold{1};
  std::atomic<int64_t> FMaxTimeTagDist{0};
  bool FThresholdSetExt = false;
  // The search could not start (no elapsed time to take a rate from): no photon is searched.
  bool FSearchDisabled = false;
  std::vector<TOneTTTRRecord> RingBuffer;
  int32_t CurRingIdx = 0;
  std::atomic<int32_t> FNumFastAnalysis{0};
  std::vector<TBurstFastAnalysis> FastAnalysisList;
  // The fast analyses of channel c: FChanFAIdx[FChanFAStart[c] … FChanFAStart[c + 1] - 1].
  std::array<int32_t, kChannelCounts + 1> FChanFAStart{};
  std::vector<int32_t> FChanFAIdx;
  std::atomic<int64_t> FLastTimeTag{0};
  std::array<uint64_t, kRateSlots> FBurstRateMinute{};
  int32_t FBurstRateIdx = 0;
  std::atomic<int64_t> FBurstRatePerMin{0};
  std::atomic<int64_t> FFirstBurstRate{-1};
  double FGlobRes = 1.0;
  double FDecayResolution = 0;
  std::atomic<int64_t> FNumSelectedBursts{0};
  std::vector<TPhotonData> FPhotonList;
  int32_t FPhotonListIdx = 0;
  // The burst under construction (its values live in FValues).
  int64_t FCurStart = 0;
  int64_t FCurEnd = 0;
  int64_t FCurFull = 0;
  // The record analysis' counting of a block, the worker's own until the block ends.
  std::vector<uint16_t> FLocalHisto;
  std::vector<TOneTTTRRecord> FBatch;
  // The search's sums per channel of the burst under construction, and the channels any fast
  // analysis holds.
  static constexpr int kAccCountShift = 40;
  static constexpr uint64_t kAccOne = uint64_t{1} << kAccCountShift;
  std::array<uint64_t, 256> FChanAcc{};
  std::vector<int32_t> FMemberChannels;
  std::array<uint32_t, kChannelCounts> FLocalChannels{};
  // The intervals of the member channels: FIntervals[FChanSlot[c]] for channel c, -1 for a
  // channel of no fast analysis; the worker's own and the readers' copy with the time tag up to
  // which it holds the photons and the number of windows in it.
  std::array<int16_t, kChannelCounts> FChanSlot{};
  std::vector<TIntervals> FIntervals;
  std::unique_ptr<TSharedIntervals[]> FSharedIntervals;
  std::atomic<int64_t> FIntervalsEnd{0};
  std::atomic<int64_t> FSharedWindows{0};
  int64_t FIntervalWindowsDone = 0;
  bool FIntervalCounting = false;
  uint64_t FIntervalPhotonsLeft = kIntervalWindowPhotons;
};

}  // namespace vsk
