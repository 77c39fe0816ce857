/*
 * Turns a run's photon stream into live results: a decay that forgets old photons, a decay that
 * sums them, a count-rate trace and a check that ends the run when the intensity drops. Photons
 * arrive singly through AddPhotons, which also acts on time, or already counted through AddCounts,
 * which does not. NextActions therefore lowers, per channel, the first time tag at which a photon
 * does more than count; counts handed to AddCounts must lie before it. One thread feeds an
 * analysis, while views read through relaxed atomics or, for the sliding decay, under FDecayLock.
 */
#include "engine/CRMAnalysis.h"

#include <algorithm>
#include <cmath>

#include "data/HeaderEntries.h"
#include "foundation/Logging.h"

namespace vsk {

namespace {

// Counters written by the worker and read by views on other threads.
template <class T>
T Peek(const T& Counter) {
  return std::atomic_ref<T>(const_cast<T&>(Counter)).load(std::memory_order_relaxed);
}
template <class T>
void Put(T& Counter, T Value) {
  // Only the store is atomic. An update written as Put(x, Peek(x) + n) is correct only while a
  // single thread writes the counter; a second writer would lose counts.
  std::atomic_ref<T>(Counter).store(Value, std::memory_order_relaxed);
}

// A length in time tags from seconds: at least 1, so that stepping through time always ends.
int64_t TimeTags(double Seconds, double Resolution) {
  return std::max<int64_t>(1, SafeRound(Seconds / Resolution));
}

void DebugOut(const std::string& Text) {
  if (IsDebugLevel()) LogDebug(GUILogSource(), Text);
}

}  // namespace

void TCRMAnalysis::SetChannels(const TChannelSelection& Value) {
  FChannels = Value;
  // Kept as 0 or 1 so that the photon loops can add or multiply by the selection instead of
  // branching on it.
  for (size_t c = 0; c < FSelected.size(); ++c) FSelected[c] = Value[c] ? 1 : 0;
}

void TCRMAnalysis::AddPhotons(const TCRMPhoton* Photons, size_t Count) {
  for (size_t i = 0; i < Count; ++i) AddPhoton(Photons[i].TimeTag, Photons[i].DTime, Photons[i].Channel);
}

// Copies the n bins before Current, oldest first, so a shorter request leaves out the bin still
// filling. With 10 bins, Current 3 and Count 5, the start is (3 - 5) wrapped to 8, and bins 8, 9,
// 0, 1, 2 are copied. Entries of P beyond RingBins stay untouched.
void CopyRingTrace(const int64_t* Ring, int32_t RingBins, int32_t Current, int64_t* P, int32_t Count) {
  if (!P || Count <= 0 || RingBins <= 0) return;
  const int32_t n = std::min(Count, RingBins);
  int32_t i = ((Current - n) % RingBins + RingBins) % RingBins;
  for (int32_t k = 0; k < n; ++k) {
    P[k] = Peek(Ring[i]);
    if (++i == RingBins) i = 0;
  }
}

// ---- sliding decay ----

TSlidingDecay::TSlidingDecay() : FDecay(std::make_unique<TChannelHistogram>()) {
  Reset();
}

void TSlidingDecay::SetGlobalResolution(float Value) {
  TCRMAnalysis::SetGlobalResolution(Value);
  // A slice is 0.1 s long: at 1 µs per time tag that is 100000 tags.
  FSliceTime = Value > 0 ? TimeTags(0.1, Value) : 1000;
}

void TSlidingDecay::Reset() {
  // Must come first: it sets FSliceTime, from which the end of the first slice is taken below.
  SetGlobalResolution(FGlobalResolution);
  FMaxDTime = 0;
  FNextTimeTagIncrement = FSliceTime;
  std::lock_guard lock(FDecayLock);
  FDecay->fill(0.0f);
  FTempDecay->fill(0);
}

// Running mean with weight 0.1 for the newest slice: a bin at 100 whose slice holds 50 becomes 95,
// and with an empty slice 90. Bins above FMaxDTime are skipped, so the maximum must be raised
// before ageing. AgeTo calls this with FDecayLock held.
void TSlidingDecay::Age() {
  const int32_t top = FMaxDTime.load(std::memory_order_relaxed);
  TChannelHistogram& decay = *FDecay;
  TCounts& slice = *FTempDecay;
  for (int32_t i = 0; i <= top; ++i) {
    decay[i] = static_cast<float>(static_cast<double>(decay[i]) * 0.9 + static_cast<double>(slice[i]) * 0.1);
    slice[i] = 0;
  }
}

void TSlidingDecay::AgeTo(int64_t TimeTag) {
  // Each slice that passed ages the decay once. After this many ageings every value has come
  // down to the smallest floats, where ageing keeps it, so a longer gap ages no further.
  constexpr int64_t kAgeingsToTheEnd = 2000;
  // Expects TimeTag at or past the end of the slice. With the end at 1000, slices of 1000 and a
  // photon at 3500, this gives 2500 / 1000 + 1 = 3 slices and a new end of 4000. The first ageing
  // takes in the collected counts; the others see an empty slice.
  const int64_t slices = (TimeTag - FNextTimeTagIncrement) / FSliceTime + 1;
  {
    std::lock_guard lock(FDecayLock);
    for (int64_t k = 0; k < std::min(slices, kAgeingsToTheEnd); ++k) Age();
  }
  FNextTimeTagIncrement += slices * FSliceTime;
}

void TSlidingDecay::AddPhotons(const TCRMPhoton* Photons, size_t Count) {
  int32_t* slice = FTempDecay->data();
  int32_t highest = 0;
  for (size_t i = 0; i < Count; ++i) {
    const TCRMPhoton& p = Photons[i];
    // Without a branch on the channel: a photon of another channel adds 0 to a bin.
    const uint32_t take = Accept(p);
    // The mask keeps the index inside the table, which works as a wrap only for a power of two.
    const uint32_t bin = p.DTime & (kCRMDecayBins - 1);
    if ((take & static_cast<uint32_t>(p.TimeTag >= FNextTimeTagIncrement)) != 0) [[unlikely]] {
      // The highest bin so far is known only to this loop; Age would leave out the bins above the
      // old maximum if it were not passed on here. The photon itself is counted after the ageing,
      // in the new slice.
      RaiseMax(std::max<int32_t>(highest, p.DTime));
      AgeTo(p.TimeTag);
    }
    highest = std::max<int32_t>(highest, static_cast<int32_t>(bin * take));
    slice[bin] += static_cast<int32_t>(take);
  }
  RaiseMax(highest);
}

// Channels not selected keep their time, since their photons never age the decay.
void TSlidingDecay::NextActions(TCRMActionTimes& At) const {
  for (size_t c = 0; c < At.size(); ++c)
    if (Selected(static_cast<uint8_t>(c))) At[c] = std::min(At[c], FNextTimeTagIncrement);
}

void TSlidingDecay::AddCounts(const TCRMCounts& Counts) {
  int32_t* slice = FTempDecay->data();
  RaiseMax(ForSelectedRows(Counts, [slice](const uint16_t* Row, int32_t Bins) {
    for (int32_t d = 0; d < Bins; ++d) slice[d] += Row[d];
  }));
}

void TSlidingDecay::GetDecay(TChannelHistogram& Decay, uint16_t& AMaxDTime) const {
  AMaxDTime = static_cast<uint16_t>(MaxDTime());
  // The lock keeps a view from copying a half-aged decay. Photons of the slice still being
  // collected show up only after the next ageing.
  std::lock_guard lock(FDecayLock);
  Decay = *FDecay;
}

// ---- custom decay ----

TCustomDecay::TCustomDecay() {
  Reset();
}

// Everything since this call is summed, with no ageing.
void TCustomDecay::Reset() {
  SetGlobalResolution(FGlobalResolution);
  FMaxDTime = 0;
  for (int32_t& c : *FTempDecay) Put(c, 0);
}

void TCustomDecay::AddPhotons(const TCRMPhoton* Photons, size_t Count) {
  int32_t* counts = FTempDecay->data();
  int32_t highest = 0;
  for (size_t i = 0; i < Count; ++i) {
    const TCRMPhoton& p = Photons[i];
    // Without a branch on the channel: a photon of another channel adds 0 to a bin.
    const uint32_t take = Accept(p);
    const uint32_t bin = p.DTime & (kCRMDecayBins - 1);
    highest = std::max<int32_t>(highest, static_cast<int32_t>(bin * take));
    Put(counts[bin], Peek(counts[bin]) + static_cast<int32_t>(take));
  }
  RaiseMax(highest);
}

void TCustomDecay::NextActions(TCRMActionTimes& /*At*/) const {
  // It never acts on time.
}

void TCustomDecay::AddCounts(const TCRMCounts& Counts) {
  int32_t* counts = FTempDecay->data();
  RaiseMax(ForSelectedRows(Counts, [counts](const uint16_t* Row, int32_t Bins) {
    for (int32_t d = 0; d < Bins; ++d)
      if (Row[d] != 0) Put(counts[d], Peek(counts[d]) + Row[d]);
  }));
}

void TCustomDecay::GetDecay(TChannelHistogram& Decay, uint16_t& AMaxDTime) const {
  // Only bins up to AMaxDTime are written; the rest of Decay keeps what the caller had in it.
  const int32_t top = std::min(MaxDTime(), kCRMDecayBins - 1);
  AMaxDTime = static_cast<uint16_t>(top);
  for (int32_t i = 0; i <= top; ++i) Decay[i] = static_cast<float>(Peek((*FTempDecay)[i]));
}

// ---- channel trace ----

TChannelCountRateTrace::TChannelCountRateTrace() = default;

void TChannelCountRateTrace::SetGlobalResolution(float Value) {
  TCRMAnalysis::SetGlobalResolution(Value);
  FMCSBinWidth = Value > 0 ? TimeTags(FIntegrationTime, Value) : 1000;
}

void TChannelCountRateTrace::Reset() {
  for (int64_t& bin : FMCSTrace) Put(bin, int64_t{0});
  FMCSTime = 0;
  FMCSIdx = 0;
}

// FMCSTime is the last time tag of the running bin. The step count rounds up: with bins of 100,
// FMCSTime 200 and T 450, (250 + 99) / 100 = 3 steps move it to 500. Each bin entered is cleared,
// as it still holds counts from the previous turn of the ring.
void TChannelCountRateTrace::Advance(int64_t T) {
  if (FMCSBinWidth <= 0 || FMCSTime >= T) return;
  const int64_t steps = (T - FMCSTime + FMCSBinWidth - 1) / FMCSBinWidth;
  int32_t idx = FMCSIdx.load(std::memory_order_relaxed);
  // A gap longer than the ring clears all of it.
  for (int64_t k = 0; k < std::min<int64_t>(steps, kRingBins); ++k) {
    idx = idx + 1 == kRingBins ? 0 : idx + 1;
    Put(FMCSTrace[idx], int64_t{0});
  }
  // The loop stopped after one full turn, back at the old index, so the real one is computed: in a
  // ring of 10, index 4 and 23 steps give 27 % 10 = 7.
  if (steps > kRingBins)
    idx = static_cast<int32_t>((FMCSIdx.load(std::memory_order_relaxed) + steps) % kRingBins);
  FMCSIdx.store(idx, std::memory_order_relaxed);
  FMCSTime += steps * FMCSBinWidth;
}

void TChannelCountRateTrace::AddPhotons(const TCRMPhoton* Photons, size_t Count) {
  if (Count == 0) return;
  // The photons of the current bin, added to it when the bin changes and at the end.
  int64_t inBin = 0;
  auto add = [&] {
    int64_t& bin = FMCSTrace[FMCSIdx.load(std::memory_order_relaxed)];
    if (inBin > 0) Put(bin, Peek(bin) + inBin);
    inBin = 0;
  };
  for (size_t i = 0; i < Count; ++i) {
    const TCRMPhoton& p = Photons[i];
    if (p.TimeTag > FMCSTime && FMCSBinWidth > 0) [[unlikely]] {
      // Has to run before Advance, which moves the index that add() writes to.
      add();
      Advance(p.TimeTag);
    }
    inBin += Selected(p.Channel);
  }
  add();
  FLastTimeTag.store(Photons[Count - 1].TimeTag, std::memory_order_relaxed);
}

void TChannelCountRateTrace::NextActions(TCRMActionTimes& At) const {
  if (FMCSBinWidth <= 0) return;
  // Applies to every channel, because a photon of an unselected channel also moves the trace on in
  // time.
  for (int64_t& at : At) at = std::min(at, FMCSTime + 1);
}

void TChannelCountRateTrace::AddCounts(const TCRMCounts& Counts) {
  const int64_t n = CountedPhotons(Counts, [this](uint8_t Channel) { return Selected(Channel) != 0; });
  int64_t& bin = FMCSTrace[FMCSIdx.load(std::memory_order_relaxed)];
  if (n > 0) Put(bin, Peek(bin) + n);
  FLastTimeTag.store(Counts.LastTimeTag, std::memory_order_relaxed);
}

void TChannelCountRateTrace::GetTrace(int64_t* P, uint16_t Count) const {
  CopyRingTrace(FMCSTrace.data(), kRingBins, MCSIdx(), P, Count);
}

// ---- bleaching check ----

void TBleachingCheck::SetGlobalResolution(float Value) {
  TCRMAnalysis::SetGlobalResolution(Value);
  IntegrationTimeInTimeTags = 10000;
  if (FIntegrationTime == 0) FIntegrationTime = 1000;
  // FIntegrationTime is in milliseconds: 1000 at 1 µs per time tag gives 1000000 tags. Without a
  // resolution the 10000 above stays.
  if (Value > 0) IntegrationTimeInTimeTags = SafeRound(FIntegrationTime / 1000.0 / Value);
  NextBinStart = IntegrationTimeInTimeTags;
}

void TBleachingCheck::Reset() {
  NumPhotons = 0;
  // With no reference count, the next bin to end becomes the reference for the percent limit.
  NumPhotons1stBin = 0;
  KillAt = 0;
  FKillLogged = false;
}

double TBleachingCheck::Percent() const {
  return NumPhotons1stBin > 0
             ? static_cast<double>(NumPhotons) / static_cast<double>(NumPhotons1stBin) * 100.0
             : 0.0;
}

std::string TBleachingCheck::PercentText(double P) const {
  return "Measurement stopped because reduced Intensity check hits target value (" +
         std::to_string(FReducedInt) + "%) at " + std::to_string(SafeRound(P)) +
         " Photons: " + std::to_string(NumPhotons) + "/" + std::to_string(NumPhotons1stBin);
}

std::string TBleachingCheck::AbsoluteText() const {
  return "Measurement stopped because reduced Intensity check hits target value (" +
         std::to_string(FReducedIntCounts) + " counts) at " + std::to_string(NumPhotons);
}

// KillAt is 0 while no stop is scheduled. A delay in seconds is turned into time tags: 2 s at 1 µs
// adds 2000000. Text serves the immediate stop only; for a delayed one CheckPhoton builds the text
// again.
void TBleachingCheck::StopOrSchedule(int64_t TimeTag, const std::string& Text) {
  if (FDelayTime == 0) {
    DebugOut("Kill measurement");
    if (OnStopMeas) OnStopMeas(this, Text);
    return;
  }
  DebugOut("Delayed Kill, set time");
  // Without a resolution the delay cannot be counted in time tags: the next photon stops.
  KillAt = FGlobalResolution > 0 ? TimeTag + SafeRound(FDelayTime / static_cast<double>(FGlobalResolution))
                                 : TimeTag + 1;
  FKillLogged = false;
}

void TBleachingCheck::AddPhotons(const TCRMPhoton* Photons, size_t Count) {
  // The plain case, counting photons of the running bin, in a register.
  int64_t counted = 0;
  for (size_t i = 0; i < Count; ++i) {
    const TCRMPhoton& p = Photons[i];
    const uint32_t counts = Selected(p.Channel) | static_cast<uint32_t>(FAllChannels);
    // Without a branch on the channel, which would go either way.
    if (KillAt == 0 && (counts & static_cast<uint32_t>(p.TimeTag > NextBinStart)) == 0) {
      counted += counts;
      continue;
    }
    // CheckPhoton compares NumPhotons with the limits, so the photons held in the register must be
    // added first. It counts the present photon itself.
    NumPhotons += counted;
    counted = 0;
    CheckPhoton(p.TimeTag, p.Channel);
  }
  NumPhotons += counted;
}

void TBleachingCheck::NextActions(TCRMActionTimes& At) const {
  // Before a scheduled stop no photon counts, and every photon after it acts.
  if (KillAt > 0) {
    for (int64_t& at : At) at = std::min(at, KillAt + 1);
    return;
  }
  for (size_t c = 0; c < At.size(); ++c)
    if (FAllChannels || Selected(static_cast<uint8_t>(c))) At[c] = std::min(At[c], NextBinStart + 1);
}

void TBleachingCheck::AddCounts(const TCRMCounts& Counts) {
  // Matches CheckPhoton, which drops photons during the delay, so NumPhotons still shows the bin
  // that hit the limit.
  if (KillAt > 0) return;
  NumPhotons += CountedPhotons(Counts, [this](uint8_t Channel) { return FAllChannels || Selected(Channel) != 0; });
}

void TBleachingCheck::CheckPhoton(int64_t TimeTag, uint8_t Channel) {
  if (KillAt > 0) {
    // This comes before the channel test, so a photon of any channel past KillAt can trigger the
    // stop.
    if (TimeTag <= KillAt || !OnStopMeas) return;
    if (!FKillLogged) DebugOut("Kill after Delay");
    FKillLogged = true;
    if (FUsePercentAsLimit) OnStopMeas(this, PercentText(Percent()));
    if (FUseAbsoluteLimit) OnStopMeas(this, AbsoluteText());
  }
  if (!FAllChannels && !Selected(Channel)) return;
  // A bin is judged when the first counted photon after its end arrives. An intensity that falls
  // to zero is thus noticed only at the next such photon.
  if (TimeTag > NextBinStart) {
    if (FUsePercentAsLimit) {
      if (NumPhotons1stBin <= 0) {
        NumPhotons1stBin = NumPhotons;
      } else {
        const double p = Percent();
        DebugOut("### Reduced Intensity = " + std::to_string(SafeRound(p)) +
                 " limit: " + std::to_string(FReducedInt));
        // With 1200 photons in the reference bin and 300 in this one, p is 25: a limit of 30 stops
        // the run, a limit of 25 does not.
        if (p < FReducedInt) {
          StopOrSchedule(TimeTag, PercentText(p));
          return;
        }
      }
    }
    if (FUseAbsoluteLimit) {
      DebugOut("### Counts per bin = " + std::to_string(NumPhotons) +
               " limit: " + std::to_string(FReducedIntCounts));
      if (NumPhotons < FReducedIntCounts) {
        StopOrSchedule(TimeTag, AbsoluteText());
        return;
      }
    }
    NumPhotons = 0;
    // Bins start at a photon, not on a fixed grid: with 1000 tags per bin and a photon at 1250,
    // the next bin ends at 2250. That photon is the first one counted in it.
    NextBinStart = TimeTag + IntegrationTimeInTimeTags;
  }
  ++NumPhotons;
}

}  // namespace vsk
