/*
 * Drives time-offset calibration from a window: the user picks a device and a reference, and a
 * TOffsetTool does the measuring. A run goes through BeginRun, a calibration call on FTool and
 * EndRun, and SetBusy locks the controls in between. The tool reports back through callbacks set
 * by ConnectTool, which fill the status label, the guide memo and the histogram plot. The combo
 * boxes carry indices into the tool's FDets and FLasers, so FormShow builds those lists before it
 * fills the combos. Closing first asks in FormCloseQuery, then FormClose restores the state saved
 * before the first measurement.
 */
#include "calibration/gui/OffsetToolFrm.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

#include "calibration/gui/GRX23OffsetToolFrm.h"
#include "calibration/gui/ISMFineAlignDlg.h"
#include "devices/TCSPCInterface.h"
#include "foundation/Logging.h"
#include "foundation/gui/Prompt.h"
#include "instrument/startup/BootUp.h"
#include "instrument/system/DVAI.h"

namespace vsk {

namespace {
// The result is cut at 1023 characters, because snprintf never writes past the buffer. The
// arguments go through C varargs, so they must match the pattern exactly; a std::string has to be
// passed as c_str().
template <class... TArgs>
std::string Format(const char* Pattern, TArgs... Args) {
  char text[1024];
  std::snprintf(text, sizeof text, Pattern, Args...);
  return text;
}
QString Q(const std::string& S) {
  return QString::fromStdString(S);
}
// nearbyint follows the current rounding mode, which by default sends halves to the even
// neighbour: 12.5 gives 12 and 37.5 gives 38.
int32_t RoundHalfEven(double V) {
  return static_cast<int32_t>(std::nearbyint(V));
}
// Answers true only for an explicit Yes. No is the default button, so a stray Enter does not
// confirm a restore or a close.
bool Confirm(QWidget* Parent, const QString& Text) {
  TPromptRequest r;
  r.Type = mtConfirmation;
  r.Text = Text;
  r.Buttons = mbYes | mbNo;
  r.DefaultButton = mbNo;
  r.Parent = Parent;
  return Prompt(r) == ModalResultOf(mbYes);
}
}  // namespace

// ---- the batch window -----------------------------------------------------------------------------

TBatchSettingsOffsetFrm::TBatchSettingsOffsetFrm(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  // Only the widgets are made here. The entries of both combos and the signal connections come
  // from MNU_BatchClick and BatchDevChanged. Qt::Window makes this a window of its own although it
  // has a parent, and the parent still deletes it.
  setWindowTitle("Batch processing devices");
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel("Batch process all", this), 0, 0);
  CBX_BatchDev = new QComboBox(this);
  layout->addWidget(CBX_BatchDev, 0, 1);
  LBLOnDev = new QLabel("with laser", this);
  layout->addWidget(LBLOnDev, 0, 2);
  CBX_RefDevIndex = new QComboBox(this);
  layout->addWidget(CBX_RefDevIndex, 0, 3);
  BTN_StartBatchOffset = new QPushButton("Start", this);
  layout->addWidget(BTN_StartBatchOffset, 0, 4);
  MBX_Instructions = new QPlainTextEdit(this);
  MBX_Instructions->setReadOnly(true);
  MBX_Instructions->setMinimumSize(520, 220);
  layout->addWidget(MBX_Instructions, 1, 0, 1, 5);
}

QString TBatchSettingsOffsetFrm::InstructionsText() {
  return "BATCH MEASUREMENT\r\n\r\n"
         "Choose what to calibrate in one go:\r\n"
         "- \"point detectors\" with laser n: every point detector is calibrated with that laser. The GRX23 "
         "detector array is calibrated separately (choose it as the device to align in the main window).\r\n"
         "- \"lasers\" on point detector n: the coarse delay of every laser is calibrated on that "
         "detector.\r\n\r\n"
         "Preparation: put a mirror or a cover glass at the sample position, focus on it and stop any "
         "running "
         "preview.\r\n\r\n"
         "For every pair the tool sets the light path (with the autoalignment), sets the laser to its "
         "shortest-pulse power, opens the attenuators up to the target count rate, checks the pulse for "
         "wraparound and searches the offset. Progress, results and Abort are in the main window.";
}

void TBatchSettingsOffsetFrm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  MBX_Instructions->setPlainText(InstructionsText());
}

// ---- the histogram ---------------------------------------------------------------------------------

void TOffsetHistogramPlot::SetHistogram(std::vector<uint32_t> Bins, double OnsetBin) {
  // OnsetBin counts in bins from the first element of Bins and may be fractional. A negative value
  // means there is no onset, and paintEvent then draws no marker. update() only schedules the
  // painting.
  FBins = std::move(Bins);
  FOnsetBin = OnsetBin;
  update();
}

void TOffsetHistogramPlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (FBins.empty()) return;
  // The floor of 1 keeps the scaling below from dividing by zero when every bin is empty; the
  // curve is then a flat line at the bottom.
  const uint32_t top = std::max<uint32_t>(1, *std::max_element(FBins.begin(), FBins.end()));
  const double dx = static_cast<double>(width()) / static_cast<double>(FBins.size());
  p.setPen(QPen(Qt::darkBlue, 1));
  QPointF last(0, height());
  for (size_t i = 0; i < FBins.size(); ++i) {
    // Scales the highest bin to one pixel below the top edge and zero to the last pixel row. With
    // a height of 100, the peak lands at 99 - 98 = 1, half the peak at 99 - 49 = 50 and an empty
    // bin at 99.
    const QPointF at(static_cast<double>(i) * dx, height() - 1 - (height() - 2) * double(FBins[i]) / top);
    if (i > 0) p.drawLine(last, at);
    last = at;
  }
  if (FOnsetBin >= 0) {
    p.setPen(QPen(Qt::red, 1));
    // Uses the same bin width as the curve, so marker and curve stay aligned at any window size.
    // With 200 bins on 400 pixels dx is 2, and an onset at bin 50.5 is drawn at x = 101.
    const double x = FOnsetBin * dx;
    p.drawLine(QPointF(x, 0), QPointF(x, height()));
  }
}

// ---- the window ------------------------------------------------------------------------------------

TOffsetToolFrm::TOffsetToolFrm(QWidget* Parent)
    : QWidget(Parent, Qt::Window), FTool(std::make_unique<TOffsetTool>(nullptr)) {
  // The tool made in the initializer list has no system behind it. It lets the window exist before
  // the instrument is used; FormShow replaces it with one on the running system unless SetTool
  // supplied another.
  setWindowTitle("Offset Tool");
  setMinimumSize(800, 400);
  auto* outer = new QVBoxLayout(this);
  MainMenu = new QMenuBar(this);
  outer->setMenuBar(MainMenu);

  auto combo = [this](const QString& hint) {
    auto* c = new QComboBox(this);
    c->setToolTip(hint);
    return c;
  };
  auto spin = [this](int lo, int hi, int step, int value, const QString& hint) {
    auto* s = new QSpinBox(this);
    s->setRange(lo, hi);
    s->setSingleStep(step);
    s->setValue(value);
    s->setToolTip(hint);
    return s;
  };
  auto* row1 = new QHBoxLayout();
  row1->addWidget(new QLabel("I want to align", this));
  CBX_DevTypeToAlign = combo("");
  CBX_DevNrToAlign = combo("Device whose offset is aligned");
  Lbl_SYNCaddDet1 = new QLabel("(measured on the first point detector)", this);
  row1->addWidget(CBX_DevTypeToAlign);
  row1->addWidget(CBX_DevNrToAlign);
  row1->addWidget(Lbl_SYNCaddDet1);
  row1->addStretch(1);
  auto* row2 = new QHBoxLayout();
  row2->addWidget(new QLabel("using", this));
  CBX_RefDevType = combo("");
  CBX_RefDevNr = combo("Reference device: light source (laser) or receiver (point detector)");
  // BeginRun copies the values of the spin boxes to the tool without checking them, so the ranges
  // given here and below are what keeps the target time, onset level and count rate within bounds.
  SPE_TimeOfStart = spin(1000, 100000, 100, 2000, "Target time of the pulse onset in ps (1000..100000)");
  row2->addWidget(CBX_RefDevType);
  row2->addWidget(CBX_RefDevNr);
  row2->addWidget(new QLabel("onset at target", this));
  row2->addWidget(SPE_TimeOfStart);
  row2->addWidget(new QLabel("ps", this));
  row2->addStretch(1);
  auto* row3 = new QHBoxLayout();
  SPE_OnsetPercent =
      spin(5, 95, 1, 50,
           "Onset level: percentage of the peak height on the rising edge that defines the timing point");
  SPE_TargetCountrate =
      spin(1000, 100000000, 10000, 100000,
           "Count rate set automatically with the attenuators (point detectors, SYNC channel, lasers)");
  row3->addWidget(new QLabel("Onset level", this));
  row3->addWidget(SPE_OnsetPercent);
  row3->addWidget(new QLabel("% of peak", this));
  row3->addWidget(new QLabel("Target count rate", this));
  row3->addWidget(SPE_TargetCountrate);
  row3->addWidget(new QLabel("cps", this));
  row3->addStretch(1);
  outer->addLayout(row1);
  outer->addLayout(row2);
  outer->addLayout(row3);

  auto* middle = new QHBoxLayout();
  Plot = new TOffsetHistogramPlot(this);
  MEM_HelperText = new QPlainTextEdit(this);
  MEM_HelperText->setReadOnly(true);
  MEM_HelperText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MEM_HelperText->setMinimumWidth(360);
  middle->addWidget(Plot, 1);
  middle->addWidget(MEM_HelperText, 1);
  outer->addLayout(middle, 1);

  auto* bottom = new QHBoxLayout();
  BTN_Control = new QPushButton("Start", this);
  BTN_Control->setToolTip("Start the calibration of the selected device");
  BTN_Abort = new QPushButton("Abort", this);
  BTN_Abort->setToolTip("Abort the running calibration");
  PGB_Progressbar = new QProgressBar(this);
  PGB_Progressbar->setRange(0, 100);
  LBL_Status = new QLabel(this);
  bottom->addWidget(BTN_Control);
  bottom->addWidget(BTN_Abort);
  bottom->addWidget(PGB_Progressbar);
  bottom->addWidget(LBL_Status, 1);
  outer->addLayout(bottom);

  // The blink timer is stopped and started again by its own handler, which counts the ticks.
  // FormClose stops both timers, so neither fires on a closed window.
  TMR_MemBoxBlinkTimer = new QTimer(this);
  TMR_MemBoxBlinkTimer->setInterval(200);
  TMR_refreshGRX23Countrates = new QTimer(this);
  TMR_refreshGRX23Countrates->setInterval(300);
  connect(TMR_MemBoxBlinkTimer, &QTimer::timeout, this, [this] { TMR_MemBoxBlinkTimerTimer(); });
  connect(TMR_refreshGRX23Countrates, &QTimer::timeout, this, [this] { TMR_refreshGRX23CountratesTimer(); });

  // Kept as a member because SetBusy disables the whole menu during a run: its entries restore
  // offsets, restore the system state or open the batch window, which must not happen in the
  // middle of a calibration. Help and Exit stay usable, and Exit goes through close() and so
  // through FormCloseQuery.
  MNU_Options = MainMenu->addMenu("Options");
  MNU_Options->addAction("Display SYNC channel offset", this, [this] { ShowSyncOffset(); });
  MNU_Options->addAction("Display point detector offsets", this, [this] { ShowAllDetectorOffsets(); });
  MNU_Options->addAction("Display laser offsets", this, [this] { ShowAllLaserOffsets(); });
  MNU_Options->addAction("Display GRX23 offsets", this, [this] { ShowAllGRX23Offsets(); });
  MNU_Options->addSeparator();
  MNU_Options->addAction("Save laser offsets as txt...", this, [this] { SaveLaserOffsetsClick(); });
  MNU_Options->addSeparator();
  MNU_Options->addAction("Restore point detector offsets", this, [this] { RestorePointDetectorsClick(); });
  MNU_Options->addAction("Restore GRX23 offsets", this, [this] { RestoreGRX23Click(); });
  MNU_Options->addAction("Restore SYNC channel offset", this, [this] { RestoreSyncClick(); });
  MNU_Options->addAction("Restore system state now", this, [this] { RestoreSystemStateClick(); });
  MNU_Options->addSeparator();
  MNU_Options->addAction("Batch measurement...", this, [this] { MNU_BatchClick(); });
  QMenu* help = MainMenu->addMenu("Help");
  help->addAction("Manual...", this, [this] { ShowManual(); });
  MainMenu->addAction("Exit", this, [this] { close(); });

  connect(BTN_Control, &QPushButton::clicked, this, [this] { BTN_ControlClick(); });
  connect(BTN_Abort, &QPushButton::clicked, this, [this] { BTN_AbortClick(); });
  // activated fires only when the user picks an entry, not on setCurrentIndex. The two type
  // handlers set each other's combo box, and with currentIndexChanged they would call each other
  // again.
  connect(CBX_DevTypeToAlign, qOverload<int>(&QComboBox::activated), this,
          [this] { DevTypeToAlignChange(); });
  connect(CBX_RefDevType, qOverload<int>(&QComboBox::activated), this, [this] { RefDevTypeChange(); });
  connect(CBX_DevNrToAlign, qOverload<int>(&QComboBox::activated), this, [this] { DevNrToAlignChange(); });

  // Both windows are children of this one, so Qt deletes them with it.
  BatchForm = new TBatchSettingsOffsetFrm(this);
  GRX23Form = new TGRX23OffsetToolFrm(this);

  // FormCreate.
  BTN_Abort->setEnabled(false);
  PGB_Progressbar->hide();
  LBL_Status->clear();
  MEM_HelperText->setPlainText(WelcomeText());
  // A dialog made on an earlier call is found again as a child of this window, so repeated calls
  // reuse it instead of piling up new ones. This is a replaceable hook, like OnChooseFolder below.
  OnShowFineAlignment = [this] {
    auto* dialog = window()->findChild<TISMFineAlignDlg*>();
    if (dialog == nullptr) dialog = new TISMFineAlignDlg(this);
    dialog->ShowModal();
  };
  // getExistingDirectory returns an empty string when the user cancels, and both callers take an
  // empty folder as a cancelled save.
  OnChooseFolder = [this] {
    return QFileDialog::getExistingDirectory(this, "Save laser offsets").toStdString();
  };
  // Comes last because the callbacks write to the status label, the memo and the plot, which must
  // exist by then.
  ConnectTool();
}

TOffsetToolFrm::~TOffsetToolFrm() = default;

// Takes ownership of the tool and destroys the former one together with its callbacks, so they
// have to be set again. FToolGiven keeps FormShow from replacing the given tool.
void TOffsetToolFrm::SetTool(std::unique_ptr<TOffsetTool> Tool) {
  FTool = std::move(Tool);
  FToolGiven = true;
  ConnectTool();
}

// Must be called after every change of FTool, since the callbacks live in the tool object. They
// capture this and read FTool when they are called.
void TOffsetToolFrm::ConnectTool() {
  FTool->OnStatus = [this](const std::string& t) {
    LBL_Status->setText(Q(t));
    // repaint() draws at once. The calibration runs inside a click handler, so a plain update
    // would have to wait until events are processed again.
    LBL_Status->repaint();
  };
  FTool->OnGuide = [this](const std::string& t, bool blink) { ShowGuide(t, blink); };
  FTool->OnShowChannelResult = [this](int32_t c) { ShowChannelResult(c); };
  FTool->OnShowLaserResult = [this](int32_t l) { ShowLaserResult(l); };
  // First and Last are inclusive bin numbers and may reach past the histogram, so they are clamped
  // to it: a First of -5 becomes 0. If nothing is left between them, the vector stays empty and
  // the plot is blank.
  FTool->OnDrawHistogram = [this](int32_t First, int32_t Last, const TPulseInfo& Pulse) {
    First = std::max(First, 0);
    Last = std::min(Last, FTool->FHistBins - 1);
    std::vector<uint32_t> bins;
    for (int32_t i = First; i <= Last; ++i) bins.push_back(FTool->FHist[static_cast<size_t>(i)]);
    // Turns the onset from ps into bins and makes it relative to the first bin shown. An onset at
    // 2000 ps with 80 ps bins is bin 25; if the view starts at bin 10, the marker goes to 15.
    // Without a valid pulse or bin width it is -1, which hides the marker.
    const double onset =
        Pulse.Valid && FTool->FHistBinPs > 0 ? Pulse.OnsetPs / FTool->FHistBinPs - First : -1;
    Plot->SetHistogram(std::move(bins), onset);
  };
}

// Tells only whether a device object exists. Whether it is connected and idle is checked by
// BeginRun before each run.
bool TOffsetToolFrm::HasTCSPC() {
  return FTool->TCSPCDevice() != nullptr;
}

// Replaces the whole text of the memo and goes back to its top, so that a long result is read from
// its first line. Callers pass Blink for results and errors that need attention.
void TOffsetToolFrm::ShowGuide(const std::string& Text, bool Blink) {
  MEM_HelperText->setPlainText(Q(Text));
  MEM_HelperText->moveCursor(QTextCursor::Start);
  MEM_HelperText->repaint();
  if (Blink) StartBlink();
}

// The memo returns its lines with plain newlines, even where the text was set with CR LF. RunBatch
// uses this to put a headline above the list already on display.
std::string TOffsetToolFrm::GuideText() const {
  return MEM_HelperText->toPlainText().toStdString();
}

// Resetting the counter and restarting the timer makes a new message blink in full, even if the
// blinking of the previous one has not ended.
void TOffsetToolFrm::StartBlink() {
  FBlinkTimerCounter = 0;
  TMR_MemBoxBlinkTimer->start();
}

// Runs for five ticks of 200 ms, with the counter going from 0 to 4. The frame is flat at 1 and 3
// and normal at 0, 2 and 4; the tick at 4 does not restart the timer, so the blinking ends after
// about a second with the normal frame.
void TOffsetToolFrm::TMR_MemBoxBlinkTimerTimer() {
  TMR_MemBoxBlinkTimer->stop();
  // The look changes by the memo's frame: flat on odd ticks, the style's again on even ones.
  MEM_HelperText->setFrameShape(FBlinkTimerCounter % 2 == 1 ? QFrame::NoFrame : QFrame::StyledPanel);
  if (FBlinkTimerCounter > 3) {
    MEM_HelperText->setFrameShape(QFrame::StyledPanel);
  } else {
    TMR_MemBoxBlinkTimer->start();
  }
  ++FBlinkTimerCounter;
}

// Qt can send show events more than once while the window is open. FShown limits FormShow to the
// first one, so a session in progress is not started anew; FormClose clears it for the next
// opening.
void TOffsetToolFrm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (!FShown) FormShow();
  FShown = true;
}

void TOffsetToolFrm::FormShow() {
  // The program's window works on the instrument as it is at the show.
  if (!FToolGiven && DVAI() != nullptr && FTool->TCSPCDevice() != nullptr) {
    // The new tool has no callbacks, so ConnectTool must follow at once. As this runs at each
    // opening that meets the conditions, results from an earlier opening do not carry over.
    FTool = std::make_unique<TOffsetTool>(&DVAI()->System());
    ConnectTool();
  }
  // A path set before the show is kept; the boot folder is only the default.
  if (DatabasePath.empty()) DatabasePath = (BootFolder() / "DVDevice.db").string();
  FTool->FAbortRequested = false;
  if (!HasTCSPC()) {
    ShowGuide("No TCSPC module found. The Offset Tool cannot be used.", false);
    BTN_Control->setEnabled(false);
    return;
  }
  // The lists must be built before the combos are filled and before SetBusy, which enables Start
  // only if both detectors and lasers were found.
  FTool->BuildDeviceLists();
  FTool->StartSession();
  CBX_DevTypeToAlign->clear();
  CBX_RefDevType->clear();
  for (QComboBox* c : {CBX_DevTypeToAlign, CBX_RefDevType}) c->addItems({"Detector", "Laser"});
  // The two types are always opposites: a detector is measured with a laser, and a laser on a
  // detector. The window opens with a detector to align and a laser as reference, and the two fill
  // calls below match that.
  CBX_DevTypeToAlign->setCurrentIndex(0);
  CBX_RefDevType->setCurrentIndex(1);
  FillAlignCombo(false);
  FillRefCombo(true);
  // Entry 0 is the SYNC channel, so entry 1 is the first detector. The SYNC channel stays selected
  // only when there are no detectors.
  if (CBX_DevNrToAlign->count() > 1) CBX_DevNrToAlign->setCurrentIndex(1);
  DevNrToAlignChange();
  SetBusy(false);
  if (FTool->FDets.empty())
    ShowGuide("No detectors found on this system.", false);
  else if (FTool->FLasers.empty())
    ShowGuide("No lasers found on this system.", false);
  else
    ShowGuide(WelcomeText().toStdString(), false);
}

// Returns the index stored with the selected entry. Nothing selected gives -2 and not -1, because
// -1 is the stored value of the SYNC channel.
int32_t TOffsetToolFrm::ComboObj(QComboBox* Combo) {
  if (Combo == nullptr || Combo->currentIndex() < 0) return -2;
  return Combo->currentData().toInt();
}

// Each entry stores its index in FLasers or FDets, and callers use that instead of the row. In the
// detector list the SYNC channel takes row 0, so detector 0 is in row 1.
void TOffsetToolFrm::FillAlignCombo(bool Lasers) {
  CBX_DevNrToAlign->clear();
  if (Lasers) {
    for (int32_t l = 0; l < static_cast<int32_t>(FTool->FLasers.size()); ++l)
      CBX_DevNrToAlign->addItem(Q(FTool->LaserName(l)), l);
  } else {
    CBX_DevNrToAlign->addItem("SYNC channel", -1);
    for (int32_t d = 0; d < static_cast<int32_t>(FTool->FDets.size()); ++d)
      CBX_DevNrToAlign->addItem(Q(FTool->DetName(d)), d);
  }
  CBX_DevNrToAlign->setCurrentIndex(CBX_DevNrToAlign->count() > 0 ? 0 : -1);
}

// The GRX23 is left out, as it cannot serve as the receiver for a laser. Rows and detector indices
// can therefore differ: if FDets[0] is the GRX23, row 0 stores index 1.
void TOffsetToolFrm::FillRefCombo(bool Lasers) {
  CBX_RefDevNr->clear();
  if (Lasers) {
    for (int32_t l = 0; l < static_cast<int32_t>(FTool->FLasers.size()); ++l)
      CBX_RefDevNr->addItem(Q(FTool->LaserName(l)), l);
  } else {
    for (int32_t d = 0; d < static_cast<int32_t>(FTool->FDets.size()); ++d)
      if (!FTool->FDets[static_cast<size_t>(d)].IsGRX23) CBX_RefDevNr->addItem(Q(FTool->DetName(d)), d);
  }
  // An empty list gets no selection, so ComboObj returns -2 and SelectedPair turns the choice
  // down.
  CBX_RefDevNr->setCurrentIndex(CBX_RefDevNr->count() > 0 ? 0 : -1);
}

// Refills both device lists and sets the reference to the opposite type. Earlier choices in the
// two lists are lost, and the first entry of each is selected.
void TOffsetToolFrm::DevTypeToAlignChange() {
  const bool laser = CBX_DevTypeToAlign->currentText() == "Laser";
  FillAlignCombo(laser);
  FillRefCombo(!laser);
  CBX_RefDevType->setCurrentIndex(laser ? 0 : 1);
  DevNrToAlignChange();
}

// Derives the type to align from the reference and leaves the rest to DevTypeToAlignChange.
// Picking Detector as reference sets the type to align to Laser, and that call then sets the
// reference to Detector again, so the user's choice stands.
void TOffsetToolFrm::RefDevTypeChange() {
  const bool refLaser = CBX_RefDevType->currentText() == "Laser";
  CBX_DevTypeToAlign->setCurrentIndex(refLaser ? 0 : 1);
  DevTypeToAlignChange();
}

// The note that the SYNC channel is measured on the first point detector is shown only while that
// entry is selected. With Laser selected the stored value is never -1, but the type is tested as
// well.
void TOffsetToolFrm::DevNrToAlignChange() {
  Lbl_SYNCaddDet1->setVisible(CBX_DevTypeToAlign->currentText() == "Detector" &&
                              ComboObj(CBX_DevNrToAlign) == -1);
}

// Sorts the two selections into laser and detector, whichever of them is being aligned. The SYNC
// channel has no detector of its own and borrows the first point detector. The outputs may be used
// only if the answer is true; otherwise they can hold values such as -2.
bool TOffsetToolFrm::SelectedPair(int32_t& Laser, int32_t& Detector) {
  if (CBX_DevTypeToAlign->currentText() == "Laser") {
    Laser = ComboObj(CBX_DevNrToAlign);
    Detector = ComboObj(CBX_RefDevNr);
  } else {
    Detector = ComboObj(CBX_DevNrToAlign);
    Laser = ComboObj(CBX_RefDevNr);
    if (Detector == -1) Detector = FTool->FirstPointDetector();
  }
  return Laser >= 0 && Laser < static_cast<int32_t>(FTool->FLasers.size()) && Detector >= 0 &&
         Detector < static_cast<int32_t>(FTool->FDets.size());
}

// Calls with true and false must come in pairs, because Qt keeps override cursors on a stack.
// BeginRun sets the busy state, and EndRun or a failed BeginRun clears it.
void TOffsetToolFrm::SetBusy(bool Busy) {
  FBusy = Busy;
  for (QWidget* w :
       std::initializer_list<QWidget*>{CBX_DevTypeToAlign, CBX_DevNrToAlign, CBX_RefDevType, CBX_RefDevNr,
                                       SPE_TimeOfStart, SPE_OnsetPercent, SPE_TargetCountrate})
    w->setEnabled(!Busy);
  // Start also needs at least one detector and one laser, so the end of a run does not enable it
  // on a system that lacks either.
  BTN_Control->setEnabled(!Busy && !FTool->FDets.empty() && !FTool->FLasers.empty());
  BTN_Abort->setEnabled(Busy);
  MNU_Options->setEnabled(!Busy);
  PGB_Progressbar->setVisible(Busy);
  if (!Busy) {
    QApplication::restoreOverrideCursor();
    SetProgress(0);
    LBL_Status->clear();
  } else {
    QApplication::setOverrideCursor(Qt::BusyCursor);
  }
}

void TOffsetToolFrm::SetProgress(int32_t Percent) {
  PGB_Progressbar->setValue(Percent);
}

// When this returns true the window is busy and the caller must finish with EndRun. When it
// returns false there is nothing to undo. The test of FBusy stops a second run from starting
// inside the first.
bool TOffsetToolFrm::BeginRun() {
  if (FBusy) return false;
  TTCSPCDevice* device = FTool->TCSPCDevice();
  if (device == nullptr || !device->IsConnected()) {
    PromptMessage(mtError, "The TCSPC module is not connected.", this);
    return false;
  }
  // The calibration switches the module to histogram mode, so a measurement or preview that is
  // already using it has to be stopped by the user first.
  if (device->GetIsRunning()) {
    PromptMessage(
        mtWarning,
        "Please stop the running measurement / preview first.\r\nThe Offset Tool needs the TCSPC module "
        "exclusively while it measures.",
        this);
    return false;
  }
  try {
    // An abort request or warnings left from the last run would otherwise end this run early or
    // show up in its result.
    FTool->FAbortRequested = false;
    FTool->ClearWarnings();
    FTool->FTargetPs = SPE_TimeOfStart->value();
    FTool->FOnsetPercent = SPE_OnsetPercent->value();
    FTool->FTargetCountRate = SPE_TargetCountrate->value();
    SetBusy(true);
    // The snapshot has to be taken before the tool changes a device, and the repetition rate on
    // the next line is the first change. In the opposite order a later restore would bring back
    // the tool's rate and not the user's.
    FTool->TakeSnapshotIfNeeded();
    // At 1,000,000 Hz one period is 1,000,000 ps, ten times the largest onset target of 100,000 ps
    // the spin box allows.
    FTool->SetLaserRepetitionRate(1000000);
  } catch (const std::exception& e) {
    // Unlocks the window again, since a caller that gets false does not call EndRun.
    SetBusy(false);
    PromptMessage(mtError, QString("Could not prepare the system: ") + e.what(), this);
    return false;
  }
  return true;
}

// A failure to leave histogram mode is turned into a warning, so SetBusy(false) is still reached
// and the window does not stay locked.
void TOffsetToolFrm::EndRun() {
  try {
    FTool->LeaveHistMode();
  } catch (const std::exception& e) {
    FTool->AddWarning(std::string("Could not switch the TCSPC back: ") + e.what());
  }
  SetBusy(false);
}

void TOffsetToolFrm::BTN_ControlClick() {
  const int32_t det = ComboObj(CBX_DevNrToAlign);
  // The GRX23 has a workflow of its own with user interaction. The test det >= 0 matters because
  // the SYNC channel is -1 and FGRX23Idx is negative on a system without the array; the two could
  // otherwise be taken for a match.
  if (CBX_DevTypeToAlign->currentText() == "Detector" && det >= 0 && det == FTool->FGRX23Idx) {
    StartGRX23Workflow();
    return;
  }
  RunSingle();
}

void TOffsetToolFrm::RunSingle() {
  int32_t laser = -1, det = -1;
  // The selection is checked before BeginRun, so an invalid pair changes nothing on the
  // instrument.
  if (!SelectedPair(laser, det)) {
    PromptMessage(mtWarning, "Please select a valid device and reference.", this);
    return;
  }
  if (!BeginRun()) return;
  try {
    // The result text comes from the tool's callbacks during these calls. What follows only
    // replaces it after an abort or adds the warnings.
    if (CBX_DevTypeToAlign->currentText() == "Laser")
      FTool->CalibrateLaser(laser, det, true);
    else if (ComboObj(CBX_DevNrToAlign) == -1)
      FTool->CalibrateSync(laser);
    else
      FTool->CalibrateDetector(det, laser, true);
    if (FTool->FAbortRequested) {
      ShowGuide("Calibration ABORTED by user. The offset of the device being calibrated was set back." +
                    FTool->WarningsText(),
                false);
    } else if (!FTool->Warnings().empty()) {
      MEM_HelperText->appendPlainText(Q(FTool->WarningsText()));
    }
  } catch (const std::exception& e) {
    ShowGuide(std::string("Calibration stopped with an error:\r\n") + e.what() + FTool->WarningsText(), true);
  }
  // Reached after success, abort and a caught error alike, so the laser does not stay on after the
  // run. The index is valid because SelectedPair has accepted it.
  FTool->LaserOff(laser);
  EndRun();
}

// Only sets a flag. The calibration or the batch loop ends when it next reads it, and the controls
// stay locked until EndRun.
void TOffsetToolFrm::BTN_AbortClick() {
  FTool->FAbortRequested = true;
  LBL_Status->setText("Aborting ...");
}

// ---- results -----------------------------------------------------------------------------------------

std::string TOffsetToolFrm::FormatResult(const std::string& Name, const TCalibResult& R, bool IsLaser) const {
  // Laser delays are printed in ns with three decimals and channel offsets in whole ps: a delay of
  // 12.5 reads 12.500 ns, an offset of -340 reads -340 ps.
  const char* number = IsLaser ? "%.3f ns" : "%.0f ps";
  // Without a measurement the other fields have no meaning, so the text ends with this one line.
  if (!R.Done) return Name + ": not measured in this session\r\n";
  std::string t =
      Name + ": " +
      (R.Success ? (IsLaser ? "OFFSET FOUND" : "SUCCESSFUL") : "FAILED - check signal / adjust manually") +
      "\r\n";
  t += "  old offset: " + Format(number, R.OldOffset) + "\r\n";
  if (IsLaser)
    t += R.Success ? "  new delay (stays set): " + Format(number, R.NewOffset) + "\r\n"
                   : std::string("  delay set back to the old value\r\n");
  else
    t += R.Success ? "  new offset (applied and saved): " + Format(number, R.NewOffset) + "\r\n"
                   : std::string("  offset set back to the old value\r\n");
  // From here on a line appears only if its value is set; zero means that the calibration did not
  // get as far as measuring it.
  if (R.OnsetPs != 0)
    t += Format("  onset (%d %%) at %.1f ps, target %d ps, residual %.1f ps", SPE_OnsetPercent->value(),
                R.OnsetPs, SPE_TimeOfStart->value(), R.ResidualPs) +
         "\r\n";
  if (R.FWHMPs > 0) t += Format("  IRF FWHM %.0f ps, peak %.0f counts/bin", R.FWHMPs, R.PeakCounts) + "\r\n";
  if (R.CountRate > 0)
    t += Format("  count rate %d cps%s", R.CountRate, R.LowSignal ? " (LOW SIGNAL)" : "") + "\r\n";
  if (R.WrapCorrected) t += "  pulse was wrapped - corrected automatically\r\n";
  if (!R.DelayLine.empty()) t += "  " + R.DelayLine + "\r\n";
  if (!R.Note.empty()) t += "  note: " + R.Note + "\r\n";
  return t;
}

// Channel is a TCSPC channel number, not an index into FDets. IsValidChannel guards the access to
// FChanResults. A failed result blinks.
void TOffsetToolFrm::ShowChannelResult(int32_t Channel) {
  if (!FTool->IsValidChannel(Channel)) return;
  const TCalibResult& r = FTool->FChanResults[static_cast<size_t>(Channel)];
  ShowGuide("RESULT\r\n\r\n" + FormatResult(FTool->ChanName(Channel), r, false) + "\r\n" +
                Format("Current hardware offset: %d ps", FTool->ChanOffset(Channel)) + "\r\n\r\n" +
                "Done. Choose the next device and press Start, or use Options -> Batch measurement. " +
                "When you close the tool, the system state from before the first measurement is restored." +
                FTool->WarningsText(),
            !r.Success);
}

// Laser indexes both the laser list and FLaserResults; the check against the results keeps the
// access within range.
void TOffsetToolFrm::ShowLaserResult(int32_t Laser) {
  if (Laser < 0 || Laser >= static_cast<int32_t>(FTool->FLaserResults.size())) return;
  const TCalibResult& r = FTool->FLaserResults[static_cast<size_t>(Laser)];
  ShowGuide(
      "RESULT\r\n\r\n" + FormatResult(FTool->LaserName(Laser), r, true) + "\r\n\r\n" +
          "Done. The new laser delay stays set. To keep it permanently, save it with Options -> Save laser "
          "offsets as txt " +
          "and enter it in the system settings." + FTool->WarningsText(),
      !r.Success);
}

void TOffsetToolFrm::ShowAllDetectorOffsets() {
  std::string t = "POINT DETECTOR OFFSETS\r\n\r\n";
  for (const TDetInfo& d : FTool->FDets) {
    // The pixels of the GRX23 have their own list in ShowAllGRX23Offsets. The validity test has to
    // come before FChanResults is indexed with the channel.
    if (d.IsGRX23 || !FTool->IsValidChannel(d.Channel)) continue;
    t +=
        FormatResult(FTool->ChanName(d.Channel), FTool->FChanResults[static_cast<size_t>(d.Channel)], false) +
        Format("  current hardware offset: %d ps", FTool->ChanOffset(d.Channel)) + "\r\n\r\n";
  }
  ShowGuide(t, false);
}

void TOffsetToolFrm::ShowAllLaserOffsets() {
  std::string t = "LASER OFFSETS (found delays stay set)\r\n\r\n";
  for (int32_t l = 0; l < static_cast<int32_t>(FTool->FLasers.size()); ++l) {
    // FLaserResults can be shorter than the list of lasers. An empty result then stands in, so the
    // laser is still listed with its current delay.
    const TCalibResult r = l < static_cast<int32_t>(FTool->FLaserResults.size())
                               ? FTool->FLaserResults[static_cast<size_t>(l)]
                               : TCalibResult{};
    t += FormatResult(FTool->LaserName(l), r, true) +
         Format("  current delay: %.3f ns", FTool->LaserOffset(l)) + "\r\n\r\n";
  }
  ShowGuide(t, false);
}

void TOffsetToolFrm::ShowSyncOffset() {
  // Channel 0 is the SYNC channel; detector channels start at 1.
  if (!FTool->IsValidChannel(0)) return;
  ShowGuide(FormatResult("SYNC channel", FTool->FChanResults[0], false) +
                Format("  current hardware offset: %d ps", FTool->ChanOffset(0)),
            false);
}

// The array takes 23 consecutive channels, so the upper bound is the first one plus 22: a first
// channel of 5 gives 5 to 27. Channels the device does not have are left out, and a negative first
// channel gives an empty list. The results can be indexed with what is returned.
std::vector<int32_t> TOffsetToolFrm::GRX23Channels() const {
  std::vector<int32_t> channels;
  if (FTool->FGRX23FirstChan < 0) return channels;
  for (int32_t c = FTool->FGRX23FirstChan; c <= FTool->FGRX23FirstChan + 22; ++c)
    if (FTool->IsValidChannel(c)) channels.push_back(c);
  return channels;
}

void TOffsetToolFrm::ShowAllGRX23Offsets() {
  if (FTool->FGRX23Idx < 0) {
    ShowGuide("This system has no GRX23 detector.", false);
    return;
  }
  std::string t = "GRX23 OFFSETS\r\n\r\n";
  const std::vector<int32_t> channels = GRX23Channels();
  bool any = false;
  // Looks at all channels first, because the note about a missing measurement stands above the
  // list. The current hardware offsets are listed either way.
  for (int32_t c : channels) any = any || FTool->FChanResults[static_cast<size_t>(c)].Done;
  if (!any) t += "No measurement done in this session yet.\r\n\r\n";
  for (int32_t c : channels) {
    const TCalibResult& r = FTool->FChanResults[static_cast<size_t>(c)];
    if (r.Done) t += FormatResult(FTool->ChanName(c), r, false);
    t += Format("%s: current hardware offset %d ps", FTool->ChanName(c).c_str(), FTool->ChanOffset(c)) +
         "\r\n";
    if (r.Done) t += "\r\n";
  }
  ShowGuide(t, false);
}

// Counts failed calibrations too, since it tests Done and not Success. FormCloseQuery uses it to
// decide whether to offer saving the laser delays.
bool TOffsetToolFrm::HasLaserResults() const {
  for (const TCalibResult& r : FTool->FLaserResults)
    if (r.Done) return true;
  return false;
}

// ---- the batch ---------------------------------------------------------------------------------------

void TOffsetToolFrm::MNU_BatchClick() {
  // The window is reused, so the handlers from its last opening are removed first; otherwise one
  // click on Start would run BatchStartClick once for each opening.
  BatchForm->BTN_StartBatchOffset->disconnect();
  BatchForm->CBX_BatchDev->disconnect();
  connect(BatchForm->BTN_StartBatchOffset, &QPushButton::clicked, this, [this] { BatchStartClick(); });
  BatchForm->CBX_BatchDev->clear();
  BatchForm->CBX_BatchDev->addItems({"lasers", "point detectors"});
  BatchForm->CBX_BatchDev->setCurrentIndex(1);
  // Connected only after the list is filled, as currentIndexChanged also fires on changes made by
  // code. BatchDevChanged then runs exactly once for the opening, through the call below.
  connect(BatchForm->CBX_BatchDev, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this] { BatchDevChanged(); });
  BatchDevChanged();
  BatchForm->show();
  BatchForm->raise();
}

// Offers the references that fit the batch: lasers for point detectors, point detectors for
// lasers. As in the main window, the entries store list indices and the GRX23 is left out.
void TOffsetToolFrm::BatchDevChanged() {
  const bool detectors = BatchForm->CBX_BatchDev->currentText() == "point detectors";
  QComboBox* ref = BatchForm->CBX_RefDevIndex;
  ref->clear();
  BatchForm->LBLOnDev->setText(detectors ? "with laser" : "on detector");
  if (detectors) {
    for (int32_t l = 0; l < static_cast<int32_t>(FTool->FLasers.size()); ++l)
      ref->addItem(Q(FTool->LaserName(l)), l);
  } else {
    for (int32_t d = 0; d < static_cast<int32_t>(FTool->FDets.size()); ++d)
      if (!FTool->FDets[static_cast<size_t>(d)].IsGRX23) ref->addItem(Q(FTool->DetName(d)), d);
  }
  ref->setCurrentIndex(ref->count() > 0 ? 0 : -1);
}

void TOffsetToolFrm::BatchStartClick() {
  const int32_t ref = ComboObj(BatchForm->CBX_RefDevIndex);
  // With no reference to choose from ComboObj gives -2, and the batch window stays open.
  if (ref < 0) return;
  BatchForm->hide();
  RunBatch(BatchForm->CBX_BatchDev->currentText() == "lasers", ref);
}

void TOffsetToolFrm::RunBatch(bool Lasers, int32_t Reference) {
  if (!BeginRun()) return;
  // Holds the laser to switch off at the end. In a detector batch it is the reference throughout;
  // in a laser batch it is the laser last started, or -1 if none was.
  int32_t current = Lasers ? -1 : Reference;
  try {
    if (Lasers) {
      const int32_t n = static_cast<int32_t>(FTool->FLasers.size());
      for (int32_t j = 0; j < n && !FTool->FAbortRequested; ++j) {
        // Shows the share of lasers already finished. With 8 lasers, the second (j = 1) starts at
        // 12.5, shown as 12, and the fourth at 37.5, shown as 38.
        SetProgress(RoundHalfEven(j * 100.0 / n));
        current = j;
        // An error with one laser becomes a warning that carries its name, and the batch goes on
        // with the next.
        try {
          FTool->CalibrateLaser(j, Reference, true);
        } catch (const std::exception& e) {
          FTool->AddWarning(FTool->LaserName(j) + ": " + e.what());
        }
        // Also runs after an error, so that this laser is off before the next one is measured on
        // the same detector.
        FTool->LaserOff(j);
      }
      ShowAllLaserOffsets();
    } else {
      // The point detectors are collected first, so the progress is a share of the devices really
      // measured. With two of them it goes 0, 50 and then 100.
      std::vector<int32_t> points;
      for (int32_t d = 0; d < static_cast<int32_t>(FTool->FDets.size()); ++d)
        if (!FTool->FDets[static_cast<size_t>(d)].IsGRX23) points.push_back(d);
      int32_t done = 0;
      for (int32_t d : points) {
        if (FTool->FAbortRequested) break;
        SetProgress(RoundHalfEven(done * 100.0 / static_cast<double>(points.size())));
        try {
          // The beam is aligned once: the light path to the later detectors differs only behind
          // the pinhole.
          FTool->CalibrateDetector(d, Reference, done == 0);
        } catch (const std::exception& e) {
          FTool->AddWarning(FTool->DetName(d) + ": " + e.what());
        }
        // A detector that failed counts as well, so the progress does not stall.
        ++done;
      }
      ShowAllDetectorOffsets();
    }
    SetProgress(100);
    const std::string head =
        FTool->FAbortRequested ? "BATCH ABORTED BY USER - results so far:" : "BATCH FINISHED";
    // The list of offsets was put into the memo by the ShowAll call just before. It is read back
    // here and gets the headline on top, so nothing else may write to the memo in between.
    std::string text = head + "\r\n\r\n" + GuideText();
    if (!FTool->Warnings().empty()) text += FTool->WarningsText();
    ShowGuide(text, false);
  } catch (const std::exception& e) {
    ShowGuide(std::string("Batch stopped with an error:\r\n") + e.what() + FTool->WarningsText(), true);
  }
  // In a detector batch this is where the reference laser goes off; it stays in use from one
  // detector to the next.
  if (current >= 0) FTool->LaserOff(current);
  EndRun();
}

// ---- the menus -----------------------------------------------------------------------------------------

void TOffsetToolFrm::SaveLaserOffsetsClick() {
  // A hook that is not set and a cancelled folder dialog both end here without a message.
  const std::string folder = OnChooseFolder ? OnChooseFolder() : std::string();
  if (folder.empty()) return;
  std::string path, error;
  if (FTool->SaveLaserOffsets(folder, DatabasePath, path, error))
    ShowGuide("Laser offsets saved to " + path, false);
  else
    PromptMessage(mtError, Q(error), this);
}

void TOffsetToolFrm::RestorePointDetectorsClick() {
  if (!Confirm(this, "Restore all point detector offsets changed in this session?")) return;
  TTCSPCDevice* device = FTool->TCSPCDevice();
  // Channel 0 is left out because the SYNC channel has its own menu entry. With 8 channels the
  // range is 1 to 7; without a device last is 0, and the range from 1 to 0 is empty.
  const int32_t last = device != nullptr ? device->NumChannels() - 1 : 0;
  ShowGuide(FTool->RestoreChannelOffsets(1, last, true), false);
}

void TOffsetToolFrm::RestoreGRX23Click() {
  if (FTool->FGRX23Idx < 0) {
    ShowGuide("This system has no GRX23 detector.", false);
    return;
  }
  if (!Confirm(this, "Restore all GRX23 offsets changed in this session?")) return;
  // The range has both ends included and spans the same 23 channels as GRX23Channels.
  ShowGuide(FTool->RestoreChannelOffsets(FTool->FGRX23FirstChan, FTool->FGRX23FirstChan + 22, false), false);
}

void TOffsetToolFrm::RestoreSyncClick() {
  if (!Confirm(this, "Restore the SYNC channel offset changed in this session?")) return;
  ShowGuide(FTool->RestoreChannelOffsets(0, 0, false), false);
}

void TOffsetToolFrm::RestoreSystemStateClick() {
  // Before the first run there is no snapshot, so there is nothing to go back to and the user is
  // not asked.
  if (!FTool->SnapshotTaken()) {
    ShowGuide("No system state saved yet - nothing was changed by the tool.", false);
    return;
  }
  if (!Confirm(this, "Restore all automated devices to the state from before the first measurement?")) return;
  std::string msg;
  if (FTool->RestoreSnapshot(msg))
    ShowGuide("System state restored. A new snapshot is taken before the next measurement.", false);
  else
    ShowGuide(msg, true);
}

void TOffsetToolFrm::ShowManual() {
  // The manual is built on first use and then kept. Its Close button only hides it, and as a child
  // of this window it is deleted with it.
  if (FManualForm == nullptr) {
    FManualForm = new QWidget(this, Qt::Window);
    FManualForm->setWindowTitle("Offset Tool - Manual");
    FManualForm->resize(860, 720);
    QFont font("Segoe UI", 10);
    FManualForm->setFont(font);
    auto* layout = new QVBoxLayout(FManualForm);
    FManualMemo = new QPlainTextEdit(FManualForm);
    FManualMemo->setReadOnly(true);
    FManualMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FManualMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FManualMemo->setPlainText(ManualText());
    layout->addWidget(FManualMemo, 1);
    auto* bar = new QWidget(FManualForm);
    bar->setFixedHeight(41);
    auto* copy = new QPushButton("Copy to clipboard", bar);
    copy->setGeometry(8, 8, 140, 25);
    auto* closeButton = new QPushButton("Close", bar);
    closeButton->setGeometry(156, 8, 90, 25);
    layout->addWidget(bar);
    connect(copy, &QPushButton::clicked, FManualForm,
            [] { QApplication::clipboard()->setText(ManualText()); });
    connect(closeButton, &QPushButton::clicked, FManualForm, [this] { FManualForm->hide(); });
    // Centres the manual on the tool once, when it is built, so a position the user chooses later
    // is kept. A tool centred at (500, 400) and a manual of 860 by 720, whose own centre is (429,
    // 359), put its corner at (71, 41).
    FManualForm->move(geometry().center() - FManualForm->rect().center());
  }
  FManualForm->show();
  FManualForm->raise();
  // Every opening starts at the top, even if the manual was scrolled down when it was hidden.
  FManualMemo->moveCursor(QTextCursor::Start);
  FManualMemo->ensureCursorVisible();
}

// ---- closing -------------------------------------------------------------------------------------------

bool TOffsetToolFrm::FormCloseQuery() {
  // A run blocks closing. A GRX23 session that is active but not measuring at the moment does not,
  // although FBusy may be set: FormClose ends that session itself.
  if ((FBusy && !FGRX23Active) || FGRX23Running) {
    PromptMessage(mtWarning, "A calibration is running. Press Abort first and wait until it has stopped.",
                  this);
    return false;
  }
  // Without laser results there is nothing to save, so a simple question is enough.
  if (!HasLaserResults())
    return Confirm(
        this,
        "Close the Offset Tool?\r\nThe system state from before the first measurement will be restored.");
  TPromptRequest r;
  r.Type = mtConfirmation;
  r.Text =
      "Laser delays were changed in this session. To keep them permanently, they must be entered in the "
      "system "
      "settings.\r\nSave the LASER offsets to a text file now?\r\n\r\nWhen the tool closes, the system state "
      "from "
      "before the first measurement is restored (the found laser delays stay set).";
  r.Buttons = mbYes | mbNo | mbCancel;
  r.DefaultButton = mbYes;
  r.Parent = this;
  const int32_t answer = Prompt(r);
  // No closes without saving. Cancel, or any other answer but Yes, keeps the window open. After
  // Yes it closes only if the file was saved; a cancelled folder dialog or a failed save leaves it
  // open, so the found delays can still be saved.
  if (answer == ModalResultOf(mbNo)) return true;
  if (answer != ModalResultOf(mbYes)) return false;
  const std::string folder = OnChooseFolder ? OnChooseFolder() : std::string();
  if (folder.empty()) return false;
  std::string path, error;
  if (FTool->SaveLaserOffsets(folder, DatabasePath, path, error)) return true;
  PromptMessage(mtError, Q(error), this);
  return false;
}

// The order matters: the GRX23 session ends and the module leaves histogram mode before the
// devices go back to the snapshot, and the channel offsets are checked after that, in the state
// the user will work with.
void TOffsetToolFrm::FormClose() {
  TMR_MemBoxBlinkTimer->stop();
  TMR_refreshGRX23Countrates->stop();
  EndGRX23Session();
  if (BatchForm->isVisible()) BatchForm->hide();
  if (FManualForm != nullptr) FManualForm->hide();
  if (HasTCSPC()) FTool->LeaveHistMode();
  std::string msg;
  FTool->RestoreSnapshot(msg);
  const TOffsetTool::TVerifyReport report = FTool->VerifyChannelOffsets();
  // The report appears only if at least one channel was checked, and as a warning if an offset had
  // to be corrected.
  if (report.Checked > 0)
    PromptMessage(report.Corrected > 0 ? mtWarning : mtInformation, Q(report.Text), this);
  // Lets the next show run FormShow again and begin a new session.
  FShown = false;
}

// Ignoring the event keeps the window open. FormClose runs only after the query has agreed, so a
// cancelled close leaves the devices and timers as they are.
void TOffsetToolFrm::closeEvent(QCloseEvent* Event) {
  if (!FormCloseQuery()) {
    Event->ignore();
    return;
  }
  FormClose();
  QWidget::closeEvent(Event);
}

// ---- texts ---------------------------------------------------------------------------------------------

QString TOffsetToolFrm::WelcomeText() {
  // Shown when the window is built and again by FormShow once devices are found. The default of 50
  // % repeats the start value of SPE_OnsetPercent, so change the two together.
  return "WELCOME TO THE OFFSET TOOL\r\n\r\n"
         "The tool aligns the SYNC channel, the point detectors and the GRX23 detector array to the target "
         "time, "
         "and the coarse delay of the lasers. The timing point is the interpolated onset of the pulse at the "
         "set "
         "percentage of its peak (default 50 %).\r\n\r\n"
         "Preparation: put a mirror or a cover glass at the sample position and focus on it. No preview may "
         "run: "
         "the tool needs the TCSPC module.\r\n\r\n"
         "What the tool does by itself: it saves the state of all automated devices and restores it when it "
         "closes; it sets filters, beam splitters and the main dichroic with the autoalignment and switches "
         "the "
         "detector on; it closes attenuators and shutters, sets the shortest-pulse power, opens the shutters "
         "and "
         "then the attenuators up to the target count rate (and measures anyway when that is missed); it "
         "checks "
         "and corrects wraparound, then searches the offset coarsely with 80 ps bins and finely with the "
         "finest "
         "resolution.\r\n\r\n"
         "For the GRX23 the laser starts at its shortest-pulse power with both attenuators at 0; you set "
         "attenuators, power and focus in the GRX23 window.\r\n\r\n"
         "Help -> Manual explains everything.";
}

// Needs no window object, which lets the copy button use it without capturing this. The ranges and
// defaults in section 3 repeat those of the spin boxes in the constructor, and the 1,000,000 Hz in
// section 4 repeats the value in BeginRun; a change there has to be made here too.
QString TOffsetToolFrm::ManualText() {
  return "OFFSET TOOL - MANUAL\r\n\r\n"
         "1. PURPOSE\r\n"
         "All TCSPC channels and all lasers need the same time reference: only then do decays of different "
         "detectors, pulsed interleaved excitation and lifetime fits with a measured instrument response "
         "line up. "
         "The tool brings the onset of every pulse to the target time (2000 ps by default) within a success "
         "window of +/-20 ps. Lasers get only their coarse delay; the fine alignment is done by the channel "
         "offsets.\r\n\r\n"
         "2. PREPARATION\r\n"
         "Put a mirror or a cover glass at the sample position and focus on its surface. Stop the preview: "
         "the "
         "tool needs the TCSPC module exclusively. The filter turret is never moved by the tool; set it by "
         "hand. "
         "Measurement parameters (sync divider, dead time) are set in the expert block diagram.\r\n\r\n"
         "3. SETTINGS IN THE MAIN WINDOW\r\n"
         "I want to align: Detector or Laser, and the device. SYNC channel is measured on the first point "
         "detector.\r\n"
         "using: the reference, a laser as light source or a point detector as receiver.\r\n"
         "onset at target: 1000 to 100000 ps, default 2000 ps.\r\n"
         "Onset level: 5 to 95 % of the peak height on the rising edge, default 50 %.\r\n"
         "Target count rate: 1000 to 100000000 cps, default 100000 cps; set with the attenuators.\r\n\r\n"
         "4. SEQUENCE OF A CALIBRATION (point detector, SYNC channel, laser)\r\n"
         "- The state of all automated devices is saved once (snapshot).\r\n"
         "- The laser repetition rate is set to 1,000,000 Hz.\r\n"
         "- Light path: filters, beam splitters, main dichroic and the autoalignment; the detector is "
         "switched "
         "on.\r\n"
         "- Signal level: attenuators and shutters closed, shortest-pulse power, shutters open, then the "
         "attenuators opened step by step up to the target count rate.\r\n"
         "- The TCSPC module is switched to histogram mode.\r\n"
         "- Coarse search over one laser period with 80 ps bins; a wrapped pulse is shifted by 20 ns.\r\n"
         "- Fine search with the finest resolution in up to 6 rounds.\r\n"
         "- The TCSPC module is switched back.\r\n"
         "Channel offsets are applied and stored at once. The SYNC offset is stored without the galvo "
         "difference, and in the external-sync setting while external sync is on.\r\n\r\n"
         "5. GRX23\r\n"
         "Choose the GRX23 as the device to align and a laser as reference. The tool sets the light path to "
         "the "
         "array, the pinhole to 500 um and the laser to its shortest-pulse power with both attenuators at 0. "
         "In "
         "the GRX23 window open the attenuators, set the power and press SET; pixels above the count-rate "
         "threshold are shown in the signal colour, finished pixels in yellow. Start calibrates every pixel "
         "in "
         "the signal colour; adjust focus and power for the rest and press Start again. Reset marks all "
         "pixels "
         "as not calibrated. Fine alignment opens the GRX23 fine alignment (stop its preview before Start). "
         "Exit "
         "ends the calibration and switches the laser off.\r\n\r\n"
         "6. BATCH MEASUREMENT (Options -> Batch measurement)\r\n"
         "All point detectors with one laser (the autoalignment runs for the first detector only), or all "
         "lasers "
         "on one point detector. Abort stops before the next device; the results so far are shown.\r\n\r\n"
         "7. LASER OFFSETS - WHY ONLY COARSE\r\n"
         "The laser delay is a coarse digital delay of the laser driver's oscillator module with steps of "
         "roughly 0.7 ns. The tool corrects it in up to 5 iterations and stops when the onset changes by no "
         "more "
         "than twice the fine resolution between two iterations. The remaining residual is taken up by the "
         "channel offsets in 1 ps steps. Found delays stay set until the program ends; to keep them, save "
         "them "
         "with Options -> Save laser offsets as txt and enter them in the system settings.\r\n\r\n"
         "8. SYSTEM STATE\r\n"
         "The snapshot holds the values of all automated devices from before the first measurement. It is "
         "restored when the tool closes or with Options -> Restore system state now. Channel offsets and "
         "found "
         "laser delays are not restored with it.\r\n\r\n"
         "OPTIONS MENU\r\n"
         "Display the offsets of the SYNC channel, the point detectors, the lasers and the GRX23; save the "
         "laser "
         "offsets; restore the point detector, GRX23 and SYNC channel offsets from before the session; "
         "restore "
         "the system state; batch measurement.\r\n\r\n"
         "9. TROUBLESHOOTING\r\n"
         "no pulse found: the signal is too low or the light path is wrong; check focus and filters.\r\n"
         "pulse is wrapped and could not be unwrapped: the pulse stays at the start of the period; check the "
         "laser repetition rate.\r\n"
         "not within +/-20 ps after 6 rounds: the pulse jitters; raise the count rate.\r\n"
         "target count rate not reached: the measurement runs anyway with the signal there is.\r\n"
         "offset outside the allowed range: the unit cannot shift the channel that far; check the cabling.";
}

// Describes the light path, pinhole and laser power as already set, so it fits only after the
// session has been prepared.
QString TOffsetToolFrm::GRX23SessionText() {
  return "GRX23 CALIBRATION\r\n\r\n"
         "The light path to the GRX23 is set, the pinhole is at 500 um and the laser runs at its "
         "shortest-pulse "
         "power with both attenuators at 0.\r\n"
         "1. Open the attenuators (and change the power if needed) and press SET.\r\n"
         "2. Focus on the mirror or cover glass. Optionally start the fine alignment (it uses a preview, "
         "which "
         "must be stopped before Start).\r\n"
         "3. Pixels above the count-rate threshold are shown in the signal colour, finished pixels in "
         "yellow.\r\n"
         "4. Start calibrates all pixels in the signal colour. Then adjust focus and power for the rest and "
         "press "
         "Start again.\r\n"
         "5. Exit ends the calibration and switches the laser off.";
}

}  // namespace vsk
