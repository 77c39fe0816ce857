#pragma once
// The block analysis that decodes the TCSPC units' raw 32-bit records into photons, markers and
// overflows and hands them to three virtual handlers, so that every photon-level analysis only
// implements those. It also keeps the decay histogram over all channels and the photon count
// of each channel.
//
// Record layouts (bit 0 least significant):
//   GVT3 (0x00010307): 31 special | 30..25 channel | 24..10 dtime | 9..0 nsync
//   GVT2 (0x00010207): 31 special | 30..25 channel | 24..0 time tag
// Special records: channel 63 an overflow (the low field counts overflows, 0 meaning 1),
// channels 1 to 15 a marker record whose channel field is the bit set of the markers that fired;
// in GVT2, channel 0 a sync record, counted as a photon of channel 0. Other special records are
// ignored. Photon channels are numbered from 1 (detector channel + 1).
// Time tags are in sync periods (GVT3) or in units of the global resolution (GVT2), counted from
// the start of the run.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/BlockAnalysis.h"

namespace vsk {

inline constexpr uint32_t kRecordFormatGVT2 = 0x00010207;
inline constexpr uint32_t kRecordFormatGVT3 = 0x00010307;

// Raised for a record format the decoders do not know.
class ERecordFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TRecordAnalysis : public TBlockAnalysis {
 public:
  static constexpr int32_t kHistogramBins = 32768;
  static constexpr int32_t kChannelCounts = 257;  // channel numbers 0 to 256

  TRecordAnalysis();

  // Resets the counters, the overflow correction, the histogram and the channel counts.
  void PrepareRecording() override;
  // Decodes the block record by record; leaves early once Stopped() is set. True.
  bool GotBlock(PMemBlock Block) override;
  void FinishRecording(int32_t StopReason) override;
  // "TTResultFormat_TTTRRecType" selects the decoder (raises ERecordFormatError).
  void SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                      const TVarValue& VarValue) override;

  // Selects the decoder of a record format; for any other code raises "Unsupported Record
  // Format, $" with the code in 8 hexadecimal digits, keeping the previous decoder.
  void SetRecordFormat(uint32_t Code);
  uint32_t RecordFormat() const { return FRecordFormat; }

  // Readable from any thread while the run goes on.
  int64_t NumPhotons() const { return Load(FNumPhotons); }
  int64_t NumMarker() const { return Load(FNumMarker); }
  int64_t NumOverflows() const { return Load(FNumOverflows); }
  // Photons of a decay-time bin over all channels; 0 for an index outside the histogram.
  int64_t GetFullHistogram(uint16_t Idx) const;
  int64_t FullHistogram(uint16_t Idx) const { return GetFullHistogram(Idx); }
  // Photons of a channel number (0 to 256); 0 outside.
  int64_t GetChannelCounts(int32_t Channel) const;
  int64_t ChannelCounts(int32_t Channel) const { return GetChannelCounts(Channel); }
  bool GetUsedChannel(int32_t Channel) const { return GetChannelCounts(Channel) > 0; }
  bool UsedChannel(int32_t Channel) const { return GetUsedChannel(Channel); }
  bool GetWithPIE() const { return FPIEMaker != nullptr; }
  bool WithPIE() const { return GetWithPIE(); }
  int32_t Blocks() const { return FBlocks; }
  int64_t Times() const { return FTimes; }  // milliseconds spent in blocks

 protected:
  // One photon: counts it, and for a decay time of 0 or more adds it to the histogram and to
  // its channel.
  virtual void GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel);
  // One marker record; Markers is the bit set of the marker inputs that fired.
  virtual void GotMarker(int64_t TimeTag, int32_t Markers);
  // One overflow record standing for Count overflows. In GVT3 OflCorrection() already includes
  // them, in GVT2 not yet.
  virtual void GotOverflow(int32_t Count);
  // Maps a photon through the PIE map when one is set.
  virtual void MakePIE(int32_t& Channel, int32_t& DTime);

  // Time of the last overflow in time-tag units (GVT2) or sync periods (GVT3).
  int64_t OflCorrection() const { return FOflCorrection; }

  // The counting of GotPhoton, for derived analyses that decode with their own handler.
  void CountPhoton(int32_t DTime, int32_t Channel) {
    Increment(FNumPhotons);
    // The decoders deliver decay times below 32768 and channels below 257; the bounds keep a
    // handler of a derived class from writing beside the arrays.
    if (DTime < 0 || DTime >= kHistogramBins || Channel < 0 || Channel >= kChannelCounts) return;
    Increment(FHistogram[DTime]);
    Increment(FChannelCounts[Channel]);
  }

  // Adds what a derived analysis counted itself, as CountPhoton would have: Photons photons, the
  // decay-time counts of Histogram[0 .. Bins - 1] (Bins at most kHistogramBins) and the counts of
  // Channels[0 .. ChannelCount - 1] (at most kChannelCounts).
  void AddCounts(int64_t Photons, const uint16_t* Histogram, size_t Bins, const uint32_t* Channels,
                 size_t ChannelCount);
  // Adds Count photons of one decay time to the histogram alone.
  void AddToHistogram(int32_t DTime, int64_t Count) {
    std::atomic_ref<int64_t> c(FHistogram[static_cast<size_t>(DTime)]);
    c.store(c.load(std::memory_order_relaxed) + Count, std::memory_order_relaxed);
  }

  // Decodes the block as GotBlock does (with its bookkeeping) but hands the events to the
  // handler's members Photon(TimeTag, DTime, Channel), Marker(TimeTag, Markers) and
  // Overflow(Count), which the compiler can inline: an analysis on the hot path calls no virtual
  // function per record. The handler does what the three virtual handlers would do. A handler
  // with a member Decoded(End) learns, every few thousand records, that the first End are done.
  template <class THandler>
  void DecodeBlock(PMemBlock Block, THandler& Handler);
  // Decodes Count records once more for a reader beside the analysis' own decoding, on any
  // thread (it writes no member): hands Handler.Photon(TimeTag, DTime, Channel) exactly the
  // photons DecodeBlock hands on for these records, from the overflow correction Ofl before the
  // first of them, which it advances. Maps photons as this class' MakePIE does (an analysis that
  // decodes again does not override it). Works on a copy of the handler, given back at the end,
  // which the compiler can keep in registers through the loop.
  template <class THandler>
  void DecodePhotons(const uint32_t* Records, int32_t Count, int64_t& Ofl, THandler& Handler);

  // Counter updates that other threads may read at any time.
  static void Increment(int64_t& Counter) {
    std::atomic_ref<int64_t> c(Counter);
    c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  static int64_t Load(const int64_t& Counter) {
    return std::atomic_ref<int64_t>(const_cast<int64_t&>(Counter)).load(std::memory_order_relaxed);
  }

 private:
  enum TDecoder : uint8_t { dcGVT2, dcGVT3 };
  struct TVirtualHandlers;
  template <TDecoder Decoder, bool WithPIE, class THandler>
  void Decode(const uint32_t* Records, int32_t Count, THandler& Handler);
  // The records [Begin, End) of Decode; with PhotonsOnly those of DecodePhotons, which leave the
  // members alone.
  template <TDecoder Decoder, bool WithPIE, bool PhotonsOnly, class THandler>
  [[gnu::always_inline]] void DecodeRecords(const uint32_t* Records, int32_t Begin, int32_t End, int64_t& Ofl,
                                            THandler& Handler);
  // The PIE mapping of MakePIE, for any thread.
  void MapPIE(int32_t& Channel, int32_t& DTime) const;
  // Decode with the decoder of the record format, through the PIE map when one is set.
  template <class THandler>
  void DecodeAs(const uint32_t* Records, int32_t Count, THandler& Handler);

  int64_t FNumPhotons = 0;
  int64_t FNumMarker = 0;
  int64_t FNumOverflows = 0;
  alignas(64) std::array<int64_t, kHistogramBins> FHistogram{};
  std::array<int64_t, kChannelCounts> FChannelCounts{};
  int32_t FBlocks = 0;
  int64_t FTimes = 0;
  int64_t FOflCorrection = 0;
  uint32_t FRecordFormat = kRecordFormatGVT3;
  TDecoder FDecoder = dcGVT3;
};

// ---- the decoding loop ----

namespace record_decoding {
// Stopped() is looked at once per this many records, so a stopped analysis returns within
// microseconds without a test per record.
inline constexpr int32_t kStopCheckRecords = 4096;
inline constexpr int64_t kT3OverflowPeriod = 1024;
inline constexpr int64_t kT2OverflowPeriod = int64_t{1} << 25;
}  // namespace record_decoding

template <TRecordAnalysis::TDecoder Decoder, bool WithPIE, bool PhotonsOnly, class THandler>
inline void TRecordAnalysis::DecodeRecords(const uint32_t* Records, int32_t Begin, int32_t End, int64_t& Ofl,
                                           THandler& Handler) {
  using namespace record_decoding;
  // The handlers cannot change the overflow correction, so a copy in a register serves the loop;
  // the member is updated whenever it changes, for handlers that read it.
  int64_t ofl = Ofl;
  auto overflows = [&](int32_t N, int64_t Period) {
    ofl += N * Period;
    if constexpr (!PhotonsOnly) FOflCorrection = ofl;
  };
  for (int32_t i = Begin; i < End; ++i) {
    const uint32_t r = Records[i];
    const int32_t channel = static_cast<int32_t>((r >> 25) & 0x3F);
    if constexpr (Decoder == dcGVT3) {
      const int32_t nsync = static_cast<int32_t>(r & 0x3FF);
      if (r & 0x80000000u) [[unlikely]] {
        if constexpr (!PhotonsOnly) {
          if (channel == 63) {
            const int32_t n = nsync == 0 ? 1 : nsync;
            overflows(n, kT3OverflowPeriod);
            Handler.Overflow(n);
          } else if (channel >= 1 && channel <= 15) {
            Handler.Marker(ofl + nsync, channel);
          }
        } else if (channel == 63) {
          overflows(nsync == 0 ? 1 : nsync, kT3OverflowPeriod);
        }
        continue;
      }
      int32_t number = channel + 1;
      int32_t dtime = static_cast<int32_t>((r >> 10) & 0x7FFF);
      if constexpr (WithPIE) PhotonsOnly ? MapPIE(number, dtime) : MakePIE(number, dtime);
      Handler.Photon(ofl + nsync, dtime, number);
    } else {
      const int32_t t = static_cast<int32_t>(r & 0x1FFFFFF);
      int32_t number = channel + 1;
      if (r & 0x80000000u) [[unlikely]] {
        if (channel == 63) {
          const int32_t n = t == 0 ? 1 : t;
          if constexpr (!PhotonsOnly) Handler.Overflow(n);
          overflows(n, kT2OverflowPeriod);
          continue;
        }
        if (channel >= 1 && channel <= 15) {
          if constexpr (!PhotonsOnly) Handler.Marker(ofl + t, channel);
          continue;
        }
        if (channel != 0) continue;
        number = 0;  // a sync record
      }
      int32_t dtime = 0;
      if constexpr (WithPIE) PhotonsOnly ? MapPIE(number, dtime) : MakePIE(number, dtime);
      Handler.Photon(ofl + t, dtime, number);
    }
  }
  Ofl = ofl;
}

template <TRecordAnalysis::TDecoder Decoder, bool WithPIE, class THandler>
void TRecordAnalysis::Decode(const uint32_t* Records, int32_t Count, THandler& Handler) {
  using namespace record_decoding;
  int64_t ofl = FOflCorrection;
  for (int32_t start = 0; start < Count; start += kStopCheckRecords) {
    if (Stopped()) return;
    const int32_t end = std::min(Count, start + kStopCheckRecords);
    DecodeRecords<Decoder, WithPIE, false>(Records, start, end, ofl, Handler);
    if constexpr (requires { Handler.Decoded(end); }) Handler.Decoded(end);
  }
}

template <class THandler>
void TRecordAnalysis::DecodePhotons(const uint32_t* Records, int32_t Count, int64_t& Ofl, THandler& Handler) {
  THandler handler = Handler;
  const bool pie = FPIEMaker != nullptr;
  if (FDecoder == dcGVT2)
    pie ? DecodeRecords<dcGVT2, true, true>(Records, 0, Count, Ofl, handler)
        : DecodeRecords<dcGVT2, false, true>(Records, 0, Count, Ofl, handler);
  else
    pie ? DecodeRecords<dcGVT3, true, true>(Records, 0, Count, Ofl, handler)
        : DecodeRecords<dcGVT3, false, true>(Records, 0, Count, Ofl, handler);
  Handler = handler;
}

template <class THandler>
void TRecordAnalysis::DecodeAs(const uint32_t* Records, int32_t Count, THandler& Handler) {
  const bool pie = FPIEMaker != nullptr;
  if (FDecoder == dcGVT2)
    pie ? Decode<dcGVT2, true>(Records, Count, Handler) : Decode<dcGVT2, false>(Records, Count, Handler);
  else
    pie ? Decode<dcGVT3, true>(Records, Count, Handler) : Decode<dcGVT3, false>(Records, Count, Handler);
}

template <class THandler>
void TRecordAnalysis::DecodeBlock(PMemBlock Block, THandler& Handler) {
  const auto start = std::chrono::steady_clock::now();
  if (!Stopped()) DecodeAs(Block->Data, Block->Size, Handler);
  FTimes +=
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  ++FBlocks;
}

}  // namespace vsk
