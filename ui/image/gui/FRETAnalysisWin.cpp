/*
 * Builds the lifetime-FRET window, loads a stored result with its photon file, and runs the
 * overall decay fit, the pixel-wise FRET fit and the phasor analysis on it. Loading leads to
 * FindInitLTFRET(), whose model supplies the lifetimes for the donor boxes, and then to RunFRET().
 * The fitter starter calls back into SetFitterParams() for its input and OnFRETEnd() for its
 * result, which moves the output layers into the frame and refreshes the views. The phasor runs in
 * its own thread, which a timer polls for progress. The window is disabled while a calculation
 * runs, and FitThreadEndEvent() enables it again. FDonoridx and FQuDonoridx are zero-based
 * component numbers of the model, not rows of the donor boxes, which are sorted by lifetime.
 */
#include "ui/image/gui/FRETAnalysisWin.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <tuple>

#include "ui/image/gui/LTFRETResultAccess.h"
#include "data/VMRCatalog.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "data/gui/VMRViewer.h"
#include "engine/SDVRLoader.h"
#include "fitting/pixel/FitterStarter.h"
#include "fitting/ModelDataExp.h"
#include "fitting/pixel/PixelatedPhasor.h"
#include "foundation/HelpFeed.h"
#include "foundation/Logging.h"
#include "foundation/UnitPrefix.h"
#include "foundation/gui/ImageHistoPanel.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/ProgressPanel.h"
#include "help/gui/HelpFrame.h"
#include "ui/image/FLIMLoader.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/OutputParams.h"
#include "ui/image/gui/FLIMAnalysisWin.h"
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

// These are compared with the result of ItemPath(), while the tree shows "Fast FLIM" and "Phasor".
// A caption changed in BuildForm() needs its constant changed too, or the node is no longer
// recognized.
constexpr const char* kFastFLIMNode = "FAST FLIM";
constexpr const char* kPhasorNode = "PHASOR";

std::string LastFolderName(const std::string& folder) {
  std::filesystem::path p(folder);
  // A path that ends in a separator has no file name, so its parent is taken first: "/data/run1/"
  // becomes "/data/run1" and gives "run1".
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

bool IsLifetimeMethod(TFittingMethod m) {
  return m == fmFixedLT || m == fmFixedLTMLE || m == fmVarLT || m == fmVarLTMLE;
}

// The frame of the window: on the left the viewer over the hidden section panel and the help
// frame, on the right the "Meta Data" button over the image and ROI tabs.
struct TLifetimeWindowFrame {
  QWidget* LeftPanel = nullptr;
  QWidget* RightPanel = nullptr;
  QFrame* PnlSec = nullptr;
  THelpFrame* Help = nullptr;
  QPushButton* VMRBtn = nullptr;
  QTabWidget* Pages = nullptr;
  QWidget* TabImage = nullptr;
  QWidget* TabROI = nullptr;
};

// Creates the widgets and lays them out, but connects nothing. Each pointer in the result refers
// to a widget that the window's Qt tree owns, so the caller stores them and must not delete them.
TLifetimeWindowFrame BuildLifetimeWindowFrame(QWidget* Window, QWidget* Viewer, const char* HelpFeed) {
  TLifetimeWindowFrame f;
  auto* top = new QHBoxLayout(Window);
  top->setContentsMargins(0, 0, 0, 0);
  // Narrow, so that the viewer's tool bar holds all its buttons at 1280 pixels.
  top->setSpacing(2);
  f.LeftPanel = new QWidget(Window);
  auto* left = new QVBoxLayout(f.LeftPanel);
  left->setContentsMargins(0, 0, 0, 0);
  // The viewer exists before the frame is built and is only moved into the left panel. It gets the
  // stretch, so it takes the height that the section panel and the help leave over.
  Viewer->setParent(f.LeftPanel);
  left->addWidget(Viewer, 1);
  f.PnlSec = new QFrame(f.LeftPanel);
  f.PnlSec->setFixedHeight(450);
  f.PnlSec->hide();
  left->addWidget(f.PnlSec);
  f.Help = new THelpFrame(f.LeftPanel);
  f.Help->SetFeed(HelpFeed);
  left->addWidget(f.Help);
  top->addWidget(f.LeftPanel, 1);

  f.RightPanel = new QWidget(Window);
  auto* right = new QVBoxLayout(f.RightPanel);
  right->setContentsMargins(0, 0, 0, 0);
  f.VMRBtn = new QPushButton("Meta Data", f.RightPanel);
  f.VMRBtn->setToolTip("Open window with meta data for the analysis.|OfflineAnalysis_Meta_Data");
  right->addWidget(f.VMRBtn, 0, Qt::AlignRight);
  f.Pages = new QTabWidget(f.RightPanel);
  f.Pages->setToolTip(
      "Switches between the results for the whole image and the selected region of "
      "interest|OfflineImageAnalysis_PageControl");
  // The two pages are created without a parent because addTab() takes them over.
  f.TabImage = new QWidget;
  f.TabROI = new QWidget;
  f.Pages->addTab(f.TabImage, "Image");
  f.Pages->addTab(f.TabROI, "ROI");
  right->addWidget(f.Pages, 1);
  top->addWidget(f.RightPanel, 1);
  return f;
}

// Builds the same row for both pages and hands the button and the check box back through the
// reference arguments, so that the caller can connect them to its own handlers.
void AddInitialFitRow(QWidget* Page, QVBoxLayout* Layout, const char* Title, const char* Button,
                      QPushButton*& Fit, QCheckBox*& FullStats) {
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(Title, Page));
  Fit = new QPushButton(Button, Page);
  row->addWidget(Fit);
  FullStats = new QCheckBox("Show Full Statistics", Page);
  FullStats->setToolTip(
      "Additionally shows the full statistics of the TCSPC decay.|OfflineImageAnalysis_CheckBoxFullStats");
  row->addWidget(FullStats);
  Layout->addLayout(row);
}

}  // namespace

std::string DonorItemText(double Value, int32_t PrefixCode, const std::string& Unit) {
  // A code outside 0 to 10 gives no prefix letter instead of being cast to an enumerator. The
  // value isn't scaled here, so the caller must already have divided it by the prefix's magnitude.
  // 2.456 is written as "Lt: 2.46", followed by prefix and unit.
  const char* prefix = PrefixCode >= 0 && PrefixCode <= 10 ? PrefixLetter(static_cast<TPrefix>(PrefixCode)) : "";
  char number[64];
  std::snprintf(number, sizeof number, "%.2f", Value);
  return std::string("Lt: ") + number + prefix + Unit;
}

std::vector<int32_t> ComponentsByLifetime(TModelDataExp& Model, int32_t N) {
  std::vector<std::pair<double, int32_t>> entries;
  for (int32_t k = 0; k < N; ++k) entries.emplace_back(Model.GetFLifetime(k), k);
  // Longest lifetime first. Lifetimes of 1.0, 4.0 and 2.5 for components 0, 1 and 2 give the order
  // 1, 2, 0. The stable sort keeps equal lifetimes in component order, so the list doesn't change
  // between calls.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<int32_t> order;
  for (const auto& e : entries) order.push_back(e.second);
  return order;
}

TFRETAnalysisWin::TFRETAnalysisWin(QWidget* Owner) : TAnalysisImagingBaseForm(Owner) {
  setWindowTitle("FRET");
  FormCreate();
  // As large as the screen allows (the placement fits it into the screen), as the lifetime window.
  resize(1300, 800);
}

TFRETAnalysisWin::~TFRETAnalysisWin() {
  FormDestroy();
}

bool TFRETAnalysisWin::CanHandleThisType(TVMRObject* VMR) {
  return IsLTFRETResult(VMR);
}

std::string TFRETAnalysisWin::FRETNodePath(int32_t N) {
  // Parent and child captions are joined by a bar, in the form that ItemPath() is compared with: 3
  // gives "FRET|3 LIFETIMES".
  return "FRET|" + std::to_string(N) + " LIFETIMES";
}

// ---- form ---------------------------------------------------------------------------------------

void TFRETAnalysisWin::BuildForm() {
  const TLifetimeWindowFrame f = BuildLifetimeWindowFrame(this, FImageViewer, kLTFRETAnalysisHelpFeed);
  LeftPanel = f.LeftPanel;
  RightPanel = f.RightPanel;
  PnlSec = f.PnlSec;
  HelpFrame1 = f.Help;
  VMRBtn = f.VMRBtn;
  PageControl1 = f.Pages;
  TabImage = f.TabImage;
  TabROI = f.TabROI;
  connect(VMRBtn, &QPushButton::clicked, this, [this] {
    // The button exists before an analysis is loaded and does nothing until then.
    if (FAnalyse) ViewVMR(FAnalyse, this);
  });

  constexpr const char* kHistoHint = "The histogram of the fitted quantities.|OfflineImageAnalysis_PlotPanelHisto";
  constexpr const char* kPhasorHint = "The Phasor plot.|OfflineImageAnalysis_PhasorHistoPlot";
  auto* image = new QVBoxLayout(TabImage);
  auto* panel4 = Panel4 = new QHBoxLayout;
  panel4->addWidget(
      MakeHistoPart(TabImage, PnlContainerHisto,
                MakeFLIMHistogramPanel(TabImage, false, kHistoHint, FVMRPlotPanelHisto, FHistoPlot)),
      1);
  panel4->addWidget(MakeFLIMHistogramPanel(TabImage, true, kPhasorHint, FHistoPlotPhasor, FPhasorHistPlot), 1);
  image->addLayout(panel4, 2);

  // The tree beside the chosen method's settings, in few rows: on the smallest screen the plots
  // above and the initial fit's parameter table below keep their room.
  const TMethodPanel methods =
      MakeMethodPanel(TabImage, "Selects the fit models.|OfflineImageAnalysis_FitModelConfig");
  Panel6 = methods.Panel;
  FitModelConfig = methods.Tree;
  for (const char* caption : {"Fast FLIM", "Phasor"}) (new QTreeWidgetItem(FitModelConfig))->setText(0, caption);
  auto* fret = new QTreeWidgetItem(FitModelConfig);
  fret->setText(0, "FRET");
  for (const char* c : {"2 Lifetimes", "3 Lifetimes", "4 Lifetimes", "5 Lifetimes"})
    (new QTreeWidgetItem(fret))->setText(0, c);
  FitModelConfig->expandAll();
  // A collapsed branch is opened again at once, so the lifetime models stay in view.
  connect(FitModelConfig, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) { item->setExpanded(true); });
  connect(FitModelConfig, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) { FitModelConfigChange(current); });

  PnlPhasorSett = AddSettingsPanel(methods, "Phasor Settings", nullptr);
  {
    FPhasorBins = AddBinningRow(
        PnlPhasorSett, "Binning:", "Sets the Phasor pixel binning.|FRETOfflineAnalysis_PanelPhasorSettings",
        PhasorButton);
    CheckBoxPhasorWeightIntens = new QCheckBox("Intensity Weighted", PnlPhasorSett);
    PnlPhasorSett->layout()->addWidget(CheckBoxPhasorWeightIntens);
  }

  // The FRET settings with the histogram's thresholds below them.
  PnlFRETSett = AddSettingsPanel(methods, "FRET Settings", nullptr);
  {
    FFRETBins = AddBinningRow(PnlFRETSett, "Binning:",
                              "Sets the FRET pixel binning.|FRETOfflineAnalysis_PanelFRETSettings", Button3);
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    // A row per donor, its box in one column right of the labels and a check box beside it: "Fix
    // FRET active Donor" beside the quenched donor it fixes.
    auto* donors = new QGridLayout;
    donors->setHorizontalSpacing(4);
    donors->setVerticalSpacing(2);
    donors->setColumnStretch(1, 1);
    CheckBoxFRETPositive = new QCheckBox("Positive Amplitudes", PnlFRETSett);
    CheckBoxQuDonorIsFixed = new QCheckBox("Fix FRET active Donor", PnlFRETSett);
    int32_t at = 0;
    // The boxes don't exist yet, so the table holds the addresses of the member pointers and the
    // loop fills them in.
    for (auto [label, box, check] :
         {std::tuple{"Donor only:", &ComboBoxDonor, CheckBoxFRETPositive},
          std::tuple{"FRET active Donor:", &ComboBoxDonorQu, CheckBoxQuDonorIsFixed}}) {
      donors->addWidget(new QLabel(label, PnlFRETSett), at, 0);
      *box = new QComboBox(PnlFRETSett);
      donors->addWidget(*box, at, 1);
      donors->addWidget(check, at++, 2);
      // Qt emits activated() only for a choice made by the user. The code that fills the boxes or
      // sets their index therefore doesn't reach ComboBoxDonorChange(), which would report an
      // invalid assignment or start a bootstrap. Using currentIndexChanged() instead would break
      // this.
      connect(*box, &QComboBox::activated, this, [this] { ComboBoxDonorChange(); });
    }
    // The cast relies on AddSettingsPanel() giving the panel a vertical layout.
    static_cast<QVBoxLayout*>(PnlFRETSett->layout())->addLayout(donors);
    connect(CheckBoxFRETPositive, &QCheckBox::clicked, this, [this] { CheckBoxFRETPositiveClick(); });
    connect(CheckBoxQuDonorIsFixed, &QCheckBox::clicked, this, [this] {
      if (FFixedBoxAppliesDonors) ComboBoxDonorChange();
    });
    FThresholdMin = 0;
    FThresholdMax = 1000000;
    QPushButton* update =
        AddThresholdRows(PnlFRETSett, FThresholdMaxEdit, FThresholdMinEdit,
                         {"Histogram Settings|FRETOfflineAnalysis_HistoSettings",
                          "Sets the maximum threshold value.|FRETOfflineAnalysis_HistoSettings",
                          "Sets the minimum threshold value.|FRETOfflineAnalysis_HistoSettings", nullptr});
    connect(update, &QPushButton::clicked, this, [this, update] { UpdateThresholds(update); });
  }
  methods.Settings->addStretch(1);
  // The tree scrolls; the initial fit below takes the room its parameter table needs.
  image->addWidget(Panel6, 1);

  AddInitialFitRow(TabImage, image, "Initial Fit", "New Fit", InitFitBtn, CheckBoxFullStats);
  InitFitBtn->setToolTip("Performs a new fit on the TCSPC decay.|OfflineImageAnalysis_InitSearchImage");
  // The pixel's decay plot and the initial fit share one place, and ShowPanel() decides which of
  // them is seen. ViewOverPixel() switches between them as the cursor enters or leaves the image.
  image->addWidget(
      StackPanels(TabImage, MakeFLIMDecayPanel(TabImage, FVMRPlotPanelExp, OverallInitPlot),
                  MakeFLIMFitPanel(TabImage, "Initial Fit|FitVisu_Main", FPlotFitVisu, FFitVisu)),
      4);

  auto* roi = new QVBoxLayout(TabROI);
  auto* panel7 = Panel7 = new QHBoxLayout;
  panel7->addWidget(
      MakeHistoPart(TabROI, PnlContainerROI,
                MakeFLIMHistogramPanel(TabROI, false, kHistoHint, FVMRPlotPanelHistoROI, FHistoPlotROI)),
      1);
  panel7->addWidget(MakeFLIMHistogramPanel(TabROI, true, kPhasorHint, FHistoPlotPhasorROI, FPhasorHistPlotROI), 1);
  roi->addLayout(panel7, 2);
  roi->addStretch(1);
  AddInitialFitRow(TabROI, roi, "Initial Fit", "New Fit", InitSearchROIBtn, CheckBoxFullStatsROI);
  roi->addWidget(
      StackPanels(TabROI, MakeFLIMDecayPanel(TabROI, FVMRPlotPanelExpROI, FROIInitPlot),
                  MakeFLIMFitPanel(TabROI, "Initial Fit|FitVisu_Main", FPlotFitVisuROI, FFitVisuROI)),
      4);
  // Each visualizer gets one channel, and its fit is later read as GetDecayFit(0).
  for (auto [visu, name] : {std::pair{FFitVisu, "Initial Fit"}, std::pair{FFitVisuROI, "Initial Fit: ROI"}}) {
    visu->AddChannel(RGBToColor(0, 128, 0), name);
    visu->FittingRanges().SetActive(true);
    visu->FittingRanges().SetIsSet(false);
    visu->SetPlotHeadLine(false);
  }
  FFitVisu->SetFixMarker([this] { RunOnMarkerMove(FFitVisu); });
  FFitVisuROI->SetFixMarker([this] { RunOnMarkerMove(FFitVisuROI); });
  // Both "New Fit" buttons run the image fit, as the form binds them.
  connect(InitFitBtn, &QPushButton::clicked, this, [this] { InitSearchButtonClick(); });
  connect(InitSearchROIBtn, &QPushButton::clicked, this, [this] { InitSearchButtonClick(); });
  connect(CheckBoxFullStats, &QCheckBox::clicked, this, [this] { CheckBoxFullStatsClick(); });
  connect(CheckBoxFullStatsROI, &QCheckBox::clicked, this, [this] { CheckBoxFullStatsROIClick(); });
  connect(PhasorButton, &QPushButton::clicked, this, [this] { RunPhasor(); });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
  // The ROI page stays disabled until ROIChangeFrom() finds a selection with at least one pixel,
  // and it is disabled again when the selection is gone.
  TabROI->setEnabled(false);

  FHistogrammer = std::make_unique<THistogrammer>("Histogrammer");
  FHistogrammerROI = std::make_unique<THistogrammer>("Histogrammer");
  FHistoSelector = new TImageHistoPanel(PnlContainerHisto);
  PnlContainerHisto->layout()->addWidget(FHistoSelector);
  // The order matters: HistogrammerChanged(), UpdateHistogrammer() and LTHistoROIChange() use the
  // positions 0 to 4 as plain numbers. A new item in the middle would shift the meaning of those
  // that follow.
  FHistoSelector->SetHistoItems({"E_FRET", "Binding", "fast FLIM LT", "LT_AV_Amp", "LT_AV_Int"});
  const TColor indicators[] = {0x287119, 0x1656FF, clWhite, 0x8261AF, 0x63AD99};
  for (int32_t i = 0; i < 5; ++i) FHistoSelector->SetIndicatorColors(i, indicators[i]);
  FHistoSelector->SetSelected(0, true);
  FHistoSelector->SetImageWeightingScheme(iwsIntensity);
  // The selector's signals are connected only below, so unit, limits and increment for the first
  // selection are set by a direct call.
  HistogrammerChanged();
  connect(FHistoSelector, &TImageHistoPanel::OnSelectionChanging, this, [this](QObject*) { HistogrammerChanging(); });
  connect(FHistoSelector, &TImageHistoPanel::OnSelectionChanged, this, [this](QObject*) { HistogrammerChanged(); });
  connect(FHistoSelector, &TImageHistoPanel::OnChanged, this, [this](QObject* s) { HistoSelectorChanged(s); });
  // Each plot reports under its own element, which is how ROIChangeFrom() tells the image page
  // from the ROI page and a histogram from a phasor plot. The lambda copies the element because
  // the loop variable no longer exists when it is called.
  const std::pair<THistogramPlot*, TDisplayElement> plots[] = {
      {FHistoPlot, deMargDist}, {FHistoPlotROI, deMargDistROI}, {FPhasorHistPlot, dePhasor}, {FPhasorHistPlotROI, dePhasorROI}};
  for (auto [plot, element] : plots)
    HistoPlotSetOnROIChanged(*plot, [this, element = element] { ROIChangeFrom(element); });

  FSectionPanel = new TSectionPanel(PnlSec);
  auto* sec = new QVBoxLayout(PnlSec);
  sec->setContentsMargins(0, 0, 0, 0);
  sec->addWidget(FSectionPanel);

  TimerAnalysisThreading = new QTimer(this);
  // The timer looks at the phasor calculation every 25 milliseconds. Its handler stops it and
  // restarts it only while a phasor thread exists, so this first start ends after one tick and
  // RunPhasor() starts it again.
  TimerAnalysisThreading->setInterval(25);
  connect(TimerAnalysisThreading, &QTimer::timeout, this, [this] { TimerAnalysisThreadingTimer(); });
  TimerAnalysisThreading->start();
}

void TFRETAnalysisWin::FormCreate() {
  if (FCreated) return;
  FCreated = true;
  TAnalysisImagingBaseForm::FormCreate();
  // The widgets must exist before the steps below, since CheckMethod() marks a node in the tree
  // that BuildForm() creates.
  BuildForm();
  FDoRecalcFLIM = false;
  FFitterMethod = fmFixedLTMLE;
  FResolX = FResolY = 0;
  CheckMethod(kFastFLIMNode, csDone, FitModelConfig);
  FActiveChannel = 0;
  FROIIsActive = false;
  FFrames = std::make_unique<TImageFrames>();
  FImageData.reset();
  FTMax = 10, FTMin = 0, FEffMax = 1, FEffMin = 0, FBindMax = 1, FBindMin = 0;
  // The starter gets a plain pointer to the frames, so they have to be created first and must live
  // as long as it does. Its callbacks hold this window, and FormDestroy() resets the starter.
  FFitterStarter = std::make_unique<TFitterStarter>(FFrames.get());
  FFitterStarter->OnThreadEnd = [this](TFitterStarter*) { FitThreadEndEvent(); };
  FFitterStarter->SetAllParams = [this](TFitterStarter*) { SetFitterParams(); };
  FITFNeedsFree = false;
}

void TFRETAnalysisWin::FormDestroy() {
  // Called by the destructor and possibly earlier. The flag makes a second call do nothing, so the
  // catalogue's use count is given back only once.
  if (!FCreated) return;
  FCreated = false;
  if (TimerAnalysisThreading) TimerAnalysisThreading->stop();
  if (FFLIMLoader) {
    // The loader is asked to stop and then waited for before it is deleted, so its thread no
    // longer runs when the objects it may use are released below.
    FFLIMLoader->Terminate();
    FFLIMLoader->WaitFor();
    FFLIMLoader.reset();
  }
  FLoaderJob.reset();
  // The starter keeps a plain pointer to the interface that this window may still own. It is taken
  // away first, so the starter never holds a deleted object while it is being destroyed.
  if (FFitterStarter && FFitterStarter->AnaIntrfc() == FOwnedITF.get()) FFitterStarter->SetAnaIntrfc(nullptr);
  FFitterStarter.reset();
  FOwnedITF.reset();
  FHistogrammer.reset();
  FHistogrammerROI.reset();
  FPhasorProgBar.reset();
  if (FCatalog) ForgetVMRCatalog(FCatalog);
  FCatalog = nullptr;
  TAnalysisImagingBaseForm::FormDestroy();
}

void TFRETAnalysisWin::resizeEvent(QResizeEvent* Event) {
  TAnalysisImagingBaseForm::resizeEvent(Event);
  // The right panel gets half the width, so a 1300 pixel window gives it 650. The pointer is null
  // until BuildForm() has run, and a resize may arrive before that.
  if (RightPanel) RightPanel->setFixedWidth(width() / 2);
}

void TFRETAnalysisWin::ShowFailure(const std::string& Text) {
  HelpPassTransientMessage(hmtError, 0, Text, 10.0f, kLTFRETAnalysisHelpFeed);
}

TVMRObject* TFRETAnalysisWin::GetLoadedAnalyses(int32_t Index) const {
  // An index out of range and an object that is not a lifetime-FRET result both give null. Callers
  // therefore pass the result on as a possibly null analysis.
  if (Index < 0 || Index >= static_cast<int32_t>(FLoadedAnalyses.size())) return nullptr;
  TVMRObject* o = FLoadedAnalyses[static_cast<size_t>(Index)];
  return IsLTFRETResult(o) ? o : nullptr;
}

// ---- loading ------------------------------------------------------------------------------------

bool TFRETAnalysisWin::LoadByVMR(TVMRObject* Analyse) {
  if (!IsLTFRETResult(Analyse)) return false;
  FAnalyse = Analyse;
  SetAnalysedObject(Analyse);
  if (FCatalog) ForgetVMRCatalog(FCatalog);
  // The use count taken here is given back by ForgetVMRCatalog(), either on the next load just
  // above or in FormDestroy().
  FCatalog = IncCatalogUseCount(Analyse->Catalog());
  FVMRSDVR = static_cast<TVMRSDVRFile*>(Analyse->FindSource(&TVMRSDVRFile::StaticClass(), true));
  if (!FVMRSDVR) {
    // The checks up to the intensity and efficiency images return directly, before any progress is
    // shown. Later failures only clear "ok", so that the common end below still closes the
    // progress panel and reports them.
    SetLastError("SDVR Raw data missing");
    return false;
  }
  FLoadedAnalyses = {Analyse};
  FActiveChannel = 0;
  FLoadedAnalysisIdx = 0;
  TVMRImagePixValue* intensity = LTFRETResultIntensity(Analyse);
  if (!intensity || !LTFRETResultEfficiency(Analyse)) {
    SetLastError("Intensity or LT-FRET Image not found in OnlineLTFRET");
    return false;
  }
  bool ok = ReadPhotonFileTiming();
  // A width of 1 for each bin means that none are merged. ReadOutPixelFit() divides the counts by
  // these widths, so this default leaves the plotted decay unchanged.
  FOverallDecayBinWidth.assign(kOFBHistogramBins, 1);
  std::unique_ptr<TProgressPanel> panel = StartLoadingProgress(1);
  if (ok) {
    // The list is cleared before it is filled, so a second load doesn't keep the channels of the
    // earlier photon file. An empty list counts as a failure, because the analysis below needs at
    // least one entry.
    FAvailableAnaChs.clear();
    ok = ExtractAnaChs(FVMRSDVR, &FAvailableAnaChs) && !FAvailableAnaChs.empty();
    if (!ok) SetLastError("No analysis channel in the photon file");
  }
  if (ok) {
    FAvailableAnas.clear();
    FAvailableAnas.push_back(TImgAnaITF::Create(TLTFRET::StaticClass(), 0));
    TImgAnaITF* ana = FAvailableAnas.back().get();
    ana->SetDispName(Analyse->Name());
    const int64_t stored = intensity->AnalysisChannel();
    // The stored number is used as an index only if it lies within the channels found now. With
    // two channels, 0 and 1 are accepted, while -1 or 2 logs a warning and takes the first.
    if (stored >= 0 && stored < static_cast<int64_t>(FAvailableAnaChs.size())) {
      ana->SetAnaCh(0, FAvailableAnaChs[static_cast<size_t>(stored)].get());
    } else {
      AnaLogWarning("Not possible to restore AnalysisChannel. Using first available channel.");
      ana->SetAnaCh(0, FAvailableAnaChs.front().get());
    }
    ok = IsOfflineLTFRETResult(Analyse) ? LoadOfflineAnalysis(Analyse, panel.get())
                                        : LoadLiveAnalysis(Analyse, panel.get());
  }
  setWindowTitle(QString::fromStdString(
      "FLIM-FRET Analysis: " + Analyse->Name() +
      " [Measurement: " + (FCatalog ? LastFolderName(FCatalog->BaseFolder()) : std::string()) + "]"));
  // The progress panel is closed on success and on failure alike, and before the message that a
  // failed load shows.
  panel->StopProgress();
  panel.reset();
  if (!ok) {
    if (IsDebugLevel()) AnaLogDebug(AnalysisClassName() + ": Loading analysis : " + LastError());
    ShowMessage()("Loading of analysis failed.");
  }
  return ok;
}

void TFRETAnalysisWin::LoadVMRData(TImageFrame* Frame) {
  if (!FVMRSDVR) return;
  LoadFastFLIMLayers(Frame, LTFRETResultIntensity(GetLoadedAnalyses(0)), FAnalyse ? FAnalyse->GUID() : TGUID{});
}

bool TFRETAnalysisWin::LoadLiveAnalysis(TVMRObject* Obj, TProgressPanel* Panel) {
  if (!IsLTFRETResult(Obj) ||
      !LoadLivePixels(LTFRETResultIntensity(Obj), FAnalyse ? FAnalyse->GUID() : TGUID{}, Panel))
    return false;
  TImageFrame* frame = FFrames->IntegratedFrame();
  if (TRepresentation* rep = FImageViewer ? FImageViewer->NewRepresentation("FastFLIM", true) : nullptr) {
    if (AddIntesToRep(frame, rep, FActiveChannel) < 0) rep->AddIndex(0, 0);
    if (AddFastLTToRep(frame, rep, FActiveChannel) < 0) rep->AddIndex(0, 1);
    rep->SetMinimized(true);
  }
  // The right marker reads entry 126, so the axis needs at least 127 entries. With a shorter one
  // both markers stay where they are.
  if (OverallInitPlot.DecayRangeMarkers[0] && FxAxis.size() > 126) {
    OverallInitPlot.DecayRangeMarkers[0]->SetX(FxAxis[0]);
    OverallInitPlot.DecayRangeMarkers[1]->SetX(FxAxis[126]);
  }
  // This must come before the two calculations: RunFRET() needs donors that match the model's
  // lifetimes, and RunPhasor() stops with an error if the overall fit has no model.
  FindInitLTFRET(true, 1, 0);
  if (frame->FitterMethod() == fmNone) frame->SetFitterMethod(FFitterMethod);
  // If the resolution can't be determined, both directions are set to 1, so the values stay
  // positive.
  if (FResolX <= 0 || FResolY <= 0)
    if (!CalcResol(frame, FActiveChannel, FResolX, FResolY)) FResolX = FResolY = 1;
  RunFRET();
  RunPhasor();
  if (FImageViewer) FImageViewer->update();
  return true;
}

// ---- donors and the FRET fit --------------------------------------------------------------------

void TFRETAnalysisWin::GetFittingMethodFromNode(const QTreeWidgetItem* Node, TFittingMethod& Method,
                                                int32_t& Number) const {
  // The results are reset first, so a null node, the "FRET" heading and any unknown path all give
  // fmNone and -1.
  Method = fmNone;
  Number = -1;
  if (!Node) return;
  const std::string path = ItemPath(Node);
  const int32_t current = FFrames && GetIndexedFrame(-1) ? GetIndexedFrame(-1)->NumExp() : FFitterNumExpon;
  // Fast FLIM and phasor have no lifetime count of their own and report that of the integrated
  // frame, or the last one chosen if there is no frame. Passing through these nodes thus doesn't
  // ask for another number of lifetimes.
  if (path == kFastFLIMNode) Method = fmFastFLIM, Number = current;
  if (path == kPhasorNode) Method = fmPhasor, Number = current;
  for (int32_t n = 2; n <= 5; ++n)
    if (path == FRETNodePath(n)) {
      // The same tree node stands for two methods. The box beside the quenched donor decides
      // whether its lifetime is held fixed or fitted in each pixel.
      Method = CheckBoxQuDonorIsFixed && CheckBoxQuDonorIsFixed->isChecked() ? fmFixedLTMLE : fmVarLTMLE;
      Number = n;
    }
}

void TFRETAnalysisWin::SetSettingsPanels() {
  // Both settings panels depend on the method alone, so any method that is neither phasor nor a
  // lifetime fit hides both. The phasor plots of the two pages follow the same condition.
  PnlPhasorSett->setVisible(FFitterMethod == fmPhasor);
  PnlFRETSett->setVisible(IsLifetimeMethod(FFitterMethod));
  SetPhasorShown(Panel4, PnlContainerHisto, FHistoPlotPhasor, FFitterMethod == fmPhasor);
  SetPhasorShown(Panel7, PnlContainerROI, FHistoPlotPhasorROI, FFitterMethod == fmPhasor);
}

void TFRETAnalysisWin::FitModelConfigChange(QTreeWidgetItem* Node) {
  TFittingMethod method;
  int32_t number;
  GetFittingMethodFromNode(Node, method, number);
  FFitterMethod = method;
  // The comparison relies on the order of the method enumeration: a method moved to the other side
  // of fmPattern would change which nodes get here.
  if (method < fmPattern) {
    ShowPanel(FPlotFitVisu, true);
    TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
    if (frame && frame->NumExp() != number) {
      // The new count is stored before the fit starts, because RunFRET() reads it from the frame.
      // Going from two to three lifetimes also makes the donor boxes, still holding two rows,
      // differ from the count, and RunFRET() then fills them again.
      frame->SetNumExp(number);
      RunFRET();
    }
    FFitterNumExpon = number;
    if (FFitVisu) {
      // The models are indexed by their number of lifetimes minus one, so three lifetimes are
      // model 2. The same rule applies wherever GetModelData(n - 1) is used.
      FFitVisu->SetClickedModel(number - 1);
      FFitVisu->Redraw();
    }
  }
  SetSettingsPanels();
}

TFittingVisualizerGPU* TFRETAnalysisWin::ActiveTabVisu() const {
  return PageControl1 && PageControl1->currentIndex() == 1 ? FFitVisuROI : FFitVisu;
}

TInitFLIMBase* TFRETAnalysisWin::ActiveTabFit() const {
  TFittingVisualizerGPU* visu = ActiveTabVisu();
  return visu ? visu->GetDecayFit(0) : nullptr;
}

TModelDataExp* TFRETAnalysisWin::ActiveTabModel() const {
  // The count comes from the integrated frame, also when another frame is active or the ROI page
  // is open, while the fit belongs to the visible page. A count of zero gives null instead of
  // index -1.
  TImageFrame* integrated = FFrames ? GetIndexedFrame(-1) : nullptr;
  TInitFLIMBase* fit = ActiveTabFit();
  const int32_t n = integrated ? integrated->NumExp() : 0;
  return fit && n >= 1 ? fit->GetModelData(n - 1) : nullptr;
}

void TFRETAnalysisWin::PlotFRETParams(TModelDataExp* Model, bool Plotted) {
  const int32_t a = Model ? Model->GetFitParamPerIdent("FRET_Eff") : -1;
  // The efficiency is followed by a second FRET parameter, and the two are switched together. Both
  // must exist: with the efficiency at 7, nine parameters allow the change and eight do not.
  if (a < 0 || a + 1 >= Model->NumPar()) return;
  Model->FitParam(a)->IsPlotted = Plotted;
  Model->FitParam(a + 1)->IsPlotted = Plotted;
}

void TFRETAnalysisWin::ShowFRETParams() {
  TInitFLIMBase* fit = FFitVisu ? FFitVisu->GetDecayFit(0) : nullptr;
  TModelDataExp* model = fit ? fit->GetModelData(FFitVisu->ClickedModel()) : nullptr;
  if (model && model->GetFitParamPerIdent("FRET_Eff") >= 0) {
    // The values are calculated from the current donor pair before they are marked for display, so
    // the plot doesn't show those of an earlier pair.
    model->CalcFRETPara(FDonoridx, FQuDonoridx);
    PlotFRETParams(model, true);
  }
}

void TFRETAnalysisWin::SelectDonors(int32_t Donor, int32_t QuDonor) {
  for (auto [box, component] : {std::pair{ComboBoxDonor, Donor}, std::pair{ComboBoxDonorQu, QuDonor}})
    for (int32_t i = 0; i < box->count(); ++i)
      if (box->itemData(i).toInt() == component) box->setCurrentIndex(i);
}

void TFRETAnalysisWin::UpdateDonorComboBoxes(bool Apply) {
  TImageFrame* integrated = FFrames ? GetIndexedFrame(-1) : nullptr;
  const int32_t n = integrated ? integrated->NumExp() : 0;
  if (!ActiveTabFit()) return;
  TModelDataExp* model = ActiveTabModel();
  if (!model) return;
  int32_t donor = -1, quDonor = -1;
  // The previous choice is kept only if the number of components is unchanged, because a component
  // number from a model with another count can mean a different lifetime.
  if (ComboBoxDonor->count() == n && ComboBoxDonor->currentIndex() >= 0 && ComboBoxDonorQu->currentIndex() >= 0) {
    donor = ComboBoxDonor->currentData().toInt();
    quDonor = ComboBoxDonorQu->currentData().toInt();
  }
  const std::vector<int32_t> order = ComponentsByLifetime(*model, n);
  for (QComboBox* box : {ComboBoxDonor, ComboBoxDonorQu}) {
    box->clear();
    for (int32_t k : order) {
      // The lifetime of component k is parameter 2k + 2, so components 0, 1 and 2 use parameters
      // 2, 4 and 6. That object supplies the magnitude, prefix and unit for the text; without it
      // the plain value is shown in seconds.
      TGPUFitParamObj* p = model->FitParam(2 * k + 2);
      const std::string text = p ? DonorItemText(model->GetFLifetime(k) / p->OOM(), p->Prefix, p->ParameterUnit)
                                 : DonorItemText(model->GetFLifetime(k), pfNone, "s");
      box->addItem(QString::fromStdString(text), k);
    }
    // Qt selects the first row by itself when an empty box is filled. Clearing that lets the code
    // below tell a restored choice from none.
    box->setCurrentIndex(-1);
  }
  SelectDonors(donor, quDonor);
  // Without a restored choice the longest lifetime becomes the donor and the next one the quenched
  // donor, which fits the rule that the quenched lifetime is the shorter. With a single component
  // both boxes show row 0.
  if (ComboBoxDonor->currentIndex() < 0 && ComboBoxDonor->count() > 0) ComboBoxDonor->setCurrentIndex(0);
  if (ComboBoxDonorQu->currentIndex() < 0 && ComboBoxDonorQu->count() > 0)
    ComboBoxDonorQu->setCurrentIndex(ComboBoxDonorQu->count() >= 2 ? 1 : 0);
  if (Apply && ComboBoxDonor->currentIndex() >= 0 && ComboBoxDonorQu->currentIndex() >= 0) {
    FDonoridx = ComboBoxDonor->currentData().toInt();
    SetQuDonoridx(ComboBoxDonorQu->currentData().toInt());
  }
}

void TFRETAnalysisWin::SetQuDonoridx(int32_t Value) {
  FQuDonoridx = Value;
  // The plots of both pages are repainted, whichever is in front, since the quenched donor belongs
  // to the window and not to one page.
  for (TVMRPlotPanel* panel : {FPlotFitVisu, FPlotFitVisuROI})
    if (QWidget* w = PanelWidget(panel)) w->update();
}

void TFRETAnalysisWin::ComboBoxDonorChange() {
  if (ComboBoxDonor->currentIndex() < 0 || ComboBoxDonorQu->currentIndex() < 0) return;
  TFittingVisualizerGPU* visu = ActiveTabVisu();
  TInitFLIMBase* fit = ActiveTabFit();
  TImageFrame* integrated = FFrames ? GetIndexedFrame(-1) : nullptr;
  if (!visu || !fit || !integrated || !FFitVisu) return;
  const int32_t chosen = FFitVisu->ClickedModel();
  TModelDataExp* model = chosen >= 0 && chosen < fit->Count() ? fit->GetModelData(chosen) : nullptr;
  if (!model) return;
  const int32_t n = integrated->NumExp();
  const int32_t a = ComboBoxDonor->currentData().toInt(), b = ComboBoxDonorQu->currentData().toInt();
  // The component numbers are checked against the frame's count and the model's, because the
  // clicked model may have fewer lifetimes than the boxes list.
  if (a < 0 || a >= n || b < 0 || b >= n || a >= model->NumExp() || b >= model->NumExp()) return;
  // The quenched donor must have the strictly shorter lifetime. Donor 4.0 with quenched 2.5
  // passes; the reverse fails, and so does the same component in both boxes. A refused choice puts
  // the last accepted pair back and starts nothing.
  if (model->GetFLifetime(b) >= model->GetFLifetime(a)) {
    ShowMessage()(kInvalidDonorAssignment);
    SelectDonors(FDonoridx, FQuDonoridx);
    return;
  }
  FDonoridx = a;
  FQuDonoridx = b;
  visu->SetClickedModel(n - 1);
  // The marks are removed from the fit's models first, so that afterwards only the chosen model
  // shows its FRET parameters.
  ClearFRETInitSearch();
  if (model->GetFitParamPerIdent("FRET_Eff") >= 0) {
    model->CalcFRETPara(FDonoridx, FQuDonoridx);
    PlotFRETParams(model, true);
  }
  // The fit has to know the mode and both donors before the bootstrap starts, or the bootstrap
  // would run with the previous pair.
  fit->SetDoFret(1);
  fit->SetDonor(FDonoridx);
  fit->SetQuDonor(FQuDonoridx);
  fit->RunBootstrap();
  visu->Redraw();
}

void TFRETAnalysisWin::RunOnMarkerMove(TFittingVisualizerGPU* Sender) {
  TAnalysisImagingBaseForm::RunOnMarkerMove(Sender);
  TModelDataExp* model = ActiveTabModel();
  if (!model) return;
  for (QComboBox* box : {ComboBoxDonor, ComboBoxDonorQu}) {
    // The texts are replaced in place and the rows keep their order, even if the moved marker
    // changes which lifetime is longest. Sorting again happens only in UpdateDonorComboBoxes().
    // The selected row is put back at the end.
    const int32_t selected = box->currentIndex();
    for (int32_t i = 0; i < box->count(); ++i) {
      const int32_t k = box->itemData(i).toInt();
      TGPUFitParamObj* p = model->FitParam(2 * k + 2);
      if (p) box->setItemText(i, QString::fromStdString(DonorItemText(model->GetFLifetime(k) / p->OOM(), p->Prefix,
                                                                      p->ParameterUnit)));
    }
    box->setCurrentIndex(selected);
  }
  model->CalcFRETPara(FDonoridx, FQuDonoridx);
}

void TFRETAnalysisWin::FindInitLTFRET(bool New, int32_t Donor, int32_t QuDonor) {
  // The flag is read before the fit is called, so a change the call makes to it doesn't affect the
  // decision below. If a recalculation was requested, the clicked model is left alone.
  const bool recalc = FDoRecalcFLIM;
  FindInit(New, Donor, QuDonor, false);
  if (!recalc && FFitVisu) FFitVisu->SetClickedModel(FFitterNumExpon - 1);
  // The donor boxes come first, since this call sets FDonoridx and FQuDonoridx, from which
  // ShowFRETParams() then calculates.
  UpdateDonorComboBoxes(true);
  ShowFRETParams();
  if (FFitVisu) FFitVisu->Redraw();
}

void TFRETAnalysisWin::FindInitLTFRETROI(int32_t ROIIdx, bool New, int32_t Donor, int32_t QuDonor) {
  // As in FindInitLTFRET(), the flag is read on entry. ROIChangeFrom() sets it beforehand to keep
  // the model it has selected.
  const bool recalc = FDoRecalcFLIM;
  FindInitROI(ROIIdx, New, Donor, QuDonor, false);
  if (!FFitVisuROI) return;
  if (!recalc) FFitVisuROI->SetClickedModel(2);
  UpdateDonorComboBoxes(true);
  TInitFLIMBase* fit = FFitVisuROI->GetDecayFit(0);
  if (TModelDataExp* model = fit ? fit->GetModelData(FFitVisuROI->ClickedModel()) : nullptr)
    if (model->GetFitParamPerIdent("FRET_Eff") >= 0) PlotFRETParams(model, true);
  FFitVisuROI->Redraw();
}

void TFRETAnalysisWin::InitSearchButtonClick() {
  // The request flag is set before the fit, and the button is locked for the length of the call so
  // that it can't be pressed again meanwhile.
  FDoRecalcFLIM = true;
  InitFitBtn->setEnabled(false);
  FindInitLTFRET(true, FDonoridx, FQuDonoridx);
  InitFitBtn->setEnabled(true);
}

void TFRETAnalysisWin::InitSearchROIButtonClick() {
  FDoRecalcFLIM = true;
  InitSearchROIBtn->setEnabled(false);
  FindInitLTFRETROI(ActiveROIIdx(), true, FDonoridx, FQuDonoridx);
  InitSearchROIBtn->setEnabled(true);
}

void TFRETAnalysisWin::ClearFRETInitSearch() {
  TInitFLIMBase* fit = ActiveTabFit();
  if (!fit) return;
  for (int32_t i = 0; i < fit->Count(); ++i)
    if (TModelDataExp* model = fit->GetModelData(i); model && model->GetFitParamPerIdent("FRET_Eff") > 0)
      PlotFRETParams(model, false);
}

bool TFRETAnalysisWin::RunFRET() {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame || !FFitterStarter) return false;
  const int32_t n = frame->NumExp();
  // Boxes that don't match the frame's lifetimes are filled again, which also assigns a default
  // pair. Only a pair that is already there needs the check in the other branch.
  if (ComboBoxDonor->count() != n || ComboBoxDonor->currentIndex() < 0 || ComboBoxDonorQu->currentIndex() < 0) {
    UpdateDonorComboBoxes(true);
  } else {
    TImageFrame* integrated = GetIndexedFrame(-1);
    TDecayData* data = integrated ? integrated->GetDecayData(0) : nullptr;
    TModelDataExp* model = data && data->OverallFit() && n >= 1 ? data->OverallFit()->GetModelData(n - 1) : nullptr;
    const int32_t a = ComboBoxDonor->currentData().toInt(), b = ComboBoxDonorQu->currentData().toInt();
    // The pair is tested against the integrated frame's overall fit, because its lifetimes may
    // have changed since the choice was made. An invalid pair is replaced by rows 0 and 1, the two
    // longest lifetimes when the list was filled, and no fit starts until the user asks again.
    if (!model || a == b || model->GetFLifetime(b) >= model->GetFLifetime(a)) {
      ShowMessage()(kInvalidDonorAssignment);
      ComboBoxDonor->setCurrentIndex(0);
      ComboBoxDonorQu->setCurrentIndex(ComboBoxDonorQu->count() >= 2 ? 1 : 0);
      FDonoridx = ComboBoxDonor->currentData().toInt();
      SetQuDonoridx(ComboBoxDonorQu->currentData().toInt());
      return false;
    }
  }
  // Marks only the node with the current count as running. OnFRETEnd() sets it to done, and a
  // refused start below clears it.
  for (int32_t i = 2; i <= 5; ++i) CheckMethod(FRETNodePath(i), i == n ? csRunning : csNone, FitModelConfig);
  // Read before StartFitter(), because the starter's state afterwards could no longer tell whether
  // an earlier fit was the cause. It is used only to word the message.
  const bool wasRunning = !FFitterStarter->GetIsFinished();
  if (FFitterStarter->StartFitter()) {
    ++FFitStarts;
    // The window is locked only after the fitter has accepted the job. After a refused start no
    // end event could be expected to unlock it.
    setEnabled(false);
    return true;
  }
  CheckMethod(FRETNodePath(n), csNone, FitModelConfig);
  const std::string reason = wasRunning ? "FRET fit not started: another fit is still running."
                                        : "FRET fit not started: the fitter refused the settings.";
  AnaLogInfo(AnalysisClassName() + ": " + reason);
  ShowFailure(reason);
  return false;
}

void TFRETAnalysisWin::SetFitterParams() {
  TFitterStarter& s = *FFitterStarter;
  // An interface left from an earlier run that OnFRETEnd() did not hand to a frame is deleted
  // here. The starter still points to it, so it is detached first.
  if (FITFNeedsFree) {
    if (s.AnaIntrfc() == FOwnedITF.get()) s.SetAnaIntrfc(nullptr);
    FOwnedITF.reset();
    FITFNeedsFree = false;
  }
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame) return;
  s.SetActiveChannel(FActiveChannel);
  s.SetFrameNr(FFrames->ActiveFrame());
  s.SetIntPropImgLayer(frame->GetIntensity(FActiveChannel));
  s.SetLTPropImgLayer(frame->GetFastLT(FActiveChannel));
  s.SetNumExp(frame->NumExp());
  TDecayData* data = frame->GetDecayData(FActiveChannel);
  // The pixel fit should use the overall fit the user sees. If the visualizer holds another,
  // calculated object, its contents are copied into the frame's fit. The comparison of the
  // pointers avoids assigning an object to itself.
  if (FFitVisu && data) {
    if (auto* shown = FFitVisu->GetDecayFit(0);
        shown && shown->IsCalculated() && data->OverallFit() && shown != data->OverallFit())
      data->OverallFit()->Assign(shown);
  }
  s.SetOverallfit(data ? data->OverallFit() : nullptr);
  // The caches are requested before the active one is passed on, as a restored analysis may not
  // have read its pixel decays yet.
  GetPixelDecayCaches();
  s.SetPixDecCache(ActivePixelDecayCache());
  // A frame that was fitted before keeps its interface. Otherwise a new one is made, which belongs
  // to this window, with FITFNeedsFree set, until OnFRETEnd() moves it into the frame.
  TImgAnaITF* itf = GetAnaInterface(frame, TLTFRET::StaticClass(), FActiveChannel);
  if (!itf) {
    FOwnedITF = TImgAnaITF::Create(TLTFRET::StaticClass(), FActiveChannel);
    FITFNeedsFree = true;
    itf = FOwnedITF.get();
  }
  itf->SetDispName("LTFRET");
  s.SetAnaIntrfc(itf);
  s.SetNumPattern(-1);
  s.SetFRETIdx(1);
  // The fitter counts components from one and this window from zero, so component 0 is passed as
  // 1. OnFRETEnd() subtracts the one again, and both places must change together.
  s.SetFRETDonor(FDonoridx + 1);
  s.SetFRETQuDonor(FQuDonoridx + 1);
  s.OnFittingEnd = [this](TFitterStarter*) { OnFRETEnd(); };
  // The edit field holds a floating-point value. Rounding before the cast keeps a 3 stored as
  // 2.9999 from becoming 2.
  s.SetPixBinning(FFRETBins ? static_cast<int32_t>(std::nearbyint(FFRETBins->Value())) : 1);
  s.SetPosAmp(CheckBoxFRETPositive->isChecked());
  s.SetFittingMethod(CheckBoxQuDonorIsFixed->isChecked() ? fmFixedLTMLE : fmVarLTMLE);
}

void TFRETAnalysisWin::OnFRETEnd() {
  if (!FFitterStarter) return;
  TFitterStarter& s = *FFitterStarter;
  // The result belongs to the frame the fitter was started for, which need not be the active one
  // by now. The representations are therefore rebuilt below only if that frame is still shown.
  TImageFrame* frame = GetIndexedFrame(s.FrameNr());
  if (!frame) return;
  frame->SetNumExp(s.NumExp());
  frame->SetFitterMethod(s.FittingMethod());
  for (int32_t i = 2; i <= 5; ++i) CheckMethod(FRETNodePath(i), i == s.NumExp() ? csDone : csNone, FitModelConfig);

  UpdateUserDefRepr(0, 0, frame, FImageViewer, FActiveChannel);
  // The interfaces of this channel let go of their indices first, because the loop below destroys
  // those indices and would leave the pointers dangling.
  for (auto& itf : frame->FImgAnaITFList)
    if (itf->AnalysisIdx() == FActiveChannel && itf->ClassType()->InheritsFrom(TFitterAnaITF::StaticClass()))
      itf->SetLayerIndex(nullptr);
  // The loop runs backwards because entries are erased on the way, which leaves the positions
  // still to be visited unchanged.
  for (size_t i = frame->FIndex.size(); i-- > 0;) {
    TAnalysisIndex* index = frame->FIndex[i].get();
    if (index->AnaCh() != FActiveChannel || !index->AnaITFType() ||
        !index->AnaITFType()->InheritsFrom(TFitterAnaITF::StaticClass()))
      continue;
    // The position of the first layer is looked up while the layers are still in the frame, since
    // UpdateUserDefRepr() needs it to adjust the user's representations. It is -1 if the index has
    // no layers.
    const int32_t first = index->FParameterLayers.empty() ? -1 : frame->IndexOf(index->FParameterLayers.front());
    UpdateUserDefRepr(first, static_cast<int32_t>(index->FParameterLayers.size()), frame, FImageViewer,
                      FActiveChannel);
    frame->ClearSingleAnalysisIndex(index);
    std::erase_if(frame->FIndex, [index](const std::unique_ptr<TAnalysisIndex>& x) { return x.get() == index; });
  }

  // The efficiency and the bound fraction lead the analysis's layers.
  auto index = std::make_unique<TAnalysisIndex>();
  index->SetAnaITFType(TLTFRET::StaticClass());
  index->SetAnaCh(FActiveChannel);
  const int32_t n = s.GetNumOutputLayer();
  // Moves one output layer from the fitter to the frame. The fitter's slot is set to null so that
  // the layer doesn't keep two holders, and the index records the plain pointer. An invalid
  // position or an empty slot gives false.
  auto take = [&](int32_t i, const char* name) {
    TImageLayer* layer = i >= 0 && i < n ? s.GetOutputLayer(i) : nullptr;
    if (!layer) return false;
    if (name) layer->SetName(name);
    s.SetOutputLayer(i, nullptr);
    index->FParameterLayers.push_back(layer);
    frame->Add(layer);
    return true;
  };
  // The fitter puts efficiency and binding last. With eight outputs, 6 and 7 are taken first and
  // then 0 to 5, so the index begins with the two FRET layers. The loop ends at the first missing
  // layer.
  take(n - 2, "FRETEff");
  take(n - 1, "Binding");
  for (int32_t i = 0; i < n - 2 && take(i, nullptr); ++i) {
  }
  TImgAnaITF* itf = GetAnaInterface(frame, TLTFRET::StaticClass(), FActiveChannel);
  // If the frame has no interface of this kind, the one made by SetFitterParams() moves into its
  // list. Clearing the flag matters, or the next run would treat the interface as still owned
  // here.
  if (!itf && FITFNeedsFree && FOwnedITF && s.AnaIntrfc() == FOwnedITF.get()) {
    if (!FAvailableAnas.empty() && FAvailableAnas.front()->NumAnaCh() > 0)
      FOwnedITF->SetAnaCh(0, FAvailableAnas.front()->GetAnaCh(0));
    frame->FImgAnaITFList.push_back(std::move(FOwnedITF));
    itf = frame->FImgAnaITFList.back().get();
    FITFNeedsFree = false;
  }
  // The interface gets a plain pointer to the index. It stays valid when the unique_ptr is moved
  // into the frame below, as the object itself doesn't move.
  if (itf) itf->SetLayerIndex(index.get());
  if (auto* fret = dynamic_cast<TLTFRET*>(itf)) {
    // The fitter names the quenched donor only when it fitted its lifetime; the assignment the
    // fit ran with is the analysis's either way, and a saved analysis must keep it.
    fret->DonorIdx = s.FRETDonor() - 1;
    fret->QuDonorIdx = s.FRETQuDonor() - 1;
  }
  frame->FIndex.push_back(std::move(index));
  frame->UpdateLayer();

  if (FFrames->ActiveFrame() == s.FrameNr()) UpdateRepresentations(false);
  if (PnlSec && PnlSec->isVisible()) UpdateSection();
  if (FImageViewer) FImageViewer->ExpandAnalysis("LTFRET");
  UpdateHistogrammer(PageControl1->currentIndex() == 1);
  SetChanged(true);

  // The phasor plots mark the fitted lifetimes.
  const int32_t components = s.NumExp();
  TDecayData* data = frame->GetDecayData(FActiveChannel);
  TInitFLIMBase* fit = nullptr;
  // On the ROI page the lifetimes of the first ROI fit are marked. Without one, or on the image
  // page, the overall fit is used.
  if (data && PageControl1->currentIndex() == 1 && data->ROIDecayFitListCount() > 0)
    fit = data->GetListEntry(0)->ROIInitFit();
  if (!fit && data) fit = data->OverallFit();
  if (TModelDataExp* model = fit && components >= 1 ? fit->GetModelData(components - 1) : nullptr) {
    std::vector<double> lifetimes;
    std::vector<TColor> colors;
    // The model must have the number of components just fitted, so each lifetime gets the colour
    // of its index out of that count. Both phasor plots receive the marks, but only the visible
    // one is redrawn.
    for (int32_t k = 0; k < components; ++k) {
      lifetimes.push_back(model->GetFLifetime(k));
      colors.push_back(IndexToColor(k, components));
    }
    for (THistogramPlot* plot : {FPhasorHistPlot, FPhasorHistPlotROI})
      if (plot) PhasorPlotSetLifetimes(*plot, -1, lifetimes, colors);
    if (THistogramPlot* shown = PageControl1->currentIndex() == 1 ? FPhasorHistPlotROI : FPhasorHistPlot)
      HistoPlotRescaleRedraw(*shown);
  }
  if (TFittingVisualizerGPU* visu = ActiveTabVisu()) visu->SetClickedModel(frame->NumExp() - 1);
  // The order matters: the boxes settle the donor pair, the old FRET marks are cleared, and only
  // then are the new values calculated and marked. The bootstrap follows with the same pair.
  UpdateDonorComboBoxes(true);
  ClearFRETInitSearch();
  ShowFRETParams();
  if (TInitFLIMBase* shown = ActiveTabFit()) {
    shown->SetDoFret(1);
    shown->SetDonor(FDonoridx);
    shown->SetQuDonor(FQuDonoridx);
    shown->RunBootstrap();
  }
  if (TFittingVisualizerGPU* visu = ActiveTabVisu()) visu->Redraw();
}

void TFRETAnalysisWin::FitThreadEndEvent() {
  // Both the FRET fit and the phasor calculation lock the window when they start and end here.
  setEnabled(true);
}

void TFRETAnalysisWin::CheckBoxFRETPositiveClick() {
  for (TFittingVisualizerGPU* v : {FFitVisu, FFitVisuROI})
    if (v) v->SetSingleFitAllowNegAmpl(!CheckBoxFRETPositive->isChecked());
}

void TFRETAnalysisWin::Button3Click() {
  // ROIs in the histogram and the phasor plot were drawn over results that the new fit replaces,
  // so they are removed before it starts. The histogram's go only while efficiency or binding is
  // shown.
  if (FHistoSelector->GetSelected(0) || FHistoSelector->GetSelected(1)) HistoPlotDeleteAllROIs(*FHistoPlot, true);
  HistoPlotDeleteAllROIs(*FPhasorHistPlot, true);
  RunFRET();
}

// ---- pixel decay --------------------------------------------------------------------------------

void TFRETAnalysisWin::ViewOverPixel(int32_t X, int32_t Y) {
  // A negative coordinate means that there is no pixel to show, and the initial fit returns to the
  // shared place.
  if (X < 0 || Y < 0) {
    ShowPanel(FPlotFitVisu, true);
    return;
  }
  ShowPanel(FPlotFitVisu, false);
  ReadOutPixelFit(X, Y);
}

void TFRETAnalysisWin::ReadOutPixelFit(int32_t X, int32_t Y) {
  ShowPanel(FPlotFitVisu, false);
  // Only the integrated frame, number -1, has a pixel fit that can be read out here; for other
  // frames the plot keeps its contents.
  if (!FFrames || FFrames->ActiveFrame() != -1 || !OverallInitPlot.Plot) return;
  TImageFrame* frame = GetIndexedFrame(-1);
  if (!frame) return;
  constexpr int32_t K = kOFBHistogramBins;
  std::array<double, K> counts{};
  if (const TOneFrameBuffer* cache = ActivePixelDecayCache()) {
    if (X < cache->PixX() && Y < cache->PixY()) {
      // The cache is addressed by row and then column, while the image layers use x and then y. A
      // pixel outside the cache leaves all counts at zero.
      const TOFBHistogram& cached = cache->Histogram(Y, X);
      for (int32_t k = 0; k < K; ++k) counts[static_cast<size_t>(k)] = cached.Data[static_cast<size_t>(k)];
    }
  } else {
    // Without a cache the decays of the whole image line are read from the photon file and this
    // pixel's is taken out, which needs both the loader and the intensity image's channels.
    auto* sdvr = FVMRSDVR ? dynamic_cast<TSDVRLoader*>(FVMRSDVR->GetSDVR()) : nullptr;
    TVMRImagePixValue* image = LTFRETResultIntensity(GetLoadedAnalyses(0));
    THistogramLine line;
    if (!sdvr || !image || !sdvr->GetLineDecay(-1, Y, image->GetLogChannels(), line)) return;
    if (X < static_cast<int32_t>(line.size()))
      for (int32_t k = 0; k < K && k < kSDVRMaxBins; ++k)
        counts[static_cast<size_t>(k)] = line[static_cast<size_t>(X)].Data[static_cast<size_t>(k)];
  }
  auto* fret = GetAnaInterface<TLTFRET>(frame, FActiveChannel);
  TModelDataExp* model = fret ? fret->ModelData() : nullptr;
  const int32_t lifetimes = frame->NumExp();
  if (!fret || !fret->LayerIndex() || !model || lifetimes < 1) return;
  const TFittingMethod method = frame->FitterMethod();
  if (method == fmNone) return;
  const std::vector<int32_t>& mask = fret->DecayMask();
  // d counts the fitted parameters for the chi-square: one amplitude per lifetime plus the
  // background. Three lifetimes give 4, and the methods with a fitted lifetime add one more below
  // to make 5.
  int32_t d = lifetimes + 1;
  auto at = [X, Y](const TImageLayer* l) {
    return l && X < l->Width() && Y < l->Height()
               ? static_cast<double>(l->Data()[static_cast<size_t>(X)][static_cast<size_t>(Y)])
               : 0.0;
  };
  auto width = [this](int32_t k) {
    // A bin that isn't listed or has a width of zero counts as 1, so the divisions by the width
    // below are always defined.
    return k < static_cast<int32_t>(FOverallDecayBinWidth.size()) ? std::max(1, FOverallDecayBinWidth[static_cast<size_t>(k)])
                                                                   : 1;
  };
  std::array<float, K> m{};
  const double b = at(fret->GetBkgr());
  if (method == fmFixedLT || method == fmFixedLTMLE) {
    // Entry 0 of the basis is the background and entry k + 1 is component k. The model curve is
    // the sum of these, each scaled by the pixel's own amplitude; the background is added with k =
    // 0 only, so it counts once.
    const auto& basis = model->ExpDecays();
    for (int32_t k = 0; k < fret->NumExp() && k + 1 < static_cast<int32_t>(basis.size()); ++k) {
      const double a = at(fret->GetAmp(k));
      for (int32_t n = 0; n < K; ++n) {
        const double base = k == 0 && n < static_cast<int32_t>(basis[0].size()) ? b * basis[0][static_cast<size_t>(n)] : 0;
        const auto& c = basis[static_cast<size_t>(k + 1)];
        m[static_cast<size_t>(n)] += static_cast<float>(base + (n < static_cast<int32_t>(c.size()) ? a * c[static_cast<size_t>(n)] : 0));
      }
    }
  } else if (method == fmVarLT || method == fmVarLTMLE) {
    d = lifetimes + 2;
    // The fitter writes the fitted lifetime right after the quenched donor's amplitude.
    const auto& layers = fret->LayerIndex()->FParameterLayers;
    // One amplitude layer before the wanted one is located and the next position taken. If the
    // amplitude isn't found and its index is -1, the sum is 0 and the test drops it.
    const int32_t at_ = fret->GetAmpIdx(fret->QuDonorIdx) + 1;
    const TImageLayer* lifetime = at_ > 0 && at_ < static_cast<int32_t>(layers.size()) ? layers[static_cast<size_t>(at_)] : nullptr;
    const std::vector<float>& irf = model->IRF();
    for (int32_t k = 0; k < lifetimes; ++k) {
      const double a = at(fret->GetAmp(k));
      // Components held fixed use the model's lifetime. The other one takes the value fitted in
      // this pixel, which is why the curve can't be built from the ready-made decays as above.
      const double tau = model->GetLTIsFixed(k) ? model->GetFLifetime(k) : at(lifetime);
      float h = static_cast<float>(std::exp(-width(2) * FDecayResolution / tau));
      float l = 0;
      for (int32_t n = 0; n < K; ++n) {
        if (k == 0) m[static_cast<size_t>(n)] = static_cast<float>(b * width(n));
        const float e = n < static_cast<int32_t>(irf.size()) ? static_cast<float>(a * irf[static_cast<size_t>(n)]) : 0.0f;
        // Where the bins get wider, a doubling is assumed. With h = 0.9 the sum so far is
        // multiplied by (0.81 + 0.9) / 2 = 0.855, the mean decay over one and two old steps, and h
        // becomes 0.81 for the double step. Elsewhere each bin multiplies the sum by h and adds
        // the new excitation.
        if (n > 2 && width(n) != width(n - 1)) {
          l = l * (h * h + h) / 2 + e;
          h = h * h;
        } else {
          l = l * h + e;
        }
        // The sum is held at zero for the first two bins, so the decay starts building up at bin
        // 2.
        if (n < 2) l = 0;
        m[static_cast<size_t>(n)] += l * static_cast<float>(width(n));
      }
    }
  }
  std::vector<double> dx(K), dy(K), fx, fy, ry;
  float sum = 0;
  for (int32_t n = 0; n < K; ++n) {
    const double x = n < static_cast<int32_t>(FxAxis.size()) ? FxAxis[static_cast<size_t>(n)] : n;
    const double c = counts[static_cast<size_t>(n)];
    dx[static_cast<size_t>(n)] = x;
    dy[static_cast<size_t>(n)] = c / width(n);
    // The measured decay is plotted for all bins, but only those the fit's mask includes enter the
    // model curve, the residuals and the chi-square.
    if (n >= static_cast<int32_t>(mask.size()) || mask[static_cast<size_t>(n)] <= 0) continue;
    const double mn = m[static_cast<size_t>(n)];
    // The residual is divided by the square root of the expected counts: 25 measured against 16
    // expected gives 9 / 4 = 2.25 and adds 5.0625 to the sum. The floor of 0.1 prevents a division
    // by zero where nothing is expected.
    const double r = (c - mn) / std::sqrt(std::max(mn, 0.1));
    fx.push_back(x);
    fy.push_back(mn / width(n));
    ry.push_back(r);
    sum += static_cast<float>(r * r);
  }
  TFitPlotData& p = OverallInitPlot;
  p.Decay->Update(dx, dy);
  p.Fit->Update(fx, fy);
  p.Resids->Update(fx, ry);
  if (p.OrgDecay) p.OrgDecay->Clear();
  for (TCurve* pattern : p.ScaledPatterns) pattern->Clear();
  if (FxAxis.size() >= static_cast<size_t>(K)) {
    // The mask may be shorter than the axis. It is padded with zeros to the full length, so
    // missing bins count as excluded when the range markers are placed.
    std::vector<int32_t> full(K, 0);
    for (int32_t n = 0; n < K && n < static_cast<int32_t>(mask.size()); ++n) full[static_cast<size_t>(n)] = mask[static_cast<size_t>(n)];
    TFitRange range;
    calcRangeFromMask(FxAxis, full, range);
    p.DecayRangeMarkers[0]->SetX(range.LowerLimit);
    p.DecayRangeMarkers[1]->SetX(range.UpperLimit);
  }
  for (TCurve* c : {p.Decay, p.Fit, p.Resids}) c->RecalcStatistics();
  const int32_t M = static_cast<int32_t>(fx.size());
  // Without more points than parameters there is no chi-square to show.
  p.Plot->SetChiSquare(M > d ? sum / (M - d) : std::numeric_limits<double>::quiet_NaN());
  p.Plot->Rescale();
  p.Plot->Redraw();
}

// ---- phasor -------------------------------------------------------------------------------------

bool TFRETAnalysisWin::RunPhasor() {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame) return false;
  CheckMethod(kPhasorNode, csRunning, FitModelConfig);
  TChannelSet channels;
  if (TVMRImagePixValue* image = LTFRETResultIntensity(GetLoadedAnalyses(0))) channels = image->GetLogChannels();
  const int32_t syncInChannels = CalcFPhasorSyncInChannels(GetLoadedAnalyses(0), channels);
  const int32_t n = FFitterNumExpon;
  TImageFrame* integrated = GetIndexedFrame(-1);
  TDecayData* data = integrated ? integrated->GetDecayData(FActiveChannel) : nullptr;
  TModelDataExp* model = data && data->OverallFit() && n >= 1 ? data->OverallFit()->GetModelData(n - 1) : nullptr;
  // A restored analysis has no pixel decays until a phasor or pixel fit reads them.
  GetPixelDecayCaches();
  const TOneFrameBuffer* cache = ActivePixelDecayCache();
  // The calculation needs the instrument response from the overall model and the decay of each
  // pixel. If either is missing, the running mark set above is removed again and the user is told.
  if (!model || !cache) {
    AnaLogError(AnalysisClassName() + ": Phasor: InitFit is missing");
    CheckMethod(kPhasorNode, csNone, FitModelConfig);
    ShowFailure("Phasor: InitFit is missing");
    return false;
  }
  setEnabled(false);
  auto thread = std::make_shared<TPixelatedPhasor>(cache, model->IRF(), syncInChannels, "Phasor analysis", false, 1);
  // A quarter of the laser period over the last lifetime, both in seconds.
  thread->SetHarmonics(PhasorHarmonic(FSyncRate, model->GetFLifetime(n - 1), syncInChannels));
  thread->SetPointsbinning(static_cast<int32_t>(std::nearbyint(FPhasorBins->Value())));
  thread->ClearOutputLayers();
  TImageLayer* fast = integrated ? integrated->GetFastLT(0) : nullptr;
  for (int32_t i = 0; i < 2; ++i) {
    auto layer = std::make_unique<TImageLayer>();
    if (fast) layer->CopyPropertiesFrom(fast);
    // The two layers are handed over by release() and then belong to the calculation.
    // OnPhasorEnd() moves them to the frame.
    thread->SetOutputLayer(i, layer.release());
  }
  thread->SetOnPhasorEnd([this](TPixelatedPhasor* sender) { OnPhasorEnd(sender); });
  // The thread's end clears the plain pointer, which is how the timer's handler learns that there
  // is nothing left to ask for progress.
  thread->SetOnThreadEnd([this] {
    FPhasorThread = nullptr;
    FitThreadEndEvent();
  });
  thread->SetChannel(0);
  // The address is noted before the shared pointer is moved to the progress-thread list, because
  // "thread" is empty after that. The pointer doesn't keep the object alive.
  FPhasorThread = thread.get();
  FPhasorProgBar = std::make_unique<TProgressPanel>();
  FPhasorProgBar->ValueUnit = "%";
  FPhasorProgBar->Decimals = 0;
  FPhasorProgBar->AutoScaleUnit = false;
  FPhasorProgBar->InitProgress("Phasor analysis running.", 0, 100, true, 1);
  FPhasorProgBar->StartProgress();
  StartProgressThread(std::move(thread));
  TimerAnalysisThreading->start();
  return true;
}

void TFRETAnalysisWin::TimerAnalysisThreadingTimer() {
  // The timer restarts itself only at the end and only while the thread exists. During the
  // calculation each tick updates the progress and passes on a press of the stop button; the first
  // tick after it closes the progress panel and leaves the timer stopped.
  TimerAnalysisThreading->stop();
  if (FPhasorProgBar && FPhasorProgBar->IsStarted()) {
    if (FPhasorThread) {
      FPhasorProgBar->UpdateProgress(FPhasorThread->GetProgress());
      if (FPhasorProgBar->StopPressed()) FPhasorThread->DoAborted();
    } else {
      // The thread has ended and the progress-thread list freed it.
      FPhasorProgBar->StopProgress();
      setEnabled(true);
    }
  }
  if (FPhasorThread) TimerAnalysisThreading->start();
}

void TFRETAnalysisWin::OnPhasorEnd(TPixelatedPhasor* Sender) {
  CheckMethod(kPhasorNode, csDone, FitModelConfig);
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  // The frame takes over the layers here. Without a result nothing is redrawn, so the earlier
  // phasor plots stay.
  TPhasor* phasor = AdoptPhasorLayers(frame, Sender, CheckBoxPhasorWeightIntens->isChecked());
  if (!phasor) return;
  UpdateRepresentations(false);
  CalcPhasorHist(dePhasor);
  CalcPhasorHist(dePhasorROI);
  for (TImageLayer* layer : {phasor->GetPhasorX(), phasor->GetPhasorY()})
    if (layer) layer->UpdateStats(nullptr, nullptr);
  SetChanged(true);
}

void TFRETAnalysisWin::CalcPhasorHist(TDisplayElement Element) {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  auto* phasor = frame ? GetAnaInterface<TPhasor>(frame, FActiveChannel) : nullptr;
  if (!phasor || !phasor->LayerIndex() || !phasor->GetPhasorX() || !phasor->GetPhasorY()) return;
  const bool roi = Element == dePhasorROI;
  TFittingVisualizerGPU* visu = roi ? FFitVisuROI : FFitVisu;
  TInitFLIMBase* fit = visu ? visu->GetDecayFit(0) : nullptr;
  // The ROI plot without a ROI fit gets a count of zero, so it is drawn without lifetime marks
  // instead of with those of the whole image.
  const int32_t n = roi && !fit ? 0 : frame->NumExp();
  std::vector<double> lifetimes;
  std::vector<TColor> colors;
  if (TModelDataExp* model = fit && n >= 1 ? fit->GetModelData(n - 1) : nullptr)
    for (int32_t k = 0; k < n; ++k) {
      lifetimes.push_back(model->GetFLifetime(k));
      colors.push_back(IndexToColor(k, n));
    }
  TImageLayer* x = phasor->GetPhasorX();
  THistogrammer h("Phasor Data");
  h.SetNumValues(x->Width() * x->Height());
  h.SetSmoothingInChannels(2);
  TImageLayer* y = phasor->GetPhasorY();
  const TGetValue value = ValueSource();
  // Both axes use the filtered values, so pixels without a phasor don't pile up in the plot. The
  // weighting reads the unfiltered source, as it concerns the intensity layer.
  const TGetValue phasorValue = WithoutEmptyPhasors(value, *x, *y);
  // Each axis has 200 bins, which gives steps of 0.006 for G from -0.1 to 1.1 and 0.003 for S from
  // 0 to 0.6.
  h.AddParameter("G", frame->IndexOf(x), -0.1, 1.1, 200, phasorValue, axX, false, false, "", 0xFFFFFF, false);
  h.AddParameter("S", frame->IndexOf(y), 0, 0.6, 200, phasorValue, axY, false, false, "", 0xFFFFFF, false);
  if (CheckBoxPhasorWeightIntens->isChecked())
    if (TImageLayer* intensity = frame->GetIntensity(FActiveChannel)) h.AddWeighting(frame->IndexOf(intensity), value);
  const bool roiWas = FROIIsActive;
  FROIIsActive = roi;
  // A standard exception from the calculation is only logged, so the line after the block still
  // puts the ROI flag back and later calls don't work with the wrong one.
  try {
    h.RecalcHistogram();
    TChannelSet channels;
    if (TVMRImagePixValue* image = LTFRETResultIntensity(GetLoadedAnalyses(0))) channels = image->GetLogChannels();
    const int32_t P = CalcFPhasorSyncInChannels(GetLoadedAnalyses(0), channels);
    // One period is P channels of the decay resolution, and its inverse is the repetition rate.
    // 100 channels of 1e-10 give 1e8, which is then multiplied by the harmonic. If either factor
    // is unknown the rate is 0, which avoids dividing by zero.
    const double sync = P > 0 && FDecayResolution > 0 ? std::nearbyint(1.0 / (P * FDecayResolution)) * phasor->Harmonics() : 0;
    if (THistogramPlot* plot = roi ? FPhasorHistPlotROI : FPhasorHistPlot) {
      PhasorPlotSetLifetimes(*plot, sync, lifetimes, colors);
      PlotHistogrammer(h, *plot, RGBToColor(64, 176, 64), true, false, 0, 0);
    }
  } catch (const std::exception& e) {
    AnaLogDebug(AnalysisClassName() + ": CalcPhasorHist: " + e.what());
  }
  FROIIsActive = roiWas;
}

void TFRETAnalysisWin::PhasorROIChange(TDisplayElement Element, TBoolMatrix& Map, TROIElement* ROIElement) {
  if (Element != dePhasor && Element != dePhasorROI) return;
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  TAnalysisIndex* index = frame ? GetAnaIdx(frame, TPhasor::StaticClass(), FActiveChannel) : nullptr;
  // The index must hold at least two layers, since entries 0 and 1 are passed on as the two phasor
  // coordinates of a pixel.
  if (!index || !ROIElement || !FImageViewer || index->FParameterLayers.size() < 2) return;
  ApplyPhasorROI(Element == dePhasorROI, index->FParameterLayers[0], index->FParameterLayers[1], *ROIElement, Map,
                 FImageViewer->VectorROI(), ActiveROIIdx());
}

void RegisterFRETAnalysisWindow() {
  // Registers the window class under its name, so this function has to run before the window can
  // be found through the registry.
  RegisterAnalysis(AnalysisClassOf<TFRETAnalysisWin>("TFRETAnalysisWin"));
}

}  // namespace vsk
