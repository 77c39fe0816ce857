/*
 * Implements three parameter frames, for an integer, for a float and for a float with an auto
 * switch, each wrapping edit widgets placed in its value panel. A frame is either a main frame,
 * possibly with copies, or a copy that finds its main through MainAs. Value setters write the
 * frame's own widgets and those of its copies, while Value() on a copy reads the main. An edit
 * made in a copy is handed to the main through ReportThroughMain if the two differ; an edit in a
 * main is spread to the copies and then reported by DoChangeEvent.
 */
#include "foundation/widgets/gui/NumericFrames.h"

#include <algorithm>
#include <cmath>

#include "foundation/CommonFunctions.h"

namespace vsk {

namespace {

constexpr int kValueMargin = 5;
constexpr int kAutoBoxWidth = 49;

// A limit or value of an integer box as an integer; 0 for no limit.
int32_t RoundedInt(double value) {
  // NaN has to be caught first: std::clamp passes it through, and converting it to an integer is
  // undefined.
  if (std::isnan(value)) return 0;
  // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Clamping comes before the
  // cast because a double outside the int32 range has no defined conversion.
  return static_cast<int32_t>(std::clamp(RoundHalfEven(value), -2147483648.0, 2147483647.0));
}

}  // namespace

// Places the control in its parent between the left and right insets, centred vertically. A
// TParamEdit keeps its own height where that fits; other controls fill the height between the
// margins.
void FillValueArea(QWidget* control, int left, int right) {
  QWidget* area = control->parentWidget();
  if (!area) return;
  const int w = std::max(0, area->width() - left - right);
  auto* edit = qobject_cast<TParamEdit*>(control);
  // A frame shown in a box lower than a frame (the block diagram's number boxes) gives up its
  // margins before the edit box is cut: an edit box of its own height would lose the lower
  // half of its arrows. Lower still, the edit box takes the whole area.
  const int need = edit ? edit->MinHeight() : 0;
  // With a needed height of 22, an area of 40 gives margin 5 and room 30, an area of 30 gives
  // margin 4 and room 22, and an area of 18 gives margin 0 and room 18. The division rounds down,
  // so room never falls below the needed height while the area itself is high enough.
  const int margin = std::clamp((area->height() - need) / 2, 0, kValueMargin);
  const int room = std::max(0, area->height() - 2 * margin);
  // Must precede the height choice below, which asks AutoHeight().
  if (edit) edit->SetAutoHeight(room >= need);
  const int h = edit && edit->AutoHeight() ? need : room;
  control->setGeometry(left, margin + (room - h) / 2, w, h);
}

// ---------------------------------------------------------------------------------------------

TDragIntEditFrame::TDragIntEditFrame(QWidget* parent) : TDragFrame(parent) {
  FValueEdit = new TIntParamEdit(ValuePanel());
  FValueEdit->setObjectName(QStringLiteral("ValueEdit"));
  connect(FValueEdit, &TParamEdit::OnValue, this, &TDragIntEditFrame::ValueEditChange);
  connect(FValueEdit, &TParamEdit::OnApply, this, &TDragIntEditFrame::ValueApply);
  // The handler is looked up when the signal fires, so one set later or taken over by Assign is
  // used, and an unset one is skipped.
  connect(FValueEdit, &TParamEdit::OnMinMaxViolation, this, [this](QObject* sender) {
    if (FOnMinMaxViolation) FOnMinMaxViolation(sender);
  });
  LayoutValuePanel();
}

// A source of another frame type hands over only what the base class copies. The values come from
// the source's own edit box, even if the source is itself a copy.
void TDragIntEditFrame::Assign(const TDragFrame* src) {
  TDragFrame::Assign(src);
  const auto* s = dynamic_cast<const TDragIntEditFrame*>(src);
  if (!s) return;
  const TIntParamEdit* e = s->FValueEdit;
  FValueEdit->SetParamUnit(e->ParamUnit());
  FValueEdit->SetValue(e->Value());
  FValueEdit->SetMinValue(e->MinValue());
  FValueEdit->SetMaxValue(e->MaxValue());
  FValueEdit->SetUseMin(e->UseMin());
  FValueEdit->SetUseMax(e->UseMax());
  FOnMinMaxViolation = s->FOnMinMaxViolation;
}

int32_t TDragIntEditFrame::Value() const {
  const TDragIntEditFrame* from = MainAs<TDragIntEditFrame>();
  return RoundedInt((from ? from : this)->FValueEdit->Value());
}

// Works downwards only: called on a copy, it leaves the main unchanged, and Value() goes on
// returning the main's number.
void TDragIntEditFrame::SetValue(int32_t value) {
  FValueEdit->SetValue(value);
  ForEachChild<TDragIntEditFrame>([value](TDragIntEditFrame* c) { c->FValueEdit->SetValue(value); });
}

// A result of 0 can be a real limit or a missing one. Unlike Value(), this reads the frame's own
// box even on a copy.
int32_t TDragIntEditFrame::Min() const {
  return RoundedInt(FValueEdit->MinValue());
}

int32_t TDragIntEditFrame::Max() const {
  return RoundedInt(FValueEdit->MaxValue());
}

// If the main holds 5 and 7 is entered in a copy, main->SetValue(7) updates the main and all its
// copies. A copy that already agrees with its main reports nothing, which keeps updates from
// echoing back.
void TDragIntEditFrame::ValueEditChange(QObject*, double) {
  const int32_t own = RoundedInt(FValueEdit->Value());
  if (TDragIntEditFrame* main = MainAs<TDragIntEditFrame>()) {
    if (main->Value() != own) ReportThroughMain([main, own] { main->SetValue(own); });
    return;
  }
  ForEachChild<TDragIntEditFrame>([this](TDragIntEditFrame* c) {
    if (c->FValueEdit->Value() != FValueEdit->Value()) c->FValueEdit->SetValue(FValueEdit->Value());
  });
  DoChangeEvent();
}

// Forwarding to the main means the handler receives the main frame, never the copy in which the
// entry was made.
void TDragIntEditFrame::ValueApply(QObject* sender) {
  if (TDragIntEditFrame* main = MainAs<TDragIntEditFrame>()) {
    main->ValueApply(sender);
    return;
  }
  if (FOnApply) FOnApply(this);
}

void TDragIntEditFrame::Perform_dfitStep(int32_t delta) {
  // The step is rounded before it is added, so the value moves by whole numbers: an increment of
  // 2.5 and a delta of 1 take 10 to 12.
  FValueEdit->SetValue(FValueEdit->Value() + RoundHalfEven(FValueEdit->Increment() * delta));
  ValueEditChange(FValueEdit, FValueEdit->Value());
}

// ---------------------------------------------------------------------------------------------

TDragFloatEditFrame::TDragFloatEditFrame(QWidget* parent) : TDragFrame(parent) {
  FValueEdit = new TFloatParamEdit(ValuePanel());
  FValueEdit->setObjectName(QStringLiteral("ValueEdit"));
  connect(FValueEdit, &TParamEdit::OnValue, this, &TDragFloatEditFrame::ValueEditChange);
  connect(FValueEdit, &TParamEdit::OnApply, this, &TDragFloatEditFrame::ValueApply);
  LayoutValuePanel();
}

// Runs the same setting on this frame's edit box and on each copy's, since every copy has a box
// with its own digits, limits and unit.
template <class F>
void TDragFloatEditFrame::SetEdits(F set) {
  set(FValueEdit);
  ForEachChild<TDragFloatEditFrame>([&set](TDragFloatEditFrame* c) { set(c->FValueEdit); });
}

void TDragFloatEditFrame::Assign(const TDragFrame* src) {
  TDragFrame::Assign(src);
  const auto* s = dynamic_cast<const TDragFloatEditFrame*>(src);
  if (!s) return;
  const TFloatParamEdit* e = s->FValueEdit;
  // Digits first: limits and value are kept to the decimals shown.
  FValueEdit->SetDigits(e->Digits());
  FValueEdit->SetMinValue(e->MinValue());
  FValueEdit->SetMaxValue(e->MaxValue());
  FValueEdit->SetUseMin(e->UseMin());
  FValueEdit->SetUseMax(e->UseMax());
  FValueEdit->SetValue(e->Value());
  FValueEdit->SetParamUnit(e->ParamUnit());
  FValueEdit->SetIncrement(e->Increment());
}

double TDragFloatEditFrame::Value() const {
  const TDragFloatEditFrame* from = MainAs<TDragFloatEditFrame>();
  return (from ? from : this)->FValueEdit->Value();
}

void TDragFloatEditFrame::SetValue(double value) {
  SetEdits([value](TFloatParamEdit* e) { e->SetValue(value); });
}

void TDragFloatEditFrame::SetValueUnit(const QString& unit) {
  SetEdits([&unit](TFloatParamEdit* e) { e->SetParamUnit(unit); });
}

void TDragFloatEditFrame::SetDigits(int32_t digits) {
  // A negative count would wrap to a huge unsigned number, -1 becoming 4294967295, so it is raised
  // to 0 before the cast.
  const auto d = static_cast<uint32_t>(std::max(0, digits));
  SetEdits([d](TFloatParamEdit* e) { e->SetDigits(d); });
}

void TDragFloatEditFrame::SetMin(double value) {
  SetEdits([value](TFloatParamEdit* e) { e->SetMinValue(value); });
}

void TDragFloatEditFrame::SetMax(double value) {
  SetEdits([value](TFloatParamEdit* e) { e->SetMaxValue(value); });
}

void TDragFloatEditFrame::SetUseMin(bool use) {
  SetEdits([use](TFloatParamEdit* e) { e->SetUseMin(use); });
}

void TDragFloatEditFrame::SetUseMax(bool use) {
  SetEdits([use](TFloatParamEdit* e) { e->SetUseMax(use); });
}

void TDragFloatEditFrame::SetIncrement(double increment) {
  SetEdits([increment](TFloatParamEdit* e) { e->SetIncrement(increment); });
}

// The comparisons are exact, without a tolerance, so they count on the main and its copies
// rounding to the same digits, which SetDigits on the main sets for all of them.
void TDragFloatEditFrame::ValueEditChange(QObject*, double) {
  const double own = FValueEdit->Value();
  if (TDragFloatEditFrame* main = MainAs<TDragFloatEditFrame>()) {
    if (main->Value() != own) ReportThroughMain([main, own] { main->SetValue(own); });
    return;
  }
  ForEachChild<TDragFloatEditFrame>([own](TDragFloatEditFrame* c) {
    if (c->FValueEdit->Value() != own) c->FValueEdit->SetValue(own);
  });
  DoChangeEvent();
}

void TDragFloatEditFrame::ValueApply(QObject* sender) {
  if (TDragFloatEditFrame* main = MainAs<TDragFloatEditFrame>()) {
    main->ValueApply(sender);
    return;
  }
  if (FOnApply) FOnApply(this);
}

// A step counts as a finished entry: the change is spread and reported first, then the apply
// handler runs, so it finds the new value in place.
void TDragFloatEditFrame::Perform_dfitStep(int32_t delta) {
  FValueEdit->SetValue(FValueEdit->Value() + FValueEdit->Increment() * delta);
  ValueEditChange(FValueEdit, FValueEdit->Value());
  ValueApply(this);
}

// ---------------------------------------------------------------------------------------------

TDragScalingFrame::TDragScalingFrame(QWidget* parent) : TDragFrame(parent) {
  FAutoMode = new QCheckBox(QStringLiteral("Auto"), ValuePanel());
  FAutoMode->setObjectName(QStringLiteral("AutoMode"));
  FValueLabel = new QLabel(ValuePanel());
  FValueLabel->setObjectName(QStringLiteral("ValueLabel"));
  FValueLabel->setAlignment(Qt::AlignCenter);
  // The check box starts unchecked, so hiding the label by hand gives the state ShowMode would
  // produce.
  FValueLabel->hide();
  FNonAutoValue = new TFloatParamEdit(ValuePanel());
  FNonAutoValue->setObjectName(QStringLiteral("NonAutoValue"));
  // QCheckBox emits toggled for setChecked in code as well as for clicks, but only when the state
  // flips. Each setChecked in this class can therefore run AutoModeClick.
  connect(FAutoMode, &QCheckBox::toggled, this, [this] { AutoModeClick(); });
  connect(FNonAutoValue, &TParamEdit::OnValue, this, &TDragScalingFrame::ValueEditChange);
  // Comes last because the layout uses all three widgets.
  LayoutValuePanel();
}

void TDragScalingFrame::LayoutValuePanel() {
  const QWidget* area = ValuePanel();
  // isHidden() is true only for a box hidden itself, not for one whose parent is not shown yet, so
  // the layout is right before the frame appears. In an area 120 wide the label gets 71 beside the
  // box, or all 120 without it.
  const int left = FAutoMode->isHidden() ? 0 : kAutoBoxWidth;
  FAutoMode->setGeometry(0, 0, kAutoBoxWidth, area->height());
  FValueLabel->setGeometry(left, kValueMargin, std::max(0, area->width() - left),
                           std::max(0, area->height() - 2 * kValueMargin));
  FillValueArea(FNonAutoValue, left);
}

void TDragScalingFrame::SetAutoVisible(bool value) {
  FAutoMode->setVisible(value);
  LayoutValuePanel();
}

// Exactly one of the edit box and the label is shown, both sharing the same place in the panel.
void TDragScalingFrame::ShowMode() {
  const bool autoOn = FAutoMode->isChecked();
  FNonAutoValue->setVisible(!autoOn);
  FValueLabel->setVisible(autoOn);
}

QString TDragScalingFrame::ValueText(double value) const {
  return QString::fromStdString(ScalingValueText(value, Digits(), ValueUnit().toStdString()));
}

void TDragScalingFrame::Assign(const TDragFrame* src) {
  TDragFrame::Assign(src);
  const auto* s = dynamic_cast<const TDragScalingFrame*>(src);
  if (!s) return;
  FAutoMode->setChecked(s->UseAuto());
  ShowMode();
  const TFloatParamEdit* e = s->FNonAutoValue;
  FNonAutoValue->SetDigits(e->Digits());
  FNonAutoValue->SetValue(e->Value());
  FNonAutoValue->SetParamUnit(e->ParamUnit());
  FNonAutoValue->SetIncrement(e->Increment());
  FValueLabel->setText(s->FValueLabel->text());
}

bool TDragScalingFrame::UseAuto() const {
  const TDragScalingFrame* from = MainAs<TDragScalingFrame>();
  return (from ? from : this)->FAutoMode->isChecked();
}

// On a main frame a real flip already runs AutoModeClick, which updates the copies and reports the
// change. A copy flipped here finds its main in the same state and so reports nothing back.
void TDragScalingFrame::SetIsAuto(bool value) {
  FAutoMode->setChecked(value);
  ShowMode();
  ForEachChild<TDragScalingFrame>([value](TDragScalingFrame* c) {
    c->FAutoMode->setChecked(value);
    c->ShowMode();
  });
}

double TDragScalingFrame::Value() const {
  const TDragScalingFrame* from = MainAs<TDragScalingFrame>();
  return (from ? from : this)->FNonAutoValue->Value();
}

void TDragScalingFrame::SetValue(double value) {
  FNonAutoValue->SetValue(value);
  // The label is kept current even while hidden, so switching to auto shows the right text at
  // once.
  const QString text = ValueText(value);
  FValueLabel->setText(text);
  ForEachChild<TDragScalingFrame>([value, &text](TDragScalingFrame* c) {
    c->FNonAutoValue->SetValue(value);
    c->FValueLabel->setText(text);
  });
}

void TDragScalingFrame::SetMin(double value) {
  FNonAutoValue->SetMinValue(value);
  ForEachChild<TDragScalingFrame>([value](TDragScalingFrame* c) { c->FNonAutoValue->SetMinValue(value); });
}

void TDragScalingFrame::SetMax(double value) {
  FNonAutoValue->SetMaxValue(value);
  ForEachChild<TDragScalingFrame>([value](TDragScalingFrame* c) { c->FNonAutoValue->SetMaxValue(value); });
}

void TDragScalingFrame::SetUseMin(bool use) {
  FNonAutoValue->SetUseMin(use);
  ForEachChild<TDragScalingFrame>([use](TDragScalingFrame* c) { c->FNonAutoValue->SetUseMin(use); });
}

void TDragScalingFrame::SetUseMax(bool use) {
  FNonAutoValue->SetUseMax(use);
  ForEachChild<TDragScalingFrame>([use](TDragScalingFrame* c) { c->FNonAutoValue->SetUseMax(use); });
}

void TDragScalingFrame::AutoModeClick() {
  ShowMode();
  const bool state = FAutoMode->isChecked();
  if (TDragScalingFrame* main = MainAs<TDragScalingFrame>()) {
    // The main frame's own handling brings every copy into step and reports the change.
    if (main->FAutoMode->isChecked() != state)
      ReportThroughMain([main, state] { main->FAutoMode->setChecked(state); });
    return;
  }
  ForEachChild<TDragScalingFrame>([state](TDragScalingFrame* c) {
    c->FAutoMode->setChecked(state);
    c->ShowMode();
  });
  DoChangeEvent();
}

void TDragScalingFrame::ValueEditChange(QObject*, double) {
  const double own = FNonAutoValue->Value();
  if (TDragScalingFrame* main = MainAs<TDragScalingFrame>()) {
    if (main->Value() != own) ReportThroughMain([main, own] { main->SetValue(own); });
    return;
  }
  const QString text = ValueText(own);
  FValueLabel->setText(text);
  ForEachChild<TDragScalingFrame>([own, &text](TDragScalingFrame* c) {
    // Leaves out just this copy; the loop goes on with the next one.
    if (c->FNonAutoValue->Value() == own) return;
    c->FNonAutoValue->SetValue(own);
    c->FValueLabel->setText(text);
  });
  DoChangeEvent();
}

void TDragScalingFrame::Perform_dfitStep(int32_t delta) {
  // Stepping leaves auto mode. If it was on, this line already runs the change handling for the
  // mode with the old value, and the value change below follows as a second one.
  FAutoMode->setChecked(false);
  FNonAutoValue->SetValue(FNonAutoValue->Value() + FNonAutoValue->Increment() * delta);
  ValueEditChange(FNonAutoValue, FNonAutoValue->Value());
}

}  // namespace vsk
