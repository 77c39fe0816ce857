#pragma once
// The count-rate analysis that every measurement carries: it bins the photons of each channel
// into a ring of 2000 time bins (a multichannel-scaler trace), keeps a decay histogram per
// channel, answers the live views' count-rate questions (counts per second over the last second,
// the mean rate of the run), stops the run at a photon limit and hands every photon to its
// count-rate-meter plug-ins (engine/CRMAnalysis.h).
//
// The GUI sets the bin time, adds the plug-ins and gives the analysis to the measurement as an
// extra analysis (add it to the measurement before its plug-ins, so that they take its stop
// handler). The resolution entries of the TCSPC device at each start set the bin length in time
// tags and reset the plug-ins.
//
// Counting runs on the analysis' worker. In a large block whose plug-ins all take counts (the
// four of engine/CRMAnalysis.h do), a photon is counted only in its channel's 16-bit decay
// counters, from which the rings, the histograms, the record analysis' counts and the plug-ins
// take their counts when a bin or the block ends, or a plug-in may act; with other plug-ins, two
// or more count in strands of two on tasks of the worker pool beside it, each decoding the
// records again, done before the block is;
// views read rings, histograms and rates from other threads without a lock (the current bin
// index, the last time tag and the highest decay bin atomically, the bins one by one), so a
// reader may see the current bin while it grows. The worker counts each photon once, as it is
// decoded, into counters of its own: the photons of the current bin per channel, added to the
// rings when the bin changes and when the block ends, and in large blocks the decay times of each
// channel in 16-bit counters, added to the histograms when the block ends. The shared bins are
// written only there, never per photon.

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/CRMAnalysis.h"
#include "engine/RecordAnalysis.h"

namespace vsk {

// Element 0 the sum, element k + 1 channel k.
using TCPSArray = std::array<float, 258>;

class TCountRateAnalysis final : public TRecordAnalysis {
 public:
  static constexpr int32_t kRingBins = 2000;
  static constexpr int32_t kChannels = 257;  // channel numbers 0 to 256
  static constexpr int32_t kDecayBins = 32768;
  // The bins of one second are at most this many, and never more than the ring's complete bins.
  static constexpr int32_t kMaxWindowBins = 5000;

  TCountRateAnalysis();
  ~TCountRateAnalysis() override;

  // Takes the plug-in, which gets this analysis' stop handler as it is now; returns it.
  TCRMAnalysis* AddCRMAnalysis(std::unique_ptr<TCRMAnalysis> ACRMAnalysis);
  template <class T>
  T* AddCRMAnalysis(std::unique_ptr<T> ACRMAnalysis) {
    T* plugin = ACRMAnalysis.get();
    AddCRMAnalysis(std::unique_ptr<TCRMAnalysis>(std::move(ACRMAnalysis)));
    return plugin;
  }
  int32_t CRMAnalysisCount() const { return static_cast<int32_t>(FCRMAnalyses.size()); }
  TCRMAnalysis* CRMAnalysis(int32_t Index) const;

  // Counts per second over the last second (channel 0 to 256; any other number: all channels).
  void GetCps(int32_t Channel, float& Value) const;
  // Mean counts per bin over the same window.
  void GetCpC(int32_t Channel, float& Value) const;
  // The sum and all 257 channels in one pass.
  void GetAllCps(TCPSArray& Values) const;
  // Mean rate of the whole run: channel 0 to 255 its photons, any other number all photons,
  // over the last time tag; Value is left unchanged while that time is 0.
  void GetMeasCps(int32_t Channel, float& Value) const;
  // The last min(Count, 2000) bins before the current one, oldest first: channel 0 to 256 its
  // ring, any other number the sum ring.
  void GetTrace(int32_t Channel, int64_t* P, uint16_t Count) const;
  // Decay bins 0 to Count - 1 of a channel's histogram, or of the full histogram for a channel
  // outside 0 to 256.
  void GetHisto(int32_t Channel, int64_t* P, uint16_t Count) const;
  int64_t GetChannelHistogram(int32_t Channel, uint16_t Idx) const;
  int16_t GetMaxDTime() const { return FHighestDTime.load(std::memory_order_relaxed); }
  int16_t MaxDTime() const { return GetMaxDTime(); }
  int64_t GetLastTimeTag() const { return FLastTimeTag.load(std::memory_order_relaxed); }
  int64_t LastTimeTag() const { return GetLastTimeTag(); }
  int32_t MCSIdx() const { return FMCSIdx.load(std::memory_order_relaxed); }

  // Bin time in seconds (default 0.01); the bin length follows at once when the resolution is
  // known.
  double IntegrationTime() const { return FIntegrationTime; }
  void SetIntegrationTime(double Value);
  int64_t BinWidth() const { return MCSBinWidth; }
  double GlobalResolution() const { return TagRes; }
  double DecayResolution() const { return FDecayResolution; }
  // Alternating excitation: photons from decay bin ChannelsPerCut on count WrapChannel channels
  // higher.
  bool IsALEX() const { return FIsALEX; }
  void SetIsALEX(bool Value) { FIsALEX = Value; }
  int32_t WrapChannel() const { return FWrapChannel; }
  void SetWrapChannel(int32_t Value) { FWrapChannel = Value; }
  int32_t ChannelsPerCut() const { return FChannelsPerCut; }
  void SetChannelsPerCut(int32_t Value) { FChannelsPerCut = Value; }
  // Photon limit of the run; 0 for none.
  uint64_t NumPhotonsStop() const { return FStopNumPhotons; }
  void SetNumPhotonsStop(uint64_t Value) { FStopNumPhotons = Value; }

  void PrepareRecording() override;
  bool GotBlock(PMemBlock Block) override;
  // Closes the running bin, so that it counts in traces and rates.
  void FinishRecording(int32_t StopReason) override;
  void SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                      const TVarValue& VarValue) override;

 protected:
  void GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) override;
  void GotOverflow(int32_t Count) override;

 private:
  // The decoder's events, counted as they come; the block's flags fixed for the whole block, so
  // that the photon path tests none of them.
  // Stretch: the plug-ins take counts (FStretch).
  template <bool Large, bool FromSlots, bool PlugIns, bool Stretch = false>
  struct THandlers;
  template <bool Large, bool FromSlots, bool PlugIns, bool Stretch = false>
  void DecodeAs(PMemBlock Block);
  // A large block whose photons the plug-ins' strands decode again and count; returns the
  // records decoded.
  template <bool FromSlots>
  struct TSharedHandlers;
  template <bool FromSlots>
  int32_t DecodeShared(PMemBlock Block);
  // Decodes the block with the handlers of its flags, the plug-ins counting with the decoding.
  void DecodeWithFlags(PMemBlock Block);
  // The record analysis' counting and the photon limit, then the bin, the histogram and the
  // plug-ins' batch of the photon.
  // Large: FLocalHistograms, FromSlots: FFromSlots, PlugIns: FHasPlugIns (photons in batches).
  template <bool Large, bool FromSlots, bool PlugIns>
  [[gnu::always_inline]] void DecodedPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel);
  // A photon of a block counted in stretches (FStretch): in its slot only, the record
  // analysis' counts and the bin's taken from the slots when the stretch ends; the photon's time
  // tested once against the end of the bin and the plug-ins' actions (FEventAt).
  [[gnu::always_inline]] void StretchPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel);
  [[gnu::always_inline]] void CountInStretch(int64_t TimeTag, int32_t DTime, int32_t Channel);
  // A photon at or after its FEventAt: a new bin, a plug-in's action, or neither after all.
  [[gnu::noinline]] void StretchEvent(int64_t TimeTag, int32_t DTime, int32_t Channel);
  // A photon of a channel without a slot row yet: it takes a free slot, or goes beside them.
  [[gnu::noinline]] void NewSlotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel);
  // A photon from which a plug-in may act (or whose slot counter is full): the stretch before it
  // ends, and the photon goes to the plug-ins alone.
  [[gnu::noinline]] void ActingPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel);
  // A photon outside the slots: counted directly, handed to the plug-ins in the batch.
  [[gnu::noinline]] void SidePhoton(int64_t TimeTag, int32_t DTime, int32_t Channel);
  // The record analysis', the bin's and the histogram's counts of a photon outside the slots.
  void CountDirectly(int32_t DTime, int32_t Channel);
  // Ends the stretch (a bin ends, a plug-in may act); once that cost more than FStretchBudget,
  // the rest of the block goes photon by photon.
  void EndStretch();
  // Hands the plug-ins the stretch so far: the photons outside the slots, then the slots' counts,
  // which are merged.
  void FlushStretch();
  // The plug-ins' times of action per channel (FActionAt), then FEventAt.
  void PlanActions();
  // FEventAt from FActionAt and the current bin's end.
  void PlanEvents();
  // The slots' counts to the plug-ins; Photons the photons of each slot.
  void FeedCounts(const uint32_t* Photons);
  [[gnu::always_inline]] void DecodedOverflow(int32_t Count);
  // The record analysis' counts of one photon in a large block.
  [[gnu::always_inline]] void RawCount(int32_t DTime, int32_t Channel);
  // Time T lies beyond the current bin: its counts go to the rings and the rings move on.
  void NewBin(int64_t T);
  // Makes the worker's counts visible to the readers: the current bin's counts, the last time
  // tag, the highest decay bin; hands the plug-ins' batch over.
  void Publish();
  // Adds the worker's counts of the current bin to the current bins of the rings.
  void FlushBinCounts();
  // Hands the batch of photons to the plug-ins (on their thread in a large block).
  void DispatchPhotons();
  // The local histogram slot of a channel for the block; below 0 when all slots are taken (and
  // always for channel 256, which the plug-ins see as channel 0).
  int32_t LocalSlot(int32_t Channel);
  // Adds the block's local histograms to the histograms and empties them.
  void MergeLocalHistograms();
  void NextMCS(int64_t T);
  // Sum and bin count j of the window before the current bin in one ring.
  void WindowSum(const int64_t* Ring, int32_t Idx, int32_t Bins, int64_t& Sum, int32_t& J) const;
  int32_t WindowBins() const;
  const int64_t* Ring(int32_t Channel) const;

  std::vector<int64_t> MCSTraces;  // [channel][bin]
  // [channel][decay bin], rows kHistoStride apart: rows a power of two apart would make the
  // increments of different channels wait for each other in the processor's store queue.
  static constexpr size_t kHistoStride = kDecayBins + 8;
  std::vector<int64_t> Histos;
  std::atomic<int16_t> FHighestDTime{0};
  std::array<int64_t, kRingBins> SumTrace{};
  int64_t* SumPtr = nullptr;
  std::array<int64_t*, kChannels> MCSTracePtr{};
  std::atomic<int32_t> FMCSIdx{0};
  double FIntegrationTime = 0.01;
  int64_t MCSBinWidth = 10000;
  int64_t MCSTime = 0;
  double TagRes = 0;
  std::atomic<int64_t> FLastTimeTag{0};
  double FDecayResolution = 0;
  bool FIsALEX = false;
  int32_t FWrapChannel = 63;
  int32_t FChannelsPerCut = 65535;
  uint64_t FStopNumPhotons = 0;
  std::vector<std::unique_ptr<TCRMAnalysis>> FCRMAnalyses;
  bool FHasPlugIns = false;  // the photon path's test of the list
  // The worker's counts of the current bin per channel, and one more than the highest channel
  // counted there so far in the run.
  std::array<uint32_t, kChannels> FBinCounts{};
  int32_t FBinChannels = 0;
  int64_t FLastTime = 0;
  int32_t FHighest = 0;
  // In a large block, the decay times of up to kLocalSlots channels count in 16-bit counters
  // ([slot][decay bin]; a counter that wraps adds its 65536 at once); the others, and small
  // blocks, count in the histograms directly.
  static constexpr int32_t kLocalSlots = 8;
  bool FLocalHistograms = false;
  // Without alternating excitation as well, the slots' counts are the record analysis' counts.
  bool FFromSlots = false;
  std::vector<uint16_t> FLocalHistos;
  std::array<int16_t, kChannels> FSlotOf{};
  std::array<int32_t, kLocalSlots> FSlotChannel{};
  int32_t FSlotsUsed = 0;
  // In a large block also the record analysis' counts (photons, decay times before the channel
  // offset of alternating excitation, channels) are the worker's until the block ends.
  int64_t FRawPhotons = 0;
  int32_t FRawHighest = -1;
  int32_t FRawChannels = 0;  // one more than the highest channel counted
  std::vector<uint16_t> FRawHisto;
  std::array<uint32_t, kChannels> FRawChannelCounts{};
  // A large block without alternating excitation or photon limit, whose plug-ins (if any) all
  // take counts, counts in stretches: a photon only in its slot, the slots' counts going to the
  // plug-ins, the histograms, the record analysis and the current bin when the block or a bin
  // ends and before each photon from which a plug-in may act (FActionAt, by channel number as
  // the plug-ins see it); the photons outside the slots go to the plug-ins in the batch. Should
  // the stretches end so often that their passes over the counters outnumber twice the block's
  // records (FStretchWork against FStretchBudget), the rest of the block hands every photon over
  // in the batch (FPerPhoton).
  bool FTakeCounts = false;  // there are plug-ins, and all of them take counts
  bool FStretch = false;
  bool FPerPhoton = false;
  TCRMActionTimes FActionAt{};
  TCRMActionTimes FEventAt{};  // the earlier of FActionAt and the current bin's end
  int64_t FLastPhoton = 0;     // the time tag of the stretch's last photon
  // The slot counters of each channel that has a slot, null for the others.
  std::array<uint16_t*, kChannels> FRowOf{};
  int64_t FStretchWork = 0;
  int64_t FStretchBudget = 0;
  // The photons of a batch for the plug-ins.
  static constexpr size_t kPhotonBatch = 1024;  // small enough to stay in the first-level cache
  std::vector<TCRMPhoton> FPending;
  size_t FPendingCount = 0;
  // In a large block two plug-ins or more count in strands on tasks of the worker pool, which
  // decode the records again behind the worker; the block ends when they are done.
  class TPlugInThread;
  std::unique_ptr<TPlugInThread> FPlugInThread;
};

}  // namespace vsk
