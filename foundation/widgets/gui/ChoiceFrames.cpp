/*
 * Gives draggable frames their value controls: buttons, check boxes, a combo box or radio buttons.
 * A frame may stand alone, be a main frame, or be a child that shows the same value as its main.
 * User input on a child is passed to the main frame, which updates its children and raises the
 * event, so handlers are needed on the main frame only. Changes pushed down make the children's
 * toggle signals fire again; comparing with the main's value ends that echo. Assign copies the
 * base part first and then the control state, if the source has the same frame type.
 */
#include "foundation/widgets/gui/ChoiceFrames.h"

#include <QAbstractItemView>
#include <QFont>

#include <algorithm>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Align.h"
#include "foundation/widgets/gui/ConfigPanel.h"

namespace vsk {

namespace {

constexpr int kCheckDelayMs = 25;
constexpr int kComboWidth = 490;
constexpr int kRadioRowHeight = 22;

// The control's own enabled state, whatever its parents' are.
bool OwnEnabled(const QWidget* w) {
  // isEnabled() would also be false for an enabled button inside a disabled panel, and Assign
  // would then copy that as if the button itself had been switched off.
  return w->isEnabledTo(w->parentWidget());
}

// The timer is returned stopped and is not single-shot, so a timeout handler has to stop it or it
// fires again every 25 ms.
QTimer* NewDelayTimer(QObject* parent) {
  auto* t = new QTimer(parent);
  t->setInterval(kCheckDelayMs);
  return t;
}

// A button of the script frame: a one-letter caption in its colour.
QPushButton* NewLetterButton(const QString& caption, TColor color, int x, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setGeometry(x, 4, 25, 25);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(12);
  b->setFont(f);
  // Starts from the button's own palette so that only the text colour changes.
  QPalette pal = b->palette();
  pal.setColor(QPalette::ButtonText, ToQColor(color));
  b->setPalette(pal);
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TDragButtonFrame::TDragButtonFrame(QWidget* parent) : TDragFrame(parent) {
  FButton1 = new QPushButton(QStringLiteral("Action"), ValuePanel());
  FButton1->setObjectName(QStringLiteral("Button1"));
  FButton1->setGeometry(6, 4, 107, 25);
  connect(FButton1, &QPushButton::clicked, this, [this] { Button1Click(FButton1); });
}

// A source of another frame type contributes only what the base class copies.
void TDragButtonFrame::Assign(const TDragFrame* src) {
  TDragFrame::Assign(src);
  const auto* s = dynamic_cast<const TDragButtonFrame*>(src);
  if (!s) return;
  FButton1->setText(s->FButton1->text());
  FButton1->setEnabled(OwnEnabled(s->FButton1));
}

// On a child the main frame's handler runs, but the sender stays the button that was really
// clicked.
void TDragButtonFrame::Button1Click(QObject* sender) {
  if (TDragButtonFrame* main = MainAs<TDragButtonFrame>()) {
    main->Button1Click(sender);
    return;
  }
  if (FOnButtonClick) FOnButtonClick(sender);
}

void TDragButtonFrame::Perform_dfitClick() {
  Button1Click(FButton1);
}

// A child reports the state of its main's button. If the main frame is of another type there is no
// button to ask and the answer is true; without a main frame the own button decides.
bool TDragButtonFrame::ButtonEnabled() const {
  if (const TDragButtonFrame* main = MainAs<TDragButtonFrame>()) return OwnEnabled(main->FButton1);
  return MainFrame() ? true : OwnEnabled(FButton1);
}

// A child hands the request to its main, and nothing happens if that main has another type. The
// main sets the children's buttons directly, because calling their SetButtonEnabled would lead
// straight back here.
void TDragButtonFrame::SetButtonEnabled(bool value) {
  if (!IsMain()) {
    if (TDragButtonFrame* main = MainAs<TDragButtonFrame>()) main->SetButtonEnabled(value);
    return;
  }
  FButton1->setEnabled(value);
  ForEachChild<TDragButtonFrame>([value](TDragButtonFrame* c) { c->FButton1->setEnabled(value); });
}

// ---------------------------------------------------------------------------------------------

TDragCheckFrame::TDragCheckFrame(QWidget* parent) : TDragFrame(parent) {
  FCheckBox = new QCheckBox(ValuePanel());
  FCheckBox->setObjectName(QStringLiteral("CheckBox"));
  FCheckBox->move(24, 8);
  FCheckBox->resize(FCheckBox->sizeHint());
  FEventTimer = NewDelayTimer(this);
  // toggled is emitted for setChecked as well as for mouse clicks, so changes made by code also
  // reach CheckBoxClick.
  connect(FCheckBox, &QCheckBox::toggled, this, [this] { CheckBoxClick(); });
  connect(FEventTimer, &QTimer::timeout, this, &TDragCheckFrame::EventTimerTimer);
}

void TDragCheckFrame::Assign(const TDragFrame* src) {
  TDragFrame::Assign(src);
  const auto* s = dynamic_cast<const TDragCheckFrame*>(src);
  if (!s) return;
  // setChecked emits toggled before it returns, so CheckBoxClick runs while FBlockEvents is set;
  // the previous value comes back at the end of the scope.
  const QScopedValueRollback block(FBlockEvents, true);
  FCheckBox->setChecked(s->IsChecked());
}

void TDragCheckFrame::CheckBoxClick() {
  // The box goes in as a member pointer, which lets the shared helper address the same box on
  // another frame of this type.
  DeferredCheckClick(&TDragCheckFrame::FCheckBox, FEventTimer);
}

void TDragCheckFrame::EventTimerTimer() {
  // Stopped before the event is raised: the timer repeats, and a handler that runs its own event
  // loop would otherwise be entered again 25 ms later.
  FEventTimer->stop();
  DoChangeEvent();
}

bool TDragCheckFrame::IsChecked() const {
  const TDragCheckFrame* from = MainAs<TDragCheckFrame>();
  return (from ? from : this)->FCheckBox->isChecked();
}

void TDragCheckFrame::SetIsChecked(bool value) {
  SetDeferredCheck(&TDragCheckFrame::FCheckBox, value);
}

void TDragCheckFrame::Perform_dfitClick() {
  // Flipping the box emits toggled, so this takes the same path as a click by the user.
  FCheckBox->setChecked(!FCheckBox->isChecked());
}

// ---------------------------------------------------------------------------------------------

TDrag3CheckFrame::TDrag3CheckFrame(QWidget* parent) : TDragFrame(parent) {
  const char* names[3] = {"AA", "BB", "AB"};
  for (int32_t i = 0; i < 3; ++i) {
    auto* box = new QCheckBox(QString::fromLatin1(names[i]), ValuePanel());
    // Object names count from 1 while the index used by the methods counts from 0: "CheckBox3" is
    // index 2, at x = 88.
    box->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
    box->setGeometry(44 * i, 8, 44, box->sizeHint().height());
    connect(box, &QCheckBox::toggled, this, [this, i] { CheckBoxClick(i); });
    FCheckBoxes[i] = box;
  }
}

void TDrag3CheckFrame::Assign(const TDragFrame* src) {
  TDragFrame::Assign(src);
  const auto* s = dynamic_cast<const TDrag3CheckFrame*>(src);
  if (!s) return;
  for (int32_t i = 0; i < 3; ++i) {
    SetCheckNames(i, s->CheckName(i));
    FCheckBoxes[i]->setChecked(s->IsChecked(i));
  }
}

// A child answers with its main's state; an index outside 0 to 2 gives false.
bool TDrag3CheckFrame::IsChecked(int32_t idx) const {
  if (const TDrag3CheckFrame* main = MainAs<TDrag3CheckFrame>()) return main->IsChecked(idx);
  return idx >= 0 && idx < 3 && FCheckBoxes[idx]->isChecked();
}

void TDrag3CheckFrame::SetIsChecked(int32_t idx, bool value) {
  if (idx < 0 || idx >= 3) return;
  FCheckBoxes[idx]->setChecked(value);
  // If the own box changed, its toggled signal has already updated the children through
  // CheckBoxClick. This pass matters when the own box already had the value, since no signal is
  // emitted then and a child might still differ.
  ForEachChild<TDrag3CheckFrame>(
      [idx, value](TDrag3CheckFrame* c) { c->FCheckBoxes[idx]->setChecked(value); });
}

QString TDrag3CheckFrame::CheckName(int32_t idx) const {
  return idx >= 0 && idx < 3 ? FCheckBoxes[idx]->text() : QString();
}

void TDrag3CheckFrame::SetCheckNames(int32_t idx, const QString& value) {
  if (idx >= 0 && idx < 3) FCheckBoxes[idx]->setText(value);
}

void TDrag3CheckFrame::CheckBoxClick(int32_t idx) {
  const bool state = FCheckBoxes[idx]->isChecked();
  if (TDrag3CheckFrame* main = MainAs<TDrag3CheckFrame>()) {
    // Equal states mean the change came down from the main frame, so it ends here. Example: box 2
    // is ticked on a child while the main's is off. The main's box is set, its own CheckBoxClick
    // ticks box 2 on the children, their signals find the main already on and stop, and the main
    // raises the event.
    if (main->IsChecked(idx) != state)
      ReportThroughMain([main, idx, state] { main->SetIsChecked(idx, state); });
    return;
  }
  ForEachChild<TDrag3CheckFrame>(
      [idx, state](TDrag3CheckFrame* c) { c->FCheckBoxes[idx]->setChecked(state); });
  DoChangeEvent();
}

// ---------------------------------------------------------------------------------------------

TDragComboFrame::TDragComboFrame(QWidget* parent) : TDragFrame(parent) {
  FComboBox = new QComboBox(ValuePanel());
  FComboBox->setObjectName(QStringLiteral("ComboBox"));
  FComboLabel = new QLabel(ValuePanel());
  FComboLabel->setObjectName(QStringLiteral("ComboLabel"));
  FComboLabel->hide();
  // activated is emitted only when the user picks an entry, not by setCurrentIndex, so code can
  // set the index without running ComboBoxClick.
  connect(FComboBox, &QComboBox::activated, this, [this] { ComboBoxClick(); });
  LayoutValuePanel();
}

// The space right of the combo box stays constant. An area as wide as FrameDesignWidth minus
// LabelDesignWidth gives the box 490 pixels, one 100 pixels wider gives 590, and a very narrow one
// gives 0 rather than a negative width. The label gets the same rectangle because it replaces the
// box in read-only mode.
void TDragComboFrame::LayoutValuePanel() {
  const QWidget* area = ValuePanel();
  // Designed 490 pixels wide in the value area, following its width.
  const int w = std::max(0, area->width() - (TDragFrame::FrameDesignWidth - LabelDesignWidth - kComboWidth));
  const int h = FComboBox->sizeHint().height();
  FComboBox->setGeometry(0, std::max(0, (area->height() - h) / 2), w, h);
  FComboLabel->setGeometry(FComboBox->geometry());
}

void TDragComboFrame::Assign(const TDragFrame* src) {
  TDragFrame::Assign(src);
  const auto* s = dynamic_cast<const TDragComboFrame*>(src);
  if (!s) return;
  // The entries must be in place before the index is set, and the index before SetReadOnly, which
  // copies the current text into the label.
  FComboBox->clear();
  for (int i = 0; i < s->FComboBox->count(); ++i) FComboBox->addItem(s->FComboBox->itemText(i));
  FComboBox->setCurrentIndex(s->ItemIndex());
  SetReadOnly(s->ReadOnly());
}

bool TDragComboFrame::ListOpen() const {
  return FComboBox->view() && FComboBox->view()->isVisible();
}

QString TDragComboFrame::EntryText(int32_t idx) const {
  return idx >= 0 && idx < FComboBox->count() ? FComboBox->itemText(idx) : QString();
}

int32_t TDragComboFrame::ItemIndex() const {
  const TDragComboFrame* from = MainAs<TDragComboFrame>();
  return (from ? from : this)->FComboBox->currentIndex();
}

// An open list is left alone so that the selection doesn't move under the user: if it is this
// frame's list, no combo box changes, and a child with an open list is skipped. The own label is
// updated in either case, and becomes empty for an index outside the list, such as -1.
void TDragComboFrame::SetItemIndex(int32_t value) {
  if (!ListOpen()) {
    FComboBox->setCurrentIndex(value);
    ForEachChild<TDragComboFrame>([value](TDragComboFrame* c) {
      if (c->ListOpen()) return;
      c->FComboBox->setCurrentIndex(value);
      c->FComboLabel->setText(c->EntryText(value));
    });
  }
  FComboLabel->setText(EntryText(value));
}

void TDragComboFrame::SetReadOnly(bool value) {
  FReadOnly = value;
  FComboBox->setVisible(!value);
  FComboLabel->setVisible(value);
  // ComboBoxClick doesn't touch the label, so its text is fetched when the label comes into view.
  if (value) FComboLabel->setText(FComboBox->currentText());
  ForEachChild<TDragComboFrame>([value](TDragComboFrame* c) { c->SetReadOnly(value); });
}

void TDragComboFrame::ItemStringsChanged() {
  ForEachChild<TDragComboFrame>([this](TDragComboFrame* c) {
    c->FComboBox->clear();
    for (int i = 0; i < FComboBox->count(); ++i) c->FComboBox->addItem(FComboBox->itemText(i));
    // Refilling an emptied combo box makes its first entry current, so the index has to be copied
    // after the entries, even when it is -1.
    c->FComboBox->setCurrentIndex(FComboBox->currentIndex());
  });
}

void TDragComboFrame::ComboBoxClick() {
  if (FReadOnly) return;
  const int32_t idx = FComboBox->currentIndex();
  if (TDragComboFrame* main = MainAs<TDragComboFrame>()) {
    if (main->ItemIndex() != idx) ReportThroughMain([main, idx] { main->SetItemIndex(idx); });
    return;
  }
  // Setting the children's index emits no activated signal, so they don't report back.
  ForEachChild<TDragComboFrame>([idx](TDragComboFrame* c) {
    if (c->FComboBox->currentIndex() != idx) c->FComboBox->setCurrentIndex(idx);
  });
  DoChangeEvent();
}

void TDragComboFrame::Perform_dfitClick() {
  // An empty list has no next entry.
  const int n = FComboBox->count();
  if (n == 0) return;
  // Wraps round: with 3 entries, index 2 goes to 0, and -1 (nothing selected) also goes to 0.
  FComboBox->setCurrentIndex((FComboBox->currentIndex() + 1) % n);
  // Called by hand because setCurrentIndex doesn't emit activated.
  ComboBoxClick();
}

// ---------------------------------------------------------------------------------------------

TDragRadioGroupFrame::TDragRadioGroupFrame(QWidget* parent) : TDragFrame(parent) {
  LabelPanel()->hide();
}

void TDragRadioGroupFrame::Assign(const TDragFrame* src) {
  TDragFrame::Assign(src);
  const auto* s = dynamic_cast<const TDragRadioGroupFrame*>(src);
  if (!s) return;
  // Entries per line and items come before CreateRadioBoxes, which lays out from both. The index
  // comes last because the button it checks must exist.
  SetEntriesPerLine(s->EntriesPerLine());
  FItems = s->FItems;
  CreateRadioBoxes();
  SetItemIndex(s->ItemIndex());
}

// Adjusts the number of buttons to FItems by removing or adding at the end, so the remaining
// buttons keep their checked state. Going from 5 items to 3 deletes the last two; if one of them
// was checked, the selection falls back to the first entry.
void TDragRadioGroupFrame::CreateRadioBoxes() {
  while (FRadioBoxList.size() > static_cast<size_t>(FItems.size())) {
    delete FRadioBoxList.back();
    FRadioBoxList.pop_back();
  }
  while (FRadioBoxList.size() < static_cast<size_t>(FItems.size())) {
    auto* b = new QRadioButton(ValuePanel());
    // LayOut keeps each button's height, so it has to be right from the start.
    b->resize(b->width(), b->sizeHint().height());
    HookDragHandlers(b, true);
    // Switching the selection toggles two buttons, one off and one on; reacting only to the one
    // going on gives a single RadioClick per change.
    connect(b, &QRadioButton::toggled, this, [this, b](bool on) {
      if (on) RadioClick(b);
    });
    // A widget added to a parent that is already visible stays hidden until it is shown.
    b->show();
    FRadioBoxList.push_back(b);
  }
  // Numbers the buttons through their "tag" property, which RadioClick reads, so it runs before
  // SetItemIndex can check one.
  LayOut(kRadioRowHeight);
  const bool noneChecked = std::none_of(FRadioBoxList.begin(), FRadioBoxList.end(),
                                        [](const QRadioButton* b) { return b->isChecked(); });
  if (noneChecked) SetItemIndex(0);
  LayoutValuePanel();
  if (TConfigGroup* g = OwningGroup()) g->RecalcSize();
}

void TDragRadioGroupFrame::LayOut(int rowHeight) {
  // FLayingOut makes a nested call return at once, so a layout set off by the resizing below can't
  // recurse.
  if (FLayingOut || FRadioBoxList.empty()) return;
  const QScopedValueRollback guard(FLayingOut, true);
  const int32_t n = static_cast<int32_t>(FRadioBoxList.size());
  const TRadioGrid grid = RadioGrid(n, FEntriesPerLine, ValuePanel()->width(), rowHeight);
  for (int32_t i = 0; i < n; ++i) {
    QRadioButton* b = FRadioBoxList[i];
    b->setProperty("tag", i);
    b->setGeometry(grid.Left(i), grid.Top(i), grid.ColumnWidth, b->height());
    // value() yields an empty text when FItems is shorter than the button list, where indexing
    // would be out of range.
    b->setText(FItems.value(i));
  }
  resize(width(), grid.Height());
  ValuePanel()->resize(ValuePanel()->width(), grid.Height());
}

void TDragRadioGroupFrame::LayoutValuePanel() {
  if (FRadioBoxList.empty()) return;
  // The row height follows the real height of the first button plus 2 pixels, which is why an
  // empty list returns early.
  LayOut(FRadioBoxList.front()->height() + 2);
}

// A child answers with its main's index; -1 means that no button is checked.
int32_t TDragRadioGroupFrame::ItemIndex() const {
  if (const TDragRadioGroupFrame* main = MainAs<TDragRadioGroupFrame>()) return main->ItemIndex();
  for (size_t i = 0; i < FRadioBoxList.size(); ++i)
    if (FRadioBoxList[i]->isChecked()) return static_cast<int32_t>(i);
  return -1;
}

// An index outside the list leaves the own selection as it is but is still passed to the children,
// which check it against their own buttons. Checking a button that is already checked emits
// nothing, which keeps the updates from circling.
void TDragRadioGroupFrame::SetItemIndex(int32_t value) {
  if (value >= 0 && value < static_cast<int32_t>(FRadioBoxList.size()))
    FRadioBoxList[value]->setChecked(true);
  ForEachChild<TDragRadioGroupFrame>([value](TDragRadioGroupFrame* c) { c->SetItemIndex(value); });
}

void TDragRadioGroupFrame::SetEntriesPerLine(int32_t value) {
  // At least one entry per line is kept, so 0 and -3 both become 1. The buttons move only at the
  // next layout.
  FEntriesPerLine = value < 1 ? 1 : value;
  ForEachChild<TDragRadioGroupFrame>([value](TDragRadioGroupFrame* c) { c->SetEntriesPerLine(value); });
}

void TDragRadioGroupFrame::RadioClick(QObject* sender) {
  auto* button = qobject_cast<QRadioButton*>(sender);
  if (!button) return;
  const int32_t idx = button->property("tag").toInt();
  if (TDragRadioGroupFrame* main = MainAs<TDragRadioGroupFrame>()) {
    // When the main frame pushes index 2 to its children, each newly checked button arrives here,
    // finds the main already at 2 and goes no further. Only a choice made on the child itself
    // differs from the main.
    if (main->ItemIndex() != idx) ReportThroughMain([main, idx] { main->SetItemIndex(idx); });
    return;
  }
  ForEachChild<TDragRadioGroupFrame>([idx](TDragRadioGroupFrame* c) { c->SetItemIndex(idx); });
  DoChangeEvent();
}

void TDragRadioGroupFrame::Perform_dfitClick() {
  // Without buttons there is nothing to check.
  const int32_t n = static_cast<int32_t>(FRadioBoxList.size());
  if (n == 0) return;
  int32_t last = -1;
  for (int32_t i = 0; i < n; ++i)
    if (FRadioBoxList[i]->isChecked()) last = i;
  // With 3 buttons, 2 is followed by 0, and -1 (none checked) also gives 0. The toggled signal
  // then runs RadioClick as for a user's choice.
  FRadioBoxList[(last + 1) % n]->setChecked(true);
}

// ---------------------------------------------------------------------------------------------

TDragPyButtonFrame::TDragPyButtonFrame(QWidget* parent) : TDragFrame(parent) {
  resize(635, FrameDesignHeight);
  FButton1 = NewLetterButton(QStringLiteral("S"), RGBToColor(0, 128, 0), 0, ValuePanel());
  FButton1->setObjectName(QStringLiteral("Button1"));
  FButton2 = NewLetterButton(QStringLiteral("R"), RGBToColor(255, 0, 0), 31, ValuePanel());
  FButton2->setObjectName(QStringLiteral("Button2"));
  FCheckBox1 = new QCheckBox(QStringLiteral("Reload"), ValuePanel());
  FCheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  FCheckBox1->move(62, 8);
  FCheckBox1->resize(FCheckBox1->sizeHint());
  FEventTimer = NewDelayTimer(this);
  // Only the right part is covered while the frame is disabled.
  PnlDisabled()->resize(171, PnlDisabled()->height());
  SetAlign(PnlDisabled(), alRight);
  connect(FButton1, &QPushButton::clicked, this, [this] { Button1Click(FButton1); });
  connect(FButton2, &QPushButton::clicked, this, [this] { Button2Click(FButton2); });
  connect(FCheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
  connect(FEventTimer, &QTimer::timeout, this, &TDragPyButtonFrame::EventTimerTimer);
}

// The buttons and the check box keep the fixed positions set in the constructor, so a change of
// width moves nothing.
void TDragPyButtonFrame::LayoutValuePanel() {}

void TDragPyButtonFrame::Assign(const TDragFrame* src) {
  TDragFrame::Assign(src);
  const auto* s = dynamic_cast<const TDragPyButtonFrame*>(src);
  if (!s) return;
  FButton1->setText(s->FButton1->text());
  FButton1->setEnabled(OwnEnabled(s->FButton1));
  FButton2->setText(s->FButton2->text());
  FButton2->setEnabled(OwnEnabled(s->FButton2));
  {
    // Events are blocked only around the check mark, since setChecked emits toggled at once and
    // texts don't.
    const QScopedValueRollback block(FBlockEvents, true);
    FCheckBox1->setChecked(s->FCheckBox1->isChecked());
  }
  FCheckBox1->setText(s->FCheckBox1->text());
  // The width depends on the caption, so the size is taken after the new text is set.
  FCheckBox1->resize(FCheckBox1->sizeHint());
}

// As in TDragButtonFrame, the main frame's handler runs with the child's button as sender.
void TDragPyButtonFrame::Button1Click(QObject* sender) {
  if (TDragPyButtonFrame* main = MainAs<TDragPyButtonFrame>()) {
    main->Button1Click(sender);
    return;
  }
  if (FOnButton1Click) FOnButton1Click(sender);
}

void TDragPyButtonFrame::Button2Click(QObject* sender) {
  if (TDragPyButtonFrame* main = MainAs<TDragPyButtonFrame>()) {
    main->Button2Click(sender);
    return;
  }
  if (FOnButton2Click) FOnButton2Click(sender);
}

void TDragPyButtonFrame::CheckBox1Click() {
  DeferredCheckClick(&TDragPyButtonFrame::FCheckBox1, FEventTimer);
}

void TDragPyButtonFrame::EventTimerTimer() {
  FEventTimer->stop();
  // Raises the check box's own callback, not the frame's change event, and passes the timer as
  // sender.
  if (FOnCheckBox1Click) FOnCheckBox1Click(FEventTimer);
}

bool TDragPyButtonFrame::CheckBox1IsChecked() const {
  const TDragPyButtonFrame* from = MainAs<TDragPyButtonFrame>();
  return (from ? from : this)->FCheckBox1->isChecked();
}

void TDragPyButtonFrame::SetCheckBox1IsChecked(bool value) {
  SetDeferredCheck(&TDragPyButtonFrame::FCheckBox1, value);
}

// A main frame of another type gives true, as there is no matching button to ask.
bool TDragPyButtonFrame::Button1Enabled() const {
  if (const TDragPyButtonFrame* main = MainAs<TDragPyButtonFrame>()) return OwnEnabled(main->FButton1);
  return MainFrame() ? true : OwnEnabled(FButton1);
}

void TDragPyButtonFrame::SetButton1Enabled(bool value) {
  if (!IsMain()) {
    if (TDragPyButtonFrame* main = MainAs<TDragPyButtonFrame>()) main->SetButton1Enabled(value);
    return;
  }
  FButton1->setEnabled(value);
  // Sets the buttons directly; the children's SetButton1Enabled would send the call back to this
  // frame.
  ForEachChild<TDragPyButtonFrame>([value](TDragPyButtonFrame* c) { c->FButton1->setEnabled(value); });
}

void TDragPyButtonFrame::Perform_dfitClick() {
  // Stands for a click on the first button only; the second button and the check box are not
  // involved.
  Button1Click(FButton1);
}

}  // namespace vsk
