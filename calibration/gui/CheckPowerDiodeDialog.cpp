// The power-diode calibration check's window.

#include "calibration/gui/CheckPowerDiodeDialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QRegularExpressionValidator>

#include <cmath>
#include <cstdio>
#include <exception>

#include "calibration/AutoAlignmentSupport.h"
#include "foundation/gui/SaveFileDialog.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/system/System.h"

namespace vsk {

namespace {

// These numbers follow the header labels set in the constructor; fills, clicks and change handling
// all address cells by them, so a moved column must be moved in both places.
constexpr int kColLaser = 0, kColUse = 1, kColFreq = 2, kColResult = 3;

// Empty, non-numeric and overflowing text all give Default; surrounding blanks are dropped, so "
// 12 " reads as 12.
int32_t IntOr(const QString& Text, int32_t Default) {
  bool ok = false;
  const int32_t value = Text.trimmed().toInt(&ok);
  return ok ? value : Default;
}

}  // namespace

// System is kept as a function and called in FormShow, so the dialog can be built before an
// instrument exists.
TCheckPowerDiodeDialog::TCheckPowerDiodeDialog(std::function<TSystem*()> System, QWidget* Parent)
    : QDialog(Parent), FSystem(std::move(System)) {
  setWindowTitle("Check Power Calibration Accuracy");
  resize(640, 420);
  auto* layout = new QGridLayout(this);
  auto* top =
      new QLabel("Important: restart the Veskaron software if you just performed a power calibration!", this);
  top->setToolTip("This ensures that the new calib parameters are loaded");
  layout->addWidget(top, 0, 0, 1, 4);
  FStringGrid1 = new QTableWidget(0, 4, this);
  FStringGrid1->setHorizontalHeaderLabels({"Laser", "Use", "Freq. (MHz)", "Result"});
  FStringGrid1->verticalHeader()->hide();
  FStringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  FStringGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
  FStringGrid1->setToolTip(
      "Right-click on column \"Use\" to select/deselect all\r\nValues in column \"Freq.\" can be edited");
  FStringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  // The filter sees the grid's key presses before the grid does, which lets Space toggle a laser
  // from whichever column is current.
  FStringGrid1->installEventFilter(this);
  layout->addWidget(FStringGrid1, 1, 0, 1, 4);
  layout->addWidget(new QLabel("Cycles", this), 2, 0);
  FIntEditNumCycles = new QSpinBox(this);
  FIntEditNumCycles->setMinimum(1);
  FIntEditNumCycles->setMaximum(1000);
  FIntEditNumCycles->setValue(1);
  layout->addWidget(FIntEditNumCycles, 2, 1);
  // The pattern keeps out signs and decimal points but accepts an empty field;
  // CheckPowerCalibAccuracy then falls back to 100 nW and 15 %.
  const auto digits = [this] { return new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this); };
  layout->addWidget(new QLabel("Power Limit [nW]", this), 3, 0);
  FEditPowerLimit = new QLineEdit("100", this);
  FEditPowerLimit->setValidator(digits());
  layout->addWidget(FEditPowerLimit, 3, 1);
  layout->addWidget(new QLabel("Max Error [%]", this), 4, 0);
  FEditMaxErr = new QLineEdit("15", this);
  FEditMaxErr->setValidator(digits());
  layout->addWidget(FEditMaxErr, 4, 1);
  FBtnStart = new QPushButton("Start", this);
  layout->addWidget(FBtnStart, 2, 3);
  FLblProgress = new QLabel(this);
  layout->addWidget(FLblProgress, 5, 0, 1, 4);
  layout->addWidget(
      new QLabel("Info:\r\nChange to interlock mode \"Maintenance with laser\"\r\nAdjust frequency to not "
                 "saturate powermeter with both attenuators set to full transmission",
                 this),
      6, 0, 1, 4);
  // Each call places its second widget after its first, so the chain has to be built in this
  // order.
  setTabOrder(FBtnStart, FIntEditNumCycles);
  setTabOrder(FIntEditNumCycles, FEditPowerLimit);
  setTabOrder(FEditPowerLimit, FEditMaxErr);
  setTabOrder(FEditMaxErr, FStringGrid1);
  FPopupMenu1 = new QMenu(this);
  for (int tag : {0, 1}) {
    QAction* action = FPopupMenu1->addAction(tag == 0 ? "Deselect all" : "Select all");
    // The size is read when the entry is chosen, not here, so the loop covers the rows of the
    // latest FormShow.
    connect(action, &QAction::triggered, this, [this, tag] {
      for (size_t i = 0; i < FUseArr.size(); ++i) SetUse(int32_t(i), tag == 1);
    });
  }
  // The position arrives in viewport coordinates, which is what columnAt expects and why the
  // viewport does the mapping to the screen.
  connect(FStringGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    if (FStringGrid1->columnAt(At.x()) == kColUse)
      FPopupMenu1->popup(FStringGrid1->viewport()->mapToGlobal(At));
  });
  // The signal also fires for changes made by code, hence the FFilling test. The row goes to
  // CellChanged plus one, since that method counts rows from 1.
  connect(FStringGrid1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* Item) {
    if (FFilling) return;
    if (Item->column() == kColUse) {
      FUseArr[size_t(Item->row())] = Item->checkState() == Qt::Checked;
    } else if (Item->column() == kColFreq) {
      CellChanged(Item->column(), Item->row() + 1);
    }
  });
  connect(FBtnStart, &QPushButton::clicked, this, [this] { BtnStartClick(); });
  SaveDialog = [this](const std::string& FileName) {
    return AskSaveFileName(this, "Save report", {"Text files (*.txt)"}, "txt", QString::fromStdString(FileName));
  };
  // FormShow calls this once and keeps the result, so a replacement has to be set before the first
  // showing.
  MakeCheck = [](TSystem* System) { return std::make_unique<TCheckPowerCalib>(System); };
}

TCheckPowerDiodeDialog::~TCheckPowerDiodeDialog() = default;

void TCheckPowerDiodeDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

// Rebuilds the laser list, ticks, frequencies and table at every showing, so earlier edits and
// results are gone. The procedure is made once, as soon as a system is available, and kept for
// later showings.
void TCheckPowerDiodeDialog::FormShow() {
  TSystem* system = FSystem ? FSystem() : nullptr;
  if (FCalibration == nullptr && system != nullptr && MakeCheck) {
    FCalibration = MakeCheck(system);
    // Lasers done are the selected ones less those remaining: with 5 selected and 2 remaining the
    // label reads "3 out of 5 lasers done."
    FCalibration->OnNextLaser = [this](const std::list<TLaserAndFreq>& Remaining) {
      FLblProgress->setText(QString::asprintf(
          "%d out of %d lasers done.", FNumLasersSelected - int(Remaining.size()), FNumLasersSelected));
    };
    FCalibration->OnSuccessChecked = [this](TLaserAssembly* LA, bool Passed) { SuccessChecked(LA, Passed); };
    // SaveDialog is looked up when the report is due, so it can still be replaced after the
    // procedure was made.
    FCalibration->OnSaveReport = [this](const std::string& FileName) { return SaveDialog(FileName); };
  }
  // Null units and assemblies are left out, so FLasers holds no null pointer. Its index is also
  // the table row and the index into FUseArr and FFreqArr.
  FLasers.clear();
  for (int32_t u = 0; system != nullptr && u < system->GetLCUCount(); ++u)
    if (TLCU* unit = system->GetLCUByIdx(u))
      for (int32_t a = 0; a < unit->GetLaserAssemblyCount(); ++a)
        if (TLaserAssembly* LA = unit->GetLaserAssemblyByIdx(a)) FLasers.push_back(LA);
  // Inserting items fires itemChanged; without this flag the handler would take the half-built
  // rows for edits by the user.
  FFilling = true;
  FUseArr.assign(FLasers.size(), true);
  FFreqArr.assign(FLasers.size(), 0);
  FStringGrid1->setRowCount(int(FLasers.size()));
  TVUXD* oscillator = FCalibration != nullptr ? FCalibration->GetVUXD() : nullptr;
  const double hz = oscillator != nullptr ? align::Read(oscillator->GetLaserFrequency()) : 0;
  for (size_t i = 0; i < FLasers.size(); ++i) {
    TLaserAssembly* LA = FLasers[i];
    // Whole MHz, capped at 40: an oscillator at 80e6 Hz gives 40, one at 20e6 Hz gives 20. Without
    // an oscillator hz is 0 and the cell shows 0.
    FFreqArr[i] = std::min(int32_t(std::nearbyint(hz / 1e6)), 40);
    const std::string unit = LA->GetLCU() != nullptr ? LA->GetLCU()->GetName() : std::string();
    const std::string head = LA->GetLaserHead() != nullptr ? LA->GetLaserHead()->GetName() : std::string();
    auto* name = new QTableWidgetItem(
        QString::asprintf("%s, %s (%d nm)", unit.c_str(), head.c_str(), LA->Wavelength(wtNominal)));
    // The edit triggers apply to the whole grid, so each column except the frequency has to switch
    // editing off in its items.
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    FStringGrid1->setItem(int(i), kColLaser, name);
    auto* use = new QTableWidgetItem();
    use->setFlags((use->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    use->setCheckState(Qt::Checked);
    FStringGrid1->setItem(int(i), kColUse, use);
    FStringGrid1->setItem(int(i), kColFreq, new QTableWidgetItem(QString::number(FFreqArr[i])));
    auto* result = new QTableWidgetItem();
    result->setFlags(result->flags() & ~Qt::ItemIsEditable);
    FStringGrid1->setItem(int(i), kColResult, result);
  }
  FFilling = false;
  FStringGrid1->horizontalHeader()->setStretchLastSection(true);
  FStringGrid1->resizeColumnToContents(kColLaser);
}

// ARow counts from 1, so row 3 is FFreqArr[2]. Text that is no number becomes 0 and so falls
// outside 1 to 40: "50" or "abc" typed over 20 leaves 20 in the array, and the cell is rewritten
// from it.
void TCheckPowerDiodeDialog::CellChanged(int32_t ACol, int32_t ARow) {
  if (ACol <= 0 || ARow <= 0 || size_t(ARow) > FFreqArr.size()) return;
  QTableWidgetItem* item = FStringGrid1->item(ARow - 1, ACol);
  const int32_t value = IntOr(item->text(), 0);
  if (value >= 1 && value <= 40) FFreqArr[size_t(ARow - 1)] = value;
  // setText fires itemChanged again; the flag stops the handler from calling back into this
  // method.
  FFilling = true;
  item->setText(QString::number(FFreqArr[size_t(ARow - 1)]));
  FFilling = false;
}

// Sets array and tick box together; FFilling keeps the box's change from coming back through the
// itemChanged handler. Laser must be a valid row, which the callers ensure.
void TCheckPowerDiodeDialog::SetUse(int32_t Laser, bool Value) {
  FUseArr[size_t(Laser)] = Value;
  FFilling = true;
  FStringGrid1->item(Laser, kColUse)->setCheckState(Value ? Qt::Checked : Qt::Unchecked);
  FFilling = false;
}

bool TCheckPowerDiodeDialog::eventFilter(QObject* Watched, QEvent* Event) {
  // The grid's own keys (a cell's editor takes them while it is open).
  if (Watched == FStringGrid1 && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Space) {
    // The current row is -1 when no cell is current, and then nothing is toggled.
    const int row = FStringGrid1->currentRow();
    if (row >= 0 && size_t(row) < FUseArr.size()) SetUse(row, !FUseArr[size_t(row)]);
    // The key is consumed: passed on, it would let the grid flip the tick box of a current "Use"
    // cell a second time.
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

// Finds the row by comparing pointers with FLasers, so the result lands beside the right laser
// even when some rows were not selected.
void TCheckPowerDiodeDialog::SuccessChecked(TLaserAssembly* LA, bool Passed) {
  for (size_t i = 0; i < FLasers.size(); ++i)
    if (FLasers[i] == LA) FStringGrid1->item(int(i), kColResult)->setText(Passed ? "Pass" : "Fail");
}

// One button starts and aborts. The first click stays in CheckPowerCalibAccuracy until the run
// ends; a click during the run enters here again, finds the procedure running and just asks it to
// stop. The outer call then restores the controls.
void TCheckPowerDiodeDialog::BtnStartClick() {
  if (FCalibration != nullptr && FCalibration->IsRunning()) {
    FCalibration->SetRunning(false);
    // Stays disabled until the outer call ends, so an abort is asked for once.
    FBtnStart->setEnabled(false);
    QCoreApplication::processEvents();
    return;
  }
  FBtnStart->setText("Abort");
  FIntEditNumCycles->setEnabled(false);
  FStringGrid1->setEnabled(false);
  for (int r = 0; r < FStringGrid1->rowCount(); ++r) FStringGrid1->item(r, kColResult)->setText("");
  // An exception is shown here so that it neither leaves the Qt slot nor skips the lines below
  // that give the controls back.
  try {
    CheckPowerCalibAccuracy();
  } catch (const std::exception& e) {
    ShowAutomationMessage(std::string("TCheckPowerDiodeDialog: ") + e.what());
  }
  FLblProgress->setText("Check power diode calibration accuracy for all lasers");
  FBtnStart->setText("Restart");
  FBtnStart->setEnabled(true);
  FIntEditNumCycles->setEnabled(true);
  FStringGrid1->setEnabled(true);
}

// Collects the ticked lasers and hands them to the procedure with the limits. With no procedure or
// no tick it returns without a message, and the caller resets the window.
void TCheckPowerDiodeDialog::CheckPowerCalibAccuracy() {
  if (FCalibration == nullptr) return;
  // The frequency comes from the cell's text, with FFreqArr as fallback, and is turned from MHz to
  // Hz: "20" becomes 2e7.
  std::list<TLaserAndFreq> lasers;
  for (size_t i = 0; i < FLasers.size(); ++i)
    if (FUseArr[i])
      lasers.push_back(
          {FLasers[i], float(IntOr(FStringGrid1->item(int(i), kColFreq)->text(), FFreqArr[i])) * 1e6f});
  // Has to be set before the run starts, because OnNextLaser counts the finished lasers from it.
  FNumLasersSelected = int32_t(lasers.size());
  if (lasers.empty()) return;
  // The field is in nW and the procedure takes watts: 100 becomes 1e-7.
  FCalibration->SetPowerLimit(IntOr(FEditPowerLimit->text(), 100) * 1e-9);
  FCalibration->SetMaxError(IntOr(FEditMaxErr->text(), 15));
  FCalibration->CheckPowerCalibAllLasers(lasers, FIntEditNumCycles->value());
}

}  // namespace vsk
