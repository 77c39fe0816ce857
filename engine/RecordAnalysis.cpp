#include "engine/RecordAnalysis.h"

#include <chrono>
#include <cstdio>

#include "engine/PIEMaker.h"

namespace vsk {

namespace {

// Stopped() is looked at once per this many records, so a stopped analysis returns within
// microseconds without a test per record.
constexpr int32_t kStopCheckRecords = 4096;
constexpr int64_t kT3OverflowPeriod = 1024;
constexpr int64_t kT2OverflowPeriod = int64_t{1} << 25;

}  // namespace

TRecordAnalysis::TRecordAnalysis() = default;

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
  Increment(FNumPhotons);
  // The decoders deliver decay times below 32768 and channels below 257; the bounds keep a
  // handler of a derived class from writing beside the arrays.
  if (DTime < 0 || DTime >= kHistogramBins || Channel < 0 || Channel >= kChannelCounts) return;
  Increment(FHistogram[DTime]);
  Increment(FChannelCounts[Channel]);
}

void TRecordAnalysis::GotMarker(int64_t /*TimeTag*/, int32_t /*Markers*/) {
  Increment(FNumMarker);
}

void TRecordAnalysis::GotOverflow(int32_t /*Count*/) {
  Increment(FNumOverflows);
}

void TRecordAnalysis::MakePIE(int32_t& Channel, int32_t& DTime) {
  if (!FPIEMaker) return;
  const TPIEEntry& e = FPIEMaker->Entry(Channel, DTime);
  Channel = e.NewChannel;
  DTime -= e.DTimeOffset;
}

template <TRecordAnalysis::TDecoder Decoder, bool WithPIE>
void TRecordAnalysis::Decode(const uint32_t* Records, int32_t Count) {
  // The handlers cannot change the overflow correction, so a copy in a register serves the loop;
  // the member is updated whenever it changes, for handlers that read it.
  int64_t ofl = FOflCorrection;
  for (int32_t start = 0; start < Count; start += kStopCheckRecords) {
    if (Stopped()) return;
    const int32_t end = std::min(Count, start + kStopCheckRecords);
    for (int32_t i = start; i < end; ++i) {
      const uint32_t r = Records[i];
      const int32_t channel = static_cast<int32_t>((r >> 25) & 0x3F);
      if constexpr (Decoder == dcGVT3) {
        const int32_t nsync = static_cast<int32_t>(r & 0x3FF);
        if (r & 0x80000000u) [[unlikely]] {
          if (channel == 63) {
            const int32_t n = nsync == 0 ? 1 : nsync;
            ofl += n * kT3OverflowPeriod;
            FOflCorrection = ofl;
            GotOverflow(n);
          } else if (channel >= 1 && channel <= 15) {
            GotMarker(ofl + nsync, channel);
          }
          continue;
        }
        int32_t number = channel + 1;
        int32_t dtime = static_cast<int32_t>((r >> 10) & 0x7FFF);
        if constexpr (WithPIE) MakePIE(number, dtime);
        GotPhoton(ofl + nsync, dtime, number);
      } else {
        const int32_t t = static_cast<int32_t>(r & 0x1FFFFFF);
        int32_t number = channel + 1;
        if (r & 0x80000000u) [[unlikely]] {
          if (channel == 63) {
            const int32_t n = t == 0 ? 1 : t;
            GotOverflow(n);
            ofl += n * kT2OverflowPeriod;
            FOflCorrection = ofl;
            continue;
          }
          if (channel >= 1 && channel <= 15) {
            GotMarker(ofl + t, channel);
            continue;
          }
          if (channel != 0) continue;
          number = 0;  // a sync record
        }
        int32_t dtime = 0;
        if constexpr (WithPIE) MakePIE(number, dtime);
        GotPhoton(ofl + t, dtime, number);
      }
    }
  }
}

bool TRecordAnalysis::GotBlock(PMemBlock Block) {
  const auto start = std::chrono::steady_clock::now();
  if (!Stopped()) {
    const bool pie = FPIEMaker != nullptr;
    if (FDecoder == dcGVT2)
      pie ? Decode<dcGVT2, true>(Block->Data, Block->Size) : Decode<dcGVT2, false>(Block->Data, Block->Size);
    else
      pie ? Decode<dcGVT3, true>(Block->Data, Block->Size) : Decode<dcGVT3, false>(Block->Data, Block->Size);
  }
  FTimes +=
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  ++FBlocks;
  return true;
}

void TRecordAnalysis::FinishRecording(int32_t /*StopReason*/) {}

}  // namespace vsk
