#include "ui/image/gui/FLIMPlots.h"

#include "ui/plot/FittingVisualizerGPU.h"
#include "ui/plot/HistogramPlot.h"
#include "ui/plot/gui/FittingVisualizerPanel.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {

QWidget* MakeFLIMHistogramPanel(QWidget* Parent, bool Phasor, const char* Hint, TVMRPlotPanel*& Panel,
                                THistogramPlot*& Plot) {
  auto plot = std::make_unique<THistogramPlot>(TPlotRect{0, 0, 300, 200}, nullptr);
  if (Phasor) plot->SetIsPhasor(true);
  Plot = plot.get();
  Panel = new TVMRPlotPanel(Parent, std::move(plot));
  if (Hint) Panel->setToolTip(QString::fromUtf8(Hint));
  return Panel;
}

QWidget* MakeFLIMFitPanel(QWidget* Parent, const char* Hint, TVMRPlotPanel*& Panel,
                          TFittingVisualizerGPU*& Visu) {
  auto visu = std::make_unique<TFittingVisualizerGPU>(5, TPlotRect{0, 0, 400, 250}, nullptr);
  Visu = visu.get();
  Panel = new TVMRPlotPanel(Parent, std::move(visu));
  if (Hint) Panel->setToolTip(QString::fromUtf8(Hint));
  BindFitExport(*Panel, *Visu);
  return Panel;
}

QWidget* PanelWidget(TVMRPlotPanel* Panel) {
  return Panel;
}

void ShowPanel(TVMRPlotPanel* Panel, bool Visible) {
  if (Panel) Panel->setVisible(Visible);
}

}  // namespace vsk
