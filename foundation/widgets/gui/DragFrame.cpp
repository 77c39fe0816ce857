/*
 * Implements a settings row, a name label beside a value panel, that can be dragged and can exist
 * as a main frame with any number of copies. The main frame lists its copies in FChilds and each
 * copy points back through FMainFrame. Copies report the main frame's names, visibility and
 * enabled state are passed both ways, status goes from the main frame down and change events go up
 * to it. Mouse events of the frame and its controls arrive through eventFilter, which feeds the
 * Frame... methods that start, run and finish a drag. The destructor cuts all these links and
 * tells the owning group.
 */
#include "foundation/widgets/gui/DragFrame.h"

#include <QEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/SharedImages.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/widgets/gui/ConfigPanel.h"

namespace vsk {

namespace {

// The number of frames created in the run: the next frame's sort index.
int32_t gFrameCounter = 0;

// A drag may start once the mouse has moved more than this (|dx| + |dy|) with a button down.
constexpr int kDragDistance = 2;
// The pause after a leave gives the enter of a neighbouring control time to stop the timer, so the
// icon does not flicker.
constexpr int kHideIconMs = 50;

}  // namespace

TDragFrame* TFrameDropObject::Frame() const {
  return qobject_cast<TDragFrame*>(Control());
}

bool ConfirmRemoval(QWidget* parent, const QString& question) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), question,
                  QMessageBox::Yes | QMessageBox::No, parent ? parent->window() : nullptr);
  box.setDefaultButton(QMessageBox::No);
  // exec runs its own event loop, in which the calling widget may be destroyed; callers hold a
  // QPointer to themselves and check it afterwards.
  return box.exec() == QMessageBox::Yes;
}

TStatusLight::TStatusLight(QWidget* parent) : QWidget(parent) {
  // The light lets presses through to the label panel below, so a drag can start on it too.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TStatusLight::SetColors(const TStatusLightColors& colors) {
  FColors = colors;
  update();
}

void TStatusLight::paintEvent(QPaintEvent*) {
  // A circle as large as the shorter side, centred.
  const int d = std::min(width(), height());
  if (d <= 0) return;
  QPainter p(this);
  SetPen(p, FColors.Outline, 1);
  SetBrush(p, FColors.Fill);
  // In a widget 30 wide and 12 high the circle has diameter 12 and starts at x = 9.
  Ellipse(p, QRect((width() - d) / 2, (height() - d) / 2, d, d));
}

TDragFrame::TDragFrame(QWidget* parent) : QWidget(parent), FIdx(gFrameCounter++) {
  resize(FrameDesignWidth, FrameDesignHeight);
  // Names and labels in the style's text colour on the panels' dark tone.
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, ToQColor(StyleColors().WindowText));
  setPalette(pal);
  FLabelPanel = new QWidget(this);
  FLabelPanel->setObjectName(QStringLiteral("LabelPanel"));
  FLabelPanel->resize(LabelDesignWidth, FrameDesignHeight);
  SetAlign(FLabelPanel, alLeft);
  FValuePanel = new QWidget(this);
  FValuePanel->setObjectName(QStringLiteral("ValuePanel"));
  SetAlign(FValuePanel, alClient);
  FNameLabel = new QLabel(FLabelPanel);
  FNameLabel->setObjectName(QStringLiteral("NameLabel"));
  // Fills the same area as the value panel; SetIsEnabled shows one of the two and hides the other.
  FPnlDisabled = new QWidget(this);
  FPnlDisabled->setObjectName(QStringLiteral("PnlDisabled"));
  FPnlDisabled->hide();
  SetAlign(FPnlDisabled, alClient);
  FLblDisabled = new QLabel(QStringLiteral("not applicable"), FPnlDisabled);
  FLblDisabled->setObjectName(QStringLiteral("lblDisabled"));
  FLblDisabled->setAlignment(Qt::AlignCenter);
  SetAlign(FLblDisabled, alClient);
  FShape1 = new TStatusLight(FLabelPanel);
  FShape1->setObjectName(QStringLiteral("Shape1"));
  FShape1->hide();
  FDragIconPanel = new QWidget(FLabelPanel);
  FDragIconPanel->setObjectName(QStringLiteral("DragIconPanel"));
  FDragIconPanel->resize(32, 32);
  FDragIconPanel->hide();
  FIconDragable = new QLabel(FDragIconPanel);
  FIconDragable->setObjectName(QStringLiteral("IconDragable"));
  FIconDragable->setGeometry(0, 0, 32, 32);
  FIconDragable->setPixmap(QPixmap::fromImage(DragDropBitmap()));
  FHideDragableIconTimer = new QTimer(this);
  FHideDragableIconTimer->setInterval(kHideIconMs);
  connect(FHideDragableIconTimer, &QTimer::timeout, this, &TDragFrame::HideDragableIconTimerTimer);

  // The frame filters its own events as well, so a press on a bare spot of it counts like one on
  // its label.
  for (QWidget* w : {static_cast<QWidget*>(this), FLabelPanel, static_cast<QWidget*>(FNameLabel),
                     static_cast<QWidget*>(FIconDragable), FValuePanel, FPnlDisabled})
    HookDragHandlers(w);
  // These two calls use the label, the light and the icon panel, so they must follow the creation
  // of the controls.
  SetStatus(dfsNone);
  LabelPanelResize();
}

TDragFrame::~TDragFrame() {
  if (FMainFrame) {
    FMainFrame->RemoveChild(this);
  } else {
    RemoveFromGlobalList(this);
    // The copies outlive their main frame here: without the link they fall back to the names they
    // store themselves.
    for (TDragFrame* c : FChilds) c->FMainFrame = nullptr;
    FChilds.clear();
  }
  if (TConfigGroup* group = OwningGroup()) {
    // The frame is still a child of the client panel when FrameGone makes the group lay out again,
    // so it is hidden first.
    hide();
    group->FrameGone(this);
  }
  // Derived parts of the frame are already destroyed at this point; the handler can rely only on
  // what TDragFrame itself provides.
  if (FOnDestroy) FOnDestroy(this);
  FDragObject.reset();
}

TDragFrame* TDragFrame::CreateEmpty(QWidget* parent) const {
  return new TDragFrame(parent);
}

void TDragFrame::Assign(const TDragFrame* src) {
  if (!src) return;
  // The copy takes over the sort index, so it is ordered among other frames like its source.
  FIdx = src->FIdx;
  // Read through the getters, so a source that is itself a copy passes on the names of its main
  // frame.
  FBaseName = src->BaseName();
  FGroupName = src->GroupName();
  FNameLabel->setText(src->ValueName());
  LabelPanelResize();
  CopyControlHint(src, this);
  SetIsVisible(src->IsVisible());
  SetIsEnabled(src->IsEnabled());
}

void TDragFrame::AddChild(TDragFrame* copy) {
  // A frame that was its own main frame would make BaseName and the other name getters call
  // themselves without end.
  if (!copy || copy == this) return;
  if (std::find(FChilds.begin(), FChilds.end(), copy) == FChilds.end()) FChilds.push_back(copy);
  copy->FMainFrame = this;
}

void TDragFrame::RemoveChild(TDragFrame* copy) {
  if (!copy) return;
  // The link is cut only if it still points here; a copy that has since been given to another main
  // frame keeps it.
  if (copy->FMainFrame == this) copy->FMainFrame = nullptr;
  FChilds.erase(std::remove(FChilds.begin(), FChilds.end(), copy), FChilds.end());
}

// The list is emptied and each link cut before the delete, so the copy's destructor does not call
// back into RemoveChild while the loop runs.
void TDragFrame::RemoveAllChilds() {
  const std::vector<TDragFrame*> childs = std::move(FChilds);
  FChilds.clear();
  for (TDragFrame* c : childs) {
    c->FMainFrame = nullptr;
    delete c;
  }
}

QString TDragFrame::BaseName() const {
  return FMainFrame ? FMainFrame->BaseName() : FBaseName;
}

void TDragFrame::SetBaseName(const QString& value) {
  FBaseName = value;
}

QString TDragFrame::GroupName() const {
  return FMainFrame ? FMainFrame->GroupName() : FGroupName;
}

void TDragFrame::SetGroupName(const QString& value) {
  FGroupName = value;
  // On a copy the new name is only stored; GroupName goes on reporting the main frame's.
  if (FMainFrame) return;
  // Frames sit in the client panel of their group.
  auto groupOf = [](const TDragFrame* f) {
    QWidget* p = f->parentWidget();
    return p ? qobject_cast<TConfigGroup*>(p->parentWidget()) : nullptr;
  };
  if (TConfigGroup* g = groupOf(this)) g->SetCaption(value);
  for (TDragFrame* c : FChilds) {
    // A copy that already stores the name is skipped together with its box.
    if (c->FGroupName == value) continue;
    if (TConfigGroup* g = groupOf(c)) g->SetCaption(value);
    c->FGroupName = value;
  }
}

QString TDragFrame::ValueName() const {
  return FMainFrame ? FMainFrame->ValueName() : FNameLabel->text();
}

void TDragFrame::SetValueName(const QString& value) {
  FNameLabel->setText(value);
  LabelPanelResize();
}

// Tells whether the frame itself was hidden, not whether it is on screen: a frame in a window not
// yet shown still counts as visible.
bool TDragFrame::IsVisible() const {
  return !IsExplicitlyHidden(this);
}

// The comparisons end the recursion between main frame and copies. Hiding copy A hides the main
// frame, which then hides copy B but finds A already hidden and leaves it. Every frame reached
// this way lays out its own group.
void TDragFrame::SetIsVisible(bool value) {
  setVisible(value);
  if (FMainFrame) {
    if (FMainFrame->IsVisible() != value) FMainFrame->SetIsVisible(value);
  } else {
    // Loops over a copy of the list, so a change to FChilds during the calls does no harm to the
    // loop.
    for (TDragFrame* c : std::vector<TDragFrame*>(FChilds))
      if (c->IsVisible() != value) c->SetIsVisible(value);
  }
  if (TConfigGroup* g = OwningGroup()) g->RecalcSize();
}

bool TDragFrame::IsEnabled() const {
  // Asked relative to the frame, so a disabled window or group around it does not count.
  return FValuePanel->isEnabledTo(this);
}

// Passed between main frame and copies like the visibility, with the same comparisons to stop it.
void TDragFrame::SetIsEnabled(bool value) {
  FValuePanel->setEnabled(value);
  FValuePanel->setVisible(value);
  FPnlDisabled->setVisible(!value);
  if (FMainFrame) {
    if (FMainFrame->IsEnabled() != value) FMainFrame->SetIsEnabled(value);
  } else {
    for (TDragFrame* c : std::vector<TDragFrame*>(FChilds))
      if (c->IsEnabled() != value) c->SetIsEnabled(value);
  }
}

void TDragFrame::SetStatus(TDragFrameStatus value) {
  FStatus = value;
  // A status set on a copy stays with that copy; one set on the main frame overwrites those of all
  // copies.
  if (!FMainFrame)
    for (TDragFrame* c : FChilds) c->SetStatus(value);
  const TStatusLightColors colors = StatusLightColors(value, StyleColors().Panel);
  FShape1->SetColors(colors);
  FShape1->setVisible(colors.Shown);
}

TConfigGroup* TDragFrame::OwningGroup() const {
  QWidget* p = parentWidget();
  if (!p) return nullptr;
  if (auto* g = qobject_cast<TConfigGroup*>(p)) return g;
  auto* g = qobject_cast<TConfigGroup*>(p->parentWidget());
  // The grandparent counts only if the parent is its client panel, so a frame nested in another
  // child of the group is not taken for an entry.
  return g && g->ClientPanel() == p ? g : nullptr;
}

// A copy hands the event up, so FReports and the handler belong to the main frame, and either
// frame's FBlockEvents stops it. The report is counted even when no handler is set.
void TDragFrame::DoChangeEvent() {
  if (FBlockEvents) return;
  if (FMainFrame) {
    FMainFrame->DoChangeEvent();
    return;
  }
  ++FReports;
  if (FOnContentChange) FOnContentChange(this);
}

void TDragFrame::HookDragHandlers(QWidget* control, bool passEventsOn) {
  if (!control) return;
  // Hooking a control again only changes its flag, so FHooked holds one entry per control.
  for (auto& h : FHooked)
    if (h.first == control) {
      h.second = passEventsOn;
      return;
    }
  FHooked.emplace_back(control, passEventsOn);
  control->installEventFilter(this);
}

// With a one-line label 16 high, the light is lround(9.6) = 10 high and the name starts at x = 20.
// In a panel 32 high the label sits at y = 8 and the light at 8 + (16 - 10) / 2 = 11.
void TDragFrame::LabelPanelResize() {
  FNameLabel->setWordWrap(false);
  // Sized without wrapping first, so that lh is the height of a single line even if the name
  // wrapped before.
  FNameLabel->adjustSize();
  const int lh = FNameLabel->height();
  const int h = static_cast<int>(std::lround(0.6 * lh));
  const int left = 2 * 2 + lh;  // right of the status light: 2 px in, lh wide, 2 px after
  // A name wider than the panel breaks into lines within it instead of being cut at its edge.
  const int room = FLabelPanel->width() - left - 2;
  if (FNameLabel->width() > room && room > 0) {
    FNameLabel->setWordWrap(true);
    FNameLabel->resize(room, FNameLabel->heightForWidth(room));
  }
  FNameLabel->move(left, std::max(0, (FLabelPanel->height() - FNameLabel->height()) / 2));
  // The smaller height is used so that the light stands beside the first line of a wrapped name.
  const int top = FNameLabel->y() + (std::min(lh, FNameLabel->height()) - h) / 2;
  FShape1->setGeometry(2, top, lh, h);
  FDragIconPanel->move(0, std::max(0, (FLabelPanel->height() - FDragIconPanel->height()) / 2));
}

bool TDragFrame::eventFilter(QObject* watched, QEvent* event) {
  // Both resize checks come before the lookup and do not consume the event, so the layout follows
  // whether or not the panel is hooked.
  if (watched == FLabelPanel && event->type() == QEvent::Resize) LabelPanelResize();
  if (watched == FValuePanel && event->type() == QEvent::Resize) LayoutValuePanel();
  auto hooked =
      std::find_if(FHooked.begin(), FHooked.end(), [watched](auto& h) { return h.first == watched; });
  if (hooked == FHooked.end()) return QWidget::eventFilter(watched, event);
  // Copied now, because a drag run below may change FHooked or free the frame, and the iterator
  // would then be invalid.
  const bool passOn = hooked->second;
  auto* sender = static_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
      QPointer<TDragFrame> self(this);
      auto* me = static_cast<QMouseEvent*>(event);
      if (event->type() == QEvent::MouseButtonPress)
        FrameMouseDown(sender, me);
      else if (event->type() == QEvent::MouseButtonRelease)
        FrameMouseUp(sender, me);
      else
        FrameMouseMove(sender, me);
      // A drag may have ended with the frame freed: its controls must not see the event.
      if (!self) return true;
      // Returning true keeps the event from the control; only controls hooked with passEventsOn
      // still receive their mouse events.
      return !passOn;
    }
    case QEvent::Enter:
      FrameMouseEnter(sender);
      break;
    case QEvent::Leave:
      FrameMouseLeave(sender);
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void TDragFrame::FrameMouseDown(QWidget* sender, QMouseEvent* event) {
  if (FDragObject || !sender) return;
  FMouseDown = true;
  MouseDownPos = event->globalPosition().toPoint();
}

void TDragFrame::FrameMouseUp(QWidget*, QMouseEvent*) {
  FMouseDown = false;
}

void TDragFrame::FrameMouseMove(QWidget* sender, QMouseEvent* event) {
  if (!FMouseDown || FDragObject || !sender) return;
  const QPoint p = event->globalPosition().toPoint();
  // The sum of both axes counts: a move by (1, 1) is still a click, one by (2, 1) starts the drag.
  if (std::abs(p.x() - MouseDownPos.x()) + std::abs(p.y() - MouseDownPos.y()) <= kDragDistance) return;
  // Cleared before RunDrag, since the button release that ends the drag need not reach
  // FrameMouseUp.
  FMouseDown = false;
  QPointer<TDragFrame> self(this);
  FrameStartDrag(p);
  const TDragEnd end = RunDrag(*FDragObject);
  if (self) FrameEndDrag(end);
}

void TDragFrame::FrameMouseEnter(QWidget*) {
  FDragIconPanel->show();
  FDragIconPanel->raise();
  // Cancels a hide still pending from the control the pointer has just left.
  FHideDragableIconTimer->stop();
}

void TDragFrame::FrameMouseLeave(QWidget*) {
  FHideDragableIconTimer->start();
  FMouseDown = false;
}

void TDragFrame::HideDragableIconTimerTimer() {
  // Moving from one of the frame's controls onto another leaves the first without entering the
  // frame again: the handle stays while the pointer is over the frame.
  FHideDragableIconTimer->stop();
  if (!underMouse()) FDragIconPanel->hide();
}

void TDragFrame::FrameStartDrag(const QPoint& screenPos) {
  // The grab point in the frame's own coordinates becomes the hot spot of the drag object.
  const QPoint hot = mapFromGlobal(screenPos);
  FDragObject = TControlDragObject::CreateWithHotSpot<TFrameDropObject>(this, hot.x(), hot.y(), nullptr);
}

void TDragFrame::FrameEndDrag(const TDragEnd& end) {
  FDragObject.reset();
  // Only a copy can be dragged away. A main frame, a frame with FForbidRemove, a drop taken by a
  // target and a drop back onto the frame all leave everything as it was.
  if (end.HasTarget || !FMainFrame || FForbidRemove || rect().contains(mapFromGlobal(end.ScreenPos))) return;
  QPointer<TDragFrame> self(this);
  const bool yes = ConfirmRemoval(
      this, QStringLiteral("Remove Value ") + ValueName() + QStringLiteral(" from the list? "));
  if (!self || !yes) return;
  // Checked again, because the main frame may have been destroyed while the question was open.
  if (FMainFrame) FMainFrame->RemoveChild(this);
  // The frame is inside its own mouse handling: it goes once that has returned.
  hide();
  // Until then the frame stays in its group's list; the destructor takes it out through FrameGone.
  deleteLater();
}

}  // namespace vsk
