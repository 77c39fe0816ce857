/*
 * Turns decay histograms into one value per series point and channel selection, draws the values
 * as stacked traces or one combined icon, and files them when the series is complete. PointValue
 * makes kilocounts or a fast lifetime from the sums of SumPointPhotons. UpdateCurves and the
 * storage step both write that value into the current row of the shared series value, so both work
 * under FDataLock. The display mode must be set before the selections, whose titles and units
 * depend on it, and Restart must follow them, because it picks the time-zero channel.
 */
#include "liveview/SeriesTraceChan.h"

#include <QPainter>

#include <algorithm>

#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRSeriesResult.h"
#include "engine/CountRateAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "liveview/LivePlotSupport.h"
#include "ui/plot/Curve.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {

namespace {

// Adds to N and S instead of setting them, so a selection can accumulate several channels. With 4
// photons in bin 2 and 6 in bin 3, N grows by 10 and S by 4 * 2 + 6 * 3 = 26; S / N is then the
// mean bin, 2.6.
void AddChannelPhotons(const TCountRateAnalysis& Analysis, int32_t Channel, int32_t Top, int64_t& N,
                       int64_t& S) {
  for (int32_t k = 0; k <= Top; ++k) {
    const int64_t h = Analysis.GetChannelHistogram(Channel, static_cast<uint16_t>(k));
    N += h;
    S += h * k;
  }
}

}  // namespace

TPointSums SumPointPhotons(const TCountRateAnalysis& Analysis, const TChannelSet& Channels) {
  TPointSums sums;
  const int32_t top = Analysis.GetMaxDTime();
  // A negative top bin leaves both sums at 0, which FastLifetimeNs takes without dividing by zero.
  if (top < 0) return sums;
  int64_t n = 0, s = 0;
  for (size_t c = 0; c < Channels.size(); ++c)
    if (Channels.test(c)) AddChannelPhotons(Analysis, static_cast<int32_t>(c), top, n, s);
  sums.N = static_cast<double>(n);
  sums.S = static_cast<double>(s);
  return sums;
}

TPointSums SumChannelPhotons(const TCountRateAnalysis& Analysis, int32_t Channel) {
  TPointSums sums;
  const int32_t top = Analysis.GetMaxDTime();
  if (top < 0) return sums;
  int64_t n = 0, s = 0;
  AddChannelPhotons(Analysis, Channel, top, n, s);
  sums.N = static_cast<double>(n);
  sums.S = static_cast<double>(s);
  return sums;
}

// Mean bin minus time zero, scaled to nanoseconds: N = 10, S = 26, T0 = 1 and 1e-10 s per bin give
// 1.6 * 0.1 = 0.16 ns. Without photons the divisor is 1 and the result is -T0 in nanoseconds, so
// values below zero can occur.
double FastLifetimeNs(const TPointSums& Sums, double T0, double DecayResolution) {
  return (Sums.S / std::max(Sums.N, 1.0) - T0) * DecayResolution * 1e9;
}

TVMRSeriesResult* StoreSeriesTraceResult(TLiveViewBase& View, TVMRCatalog& Catalog,
                                         TSeriesMeasurement& Series, TVMRCurve* Trace,
                                         const std::string& Name, int64_t Group, const std::string& YTitle,
                                         const std::string& YUnit, const TOnGetTags& AOnGetTags,
                                         const std::string& XTitle, const std::string& XUnit) {
  TVMRSeriesResult* result = nullptr;
  if (dynamic_cast<TTimeSeries*>(&Series))
    result = Catalog.NewObject<TVMROnlineTimeSeriesResult>();
  else
    result = Catalog.NewObject<TVMROnlineMultiPointResult>();
  DrawViewIcon(View, result->IconBitmap());
  result->SetName(Name);
  result->SetGroupIndex(Group);
  result->SetSeriesTrace(Trace);
  result->SetYTitle(YTitle);
  result->SetYUnit(YUnit);
  // An empty x title or unit leaves what the new result already has.
  if (!XTitle.empty()) result->SetXTitle(XTitle);
  if (!XUnit.empty()) result->SetXUnit(XUnit);
  for (size_t k = 0; k < Series.VMRFileList.size(); ++k)
    result->SetAnalysisResultGUID(static_cast<int32_t>(k), Series.VMRFileList[k]);
  if (AOnGetTags) AOnGetTags(&View, result);
  result->SaveToFile();
  return result;
}

int32_t TimeZeroChannel(const std::vector<TSeriesChanSel>& Channels) {
  int32_t channel = -1;
  for (const TSeriesChanSel& sel : Channels)
    for (size_t c = 0; c < sel.ChSel.size(); ++c)
      if (sel.ChSel.test(c)) {
        channel = static_cast<int32_t>(c);
        // Leaves the inner loop alone, so a later non-empty selection overrides an earlier one:
        // {0, 3} followed by {2, 5} gives 2, and an empty set after them changes nothing.
        break;
      }
  return channel;
}

void AutoExportSeriesPlot(TLiveViewBase& View, const std::string& CatalogBaseFolder,
                          const std::string& FileName, TBaseMonoPlot& Plot, std::mutex& Lock) {
  const std::string file = View.GetExportFileName(CatalogBaseFolder, FileName, ".dat");
  if (file.empty()) {
    View.LiveLogInfo("AutoExport: Export path not valid.");
    return;
  }
  // The redraw threads refill and rescale the same plot. Callers must not hold Lock already, as
  // std::mutex is not recursive.
  std::lock_guard<std::mutex> g(Lock);
  Plot.ExportASCIIDefault(false, file);
}

TSeriesTraceChan::TSeriesTraceChan() {
  IconPlot = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
  IconPlot->SetForceNoAxis(true);
  IconPlot->SetYHasMinFixed(true);
  IconPlot->SetYMinFixed(0);
}

TSeriesTraceChan::~TSeriesTraceChan() {
  // Ends the threads while the plots and curves they draw still exist.
  StopThreads();
}

void TSeriesTraceChan::SetDisplayMode(TSeriesTrMultiMode Value) {
  std::lock_guard<std::mutex> g(FDataLock);
  FDisplayMode = Value;
  FTitle = Value == stmIntensity ? "Intensity" : "Lifetime";
}

bool TSeriesTraceChan::AddChannel(const TSeriesChanSel& ChanSel, TColor AColor, const std::string& AName) {
  std::lock_guard<std::mutex> g(FDataLock);
  if (static_cast<int32_t>(FChannels.size()) >= kMaxChannels) {
    LiveLogWarn("Series trace: no more than 5 channel selections per view, " + AName + " left out.");
    return false;
  }
  // The index in FChannels is also the index in MainPlots, MainCurves and IconCurves. The limit is
  // tested before the first push so that the four lists stay equally long.
  FChannels.push_back(ChanSel);
  auto plot = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
  plot->SetXTitle("Measurement in series");
  plot->SetXUnit("");
  plot->SetYTitle(AName + "; " + FTitle);
  plot->SetYUnit(FDisplayMode == stmIntensity ? "kcnts" : "ns");
  plot->SetYHasMinFixed(true);
  plot->SetYMinFixed(0);
  AddSeriesChannelPlot(std::move(plot), *IconPlot, MainPlots, MainCurves, IconCurves, AColor, AName);
  return true;
}

void TSeriesTraceChan::Restart() {
  TSeriesLiveBase::Restart();
  std::lock_guard<std::mutex> g(FDataLock);
  FSeries = FSeriesValue ? FSeriesValue->FSeries : nullptr;
  // The selections share this one time zero. It is determined here, so a selection added later has
  // no effect on it until the next Restart.
  FMainChannel = TimeZeroChannel(FChannels);
}

// Callers hold FDataLock and have checked FCRM for null. Intensity is in thousands: 2500 photons
// give 2.5.
double TSeriesTraceChan::PointValue(const TSeriesChanSel& Sel) const {
  const TPointSums sums = SumPointPhotons(*FCRM, Sel.ChSel);
  if (FDisplayMode == stmIntensity) return sums.N / 1000.0;
  return FastLifetimeNs(sums, GetTimeZero(FCRM, FMainChannel), FCRM->DecayResolution());
}

bool TSeriesTraceChan::UpdateCurves(const std::vector<TCurve*>& Curves) {
  if (!FSeries || !FSeriesValue || !FCRM) return false;
  auto& values = FSeriesValue->Values;
  const int32_t m = FSeries->GetCurrentMeasurement();
  if (m < 0 || m >= static_cast<int32_t>(values.size())) return false;
  for (size_t i = 0; i < FChannels.size(); ++i) {
    const TSeriesChanSel& sel = FChannels[i];
    if (sel.ChIdx < 0) continue;
    const size_t col = static_cast<size_t>(sel.ChIdx);
    TCurve& curve = *Curves[i];
    const int32_t want = m == 0 ? 2 : m + 1;
    // The point count alone cannot tell point 0, drawn as two points at x = 1 and 1.1, from point
    // 1 with x = 1 and 2. Comparing the last x as well forces the rebuild when the series moves
    // from one to the other or starts again.
    if (curve.NumPoints() != want || curve.GetX(want - 1) != (m == 0 ? 1.1 : m + 1.0)) {
      curve.SetNumPoints(m + 1);
      for (int32_t j = 0; j <= m; ++j) {
        const auto& row = values[static_cast<size_t>(j)];
        curve.SetX(j, j + 1);
        // A row can be too short for this column when nothing was written there; such a point
        // shows as 0.
        curve.SetY(j, col < row.size() ? row[col] : 0);
      }
      if (m == 0) {
        curve.SetNumPoints(2);
        curve.SetX(1, 1.1);
        curve.SetY(1, curve.GetY(0));
      }
    }
    const double v = PointValue(sel);
    auto& row = values[static_cast<size_t>(m)];
    // Growing the row keeps the values of the other selections; new columns start at 0.
    if (col >= row.size()) row.resize(col + 1, 0);
    row[col] = v;
    curve.SetY(m, v);
    if (m == 0) curve.SetY(1, v);
    curve.RecalcStatistics();
  }
  return true;
}

namespace {
double LargestY(const TCurve& Curve) {
  double top = 0;
  for (double y : Curve.YArray()) top = std::max(top, y);
  return top;
}
}  // namespace

void TSeriesTraceChan::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  std::lock_guard<std::mutex> g(FDataLock);
  // Guards the division below. The integer height drops the remainder: 100 pixels for 3 plots give
  // bands of 33 and one spare pixel at the bottom.
  if (MainPlots.empty()) return;
  const int32_t h = Rect.height() / static_cast<int32_t>(MainPlots.size());
  if (!UpdateCurves(MainCurves)) return;
  for (size_t i = 0; i < MainPlots.size(); ++i) {
    TTimeTrace& plot = *MainPlots[i];
    plot.SetYHasMaxFixed(true);
    plot.SetYMaxFixed(1.03 * LargestY(*MainCurves[i]));
    plot.Rescale();
    DrawPlotInto(Canvas, plot, QRect(Rect.left(), Rect.top() + static_cast<int32_t>(i) * h, Rect.width(), h));
  }
}

void TSeriesTraceChan::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  TSeriesLiveBase::RedrawIcon(Canvas, Rect);
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  std::lock_guard<std::mutex> g(FDataLock);
  if (!UpdateCurves(IconCurves)) return;
  // The icon draws the curves on one axis, so its limit follows the highest of them: peaks of 2
  // and 5 give 1.03 * 5 = 5.15.
  double top = 0;
  for (const TCurve* c : IconCurves) top = std::max(top, LargestY(*c));
  IconPlot->SetYHasMaxFixed(true);
  IconPlot->SetYMaxFixed(1.03 * top);
  IconPlot->Rescale();
  DrawPlotInto(Canvas, *IconPlot, Rect);
}

TVMRObject* TSeriesTraceChan::AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx,
                                               const TOnGetTags& AOnGetTags, TVMRObject*, TVMRObject*,
                                               const std::string&) {
  std::vector<std::vector<double>> values;
  std::vector<TSeriesChanSel> channels;
  TSeriesMeasurement* series = nullptr;
  {
    std::lock_guard<std::mutex> g(FDataLock);
    if (!Catalog || !FSeries || !FSeriesValue || !FCRM) return nullptr;
    const int32_t m = FSeries->GetCurrentMeasurement();
    if (m < 0 || m >= static_cast<int32_t>(FSeriesValue->Values.size())) return nullptr;
    auto& row = FSeriesValue->Values[static_cast<size_t>(m)];
    for (const TSeriesChanSel& sel : FChannels) {
      if (sel.ChIdx < 0) continue;
      if (static_cast<size_t>(sel.ChIdx) >= row.size()) row.resize(static_cast<size_t>(sel.ChIdx) + 1, 0);
      row[static_cast<size_t>(sel.ChIdx)] = PointValue(sel);
    }
    // The current row is complete by now, so leaving here keeps the point's value. A series that
    // can grow gets no catalog objects, since further points may follow.
    if (FSeries->GetMoreMeasurements() || FSeries->IsExpandable()) return nullptr;
    values = FSeriesValue->Values;
    channels = FChannels;
    series = FSeries;
  }
  TVMRObject* first = nullptr;
  for (size_t i = 0; i < channels.size(); ++i) {
    const size_t col = static_cast<size_t>(std::max(channels[i].ChIdx, 0));
    auto* curve = Catalog->NewObject<TVMRCurve>();
    curve->SetName("Series Trace " + FTitle);
    std::vector<double> x(values.size()), y(values.size());
    for (size_t k = 0; k < values.size(); ++k) {
      x[k] = static_cast<double>(k + 1);
      y[k] = col < values[k].size() ? values[k][col] : 0;
    }
    curve->SetCurve(x, y);
    std::string yTitle, yUnit;
    {
      // A short lock for what the redraw threads share; it must end before the view draws its
      // icon, because RedrawIcon takes FDataLock.
      std::lock_guard<std::mutex> g(FDataLock);
      curve->SetColor(MainCurves[i]->Color());
      yTitle = MainPlots[i]->YTitle();
      yUnit = MainPlots[i]->YUnit();
    }
    curve->ResetMinMax();
    if (AOnGetTags) AOnGetTags(nullptr, curve);
    DrawViewIcon(*this, curve->IconBitmap());
    // The step of 10000 keeps the groups of the selections apart while LVIdx stays below it:
    // selection 2 in view 7 gets 20007.
    TVMRSeriesResult* result =
        StoreSeriesTraceResult(*this, *Catalog, *series, curve, "Series Trace " + FTitle,
                               static_cast<int64_t>(i) * 10000 + LVIdx, yTitle, yUnit, AOnGetTags);
    if (!first) first = result;
  }
  // One export is enough: the icon plot holds a curve for each selection.
  if (DoAutoExportASCII())
    AutoExportSeriesPlot(*this, Catalog->BaseFolder(), "Series_" + Name(), *IconPlot, FDataLock);
  return first;
}

}  // namespace vsk
