#include "engine/CountRateAnalysis.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "foundation/WorkerPool.h"

namespace vsk {

namespace {

// Blocks of this many records and more hand the plug-ins' work to their thread, when there
// are at least this many plug-ins.
constexpr int32_t kThreadedBlock = 1 << 16;
constexpr size_t kThreadedPlugIns = 2;
// Blocks of this many records and more count their decay times locally first: merging the local
// histograms costs about as much as counting this many photons in the shared ones.
constexpr int32_t kLocalHistogramBlock = 1 << 16;

void Bump(int64_t* Counter) {
  std::atomic_ref<int64_t> c(*Counter);
  c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
int64_t Peek(const int64_t& Counter) {
  return std::atomic_ref<int64_t>(const_cast<int64_t&>(Counter)).load(std::memory_order_relaxed);
}
void Put(int64_t& Counter, int64_t Value) {
  std::atomic_ref<int64_t>(Counter).store(Value, std::memory_order_relaxed);
}
void Clear(int64_t& Counter) {
  Put(Counter, 0);
}
void Add(int64_t& Counter, int64_t Value) {
  Put(Counter, Peek(Counter) + Value);
}

}  // namespace

// In a large block the analysis' worker decodes the block once and writes its photons into an
// array of the block's length; each plug-in counts them from there, on its own task of the worker
// pool, slice by slice as the decoding shows them. A plug-in counts no further than the worker has
// decoded, so it sees exactly the worker's photons, also when a stop ends the block early. The
// plug-ins run side by side with each other and a few slices behind the decoding. A worker that
// waits for the end counts for a plug-in whose task has not started yet, so the block ends even
// when the pool is busy. A plug-in's exception ends the plug-ins' work of the block and is raised
// again on the worker when the block ends.
class TCountRateAnalysis::TPlugInThread {
 public:
  explicit TPlugInThread(TCountRateAnalysis& A)
      : FA(A), FStart(A.FCRMAnalyses.size()), FStrands(A.FCRMAnalyses.size()) {}

  ~TPlugInThread() {
    try {
      FGroup.Wait();
    } catch (...) {
      // A failure not collected by Finish belongs to a block that failed already.
    }
  }

  // The plug-ins it was made for.
  size_t PlugIns() const { return FStrands.size(); }

  // A block starts: the array the worker writes its photons into.
  void Begin(const TCRMPhoton* Photons) {
    std::lock_guard lock(FLock);
    FPhotons = Photons;
    FDecoded = 0;
    FEnd = 0;
    FDecodedShown = 0;
    for (TStrand& s : FStrands) s.Done = 0;
  }

  // The worker has written the block's first End photons; the plug-ins hear of it slice by slice.
  void Decoded(int32_t End) {
    FEnd = End;
    if (End - FDecodedShown < kSlicePhotons) return;
    Show();
  }

  // Waits until the plug-ins counted every photon decoded; raises a plug-in's exception.
  void Finish() {
    Show();
    // The plug-ins still waiting for their first slices to pile up start now.
    {
      std::lock_guard lock(FLock);
      QueueIdle(1);
    }
    StartQueued();
    {
      std::unique_lock lock(FLock);
      HelpUntil(lock, [&] { return MinDone() == FDecoded; });
    }
    // The tasks queued for slices that others counted find nothing left.
    FGroup.Wait();
    std::lock_guard lock(FLock);
    if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
  }

 private:
  // The worker shows its progress, and a plug-in counts, this many photons at a time: small
  // enough that the worker, helping at the end of the block, waits little for a plug-in busy
  // with its last slice.
  static constexpr int32_t kSlicePhotons = 1 << 14;
  // A plug-in's task starts only once this many photons wait for it, or the block ends: on a busy
  // machine a wake costs as much as counting thousands of photons. A plug-in slower than the
  // decoding never catches up within the block, so the smaller this lead, the shorter the wait
  // at the end of the block.
  static constexpr int32_t kWakePhotons = 4 * kSlicePhotons;

  struct TStrand {
    int32_t Done = 0;     // photons counted
    bool Busy = false;    // a thread counts for the plug-in
    bool Queued = false;  // a task for it waits in the pool
  };

  // Makes the photons decoded so far the plug-ins' to count.
  void Show() {
    if (FEnd == FDecodedShown) return;
    FDecodedShown = FEnd;
    {
      std::lock_guard lock(FLock);
      FDecoded = FEnd;
      QueueIdle(kWakePhotons);
    }
    StartQueued();
  }

  int32_t MinDone() const {
    int32_t done = FDecoded;
    for (const TStrand& s : FStrands) done = std::min(done, s.Done);
    return done;
  }

  // Marks for a start the plug-ins that nobody counts for and that have at least Waiting
  // photons to count (with FLock held).
  void QueueIdle(int32_t Waiting) {
    for (size_t p = 0; p < FStrands.size(); ++p) {
      TStrand& s = FStrands[p];
      if (!s.Busy && !s.Queued && FDecoded - s.Done >= Waiting) {
        s.Queued = true;
        FStart[FStartCount++] = p;
      }
    }
  }

  void StartQueued() {
    for (size_t i = 0; i < FStartCount; ++i) {
      const size_t p = FStart[i];
      FGroup.Run([this, p] {
        std::unique_lock lock(FLock);
        FStrands[p].Queued = false;
        Count(lock, p);
      });
    }
    FStartCount = 0;
  }

  // Counts the plug-in's decoded photons in order (at most Slices slices of them) unless another
  // thread does; with FLock held.
  void Count(std::unique_lock<std::mutex>& Lock, size_t P, size_t Slices = SIZE_MAX) {
    TStrand& s = FStrands[P];
    if (s.Busy) return;
    s.Busy = true;
    for (size_t n = 0; n < Slices && s.Done < FDecoded; ++n) {
      const int32_t begin = s.Done;
      const int32_t end = std::min(FDecoded, begin + kSlicePhotons);
      const bool failed = FError != nullptr;
      Lock.unlock();
      std::exception_ptr error;
      if (!failed) {
        try {
          FA.FCRMAnalyses[P]->AddPhotons(FPhotons + begin, static_cast<size_t>(end - begin));
        } catch (...) {
          error = std::current_exception();
        }
      }
      Lock.lock();
      if (error && !FError) FError = error;
      s.Done = end;
      if (FWorkerWaits) FDoneChanged.notify_all();
    }
    s.Busy = false;
  }

  // The worker: counts for plug-ins that no thread counts for, else waits, until Ready holds.
  template <class TReady>
  void HelpUntil(std::unique_lock<std::mutex>& Lock, TReady Ready) {
    while (!Ready()) {
      bool helped = false;
      for (size_t p = 0; p < FStrands.size() && !helped; ++p)
        if (!FStrands[p].Busy && FStrands[p].Done < FDecoded) {
          // One slice at a time, so that a plug-in's task that starts meanwhile takes the rest.
          Count(Lock, p, 1);
          helped = true;
        }
      if (!helped && !Ready()) {
        FWorkerWaits = true;
        FDoneChanged.wait(Lock);
        FWorkerWaits = false;
      }
    }
  }

  TCountRateAnalysis& FA;
  // Only the analysis' worker touches these.
  int32_t FEnd = 0;            // photons decoded
  int32_t FDecodedShown = 0;   // photons shown to the plug-ins
  std::vector<size_t> FStart;  // plug-ins whose task is to be started
  size_t FStartCount = 0;
  std::mutex FLock;
  std::condition_variable FDoneChanged;
  // Guarded by FLock, as the strands and the flag; the photons before FDecoded do not change
  // until the block ends.
  const TCRMPhoton* FPhotons = nullptr;
  int32_t FDecoded = 0;  // photons the plug-ins may count
  bool FWorkerWaits = false;
  std::vector<TStrand> FStrands;
  std::exception_ptr FError;
  TTaskGroup FGroup;
};

TCountRateAnalysis::TCountRateAnalysis()
    : MCSTraces(static_cast<size_t>(kChannels) * kRingBins, 0),
      Histos(static_cast<size_t>(kChannels) * kHistoStride, 0),
      FPending(kPhotonBatch),
      FBatch(FPending.data()) {
  FSlotOf.fill(-1);
  SumPtr = SumTrace.data();
  for (int32_t c = 0; c < kChannels; ++c)
    MCSTracePtr[c] = MCSTraces.data() + static_cast<size_t>(c) * kRingBins;
}

TCountRateAnalysis::~TCountRateAnalysis() = default;

TCRMAnalysis* TCountRateAnalysis::AddCRMAnalysis(std::unique_ptr<TCRMAnalysis> ACRMAnalysis) {
  if (!ACRMAnalysis) return nullptr;
  ACRMAnalysis->OnStopMeas = OnStopMeas;
  FCRMAnalyses.push_back(std::move(ACRMAnalysis));
  FHasPlugIns = true;
  return FCRMAnalyses.back().get();
}

TCRMAnalysis* TCountRateAnalysis::CRMAnalysis(int32_t Index) const {
  return Index >= 0 && Index < CRMAnalysisCount() ? FCRMAnalyses[static_cast<size_t>(Index)].get() : nullptr;
}

void TCountRateAnalysis::SetIntegrationTime(double Value) {
  FIntegrationTime = Value;
  if (TagRes > 0) {
    MCSBinWidth = SafeRound(FIntegrationTime / TagRes);
    if (MCSBinWidth <= 0) MCSBinWidth = 1000;
  }
}

void TCountRateAnalysis::SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                                        const TVarValue& VarValue) {
  TRecordAnalysis::SetHeaderValue(AIdent, Idx, Typ, VarValue);
  if (AIdent == "MeasDesc_GlobalResolution") {
    TagRes = VarValue.AsDouble();
    SetIntegrationTime(FIntegrationTime);
    for (const auto& plugin : FCRMAnalyses) {
      plugin->SetGlobalResolution(static_cast<float>(TagRes));
      plugin->Reset();
    }
  } else if (AIdent == "MeasDesc_Resolution") {
    FDecayResolution = VarValue.AsDouble();
  }
}

void TCountRateAnalysis::PrepareRecording() {
  TRecordAnalysis::PrepareRecording();
  FHighestDTime = 0;
  for (int64_t& bin : MCSTraces) Clear(bin);
  for (int64_t& bin : Histos) Clear(bin);
  for (int64_t& bin : SumTrace) Clear(bin);
  FMCSIdx = 0;
  MCSTime = 0;
  FLastTimeTag = 0;
  SumPtr = SumTrace.data();
  for (int32_t c = 0; c < kChannels; ++c)
    MCSTracePtr[c] = MCSTraces.data() + static_cast<size_t>(c) * kRingBins;
  FBinCounts.fill(0);
  FBinChannels = 0;
  FLastTime = 0;
  FHighest = 0;
  FLocalHistos.assign(FLocalHistos.size(), 0);
  FSlotOf.fill(-1);
  FSlotsUsed = 0;
  FRawHisto.assign(FRawHisto.size(), 0);
  FRawChannelCounts.fill(0);
  FRawPhotons = 0;
  FRawHighest = -1;
  FRawChannels = 0;
  FPendingCount = 0;
}

void TCountRateAnalysis::NextMCS(int64_t T) {
  if (MCSTime >= T) return;
  const int64_t steps = (T - MCSTime + MCSBinWidth - 1) / MCSBinWidth;
  const int32_t start = FMCSIdx.load(std::memory_order_relaxed);
  int32_t idx = start;
  // A gap longer than the ring clears all of it once.
  for (int64_t k = 0; k < std::min<int64_t>(steps, kRingBins); ++k) {
    idx = idx + 1 == kRingBins ? 0 : idx + 1;
    for (int32_t c = 0; c < kChannels; ++c) Clear(MCSTraces[static_cast<size_t>(c) * kRingBins + idx]);
    Clear(SumTrace[idx]);
  }
  if (steps > kRingBins) idx = static_cast<int32_t>((start + steps) % kRingBins);
  SumPtr = SumTrace.data() + idx;
  for (int32_t c = 0; c < kChannels; ++c)
    MCSTracePtr[c] = MCSTraces.data() + static_cast<size_t>(c) * kRingBins + idx;
  MCSTime += steps * MCSBinWidth;
  FMCSIdx.store(idx, std::memory_order_release);
}

void TCountRateAnalysis::FlushBinCounts() {
  int64_t* rings = MCSTraces.data() + FMCSIdx.load(std::memory_order_relaxed);
  int64_t sum = 0;
  for (int32_t c = 0; c < FBinChannels; ++c)
    if (const uint32_t n = FBinCounts[static_cast<size_t>(c)]) {
      Add(rings[static_cast<size_t>(c) * kRingBins], n);
      sum += n;
      FBinCounts[static_cast<size_t>(c)] = 0;
    }
  if (sum > 0) Add(*SumPtr, sum);
}

void TCountRateAnalysis::NewBin(int64_t T) {
  FlushBinCounts();
  NextMCS(T);
}

void TCountRateAnalysis::DispatchPhotons() {
  // A large block's photons stay where they are written, for the plug-ins' tasks.
  if (FBatch != FPending.data()) return;
  const size_t n = std::exchange(FPendingCount, 0);
  if (n == 0) return;
  // The plug-ins count the batch while it is in the cache.
  for (const auto& plugin : FCRMAnalyses) plugin->AddPhotons(FPending.data(), n);
}

void TCountRateAnalysis::Publish() {
  FlushBinCounts();
  FLastTimeTag.store(FLastTime, std::memory_order_relaxed);
  if (FHighest > FHighestDTime.load(std::memory_order_relaxed))
    FHighestDTime.store(static_cast<int16_t>(FHighest), std::memory_order_relaxed);
  DispatchPhotons();
}

inline int32_t TCountRateAnalysis::LocalSlot(int32_t Channel) {
  int32_t slot = FSlotOf[static_cast<size_t>(Channel)];
  if (slot >= 0 || FSlotsUsed == kLocalSlots) [[likely]]
    return slot;
  slot = FSlotsUsed++;
  FSlotOf[static_cast<size_t>(Channel)] = static_cast<int16_t>(slot);
  FSlotChannel[static_cast<size_t>(slot)] = Channel;
  return slot;
}

void TCountRateAnalysis::MergeLocalHistograms() {
  // Without alternating excitation the slots' counts are also the record analysis' counts of
  // their photons.
  if (!FIsALEX) {
    const auto bins = static_cast<size_t>(FHighest) + 1;
    for (int32_t s = 0; s < FSlotsUsed; ++s) {
      const auto channel = static_cast<size_t>(FSlotChannel[static_cast<size_t>(s)]);
      const uint16_t* local = FLocalHistos.data() + static_cast<size_t>(s) * kDecayBins;
      uint32_t photons = 0;
      for (size_t d = 0; d < bins; ++d)
        if (local[d] != 0) {
          AddToHistogram(static_cast<int32_t>(d), local[d]);
          photons += local[d];
        }
      FRawChannelCounts[channel] += photons;
      FRawChannels = std::max(FRawChannels, static_cast<int32_t>(channel) + 1);
    }
  }
  AddCounts(FRawPhotons, FRawHisto.data(), static_cast<size_t>(FRawHighest + 1), FRawChannelCounts.data(),
            static_cast<size_t>(FRawChannels));
  std::fill_n(FRawHisto.begin(), FRawHighest + 1, 0);
  std::fill_n(FRawChannelCounts.begin(), FRawChannels, 0);
  FRawPhotons = 0;
  FRawHighest = -1;
  FRawChannels = 0;
  // Decay bins above the highest seen were never counted.
  const auto bins = static_cast<size_t>(FHighest) + 1;
  for (int32_t s = 0; s < FSlotsUsed; ++s) {
    const auto channel = static_cast<size_t>(FSlotChannel[static_cast<size_t>(s)]);
    uint16_t* local = FLocalHistos.data() + static_cast<size_t>(s) * kDecayBins;
    int64_t* row = Histos.data() + channel * kHistoStride;
    for (size_t d = 0; d < bins; ++d)
      if (local[d] != 0) {
        Add(row[d], local[d]);
        local[d] = 0;
      }
    FSlotOf[channel] = -1;
  }
  FSlotsUsed = 0;
}

inline void TCountRateAnalysis::RawCount(int32_t DTime, int32_t Channel) {
  if (++FRawHisto[static_cast<size_t>(DTime)] == 0) [[unlikely]]
    AddToHistogram(DTime, 65536);
  if (DTime > FRawHighest) [[unlikely]]
    FRawHighest = DTime;
  ++FRawChannelCounts[static_cast<size_t>(Channel)];
  if (Channel >= FRawChannels) [[unlikely]]
    FRawChannels = Channel + 1;
}

template <bool Large, bool FromSlots, bool PlugIns>
inline void TCountRateAnalysis::DecodedPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  // In a large block without alternating excitation the channel stays as decoded, so the record
  // analysis' counts of a photon with a local slot are that slot's counts: they are added when
  // the slots are merged instead of being counted twice per photon.
  if constexpr (Large) {
    ++FRawPhotons;
    if (!FromSlots && static_cast<uint32_t>(DTime) < static_cast<uint32_t>(kHistogramBins) &&
        static_cast<uint32_t>(Channel) < static_cast<uint32_t>(kChannelCounts))
      RawCount(DTime, Channel);
  } else {
    CountPhoton(DTime, Channel);
  }
  // Every photon from the limit on asks to stop, as it is decoded.
  if (FStopNumPhotons > 0 && static_cast<uint64_t>(NumPhotons() + FRawPhotons) >= FStopNumPhotons &&
      OnStopMeas) [[unlikely]]
    OnStopMeas(this, "Photon limit reached.");
  // Alternating excitation: the late photons count as channels of their own.
  if (FIsALEX && DTime >= FChannelsPerCut) Channel += FWrapChannel;
  if (TimeTag > MCSTime) [[unlikely]]
    NewBin(TimeTag);
  FLastTime = TimeTag;
  // Channels outside 0 to 256 count only in the record analysis' totals; a decay time outside
  // the histogram (pulsed interleaved excitation can give negative ones) only in the rings.
  if (static_cast<uint32_t>(Channel) < static_cast<uint32_t>(kChannels)) [[likely]] {
    ++FBinCounts[static_cast<size_t>(Channel)];
    if (Channel >= FBinChannels) [[unlikely]]
      FBinChannels = Channel + 1;
    if (static_cast<uint32_t>(DTime) < static_cast<uint32_t>(kDecayBins)) [[likely]] {
      if (DTime > FHighest) [[unlikely]]
        FHighest = DTime;
      // The shared bin is looked up only when it is written.
      auto shared = [&]() -> int64_t& {
        return Histos[static_cast<size_t>(Channel) * kHistoStride + static_cast<size_t>(DTime)];
      };
      const int32_t slot = Large ? LocalSlot(Channel) : -1;
      if (slot >= 0) [[likely]] {
        uint16_t& counter = FLocalHistos[static_cast<size_t>(slot) * kDecayBins + static_cast<size_t>(DTime)];
        if (++counter == 0) [[unlikely]] {
          Add(shared(), 65536);
          if constexpr (FromSlots) {
            AddToHistogram(DTime, 65536);
            FRawChannelCounts[static_cast<size_t>(Channel)] += 65536;
            FRawChannels = std::max(FRawChannels, Channel + 1);
          }
        }
      } else {
        if constexpr (FromSlots) RawCount(DTime, Channel);
        Bump(&shared());
      }
    }
  }
  if constexpr (PlugIns) {
    FBatch[FPendingCount] = {TimeTag, static_cast<uint16_t>(DTime), static_cast<uint8_t>(Channel)};
    if (++FPendingCount == FBatchCapacity) [[unlikely]]
      DispatchPhotons();
  }
}

inline void TCountRateAnalysis::DecodedOverflow(int32_t Count) {
  TRecordAnalysis::GotOverflow(Count);
  // Overflows advance the rings too.
  const int64_t t = OflCorrection();
  if (t > MCSTime) NewBin(t);
  FLastTime = t;
}

void TCountRateAnalysis::GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  // Outside a block, as in a small one.
  if (FHasPlugIns)
    DecodedPhoton<false, false, true>(TimeTag, DTime, Channel);
  else
    DecodedPhoton<false, false, false>(TimeTag, DTime, Channel);
  Publish();
}

void TCountRateAnalysis::GotOverflow(int32_t Count) {
  DecodedOverflow(Count);
  Publish();
}

template <bool Large, bool FromSlots, bool PlugIns>
struct TCountRateAnalysis::THandlers {
  TCountRateAnalysis& A;
  [[gnu::always_inline]] void Photon(int64_t TimeTag, int32_t DTime, int32_t Channel) {
    A.DecodedPhoton<Large, FromSlots, PlugIns>(TimeTag, DTime, Channel);
  }
  void Marker(int64_t TimeTag, int32_t Markers) { A.GotMarker(TimeTag, Markers); }
  void Overflow(int32_t Count) { A.DecodedOverflow(Count); }
};

// The plug-ins on their thread count the block's photons from the array the decoding writes; they
// hear how far it got.
template <bool FromSlots>
struct TCountRateAnalysis::TSharedHandlers : THandlers<true, FromSlots, true> {
  void Decoded(int32_t) { this->A.FPlugInThread->Decoded(static_cast<int32_t>(this->A.FPendingCount)); }
};

template <bool Large, bool FromSlots, bool PlugIns>
void TCountRateAnalysis::DecodeAs(PMemBlock Block) {
  THandlers<Large, FromSlots, PlugIns> handlers{*this};
  DecodeBlock(Block, handlers);
}

template <bool FromSlots>
void TCountRateAnalysis::DecodeShared(PMemBlock Block) {
  TSharedHandlers<FromSlots> handlers{{*this}};
  DecodeBlock(Block, handlers);
}

void TCountRateAnalysis::DecodeWithFlags(PMemBlock Block, bool PlugInsOnThread) {
  // The plug-ins' thread takes only blocks that count their decay times locally.
  static_assert(kThreadedBlock >= kLocalHistogramBlock);
  if (PlugInsOnThread)
    FFromSlots ? DecodeShared<true>(Block) : DecodeShared<false>(Block);
  else if (!FLocalHistograms)
    FHasPlugIns ? DecodeAs<false, false, true>(Block) : DecodeAs<false, false, false>(Block);
  else if (FFromSlots)
    FHasPlugIns ? DecodeAs<true, true, true>(Block) : DecodeAs<true, true, false>(Block);
  else
    FHasPlugIns ? DecodeAs<true, false, true>(Block) : DecodeAs<true, false, false>(Block);
}

bool TCountRateAnalysis::GotBlock(PMemBlock Block) {
  FLocalHistograms = Block && Block->Size >= kLocalHistogramBlock;
  FFromSlots = FLocalHistograms && !FIsALEX;
  if (FLocalHistograms && FLocalHistos.empty()) {
    FLocalHistos.assign(static_cast<size_t>(kLocalSlots) * kDecayBins, 0);
    FRawHisto.assign(kHistogramBins, 0);
  }
  // However the block ends, its decay times reach the histograms.
  struct TMerge {
    TCountRateAnalysis& A;
    ~TMerge() {
      if (!A.FLocalHistograms) return;
      A.MergeLocalHistograms();
      A.FLocalHistograms = false;
      A.FFromSlots = false;
    }
  } merge{*this};
  // One plug-in counts with the decoding, batch by batch in the cache: on a thread of its own
  // it would cost more in copying its photons over and waking its task than it counts.
  if (FCRMAnalyses.size() < kThreadedPlugIns || !Block || Block->Size < kThreadedBlock) {
    DecodeWithFlags(Block, false);
    Publish();
    return true;
  }
  if (!FPlugInThread || FPlugInThread->PlugIns() != FCRMAnalyses.size())
    FPlugInThread = std::make_unique<TPlugInThread>(*this);
  // Photons still in the batch (from GotPhoton) come before the block's.
  DispatchPhotons();
  // A record is at most one photon, so the array never fills within the block.
  const auto records = static_cast<size_t>(Block->Size);
  if (FShared.size() < records) FShared.resize(records);
  FBatch = FShared.data();
  FBatchCapacity = records + 1;
  FPlugInThread->Begin(FBatch);
  // However the block ends, the photons after it go to the batch again.
  struct TUnshare {
    TCountRateAnalysis& A;
    ~TUnshare() {
      A.FBatch = A.FPending.data();
      A.FBatchCapacity = kPhotonBatch;
      A.FPendingCount = 0;
    }
  } unshare{*this};
  try {
    DecodeWithFlags(Block, true);
    FPlugInThread->Decoded(static_cast<int32_t>(FPendingCount));
    Publish();
  } catch (...) {
    // The plug-ins may not run on beyond the block; the decoding's failure is the one to report.
    try {
      FPlugInThread->Finish();
    } catch (...) {
    }
    throw;
  }
  FPlugInThread->Finish();
  return true;
}

void TCountRateAnalysis::FinishRecording(int32_t StopReason) {
  TRecordAnalysis::FinishRecording(StopReason);
  Publish();
  NewBin(MCSTime + 1);
}

// ---- the readers ----

const int64_t* TCountRateAnalysis::Ring(int32_t Channel) const {
  return Channel >= 0 && Channel < kChannels ? MCSTraces.data() + static_cast<size_t>(Channel) * kRingBins
                                             : SumTrace.data();
}

int32_t TCountRateAnalysis::WindowBins() const {
  if (FIntegrationTime <= 0) return 0;
  const int64_t n = std::clamp<int64_t>(SafeRound(1.0 / FIntegrationTime), 0, kMaxWindowBins);
  // Bin times below 0.5 ms give more bins per second than the ring holds: the rate then comes
  // from every complete bin of the ring.
  return static_cast<int32_t>(std::min<int64_t>(n, kRingBins - 1));
}

void TCountRateAnalysis::WindowSum(const int64_t* Ring, int32_t Idx, int32_t Bins, int64_t& Sum,
                                   int32_t& J) const {
  Sum = 0;
  J = 0;
  int32_t i = ((Idx - Bins) % kRingBins + kRingBins) % kRingBins;
  for (int32_t k = 0; k < Bins; ++k) {
    Sum += Peek(Ring[i]);
    // Leading empty bins (before the first photon of the run) do not count.
    if (Sum > 0) ++J;
    if (++i == kRingBins) i = 0;
  }
}

void TCountRateAnalysis::GetCps(int32_t Channel, float& Value) const {
  const int32_t idx = MCSIdx();
  int64_t sum = 0;
  int32_t j = 0;
  WindowSum(Ring(Channel), idx, WindowBins(), sum, j);
  Value = j > 0 ? static_cast<float>(static_cast<double>(sum) / (j * FIntegrationTime)) : 0.0f;
}

void TCountRateAnalysis::GetCpC(int32_t Channel, float& Value) const {
  const int32_t idx = MCSIdx();
  int64_t sum = 0;
  int32_t j = 0;
  WindowSum(Ring(Channel), idx, WindowBins(), sum, j);
  Value = j > 0 ? static_cast<float>(static_cast<double>(sum) / j) : 0.0f;
}

void TCountRateAnalysis::GetAllCps(TCPSArray& Values) const {
  const int32_t idx = MCSIdx();
  const int32_t bins = WindowBins();
  std::array<int64_t, kChannels> sums{};
  int64_t total = 0;
  int32_t j = 0;
  int32_t i = ((idx - bins) % kRingBins + kRingBins) % kRingBins;
  for (int32_t k = 0; k < bins; ++k) {
    total += Peek(SumTrace[i]);
    if (total > 0) ++j;
    for (int32_t c = 0; c < kChannels; ++c)
      sums[c] += Peek(MCSTraces[static_cast<size_t>(c) * kRingBins + i]);
    if (++i == kRingBins) i = 0;
  }
  const double time = j * FIntegrationTime;
  auto rate = [&](int64_t sum) { return j > 0 ? static_cast<float>(static_cast<double>(sum) / time) : 0.0f; };
  Values[0] = rate(total);
  for (int32_t c = 0; c < kChannels; ++c) Values[static_cast<size_t>(c) + 1] = rate(sums[c]);
}

void TCountRateAnalysis::GetMeasCps(int32_t Channel, float& Value) const {
  const double time = static_cast<double>(GetLastTimeTag()) * TagRes;
  if (time == 0) return;
  const int64_t photons = Channel >= 0 && Channel <= 255 ? GetChannelCounts(Channel) : NumPhotons();
  Value = static_cast<float>(static_cast<double>(photons) / time);
}

void TCountRateAnalysis::GetTrace(int32_t Channel, int64_t* P, uint16_t Count) const {
  CopyRingTrace(Ring(Channel), kRingBins, MCSIdx(), P, Count);
}

void TCountRateAnalysis::GetHisto(int32_t Channel, int64_t* P, uint16_t Count) const {
  if (!P) return;
  const int32_t n = std::min<int32_t>(Count, kDecayBins);
  if (Channel >= 0 && Channel < kChannels) {
    const int64_t* row = Histos.data() + static_cast<size_t>(Channel) * kHistoStride;
    for (int32_t i = 0; i < n; ++i) P[i] = Peek(row[i]);
  } else {
    for (int32_t i = 0; i < n; ++i) P[i] = GetFullHistogram(static_cast<uint16_t>(i));
  }
}

int64_t TCountRateAnalysis::GetChannelHistogram(int32_t Channel, uint16_t Idx) const {
  if (Idx >= kDecayBins) return 0;
  if (Channel >= 0 && Channel < kChannels)
    return Peek(Histos[static_cast<size_t>(Channel) * kHistoStride + Idx]);
  return GetFullHistogram(Idx);
}

}  // namespace vsk
