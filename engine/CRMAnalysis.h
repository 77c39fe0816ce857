#pragma once
// The count-rate-meter plug-ins: small analyses that the count-rate analysis
// (engine/CountRateAnalysis.h) hands every photon of a run, each keeping one quantity that a live
// view or a stop rule needs: a decay that forgets old photons (TSlidingDecay), an accumulated
// decay of chosen channels (TCustomDecay), a count-rate trace of chosen channels with its own bin
// time (TChannelCountRateTrace) and a check that ends the run when the intensity falls
// (TBleachingCheck).
//
// The GUI creates and configures a plug-in and adds it to the count-rate analysis, which owns
// it. At every start the analysis passes the run's time-tag resolution (SetGlobalResolution,
// then Reset); during the run it calls AddPhoton (or AddPhotons for a batch in arrival order) on
// its worker thread, while views read the plug-in from other threads: the sliding decay guards
// its decay with a lock, the others are read without one (a view may see a bin in progress).
//
// Decay times come as 16 bits; a plug-in that keeps a decay ignores photons whose decay time
// lies beyond its 32768 bins (a negative decay time of pulsed interleaved excitation arrives as
// such a value).

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "data/ChannelSet.h"
#include "engine/BlockAnalysis.h"

namespace vsk {

// Channel numbers 0 to 255, one bit each.
using TChannelSelection = TChannelSet;
inline constexpr int32_t kCRMDecayBins = 32768;
// Decay values of a view, one per decay-time bin.
using TChannelHistogram = std::array<float, kCRMDecayBins>;

// One photon as the count-rate analysis hands it to the plug-ins.
struct TCRMPhoton {
  int64_t TimeTag;
  uint16_t DTime;
  uint8_t Channel;
};

// The photons of a stretch in which none makes a plug-in act (see TCRMAnalysis::TakesCounts), as
// counts: for Rows channels (distinct, each with photons) the photons per decay bin below Bins
// and their sum; LastTimeTag the time tag of the stretch's last photon.
struct TCRMCounts {
  static constexpr int32_t kMaxRows = 8;
  int32_t Rows = 0;
  int32_t Bins = 0;
  std::array<uint8_t, kMaxRows> Channel{};
  std::array<const uint16_t*, kMaxRows> Counts{};
  std::array<int64_t, kMaxRows> Photons{};
  int64_t LastTimeTag = 0;
};
// Per channel number the earliest time tag from which a photon of that channel may make a
// plug-in act.
using TCRMActionTimes = std::array<int64_t, 256>;

class TCRMAnalysis {
 public:
  TCRMAnalysis() = default;
  virtual ~TCRMAnalysis() = default;
  TCRMAnalysis(const TCRMAnalysis&) = delete;
  TCRMAnalysis& operator=(const TCRMAnalysis&) = delete;

  // The time-tag resolution of the run, in seconds.
  virtual void SetGlobalResolution(float Value) { FGlobalResolution = Value; }
  float GlobalResolution() const { return FGlobalResolution; }
  // Starts over for a new run.
  virtual void Reset() {}
  virtual void AddPhoton(int64_t TimeTag, uint16_t DTime, uint8_t Channel) = 0;
  // The photons of a batch in arrival order, as AddPhoton one after the other.
  virtual void AddPhotons(const TCRMPhoton* Photons, size_t Count);

  // A plug-in that counts photons in any order except where it acts on time (ages, closes a
  // bin, stops) may take them as counts: the count-rate analysis then hands it, between the
  // photons that may make it act, only the counts of the stretch before (AddCounts), the photons
  // of it that it does not count per channel and decay bin (AddPhotons, in any order within the
  // stretch), and the photon that may act alone. NextActions lowers At[c] to the earliest time
  // tag from which a photon of channel c may make it act; it is asked again after every such
  // photon.
  virtual bool TakesCounts() const { return false; }
  virtual void NextActions(TCRMActionTimes& At) const { At.fill(INT64_MIN); }
  virtual void AddCounts(const TCRMCounts& /*Counts*/) {}

  const TChannelSelection& Channels() const { return FChannels; }
  void SetChannels(const TChannelSelection& Value);

  // Set by the count-rate analysis when the plug-in is added.
  TStopMeasEvent OnStopMeas;

 protected:
  // 1 for a selected channel, else 0: the photon loops add it instead of branching on it.
  uint32_t Selected(uint8_t Channel) const { return FSelected[Channel]; }

  float FGlobalResolution = 0;
  TChannelSelection FChannels;

 private:
  std::array<uint8_t, 256> FSelected{};
};

// A plug-in that counts a batch at a time, keeping its running counts in registers over the
// batch; one photon is a batch of one.
class TCRMBatchAnalysis : public TCRMAnalysis {
 public:
  void AddPhoton(int64_t TimeTag, uint16_t DTime, uint8_t Channel) final {
    const TCRMPhoton photon{TimeTag, DTime, Channel};
    AddPhotons(&photon, 1);
  }
  void AddPhotons(const TCRMPhoton* Photons, size_t Count) override = 0;

 protected:
  // Hands each row of a selected channel to Add(Row, Bins), Bins at most kCRMDecayBins; returns
  // the highest decay bin with photons in those rows, 0 when none.
  template <class TAdd>
  int32_t ForSelectedRows(const TCRMCounts& Counts, TAdd Add) const {
    const int32_t bins = Counts.Bins < kCRMDecayBins ? Counts.Bins : kCRMDecayBins;
    int32_t highest = 0;
    for (int32_t k = 0; k < Counts.Rows; ++k) {
      if (!Selected(Counts.Channel[static_cast<size_t>(k)])) continue;
      const uint16_t* row = Counts.Counts[static_cast<size_t>(k)];
      Add(row, bins);
      for (int32_t d = bins - 1; d > highest; --d)
        if (row[d] != 0) {
          highest = d;
          break;
        }
    }
    return highest;
  }
  // The photons of the rows whose channels Counted says count.
  template <class TCounted>
  static int64_t CountedPhotons(const TCRMCounts& Counts, TCounted Counted) {
    int64_t n = 0;
    for (int32_t k = 0; k < Counts.Rows; ++k)
      if (Counted(Counts.Channel[static_cast<size_t>(k)])) n += Counts.Photons[static_cast<size_t>(k)];
    return n;
  }
};

// What both decay plug-ins keep: the counts per decay bin of the selected channels, the highest
// decay bin seen and the PIE window a view shows.
class TCRMDecay : public TCRMBatchAnalysis {
 public:
  int32_t MaxDTime() const { return FMaxDTime.load(std::memory_order_relaxed); }
  int32_t PIEIdx() const { return FPIEIdx; }
  void SetPIEIdx(int32_t Value) { FPIEIdx = Value; }

 protected:
  using TCounts = std::array<int32_t, kCRMDecayBins>;
  TCRMDecay() : FTempDecay(std::make_unique<TCounts>()) {}
  // 1 for a photon of a selected channel inside the bins, else 0.
  uint32_t Accept(const TCRMPhoton& P) const {
    return Selected(P.Channel) & static_cast<uint32_t>(P.DTime < kCRMDecayBins);
  }
  void RaiseMax(int32_t DTime) {
    if (DTime > FMaxDTime.load(std::memory_order_relaxed)) FMaxDTime.store(DTime, std::memory_order_relaxed);
  }

  std::atomic<int32_t> FMaxDTime{0};
  std::unique_ptr<TCounts> FTempDecay;
  int32_t FPIEIdx = 0;
};

// The decay of the selected channels, aged every 0.1 s: each slice the decay becomes 0.9 of
// itself plus 0.1 of the slice's counts.
class TSlidingDecay final : public TCRMDecay {
 public:
  TSlidingDecay();
  // Slices of 0.1 s in time tags; 1000 time tags without a resolution.
  void SetGlobalResolution(float Value) override;
  void Reset() override;
  void AddPhotons(const TCRMPhoton* Photons, size_t Count) override;
  bool TakesCounts() const override { return true; }
  void NextActions(TCRMActionTimes& At) const override;
  void AddCounts(const TCRMCounts& Counts) override;

  // Copies all 32768 values under the lock; AMaxDTime the highest decay bin seen.
  void GetDecay(TChannelHistogram& Decay, uint16_t& AMaxDTime) const;
  int64_t SliceTime() const { return FSliceTime; }

 private:
  void Age();
  // Ages the decay once for every slice that ended by TimeTag.
  [[gnu::noinline]] void AgeTo(int64_t TimeTag);

  int64_t FNextTimeTagIncrement = 0;
  mutable std::mutex FDecayLock;
  std::unique_ptr<TChannelHistogram> FDecay;
  int64_t FSliceTime = 1000;
};

// The accumulated decay of the selected channels.
class TCustomDecay final : public TCRMDecay {
 public:
  TCustomDecay();
  void Reset() override;
  void AddPhotons(const TCRMPhoton* Photons, size_t Count) override;
  bool TakesCounts() const override { return true; }
  void NextActions(TCRMActionTimes& At) const override;
  void AddCounts(const TCRMCounts& Counts) override;

  // Decay[i] for i from 0 to MaxDTime; the entries above are left as they are.
  void GetDecay(TChannelHistogram& Decay, uint16_t& AMaxDTime) const;
};

// A ring of 2000 bins counting the photons of the selected channels; photons of every channel
// advance it.
class TChannelCountRateTrace final : public TCRMBatchAnalysis {
 public:
  static constexpr int32_t kRingBins = 2000;

  TChannelCountRateTrace();
  // The bin length in time tags from the bin time; 1000 time tags without a resolution.
  void SetGlobalResolution(float Value) override;
  void Reset() override;
  void AddPhotons(const TCRMPhoton* Photons, size_t Count) override;
  bool TakesCounts() const override { return true; }
  void NextActions(TCRMActionTimes& At) const override;
  void AddCounts(const TCRMCounts& Counts) override;

  // The last min(Count, 2000) bins before the current one, oldest first.
  void GetTrace(int64_t* P, uint16_t Count) const;
  // Bin time in seconds (default 0.1); takes effect with the next resolution.
  float IntegrationTime() const { return FIntegrationTime; }
  void SetIntegrationTime(float Value) { FIntegrationTime = Value; }
  int64_t BinWidth() const { return FMCSBinWidth; }
  int32_t MCSIdx() const { return FMCSIdx.load(std::memory_order_relaxed); }
  int64_t LastTimeTag() const { return FLastTimeTag.load(std::memory_order_relaxed); }

 private:
  void Advance(int64_t T);

  int64_t FMCSTime = 1000;
  float FIntegrationTime = 0.1f;
  int64_t FMCSBinWidth = 0;
  std::array<int64_t, kRingBins> FMCSTrace{};
  std::atomic<int32_t> FMCSIdx{0};
  std::atomic<int64_t> FLastTimeTag{0};
};

// Ends the run when the photons of a bin fall below a percentage of the first bin's, or below
// an absolute count, at once or after a delay.
class TBleachingCheck final : public TCRMBatchAnalysis {
 public:
  TBleachingCheck() = default;
  void SetGlobalResolution(float Value) override;
  void Reset() override;
  void AddPhotons(const TCRMPhoton* Photons, size_t Count) override;
  bool TakesCounts() const override { return true; }
  void NextActions(TCRMActionTimes& At) const override;
  void AddCounts(const TCRMCounts& Counts) override;

  int32_t ReducedIntensityLimitProcent() const { return FReducedInt; }
  void SetReducedIntensityLimitProcent(int32_t Value) { FReducedInt = Value; }
  bool UsePercentAsLimit() const { return FUsePercentAsLimit; }
  void SetUsePercentAsLimit(bool Value) { FUsePercentAsLimit = Value; }
  bool UseAbsoluteLimit() const { return FUseAbsoluteLimit; }
  void SetUseAbsoluteLimit(bool Value) { FUseAbsoluteLimit = Value; }
  int32_t ReducedIntensityLimitCounts() const { return FReducedIntCounts; }
  void SetReducedIntensityLimitCounts(int32_t Value) { FReducedIntCounts = Value; }
  // Bin time in milliseconds; 0 means 1000.
  int32_t IntegrationTime() const { return FIntegrationTime; }
  void SetIntegrationTime(int32_t Value) { FIntegrationTime = Value; }
  // Seconds from the failing bin to the stop; 0 stops at once.
  uint32_t DelayTime() const { return FDelayTime; }
  void SetDelayTime(uint32_t Value) { FDelayTime = Value; }
  bool AllChannels() const { return FAllChannels; }
  void SetAllChannels(bool Value) { FAllChannels = Value; }

  int64_t ReferencePhotons() const { return NumPhotons1stBin; }
  int64_t KillTime() const { return KillAt; }

 private:
  // The percent value of the current bin against the reference bin; 0 without reference.
  double Percent() const;
  std::string PercentText(double P) const;
  std::string AbsoluteText() const;
  // Requests the stop now, or schedules it DelayTime after TimeTag.
  void StopOrSchedule(int64_t TimeTag, const std::string& Text);
  // A photon outside the plain counting: a scheduled stop, or the end of a bin.
  void CheckPhoton(int64_t TimeTag, uint8_t Channel);

  int64_t NumPhotons1stBin = 0;
  int64_t NumPhotons = 0;
  int64_t IntegrationTimeInTimeTags = 10000;
  int64_t NextBinStart = 10000;
  int32_t FReducedInt = 0;
  bool FUsePercentAsLimit = false;
  bool FUseAbsoluteLimit = false;
  int32_t FReducedIntCounts = 0;
  int64_t KillAt = 0;
  int32_t FIntegrationTime = 0;
  uint32_t FDelayTime = 0;
  bool FAllChannels = false;
  bool FKillLogged = false;
};

// Copies the last min(Count, Ring) bins of a ring before its current bin Current, oldest first.
void CopyRingTrace(const int64_t* Ring, int32_t RingBins, int32_t Current, int64_t* P, int32_t Count);

}  // namespace vsk
