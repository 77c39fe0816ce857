/*
 * Builds a service window in which each button reads or writes instrument hardware directly and
 * reports the outcome in a message box. Handlers fetch the system, the scanners and the cameras
 * anew on each click and give up or say so when one is absent, so the window can exist before the
 * hardware does. HardwareInitialized must run after start-up: it shows the position group, sets
 * its limits and fills the two parameter grids. An edit in a grid runs through GridItemChanged and
 * ApplyConfigParamText into the scanner's configuration, with FFilling keeping programmatic fills
 * out of that path. Stage range changes share SetSampleRange, and a device restart runs from the
 * list dialog through ReInitListClick, which polls until the device leaves its running state.
 */
#include "instrument/gui/BadMeasWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

#include "devices/ScannerHelper.h"
#include "devices/UEyeCamera.h"
#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "foundation/gui/ParamEdit.h"
#include "instrument/automation/AutomationField.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/devices/StageDevices.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/ScanCamCalibration.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/System.h"

namespace vsk {

namespace {

// One minute is the limit handed to SetValueAndWait for the stage homing.
constexpr uint32_t kStageWaitMs = 60000;

// A null system or microscope body gives null, so callers need to test just the final pointer.
TSampleStage* StageOf(TSystem* System) {
  TMicBody* body = System != nullptr ? System->GetMicBody() : nullptr;
  return body != nullptr ? body->GetSampleStage() : nullptr;
}

TSecureBox* SecureBoxOf(TSystem* System) {
  TMicControl* control = System != nullptr ? System->GetMicControl() : nullptr;
  return control != nullptr ? control->GetSecureBox() : nullptr;
}

void Message(const std::string& Text) {
  ShowAutomationMessage(Text);
}

// Lets window messages run for `Ms` milliseconds.
void PauseWithMessages(int Ms) {
  QEventLoop loop;
  QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// std::lround rounds halves away from zero, so 24.5 becomes "25"; the locale plays no part.
std::string Rounded(float Value) {
  return std::to_string(static_cast<int64_t>(std::lround(Value)));
}

QPushButton* Button(QWidget* Parent, const char* Text, int X, int Y, int W = 150) {
  auto* b = new QPushButton(Text, Parent);
  b->setGeometry(X, Y, W, 25);
  return b;
}

// Starts with no rows; FillGrid adds one per parameter, with the label in column 0 and the value
// in column 1. Column 0 takes 180 pixels and the value column stretches over the rest of the 330.
QTableWidget* Grid(QWidget* Parent, int X, int Y) {
  auto* grid = new QTableWidget(0, 2, Parent);
  grid->setGeometry(X, Y, 330, 260);
  grid->horizontalHeader()->setVisible(false);
  grid->verticalHeader()->setVisible(false);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setColumnWidth(0, 180);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  // Applying on commit: a half-typed number never reaches the scanner.
  grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
  return grid;
}

}  // namespace

// The class of the parameter decides the format. Floats use the default locale with three
// decimals, so 1.23456 shows as "1.235", or "1,235" where the comma is the decimal sign;
// ApplyConfigParamText parses with the same locale, and the two must stay in step. A parameter of
// another class, or a null one, gives an empty text because each dynamic_cast then yields null.
std::string ConfigParamText(const TConfigParameter& Config, int32_t Idx) {
  TGenericParam* p = Config.Param(Idx);
  if (auto* f = dynamic_cast<TFloatParam*>(p)) return QLocale().toString(f->Value(), 'f', 3).toStdString();
  if (auto* i = dynamic_cast<TIntParam*>(p)) return std::to_string(i->Value());
  if (auto* b = dynamic_cast<TBoolParam*>(p)) return b->Value() ? "True" : "False";
  if (auto* s = dynamic_cast<TStringParam*>(p)) return s->Value();
  return {};
}

// The inverse of ConfigParamText. The result stays false for a null or read-only parameter, for a
// class not listed here and for text that does not parse, and SetValue is not reached in these
// cases.
bool ApplyConfigParamText(TConfigParameter& Config, int32_t Idx, const std::string& Text) {
  TGenericParam* p = Config.Param(Idx);
  if (p == nullptr || p->ReadOnly) return false;
  const QString text = QString::fromStdString(Text).trimmed();
  bool ok = false;
  if (auto* f = dynamic_cast<TFloatParam*>(p)) {
    const float v = QLocale().toFloat(text, &ok);
    if (ok) f->SetValue(v);
  } else if (auto* i = dynamic_cast<TIntParam*>(p)) {
    // Whole numbers only: "12" is taken, while "12.5" fails the conversion and leaves the
    // parameter alone.
    const int v = text.toInt(&ok);
    if (ok) i->SetValue(v);
  } else if (auto* b = dynamic_cast<TBoolParam*>(p)) {
    // Either word is accepted in any case, and other text falls through to a number: "0" gives
    // false, "2" gives true, and "yes" is refused because ok stays false.
    if (text.compare("True", Qt::CaseInsensitive) == 0 || text.compare("False", Qt::CaseInsensitive) == 0) {
      ok = true;
      b->SetValue(text.compare("True", Qt::CaseInsensitive) == 0);
    } else if (const double v = QLocale().toDouble(text, &ok); ok) {
      b->SetValue(v != 0);
    }
  } else if (auto* s = dynamic_cast<TStringParam*>(p)) {
    ok = true;
    // Strings take the text as typed, with leading and trailing blanks, not the trimmed copy used
    // for the other classes.
    s->SetValue(Text);
  }
  return ok;
}

// Creates the widgets at fixed positions and wires them, without touching hardware. The two
// getters are kept and called later, so what they refer to must live as long as the window can use
// it.
TBadMeasWindow::TBadMeasWindow(QWidget* Parent, std::function<TSystem*()> System,
                               std::function<TCameraRoles()> Cameras)
    : QWidget(Parent, Qt::Window), FSystem(std::move(System)), FCameras(std::move(Cameras)) {
  setObjectName("BadMeasWindow");
  setWindowTitle("BadMeasWindow");
  resize(700, 640);

  PositionGroup = new QGroupBox("Position", this);
  PositionGroup->setGeometry(8, 8, 684, 90);
  // Each edit sits in a panel of its own, which is why HardwareInitialized hides the Z edit
  // through its parent widget. Limits are switched on here, but their values arrive only with the
  // scan range.
  auto edit = [this](int X, int Y) {
    auto* panel = new QWidget(PositionGroup);
    panel->setGeometry(X, Y, 150, 24);
    auto* e = new TFloatParamEdit(panel);
    e->setGeometry(panel->rect());
    e->SetDigits(3);
    e->SetParamUnit("µm");
    e->SetUseMin(true);
    e->SetUseMax(true);
    return e;
  };
  XPos = edit(30, 22);
  YPos = edit(200, 22);
  ZPos = edit(370, 22);
  for (auto [text, x] : {std::pair{"X", 12}, std::pair{"Y", 182}})
    (new QLabel(text, PositionGroup))->move(x, 26);
  ZLabel = new QLabel("Z", PositionGroup);
  ZLabel->move(352, 26);
  ZRangeLabel = new QLabel("Z range of the main scanner", PositionGroup);
  ZRangeLabel->move(370, 52);
  GoToButton = Button(PositionGroup, "GoTo", 530, 20, 70);
  GetPosButton = Button(PositionGroup, "GetPos", 604, 20, 70);

  ConfigParamsPI = Grid(this, 8, 106);
  ConfigParamsGalvo = Grid(this, 362, 106);
  Button1 = Button(this, "Update Scanner", 8, 372);

  FocusCamButton = Button(this, "Show Focus Camera", 8, 410);
  SidePortCamButton = Button(this, "Show Side Port Camera", 8, 440);
  CalibCam1Button = Button(this, "Show Pinhole Camera", 8, 470);
  CalibCam2Button = Button(this, "Show Laser beam Camera", 8, 500);
  SelectCamera = new QComboBox(this);
  // The order of the entries is the index order of the array in SelectedCamera; change both
  // together.
  SelectCamera->addItems({"Focus Camera", "Side Port Camera", "Pinhole Camera", "Laser beam Camera"});
  SelectCamera->setCurrentIndex(0);
  SelectCamera->setGeometry(170, 410, 150, 25);
  TransferEdit = new QSpinBox(this);
  // QSpinBox clamps what setValue receives to this range, so a rate of 1200 would show as 1000
  // here while the message of GetTransferBtnClick still gives 1200.
  TransferEdit->setRange(0, 1000);
  TransferEdit->setGeometry(170, 440, 150, 25);
  GetTransferBtn = Button(this, "Get", 170, 470, 73);
  SetTransferBtn = Button(this, "Set", 247, 470, 73);
  OptimizeTransfer = Button(this, "Optimize TransferRate", 170, 500);

  auto* stageGroup = new QGroupBox("Sample Stage", this);
  stageGroup->setGeometry(362, 400, 330, 160);
  SampleStageInitBtn = Button(stageGroup, "Sample Stage Init", 8, 22);
  Range25 = Button(stageGroup, "Range 2.5x2.5 mm", 8, 52);
  Range10 = Button(stageGroup, "Range 10x10 mm", 8, 82);
  RangeOdd10 = Button(stageGroup, "Range odd 10x10 mm", 8, 112);
  RangeFull = Button(stageGroup, "Full Range", 170, 52);
  ReadRange = Button(stageGroup, "ReadRange", 170, 82);
  ReInitDevice = Button(this, "ReInit Automation Device", 8, 570, 200);

  connect(GetPosButton, &QPushButton::clicked, this, [this] { GetPosButtonClick(); });
  connect(GoToButton, &QPushButton::clicked, this, [this] { GoToButtonClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(FocusCamButton, &QPushButton::clicked, this, [this] { FocusCamButtonClick(); });
  connect(SidePortCamButton, &QPushButton::clicked, this, [this] { SidePortCamButtonClick(); });
  connect(CalibCam1Button, &QPushButton::clicked, this, [this] { CalibCam1ButtonClick(); });
  connect(CalibCam2Button, &QPushButton::clicked, this, [this] { CalibCam2ButtonClick(); });
  connect(GetTransferBtn, &QPushButton::clicked, this, [this] { GetTransferBtnClick(); });
  connect(SetTransferBtn, &QPushButton::clicked, this, [this] { SetTransferBtnClick(); });
  connect(OptimizeTransfer, &QPushButton::clicked, this, [this] { OptimizeTransferClick(); });
  connect(SampleStageInitBtn, &QPushButton::clicked, this, [this] { SampleStageInitBtnClick(); });
  connect(Range25, &QPushButton::clicked, this, [this] { SetSampleRange(-1250, 1250, -1250, 1250); });
  connect(Range10, &QPushButton::clicked, this, [this] { SetSampleRange(-5000, 5000, -5000, 5000); });
  // Still 10000 wide in both axes, but off centre: the middle of -4000 to 6000 is 1000, and that
  // of -7000 to 3000 is -2000.
  connect(RangeOdd10, &QPushButton::clicked, this, [this] { SetSampleRange(-4000, 6000, -7000, 3000); });
  connect(RangeFull, &QPushButton::clicked, this, [this] { RangeFullClick(); });
  connect(ReadRange, &QPushButton::clicked, this, [this] { ReadRangeClick(); });
  connect(ReInitDevice, &QPushButton::clicked, this, [this] { ReInitDeviceClick(); });
  // Both grids share one handler, so the lambda passes the grid along; GridItemChanged needs it to
  // choose the scanner.
  for (QTableWidget* grid : {ConfigParamsPI, ConfigParamsGalvo})
    connect(grid, &QTableWidget::itemChanged, this,
            [this, grid](QTableWidgetItem* item) { GridItemChanged(grid, item); });
  // Hidden until HardwareInitialized finds a scanner, since the edits have no limits from a scan
  // range before that.
  PositionGroup->hide();
}

// A getter given to the constructor has the last word: when it returns null there is no fall back
// to the program's own instrument object.
TSystem* TBadMeasWindow::System() const {
  if (FSystem) return FSystem();
  TDVAI* dvai = DVAI();
  return dvai != nullptr ? &dvai->System() : nullptr;
}

TCameraRoles TBadMeasWindow::Cameras() const {
  return FCameras ? FCameras() : BootCameras();
}

// Any answer other than Yes counts as a refusal, including one from OnQuestion, which replaces the
// message box when it is set. The const_cast is needed because QMessageBox wants a non-const
// parent.
bool TBadMeasWindow::Ask(const std::string& Text) const {
  if (OnQuestion) return OnQuestion(Text);
  return QMessageBox::warning(const_cast<TBadMeasWindow*>(this), "Warning", QString::fromStdString(Text),
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// The cameras are looked up again at each show, so a button follows a camera that came or went
// while the window was hidden; a change while it is open shows at the next show event.
void TBadMeasWindow::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  const TCameraRoles cams = Cameras();
  FocusCamButton->setEnabled(cams.FocusCamera != nullptr);
  SidePortCamButton->setEnabled(cams.SideportCamera != nullptr);
  CalibCam1Button->setEnabled(cams.PinholeCamera != nullptr);
  CalibCam2Button->setEnabled(cams.LaserbeamCamera != nullptr);
}

// Can be called again: the limits are overwritten and the grids rebuilt. With no current scanner
// it hides the position group and leaves the grids as they are.
void TBadMeasWindow::HardwareInitialized() {
  TScanner* scanner = CurrentScanner();
  PositionGroup->setVisible(scanner != nullptr);
  if (scanner == nullptr) return;
  const TScanRange range = scanner->GetScanRange();
  // The scan range is in metres and the edits are in µm, so a limit of 50e-6 becomes 50.
  // GetPosButtonClick and GoToButtonClick use the same factor.
  XPos->SetMinValue(range.X.MinV * 1e6);
  XPos->SetMaxValue(range.X.MaxV * 1e6);
  YPos->SetMinValue(range.Y.MinV * 1e6);
  YPos->SetMaxValue(range.Y.MaxV * 1e6);
  // Z is optional. Without this option the edit's panel and both labels disappear and the Z limits
  // are not set.
  const bool z = scanner->ScannerOptions().Contains(asUseZAxis);
  for (QWidget* w : {static_cast<QWidget*>(ZPos->parentWidget()), static_cast<QWidget*>(ZLabel),
                     static_cast<QWidget*>(ZRangeLabel)})
    w->setVisible(z);
  if (z) {
    ZPos->SetMinValue(range.Z.MinV * 1e6);
    ZPos->SetMaxValue(range.Z.MaxV * 1e6);
  }
  FillGrids();
}

void TBadMeasWindow::Button1Click() {
  FillGrids();
}

void TBadMeasWindow::FillGrids() {
  FillGrid(ConfigParamsPI, PiezoScanner());
  FillGrid(ConfigParamsGalvo, GalvoScanner());
}

// Rebuilds a grid from scratch, one row per parameter in index order. GridItemChanged relies on
// this, as it takes the row of an edited cell for the parameter index. A null scanner leaves the
// grid empty.
void TBadMeasWindow::FillGrid(QTableWidget* Grid, TScanner* Scanner) {
  // QTableWidget emits itemChanged for setItem too. Without this flag each inserted value would be
  // written back to the scanner, rounded to three decimals, and saved.
  FFilling = true;
  Grid->clearContents();
  Grid->setRowCount(0);
  if (Scanner != nullptr) {
    TConfigParameter& config = Scanner->ConfigParameter();
    Grid->setRowCount(config.ParamCount());
    for (int32_t i = 0; i < config.ParamCount(); ++i) {
      TGenericParam* p = config.Param(i);
      auto* label = new QTableWidgetItem(QString::fromStdString(p->PLabel));
      label->setFlags(Qt::ItemIsEnabled);
      Grid->setItem(i, 0, label);
      auto* value = new QTableWidgetItem(QString::fromStdString(ConfigParamText(config, i)));
      // Read-only parameters stay visible but get no editable flag; ApplyConfigParamText refuses
      // them as well.
      value->setFlags(p->ReadOnly ? Qt::ItemIsEnabled
                                  : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
      Grid->setItem(i, 1, value);
    }
  }
  FFilling = false;
}

// Writes an edited value to the scanner behind the grid. Changes made by FillGrid and changes in
// the label column are ignored.
void TBadMeasWindow::GridItemChanged(QTableWidget* Grid, QTableWidgetItem* Item) {
  if (FFilling || Item == nullptr || Item->column() != 1) return;
  TScanner* scanner = Grid == ConfigParamsPI ? PiezoScanner() : GalvoScanner();
  if (scanner == nullptr) return;
  // Text that does not parse ends here, so settings are saved only after a value was handed to the
  // parameter.
  if (!ApplyConfigParamText(scanner->ConfigParameter(), Item->row(), Item->text().toStdString())) return;
  // Runs after edits in either grid, the galvo one included.
  SavePISettings();
}

// Shows the position the scanner reports, in µm. On failure the edits keep their former values and
// the scanner's own error text is shown.
void TBadMeasWindow::GetPosButtonClick() {
  TScanner* scanner = CurrentScanner();
  if (scanner == nullptr) return;
  float x = 0, y = 0, z = 0;
  if (!scanner->GetPos(x, y, z)) {
    Message("ERROR GetPos " + scanner->LastError());
    return;
  }
  XPos->SetValue(x * 1e6);
  YPos->SetValue(y * 1e6);
  ZPos->SetValue(z * 1e6);
}

void TBadMeasWindow::GoToButtonClick() {
  TScanner* scanner = CurrentScanner();
  if (scanner == nullptr) return;
  // All three axes go out in one call, Z included even when its edit is hidden; an entry of 12.5
  // µm is sent as 12.5e-6 m.
  if (!scanner->GotoPos(static_cast<float>(XPos->Value() * 1e-6), static_cast<float>(YPos->Value() * 1e-6),
                        static_cast<float>(ZPos->Value() * 1e-6))) {
    Message(scanner->LastError());
    return;
  }
  // Gives the scanner 100 ms to move before the position is read back, so the edits then show what
  // it reports and not what was asked for. The window keeps handling messages meanwhile.
  PauseWithMessages(100);
  GetPosButtonClick();
}

// Opens the camera's window and, on request, puts the camera into a fixed state: automatic
// exposure and frame rate, manual gain of 100, no boost. Automatic gain is turned off before the
// manual value is set. FocusCamButtonClick passes false, so the focus camera keeps its settings.
void TBadMeasWindow::ShowCamera(TCamera* Camera, bool SetDefaults) {
  if (Camera == nullptr) return;
  Camera->OpenExternalWindow();
  if (!SetDefaults) return;
  Camera->SetAutoIntegrationTime(true);
  Camera->SetAutoGain(false);
  Camera->SetAutoFramesPerSecond(true);
  Camera->SetGain(100);
  Camera->SetGainBoost(false);
}

void TBadMeasWindow::FocusCamButtonClick() {
  ShowCamera(Cameras().FocusCamera, false);
}
void TBadMeasWindow::SidePortCamButtonClick() {
  ShowCamera(Cameras().SideportCamera, true);
}
void TBadMeasWindow::CalibCam1ButtonClick() {
  ShowCamera(Cameras().PinholeCamera, true);
}
void TBadMeasWindow::CalibCam2ButtonClick() {
  ShowCamera(Cameras().LaserbeamCamera, true);
}

// Gives null when nothing is selected, when the role has no camera, or when the camera is not a
// uEye one; the three transfer-rate handlers then do nothing.
TCamera* TBadMeasWindow::SelectedCamera() const {
  const TCameraRoles cams = Cameras();
  TCamera* const byIndex[] = {cams.FocusCamera, cams.SideportCamera, cams.PinholeCamera,
                              cams.LaserbeamCamera};
  const int i = SelectCamera->currentIndex();
  TCamera* camera = i >= 0 && i < 4 ? byIndex[i] : nullptr;
  // The transfer rate is a setting of the uEye driver only.
  return dynamic_cast<TIDSuEyeCamera*>(camera);
}

void TBadMeasWindow::GetTransferBtnClick() {
  TCamera* camera = SelectedCamera();
  if (camera == nullptr) return;
  // The rate is rounded to a whole number for the spin box and the message, so 24.5 reads as 25.
  const float value = camera->TransferRate();
  TransferEdit->setValue(static_cast<int>(std::lround(value)));
  const cam::TValueRange range = camera->GetValueRange(cpTransferRate);
  Message("Current Value: " + Rounded(value) + " \r\n" + "Allowed Range: " + Rounded(range.MinValue) + " - " +
          Rounded(range.MaxValue));
}

void TBadMeasWindow::OptimizeTransferClick() {
  // The static_cast holds because SelectedCamera returns either null or a TIDSuEyeCamera;
  // loosening that filter would break this line.
  auto* camera = static_cast<TIDSuEyeCamera*>(SelectedCamera());
  if (camera == nullptr) return;
  camera->OpenExternalWindow();
  // Events are handled, then again after 100 ms, so that the freshly opened camera window can
  // process its pending messages before the timing is determined. The sleep itself blocks the GUI
  // thread.
  QApplication::processEvents();
  QThread::msleep(100);
  QApplication::processEvents();
  const int32_t optimal = camera->OptimalCameraTiming();
  Message("Optimal Transfer Rate: " + std::to_string(optimal) + " (not set)");
  // The value is only offered in the spin box; the user applies it with the Set button.
  TransferEdit->setValue(optimal);
}

void TBadMeasWindow::SetTransferBtnClick() {
  TCamera* camera = SelectedCamera();
  if (camera == nullptr) return;
  camera->SetTransferRate(static_cast<float>(TransferEdit->value()));
  // Reads the rate back from the camera, since it may differ from the number requested.
  Message("Actually set to Value: " + Rounded(camera->TransferRate()));
}

// Homes the sample stage after a confirmation. It needs the secure box, the init field and the
// operation mode field, and stops with a message if one is absent. GetEnabled of the secure box
// must read true before the stage is started.
void TBadMeasWindow::SampleStageInitBtnClick() {
  TSystem* system = System();
  TSecureBox* box = SecureBoxOf(system);
  if (box == nullptr) {
    Message("No Secure Box found.");
    return;
  }
  TSampleStage* stage = StageOf(system);
  TField* initCenter = stage != nullptr ? stage->GetSampleStageInitCenter() : nullptr;
  TField* mode = stage != nullptr ? stage->GetSampleStageOperationMode() : nullptr;
  if (initCenter == nullptr || mode == nullptr) {
    Message("No Sample stage found.");
    return;
  }
  // Modes 2 and 3 count as initialized: found at the start they skip the homing, and after it any
  // other mode is reported by number.
  auto ready = [](int32_t m) { return m == 2 || m == 3; };
  int32_t m = -1;
  if (ReadLibraryInt(mode, m) && ready(m)) {
    Message("Sample stage is already initialized");
    return;
  }
  // The homing drives the stage to its ends: the user is asked every time, also when the secure
  // box already reports the objective retracted.
  for (;;) {
    if (!Ask("This function moves the Sample Stage to the extremes, make sure the objective is retracted"))
      return;
    bool enabled = false;
    // When the secure box cannot be read or reports false, the question comes again; the user
    // leaves the loop by answering anything but Yes.
    if (!ReadLibraryBool(box->GetEnabled(), enabled) || !enabled) continue;
    // Waits for the homing within kStageWaitMs. The init field must be a TAutomationField, as a
    // cast to a reference throws std::bad_cast for any other class.
    dynamic_cast<TAutomationField&>(*initCenter).SetValueAndWait(TVariant(true), kStageWaitMs);
    // Cleared first, so that the mode read before the homing cannot pass for the new one if this
    // reading fails.
    m = -1;
    ReadLibraryInt(mode, m);
    if (!ready(m)) Message("Sample stage is in operation mode " + std::to_string(m));
    return;
  }
}

// The four limits are written under one transaction handle and take effect through a single
// Execute. The error message covers an absent stage or field, a transaction that could not be
// created and a failed Execute alike.
void TBadMeasWindow::SetSampleRange(int32_t MinX, int32_t MaxX, int32_t MinY, int32_t MaxY) {
  TSampleStage* stage = StageOf(System());
  TField* xMin = stage != nullptr ? stage->GetSampleStageRangeXMin() : nullptr;
  TField* xMax = stage != nullptr ? stage->GetSampleStageRangeXMax() : nullptr;
  TField* yMin = stage != nullptr ? stage->GetSampleStageRangeYMin() : nullptr;
  TField* yMax = stage != nullptr ? stage->GetSampleStageRangeYMax() : nullptr;
  TPrepareSystem& win = PrepareSystemWin();
  bool ok = false;
  // The fields are tested before CreateTransaction, so no transaction is begun when one of the
  // four is absent.
  if (xMin != nullptr && xMax != nullptr && yMin != nullptr && yMax != nullptr &&
      win.CreateTransaction() == 0) {
    win.AutoDestroyTransaction = true;
    xMin->SetValue(TVariant(int64_t{MinX}), win.TransactionHandle);
    yMin->SetValue(TVariant(int64_t{MinY}), win.TransactionHandle);
    xMax->SetValue(TVariant(int64_t{MaxX}), win.TransactionHandle);
    yMax->SetValue(TVariant(int64_t{MaxY}), win.TransactionHandle);
    ok = win.Execute();
  }
  Message(ok ? "Set sample stage range done." : "Set sample stage range error.");
}

// Centres the full travel on zero: a hardware maximum of 100000 gives -50000 to 50000. Integer
// division drops an odd remainder, so 75001 gives -37500 to 37500. Nothing is written unless both
// maxima can be read.
void TBadMeasWindow::RangeFullClick() {
  TSampleStage* stage = StageOf(System());
  if (stage == nullptr) return;
  int32_t hwX = 0, hwY = 0;
  if (!ReadLibraryInt(stage->GetSampleStageHWMaxX(), hwX) ||
      !ReadLibraryInt(stage->GetSampleStageHWMaxY(), hwY))
    return;
  SetSampleRange(-(hwX / 2), hwX / 2, -(hwY / 2), hwY / 2);
}

// Collects the four limits into one message; a limit that cannot be read appears as an asterisk,
// so the others are still shown.
void TBadMeasWindow::ReadRangeClick() {
  TSampleStage* stage = StageOf(System());
  if (stage == nullptr) return;
  auto text = [](TField* f) {
    int32_t v = 0;
    return ReadLibraryInt(f, v) ? std::to_string(v) : std::string(" * ");
  };
  std::string msg =
      "Range X: " + text(stage->GetSampleStageRangeXMin()) + " - " + text(stage->GetSampleStageRangeXMax()) +
      "Range Y: " + text(stage->GetSampleStageRangeYMin()) + " - " + text(stage->GetSampleStageRangeYMax());
  int32_t valid = 0;
  // The validity is added only when the library call succeeds; otherwise the message ends after
  // the limits.
  if (DVDC_GetValueAsBool(stage->GetDBDeviceName(), "SessionLimits", -1, valid) == 0)
    msg += std::string(" Valid: ") + (valid != 0 ? "True" : "False");
  Message(msg);
}

// Lists the devices of the device-control library in a modal dialog; a double click restarts one
// through ReInitListClick. No dialog appears if the library cannot give its device count.
void TBadMeasWindow::ReInitDeviceClick() {
  QDialog window(this);
  window.setObjectName("ReInitList");
  window.resize(200, 400);
  auto* list = new QListWidget(&window);
  (new QVBoxLayout(&window))->addWidget(list);
  window.layout()->setContentsMargins(0, 0, 0, 0);
  TInitStatus status = isRunning;
  int32_t count = 0;
  if (DVDC_GetInitalizationStatus(status, count) != 0) return;
  for (int32_t i = 0; i < count; ++i) {
    PDeviceDescriptor d = nullptr;
    if (DVDC_GetDeviceDescription(i, d) != 0 || d == nullptr) continue;
    auto* item =
        new QListWidgetItem(QString::fromLatin1(d->Name, static_cast<int>(strnlen(d->Name, sizeof d->Name))));
    // Unreadable devices are skipped, so a row is not the device index: if device 1 of 0 to 2 is
    // skipped, row 1 holds device 2. The index therefore travels with the item.
    item->setData(Qt::UserRole, i);
    list->addItem(item);
  }
  connect(list, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { ReInitListClick(item); });
  // Points to a dialog on the stack, so it is valid only while exec runs and is cleared right
  // after. ReInitListClick closes the list through it.
  ReInitWindow = &window;
  window.exec();
  ReInitWindow = nullptr;
}

// Starts the device again, waits until its status is no longer dsInitRunning, then reports the
// final status. It runs inside the list dialog's exec and opens a nested wait of its own.
void TBadMeasWindow::ReInitListClick(QListWidgetItem* Item) {
  if (Item == nullptr) return;
  const int32_t index = Item->data(Qt::UserRole).toInt();
  const std::string name = Item->text().toStdString();
  LogDebug(GUILogSource(), "Reinit Device number: " + std::to_string(index));
  auto errorText = [](int32_t code) {
    std::string text;
    DVDC_GetErrorText(code, text);
    return text;
  };
  // If the restart cannot even begin, the list stays open so that another device can be chosen.
  if (const int32_t code = DVDC_InitDevice(index); code != 0) {
    Message("Error starting InitDevice for Device " + name + "(" + std::to_string(index) +
            ") Message: " + errorText(code));
    return;
  }
  // The prepare-system window shows while the device starts again; a timer polls its status.
  TDeviceDescriptor last{};
  bool readable = false;
  // Returns true when waiting is over, which includes a descriptor that can no longer be read. The
  // descriptor is copied into last, so the report below does not depend on the library's pointer.
  auto poll = [&] {
    PDeviceDescriptor d = nullptr;
    readable = DVDC_GetDeviceDescription(index, d) == 0 && d != nullptr;
    if (readable) last = *d;
    return !readable || last.DeviceStatus != ::dsInitRunning;
  };
  // The first poll happens at once, so a device that is already finished brings up no window.
  if (!poll()) {
    TPrepareSystemView* view = PrepareSystemWin().View();
    QTimer timer;
    timer.setInterval(25);
    bool finished = false;
    connect(&timer, &QTimer::timeout, this, [&] {
      // The finished flag keeps later ticks from polling again or closing the view a second time.
      if (finished || !poll()) return;
      finished = true;
      if (view != nullptr && view->IsShowing()) view->CloseOK();
    });
    // Must start before the blocking call below, because it is the timer that ends the wait.
    timer.start();
    if (view != nullptr) {
      view->ShowModal();
    } else {
      QEventLoop loop;
      // Without a view a plain event loop does the waiting. This slot was connected after the
      // polling one and Qt calls slots in connection order, so it sees finished in the same tick.
      connect(&timer, &QTimer::timeout, &loop, [&] {
        if (finished) loop.quit();
      });
      loop.exec();
    }
    timer.stop();
  }
  // No outcome is reported if the descriptor became unreadable, or if the status is none of the
  // three below, such as one still running when ShowModal returned early.
  if (readable) {
    switch (last.DeviceStatus) {
      case ::dsOk:
        Message("Device Reinit successful.");
        break;
      case ::dsError:
        Message("Device showed error during Reinit: " + errorText(last.LastErrorCode));
        break;
      case ::dsMissing:
        Message("Unable to reconnect to device, device is now missing. " + errorText(last.LastErrorCode));
        break;
      default:
        break;
    }
  }
  // Closes the list after a restart that was begun, whatever its outcome. The pointer is null when
  // this method is called without the dialog.
  if (ReInitWindow != nullptr) ReInitWindow->accept();
}

}  // namespace vsk
