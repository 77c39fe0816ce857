#pragma once
// A window as the user finds it on a given screen: shown under the program's placement rule,
// inside the screen with every control in reach, and a control below the edge of a scroll area
// brought into sight with the mouse wheel.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QMargins>
#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <functional>
#include <string>

#include "foundation/gui/WindowPlacement.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk::test {

// Whether this process runs on the screen of SmallScreenPlatform.
inline bool OnASmallScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr && screen->availableGeometry() == QRect(0, 0, 1280, 800);
}

// Shows the window with the program's placement rule installed, as the program shows its windows,
// and gives the placement's report of it (empty when none came).
inline std::string ShowPlaced(QWidget& Window) {
  std::string report;
  QObject* filter =
      InstallWindowPlacement(qApp, {}, [&](const std::string& Report, bool) { report = Report; });
  Window.show();
  const bool reported = QTest::qWaitFor([&] { return !report.empty(); }, 600000);
  delete filter;
  EXPECT_TRUE(reported) << "no placement of " << Window.windowTitle().toStdString();
  return report;
}

// The window's frame lies inside the available area of its screen and every control can be
// reached there: none cut by an edge nor covered by another widget.
inline void ExpectEveryControlInReach(const QWidget& Window) {
  const QRect area = AvailableAreaFor(&Window);
  EXPECT_TRUE(area.contains(Window.frameGeometry()))
      << Window.frameGeometry().x() << "," << Window.frameGeometry().y() << " "
      << Window.frameGeometry().width() << " x " << Window.frameGeometry().height();
  EXPECT_TRUE(ControlsOutOfSight(&Window).empty()) << PlacementReport(&Window);
}

// A desktop window manager's frame: a title bar and borders. The offscreen platform's frames are
// two pixels all round, and an X11 window manager tells its frame only once it has framed a
// window, so that the program places a window it shows first under the frame it expects.
inline const QMargins kTitleBarFrame(4, 30, 4, 4);

// The shown window placed on its screen as the program's rule places it under kTitleBarFrame, and
// checked there: its smallest size fits the available area with that frame, and every control
// can be reached at the size it takes, none cut by an edge nor covered by another widget.
inline void ExpectInReachUnderATitleBar(QWidget& Window) {
  const QRect area = AvailableAreaFor(&Window);
  const QSize min = MinimumClientSize(&Window);
  EXPECT_LE(min.width() + kTitleBarFrame.left() + kTitleBarFrame.right(), area.width());
  EXPECT_LE(min.height() + kTitleBarFrame.top() + kTitleBarFrame.bottom(), area.height())
      << Window.windowTitle().toStdString() << ": smallest height " << min.height();
  Window.setGeometry(FitWindowIntoArea(Window.geometry(), kTitleBarFrame, min, area));
  QCoreApplication::processEvents();
  EXPECT_TRUE(ControlsOutOfSight(&Window).empty()) << "under a title bar: " << PlacementReport(&Window);
}

namespace detail {

// Whether the control's whole rectangle lies in sight within the viewport.
inline bool InViewport(const QWidget* Control, const QWidget* Viewport) {
  return Viewport->rect().contains(QRect(Control->mapTo(Viewport, QPoint(0, 0)), Control->size()));
}

// A point of the viewport where the wheel reaches the scroll area: over none of the widgets that
// take the wheel themselves (spin boxes, combo boxes, sliders, inner scroll areas); (-1, -1) when
// there is none.
inline QPoint WheelSpot(QWidget* Viewport) {
  for (int y = 0; y < Viewport->height(); y += 4)
    for (int x = 0; x < Viewport->width(); x += 4) {
      const QWidget* hit = Viewport->childAt(x, y);
      if (hit == nullptr) return QPoint(x, y);
      if ((hit->focusPolicy() & Qt::WheelFocus) != Qt::WheelFocus &&
          qobject_cast<const QAbstractSlider*>(hit) == nullptr &&
          qobject_cast<const QAbstractScrollArea*>(hit) == nullptr)
        return QPoint(x, y);
    }
  return QPoint(-1, -1);
}

}  // namespace detail

// Turns the mouse wheel over the scroll area around the control, one notch at a time, until the
// whole control lies in sight, the scroll bar is at its end or a notch moves it no more. Returns
// the notches turned, -1 when the control lies in no scroll area or the wheel finds no spot to
// turn on.
inline int WheelIntoSight(QWidget* Control) {
  QAbstractScrollArea* area = nullptr;
  for (QWidget* w = Control->parentWidget(); w != nullptr && area == nullptr; w = w->parentWidget())
    area = qobject_cast<QAbstractScrollArea*>(w);
  if (area == nullptr) return -1;
  QWidget* viewport = area->viewport();
  QScrollBar* bar = area->verticalScrollBar();
  int notches = 0;
  for (int last = -1;
       !detail::InViewport(Control, viewport) && bar->value() < bar->maximum() && bar->value() != last;) {
    last = bar->value();
    const QPoint at = detail::WheelSpot(viewport);
    if (at.x() < 0) return -1;
    // To the viewport, where the wheel under the spot ends up: a sent wheel event does not go on
    // from the widget under the spot to its parents as one from the window system does.
    QWheelEvent wheel(QPointF(at), viewport->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    QCoreApplication::processEvents();
    ++notches;
  }
  return notches;
}

// Whether what the window draws at the control's centre is what the control draws there, and the
// control's whole rectangle is in its visible region.
inline bool DrawnInWindow(QWidget& Window, QWidget& Control) {
  const QPoint centre = Control.rect().center();
  const QImage window = Grab(Window), control = Grab(Control);
  const QPoint at = Control.mapTo(&Window, centre);
  return window.rect().contains(at) && window.pixel(at) == control.pixel(centre) &&
         Control.visibleRegion().boundingRect() == Control.rect();
}

// The window shown as the program shows it, then filled by `Load`, checked there: inside its screen
// with every control in reach, also under a title bar. `Name` names the grabs that SaveRender
// keeps.
inline void ExpectInReachWhenPlaced(QWidget& Window, const std::function<void()>& Load, const std::string& Name) {
  SCOPED_TRACE(Name);
  const std::string report = ShowPlaced(Window);
  EXPECT_NE(report.find(" 0 controls out of sight"), std::string::npos) << report;
  Load();
  if (::testing::Test::HasFatalFailure()) return;
  ExpectEveryControlInReach(Window);
  const QRect placed = Window.geometry();
  ExpectInReachUnderATitleBar(Window);
  SaveRender(Grab(Window), Name + "_under_a_title_bar");
  Window.setGeometry(placed);
  QCoreApplication::processEvents();
  SaveRender(Grab(Window), Name);
}

// The same, and `Last` (the last control of a scrolled column, out of sight at first) brought
// into sight by the wheel and drawn where it lies, grabbed once more after the wheel.
inline void ExpectInReachWhenPlaced(QWidget& Window, const std::function<void()>& Load, QWidget& Last,
                                    const std::string& Name) {
  ExpectInReachWhenPlaced(Window, Load, Name);
  if (::testing::Test::HasFatalFailure()) return;
  SCOPED_TRACE(Name);
  EXPECT_GT(WheelIntoSight(&Last), 0);
  EXPECT_TRUE(DrawnInWindow(Window, Last));
  ExpectEveryControlInReach(Window);
  SaveRender(Grab(Window), Name + "_scrolled");
}

}  // namespace vsk::test
