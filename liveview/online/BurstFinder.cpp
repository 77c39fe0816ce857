/*
 * Finds bursts in a stream of photons: a ring holds the last BurstPhotons photons, and a burst
 * lasts as long as the newest and the oldest of them lie closer together than FMaxTimeTagDist.
 * PrepareRecording must run before photons arrive; FinishRecording closes a burst still open.
 * Unless a threshold was set from outside, the first photons are buffered, a threshold is derived
 * from their rate and they are then searched. TSearch works on copies of the state and saves them
 * before calling back into the finder. Finished bursts become visible when FNumBursts is raised,
 * and FBurstLock covers growth of the lists against readers.
 */
#include "liveview/online/BurstFinder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/Logging.h"

namespace vsk {

namespace {

// Rounds half to even, as every rounding of the search does, into the range of int64.
int64_t RoundTag(double value) {
  // NaN fails the comparison with itself and gives 0. The limit lies just below 2^63, so the cast
  // cannot overflow; 2.5 becomes 2 and 3.5 becomes 4.
  if (!(value == value)) return 0;
  constexpr double kMax = 9.2e18;
  return static_cast<int64_t>(std::nearbyint(std::clamp(value, -kMax, kMax)));
}

}  // namespace

// The search of one batch of photons, on copies of the finder's state that the compiler can
// keep in registers; written back when the batch ends (and before any call that reads them).
struct TBurstFinder::TSearch {
  TBurstFinder& F;
  // A slot with Time 0 has not been filled yet. Mark 1 means that the photon must not be counted
  // into a new burst, either because a burst already has it or because the slot is empty.
  TOneTTTRRecord* const Ring;
  const int32_t M;
  int32_t Idx;
  int64_t MaxDist;
  TBurstStatus Status;
  int64_t Start, End, Full;
  // Points to the row of the burst under construction, and is null without fast analyses or when
  // the list is full. StartBurst fetches it again, since growing the list can move the storage.
  TBurstValue* Values;
  const int32_t* const FAStart;
  const int32_t* const FAIdx;
  const bool Offline;
  TPhotonData* const List;
  int32_t ListIdx;
  int64_t Last;
  int64_t NextSecond;

  explicit TSearch(TBurstFinder& finder)
      : F(finder),
        Ring(finder.RingBuffer.data()),
        M(static_cast<int32_t>(finder.RingBuffer.size())),
        Idx(finder.CurRingIdx),
        MaxDist(finder.FMaxTimeTagDist.load(std::memory_order_relaxed)),
        Status(finder.FBurstStatus.load(std::memory_order_relaxed)),
        Start(finder.FCurStart),
        End(finder.FCurEnd),
        Full(finder.FCurFull),
        Values(finder.CurrentValues()),
        FAStart(finder.FChanFAStart.data()),
        FAIdx(finder.FChanFAIdx.data()),
        Offline(finder.DoDecaysOffline && !finder.FPhotonList.empty()),
        List(finder.FPhotonList.data()),
        ListIdx(finder.FPhotonListIdx),
        Last(finder.FLastTimeTag.load(std::memory_order_relaxed)),
        NextSecond(finder.NextSecondTag()) {}
  // Writing back on destruction lets a temporary TSearch serve a single photon.
  ~TSearch() { Save(); }
  TSearch(const TSearch&) = delete;
  TSearch& operator=(const TSearch&) = delete;

  // MaxDist and NextSecond are not written back: the search changes them only by reading them anew
  // from the finder.
  void Save() {
    F.CurRingIdx = Idx;
    F.FBurstStatus.store(Status, std::memory_order_relaxed);
    F.FCurStart = Start;
    F.FCurEnd = End;
    F.FCurFull = Full;
    F.FPhotonListIdx = ListIdx;
    F.FLastTimeTag.store(Last, std::memory_order_relaxed);
  }

  // Full counts the photons of all channels, while a TBurstValue counts those of its own channel
  // set. Once the offline list is full, further photons are still counted but no longer listed.
  [[gnu::always_inline]] void Add(int64_t TimeTag, int32_t DTime, int32_t Channel) {
    ++Full;
    if (Offline && ListIdx < kPhotonListLength) [[unlikely]]
      List[ListIdx++] = {static_cast<uint16_t>(DTime), static_cast<uint8_t>(Channel), 0};
    End = TimeTag;
    // The unsigned comparison also turns away negative channels, which would index in front of
    // FAStart.
    if (static_cast<uint32_t>(Channel) >= static_cast<uint32_t>(kChannelCounts)) return;
    // The analyses that use a channel stand in FAIdx from FAStart[Channel] up to, but not
    // including, FAStart[Channel + 1].
    for (int32_t k = FAStart[Channel], e = FAStart[Channel + 1]; k < e; ++k) {
      TBurstValue& v = Values[FAIdx[k]];
      ++v.Intensity;
      v.FastLT += DTime;
    }
  }

  // StartNewBurst resets the finder's fields and may enlarge the lists, so the local copies are
  // set to match afterwards; otherwise the next Save would write the old burst back.
  void StartBurst(int64_t TimeTag) {
    Save();
    F.StartNewBurst(TimeTag);
    Start = End = TimeTag;
    Full = 0;
    ListIdx = 0;
    Values = F.CurrentValues();
  }

  // Ends the burst under construction; Selected: test it against the burst threshold.
  void EndBurst(bool Selected) {
    // The finder's EndBurst reads start, end and count from its own fields, so they must be
    // current. Values still points to the ended burst afterwards and is not used until StartBurst
    // renews it.
    Save();
    F.EndBurst(Selected);
  }

  // Puts the photon into the ring and compares it with the oldest one there. With 10 slots the
  // first decision falls at the 10th photon; until then the slot after the newest still has Time
  // 0.
  [[gnu::always_inline]] void Check(int64_t TimeTag, int32_t DTime, int32_t Channel) {
    if (++Idx == M) Idx = 0;
    TOneTTTRRecord& newest = Ring[Idx];
    newest = {TimeTag, static_cast<uint16_t>(DTime), static_cast<uint8_t>(Channel), 0};
    // The slot after the newest is the next to be overwritten and so holds the oldest photon.
    const int64_t oldest = Ring[Idx + 1 == M ? 0 : Idx + 1].Time;
    if (oldest <= 0) return;
    // A MaxDist of 0 is never undercut by ascending tags, which is how a disabled search finds no
    // burst.
    const bool dense = TimeTag - oldest < MaxDist;
    if (Status == bsOutsideBurst) {
      if (!dense) [[likely]]
        return;
      // The burst starts at the tag of the photon that completed the dense window, although the
      // earlier photons of that window are counted in.
      StartBurst(TimeTag);
      // The photons of the detecting window not counted into the previous burst.
      for (int32_t k = 0; k < M; ++k) {
        if (Ring[k].Mark != 0) continue;
        // The slots are walked by index, not by time, so each photon is added with the newest tag;
        // its own tag could leave End at an older photon.
        Add(TimeTag, Ring[k].DTime, Ring[k].Chan);
        Ring[k].Mark = 1;
      }
      Status = bsInsideBurst;
    } else if (dense) {
      Add(TimeTag, DTime, Channel);
      newest.Mark = 1;
    } else {
      // The photon that ends the burst is not part of it. Its Mark stays 0, so a burst starting
      // soon after can still count it.
      EndBurst(true);
      Status = bsOutsideBurst;
    }
  }

  [[gnu::always_inline]] void Photon(int64_t TimeTag, int32_t DTime, int32_t Channel) {
    if (Status == bsStarting) [[unlikely]]
      Initial(TimeTag, DTime, Channel);
    else
      Check(TimeTag, DTime, Channel);
    Time(TimeTag);
  }

  // Overflows come here as well as photons, so the rates are also updated while no photon arrives.
  // Save goes first because SecondPassed reads FLastTimeTag.
  [[gnu::always_inline]] void Time(int64_t TimeTag) {
    Last = TimeTag;
    if (TimeTag > NextSecond) [[unlikely]] {
      Save();
      F.SecondPassed();
      NextSecond = F.NextSecondTag();
    }
  }

  // Collects photons until the buffer is nearly full or InitialEndTime is reached, whichever comes
  // first. Without a global resolution InitialEndTime is 0, so the first photon already ends this
  // phase and DetermineThreshold turns the search off.
  void Initial(int64_t TimeTag, int32_t DTime, int32_t Channel) {
    auto& buffer = F.InitialBuffer;
    buffer[static_cast<size_t>(F.CurInitBuffer++)] = {TimeTag, static_cast<uint16_t>(DTime),
                                                      static_cast<uint8_t>(Channel), 0};
    if (F.CurInitBuffer < kInitialBufferLength - 1 && TimeTag < F.InitialEndTime) return;
    Save();
    F.DetermineThreshold();
    // DetermineThreshold has just changed the span, so the copy must be renewed before the replay.
    // The current photon is in the buffer too and is checked there, not again by Photon.
    MaxDist = F.FMaxTimeTagDist.load(std::memory_order_relaxed);
    Status = bsOutsideBurst;
    // The buffered photons are searched in arrival order, so the bursts of the initial phase
    // appear at once.
    for (int64_t i = 0; i < F.CurInitBuffer; ++i) {
      const TOneTTTRRecord& p = buffer[static_cast<size_t>(i)];
      Check(p.Time, p.DTime, p.Chan);
    }
    F.CurInitBuffer = 0;
  }
};

// The decoder's events: the record analysis' counting in the worker's own counters, then the
// search.
struct TBurstFinder::THandlers {
  TBurstFinder& F;
  TSearch S;
  uint16_t* const Histo;
  int64_t Photons = 0;
  // The highest bin used since the last merge, so that merging and clearing stop there instead of
  // running over the whole histogram; -1 means none.
  int32_t Highest = -1;

  explicit THandlers(TBurstFinder& finder) : F(finder), S(finder), Histo(finder.FLocalHisto.data()) {}
  // Merge runs before the member S is destroyed, and S then saves the search state.
  ~THandlers() { Merge(); }

  void Merge() {
    if (Photons == 0) return;
    F.AddCounts(Photons, Histo, static_cast<size_t>(Highest + 1), F.FLocalChannels.data(), kChannelCounts);
    std::fill_n(Histo, Highest + 1, uint16_t{0});
    F.FLocalChannels.fill(0);
    Photons = 0;
    Highest = -1;
  }

  [[gnu::always_inline]] void Photon(int64_t TimeTag, int32_t DTime, int32_t Channel) {
    // A photon out of range enters no counter here, but it still counts in Photons and still goes
    // to the search.
    if (static_cast<uint32_t>(DTime) < static_cast<uint32_t>(kHistogramBins) &&
        static_cast<uint32_t>(Channel) < static_cast<uint32_t>(kChannelCounts)) {
      ++Histo[DTime];
      ++F.FLocalChannels[static_cast<size_t>(Channel)];
      Highest = std::max(Highest, DTime);
    }
    // Merged before a 16-bit counter could overflow.
    if (++Photons == 65535) [[unlikely]]
      Merge();
    S.Photon(TimeTag, DTime, Channel);
  }
  // The qualified calls go straight to the base class and bypass this class's own overrides.
  // GotOverflow here would set up a second TSearch beside S.
  void Marker(int64_t TimeTag, int32_t Markers) { F.TRecordAnalysis::GotMarker(TimeTag, Markers); }
  void Overflow(int32_t Count) {
    // The base class takes the overflow first, because its correction then serves as the current
    // time.
    F.TRecordAnalysis::GotOverflow(Count);
    S.Time(F.OflCorrection());
  }
};

TBurstFinder::TBurstFinder() : FBurstList(kListGrowth) {
  FChanFAStart.fill(0);
}

TBurstFinder::~TBurstFinder() = default;

// An AnalysisChannel that is already known returns its existing index, and the Channels passed are
// then ignored. A new one changes the row length of FValues, so the values of the bursts stored so
// far are cleared. Must not run during a search, since TSearch holds pointers into these tables.
int32_t TBurstFinder::AddFastAnalysis(const TChannelSet& Channels, int32_t AnalysisChannel) {
  for (size_t i = 0; i < FastAnalysisList.size(); ++i)
    if (FastAnalysisList[i].AnalysisChannel == AnalysisChannel) return static_cast<int32_t>(i);
  {
    std::lock_guard lock(FBurstLock);
    FastAnalysisList.push_back({Channels, AnalysisChannel});
    FValues.assign(FBurstList.size() * FastAnalysisList.size(), TBurstValue{});
  }
  RebuildChannelMap();
  // Raised last, because CurrentValues uses it as the row length and FValues must already have
  // that layout.
  FNumFastAnalysis.store(static_cast<int32_t>(FastAnalysisList.size()), std::memory_order_release);
  return static_cast<int32_t>(FastAnalysisList.size() - 1);
}

// Builds one flat list of analysis indices with a start offset per channel. If analysis 0 uses
// channels 1 and 2 and analysis 1 uses channel 2, FChanFAIdx is 0, 0, 1 and the starts of channels
// 1, 2 and 3 are 0, 1 and 3.
void TBurstFinder::RebuildChannelMap() {
  FChanFAIdx.clear();
  for (int32_t c = 0; c < kChannelCounts; ++c) {
    FChanFAStart[static_cast<size_t>(c)] = static_cast<int32_t>(FChanFAIdx.size());
    // These channels get an empty range without being looked up in the sets.
    if (c >= 256) continue;
    for (size_t i = 0; i < FastAnalysisList.size(); ++i)
      if (FastAnalysisList[i].Channels.test(static_cast<size_t>(c))) FChanFAIdx.push_back(static_cast<int32_t>(i));
  }
  // The closing offset lets the last channel find the end of its range like the others.
  FChanFAStart[kChannelCounts] = static_cast<int32_t>(FChanFAIdx.size());
  // A valid address for the search's table even without any fast analysis.
  FChanFAIdx.reserve(1);
}

TBurstFastAnalysis TBurstFinder::GetFastAnalysis(int32_t Idx) const {
  // The entry is copied under the lock, because AddFastAnalysis may move the list. An index out of
  // range gives a default entry.
  std::lock_guard lock(FBurstLock);
  if (Idx < 0 || Idx >= static_cast<int32_t>(FastAnalysisList.size())) return {};
  return FastAnalysisList[static_cast<size_t>(Idx)];
}

// Has an effect only while the status is bsStarting. A negative value returns to the automatic
// threshold, with 1 as a placeholder until DetermineThreshold has run; 0 counts as set from
// outside.
void TBurstFinder::SetThreshold(int32_t Value) {
  if (FBurstStatus.load(std::memory_order_relaxed) != bsStarting) return;
  if (Value < 0) {
    FThresholdSetExt = false;
    FThreshold.exchange(1);
    return;
  }
  FThresholdSetExt = true;
  FThreshold.exchange(Value);
  SetSpanForThreshold(Value);
}

// Converts photons per second into the longest window in time tags. With BurstPhotons 10, Value
// 50000 and a resolution of 1e-8 s, 10 / 50000 is 0.0002 s, or 20000 tags. A Value of 0 allows one
// second. If the resolution is not known yet, 1 stands in for it and PrepareRecording calculates
// the span again.
void TBurstFinder::SetSpanForThreshold(int32_t Value) {
  const double globRes = FGlobRes > 0 ? FGlobRes : 1.0;
  FMaxTimeTagDist.store(Value > 0 ? RoundTag((BurstPhotons / static_cast<double>(Value)) / globRes)
                                  : RoundTag(1.0 / globRes),
                        std::memory_order_relaxed);
}

// Lies three standard deviations of the photon count above the mean rate, the relative deviation
// of N counted photons being 1/sqrt(N). A rate of 1000 with a window of 9 gives 1000 * (1 + 3/3) =
// 2000. A rate that is NaN or not positive gives 0, and the result is capped before the cast to
// int32.
int32_t TBurstFinder::AutomaticThreshold(double Rate, int32_t WindowPhotons) {
  if (!(Rate > 0) || WindowPhotons <= 0) return 0;
  const double theta = Rate * (1.0 + 3.0 / std::sqrt(static_cast<double>(WindowPhotons)));
  return static_cast<int32_t>(
      std::nearbyint(std::min(theta, static_cast<double>(std::numeric_limits<int32_t>::max()))));
}

void TBurstFinder::SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                                  const TVarValue& VarValue) {
  TRecordAnalysis::SetHeaderValue(AIdent, Idx, Typ, VarValue);
  // Seconds per time tag. It has to arrive before PrepareRecording, which derives its time limits
  // from it.
  if (AIdent == "MeasDesc_GlobalResolution")
    FGlobRes = VarValue.AsDouble();
  else if (AIdent == "MeasDesc_Resolution")
    FDecayResolution = VarValue.AsDouble();
}

void TBurstFinder::PrepareRecording() {
  TRecordAnalysis::PrepareRecording();
  FSearchDisabled = false;
  // A threshold set from outside needs no initial phase, so the search begins with the first
  // photon.
  FBurstStatus.store(FThresholdSetExt ? bsOutsideBurst : bsStarting, std::memory_order_relaxed);
  CurInitBuffer = 0;
  InitialEndTime = 0;
  if (FGlobRes > 0) {
    InitialEndTime = RoundTag(InitialCheckTime / FGlobRes);
    FOneSecInTimeTag = RoundTag(1.0 / FGlobRes);
  }
  // With a single slot the newest photon would also be the oldest, and every distance would be 0.
  if (BurstPhotons < 2) BurstPhotons = 10;
  // Time 0 holds the search back until the ring is full.
  RingBuffer.assign(static_cast<size_t>(BurstPhotons), TOneTTTRRecord{0, 0, 0, 1});
  CurRingIdx = 0;
  if (FThresholdSetExt) {
    // The span follows the window and the resolution of this recording, whatever order the
    // owner set them in.
    SetSpanForThreshold(FThreshold.load(std::memory_order_relaxed));
    if (!(FGlobRes > 0)) {
      FSearchDisabled = true;
      FMaxTimeTagDist.store(0, std::memory_order_relaxed);
      FLastError = "TBurstFinder: no global resolution, no burst is searched";
      LogWarn(LVLogSource(), FLastError);
    }
  } else if (InitialBuffer.empty()) {
    InitialBuffer.resize(static_cast<size_t>(kInitialBufferLength));
  }
  if (DoDecaysOffline && FPhotonList.empty()) FPhotonList.resize(static_cast<size_t>(kPhotonListLength));
  if (FLocalHisto.empty()) FLocalHisto.assign(kHistogramBins, 0);
  FLocalChannels.fill(0);
  // The lists keep their size and old contents; StartNewBurst clears each slot when it is used
  // again.
  FNumBursts.store(0, std::memory_order_release);
  FBurstPhotonCount.store(0, std::memory_order_relaxed);
  FTotalBurstLength.store(0, std::memory_order_relaxed);
  FNumSelectedBursts.store(0, std::memory_order_relaxed);
  FCurStart = FCurEnd = FCurFull = 0;
  FPhotonListIdx = 0;
}

// The time counts from tag 0, not from the first photon. 5000 photons in 0.5 s are 10000 per
// second, which with a window of 10 gives a threshold of 19487.
void TBurstFinder::DetermineThreshold() {
  const int64_t lastTime = CurInitBuffer > 0 ? InitialBuffer[static_cast<size_t>(CurInitBuffer - 1)].Time : 0;
  const double elapsed = static_cast<double>(lastTime) * FGlobRes;
  if (!(elapsed > 0)) {
    // No rate without elapsed time: a search on a made-up threshold would report bursts that
    // are none.
    FSearchDisabled = true;
    FMaxTimeTagDist.store(0, std::memory_order_relaxed);
    FLastError = "TBurstFinder: the automatic threshold needs a positive elapsed time, no burst is searched";
    LogWarn(LVLogSource(), FLastError);
    return;
  }
  const double rate = static_cast<double>(CurInitBuffer) / elapsed;
  const int32_t threshold = AutomaticThreshold(rate, BurstPhotons);
  FThreshold.exchange(threshold);
  SetSpanForThreshold(threshold);
}

// FValues holds one row of n values per burst: with 3 analyses, burst 4 begins at index 12.
TBurstValue* TBurstFinder::CurrentValues() {
  const int32_t n = FNumFastAnalysis.load(std::memory_order_relaxed);
  const int64_t b = FNumBursts.load(std::memory_order_relaxed);
  if (n == 0 || static_cast<size_t>(b) >= FBurstList.size()) return nullptr;
  return FValues.data() + static_cast<size_t>(b) * static_cast<size_t>(n);
}

void TBurstFinder::StartNewBurst(int64_t StartTime) {
  const int64_t b = FNumBursts.load(std::memory_order_relaxed);
  if (static_cast<size_t>(b) >= FBurstList.size()) {
    // Readers index the lists under this lock, and resizing can move them. Filling the slot below
    // needs no lock, because readers stop at FNumBursts, which does not include this burst yet.
    std::lock_guard lock(FBurstLock);
    const size_t length = static_cast<size_t>(b + kListGrowth);
    FBurstList.resize(length);
    FValues.resize(length * FastAnalysisList.size());
  }
  FBurstList[static_cast<size_t>(b)] = {StartTime, StartTime, 0};
  if (TBurstValue* v = CurrentValues()) std::fill_n(v, FastAnalysisList.size(), TBurstValue{});
  FCurStart = FCurEnd = StartTime;
  FCurFull = 0;
  FPhotonListIdx = 0;
}

// Stores the burst and publishes it. All ended bursts enter the totals and the rate per minute;
// only those with Selected set and at least FBurstThreshold photons count for the bursts per
// second and the stop limit.
void TBurstFinder::EndBurst(bool Selected) {
  const int64_t b = FNumBursts.load(std::memory_order_relaxed);
  FBurstList[static_cast<size_t>(b)] = {FCurStart, FCurEnd, FCurFull};
  FTotalBurstLength.fetch_add(FCurEnd - FCurStart, std::memory_order_relaxed);
  FBurstPhotonCount.fetch_add(FCurFull, std::memory_order_relaxed);
  // Raised after the entry is written, so that a reader who sees the new count finds the entry
  // complete.
  FNumBursts.store(b + 1, std::memory_order_release);
  ++FBurstRateMinute[static_cast<size_t>(FBurstRateIdx)];
  FBurstRatePerMin.fetch_add(1, std::memory_order_relaxed);
  // The handler finds the burst at the last index, and the photon list still belongs to it until
  // StartNewBurst resets it.
  if (DoDecaysOffline && OnBurstEnd) OnBurstEnd(this);
  if (!Selected || FCurFull < FBurstThreshold.load(std::memory_order_relaxed)) return;
  ++FBPSCnt;
  const int64_t selected = FNumSelectedBursts.fetch_add(1, std::memory_order_relaxed) + 1;
  // The stop comes with the NumBurstsStop-th counted burst.
  if (NumBurstsStop > 0 && selected >= NumBurstsStop) StopFromAnalysis("Burst limit reached.");
}

void TBurstFinder::StopFromAnalysis(const char* Text) {
  if (OnStopMeas) OnStopMeas(this, Text);
}

int64_t TBurstFinder::NextSecondTag() const {
  // Without a second in time tags there is no rate to keep.
  return FOneSecInTimeTag > 0 ? FLastBurstPerSecTimeTag + FOneSecInTimeTag
                              : std::numeric_limits<int64_t>::max();
}

// Smooths the rate: 100 before and 50 selected bursts in one second give 0.9 * 100 + 0.1 * 50 =
// 95. Dividing by the time really passed keeps the rate right when the call comes late.
void TBurstFinder::SecondPassed() {
  const int64_t last = FLastTimeTag.load(std::memory_order_relaxed);
  const double seconds = FGlobRes * static_cast<double>(last - FLastBurstPerSecTimeTag);
  if (seconds > 0)
    SetBurstPerSec(0.9 * GetBurstsPerSec() + 0.1 * static_cast<double>(FBPSCnt) / seconds);
  FBPSCnt = 0;
  FLastBurstPerSecTimeTag = last;
  NextBurstRateIdx();
}

// FBurstRatePerMin is the running sum of the slots, to which EndBurst adds in step with the
// current slot. After the first full round the sum is kept once as the reference for the
// reduction.
void TBurstFinder::NextBurstRateIdx() {
  if (++FBurstRateIdx > kRateSlots - 1) {
    FBurstRateIdx = 0;
    if (FFirstBurstRate.load(std::memory_order_relaxed) < 0)
      FFirstBurstRate.store(FBurstRatePerMin.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  const int32_t reduction = GetBurstReduction();
  // A negative limit switches this stop off, and a negative reduction means that there is no
  // reference yet.
  if (BurstReductionLimit >= 0 && reduction >= 0 && reduction >= BurstReductionLimit)
    StopFromAnalysis("Burst limit reached.");
  if (IsDebugLevel())
    LogDebug(LVLogSource(), "Time: " + std::to_string(FBurstRateIdx) + " current BurstRate: " +
                                std::to_string(FBurstRatePerMin.load(std::memory_order_relaxed)) +
                                " First: " + std::to_string(FFirstBurstRate.load(std::memory_order_relaxed)));
  // The slot now reached is the oldest. It leaves the sum only here, so the reduction above was
  // still taken over all slots.
  uint64_t& slot = FBurstRateMinute[static_cast<size_t>(FBurstRateIdx)];
  FBurstRatePerMin.fetch_sub(static_cast<int64_t>(slot), std::memory_order_relaxed);
  slot = 0;
}

// Percentage lost against the first round: 200 bursts then and 150 now give 25. More bursts than
// at first give 0; without a positive reference the result is -1.
int32_t TBurstFinder::GetBurstReduction() const {
  const int64_t first = FFirstBurstRate.load(std::memory_order_relaxed);
  if (first <= 0) return -1;
  const double perMin = static_cast<double>(FBurstRatePerMin.load(std::memory_order_relaxed));
  const int64_t r = 100 - RoundTag(perMin / static_cast<double>(first) * 100.0);
  return static_cast<int32_t>(std::clamp<int64_t>(r, 0, 100));
}

bool TBurstFinder::GotBlock(PMemBlock Block) {
  if (RingBuffer.empty()) {
    FLastError = "TBurstFinder: GotBlock before PrepareRecording";
    return false;
  }
  // Leaving the function destroys the handlers, which merges the counters and writes the search
  // state back.
  THandlers handlers(*this);
  DecodeBlock(Block, handlers);
  return true;
}

// Takes a single photon: the base class does the counting here, which THandlers does itself for
// whole blocks.
void TBurstFinder::GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  TRecordAnalysis::GotPhoton(TimeTag, DTime, Channel);
  if (RingBuffer.empty()) return;
  TSearch(*this).Photon(TimeTag, DTime, Channel);
}

void TBurstFinder::GotOverflow(int32_t Count) {
  TRecordAnalysis::GotOverflow(Count);
  if (RingBuffer.empty()) return;
  TSearch(*this).Time(OflCorrection());
}

// Searches photons without counting them in the record analysis. Nothing happens before the
// threshold is known, since there is no span to compare with yet.
void TBurstFinder::CheckPhotons(const TOneTTTRRecord* Photons, size_t Count) {
  if (RingBuffer.empty() || FBurstStatus.load(std::memory_order_relaxed) == bsStarting) return;
  TSearch s(*this);
  for (size_t i = 0; i < Count; ++i) {
    s.Check(Photons[i].Time, Photons[i].DTime, Photons[i].Chan);
    s.Time(Photons[i].Time);
  }
}

void TBurstFinder::FinishRecording(int32_t StopReason) {
  TRecordAnalysis::FinishRecording(StopReason);
  if (FBurstStatus.load(std::memory_order_relaxed) == bsInsideBurst) {
    // The recording cut this burst short, so it is stored but not tested against the threshold and
    // cannot trigger the stop.
    EndBurst(false);
    FBurstStatus.store(bsOutsideBurst, std::memory_order_relaxed);
  }
}

// On a bad number the result is false and Data.Values holds one zeroed value per analysis, while
// the other fields keep what they had.
bool TBurstFinder::GetOneBurst(int64_t BurstNumber, TBurstRecord& Data) const {
  std::lock_guard lock(FBurstLock);
  const size_t n = FastAnalysisList.size();
  Data.Values.assign(n, TBurstValue{});
  if (BurstNumber < 0 || BurstNumber >= GetNumBursts()) return false;
  const TEntry& e = FBurstList[static_cast<size_t>(BurstNumber)];
  Data.StartTimeTag = e.StartTimeTag;
  Data.EndTimeTag = e.EndTimeTag;
  Data.FullIntensity = e.FullIntensity;
  std::copy_n(FValues.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(BurstNumber) * n), n,
              Data.Values.begin());
  return true;
}

// Times and lengths are returned in time tags, not seconds. An index out of range returns false
// and leaves Data as it was.
bool TBurstFinder::GetOneBurstResult(TBurstResult WhichData, int64_t BurstNumber, int32_t FastAnalysisIndex,
                                     double& Data) const {
  std::lock_guard lock(FBurstLock);
  const int32_t n = static_cast<int32_t>(FastAnalysisList.size());
  if (BurstNumber < 0 || BurstNumber >= GetNumBursts() || FastAnalysisIndex < 0 || FastAnalysisIndex >= n)
    return false;
  const TEntry& e = FBurstList[static_cast<size_t>(BurstNumber)];
  const TBurstValue& v =
      FValues[static_cast<size_t>(BurstNumber) * static_cast<size_t>(n) + static_cast<size_t>(FastAnalysisIndex)];
  switch (WhichData) {
    case brStartTime:
      Data = static_cast<double>(e.StartTimeTag);
      break;
    case brStopTime:
      Data = static_cast<double>(e.EndTimeTag);
      break;
    case brBurstLength:
      Data = static_cast<double>(e.EndTimeTag - e.StartTimeTag);
      break;
    case brIntensity:
      Data = static_cast<double>(v.Intensity);
      break;
    case brFastLT:
      // Turns the sum into a mean: 4 photons with a sum of 1000 give 250. For one photon the sum
      // is already the mean, and for none this avoids dividing by 0.
      Data = v.Intensity > 1 ? static_cast<double>(v.FastLT) / static_cast<double>(v.Intensity)
                             : static_cast<double>(v.FastLT);
      break;
  }
  return true;
}

}  // namespace vsk
