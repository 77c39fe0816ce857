/*
 * Keeps three things in step for one text line: the text, the stored value and the range state.
 * Typing runs from textChanged through Change, where EvaluateState reads the text back, to
 * FireValue. Values set from code take the same way under FEditBlocked, which ends Change before a
 * violation or value signal goes out. The stored value may lie beyond the limits and is clipped
 * when Value reads it. The enlarged view holds no number of its own and draws the editor's text.
 */
#include "foundation/gui/NumEdit.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/EditNumbers.h"
#include "foundation/draw/CanvasHelpers.h"

namespace vsk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TNumEdit::TNumEdit(QWidget* parent, bool isInteger, bool withLargeView)
    : QLineEdit(parent), FMinValue(kNaN), FMaxValue(kNaN), FIsInteger(isInteger) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, ToQColor(StyleColors().EditBackground));
  pal.setColor(QPalette::Text, ToQColor(StyleColors().EditText));
  setPalette(pal);
  FROPanel = new TColorPanel(this);
  FROPanel->setObjectName(QStringLiteral("ROPanel"));
  FROPanel->SetColor(clStyleButtonFace);
  FROPanel->SetAlignment(taRightJustify);
  FROPanel->hide();
  connect(FROPanel, &TColorPanel::OnDblClick, this, [this] { ShowLargeView(); });
  if (withLargeView) {
    FLargeView = new TNumEditLargeView(this);
    FLargeView->hide();
  }
  // Change uses the cover without a null check, so the connection comes after its creation;
  // SetValue(0) below already runs through it.
  connect(this, &QLineEdit::textChanged, this, [this] { Change(); });
  FDigits = FIsInteger ? 0 : 3;
  SetValue(0);
}

TNumEdit::~TNumEdit() = default;

double TNumEdit::Clip(double value) const {
  if (UseMin() && value < FMinValue) value = FMinValue;
  if (UseMax() && value > FMaxValue) value = FMaxValue;
  return value;
}

bool TNumEdit::Violates(double value) const {
  return (UseMin() && value < FMinValue) || (UseMax() && value > FMaxValue);
}

// Clips on reading because typing stores the number as it stands: with limits 0 and 10, typing 25
// leaves 25 in the text and in FValue and a range state of 1, while Value and OnValue give 10.
double TNumEdit::Value() const {
  const double v = std::isnan(FValue) ? FValue : Clip(FValue);
  return FIsInteger ? IntEditValue(v) : v;
}

void TNumEdit::SetValue(double value) {
  FOriginalValue = value;
  // Keeps a handler of OnValue from rewriting the text under the user's caret.
  if (FIsEditLocked) return;
  if (!std::isnan(value)) value = Clip(value);
  FValue = value;
  {
    const QScopedValueRollback blocked(FEditBlocked, true);
    ShowValue(value);
  }
  // Needed although setText may have run Change already: with the block lifted the shown text
  // becomes the stored value, so 1.23456 at 3 digits is kept as 1.235.
  EvaluateState();
}

double TNumEdit::UnclippedValue() const {
  const std::optional<double> v = ParseEditText(text().toStdString());
  return v ? *v : FValue;
}

// Change runs inside the block here, so the range state may turn to -1 or 1, but the stored value
// is not replaced by the rounded text.
void TNumEdit::SetUnclippedValue(double value) {
  FValue = value;
  const QScopedValueRollback blocked(FEditBlocked, true);
  ShowValue(value);
}

void TNumEdit::SetDigits(uint32_t digits) {
  if (FIsInteger) return;
  FDigits = digits;
  // The block keeps the rounded text out of the stored value: 1.234 reads 1.2 at 1 digit and 1.234
  // again at 3. An unblocked EvaluateState in between, as from SetMinValue, stores the 1.2.
  const QScopedValueRollback blocked(FEditBlocked, true);
  ShowValue(FValue);
}

void TNumEdit::SetMinValue(double value) {
  FMinValue = value;
  EvaluateState();
}

void TNumEdit::SetMaxValue(double value) {
  FMaxValue = value;
  EvaluateState();
}

bool TNumEdit::UseMin() const {
  return !std::isnan(FMinValue);
}

bool TNumEdit::UseMax() const {
  return !std::isnan(FMaxValue);
}

void TNumEdit::SetUseMin(bool use) {
  if (!use)
    FMinValue = kNaN;
  else if (std::isnan(FMinValue))
    FMinValue = 0;
  EvaluateState();
}

void TNumEdit::SetUseMax(bool use) {
  if (!use)
    FMaxValue = kNaN;
  else if (std::isnan(FMaxValue))
    FMaxValue = 0;
  EvaluateState();
}

void TNumEdit::SetReadOnly(bool readOnly) {
  FReadOnly = readOnly;
  FROPanel->setGeometry(rect());
  FROPanel->SetCaption(text());
  FROPanel->setVisible(readOnly);
  if (readOnly) FROPanel->raise();
  if (!readOnly && FLargeView) FLargeView->hide();
}

void TNumEdit::ShowLargeView() {
  if (!FLargeView) return;
  FLargeView->show();
  FLargeView->raise();
}

void TNumEdit::FireValue() {
  // The rollback restores the earlier state instead of false, so a nested FireValue does not lift
  // the lock of the outer one.
  const QScopedValueRollback locked(FIsEditLocked, true);
  emit OnValue(this, Value());
}

void TNumEdit::ShowValue(double value) {
  FDoChange = false;
  setText(QString::fromStdString(FormatEditValue(value, FDigits)));
  FDoChange = true;
}

void TNumEdit::EvaluateState() {
  double v = UnclippedValue();
  if (std::isnan(v) && FNaNIsProhibited) v = 0;
  int32_t state = FRangeState;
  // NaN lies on neither side of a limit, so the range state stays as it was.
  if (!std::isnan(v)) {
    if (UseMin() && v < FMinValue)
      state = -1;
    else if (UseMax() && v > FMaxValue)
      state = 1;
    else
      state = 0;
  }
  if (state != FRangeState) {
    FRangeState = state;
    emit OnStateChange(this);
  }
  if (!FEditBlocked && FDoChange) FValue = v;
}

void TNumEdit::Change() {
  if (FLargeView && FLargeView->isVisible()) FLargeView->update();
  FROPanel->SetCaption(text());
  EvaluateState();
  if (FEditBlocked) return;
  // Raised before FireValue takes the lock, so a SetValue from this handler still takes effect.
  if (Violates(FValue)) emit OnMinMaxViolation(this);
  FireValue();
}

void TNumEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    emit OnAccept(this);
    // Accepted without calling the base class, so Return does not travel on to a dialog and press
    // its default button.
    event->accept();
    return;
  }
  const QString typed = event->text();
  const bool plainChar = typed.size() == 1 && typed[0].isPrint() &&
                         !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (!plainChar) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  const int selStart = hasSelectedText() ? selectionStart() : cursorPosition();
  const int selLength = hasSelectedText() ? static_cast<int>(selectedText().size()) : 0;
  const TTypedChar r = FilterTypedChar(text(), selStart, selLength, typed[0], FIsInteger);
  switch (r.Action) {
    case TTypedChar::tcRefuse:
      event->accept();
      break;
    case TTypedChar::tcReplace:
      setText(r.Text);
      // setText moves the caret to the end, so the caret is placed after it; the change signals
      // have gone out by then.
      setCursorPosition(r.Caret);
      event->accept();
      break;
    case TTypedChar::tcDefault:
      QLineEdit::keyPressEvent(event);
      break;
  }
}

void TNumEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  emit OnExit(this);
}

void TNumEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  FROPanel->setGeometry(rect());
}

TNumEditLargeView::TNumEditLargeView(TNumEdit* editor)
    : QWidget(editor, Qt::Tool | Qt::WindowStaysOnTopHint), FEditor(editor) {
  setObjectName(QStringLiteral("LargeView"));
  resize(400, 120);
}

QString TNumEditLargeView::ShownText() const {
  return QString::fromStdString(GroupDigits(FEditor->text().toStdString()));
}

int TNumEditLargeView::NumberFontSize() const {
  const QFont base = FEditor->font();
  const QFontMetrics fm(base);
  const int th = fm.height(), tw = fm.horizontalAdvance(ShownText());
  if (th <= 0 || tw <= 0) return FontSize(base);
  // The smaller ratio keeps the whole number visible: text 20 high and 50 wide at size 10 in a 400
  // by 120 window gives min(6, 8) = 6, hence size 60.
  const double f = std::min(double(height()) / th, double(width()) / tw);
  return std::max(1, static_cast<int>(std::lround(FontSize(base) * f)));
}

void TNumEditLargeView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  FillRect(p, rect(), StyleColors().EditBackground);
  QFont f = FEditor->font();
  SetFontSize(f, NumberFontSize());
  p.setFont(f);
  SetPen(p, StyleColors().EditText, 1);
  const QString s = ShownText();
  TextOut(p, width() - TextWidth(p, s), (height() - TextHeight(p)) / 2, s);
}

}  // namespace vsk
