/*
 * Builds the plot panels, page parts and settings rows of a lifetime window, and wraps plot calls
 * so that callers can work with forward-declared plot types. The panel makers create a plot, keep
 * a raw pointer to it for the caller and move its ownership into a TVMRPlotPanel, so those
 * pointers are borrowed. Widgets are made as children of the parent passed in, which deletes them.
 * The settings column is built in order: MakeMethodPanel gives the row, AddSettingsPanel adds a
 * panel to it, and AddBinningRow and AddThresholdRows fill that panel.
 */
#include "ui/image/gui/FLIMPlots.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <tuple>

#include "foundation/gui/ParamEdit.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/Curve.h"
#include "ui/plot/HistogramPlot.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"
#include "ui/plot/fitvis/gui/FittingVisualizerPanel.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {

QWidget* MakeFLIMHistogramPanel(QWidget* Parent, bool Phasor, const char* Hint, TVMRPlotPanel*& Panel,
                                THistogramPlot*& Plot) {
  auto plot = std::make_unique<THistogramPlot>(TPlotRect{0, 0, 300, 200}, nullptr);
  if (Phasor) plot->SetIsPhasor(true);
  // The raw pointer has to be taken before the move below, which leaves the local unique_ptr
  // empty.
  Plot = plot.get();
  Panel = new TVMRPlotPanel(Parent, std::move(plot));
  if (Hint) Panel->setToolTip(QString::fromUtf8(Hint));
  return Panel;
}

QWidget* MakeFLIMDecayPanel(QWidget* Parent, TVMRPlotPanel*& Panel, TFitPlotData& Data) {
  auto plot = std::make_unique<TTCSPCPlot>(TPlotRect{0, 0, 400, 250}, nullptr);
  // This reference stays usable after the move, because only ownership changes hands and the plot
  // object stays where it is.
  TTCSPCPlot& p = *plot;
  Data.Plot = plot.get();
  Panel = new TVMRPlotPanel(Parent, std::move(plot));
  // Tag 0 becomes the lower and tag 1 the upper limit of the fit range; the tag is also the index
  // in DecayRangeMarkers.
  for (int32_t tag = 0; tag < 2; ++tag) {
    TMarker* m = p.NewMarker(tag);
    m->SetVisible(true);
    m->SetIsVertical(true);
    m->SetColor(clWhite);
    m->SetIsMovable(true);
    m->SetStyle(tag == 0 ? msLower : msUpper);
    Data.DecayRangeMarkers[static_cast<size_t>(tag)] = m;
  }
  const TColor green = RGBToColor(55, 168, 41);
  Data.Fit = p.NewCurve(clWhite, "Fit", nullptr);
  Data.Resids = p.NewResids(green, "Residuals", nullptr);
  Data.Decay = p.NewCurve(green, "Decay", nullptr);
  Data.OrgDecay = p.NewCurve(RGBToColor(128, 128, 128), "Org. Decay", nullptr);
  // The curve names count from 1 while the array counts from 0, so ScaledPatterns[0] is shown as
  // "Pattern[1]" and ScaledPatterns[4] as "Pattern[5]".
  for (int32_t i = 0; i < 5; ++i)
    Data.ScaledPatterns[static_cast<size_t>(i)] =
        p.NewCurve(clWhite, "Pattern[" + std::to_string(i + 1) + "]", nullptr);
  return Panel;
}

QWidget* MakeFLIMFitPanel(QWidget* Parent, const char* Hint, TVMRPlotPanel*& Panel,
                          TFittingVisualizerGPU*& Visu) {
  auto visu = std::make_unique<TFittingVisualizerGPU>(5, TPlotRect{0, 0, 400, 250}, nullptr);
  Visu = visu.get();
  Panel = new TVMRPlotPanel(Parent, std::move(visu));
  if (Hint) Panel->setToolTip(QString::fromUtf8(Hint));
  // Export is bound last because it needs both the finished panel and the view, which the panel
  // owns by now.
  BindFitExport(*Panel, *Visu);
  return Panel;
}

namespace {

// Picks the grid for the marker functions: the first X marginal if the plot has one, else the
// plot's own grid. The result can still be null, so callers test it.
TCoordinateGrid* FirstGrid(const THistogramPlot& Plot) {
  TCoordinateGrid* grid = Plot.MargX(0);
  return grid ? grid : Plot.Grid();
}

}  // namespace

// Markers are hidden, not removed, so they stay in the grid's list and HistoPlotVisibleMarkers
// skips them.
void HistoPlotHideMarkers(THistogramPlot& Plot) {
  if (TCoordinateGrid* grid = FirstGrid(Plot))
    for (const auto& m : grid->MarkerList()) m->SetVisible(false);
}

void HistoPlotAddLTMarker(THistogramPlot& Plot, double X, TColor Color, const std::string& Text) {
  TCoordinateGrid* grid = FirstGrid(Plot);
  if (!grid) return;
  // The current marker count serves as the new tag. Hidden markers count too: with three in the
  // list, visible or not, the new one gets tag 3.
  TMarker* m = grid->NewMarker(grid->GetNumMarkers());
  if (!m) return;
  m->SetVisible(true);
  m->SetIsVertical(true);
  m->SetStyle(msParameter);
  m->SetColor(Color);
  m->SetX(X);
  m->SetText(Text);
}

std::vector<std::pair<double, std::string>> HistoPlotVisibleMarkers(const THistogramPlot& Plot) {
  std::vector<std::pair<double, std::string>> shown;
  if (TCoordinateGrid* grid = FirstGrid(Plot))
    for (const auto& m : grid->MarkerList())
      if (m->Visible()) shown.emplace_back(m->X(), m->Text());
  return shown;
}

void HistoPlotClear(THistogramPlot& Plot) {
  Plot.ClearData();
  Plot.Redraw();
}

void HistoPlotRescaleRedraw(THistogramPlot& Plot) {
  Plot.Rescale();
  Plot.Redraw();
}

void PhasorPlotSetLifetimes(THistogramPlot& Plot, double SyncInHz, const std::vector<double>& Lifetimes,
                            const std::vector<TColor>& Colors) {
  // Zero is passed on to the plot as a frequency; a negative value alone leaves the present one.
  // It is set before the lifetimes are handed over.
  if (SyncInHz >= 0) Plot.SetPhasorSyncInHz(SyncInHz);
  Plot.SetLifeTimes(Lifetimes, Colors);
}

double PhasorPlotSyncInHz(const THistogramPlot& Plot) {
  return Plot.PhasorSyncInHz();
}

std::pair<int32_t, int32_t> PhasorPlotPoint(const THistogramPlot& Plot, double G, double S) {
  const TCoordinateGrid* cell = Plot.Correl(0, 0);
  // Without a correlation cell the result is (-1, -1), which callers have to tell apart from a
  // real position.
  return cell ? std::pair{cell->XToScreen(G), cell->YToScreen(S)} : std::pair{-1, -1};
}

const std::vector<double>& PhasorPlotLifetimes(const THistogramPlot& Plot) {
  return Plot.Lifetimes();
}

void HistoPlotRedrawROIs(THistogramPlot& Plot) {
  // Both indices start at -1 to take in the marginal cells beside the correlation cells. With two
  // X parameters and one Y parameter, x runs over -1, 0, 1 and y over -1, 0, which flags six
  // cells. The flags are set before the map is calculated and the plot redrawn.
  for (int32_t x = -1; x < Plot.NumXParam(); ++x)
    for (int32_t y = -1; y < Plot.NumYParam(); ++y) Plot.SetROINeedsRedraw(x, y, true);
  Plot.CalcFullBoolMap();
  Plot.Redraw();
}

void HistoPlotSetOnROIChanged(THistogramPlot& Plot, std::function<void()> Event) {
  // The event is moved into the lambda, so it lives as long as the handler does. The client
  // rectangle is dropped, and an empty event is skipped, as calling an empty std::function would
  // throw.
  Plot.SetOnROIChanged([Event = std::move(Event)](TPlotClientRect*) {
    if (Event) Event();
  });
}

QWidget* PanelWidget(TVMRPlotPanel* Panel) {
  return Panel;
}

void ShowPanel(TVMRPlotPanel* Panel, bool Visible) {
  if (Panel) Panel->setVisible(Visible);
}

QWidget* MakeHistoPart(QWidget* Page, QWidget*& Container, QWidget* Plot) {
  auto* part = new QWidget(Page);
  auto* l = new QVBoxLayout(part);
  l->setContentsMargins(0, 0, 0, 0);
  Container = new QWidget(part);
  Container->setFixedHeight(110);
  // The layout installs itself on the container, which then owns it; callers add their selector
  // through Container->layout().
  new QVBoxLayout(Container);
  Container->layout()->setContentsMargins(0, 0, 0, 0);
  l->addWidget(Container);
  Plot->setParent(part);
  // The container's height is fixed, so the plot with its stretch of 1 takes up what is left.
  l->addWidget(Plot, 1);
  return part;
}

QWidget* StackPanels(QWidget* Page, QWidget* Below, QWidget* Above) {
  auto* holder = new QWidget(Page);
  auto* grid = new QGridLayout(holder);
  grid->setContentsMargins(0, 0, 0, 0);
  Below->setParent(holder);
  Above->setParent(holder);
  // Both widgets share cell (0, 0) and so get the same rectangle; raise() then decides which one
  // covers the other.
  grid->addWidget(Below, 0, 0);
  grid->addWidget(Above, 0, 0);
  Above->raise();
  return holder;
}

void SetPhasorShown(QHBoxLayout* Row, QWidget* Container, TVMRPlotPanel* Phasor, bool Shown) {
  Container->setVisible(!Shown);
  // The shares are relative to the row's other items: beside one neighbour of stretch 1, a factor
  // of 2 gives the phasor 2/3 of the width and a factor of 1 gives it half.
  Row->setStretchFactor(PanelWidget(Phasor), Shown ? 2 : 1);
}

namespace {

// A value edit tells its layout no height of its own: it keeps the one it was made with.
void KeepHeight(QWidget* Edit) {
  Edit->setMinimumHeight(Edit->height());
}

void SetHint(QWidget* Widget, const char* Hint) {
  if (Hint) Widget->setToolTip(QString::fromUtf8(Hint));
}

}  // namespace

TMethodPanel MakeMethodPanel(QWidget* Page, const char* TreeHint) {
  TMethodPanel m;
  m.Panel = new QFrame(Page);
  auto* row = new QHBoxLayout(m.Panel);
  row->setContentsMargins(0, 0, 0, 0);
  m.Tree = new QTreeWidget(m.Panel);
  m.Tree->setHeaderHidden(true);
  m.Tree->setRootIsDecorated(false);
  m.Tree->setItemsExpandable(false);
  SetHint(m.Tree, TreeHint);
  row->addWidget(m.Tree, 1);
  // With the vertical policy Ignored the tree's size hint has no say in the row's height, which
  // leaves that to the settings column.
  m.Tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  m.Panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  m.Settings = new QVBoxLayout;
  m.Settings->setSpacing(0);
  row->addLayout(m.Settings, 2);
  return m;
}

QFrame* AddSettingsPanel(const TMethodPanel& Methods, const char* Title, const char* Hint) {
  auto* panel = new QFrame(Methods.Panel);
  SetHint(panel, Hint);
  auto* l = new QVBoxLayout(panel);
  l->setContentsMargins(4, 2, 4, 2);
  l->setSpacing(2);
  l->addWidget(new QLabel(Title, panel));
  // A hidden widget takes no room in a layout, so the column is only as high as the panels that
  // are shown.
  panel->hide();
  Methods.Settings->addWidget(panel);
  return panel;
}

TIntParamEdit* AddBinningRow(QWidget* Panel, const char* Label, const char* Hint, QPushButton*& Update) {
  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  row->addWidget(new QLabel(Label, Panel));
  auto* edit = new TIntParamEdit(Panel);
  edit->SetMinValue(1);
  edit->SetMaxValue(10);
  edit->SetUseMin(true);
  edit->SetUseMax(true);
  edit->SetValue(1);
  SetHint(edit, Hint);
  KeepHeight(edit);
  row->addWidget(edit, 1);
  Update = new QPushButton("Update", Panel);
  row->addWidget(Update);
  // Panel must already have a QVBoxLayout, as the ones from AddSettingsPanel do: the cast is
  // unchecked, and addLayout is not part of the QLayout base class.
  static_cast<QVBoxLayout*>(Panel->layout())->addLayout(row);
  return edit;
}

QPushButton* AddThresholdRows(QWidget* Panel, TIntParamEdit*& Max, TIntParamEdit*& Min,
                              const TThresholdHints& Hints) {
  auto* thresholds = new QFrame(Panel);
  SetHint(thresholds, Hints.Frame);
  auto* t = new QVBoxLayout(thresholds);
  t->setContentsMargins(0, 2, 0, 0);
  t->setSpacing(2);
  QHBoxLayout* lower = nullptr;
  // The loop goes through the addresses of Max and Min so that it can fill the caller's pointers.
  // Only a minimum is switched on, so the edits get no upper limit here.
  for (auto [label, edit, value, hint] : {std::tuple{"Threshold Max:", &Max, 1000000, Hints.Max},
                                          std::tuple{"Threshold Min:", &Min, 0, Hints.Min}}) {
    lower = new QHBoxLayout;
    lower->setSpacing(4);
    lower->addWidget(new QLabel(label, thresholds));
    *edit = new TIntParamEdit(thresholds);
    (*edit)->SetMinValue(0);
    (*edit)->SetUseMin(true);
    (*edit)->SetValue(value);
    SetHint(*edit, hint);
    KeepHeight(*edit);
    lower->addWidget(*edit, 1);
    t->addLayout(lower);
  }
  auto* update = new QPushButton("Update", thresholds);
  SetHint(update, Hints.Update);
  // After the loop `lower` points to the row made last, the one of "Threshold Min:", which is
  // where the button belongs.
  lower->addWidget(update);
  Panel->layout()->addWidget(thresholds);
  return update;
}

}  // namespace vsk
