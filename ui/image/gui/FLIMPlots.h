#pragma once
// The plot panels of the lifetime analysis window, made where the plot headers do not meet the
// image ROI list's (both name a boolean matrix TBoolMatrix).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ColorHelper.h"

class QWidget;

namespace vsk {

class TCurve;
class TFittingVisualizerGPU;
class TMarker;
class TTCSPCPlot;
class THistogramPlot;
class TVMRPlotPanel;

// A panel with a histogram plot (in phasor mode when asked), the hint given; `Plot` gets the
// plot. The panel's widget is returned.
QWidget* MakeFLIMHistogramPanel(QWidget* Parent, bool Phasor, const char* Hint, TVMRPlotPanel*& Panel,
                                THistogramPlot*& Plot);
// The curves of a decay plot: the decay, the uncorrected decay, a model with its residuals, the
// scaled patterns and the two markers of the fit range.
struct TFitPlotData {
  TCurve* Decay = nullptr;
  TCurve* OrgDecay = nullptr;
  TCurve* Fit = nullptr;
  TCurve* Resids = nullptr;
  std::array<TCurve*, 5> ScaledPatterns{};
  std::array<TMarker*, 2> DecayRangeMarkers{};
  TTCSPCPlot* Plot = nullptr;
};

// A panel with a decay plot whose curves and markers `Data` gets.
QWidget* MakeFLIMDecayPanel(QWidget* Parent, TVMRPlotPanel*& Panel, TFitPlotData& Data);

// A panel with an initial-fit view of five models that exports as the view does.
QWidget* MakeFLIMFitPanel(QWidget* Parent, const char* Hint, TVMRPlotPanel*& Panel,
                          TFittingVisualizerGPU*& Visu);
void ShowPanel(TVMRPlotPanel* Panel, bool Visible);
// A part of a page with a container of 110 pixels above the plot (for the histogram selector of
// the page shown); `Container` gets it, with a vertical layout of its own.
QWidget* MakeHistoPart(QWidget* Page, QWidget*& Container, QWidget* Plot);
// `Above` over `Below` in one place of the page: hiding the upper one uncovers the other.
QWidget* StackPanels(QWidget* Page, QWidget* Below, QWidget* Above);
// The grid that shows the lifetime histogram's curves and markers: the first marginal plot.
void HistoPlotHideMarkers(THistogramPlot& Plot);
// A vertical marker of style 4 at X, labelled, in the colour given.
void HistoPlotAddLTMarker(THistogramPlot& Plot, double X, TColor Color, const std::string& Text);
void HistoPlotClear(THistogramPlot& Plot);
void HistoPlotRescaleRedraw(THistogramPlot& Plot);
// The lifetimes (s) with their colours and the sync frequency (Hz, a negative one keeps the
// plot's) of a phasor plot.
void PhasorPlotSetLifetimes(THistogramPlot& Plot, double SyncInHz, const std::vector<double>& Lifetimes,
                            const std::vector<TColor>& Colors);
double PhasorPlotSyncInHz(const THistogramPlot& Plot);
// Where the phasor cell draws the point (G, S), in the plot panel's pixels.
std::pair<int32_t, int32_t> PhasorPlotPoint(const THistogramPlot& Plot, double G, double S);
const std::vector<double>& PhasorPlotLifetimes(const THistogramPlot& Plot);
// Every cell's ROIs are drawn again at the next drawing; the plot redraws.
void HistoPlotRedrawROIs(THistogramPlot& Plot);
// The plot's ROI-changed event.
void HistoPlotSetOnROIChanged(THistogramPlot& Plot, std::function<void()> Event);
// The markers the first grid shows: their positions and texts.
std::vector<std::pair<double, std::string>> HistoPlotVisibleMarkers(const THistogramPlot& Plot);

// The panel as a widget, for code that cannot include the panel's header.
QWidget* PanelWidget(TVMRPlotPanel* Panel);

}  // namespace vsk
