/*
 * Builds the FCS point-measurement frame on top of the base measurement frame and hands the
 * correlation work to its FCS member. The settings window returned by ConfigFCSWin is one object
 * shared between frames, so the reload, store and reset steps bind it to this frame's group while
 * they run. The online and fitter windows belong to the frame; their pointers stay null until
 * CreateConfigWindows has run, and the steps that use the online window skip it until then. The
 * code also opens the fine alignment dialog and registers the three point frame classes.
 */
#include "ui/measurement/gui/MeasFCSFrame.h"

#include <QPointer>

#include "calibration/gui/ISMFineAlignDlg.h"
#include "engine/CurrentMeasurement.h"
#include "engine/Measurement.h"
#include "foundation/Logging.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "instrument/startup/BeamPath.h"
#include "overview/gui/OverviewPanel.h"
#include "ui/measurement/gui/ConfigFCSWin.h"
#include "ui/measurement/gui/FitterConfigFCSWin.h"
#include "ui/measurement/gui/MeasFCSInCellsFrame.h"
#include "ui/measurement/gui/MeasFRETBurstFrame.h"
#include "ui/measurement/gui/OnlineConfigFCSWin.h"
#include "ui/optical/VirtualChannels.h"

namespace vsk {

// The function-local static is constructed on the first call, so a handler can be installed
// through the returned reference whatever the order of static initialisation.
std::function<void()>& OnShowFineAlignment() {
  static std::function<void()> show;
  return show;
}

void ShowFineAlignment(const std::string& FrameClass) {
  LogInfo(GUILogSource(), FrameClass + ": GRX-23 fine alignment");
  if (OnShowFineAlignment()) {
    OnShowFineAlignment()();
    return;
  }
  // Without the main window's dialog the shown frame's window keeps one, which measures at the
  // view of the frame's overview.
  static QPointer<TISMFineAlignDlg> dialog;
  TMeasBaseFrame* frame = ActiveMeasFrame();
  // QPointer turns null when the dialog is destroyed, for instance together with its parent
  // window, and the next call then builds a new one. Otherwise the same dialog is reused.
  if (dialog == nullptr) dialog = new TISMFineAlignDlg(frame != nullptr ? frame->window() : nullptr);
  // Set on each call because another frame may be active by now. The cast passes null when the
  // frame's overview is not a TOverviewPanel.
  if (frame != nullptr) dialog->SetOverViewPanel(dynamic_cast<TOverviewPanel*>(frame->OverViewPanel()));
  dialog->ShowModal();
}

TFCSGroupBinding::TFCSGroupBinding(const std::string& Group) {
  ConfigFCSWin().BindGroup(Group);
}

// Binds whatever frame is active, not the group that was bound before the constructor ran. With no
// active frame the window stays on the last bound group.
TFCSGroupBinding::~TFCSGroupBinding() {
  // The shown FCS frame keeps the window's settings between the steps of other frames.
  if (TMeasBaseFrame* shown = ActiveMeasFrame(); shown != nullptr) ConfigFCSWin().BindGroup(shown->ClassName());
}

TMeasFCSFrame::TMeasFCSFrame(QWidget* Owner) : TMeasBaseFrame(Owner), FCS(*this, false) {
  // Only point measurements start here.
  ImagingPanel->hide();
  FCS.BuildControls(AdditionalBox, "  Correlation  ");
  // Aliases of controls that BuildControls has just made, so these lines have to follow it.
  AutoA = FCS.AutoA;
  AutoB = FCS.AutoB;
  ActiveCorrLabel = FCS.ActiveCorrLabel;
}

TMeasFCSFrame::~TMeasFCSFrame() = default;

void TMeasFCSFrame::CreateConfigWindows() {
  TMeasBaseFrame::CreateConfigWindows();
  TConfigFCSWin& win = ConfigFCSWin();
  ConfigGUIWin = &win;
  // The shared window holds one handler, so the frame that creates its windows last receives the
  // click.
  win.FOnISMFineAlignClick = [this](QObject* s) { ISMFineAlignClick(s); };
  OnlineConfigFCSWin = new TOnlineConfigFCSWin(this);
  // Qt::Tool makes a widget with a parent a floating window of its own instead of a child drawn
  // inside the frame.
  OnlineConfigFCSWin->setWindowFlag(Qt::Tool);
  OnlineConfigGUIWin = OnlineConfigFCSWin;
  FitterConfigFCSWin = new TFitterConfigFCSWin(this);
  FitterConfigFCSWin->setWindowFlag(Qt::Tool);
  FitConfigWin = FitterConfigFCSWin;
}

void TMeasFCSFrame::InitConfig(TUserSettingsCategories Category) {
  TMeasBaseFrame::InitConfig(Category);
  if (Category == uscOnlineAnalyses && OnlineConfigFCSWin != nullptr)
    OnlineConfigFCSWin->InitConfig(ClassName(), MutableSettingsList(uscOnlineAnalyses));
}

void TMeasFCSFrame::ReloadSettings(TUserSettingsCategories Category, pugi::xml_node Node) {
  // Declared first so that it is destroyed last: the shared window stays on this frame's group
  // through the base step and the online window's step.
  TFCSGroupBinding bind(ClassName());
  TMeasBaseFrame::ReloadSettings(Category, Node);
  if (Category == uscOnlineAnalyses && OnlineConfigFCSWin != nullptr) OnlineConfigFCSWin->ReloadSettings();
}

void TMeasFCSFrame::StoreConfig(TUserSettingsCategories Category) {
  TFCSGroupBinding bind(ClassName());
  TMeasBaseFrame::StoreConfig(Category);
  if (Category == uscOnlineAnalyses && OnlineConfigFCSWin != nullptr) OnlineConfigFCSWin->StoreConfig();
}

void TMeasFCSFrame::ResetSettings(TUserSettingsCategories Category) {
  TFCSGroupBinding bind(ClassName());
  TMeasBaseFrame::ResetSettings(Category);
  if (Category == uscOnlineAnalyses && OnlineConfigFCSWin != nullptr) OnlineConfigFCSWin->ResetAll();
}

void TMeasFCSFrame::OpenMeasurementGUI() {
  TMeasBaseFrame::OpenMeasurementGUI();
  FCS.OpenSharedWindow();
}

void TMeasFCSFrame::EnableTSEvent(QObject*) {
  FCS.UpdateSeriesStatus();
}

void TMeasFCSFrame::ISMFineAlignClick(QObject*) {
  ShowFineAlignment(ClassName());
}

void TMeasFCSFrame::AnalysisChannelsChanged() {
  FCS.FillChannels(false);
}

void TMeasFCSFrame::PrepareDevicefromChromophores() {
  TMeasBaseFrame::PrepareDevicefromChromophores();
  FCS.PreparedFromChromophores();
}

void TMeasFCSFrame::PrepareVirtualChannels(TVirtualChannelSelector& Selector) {
  TMeasBaseFrame::PrepareVirtualChannels(Selector);
  Selector.SetMode(vmFCS);
}

// Replaces the base step without calling it; the switch to the piezo scanner takes part in the
// caller's transaction.
void TMeasFCSFrame::PrepareSystemScanner(uint64_t Transaction) {
  SwitchToPiezo(Transaction);
}

void TMeasFCSFrame::ClearMeasurement(bool ClearSeriesAsWell) {
  TMeasBaseFrame::ClearMeasurement(ClearSeriesAsWell);
  // FCSTracer() returns null from here on, so its callers have to test the result.
  FCS.FCSTracer = nullptr;
}

void TMeasFCSFrame::AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) {
  TMeasBaseFrame::AddTagsToVMR(Sender, VMRO);
  TFCSCorrelation::LinkSeriesResult(VMRO);
}

void TMeasFCSFrame::AddTagsToRawData(TMeasurement& Measurement) {
  TMeasBaseFrame::AddTagsToRawData(Measurement);
  FCS.AddTagsToRawData(Measurement);
}

bool TMeasFCSFrame::IsPointMeasurementAllowed() {
  // CorrelationChosen is not asked when the base already refuses.
  return TMeasBaseFrame::IsPointMeasurementAllowed() && FCS.CorrelationChosen();
}

std::string TMeasFCSFrame::GetPointMeasurementName() {
  return FCS.PointMeasurementName(ConfigFCSWin().GetCSMIdx());
}

void TMeasFCSFrame::SetPointAnalyses() {
  // The online window is passed by reference and must exist, hence the test; the fitter window
  // goes as a pointer.
  if (OnlineConfigFCSWin != nullptr) FCS.SetPointAnalyses(*OnlineConfigFCSWin, FitterConfigFCSWin);
}

}  // namespace vsk

namespace vsk {

// The first two strings equal what ClassName() returns for those frames, which is also the name of
// their settings group. Each lambda creates a frame only when it is called.
void RegisterPointFrames() {
  RegisterMeasFrameClass("TMeasFCSFrame", [](QWidget* Owner) -> TMeasBaseFrame* { return new TMeasFCSFrame(Owner); });
  RegisterMeasFrameClass("TMeasFCSInCellsFrame",
                         [](QWidget* Owner) -> TMeasBaseFrame* { return new TMeasFCSInCellsFrame(Owner); });
  RegisterMeasFrameClass("TMeasFRETBurstFrame",
                         [](QWidget* Owner) -> TMeasBaseFrame* { return new TMeasFRETBurstFrame(Owner); });
}

}  // namespace vsk
