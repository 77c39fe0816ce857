// The polarisation-controller calibration window.

#include "calibration/gui/ISMAutoPolCalibDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "calibration/AutoAlignment.h"
#include "calibration/AutoAlignmentSupport.h"
#include "calibration/CalibrationSupport.h"
#include "foundation/gui/Prompt.h"
#include "foundation/gui/SaveFileDialog.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/Polarisation.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "instrument/system/System.h"
#include "platform/AtomicFile.h"
#include "platform/Cp1252.h"

namespace vsk {

namespace {

// Matches the place of "Use" in the table's header labels, counted from 0.
constexpr int kColUse = 3;

// On failure Value holds 0, so TakeStartPosition uses it just when the result is true.
bool ToInt(const QLineEdit* Edit, int32_t& Value) {
  bool ok = false;
  Value = Edit->text().trimmed().toInt(&ok);
  return ok;
}

const char* kLinearInstructions =
    "1. Make sure the PolController is out of the optical path.\r\n"
    "2. Mount the polarimeter (PAX1000) instead of the objective and do not move it until the end of the "
    "calibration.\r\n"
    "3. Select the interlock mode \"Maintenance w/ laser\".\r\n"
    "4. Press \"Start\" when ready.";
const char* kCircularInstructions =
    "1. Make sure the PolController is in the optical path.\r\n"
    "2. Mount the polarimeter (PAX1000) instead of the objective and do not move it until end of the "
    "calibration.\r\n"
    "3. Select the interlock mode \"Maintenance w/ laser\".\r\n"
    "4. Press \"Start\" when ready.";

// Texts come with "\r\n" and the memo gets "\n"; SaveToLogFile relies on that when it puts the
// "\r" back.
void SetMemo(QPlainTextEdit* Memo, const std::string& Text) {
  Memo->setPlainText(QString::fromStdString(Text).replace("\r\n", "\n"));
}
void AddMemo(QPlainTextEdit* Memo, const std::string& Text) {
  Memo->appendPlainText(QString::fromStdString(Text).replace("\r\n", "\n"));
}

// Both limits are allowed values. A missing field counts as outside, so nothing is taken or saved
// for an axis without one.
bool WithinLimits(TField* Field, int32_t Value) {
  return Field != nullptr && Value >= align::MinOf(Field) && Value <= align::MaxOf(Field);
}

}  // namespace

// Builds the four pages and the log memo and connects them. The instrument is not touched here:
// FormShow fetches it and makes the procedure.
TISMAutoPolCalibDlg::TISMAutoPolCalibDlg(std::function<TSystem*()> System, QWidget* Parent)
    : QDialog(Parent), FSystem(std::move(System)) {
  setWindowTitle("Polarization Controller Calibration");
  resize(900, 640);
  auto* layout = new QVBoxLayout(this);
  FPanelTop = new QWidget(this);
  auto* top = new QHBoxLayout(FPanelTop);
  FShapeInterlock = new QLabel(FPanelTop);
  FShapeInterlock->setFixedSize(18, 18);
  FShapeInterlock->setAutoFillBackground(true);
  FShapeInterlock->setToolTip("Green when the interlock is in the mode \"Maintenance with laser\"");
  FLabelInterlock = new QLabel("Interlock: ", FPanelTop);
  top->addWidget(FShapeInterlock);
  top->addWidget(FLabelInterlock);
  top->addStretch();
  layout->addWidget(FPanelTop);

  FPanelCenter = new QWidget(this);
  auto* center = new QVBoxLayout(FPanelCenter);
  center->setContentsMargins(0, 0, 0, 0);
  FPageControl1 = new QTabWidget(FPanelCenter);
  center->addWidget(FPageControl1);
  layout->addWidget(FPanelCenter, 3);

  auto page = [this](const char* Name) {
    auto* w = new QWidget();
    FPageControl1->addTab(w, Name);
    return w;
  };
  auto memo = [](QWidget* Parent) {
    auto* m = new QPlainTextEdit(Parent);
    m->setReadOnly(true);
    return m;
  };
  // Linear.
  FPageLinear = page("Linear");
  auto* lin = new QGridLayout(FPageLinear);
  FMemoLin = memo(FPageLinear);
  lin->addWidget(FMemoLin, 0, 0, 1, 3);
  lin->addWidget(new QLabel("Tolerance", FPageLinear), 1, 0);
  FEditToleranceLin = new QLineEdit("0.01", FPageLinear);
  FEditToleranceLin->setToolTip("The largest mean Stokes difference the search accepts");
  lin->addWidget(FEditToleranceLin, 1, 1);
  FBtnNextLinear = new QPushButton("Start", FPageLinear);
  lin->addWidget(FBtnNextLinear, 1, 2);
  // Circular.
  FPageCircular = page("Circular");
  auto* circ = new QGridLayout(FPageCircular);
  FMemoCirc = memo(FPageCircular);
  circ->addWidget(FMemoCirc, 0, 0, 1, 3);
  FStringGrid1 = new QTableWidget(0, 5, FPageCircular);
  FStringGrid1->setHorizontalHeaderLabels({"WL", "Major Dic", "Scanner", "Use", "Timestamp"});
  FStringGrid1->verticalHeader()->hide();
  FStringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FStringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  FStringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  FStringGrid1->setToolTip("Right-click on column \"Use\" to select/deselect all");
  FStringGrid1->installEventFilter(this);
  FStringGrid1->horizontalHeader()->setStretchLastSection(true);
  circ->addWidget(FStringGrid1, 1, 0, 1, 3);
  circ->addWidget(new QLabel("Tolerance", FPageCircular), 2, 0);
  FEditToleranceCirc = new QLineEdit("0.001", FPageCircular);
  FEditToleranceCirc->setToolTip("The largest s3 difference from right circular light the search accepts");
  circ->addWidget(FEditToleranceCirc, 2, 1);
  FBtnNextCircular = new QPushButton("Start", FPageCircular);
  circ->addWidget(FBtnNextCircular, 2, 2);
  // The six controls that follow the active workflow page.
  FShared = new QWidget(FPageLinear);
  auto* shared = new QGridLayout(FShared);
  FLabelError = new QLabel("Error:", FShared);
  FLabelStokes = new QLabel("norm. Stokes:", FShared);
  shared->addWidget(FLabelError, 0, 0, 1, 4);
  shared->addWidget(FLabelStokes, 1, 0, 1, 4);
  shared->addWidget(new QLabel("Start X", FShared), 2, 0);
  FEditStartX = new QLineEdit("1600", FShared);
  FEditStartX->setToolTip("Start position of the quarter-wave plate (lambda/4) in steps");
  shared->addWidget(FEditStartX, 2, 1);
  shared->addWidget(new QLabel("Start Y", FShared), 2, 2);
  FEditStartY = new QLineEdit("1600", FShared);
  FEditStartY->setToolTip("Start position of the half-wave plate (lambda/2) in steps");
  shared->addWidget(FEditStartY, 2, 3);
  lin->addWidget(FShared, 2, 0, 1, 3);
  // Live.
  FPageLive = page("Live");
  auto* live = new QGridLayout(FPageLive);
  live->addWidget(new QLabel("Wavelength [nm]", FPageLive), 0, 0);
  FEditLiveWL = new QLineEdit("500", FPageLive);
  FEditLiveWL->setToolTip("The wavelength the polarimeter corrects for");
  live->addWidget(FEditLiveWL, 0, 1);
  FBtnLiveStart = new QPushButton("Start", FPageLive);
  live->addWidget(FBtnLiveStart, 0, 2);
  FLblLiveStokes = new QLabel(FPageLive);
  FLblLiveTotPower = new QLabel(FPageLive);
  FLblLiveNumLaserWarn = new QLabel("Warning: No or more than one laser active.", FPageLive);
  live->addWidget(FLblLiveStokes, 1, 0, 1, 3);
  live->addWidget(FLblLiveTotPower, 2, 0, 1, 3);
  live->addWidget(FLblLiveNumLaserWarn, 3, 0, 1, 3);
  live->setRowStretch(4, 1);
  // Map.
  FPageMap = page("Map");
  auto* map = new QGridLayout(FPageMap);
  // The order of these rows is a contract with BtnMapStartClick, which reads FMapEdits 0 to 5 as
  // the two ranges and 6 as the wavelength.
  const char* labels[] = {"L/4 min", "L/4 max", "L/4 delta", "L/2 min", "L/2 max", "L/2 delta", "Wavelength [nm]"};
  const char* values[] = {"1200", "1900", "100", "1200", "1900", "100", "500"};
  for (int i = 0; i < 7; ++i) {
    map->addWidget(new QLabel(labels[i], FPageMap), i, 0);
    FMapEdits.push_back(new QLineEdit(values[i], FPageMap));
    map->addWidget(FMapEdits.back(), i, 1);
  }
  FBtnMapStart = new QPushButton("Start", FPageMap);
  map->addWidget(FBtnMapStart, 7, 1);
  FLblInfo = new QLabel("Adjust scan range, then press \"Start\"", FPageMap);
  map->addWidget(FLblInfo, 8, 0, 1, 2);
  map->setRowStretch(9, 1);

  // This memo is also the log's source: SaveToLogFile writes its whole content.
  FMemoDebug = memo(this);
  FMemoDebug->setPlainText("Change to interlock mode \"Maintenance with laser\"");
  layout->addWidget(FMemoDebug, 2);

  FPopupMenu1 = new QMenu(this);
  for (int tag : {0, 1}) {
    QAction* action = FPopupMenu1->addAction(tag == 0 ? "Deselect all" : "Select all");
    // The row count is read when the entry is chosen, so the table may be refilled after this
    // connection is made.
    connect(action, &QAction::triggered, this, [this, tag] {
      for (size_t i = 0; i < FUseArr.size(); ++i) SetUse(int32_t(i), tag == 1);
    });
  }
  connect(FStringGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    if (FStringGrid1->columnAt(At.x()) == kColUse) FPopupMenu1->popup(FStringGrid1->viewport()->mapToGlobal(At));
  });
  // Runs for ticks by the user and for changes by code alike. The size test covers items that
  // arrive before their FUseArr entry exists.
  connect(FStringGrid1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* Item) {
    if (Item->column() == kColUse && size_t(Item->row()) < FUseArr.size())
      FUseArr[size_t(Item->row())] = Item->checkState() == Qt::Checked;
  });
  connect(FBtnNextLinear, &QPushButton::clicked, this, [this] { StepChooserLinear(); });
  connect(FBtnNextCircular, &QPushButton::clicked, this, [this] { StepChooserCircular(); });
  connect(FBtnLiveStart, &QPushButton::clicked, this, [this] { BtnLiveStartClick(); });
  connect(FBtnMapStart, &QPushButton::clicked, this, [this] { BtnMapStartClick(); });
  // Leaving a page is refused while a calibration or the live read-out runs.
  FPageControl1->tabBar()->installEventFilter(this);
  connect(FPageControl1, &QTabWidget::currentChanged, this, [this] { MoveSharedControls(); });

  SaveDialog = [this](const std::string& FileName) {
    return AskSaveFileName(this, "Save Stokes map", {"Data files (*.dat)"}, "dat", QString::fromStdString(FileName));
  };
  // Called when a showing finds no procedure. FormClose destroys the procedure, so a reopened
  // window calls this again.
  MakeProcedure = [](TSystem* System) { return std::make_unique<TISMAutoCalib>(System); };
}

// The registration refers to this object and must not outlive it. After a normal close FormClose
// has already done both steps, and the two tests fail.
TISMAutoPolCalibDlg::~TISMAutoPolCalibDlg() {
  if (FRegistered) RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TISMAutoPolCalibDlg::AutomationEvent>(this), this);
  if (FISMAutoCalib) FISMAutoCalib->DeconnectPAX1000();
}

// The live read-out doesn't set the procedure's running flag, so it has a flag of its own and both
// are asked.
bool TISMAutoPolCalibDlg::Busy() const {
  return (FISMAutoCalib && FISMAutoCalib->IsRunning()) || FLiveRunning;
}

// Returning true swallows the event. While busy the tab bar gets no press, key or wheel, so the
// page can't be changed that way. In the table Space toggles the current row's tick from whichever
// column is current.
bool TISMAutoPolCalibDlg::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FPageControl1->tabBar() && Busy() &&
      (Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::KeyPress || Event->type() == QEvent::Wheel))
    return true;
  if (Watched == FStringGrid1 && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Space) {
    const int row = FStringGrid1->currentRow();
    if (row >= 0 && size_t(row) < FUseArr.size()) SetUse(row, !FUseArr[size_t(row)]);
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

// No guard flag is needed: setting the box fires itemChanged, and that handler writes the same
// value into FUseArr once more.
void TISMAutoPolCalibDlg::SetUse(int32_t Row, bool Value) {
  if (Row < 0 || size_t(Row) >= FUseArr.size()) return;
  FUseArr[size_t(Row)] = Value;
  if (QTableWidgetItem* item = FStringGrid1->item(Row, kColUse)) item->setCheckState(Value ? Qt::Checked : Qt::Unchecked);
}

void TISMAutoPolCalibDlg::Debug(const std::string& Text) {
  AddMemo(FMemoDebug, Text);
}

// Waits with the procedure's own wait object when there is one, else with a default. The live loop
// depends on clicks being handled during this wait, since that is how Stop reaches it.
void TISMAutoPolCalibDlg::Wait(uint32_t Ms) {
  GUISleep(Ms, FISMAutoCalib ? FISMAutoCalib->Wait() : AutomationWait());
}

// Does nothing on the Live and Map pages, where the controls stay with the page they were last on.
// addWidget gives FShared the new page as parent; the cast holds because both workflow pages get a
// grid layout in the constructor.
void TISMAutoPolCalibDlg::MoveSharedControls() {
  QWidget* current = FPageControl1->currentWidget();
  if (current != FPageLinear && current != FPageCircular) return;
  if (FShared->parentWidget() == current) return;
  auto* grid = static_cast<QGridLayout*>(current->layout());
  grid->addWidget(FShared, grid->rowCount(), 0, 1, 3);
}

void TISMAutoPolCalibDlg::ShowLabels(bool Visible) {
  FLabelError->setVisible(Visible);
  FLabelStokes->setVisible(Visible);
}

void TISMAutoPolCalibDlg::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

// Puts both workflows back to their first page, then makes the procedure if needed, prepares the
// instrument and registers for device messages. Without a system it stops after the display
// updates, with the workflow pages showing their instructions.
void TISMAutoPolCalibDlg::FormShow() {
  FSys = FSystem ? FSystem() : nullptr;
  FPageControl1->setTabVisible(FPageControl1->indexOf(FPageMap), false);
  FLinearCalibStep = csPage1;
  FCircularCalibStep = csPage1;
  Debug("Resetting flow control for linear calib to page 1.");
  Debug("Resetting flow control for circular calib to page 1.");
  FLogFileLinear.clear();
  FLogFileCircular.clear();
  SetMemo(FMemoLin, kLinearInstructions);
  SetMemo(FMemoCirc, kCircularInstructions);
  FBtnNextLinear->setText("Start");
  FBtnNextCircular->setText("Start");
  ShowLabels(false);
  FStringGrid1->setVisible(false);
  MoveSharedControls();
  // Made once per session and destroyed in FormClose. The laser and setting lists are emptied with
  // it, so a new procedure does not start on the entries of an earlier one.
  if (!FISMAutoCalib && FSys != nullptr && MakeProcedure) {
    FISMAutoCalib = MakeProcedure(FSys);
    FISMAutoCalib->OnDebugMsg = [this](const std::string& Msg) { Debug(Msg); };
    FISMAutoCalib->OnPowerMeas = [this](double Power) {
      if (Power < 1e-8) Debug(PolText("Low total power (< %.3f\xC2\xB5W). Make sure the laser is ON.", 0.01));
    };
    // Shows each step of the search; the power goes from watts to microwatts, so 2.5e-6 reads
    // "2.50".
    FISMAutoCalib->OnIteration = [this](const TNormalizedStokes& S, float Error, float Power) {
      FLabelError->setText(QString::asprintf("Error: %.3f, Power: %.2f \xC2\xB5W", Error, Power * 1e6));
      FLabelStokes->setText(QString::asprintf("norm. Stokes: [%.5f, %.5f, %.5f]", S.s1, S.s2, S.s3));
    };
    FAvailWLsISM.clear();
    FPolSettListLinear.clear();
    FPolSettListCircular.clear();
  }
  UpdateDisplaySafetyMode();
  UpdateDisplayLiveWL();
  if (!FISMAutoCalib) return;
  // Messages that the alignment would otherwise show are handed to the procedure. The handler uses
  // FISMAutoCalib, so FormClose has to take it off again.
  auto* alignment = FSys != nullptr ? dynamic_cast<TAutoAlignment*>(FSys->AutoAlignment()) : nullptr;
  if (alignment != nullptr)
    alignment->OnNoDlgAutoAlignMsg = [this](const std::string& Msg) { FISMAutoCalib->AutoAlignMsgHandler(Msg); };
  // A preparation that failed leaves the instrument in an unknown state: no workflow may run.
  const bool prepared = FISMAutoCalib->PreProcess();
  if (!prepared) Debug("Preparing the instrument failed; the calibration cannot run.");
  FBtnNextLinear->setEnabled(prepared);
  FBtnNextCircular->setEnabled(prepared);
  // Registers once however often the window is shown; FRegistered pairs this with the removal in
  // FormClose or the destructor.
  if (!FRegistered) {
    TDVDCFilter filter;
    filter.MessageTypes = MessageTypesOf({mtFieldChange});
    RegisterDVDCMsgsEvent(TDVDCMsgEvent::Of<&TISMAutoPolCalibDlg::AutomationEvent>(this), filter, this, -1);
    FRegistered = true;
  }
  const bool hasController = FISMAutoCalib->GetPolController() != nullptr;
  if (!hasController) {
    PromptMessage(mtError, "PolController missing", this);
    Debug("PolController missing in block diagram.");
  }
  // Without the controller the pages and the interlock line are disabled, while the log memo stays
  // readable.
  FPanelCenter->setEnabled(hasController);
  FPanelTop->setEnabled(hasController);
  // Using the fake system lets SafetyCheck pass without the interlock mode and lets the linear
  // workflow go on without an average.
  if (WhollySimulated()) {
    FISMAutoCalib->SetUseFakeSystem(true);
    PromptMessage(mtInformation, "Using fake system.", this);
  }
}

// Only an instrument whose safety bus and calibrated devices are all simulated may skip the
// safety mode: a simulated bus master alone does not make the lasers any less real.
bool TISMAutoPolCalibDlg::WhollySimulated() const {
  TMicControl* control = FSys != nullptr ? FSys->GetMicControl() : nullptr;
  TSecureBusMaster* master = control != nullptr ? control->GetSecureBusMaster() : nullptr;
  if (master == nullptr || !master->IsFake() || !FISMAutoCalib) return false;
  TPolController* controller = FISMAutoCalib->GetPolController();
  TMajorDichroic* dichroic = FISMAutoCalib->GetMajorDichroic();
  // A device that is absent doesn't count against the simulation; one real device is enough to end
  // it. The laser heads below follow the same rule.
  if ((controller != nullptr && !controller->IsFake()) || (dichroic != nullptr && !dichroic->IsFake())) return false;
  for (int32_t u = 0; u < FSys->GetLCUCount(); ++u)
    for (int32_t a = 0; a < FSys->GetLCUByIdx(u)->GetLaserAssemblyCount(); ++a) {
      TLaserHead* head = FSys->GetLCUByIdx(u)->GetLaserAssemblyByIdx(a)->GetLaserHead();
      if (head != nullptr && !head->IsFake()) return false;
    }
  return true;
}

// A refused close leaves the window open with the procedure intact. FormClose runs before the base
// class handles the event.
void TISMAutoPolCalibDlg::closeEvent(QCloseEvent* Event) {
  if (!FormCloseQuery()) {
    Event->ignore();
    return;
  }
  FormClose();
  QDialog::closeEvent(Event);
}

bool TISMAutoPolCalibDlg::FormCloseQuery() {
  return !Busy();
}

// The polarimeter is disconnected and the instrument's state handled by PostProcess while the
// procedure still exists; then it is destroyed. With FISMAutoCalib empty, the next showing starts
// a new one.
void TISMAutoPolCalibDlg::FormClose() {
  if (FISMAutoCalib) {
    FISMAutoCalib->DeconnectPAX1000();
    FISMAutoCalib->PostProcess();
    FISMAutoCalib.reset();
  }
  auto* alignment = FSys != nullptr ? dynamic_cast<TAutoAlignment*>(FSys->AutoAlignment()) : nullptr;
  if (alignment != nullptr) alignment->OnNoDlgAutoAlignMsg = nullptr;
  if (FRegistered) RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TISMAutoPolCalibDlg::AutomationEvent>(this), this);
  FRegistered = false;
}

// Field changes of all devices arrive here and are sorted by device name: the safety bus updates
// the interlock display, a laser head the live wavelength. The search ends at the first matching
// head, as one update reads all lasers anew.
void TISMAutoPolCalibDlg::AutomationEvent(void*, PDVDCMessage Msg) {
  if (Msg == nullptr || Msg->Device == nullptr || FSys == nullptr) return;
  const std::string device = Msg->Device;
  TMicControl* control = FSys->GetMicControl();
  TSecureBusMaster* master = control != nullptr ? control->GetSecureBusMaster() : nullptr;
  if (master != nullptr && master->GetDBDeviceName() == device) UpdateDisplaySafetyMode();
  for (int32_t u = 0; u < FSys->GetLCUCount(); ++u)
    for (int32_t a = 0; a < FSys->GetLCUByIdx(u)->GetLaserAssemblyCount(); ++a) {
      TLaserHead* head = FSys->GetLCUByIdx(u)->GetLaserAssemblyByIdx(a)->GetLaserHead();
      if (head != nullptr && head->GetDBDeviceName() == device) {
        UpdateDisplayLiveWL();
        return;
      }
    }
}

// Mode 2 is the one the display paints green and its tooltip calls "Maintenance with laser". A
// missing bus master or field counts as not being in that mode.
bool TISMAutoPolCalibDlg::CheckSafetyMode() const {
  TMicControl* control = FSys != nullptr ? FSys->GetMicControl() : nullptr;
  TSecureBusMaster* master = control != nullptr ? control->GetSecureBusMaster() : nullptr;
  return master != nullptr && master->GetSafetyMode() != nullptr && align::ReadInt(master->GetSafetyMode()) == 2;
}

void TISMAutoPolCalibDlg::UpdateDisplaySafetyMode() {
  TMicControl* control = FSys != nullptr ? FSys->GetMicControl() : nullptr;
  TSecureBusMaster* master = control != nullptr ? control->GetSecureBusMaster() : nullptr;
  // With no bus master or no field the mode reads as 0, so the square turns red instead of keeping
  // an old green.
  const int32_t mode = master != nullptr && master->GetSafetyMode() != nullptr ? align::ReadInt(master->GetSafetyMode()) : 0;
  QPalette palette = FShapeInterlock->palette();
  palette.setColor(QPalette::Window, mode == 2 ? QColor(0, 128, 0) : QColor(255, 0, 0));
  FShapeInterlock->setPalette(palette);
  FLabelInterlock->setText(QString::fromStdString("Interlock: " + DecodeSecureMode(mode)));
}

// The warning disappears for exactly one active laser. The wavelength field takes the first active
// laser, or 500 with none, and replaces what was typed there.
void TISMAutoPolCalibDlg::UpdateDisplayLiveWL() {
  const std::vector<int32_t> active =
      FSys != nullptr ? FSys->GetActiveLaserWavelengths(wtReal) : std::vector<int32_t>{};
  FLblLiveNumLaserWarn->setVisible(active.size() != 1);
  FEditLiveWL->setText(active.empty() ? "500" : QString::number(active.front()));
}

// The limits 440 and 640 nm belong to the range and are tested on the nominal wavelength. The
// linear workflow asks for this range and the circular one for all lasers, so a 405 nm laser
// appears just in the latter.
void TISMAutoPolCalibDlg::GetAvailableWLs(bool AllWavelengths) {
  FAvailWLsISM.clear();
  for (int32_t u = 0; FSys != nullptr && u < FSys->GetLCUCount(); ++u)
    for (int32_t a = 0; a < FSys->GetLCUByIdx(u)->GetLaserAssemblyCount(); ++a) {
      TLaserAssembly* LA = FSys->GetLCUByIdx(u)->GetLaserAssemblyByIdx(a);
      const int32_t wl = LA->Wavelength(wtNominal);
      if (AllWavelengths || (wl >= 440 && wl <= 640)) FAvailWLsISM.push_back(LA);
    }
}

std::string TISMAutoPolCalibDlg::MDName(int32_t Idx) const {
  return FISMAutoCalib ? FISMAutoCalib->MajorDicName(Idx) : "<unknown>";
}

// Writes the whole memo each time, so the file of a run is replaced by a longer one after each
// step. An empty name, as before the first run, writes nothing. A failed write shows up as a line
// in the memo and doesn't stop the workflow.
void TISMAutoPolCalibDlg::SaveToLogFile(const std::string& FileName) {
  if (FileName.empty()) return;
  std::string text = FMemoDebug->toPlainText().toStdString();
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string error;
  if (!WriteFileAtomically(FileName, Utf8ToCp1252(crlf + "\r\n"), &error)) Debug("Saving to log file failed.");
}

// Clears the memo before naming the file, so the log begins with this run. The returned name is
// kept by the caller and used by the later steps too.
std::string TISMAutoPolCalibDlg::StartRun(const char* Prefix) {
  const std::string path = GetDataFolder() + Prefix +
                           QDateTime::currentDateTime().toString("yyyy_MM_dd_hh_mm_ss").toStdString() + ".txt";
  FMemoDebug->clear();
  Debug("Saving log to " + path);
  return path;
}

// Needs a procedure: callers get here through a step chooser that has tested for one. IgnoreText
// is logged when the fake system stands in for the interlock mode.
bool TISMAutoPolCalibDlg::SafetyCheck(const char* IgnoreText) {
  if (CheckSafetyMode()) return true;
  if (FISMAutoCalib->UseFakeSystem()) {
    Debug(IgnoreText);
    return true;
  }
  Debug("Please change the SafetyMode.");
  return false;
}

// The pause of 4 s comes before the first reading; the workflows put the mode back to 0 when they
// are done.
void TISMAutoPolCalibDlg::StartPolarimeter() {
  FISMAutoCalib->SetMeasMode(5);
  Wait(4000);
}

// Text that is no number gives -1, and so does a decimal comma: "0.01" is logged as 0.010, "0,01"
// as -1.000.
float TISMAutoPolCalibDlg::Tolerance(const QLineEdit* Edit) {
  bool ok = false;
  const float value = Edit->text().trimmed().toFloat(&ok);
  const float tolerance = ok ? value : -1.0f;
  Debug(PolText("Tolerance = %.3f", tolerance));
  return tolerance;
}

// Each axis is taken by itself: with "1600" for X and "abc" for Y, X changes if it lies within the
// field's limits and Y keeps the procedure's value. Without a controller both are kept.
void TISMAutoPolCalibDlg::TakeStartPosition() {
  TPoint start = FISMAutoCalib->StartPosition();
  TPolController* controller = FISMAutoCalib->GetPolController();
  int32_t value = 0;
  if (controller != nullptr && ToInt(FEditStartX, value) && WithinLimits(controller->GetPositionStepsX(), value))
    start.X = value;
  if (controller != nullptr && ToInt(FEditStartY, value) && WithinLimits(controller->GetPositionStepsY(), value))
    start.Y = value;
  FISMAutoCalib->SetStartPosition(start);
}

// The step choosers disable the button before a step, so each way out of a step has to enable it
// again, here or directly.
void TISMAutoPolCalibDlg::EndStep(QPushButton* Button, const std::string& LogFile) {
  Button->setEnabled(true);
  SaveToLogFile(LogFile);
}

// FLinearCalibStep names the page now shown and the call leads to the next one. The button is
// disabled first, so a second click can't start a step twice; a step that can be aborted enables
// it itself.
void TISMAutoPolCalibDlg::StepChooserLinear() {
  if (!FISMAutoCalib) return;
  FBtnNextLinear->setEnabled(false);
  switch (FLinearCalibStep) {
    case csPage0: LinCalibToPage1(); break;
    case csPage1: LinCalibToPage2(); break;
    case csPage2: LinCalibToPage3(); break;
    case csPage3: LinCalibToPage4(); break;
    default: break;
  }
}

void TISMAutoPolCalibDlg::LinCalibToPage1() {
  SetMemo(FMemoLin, kLinearInstructions);
  ShowLabels(false);
  FStringGrid1->setVisible(false);
  FBtnNextLinear->setText("Start");
  FBtnNextLinear->setEnabled(true);
  FLinearCalibStep = csPage1;
}

// Checks the preconditions in turn. Each failure leaves through end() with the step still at
// csPage1, so the next press begins these checks again.
void TISMAutoPolCalibDlg::LinCalibToPage2() {
  FLogFileLinear = StartRun("PolController_Calib_Linear_");
  FBtnNextLinear->setText("Next");
  SetMemo(FMemoLin, "Preparing system...");
  auto end = [this] { EndStep(FBtnNextLinear, FLogFileLinear); };
  if (!SafetyCheck("Ignoring SafetyMode")) return end();
  if (!FISMAutoCalib->ConnectPAX1000()) return end();
  TSlipMirrorFB* slip = FISMAutoCalib->GetSlipMirrorTovasel();
  // Position 0 means Tovasel is in the path, as the question for any other position shows; with no
  // slip mirror nothing is asked.
  if (slip != nullptr && align::ReadInt(slip->GetPosition()) != 0) {
    TPromptRequest ask;
    ask.Type = mtConfirmation;
    ask.Text = "Scanner should be Tovasel. Change scanner now?";
    ask.Buttons = mbYes | mbIgnore;
    ask.DefaultButton = mbYes;
    ask.Parent = this;
    // Choosing Ignore goes on with the scanner as it is; a failed switch ends the step.
    if (Prompt(ask) == ModalResultOf(mbYes)) {
      Debug("Switching to Tovasel.");
      // The transaction is created first, filled by SwitchToTovasel through its handle and then
      // executed. If creating fails, the other two are skipped and ok stays false.
      TPrepareSystem& window = PrepareSystemWin();
      bool ok = window.CreateTransaction() == 0;
      if (ok) {
        window.AutoDestroyTransaction = true;
        SwitchToTovasel(window.TransactionHandle);
        ok = window.Execute();
      }
      if (!ok) {
        Debug("    Error switching to Tovasel. Aborting.");
        return end();
      }
    }
  }
  GetAvailableWLs(false);
  if (FAvailWLsISM.empty()) return end();
  std::string wls;
  // Builds a list such as "488 nm, 561 nm", with the comma put before each entry but the first.
  for (TLaserAssembly* LA : FAvailWLsISM) wls += (wls.empty() ? "" : ", ") + PolText("%d nm", LA->Wavelength(wtNominal));
  AddMemo(FMemoLin, PolText("Found %d WLs: %s", int(FAvailWLsISM.size()), wls.c_str()));
  AddMemo(FMemoLin, "The next step will measure the polarization without the PolController.");
  // Reached when all checks have passed, so from here the next press measures.
  FLinearCalibStep = csPage2;
  end();
}

// Measures the polarisation without the controller in the path, or aborts when a measurement is
// running. The abort arrives as a nested click while the first call is still busy below; it sets
// the step back to csPage1, and the first call notices that at its end.
void TISMAutoPolCalibDlg::LinCalibToPage3() {
  if (FISMAutoCalib->IsRunning()) {
    FISMAutoCalib->SetRunning(false);
    FLinearCalibStep = csPage1;
    SetMemo(FMemoLin, kLinearInstructions);
    ShowLabels(false);
    QCoreApplication::processEvents();
    return;
  }
  SetMemo(FMemoLin, "Setting up polarimeter...");
  Debug("Setting up polarimeter...");
  // The running flag goes up before the button is enabled, so a click from then on is taken as an
  // abort and not as a second start.
  FISMAutoCalib->SetRunning(true);
  FBtnNextLinear->setText("Abort");
  FBtnNextLinear->setEnabled(true);
  StartPolarimeter();
  AddMemo(FMemoLin, "Starting measurement...");
  Debug("Starting measurement...");
  // Starts from new entries each time, so a repeated measurement carries nothing over. The
  // optimisation in the next step works on this same list.
  FPolSettListLinear.clear();
  for (TLaserAssembly* LA : FAvailWLsISM) {
    auto entry = std::make_unique<TPolSetting>();
    entry->LaserAssembly = LA;
    entry->Scanner = FSys->GetScanner();
    entry->Use = true;
    FPolSettListLinear.push_back(std::move(entry));
  }
  FISMAutoCalib->ReadPolarization(FPolSettListLinear);
  Debug("Summary of reading polarizations:");
  for (const auto& e : FPolSettListLinear)
    Debug(PolText("WL: %d, MajorDic: %s, TotalPower: %.3f\xC2\xB5W, s1=%.5f, s2=%.5f, s3=%.5f",
                 e->LaserAssembly->Wavelength(wtNominal), MDName(e->MajorDicIdx).c_str(), e->TotalPower * 1e6,
                 e->Target.s1, e->Target.s2, e->Target.s3));
  FISMAutoCalib->SetMeasMode(0);
  FBtnNextLinear->setText("Next");
  FISMAutoCalib->SetRunning(false);
  // An index below 0 marks an entry without a measurement. One such entry, or an empty list, keeps
  // the workflow on this page.
  bool all = !FPolSettListLinear.empty();
  for (const auto& e : FPolSettListLinear) all = all && e->MajorDicIdx >= 0;
  // The step is tested too because an abort during the measurement has changed it; advancing
  // regardless would undo the abort.
  if (all && FLinearCalibStep == csPage2) {
    SetMemo(FMemoLin,
            "Please mount the PolController now.\r\n\r\nThe next step will optimize the PolController position for "
            "linear polarization.");
    FLinearCalibStep = csPage3;
  }
  EndStep(FBtnNextLinear, FLogFileLinear);
}

// Leaves out entries that were not ticked. The page's memo gets the wave plate steps, the log gets
// the measured Stokes values and the power as well.
void TISMAutoPolCalibDlg::AppendSummary(const TPolSettingList& List, QPlainTextEdit* Memo) {
  for (const auto& e : List) {
    if (!e->Use) continue;
    const int32_t wl = e->LaserAssembly->Wavelength(wtNominal);
    const std::string dic = MDName(e->MajorDicIdx);
    AddMemo(Memo, PolText("WL: %d, MajorDic: %s, lambda/4 [step]: %d, lambda/2 [steps]: %d", wl, dic.c_str(),
                         e->StepsL4, e->StepsL2));
    Debug(PolText("WL: %d, MajorDic: %s, s1: %.5f, s2: %.5f, s3: %.5f, TotalPower: %.3f\xC2\xB5W, lambda/4 [step]: "
                 "%d, lambda/2 [steps]: %d",
                 wl, dic.c_str(), e->Result.s1, e->Result.s2, e->Result.s3, e->TotalPower * 1e6, e->StepsL4,
                 e->StepsL2));
  }
}

// Optimises the controller for each linear entry, averages the positions found and saves the
// average. As in the step before, a click during the run comes in nested, resets the step and
// stops the procedure.
void TISMAutoPolCalibDlg::LinCalibToPage4() {
  auto abortRunning = [this] {
    FISMAutoCalib->SetRunning(false);
    // Clearing the running flag concerns the procedure; an alignment in progress has to be stopped
    // on its own.
    if (auto* alignment = dynamic_cast<TAutoAlignment*>(FSys->AutoAlignment())) alignment->Abort();
    QCoreApplication::processEvents();
  };
  if (FISMAutoCalib->IsRunning()) {
    FLinearCalibStep = csPage1;
    SetMemo(FMemoLin, kLinearInstructions);
    ShowLabels(false);
    return abortRunning();
  }
  SetMemo(FMemoLin, "Setting up polarimeter...");
  Debug("Setting up polarimeter...");
  FISMAutoCalib->SetRunning(true);
  FBtnNextLinear->setText("Abort");
  FBtnNextLinear->setEnabled(true);
  ShowLabels(true);
  StartPolarimeter();
  Debug("Starting optimization...");
  const float tolerance = Tolerance(FEditToleranceLin);
  TakeStartPosition();
  // Brings polarimeter, button and labels back to rest. Both the aborted and the finished run need
  // it, before the result is judged.
  auto idle = [this] {
    FISMAutoCalib->SetMeasMode(0);
    FBtnNextLinear->setText("Next");
    FISMAutoCalib->SetRunning(false);
    ShowLabels(false);
  };
  if (!FISMAutoCalib->OptimizePolarization(FPolSettListLinear, ptLinear, tolerance)) {
    Debug("Aborted by user.");
    idle();
    return EndStep(FBtnNextLinear, FLogFileLinear);
  }
  Debug("Summary of optimization:");
  AppendSummary(FPolSettListLinear, FMemoLin);
  idle();
  // On a fake system the run goes on without an average, so -1 can still stand here when the
  // limits are tested below.
  int32_t L4 = -1, L2 = -1;
  if (!CalculateAvgWaveplatePosition(L4, L2)) {
    if (!FISMAutoCalib->UseFakeSystem()) {
      // The average fails only when no entry's search converged.
      AddMemo(FMemoLin, "Can not calculate average position. No linear calibration converged.");
      FBtnNextLinear->setText("Restart");
      FLinearCalibStep = csPage0;
      return EndStep(FBtnNextLinear, FLogFileLinear);
    }
    Debug("UseFakeSystem!!! Average position not defined.");
  }
  AddMemo(FMemoLin, PolText("Average PositionSteps L4: %d, L2: %d", L4, L2));
  TPolController* controller = FISMAutoCalib->GetPolController();
  // Both positions must lie within their fields' limits, since they are stored as a pair; if one
  // is outside, neither is saved.
  if (controller != nullptr && WithinLimits(controller->GetPositionStepsX(), L4) &&
      WithinLimits(controller->GetPositionStepsY(), L2) && controller->Calib() != nullptr) {
    if (controller->Calib()->SetLinearCalib(L4, L2)) {
      AddMemo(FMemoLin, "Average PositionSteps saved to the calibration");
      Debug("Average PositionSteps saved to the calibration");
    } else {
      Debug("Saving the calibration failed.");
    }
    // Reads the stored calibration back in, also after a failed save, so the program works with
    // what is in the store.
    controller->Calib()->Reload();
    if (!controller->Calib()->HasError()) Debug("Calibration reloaded without error. SW restart is not required.");
  } else {
    Debug("Not saving as one or both positions are outside of the allowed PositionSteps");
  }
  FBtnNextLinear->setText("Restart");
  FLinearCalibStep = csPage0;
  EndStep(FBtnNextLinear, FLogFileLinear);
}

// Averages each axis by itself over entries that have a dichroic and a position above 0: steps of
// 1600, 1610 and 0 give 3210 / 2 = 1605. When false comes back for the second axis, L4 has already
// been written.
bool TISMAutoPolCalibDlg::CalculateAvgWaveplatePosition(int32_t& L4, int32_t& L2) const {
  for (int axis = 0; axis < 2; ++axis) {
    double sum = 0;
    int count = 0;
    for (const auto& e : FPolSettListLinear) {
      const int32_t value = axis == 0 ? e->StepsL4 : e->StepsL2;
      if (e->MajorDicIdx >= 0 && value > 0) sum += value, ++count;
    }
    if (count == 0) return false;
    (axis == 0 ? L4 : L2) = align::Round(sum / count);
  }
  return true;
}

// The circular workflow has one step less than the linear one, so csPage3 falls to the default,
// which just gives the button back.
void TISMAutoPolCalibDlg::StepChooserCircular() {
  if (!FISMAutoCalib) return;
  FBtnNextCircular->setEnabled(false);
  switch (FCircularCalibStep) {
    case csPage0: CircularCalibToPage1(); break;
    case csPage1: CircularCalibToPage2(); break;
    case csPage2: CircularCalibToPage3(); break;
    default: FBtnNextCircular->setEnabled(true); break;
  }
}

void TISMAutoPolCalibDlg::CircularCalibToPage1() {
  SetMemo(FMemoCirc, kCircularInstructions);
  ShowLabels(false);
  FStringGrid1->setVisible(false);
  FBtnNextCircular->setText("Start");
  FBtnNextCircular->setEnabled(true);
  FCircularCalibStep = csPage1;
}

// Lists each pairing of dichroic position and laser in which the filter reflects the laser, and
// shows the pairs in the table for selection. A failed check leaves the step at csPage1.
void TISMAutoPolCalibDlg::CircularCalibToPage2() {
  FLogFileCircular = StartRun("PolController_Calib_Circular_");
  FBtnNextCircular->setText("Next");
  auto end = [this] { EndStep(FBtnNextCircular, FLogFileCircular); };
  if (!SafetyCheck("Ignoring SafetyMode as SecureBusMaster is fake")) return end();
  TMajorDichroic* dichroic = FISMAutoCalib->GetMajorDichroic();
  TField* names = dichroic != nullptr && dichroic->GetPosition() != nullptr
                      ? dichroic->GetArrayField(dichroic->GetPosition())
                      : nullptr;
  if (names == nullptr) return end();
  // Takes all wavelengths; those outside 440 to 640 nm are listed too, but start without a tick.
  GetAvailableWLs(true);
  if (FAvailWLsISM.empty()) return end();
  TPolController* controller = FISMAutoCalib->GetPolController();
  FPolSettListCircular.clear();
  // The names are indexed by the position field: its range is theirs.
  for (int32_t p = align::MinOf(dichroic->GetPosition()); p <= align::MaxOf(dichroic->GetPosition()); ++p) {
    // A position whose name has no entry in the filter list can't be tested for reflection and
    // gets no row.
    const std::string name = FISMAutoCalib->MajorDicName(p);
    TBaseFilter* filter = FilterList() != nullptr ? FilterList()->GetFilterByName(name, ftUnknown) : nullptr;
    if (filter == nullptr) continue;
    for (TLaserAssembly* LA : FAvailWLsISM) {
      // The real wavelength decides reflection and the tick, converted from nm to metres (488
      // becomes 4.88e-7). The nominal one is for display and for looking up the stored
      // calibration.
      const int32_t real = LA->Wavelength(wtReal);
      if (!filter->IsWLReflected(float(real * 1e-9), pNone)) continue;
      auto entry = std::make_unique<TPolSetting>();
      entry->LaserAssembly = LA;
      entry->MajorDicIdx = p;
      entry->Scanner = FSys->GetScanner();
      entry->Use = real >= 440 && real <= 640;
      // The target is s3 = 1, right circular light, which the search then compares with.
      entry->Target.Put(0, 0, 1);
      std::string date;
      // Looked up by dichroic name, scanner, and nominal wavelength, the values SaveCircularCalib
      // stores under; "n.a." when there is no earlier calibration.
      entry->LastDate = controller != nullptr && controller->Calib() != nullptr &&
                                controller->Calib()->GetDate(name, entry->Scanner, LA->Wavelength(wtNominal),
                                                             ptCircularR, date)
                            ? date
                            : "n.a.";
      FPolSettListCircular.push_back(std::move(entry));
    }
  }
  for (const auto& e : FPolSettListCircular)
    Debug(PolText("WL: %d, MajorDic: %s, Scanner: %s", e->LaserAssembly->Wavelength(wtNominal),
                 MDName(e->MajorDicIdx).c_str(), e->Scanner.c_str()));
  // Row, list entry and FUseArr entry share one index. The array is emptied before the rows
  // change, so the itemChanged handler finds no old entries to write to.
  FUseArr.clear();
  FStringGrid1->setRowCount(int(FPolSettListCircular.size()));
  for (size_t i = 0; i < FPolSettListCircular.size(); ++i) {
    const TPolSetting& e = *FPolSettListCircular[i];
    // Added before the row's cells, because filling the tick cell makes the handler write to this
    // entry.
    FUseArr.push_back(e.Use);
    auto cell = [&](int column, const QString& text) {
      auto* item = new QTableWidgetItem(text);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      FStringGrid1->setItem(int(i), column, item);
      return item;
    };
    cell(0, QString::number(e.LaserAssembly->Wavelength(wtNominal)));
    cell(1, QString::fromStdString(MDName(e.MajorDicIdx)));
    cell(2, QString::fromStdString(e.Scanner));
    // The tick is set last: changes reported while the cell is inserted and given its flags still
    // show it empty and put false into FUseArr, which the final check state corrects to e.Use.
    QTableWidgetItem* use = cell(kColUse, QString());
    use->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    use->setCheckState(e.Use ? Qt::Checked : Qt::Unchecked);
    cell(4, QString::fromStdString(e.LastDate));
  }
  FStringGrid1->setVisible(true);
  FCircularCalibStep = csPage2;
  end();
}

// Optimises and saves the ticked pairs. A click during the run comes in nested and stops procedure
// and alignment; the step stays at csPage2, so the next press runs the same list again.
void TISMAutoPolCalibDlg::CircularCalibToPage3() {
  if (FISMAutoCalib->IsRunning()) {
    FISMAutoCalib->SetRunning(false);
    if (auto* alignment = dynamic_cast<TAutoAlignment*>(FSys->AutoAlignment())) alignment->Abort();
    QCoreApplication::processEvents();
    return;
  }
  FStringGrid1->setVisible(false);
  // The ticks are copied into the entries here, once, because the procedure and the summary read
  // Use and not the table.
  for (size_t i = 0; i < FPolSettListCircular.size() && i < FUseArr.size(); ++i)
    FPolSettListCircular[i]->Use = FUseArr[i];
  auto end = [this] { EndStep(FBtnNextCircular, FLogFileCircular); };
  // A failed connection returns before the running flag is raised, so there is nothing to put back
  // but the button.
  if (!FISMAutoCalib->ConnectPAX1000()) return end();
  SetMemo(FMemoCirc, "Setting up polarimeter...");
  Debug("Setting up polarimeter...");
  FISMAutoCalib->SetRunning(true);
  FBtnNextCircular->setText("Abort");
  FBtnNextCircular->setEnabled(true);
  FLabelError->setText("Error:");
  ShowLabels(true);
  StartPolarimeter();
  Debug("Starting optimization...");
  const float tolerance = Tolerance(FEditToleranceCirc);
  TakeStartPosition();
  auto idle = [this] {
    FISMAutoCalib->SetMeasMode(0);
    FBtnNextCircular->setText("Next");
    FISMAutoCalib->SetRunning(false);
    ShowLabels(false);
  };
  if (!FISMAutoCalib->OptimizePolarization(FPolSettListCircular, ptCircularR, tolerance)) {
    Debug("Optimization aborted.");
    idle();
    return end();
  }
  Debug("Summary of optimization:");
  AppendSummary(FPolSettListCircular, FMemoCirc);
  idle();
  // Comes after a completed run; an aborted one has returned above and stores nothing.
  SaveCircularCalib();
  FBtnNextCircular->setText("Restart");
  FCircularCalibStep = csPage0;
  end();
}

// Stores each ticked entry by itself: one that is out of limits or can't be written is skipped,
// and the others are still saved. The limits are tested first, so SetCircularCalib isn't called
// with a position outside them.
void TISMAutoPolCalibDlg::SaveCircularCalib() {
  Debug("Saving circular calibration...");
  TPolController* controller = FISMAutoCalib->GetPolController();
  if (controller == nullptr || controller->Calib() == nullptr) return;
  bool all = true;
  for (const auto& e : FPolSettListCircular) {
    if (!e->Use) continue;
    const std::string name = FISMAutoCalib->MajorDicName(e->MajorDicIdx);
    const int32_t wl = e->LaserAssembly->Wavelength(wtNominal);
    if (!WithinLimits(controller->GetPositionStepsX(), e->StepsL4) ||
        !WithinLimits(controller->GetPositionStepsY(), e->StepsL2) ||
        !controller->Calib()->SetCircularCalib(name, e->Scanner, wl, e->StepsL4, e->StepsL2)) {
      all = false;
      continue;
    }
    Debug(PolText("    saved calib for WL: %d, MajorDic: %s, Scanner: %s", wl, name.c_str(), e->Scanner.c_str()));
  }
  if (all) {
    Debug("Saved all circular calibrations");
    AddMemo(FMemoCirc, "Saved all circular calibrations");
  } else {
    Debug("One or more calibrations not saved because L4 or L2 position is outside of the allowed PositionSteps "
          "range.");
    AddMemo(FMemoCirc, "One or more calibrations not saved.");
  }
  // Reads the calibration back in even when entries were skipped, so those that were saved take
  // effect.
  controller->Calib()->Reload();
  if (!controller->Calib()->HasError()) Debug("Calibration reloaded without error. SW restart is not required.");
}

// The first click stays in the loop below until the read-out ends. The second one enters here
// during a wait, sets the polarimeter to mode 0 and clears FLiveRunning, which makes the loop
// leave; the outer call then enables the button again.
void TISMAutoPolCalibDlg::BtnLiveStartClick() {
  if (FLiveRunning) {
    FBtnLiveStart->setEnabled(false);
    FBtnLiveStart->setText("Start");
    if (FISMAutoCalib) FISMAutoCalib->SetMeasMode(0);
    FLiveRunning = false;
    return;
  }
  if (!FISMAutoCalib) return;
  // Set before connecting, so closing the window and changing pages are refused from the start.
  FLiveRunning = true;
  FBtnLiveStart->setText("Stop");
  // No stop is possible while the polarimeter connects and starts up; the button comes back just
  // before the loop.
  FBtnLiveStart->setEnabled(false);
  TPAXBase& pax = FISMAutoCalib->PAX1000();
  if (!pax.Connect()) {
    Debug("Error connecting to PAX1000: " + pax.LastError());
  } else {
    int32_t wl = 500;
    ToInt(FEditLiveWL, wl);
    pax.SetWavelength(wl);
    FISMAutoCalib->SetMeasMode(5);
    Debug("Starting polarimeter");
    Wait(4000);
    FBtnLiveStart->setEnabled(true);
    while (true) {
      Wait(100);
      // Tested right after the wait, where a stop comes in, so that no scan is asked of a
      // polarimeter that has just been stopped.
      if (!FLiveRunning) break;
      TNormalizedStokes stokes;
      TPolPower power;
      // A failed scan says so instead of showing the last values as if they were new.
      if (!pax.GetLatestScan(stokes, power)) {
        FLblLiveStokes->setText(QString::fromStdString("Error: " + pax.LastError()));
        FLblLiveTotPower->setText("--- \xC2\xB5W");
        continue;
      }
      FLblLiveStokes->setText(QString::asprintf("s1: %.6f s2: %.6f s3: %.6f", stokes.s1, stokes.s2, stokes.s3));
      FLblLiveTotPower->setText(QString::asprintf("%.3f \xC2\xB5W", power.TotalPower * 1e6));
    }
  }
  // Reached after a failed connection as well as after the loop, so the flag and the button are
  // reset in both cases.
  FLiveRunning = false;
  FBtnLiveStart->setText("Start");
  FBtnLiveStart->setEnabled(true);
}

// Steps the controller through a grid of wave plate positions, measures the Stokes vector at each
// and saves the map as a text file. All fields are read before any device is touched.
void TISMAutoPolCalibDlg::BtnMapStartClick() {
  int32_t v[6] = {};
  for (int i = 0; i < 6; ++i)
    if (!ToInt(FMapEdits[size_t(i)], v[i])) {
      PromptMessage(mtError, QString("'%1' is not a valid integer value").arg(FMapEdits[size_t(i)]->text()), this);
      return;
    }
  const int32_t xMin = v[0], xMax = v[1], xDelta = v[2], yMin = v[3], yMax = v[4], yDelta = v[5];
  // A range that is empty, reversed or without a positive step ends the call without a message;
  // the divisions below rely on deltas above 0.
  if (!(xMin > 0 && yMin > 0 && xMin < xMax && yMin < yMax && xDelta > 0 && yDelta > 0)) return;
  // Counts the start point as well: 1200 to 1900 in steps of 100 gives 8 points. A delta that
  // doesn't divide the range stops short of the maximum: with 300 the points are 1200, 1500 and
  // 1800.
  const int32_t nx = (xMax - xMin) / xDelta + 1, ny = (yMax - yMin) / yDelta + 1;
  int32_t wl = 0;
  if (!ToInt(FMapEdits[6], wl)) {
    PromptMessage(mtError, "Failed to convert wavelength to integer", this);
    return;
  }
  FBtnMapStart->setEnabled(false);
  Debug("\r\nStart mapping");
  // The map uses a polarimeter object of its own instead of the procedure's, so it connects here
  // and has to disconnect at the end.
  TPAX1000 pax(FISMAutoCalib ? FISMAutoCalib->Wait() : AutomationWait());
  if (!pax.Connect()) {
    PromptMessage(mtError, QString::fromStdString("Failed to connect: " + pax.LastError()), this);
    FBtnMapStart->setEnabled(true);
    return;
  }
  pax.SetWavelength(wl);
  pax.SetMeasMode(5);
  FLblInfo->setText("Waiting for polarimeter startup...");
  // Together 4 s, the same start-up pause as in the other workflows.
  for (int i = 0; i < 40; ++i) Wait(100);
  // Stored column by column: point (i, j) is at i * ny + j, with i along L/4 and j along L/2. The
  // writer below uses the same formula.
  std::vector<TNormalizedStokes> map(size_t(nx) * size_t(ny));
  TPolController* controller = FISMAutoCalib ? FISMAutoCalib->GetPolController() : nullptr;
  double lastPower = 0;
  // Without a controller both loops and the saving are skipped, and the code goes straight to the
  // clean-up.
  bool complete = controller != nullptr;
  for (int32_t i = 0; i < nx && complete; ++i) {
    for (int32_t k = 0; k < ny && complete; ++k) {
      // Every second column runs backwards, so the L/2 plate stays where it is at a column change
      // instead of crossing its whole range: with ny = 8, column 0 goes from 0 to 7 and column 1
      // from 7 to 0.
      const int32_t j = i % 2 == 0 ? k : ny - 1 - k;
      // Both axes go into one transaction, and the scan is read after it has run.
      align::TStepTransaction t;
      t.Set(controller->GetPositionStepsX(), TVariant(int64_t{xMin + i * xDelta}));
      t.Set(controller->GetPositionStepsY(), TVariant(int64_t{yMin + j * yDelta}));
      if (!t.Run(FISMAutoCalib->Wait())) {
        PromptMessage(mtError, "Setting PolController position failed.", this);
        complete = false;
        break;
      }
      TNormalizedStokes stokes;
      TPolPower power;
      if (pax.GetLatestScan(stokes, power)) {
        lastPower = power.TotalPower;
      } else {
        // Marks a failed reading. Three values of -1 can't come from a normalised Stokes vector,
        // whose length doesn't exceed 1, so the point can be told from real data.
        stokes.Put(-1, -1, -1);
      }
      map[size_t(i) * size_t(ny) + size_t(j)] = stokes;
      if (j % 10 == 0) FLblInfo->setText(QString::asprintf("Power: %.2f \xC2\xB5W", power.TotalPower * 1e6));
      if (!pax.LastWarning().empty()) Debug(pax.LastWarning());
    }
  }
  // A scan cut short by a failed move offers no file, so a saved map has an entry for each grid
  // point.
  if (complete) {
    const std::string name =
        "Map_NormStokes_" + QDateTime::currentDateTime().toString("yyyyMMdd_hhmmss").toStdString() + ".dat";
    const std::string path = SaveDialog ? SaveDialog(name) : std::string();
    if (!path.empty()) {
      TMajorDichroic* dichroic = FISMAutoCalib->GetMajorDichroic();
      TSlipMirrorFB* slip = FISMAutoCalib->GetSlipMirrorTovasel();
      const bool tovasel = slip != nullptr && align::ReadInt(slip->GetPosition()) == 0;
      std::string text = "# " + std::to_string(wl) + "nm\r\n";
      // This is the power of the last reading that succeeded, not an average over the map.
      text += "# " + PolText("%.1f\xC2\xB5W (PAX1000)", lastPower * 1e6) + "\r\n";
      text += "# " + (dichroic != nullptr ? dichroic->GetCurrentPositionString() : std::string()) + "\r\n";
      text += std::string("# Tovasel ") + (tovasel ? "in" : "out of") + " path\r\n";
      text += "# " + PolText("L/4 %d %d %d", xMin, xMax, xDelta) + "\r\n";
      text += "# " + PolText("L/2 %d %d %d", yMin, yMax, yDelta) + "\r\n";
      text += "\r\n";
      // Writes three blocks, s1 to s3, each with one line per L/2 position and one tab-separated
      // column per L/4 position, in rising order whatever direction was scanned.
      for (int s = 0; s < 3; ++s) {
        text += PolText("# s%d", s + 1) + "\r\n";
        for (int32_t j = 0; j < ny; ++j) {
          for (int32_t i = 0; i < nx; ++i) {
            const TNormalizedStokes& p = map[size_t(i) * size_t(ny) + size_t(j)];
            text += (i > 0 ? "\t" : "") + PolText("%.6f", s == 0 ? p.s1 : s == 1 ? p.s2 : p.s3);
          }
          text += "\r\n";
        }
        text += "\r\n";
      }
      std::string error;
      if (!WriteFileAtomically(path, Utf8ToCp1252(text), &error))
        PromptMessage(mtError, QString::fromStdString("Saving the map failed: " + error), this);
    }
  }
  // Also reached after an incomplete scan or a declined save, so the polarimeter is stopped and
  // released in those cases too.
  pax.SetMeasMode(0);
  pax.Deconnect();
  FLblInfo->setText("Adjust scan range, then press \"Start\"");
  FBtnMapStart->setEnabled(true);
}

}  // namespace vsk
