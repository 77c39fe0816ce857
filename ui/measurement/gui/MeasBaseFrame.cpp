// The base of the measurement frames: its designer controls, the construction steps that the
// measurement types take part in, opening and closing as the shown type, the overview's place,
// the block of the start controls during a run, and its end.
#include <QAbstractSpinBox>
#include <QActionGroup>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <variant>

#include "devices/ScannerInterface.h"
#include "engine/PIEMaker.h"
#include "foundation/ColorHelper.h"
#include "foundation/Logging.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/BrightGroupBox.h"
#include "foundation/gui/ClientPanel.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/FocusControl.h"
#include "foundation/gui/GlowButton.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/ProgressPanel.h"
#include "foundation/gui/VirtualJoystick.h"
#include "foundation/widgets/gui/CollectorPanel.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/devices/BeamSwitches.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDriverModules.h"
#include "instrument/devices/StageDevices.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/system/DVAI.h"
#include "liveview/ImageLive.h"
#include "overview/gui/FindSampleWin.h"
#include "ui/measurement/gui/CameraSide.h"
#include "ui/measurement/gui/ConfigGUIBase.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/measurement/gui/OverviewHost.h"
#include "ui/optical/VirtualChannels.h"

namespace vsk {
namespace {

// The open frame whose times follow a live image the user pans or zooms.
TMeasBaseFrame* GLiveScanFrame = nullptr;

// There is one handler for the whole program, so binding a frame replaces the handler of the frame
// bound before. The frame is remembered so that UnbindLiveScanChange can tell whose handler is
// installed.
void BindLiveScanChange(TMeasBaseFrame* Frame, TLiveViewEvent Event) {
  GLiveScanFrame = Frame;
  OnLiveScanChange = std::move(Event);
}

void UnbindLiveScanChange(TMeasBaseFrame* Frame) {
  // A frame that is no longer the owner leaves the handler alone. If B binds after A, a later
  // close of A must not cut off B.
  if (GLiveScanFrame != Frame) return;
  GLiveScanFrame = nullptr;
  OnLiveScanChange = nullptr;
}

// Creates a child widget with its object name. The text is set only for types that have setText,
// checked at compile time, so the same helper serves labels, buttons, trees and plain panels.
template <class T>
T* Make(QWidget* parent, const QString& name, const QString& text = {}) {
  auto* w = new T(parent);
  w->setObjectName(name);
  if constexpr (requires(T * t) { t->setText(text); })
    if (!text.isEmpty()) w->setText(text);
  return w;
}

// Boxes are aligned to the top of their parent, so they stack in a column and the height is the
// only size the caller chooses.
QGroupBox* MakeBox(QWidget* parent, const QString& name, const QString& title, int height) {
  auto* box = Make<QGroupBox>(parent, name);
  box->setTitle(title);
  box->resize(parent->width(), height);
  SetAlign(box, alTop);
  return box;
}

QWidget* MakePanel(QWidget* parent, const QString& name, const QRect& geometry) {
  auto* panel = Make<QWidget>(parent, name);
  panel->setGeometry(geometry);
  return panel;
}

// The home of a docked overview, held by the panel itself.
class TOverviewHome : public QObject {
 public:
  TOverviewHome(QObject* panel, QWidget* home) : QObject(panel), Home(home) {}
  // A QPointer turns null when the home widget is destroyed, so a panel that outlives its home
  // yields null instead of a dangling pointer.
  QPointer<QWidget> Home;
};

// Returns null both when no home was recorded and when the recorded one has been destroyed;
// SetOverViewPanel then records a new one.
QWidget* OverviewHomeOf(QWidget* panel) {
  for (QObject* child : panel->children())
    if (auto* home = dynamic_cast<TOverviewHome*>(child)) return home->Home.data();
  return nullptr;
}

// Keeps a single home object per panel: an existing one is updated, otherwise a new one is created
// as the panel's child and is freed with it.
void SetOverviewHome(QWidget* panel, QWidget* home) {
  for (QObject* child : panel->children())
    if (auto* h = dynamic_cast<TOverviewHome*>(child)) {
      h->Home = home;
      return;
    }
  new TOverviewHome(panel, home);
}

// A column of the frame's boxes, 330 pixels wide, that scrolls when they are taller than the frame
// (a small screen). A shown scroll bar widens Column (the scroll area itself without one) instead
// of narrowing the boxes.
QScrollArea* MakeColumnScroll(QWidget* parent, const QString& name, QWidget* Column) {
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName(name);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  QWidget* column = Column != nullptr ? Column : scroll;
  // The range changes while the column's parent arranges its controls: the new width is set once
  // that arrangement is over, so that the parent arranges again.
  QObject::connect(
      scroll->verticalScrollBar(), &QScrollBar::rangeChanged, column,
      [scroll, column](int, int) {
        // A maximum of 0 means that everything fits and no bar is needed. With a bar 16 pixels
        // wide the column becomes 346, without it 330 again, so the boxes keep their 330 pixels in
        // both cases.
        const int bar =
            scroll->verticalScrollBar()->maximum() > 0 ? scroll->verticalScrollBar()->sizeHint().width() : 0;
        // Resizing only on a real difference ends the cycle of resize, new arrangement and new
        // range signal.
        if (column->width() != 330 + bar) column->resize(330 + bar, column->height());
      },
      Qt::QueuedConnection);
  return scroll;
}

// Tells a frame's own overview space from any other parent, so that SetOverViewPanel does not
// record a frame as the overview's home.
bool IsFrameSpace(QWidget* w) {
  return w->objectName() == "OVSpace" && dynamic_cast<TMeasBaseFrame*>(w->parentWidget()) != nullptr;
}

}  // namespace

// Builds just the fixed controls. The steps that measurement types override run in Construct,
// because a virtual call made from this constructor would not reach a derived class.
TMeasBaseFrame::TMeasBaseFrame(QWidget* Owner) : QWidget(Owner), FPIEMaker(std::make_unique<TPIEMaker>()) {
  BuildDesignerControls();
}

// A bare frame has no controls. FConstructed is set at once so that Construct does nothing, and
// the methods that would touch controls or the instrument test FBare.
TMeasBaseFrame::TMeasBaseFrame(QWidget* Owner, TBareFrame)
    : QWidget(Owner), FConstructed(true), FBare(true), FPIEMaker(std::make_unique<TPIEMaker>()) {}

void TMeasBaseFrame::BuildDesignerControls() {
  resize(1200, 1000);
  MeasIcons.assign(3, QImage(32, 32, QImage::Format_ARGB32_Premultiplied));
  // The header icons: an image (a square field) and a point (a dot).
  MeasIcons[0].fill(Qt::transparent);
  MeasIcons[1].fill(Qt::transparent);
  MeasIcons[2].fill(Qt::transparent);
  {
    // Icon 1 stays transparent; the headers use 0 and 2. Both painters end with this block, since
    // an image must not be copied or replaced while a painter is still active on it.
    QPainter p(&MeasIcons[0]);
    p.fillRect(4, 4, 24, 24, QColor(0x40, 0xA0, 0xE0));
    QPainter q(&MeasIcons[2]);
    q.setRenderHint(QPainter::Antialiasing);
    q.setBrush(QColor(0xE0, 0x80, 0x30));
    q.setPen(Qt::NoPen);
    q.drawEllipse(QRectF(10, 10, 12, 12));
  }

  ActionPanel = MakePanel(this, "ActionPanel", QRect(0, 0, 330, height()));
  SetAlign(ActionPanel, alLeft);
  // The action panel itself is passed as the column, so a shown scroll bar widens the panel and
  // the client-aligned scroll area follows.
  ActionScroll = MakeColumnScroll(ActionPanel, "ActionScroll", ActionPanel);
  SetAlign(ActionScroll, alClient);
  // Created without a parent because the scroll area takes ownership in setWidget.
  BaseSettingsPanel = MakePanel(nullptr, "BaseSettingsPanel", QRect(0, 0, 330, height()));
  ActionScroll->setWidget(BaseSettingsPanel);

  ChromophoreBox = MakeBox(BaseSettingsPanel, "ChromophoreBox", "Fluorophores", 120);
  StartAutoAlign = Make<QPushButton>(ChromophoreBox, "StartAutoAlign", "Auto Align");
  StartAutoAlign->setGeometry(8, 20, 90, 24);
  QObject::connect(StartAutoAlign, &QPushButton::clicked, this,
                   [this] { StartAutoAlignClick(StartAutoAlign); });
  ChromophoreList = Make<QPushButton>(ChromophoreBox, "ChromophoreList", "Show List");
  ChromophoreList->setGeometry(104, 20, 90, 24);
  QObject::connect(ChromophoreList, &QPushButton::clicked, this,
                   [this] { ChromophoreListClick(ChromophoreList); });
  SelectedChromophores = Make<QTreeWidget>(ChromophoreBox, "SelectedChromophores");
  SelectedChromophores->setItemDelegate(new TChromophoreItemDelegate(SelectedChromophores));
  SelectedChromophores->setGeometry(8, 48, 300, 64);
  SelectedChromophores->setHeaderHidden(true);

  SampleBox = MakeBox(BaseSettingsPanel, "SampleBox", "  Sample  ", 200);
  ZEditLabel = Make<QLabel>(SampleBox, "ZEditLabel", "focal plane z =");
  ZEditLabel->setGeometry(8, 22, 90, 22);
  FocalPlanePanel = MakePanel(SampleBox, "FocalPlanePanel", QRect(100, 20, 110, 24));
  EnableAutoFocus = Make<QCheckBox>(SampleBox, "EnableAutoFocus", "Auto focus");
  EnableAutoFocus->setGeometry(216, 22, 90, 20);
  CamPanel = MakePanel(SampleBox, "CamPanel", QRect(8, 48, 300, 30));
  CamTopPanel = MakePanel(CamPanel, "CamTopPanel", QRect(0, 0, 300, 30));
  Snapshot = Make<QPushButton>(CamTopPanel, "Snapshot", "Snapshot");
  Snapshot->setGeometry(0, 3, 80, 24);
  CameraODPanel = MakePanel(CamTopPanel, "CameraODPanel", QRect(90, 3, 210, 24));
  for (int i = 0; i < 4; ++i) {
    CamOD[static_cast<size_t>(i)] =
        Make<QToolButton>(CameraODPanel, QString("CamOD%1").arg(i), QString("OD %1").arg(i));
    CamOD[static_cast<size_t>(i)]->setGeometry(i * 52, 0, 50, 24);
    CamOD[static_cast<size_t>(i)]->setCheckable(true);
  }
  TransmissionButton = Make<QPushButton>(SampleBox, "TransmissionButton", "Transmission");
  TransmissionButton->setGeometry(8, 84, 96, 24);
  EpiButton = Make<QPushButton>(SampleBox, "EpiButton", "Epi");
  EpiButton->setGeometry(108, 84, 96, 24);
  DICButton = Make<QPushButton>(SampleBox, "DICButton", "DIC");
  DICButton->setGeometry(208, 84, 96, 24);
  FocusGUIPanel = MakePanel(SampleBox, "FocusGUIPanel", QRect(8, 112, 300, 50));
  NewSampleButton = Make<QPushButton>(SampleBox, "NewSampleButton", "New Sample");
  NewSampleButton->setGeometry(8, 166, 96, 24);
  QObject::connect(NewSampleButton, &QPushButton::clicked, this,
                   [this] { NewSampleButtonClick(NewSampleButton); });

  SettingsBox = MakeBox(BaseSettingsPanel, "SettingsBox", "  User Settings  ", 130);
  SaveUserSettings = Make<QPushButton>(SettingsBox, "SaveUserSettings", "Save");
  SaveUserSettings->setGeometry(8, 20, 70, 24);
  ResetUserSettings = Make<QPushButton>(SettingsBox, "ResetUserSettings", "Reset");
  ResetUserSettings->setGeometry(84, 20, 70, 24);
  QObject::connect(ResetUserSettings, &QPushButton::clicked, this,
                   [this] { ResetUserSettingsClick(ResetUserSettings); });
  QObject::connect(SaveUserSettings, &QPushButton::clicked, this,
                   [this] { SaveUserSettingsClick(SaveUserSettings); });
  SettingsView = Make<QTreeWidget>(SettingsBox, "SettingsView");
  SettingsView->setGeometry(8, 48, 300, 74);
  SettingsView->setHeaderHidden(true);
  SettingsView->setIconSize(QSize(16, 16));
  // The context menu consists of the actions added to the view below, so no separate menu object
  // has to be opened.
  SettingsView->setContextMenuPolicy(Qt::ActionsContextMenu);
  {
    QAction* list = new QAction("Settings List ...", SettingsView);
    list->setObjectName("SettingsListMenu");
    QObject::connect(list, &QAction::triggered, this, [this] { SettingsListMenuClick(SettingsView); });
    SettingsView->addAction(list);
    auto* sortMenu = new QMenu("Sort By ...", SettingsView);
    // An action group is exclusive by default: ticking one sort order clears the previous one.
    // "Last Used" starts ticked.
    auto* group = new QActionGroup(sortMenu);
    for (const auto& [caption, sort] :
         {std::pair{"Name", ussName}, {"Time", ussTime}, {"Last Used", ussLastUsed}}) {
      QAction* item = sortMenu->addAction(caption);
      item->setObjectName(QString("SortBy") + caption);
      item->setCheckable(true);
      item->setChecked(sort == ussLastUsed);
      group->addAction(item);
      QObject::connect(item, &QAction::triggered, this, [this, s = sort] { SortByClick(s); });
    }
    SettingsView->addAction(sortMenu->menuAction());
    QAction* protect = new QAction("Protect", SettingsView);
    protect->setObjectName("Protect1");
    QObject::connect(protect, &QAction::triggered, this, [this] { Protect1Click(SettingsView); });
    SettingsView->addAction(protect);
    QAction* del = new QAction("Delete", SettingsView);
    del->setObjectName("DeleteUserSettingMenu");
    del->setShortcut(QKeySequence(Qt::Key_Delete));
    // Limits the Delete key to the moments when this tree has the focus. With a wider context the
    // key pressed in an edit field could delete a user setting.
    del->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(del, &QAction::triggered, this, [this] { DeleteUserSettingMenuClick(SettingsView); });
    SettingsView->addAction(del);
  }
  QObject::connect(SettingsView, &QTreeWidget::itemDoubleClicked, this,
                   [this](QTreeWidgetItem* item) { SettingsViewDblClick(item); });

  ApplicationBox = MakeBox(BaseSettingsPanel, "ApplicationBox", "  Application  ", 52);
  AppCbx = Make<QComboBox>(ApplicationBox, "AppCbx");
  AppCbx->setGeometry(8, 20, 300, 24);
  // The activated signal comes from the user's choice and not from code that fills the list, so
  // OpenMeasurementGUI can rebuild the entries without switching the measurement type.
  QObject::connect(AppCbx, &QComboBox::activated, this, [this] { AppCbxClick(); });

  ControlPadUnit = MakeBox(BaseSettingsPanel, "ControlPadUnit", "^Control Pad", 130);
  VirtualJoystickPanel = MakePanel(ControlPadUnit, "VirtualJoystickPanel", QRect(8, 20, 100, 100));
  JoyEnabled = Make<QCheckBox>(ControlPadUnit, "JoyEnabled", "Enabled");
  JoyEnabled->setGeometry(120, 24, 100, 20);
  UseTurbo = Make<QCheckBox>(ControlPadUnit, "UseTurbo", "Turbo");
  UseTurbo->setGeometry(120, 48, 100, 20);

  MeasStartScroll = MakeColumnScroll(this, "MeasStartScroll", nullptr);
  MeasStartScroll->setGeometry(330, 0, 330, height());
  SetAlign(MeasStartScroll, alLeft);
  MeasStartPanel = MakePanel(nullptr, "MeasStartPanel", QRect(0, 0, 330, height()));
  MeasStartScroll->setWidget(MeasStartPanel);
  StartBox = MakeBox(MeasStartPanel, "StartBox", "  Measurement  ", 600);
  ImagingPanel = MakePanel(StartBox, "ImagingPanel", QRect(0, 20, 320, 140));
  SetAlign(ImagingPanel, alTop);
  SizePanel = MakePanel(ImagingPanel, "SizePanel", QRect(5, 4, 300, 26));
  // Pairs each button member with its caption. The addresses are stored because the first loop
  // creates the buttons, while the second one tags and connects them.
  const std::pair<QToolButton**, const char*> sizes[] = {
      {&Size64, "64"}, {&Size128, "128"}, {&Size256, "256"}, {&Size512, "512"}, {&Size1024, "1024"}};
  int left = 0;
  for (const auto& [button, text] : sizes) {
    *button = Make<QToolButton>(SizePanel, QString("Size") + text, text);
    (*button)->setGeometry(left, 0, 46, 26);
    (*button)->setCheckable(true);
    (*button)->setProperty("GroupIndex", 1);
    // Buttons 46 wide at a pitch of 48 stand at 0, 48, 96, 144 and 192. The custom button follows
    // at 240 and ends at 280, inside the 300 pixel panel.
    left += 48;
  }
  SizeCustomButton = Make<QToolButton>(SizePanel, "SizeCustomButton", "...");
  SizeCustomButton->setGeometry(left, 0, 40, 26);
  SizeCustomButton->setCheckable(true);
  SizeCustomButton->setProperty("GroupIndex", 1);
  QObject::connect(SizeCustomButton, &QToolButton::clicked, this,
                   [this] { SizeCustomButtonClick(SizeCustomButton); });
  auto* sizeGroup = new QButtonGroup(SizePanel);
  // The custom button joins the same group further down, so one size at most is checked, preset or
  // custom.
  sizeGroup->setExclusive(true);
  for (const auto& [button, text] : sizes) {
    (*button)->setProperty("Tag", QString(text).toInt());
    sizeGroup->addButton(*button);
    QObject::connect(*button, &QToolButton::clicked, this, [this, b = *button] { SizeButtonClick(b); });
  }
  sizeGroup->addButton(SizeCustomButton);
  Size256->setChecked(true);
  UseFrameLimit = Make<QCheckBox>(ImagingPanel, "UseFrameLimit", "# frames");
  UseFrameLimit->setGeometry(5, 36, 170, 20);
  SetControlHint(UseFrameLimit, "Stops measurement after a defined number of Frames|MEASGUI_StopFrames");
  FrameLimitPanel = MakePanel(ImagingPanel, "FrameLimitPanel", QRect(180, 34, 120, 24));
  UsePhotonLimit = Make<QCheckBox>(ImagingPanel, "UsePhotonLimit", "# photons in brightest px");
  // The longest caption of the three: its edit moves right as far as the caption needs.
  const int photonCaption = std::max(170, UsePhotonLimit->sizeHint().width());
  // A caption that needs 200 pixels puts the edit at 210, and one that needs 170 or less leaves it
  // at 180, in line with the edits of the other two limits.
  UsePhotonLimit->setGeometry(5, 62, photonCaption, 20);
  PhotonLimitPanel =
      MakePanel(ImagingPanel, "PhotonLimitPanel", QRect(std::max(180, 10 + photonCaption), 60, 120, 24));
  UseTimeLimit = Make<QCheckBox>(ImagingPanel, "UseTimeLimit", "time");
  UseTimeLimit->setGeometry(5, 88, 170, 20);
  TimeLimitPanel = MakePanel(ImagingPanel, "TimeLimitPanel", QRect(180, 86, 120, 24));
  Make<QLabel>(ImagingPanel, "Label13", "Duration:")->setGeometry(5, 114, 60, 20);
  MeasTimeLabel = Make<QLabel>(ImagingPanel, "MeasTimeLabel", "00:00:00");
  MeasTimeLabel->setGeometry(70, 114, 60, 20);
  FrameNum = Make<QLabel>(ImagingPanel, "FrameNum");
  FrameNum->setGeometry(140, 114, 70, 20);
  FrameNum->setToolTip("The frames scanned so far");
  MaxCountsPerPix = Make<QLabel>(ImagingPanel, "MaxCountsPerPix");
  MaxCountsPerPix->setGeometry(215, 114, 90, 20);
  MaxCountsPerPix->setToolTip("The photons of the brightest pixel so far");

  PointPanel = MakePanel(StartBox, "PointPanel", QRect(0, 160, 320, 112));
  // The three panels of the start box are top-aligned, and their order follows their y positions:
  // imaging at 20, point at 160, user at 272.
  SetAlign(PointPanel, alTop);
  SetPointsButton = Make<QPushButton>(PointPanel, "SetPointsButton", "Add Point");
  QObject::connect(SetPointsButton, &QPushButton::clicked, this,
                   [this] { SetPointsButtonClick(SetPointsButton); });
  SetPointsButton->setGeometry(5, 4, 90, 24);
  ClearPoints = Make<QPushButton>(PointPanel, "ClearPoints", "Clear Points");
  ClearPoints->setGeometry(100, 4, 90, 24);
  QObject::connect(ClearPoints, &QPushButton::clicked, this, [this] { ClearPointsClick(ClearPoints); });
  UsePhotonLimitP = Make<QCheckBox>(PointPanel, "UsePhotonLimitP", "# photons");
  UsePhotonLimitP->setGeometry(5, 34, 170, 20);
  PhotonLimitPanelP = MakePanel(PointPanel, "PhotonLimitPanelP", QRect(180, 32, 120, 24));
  UseTimeLimitP = Make<QCheckBox>(PointPanel, "UseTimeLimitP", "time");
  UseTimeLimitP->setGeometry(5, 60, 170, 20);
  TimeLimitPanelP = MakePanel(PointPanel, "TimeLimitPanelP", QRect(180, 58, 120, 24));
  Make<QLabel>(PointPanel, "Label5", "Duration:")->setGeometry(5, 86, 60, 20);
  MeasTimeLabelP = Make<QLabel>(PointPanel, "MeasTimeLabelP", "00:00:00");
  MeasTimeLabelP->setGeometry(70, 86, 60, 20);

  UserPanel = MakePanel(StartBox, "UserPanel", QRect(0, 272, 320, 120));
  SetAlign(UserPanel, alTop);
  AdditionalBox = MakeBox(MeasStartPanel, "AdditionalBox", "", 40);
  AdditionalBox->move(0, 600);

  OVSpace = MakePanel(this, "OVSpace", QRect(660, 0, 540, height()));
  SetAlign(OVSpace, alClient);
  // SetOverViewPanel adds the overview to this layout, which then keeps it at the size of the
  // space.
  auto* ovLayout = new QVBoxLayout(OVSpace);
  ovLayout->setContentsMargins(0, 0, 0, 0);

  // The timers are only configured here and none is started. Their parent is the frame, so they
  // are freed with it.
  MeasTimer = new QTimer(this);
  MeasTimer->setInterval(500);
  QObject::connect(MeasTimer, &QTimer::timeout, this, [this] { MeasTimerTimer(); });
  CameraStartupTimer = new QTimer(this);
  CameraStartupTimer->setInterval(500);
  CamIntTestTimer = new QTimer(this);
  CamIntTestTimer->setInterval(1000);
  IrisTimer = new QTimer(this);
  IrisTimer->setInterval(100);
  QObject::connect(IrisTimer, &QTimer::timeout, this, [this] { IrisTimerTimer(); });
}

// Second construction phase, for which the object must already be complete because it calls
// overridable steps. The order matters: the headers come before the config windows and arrangers,
// the assembly lists before the detector entries, and all controls before the settings are loaded
// into them.
void TMeasBaseFrame::Construct() {
  // A second call does nothing; otherwise the controls would be created twice. The bare frame
  // relies on the same test.
  if (FConstructed) return;
  FConstructed = true;
  Joy = nullptr;
  CreateDynamicGUIElements();

  // The client panel fills the lowest 40 pixels of the focus panel. EditFocus is given the height
  // above it further down, so both places must use the same 40.
  auto* varPSFClient = new TClientPanel(FocusGUIPanel);
  varPSFClient->setGeometry(0, FocusGUIPanel->height() - 40, FocusGUIPanel->width(), 40);
  SetAlign(varPSFClient, alBottom);
  // Placed by FocusGUIPanelResize, not aligned.
  ConfigPanel = new TConfigPanel(varPSFClient);
  ConfigPanel->SetBaseName(QString::fromStdString(ClassName()) + "VarPSF");
  ConfigPanel->setGeometry(varPSFClient->rect());
  VarPSF = new TDragFloatEditFrame(ConfigPanel);
  VarPSF->SetGroupName("Var. PSF");
  VarPSF->SetValueName("Excitation Beam Ø");
  VarPSF->SetDigits(1);
  VarPSF->SetValueUnit("mm");
  VarPSF->SetValue(0.3);
  SetControlHint(VarPSF, "Sets the size of the excitation beam diameter|MEASGUI_ExcBeamDiameter@@MAIN");
  VarPSF->SetOnApply([this](QObject* s) { VarPSFApply(s); });
  ConfigPanel->AddDragFrame(VarPSF);

  FDisableFocusPosEvent = false;
  // Each glow button lies over its plain button and takes its place on screen. That is why
  // BlockGUIForMeas disables the glow buttons and not the ones beneath.
  for (QToolButton* b : {Size64, Size128, Size256, Size512, Size1024, SizeCustomButton})
    FSizeGlowButtons.push_back(TGlowButton::PlasterOver(b));
  // Matches the 256 button checked in BuildDesignerControls. It has to follow the loop above,
  // because it searches the list filled there.
  SetSizeGlow(Size256);
  TMOU* mou = InstrumentMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  if (confocal != nullptr && confocal->GetFilterFocusCamera() != nullptr) {
    for (QToolButton* b : CamOD) {
      TGlowButton* glow = TGlowButton::PlasterOver(b);
      // Unlike the sizes, the OD buttons may all be up, so no OD has to be selected.
      glow->SetAllowAllUp(true);
      FODGlowButtons.push_back(glow);
    }
  }
  AutoAlignGlow = TGlowButton::PlasterOver(StartAutoAlign);

  // Comes before the InitConfig and ReloadSettings calls below, which skip a window that does not
  // exist yet and would leave it without its stored settings.
  CreateConfigWindows();
  // Has to run before the detector count is set, since entry i of the arranger is linked to
  // DetectorList[i].
  FillAssemblyLists();

  // An additional box no frame filled stays out of the column.
  if (AdditionalBox->children().isEmpty() && AdditionalBox->title().trimmed().isEmpty())
    AdditionalBox->hide();
  MeasArranger = new TGroupBoxArranger(MeasStartPanel, true);
  // The arranger moves the start box's controls one by one, and each move stacks them anew: their
  // order is set again, imaging header, point header, the collector's panel.
  if (QWidget* startClient = ImgGUIHdr->parentWidget(); startClient != nullptr && !FBare) {
    // The y positions define the stacking order. With headers 100 and 80 high the controls go to
    // 0, 100 and 180, and AlignControls then stacks them in that order.
    ImgGUIHdr->move(ImgGUIHdr->x(), 0);
    PointGUIHdr->move(PointGUIHdr->x(), ImgGUIHdr->height());
    UserPanel->move(UserPanel->x(), ImgGUIHdr->height() + PointGUIHdr->height());
    AlignControls(startClient);
  }
  FollowStartColumnHeight();
  SetupArranger = new TExDetArranger(
      BaseSettingsPanel, [](float f) { return GetNearestFreq(f); }, true);
  SetupArranger->SetBorderWidth(8);
  SetupArranger->SetNumAnalysisChannels(-1);
  SetupArranger->SetOnChange([this] { AnalysisChannelsChanged(); });
  SetupArranger->SetOnDetectorChange([this](TDetectors&) { DetectorChangeEvent(); });
  SetupArranger->SetNumDetectors(static_cast<int32_t>(DetectorList.size()));
  // Numbers the detectors that are not arrays. For a list of plain, array, plain the plain ones
  // get channel indices 0 and 1, because an array does not use up a number here.
  int32_t plain = 0;
  for (size_t i = 0; i < DetectorList.size(); ++i) {
    TDetectorSettings& entry = SetupArranger->Detectors(static_cast<int32_t>(i));
    TDetectorAssembly* assembly = DetectorList[i];
    entry.SetObjectLink(assembly);
    if (dynamic_cast<TGRX23ArrayAssembly*>(assembly) != nullptr) {
      int32_t first = -1;
      if (auto* array = dynamic_cast<TGRX23Array*>(assembly->GetDetector());
          array != nullptr && array->GetFirstTCSPCChan() != nullptr) {
        // The stored channel counts from 1 and the index from 0, so 9 becomes 8 and 0 becomes -1,
        // which stands for not set.
        first = static_cast<int32_t>(FieldInt(array->GetFirstTCSPCChan()->GetValue(-1))) - 1;
        // An unset channel falls back to the last 24 channels of the active TCSPC device: with 32
        // channels the array starts at index 8. Without an active device the index stays -1.
        if (first == -1 && ActiveTCSPC() != nullptr) first = ActiveTCSPC()->NumChannels() - 24;
      }
      entry.SetFirstTCSPCChnlIdx(first);
      // An index of 30 or more gives 5. Everything below gives 6, including the unresolved -1.
      entry.SetDetectorNumber(first > 29 ? 5 : 6);
      entry.SetIsArray(true);
    } else {
      entry.SetIsArray(false);
      entry.SetFirstTCSPCChnlIdx(plain++);
    }
  }
  SetupArranger->SetAnalysisChannelHint(
      "List of analysis channels defined for next measurement|MEASGUI_AnalysisChannels@@MAIN");
  SetupArranger->SetLaserHint("List of lasers for next measurement|MEASGUI_LaserList@@MAIN");
  SetupArranger->SetDetectorHint("List of Detectors present in the system|MEASGUI_DetectorList@@MAIN");
  // Called after the arranger has been filled; boxes added later are picked up through the
  // ChildAdded event.
  FollowSettingsColumnHeight();

  EditZPos = new TFloatParamEdit(FocalPlanePanel);
  EditZPos->setGeometry(0, 0, FocalPlanePanel->width(), FocalPlanePanel->height());
  EditZPos->SetParamUnit("µm");
  EditZPos->SetIncrement(0.05);
  QObject::connect(EditZPos, &TParamEdit::OnApply, this, [this](QObject* s) { ZPosChanged(s); });

  // Puts an edit that was created without a parent into its panel and hides it, since its limit
  // box starts unticked. The toggled connections below show it again.
  const auto fill = [](QWidget* panel, TParamEdit* edit) {
    edit->setParent(panel);
    edit->setGeometry(0, 0, panel->width(), panel->height());
    SetAlign(edit, alClient);
    edit->hide();
  };
  FrameLimitEdit = new TIntParamEdit;
  FrameLimitEdit->SetMinValue(1);
  FrameLimitEdit->SetUseMin(true);
  FrameLimitEdit->SetValue(5);
  fill(FrameLimitPanel, FrameLimitEdit);
  PhotonsLimitEdit = new TIntParamEdit;
  PhotonsLimitEdit->SetMinValue(1);
  PhotonsLimitEdit->SetUseMin(true);
  PhotonsLimitEdit->SetValue(1000);
  fill(PhotonLimitPanel, PhotonsLimitEdit);
  // The time limits for imaging and for points share one setup: 0.1 to 360000 seconds, which is
  // 100 hours, starting at 5 seconds.
  for (TFloatParamEdit** edit : {&TimeLimitEdit, &TimeLimitEditP}) {
    *edit = new TFloatParamEdit;
    (*edit)->SetDigits(1);
    (*edit)->SetMinValue(0.1);
    (*edit)->SetMaxValue(360000);
    (*edit)->SetUseMin(true);
    (*edit)->SetUseMax(true);
    (*edit)->SetParamUnit("s");
    (*edit)->SetValue(5);
  }
  fill(TimeLimitPanel, TimeLimitEdit);
  fill(TimeLimitPanelP, TimeLimitEditP);
  // The point limit is a decimal number in MCts from 0.1 up, whereas the imaging limit is a whole
  // number from 1 up. The two edits can't be exchanged or share values without a conversion.
  PhotonsLimitEditP = new TFloatParamEdit;
  PhotonsLimitEditP->SetMinValue(0.1);
  PhotonsLimitEditP->SetUseMin(true);
  PhotonsLimitEditP->SetParamUnit("MCts");
  PhotonsLimitEditP->SetValue(1);
  fill(PhotonLimitPanelP, PhotonsLimitEditP);
  // The stop conditions' edits show while their boxes are ticked.
  const std::pair<QCheckBox*, TParamEdit*> limits[] = {{UseFrameLimit, FrameLimitEdit},
                                                       {UsePhotonLimit, PhotonsLimitEdit},
                                                       {UseTimeLimit, TimeLimitEdit},
                                                       {UsePhotonLimitP, PhotonsLimitEditP},
                                                       {UseTimeLimitP, TimeLimitEditP}};
  // toggled also fires when code ticks a box. Connecting before the settings are loaded therefore
  // makes a limit restored as ticked show its edit.
  for (const auto& [box, edit] : limits)
    QObject::connect(box, &QCheckBox::toggled, edit, [edit = edit](bool on) { edit->setVisible(on); });

  EditFocus = new TFocusControl(FocusGUIPanel);
  EditFocus->setGeometry(0, 0, FocusGUIPanel->width(), FocusGUIPanel->height() - 40);
  CollectorPanel = new TCollectorPanel(UserPanel);
  CollectorPanel->setGeometry(UserPanel->rect());
  SetAlign(CollectorPanel, alClient);

  // Each category is initialised before it is reloaded, because reloading works on what InitConfig
  // registered. The GUI settings are registered first but loaded after the online analyses and the
  // measurement settings, so they are applied on top of those.
  InitConfig(uscGUISetting);
  InitConfig(uscOnlineAnalyses);
  ReloadSettings(uscOnlineAnalyses, {});
  InitConfig(uscMeasurement);
  ReloadSettings(uscMeasurement, {});
  InitConfig(uscControlPad);
  ReloadSettings(uscGUISetting, {});
  ReloadSettings(uscControlPad, {});

  // A plain widget does not paint its palette's window colour by itself; without this flag the
  // colour set below would not show.
  CamPanel->setAutoFillBackground(true);
  QPalette palette = CamPanel->palette();
  palette.setColor(QPalette::Window, ToQColor(IntermediateColor(clWhite, StyleColors().Panel, 0.1)));
  CamPanel->setPalette(palette);
  WireCameraSide();
  // Stands at the end because it searches the columns for the combo and spin boxes that exist at
  // this moment.
  ScrollColumnsOverTheirChoices();
}

namespace {

// Hands the wheel over a choice (a combo box, a spin box) that the user has not clicked into to
// its column's scroll bar: scrolling the column must not change the measurement type or move the
// focus on the way.
class TColumnWheel : public QObject {
 public:
  TColumnWheel(QObject* Parent, QScrollArea* Scroll) : QObject(Parent), FScroll(Scroll) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::Wheel) return false;
    auto* choice = qobject_cast<QWidget*>(Watched);
    // A choice that the user has clicked into keeps the wheel for itself, so its value can still
    // be changed that way.
    if (choice == nullptr || choice->hasFocus()) return false;
    // The bar handles the event at once, within this call. Returning true then keeps the choice
    // from seeing the same event.
    QCoreApplication::sendEvent(FScroll->verticalScrollBar(), Event);
    return true;
  }

 private:
  QScrollArea* FScroll;
};

}  // namespace

// Installs one wheel filter per column on the combo and spin boxes below it. The filter belongs to
// the scroll area; a choice added after this call is not covered.
void TMeasBaseFrame::ScrollColumnsOverTheirChoices() {
  for (QScrollArea* scroll : {ActionScroll, MeasStartScroll}) {
    if (scroll == nullptr || scroll->widget() == nullptr) continue;
    auto* wheel = new TColumnWheel(scroll, scroll);
    for (QWidget* w : scroll->widget()->findChildren<QWidget*>())
      if (qobject_cast<QComboBox*>(w) != nullptr || qobject_cast<QAbstractSpinBox*>(w) != nullptr) {
        // The default policy of these controls also accepts focus by wheel. Strong focus limits it
        // to Tab and click, which the filter's hasFocus test depends on.
        w->setFocusPolicy(Qt::StrongFocus);
        w->installEventFilter(wheel);
      }
  }
}

namespace {

// Keeps a column's least height at that of its arranger's shown boxes, so that the column's scroll
// area scrolls instead of squeezing them or letting the bottom ones cover the top ones.
class TColumnHeight : public QObject {
 public:
  // Being a child of the arranger, the watcher is freed with it and needs no pointer elsewhere. It
  // watches the arranger for new boxes and each direct child for changes of its size or
  // visibility.
  TColumnHeight(QWidget* Column, TGroupBoxArranger* Arranger)
      : QObject(Arranger), FColumn(Column), FArranger(Arranger) {
    Arranger->installEventFilter(this);
    for (QWidget* w : Arranger->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      w->installEventFilter(this);
    Update();
  }
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // Events of the arranger itself matter only when they announce a new child; its own resizing
    // does not change the height needed by the boxes.
    if (Watched == FArranger) {
      // A box the frame adds later counts as well.
      if (Event->type() == QEvent::ChildAdded)
        if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(Event)->child())) {
          w->installEventFilter(this);
          Update();
        }
      return false;
    }
    // The three events that can change the sum. The filter returns false, so the box still handles
    // them itself.
    if (Event->type() == QEvent::Resize || Event->type() == QEvent::Show || Event->type() == QEvent::Hide)
      Update();
    return false;
  }

 private:
  void Update() {
    // Sums the border at top and bottom and the heights of the shown, aligned boxes: a border of 8
    // with boxes of 120 and 200 gives 336. Boxes without an alignment are not part of the stack
    // and do not count.
    const int border = FArranger->BorderWidth();
    int height = 2 * border;
    for (QWidget* w : FArranger->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (w->isVisibleTo(FArranger) && GetAlign(w) != alNone) height += w->height();
    FColumn->setMinimumHeight(height);
  }
  QWidget* FColumn;
  TGroupBoxArranger* FArranger;
};

}  // namespace

// The new object is owned by the arranger, so this may run once per arranger and only after it has
// been created.
void TMeasBaseFrame::FollowStartColumnHeight() {
  if (MeasArranger != nullptr) new TColumnHeight(MeasStartPanel, MeasArranger);
}

void TMeasBaseFrame::FollowSettingsColumnHeight() {
  if (SetupArranger != nullptr) new TColumnHeight(BaseSettingsPanel, SetupArranger);
}

// Collects the laser and detector assemblies of the instrument in unit order. Both lists are
// emptied first, so a repeated call does not duplicate entries, and without an instrument they
// stay empty.
void TMeasBaseFrame::FillAssemblyLists() {
  LaserList.clear();
  DetectorList.clear();
  if (DVAI() == nullptr) return;
  TSystem& system = DVAI()->System();
  for (int32_t u = 0; u < system.GetLCUCount(); ++u)
    if (TLCU* lcu = system.GetLCUByIdx(u))
      for (int32_t a = 0; a < lcu->GetLaserAssemblyCount(); ++a)
        if (TLaserAssembly* assembly = lcu->GetLaserAssemblyByIdx(a)) LaserList.push_back(assembly);
  TMOU* mou = system.GetMOU();
  TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  // A system without a detection unit still keeps the lasers collected above.
  if (detection == nullptr) return;
  // An assembly without a detector is left out, so Construct finds a detector behind each entry
  // and the list positions have no gaps.
  for (int32_t g = 0; g < detection->GetDetectorGroupCount(); ++g)
    if (TDetectorGroup* group = detection->GetDetectorGroupByIdx(g))
      for (int32_t a = 0; a < group->GetDetectorAssemblyCount(); ++a)
        if (TDetectorAssembly* assembly = group->GetDetectorAssemblyByIdx(a);
            assembly != nullptr && assembly->GetDetector() != nullptr)
          DetectorList.push_back(assembly);
}

// Creates the two headers with their start and preview buttons and sizes the start box around
// them. Derived types may hide a header, which the height calculation below takes into account.
void TMeasBaseFrame::CreateDynamicGUIElements() {
  ImgGUIHdr = new TScanningGUIHeaderPnl(ImagingPanel);
  ImgGUIHdr->SetMeasCaption("Imaging");
  ImgGUIHdr->SetImages(&MeasIcons);
  // Index into MeasIcons: 0 is the square drawn for images, and the point header uses the dot at
  // 2.
  ImgGUIHdr->SetImageIndex(0);
  ImgGUIHdr->SetOnStartMeas([this](QObject* s) { ImageStartButtonClick(s); });
  ImgGUIHdr->SetOnStartPrev([this](QObject* s) { ImagePreviewButtonClick(s); });
  ImgGUIHdr->SetScanSpeedHeight(80);
  ImgGUIHdr->SetBarChange([this](QObject* s) { SpeedBarChange(s); });
  ImgGUIHdr->SetItems({"Px Dwell Time:", "Line:", "Frame:", "Px Size:"});
  ImgGUIHdr->SetHideVisible(false);

  PointGUIHdr = new TMeasGUIHeaderPnl(PointPanel);
  PointGUIHdr->SetMeasCaption("Point");
  PointGUIHdr->SetImages(&MeasIcons);
  PointGUIHdr->SetImageIndex(2);
  PointGUIHdr->SetOnStartMeas([this](QObject* s) { PointStartButtonClick(s); });
  PointGUIHdr->SetOnStartPrev([this](QObject* s) { PointPreviewButtonClick(s); });
  PointGUIHdr->SetHideVisible(false);
  // Top controls stack in the order of their positions: imaging header, point header, then the
  // collector's panel.
  PointGUIHdr->move(PointGUIHdr->x(), ImgGUIHdr->y() + ImgGUIHdr->height());
  UserPanel->move(UserPanel->x(), PointGUIHdr->y() + PointGUIHdr->height());
  // The box holds the shown headers (a point type hides the imaging one) and the collector's panel
  // below them.
  int contents = UserPanel->height();
  // isVisibleTo asks whether a header would show if the start box did, so the sum is right before
  // the window is on screen. A plain isVisible would be false for both headers at that time.
  for (QWidget* header : {static_cast<QWidget*>(ImgGUIHdr), static_cast<QWidget*>(PointGUIHdr)})
    if (header->isVisibleTo(StartBox)) contents += header->height();
  // With a collector panel of 120 and headers of 100 and 80 the box becomes 324 high; without the
  // imaging header it is 224.
  StartBox->resize(StartBox->width(), 24 + contents);
  AlignControls(StartBox);
}

// The base type has no windows of its own. The null pointers are valid, and the code in this class
// that uses the windows tests for them; measurement types override this step to create theirs.
void TMeasBaseFrame::CreateConfigWindows() {
  ConfigGUIWin = nullptr;
  OnlineConfigGUIWin = nullptr;
  FitConfigWin = nullptr;
}

// The frame registers its own settings for every category, while the windows take part only in the
// measurement category. ReloadSettings, StoreConfig and ResetSettings follow the same pattern, so
// a new window has to be added to all four.
void TMeasBaseFrame::InitConfig(TUserSettingsCategories Category) {
  InitFrameSettings(Category);
  if (Category != uscMeasurement) return;
  if (ConfigGUIWin != nullptr) ConfigGUIWin->InitConfig(ClassName(), FSettingsList[Category]);
  if (FitConfigWin != nullptr) FitConfigWin->InitConfig(ClassName(), FSettingsList[Category]);
  if (TFindSampleWin* win = FindSampleWin()) win->InitConfig(FSettingsList[Category]);
}

void TMeasBaseFrame::ReloadSettings(TUserSettingsCategories Category, pugi::xml_node Node) {
  (void)Node;
  // The node passed in is not used; the frame reloads from the settings registered by InitConfig.
  ReloadFrameSettings(Category);
  if (Category != uscMeasurement) return;
  if (ConfigGUIWin != nullptr) ConfigGUIWin->ReloadSettings();
  if (FitConfigWin != nullptr) FitConfigWin->ReloadSettings();
  if (TFindSampleWin* win = FindSampleWin()) win->ReloadSettings();
}

// Writes back what ReloadSettings reads. CloseMeasurementGUI and the destructor call it once per
// category, so it has to work with windows that were not created.
void TMeasBaseFrame::StoreConfig(TUserSettingsCategories Category) {
  StoreFrameSettings(Category);
  if (Category != uscMeasurement) return;
  if (ConfigGUIWin != nullptr) ConfigGUIWin->StoreConfig();
  if (FitConfigWin != nullptr) FitConfigWin->StoreConfig();
  if (TFindSampleWin* win = FindSampleWin()) win->StoreConfig();
}

void TMeasBaseFrame::ResetSettings(TUserSettingsCategories Category) {
  ResetFrameSettings(Category);
  if (Category != uscMeasurement) return;
  if (ConfigGUIWin != nullptr) ConfigGUIWin->ResetAll();
  if (FitConfigWin != nullptr) FitConfigWin->ResetAll();
  if (TFindSampleWin* win = FindSampleWin()) win->ResetSettings();
}

// Lights the glow button that covers the given button and turns the others off. A button that is
// not in the list leaves all sizes dark.
void TMeasBaseFrame::SetSizeGlow(QToolButton* Button) {
  for (TGlowButton* glow : FSizeGlowButtons)
    if (glow != nullptr) glow->SetGlowing(glow->SpeedButton() == Button);
}

// Makes this frame the shown measurement type: it takes over the joystick and the instrument,
// fills the type list, refreshes the config window and the times, and starts the camera timer.
// CloseMeasurementGUI releases the joystick and the live scan handler and stops that timer.
void TMeasBaseFrame::OpenMeasurementGUI() {
  if (FBare) return;
  SetVirtualJoy(MeasCentral() != nullptr ? MeasCentral()->CentralJoy : nullptr);
  PrepareSystemScanner(0);
  PrepareInstrumentForMeasuring();
  if (TMeasCentral* central = MeasCentral()) {
    // The list is rebuilt on each opening, with the central's current choice selected. AppCbxClick
    // does not run here, because it listens to choices of the user.
    AppCbx->clear();
    for (const auto& [name, row] : central->CbxNames) AppCbx->addItem(QString::fromStdString(name), row);
    AppCbx->setCurrentIndex(central->FChooseType);
  }
  GetDefaultSettings();
  if (ConfigGUIWin != nullptr) {
    ConfigGUIWin->MakeHardwareSettings();
    ConfigGUIWin->SetEnableTimer(true);
    ConfigGUIWin->SetOnCommentEdit([this](QObject* s) { CommentEdit(s); });
  }
  // The times follow a live image that the user pans or zooms.
  BindLiveScanChange(this, [this](TLiveViewBase*) { RecalcTime(); });
  AssignBkColor(ImagingPanel);
  AssignBkColor(PointPanel);
  AssignBkColor(FocalPlanePanel);
  // Without an instrument the test ends at this flag, the side port is not asked, and the three
  // illumination buttons stay hidden.
  const bool instrument = DVAI() != nullptr;
  TransmissionButton->setVisible(instrument && IsSidePortModeAvailable(smTransmission));
  EpiButton->setVisible(instrument && IsSidePortModeAvailable(smEpi));
  DICButton->setVisible(instrument && IsSidePortModeAvailable(smDIC));
  SelectedChromophores->setColumnWidth(0, 200);
  RecalcTime();
  UpdateDetectorLimits();
  RedoSettingsList();
  // The scanner is shared between the measurement types, so the frame's own pixel numbers are
  // written again when it opens.
  if (TScanner* scanner = CurrentScanner()) {
    scanner->ScanParameter().FastPixels = FImagePixX;
    scanner->ScanParameter().SlowPixels = FImagePixY;
  }
  // The aspect is width by height: 512 by 256 gives 2.0. The cast avoids an integer division, and
  // a height of 0 falls back to a square.
  if (IOverviewPanel* overview = OverView())
    overview->SetViewAspect(FImagePixY > 0 ? static_cast<double>(FImagePixX) / FImagePixY : 1.0);
  SpeedBarChange(nullptr);
  GetCamFilterPos();
  CamIntTestTimer->start();
  // With an autofocus the focal plane is its own while it is on; without one it is the user's.
  TSystem* system = InstrumentSystem();
  TMicBody* body = system != nullptr ? system->GetMicBody() : nullptr;
  TAutofocus* autofocus = body != nullptr ? body->GetAutofocus() : nullptr;
  if (autofocus != nullptr) {
    EnableAutoFocus->show();
    // The callback captures this frame and sits on the instrument, which can outlive it; the
    // destructor therefore clears it.
    system->OnAutofocusEnabled = [this](bool Enabled) { AutoFocusChange(Enabled); };
    // Applies the present state once by hand, since the callback reports later changes. An
    // autofocus without an enabled field counts as off.
    AutoFocusChange(autofocus->GetEnabled() != nullptr &&
                    FieldInt(autofocus->GetEnabled()->GetValue(-1)) != 0);
  } else {
    EnableAutoFocus->hide();
    EditZPos->setEnabled(true);
  }
  TInstrumentContext* context = InstrumentContext();
  FocusGUIPanel->setVisible(context != nullptr && context->AnyInputChannelHasIris());
  // isVisible also requires the parents to be on screen, so the focus position is updated here
  // only if the panel is really shown.
  if (FocusGUIPanel->isVisible()) UpdateFocusPos();
}

// Sets the shared hardware to its measuring state. Each device and each of its fields is optional,
// so a missing one is skipped and the rest is still written.
void TMeasBaseFrame::PrepareInstrumentForMeasuring() {
  // Written at once, without a transaction: the instrument measures from here on.
  constexpr int64_t kSlipMirrorMeasPos = 1;
  TSystem* system = InstrumentSystem();
  if (system == nullptr) return;
  if (TLaserDriver* driver = system->GetLaserDriver())
    if (TVUXD* oscillator = driver->GetVUXD(); oscillator != nullptr && oscillator->GetLaserMode() != nullptr)
      oscillator->GetLaserMode()->SetValue(TVariant(int64_t{1}), 0);
  TMOU* mou = system->GetMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  // The slip mirror and the pinhole LED both belong to the confocal unit; without it nothing is
  // left to do.
  if (confocal == nullptr) return;
  if (TSlipMirrorCalib* slip = confocal->GetSlipMirrorCalib();
      slip != nullptr && slip->GetPosition() != nullptr)
    slip->GetPosition()->SetValue(TVariant(kSlipMirrorMeasPos), 0);
  // The LED is turned dark before it is taken out of the beam path.
  if (TPinholeLED* led = confocal->GetPinholeLED()) {
    if (led->GetBrightness() != nullptr) led->GetBrightness()->SetValue(TVariant(int64_t{0}), 0);
    if (led->GetInPath() != nullptr) led->GetInPath()->SetValue(TVariant(false), 0);
  }
}

// Counterpart of OpenMeasurementGUI. The handler and the timer go first so that they no longer act
// on a closing frame; the windows are closed next, and the settings are stored at the end.
void TMeasBaseFrame::CloseMeasurementGUI() {
  if (FBare) return;
  UnbindLiveScanChange(this);
  SetVirtualJoy(nullptr);
  CamIntTestTimer->stop();
  StopFocusPictures();
  // The online analyses are stored only by types that have an online window; the other categories
  // are stored for each type.
  if (OnlineConfigGUIWin != nullptr) {
    if (OnlineConfigGUIWin->isVisible()) OnlineConfigGUIWin->close();
    StoreConfig(uscOnlineAnalyses);
  }
  if (ConfigGUIWin != nullptr) {
    if (ConfigGUIWin->isVisible()) ConfigGUIWin->close();
    // The timer is stopped even if the window was already closed by the user, as it runs
    // independently of the window being shown.
    ConfigGUIWin->TCSPCTimer->stop();
  }
  if (FitConfigWin != nullptr && FitConfigWin->isVisible()) FitConfigWin->close();
  StoreConfig(uscGUISetting);
  StoreConfig(uscMeasurement);
  StoreConfig(uscChromophore);
  StoreConfig(uscControlPad);
}

// Hands back what the frame has only borrowed. It must run before the frame's children are
// destroyed, because Qt deletes a docked overview together with its parent.
void TMeasBaseFrame::ReleaseSharedChildren() {
  // The overview goes back only while it is still docked here. If another frame has taken it
  // meanwhile, its parent is that frame's space and only the pointer is dropped.
  if (FOverViewPanel != nullptr && OVSpace != nullptr && FOverViewPanel->parentWidget() == OVSpace) {
    // The events capture the frame that set them, so they are emptied before the panel leaves.
    if (IOverviewPanel* overview = OverView()) overview->SetOverviewEvents({});
    FOverViewPanel->hide();
    // Returns to the recorded home. If that no longer exists the parent becomes null, and the
    // panel, hidden above, stays hidden as a widget of its own.
    FOverViewPanel->setParent(OverviewHomeOf(FOverViewPanel));
  }
  FOverViewPanel = nullptr;
  if (Joy != nullptr) SetVirtualJoy(nullptr);
}

void TMeasBaseFrame::AutoFocusChange(bool Enabled) {
  // The instrument reports a state it has already: the box follows without writing it back.
  EnableAutoFocus->setChecked(Enabled);
  // The focal plane can be edited only while the autofocus is off. On switching it off, the
  // position is read again, since the autofocus may have moved the focus.
  EditZPos->setEnabled(!Enabled);
  if (!Enabled) ShowFocalPlane();
}

// The order matters: the worker and the instrument callback are cut off first, then the settings
// are stored while the controls still exist, and then the shared widgets leave. Only after this
// body does Qt delete the children.
TMeasBaseFrame::~TMeasBaseFrame() {
  // The focus picture's worker ends first: its last result has no frame to show on.
  FSnapWorker.reset();
  if (!FBare)
    if (TSystem* system = InstrumentSystem()) system->OnAutofocusEnabled = nullptr;
  // A frame that never ran Construct has no loaded settings, and storing it would write the state
  // of controls that were never set up.
  if (!FBare && FConstructed) {
    // By now the derived parts are destroyed, so these virtual calls run this class's StoreConfig
    // and not an override. What a derived type stores in its own override has to be stored
    // earlier, as on closing.
    StoreConfig(uscOnlineAnalyses);
    StoreConfig(uscGUISetting);
    StoreConfig(uscMeasurement);
    StoreConfig(uscControlPad);
  }
  // The overview and the shared joystick are not the frame's: they leave before Qt frees the
  // frame's children.
  ReleaseSharedChildren();
  // The comment handler set in OpenMeasurementGUI captures this frame and would otherwise stay in
  // the window.
  if (ConfigGUIWin != nullptr) ConfigGUIWin->SetOnCommentEdit(nullptr);
  UnbindLiveScanChange(this);
  // Clears the active frame only if it is this one, so that destroying a frame in the background
  // leaves the shown one active.
  if (ActiveMeasFrame() == this) SetActiveMeasFrame(nullptr);
}

IOverviewPanel* TMeasBaseFrame::OverView() const {
  return OverviewOf(FOverViewPanel);
}

// Docks the overview in this frame and directs its events here. Null just forgets the panel
// without moving it; ReleaseSharedChildren is the step that sends it home.
void TMeasBaseFrame::SetOverViewPanel(QWidget* Panel) {
  if (FBare) {
    FOverViewPanel = Panel;
    return;
  }
  // Nothing to do if the panel is already docked here. The parent is compared too, because another
  // frame can take the same panel while this one still holds the pointer.
  if (Panel == FOverViewPanel && Panel != nullptr && Panel->parentWidget() == OVSpace) return;
  FOverViewPanel = Panel;
  if (Panel == nullptr) return;
  // Where the overview lives while no frame shows it: the place it came from first, kept with
  // the panel, so that whichever frame lets it go returns it there.
  QWidget* from = Panel->parentWidget();
  // The home is recorded at the first docking and kept when the panel moves from frame to frame.
  // It is recorded anew only if the old one was destroyed, and the space of a frame does not
  // qualify.
  if (OverviewHomeOf(Panel) == nullptr && from != nullptr && !IsFrameSpace(from))
    SetOverviewHome(Panel, from);
  Panel->setParent(OVSpace);
  OVSpace->layout()->addWidget(Panel);
  Panel->show();
  if (IOverviewPanel* overview = OverView()) {
    // The base measures points and whole views; types that scan lines or regions enable more.
    overview->SetViewAspect(1);
    overview->SetImageScanDirection(0);
    overview->SetSelectionsEnabled(true, false, false);
    // The whole set of events is replaced, so none of the handlers of the frame that showed the
    // overview before remains.
    TOverviewEvents events;
    events.OnScanRangeChange = [this] { ScanRangeEvent(); };
    events.OnSelectionChanged = [this] { SelectionChanged(); };
    events.OnDeleteCurrentMeasurement = [this] { OverViewDeleteMeasurement(); };
    events.OnActiveEntryChanged = [this] { OverViewActiveEntryChanged(); };
    overview->SetOverviewEvents(std::move(events));
  }
}

// Passes a new scanner to everything that depends on it: first the speed and the times, then the
// overview, then the position shown in the config window.
void TMeasBaseFrame::ScannerChanged() {
  SpeedBarChange(nullptr);
  if (IOverviewPanel* overview = OverView()) overview->SetScanner(CurrentScanner());
  if (ConfigGUIWin != nullptr) ConfigGUIWin->UpdateScannerPos();
}

void TMeasBaseFrame::StartAutoAlignClick(QObject* Sender) {
  (void)Sender;
  // A missing handler and a handler that returns false end in the same message; the handler is
  // called only if it is set.
  if (!OnStartAutoAlign || !OnStartAutoAlign()) LogInfo(GUILogSource(), "Auto alignment not available");
}

void TMeasBaseFrame::ScanRangeEvent() {
  if (ConfigGUIWin != nullptr) ConfigGUIWin->UpdateScannerPos();
}

// Opens the window that belongs to a button outside the frame. A type without that window ignores
// the button.
void TMeasBaseFrame::ExternalButtonClick(TExtButtonID Button) {
  switch (Button) {
    case ebFIT:
      if (FitConfigWin != nullptr) FitConfigWin->ShowConfigWindow();
      break;
    case ebLiveConfig:
      if (OnlineConfigGUIWin != nullptr) OnlineConfigGUIWin->show();
      break;
    case ebMeasSettings:
      if (ConfigGUIWin != nullptr) ConfigGUIWin->show();
      break;
  }
}

// Locks the controls that would disturb a running measurement and releases them afterwards. Calls
// need not be paired: each one sets the state outright, so blocking twice is undone by one
// release.
void TMeasBaseFrame::BlockGUIForMeas(bool Block) {
  if (FBare) return;
  const bool enabled = !Block;
  for (TMeasGUIHeaderPnl* header : {static_cast<TMeasGUIHeaderPnl*>(ImgGUIHdr), PointGUIHdr})
    if (header != nullptr) {
      header->SetStartEnabled(enabled);
      header->SetPrevEnabled(enabled);
    }
  // The auto align button is represented by its glow button, which covers it. The null test allows
  // for AutoAlignGlow, which does not exist before Construct.
  for (QWidget* w :
       std::initializer_list<QWidget*>{AppCbx, ChromophoreList, AutoAlignGlow, EnableAutoFocus,
                                       TransmissionButton, EpiButton, DICButton, ResetUserSettings})
    if (w != nullptr) w->setEnabled(enabled);
  for (TGlowButton* glow : FSizeGlowButtons)
    if (glow != nullptr) {
      glow->setEnabled(enabled);
      glow->update();
    }
  // Releasing also makes the joystick box available again, unticked. Blocking does not touch the
  // joystick here.
  if (!Block) JoystickAvail(true);
}

// Either way the box ends unticked: joystick mode is left first, and the user has to switch it on
// again even if it stays available.
void TMeasBaseFrame::JoystickAvail(bool Available) {
  if (JoyEnabled == nullptr) return;
  if (JoyEnabled->isChecked()) {
    // setChecked does not emit the clicked signal, so the handler is called by hand. The box is
    // cleared before, because the handler goes by its state.
    JoyEnabled->setChecked(false);
    JoyEnabledClick();  // leaves joystick mode
  }
  JoyEnabled->setEnabled(Available);
}

// Takes over the shared joystick, or gives it up with null. The frame borrows the widget and must
// not delete it, so it is detached from the panel before the pointer changes.
void TMeasBaseFrame::SetVirtualJoy(TVirtualJoystick* NewJoy) {
  // A joystick that another frame has already moved into its own panel is left where it is.
  if (Joy != nullptr && Joy != NewJoy && Joy->parentWidget() == VirtualJoystickPanel) {
    Joy->hide();
    Joy->setParent(nullptr);
  }
  // The frame's control-pad context lives as long as it holds the joystick.
  if (NewJoy == nullptr && FJoyContextPushed) {
    if (ControlPadLink().RemoveLastJoyContext) ControlPadLink().RemoveLastJoyContext();
    FJoyContextPushed = false;
  }
  Joy = NewJoy;
  // The new joystick starts switched off, whatever the box showed for the previous one.
  if (JoyEnabled != nullptr) JoyEnabled->setChecked(false);
  if (Joy == nullptr || VirtualJoystickPanel == nullptr) return;
  JoyEnabled->setEnabled(true);
  Joy->setParent(VirtualJoystickPanel);
  Joy->setGeometry(VirtualJoystickPanel->rect());
  Joy->setEnabled(false);  // it only shows the pad here
  Joy->show();
  // The flag keeps repeated calls from stacking several contexts. It is set only if the link
  // really offers the call, so the removal above has something to match.
  if (!FJoyContextPushed && ControlPadLink().SetJoyContext) {
    ControlPadLink().SetJoyContext(TMeasCentral::kJoyContext);
    FJoyContextPushed = true;
  }
}

// This and the next three methods pass the series status on to the imaging or point header. They
// do nothing while the header does not exist, as on a bare frame.
void TMeasBaseFrame::SetImgSeriesStatus(const QString& Text) {
  if (ImgGUIHdr != nullptr) ImgGUIHdr->SetSeriesStatus(Text);
}
void TMeasBaseFrame::SetImgSeriesStatusVisible(bool Value) {
  if (ImgGUIHdr != nullptr) ImgGUIHdr->SetSeriesStatusVisible(Value);
}
void TMeasBaseFrame::SetPointSeriesStatus(const QString& Text) {
  if (PointGUIHdr != nullptr) PointGUIHdr->SetSeriesStatus(Text);
}
void TMeasBaseFrame::SetPointSeriesStatusVisible(bool Value) {
  if (PointGUIHdr != nullptr) PointGUIHdr->SetSeriesStatusVisible(Value);
}

void TMeasBaseFrame::AppCbxClick() {
  TMeasCentral* central = MeasCentral();
  if (central == nullptr) return;
  const int32_t index = AppCbx->currentIndex();
  // Choosing the type that is already active does nothing, which avoids closing and reopening the
  // same frame.
  if (index != central->FChooseType) central->SetChooseType(index);
}

}  // namespace vsk
