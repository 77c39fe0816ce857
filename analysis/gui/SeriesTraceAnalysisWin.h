#pragma once
// The analysis window of the series result of a time series or a multi-point series: the series
// trace, one value per measurement of the series, plotted against the series parameter when
// every step of a one-dimensional series carries it, else against the x values stored with the
// trace. It only displays: nothing is changed or saved. GUI thread only.

#include <string>

#include "analysis/gui/AnalysisBaseForm.h"

namespace vsk {

class TCurve;
class TSimple;
class TVMRCatalog;
class TVMRCurve;
class TVMRPlotPanel;

class TSeriesTraceAnalysisWin : public TAnalysisBaseForm {
  Q_OBJECT

 public:
  explicit TSeriesTraceAnalysisWin(QWidget* Owner = nullptr);
  ~TSeriesTraceAnalysisWin() override;

  std::string AnalysisClassName() const override { return "TSeriesTraceAnalysisWin"; }
  static bool CanHandleThisType(TVMRObject* VMR);
  bool LoadByVMR(TVMRObject* Analyse) override;

  // Whether the loaded trace is plotted against the series parameter.
  bool UsesSeriesParameter() const { return FUsesSeriesParameter; }
  TVMRPlotPanel* PlotPanel() const { return FPlotPanel; }
  TSimple* TTplot() const { return FTTplot; }
  TCurve* Curve() const { return FCurve; }

 private:
  TVMRCatalog* FCatalog = nullptr;
  TVMRCurve* FVMRCurve = nullptr;
  TCurve* FCurve = nullptr;    // owned by the plot
  TSimple* FTTplot = nullptr;  // owned by the panel
  TVMRPlotPanel* FPlotPanel = nullptr;
  bool FUsesSeriesParameter = false;
};

// Makes the series-trace window known to the analysis registry (module start-up).
void RegisterSeriesTraceAnalysisWindow();

}  // namespace vsk
