/*
 * Runs the window that analyses a lifetime image: pixel fits, phasor, pattern matching, regions of
 * interest and their plots. LoadByVMR takes one of two paths: a live result is computed from the
 * photon file by a loader thread, followed by RunFLIM and RunPhasor, while a stored one is
 * restored piece by piece. Fit and phasor run on worker threads and hand their layers back through
 * OnFLIMEnd and OnPhasorEnd, which file them in the frame and rebuild views and histograms. The
 * active frame of FFrames and FActiveChannel decide what most methods work on. The window is
 * disabled while these workers run, and StopWorkers has to end them before the data they read is
 * freed.
 */
#include "ui/image/gui/FLIMAnalysisWin.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHideEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <utility>

#include "analysis/AnalysisSupport.h"
#include "analysis/ClusterThread.h"
#include "analysis/ImageClustering.h"
#include "data/VMRCatalog.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "data/gui/VMRViewer.h"
#include "engine/PIEMaker.h"
#include "engine/SDVRLoader.h"
#include "fitting/pixel/FitterStarter.h"
#include "fitting/ModelDataExp.h"
#include "fitting/pixel/PixelatedPhasor.h"
#include "foundation/HelpFeed.h"
#include "foundation/Logging.h"
#include "foundation/ProgressThread.h"
#include "foundation/WorkerPool.h"
#include "foundation/gui/ImageHistoPanel.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/ProgressPanel.h"
#include "help/gui/HelpFrame.h"
#include "ui/image/Cluster.h"
#include "ui/image/FLIMLoader.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/OutputParams.h"
#include "ui/image/Representation.h"
#include "ui/image/StoredAnalysis.h"
#include "ui/image/gui/FLIMPlots.h"
#include "ui/image/gui/FLIMResultAccess.h"
#include "ui/image/gui/HistoPlotAccess.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/ImagingHelperGUI.h"
#include "ui/image/gui/SectionPanel.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"
#include "ui/plot/HistogrammerPlot.h"

namespace vsk {

namespace {

// Paths are written in capitals although the tree's captions are not. GetFittingMethodFromNode
// compares them with ItemPath, so a caption changed in BuildForm needs the same change here.
constexpr const char* kFastFLIMNode = "FAST FLIM";
constexpr const char* kPhasorNode = "PHASOR";

// A path that ends in a separator has no file name, so its parent is taken first: /data/run1 and
// /data/run1/ both give run1.
std::string LastFolderName(const std::string& folder) {
  std::filesystem::path p(folder);
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

bool IsFixed(TFittingMethod m) {
  return m == fmFixedLT || m == fmFixedLTMLE;
}
bool IsVariable(TFittingMethod m) {
  return m == fmVarLT || m == fmVarLTMLE;
}

}  // namespace

// Walks the logical channels upwards and returns the first whose real channel belongs to the
// detector array, or -1 if none does. Without RealChannel, logical channel l counts as real
// channel l + 1, so with First = 5 and channels 2, 4 and 6 set the result is 4. PIEWin is 0 unless
// a hit sets it.
int32_t FindFirstISMChannel(const TChannelSet& Detectors, int32_t First,
                            const std::function<int32_t(int32_t, int32_t&)>& RealChannel, int32_t& PIEWin) {
  PIEWin = 0;
  for (int32_t l = 0; l < 256; ++l) {
    if (!Detectors.test(static_cast<size_t>(l))) continue;
    // The search uses its own variable, so that the window of a channel outside the array never
    // ends up in PIEWin.
    int32_t window = 0;
    const int32_t r = RealChannel ? RealChannel(l, window) : l + 1;
    // The array has 23 elements: first .. first + 22.
    if (r >= First && r <= First + kISMElements - 1) {
      if (RealChannel) RealChannel(l, PIEWin);
      return l;
    }
  }
  return -1;
}

// Rounds 0.25 / (SyncRate * Tau) and keeps it within 1 to 4, so that lifetimes short against the
// sync period get a higher harmonic. At 40 MHz and 3 ns, 0.25 / 0.12 is about 2.08 and gives 2; at
// 20 MHz and 2 ns, 6.25 is cut to 4. Fewer than 256 channels per period, or a rate or lifetime
// that is not positive (NaN included), give 1.
int32_t PhasorHarmonic(double SyncRate, double Tau, int32_t SyncInChannels) {
  if (SyncInChannels < 256) return 1;
  if (!(SyncRate > 0) || !(Tau > 0)) return 1;
  const double h = std::nearbyint(0.25 / SyncRate / Tau);
  return static_cast<int32_t>(std::clamp(h, 1.0, 4.0));
}

TFLIMAnalysisWin::TFLIMAnalysisWin(QWidget* Owner) : TAnalysisImagingBaseForm(Owner) {
  setWindowTitle("FLIM");
  FormCreate();
  // As large as the screen allows (the placement fits it into the screen): the image half keeps
  // room for the viewer's tool bar beside its layer tree, whose right-hand buttons were pushed
  // out of the window at the size the layouts asked for.
  resize(1300, 800);
}

TFLIMAnalysisWin::~TFLIMAnalysisWin() {
  FormDestroy();
}

bool TFLIMAnalysisWin::CanHandleThisType(TVMRObject* VMR) {
  return IsFLIMResult(VMR);
}

// Has to match the path of the node BuildForm creates, including the singular: 1 gives FIXED
// LIFETIMES|1 LIFETIME and 2 gives FIXED LIFETIMES|2 LIFETIMES. CheckMethod and NodeStatus get
// their nodes by these paths too.
std::string TFLIMAnalysisWin::FixedNodePath(int32_t N) {
  return "FIXED LIFETIMES|" + std::to_string(N) + (N == 1 ? " LIFETIME" : " LIFETIMES");
}
std::string TFLIMAnalysisWin::VariableNodePath(int32_t N) {
  return "VARIABLE LIFETIMES|" + std::to_string(N) + (N == 1 ? " LIFETIME" : " LIFETIMES");
}
std::string TFLIMAnalysisWin::PatternNodePath(int32_t N) {
  return "PATTERN MATCHING|" + std::to_string(N) + " SPECIES";
}

// ---- form ---------------------------------------------------------------------------------------

void TFLIMAnalysisWin::BuildForm() {
  auto* top = new QHBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  // Narrow, so that the viewer's tool bar holds all its buttons at 1280 pixels.
  top->setSpacing(2);
  LeftPanel = new QWidget(this);
  auto* left = new QVBoxLayout(LeftPanel);
  left->setContentsMargins(0, 0, 0, 0);
  // The viewer exists already and is only moved into the left half, which is why FormCreate runs
  // the base's part before BuildForm.
  FImageViewer->setParent(LeftPanel);
  left->addWidget(FImageViewer, 1);
  PnlSec = new QFrame(LeftPanel);
  PnlSec->setFixedHeight(450);
  PnlSec->hide();
  left->addWidget(PnlSec);
  HelpFrame1 = new THelpFrame(LeftPanel);
  HelpFrame1->SetFeed(kFLIMAnalysisHelpFeed);
  left->addWidget(HelpFrame1);
  top->addWidget(LeftPanel, 1);

  RightPanel = new QWidget(this);
  auto* right = new QVBoxLayout(RightPanel);
  right->setContentsMargins(0, 0, 0, 0);
  VMRBtn = new QPushButton("Meta Data", RightPanel);
  VMRBtn->setToolTip("Open window with meta data for the analysis.|OfflineAnalysis_Meta_Data");
  connect(VMRBtn, &QPushButton::clicked, this, [this] {
    if (FAnalyse) ViewVMR(FAnalyse, this);
  });
  right->addWidget(VMRBtn, 0, Qt::AlignRight);
  PageControl1 = new QTabWidget(RightPanel);
  PageControl1->setToolTip(
      "Switches between the results for the whole image and the selected region of "
      "interest|OfflineImageAnalysis_PageControl");
  TabImage = new QWidget;
  TabROI = new QWidget;
  PageControl1->addTab(TabImage, "Image");
  PageControl1->addTab(TabROI, "ROI");
  right->addWidget(PageControl1, 1);
  top->addWidget(RightPanel, 1);

  // Image page: histogram and phasor, the tree with its settings, the initial fit.
  auto* image = new QVBoxLayout(TabImage);
  auto* panel4 = Panel4 = new QHBoxLayout;
  constexpr const char* kHistoHint =
      "The histogram of the fitted lifetimes.|OfflineImageAnalysis_PlotPanelHisto";
  constexpr const char* kPhasorHint = "The Phasor plot.|OfflineImageAnalysis_PhasorHistoPlot";
  // The histogram selector sits above the lifetime histogram of the page shown.
  const auto histoPart = MakeHistoPart;
  panel4->addWidget(
      histoPart(TabImage, PnlContainerHisto,
                MakeFLIMHistogramPanel(TabImage, false, kHistoHint, FVMRPlotPanelHisto, FHistoPlot)),
      1);
  panel4->addWidget(MakeFLIMHistogramPanel(TabImage, true, kPhasorHint, FHistoPlotPhasor, FPhasorHistPlot),
                    1);
  image->addLayout(panel4, 2);

  // The tree beside the chosen method's settings, which are laid out in few rows: on the smallest
  // screen the plots above and the initial fit's parameter table below keep their room.
  const TMethodPanel methods =
      MakeMethodPanel(TabImage, "Selects the fit models.|OfflineImageAnalysis_FitModelConfig");
  Panel6 = methods.Panel;
  FitModelConfig = methods.Tree;
  FitModelConfig->setIndentation(20);
  auto node = [this](QTreeWidgetItem* parent, const char* caption) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FitModelConfig);
    item->setText(0, caption);
    return item;
  };
  node(nullptr, "Fast FLIM");
  node(nullptr, "Phasor");
  for (const char* group : {"Fixed Lifetimes", "Variable Lifetimes"}) {
    QTreeWidgetItem* g = node(nullptr, group);
    node(g, "1 Lifetime");
    for (const char* c : {"2 Lifetimes", "3 Lifetimes", "4 Lifetimes", "5 Lifetimes"}) node(g, c);
  }
  QTreeWidgetItem* patterns = node(nullptr, "Pattern Matching");
  for (const char* c : {"2 Species", "3 Species", "4 Species", "5 Species"}) node(patterns, c);
  FitModelConfig->expandAll();
  // The tree stays fully expanded.
  connect(FitModelConfig, &QTreeWidget::itemCollapsed, this,
          [](QTreeWidgetItem* item) { item->setExpanded(true); });
  // Connected after the tree is filled, because a change of the current node can start a fit.
  connect(FitModelConfig, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) { FitModelConfigChange(current); });

  PnlPhasorSett = AddSettingsPanel(methods, "Phasor Settings",
                                   "Shows the Phasor settings.|FLIMOfflineAnalysis_PanelPhasorSettings");
  {
    FPhasorBins =
        AddBinningRow(PnlPhasorSett, "Pixel Binning:",
                      "Sets the Phasor pixel binning.|FLIMOfflineAnalysis_PanelPhasorSettings", PhasorButton);
    PhasorButton->setToolTip("Updates the FLIM settings.|FLIMOfflineAnalysis_PanelPhasorSettings");
    CheckBoxPhasorWeightIntens = new QCheckBox("Intensity Weighted", PnlPhasorSett);
    CheckBoxPhasorWeightIntens->setToolTip(
        "Weights Phasor data by intensity.|FLIMOfflineAnalysis_PanelPhasorSettings");
    PnlPhasorSett->layout()->addWidget(CheckBoxPhasorWeightIntens);
  }
  PnlFLIMSett = AddSettingsPanel(methods, "FLIM Settings",
                                 "Shows the FLIM settings.|FLIMOfflineAnalysis_PanelFLIMSettings");
  {
    FFLIMBins = AddBinningRow(PnlFLIMSett, "Pixel Binning:",
                              "Sets the FLIM pixel binning.|FLIMOfflineAnalysis_PanelFLIMSettings", Button3);
    Button3->setToolTip("Updates the FLIM settings.|FLIMOfflineAnalysis_PanelFLIMSettings");
    connect(Button3, &QPushButton::clicked, this, [this] { RunFLIM(); });
    auto* checks = new QHBoxLayout;
    CheckBoxFLIMPositive = new QCheckBox("Positve Amplitudes", PnlFLIMSett);
    CheckBoxFLIMPositive->setToolTip(
        "Restricts FLIM settings to positive amplitudes.|FLIMOfflineAnalysis_PanelFLIMSettings");
    // Qt emits clicked for the user's clicks but not for setChecked, so restoring the box in
    // LoadOfflineAnalysis does not run the handler. The same holds for the two boxes for full
    // statistics.
    connect(CheckBoxFLIMPositive, &QCheckBox::clicked, this, [this] { CheckBoxFLIMPositiveClick(); });
    checks->addWidget(CheckBoxFLIMPositive);
    // Variable lifetimes only: the fixed ones fit the background with the amplitudes.
    CheckBoxFLIMFreeBkgr = new QCheckBox("Free Background", PnlFLIMSett);
    CheckBoxFLIMFreeBkgr->setToolTip(
        "Fits the background of every pixel; otherwise each pixel's background is held at its share of the "
        "whole-image fit's.|FLIMOfflineAnalysis_PanelFLIMSettings");
    checks->addWidget(CheckBoxFLIMFreeBkgr);
    checks->addStretch(1);
    // The cast holds only as long as AddSettingsPanel gives its panels a QVBoxLayout.
    static_cast<QVBoxLayout*>(PnlFLIMSett->layout())->addLayout(checks);
    FThresholdMin = 0;
    FThresholdMax = 1000000;
    QPushButton* update =
        AddThresholdRows(PnlFLIMSett, FThresholdMaxEdit, FThresholdMinEdit,
                         {"Histogram Settings|FLIMOfflineAnalysis_HistoSettings",
                          "Sets the maximum threshold value.|FLIMOfflineAnalysis_HistoSettings",
                          "Sets the minimum threshold value.|FLIMOfflineAnalysis_HistoSettings",
                          "Update the histogram.|FLIMOfflineAnalysis_HistoSettings"});
    connect(update, &QPushButton::clicked, this, [this, update] { UpdateThresholds(update); });
  }
  PnlPatternSett = AddSettingsPanel(methods, "Pattern Settings",
                                    "Shows the pattern settings.|FLIMOfflineAnalysis_PanelPatternSettings");
  {
    FPatternBins =
        AddBinningRow(PnlPatternSett, "Pixel Binning:",
                      "Sets the Pattern pixel binning.|FLIMOfflineAnalysis_PanelPatternSettings", Button4);
    Button4->setToolTip("Updates the pattern settings.|FLIMOfflineAnalysis_PanelPatternSettings");
    connect(Button4, &QPushButton::clicked, this, [this] { UpdatePrototypeMatchingClick(); });
  }
  methods.Settings->addStretch(1);
  // The tree scrolls; the initial fit below takes the room its parameter table needs.
  image->addWidget(Panel6, 1);

  // Both pages share this row; the new button and box come back through the references, so each
  // page keeps its own pair in members.
  auto initRow = [](QWidget* page, QVBoxLayout* layout, const char* title, const char* button,
                    QPushButton*& b, QCheckBox*& c) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(title, page));
    b = new QPushButton(button, page);
    row->addWidget(b);
    c = new QCheckBox("Show Full Statistics", page);
    c->setToolTip(
        "Additionally shows the full statistics of the TCSPC decay.|OfflineImageAnalysis_CheckBoxFullStats");
    row->addWidget(c);
    layout->addLayout(row);
  };
  initRow(TabImage, image, "Initial Fit", "New Fit", InitSearchButton, CheckBoxFullStats);
  InitSearchButton->setToolTip(
      "Performs a new fit on the TCSPC decay of the whole image.|OfflineImageAnalysis_InitSearchImage");
  // The initial-fit view lies over the decay plot; the pixel read-out hides it.
  const auto stacked = StackPanels;
  image->addWidget(stacked(TabImage, MakeFLIMDecayPanel(TabImage, FVMRPlotPanelExp, OverallInitPlot),
                           MakeFLIMFitPanel(TabImage, "Initial Fit|FitVisu_Main", FPlotFitVisu, FFitVisu)),
                   4);

  auto* roi = new QVBoxLayout(TabROI);
  auto* panel7 = Panel7 = new QHBoxLayout;
  panel7->addWidget(
      histoPart(TabROI, PnlContainerROI,
                MakeFLIMHistogramPanel(TabROI, false, kHistoHint, FVMRPlotPanelHistoROI, FHistoPlotROI)),
      1);
  panel7->addWidget(
      MakeFLIMHistogramPanel(TabROI, true, kPhasorHint, FHistoPlotPhasorROI, FPhasorHistPlotROI), 1);
  roi->addLayout(panel7, 2);
  roi->addStretch(1);
  initRow(TabROI, roi, "Initial Fit ROI", "New Fit ROI", InitSearchROI, CheckBoxFullStatsROI);
  roi->addWidget(stacked(TabROI, MakeFLIMDecayPanel(TabROI, FVMRPlotPanelExpROI, FROIInitPlot),
                         MakeFLIMFitPanel(TabROI, "Initial Fit|FitVisu_Main", FPlotFitVisuROI, FFitVisuROI)),
                 4);
  // A visualiser draws the fits of its channels only: without one the plot stays empty.
  for (auto [visu, name] : {std::pair{FFitVisu, "Initial Fit"}, std::pair{FFitVisuROI, "Initial Fit: ROI"}}) {
    visu->AddChannel(RGBToColor(0, 128, 0), name);
    visu->FittingRanges().SetActive(true);
    visu->FittingRanges().SetIsSet(false);
    visu->SetPlotHeadLine(false);
  }
  FFitVisu->EnableFixers(true);
  FFitVisu->SetFixMarker([this] { RunOnMarkerMove(FFitVisu); });
  FFitVisuROI->SetFixMarker([this] { RunOnMarkerMove(FFitVisuROI); });

  connect(InitSearchButton, &QPushButton::clicked, this, [this] { InitSearchButtonClick(); });
  connect(InitSearchROI, &QPushButton::clicked, this, [this] { InitSearchROIButtonClick(); });
  connect(CheckBoxFullStats, &QCheckBox::clicked, this, [this] { CheckBoxFullStatsClick(); });
  connect(CheckBoxFullStatsROI, &QCheckBox::clicked, this, [this] { CheckBoxFullStatsROIClick(); });
  connect(PhasorButton, &QPushButton::clicked, this, [this] { RunPhasor(); });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
  // ROIChangeFrom enables the page once a region has pixels and disables it again when the region
  // becomes empty.
  TabROI->setEnabled(false);

  FHistogrammer = std::make_unique<THistogrammer>("LT Histogrammer");
  FHistogrammerROI = std::make_unique<THistogrammer>("LT Histogrammer");
  FHistoSelector = new TImageHistoPanel(PnlContainerHisto);
  PnlContainerHisto->layout()->addWidget(FHistoSelector);
  // The positions matter: GetSelected is asked for 0 (fast lifetime), 1 and 2 (the two averages)
  // and 3 (fitted lifetimes) in UpdateHistogrammer and LTHistoROIChange, and stored selections use
  // the same order.
  FHistoSelector->SetHistoItems({"fast FLIM LT", "LT_AV_Amp", "LT_AV_Int", "fitted LTs"});
  const TColor indicators[] = {clWhite, RGBToColor(175, 97, 130), RGBToColor(153, 173, 99)};
  for (int32_t i = 0; i < 3; ++i) FHistoSelector->SetIndicatorColors(i, indicators[i]);
  FHistoSelector->SetSelected(0, true);
  FHistoSelector->SetImageWeightingScheme(iwsIntensity);
  FHistoSelector->SetHistoUnit("ns");
  FHistoSelector->SetHistoRangeMin(0);
  FHistoSelector->SetHistoRangeMax(100);
  FHistoSelector->SetHistoMin(0);
  FHistoSelector->SetHistoMax(10);
  connect(FHistoSelector, &TImageHistoPanel::OnChanged, this,
          [this](QObject* sender) { HistoSelectorChanged(sender); });
  const std::pair<THistogramPlot*, TDisplayElement> plots[] = {{FHistoPlot, deMargDist},
                                                               {FHistoPlotROI, deMargDistROI},
                                                               {FPhasorHistPlot, dePhasor},
                                                               {FPhasorHistPlotROI, dePhasorROI}};
  // The init-capture copies the element into each callback, which outlives the loop and its array.
  for (auto [plot, element] : plots)
    HistoPlotSetOnROIChanged(*plot, [this, element = element] { ROIChangeFrom(element); });

  FSectionPanel = new TSectionPanel(PnlSec);
  auto* sec = new QVBoxLayout(PnlSec);
  sec->setContentsMargins(0, 0, 0, 0);
  sec->addWidget(FSectionPanel);
}

// FCreated pairs this method with FormDestroy: each runs once, and a window that was never created
// has nothing to destroy.
void TFLIMAnalysisWin::FormCreate() {
  if (FCreated) return;
  FCreated = true;
  TAnalysisImagingBaseForm::FormCreate();
  FFirstISMTCSPCChannel = -1;
  // One zero vector for each of the 23 elements of the detector array, until LoadByVMR reads those
  // of an array measurement.
  FISMRAVec.assign(23, TDoublePoint{});
  BuildForm();
  FDoRecalcFLIM = false;
  FFitterMethod = fmFixedLTMLE;
  FResolX = FResolY = 0;
  CheckMethod(kFastFLIMNode, csDone, FitModelConfig);
  FNumPatterns = -1;
  FActiveChannel = 0;
  FActivePattern = 0;
  FROIIsActive = false;
  FFrames = std::make_unique<TImageFrames>();
  FImageData.reset();
  // The starter gets a raw pointer to the frames, so FFrames has to be set first and must go on
  // being the same object while the starter lives.
  FFitterStarter = std::make_unique<TFitterStarter>(FFrames.get());
  FFitterStarter->OnThreadEnd = [this](TFitterStarter*) { FitThreadEndEvent(); };
  // RunFLIM passes no settings to StartFitter: they reach the starter through this callback.
  FFitterStarter->SetAllParams = [this](TFitterStarter*) { SetFitterParams(); };
  FITFNeedsFree = false;
}

// The workers are stopped first because they read the window's data. FOwnedITF follows only then,
// since StopWorkers still compares the starter's pointer with it, and the base's part comes last.
void TFLIMAnalysisWin::FormDestroy() {
  if (!FCreated) return;
  FCreated = false;
  StopWorkers();
  FOwnedITF.reset();
  if (FCatalog) ForgetVMRCatalog(FCatalog);
  TAnalysisImagingBaseForm::FormDestroy();
}

// Leaves no thread of the window running: the loader and the clustering are joined, the fit and
// the phasor are told to abort and then waited for. Each part is checked for existence, so it also
// works on a window that never loaded anything.
void TFLIMAnalysisWin::StopWorkers() {
  if (FFLIMLoader) {
    FFLIMLoader->Terminate();
    FFLIMLoader->WaitFor();
    FFLIMLoader.reset();
  }
  // The loader works on the job through a plain pointer, so the job goes only after the loader was
  // joined and destroyed.
  FLoaderJob.reset();
  FreeClusterThread();
  // The fit and the phasor read the window's decay cache until they end, so they are waited
  // for; what they hand over meanwhile reaches nothing of the window.
  std::vector<uint64_t> workers;
  if (FFitterStarter) {
    FFitterStarter->OnFittingEnd = nullptr;
    FFitterStarter->OnThreadEnd = nullptr;
    FFitterStarter->SetAllParams = nullptr;
    workers.push_back(FFitterStarter->FitterThreadId());
  }
  if (const std::shared_ptr<TProgressThread> phasor = FindProgressThread(FPhasorThreadId)) {
    phasor->SetOnThreadEnd(nullptr);
    static_cast<TPixelatedPhasor*>(phasor.get())->SetOnPhasorEnd(nullptr);
    workers.push_back(FPhasorThreadId);
  }
  // All workers are told to abort before the first wait, so that they wind down side by side
  // instead of one after the other.
  for (const uint64_t id : workers)
    if (const std::shared_ptr<TProgressThread> thread = FindProgressThread(id); thread && !thread->Finished())
      thread->DoAborted();
  WaitForProgressThreads(workers);
  // FormDestroy frees FOwnedITF right after this, so the starter must not hold on to it while it
  // is destroyed itself.
  if (FFitterStarter && FFitterStarter->AnaIntrfc() == FOwnedITF.get()) FFitterStarter->SetAnaIntrfc(nullptr);
  FFitterStarter.reset();
}

// While a load turns the event loop, methods of this window are still on the stack, so it must not
// go away. A close request then only hides it, stops the loader and is ignored;
// FClosedWhilePolling makes the load end as failed without a message box. At any other time the
// base class closes the window.
void TFLIMAnalysisWin::closeEvent(QCloseEvent* Event) {
  if (FPollingDepth > 0) {
    FClosedWhilePolling = true;
    if (FFLIMLoader) FFLIMLoader->Terminate();
    hide();
    Event->ignore();
    return;
  }
  TAnalysisImagingBaseForm::closeEvent(Event);
}

// At the session's end the windows are hidden, not freed, and the program's end follows: the
// clustering's thread is joined here (the fits are the progress threads' end's).
void TFLIMAnalysisWin::hideEvent(QHideEvent* Event) {
  TAnalysisImagingBaseForm::hideEvent(Event);
  if (SessionEnds()) FreeClusterThread();
}

// Gives the right half exactly half the width, for example 650 of 1300 pixels. RightPanel is
// tested because it does not exist until BuildForm has run.
void TFLIMAnalysisWin::resizeEvent(QResizeEvent* Event) {
  TAnalysisImagingBaseForm::resizeEvent(Event);
  if (RightPanel) RightPanel->setFixedWidth(width() / 2);
}

void TFLIMAnalysisWin::ShowFailure(const std::string& Text) {
  HelpPassTransientMessage(hmtError, 0, Text, 10.0f, kFLIMAnalysisHelpFeed);
}

// Answers null for an index out of range as well as for an object that is no lifetime result, so
// callers have one case to test.
TVMRObject* TFLIMAnalysisWin::GetLoadedAnalyses(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(FLoadedAnalyses.size())) return nullptr;
  TVMRObject* o = FLoadedAnalyses[static_cast<size_t>(Index)];
  return IsFLIMResult(o) ? o : nullptr;
}

// ---- loading ------------------------------------------------------------------------------------

bool TFLIMAnalysisWin::LoadByVMR(TVMRObject* Analyse) {
  const TPollingScope polling(*this);
  // Turning the event loop can destroy the window. The QPointer then becomes null, and being a
  // local it can be tested without touching a member.
  const QPointer<TFLIMAnalysisWin> self(this);
  FAnalyse = Analyse;
  SetAnalysedObject(Analyse);
  if (!IsFLIMResult(Analyse)) return false;
  // Gives back the catalog of an earlier load before the new one is counted; FormDestroy gives
  // back the last.
  if (FCatalog) ForgetVMRCatalog(FCatalog);
  FCatalog = IncCatalogUseCount(Analyse->Catalog());
  FVMRSDVR = static_cast<TVMRSDVRFile*>(Analyse->FindSource(&TVMRSDVRFile::StaticClass(), true));
  if (!FVMRSDVR) {
    SetLastError("SDVR Raw data missing");
    return false;
  }
  FLoadedAnalyses = {Analyse};
  FActiveChannel = 0;
  FLoadedAnalysisIdx = 0;
  TVMRImagePixValue* intensity = FLIMResultIntensity(Analyse);
  if (!intensity || !FLIMResultFastLT(Analyse)) {
    SetLastError("Intensity or FastLT Image not found in OnlineFastFLIM");
    return false;
  }
  bool ok = ReadPhotonFileTiming();
  FOverallDecayBinWidth.assign(kOFBHistogramBins, 1);
  std::unique_ptr<TProgressPanel> panel = StartLoadingProgress(1000);

  if (ok) {
    int32_t first = -1;
    const TChannelSet detectors = intensity->GetLogChannels();
    if (IsISMMeasurement(Analyse, first)) {
      TPIEMaker pie;
      // A measurement with fewer than two PIE windows is treated as having none:
      // FindFirstISMChannel then gets an empty function and counts l as real channel l + 1.
      const bool hasPIE = pie.LoadSettings(*Analyse) && pie.NumPIEWindows() >= 2;
      int32_t window = 0;
      const int32_t found =
          FindFirstISMChannel(detectors, first,
                              hasPIE ? std::function<int32_t(int32_t, int32_t&)>(
                                           [&pie](int32_t l, int32_t& w) { return pie.RealChannel(l, w); })
                                     : std::function<int32_t(int32_t, int32_t&)>(),
                              window);
      if (found < 0) {
        FFirstISMTCSPCChannel = -1;
      } else {
        FPIEWin = window;
        // Each window shifts the channel numbers by the highest TCSPC channel: with first = 1, a
        // highest channel of 32 and window 1 the array starts at 33. Without PIE the shift is 0.
        FFirstISMTCSPCChannel = first + (hasPIE ? pie.MaxTCSPCChannel() * FPIEWin : 0);
        FISMRAVec.clear();
        for (const auto& [x, y] : FLIMResultReassignVector(Analyse)) FISMRAVec.push_back(TDoublePoint{x, y});
      }
    }
    // Only an image of the detector array has vectors to reassign.
    if (FImageViewer) FImageViewer->SetReassingmentVisible(FFirstISMTCSPCChannel >= 0);
    FAvailableAnaChs.clear();
    ok = ExtractAnaChs(FVMRSDVR, &FAvailableAnaChs) && !FAvailableAnaChs.empty();
  }
  if (ok) {
    FAvailableAnas.clear();
    FAvailableAnas.push_back(TImgAnaITF::Create(TFLIM::StaticClass(), 0));
    TImgAnaITF* ana = FAvailableAnas.back().get();
    ana->SetDispName(Analyse->Name());
    // The stored number is an index into the channels just extracted. One outside the list is no
    // error: the first channel is used and a warning logged. The list has at least one entry here,
    // because ok required it.
    const int64_t stored = intensity->AnalysisChannel();
    if (stored >= 0 && stored < static_cast<int64_t>(FAvailableAnaChs.size())) {
      ana->SetAnaCh(0, FAvailableAnaChs[static_cast<size_t>(stored)].get());
    } else {
      AnaLogWarning("Not possible to restore AnalysisChannel. Using first available channel.");
      ana->SetAnaCh(0, FAvailableAnaChs.front().get());
    }
    ok = IsExtSWFLIMResult(Analyse) ? LoadOfflineAnalysis(Analyse, panel.get())
                                    : LoadLiveAnalysis(Analyse, panel.get());
    // Freed while the load polled: nothing of the window may be touched.
    if (!self) return false;
  }
  // Reached after a failed load too, so that the title names the analysis and the progress panel
  // closes in either case.
  setWindowTitle(QString::fromStdString("FLIM Analysis: " + Analyse->Name() + " [Measurement: " +
                                        (FCatalog ? LastFolderName(FCatalog->BaseFolder()) : std::string()) +
                                        "]" + DamageMark()));
  panel->StopProgress();
  panel.reset();
  if (!ok) {
    if (IsDebugLevel()) AnaLogDebug(AnalysisClassName() + ": Loading analysis : " + LastError());
    // A window the user closed while it loaded says nothing more.
    if (!FClosedWhilePolling) ShowMessage()("Loading of analysis failed.");
  }
  return ok;
}

void TFLIMAnalysisWin::LoadVMRData(TImageFrame* Frame) {
  LoadFastFLIMLayers(Frame, FLIMResultIntensity(GetLoadedAnalyses(0)), FAnalyse ? FAnalyse->GUID() : TGUID{});
}

// Computes everything anew from the photon file: a loader thread fills the decays and the layers
// while this method keeps the event loop turning, then the initial fit is found and the pixel fit
// and the phasor are started. It returns false without a result or photon file and after a stop or
// a loader error. The two workers may still be running when it returns true.
bool TFLIMAnalysisWin::LoadLiveAnalysis(TVMRObject* Obj, TProgressPanel* Panel) {
  TVMRObject* result = IsFLIMResult(Obj) ? Obj : nullptr;
  auto* sdvr = FVMRSDVR ? dynamic_cast<TSDVRLoader*>(FVMRSDVR->GetSDVR()) : nullptr;
  if (!result || !sdvr) return false;
  const int32_t W = sdvr->ImageSize().cx, H = sdvr->ImageSize().cy;
  if (FPixelDecayCaches.empty()) FPixelDecayCaches.push_back(std::make_unique<TOneFrameBuffer>());
  if (!FPixelDecayCaches[0]) FPixelDecayCaches[0] = std::make_unique<TOneFrameBuffer>();
  TOneFrameBuffer& cache = *FPixelDecayCaches[0];
  cache.Populated = true;
  // -1 is the number of the integrated frame, as for GetIndexedFrame and SetActiveFrame.
  cache.FrameNumber = -1;
  // The old decays go before the loader makes the new ones, which the cache then takes over.
  cache.SetImageSize(0, 0);
  cache.SetDecayResolution(static_cast<float>(sdvr->DecayResolution()));

  FFrames->SetIntegratedFrame(std::make_unique<TImageFrame>());
  FFrames->SetActiveFrame(-1);
  TImageFrame* frame = FFrames->IntegratedFrame();
  // Puts the layers of the stored result into the frame first: the new layers take over their
  // properties below and then replace them.
  LoadVMRData(frame);

  // A previous load goes with its job before the new one starts.
  if (FFLIMLoader) {
    FFLIMLoader->WaitFor();
    FFLIMLoader.reset();
  }
  FLoaderJob.reset();
  const bool ism = FFirstISMTCSPCChannel >= 1;
  if (ism) {
    auto job = std::make_unique<TFLJobISM>();
    job->SetFirstISMChannel(FFirstISMTCSPCChannel);
    // The vectors are filed by zero-based channel: with a first channel of 5, element 0 goes to
    // entry 4 and element 22 to entry 26. Components are rounded to whole numbers, and places
    // outside 0 to 255 are left out.
    for (int32_t j = 0; j < kISMElements && j < static_cast<int32_t>(FISMRAVec.size()); ++j) {
      const int32_t at = FFirstISMTCSPCChannel - 1 + j;
      if (at < 0 || at > 255) continue;
      job->RAVector()[static_cast<size_t>(at)] = {
          static_cast<int32_t>(std::nearbyint(FISMRAVec[static_cast<size_t>(j)].X)),
          static_cast<int32_t>(std::nearbyint(FISMRAVec[static_cast<size_t>(j)].Y))};
    }
    FLoaderJob = std::move(job);
  } else {
    FLoaderJob = std::make_unique<TFLIMLoaderJob>();
  }
  FLoaderJob->AddFrSDVR(-1, FVMRSDVR);
  TImageLayer* oldIntensity = frame->GetIntensity(FActiveChannel);
  TImageLayer* oldFastLT = frame->GetFastLT(FActiveChannel);
  // Makes a layer with the properties of an existing one but without pixels; a null source gives a
  // layer with default properties.
  auto like = [](const TImageLayer* of) {
    auto layer = std::make_unique<TImageLayer>();
    if (of) layer->CopyPropertiesFrom(of);
    layer->SetDataLength(0, 0);
    return layer;
  };
  std::unique_ptr<TImageLayer> intensity = like(oldIntensity), fastLT = like(oldFastLT), confocal;
  // The job sees plain pointers, while the layers stay owned by this method until
  // ReplaceFastFLIMLayers takes them. A load that stops early therefore frees them, and the loader
  // has to be gone by then.
  FLoaderJob->SetImgLayer(intensity.get(), fastLT.get(), false);
  TFLIMLoaderTasks tasks{fltCalcOFB};
  tasks.Include(fltCalcReducedStats);
  if (ism) {
    confocal = like(intensity.get());
    static_cast<TFLJobISM*>(FLoaderJob.get())->SetConfLayer(confocal.get());
    tasks.Include(fltCalcISMIntensity);
  }
  FLoaderJob->SetJobTasks(tasks);
  TVMRImagePixValue* image = FLIMResultIntensity(result);
  FLoaderJob->SetLogChs(image ? image->GetLogChannels() : TChannelSet{});

  bool stopped = false;
  if (Panel)
    Panel->OnStop = [this, &stopped](TProgressPanel*) {
      stopped = true;
      if (FFLIMLoader) FFLIMLoader->Terminate();
    };
  FFLIMLoader = std::make_unique<TFLIMLoader>(FLoaderJob.get());
  FFLIMLoader->Start();
  // The GUI keeps answering while the loader reads, and goes on the moment the loader ends
  // (a fixed sleep between polls cost up to a whole period per open). The end is the thread's,
  // not a progress of 100: a run that fails before its first line never gets there.
  const TPollingScope polling(*this);
  const QPointer<TFLIMAnalysisWin> self(this);
  auto lastShown = std::chrono::steady_clock::now();
  for (;;) {
    QApplication::processEvents();
    // Freed meanwhile: its destructor stopped the loader, and the panel is the caller's.
    if (!self) return false;
    // The closed window, the panel's button and the OnStop handler all end in this one flag, which
    // is never taken back: a stop stays a stop even if the loader finishes in the meantime.
    if (!stopped && (FClosedWhilePolling || (Panel && Panel->StopPressed()))) stopped = true;
    if (stopped) FFLIMLoader->Terminate();
    // The panel is refreshed at most about three times a second, however often the loop turns.
    if (Panel && std::chrono::steady_clock::now() - lastShown > std::chrono::milliseconds(300)) {
      Panel->UpdateProgress(std::max(1, FFLIMLoader->Progress()));
      lastShown = std::chrono::steady_clock::now();
    }
    // Waits up to 10 ms for the end of the loader, which also keeps the loop from using a whole
    // processor core.
    if (FFLIMLoader->WaitUntilDone(std::chrono::milliseconds(10))) break;
  }
  FFLIMLoader->WaitFor();
  // The handler refers to the local variable stopped, so it must not stay on the panel when this
  // method returns.
  if (Panel) Panel->OnStop = nullptr;
  // A stop counts as failure even without a loader error. The message prefers the loader's own
  // text, then the closed window, then the plain stop.
  if (stopped || !FFLIMLoader->LastError().empty()) {
    SetLastError(!FFLIMLoader->LastError().empty() ? FFLIMLoader->LastError()
                 : FClosedWhilePolling             ? "Loading stopped: the window was closed"
                                                   : "Loading stopped");
    FFLIMLoader.reset();
    FLoaderJob.reset();
    return false;
  }

  // Everything taken from the job, the intensity cube included, has to be moved out before the job
  // is reset below.
  TakeLoaderResults(frame, *FLoaderJob, cache, W, H);
  if (ism && FFirstISMTCSPCChannel >= 0)
    FISMIntensityCube = std::move(static_cast<TFLJobISM*>(FLoaderJob.get())->ISMIntensity());

  TAnalysisIndex* index =
      ReplaceFastFLIMLayers(frame, oldIntensity, std::move(intensity), oldFastLT, std::move(fastLT));
  FFLIMLoader.reset();
  FLoaderJob.reset();
  frame->UpdateLayer();

  ShowFramesInViewer(GetParLayer(index, 0));
  UpdateRepresentations(true);

  InitDecayTimeAxis();
  if (FFitVisu) {
    // InitDecayTimeAxis has to come first: the two markers are placed on entries 0 and 126 of the
    // axis it sets up.
    FFitVisu->Marker(0)->SetX(FxAxis[0]);
    FFitVisu->Marker(1)->SetX(FxAxis[126]);
  }
  FindInit(false, 0, 0, false);
  // A new frame fits with the window's method (the tree starts on the fixed lifetimes).
  if (frame->FitterMethod() == fmNone) frame->SetFitterMethod(FFitterMethod);
  // A resolution already known is kept. If none can be calculated both values become 1, so that
  // neither stays at 0.
  if (FResolX <= 0 || FResolY <= 0)
    if (!CalcResol(frame, FActiveChannel, FResolX, FResolY)) FResolX = FResolY = 1;
  // What the opening computes by itself is no change of the user's: closing a window only opened
  // asks nothing.
  FOpeningFLIM = RunFLIM();
  // RunFLIM and RunPhasor clear their flag on entry, so it can only be set from their result. The
  // end handlers take the flag with std::exchange: only the run started here leaves the changed
  // mark as it was, and the next one counts as the user's.
  FOpeningPhasor = RunPhasor();
  SetChanged(false);
  if (FImageViewer) FImageViewer->update();
  return true;
}

// Restores a stored analysis in steps that build on each other: layers and fits, histogram
// selections, phasor, tree, pattern matching, section and finally the ROIs. It fails if the
// layers, the decays of a stored ROI fit or the ROIs cannot be restored. The changed mark is
// cleared at the end because steps such as UpdateHistogrammer set it on the way.
bool TFLIMAnalysisWin::LoadOfflineAnalysis(TVMRObject* Obj, TProgressPanel*) {
  // The decays of an earlier load belong to other data.
  FPixelDecayCaches.clear();
  if (!LoadDataImageLayer(Obj)) {
    SetLastError("Loading offline analysis, restoring ImageLayer failed.");
    return false;
  }
  TImageFrame* frame = GetIndexedFrame(-1);
  FFrames->SetActiveFrame(-1);
  if (TFLIM* flim = frame ? GetAnaInterface<TFLIM>(frame, FActiveChannel) : nullptr) {
    FFLIMBins->SetValue(std::max(1, flim->PixBinning()));
    CheckBoxFLIMPositive->setChecked(flim->HasPositiveAmps());
    CheckBoxFLIMFreeBkgr->setChecked(flim->FreeBackground());
    // The restored fit tells the frame how it was made, so that the tree shows it as done.
    flim->SetNumExp(FFitterNumExpon);
    frame->SetNumExp(FFitterNumExpon);
    frame->SetFitterMethod(flim->FitterMethod());
  }
  RestoreInitialOverallGuess(Obj);
  TStoredAnalysis S(Obj);
  CheckBoxFullStats->setChecked(S.ShowFullStats(false));
  // A stored ROI fit needs its decays: without them the ROI page could show no fit.
  if (std::unique_ptr<TInitFLIMBase> roiFit = LoadInitFLIM(Obj, 0, true)) {
    if (!S.TimeAndDecay(0, true) || !S.OrgTimeAndDecay(0, true)) {
      SetLastError("Loading offline analysis: ROIDecay or OrgROIDecay not found");
      return false;
    }
    if (TDecayData* data = frame ? frame->GetDecayData(FActiveChannel) : nullptr) {
      // The list may be shorter than the index of the active ROI, so the entry is made before the
      // fit is handed to it.
      if (data->ROIDecayFitListCount() <= ActiveROIIdx())
        data->SetListEntry(ActiveROIIdx(), std::make_unique<TROIDecayFit>());
      data->GetListEntry(ActiveROIIdx())->SetROIInitFit(std::move(roiFit));
    }
  }
  CheckBoxFullStatsROI->setChecked(S.ShowFullStats(true));
  UpdateRepresentations(false);
  LoadDataMisc(Obj);

  // The histogram selections, one record per frame and loaded analysis; the active frame's
  // goes to the selector.
  if (FHistoSelector) {
    // What the selector shows now serves as the default for the stored records.
    TStoredHistoSel defaults{FHistoSelector->HistoMin(),
                             FHistoSelector->HistoMax(),
                             FHistoSelector->HistoBin(),
                             {},
                             FHistoSelector->ImageWeightingScheme() == iwsIntensity};
    for (int32_t i = 0; i < 4; ++i) defaults.Selected.push_back(FHistoSelector->GetSelected(i));
    const auto analyses = static_cast<int32_t>(std::max<size_t>(1, FLoadedAnalyses.size()));
    for (int32_t f = 0; f <= FFrames->Count(); ++f) {
      TImageFrame* stored = GetIndexedFrame(f - 1);
      if (!stored) continue;
      stored->FHistoSelData.resize(static_cast<size_t>(analyses));
      for (int32_t c = 0; c < analyses; ++c) {
        const TStoredHistoSel d = S.HistoSel(f, c, defaults);
        stored->FHistoSelData[static_cast<size_t>(c)] = {d.Min, d.Max, d.Bin, d.Selected, d.IntWeighting};
      }
    }
    if (TImageFrame* active = GetIndexedFrame(FFrames->ActiveFrame());
        active && FActiveChannel < static_cast<int32_t>(active->FHistoSelData.size()))
      UpdateHistoSelData(false, FHistoSelector, active->FHistoSelData[static_cast<size_t>(FActiveChannel)]);
    UpdateHistogrammer(false);
  }
  // A phasor stored without its harmonic is computed again.
  if (auto* phasor = frame ? GetAnaInterface<TPhasor>(frame, FActiveChannel) : nullptr) {
    if (phasor->Harmonics() < 1) {
      AnaLogInfo(AnalysisClassName() + ": Loading Phasorharmonics failed: Phasor Recalculated");
      RunPhasor();
    } else {
      CalcPhasorHist(dePhasor);
    }
  }
  CheckMethod(kPhasorNode, csDone, FitModelConfig);
  if (frame) {
    const TFittingMethod method = frame->FitterMethod();
    if (IsFixed(method)) {
      // Remembered so that RunFLIM can go on showing this node as available while another number
      // of fixed lifetimes is being fitted.
      FLastFixedNumExp = FFitterNumExpon;
      CheckMethod(FixedNodePath(FFitterNumExpon), csDone, FitModelConfig);
    } else if (IsVariable(method)) {
      CheckMethod(VariableNodePath(FFitterNumExpon), csDone, FitModelConfig);
    }
    FFitterMethod = method;
    SetSettingsPanels();
  }
  if (IsExtSWFLIMResult(Obj)) RestorePrototypeMatching(Obj);
  RestoreSection(Obj);
  // Runs after the layers, the phasor and the histogram selection are back, because applying the
  // restored mask fills the ROI page's histogram and phasor plot from them.
  if (!RestoreROIs(S)) return false;
  PageControl1->setCurrentIndex(std::clamp(S.TabIndex(), 0, 1));
  // Qt reports a page change only when the index really changes, so the method is also called
  // directly. If the signal has already run it, the second call finds both shared panels in place.
  PageControl1Change();
  SetChanged(false);
  return true;
}

bool TFLIMAnalysisWin::RestoreROIs(const TStoredAnalysis& S) {
  if (!FImageViewer || !FFrames) return true;
  // Display elements 1 (lifetime histogram), 3 (phasor plot) and 5 (image viewer).
  TROIElementList* histo = FHistoPlot ? HistoPlotROIGrid(*FHistoPlot, 0, -1) : nullptr;
  TROIElementList* phasor = FPhasorHistPlot ? HistoPlotROIGrid(*FPhasorHistPlot, 0, 0) : nullptr;
  TROIElementList& viewer = FImageViewer->VectorROI();
  const std::pair<int32_t, TROIElementList*> targets[] = {{1, histo}, {3, phasor}, {5, &viewer}};
  bool image = false;
  const int32_t numROIs = S.NumROIs();
  for (int32_t f = 0; f <= FFrames->Count(); ++f)
    for (int32_t r = 0; r < numROIs; ++r)
      for (auto [plot, list] : targets) {
        std::unique_ptr<TROIElement> element = S.ROIElement(f, plot, r);
        if (!element || !list) continue;
        // The plots' lists are emptied when their first ROI arrives, but the viewer's list is not:
        // an entry already present there makes the load fail below.
        if (r == 0 && list != &viewer) list->Clear();
        if (list->Items(r)) {
          SetLastError("Loading offline analysis: Expected no ROI to exist for ActiveROIIdx=" +
                       std::to_string(r));
          return false;
        }
        while (list->Count() <= r) list->Add(nullptr);
        // The list was filled up with null entries, so that ROI r always sits at index r: if only
        // ROI 2 was stored, the list is null, null, element.
        list->SetItems(r, std::move(element));
        image = image || list == &viewer;
      }
  for (THistogramPlot* plot : {FHistoPlot, FPhasorHistPlot})
    if (plot) HistoPlotRedrawROIs(*plot);
  FImageViewer->CalcFullBoolMap();
  FImageViewer->UpdateROIsMap();
  // With deNone the viewer's mask is applied as it stands and nothing is fitted, so the mask has
  // to be rebuilt by the two calls above first.
  if (image) ROIChangeFrom(deNone);
  FImageViewer->SetROISelectionModeStr(S.ROIButtonSelection());
  FImageViewer->SetROIBtnDown(S.ROIButtonDown());
  return true;
}

// Gives the integrated frame the stored whole-image fit, creating its decay data if needed, and
// shows it with the stored model selected. A stored selection below 0 counts as 0. Without a frame
// or a stored fit nothing changes.
void TFLIMAnalysisWin::RestoreInitialOverallGuess(TVMRObject* Stored) {
  TImageFrame* frame = GetIndexedFrame(-1);
  if (!frame) return;
  std::unique_ptr<TInitFLIMBase> fit = LoadInitFLIM(Stored, 0, false);
  if (!fit) return;
  if (!frame->GetDecayData(FActiveChannel))
    frame->SetDecayData(FActiveChannel, std::make_unique<TDecayData>());
  TDecayData* data = frame->GetDecayData(FActiveChannel);
  data->SetOverallFit(std::move(fit));
  TStoredAnalysis S(Stored);
  if (FFitVisu) {
    FFitVisu->SetLTFit(0, data->OverallFit());
    FFitVisu->SetClickedModel(std::max(0, S.SelectedModelIdx(false)));
    FFitVisu->Redraw();
  }
}

// ---- lifetime fitting ---------------------------------------------------------------------------

void TFLIMAnalysisWin::GetFittingMethodFromNode(const QTreeWidgetItem* Node, TFittingMethod& Method,
                                                int32_t& Number) const {
  // These values stay for a null node and for group nodes, whose paths match nothing below. Fast
  // FLIM and Phasor set a method but leave the number at -1; FIXED LIFETIMES|3 LIFETIMES gives
  // fmFixedLTMLE and 3.
  Method = fmNone;
  Number = -1;
  if (!Node) return;
  const std::string path = ItemPath(Node);
  if (path == kFastFLIMNode) Method = fmFastFLIM;
  if (path == kPhasorNode) Method = fmPhasor;
  for (int32_t n = 1; n <= 5; ++n) {
    if (path == FixedNodePath(n)) Method = fmFixedLTMLE, Number = n;
    if (path == VariableNodePath(n)) Method = fmVarLTMLE, Number = n;
    if (n >= 2 && path == PatternNodePath(n)) Method = fmPattern, Number = n;
  }
}

// Reads only FFitterMethod, so it has to be called after each change of that member. Both pages
// are switched, because each has its own phasor plot.
void TFLIMAnalysisWin::SetSettingsPanels() {
  PnlPhasorSett->setVisible(FFitterMethod == fmPhasor);
  PnlFLIMSett->setVisible(IsFixed(FFitterMethod) || IsVariable(FFitterMethod));
  CheckBoxFLIMFreeBkgr->setVisible(IsVariable(FFitterMethod));
  PnlPatternSett->setVisible(FFitterMethod == fmPattern);
  SetPhasorShown(Panel4, PnlContainerHisto, FHistoPlotPhasor, FFitterMethod == fmPhasor);
  SetPhasorShown(Panel7, PnlContainerROI, FHistoPlotPhasorROI, FFitterMethod == fmPhasor);
}

// Starts work only if the node asks for something new: a lifetime node when its number or method
// differs from the frame's, a pattern node when its number differs from FNumPatterns. Going from 2
// to 3 fixed lifetimes starts a fit, while returning to what the frame already holds only changes
// the display.
void TFLIMAnalysisWin::FitModelConfigChange(QTreeWidgetItem* Node) {
  TFittingMethod method;
  int32_t number;
  GetFittingMethodFromNode(Node, method, number);
  FFitterMethod = method;
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (IsFixed(method) || IsVariable(method)) {
    ShowPanel(FPlotFitVisu, true);
    // Forgetting the number makes a later click on the same pattern node run the matching again.
    FNumPatterns = -1;
    if (frame && (frame->NumExp() != number || frame->FitterMethod() != method)) {
      frame->SetNumExp(number);
      frame->SetFitterMethod(method);
      RunFLIM();
    }
    FFitterNumExpon = number;
    if (FFitVisu) {
      // The model with n lifetimes has index n - 1, here and in GetModelData.
      FFitVisu->SetClickedModel(number - 1);
      FFitVisu->Redraw();
    }
  } else if (method == fmPattern) {
    ShowPanel(FPlotFitVisu, false);
    if (number != FNumPatterns) {
      FNumPatterns = number;
      RunPrototypeMatching();
    }
  }
  // A finished pattern match becomes merely allowed again, which also keeps ReadOutPixelFit from
  // using the pattern model.
  if ((IsFixed(method) || IsVariable(method)) && FClusteringState == csPattMatDone)
    FClusteringState = csPattMatAllowed;
  SetSettingsPanels();
}

// Fits the active frame with the method and number stored in that frame, so callers set those
// first. On success the window is disabled until FitThreadEndEvent. If the starter refuses, the
// nodes get their former marks back, the user is told why and the result is false.
bool TFLIMAnalysisWin::RunFLIM() {
  FOpeningFLIM = false;
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame || !FFitterStarter) return false;
  const TFittingMethod method = frame->FitterMethod();
  const int32_t n = frame->NumExp();
  // What the nodes showed, so that a start that fails can put them back.
  std::map<std::string, TCheckStatus> before;
  for (int32_t i = 1; i <= 5; ++i) {
    before[FixedNodePath(i)] = NodeStatus(FixedNodePath(i));
    before[VariableNodePath(i)] = NodeStatus(VariableNodePath(i));
  }
  if (IsVariable(method)) {
    for (int32_t i = 1; i <= 5; ++i)
      CheckMethod(VariableNodePath(i), i == n ? csRunning : csNone, FitModelConfig);
  } else if (IsFixed(method)) {
    // The node of the last fixed fit stays available during the run: with 3 lifetimes running
    // after a fit with 2, the five nodes show none, available, running, none, none.
    for (int32_t i = 1; i <= 5; ++i)
      CheckMethod(FixedNodePath(i),
                  i == n                  ? csRunning
                  : i == FLastFixedNumExp ? csAvailable
                                          : csNone,
                  FitModelConfig);
    // Cluster results rest on the fixed fit they were made for, so they go before the new one
    // starts, and OnFLIMEnd begins a fresh clustering. A variable fit keeps them at this point.
    frame->SetClusterResult(nullptr);
    FreeClusterThread();
  }
  // Has to be read before StartFitter, as it tells the two reasons for a refusal apart.
  const bool wasRunning = !FFitterStarter->GetIsFinished();
  if (FFitterStarter->StartFitter()) {
    ++FFitStarts;
    setEnabled(false);
    return true;
  }
  // A start that failed leaves nothing running: the tree shows what it showed before, and the
  // user learns why nothing happens.
  for (const auto& [path, status] : before) CheckMethod(path, status, FitModelConfig);
  const std::string reason = wasRunning ? "Lifetime fit not started: another fit is still running."
                                        : "Lifetime fit not started: the fitter refused the settings.";
  AnaLogInfo(AnalysisClassName() + ": " + reason);
  ShowFailure(reason);
  return false;
}

// Hands the starter what the next fit needs, from the active frame, the whole-image fit and the
// controls. A pattern fit branches off to its own settings; a lifetime fit also gets an interface
// to receive its result.
void TFLIMAnalysisWin::SetFitterParams() {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame || !FFitterStarter) return;
  TFitterStarter& s = *FFitterStarter;
  s.SetActiveChannel(FActiveChannel);
  // A frame that was never fitted has fmNone, and the window's own method stands in for it.
  s.SetFittingMethod(frame->FitterMethod() == fmNone ? FFitterMethod : frame->FitterMethod());
  s.SetFrameNr(FFrames->ActiveFrame());
  s.SetIntPropImgLayer(frame->GetIntensity(FActiveChannel));
  s.SetLTPropImgLayer(frame->GetFastLT(FActiveChannel));
  s.SetNumExp(frame->NumExp());
  TDecayData* data = frame->GetDecayData(FActiveChannel);
  if (FFitVisu && data) {
    // The visualiser may show a calculated fit that is a different object from the stored one. It
    // is copied over, so that the pixels are fitted from what the user sees.
    if (auto* shown = FFitVisu->GetDecayFit(0);
        shown && shown->IsCalculated() && data->OverallFit() && shown != data->OverallFit())
      data->OverallFit()->Assign(shown);
  }
  s.SetOverallfit(data ? data->OverallFit() : nullptr);
  s.SetPixDecCache(ActivePixelDecayCache());
  // The flag says that the window still owns an interface no frame adopted. The starter lets go of
  // it before it is freed, and only then may a new one be made below.
  if (FITFNeedsFree) {
    if (s.AnaIntrfc() == FOwnedITF.get()) s.SetAnaIntrfc(nullptr);
    FOwnedITF.reset();
    FITFNeedsFree = false;
  }
  if (FFitterMethod == fmPattern && FNumPatterns >= 2) {
    SetPatternFitterParams(frame);
    return;
  }
  s.SetNumPattern(-1);
  s.OnFittingEnd = [this](TFitterStarter*) { OnFLIMEnd(); };
  s.SetPixBinning(FFLIMBins ? static_cast<int32_t>(FFLIMBins->Value()) : 1);
  s.SetPosAmp(CheckBoxFLIMPositive && CheckBoxFLIMPositive->isChecked());
  s.SetFreeBackground(CheckBoxFLIMFreeBkgr && CheckBoxFLIMFreeBkgr->isChecked());
  // An interface the frame already has is used again. Otherwise the window makes one and owns it
  // until AdoptFitterOutput moves it into the frame.
  TImgAnaITF* itf = GetAnaInterface(frame, TFLIM::StaticClass(), FActiveChannel);
  if (!itf) {
    FOwnedITF = TImgAnaITF::Create(TFLIM::StaticClass(), FActiveChannel);
    FITFNeedsFree = true;
    itf = FOwnedITF.get();
  }
  itf->SetDispName("FLIM");
  s.SetAnaIntrfc(itf);
}

// Moves the starter's output layers into the frame, lists them in a new analysis index and ties
// that index to the interface of the given class. Returns that interface, or null if neither the
// frame nor the window has one.
TImgAnaITF* TFLIMAnalysisWin::AdoptFitterOutput(TImageFrame* Frame, TImgAnaITFClass Cls) {
  TFitterStarter& s = *FFitterStarter;
  auto index = std::make_unique<TAnalysisIndex>();
  index->SetAnaITFType(Cls);
  index->SetAnaCh(FActiveChannel);
  for (int32_t i = 0; i < s.GetNumOutputLayer(); ++i) {
    TImageLayer* layer = s.GetOutputLayer(i);
    if (!layer) continue;
    // The slot is emptied before the frame gets the layer, so that starter and frame do not both
    // hold it.
    s.SetOutputLayer(i, nullptr);
    index->FParameterLayers.push_back(layer);
    Frame->Add(layer);
  }
  // A frame without the interface adopts the starter's, which the window held until now.
  TImgAnaITF* itf = GetAnaInterface(Frame, Cls, FActiveChannel);
  if (!itf && FITFNeedsFree && FOwnedITF && s.AnaIntrfc() == FOwnedITF.get()) {
    if (FActiveChannel < static_cast<int32_t>(FAvailableAnas.size()) &&
        FAvailableAnas[static_cast<size_t>(FActiveChannel)]->NumAnaCh() > 0)
      FOwnedITF->SetAnaCh(0, FAvailableAnas[static_cast<size_t>(FActiveChannel)]->GetAnaCh(0));
    Frame->FImgAnaITFList.push_back(std::move(FOwnedITF));
    itf = Frame->FImgAnaITFList.back().get();
    // FOwnedITF is empty after the move; with the flag cleared, SetFitterParams no longer takes
    // the interface for the window's own.
    FITFNeedsFree = false;
  }
  // The interface keeps a plain pointer. It stays valid below, because moving the unique_ptr into
  // FIndex does not move the index itself.
  if (itf) itf->SetLayerIndex(index.get());
  Frame->FIndex.push_back(std::move(index));
  return itf;
}

// Takes over a finished lifetime fit: marks the tree, removes the channel's earlier fit results,
// adopts the new layers, refreshes views and histograms and, after a fixed fit, starts the
// clustering. It works on the frame the fit was started for, which need not be the active one.
void TFLIMAnalysisWin::OnFLIMEnd() {
  // The mark is read before anything else, because refreshing the histograms below sets it.
  const bool opening = std::exchange(FOpeningFLIM, false), changedBefore = GetChanged();
  TFitterStarter& s = *FFitterStarter;
  TImageFrame* frame = GetIndexedFrame(s.FrameNr());
  if (!frame) return;
  frame->SetNumExp(s.NumExp());
  frame->SetFitterMethod(s.FittingMethod());
  const TFittingMethod method = frame->FitterMethod();
  const int32_t n = frame->NumExp();
  for (int32_t i = 1; i <= 5; ++i) {
    CheckMethod(FixedNodePath(i),
                i == n && IsFixed(method) ? csDone
                : i == FLastFixedNumExp   ? csAvailable
                                          : csNone,
                FitModelConfig);
    CheckMethod(VariableNodePath(i), i == n && IsVariable(method) ? csDone : csNone, FitModelConfig);
  }
  for (int32_t i = 2; i <= 5; ++i) CheckMethod(PatternNodePath(i), csNone, FitModelConfig);

  UpdateUserDefRepr(0, 0, frame, FImageViewer, FActiveChannel);
  // The interfaces let go of their index before the loop below frees the indices.
  for (auto& itf : frame->FImgAnaITFList)
    if (itf->AnalysisIdx() == FActiveChannel && itf->ClassType()->InheritsFrom(TFitterAnaITF::StaticClass()))
      itf->SetLayerIndex(nullptr);
  // The loop moves on only past entries it keeps: after a removal the next index has slipped to
  // the same place.
  for (size_t i = 0; i < frame->FIndex.size();) {
    TAnalysisIndex* index = frame->FIndex[i].get();
    if (index->AnaCh() == FActiveChannel && index->AnaITFType() &&
        index->AnaITFType()->InheritsFrom(TFitterAnaITF::StaticClass())) {
      // Position and number of the layers about to go are passed on while the frame can still find
      // them; -1 stands for an index without layers.
      const int32_t first =
          index->FParameterLayers.empty() ? -1 : frame->IndexOf(index->FParameterLayers.front());
      UpdateUserDefRepr(first, static_cast<int32_t>(index->FParameterLayers.size()), frame, FImageViewer,
                        FActiveChannel);
      frame->ClearSingleAnalysisIndex(index);
      // The frame may have dropped the index itself; look again from the same place.
      if (i < frame->FIndex.size() && frame->FIndex[i].get() == index)
        frame->FIndex.erase(frame->FIndex.begin() + static_cast<ptrdiff_t>(i));
      UpdateRepresentations(true);
      continue;
    }
    ++i;
  }
  // The pattern result belonged to the earlier fit. If its interface stayed, UpdateRepresentations
  // would prefer it to the new lifetime fit.
  std::erase_if(frame->FImgAnaITFList, [this](const std::unique_ptr<TImgAnaITF>& itf) {
    return itf->AnalysisIdx() == FActiveChannel && itf->ClassType() == TCluster::StaticClass();
  });

  AdoptFitterOutput(frame, TFLIM::StaticClass());
  frame->UpdateLayer();
  if (FFrames->ActiveFrame() == s.FrameNr()) UpdateRepresentations(false);
  if (PnlSec && PnlSec->isVisible()) UpdateSection();
  if (FImageViewer) FImageViewer->ExpandAnalysis("FLIM");
  const bool roiPage = PageControl1->currentIndex() == 1;
  UpdateHistogrammer(roiPage);
  UpdateHistogrammer(!roiPage);
  // The run started by the opening puts back the mark read at the top; any other fit marks the
  // window as changed.
  SetChanged(changedBefore || !opening);
  SetPhasorLifetimes(n);
  if (IsFixed(method)) {
    // The old node is cleared before the new one is marked. After a repeated fit with the same
    // number both are the same node, and the reverse order would wipe its mark.
    if (FLastFixedNumExp >= 1 && FLastFixedNumExp <= 5)
      CheckMethod(FixedNodePath(FLastFixedNumExp), csNone, FitModelConfig);
    FLastFixedNumExp = n;
    CheckMethod(FixedNodePath(n), csDone, FitModelConfig);
    FNumPatterns = -1;
    // Every fixed fit gets its own clustering: the patterns of a later pattern fit come from it.
    FreeClusterThread();
    // 2 and 5 are also the smallest and largest number of species the tree offers.
    FClusterThread = ClusterDecays(frame, FActiveChannel, 2, 5);
  }
  if (FFitVisu) {
    FFitVisu->SetClickedModel(n - 1);
    FFitVisu->Redraw();
  }
}

// ---- phasor -------------------------------------------------------------------------------------

bool TFLIMAnalysisWin::RunPhasor() {
  FOpeningPhasor = false;
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame) return false;
  CheckMethod(kPhasorNode, csRunning, FitModelConfig);
  TImageLayer* intensity = frame->GetIntensity(FActiveChannel);
  TChannelSet channels;
  if (TVMRImagePixValue* image = FLIMResultIntensity(GetLoadedAnalyses(0)))
    channels = image->GetLogChannels();
  const int32_t syncInChannels = CalcFPhasorSyncInChannels(GetLoadedAnalyses(0), channels);
  const int32_t n = FFitterNumExpon;
  TImageFrame* integrated = GetIndexedFrame(-1);
  TDecayData* data = integrated ? integrated->GetDecayData(FActiveChannel) : nullptr;
  // The phasor needs the instrument response and a lifetime of the whole-image fit, which are
  // taken from the integrated frame even when another frame is active.
  TModelDataExp* model =
      data && data->OverallFit() && n >= 1 ? data->OverallFit()->GetModelData(n - 1) : nullptr;
  const TOneFrameBuffer* cache = ActivePixelDecayCache();
  if (!model || !cache || !intensity) {
    // Nothing runs: the node must not go on showing a run, and the user learns why.
    AnaLogError(AnalysisClassName() + ": Phasor: InitFit is missing");
    CheckMethod(kPhasorNode, csNone, FitModelConfig);
    ShowFailure("Phasor: InitFit is missing");
    return false;
  }
  setEnabled(false);
  auto thread =
      std::make_shared<TPixelatedPhasor>(cache, model->IRF(), syncInChannels, "Phasor analysis", false, 1);
  // The last of the model's n lifetimes decides the harmonic.
  thread->SetHarmonics(PhasorHarmonic(FSyncRate, model->GetFLifetime(n - 1), syncInChannels));
  thread->SetPointsbinning(FPhasorBins ? static_cast<int32_t>(std::nearbyint(FPhasorBins->Value())) : 1);
  thread->ClearOutputLayers();
  for (int32_t i = 0; i < 2; ++i) {
    auto layer = std::make_unique<TImageLayer>();
    if (TImageLayer* fast = frame->GetFastLT(FActiveChannel)) layer->CopyPropertiesFrom(fast);
    // release hands the layer over to the thread, from which OnPhasorEnd has them adopted by the
    // frame.
    thread->SetOutputLayer(i, layer.release());
  }
  thread->SetOnPhasorEnd([this](TPixelatedPhasor* sender) { OnPhasorEnd(sender); });
  thread->SetOnThreadEnd([this] { FitThreadEndEvent(); });
  thread->SetChannel(0);
  // Only the id is kept. WorkersRunning and StopWorkers look the thread up by it each time and
  // accept that it is gone.
  FPhasorThreadId = StartProgressThread(std::move(thread));
  return true;
}

// Files the two phasor layers in the active frame and fills both phasor plots from them. The
// changed mark is handled as in OnFLIMEnd: an opening run leaves it as it was.
void TFLIMAnalysisWin::OnPhasorEnd(TPixelatedPhasor* Sender) {
  const bool opening = std::exchange(FOpeningPhasor, false), changedBefore = GetChanged();
  CheckMethod(kPhasorNode, csDone, FitModelConfig);
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame || !Sender) return;
  TPhasor* phasor =
      AdoptPhasorLayers(frame, Sender, CheckBoxPhasorWeightIntens && CheckBoxPhasorWeightIntens->isChecked());
  UpdateRepresentations(false);
  CalcPhasorHist(dePhasor);
  CalcPhasorHist(dePhasorROI);
  for (TImageLayer* layer : {phasor->GetPhasorX(), phasor->GetPhasorY()})
    if (layer) layer->UpdateStats(nullptr, nullptr);
  SetChanged(changedBefore || !opening);
}

// The fit and the phasor both report their end here, in either order. After an opening they
// overlap, so the first to end leaves the window disabled and the second enables it.
void TFLIMAnalysisWin::FitThreadEndEvent() {
  setEnabled(!WorkersRunning());
}

// A phasor thread that can no longer be found counts as ended.
bool TFLIMAnalysisWin::WorkersRunning() const {
  if (FFitterStarter && !FFitterStarter->GetIsFinished()) return true;
  const std::shared_ptr<TProgressThread> phasor = FindProgressThread(FPhasorThreadId);
  return phasor && !phasor->Finished();
}

void TFLIMAnalysisWin::InitSearchButtonClick() {
  FDoRecalcFLIM = true;
  InitSearchButton->setEnabled(false);
  FindInit(false, 0, 0, false);
  InitSearchButton->setEnabled(true);
}

void TFLIMAnalysisWin::InitSearchROIButtonClick() {
  FDoRecalcFLIM = true;
  InitSearchROI->setEnabled(false);
  FindInitROI(ActiveROIIdx(), false, 0, 0, false);
  InitSearchROI->setEnabled(true);
}

void TFLIMAnalysisWin::CheckBoxFullStatsClick() {
  const bool show = CheckBoxFullStats->isChecked();
  ToggleFullStats(show, false);
  // The decay plot under the initial fit shows the same uncorrected decay.
  if (TCurve* org = OverallInitPlot.OrgDecay) {
    if (show && FFitVisu && FFitVisu->OrgCurve())
      org->CopyPointsFrom(*FFitVisu->OrgCurve());
    else
      org->Clear();
    OverallInitPlot.Plot->Rescale();
    OverallInitPlot.Plot->Redraw();
  }
}
void TFLIMAnalysisWin::CheckBoxFullStatsROIClick() {
  ToggleFullStats(CheckBoxFullStatsROI->isChecked(), true);
}

// The box asks for positive amplitudes while the visualisers are told whether negative ones are
// allowed, hence the negation.
void TFLIMAnalysisWin::CheckBoxFLIMPositiveClick() {
  for (TFittingVisualizerGPU* v : {FFitVisu, FFitVisuROI})
    if (v) v->SetSingleFitAllowNegAmpl(!CheckBoxFLIMPositive->isChecked());
}

void TFLIMAnalysisWin::ViewOverPixel(int32_t X, int32_t Y) {
  if (X < 0 || Y < 0) {
    // The pointer left the image: the initial fit comes back.
    ShowPanel(FPlotFitVisu, true);
    return;
  }
  ShowPanel(FPlotFitVisu, false);
  // The uncorrected decay is that of the whole image and has no counterpart for a single pixel.
  if (OverallInitPlot.OrgDecay) OverallInitPlot.OrgDecay->Clear();
  ReadOutPixelFit(X, Y);
}

// Rebuilds one pixel's decay and its fitted model from the result layers and shows both with
// residuals and chi-square. First come the counts per bin, then the model m in the same unit, then
// the curves. It returns before changing any curve if a frame other than the integrated one is
// active, the pixel lies outside or no usable fit exists.
void TFLIMAnalysisWin::ReadOutPixelFit(int32_t X, int32_t Y) {
  ShowPanel(FPlotFitVisu, false);
  if (!FFrames || FFrames->ActiveFrame() != -1 || !OverallInitPlot.Plot) return;
  TImageFrame* frame = GetIndexedFrame(-1);
  if (!frame) return;
  constexpr int32_t K = kOFBHistogramBins;
  // The pixel's channel counts: from the decay cache, else line Y of the photon file summed over
  // its frames for the intensity image's detector channels.
  std::array<double, K> counts{};
  if (const TOneFrameBuffer* cache = ActivePixelDecayCache()) {
    if (X >= cache->PixX() || Y >= cache->PixY()) return;
    // The cache is addressed by line and then column, the image layers by column and then line.
    const TOFBHistogram& cached = cache->Histogram(Y, X);
    for (int32_t k = 0; k < K; ++k) counts[static_cast<size_t>(k)] = cached.Data[static_cast<size_t>(k)];
  } else {
    auto* sdvr = FVMRSDVR ? dynamic_cast<TSDVRLoader*>(FVMRSDVR->GetSDVR()) : nullptr;
    TVMRImagePixValue* image = FLIMResultIntensity(GetLoadedAnalyses(0));
    THistogramLine line;
    if (!sdvr || !image || !frame->GetIntensity(FActiveChannel) ||
        !sdvr->GetLineDecay(-1, Y, image->GetLogChannels(), line) || X >= static_cast<int32_t>(line.size()))
      return;
    const THistogram& pixel = line[static_cast<size_t>(X)];
    for (int32_t k = 0; k < K && k < kSDVRMaxBins; ++k)
      counts[static_cast<size_t>(k)] = pixel.Data[static_cast<size_t>(k)];
  }
  // A missing layer or a pixel outside it reads as 0, so that an absent background or amplitude
  // adds nothing to the model.
  auto at = [X, Y](const TImageLayer* l) {
    return l && X < l->Width() && Y < l->Height()
               ? static_cast<double>(l->Data()[static_cast<size_t>(X)][static_cast<size_t>(Y)])
               : 0.0;
  };
  // Never less than 1, also beyond the end of the table, because the values drawn below are
  // divided by it.
  auto width = [this](int32_t k) {
    return k < static_cast<int32_t>(FOverallDecayBinWidth.size())
               ? std::max(1, FOverallDecayBinWidth[static_cast<size_t>(k)])
               : 1;
  };
  std::array<double, K> m{};
  const std::vector<int32_t>* maskOf = nullptr;
  int32_t P = 0;
  auto* cluster = GetAnaInterface<TCluster>(frame, FActiveChannel);
  const TClusterResult* clusters = frame->ClusterResult();
  if ((FClusteringState == csPattMatDone || FClusteringState == csPattMatDoneLoaded) &&
      FFitterMethod == fmPattern && cluster && cluster->LayerIndex() && clusters) {
    // The pixel as the pattern fit saw it: its background on the background pattern plus each
    // species' amplitude on that species' pattern.
    const int32_t species = cluster->NumSpecies();
    const TSingleMatrix patterns = clusters->GetPatterns(species);
    const std::vector<float>& bg = clusters->BGPattern();
    if (species < 1 || static_cast<int32_t>(patterns.size()) < species) return;
    const double background = at(cluster->GetBkgr());
    for (int32_t k = 0; k < K; ++k) {
      double v = k < static_cast<int32_t>(bg.size()) ? background * bg[static_cast<size_t>(k)] : 0;
      for (int32_t s = 0; s < species; ++s) {
        const std::vector<float>& pattern = patterns[static_cast<size_t>(s)];
        if (k < static_cast<int32_t>(pattern.size()))
          v += at(cluster->GetPat(s)) * pattern[static_cast<size_t>(k)];
      }
      m[static_cast<size_t>(k)] = v;
    }
    // One amplitude per species and the background: 3 species make 4 fitted values.
    P = species + 1;
    maskOf = &cluster->DecayMask();
  } else {
    auto* flim = GetAnaInterface<TFLIM>(frame, FActiveChannel);
    TModelDataExp* model = flim ? flim->ModelData() : nullptr;
    if (!flim || !flim->LayerIndex() || !model || flim->NumExp() < 1 || flim->FitterMethod() == fmNone)
      return;
    const int32_t n = flim->NumExp();
    const bool variable = IsVariable(flim->FitterMethod());
    // Fitted values per pixel, needed for the chi-square: n amplitudes and the background, plus n
    // lifetimes if these vary. For n = 2 that is 3 or 5.
    P = variable ? 2 * n + 1 : n + 1;
    const double background = at(flim->GetBkgr());
    if (!variable) {
      const auto& curves = model->ExpDecays();
      // Curve 0 is the background and curve i + 1 belongs to lifetime i, so n lifetimes need n + 1
      // curves.
      if (static_cast<int32_t>(curves.size()) < n + 1) return;
      for (int32_t k = 0; k < K; ++k) {
        double v =
            k < static_cast<int32_t>(curves[0].size()) ? background * curves[0][static_cast<size_t>(k)] : 0;
        for (int32_t i = 0; i < n; ++i) {
          const auto& c = curves[static_cast<size_t>(i + 1)];
          if (k < static_cast<int32_t>(c.size())) v += at(flim->GetAmp(i)) * c[static_cast<size_t>(k)];
        }
        m[static_cast<size_t>(k)] = v;
      }
    } else {
      const std::vector<float>& irf = model->IRF();
      // The background is held per unit of bin width here: 0.5 in a bin of width 4 gives 2 counts.
      for (int32_t k = 0; k < K; ++k) m[static_cast<size_t>(k)] = background * width(k);
      for (int32_t i = 0; i < n; ++i) {
        const double a = at(flim->GetAmp(i)), tau = at(flim->GetLT(i));
        // A lifetime of 0 or NaN would spoil the exponent below, so such a component is left out.
        if (!(tau > 0)) continue;
        // The factor by which the decay falls over one bin, taken at bin 2, where the recursion
        // starts. With a bin one tenth as long as the lifetime it is exp(-0.1), about 0.905.
        float g = std::exp(static_cast<float>(-width(2) * FDecayResolution / tau));
        float h = 0;
        for (int32_t k = 0; k < K; ++k) {
          const float e = k < static_cast<int32_t>(irf.size())
                              ? static_cast<float>(a * irf[static_cast<size_t>(k)])
                              : 0.0f;
          // Where the bins widen, the carried value averages over the two halves of the new bin.
          if (k > 2 && width(k) != width(k - 1)) {
            // This step is made for a width that doubles: the carried value is averaged over one
            // and two old bins, and g is squared to span the new bin. With h = 100 and g = 0.9 it
            // carries 100 * (0.81 + 0.9) / 2 = 85.5, and g becomes 0.81.
            h = h * (g * g + g) / 2 + e;
            g = g * g;
          } else {
            h = h * g + e;
          }
          // The first two bins carry nothing on, so the convolution with the instrument response
          // begins at bin 2.
          if (k < 2) h = 0;
          // h is a value per unit of width; the product gives counts, the unit of the measured
          // bins.
          m[static_cast<size_t>(k)] += h * width(k);
        }
      }
    }
    maskOf = &flim->DecayMask();
  }
  const std::vector<int32_t>& mask = *maskOf;
  std::vector<double> dx(K), dy(K), fx, fy, ry;
  double chi = 0;
  for (int32_t k = 0; k < K; ++k) {
    const double x = k < static_cast<int32_t>(FxAxis.size()) ? FxAxis[static_cast<size_t>(k)] : k;
    const double c = counts[static_cast<size_t>(k)];
    dx[static_cast<size_t>(k)] = x;
    // Drawn per unit of width, so that the curve does not jump where the bins widen: 40 counts in
    // a bin of width 4 are shown as 10.
    dy[static_cast<size_t>(k)] = c / width(k);
    // Masked bins, and those beyond the end of the mask, show in the decay but have no part in the
    // fit curve, the residuals or chi-square.
    if (k >= static_cast<int32_t>(mask.size()) || mask[static_cast<size_t>(k)] <= 0) continue;
    const double mk = m[static_cast<size_t>(k)];
    // The residual in units of the expected noise, with the model as variance: 12 counts against 9
    // give 3 / 3 = 1. The floor of 0.1 keeps the root defined and above zero where the model is 0
    // or negative.
    const double r = (c - mk) / std::sqrt(std::max(mk, 0.1));
    fx.push_back(x);
    fy.push_back(mk / width(k));
    ry.push_back(r);
    chi += r * r;
  }
  TFitPlotData& p = OverallInitPlot;
  p.Decay->Update(dx, dy);
  p.Fit->Update(fx, fy);
  p.Resids->Update(fx, ry);
  if (FxAxis.size() >= static_cast<size_t>(K) && !mask.empty()) {
    TFitRange range;
    calcRangeFromMask(FxAxis, mask, range);
    p.DecayRangeMarkers[0]->SetX(range.LowerLimit);
    p.DecayRangeMarkers[1]->SetX(range.UpperLimit);
  }
  for (TCurve* pattern : p.ScaledPatterns) pattern->Clear();
  for (TCurve* c : {p.Decay, p.Fit, p.Resids}) c->RecalcStatistics();
  const int32_t points = static_cast<int32_t>(fx.size());
  // Divides by points minus fitted values: 100 points with P = 3 divide by 97. Without more points
  // than fitted values there is nothing to divide by, and NaN is passed instead.
  p.Plot->SetChiSquare(points > P ? chi / (points - P) : std::numeric_limits<double>::quiet_NaN());
  p.Plot->Rescale();
  p.Plot->Redraw();
}

// The method panel and the histogram selector exist once and move to whichever page is shown. Each
// is left alone if it is already there, so repeated calls change nothing.
void TFLIMAnalysisWin::PageControl1Change() {
  const bool roi = PageControl1->currentIndex() == 1;
  QWidget* page = roi ? TabROI : TabImage;
  if (Panel6 && Panel6->parentWidget() != page) {
    Panel6->setParent(page);
    // Place 1 is directly below the plots on both pages.
    if (auto* l = qobject_cast<QVBoxLayout*>(page->layout())) l->insertWidget(1, Panel6, 1);
    // Qt hides a widget when its parent changes, so it has to be shown again; the same goes for
    // the selector below.
    Panel6->show();
  }
  if (FHistoSelector) {
    QWidget* container = roi ? PnlContainerROI : PnlContainerHisto;
    if (FHistoSelector->parentWidget() != container) {
      FHistoSelector->setParent(container);
      container->layout()->addWidget(FHistoSelector);
      FHistoSelector->show();
    }
  }
  FROIIsActive = roi;
}

// Builds the viewer's views from the layers and interfaces the frame has now, so it has to run
// after either changed. With NoPaint the repaint is left to the caller, as in the loop of
// OnFLIMEnd that removes several results.
void TFLIMAnalysisWin::UpdateRepresentations(bool NoPaint) {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame || !FImageViewer || !FImageData) return;
  FImageViewer->RemoveImage(FImageData.get());
  FImageViewer->AddImage(FImageData.get());
  TRepresentation* rep = FImageViewer->NewRepresentation("FastFLIM", true);
  if (rep) {
    // A negative result means the layer could not be added; layer 0 then stands in for the
    // intensity and layer 1 for the fast lifetime.
    if (AddIntesToRep(frame, rep, FActiveChannel) < 0) rep->AddIndex(0, 0);
    if (AddFastLTToRep(frame, rep, FActiveChannel) < 0) rep->AddIndex(0, 1);
  }
  // A pattern result takes precedence over the lifetime fit. Both are used through TFitterAnaITF,
  // so the views below are built the same way for either.
  auto* fitter = static_cast<TFitterAnaITF*>(GetAnaInterface(frame, TCluster::StaticClass(), FActiveChannel));
  if (!fitter)
    fitter = static_cast<TFitterAnaITF*>(GetAnaInterface(frame, TFLIM::StaticClass(), FActiveChannel));
  if (fitter && fitter->LayerIndex() && fitter->GetNumAmps() > 0) {
    if (TRepresentation* amps = FImageViewer->NewRepresentation("Amplitudes", true))
      for (int32_t i = 0; i < fitter->GetNumAmps(); ++i)
        if (TImageLayer* l = fitter->GetAmp(i)) amps->AddIndex(0, frame->IndexOf(l));
    if (TRepresentation* quality = FImageViewer->NewRepresentation("Fit Quality", true)) {
      if (TImageLayer* l = frame->GetIntensity(FActiveChannel)) quality->AddIndex(0, frame->IndexOf(l));
      if (TImageLayer* l = fitter->GetChi2()) quality->AddIndex(0, frame->IndexOf(l));
      quality->SetMinimized(true);
    }
  }
  MakeClusterRepresentations(false);
  UpdateFixedReprStates(FActiveChannel, frame, FImageViewer);
  if (!NoPaint) FImageViewer->update();
}

// ---- histograms -----------------------------------------------------------------------------

TGetValue TFLIMAnalysisWin::ValueSource(TImageFrame*) const {
  // The values come from the frame that is active when the histogrammer asks, not from the frame
  // passed to ValueSource, so the active frame must not change in between.
  return [this](THistogrammer*, int32_t layer, int32_t pixel, double& value) {
    value = ActiveFrameValue(layer, pixel);
  };
}

// Rebuilds the lifetime histogram of one page from the selector's range, bins, weighting and
// selected items. Fitted lifetimes appear as one histogram each if they vary from pixel to pixel,
// and as markers if they are fixed.
void TFLIMAnalysisWin::UpdateHistogrammer(bool ROI) {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  THistogrammer* h = Histogrammer(ROI);
  THistogramPlot* plot = ROI ? FHistoPlotROI : FHistoPlot;
  if (!frame || !h || !plot || !FHistoSelector) return;
  h->Clear();
  HistoPlotHideMarkers(*plot);
  // The lower limit is at least 0.001, which leaves pixels with the value 0 outside the range. An
  // upper limit not above it is raised by a tenth and shown in the selector: 5 to 5 becomes 5 to
  // 5.5.
  const double from = std::max(FHistoSelector->HistoMin(), 0.001);
  double to = FHistoSelector->HistoMax();
  if (from >= to) {
    to = from * 1.1;
    FHistoSelector->SetHistoMax(to);
  }
  const int32_t bins = FHistoSelector->HistoBin();
  const TGetValue value = ValueSource(frame);
  if (FHistoSelector->ImageWeightingScheme() == iwsIntensity)
    if (TImageLayer* intensity = frame->GetIntensity(FActiveChannel))
      h->AddWeighting(frame->IndexOf(intensity), value);
  // The histogrammer knows a layer only by its number in the frame, so layers the frame does not
  // hold are skipped.
  auto add = [&](const TImageLayer* layer, TColor color) {
    if (layer && frame->IndexOf(layer) >= 0)
      h->AddParameter("t", frame->IndexOf(layer), from, to, bins, value, axX, false, false, "ns",
                      static_cast<int32_t>(color), false);
  };
  auto* fast = GetAnaInterface<TFastFLIM>(frame, FActiveChannel);
  auto* flim = GetAnaInterface<TFLIM>(frame, FActiveChannel);
  const bool hasFit = flim && flim->LayerIndex();
  if (FHistoSelector->GetSelected(0) && fast) add(fast->GetFastLT(), FHistoSelector->GetIndicatorColors(0));
  if (FHistoSelector->GetSelected(1) && hasFit) add(flim->GetALT(), FHistoSelector->GetIndicatorColors(1));
  if (FHistoSelector->GetSelected(2) && hasFit)
    add(flim->GetALTIntens(), FHistoSelector->GetIndicatorColors(2));
  const bool fitted = FHistoSelector->GetSelected(3) && hasFit;
  if (fitted && flim->LTOn())
    for (int32_t i = 0; i < flim->NumExp(); ++i) add(flim->GetLT(i), IndexToColor(i, flim->NumExp()));
  if (h->GetNumX() + h->GetNumY() == 0) {
    HistoPlotClear(*plot);
  } else {
    TImageLayer* first = frame->Count() > 0 ? frame->Items(0) : nullptr;
    h->SetNumValues(first ? first->Width() * first->Height() : 0);
    // Either page can be calculated while the other is shown, so the flag is switched for the
    // calculation and then put back.
    const bool roiWas = FROIIsActive;
    FROIIsActive = ROI;
    h->RecalcHistogram();
    CreateHistoCurves(h, plot);
    FROIIsActive = roiWas;
    SetChanged(true);
  }
  if (fitted && !flim->LTOn()) {
    // Fixed lifetimes are one value for the whole image: markers instead of histograms.
    const int32_t n = flim->NumExp();
    TDecayData* data = frame->GetDecayData(FActiveChannel);
    TInitFLIMBase* fit = nullptr;
    // The ROI page uses the fit of the first ROI. The overall fit stands in only if there is no
    // ROI entry at all: an entry without a fit gives no markers rather than those of the whole
    // image.
    if (data && ROI && data->ROIDecayFitListCount() > 0) fit = data->GetListEntry(0)->ROIInitFit();
    if (!fit && data && !(ROI && data->ROIDecayFitListCount() > 0)) fit = data->OverallFit();
    if (TModelDataExp* model = fit && n >= 1 ? fit->GetModelData(n - 1) : nullptr) {
      for (int32_t i = 0; i < n; ++i) {
        // The model holds seconds and the plot shows nanoseconds: 2.5e-9 becomes the label 2.50
        // ns.
        const double tau = model->GetFLifetime(i) * 1e9;
        char label[64];
        std::snprintf(label, sizeof label, "t [%d]: %.2f ns", i + 1, tau);
        HistoPlotAddLTMarker(*plot, tau, IndexToColor(i, n), label);
      }
    }
    HistoPlotRescaleRedraw(*plot);
  }
  CopyHistogrammer(h, frame->Histogrammer());
}

// Fills one of the two phasor plots with a histogram built anew on each call, and passes the
// lifetimes of the fit that page shows. Without phasor layers the plot is left as it is.
void TFLIMAnalysisWin::CalcPhasorHist(TDisplayElement Element) {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  auto* phasor = frame ? GetAnaInterface<TPhasor>(frame, FActiveChannel) : nullptr;
  if (!phasor || !phasor->LayerIndex() || !phasor->GetPhasorX() || !phasor->GetPhasorY()) return;
  const bool roi = Element == dePhasorROI;
  TFittingVisualizerGPU* visu = roi ? FFitVisuROI : FFitVisu;
  TInitFLIMBase* fit = visu ? visu->GetDecayFit(0) : nullptr;
  int32_t n = frame->NumExp();
  // With n = 0 no lifetimes are handed to the plot: a ROI without its own fit must not show
  // foreign ones, and a pattern fit has none.
  if ((roi && !fit) || FFitterMethod == fmPattern) n = 0;
  std::vector<double> lifetimes;
  std::vector<TColor> colors;
  if (TModelDataExp* model = fit && n >= 1 ? fit->GetModelData(n - 1) : nullptr)
    for (int32_t i = 0; i < n; ++i) {
      lifetimes.push_back(model->GetFLifetime(i));
      colors.push_back(IndexToColor(i, n));
    }
  TImageLayer* x = phasor->GetPhasorX();
  TImageLayer* y = phasor->GetPhasorY();
  THistogrammer h("Phasor Data");
  h.SetNumValues(x->Width() * x->Height());
  h.SetSmoothingInChannels(2);
  const TGetValue value = ValueSource(frame);
  const TGetValue phasorValue = WithoutEmptyPhasors(value, *x, *y);
  // The semicircle on which single lifetimes lie spans 0 to 1 in G and reaches 0.5 in S; the
  // ranges leave a margin around it.
  h.AddParameter("G", frame->IndexOf(x), -0.1, 1.1, 200, phasorValue, axX, false, false, "", 0xFFFFFF, false);
  h.AddParameter("S", frame->IndexOf(y), 0, 0.6, 200, phasorValue, axY, false, false, "", 0xFFFFFF, false);
  // The weight reads the plain value, while the two coordinates above go through the filter for
  // empty phasors.
  if (CheckBoxPhasorWeightIntens && CheckBoxPhasorWeightIntens->isChecked())
    if (TImageLayer* intensity = frame->GetIntensity(FActiveChannel))
      h.AddWeighting(frame->IndexOf(intensity), value);
  const bool roiWas = FROIIsActive;
  FROIIsActive = roi;
  THistogramPlot* plot = roi ? FPhasorHistPlotROI : FPhasorHistPlot;
  try {
    h.RecalcHistogram();
    TChannelSet channels;
    if (TVMRImagePixValue* image = FLIMResultIntensity(GetLoadedAnalyses(0)))
      channels = image->GetLogChannels();
    const int32_t syncInChannels = CalcFPhasorSyncInChannels(GetLoadedAnalyses(0), channels);
    // The rate is one over channels per period times channel width, rounded, then multiplied by
    // the harmonic the phasor was computed with. It is 0 if either factor is unknown.
    const double sync = syncInChannels > 0 && FDecayResolution > 0
                            ? std::nearbyint(1.0 / (syncInChannels * FDecayResolution)) * phasor->Harmonics()
                            : 0;
    if (plot) {
      PhasorPlotSetLifetimes(*plot, sync, lifetimes, colors);
      PlotHistogrammer(h, *plot, RGBToColor(64, 176, 64), true, false, 0, 0);
    }
  } catch (const std::exception& e) {
    // The plot keeps what it showed.
    AnaLogDebug(AnalysisClassName() + ": CalcPhasorHist: " + e.what());
  }
  // Put back after a caught exception too, since the handler above does not leave the method.
  FROIIsActive = roiWas;
}

// Gives both phasor plots the lifetimes of one fit: the first ROI's if the ROI page is shown and
// has one, otherwise the overall fit's. No rate is computed here, so -1 is passed where
// CalcPhasorHist passes it. Only the plot of the page shown is redrawn.
void TFLIMAnalysisWin::SetPhasorLifetimes(int32_t N) {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  TDecayData* data = frame ? frame->GetDecayData(FActiveChannel) : nullptr;
  if (!data || N < 1) return;
  TInitFLIMBase* fit = nullptr;
  if (PageControl1->currentIndex() == 1 && data->ROIDecayFitListCount() > 0)
    fit = data->GetListEntry(0)->ROIInitFit();
  if (!fit) fit = data->OverallFit();
  TModelDataExp* model = fit ? fit->GetModelData(N - 1) : nullptr;
  if (!model) return;
  std::vector<double> lifetimes;
  std::vector<TColor> colors;
  for (int32_t i = 0; i < N; ++i) {
    lifetimes.push_back(model->GetFLifetime(i));
    colors.push_back(IndexToColor(i, N));
  }
  for (THistogramPlot* plot : {FPhasorHistPlot, FPhasorHistPlotROI})
    if (plot) PhasorPlotSetLifetimes(*plot, -1, lifetimes, colors);
  if (THistogramPlot* shown = PageControl1->currentIndex() == 1 ? FPhasorHistPlotROI : FPhasorHistPlot)
    HistoPlotRescaleRedraw(*shown);
}

// Hands the first two parameter layers of the phasor's index on together with the region. With
// fewer than two layers, or for an element that is no phasor plot, the map stays untouched.
void TFLIMAnalysisWin::PhasorROIChange(TDisplayElement Element, TBoolMatrix& Map, TROIElement* ROIElement) {
  if (Element != dePhasor && Element != dePhasorROI) return;
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  TAnalysisIndex* index = frame ? GetAnaIdx(frame, TPhasor::StaticClass(), FActiveChannel) : nullptr;
  if (!index || !ROIElement || !FImageViewer || index->FParameterLayers.size() < 2) return;
  ApplyPhasorROI(Element == dePhasorROI, index->FParameterLayers[0], index->FParameterLayers[1], *ROIElement,
                 Map, FImageViewer->VectorROI(), ActiveROIIdx());
}

// Turns a range drawn in the lifetime histogram into a mask of pixels that lie inside it for all
// usable selected layers. With a range of 2 to 2.5, a pixel with a fast lifetime of 2.1 and an
// average of 3.0 is set by the first layer and cleared by the second. Item 3, the fitted
// lifetimes, takes no part.
void TFLIMAnalysisWin::LTHistoROIChange(TDisplayElement Element, TBoolMatrix& Map, TROIElement* ROIElement) {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame || !ROIElement || !FHistoSelector || !FImageViewer || Map.empty()) return;
  std::vector<const TImageLayer*> layers;
  if (FHistoSelector->GetSelected(0))
    if (auto* fast = GetAnaInterface<TFastFLIM>(frame, FActiveChannel)) layers.push_back(fast->GetFastLT());
  if (auto* flim = GetAnaInterface<TFLIM>(frame, FActiveChannel); flim && flim->LayerIndex()) {
    if (FHistoSelector->GetSelected(1)) layers.push_back(flim->GetALT());
    if (FHistoSelector->GetSelected(2)) layers.push_back(flim->GetALTIntens());
  }
  std::erase(layers, nullptr);
  if (layers.empty()) return;
  TROIElementList& rois = FImageViewer->VectorROI();
  // Null if the active ROI is no TROIMap; then only Map receives the result.
  auto* target = ActiveROIIdx() < rois.Count() ? dynamic_cast<TROIMap*>(rois.Items(ActiveROIIdx())) : nullptr;
  const bool narrow = Element == deMargDistROI;
  bool first = true;
  for (const TImageLayer* layer : layers) {
    // A layer of another size cannot be matched pixel by pixel. It is skipped without using up
    // first, so the next fitting layer still sets the mask.
    if (layer->Width() != static_cast<int32_t>(Map.size()) ||
        layer->Height() != static_cast<int32_t>(Map[0].size()))
      continue;
    for (int32_t x = 0; x < layer->Width(); ++x)
      for (int32_t y = 0; y < layer->Height(); ++y) {
        // The rows are std::vector<bool>, so this is a proxy to the element and not a copy:
        // assigning to it below writes into Map.
        auto cell = Map[static_cast<size_t>(x)][static_cast<size_t>(y)];
        const bool inside =
            ROIElement->IsInROI(GetValXY(layer, x, y), std::numeric_limits<double>::quiet_NaN());
        // The first layer of a whole-image ROI sets what lies inside; every layer clears what
        // lies outside, so that only pixels inside for all layers stay.
        const bool value = narrow ? inside && cell : (first ? inside : inside && cell);
        cell = value;
        if (target) target->SetCell(x, y, value);
      }
    first = false;
  }
}

// Follows a change of the region from any plot or from the viewer. A plot's region is first turned
// into a mask, the viewer has one already, and deNone applies the present mask without fitting.
// Otherwise an empty region drops the ROI's fit and closes its page, while any other gets a new
// fit and is brought to the front.
void TFLIMAnalysisWin::ROIChangeFrom(TDisplayElement Element) {
  TAnalysisImagingBaseForm::ROIChange();
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame || !FImageViewer) return;
  const int32_t w = FImageViewer->GetPixX(), h = FImageViewer->GetPixY();
  const int32_t roiIdx = ActiveROIIdx();
  TBoolMatrix matrix;
  // Regions drawn on the ROI page narrow the present one, so they start from its mask; those drawn
  // on the image page start from an empty matrix.
  if ((Element == deMargDistROI || Element == dePhasorROI) && FFrames->ROIs().NumROIs() >= 1)
    matrix = FFrames->ROIs().GetBitField(roiIdx);
  // Applied as it stands: the viewer's map of its (restored) elements, not an empty one that
  // would wipe them.
  if (Element == deNone) matrix = FImageViewer->ROIMask();
  // A matrix of columns, each as long as the image is high; a negative size counts as 0.
  if (matrix.empty())
    matrix.assign(static_cast<size_t>(std::max(0, w)),
                  std::vector<bool>(static_cast<size_t>(std::max(0, h)), false));
  bool empty = false;
  THistogramPlot* plot = Element == deMargDist      ? FHistoPlot
                         : Element == deMargDistROI ? FHistoPlotROI
                         : Element == dePhasor      ? FPhasorHistPlot
                         : Element == dePhasorROI   ? FPhasorHistPlotROI
                                                    : nullptr;
  if (plot) {
    bool cleared = false;
    HistoPlotROIChange(plot, Element, matrix, cleared);
    empty = cleared || !AnyTrue(matrix);
  } else if (Element == deImageViewer) {
    DoRemoveOtherROIs(deNone);
    matrix = FImageViewer->ROIMask();
    const TROIElementList& rois = FImageViewer->VectorROI();
    // The region is gone if its entry is missing or null, or if no pixel is set.
    empty = roiIdx >= rois.Count() || !rois.Items(roiIdx) || !AnyTrue(matrix);
  } else {
    FImageViewer->ROIMask() = matrix;
    FFrames->ROIs().SetBitField(0, matrix);
    LoadROILayersAvgVal(FFrames.get(), 0);
    UpdateHistogrammer(true);
    CalcPhasorHist(dePhasorROI);
    TabROI->setEnabled(true);
    return;
  }
  if (empty) {
    PageControl1->setCurrentIndex(0);
    PageControl1Change();
    DropROIFit(frame, roiIdx, matrix);
    UpdateHistogrammer(true);
    CalcPhasorHist(dePhasorROI);
    TabROI->setEnabled(false);
  } else {
    TabROI->setEnabled(true);
    PageControl1->setCurrentIndex(1);
    PageControl1Change();
    // The fit comes before the two plots below, because both take the lifetimes they mark from the
    // ROI's fit.
    FitNewROI(frame, roiIdx, matrix);
    UpdateHistogrammer(true);
    CalcPhasorHist(dePhasorROI);
    FImageViewer->ActivateROI(true);
  }
  FImageViewer->update();
  SetChanged(true);
}

void TFLIMAnalysisWin::LoadROIDecay(int32_t ROIIndex) {
  TAnalysisImagingBaseForm::LoadROIDecay(ROIIndex);
  // Loading a decay clicks no box, so the handler is called directly to make the uncorrected curve
  // follow the box's present state.
  if (CheckBoxFullStatsROI) CheckBoxFullStatsROIClick();
}

void TFLIMAnalysisWin::ViewSection(const TCurvesData& Curves) {
  ShowSection(Curves, PnlSec);
}

// Shows the section of the representation chosen last. If that one is missing or not fixed,
// representation 0 takes its place, and without any the method returns.
void TFLIMAnalysisWin::UpdateSection() {
  if (!FImageViewer) return;
  int32_t index = FActiveSecRepr;
  TRepresentation* rep = FImageViewer->GetRespresentation(index);
  if (!rep || !rep->IsFixed())
    rep = FImageViewer->GetRespresentation(index = 0);
  else
    rep->SetMinimized(false);
  if (!rep) return;
  // The view is drawn before the section is updated and its curves are fetched, so that these come
  // from the present layers.
  rep->Draw(rep->Pat(), rep->ActiveFlags(), false);
  // The section shown is this view's: the window reads the view back from the viewer.
  FImageViewer->SetActiveSecRep(index);
  FImageViewer->Section().Update();
  TCurvesData curves = rep->SectionCurves();
  curves.SectionActive = true;
  ViewSection(curves);
  FImageViewer->update();
}

// Enters the window in the analysis registry under its class name.
void RegisterFLIMAnalysisWindow() {
  RegisterAnalysis(AnalysisClassOf<TFLIMAnalysisWin>("TFLIMAnalysisWin"));
}

}  // namespace vsk
