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

// The decoder's events straight to the tracer's own handlers: no virtual call per record.
struct TTimeTracer::THandlers {
  TTimeTracer& T;
  void Photon(int64_t TimeTag, int32_t DTime, int32_t Channel) { T.TTimeTracer::GotPhoton(TimeTag, DTime, Channel); }
  void Marker(int64_t TimeTag, int32_t Markers) { T.TTimeTracer::GotMarker(TimeTag, Markers); }
  void Overflow(int32_t Count) { T.TTimeTracer::GotOverflow(Count); }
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
    if (whole >= 1 && std::abs(FMCSBinWidth - whole) <= whole * 1e-12) FMCSBinWidth = whole;
  } else {
    FMCSBinWidth = 10000;
    FLastError = "Illegal bin width or global resolution";
  }
  FMCSTime = FMCSBinWidth;
}

bool TTimeTracer::GotBlock(PMemBlock Block) {
  THandlers handlers{*this};
  DecodeBlock(Block, handlers);
  return true;
}

void TTimeTracer::FinishRecording(int32_t StopReason) {
  TRecordAnalysis::FinishRecording(StopReason);
}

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
  // The decoder has already mapped the photon through the PIE map, when there is one.
  CountPhoton(DTime, Channel);
  FGlobalLastTimeTag = TimeTag;
  NextMCS(TimeTag);
  if (FChannels.Has(Channel) && DTime >= FLowerTimeGate && DTime <= FUpperTimeGate) {
    TTracePoint& p = CurCh->Data[CurCh->Idx];
    ++p.Counts;
    p.DTimeSum += DTime;
  }
}

void TTimeTracer::GotMarker(int64_t TimeTag, int32_t Markers) {
  TRecordAnalysis::GotMarker(TimeTag, Markers);
  FGlobalLastTimeTag = TimeTag;
  NextMCS(TimeTag);
  for (int32_t i = 0; i < 4; ++i) {
    if (!(Markers >> i & 1)) continue;
    TMarkerPosition& m = FMarkerPositions[static_cast<size_t>(i)];
    if (m.NextIdx >= static_cast<int32_t>(m.Positions.size())) m.Positions.resize(static_cast<size_t>(m.NextIdx) + 1000);
    m.Positions[static_cast<size_t>(m.NextIdx)] = TimeTag;
    ++m.NextIdx;
  }
}

void TTimeTracer::GotOverflow(int32_t Count) {
  TRecordAnalysis::GotOverflow(Count);
  // The T3 decoder reports an overflow after adding it to the correction, the T2 decoder before.
  FGlobalLastTimeTag = OflCorrection();
  NextMCS(FGlobalLastTimeTag);
}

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
