#pragma once
// Drags in tests of controls: the offscreen platform ends every Qt drag at once, so tests run
// the drags themselves and drop where they choose, as Qt's drag and drop would.

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <memory>

#include "foundation/gui/DragDrop.h"

namespace vsk::test {

// While it lives, drags that controls start are run by `run` instead of Qt's drag and drop.
class TScriptedDrags {
 public:
  explicit TScriptedDrags(TDragRunner run) : FPrevious(SetDragRunner(std::move(run))) {}
  ~TScriptedDrags() { SetDragRunner(std::move(FPrevious)); }

 private:
  TDragRunner FPrevious;
};

// What Qt's drag and drop does over a widget that takes drops: enter and move at `local`, and
// the drop when the move was accepted; the drag ends where the pointer is.
inline TDragEnd DropOn(QWidget* target, QPoint local, TControlDragObject& drag) {
  TDragEnd end;
  end.ScreenPos = target->mapToGlobal(local);
  std::unique_ptr<QMimeData> data(drag.CreateMimeData());
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(local, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return end;
  QDragMoveEvent move(local, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &move);
  if (!move.isAccepted()) return end;
  QDropEvent drop(local, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  end.HasTarget = drop.isAccepted();
  return end;
}

}  // namespace vsk::test
