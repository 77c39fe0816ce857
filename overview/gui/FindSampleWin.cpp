/*
 * Runs a modal window for looking at the sample through a side port camera or a point detector
 * scan, and puts pictures of it on the overview map. `Execute` calls `Open`, which saves the state
 * of the devices and switches to the first mode, then runs the dialog, then `Finish`, which writes
 * the saved state back; showing and closing the window attach and detach the camera view, the pad
 * and the range selector in between. `SwitchToMode` is the one place that changes the mode, and it
 * decides which page, lamp and filters the other handlers work on. Single-shot timers poll the
 * camera, the count rate, the joystick and the running scan, and are started again by their own
 * handlers. Device access goes through replaceable function members, each of which may be empty or
 * answer null.
 */
#include "overview/gui/FindSampleWin.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

#include "data/VMRCatalog.h"
#include "devices/CameraInterface.h"
#include "devices/ScannerInterface.h"
#include "devices/TCSPCInterface.h"
#include "engine/Measurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "foundation/CommonFunctions.h"
#include "foundation/DVDCImport.h"
#include "foundation/SettingsManager.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/GlowButton.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/VirtualJoystick.h"
#include "instrument/automation/Transactions.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/startup/ParkTimer.h"
#include "instrument/startup/SampleStage.h"
#include "instrument/system/DVAI.h"
#include "overview/CameraImage.h"
#include "overview/OverviewLog.h"
#include "overview/SpiralScanPlan.h"
#include "overview/TornadoScan.h"
#include "overview/gui/OverviewPanel.h"
#include "ui/image/ImageUnit.h"

namespace vsk {

namespace {

// The index is the turret position less one: "GFP" at index 4 belongs to position 5. The labels
// stay as they are when `ReadFilterInfos` gets names from the turret; those go to the tool tips.
constexpr const char* kFilterLabels[] = {"Empty", "DIC", "DAPI", "CFP", "GFP", "RFP", "Cy5", "Custom"};
// The order must follow the values of `TSidePortMode`, because the index of a mode button is cast
// to that type and a mode is used as an index into the buttons.
constexpr const char* kModeLabels[] = {"Transmission", "Epi", "DIC (Camera)", "DIC (Point Detector)"};
constexpr const char* kTransHint = "Changes the intensity of the transmission lamp|FINDSAMPLE_TransInt@@MAIN";
constexpr const char* kEpiHint =
    "Changes the intensity of the selected epifluoresence lamp|FINDSAMPLE_EpiInt@@MAIN";

void Debug(const std::string& Text) {
  overview::LogDebug(glsDebug, Text);
}

// The lambda takes an unsigned char because `tolower` is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string Lower(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char c) { return std::tolower(c); });
  return Text;
}

// Not owned. `SetFindSampleWin` sets it, and the destructor clears it only while it still points
// to the window being destroyed, so a newer window stays registered.
TFindSampleWin* GFindSampleWin = nullptr;

// The scan page's picture: the scan image stretched into the largest square at the top left.
class TScanPaintBox : public QWidget {
 public:
  // Keeps a reference and no copy: a new image assigned to the owner's member shows at the next
  // paint, and that member must outlive the widget.
  TScanPaintBox(const QImage& Image, QWidget* Parent) : QWidget(Parent), FImage(Image) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const int side = std::min(width(), height());
    p.drawImage(QRect(0, 0, side, side), FImage);
  }

 private:
  const QImage& FImage;
};

// The message's value as an integer (a truth as 0 or 1); nothing for a text or no value.
std::optional<int32_t> MessageValue(const TDVDCMessage& Msg) {
  // A null value pointer and a size below four bytes are turned away before the copy. A truth of 7
  // gives 1, and a float of 2.6 gives 3.
  if (Msg.Value == nullptr) return std::nullopt;
  if ((Msg.VType == vtInt || Msg.VType == vtBool) && Msg.VSize >= 4) {
    // The bytes are copied because the message carries an untyped pointer, which need not be
    // aligned for an integer.
    int32_t v = 0;
    std::memcpy(&v, Msg.Value, sizeof v);
    return Msg.VType == vtBool ? int32_t(v != 0) : v;
  }
  if (Msg.VType == vtFloat && Msg.VSize >= 4) {
    float f = 0;
    std::memcpy(&f, Msg.Value, sizeof f);
    return int32_t(std::lround(f));
  }
  return std::nullopt;
}

TDVDCFilter FieldFilter(const std::string& Device, const std::string& Field) {
  TDVDCFilter filter;
  filter.MessageTypes = MessageTypesOf({mtFieldChange});
  filter.DeviceNamePattern = Device;
  filter.FieldNamePattern = Field;
  return filter;
}

}  // namespace

TFindSampleWin* FindSampleWin() {
  return GFindSampleWin;
}
void SetFindSampleWin(TFindSampleWin* Win) {
  GFindSampleWin = Win;
}

TFindSampleWin::TFindSampleWin(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("Find Sample");
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  layout->addLayout(left);

  auto* filterBox = new QGroupBox("Filter", this);
  auto* filterGrid = new QGridLayout(filterBox);
  auto* filterGroup = new QButtonGroup(this);
  filterGroup->setExclusive(true);
  // Buttons are numbered from 1 like the turret positions, while the array counts from 0. The grid
  // has four columns: i = 5 is position 6 and lands in row 1, column 1.
  for (int i = 0; i < 8; ++i) {
    auto* b = new QToolButton(filterBox);
    b->setObjectName(QString("Filter%1").arg(i + 1));
    b->setText(kFilterLabels[i]);
    b->setCheckable(true);
    filterGroup->addButton(b, i + 1);
    filterGrid->addWidget(b, i / 4, i % 4);
    FilterButtons[i] = b;
    connect(b, &QToolButton::clicked, this, [this, i] { FilterClick(i + 1); });
  }
  FilterButtons[0]->setChecked(true);
  FilterButtons[0]->setToolTip("Remove filter cube|FINDSAMPLE_FilterEmpty@@MAIN");
  left->addWidget(filterBox);

  auto* lampBox = new QGroupBox("Lamp Intensity", this);
  auto* lampLayout = new QVBoxLayout(lampBox);
  LampIntensity = new QSlider(Qt::Horizontal, lampBox);
  LampIntensity->setObjectName("LampIntensity");
  LampIntensity->setRange(0, 100);
  ChooseEpiSource = new QComboBox(lampBox);
  ChooseEpiSource->setObjectName("ChooseEpiSource");
  ChooseEpiSource->addItems({"UV", "Blue", "Green"});
  ChooseEpiSource->hide();
  OpenEpiShutterButton = new QPushButton("Open Shutter", lampBox);
  OpenEpiShutterButton->setObjectName("OpenEpiShutterButton");
  OpenEpiShutterButton->hide();
  connect(OpenEpiShutterButton, &QPushButton::clicked, this, [this] { OpenEpiShutterButtonClick(); });
  lampLayout->addWidget(LampIntensity);
  lampLayout->addWidget(ChooseEpiSource);
  lampLayout->addWidget(OpenEpiShutterButton);
  // Every change of the track bar arrives here, by code as well as by mouse. The pad and the
  // overload handler rely on that to reach the lamp; `SwitchToMode` blocks it with
  // `FBlockLampWrite`.
  connect(LampIntensity, &QSlider::valueChanged, this, &TFindSampleWin::LampIntensityChange);
  connect(ChooseEpiSource, qOverload<int>(&QComboBox::activated), this, [this] { ChooseEpiSourceClick(); });
  left->addWidget(lampBox);

  auto* stageBox = new QGroupBox("Sample Stage", this);
  auto* stageGrid = new QGridLayout(stageBox);
  // Both position edits end in the same handler, which sends X and Y together. Three digits of a
  // millimetre match the thousandths in which `DVDCEvents` gets the position.
  auto makePos = [&](const char* Name, const char* Label, int Row) {
    auto* edit = new TFloatParamEdit(stageBox);
    edit->setObjectName(Name);
    edit->SetParamUnit("mm");
    edit->SetIncrement(0.1);
    edit->SetDigits(3);
    edit->setMinimumWidth(130);  // room for a position of tens of millimetres with its unit
    stageGrid->addWidget(new QLabel(Label, stageBox), Row, 0);
    stageGrid->addWidget(edit, Row, 1);
    connect(edit, &TFloatParamEdit::OnApply, this, [this] { PosChanged(); });
    return edit;
  };
  SampleXPos = makePos("SampleXPos", "X-Position", 0);
  SampleYPos = makePos("SampleYPos", "Y-Position", 1);
  stageGrid->addWidget(new QLabel("Range", stageBox), 2, 0);
  SampleRangePanel = new QWidget(stageBox);
  SampleRangePanel->setObjectName("SampleRangePanel");
  auto* rangeFill = new QHBoxLayout(SampleRangePanel);
  rangeFill->setContentsMargins(0, 0, 0, 0);
  stageGrid->addWidget(SampleRangePanel, 2, 1);
  Joy = new TVirtualJoystick(stageBox);
  Joy->setObjectName("Joy");
  Joy->setMinimumSize(120, 120);
  stageGrid->addWidget(Joy, 3, 0, 1, 2);
  UseGamePad = new QCheckBox("Control Pad enabled", stageBox);
  TurboMode = new QCheckBox("Turbo", stageBox);
  InvertX = new QCheckBox("Invert", stageBox);
  InvertY = new QCheckBox("Invert", stageBox);
  UseGamePad->setObjectName("UseGamePad");
  TurboMode->setObjectName("TurboMode");
  InvertX->setObjectName("InvertX");
  InvertY->setObjectName("InvertY");
  stageGrid->addWidget(UseGamePad, 4, 0);
  stageGrid->addWidget(TurboMode, 4, 1);
  stageGrid->addWidget(InvertX, 5, 0);
  stageGrid->addWidget(InvertY, 5, 1);
  // Checked by code too: the handler follows the state, not the click.
  connect(UseGamePad, &QCheckBox::toggled, this, [this] { UseGamePadClick(); });
  connect(Joy, &TVirtualJoystick::OnMoveStart, this, [this] { JoyMoveStart(); });
  connect(Joy, &TVirtualJoystick::OnMoveStopped, this, [this] { JoyMoveStop(); });
  left->addWidget(stageBox);

  auto* modeBox = new QGroupBox("Mode", this);
  auto* modeLayout = new QVBoxLayout(modeBox);
  for (int i = 0; i < 4; ++i) {
    auto* b = new QRadioButton(kModeLabels[i], modeBox);
    modeLayout->addWidget(b);
    ModeButtons[i] = b;
    // One switch per user action: a programmatic check is guarded off.
    connect(b, &QRadioButton::toggled, this, [this, i](bool On) {
      // A change of mode toggles two buttons, the old one off and the new one on; only the one
      // going on may switch. `FBlockModeClick` is set while `SwitchToMode` checks the button
      // itself, which would otherwise start a second switch from inside the first.
      if (!On || FBlockModeClick) return;
      TPrepareSystem& prepare = PrepareSystemWin();
      // A transaction that is already open is joined and left to its owner. Only one created here
      // is executed and marked for destruction here.
      const bool owned = prepare.TransactionHandle == 0;
      if (owned) prepare.CreateTransaction();
      SwitchToMode(static_cast<TSidePortMode>(i), prepare.TransactionHandle);
      if (owned) {
        prepare.AutoDestroyTransaction = true;
        prepare.Execute();
      }
    });
  }
  ModeButtons[3]->setToolTip("Switch to DIC Scan mode|FINDSAMPLE_DICScanMode@@MAIN");
  left->addWidget(modeBox);

  auto* snapBox = new QWidget(this);
  auto* snapLayout = new QHBoxLayout(snapBox);
  SnapButton = new QPushButton("Snapshot to overview", snapBox);
  TornadoScanButton = new QPushButton("Spiral Scan", snapBox);
  SnapButton->setObjectName("SnapButton");
  TornadoScanButton->setObjectName("TornadoScanButton");
  snapLayout->addWidget(SnapButton);
  snapLayout->addWidget(TornadoScanButton);
  SnapPanel = snapBox;
  ScanPanel = new QWidget(this);
  auto* scanLayout = new QHBoxLayout(ScanPanel);
  ScanStartButton = new QPushButton("Start", ScanPanel);
  ScanStartButton->setObjectName("ScanStartButton");
  ScanImageToOverview = new QPushButton("Image to Overview", ScanPanel);
  ScanImageToOverview->setObjectName("ScanImageToOverview");
  ScanImageToOverview->setEnabled(false);
  scanLayout->addWidget(ScanStartButton);
  scanLayout->addWidget(ScanImageToOverview);
  connect(ScanStartButton, &QPushButton::clicked, this, [this] { ScanStartButtonClick(); });
  connect(ScanImageToOverview, &QPushButton::clicked, this, [this] {
    if (ScanImageToOverview->isEnabled()) ScanImageToOverviewClick();
  });
  left->addWidget(ScanPanel);
  ScanPanel->hide();
  connect(SnapButton, &QPushButton::clicked, this, [this] {
    if (OnSnapshot) OnSnapshot();
  });
  SnapButton->setToolTip("Stores the camera image on the overview|FINDSAMPLE_Snapshot@@MAIN");
  connect(TornadoScanButton, &QPushButton::clicked, this, [this] { TornadoScanButtonClick(); });
  left->addWidget(snapBox);

  // A group with a label and a panel that an edit fills: the layout keeps the edit the panel's
  // width, or the panel's resize handler does when `Fill` is false.
  const auto editGroup = [&](const char* Title, const char* Label, const char* PanelName, TParamEdit* Edit,
                             const char* EditName, QWidget*& Panel, bool Fill) {
    auto* box = new QGroupBox(Title, this);
    auto* row = new QHBoxLayout(box);
    row->addWidget(new QLabel(Label, box));
    Panel = new QWidget(box);
    Panel->setObjectName(PanelName);
    Edit->setParent(Panel);
    Edit->setObjectName(EditName);
    // A tall column squeezes its groups: the edit keeps the height its font needs.
    Edit->setMinimumHeight(Edit->MinHeight());
    Panel->setMinimumHeight(Edit->MinHeight());
    if (Fill) {
      auto* fill = new QHBoxLayout(Panel);
      fill->setContentsMargins(0, 0, 0, 0);
      Edit->setMinimumWidth(100);
      fill->addWidget(Edit);
    } else {
      Panel->setMinimumWidth(100);
      Edit->setGeometry(0, 0, 100, Edit->MinHeight());
    }
    row->addWidget(Panel, 1);
    left->addWidget(box);
    return box;
  };
  DICRetEdit = new TIntParamEdit;
  DICBrightBox =
      editGroup("  DIC  ", "Retardation", "DICRetPanel", DICRetEdit, "DICRetEdit", DICRetPanel, true);
  DICBrightBox->setObjectName("DICBrightBox");
  DICBrightBox->hide();
  connect(DICRetEdit, &TIntParamEdit::OnApply, this, [this] { DICRetEditAck(); });
  EditZPos = new TFloatParamEdit;
  EditZPos->SetParamUnit(QString::fromUtf8("µm"));
  EditZPos->SetIncrement(0.05);
  EditZPos->SetDigits(2);
  editGroup("  Focus Position  ", "focal plane z =", "FocalPlanePanel", EditZPos, "EditZPos", FocalPlanePanel,
            false);
  // The focus edit has no layout around it, so the resize events of its panel are watched in
  // `eventFilter` and the width is passed on from there.
  FocalPlanePanel->installEventFilter(this);
  connect(EditZPos, &TFloatParamEdit::OnApply, this, [this] { ZPosChanged(); });

  ResetOverloadButton = new QPushButton("Reset Detector Overload", this);
  ResetOverloadButton->setObjectName("ResetOverloadButton");
  connect(ResetOverloadButton, &QPushButton::clicked, this, [this] { ResetOverloadButtonClick(); });
  left->addWidget(ResetOverloadButton);
  // The glowing cover lies over the reset button and stays hidden until `OverloadEvents` shows it.
  ResetGlowButton = TGlowButton::PlasterOver(ResetOverloadButton);
  ResetGlowButton->hide();
  OnWarning = [this](const std::string& Text) {
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(Text));
  };
  OnError = [this](const std::string& Text) {
    overview::LogDebug(glsError, "TFindSampleWin: " + Text);
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(Text));
  };
  left->addStretch();

  MainPG = new QStackedWidget(this);
  MainPG->setObjectName("MainPG");
  MainPG->addWidget(BuildCameraPage());
  // The page indexes carry meaning: `SwitchToMode` selects 0 for the camera and 1 for the scan,
  // and `CameraTimerTimer` decides by them what to poll.
  MainPG->addWidget(BuildScanPage());
  layout->addWidget(MainPG, 1);

  // The button, the pad and the spiral scan all take pictures through this hook, so replacing it
  // changes the three of them at once.
  OnSnapshot = [this] { SnapButtonClick(); };
  OnScanImageToOverview = [this] {
    // The pad can come here while the button is disabled, so the state of the button is checked in
    // the hook as well.
    if (ScanImageToOverview->isEnabled()) ScanImageToOverviewClick();
  };
  // The scan page already holds a reference to this member; assigning the image here fills what it
  // paints.
  FScanBitmap = QImage(256, 256, QImage::Format_RGB32);
  FScanBitmap.fill(Qt::black);
  MeasTimer.setInterval(50);
  // Single shot: the next poll is started only after the previous one is done, so a slow image
  // read cannot pile up polls.
  MeasTimer.setSingleShot(true);
  connect(&MeasTimer, &QTimer::timeout, this, [this] { MeasTimerTimer(); });
  CameraFieldUm = [this]() -> std::optional<QSizeF> {
    if (FCamera == nullptr) return std::nullopt;
    const TCameraCalibration& c = FCamera->Calibration();
    const QPoint size = FCamera->ImageSize();
    // Resolution is in metres per pixel and the answer in micrometres: 0.5e-6 m over 1000 pixels
    // gives 500.
    return QSizeF(double(c.FResolution.x) * size.x() * 1e6, double(c.FResolution.y) * size.y() * 1e6);
  };
  TCSPC = [] { return ActiveTCSPC(); };
  ActiveScanner = [] { return CurrentScanner(); };
  Piezo = [] { return PiezoScanner(); };
  Galvo = [] { return GalvoScanner(); };
  DeviceValuesXML = [] {
    std::ostringstream xml;
    if (DVAI() != nullptr) DVAI()->SaveAutomationValues(xml);
    return xml.str();
  };
  // The stage is listened to for the whole life of the window, unlike the shutter, which is
  // registered in `Open` and removed in `FormClose`.
  RegisterDVDCMsgsEvent(TDVDCMsgEvent::Of<&TFindSampleWin::StageMessage>(this),
                        FieldFilter("SampleStage", ""), nullptr, 0);
  CameraTimer.setInterval(100);
  CameraTimer.setSingleShot(true);
  connect(&CameraTimer, &QTimer::timeout, this, [this] { CameraTimerTimer(); });

  JoyTimer.setInterval(100);
  JoyTimer.setSingleShot(true);
  connect(&JoyTimer, &QTimer::timeout, this, [this] { JoyTimerTimer(); });
  GamePadTimer.setInterval(100);
}

// The camera may be gone by now; every run has handed its panel back already.
TFindSampleWin::~TFindSampleWin() {
  // The registrations hold a pointer to this window, so each one still in place must go before the
  // object does. The overload handler is removed nowhere else, while the shutter's is normally
  // gone since `FormClose`.
  RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TFindSampleWin::StageMessage>(this), nullptr);
  if (FShutterRegistered)
    RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TFindSampleWin::EpiShutterEvent>(this), nullptr);
  if (FOverloadRegistered)
    RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TFindSampleWin::OverloadMessage>(this), nullptr);
  if (GFindSampleWin == this) GFindSampleWin = nullptr;
}

QWidget* TFindSampleWin::BuildScanPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  ScanPB = new TScanPaintBox(FScanBitmap, page);
  ScanPB->setObjectName("ScanPB");
  ScanPB->setMinimumSize(360, 360);
  column->addWidget(ScanPB, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Size (px)", page));
  auto* group = new QButtonGroup(page);
  // The order is that of the buttons on the page. Index 1, the 256 pixel button, serves as the
  // default here, in `ReloadSettings` and in `ResetSettings`, so a changed order must keep 256
  // there. The size itself travels in the "Tag" property.
  const int sizes[] = {512, 256, 128, 64, 1024};
  for (int i = 0; i < 5; ++i) {
    auto* b = new QToolButton(page);
    b->setObjectName(QString("Size%1").arg(sizes[i]));
    b->setText(QString::number(sizes[i]));
    b->setCheckable(true);
    b->setProperty("Tag", sizes[i]);
    group->addButton(b);
    row->addWidget(b);
    SizeButtons[size_t(i)] = b;
  }
  SizeButtons[1]->setChecked(true);
  row->addSpacing(20);
  row->addWidget(new QLabel("Countrate Detector 1", page));
  CountratePanel = new QLabel("0000 000 000", page);
  CountratePanel->setObjectName("CountratePanel");
  CountratePanel->setAutoFillBackground(true);
  QPalette palette = CountratePanel->palette();
  palette.setColor(QPalette::Window, Qt::black);
  palette.setColor(QPalette::WindowText, Qt::white);
  CountratePanel->setPalette(palette);
  row->addWidget(CountratePanel);
  row->addStretch();
  column->addLayout(row);
  return page;
}

QWidget* TFindSampleWin::BuildCameraPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  MainPanel = new QWidget(page);
  MainPanel->setObjectName("MainPanel");
  MainPanel->setMinimumSize(480, 360);
  MainPanel->setAutoFillBackground(true);
  column->addWidget(MainPanel, 1);

  CameraSettingsPanel = new QWidget(page);
  CameraSettingsPanel->setObjectName("CameraSettingsPanel");
  auto* grid = new QGridLayout(CameraSettingsPanel);
  FpsEdit = new TFloatParamEdit(CameraSettingsPanel);
  FpsEdit->setObjectName("FpsEdit");
  FpsEdit->SetDigits(1);
  FpsEdit->setMinimumWidth(90);
  connect(FpsEdit, &TFloatParamEdit::OnApply, this, [this] { FpsEditAck(); });
  auto makeBox = [&](const char* Name, const char* Text) {
    auto* box = new QCheckBox(Text, CameraSettingsPanel);
    box->setObjectName(Name);
    return box;
  };
  // The bars have no handler of their own. They hold a percentage of the camera's maximum, and
  // `SyncBar` carries it to or from the camera on the timer's ticks.
  auto makeBar = [&](const char* Name) {
    auto* bar = new QSlider(Qt::Horizontal, CameraSettingsPanel);
    bar->setObjectName(Name);
    bar->setRange(0, 100);
    bar->setPageStep(1);
    return bar;
  };
  AutoFPS = makeBox("AutoFPS", "Auto FPS");
  AutoExp = makeBox("AutoExp", "Auto Exposure");
  AutoGain = makeBox("AutoGain", "Auto Gain");
  GainBoost = makeBox("GainBoost", "Gain Boost");
  ExpBar = makeBar("ExpBar");
  GainBar = makeBar("GainBar");
  grid->addWidget(new QLabel("FPS:", CameraSettingsPanel), 0, 0);
  grid->addWidget(FpsEdit, 0, 1);
  grid->addWidget(AutoFPS, 0, 2);
  grid->addWidget(new QLabel("Exposure:", CameraSettingsPanel), 1, 0);
  grid->addWidget(ExpBar, 1, 1);
  grid->addWidget(AutoExp, 1, 2);
  grid->addWidget(new QLabel("Gain:", CameraSettingsPanel), 2, 0);
  grid->addWidget(GainBar, 2, 1);
  grid->addWidget(AutoGain, 2, 2);
  grid->addWidget(GainBoost, 2, 3);
  grid->setColumnStretch(1, 1);
  column->addWidget(CameraSettingsPanel);

  // The user's clicks write the camera; the timer's updates of the boxes do not.
  connect(AutoExp, &QCheckBox::clicked, this, [this](bool On) {
    if (FCamera != nullptr && FCamera->AutoIntegrationTime() != On) FCamera->SetAutoIntegrationTime(On);
  });
  connect(AutoGain, &QCheckBox::clicked, this, [this](bool On) {
    if (FCamera != nullptr && FCamera->AutoGain() != On) FCamera->SetAutoGain(On);
  });
  connect(GainBoost, &QCheckBox::clicked, this, [this](bool On) {
    if (FCamera != nullptr && FCamera->GainBoost() != On) FCamera->SetGainBoost(On);
  });
  connect(AutoFPS, &QCheckBox::clicked, this, [this](bool On) {
    if (FCamera != nullptr) FCamera->SetAutoFramesPerSecond(On);
  });
  return page;
}

void TFindSampleWin::SetDevices(const TFindSampleDevices& Devices, const TFindSampleBeamPath& BeamPath) {
  FDevices = Devices;
  // Only the device names are taken over; whatever else `FBeamPath` holds, such as positions kept
  // by `Save`, is not replaced.
  FBeamPath.Devices = BeamPath.Devices;
}

void TFindSampleWin::Execute(TOverviewPanel* AOverView, TSidePortMode ADefaultMode) {
  // `Finish` belongs to an `Open` that answered true. A refused one has changed nothing, so there
  // is nothing to put back.
  if (!Open(AOverView, ADefaultMode)) return;
  Debug("Open Find Sample Window");
  exec();
  Debug("Find Sample Window closed");
  Finish();
}

// The writes get the handle of a fresh transaction, and `Execute` runs only after the callback has
// returned. Automatic destruction is asked for before that, so the callers have no handle to
// release.
void TFindSampleWin::RunInTransaction(const std::function<void(uint64_t)>& Writes) {
  TPrepareSystem& prepare = PrepareSystemWin();
  prepare.CreateTransaction();
  Writes(prepare.TransactionHandle);
  prepare.AutoDestroyTransaction = true;
  prepare.Execute();
}

bool TFindSampleWin::Open(TOverviewPanel* AOverView, TSidePortMode ADefaultMode) {
  // This check must stay ahead of everything else: after it devices are changed, and a false
  // answer means that `Finish` is not called.
  if (!IsModeAvailable(ADefaultMode)) return false;
  overview::LogDebug(glsInfo, "Start Find Sample Dialog");
  if (TScanner* scanner = ActiveScanner ? ActiveScanner() : nullptr) {
    float z = 0;
    if (scanner->GetPos(aiZ, z)) EditZPos->SetValue(double(z) * 1e6);
  }
  // The piezo must not park while the user looks at the sample.
  DisableParkTimer();
  // The sample is watched through input 1 alone; input 0 is left as it is.
  FChannelsEnabled.clear();
  if (TTCSPCDevice* tcspc = TCSPC ? TCSPC() : nullptr)
    for (int32_t i = 1; i < tcspc->NumChannels(); ++i) {
      // Entry k holds the state of channel k + 1. With four channels three states are saved, input
      // 1 is switched on and inputs 2 and 3 off; `Finish` reads them back with the same shift.
      FChannelsEnabled.push_back(tcspc->Channel(i)->GetEnabled());
      tcspc->Channel(i)->SetEnabled(i == 1);
    }
  FGalvoParameter.reset();
  if (TScanner* galvo = Galvo ? Galvo() : nullptr) {
    // The point detector scan overwrites the galvo's own parameters, so a copy is kept until
    // `Finish` assigns it back.
    FGalvoParameter = std::make_unique<TScanParameter>();
    FGalvoParameter->Assign(galvo->ScanParameter());
  }
  for (int i = 0; i < 4; ++i) ModeButtons[i]->setVisible(IsModeAvailable(static_cast<TSidePortMode>(i)));
  FOverView = AOverView;
  if (FOverView != nullptr) {
    FOverView->SetLiveActive(false);
    FOverView->SetOverviewMode(omDisplay);
  }
  LCUShutterOperation(false);
  Debug("Get Olympus Filter wheel contents");
  ReadFilterInfos();
  Debug("save old Beamsplitter and Fitler positions");
  // The positions must be saved before `SwitchToMode` further down moves the filters, or `Finish`
  // would restore the mode's positions in place of the user's.
  FBeamPath.Save();
  Debug(FBeamPath.SavedText());
  ActivateSidePortCamera();

  HasSampleStage = findsample::HasSampleStage();
  Debug(std::string("Has Sample Stage ") + (HasSampleStage ? "True" : "False"));
  HasGamePad = FPad.HasGamePad && FPad.HasGamePad();
  const bool frame = HasGamePad && FPad.FrameHasActive && FPad.FrameHasActive();
  // The state of the frame's pad is only noted here. `showEvent` sets the check boxes from it, and
  // that is what opens the pad for this window.
  GamePadWasActive = frame && FPad.FramePadEnabled && FPad.FramePadEnabled();
  GamePadWasTurbo = frame && FPad.FramePadTurbo && FPad.FramePadTurbo();
  TurboMode->setVisible(HasGamePad);
  UseGamePad->setVisible(HasGamePad);
  Debug(std::string("Game pad 0 available: ") + (HasGamePad ? "0" : "1"));

  RunInTransaction([&](uint64_t T) {
    Debug("Side port " + FDevices.SidePort.Device + "." + FDevices.SidePort.Field);
    // The side port is read before the mode is written, because `Finish` sends it back to this
    // position.
    FStartSidePort = ReadPosition(FDevices.SidePort);
    Debug("Switch mode");
    SwitchToMode(ADefaultMode, T);
    // The registration follows the mode switch, which has already updated the shutter button by
    // itself; from here on messages keep it current. The flag prevents a second registration.
    if (!FDevices.EpiShutterState.Device.empty() && !FShutterRegistered) {
      RegisterDVDCMsgsEvent(TDVDCMsgEvent::Of<&TFindSampleWin::EpiShutterEvent>(this),
                            FieldFilter(FDevices.EpiShutterState.Device, FDevices.EpiShutterState.Field),
                            nullptr, 0);
      FShutterRegistered = true;
    }
    Debug("Prepare device");
  });
  Debug("Prepare device done.");
  // The position of an earlier run is dropped first, so `Finish` cannot send the piezo to an
  // outdated place when no piezo is found or its position cannot be read.
  FPiezoPos.reset();
  if (TScanner* piezo = Piezo ? Piezo() : nullptr;
      piezo != nullptr && piezo->ScannerProperties().Contains(apHasX)) {
    // A position that cannot be read is not one to return to: the piezo then stays where it is.
    T3DPoint kept{};
    if (piezo->GetPos(kept)) {
      FPiezoPos = kept;
      // Only X and Y go to zero. The kept Z is passed along, so the focus does not change.
      piezo->GotoPos(0, 0, kept.z);
    }
  }
  return true;
}

void TFindSampleWin::Finish() {
  // A running scan has to end before anything is restored, since it uses the galvo and the
  // counting channels whose settings are put back below.
  if (FDICMeasurement) {
    overview::LogDebug(glsWarn, "Scan is running, end");
    EndScanMeasurement();
  }
  if (TScanner* piezo = Piezo ? Piezo() : nullptr; piezo != nullptr && FPiezoPos) piezo->GotoPos(*FPiezoPos);
  FPiezoPos.reset();
  // Both states are read before the box is cleared further down, because the frame takes over the
  // pad as the user left it in this window.
  const bool padWasOn = UseGamePad->isChecked();
  const bool turbo = TurboMode->isChecked();
  RunInTransaction([&](uint64_t T) {
    WriteFindSampleEnd(FDevices, FStartSidePort, T);
    // The overview is saved only if a picture was stored during the run, and the flag is cleared
    // so that the next run starts afresh.
    if (FImages.HasSavedFile && FOverView != nullptr) {
      Debug("Let overview save files");
      FOverView->SaveToHD();
    }
    FImages.HasSavedFile = false;
    Debug("Turn back beamsplitters and filters");
    FBeamPath.Restore(T);
    if (HasSampleStage) DisableSampleStageJoyMode(T);
    Debug("Prepare system back");
  });
  // Clearing a checked box runs `CloseGamePad`, which removes the joystick context that
  // `OpenGamePad` added last. Only after that may the window's own context from `showEvent` be
  // removed; the two come off in the reverse order. A box already clear raises no signal and
  // removes nothing.
  UseGamePad->setChecked(false);
  if (FPad.FrameHasActive && FPad.FrameHasActive() && FPad.HandBackToFrame)
    FPad.HandBackToFrame(padWasOn, turbo);
  if (FContextPushed && FPad.RemoveLastJoyContext) FPad.RemoveLastJoyContext();
  FContextPushed = false;
  // The second condition covers a channel count that has grown since `Open`, or a list that is
  // empty: channels without a saved state are left alone.
  if (TTCSPCDevice* tcspc = TCSPC ? TCSPC() : nullptr)
    for (int32_t i = 1; i < tcspc->NumChannels() && size_t(i - 1) < FChannelsEnabled.size(); ++i)
      tcspc->Channel(i)->SetEnabled(FChannelsEnabled[size_t(i - 1)]);
  FChannelsEnabled.clear();
  ReturnSidePortCamera();
  Debug("Forget Images catalog");
  FImages.Release();
  if (TScanner* galvo = Galvo ? Galvo() : nullptr; galvo != nullptr && FGalvoParameter)
    galvo->ScanParameter().Assign(*FGalvoParameter);
  FGalvoParameter.reset();
  overview::LogDebug(glsInfo, "Find Sample done.");
  // Parking comes back last, after the piezo has been sent to its old position.
  EnableParkTimer();
}

void TFindSampleWin::SetStageRangeSelector(QWidget* Selector, QWidget* Home) {
  // A selector on loan goes back while the old pointers are still known; after the assignment its
  // former home could not be found.
  if (FRangeBorrowed) ReturnStageRange();
  FRangeSelector = Selector;
  FRangeHome = Home;
}

void TFindSampleWin::BorrowStageRange() {
  if (FRangeBorrowed || FRangeSelector == nullptr || FRangeHome == nullptr) return;
  // The block diagram shows the selector only for a stage with range fields: that stays so.
  const bool hidden = IsExplicitlyHidden(FRangeSelector);
  // Adding the widget to this layout moves it under the range panel, so it is taken from its home
  // and not copied. `ReturnStageRange` must run before the loan can be made again.
  SampleRangePanel->layout()->addWidget(FRangeSelector);
  FRangeSelector->setVisible(!hidden);
  FRangeBorrowed = true;
}

void TFindSampleWin::ReturnStageRange() {
  if (!FRangeBorrowed) return;
  // The flag is cleared first, so each way out of this method leaves the loan ended and a second
  // call does nothing.
  FRangeBorrowed = false;
  if (FRangeSelector == nullptr) return;
  if (FRangeHome == nullptr) {
    // Its block diagram went while the window held the selector: the selector goes too.
    FRangeSelector->deleteLater();
    FRangeSelector->hide();
    return;
  }
  // Read before the move: Qt hides a widget when its parent changes, so the visibility has to be
  // set again afterwards from the state noted here.
  const bool hidden = IsExplicitlyHidden(FRangeSelector);
  SampleRangePanel->layout()->removeWidget(FRangeSelector);
  FRangeSelector->setParent(FRangeHome);
  FRangeSelector->setGeometry(FRangeHome->rect());
  FRangeSelector->setVisible(!hidden);
}

void TFindSampleWin::PlaceOverActionPanel() {
  const std::optional<QRect> panel = FrameActionPanel ? FrameActionPanel() : std::nullopt;
  if (!panel) return;
  // Width counts the window's frame as the panel's counts its own; a window never goes narrower
  // than its controls need.
  const int border = frameGeometry().width() - width();
  // The layout is brought up to date first, so that the minimum width already counts the selector
  // that was just borrowed.
  layout()->activate();
  move(panel->topLeft());
  resize(std::max(panel->width() - border, minimumSizeHint().width()), height());
  // Placed once only. When the window is shown again it stays where the user moved it.
  FPlacedOverFrame = true;
}

void TFindSampleWin::FocalPlanePanelResize() {
  EditZPos->setGeometry(0, 0, FocalPlanePanel->width(), EditZPos->height());
}

bool TFindSampleWin::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FocalPlanePanel && Event->type() == QEvent::Resize) FocalPlanePanelResize();
  return QDialog::eventFilter(Watched, Event);
}

void TFindSampleWin::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A window can receive several show events, so the context is added only once; `Finish` removes
  // it and clears the flag.
  if (!FContextPushed && FPad.SetJoyContext) {
    FPad.SetJoyContext(2);
    FContextPushed = true;
  }
  // Checking the box runs `OpenGamePad`, which adds its context on top of the one above. This
  // order is what `Finish` undoes.
  UseGamePad->setChecked(GamePadWasActive);
  TurboMode->setChecked(GamePadWasTurbo);
  if (!OverloadField.Device.empty() && !FOverloadRegistered) {
    RegisterDVDCMsgsEvent(TDVDCMsgEvent::Of<&TFindSampleWin::OverloadMessage>(this),
                          FieldFilter(OverloadField.Device, OverloadField.Field), nullptr, 0);
    FOverloadRegistered = true;
  }
  if (FCamera != nullptr) {
    TOverlayFeatures overlay = FCamera->OverlayFeatures();
    overlay.Include(ofBorder);
    FCamera->SetOverlayPlots(overlay);
    // The camera gets its new panel before it goes live. The window already counts as visible
    // during a show event, which `SetCameraLive` requires; the same call from `Open` had no
    // effect.
    FCamera->View().SetMainPanelParent(MainPanel);
    SetCameraLive(true);
    CameraTimer.start();
    FpsEdit->SetValue(FCamera->FramesPerSecond());
    CameraPosToOverview();
  }
  BorrowStageRange();
  // Placed last: the borrowed selector is part of the width the window needs.
  if (!FPlacedOverFrame) PlaceOverActionPanel();
}

// Both ways out lead here: the close event and `done`. Closing by the window frame can pass
// through both, as Qt's dialog close event rejects a visible dialog and so calls `done`. Each step
// therefore has to bear being repeated. The restoring of the devices is not done here but in
// `Finish`.
void TFindSampleWin::FormClose() {
  FScanRunning = false;  // the end of the run stops the scan
  CameraTimer.stop();
  if (FShutterRegistered)
    RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TFindSampleWin::EpiShutterEvent>(this), nullptr);
  FShutterRegistered = false;
  // An empty rectangle takes the camera frame off the map.
  if (FOverView != nullptr) FOverView->Map().CameraRect = TMapRect{};
  ReturnStageRange();
}

void TFindSampleWin::closeEvent(QCloseEvent* Event) {
  FormClose();
  Event->accept();
  QDialog::closeEvent(Event);
}

// Escape ends the modal run without a close event: the window closes all the same.
void TFindSampleWin::done(int Result) {
  FormClose();
  QDialog::done(Result);
}

void TFindSampleWin::StageMessage(void*, PDVDCMessage AMsg) {
  // Messages without a field name are dropped here, and those whose value is not a number or truth
  // are dropped by `MessageValue`, so `DVDCEvents` deals with usable integers alone.
  if (AMsg == nullptr || AMsg->MsgType != mtFieldChange || AMsg->Field == nullptr) return;
  if (const std::optional<int32_t> value = MessageValue(*AMsg)) DVDCEvents(AMsg->Field, *value);
}

void TFindSampleWin::EpiShutterEvent(void*, PDVDCMessage) {
  // The message only serves as a signal: the state is read again from the device, so it does not
  // matter what value the message carries.
  UpdateOpenShutterButton();
}

void TFindSampleWin::UpdateOpenShutterButton() {
  bool closed = false;
  if (!FDevices.EpiShutterState.Device.empty()) {
    int32_t state = 0;
    // The shutter counts as closed only if the read succeeds, which is an answer of 0, and the
    // state is 0. An unreadable shutter hides the button, as does each mode other than epi.
    closed = DVDC_GetValueAsBool(FDevices.EpiShutterState.Device, FDevices.EpiShutterState.Field, -1,
                                 state) == 0 &&
             state == 0;
  }
  OpenEpiShutterButton->setVisible(closed && FSideMode == smEpi);
}

void TFindSampleWin::OpenEpiShutterButtonClick() {
  if (FDevices.EpiShutterState.Device.empty()) return;
  int32_t request = 0;
  DVDC_SetValueAsBool(FDevices.EpiShutterState.Device, FDevices.EpiShutterState.Field, -1, 1, 0, request);
}

void TFindSampleWin::OverloadMessage(void*, PDVDCMessage AMsg) {
  if (AMsg == nullptr) return;
  int32_t overload = 0;
  // The device is asked first. Only when that fails does the value in the message count, and only
  // if it is a truth; otherwise no overload is reported.
  if (DVDC_GetValueAsBool(OverloadField.Device, OverloadField.Field, -1, overload) != 0) {
    const std::optional<int32_t> value = AMsg->VType == vtBool ? MessageValue(*AMsg) : std::nullopt;
    overload = value.value_or(0);
  }
  OverloadEvents(overload != 0, OverloadField.Device + "." + OverloadField.Field);
}

void TFindSampleWin::ActivateSidePortCamera() {
  // Without a camera the window still opens, for the stage and the point detector, with the
  // controls that need pictures switched off.
  if (FCamera == nullptr) {
    CameraSettingsPanel->hide();
    SnapButton->setEnabled(false);
    TornadoScanButton->setEnabled(false);
    return;
  }
  Debug("Activate Sideport camera");
  FCamera->Selections().Clear();
  FCamera->CloseExternalWindow();
  FCamera->SetIsLive(false);
  // The present parent of the view is remembered before `showEvent` moves it, and
  // `ReturnSidePortCamera` gives the view back to it. The picture stays off until the window is
  // visible.
  FCameraPanelParent = FCamera->View().MainPanelParent();
  const TCameraProperties props = FCamera->CameraProperties();
  AutoFPS->setVisible(props.Contains(caHasAutoFPS));
  GainBoost->setVisible(props.Contains(caHasGainBoost));
  SnapButton->setEnabled(true);
  TornadoScanButton->setEnabled(true);
  CameraSettingsPanel->show();
}

void TFindSampleWin::ReturnSidePortCamera() {
  // A view that is not in this window's panel was never taken over, or has been given back
  // already; moving it then would take it away from its present place.
  if (FCamera == nullptr || FCamera->View().MainPanelParent() != MainPanel) return;
  Debug("Side port Camera back to origin");
  FCamera->Selections().Clear();
  FCamera->SetIsLive(false);
  FCamera->View().SetMainPanelParent(FCameraPanelParent);
}

void TFindSampleWin::SetCameraLive(bool Live) {
  if (FCamera != nullptr && isVisible() && FCamera->IsLive() != Live) FCamera->SetIsLive(Live);
}

// Follows or drives one camera parameter, depending on who controls it. In automatic mode the bar
// shows the camera: a gain of 20 out of 50 puts it at 40. In manual mode the bar sets the camera:
// position 25 of a maximum of 40 writes 10. As the timer calls this, a moved bar takes effect at
// the next tick.
void TFindSampleWin::SyncBar(QSlider* Bar, bool Auto, int32_t Parameter) {
  const auto p = static_cast<TCamParameter>(Parameter);
  const float maximum = FCamera->GetValueRange(p).MaxValue;
  if (Auto) {
    // No position can be computed without a positive maximum; this also keeps the division below
    // from a zero.
    if (maximum <= 0) return;
    const int position = std::clamp(int(std::lround(FCamera->GetValue(p) / maximum * 100)), 0, 100);
    if (Bar->value() != position) Bar->setValue(position);
  } else {
    const float value = float(Bar->value()) / 100.0f * maximum;
    if (FCamera->GetValue(p) != value) FCamera->SetValue(p, value);
  }
}

void TFindSampleWin::CameraTimerTimer() {
  CameraTimer.stop();
  if (MainPG->currentIndex() == 0 && FCamera != nullptr) {
    // The boxes are brought in line before the bars are synced, because the state of the box
    // decides in which direction `SyncBar` works. With the box out of date, a bar could write over
    // a value that the camera is regulating itself.
    if (AutoGain->isChecked() != FCamera->AutoGain()) AutoGain->setChecked(FCamera->AutoGain());
    SyncBar(GainBar, AutoGain->isChecked(), cpGain);
    if (GainBoost->isChecked() != FCamera->GainBoost()) GainBoost->setChecked(FCamera->GainBoost());
    if (AutoExp->isChecked() != FCamera->AutoIntegrationTime())
      AutoExp->setChecked(FCamera->AutoIntegrationTime());
    SyncBar(ExpBar, AutoExp->isChecked(), cpIntegrationTime);
    if (AutoFPS->isChecked() != FCamera->AutoFramesPerSecond())
      AutoFPS->setChecked(FCamera->AutoFramesPerSecond());
    // The rate is shown on each tick in automatic mode, else only when the counter set by
    // `FpsEditAck` has reached 0. From 10, ten ticks count down and the eleventh shows the rate
    // and stores -1, which means that nothing is due. Between these moments the edit is left alone
    // while the user types.
    if (AutoFPS->isChecked() || DoFPSUpdate == 0) {
      DoFPSUpdate = -1;
      if (FpsEdit->Value() != FCamera->FramesPerSecond()) FpsEdit->SetValue(FCamera->FramesPerSecond());
    } else if (DoFPSUpdate > 0) {
      --DoFPSUpdate;
    }
    CameraTimer.setInterval(100);
  } else if (MainPG->currentIndex() == 1) {
    TTCSPCDevice* tcspc = TCSPC ? TCSPC() : nullptr;
    // Detector 1 is the channel at index 1, so at least two channels are needed.
    if (tcspc != nullptr && tcspc->NumChannels() > 1) {
      const int32_t rate = tcspc->Channel(1)->GetCountRate();
      CountratePanel->setText(QString::fromStdString(FormatCountRate(rate)));
      QPalette palette = CountratePanel->palette();
      // Red begins at 1100001 counts; 1100000 is still white.
      palette.setColor(QPalette::WindowText, rate >= 1100001 ? Qt::red : Qt::white);
      CountratePanel->setPalette(palette);
    }
    CameraTimer.setInterval(500);
  }
  // This is what keeps the polling going, and a hidden window ends it. The interval chosen above,
  // 100 ms for the camera and 500 ms for the count rate, holds for the next round.
  if (isVisible()) CameraTimer.start();
}

void TFindSampleWin::FpsEditAck() {
  if (FCamera == nullptr) return;
  // Compared in tenths, the precision of the edit: 24.96 and 25.0 both round to 250, so confirming
  // the displayed number does not write to the camera.
  if (std::lround(FCamera->FramesPerSecond() * 10) != std::lround(FpsEdit->Value() * 10))
    FCamera->SetFramesPerSecond(float(FpsEdit->Value()));
  // With "Auto FPS" off the rate the camera accepted shows once, about ten ticks later.
  DoFPSUpdate = 10;
}

void TFindSampleWin::CameraPosToOverview() {
  if (FOverView == nullptr || FCamera == nullptr) return;
  const TCameraCalibration& c = FCamera->Calibration();
  const QPoint size = FCamera->ImageSize();
  // The rectangle starts at the camera's offset and spans resolution times pixels, in the units of
  // the calibration: an offset of 2, a resolution of 0.5 and 100 pixels reach from 2 to 52.
  FOverView->Map().CameraRect = TMapRect{c.FOffset.x, c.FOffset.y, c.FOffset.x + c.FResolution.x * size.x(),
                                         c.FOffset.y + c.FResolution.y * size.y()};
  FOverView->RedrawOverview();
}

// Answers true only if the picture was added to the overview. The spiral scan disables the button
// to keep the user from taking pictures in between, yet takes its own through this method, so
// `FTornadoRunning` overrides the disabled button.
bool TFindSampleWin::SnapButtonClick() {
  if ((!SnapButton->isEnabled() && !FTornadoRunning) || FCamera == nullptr || FOverView == nullptr)
    return false;
  Debug("Camera image to Overview");
  Debug("Get Camera Image");
  const std::optional<QImage> picture = FCamera->SnapImage();
  if (!picture || picture->isNull()) {
    // Nothing is stored for a camera that delivered no picture.
    if (FTornadoRunning)
      ++FMissedPictures;
    else
      OnError("The camera delivered no picture: no snapshot was taken");
    return false;
  }
  Debug("Got Camera Image " + std::to_string(picture->width()) + "x" + std::to_string(picture->height()));
  // The prefix keeps the tiles of a spiral scan apart from single snapshots.
  // `TornadoScanButtonClick` calls `Forget` before and after its run for the same reason.
  TVMRCameraBitmap* image = FImages.NewImage(*FOverView, FTornadoRunning ? "SpiralScan_" : "Images_");
  if (image == nullptr) {
    OnError("The images folder could not be made: no snapshot was taken");
    return false;
  }
  const std::string mode = SidePortModeToStr(FSideMode);
  image->SetName(mode + " " + std::to_string(FImages.Catalog()->Count()));
  SetPicture(*image, *picture);
  // Name, picture, tags and position are all set before the image is saved and added to the
  // overview.
  TagCameraImage(*image, mode, true, FCamera->DebugText(),
                 DeviceValuesXML ? DeviceValuesXML() : std::string());
  const TMapRect view = FOverView->ViewRect();
  PlaceCameraImage(*image, FCamera->Calibration(), QPoint(picture->width(), picture->height()),
                   ReadStagePositionUm(), TFloatRect{view.Left, view.Top, view.Right, view.Bottom});
  // A failed save is only logged. The image still goes to the overview, and the method answers
  // true.
  if (!image->SaveToFile()) overview::LogDebug(glsError, "TFindSampleWin: the snapshot could not be saved");
  WriteFolderIconOnce(*image);
  FImages.AddToOverview(*FOverView, image);
  return true;
}

void TFindSampleWin::ReadFilterInfos() {
  // Once one name has been read the turret is not asked again at later openings. If all reads fail
  // the flag stays false and the next `Open` tries once more.
  if (GotFilterInfos || FDevices.Turret.Device.empty()) return;
  for (int32_t p = 1; p <= 8; ++p) {
    std::string name;
    if (DVDC_GetValueAsString(FDevices.Turret.Device, "PositionNames", p, name) != 0) continue;
    GotFilterInfos = true;
    FilterInfos[p - 1].CubeName = name;
    // Position 1 is always offered, because there the empty slot is wanted. Elsewhere a name such
    // as "Empty Slot" marks the position as not available, in whatever case it is written.
    FilterInfos[p - 1].IsAvail = p == 1 || Lower(name).find("empty") == std::string::npos;
    FilterButtons[p - 1]->setToolTip(QString::fromStdString(name));
  }
}

void TFindSampleWin::ActivateAllFilter() {
  for (int i = 0; i < 8; ++i) FilterButtons[i]->setEnabled(FilterInfos[i].IsAvail);
}

void TFindSampleWin::DeactivateAllFilterExcept(int32_t Position) {
  // Leaves at most one button enabled. With a position outside 1 to 8 none is, and the checked
  // button stays as it was.
  for (int i = 0; i < 8; ++i) FilterButtons[i]->setEnabled(i + 1 == Position);
  if (Position >= 1 && Position <= 8) FilterButtons[Position - 1]->setChecked(true);
}

// Writes the mode to the devices under transaction `T` and brings the controls in line with it.
// `FSideMode` is set first, because methods called further down, such as
// `UpdateOpenShutterButton`, read it. `WriteFindSampleMode` then answers which filter and lamp
// position the mode uses, and the buttons and the track bar follow that answer.
void TFindSampleWin::SwitchToMode(TSidePortMode Mode, uint64_t T) {
  Debug("Sideport mode switch to " + SidePortModeToStr(Mode) +
        " current mode: " + SidePortModeToStr(FSideMode));
  FSideMode = Mode;
  FBlockModeClick = true;
  ModeButtons[Mode]->setChecked(true);
  FBlockModeClick = false;
  ChooseEpiSource->setVisible(Mode == smEpi);
  const bool dicBox = (Mode == smDIC || Mode == smDICPoint) && !FDevices.DicEnabled.Device.empty();
  DICBrightBox->setVisible(dicBox);
  if (dicBox) ReadDICRetardation();
  // The combo box answers -1 when nothing is chosen; the first lamp is used then.
  if (Mode == smEpi) ActiveEpiLight = EpiLightField(std::max(0, ChooseEpiSource->currentIndex()));
  const TFindSampleModeResult r = WriteFindSampleMode(FDevices, Mode, ActiveEpiLight, FEpiFilterPos, T);
  // Only epi lets the user choose a filter. The other modes fix the filter, and its button alone
  // stays enabled.
  if (Mode == smEpi)
    ActivateAllFilter();
  else
    DeactivateAllFilterExcept(r.TurretTarget);
  // The track bar shows what the mode wrote; moving it must not write the lamp a second time.
  FBlockLampWrite = true;
  LampIntensity->setValue(r.LampPosition);
  FBlockLampWrite = false;
  LampIntensity->setToolTip(Mode == smEpi ? kEpiHint : kTransHint);
  LampIntensity->setVisible(Mode == smEpi ? !FDevices.EpiLampDevice.empty()
                                          : !FDevices.TransLampBrightness.Device.empty());
  UpdateOpenShutterButton();
  const bool point = Mode == smDICPoint;
  // The two button rows exclude each other: camera snapshots here, the start and store buttons of
  // the scan there. A scan picture from before can be stored again at once, which `FHasImage`
  // tells.
  SnapPanel->setVisible(!point);
  ScanPanel->setVisible(point);
  if (point) ScanImageToOverview->setEnabled(FHasImage);
  MainPG->setCurrentIndex(point ? 1 : 0);
  SetCameraLive(!point);
  // Started anew so that the first count rate appears after the current interval and not only when
  // an earlier wait has run out.
  if (point && isVisible()) CameraTimer.start();
  if (r.TurretTarget >= 1 && r.TurretTarget <= 8 && FilterButtons[r.TurretTarget - 1]->isEnabled())
    FilterButtons[r.TurretTarget - 1]->setChecked(true);
  Debug("Sideport mode switch done.");
}

void TFindSampleWin::ReadDICRetardation() {
  const TDBIdent& field = FDevices.DicRetardation;
  if (field.Device.empty()) return;
  // The limits are set ahead of the value, so the value is shown against the range of this device.
  // If they cannot be read, the edit keeps its former limits.
  if (const std::optional<TValueLimits> limits = ReadFieldLimits(field)) {
    DICRetEdit->SetMinValue(limits->Min);
    DICRetEdit->SetMaxValue(limits->Max);
    DICRetEdit->SetUseMin(true);
    DICRetEdit->SetUseMax(true);
  }
  int32_t value = 0;
  if (DVDC_GetValueAsInt(field.Device, field.Field, -1, value) == 0) DICRetEdit->SetValue(value);
}

void TFindSampleWin::DICRetEditAck() {
  const TDBIdent& field = FDevices.DicRetardation;
  if (field.Device.empty()) return;
  int32_t request = 0;
  DVDC_SetValueAsInt(field.Device, field.Field, -1, int32_t(std::lround(DICRetEdit->Value())), 0, request);
}

void TFindSampleWin::ZPosChanged() {
  TScanner* scanner = ActiveScanner ? ActiveScanner() : nullptr;
  float z = 0;
  // A scanner whose focus cannot be read is not moved either, since the result could not be
  // checked afterwards.
  if (scanner == nullptr || !scanner->GetPos(aiZ, z)) return;
  // The edit is in micrometres and the scanner in metres: 12.5 becomes 0.0000125.
  scanner->GoToPos(aiZ, float(EditZPos->Value() * 1e-6));
  // About five seconds for the move: a scanner that keeps reporting a move does not hold the
  // window for good.
  int waits = 0;
  // The first wait comes before the first question, which gives the scanner 10 ms to report the
  // move as begun. At most 501 rounds are made.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ++waits;
  } while (scanner->IsMoving() && waits < 501);
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // The edit gets the position that was reached, which may differ from the one asked for.
  if (scanner->GetPos(aiZ, z)) EditZPos->SetValue(double(z) * 1e6);
}

void TFindSampleWin::FilterClick(int32_t Position) {
  Debug("Filter changed to " + std::to_string(Position));
  int32_t request = 0;
  if (!FDevices.Turret.Device.empty())
    DVDC_SetValueAsInt(FDevices.Turret.Device, FDevices.Turret.Field, -1, Position, 0, request);
  // Picking a filter also picks the lamp that suits it. A negative source means that the filter
  // has none, and the lamps stay as they are.
  const int32_t source = LampSourceOfFilter(Position);
  if (source < 0) return;
  Debug("Choose Lamp according Filter to " + std::to_string(source));
  ChooseEpiSource->setCurrentIndex(source);
  // Called directly because Qt sends `activated` only for choices made by the user, not for
  // `setCurrentIndex`.
  ChooseEpiSourceClick();
}

void TFindSampleWin::ChooseEpiSourceClick() {
  if (FDevices.EpiLampDevice.empty()) return;
  const int32_t active = std::max(0, ChooseEpiSource->currentIndex());
  ActiveEpiLight = EpiLightField(active);
  // All three lamps are written, so that the one used before goes dark. With "Blue" chosen and the
  // bar at 40 the values are 0, 40 and 0.
  for (int32_t s = 0; s < 3; ++s) {
    int32_t request = 0;
    DVDC_SetValueAsInt(FDevices.EpiLampDevice, EpiLightField(s), -1, s == active ? LampIntensity->value() : 0,
                       0, request);
  }
}

void TFindSampleWin::LampIntensityChange(int Value) {
  if (FBlockLampWrite) return;
  int32_t request = 0;
  // The same bar serves two kinds of lamp: the chosen epi lamp in epi mode, and the transmission
  // lamp in the other modes.
  if (FSideMode == smEpi) {
    if (!FDevices.EpiLampDevice.empty())
      DVDC_SetValueAsInt(FDevices.EpiLampDevice, ActiveEpiLight, -1, Value, 0, request);
  } else if (!FDevices.TransLampBrightness.Device.empty()) {
    DVDC_SetValueAsInt(FDevices.TransLampBrightness.Device, FDevices.TransLampBrightness.Field, -1, Value, 0,
                       request);
  }
}

int32_t TFindSampleWin::GetXMoveDir() const {
  return InvertX->isChecked() ? 1 : -1;
}
int32_t TFindSampleWin::GetYMoveDir() const {
  return InvertY->isChecked() ? 1 : -1;
}

void TFindSampleWin::PosChanged() {
  // Both axes are sent even if one edit was changed; the other one holds the last position that
  // the stage reported.
  findsample::MoveStageTo(SampleXPos->Value(), SampleYPos->Value());
}

void TFindSampleWin::DVDCEvents(const std::string& Field, int32_t Value) {
  // The stage reports thousandths of a millimetre: 12345 shows as 12.345 mm. Other fields pass
  // without effect.
  if (Field == "Position_X") SampleXPos->SetValue(Value / 1000.0);
  if (Field == "Position_Y") SampleYPos->SetValue(Value / 1000.0);
}

void TFindSampleWin::RefreshStageSpeed() {
  // The speed comes from the on-screen stick in any case: the pad moves that stick in
  // `JoyPositions`, so turbo and inversion apply to both alike.
  const QPointF rel = Joy->RelPos();
  findsample::WriteStageSpeed(
      StageSpeedOf(rel.x(), rel.y(), TurboMode->isChecked(), InvertX->isChecked(), InvertY->isChecked()));
}

void TFindSampleWin::JoyMoveStart() {
  if (!HasSampleStage) return;
  findsample::EnterJoystickMode(false);
  UseGamePad->setChecked(false);
  JoyTimer.start();
}

void TFindSampleWin::JoyTimerTimer() {
  JoyTimer.stop();
  // Ends joystick mode when the stick is found at rest, even if no stop signal came. While it
  // moves, the speed is written again every 100 ms.
  if (!Joy->IsMoving()) {
    DisableSampleStageJoyMode(0);
    return;
  }
  RefreshStageSpeed();
  JoyTimer.start();
}

void TFindSampleWin::JoyMoveStop() {
  JoyTimer.stop();
  if (!HasSampleStage) return;
  // The stage takes the last speed before it can leave joystick mode.
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  DisableSampleStageJoyMode(0);
}

void TFindSampleWin::UseGamePadClick() {
  if (UseGamePad->isChecked())
    OpenGamePad();
  else
    CloseGamePad();
}

void TFindSampleWin::OpenGamePad() {
  Debug("Activate GamePad");
  // The context is added even if there is no stage or pad and the method returns next, because
  // `CloseGamePad` always removes one. Moving this line below the check would leave the two out of
  // balance.
  if (FPad.SetJoyContext) FPad.SetJoyContext(1);
  if (!HasSampleStage || !HasGamePad) return;
  if (FOverView != nullptr) FOverView->Map().SetFollowSampleStage(true);
  findsample::EnterJoystickMode(true);
  GamePadTimer.setInterval(50);
  GamePadTimer.start();
  // While the pad drives the stage, the stick and the position edits must not. They only display,
  // and `CloseGamePad` gives them back.
  Joy->setEnabled(false);
  SampleXPos->SetReadOnly(true);
  SampleYPos->SetReadOnly(true);
  Debug("Find Sample GamePad activated");
}

void TFindSampleWin::CloseGamePad() {
  Debug("GamePad deactivated");
  if (FPad.RemoveLastJoyContext) FPad.RemoveLastJoyContext();
  if (FOverView != nullptr) FOverView->Map().SetFollowSampleStage(false);
  GamePadTimer.stop();
  DisableSampleStageJoyMode(0);
  Joy->setEnabled(true);
  SampleXPos->SetReadOnly(false);
  SampleYPos->SetReadOnly(false);
}

void TFindSampleWin::JoyPositions(double X, double Y, double Z, double, double, int32_t Context) {
  // Only the pad's own context 1 moves the stage. The flag stops a second call from coming in
  // during the first, and a stick held by the mouse has priority.
  if (Context != 1 || !UseGamePad->isChecked() || FBlockJoyPositions || Joy->IsMoving()) return;
  FBlockJoyPositions = true;
  Joy->SetRelPos(QPointF(X, Y));
  Joy->update();
  RefreshStageSpeed();
  // Deflections up to 0.05 are ignored. Beyond that the lamp changes by up to five steps per call
  // for a full deflection: Z = -1 adds 5, Z = 0.3 gives -1.5 and takes off 2. A Z of 0.08 rounds
  // to 0 and changes nothing. The bar's own signal writes the lamp.
  if (std::abs(Z) > 0.05)
    LampIntensity->setValue(std::clamp(LampIntensity->value() + static_cast<int>(std::lround(-5 * Z)),
                                       LampIntensity->minimum(), LampIntensity->maximum()));
  FBlockJoyPositions = false;
}

void TFindSampleWin::JoyButtonClick(uint32_t Buttons, int32_t Context) {
  if (Context != 1 && Context != 2) return;
  // This button works in both contexts, so it can switch the pad on as well as off. The others
  // need the pad to be on, and they check the box again: if 0x81 arrives with the pad on, the pad
  // is switched off and no picture is taken.
  if ((Buttons & 0x80) != 0 && isVisible()) UseGamePad->setChecked(!UseGamePad->isChecked());
  if (Context != 1) return;
  if ((Buttons & 0x01) != 0 && UseGamePad->isChecked()) {
    if (FSideMode == smDICPoint) {
      if (OnScanImageToOverview) OnScanImageToOverview();
    } else if (OnSnapshot) {
      OnSnapshot();
    }
  }
  if ((Buttons & 0x08) != 0 && UseGamePad->isChecked()) TurboMode->setChecked(!TurboMode->isChecked());
}

void TFindSampleWin::OverloadEvents(bool Overload, const std::string& Source) {
  overview::LogDebug(Overload ? glsWarn : glsInfo,
                     (Overload ? "Overload appeared on: " : "Overload cleared on: ") + Source);
  // Each overload is logged, but only the point detector scan reacts to one, since that is the
  // mode in which the detector is in use here.
  if (!Overload || !isVisible() || FSideMode != smDICPoint) return;
  // Goes through `LampIntensityChange` and so really dims the lamp. This comes before the message,
  // which holds the method up until the user confirms it.
  LampIntensity->setValue(0);
  // The cover takes the place the layout gave the button since it was laid over it.
  ResetGlowButton->setGeometry(ResetOverloadButton->geometry());
  ResetGlowButton->show();
  ResetGlowButton->raise();
  ResetGlowButton->SetGlowing(true);
  OnWarning(
      "Detector 1 shows an overload\r\n\r\nLamp intensity is reduced.\r\nTo reset the overload and enable "
      "the "
      "detector press the \"Reset Detector Overload\" Button");
}

void TFindSampleWin::ResetOverloadButtonClick() {
  // The detector is reset before the cover is taken away.
  if (OnResetDetector) OnResetDetector();
  ResetGlowButton->SetGlowing(false);
  ResetGlowButton->hide();
}

// Starts the spiral scan, or stops one that is running. The loop handles GUI events while the
// stage moves, so a second click enters this method while the first call is still in its loop. The
// inner call only clears `FTornadoRunning` and returns; the outer one sees that, leaves the loop
// and tidies up.
void TFindSampleWin::TornadoScanButtonClick() {
  const std::optional<QSizeF> field = CameraFieldUm ? CameraFieldUm() : std::nullopt;
  if (!field || !HasSampleStage) {
    OnError(std::string("Error start Spiral Scan SidePort: ") + (field ? "True" : "False") +
            " Sample Stage: " + (HasSampleStage ? "True" : "False"));
    return;
  }
  // The pad and the scan would both drive the stage, so the pad is switched off first.
  if (UseGamePad->isChecked()) UseGamePad->setChecked(false);
  if (FTornadoRunning) {
    FTornadoRunning = false;  // the scan ends after its current tile
    return;
  }
  // Read before any state is changed, so a return without limits needs no tidying up.
  const std::optional<TStageLimits> limits = ReadSpiralStageLimits();
  if (!limits) return;
  FImages.Forget();  // the scan gets its own "SpiralScan_" entry
  FTornadoRunning = true;
  FMissedPictures = 0;
  SnapButton->setEnabled(false);
  TornadoScanButton->setText("Stop");
  Joy->setEnabled(false);
  int32_t x = 0, y = 0;
  ReadSampleStagePosition(x, y);
  const std::optional<TSpiralScanPlan> plan =
      PlanSpiralScan(*limits, QPoint(x, y), float(field->width()), float(field->height()));
  if (!plan) {
    OnError("Camera not calibrated");
  } else {
    // The spiral works in whole tiles and starts from the offset that the plan gives; `Position`
    // turns a tile into a stage position.
    TTornadoScan spiral(plan->NX, plan->NY);
    spiral.FOffsetX = plan->IX;
    spiral.FOffsetY = plan->IY;
    QPoint offset = spiral.StartTornado();
    do {
      // The GUI runs while the stage moves, so "Stop" can be pressed.
      const TStageWaitResult moved = MoveStageAndWait(plan->Position(offset), StageMoveTimeoutMs, [this] {
        QCoreApplication::processEvents();
        return FTornadoRunning;
      });
      if (moved == swRefused) OnError("Error set sample stage");
      if (moved == swTimedOut)
        OnError("The sample stage did not reach its position in time: the spiral scan ends");
      // A move that was refused, timed out or stopped by the user ends the scan without a picture
      // of that tile.
      if (moved != swDone) break;
      if (OnSnapshot) OnSnapshot();
      offset = spiral.GetNextPoint();
    } while (offset != QPoint(0, 0) && FTornadoRunning);
  }
  // Every way out of the scan passes here, including a missing plan, so the controls always come
  // back.
  Joy->setEnabled(true);
  FImages.Forget();
  FTornadoRunning = false;
  SnapButton->setEnabled(true);
  TornadoScanButton->setText("Spiral Scan");
  if (FMissedPictures > 0)
    OnError("The camera delivered no picture at " + std::to_string(FMissedPictures) +
            " tiles of the spiral scan: they were skipped");
}

}  // namespace vsk

namespace vsk {

TSettingsManager* TFindSampleWin::SettingsStore() const {
  // The answer can be null when there are no GUI settings either; the callers then do nothing.
  return FStore != nullptr ? FStore : GUISettings();
}

void TFindSampleWin::InitConfig(THandleList& SettList) {
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  // Every measurement frame hands its list over, but a setting registers only once: the later
  // frames get the handles the first one registered.
  const auto handle = [&](const char* Group, const char* Name, auto Register) {
    uint64_t h = s->GetSettingsHandle(Group, Name);
    if (h == kNoSetting) h = Register(Group, Name);
    return SettList.AddHandle(h);
  };
  const auto boolean = [&](const char* G, const char* N) { return s->RegisterBool(G, N, false); };
  SettInvertX = handle("GamePad", "InvertX", boolean);
  SettInvertY = handle("GamePad", "InvertY", boolean);
  SettDICPixels =
      handle("DIC", "Pixels", [&](const char* G, const char* N) { return s->RegisterInteger(G, N, 256); });
}

void TFindSampleWin::ReloadSettings() {
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  InvertX->setChecked(s->GetBool(SettInvertX, InvertX->isChecked()));
  InvertY->setChecked(s->GetBool(SettInvertY, InvertY->isChecked()));
  const int64_t pixels = s->GetInteger(SettDICPixels, 256);
  // A stored size without a button, such as 300, falls back to 256. The buttons form an exclusive
  // group, so checking one releases the others.
  QToolButton* pressed = SizeButtons[1];
  for (QToolButton* b : SizeButtons)
    if (b->property("Tag").toInt() == pixels) pressed = b;
  pressed->setChecked(true);
}

void TFindSampleWin::StoreConfig() {
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  s->SetBool(SettInvertX, InvertX->isChecked());
  s->SetBool(SettInvertY, InvertY->isChecked());
  s->SetInteger(SettDICPixels, ScanPixels());
}

void TFindSampleWin::ResetSettings() {
  InvertX->setChecked(false);
  InvertY->setChecked(false);
  SizeButtons[1]->setChecked(true);
}

int32_t TFindSampleWin::ScanPixels() const {
  for (QToolButton* b : SizeButtons)
    if (b->isChecked()) return b->property("Tag").toInt();
  // Reached only if no size button is pressed.
  return 256;
}

void TFindSampleWin::EnableModeButtons(bool Enabled) {
  // The point detector button is left out: it is the mode the scan runs in, and the others would
  // move the beam path during the scan.
  for (TSidePortMode m : {smTransmission, smEpi, smDIC}) ModeButtons[m]->setEnabled(Enabled);
}

// Starts the point detector scan, or asks a running one to stop. A stop only halts the scanner and
// the counting unit; the last image and the release of the measurement are left to
// `MeasTimerTimer`, which calls `EndScanMeasurement`. A start that fails at any step shows the
// error and returns the buttons to their idle state.
void TFindSampleWin::ScanStartButtonClick() {
  TScanner* galvo = Galvo ? Galvo() : nullptr;
  TTCSPCDevice* tcspc = TCSPC ? TCSPC() : nullptr;
  if (FScanRunning) {
    Debug("stop pressed");
    // The scan's own scanner: the active one may be the piezo while the galvo sweeps.
    if (TScanner* scanner = FDICMeasurement ? FDICMeasurement->Scanner() : CurrentScanner())
      scanner->ScanStop();
    if (tcspc != nullptr) {
      overview::LogDebug(glsInfo, "TCSPC End Measurement in FindSampleWin.ScanStart");
      tcspc->EndMeasurement();
    }
    FScanRunning = false;
    ScanStartButton->setEnabled(false);  // the poll ends the scan and enables it again
    return;
  }
  // Disabled for the whole preparation and enabled again on each way out, as "Stop" after success
  // and as "Start" after a failure.
  ScanStartButton->setEnabled(false);
  overview::LogDebug(glsInfo, "Start DIC measurement with point detector");
  if (OnResetDetector) OnResetDetector();  // detector 1 on
  if (galvo == nullptr || tcspc == nullptr) {
    OnError("Prepare measurement failed: no galvo scanner or TCSPC unit");
    ScanStartButton->setEnabled(true);
    return;
  }
  const TScanRange range = galvo->GetScanRange();
  TScanParameter& p = galvo->ScanParameter();
  const int32_t n = ScanPixels();
  // The bitmap gets the size of the scan, and the previous picture is gone from here on.
  FScanBitmap = QImage(n, n, QImage::Format_RGB32);
  FScanBitmap.fill(Qt::black);
  // The scan covers the galvo's whole range. From -40 to 40 it starts at -40 with a length of 80,
  // and with 256 pixels each is 0.3125 wide. The size buttons therefore change the resolution and
  // not the field.
  p.StartPoint.x = float(range.X.MinV);
  p.StartPoint.y = float(range.Y.MinV);
  p.FastAxis = aiX;
  p.SlowAxis = aiY;
  p.FastPixels = n;
  p.SlowPixels = n;
  p.FastLength = float(std::abs(range.X.MaxV - range.X.MinV));
  p.SlowLength = float(std::abs(range.Y.MaxV - range.Y.MinV));
  p.IsBidirectional = false;
  p.NumberOfFrames = -1;  // until stopped
  p.TimePerPixel = 0;
  // The start height is taken from the present focus, so that the scan runs in the plane the user
  // is looking at.
  if (TScanner* active = CurrentScanner();
      active != nullptr && active->ScannerOptions().Contains(asUseZAxis)) {
    float z = 0;
    if (active->GetPos(aiZ, z)) active->ScanParameter().StartPoint.z = z;
  }
  // Called once all the parameters are in place, and before the measurement is prepared with them.
  galvo->CheckScanParameter();

  FDICMeasurement = std::make_unique<TMeasurement>();
  FDICMeasurement->SetTCSPC(tcspc);
  FDICMeasurement->SetScanner(galvo);
  // The longest time the unit allows, because the scan is meant to run until it is stopped and the
  // poll ends it as soon as the counting unit is no longer running.
  tcspc->SetAcqTime(tcspc->GetValueRange(dpAcqTime).MaxValue);
  FDICMeasurement->SetMeasMode(mmImage);
  FDICMeasurement->SetWriteWJF(false);
  // Writing is switched off for both formats but the analysis is on: `GetScanImage` takes its
  // picture from that analysis.
  FDICMeasurement->SetAnalyseSDVR(true);
  FDICMeasurement->SetWriteSDVR(false);
  if (!FDICMeasurement->PrepareMeasurement()) {
    const std::string error = FDICMeasurement->LastError();
    overview::LogDebug(glsError, "Prepare DIC measurement failed: " + error);
    OnError("Prepare measurement failed: " + error);
  } else {
    if (auto* writer = dynamic_cast<TSDVRWriterAnalysis*>(FDICMeasurement->SDVRWriter())) {
      // Existing analyses are dropped, so the one added next is the first, which `GetScanImage`
      // reads at index 0. Its channel set is emptied before a single channel is chosen.
      writer->SetFastAnalysis(0);
      const int32_t i = writer->AddFastAnalysis();
      writer->FastAnalysis()[size_t(i)].Channels.reset();
      writer->FastAnalysis()[size_t(i)].Channels.set(0);
    }
    if (!FDICMeasurement->StartMeasurement()) {
      const std::string error = FDICMeasurement->LastError();
      overview::LogDebug(glsError, "Start DIC measurement failed: " + error);
      OnError("Start measurement failed: " + error);
    } else {
      ScanStartButton->setText("Stop");
      FScanRunning = true;
      MeasTimer.start();
      ScanImageToOverview->setEnabled(true);
      EnableModeButtons(false);
    }
  }
  // Both failures above end here. The unused measurement is released, as an existing one means
  // elsewhere that a scan is in progress.
  if (!FScanRunning) {
    FDICMeasurement.reset();
    ScanStartButton->setText("Start");
    EnableModeButtons(true);
  }
  ScanStartButton->setEnabled(true);
}

void TFindSampleWin::MeasTimerTimer() {
  MeasTimer.stop();
  try {
    if (!FDICMeasurement) {
      FScanRunning = false;
    } else {
      // The picture is fetched before the state is checked, so each poll shows the latest lines
      // even if it is the last one.
      GetScanImage();
      TTCSPCDevice* tcspc = FDICMeasurement->TCSPC();
      TScanner* galvo = FDICMeasurement->Scanner();
      if (tcspc == nullptr || !tcspc->GetIsRunning() || galvo == nullptr || !galvo->IsScanning())
        FScanRunning = false;
    }
  } catch (const std::exception& e) {
    overview::LogDebug(glsError, std::string("TFindSampleWin: ") + e.what());
    // An exception must not leave a timer handler; it is logged and treated as the end of the
    // scan.
    FScanRunning = false;
  }
  if (FScanRunning)
    MeasTimer.start();
  else
    EndScanMeasurement();
}

// Called by the poll and by `Finish`. Without a measurement it only returns the buttons to their
// idle state, so a second call does no harm.
void TFindSampleWin::EndScanMeasurement() {
  MeasTimer.stop();
  if (FDICMeasurement) {
    Debug("End scan measurement " + FDICMeasurement->LastError());
    ScanStartButton->setEnabled(false);
    FScanRunning = false;
    FDICMeasurement->StopMeasurement(false);
    // Fetched after the stop and before the release: the writer belongs to the measurement, and
    // the lines since the last poll would be missing otherwise.
    GetScanImage();
    FDICMeasurement.reset();
  }
  ScanStartButton->setText("Start");
  ScanStartButton->setEnabled(true);
  EnableModeButtons(true);
}

void TFindSampleWin::GetScanImage() {
  auto* writer =
      FDICMeasurement ? dynamic_cast<TSDVRWriterAnalysis*>(FDICMeasurement->SDVRWriter()) : nullptr;
  // Nothing is read when there is no writer of this type or it has no analysis; the picture shown
  // before then stays.
  if (writer == nullptr || writer->GetFastAnalysis() < 1) return;
  writer->GetIntImage(0, FIntImage, FProps);
  if (FIntImage.empty()) return;  // the bitmap stays black until the writer has an image
  int64_t minimum = 0, maximum = 0;
  // The grey scale runs from the smallest to the largest count of this image, so a weak picture is
  // as rich in contrast as a strong one, and the brightness of two pictures cannot be compared.
  GetMinMax(FIntImage, FProps, minimum, maximum);
  DrawGrayBitmapFixed(FIntImage, FProps, FScanBitmap, float(minimum), float(maximum));
  FHasImage = true;
  ScanPB->update();
}

void TFindSampleWin::ScanImageToOverviewClick() {
  if (FOverView == nullptr) return;
  Debug("DIC Scan image to Overview");
  TVMRCameraBitmap* image = FImages.NewImage(*FOverView, "Images_");
  if (image == nullptr) {
    OnError("The images folder could not be made: the scan image was not stored");
    return;
  }
  const std::string mode = SidePortModeToStr(FSideMode);
  image->SetName(mode + " " + std::to_string(FImages.Catalog()->Count()));
  SetPicture(*image, FScanBitmap);
  TagCameraImage(*image, mode, false, {}, DeviceValuesXML ? DeviceValuesXML() : std::string());
  TScanImageField field;
  // The field comes from the parameters that `ScanStartButtonClick` set on the galvo: start,
  // lengths and pixels. Without a galvo it keeps its default values.
  if (TScanner* galvo = Galvo ? Galvo() : nullptr) {
    const TScanParameter& p = galvo->ScanParameter();
    field = {p.StartPoint.x, p.StartPoint.y, p.FastLength, p.SlowLength, p.FastPixels};
  }
  PlaceScanImage(*image, field, QPoint(FScanBitmap.width(), FScanBitmap.height()), ReadStagePositionUm());
  // As with a camera snapshot, a failed save is logged and the image is added to the overview all
  // the same.
  if (!image->SaveToFile()) overview::LogDebug(glsError, "TFindSampleWin: the scan image could not be saved");
  WriteFolderIconOnce(*image);
  FImages.AddToOverview(*FOverView, image);
}

}  // namespace vsk
