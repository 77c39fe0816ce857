/*
 * Places child widgets by hand with fixed pixel offsets and paints the header's own background,
 * icon, caption and rule line. State flows one way: setters store a value, then re-run LayOut() or
 * request a repaint, and paintEvent() reads the stored fields. Folding goes through SetHidden(),
 * which picks a height, and ApplyHeight(), which sets it and lays out again. The heights come from
 * HeaderHeight(), a virtual the imaging header enlarges by its scan-speed panel, so SetHidden()
 * has to run again once that panel exists or changes height. Child widgets belong to their Qt
 * parents, while the icon list is borrowed.
 */
#include "ui/measurement/gui/MeasHeaderPanels.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "foundation/ColorHelper.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/ControlHint.h"

namespace vsk {
namespace {

// Rounds halves to even, as every size of these panels does.
int32_t RoundEven(double v) {
  // lrint follows the current floating-point rounding mode; the default one gives 13.5 -> 14 and
  // 12.5 -> 12.
  return static_cast<int32_t>(std::lrint(v));
}

TColor HeaderColor() {
  // Read from the style on each call, so paintEvent() picks up a new style colour at the next
  // repaint, while palettes set by AssignBkColor() keep the old one until it is called again.
  return IntermediateColor(clWhite, StyleColors().Panel, 0.1);
}

// The panels of these controls: plain widgets and the panel classes of this unit.
bool IsPanel(QWidget* w) {
  // Comparing meta objects matches the exact class, so QLabel or QSlider does not count as a
  // panel. A subclass without Q_OBJECT reports QWidget's meta object and passes too. The panel
  // classes here lack Q_OBJECT, which rules out qobject_cast and leaves dynamic_cast.
  const QMetaObject* meta = w->metaObject();
  return meta == &QWidget::staticMetaObject || dynamic_cast<TScanSpeedPanel*>(w) != nullptr ||
         dynamic_cast<TScanSpeedIndicator*>(w) != nullptr || dynamic_cast<TMeasGUIHeaderPnl*>(w) != nullptr;
}

void SetOwnColor(QWidget* w, TColor c) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, ToQColor(c));
  w->setPalette(p);
  // Without this flag a child widget does not fill its background, and the Window colour set above
  // would not show.
  w->setAutoFillBackground(true);
}

// A pointSize of zero or less keeps the widget's own size. That also covers fonts set in pixels,
// whose pointSizeF() is -1: the scaled, rounded size is then negative and is ignored.
QFont FontOf(const QWidget* w, const char* family, int pointSize, bool bold) {
  QFont f = w->font();
  f.setFamily(family);
  if (pointSize > 0) f.setPointSize(pointSize);
  f.setBold(bold);
  return f;
}

}  // namespace

void AssignBkColor(QWidget* Panel) {
  if (Panel == nullptr) return;
  SetOwnColor(Panel, HeaderColor());
  // The descent passes only through panels, so labels, sliders and buttons are left alone, along
  // with anything inside them. Panels created later need another call, as RebuildIndicators()
  // makes.
  for (QObject* child : Panel->children())
    if (auto* w = qobject_cast<QWidget*>(child); w != nullptr && IsPanel(w)) AssignBkColor(w);
}

// --- read-outs ---

TScanSpeedIndicator::TScanSpeedIndicator(QWidget* Owner) : QWidget(Owner) {
  FIdentLbl = new QLabel(this);
  FIdentLbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FValueLbl = new QLabel(this);
  FValueLbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TScanSpeedIndicator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void TScanSpeedIndicator::SetIdent(const QString& Text) {
  // The full caption is kept apart from the label, whose text may be shortened; LayOut() can then
  // restore it when the width grows.
  FIdent = Text;
  LayOut();
}

void TScanSpeedIndicator::SetValue(const QString& Text) {
  FValueLbl->setText(Text);
  LayOut();
}

void TScanSpeedIndicator::LayOut() {
  // The value is what the user reads: where both do not fit, the caption gives way (elided).
  const int valueWidth = std::min(width(), FValueLbl->sizeHint().width());
  // With a width of 100 and a value needing 40, the caption gets 60 and is elided if longer. A
  // value wider than the whole read-out leaves 0.
  const int room = std::max(0, width() - valueWidth);
  const QFontMetrics metrics(FIdentLbl->font());
  FIdentLbl->setText(metrics.horizontalAdvance(FIdent) <= room ? FIdent
                                                               : metrics.elidedText(FIdent, Qt::ElideRight, room));
  const int identWidth = std::min(room, FIdentLbl->sizeHint().width());
  FIdentLbl->setGeometry(0, 0, identWidth, height());
  // The value label takes all the width the caption leaves, and its right alignment keeps the text
  // at the outer edge.
  FValueLbl->setGeometry(identWidth, 0, width() - identWidth, height());
}

TScanSpeedPanel::TScanSpeedPanel(QWidget* Owner) : QWidget(Owner) {
  FCaption = new QLabel("Scan Speed", this);
  FLeftPnl = new QWidget(this);
  FRightPnl = new QWidget(this);
  FTrackbar = new QSlider(Qt::Horizontal, FLeftPnl);
  FTrackbar->setTickPosition(QSlider::TicksBelow);
  FTrackbar->setTickInterval(5);
  FFastLbl = new QLabel("Fast", FLeftPnl);
  FFastLbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FSlowLbl = new QLabel("Slow", FLeftPnl);
  FSlowLbl->setAlignment(Qt::AlignRight | Qt::AlignTop);
  // Fires for changes made in code as well as by the user, including a lowered maximum that pulls
  // the position down. The handler is tested at call time, so it may be set later or left empty.
  QObject::connect(FTrackbar, &QSlider::valueChanged, this, [this] {
    if (FBarChange) FBarChange(FTrackbar);
  });
  LayOut();
}

void TScanSpeedPanel::SetBarWidth(int32_t Value) {
  // Stored unclamped; LayOut() limits it to the current width, so a panel that was too narrow
  // regains the requested bar width when it grows.
  FBarWidth = Value;
  LayOut();
}

void TScanSpeedPanel::SetItems(const QStringList& Items) {
  FItems = Items;
  RebuildIndicators();
}

QString TScanSpeedPanel::Values(int32_t Index) const {
  // Outside the range the result is an empty string; without this check, at() in Indicator() would
  // throw.
  if (Index < 0 || Index >= IndicatorCount()) return {};
  return Indicator(Index)->Value();
}

void TScanSpeedPanel::SetValues(int32_t Index, const QString& Value) {
  if (Index < 0 || Index >= IndicatorCount()) return;
  Indicator(Index)->SetValue(Value);
}

// Replaces every read-out, so values shown before are lost and pointers obtained from Indicator()
// earlier become invalid.
void TScanSpeedPanel::RebuildIndicators() {
  for (TScanSpeedIndicator* i : FScanSpeedIndicators) delete i;
  FScanSpeedIndicators.clear();
  for (const QString& caption : FItems) {
    auto* indicator = new TScanSpeedIndicator(FRightPnl);
    indicator->SetIdent(caption);
    indicator->SetValue("---");
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    indicator->show();
    FScanSpeedIndicators.push_back(indicator);
  }
  AssignBkColor(this);
  LayOut();
}

void TScanSpeedPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void TScanSpeedPanel::LayOut() {
  const int captionHeight = FCaption->sizeHint().height();
  FCaption->setGeometry(0, 0, width(), captionHeight);
  const int bodyHeight = std::max(0, height() - captionHeight);
  const int barWidth = std::clamp(FBarWidth, 0, width());
  FLeftPnl->setGeometry(0, captionHeight, barWidth, bodyHeight);
  FRightPnl->setGeometry(barWidth, captionHeight, width() - barWidth, bodyHeight);
  FTrackbar->setGeometry(0, 0, barWidth, 30);
  const int labelHeight = FFastLbl->sizeHint().height();
  FFastLbl->setGeometry(0, 30, barWidth / 2, labelHeight);
  // Takes the remainder rather than another half, so an odd width is fully used: 161 splits into
  // 80 and 81.
  FSlowLbl->setGeometry(barWidth / 2, 30, barWidth - barWidth / 2, labelHeight);
  const int n = IndicatorCount();
  // Also keeps the division below from dividing by zero.
  if (n == 0) return;
  // Integer division leaves spare pixels at the bottom: a height of 57 with 4 read-outs gives 14
  // each and 1 unused.
  const int h = FRightPnl->height() / n;
  for (int i = 0; i < n; ++i) Indicator(i)->setGeometry(15, i * h, FRightPnl->width() - 20, h);
}

// --- headers ---

TMeasGUIHeaderPnl::TMeasGUIHeaderPnl(QWidget* ContentPanel)
    : QWidget(ContentPanel != nullptr ? ContentPanel->parentWidget() : nullptr), FContent(ContentPanel) {
  // Tells Qt not to erase the background first, so paintEvent() must cover the whole rectangle
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  QWidget* parent = parentWidget();
  FClient = new QWidget(this);
  auto* clientLayout = new QVBoxLayout(FClient);
  clientLayout->setContentsMargins(0, 0, 0, 0);
  if (FContent != nullptr) {
    // Read before the reparenting below, because setParent() hides a widget.
    const bool visible = !FContent->isHidden();
    // The swap must come before the content is reparented, since leaving the parent would drop it
    // from the layout and lose its position. replaceWidget() hands back the old layout item, which
    // the caller must delete; the content widget itself survives.
    if (parent != nullptr && parent->layout() != nullptr)
      delete parent->layout()->replaceWidget(FContent, this);
    FContent->setParent(FClient);
    clientLayout->addWidget(FContent);
    FContent->show();
    setVisible(visible);
  }
  // Aligned to the parent's top: without a layout the parent stacks it with its other top controls.
  if (parent != nullptr && parent->layout() == nullptr) {
    setGeometry(0, 0, parent->width(), height());
    SetAlign(this, alTop);
  }

  FHideButton = new QPushButton("Hide", this);
  FHideButton->setFont(FontOf(this, "Arial", 0, false));
  FHideButton->setGeometry(5, 0, 92, 15);
  SetControlHint(FHideButton, "Hides/shows the GUI for a type of measurement|MEASGUI_HideGUI");
  QObject::connect(FHideButton, &QPushButton::clicked, this, [this] { SetHidden(!FHidden); });

  FStartButton = new QPushButton("Start", this);
  FStartButton->setFont(FontOf(this, "Arial Black", RoundEven(1.5 * font().pointSizeF()), true));
  // QRect::bottom() is top + height - 1, hence the + 1 here and below. The hide button covers 0 to
  // 14, so this button starts at 20 and the preview button at 54.
  FStartButton->setGeometry(305 - 120, FHideButton->geometry().bottom() + 1 + 5, 120, 34);
  QObject::connect(FStartButton, &QPushButton::clicked, this, [this] {
    if (FOnStartMeas) FOnStartMeas(FStartButton);
  });

  FPreviewButton = new QPushButton("Preview", this);
  FPreviewButton->setFont(FontOf(this, "Arial", 0, false));
  FPreviewButton->setGeometry(FStartButton->x(), FStartButton->geometry().bottom() + 1, 120, 15);
  QObject::connect(FPreviewButton, &QPushButton::clicked, this, [this] {
    if (FOnStartPrev) FOnStartPrev(FPreviewButton);
  });

  // Virtual calls made from this constructor reach this class's own HeaderHeight() and LayOut(),
  // not those of a derived header.
  SetHidden(false);
}

int32_t TMeasGUIHeaderPnl::HeaderHeight() const {
  // With the geometry set in the constructor this is 68 + 1 + 10 = 79.
  return FPreviewButton->geometry().bottom() + 1 + 10;
}

int32_t TMeasGUIHeaderPnl::FullHeight() const {
  // The floor also serves a header without content: 20 + 79 + 10 = 109 for the plain header.
  int32_t lowest = 20;
  if (FContent != nullptr)
    for (QObject* child : FContent->children())
      if (auto* w = qobject_cast<QWidget*>(child); w != nullptr && !w->isWindow())
        lowest = std::max(lowest, w->y() + w->height());
  return lowest + HeaderHeight() + 10;
}

// The height is computed here from the content's current children and is not tracked afterwards.
// After moving or adding controls, call this again with the same value to refit.
void TMeasGUIHeaderPnl::SetHidden(bool Value) {
  FHidden = Value;
  FClient->setVisible(!Value);
  if (Value) {
    FHideButton->setText("Show " + FMeasCaption);
    // Gives 14 + 1 + 4 = 19, just above the start button at 20, so the lower buttons are clipped
    // away without being hidden.
    ApplyHeight(FHideButton->geometry().bottom() + 1 + 4);
  } else {
    FHideButton->setText("Hide " + FMeasCaption);
    ApplyHeight(FullHeight());
  }
  update();
}

void TMeasGUIHeaderPnl::ApplyHeight(int32_t Height) {
  // A parent layout would override a plain resize, so the height is fixed there instead.
  if (parentWidget() != nullptr && parentWidget()->layout() != nullptr)
    setFixedHeight(Height);
  else
    resize(width(), Height);
  // Needed because a resize to the same size sends no event, although the header part may have
  // changed.
  LayOut();
}

void TMeasGUIHeaderPnl::SetMeasCaption(const QString& Caption) {
  FMeasCaption = Caption;
  FHideButton->setText((FHidden ? "Show " : "Hide ") + Caption);
  SetControlHint(FStartButton, "Start a " + Caption + " measurement|MEASGUI_Start" + Caption);
  SetControlHint(FPreviewButton, "Start a " + Caption + " preview measurement|MEASGUI_Preview" + Caption);
  // Named by their header, so that a click script can tell the imaging from the point buttons.
  FStartButton->setObjectName(Caption + "Start");
  FPreviewButton->setObjectName(Caption + "Preview");
  update();
}

void TMeasGUIHeaderPnl::SetImages(const TImageList* Images) {
  // The list must outlive its use here, as paintEvent() dereferences it. Changes inside the list
  // trigger no repaint by themselves.
  FImages = Images;
  update();
}

void TMeasGUIHeaderPnl::SetImageIndex(int32_t Index) {
  FImageIndex = Index;
  update();
}

void TMeasGUIHeaderPnl::SetStartCaption(const QString& Text) {
  // The match ignores case and surrounding blanks but keeps the caller's spelling: " start "
  // becomes "start Series". Other captions pass unchanged.
  if (FSeriesStatusVisible && Text.trimmed().toUpper() == "START")
    FStartButton->setText(Text.trimmed() + " Series");
  else
    FStartButton->setText(Text);
}

void TMeasGUIHeaderPnl::SetSeriesStatus(const QString& Text) {
  FSeriesStatus = Text;
  update();
}

void TMeasGUIHeaderPnl::SetSeriesStatusVisible(bool Value) {
  FSeriesStatusVisible = Value;
  // Overwrites whatever caption the button had, so a custom one must be set after this call.
  FStartButton->setText(Value ? "Start Series" : "Start");
  update();
}

void TMeasGUIHeaderPnl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void TMeasGUIHeaderPnl::LayOut() {
  // A folded header is shorter than HeaderHeight(), so the client's height is clamped to 0.
  FClient->setGeometry(0, HeaderHeight(), width(), std::max(0, height() - HeaderHeight()));
}

void TMeasGUIHeaderPnl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ToQColor(HeaderColor()));
  const double fontSize = font().pointSizeF();
  QFont captionFont = FontOf(this, "Arial", RoundEven(1.3 * fontSize), true);
  p.setFont(captionFont);
  const QFontMetrics fm(captionFont);
  const int th = fm.height();
  const int startTop = FStartButton->y();
  int x = 5;
  int y = startTop;
  const QImage* image =
      FImages != nullptr && FImageIndex >= 0 && FImageIndex < static_cast<int>(FImages->size())
          ? &(*FImages)[static_cast<size_t>(FImageIndex)]
          : nullptr;
  if (FImages != nullptr && !FImages->empty()) {
    const int imageHeight = FImages->front().height();
    const int imageWidth = FImages->front().width();
    // Centres the caption on a taller icon but never rises above the start button's top. With that
    // top at 20, a 32 pixel icon and text 20 high, y is 26 and the icon is drawn at 20.
    y = startTop + (imageHeight - th) / 2 > startTop ? startTop + (imageHeight - th) / 2 : startTop;
    if (image != nullptr) p.drawImage(QPoint(5, y + (th - imageHeight) / 2), *image);
    // Space is reserved from the first image even when the index selects none, so the caption does
    // not shift as icons come and go.
    x = imageWidth + 10;
  }
  p.setPen(ToQColor(StyleColors().WindowText));
  p.drawText(QRect(x, y, width(), th), Qt::AlignLeft | Qt::AlignTop, FMeasCaption);
  const int captionWidth = fm.horizontalAdvance(FMeasCaption);
  const int lineY = y + RoundEven(th / 2.0);
  p.setPen(QPen(Qt::black, 1));
  p.drawLine(x + captionWidth + 5, lineY, FStartButton->x() - 10 - 1, lineY);
  if (FSeriesStatusVisible) {
    QFont statusFont = font();
    // Qt rejects point sizes of zero or below, hence the lower limit of 1. A 9 point font gives
    // 7.2, so 7.
    statusFont.setPointSize(std::max(1, RoundEven(0.8 * fontSize)));
    p.setFont(statusFont);
    const int th2 = QFontMetrics(statusFont).height();
    p.setPen(ToQColor(StyleColors().WindowText));
    p.drawText(QRect(x + captionWidth + 5, lineY - th2, width(), th2), Qt::AlignLeft | Qt::AlignTop,
               FSeriesStatus);
  }
  // A button height of 15 puts the white strip on rows 5 and 6. Child widgets paint over their
  // parent, so the hide button interrupts it.
  const int h = FHideButton->height() / 3;
  p.fillRect(QRect(0, h, width(), 2), Qt::white);
}

TScanningGUIHeaderPnl::TScanningGUIHeaderPnl(QWidget* ContentPanel) : TMeasGUIHeaderPnl(ContentPanel) {
  FScanSpeed = new TScanSpeedPanel(this);
  AssignBkColor(FScanSpeed);
  FScanSpeed->SetBarMax(100);
  FScanSpeed->setGeometry(12, FScanSpeed->y(), 293, 75);
  FScanSpeed->SetBarWidth(162);
  // Repeats the base constructor's call now that the scan-speed panel exists and the overrides
  // here take effect, so its height is counted and LayOut() moves it under the buttons.
  SetHidden(false);
}

int32_t TScanningGUIHeaderPnl::HeaderHeight() const {
  // The pointer is null until the constructor assigns it; the base height alone applies until
  // then.
  return TMeasGUIHeaderPnl::HeaderHeight() + (FScanSpeed != nullptr ? FScanSpeed->height() : 0);
}

void TScanningGUIHeaderPnl::SetMeasCaption(const QString& Caption) {
  TMeasGUIHeaderPnl::SetMeasCaption(Caption);
  SetControlHint(FScanSpeed, "Scan speed for the next " + Caption + " measurement|MEASGUI_Speed" + Caption);
  update();
}

void TScanningGUIHeaderPnl::SetScanSpeedHeight(int32_t Value) {
  FScanSpeed->resize(FScanSpeed->width(), Value);
  // Reapplies the current state to recompute the total height; a folded header stays folded.
  SetHidden(Hidden());
}

void TScanningGUIHeaderPnl::LayOut() {
  TMeasGUIHeaderPnl::LayOut();
  if (FScanSpeed == nullptr) return;
  const int top = FPreviewButton->geometry().bottom() + 1;
  FScanSpeed->setGeometry(12, top, width() - 24, FScanSpeed->height());
  const int clientTop = top + FScanSpeed->height();
  // Replaces the client position the base class has just set. With a 75 pixel scan panel the
  // client starts at 69 + 75 = 144, directly below it, while HeaderHeight() counts 154.
  FClient->setGeometry(0, clientTop, width(), std::max(0, height() - clientTop));
}

}  // namespace vsk
