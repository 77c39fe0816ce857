#pragma once
// Helpers of the tests that drive controls: a shown top-level host on the offscreen platform,
// mouse drags sent as events, grabs as images for the pixel helpers of
// tests/foundation/draw/RenderTest.h, and a step run in a modal dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "tests/foundation/draw/RenderTest.h"

namespace vsk::test {

// A shown top-level widget of the given size that controls under test are parented to.
inline std::unique_ptr<QWidget> ShownHost(int w, int h) {
  auto host = std::make_unique<QWidget>();
  host->resize(w, h);
  host->show();
  if (!QTest::qWaitForWindowExposed(host.get(), 5000)) return nullptr;
  // The pointer of the window system enters the new window once: let that happen before a
  // test moves the mouse, so no late enter or leave event undoes the test's hover.
  QTest::mouseMove(host.get(), QPoint(0, 0));
  QCoreApplication::processEvents();
  return host;
}

// A mouse event sent straight to the widget, with the buttons held during it.
inline void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// A left-button drag in steps, with real press, move and release events: the moves carry the
// held button, as a drag of a marker or a band needs.
inline void DragInSteps(QWidget* w, QPoint from, QPoint to, int steps = 4) {
  SendMouse(w, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
  SendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  for (int i = 1; i <= steps; ++i)
    SendMouse(w, QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton);
  SendMouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// What the widget draws now, at one image pixel per widget pixel.
inline QImage Grab(QWidget& w) {
  return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The first modal window other than `outer` (none: any) gets `step`; see WhenModalShown.
inline void WhenModalShownOtherThan(QPointer<QWidget> outer, std::function<void(QWidget*)> step,
                                    int timeoutMs) {
  auto* timer = new QTimer(qApp);
  auto waited = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, qApp, [timer, waited, outer, step, timeoutMs] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal == outer.data()) modal = nullptr;
    // A dialog is the user's once the window system has made it the active window: before that
    // its focus widget has no focus (a loaded machine can run the step's tick first).
    const bool ready = modal != nullptr && modal->isActiveWindow();
    if (!ready && (*waited += 10) <= timeoutMs) return;
    timer->stop();
    timer->deleteLater();
    if (!modal) {
      ADD_FAILURE() << "no modal dialog within " << timeoutMs << " ms";
      return;
    }
    QPointer<QWidget> shown(modal);
    step(modal);
    QTimer::singleShot(timeoutMs, qApp, [shown] {
      if (!shown || !shown->isVisible()) return;
      ADD_FAILURE() << "the dialog was not closed";
      if (auto* d = qobject_cast<QDialog*>(shown.data())) d->reject();
    });
  });
  timer->start(10);
}

// Runs `step` with the modal dialog once one is shown and active (call it just before the call
// that opens the dialog). The test fails when no dialog comes within the deadline, or when the
// dialog is still open a deadline after the step; such a dialog is rejected, so no test hangs.
inline void WhenModalShown(std::function<void(QWidget*)> step, int timeoutMs = 600000) {
  WhenModalShownOtherThan(nullptr, std::move(step), timeoutMs);
}

// As WhenModalShown, for a dialog that the modal window active now opens: waits for a modal window
// other than that one.
inline void WhenNestedModalShown(std::function<void(QWidget*)> step, int timeoutMs = 600000) {
  WhenModalShownOtherThan(QApplication::activeModalWidget(), std::move(step), timeoutMs);
}

}  // namespace vsk::test
