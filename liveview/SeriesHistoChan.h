#pragma once
// The lifetime histograms of a series: per channel selection, the histogram of the fast
// lifetimes of all points measured so far, optionally weighted by each point's photon count;
// one histogram curve and one series result per selection after the last point of a series that
// cannot grow.
//
// Creation (the measurement frame): construct, set SeriesHistoMaxLT and UseIntensityWeight,
// AddChannel for each selection (at most five), SeriesValue and CountRateMeter, list it, then
// Restart. The redraw thread, the icon threads and the storage write the current point's entry
// and fill the histogrammers: one lock per view keeps them apart.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "liveview/SeriesTraceChan.h"

namespace vsk {

class THistogrammer;
class TSeriesTwoValueChan;
class TSimple;

class TSeriesHistoChan : public TSeriesLiveBase {
 public:
  static constexpr int32_t kMaxChannels = 5;
  static constexpr int32_t kBins = 100;

  TSeriesHistoChan();
  ~TSeriesHistoChan() override;
  std::string ClassName() const override { return "TSeriesHistoChan"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void Restart() override;
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR, const std::string& SeriesAdd) override;

  // False (and nothing added) without a lifetime range or beyond the fifth selection.
  bool AddChannel(const TSeriesChanSel& ChanSel, TColor AColor, const std::string& AName);

  TCountRateAnalysis* CountRateMeter() const { return FCRM; }
  void SetCountRateMeter(TCountRateAnalysis* Value) { FCRM = Value; }
  TSeriesTwoValueChan* SeriesValue() const { return FSeriesValue; }
  void SetSeriesValue(TSeriesTwoValueChan* Value) { FSeriesValue = Value; }
  double SeriesHistoMaxLT() const { return FSeriesHistoMaxLT; }
  void SetSeriesHistoMaxLT(double Value) { FSeriesHistoMaxLT = Value; }
  void SetUseIntensityWeight(bool Value) { FUseIntensityWeight = Value; }

  int32_t NumChannels() const { return static_cast<int32_t>(FChannels.size()); }
  TCurve* MainCurve(int32_t i) const { return MainCurves[static_cast<size_t>(i)]; }
  TSimple* MainPlot(int32_t i) const { return MainPlots[static_cast<size_t>(i)].get(); }

 private:
  // Stores the current point's values and fills histogrammer i with points 1 … m + 1; false when
  // there is nothing to show. The caller holds the lock.
  bool UpdatePoint(std::vector<std::unique_ptr<THistogrammer>>& Hists);
  void FillCurve(TCurve& Curve, THistogrammer& Hist) const;
  double Weight(int32_t Point, int32_t Column) const;
  double AvLT(int32_t Point, int32_t Column) const;

  std::mutex FDataLock;
  TSeriesTwoValueChan* FSeriesValue = nullptr;
  TCountRateAnalysis* FCRM = nullptr;
  TSeriesMeasurement* FSeries = nullptr;
  double FSeriesHistoMaxLT = 0;
  bool FUseIntensityWeight = false;
  std::vector<TSeriesChanSel> FChannels;
  std::vector<std::unique_ptr<TSimple>> MainPlots;
  std::vector<TCurve*> MainCurves;
  std::unique_ptr<TSimple> IconPlot;
  std::vector<TCurve*> IconCurves;
  std::vector<std::unique_ptr<THistogrammer>> IconHists, MainHists;
  int32_t FMainChannel = -1;
};

}  // namespace vsk
