#pragma once
// The series traces of channel selections: one value per series point and selection, the photon
// count (kcnts) or the fast lifetime (ns) of the point, as one trace per selection over the point
// number. While a point is measured its value follows the count-rate analysis' decay
// histograms; each stored point fixes it in the series value; after the last point of a series
// that cannot grow, one curve and one series result per selection go into the catalog.
//
// Creation (the measurement frame): construct, SetDisplayMode, AddChannel for each selection
// (at most five), set SeriesValue and CountRateMeter, list it, then Restart. The redraw thread,
// the icon threads and the storage all write the current point's entry while the analysis fills
// the histograms: one lock per view keeps the entries and the plots apart.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/ChannelSet.h"
#include "liveview/SeriesLiveBase.h"

namespace vsk {

class TSeriesOneValueChan;

struct TSeriesChanSel {
  int32_t ChIdx = 0;  // the column of the selection in the series value
  TChannelSet ChSel;  // the routing channels summed
};

enum TSeriesTrMultiMode : uint8_t { stmIntensity, stmFastLT };

// The photons N of the selection over the decay bins seen so far and the sum S of their bins.
struct TPointSums {
  double N = 0;
  double S = 0;
};
TPointSums SumPointPhotons(const TCountRateAnalysis& Analysis, const TChannelSet& Channels);
// The same for one routing channel; a number outside 0 … 256 sums all channels, as the
// count-rate analysis reads it.
TPointSums SumChannelPhotons(const TCountRateAnalysis& Analysis, int32_t Channel);
// (S / max(N, 1) − T0) × resolution, in nanoseconds; T0 in decay bins.
double FastLifetimeNs(const TPointSums& Sums, double T0, double DecayResolution);

class TVMRCurve;
class TVMRSeriesResult;
// The stored result of one series trace: the time-series or multi-point result by the kind of
// series, with the view's icon, named, in its group, with the trace, its y axis and the GUIDs of
// the series' results (and the x axis when given); tagged by the view and saved.
TVMRSeriesResult* StoreSeriesTraceResult(TLiveViewBase& View, TVMRCatalog& Catalog,
                                         TSeriesMeasurement& Series, TVMRCurve* Trace,
                                         const std::string& Name, int64_t Group, const std::string& YTitle,
                                         const std::string& YUnit, const TOnGetTags& AOnGetTags,
                                         const std::string& XTitle = {}, const std::string& XUnit = {});

// The channel whose decay gives the time zero: the lowest channel of the last selection that has
// one; -1 without.
int32_t TimeZeroChannel(const std::vector<TSeriesChanSel>& Channels);

// Adds a selection's plot and curve to a series view and its curve to the icon plot, which takes
// the new plot's axis titles and units.
template <class TPlotKind>
void AddSeriesChannelPlot(std::unique_ptr<TPlotKind> Plot, TPlotKind& IconPlot,
                          std::vector<std::unique_ptr<TPlotKind>>& MainPlots,
                          std::vector<TCurve*>& MainCurves, std::vector<TCurve*>& IconCurves, TColor Color,
                          const std::string& Name) {
  MainCurves.push_back(Plot->NewCurve(Color, Name, nullptr));
  IconPlot.SetXTitle(Plot->XTitle());
  IconPlot.SetXUnit(Plot->XUnit());
  IconPlot.SetYTitle(Plot->YTitle());
  IconPlot.SetYUnit(Plot->YUnit());
  MainPlots.push_back(std::move(Plot));
  IconCurves.push_back(IconPlot.NewCurve(Color, Name, nullptr));
}

class TBaseMonoPlot;
// The automatic text export of a series view's icon plot into "<catalog>_<FileName>.dat" (the
// info line "AutoExport: Export path not valid." without a folder); the plot under Lock.
void AutoExportSeriesPlot(TLiveViewBase& View, const std::string& CatalogBaseFolder,
                          const std::string& FileName, TBaseMonoPlot& Plot, std::mutex& Lock);

class TSeriesTraceChan : public TSeriesLiveBase {
 public:
  // The catalog output keeps five selections.
  static constexpr int32_t kMaxChannels = 5;

  TSeriesTraceChan();
  ~TSeriesTraceChan() override;
  std::string ClassName() const override { return "TSeriesTraceChan"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void Restart() override;
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR,
                               const std::string& SeriesAdd) override;

  void SetDisplayMode(TSeriesTrMultiMode Value);
  TSeriesTrMultiMode DisplayMode() const { return FDisplayMode; }
  // False (and nothing added) beyond the fifth selection.
  bool AddChannel(const TSeriesChanSel& ChanSel, TColor AColor, const std::string& AName);

  TCountRateAnalysis* CountRateMeter() const { return FCRM; }
  void SetCountRateMeter(TCountRateAnalysis* Value) { FCRM = Value; }
  TSeriesOneValueChan* SeriesValue() const { return FSeriesValue; }
  void SetSeriesValue(TSeriesOneValueChan* Value) { FSeriesValue = Value; }
  int32_t MainChannel() const { return FMainChannel; }
  const std::string& Title() const { return FTitle; }

  // For tests: the plots and curves (take DataLock).
  int32_t NumChannels() const { return static_cast<int32_t>(FChannels.size()); }
  TTimeTrace* MainPlot(int32_t i) const { return MainPlots[static_cast<size_t>(i)].get(); }
  TCurve* MainCurve(int32_t i) const { return MainCurves[static_cast<size_t>(i)]; }
  TCurve* IconCurve(int32_t i) const { return IconCurves[static_cast<size_t>(i)]; }
  TTimeTrace* IconPlotOf() const { return IconPlot.get(); }
  std::mutex& DataLock() { return FDataLock; }

 private:
  // The value of the current point for selection i; the caller holds the lock.
  double PointValue(const TSeriesChanSel& Sel) const;
  // Rebuilds and updates the curves of point m; false when there is nothing to draw.
  bool UpdateCurves(const std::vector<TCurve*>& Curves);

  std::mutex FDataLock;
  TSeriesOneValueChan* FSeriesValue = nullptr;
  TCountRateAnalysis* FCRM = nullptr;
  TSeriesMeasurement* FSeries = nullptr;
  TSeriesTrMultiMode FDisplayMode = stmIntensity;
  std::string FTitle = "Intensity";
  std::vector<TSeriesChanSel> FChannels;
  std::vector<std::unique_ptr<TTimeTrace>> MainPlots;
  std::vector<TCurve*> MainCurves;
  std::unique_ptr<TTimeTrace> IconPlot;
  std::vector<TCurve*> IconCurves;
  int32_t FMainChannel = -1;
};

}  // namespace vsk
