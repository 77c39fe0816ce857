/*
 * Plots the photon count of each measurement of a series against its number and files the finished
 * trace as a catalog curve plus a series result. Restart caches the series from the series value
 * and empties the curves. After that the main redraw, the icon redraw and the storage step sum the
 * count-rate histograms through CurrentValue and write the sum into the current entry of the
 * shared value array under FDataLock. While measurements remain, the storage step just fixes that
 * entry; it yields catalog objects when none is left.
 */
#include "liveview/SeriesLiveBase.h"

#include <QPainter>

#include <algorithm>

#include "data/VMRCatalog.h"
#include "data/VMRSeriesResult.h"
#include "engine/CountRateAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "liveview/LivePlotSupport.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {

TSeriesTrace1::TSeriesTrace1() {
  MainPlot = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
  MainPlot->SetXHasMinFixed(true);
  MainPlot->SetXHasMaxFixed(true);
  MainPlot->SetYHasMinFixed(true);
  MainPlot->SetYHasMaxFixed(true);
  MainPlot->SetXTitle("Measurement in series");
  MainPlot->SetYTitle("Intensity");
  MainPlot->SetYUnit("Counts");
  IconPlot = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
  IconPlot->SetForceNoAxis(true);
  IconPlot->SetXHasMinFixed(true);
  IconPlot->SetXHasMaxFixed(true);
  IconPlot->SetYHasMinFixed(true);
  IconPlot->SetYMinFixed(0);
  IconPlot->SetHasGlidingMax(true);
  IconPlot->SetYHasMaxFixed(false);
  IconPlot->SetXTitle(MainPlot->XTitle());
  IconPlot->SetYTitle(MainPlot->YTitle());
  IconPlot->SetXUnit(MainPlot->XUnit());
  IconPlot->SetYUnit(MainPlot->YUnit());
  MainCurve = MainPlot->NewCurve(0x00FF00, "Series Meter", nullptr);
  IconCurve = IconPlot->NewCurve(0x00FF00, "Series Meter", nullptr);
}

// The threads call the virtual redraws, so they must end here, while the plots, the lock and these
// overrides still exist; the base destructor would be too late.
TSeriesTrace1::~TSeriesTrace1() { StopThreads(); }

void TSeriesTrace1::Restart() {
  TSeriesLiveBase::Restart();
  std::lock_guard<std::mutex> g(FDataLock);
  FSeries = FSeriesValue ? FSeriesValue->FSeries : nullptr;
  // Without a series the plots keep their old range and points, and the redraws return early
  // because FSeries is null.
  if (!FSeries) return;
  const int32_t n = FSeries->GetNumberOfMeasurements();
  IconPlot->SetXMin(1);
  IconPlot->SetXMax(n);
  IconPlot->SetXMinFixed(1);
  IconPlot->SetXMaxFixed(n);
  IconPlot->SetXHasMinFixed(true);
  IconPlot->SetXHasMaxFixed(true);
  MainPlot->SetXMin(1);
  MainPlot->SetXMax(n);
  MainCurve->SetNumPoints(0);
  IconCurve->SetNumPoints(0);
}

// Adds the histogram bins from 0 to GetMaxDTime inclusive: counts 5, 0 and 7 with a maximum of 2
// give 12. A negative maximum skips the loop and gives 0.
int64_t TSeriesTrace1::CurrentValue() const {
  if (!FCRM) return 0;
  const int32_t top = FCRM->GetMaxDTime();
  int64_t sum = 0;
  for (int32_t b = 0; b <= top; ++b) sum += FCRM->GetChannelHistogram(FChannel, static_cast<uint16_t>(b));
  return sum;
}

void TSeriesTrace1::DrawSeries(QPainter& Canvas, const QRect& Rect, TTimeTrace& Plot, TCurve& Curve, bool Icon) {
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  std::lock_guard<std::mutex> g(FDataLock);
  if (!FSeries || !FSeriesValue || !FCRM) return;
  std::vector<double>& values = FSeriesValue->Values;
  const int32_t i = FSeries->GetCurrentMeasurement();
  if (i < 0 || i >= static_cast<int32_t>(values.size())) return;
  if (Curve.NumPoints() != i + 1) {
    Curve.SetNumPoints(i + 1);
    for (int32_t k = 0; k <= i; ++k) {
      Curve.SetX(k, GetCurveXVal(k));
      Curve.SetY(k, values[static_cast<size_t>(k)]);
    }
    // A single point gives no line, so the first measurement gets a second point of equal height a
    // tenth of a step further: x = 1 and 1 + 0.1 * (2 - 1) = 1.1.
    if (Curve.NumPoints() == 1) {
      const double x0 = GetCurveXVal(0);
      Curve.SetNumPoints(2);
      Curve.SetX(1, x0 + 0.1 * (GetCurveXVal(1) - x0));
      Curve.SetY(1, Curve.GetY(0));
    }
  }
  const double v = static_cast<double>(CurrentValue());
  // The stored entry follows the running measurement, so a later rebuild of the curve finds the
  // last value seen here.
  values[static_cast<size_t>(i)] = v;
  Curve.SetY(i, v);
  if (i == 0) Curve.SetY(1, v);
  if (Icon) LiveLogDebug("Sum = " + std::to_string(v));
  Curve.RecalcStatistics();
  // The limits go through the virtual GetCurveXVal, as the points do, so an override moves both
  // together.
  Plot.SetXMinFixed(GetCurveXVal(0));
  Plot.SetXMaxFixed(GetCurveXVal(FSeries->GetNumberOfMeasurements() - 1));
  Plot.SetYMinFixed(0);
  // Starts at 0, the fixed lower limit; the 3 % headroom turns a peak of 1000 into an axis end of
  // 1030.
  double top = 0;
  for (double y : Curve.YArray()) top = std::max(top, y);
  Plot.SetYMaxFixed(1.03 * top);
  Plot.Rescale();
  DrawPlotInto(Canvas, Plot, Rect);
}

void TSeriesTrace1::RedrawMain(QPainter& Canvas, const QRect& Rect) { DrawSeries(Canvas, Rect, *MainPlot, *MainCurve, false); }

void TSeriesTrace1::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  TSeriesLiveBase::RedrawIcon(Canvas, Rect);
  DrawSeries(Canvas, Rect, *IconPlot, *IconCurve, true);
}

void TSeriesTrace1::StatusOut(QPainter& Canvas, const QRect& Rect) {
  TSeriesLiveBase::StatusOut(Canvas, Rect);
  std::lock_guard<std::mutex> g(FDataLock);
  if (!FSeries || !FSeriesValue || !FCRM) return;
  Canvas.save();
  Canvas.setBrush(Qt::NoBrush);
  // drawText expects the baseline, hence the ascent; index 2 of 10 measurements reads 3/10.
  Canvas.drawText(Rect.left(), Rect.top() + Canvas.fontMetrics().ascent(),
                  QString("%1/%2").arg(FSeries->GetCurrentMeasurement() + 1).arg(FSeries->GetNumberOfMeasurements()));
  Canvas.restore();
}

TVMRObject* TSeriesTrace1::AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                                            TVMRObject*, TVMRObject*, const std::string&) {
  std::vector<double> values;
  TSeriesMeasurement* series = nullptr;
  {
    std::lock_guard<std::mutex> g(FDataLock);
    if (!Catalog || !FSeries || !FSeriesValue || !FCRM) return nullptr;
    const int32_t i = FSeries->GetCurrentMeasurement();
    if (i < 0 || i >= static_cast<int32_t>(FSeriesValue->Values.size())) return nullptr;
    // Written before the test for more measurements, so the count is kept even when nothing goes
    // into the catalog yet.
    FSeriesValue->Values[static_cast<size_t>(i)] = static_cast<double>(CurrentValue());
    if (FSeries->GetMoreMeasurements()) return nullptr;
    // The copy lets the curve be built without the lock. FDataLock is not recursive and RedrawIcon
    // takes it, so it must be free before the view draws its icon below.
    values = FSeriesValue->Values;
    series = FSeries;
  }
  auto* curve = Catalog->NewObject<TVMRCurve>();
  curve->SetName(GetSeriesResultName());
  std::vector<double> x(values.size());
  for (size_t k = 0; k < values.size(); ++k) x[k] = GetCurveXVal(static_cast<int32_t>(k));
  curve->SetCurve(x, values);
  curve->SetColor(MainCurve->Color());
  curve->ResetMinMax();
  for (const TGUID& guid : series->VMRFileList)
    if (TVMRObject* source = Catalog->GetVMRObject(guid)) curve->AddNewSource(source);
  if (AOnGetTags) AOnGetTags(nullptr, curve);
  DrawViewIcon(*this, curve->IconBitmap());
  TVMRSeriesResult* result = nullptr;
  if (dynamic_cast<TTimeSeries*>(series))
    result = Catalog->NewObject<TVMROnlineTimeSeriesResult>();
  else
    result = Catalog->NewObject<TVMROnlineMultiPointResult>();
  DrawViewIcon(*this, result->IconBitmap());
  result->SetName(GetSeriesResultName());
  result->SetSeriesTrace(curve);
  result->SetGroupIndex(LVIdx);
  {
    std::lock_guard<std::mutex> g(FDataLock);
    result->SetYTitle(MainPlot->YTitle());
    result->SetYUnit(MainPlot->YUnit());
  }
  for (size_t k = 0; k < series->VMRFileList.size(); ++k)
    result->SetAnalysisResultGUID(static_cast<int32_t>(k), series->VMRFileList[k]);
  // Tagging precedes SaveToFile, since tags added later would miss this save.
  if (AOnGetTags) AOnGetTags(this, result);
  result->SaveToFile();
  if (DoAutoExportASCII()) {
    const std::string file = GetExportFileName(Catalog->BaseFolder(), Name(), ".dat");
    // An invalid path costs just the text file: the result is already saved and is still returned.
    if (file.empty()) {
      LiveLogInfo("AutoExport: Export path not valid.");
    } else {
      std::lock_guard<std::mutex> g(FDataLock);
      IconPlot->ExportASCIIDefault(false, file);
    }
  }
  return result;
}

}  // namespace vsk
