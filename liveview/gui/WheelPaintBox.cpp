/*
 * Connects a Qt widget to a live view: the constructor registers the box as the view's surface,
 * paint and input events are forwarded, and the destructor takes the registration back. The box
 * does not own the view; ViewGone clears FView, so the handlers test it before use.
 */
#include "liveview/gui/WheelPaintBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include "liveview/ImageLive.h"

namespace vsk {

TWheelPaintBox::TWheelPaintBox(TLiveViewBase* View, QWidget* Parent) : QWidget(Parent), FView(View) {
  setMouseTracking(true);
  // Qt then skips erasing the background, so paintEvent has to cover the whole area itself, with
  // or without a view.
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (FView) FView->SetSurface(this);
}

TWheelPaintBox::~TWheelPaintBox() {
  // Another box may have become the view's surface meanwhile, and its registration must stay.
  if (FView && FView->Surface() == this) FView->SetSurface(nullptr);
}

void TWheelPaintBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!FView) {
    p.fillRect(rect(), ToQColor(kLivePanelColor));
    return;
  }
  FView->MainPaintEvent(p, size());
}

void TWheelPaintBox::wheelEvent(QWheelEvent* e) {
  if (FView && FView->MouseWheel(e->modifiers(), e->angleDelta().y(), e->position().toPoint()))
    e->accept();
  else
    e->ignore();
}

void TWheelPaintBox::mousePressEvent(QMouseEvent* e) {
  if (parentWidget()) parentWidget()->setFocus();
  if (FView) FView->MouseDown(e->button(), e->modifiers(), e->position().toPoint());
}

void TWheelPaintBox::mouseMoveEvent(QMouseEvent* e) {
  if (!FView) return;
  const QPoint p = e->position().toPoint();
  FView->MouseMove(e->modifiers(), p);
  if (auto* image = dynamic_cast<TImageLive*>(FView)) {
    int32_t code = -1;
    const std::string hint = image->UpdateHint(p, code);
    // Shows the part before '|': "a|b" gives "a", and a hint without '|' is shown whole because
    // find returns npos.
    const QString text = QString::fromStdString(hint.substr(0, hint.find('|')));
    setToolTip(text);
    const bool overText = image->WidthRectNow().contains(p) || image->HeightRectNow().contains(p);
    setCursor(image->Panning() ? Qt::SizeAllCursor : overText ? Qt::IBeamCursor : Qt::ArrowCursor);
  }
}

void TWheelPaintBox::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (FView) FView->MouseUp(e->button(), e->modifiers(), p);
  // A click is the left button let go over the surface.
  if (FView && e->button() == Qt::LeftButton && rect().contains(p)) FView->MouseClick(p);
  unsetCursor();
}

// Qt sends the second press of a double click as this event in place of a press, so MouseDown is
// passed on here too and the view gets a down for each up.
void TWheelPaintBox::mouseDoubleClickEvent(QMouseEvent* e) {
  if (parentWidget()) parentWidget()->setFocus();
  if (!FView) return;
  FView->MouseDown(e->button(), e->modifiers(), e->position().toPoint());
  if (e->button() == Qt::LeftButton) FView->MouseDblClick(e->position().toPoint());
}

void TWheelPaintBox::leaveEvent(QEvent*) {
  if (FView) FView->MouseLeave();
}

}  // namespace vsk
