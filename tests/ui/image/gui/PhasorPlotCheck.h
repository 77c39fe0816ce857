#pragma once
// The phasor plot of a lifetime window as its grab shows it.

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "ui/image/gui/FLIMPlots.h"

namespace vsk::test {

// The phasor plot of a lifetime window draws its semicircle, 250 px across or more, with the room
// for its lifetime labels (its whole range of G and S) inside the plot: on the smallest screen it
// was a frame of 145 x 65 px whose labels the plot's edges cut. `Name` names the grab SaveRender
// keeps.
inline void ExpectAReadablePhasorPlot(TVMRPlotPanel* Panel, const THistogramPlot& Plot,
                                      const std::string& Name) {
  QWidget* panel = PanelWidget(Panel);
  const QImage shot = Grab(*panel);
  SaveRender(shot, Name);
  auto at = [&Plot](double g, double s) {
    const auto [px, py] = PhasorPlotPoint(Plot, g, s);
    return QPoint(px, py);
  };
  EXPECT_GE(at(1, 0).x() - at(0, 0).x(), 250) << "the semicircle's diameter";
  EXPECT_GE(at(0, 0).y() - at(0.5, 0.5).y(), 110) << "the semicircle's height";
  const QRect range(at(-0.1, 0.6), at(1.1, 0));
  EXPECT_TRUE(shot.rect().contains(range))
      << "G -0.1 to 1.1 and S 0 to 0.6 at " << range.x() << "," << range.y() << " " << range.width() << " x "
      << range.height() << " in a plot " << shot.width() << " x " << shot.height();
  // The arc is drawn where the phasors of single lifetimes lie: a light pixel within a pixel of
  // each of its points, on the plot's dark ground.
  constexpr int32_t kPoints = 24;
  int32_t missed = 0;
  for (int32_t k = 1; k < kPoints; ++k) {
    const double t = k * std::numbers::pi / kPoints;
    const QPoint p = at(0.5 - 0.5 * std::cos(t), 0.5 * std::sin(t));
    bool drawn = false;
    for (int32_t dx = -1; dx <= 1; ++dx)
      for (int32_t dy = -1; dy <= 1; ++dy)
        drawn =
            drawn || (shot.valid(p.x() + dx, p.y() + dy) && qGray(shot.pixel(p.x() + dx, p.y() + dy)) > 100);
    missed += !drawn;
  }
  EXPECT_EQ(missed, 0) << "of " << kPoints - 1 << " points of the semicircle";
  // Away from the arc, inside it, the ground stays dark.
  EXPECT_LT(qGray(shot.pixel(at(0.5, 0.02))), 100);
}

}  // namespace vsk::test
