/*
 * Renders one symbol at a time on a fresh canvas and samples single pixels at places worked out
 * from the symbol's geometry. Where exact pixels would say too little, two renders that differ in
 * one argument are compared, as a whole or in a part that must stay the same. DrawDetector also
 * reports through arrayRect where its array icon lies, and the tests check that result next to the
 * picture.
 */
#include "foundation/draw/SymbolDrawing.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <limits>

#include "foundation/draw/CanvasHelpers.h"
#include "tests/foundation/draw/RenderTest.h"

namespace vsk {
namespace {

using test::BoundsOf;
using test::Canvas;
using test::CountPixels;
using test::PixelAt;
using test::Render;

// Accepts yellow that is slightly mixed at smoothed edges, but not yellow dimmed halfway to black,
// whose red and green are near 128.
bool Yellowish(TColor c) {
  return GetRValue(c) > 200 && GetGValue(c) > 200 && GetBValue(c) < 60;
}

TEST(DrawRecommender, StarGrowsWithTheLevel) {
  auto star = [](float level) {
    return Render(42, 42, [level](QPainter& p) { DrawRecommender(p, 0, 0, 42, 42, level); });
  };
  const QImage none = star(0), full = star(2), half = star(0.5f);
  test::SaveRender(full, "RecommenderFull");
  EXPECT_EQ(test::CountPixelsIf(none, none.rect(), Yellowish), 0);
  EXPECT_EQ(PixelAt(none, 21, 21), clBlack);
  EXPECT_EQ(PixelAt(full, 21, 21), clYellow);
  // A star point straight up: R = 42 / 2.1 = 20, r = 18 above the centre.
  EXPECT_TRUE(Yellowish(PixelAt(full, 21, 21 - 16)));
  EXPECT_EQ(PixelAt(none, 21, 21 - 16), clBlack);
  EXPECT_EQ(PixelAt(half, 21, 21), IntermediateColor(clYellow, clBlack, 0.5));
  // 16 pixels above the centre lies inside the full star's reach of 18 but outside the 8 of this
  // one, so the same point is yellow there and black here.
  EXPECT_EQ(PixelAt(half, 21, 21 - 16), clBlack);  // r = 8 at level 0.5
  // Every ordered comparison with NaN is false, so a range check can let it through. The picture
  // must be the same as at level 0.
  EXPECT_EQ(star(std::numeric_limits<float>::quiet_NaN()), none);
}

TEST(DrawDetector, BoxTakesTheRectangleUnlessAnIndexIsShown) {
  // Starts out as a real rectangle so that the isNull check below shows that DrawDetector clears
  // it when no array is drawn.
  QRect arrayRect(1, 1, 1, 1);
  const QImage plain = Render(80, 20, [&](QPainter& p) {
    DrawDetector(p, QRect(0, 0, 80, 20), true, 520, pNone, -1, true, false, false, false, arrayRect);
  });
  const TColor green = WLtoColor(520);
  EXPECT_EQ(PixelAt(plain, 0, 10), clBlack);  // outline on the rectangle's edge
  EXPECT_EQ(PixelAt(plain, 1, 10), green);
  EXPECT_EQ(PixelAt(plain, 78, 10), green);
  EXPECT_TRUE(arrayRect.isNull());

  const QImage indexed = Render(80, 20, [&](QPainter& p) {
    DrawDetector(p, QRect(0, 0, 80, 20), false, 520, pNone, 3, true, false, false, false, arrayRect);
  });
  const int w8 = QFontMetrics(test::TestFont()).horizontalAdvance("8");
  // The index takes 1.6 digit widths on the left and the box keeps 0.8 free on the right. With a
  // digit of 7 pixels the box runs from 11 to 74.
  const int left = qRound(1.6 * w8), right = 80 - qRound(0.8 * w8);
  EXPECT_EQ(PixelAt(indexed, left + 1, 10), clBlack);  // active, not in use: black
  EXPECT_NE(PixelAt(indexed, right + 1, 10), clBlack);
  // The index stands left of the box, so anything there that is not white will do; its exact shape
  // is not checked.
  EXPECT_GT(CountPixels(indexed, QRect(0, 0, left, 20), clButtonFont()) +
                test::CountPixelsIf(indexed, QRect(0, 0, left, 20), [](TColor c) { return c != clWhite; }),
            0);

  const QImage unavailable = Render(80, 20, [&](QPainter& p) {
    DrawDetector(p, QRect(0, 0, 80, 20), false, 520, pNone, -1, false, false, false, false, arrayRect);
  });
  EXPECT_EQ(PixelAt(unavailable, 40, 10), clUnavailable);
}

TEST(DrawDetector, ArrayIconSitsAtTheBoxLeftAndShowsTheMark) {
  QRect arrayRect;
  const QImage marked = Render(120, 24, [&](QPainter& p) {
    DrawDetector(p, QRect(0, 0, 120, 24), true, 600, pVert, -1, true, true, true, true, arrayRect);
  });
  test::SaveRender(marked, "DetectorArrayMarked");
  // The icon is a square as high as the detector, at its left end.
  EXPECT_EQ(arrayRect, QRect(0, 0, 24, 24));
  // The marked icon's background shows between its elements.
  EXPECT_GT(
      test::CountPixelsIf(marked, QRect(1, 1, 22, 22), [](TColor c) { return test::Near(c, 0x1656FF, 24); }),
      20);
  // The predicate receives element numbers counted on from the 10 passed before it, so the element
  // at offset 11 is asked for as 21. The second render leaves out both arguments and shows all
  // elements enabled.
  const QImage disabled = Render(120, 24, [&](QPainter& p) {
    DrawDetector(p, QRect(0, 0, 120, 24), true, 600, pNone, -1, true, true, false, true, arrayRect, 10,
                 [](int32_t element) { return element != 10 + 11; });  // the centre element is off
  });
  const QImage enabled = Render(120, 24, [&](QPainter& p) {
    DrawDetector(p, QRect(0, 0, 120, 24), true, 600, pNone, -1, true, true, false, true, arrayRect);
  });
  EXPECT_NE(disabled, enabled);
  // Column 30 is safely past the icon, which is 24 wide, so the box itself must not depend on the
  // elements.
  EXPECT_EQ(disabled.copy(30, 0, 90, 24), enabled.copy(30, 0, 90, 24));  // only the icon differs
}

TEST(DrawDetector, PolarisationMarksStandInTheMiddle) {
  QRect arrayRect;
  auto mark = [&](TPolarization pol) {
    return Render(80, 20, [&](QPainter& p) {
      DrawDetector(p, QRect(0, 0, 80, 20), true, 700, pol, -1, true, false, false, false, arrayRect);
    });
  };
  const QImage none = mark(pNone), vert = mark(pVert), paral = mark(pParal), split = mark(pSplit);
  // s = 2 × round(0.3 × 20) = 12 around (40, 10).
  EXPECT_EQ(PixelAt(vert, 40, 6), clBlack);
  EXPECT_EQ(PixelAt(vert, 35, 15), clBlack);  // the base line
  EXPECT_EQ(PixelAt(paral, 37, 8), clBlack);
  EXPECT_EQ(PixelAt(paral, 41, 8), clBlack);
  // Between the two strokes the box must look as it does without a mark, which shows two separate
  // lines and not one thick one.
  EXPECT_EQ(PixelAt(paral, 39, 8), PixelAt(none, 39, 8));
  EXPECT_NE(split, none);
  // The mark reaches only about 6 pixels either side of column 40, so the left 25 columns must
  // stay as they were.
  EXPECT_EQ(split.copy(0, 0, 25, 20), none.copy(0, 0, 25, 20));
}

TEST(DrawGauge, RampRisesToTheRight) {
  const TColor back = 0x303030;
  // The canvas is filled with the same colour that the gauge gets as its background, so untouched
  // and repainted pixels look alike.
  const QImage img = Render(
      60, 24, [&](QPainter& p) { DrawGauge(p, QRect(0, 0, 60, 24), 640, true, back); }, back);
  test::SaveRender(img, "Gauge");
  EXPECT_EQ(PixelAt(img, 30, 23), clBlack);  // the bottom line
  EXPECT_EQ(PixelAt(img, 58, 10), clBlack);  // the right edge
  EXPECT_EQ(PixelAt(img, 5, 2), back);       // above the ramp at the left
  EXPECT_TRUE(test::Near(PixelAt(img, 56, 22), WLtoColor(640), 16));
  const QImage flat = Render(
      60, 4, [&](QPainter& p) { DrawGauge(p, QRect(0, 0, 60, 4), 640, true, back); }, back);
  // All 60 × 4 = 240 pixels keep the background: at this height not even an outline is drawn.
  EXPECT_EQ(CountPixels(flat, back), 240);  // too low for a ramp
}

TEST(DrawSliderAndPulse, ColoursFollowTheirState) {
  const QImage unavailable =
      Render(20, 40, [](QPainter& p) { DrawSlider(p, QRect(0, 0, 20, 40), true, false); });
  const QImage plain = Render(20, 40, [](QPainter& p) { DrawSlider(p, QRect(0, 0, 20, 40), false, false); });
  EXPECT_EQ(PixelAt(unavailable, 10, 20), clUnavailable);
  EXPECT_EQ(PixelAt(unavailable, 7, 20), clBlack);
  EXPECT_EQ(PixelAt(plain, 10, 20), clWhite);
  // The black outline is 7 wide and leaves 5 rows free at the top and the bottom of the 40: rows 5
  // to 34.
  EXPECT_EQ(BoundsOf(plain, clBlack), QRect(7, 5, 7, 30));

  const QImage active = Render(60, 30, [](QPainter& p) { DrawPIE(p, QRect(0, 0, 60, 30), true, 488, true); });
  const QImage off = Render(60, 30, [](QPainter& p) { DrawPIE(p, QRect(0, 0, 60, 30), false, 488, false); });
  // The base line at bottom − h/3 = 20 carries the wavelength colour inside its black outline.
  EXPECT_EQ(PixelAt(active, 40, 20), WLtoColor(488));
  // Two rows above the base line lies its outline, which is black beside the coloured core.
  EXPECT_EQ(PixelAt(active, 40, 18), clBlack);
  EXPECT_EQ(PixelAt(off, 40, 20), clUnavailable);
}

}  // namespace
}  // namespace vsk
