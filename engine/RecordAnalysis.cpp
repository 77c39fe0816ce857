/*
 * Keeps the running totals of a measurement and supplies the default event handlers. GotBlock
 * wraps the analysis in a small adapter and runs the header's decoding loop, which calls back into
 * GotPhoton, GotMarker and GotOverflow for the decoded events. The totals are written with relaxed
 * atomic stores, so other threads can poll the getters mid-run. The record format must be set
 * before the first block if it differs from the GVT3 default.
 */
#include "engine/RecordAnalysis.h"

#include <algorithm>

#include <cstdio>

#include "engine/PIEMaker.h"

namespace vsk {

TRecordAnalysis::TRecordAnalysis() = default;

// Leaves the record format and its decoder alone, so a format taken from the header survives the
// reset.
void TRecordAnalysis::PrepareRecording() {
  for (int64_t* c : {&FNumPhotons, &FNumMarker, &FNumOverflows}) std::atomic_ref<int64_t>(*c).store(0);
  for (int64_t& h : FHistogram) std::atomic_ref<int64_t>(h).store(0, std::memory_order_relaxed);
  for (int64_t& c : FChannelCounts) std::atomic_ref<int64_t>(c).store(0, std::memory_order_relaxed);
  FBlocks = 0;
  FTimes = 0;
  FOflCorrection = 0;
}

void TRecordAnalysis::SetRecordFormat(uint32_t Code) {
  FRecordFormat = Code;
  switch (Code) {
    case kRecordFormatGVT2:
      FDecoder = dcGVT2;
      return;
    case kRecordFormatGVT3:
      FDecoder = dcGVT3;
      return;
  }
  // Eight hex digits plus the terminating null.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", Code);
  throw ERecordFormatError(std::string("Unsupported Record Format, $") + hex);
}

void TRecordAnalysis::SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                                     const TVarValue& VarValue) {
  TBlockAnalysis::SetHeaderValue(AIdent, Idx, Typ, VarValue);
  if (AIdent == "TTResultFormat_TTTRRecType") SetRecordFormat(static_cast<uint32_t>(VarValue.AsInt64()));
}

int64_t TRecordAnalysis::GetFullHistogram(uint16_t Idx) const {
  return Idx < kHistogramBins ? Load(FHistogram[Idx]) : 0;
}

int64_t TRecordAnalysis::GetChannelCounts(int32_t Channel) const {
  return Channel >= 0 && Channel < kChannelCounts ? Load(FChannelCounts[Channel]) : 0;
}

void TRecordAnalysis::GotPhoton(int64_t /*TimeTag*/, int32_t DTime, int32_t Channel) {
  CountPhoton(DTime, Channel);
}

void TRecordAnalysis::GotMarker(int64_t /*TimeTag*/, int32_t /*Markers*/) {
  Increment(FNumMarker);
}

// Counts records, not overflows: a record standing for 7 overflows adds 1 here, while the decoder
// advances the time correction by all 7.
void TRecordAnalysis::GotOverflow(int32_t /*Count*/) {
  Increment(FNumOverflows);
}

void TRecordAnalysis::MakePIE(int32_t& Channel, int32_t& DTime) {
  MapPIE(Channel, DTime);
}

void TRecordAnalysis::MapPIE(int32_t& Channel, int32_t& DTime) const {
  if (!FPIEMaker) return;
  // The entry is looked up with the original channel and decay time, so both must still be
  // unchanged here.
  const TPIEEntry& e = FPIEMaker->Entry(Channel, DTime);
  Channel = e.NewChannel;
  DTime -= e.DTimeOffset;
}

// Hands the decoded events to the virtual handlers.
struct TRecordAnalysis::TVirtualHandlers {
  TRecordAnalysis& A;
  void Photon(int64_t TimeTag, int32_t DTime, int32_t Channel) { A.GotPhoton(TimeTag, DTime, Channel); }
  void Marker(int64_t TimeTag, int32_t Markers) { A.GotMarker(TimeTag, Markers); }
  void Overflow(int32_t Count) { A.GotOverflow(Count); }
};

bool TRecordAnalysis::GotBlock(PMemBlock Block) {
  TVirtualHandlers handlers{*this};
  DecodeBlock(Block, handlers);
  return true;
}

void TRecordAnalysis::FinishRecording(int32_t /*StopReason*/) {}

void TRecordAnalysis::AddCounts(int64_t Photons, const uint16_t* Histogram, size_t Bins,
                                const uint32_t* Channels, size_t ChannelCount) {
  // Load and store are separate steps, which loses no counts only while a single thread writes the
  // counters; readers are unaffected.
  auto add = [](int64_t& counter, int64_t n) {
    std::atomic_ref<int64_t> c(counter);
    c.store(c.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
  };
  add(FNumPhotons, Photons);
  for (size_t d = 0; d < std::min<size_t>(Bins, kHistogramBins); ++d)
    if (Histogram[d] != 0) add(FHistogram[d], Histogram[d]);
  for (size_t c = 0; c < std::min<size_t>(ChannelCount, kChannelCounts); ++c)
    if (Channels[c] != 0) add(FChannelCounts[c], Channels[c]);
}

}  // namespace vsk
