#pragma once
// The on-screen surface of a live view: paints the view's finished buffer and passes mouse and
// wheel to it; a wheel the view does not take goes on to the parent, so that it scrolls.

#include <QWidget>

#include "liveview/LiveViewBase.h"

namespace vsk {

class TWheelPaintBox : public QWidget, public ILiveSurface {
  Q_OBJECT
 public:
  explicit TWheelPaintBox(TLiveViewBase* View, QWidget* Parent = nullptr);
  ~TWheelPaintBox() override;
  TLiveViewBase* View() const { return FView; }

  void Invalidate() override { update(); }
  void ViewGone() override { FView = nullptr; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  TLiveViewBase* FView;
};

}  // namespace vsk
