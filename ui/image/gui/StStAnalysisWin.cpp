/*
 * Shows a steady-state anisotropy or FRET result with images, histograms, decays and ROIs; FKind
 * holds the texts, ranges and classes in which the two kinds differ. LoadByVMR is the way in: it
 * finds the raw data and the channel roles, then either reads the photon data through a loader
 * thread or restores a stored analysis. Both ways fill the frames in FFrames, where index -1 is
 * the integrated frame, and then build the views and histograms from them. Changed settings pass
 * through ApplySettings and changed ROIs through ROIChangeFrom, which refresh the same views and
 * histograms. FROIIsActive tells which of the two pages, whole image or ROI, they work for.
 * SaveData writes the state into a new offline result.
 */
#include "ui/image/gui/StStAnalysisWin.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "analysis/AnalysisSupport.h"
#include "ui/plot/Histogrammer.h"
#include "analysis/gui/AnalysisCaption.h"
#include "data/VMRBitmap.h"
#include "data/VMRCatalog.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "data/VMRTCSPCResult.h"
#include "data/gui/VMRViewer.h"
#include "engine/SDVRLoader.h"
#include "fitting/InitFLIMBase.h"
#include "foundation/ColorHelper.h"
#include "foundation/Logging.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/ImageHistoPanel.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/ProgressPanel.h"
#include "help/gui/HelpFrame.h"
#include "ui/image/FLIMLoader.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/OutputParams.h"
#include "ui/image/Representation.h"
#include "ui/image/StoredAnalysis.h"
#include "ui/image/gui/HistoPlotAccess.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/ImagingHelperGUI.h"
#include "ui/image/gui/SectionPanel.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"

namespace vsk {

namespace {

// LTHistoROIChange passes this as the second coordinate, because a histogram range has a single
// dimension.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kFastFLIMNode = "FAST FLIM";
constexpr int32_t kPlotMargDist = 1;     // deMargDist
constexpr int32_t kPlotImageViewer = 5;  // deImageViewer

TImgAnaITFClass StStClass(bool FRET) {
  return FRET ? TStStFRET::StaticClass() : TStStAnisotropy::StaticClass();
}

}  // namespace

// The stored numbers are taken together or not at all: one that is negative, too large or repeated
// makes the roles fall back to 0, 1, 2 and so on. With Count = 2, {1, 0} is kept, while {1, 1} and
// {2, 0} both become {0, 1} and give false. The fallback is not compared with Count, so the caller
// has to know that there are enough channels; LoadByVMR tests that first.
bool StStRoleChannels(const std::vector<int64_t>& Stored, int64_t Count, std::vector<int32_t>& Channels) {
  bool valid = true;
  for (auto it = Stored.begin(); it != Stored.end(); ++it)
    valid = valid && *it >= 0 && *it < Count && std::find(Stored.begin(), it, *it) == it;
  Channels.clear();
  for (size_t k = 0; k < Stored.size(); ++k)
    Channels.push_back(valid ? static_cast<int32_t>(Stored[k]) : static_cast<int32_t>(k));
  return valid;
}

// No widgets are made here; FormCreate builds them, and most handlers test their pointers because
// they can be called earlier.
TStStAnalysisWin::TStStAnalysisWin(const TStStWindowKind& Kind, QWidget* Owner)
    : TAnalysisImagingBaseForm(Owner), FKind(Kind) {
  FItem0Min = Kind.Item0Min;
  FItem0Max = Kind.Item0Max;
}

// FormDestroy returns at once if it has already run, so an earlier call does no harm.
TStStAnalysisWin::~TStStAnalysisWin() {
  FormDestroy();
}

// ---- form ---------------------------------------------------------------------------------------

TFloatParamEdit* TStStAnalysisWin::AddFloatEdit(QFrame* Panel, QGridLayout* Grid, int32_t Row,
                                                const char* Label, double Min, double Max, double Value,
                                                const char* Hint) {
  Grid->addWidget(new QLabel(Label, Panel), Row, 0);
  auto* edit = new TFloatParamEdit(Panel);
  edit->SetMinValue(Min);
  edit->SetMaxValue(Max);
  edit->SetUseMin(true);
  edit->SetUseMax(true);
  edit->SetDigits(2);
  edit->SetIncrement(0.05);
  edit->SetValue(Value);
  edit->setToolTip(QString::fromUtf8(Hint));
  // The edit passes itself as the sender. ApplySettings refreshes the histogram just for a sender
  // that is not null, so applying an edit updates it too.
  connect(edit, &TParamEdit::OnApply, this, [this, edit] { ApplySettings(edit); });
  Grid->addWidget(edit, Row, 1);
  return edit;
}

TIntParamEdit* TStStAnalysisWin::AddIntEdit(QFrame* Panel, QGridLayout* Grid, int32_t Row, const char* Label,
                                            bool WithMax, double Max, double Value, const char* Hint,
                                            bool Applies) {
  Grid->addWidget(new QLabel(Label, Panel), Row, 0);
  auto* edit = new TIntParamEdit(Panel);
  // With a maximum the value runs from 1 to Max; without one it starts at 0 and has no upper
  // limit, although Max is still stored in the edit.
  edit->SetMinValue(WithMax ? 1 : 0);
  edit->SetUseMin(true);
  edit->SetMaxValue(Max);
  edit->SetUseMax(WithMax);
  edit->SetValue(Value);
  edit->setToolTip(QString::fromUtf8(Hint));
  // An edit made with Applies false does not start ApplySettings itself.
  if (Applies) connect(edit, &TParamEdit::OnApply, this, [this, edit] { ApplySettings(edit); });
  Grid->addWidget(edit, Row, 1);
  return edit;
}

// Needs the image viewer, which is moved into the left panel here, so FormCreate runs the base
// class's FormCreate before it. FFrames and the histogram selector do not exist yet while this
// runs.
void TStStAnalysisWin::BuildForm() {
  auto* top = new QHBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  LeftPanel = new QWidget(this);
  auto* left = new QVBoxLayout(LeftPanel);
  left->setContentsMargins(0, 0, 0, 0);
  FImageViewer->setParent(LeftPanel);
  left->addWidget(FImageViewer, 1);
  PnlSec = new QFrame(LeftPanel);
  // The section area stays hidden until ViewSection passes it to ShowSection.
  PnlSec->setFixedHeight(450);
  PnlSec->hide();
  left->addWidget(PnlSec);
  HelpFrame1 = new THelpFrame(LeftPanel);
  HelpFrame1->SetFeed(FKind.HelpFeed);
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
  TabImage = new QWidget;
  TabROI = new QWidget;
  PageControl1->addTab(TabImage, "Image");
  PageControl1->addTab(TabROI, "ROI");
  right->addWidget(PageControl1, 1);
  top->addWidget(RightPanel, 1);

  constexpr const char* kHistoHint =
      "The histogram of the fitted quantities.|OfflineImageAnalysis_PlotPanelHisto";
  // The histogram selector sits above the histogram of the page shown.
  auto histoPart = [](QWidget* page, QWidget*& panel, QWidget*& container, QWidget* plot) {
    panel = MakeHistoPart(page, container, plot);
    return panel;
  };
  auto* image = new QVBoxLayout(TabImage);
  image->addWidget(
      histoPart(TabImage, Panel4, PnlContainerHisto,
                MakeFLIMHistogramPanel(TabImage, false, kHistoHint, FVMRPlotPanelHisto, FHistoPlot)),
      2);

  Panel6 = new QFrame(TabImage);
  auto* p6 = new QHBoxLayout(Panel6);
  FitModelConfig = new QTreeWidget(Panel6);
  FitModelConfig->setHeaderHidden(true);
  FitModelConfig->setRootIsDecorated(false);
  FitModelConfig->setItemsExpandable(false);
  FitModelConfig->setToolTip("Selects the fit models.|OfflineImageAnalysis_FitModelConfig");
  FitModelConfig->setStyleSheet(
      QString("QTreeWidget { background: %1; }")
          .arg(ToQColor(IntermediateColor(clWhite, ToTColor(palette().window().color()), 0.1f)).name()));
  for (const char* caption : {"Fast FLIM", FKind.FRET ? "StSt FRET" : "StSt Anisotropy"}) {
    auto* item = new QTreeWidgetItem(FitModelConfig);
    item->setText(0, caption);
  }
  FitModelConfig->expandAll();
  // Collapsing is refused: the tree stays fully expanded.
  connect(FitModelConfig, &QTreeWidget::itemCollapsed, this,
          [](QTreeWidgetItem* item) { item->setExpanded(true); });
  p6->addWidget(FitModelConfig, 1);

  auto* settings = new QVBoxLayout;
  PnlSett = new QFrame(Panel6);
  PnlSett->setToolTip(QString::fromUtf8(FKind.SettingsHint));
  auto* sl = new QVBoxLayout(PnlSett);
  sl->addWidget(new QLabel(FKind.SettingsTitle, PnlSett));
  auto* grid = new QGridLayout;
  CreateSettingsEdits(PnlSett, grid);
  sl->addLayout(grid);
  Button3 = new QPushButton("Update", PnlSett);
  Button3->setToolTip(QString::fromUtf8(FKind.ApplyHint));
  connect(Button3, &QPushButton::clicked, this, [this] { ApplySettings(Button3); });
  sl->addWidget(Button3);
  settings->addWidget(PnlSett);

  const std::string topic = FKind.HelpTopic;
  pnlThresholdSett = new QFrame(Panel6);
  pnlThresholdSett->setToolTip(QString::fromStdString("Histogram Settings|" + topic));
  auto* tl = new QVBoxLayout(pnlThresholdSett);
  tl->addWidget(new QLabel("Histogram Settings", pnlThresholdSett));
  auto* tg = new QGridLayout;
  FThresholdMin = 0;
  FThresholdMax = 1000000;
  const struct {
    const char* Label;
    const char* LabelHint;
    TIntParamEdit** Edit;
    double Value;
    const char* Hint;
  } thresholds[] = {
      {"Threshold Min:", "Minimal intensity to consider a pixel for the histogram|", &FThresholdMinEdit, 0,
       "Sets the minimum threshold value.|"},
      {"Threshold Max:", "Maximal intensity to consider a pixel for the histogram|", &FThresholdMaxEdit,
       1000000, "Sets the maximum threshold value.|"},
  };
  // The table holds the addresses of the edit members, so the loop makes both edits and stores
  // them in FThresholdMinEdit and FThresholdMaxEdit. Their start values match FThresholdMin and
  // FThresholdMax set above.
  int32_t row = 0;
  for (const auto& t : thresholds) {
    auto* label = new QLabel(t.Label, pnlThresholdSett);
    label->setToolTip(QString::fromStdString(t.LabelHint + topic));
    tg->addWidget(label, row, 0);
    *t.Edit = new TIntParamEdit(pnlThresholdSett);
    (*t.Edit)->SetMinValue(0);
    (*t.Edit)->SetUseMin(true);
    (*t.Edit)->SetValue(t.Value);
    (*t.Edit)->setToolTip(QString::fromStdString(t.Hint + topic));
    // The handler needs its own copy of the pointer, since the table and its entry t are gone when
    // BuildForm ends.
    TIntParamEdit* edit = *t.Edit;
    connect(edit, &TParamEdit::OnApply, this, [this, edit] { UpdateThresholds(edit); });
    tg->addWidget(edit, row++, 1);
  }
  tl->addLayout(tg);
  btnHistoSettUpdate = new QPushButton("Update", pnlThresholdSett);
  btnHistoSettUpdate->setToolTip(
      QString::fromStdString("Updates the histogram with the current settings.|" + topic));
  connect(btnHistoSettUpdate, &QPushButton::clicked, this,
          [this] { HistoSettUpdateClick(btnHistoSettUpdate); });
  tl->addWidget(btnHistoSettUpdate);
  settings->addWidget(pnlThresholdSett);
  settings->addStretch(1);
  p6->addLayout(settings, 1);
  image->addWidget(Panel6, 0);

  // The button and the check box come back through the reference parameters, so each page gets its
  // own pair from the same code.
  auto initRow = [](QWidget* page, QVBoxLayout* layout, QPushButton*& b, QCheckBox*& c) {
    auto* r = new QHBoxLayout;
    b = new QPushButton("New Fit", page);
    r->addWidget(b);
    c = new QCheckBox("Show Full Statistics", page);
    c->setToolTip(
        "Additionally shows the full statistics of the TCSPC decay.|OfflineImageAnalysis_CheckBoxFullStats");
    r->addWidget(c);
    r->addStretch(1);
    layout->addLayout(r);
  };
  initRow(TabImage, image, InitSearch, CheckBoxFullStats);
  // The initial-fit view lies over the decay plot; the pixel read-out hides it.
  const auto stacked = StackPanels;
  image->addWidget(stacked(TabImage, MakeFLIMDecayPanel(TabImage, FVMRPlotPanelExp, OverallInitPlot),
                           MakeFLIMFitPanel(TabImage, "Initial Fit|FitVisu_Main", FPlotFitVisu, FFitVisu)),
                   4);

  auto* roi = new QVBoxLayout(TabROI);
  roi->addWidget(
      histoPart(TabROI, Panel7, PnlContainerROI,
                MakeFLIMHistogramPanel(TabROI, false, kHistoHint, FVMRPlotPanelHistoROI, FHistoPlotROI)),
      2);
  roi->addStretch(0);
  initRow(TabROI, roi, InitSearchRoi, CheckBoxFullStatsROI);
  roi->addWidget(stacked(TabROI, MakeFLIMDecayPanel(TabROI, FVMRPlotPanelExpROI, FROIInitPlot),
                         MakeFLIMFitPanel(TabROI, "Initial Fit|FitVisu_Main", FPlotFitVisuROI, FFitVisuROI)),
                 4);
  for (auto [visu, name] : {std::pair{FFitVisu, "Initial Fit"}, std::pair{FFitVisuROI, "Initial Fit: ROI"}}) {
    visu->AddChannel(RGBToColor(0, 128, 0), name);
    visu->FittingRanges().SetActive(true);
    visu->FittingRanges().SetIsSet(false);
    visu->SetPlotHeadLine(false);
  }
  // A moved range marker starts RunOnMarkerMove for the visualiser it belongs to, so the
  // whole-image fit and the ROI fit react separately.
  FFitVisu->SetFixMarker([this] { RunOnMarkerMove(FFitVisu); });
  FFitVisuROI->SetFixMarker([this] { RunOnMarkerMove(FFitVisuROI); });

  connect(InitSearch, &QPushButton::clicked, this, [this] { InitSearchClick(); });
  connect(InitSearchRoi, &QPushButton::clicked, this, [this] { InitSearchRoiClick(); });
  connect(CheckBoxFullStats, &QCheckBox::clicked, this, [this] { CheckBoxFullStatsClick(); });
  connect(CheckBoxFullStatsROI, &QCheckBox::clicked, this, [this] { CheckBoxFullStatsROIClick(); });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });

  FSectionPanel = new TSectionPanel(PnlSec);
  auto* sec = new QVBoxLayout(PnlSec);
  sec->setContentsMargins(0, 0, 0, 0);
  sec->addWidget(FSectionPanel);
}

void TStStAnalysisWin::FormCreate() {
  // A second call does nothing until FormDestroy has cleared the flag.
  if (FCreated) return;
  FCreated = true;
  TAnalysisImagingBaseForm::FormCreate();
  SetLastError("");
  SetChanged(false);
  FCatalog = nullptr;
  BuildForm();
  FResolX = FResolY = 0;
  CheckMethod(kFastFLIMNode, csDone, FitModelConfig);
  CheckMethod(FKind.MethodNode, csDone, FitModelConfig);
  FActiveChannel = 0;
  PageControl1->setCurrentIndex(0);
  FROIIsActive = false;
  // Starts without frames. The ROI page stays disabled until ROIChangeFrom receives a ROI.
  FFrames = std::make_unique<TImageFrames>();
  TabROI->setEnabled(false);
  FImageData.reset();

  FHistogrammer = std::make_unique<THistogrammer>(FKind.HistogrammerName);
  FHistogrammerROI = std::make_unique<THistogrammer>(FKind.HistogrammerNameROI);
  for (TVMRPlotPanel* panel : {FVMRPlotPanelHisto, FVMRPlotPanelHistoROI})
    if (QWidget* w = PanelWidget(panel)) w->setWindowTitle(FKind.HistoCaption);
  // The histogram plots tell ROIChangeFrom which of them changed. The element is copied into the
  // handler, because the loop variable does not outlive its round.
  for (auto [plot, element] : {std::pair{FHistoPlot, deMargDist}, std::pair{FHistoPlotROI, deMargDistROI}})
    HistoPlotSetOnROIChanged(*plot, [this, element = element] { ROIChangeFrom(element); });
  FItem0Min = FKind.Item0Min;
  FItem0Max = FKind.Item0Max;
  FTMin = 0;
  FTMax = 10;

  FFitterMethod = fmFastFLIM;

  FHistoSelector = new TImageHistoPanel(PnlContainerHisto);
  PnlContainerHisto->layout()->addWidget(FHistoSelector);
  FHistoSelector->SetHistoItems({FKind.Item0, "fast FLIM LT"});
  FHistoSelector->SetIndicatorColors(0, RGBToColor(25, 113, 40));
  FHistoSelector->SetIndicatorColors(1, clWhite);
  FHistoSelector->SetSelected(0, true);
  FHistoSelector->HistoSelector()->SetItemIndex(0);
  FHistoSelector->SetImageWeightingScheme(iwsIntensity);
  // The signals are connected after this, so the selector's first state has to be applied by hand.
  // It takes the limits from FItem0Min, FItem0Max, FTMin and FTMax, which are therefore set above.
  HistogrammerChanged();
  connect(FHistoSelector, &TImageHistoPanel::OnSelectionChanging, this, [this] { HistogrammerChanging(); });
  connect(FHistoSelector, &TImageHistoPanel::OnSelectionChanged, this, [this] { HistogrammerChanged(); });
  connect(FHistoSelector, &TImageHistoPanel::OnChanged, this,
          [this](QObject* s) { HistoSelectorChanged(s); });
}

// The order matters: the loader thread writes into its job and into the two loader layers, so it
// is stopped and waited for before they are freed. The catalog use taken in LoadByVMR is given
// back before the base class cleans up.
void TStStAnalysisWin::FormDestroy() {
  if (!FCreated) return;
  FCreated = false;
  if (FFLIMLoader) {
    FFLIMLoader->Terminate();
    FFLIMLoader->WaitFor();
    FFLIMLoader.reset();
  }
  FLoaderJob.reset();
  FLoaderIntensity.reset();
  FLoaderFastLT.reset();
  FHistogrammer.reset();
  FHistogrammerROI.reset();
  if (FCatalog) ForgetVMRCatalog(FCatalog);
  TAnalysisImagingBaseForm::FormDestroy();
}

// During a load the close is turned into a hide. LoadLiveAnalysis sees FClosedDuringLoad after its
// next round of events and returns, and LoadByVMR then reports failure and deletes the window
// later.
void TStStAnalysisWin::closeEvent(QCloseEvent* Event) {
  if (FLoading) {
    // The live load's loop is still on the stack: the window must outlive it. The load ends as
    // stopped and the window goes once it has returned.
    FClosedDuringLoad = true;
    if (FFLIMLoader) FFLIMLoader->Terminate();
    hide();
    Event->ignore();
    return;
  }
  TAnalysisImagingBaseForm::closeEvent(Event);
}

// The right half of the window goes to RightPanel, and each histogram part gets 40 % of that
// panel's height: 1000 pixels give 400. The pointers are tested because a resize can arrive before
// BuildForm has made the panels.
void TStStAnalysisWin::resizeEvent(QResizeEvent* Event) {
  TAnalysisImagingBaseForm::resizeEvent(Event);
  if (VMRBtn) VMRBtn->raise();
  if (RightPanel) RightPanel->setFixedWidth(width() / 2);
  if (Panel4 && RightPanel)
    Panel4->setFixedHeight(static_cast<int>(std::nearbyint(0.4 * RightPanel->height())));
  if (Panel7 && Panel4) Panel7->setFixedHeight(Panel4->height());
}

// Gives null for an index outside the list and also for an object that is not a result of this
// window's kind.
TVMRObject* TStStAnalysisWin::GetLoadedAnalyses(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(FLoadedAnalyses.size())) return nullptr;
  TVMRObject* o = FLoadedAnalyses[static_cast<size_t>(Index)];
  return IsStStResult(o, FKind.FRET) ? o : nullptr;
}

// Gives null as soon as the frames, the active frame or its interface is missing, so callers test
// this one result.
TImgAnaITF* TStStAnalysisWin::ActiveStStInterface() const {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  return frame ? GetAnaInterface(frame, StStClass(FKind.FRET), FActiveChannel) : nullptr;
}

// ---- opening ------------------------------------------------------------------------------------

bool TStStAnalysisWin::LoadByVMR(TVMRObject* Analyse) {
  // The object is remembered before it is checked. One of the wrong kind returns false here,
  // without a message and before the catalog and the raw file are touched.
  FAnalyse = Analyse;
  SetAnalysedObject(Analyse);
  const TStStResultForm form = StStResultForm(Analyse, FKind.FRET);
  if (form == ssfNone) return false;
  // The window holds one use of a catalog: that of the previous analysis is given back before the
  // new one is taken, and FormDestroy gives back the last.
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
  // From here on ok carries the outcome. A failed step skips the later ones, but the progress
  // panel is still closed and the caption still set below.
  bool ok = ReadPhotonFileTiming();
  // Zero stands for a width not yet known; ReadOutPixelFit counts such a bin as one wide.
  FOverallDecayBinWidth.assign(kOFBHistogramBins, 0);
  std::unique_ptr<TProgressPanel> panel = StartLoadingProgress(1);

  if (ok) {
    FAvailableAnaChs.clear();
    ExtractAnaChs(FVMRSDVR, &FAvailableAnaChs);
    if (static_cast<int32_t>(FAvailableAnaChs.size()) < FKind.ChannelsNeeded) {
      SetLastError(FKind.NotEnoughChannels);
      ok = false;
    }
  }
  if (ok) {
    FAvailableAnas.clear();
    // This interface holds the channels of the roles; LoadVMRData copies them to the interfaces of
    // the frame.
    FAvailableAnas.push_back(TImgAnaITF::Create(StStClass(FKind.FRET), 0));
    TImgAnaITF* ana = FAvailableAnas.back().get();
    ana->SetDispName(Analyse->Name());
    // The roles come back from the channel numbers stored with the role images, when they name
    // distinct channels of the file.
    std::vector<int64_t> stored;
    for (const char* role : FKind.RoleImages) {
      TVMRImagePixValue* image = StStImage(Analyse, role);
      // A missing role image gives -1, which StStRoleChannels rejects, so one missing image sends
      // all roles back to the first channels.
      stored.push_back(image ? image->AnalysisChannel() : -1);
    }
    std::vector<int32_t> channels;
    FRolesRestored = StStRoleChannels(stored, static_cast<int64_t>(FAvailableAnaChs.size()), channels);
    if (!FRolesRestored)
      AnaLogWarning("Not possible to restore AnalysisChannel. Using first available channels.");
    // The interface gets plain pointers to the channels, which FAvailableAnaChs owns and has to
    // keep alive while they are in use.
    for (size_t k = 0; k < channels.size(); ++k)
      ana->SetAnaCh(static_cast<int32_t>(k), FAvailableAnaChs[static_cast<size_t>(channels[k])].get());
    // closeEvent relies on this flag while the live load handles events. The catch below turns an
    // exception into a failed load, so the flag is cleared in that case too.
    FLoading = true;
    try {
      ok = form == ssfOffline ? LoadOfflineAnalysis(Analyse, panel.get())
                              : LoadLiveAnalysis(Analyse, panel.get());
    } catch (const std::exception& e) {
      if (IsDebugLevel())
        AnaLogDebug(std::string("LoadByVMR produced an exception: ") + typeid(e).name() + ": " + e.what());
      // A message already set by the failing step is more precise and is kept; the text of the
      // exception is used when there is none.
      if (LastError().empty()) SetLastError(e.what());
      ok = false;
    }
    FLoading = false;
    if (FClosedDuringLoad) ok = false;
  }
  panel->StopProgress();
  panel.reset();
  const std::string caption = AnalysisCaption(FKind.CaptionKind, Analyse->Name(), FCatalog);
  // The two kinds differ in order here: for anisotropy the failure message comes before the new
  // window title, for FRET after it.
  if (!ok && !FKind.FRET) {
    if (IsDebugLevel()) AnaLogDebug("Loading analysis : " + LastError());
    ShowMessage()("Loading of analysis failed.");
  }
  setWindowTitle(QString::fromStdString(caption + DamageMark()));
  if (!ok && FKind.FRET) {
    if (IsDebugLevel()) AnaLogDebug("Loading analysis : " + LastError());
    ShowMessage()("Loading of analysis failed.");
  }
  // A window closed while its load ran goes now; whoever owns it may free it first, which drops
  // this request.
  if (FClosedDuringLoad) deleteLater();
  return ok;
}

// Makes sure the frame has a fast FLIM analysis with two layers and a steady-state analysis with
// three, and ties them to the stored images. Analyses the frame already has are reused, so a
// repeated call adds no second set.
void TStStAnalysisWin::LoadVMRData(TImageFrame* Frame) {
  if (!Frame || !FFrames || !FVMRSDVR) return;
  TVMRObject* result = GetLoadedAnalyses(0);
  const TGUID guid = FAnalyse ? FAnalyse->GUID() : TGUID{};
  const TImgAnaITF* available = FAvailableAnas.empty() ? nullptr : FAvailableAnas.front().get();
  // One analysis of a class with its index and new layers, made when the frame lacks them.
  auto part = [&](TImgAnaITFClass cls, int32_t layers, bool& created) {
    // The index and the interface are looked up separately, as a frame may have one without the
    // other. The frame owns the new layers, while the index just points to them.
    TAnalysisIndex* index = GetAnaIdx(Frame, cls, FActiveChannel);
    if (!index) {
      auto fresh = std::make_unique<TAnalysisIndex>();
      fresh->SetAnaITFType(cls);
      index = fresh.get();
      Frame->FIndex.push_back(std::move(fresh));
      for (int32_t i = 0; i < layers; ++i) {
        auto layer = std::make_unique<TImageLayer>();
        index->FParameterLayers.push_back(layer.get());
        Frame->Add(std::move(layer));
      }
    }
    index->SetAnaCh(FActiveChannel);
    TImgAnaITF* itf = GetAnaInterface(Frame, cls, FActiveChannel);
    // Remembers whether the interface is new, because output parameters are made further down for
    // new interfaces alone.
    created = !itf;
    if (!itf) {
      Frame->FImgAnaITFList.push_back(TImgAnaITF::Create(cls, FActiveChannel));
      itf = Frame->FImgAnaITFList.back().get();
      itf->SetLayerIndex(index);
    }
    return std::pair{index, itf};
  };
  bool fastCreated = false, ststCreated = false;
  auto [fastIndex, fast] = part(TFastFLIM::StaticClass(), 2, fastCreated);
  if (available)
    for (int32_t i = 0; i < available->NumAnaCh(); ++i) fast->SetAnaCh(i, available->GetAnaCh(i));
  fast->SetDispName("FastLT");
  auto [ststIndex, stst] = part(StStClass(FKind.FRET), 3, ststCreated);
  // The channels are copied if both interfaces are of the same class, so that the role slots mean
  // the same in both.
  if (available && available->ClassType() == stst->ClassType())
    for (int32_t i = 0; i < available->NumAnaCh(); ++i) stst->SetAnaCh(i, available->GetAnaCh(i));
  stst->SetDispName(FKind.DispName);
  FChLayer1 = GetParLayer(ststIndex, 1);
  FChLayer2 = GetParLayer(ststIndex, 2);

  TVMRImagePixValue* sum = StStImage(result, FKind.SumImage);
  const struct {
    TImageLayer* Layer;
    TVMRImagePixValue* Source;
  } positions[] = {
      {GetParLayer(fastIndex, 0), sum},
      {GetParLayer(fastIndex, 1), nullptr},
      {GetParLayer(ststIndex, 0), StStImage(result, FKind.MainImage)},
      {GetParLayer(ststIndex, 1), StStImage(result, FKind.SecondImage)},
      {GetParLayer(ststIndex, 2), StStImage(result, FKind.ThirdImage)},
  };
  // Places 0 and 1 are the fast FLIM intensity and lifetime, 2 to 4 the main, second and third
  // steady-state layers. The later conditions on i count on this order.
  for (int32_t i = 0; i < 5; ++i) {
    TImageLayer* layer = positions[i].Layer;
    if (!layer) continue;
    // The fast lifetime has no image of its own in the table and is set up from the sum image.
    TVMRImagePixValue* source = i == 1 ? sum : positions[i].Source;
    LoadSDVRData(-1, layer, FVMRSDVR, source, guid);
    if (!source) LoadSDVRDataBasic(-1, layer, FVMRSDVR);
    if (i == 1) SetDefaultLayerProps(layer, ilkRainbow);
    layer->SetDoDraw(true);
    if (i >= 2) layer->SetAnaDispName(FKind.LayerDispName);
    // Places 0, 3 and 4 hold counts; the lifetime at 1 and the main quantity at 2 hold fractions.
    layer->SetIsInteger(i != 1 && i != 2);
    if (i == 3) layer->SetColor(255);
    if (i == 4) layer->SetColor(16711680);
    if (i >= 2 && source) {
      TSingleMatrix data;
      if (source->GetFrame(data, 0) && !data.empty()) {
        // The matrix is stored by columns, so its outer size is the width. Both sizes have to be
        // read before the data is moved into the layer.
        const auto w = static_cast<int32_t>(data.size()), h = static_cast<int32_t>(data[0].size());
        layer->Data() = std::move(data);
        layer->SetDataLength(w, h);
      }
    }
  }
  TOutputParams& params = FFrames->AnalysisParams();
  if (fastCreated)
    if (TImageLayer* l = GetParLayer(fastIndex, 1)) {
      TOutputParam* p = params.New(fast, l->Name(), "ns", l->ImageLayerKind(), false);
      fast->SetOutputParam(0, p);
      l->SetAnalysisParam(p);
    }
  if (ststCreated)
    for (int32_t i = 0; i < 3; ++i)
      if (TImageLayer* l = GetParLayer(ststIndex, i)) {
        TOutputParam* p = params.New(stst, l->Name(), i == 0 ? "" : "Cnts.", l->ImageLayerKind(), i > 0);
        stst->SetOutputParam(i, p);
        l->SetAnalysisParam(p);
      }
}

// Computes the images and decays from the photon data on a loader thread while the window goes on
// handling events. It returns false when the load is stopped, when the window is closed or when
// the loader reports an error. On success the fit, the settings and the histogram are made from
// the fresh data.
bool TStStAnalysisWin::LoadLiveAnalysis(TVMRObject* Obj, TProgressPanel* Panel) {
  auto* sdvr = FVMRSDVR ? dynamic_cast<TSDVRLoader*>(FVMRSDVR->GetSDVR()) : nullptr;
  if (StStResultForm(Obj, FKind.FRET) != ssfOnline || !sdvr) return false;
  const int32_t W = sdvr->ImageSize().cx, H = sdvr->ImageSize().cy;
  FPixelDecayCaches.clear();
  FPixelDecayCaches.push_back(std::make_unique<TOneFrameBuffer>());
  TOneFrameBuffer& cache = *FPixelDecayCaches[0];
  cache.Populated = true;
  cache.FrameNumber = -1;
  // The old decays go before the loader makes the new ones, which the cache then takes over.
  cache.SetImageSize(0, 0);

  FFrames->SetIntegratedFrame(std::make_unique<TImageFrame>());
  FFrames->SetActiveFrame(-1);
  TImageFrame* frame = FFrames->IntegratedFrame();
  // The frame gets its layers before the load, because the loader's layers copy their properties
  // from them.
  LoadVMRData(frame);
  frame->UpdateLayer();

  // A stopped load's thread still fills its job: it goes, with what it fills, before the next.
  if (FFLIMLoader) {
    FFLIMLoader->WaitFor();
    FFLIMLoader.reset();
  }
  FLoaderJob = std::make_unique<TFLIMLoaderJob>();
  FLoaderJob->AddFrSDVR(-1, FVMRSDVR);
  TImageLayer* oldIntensity = frame->GetIntensity(FActiveChannel);
  TImageLayer* oldFastLT = frame->GetFastLT(FActiveChannel);
  // The loader fills separate, empty layers with the same properties. The frame's own layers can
  // therefore still be drawn while events are handled, and a stopped load leaves them as they
  // were.
  auto like = [](const TImageLayer* of) {
    auto layer = std::make_unique<TImageLayer>();
    if (of) layer->CopyPropertiesFrom(of);
    layer->SetDataLength(0, 0);
    return layer;
  };
  FLoaderIntensity = like(oldIntensity);
  FLoaderFastLT = like(oldFastLT);
  FLoaderJob->SetImgLayer(FLoaderIntensity.get(), FLoaderFastLT.get(), false);
  TFLIMLoaderTasks tasks{fltCalcOFB};
  tasks.Include(fltCalcReducedStats);
  FLoaderJob->SetJobTasks(tasks);
  TVMRImagePixValue* sum = StStImage(GetLoadedAnalyses(0), FKind.SumImage);
  FLoaderJob->SetLogChs(sum ? sum->GetLogChannels() : TChannelSet{});

  bool stopped = false;
  if (Panel)
    Panel->OnStop = [this, &stopped](TProgressPanel*) {
      stopped = true;
      if (FFLIMLoader) FFLIMLoader->Terminate();
    };
  FFLIMLoader = std::make_unique<TFLIMLoader>(FLoaderJob.get());
  FFLIMLoader->Start();
  // The GUI keeps answering while the loader reads: it is polled, not waited for.
  auto lastShown = std::chrono::steady_clock::now();
  // Each round handles pending events, checks for a stop and waits up to 10 ms for the thread. The
  // progress display is refreshed after more than 300 ms, and starts at 1 even if the loader still
  // reports 0.
  for (;;) {
    if (FFLIMLoader->Progress() >= 100) break;
    if (std::chrono::steady_clock::now() - lastShown > std::chrono::milliseconds(300)) {
      if (Panel) Panel->UpdateProgress(std::max(1, FFLIMLoader->Progress()));
      lastShown = std::chrono::steady_clock::now();
    }
    QApplication::processEvents();
    if (stopped || FClosedDuringLoad || (Panel && Panel->StopPressed())) {
      FFLIMLoader->Terminate();
      if (Panel) Panel->OnStop = nullptr;
      // The thread goes on with its own data; the next load or the window's end waits for it.
      return false;
    }
    // The thread's end, not a progress of 100: a run that fails before its first line never
    // gets there.
    if (FFLIMLoader->WaitUntilDone(std::chrono::milliseconds(10))) break;
  }
  // The loop may end on a progress of 100 while the thread is still finishing, so its end is
  // awaited before the error and the results are read.
  FFLIMLoader->WaitFor();
  if (Panel) Panel->OnStop = nullptr;
  if (!FFLIMLoader->LastError().empty()) {
    SetLastError(FFLIMLoader->LastError());
    FFLIMLoader.reset();
    FLoaderJob.reset();
    FLoaderIntensity.reset();
    FLoaderFastLT.reset();
    return false;
  }

  TakeLoaderResults(frame, *FLoaderJob, cache, W, H);

  // The loader's images take the places of the frame's intensity and fast lifetime.
  TAnalysisIndex* index = GetAnaIdx(frame, TFastFLIM::StaticClass(), FActiveChannel);
  // A layer that is already in the frame is kept and takes over just the new data, so pointers to
  // it held by the index and the output parameters remain valid. Otherwise the loader's layer
  // joins the frame. Either way the index then points to the layer in use at that slot, 0 for the
  // intensity and 1 for the lifetime.
  auto replace = [&](TImageLayer* old, std::unique_ptr<TImageLayer> fresh, size_t slot) {
    TImageLayer* kept = old;
    if (old && frame->IndexOf(old) >= 0) {
      // The sizes are read first, since the data leaves the new layer in the next step.
      const int32_t w = fresh->Width(), h = fresh->Height();
      old->Data() = std::move(fresh->Data());
      old->SetDataLength(w, h);
    } else {
      kept = fresh.get();
      frame->Add(std::move(fresh));
    }
    if (index) {
      if (index->FParameterLayers.size() <= slot) index->FParameterLayers.resize(slot + 1, nullptr);
      index->FParameterLayers[slot] = kept;
    }
    return kept;
  };
  FThresholdLayer = replace(oldIntensity, std::move(FLoaderIntensity), 0);
  replace(oldFastLT, std::move(FLoaderFastLT), 1);
  FFLIMLoader.reset();
  FLoaderJob.reset();
  frame->UpdateLayer();

  ShowFramesInViewer(index ? GetParLayer(index, 0) : (frame->Count() > 0 ? frame->Items(0) : nullptr));
  UpdateRepresentations(FKind.FRET ? nullptr : "Channel intensities");

  // The time axis has to exist before the markers are placed at its entries 0 and 126, and before
  // the fit that follows.
  InitDecayTimeAxis();
  for (int32_t i = 0; i < 2; ++i)
    if (TMarker* m = OverallInitPlot.DecayRangeMarkers[static_cast<size_t>(i)])
      m->SetX(FxAxis[i == 0 ? 0 : 126]);
  FindInit(false, 0, 0, false);
  // An estimate that is already positive is kept. If none can be made, both directions are set to
  // 1.
  if (FResolX <= 0 || FResolY <= 0)
    if (!CalcResol(frame, FActiveChannel, FResolX, FResolY)) FResolX = FResolY = 1;
  if (FImageViewer) FImageViewer->update();
  // Without a sender ApplySettings leaves the histogram alone, so it is built once, by the call
  // that follows.
  ApplySettings(nullptr);
  UpdateHistogrammer(FROIIsActive);
  return true;
}

// Restores a saved analysis instead of computing it: layers first, then settings, fits, views,
// histogram choice, section and ROIs. Later steps use what earlier ones put into the frames, so
// the order has to be kept.
bool TStStAnalysisWin::LoadOfflineAnalysis(TVMRObject* Obj, TProgressPanel*) {
  // Stored results bring no decay for each pixel. With the cache empty, ReadOutPixelFit reads the
  // decay from the raw file instead.
  FPixelDecayCaches.clear();
  if (!LoadDataImageLayer(Obj)) {
    SetLastError("Loading offline analysis: restoring ImageLayer failed.");
    return false;
  }
  TStoredAnalysis S(Obj);
  TImageFrame* frame = GetIndexedFrame(-1);
  FFrames->SetActiveFrame(-1);
  if (frame) FThresholdLayer = frame->GetFastLT(FActiveChannel);
  if (TAnalysisIndex* index = frame ? GetAnaIdx(frame, StStClass(FKind.FRET), FActiveChannel) : nullptr) {
    FChLayer1 = GetParLayer(index, 1);
    FChLayer2 = GetParLayer(index, 2);
  }
  // The edits take the settings of the stored steady-state analyses (the last one wins).
  const int32_t numChannels = std::max(1, S.NumChannels());
  // Stored frame f belongs to frame index f - 1, so f = 0 is the integrated frame. With two stored
  // frames the loop visits -1, 0 and 1. The same shift is used for the other stored frames in this
  // file.
  for (int32_t f = 0; f <= S.NumFrames(); ++f) {
    TImageFrame* stored = GetIndexedFrame(f - 1);
    if (!stored) continue;
    // An analysis counts if its stored type begins with TypePrefix; anything after the prefix is
    // ignored.
    for (int32_t c = 0; c < numChannels; ++c)
      for (int32_t a = 0; a < S.NumAnalyses(f, c); ++a)
        if (S.AnalysisTypes(f, c, a).rfind(FKind.TypePrefix, 0) == 0)
          if (TImgAnaITF* itf = GetAnaInterface(stored, StStClass(FKind.FRET), c)) TakeInterfaceSettings(itf);
  }

  // The whole-image fit with its decays.
  if (std::unique_ptr<TInitFLIMBase> fit = LoadInitFLIM(Obj, 0, false); fit && frame) {
    TFitRange range;
    calcRangeFromMask(FxAxis, fit->DecayMask(), range);
    if (!frame->GetDecayData(FActiveChannel))
      frame->SetDecayData(FActiveChannel, std::make_unique<TDecayData>());
    TDecayData* data = frame->GetDecayData(FActiveChannel);
    std::vector<float> decay;
    if (!fit->Decays().empty()) decay = fit->Decays()[0];
    // The decay is brought to the length of the time axis, with zeros for missing points. It was
    // copied out of the fit because the fit is moved into the frame's data next.
    decay.resize(FxAxis.size(), 0.0f);
    data->SetOverallFit(std::move(fit));
    data->SetOverallDecay(decay);
    if (TVMRTCSPCCurve* org = S.OrgTimeAndDecay(0, false)) {
      std::vector<int32_t> counts;
      for (int32_t i = 0; i < org->GetNumPoints(); ++i)
        counts.push_back(static_cast<int32_t>(std::nearbyint(org->GetCurvePoint(i))));
      if (!counts.empty()) data->SetOrgOverallDecay(counts);
    }
    if (FFitVisu) {
      FFitVisu->SetLTFit(0, data->OverallFit());
      // A negative stored index becomes 0 and selects the first model.
      FFitVisu->SetClickedModel(std::max(0, S.SelectedModelIdx(false)));
      FFitVisu->FittingRanges().SetLower(range.LowerLimit);
      FFitVisu->FittingRanges().SetUpper(range.UpperLimit);
      FFitVisu->FittingRanges().SetIsSet(true);
      FFitVisu->Redraw();
    }
  }
  if (FVMRSDVR)
    if (auto* sdvr = dynamic_cast<TSDVRLoader*>(FVMRSDVR->GetSDVR())) {
      // The ROI list needs the image size, and its fitter the time axis, before RestoreROIs hands
      // it a bit field near the end.
      FFrames->ROIs().SetImageSize(sdvr->ImageSize().cx, sdvr->ImageSize().cy);
      FFrames->ROIs().InitializeROIFitter(FxAxis, FOverallDecayBinWidth, FDecayResolution);
    }
  // setChecked emits no clicked signal, so restoring the box does not run ToggleFullStats.
  CheckBoxFullStats->setChecked(S.ShowFullStats(false));
  if (std::unique_ptr<TInitFLIMBase> roiFit = LoadInitFLIM(Obj, 0, true); roiFit && frame) {
    // A stored ROI fit has to come with both its decays. If one is missing, the whole load fails
    // with its own message.
    TVMRTCSPCCurve* decay = S.TimeAndDecay(0, true);
    if (!decay) {
      SetLastError("Loading offline analysis: ROIDecay not found");
      return false;
    }
    TVMRTCSPCCurve* org = S.OrgTimeAndDecay(0, true);
    if (!org) {
      SetLastError("Loading offline analysis: OrgROIDecay not found");
      return false;
    }
    if (!frame->GetDecayData(FActiveChannel))
      frame->SetDecayData(FActiveChannel, std::make_unique<TDecayData>());
    TDecayData* data = frame->GetDecayData(FActiveChannel);
    // An entry is made if the list does not reach the active ROI index yet; otherwise the existing
    // entry is refilled.
    if (data->ROIDecayFitListCount() <= ActiveROIIdx())
      data->SetListEntry(ActiveROIIdx(), std::make_unique<TROIDecayFit>());
    TROIDecayFit* entry = data->GetListEntry(ActiveROIIdx());
    std::vector<float> d;
    std::vector<int32_t> o;
    for (int32_t i = 0; i < decay->GetNumPoints(); ++i)
      d.push_back(static_cast<float>(std::nearbyint(decay->GetCurvePoint(i))));
    for (int32_t i = 0; i < org->GetNumPoints(); ++i)
      o.push_back(static_cast<int32_t>(std::nearbyint(org->GetCurvePoint(i))));
    entry->SetDecay(d);
    entry->SetOrgDecay(o);
    entry->SetROIInitFit(std::move(roiFit));
    if (FFitVisuROI) {
      // The fit was moved into the entry, so the visualiser has to take its pointer from there.
      FFitVisuROI->SetLTFit(0, entry->ROIInitFit());
      FFitVisuROI->SetClickedModel(std::max(0, S.SelectedModelIdx(true)));
      FFitVisuROI->FittingRanges().SetIsSet(true);
      FFitVisuROI->Redraw();
    }
  }
  CheckBoxFullStatsROI->setChecked(S.ShowFullStats(true));

  // The user-defined views and the states of the fixed ones.
  for (int32_t f = 0; f <= FFrames->Count(); ++f) {
    TImageFrame* stored = GetIndexedFrame(f - 1);
    if (!stored) continue;
    // The old records are cleared so that the restored views replace them and are not added to
    // them.
    stored->FUserDefReprs.clear();
    for (const TStoredUserRepr& u : S.UserDefReprs(f, 0)) {
      auto repr = std::make_unique<TUserDefRepr>();
      repr->FAnalysisChannel = u.Channel;
      repr->FMinimized = u.Minimized;
      for (const TStoredReprLayer& l : u.Layers) {
        TDataIndexRecord d;
        d.Image = l.Image;
        d.Layer = l.Layer;
        d.BaryPrc = l.BaryPrc;
        d.SetScaleMin(l.ScaleMin);
        d.SetScaleMax(l.ScaleMax);
        repr->FDataIndices.push_back(d);
      }
      stored->FUserDefReprs.push_back(std::move(repr));
    }
  }
  // The user-defined records have to be in the frame by now, because this call makes the views
  // from them. The states of the fixed views come after it, as they are applied to views that
  // exist.
  UpdateRepresentations();
  for (int32_t f = 0; f <= FFrames->Count(); ++f) {
    TImageFrame* stored = GetIndexedFrame(f - 1);
    if (!stored) continue;
    stored->FFixedReprStates.clear();
    for (const TStoredFixedState& s : S.FixedReprStates(f, 0)) {
      auto state = std::make_unique<TFixedReprState>();
      state->FAnalysisChannel = s.Channel;
      state->FTitle = s.Title;
      state->FMinimized = s.Minimized;
      state->FScaleLowerArr = s.Lower;
      state->FScaleUpperArr = s.Upper;
      stored->FFixedReprStates.push_back(std::move(state));
    }
  }
  RestoreFixedReprStates(FFrames->ActiveFrame(), FActiveChannel);
  if (FImageViewer) FImageViewer->update();
  LoadDataMisc(Obj);

  // The ranges are written straight into the window's fields, where HistogrammerChanged picks them
  // up below.
  StStHistoRanges(Obj, {FKind.RangeName0, "Lifetime"}, {&FItem0Min, &FItem0Max, &FTMin, &FTMax});
  if (FHistoSelector) {
    // The panel's present values are passed along as defaults for the stored selection.
    TStoredHistoSel defaults{FHistoSelector->HistoMin(),
                             FHistoSelector->HistoMax(),
                             FHistoSelector->HistoBin(),
                             {FHistoSelector->GetSelected(0), FHistoSelector->GetSelected(1)},
                             FHistoSelector->ImageWeightingScheme() == iwsIntensity};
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
    TImageFrame* active = GetIndexedFrame(FFrames->ActiveFrame());
    if (active && FActiveChannel < static_cast<int32_t>(active->FHistoSelData.size())) {
      THistoSelectorData& entry = active->FHistoSelData[static_cast<size_t>(FActiveChannel)];
      // The record is applied twice on purpose: HistogrammerChanged in between replaces the limits
      // on the panel with those in the window's fields, and the second call puts the record's
      // values back.
      UpdateHistoSelData(false, FHistoSelector, entry);
      HistogrammerChanged();
      UpdateHistoSelData(false, FHistoSelector, entry);
    }
    UpdateHistogrammer(false);
  }
  CheckMethod(FKind.MethodNode, csDone, FitModelConfig);
  RestoreSection(Obj);
  if (!RestoreROIs(Obj)) return false;
  // A stored page outside 0 and 1 is brought to the nearer one. The tab widget emits no signal if
  // the index does not change, so the page handler is called directly.
  PageControl1->setCurrentIndex(std::clamp(S.TabIndex(), 0, 1));
  PageControl1Change();
  // Steps above, such as UpdateHistogrammer, can mark the window as changed; a result that was
  // just opened has nothing to save.
  SetChanged(false);
  return true;
}

// Puts the stored ROI elements back into the whole-image histogram and the viewer. It returns
// false if the place meant for an element is already taken.
bool TStStAnalysisWin::RestoreROIs(TVMRObject* Obj) {
  if (!FImageViewer || !FFrames) return true;
  TStoredAnalysis S(Obj);
  TROIElementList* histo = FHistoPlot ? HistoPlotROIGrid(*FHistoPlot, 0, -1) : nullptr;
  TROIElementList& viewer = FImageViewer->VectorROI();
  bool restored = false;
  const int32_t numROIs = S.NumROIs();
  for (int32_t f = 0; f <= FFrames->Count(); ++f)
    for (int32_t r = 0; r < numROIs; ++r) {
      if (std::unique_ptr<TROIElement> element = S.ROIElement(f, kPlotMargDist, r); element && histo) {
        // The histogram's old elements go when the first stored one arrives. The viewer's list is
        // not cleared, so an element already at place r ends the load there.
        if (r == 0) histo->Clear();
        if (histo->Count() > r) {
          SetLastError("Loading offline analysis: Expected no ROI to exist for ActiveROIIdx=" +
                       std::to_string(r));
          return false;
        }
        histo->Add(std::move(element));
        HistoPlotRedrawROIs(*FHistoPlot);
      }
      if (std::unique_ptr<TROIElement> element = S.ROIElement(f, kPlotImageViewer, r)) {
        if (viewer.Count() > r) {
          SetLastError("Loading offline analysis: Expected no ROI to exist for FActiveROIIdx=" +
                       std::to_string(r));
          return false;
        }
        viewer.Add(std::move(element));
        restored = true;
      }
    }
  if (FHistoPlot) HistoPlotRescaleRedraw(*FHistoPlot);
  // The viewer's maps are rebuilt from the restored elements before ROIChangeFrom reads the mask.
  // It gets deNone because the ROI's fit is already restored and must not be made again.
  FImageViewer->CalcFullBoolMap();
  FImageViewer->UpdateROIsMap();
  if (restored) ROIChangeFrom(deNone);
  FImageViewer->SetROISelectionModeStr(S.ROIButtonSelection());
  FImageViewer->SetROIBtnDown(S.ROIButtonDown());
  return true;
}

// ---- settings -----------------------------------------------------------------------------------

void TStStAnalysisWin::ApplySettings(QObject* Sender) {
  // Writes the edits into the active analysis, refreshes its main layer and then rebuilds the
  // views and, for a sender that is not null, the histogram. Without a frame or an interface
  // nothing happens.
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  TImgAnaITF* itf = ActiveStStInterface();
  if (!frame || !itf) return;
  ApplyEditsTo(itf);
  // Of the integrated frame's layers only the main one changed: its statistics are made again.
  if (TImageLayer* main = itf->LayerIndex() ? GetParLayer(itf->LayerIndex(), 0) : nullptr)
    if (TImageFrame* integrated = GetIndexedFrame(-1)) {
      // The frame lists an update for its layers, and just the one belonging to the main layer is
      // run, which saves the work for the unchanged ones.
      std::vector<TImageFrame::TLayerUpdate> updates;
      integrated->AppendLayerUpdates(updates);
      for (const TImageFrame::TLayerUpdate& u : updates)
        if (u.Layer == main) u.Run();
    }
  // This has to come before the rebuild, which removes the views and makes the user-defined ones
  // again from the frame's records.
  UpdateUserDefRepr(frame->Count(), 0, frame, FImageViewer, FActiveChannel);
  UpdateRepresentations();
  // If the main quantity is the one selected, its histogram is made again. Otherwise the lifetime
  // histogram still holds, and just the ROIs drawn in it are deleted.
  if (Sender) {
    if (FHistoSelector && FHistoSelector->GetSelected(0))
      HistoSelectorChanged(Sender);
    else if (FHistoPlot)
      HistoPlotDeleteAllROIs(*FHistoPlot, false);
  }
  SetChanged(true);
}

// ---- histograms ---------------------------------------------------------------------------------

void TStStAnalysisWin::HistogrammerChanging() {
  // Runs before the selector moves to another item and saves the limits of the item still shown.
  // HistogrammerChanged then loads those of the new one, so a lifetime range of 0 to 5 is there
  // again after a visit to the main quantity.
  if (!FHistoSelector) return;
  const int32_t item = FHistoSelector->ItemIndex();
  if (item == 0) {
    FItem0Min = FHistoSelector->HistoMin();
    FItem0Max = FHistoSelector->HistoMax();
  } else if (item == 1) {
    FTMin = FHistoSelector->HistoMin();
    FTMax = FHistoSelector->HistoMax();
  }
}

void TStStAnalysisWin::HistogrammerChanged() {
  if (!FHistoSelector) return;
  const int32_t item = FHistoSelector->ItemIndex();
  if (item != 0 && item != 1) return;
  // The two quantities exclude each other: choosing one clears the selection of the other.
  FHistoSelector->SetSelected(item == 0 ? 1 : 0, false);
  const bool main = item == 0;
  FHistoSelector->SetHistoUnit(main ? " " : "ns");
  // The permitted range and the step differ between the items: the main quantity uses the limits
  // in FKind and steps of 0.1, the lifetime 0 to 100 ns and steps of 1.
  FHistoSelector->SetHistoRangeMin(main ? FKind.Item0Min : 0);
  FHistoSelector->SetHistoRangeMax(main ? FKind.Item0Max : 100);
  FHistoSelector->SetHistoMin(main ? FItem0Min : FTMin);
  FHistoSelector->SetHistoMax(main ? FItem0Max : FTMax);
  FHistoSelector->SetIncrement(main ? 0.1 : 1);
}

// False as long as no ROI is active. With one, a pixel beyond the mask counts as outside, and so
// does a negative coordinate, which the cast turns into a very large number.
bool TStStAnalysisWin::OutsideROI(int32_t X, int32_t Y) const {
  if (!FROIIsActive || !FImageViewer) return false;
  const auto& mask = FImageViewer->ROIMask();
  return static_cast<size_t>(X) >= mask.size() ||
         static_cast<size_t>(Y) >= mask[static_cast<size_t>(X)].size() ||
         !mask[static_cast<size_t>(X)][static_cast<size_t>(Y)];
}

TGetValue TStStAnalysisWin::ValueSource() const {
  return
      [this](THistogrammer*, int32_t layer, int32_t pixel, double& value) { value = GetValue(layer, pixel); };
}

void TStStAnalysisWin::UpdateHistogrammer(bool ROI) {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  THistogrammer* h = Histogrammer(ROI);
  THistogramPlot* plot = ROI ? FHistoPlotROI : FHistoPlot;
  if (!frame || !h || !plot || !FHistoSelector) return;
  // Both the histogrammer and the markers are reset first, since the parameters are added again
  // from the selector's present state.
  h->Clear();
  HistoPlotHideMarkers(*plot);
  double from = FHistoSelector->HistoMin(), to = FHistoSelector->HistoMax();
  // Lifetime limits are kept at 0.001 or more, so pixels with a lifetime of 0 fall below the
  // range.
  if (FHistoSelector->GetSelected(1)) {
    from = std::max(from, 0.001);
    to = std::max(to, 0.001);
  }
  // An empty or reversed range is widened from its lower end: 2 gives an upper limit of 2.2, and
  // -1 gives -0.9. The new limit is written back, so the panel shows what the histogram uses.
  if (!(from < to)) {
    to = from < 0 ? from * 0.9 : from * 1.1;
    FHistoSelector->SetHistoMax(to);
  }
  // The main quantity has its own lower bound, Item0Floor, in place of the lifetime's 0.001. The
  // upper limit is read again because it may just have been corrected.
  const double from2 = std::max(FHistoSelector->HistoMin(), FKind.Item0Floor);
  double to2 = FHistoSelector->HistoMax();
  if (!(from2 < to2)) to2 = from2 < 0 ? from2 * 0.9 : from2 * 1.1;
  const int32_t bins = FHistoSelector->HistoBin();
  const TGetValue value = ValueSource();
  if (FHistoSelector->ImageWeightingScheme() == iwsIntensity)
    if (TImageLayer* intensity = frame->GetIntensity(FActiveChannel))
      h->AddWeighting(frame->IndexOf(intensity), value);
  TImgAnaITF* stst = GetAnaInterface(frame, StStClass(FKind.FRET), FActiveChannel);
  if (FHistoSelector->GetSelected(0) && stst && stst->LayerIndex())
    if (TImageLayer* main = GetParLayer(stst->LayerIndex(), 0); main && frame->IndexOf(main) >= 0)
      h->AddParameter(FKind.MainTitle, frame->IndexOf(main), from2, to2, bins, value, axX, false, false, "",
                      static_cast<int32_t>(FHistoSelector->GetIndicatorColors(0)), false);
  auto* fast = GetAnaInterface<TFastFLIM>(frame, FActiveChannel);
  if (FHistoSelector->GetSelected(1) && fast && fast->LayerIndex())
    if (TImageLayer* lt = fast->GetFastLT(); lt && frame->IndexOf(lt) >= 0)
      h->AddParameter("t", frame->IndexOf(lt), from, to, bins, value, axX, false, false, "ns",
                      static_cast<int32_t>(FHistoSelector->GetIndicatorColors(1)), false);
  if (h->GetNumX() + h->GetNumY() == 0) {
    HistoPlotClear(*plot);
  } else {
    const TImageLayer* count =
        FKind.FRET ? frame->GetIntensity(0) : (frame->Count() > 0 ? frame->Items(0) : nullptr);
    h->SetNumValues(count ? count->Width() * count->Height() : 0);
    // OutsideROI answers according to FROIIsActive, so the flag is set to match the histogram
    // being made and put back afterwards. The histogram asked for need not belong to the page on
    // show.
    const bool roiWas = FROIIsActive;
    FROIIsActive = ROI;
    h->RecalcHistogram();
    CreateHistoCurves(h, plot);
    FROIIsActive = roiWas;
    SetChanged(true);
  }
  CopyHistogrammer(h, frame->Histogrammer());
}

// ---- views --------------------------------------------------------------------------------------

void TStStAnalysisWin::UpdateRepresentations(const char* IntensTitle) {
  // Builds the viewer's views from the frame: fast FLIM, the main quantity, the two intensities
  // and the user-defined ones. It does nothing unless all three steady-state layers are there.
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  TImgAnaITF* stst = frame ? GetAnaInterface(frame, StStClass(FKind.FRET), FActiveChannel) : nullptr;
  TAnalysisIndex* index = stst ? stst->LayerIndex() : nullptr;
  if (!index && frame) index = GetAnaIdx(frame, StStClass(FKind.FRET), FActiveChannel);
  if (!frame || !index || !FImageViewer || !FImageData) return;
  TImageLayer *main = GetParLayer(index, 0), *second = GetParLayer(index, 1), *third = GetParLayer(index, 2);
  if (!main || !second || !third) return;
  // The image is taken out and added again so that the views can be built from the start; without
  // this, repeated calls would add to the earlier ones.
  FImageViewer->RemoveImage(FImageData.get());
  FImageViewer->AddImage(FImageData.get());
  if (TRepresentation* rep = FImageViewer->NewRepresentation("FastFLIM", true)) {
    // A negative result means that no layer was added. The view then takes layers 0 and 1, the
    // places LoadVMRData gives the intensity and the lifetime in a new frame.
    if (AddIntesToRep(frame, rep, FActiveChannel) < 0) rep->AddIndex(0, 0);
    if (AddFastLTToRep(frame, rep, FActiveChannel) < 0) rep->AddIndex(0, 1);
    rep->SetMinimized(true);
  }
  if (TRepresentation* rep = FImageViewer->NewRepresentation(FKind.MainTitle, true)) {
    TImageLayer* intensity = frame->GetIntensity(FActiveChannel);
    rep->AddIndex(0, intensity ? frame->IndexOf(intensity) : 0);
    rep->AddIndex(0, frame->IndexOf(main), true, FKind.Item0Min, FKind.Item0Max);
  }
  if (TRepresentation* rep =
          FImageViewer->NewRepresentation(IntensTitle ? IntensTitle : FKind.IntensTitle, true)) {
    rep->AddIndex(0, frame->IndexOf(second));
    rep->AddIndex(0, frame->IndexOf(third));
  }
  UpdateFixedReprStates(FActiveChannel, frame, FImageViewer);
  for (const auto& user : frame->FUserDefReprs) {
    if (!user || user->FAnalysisChannel != FActiveChannel) continue;
    TRepresentation* rep = FImageViewer->NewRepresentation("User-Defined", false);
    if (!rep) continue;
    // Records can name a layer the frame does not have; such entries are left out and the rest of
    // the view is still made.
    for (const TDataIndexRecord& d : user->FDataIndices)
      if (d.Layer >= 0 && d.Layer < frame->Count())
        rep->AddIndex(0, d.Layer, true, d.GetScaleMin(), d.GetScaleMax());
    rep->SetMinimized(user->FMinimized);
  }
  // The ROI is added to the mask: cells are set but not cleared, and just where both maps have the
  // cell.
  if (FFrames->ROIs().NumROIs() > 0) {
    const TBoolMatrix roi = FFrames->ROIs().GetBitField(0);
    TBoolMatrix& mask = FImageViewer->ROIMask();
    for (size_t x = 0; x < roi.size() && x < mask.size(); ++x)
      for (size_t y = 0; y < roi[x].size() && y < mask[x].size(); ++y)
        if (roi[x][y]) mask[x][y] = true;
  }
  FImageViewer->update();
}

void TStStAnalysisWin::PageControl1Change() {
  const bool roi = PageControl1->currentIndex() == 1;
  QWidget* page = roi ? TabROI : TabImage;
  // The model and settings panel exists once and moves to the page on show, to the place below the
  // histogram. Qt hides a widget that gets a new parent, hence the call to show.
  if (Panel6 && Panel6->parentWidget() != page) {
    Panel6->setParent(page);
    if (auto* l = qobject_cast<QVBoxLayout*>(page->layout())) l->insertWidget(1, Panel6, 0);
    Panel6->show();
  }
  if (FHistoSelector) {
    QWidget* container = roi ? PnlContainerROI : PnlContainerHisto;
    // The histogram selector moves between the pages in the same way.
    if (FHistoSelector->parentWidget() != container) {
      FHistoSelector->setParent(container);
      container->layout()->addWidget(FHistoSelector);
      FHistoSelector->show();
    }
  }
  // The flag follows the visible page, so callers that need the new state have to run this handler
  // first.
  FROIIsActive = roi;
}

// ---- ROIs ---------------------------------------------------------------------------------------

void TStStAnalysisWin::LTHistoROIChange(TDisplayElement Element, TBoolMatrix& Map, TROIElement* ROIElement) {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame || !ROIElement || !FHistoSelector || !FImageViewer || Map.empty()) return;
  std::vector<const TImageLayer*> layers;
  // The layers checked are those selected for the histogram, since the range was drawn over their
  // values.
  if (FHistoSelector->GetSelected(1))
    if (auto* fast = GetAnaInterface<TFastFLIM>(frame, FActiveChannel); fast && fast->LayerIndex())
      layers.push_back(fast->GetFastLT());
  if (FHistoSelector->GetSelected(0))
    if (TImgAnaITF* stst = GetAnaInterface(frame, StStClass(FKind.FRET), FActiveChannel);
        stst && stst->LayerIndex())
      layers.push_back(GetParLayer(stst->LayerIndex(), 0));
  std::erase(layers, nullptr);
  if (layers.empty()) return;
  TROIElementList& rois = FImageViewer->VectorROI();
  // If the active ROI in the viewer is a pixel map, it is kept equal to Map cell by cell.
  auto* target = ActiveROIIdx() < rois.Count() ? dynamic_cast<TROIMap*>(rois.Items(ActiveROIIdx())) : nullptr;
  const bool whole = Element == deMargDist;
  bool first = true;
  for (const TImageLayer* layer : layers) {
    // A layer of another size is skipped, and first stays as it is, so the next layer that fits
    // still sets the map.
    if (layer->Width() != static_cast<int32_t>(Map.size()) ||
        layer->Height() != static_cast<int32_t>(Map[0].size()))
      continue;
    for (int32_t x = 0; x < layer->Width(); ++x)
      for (int32_t y = 0; y < layer->Height(); ++y) {
        auto cell = Map[static_cast<size_t>(x)][static_cast<size_t>(y)];
        // The pixel's own value is tested against the range. With two layers, a pixel inside the
        // first range and outside the second is set by the first round and cleared by the second.
        const bool inside = ROIElement->IsInROI(RangeValue(layer, x, y), kNaN);
        // The first layer of a whole-image range sets what lies inside, every later one clears
        // what lies outside: the pixels inside the range of every layer stay.
        const bool value = whole && first ? inside : inside && cell;
        cell = value;
        if (target) target->SetCell(x, y, value);
      }
    first = false;
  }
}

// Turns a ROI change from a histogram, the viewer or a restored analysis into one pixel map and
// brings the fit, histogram and pages in line with it. A ROI without pixels drops the ROI fit and
// returns to the image page; one with pixels opens the ROI page and is fitted.
void TStStAnalysisWin::ROIChangeFrom(TDisplayElement Element) {
  TAnalysisImagingBaseForm::ROIChange();
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame || !FImageViewer) return;
  const int32_t w = FImageViewer->GetPixX(), h = FImageViewer->GetPixY();
  const int32_t roiIdx = ActiveROIIdx();
  TBoolMatrix matrix;
  // A range drawn in the ROI histogram narrows the present ROI, so it starts from that map. The
  // other cases start from an empty map of the viewer's size.
  if (Element == deMargDistROI && FFrames->ROIs().NumROIs() >= 1) matrix = FFrames->ROIs().GetBitField(0);
  if (matrix.empty())
    matrix.assign(static_cast<size_t>(std::max(0, w)),
                  std::vector<bool>(static_cast<size_t>(std::max(0, h)), false));
  bool empty = false;
  THistogramPlot* plot = Element == deMargDist      ? FHistoPlot
                         : Element == deMargDistROI ? FHistoPlotROI
                                                    : nullptr;
  if (plot) {
    bool cleared = false;
    HistoPlotROIChange(plot, Element, matrix, cleared);
    empty = cleared || !AnyTrue(matrix);
  } else if (Element == deImageViewer) {
    // A ROI drawn in the image no longer matches a range in the histograms, so their ROIs are
    // removed.
    for (THistogramPlot* p : {FHistoPlot, FHistoPlotROI})
      if (p) HistoPlotDeleteAllROIs(*p, true);
    matrix = FImageViewer->ROIMask();
    const TROIElementList& rois = FImageViewer->VectorROI();
    empty = roiIdx >= rois.Count() || !rois.Items(roiIdx);
  } else {
    // Applied as it stands: the viewer's map of its restored elements.
    matrix = FImageViewer->ROIMask();
    // No fit is run and the page stays, because LoadOfflineAnalysis has already restored both the
    // ROI's fit and its decays. The window is not marked by this branch itself.
    FFrames->ROIs().SetBitField(0, matrix);
    LoadROILayersAvgVal(FFrames.get(), 0);
    UpdateHistogrammer(true);
    TabROI->setEnabled(true);
    return;
  }
  if (empty) {
    // The image page is opened before the ROI page is disabled. The handler is called directly
    // because the index may already be 0, in which case no signal comes.
    PageControl1->setCurrentIndex(0);
    PageControl1Change();
    DropROIFit(frame, roiIdx, matrix);
    UpdateHistogrammer(true);
    TabROI->setEnabled(false);
  } else {
    TabROI->setEnabled(true);
    PageControl1->setCurrentIndex(1);
    // This sets FROIIsActive, so the histogram update after the fit works on the ROI.
    PageControl1Change();
    FitNewROI(frame, roiIdx, matrix);
    UpdateHistogrammer(FROIIsActive);
    FImageViewer->ActivateROI(true);
  }
  FImageViewer->update();
  SetChanged(true);
}

// After the decay is loaded, the state of the full-statistics box is applied to it. The box is
// tested because it does not exist before BuildForm.
void TStStAnalysisWin::LoadROIDecay(int32_t ROIIndex) {
  TAnalysisImagingBaseForm::LoadROIDecay(ROIIndex);
  if (CheckBoxFullStatsROI) CheckBoxFullStatsROIClick();
}

// ---- read-out and section -------------------------------------------------------------------

void TStStAnalysisWin::ViewOverPixel(int32_t X, int32_t Y) {
  if (X < 0 || Y < 0) {
    // No pixel under the pointer: the initial fit comes back.
    ShowPanel(FPlotFitVisu, true);
    return;
  }
  // The fit view lies over the decay plot, so it has to be hidden for the pixel's decay to be
  // seen.
  ShowPanel(FPlotFitVisu, false);
  ReadOutPixelFit(X, Y);
}

void TStStAnalysisWin::ReadOutPixelFit(int32_t X, int32_t Y) {
  // Pixel decays are shown for the integrated frame alone; with another frame active the plot
  // stays as it is.
  if (!FFrames || FFrames->ActiveFrame() != -1 || !OverallInitPlot.Plot || X < 0 || Y < 0) return;
  constexpr int32_t K = kOFBHistogramBins;
  std::array<double, K> counts{};
  // After a live load the counts come from the cache. After an offline load there is none, and the
  // pixel's line is decoded from the raw file with the channels of the sum image.
  if (const TOneFrameBuffer* cache = FPixelDecayCaches.empty() ? nullptr : ActivePixelDecayCache()) {
    if (X >= cache->PixX() || Y >= cache->PixY()) return;
    // The cache is addressed by row and then column, the other way round from the layer data.
    const TOFBHistogram& cached = cache->Histogram(Y, X);
    for (int32_t k = 0; k < K; ++k) counts[static_cast<size_t>(k)] = cached.Data[static_cast<size_t>(k)];
  } else {
    auto* sdvr = FVMRSDVR ? dynamic_cast<TSDVRLoader*>(FVMRSDVR->GetSDVR()) : nullptr;
    TVMRImagePixValue* sum = StStImage(GetLoadedAnalyses(0), FKind.SumImage);
    THistogramLine line;
    if (!sdvr || !sum || !sdvr->GetLineDecay(-1, Y, sum->GetLogChannels(), line)) return;
    // A pixel beyond the end of the line keeps its zero counts and is drawn as an empty decay.
    if (X < static_cast<int32_t>(line.size())) {
      const THistogram& pixel = line[static_cast<size_t>(X)];
      for (int32_t k = 0; k < K && k < kSDVRMaxBins; ++k)
        counts[static_cast<size_t>(k)] = pixel.Data[static_cast<size_t>(k)];
    }
  }
  std::vector<double> x(K), y(K), zero(K, 0.0);
  for (int32_t k = 0; k < K; ++k) {
    // Counts are divided by the bin width so that bins of different widths can be compared: 40
    // counts in a bin four wide are drawn as 10. An unknown width counts as 1, and a missing axis
    // entry is replaced by the bin number.
    const int32_t w = k < static_cast<int32_t>(FOverallDecayBinWidth.size())
                          ? std::max(1, FOverallDecayBinWidth[static_cast<size_t>(k)])
                          : 1;
    x[static_cast<size_t>(k)] = k < static_cast<int32_t>(FxAxis.size()) ? FxAxis[static_cast<size_t>(k)] : k;
    y[static_cast<size_t>(k)] = counts[static_cast<size_t>(k)] / w;
  }
  OverallInitPlot.Decay->Update(x, y);
  // A single pixel has no fit here, so its residuals are drawn as zero in place of those left by
  // the overall fit.
  OverallInitPlot.Resids->Update(x, zero);
  for (TCurve* c : {OverallInitPlot.Decay, OverallInitPlot.Resids}) c->RecalcStatistics();
  OverallInitPlot.Plot->Rescale();
  OverallInitPlot.Plot->Redraw();
}

void TStStAnalysisWin::ViewSection(const TCurvesData& Curves) {
  ShowSection(Curves, PnlSec);
}

void TStStAnalysisWin::InitSearchClick() {
  FDoRecalcFLIM = true;
  // The button is disabled while the fit runs. An exception enables it again and is passed on, so
  // a failed fit does not leave the button dead.
  InitSearch->setEnabled(false);
  try {
    FindInit(false, 0, 0, false);
  } catch (...) {
    InitSearch->setEnabled(true);
    throw;
  }
  InitSearch->setEnabled(true);
}

void TStStAnalysisWin::InitSearchRoiClick() {
  FDoRecalcFLIM = true;
  // The same guard as in InitSearchClick, for the fit of the active ROI.
  InitSearchRoi->setEnabled(false);
  try {
    FindInitROI(ActiveROIIdx(), false, 0, 0, false);
  } catch (...) {
    InitSearchRoi->setEnabled(true);
    throw;
  }
  InitSearchRoi->setEnabled(true);
}

void TStStAnalysisWin::CheckBoxFullStatsClick() {
  ToggleFullStats(CheckBoxFullStats->isChecked(), false);
}
void TStStAnalysisWin::CheckBoxFullStatsROIClick() {
  ToggleFullStats(CheckBoxFullStatsROI->isChecked(), true);
}

// ---- saving -------------------------------------------------------------------------------------

void TStStAnalysisWin::SaveData(const std::string& SaveName) {
  // Collects the window's state in a new offline result of the same kind and then saves it.
  // Without a catalog there is nowhere to put it.
  if (!FCatalog) return;
  TVMRObject* res = NewStStOfflineResult(*FCatalog, FKind.FRET);
  res->SetName(SaveName);
  TVMRObject* loaded = GetLoadedAnalyses(0);
  const std::vector<TVMRObject*> sources = GetRawDataSources(loaded);
  for (TVMRObject* s : sources) res->AddNewSource(s);
  SaveDataImageLayer(res, loaded, sources);
  for (int32_t f = 0; FFrames && f <= FFrames->Count(); ++f)
    if (TImageFrame* frame = GetIndexedFrame(f - 1))
      for (const auto& itf : frame->FImgAnaITFList)
        if (itf && itf->ClassType()->InheritsFrom(StStClass(FKind.FRET)))
          SetStStCorrections(res, FKind.FRET, InterfaceCorrections(itf.get()));
  SaveDataROI(res, FHistoPlot, PageControl1->currentIndex());
  SaveDataHistogrammer(res, sources);
  std::vector<TChannelSet> channels;
  for (TVMRObject* a : FLoadedAnalyses) {
    TVMRImagePixValue* sum = StStImage(a, FKind.SumImage);
    // A missing sum image adds an empty set, so that the list keeps one entry for each loaded
    // analysis.
    channels.push_back(sum ? sum->GetLogChannels() : TChannelSet{});
  }
  SaveDataFittingModels(res, channels, sources, CheckBoxFullStats->isChecked(),
                        CheckBoxFullStatsROI->isChecked());
  SaveDataRepresentations(res);
  // The shown item's range is the panel's, the other's the window's fields.
  if (FHistoSelector) {
    if (FHistoSelector->ItemIndex() == 0) {
      FItem0Min = FHistoSelector->HistoMin();
      FItem0Max = FHistoSelector->HistoMax();
    } else if (FHistoSelector->ItemIndex() == 1) {
      FTMin = FHistoSelector->HistoMin();
      FTMax = FHistoSelector->HistoMax();
    }
  }
  SetStStHistoRanges(res, {FKind.RangeName0, "Lifetime"}, {FItem0Min, FItem0Max, FTMin, FTMax});
  // The selection the user sees is the active frame's record of the active channel.
  TImageFrame* active = FHistoSelector ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  // The record can be written if the active channel has an available analysis; the list is resized
  // to match first.
  if (active && FActiveChannel >= 0 && FActiveChannel < static_cast<int32_t>(FAvailableAnas.size())) {
    active->FHistoSelData.resize(FAvailableAnas.size());
    UpdateHistoSelData(true, FHistoSelector, active->FHistoSelData[static_cast<size_t>(FActiveChannel)]);
  }
  SaveDataHistoSelData(res);
  SaveDataSection(res, sources);
  // The picture: the last visible user-defined view, else the last visible main view.
  TRepresentation* picture = nullptr;
  // User-defined views have precedence over the main one. Within a round later matches replace
  // earlier ones, and minimized views do not count.
  for (const char* part : {"User", FKind.MainTitle}) {
    for (int32_t i = 0; FImageViewer && i < FImageViewer->NumRepresentations(); ++i) {
      TRepresentation* rep = FImageViewer->GetRespresentation(i);
      if (rep && !rep->Minimized() && rep->Title().find(part) != std::string::npos) picture = rep;
    }
    if (picture) break;
  }
  TVMRBitmap* bitmap = nullptr;
  if (picture) {
    QImage image = picture->PixelMap();
    // A view that has no picture yet is drawn now, into the local image.
    if (image.isNull()) picture->DrawToBitmap(image);
    if (!image.isNull()) {
      bitmap = FCatalog->NewObject<TVMRBitmap>();
      // The fixed format gives four bytes for each pixel, which the copy counts on. Rows are
      // copied one at a time because the two images may pad their lines differently.
      const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
      bitmap->Bitmap().SetSize(argb.width(), argb.height());
      for (int32_t y = 0; y < argb.height(); ++y)
        std::memcpy(bitmap->Bitmap().Row(y), argb.constScanLine(y), static_cast<size_t>(argb.width()) * 4);
    }
  }
  if (bitmap) SaveDataBMP(res, bitmap, sources);
  SaveDataMISC(res);
  // On failure the error is logged and the window keeps its changed state, so the data still
  // counts as unsaved.
  if (!SaveStStResult(res, FKind.FRET)) {
    AnaLogError("SaveData: " + res->LastError());
    return;
  }
  SetChanged(false);
  if (IsInfoLevel()) AnaLogInfo(FKind.SavedLog);
}

bool TStStAnalysisWin::SaveDataImageLayer(TVMRObject* Res, TVMRObject* Source,
                                          const std::vector<TVMRObject*>& Sources) {
  // The base class does the storing, and its result is returned in all cases. What follows adds
  // channel numbers and names for an offline result whose source is of the same kind.
  const bool stored = TAnalysisImagingBaseForm::SaveDataImageLayer(Res, Source, Sources);
  if (!stored || StStResultForm(Res, FKind.FRET) != ssfOffline || !IsStStResult(Source, FKind.FRET))
    return stored;
  TImgAnaITF* itf = ActiveStStInterface();
  if (!itf) return stored;
  auto name = [itf](int32_t slot) {
    // An empty name stands for a slot the interface lacks or that has no channel.
    return slot < itf->NumAnaCh() && itf->GetAnaCh(slot) ? itf->GetAnaCh(slot)->FName : std::string();
  };
  // The numbers and sets come from the source, so that opening the saved result again finds the
  // roles it was opened with.
  auto fromSource = [&](const char* link) {
    // Nothing is copied unless both results have the image, but the target is returned either way
    // so that it can be given its name.
    TVMRImagePixValue* to = StStImage(Res, link);
    TVMRImagePixValue* from = StStImage(Source, link);
    if (to && from) {
      to->SetAnalysisChannel(from->AnalysisChannel());
      to->SetLogChannels(from->GetLogChannels());
    }
    return to;
  };
  auto setName = [](TVMRImagePixValue* image, const std::string& text) {
    if (image) image->AddParameter("AnalysisChannelName", -1, htWideString)->SetAsString(text);
  };
  if (FKind.FRET) {
    // The names follow the role slots: 0 is IntensityDD, 1 IntensityAD and 2 IntensityAA.
    // IntensityAA gets a name alone, while the other images also take their channel number and
    // channel set from the source.
    setName(StStImage(Res, "IntensityAA"), name(2));
    setName(fromSource("IntensityAD"), name(1));
    setName(fromSource("IntensityDD"), name(0));
    fromSource("IntensitySumFRET");
    fromSource("FRET");
  } else {
    // For anisotropy, slot 0 is the parallel and slot 1 the perpendicular channel. The sum and the
    // anisotropy image belong to no single channel and get no name.
    setName(fromSource("IntensityPara"), name(0));
    setName(fromSource("IntensityPerp"), name(1));
    fromSource("IntensitySum");
    fromSource("Anisotropy");
  }
  return stored;
}

}  // namespace vsk
