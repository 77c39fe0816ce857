/*
 * Sorts the photons, markers and overflows of a decoded file into time bins held in a linked list
 * of chunks, where the last point in use is the bin still open. The header values have to arrive
 * before PrepareRecording, which turns the bin width into ticks and starts a fresh list. GotBlock
 * then lets the decoder feed a THandlers object, which counts in locals and writes them back to
 * the tracer when it is destroyed. The readers walk the chunks and see completed bins only.
 */
#include "analysis/TimeTracer.h"

#include <algorithm>
#include <limits>
#include <new>

#include "ui/plot/Curve.h"

namespace vsk {

namespace {

PTraceChunk NewChunk() {
  // One uninitialised block: only the points up to the open bin are ever written or read.
  auto* chunk = static_cast<PTraceChunk>(::operator new(sizeof(TTraceChunk)));
  chunk->Idx = 0;
  chunk->Next = nullptr;
  chunk->Data[0] = {0, 0};
  return chunk;
}

}  // namespace

// While one of these is alive, the tracer's FMCSTime and FGlobalLastTimeTag can lag behind the
// copies held here. Two at once would share the local counters and overwrite each other's bin end.
struct TTimeTracer::THandlers {
  TTimeTracer& T;
  const TChannelBits Channels;
  const int32_t Lower, Upper;
  double McsTime;
  int64_t Last;
  int64_t Counts = 0, DSum = 0;  // of the open bin, not yet stored
  int64_t Photons = 0;
  int64_t Highest = -1;  // the highest decay bin counted locally (64 bits: no alias of the counters)
  uint16_t* const Histo;

  explicit THandlers(TTimeTracer& tracer)
      : T(tracer),
        Channels(tracer.FChannels),
        Lower(tracer.FLowerTimeGate),
        Upper(tracer.FUpperTimeGate),
        McsTime(tracer.FMCSTime),
        Last(tracer.FGlobalLastTimeTag),
        Histo(tracer.FLocalHisto.get()) {}
  // Runs at the end of a block or of a single event. The open bin usually continues in the next
  // block, so its counts and its end must survive here.
  ~THandlers() {
    StoreBin();
    MergeCounts();
    T.FMCSTime = McsTime;
    T.FGlobalLastTimeTag = Last;
  }
  void StoreBin() {
    TTracePoint& p = T.CurCh->Data[T.CurCh->Idx];
    p.Counts += Counts;
    p.DTimeSum += DSum;
    Counts = DSum = 0;
  }
  // Passes on and clears the histogram only up to the highest bin touched, which leaves the local
  // arrays all zero for the next round. If every photon was out of range, Highest is still -1 and
  // the length is 0.
  void MergeCounts() {
    if (Photons == 0) return;
    T.AddCounts(Photons, Histo, static_cast<size_t>(Highest + 1), T.FLocalChannels.data(), kChannelCounts);
    std::fill_n(Histo, Highest + 1, uint16_t{0});
    T.FLocalChannels.fill(0);
    Photons = 0;
    Highest = -1;
  }
  // Called before the photon is added to a bin, so one beyond the bin end falls into the new bin.
  // The comparison is strict: with the end at 10000, a tag of 10000 still belongs to the old bin.
  void NextMCS(int64_t TimeTag) {
    if (static_cast<double>(TimeTag) > McsTime) [[unlikely]] {
      // The counts must be stored before CloseBins moves CurCh and Idx, or they would land in a
      // later bin.
      StoreBin();
      T.FMCSTime = McsTime;
      T.CloseBins(static_cast<double>(TimeTag));
      McsTime = T.FMCSTime;
    }
  }
  void Photon(int64_t TimeTag, int32_t DTime, int32_t Channel) {
    // The base's counting; the decoder has already mapped the photon through the PIE map.
    if (static_cast<uint32_t>(DTime) < static_cast<uint32_t>(kHistogramBins) &&
        static_cast<uint32_t>(Channel) < static_cast<uint32_t>(kChannelCounts)) {
      ++Histo[DTime];
      ++T.FLocalChannels[static_cast<size_t>(Channel)];
      Highest = std::max<int64_t>(Highest, DTime);
    }
    // Merged before a 16-bit counter could overflow.
    if (++Photons == 65535) [[unlikely]]
      MergeCounts();
    Last = TimeTag;
    NextMCS(TimeTag);
    // Without a branch: which channel comes next is as random as the photons.
    const uint64_t channel = static_cast<uint32_t>(Channel);
    // Channel 70 is bit 6 of word 1. A negative channel has become a huge unsigned number and is
    // no member, which also keeps the index within the four words.
    const uint64_t member = channel < 256 ? Channels.Words[channel >> 6] >> (channel & 63) & 1u : 0;
    const uint64_t counted = member & static_cast<uint64_t>(DTime >= Lower) & static_cast<uint64_t>(DTime <= Upper);
    Counts += static_cast<int64_t>(counted);
    // The mask 0 - counted is all ones for a counted photon and zero otherwise, so either the
    // whole micro time or nothing is added.
    DSum += static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(DTime)) & (0 - counted));
  }
  void Marker(int64_t TimeTag, int32_t Markers) {
    // The qualified name avoids virtual dispatch; a plain call would come back through
    // TTimeTracer::GotMarker and recurse without end.
    T.TRecordAnalysis::GotMarker(TimeTag, Markers);
    Last = TimeTag;
    NextMCS(TimeTag);
    T.StoreMarkers(TimeTag, Markers);
  }
  void Overflow(int32_t Count) {
    T.TRecordAnalysis::GotOverflow(Count);
    // The T3 decoder reports an overflow after adding it to the correction, the T2 decoder before.
    Last = T.OflCorrection();
    NextMCS(Last);
  }
};

TTimeTracer::TTimeTracer() = default;

TTimeTracer::~TTimeTracer() {
  FreeChunks();
}

void TTimeTracer::FreeChunks() {
  PTraceChunk c = Chunks;
  while (c) {
    PTraceChunk next = c->Next;
    ::operator delete(c);
    c = next;
  }
  Chunks = nullptr;
  CurCh = nullptr;
}

void TTimeTracer::SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                                 const TVarValue& VarValue) {
  TRecordAnalysis::SetHeaderValue(AIdent, Idx, Typ, VarValue);
  if (AIdent == "MeasDesc_GlobalResolution")
    FGlobRes = VarValue.AsDouble();
  else if (AIdent == "MeasDesc_Resolution")
    FDecayRes = VarValue.AsDouble();
}

void TTimeTracer::PrepareRecording() {
  TRecordAnalysis::PrepareRecording();
  for (TMarkerPosition& m : FMarkerPositions) {
    m.Positions.assign(1000, 0);
    m.NextIdx = 0;
  }
  if (!FLocalHisto) FLocalHisto.reset(new uint16_t[kHistogramBins]());
  FLocalChannels.fill(0);
  FreeChunks();
  Chunks = NewChunk();
  CurCh = Chunks;
  TracePoints = 0;
  FGlobalLastTimeTag = 0;
  if (FTimeTraceBinWidth > 0 && FGlobRes > 0) {
    FMCSBinWidth = FTimeTraceBinWidth / FGlobRes;
    // A width that is a whole number of ticks but for the rounding of the division is that
    // number, so that a time tag on a bin end belongs to the earlier bin as it should.
    const double whole = std::round(FMCSBinWidth);
    // The tolerance is relative: at 40000 ticks it is 4e-8 of a tick, so a real fraction such as
    // 40000.5 is kept.
    if (whole >= 1 && std::abs(FMCSBinWidth - whole) <= whole * 1e-12) FMCSBinWidth = whole;
  } else {
    FMCSBinWidth = 10000;
    FLastError = "Illegal bin width or global resolution";
  }
  FMCSTime = FMCSBinWidth;
}

bool TTimeTracer::GotBlock(PMemBlock Block) {
  if (!CurCh) {
    FLastError = "TTimeTracer: GotBlock before PrepareRecording";
    return false;
  }
  THandlers handlers(*this);
  DecodeBlock(Block, handlers);
  return true;
}

void TTimeTracer::FinishRecording(int32_t StopReason) {
  TRecordAnalysis::FinishRecording(StopReason);
}

// Completes bins until the end lies at or after the tag. With a width of 10000 and the end at
// 10000, a tag of 25000 completes two bins and leaves the end at 30000. A full chunk is followed
// by a new one whose point 0 is the open bin.
void TTimeTracer::CloseBins(double TimeTag) {
  while (TimeTag > FMCSTime) {
    ++CurCh->Idx;
    ++TracePoints;
    if (CurCh->Idx >= TTraceChunk::kPoints) {
      PTraceChunk next = NewChunk();
      CurCh->Next = next;
      CurCh = next;
    } else {
      CurCh->Data[CurCh->Idx] = {0, 0};
    }
    FMCSTime += FMCSBinWidth;
  }
}

void TTimeTracer::GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  THandlers(*this).Photon(TimeTag, DTime, Channel);
}

void TTimeTracer::GotMarker(int64_t TimeTag, int32_t Markers) {
  THandlers(*this).Marker(TimeTag, Markers);
}

void TTimeTracer::GotOverflow(int32_t Count) {
  THandlers(*this).Overflow(Count);
}

void TTimeTracer::StoreMarkers(int64_t TimeTag, int32_t Markers) {
  for (int32_t i = 0; i < 4; ++i) {
    // Each set bit is one input: a value of 5 stores the same time tag for inputs 0 and 2.
    if (!(Markers >> i & 1)) continue;
    TMarkerPosition& m = FMarkerPositions[static_cast<size_t>(i)];
    if (m.NextIdx >= static_cast<int32_t>(m.Positions.size())) m.Positions.resize(static_cast<size_t>(m.NextIdx) + 1000);
    m.Positions[static_cast<size_t>(m.NextIdx)] = TimeTag;
    ++m.NextIdx;
  }
}

// Idx is the number of completed bins in a chunk, so stopping before it leaves out the open bin,
// while a full chunk yields all its points.
template <class TFill>
void TTimeTracer::Walk(int64_t Count, TFill&& Fill) const {
  int64_t i = 0;
  for (PTraceChunk c = Chunks; c && i < Count; c = c->Next)
    for (int32_t k = 0; k < c->Idx && i < Count; ++k, ++i) Fill(i, c->Data[k]);
}

bool TTimeTracer::GetTimeTrace(TCurve* ACurve) const {
  if (!ACurve) return false;
  const int64_t n = std::min<int64_t>(TracePoints, std::numeric_limits<int32_t>::max());
  std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
  Walk(n, [&](int64_t i, const TTracePoint& p) {
    x[static_cast<size_t>(i)] = static_cast<double>(i) * FTimeTraceBinWidth;
    y[static_cast<size_t>(i)] = static_cast<double>(p.Counts);
  });
  ACurve->Update(x, y);
  return true;
}

bool TTimeTracer::GetFastLTTrace(TCurve* ACurve) const {
  if (!ACurve) return false;
  const int64_t n = std::min<int64_t>(TracePoints, std::numeric_limits<int32_t>::max());
  std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
  Walk(n, [&](int64_t i, const TTracePoint& p) {
    x[static_cast<size_t>(i)] = static_cast<double>(i) * FTimeTraceBinWidth;
    y[static_cast<size_t>(i)] =
        p.Counts < 1 ? 0.0 : static_cast<double>(p.DTimeSum) / static_cast<double>(p.Counts) * FDecayRes;
  });
  ACurve->Update(x, y);
  return true;
}

bool TTimeTracer::GetMarker(int32_t MarkerIdx, std::vector<double>& Positions) const {
  Positions.clear();
  if (MarkerIdx < 0 || MarkerIdx > 3) return false;
  const TMarkerPosition& m = FMarkerPositions[static_cast<size_t>(MarkerIdx)];
  Positions.resize(static_cast<size_t>(m.NextIdx));
  for (int32_t i = 0; i < m.NextIdx; ++i)
    Positions[static_cast<size_t>(i)] = static_cast<double>(m.Positions[static_cast<size_t>(i)]) * FGlobRes;
  return true;
}

std::vector<TTracePoint> TTimeTracer::TracePointList() const {
  std::vector<TTracePoint> points(static_cast<size_t>(TracePoints));
  Walk(TracePoints, [&](int64_t i, const TTracePoint& p) { points[static_cast<size_t>(i)] = p; });
  return points;
}

}  // namespace vsk
