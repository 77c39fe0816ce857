#pragma once
// Runs a handler on every resize of a widget, as a form's OnResize event does; owned by the
// widget, so it goes with it.

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <functional>
#include <utility>

namespace vsk {

class TResizeWatch : public QObject {
 public:
  TResizeWatch(QWidget* Watched, std::function<void()> OnResize)
      : QObject(Watched), FOnResize(std::move(OnResize)) {
    Watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Resize) FOnResize();
    return false;
  }

 private:
  std::function<void()> FOnResize;
};

}  // namespace vsk
