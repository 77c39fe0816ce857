/*
 * Builds one lifetime histogram per channel selection over the points of a series. UpdatePoint
 * writes the current point's photon count and lifetime into the rows of the series value object,
 * then has the histogrammers read all rows back through AvLT and Weight. Main picture, icon and
 * storage all start with that step under FDataLock, and then take the bins as curve points.
 * Restart must follow the channel and series setup, because it picks up the series and the
 * time-zero channel from them.
 */
#include "liveview/SeriesHistoChan.h"

#include <QPainter>

#include "ui/plot/Histogrammer.h"
#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRSeriesResult.h"
#include "engine/CountRateAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "liveview/LivePlotSupport.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/Curve.h"

namespace vsk {

TSeriesHistoChan::TSeriesHistoChan() {
  IconPlot = std::make_unique<TSimple>(TPlotRect{0, 0, 10, 10}, nullptr);
  IconPlot->SetForceNoAxis(true);
  IconPlot->SetYHasMinFixed(true);
  IconPlot->SetYMinFixed(0);
}

TSeriesHistoChan::~TSeriesHistoChan() { StopThreads(); }

// Called back by the histogrammers during RecalcHistogram, so UpdatePoint has already checked
// FSeriesValue and the lock is held. Rows can differ in length, hence the column check for each
// row.
double TSeriesHistoChan::AvLT(int32_t Point, int32_t Column) const {
  const auto& rows = FSeriesValue->Values;
  if (Point < 0 || Point >= static_cast<int32_t>(rows.size())) return 0;
  const auto& row = rows[static_cast<size_t>(Point)];
  return Column >= 0 && Column < static_cast<int32_t>(row.size()) ? row[static_cast<size_t>(Column)].AvLT : 0;
}

// A weight of 1 makes a bin count points; otherwise it sums their photon counts, and a point
// without an entry adds nothing.
double TSeriesHistoChan::Weight(int32_t Point, int32_t Column) const {
  if (!FUseIntensityWeight) return 1;
  const auto& rows = FSeriesValue->Values;
  if (Point < 0 || Point >= static_cast<int32_t>(rows.size())) return 0;
  const auto& row = rows[static_cast<size_t>(Point)];
  return Column >= 0 && Column < static_cast<int32_t>(row.size()) ? row[static_cast<size_t>(Column)].Intensity : 0;
}

bool TSeriesHistoChan::AddChannel(const TSeriesChanSel& ChanSel, TColor AColor, const std::string& AName) {
  std::lock_guard<std::mutex> g(FDataLock);
  // The histogrammers below get the range by value while FillCurve reads the field, so the maximum
  // has to be set before the first channel and left alone afterwards.
  if (FSeriesHistoMaxLT <= 0) {
    LiveLogInfo("MinLT >= MaxLT. Not adding this channel.");
    return false;
  }
  if (static_cast<int32_t>(FChannels.size()) >= kMaxChannels) {
    LiveLogWarn("Series histogram: no more than 5 channel selections per view, " + AName + " left out.");
    return false;
  }
  // The position in this list is also the index into the plots, curves and both histogrammer
  // lists, so they must grow together.
  FChannels.push_back(ChanSel);
  auto plot = std::make_unique<TSimple>(TPlotRect{0, 0, 10, 10}, nullptr);
  plot->SetXTitle("Lifetime");
  plot->SetXUnit("ns");
  plot->SetYTitle("Occurence");
  plot->SetYUnit(FUseIntensityWeight ? "kcnts" : "");
  plot->SetYHasMinFixed(true);
  plot->SetYMinFixed(0);
  AddSeriesChannelPlot(std::move(plot), *IconPlot, MainPlots, MainCurves, IconCurves, AColor, AName);
  for (auto* hists : {&IconHists, &MainHists}) {
    auto h = std::make_unique<THistogrammer>("LT Histo");
    h->AddParameter(
        "Lifetime", ChanSel.ChIdx, 0, FSeriesHistoMaxLT, kBins,
        [this](THistogrammer*, int32_t Col, int32_t Idx, double& V) { V = AvLT(Idx, Col); }, axX, false, false, "",
        0xFFFFFF, false);
    h->AddWeighting(ChanSel.ChIdx, [this](THistogrammer*, int32_t Col, int32_t Idx, double& V) { V = Weight(Idx, Col); });
    hists->push_back(std::move(h));
  }
  return true;
}

void TSeriesHistoChan::Restart() {
  TSeriesLiveBase::Restart();
  std::lock_guard<std::mutex> g(FDataLock);
  FSeries = FSeriesValue ? FSeriesValue->FSeries : nullptr;
  FMainChannel = TimeZeroChannel(FChannels);
}

// Safe to repeat for the same point: the entry is overwritten rather than added to, so more
// frequent redraws don't change the histogram.
bool TSeriesHistoChan::UpdatePoint(std::vector<std::unique_ptr<THistogrammer>>& Hists) {
  if (!FSeries || !FSeriesValue || !FCRM) return false;
  auto& rows = FSeriesValue->Values;
  const int32_t m = FSeries->GetCurrentMeasurement();
  if (m < 0 || m >= static_cast<int32_t>(rows.size())) return false;
  auto& row = rows[static_cast<size_t>(m)];
  const double t0 = GetTimeZero(FCRM, FMainChannel);
  for (size_t i = 0; i < FChannels.size(); ++i) {
    const TSeriesChanSel& sel = FChannels[i];
    if (sel.ChIdx < 0) continue;
    // Widens only the current point's row, up to the column this selection writes.
    if (static_cast<size_t>(sel.ChIdx) >= row.size()) row.resize(static_cast<size_t>(sel.ChIdx) + 1);
    const TPointSums sums = SumPointPhotons(*FCRM, sel.ChSel);
    row[static_cast<size_t>(sel.ChIdx)] = {sums.N, FastLifetimeNs(sums, t0, FCRM->DecayResolution())};
    THistogrammer& h = *Hists[i];
    // The measurement index starts at 0, so at m = 4 the histogram covers the five points 0 to 4.
    if (h.GetNumValues() != m + 1) h.SetNumValues(m + 1);
    h.RecalcHistogram();
  }
  return true;
}

// Each x is the lower edge of its bin: with a maximum of 10 ns, bin 25 lies at 2.5 ns. Weighted
// sums are shown in thousands to match the "kcnts" unit, so 2500 photons give 2.5.
void TSeriesHistoChan::FillCurve(TCurve& Curve, THistogrammer& Hist) const {
  const THistogramParameter* p = Hist.GetXPar(0);
  Curve.SetNumPoints(kBins);
  for (int32_t k = 0; k < kBins; ++k) {
    Curve.SetX(k, k * FSeriesHistoMaxLT / kBins);
    const double y = p ? p->GetMargDistr(k) : 0;
    Curve.SetY(k, FUseIntensityWeight ? y / 1000.0 : y);
  }
  Curve.RecalcStatistics();
}

void TSeriesHistoChan::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  std::lock_guard<std::mutex> g(FDataLock);
  // The check for no plots also protects the division by their number below.
  if (MainPlots.empty() || !UpdatePoint(MainHists)) return;
  // Whole pixels only: three plots in a height of 500 get 166 each, and the last two rows keep the
  // panel colour.
  const int32_t h = Rect.height() / static_cast<int32_t>(MainPlots.size());
  for (size_t i = 0; i < MainPlots.size(); ++i) {
    FillCurve(*MainCurves[i], *MainHists[i]);
    MainPlots[i]->Rescale();
    DrawPlotInto(Canvas, *MainPlots[i], QRect(Rect.left(), Rect.top() + static_cast<int32_t>(i) * h, Rect.width(), h));
  }
}

void TSeriesHistoChan::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  // The base goes first because it shrinks Rect to the free inner area, which is all that is
  // filled and drawn on here.
  TSeriesLiveBase::RedrawIcon(Canvas, Rect);
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  std::lock_guard<std::mutex> g(FDataLock);
  if (!UpdatePoint(IconHists)) return;
  const QString count = QString("%1/%2").arg(FSeries->GetCurrentMeasurement() + 1).arg(FSeries->GetNumberOfMeasurements());
  for (size_t i = 0; i < IconCurves.size(); ++i) {
    FillCurve(*IconCurves[i], *IconHists[i]);
    IconPlot->Rescale();
    DrawPlotInto(Canvas, *IconPlot, Rect);
    Canvas.save();
    Canvas.setPen(Qt::white);
    const QFontMetrics fm = Canvas.fontMetrics();
    const int32_t top = Rect.bottom() - fm.height();
    Canvas.fillRect(QRect(Rect.left() + 3, top, fm.horizontalAdvance(count), fm.height()), ToQColor(StyleColors().Panel));
    // drawText expects the baseline, so the ascent is added to the top of the text box.
    Canvas.drawText(Rect.left() + 3, top + fm.ascent(), count);
    Canvas.restore();
  }
}

TVMRObject* TSeriesHistoChan::AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                                               TVMRObject*, TVMRObject*, const std::string&) {
  std::vector<std::vector<double>> xs, ys;
  TSeriesMeasurement* series = nullptr;
  {
    // The bins are copied under the lock and the catalog work follows without it. RedrawIcon takes
    // this same non-recursive mutex, so drawing the icon while holding it would deadlock.
    std::lock_guard<std::mutex> g(FDataLock);
    if (!Catalog || !UpdatePoint(MainHists)) return nullptr;
    // Tested after UpdatePoint, so the current point's values are kept even when nothing goes into
    // the catalog yet.
    if (FSeries->GetMoreMeasurements() || FSeries->IsExpandable()) return nullptr;
    series = FSeries;
    for (size_t i = 0; i < FChannels.size(); ++i) {
      const THistogramParameter* p = MainHists[i]->GetXPar(0);
      std::vector<double> x(kBins), y(kBins);
      // Same edges and scaling as FillCurve; the two must stay in step, since the stored axis
      // units come from the plots.
      for (int32_t k = 0; k < kBins; ++k) {
        x[static_cast<size_t>(k)] = k * FSeriesHistoMaxLT / kBins;
        const double v = p ? p->GetMargDistr(k) : 0;
        y[static_cast<size_t>(k)] = FUseIntensityWeight ? v / 1000.0 : v;
      }
      xs.push_back(std::move(x));
      ys.push_back(std::move(y));
    }
  }
  TVMRObject* first = nullptr;
  for (size_t i = 0; i < xs.size(); ++i) {
    auto* curve = Catalog->NewObject<TVMRCurve>();
    curve->SetName("Series Lifetime Histogram");
    curve->SetCurve(xs[i], ys[i]);
    std::string xTitle, xUnit, yTitle, yUnit;
    {
      std::lock_guard<std::mutex> g(FDataLock);
      curve->SetColor(MainCurves[i]->Color());
      xTitle = MainPlots[i]->XTitle();
      xUnit = MainPlots[i]->XUnit();
      yTitle = MainPlots[i]->YTitle();
      yUnit = MainPlots[i]->YUnit();
    }
    curve->ResetMinMax();
    if (AOnGetTags) AOnGetTags(nullptr, curve);
    DrawViewIcon(*this, curve->IconBitmap());
    // The index keeps selections apart: the third one (i = 2) of view 3 gets 20003.
    TVMRSeriesResult* result =
        StoreSeriesTraceResult(*this, *Catalog, *series, curve, "Series Lifetime Histogram",
                               static_cast<int64_t>(i) * 10000 + LVIdx, yTitle, yUnit, AOnGetTags, xTitle, xUnit);
    if (!first) first = result;
  }
  if (DoAutoExportASCII()) AutoExportSeriesPlot(*this, Catalog->BaseFolder(), "Series_" + Name(), *IconPlot, FDataLock);
  return first;
}

}  // namespace vsk
