/*
 * Shows a stored FCS curve, recomputes it from the photon file with or without FLCS filters, fits
 * correlation models to it and saves the outcome as a new result. LoadByVMR fills the controls and
 * the plot; FOFR then carries settings to a worker thread and results back, which EndThread and
 * EndThreadHisto take over through TOwnerThreadCalls. A recalculated curve replaces FFCSCurve, so
 * later recalculations, fits and SaveData work on it. The thread holds plain pointers into the
 * window, so StopRecalculation must run before FOFR is refilled or the window goes.
 */
#include "analysis/gui/FCSAnalysisWin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>

#include "analysis/AnalysisSupport.h"
#include "analysis/FCSCorrelationNoise.h"
#include "analysis/OfflineCorrelation.h"
#include "analysis/OwnerThreadCalls.h"
#include "analysis/RecalcCorrelationThread.h"
#include "analysis/gui/FLCSFilterForm.h"
#include "analysis/gui/SeriesTraceFrom.h"
#include "analysis/gui/TimeTraceFrame.h"
#include "data/Bitmap32.h"
#include "data/VMRCatalog.h"
#include "data/VMRFittedCurve.h"
#include "data/VMRTCSPCResult.h"
#include "data/gui/VMRViewer.h"
#include "engine/PIEMaker.h"
#include "fitting/InitFLIM.h"
#include "foundation/gui/CheckerGroup.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/ProgressPanel.h"
#include "help/gui/HelpFrame.h"
#include "instrument/startup/HardwareUnit.h"
#include "ui/image/SentToAddOn.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittedCurveStore.h"
#include "ui/plot/fitvis/FittingVisualizer.h"
#include "ui/plot/TimeTrace.h"
#include "ui/plot/fitvis/gui/FittingVisualizerPanel.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {

namespace {

constexpr std::array<TColor, 4> kFilterColors = {0x0000FF, 0x00FFFF, 0x008000, 0xFF0000};
// Stands as the only entry of the filter lists from the start of the histogram run until the
// filter frames report their filters.
constexpr const char* kInProgress = "FLCS-Filters in progress";
constexpr const char* kMissingRaw = "Raw Data (wjf file) is missing, unable to recalculate.";
constexpr const char* kHintWithFit =
    "Shows the FCS-Curve and the selected Fit |FITMODEL_FCSParameterlist@@FCS ";
constexpr const char* kHintNoFit = "Shows the FCS-Curve and the selected Fit |FITMODEL_noFitModel@@FCS ";
constexpr int kImageRole = Qt::UserRole + 1;
// Added to the requested number before a run and taken off in EndThread: 400 points in the edit
// make 404 computed ones, of which the indices 4 to 403 are shown.
constexpr int32_t kShownOffset = 4;  // computed points dropped at the start of the curve

QStringList ToList(const std::vector<std::string>& names) {
  QStringList l;
  for (const std::string& n : names) l << QString::fromStdString(n);
  return l;
}

// The curve's colour and name by correlation type.
std::pair<TColor, std::string> CurveLook(TFCSCurveType type) {
  switch (type) {
    case fcsAA:
      return {0x1656FF, "AA"};
    case fcsBB:
      return {0x2ED2FF, "BB"};
    case fcsAB:
      return {0x29A837, "AB"};
    default:
      return {0x29A837, ""};
  }
}

// A resolution of the curve or the file behind it as a 32-bit float, 0 when absent.
float CurveFloat(TVMRObject& Curve, const char* Ident) {
  float value = 0;
  return Curve.GetParameterAsFloat(Ident, value, -1, true) ? value : 0.0f;
}

std::string FolderName(const std::string& folder) {
  std::filesystem::path p(folder);
  // A trailing slash leaves the last path component empty, so the parent is taken first:
  // "/data/run1/" and "/data/run1" both give "run1".
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

}  // namespace

void RegisterFCSAnalysisWindow() {
  RegisterAnalysis(AnalysisClassOf<TFCSAnalysisWin>("TFCSAnalysisWin"));
}

// ---- creation ---------------------------------------------------------------------------------

std::function<void(const std::string&)>& TFCSAnalysisWin::ShowMessage() {
  // The handler is one static object shared by all windows and handed out by reference, so it can
  // be replaced. Callers invoke it without a test, so it must not be set to an empty function.
  static std::function<void(const std::string&)> show = [](const std::string& text) {
    QMessageBox::information(QApplication::activeWindow(), "FCS Analysis", QString::fromStdString(text));
  };
  return show;
}

std::function<bool()>& TFCSAnalysisWin::ProductionMode() {
  // Replaceable like ShowMessage, but LoadByVMR tests it first: an empty function counts as not
  // being in production mode.
  static std::function<bool()> mode = [] { return IsProdMode(); };
  return mode;
}

TFCSAnalysisWin::TFCSAnalysisWin(QWidget* Owner) : TAnalysisBaseForm(Owner) {
  setWindowTitle("FCS Analysis");
  resize(1300, 800);
  FCalls = std::make_unique<TOwnerThreadCalls>();
  PIEMaker = std::make_unique<TPIEMaker>();
  FOFR = std::make_unique<TOfflineFCSResult>();
  // The panel lives in the program's progress window while it runs, so the window owns it
  // itself rather than through a layout.
  FProgBar = std::make_unique<TProgressPanel>();
  ProgBar = FProgBar.get();
  // The controls come first: the model tree fills a widget that BuildControls creates, and the
  // species callbacks below need the two filter frames.
  BuildControls();
  BuildModelTree();
  FRecalcTimer.setInterval(100);
  connect(&FRecalcTimer, &QTimer::timeout, this, [this] { RecalcTimerTimer(); });
  FFilterFrameA->SetOnSpeciesChange([this](TTFLCSFilterForm*) { FLCSSpeciesChange(); });
  FFilterFrameB->SetOnSpeciesChange([this](TTFLCSFilterForm*) { FLCSSpeciesChange(); });
}

TFCSAnalysisWin::~TFCSAnalysisWin() {
  // The thread uses FOFR, PIEMaker and FCalls through plain pointers, so it must have ended before
  // these members are destroyed.
  StopRecalculation();
  // The time trace's reader thread opens the photon file through the catalog: it ends with its
  // frame, which therefore goes before the catalog is let go.
  delete FTimeTraceFrame;
  FTimeTraceFrame = nullptr;
  // Gives back the use count that LoadByVMR took on the catalog.
  if (FCatalog) ForgetVMRCatalog(FCatalog);
}

void TFCSAnalysisWin::closeEvent(QCloseEvent* event) {
  // The base class decides first whether the window may close. A refused close leaves a running
  // calculation alone.
  TAnalysisBaseForm::closeEvent(event);
  if (event->isAccepted()) StopRecalculation();
}

void TFCSAnalysisWin::BuildControls() {
  auto* main = new QHBoxLayout(this);
  main->setContentsMargins(2, 2, 2, 2);
  auto* left = new QVBoxLayout;
  main->addLayout(left, 1);

  FPageControl1 = new QTabWidget(this);
  left->addWidget(FPageControl1, 1);
  FHelpFrame = new THelpFrame(this);
  FHelpFrame->SetFeed("FCS");
  FHelpFrame->hide();
  left->addWidget(FHelpFrame);

  // "FCS/Fit": the plots, the effective volume and the fit button.
  FTabSheet1 = new QWidget;
  auto* fitPage = new QVBoxLayout(FTabSheet1);
  FPlotPanel = new QWidget(FTabSheet1);
  FPlotPanel->setToolTip(kHintWithFit);
  auto* plots = new QVBoxLayout(FPlotPanel);
  plots->setContentsMargins(0, 0, 0, 0);
  FFCSPlotter = new TVMRPlotPanel(FPlotPanel, PlotClassOf<TFCSPlot>());
  FFCSPlotter->SetOnExportASCII([p = FFCSPlotter](QObject* s) { p->ExportASCIIDefault(s); });
  FFCSPlotter->SetExWJFDisused(true);
  FFCSPlotter->SetExHDF5Disused(true);
  plots->addWidget(FFCSPlotter, 1);
  // The cast holds because the panel was created with the plot class TFCSPlot just above.
  FFCSPlot = static_cast<TFCSPlot*>(FFCSPlotter->VMRPlot());
  fitPage->addWidget(FPlotPanel, 1);
  FRecalcErrorLabel = new QLabel(FTabSheet1);
  FRecalcErrorLabel->hide();
  fitPage->addWidget(FRecalcErrorLabel);
  auto* bottom = new QHBoxLayout;
  auto* effLabel = new QLabel("Effective Volume", FTabSheet1);
  effLabel->setToolTip("Effective excitation volume;|FITMODEL_effVolume@@FCS");
  bottom->addWidget(effLabel);
  FEffVolEdit = new TFloatParamEdit(FTabSheet1);
  FEffVolEdit->SetParamUnit("fl");
  FEffVolEdit->SetDigits(2);
  FEffVolEdit->SetMinValue(1e-5);
  FEffVolEdit->SetUseMin(true);
  FEffVolEdit->SetValue(0.5);
  FEffVolEdit->SetIncrement(0.1);
  FEffVolEdit->setToolTip("Effective excitation volume;|FITMODEL_effVolume@@FCS");
  FEffVolEdit->setFixedWidth(110);
  FEffVolEdit->setMinimumHeight(FEffVolEdit->MinHeight());
  bottom->addWidget(FEffVolEdit);
  bottom->addStretch();
  FNewFitBtn = new QPushButton("New FCS Fit", FTabSheet1);
  FNewFitBtn->setToolTip("Update FCS fit|FCSAnalysis_NewFit@@FCS");
  bottom->addWidget(FNewFitBtn);
  fitPage->addLayout(bottom);
  FPageControl1->addTab(FTabSheet1, "FCS/Fit");

  // "FLCS Filters": one frame per channel set, A above B.
  FFLCSFiltersTabSheet = new QWidget;
  auto* filters = new QVBoxLayout(FFLCSFiltersTabSheet);
  filters->setContentsMargins(0, 0, 0, 0);
  FFilterFrameA = new TTFLCSFilterForm(FFLCSFiltersTabSheet);
  FFilterFrameB = new TTFLCSFilterForm(FFLCSFiltersTabSheet);
  filters->addWidget(FFilterFrameA, 1);
  filters->addWidget(FFilterFrameB, 1);
  FPageControl1->addTab(FFLCSFiltersTabSheet, "FLCS Filters");

  FTimeTraceSheet = new QWidget;
  auto* trace = new QVBoxLayout(FTimeTraceSheet);
  trace->setContentsMargins(0, 0, 0, 0);
  FTimeTraceFrame = new TTimeTraceFrame(FTimeTraceSheet);
  trace->addWidget(FTimeTraceFrame);
  FPageControl1->addTab(FTimeTraceSheet, "Time Trace");
  FPageControl1->setCurrentIndex(0);

  // The right panel: models, series controls, curve settings, filter selections.
  auto* right = new QWidget(this);
  right->setFixedWidth(300);
  auto* rl = new QVBoxLayout(right);
  auto* fitting = new QGroupBox("FCS Fitting", right);
  auto* fl = new QVBoxLayout(fitting);
  FFitModelConfig = new QTreeWidget(fitting);
  fl->addWidget(FFitModelConfig);
  rl->addWidget(fitting, 1);

  FShowSeriesTrace = new QPushButton("Show Series Trace", right);
  FChooseSeriesParam = new QComboBox(right);
  FUpdateSeriesParameterButton = new QPushButton("Update Parameter", right);
  for (QWidget* w :
       std::initializer_list<QWidget*>{FShowSeriesTrace, FChooseSeriesParam, FUpdateSeriesParameterButton}) {
    rl->addWidget(w);
    // Hidden until LoadByVMR finds a fitted curve that belongs to a series, in production mode.
    w->hide();
  }

  auto* settings = new QGroupBox("FCS / FLCS Curve Settings", right);
  auto* sl = new QVBoxLayout(settings);
  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(4);
  grid->addWidget(new QLabel("Max Lag Time", settings), 0, 0);
  FMaxLagTimeEdit = new TIntParamEdit(settings);
  FMaxLagTimeEdit->SetParamUnit("ms");
  FMaxLagTimeEdit->SetMinValue(10);
  FMaxLagTimeEdit->SetMaxValue(10000);
  FMaxLagTimeEdit->SetUseMin(true);
  FMaxLagTimeEdit->SetUseMax(true);
  FMaxLagTimeEdit->SetValue(1000);
  FMaxLagTimeEdit->SetIncrement(100);
  FMaxLagTimeEdit->setToolTip(
      "Maximal lag time, corresponds to the maximal correlation time|FCSAnalysis_MaxLagTime@@FCS");
  grid->addWidget(FMaxLagTimeEdit, 0, 1);
  grid->addWidget(new QLabel(" Sampling Points", settings), 1, 0);
  FCrvPtsNrEdit = new TIntParamEdit(settings);
  FCrvPtsNrEdit->SetMinValue(10);
  FCrvPtsNrEdit->SetMaxValue(10000);
  FCrvPtsNrEdit->SetUseMin(true);
  FCrvPtsNrEdit->SetUseMax(true);
  FCrvPtsNrEdit->SetValue(400);
  FCrvPtsNrEdit->SetIncrement(10);
  FCrvPtsNrEdit->setToolTip("Number of curve points for the FCS curve|FCSAnalysis_CurvePoints@@FCS");
  grid->addWidget(FCrvPtsNrEdit, 1, 1);
  // The edits keep the height their font needs; the grid would squeeze them.
  for (TParamEdit* e : {static_cast<TParamEdit*>(FMaxLagTimeEdit), static_cast<TParamEdit*>(FCrvPtsNrEdit)})
    e->setMinimumHeight(e->MinHeight());
  sl->addLayout(grid);
  FRecalcButton = new QPushButton("Update", settings);
  FRecalcButton->setToolTip("Update FCS curve with new settings|FCSAnalysis_UpdateCurve@@FCS");
  sl->addWidget(FRecalcButton);
  FFLCSpnl = new QWidget(settings);
  FFLCSpnl2 = new QWidget(settings);
  // Builds the same panel twice, once per channel. The second tuple element is the address of the
  // member that receives the new radio group.
  for (auto [panel, box, hint] :
       {std::tuple{FFLCSpnl, &FFLCSFilterBox,
                   "Selection of FLCS-filters for Channel A |FCSAnalysis_FLCSFilter@@FCS"},
        std::tuple{FFLCSpnl2, &FFLCSFilterBoxB,
                   "Selection of FLCS-filters for Channel B |FCSAnalysis_FLCSFilter@@FCS"}}) {
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(0, 0, 0, 0);
    *box = new TBrightRadioGroup(panel);
    (*box)->SetCaption("Select FLCS-Filters");
    (*box)->setToolTip(hint);
    (*box)->setMinimumHeight(110);
    pl->addWidget(*box);
    sl->addWidget(panel);
  }
  FVMRBtn = new QPushButton("Meta Data", settings);
  FVMRBtn->setToolTip("Shows meta data of the currently open curve|FCSAnalysis_MetaData@@FCS");
  sl->addWidget(FVMRBtn);
  rl->addWidget(settings);
  FBtnAdvanced = new QPushButton("Advanced...", right);
  rl->addWidget(FBtnAdvanced);
  main->addWidget(right);

  connect(FRecalcButton, &QPushButton::clicked, this, [this] { RecalcButtonClick(); });
  connect(FNewFitBtn, &QPushButton::clicked, this, [this] { FitButtonClick(); });
  connect(FShowSeriesTrace, &QPushButton::clicked, this, [this] { ShowSeriesTraceClick(); });
  connect(FUpdateSeriesParameterButton, &QPushButton::clicked, this, [this] { ModelSelected(); });
  connect(FBtnAdvanced, &QPushButton::clicked, this, [this] { StartAdvanced(); });
  connect(FVMRBtn, &QPushButton::clicked, this, [this] {
    if (AnalysedObject()) ViewVMR(AnalysedObject(), this);
  });
  // Connected after the tabs are added and the first one is chosen, so building the pages does not
  // call PageControl1Change.
  connect(FPageControl1, &QTabWidget::currentChanged, this, [this](int) { PageControl1Change(); });
  // The one curve of the plain plot. It lives as long as the plot; loading and recalculating only
  // change its data, name, colour and object.
  FCurve = FFCSPlot->NewCurve(0x29A837, "", nullptr);
}

// ---- the model tree -------------------------------------------------------------------------

void TFCSAnalysisWin::BuildModelTree() {
  FFitModelConfig->setHeaderHidden(true);
  FFitModelConfig->setToolTip("Fitting model selection|FCSAnalysis_FitModelSelection@@FCS");
  // Qt sends itemEntered only with mouse tracking on; without it the tooltip would not follow the
  // item under the pointer.
  FFitModelConfig->setMouseTracking(true);
  FFitModelConfig->setStyleSheet("QTreeWidget { background: palette(window); }");
  const struct {
    const char* Caption;
    int Image;
    std::vector<std::pair<const char*, int>> Children;
  } groups[] = {{"Diffusion", 100, {{"Species: 1", 101}, {"Species: 2", 102}}},
                {"Triplet",
                 200,
                 {{" Species: 1, Triplet: 1", 211},
                  {" Species: 2, Triplet: 1", 212},
                  {"Species: 2, Triplet: 2", 222}}}};
  const auto node = [](QTreeWidgetItem* item, const char* caption, int image) {
    item->setText(0, caption);
    // The image number doubles as the model's code, decoded below, so changing it changes the
    // species and triplet counts that go into the configuration.
    item->setData(0, kImageRole, image);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(0, Qt::Unchecked);
    item->setToolTip(0, image < 200 ? "Diffusion fit model for FCS|FITMODEL_FCSDiffusion@@FCS"
                                    : "Triplet fit model for FCS|FITMODEL_FCSTriplet@@FCS");
  };
  BlockCheckEvent = true;
  for (const auto& g : groups) {
    auto* parent = new QTreeWidgetItem(FFitModelConfig);
    node(parent, g.Caption, g.Image);
    for (const auto& [caption, image] : g.Children) node(new QTreeWidgetItem(parent), caption, image);
  }
  FFitModelConfig->expandAll();
  BlockCheckEvent = false;
  // One configuration per leaf, in node order: 101..199 species, 201..299 species and triplets.
  AllFCSFitModels.clear();
  // The two group nodes, 100 and 200, fall through to the continue. Of the leaves, 102 gives 2
  // species and no triplet, and 212 gives 12 % 10 = 2 species and 12 / 10 = 1 triplet.
  for (QTreeWidgetItemIterator it(FFitModelConfig); *it; ++it) {
    const int image = (*it)->data(0, kImageRole).toInt();
    TFCSFitConfig c;
    c.Model = ffmDiffusionTriplet;
    c.Node = *it;
    if (image >= 101 && image <= 199)
      c.Params = {image - 100, 0};
    else if (image >= 201 && image <= 299)
      c.Params = {(image - 200) % 10, (image - 200) / 10};
    else
      continue;
    AllFCSFitModels.push_back(c);
  }
  // The position in this list is also the index of the model in TFCSFit: FitButtonClick and
  // RestoreFit pair nodes and fit items by it. Reordering the tree's leaves would tick or plot the
  // wrong models.
  for (size_t i = 0; i < AllFCSFitModels.size() && i < FConfigNodes.size(); ++i)
    FConfigNodes[i] = static_cast<QTreeWidgetItem*>(const_cast<void*>(AllFCSFitModels[i].Node));
  connect(FFitModelConfig, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item, int) { FitModelConfigCheckStateChanged(item); });
  connect(FFitModelConfig, &QTreeWidget::itemEntered, this,
          [this](QTreeWidgetItem* item, int) { FFitModelConfig->setToolTip(item->toolTip(0)); });
}

void TFCSAnalysisWin::FitModelConfigCheckStateChanged(QTreeWidgetItem* Node) {
  if (BlockCheckEvent || !Node) return;
  // setCheckState raises itemChanged again. The flag keeps the changes made here to children or
  // parent from entering this handler a second time.
  BlockCheckEvent = true;
  // A click never leaves a node partial: the tree's items cycle only between on and off, and
  // a parent turns partial only from its children.
  if (Node->childCount() > 0) {
    const Qt::CheckState s = Node->checkState(0) == Qt::Checked ? Qt::Checked : Qt::Unchecked;
    if (Node->checkState(0) != s) Node->setCheckState(0, s);
    for (int i = 0; i < Node->childCount(); ++i) Node->child(i)->setCheckState(0, s);
  } else if (QTreeWidgetItem* parent = Node->parent()) {
    // The parent follows its leaves: of the three triplet models, one or two ticked make it
    // partial, three checked, none unchecked.
    int on = 0;
    for (int i = 0; i < parent->childCount(); ++i) on += parent->child(i)->checkState(0) == Qt::Checked;
    const Qt::CheckState s = on == parent->childCount() ? Qt::Checked
                             : on == 0                  ? Qt::Unchecked
                                                        : Qt::PartiallyChecked;
    if (parent->checkState(0) != s) parent->setCheckState(0, s);
  }
  BlockCheckEvent = false;
}

// Only sets entries to true and does not clear any, so the caller passes an array that is all
// false. The pointers collected in FSelFCSFitModels point into AllFCSFitModels and hold as long as
// that vector is not rebuilt.
void TFCSAnalysisWin::UpdateSelFCSFitModels(std::array<bool, kNumConfigs>& Selected) {
  FSelFCSFitModels.clear();
  for (size_t i = 0; i < AllFCSFitModels.size(); ++i) {
    const auto* node = static_cast<const QTreeWidgetItem*>(AllFCSFitModels[i].Node);
    if (node->checkState(0) != Qt::Checked) continue;
    FSelFCSFitModels.push_back(&AllFCSFitModels[i]);
    if (i < Selected.size()) Selected[i] = true;
  }
}

// ---- loading ------------------------------------------------------------------------------

bool TFCSAnalysisWin::CanHandleThisType(TVMRObject* VMR) {
  return VMR && VMR->InheritsFrom(TVMRFCSResult::StaticClass());
}

// Looks for the photon file among the sources of the object. Null means there is no raw data, and
// the callers then refuse to recalculate or skip what needs the file.
TVMRWJFFile* TFCSAnalysisWin::PhotonFile(TVMRObject* Object) const {
  return Object ? static_cast<TVMRWJFFile*>(Object->FindSource(&TVMRWJFFile::StaticClass(), true)) : nullptr;
}

int64_t TFCSAnalysisWin::MeasurementMode(TVMRWJFFile* File) const {
  if (!File) return 0;
  int64_t mode = 0;
  if (File->GetParameterAsInt("Measurement_Mode", mode, -1, true)) return mode;
  // Files without the mode tell it by their record format, as the recalculation reads them.
  int64_t recType = 0;
  File->GetParameterAsInt("TTResultFormat_TTTRRecType", recType, -1, true);
  // A single record type means mode 2. Any other value gives 3, and so does a missing one, which
  // leaves recType at 0.
  return recType == 0x00010207 ? 2 : 3;
}

bool TFCSAnalysisWin::LoadByVMR(TVMRObject* Analyse) {
  FChooseSeriesParam->clear();
  // Brings back the plain plot before anything can fail, so a refused object does not leave the
  // previous fit on screen.
  SetHasFit(false);
  if (!CanHandleThisType(Analyse)) return false;
  auto* result = static_cast<TVMRFCSResult*>(Analyse);
  SetAnalysedObject(result);
  FFCSCurve = result->FCSCurve();
  if (!FFCSCurve) {
    SetLastError("FCS-Curve not available");
    ShowMessage()("FCS-Curve not available");
    return false;
  }
  FFCSType = FFCSCurve->FCSType();
  TVMRWJFFile* wjf = PhotonFile(result);
  // The filter thread opens the photon file through its object, which loads itself on first
  // use: loaded here, before the thread starts, it is only read on both sides.
  if (wjf) (void)wjf->Name();
  const int64_t mode = MeasurementMode(wjf);
  auto [color, name] = CurveLook(FFCSType);
  // Without a photon file nothing can be recalculated, so no filter can be prepared either.
  const bool t2 = mode == 2 || !wjf;
  if (t2) {
    FFLCSpnl->hide();
    FFLCSpnl2->hide();
    // Index 1 is the "FLCS Filters" page, by the order in which BuildControls adds the tabs.
    FPageControl1->setTabVisible(1, false);
  } else {
    const std::string name0 = FFCSCurve->CorrelationsChannelName1(),
                      name1 = FFCSCurve->CorrelationsChannelName2();
    switch (FFCSType) {
      case fcsAA:
      case fcsBB:
        // A curve of one channel with itself needs a single filter set. Frame A and the first list
        // serve it for either channel, and only the caption tells which one it is.
        FFilterFrameA->show();
        FFLCSpnl->show();
        FFilterFrameB->hide();
        FFLCSpnl2->hide();
        FFLCSFilterBox->SetCaption(
            QString::fromStdString(FFCSType == fcsAA ? "FLCS Filters for Channel A: ( " + name0 + " )"
                                                     : "FLCS Filters for Channel B: ( " + name1 + " )"));
        break;
      case fcsAB:
        FFLCSFilterBox->SetCaption(QString::fromStdString("FLCS Filters for Channel A: ( " + name0 + ")"));
        FFLCSFilterBoxB->SetCaption(QString::fromStdString("FLCS Filters for Channel B: ( " + name1 + ")"));
        FFLCSpnl->show();
        FFLCSpnl2->show();
        break;
      default:
        FFLCSpnl->hide();
        FFLCSpnl2->hide();
        break;
    }
    // An offline result carries its filters and restores them at once. For any other result the
    // thread first has to build the decay histograms, so the frames stay disabled and the lists
    // show the placeholder until EndThreadHisto.
    if (result->InheritsFrom(TVMRFCSOfflineResult::StaticClass())) {
      LoadStoredFilters(*static_cast<TVMRFCSOfflineResult*>(result));
    } else {
      AnaLogDebug("Start FCS-correlation Thread for DecayPreparation (FLCS-Filters)");
      CalcFLCSFilters();
      FFilterFrameA->setEnabled(false);
      FFilterFrameB->setEnabled(false);
      FFLCSFilterBox->SetItems({kInProgress});
      FFLCSFilterBoxB->SetItems({kInProgress});
    }
  }
  FCurve->SetName(name);
  FCurve->SetColor(color);
  FCurve->SetVMRObject(FFCSCurve);

  AnaLogDebug("Start loading FCS-curve");
  FillCurve(*FFCSCurve);
  // The curve keeps its lag time in seconds, the edit in milliseconds: 1.0 is shown as 1000.
  // EndThread converts back when it stores a recalculated curve.
  SetLagTime(FFCSCurve->MaxLagTime() * 1000.0);
  SetCurvePoints(FFCSCurve->NumPoints());

  if (result->InheritsFrom(TVMRFCSFitResult::StaticClass())) {
    auto* fitResult = static_cast<TVMRFCSFitResult*>(result);
    // Runs after FillCurve and the colour change, because a newly created fit plot takes its
    // channel colour from FCurve.
    if (fitResult->FitCurveCount() > 0) RestoreFit(*fitResult);
  }
  double seriesDimension = 0;
  const bool series = FFCSCurve->GetParameterAsFloat("SeriesDimension", seriesDimension, -1, true);
  // FHasFit is already final here, as RestoreFit has run. All three conditions are needed: a shown
  // fit, a series and production mode.
  const bool showSeries = FHasFit && series && ProductionMode() && ProductionMode()();
  for (QWidget* w :
       std::initializer_list<QWidget*>{FShowSeriesTrace, FChooseSeriesParam, FUpdateSeriesParameterButton})
    w->setVisible(showSeries);
  UpdatePlotHint();

  WithPIE = PIEMaker->LoadSettings(*FFCSCurve);
  // The window holds a use count on one catalog at a time. The previous one is given back here,
  // the last one in the destructor.
  if (FCatalog) ForgetVMRCatalog(FCatalog);
  FCatalog = IncCatalogUseCount(FFCSCurve->Catalog());

  if (wjf) FTimeTraceFrame->StartViaWJFFile(wjf, std::vector<int32_t>{});
  setWindowTitle(QString::fromStdString(
      "FCS Analysis: " + result->Name() +
      " [Measurement: " + (FCatalog ? FolderName(FCatalog->BaseFolder()) : std::string()) + "]"));
  return true;
}

void TFCSAnalysisWin::FillCurve(TVMRFCSCurve& Source) {
  const int32_t n = Source.NumPoints();
  // A negative point count is treated as an empty curve. All three vectors take their length from
  // x, so they cannot differ in size.
  std::vector<double> x(static_cast<size_t>(std::max(n, 0))), y(x.size()), dy(x.size());
  for (int32_t i = 0; i < n; ++i) {
    x[static_cast<size_t>(i)] = Source.GetXPoint(i);
    y[static_cast<size_t>(i)] = Source.GetCurvePoint(i);
    dy[static_cast<size_t>(i)] = Source.GetWeightPoint(i);
  }
  FCurve->Update(x, y, dy);
  FCurve->RecalcStatistics();
  FFCSPlot->Rescale();
  FFCSPlot->Redraw();
}

// Rebuilds the lifetime fit behind the filters of each channel from the stored curves and hands it
// to the channel's frame, which then offers its filters without a new histogram run. It expects
// FFCSType to be set, as that decides which channels are read.
void TFCSAnalysisWin::LoadStoredFilters(TVMRFCSOfflineResult& Result) {
  AnaLogInfo("start loading FLCS-Filters");
  struct TChannel {
    int32_t Ch;
    TTFLCSFilterForm* Frame;
    TBrightRadioGroup* Box;
    TCorrChannel Corr;
  };
  std::vector<TChannel> channels;
  // The stored channel number and the frame are separate things: a BB curve is stored under
  // channel 1 but shown in frame A. SaveData uses the same channel numbers.
  if (FFCSType == fcsAA || FFCSType == fcsAB) channels.push_back({0, FFilterFrameA, FFLCSFilterBox, ccA});
  if (FFCSType == fcsBB) channels.push_back({1, FFilterFrameA, FFLCSFilterBox, ccB});
  if (FFCSType == fcsAB) channels.push_back({1, FFilterFrameB, FFLCSFilterBoxB, ccB});
  std::vector<std::pair<TBrightRadioGroup*, int64_t>> selections;
  for (const TChannel& c : channels) {
    std::vector<TVMRFittedCurveIRF*> curves;
    for (int32_t i = 0; i < TVMRFCSOfflineResult::kFitsPerChannel; ++i)
      curves.push_back(Result.GetFitCurve(c.Ch, i));
    const int64_t spec = Result.GetSpec(c.Ch), filter = Result.GetFilteridx(c.Ch);
    std::unique_ptr<TInitFLIMBase> fit = LoadInitFLIMfromFittedCurve(curves);
    // The loader returns a base class pointer. A null result or another kind of fit is passed
    // over, and the frame gets only its channel and species number.
    if (auto* lifetime = dynamic_cast<TInitFLIM*>(fit.get())) c.Frame->SetLoadedFit(lifetime);
    // The stored species index counts from 0, the frame from 1: a stored 1 selects two species.
    // ApplyFilterFromSelection subtracts the 1 again.
    c.Frame->SetChannelSpec(static_cast<int32_t>(spec) + 1, c.Corr);
    selections.emplace_back(c.Box, filter);
  }
  // Frame B's set-up rebuilds both lists: the stored choices are set once both stand.
  for (auto [box, filter] : selections) box->SetItemIndex(static_cast<int32_t>(filter));
  if (!FFilterFrameA->LastError().empty())
    AnaLogWarning("FLCS Filter Channel A: " + FFilterFrameA->LastError());
  if (FFCSType == fcsAB && !FFilterFrameB->LastError().empty())
    AnaLogWarning("FLCS Filter Channel B: " + FFilterFrameB->LastError());
  AnaLogInfo("finished loading FLCS-Filters");
  FHasFLCSFilters = true;
}

void TFCSAnalysisWin::UpdatePlotHint() {
  FPlotPanel->setToolTip(FHasFit ? kHintWithFit : kHintNoFit);
}

// ---- settings edits ------------------------------------------------------------------------------

int32_t TFCSAnalysisWin::GetCurvePoints() const {
  // The edit's value is rounded to a whole number and never taken below 5.
  return std::max(static_cast<int32_t>(std::lround(FCrvPtsNrEdit->Value())), 5);
}
float TFCSAnalysisWin::GetLagTime() const {
  return static_cast<float>(FMaxLagTimeEdit->Value());
}
void TFCSAnalysisWin::SetCurvePoints(int32_t Value) {
  FCrvPtsNrEdit->SetValue(Value);
}
void TFCSAnalysisWin::SetLagTime(double Value) {
  FMaxLagTimeEdit->SetValue(std::round(Value));
}

// ---- recalculation ------------------------------------------------------------------------------

bool TFCSAnalysisWin::ThreadRunning() const {
  // Counts as running from the call of Start on: between that call and the moment the thread
  // really begins, WasStarted is still false and IsRunning alone would miss it.
  return RecalcThread && RecalcThread->Started() &&
         (!RecalcThread->WasStarted() || RecalcThread->IsRunning());
}

void TFCSAnalysisWin::WaitForThread() {
  if (!RecalcThread) return;
  // The thread may be waiting for this thread to carry out its completion call, so a plain wait
  // could block both for good. The pending calls are served until the thread has ended, and
  // WaitFor then joins it.
  FCalls->WaitServing([this] { return !ThreadRunning(); }, std::chrono::milliseconds(5));
  RecalcThread->WaitFor();
}

// Ends and discards the thread; afterwards RecalcThread is null and FOFR may be written again. It
// does nothing without a thread, so callers need not check first.
void TFCSAnalysisWin::StopRecalculation() {
  if (!RecalcThread) return;
  if (ThreadRunning()) {
    if (FProgressShown) ProgBar->StopProgress();
    FProgressShown = false;
    // The completion handler of this run must not run any more, also when the thread already
    // waits for it.
    FStoppingThread = true;
    RecalcThread->Terminate();
    WaitForThread();
    FStoppingThread = false;
  }
  RecalcThread->WaitFor();
  RecalcThread.reset();
}

void TFCSAnalysisWin::StartThread(bool DoCorrelation) {
  // The thread receives plain pointers to objects of this window and to the photon file, and the
  // window keeps ownership. A previous thread must have been stopped before, as the callers do,
  // because this assignment replaces it.
  RecalcThread = std::make_unique<TRecalcCorrelationThread>();
  TRecalcCorrelationThread* t = RecalcThread.get();
  t->FWJF = PhotonFile(FFCSCurve);
  t->WithPIE = WithPIE;
  t->PIEMaker = PIEMaker.get();
  t->FOFR = FOFR.get();
  t->FDoCorrelation = DoCorrelation;
  t->Calls = FCalls.get();
  t->ThreadFinished = [this, t, DoCorrelation] {
    // A run that is being stopped, or one that is no longer the current thread, must not deliver:
    // its results would mix with the settings of the next run.
    if (FStoppingThread || t != RecalcThread.get()) return;
    // The thread still counts as running while this handler works. The flag tells FitButtonClick
    // that the photon counts in FOFR are nevertheless complete.
    FTakingThreadResults = true;
    if (DoCorrelation)
      EndThread();
    else
      EndThreadHisto();
    FTakingThreadResults = false;
  };
  t->Start();
}

void TFCSAnalysisWin::RecalcButtonClick() {
  FRecalcButton->setEnabled(false);
  // Must come before FOFR is filled below, as a running thread works on the same object. This may
  // also end the histogram run started by LoadByVMR; EndThread then makes up for it.
  StopRecalculation();
  FRecalcError.clear();
  FRecalcErrorLabel->hide();
  ProgBar->InitProgress("Recalculating Correlation", 0, 100, true, 0);
  ProgBar->StartProgress();
  FProgressShown = true;
  FRecalcTimer.start();

  TOfflineFCSResult& ofr = *FOFR;
  // The settings are read from FFCSCurve, which after a first recalculation is the window's own
  // curve; it finds the resolutions through the photon file added as its source.
  ofr.NumCurvePoints = GetCurvePoints() + kShownOffset;
  ofr.MaxLagTime = GetLagTime();
  ofr.DoFCS = false;
  ofr.GlobRes = CurveFloat(*FFCSCurve, "MeasDesc_GlobalResolution");
  ofr.Resolution = CurveFloat(*FFCSCurve, "MeasDesc_Resolution");
  ofr.ChanA = FFCSCurve->CorrelationsChannels1();
  ofr.ChanB = FFCSCurve->CorrelationsChannels2();
  ofr.PrepareSettings();

  TVMRWJFFile* wjf = PhotonFile(FFCSCurve);
  if (!wjf) {
    ProgBar->StopProgress();
    FProgressShown = false;
    ShowMessage()(kMissingRaw);
    FRecalcButton->setEnabled(true);
    return;
  }
  const int64_t mode = MeasurementMode(wjf);
  // Filters apply only outside mode 2, for a known curve type and once filters exist. In all other
  // cases the plain correlation is computed.
  if (mode != 2 && FFCSType != fcsUnknown && FHasFLCSFilters) {
    ApplyFilterFromSelection(FFilterFrameA, FFLCSFilterBox, false);
    if (FFCSType == fcsAB) {
      ApplyFilterFromSelection(FFilterFrameB, FFLCSFilterBoxB, true);
      // Entry 0 stands for correlating without a filter. With two channels the plain path needs
      // entry 0 in both lists: A on 0 and B on 1 is still a filtered run.
      ofr.DoFCS = FFLCSFilterBox->ItemIndex() == 0 && FFLCSFilterBoxB->ItemIndex() == 0;
    } else {
      // One list serves both sides of an AA or BB correlation, so its filter is used for B too. An
      // empty filter falls back to the plain correlation.
      ofr.SetFilterB(ofr.FLCSFilter());
      ofr.DoFCS = FFLCSFilterBox->ItemIndex() == 0 || ofr.FLCSFilter().empty();
    }
  } else {
    ofr.DoFCS = true;
  }
  FPageControl1->setCurrentIndex(0);
  StartThread(true);
  // Enabled again while the thread still works: another click stops this run and starts over with
  // the current settings.
  FRecalcButton->setEnabled(true);
}

void TFCSAnalysisWin::ApplyFilterFromSelection(TTFLCSFilterForm* Frame, TBrightRadioGroup* Box,
                                               bool ChannelB) {
  TOfflineFCSResult& ofr = *FOFR;
  std::unique_ptr<TInitFLIM> fit;
  if (Frame->GetLtFit()) {
    // The fit is copied, so FOFR owns its own version and SaveData later stores the fit this run
    // was started with, whatever happens in the frame meanwhile.
    fit = std::make_unique<TInitFLIM>();
    fit->Assign(Frame->GetLtFit());
  }
  const int32_t item = Box->ItemIndex();
  // With no valid selection the name stays empty, so the list is not read out of range.
  const std::string name =
      item >= 0 && item < Box->Count() ? Box->Items()[item].toStdString() : std::string();
  const std::vector<double> filter = Frame->Filter(name);
  if (ChannelB) {
    ofr.FInitFitFlcsB = std::move(fit);
    ofr.FSpecIdxB = Frame->FilterNumExp() - 1;
    ofr.FFilteridxB = item;
    ofr.SetFilterB(filter);
  } else {
    ofr.FInitFitFlcsA = std::move(fit);
    ofr.FSpecidxA = Frame->FilterNumExp() - 1;
    ofr.FFilteridxA = item;
    ofr.SetFilterA(filter);
  }
}

void TFCSAnalysisWin::RecalcTimerTimer() {
  if (!ProgBar) {
    FRecalcTimer.stop();
    return;
  }
  // The stop button ends the thread without setting FStoppingThread, unlike StopRecalculation, so
  // a completion call that still arrives is handled.
  if (ProgBar->StopPressed() && RecalcThread) {
    RecalcThread->Terminate();
    ProgBar->StopProgress();
  }
  if (RecalcThread && RecalcThread->Progress() <= 100 && FProgressShown)
    ProgBar->UpdateProgress(RecalcThread->Progress());
}

// Keeps the text, shows it under the plot and reports it in a message. An empty text only clears
// and hides the label.
void TFCSAnalysisWin::ShowRecalcError(const std::string& Text) {
  FRecalcError = Text;
  FRecalcErrorLabel->setText(QString::fromStdString(Text));
  FRecalcErrorLabel->setVisible(!Text.empty());
  if (!Text.empty()) ShowMessage()(Text);
}

// Takes over a finished correlation in this thread: copies the curve out of FOFR into a catalog
// object and the plot, makes that object the current curve and fits the ticked models again. On
// failure the curve shown so far stays.
void TFCSAnalysisWin::EndThread() {
  AnaLogDebug("Correlation done, Thread reached Synchronize, now plot the new curve");
  TRecalcCorrelationThread& t = *RecalcThread;
  TOfflineFCSResult& ofr = *FOFR;
  if (t.Success) {
    SetHasFit(false);
    // The old fit range belongs to the old curve. Once it is unset, the fit below starts from the
    // full lag range of the new one.
    if (FFitPlotGPU) FFitPlotGPU->FittingRanges().SetIsSet(false);
    if (!OwnFCSCurve) {
      OwnFCSCurve = FCatalog->NewObject<TVMRFCSCurve>();
      // With the photon file as its source the new curve can itself be recalculated; PhotonFile
      // would otherwise find nothing from it.
      if (t.FWJF) OwnFCSCurve->AddNewSource(t.FWJF);
    }
    const int32_t n = std::max(ofr.NumCurvePoints - kShownOffset, 0);
    // Both stay null for an unknown curve type. The loop then stores only the lag times, and the
    // plotted values remain 0.
    const std::vector<double>* y = nullptr;
    const std::vector<double>* e = nullptr;
    switch (FFCSType) {
      case fcsAB:
        y = &ofr.yAB, e = &ofr.yABErr;
        break;
      case fcsAA:
        y = &ofr.yAA, e = &ofr.yAAErr;
        break;
      case fcsBB:
        y = &ofr.yBB, e = &ofr.yBBErr;
        break;
      default:
        break;
    }
    std::vector<double> xs(static_cast<size_t>(n)), ys(xs.size(), 0.0), es(xs.size(), 0.0);
    OwnFCSCurve->SetNumPoints(n);
    for (int32_t i = 0; i < n; ++i) {
      // The index k counts the computed points and s the shown ones: shown point 0 is computed
      // point 4. Each access tests the length of its vector, so short results are not read past
      // their end.
      const size_t k = static_cast<size_t>(i + kShownOffset), s = static_cast<size_t>(i);
      xs[s] = k < ofr.XAxis().size() ? ofr.XAxis()[k] : 0.0;
      OwnFCSCurve->SetXPoint(i, xs[s]);
      if (y && k < y->size() && k < e->size()) {
        ys[s] = (*y)[k];
        es[s] = (*e)[k];
        OwnFCSCurve->SetCurvePoint(i, ys[s]);
        OwnFCSCurve->SetWeightPoint(i, es[s]);
      }
    }
    FCurve->Update(xs, ys, es);
    FCurve->RecalcStatistics();
    FFCSPlot->Rescale();
    FFCSPlot->ResetZoom();
    FFCSPlot->Redraw();

    OwnFCSCurve->SetFCSType(FFCSType);
    OwnFCSCurve->SetMaxLagTime(ofr.MaxLagTime / 1000.0f);
    OwnFCSCurve->SetNSub(ofr.NSub);
    // Needed once only: from the second recalculation on FFCSCurve already is the window's own
    // curve and carries these values.
    if (FFCSCurve && FFCSCurve != OwnFCSCurve) {
      OwnFCSCurve->SetCorrelationsChannels1(FFCSCurve->CorrelationsChannels1());
      OwnFCSCurve->SetCorrelationsChannels2(FFCSCurve->CorrelationsChannels2());
      OwnFCSCurve->SetCorrelationsChannelName1(FFCSCurve->CorrelationsChannelName1());
      OwnFCSCurve->SetCorrelationsChannelName2(FFCSCurve->CorrelationsChannelName2());
    }
    if (WithPIE) PIEMaker->SaveSettings(*OwnFCSCurve);
    FCurve->SetVMRObject(OwnFCSCurve);
    // From here on recalculation, filters and SaveData use the new curve. The copying above needs
    // the old one and so has to come first.
    FFCSCurve = OwnFCSCurve;

    std::array<bool, kNumConfigs> selected{};
    UpdateSelFCSFitModels(selected);
    if (!FSelFCSFitModels.empty())
      FitButtonClick();
    else
      FPlotPanel->setToolTip("Shows the FCS-Curve and the selected Fit |FITMODEL_noFitModel@@FCS");
    // Reached without filters when the user recalculated before the histogram run was done. This
    // run stopped that one, so its own histograms now supply the filters.
    if (!FHasFLCSFilters) EndThreadHisto();
  } else {
    // The curve stays, but the user learns why nothing changed.
    ShowRecalcError("Recalculation failed: " +
                    (t.LastError().empty()
                         ? std::string("the correlation could not be computed (see the GPU log).")
                         : t.LastError()));
  }
  FRecalcButton->setText("Update");
  FRecalcButton->setEnabled(true);
  SetChanged(true);
  if (FProgressShown) ProgBar->StopProgress();
  FProgressShown = false;
  AnaLogDebug("End Synchronize, FCS-Thread");
}

// Starts a thread run without correlation that only delivers the decay histograms; EndThreadHisto
// turns them into filters. Each missing input ends the method with a message before a thread
// exists.
void TFCSAnalysisWin::CalcFLCSFilters() {
  StopRecalculation();
  TOfflineFCSResult& ofr = *FOFR;
  ofr.NumCurvePoints = GetCurvePoints() + kShownOffset;
  ofr.MaxLagTime = GetLagTime();
  ofr.GlobRes = CurveFloat(*FFCSCurve, "MeasDesc_GlobalResolution");
  // CurveFloat gives exactly 0 for a missing value, so the comparison with 0 is meant literally.
  if (ofr.GlobRes == 0) {
    ShowMessage()("Global Resolution = 0, NSub cannot be calculated");
    return;
  }
  ofr.Resolution = CurveFloat(*FFCSCurve, "MeasDesc_Resolution");
  if (ofr.Resolution == 0) {
    ShowMessage()("Resolution = 0, FLCS-Filters cannot be calculated");
    return;
  }
  ofr.ChanA = FFCSCurve->CorrelationsChannels1();
  ofr.ChanB = FFCSCurve->CorrelationsChannels2();
  ofr.PrepareSettings();
  if (!PhotonFile(FFCSCurve)) {
    ShowMessage()(kMissingRaw);
    return;
  }
  StartThread(false);
}

void TFCSAnalysisWin::SelectUseFLCSBkgr(TBrightRadioGroup* Box) {
  Box->SetItemIndex(FFCSCurve && FFCSCurve->UseFLCSBkgr() ? 1 : 0);
}

void TFCSAnalysisWin::EndThreadHisto() {
  AnaLogDebug("Decay is prepared, Thread reached Synchronize, now calc the filters");
  TRecalcCorrelationThread& t = *RecalcThread;
  const double res = FOFR->Resolution;
  // Without a successful run and arrival times above 0 there is nothing to build filters from, and
  // the frames stay as they were.
  if (t.GlobalMaxDtime() > 0 && t.Success) {
    bool accepted = false;
    std::vector<TBrightRadioGroup*> select;
    switch (FFCSType) {
      case fcsAA:
      case fcsBB: {
        // A single channel curve uses the histogram of its own channel, shown in frame A for
        // either one.
        const bool a = FFCSType == fcsAA;
        FFilterFrameA->SetChannelSpec(1, a ? ccA : ccB);
        accepted = FFilterFrameA->SetHisto(a ? t.HistogramChanA() : t.HistogramChanB(), res, a ? ccA : ccB);
        if (accepted) select.push_back(FFLCSFilterBox);
        break;
      }
      default: {
        // Both frames start from the same overall histogram and differ only in the channel they
        // pick with ccA or ccB. The species number is set back to 1 before each histogram is
        // handed over.
        FFilterFrameA->SetChannelSpec(1, ccA);
        if (FFilterFrameA->SetHisto(t.OverAllHistogram(), res, ccA)) select.push_back(FFLCSFilterBox);
        FFilterFrameB->SetChannelSpec(1, ccB);
        accepted = FFilterFrameB->SetHisto(t.OverAllHistogram(), res, ccB);
        if (accepted) select.push_back(FFLCSFilterBoxB);
        break;
      }
    }
    // Frame B's set-up rebuilt both lists: the choices are made once both stand.
    for (TBrightRadioGroup* box : select) SelectUseFLCSBkgr(box);
    if (accepted) {
      // Once set, a recalculation applies the chosen filters, and EndThread no longer rebuilds
      // them.
      FHasFLCSFilters = true;
      FFilterFrameA->setEnabled(true);
      FFilterFrameB->setEnabled(true);
    }
  }
  // After a correlation run EndThread stops the progress display itself, so this is left to a pure
  // histogram run.
  if (FProgressShown && !RecalcThread->FDoCorrelation) ProgBar->StopProgress();
  AnaLogDebug("FilterCalculation Complete");
}

void TFCSAnalysisWin::FLCSSpeciesChange() {
  const bool filterPage = FPageControl1->currentWidget() == FFLCSFiltersTabSheet;
  const auto fill = [filterPage](TBrightRadioGroup* box, TTFLCSFilterForm* frame) {
    // Replaces the list entries, so a caller that wants to keep the selection has to save and
    // restore it, as PageControl1Change does.
    box->SetItems(ToList(frame->AvailableFilters()));
    if (!filterPage) return;
    // Entry 0 gets no colour. With one species entry 1 takes colour 1; with more it takes colour 0
    // and entry 2 colour 1. Entries past the last colour keep their own.
    const int32_t shift = frame->FilterNumExp() == 1 ? 0 : 1;
    for (int32_t k = 1; k < box->Count(); ++k) {
      const int32_t c = k - shift;
      if (c >= 0 && c < static_cast<int32_t>(kFilterColors.size()))
        box->SetIndicatorColors(k, kFilterColors[static_cast<size_t>(c)]);
    }
  };
  fill(FFLCSFilterBox, FFilterFrameA);
  if (FFCSType == fcsAB) fill(FFLCSFilterBoxB, FFilterFrameB);
}

void TFCSAnalysisWin::PageControl1Change() {
  if (FHasFLCSFilters || !FRecalcTimer.isActive()) {
    if (!FHasFLCSFilters) return;  // the lists still say the filters are in progress
    // Rebuilding the lists gives the entries their colours on the filter page and drops them on
    // the others. The selections are read before and set again afterwards, as the rebuild replaces
    // the entries.
    const int32_t a = FFLCSFilterBox->ItemIndex(), b = FFLCSFilterBoxB->ItemIndex();
    FLCSSpeciesChange();
    FFLCSFilterBox->SetItemIndex(a);
    FFLCSFilterBoxB->SetItemIndex(b);
  }
}

// ---- fitting ------------------------------------------------------------------------------

void TFCSAnalysisWin::SetHasFit(bool Value) {
  // Switches the fit plot and the plain plot, which share one place in the layout. The fit panel
  // may not exist yet; the plain one always does.
  FHasFit = Value;
  if (FFCSFitter) FFCSFitter->setVisible(Value);
  FFCSPlotter->setVisible(!Value);
}

void TFCSAnalysisWin::CreateFitPlot() {
  // The plot is built on first need and then kept, so its fit range survives from one fit to the
  // next.
  if (FFCSFitter && FFitPlotGPU) return;
  auto plot = std::make_unique<TFittingVisualizerFCSGauss>(kNumConfigs, TPlotRect{0, 0, 600, 400}, nullptr);
  // The panel takes ownership of the plot on the next line, so the plain pointer is fetched first
  // and holds as long as the panel lives.
  FFitPlotGPU = plot.get();
  FFCSFitter = new TVMRPlotPanel(FPlotPanel, std::move(plot));
  FPlotPanel->layout()->addWidget(FFCSFitter);
  FFitPlotGPU->SetPlotHeadLine(false);
  FFitPlotGPU->AddChannel(FCurve->Color(), "Initial Fit");
  FFitPlotGPU->FittingRanges().SetActive(true);
  FFitPlotGPU->FittingRanges().SetIsSet(false);
  BindFitExport(*FFCSFitter, *FFitPlotGPU);
  FFCSFitter->setVisible(FHasFit);
}

// Fits the models ticked in the tree to the curve as plotted. It runs from the button and, after a
// recalculation, from EndThread, and it takes its points from FCurve and its start values from the
// edit, the counted photons or the previous fit.
void TFCSAnalysisWin::FitButtonClick() {
  std::array<bool, kNumConfigs> selected{};
  UpdateSelFCSFitModels(selected);
  if (FSelFCSFitModels.empty()) {
    ShowMessage()("No Fit model selected.\r\nChoose which models should be fitted before starting a fit.");
    return;
  }
  AnaLogDebug("Fitting Preparation of FCS-Curve started");
  // The count rate of the fit shown: a fit rebuilt from a stored result carries it in its stored
  // models only, which need not include the first.
  double previousCps = 0;
  // Has to run before SetHasFit(false) and before FFCSFitGPU is replaced, since it reads the fit
  // still shown. It stops at the first model with a positive rate.
  for (int32_t k = 0; FHasFit && FFCSFitGPU && k < FFCSFitGPU->Count() && !(previousCps > 0); ++k) {
    TModelDataBase* m = FFCSFitGPU->Items(k);
    for (int32_t i = 0; m && i < m->NumPar(); ++i)
      if (m->FitParam(i) && m->FitParam(i)->Name == "cps") {
        previousCps = m->FitParam(i)->FittedValue;
        break;
      }
  }
  SetHasFit(false);
  CreateFitPlot();
  FPlotPanel->setToolTip("Shows the FCS-Curve and the selected Fit |FITMODEL_FCSParameterlist@@FCS");

  const int32_t n = FCurve->NumPoints();
  std::vector<float> x(static_cast<size_t>(std::max(n, 0))), y(x.size()), sd(x.size());
  for (int32_t i = 0; i < n; ++i) {
    x[static_cast<size_t>(i)] = static_cast<float>(FCurve->GetX(i));
    y[static_cast<size_t>(i)] = static_cast<float>(FCurve->GetY(i));
    sd[static_cast<size_t>(i)] = static_cast<float>(FCurve->GetDY(i));
  }
  FFCSFitGPU = std::make_unique<TFCSFit>(y, x, sd);
  // The fit object holds its models in the order of the tree's leaves. All of them stay in it; the
  // selection only marks which ones are plotted.
  for (int32_t i = 0; i < FFCSFitGPU->Count(); ++i)
    FFCSFitGPU->Items(i)->SetIsPlotted(i < kNumConfigs && selected[static_cast<size_t>(i)]);

  TFittingRange& ranges = FFitPlotGPU->FittingRanges();
  TFitRange range;
  // A range set in the plot or left by the last fit is kept. Otherwise the first and last lag time
  // of the curve are used, or 0 for an empty curve.
  if (ranges.IsSet()) {
    range.LowerLimit = static_cast<float>(ranges.GetLower());
    range.UpperLimit = static_cast<float>(ranges.GetUpper());
  } else {
    range.LowerLimit = x.empty() ? 0.0f : x.front();
    range.UpperLimit = x.empty() ? 0.0f : x.back();
    ranges.SetIsSet(false);
  }
  const TOfflineFCSResult& ofr = *FOFR;
  double cps = previousCps;
  // The photons the recalculation counted, once it is done or hands over its results: while it
  // runs they are its own (the filters' calculation after a load may still run when the user
  // asks for a fit).
  const bool counted = !ThreadRunning() || FTakingThreadResults;
  // The rate is the photon number over the measured time, and for two channels the mean of both:
  // 60000 and 40000 photons over a span of 10 give 5000. Without a count the rate of the previous
  // fit stays.
  if (counted && ofr.GlobalLastTimeTag > 0 && (ofr.NumPhotonsA > 0 || ofr.NumPhotonsB > 0)) {
    const double span = static_cast<double>(ofr.GlobalLastTimeTag) * ofr.GlobRes;
    cps = FFCSType == fcsAA   ? ofr.NumPhotonsA / span
          : FFCSType == fcsBB ? ofr.NumPhotonsB / span
                              : (ofr.NumPhotonsA + ofr.NumPhotonsB) / (2 * span);
  }
  for (int32_t i = 0; i < FFCSFitGPU->Count(); ++i) {
    TModelDataBase* m = FFCSFitGPU->Items(i);
    // Only models that have the parameter are given a start value. The volume is held at 1e-6 or
    // above, so it cannot start at 0.
    if (TGPUFitParamObj* v = m->FitParam(TFCSData::kVEff))
      v->InitValue = static_cast<float>(std::max(FEffVolEdit->Value(), 1e-6));
    if (TGPUFitParamObj* c = m->FitParam(TFCSData::kCps)) c->InitValue = static_cast<float>(cps);
  }
  // The mask must stand before the noise check, which judges only the points inside the range.
  FFCSFitGPU->CalcMaskfromRange(range);
  // A curve that is zero within its errors gets no fit: the plot shows it and says why.
  const TCorrelationNoise noise = CheckCorrelationNoise(x, y, sd, FFCSFitGPU->DecayMask());
  if (!noise.AboveNoise) {
    // The log message below reads the first three lines, so the list must hold at least that many.
    const std::vector<std::string> lines = NothingToFitLines(noise);
    for (size_t i = 0; i < lines.size(); ++i) FFitPlotGPU->SetExceptionstr(static_cast<int32_t>(i), lines[i]);
    FFitPlotGPU->SetFitnotAvailible(true);
    FFitPlotGPU->SetLTFit(0, FFCSFitGPU.get());
    FFitPlotGPU->Redraw();
    AnaLogInfo("FCS fit: " + lines[0] + " " + lines[1] + " " + lines[2]);
    // The fit panel is shown for its message while FHasFit stays false, so SaveData stores no fit.
    // SetHasFit(true) would bring up the same panel but claim a result.
    FFCSFitter->setVisible(true);
    FFCSPlotter->setVisible(false);
    return;
  }
  FFitPlotGPU->SetFitnotAvailible(false);
  FFCSFitGPU->SetMaxIter(20);
  const auto start = std::chrono::steady_clock::now();
  FFCSFitGPU->EstimateInit();
  GPULog(gsInfo,
         "FCSFit execution time: " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now() - start)
                                                        .count()));
  // Reads the limits back from the mask, so the range displayed is the one the fit really used. It
  // is marked as unset while the two limits change.
  FFCSFitGPU->CalcRangefromMask(range);
  FFitPlotGPU->SetLTFit(0, FFCSFitGPU.get());
  ranges.SetIsSet(false);
  ranges.SetUpper(range.UpperLimit);
  ranges.SetLower(range.LowerLimit);
  ranges.SetIsSet(true);
  FFitPlotGPU->Redraw();
  AnaLogDebug("Fitting of FCS-Curve complete");
  SetHasFit(true);
  // The series controls refer to the stored result that was loaded, and a new fit no longer
  // matches it.
  for (QWidget* w :
       std::initializer_list<QWidget*>{FUpdateSeriesParameterButton, FShowSeriesTrace, FChooseSeriesParam})
    w->hide();
}

// Rebuilds the fit object from the stored curves and shows it without fitting again. Also ticks
// the models that were plotted, so a later fit starts from the same selection.
void TFCSAnalysisWin::RestoreFit(TVMRFCSFitResult& Result) {
  AnaLogDebug("Start Loading FCS-Fitting");
  CreateFitPlot();
  std::vector<TVMRFittedCurve*> curves;
  for (int32_t i = 0; i < Result.FitCurveCount(); ++i) curves.push_back(Result.GetFittedCurve(i));
  std::unique_ptr<TFitBase> rebuilt = LoadInitFCSGaussfromFittedCurve(ftFCS, curves);
  if (rebuilt) {
    // The handler must be active here: only the leaves are set, and their group nodes follow
    // through FitModelConfigCheckStateChanged.
    BlockCheckEvent = false;
    for (int32_t i = 0; i < kNumConfigs && i < rebuilt->Count(); ++i)
      FConfigNodes[static_cast<size_t>(i)]->setCheckState(
          0, rebuilt->Items(i)->IsPlotted() ? Qt::Checked : Qt::Unchecked);
  }
  FFCSFitGPU.reset();
  // Anything other than a TFCSFit, null included, leaves the window without a fit and with the
  // plain plot.
  if (auto* fcs = dynamic_cast<TFCSFit*>(rebuilt.get())) {
    FFCSFitGPU = std::make_unique<TFCSFit>();
    FFCSFitGPU->Assign(fcs);
  }
  if (!FFCSFitGPU) return SetHasFit(false);
  TFitRange range;
  // The range comes from the stored mask and goes into the plot, where the next fit picks it up as
  // the range already set.
  FFCSFitGPU->CalcRangefromMask(range);
  TFittingRange& ranges = FFitPlotGPU->FittingRanges();
  ranges.SetIsSet(false);
  ranges.SetUpper(range.UpperLimit);
  ranges.SetLower(range.LowerLimit);
  ranges.SetIsSet(true);
  FFCSFitGPU->SetIsCalculated(true);
  FFitPlotGPU->SetLTFit(0, FFCSFitGPU.get());
  FFitPlotGPU->Redraw();
  SetHasFit(true);
}

// ---- series trace -------------------------------------------------------------------------------

void TFCSAnalysisWin::ModelSelected() {
  // Remembers the model selected in the fit plot. ShowSeriesTraceClick reads the same model from
  // every result of the series.
  if (FFitPlotGPU) CurModelIdx = FFitPlotGPU->GetFSelectedModel();
  TVMRObject* obj = AnalysedObject();
  if (!obj || !obj->InheritsFrom(TVMRFCSFitResult::StaticClass())) return;
  TVMRFittedCurve* curve = static_cast<TVMRFCSFitResult*>(obj)->GetFittedCurve(CurModelIdx);
  if (!curve) return;
  for (int32_t i = 0; i < curve->FitEntryCount(); ++i) {
    const TFitParam* p = curve->FitEntry(i);
    if (!p) continue;
    QString ident = QString::fromStdString(p->Ident);
    // Identifiers may contain the character with code 8, which is replaced by a space for display.
    ident.replace(QChar(8), QChar(' '));
    FChooseSeriesParam->addItem(ident);
  }
}

// Plots one fit parameter over the steps of a series. It walks through the catalog, takes each
// online fit result of the same curve type and puts its value at the step the result names,
// without regard to the order in the catalog.
void TFCSAnalysisWin::ShowSeriesTraceClick() {
  if (!FFCSCurve) return;
  int64_t steps = 0;
  if (!FFCSCurve->GetParameterAsInt("SeriesSteps", steps, 0, true) || steps <= 0) return;
  const int32_t param = FChooseSeriesParam->currentIndex();
  if (param < 0) return;
  std::string ident, label, unit;
  FFCSCurve->GetParameterAsString("SeriesIdent", ident, 0, true);
  FFCSCurve->GetParameterAsString("SeriesLabel", label, 0, true);
  FFCSCurve->GetParameterAsString("SeriesIdentUnit", unit, 0, true);
  if (label.empty()) label = ident;
  const std::string text = FChooseSeriesParam->currentText().toStdString();
  auto form = std::make_unique<TSeriesTraceFrom>(this);
  form->Curve->SetNumPoints(static_cast<int32_t>(steps));
  form->SeriesPlot->SetXTitle(label);
  form->SeriesPlot->SetXUnit(unit);
  form->SeriesPlot->SetYTitle(text);
  form->setWindowTitle(QString::fromStdString("Series Trace for \"" + text + "\""));
  TVMRCatalog* catalog = FFCSCurve->Catalog();
  for (int32_t e = 0; catalog && e < catalog->Count(); ++e) {
    TVMRCatalogEntry* entry = catalog->CatEntry(e);
    // The entry's type is tested first, so objects of other types are not fetched from the catalog
    // at all.
    if (!entry || !entry->ObjType() || !entry->ObjType()->InheritsFrom(TVMROnlineFCSFitResult::StaticClass()))
      continue;
    auto* res = catalog->GetVMRObjectAs<TVMROnlineFCSFitResult>(entry->GUID());
    if (!res || res->GetFCSCurveType() != FFCSType) continue;
    TVMRFittedCurve* fitted = res->GetFittedCurve(CurModelIdx);
    if (!fitted) continue;
    int64_t position = 0;
    if (!fitted->GetParameterAsInt("SeriesCurrent", position, 0, true)) position = 0;
    // The step is used as an index into the curve, so 10 steps allow 0 to 9. Anything outside is
    // skipped.
    if (position < 0 || position > steps - 1) continue;
    double x = static_cast<double>(position);
    // The x value is the quantity varied in the series, if the fitted curve has it. Otherwise the
    // step number itself is used.
    if (!fitted->GetParameterAsFloat(ident, x, -1, true) && !fitted->GetParameterAsFloat(ident, x, 0, true))
      x = static_cast<double>(position);
    const TFitParam* p = fitted->FitEntry(param);
    form->Curve->SetX(static_cast<int32_t>(position), x);
    // A result without this parameter gives NaN, which cannot be mistaken for a fitted 0.
    form->Curve->SetY(static_cast<int32_t>(position),
                      p ? p->Value : std::numeric_limits<double>::quiet_NaN());
  }
  form->Curve->RecalcStatistics();
  form->SeriesPlot->Rescale();
  form->SeriesPlot->Redraw();
  form->exec();
}

// ---- advanced, saving ---------------------------------------------------------------------------

void TFCSAnalysisWin::StartAdvanced() {
  TVMRObject* obj = AnalysedObject();
  if (!obj || !obj->Catalog()) return;
  std::string folder = obj->Catalog()->BaseFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // The window takes no input during the hand-over. A standard exception is caught and logged, so
  // the window is enabled again after a failure too.
  setEnabled(false);
  try {
    SentToSelkFCS(folder + obj->FileName());
  } catch (const std::exception& e) {
    AnaLogError(std::string("StartAdvanced: ") + e.what());
  }
  setEnabled(true);
}

// Stores what LoadStoredFilters needs to restore a channel: the decay, one curve per possible fit,
// the chosen filter and the species index. New objects come from the catalog, and the decay is
// linked to the photon file if there is one.
void TFCSAnalysisWin::SaveChannelFilters(TVMRFCSOfflineResult& Result, int32_t Channel, TInitFLIM& Fit,
                                         int64_t FilterIdx, int64_t SpecIdx, const char* DecayName) {
  auto* decay = FCatalog->NewObject<TVMRTCSPCCurve>();
  decay->SetName(DecayName);
  decay->SetColor(0x008000);
  if (TVMRWJFFile* wjf = PhotonFile(FFCSCurve)) decay->AddNewSource(wjf);
  // The conditional yields a temporary in both cases, a copy of the first decay or an empty
  // vector, and the reference keeps it alive to the end of the method.
  const std::vector<float>& counts = Fit.Decays().empty() ? std::vector<float>() : Fit.Decays()[0];
  std::vector<double> values(counts.begin(), counts.end());
  decay->SetCurve(0.0, Fit.Resolution(), values);
  for (int32_t i = 0; i < decay->NumPoints(); ++i) decay->SetBinningPoint(i, 1);
  decay->SetIsSmartBinned(false);
  // Always the full number of curves per channel, as loading reads the same number back.
  std::vector<TVMRFittedCurveIRF*> curves;
  for (int32_t i = 0; i < TVMRFCSOfflineResult::kFitsPerChannel; ++i)
    curves.push_back(FCatalog->NewObject<TVMRFittedCurveIRF>());
  SaveInitFLIM(curves, decay, &Fit);
  Result.SetTCSPCDecay(Channel, decay);
  for (int32_t i = 0; i < TVMRFCSOfflineResult::kFitsPerChannel; ++i)
    Result.SetFitCurve(Channel, i, curves[static_cast<size_t>(i)]);
  Result.SetFFilteridx(Channel, FilterIdx);
  Result.SetSpecIdx(Channel, SpecIdx);
}

void TFCSAnalysisWin::DrawIcon(TVMRObject& Result) const {
  TBitmap32& icon = Result.IconBitmap();
  if (icon.IsEmpty()) icon.SetSize(128, 128);
  const int32_t w = icon.Width(), h = icon.Height();
  // The curve as shown, in its colour, on a plot of the icon's size without axes or error bars.
  TFCSPlot plot(TPlotRect{0, 0, w, h}, nullptr);
  plot.SetForceNoAxis(true);
  TCurve* curve = plot.NewCurve(FCurve->Color(), FCurve->Name(), nullptr);
  std::vector<double> x(static_cast<size_t>(std::max(FCurve->NumPoints(), 0))), y(x.size());
  for (int32_t i = 0; i < FCurve->NumPoints(); ++i) {
    x[static_cast<size_t>(i)] = FCurve->GetX(i);
    y[static_cast<size_t>(i)] = FCurve->GetY(i);
  }
  // Without a third vector the curve gets no errors, so the icon shows the line alone.
  curve->Update(x, y);
  curve->RecalcStatistics();
  plot.Rescale();
  QImage image;
  plot.BufferedRedraw(image, true);
  for (int32_t row = 0; row < h && row < image.height(); ++row)
    for (int32_t col = 0; col < w && col < image.width(); ++col)
      icon.SetPixel(col, row, image.pixel(col, row) & 0xFFFFFF);
}

// Collects curve, fit, filters and icon in a new offline result and writes it. The loaded result
// is not overwritten. Without a catalog or a curve nothing happens, and a failed write is logged
// and reported without updating the overview.
void TFCSAnalysisWin::SaveData(const std::string& SaveName) {
  AnaLogDebug("start: save FCS");
  if (!FCatalog || !FFCSCurve) return;
  auto* result = FCatalog->NewObject<TVMRFCSOfflineResult>();
  result->SetFCSCurve(FFCSCurve);
  result->SetName(SaveName);
  if (FHasFit && FFCSFitGPU) {
    AnaLogDebug("start: save FCS-Fit");
    std::vector<TVMRFittedCurve*> curves;
    SaveInitFCSGauss(ftFCS, curves, FFCSCurve, FFCSFitGPU.get(), FCatalog);
    // The count is set first, because the curves are then stored by index.
    result->SetFitCurveCount(static_cast<int32_t>(curves.size()));
    for (size_t i = 0; i < curves.size(); ++i) result->SetFittedCurve(static_cast<int32_t>(i), curves[i]);
  }
  AnaLogDebug("start: save FCS-Decay + InitSearch");
  TOfflineFCSResult& ofr = *FOFR;
  // These fits are the copies made by ApplyFilterFromSelection, so filters are stored as chosen
  // for the recalculation, not as the frames show them now. A BB curve goes to channel 1, where
  // LoadStoredFilters looks for it.
  if (ofr.FInitFitFlcsA && FFCSType != fcsUnknown) {
    const int32_t ch = FFCSType == fcsBB ? 1 : 0;
    SaveChannelFilters(*result, ch, *ofr.FInitFitFlcsA, ofr.FFilteridxA, ofr.FSpecidxA, "AlloverHistoCh.");
    if (FFCSType == fcsAB && ofr.FInitFitFlcsB)
      SaveChannelFilters(*result, 1, *ofr.FInitFitFlcsB, ofr.FFilteridxB, ofr.FSpecIdxB, "AlloverHistoChB.");
  }
  DrawIcon(*result);
  SetChanged(false);
  if (!result->SaveToFile()) {
    AnaLogError("SaveData: " + result->LastError());
    ShowMessage()("The FCS analysis could not be saved: " + result->LastError());
    return;
  }
  DoUpdateOverview(result);
  AnaLogInfo("Saved new FCS analysis.");
}

}  // namespace vsk
