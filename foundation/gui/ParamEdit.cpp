/*
 * Joins a number editor, a unit label and arrow buttons in one framed box and turns keys and arrow
 * presses into value changes. Key presses reach eventFilter before the editor; EditorKeyDown
 * handles steps, clipboard keys and Return and leaves the rest to the editor. SetValue raises no
 * OnValue, so key steps and clipboard keys call FireValue afterwards, while the arrow buttons wait
 * with it until their release. Changes of size, unit, font or read-only state end in Relayout,
 * which computes the geometry anew.
 */
#include "foundation/gui/ParamEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>

#include "foundation/CommonFunctions.h"
#include "foundation/EditNumbers.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/ControlHint.h"

namespace vsk {

namespace {

// The height of a border line of the window system.
constexpr int kSystemBorderHeight = 1;

constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 100;

}  // namespace

TUpDownButtons::TUpDownButtons(QWidget* parent) : QWidget(parent) {
  FRepeat.setSingleShot(false);
  connect(&FRepeat, &QTimer::timeout, this, [this] {
    // The first tick comes 400 ms after the press and shortens the interval: a button held for 650
    // ms steps at 0, 400, 500 and 600 ms.
    FRepeat.setInterval(kRepeatIntervalMs);
    if (FDirection != 0) emit OnStep(FDirection);
  });
}

void TUpDownButtons::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TStyleColors& style = StyleColors();
  const int h = height(), w = width(), half = h / 2;
  auto half_ = [&](int top, int bottom, bool up, bool pressed) {
    const QRect r = RectFromEdges(0, top, w, bottom);
    SetBrush(p, pressed ? style.ButtonPressed : style.ButtonNormal);
    SetPen(p, style.Border, 1);
    Rectangle(p, r);
    const int cx = w / 2, cy = (top + bottom) / 2, s = std::max(2, std::min(w, bottom - top) / 4);
    p.setPen(Qt::NoPen);
    SetBrush(p, pressed ? clBlack : style.ButtonFont);
    QPolygon tri;
    if (up)
      tri << QPoint(cx - s, cy + s / 2) << QPoint(cx + s, cy + s / 2) << QPoint(cx, cy - s / 2 - 1);
    else
      tri << QPoint(cx - s, cy - s / 2) << QPoint(cx + s, cy - s / 2) << QPoint(cx, cy + s / 2 + 1);
    p.drawPolygon(tri);
  };
  half_(0, half, true, FDirection > 0);
  half_(half, h, false, FDirection < 0);
}

void TUpDownButtons::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Splits at the same integer half as paintEvent: at height 25 a press at y 11 steps up, one at y
  // 12 down.
  FDirection = event->position().y() < height() / 2 ? 1 : -1;
  update();
  emit OnStep(FDirection);
  FRepeat.start(kRepeatDelayMs);
}

void TUpDownButtons::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || FDirection == 0) return;
  // Stopped before OnReleased goes out, so no repeat step follows it.
  FRepeat.stop();
  FDirection = 0;
  update();
  emit OnReleased();
}

TParamEdit::TParamEdit(QWidget* parent, bool isInteger, bool errorValue)
    : QWidget(parent), FIsInteger(isInteger) {
  FPanel = new TColorPanel(this);
  FPanel->setObjectName(QStringLiteral("ColorFrame"));
  FPanel->SetColor(clStyleWindow);
  // The editor's first state change happens in its constructor, before the connection to
  // OnStateChange below, so the plain border is set here.
  FPanel->SetBorderColor(clStyleWindow);
  if (FIsInteger)
    FEditor = new TIntEdit(this, !errorValue);
  else
    FEditor = new TFloatEdit(this, !errorValue);
  FEditor->setObjectName(FIsInteger ? QStringLiteral("IntEdit") : QStringLiteral("FloatEdit"));
  FEditor->setFrame(false);
  FEditor->setTextMargins(0, 0, 0, 0);
  FEditor->installEventFilter(this);
  FUnitLabel = new QLineEdit(this);
  FUnitLabel->setObjectName(QStringLiteral("UnitLabel"));
  FUnitLabel->setReadOnly(true);
  FUnitLabel->setFrame(false);
  FUnitLabel->setTextMargins(0, 0, 0, 0);
  FUnitLabel->setFocusPolicy(Qt::NoFocus);
  FUnitLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FUnitLabel->setContextMenuPolicy(Qt::NoContextMenu);
  FUnitLabel->installEventFilter(this);
  FUpDown = new TUpDownButtons(this);
  FUpDown->setObjectName(FIsInteger ? QStringLiteral("IntUpDown") : QStringLiteral("FloatUpDown"));

  connect(FEditor, &TNumEdit::OnValue, this, &TParamEdit::OnValue);
  connect(FEditor, &TNumEdit::OnExit, this, &TParamEdit::OnExit);
  connect(FEditor, &TNumEdit::OnMinMaxViolation, this, [this] { emit OnMinMaxViolation(this); });
  connect(FEditor, &TNumEdit::OnStateChange, this, [this] {
    const int32_t s = FEditor->RangeState();
    FPanel->SetBorderColor(s == -1 ? clFuchsia : s == 1 ? clRed : clStyleWindow);
  });
  connect(FUpDown, &TUpDownButtons::OnStep, this, [this](int direction) {
    if (FReadOnly) return;
    // Value is clipped before the step and SetValue clips after it: with a maximum of 10 and 25
    // typed, a step of -1 gives 9.
    FEditor->SetValue(FEditor->Value() + direction * FIncrement);
    emit OnSpin(this);
  });
  connect(FUpDown, &TUpDownButtons::OnReleased, this, [this] {
    FEditor->FireValue();
    emit OnApply(this);
  });

  FUnitLabel->setText(QStringLiteral(" "));
  UpdateColors();
  resize(150, MinHeight());
  // A hidden widget gets its resize event only when it is shown, so the first layout is asked for
  // directly.
  Relayout();
}

void TParamEdit::PlasterOver(QWidget* control) {
  if (!control) return;
  // Moving to a new parent hides a widget, hence the show() below. With AutoHeight on, Relayout
  // then replaces the copied height by MinHeight; position and width stay.
  setParent(control->parentWidget());
  setGeometry(control->geometry());
  CopyControlHint(control, this);
  control->hide();
  show();
  Relayout();
}

void TParamEdit::SetDigits(uint32_t digits) {
  FEditor->SetDigits(digits);
}

// The limit is rounded once, with the digits in force now, so SetDigits belongs before the limits.
// At 3 digits a minimum of 0.1234 becomes 0.124 and a maximum of 0.1236 becomes 0.123.
void TParamEdit::SetMinValue(double value) {
  FEditor->SetMinValue(RoundMinLimit(value, FEditor->Digits()));
}

void TParamEdit::SetMaxValue(double value) {
  FEditor->SetMaxValue(RoundMaxLimit(value, FEditor->Digits()));
}

void TParamEdit::SetIncrement(double increment) {
  // In an integer box 2.5 becomes 2, while 0.5 becomes 0 and then 1 in the next line.
  if (FIsInteger) increment = RoundHalfEven(increment);
  FIncrement = increment == 0 ? 1 : increment;
}

void TParamEdit::SetUnitWidth(int32_t width) {
  FUnitWidth = width;
  Relayout();
}

QString TParamEdit::ParamUnit() const {
  return FUnitLabel->text().trimmed();
}

void TParamEdit::SetParamUnit(const QString& unit) {
  SetUnitText(QLatin1Char(' ') + unit.trimmed());
}

void TParamEdit::SetUnitText(const QString& text) {
  FUnitLabel->setText(text);
  FUnitLabel->setCursorPosition(0);
  Relayout();
}

void TParamEdit::SetReadOnly(bool readOnly) {
  FReadOnly = readOnly;
  FEditor->SetReadOnly(readOnly);
  FEditor->setFocusPolicy(readOnly ? Qt::ClickFocus : Qt::StrongFocus);
  UpdateColors();
  Relayout();
}

void TParamEdit::SetAutoHeight(bool autoHeight) {
  FAutoHeight = autoHeight;
  Relayout();
}

void TParamEdit::SetSingleBorder(bool single) {
  FSingleBorder = single;
  Relayout();
}

// With both fonts 16 pixels high this gives 16 + 4 + 1 + 4 = 25, or 21 without the single border.
// The padding follows the smaller font, so a large box font does not widen it.
int TParamEdit::MinHeight() const {
  const int h = QFontMetrics(font()).height();
  const int s = QFontMetrics(QApplication::font()).height();
  return h + std::min(h, s) / 4 + 1 + (FSingleBorder ? 4 * kSystemBorderHeight : 0);
}

void TParamEdit::UpdateColors() {
  const TColor fill = FReadOnly ? clStyleButtonFace : clStyleWindow;
  FPanel->SetColor(fill);
  QPalette pal = FUnitLabel->palette();
  pal.setColor(QPalette::Base, ToQColor(ResolveStyleColor(fill)));
  pal.setColor(QPalette::Text, ToQColor(FReadOnly ? StyleColors().WindowText : StyleColors().EditText));
  FUnitLabel->setPalette(pal);
  FUnitLabel->update();
}

void TParamEdit::Relayout() {
  if (FLayingOut) return;
  // The resize below can come back here through resizeEvent; the guard ends that inner call and
  // the outer one goes on with the new height.
  const QScopedValueRollback guard(FLayingOut, true);
  const int minHeight = MinHeight();
  const int arrowWidth = 4 * minHeight / 6;
  const int unitWidth =
      FUnitWidth > 0 ? FUnitWidth : QFontMetrics(FPanel->font()).horizontalAdvance(FUnitLabel->text() + ' ');
  if (FAutoHeight && height() != minHeight) resize(width(), minHeight);
  const int b = (4 * kSystemBorderHeight + 1) / 2;
  const bool arrows = !FReadOnly && isEnabled();
  FUpDown->setVisible(arrows);
  const int frameWidth = arrows ? width() - arrowWidth : width();
  if (arrows) FUpDown->setGeometry(width() - arrowWidth, 0, arrowWidth, height());
  FPanel->setGeometry(0, 0, std::max(0, frameWidth), height());
  // Example for 150 by 25 with arrows: they take 4 * 25 / 6 = 16, the frame gets 134 and b is 2. A
  // unit 10 wide leaves 134 - 8 - 10 = 116 for the editor; the label starts at 120 and ends 4
  // short of the frame's edge.
  const int editWidth = std::max(0, frameWidth - 4 * b - unitWidth);
  const int editHeight = std::max(0, height() - 4 * b);
  FEditor->setGeometry(2 * b, 2 * b, editWidth, editHeight);
  FUnitLabel->setGeometry(2 * b + editWidth, 2 * b, std::max(0, unitWidth), editHeight);
}

void TParamEdit::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

void TParamEdit::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange) Relayout();
}

void TParamEdit::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Relayout();
}

void TParamEdit::Step(double delta) {
  // If a handler of OnValue or OnApply processes events, another key may arrive before this step
  // is done; it is dropped.
  if (BlockKey) return;
  const QScopedValueRollback block(BlockKey, true);
  FEditor->SetValue(FEditor->Value() + delta);
  FEditor->FireValue();
  emit OnApply(this);
}

void TParamEdit::ApplyOrReturn() {
  if (isSignalConnected(QMetaMethod::fromSignal(&TParamEdit::OnApply)))
    emit OnApply(this);
  else
    emit OnReturn(this);
}

bool TParamEdit::EditorKeyDown(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  if (key == Qt::Key_C && (mods & Qt::ControlModifier) && !FEditor->hasSelectedText()) emit OnCtrlC(this);
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // The clipped value is written back before the signal, so a handler finds text and value
    // alike: 25 typed with a maximum of 10 turns to 10. OriginalValue changes with it.
    FEditor->SetValue(FEditor->Value());
    ApplyOrReturn();
    return false;  // the editor still sees Return and raises OnAccept
  }
  if (key == Qt::Key_Up || key == Qt::Key_Down) {
    if (!FReadOnly) Step(key == Qt::Key_Up ? FIncrement : -FIncrement);
    return true;
  }
  if (mods != Qt::ControlModifier || (key != Qt::Key_C && key != Qt::Key_V && key != Qt::Key_X)) return false;
  if (BlockKey) return true;
  const QScopedValueRollback block(BlockKey, true);
  if (key == Qt::Key_C) {
    if (FEditor->hasSelectedText()) QApplication::clipboard()->setText(FEditor->selectedText());
    return true;
  }
  if (key == Qt::Key_V) {
    // paste and cut raise OnValue through Change when they alter the text. The write-back after
    // them clips the number and replaces text that does not parse; FireValue then reports the
    // result.
    FEditor->paste();
  } else {
    FEditor->cut();
    if (FEditor->text().isEmpty()) FEditor->SetValue(0);
  }
  FEditor->SetValue(FEditor->Value());
  FEditor->FireValue();
  return true;
}

// The filter sees FocusOut before the editor's own handler does, so the text is already clipped
// when OnExit goes out.
bool TParamEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FEditor) {
    if (event->type() == QEvent::KeyPress) return EditorKeyDown(static_cast<QKeyEvent*>(event));
    // Leaving the editor shows the clipped value.
    if (event->type() == QEvent::FocusOut) FEditor->SetValue(FEditor->Value());
  } else if (watched == FUnitLabel && event->type() == QEvent::MouseButtonPress) {
    // A click on the unit moves the caret behind the number and is swallowed, so it does not start
    // a selection in the label.
    if (!FReadOnly) {
      FEditor->setFocus(Qt::MouseFocusReason);
      FEditor->deselect();
      FEditor->setCursorPosition(static_cast<int>(FEditor->text().size()));
    }
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

TFloatParamEdit::TFloatParamEdit(QWidget* parent) : TParamEdit(parent, false, false) {
  // A lone "-" on the way to "-5" is thus reported as 0, clipped to the limits, instead of NaN.
  Editor()->SetNaNIsProhibited(true);
}

TIntParamEdit::TIntParamEdit(QWidget* parent) : TParamEdit(parent, true, false) {
  Editor()->SetNaNIsProhibited(true);
}

TErrorValEdit::TErrorValEdit(QWidget* parent) : TParamEdit(parent, false, true) {
  SetSingleBorder(false);
  SetError(0);
}

void TErrorValEdit::SetError(double error) {
  FError = error;
  const TErrorText e = FormatErrorValue(error);
  // An error of 0.0123 shows as 0.012, so the value gets 3 decimals. SetValue rounds to the digits
  // in force, so a value set before a finer error has already lost its further decimals.
  if (e.HasDigits) SetDigits(e.Digits);
  SetUnitText(QStringLiteral(" ± ") + QString::fromStdString(e.Text));
}

}  // namespace vsk
