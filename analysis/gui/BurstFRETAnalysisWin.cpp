/*
 * Shows a stored burst FRET result as an E–S histogram with burst statistics, a time trace and
 * TCSPC fits, and saves the current state as a new offline result. Values typed into the edits
 * pass through ValuesFromEdits into FFRETData, and RecalcBurstFRETHisto then refills the
 * histogrammers and redraws. A changed threshold, minimum count or region starts the offline burst
 * finder, whose callbacks gather the decays and hand the new burst set over in OfflWJFSync. That
 * step restores stored fits or starts the fit thread. FRunning and the disabled window keep a
 * second run from starting meanwhile.
 */
#include "analysis/gui/BurstFRETAnalysisWin.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHideEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "analysis/AnalysisSupport.h"
#include "analysis/BurstFinder.h"
#include "analysis/OfflineBurstFinder.h"
#include "analysis/OwnerThreadCalls.h"
#include "analysis/gui/TimeTraceFrame.h"
#include "data/Guid.h"
#include "data/ROIElement.h"
#include "data/VMRBurstFRETResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "data/gui/VMRViewer.h"
#include "fitting/InitFLIM.h"
#include "foundation/ProgressThread.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/BrightGroupBox.h"
#include "foundation/gui/CheckerGroup.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/ProgressPanel.h"
#include "foundation/gui/RichLabel.h"
#include "help/gui/HelpFrame.h"
#include "ui/image/SentToAddOn.h"
#include "ui/plot/Axis.h"
#include "ui/plot/HistogramPlot.h"
#include "ui/plot/HistogrammerPlot.h"
#include "ui/plot/PlotCanvas.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"
#include "ui/plot/fitvis/gui/FittingVisualizerPanel.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {

namespace {

// The bin edits take these as limits and UpdateHistogrammer clamps to them again, so a value of 5
// that reaches it becomes 10 and one of 5000 becomes 2048.
constexpr int32_t kMinBins = 10, kMaxBins = 2048;
constexpr int32_t kFitModels = 5;
// A fallback for the three channels together: LoadByVMR uses these only when the photon file gives
// a colour to none of them, so one colour from the file switches all of them off.
constexpr TColor kDefaultFitColors[3] = {0x287119, 0x1656FF, 0x2ED2FF};  // DD, AD, AA

std::string FolderName(const std::string& folder) {
  std::filesystem::path p(folder);
  // A path that ends in a separator has an empty file name, so its parent is taken first:
  // "data/run1" and "data/run1/" both give "run1".
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

// A parameter edit with its digits, step and hint, and its label showing the same hint.
template <class TEdit>
TEdit* MakeEdit(QWidget* Parent, QGridLayout* Grid, int Row, int Column, QWidget* Label, uint32_t Digits,
                double Increment, const char* Hint) {
  auto* e = new TEdit(Parent);
  e->SetDigits(Digits);
  e->SetIncrement(Increment);
  e->setToolTip(Hint);
  e->setMinimumHeight(e->MinHeight());
  e->setMinimumWidth(80);
  if (Label) {
    Label->setToolTip(Hint);
    Grid->addWidget(Label, Row, Column);
  }
  // The label takes Column and the edit the one after it, so a second pair in the same row has to
  // start at column 2, as Beta and Gamma do.
  Grid->addWidget(e, Row, Column + 1);
  return e;
}

// A column of fixed width that scrolls when it is taller than its room: a shown scroll bar widens
// the area rather than narrowing the column. The new width comes with the next arrangement of the
// parent, the scroll bar lying over the column's edge until then.
class TColumnScrollArea : public QScrollArea {
 public:
  TColumnScrollArea(QWidget* Column, QWidget* Parent) : QScrollArea(Parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setWidget(Column);
    // The width policy is fixed and takes its width from sizeHint, which depends on the scroll
    // range. Without this call the parent's layout would keep the width from before the bar came
    // or went.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateGeometry(); });
  }
  QSize sizeHint() const override {
    // A maximum above 0 means that the column is taller than the viewport. With a column of 330
    // pixels and a bar of 15 the hint grows from 330 to 345.
    const int bar = verticalScrollBar()->maximum() > 0 ? verticalScrollBar()->sizeHint().width() : 0;
    return {widget()->width() + bar, QScrollArea::sizeHint().height()};
  }
  QSize minimumSizeHint() const override {
    // The least width equals the wanted width, so a layout short of room cannot cut the column,
    // while the height may shrink and is made up for by scrolling.
    return {sizeHint().width(), QScrollArea::minimumSizeHint().height()};
  }
};

// The least size of the E–S plot at which it keeps its detail layout, whose E and S axes carry
// their tick values: a band for each axis beside cells of more than 200 pixels, and 0.4 of a cell
// more for the marginal plots.
QSize DetailLayoutSize(const THistogramPlot& Plot) {
  // Measuring an axis needs a canvas with a painter, and a painter needs a device; this one-pixel
  // image serves only for that and is not shown.
  QImage scratch(1, 1, QImage::Format_RGB32);
  QPainter painter(&scratch);
  TPlotCanvas canvas(painter);
  const int bandBelow = Plot.GetXParamAxis(0)->GetMinNecessaryWidth(canvas);
  const int bandBeside = Plot.GetYParamAxis(0)->GetMinNecessaryWidth(canvas);
  // 201 is the first whole size above 200 pixels. One parameter on an axis needs ceil(201 * 1.4) =
  // ceil(281.4) = 282 pixels, to which the band of the other axis is added.
  const auto cells = [](int32_t Count) { return static_cast<int>(std::ceil(201 * (Count + 0.4))); };
  return {bandBeside + cells(Plot.NumXParam()), bandBelow + cells(Plot.NumYParam())};
}

void SetLimits(TParamEdit* Edit, double Min, double Max) {
  Edit->SetMinValue(Min);
  Edit->SetMaxValue(Max);
  Edit->SetUseMin(true);
  Edit->SetUseMax(true);
}

}  // namespace

void RegisterBurstFRETAnalysisWindow() {
  RegisterAnalysis(AnalysisClassOf<TBurstFRETAnalysisWin>("TBurstFRETAnalysisWin"));
}

// Returns a reference to one function shared by all windows, so a caller can assign another one in
// place of the message box. The default is built at the first call.
std::function<void(const std::string&)>& TBurstFRETAnalysisWin::ShowMessage() {
  static std::function<void(const std::string&)> show = [](const std::string& text) {
    QMessageBox::information(QApplication::activeWindow(), "smFRET Analysis", QString::fromStdString(text));
  };
  return show;
}

// One value for all windows. RunFitVisuThread reads it when it makes a fit thread, so a change
// takes effect with the next thread.
std::chrono::milliseconds& TBurstFRETAnalysisWin::FitStepPause() {
  static std::chrono::milliseconds pause{205};
  return pause;
}

// ---- creation -----------------------------------------------------------------------------------

TBurstFRETAnalysisWin::TBurstFRETAnalysisWin(QWidget* Owner) : TAnalysisBaseForm(Owner) {
  setWindowTitle("smFRET Analysis");
  setToolTip("smFRET Analysis|BURSTFRET_General");
  resize(1400, 900);
  // The fit thread's calls into the window are posted through this object, so it has to exist
  // before the first run can start.
  FCalls = std::make_unique<TOwnerThreadCalls>();
  // Both panels live in the program's progress window while they run, so the window owns them
  // itself rather than through a layout.
  FProgBar = std::make_unique<TProgressPanel>();
  FProgressPanelFitVisu = std::make_unique<TProgressPanel>();
  // Has to come before the next line, which needs the plot that BuildControls creates.
  BuildControls();
  FFRETData.FBurstHistoPlot = FBurstAnalysisHistoPlot;
  // A second plot that no panel shows. DrawIcon gives it a size and fills it, so that saving
  // leaves the data of the visible plot alone.
  FBurstAnalysisIconSave = std::make_unique<THistogramPlot>(TPlotRect{0, 0, 0, 0}, [] {});
  // The shared axes count the bursts ("frq."): the E and S axes take their parameters' names.
  FBurstAnalysisIconSave->SetNumYParam(1);
  DefineHistogrammers();
  SetUpBurstStatHistogrammer(FBurstStatHistogrammer, FFRETData);
  FitVisuTimer.setInterval(100);
  connect(&FitVisuTimer, &QTimer::timeout, this, [this] { FitVisuTimerTimer(); });
}

TBurstFRETAnalysisWin::~TBurstFRETAnalysisWin() {
  // Cleared first, so that a call the fit thread has already posted finds the flag false and
  // returns instead of reaching into a window that is being destroyed.
  FAlive->store(false);
  // The threads are stopped before the finder and the fit thread object are freed, because their
  // callbacks use this window and its decays.
  StopThreads();
  FOfflBurstFinder.reset();
  FFitVisuThread.reset();
  // Gives back the use count that LoadByVMR took on the catalog.
  if (FCatalog) ForgetVMRCatalog(FCatalog);
}

void TBurstFRETAnalysisWin::closeEvent(QCloseEvent* event) {
  TAnalysisBaseForm::closeEvent(event);
  // The base class may refuse the close; the search and the fits then go on, since the window
  // stays in use.
  if (event->isAccepted()) StopThreads();
}

// At the session's end the windows are hidden, not closed, and the program's end follows without
// freeing them: the burst search and the decay fits stop, and their threads are joined, here,
// before the graphics device and the log go.
void TBurstFRETAnalysisWin::hideEvent(QHideEvent* event) {
  TAnalysisBaseForm::hideEvent(event);
  // A window can also be hidden in passing, and its search must survive that; only the end of the
  // session goes on to stop the threads.
  if (!SessionEnds()) return;
  StopThreads();
  FOfflBurstFinder.reset();
}

void TBurstFRETAnalysisWin::StopThreads() {
  // The search stops first because its OfflWJFSync step can start a fit thread. In the other order
  // a new fit thread could appear after the old one had been joined.
  if (FOfflBurstFinder && FOfflBurstFinder->IsProcessing()) FOfflBurstFinder->StopProcessing(true);
  if (FFitVisuThread) {
    FFitVisuThread->Terminate();
    FFitVisuThread->WaitFor();
  }
  FitVisuTimer.stop();
}

// Builds the plots, the factor panel and the lower area in turn. CreateFloatParamEdits and
// SetAdditionalHints follow because they use the edits and buttons made in BuildCorrections and
// BuildHistogramSettings, and the buttons are connected last, when everything their handlers touch
// exists.
void TBurstFRETAnalysisWin::BuildControls() {
  // The plots and the lower area share the left column; the factor panel takes the full height
  // on the right.
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(2, 2, 2, 2);
  auto* main = new QVBoxLayout;
  outer->addLayout(main, 1);

  // The plot area: the E–S plot on the left, the fit plots of both tabs on the right.
  auto* plotPanel = new QWidget(this);
  auto* pl = new QHBoxLayout(plotPanel);
  pl->setContentsMargins(0, 0, 0, 0);
  FPnlAllBurstsLeft = new QWidget(plotPanel);
  auto* left = new QVBoxLayout(FPnlAllBurstsLeft);
  left->setContentsMargins(0, 0, 0, 0);
  FNoBurstsLabel = new QLabel(FPnlAllBurstsLeft);
  FNoBurstsLabel->setWordWrap(true);
  FNoBurstsLabel->setStyleSheet("QLabel { background: #FFF4C0; color: #202020; padding: 4px; }");
  FNoBurstsLabel->hide();
  left->addWidget(FNoBurstsLabel);
  FHistoPanel = new TVMRPlotPanel(FPnlAllBurstsLeft, PlotClassOf<THistogramPlot>());
  FHistoPanel->setToolTip("Histogram of FRET efficiency and stoichiometry|BURSTFRET_SEplot");
  FHistoPanel->SetOnExportASCII([p = FHistoPanel](QObject* s) { p->ExportASCIIDefault(s); });
  FHistoPanel->SetExWJFDisused(true);
  FHistoPanel->SetExHDF5Disused(true);
  left->addWidget(FHistoPanel);
  FBurstAnalysisHistoPlot = FHistoPanel->Histogram();
  // Set before the size is asked for: DetailLayoutSize reads the number of parameters on each
  // axis.
  FBurstAnalysisHistoPlot->SetNumYParam(1);
  FHistoPanel->setMinimumSize(DetailLayoutSize(*FBurstAnalysisHistoPlot));
  FBurstAnalysisHistoPlot->SetOnROIChanged([this](TPlotClientRect*) { ROIChange(); });
  pl->addWidget(FPnlAllBurstsLeft, 1);

  FPageControl1 = new QTabWidget(plotPanel);
  FTabImage = new QWidget;
  FTabROI = new QWidget;
  for (auto [tab, button, text, hint] :
       {std::tuple{FTabImage, &FNewFitBtn, "New TCSPC Fit", "Perform a new Fit|BURSTFRET_NewFit"},
        std::tuple{FTabROI, &FFitBtnROI, "New TCSPC Fit",
                   "Perform a new Fit on the ROI|BURSTFRET_NewFitROI"}}) {
    // CreateFitPlots later casts the tab's layout back to this type and inserts the fit plot at
    // position 0, above the button row, so the layout's type has to stay.
    auto* l = new QVBoxLayout(tab);
    l->setContentsMargins(0, 0, 0, 0);
    *button = new QPushButton(text, tab);
    (*button)->setToolTip(hint);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(*button);
    l->addLayout(row);
  }
  FPageControl1->addTab(FTabImage, "All Bursts");
  FPageControl1->addTab(FTabROI, "ROI");
  pl->addWidget(FPageControl1, 1);
  main->addWidget(plotPanel, 3);
  CreateFitPlots();

  // The factor panel on the right: its boxes scroll when they are taller than the window (a small
  // screen), the buttons below them stay in sight.
  auto* factorPanel = new QWidget(this);
  factorPanel->setToolTip("Control Panel for FRET analysis|FRET_CORR_PANEL");
  auto* fl = new QVBoxLayout(factorPanel);
  fl->setContentsMargins(0, 0, 0, 0);
  fl->setSpacing(0);
  FPanel2 = new QWidget;
  FPanel2->setObjectName("Panel2");
  // Fixed before the boxes are arranged, because ArrangeGroupBoxes works out the width of the two
  // range boxes from the width of this panel.
  FPanel2->setFixedWidth(330);
  QWidget* corrections = BuildCorrections(FPanel2);
  ArrangeGroupBoxes(corrections, BuildHistogramSettings(FPanel2));
  fl->addWidget(new TColumnScrollArea(FPanel2, factorPanel), 1);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(2, 2, 2, 2);
  FVMRViewer = new QPushButton("Meta Data", factorPanel);
  FVMRViewer->setToolTip("Shows lists of meta data for the currently open file|BURSTFRET_MetaData");
  FBtnAdvanced = new QPushButton("Advanced", factorPanel);
  buttons->addWidget(FVMRViewer);
  buttons->addWidget(FBtnAdvanced);
  fl->addLayout(buttons);
  outer->addWidget(factorPanel);

  // The lower area: time trace and burst statistics.
  FPanel4 = new QWidget(this);
  auto* lower = new QHBoxLayout(FPanel4);
  lower->setContentsMargins(0, 0, 0, 0);
  auto* traceArea = new QVBoxLayout;
  FTiTrFrame = new TTimeTraceFrame(FPanel4);
  FTiTrFrame->SetTraceHint("Time Traces|BURSTFRET_TimeTraces");
  // Stays hidden until there is a trace to show: either the button below starts one or
  // RestoreOfflineAnalysis loads the settings of a stored one.
  FTiTrFrame->hide();
  traceArea->addWidget(FTiTrFrame, 1);
  FBtnStartTimeTrace = new QPushButton("Show Time Trace", FPanel4);
  FBtnStartTimeTrace->setToolTip("Calculate the time trace for the measurement|BURSTFRET_ShowTimeTrace");
  traceArea->addWidget(FBtnStartTimeTrace, 0, Qt::AlignLeft | Qt::AlignTop);
  lower->addLayout(traceArea, 2);
  FPnlBurstStat = new QWidget(FPanel4);
  FPnlBurstStat->setToolTip("Burst statistics|FRET_BurstStat@@BurstFRET");
  auto* stat = new QVBoxLayout(FPnlBurstStat);
  stat->setContentsMargins(0, 0, 0, 0);
  // Intensity comes first here, while CalcBurstStatHistos is given the plots with the length
  // first; the two orders must not be mixed up when a plot is added.
  for (auto [panel, plot, title, unit] :
       {std::tuple{&FBurstIntPanel, &FBurstIntHistoPlot, "Burst Intensity", "Counts"},
        std::tuple{&FBurstLenPanel, &FBurstLenHistoPlot, "Burst Duration", "ms"}}) {
    *panel = new TVMRPlotPanel(FPnlBurstStat, PlotClassOf<THistogramPlot>());
    (*panel)->SetOnExportASCII([p = *panel](QObject* s) { p->ExportASCIIDefault(s); });
    (*panel)->SetExWJFDisused(true);
    (*panel)->SetExHDF5Disused(true);
    *plot = (*panel)->Histogram();
    (*plot)->SetHidePopupROI(true);
    (*plot)->SetXUnit(unit);
    (*plot)->SetXPrefix(pfNone);
    // The axis names the statistics' parameter, as the histogrammer calls it.
    (*plot)->GetXParamAxis(0)->SetTitle(title);
    (*plot)->GetXParamAxis(0)->SetAxUnit(unit);
    (*plot)->GetXParamAxis(0)->SetPrefix(pfNone);
    stat->addWidget(*panel, 1);
  }
  FBurstIntPanel->SetCaption("Counts per Burst");
  FBurstLenPanel->SetCaption("Length of Burst");
  lower->addWidget(FPnlBurstStat, 1);
  main->addWidget(FPanel4, 2);

  FHelpFrame = new THelpFrame(this);
  FHelpFrame->SetFeed("BurstFRET");
  FHelpFrame->hide();
  main->addWidget(FHelpFrame);
  // The bursts of the histograms, counted after every recalculation.
  FStatusBar1 = new QStatusBar(this);
  FStatusBar1->setSizeGripEnabled(false);
  main->addWidget(FStatusBar1);

  CreateFloatParamEdits();
  SetAdditionalHints();
  SetROITabVisible(false);

  connect(FNewFitBtn, &QPushButton::clicked, this, [this] { NewFitBtnClick(); });
  connect(FFitBtnROI, &QPushButton::clicked, this, [this] { NewFitBtnROIClick(); });
  connect(FReloadButton, &QPushButton::clicked, this, [this] { ReloadButtonClick(); });
  connect(FResetButton, &QPushButton::clicked, this, [this] { ResetButtonClick(); });
  connect(FRecalcButton, &QPushButton::clicked, this, [this] { RecalcButtonClick(); });
  // The handler is that of the Recalculate button, so a change of the weighting also removes the
  // drawn regions. The clicked signal comes from the user's action and not from setChecked.
  connect(FCBWeight, &QCheckBox::clicked, this, [this] { RecalcButtonClick(); });
  // Since clicked does not follow a setChecked call, SetWorkWithRaw leaves the legend as it is,
  // and RestoreOfflineAnalysis has to set the indicator colours itself.
  connect(FRadioButton1, &QRadioButton::clicked, this, [this] { RadioGroupROIForClick(); });
  connect(FRadioButton2, &QRadioButton::clicked, this, [this] { RadioGroupROIForClick(); });
  connect(FBtnROIDO, &QPushButton::clicked, this, [this] { BtnROIClick(true); });
  connect(FBtnROIAO, &QPushButton::clicked, this, [this] { BtnROIClick(false); });
  connect(FBtnStartTimeTrace, &QPushButton::clicked, this, [this] { BtnStartTimeTraceClick(); });
  connect(FVMRViewer, &QPushButton::clicked, this, [this] {
    if (FAnalysis) ViewVMR(FAnalysis, this);
  });
  connect(FBtnAdvanced, &QPushButton::clicked, this, [this] { BtnAdvancedClick(); });
}

namespace {

// A standard group box of the factor panel under its form name, with one panel for its controls
// under the caption; the arranger of its parent turns it into a bright group box, into whose
// client panel that panel moves and which it fills.
QGroupBox* NewGroupBox(QWidget* Parent, const char* Name, const char* Title, TAlign Align,
                       QWidget*& Content) {
  auto* box = new QGroupBox(Title, Parent);
  // The object name is the key by which FitArrangedControls and ArrangeGroupBoxes find a box
  // again. A name that matches nothing is passed over without a message, so a renamed box would
  // keep its old height.
  box->setObjectName(Name);
  SetAlign(box, Align);
  Content = new QWidget(box);
  SetAlign(Content, alClient);
  return box;
}

// The shown controls of a parent.
std::vector<QWidget*> ShownChildren(const QWidget* Parent) {
  std::vector<QWidget*> shown;
  // Asks whether a control was hidden on purpose, not whether it is visible: the boxes are
  // arranged before the window is shown, when Qt reports each child as invisible. Child windows
  // such as dialogs take no room and are left out.
  for (QObject* o : Parent->children())
    if (o->isWidgetType() && !IsExplicitlyHidden(static_cast<QWidget*>(o)) &&
        !static_cast<QWidget*>(o)->isWindow())
      shown.push_back(static_cast<QWidget*>(o));
  return shown;
}

// The height that shows an arranged control's contents whole: a bright group box's caption, the
// panel that moved into it (or the arranger it holds) and its border.
int ArrangedHeight(QWidget* Control) {
  // Three cases: a checker group works out its own height, a bright group box is measured through
  // its contents, and another control, such as a row of buttons, gives its size hint.
  if (auto* group = qobject_cast<TBrightCheckerGroup*>(Control)) return group->AutoHgt();
  auto* box = qobject_cast<TBrightGroupBox*>(Control);
  if (box == nullptr) return Control->sizeHint().height();
  int content = 0;
  // The contents fill the box, so the tallest one decides. An arranger states its need as its
  // minimum height, which FitArrangedControls sets; an inner arranger therefore has to be fitted
  // before the one around it.
  for (QWidget* c : ShownChildren(box->ClientPanel()))
    content = std::max(content, qobject_cast<TGroupBoxArranger*>(c) != nullptr ? c->minimumHeight()
                                                                               : c->sizeHint().height());
  return box->TopClientArea() + 3 + content + box->BorderWidth() + 2;
}

// Gives the controls of an arranger, named from top to bottom, the heights that show them whole
// and that order (the arranger takes the group boxes over one by one, each stacked anew, so that
// their positions say nothing of it), and the arranger the least height of its stacks. Positions
// set apart by more than any height keep the order of each stack while its controls change height.
void FitArrangedControls(TGroupBoxArranger* Arranger, std::initializer_list<const char*> Names) {
  int stacked = 0, side = 0, order = 0;
  for (const char* name : Names) {
    auto* w = Arranger->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    // Missing and hidden controls take no part, so they add nothing to the height of the arranger.
    if (w == nullptr || IsExplicitlyHidden(w)) continue;
    if (auto* box = qobject_cast<TBrightGroupBox*>(w)) box->SetNeedsTopAdjustment(false);
    const int height = ArrangedHeight(w);
    w->setGeometry(w->x(), ++order * 10000, w->width(), height);
    // Stacked controls add up, while those side by side share the tallest height. Boxes of 100 and
    // 80 in the stack and of 90 and 110 beside each other need 100 + 80 + 110 = 290, plus the
    // border on both sides.
    const TAlign align = GetAlign(w);
    if (align == alTop || align == alBottom)
      stacked += height;
    else if (align != alNone)
      side = std::max(side, height);
  }
  AlignControls(Arranger);
  Arranger->setMinimumHeight(2 * Arranger->BorderWidth() + stacked + side);
}

}  // namespace

// Returns a plain group box, which ArrangeGroupBoxes turns into a bright one afterwards. The edits
// made here get their values from LoadByVMR and their handler from CreateFloatParamEdits.
QWidget* TBurstFRETAnalysisWin::BuildCorrections(QWidget* Parent) {
  auto* box = new QGroupBox("Corrections", Parent);
  box->setObjectName("GrBxCorrectionFactors");
  SetAlign(box, alTop);
  auto* buttonRow = new QWidget(box);
  buttonRow->setObjectName("CorrectionButtons");
  SetAlign(buttonRow, alTop);
  auto* buttons = new QHBoxLayout(buttonRow);
  buttons->setContentsMargins(0, 0, 0, 4);
  FReloadButton = new QPushButton("Reload", buttonRow);
  FResetButton = new QPushButton("Clear", buttonRow);
  buttons->addWidget(FReloadButton);
  buttons->addWidget(FResetButton);
  QWidget* factors = nullptr;
  NewGroupBox(box, "GroupBox1", "Factors", alTop, factors);
  auto* fg = new QGridLayout(factors);
  fg->setContentsMargins(4, 0, 4, 4);
  FAlphaFPEdit = MakeEdit<TFloatParamEdit>(factors, fg, 0, 0, new QLabel("Alpha:", factors), 3, 0.005,
                                           "Alpha: Leakage correction factor|FRET_Alpha@@BurstFRET");
  FBetaFPEdit = MakeEdit<TFloatParamEdit>(
      factors, fg, 0, 2, new QLabel("Beta:", factors), 3, 0.005,
      "Beta: Normalization of excitation intensities and cross sections|FRET_Beta@@BurstFRET");
  FDeltaFPEdit =
      MakeEdit<TFloatParamEdit>(factors, fg, 1, 0, new QLabel("Delta:", factors), 3, 0.005,
                                "Delta: Direct excitation correction factor|FRET_Delta@@BurstFRET");
  FGammaFPEdit = MakeEdit<TFloatParamEdit>(
      factors, fg, 1, 2, new QLabel("Gamma:", factors), 3, 0.005,
      "Gamma: Normalization of quantum yield and detector efficiency|FRET_Gamma@@BurstFRET");
  QWidget* bkgr = nullptr;
  NewGroupBox(box, "GroupBox3", "Background", alTop, bkgr);
  auto* bg = new QGridLayout(bkgr);
  bg->setContentsMargins(4, 0, 4, 4);
  const auto rich = [bkgr](const char* caption) {
    auto* label = new TRichLabel(bkgr);
    label->SetCaption(caption);
    label->SetSize();
    return label;
  };
  FIAABkgrFPEdit = MakeEdit<TFloatParamEdit>(bkgr, bg, 0, 0, rich("I_AemAex Bkgr.:"), 1, 0.1,
                                             "Background signal: Intensity arising from the background "
                                             "signal in the AA channel|FRET_BG_INT@@BurstFRET");
  FIADBkgrFPEdit = MakeEdit<TFloatParamEdit>(bkgr, bg, 1, 0, rich("I_AemDex Bkgr.:"), 1, 0.1,
                                             "Background signal: Intensity arising from the background "
                                             "signal in the AD channel|FRET_BG_INT@@BurstFRET");
  FIDDBkgrFPEdit = MakeEdit<TFloatParamEdit>(bkgr, bg, 2, 0, rich("I_DemDex Bkgr.:"), 1, 0.1,
                                             "Background signal: Intensity arising from the background "
                                             "signal in the DD channel|FRET_BG_INT@@BurstFRET");
  return box;
}

// Makes the range edits, the legend, the ROI buttons and the burst selection. As in
// BuildCorrections, the controls are only created here; their final heights and order come from
// ArrangeGroupBoxes.
QWidget* TBurstFRETAnalysisWin::BuildHistogramSettings(QWidget* Parent) {
  auto* box = new QGroupBox("E-S Histogram", Parent);
  box->setObjectName("GrBxHistogram");
  SetAlign(box, alTop);
  // The two ranges side by side at the top, the rest stacked at the bottom.
  for (auto [name, title, align, minE, maxE, bins, minHint, maxHint, binHint] :
       {std::tuple{"GrBxFRETEff", "FRET Efficiency", alLeft, &FMinEEdit, &FMaxEEdit, &FNumBinsEEdit,
                   "Minimal FRET efficiency for the histogram|BURSTFRET_EffScaling@@BurstFRET",
                   "Maximal FRET efficiency for the histogram|BURSTFRET_EffScaling@@BurstFRET",
                   "Number of bins for FRET efficiency in the histogram|BURSTFRET_EffScaling@@BurstFRET"},
        std::tuple{"GrBxStoichiometry", "Stoichiometry", alClient, &FMinSEdit, &FMaxSEdit, &FNumBinsSEdit,
                   "Minimal stoichiometry in the histogram|BURSTFRET_SScaling@@BurstFRET",
                   "Maximal stoichiometry in the histogram|BURSTFRET_SScaling@@BurstFRET",
                   "Number of bins for the stoichiometry in the histogram|BURSTFRET_SScaling@@BurstFRET"}}) {
    QWidget* g = nullptr;
    NewGroupBox(box, name, title, align, g);
    auto* grid = new QGridLayout(g);
    grid->setContentsMargins(4, 0, 4, 4);
    *minE = MakeEdit<TFloatParamEdit>(g, grid, 0, 0, new QLabel("Min:", g), 1, 0.1, minHint);
    *maxE = MakeEdit<TFloatParamEdit>(g, grid, 1, 0, new QLabel("Max:", g), 1, 0.1, maxHint);
    *bins = MakeEdit<TIntParamEdit>(g, grid, 2, 0, new QLabel("# Bins:", g), 0, 1, binHint);
    // Lowers the minimum of 80 that MakeEdit has set, because two of these grids stand side by
    // side in a column of 330 pixels.
    for (TParamEdit* e : std::initializer_list<TParamEdit*>{*minE, *maxE, *bins}) e->setMinimumWidth(60);
    SetLimits(*bins, kMinBins, kMaxBins);
  }
  FLegend = new TBrightCheckboxGroup(box);
  FLegend->setObjectName("GrBxShowFHistogram");
  FLegend->SetCaption("Histogram Properties");
  FLegend->setToolTip("Display Settings for FRET histogram|BURSTFRET_DisplayHistSettings");
  // The items are addressed by index through the li constants, and ReadViewInto stores their state
  // by index as well, so a new order here would change what stored results restore.
  FLegend->SetItems({"Show Raw Data", "Show Corrected Data", "Show ROI", "Smoothing"});
  FLegend->SetIndicatorColors(liShowRaw, kGrayColor);
  FLegend->SetIndicatorColors(liShowCorrected, kCorrectedColor);
  FLegend->SetIndicatorColors(liShowROI, kROIColor);
  for (int32_t i = 0; i < FLegend->Count(); ++i) FLegend->SetSelected(i, true);
  SetAlign(FLegend, alBottom);
  // Connected only after the items have been selected above, so the set-up does not call PlotHisto
  // for histogrammers that are not defined yet.
  connect(FLegend, &TBrightCheckerGroup::OnChanged, this, [this](QObject*) { HistoSelectionChanged(); });
  auto* recalcRow = new QWidget(box);
  recalcRow->setObjectName("RecalcRow");
  auto* rr = new QHBoxLayout(recalcRow);
  rr->setContentsMargins(0, 4, 0, 4);
  FRecalcButton = new QPushButton("Recalculate", recalcRow);
  rr->addWidget(FRecalcButton);
  SetAlign(recalcRow, alBottom);

  QWidget* roi = nullptr;
  NewGroupBox(box, "GroupBox2", "ROI", alBottom, roi)
      ->setToolTip("Choose the data set where the ROI should be selected|BURSTFRET_ROIArea");
  auto* rl = new QVBoxLayout(roi);
  rl->setContentsMargins(4, 0, 4, 4);
  FRadioButton1 = new QRadioButton("Select on Raw Data", roi);
  FRadioButton2 = new QRadioButton("Select on Corrected Data", roi);
  FRadioButton2->setChecked(true);
  FBtnROIDO = new QPushButton("Set ROI as Donor Only Region", roi);
  FBtnROIDO->setToolTip("Use the selected ROI as the Donor only region|BURSTFRET_ROIDonorOnly");
  FBtnROIAO = new QPushButton("Set ROI as Acceptor Only Region", roi);
  FBtnROIAO->setToolTip("Use the selected ROI as the Acceptor only region|BURSTFRET_ROIAcceptorOnly");
  for (QWidget* w : std::initializer_list<QWidget*>{FRadioButton1, FRadioButton2, FBtnROIDO, FBtnROIAO})
    rl->addWidget(w);

  QWidget* selection = nullptr;
  NewGroupBox(box, "WeightingGroupBox", "Burst  Selection", alBottom, selection);
  auto* sl = new QGridLayout(selection);
  sl->setContentsMargins(4, 0, 4, 4);
  FCBWeight = new QCheckBox("Weight Events by Burst Intensity", selection);
  FCBWeight->setToolTip("Choose if the events in histogram are weighted by intensity|BURSTFRET_IntWeight");
  sl->addWidget(FCBWeight, 0, 0, 1, 2);
  FMinPhotFPEdit =
      MakeEdit<TFloatParamEdit>(selection, sl, 1, 0, new QLabel("Min. Cnts. per Burst:", selection), 1, 0.1,
                                "Min #Counts: Minimum number of counts per burst|FRET_MIN_PHOT@@BurstFRET");
  // This edit gets no apply handler, unlike the minimum count above. A new threshold is read when
  // the next run of the burst finder starts, for instance by the Recalculate button.
  FThresholdIntEdit =
      MakeEdit<TIntParamEdit>(selection, sl, 2, 0, new QLabel("Detection Threshold:", selection), 0, 1,
                              "Burst threshold: Minimum number of counts per second as burst "
                              "criterion|BURSTFRET_BurstThres@@BurstFRET");
  return box;
}

// Fits the two inner arrangers first and the outer one last, because the outer one takes the
// height of each box from the minimum height of the arranger inside it.
void TBurstFRETAnalysisWin::ArrangeGroupBoxes(QWidget* Corrections, QWidget* Histogram) {
  auto* corrections = new TGroupBoxArranger(Corrections, true);
  corrections->setObjectName("GBACorrections");
  corrections->InvertBrightness();
  FGBAHistoSettings = new TGroupBoxArranger(Histogram, true);
  FGBAHistoSettings->setObjectName("GBAHistoSettings");
  FGBAHistoSettings->InvertBrightness();
  FGBAFRETSettings = new TGroupBoxArranger(FPanel2, true);
  FGBAFRETSettings->setObjectName("GBAFRETSettings");
  FitArrangedControls(corrections, {"CorrectionButtons", "GroupBox1", "GroupBox3"});
  // The ranges side by side, the efficiency's on the left, over the stack at the bottom.
  if (auto* left = FGBAHistoSettings->findChild<QWidget*>("GrBxFRETEff", Qt::FindDirectChildrenOnly)) {
    // The panel's width less the borders and insets on both sides. If these come to 10 pixels a
    // side, 330 leaves 310: the efficiency box gets 155 and the stoichiometry box, aligned as
    // client, takes the rest.
    const int inner =
        FPanel2->width() - 2 * (FGBAFRETSettings->BorderWidth() + TBrightGroupBox::kClientInset +
                                FGBAHistoSettings->BorderWidth());
    left->resize(inner / 2, left->height());
  }
  FitArrangedControls(FGBAHistoSettings, {"GrBxFRETEff", "GrBxStoichiometry", "GrBxShowFHistogram",
                                          "RecalcRow", "GroupBox2", "WeightingGroupBox"});
  FitArrangedControls(FGBAFRETSettings, {"GrBxCorrectionFactors", "GrBxHistogram"});
  // The column scrolls over its stack when the window is lower.
  FPanel2->setMinimumHeight(FGBAFRETSettings->minimumHeight());
  // The formulas of E and S hold the factors: their help goes with the factors' box.
  if (auto* factors = FPanel2->findChild<TBrightGroupBox*>("GroupBox1"))
    factors->setToolTip("E/S formulas including correction factors|FRET_E_S@@BurstFRET");
}

// Fills the edits from the default settings before any handler is connected, so no recalculation
// starts while no result is loaded.
void TBurstFRETAnalysisWin::CreateFloatParamEdits() {
  FMinEEdit->SetValue(FSettings.MinE);
  FMaxEEdit->SetValue(FSettings.MaxE);
  FNumBinsEEdit->SetValue(FSettings.NumBinsE);
  FMinSEdit->SetValue(FSettings.MinS);
  FMaxSEdit->SetValue(FSettings.MaxS);
  FNumBinsSEdit->SetValue(FSettings.NumBinsS);
  // Applying one of these acts like the Recalculate button: the regions are removed, and a changed
  // minimum count starts a new search instead of a mere recalculation.
  for (TParamEdit* e :
       std::initializer_list<TParamEdit*>{FAlphaFPEdit, FBetaFPEdit, FGammaFPEdit, FDeltaFPEdit,
                                          FMinPhotFPEdit, FIAABkgrFPEdit, FIADBkgrFPEdit, FIDDBkgrFPEdit})
    connect(e, &TParamEdit::OnApply, this, [this](QObject*) { RecalcButtonClick(); });
  // The edit is captured as well, because SEMinMaxChanged has to know which end of the range was
  // changed in order to move the other one.
  for (TParamEdit* e : std::initializer_list<TParamEdit*>{FMinEEdit, FMaxEEdit, FMinSEdit, FMaxSEdit})
    connect(e, &TParamEdit::OnApply, this, [this, e](QObject*) { SEMinMaxChanged(e); });
  for (TParamEdit* e : std::initializer_list<TParamEdit*>{FNumBinsEEdit, FNumBinsSEdit})
    connect(e, &TParamEdit::OnApply, this, [this](QObject*) { UpdateHistogrammer(); });
}

void TBurstFRETAnalysisWin::SetAdditionalHints() {
  FRecalcButton->setToolTip(
      "Recalculate correction factors: Recalculate correction factors and update the "
      "graphic|BURSTFRET_Buttons");
  FResetButton->setToolTip(
      "Reset correction factors: Reset correction factors to default values|BURSTFRET_Buttons");
  FReloadButton->setToolTip(
      "Reload correction factors: Reload correction factor values from the original data "
      "set|BURSTFRET_Buttons");
}

void TBurstFRETAnalysisWin::CreateFitPlots() {
  for (auto [tab, panel, visu] : {std::tuple{FTabImage, &FPlotFitVisu, &FFitVisu},
                                  std::tuple{FTabROI, &FPlotFitVisuROI, &FFitVisuRoi}}) {
    // The panel takes over the plot. The plain pointer is read before the move and is what the
    // window works with from then on, so it is valid as long as the panel keeps its plot.
    auto plot = std::make_unique<TFittingVisualizerGPU>(kFitModels, TPlotRect{0, 0, 600, 400}, nullptr);
    *visu = plot.get();
    *panel = new TVMRPlotPanel(tab, std::move(plot));
    (*panel)->setToolTip("TCSPC Fit|FitVisu_BurstFRET");
    (*panel)->SetExWJFDisused(true);
    (*panel)->SetExHDF5Disused(true);
    BindFitExport(**panel, **visu);
    (*visu)->FittingRanges().SetActive(true);
    (*visu)->FittingRanges().SetIsSet(false);
    // Position 0 puts the plot above the row with the fit button, and the stretch of 1 gives it
    // the height that is left.
    static_cast<QVBoxLayout*>(tab->layout())->insertWidget(0, *panel, 1);
  }
  // Enabled again by FitVisuRedrawing once the first fits have been drawn.
  FPlotFitVisu->setEnabled(false);
}

void TBurstFRETAnalysisWin::DefineHistogrammers() {
  // The weight is asked for while a histogram is being filled, so a change of the weighting needs
  // only a recalculation and no new definition of the histogrammers.
  const TGetValue weight = [this](THistogrammer*, int32_t, int32_t Idx, double& Value) {
    Value = GetWeightValue(Idx);
  };
  const TBurstFRETSettings& s = FSettings;
  for (auto [h, kind] :
       {std::pair{&FFRETEfficiencyHist, esCorrected}, std::pair{&FFRETEfficiencyHistROI, esROI},
        std::pair{&FFRETEfficiencyHistRaw, esRaw}}) {
    // This method runs again after each change of a range or bin number, so the former definition
    // has to go first.
    h->Clear();
    SetUpESHistogrammer(*h, FFRETData, kind, s.MinE, s.MaxE, s.NumBinsE, s.MinS, s.MaxS, s.NumBinsS, weight);
  }
  // Corrected and raw values come from the value cache, so a factor change reads no value object.
  FValueCache.BindTo(FFRETEfficiencyHist, false);
  // The ROI histogrammer is not bound to the cache and keeps the access that the set-up above gave
  // it.
  FValueCache.BindTo(FFRETEfficiencyHistRaw, true);
}

void TBurstFRETAnalysisWin::resizeEvent(QResizeEvent* event) {
  TAnalysisBaseForm::resizeEvent(event);
  // The statistics take a third of the lower area but no more than 500 pixels: a width of 1200
  // gives 400, one of 1800 gives 500. The test covers events that come before the panels exist.
  if (FPnlBurstStat && FPanel4) FPnlBurstStat->setFixedWidth(std::min(FPanel4->width() / 3, 500));
}

// ---- loading ------------------------------------------------------------------------------------

bool TBurstFRETAnalysisWin::CanHandleThisType(TVMRObject* VMR) {
  // LoadByVMR relies on this test for its static_cast to TVMRBurstFRETResult, so a further type
  // may be accepted here only if it derives from that class.
  return VMR && (VMR->InheritsFrom(TVMROnlineBurstFRETResult::StaticClass()) ||
                 VMR->InheritsFrom(TVMROfflineBurstFRETResult::StaticClass()));
}

bool TBurstFRETAnalysisWin::LoadByVMR(TVMRObject* Analyse) {
  // Recorded before any check, so the object is set even when the loading fails further down.
  SetAnalysedObject(Analyse);
  if (!Analyse) return false;
  if (!CanHandleThisType(Analyse)) {
    AnaLogInfo("Loading burst FRET analysis failed: Analysis is of wrong type.");
    SetLastError("Loading burst FRET analysis failed: Analysis is of wrong type.");
    return false;
  }
  auto* result = static_cast<TVMRBurstFRETResult*>(Analyse);
  // A window that is loaded a second time still holds a use count on the former catalog, which is
  // given back here; the destructor gives back the last one.
  if (FCatalog) ForgetVMRCatalog(FCatalog);
  FCatalog = IncCatalogUseCount(result->Catalog());
  FAnalysis = result;
  // The search, the decays and the channel colours are all read from the photon file, so a result
  // without one is refused.
  FWJFFile = static_cast<TVMRWJFFile*>(result->FindSource(&TVMRWJFFile::StaticClass(), true));
  if (!FWJFFile) {
    SetLastError("No photon file (.wjf) found for this burst analysis.");
    return false;
  }
  FDecays.TakeFileChannels(*FWJFFile);

  FFRETData.FIAemAex = result->BurstFRETIAemAex();
  FFRETData.FIAemDex = result->BurstFRETIAemDex();
  FFRETData.FIDemDex = result->BurstFRETIDemDex();
  FFRETData.FBurstLengths = result->BurstFRETBurstLengths();
  FBurstStartTimes = result->BurstFRETBurstStartTimes();
  FBurstEndTimes = result->BurstFRETBurstEndTimes();
  // These four are needed for the histograms and are used without a further test below. The start
  // and end times are optional: without them the loading goes on after a message.
  if (!FFRETData.FIAemAex || !FFRETData.FIAemDex || !FFRETData.FIDemDex || !FFRETData.FBurstLengths) {
    SetLastError("The per-burst values of the analysis are missing.");
    return false;
  }
  if (!FBurstStartTimes || !FBurstEndTimes)
    ShowMessage()("Missing burst start and end times. Cannot generate a TCSPC decay.");

  // Fit channels in the order DD, AD, AA, coloured as the photon file shows its channels.
  TVMRBurstFRETIntensityValue* const objects[3] = {FFRETData.FIDemDex, FFRETData.FIAemDex,
                                                   FFRETData.FIAemAex};
  std::array<TColor, 3> colors{};
  bool anyColor = false;
  for (int i = 0; i < 3; ++i) {
    FFitChannels[i] = objects[i]->LogChannels();
    int64_t color = 0;
    const int64_t ana = objects[i]->AnalysisChannel();
    // Keeps the lower 24 bits: 0xFF287119 becomes 0x287119. A channel with a negative analysis
    // number has no entry in the file and keeps the colour 0.
    if (ana >= 0 && FWJFFile->GetParameterAsInt("AnaChColor", color, static_cast<int32_t>(ana), true))
      colors[i] = static_cast<TColor>(color & 0xFFFFFF);
    anyColor |= colors[i] != 0;
  }
  for (int i = 0; i < 3; ++i) {
    const TColor c = anyColor ? colors[i] : kDefaultFitColors[i];
    // The order of these calls fixes the channel numbers 0 for DD, 1 for AD and 2 for AA. NewFit
    // uses the selected number as an index into the decays, so both plots and the decays have to
    // keep to it.
    FFitVisu->AddChannel(c, objects[i]->Name());
    FFitVisuRoi->AddChannel(c, objects[i]->Name());
  }
  // Takes the channel sets as AA, AD, DD, the reverse of their order in FFitChannels.
  FDecays.BuildChTranslator(FFitChannels[2], FFitChannels[1], FFitChannels[0]);

  ReadBurstFRETValues(*result, FSettings);
  const TBurstFRETValues& v = FSettings.Current;
  // Threshold and minimum count go into FFRETData at once, because RecalcButtonClick compares the
  // edits with them to see whether the bursts must be searched anew.
  FFRETData.FThreshold = v.Threshold;
  FFRETData.FGlobalResolution = FSettings.GlobalResolution;
  FFRETData.FMinNumPhotons = v.MinNumPhotons;
  // The edits have to be filled before RecalcBurstFRETHisto, which reads its factors from them and
  // not from the settings.
  SetEditsFrom(v, true);
  TakeBurstSet();
  RecalcBurstFRETHisto();
  CalcBurstStatHistos(FBurstStatHistogrammer, {FBurstLenHistoPlot, FBurstIntHistoPlot},
                      static_cast<int32_t>(FFRETData.FIAemAex->GetNumPixel()));
  // The first run does without a search, so the stored bursts stay as they are.
  FRunBurstFinder = false;
  if (result->InheritsFrom(TVMROfflineBurstFRETResult::StaticClass())) {
    // Makes the sync step of the coming run load the stored fits instead of working out new ones,
    // so it has to be set before the run starts.
    FRestoreInitFLIM = true;
    RestoreOfflineAnalysis();
  }
  RunOfflineProcessing();
  // The recalculations above have marked the window as changed, although a result just loaded
  // holds nothing to save.
  SetChanged(false);
  setWindowTitle(QString::fromStdString(
      "smFRET Analysis: " + result->Name() +
      " [Measurement: " + (FCatalog ? FolderName(FCatalog->BaseFolder()) : std::string()) + "]"));
  AnaLogInfo("Loaded burst FRET analysis.");
  return true;
}

// Has to follow whenever the value objects in FFRETData are replaced, and before the histograms
// are recalculated; the cache would otherwise still serve the former bursts.
void TBurstFRETAnalysisWin::TakeBurstSet() {
  FValueCache.TakeBursts(FFRETData);
}

// Without the selection, the minimum count and the threshold keep what the user typed, so that
// ReloadButtonClick can still compare them with the loaded values.
void TBurstFRETAnalysisWin::SetEditsFrom(const TBurstFRETValues& V, bool WithSelection) {
  FAlphaFPEdit->SetValue(V.Alpha);
  FBetaFPEdit->SetValue(V.Beta);
  FGammaFPEdit->SetValue(V.Gamma);
  FDeltaFPEdit->SetValue(V.Delta);
  FIAABkgrFPEdit->SetValue(V.IAemAexBkgr);
  FIADBkgrFPEdit->SetValue(V.IAemDexBkgr);
  FIDDBkgrFPEdit->SetValue(V.IDemDexBkgr);
  if (WithSelection) {
    FMinPhotFPEdit->SetValue(V.MinNumPhotons);
    FThresholdIntEdit->SetValue(V.Threshold);
  }
}

TBurstFRETValues TBurstFRETAnalysisWin::ValuesFromEdits() const {
  TBurstFRETValues v;
  v.Alpha = FAlphaFPEdit->Value();
  v.Beta = FBetaFPEdit->Value();
  v.Gamma = FGammaFPEdit->Value();
  v.Delta = FDeltaFPEdit->Value();
  v.MinNumPhotons = FMinPhotFPEdit->Value();
  v.Threshold = FThresholdIntEdit->Value();
  v.IAemAexBkgr = FIAABkgrFPEdit->Value();
  v.IAemDexBkgr = FIADBkgrFPEdit->Value();
  v.IDemDexBkgr = FIDDBkgrFPEdit->Value();
  return v;
}

// ---- the histograms -----------------------------------------------------------------------------

double TBurstFRETAnalysisWin::GetWeightValue(int32_t Idx) const {
  return BurstWeight(FFRETData, FWeightByIntensity, Idx);
}

bool TBurstFRETAnalysisWin::WorkWithRaw() const {
  return FRadioButton1->isChecked();
}

void TBurstFRETAnalysisWin::SetWorkWithRaw(bool Value) {
  (Value ? FRadioButton1 : FRadioButton2)->setChecked(true);
}

double TBurstFRETAnalysisWin::GetSmoothing() const {
  return FLegend->GetSelected(liSmoothing) ? 2.5 : 0.0;
}

void TBurstFRETAnalysisWin::RecalcBurstFRETHisto() {
  SetChanged(true);
  const TBurstFRETValues v = ValuesFromEdits();
  // The threshold is not among the values taken over here. It belongs to the burst set and is
  // stored when a result is loaded or a run starts, so a threshold that was only typed in does not
  // pass for the one in use.
  FFRETData.FAlpha = v.Alpha;
  FFRETData.FBeta = v.Beta;
  FFRETData.FGamma = v.Gamma;
  FFRETData.FDelta = v.Delta;
  FFRETData.FMinNumPhotons = v.MinNumPhotons;
  FFRETData.FIAemAexBkgr = v.IAemAexBkgr;
  FFRETData.FIAemDexBkgr = v.IAemDexBkgr;
  FFRETData.FIDemDexBkgr = v.IDemDexBkgr;
  // With an alpha of 0.25, 100 donor counts put 25 into the AD channel, a share of 25 / 125 = 0.2
  // = 0.25 / 1.25. Delta gives the share for S in the same way.
  FSettings.MeanFRET = v.Alpha / (v.Alpha + 1);
  FSettings.MeanStoich = v.Delta / (v.Delta + 1);
  FWeightByIntensity = FCBWeight->isChecked();
  // The cached values are worked out before the histogrammers run, as the corrected and the raw
  // one read nothing else for E and S.
  FValueCache.Recalculate(FFRETData);
  const int32_t n = FFRETData.FIAemDex ? static_cast<int32_t>(FFRETData.FIAemDex->GetNumPixel()) : 0;
  std::vector<THistogrammer*> histos{&FFRETEfficiencyHistRaw, &FFRETEfficiencyHist};
  // The ROI histogram is worked out only while its tab is visible, which stands for a region being
  // there. A caller that adds a region must therefore show the tab first.
  if (FPageControl1->isTabVisible(1)) histos.push_back(&FFRETEfficiencyHistROI);
  for (THistogrammer* h : histos) {
    h->SetNumValues(n);
    h->RecalcHistogram();
  }
  // Comes after the cache has been recalculated, because it asks how many bursts were kept.
  ShowWhyNoBursts(n);
  PlotHisto();
  UpdateStatusBar();
}

void TBurstFRETAnalysisWin::UpdateStatusBar() {
  const int32_t n = FFRETData.FIAemDex ? static_cast<int32_t>(FFRETData.FIAemDex->GetNumPixel()) : 0;
  int32_t shown = 0, inROI = 0;
  const bool roi = FPageControl1->isTabVisible(1);
  for (int32_t i = 0; i < n; ++i) {
    double e = 0, s = 0;
    if (FFRETData.Corrected(i, e, s)) ++shown;
    double v = 0;
    // A burst outside the region gets NaN, so any other value counts as inside. The test for the
    // visible tab keeps the initial 0 from being counted when there is no region.
    if (roi) FFRETData.GetROIValue(nullptr, 0, i, v);
    if (roi && !std::isnan(v)) ++inROI;
  }
  QString text = QString("%1 bursts, %2 with at least %3 counts in the histograms")
                     .arg(n)
                     .arg(shown)
                     .arg(FFRETData.FMinNumPhotons, 0, 'f', 1);
  if (roi) text += QString(", %1 in the ROI").arg(inROI);
  FStatusBar1->showMessage(text);
}

void TBurstFRETAnalysisWin::ShowWhyNoBursts(int32_t Found) {
  std::string why;
  // Tells two cases apart: the search found nothing, which a lower threshold may cure, or it found
  // bursts that all fall below the minimum count. In any other case the text stays empty and the
  // label is hidden.
  if (Found == 0)
    why = "No bursts found: no stretch of photons reached the detection threshold of " +
          std::to_string(std::lround(FFRETData.FThreshold)) +
          " counts per second. Lower the threshold and press Recalculate.";
  else if (FValueCache.Kept() == 0)
    why = "None of the " + std::to_string(Found) + " bursts found has " +
          std::to_string(std::lround(FFRETData.FMinNumPhotons)) +
          " counts or more. Lower the minimum counts per burst and press Recalculate.";
  FNoBurstsLabel->setText(QString::fromStdString(why));
  FNoBurstsLabel->setVisible(!why.empty());
}

void TBurstFRETAnalysisWin::PlotHisto() {
  THistogramPlot& plot = *FBurstAnalysisHistoPlot;
  plot.ClearData();
  const double smoothing = GetSmoothing();
  // Smoothing is a property of the histogrammers, so the setting made here also holds when
  // DrawIcon draws two of them for the saved icon.
  for (THistogrammer* h : {&FFRETEfficiencyHist, &FFRETEfficiencyHistROI, &FFRETEfficiencyHistRaw})
    h->SetSmoothingInChannels(smoothing);
  const bool raw = WorkWithRaw();
  const auto draw = [&plot](const THistogrammer& h, TColor color) {
    PlotHistogrammer(h, plot, color, false, true, 0, 0xFFFFFF);
  };
  // The data set chosen by the radio buttons is drawn in its own colour whatever the legend says;
  // the other one appears in grey and only if it is ticked. With raw chosen, the corrected data
  // turn grey.
  if (!raw)
    draw(FFRETEfficiencyHist, kCorrectedColor);
  else if (FLegend->GetSelected(liShowCorrected))
    draw(FFRETEfficiencyHist, kGrayColor);
  if (raw)
    draw(FFRETEfficiencyHistRaw, kRawColor);
  else if (FLegend->GetSelected(liShowRaw))
    draw(FFRETEfficiencyHistRaw, kGrayColor);
  if (FLegend->GetSelected(liShowROI) && FPageControl1->isTabVisible(1))
    draw(FFRETEfficiencyHistROI, kROIColor);
  plot.Redraw();
}

void TBurstFRETAnalysisWin::HistoSelectionChanged() {
  PlotHisto();
}

void TBurstFRETAnalysisWin::UpdateHistogrammer() {
  // Rounds and clamps the number and writes it back, so the edit shows what is used: 50.4 becomes
  // 50 and 2500 becomes 2048.
  const auto bins = [](TParamEdit* e) {
    const int32_t b = std::clamp(static_cast<int32_t>(std::lround(e->Value())), kMinBins, kMaxBins);
    if (b != e->Value()) e->SetValue(b);
    return b;
  };
  FSettings.MinE = FMinEEdit->Value();
  FSettings.MaxE = FMaxEEdit->Value();
  FSettings.NumBinsE = bins(FNumBinsEEdit);
  FSettings.MinS = FMinSEdit->Value();
  FSettings.MaxS = FMaxSEdit->Value();
  FSettings.NumBinsS = bins(FNumBinsSEdit);
  // The new ranges and bins must be in the histogrammers before the recalculation fills them.
  DefineHistogrammers();
  RecalcBurstFRETHisto();
}

void TBurstFRETAnalysisWin::SEMinMaxChanged(QObject* Sender) {
  for (auto [minEdit, maxEdit] : {std::pair{FMinEEdit, FMaxEEdit}, std::pair{FMinSEdit, FMaxSEdit}}) {
    // Equal limits are rejected too, as the range would have no width. The end that was not edited
    // gives way: with a step of 0.1, a minimum of 1.2 against a maximum of 1.0 moves the maximum
    // to 1.3, and a maximum of 0.0 against a minimum of 0.2 moves the minimum to -0.1.
    if (minEdit->Value() < maxEdit->Value()) continue;
    if (Sender == minEdit)
      maxEdit->SetValue(minEdit->Value() + maxEdit->Increment());
    else if (Sender == maxEdit)
      minEdit->SetValue(maxEdit->Value() - minEdit->Increment());
  }
  UpdateHistogrammer();
  if (FHistoPanel->OnZoomed()) FHistoPanel->OnZoomed()(FHistoPanel);
  FBurstAnalysisHistoPlot->Redraw();
}

// More than a matter of display: RecalcBurstFRETHisto and UpdateStatusBar read the visibility of
// this tab as the sign that a region exists. Showing it also brings it to the front.
void TBurstFRETAnalysisWin::SetROITabVisible(bool Visible) {
  FPageControl1->setTabVisible(1, Visible);
  FPageControl1->setCurrentIndex(Visible ? 1 : 0);
}

// A region can lie in the E–S cell (0, 0), in the marginal plot of E (0, -1) or in that of S (-1,
// 0), and one entry in any of the three is enough.
bool TBurstFRETAnalysisWin::AnyROICell() const {
  for (auto [x, y] : {std::pair{0, 0}, std::pair{0, -1}, std::pair{-1, 0}}) {
    const TROIElementList* list = FBurstAnalysisHistoPlot->GetROIGrid(x, y);
    if (list && list->Count() > 0 && list->Items(0)) return true;
  }
  return false;
}

void TBurstFRETAnalysisWin::RecalcButtonClick() {
  FBurstAnalysisHistoPlot->DeleteAllROIs(false, false, false);
  SetROITabVisible(false);
  // FFRETData holds the selection of the bursts in use. With 10000 in use and 8000 in the edit a
  // search starts and stores 8000, so the next press with the same values only recalculates.
  if (FThresholdIntEdit->Value() == FFRETData.FThreshold &&
      FMinPhotFPEdit->Value() == FFRETData.FMinNumPhotons) {
    RecalcBurstFRETHisto();
  } else {
    // The flag stays set, and only LoadByVMR clears it, so later runs of this window search as
    // well.
    FRunBurstFinder = true;
    RunOfflineProcessing();
  }
}

void TBurstFRETAnalysisWin::ReloadButtonClick() {
  const TBurstFRETValues& l = FSettings.Loaded;
  SetEditsFrom(l, false);
  // The call above has left these two edits alone, so they still show what the user had. Only a
  // difference from the loaded values costs a new search; the regions are kept in both cases.
  if (FMinPhotFPEdit->Value() != l.MinNumPhotons || FThresholdIntEdit->Value() != l.Threshold) {
    FMinPhotFPEdit->SetValue(l.MinNumPhotons);
    FThresholdIntEdit->SetValue(l.Threshold);
    FRunBurstFinder = true;
    RunOfflineProcessing();
  } else {
    RecalcBurstFRETHisto();
  }
}

// Puts the factors and backgrounds back to the defaults of TBurstFRETValues and the minimum to 100
// counts. The threshold edit stays untouched, and the present bursts are filtered again without a
// search.
void TBurstFRETAnalysisWin::ResetButtonClick() {
  TBurstFRETValues v;
  v.MinNumPhotons = 100;
  SetEditsFrom(v, false);
  FMinPhotFPEdit->SetValue(100);
  RecalcBurstFRETHisto();
}

void TBurstFRETAnalysisWin::RadioGroupROIForClick() {
  const bool raw = WorkWithRaw();
  // The chosen data set gets its full colour and the other one grey, to match what PlotHisto
  // draws. Its legend item is also ticked, because PlotHisto draws it in any case.
  FLegend->SetIndicatorColors(liShowRaw, raw ? kRawColor : kGrayColor);
  FLegend->SetIndicatorColors(liShowCorrected, raw ? kGrayColor : kCorrectedColor);
  FLegend->SetSelected(raw ? liShowRaw : liShowCorrected, true);
  FLegend->update();
  // With a region drawn, its histogram and decays have to be worked out again; without one a
  // redraw of the existing histograms is enough.
  if (AnyROICell())
    ROIChange();
  else
    PlotHisto();
}

void TBurstFRETAnalysisWin::BtnROIClick(bool DonorOnly) {
  // The region as it is now: the estimate runs at once, so later changes of the ROIs leave it.
  const TROIElementList* corr = FBurstAnalysisHistoPlot->GetROIGrid(0, 0);
  const TROIElementList* margE = FBurstAnalysisHistoPlot->GetROIGrid(0, -1);
  const TROIElementList* margS = FBurstAnalysisHistoPlot->GetROIGrid(-1, 0);
  // Captures plain pointers into the plot's grids, so this test must not be kept beyond the call.
  const TRegionTest inRegion = [corr, margE, margS](double E, double S) {
    return IsInROICells(corr, margE, margS, E, S);
  };
  // In bursts with a donor only, the counts in AD are leakage and yield alpha; in bursts with an
  // acceptor only, they come from direct excitation and yield delta. Both estimates use the raw
  // histogrammer, which holds values without these corrections.
  if (DonorOnly) {
    FFRETData.FAlpha = 0;
    // The region may yield no estimate. The edit then keeps its former alpha, and the
    // recalculation below reads it back into FFRETData in place of the 0 set above.
    if (const std::optional<double> alpha = LeakageCorrection(FFRETEfficiencyHistRaw, inRegion)) {
      FFRETData.FAlpha = *alpha;
      FAlphaFPEdit->SetValue(*alpha);
    }
  } else {
    const double delta = DirectExcitationCorrection(FFRETEfficiencyHistRaw, inRegion);
    FFRETData.FDelta = delta;
    FDeltaFPEdit->SetValue(delta);
  }
  // Reads the factors from the edits, which is why the estimates were written there as well as
  // into FFRETData.
  RecalcBurstFRETHisto();
  SetChanged(true);
}

void TBurstFRETAnalysisWin::ROIChange() {
  if (!AnyROICell()) {
    SetROITabVisible(false);
    FLegend->SetSelected(liShowROI, false);
    PlotHisto();
    return;
  }
  // The tab has to be visible before the recalculation, which leaves out the ROI histogram
  // otherwise.
  SetROITabVisible(true);
  FLegend->SetSelected(liShowROI, true);
  RecalcBurstFRETHisto();
  // The decays of a region are gathered burst by burst in ExtractDecays from what a burst finder
  // reports, so a changed region asks for a search even with the same threshold.
  FRunBurstFinder = true;
  RunOfflineProcessing();
  SetChanged(true);
}

// ---- the burst search ---------------------------------------------------------------------------

bool TBurstFRETAnalysisWin::Processing() const {
  return FRunning || FitThreadRunning();
}

bool TBurstFRETAnalysisWin::FitThreadRunning() const {
  return FFitVisuThread && !FFitVisuThread->Finished();
}

void TBurstFRETAnalysisWin::RunOfflineProcessing() {
  // One run at a time: a request that comes during a run is dropped, not queued.
  if (FRunning || !FWJFFile) return;
  // The finder is made once and used again for later runs. The order of the objects here is the
  // order in which OfflWJFSync reads the copies back.
  if (!FOfflBurstFinder) {
    const TIntensValArr objects{FFRETData.FIAemAex, FFRETData.FIAemDex, FFRETData.FIDemDex,
                                FBurstStartTimes,   FBurstEndTimes,     FFRETData.FBurstLengths};
    FOfflBurstFinder = std::make_unique<TOfflineBurstFinder>(
        objects, [this](void*) { OfflWJFFinish(); }, [this] { OfflWJFSync(); },
        [this](void* Sender) { ExtractDecays(Sender); }, [this](void*) { OfflWJFTerminate(); });
    TProgressPanel* bar = FProgBar.get();
    FOfflBurstFinder->Progress.Start = [bar](const std::string& Title) {
      bar->InitProgress(QString::fromStdString(Title), 0, 100, true, 0);
      bar->StartProgress();
    };
    FOfflBurstFinder->Progress.Update = [bar](int32_t Percent) { bar->UpdateProgress(Percent); };
    FOfflBurstFinder->Progress.Stop = [bar] { bar->StopProgress(); };
    // The progress panel can outlive the finder, which hideEvent frees at the session's end, so
    // the pointer is tested at each press.
    bar->OnStop = [this](TProgressPanel*) {
      if (FOfflBurstFinder) FOfflBurstFinder->ProgBarStopPress();
    };
    FOfflBurstFinder->StopFitThread = [this] {
      if (FFitVisuThread) FFitVisuThread->Terminate();
    };
  }
  // The union of the log channels of the three intensities: sets of {0, 1}, {1} and {2} give {0,
  // 1, 2}.
  TChannelSet channels;
  for (TVMRBurstFRETIntensityValue* v : {FFRETData.FIAemAex, FFRETData.FIAemDex, FFRETData.FIDemDex})
    if (v) channels |= v->LogChannels();
  FOfflBurstFinder->SetLogChSet(channels);
  FOfflBurstFinder->SetWJF(FWJFFile);
  FOfflBurstFinder->SetDoBurstFinder(FRunBurstFinder);
  // ExtractDecays adds each burst's photons to these decays, so without clearing them the counts
  // of the former search would remain in the sum.
  if (FRunBurstFinder) FDecays.ClearBurstDecays();
  // The fast analyses of the search are the file's analysis channels, in their order.
  for (int i = 0; i < 3; ++i) {
    TVMRBurstFRETIntensityValue* v = i == 0   ? FFRETData.FIAemAex
                                     : i == 1 ? FFRETData.FIAemDex
                                              : FFRETData.FIDemDex;
    // The order here is AA, AD, DD, unlike that of FFitChannels, and ExtractDecays relies on it. A
    // missing object gives -1, which is later read as "no count".
    FAnaChannels[i] = v ? static_cast<int32_t>(v->AnalysisChannel()) : -1;
  }
  // Taken over at the start, so that the next press of Recalculate compares with the threshold
  // this run works with.
  FFRETData.FThreshold = FThresholdIntEdit->Value();
  FOfflBurstFinder->SetThreshold(static_cast<int32_t>(std::lround(FFRETData.FThreshold)));
  // The window is locked and FRunning set before the start, because a run that fails at once calls
  // OfflWJFTerminate from inside it. Set afterwards, they would undo that call and the window
  // would stay disabled.
  setEnabled(false);
  FRunning = true;
  ++FRunCount;
  if (FRunBurstFinder) ++FSearchCount;
  // A run that cannot start has called the terminate event already.
  FOfflBurstFinder->RunOfflineProcessing();
}

void TBurstFRETAnalysisWin::OfflWJFFinish() {
  // Processing thread: the fit thread reads the decays that are replaced here.
  if (FFitVisuThread && !FFitVisuThread->Finished()) {
    FFitVisuThread->Terminate();
    FFitVisuThread->WaitFor();
  }
  TOfflineBurstFinder& f = *FOfflBurstFinder;
  // The last argument is true only if a search was asked for and a burst finder is there, so a run
  // over stored bursts does not pass for a search.
  FDecays.TakeRunDecays(f.GetCRM(), f.LogChSet(), f.NumLogChan(), f.DoBurstFinder() && f.GetBurstFinder());
}

void TBurstFRETAnalysisWin::ExtractDecays(void* Sender) {
  // Processing thread. The burst just found is gated by its own counts, not by the burst of the
  // same number in the present burst set: a search over the file need not find the bursts of
  // the live analysis, or not in the same order, and each burst's photons must join the ROI
  // decays when that burst lies in the region.
  auto* finder = static_cast<TBurstFinder*>(Sender);
  if (!finder) return;
  const int64_t n = finder->GetNumBursts();
  // The burst just found is the last one, at index n - 1. FFoundBurst is a member that each call
  // fills anew, so its content holds only until the next burst.
  if (n < 1 || !finder->GetOneBurst(n - 1, FFoundBurst)) return;
  // A channel number of -1, or one beyond the values of the burst, gives NaN and not 0, so a
  // missing channel cannot pass for one without photons.
  const auto count = [this](int32_t k) {
    return k >= 0 && static_cast<size_t>(k) < FFoundBurst.Values.size()
               ? static_cast<double>(FFoundBurst.Values[static_cast<size_t>(k)].Intensity)
               : std::numeric_limits<double>::quiet_NaN();
  };
  double A = count(FAnaChannels[0]), F = count(FAnaChannels[1]), D = count(FAnaChannels[2]);
  const double L = static_cast<double>(FFoundBurst.EndTimeTag - FFoundBurst.StartTimeTag);
  // The duration in time tags goes along with the counts, for instance 800 for tags 5000 to 5800.
  // A false result leaves the burst out of the region's decays.
  if (!FFRETData.SubtractBackground(L, A, F, D)) return;
  double E = 0, S = 0;
  if (FFRETData.FWorkWithRaw)
    TFRETData::RawFromCounts(A, F, D, E, S);
  else
    FFRETData.CorrectedFromCounts(A, F, D, E, S);
  if (!FFRETData.CheckIsInROI(E, S)) return;
  const TPhotonData* photons = finder->PhotonList();
  const int32_t photonCount = finder->PhotonListIdx();
  // Hands over the addresses of two fields in the first photon record and the record size as the
  // step, so the channel of photon i lies i * sizeof(TPhotonData) bytes after that of the first.
  if (photons && photonCount > 0)
    FDecays.AddBurstPhotons(&photons->Chan, &photons->DTime, sizeof(TPhotonData),
                            static_cast<size_t>(photonCount));
}

void TBurstFRETAnalysisWin::OfflWJFSync() {
  TOfflineBurstFinder& f = *FOfflBurstFinder;
  if (f.GetBurstFinder()) {
    // The indices follow the list given to the finder in RunOfflineProcessing: AA, AD, DD, start
    // times, end times, lengths. From here on the window shows and saves the bursts of the search.
    const TIntensValArr copies = f.GetIntensValArr();
    FFRETData.FIAemAex = copies[0];
    FFRETData.FIAemDex = copies[1];
    FFRETData.FIDemDex = copies[2];
    FBurstStartTimes = copies[3];
    FBurstEndTimes = copies[4];
    FFRETData.FBurstLengths = copies[5];
    // The cache takes the new bursts first; the recalculation on the next line already reads from
    // it.
    TakeBurstSet();
    RecalcBurstFRETHisto();
    CalcBurstStatHistos(FBurstStatHistogrammer, {FBurstLenHistoPlot, FBurstIntHistoPlot},
                        FFRETData.FIAemAex ? static_cast<int32_t>(FFRETData.FIAemAex->GetNumPixel()) : 0);
  }
  // After loading an offline result the stored fits come back once. Otherwise the fit thread
  // starts with FFirstFitVisuDrawn as its ROI flag, so the region is asked for only when the fits
  // of all bursts have been drawn before.
  if (FRestoreInitFLIM)
    RestoreInitFLIM();
  else
    RunFitVisuThread(FFirstFitVisuDrawn);
}

void TBurstFRETAnalysisWin::OfflWJFTerminate() {
  // Undoes what RunOfflineProcessing set before the start. Each run has to end here, or the window
  // would stay disabled and refuse further runs.
  FRunning = false;
  setEnabled(true);
}

// ---- decays and fits ----------------------------------------------------------------------------

void TBurstFRETAnalysisWin::RunFitVisuThread(bool DoROI) {
  if (FFitVisuThread) {
    // A thread still at work is left alone and no second one starts; a finished one is freed, and
    // a new object made for this run.
    if (!FFitVisuThread->Finished()) return;
    FFitVisuThread.reset();
  }
  FFitVisuThread =
      std::make_unique<TFitVisuThread>(DoROI, static_cast<uint32_t>(FDecays.FDecays.size()),
                                       [this](int32_t Index, bool ROI) { FindInitForThread(Index, ROI); });
  FFitVisuThread->StepPause = FitStepPause();
  TOwnerThreadCalls* calls = FCalls.get();
  // A shared flag and not a member access: the posted calls hold their own share, so they can
  // still read it after the window has gone.
  std::shared_ptr<std::atomic<bool>> alive = FAlive;
  FFitVisuThread->Synchronize = [calls, alive](std::function<void()> Call) {
    // Posted without waiting: the finish step of a run waits for this thread on another thread.
    calls->Post([alive, Call = std::move(Call)] {
      if (alive->load()) Call();
    });
  };
  FFitVisuThread->FitVisuRedrawing = [this] { FitVisuRedrawing(); };
  FFitVisuThread->OnTerminate = [this, calls, alive] {
    calls->Post([this, alive] {
      if (alive->load()) StopProgPanelFitVisu();
    });
  };
  FProgressPanelFitVisu->InitProgress("Performing initial fit.", 0, 100, true, 0);
  FProgressPanelFitVisu->OnStop = [this](TProgressPanel*) {
    if (FFitVisuThread) FFitVisuThread->Terminate();
  };
  FProgressPanelFitVisu->StartProgress();
  // Still true from the run before, and the timer stops itself at the first tick that finds it
  // true, so it is cleared before the timer starts.
  FFitProgressStopped = false;
  FitVisuTimer.start();
  ++FFitRunCount;
  // Comes last, since the thread may use its callbacks as soon as it runs.
  FFitVisuThread->Start();
}

void TBurstFRETAnalysisWin::FindInitForThread(int32_t Index, bool DoROI) {
  const auto rows = [](const auto& d) { return static_cast<int32_t>(d.size()); };
  // True for a row of zeros and also for a row without bins, because all_of holds for an empty
  // range; both are passed over.
  const auto empty = [](const auto& row) {
    return std::all_of(row.begin(), row.end(), [](auto c) { return c == 0; });
  };
  if (DoROI) {
    const auto& d = FDecays.FDecaysROI;
    // A decay without counts has nothing to fit (no region, or no burst in it).
    if (!d.empty() && !d[0].empty() && Index >= 0 && Index < rows(d) && !empty(d[Index]))
      FindInit(d[Index], Index, true);
  } else {
    const auto& d = FDecays.FDecays;
    if (Index >= 0 && Index < rows(d) && !empty(d[Index])) FindInit(d[Index], Index, false);
  }
}

template <typename T>
void TBurstFRETAnalysisWin::FindInit(const std::vector<T>& Decay, int32_t Index, bool DoROI) {
  TFittingVisualizerGPU* plot = DoROI ? FFitVisuRoi : FFitVisu;
  TFitRange range;
  bool withRange = false;
  {
    // The lock covers only the reading of the range, which belongs to the plot. The fit below runs
    // without it, so the plot is not blocked for as long as the fit takes.
    std::lock_guard lock(plot->Lock());
    if (plot->FittingRanges().IsSet()) {
      range.LowerLimit = static_cast<float>(plot->FittingRanges().GetLower());
      range.UpperLimit = static_cast<float>(plot->FittingRanges().GetUpper());
      withRange = true;
    }
  }
  // Without a range set in the plot, a null pointer is passed in place of one.
  std::unique_ptr<TInitFLIM> fit =
      FindInitFit(Decay, FDecays.FxAxis, FDecays.FResolution, withRange ? &range : nullptr);
  // Without a result the plot keeps the fit it had. The object is freed when this method returns,
  // so the plot must not hold on to the pointer it gets here.
  if (fit) plot->SetLTFit(Index, fit.get());
}

void TBurstFRETAnalysisWin::FitVisuRedrawing() {
  // The plot of all bursts is drawn here only the first time. Later fit runs redraw the ROI plot
  // alone, and NewFit redraws the plot it has changed by itself.
  if (!FFirstFitVisuDrawn) {
    FFitVisu->Redraw();
    FPlotFitVisu->Repaint();
    FPlotFitVisu->setEnabled(true);
    FFirstFitVisuDrawn = true;
  }
  FFitVisuRoi->Redraw();
  FPlotFitVisuROI->Repaint();
}

void TBurstFRETAnalysisWin::FitVisuTimerTimer() {
  if (FFitProgressStopped) {
    FitVisuTimer.stop();
    return;
  }
  try {
    if (FFitVisuThread) {
      const uint32_t p = FFitVisuThread->PercentDone();
      // The percentage is unsigned, so this one test keeps all values outside 0 to 100 from the
      // panel.
      if (p <= 100) FProgressPanelFitVisu->UpdateProgress(p);
    }
  } catch (...) {
    FitVisuTimer.stop();
  }
}

void TBurstFRETAnalysisWin::StopProgPanelFitVisu() {
  FProgressPanelFitVisu->StopProgress();
  // Leaves the timer running: its next tick sees the flag and stops it.
  FFitProgressStopped = true;
}

void TBurstFRETAnalysisWin::NewFitBtnClick() {
  NewFit(false);
}

void TBurstFRETAnalysisWin::NewFitBtnROIClick() {
  NewFit(true);
}

void TBurstFRETAnalysisWin::NewFit(bool DoROI) {
  // One fit at a time on the device: a click while the fit thread works waits for its result.
  if (FitThreadRunning()) return;
  QPushButton* button = DoROI ? FFitBtnROI : FNewFitBtn;
  TFittingVisualizerGPU* plot = DoROI ? FFitVisuRoi : FFitVisu;
  button->setEnabled(false);
  try {
    // With no valid channel selected nothing is fitted, but the plot is still redrawn. The index
    // is checked against the decays of the plot in question, which may have no rows yet.
    const int32_t c = plot->SelectedChannel();
    if (DoROI && c >= 0 && c < static_cast<int32_t>(FDecays.FDecaysROI.size()))
      FindInit(FDecays.FDecaysROI[c], c, true);
    else if (!DoROI && c >= 0 && c < static_cast<int32_t>(FDecays.FDecays.size()))
      FindInit(FDecays.FDecays[c], c, false);
    plot->Redraw();
    (DoROI ? FPlotFitVisuROI : FPlotFitVisu)->Repaint();
    SetChanged(true);
  } catch (const std::exception& e) {
    AnaLogError(std::string("NewFitBtnClick: ") + e.what());
  }
  // Stands after the catch block, so the button comes back after a failed fit too.
  button->setEnabled(true);
}

void TBurstFRETAnalysisWin::RestoreInitFLIM() {
  // Cleared before anything else, so the stored fits are restored by one run only and the next
  // sync step starts the fit thread.
  FRestoreInitFLIM = false;
  if (!FAnalysis || !FAnalysis->InheritsFrom(TVMROfflineBurstFRETResult::StaticClass())) return;
  for (bool roi : {false, true}) {
    TFittingVisualizerGPU* plot = roi ? FFitVisuRoi : FFitVisu;
    const int32_t rows = static_cast<int32_t>(roi ? FDecays.FDecaysROI.size() : FDecays.FDecays.size());
    std::vector<std::unique_ptr<TInitFLIMBase>> fits = LoadBurstFits(*FAnalysis, rows, roi);
    for (int32_t c = 0; c < rows; ++c) {
      if (!fits[c]) continue;
      plot->SetLTFit(c, fits[c].get());
      {
        std::lock_guard lock(plot->Lock());
        // Marks the fit the plot holds, looked up again by its channel, as the loaded one in the
        // list is freed at the end of the loop pass.
        if (TFitBase* own = plot->GetLTFit(c)) own->SetIsCalculated(true);
      }
      // The run after loading makes no search, so ExtractDecays has gathered nothing for the
      // region. Its decay therefore comes from the one stored with the fit.
      if (roi && !fits[c]->Decays().empty()) FDecays.RestoreROIDecay(c, fits[c]->Decays()[0]);
    }
    plot->SetClickedModel(roi ? FSettings.ClickedModelROI : FSettings.ClickedModel);
    plot->SetSelectedChannel(roi ? FSettings.SelectedChannelROI : FSettings.SelectedChannel);
  }
  FitVisuRedrawing();
}

void TBurstFRETAnalysisWin::SaveInitFLIM(TVMROfflineBurstFRETResult& Result) {
  const std::vector<TVMRObject*> sources = GetRawDataSources(FAnalysis);
  for (bool roi : {false, true}) {
    TFittingVisualizerGPU* plot = roi ? FFitVisuRoi : FFitVisu;
    // Held until the fits are saved, because the list contains pointers to fits that the plot owns
    // and another thread might replace.
    std::lock_guard lock(plot->Lock());
    std::vector<const TInitFLIMBase*> fits;
    const size_t rows = roi ? FDecays.FDecaysROI.size() : FDecays.FDecays.size();
    // Entry i of the list belongs to channel set i of FFitChannels, so the rows are limited to the
    // number of those sets, even if there are more decays.
    for (size_t i = 0; i < rows && i < FFitChannels.size(); ++i)
      fits.push_back(plot->GetDecayFit(static_cast<int32_t>(i)));
    SaveBurstFits(Result, fits, FFitChannels, sources, roi);
  }
}

// ---- saving and restoring -----------------------------------------------------------------------

void TBurstFRETAnalysisWin::ReadViewInto(TBurstFRETSettings& S) const {
  S.CBWeightChecked = FCBWeight->isChecked();
  S.MinE = FMinEEdit->Value();
  S.MaxE = FMaxEEdit->Value();
  S.NumBinsE = static_cast<int32_t>(std::lround(FNumBinsEEdit->Value()));
  S.MinS = FMinSEdit->Value();
  S.MaxS = FMaxSEdit->Value();
  S.NumBinsS = static_cast<int32_t>(std::lround(FNumBinsSEdit->Value()));
  for (int32_t i = 0; i < static_cast<int32_t>(S.LegendSelected.size()); ++i)
    S.LegendSelected[i] = FLegend->GetSelected(i);
  // 1 stands for the corrected data and 0 for the raw; RestoreOfflineAnalysis takes any value
  // other than 1 as raw.
  S.CheckedRadioButton = FRadioButton2->isChecked() ? 1 : 0;
  S.TabIndex = FPageControl1->currentIndex();
  S.ClickedModel = FFitVisu->ClickedModel();
  S.SelectedChannel = FFitVisu->SelectedChannel();
  S.ClickedModelROI = FFitVisuRoi->ClickedModel();
  S.SelectedChannelROI = FFitVisuRoi->SelectedChannel();
}

void TBurstFRETAnalysisWin::DrawIcon(TVMRObject& Result) {
  TBitmap32& icon = Result.IconBitmap();
  // Only an icon without a size gets 128 by 128 pixels; one that has a size keeps it, and the plot
  // is drawn to fit.
  if (icon.IsEmpty()) icon.SetSize(128, 128);
  const int32_t w = icon.Width(), h = icon.Height();
  THistogramPlot& plot = *FBurstAnalysisIconSave;
  plot.SetDrawRect(TPlotRect{0, 0, w, h});
  plot.ClearData();
  const int32_t n = FFRETData.FIAemDex ? static_cast<int32_t>(FFRETData.FIAemDex->GetNumPixel()) : 0;
  // The icon follows the legend ticks and leaves the region out. Unlike in PlotHisto, both data
  // sets keep their own colours whichever of them the radio buttons have chosen.
  for (auto [item, histo, color] : {std::tuple{liShowCorrected, &FFRETEfficiencyHist, kCorrectedColor},
                                    std::tuple{liShowRaw, &FFRETEfficiencyHistRaw, kRawColor}}) {
    if (!FLegend->GetSelected(item)) continue;
    histo->SetNumValues(n);
    histo->RecalcHistogram();
    PlotHistogrammer(*histo, plot, color, false, true, 0, 0xFFFFFF);
  }
  QImage image;
  plot.BufferedRedraw(image, true);
  // The image may differ in size from the icon, so both limits are tested. The mask removes the
  // alpha byte: 0xFF123456 is stored as 0x123456.
  for (int32_t y = 0; y < h && y < image.height(); ++y)
    for (int32_t x = 0; x < w && x < image.width(); ++x) icon.SetPixel(x, y, image.pixel(x, y) & 0xFFFFFF);
}

void TBurstFRETAnalysisWin::SaveData(const std::string& SaveName) {
  if (!FCatalog || !FAnalysis) return;
  // A new object is made at each saving, so the result that was loaded stays as it is. It takes
  // over the sources of the loaded one and the value objects now in use.
  auto* r = FCatalog->NewObject<TVMROfflineBurstFRETResult>();
  r->SetName(SaveName);
  for (TVMRObject* s : GetRawDataSources(FAnalysis)) r->AddNewSource(s);
  r->SetBurstFRETIAemAex(FFRETData.FIAemAex);
  r->SetBurstFRETIAemDex(FFRETData.FIAemDex);
  r->SetBurstFRETIDemDex(FFRETData.FIDemDex);
  r->SetBurstFRETBurstLengths(FFRETData.FBurstLengths);
  r->SetBurstFRETBurstStartTimes(FBurstStartTimes);
  r->SetBurstFRETBurstEndTimes(FBurstEndTimes);
  // The values of the last recalculation, as the histograms show them.
  TBurstFRETValues& v = FSettings.Current;
  v.Alpha = FFRETData.FAlpha;
  v.Beta = FFRETData.FBeta;
  v.Gamma = FFRETData.FGamma;
  v.Delta = FFRETData.FDelta;
  v.MinNumPhotons = FFRETData.FMinNumPhotons;
  v.Threshold = FFRETData.FThreshold;
  v.IAemAexBkgr = FFRETData.FIAemAexBkgr;
  v.IAemDexBkgr = FFRETData.FIAemDexBkgr;
  v.IDemDexBkgr = FFRETData.FIDemDexBkgr;
  FSettings.GlobalResolution = FFRETData.FGlobalResolution;
  WriteBurstFRETValues(*r, FSettings);
  DrawIcon(*r);
  SaveInitFLIM(*r);
  // The view has to be read from the controls before WriteBurstFRETView stores the settings
  // further down.
  ReadViewInto(FSettings);
  if (FTimeTraceShown) FTiTrFrame->SaveSettToVMR(r);
  SaveBurstROIs(*r, FBurstAnalysisHistoPlot->GetROIGrid(0, 0), FBurstAnalysisHistoPlot->GetROIGrid(0, -1),
                FBurstAnalysisHistoPlot->GetROIGrid(-1, 0));
  WriteBurstFRETView(*r, FSettings);
  SetChanged(false);
  // The changed mark was removed just before, so a failure sets it again and the window still
  // counts as unsaved. The overview hears of the new result only after a success.
  if (!r->SaveToFile()) {
    AnaLogError("SaveData: " + r->LastError());
    ShowMessage()("The burst FRET analysis could not be saved: " + r->LastError());
    SetChanged(true);
    return;
  }
  DoUpdateOverview(r);
  AnaLogInfo("Saved new burst FRET analysis.");
}

void TBurstFRETAnalysisWin::RestoreOfflineAnalysis() {
  auto* r = dynamic_cast<TVMROfflineBurstFRETResult*>(FAnalysis);
  if (!r) return;
  // Set before the settings are loaded, so the frame appears even if the loading finishes within
  // that call.
  FTiTrFrame->SetOnLoadFinished([this](TTimeTraceFrame*) { FTiTrFrame->show(); });
  if (FTiTrFrame->LoadSettFromVMR(r)) {
    FBtnStartTimeTrace->hide();
    FTimeTraceShown = true;
  }
  // The tab is shown before UpdateHistogrammer at the end, which includes the ROI histogram only
  // then.
  if (LoadROIs()) SetROITabVisible(true);
  ReadBurstFRETView(*r, FSettings);
  {
    // The stored state without the box's own recalculation.
    const QSignalBlocker block(FCBWeight);
    FCBWeight->setChecked(FSettings.CBWeightChecked);
  }
  FMinEEdit->SetValue(FSettings.MinE);
  FMaxEEdit->SetValue(FSettings.MaxE);
  FNumBinsEEdit->SetValue(FSettings.NumBinsE);
  FMinSEdit->SetValue(FSettings.MinS);
  FMaxSEdit->SetValue(FSettings.MaxS);
  FNumBinsSEdit->SetValue(FSettings.NumBinsS);
  for (int32_t i = 0; i < static_cast<int32_t>(FSettings.LegendSelected.size()); ++i)
    FLegend->SetSelected(i, FSettings.LegendSelected[i]);
  SetWorkWithRaw(FSettings.CheckedRadioButton != 1);
  FLegend->SetIndicatorColors(liShowRaw, WorkWithRaw() ? kRawColor : kGrayColor);
  FLegend->SetIndicatorColors(liShowCorrected, WorkWithRaw() ? kGrayColor : kCorrectedColor);
  // A stored tab is chosen only if it exists and is visible: an index of 1 without a restored
  // region leaves the tab of all bursts in front.
  if (FSettings.TabIndex >= 0 && FSettings.TabIndex < FPageControl1->count() &&
      FPageControl1->isTabVisible(FSettings.TabIndex))
    FPageControl1->setCurrentIndex(FSettings.TabIndex);
  // Comes last, as it reads the ranges, bins and weighting from the controls restored above and
  // recalculates all histograms with them.
  UpdateHistogrammer();
}

bool TBurstFRETAnalysisWin::LoadROIs() {
  if (!FAnalysis) return false;
  THistogramPlot& plot = *FBurstAnalysisHistoPlot;
  std::string error;
  const bool loaded =
      LoadBurstROIs(*FAnalysis, plot.GetROIGrid(0, 0), plot.GetROIGrid(0, -1), plot.GetROIGrid(-1, 0), error);
  if (!error.empty()) {
    SetLastError(error);
    AnaLogWarning(error);
    return loaded;
  }
  if (!loaded) return false;
  for (auto [x, y] : {std::pair{0, 0}, std::pair{0, -1}, std::pair{-1, 0}})
    plot.SetROINeedsRedraw(x, y, true);
  plot.CalcFullBoolMap();
  // The burst values are counted again with the loaded regions in place; the caller then shows the
  // ROI tab and recalculates once more.
  RecalcBurstFRETHisto();
  return true;
}

// ---- other buttons ------------------------------------------------------------------------------

void TBurstFRETAnalysisWin::BtnStartTimeTraceClick() {
  if (!FWJFFile) {
    ShowMessage()("Cannot start time trace caluclation, no WJF file found for this measurement");
    return;
  }
  FBtnStartTimeTrace->hide();
  FTiTrFrame->show();
  FTimeTraceShown = true;
  FTiTrFrame->StartViaWJFFile(FWJFFile, std::vector<int32_t>{});
  SetChanged(true);
}

void TBurstFRETAnalysisWin::BtnAdvancedClick() {
  const auto& send = AddOnHandOff().SendToCompanion;
  // The text consists of the measurement folder, a semicolon and the GUID of the analysis. It
  // stays empty while no result is loaded, and nothing is sent then.
  const std::string text =
      FAnalysis && FCatalog ? FCatalog->BaseFolder() + ";" + GUIDToString(FAnalysis->GUID()) : std::string();
  std::string error;
  // The result is 0 when no hand-off function is set or the text is empty, which leads to the same
  // message as an add-on that is not there. A negative result means that the sending failed, with
  // the reason in error.
  const int32_t sent =
      send && !text.empty() ? send("smFRET_Add_On", QString::fromStdString(text).toStdU16String(), error) : 0;
  if (sent == 0)
    ShowMessage()("smFRET_Add_On missing.");
  else if (sent < 0)
    AnaLogWarning("BtnAdvancedClick: the text did not reach smFRET_Add_On: " + error);
}

}  // namespace vsk
