#include "analysis/BurstFinder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/Logging.h"

namespace vsk {

namespace {

// The photons a channel's sums take before they go to its groups: their micro times (below 2^16
// each) stay below bit 40 of the word.
constexpr int64_t kAccPhotons = int64_t{1} << 23;

// Rounds half to even, as every rounding of the search does, into the range of int64.
int64_t RoundTag(double value) {
  if (!(value == value)) return 0;
  constexpr double kMax = 9.2e18;
  return static_cast<int64_t>(std::nearbyint(std::clamp(value, -kMax, kMax)));
}

// The worker is the only writer of the counters readers see: a plain add suffices, without the
// locked read-modify-write of a fetch_add once per burst.
void AddOwn(std::atomic<int64_t>& counter, int64_t n) {
  counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

}  // namespace

// The decoder's events: the record analysis' counting in the worker's own counters, then the
// search. A photon's event does no more than it must (its two counts and its place in the
// batch): the photon count follows from the batches, and the highest micro time is found when
// the counts are merged.
struct TBurstFinder::THandlers {
  TBurstFinder& F;
  uint16_t* const Histo;
  uint32_t* const Channels;
  TOneTTTRRecord* const Batch;
  size_t Pending = 0;
  int64_t Photons = 0;

  explicit THandlers(TBurstFinder& finder)
      : F(finder), Histo(finder.FLocalHisto.data()), Channels(finder.FLocalChannels.data()),
        Batch(finder.FBatch.data()) {}
  ~THandlers() {
    Flush();
    Merge();
    F.PublishIntervals();
  }

  void Merge() {
    if (Photons == 0) return;
    // The highest micro time counted, looked for four bins at a time from the top.
    size_t bins = kHistogramBins;
    static_assert(kHistogramBins % 4 == 0);
    for (; bins >= 4; bins -= 4) {
      uint64_t word;
      std::memcpy(&word, Histo + bins - 4, sizeof word);
      if (word != 0) break;
    }
    while (bins > 0 && Histo[bins - 1] == 0) --bins;
    F.AddCounts(Photons, Histo, bins, Channels, kChannelCounts);
    std::fill_n(Histo, bins, uint16_t{0});
    std::fill_n(Channels, kChannelCounts, uint32_t{0});
    Photons = 0;
  }
  void Flush() {
    if (Pending == 0) return;
    F.CountIntervals(Batch, Pending, Channels);
    F.SearchBatch(Batch, Pending);
    Photons += static_cast<int64_t>(Pending);
    Pending = 0;
    // Merged before a 16-bit counter could overflow in the next batch.
    if (Photons + static_cast<int64_t>(kBatchLength) >= 65535) Merge();
  }

  [[gnu::always_inline]] void Photon(int64_t TimeTag, int32_t DTime, int32_t Channel) {
    if (static_cast<uint32_t>(DTime) < static_cast<uint32_t>(kHistogramBins) &&
        static_cast<uint32_t>(Channel) < static_cast<uint32_t>(kChannelCounts)) {
      ++Histo[DTime];
      ++Channels[Channel];
    }
    Batch[Pending++] = {TimeTag, static_cast<uint16_t>(DTime), static_cast<uint8_t>(Channel), 0};
    if (Pending == kBatchLength) [[unlikely]]
      Flush();
  }
  void Marker(int64_t TimeTag, int32_t Markers) { F.TRecordAnalysis::GotMarker(TimeTag, Markers); }
  void Overflow(int32_t Count) {
    // The time moves on without photons: the photons before it are searched first.
    Flush();
    F.TRecordAnalysis::GotOverflow(Count);
    F.TimePassed(F.OflCorrection());
  }
};

TBurstFinder::TBurstFinder() : FBurstList(kListGrowth) {
  FChanFAStart.fill(0);
  FChanSlot.fill(-1);
}

TBurstFinder::~TBurstFinder() = default;

int32_t TBurstFinder::AddFastAnalysis(const TChannelSet& Channels, int32_t AnalysisChannel) {
  for (size_t i = 0; i < FastAnalysisList.size(); ++i)
    if (FastAnalysisList[i].AnalysisChannel == AnalysisChannel) return static_cast<int32_t>(i);
  {
    std::lock_guard lock(FBurstLock);
    FastAnalysisList.push_back({Channels, AnalysisChannel});
    FValues.assign(FBurstList.size() * FastAnalysisList.size(), TBurstValue{});
  }
  RebuildChannelMap();
  FNumFastAnalysis.store(static_cast<int32_t>(FastAnalysisList.size()), std::memory_order_release);
  return static_cast<int32_t>(FastAnalysisList.size() - 1);
}

void TBurstFinder::RebuildChannelMap() {
  FChanFAIdx.clear();
  for (int32_t c = 0; c < kChannelCounts; ++c) {
    FChanFAStart[static_cast<size_t>(c)] = static_cast<int32_t>(FChanFAIdx.size());
    if (c >= 256) continue;
    for (size_t i = 0; i < FastAnalysisList.size(); ++i)
      if (FastAnalysisList[i].Channels.test(static_cast<size_t>(c))) FChanFAIdx.push_back(static_cast<int32_t>(i));
  }
  FChanFAStart[kChannelCounts] = static_cast<int32_t>(FChanFAIdx.size());
  FMemberChannels.clear();
  for (int32_t c = 0; c < 256; ++c)
    if (FChanFAStart[static_cast<size_t>(c) + 1] > FChanFAStart[static_cast<size_t>(c)])
      FMemberChannels.push_back(c);
  FChanSlot.fill(-1);
  for (size_t k = 0; k < FMemberChannels.size(); ++k)
    FChanSlot[static_cast<size_t>(FMemberChannels[k])] = static_cast<int16_t>(k);
  FIntervals.assign(FMemberChannels.size(), TIntervals{});
  {
    std::lock_guard lock(FBurstLock);
    FSharedIntervals = std::make_unique<TSharedIntervals[]>(FMemberChannels.size());
  }
  // A valid address for the search's table even without any fast analysis.
  FChanFAIdx.reserve(1);
}

TBurstFastAnalysis TBurstFinder::GetFastAnalysis(int32_t Idx) const {
  std::lock_guard lock(FBurstLock);
  if (Idx < 0 || Idx >= static_cast<int32_t>(FastAnalysisList.size())) return {};
  return FastAnalysisList[static_cast<size_t>(Idx)];
}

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

void TBurstFinder::SetSpanForThreshold(int32_t Value) {
  const double globRes = FGlobRes > 0 ? FGlobRes : 1.0;
  FMaxTimeTagDist.store(Value > 0 ? RoundTag((BurstPhotons / static_cast<double>(Value)) / globRes)
                                  : RoundTag(1.0 / globRes),
                        std::memory_order_relaxed);
}

int32_t TBurstFinder::AutomaticThreshold(double Rate, int32_t WindowPhotons) {
  if (!(Rate > 0) || WindowPhotons <= 0) return 0;
  const double theta = Rate * (1.0 + 3.0 / std::sqrt(static_cast<double>(WindowPhotons)));
  return static_cast<int32_t>(
      std::nearbyint(std::min(theta, static_cast<double>(std::numeric_limits<int32_t>::max()))));
}

void TBurstFinder::SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                                  const TVarValue& VarValue) {
  TRecordAnalysis::SetHeaderValue(AIdent, Idx, Typ, VarValue);
  if (AIdent == "MeasDesc_GlobalResolution")
    FGlobRes = VarValue.AsDouble();
  else if (AIdent == "MeasDesc_Resolution")
    FDecayResolution = VarValue.AsDouble();
}

void TBurstFinder::PrepareRecording() {
  TRecordAnalysis::PrepareRecording();
  FSearchDisabled = false;
  FBurstStatus.store(FThresholdSetExt ? bsOutsideBurst : bsStarting, std::memory_order_relaxed);
  CurInitBuffer = 0;
  InitialEndTime = 0;
  if (FGlobRes > 0) {
    InitialEndTime = RoundTag(InitialCheckTime / FGlobRes);
    FOneSecInTimeTag = RoundTag(1.0 / FGlobRes);
  }
  if (BurstPhotons < 2) BurstPhotons = 10;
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
  if (FBatch.empty()) FBatch.resize(kBatchLength);
  FLocalChannels.fill(0);
  FChanAcc.fill(0);
  FIntervals.assign(FMemberChannels.size(), TIntervals{});
  FIntervalCounting = false;
  FIntervalPhotonsLeft = kIntervalWindowPhotons;
  FIntervalWindowsDone = 0;
  PublishIntervals();
  FIntervalsEnd.store(0, std::memory_order_relaxed);
  FNumBursts.store(0, std::memory_order_release);
  FBurstPhotonCount.store(0, std::memory_order_relaxed);
  FTotalBurstLength.store(0, std::memory_order_relaxed);
  FNumSelectedBursts.store(0, std::memory_order_relaxed);
  FCurStart = FCurEnd = FCurFull = 0;
  FPhotonListIdx = 0;
}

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

TBurstValue* TBurstFinder::CurrentValues() {
  const int32_t n = FNumFastAnalysis.load(std::memory_order_relaxed);
  const int64_t b = FNumBursts.load(std::memory_order_relaxed);
  if (n == 0 || static_cast<size_t>(b) >= FBurstList.size()) return nullptr;
  return FValues.data() + static_cast<size_t>(b) * static_cast<size_t>(n);
}

void TBurstFinder::StartNewBurst(int64_t StartTime) {
  const int64_t b = FNumBursts.load(std::memory_order_relaxed);
  if (static_cast<size_t>(b) >= FBurstList.size()) {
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

void TBurstFinder::EndBurst(bool Selected) {
  const int64_t b = FNumBursts.load(std::memory_order_relaxed);
  FBurstList[static_cast<size_t>(b)] = {FCurStart, FCurEnd, FCurFull};
  AddOwn(FTotalBurstLength, FCurEnd - FCurStart);
  AddOwn(FBurstPhotonCount, FCurFull);
  FNumBursts.store(b + 1, std::memory_order_release);
  ++FBurstRateMinute[static_cast<size_t>(FBurstRateIdx)];
  AddOwn(FBurstRatePerMin, 1);
  if (DoDecaysOffline && OnBurstEnd) OnBurstEnd(this);
  if (!Selected || FCurFull < FBurstThreshold.load(std::memory_order_relaxed)) return;
  ++FBPSCnt;
  const int64_t selected = FNumSelectedBursts.load(std::memory_order_relaxed) + 1;
  FNumSelectedBursts.store(selected, std::memory_order_relaxed);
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

void TBurstFinder::SecondPassed() {
  const int64_t last = FLastTimeTag.load(std::memory_order_relaxed);
  const double seconds = FGlobRes * static_cast<double>(last - FLastBurstPerSecTimeTag);
  if (seconds > 0)
    SetBurstPerSec(0.9 * GetBurstsPerSec() + 0.1 * static_cast<double>(FBPSCnt) / seconds);
  FBPSCnt = 0;
  FLastBurstPerSecTimeTag = last;
  NextBurstRateIdx();
}

void TBurstFinder::NextBurstRateIdx() {
  if (++FBurstRateIdx > kRateSlots - 1) {
    FBurstRateIdx = 0;
    if (FFirstBurstRate.load(std::memory_order_relaxed) < 0)
      FFirstBurstRate.store(FBurstRatePerMin.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  const int32_t reduction = GetBurstReduction();
  if (BurstReductionLimit >= 0 && reduction >= 0 && reduction >= BurstReductionLimit)
    StopFromAnalysis("Burst limit reached.");
  if (IsDebugLevel())
    LogDebug(LVLogSource(), "Time: " + std::to_string(FBurstRateIdx) + " current BurstRate: " +
                                std::to_string(FBurstRatePerMin.load(std::memory_order_relaxed)) +
                                " First: " + std::to_string(FFirstBurstRate.load(std::memory_order_relaxed)));
  uint64_t& slot = FBurstRateMinute[static_cast<size_t>(FBurstRateIdx)];
  AddOwn(FBurstRatePerMin, -static_cast<int64_t>(slot));
  slot = 0;
}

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
  THandlers handlers(*this);
  DecodeBlock(Block, handlers);
  return true;
}

void TBurstFinder::GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  TRecordAnalysis::GotPhoton(TimeTag, DTime, Channel);
  if (RingBuffer.empty()) return;
  const TOneTTTRRecord photon{TimeTag, static_cast<uint16_t>(DTime), static_cast<uint8_t>(Channel), 0};
  CountIntervals(&photon, 1, nullptr);
  SearchBatch(&photon, 1);
  PublishIntervals();
}

void TBurstFinder::GotOverflow(int32_t Count) {
  TRecordAnalysis::GotOverflow(Count);
  if (RingBuffer.empty()) return;
  TimePassed(OflCorrection());
  PublishIntervals();
}

void TBurstFinder::CountIntervals(const TOneTTTRRecord* Photons, size_t Count, const uint32_t* Unmerged) {
  const int16_t* const chanSlot = FChanSlot.data();
  TIntervals* const intervals = FIntervals.data();
  const size_t n = FIntervals.size();
  size_t i = 0;
  while (i < Count) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(Count - i, FIntervalPhotonsLeft));
    if (FIntervalCounting)
      for (size_t k = i; k < i + take; ++k) {
        const int32_t slot = chanSlot[Photons[k].Chan];
        if (slot >= 0) intervals[slot].Add(Photons[k].Time);
      }
    i += take;
    FIntervalPhotonsLeft -= take;
    if (FIntervalPhotonsLeft > 0) break;
    const int64_t now = Photons[i - 1].Time;
    if (FIntervalCounting) {
      // The window's end: each channel's last time waited from its last photon without a photon
      // yet.
      for (size_t k = 0; k < n; ++k) {
        TIntervals& x = intervals[k];
        if (x.Last != kNoBound) x.Excess += std::max<int64_t>(now - x.Last - x.Tau, 0);
      }
      FIntervalPhotonsLeft = kIntervalWindowPhotons * (kIntervalWindows - 1);
      ++FIntervalWindowsDone;
    } else {
      // A new window: each channel's first time starts at its first photon in it.
      TuneIntervals(now, Unmerged);
      for (size_t k = 0; k < n; ++k) intervals[k].Last = kNoBound;
      FIntervalPhotonsLeft = kIntervalWindowPhotons;
    }
    FIntervalCounting = !FIntervalCounting;
  }
}

void TBurstFinder::TuneIntervals(int64_t End, const uint32_t* Unmerged) {
  for (size_t k = 0; k < FIntervals.size(); ++k) {
    TIntervals& own = FIntervals[k];
    // The mean background time of the estimate so far, or, until enough long times are in, of
    // the channel's overall rate, whose bursts make it shorter still.
    const int32_t channel = FMemberChannels[k];
    double rate = 0;
    if (own.Count >= kIntervalsForBound && own.Excess > 0)
      rate = static_cast<double>(own.Count) / static_cast<double>(own.Excess);
    else if (End > 0)
      rate = static_cast<double>(GetChannelCounts(channel) + (Unmerged ? Unmerged[channel] : 0)) /
             static_cast<double>(End);
    if (rate > 0)
      own.Tau = std::clamp<int64_t>(static_cast<int64_t>(std::min(1.0 / rate, 4.0e18)), 1, kNoBound);
  }
}

void TBurstFinder::PublishIntervals() {
  if (!FSharedIntervals) return;
  for (size_t k = 0; k < FIntervals.size(); ++k) {
    const TIntervals& own = FIntervals[k];
    TSharedIntervals& shared = FSharedIntervals[k];
    shared.Count.store(own.Count, std::memory_order_relaxed);
    shared.Excess.store(own.Excess, std::memory_order_relaxed);
  }
  // Every photon up to here has been counted.
  FIntervalsEnd.store(FLastTimeTag.load(std::memory_order_relaxed), std::memory_order_relaxed);
  FSharedWindows.store(FIntervalWindowsDone, std::memory_order_relaxed);
}

double TBurstFinder::ChannelBackground(int32_t Channel, const TSharedIntervals& I, double Seconds) const {
  const double photons = static_cast<double>(GetChannelCounts(Channel));
  const double excess = static_cast<double>(I.Excess.load(std::memory_order_relaxed)) * FGlobRes;
  if (excess > 0) return static_cast<double>(I.Count.load(std::memory_order_relaxed)) / excess;
  return photons / Seconds;
}

std::optional<double> TBurstFinder::GetBackgroundRate(int32_t Idx, int64_t* Intervals) const {
  std::lock_guard lock(FBurstLock);
  if (Idx < 0 || Idx >= static_cast<int32_t>(FastAnalysisList.size()) || !FSharedIntervals)
    return std::nullopt;
  const double seconds = static_cast<double>(FIntervalsEnd.load(std::memory_order_relaxed)) * FGlobRes;
  if (!(seconds > 0) || FSharedWindows.load(std::memory_order_relaxed) == 0) return std::nullopt;
  const TChannelSet& channels = FastAnalysisList[static_cast<size_t>(Idx)].Channels;
  double rate = 0;
  int64_t intervals = 0;
  for (size_t c = 0; c < channels.size(); ++c) {
    if (!channels.test(c) || FChanSlot[c] < 0) continue;
    const TSharedIntervals& shared = FSharedIntervals[static_cast<size_t>(FChanSlot[c])];
    rate += ChannelBackground(static_cast<int32_t>(c), shared, seconds);
    intervals += shared.Count.load(std::memory_order_relaxed);
  }
  if (Intervals) *Intervals = intervals;
  return rate;
}

void TBurstFinder::CheckPhotons(const TOneTTTRRecord* Photons, size_t Count) {
  if (RingBuffer.empty()) return;
  SearchBatch(Photons, Count);
}

void TBurstFinder::TimePassed(int64_t TimeTag) {
  FLastTimeTag.store(TimeTag, std::memory_order_relaxed);
  if (TimeTag > NextSecondTag()) SecondPassed();
}

void TBurstFinder::InitialPhoton(const TOneTTTRRecord& Photon) {
  InitialBuffer[static_cast<size_t>(CurInitBuffer++)] = Photon;
  if (CurInitBuffer >= kInitialBufferLength - 1 || Photon.Time >= InitialEndTime) {
    DetermineThreshold();
    FBurstStatus.store(bsOutsideBurst, std::memory_order_relaxed);
    // The buffered photons are searched in arrival order, so the bursts of the initial phase
    // appear at once.
    const int64_t n = CurInitBuffer;
    CurInitBuffer = 0;
    SearchBatch(InitialBuffer.data(), static_cast<size_t>(n), true);
  }
  TimePassed(Photon.Time);
}

void TBurstFinder::SearchBatch(const TOneTTTRRecord* Photons, size_t Count, bool Replay) {
  size_t i = 0;
  for (; i < Count && FBurstStatus.load(std::memory_order_relaxed) == bsStarting; ++i) InitialPhoton(Photons[i]);
  if (i == Count) return;
  if (DoDecaysOffline && !FPhotonList.empty())
    Search<true>(Photons + i, Count - i, Replay);
  else
    Search<false>(Photons + i, Count - i, Replay);
}

template <bool Offline>
void TBurstFinder::Search(const TOneTTTRRecord* Photons, size_t Count, bool Replay) {
  size_t i = 0;
  // The state of the search in locals that no store through the ring or the values can change,
  // so that they stay in registers; written back before every call that reads them.
  TOneTTTRRecord* __restrict const ring = RingBuffer.data();
  const int32_t m = static_cast<int32_t>(RingBuffer.size());
  const int64_t maxDist = FMaxTimeTagDist.load(std::memory_order_relaxed);
  const int32_t* const faStart = FChanFAStart.data();
  const int32_t* const faIdx = FChanFAIdx.data();
  TPhotonData* __restrict const list = FPhotonList.data();
  int32_t idx = CurRingIdx;
  TBurstStatus status = FBurstStatus.load(std::memory_order_relaxed);
  int64_t full = FCurFull, end = FCurEnd, last = FLastTimeTag.load(std::memory_order_relaxed);
  int32_t listIdx = FPhotonListIdx;
  TBurstValue* __restrict values = CurrentValues();
  int64_t nextSecond = NextSecondTag();
  const auto store = [&] {
    CurRingIdx = idx;
    FBurstStatus.store(status, std::memory_order_relaxed);
    FCurFull = full;
    FCurEnd = end;
    FPhotonListIdx = listIdx;
    FLastTimeTag.store(last, std::memory_order_relaxed);
  };
  // Every photon counted into a burst is summed into one word of its channel (count above bit 40,
  // micro times below), handed to the channel's groups when the burst ends, the batch does or
  // kAccPhotons photons are in: no photon pays for its groups, and the micro-time part cannot
  // overflow.
  uint64_t* __restrict const acc = FChanAcc.data();
  int64_t inAcc = 0;  // photons summed since the last hand-over
  const auto add = [&](int64_t t, uint16_t dtime, uint8_t channel) {
    ++full;
    ++inAcc;
    if constexpr (Offline)
      if (listIdx < kPhotonListLength) list[listIdx++] = {dtime, channel, 0};
    end = t;
    acc[channel] += kAccOne | dtime;
  };
  const auto flush = [&] {
    inAcc = 0;
    for (const int32_t c : FMemberChannels) {
      const uint64_t word = acc[c];
      if (word == 0) continue;
      const auto n = static_cast<int64_t>(word >> kAccCountShift);
      const auto lt = static_cast<int64_t>(word & ((uint64_t{1} << kAccCountShift) - 1));
      for (int32_t k = faStart[c], e = faStart[c + 1]; k < e; ++k) {
        values[faIdx[k]].Intensity += n;
        values[faIdx[k]].FastLT += lt;
      }
      acc[c] = 0;
    }
  };
  // From photon span on, the window of photon i is Photons[i - span … i] itself, and the ring is
  // left alone until the batch ends. Photon k of the batch has been counted into a burst exactly
  // when a dense window ends at k or later (and at most span photons later): once all windows
  // from k on have been seen, when k <= lastDense.
  const size_t span = static_cast<size_t>(m - 1);
  // Photon k of the batch goes to ring slot (ringAt + k + 1) % m.
  const size_t ringAt = static_cast<size_t>(idx);
  int64_t lastDense = -1;
  for (; i < Count; ++i) {
    if (status == bsInsideBurst && i >= span) {
      // Inside a burst, too, the window of photon j lies in the batch: the burst goes on while
      // the windows stay dense (and no second passes), each photon only adding to its channel.
      const int64_t limit = Replay ? std::numeric_limits<int64_t>::max() : nextSecond;
      if (inAcc >= kAccPhotons) [[unlikely]]
        flush();
      const size_t stop = std::min(Count, i + static_cast<size_t>(kAccPhotons - inAcc));
      size_t j = i;
      for (; j < stop; ++j) {
        const TOneTTTRRecord& p = Photons[j];
        const int64_t t = p.Time, o = Photons[j - span].Time;
        if (!(o > 0 && t - o < maxDist) || t > limit) break;
        acc[p.Chan] += kAccOne | p.DTime;
        if constexpr (Offline)
          if (listIdx < kPhotonListLength) list[listIdx++] = {p.DTime, p.Chan, 0};
      }
      if (j > i) {
        full += static_cast<int64_t>(j - i);
        inAcc += static_cast<int64_t>(j - i);
        end = Photons[j - 1].Time;
        if (!Replay) last = end;
        lastDense = static_cast<int64_t>(j - 1);
        i = j;
        if (i == Count) break;
      }
    }
    if (status == bsOutsideBurst && i >= span) {
      // Outside a burst: a scan for the next dense window (or the next second).
      const int64_t limit = Replay ? std::numeric_limits<int64_t>::max() : nextSecond;
      size_t j = i;
      for (; j < Count; ++j) {
        const int64_t t = Photons[j].Time, o = Photons[j - span].Time;
        if ((o > 0 && t - o < maxDist) || t > limit) break;
      }
      if (j > i) {
        if (!Replay) last = Photons[j - 1].Time;
        i = j;
        if (i == Count) break;
      }
    }
    const int64_t t = Photons[i].Time;
    const uint16_t dtime = Photons[i].DTime;
    const uint8_t channel = Photons[i].Chan;
    // The batch's first photons' windows reach back into the ring.
    const bool viaRing = i < span;
    TOneTTTRRecord* newest = nullptr;
    int64_t oldest = 0;
    if (viaRing) {
      if (++idx == m) idx = 0;
      newest = &ring[idx];
      *newest = {t, dtime, channel, 0};
      oldest = ring[idx + 1 == m ? 0 : idx + 1].Time;
    } else {
      oldest = Photons[i - span].Time;
    }
    // A replay of the initial phase keeps the time of the photon that ended it.
    if (!Replay) last = t;
    // An oldest time of 0: the window is not yet full.
    if (oldest > 0) {
      const bool dense = t - oldest < maxDist;
      if (status == bsOutsideBurst) {
        if (dense) [[unlikely]] {
          store();
          StartNewBurst(t);
          full = 0;
          end = t;
          listIdx = 0;
          values = CurrentValues();
          // The photons of the detecting window not counted into the previous burst, oldest
          // first, as the photon list takes them whatever the batches.
          if (viaRing) {
            for (int32_t n = 1, k = idx; n <= m; ++n) {
              if (++k == m) k = 0;
              if (ring[k].Mark != 0) continue;
              add(t, ring[k].DTime, ring[k].Chan);
              ring[k].Mark = 1;
            }
          } else {
            for (size_t k =
                     static_cast<size_t>(std::max<int64_t>(static_cast<int64_t>(i - span), lastDense + 1));
                 k <= i; ++k)
              add(t, Photons[k].DTime, Photons[k].Chan);
          }
          lastDense = static_cast<int64_t>(i);
          status = bsInsideBurst;
        }
      } else if (dense) {
        add(t, dtime, channel);
        if (viaRing) newest->Mark = 1;
        lastDense = static_cast<int64_t>(i);
      } else {
        flush();
        store();
        EndBurst(true);
        status = bsOutsideBurst;
      }
    }
    if (t > nextSecond && !Replay) [[unlikely]] {
      store();
      SecondPassed();
      nextSecond = NextSecondTag();
    }
  }
  if (Count > span) {
    // The ring as if every photon had passed through it: the last m, marked when counted.
    for (size_t k = Count - static_cast<size_t>(m); k < Count; ++k) {
      TOneTTTRRecord& r = ring[(ringAt + k + 1) % static_cast<size_t>(m)];
      r = Photons[k];
      r.Mark = static_cast<int64_t>(k) <= lastDense ? 1 : 0;
    }
    idx = static_cast<int32_t>((ringAt + Count) % static_cast<size_t>(m));
  }
  if (status == bsInsideBurst) flush();
  store();
}

void TBurstFinder::FinishRecording(int32_t StopReason) {
  TRecordAnalysis::FinishRecording(StopReason);
  if (FBurstStatus.load(std::memory_order_relaxed) == bsInsideBurst) {
    EndBurst(false);
    FBurstStatus.store(bsOutsideBurst, std::memory_order_relaxed);
  }
}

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
      Data = v.Intensity > 1 ? static_cast<double>(v.FastLT) / static_cast<double>(v.Intensity)
                             : static_cast<double>(v.FastLT);
      break;
  }
  return true;
}

}  // namespace vsk
