/*
 * Walks the user through a lens exchange. ShowAlignmentDlg switches the safety bus to maintenance,
 * asks for the lens, prepares the alignment procedure and runs the window modally, then requests
 * normal mode again. PrepareGUI resets the window to page 1; BtnNextClick measures the pinhole
 * centre and turns to page 2, where a timer rates the focus of a manually exchanged lens.
 * FISMAlign does the measuring and calls back for debug lines, focus mark and messages. Its
 * running flag makes a press on a measuring button a stop request. Closing goes through done,
 * which stops the timer before it closes the procedure.
 */
#include "calibration/gui/ISMLensChangeDlg.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>

#include "calibration/AlignmentHelper.h"
#include "calibration/ISMLensSelection.h"
#include "foundation/Logging.h"
#include "instrument/automation/AutomationField.h"
#include "instrument/automation/WheelDevices.h"
#include "instrument/devices/ISMLens.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/gui/FieldFrames.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/System.h"

namespace vsk {

namespace {

// Limit for the bus wait in SetSafetyMode, in milliseconds: one minute.
constexpr uint32_t kSafetyWaitMs = 60000;
constexpr int32_t kSafetyNormal = 0;
constexpr int32_t kSafetyMaintenance = 1;
// DrawArrow tints the focus mark with one of these three colours. OKPicture paints with kOKColor
// too, and its green value of 128 then decides how opaque the mark becomes.
constexpr QRgb kOKColor = qRgb(0, 128, 0);
constexpr QRgb kYellowColor = qRgb(255, 165, 0);
constexpr QRgb kRedColor = qRgb(255, 0, 0);

// First step of page 2 for both kinds of lens, so the steps that BtnNextClick appends count on
// from 2.
const char* const kAlignLine =
    "1.  Use the arrow buttons or the keyboard's arrow keys to align the center of the array to the red "
    "cross.";

// The curved arrow of the lens-focus guide: a thick arc with its head at the right end, opaque
// where it is drawn and transparent around it (only its alpha counts).
QImage CurvedArrowPicture() {
  QImage img(250, 117, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath arc;
  arc.moveTo(20, 95);
  arc.quadTo(110, -10, 200, 60);
  p.setPen(QPen(Qt::black, 14, Qt::SolidLine, Qt::FlatCap));
  p.drawPath(arc);
  QPainterPath head;
  // The back edge of the head runs from (175, 85) to (215, 35) with its middle at (195, 60). The
  // arc ends at (200, 60), just inside the head, so stroke and head join without a gap.
  head.moveTo(240, 95);
  head.lineTo(175, 85);
  head.lineTo(215, 35);
  head.closeSubpath();
  p.fillPath(head, Qt::black);
  return img;
}

// "OK" in bold, centred on a white picture of the arrow's size.
QImage OKPicture(QSize Size) {
  QImage img(Size, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  QFont font("Liberation Sans");
  font.setPointSize(60);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(kOKColor));
  const QFontMetrics fm(font);
  const QRect text = fm.tightBoundingRect("OK");
  const int left = (Size.width() - fm.horizontalAdvance("OK")) / 2;
  const int top = (Size.height() - text.height()) / 2;
  // drawText takes the baseline, while the text's box is measured from it with a negative top.
  // With a box of top -50 and height 50 in a picture 117 high, top is 33 and the baseline lands at
  // 83, which centres the visible letters.
  p.drawText(left, top - text.top(), "OK");
  return img;
}

// Builds a 49 x 49 button and draws its triangle in code, so no image resource is needed. The
// button takes no focus, so a click leaves the focus where it was. Any direction other than up,
// down or left gets the right arrow.
QPushButton* ArrowButton(QWidget* Parent, Qt::ArrowType Arrow, int X, int Y) {
  auto* b = new QPushButton(Parent);
  b->setGeometry(X, Y, 49, 49);
  b->setFocusPolicy(Qt::NoFocus);
  QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPolygonF tri;
  switch (Arrow) {
    case Qt::UpArrow:
      tri << QPointF(16, 4) << QPointF(28, 26) << QPointF(4, 26);
      break;
    case Qt::DownArrow:
      tri << QPointF(16, 28) << QPointF(28, 6) << QPointF(4, 6);
      break;
    case Qt::LeftArrow:
      tri << QPointF(4, 16) << QPointF(26, 4) << QPointF(26, 28);
      break;
    default:
      tri << QPointF(28, 16) << QPointF(6, 4) << QPointF(6, 28);
      break;
  }
  p.setBrush(QColor(40, 40, 40));
  p.setPen(Qt::NoPen);
  p.drawPolygon(tri);
  // The painter has to finish with the image before the image is turned into the icon's pixmap.
  p.end();
  b->setIcon(QIcon(QPixmap::fromImage(img)));
  b->setIconSize(QSize(32, 32));
  return b;
}

// Puts a line break between the lines but none after the last: "a" and "b" give "a\r\nb". An empty
// entry becomes a blank line, which page 2 uses to set off its picture notes; an empty list gives
// an empty text.
std::string Joined(const std::vector<std::string>& Lines) {
  std::string text;
  for (size_t i = 0; i < Lines.size(); ++i) text += (i > 0 ? "\r\n" : "") + Lines[i];
  return text;
}

// Replaces from left to right and goes on searching behind the inserted text, so a To that
// contains From is not replaced again. From must not be empty, because an empty pattern is found
// at every position and the loop would not end.
std::string ReplaceAll(std::string Text, const std::string& From, const std::string& To) {
  for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
    Text.replace(at, From.size(), To);
  return Text;
}

}  // namespace

// Builds the whole window in code: help, controls and camera side by side, with the debug panel
// below. The controls belong to the window through their Qt parents, so the raw pointers are not
// deleted by hand. The alignment procedure is not made here but in ShowAlignmentDlg, once the
// system is known.
TISMLensChangeDlg::TISMLensChangeDlg(QWidget* Parent) : QDialog(Parent) {
  setObjectName("ISMLensChangeDlg");
  setWindowTitle("ISM magnification");
  resize(1595, 843);
  setMinimumHeight(696);

  auto* main = new QWidget(this);
  auto* help = new QWidget(main);
  MemoHelpText = new QPlainTextEdit(help);
  MemoHelpText->setReadOnly(true);
  auto* qr = new QWidget(help);
  qr->setFixedHeight(228);
  (new QLabel("Link to manual:", qr))->move(8, 8);
  auto* helpLayout = new QVBoxLayout(help);
  helpLayout->setContentsMargins(0, 0, 0, 0);
  helpLayout->addWidget(MemoHelpText);
  helpLayout->addWidget(qr);
  help->setFixedWidth(200);

  auto* left = new QWidget(main);
  left->setFixedWidth(200);
  LblSelectedLens = new QLabel("Selected lens: ...", left);
  LblSelectedLens->setGeometry(16, 16, 180, 18);
  auto* keys = new QLabel("Use buttons or keyboard", left);
  keys->move(16, 72);
  BtnUp = ArrowButton(left, Qt::UpArrow, 64, 93);
  BtnLeft = ArrowButton(left, Qt::LeftArrow, 16, 141);
  BtnRight = ArrowButton(left, Qt::RightArrow, 112, 141);
  BtnDown = ArrowButton(left, Qt::DownArrow, 64, 189);
  auto* step = new QGroupBox("Step size", left);
  step->setGeometry(16, 256, 145, 73);
  RbCoarse = new QRadioButton("Coarse", step);
  RbCoarse->move(10, 22);
  RbFine = new QRadioButton("Fine", step);
  RbFine->move(10, 46);
  RbFine->setChecked(true);
  LblLensGuide = new QLabel("Fine adjustment lens focus", left);
  LblLensGuide->move(16, 360);
  LblLensGuide->hide();
  ImageLensGuide = new QLabel(left);
  ImageLensGuide->setGeometry(16, 384, 161, 81);
  ImageLensGuide->setAlignment(Qt::AlignCenter);
  ImageLensGuide->hide();
  BtnNext = new QPushButton("Next", left);
  BtnNext->setGeometry(112, 548, 75, 25);

  auto* right = new QWidget(main);
  PnlCamera = new QWidget(right);
  PnlCamera->setAutoFillBackground(true);
  (new QVBoxLayout(right))->addWidget(PnlCamera);
  right->layout()->setContentsMargins(0, 0, 0, 0);
  auto* mainLayout = new QHBoxLayout(main);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);
  mainLayout->addWidget(help);
  mainLayout->addWidget(left);
  mainLayout->addWidget(right, 1);

  PnlDebug = new QWidget(this);
  PnlDebug->setFixedHeight(100);
  auto* folderBtn = new QPushButton("Change debug folder", PnlDebug);
  folderBtn->setGeometry(8, 8, 140, 25);
  EditDebugFolder = new QLineEdit(PnlDebug);
  EditDebugFolder->setGeometry(156, 8, 300, 25);
  BtnSnapImage = new QPushButton("Snap Image", PnlDebug);
  BtnSnapImage->setGeometry(8, 40, 140, 25);
  BtnShowPHCenter = new QPushButton("Show PH Center", PnlDebug);
  BtnShowPHCenter->setGeometry(156, 40, 140, 25);
  Panel1 = new QWidget(PnlDebug);
  Panel1->setGeometry(470, 8, 130, 34);
  Panel1->setAutoFillBackground(true);
  QPalette white = Panel1->palette();
  white.setColor(QPalette::Window, Qt::white);
  Panel1->setPalette(white);
  MemoDebug = new QListWidget(PnlDebug);
  MemoDebug->setFixedWidth(743);
  auto* debugLayout = new QHBoxLayout(PnlDebug);
  debugLayout->setContentsMargins(0, 0, 0, 0);
  debugLayout->addStretch(1);
  debugLayout->addWidget(MemoDebug);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(main, 1);
  layout->addWidget(PnlDebug);

  TimerFindSpots = new QTimer(this);
  TimerFindSpots->setInterval(500);

  // The arrow keys move the array wherever the focus is, and never move the focus.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  connect(BtnUp, &QPushButton::clicked, this, [this] { BtnMoveTiltMirrorClick(TISMLensChange::tmUp); });
  connect(BtnDown, &QPushButton::clicked, this, [this] { BtnMoveTiltMirrorClick(TISMLensChange::tmDown); });
  connect(BtnLeft, &QPushButton::clicked, this, [this] { BtnMoveTiltMirrorClick(TISMLensChange::tmLeft); });
  connect(BtnRight, &QPushButton::clicked, this, [this] { BtnMoveTiltMirrorClick(TISMLensChange::tmRight); });
  // Listening to one of the two radio buttons is enough: they share a parent and exclude each
  // other, so choosing Coarse unchecks Fine and fires this handler with false. Fine was checked
  // before the connection, which matches the initial value of FAlignMethod.
  connect(RbFine, &QRadioButton::toggled, this,
          [this](bool fine) { FAlignMethod = fine ? TISMLensChange::amFine : TISMLensChange::amCoarse; });
  connect(BtnNext, &QPushButton::clicked, this, [this] { BtnNextClick(); });
  connect(TimerFindSpots, &QTimer::timeout, this, [this] { TimerFindSpotsTimer(); });
  connect(folderBtn, &QPushButton::clicked, this,
          [this] { EditDebugFolder->setText(QFileDialog::getExistingDirectory(this, "Debug folder")); });
  connect(BtnSnapImage, &QPushButton::clicked, this, [this] { BtnSnapImageClick(); });
  connect(BtnShowPHCenter, &QPushButton::clicked, this, [this] { BtnShowPHCenterClick(); });

  FBmpArrow = CurvedArrowPicture();
  // Both pictures must have the same size, because DrawArrow walks through them with one width and
  // height.
  FBmpOK = OKPicture(FBmpArrow.size());
  FLensGuide = FBmpArrow;
  // The debug panel is for the maker's staff only.
  PnlDebug->setVisible(!IsProdMode());
}

// Defined here and not in the header, because the unique_ptr to TISMLensSelection needs the
// complete type to delete it and the header only declares that class.
TISMLensChangeDlg::~TISMLensChangeDlg() = default;

// Single way out for messages to the user. With OnMessage set no box opens, so the caller is not
// held up by a modal window.
void TISMLensChangeDlg::Message(const std::string& Text) {
  if (OnMessage) {
    OnMessage(Text);
    return;
  }
  QMessageBox::information(this, "ISM magnification", QString::fromStdString(Text));
}

// Sets the mode and answers whether the bus really reports it. If the system, its control, the bus
// master or the mode field is missing, nothing is sent and the answer is false.
bool TISMLensChangeDlg::SetSafetyMode(int32_t Mode) {
  TMicControl* control = FSystem != nullptr ? FSystem->GetMicControl() : nullptr;
  TSecureBusMaster* master = control != nullptr ? control->GetSecureBusMaster() : nullptr;
  TSafetyMode* field = master != nullptr ? master->GetSafetyMode() : nullptr;
  if (field == nullptr) return false;
  field->SetValueAndWait(TVariant(int64_t{Mode}), kSafetyWaitMs);
  // A finished wait is no answer of the bus: only the mode it reports counts.
  int32_t now = -1;
  return ReadLibraryInt(field, now) && now == Mode;
}

// Each stage runs only if the one before succeeded: maintenance mode confirmed, lens chosen,
// detector array found, procedure initialised. FSystem is set first because SetSafetyMode already
// reaches the bus through it.
void TISMLensChangeDlg::ShowAlignmentDlg(TSystem* System) {
  FSystem = System;
  try {
    if (!SetSafetyMode(kSafetyMaintenance)) {
      Message(
          "The safety bus did not confirm the safety mode \"Maintenance without laser\": the lens cannot be "
          "changed.");
    } else if (ShowLensSelectionDlg()) {
      FGRX23ArrayAssembly = GetGRX23ArrayAssembly(FSystem);
      if (FGRX23ArrayAssembly == nullptr) {
        Message("Missing SPAD array.");
      } else {
        // The procedure is made on first use and kept for later runs, so its view is connected
        // once. The callbacks capture this window, which owns the procedure and so outlives it.
        if (!FISMAlign) {
          FISMAlign = std::make_unique<TISMAlign>(FSystem, Cameras);
          FISMAlign->SetView(
              {[this] { MemoDebug->clear(); },
               [this](const std::string& Text) { MemoDebug->addItem(QString::fromStdString(Text)); },
               [this](TIndicatorStyle Style, bool Direction) { DrawArrow(Style, Direction); },
               [this](const std::string& Text) { Message(Text); }});
          if (OnAlignCreated) OnAlignCreated(*FISMAlign);
        }
        if (FISMAlign->Init(PnlCamera)) {
          // The page is prepared after Init and before exec, so the window never opens with the
          // texts or the page of an earlier run.
          PrepareGUI();
          exec();
        }
      }
    }
  } catch (const std::exception& e) {
    // The exception ends here, so that the reset of the safety mode below is still reached.
    ExceptionToLog("TISMLensChangeDlg.ShowAlignmentDlg", e);
  }
  // FormClose has already asked for normal mode if the window was shown. This call covers the
  // other ways out, such as a cancelled lens choice, a missing array or an exception. Its answer
  // is not used.
  SetSafetyMode(kSafetyNormal);
}

// A false answer ends the lens change before the alignment procedure is touched. The selection
// object is made on first use and kept.
bool TISMLensChangeDlg::ShowLensSelectionDlg() {
  if (OnLensSelection) return OnLensSelection();
  if (!FISMLensSelection) FISMLensSelection = std::make_unique<TISMLensSelection>(FSystem);
  return FISMLensSelection->ShowDialog();
}

// Brings the reused window back to page 1 and adapts it to the present lens, objective, scanner
// and lasers. Missing parts are tolerated: without a lens the name stays empty, and without a tilt
// mirror the detector counts as being in MOU3.
void TISMLensChangeDlg::PrepareGUI() {
  FWizardPage = wpStep1;
  TISMLensBase* lens = FISMAlign ? FISMAlign->GetISMLens() : nullptr;
  // The position panel is made once for the life of the window. The flag stays false when creation
  // fails or no lens position exists, so the next call tries again.
  if (!FPanelCreated && lens != nullptr && lens->GetPosition() != nullptr)
    FPanelCreated = CreateSingleCollectorPanel(*lens, Panel1, lens->GetPosition()) != nullptr;
  const std::string objective = FSystem != nullptr ? FSystem->ObjectivePositionText() : std::string();
  // "Tovasel" needs three things at once: a galvo scanner exists, it is the current one, and the
  // Tovasel is in the beam. Every other case counts as "Piezo".
  const std::string scanner =
      GalvoScanner() != nullptr && CurrentScanner() == GalvoScanner() && IsTovaselInBeam() ? "Tovasel"
                                                                                           : "Piezo";
  TTiltMirror* mirror = FISMAlign ? FISMAlign->GetTiltMirror() : nullptr;
  // The inverted X axis of the tilt mirror serves as the sign that the detector sits in MOU2.
  // FStringMOU then names the right lid in the help of both pages.
  FDetectorInMOU2 = mirror != nullptr && mirror->InvertX();
  FStringMOU = FDetectorInMOU2 ? "MOU2" : "MOU3";
  // The cast tells the two kinds of lens apart; a null result, also for a missing lens, selects
  // the manual instructions. The outcome is kept in FForMotorizedLens for BtnNextClick and
  // FormClose.
  auto* motorized = dynamic_cast<TISMMotorizedLens*>(lens);
  FForMotorizedLens = motorized != nullptr;
  std::string help;
  if (motorized != nullptr) {
    help = Joined({"1.  Open the lid of <MOU>.", "2.  Exchange the lens.", "3.  Close the lid of <MOU>.",
                   "4.  Press \"Next\"."});
    // A motorized lens is sent to the default position for this scanner and objective, so its
    // instructions have no step for sliding and locking a holder.
    motorized->MoveToDefaultPos(scanner, objective);
  } else {
    help = Joined({"1.  Open the lid of <MOU>.",
                   "2.  Unlock the lens holder and slide it to the front/rear end.", "3.  Exchange the lens.",
                   "4.  Slide the lens holder to the position indicated on the ruler.",
                   "5.  Lock the lens holder.", "6.  Press \"Next\"."});
  }
  MemoHelpText->setPlainText(QString::fromStdString(ReplaceAll(help, "<MOU>", FStringMOU)));
  LblSelectedLens->setText(
      QString::fromStdString("Selected lens: " + (lens != nullptr ? lens->GetCurrentPositionString() : "")));
  RbFine->setChecked(true);
  FAlignMethod = TISMLensChange::amFine;
  LblLensGuide->hide();
  ImageLensGuide->hide();
  BtnNext->setText("Next");
  if (FISMAlign) FISMAlign->RemoveAllSelections();
  // Wavelengths are joined with a plus sign: 485 and 640 give "485 nm + 640 nm". Without a system
  // or an active laser the text stays empty.
  std::string lasers;
  if (FSystem != nullptr)
    for (int32_t wl : FSystem->GetActiveLaserWavelengths(wtNominal))
      lasers += (lasers.empty() ? "" : " + ") + std::to_string(wl) + " nm";
  setWindowTitle(QString::fromStdString("ISM magnification [" + objective + ", Exc. " + lasers + "]"));
}

// Measures the centre and writes the coordinates or the failure text to the debug list. The
// running flag is raised around the call, because the button handlers read it to tell a stop
// request from a new start. FISMAlign must exist; both callers check this.
void TISMLensChangeDlg::MeasurePinholeCenter() {
  FISMAlign->SetAlignmentRunning(true);
  std::string msg;
  if (FISMAlign->GetPinholeCenter(msg, false)) {
    char text[96];
    std::snprintf(text, sizeof text, "X=%.2f, Y=%.2f", FISMAlign->PinholeCenter().x(),
                  FISMAlign->PinholeCenter().y());
    MemoDebug->addItem(text);
  } else {
    MemoDebug->addItem(QString::fromStdString(msg));
  }
  FISMAlign->SetAlignmentRunning(false);
}

// One button serves three purposes: on page 1 it starts the measurement, while that runs it aborts
// it, and on page 2 it closes the window with accept. MeasurePinholeCenter returns no result, so
// page 2 follows whether or not a centre was found.
void TISMLensChangeDlg::BtnNextClick() {
  if (FWizardPage == wpStep2) {
    accept();
    return;
  }
  if (FISMAlign) {
    if (FISMAlign->IsAlignmentRunning()) {
      // A second press while the pinhole is measured stops the measurement.
      FISMAlign->SetAlignmentRunning(false);
      return;
    }
    BtnNext->setText("Abort");
    MeasurePinholeCenter();
  }
  std::string help;
  // The motorized lens gets no focus rating, so guide and timer stay off. For the other kind the
  // timer starts here, after the measurement, so that the rating does not run alongside it.
  if (FForMotorizedLens) {
    help = Joined({kAlignLine, "2.  Press \"Done\"."});
    LblLensGuide->hide();
    TimerFindSpots->stop();
  } else {
    help = Joined(
        {kAlignLine,
         "2.  Turn the focus screw in the direction indicated by the curved arrow. An adequate alignment is "
         "indicated by \"OK\".",
         "3.  Close the lid of " + FStringMOU + ".", "4.  Press \"Done\".", "", "Image of the GRX-23:",
         "The red cross marks where the centre of the microlens array should lie, the yellow boxes highlight "
         "structures on the circuit board used for the alignment, and the boxes and lines of the third "
         "colour show roughly where features of the chip are expected; the manual tells more."});
    LblLensGuide->show();
    TimerFindSpots->start();
  }
  MemoHelpText->setPlainText(QString::fromStdString(help));
  BtnNext->setText("Done");
  FWizardPage = wpStep2;
}

void TISMLensChangeDlg::TimerFindSpotsTimer() {
  // Stopping first and restarting at the end makes the 500 ms count from the end of a pass, so a
  // slow pass cannot be overlapped by the next timeout.
  TimerFindSpots->stop();
  try {
    std::string msg = "Align procedure not initialized";
    if (FISMAlign) {
      msg.clear();
      FISMAlign->StartLensAdjust(msg);
    }
    // An empty text means success. On failure the last mark is hidden so that an outdated "OK"
    // does not stay on screen; the next DrawArrow shows the picture again.
    if (!msg.empty()) {
      MemoDebug->addItem("Find spots failed:");
      MemoDebug->addItem(QString::fromStdString(msg));
      LblLensGuide->hide();
      ImageLensGuide->hide();
    }
  } catch (const std::exception& e) {
    ExceptionToLog("TISMLensChangeDlg.TimerFindSpotsTimer", e);
  }
  // A window closed during the pass is no longer visible, so the timer that FormClose stopped is
  // not started again.
  if (isVisible()) TimerFindSpots->start();
}

// The arrow buttons and, through FormKeyDown, the arrow keys all end here. The step size is
// whatever FAlignMethod holds at that moment. Without a procedure or a tilt mirror the press has
// no effect.
void TISMLensChangeDlg::BtnMoveTiltMirrorClick(TISMLensChange::TTiltMove Move) {
  if (!FISMAlign || FISMAlign->GetTiltMirror() == nullptr) return;
  TISMLensChange::MoveTiltMirror(*FISMAlign, FAlignMethod, Move);
}

// Builds the mark pixel by pixel: the style gives one colour for the whole picture, and the source
// picture gives only the opacity. The result is kept in FLensGuide and shown scaled down.
void TISMLensChangeDlg::DrawArrow(TIndicatorStyle Style, bool Direction) {
  const QRgb colour = Style == isOK ? kOKColor : Style == isArrowYellow ? kYellowColor : kRedColor;
  const int w = FBmpArrow.width();
  const int h = FBmpArrow.height();
  QImage out(w, h, QImage::Format_ARGB32);
  // Only arrows are mirrored; a mirrored "OK" would be unreadable.
  const bool mirror = Style != isOK && !Direction;
  for (int y = 0; y < h; ++y) {
    const auto* arrow = reinterpret_cast<const QRgb*>(FBmpArrow.constScanLine(y));
    const auto* ok = reinterpret_cast<const QRgb*>(FBmpOK.constScanLine(y));
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // The OK picture has no transparency of its own, so its green channel stands in: white (255)
      // gives alpha 0 and the letters (128) give 127, with the smoothed edges in between.
      const int alpha = Style == isOK ? 255 - qGreen(ok[x]) : qAlpha(arrow[x]);
      // Mirroring changes only the target column: with a width of 250, column 0 goes to 249 and
      // column 249 to 0.
      dst[mirror ? w - 1 - x : x] = qRgba(qRed(colour), qGreen(colour), qBlue(colour), alpha);
    }
  }
  FLensGuide = out;
  // Keeping the aspect ratio, the 250 x 117 picture fits the 161 x 81 label at about 161 x 75.
  ImageLensGuide->setPixmap(
      QPixmap::fromImage(out).scaled(ImageLensGuide->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  ImageLensGuide->show();
}

void TISMLensChangeDlg::BtnSnapImageClick() {
  const QString folder = EditDebugFolder->text();
  std::error_code ec;
  // With the error code argument a path that cannot be examined counts as no folder and leads to
  // the message, where the other overload would throw.
  if (folder.isEmpty() || !std::filesystem::is_directory(folder.toStdString(), ec)) {
    Message("Select a folder for saving images first.");
    return;
  }
  if (!FISMAlign || !FISMAlign->SnapImage(false)) return;
  const std::string name =
      "Snap_Manual_" + QDateTime::currentDateTime().toString("yyyyMMdd_hhmmss").toStdString() + ".bmp";
  alignhelper::SaveBmpMono8(&FISMAlign->Snapshot(),
                            (std::filesystem::path(folder.toStdString()) / name).string());
}

// Repeats the pinhole measurement without changing the page. As with Next, a press during a
// measurement only clears the running flag, and the measurement under way does the rest.
void TISMLensChangeDlg::BtnShowPHCenterClick() {
  if (!FISMAlign) return;
  if (FISMAlign->IsAlignmentRunning()) {
    FISMAlign->SetAlignmentRunning(false);
    return;
  }
  MeasurePinholeCenter();
}

// Turns arrow keys into clicks on the matching buttons, so keyboard and mouse share one path. The
// answer tells the callers whether to swallow the key; other keys go on to Qt.
bool TISMLensChangeDlg::FormKeyDown(int Key) {
  switch (Key) {
    case Qt::Key_Left:
      BtnLeft->click();
      return true;
    case Qt::Key_Up:
      BtnUp->click();
      return true;
    case Qt::Key_Right:
      BtnRight->click();
      return true;
    case Qt::Key_Down:
      BtnDown->click();
      return true;
    default:
      return false;
  }
}

// Catches keys that reach the window itself, for instance when none of its children has the focus.
bool TISMLensChangeDlg::event(QEvent* Event) {
  if (Event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(Event)->key())) return true;
  return QDialog::event(Event);
}

// Sees a key before the child widget it is meant for. Returning true keeps it from that widget, so
// an arrow key moves neither the text cursor in the folder field nor the choice between the radio
// buttons.
bool TISMLensChangeDlg::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(Event)->key())) return true;
  return QDialog::eventFilter(Watched, Event);
}

// The timer is stopped first so that no further rating starts on a procedure that is being closed.
// A motorized lens then has its position lock released before the system is told to set the lens
// again. Normal safety mode is requested last, when the procedure is closed.
void TISMLensChangeDlg::FormClose() {
  TimerFindSpots->stop();
  if (FISMAlign) FISMAlign->CloseForm();
  if (FForMotorizedLens && FISMAlign)
    if (auto* motorized = dynamic_cast<TISMMotorizedLens*>(FISMAlign->GetISMLens())) {
      motorized->SetMotorPositionLocked(false);
      if (FSystem != nullptr) FSystem->SetISMMotorizedLens();
    }
  SetSafetyMode(kSafetyNormal);
}

// Accept, reject, Escape and the window's close button all arrive here in a QDialog, so the
// cleanup needs no second place.
void TISMLensChangeDlg::done(int Result) {
  FormClose();
  QDialog::done(Result);
}

namespace {
// Has no Qt parent, so FreeISMLensChangeDlg must delete it.
TISMLensChangeDlg* GDialog = nullptr;
}

TISMLensChangeDlg& ISMLensChangeDlg() {
  if (GDialog == nullptr) GDialog = new TISMLensChangeDlg();
  return *GDialog;
}

// References obtained earlier are invalid afterwards. Clearing the pointer lets a later
// ISMLensChangeDlg call make a new window and makes a second call here harmless.
void FreeISMLensChangeDlg() {
  delete GDialog;
  GDialog = nullptr;
}

}  // namespace vsk
