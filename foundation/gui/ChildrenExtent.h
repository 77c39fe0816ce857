#pragma once
// Keeps a widget at least as large as what its children cover, so that a scroll area around it
// scrolls to all of them (the children place and size themselves, without a layout). Owned by
// the widget; only the directions given are kept.

#include <QChildEvent>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace vsk {

class TChildrenExtent : public QObject {
 public:
  explicit TChildrenExtent(QWidget* Host, Qt::Orientations Directions = Qt::Horizontal | Qt::Vertical)
      : QObject(Host), FHost(Host), FDirections(Directions) {
    for (QObject* child : Host->children())
      if (child->isWidgetType()) child->installEventFilter(this);
    Host->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == FHost && event->type() == QEvent::ChildAdded)
      if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
        child->installEventFilter(this);
    if (watched != FHost && (event->type() == QEvent::Resize || event->type() == QEvent::Move ||
                             event->type() == QEvent::Show || event->type() == QEvent::Hide))
      QTimer::singleShot(0, this, [this] { Update(); });
    return false;
  }

 private:
  void Update() {
    QSize extent(0, 0);
    for (QObject* child : FHost->children())
      if (auto* w = qobject_cast<QWidget*>(child); w != nullptr && !w->isHidden())
        extent = extent.expandedTo(QSize(w->x() + w->width(), w->y() + w->height()));
    if (FDirections & Qt::Horizontal) FHost->setMinimumWidth(extent.width());
    if (FDirections & Qt::Vertical) FHost->setMinimumHeight(extent.height());
  }
  QWidget* FHost;
  Qt::Orientations FDirections;
};

}  // namespace vsk
