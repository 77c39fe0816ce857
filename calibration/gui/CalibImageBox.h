#pragma once
// The image area of the calibration windows that work on dropped overview images: it hands
// painting, the left mouse button and drops of overview image entries to its window, which has
// MainGFXPaint, MainGFXMouseDown/Move/Up, MainGFXDragOver and MainGFXDragDrop.

#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "foundation/gui/DragDrop.h"
#include "overview/gui/ObjectEntry.h"
#include "overview/gui/OverviewMenu.h"

namespace vsk {

// The image entry an overview entry drag carries; null for any other drag.
inline overview::TBitmapEntry* DraggedBitmapEntry(TControlDragObject* Source) {
  auto* drag = dynamic_cast<overview::TEntryDropObject*>(Source);
  return drag != nullptr ? dynamic_cast<overview::TBitmapEntry*>(drag->Entry()) : nullptr;
}

template <class TOwner>
class TCalibImageBox : public QWidget {
 public:
  explicit TCalibImageBox(TOwner* Owner) : QWidget(Owner), FOwner(Owner) {
    setAcceptDrops(true);
    setMouseTracking(true);
    setMinimumSize(300, 300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    FOwner->MainGFXPaint(p);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (focusPolicy() & Qt::ClickFocus) setFocus(Qt::MouseFocusReason);
    if (e->button() == Qt::LeftButton) FOwner->MainGFXMouseDown(e->position().toPoint());
  }
  void mouseMoveEvent(QMouseEvent* e) override { FOwner->MainGFXMouseMove(e->position().toPoint()); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) FOwner->MainGFXMouseUp();
  }
  void dragEnterEvent(QDragEnterEvent* e) override { Offer(e); }
  void dragMoveEvent(QDragMoveEvent* e) override { Offer(e); }
  void dropEvent(QDropEvent* e) override {
    TControlDragObject* source = TControlDragObject::FromMimeData(e->mimeData());
    if (!FOwner->MainGFXDragOver(source)) return e->ignore();
    e->acceptProposedAction();
    FOwner->MainGFXDragDrop(source);
  }

 private:
  void Offer(QDropEvent* e) {
    if (FOwner->MainGFXDragOver(TControlDragObject::FromMimeData(e->mimeData())))
      e->acceptProposedAction();
    else
      e->ignore();
  }
  TOwner* FOwner;
};

}  // namespace vsk
