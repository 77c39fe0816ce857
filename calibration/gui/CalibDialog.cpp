// The calibration dialog.

#include "calibration/gui/CalibDialog.h"

#include "calibration/gui/LaserPowerDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <exception>

#include "calibration/AutoAlignmentSupport.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserWithAux.h"
#include "instrument/devices/Polarisation.h"
#include "instrument/devices/PowerDevices.h"
#include "instrument/system/System.h"

namespace vsk {

namespace {

// These captions are both the text of the checklist rows and the keys by which the Calibrate
// methods choose a routine. Use the constants in both places, or a checked row will find no
// routine.
constexpr char kLaserAttenuator[] = "Laser Attenuator";
constexpr char kMainAttenuator[] = "Main Attenuator";
constexpr char kMajorDichroic[] = "Major Dichroic";
constexpr char kPowerDiode[] = "Power Diode";
constexpr char kTovasel[] = "Tovasel";
constexpr char kExtAttenuator[] = "Ext. Laser Attenuator";

QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

}  // namespace

// ---- the checklist ----------------------------------------------------------------------------

TCalibView::TCalibView(QWidget* Parent) : QTreeWidget(Parent) {}

// Must run before the list is clicked or edited, because it creates the spin box that
// ListViewClick and EndEdit use.
void TCalibView::AddColumns() {
  setColumnCount(2);
  setHeaderLabels({"Device", "Cycles"});
  setRootIsDecorated(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  QFont font("Liberation Sans");
  font.setPointSize(10);
  setFont(font);
  header()->resizeSection(0, 200);
  header()->resizeSection(1, 200);
  // Each row two pixels higher than the font needs.
  setStyleSheet(QString("QTreeView::item { height: %1px; }").arg(QFontMetrics(font).height() + 2));
  // A single editor serves all rows. It is a child of the viewport, so the item rectangles, which
  // are in viewport coordinates, can be used directly as its geometry.
  FSpinEdit1 = new QSpinBox(viewport());
  FSpinEdit1->setRange(1, 100);
  FSpinEdit1->setValue(3);
  FSpinEdit1->hide();
  // The key presses of the spin box arrive in eventFilter, which stores or drops the edited
  // number.
  FSpinEdit1->installEventFilter(this);
  FItemSelected = nullptr;
  FColumnSelected = -1;
}

void TCalibView::ViewAddItem(const std::string& AName, int32_t NumCycles) {
  auto* item = new QTreeWidgetItem(this, {Q(AName), QString::number(NumCycles)});
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, Qt::Unchecked);
}

// The cell text is the only store of the cycle count. Text that is no integer counts as 1, so "5"
// gives 5 and an empty cell gives 1.
int32_t TCalibView::Cycles(const QTreeWidgetItem* Item) {
  bool ok = false;
  const int32_t n = Item->text(1).toInt(&ok);
  return ok ? n : 1;
}

int32_t TCalibView::CheckedCount() const {
  int32_t checked = 0;
  for (int i = 0; i < topLevelItemCount(); ++i) checked += topLevelItem(i)->checkState(0) == Qt::Checked;
  return checked;
}

// Runs the checked rows from top to bottom and stops at the first one whose callback returns
// false; the rows below it are then not run. With nothing checked the result is true.
bool TCalibView::ForEachChecked(const std::function<bool(const std::string& Name, int32_t Cycles)>& Run) {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = topLevelItem(i);
    // The selection moves over every row, checked or not, so the user can follow the progress in
    // the list.
    setCurrentItem(item);
    if (item->checkState(0) == Qt::Checked && !Run(item->text(0).toStdString(), Cycles(item))) return false;
  }
  return true;
}

void TCalibView::mouseReleaseEvent(QMouseEvent* Event) {
  // The base class goes first, so a click on a check box has already toggled it when the cell
  // editor is considered.
  QTreeWidget::mouseReleaseEvent(Event);
  if (Event->button() == Qt::LeftButton) ListViewClick(Event->position().toPoint());
}

void TCalibView::ListViewClick(const QPoint& At) {
  QTreeWidgetItem* item = itemAt(At);
  const int column = columnAt(At.x());
  // Column 0 holds the name and the check box and is not editable. A click there, or beside the
  // rows, closes an open editor without storing its number.
  if (item == nullptr || column <= 0) {
    EndEdit();
    return;
  }
  // Remembers which cell the editor belongs to. If it was open on another row, the number typed
  // there is dropped, since only Return or Enter stores it.
  FItemSelected = item;
  FColumnSelected = column;
  const QRect cell = visualItemRect(item);
  FSpinEdit1->setGeometry(columnViewportPosition(column), cell.top(), columnWidth(column), cell.height());
  bool ok = false;
  const int value = item->text(column).toInt(&ok);
  // The spin box limits the value to its range of 1 to 100; a cell without a number starts at 1,
  // as in Cycles.
  FSpinEdit1->setValue(ok ? value : 1);
  FSpinEdit1->show();
  FSpinEdit1->setFocus();
}

void TCalibView::EndEdit() {
  FSpinEdit1->hide();
  FItemSelected = nullptr;
  FColumnSelected = -1;
}

bool TCalibView::eventFilter(QObject* Watched, QEvent* Event) {
  // Keys count only while a cell is being edited; FItemSelected is null otherwise.
  if (Watched == FSpinEdit1 && Event->type() == QEvent::KeyPress && FItemSelected != nullptr) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Store before EndEdit, which resets both the item and the column.
      FItemSelected->setText(FColumnSelected, QString::number(FSpinEdit1->value()));
      EndEdit();
      // The key is consumed here. Passed on, Return could press the dialog's default button and
      // start a calibration, and Escape could dismiss the dialog.
      return true;
    }
    if (key == Qt::Key_Escape) {
      EndEdit();
      return true;
    }
  }
  return QTreeWidget::eventFilter(Watched, Event);
}

// ---- the dialog -------------------------------------------------------------------------------

TCalibDialog::TCalibDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("Calibration Dialog");
  resize(520, 480);
  auto* layout = new QVBoxLayout(this);
  FPageControl1 = new QTabWidget(this);
  FMemo1 = new QPlainTextEdit(this);
  FMemo1->setReadOnly(true);
  FProgressBar1 = new QProgressBar(this);
  FProgressBar1->setTextVisible(false);
  FBtnCalibrate = new QPushButton("Calibrate", this);
  layout->addWidget(FPageControl1, 3);
  layout->addWidget(FMemo1, 2);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(FProgressBar1, 1);
  bottom->addWidget(FBtnCalibrate);
  layout->addLayout(bottom);
  // Both signals are connected before Init adds pages, so the first page added already fills the
  // memo.
  connect(FBtnCalibrate, &QPushButton::clicked, this, [this] { Btn_CalibrateClick(); });
  connect(FPageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
}

TCalibDialog::~TCalibDialog() = default;

// Makes one empty page for each laser, the built-in assemblies first and the external lasers after
// them. The checklists follow in FormShow. Without a calibration or a system the dialog stays
// unbound, and then neither showing it nor the button does anything with checklists or devices.
void TCalibDialog::Init(TCalibration* Calib) {
  if (Calib == nullptr || Calib->System() == nullptr) return;
  FCalibration = Calib;
  TSystem* system = Calib->System();
  for (int32_t u = 0; u < system->GetLCUCount(); ++u) {
    TLCU* unit = system->GetLCUByIdx(u);
    for (int32_t a = 0; unit != nullptr && a < unit->GetLaserAssemblyCount(); ++a) {
      TLaserAssembly* LA = unit->GetLaserAssemblyByIdx(a);
      if (LA == nullptr) continue;
      // The FTabs entry is pushed before its page is added, because adding the first page emits
      // currentChanged and PageControl1Change looks the laser up by page index. FTabs and the
      // pages must keep the same order.
      FTabs.push_back({LA, nullptr});
      FPageControl1->addTab(new QWidget, QString::number(LA->Wavelength(wtNominal)) + " nm");
    }
  }
  for (int32_t i = 0; i < system->GetCustomLaserCount(); ++i) {
    TCustomLaserContainer* container = system->GetCustomLaserByIdx(i);
    TCustomLaser* laser = container != nullptr ? container->GetCustomLaser() : nullptr;
    if (laser == nullptr) continue;
    // Exactly one of the two pointers is set in an entry. The rest of the dialog tests LA and
    // takes Ext when LA is null.
    FTabs.push_back({nullptr, laser});
    FPageControl1->addTab(
        new QWidget, "Ext.: " + Q(laser->GetWavelength() != nullptr ? laser->GetWavelength()->GetValueString()
                                                                    : std::string()));
  }
  FPageControl1->setCurrentIndex(0);
}

// Null for an index out of range, and for every index until FormShow has built the lists.
TCalibView* TCalibDialog::CalibView(int32_t Tab) const {
  return Tab >= 0 && size_t(Tab) < FCalibViews.size() ? FCalibViews[size_t(Tab)] : nullptr;
}

void TCalibDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // The checklists are built once, when the window is first shown.
  if (FCalibViews.empty() && FCalibration != nullptr) FormShow();
}

// Offers for each laser only the devices that are present. Rows run from top to bottom, so the
// order in which they are added here is also the order of calibration.
void TCalibDialog::FormShow() {
  TCalibration& calib = *FCalibration;
  const bool meter = calib.GetPowermeter() != nullptr;
  // The power diode row needs the power meter as well. With a diode but no meter, no tab gets that
  // row.
  const bool diode = calib.GetPowerDiode() != nullptr && meter;
  for (size_t t = 0; t < FTabs.size(); ++t) {
    QWidget* page = FPageControl1->widget(int(t));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new TCalibView(page);
    layout->addWidget(view);
    view->AddColumns();
    const TTabLaser& tab = FTabs[t];
    if (tab.LA != nullptr) {
      if (tab.LA->GetAttenuator() != nullptr) view->ViewAddItem(kLaserAttenuator, 3);
      if (tab.LA->GetMainAttenuator() != nullptr) view->ViewAddItem(kMainAttenuator, 3);
      if (calib.GetMajorDichroic() != nullptr) view->ViewAddItem(kMajorDichroic, 3);
      if (diode) view->ViewAddItem(kPowerDiode, 3);
      if (calib.GetSlipMirrorTovasel() != nullptr && meter) view->ViewAddItem(kTovasel, 3);
    } else {
      if (tab.Ext->AuxCh() != nullptr && tab.Ext->AuxCh()->GetAttenuator() != nullptr)
        view->ViewAddItem(kExtAttenuator, 3);
      if (diode) view->ViewAddItem(kPowerDiode, 3);
    }
    // One view is pushed for every tab, so CalibView can use the tab index for this list too.
    FCalibViews.push_back(view);
  }
  FPageControl1->setCurrentIndex(0);
  // Called directly because setCurrentIndex emits no signal when page 0 is already the current
  // one.
  PageControl1Change();
}

// Rewrites the memo with the facts about the laser on the current page and thereby sets the fixed
// part that WriteProgress leaves alone.
void TCalibDialog::PageControl1Change() {
  FMemo1->clear();
  const int32_t index = FPageControl1->currentIndex();
  if (index < 0 || size_t(index) >= FTabs.size()) return;
  const TTabLaser& tab = FTabs[size_t(index)];
  if (tab.LA != nullptr) {
    TLaserHead* head = tab.LA->GetLaserHead();
    if (head != nullptr) {
      FMemo1->appendPlainText(Q("Laser head: " + head->GetName()));
      FMemo1->appendPlainText(Q("Max. frequency: " + std::to_string(head->GetMaxFrequency()) + " Hz"));
      FMemo1->appendPlainText(Q(std::string("Has cw: ") + (head->GetHasCW() ? "True" : "False")));
      if (head->GetExtraWarmup() > 0)
        FMemo1->appendPlainText(Q("Extra warmup: " + std::to_string(head->GetExtraWarmup()) + " s"));
    }
  } else {
    FMemo1->appendPlainText(Q("External laser: " + (tab.Ext->GetWavelength() != nullptr
                                                        ? tab.Ext->GetWavelength()->GetValueString()
                                                        : std::string())));
  }
  FMemo1->appendPlainText("");
  FLineCount = FMemo1->document()->blockCount();
}

// Shows one message at a time below the fixed lines: what follows the first FLineCount lines is
// cut off and the new text appended. An empty message only removes the old one.
void TCalibDialog::WriteProgress(const std::string& AMsg) {
  QStringList lines = FMemo1->toPlainText().split('\n');
  while (lines.size() > FLineCount) lines.removeLast();
  if (!AMsg.empty()) lines.append(Q(AMsg));
  FMemo1->setPlainText(lines.join('\n'));
  // The calibration runs inside the button's handler, so pending events are handled here to
  // repaint the window and to let a click on Abort through.
  QCoreApplication::processEvents();
}

// Counts one step per checked row plus one for preparing each laser that has any. Three lasers
// with 2, 0 and 3 checked rows give 3 + 0 + 4 = 7. The Advance calls in the two Calibrate methods
// must match this count.
int32_t TCalibDialog::GetNumCalibSteps() const {
  int32_t steps = 0;
  for (const TCalibView* view : FCalibViews)
    if (const int32_t checked = view->CheckedCount(); checked > 0) steps += checked + 1;
  return steps;
}

void TCalibDialog::Advance() {
  FProgressBar1->setValue(FProgressBar1->value() + 1);
}

void TCalibDialog::Message(const std::string& Text) {
  ShowAutomationMessage(Text);
}

// Starts a run, or aborts the one in progress. The second case is entered from within the first,
// when an event loop turn during the run delivers another click.
void TCalibDialog::Btn_CalibrateClick() {
  if (FCalibration == nullptr) return;
  TCalibration& calib = *FCalibration;
  if (calib.IsRunning()) {
    // The routine in progress stops at its next check; the run then ends below as usual.
    calib.SetRunning(false);
    // The running flag is already false here, so a further click would be taken as a start and
    // nest a second run in the one still ending. The button comes back when the outer call
    // finishes.
    FBtnCalibrate->setEnabled(false);
    QCoreApplication::processEvents();
    return;
  }
  FBtnCalibrate->setText("Abort");
  // Keeps the user from changing pages, check marks or cycle counts while the run reads them;
  // switching pages from code still works.
  FPageControl1->setEnabled(false);
  // The extra step is for PreProcess: with 7 steps for the lasers the maximum is 8.
  FProgressBar1->setMaximum(GetNumCalibSteps() + 1);
  FProgressBar1->setValue(0);
  // Set before the first WriteProgress, which handles events: a click arriving there must find the
  // run on and abort it.
  calib.SetRunning(true);
  calib.OnProgress = [this](const std::string& Line) { WriteProgress(Line); };
  WriteProgress("Starting calibration...");
  try {
    if (!calib.PreProcess()) {
      Message("Preprocess failed");
    } else {
      Advance();
      for (int32_t t = 0; t < int32_t(FTabs.size()); ++t) {
        // A failed laser ends the whole run, and the tabs after it are not tried. A tab with
        // nothing checked returns true, and the loop goes on.
        const bool ok = FTabs[size_t(t)].LA != nullptr ? CalibrateLaserAssembly(t) : CalibrateExtLaser(t);
        if (!ok) break;
      }
    }
  } catch (const std::exception& e) {
    Message(std::string("Calibration: ") + e.what());
  }
  // Reached after success, a failed PreProcess, a failed laser, an abort and a caught exception
  // alike, so the closing work is not tied to how the run went.
  if (!calib.PostProcess()) Message("Postprocess failed");
  // The callback captures this dialog and must not stay in the calibration object after the run.
  calib.OnProgress = nullptr;
  FBtnCalibrate->setText("Calibrate");
  FBtnCalibrate->setEnabled(true);
  FPageControl1->setEnabled(true);
  WriteProgress("");
  FProgressBar1->setValue(0);
  calib.SetRunning(false);
}

// Prepares the laser, runs its checked rows and disables the laser head afterwards. False means
// that the run must stop; apart from a missing laser or view, the user has been told why by then.
bool TCalibDialog::CalibrateLaserAssembly(int32_t Tab) {
  FPageControl1->setCurrentIndex(Tab);
  // Needed even when the tab is already current, since no change signal comes then; it resets the
  // memo and FLineCount for this laser.
  PageControl1Change();
  TLaserAssembly* LA = FTabs[size_t(Tab)].LA;
  TCalibView* view = CalibView(Tab);
  if (LA == nullptr || view == nullptr) return false;
  const std::string label = "(" + std::to_string(LA->Wavelength(wtNominal)) + " nm)";
  // Leaves before PrepareLaser, so a laser with nothing to calibrate is not prepared and takes no
  // progress step.
  if (view->CheckedCount() == 0) return true;
  WriteProgress("Preparing laser " + label + "...");
  if (!FCalibration->PrepareLaser(LA)) {
    Message("Preparing for laser failed");
    return false;
  }
  Advance();
  const bool done = view->ForEachChecked([&](const std::string& name, int32_t cycles) {
    // A row name that matches none of the branches leaves this false and so ends the run like a
    // failed routine.
    bool ok = false;
    std::string failure;
    if (name == kLaserAttenuator) {
      WriteProgress("Calibrating laser attenuator " + label + "...");
      ok = FCalibration->CalibrateLaserAttenuator(LA, cycles);
      failure = "Could not calibrate Laser Attenuator " + LA->GetName();
    } else if (name == kMainAttenuator) {
      WriteProgress("Calibrating main attenuator " + label + "...");
      ok = FCalibration->CalibrateMainLaserAttenuator(LA, cycles);
      failure = "Could not calibrate Main Attenuator";
    } else if (name == kMajorDichroic) {
      WriteProgress("Calibrating major dichroic " + label + "...");
      ok = FCalibration->CalibrateMajorDichroic(LA, cycles);
      failure = "Could not calibrate Major Dichroic";
    } else if (name == kPowerDiode) {
      WriteProgress("Calibrating power diode " + label + "...");
      // CalibratePowerDiode takes built-in and external lasers alike through this wrapper, which
      // lives only for the call.
      TLaserWithAux laser(LA);
      ok = FCalibration->CalibratePowerDiode(&laser, cycles);
      failure = "Could not calibrate Power Diode";
    } else if (name == kTovasel) {
      WriteProgress("Calibrating Tovasel " + label + "...");
      ok = FCalibration->CalibrateScanner(LA, cycles);
      failure = "Could not calibrate Scanner";
    }
    if (!ok) {
      Message(failure);
      return false;
    }
    Advance();
    // Shows the advanced bar and takes in a waiting click before the next row begins.
    QCoreApplication::processEvents();
    return true;
  });
  if (!done) return false;
  // The head is disabled once all checked rows of this laser have succeeded, before the next tab
  // gets its turn.
  if (TLaserHead* head = LA->GetLaserHead()) align::WriteAndWait(head->GetLaserEnabled(), TVariant(false));
  return true;
}

bool TCalibDialog::CalibrateExtLaser(int32_t Tab) {
  FPageControl1->setCurrentIndex(Tab);
  PageControl1Change();
  TCustomLaser* laser = FTabs[size_t(Tab)].Ext;
  TCalibView* view = CalibView(Tab);
  if (laser == nullptr || view == nullptr) return false;
  const std::string wl =
      laser->GetWavelength() != nullptr ? laser->GetWavelength()->GetValueString() : std::string();
  const std::string label = "(" + wl + ")";
  // This step matches the extra one that GetNumCalibSteps adds for a laser with checked rows. With
  // none checked the bar stays put and ForEachChecked below returns true.
  if (view->CheckedCount() > 0) {
    WriteProgress("Preparing external laser " + label + "...");
    Advance();
  }
  return view->ForEachChecked([&](const std::string& name, int32_t cycles) {
    if (name == kExtAttenuator) {
      WriteProgress("Calibrating external laser attenuator " + label + "...");
      if (!FCalibration->CalibrateExtLaserAttenuator(laser, cycles)) {
        Message("Could not calibrate attenuator for external laser " + wl);
        return false;
      }
    } else if (name == kPowerDiode) {
      WriteProgress("Calibrating power diode " + label + "...");
      // The wrapper is built from the container, not from the laser, so the laser's parent has to
      // be one. The cast gives null for any other parent, and the row then fails with a message.
      auto* container = dynamic_cast<TCustomLaserContainer*>(laser->GetParent());
      if (container == nullptr) {
        Message("Could not calibrate power diode. Error getting laser container.");
        return false;
      }
      TLaserWithAux wrapped(container);
      if (!FCalibration->CalibratePowerDiode(&wrapped, cycles)) {
        Message("Could not calibrate Power Diode");
        return false;
      }
    }
    Advance();
    return true;
  });
}

void TCalibDialog::closeEvent(QCloseEvent* Event) {
  // Never during a run; afterwards the procedure lets the window go.
  if (FCalibration != nullptr && !FCalibration->OnCloseCalibrationDlg()) {
    Event->ignore();
    return;
  }
  QDialog::closeEvent(Event);
}

void TCalibDialog::ShowDialog() {
  show();
}

void TCalibDialog::BringToFront() {
  raise();
  activateWindow();
}

void TCalibDialog::Release() {
  // Deletion waits for the event loop, so a handler of the dialog that is still on the stack can
  // return first.
  deleteLater();
}

void InstallCalibDialog() {
  // The calibration code gets its dialog through this factory and knows it only as
  // ICalibrationDialog. Install it before a calibration asks for its dialog.
  TCalibration::MakeCalibrationDlg = [](TCalibration& Calib) -> ICalibrationDialog* {
    // Created without a parent, so no other widget deletes it; its life ends through Release.
    auto* dialog = new TCalibDialog;
    dialog->Init(&Calib);
    return dialog;
  };
  InstallLaserPowerDlg();
}

}  // namespace vsk
