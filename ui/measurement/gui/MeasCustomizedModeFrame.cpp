// The customized-mode frame: its form, windows, settings, lasers and PIE, and the operations
// scripts call. The composition of live views and the runs are in MeasCustomizedRuns.cpp.

#include "ui/measurement/gui/MeasCustomizedModeFrame.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "data/VMRCatalog.h"
#include "devices/TCSPCInterface.h"
#include "engine/CurrentMeasurement.h"
#include "engine/Measurement.h"
#include "engine/PIEMaker.h"
#include "foundation/CommonFunctions.h"
#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "foundation/widgets/gui/TextFrames.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "liveview/gui/LVChooser.h"
#include "liveview/gui/LiveViewSelectorWindow.h"
#include "liveview/gui/PreLiveBase.h"
#include "ui/measurement/MeasGUIRules.h"
#include "instrument/startup/BootUp.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "ui/measurement/gui/ConfigCustomWin.h"
#include "ui/measurement/gui/FitterConfigFCSWin.h"
#include "ui/measurement/gui/SpotSelection.h"
#include "ui/optical/VirtualChannels.h"
#include "ui/optical/gui/ChromoForm.h"
#include "engine/SDVRWriterAnalysis.h"
#include "liveview/LiveFastFLIMImage.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserDriverModules.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/system/System.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/MeasISMFrame.h"
#include "ui/measurement/gui/RunDeviceWork.h"
#include "devices/ScannerInterface.h"
#include "engine/SeriesMeasurement.h"
#include "ui/measurement/gui/DockedOverview.h"
#include "overview/gui/OverviewPanel.h"

#include <QEvent>
#include <QPainter>

namespace vsk {

// ---- links -----------------------------------------------------------------------------------

void TOnlineLiveViewLinks::AddLive(TPreLiveBase* Template, TLiveViewBase* View) {
  // The pair is recorded even when the template is null, but only a real template is hooked up.
  // The hook captures this object, so the links must stay at one address until Clear has removed
  // it. A given view receives the template's settings at once.
  FLinks.push_back({Template, View});
  if (Template == nullptr) return;
  Template->OnGetLiveView = [this](TPreLiveBase* t) { return GetLiveViewEvent(t); };
  if (View != nullptr) Template->SettingsToLiveView(View);
}

// Translates a template into the live view it was linked with and lets the owner's callback answer
// for that view. The first matching link wins; an unknown template or a missing callback gives
// nullptr.
TLiveViewBase* TOnlineLiveViewLinks::GetLiveViewEvent(TPreLiveBase* Template) const {
  if (!FOnGetLiveView) return nullptr;
  for (const TOnlineLiveViewLink& link : FLinks)
    if (link.PreLiveView == Template) return FOnGetLiveView(link.LiveView);
  return nullptr;
}

// Hooks are removed before the links are forgotten, since afterwards nothing here would know which
// templates still point to this object. The linked templates must therefore still exist when this
// runs.
void TOnlineLiveViewLinks::Clear() {
  for (const TOnlineLiveViewLink& link : FLinks)
    if (link.PreLiveView != nullptr) link.PreLiveView->OnGetLiveView = nullptr;
  FLinks.clear();
}

// ---- the control pad --------------------------------------------------------------------------

namespace {
// Not owned: SetControlPad only stores the pointer, and nullptr means that no pad is present.
IControlPad* gControlPad = nullptr;

// Paints the pad's small drawing into the panel the frame keeps for it.
class TPadPainter : public QObject {
 public:
  // Being a child of the panel, the painter is deleted with it, so FPanel stays valid for the
  // painter's whole life and nobody needs to keep a pointer to it.
  explicit TPadPainter(QWidget* Panel) : QObject(Panel), FPanel(Panel) { Panel->installEventFilter(this); }
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == FPanel && Event->type() == QEvent::Paint) {
      // The pad is looked up at each paint, so one that is registered later is drawn without
      // further set-up. Returning true keeps the panel's own paint handler from running; without a
      // pad the event passes on as usual.
      if (IControlPad* pad = ControlPad()) {
        QPainter canvas(FPanel);
        pad->DrawToCanvas(canvas, FPanel->rect(), FPanel->palette().color(QPalette::Window));
        return true;
      }
    }
    return false;
  }

 private:
  QWidget* FPanel;
};
}  // namespace

IControlPad* ControlPad() { return gControlPad; }
void SetControlPad(IControlPad* Pad) { gControlPad = Pad; }

// The pad's buttons enter the same click handlers as the frame's, so both ways of starting behave
// alike. The handlers capture this frame, and OpenMeasurementGUI binds them at each opening.
void TMeasCustomizedModeFrame::BindControlPad() {
  IControlPad* pad = ControlPad();
  if (pad == nullptr) return;
  pad->SetOnStartImgMeas([this](QObject* s) { ImageStartButtonClick(s); });
  pad->SetOnStartImgPrev([this](QObject* s) { ImagePreviewButtonClick(s); });
  pad->SetOnStartLineMeas([this](QObject* s) { LineStartButtonClick(s); });
  pad->SetOnStartLinePrev([this](QObject* s) { LinePreviewButtonClick(s); });
  pad->SetOnStartPointMeas([this](QObject* s) { PointStartButtonClick(s); });
  pad->SetOnStartPointPrev([this](QObject* s) { PointPreviewButtonClick(s); });
  pad->SetOnZChanged([this](QObject* s) { CPZPosChanged(s); });
}

void TMeasCustomizedModeFrame::AfterJoyEnabled(bool Enabled) {
  TMeasBaseFrame::AfterJoyEnabled(Enabled);
  if (IControlPad* pad = ControlPad()) pad->SetPadEnabled(Enabled);
}

// The pad's position goes into the edit first, because ZPosChanged takes its target from there.
// That method also ends by writing the resulting position back to the pad.
void TMeasCustomizedModeFrame::CPZPosChanged(QObject* Sender) {
  IControlPad* pad = ControlPad();
  if (pad == nullptr || EditZPos == nullptr) return;
  EditZPos->SetValue(pad->ZPos());
  ZPosChanged(Sender);
}

void TMeasCustomizedModeFrame::ZPosChanged(QObject* Sender) {
  TMeasBaseFrame::ZPosChanged(Sender);
  if (EditZPos == nullptr) return;
  // The edit holds µm, the scanner metres; the edit shows where the axis really went.
  if (TScanner* scanner = CurrentScanner(); scanner != nullptr && !IsMeasurementRunning()) {
    // The current x and y are read first so that the move changes only z. An entry of 12.5 is sent
    // as 12.5e-6 m, then the axis is read back and shown. If one of the three calls fails, the
    // rest are skipped and the edit keeps the entered value.
    float x = 0, y = 0, z = 0;
    if (scanner->GetPos(x, y, z) && scanner->GotoPos(x, y, static_cast<float>(EditZPos->Value() * 1e-6)) &&
        scanner->GetPos(aiZ, z))
      EditZPos->SetValue(z * 1e6);
  }
  // Runs after the correction, so the pad shows the same number as the edit. It also runs when no
  // scanner is there or a measurement prevents the move.
  if (IControlPad* pad = ControlPad()) pad->SetZPos(EditZPos->Value());
}

// ---- the form --------------------------------------------------------------------------------

namespace {

// The parent given to the new widget owns it, so callers keep the pointer for access only.
QPushButton* Button(QWidget* Parent, const char* Caption, const char* Hint, QRect Place) {
  auto* b = new QPushButton(Caption, Parent);
  b->setToolTip(Hint);
  b->setGeometry(Place);
  return b;
}

QCheckBox* Check(QWidget* Parent, const char* Caption, const char* Hint, QRect Place) {
  auto* c = new QCheckBox(Caption, Parent);
  c->setToolTip(Hint);
  c->setGeometry(Place);
  return c;
}

// Makes an empty place holder with its own tool tip; FillPanel later puts the edit field into it.
QWidget* Panel(QWidget* Parent, const char* Hint, QRect Place) {
  auto* p = new QWidget(Parent);
  p->setToolTip(Hint);
  p->setGeometry(Place);
  return p;
}

// Hands the edit to the panel, which then owns it. The size is taken from the panel as it is now,
// so the panel needs its geometry before this call. The edit starts hidden.
template <class E>
E* FillPanel(QWidget* Panel, E* Edit) {
  Edit->setParent(Panel);
  Edit->setGeometry(0, 0, Panel->width(), Panel->height());
  Edit->hide();
  return Edit;
}

}  // namespace

TMeasCustomizedModeFrame::TMeasCustomizedModeFrame(QWidget* Owner) : TMeasBaseFrame(Owner) {
  // The edits are created without a parent and find their owner only in the FillPanel calls
  // further down. Their values here are start values; ReloadSettings replaces them when the
  // measurement settings are loaded.
  LineLimitEdit = new TIntParamEdit;
  LineLimitEdit->SetMinValue(1);
  LineLimitEdit->SetUseMin(true);
  LineLimitEdit->SetValue(2000);
  TimeLimitEditL = new TFloatParamEdit;
  // Both bounds are switched on separately from being set, so the accepted time runs from 0.1 to
  // 360000 s, with one decimal shown.
  TimeLimitEditL->SetMinValue(0.1);
  TimeLimitEditL->SetMaxValue(360000);
  TimeLimitEditL->SetUseMin(true);
  TimeLimitEditL->SetUseMax(true);
  TimeLimitEditL->SetDigits(1);
  TimeLimitEditL->SetParamUnit("s");
  TimeLimitEditL->SetValue(5);
  BurstRedLimitEditP = new TIntParamEdit;
  BurstRedLimitEditP->SetValue(50);
  BurstRedLimitEditP->SetParamUnit("%");
  BurstRedLimitEditP->SetMinValue(0);
  BurstRedLimitEditP->SetMaxValue(100);
  BurstRedLimitEditP->SetUseMin(true);
  BurstRedLimitEditP->SetUseMax(true);

  // Beside the base's joystick, below its check boxes, and the pad's picture below the joystick.
  CfgHMIButton = Button(ControlPadUnit, "Configure", "", QRect(120, 74, 80, 24));
  HMIPanel = Panel(ControlPadUnit, "", QRect(8, 126, 300, 60));
  // The picture panel ends at 126 + 60 = 186, so a height of 192 leaves a small margin below it.
  ControlPadUnit->resize(ControlPadUnit->width(), 192);

  // The point panel's own controls, in two rows below the base's stop conditions.
  PointPanel->resize(PointPanel->width(), 162);
  AutoSpotButton = Button(PointPanel, "VeskFinder", "Search and mark  diffraction limited spots|MEASGUI_VeskFinder@@MAIN",
                          QRect(5, 110, 90, 22));
  GridButton = Button(PointPanel, "Define Grid", "Define a grid on the current image area|MEASGUI_DefineGrid@@MAIN",
                      QRect(100, 110, 90, 22));
  UseBurstredlimitP = Check(PointPanel, "reduction", "Stops measurement after the burst rate is falling|MEASGUI_StopBurstRate",
                            QRect(5, 136, 80, 20));
  // This lower row ends at 136 + 22 = 158, just inside the point panel's height of 162.
  BurstRedLimitPanelP = Panel(
      PointPanel, "Percent of the initial burst rate the measurement should stop at|MEASGUI_StopBurstRate",
      QRect(144, 136, 70, 22));
  BurstredlimitLabelP = new QLabel("of burst rate", PointPanel);
  BurstredlimitLabelP->setGeometry(218, 136, 84, 20);
  BurstRedLabelP = new QLabel("0", PointPanel);
  BurstRedLabelP->setGeometry(90, 136, 50, 20);
  BurstRedLabelP->hide();

  // The line panel in the start box, between the imaging and point panels.
  LinePanel = new QWidget(StartBox);
  LinePanel->setObjectName("LinePanel");
  LinePanel->setGeometry(0, 100, PointPanel->width(), 80);
  Label18 = new QLabel("Duration:", LinePanel);
  Label18->setGeometry(8, 4, 60, 18);
  MeasTimeLabelL = new QLabel("00:00:00", LinePanel);
  MeasTimeLabelL->setGeometry(70, 4, 60, 18);
  MeasTimeLabelL->hide();
  LineNumLabel = new QLabel("0", LinePanel);
  LineNumLabel->setGeometry(140, 4, 80, 18);
  LineNumLabel->hide();
  AddLineButton = Button(LinePanel, "Add Line", "Add a line to measure to Overview|MEASGUI_AddLine",
                         QRect(156, 26, 72, 22));
  ClearLinesButton = Button(LinePanel, "Clear Lines", "Deletes all lines in Overview|MEASGUI_ClearLines",
                            QRect(232, 26, 78, 22));
  UseLineLimit = Check(LinePanel, "# lines", "Stops measurement after a defined number of Lines|MEASGUI_StopLines",
                       QRect(8, 26, 70, 20));
  LineLimitPanel =
      Panel(LinePanel, "Number of lines to stop measurement at|MEASGUI_StopLines", QRect(80, 26, 70, 20));
  UseTimeLimitL =
      Check(LinePanel, "time", "Stops measurement after a defined time|MEASGUI_StopTime", QRect(8, 50, 70, 20));
  TimeLimitPanelL =
      Panel(LinePanel, "Stops measurement after a defined time|MEASGUI_StopTime", QRect(80, 50, 70, 20));

  // All three panels have their final size by now, which FillPanel copies to the edits.
  FillPanel(BurstRedLimitPanelP, BurstRedLimitEditP);
  FillPanel(LineLimitPanel, LineLimitEdit);
  FillPanel(TimeLimitPanelL, TimeLimitEditL);

  // Every hook that AddLive installs ends in this one callback, and from there in the frame's
  // GetLiveViewEvent.
  OnlineLiveViewLinks.FOnGetLiveView = [this](TLiveViewBase* v) { return GetLiveViewEvent(v); };
  FSavedBestPerformanceDlgResult = -1;

  new TPadPainter(HMIPanel);
  connect(CfgHMIButton, &QPushButton::clicked, this, [this] { CfgHMIButtonClick(); });
  connect(AutoSpotButton, &QPushButton::clicked, this, [this] { AutoSpotButtonClick(); });
  connect(GridButton, &QPushButton::clicked, this, [this] { GridButtonClick(); });
  // Switching the reduction limit changes which live analyses are needed, so it takes the same
  // path as a change in the selector.
  connect(UseBurstredlimitP, &QCheckBox::toggled, this, [this] { LiveAnalysesChange(); });
  connect(UseLineLimit, &QCheckBox::toggled, this, [this] { UseLineLimitClick(); });
  connect(UseTimeLimitL, &QCheckBox::toggled, this, [this] { UseTimeLimitLClick(); });
  connect(AddLineButton, &QPushButton::clicked, this, [this] { AddLineButtonClick(); });
  connect(ClearLinesButton, &QPushButton::clicked, this, [this] { ClearLinesButtonClick(); });
  connect(ResetUserSettings, &QPushButton::clicked, this, [this] { ApplyLaserIntensities(); });
}

TMeasCustomizedModeFrame::~TMeasCustomizedModeFrame() {
  // The templates outlive this frame's links only in the selector, which goes with the frame.
  OnlineLiveViewLinks.Clear();
  // OpenMeasurementGUI installs a getter that captures this frame; it has to be withdrawn before
  // the frame is gone.
  SetOnGetSetupArranger(nullptr);
}

// The base goes first. InitConfig and the other settings methods test FSelector before using it,
// so the selector's settings take part only once this method has run.
void TMeasCustomizedModeFrame::CreateConfigWindows() {
  TMeasBaseFrame::CreateConfigWindows();
  // The templates keep their settings in the GUI settings; the first frame to need them sets
  // the store.
  if (PreLiveSettings() == nullptr) SetPreLiveSettings(GUISettings());
  FConfigWin = &ConfigCustomWin();
  // The same window is reachable under two names: ConfigGUIWin for the base's code and FConfigWin
  // for the settings only this frame type has. It is obtained by reference from ConfigCustomWin
  // and not created here.
  ConfigGUIWin = FConfigWin;
  FConfigWin->SetOnBidirChange([this](QObject*) { ScanRangeEvent(); });
  FConfigWin->SetOnScanDirChange([this](QObject*) {
    if (IOverviewPanel* overview = OverView()) {
      // The overview must know the new direction before its coordinates are sent to the scanner.
      // The plan is an argument the call requires; its content is not used here. The speed bar's
      // handler then runs for the new direction.
      overview->SetImageScanDirection(FConfigWin->GetScannerDir());
      TTilingPlan plan;
      overview->CoordsToScanner(ssImage, TCoordsOptions{}, plan);
    }
    SpeedBarChange(nullptr);
  });
  FConfigWin->SetResolutionSetable(true);
  OnlineConfigGUIWin = nullptr;
  FSelector = new TLiveViewSelectorWindow(this);
  // The flag turns the child widget into a separate tool window, while the frame remains its
  // parent and deletes it.
  FSelector->setWindowFlag(Qt::Tool);
  FitterConfigFCSWin = new TFitterConfigFCSWin(this);
  FitterConfigFCSWin->setWindowFlag(Qt::Tool);
  FitConfigWin = FitterConfigFCSWin;
}

// The base call must come first, as ImgGUIHdr and PointGUIHdr are used below without being made
// here. LinePanel already exists from the constructor and carries the line header.
void TMeasCustomizedModeFrame::CreateDynamicGUIElements() {
  TMeasBaseFrame::CreateDynamicGUIElements();
  LineGUIHdr = new TScanningGUIHeaderPnl(LinePanel);
  LineGUIHdr->SetMeasCaption("Line");
  LineGUIHdr->SetImages(&MeasIcons);
  LineGUIHdr->SetImageIndex(1);
  LineGUIHdr->SetOnStartMeas([this](QObject* s) { LineStartButtonClick(s); });
  LineGUIHdr->SetOnStartPrev([this](QObject* s) { LinePreviewButtonClick(s); });
  LineGUIHdr->SetScanSpeedHeight(60);
  LineGUIHdr->SetBarChange([this](QObject* s) { SpeedTrackLChange(s); });
  LineGUIHdr->SetItems({"Time p. Line:", "Line Freq.:"});
  ImgGUIHdr->SetHideVisible(true);
  PointGUIHdr->SetHideVisible(true);
  LineGUIHdr->SetHideVisible(true);
  ShowHeaderStack();
}

// Stacks each part directly below the one before, using the present heights, so it must run again
// whenever a header is folded or opened. With the imaging header at y = 20 and heights of 100, 80,
// 120 and 40, line starts at 120, point at 200 and the user panel at 320, and the box becomes 24 +
// 340 = 364 high.
void TMeasCustomizedModeFrame::ShowHeaderStack() {
  // Imaging first, then line, then point, then the collector's panel.
  LineGUIHdr->move(LineGUIHdr->x(), ImgGUIHdr->y() + ImgGUIHdr->height());
  PointGUIHdr->move(PointGUIHdr->x(), LineGUIHdr->y() + LineGUIHdr->height());
  UserPanel->move(UserPanel->x(), PointGUIHdr->y() + PointGUIHdr->height());
  StartBox->resize(StartBox->width(), 24 + ImgGUIHdr->height() + LineGUIHdr->height() + PointGUIHdr->height() +
                                          UserPanel->height());
}

// ---- settings ---------------------------------------------------------------------------------

void TMeasCustomizedModeFrame::InitConfig(TUserSettingsCategories Category) {
  // Each registered handle is kept twice: in its own member for reading and writing the value, and
  // in the category's list, which GetSettingsList relies on.
  TMeasBaseFrame::InitConfig(Category);
  TSettingsManager* store = GUISettings();
  const std::string group = ClassName();
  THandleList& list = MutableSettingsList(Category);
  if (store != nullptr && Category == uscGUISetting) {
    SettImagingVis = list.AddHandle(store->RegisterBool(group, "ImagingVisible", true));
    SettLineVis = list.AddHandle(store->RegisterBool(group, "LineVisible", true));
    SettPointVis = list.AddHandle(store->RegisterBool(group, "PointVisible", true));
  } else if (store != nullptr && Category == uscMeasurement) {
    // The key strings are what stored values are found by, so changing even an odd spelling such
    // as "LinrSpeedBar" would lose them. The two keys ending in "LimitPoint" belong to the line
    // panel.
    SettLineSpeedBar = list.AddHandle(store->RegisterInteger(group, "LinrSpeedBar", 0));
    SettUseLineLimit = list.AddHandle(store->RegisterBool(group, "UseLineLimitPoint", false));
    // Registered as a float although the edit holds whole numbers. ReloadSettings and StoreConfig
    // use the float calls for it as well, and all three have to agree.
    SettLineLimit = list.AddHandle(store->RegisterFloat(group, "LineLimitPoint", 20000));
    SettUseTimeLimitL = list.AddHandle(store->RegisterBool(group, "UseTimeLimitL", false));
    SettTimeLimitL = list.AddHandle(store->RegisterFloat(group, "TimeLimitL", 5));
    SettUseBurstRedLimit = list.AddHandle(store->RegisterBool(group, "UseBurstRedLimit", false));
    SettBurstRedLimit = list.AddHandle(store->RegisterFloat(group, "BurstRedLimit", 80));
  } else if (Category == uscOnlineAnalyses && FSelector != nullptr) {
    // The selector fills this vector with its handles. It is emptied first so that a repeated call
    // does not carry old handles into the list again.
    FSelectorHandles.clear();
    FSelector->InitConfig(group, FSelectorHandles);
    for (uint64_t h : FSelectorHandles) list.AddHandle(h);
  } else if (Category == uscControlPad && store != nullptr && ControlPad() != nullptr) {
    // The pad registers its own settings and receives the list to add to, so no handles of the pad
    // are kept in this frame.
    ControlPad()->InitConfig(store, group, list);
  }
}

namespace {

// setChecked emits toggled only when the state changes. The extra emit makes the handlers run in
// the unchanged case too, so dependent controls always follow. When the state does change, the
// handlers run twice and must tolerate that.
void SetBox(QCheckBox* Box, bool On) {
  Box->setChecked(On);
  emit Box->toggled(On);
}

}  // namespace

void TMeasCustomizedModeFrame::ReloadSettings(TUserSettingsCategories Category, pugi::xml_node Node) {
  // The base restores its part before this frame's controls are set. Each branch below mirrors the
  // one in InitConfig that registered the handles.
  TMeasBaseFrame::ReloadSettings(Category, Node);
  TSettingsManager* store = GUISettings();
  if (store != nullptr && Category == uscGUISetting) {
    // The store holds "visible" while the header takes "hidden", hence the negation here and in
    // StoreConfig.
    ImgGUIHdr->SetHidden(!store->GetBool(SettImagingVis, true));
    LineGUIHdr->SetHidden(!store->GetBool(SettLineVis, true));
    PointGUIHdr->SetHidden(!store->GetBool(SettPointVis, true));
    // Folding alters the header heights, so the stack is laid out again once all three states are
    // set.
    ShowHeaderStack();
  } else if (store != nullptr && Category == uscMeasurement) {
    // The fallback values in this branch repeat those given at registration and those
    // ResetSettings writes; a changed default has to be changed in all three places.
    LineGUIHdr->SetBarPosition(static_cast<int32_t>(store->GetInteger(SettLineSpeedBar, 0)));
    SetBox(UseLineLimit, store->GetBool(SettUseLineLimit, false));
    LineLimitEdit->SetValue(store->GetFloat(SettLineLimit, 20000));
    SetBox(UseTimeLimitL, store->GetBool(SettUseTimeLimitL, false));
    TimeLimitEditL->SetValue(store->GetFloat(SettTimeLimitL, 5));
    SetBox(UseBurstredlimitP, store->GetBool(SettUseBurstRedLimit, false));
    BurstRedLimitEditP->SetValue(store->GetFloat(SettBurstRedLimit, 80));
  } else if (Category == uscOnlineAnalyses && FSelector != nullptr) {
    // Of the branches in this method, only this one reads the XML node itself; the others take
    // their values from the settings store or leave it to the pad.
    FSelector->ReloadSettings(Node);
  } else if (Category == uscControlPad && ControlPad() != nullptr) {
    ControlPad()->ReloadSettings();
  }
}

// Writes the controls' present state back under the handles from InitConfig, so that method must
// have run for the category first.
void TMeasCustomizedModeFrame::StoreConfig(TUserSettingsCategories Category) {
  TMeasBaseFrame::StoreConfig(Category);
  TSettingsManager* store = GUISettings();
  if (store != nullptr && Category == uscGUISetting) {
    store->SetBool(SettImagingVis, !ImgGUIHdr->Hidden());
    store->SetBool(SettLineVis, !LineGUIHdr->Hidden());
    store->SetBool(SettPointVis, !PointGUIHdr->Hidden());
  } else if (store != nullptr && Category == uscMeasurement) {
    store->SetInteger(SettLineSpeedBar, LineGUIHdr->BarPosition());
    store->SetBool(SettUseLineLimit, UseLineLimit->isChecked());
    store->SetFloat(SettLineLimit, LineLimitEdit->Value());
    store->SetBool(SettUseTimeLimitL, UseTimeLimitL->isChecked());
    store->SetFloat(SettTimeLimitL, TimeLimitEditL->Value());
    store->SetBool(SettUseBurstRedLimit, UseBurstredlimitP->isChecked());
    store->SetFloat(SettBurstRedLimit, BurstRedLimitEditP->Value());
  } else if (Category == uscOnlineAnalyses && FSelector != nullptr) {
    FSelector->StoreConfig();
  } else if (Category == uscControlPad && ControlPad() != nullptr) {
    ControlPad()->StoreConfig();
  }
}

void TMeasCustomizedModeFrame::ResetSettings(TUserSettingsCategories Category) {
  TMeasBaseFrame::ResetSettings(Category);
  if (Category == uscGUISetting) {
    // A braced list in a range loop needs one common element type, which is why two of the
    // pointers are cast to the header base class.
    for (TMeasGUIHeaderPnl* h : {static_cast<TMeasGUIHeaderPnl*>(ImgGUIHdr),
                                 static_cast<TMeasGUIHeaderPnl*>(LineGUIHdr), PointGUIHdr})
      h->SetHidden(false);
    ShowHeaderStack();
  } else if (Category == uscMeasurement) {
    LineGUIHdr->SetBarPosition(0);
    // SetBox is used rather than setChecked, so the handlers run even if the box was already off.
    SetBox(UseLineLimit, false);
    LineLimitEdit->SetValue(20000);
    SetBox(UseTimeLimitL, false);
    TimeLimitEditL->SetValue(5);
    SetBox(UseBurstredlimitP, false);
    BurstRedLimitEditP->SetValue(80);
  } else if (Category == uscOnlineAnalyses && FSelector != nullptr) {
    FSelector->ResetAll();
  } else if (Category == uscControlPad && ControlPad() != nullptr) {
    ControlPad()->ResetAll();
  }
}

void TMeasCustomizedModeFrame::GetSettingsList(TUserSettingsCategories Category, THandleList& List) const {
  // The selector's handles are in the category's list since they were registered.
  TMeasBaseFrame::GetSettingsList(Category, List);
}

// Sets each laser head to the percentage stored under its nominal wavelength in the hardware
// settings. A laser without an entry, or a missing store, gets 100. Assemblies without a head or
// without an intensity field are passed over.
void TMeasCustomizedModeFrame::ApplyLaserIntensities() {
  TSettingsManager* store = HardwareSettings();
  for (TLaserAssembly* laser : LaserList) {
    TLaserHead* head = laser != nullptr ? laser->GetLaserHead() : nullptr;
    if (head == nullptr || head->GetLaserIntensity() == nullptr) continue;
    int64_t percent = 100;
    if (store != nullptr) {
      const uint64_t h = store->GetSettingsHandle("Laser", std::to_string(laser->Wavelength(wtNominal)));
      if (h != kNoSetting) percent = store->GetInteger(h, 100);
    }
    head->GetLaserIntensity()->SetValue(TVariant(static_cast<double>(percent)), 0);
  }
}

// The intensities come after the base's reset, so the lasers end on their stored percentages
// whatever that reset did.
void TMeasCustomizedModeFrame::ResetUserSettingsClick(QObject* Sender) {
  TMeasBaseFrame::ResetUserSettingsClick(Sender);
  ApplyLaserIntensities();
}

// ---- opening and windows ---------------------------------------------------------------------

void TMeasCustomizedModeFrame::OpenMeasurementGUI() {
  // All lasers of the arranger are selected and the intensities written before the base opens the
  // rest of the interface.
  for (int32_t i = 0; i < SetupArranger->NumLasers(); ++i) SetupArranger->SetLasersSelected(i, true);
  ApplyLaserIntensities();
  TMeasBaseFrame::OpenMeasurementGUI();
  if (TDetectionUnit* unit = InstrumentDetectionUnit(); unit != nullptr && unit->GetBeamsplitterExit() != nullptr) {
    // The exit port's two detectors once, however often the type is opened.
    bool present = false;
    for (int32_t d = 0; d < SetupArranger->NumDetectors(); ++d)
      if (SetupArranger->Detectors(d).DetectorNumber() == 7 || SetupArranger->Detectors(d).DetectorNumber() == 8)
        present = true;
    if (!present) {
      const int32_t n = SetupArranger->NumDetectors();
      // The visible limit is set from the old count, before the two entries are added, so they lie
      // beyond it. With four detectors the limit is 3; the new entries 4 and 5 get detector
      // numbers 7 and 8 and first TCSPC indices 6 and 7.
      SetupArranger->SetDetectorMaxVisibleIndex(n - 1);
      SetupArranger->SetNumDetectors(n + 2);
      for (int32_t k = 0; k < 2; ++k) {
        SetupArranger->Detectors(n + k).SetDetectorNumber(7 + k);
        SetupArranger->Detectors(n + k).SetFirstTCSPCChnlIdx(6 + k);
      }
    }
  }
  // Other code can ask for this frame's arranger from here on. The getter captures the frame, and
  // the destructor removes it.
  SetOnGetSetupArranger([this] { return SetupArranger; });
  AssignBkColor(LinePanel);
  FConfigWin->ChooseSeriesMeasurement->SetOnContentChange([this](QObject* s) { EnableTSEvent(s); });
  // Called once by hand after the callback is set, because the window reports only later changes
  // and the headers must match the present choice. LiveAnalysesChange below is called for the same
  // reason.
  EnableTSEvent(nullptr);
  FSelector->OnAnalysesChange = [this](TLVChooser*) { LiveAnalysesChange(); };
  LiveAnalysesChange();
  FSelector->OnExportPathChanged = [this](TLiveViewSelectorWindow*) { UpdateExpPath(); };
  if (IControlPad* pad = ControlPad()) {
    // The handlers are bound before the pad is activated, so its buttons already lead to this
    // frame when it becomes usable.
    BindControlPad();
    pad->ActivatePad();
  }
  // Placed last so that the exit port's detectors, if they were just added, get their emission
  // values as well.
  UpdateDetectorLimits();
}

// The pad's window and the selector are windows of their own and would stay on the screen, so they
// are closed along with the frame's interface.
void TMeasCustomizedModeFrame::CloseMeasurementGUI() {
  TMeasBaseFrame::CloseMeasurementGUI();
  if (IControlPad* pad = ControlPad()) pad->DisableWindow();
  if (FSelector != nullptr) FSelector->close();
}

// OverView is asked only after the base has taken the new panel. FConfigWin is used without a
// check, so with an overview present CreateConfigWindows must have run before.
void TMeasCustomizedModeFrame::SetOverViewPanel(QWidget* Panel) {
  TMeasBaseFrame::SetOverViewPanel(Panel);
  if (IOverviewPanel* overview = OverView()) {
    overview->SetImageScanDirection(FConfigWin->GetScannerDir());
    overview->SetSelectionsEnabled(true, true, false);
  }
}

// The sender is ignored: the series chooser's callback and the direct call in OpenMeasurementGUI
// both just refresh the headers.
void TMeasCustomizedModeFrame::EnableTSEvent(QObject*) {
  SetAllSeriesStatus();
}

void TMeasCustomizedModeFrame::SetAllSeriesStatus() {
  // Index 0 means that no series is chosen, and SeriesIndex also gives 0 while the window does not
  // exist, so the label is hidden in both cases.
  const bool shown = SeriesIndex() > 0;
  for (TMeasGUIHeaderPnl* h : {static_cast<TMeasGUIHeaderPnl*>(ImgGUIHdr),
                               static_cast<TMeasGUIHeaderPnl*>(LineGUIHdr), PointGUIHdr}) {
    h->SetSeriesStatus("Series");
    h->SetSeriesStatusVisible(shown);
  }
}

int32_t TMeasCustomizedModeFrame::SeriesIndex() const {
  return FConfigWin != nullptr ? FConfigWin->GetCSMIdx() : 0;
}

TCustomSeries TMeasCustomizedModeFrame::SeriesKind() const {
  // The window answers the series' code, whose production entries are 5 and 6.
  const int32_t idx = SeriesIndex();
  // The cast relies on the enum having the same numbers as the window's codes. A negative index or
  // one above csCorrCollar becomes csNoSeries.
  return idx >= 0 && idx <= csCorrCollar ? static_cast<TCustomSeries>(idx) : csNoSeries;
}

// Uses the same FCS condition that ExternalButtonClick checks for ebFIT before it opens the fitter
// window.
bool TMeasCustomizedModeFrame::HasX2Menu() const {
  return FitterConfigFCSWin != nullptr && FSelector != nullptr && FSelector->HasFCS();
}

void TMeasCustomizedModeFrame::ExternalButtonClick(TExtButtonID Button) {
  switch (Button) {
    case ebLiveConfig: {
      if (FSelector == nullptr) return;
      QTabWidget* pages = FSelector->Pages();
      // The pages are image, line and point; never one whose header is folded away while
      // another is open.
      const TMeasGUIHeaderPnl* headers[3] = {ImgGUIHdr, LineGUIHdr, PointGUIHdr};
      // Row p lists the pages to try when page p is folded away. For a folded image page, point is
      // tried first and then line. If all three are folded, the page stays as it was.
      const int32_t order[3][2] = {{2, 1}, {2, 0}, {0, 1}};
      // The clamp keeps the index usable for both arrays; a tab widget without a current page
      // answers -1, which becomes 0.
      int32_t page = std::clamp(pages->currentIndex(), 0, 2);
      if (headers[page]->Hidden())
        for (int32_t next : order[page])
          if (!headers[next]->Hidden()) {
            page = next;
            break;
          }
      pages->setCurrentIndex(page);
      ShowNearMouse(*FSelector);
      return;
    }
    case ebMeasSettings:
      if (FConfigWin != nullptr) FConfigWin->show();
      return;
    case ebFIT:
      if (FitterConfigFCSWin == nullptr) return;
      // The fitter's settings apply to FCS only, so without such an analysis the user gets a
      // message instead of the window.
      if (FSelector != nullptr && FSelector->HasFCS())
        FitterConfigFCSWin->ShowConfigWindow();
      else
        PromptMessage(mtInformation, "No FCS Analysis active, no fitting settings available", this);
      return;
  }
}

// The selector offers choices based on the analysis channels, so it has to be told when they
// change.
void TMeasCustomizedModeFrame::AnalysisChannelsChanged() {
  if (FSelector != nullptr) FSelector->ChannelsChange();
}

void TMeasCustomizedModeFrame::GridButtonClick() {
  ShowGridWin(OverViewPanel());
}

void TMeasCustomizedModeFrame::AutoSpotButtonClick() {
  // The qualifier selects the free function, which the method of the same name would otherwise
  // hide. The cast gives nullptr when the panel is not an overview host, and that value is passed
  // on.
  vsk::AutoSpotButtonClick(dynamic_cast<TOverviewHostParts*>(OverViewPanel()), FConfigWin);
}

void TMeasCustomizedModeFrame::CfgHMIButtonClick() {
  if (IControlPad* pad = ControlPad()) pad->ShowWindow();
}

void TMeasCustomizedModeFrame::OverViewActiveEntryChanged() {
  // Entry changes are ignored during a run and also in the pauses of a series that still has
  // measurements to come.
  if (IsMeasurementRunning() || (CurrentSeries && CurrentSeries->MoreMeasurements())) return;
  TMeasBaseFrame::OverViewActiveEntryChanged();
  if (FConfigWin == nullptr) return;
  // The spot finder's FRET filters need FRET values to filter by.
  const bool fret =
      HasFRETChannels || (EntryHasFRETResult ? EntryHasFRETResult() : MapEntryHasFRETResult(OverView()));
  // All four filters depend on the same condition: FRET channels in the present set-up, or a FRET
  // result in the active entry. EntryHasFRETResult, when set, answers the second question in place
  // of the overview lookup.
  FConfigWin->SetHasFSFRETEffMax(fret);
  FConfigWin->SetHasFSFRETEffMin(fret);
  FConfigWin->SetHasFSFRETStoiMax(fret);
  FConfigWin->SetHasFSFRETStoiMin(fret);
}

void TMeasCustomizedModeFrame::SetNextMeasurementName(const std::string& Name) {
  if (FConfigWin == nullptr || FConfigWin->NameEdit == nullptr) return;
  // A script's name becomes a folder: it must stay one folder inside the workspace.
  const std::string clean = CleanMeasurementName(Name);
  // A name that is empty, or of which nothing remains after cleaning, switches the edit back to
  // its default name. Only the second case is logged, since an empty name is a plain request for
  // the default.
  if (Name.empty() || clean.empty()) {
    if (!Name.empty()) LogWarn(GUILogSource(), ClassName() + ": measurement name refused: " + Name);
    FConfigWin->NameEdit->SetUseDefault(true);
    return;
  }
  // The default is switched off before the text is set, so the edit holds the given name as its
  // own.
  FConfigWin->NameEdit->SetUseDefault(false);
  FConfigWin->NameEdit->SetText(QString::fromStdString(clean));
}

QString TMeasCustomizedModeFrame::GetLineSeriesStatus() const { return LineGUIHdr->SeriesStatus(); }
void TMeasCustomizedModeFrame::SetLineSeriesStatus(const QString& Text) { LineGUIHdr->SetSeriesStatus(Text); }
bool TMeasCustomizedModeFrame::GetLineSeriesStatusVisible() const { return LineGUIHdr->SeriesStatusVisible(); }
void TMeasCustomizedModeFrame::SetLineSeriesStatusVisible(bool Value) { LineGUIHdr->SetSeriesStatusVisible(Value); }

// ---- lasers and PIE ---------------------------------------------------------------------------

TLaserDriverTiming TMeasCustomizedModeFrame::LaserTimingFromDevices() const {
  // Without the device library the structure goes back with its defaults. Otherwise each value has
  // a flag that says whether its read returned 0, the success code, so the planning can tell a
  // read value from a fallback.
  TLaserDriverTiming t;
  if (!DVDCLoaded()) return t;
  t.ModeRead = DVDC_GetValueAsInt("Morvi2", "Mode", -1, t.Mode) == 0;
  // A failed read leaves no usable mode, so mode 1 is assumed while ModeRead stays false to show
  // it.
  if (!t.ModeRead) t.Mode = 1;
  t.FrequencyRead = DVDC_GetValueAsInt("Morvi2", "Frequency", -1, t.Frequency) == 0;
  // The library call fills a float, so the period passes through a local variable before it goes
  // into the structure.
  float period = 0;
  t.PeriodRead = DVDC_GetValueAsFloat("Morvi2", "AlexPeriod", -1, period) == 0;
  t.AlexPeriod = period;
  return t;
}

bool TMeasCustomizedModeFrame::ConfigPIEMaker() {
  int32_t on = 0;
  // The list is rebuilt from the lasers that are on. EnableLasers later enables exactly the heads
  // found in it, so this method has to run before that one.
  VCS().SelectedLasers.Items.clear();
  for (int32_t i = 0; i < SetupArranger->NumLasers(); ++i) {
    if (!SetupArranger->Lasers(i).IsOn()) continue;
    if (TLaserAssembly* assembly = ArrangerLaserAssembly(i)) {
      VCS().SelectedLasers.AddLaserChromophore(assembly, nullptr);
      ++on;
    } else if (ArrangerExternalLaser(i) != nullptr) {
      // An external laser counts towards the PIE windows but is not put into SelectedLasers, which
      // holds assemblies only.
      ++on;
    } else {
      // An arranger entry without a device of the system still lights a PIE window.
      ++on;
    }
  }
  // ReadLaserTiming, when set, replaces the reading from the devices.
  const TLaserDriverTiming timing = ReadLaserTiming ? ReadLaserTiming() : LaserTimingFromDevices();
  TTCSPCDevice* device = ActiveTCSPC();
  // The unit's part runs on the run worker, in one job: the resolution the PIE windows are cut
  // by is the one the unit reports right after its setting, with no other setting between.
  TCustomPIEPlan plan = PlanCustomPIE(timing, on, 0, 1);
  // The plan just made uses placeholder unit values. It shows whether the mode is known and it
  // stays in force when there is no TCSPC device.
  double resolution = 0;
  int32_t channels = 0;
  if (device != nullptr && plan.ModeKnown)
    WaitForDeviceWork("PIE set-up", [&, device] {
      plan = PlanCustomPIE(timing, on, device->GetResolution(),
                           static_cast<int32_t>(device->GetValue(dpSyncDiv)));
      // The divider goes in before the resolution, and a negative one means that it is left alone.
      // The resolution is then read back, because the unit may set another value than the one
      // requested.
      if (plan.SyncDivider >= 0) device->SetValue(dpSyncDiv, plan.SyncDivider);
      if (plan.RequestResolution > 0) device->SetResolution(plan.RequestResolution);
      resolution = device->GetResolution();
      channels = device->GetNumChannels();
    });
  // Reached after SelectedLasers was rebuilt but before the PIE maker is touched, so on this
  // failure the maker keeps its former settings.
  if (!plan.ModeKnown) {
    LogError(GUILogSource(), ClassName() + ": the laser driver's mode " + std::to_string(timing.Mode) +
                                 " gives no PIE set-up");
    return false;
  }
  if (device != nullptr && plan.RequestResolution > 0) {
    const bool alex = timing.ModeRead && timing.Mode == 2;
    // The period is in microseconds: 50 gives 1 / 50e-6 = 20000 Hz. The rate is used only for the
    // log line.
    const double rate = alex ? 1.0 / (timing.AlexPeriod * 1e-6) : timing.Frequency;
    LogDebug(GUILogSource(),
             std::string(alex ? "Alex Frequency: " : "Morvi2 Frequency: ") +
                 FormatFixedFloatWithUnit(static_cast<float>(rate), 1, "Hz") + " set resolution to " +
                 FormatFixedFloatWithUnit(static_cast<float>(plan.RequestResolution), 1, "s") +
                 " really set: " + FormatFixedFloatWithUnit(static_cast<float>(resolution), 1, "s"));
  }
  TPIEMaker& pie = PIEMaker();
  // Clamped before the narrowing cast, which would otherwise wrap: 256 would turn into 0.
  pie.SetNumPIEWindows(static_cast<uint8_t>(std::clamp(plan.NumPIEWindows, 0, 255)));
  pie.SetMaxTCSPCChannel(static_cast<uint8_t>(std::clamp(channels, 0, 255)));
  pie.SetSyncRate(plan.SyncRate);
  // The resolution the unit reported is used when there is a unit, and the requested one
  // otherwise.
  pie.SetResolution(device != nullptr ? resolution : plan.RequestResolution);
  // With no laser window planned there is nothing to compute, and that counts as success.
  if (plan.NumPIEWindows == 0) return true;
  const bool made = pie.MakePIESettings();
  // One window sorts nothing: the run does not get the PIE maker, whatever its table says.
  if (made || plan.NumPIEWindows == 1) return true;
  LogError(GUILogSource(), ClassName() + ": PIE set-up failed: " + pie.LastError());
  return false;
}

bool TMeasCustomizedModeFrame::EnableLasers(uint64_t Transaction, bool Enable, std::string& Text) {
  // Text stays empty on success; each early return with false fills it with the reason.
  Text.clear();
  if (!LaserList.empty() && LaserList.front() != nullptr) {
    if (TSystem* system = InstrumentSystem())
      if (TLaserDriver* driver = system->GetLaserDriver())
        if (TVUXD* oscillator = driver->GetVUXD(); oscillator != nullptr && oscillator->GetExternSync() != nullptr)
          oscillator->GetExternSync()->SetValue(TVariant(false), 0);
    // The mode is written once, through the head of the first laser in the list, and not for each
    // laser.
    if (TLaserHead* head = LaserList.front()->GetLaserHead(); head != nullptr && head->GetLaserIntensity() != nullptr) {
      int32_t request = -1;
      int32_t code = 0;
      // Written past the automation fields, so held at the session's end like their writes.
      if (!RunUnlessDeviceWritesHeld([&] {
            // Enable decides only this mode, 1 or 0. Which heads are switched on further down
            // depends on the selected lasers.
            code = DVDC_SetValueAsInt(head->GetLaserIntensity()->GetDBDeviceName(), "Mode", -1, Enable ? 1 : 0, 0,
                                      request);
          })) {
        // The write was held back, so the method stops before it changes a laser. This is logged
        // as information, while a failed write below is logged as an error.
        Text = "Laser mode not set: the session ends";
        LogInfo(GUILogSource(), Text);
        return false;
      }
      if (code != 0) {
        std::string error;
        DVDC_GetErrorText(code, error);
        Text = "Error set Laser Mode to PIE: " + error;
        LogError(GUILogSource(), Text);
        return false;
      }
    }
  }
  for (int32_t i = 0; i < SetupArranger->NumLasers(); ++i) {
    if (TCustomLaser* external = ArrangerExternalLaser(i)) {
      // External lasers are shut here whatever Enable says: the shutter is closed and waited for,
      // if there is one, and the arranger's entry is marked off.
      if (TAuxChannel* channel = external->AuxCh())
        if (TShutter* shutter = channel->GetShutter(); shutter != nullptr && shutter->GetState() != nullptr)
          shutter->GetState()->SetValueAndWait(TVariant(false), 60000);
      SetupArranger->Lasers(i).SetIsOn(false);
      continue;
    }
    // The arranger's entry names its own assembly; its place in the frame's list may differ.
    TLaserAssembly* assembly = ArrangerLaserAssembly(i);
    TLaserHead* head = assembly != nullptr ? assembly->GetLaserHead() : nullptr;
    if (head == nullptr || head->GetLaserEnabled() == nullptr) continue;
    // A head is enabled only if its assembly is in the list ConfigPIEMaker built, and the others
    // are explicitly disabled. These writes carry the caller's transaction.
    bool chosen = false;
    for (const TLaserChromophore& c : VCS().SelectedLasers.Items)
      if (c.LA == assembly) chosen = true;
    head->GetLaserEnabled()->SetValue(TVariant(chosen), Transaction);
  }
  return true;
}

// This frame type allows three dyes in csmFree mode, overriding both values of the base;
// ChromophoreListClick passes them to the chooser.
void TMeasCustomizedModeFrame::GetChromophoreLimits(int32_t& MaxCount, int32_t& Mode) const {
  TMeasBaseFrame::GetChromophoreLimits(MaxCount, Mode);
  MaxCount = 3;
  Mode = csmFree;
}

void TMeasCustomizedModeFrame::PrepareDevicefromChromophores() {
  // The base sets up the channels for the dyes first. Only then can the selector take over the new
  // channels and the FRET filters be judged by the new HasFRETChannels.
  TMeasBaseFrame::PrepareDevicefromChromophores();
  if (FSelector != nullptr) FSelector->ChannelsChange();
  OverViewActiveEntryChanged();
}

// Starts with a line break so that it can be appended to another message.
std::string TMeasCustomizedModeFrame::PrepareChromophoreAddErrorMsg() const {
  return "\r\nTry to configure the setting directly via Configuration page.\r\nThese settings can be saved as user "
         "settings for later use.";
}

void TMeasCustomizedModeFrame::UpdateDetectorLimits() {
  TMeasBaseFrame::UpdateDetectorLimits();
  // The emission the live views colour by: the middle of the detector's range.
  for (int32_t k = 0; k < SetupArranger->NumDetectors(); ++k) {
    // Limits of 500 and 550 give 525. If only one limit is positive, that one is used, and a
    // detector with neither keeps its present value.
    TDetectorSettings& d = SetupArranger->Detectors(k);
    const double lower = d.EmissionLower(), upper = d.EmissionUpper();
    if (lower <= 0 && upper <= 0) continue;
    d.SetEmissionFluorophore(lower > 0 && upper > 0 ? (lower + upper) / 2 : (upper > 0 ? upper : lower));
  }
  // One redraw after the loop shows all the changed detectors together.
  SetupArranger->ForceRedraw();
}

// The vectors are zeroed first, so a failed store lookup leaves zeros and not old values.
// ReadISMVectors, when set, answers instead of the store.
bool TMeasCustomizedModeFrame::GetISMCalibration(std::array<std::array<float, 2>, 23>& Vectors) {
  for (auto& v : Vectors) v = {0, 0};
  if (ReadISMVectors) return ReadISMVectors(Vectors);
  // The factory's vectors of the store, as the ISM frame looks them up.
  TReassignmentVector found{};
  if (!ISMCalibrationOf(DetectorList, false, found)) return false;
  // Vectors has 23 places, so found must not be longer than that.
  for (size_t e = 0; e < found.size(); ++e) Vectors[e] = {found[e].X, found[e].Y};
  return true;
}

// Turns the calibration vectors into pixel shifts for one fast analysis and, if given, its live
// image. It returns true only when the shifts were really applied; each failing condition leaves
// the table and the image untouched.
bool TMeasCustomizedModeFrame::SetRAVectorToFastAnalysis(int32_t FastIdx, TLiveFastFLIMImage* Image) {
  IOverviewPanel* overview = OverView();
  // Only scan direction 0 is accepted. Without an overview the direction is not checked.
  if (overview != nullptr && overview->ImageScanDirection() != 0) {
    LogWarn(GUILogSource(), "No reassignment vecotrs applied. Scan direction is not XY");
    return false;
  }
  std::array<std::array<float, 2>, 23> vectors{};
  if (!GetISMCalibration(vectors)) return false;
  TScanner* scanner = CurrentScanner();
  const TScanParameter* p = scanner != nullptr ? &scanner->ScanParameter() : nullptr;
  // A missing writer and a writer of another class both end as nullptr here, and the next check
  // handles them alike.
  auto* writer = CurrentMeasurement ? dynamic_cast<TSDVRWriterAnalysis*>(CurrentMeasurement->SDVRWriter()) : nullptr;
  if (writer == nullptr || FastIdx < 0 || FastIdx >= writer->NumFastAnalysis() || p == nullptr ||
      p->FastPixels == 0 || p->FastLength == 0) {
    // Reassignment that cannot be applied is off, not claimed without its shifts.
    LogWarn(GUILogSource(), "No reassignment vectors applied: no scan to size them by");
    return false;
  }
  // A line of 25.6e-6 m with 256 pixels gives 100 nm per pixel. A vector component of 160 nm is
  // then a shift of 1.6 pixels, stored in the table as 2. The check above keeps both divisions
  // away from zero.
  const double pixelNm = static_cast<double>(p->FastLength) / p->FastPixels * 1e9;
  TFastAnalysis& fast = writer->FastAnalysis()[static_cast<size_t>(FastIdx)];
  TReassignmentVector shifts{};
  for (size_t e = 0; e < vectors.size(); ++e) {
    const double x = vectors[e][0] / pixelNm, y = vectors[e][1] / pixelNm;
    shifts[e] = {static_cast<float>(x), static_cast<float>(y)};
    // A value that is not finite cannot be converted to an integer, so that element gets no shift
    // in the table.
    const bool finite = std::isfinite(x) && std::isfinite(y);
    fast.ReassignmentTable[e] = finite ? TPixelShift{RoundEvenInt(x), RoundEvenInt(y)} : TPixelShift{};
  }
  // The image is optional. It receives the fractional shifts, while the writer's table holds whole
  // pixels.
  if (Image != nullptr) {
    Image->SetReassignmentVector(shifts);
    Image->SetWithReassignment(true);
  }
  return true;
}

// The configuration window holds this option. Without the window the answer is false, and
// SetWriteWJF does nothing.
bool TMeasCustomizedModeFrame::GetWriteWJF() const {
  return FConfigWin != nullptr && FConfigWin->GetWriteWJF();
}

void TMeasCustomizedModeFrame::SetWriteWJF(bool Value) {
  if (FConfigWin != nullptr) FConfigWin->SetWriteWJF(Value);
}

// Copies the measurement's raw file to the selector's export path. Nothing happens unless the
// export is ticked and both a measurement and a catalogue exist.
void TMeasCustomizedModeFrame::ExportWJF() {
  if (FSelector == nullptr || !FSelector->ExportWJFChecked() || !CurrentMeasurement || CurrentCatalog == nullptr)
    return;
  const std::filesystem::path source(CurrentMeasurement->WJFFilename());
  std::error_code ec;
  // The overload with an error code reports problems without throwing, so an unreadable path is
  // treated like a missing file.
  if (source.empty() || !std::filesystem::exists(source, ec)) {
    LogWarn(GUILogSource(), "Error exporting .wjf file: No .wjf file found.");
    return;
  }
  std::filesystem::path base(CurrentCatalog->BaseFolder());
  // A path that ends in a separator has no file name. For "/data/run1/" the parent path is
  // "/data/run1", whose last part "run1" then names the export.
  if (!base.has_filename()) base = base.parent_path();
  const std::string folder = CleanMeasurementName(base.filename().string());
  const std::string target = WJFExportTarget(FSelector->ExportPath(), folder.empty() ? "RawData" : folder);
  // With copy_options::none an existing target is an error, so an earlier export is not
  // overwritten and the user sees the message below.
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::none, ec);
  if (ec) {
    // The user gets a general message, and the system's reason goes to the log.
    PromptMessage(mtError, "The .wjf file could not be exported to the given path.", this);
    LogDebug(GUILogSource(), "Error exporting .wjf file: " + ec.message());
  }
}

// Registers a factory under the class name, so the frame can be created by that name; the given
// owner becomes the new frame's parent.
void RegisterCustomizedModeFrame() {
  RegisterMeasFrameClass("TMeasCustomizedModeFrame",
                         [](QWidget* Owner) -> TMeasBaseFrame* { return new TMeasCustomizedModeFrame(Owner); });
}

}  // namespace vsk
