/*
 * Checks the polygon hit test and the small painting helpers for rectangles, images, and plain,
 * turned and stretched text. The painting tests draw on a small white image and then count pixels
 * or take the bounds of everything that is not white. Text is checked by such bounds with some
 * room, since the exact shapes depend on the font, which the first test pins down.
 */
#include "foundation/draw/CanvasHelpers.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QPainter>

#include "tests/foundation/draw/RenderTest.h"

namespace vsk {
namespace {

using test::Canvas;
using test::CountPixels;
using test::PixelAt;

TEST(TestFonts, AreTheOnesTheDependencyScriptInstalls) {
  // Qt silently substitutes a missing font. QFontInfo names the family really in use, while QFont
  // would only repeat the request.
  EXPECT_EQ(QFontInfo(test::TestFont()).family(), "Liberation Sans");
  EXPECT_EQ(QFontInfo(QFont("DejaVu Sans")).family(), "DejaVu Sans");
  EXPECT_EQ(QFontInfo(QFont("Liberation Sans Narrow")).family(), "Liberation Sans Narrow");
}

TEST(PathContains, CrossingTest) {
  const std::vector<QPoint> square = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  // At y = 3 the upper slanted edge is at x = 3, so 2 is inside and 9 is outside.
  const std::vector<QPoint> triangle = {{0, 0}, {10, 10}, {0, 20}};
  struct Case {
    const std::vector<QPoint>* polygon;
    int x, y;
    bool inside;
  } cases[] = {
      {&square, 15, 15, true},  {&square, 5, 15, false},
      {&square, 25, 15, false}, {&square, 15, 10, true},  // the edge at the smallest y belongs to the polygon
      {&square, 15, 20, false},                           // the one at the largest y does not
      {&square, 15, 5, false},  {&triangle, 5, 10, true},
      {&triangle, 9, 3, false}, {&triangle, 2, 3, true},
  };
  for (const Case& c : cases) EXPECT_EQ(PathContains(c.x, c.y, *c.polygon), c.inside) << c.x << "," << c.y;
  EXPECT_FALSE(PathContains(0, 0, std::vector<QPoint>{}));
  // A flat polygon has only horizontal edges, which never count.
  EXPECT_FALSE(PathContains(5, 0, std::vector<QPoint>{{0, 0}, {10, 0}}));
}

TEST(Rectangle, StaysInsideItsEdgesLikeTheWindowsCanvas) {
  QImage img = Canvas(20, 20);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter p(&img);
    SetPen(p, clBlack, 1);
    SetBrush(p, clRed);
    Rectangle(p, QRect(5, 5, 10, 10));
  }
  EXPECT_EQ(PixelAt(img, 5, 5), clBlack);
  EXPECT_EQ(PixelAt(img, 14, 14), clBlack);
  EXPECT_EQ(PixelAt(img, 15, 15), clWhite);
  EXPECT_EQ(PixelAt(img, 10, 10), clRed);
  // The rectangle covers pixels 5 to 14, so its outline has 4 × 10 − 4 = 36 pixels. Qt's own
  // drawRect would put the right and bottom lines at 15.
  EXPECT_EQ(CountPixels(img, clBlack), 36);
}

TEST(SmoothDraw, ScalesIntoTheRectangleAndSkipsNegativeSizes) {
  const QImage red = Canvas(4, 4, clRed);
  struct Case {
    QRect r;
    // The 4 × 4 source fills 10 × 6 = 60 pixels in pure red, so the scaling must not blend the
    // edges with the ground.
    int redPixels;
  } cases[] = {
      {QRect(2, 2, 10, 6), 60}, {QRect(2, 2, 0, 6), 0}, {QRect(2, 2, -5, 6), 0}, {QRect(2, 2, 5, -1), 0}};
  for (const Case& c : cases) {
    QImage img = Canvas(20, 20);
    {
      QPainter p(&img);
      SmoothDraw(p, red, c.r);
    }
    EXPECT_EQ(CountPixels(img, clRed), c.redPixels) << c.r.width() << "x" << c.r.height();
  }
}

TEST(TextOut, PlacesTheCellsTopLeftCorner) {
  QImage img = Canvas(60, 40);
  {
    QPainter p(&img);
    p.setFont(test::TestFont());
    SetPen(p, clBlack);
    TextOut(p, 10, 10, "H");
  }
  const QRect ink = test::BoundsOf(img, [](TColor c) { return c != clWhite; });
  EXPECT_GE(ink.left(), 10);
  EXPECT_LE(ink.left(), 12);
  // Qt's drawText takes the baseline. If y were passed on as it is, the letter would stand above
  // 10.
  EXPECT_GE(ink.top(), 10);
  EXPECT_LT(ink.bottom(), 10 + QFontMetrics(test::TestFont()).height());
}

TEST(RotOut, AngleZeroIsPlainTextAndOtherAnglesTurnIt) {
  auto render = [](int angle) {
    QImage img = Canvas(80, 80);
    QPainter p(&img);
    p.setFont(test::TestFont());
    SetPen(p, clBlack);
    // A negative angle is only this test's marker for the plain call; it never reaches RotOut.
    if (angle < 0)
      TextOut(p, 30, 40, "Wide text");
    else
      RotOut(p, 30, 40, angle, "Wide text");
    return img;
  };
  EXPECT_EQ(render(0), render(-1));
  const QRect turned = test::BoundsOf(render(90), [](TColor c) { return c != clWhite; });
  EXPECT_GT(turned.height(), turned.width());  // reads upwards
  // The turned text runs upwards from y = 40, with one pixel to spare.
  EXPECT_LE(turned.bottom(), 41);
}

TEST(StretchOut, CellHeightFollowsTheArgument) {
  auto inkHeight = [](int height) {
    QImage img = Canvas(200, 100);
    {
      QPainter p(&img);
      p.setFont(test::TestFont());
      SetPen(p, clBlack);
      StretchOut(p, 5, 5, height, "H");
      EXPECT_EQ(p.font(), test::TestFont());  // the canvas font returns
    }
    return test::BoundsOf(img, [](TColor c) { return c != clWhite; }).height();
  };
  const int small = inkHeight(15), big = inkHeight(60);
  // The cell grows fourfold from 15 to 60. Rounding keeps the ink from growing by exactly that
  // factor, so more than three times is enough.
  EXPECT_GT(big, 3 * small);
}

TEST(ScaleDimension, TheOffscreenScreenHas96Dpi) {
  EXPECT_EQ(ScaleDimension(100), 100);
  EXPECT_EQ(ScreenInset(), 1);
}

}  // namespace
}  // namespace vsk
