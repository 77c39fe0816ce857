#pragma once
// Helpers of the tests that drive controls: a shown top-level host on the offscreen platform,
// and grabs as images for the pixel helpers of tests/foundation/draw/RenderTest.h.

#include <QTest>
#include <QWidget>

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

// What the widget draws now, at one image pixel per widget pixel.
inline QImage Grab(QWidget& w) {
  return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace vsk::test
