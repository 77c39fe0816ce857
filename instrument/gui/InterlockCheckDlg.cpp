/*
 * Shows the bus master's node masks as rows of two tables, in which the row number is the bit
 * number. Each showing of the window looks up the bus master, marks absent nodes, reads the
 * current event and error masks and then registers for field-change messages; hiding or destroying
 * it removes the registration. On the second page the ticks, FUseArr and the integer text mirror
 * one another. FFilling is set while the code itself writes ticks, so that only the user's clicks
 * are taken as input.
 */
#include "instrument/gui/InterlockCheckDlg.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstdlib>

#include "foundation/XMLHelper.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/startup/DeviceMessages.h"
#include "platform/Cp1252.h"

namespace vsk {

// The index is the bit number, so the reserved entries for bits 13 to 15 must stay to keep
// "Digital In A" at bit 16. Bit 12 has a name but is not part of the default mask.
const std::array<const char*, kILNodeCount> kILNodeNames = {
    "Watermonitor MOU1",
    "Watermonitor MOU2",
    "Watermonitor MOU3",
    "Watermonitor LCU1",
    "Watermonitor LCU2",
    "Shutter LCU1",
    "Shutter LCU2",
    "Shutter1 MOU1",
    "Stativ box",
    "Sideport",
    "Shutter2 MOU1",
    "Shutter Exitport",
    "Morvi2",
    "<reserved>",
    "<reserved>",
    "<reserved>",
    "Digital In A",
    "Digital In B",
    "Keyswitch",
};

namespace {

// Shared by all windows of this class and asked anew at each use, so no bus master pointer is kept
// between calls.
std::function<TSecureBusMaster*()> GBusMasterLookup;

TSecureBusMaster* BusMaster() {
  return GBusMasterLookup ? GBusMasterLookup() : nullptr;
}

const QColor kAbsentColor(0x80, 0x80, 0x80);

QTableWidget* MakeGrid(QWidget* Parent, const QStringList& Headers) {
  auto* grid = new QTableWidget(kILNodeCount, static_cast<int>(Headers.size()), Parent);
  grid->setHorizontalHeaderLabels(Headers);
  grid->verticalHeader()->hide();
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  // The mark columns as wide as their captions, so that they stay in sight beside the names.
  for (int c = 1; c < grid->columnCount(); ++c)
    grid->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  return grid;
}

}  // namespace

void TInterlockCheckDlg::SetBusMasterLookup(std::function<TSecureBusMaster*()> Lookup) {
  GBusMasterLookup = std::move(Lookup);
}

TInterlockCheckDlg::TInterlockCheckDlg(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setWindowTitle(QStringLiteral("Interlock check"));
  FPages = new QTabWidget(this);
  FGrid1 = MakeGrid(FPages, {QStringLiteral("Device"), QStringLiteral("Event"), QStringLiteral("Error")});
  auto* calculate = new QWidget(FPages);
  FGrid2 = MakeGrid(calculate, {QStringLiteral("Device"), QStringLiteral("Use")});
  auto* label = new QLabel(QStringLiteral("Mask as integer"), calculate);
  FEditMaskAsInt = new QLineEdit(QStringLiteral("0"), calculate);
  FEditMaskAsInt->setToolTip(QStringLiteral("Press \"Enter\" to apply"));
  auto* layout = new QVBoxLayout(calculate);
  layout->addWidget(FGrid2);
  layout->addWidget(label);
  layout->addWidget(FEditMaskAsInt);
  FPages->addTab(FGrid1, QStringLiteral("Overview"));
  FPages->addTab(calculate, QStringLiteral("Calculate"));
  (new QVBoxLayout(this))->addWidget(FPages);
  resize(420, 560);

  FFilling = true;
  for (int bit = 0; bit < kILNodeCount; ++bit) {
    // The row, the entry in FILList and the mask bit share this index; inserting or sorting rows
    // would break the link.
    FILList[bit] = {kILNodeNames[bit], static_cast<uint8_t>(bit), false};
    for (QTableWidget* grid : {FGrid1, FGrid2}) {
      grid->setItem(bit, 0, new QTableWidgetItem(QString::fromUtf8(kILNodeNames[bit])));
      for (int c = 1; c < grid->columnCount(); ++c) {
        auto* mark = new QTableWidgetItem();
        mark->setTextAlignment(Qt::AlignCenter);
        grid->setItem(bit, c, mark);
      }
    }
    QTableWidgetItem* use = FGrid2->item(bit, 1);
    // Replaces the default item flags; the box can be ticked although the grid has text editing
    // switched off.
    use->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    use->setCheckState(Qt::Unchecked);
  }
  FFilling = false;
  connect(FGrid2, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) { OnUseChanged(item); });
  // Lets eventFilter catch Enter before the edit box handles it.
  FEditMaskAsInt->installEventFilter(this);
}

TInterlockCheckDlg::~TInterlockCheckDlg() {
  // A window destroyed while shown would otherwise leave the library with a callback into a
  // deleted object; hideEvent of this class is no longer reached from the base destructor.
  Unregister();
}

// With nodes 0, 2 and 18 ticked the result is 1 + 4 + 262144 = 262149. Nineteen bits never reach
// the sign bit.
int32_t TInterlockCheckDlg::MaskToInt() const {
  int32_t mask = 0;
  for (int bit = 0; bit < kILNodeCount; ++bit)
    if (FUseArr[bit]) mask |= 1 << bit;
  return mask;
}

void TInterlockCheckDlg::RefreshTicks() {
  // setCheckState() raises itemChanged. Without the flag OnUseChanged would rewrite the mask text
  // during the loop.
  FFilling = true;
  for (int bit = 0; bit < kILNodeCount; ++bit)
    FGrid2->item(bit, 1)->setCheckState(FUseArr[bit] ? Qt::Checked : Qt::Unchecked);
  FFilling = false;
}

void TInterlockCheckDlg::OnUseChanged(QTableWidgetItem* Item) {
  // Column 0 holds the names, so only changes in the "Use" column count.
  if (FFilling || Item->column() != 1) return;
  FUseArr[Item->row()] = Item->checkState() == Qt::Checked;
  FEditMaskAsInt->setText(QString::number(MaskToInt()));
}

void TInterlockCheckDlg::ApplyMaskText() {
  int32_t value = 0;
  // Text that does not parse leaves the ticks and the text as they were.
  if (!TryParseInt32(FEditMaskAsInt->text().toStdString(), value)) {
    ShowAutomationMessage("Number is not an integer");
    return;
  }
  if (value < 0) {
    // A negative number is taken by its magnitude: -5 becomes 5 and ticks nodes 0 and 2. INT32_MIN
    // has no positive counterpart in 32 bits, so it becomes INT32_MAX, which ticks all nodes.
    value = value == INT32_MIN ? INT32_MAX : -value;
    FEditMaskAsInt->setText(QString::number(value));
  }
  // Bits above 18 have no node and are ignored here.
  for (int bit = 0; bit < kILNodeCount; ++bit) FUseArr[bit] = (value >> bit & 1) != 0;
  RefreshTicks();
}

bool TInterlockCheckDlg::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FEditMaskAsInt && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ApplyMaskText();
      // Consumes the key, so neither the edit box nor the window handles Enter as well.
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

void TInterlockCheckDlg::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  TSecureBusMaster* master = BusMaster();
  // Stays in force when there is no bus master or it has no node-exist mask; the user is then told
  // so at each showing.
  int32_t exists = kDefaultNodeExistMask;
  if (master == nullptr || master->GetNodeExistMask() == nullptr)
    ShowAutomationMessage(
        "Please add NodeExistMask to your DVDevice.conf\r\nAssuming all nodes exist for now.");
  else
    exists = static_cast<int32_t>(FieldNumber(master->GetNodeExistMask()));
  for (int bit = 0; bit < kILNodeCount; ++bit) {
    FILList[bit].FExists = (exists >> bit & 1) != 0;
    // The first showing ticks the existing nodes; later ones keep what the user ticked.
    if (FFirstShow) FUseArr[bit] = FILList[bit].FExists;
    for (int c = 0; c < FGrid1->columnCount(); ++c) {
      QTableWidgetItem* item = FGrid1->item(bit, c);
      if (FILList[bit].FExists)
        item->setData(Qt::BackgroundRole, QVariant());
      else
        item->setBackground(kAbsentColor);
    }
  }
  FFirstShow = false;
  RefreshTicks();
  FEditMaskAsInt->setText(QString::number(MaskToInt()));
  // What the bus master reports now, not only from its next change on; from the first node.
  ShowNodeStates();
  FGrid1->scrollToTop();
  FGrid2->scrollToTop();
  // Does nothing without a bus master; the next showing tries again.
  Register();
}

void TInterlockCheckDlg::hideEvent(QHideEvent* Event) {
  Unregister();
  QWidget::hideEvent(Event);
}

void TInterlockCheckDlg::Register() {
  TSecureBusMaster* master = BusMaster();
  // The flag keeps a repeated show event from registering the same callback twice.
  if (FRegistered || master == nullptr) return;
  TDVDCFilter filter;
  filter.MessageTypes = MessageTypesOf({mtFieldChange});
  // Limits the messages to field changes of the bus master's own device.
  filter.DeviceNamePattern = master->GetDBDeviceName();
  RegisterDVDCMsgsEvent(TDVDCMsgEvent::Of<&TInterlockCheckDlg::AutomationEvent>(this), filter, nullptr, -1);
  FRegistered = true;
}

void TInterlockCheckDlg::Unregister() {
  if (!FRegistered) return;
  // Has to name the same method and object as the registration, since that pair identifies the
  // callback.
  RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TInterlockCheckDlg::AutomationEvent>(this), nullptr);
  FRegistered = false;
}

void TInterlockCheckDlg::AutomationEvent(void*, PDVDCMessage Msg) {
  TSecureBusMaster* master = BusMaster();
  if (Msg == nullptr || Msg->Field == nullptr || master == nullptr ||
      master->GetSignalEventMask() == nullptr || master->GetNodeErrorMask() == nullptr ||
      master->GetCombiEventMask() == nullptr)
    return;
  // Only a change of the combined event mask triggers a refresh, which then reads both the event
  // and the error mask. The message carries its field name in code page 1252, so it is converted
  // before the comparison.
  if (Cp1252ToUtf8(Msg->Field) != master->GetCombiEventMask()->FieldName()) return;
  ShowNodeStates();
}

void TInterlockCheckDlg::ShowNodeStates() {
  TSecureBusMaster* master = BusMaster();
  // Without the bus master or one of the two masks the marks stay as last shown.
  if (master == nullptr || master->GetSignalEventMask() == nullptr || master->GetNodeErrorMask() == nullptr)
    return;
  const auto events = static_cast<int32_t>(DeviceNumber(master->GetSignalEventMask()));
  const auto errors = static_cast<int32_t>(DeviceNumber(master->GetNodeErrorMask()));
  for (int bit = 0; bit < kILNodeCount; ++bit) {
    // A cleared bit writes an empty text, which removes an earlier mark. An event mask of 5 puts
    // an "X" on nodes 0 and 2 and clears the other rows.
    FGrid1->item(bit, 1)->setText((events >> bit & 1) != 0 ? QStringLiteral("X") : QString());
    FGrid1->item(bit, 2)->setText((errors >> bit & 1) != 0 ? QStringLiteral("X") : QString());
  }
}

}  // namespace vsk
