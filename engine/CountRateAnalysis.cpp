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

// Blocks of this many records and more hand the plug-ins' work to their strands, when there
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

// In a large block the plug-ins count on tasks of the worker pool beside the analysis' worker, in
// strands of two plug-ins each (more when there are over eight): a strand's task decodes the
// block's records again, slice by slice, into a batch that stays in the first-level cache, and
// hands each batch to its plug-ins in turn. The records are only read by all threads, whereas
// photons that the worker wrote for another core to read made every write of the worker wait for
// the other core (half the worker's time went there); a strand of two plug-ins takes about as long
// as the worker for a block, one of all four twice as long. A task decodes no further than the
// worker has, so the plug-ins see exactly the worker's photons, also when a stop ends the block
// early. A worker that waits for the end counts for a strand whose task has not started, so the
// block ends even when the pool is busy. A plug-in's exception ends the plug-ins' work of the block
// and is raised again on the worker when the block ends.
class TCountRateAnalysis::TPlugInThread {
 public:
  explicit TPlugInThread(TCountRateAnalysis& A) : FA(A) {
    const size_t plugins = A.FCRMAnalyses.size();
    FStrands.resize(std::min(kMaxStrands, (plugins + 1) / 2));
    for (size_t p = 0; p < plugins; ++p)
      FStrands[p % FStrands.size()].PlugIns.push_back(A.FCRMAnalyses[p].get());
    for (TStrand& s : FStrands) s.Batch.resize(kPhotonBatch);
  }

  ~TPlugInThread() {
    try {
      FGroup.Wait();
    } catch (...) {
      // A failure not collected by Finish belongs to a block that failed already.
    }
  }

  // The plug-ins it was made for.
  size_t PlugIns() const {
    size_t n = 0;
    for (const TStrand& s : FStrands) n += s.PlugIns.size();
    return n;
  }

  // A block starts: its records, and the overflow correction before the first of them.
  void Begin(const uint32_t* Records, int64_t Ofl) {
    std::lock_guard lock(FLock);
    FRecords = Records;
    FDecoded = 0;
    FShown = 0;
    for (TStrand& s : FStrands) {
      s.Ofl = Ofl;
      s.Done = 0;
    }
  }

  // The worker has decoded the block's first End records; the tasks hear of it in steps.
  void Decoded(int32_t End) {
    if (End - FShown >= kSliceRecords) Show(End, kWakeRecords);
  }

  // The worker has decoded End records in all: waits until the plug-ins counted their photons;
  // raises a plug-in's exception.
  void Finish(int32_t End) {
    // The tasks still waiting for their first records to pile up start now.
    Show(End, 1);
    {
      std::unique_lock lock(FLock);
      for (;;) {
        TStrand* idle = nullptr;
        bool done = true;
        for (TStrand& s : FStrands) {
          if (s.Done == FDecoded) continue;
          done = false;
          if (!s.Busy) idle = &s;
        }
        if (done) break;
        if (idle) {
          Count(lock, *idle);
        } else {
          FWorkerWaits = true;
          FDoneChanged.wait(lock);
          FWorkerWaits = false;
        }
      }
    }
    // The tasks queued for records the worker counted find nothing left.
    FGroup.Wait();
    std::lock_guard lock(FLock);
    if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
  }

 private:
  static constexpr size_t kMaxStrands = 4;
  // A task decodes, and the worker shows its progress, this many records at a time.
  static constexpr int32_t kSliceRecords = 1 << 14;
  // A task starts only once this many records wait for it, or the block ends: on a busy machine a
  // wake costs as much as counting thousands of photons. A task is about as fast as the worker's
  // decoding, so it mostly runs on to the end of the block once started.
  static constexpr int32_t kWakeRecords = 4 * kSliceRecords;

  struct TStrand {
    std::vector<TCRMAnalysis*> PlugIns;
    // Only the thread that counts for the strand (Busy) touches these.
    int64_t Ofl = 0;
    std::vector<TCRMPhoton> Batch;
    // Guarded by FLock.
    int32_t Done = 0;     // records whose photons the plug-ins counted
    bool Busy = false;    // a thread counts for the strand
    bool Queued = false;  // a task for it waits in the pool
  };

  // A strand's photons, a batch at a time. The decoding works on a copy that it keeps in
  // registers, so the handler holds values only; the batch's count in memory would make every
  // photon wait for the one before.
  struct THandler {
    TStrand* S;
    TCRMPhoton* Batch;
    size_t Count;
    bool Alex;
    int32_t ChannelsPerCut, WrapChannel;
    [[gnu::always_inline]] void Photon(int64_t TimeTag, int32_t DTime, int32_t Channel) {
      if (Alex && DTime >= ChannelsPerCut) Channel += WrapChannel;
      Batch[Count] = {TimeTag, static_cast<uint16_t>(DTime), static_cast<uint8_t>(Channel)};
      if (++Count == kPhotonBatch) [[unlikely]] {
        Dispatch(*S, Count);
        Count = 0;
      }
    }
  };

  static void Dispatch(TStrand& S, size_t Count) {
    for (TCRMAnalysis* plugin : S.PlugIns) plugin->AddPhotons(S.Batch.data(), Count);
  }

  // Makes the first End records the tasks' to decode; starts the task of each idle strand with
  // at least Waiting records to count.
  void Show(int32_t End, int32_t Waiting) {
    FShown = End;
    std::array<TStrand*, kMaxStrands> start{};
    size_t starts = 0;
    {
      std::lock_guard lock(FLock);
      FDecoded = End;
      for (TStrand& s : FStrands)
        if (!s.Busy && !s.Queued && FDecoded - s.Done >= Waiting) {
          s.Queued = true;
          start[starts++] = &s;
        }
    }
    for (size_t i = 0; i < starts; ++i)
      FGroup.Run([this, s = start[i]] {
        std::unique_lock lock(FLock);
        s->Queued = false;
        Count(lock, *s);
      });
  }

  // Decodes the records shown and not yet counted for the strand and hands their photons to its
  // plug-ins, unless another thread does; with FLock held.
  void Count(std::unique_lock<std::mutex>& Lock, TStrand& S) {
    if (S.Busy) return;
    S.Busy = true;
    while (S.Done < FDecoded) {
      const int32_t begin = S.Done;
      const int32_t end = std::min(FDecoded, begin + kSliceRecords);
      const bool failed = FError != nullptr;
      Lock.unlock();
      std::exception_ptr error;
      if (!failed) {
        try {
          THandler handler{&S, S.Batch.data(), 0, FA.FIsALEX, FA.FChannelsPerCut, FA.FWrapChannel};
          FA.DecodePhotons(FRecords + begin, end - begin, S.Ofl, handler);
          if (handler.Count > 0) Dispatch(S, handler.Count);
        } catch (...) {
          error = std::current_exception();
        }
      }
      Lock.lock();
      if (error && !FError) FError = error;
      S.Done = end;
      if (FWorkerWaits) FDoneChanged.notify_all();
    }
    S.Busy = false;
  }

  TCountRateAnalysis& FA;
  int32_t FShown = 0;  // records shown to the tasks; only the worker touches it
  std::mutex FLock;
  std::condition_variable FDoneChanged;
  // Guarded by FLock, as the strands' progress.
  const uint32_t* FRecords = nullptr;
  int32_t FDecoded = 0;  // records the tasks may decode
  bool FWorkerWaits = false;
  std::exception_ptr FError;
  std::vector<TStrand> FStrands;
  TTaskGroup FGroup;
};

TCountRateAnalysis::TCountRateAnalysis()
    : MCSTraces(static_cast<size_t>(kChannels) * kRingBins, 0),
      Histos(static_cast<size_t>(kChannels) * kHistoStride, 0),
      FPending(kPhotonBatch) {
  FSlotOf.fill(-1);
  FSlotOf[kChannels - 1] = -2;
  SumPtr = SumTrace.data();
  for (int32_t c = 0; c < kChannels; ++c)
    MCSTracePtr[c] = MCSTraces.data() + static_cast<size_t>(c) * kRingBins;
}

TCountRateAnalysis::~TCountRateAnalysis() = default;

TCRMAnalysis* TCountRateAnalysis::AddCRMAnalysis(std::unique_ptr<TCRMAnalysis> ACRMAnalysis) {
  if (!ACRMAnalysis) return nullptr;
  ACRMAnalysis->OnStopMeas = OnStopMeas;
  FTakeCounts = (FCRMAnalyses.empty() || FTakeCounts) && ACRMAnalysis->TakesCounts();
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
  FSlotOf[kChannels - 1] = -2;
  FRowOf.fill(nullptr);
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
  if (slot != -1 || FSlotsUsed == kLocalSlots) [[likely]]
    return slot;
  slot = FSlotsUsed++;
  FSlotOf[static_cast<size_t>(Channel)] = static_cast<int16_t>(slot);
  FSlotChannel[static_cast<size_t>(slot)] = Channel;
  return slot;
}

void TCountRateAnalysis::MergeLocalHistograms() {
  // Decay bins above the highest seen were never counted.
  const auto bins = static_cast<size_t>(FHighest) + 1;
  std::array<uint32_t, kLocalSlots> photons{};
  for (int32_t s = 0; s < FSlotsUsed; ++s) {
    const auto channel = static_cast<size_t>(FSlotChannel[static_cast<size_t>(s)]);
    const uint16_t* local = FLocalHistos.data() + static_cast<size_t>(s) * kDecayBins;
    int64_t* row = Histos.data() + channel * kHistoStride;
    uint32_t sum = 0;
    for (size_t d = 0; d < bins; ++d)
      if (const uint16_t n = local[d]) {
        // Without alternating excitation the slots' counts are also the record analysis' counts
        // of their photons.
        if (!FIsALEX) AddToHistogram(static_cast<int32_t>(d), n);
        Add(row[d], n);
        sum += n;
      }
    photons[static_cast<size_t>(s)] = sum;
  }
  // A plug-in's failure leaves the counts to be merged all the same.
  std::exception_ptr failure;
  if (FStretch && FSlotsUsed > 0) {
    try {
      FeedCounts(photons.data());
    } catch (...) {
      failure = std::current_exception();
    }
  }
  for (int32_t s = 0; s < FSlotsUsed; ++s) {
    const auto channel = static_cast<size_t>(FSlotChannel[static_cast<size_t>(s)]);
    std::fill_n(FLocalHistos.begin() + static_cast<ptrdiff_t>(s) * kDecayBins, bins, 0);
    FSlotOf[channel] = -1;
    FRowOf[channel] = nullptr;
    if (FIsALEX) continue;
    const uint32_t n = photons[static_cast<size_t>(s)];
    FRawChannelCounts[channel] += n;
    FRawChannels = std::max(FRawChannels, static_cast<int32_t>(channel) + 1);
    // Counted in stretches, the slots' photons are counted nowhere else.
    if (FStretch) {
      FRawPhotons += n;
      FBinCounts[channel] += n;
      FBinChannels = std::max(FBinChannels, static_cast<int32_t>(channel) + 1);
    }
  }
  FSlotsUsed = 0;
  AddCounts(FRawPhotons, FRawHisto.data(), static_cast<size_t>(FRawHighest + 1), FRawChannelCounts.data(),
            static_cast<size_t>(FRawChannels));
  std::fill_n(FRawHisto.begin(), FRawHighest + 1, 0);
  std::fill_n(FRawChannelCounts.begin(), FRawChannels, 0);
  FRawPhotons = 0;
  FRawHighest = -1;
  FRawChannels = 0;
  if (failure) std::rethrow_exception(failure);
}

void TCountRateAnalysis::FeedCounts(const uint32_t* Photons) {
  static_assert(kLocalSlots <= TCRMCounts::kMaxRows);
  TCRMCounts counts;
  counts.Bins = FHighest + 1;
  counts.LastTimeTag = FLastPhoton;
  for (int32_t s = 0; s < FSlotsUsed; ++s) {
    const auto k = static_cast<size_t>(counts.Rows++);
    counts.Channel[k] = static_cast<uint8_t>(FSlotChannel[static_cast<size_t>(s)]);
    counts.Counts[k] = FLocalHistos.data() + static_cast<size_t>(s) * kDecayBins;
    counts.Photons[k] = Photons[s];
  }
  for (const auto& plugin : FCRMAnalyses) plugin->AddCounts(counts);
}

void TCountRateAnalysis::FlushStretch() {
  DispatchPhotons();
  MergeLocalHistograms();
}

void TCountRateAnalysis::PlanActions() {
  FActionAt.fill(INT64_MAX);
  for (const auto& plugin : FCRMAnalyses) plugin->NextActions(FActionAt);
  PlanEvents();
}

void TCountRateAnalysis::PlanEvents() {
  // A photon after the current bin's end starts a new bin.
  const int64_t next = MCSTime + 1;
  for (size_t c = 0; c < FEventAt.size(); ++c) FEventAt[c] = std::min(FActionAt[c], next);
}

void TCountRateAnalysis::EndStretch() {
  if (FPerPhoton) return;
  // Handing over the slots costs a pass over their decay bins, planning the next actions a pass
  // over the channels.
  FStretchWork += static_cast<int64_t>(FHighest + 1) * FSlotsUsed + static_cast<int64_t>(FActionAt.size());
  FlushStretch();
  if (FStretchWork > FStretchBudget) {
    FPerPhoton = true;
    FActionAt.fill(INT64_MIN);
    FEventAt.fill(INT64_MIN);
  }
}

void TCountRateAnalysis::CountDirectly(int32_t DTime, int32_t Channel) {
  ++FRawPhotons;
  if (static_cast<uint32_t>(Channel) >= static_cast<uint32_t>(kChannels)) return;
  ++FBinCounts[static_cast<size_t>(Channel)];
  FBinChannels = std::max(FBinChannels, Channel + 1);
  if (static_cast<uint32_t>(DTime) >= static_cast<uint32_t>(kDecayBins)) return;
  FHighest = std::max(FHighest, DTime);
  RawCount(DTime, Channel);
  Bump(&Histos[static_cast<size_t>(Channel) * kHistoStride + static_cast<size_t>(DTime)]);
}

void TCountRateAnalysis::SidePhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  CountDirectly(DTime, Channel);
  FPending[FPendingCount] = {TimeTag, static_cast<uint16_t>(DTime), static_cast<uint8_t>(Channel)};
  if (++FPendingCount == kPhotonBatch) DispatchPhotons();
}

void TCountRateAnalysis::ActingPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  EndStretch();
  FLastPhoton = TimeTag;
  if (FPerPhoton) {
    SidePhoton(TimeTag, DTime, Channel);
    return;
  }
  CountDirectly(DTime, Channel);
  const TCRMPhoton photon{TimeTag, static_cast<uint16_t>(DTime), static_cast<uint8_t>(Channel)};
  for (const auto& plugin : FCRMAnalyses) plugin->AddPhotons(&photon, 1);
  PlanActions();
}

void TCountRateAnalysis::StretchEvent(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  // A new bin takes the counts of the stretch before.
  if (TimeTag > MCSTime) {
    EndStretch();
    NewBin(TimeTag);
    PlanEvents();
  }
  if (TimeTag >= FActionAt[static_cast<uint8_t>(Channel)])
    ActingPhoton(TimeTag, DTime, Channel);
  else
    CountInStretch(TimeTag, DTime, Channel);
}

void TCountRateAnalysis::NewSlotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  if (static_cast<uint32_t>(DTime) < static_cast<uint32_t>(kDecayBins) &&
      static_cast<uint32_t>(Channel) < static_cast<uint32_t>(kChannels)) {
    const int32_t slot = LocalSlot(Channel);
    if (slot >= 0) {
      uint16_t* row = FLocalHistos.data() + static_cast<size_t>(slot) * kDecayBins;
      FRowOf[static_cast<size_t>(Channel)] = row;
      FHighest = std::max(FHighest, DTime);
      ++row[DTime];
      return;
    }
  }
  SidePhoton(TimeTag, DTime, Channel);
}

inline void TCountRateAnalysis::CountInStretch(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  FLastPhoton = TimeTag;
  if (static_cast<uint32_t>(DTime) < static_cast<uint32_t>(kDecayBins) &&
      static_cast<uint32_t>(Channel) < static_cast<uint32_t>(kChannels)) [[likely]] {
    if (uint16_t* row = FRowOf[static_cast<size_t>(Channel)]) [[likely]] {
      if (DTime > FHighest) [[unlikely]]
        FHighest = DTime;
      // A full counter ends the stretch before the photon, which then counts on its own.
      if (++row[DTime] == 0) [[unlikely]] {
        row[DTime] = 65535;
        ActingPhoton(TimeTag, DTime, Channel);
      }
      return;
    }
  }
  NewSlotPhoton(TimeTag, DTime, Channel);
}

inline void TCountRateAnalysis::StretchPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  if (TimeTag >= FEventAt[static_cast<uint8_t>(Channel)]) [[unlikely]] {
    StretchEvent(TimeTag, DTime, Channel);
    return;
  }
  CountInStretch(TimeTag, DTime, Channel);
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
    FPending[FPendingCount] = {TimeTag, static_cast<uint16_t>(DTime), static_cast<uint8_t>(Channel)};
    if (++FPendingCount == kPhotonBatch) [[unlikely]]
      DispatchPhotons();
  }
}

inline void TCountRateAnalysis::DecodedOverflow(int32_t Count) {
  TRecordAnalysis::GotOverflow(Count);
  // Overflows advance the rings too.
  const int64_t t = OflCorrection();
  if (t > MCSTime) {
    if (FStretch) EndStretch();
    NewBin(t);
    if (FStretch) PlanEvents();
  }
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

template <bool Large, bool FromSlots, bool PlugIns, bool Stretch>
struct TCountRateAnalysis::THandlers {
  TCountRateAnalysis& A;
  [[gnu::always_inline]] void Photon(int64_t TimeTag, int32_t DTime, int32_t Channel) {
    if constexpr (Stretch)
      A.StretchPhoton(TimeTag, DTime, Channel);
    else
      A.DecodedPhoton<Large, FromSlots, PlugIns>(TimeTag, DTime, Channel);
  }
  void Marker(int64_t TimeTag, int32_t Markers) { A.GotMarker(TimeTag, Markers); }
  void Overflow(int32_t Count) { A.DecodedOverflow(Count); }
};

// A large block whose plug-ins count on their task: the worker hands them no photons, it tells
// the task how far it decoded.
template <bool FromSlots>
struct TCountRateAnalysis::TSharedHandlers : THandlers<true, FromSlots, false> {
  int32_t End = 0;
  void Decoded(int32_t AEnd) {
    End = AEnd;
    this->A.FPlugInThread->Decoded(AEnd);
  }
};

template <bool Large, bool FromSlots, bool PlugIns, bool Stretch>
void TCountRateAnalysis::DecodeAs(PMemBlock Block) {
  THandlers<Large, FromSlots, PlugIns, Stretch> handlers{*this};
  DecodeBlock(Block, handlers);
}

template <bool FromSlots>
int32_t TCountRateAnalysis::DecodeShared(PMemBlock Block) {
  TSharedHandlers<FromSlots> handlers{{*this}};
  // However the decoding ends, the plug-ins count the photons of the records it finished.
  struct TFinish {
    TSharedHandlers<FromSlots>& H;
    bool Done = false;
    ~TFinish() {
      if (Done) return;
      try {
        H.A.FPlugInThread->Finish(H.End);
      } catch (...) {
        // The decoding's failure is the one to report.
      }
    }
  } finish{handlers};
  DecodeBlock(Block, handlers);
  finish.Done = true;
  return handlers.End;
}

void TCountRateAnalysis::DecodeWithFlags(PMemBlock Block) {
  if (!FLocalHistograms)
    FHasPlugIns ? DecodeAs<false, false, true>(Block) : DecodeAs<false, false, false>(Block);
  else if (FFromSlots)
    FHasPlugIns ? DecodeAs<true, true, true>(Block) : DecodeAs<true, true, false>(Block);
  else
    FHasPlugIns ? DecodeAs<true, false, true>(Block) : DecodeAs<true, false, false>(Block);
}

bool TCountRateAnalysis::GotBlock(PMemBlock Block) {
  FLocalHistograms = Block && Block->Size >= kLocalHistogramBlock;
  FFromSlots = FLocalHistograms && !FIsALEX;
  // Counted in stretches, the photons are not counted one by one against a photon limit.
  FStretch = FFromSlots && (FTakeCounts || !FHasPlugIns) && FStopNumPhotons == 0;
  if (FLocalHistograms && FLocalHistos.empty()) {
    FLocalHistos.assign(static_cast<size_t>(kLocalSlots) * kDecayBins, 0);
    FRawHisto.assign(kHistogramBins, 0);
  }
  // However the block ends, its decay times reach the histograms.
  struct TMerge {
    TCountRateAnalysis& A;
    ~TMerge() {
      if (!A.FLocalHistograms) return;
      try {
        A.MergeLocalHistograms();
      } catch (...) {
        // Only a plug-in fails there, and the block's failure is the one to report.
      }
      A.FLocalHistograms = false;
      A.FFromSlots = false;
      A.FStretch = false;
    }
  } merge{*this};
  if (FStretch) {
    // Photons still in the batch (from GotPhoton) come before the block's.
    DispatchPhotons();
    PlanActions();
    FPerPhoton = false;
    FStretchWork = 0;
    // A pass over a counter costs less than half of what a photon handed over alone costs.
    FStretchBudget = 2 * static_cast<int64_t>(Block->Size);
    DecodeAs<true, true, false, true>(Block);
    FlushStretch();
    // Photons and overflows come in time order.
    FLastTime = std::max(FLastTime, FLastPhoton);
    Publish();
    return true;
  }
  // One plug-in counts with the decoding, batch by batch in the cache: on a task of its own it
  // would cost a second decoding and a wake, more than it counts, and on a busy machine the task
  // waits for a core as long as the worker would have taken.
  if (FCRMAnalyses.size() < kThreadedPlugIns || !Block || Block->Size < kThreadedBlock) {
    DecodeWithFlags(Block);
    Publish();
    return true;
  }
  if (!FPlugInThread || FPlugInThread->PlugIns() != FCRMAnalyses.size())
    FPlugInThread = std::make_unique<TPlugInThread>(*this);
  // Photons still in the batch (from GotPhoton) come before the block's.
  DispatchPhotons();
  FPlugInThread->Begin(Block->Data, OflCorrection());
  // The plug-ins' task takes only blocks that count their decay times locally.
  static_assert(kThreadedBlock >= kLocalHistogramBlock);
  const int32_t decoded = FFromSlots ? DecodeShared<true>(Block) : DecodeShared<false>(Block);
  Publish();
  FPlugInThread->Finish(decoded);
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
