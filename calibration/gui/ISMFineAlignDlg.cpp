/*
 * Drives a fine alignment run from a modal window, while the calculations and the measurement
 * belong to the TISMFineAlign engine it owns. FormShow hands the engine its system and settings,
 * and the start button starts or stops a run. Two timers then share the work: CalcTimer asks for
 * count rate and centre of mass and decides whether to go on, and MeasTimer watches for the end of
 * the measurement, ends the run and resets the button. The engine answers through callbacks set in
 * ConnectEngine. Closing goes through reject, where FormClose stops both timers before ending the
 * run.
 */
#include "calibration/gui/ISMFineAlignDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

#include "foundation/CommonFunctions.h"
#include "foundation/Logging.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/DVAI.h"
#include "overview/gui/OverviewPanel.h"

namespace vsk {

namespace {
// Put back on the button whenever a run ends or fails to start. HelpText quotes the same words in
// its own literal, so the two must be changed together.
constexpr char kStartCaption[] = "Start Fine Alignment GRX-23";

// The target: its painting is the window's.
class TTargetBox : public QWidget {
 public:
  TTargetBox(QWidget* Parent, std::function<void(QWidget&)> Paint)
      : QWidget(Parent), FPaint(std::move(Paint)) {
    setFixedSize(120, 120);
  }

 protected:
  void paintEvent(QPaintEvent*) override { FPaint(*this); }

 private:
  std::function<void(QWidget&)> FPaint;
};
}  // namespace

// Just the second step depends on the sample: a homogeneous one needs signal, any other must be
// focused on a bright region.
QString TISMFineAlignDlg::HelpText(bool Homogeneous) {
  const char* step2 = Homogeneous
                          ? "2. Start a Preview measurement and make sure you get signal from your sample."
                          : "2. Start a Preview measurement and focus your sample. Look for a bright region.";
  return QString::fromUtf8(
      std::string("Prior to running this wizard you need to have carried out the following steps:\r\n"
                  "1. Mount your sample.\r\n") +
      step2 +
      "\r\n    (Note: The region used for alignment may photobleach.)\r\n"
      "If you haven't done so, please close the wizard and perform these steps first.\r\n"
      "Finally, press \"Start Fine Alignment GRX-23\".");
}

TISMFineAlignDlg::TISMFineAlignDlg(QWidget* Parent)
    : QDialog(Parent), FAlign(std::make_unique<TISMFineAlign>()) {
  setWindowTitle("GRX-23 Fine Alignment");
  // Setting the flags as a whole leaves the window with a title, system menu and close button,
  // without minimise or maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  PanelTop = new QWidget(this);
  auto* top = new QGridLayout(PanelTop);
  Image_Warn = new QLabel(PanelTop);
  Image_Warn->setFixedSize(24, 24);
  Image_Warn->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
  Lbl_Warn = new QLabel(PanelTop);
  auto* warnRow = new QHBoxLayout();
  warnRow->addWidget(Image_Warn);
  warnRow->addWidget(Lbl_Warn, 1);
  top->addLayout(warnRow, 0, 0, 1, 2);
  PaintBox1 = new TTargetBox(PanelTop, [this](QWidget& w) { PaintTarget(w); });
  top->addWidget(PaintBox1, 1, 0, Qt::AlignTop);
  MemoHelpText = new QPlainTextEdit(PanelTop);
  MemoHelpText->setReadOnly(true);
  MemoHelpText->setMinimumSize(420, 120);
  top->addWidget(MemoHelpText, 1, 1);
  Lbl_Finished = new QLabel(PanelTop);
  top->addWidget(Lbl_Finished, 2, 0, 1, 2);
  ActivityIndicator = new QProgressBar(PanelTop);
  // An empty range makes QProgressBar show a busy animation instead of a percentage, as the length
  // of a run is not known beforehand.
  ActivityIndicator->setRange(0, 0);
  ActivityIndicator->setFixedWidth(120);
  top->addWidget(ActivityIndicator, 3, 0);
  auto* buttons = new QHBoxLayout();
  CheckBoxSample = new QCheckBox("Sample is homogenous", PanelTop);
  ButtonStart = new QPushButton(kStartCaption, PanelTop);
  buttons->addWidget(CheckBoxSample);
  buttons->addStretch(1);
  buttons->addWidget(ButtonStart);
  top->addLayout(buttons, 3, 1);
  outer->addWidget(PanelTop);

  PanelBottom = new QWidget(this);
  auto* bottom = new QGridLayout(PanelBottom);
  Edit_StepSizeX = new QLineEdit(PanelBottom);
  Edit_StepSizeY = new QLineEdit(PanelBottom);
  for (QLineEdit* e : {Edit_StepSizeX, Edit_StepSizeY}) {
    e->setReadOnly(true);
    e->setEnabled(false);
  }
  bottom->addWidget(new QLabel("TiltMirror StepSize X", PanelBottom), 0, 0);
  bottom->addWidget(Edit_StepSizeX, 0, 1);
  bottom->addWidget(new QLabel("TiltMirror StepSize Y", PanelBottom), 1, 0);
  bottom->addWidget(Edit_StepSizeY, 1, 1);
  MemoDebug = new QPlainTextEdit(PanelBottom);
  MemoDebug->setReadOnly(true);
  MemoDebug->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoDebug->setMinimumHeight(140);
  bottom->addWidget(MemoDebug, 2, 0, 1, 2);
  outer->addWidget(PanelBottom);

  // Each handler stops its own timer first and restarts it if the run goes on. The interval
  // therefore counts from the end of the work, and a message box opened by the engine, which runs
  // its own event loop, cannot let the same timer fire again inside its handler.
  MeasTimer = new QTimer(this);
  MeasTimer->setInterval(500);
  CalcTimer = new QTimer(this);
  CalcTimer->setInterval(200);
  connect(MeasTimer, &QTimer::timeout, this, [this] { MeasTimerTimer(); });
  connect(CalcTimer, &QTimer::timeout, this, [this] { CalcTimerTimer(); });
  connect(ButtonStart, &QPushButton::clicked, this, [this] { ButtonStartClick(); });
  connect(CheckBoxSample, &QCheckBox::clicked, this, [this] { CheckBoxSampleClick(); });

  ActivityIndicator->hide();
  Image_Warn->hide();
  Lbl_Warn->hide();
  Lbl_Finished->hide();
  // Kept as a replaceable function and asked at each opening, so the mode is not fixed at
  // construction.
  ProductionMode = [] { return IsProdMode(); };
  ConnectEngine();
}

TISMFineAlignDlg::~TISMFineAlignDlg() = default;

// The previous engine is destroyed and the new one gets the callbacks. System, stored state and
// settings are passed on in FormShow alone, so exchange the engine before the window is shown.
void TISMFineAlignDlg::SetEngine(std::unique_ptr<TISMFineAlign> Engine) {
  FAlign = std::move(Engine);
  ConnectEngine();
}

// The callbacks capture this window, which owns the engine. They must be set again for every new
// engine, or its messages, repaints and error boxes go nowhere.
void TISMFineAlignDlg::ConnectEngine() {
  FAlign->OnDebugLine = [this](const std::string& l) { AddDebugLine(l); };
  FAlign->OnErrorBox = [this](const std::string& t) {
    QMessageBox::critical(this, windowTitle(), QString::fromStdString(t), QMessageBox::Ok);
  };
  FAlign->OnRepaint = [this] { PaintBox1->update(); };
  FAlign->PointFromOverview = [this](float& X, float& Y) {
    // Without a panel X and Y keep the values the caller put in.
    if (FOverViewPanel == nullptr) return;
    // The panel keeps no point selections yet: the centre of its view stands for the point.
    const TMapRect& r = FOverViewPanel->ViewRect();
    X = (r.Left + r.Right) / 2;
    Y = (r.Top + r.Bottom) / 2;
  };
}

int TISMFineAlignDlg::ShowModal() {
  return exec();
}

// Qt also sends show events when a minimised window is restored. FShowing limits FormShow to once
// per opening; a second pass would store the system state anew in the middle of a run. FormClose
// clears the flag.
void TISMFineAlignDlg::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (!FShowing) FormShow();
  FShowing = true;
}

void TISMFineAlignDlg::FormShow() {
  LogInfo(GUILogSource(), "ISM fine align: Show dialog.");
  TSystem* system = FSystemOverride;
  // An override wins over the running instrument; with neither, the engine is given null.
  if (system == nullptr && DVAI() != nullptr) system = &DVAI()->System();
  FAlign->SetSystem(system);
  // The state is stored as soon as the system is set, and the step sizes must be loaded before the
  // two edits below display them.
  FAlign->StoreSystemState();
  FAlign->LoadStepSizes();
  FAlign->LoadSettingsFromXML();
  ActivityIndicator->hide();
  Image_Warn->hide();
  Lbl_Warn->hide();
  Lbl_Finished->hide();
  FAlign->FHomogeneous = CheckBoxSample->isChecked();
  MemoHelpText->setPlainText(HelpText(false));
  // Step sizes and debug memo are for production mode. Otherwise their panel is hidden and
  // adjustSize takes back the room it used.
  if (!ProductionMode()) {
    if (PanelBottom->isVisible()) PanelBottom->hide();
    adjustSize();
  } else {
    PanelBottom->show();
  }
  Edit_StepSizeX->setText(QString::asprintf("%.2f", double(FAlign->FStepSizeX)));
  Edit_StepSizeY->setText(QString::asprintf("%.2f", double(FAlign->FStepSizeY)));
  // Comes last because it needs the final size. On a 1920 x 1080 area a 600 x 400 window goes to
  // (959 - 299, 539 - 199) = (660, 340).
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TISMFineAlignDlg::CheckBoxSampleClick() {
  FAlign->FHomogeneous = CheckBoxSample->isChecked();
  MemoHelpText->setPlainText(HelpText(CheckBoxSample->isChecked()));
}

void TISMFineAlignDlg::AddDebugLine(const std::string& Line) {
  MemoDebug->appendPlainText(QString::fromStdString(Line));
}

// Text and visibility are the engine's; call this after anything that may change them, since no
// callback reports it.
void TISMFineAlignDlg::ShowWarning() {
  Lbl_Warn->setText(QString::fromStdString(FAlign->WarnText));
  Lbl_Warn->setVisible(FAlign->WarnVisible);
  Image_Warn->setVisible(FAlign->WarnVisible);
}

// One button both starts and stops, depending on FAlignRunning. The flag and the disabled button
// together block a second click while the engine is busy, for instance behind an error box.
void TISMFineAlignDlg::ButtonStartClick() {
  if (!FButtonStartEnabled) {
    LogInfo(GUILogSource(), "ISM fine align: Start button not enabled.");
    return;
  }
  FButtonStartEnabled = false;
  ButtonStart->setEnabled(false);
  if (FAlign->FAlignRunning) {
    LogDebug(GUILogSource(), "ISM fine align: Stop pressed");
    // Only the calculation timer is stopped here. MeasTimer must keep running, because its handler
    // ends the run and enables the button again.
    FAlign->StopAlignMeasurement();
    CalcTimer->stop();
    AddDebugLine("Alignment stopped by user.");
    // The measurement watch ends the run and gives the button back.
    return;
  }
  try {
    FAlign->FHomogeneous = CheckBoxSample->isChecked();
    // A false result puts the idle look back and starts no timer. An exception is logged and
    // swallowed, so in both cases the lines after the block make the button usable again.
    if (FAlign->Start()) {
      ButtonStart->setText("Stop");
      MeasTimer->start();
      Image_Warn->hide();
      Lbl_Warn->hide();
      Lbl_Finished->hide();
      ActivityIndicator->show();
      MemoDebug->setPlainText(QString::fromStdString(FAlign->StartHeaderText()));
      CalcTimer->start();
    } else {
      ButtonStart->setText(kStartCaption);
      ActivityIndicator->hide();
    }
  } catch (const std::exception& e) {
    ExceptionToLog("TISMFineAlignDlg.ButtonStartClick", e);
  }
  FButtonStartEnabled = true;
  ButtonStart->setEnabled(true);
}

// Polls again only while the measurement runs and the alignment is still wanted. If either has
// ended, the run is closed: a measurement that stopped by itself clears FAlignRunning, and a
// cleared flag is enough even if the measurement still reports running.
void TISMFineAlignDlg::MeasTimerTimer() {
  MeasTimer->stop();
  if (FAlign->MeasurementRunning()) {
    if (FAlign->FAlignRunning) {
      MeasTimer->start();
      return;
    }
  } else {
    FAlign->FAlignRunning = false;
  }
  FButtonStartEnabled = false;
  ButtonStart->setEnabled(false);
  FAlign->EndAlignMeasurement();
  ButtonStart->setText(kStartCaption);
  FButtonStartEnabled = true;
  ButtonStart->setEnabled(true);
  ActivityIndicator->hide();
}

// One calculation step. UpdateCoM returns whether to continue and fills msg with a line for the
// log, which may be empty. When it returns false the measurement is stopped here, but the button
// and the busy bar are left to MeasTimerTimer.
void TISMFineAlignDlg::CalcTimerTimer() {
  CalcTimer->stop();
  const int64_t rate = FAlign->UpdateCountRate();
  // With no counts the label keeps its last text. The division is done in double so that 1999
  // reaches the rounding as 1.999; integer division would already have cut it to 1.
  if (rate > 0) {
    Lbl_Finished->setText(QString::fromStdString(
        "GRX-23 count rate: " + FormatCountRate(RoundEven(static_cast<double>(rate) / 1000)) + " kcps"));
    Lbl_Finished->show();
  }
  std::string msg;
  const bool goOn = FAlign->UpdateCoM(msg);
  ShowWarning();
  if (!msg.empty()) {
    LogDebug(GUILogSource(), "ISM fine align: " + msg);
    AddDebugLine(msg);
  }
  if (goOn) {
    CalcTimer->start();
    return;
  }
  LogDebug(GUILogSource(), "ISM fine align: Restart = False, Msg = " + msg);
  FAlign->StopAlignMeasurement();
  // A run that ends without converging gets no finished text, and the warning shown above stays.
  if (FAlign->FIsConverged) {
    Lbl_Finished->setText("Alignment finished.");
    Lbl_Finished->show();
    // Cleared before the final check so that a warning left from the run does not remain; what
    // ShowWarning then displays comes from CheckFinalAlignment.
    FAlign->WarnVisible = false;
    FAlign->CheckFinalAlignment();
    ShowWarning();
    LogDebug(GUILogSource(), "ISM fine align: Alignment finished.");
    AddDebugLine("Alignment finished.");
  }
}

// Draws rings of radius 60, 30 and 6 in the 120-pixel box and a red dot at the centre of mass,
// once there is one. The box spans -2.5 to 2.5 on both axes, so the rings stand for 2.5, 1.25 and
// 0.25.
void TISMFineAlignDlg::PaintTarget(QWidget& Box) {
  QPainter p(&Box);
  const int W = Box.width(), H = Box.height(), w = Box.rect().width();
  p.fillRect(Box.rect(), palette().color(QPalette::ButtonText));
  QPen pen(palette().color(QPalette::Disabled, QPalette::Text));
  pen.setWidth(2);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QPoint c(W / 2, H / 2);
  for (int r : {w / 2, w / 4, w / 20}) p.drawEllipse(c, r, r);
  if (FAlign->FCoMAnalysis != nullptr && FAlign->FHasCoM) {
    const int r = std::max(w / 20 - 2, 3);
    // An X of 1 gives 120 * 3.5 / 5 = 84. Y is subtracted from the height because pixels count
    // downwards: a Y of 1 lands at 120 - 84 = 36, above the middle.
    const int x = RoundEven(W * (FAlign->FCoM.X + 2.5) / 5);
    const int y = H - RoundEven(H * (FAlign->FCoM.Y + 2.5) / 5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::red);
    p.drawEllipse(QPoint(x, y), r, r);
  }
}

// QDialog::closeEvent calls reject, so closing by the title bar asks FormCloseQuery twice. Escape
// goes straight to reject, which is why the question must stand there as well.
void TISMFineAlignDlg::closeEvent(QCloseEvent* Event) {
  if (!FormCloseQuery()) {
    Event->ignore();
    return;
  }
  // Closes through reject, which ends what is left of a run.
  QDialog::closeEvent(Event);
}

// A refusal leaves the window open and the run untouched. FormClose has to come before
// QDialog::reject, which hides the window and ends the modal loop.
void TISMFineAlignDlg::reject() {
  if (!FormCloseQuery()) return;
  FormClose();
  QDialog::reject();
}

// The timers are stopped first so that no tick works on a run being ended. EndAlignMeasurement is
// called at every closing, also when no run was started or the watch has already ended it, so it
// must bear that. The scan parameters are restored last, after the run is over.
void TISMFineAlignDlg::FormClose() {
  FShowing = false;
  MeasTimer->stop();
  CalcTimer->stop();
  // A run that stopped but was not yet ended by its watch is ended now.
  FAlign->EndAlignMeasurement();
  FAlign->RestoreScanParameters();
}

}  // namespace vsk
