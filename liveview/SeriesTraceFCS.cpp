/*
 * Traces photon count, fast lifetime and up to two molecular-brightness values per series
 * measurement in up to three stacked plots, and files the enabled traces when the series ends.
 * Restart makes the plots and curves and caches the series, so the show flags, the series value
 * and the tracer must be set before it. A redraw goes through UpdateCurves, where ComputePoint
 * refreshes the current entry and the curves follow the value array; the storage step calls
 * ComputePoint itself. FDataLock covers entries and plots, and the CurveLock of the tracer's
 * result is taken briefly inside it.
 */
#include "liveview/SeriesTraceFCS.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRSeriesResult.h"
#include "engine/CountRateAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "liveview/FCSLiveView.h"
#include "liveview/LivePlotSupport.h"
#include "liveview/SeriesTraceChan.h"
#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineCorrelator.h"
#include "ui/plot/Curve.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {

namespace {

struct TTraceDef {
  const char* YTitle;
  const char* YUnit;
  TPrefix Prefix;
  TColor Color;
  const char* CurveName;
  const char* StoredName;
};
// The row index is the trace number used for Field, the curve arrays and the result groups. PlotOf
// maps 0, 1, 2, 3 to plots 0, 1, 2, 2, so rows 2 and 3 need the same axis title and unit.
constexpr TTraceDef kTraces[4] = {
    {"Intensity", "cnts", pfKilo, 0x00FF00, "Intensity", "Series Trace Intensity"},
    {"Lifetime", "s", pfNano, 0x0000FF, "Lifetime", "Series Trace FastLT"},
    {"Mol. brightness", "cpsm", pfNone, 0xFFFFFF, "Mol. brightn. A", "Series Trace Molecular brightness A"},
    {"Mol. brightness", "cpsm", pfNone, 0x00FFFF, "Mol. brightn. B", "Series Trace Molecular brightness B"},
};
// The plot of each trace: the two brightness traces share one.
constexpr int32_t PlotOf(int32_t Trace) {
  return Trace < 2 ? Trace : 2;
}

// Expects a trace from 0 to 3; 2 and 3 select MolBright[0] and MolBright[1].
double& Field(TFCSValue& V, int32_t Trace) {
  return Trace == 0 ? V.Intensity : Trace == 1 ? V.FastLT : V.MolBright[Trace - 2];
}

// NaN entries count neither in the sum nor in n: 2, NaN, 4 give 3. With no number left the mean is
// 0 instead of 0 / 0.
double MeanOfNumbers(const std::vector<onlinefcs::TFCSValueTime>& List, bool A) {
  double sum = 0;
  int32_t n = 0;
  for (const auto& v : List) {
    const float g = A ? v.AA : v.BB;
    if (std::isnan(g)) continue;
    sum += g;
    ++n;
  }
  return n > 0 ? sum / n : 0;
}

// Catches the brightness quotient when no time has elapsed: dividing by 0 s gives infinity or NaN,
// which must not reach the stored values.
double FiniteOrZero(double v) {
  return std::isfinite(v) ? v : 0;
}

}  // namespace

TSeriesTraceFCS::TSeriesTraceFCS() = default;

TSeriesTraceFCS::~TSeriesTraceFCS() {
  // The threads must end before the plots and curves go.
  StopThreads();
}

// Existing plots and curves are kept, so a repeated Restart adds no duplicates, and trace 3 joins
// the plot that trace 2 has made.
void TSeriesTraceFCS::MakePlot(int32_t Trace) {
  const int32_t p = PlotOf(Trace);
  const TTraceDef& d = kTraces[Trace];
  if (!MainPlot[p]) {
    auto main = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
    main->SetXTitle("Measurement in series");
    main->SetXUnit("");
    main->SetYTitle(d.YTitle);
    main->SetYUnit(d.YUnit);
    if (p < 2) main->SetYPrefix(d.Prefix);
    auto icon = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
    icon->SetForceNoAxis(true);
    icon->SetXTitle(main->XTitle());
    icon->SetXUnit(main->XUnit());
    icon->SetYTitle(main->YTitle());
    icon->SetYUnit(main->YUnit());
    if (p < 2) icon->SetYPrefix(d.Prefix);
    MainPlot[p] = std::move(main);
    IconPlot[p] = std::move(icon);
  }
  if (!MainCurve[Trace]) {
    MainCurve[Trace] = MainPlot[p]->NewCurve(d.Color, d.CurveName, nullptr);
    IconCurve[Trace] = IconPlot[p]->NewCurve(d.Color, d.CurveName, nullptr);
  }
}

void TSeriesTraceFCS::Restart() {
  TSeriesLiveBase::Restart();
  std::lock_guard<std::mutex> g(FDataLock);
  FNumSubplots = 0;
  if (FShowIntensity) {
    ++FNumSubplots;
    MakePlot(0);
  }
  if (FShowFastLT) {
    ++FNumSubplots;
    MakePlot(1);
  }
  if (FShowMolBright && (FUseA || FUseB) && FFCSTracer) {
    if (FFCSTracer->ChannelA == FFCSTracer->ChannelB) FUseB = false;
    // Both brightness traces draw in one plot, so together they take one band.
    ++FNumSubplots;
    if (FUseA) MakePlot(2);
    if (FUseB) MakePlot(3);
  }
  FSeries = FSeriesValue ? FSeriesValue->FSeries : nullptr;
  if (!FSeries) return;
  const int32_t n = FSeries->GetNumberOfMeasurements();
  for (auto* plots : {&MainPlot, &IconPlot})
    for (auto& p : *plots) {
      if (!p) continue;
      p->SetXHasMinFixed(true);
      p->SetXHasMaxFixed(true);
      p->SetXMinFixed(1);
      p->SetXMaxFixed(n);
      p->SetTightScalingY(false);
    }
  for (int32_t t = 0; t < 4; ++t) {
    // An emptied curve fails the point-count test in UpdateCurves and is rebuilt there from the
    // new series' values.
    if (MainCurve[t]) MainCurve[t]->SetNumPoints(0);
    if (IconCurve[t]) IconCurve[t]->SetNumPoints(0);
  }
}

// Fills the fields of the enabled traces and leaves the others as they are. The caller holds
// FDataLock and has checked FCrm for null.
void TSeriesTraceFCS::ComputePoint(TFCSValue& Value) const {
  if (FShowIntensity || FShowFastLT) {
    const TPointSums sums = SumChannelPhotons(*FCrm, FChannel);
    if (FShowIntensity) Value.Intensity = sums.N;
    // The lifetime is stored in seconds and its plot has the nano prefix, so 2.5 ns is kept as
    // 2.5e-9.
    if (FShowFastLT)
      Value.FastLT = FastLifetimeNs(sums, GetTimeZero(FCrm, FChannel), FCrm->DecayResolution()) * 1e-9;
  }
  if (FShowMolBright && (FUseA || FUseB) && FFCSTracer && FFCSTracer->OFR()) {
    TOnlineFCSResult& ofr = *FFCSTracer->OFR();
    std::vector<onlinefcs::TFCSValueTime> g0s;
    {
      // Copied under the result's own lock, so the averaging and photon sums below do not hold up
      // other users of the list.
      std::lock_guard<std::mutex> c(ofr.CurveLock);
      g0s = ofr.CurrentG0s;
    }
    double a = 0, b = 0;
    if (!g0s.empty()) {
      // The last time tag gives the elapsed time. Photons times the mean of the list over that
      // time is the brightness: 50000 photons, a mean of 0.2 and 10 s give 1000.
      const double seconds = static_cast<double>(FCrm->GetLastTimeTag()) * FCrm->GlobalResolution();
      a = FiniteOrZero(SumPointPhotons(*FCrm, FFCSTracer->ChannelA).N * MeanOfNumbers(g0s, true) / seconds);
      b = FiniteOrZero(SumPointPhotons(*FCrm, FFCSTracer->ChannelB).N * MeanOfNumbers(g0s, false) / seconds);
    }
    if (FUseA) Value.MolBright[0] = a;
    if (FUseB) Value.MolBright[1] = b;
  }
}

bool TSeriesTraceFCS::UpdateCurves(TCurve* const (&Curves)[4]) {
  if (FNumSubplots == 0 || !FSeries || !FSeriesValue || !FCrm) return false;
  auto& values = FSeriesValue->Values;
  const int32_t m = FSeries->GetCurrentMeasurement();
  if (m < 0 || m >= static_cast<int32_t>(values.size())) return false;
  // Runs once before the loop, so the curves of this pass show the same state of the measurement.
  ComputePoint(values[static_cast<size_t>(m)]);
  for (int32_t t = 0; t < 4; ++t) {
    TCurve* c = Curves[t];
    if (!c) continue;
    const int32_t want = m == 0 ? 2 : m + 1;
    // Two points also occur at m = 1, with a last x of 2 instead of 1.1; the x test tells the
    // cases apart and triggers the rebuild.
    if (c->NumPoints() != want || c->GetX(want - 1) != (m == 0 ? 1.1 : m + 1.0)) {
      c->SetNumPoints(m + 1);
      for (int32_t j = 0; j <= m; ++j) {
        c->SetX(j, j + 1);
        c->SetY(j, Field(values[static_cast<size_t>(j)], t));
      }
      if (m == 0) {
        c->SetNumPoints(2);
        c->SetX(1, 1.1);
      }
    }
    c->SetY(m, Field(values[static_cast<size_t>(m)], t));
    // Keeps the short line of the first measurement level while its value changes.
    if (m == 0) c->SetY(1, c->GetY(0));
    c->RecalcStatistics();
  }
  return true;
}

void TSeriesTraceFCS::DrawPlots(QPainter& Canvas, const QRect& Rect,
                                std::unique_ptr<TTimeTrace> (&Plots)[3]) {
  const int32_t h = Rect.height() / FNumSubplots;
  int32_t band = 0;
  for (auto& p : Plots) {
    // Bands are numbered by plots drawn, not by slot: without an intensity plot, the lifetime plot
    // in slot 1 moves to the top band.
    if (!p || band >= FNumSubplots) continue;
    p->Rescale();
    DrawPlotInto(Canvas, *p, QRect(Rect.left(), Rect.top() + band * h, Rect.width(), h));
    ++band;
  }
}

void TSeriesTraceFCS::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  std::lock_guard<std::mutex> g(FDataLock);
  // Tested before the fill, so a view without data leaves the canvas as it is. The test also keeps
  // DrawPlots from dividing by 0.
  if (FNumSubplots == 0 || !FSeries || !FSeriesValue || !FCrm) return;
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  if (!UpdateCurves(MainCurve)) return;
  DrawPlots(Canvas, Rect, MainPlot);
}

void TSeriesTraceFCS::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  TSeriesLiveBase::RedrawIcon(Canvas, Rect);
  std::lock_guard<std::mutex> g(FDataLock);
  if (FNumSubplots == 0 || !FSeries || !FSeriesValue || !FCrm) return;
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  if (!UpdateCurves(IconCurve)) return;
  DrawPlots(Canvas, Rect, IconPlot);
}

void TSeriesTraceFCS::StatusOut(QPainter& Canvas, const QRect& Rect) {
  TSeriesLiveBase::StatusOut(Canvas, Rect);
  std::lock_guard<std::mutex> g(FDataLock);
  DrawCurveLegend(Canvas, Rect, {MainCurve[0], MainCurve[1], MainCurve[2], MainCurve[3]});
}

TVMRObject* TSeriesTraceFCS::AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx,
                                              const TOnGetTags& AOnGetTags, TVMRObject* ParentWJF,
                                              TVMRObject* ParentSDVR, const std::string&) {
  std::vector<TFCSValue> values;
  TSeriesMeasurement* series = nullptr;
  bool traces[4] = {};
  {
    std::lock_guard<std::mutex> g(FDataLock);
    if (!Catalog || FNumSubplots == 0 || !FSeries || !FSeriesValue || !FCrm) return nullptr;
    const int32_t m = FSeries->GetCurrentMeasurement();
    if (m < 0 || m >= static_cast<int32_t>(FSeriesValue->Values.size())) return nullptr;
    // Fixes the value of this measurement even when the series goes on and the next test returns
    // null.
    ComputePoint(FSeriesValue->Values[static_cast<size_t>(m)]);
    if (FSeries->GetMoreMeasurements()) return nullptr;
    values = FSeriesValue->Values;
    series = FSeries;
    // The choice of traces is made once under the lock and includes the curve pointers, so the
    // loop below meets no null curve.
    traces[0] = FShowIntensity && MainCurve[0];
    traces[1] = FShowFastLT && MainCurve[1];
    traces[2] = FShowMolBright && FUseA && MainCurve[2];
    traces[3] = FShowMolBright && FUseB && MainCurve[3];
  }
  TVMRObject* first = nullptr;
  for (int32_t t = 0; t < 4; ++t) {
    if (!traces[t]) continue;
    auto* curve = Catalog->NewObject<TVMRCurve>();
    curve->SetName(kTraces[t].StoredName);
    std::vector<double> x(values.size()), y(values.size());
    for (size_t k = 0; k < values.size(); ++k) {
      x[k] = static_cast<double>(k + 1);
      y[k] = Field(values[k], t);
    }
    curve->SetCurve(x, y);
    std::string yTitle, yUnit;
    {
      std::lock_guard<std::mutex> g(FDataLock);
      curve->SetColor(MainCurve[t]->Color());
      yTitle = MainPlot[PlotOf(t)]->YTitle();
      yUnit = MainPlot[PlotOf(t)]->YUnit();
    }
    curve->ResetMinMax();
    // The parents become sources of the curve, when given.
    if (ParentWJF) curve->AddNewSource(ParentWJF);
    if (ParentSDVR) curve->AddNewSource(ParentSDVR);
    if (AOnGetTags) AOnGetTags(nullptr, curve);
    DrawViewIcon(*this, curve->IconBitmap());
    // The step of 10000 separates the traces of one view: trace 3 with LVIdx 4 goes into group
    // 30004.
    TVMRSeriesResult* result =
        StoreSeriesTraceResult(*this, *Catalog, *series, curve, kTraces[t].StoredName,
                               LVIdx + static_cast<int64_t>(t) * 10000, yTitle, yUnit, AOnGetTags);
    if (t == 0) first = result;
  }
  if (DoAutoExportASCII()) {
    // Exports per plot, not per trace, so the two brightness curves share one file.
    for (int32_t p = 0; p < 3; ++p) {
      std::string title;
      {
        // This block must end before AutoExportSeriesPlot, which locks FDataLock itself.
        std::lock_guard<std::mutex> g(FDataLock);
        const bool shown = p == 0   ? FShowIntensity
                           : p == 1 ? FShowFastLT
                                    : FShowMolBright && (FUseA || FUseB);
        if (!shown || !MainPlot[p]) continue;
        title = MainPlot[p]->YTitle();
      }
      AutoExportSeriesPlot(*this, Catalog->BaseFolder(), "Series_" + title, *IconPlot[p], FDataLock);
    }
  }
  return first;
}

}  // namespace vsk
