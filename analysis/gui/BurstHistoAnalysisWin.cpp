/*
 * Shows the bursts of a photon measurement as a histogram of one value per burst, raw and
 * corrected, beside burst length and intensity statistics and a time trace; a kind record supplies
 * captions, defaults and hints. Loading points the window at per-burst values, and the edits are
 * copied into members that the histogrammer callbacks read for one burst index at a time. A
 * recalculation with an unchanged threshold just refills the histograms. A changed threshold
 * starts a search through the photon file on a worker, which fills separate copies; the GUI thread
 * then makes those copies the working values and redraws.
 */
#include "analysis/gui/BurstHistoAnalysisWin.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/AnalysisSupport.h"
#include "ui/plot/Histogrammer.h"
#include "analysis/OfflineWJFProcessor.h"
#include "analysis/gui/AnalysisCaption.h"
#include "analysis/gui/TimeTraceFrame.h"
#include "data/VMRAnalysisResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "data/gui/VMRViewer.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/ProgressPanel.h"
#include "foundation/gui/Prompt.h"
#include "help/gui/HelpFrame.h"
#include "analysis/BurstFinder.h"
#include "ui/plot/Axis.h"
#include "ui/plot/Curve.h"
#include "ui/plot/HistogramPlot.h"
#include "ui/plot/HistogrammerPlot.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {

namespace {

// Marks a burst that has no value: the callbacks set it first and overwrite it once the burst
// passes the count test.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kNoWJF = "Cannot start time trace caluclation, no WJF file found for this measurement";
// Edge length of a saved icon when the result brings no bitmap whose size could be kept.
constexpr int32_t kIconSize = 128;

// The window's two rows: the settings with the burst histogram above, the burst statistics with
// the time trace below. The histogram is the result the user reads, so a low window takes its
// room from the statistics first, which scroll, down to one statistics plot's height; the top
// row keeps the height it has at the window's opening size. From that size up the rows share the
// room 3 : 2, the statistics never below the height both plots need for their axes, as a box
// layout of those stretches and that minimum shares it.
class TBurstRowsLayout : public QLayout {
 public:
  // addChildLayout only takes over the parentage of the inner layout, so its item is stored by
  // hand, while addWidget stores its item through addItem. The order matters, because Top() reads
  // item 0 and Bottom() item 1.
  TBurstRowsLayout(QLayout* Top, QWidget* Bottom) {
    addChildLayout(Top);
    FItems.push_back(Top);
    addWidget(Bottom);
  }
  // QLayout does not delete the items of a subclass, so they are taken out and deleted here.
  // Deleting a widget item leaves its widget alone, which belongs to its parent widget.
  ~TBurstRowsLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }

  void addItem(QLayoutItem* Item) override { FItems.push_back(Item); }
  int count() const override { return static_cast<int>(FItems.size()); }
  // Qt walks a layout by raising the index until it gets null, so an index out of range must give
  // null rather than fail.
  QLayoutItem* itemAt(int Index) const override {
    return Index >= 0 && Index < count() ? FItems[static_cast<size_t>(Index)] : nullptr;
  }
  // Hands the item to the caller, who then owns it. The null for an empty list is what ends the
  // loop of the destructor.
  QLayoutItem* takeAt(int Index) override {
    if (Index < 0 || Index >= count()) return nullptr;
    QLayoutItem* item = FItems[static_cast<size_t>(Index)];
    FItems.erase(FItems.begin() + Index);
    return item;
  }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }
  // Asks for the full height of both statistics plots, whereas minimumSize settles for
  // LeastBottom(); the difference is the room the lower row gives up first in a low window.
  QSize sizeHint() const override {
    return Stacked(Top() ? Top()->sizeHint().height() : 0, kStatistics, &QLayoutItem::sizeHint);
  }
  QSize minimumSize() const override {
    return Stacked(Top() ? Top()->minimumSize().height() : 0, LeastBottom(), &QLayoutItem::minimumSize);
  }
  void setGeometry(const QRect& Rect) override {
    QLayout::setGeometry(Rect);
    if (!Top() || !Bottom()) return;
    // Height left for the two rows once the gap between them is taken off, held at zero for a
    // rectangle smaller than the gap.
    const int rows = std::max(0, Rect.height() - spacing());
    const int least = LeastBottom();
    // Upper limit of the lower row. Taking least into the maximum keeps the limits of the clamp
    // below in order, which std::clamp requires.
    const int shared = std::max({kStatistics, static_cast<int>(std::lround(0.4 * rows)), least});
    // The lower row gets what the top row leaves over, within its limits. With least at 230: 500
    // rows give 230 below and 270 above, 700 give 368 and 332, 900 give 460 and 440, 1300 give 520
    // and 780. The outer minimum covers heights under least, where the top row shrinks to nothing.
    const int bottom = std::min(rows, std::clamp(rows - kTopRow, least, shared));
    Top()->setGeometry(QRect(Rect.left(), Rect.top(), Rect.width(), rows - bottom));
    // QRect::bottom() is the last row inside the rectangle, so the 1 is added to make the lower
    // row end exactly at the edge.
    Bottom()->setGeometry(QRect(Rect.left(), Rect.bottom() + 1 - bottom, Rect.width(), bottom));
  }

  // Both statistics plots with their axes: a histogram plot draws them from 200 pixels on.
  static constexpr int kStatistics = 460;
  // Least height of the lower row, half of the full statistics height: 230 pixels.
  static constexpr int kOnePlot = kStatistics / 2;
  // The top row at the window's opening size, 1000 pixels high with the help frame below.
  static constexpr int kTopRow = 332;

 private:
  // Null unless both rows are present, so that a layout being built or taken apart is measured
  // without touching a missing item.
  QLayoutItem* Top() const { return FItems.size() == 2 ? FItems[0] : nullptr; }
  QLayoutItem* Bottom() const { return FItems.size() == 2 ? FItems[1] : nullptr; }
  // A minimum of the lower widget above one plot's height wins, for example from the time trace
  // frame or its button.
  int LeastBottom() const { return std::max(kOnePlot, Bottom() ? Bottom()->minimumSize().height() : 0); }
  // Width is the larger of the two items' widths, asked through the given member function; the
  // heights come from the caller, since the lower row's height follows the constants and not its
  // own hint.
  QSize Stacked(int TopHeight, int BottomHeight, QSize (QLayoutItem::*Size)() const) const {
    int width = 0;
    for (const QLayoutItem* item : FItems) width = std::max(width, (item->*Size)().width());
    return {width, TopHeight + spacing() + BottomHeight};
  }

  std::vector<QLayoutItem*> FItems;
};

}  // namespace

// Returns a reference to one function object shared by all windows of this class, so assigning to
// it replaces the display of messages everywhere. Until then messages open an error prompt.
std::function<void(const std::string&)>& TBurstHistoAnalysisWin::ShowMessage() {
  static std::function<void(const std::string&)> show = [](const std::string& text) {
    PromptMessage(mtError, QString::fromStdString(text));
  };
  return show;
}

TBurstHistoAnalysisWin::TBurstHistoAnalysisWin(QWidget* Owner, TBurstHistoKind Kind)
    : TAnalysisBaseForm(Owner), FKind(std::move(Kind)) {
  // The range and bin count must be set before BuildControls, which writes them into the edits,
  // and before SetUpHistogrammer, which builds the parameters from them. Kind has been moved from,
  // so only FKind may be read in this body.
  resize(1300, 1000);
  FMin = FKind.DefaultMin;
  FMax = 1.2;
  FNumBins = 40;
  BuildControls();
  // A plot without a panel, kept for drawing icons off screen, so that saving does not disturb the
  // visible histogram.
  FIconPlot = std::make_unique<THistogramPlot>(TPlotRect{0, 0, 0, 0}, nullptr);
  FIconPlot->SetXTitle(FKind.XTitle);
  FCorrHist = std::make_unique<THistogrammer>("Corrected Data");
  FRawHist = std::make_unique<THistogrammer>("Raw Data");
  SetUpHistogrammer(*FCorrHist, true);
  SetUpHistogrammer(*FRawHist, false);
  FBurstStatHistogrammer = std::make_unique<THistogrammer>("Burst Statistics");
  // One callback serves both statistics; the second argument of AddParameter, 0 or 1, comes back
  // as ParIdx and selects length or intensity in GetBurstValue.
  const auto burst = [this](THistogrammer* s, int32_t p, int32_t i, double& v) { GetBurstValue(s, p, i, v); };
  FBurstStatHistogrammer->AddParameter("Burst Length", 0, 0, 10, 100, burst, axX, true, false, "ms", 0xFFFFFF,
                                       false);
  FBurstStatHistogrammer->AddParameter("Burst Intensity", 1, 0, 100, 101, burst, axX, true, false, "Counts",
                                       0xFFFFFF, false);
  FBurstStatHistogrammer->SetNumValues(0);
  // The panel lives in the program's progress window while a search runs.
  FProgressPanel = std::make_unique<TProgressPanel>();
  // Polls the progress and the stop button ten times a second, but only while a search runs:
  // RunOfflineProcessing starts the timer and each way a search ends stops it.
  FRecalcTimer.setInterval(100);
  connect(&FRecalcTimer, &QTimer::timeout, this, [this] { RecalcTimerTimer(); });
}

TBurstHistoAnalysisWin::~TBurstHistoAnalysisWin() {
  // Stopped first, because a tick would read the processor and the progress panel that are taken
  // down next.
  FRecalcTimer.stop();
  // The processor's end stops its worker, which writes the search copies; its synchronised
  // event, read on this thread only, must not reach the half-destroyed window.
  if (FOfflWJFProcessor) FOfflWJFProcessor->SyncProc = nullptr;
  // The finder belongs to the processor, so its pointer is dropped as soon as the processor is
  // gone. The catalog is released last, after the worker that writes values living in it has
  // ended.
  FOfflWJFProcessor.reset();
  FBurstFinder = nullptr;
  if (FCatalog) ForgetVMRCatalog(FCatalog);
}

// The base class may refuse to close, for example over unsaved changes, and then the search has to
// go on; so the event is checked after the base has handled it.
void TBurstHistoAnalysisWin::closeEvent(QCloseEvent* event) {
  TAnalysisBaseForm::closeEvent(event);
  if (event->isAccepted()) StopSearch();
}

// The hint may carry a help key after a bar, as in "text|KEY"; callers pass both in one string,
// and labels copy the tool tip so that they give the same help as their edit.
TFloatParamEdit* TBurstHistoAnalysisWin::NewFloatEdit(QWidget* Parent, uint32_t Digits, double Increment,
                                                      const std::string& Hint) {
  auto* e = new TFloatParamEdit(Parent);
  e->SetDigits(Digits);
  e->SetIncrement(Increment);
  e->setToolTip(QString::fromStdString(Hint));
  e->setMinimumHeight(e->MinHeight());
  e->setFixedWidth(110);
  return e;
}

// Creates the controls and connects them at the very end, when each one exists. It runs before the
// histogrammers are made, so nothing in here may start a recalculation.
void TBurstHistoAnalysisWin::BuildControls() {
  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(2, 2, 2, 2);
  auto* top = new QHBoxLayout;

  // The settings: correction factors and backgrounds, then the histogram's; they scroll rather
  // than take the histogram's room in a low window.
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The settings widget follows the width of the scroll area, which is fixed, so only vertical
  // scrolling can be needed and the horizontal bar is switched off.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFixedWidth(320);
  auto* settings = new QWidget;
  auto* sl = new QVBoxLayout(settings);
  sl->setContentsMargins(0, 0, 0, 0);
  FGrBxCorrectionFactors = new QGroupBox(QString::fromStdString(FKind.CorrectionCaption), settings);
  auto* cl = new QVBoxLayout(FGrBxCorrectionFactors);
  // Left empty here; AddFactorEdit fills it row by row with the factors of the particular kind.
  FFactorGrid = new QGridLayout;
  // The kinds with inner groups put factors, backgrounds and the burst handling into boxes of
  // their own.
  const auto inner = [this](QGroupBox* outer, QVBoxLayout* outerLayout, const char* caption,
                            QLayout* content) {
    // Without inner groups the content goes straight into the outer layout; otherwise it gets a
    // captioned box of its own. Both ways add it at the end, so the order of the calls is the
    // order on screen.
    if (!FKind.InnerGroups) {
      outerLayout->addLayout(content);
      return;
    }
    auto* box = new QGroupBox(caption, outer);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(4, 4, 4, 4);
    l->addLayout(content);
    outerLayout->addWidget(box);
  };
  inner(FGrBxCorrectionFactors, cl, "Factors", FFactorGrid);
  const std::string buttons = "|" + FKind.ButtonsHelpKey;
  auto* bkgrLabelA = new QLabel(QString::fromStdString(FKind.BkgrLabelA), FGrBxCorrectionFactors);
  auto* bkgrLabelB = new QLabel(QString::fromStdString(FKind.BkgrLabelB), FGrBxCorrectionFactors);
  FBkgrAFPEdit = NewFloatEdit(FGrBxCorrectionFactors, 1, 0.1, FKind.BkgrHintA);
  FBkgrBFPEdit = NewFloatEdit(FGrBxCorrectionFactors, 1, 0.1, FKind.BkgrHintB);
  bkgrLabelA->setToolTip(FBkgrAFPEdit->toolTip());
  bkgrLabelB->setToolTip(FBkgrBFPEdit->toolTip());
  auto* bkgr = new QGridLayout;
  bkgr->addWidget(bkgrLabelA, 0, 0);
  bkgr->addWidget(FBkgrAFPEdit, 0, 1);
  bkgr->addWidget(bkgrLabelB, 1, 0);
  bkgr->addWidget(FBkgrBFPEdit, 1, 1);
  inner(FGrBxCorrectionFactors, cl, "Background", bkgr);
  auto* cb = new QHBoxLayout;
  FReloadButton = new QPushButton("Reload", FGrBxCorrectionFactors);
  FReloadButton->setToolTip(
      QString::fromStdString("Reload parameters from the original measurement" + buttons));
  FResetButton = new QPushButton("Clear", FGrBxCorrectionFactors);
  FResetButton->setToolTip(QString::fromStdString("Reset parameters to default values" + buttons));
  cb->addWidget(FReloadButton);
  cb->addWidget(FResetButton);
  cl->addLayout(cb);
  sl->addWidget(FGrBxCorrectionFactors);

  auto* histogram = new QGroupBox("Histogram", settings);
  auto* hl = new QVBoxLayout(histogram);
  auto* handling = new QGridLayout;
  auto* minPhotLabel = new QLabel("Min. Cnts. per Burst:", histogram);
  auto* thresholdLabel = new QLabel("Burst threshold:", histogram);
  FMinPhotFPEdit = NewFloatEdit(histogram, 1, 0.1, FKind.MinPhotHint);
  FThresholdIntEdit = new TIntParamEdit(histogram);
  FThresholdIntEdit->SetIncrement(1);
  FThresholdIntEdit->setToolTip(QString::fromStdString(FKind.ThresholdHint));
  FThresholdIntEdit->setMinimumHeight(FThresholdIntEdit->MinHeight());
  FThresholdIntEdit->setFixedWidth(110);
  minPhotLabel->setToolTip(FMinPhotFPEdit->toolTip());
  thresholdLabel->setToolTip(FThresholdIntEdit->toolTip());
  handling->addWidget(thresholdLabel, 0, 0);
  handling->addWidget(FThresholdIntEdit, 0, 1);
  handling->addWidget(minPhotLabel, 1, 0);
  handling->addWidget(FMinPhotFPEdit, 1, 1);
  // Threshold and minimum counts stand at the top of the histogram group for kinds without inner
  // groups. For the others they follow the weighting in a box of their own, so the grid is added
  // in exactly one of the two places.
  if (!FKind.InnerGroups) hl->addLayout(handling);
  auto* range = new QGroupBox(QString::fromStdString(FKind.RangeCaption), histogram);
  auto* rl = new QGridLayout(range);
  const std::string rangeKey = "|" + FKind.RangeHelpKey;
  FFMinEdit = NewFloatEdit(range, 1, 0.1, "Lower limit for the histogram x-axis." + rangeKey);
  FFMaxEdit = NewFloatEdit(range, 1, 0.1, "Upper limit for the histogram x-axis." + rangeKey);
  FFNumBinsEdit = new TIntParamEdit(range);
  FFNumBinsEdit->SetIncrement(1);
  FFNumBinsEdit->setToolTip(QString::fromStdString("Number of bins for the histogram x-axis." + rangeKey));
  FFNumBinsEdit->setMinimumHeight(FFNumBinsEdit->MinHeight());
  FFNumBinsEdit->setFixedWidth(110);
  const std::pair<const char*, TParamEdit*> rangeRows[] = {
      {"Min:", FFMinEdit}, {"Max:", FFMaxEdit}, {"# Bins:", FFNumBinsEdit}};
  for (int r = 0; r < 3; ++r) {
    auto* label = new QLabel(rangeRows[r].first, range);
    label->setToolTip(rangeRows[r].second->toolTip());
    rl->addWidget(label, r, 0);
    rl->addWidget(rangeRows[r].second, r, 1);
  }
  // Shows the range the constructor chose; from here on UpdateHistogrammer reads it back from the
  // edits.
  FFMinEdit->SetValue(FMin);
  FFMaxEdit->SetValue(FMax);
  FFNumBinsEdit->SetValue(FNumBins);
  hl->addWidget(range);
  auto* show = new QGroupBox("Show Histogram", histogram);
  auto* shl = new QVBoxLayout(show);
  FCorrDataCheckBox = new QCheckBox("Corrected Data", show);
  FCorrDataCheckBox->setChecked(true);
  FCorrDataCheckBox->setToolTip("Toggle the display of the corrected data histogram.|BURSTFRET_ShowHist");
  FRawDataCheckBox = new QCheckBox("Raw Data", show);
  FRawDataCheckBox->setChecked(true);
  FRawDataCheckBox->setToolTip("Toggle the display of the raw data histogram.|BURSTFRET_ShowHist");
  shl->addWidget(FCorrDataCheckBox);
  shl->addWidget(FRawDataCheckBox);
  hl->addWidget(show);
  auto* weighting = new QGroupBox("Weighting by:", histogram);
  auto* wl = new QVBoxLayout(weighting);
  // The two buttons share a parent, so Qt makes them exclusive; GetWeightValue relies on this and
  // tests just the first.
  FBurstWeightRadioButton = new QRadioButton("Burst", weighting);
  FBurstWeightRadioButton->setChecked(true);
  FBurstWeightRadioButton->setToolTip("Weight each burst equally.|BURSTFRET_IntWeight");
  FPhStatRadioButton = new QRadioButton("Photon Statistic", weighting);
  FPhStatRadioButton->setToolTip("Weight each burst according to its intensity.|BURSTFRET_IntWeight");
  wl->addWidget(FBurstWeightRadioButton);
  wl->addWidget(FPhStatRadioButton);
  hl->addWidget(weighting);
  if (FKind.InnerGroups) inner(histogram, hl, "Burst Handling", handling);
  FRecalcButton = new QPushButton("Recalculate", histogram);
  FRecalcButton->setToolTip(
      QString::fromStdString("Update the histogram with the current settings" + buttons));
  hl->addWidget(FRecalcButton);
  FThresholdButton = new QPushButton("New Burst Search", histogram);
  FThresholdButton->setEnabled(false);
  hl->addWidget(FThresholdButton);
  sl->addWidget(histogram);
  sl->addStretch();
  scroll->setWidget(settings);
  top->addWidget(scroll);

  // The histogram, with the metadata button beside it.
  auto* histoPlot = new QWidget(this);
  auto* pl = new QVBoxLayout(histoPlot);
  pl->setContentsMargins(0, 0, 0, 0);
  FHistoPanel = new TVMRPlotPanel(histoPlot, PlotClassOf<THistogramPlot>());
  FHistoPlot = FHistoPanel->Histogram();
  FHistoPlot->SetXTitle(FKind.XTitle);
  FHistoPlot->SetHidePopupROI(true);
  pl->addWidget(FHistoPanel, 1);
  top->addWidget(histoPlot, 1);
  FBtnVMRViewer = new QPushButton("Meta Data", this);
  FBtnVMRViewer->setToolTip("Show meta data for this analysis.|BURSTFRET_MetaData");
  auto* meta = new QVBoxLayout;
  meta->addWidget(FBtnVMRViewer);
  meta->addStretch();
  top->addLayout(meta);

  // The burst statistics, scrolled where the window leaves them less than both plots need, and
  // the time trace.
  auto* burst = new QWidget(this);
  auto* bl = new QHBoxLayout(burst);
  bl->setContentsMargins(0, 0, 0, 0);
  FBurstStatScroll = new QScrollArea(burst);
  FBurstStatScroll->setFrameShape(QFrame::NoFrame);
  FBurstStatScroll->setWidgetResizable(true);
  FBurstStatScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* stat = new QWidget;
  // Keeps both plots tall enough for their axes. When the scroll area gets less than this height
  // it scrolls instead of squeezing them.
  stat->setMinimumHeight(TBurstRowsLayout::kStatistics);
  auto* stl = new QVBoxLayout(stat);
  stl->setContentsMargins(0, 0, 0, 0);
  // Builds one statistics panel; both get the same stretch and share the height equally.
  const auto statPanel = [&](const char* title, const char* unit) {
    auto* panel = new TVMRPlotPanel(stat, PlotClassOf<THistogramPlot>());
    panel->SetOnExportASCII([panel](QObject* s) { panel->ExportASCIIDefault(s); });
    panel->SetExHDF5Disused(true);
    panel->SetExWJFDisused(true);
    THistogramPlot* plot = panel->Histogram();
    plot->SetXTitle(title);
    plot->SetXUnit(unit);
    plot->SetHidePopupROI(true);
    stl->addWidget(panel, 1);
    return panel;
  };
  FBurstIntPanel = statPanel("Counts per Burst", "Counts");
  FBurstLenPanel = statPanel("Length of Burst", "ms");
  // The curves' axes are titled after the statistics' parameters.
  for (auto [panel, title, unit] : {std::tuple{FBurstLenPanel, "Burst Length", "ms"},
                                    std::tuple{FBurstIntPanel, "Burst Intensity", "Counts"}})
    if (TAxis* axis = panel->Histogram()->GetXParamAxis(0)) {
      axis->SetTitle(title);
      axis->SetAxUnit(unit);
    }
  // The curves are created once and kept; CalcBurstStatHistos replaces their points after a load
  // or a search.
  FLength = FBurstLenPanel->Histogram()->NewXCurve(0, kBurstColor, nullptr);
  FLength->SetName("Burst lengths");
  FIntensity = FBurstIntPanel->Histogram()->NewXCurve(0, kBurstColor, nullptr);
  FIntensity->SetName("Burst intensity");
  FBurstStatScroll->setWidget(stat);
  bl->addWidget(FBurstStatScroll, 1);
  auto* trace = new QVBoxLayout;
  FTiTrFrame = new TTimeTraceFrame(burst);
  // Stays hidden until BtnStartTimeTraceClick shows it or the settings of a stored trace have
  // finished loading.
  FTiTrFrame->hide();
  trace->addWidget(FTiTrFrame, 1);
  FBtnStartTimeTrace = new QPushButton("Show Time Trace", burst);
  FBtnStartTimeTrace->setToolTip("Calculate the time trace for the measurement|BURSTFRET_ShowTimeTrace");
  trace->addWidget(FBtnStartTimeTrace);
  bl->addLayout(trace, 2);
  // The rows layout takes over the settings row and the lower widget. The stretch of 1 gives it
  // the height the help frame leaves.
  auto* rows = new TBurstRowsLayout(top, burst);
  rows->setSpacing(main->spacing());
  main->addLayout(rows, 1);

  FHelpFrame = new THelpFrame(this);
  FHelpFrame->hide();
  main->addWidget(FHelpFrame);

  // Goes through RecalcButtonClick, not straight to RecalcBurstHisto, so each control connected to
  // it also picks up a threshold changed in the meantime and starts a search for it.
  const auto recalc = [this] { RecalcButtonClick(); };
  connect(FRecalcButton, &QPushButton::clicked, this, recalc);
  // clicked is sent for the user's clicks and not for setChecked, so restoring a saved state in
  // SetOfflineState starts no recalculation for each button it sets.
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           FCorrDataCheckBox, FRawDataCheckBox, FBurstWeightRadioButton, FPhStatRadioButton})
    connect(b, &QAbstractButton::clicked, this, recalc);
  for (TParamEdit* e : std::initializer_list<TParamEdit*>{FMinPhotFPEdit, FBkgrAFPEdit, FBkgrBFPEdit})
    connect(e, &TParamEdit::OnApply, this, recalc);
  // Range and bins are part of the histogram parameters, which have to be built anew; a plain
  // recalculation would keep the old axis.
  for (TParamEdit* e : std::initializer_list<TParamEdit*>{FFMinEdit, FFMaxEdit, FFNumBinsEdit})
    connect(e, &TParamEdit::OnApply, this, [this] { UpdateHistogrammer(); });
  connect(FReloadButton, &QPushButton::clicked, this, [this] { ReloadButtonClick(); });
  connect(FResetButton, &QPushButton::clicked, this, [this] { ResetButtonClick(); });
  connect(FBtnStartTimeTrace, &QPushButton::clicked, this, [this] { BtnStartTimeTraceClick(); });
  connect(FBtnVMRViewer, &QPushButton::clicked, this, [this] {
    // Before a result has been loaded there is no analysis to show, and the click does nothing.
    if (FAnalysis) ViewVMR(FAnalysis, this);
  });
}

// Needs BuildControls to have run, as it uses the factor group and its grid. Each call takes the
// next free row; applying the edit recalculates in the same way as the button does.
TFloatParamEdit* TBurstHistoAnalysisWin::AddFactorEdit(const std::string& Label, const std::string& Hint) {
  auto* label = new QLabel(QString::fromStdString(Label), FGrBxCorrectionFactors);
  TFloatParamEdit* e = NewFloatEdit(FGrBxCorrectionFactors, 3, 0.005, Hint);
  label->setToolTip(e->toolTip());
  FFactorGrid->addWidget(label, FFactorRows, 0);
  FFactorGrid->addWidget(e, FFactorRows, 1);
  ++FFactorRows;
  connect(e, &TParamEdit::OnApply, this, [this] { RecalcButtonClick(); });
  return e;
}

// Builds the histogrammer from scratch out of FMin, FMax and FNumBins, so it can be called again
// after a change of range. Clear comes first, otherwise a second parameter would be added beside
// the old one. The callbacks capture the window, which owns the histogrammers.
void TBurstHistoAnalysisWin::SetUpHistogrammer(THistogrammer& Hist, bool Corrected) {
  Hist.Clear();
  Hist.SetSmoothingInChannels(FKind.Smoothing);
  const TGetValue value =
      Corrected
          ? TGetValue([this](THistogrammer* s, int32_t p, int32_t i, double& v) { GetValue(s, p, i, v); })
          : TGetValue([this](THistogrammer* s, int32_t p, int32_t i, double& v) { GetRawValue(s, p, i, v); });
  Hist.AddParameter(FKind.XTitle, 0, FMin, FMax, FNumBins, value, axX, false, false, "", 0xFFFFFF, false);
  Hist.AddWeighting(
      0, [this](THistogrammer* s, int32_t p, int32_t i, double& v) { GetWeightValue(s, p, i, v); });
  // Starts with no bursts; RecalcBurstHisto sets the current number before it fills the histogram.
  Hist.SetNumValues(0);
}

// ---- the per-burst values ----------------------------------------------------------------------

int32_t TBurstHistoAnalysisWin::NumBursts() const {
  // The first intensity sets the number of bursts for all five values, which is why OfflWJFFinish
  // resizes them together. Zero before a load.
  return FIA ? static_cast<int32_t>(FIA->GetNumPixel()) : 0;
}

// Delivers both counts and the length of a burst, and tells whether it takes part. The test uses
// the counts before background subtraction: with a minimum of 100, counts of 60 and 45 pass even
// if the background later takes off 10.
bool TBurstHistoAnalysisWin::BurstCounts(int32_t Idx, double& A, double& B, double& L) const {
  if (!FIA || !FIB || !FBurstLengths) return false;
  A = FIA->GetPPixelValue(Idx);
  B = FIB->GetPPixelValue(Idx);
  L = FBurstLengths->GetPPixelValue(Idx);
  // Below the minimum, or unordered: no value.
  return A + B >= FMinNumPhotons;
}

// The length is stored in units of the global resolution, so length times resolution is the
// duration in seconds and a background rate times that is a number of counts. A length of 200000
// at 5e-8 s lasts 0.01 s, and a background of 500 per second takes off 5 counts.
void TBurstHistoAnalysisWin::GetValue(THistogrammer*, int32_t, int32_t Idx, double& Value) {
  Value = kNaN;
  double a = 0, b = 0, l = 0;
  if (!BurstCounts(Idx, a, b, l)) return;
  Value = Corrected(a - FIABkgr * l * FGlobalResolution, b - FIBBkgr * l * FGlobalResolution);
}

// Subtracts the same backgrounds as GetValue; the two differ in the final formula, Raw here and
// Corrected there.
void TBurstHistoAnalysisWin::GetRawValue(THistogrammer*, int32_t, int32_t Idx, double& Value) {
  Value = kNaN;
  double a = 0, b = 0, l = 0;
  if (!BurstCounts(Idx, a, b, l)) return;
  Value = Raw(a - FIABkgr * l * FGlobalResolution, b - FIBBkgr * l * FGlobalResolution);
}

// A burst counts once, or as often as it has counts in both channels. The counts are taken as
// measured, without background subtraction, so the weight does not move with the background edits.
void TBurstHistoAnalysisWin::GetWeightValue(THistogrammer*, int32_t, int32_t Idx, double& Value) {
  if (FBurstWeightRadioButton->isChecked() || !FIA || !FIB) {
    Value = 1;
    return;
  }
  Value = FIA->GetPPixelValue(Idx) + FIB->GetPPixelValue(Idx);
}

// Parameter 0 is the duration in milliseconds, so a length of 200000 at 5e-8 s gives 10; any other
// parameter is the sum of both counts. Bursts under the minimum are left out as in the main
// histogram.
void TBurstHistoAnalysisWin::GetBurstValue(THistogrammer*, int32_t ParIdx, int32_t Idx, double& Value) {
  Value = kNaN;
  double a = 0, b = 0, l = 0;
  if (!BurstCounts(Idx, a, b, l)) return;
  Value = ParIdx == 0 ? l * FGlobalResolution * 1000 : a + b;
}

// ---- the histograms ---------------------------------------------------------------------------

void TBurstHistoAnalysisWin::RecalcBurstHisto() {
  // Marks the window as changed even when called during loading, so FinishLoad clears the mark
  // afterwards.
  SetChanged(true);
  // The callbacks read members and not edits, so factors, minimum counts and backgrounds must be
  // taken over before any histogram is recalculated.
  ReadFactorEdits();
  FMinNumPhotons = FMinPhotFPEdit->Value();
  FIABkgr = FBkgrAFPEdit->Value();
  FIBBkgr = FBkgrBFPEdit->Value();
  const bool corr = FCorrDataCheckBox->isChecked(), raw = FRawDataCheckBox->isChecked();
  // Nothing would be plotted over the previous histogram in this case, so the plot is cleared
  // explicitly.
  if (!corr && !raw) {
    FHistoPlot->ClearData();
    FHistoPlot->Redraw();
    FHistoPanel->update();
    return;
  }
  if (corr) {
    // The number of bursts may have changed with a search, so it is set before each recalculation.
    FCorrHist->SetNumValues(NumBursts());
    FCorrHist->RecalcHistogram();
    PlotHistogrammer(*FCorrHist, *FHistoPlot, kBurstColor, true, true, 0, 0);
  }
  if (raw) {
    FRawHist->SetNumValues(NumBursts());
    FRawHist->RecalcHistogram();
    // The flag is true for whichever histogram is plotted first in this pass: the corrected one if
    // shown, otherwise the raw one.
    PlotHistogrammer(*FRawHist, *FHistoPlot, kRawColor, !corr, true, 0, 0);
  }
  FHistoPlot->Redraw();
  FHistoPanel->update();
}

// Takes the axis from the edits and rebuilds both histogrammers, including one that is not shown,
// so that it has the right axis when it is switched on later.
void TBurstHistoAnalysisWin::UpdateHistogrammer() {
  FMin = FFMinEdit->Value();
  FMax = FFMaxEdit->Value();
  FNumBins = static_cast<int32_t>(std::lround(FFNumBinsEdit->Value()));
  SetUpHistogrammer(*FCorrHist, true);
  SetUpHistogrammer(*FRawHist, false);
  RecalcBurstHisto();
}

void TBurstHistoAnalysisWin::CalcBurstStatHistos() {
  // GetBurstValue filters by FMinNumPhotons, which RecalcBurstHisto reads from its edit; both
  // callers therefore run that method first.
  FBurstStatHistogrammer->SetNumValues(NumBursts());
  FBurstStatHistogrammer->RecalcHistogram();
  const std::pair<TCurve*, TVMRPlotPanel*> curves[] = {{FLength, FBurstLenPanel},
                                                       {FIntensity, FBurstIntPanel}};
  for (int32_t p = 0; p < 2; ++p) {
    const THistogramParameter* par = FBurstStatHistogrammer->GetXPar(p);
    TCurve* curve = curves[p].first;
    if (!par) continue;
    const int32_t bins = par->GetNumBins();
    // At least two points are made, so that a curve can be drawn even for one bin or none. The
    // divisor below is held at 1 or more for the same case.
    const int32_t n = std::max(bins, 2);
    std::vector<double> x(static_cast<size_t>(n)), y(x.size());
    for (int32_t k = 0; k < n; ++k) {
      // Places a point at the lower edge of its bin: for a range of 0 to 10 with 100 bins, k = 25
      // lies at 2.5.
      x[static_cast<size_t>(k)] = par->FParFrom + k * (par->FParTo - par->FParFrom) / std::max(bins, 1);
      y[static_cast<size_t>(k)] = par->GetMargDistr(k);
    }
    curve->Update(x, y);
    curve->RecalcStatistics();
    THistogramPlot* plot = curves[p].second->Histogram();
    plot->Rescale();
    plot->Redraw();
    curves[p].second->update();
  }
}

// ---- reload and clear ---------------------------------------------------------------------------

void TBurstHistoAnalysisWin::ReloadButtonClick() {
  // Fills the edits first, because RecalcBurstHisto takes its values from them. No search starts
  // here; if the threshold put back differs from the one last searched with, the next
  // RecalcButtonClick starts it.
  PutLoadedFactors();
  FMinPhotFPEdit->SetValue(FMinNumPhotonsLoaded);
  FThresholdIntEdit->SetValue(FThresholdLoaded);
  FBkgrAFPEdit->SetValue(FIABkgrLoaded);
  FBkgrBFPEdit->SetValue(FIBBkgrLoaded);
  RecalcBurstHisto();
}

void TBurstHistoAnalysisWin::ResetButtonClick() {
  // Uses fixed defaults of 100 counts and no background, except for the threshold, which returns
  // to the loaded value.
  PutDefaultFactors();
  FMinPhotFPEdit->SetValue(100);
  FThresholdIntEdit->SetValue(FThresholdLoaded);
  FBkgrAFPEdit->SetValue(0);
  FBkgrBFPEdit->SetValue(0);
  RecalcBurstHisto();
}

// ---- loading and saving ---------------------------------------------------------------------------

bool TBurstHistoAnalysisWin::BeginLoad(TVMRAnalysisResult* Result,
                                       const std::array<TVMRPixelatedValue*, 5>& Values) {
  // Releases the catalog of an earlier load, since the window holds one use count at a time; the
  // destructor gives back the last.
  if (FCatalog) ForgetVMRCatalog(FCatalog);
  FCatalog = IncCatalogUseCount(Result->Catalog());
  FAnalysis = Result;
  FWJFFile = static_cast<TVMRWJFFile*>(Result->FindSource(&TVMRWJFFile::StaticClass(), true));
  // The burst search and the time trace both read the photon file, so a result without one is
  // refused.
  if (!FWJFFile) {
    SetLastError("No photon file (wjf) found for this analysis.");
    return false;
  }
  // The array is ordered: first intensity, second intensity, lengths, start times, end times. The
  // first three are required; the times may be null, and a later search then creates them.
  if (!Values[0] || !Values[1] || !Values[2]) {
    SetLastError("The burst intensities or lengths are missing.");
    return false;
  }
  FIA = Values[0];
  FIB = Values[1];
  FBurstLengths = Values[2];
  FBurstStartTimes = Values[3];
  FBurstEndTimes = Values[4];
  return true;
}

void TBurstHistoAnalysisWin::SetLoadedSettings(double GlobalResolution, double MinNumPhotons,
                                               double Threshold, double BkgrA, double BkgrB) {
  // Writes each setting to its edit, to the member the calculation uses and to the loaded copy
  // that ReloadButtonClick restores.
  FGlobalResolution = GlobalResolution;
  // Recorded as the threshold the stored bursts were found with, so that RecalcButtonClick can
  // tell whether a new search is needed.
  FThreshold = Threshold;
  FMinPhotFPEdit->SetValue(MinNumPhotons);
  FThresholdIntEdit->SetValue(Threshold);
  FBkgrAFPEdit->SetValue(BkgrA);
  FBkgrBFPEdit->SetValue(BkgrB);
  FMinNumPhotons = MinNumPhotons;
  FIABkgr = BkgrA;
  FIBBkgr = BkgrB;
  FMinNumPhotonsLoaded = MinNumPhotons;
  FThresholdLoaded = Threshold;
  FIABkgrLoaded = BkgrA;
  FIBBkgrLoaded = BkgrB;
}

void TBurstHistoAnalysisWin::SetOfflineState(TVMRAnalysisResult* Result, double Min, double Max,
                                             int32_t NumBins, bool ShowCorr, bool ShowRaw, int32_t Weighting,
                                             double MinNumPhotonsBackup, double ThresholdBackup,
                                             double BkgrABackup, double BkgrBBackup) {
  // Restores the view of a saved result. It has to follow SetLoadedSettings, which would otherwise
  // overwrite the backups set below.
  FFMinEdit->SetValue(Min);
  FFMaxEdit->SetValue(Max);
  FFNumBinsEdit->SetValue(NumBins);
  FCorrDataCheckBox->setChecked(ShowCorr);
  FRawDataCheckBox->setChecked(ShowRaw);
  // The codes match WeightingIdx(): 1 is by photons, 0 by burst. Any other number is logged and
  // treated as by burst.
  if (Weighting == 1) {
    FPhStatRadioButton->setChecked(true);
  } else {
    if (Weighting != 0) AnaLogInfo("Unexpected " + std::string(Result->ClassName()) + ".WeightingIdx");
    FBurstWeightRadioButton->setChecked(true);
  }
  // The edits keep the settings as saved, while these take the backups, so Reload goes back to the
  // backup values and not to the saved ones.
  FMinNumPhotonsLoaded = MinNumPhotonsBackup;
  FThresholdLoaded = ThresholdBackup;
  FIABkgrLoaded = BkgrABackup;
  FIBBkgrLoaded = BkgrBBackup;
  // The callback is set before the settings are loaded, so that the end of loading cannot be
  // missed.
  FTiTrFrame->SetOnLoadFinished([this](TTimeTraceFrame*) { FTiTrFrame->show(); });
  if (FTiTrFrame->LoadSettFromVMR(Result)) FBtnStartTimeTrace->hide();
  // Comes last, as it reads the range, bins and check boxes set above.
  UpdateHistogrammer();
}

void TBurstHistoAnalysisWin::FinishLoad(const std::string& Caption, const std::string& LoadedLog) {
  // Histogram first, since it takes over the minimum counts the statistics need; the changed mark
  // is cleared afterwards because the recalculation sets it.
  RecalcBurstHisto();
  CalcBurstStatHistos();
  SetChanged(false);
  setWindowTitle(QString::fromStdString(AnalysisCaption(Caption, FAnalysis->Name(), FCatalog)));
  AnaLogInfo(LoadedLog);
}

int32_t TBurstHistoAnalysisWin::WeightingIdx() const {
  // The number stored with a result; SetOfflineState reads it back with the same meaning.
  return FPhStatRadioButton->isChecked() ? 1 : 0;
}

void TBurstHistoAnalysisWin::DrawIcon(TVMRAnalysisResult& Result) {
  // Keeps the size of an icon the result already has and falls back to a square of kIconSize.
  TBitmap32& icon = Result.IconBitmap();
  const int32_t w = icon.IsEmpty() ? kIconSize : icon.Width(), h = icon.IsEmpty() ? kIconSize : icon.Height();
  FIconPlot->SetDrawRect({0, 0, w, h});
  // Cleared first, so that a result saved with neither histogram shown gets an empty icon
  // rather than the last one's.
  FIconPlot->ClearData();
  const bool corr = FCorrDataCheckBox->isChecked(), raw = FRawDataCheckBox->isChecked();
  if (corr) {
    // Calculated again from the members as last taken over; the edits are not read here, so the
    // icon shows the settings of the last recalculation.
    FCorrHist->SetNumValues(NumBursts());
    FCorrHist->RecalcHistogram();
    PlotHistogrammer(*FCorrHist, *FIconPlot, kBurstColor, true, true, 0, 0);
  }
  if (raw) {
    FRawHist->SetNumValues(NumBursts());
    FRawHist->RecalcHistogram();
    PlotHistogrammer(*FRawHist, *FIconPlot, kRawColor, !corr, true, 0, 0);
  }
  // A pixel of this format reads as 0xFFRRGGBB. The mask drops the top byte, so 0xFF1656FF is
  // stored as 0x1656FF.
  QImage image(w, h, QImage::Format_RGB32);
  FIconPlot->BufferedRedraw(image, true);
  TBitmap32 bitmap(w, h);
  for (int y = 0; y < h && y < image.height(); ++y)
    for (int x = 0; x < w && x < image.width(); ++x) bitmap.SetPixel(x, y, image.pixel(x, y) & 0xFFFFFF);
  icon = std::move(bitmap);
}

void TBurstHistoAnalysisWin::FinishSave(TVMRAnalysisResult* Result, const std::string& SavedLog) {
  // Gives the new result the raw data sources of the loaded analysis; BeginLoad looks for the
  // photon file among a result's sources and refuses to open one without it.
  for (TVMRObject* source : GetRawDataSources(FAnalysis)) Result->AddNewSource(source);
  DrawIcon(*Result);
  // A trace that was never shown has no settings worth storing, and on reopening the button to
  // start one stays in view.
  if (FTiTrFrame->isVisible()) FTiTrFrame->SaveSettToVMR(Result);
  SetChanged(false);
  // On failure the reason is logged and shown, and the overview is not told about a result that
  // was not written.
  if (!Result->SaveToFile()) {
    AnaLogError("SaveData: " + Result->LastError());
    ShowMessage()("The analysis could not be saved: " + Result->LastError());
    return;
  }
  DoUpdateOverview(Result);
  AnaLogInfo(SavedLog);
}

// ---- the time trace ------------------------------------------------------------------------------

void TBurstHistoAnalysisWin::BtnStartTimeTraceClick() {
  if (!FWJFFile) {
    AnaLogDebug(kNoWJF);
    ShowMessage()(kNoWJF);
    return;
  }
  // The button gives its place to the trace.
  FBtnStartTimeTrace->hide();
  FTiTrFrame->show();
  FTiTrFrame->StartViaWJFFile(FWJFFile, TimeTraceChannels());
  SetChanged(true);
}

// ---- the burst search ------------------------------------------------------------------------------

void TBurstHistoAnalysisWin::RecalcButtonClick() {
  const double threshold = FThresholdIntEdit->Value();
  // FThreshold is the value of the last search or load. A value that is not a number on either
  // side counts as changed, so it leads to a search instead of a plain recalculation.
  if (threshold != FThreshold || std::isnan(threshold) || std::isnan(FThreshold)) {
    FRunBurstFinder = true;
    RunOfflineProcessing();
  } else {
    RecalcBurstHisto();
  }
}

bool TBurstHistoAnalysisWin::Searching() const {
  return FSearching;
}

void TBurstHistoAnalysisWin::ClearWJFAnalyses() {
  // The finder is owned by the processor, so this only forgets the pointer. Callers destroy the
  // processor at the same time.
  FBurstFinder = nullptr;
}

void TBurstHistoAnalysisWin::StopSearch() {
  // Can be called with no search under way: a missing processor is skipped, and the progress
  // display is stopped only if FSearching says it was started. The processor itself stays until
  // the next run, EndSearch or the destructor. No results are taken over, so the working values
  // remain.
  FRecalcTimer.stop();
  if (FOfflWJFProcessor) FOfflWJFProcessor->StopProcessing(true);
  if (FSearching) FProgressPanel->StopProgress();
  FSearching = false;
}

// The copy is created in the catalog of the original. If copying fails, the half-made object is
// freed from that catalog and null is returned; OfflWJFFinish checks for null before it writes.
TVMRPixelatedValue* TBurstHistoAnalysisWin::CopyPixVal(TVMRPixelatedValue* Value, bool CopyData) const {
  if (!Value || !Value->Catalog()) return nullptr;
  TVMRCatalog* catalog = Value->Catalog();
  TVMRPixelatedValue* copy = nullptr;
  try {
    copy = NewValueObject(*catalog);
    CopyPixValLayout(*Value, *copy, CopyData);
    return copy;
  } catch (const std::exception&) {
    if (copy) catalog->FreeVMRObject(copy);
    return nullptr;
  }
}

// Sets up a finder from the header of the photon file. On false, Finder is left untouched, and so
// are FThreshold and the search copies.
bool TBurstHistoAnalysisWin::SetBurstFinder(std::unique_ptr<TBurstFinder>& Finder) {
  const std::string method = FKind.ClassName + ".SetBurstFinder: ";
  auto finder = std::make_unique<TBurstFinder>();
  finder->DoDecaysOffline = true;
  // Stays zero if the file does not give the count; then no fast analysis is added and
  // OfflWJFFinish finds none for the intensities.
  int64_t count = 0;
  FWJFFile->GetParameterAsInt("AnaChCount", count, -1, true);
  for (int32_t c = 0; c < count; ++c) {
    std::string text;
    // A channel without its text is skipped, but the others keep their number c, by which
    // OfflWJFFinish finds them again.
    if (!FWJFFile->GetParameterAsString("AnaChLgChannel", text, c, true)) continue;
    // For example, the text "-V-V" sets bits 2 and 4; bit 0 is never set.
    TChannelSet set;
    // Position p (from 1) stands for logical channel p; positions beyond 255 are ignored.
    for (size_t p = 1; p <= std::min<size_t>(text.size(), 255); ++p)
      if (text[p - 1] == 'V') set.set(p);
    finder->AddFastAnalysis(set, c);
  }
  // The start value -1 stands for not found. The three header values are all tried before giving
  // up, so the log names each one that is missing.
  int64_t recType = -1;
  double globRes = -1, res = -1;
  if (FWJFFile->GetParameterAsInt("TTResultFormat_TTTRRecType", recType, -1, true))
    finder->SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, recType);
  else
    AnaLogDebug(method + "Could not load TTTRRecType");
  if (FWJFFile->GetParameterAsFloat("MeasDesc_GlobalResolution", globRes, -1, true))
    finder->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, globRes);
  else
    AnaLogDebug(method + "Could not load TTTRGlobRes");
  if (FWJFFile->GetParameterAsFloat("MeasDesc_Resolution", res, -1, true))
    finder->SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, res);
  else
    AnaLogDebug(method + "Could not load TTTRRes");
  if (recType < 0 || globRes < 0 || res < 0) return false;
  // Taken over only once the header is complete. After a failure FThreshold still differs from the
  // edit, so the next click tries the search again.
  FThreshold = FThresholdIntEdit->Value();
  finder->SetThreshold(static_cast<int32_t>(std::lround(FThreshold)));
  // The worker writes the copies while the GUI thread reads the working values: once the copies
  // have become the working values, the next search gets copies of its own.
  const auto fresh = [this](TVMRPixelatedValue*& copy, TVMRPixelatedValue* working,
                            TVMRPixelatedValue* layout, const char* name) {
    // A copy differing from the working value was never taken over, as after a stopped search, and
    // is used again. After OfflWJFSync both pointers are the same object, and writing into it
    // would change what the histograms read.
    if (copy && copy != working) return;
    copy = CopyPixVal(working ? working : layout, false);
    // A result without start or end times gets them from the search, laid out as the lengths.
    if (copy && !working) copy->SetName(name);
  };
  fresh(FIABF, FIA, FIA, "");
  fresh(FIBBF, FIB, FIB, "");
  fresh(FBurstLengthsBF, FBurstLengths, FBurstLengths, "");
  // Without start or end times the lengths serve as the pattern, as they also hold one value per
  // burst.
  fresh(FBurstStartTimesBF, FBurstStartTimes, FBurstLengths, "BurstStartTimes");
  fresh(FBurstEndTimesBF, FBurstEndTimes, FBurstLengths, "BurstEndTimes");
  Finder = std::move(finder);
  return true;
}

void TBurstHistoAnalysisWin::RunOfflineProcessing() {
  const std::string method = FKind.ClassName + ".RunOfflineProcessing: ";
  // The previous worker must have stopped before SetBurstFinder hands the same copies to a new
  // one.
  StopSearch();
  if (FOfflWJFProcessor) {
    FOfflWJFProcessor.reset();
    ClearWJFAnalyses();
  }
  FSearchError.clear();
  // Reset before the new run, so that copies filled by an earlier one cannot be mistaken for its
  // results.
  FCopied = false;
  FOfflWJFProcessor = std::make_unique<TOfflineWJFProcessor>();
  FOfflWJFProcessor->SetWJF(FWJFFile);
  // Ownership passes to the processor, and FBurstFinder keeps a plain pointer for the finish and
  // sync handlers. If the set-up fails, that pointer stays null and both handlers leave the burst
  // values alone.
  std::unique_ptr<TBurstFinder> finder;
  if (FRunBurstFinder && SetBurstFinder(finder))
    FBurstFinder = static_cast<TBurstFinder*>(FOfflWJFProcessor->AddAna(std::move(finder)));
  // Both callbacks are set before the start. FinishProc runs on the worker and fills the copies;
  // SyncProc runs on the GUI thread afterwards and takes them over.
  FOfflWJFProcessor->FinishProc = [this](TOfflineWJFProcessor*) { OfflWJFFinish(); };
  FOfflWJFProcessor->SyncProc = [this] { OfflWJFSync(); };
  // A run that cannot be prepared or started never reaches its synchronised event: it ends here
  // with the reason shown, rather than leaving a progress display that waits forever.
  if (!FOfflWJFProcessor->PrepareProcessing()) {
    AnaLogDebug(method + "Error encountered while preparing: " + FOfflWJFProcessor->LastError());
    EndSearch("Error encountered while preparing: " + FOfflWJFProcessor->LastError());
    return;
  }
  if (!FOfflWJFProcessor->StartProcessing()) {
    AnaLogDebug(method + "Error encountered while running: " + FOfflWJFProcessor->LastError());
    EndSearch("Error encountered while running: " + FOfflWJFProcessor->LastError());
    return;
  }
  // Set only after a successful start, so StopSearch and EndSearch stop a progress display only if
  // it was really started.
  FSearching = true;
  // The range of 0 to 100 fits GetPercentDone(), whose value RecalcTimerTimer passes on.
  FProgressPanel->InitProgress("Processing .wjf-file.", 0, 100, true, 0);
  FProgressPanel->ValueUnit = "%";
  FProgressPanel->Decimals = 0;
  FProgressPanel->AutoScaleUnit = false;
  FProgressPanel->ThreadMode = true;
  FProgressPanel->StartProgress();
  FRecalcTimer.start();
}

void TBurstHistoAnalysisWin::EndSearch(const std::string& Error) {
  FRecalcTimer.stop();
  if (FSearching) FProgressPanel->StopProgress();
  FSearching = false;
  // Error must not refer to text inside the processor, which is destroyed here before the message
  // is used; the callers pass a newly joined string.
  FOfflWJFProcessor.reset();
  ClearWJFAnalyses();
  FSearchError = Error;
  ShowMessage()(FKind.ClassName + ": " + Error);
}

void TBurstHistoAnalysisWin::OfflWJFFinish() {
  // On the processor's worker: only the search copies are written here.
  if (!FBurstFinder) return;
  // Early returns in this method leave FCopied false, and OfflWJFSync then keeps the bursts shown
  // so far.
  const std::string method = FKind.ClassName + ".OfflWJFFinish: ";
  if (!FIABF || !FIBBF) {
    AnaLogDebug(method + "Cannot copy burst finder results, missing an intensity pixelated value");
    return;
  }
  if (!FBurstStartTimesBF || !FBurstEndTimesBF || !FBurstLengthsBF) {
    AnaLogDebug(method + "Cannot copy burst finder results, missing a burst pixelated value");
    return;
  }
  // The fast analysis of each intensity's analysis channel.
  const auto fastOf = [this](TVMRPixelatedValue* copy) {
    // Matches by the analysis channel stored with the value, since the position among the fast
    // analyses shifts when a channel was skipped. Without a match the result is -1.
    const int64_t channel = copy->AnalysisChannel();
    for (int32_t f = 0; f < FBurstFinder->GetNumFastAnalyses(); ++f)
      if (FBurstFinder->GetFastAnalysis(f).AnalysisChannel == channel) return f;
    return -1;
  };
  const int32_t fa = fastOf(FIABF), fb = fastOf(FIBBF);
  const int64_t n = FBurstFinder->GetNumBursts();
  // The five values are read with the same burst index, so all must have the same number of pixels
  // before they are filled.
  for (TVMRPixelatedValue* copy : {FIABF, FIBBF, FBurstStartTimesBF, FBurstEndTimesBF, FBurstLengthsBF})
    if (copy->GetNumPixel() != n) copy->SetSize(n, -1);
  const auto value = [this](TBurstResult which, int64_t b, int32_t f) {
    // Starts as not a number, so a result the finder does not deliver is not mistaken for zero.
    double v = kNaN;
    FBurstFinder->GetOneBurstResult(which, b, std::max(f, 0), v);
    return v;
  };
  for (int64_t b = 0; b < n; ++b) {
    // An intensity without a matching analysis becomes not a number for all bursts. The sum in
    // BurstCounts then fails the minimum test, and the bursts drop out of the histograms.
    FIABF->SetPPixelValue(b, fa >= 0 ? value(brIntensity, b, fa) : kNaN);
    FIBBF->SetPPixelValue(b, fb >= 0 ? value(brIntensity, b, fb) : kNaN);
    FBurstStartTimesBF->SetPPixelValue(b, value(brStartTime, b, 0));
    FBurstEndTimesBF->SetPPixelValue(b, value(brStopTime, b, 0));
    FBurstLengthsBF->SetPPixelValue(b, value(brBurstLength, b, 0));
  }
  // Set last, when all five copies are complete.
  FCopied = true;
}

void TBurstHistoAnalysisWin::OfflWJFSync() {
  // On the GUI thread. The five pointers are exchanged together before anything is redrawn, so the
  // callbacks never combine old and new bursts.
  if (FBurstFinder && FCopied) {
    FIA = FIABF;
    FIB = FIBBF;
    FBurstLengths = FBurstLengthsBF;
    FBurstStartTimes = FBurstStartTimesBF;
    FBurstEndTimes = FBurstEndTimesBF;
    RecalcBurstHisto();
    CalcBurstStatHistos();
  }
  // Reached whether or not there were results, so a run that delivered nothing also ends its
  // progress display.
  FRecalcTimer.stop();
  if (FSearching) FProgressPanel->StopProgress();
  FSearching = false;
}

void TBurstHistoAnalysisWin::RecalcTimerTimer() {
  if (!FProgressPanel || FProgressPanel->StopPressed()) {
    // The stop button ends the run, not only its display.
    StopSearch();
    return;
  }
  try {
    // Gives -1 without a processor, and the test below ignores it along with any other number
    // outside the range of the display.
    const int32_t percent = FOfflWJFProcessor ? FOfflWJFProcessor->GetPercentDone() : -1;
    if (percent >= 0 && percent <= 100) FProgressPanel->UpdateProgress(percent);
  } catch (const std::exception&) {
    // Ends only the polling. The search itself goes on, and OfflWJFSync still closes the progress
    // display.
    FRecalcTimer.stop();
  }
}

}  // namespace vsk
