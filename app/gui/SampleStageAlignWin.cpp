/*
 * Leads the user through levelling a sample stage: three points are focused near one corner, a
 * screw adjustment is calculated from them, and a report then measures z at all four corners.
 * Showing the window runs Step0_Init, which checks the devices and brings the focus camera's
 * picture into PanelCam. From there BtnNext drives a state machine: FAlignStep selects the step,
 * and FReportStep the stage of the report. Most steps first record the point the user has just
 * focused and then move to the next one. A step puts its failure text in FLastError before trying
 * something and clears it on success, so the text left over is the error to show.
 */
#include "app/gui/SampleStageAlignWin.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QEventLoop>
#include <QMessageBox>
#include <QMouseEvent>

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "devices/ScannerInterface.h"
#include "foundation/DVDCImport.h"
#include "foundation/gui/ParamEdit.h"
#include "instrument/automation/AutomationField.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/devices/StageDevices.h"
#include "instrument/startup/BootUp.h"
#include "instrument/system/System.h"

namespace vsk {

namespace {

constexpr uint32_t kStageMoveTimeoutMs = 60000;
constexpr const char* kFocusManual = "Please focus with the manual z-drive and press \"Next\" when done.\r\n";
constexpr const char* kFocusPiezo = "Please focus with the z-piezo and press \"Next\" when done.\r\n";
constexpr const char* kMoveWarning = "Moving sample stage now. Make sure the objective is down!";

// Marker positions of the red "x" over the stage picture: the corners, then Btest and Ctest.
constexpr std::array<QPoint, 4> kCornerMarkers = {QPoint(228, 108), QPoint(480, 108), QPoint(228, 216),
                                                  QPoint(480, 216)};
constexpr QPoint kBtestMarker(312, 108);
constexpr QPoint kCtestMarker(228, 156);

// Pattern must take exactly one int. The result is cut at 255 characters.
std::string Format(const char* Pattern, int32_t Value) {
  char text[256];
  std::snprintf(text, sizeof text, Pattern, Value);
  return text;
}

// The limits are set and switched on before the value goes in. Edit has to offer the setters used
// here, which both the integer and the float edit do.
template <class Edit>
Edit* MakeEdit(QWidget* Parent, int X, int Y, const char* Unit, double Min, double Max, double Value) {
  auto* e = new Edit(Parent);
  e->setGeometry(X, Y, 80, 24);
  e->SetParamUnit(Unit);
  e->SetMinValue(Min);
  e->SetMaxValue(Max);
  e->SetUseMin(true);
  e->SetUseMax(true);
  e->SetValue(Value);
  return e;
}

}  // namespace

TSampleStageAlignWin::TSampleStageAlignWin(QWidget* Parent, std::function<TCameraRoles()> Cameras)
    : QWidget(Parent, Qt::Window), FCameras(std::move(Cameras)), FWait(AutomationWait()) {
  setObjectName("SampleStageAlignWin");
  setWindowTitle("SampleStageAlignWin");
  resize(1100, 620);

  auto* left = new QWidget(this);
  left->setGeometry(0, 0, 560, 620);
  Image1 = new QLabel(left);
  Image1->setGeometry(210, 80, 310, 170);
  Image1->setStyleSheet("border: 1px solid gray; background: #e8e8e8;");
  LabelX = new QLabel("x", left);
  LabelX->setStyleSheet("color: red; font-weight: bold;");
  LabelX->hide();

  auto label = [left](const char* Text, int Y) {
    auto* l = new QLabel(Text, left);
    l->move(8, Y + 4);
  };
  label("Position z-Piezo", 8);
  // The limits of 0 to 0 are placeholders. Step0_Init replaces them with the scanner's z range and
  // only then makes the field writable.
  FSpinEditPiezo = MakeEdit<TFloatParamEdit>(left, 120, 8, "µm", 0, 0, 0);
  FSpinEditPiezo->SetDigits(2);
  FSpinEditPiezo->resize(110, 24);
  FSpinEditPiezo->SetReadOnly(true);
  LabelPiezoRealValue = new QLabel("0.00 µm", left);
  LabelPiezoRealValue->setGeometry(240, 12, 120, 18);
  label("Range X Max", 40);
  FSpinEditRangeX = MakeEdit<TIntParamEdit>(left, 120, 40, "mm", 1, 36, 36);
  label("Range Y Max", 72);
  FSpinEditRangeY = MakeEdit<TIntParamEdit>(left, 120, 72, "mm", 1, 10, 10);
  label("Small Range", 104);
  FSpinEditTestRange = MakeEdit<TIntParamEdit>(left, 120, 104, "mm", 1, 10, 5);
  label("Allowed Deviation", 136);
  FSpinEditAllowedDev = MakeEdit<TIntParamEdit>(left, 120, 136, "µm", 1, 50, 25);

  for (int i = 0; i < 4; ++i) {
    BtnGoTo[static_cast<size_t>(i)] = new QPushButton(left);
    BtnGoTo[static_cast<size_t>(i)]->setGeometry(8 + i * 130, 262, 120, 25);
    connect(BtnGoTo[static_cast<size_t>(i)], &QPushButton::clicked, this, [this, i] { BtnGoToClick(i); });
  }
  BtnNext = new QPushButton("Start", left);
  BtnNext->setGeometry(8, 296, 120, 30);
  BtnToClipboard = new QPushButton("To Clipboard", left);
  BtnToClipboard->setGeometry(138, 296, 120, 30);
  BtnToClipboard->setEnabled(false);
  Memo1 = new QPlainTextEdit(left);
  Memo1->setGeometry(8, 336, 544, 276);
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  PanelCam = new QWidget(this);
  PanelCam->setGeometry(560, 0, 540, 620);
  PanelCam->setAutoFillBackground(true);
  QPalette black = PanelCam->palette();
  black.setColor(QPalette::Window, Qt::black);
  PanelCam->setPalette(black);
  // Lets eventFilter see double clicks on the camera panel.
  PanelCam->installEventFilter(this);

  TimerZ = new QTimer(this);
  TimerZ->setInterval(300);
  connect(TimerZ, &QTimer::timeout, this, [this] { TimerZTimer(); });
  connect(BtnNext, &QPushButton::clicked, this, [this] { BtnNextClick(); });
  connect(BtnToClipboard, &QPushButton::clicked, this, [this] { BtnToClipboardClick(); });
  // The edit holds micrometres. SetPiezoPosInMicrons writes the value back to the field once the
  // scanner has accepted it.
  connect(FSpinEditPiezo, &TParamEdit::OnApply, this,
          [this] { SetPiezoPosInMicrons(static_cast<float>(FSpinEditPiezo->Value())); });
  for (TIntParamEdit* e : {FSpinEditRangeX, FSpinEditRangeY})
    connect(e, &TParamEdit::OnApply, this, [this] { UpdateCornerCoords(); });
  // Comes last because it reads the range edits and writes the captions of the BtnGoTo buttons,
  // which must exist by now.
  UpdateCornerCoords();
}

// PanelCam is a child widget and is destroyed after this body, so a camera view still sitting in
// it has to be taken out first. After FormClose has let go of the camera there is nothing left to
// do here.
TSampleStageAlignWin::~TSampleStageAlignWin() {
  if (FCameraSelected != nullptr && FCameraSelected->View().MainPanelParent() == PanelCam) {
    FCameraSelected->SetIsLive(false);
    FCameraSelected->View().SetMainPanelParent(nullptr);
  }
}

void TSampleStageAlignWin::SetSystem(TSystem* System) {
  FSystem = System;
  if (System == nullptr) return;
  if (TMicBody* body = System->GetMicBody(); body != nullptr && body->GetSampleStage() != nullptr)
    FSampleStage = body->GetSampleStage();
  if (TMicControl* control = System->GetMicControl();
      control != nullptr && control->GetSecureBox() != nullptr)
    FSecureBox = control->GetSecureBox();
}

TScanner* TSampleStageAlignWin::Scanner() const {
  return CurrentScanner();
}

void TSampleStageAlignWin::AddMemo(const std::string& Text) {
  // Text ending in a line break leaves an empty line below it in the memo, which sets the
  // instructions apart.
  QString text = QString::fromStdString(Text);
  text.replace("\r\n", "\n");
  Memo1->appendPlainText(text);
}

void TSampleStageAlignWin::Error() {
  AddMemo("Error: " + FLastError);
}

// A set OnInformation takes the place of the message box, so the steps can run without a modal
// dialog.
void TSampleStageAlignWin::Inform(const std::string& Text) {
  if (OnInformation) {
    OnInformation(Text);
    return;
  }
  QMessageBox::information(this, "Information", QString::fromStdString(Text));
}

// Returns true when the user accepts. Cancelling or closing the box gives false, and the callers
// then do not move the stage.
bool TSampleStageAlignWin::Warn(const std::string& Text) {
  if (OnWarning) return OnWarning(Text);
  return QMessageBox::warning(this, "Warning", QString::fromStdString(Text),
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
}

// A missing secure box or an Enabled field that cannot be read counts as false, so in doubt the
// callers ask the user through Warn.
bool TSampleStageAlignWin::ObjectiveSafe() const {
  bool enabled = false;
  return FSecureBox != nullptr && ReadLibraryBool(FSecureBox->GetEnabled(), enabled) && enabled;
}

// Runs again after each applied change of the X or Y range, so the corners and the button captions
// stay in step. A caption is the first letter of the corner's screw label followed by its
// position.
void TSampleStageAlignWin::UpdateCornerCoords() {
  FCorners = StageCornerCoords(static_cast<int32_t>(FSpinEditRangeX->Value()),
                               static_cast<int32_t>(FSpinEditRangeY->Value()));
  for (size_t i = 0; i < 4; ++i)
    BtnGoTo[i]->setText(QString::fromStdString(std::string(1, kStageScrewLabels[i][0]) + " (" +
                                               FormatStagePosition(FCorners[i]) + ")"));
}

// Moves both axes and waits until the move has ended or kStageMoveTimeoutMs has passed.
// Coordinates are in micrometres, as the callers' conversion from millimetres shows. Returns false
// when there is no stage or position field, or when the transaction cannot be created, started or
// completed.
bool TSampleStageAlignWin::MoveStageTo(int32_t X, int32_t Y) {
  TField* fx = FSampleStage != nullptr ? FSampleStage->GetPositionX() : nullptr;
  TField* fy = FSampleStage != nullptr ? FSampleStage->GetPositionY() : nullptr;
  if (fx == nullptr || fy == nullptr) return false;
  int32_t x = 0, y = 0;
  // A stage already at the target needs no transaction. If a position cannot be read, the move is
  // made anyway.
  if (ReadLibraryInt(fx, x) && ReadLibraryInt(fy, y) && x == X && y == Y) return true;
  uint64_t transaction = 0;
  if (DVDC_CreateTransaction(transaction, false) != 0) return false;
  // Both targets go into one transaction, so X and Y are sent as a single request.
  fx->SetValue(TVariant(int64_t{X}), transaction);
  fy->SetValue(TVariant(int64_t{Y}), transaction);
  int32_t request = -1;
  // Waiting makes sense only for a request that was started, hence the short circuit. The
  // transaction is destroyed below in either case.
  const bool ok = DVDC_StartTransaction(transaction, request) == 0 &&
                  WaitForTransaction(request, kStageMoveTimeoutMs, FWait);
  DVDC_DestroyTransaction(transaction);
  return ok;
}

// Takes micrometres while the scanner wants metres: 50 becomes 0.00005. The edit is updated only
// after the scanner has accepted the move, so a refused value is not written to it from here. The
// failure line in the memo comes in addition to the error a calling step reports.
bool TSampleStageAlignWin::SetPiezoPosInMicrons(float Z) {
  TScanner* scanner = Scanner();
  if (scanner == nullptr || !scanner->GoToPos(aiZ, static_cast<float>(Z * 1e-6))) {
    AddMemo("Error setting new z position.");
    return false;
  }
  FSpinEditPiezo->SetValue(Z);
  return true;
}

bool TSampleStageAlignWin::ReadPiezoZ(float& ZMeters) {
  TScanner* scanner = Scanner();
  return scanner != nullptr && scanner->GetPos(aiZ, ZMeters);
}

// One limit that cannot be read makes the whole check fail.
bool TSampleStageAlignWin::CheckSampleStageRange() {
  if (FSampleStage == nullptr) return false;
  int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  return ReadLibraryInt(FSampleStage->GetSampleStageRangeXMin(), xMin) &&
         ReadLibraryInt(FSampleStage->GetSampleStageRangeXMax(), xMax) &&
         ReadLibraryInt(FSampleStage->GetSampleStageRangeYMin(), yMin) &&
         ReadLibraryInt(FSampleStage->GetSampleStageRangeYMax(), yMax) &&
         vsk::CheckSampleStageRange(xMin, xMax, yMin, yMax);
}

// Moves the camera's live picture into PanelCam. Passing null only detaches the present camera and
// returns false.
bool TSampleStageAlignWin::SetCameraSelected(TCamera* Camera) {
  // The settings are stored before live mode and the view's parent are changed below, so that
  // FormClose can put the earlier state back.
  if (Camera != nullptr) FFocusCamRestoreSettings.Store(*Camera);
  DetachCamera();
  FCameraSelected = Camera;
  if (Camera == nullptr) return false;
  Camera->SetIsLive(false);
  Camera->View().SetMainPanelParent(PanelCam);
  // Runs the event loop for about 25 ms, so that events pending after the change of parent are
  // handled before the picture goes live. Other timers and events are also delivered during this
  // time.
  QEventLoop loop;
  QTimer::singleShot(25, &loop, &QEventLoop::quit);
  loop.exec();
  Camera->SetIsLive(true);
  return true;
}

// Stops the live picture, but takes the view away only if it still sits in PanelCam; a view that
// has moved elsewhere keeps its parent. FCameraSelected stays set, and SetCameraSelected
// overwrites it straight afterwards.
void TSampleStageAlignWin::DetachCamera() {
  if (FCameraSelected == nullptr) return;
  FCameraSelected->SetIsLive(false);
  if (FCameraSelected->View().MainPanelParent() == PanelCam)
    FCameraSelected->View().SetMainPanelParent(nullptr);
}

bool TSampleStageAlignWin::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == PanelCam && Event->type() == QEvent::MouseButtonDblClick && FCameraSelected != nullptr)
    FCameraSelected->OpenExternalWindow();
  // The double click is not consumed; it goes on to the normal handling.
  return QWidget::eventFilter(Watched, Event);
}

void TSampleStageAlignWin::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored, and must not restart a running alignment. The zero timer lets showEvent return
  // first, because Step0_Init may open a message box and runs an event loop of its own.
  if (!Event->spontaneous()) QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TSampleStageAlignWin::closeEvent(QCloseEvent* Event) {
  FormClose();
  QWidget::closeEvent(Event);
}

// Puts the procedure back to its beginning each time the window is opened. The state is reset
// before Step0_Init, which on success sets apInitDone and enables BtnNext; after a failure both
// stay as set here and the window has to be shown again.
void TSampleStageAlignWin::FormShow() {
  BtnNext->setEnabled(false);
  BtnNext->setText("Start");
  FAlignStep = apNone;
  FLevelling.Reset();
  FCurrentCornerIdx = -1;
  Memo1->clear();
  TimerZ->start();
  GoToButtonsEnable(false);
  LabelX->hide();
  Step0_Init();
}

// Puts the camera's stored settings back if its view is still in PanelCam, and forgets the camera
// so that the destructor does not touch it again. Stopping TimerZ ends the polling of the piezo
// while the window is closed.
void TSampleStageAlignWin::FormClose() {
  if (FCameraSelected != nullptr && FCameraSelected->View().MainPanelParent() == PanelCam) {
    FCameraSelected->SetIsLive(false);
    FFocusCamRestoreSettings.Apply(*FCameraSelected);
    FCameraSelected = nullptr;
  }
  TimerZ->stop();
}

void TSampleStageAlignWin::GoToButtonsEnable(bool Flag) {
  for (QPushButton* b : BtnGoTo) b->setEnabled(Flag);
}

void TSampleStageAlignWin::ShowMarker(QPoint P) {
  LabelX->move(P);
  LabelX->show();
  LabelX->raise();
}

// Checks the preconditions in order: stage, operation mode, stage range, focus camera, scanner
// with a z element, readable z. The first that fails is reported and ends the method with
// FAlignStep still apNone and BtnNext disabled.
void TSampleStageAlignWin::Step0_Init() {
  FLastError = "Missing sample stage";
  TField* modeField = FSampleStage != nullptr ? FSampleStage->GetSampleStageOperationMode() : nullptr;
  if (modeField == nullptr) return Error();
  int32_t mode = -1;
  ReadLibraryInt(modeField, mode);
  if (FSampleStage->IsFake()) {
    const std::string notice = Format("Fake SampleStage. OpMode=%d. Setting it to 2", mode);
    if (OnNotice)
      OnNotice(notice);
    else
      QMessageBox::information(this, "SampleStageAlignWin", QString::fromStdString(notice));
    // Only the local value changes, so that a fake stage passes the check below; nothing is
    // written to the stage's field.
    mode = 2;
  }
  FLastError =
      Format("Sample stage operation mode: %d. Do InitCenter first, make sure GamePad is disabled.", mode);
  if (mode != 2) return Error();
  FLastError = "Sample stage range not set to \"Full Range\".";
  if (!CheckSampleStageRange()) return Error();
  FLastError = "Focus camera not found.";
  // The provider given to the constructor has priority over the cameras found at startup.
  TCamera* focus = (FCameras ? FCameras() : BootCameras()).FocusCamera;
  if (focus == nullptr) return Error();
  SetCameraSelected(focus);
  FLastError = "Scanner has no z element";
  TScanner* scanner = Scanner();
  if (scanner == nullptr || !scanner->ScannerProperties().Contains(apHasZ)) return Error();
  const TScanRange range = scanner->GetScanRange();
  // The scanner's range is in metres and the edit in micrometres, so a maximum of 0.0001 becomes
  // 100. Step1_GoToPosA and the report take the middle of the piezo range from these limits.
  FSpinEditPiezo->SetMinValue(range.Z.MinV * 1e6);
  FSpinEditPiezo->SetMaxValue(range.Z.MaxV * 1e6);
  FLastError = "Scanner has no z position.";
  float z = 0;
  if (!ReadPiezoZ(z)) return Error();
  FSpinEditPiezo->SetValue(z * 1e6);
  FSpinEditPiezo->SetReadOnly(false);
  FAlignStep = apInitDone;
  FLastError.clear();
  BtnNext->setEnabled(true);
  AddMemo("Press \"Start\" to start sample stage alignment.\r\n");
}

// Runs one step per press. Steps 1 to 3 return success and the state advances here, so a failed
// step keeps its state and the next press repeats it. Step4_CalcAdjustment and Step5_MakeReport
// set FAlignStep themselves.
void TSampleStageAlignWin::BtnNextClick() {
  // Disabled while the step runs, so that a second press cannot start another one during a stage
  // move or a dialog.
  BtnNext->setEnabled(false);
  FLastError.clear();
  // Kept because a step may change FAlignStep, while the error handling below needs the state the
  // press began with.
  const TStageAlignProgress state = FAlignStep;
  switch (state) {
    case apNone:
      return;
    case apInitDone:
      if (Step1_GoToPosA()) FAlignStep = apAtPosA;
      break;
    case apAtPosA:
      if (Step2_GoToPosBtest()) FAlignStep = apAtPosBtest;
      break;
    case apAtPosBtest:
      if (Step3_GoToPosCtest()) FAlignStep = apAtPosCtest;
      break;
    case apAtPosCtest:
      Step4_CalcAdjustment();
      break;
    case apCalcDone:
      Step5_MakeReport();
      break;
  }
  BtnNext->setEnabled(true);
  if (state == apCalcDone) return;  // the report says its own errors
  if (!FLastError.empty()) {
    // A failed calculation has already gone back to apInitDone and labelled the button "Restart",
    // which must not be overwritten. If only the measuring of the third point failed, the state is
    // still apAtPosCtest and "Repeat" is right.
    if (state != apAtPosCtest || FAlignStep == apAtPosCtest) BtnNext->setText("Repeat");
    Error();
  }
}

bool TSampleStageAlignWin::Step1_GoToPosA() {
  BtnToClipboard->setEnabled(false);
  GoToButtonsEnable(false);
  FLastError = "Objective not in a save position.";
  // Declining the warning also ends the step with the text above as its error, before anything has
  // moved.
  if (!ObjectiveSafe() && !Warn("Moving sample stage and z-piezo now. Make sure the objective is down!"))
    return false;
  FLastError = "Moving stage to first point failed.";
  if (!MoveStageTo(FCorners[0])) return false;
  ShowMarker(kCornerMarkers[0]);
  FLastError = "Moving z-piezo to center of range.";
  // The middle of the range, 50 for limits of 0 and 100, leaves the piezo travel in both
  // directions. Point A is focused with the manual drive at this setting and the next two points
  // with the piezo, so their z readings differ by the height of the sample.
  if (!SetPiezoPosInMicrons(
          static_cast<float>((FSpinEditPiezo->MinValue() + FSpinEditPiezo->MaxValue()) / 2)))
    return false;
  BtnNext->setText("Next");
  Inform(kFocusManual);
  AddMemo("Position A:");
  AddMemo(kFocusManual);
  FLastError.clear();
  return true;
}

// Fills the point with x, y and z all in micrometres; z is read in metres and converted. The point
// is left unchanged if a reading fails.
bool TSampleStageAlignWin::MeasurePoint(TStagePoint3D& Point) {
  int32_t x = 0, y = 0;
  float z = 0;
  if (FSampleStage == nullptr || !ReadLibraryInt(FSampleStage->GetPositionX(), x) ||
      !ReadLibraryInt(FSampleStage->GetPositionY(), y) || !ReadPiezoZ(z))
    return false;
  Point = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z * 1e6)};
  return true;
}

bool TSampleStageAlignWin::Step2_GoToPosBtest() {
  FLastError = "Failed to get current z-piezo position for first point";
  // Point A is measured here and not in step 1, because the user focuses it between the two
  // presses. It has to happen before the stage leaves the point.
  if (!MeasurePoint(F3DPosA)) return false;
  FLastError = "Moving to second point failed.";
  // Millimetres to stage units: a small range of 5 gives a step of 5000 along X, with Y unchanged.
  const auto step = static_cast<int32_t>(std::lround(FSpinEditTestRange->Value() * 1000));
  if (!MoveStageTo(FCorners[0].X + step, FCorners[0].Y)) return false;
  ShowMarker(kBtestMarker);
  Inform(kFocusPiezo);
  AddMemo("Position Btest:");
  AddMemo(kFocusPiezo);
  FLastError.clear();
  return true;
}

bool TSampleStageAlignWin::Step3_GoToPosCtest() {
  FLastError = "Failed to get current z-piezo position for second point";
  // Records Btest, which the user has focused since the last press, before the stage moves on.
  if (!MeasurePoint(F3DPosBtest)) return false;
  FLastError = "Moving to third point failed.";
  const auto step = static_cast<int32_t>(std::lround(FSpinEditTestRange->Value() * 1000));
  // Ctest lies off corner A along Y, as Btest does along X, so the three points span a plane.
  if (!MoveStageTo(FCorners[0].X, FCorners[0].Y + step)) return false;
  ShowMarker(kCtestMarker);
  Inform(kFocusPiezo);
  AddMemo("Position Ctest:");
  AddMemo(kFocusPiezo);
  FLastError.clear();
  return true;
}

// Records the third point and has FLevelling work out the adjustment. There are three ways on: an
// error or another round goes back to apInitDone, and a finished levelling goes on to the report.
// FLevelling is reset in FormShow and not here, so the same object serves all rounds.
void TSampleStageAlignWin::Step4_CalcAdjustment() {
  FLastError = "Failed to get current z-piezo position for third point";
  if (!MeasurePoint(F3DPosCtest)) return;
  std::vector<std::string> memo;
  bool done = false;
  std::string error;
  const bool ok = FLevelling.CalcAdjustment(FCorners, F3DPosA, F3DPosBtest, F3DPosCtest, memo, done, error);
  // Printed before the result is checked, so lines collected ahead of a failure are shown too.
  for (const std::string& line : memo) AddMemo(line);
  if (!ok) {
    BtnNext->setText("Restart");
    FAlignStep = apInitDone;
    FLastError = "Failed to calculate screw adjustment:\r\n" + error;
    return;
  }
  FLastError.clear();
  if (done) {
    BtnNext->setText("Make Report");
    FAlignStep = apCalcDone;
    AddMemo("Lower the objective, adjust the screws as indicated and press \"Make Report\".");
    AddMemo("");
    PrepareReportStep();
  } else {
    BtnNext->setText("Restart");
    FAlignStep = apInitDone;
    AddMemo("Lower the objective, adjust the screws as indicated and press \"Restart\".");
    AddMemo("");
  }
}

// Starts the report at corner 0 with an empty text and a date line. The go-to buttons become
// usable here and are disabled again by Step1_GoToPosA.
void TSampleStageAlignWin::PrepareReportStep() {
  FReportStep = 0;
  FCurrentCornerIdx = 0;
  GoToButtonsEnable(true);
  FReport.clear();
  FReport.push_back("Date: " + QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss").toStdString());
}

void TSampleStageAlignWin::NextCorner(int32_t& Index, TStagePoint& Point) const {
  // The mask wraps around the four corners: 0 leads to 1, and 3 back to 0.
  Index = (FCurrentCornerIdx + 1) & 3;
  Point = FCorners[static_cast<size_t>(Index)];
}

// Adds the current corner to the report and widens the z span kept in metres. Only a missing z
// makes it fail; the results of reading x and y are not checked.
bool TSampleStageAlignWin::AddLineToReport() {
  float z = 0;
  if (!ReadPiezoZ(z)) return false;
  int32_t x = 0, y = 0;
  if (FSampleStage != nullptr) {
    ReadLibraryInt(FSampleStage->GetPositionX(), x);
    ReadLibraryInt(FSampleStage->GetPositionY(), y);
  }
  FReport.push_back(StageReportCornerLine(FCurrentCornerIdx, x, y, z));
  FReportMaxZ = std::max(FReportMaxZ, z);
  FReportMinZ = std::min(FReportMinZ, z);
  return true;
}

// Each press runs one branch, chosen by FReportStep. Step 0 centres the piezo and goes to the
// first corner; steps 1 to 3 record the corner just focused and go to the next; step 4 records the
// last corner and prints the report.
void TSampleStageAlignWin::Step5_MakeReport() {
  static const char* const kOrdinal[] = {"first", "second", "third", "fourth"};
  static const char* const kMoving[] = {"", "Moving to second point", "Moving to third point",
                                        "Moving to fourth point"};
  if (FReportStep == 0) {
    FLastError = "Lowering objective before going to position A failed.";
    if (SetPiezoPosInMicrons(
            static_cast<float>((FSpinEditPiezo->MinValue() + FSpinEditPiezo->MaxValue()) / 2))) {
      FLastError = "First corner not set";
      if (FCurrentCornerIdx == 0) {
        FLastError = "Moving to first point failed.";
        AddMemo(std::string("Moving to first point: ") + kStageScrewLabels[0][0]);
        if (MoveStageTo(FCorners[0])) {
          ShowMarker(kCornerMarkers[0]);
          // Starting from the opposite extremes makes the first recorded corner set both the
          // minimum and the maximum.
          FReportMinZ = FLT_MAX;
          FReportMaxZ = -FLT_MAX;
          Inform(kFocusManual);
          AddMemo(kFocusManual);
          BtnNext->setText("Next");
          FLastError.clear();
          FReportStep = 1;
        }
      }
    }
  } else if (FReportStep >= 1 && FReportStep <= 3) {
    // At step 2, for example, the second corner is recorded, NextCorner turns index 1 into 2, and
    // the memo says "Moving to third point".
    const size_t step = static_cast<size_t>(FReportStep);
    FLastError = std::string("Failed to get current z-position for the ") + kOrdinal[step - 1] + " point";
    if (AddLineToReport()) {
      int32_t next = 0;
      TStagePoint point;
      NextCorner(next, point);
      FLastError = std::string(kMoving[step]) + " failed.";
      AddMemo(std::string(kMoving[step]) + ": " + kStageScrewLabels[static_cast<size_t>(next)][0]);
      if (MoveStageTo(point)) {
        ShowMarker(kCornerMarkers[static_cast<size_t>(next)]);
        Inform(kFocusPiezo);
        AddMemo(kFocusPiezo);
        FLastError.clear();
        // The index and the step advance only after the move has succeeded, because
        // AddLineToReport labels its line with the current index.
        FCurrentCornerIdx = next;
        ++FReportStep;
      }
    }
  } else if (FReportStep == 4) {
    FLastError = "Failed to get current z-position for the fourth point";
    if (AddLineToReport()) {
      FReport.push_back(StageReportDeviationLine(FReportMinZ, FReportMaxZ));
      AddMemo("");
      for (const std::string& line : FReport) AddMemo(line);
      // The report states the deviation; the user learns here when it is beyond what is allowed.
      const std::string note = StageReportAllowedDeviationNote(
          FReportMinZ, FReportMaxZ, static_cast<int32_t>(FSpinEditAllowedDev->Value()));
      if (!note.empty()) AddMemo(note);
      AddMemo("\r\nReport generated successfully.\r\n\r\n");
      BtnToClipboard->setEnabled(true);
      // Cleared before the stage goes back to the centre: the report is already complete, so a
      // failed or declined return does not turn it into an error.
      FLastError.clear();
      BtnNext->setText("Restart");
      FAlignStep = apInitDone;
      FReportStep = 0;
      LabelX->hide();
      // The way back to the centre crosses the insert: the objective must be down, and a move
      // that fails is said.
      if (ObjectiveSafe() || Warn(kMoveWarning)) {
        if (!MoveStageTo(0, 0)) AddMemo("Error: Could not move stage.");
      }
    }
  } else {
    FLastError = "Report generation failed.";
  }
  // Reported here because BtnNextClick returns early when the press began in apCalcDone.
  if (!FLastError.empty()) {
    FReportStep = 0;
    BtnNext->setText("Restart");
    Error();
  }
}

void TSampleStageAlignWin::BtnGoToClick(int32_t CornerIdx) {
  if (CornerIdx < 0 || CornerIdx > 3) return;
  if (!ObjectiveSafe() && !Warn(kMoveWarning)) return;
  if (!MoveStageTo(FCorners[static_cast<size_t>(CornerIdx)])) AddMemo("Error: Could not move stage.");
}

// Copies the last report with Windows line ends, including one after the last line. The button is
// enabled when a report is complete and disabled again by Step1_GoToPosA.
void TSampleStageAlignWin::BtnToClipboardClick() {
  QStringList lines;
  for (const std::string& line : FReport) lines << QString::fromStdString(line);
  QApplication::clipboard()->setText(lines.join("\r\n") + "\r\n");
}

// Shows the measured z in micrometres next to the edit, which holds the requested one. If the
// reading fails, the last text stays.
void TSampleStageAlignWin::TimerZTimer() {
  float z = 0;
  if (ReadPiezoZ(z)) LabelPiezoRealValue->setText(QString::fromStdString(Fixed2(z * 1e6) + " µm"));
}

}  // namespace vsk
