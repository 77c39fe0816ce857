#pragma once
// The record analysis that turns the decoded events of a time-tagged photon file into an
// intensity time trace: the photons of one set of channels whose micro time lies inside a gate
// are counted into consecutive bins of fixed width, their micro times summed per bin (the
// fast-lifetime trace), and the time tags of the first four marker inputs kept.
//
// Bin k (from 0) takes the time tags t with k·w < t <= (k+1)·w (w the width in ticks; bin 0 also
// t = 0); every event closes the bins whose end it passed, so stretches without photons give
// zero bins. The bin open at the end of the run is not part of the trace.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/ChannelSet.h"
#include "engine/RecordAnalysis.h"

namespace vsk {

class TCurve;

// The channel numbers 0 to 255 as 256 bits.
struct TChannelBits {
  std::array<uint64_t, 4> Words{};
  void Set(int32_t Channel) {
    if (Channel >= 0 && Channel < 256) Words[static_cast<size_t>(Channel) >> 6] |= uint64_t{1} << (Channel & 63);
  }
  bool Has(int32_t Channel) const {
    return static_cast<uint32_t>(Channel) < 256 && (Words[static_cast<size_t>(Channel) >> 6] >> (Channel & 63) & 1u);
  }
  bool Empty() const { return (Words[0] | Words[1] | Words[2] | Words[3]) == 0; }
  static TChannelBits From(const TChannelSet& Set) {
    TChannelBits bits;
    for (int32_t c = 0; c < 256; ++c)
      if (Set[static_cast<size_t>(c)]) bits.Set(c);
    return bits;
  }
  bool operator==(const TChannelBits&) const = default;
};

struct TMarkerPosition {
  std::vector<int64_t> Positions;  // capacity grown in steps of 1000
  int32_t NextIdx = 0;             // valid entries
};

struct TTracePoint {
  int64_t Counts;
  int64_t DTimeSum;
};

struct TTraceChunk {
  static constexpr int32_t kPoints = 1000000;
  TTracePoint Data[kPoints];  // valid up to Idx; the point at Idx is the open bin
  int32_t Idx;
  TTraceChunk* Next;
};
using PTraceChunk = TTraceChunk*;

class TTimeTracer : public TRecordAnalysis {
 public:
  TTimeTracer();
  ~TTimeTracer() override;

  const TChannelBits& Channels() const { return FChannels; }
  void SetChannels(const TChannelBits& Value) { FChannels = Value; }
  // Seconds per bin.
  double TimeTraceBinWidth() const { return FTimeTraceBinWidth; }
  void SetTimeTraceBinWidth(double Value) { FTimeTraceBinWidth = Value; }
  int32_t UpperTimeGate() const { return FUpperTimeGate; }
  void SetUpperTimeGate(int32_t Value) { FUpperTimeGate = Value; }
  int32_t LowerTimeGate() const { return FLowerTimeGate; }
  void SetLowerTimeGate(int32_t Value) { FLowerTimeGate = Value; }
  // Seconds per time-tag tick, from the file's header.
  double GlobRes() const { return FGlobRes; }
  double DecayRes() const { return FDecayRes; }
  int64_t GlobalLastTimeTag() const { return FGlobalLastTimeTag; }
  // The bin width in ticks of the run.
  double MCSBinWidth() const { return FMCSBinWidth; }
  int64_t NumTracePoints() const { return TracePoints; }

  void PrepareRecording() override;
  bool GotBlock(PMemBlock Block) override;
  void FinishRecording(int32_t StopReason) override;
  void SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                      const TVarValue& VarValue) override;

  // The intensity trace: x the start of each bin in seconds, y its photons. False for no curve.
  bool GetTimeTrace(TCurve* ACurve) const;
  // The mean micro time of each bin in seconds (0 for an empty bin).
  bool GetFastLTTrace(TCurve* ACurve) const;
  // The positions of marker input MarkerIdx (0 to 3) in seconds; false and empty outside.
  bool GetMarker(int32_t MarkerIdx, std::vector<double>& Positions) const;
  // The completed bins as they are, in order (for readers without a curve).
  std::vector<TTracePoint> TracePointList() const;

 protected:
  void GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) override;
  void GotMarker(int64_t TimeTag, int32_t Markers) override;
  void GotOverflow(int32_t Count) override;

 private:
  // The decoder's events with the open bin, the bin end and the counts of the base kept in
  // locals for the length of a block: no store per photon outside the handler.
  struct THandlers;
  void CloseBins(double TimeTag);
  void StoreMarkers(int64_t TimeTag, int32_t Markers);
  void FreeChunks();
  template <class TFill>
  void Walk(int64_t Count, TFill&& Fill) const;

  TChannelBits FChannels;
  // Kept in double precision: the single-precision value of a resolution such as 25 ns is not
  // the tick length, and a bin of 1 ms would then end a fraction of a tick early.
  double FGlobRes = 1.0;
  double FDecayRes = 0;
  int64_t FGlobalLastTimeTag = 0;
  double FMCSTime = 0;
  double FMCSBinWidth = 10000;
  double FTimeTraceBinWidth = 0.001;
  std::array<TMarkerPosition, 4> FMarkerPositions;
  int64_t TracePoints = 0;
  PTraceChunk Chunks = nullptr;
  PTraceChunk CurCh = nullptr;
  int32_t FUpperTimeGate = 2147483647;
  int32_t FLowerTimeGate = 0;
  // The counts of the base for a block, merged at its end (or every 65,535 photons).
  std::unique_ptr<uint16_t[]> FLocalHisto;
  std::array<uint32_t, kChannelCounts> FLocalChannels{};
};

}  // namespace vsk
