#pragma once
// The modal window that plots one fit parameter over the steps of a measurement series.

#include <QDialog>

namespace vsk {

class TCurve;
class TTimeTrace;
class TVMRPlotPanel;

class TSeriesTraceFrom : public QDialog {
  Q_OBJECT

 public:
  explicit TSeriesTraceFrom(QWidget* AOwner);
  ~TSeriesTraceFrom() override;

  TTimeTrace* SeriesPlot = nullptr;  // owned by the panel
  TCurve* Curve = nullptr;           // owned by the plot
  TVMRPlotPanel* PlotPanel() const { return FPanel; }

 private:
  TVMRPlotPanel* FPanel = nullptr;
};

}  // namespace vsk
