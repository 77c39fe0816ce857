#pragma once
// The series trace of a point-FCS series: for one routing channel the photon count and the fast
// lifetime of each point, and the molecular brightness of the correlation sets A and B (mean
// count rate times the mean recent amplitude G(0) of their autocorrelation), as up to three
// stacked plots over the point number; one curve and one series result per shown trace after the
// last point.
//
// Creation (the measurement frame): construct, set SeriesValue, Channel, CountRateMeter, the
// tracer and the show flags, Restart (a view that then has no plot is not used). The redraw
// thread, the icon threads and the storage write the current point's entry while the analyses
// fill their data: one lock per view keeps the entries and the plots apart.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "liveview/SeriesLiveBase.h"

namespace vsk {

class TFCSTracer;
class TSeriesFCSValue;
struct TFCSValue;

class TSeriesTraceFCS : public TSeriesLiveBase {
 public:
  TSeriesTraceFCS();
  ~TSeriesTraceFCS() override;
  std::string ClassName() const override { return "TSeriesTraceFCS"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void StatusOut(QPainter& Canvas, const QRect& Rect) override;
  void Restart() override;
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR, const std::string& SeriesAdd) override;

  int32_t NumSubplots() const { return FNumSubplots; }
  TSeriesFCSValue* SeriesValue() const { return FSeriesValue; }
  void SetSeriesValue(TSeriesFCSValue* Value) { FSeriesValue = Value; }
  int32_t Channel() const { return FChannel; }
  void SetChannel(int32_t Value) { FChannel = Value; }
  TCountRateAnalysis* CountRateMeter() const { return FCrm; }
  void SetCountRateMeter(TCountRateAnalysis* Value) { FCrm = Value; }
  TFCSTracer* FCSTracer() const { return FFCSTracer; }
  void SetFCSTracer(TFCSTracer* Value) { FFCSTracer = Value; }
  bool ShowIntensity() const { return FShowIntensity; }
  void SetShowIntensity(bool Value) { FShowIntensity = Value; }
  bool ShowFastLT() const { return FShowFastLT; }
  void SetShowFastLT(bool Value) { FShowFastLT = Value; }
  bool ShowMolBright() const { return FShowMolBright; }
  void SetShowMolBright(bool Value) { FShowMolBright = Value; }
  bool UseA() const { return FUseA; }
  void SetUseA(bool Value) { FUseA = Value; }
  bool UseB() const { return FUseB; }
  void SetUseB(bool Value) { FUseB = Value; }

  // For tests: trace 0 intensity, 1 lifetime, 2 and 3 brightness A and B (null when absent).
  TTimeTrace* MainPlotOf(int32_t i) const { return MainPlot[i].get(); }
  TCurve* MainCurveOf(int32_t i) const { return MainCurve[i]; }
  TCurve* IconCurveOf(int32_t i) const { return IconCurve[i]; }

 private:
  void ComputePoint(TFCSValue& Value) const;
  bool UpdateCurves(TCurve* const (&Curves)[4]);
  void DrawPlots(QPainter& Canvas, const QRect& Rect, std::unique_ptr<TTimeTrace> (&Plots)[3]);
  void MakePlot(int32_t Trace);

  int32_t FNumSubplots = 0;
  TSeriesFCSValue* FSeriesValue = nullptr;
  int32_t FChannel = 0;
  std::unique_ptr<TTimeTrace> MainPlot[3];
  TCurve* MainCurve[4] = {};
  std::unique_ptr<TTimeTrace> IconPlot[3];
  TCurve* IconCurve[4] = {};
  TCountRateAnalysis* FCrm = nullptr;
  TFCSTracer* FFCSTracer = nullptr;
  TSeriesMeasurement* FSeries = nullptr;
  bool FShowIntensity = false, FShowFastLT = false, FShowMolBright = false, FUseA = false, FUseB = false;
  std::mutex FDataLock;
};

}  // namespace vsk
