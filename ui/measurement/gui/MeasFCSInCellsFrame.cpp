/*
 * Combines the imaging frame with FCS point measurements: images go through TMeasImagingFrame,
 * while the correlation of points is delegated to the FCS member. The four settings steps split by
 * category: online analyses bypass the imaging frame and go to the base frame and this frame's own
 * online window, and other categories take the imaging path. Reload, store and reset bind the
 * shared FCS settings window to this frame's group first. Image options are adjusted after the
 * imaging frame has set its own, so the order of those calls decides which values hold.
 */
#include "ui/measurement/gui/MeasFCSInCellsFrame.h"

#include "devices/ScannerHelper.h"
#include "devices/ScannerInterface.h"
#include "engine/CurrentMeasurement.h"
#include "engine/Measurement.h"
#include "foundation/Logging.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "instrument/startup/BootUp.h"
#include "liveview/ImageLive.h"
#include "ui/measurement/gui/ConfigFCSWin.h"
#include "ui/measurement/gui/DockedOverview.h"
#include "ui/measurement/gui/FitterConfigFCSWin.h"
#include "ui/measurement/gui/MeasFCSFrame.h"
#include "ui/measurement/gui/OnlineConfigFCSWin.h"
#include "ui/measurement/gui/OverviewHost.h"
#include "ui/optical/VirtualChannels.h"

namespace vsk {

// The second argument of FCS is true here and false in the in vitro frame; it is the only
// difference in how the two construct it.
TMeasFCSInCellsFrame::TMeasFCSInCellsFrame(QWidget* Owner) : TMeasImagingFrame(Owner), FCS(*this, true) {
  FCS.BuildControls(AdditionalBox, "Correlation");
  AutoA = FCS.AutoA;
  AutoB = FCS.AutoB;
  ActiveCorrLabel = FCS.ActiveCorrLabel;
  PointPanel->show();
  // PointPanel is the parent, so it deletes the button and the geometry below is relative to it.
  GridButton = new QPushButton("Define Grid", PointPanel);
  GridButton->setObjectName("GridButton");
  GridButton->setGeometry(200, 86, 100, 23);
  SetControlHint(GridButton, "Define a grid on the current image area|MEASGUI_DefineGrid@@MAIN");
  // Passing this as the context object ends the connection when the frame is destroyed.
  QObject::connect(GridButton, &QPushButton::clicked, this, [this] { GridButtonClick(GridButton); });
}

TMeasFCSInCellsFrame::~TMeasFCSInCellsFrame() = default;

void TMeasFCSInCellsFrame::CreateConfigWindows() {
  TMeasImagingFrame::CreateConfigWindows();
  TConfigFCSWin& win = ConfigFCSWin();
  ConfigGUIWin = &win;
  // Replaces the handler in the window shared with the other FCS frame; both handlers end in
  // ShowFineAlignment and differ in the class name they log.
  win.FOnISMFineAlignClick = [this](QObject* s) { ISMFineAlignClick(s); };
  OnlineConfigFCSInCellsWin = new TOnlineConfigFCSInCellsWin(this);
  OnlineConfigFCSInCellsWin->setWindowFlag(Qt::Tool);
  OnlineConfigGUIWin = OnlineConfigFCSInCellsWin;
  // Lets a change in the online window reach live views that already exist, through
  // AutoExpSettingsChanged.
  OnlineConfigFCSInCellsWin->OnAutoExpSettingsChange = [this](QObject* s) { AutoExpSettingsChanged(s); };
  FitterConfigFCSWin = new TFitterConfigFCSWin(this);
  FitterConfigFCSWin->setWindowFlag(Qt::Tool);
  FitConfigWin = FitterConfigFCSWin;
}

void TMeasFCSInCellsFrame::InitConfig(TUserSettingsCategories Category) {
  if (Category != uscOnlineAnalyses) {
    TMeasImagingFrame::InitConfig(Category);
    return;
  }
  // The qualified call skips the imaging frame's version on purpose. InitConfig, ReloadSettings,
  // StoreConfig and ResetSettings must keep the same split, or the imaging online window would
  // work on keys that belong to the FCS window.
  TMeasBaseFrame::InitConfig(Category);
  if (OnlineConfigFCSInCellsWin != nullptr)
    OnlineConfigFCSInCellsWin->InitConfig(ClassName(), MutableSettingsList(uscOnlineAnalyses));
}

void TMeasFCSInCellsFrame::ReloadSettings(TUserSettingsCategories Category, pugi::xml_node Node) {
  // Bound before the category is tested, so the imaging path also runs with the shared window on
  // this frame's group; both returns release it.
  TFCSGroupBinding bind(ClassName());
  if (Category != uscOnlineAnalyses) {
    TMeasImagingFrame::ReloadSettings(Category, Node);
    return;
  }
  TMeasBaseFrame::ReloadSettings(Category, Node);
  if (OnlineConfigFCSInCellsWin != nullptr) OnlineConfigFCSInCellsWin->ReloadSettings();
}

void TMeasFCSInCellsFrame::StoreConfig(TUserSettingsCategories Category) {
  TFCSGroupBinding bind(ClassName());
  if (Category != uscOnlineAnalyses) {
    TMeasImagingFrame::StoreConfig(Category);
    return;
  }
  TMeasBaseFrame::StoreConfig(Category);
  if (OnlineConfigFCSInCellsWin != nullptr) OnlineConfigFCSInCellsWin->StoreConfig();
}

void TMeasFCSInCellsFrame::ResetSettings(TUserSettingsCategories Category) {
  TFCSGroupBinding bind(ClassName());
  if (Category != uscOnlineAnalyses) {
    TMeasImagingFrame::ResetSettings(Category);
    return;
  }
  TMeasBaseFrame::ResetSettings(Category);
  if (OnlineConfigFCSInCellsWin != nullptr) OnlineConfigFCSInCellsWin->ResetAll();
}

void TMeasFCSInCellsFrame::OpenMeasurementGUI() {
  TMeasImagingFrame::OpenMeasurementGUI();
  FCS.OpenSharedWindow();
}

void TMeasFCSInCellsFrame::EnableTSEvent(QObject*) {
  FCS.UpdateSeriesStatus();
}

void TMeasFCSInCellsFrame::ISMFineAlignClick(QObject*) {
  ShowFineAlignment(ClassName());
}

void TMeasFCSInCellsFrame::GridButtonClick(QObject*) {
  ShowGridWin(OverViewPanel());
}

void TMeasFCSInCellsFrame::SetOverViewPanel(QWidget* Panel) {
  TMeasImagingFrame::SetOverViewPanel(Panel);
  // Done after the base has taken the panel. A panel for which OverviewOf gives null keeps its
  // selection settings.
  if (IOverviewPanel* overview = OverviewOf(Panel)) overview->SetSelectionsEnabled(true, false, false);
}

void TMeasFCSInCellsFrame::PrepareDevicefromChromophores() {
  TMeasImagingFrame::PrepareDevicefromChromophores();
  FCS.PreparedFromChromophores();
}

void TMeasFCSInCellsFrame::PrepareVirtualChannels(TVirtualChannelSelector& Selector) {
  TMeasImagingFrame::PrepareVirtualChannels(Selector);
  Selector.SetMode(vmFCS);
}

void TMeasFCSInCellsFrame::GetScannerOptions(TSelectionStyle Style) {
  // The base fills in its options first; the two values set below would be overwritten if it ran
  // later.
  TMeasImagingFrame::GetScannerOptions(Style);
  TScanner* scanner = CurrentScanner();
  // Other selection styles keep the options of the imaging frame unchanged.
  if (Style != ssImage || scanner == nullptr) return;
  // The cells' image always scans one way with the long learning time, whatever the imaging
  // settings window holds.
  if (auto* learning = dynamic_cast<TIntParam*>(scanner->ConfigParameter().ParamByName("LearningTime")))
    learning->SetValue(20);
  scanner->ScanParameter().IsBidirectional = false;
}

void TMeasFCSInCellsFrame::GetSettingsForImageMeasurement() {
  TMeasImagingFrame::GetSettingsForImageMeasurement();
  // Either window can ask for the file: with GetWriteWJF false and the export box checked the
  // result is true. It follows the base call so that this choice is the one that stays.
  if (CurrentMeasurement)
    CurrentMeasurement->SetWriteWJF(ConfigFCSWin().GetWriteWJF() ||
                                    (OnlineConfigFCSInCellsWin != nullptr && OnlineConfigFCSInCellsWin->ExportWJFChecked()));
}

void TMeasFCSInCellsFrame::AutoExpSettingsChanged(QObject*) {
  IOverviewPanel* overview = OverView();
  if (overview == nullptr || OnlineConfigFCSInCellsWin == nullptr) return;
  // Read once, so that all views updated in this pass get settings for the same kind of run.
  const bool preview = IsOsciRun();
  // Hidden views are included, so they do not keep the old export settings when they are shown
  // again.
  for (const auto& list : {overview->ListedLiveViews(), overview->HiddenLiveViews()})
    for (TLiveViewBase* view : list)
      if (auto* image = dynamic_cast<TImageLive*>(view)) {
        image->SetDoAutoExpBmp(OnlineConfigFCSInCellsWin->GetAutoExpBmp(preview));
        image->SetDoAutoExpTiff(OnlineConfigFCSInCellsWin->GetAutoExpTiff(preview));
      }
}

void TMeasFCSInCellsFrame::ClearMeasurement(bool ClearSeriesAsWell) {
  TMeasImagingFrame::ClearMeasurement(ClearSeriesAsWell);
  FCS.FCSTracer = nullptr;
}

void TMeasFCSInCellsFrame::AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) {
  TMeasImagingFrame::AddTagsToVMR(Sender, VMRO);
  TFCSCorrelation::LinkSeriesResult(VMRO);
}

void TMeasFCSInCellsFrame::AddTagsToRawData(TMeasurement& Measurement) {
  TMeasImagingFrame::AddTagsToRawData(Measurement);
  // This frame also takes images, and those get no correlation tags.
  if (Measurement.MeasMode() != mmPoint) return;
  FCS.AddTagsToRawData(Measurement);
}

bool TMeasFCSInCellsFrame::IsPointMeasurementAllowed() {
  // Tested before the question below, so the user is not asked about a start that would be refused
  // anyway.
  if (!TMeasImagingFrame::IsPointMeasurementAllowed() || !FCS.CorrelationChosen()) return false;
  // The question comes up only for a series without a limit. Index 0 returns true at once; index 2
  // with the photon limit checked does too; index 2 with both boxes clear goes on to ask.
  if (ConfigFCSWin().GetCSMIdx() <= 0 || UsePhotonLimitP->isChecked() || UseTimeLimitP->isChecked()) return true;
  TPromptRequest ask;
  ask.Type = mtWarning;
  ask.Text = kNoStopQuestion;
  ask.Buttons = mbYes | mbNo;
  ask.DefaultButton = mbNo;
  // Anything but Yes refuses the start, and No is the default button.
  return Prompt(ask) == ModalResultOf(mbYes);
}

std::string TMeasFCSInCellsFrame::GetPointMeasurementName() {
  return FCS.PointMeasurementName(ConfigFCSWin().GetCSMIdx());
}

void TMeasFCSInCellsFrame::SetPointAnalyses() {
  if (OnlineConfigFCSInCellsWin != nullptr) FCS.SetPointAnalyses(*OnlineConfigFCSInCellsWin, FitterConfigFCSWin);
}

}  // namespace vsk
