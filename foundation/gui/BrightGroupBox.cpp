/*
 * Provides a captioned, collapsible frame whose contents sit on an inner client panel, and a
 * container that swaps a form's ordinary group boxes for such frames. The container moves the
 * children of each group box to the client panel of a new box, copies its caption, name, hint and
 * alignment, and hides the original. A box fits its client panel in its resize handler, where a
 * box taken over from a group box also corrects its children's positions once. Inverting the
 * brightness runs from the container down through nested boxes.
 */
#include "foundation/gui/BrightGroupBox.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPainter>

#include <vector>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/ControlDrawing.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/ControlHint.h"

namespace vsk {

namespace {

// Children are moved in place: a widget that was shown is shown again on its new parent.
void MoveTo(QWidget* w, QWidget* parent) {
  // Read before setParent, which hides the widget and moves it to the origin of the new parent;
  // the position is saved for the same reason.
  const bool wasHidden = IsExplicitlyHidden(w);
  const QPoint pos = w->pos();
  w->setParent(parent);
  w->move(pos);
  w->setVisible(!wasHidden);
}

// Returns a copy of the list, so callers can give the widgets a new parent while looping. Child
// windows such as dialogs are left out.
std::vector<QWidget*> ChildWidgets(const QWidget* parent) {
  std::vector<QWidget*> r;
  for (QObject* o : parent->children())
    if (o->isWidgetType() && !static_cast<QWidget*>(o)->isWindow()) r.push_back(static_cast<QWidget*>(o));
  return r;
}

}  // namespace

TBrightGroupBox::TBrightGroupBox(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  FClientPanel = new TClientPanel(this);
  FClientPanel->setObjectName(QStringLiteral("ClientPanel"));
  FClientPanel->SetBackground(false);
}

void TBrightGroupBox::SetCaption(const QString& caption) {
  FCaption = caption;
  FNeedsRedraw = true;
  update();
}

void TBrightGroupBox::SetBorderWidth(int32_t width) {
  FBorderWidth = std::max(0, width);
  FNeedsRedraw = true;
  update();
}

int TBrightGroupBox::TextHeightBar() const {
  return QFontMetrics(font()).height();
}

void TBrightGroupBox::SetHasBrightBackground(bool value) {
  FHasBrightBackground = value;
  FClientPanel->SetBackground(value);
  FNeedsRedraw = true;
  update();
}

void TBrightGroupBox::SetIsCollapsible(bool value) {
  FIsCollapsible = value;
  FNeedsRedraw = true;
  update();
}

void TBrightGroupBox::SetCollapsed(bool value) {
  // Set before the resize below, whose handler chooses the height by this state.
  FCollapsed = value;
  FNeedsRedraw = true;
  FClientPanel->setVisible(!value);
  if (value)
    resize(width(), FClientPanel->y());
  else
    resize(width(), FClientPanel->y() + FClientPanel->height() + FBorderWidth + 2);
  update();
}

// Each nested box flips its own state, so a box that contrasts with the one around it still does
// afterwards. Both levels are searched, the box itself and its client panel.
void TBrightGroupBox::InvertBrightness() {
  SetHasBrightBackground(!FHasBrightBackground);
  for (const QWidget* parent : {static_cast<const QWidget*>(this), static_cast<const QWidget*>(FClientPanel)})
    for (QWidget* w : ChildWidgets(parent))
      if (auto* box = qobject_cast<TBrightGroupBox*>(w)) box->InvertBrightness();
}

// The border width is a gap inside the widget's own bounds, on the side facing the next stacked
// box. With a height of 100 and a border of 8, the frame covers rows 0 to 91 when aligned to the
// top and 8 to 99 at the bottom.
QRect TBrightGroupBox::RectWithSpacer() const {
  QRect r = rect();
  const TAlign a = GetAlign(this);
  if (a == alBottom) r.setTop(r.top() + FBorderWidth);
  if (a == alTop) r.setBottom(r.bottom() - FBorderWidth);
  return r;
}

int TBrightGroupBox::TopClientArea() const {
  // The offset is measured with a painter; a one-pixel image supplies one outside a paint event.
  QImage scratch(1, 1, QImage::Format_RGB32);
  QPainter p(&scratch);
  return RectWithSpacer().top() + GetClientAreaYOffset(p, &font());
}

void TBrightGroupBox::Redraw() {
  FDBBmp = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  QPainter p(&FDBBmp);
  p.setFont(font());
  FillRect(p, rect(), StyleColors().Panel);
  DrawGroupFrame(p, RectWithSpacer(), FCaption, FHasBrightBackground, FIsCollapsible, Collapsed());
}

void TBrightGroupBox::paintEvent(QPaintEvent*) {
  if (FNeedsRedraw || FDBBmp.size() != size()) Redraw();
  QPainter(this).drawImage(0, 0, FDBBmp);
}

void TBrightGroupBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int clientTop = TopClientArea() + 3;
  FClientPanel->setGeometry(kClientInset, clientTop, std::max(0, width() - 2 * kClientInset),
                            FClientPanel->height());
  if (Collapsed())
    resize(width(), clientTop + FBorderWidth + 2);
  else if (GetAlign(this) == alBottom)
    FClientPanel->resize(FClientPanel->width(), std::max(0, height() - clientTop - 2));
  else
    FClientPanel->resize(FClientPanel->width(), std::max(0, height() - FBorderWidth - clientTop - 2));
  if (FNeedsTopAdjustment) {
    // Cleared first, because the resize below can enter this handler again and would repeat the
    // adjustment.
    FNeedsTopAdjustment = false;
    const int th = TextHeightBar();
    resize(width(), height() + th / 3);
    // The children still have positions counted from the top of the old group box, title included,
    // while the client panel starts below the caption. With a text height of 16 they move up by 15
    // and the box grows by 5.
    for (QWidget* w : ChildWidgets(FClientPanel)) w->move(w->x(), w->y() - (th - 1));
    // The box grew after its parent stacked it: the boxes below it move down with it, or the
    // next one's caption lies under this box's bottom.
    if (QWidget* parent = parentWidget(); parent != nullptr && GetAlign(this) != alNone) AlignControls(parent);
  }
  FNeedsRedraw = true;
}

bool TBrightGroupBox::OverCollapser(const QPoint& p) const {
  const QFontMetrics fm(font());
  // The sensitive area is the top left corner, as wide as the text "V_" and one line high.
  return p.x() < fm.horizontalAdvance(QStringLiteral("V_")) && p.y() < fm.height();
}

void TBrightGroupBox::mouseMoveEvent(QMouseEvent* event) {
  FIsOverCollapser = OverCollapser(event->position().toPoint());
}

void TBrightGroupBox::mousePressEvent(QMouseEvent* event) {
  FIsOverCollapser = OverCollapser(event->position().toPoint());
  FPressedOnCollapser = event->button() == Qt::LeftButton && FIsOverCollapser;
}

// Toggles only when the left button went down and came up on the collapser; dragging off it before
// release cancels.
void TBrightGroupBox::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = FPressedOnCollapser && event->button() == Qt::LeftButton;
  FPressedOnCollapser = false;
  FIsOverCollapser = OverCollapser(event->position().toPoint());
  if (click && FIsCollapsible && FIsOverCollapser) SetCollapsed(!Collapsed());
}

TGroupBoxArranger::TGroupBoxArranger(QWidget* parent, bool getAllGroupBoxes) : QWidget(parent) {
  if (parent) setFont(parent->font());
  // Must come before the group boxes are taken over, since each new box reads its border width
  // from here.
  SetAlignBorderWidth(this, 8);
  if (getAllGroupBoxes) {
    SetAlign(this, alClient);
  } else {
    SetAutoHeight(this, true);
    SetAlign(this, alBottom);
  }
  if (getAllGroupBoxes) CannibalizeAllGroupBoxes();
}

int32_t TGroupBoxArranger::BorderWidth() const {
  return AlignBorderWidth(this);
}

void TGroupBoxArranger::SetBorderWidth(int32_t width) {
  SetAlignBorderWidth(this, width);
  for (QWidget* w : ChildWidgets(this))
    if (auto* box = qobject_cast<TBrightGroupBox*>(w)) {
      // Uses the box's old border width, so it has to run before the new one is set. Going from 8
      // to 12 makes a box of 130 high 134.
      box->resize(box->width(), width + box->height() - box->BorderWidth());
      box->SetBorderWidth(width);
    }
}

void TGroupBoxArranger::InvertBrightness() {
  FHasBrightBackground = !FHasBrightBackground;
  for (QWidget* w : ChildWidgets(this))
    if (auto* box = qobject_cast<TBrightGroupBox*>(w)) box->InvertBrightness();
  update();
}

void TGroupBoxArranger::CannibalizeAllGroupBoxes() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  const std::vector<QWidget*> controls = ChildWidgets(parent);
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    QWidget* c = *it;
    if (c == this) continue;
    auto* group = qobject_cast<QGroupBox*>(c);
    if (!group) {
      MoveTo(c, this);
      continue;
    }
    auto* box = new TBrightGroupBox(this);
    box->SetBorderWidth(BorderWidth());
    // Taller than the group box by the gap that the new box keeps inside its bounds: 100 becomes
    // 108 with a border of 8.
    box->setGeometry(group->x(), group->y(), group->width(), group->height() + BorderWidth());
    box->setProperty("tag", group->property("tag"));
    CopyControlHint(group, box);
    // The box the user sees answers to the form's name of the group box (scripts, help); the
    // emptied, hidden group box gives it up.
    box->setObjectName(group->objectName());
    group->setObjectName(QString());
    box->SetCaption(group->title().trimmed());
    const std::vector<QWidget*> children = ChildWidgets(group);
    for (auto ci = children.rbegin(); ci != children.rend(); ++ci) MoveTo(*ci, box->ClientPanel());
    // Set after the children have moved in and before the box is shown, since the adjustment acts
    // on the client panel's children at the next resize event.
    box->SetNeedsTopAdjustment(true);
    // Asks for an explicit hide rather than isVisible(), which is false for every control while
    // the form is not yet shown.
    box->setVisible(!IsExplicitlyHidden(group));
    if (GetAlign(group) != alNone) SetAlign(box, GetAlign(group));
    // Comes after the check above, which would otherwise find each group box hidden. The emptied
    // group box stays a child of the form and is not deleted.
    group->hide();
  }
}

void TGroupBoxArranger::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TColor panel = StyleColors().Panel;
  FillRect(p, rect(), FHasBrightBackground ? IntermediateColor(clWhite, panel, 0.1) : panel);
}

}  // namespace vsk
