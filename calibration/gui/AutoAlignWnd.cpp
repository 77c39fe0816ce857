/*
 * Runs the alignment dialog as a state machine over FGuiState. btnStartClick starts or aborts a
 * run, and btnNextClick carries out the step that belongs to the present state and sets the next
 * one. While the user focuses or defocuses, TimerCamera fetches profiles repeatedly;
 * TimerStopCamera then waits for the last fetch to end before it re-enters btnNextClick. The
 * alignment reports back through ProcessMsg, which turns its commands into log lines, markers and
 * zoom windows of the plots. EndRun closes a run on both sides, and Finish brings the window back
 * to gsIdle.
 */
#include "calibration/gui/AutoAlignWnd.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include "calibration/gui/AutoAlignPlots.h"
#include "calibration/gui/AutoAlignWndDevices.h"
#include "foundation/Logging.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Prompt.h"

namespace vsk {
namespace {

constexpr TColor kGreen = RGBToColor(0, 128, 0);
// Interval of both camera timers. For TimerCamera it is the pause between two fetches, since that
// timer is stopped while a fetch runs; for TimerStopCamera it is the polling period.
constexpr int kCameraTimerMs = 50;

// The names of the commands, for the log line of those the window has no case for; a code
// outside the list by its number.
std::string CommandName(TAlignCmd Cmd) {
  // Indexed by the numeric value of the command, so the order must follow the enum. A new command
  // inserted in the middle needs its name at the same place, or the later names shift.
  static const char* const kNames[] = {"acNone",
                                       "acInitCurves",
                                       "acInitLaser",
                                       "acFinish",
                                       "acStepPinholeLED",
                                       "acStepPinholeLaser",
                                       "acStepLaserBeamSepoint",
                                       "acStepLaserBeamSample",
                                       "acStepLaserBeam",
                                       "acDisplayPinholeLED",
                                       "acDisplayLaser",
                                       "acDisplayLaserBeamSetpoint",
                                       "acDisplayFocus",
                                       "acDisplayLaserBeamSample",
                                       "acLaserSelectionStart",
                                       "acLaserSelectionDone",
                                       "acPrepareFocus_Coverslip",
                                       "acPrepareFocus_Focus",
                                       "acPrepareFocus_Airy",
                                       "acPrepareFocusDone",
                                       "acDisplayError"};
  // The cast to an unsigned type turns a negative code into a huge index, so the one comparison
  // below catches both ends of the range.
  const auto i = static_cast<size_t>(Cmd);
  return i < std::size(kNames) ? kNames[i] : std::to_string(i);
}

// "%.1f µm" with a point as decimal separator.
QString MicronText(double Um) {
  return QString::number(Um, 'f', 1) + QStringLiteral(" µm");
}

// The five instruction pictures: the cover slip on the objective, the focus on its lower
// (air, water) or upper (oil) interface, and the defocused beam filling the guide lines.
QImage InstructionPicture(int32_t Index) {
  // All coordinates below are fixed pixels of this 320 x 240 picture with y growing downwards;
  // PaintInstruction does the scaling to the widget.
  QImage image(320, 240, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Picture 0 has the cover slip alone, 1 and 2 are the focus step, 3 and 4 the Airy step; the
  // even ones of the two pairs are for oil.
  const bool oil = Index == 2 || Index == 4;
  // The objective below, the cover slip above it.
  QPainterPath objective;
  objective.moveTo(110, 240);
  objective.lineTo(130, 170);
  objective.lineTo(190, 170);
  objective.lineTo(210, 240);
  objective.closeSubpath();
  p.fillPath(objective, QColor(90, 90, 100));
  p.fillRect(40, 110, 240, 14, QColor(170, 210, 240));
  p.setPen(QPen(QColor(60, 110, 160), 1));
  p.drawRect(40, 110, 240, 14);
  // The oil drop fills the gap between slip and objective exactly: it starts at the slip's lower
  // edge, 110 + 14 = 124, and ends at the objective's top, 124 + 46 = 170.
  if (oil) p.fillRect(135, 124, 50, 46, QColor(240, 220, 120));
  if (Index == 0) return image;
  // The beam, focused at the interface or (Airy steps) spread out of it.
  const double focusY = Index >= 3 ? (oil ? 70.0 : 145.0) : (oil ? 110.0 : 124.0);
  // The tip of the beam lies on an edge of the slip in the focus pictures, y = 124 for picture 1
  // and y = 110 for picture 2. In the Airy pictures it is off the slip, at 145 for picture 3 and
  // 70 for picture 4.
  p.setPen(Qt::NoPen);
  QPainterPath beam;
  beam.moveTo(140, 170);
  beam.lineTo(160, focusY);
  beam.lineTo(180, 170);
  beam.closeSubpath();
  p.fillPath(beam, QColor(230, 40, 40, 170));
  if (Index >= 3) {
    // The rings and the guide lines they should fill.
    p.setPen(QPen(QColor(230, 40, 40), 2));
    // The outermost ring has a half width of 38 around x = 160 and so touches the guide lines at
    // 122 and 198. Whoever changes the radius must move the lines too.
    for (int r : {14, 26, 38}) p.drawEllipse(QPointF(160, 40), r, r * 0.4);
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    p.drawLine(122, 20, 122, 60);
    p.drawLine(198, 20, 198, 60);
  }
  return image;
}

}  // namespace

TStatusLamp::TStatusLamp(QWidget* Parent) : QWidget(Parent) {
  setFixedSize(24, 24);
}

void TStatusLamp::SetColor(TColor Value) {
  FColor = Value;
  update();
}

void TStatusLamp::paintEvent(QPaintEvent* Event) {
  (void)Event;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(ToQColor(FColor));
  // Drawn a little inside the widget, so that the outline of the circle isn't cut off at its
  // edges.
  p.drawEllipse(rect().adjusted(1, 1, -2, -2));
}

// Builds the widgets first, connects the signals afterwards and hides the controls of the manual
// steps last. Because of this order the start values of the sliders reach no handler. No alignment
// is attached yet; that is left to Init.
TAutoAlignWnd::TAutoAlignWnd(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("AutoAlignWnd"));
  setWindowTitle(QStringLiteral("Align from sample"));
  resize(1200, 820);
  auto* outer = new QHBoxLayout(this);

  // The pictures: camera and error chart above, the two profiles below.
  auto* mainPanel = new QWidget(this);
  auto* mainLayout = new QVBoxLayout(mainPanel);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  auto* upper = new QWidget(mainPanel);
  auto* upperLayout = new QHBoxLayout(upper);
  upperLayout->setContentsMargins(0, 0, 0, 0);
  Main1Pnl = new QWidget(upper);
  auto* camLayout = new QGridLayout(Main1Pnl);
  camLayout->setContentsMargins(4, 4, 4, 4);
  LblCameraIdent = new QLabel(Main1Pnl);
  camLayout->addWidget(LblCameraIdent, 0, 0, 1, 3);
  PnlTrackZPos = new QWidget(Main1Pnl);
  auto* zLayout = new QVBoxLayout(PnlTrackZPos);
  zLayout->setContentsMargins(0, 0, 0, 0);
  zLayout->addWidget(new QLabel(QStringLiteral("Z Pos:"), PnlTrackZPos));
  LblZPos = new QLabel(PnlTrackZPos);
  zLayout->addWidget(LblZPos);
  TrackZPos = new QSlider(Qt::Vertical, PnlTrackZPos);
  TrackZPos->setObjectName(QStringLiteral("TrackZPos"));
  zLayout->addWidget(TrackZPos, 1);
  camLayout->addWidget(PnlTrackZPos, 1, 0);
  CameraPanel = new QWidget(Main1Pnl);
  CameraPanel->setObjectName(QStringLiteral("CameraPanel"));
  CameraPanel->setMinimumSize(160, 120);
  CameraPanel->setAutoFillBackground(true);
  QPalette dark = CameraPanel->palette();
  dark.setColor(QPalette::Window, Qt::black);
  CameraPanel->setPalette(dark);
  camLayout->addWidget(CameraPanel, 1, 1);
  TrackBeamV = new QSlider(Qt::Vertical, Main1Pnl);
  // The object names of the two beam sliders are more than labels: TrackBeamChange tells the axis
  // by comparing them.
  TrackBeamV->setObjectName(QStringLiteral("TrackBeamV"));
  camLayout->addWidget(TrackBeamV, 1, 2);
  TrackBeamH = new QSlider(Qt::Horizontal, Main1Pnl);
  TrackBeamH->setObjectName(QStringLiteral("TrackBeamH"));
  camLayout->addWidget(TrackBeamH, 2, 1);
  camLayout->setRowStretch(1, 1);
  camLayout->setColumnStretch(1, 1);
  for (QSlider* s : {TrackBeamV, TrackBeamH}) {
    // A slider step is a tenth of the displacer's unit: 0 to 1000 stands for 0.0 to 100.0, and the
    // start value 500 for the middle, 50.0.
    s->setRange(0, 1000);
    s->setValue(500);
  }
  upperLayout->addWidget(Main1Pnl, 1);
  auto* main2Pnl = new QGroupBox(QStringLiteral("Error Function"), upper);
  upperLayout->addWidget(main2Pnl, 1);
  auto* lower = new QWidget(mainPanel);
  auto* lowerLayout = new QHBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  auto* pnlHProf = new QGroupBox(QStringLiteral("Horizontal Profile"), lower);
  auto* main4Pnl = new QGroupBox(QStringLiteral("Vertical Profile"), lower);
  // Each profile half as wide as the lower panel, each half as high as the pictures.
  lowerLayout->addWidget(pnlHProf, 1);
  lowerLayout->addWidget(main4Pnl, 1);
  mainLayout->addWidget(upper, 1);
  mainLayout->addWidget(lower, 1);
  outer->addWidget(mainPanel, 3);

  Plots = std::make_unique<TAutoAlignPlots>(pnlHProf, main4Pnl, main2Pnl);

  // The side: the pages of the manual steps, the log, the buttons and the lamp.
  auto* side = new QWidget(this);
  auto* sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  PageControl1 = new QStackedWidget(side);
  TabSheet1 = new QWidget(PageControl1);
  // InitLaser casts this layout back to QVBoxLayout to add the laser lists, so its type has to
  // stay the same.
  auto* laserLayout = new QVBoxLayout(TabSheet1);
  laserLayout->addWidget(new QLabel(QStringLiteral("Select an available laser wavelength:"), TabSheet1));
  cbx_SelectMajorDic = new QComboBox(TabSheet1);
  laserLayout->addWidget(cbx_SelectMajorDic);
  rg_Lasers = new QGroupBox(TabSheet1);
  // InitLaser relies on this being a QGridLayout when it places the radio buttons.
  rg_Lasers->setLayout(new QGridLayout(rg_Lasers));
  FLaserButtons = new QButtonGroup(rg_Lasers);
  laserLayout->addWidget(rg_Lasers, 1);
  PageControl1->addWidget(TabSheet1);
  TabSheet2 = new QWidget(PageControl1);
  auto* instructionLayout = new QHBoxLayout(TabSheet2);
  LblInstruction = new QLabel(TabSheet2);
  LblInstruction->setWordWrap(true);
  instructionLayout->addWidget(LblInstruction, 1);
  PaintBox1 = new QWidget(TabSheet2);
  PaintBox1->setMinimumSize(160, 120);
  // PaintBox1 is a plain QWidget without a paint handler of its own; eventFilter paints the
  // instruction picture for it.
  PaintBox1->installEventFilter(this);
  instructionLayout->addWidget(PaintBox1, 1);
  RGrCalcFocusPos = new QGroupBox(QStringLiteral("Focus position:"), TabSheet2);
  auto* focusLayout = new QVBoxLayout(RGrCalcFocusPos);
  FFocusModes = new QButtonGroup(RGrCalcFocusPos);
  int32_t id = 0;
  for (const char* item : {"Maximum", "Barycenter"}) {
    auto* b = new QRadioButton(QString::fromUtf8(item), RGrCalcFocusPos);
    focusLayout->addWidget(b);
    // The button ids are the focus mode handed to the alignment: 0 for Maximum, 1 for Barycenter.
    // Reordering the items would change what the steps calculate.
    FFocusModes->addButton(b, id++);
  }
  instructionLayout->addWidget(RGrCalcFocusPos);
  PageControl1->addWidget(TabSheet2);
  sideLayout->addWidget(PageControl1);
  Memo1 = new QPlainTextEdit(side);
  Memo1->setReadOnly(true);
  sideLayout->addWidget(Memo1, 1);
  auto* buttons = new QHBoxLayout;
  ShapeStatusLED = new TStatusLamp(side);
  ActivityIndicator1 = new QProgressBar(side);
  ActivityIndicator1->setFixedSize(24, 24);
  ActivityIndicator1->setTextVisible(false);
  // The range 0 to 1 is the resting state. During a run it is set to 0 to 0, which Qt shows as a
  // busy bar without a percentage.
  ActivityIndicator1->setRange(0, 1);
  ActivityIndicator1->hide();
  buttons->addWidget(ShapeStatusLED);
  buttons->addWidget(ActivityIndicator1);
  buttons->addStretch(1);
  btnStart = new QPushButton(QStringLiteral("Start"), side);
  btnNext = new QPushButton(QStringLiteral("Next"), side);
  btnNext->setEnabled(false);
  buttons->addWidget(btnStart);
  buttons->addWidget(btnNext);
  sideLayout->addLayout(buttons);
  outer->addWidget(side, 1);

  TimerCamera = new QTimer(this);
  TimerStopCamera = new QTimer(this);
  for (QTimer* t : {TimerCamera, TimerStopCamera}) t->setInterval(kCameraTimerMs);

  connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
  connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
  connect(cbx_SelectMajorDic, &QComboBox::currentIndexChanged, this, [this] { cbx_SelectMajorDicChange(); });
  // idClicked is emitted for a click of the user but not for setChecked, so InitLaser calls the
  // handler itself after it has preselected a laser.
  connect(FLaserButtons, &QButtonGroup::idClicked, this, [this] { rg_LasersClick(); });
  connect(TrackZPos, &QSlider::valueChanged, this, [this] { TrackZPosChange(); });
  connect(TrackBeamV, &QSlider::valueChanged, this, [this] { TrackBeamChange(TrackBeamV); });
  connect(TrackBeamH, &QSlider::valueChanged, this, [this] { TrackBeamChange(TrackBeamH); });
  connect(TimerCamera, &QTimer::timeout, this, [this] { TimerCameraTimer(); });
  connect(TimerStopCamera, &QTimer::timeout, this, [this] { TimerStopCameraTimer(); });

  // The pictures are drawn once and owned by the window through raw pointers; the destructor
  // deletes them.
  for (size_t i = 0; i < FPictures.size(); ++i) FPictures[i] = new QImage(InstructionPicture(static_cast<int32_t>(i)));
  PnlTrackZPos->hide();
  TrackBeamH->hide();
  TrackBeamV->hide();
  RGrCalcFocusPos->hide();
  CollapsePages();
}

// The callbacks hold a pointer to this window and the camera picture is shown in one of its
// widgets, so both are taken back from the alignment. The alignment isn't owned but is used here,
// and must therefore still exist when the window is destroyed.
TAutoAlignWnd::~TAutoAlignWnd() {
  TimerCamera->stop();
  TimerStopCamera->stop();
  if (FAutoAlignment != nullptr) {
    FAutoAlignment->OnAutoAlignMsg = nullptr;
    FAutoAlignment->OnConfirm = nullptr;
    FAutoAlignment->SetCameraPanelWidget(nullptr);
  }
  for (QImage* image : FPictures) delete image;
}

bool TAutoAlignWnd::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == PaintBox1 && Event->type() == QEvent::Paint) {
    PaintInstruction(PaintBox1);
    // True ends the event here, so PaintBox1 doesn't handle the paint event a second time.
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

void TAutoAlignWnd::PaintInstruction(QWidget* Box) {
  QPainter p(Box);
  // FInstuctionIdx is clamped to the five pictures, so an index outside them shows the first or
  // the last one.
  const QImage* image = FPictures[static_cast<size_t>(std::clamp<int32_t>(FInstuctionIdx, 0, 4))];
  // The largest size that keeps the 4:3 shape, centred in the box. In a box of 200 x 240 the
  // picture becomes 200 x 150 and starts at y = (240 - 150) / 2 = 45.
  const QSize size = image->size().scaled(Box->size(), Qt::KeepAspectRatio);
  p.drawImage(QRect(QPoint((Box->width() - size.width()) / 2, (Box->height() - size.height()) / 2), size), *image);
}

// Attaches the window to an alignment and puts the controls into their state before a run; it
// doesn't start one. A null pointer detaches the window from the alignment it had. The method must
// be set on the alignment beforehand, since the title is chosen from it.
void TAutoAlignWnd::Init(TAutoAlignment* AutoAlignment) {
  // During a run the attachment stays as it is; changing it would take the callbacks away from
  // steps still at work.
  if (FAutoAlignment != nullptr && FAutoAlignment->IsAlignmentRunning()) return;
  if (FAutoAlignment != nullptr && FAutoAlignment != AutoAlignment) {
    // The former alignment must not call into this window any longer, nor draw on its camera
    // panel.
    FAutoAlignment->OnAutoAlignMsg = nullptr;
    FAutoAlignment->OnConfirm = nullptr;
    FAutoAlignment->SetCameraPanelWidget(nullptr);
  }
  FAutoAlignment = AutoAlignment;
  FGuiState = gsIdle;
  if (FAutoAlignment == nullptr) return;
  setWindowTitle(FAutoAlignment->AlignMethod() == amSample ? QStringLiteral("Align from sample")
                                                          : QStringLiteral("Align from setpoint"));
  FAutoAlignment->SetCameraPanelWidget(CameraPanel);
  FAutoAlignment->OnAutoAlignMsg = [this](const std::string& Msg, TAlignCmd Cmd, double X, double Y, int32_t Range,
                                          double P1, double P2, double P3, double P4) {
    ProcessMsg(Msg, Cmd, X, Y, Range, P1, P2, P3, P4);
  };
  // The alignment's questions (a laser on external sync) are the user's, on this window.
  FAutoAlignment->OnConfirm = [this](const std::string& Question) {
    return Prompt({mtConfirmation, {}, QString::fromStdString(Question), mbYes | mbNo, mbYes, this}) ==
           ModalResultOf(mbYes);
  };
  // Needs FAutoAlignment, which is set above: the curves are loaded from its profiles.
  InitCurves();
  btnStart->setEnabled(true);
  btnStart->setText(QStringLiteral("Start"));
  btnNext->setEnabled(false);
  CollapsePages();
  PageControl1->setCurrentIndex(0);
  Memo1->clear();
  SetLamp(kGreen);
  ShapeStatusLED->show();
  ActivityIndicator1->hide();
}

// Receives the reports of the alignment. X, Y and Range describe a centre and the half width
// around it; P1 to P4 matter to the sample beam alone, as start and end of the horizontal and then
// of the vertical profile. The text is logged before the command is handled, whichever command
// comes with it.
void TAutoAlignWnd::ProcessMsg(const std::string& Msg, TAlignCmd Cmd, double X, double Y, int32_t Range, double P1,
                               double P2, double P3, double P4) {
  if (!Msg.empty()) AddLog(Msg);
  switch (Cmd) {
    // These commands change nothing in the plots. They are listed so that they don't fall into the
    // default case, which logs a command as not found.
    case acNone:
    case acInitCurves:
    case acInitLaser:
    case acFinish:
    case acLaserSelectionDone:
    case acPrepareFocus_Coverslip:
    case acPrepareFocus_Focus:
    case acPrepareFocus_Airy:
      break;
    case acStepPinholeLED:
      StepPinholeLED();
      break;
    case acStepPinholeLaser:
    case acStepLaserBeam:
      // Both centres are shown together, so that the second marker set by DisplayLaser can be
      // compared with the first one from DisplayPinholeLED.
      ShowMarkers(true, true, false);
      break;
    case acStepLaserBeamSepoint:
      StepLaserBeamSepoint();
      break;
    case acStepLaserBeamSample:
      StepLaserBeamSample();
      break;
    case acDisplayPinholeLED:
      DisplayPinholeLED(X, Y, Range);
      break;
    case acDisplayLaser:
      DisplayLaser(X, Y, Range);
      break;
    case acDisplayLaserBeamSetpoint:
      DisplayLaserBeamSetpoint(X, Y, Range);
      break;
    case acDisplayFocus:
      DisplayFocus(X, Y, Range);
      break;
    case acDisplayLaserBeamSample:
      DisplayLaserBeamSample(X, Y, Range, P1, P2, P3, P4);
      break;
    case acDisplayError:
      DisplayError();
      break;
    default:
      AddLog(std::string("  Case for ") + CommandName(Cmd) + " not found");
      break;
  }
}

void TAutoAlignWnd::AddLog(const std::string& Line) {
  QString text = QString::fromStdString(Line);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Memo1->appendPlainText(text);
  // The log follows the run: its last line stays in sight also after the pages above it have
  // grown and shrunk.
  Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TAutoAlignWnd::SetLamp(TColor Color) {
  ShapeStatusLED->SetColor(Color);
}

// Opens the page area above the log by giving it a fixed height; CollapsePages takes the height
// back to 0 and leaves the room to the log.
void TAutoAlignWnd::ShowPage(QWidget* Page, int32_t Height) {
  PageControl1->setCurrentWidget(Page);
  PageControl1->setFixedHeight(Height);
}

void TAutoAlignWnd::CollapsePages() {
  PageControl1->setFixedHeight(0);
}

// Picture is the index into FPictures that PaintInstruction reads at the next paint event, hence
// the update at the end.
void TAutoAlignWnd::ShowInstruction(const std::string& Text, int32_t Picture) {
  LblInstruction->setText(QString::fromStdString(Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  FInstuctionIdx = Picture;
  ShowPage(TabSheet2, 240);
  PaintBox1->update();
}

// True in the states where the run stands between two steps and so has nobody to notice an abort.
// The two states in which the camera timer is being stopped count as well, for the next step
// hasn't begun. A new waiting state has to be added here, or Abort would have no effect in it
// until Next is pressed.
bool TAutoAlignWnd::IsWaitingForUser() const {
  switch (FGuiState) {
    case gsSetWaitForLaserSelect:
    case gsSmpWaitForLaserSelect:
    case gsSmpWaitForSample:
    case gsSmpWaitForFocus:
    case gsSmpStopCameraTimerFocusRunning:
    case gsSmpWaitForAiry:
    case gsSmpStopCameraTimerAiryRunning:
      return true;
    default:
      return false;
  }
}

// Serves the one button that reads Start, Abort or Restart: a running alignment is aborted,
// otherwise a new run is started up to the choice of the laser.
void TAutoAlignWnd::btnStartClick() {
  if (FAutoAlignment == nullptr) return;
  // Stays disabled after an abort during a running step. That step returns with a failure, and the
  // way through FailStep, EndRun and Finish enables the button again as Restart.
  btnStart->setEnabled(false);
  TAutoAlignment& a = *FAutoAlignment;
  if (a.IsAlignmentRunning()) {
    a.Abort();
    // Waiting for the user, no step runs to return the abort: the run ends here.
    if (IsWaitingForUser()) {
      TimerCamera->stop();
      // The click may be handled while a fetch of TimerCameraTimer is still on the stack. The flag
      // keeps that call from starting the timer again when it returns.
      FStopCamTimer = true;
      AddLog("  Alignment aborted by user");
      a.Finish();
      SetLamp(clRed);
      Finish();
    }
    return;
  }
  btnStart->setText(QStringLiteral("Abort"));
  Memo1->clear();
  ClearDisplays();
  ShapeStatusLED->hide();
  ActivityIndicator1->setRange(0, 0);
  ActivityIndicator1->show();
  // A new run begins with Barycenter, whatever was chosen in the run before.
  FFocusModes->button(1)->setChecked(true);
  std::string msg;
  if (a.Start(msg, nullptr)) {
    InitCurves();
    // Comes after a successful Start and fills the page that is opened below, with the present
    // laser already selected.
    InitLaser();
    btnNext->setEnabled(true);
    // From here on the button is the way to abort.
    btnStart->setEnabled(true);
    ShowPage(TabSheet1, 200);
    FGuiState = a.AlignMethod() == amSample ? gsSmpWaitForLaserSelect : gsSetWaitForLaserSelect;
    return;
  }
  // The start was refused: the reason goes to the log and the window returns to gsIdle, in which
  // it can be closed without a question and the button can try again.
  AddLog(msg);
  btnStart->setText(QStringLiteral("Restart"));
  btnStart->setEnabled(true);
  btnNext->setEnabled(false);
  SetLamp(clRed);
  ShapeStatusLED->show();
  ActivityIndicator1->setRange(0, 1);
  ActivityIndicator1->hide();
  CollapsePages();
  FGuiState = gsIdle;
}

// Resets the window's side of a run and leaves the alignment alone. The lamp has been hidden since
// the start and appears here in the colour set before, so callers call SetLamp first.
void TAutoAlignWnd::Finish() {
  PnlTrackZPos->hide();
  TrackBeamH->hide();
  TrackBeamV->hide();
  RGrCalcFocusPos->hide();
  btnStart->setText(QStringLiteral("Restart"));
  btnStart->setEnabled(true);
  btnNext->setEnabled(false);
  ShapeStatusLED->show();
  ActivityIndicator1->setRange(0, 1);
  ActivityIndicator1->hide();
  CollapsePages();
  LblCameraIdent->clear();
  FGuiState = gsIdle;
}

// Ends a run after success as well as after failure. The camera timer is stopped first so that no
// fetch begins on an alignment being finished; the window follows last, because Finish sets gsIdle
// and with it allows a new start.
void TAutoAlignWnd::EndRun() {
  TimerCamera->stop();
  FStopCamTimer = true;
  FAutoAlignment->Abort();
  FAutoAlignment->Finish();
  Finish();
}

// Ends the whole run with a red lamp. It returns nothing, so that btnNextClick can leave with it
// in a single return statement.
void TAutoAlignWnd::FailStep(const std::string& ErrMsg) {
  AddLog(ErrMsg);
  SetLamp(clRed);
  EndRun();
}

// An objective that can't be determined counts as not oil, and the user gets the instruction for
// the lower interface.
bool TAutoAlignWnd::IsOil() const {
  TObjectiveMedium medium = omUnknown;
  int32_t magnification = 0;
  return alignwnd::CurrentObjective(*FAutoAlignment, medium, magnification) && medium == omOil;
}

// Carries the run from one pause to the next. A case first leaves its waiting state, so that a
// click or an abort handled during the step finds a running state: a second Next falls through to
// the default and does nothing. The two Continue cases are reached from TimerStopCameraTimer, not
// directly from a click.
void TAutoAlignWnd::btnNextClick() {
  if (FAutoAlignment == nullptr) return;
  btnNext->setEnabled(false);
  // Enabled again on every way out unless the run is over.
  struct TReenable {
    TAutoAlignWnd* W;
    ~TReenable() {
      if (W->FGuiState != gsIdle) W->btnNext->setEnabled(true);
    }
  } reenable{this};
  TAutoAlignment& a = *FAutoAlignment;
  std::string msg;
  // checkedId is -1 when no button is checked; the mode is then 0, Maximum.
  const int32_t focusMode = std::max(0, FFocusModes->checkedId());
  switch (FGuiState) {
    case gsSetWaitForLaserSelect:
      FGuiState = gsSetRunning;
      CollapsePages();
      if (!a.PrepareAfterLaserSelect(msg, nullptr)) return FailStep(msg);
      // The setpoint method needs no further help from the user: it runs to its end in this call,
      // and the result decides the lamp alone, since both outcomes end the run.
      if (a.DoSetpointAlignment(msg)) {
        SetLamp(kGreen);
      } else {
        AddLog(msg);
        SetLamp(clRed);
      }
      EndRun();
      return;
    case gsSmpWaitForLaserSelect:
      FGuiState = gsSmpPinholeRunning;
      CollapsePages();
      if (!a.PrepareAfterLaserSelect(msg, nullptr)) return FailStep(msg);
      if (!a.DoSampleAlignment1_InitialPinhole(msg)) return FailStep(msg);
      ShowInstruction("Put on a clean coverslip.\r\n\r\nPress 'Next' to continue.", 0);
      // The user works at the sample: no interlock round may stop the run meanwhile.
      a.InterlockTimer().stop();
      FGuiState = gsSmpWaitForSample;
      return;
    case gsSmpWaitForSample:
      FGuiState = gsSmpSampleRunning;
      // Started again before the next step, as it was stopped for the time the user handled the
      // sample.
      a.InterlockTimer().start();
      CollapsePages();
      if (!a.DoSampleAlignment2_PrepareFocus(msg)) return FailStep(msg);
      // Names the focus camera, fits the panel to its image and shows the start and end markers,
      // which the live profiles of the following wait need.
      StepLaserBeamSample();
      if (IsOil())
        ShowInstruction(
            "Use manual z drive to focus on upper interface boundary of cover slip.\r\n\r\nPress 'Next' to continue.",
            2);
      else
        ShowInstruction(
            "Use manual z drive to focus on lower interface boundary of cover slip.\r\n\r\nPress 'Next' to continue.",
            1);
      RGrCalcFocusPos->show();
      FGuiState = gsSmpWaitForFocus;
      // The flag must be cleared before the timer starts; left true from an earlier stop, it would
      // end the live display after a single fetch. The state is set before that because
      // TimerCameraTimer fetches in the two waiting states only.
      FStopCamTimer = false;
      TimerCamera->start();
      return;
    case gsSmpWaitForFocus:
    case gsSmpWaitForAiry:
      // The next step can't begin here, as a fetch may be in progress. The state notes which wait
      // is ending, and TimerStopCamera calls this method again once the fetch is over.
      FGuiState = FGuiState == gsSmpWaitForFocus ? gsSmpStopCameraTimerFocusRunning : gsSmpStopCameraTimerAiryRunning;
      TimerCamera->stop();
      FStopCamTimer = true;
      TimerStopCamera->start();
      return;
    case gsSmpContinueFocus: {
      FGuiState = gsSmpFocusRunning;
      CollapsePages();
      RGrCalcFocusPos->hide();
      // An unknown objective is tolerated and the run goes on with the general slider range. It is
      // recognized by its text, so the string must match the alignment's message exactly, with its
      // two leading blanks.
      if (!a.DoSampleAlignment3_PrepareAiry(msg, focusMode) && msg != "  Unknown objective") return FailStep(msg);
      TObjectiveMedium medium = omUnknown;
      int32_t magnification = 0;
      alignwnd::CurrentObjective(a, medium, magnification);
      int32_t lower = 0;
      if (medium == omOil) {
        ShowInstruction(
            "Use left slider to defocus out of cover slip such that the airy rings fill the guide lines.\r\n"
            "Use right / bottom sliders to make airy rings roughly symmetric.\r\n\r\nPress 'Next' to continue.",
            4);
        lower = -30;
      } else {
        ShowInstruction(
            "Use left slider to defocus into cover slip such that the airy rings fill the guide lines.\r\n"
            "Use right / bottom sliders to make airy rings roughly symmetric.\r\n\r\nPress 'Next' to continue.",
            3);
        // Slider steps of 0.1 µm: -170 is 17.0 µm below zero for water, -30 is 3.0 µm for
        // magnification 100. The -500 for the others is cut to -450, or 45.0 µm, when the range is
        // set.
        lower = medium == omWater ? -170 : magnification == 100 ? -30 : -500;
      }
      int32_t upper = 0;
      // With an inverted z axis the range is mirrored about zero: -170 to 0 becomes 0 to 170.
      if (a.InvertZ() == -1) {
        upper = -lower;
        lower = 0;
      }
      // Setting a new range can shift the slider's value and so emit valueChanged. Without the
      // block TrackZPosChange would move the focus although nobody touched the slider.
      FBlockTBEvent = true;
      TrackZPos->setMinimum(std::clamp(lower, -450, 0));
      TrackZPos->setMaximum(std::clamp(upper, 0, 450));
      // NaN means that there is no position; slider and label then stay as they are. A position of
      // 2.5e-6 m gives 2.5 µm, which is slider value 25.
      if (const float z = a.GetFocusZPos(); !std::isnan(z)) {
        const double um = static_cast<double>(z) * 1e6;
        TrackZPos->setValue(static_cast<int>(std::lround(um * 10)));
        LblZPos->setText(MicronText(um));
      }
      FBlockTBEvent = false;
      PnlTrackZPos->show();
      // Without a position from the beam displacer both sliders remain hidden. They are set under
      // the block, since taking over the present position must not move the displacer; 50.5
      // becomes slider value 505.
      if (double x = 0, y = 0; alignwnd::BeamDisplacerPosition(a, x, y)) {
        FBlockTBEvent = true;
        TrackBeamH->setValue(static_cast<int>(std::lround(x * 10)));
        TrackBeamV->setValue(static_cast<int>(std::lround(y * 10)));
        FBlockTBEvent = false;
        TrackBeamH->show();
        TrackBeamV->show();
      }
      FGuiState = gsSmpWaitForAiry;
      FStopCamTimer = false;
      TimerCamera->start();
      return;
    }
    case gsSmpContinueAiry: {
      FGuiState = gsSmpRunning;
      PnlTrackZPos->hide();
      TrackBeamH->hide();
      TrackBeamV->hide();
      // Red is the assumption until the alignment has succeeded. The lamp is still hidden and
      // shows its colour when Finish runs.
      SetLamp(clRed);
      CollapsePages();
      TimerCamera->stop();
      if (!a.DoSampleAlignment(msg)) return FailStep(msg);
      SetLamp(kGreen);
      // The further lasers: a failure marks the run yellow and goes on with the next one.
      while (true) {
        // Set anew in each round, so that an answer from the previous laser can't keep the loop
        // going.
        bool hasNext = false;
        const bool prepared = a.DoSampleAlignment0_PrepareNextLaser(msg, hasNext);
        // The procedure answers the end of its list as a failure without a next laser.
        if (!hasNext) break;
        if (!prepared) return FailStep(msg);
        // The whole sequence for one more laser without a pause for the user: the focus is
        // optimized by the alignment where the first laser waited for the manual z drive. The
        // chain stops at the first step that fails. The comma expression only places
        // StepLaserBeamSample, which returns nothing, between two steps.
        const bool ok = a.DoSampleAlignment1_InitialPinhole(msg) && (StepLaserBeamSample(), true) &&
                        a.DoSampleAlignment2_PrepareFocus(msg) && a.DoSampleAlignment2_OptimizeFocus(msg, focusMode) &&
                        a.DoSampleAlignment2_GetFocusProfiles(msg, focusMode) &&
                        a.DoSampleAlignment3_PrepareAiry(msg, focusMode) && a.DoSampleAlignment(msg);
        if (!ok) {
          AddLog(msg);
          // Yellow stays to the end of the run, because no later laser sets the lamp back to
          // green.
          SetLamp(clYellow);
        }
      }
      EndRun();
      return;
    }
    default:
      return;
  }
}

// Fetches one set of profiles for the live display. The timer is stopped during the fetch and
// started again after it, so fetches don't overlap however long one takes.
void TAutoAlignWnd::TimerCameraTimer() {
  TimerCamera->stop();
  if (FAutoAlignment == nullptr) return;
  FIsCamTimerRunning = true;
  std::string msg;
  bool ok = true;
  if (FGuiState == gsSmpWaitForFocus) {
    ok = FAutoAlignment->DoSampleAlignment2_GetFocusProfiles(msg, std::max(0, FFocusModes->checkedId()));
  } else if (FGuiState == gsSmpWaitForAiry) {
    ok = FAutoAlignment->DoSampleAlignment3_GetAiryProfiles(msg);
  } else {
    // The state has moved on since the timer was started: nothing is fetched and the timer stays
    // off.
    FIsCamTimerRunning = false;
    return;
  }
  // A failed fetch is logged but doesn't end the display; the next one follows after the usual
  // pause, unless a stop was requested meanwhile.
  if (!FStopCamTimer) TimerCamera->start();
  if (!ok) AddLog(msg);
  FIsCamTimerRunning = false;
}

// Second half of pressing Next during a live display: waits for the fetch to end, then moves to
// the matching Continue state and lets btnNextClick do the step.
void TAutoAlignWnd::TimerStopCameraTimer() {
  // An abort may have changed the state in the meantime; the timer then switches itself off
  // without touching the run.
  if (FGuiState != gsSmpStopCameraTimerFocusRunning && FGuiState != gsSmpStopCameraTimerAiryRunning) {
    TimerStopCamera->stop();
    return;
  }
  // A fetch is still on the stack below this call. The timer keeps running and asks again at its
  // next tick.
  if (FIsCamTimerRunning) return;
  TimerStopCamera->stop();
  // Must be set before the call below, which picks its case by this state.
  FGuiState = FGuiState == gsSmpStopCameraTimerFocusRunning ? gsSmpContinueFocus : gsSmpContinueAiry;
  btnNextClick();
}

void TAutoAlignWnd::TrackZPosChange() {
  if (FBlockTBEvent || FAutoAlignment == nullptr) return;
  // A slider step is 1e-7 m, so value -25 asks for -2.5 µm. The label shows the position returned
  // by the alignment rather than the one asked for, and dashes when it is NaN.
  const float z = FAutoAlignment->SetFocusZPos(static_cast<float>(TrackZPos->value() * 1e-7));
  LblZPos->setText(std::isnan(z) ? QStringLiteral("---") : MicronText(static_cast<double>(z) * 1e6));
}

void TAutoAlignWnd::TrackBeamChange(QObject* Sender) {
  auto* slider = qobject_cast<QSlider*>(Sender);
  if (slider == nullptr || FBlockTBEvent || FAutoAlignment == nullptr) return;
  if (!alignwnd::HasBeamDisplacer(*FAutoAlignment)) return;
  // While the displacer is being moved, changes of the sliders are ignored, so that a move can't
  // set off another one.
  FBlockTBEvent = true;
  const double value = slider->value() / 10.0;
  if (slider->objectName() == QLatin1String("TrackBeamV"))
    alignwnd::MoveBeamDisplacer(*FAutoAlignment, true, value);
  else if (slider->objectName() == QLatin1String("TrackBeamH"))
    alignwnd::MoveBeamDisplacer(*FAutoAlignment, false, value);
  FBlockTBEvent = false;
}

// Fills the laser page for the method of the run. For the setpoint there are radio buttons for the
// present dichroic, one laser to be chosen; for the sample there is a checkable list per dichroic,
// where several lasers can be ticked. Both ways end by writing the preselection into the laser
// list, so that Next works without any click.
void TAutoAlignWnd::InitLaser() {
  TMDLaserList& list = FAutoAlignment->MDLaserList();
  if (list.Count() == 0) return;
  const bool setpoint = FAutoAlignment->AlignMethod() == amSetpoint;
  rg_Lasers->setVisible(setpoint);
  // The lists of the previous run go first. In the setpoint method none are made again, and
  // cbx_SelectMajorDicChange then returns at once.
  for (QListWidget* box : FAllLasers) delete box;
  FAllLasers.clear();
  // Filling the combo box would otherwise call its handler while the lists are incomplete. The
  // block lasts to the end of the method, which is why the handler is called by hand below.
  const QSignalBlocker blockCombo(cbx_SelectMajorDic);
  cbx_SelectMajorDic->clear();
  TLaserWithAux* selected = FAutoAlignment->LaserAssemblySelected();
  if (setpoint) {
    // buttons() returns a list of its own, so buttons can be removed from the group during the
    // loop.
    for (QAbstractButton* b : FLaserButtons->buttons()) {
      FLaserButtons->removeButton(b);
      delete b;
    }
    if (TMDLaserListEntry* entry = list.GetMDLaserListEntry(list.CurrentMajDicIdx())) {
      cbx_SelectMajorDic->addItem(QString::fromStdString(entry->MajdicStr()));
      cbx_SelectMajorDic->setCurrentIndex(0);
      auto* grid = static_cast<QGridLayout*>(rg_Lasers->layout());
      int32_t item = 0;
      for (int32_t k = 0; k < entry->LaserAssemblyCount(); ++k) {
        if (!entry->HasSetpoint(k)) continue;
        TLaserWithAux* la = entry->LaserAssembly(k);
        auto* b = new QRadioButton(QString::fromStdString(alignwnd::LaserCaption(*la)), rg_Lasers);
        // Lasers without a setpoint get no button, so the button's id and the laser's index can
        // differ. If lasers 0 and 2 have setpoints, the ids are 0 and 1 while LaserIndex holds 0
        // and 2; rg_LasersClick reads the latter.
        b->setProperty("LaserIndex", k);
        // Two columns filled row by row: the fourth button, item 3, goes to row 1, column 1.
        grid->addWidget(b, item / 2, item % 2);
        FLaserButtons->addButton(b, item++);
        if (la == selected) b->setChecked(true);
      }
    }
    // Choosing the item is the same as the user's click: the procedure takes its laser from it.
    rg_LasersClick();
  } else {
    auto* layout = static_cast<QVBoxLayout*>(TabSheet1->layout());
    // Combo box item, list box and entry share the index i. cbx_SelectMajorDicChange and
    // OnCheckClick depend on it, so no entry may be skipped here.
    for (int32_t i = 0; i < list.Count(); ++i) {
      TMDLaserListEntry* entry = list.Items(i);
      cbx_SelectMajorDic->addItem(QString::fromStdString(entry->MajdicStr()));
      auto* box = new QListWidget(TabSheet1);
      box->setViewMode(QListView::ListMode);
      box->setFlow(QListView::LeftToRight);
      box->setWrapping(true);
      box->setGridSize(QSize(120, 24));
      box->hide();
      bool checkedOne = false;
      for (int32_t k = 0; k < entry->LaserAssemblyCount(); ++k) {
        TLaserWithAux* la = entry->LaserAssembly(k);
        auto* item = new QListWidgetItem(QString::fromStdString(alignwnd::LaserCaption(*la)), box);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Ticks at most one laser in a list: the selected one, and only under the dichroic that is
        // in place.
        const bool check = !checkedOne && entry->MajDicIdx() == list.CurrentMajDicIdx() && la == selected;
        checkedOne = checkedOne || check;
        item->setCheckState(check ? Qt::Checked : Qt::Unchecked);
      }
      // Connected after the items are filled, because setting their check states would emit
      // itemChanged as well.
      connect(box, &QListWidget::itemChanged, this, [this] { OnCheckClick(); });
      layout->addWidget(box, 1);
      FAllLasers.push_back(box);
    }
    rg_Lasers->hide();
    // The entry of the dichroic's position: the positions need not count from 0.
    int current = list.CurrentMajDicIdx();
    for (int32_t i = 0; i < list.Count(); ++i)
      if (list.Items(i)->MajDicIdx() == list.CurrentMajDicIdx()) current = i;
    cbx_SelectMajorDic->setCurrentIndex(current);
    cbx_SelectMajorDicChange();
    OnCheckClick();
  }
  // For the setpoint the box merely shows the dichroic in place; for the sample the user may
  // choose another.
  cbx_SelectMajorDic->setEnabled(FAutoAlignment->AlignMethod() == amSample);
}

void TAutoAlignWnd::cbx_SelectMajorDicChange() {
  const int index = cbx_SelectMajorDic->currentIndex();
  // An empty combo box has the index -1, and the setpoint method has no lists; nothing is shown or
  // hidden then.
  if (index < 0 || index >= static_cast<int>(FAllLasers.size())) return;
  for (size_t i = 0; i < FAllLasers.size(); ++i) FAllLasers[i]->setVisible(static_cast<int>(i) == index);
}

// Copies the ticks of all lists into the laser list, hidden ones included, so lasers chosen under
// another dichroic stay selected. Row j is laser j of the entry, since InitLaser adds a row for
// every laser.
void TAutoAlignWnd::OnCheckClick() {
  if (FAutoAlignment == nullptr) return;
  TMDLaserList& list = FAutoAlignment->MDLaserList();
  for (size_t i = 0; i < FAllLasers.size(); ++i) {
    TMDLaserListEntry* entry = list.Items(static_cast<int32_t>(i));
    if (entry == nullptr) continue;
    for (int j = 0; j < FAllLasers[i]->count(); ++j)
      entry->SetIsSelectedByIdx(j, FAllLasers[i]->item(j)->checkState() == Qt::Checked);
  }
}

void TAutoAlignWnd::rg_LasersClick() {
  if (FAutoAlignment == nullptr) return;
  TMDLaserList& list = FAutoAlignment->MDLaserList();
  TMDLaserListEntry* entry = list.GetMDLaserListEntry(list.CurrentMajDicIdx());
  if (entry == nullptr) return;
  // Clears the whole entry before one laser is set, which keeps the choice exclusive. With no
  // button checked, the entry ends up without a selected laser.
  for (int32_t k = 0; k < entry->LaserAssemblyCount(); ++k) entry->SetIsSelectedByIdx(k, false);
  if (QAbstractButton* b = FLaserButtons->checkedButton()) {
    bool ok = false;
    const int k = b->property("LaserIndex").toInt(&ok);
    if (ok && entry->LaserAssembly(k) != nullptr) entry->SetIsSelectedByIdx(k, true);
  }
}

// Gives the profile plots a neutral window before a start, so that curves of the last run don't
// remain if the new one is refused. The error chart is left as it is.
void TAutoAlignWnd::ClearDisplays() {
  Plots->EmptyProfiles();
  for (TAutoAlignPlots::TPlot p : {TAutoAlignPlots::plH, TAutoAlignPlots::plV}) {
    Plots->ZoomX(p, 0, 1000);
    Plots->ZoomY(p, 0, 1.05);
  }
  Plots->Redraw();
}

// Uses FAutoAlignment unchecked; callers make sure that it isn't null.
void TAutoAlignWnd::ReloadProfiles() {
  Plots->LoadProfiles(FAutoAlignment->Profiles());
}

void TAutoAlignWnd::InitCurves() {
  if (FAutoAlignment == nullptr) return;
  ReloadProfiles();
  Plots->HideMarkers();
  Plots->LoadErrors(FAutoAlignment->Profiles());
  Plots->Rescale(TAutoAlignPlots::plErr);
  for (TAutoAlignPlots::TPlot p : {TAutoAlignPlots::plH, TAutoAlignPlots::plV}) {
    Plots->Rescale(p);
    // Comes after Rescale so that the fixed y window has the last word, and the height of a curve
    // can be compared from one picture to the next.
    Plots->ZoomY(p, 0, 1.05);
  }
  Plots->Redraw();
}

void TAutoAlignWnd::ShowMarkers(bool Center1, bool Center2, bool StartEnd) {
  Plots->ShowMarkers(Center1, Center2, StartEnd);
  Plots->Redraw();
}

void TAutoAlignWnd::StepPinholeLED() {
  LblCameraIdent->setText(QStringLiteral("Pinhole Camera"));
  SetCamPnlAspect();
  ShowMarkers(true, false, false);
}

void TAutoAlignWnd::StepLaserBeamSepoint() {
  LblCameraIdent->setText(QStringLiteral("Laserbeam Camera"));
  SetCamPnlAspect();
  ShowMarkers(true, false, false);
}

void TAutoAlignWnd::StepLaserBeamSample() {
  LblCameraIdent->setText(QStringLiteral("Focus Camera"));
  SetCamPnlAspect();
  ShowMarkers(true, false, true);
}

void TAutoAlignWnd::ZoomProfiles(double HMin, double HMax, double VMin, double VMax) {
  Plots->ZoomProfiles(HMin, HMax, VMin, VMax);
  Plots->Redraw();
}

// Shows the first centre with a window of R on either side, kept within the profile. With 640
// points and R = 50, X = 320 gives 270 to 370, while X = 30 gives 0 to 80. The window is
// remembered in the scale fields, from which DisplayLaser starts.
void TAutoAlignWnd::DisplayPinholeLED(double X, double Y, int32_t R) {
  if (FAutoAlignment == nullptr) return;
  ReloadProfiles();
  Plots->SetMarker(TAutoAlignPlots::plH, TAutoAlignPlots::mkCenter1, X);
  Plots->SetMarker(TAutoAlignPlots::plV, TAutoAlignPlots::mkCenter1, Y);
  const TBeamProfiles& p = FAutoAlignment->Profiles();
  FHScaleMin = std::max(0.0, X - R);
  FHScaleMax = std::min(static_cast<double>(p.FHProfX.size()) - 1, X + R);
  FVScaleMin = std::max(0.0, Y - R);
  FVScaleMax = std::min(static_cast<double>(p.FVProfX.size()) - 1, Y + R);
  ZoomProfiles(FHScaleMin, FHScaleMax, FVScaleMin, FVScaleMax);
}

void TAutoAlignWnd::DisplayLaserBeamSetpoint(double X, double Y, int32_t R) {
  if (FAutoAlignment == nullptr) return;
  // Used for its markers and window; the profiles it loads are emptied again right after, so the
  // centre is shown without curves.
  DisplayPinholeLED(X, Y, R);
  Plots->EmptyProfiles();
  Plots->Redraw();
}

// Sets the second centre and widens the window of DisplayPinholeLED until both fit. From 270 to
// 370, a laser at X = 400 with R = 50 gives 270 to 450. The remembered window isn't changed, so
// repeated calls don't keep widening it.
void TAutoAlignWnd::DisplayLaser(double X, double Y, int32_t R) {
  if (FAutoAlignment == nullptr) return;
  ReloadProfiles();
  Plots->SetMarker(TAutoAlignPlots::plH, TAutoAlignPlots::mkCenter2, X);
  Plots->SetMarker(TAutoAlignPlots::plV, TAutoAlignPlots::mkCenter2, Y);
  const TBeamProfiles& p = FAutoAlignment->Profiles();
  const double hLast = static_cast<double>(p.FHProfX.size()) - 1;
  const double vLast = static_cast<double>(p.FVProfX.size()) - 1;
  ZoomProfiles(std::max(0.0, std::min(FHScaleMin, X - R)), std::min(hLast, std::max(FHScaleMax, X + R)),
               std::max(0.0, std::min(FVScaleMin, Y - R)), std::min(vLast, std::max(FVScaleMax, Y + R)));
}

void TAutoAlignWnd::DisplayLaserBeamSample(double X, double Y, int32_t R, double P1, double P2, double P3,
                                           double P4) {
  if (FAutoAlignment == nullptr) return;
  Plots->SetMarker(TAutoAlignPlots::plH, TAutoAlignPlots::mkStart, P1);
  Plots->SetMarker(TAutoAlignPlots::plH, TAutoAlignPlots::mkEnd, P2);
  Plots->SetMarker(TAutoAlignPlots::plV, TAutoAlignPlots::mkStart, P3);
  Plots->SetMarker(TAutoAlignPlots::plV, TAutoAlignPlots::mkEnd, P4);
  // Called last because it redraws the plots, and the start and end markers set above appear in
  // the same picture.
  DisplayPinholeLED(X, Y, R);
}

// Shows the focus centre with markers at R on either side and a margin of 100 points beyond them.
// With 1000 points, X = 500 and R = 40 the markers are at 460 and 540 and the window is 360 to
// 640.
void TAutoAlignWnd::DisplayFocus(double X, double Y, int32_t R) {
  if (FAutoAlignment == nullptr) return;
  ReloadProfiles();
  const TBeamProfiles& p = FAutoAlignment->Profiles();
  const double hLength = static_cast<double>(p.FHProfX.size());
  const double vLength = static_cast<double>(p.FVProfX.size());
  using P = TAutoAlignPlots;
  // No usable focus: the markers go to 0 and the whole profile is shown. Written as a negated
  // comparison, the test also catches NaN, which a plain X <= 0 would let through.
  if (!(X > 0) || !(Y > 0) || R <= 0) {
    for (P::TPlot plot : {P::plH, P::plV})
      for (P::TMark mark : {P::mkStart, P::mkEnd, P::mkCenter1}) Plots->SetMarker(plot, mark, 0);
    ZoomProfiles(0, hLength, 0, vLength);
    return;
  }
  Plots->SetMarker(P::plH, P::mkStart, X - R);
  Plots->SetMarker(P::plH, P::mkEnd, X + R);
  Plots->SetMarker(P::plH, P::mkCenter1, X);
  Plots->SetMarker(P::plV, P::mkStart, Y - R);
  Plots->SetMarker(P::plV, P::mkEnd, Y + R);
  Plots->SetMarker(P::plV, P::mkCenter1, Y);
  ZoomProfiles(std::max(0.0, X - R - 100), std::min(hLength - 1, X + R + 100), std::max(0.0, Y - R - 100),
               std::min(vLength - 1, Y + R + 100));
}

void TAutoAlignWnd::DisplayError() {
  if (FAutoAlignment == nullptr) return;
  const TBeamProfiles& p = FAutoAlignment->Profiles();
  Plots->LoadErrors(p);
  Plots->Rescale(TAutoAlignPlots::plErr);
  // The axis covers at least 0 to 5, so the first iterations don't fill the whole chart: index 2
  // still gives 5, index 8 gives 8.
  Plots->ZoomX(TAutoAlignPlots::plErr, 0, std::max(p.FErrChartIdx, 5));
  Plots->Redraw();
}

// Fixes the width of the camera group from the present height of the panel. At a height of 300 an
// image of 640 x 480 gets a width of 400, to which the slider columns and margins are added.
// Without a selected camera or an image size the width stays as it was.
void TAutoAlignWnd::SetCamPnlAspect() {
  if (FAutoAlignment == nullptr || FAutoAlignment->CameraSelected() == nullptr) return;
  const QPoint size = FAutoAlignment->CamSelImgSize();
  if (size.x() <= 0 || size.y() <= 0) return;
  // The camera picture keeps the image's aspect; the sliders and margins come on top.
  const QMargins m = Main1Pnl->layout()->contentsMargins();
  const int width = static_cast<int>(std::lround(static_cast<double>(CameraPanel->height()) * size.x() / size.y())) +
                    PnlTrackZPos->sizeHint().width() + TrackBeamV->sizeHint().width() + m.left() + m.right() + 2;
  Main1Pnl->setFixedWidth(width);
}

// Closes at once when idle and otherwise asks first. Confirm, if set, answers in place of the
// message box, so the question can be decided without a dialog.
void TAutoAlignWnd::closeEvent(QCloseEvent* Event) {
  if (FGuiState == gsIdle) {
    QDialog::closeEvent(Event);
    return;
  }
  const std::string question = "Alignment still running! Abort?";
  const bool yes = Confirm ? Confirm(question)
                           : QMessageBox::warning(this, windowTitle(), QString::fromStdString(question),
                                                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  if (!yes) {
    // The ignored event keeps the window open and the run goes on.
    Event->ignore();
    return;
  }
  // While the alignment runs, the handler of the start button is the abort.
  btnStartClick();
  QDialog::closeEvent(Event);
}

namespace {
TAutoAlignWnd* GAutoAlignWnd = nullptr;
}

// Creates the one window at its first use. It has no parent that would delete it, so
// FreeAutoAlignWnd has to.
TAutoAlignWnd& AutoAlignWnd() {
  if (GAutoAlignWnd == nullptr) GAutoAlignWnd = new TAutoAlignWnd(nullptr);
  return *GAutoAlignWnd;
}

// Must be called while the attached alignment still exists, as the destructor detaches from it.
// With the pointer cleared, a later AutoAlignWnd builds a new window.
void FreeAutoAlignWnd() {
  delete GAutoAlignWnd;
  GAutoAlignWnd = nullptr;
}

// Opens the window and starts the run straight away. True means that the window is shown, not that
// the start succeeded: a refused start is found in the window's log. Without an alignment
// procedure it returns false.
bool ShowAutoAlignWnd(TSystem* System, TAlignMethod Method) {
  auto* procedure = System != nullptr ? dynamic_cast<TAutoAlignment*>(System->AutoAlignment()) : nullptr;
  if (procedure == nullptr) {
    LogWarn(GUILogSource(), "Auto alignment not available");
    return false;
  }
  TAutoAlignWnd& window = AutoAlignWnd();
  // A window already open is brought to the front with its run untouched, and Method has no
  // effect.
  if (window.isVisible()) {
    window.raise();
    window.activateWindow();
    return true;
  }
  // Has to precede Init, which takes the title from the method, and the start, which chooses the
  // first state by it.
  procedure->SetAlignMethod(Method);
  window.Init(procedure);
  window.btnStartClick();
  // Set before show, because Qt applies a changed modality only when a window is shown.
  window.setWindowModality(Qt::ApplicationModal);
  window.show();
  return true;
}

}  // namespace vsk
