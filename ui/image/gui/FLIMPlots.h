#pragma once
// The plot panels of the lifetime analysis window, made where the plot headers do not meet the
// image ROI list's (both name a boolean matrix TBoolMatrix).

class QWidget;

namespace vsk {

class TFittingVisualizerGPU;
class THistogramPlot;
class TVMRPlotPanel;

// A panel with a histogram plot (in phasor mode when asked), the hint given; `Plot` gets the
// plot. The panel's widget is returned.
QWidget* MakeFLIMHistogramPanel(QWidget* Parent, bool Phasor, const char* Hint, TVMRPlotPanel*& Panel,
                                THistogramPlot*& Plot);
// A panel with an initial-fit view of five models that exports as the view does.
QWidget* MakeFLIMFitPanel(QWidget* Parent, const char* Hint, TVMRPlotPanel*& Panel,
                          TFittingVisualizerGPU*& Visu);
void ShowPanel(TVMRPlotPanel* Panel, bool Visible);
// The panel as a widget, for code that cannot include the panel's header.
QWidget* PanelWidget(TVMRPlotPanel* Panel);

}  // namespace vsk
