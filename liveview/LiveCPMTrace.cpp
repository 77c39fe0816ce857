/*
 * Plots brightness as count rate times correlation amplitude for the sets A and B. Both redraws
 * follow the same path: PointCount sizes the window, CopyG0s takes a sorted private copy of the
 * amplitudes, GetTrace fills the count buffers, and FillPoints pairs each count with an amplitude
 * by age. The main picture works under FMainLock and the icon under FIconLock, each with its own
 * buffers and curves, so neither waits for the other's drawing.
 */
#include "liveview/LiveCPMTrace.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "engine/CRMAnalysis.h"
#include "liveview/LiveContext.h"
#include "liveview/LivePlotSupport.h"
#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineCorrelator.h"
#include "liveview/FCSLiveView.h"
#include "ui/plot/Curve.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {

namespace {

void SetUpPlot(TTimeTrace& Plot) {
  Plot.SetHasGlidingMax(true);
  Plot.SetYHasMinFixed(true);
  Plot.SetYMinFixed(0);
  Plot.SetYHasMaxFixed(false);
  Plot.SetXTitle("Time");
  Plot.SetXUnit("s");
  Plot.SetYTitle("Intensity");
  Plot.SetYUnit("cpm");
}

int32_t PointCount(double MaxTime, double Dt) {
  // The upper limit is also the size of the count buffers, so GetTrace is not asked for more than
  // they hold. 10 s at 20 ms gives 500 points; at 1 ms the 10000 are cut to 1000. Dt must not be
  // 0, which the callers test first.
  return std::clamp(static_cast<int32_t>(std::nearbyint(MaxTime / Dt)), 10, TLiveCPMTrace::kMaxPoints);
}

double FiniteOrZero(double v) { return std::isfinite(v) ? v : 0; }

}  // namespace

TLiveCPMTrace::TLiveCPMTrace() {
  SetName("molecular brightness");
  CpmPlot = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
  SetUpPlot(*CpmPlot);
  CpmPlot->SetYPrefix(pfKilo);
  MainA = CpmPlot->NewCurve(kFCSColorA, "A", nullptr);
  MainB = CpmPlot->NewCurve(kFCSColorB, "B", nullptr);
  IconPlot = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
  SetUpPlot(*IconPlot);
  IconPlot->SetForceNoAxis(true);
  IconA = IconPlot->NewCurve(kFCSColorA, "A", nullptr);
  IconB = IconPlot->NewCurve(kFCSColorB, "B", nullptr);
}

TLiveCPMTrace::~TLiveCPMTrace() { StopThreads(); }

std::vector<onlinefcs::TFCSValueTime> TLiveCPMTrace::CopyG0s() const {
  std::vector<onlinefcs::TFCSValueTime> list;
  // Without a tracer or result the list is empty, and FillPoints then leaves the shown curves at
  // 0.
  TOnlineFCSResult* ofr = FFCS ? FFCS->OFR() : nullptr;
  if (!ofr) return list;
  {
    // Held for the copy only; the sort works on the private list and does not hold up the
    // correlator.
    std::lock_guard<std::mutex> g(ofr->CurveLock);
    list = ofr->CurrentG0s;
  }
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.Time < b.Time; });
  return list;
}

void TLiveCPMTrace::FillPoints(TCurve& A, TCurve& B, const int64_t* CountsA, const int64_t* CountsB, int32_t N,
                               const std::vector<onlinefcs::TFCSValueTime>& G0s, bool IconMode) {
  const double dtA = FCountTraceA->IntegrationTime();
  const double dtB = FCountTraceB ? FCountTraceB->IntegrationTime() : dtA;
  const int64_t last = FCountTraceA->LastTimeTag();
  const double res = FCountTraceA->GlobalResolution();
  // Seconds between a job and the newest count, comparable with the age b of a point.
  const auto age = [&](size_t k) { return std::abs(static_cast<double>(G0s[k].Time - last)) * res; };
  const bool showA = FShowA, showB = FShowB;
  const int32_t count = static_cast<int32_t>(G0s.size());
  // -1 means that no job is old enough yet. The icon starts at the oldest job, so points from
  // before it get its amplitude instead of 0.
  int32_t j = IconMode && count > 0 ? 0 : -1;
  // Points go from oldest to newest, so j only moves forward through the sorted jobs. With jobs 8,
  // 5 and 2 s old, a point 4 s old takes the one of 5 s, the latest that is older than the point.
  for (int32_t i = 0; i < N; ++i) {
    const double b = (N - i - 1) * dtA;
    if (showA) A.SetX(i, -b), A.SetY(i, 0);
    if (showB) B.SetX(i, -b), B.SetY(i, 0);
    while (j + 1 < count && age(static_cast<size_t>(j + 1)) > b) ++j;
    // Points newer than the last job stay at 0 until another job follows: in the same example a
    // point 1 s old gets no value yet.
    if (j < 0 || (j == count - 1 && age(static_cast<size_t>(j)) > b)) continue;
    const auto& g = G0s[static_cast<size_t>(j)];
    // 50 counts in 0.01 s with an amplitude of 0.2 give 1000 counts per molecule and second. An
    // amplitude that is not finite is drawn as 0.
    if (showA) A.SetY(i, FiniteOrZero(static_cast<double>(CountsA[i]) * g.AA / dtA));
    if (showB) B.SetY(i, FiniteOrZero(static_cast<double>(CountsB[i]) * g.BB / dtB));
  }
}

void TLiveCPMTrace::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  if (!LiveMeasurement() || !FFCS || !FCountTraceA) return;
  std::lock_guard<std::mutex> g(FMainLock);
  if (FCountTraceA->IntegrationTime() == 0 || (FCountTraceB && FCountTraceB->IntegrationTime() == 0)) return;
  const std::vector<onlinefcs::TFCSValueTime> g0s = CopyG0s();
  // The main picture raises a window below 1 s to 1 s and stores it, so the icon sees the new
  // value too.
  if (FMaxTime < 1) FMaxTime = 1;
  const double dt = FCountTraceA->IntegrationTime();
  const int32_t n = PointCount(FMaxTime, dt);
  if (FShowA) {
    FCountTraceA->GetTrace(MainCRMBufferA.data(), static_cast<uint16_t>(n));
    if (MainA->NumPoints() < n) MainA->SetNumPoints(n);
  }
  if (FShowB) {
    if (FCountTraceB) {
      FCountTraceB->GetTrace(MainCRMBufferB.data(), static_cast<uint16_t>(n));
      if (MainB->NumPoints() < n) MainB->SetNumPoints(n);
    } else {
      // Turns set B off for the icon and the legend as well, since they read the same flag.
      FShowB = false;
    }
  }
  FillPoints(*MainA, *MainB, MainCRMBufferA.data(), MainCRMBufferB.data(), n, g0s, false);
  const TCurve* ref = FShowA ? MainA : MainB;
  if (ref->NumPoints() > 0) {
    CpmPlot->SetXHasMinFixed(true);
    CpmPlot->SetXHasMaxFixed(true);
    // The axis runs from the oldest point of a shown curve to 0, which is now.
    CpmPlot->SetXMinFixed(ref->GetX(0));
    CpmPlot->SetXMaxFixed(0);
  }
  // Has to follow FillPoints, or the statistics would describe the previous frame's points.
  MainA->RecalcStatistics();
  MainB->RecalcStatistics();
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  CpmPlot->Rescale();
  DrawPlotInto(Canvas, *CpmPlot, Rect);
}

void TLiveCPMTrace::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  if (!LiveMeasurement() || !FFCS || !FCountTraceA || !FCountTraceB) return;
  // Copied before the base call, which receives Rect by reference, so the plot covers the area as
  // it was handed in.
  const QRect plotRect = Rect;
  if (FCountTraceA->IntegrationTime() == 0) return;
  TLiveViewBase::RedrawIcon(Canvas, Rect);
  std::lock_guard<std::mutex> g(FIconLock);
  // A negative window counts as 0 here, which PointCount turns into its minimum of 10 points.
  const int32_t n = PointCount(std::max<float>(FMaxTime, 0), FCountTraceA->IntegrationTime());
  const std::vector<onlinefcs::TFCSValueTime> g0s = CopyG0s();
  if (FShowA) {
    FCountTraceA->GetTrace(IconCRMBufferA.data(), static_cast<uint16_t>(n));
    if (IconA->NumPoints() < n) IconA->SetNumPoints(n);
  }
  if (FShowB) {
    FCountTraceB->GetTrace(IconCRMBufferB.data(), static_cast<uint16_t>(n));
    if (IconB->NumPoints() < n) IconB->SetNumPoints(n);
  }
  FillPoints(*IconA, *IconB, IconCRMBufferA.data(), IconCRMBufferB.data(), n, g0s, true);
  IconA->RecalcStatistics();
  IconB->RecalcStatistics();
  IconPlot->Rescale();
  DrawPlotInto(Canvas, *IconPlot, plotRect);
}

void TLiveCPMTrace::StatusOut(QPainter& Canvas, const QRect& Rect) {
  TLiveViewBase::StatusOut(Canvas, Rect);
  // A hidden set is passed as null in its place in the list.
  DrawCurveLegend(Canvas, Rect, {FShowA ? IconA : nullptr, FShowB ? IconB : nullptr});
}

}  // namespace vsk
