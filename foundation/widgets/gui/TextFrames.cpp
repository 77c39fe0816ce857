#include "foundation/widgets/gui/TextFrames.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/NameHelpers.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Align.h"
#include "foundation/widgets/FrameRules.h"

namespace vsk {

namespace {

// The value areas as designed: controls anchored to the right keep their distance to the
// right edge of these.
constexpr int kEditValueWidth = TDragFrame::FrameDesignWidth - TDragFrame::LabelDesignWidth;
constexpr int kDefLabelWidth = 89;
constexpr int kDefValueWidth = TDragFrame::FrameDesignWidth - kDefLabelWidth;
constexpr int kProgressLabelWidth = 25;
constexpr int kProgressValueWidth = TDragFrame::FrameDesignWidth - kProgressLabelWidth;

// The width of a control placed at `x` with `width` in a value area designed `designWidth`
// wide, anchored on both sides, in an area now `areaWidth` wide.
int Stretched(int x, int width, int designWidth, int areaWidth) {
  return std::max(0, areaWidth - x - (designWidth - x - width));
}
// The left edge of a control anchored to the right.
int FromRight(int x, int designWidth, int areaWidth) {
  return areaWidth - (designWidth - x);
}

}  // namespace

TEditLargeView::TEditLargeView(TDragEditFrame* frame)
    : QWidget(frame, Qt::Tool | Qt::WindowStaysOnTopHint), FFrame(frame), FFont(frame->font()) {
  setWindowTitle(frame->GroupName() + QLatin1Char(' ') + frame->ValueName());
  resize(400, 120);
}

void TEditLargeView::paintEvent(QPaintEvent*) {
  if (!isVisible()) return;
  QPainter p(this);
  const QString text = FFrame->GetText();
  const QFontMetrics fm(FFont);
  const int tw = fm.horizontalAdvance(text), th = fm.height();
  if (tw > 0 && th > 0) {
    const double factor = std::min(static_cast<double>(height()) / th, static_cast<double>(width()) / tw);
    FFont.setPointSize(std::max(1, static_cast<int>(std::lround(FFont.pointSizeF() * factor))));
  }
  FillRect(p, rect(), StyleColors().EditBackground);
  p.setFont(FFont);
  SetPen(p, StyleColors().EditText, 1);
  const QFontMetrics fm2(FFont);
  TextOut(p, width() - fm2.horizontalAdvance(text), (height() - fm2.height()) / 2, text);
}

void TEditLargeView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update();
}

// ---------------------------------------------------------------------------------------------

TDragEditFrame::TDragEditFrame(QWidget* parent) : TDragFrame(parent) {
  FEditBox = new QLineEdit(ValuePanel());
  FEditBox->setObjectName(QStringLiteral("EditBox"));
  FEditBox->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FTextLabel = new QLabel(ValuePanel());
  FTextLabel->setObjectName(QStringLiteral("TextLabel"));
  FTextLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FTextLabel->hide();
  FTextLabel->installEventFilter(this);
  connect(FEditBox, &QLineEdit::textChanged, this, [this] { EditBoxChange(); });
  LayoutValuePanel();
}

void TDragEditFrame::LayoutValuePanel() {
  const QWidget* area = ValuePanel();
  const int h = FEditBox->sizeHint().height();
  FEditBox->setGeometry(6, 6, Stretched(6, 481, kEditValueWidth, area->width()), h);
  FTextLabel->adjustSize();
  FTextLabel->move(area->width() - 6 - FTextLabel->width(), 6 + (h - FTextLabel->height()) / 2);
}

void TDragEditFrame::Assign(const TDragFrame* src) {
  TDragFrame::Assign(src);
  const auto* s = dynamic_cast<const TDragEditFrame*>(src);
  if (!s) return;
  FEditBox->setText(s->FEditBox->text());
  FTextLabel->setText(s->FTextLabel->text());
  const bool boxShown = !s->ReadOnly();
  FEditBox->setVisible(boxShown);
  FTextLabel->setVisible(!boxShown);
  FEditBox->setPalette(s->FEditBox->palette());
  LayoutValuePanel();
}

QString TDragEditFrame::GetText() const {
  const TDragEditFrame* from = MainAs<TDragEditFrame>();
  return (from ? from : this)->FEditBox->text();
}

void TDragEditFrame::SetBoxAndLabel(const QString& value) {
  // An unchanged text leaves the caret of a box being typed in where it is.
  if (FEditBox->text() != value) FEditBox->setText(value);
  FTextLabel->setText(value);
  LayoutValuePanel();
}

void TDragEditFrame::SetText(const QString& value) {
  SetBoxAndLabel(value);
  if (FLargeView) FLargeView->update();
  ForEachChild<TDragEditFrame>([&value](TDragEditFrame* c) { c->SetBoxAndLabel(value); });
}

int32_t TDragEditFrame::IntValue() const {
  bool ok = false;
  const int32_t v = GetText().toInt(&ok);
  return ok ? v : 0;
}

void TDragEditFrame::SetIntValue(int32_t value) {
  SetText(QString::number(value));
}

bool TDragEditFrame::ReadOnly() const {
  return IsExplicitlyHidden(FEditBox);
}

void TDragEditFrame::SetReadOnly(bool value) {
  FEditBox->setVisible(!value);
  FTextLabel->setVisible(value);
}

void TDragEditFrame::EditBoxChange() {
  const QString text = FEditBox->text();
  if (TDragEditFrame* main = MainAs<TDragEditFrame>()) {
    if (main->GetText() != text) ReportThroughMain([main, &text] { main->SetText(text); });
    return;
  }
  ForEachChild<TDragEditFrame>([&text](TDragEditFrame* c) {
    if (c->FEditBox->text() != text) c->FEditBox->setText(text);
  });
  DoChangeEvent();
}

void TDragEditFrame::TextLabelDblClick() {
  if (TDragEditFrame* main = MainAs<TDragEditFrame>()) {
    main->TextLabelDblClick();
    return;
  }
  if (!FLargeView) FLargeView = new TEditLargeView(this);
  FLargeView->show();
  FLargeView->raise();
}

void TDragEditFrame::CloseLargeView() {
  if (FLargeView) FLargeView->hide();
}

bool TDragEditFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FTextLabel && event->type() == QEvent::MouseButtonDblClick) {
    TextLabelDblClick();
    return true;
  }
  return TDragFrame::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

TDragEditFPathFrame::TDragEditFPathFrame(QWidget* parent) : TDragEditFrame(parent) {
  TextLabel()->hide();
  EditBox()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  EditBox()->installEventFilter(this);
  FButton1 = new QPushButton(QStringLiteral("..."), ValuePanel());
  FButton1->setObjectName(QStringLiteral("Button1"));
  connect(FButton1, &QPushButton::clicked, this, &TDragEditFPathFrame::Button1Click);
  LayoutValuePanel();
}

void TDragEditFPathFrame::LayoutValuePanel() {
  TDragEditFrame::LayoutValuePanel();
  if (!FButton1) return;  // while the base class is laid out first
  const int w = ValuePanel()->width();
  EditBox()->setGeometry(6, 6, Stretched(6, 449, kEditValueWidth, w), EditBox()->height());
  FButton1->setGeometry(FromRight(461, kEditValueWidth, w), 5, 25, 23);
}

void TDragEditFPathFrame::resizeEvent(QResizeEvent* event) {
  TDragEditFrame::resizeEvent(event);
  DoResize();
}

void TDragEditFPathFrame::DoResize() {
  EditBox()->setCursorPosition(0);
  EditBox()->setCursorPosition(static_cast<int>(EditBox()->text().size()));
}

void TDragEditFPathFrame::Assign(const TDragFrame* src) {
  TDragEditFrame::Assign(src);
  if (!dynamic_cast<const TDragEditFrame*>(src)) return;
  EditBox()->setCursorPosition(static_cast<int>(EditBox()->text().size()));
  EditBox()->setToolTip(EditBox()->text());
}

bool TDragEditFPathFrame::IsExistingFolder(const QString& path) {
  if (path.isEmpty()) return false;
  const std::string s = path.toStdString();
  return SanitizePathStr(s) == s && QFileInfo(path).isDir();
}

void TDragEditFPathFrame::SetExportFilePath(const QString& value) {
  if (!IsExistingFolder(value)) return;
  FExportFilePath = value;
  SetText(value);
}

void TDragEditFPathFrame::SetText(const QString& value) {
  TDragEditFrame::SetText(value);
  const int caret = static_cast<int>(FExportFilePath.size());
  // The box the user is typing in keeps its caret: a text typed into a copy reaches the main
  // frame and its copies through here, one key at a time.
  auto placeCaret = [caret](QLineEdit* box) {
    if (!box->hasFocus()) box->setCursorPosition(caret);
  };
  placeCaret(EditBox());
  TextLabel()->hide();
  EditBox()->setToolTip(value);
  if (TDragEditFrame* main = MainAs<TDragEditFrame>()) {
    placeCaret(main->EditBox());
    main->TextLabel()->hide();
    main->EditBox()->setToolTip(value);
    return;
  }
  ForEachChild<TDragEditFrame>([&placeCaret, &value](TDragEditFrame* c) {
    placeCaret(c->EditBox());
    c->TextLabel()->setText(QString());
    c->EditBox()->setToolTip(value);
  });
}

void TDragEditFPathFrame::Button1Click() {
  QFileDialog dialog(this, QStringLiteral("Export to"), FExportFilePath);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SetExportFilePath(dialog.selectedFiles().front());
}

void TDragEditFPathFrame::EditBoxExit() {
  const QString text = EditBox()->text();
  if (!IsExistingFolder(text)) {
    SetText(FExportFilePath);
    QMessageBox::warning(window(), QStringLiteral("Export to"), QStringLiteral("Folder does not exist"));
    return;
  }
  SetExportFilePath(text);
  const int end = static_cast<int>(FExportFilePath.size());
  auto moveCaret = [end](QLineEdit* box) {
    box->setCursorPosition(0);
    box->setCursorPosition(end);
  };
  moveCaret(EditBox());
  TextLabel()->hide();
  if (TDragEditFrame* main = MainAs<TDragEditFrame>())
    moveCaret(main->EditBox());
  else
    ForEachChild<TDragEditFrame>([&moveCaret](TDragEditFrame* c) { moveCaret(c->EditBox()); });
}

bool TDragEditFPathFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EditBox() && event->type() == QEvent::FocusOut) EditBoxExit();
  return TDragEditFrame::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

TDragDefEditFrame::TDragDefEditFrame(QWidget* parent) : TDragFrame(parent) {
  LabelPanel()->resize(kDefLabelWidth, LabelPanel()->height());
  FChooseDefault = new QCheckBox(QStringLiteral("Default"), ValuePanel());
  FChooseDefault->setObjectName(QStringLiteral("ChooseDefault"));
  FChooseDefault->move(6, 8);
  FChooseDefault->resize(FChooseDefault->sizeHint());
  FEditBox = new QLineEdit(ValuePanel());
  FEditBox->setObjectName(QStringLiteral("EditBox"));
  FEditBox->setEnabled(false);
  connect(FChooseDefault, &QCheckBox::toggled, this, [this] { ChooseDefaultClick(); });
  connect(FEditBox, &QLineEdit::textChanged, this, [this] { EditBoxChange(); });
  LayoutValuePanel();
}

void TDragDefEditFrame::LayoutValuePanel() {
  FEditBox->setGeometry(71, 5, Stretched(71, 305, kDefValueWidth, ValuePanel()->width()),
                        FEditBox->sizeHint().height());
}

void TDragDefEditFrame::Assign(const TDragFrame* src) {
  TDragFrame::Assign(src);
  const auto* s = dynamic_cast<const TDragDefEditFrame*>(src);
  if (!s) return;
  FDefaultText = s->FDefaultText;
  FChooseDefault->setChecked(s->UseDefault());
  FEditBox->setText(s->FEditBox->text());
  FEditBox->setEnabled(s->FEditBox->isEnabledTo(s->ValuePanel()));
  FEditBox->setPalette(s->FEditBox->palette());
}

bool TDragDefEditFrame::UseDefault() const {
  const TDragDefEditFrame* from = MainAs<TDragDefEditFrame>();
  return (from ? from : this)->FChooseDefault->isChecked();
}

void TDragDefEditFrame::SetUseDefault(bool value) {
  FChooseDefault->setChecked(value);
  FEditBox->setEnabled(!FChooseDefault->isChecked());
  ForEachChild<TDragDefEditFrame>([value](TDragDefEditFrame* c) { c->SetUseDefault(value); });
}

void TDragDefEditFrame::ChooseDefaultClick() {
  const bool state = FChooseDefault->isChecked();
  if (TDragDefEditFrame* main = MainAs<TDragDefEditFrame>()) main->SetUseDefault(state);
  FEditBox->setEnabled(!FChooseDefault->isChecked());
  ForEachChild<TDragDefEditFrame>([state](TDragDefEditFrame* c) { c->SetUseDefault(state); });
}

QString TDragDefEditFrame::Text() const {
  if (const TDragDefEditFrame* main = MainAs<TDragDefEditFrame>()) return main->Text();
  return FChooseDefault->isChecked() ? FDefaultText : FEditBox->text();
}

void TDragDefEditFrame::SetDefaultText(const QString& value) {
  FDefaultText = value;
  if (!FChooseDefault->isChecked() && FEditBox->text() != value) FEditBox->setText(value);
  ForEachChild<TDragDefEditFrame>([&value](TDragDefEditFrame* c) { c->SetDefaultText(value); });
}

void TDragDefEditFrame::SetText(const QString& value) {
  if (!FChooseDefault->isChecked() && FEditBox->text() != value) FEditBox->setText(value);
  ForEachChild<TDragDefEditFrame>([&value](TDragDefEditFrame* c) { c->SetText(value); });
}

void TDragDefEditFrame::EditBoxChange() {
  const QString text = FEditBox->text();
  if (TDragDefEditFrame* main = MainAs<TDragDefEditFrame>()) {
    if (main->Text() != text) ReportThroughMain([main, &text] { main->SetText(text); });
    return;
  }
  ForEachChild<TDragDefEditFrame>([&text](TDragDefEditFrame* c) {
    if (c->FEditBox->text() != text) c->SetText(text);
  });
  DoChangeEvent();
}

// ---------------------------------------------------------------------------------------------

TDragProgress::TDragProgress(QWidget* parent) : TDragFrame(parent) {
  LabelPanel()->resize(kProgressLabelWidth, LabelPanel()->height());
  NameLabel()->hide();
  FProgress = new QProgressBar(ValuePanel());
  FProgress->setObjectName(QStringLiteral("Progress"));
  FProgress->setTextVisible(false);
  FProgress->setRange(0, 100);
  FProgress->setValue(0);
  FPGLabel = new QLabel(ValuePanel());
  FPGLabel->setObjectName(QStringLiteral("PGLabel"));
  HookDragHandlers(FProgress);
  HookDragHandlers(FPGLabel);
  LayoutValuePanel();
}

void TDragProgress::LayoutValuePanel() {
  const QWidget* area = ValuePanel();
  FProgress->setGeometry(6, 7, Stretched(6, 380, kProgressValueWidth, area->width()),
                         std::max(0, area->height() - 7 - (FrameDesignHeight - 7 - 17)));
  FPGLabel->setGeometry(FromRight(392, kProgressValueWidth, area->width()), 9, 49, 13);
}

void TDragProgress::Assign(const TDragFrame* src) {
  TDragFrame::Assign(src);
  const auto* s = dynamic_cast<const TDragProgress*>(src);
  if (!s) return;
  // Opened to every range first, so that any range of the source can follow.
  FProgress->setMinimum(0);
  FProgress->setValue(0);
  FProgress->setMaximum(std::numeric_limits<int32_t>::max());
  FProgress->setMinimum(s->Min());
  FProgress->setMaximum(s->Max());
  FProgress->setValue(s->Position());
  FAutoText = s->FAutoText;
  FPGLabel->setText(s->FPGLabel->text());
}

void TDragProgress::SetMin(int32_t value) {
  FProgress->setMinimum(value);
  ForEachChild<TDragProgress>([value](TDragProgress* c) { c->FProgress->setMinimum(value); });
}

void TDragProgress::SetMax(int32_t value) {
  FProgress->setMaximum(value);
  ForEachChild<TDragProgress>([value](TDragProgress* c) { c->FProgress->setMaximum(value); });
}

void TDragProgress::SetPosition(int32_t value) {
  auto place = [value](QProgressBar* bar) {
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
  };
  place(FProgress);
  if (FAutoText) UpdateText();
  ForEachChild<TDragProgress>([&place](TDragProgress* c) { place(c->FProgress); });
}

void TDragProgress::SetAutoText(bool value) {
  FAutoText = value;
  if (value) UpdateText();
}

void TDragProgress::SetText(const QString& value) {
  FPGLabel->setText(value);
  ForEachChild<TDragProgress>([&value](TDragProgress* c) { c->FPGLabel->setText(value); });
}

void TDragProgress::UpdateText() {
  SetText(QString::fromStdString(ProgressCounterText(Position(), Min(), Max())));
}

}  // namespace vsk
