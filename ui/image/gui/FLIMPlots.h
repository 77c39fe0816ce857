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

class QFrame;
class QHBoxLayout;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;
class QWidget;

namespace vsk {

class TCurve;
class TIntParamEdit;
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
// A phasor's frame is twice as wide as high: beside the histogram's selector it gets a sliver of
// the page. While the phasor is the method shown, the lifetime histogram of its row gives up its
// selector (in `Container`) and the phasor takes two thirds of the row's width; otherwise both
// share the row.
void SetPhasorShown(QHBoxLayout* Row, QWidget* Container, TVMRPlotPanel* Phasor, bool Shown);

// The row of a lifetime window's page under its plots: the tree of fit methods (headed by
// nothing, its hint given) beside the column of the chosen method's settings, which takes two
// thirds of the width. The tree scrolls in the height the shown settings need, so that on a small
// screen the plots above and the initial fit's parameter table below keep their room.
struct TMethodPanel {
  QFrame* Panel = nullptr;
  QTreeWidget* Tree = nullptr;
  QVBoxLayout* Settings = nullptr;
};
TMethodPanel MakeMethodPanel(QWidget* Page, const char* TreeHint);
// A hidden panel of the settings column headed by its title, laid out tight; no hint when null.
QFrame* AddSettingsPanel(const TMethodPanel& Methods, const char* Title, const char* Hint);
// A row of a settings panel: the label, a pixel binning edit of 1 to 10 (value 1, the hint
// given) reaching to the right, and an "Update" button, which `Update` gets.
TIntParamEdit* AddBinningRow(QWidget* Panel, const char* Label, const char* Hint, QPushButton*& Update);
// The hints of the histogram's threshold settings; no hint where null.
struct TThresholdHints {
  const char* Frame = nullptr;
  const char* Max = nullptr;
  const char* Min = nullptr;
  const char* Update = nullptr;
};
// The histogram's thresholds in a frame at the panel's end: "Threshold Max:" over "Threshold
// Min:" (1000000 and 0, neither below 0), the Update beside the lower one, which is returned.
QPushButton* AddThresholdRows(QWidget* Panel, TIntParamEdit*& Max, TIntParamEdit*& Min,
                              const TThresholdHints& Hints);

}  // namespace vsk
