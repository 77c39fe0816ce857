#pragma once
// The series live views: one value per measurement of a series, growing by one point with each
// measurement and stored as a series result after the last. TSeriesLiveBase only marks a view
// as such (the measurement road gives every listed one the series' text export); TSeriesTrace1
// traces the photons counted per measurement.
//
// Creation (the measurement road), for every one-value dimension of the series: construct, set
// Channel (-1: all channels), the name "Series Trace", SeriesValue and CountRateMeter, list it,
// then Restart. The redraw and icon threads and the storage all write the current entry of the
// value array: one lock per view keeps them and the plots apart.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "liveview/LiveViewBase.h"

namespace vsk {

class TCurve;
class TSeriesMeasurement;
class TSeriesOneValue;
class TTimeTrace;

class TSeriesLiveBase : public TLiveViewBase {
 public:
  std::string ClassName() const override { return "TSeriesLiveBase"; }
};

class TSeriesTrace1 : public TSeriesLiveBase {
 public:
  TSeriesTrace1();
  ~TSeriesTrace1() override;
  std::string ClassName() const override { return "TSeriesTrace1"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void StatusOut(QPainter& Canvas, const QRect& Rect) override;
  void Restart() override;
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR, const std::string& SeriesAdd) override;

  // The measurement number of point Index (from 0): Index + 1.
  virtual double GetCurveXVal(int32_t Index) { return Index + 1; }
  virtual std::string GetSeriesResultName() { return "Series Trace"; }

  TSeriesOneValue* SeriesValue() const { return FSeriesValue; }
  void SetSeriesValue(TSeriesOneValue* Value) { FSeriesValue = Value; }
  int32_t Channel() const { return FChannel; }
  void SetChannel(int32_t Value) { FChannel = Value; }
  TCountRateAnalysis* CountRateMeter() const { return FCRM; }
  void SetCountRateMeter(TCountRateAnalysis* Value) { FCRM = Value; }
  // The photons of the current measurement on the channel (all channels outside 0 … 256).
  int64_t CurrentValue() const;

  TTimeTrace* MainPlotOf() const { return MainPlot.get(); }
  TTimeTrace* IconPlotOf() const { return IconPlot.get(); }
  TCurve* MainCurveOf() const { return MainCurve; }

 private:
  void DrawSeries(QPainter& Canvas, const QRect& Rect, TTimeTrace& Plot, TCurve& Curve, bool Icon);

  std::mutex FDataLock;
  TSeriesOneValue* FSeriesValue = nullptr;
  int32_t FChannel = -1;
  TCurve* MainCurve = nullptr;
  TCurve* IconCurve = nullptr;
  TCountRateAnalysis* FCRM = nullptr;
  TSeriesMeasurement* FSeries = nullptr;
  std::unique_ptr<TTimeTrace> MainPlot, IconPlot;
};

}  // namespace vsk
