/*
 * Opens a small tool window over a live image's paint box, lets the user edit one value there and
 * hands the result back to the image. InstallLiveViewEditors registers the opener, which builds a
 * form from the request, sets the limits before the value and stores a callback in OnValueApplied.
 * Keys reach the form through an event filter on the line edit; Apply parses the text, clamps it,
 * runs the callback and closes. FDone lets a form finish once, by Apply or by Escape. The track
 * bar form stands apart and reports through OnChange.
 */
#include "liveview/gui/ValueEditForms.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QSlider>

#include <algorithm>

#include "liveview/ImageLive.h"
#include "liveview/gui/WheelPaintBox.h"

namespace vsk {
namespace {
QPointer<TValueEditForm> GCurrent;

// Truncates rather than rounds: 150 at 120 dpi is 187.5 and gives 187. Without a primary screen
// the size stays as it is.
int Scaled(int at96) {
  const QScreen* s = QGuiApplication::primaryScreen();
  const double dpi = s ? s->logicalDotsPerInch() : 96;
  return static_cast<int>(at96 * dpi / 96);
}

// Whether the text is a number as the editor takes it ("." and "," as the decimal separator).
bool IsNumberText(QString t) {
  t.replace(',', '.');
  bool ok = false;
  t.toDouble(&ok);
  return ok;
}
}  // namespace

TValueEditForm::TValueEditForm(QWidget* Owner, int WidthAt96Dpi)
    : QWidget(Owner, Qt::Tool | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  FTitle = new QLabel(this);
  FEdit = new QLineEdit(this);
  FEdit->setAlignment(Qt::AlignRight);
  layout->addWidget(FTitle);
  layout->addWidget(FEdit, 1);
  setFixedWidth(Scaled(WidthAt96Dpi));
  FEdit->installEventFilter(this);
  // textEdited reports user edits such as deleting or pasting, not setText. Printable keys are
  // consumed in eventFilter, which therefore calls ProcessEditChange itself.
  connect(FEdit, &QLineEdit::textEdited, this, [this] {
    if (!FBlockEditChange) ProcessEditChange();
  });
  GCurrent = this;
}

QString TValueEditForm::Title() const { return FTitle->text(); }
void TValueEditForm::SetTitle(const QString& Value) { FTitle->setText(Value); }

// The lower limit is applied last, so it wins if the limits cross, and a NaN ends up as FMinValue.
void TValueEditForm::SetValue(double v) {
  FValue = std::max(FMinValue, std::min(v, FMaxValue));
  FBlockEditChange = true;
  FEdit->setText(QLocale().toString(FValue, 'f', FDigits));
  FBlockEditChange = false;
}
void TValueEditForm::SetMinValue(double v) {
  FMinValue = v;
  SetValue(FValue);
}
void TValueEditForm::SetMaxValue(double v) {
  FMaxValue = v;
  SetValue(FValue);
}
void TValueEditForm::SetDigits(int v) {
  FDigits = v;
  SetValue(FValue);
}

// Reads the value back from the text, so even an untouched value is rounded to the digits shown:
// 1.23456 with 3 digits is applied as 1.235. Text that is no number, such as a lone "-", keeps the
// previous value.
void TValueEditForm::Apply() {
  if (FDone) return;
  // Set before the callback and close(), because either may deactivate the window and bring
  // event() back here.
  FDone = true;
  QString t = FEdit->text();
  t.replace(QLocale().decimalPoint(), ".");
  t.replace(',', '.');
  bool ok = false;
  const double v = t.toDouble(&ok);
  SetValue(ok ? v : FValue);
  if (OnValueApplied) OnValueApplied(this);
  close();
}

bool TValueEditForm::eventFilter(QObject* o, QEvent* e) {
  if (o == FEdit && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      Apply();
      return true;
    }
    if (k->key() == Qt::Key_Escape) {
      // Marks the form as finished first, so that the deactivation caused by closing does not
      // apply the discarded text.
      FDone = true;
      close();
      return true;
    }
    QString ch = k->text();
    if (ch.size() == 1 && ch[0].isPrint()) {
      if (ch == "." || ch == ",") ch = QLocale().decimalPoint();
      // Builds the text as it would be after the key and swallows the key if that is no number,
      // such as a second point in "12.5". A lone "-" passes as the start of a negative number.
      QString t = FEdit->text();
      const int start = FEdit->hasSelectedText() ? FEdit->selectionStart() : FEdit->cursorPosition();
      const int len = FEdit->hasSelectedText() ? static_cast<int>(FEdit->selectedText().size()) : 0;
      t.replace(start, len, ch);
      QString plain = t;
      plain.replace(QLocale().decimalPoint(), ".");
      if (plain != "-" && !IsNumberText(plain)) return true;
      FEdit->setText(t);
      // setText has moved the cursor to the end; it belongs behind the typed character.
      FEdit->setCursorPosition(start + 1);
      if (!FBlockEditChange) ProcessEditChange();
      return true;
    }
  }
  return QWidget::eventFilter(o, e);
}

bool TValueEditForm::event(QEvent* e) {
  if (e->type() == QEvent::WindowDeactivate && isVisible()) Apply();
  return QWidget::event(e);
}

TValueEditCheckForm::TValueEditCheckForm(QWidget* Owner) : TValueEditForm(Owner, 80) {
  FTitle->hide();
  FAuto = new QCheckBox("Auto", this);
  layout()->addWidget(FAuto);
  // The base constructor fixed the width for the edit alone; this makes room for the check box.
  setFixedWidth(Scaled(80) + FAuto->sizeHint().width());
}
bool TValueEditCheckForm::IsAuto() const { return FAuto->isChecked(); }
void TValueEditCheckForm::SetIsAuto(bool Value) { FAuto->setChecked(Value); }
// A value typed by hand ends the automatic mode. SetValue does not come here, so filling the form
// keeps the flag.
void TValueEditCheckForm::ProcessEditChange() { FAuto->setChecked(false); }

TTrackEditForm::TTrackEditForm(QWidget* Owner) : QWidget(Owner, Qt::Tool | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FTitle = new QLabel(this);
  FTrackbar = new QSlider(Qt::Horizontal, this);
  FTrackbar->setRange(0, 255);
  FTrackbar->setTickInterval(5);
  FTrackbar->setFixedWidth(300);
  layout->addWidget(FTitle);
  layout->addWidget(FTrackbar);
  // Fires for SetValue as well as for dragging, whenever the position really changes.
  connect(FTrackbar, &QSlider::valueChanged, this, [this] {
    if (OnChange) OnChange(this);
  });
}
void TTrackEditForm::SetTitle(const QString& Value) { FTitle->setText(Value); }
int TTrackEditForm::Value() const { return FTrackbar->value(); }
void TTrackEditForm::SetValue(int Value) { FTrackbar->setValue(std::clamp(Value, 0, 255)); }
bool TTrackEditForm::event(QEvent* e) {
  // Nothing is left to apply here, since OnChange has already reported each change.
  if (e->type() == QEvent::WindowDeactivate && isVisible()) close();
  return QWidget::event(e);
}

TValueEditForm* CurrentLiveValueEditor() { return GCurrent.data(); }

void InstallLiveViewEditors() {
  SetValueEditorOpener([](TImageLive* view, const TValueEditRequest& q) {
    auto* box = dynamic_cast<TWheelPaintBox*>(view->Surface());
    if (!box) return;
    TValueEditForm* form = nullptr;
    if (q.IsScale) {
      auto* f = new TValueEditCheckForm(box);
      f->SetIsAuto(q.IsAuto);
      form = f;
    } else {
      form = new TValueEditForm(box);
    }
    form->Entry = q.Entry;
    form->SetTitle(q.Title);
    form->SetDigits(q.Digits);
    // The limits go before the value because each setter clamps at once: a value of 500 set under
    // the initial maximum of 100 would be cut to 100.
    form->SetMaxValue(q.MaxValue);
    form->SetMinValue(q.MinValue);
    form->SetValue(q.Value);
    if (q.Height > 0) form->setFixedHeight(std::max(q.Height, form->minimumSizeHint().height()));
    // The callback looks the image up through the box when it runs, since either may be gone by
    // then; ViewGone clears the box's view pointer.
    QPointer<TWheelPaintBox> guard(box);
    form->OnValueApplied = [guard](TValueEditForm* s) {
      if (!guard || !guard->View()) return;
      auto* image = dynamic_cast<TImageLive*>(guard->View());
      if (!image) return;
      if (auto* c = dynamic_cast<TValueEditCheckForm*>(s))
        image->EditScaleValueApplied(static_cast<TValueScaleEntry>(s->Entry), s->Value(), c->IsAuto());
      else
        image->EditValueApplied(static_cast<TValueEntry>(s->Entry), s->Value());
    };
    form->move(box->mapToGlobal(q.At));
    form->show();
    // The form has to be active first, or no later WindowDeactivate would apply it.
    form->activateWindow();
    form->Edit()->setFocus();
    // With everything selected, the first typed character replaces the old value.
    form->Edit()->selectAll();
  });
}

}  // namespace vsk
