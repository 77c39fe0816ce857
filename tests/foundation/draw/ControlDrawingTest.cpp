/*
 * Renders single controls into small images and checks chosen pixels, colour counts and bounding
 * boxes against positions worked out from the control's rectangle. The painting happens in a
 * callback that receives the painter; values that depend on the painter, and checks that its pen,
 * brush or font is restored, have to be taken inside it. The pixels are examined after the
 * callback has returned. Colours come from the shared style, so a changed style colour moves the
 * expectations with it.
 */
#include "foundation/draw/ControlDrawing.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/SharedImages.h"
#include "tests/foundation/draw/RenderTest.h"

namespace vsk {
namespace {

using test::BoundsOf;
using test::Canvas;
using test::CountPixels;
using test::PixelAt;
using test::Render;

class ControlDrawing : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, with its counterpart once after the last, so the
  // tests share one set of images.
  static void SetUpTestSuite() { LoadImages(); }
  static void TearDownTestSuite() { DestroyImages(); }
};

TEST_F(ControlDrawing, CheckBoxFillsGreenAndTicksWhenChecked) {
  const QImage on = Render(40, 40, [](QPainter& p) { DrawCheckBox(p, QRect(0, 0, 40, 40), true); });
  const QImage off = Render(40, 40, [](QPainter& p) { DrawCheckBox(p, QRect(0, 0, 40, 40), false); });
  test::SaveRender(on, "CheckBoxOn");
  // s = 20: the square spans the whole rectangle with a border of round(20 / 6) = 3 pixels.
  EXPECT_EQ(BoundsOf(off, clBlack), QRect(0, 0, 40, 40));
  // Unchecked, the box is solid black: 40 × 40 = 1600 pixels.
  EXPECT_EQ(CountPixels(off, clBlack), 1600);
  EXPECT_EQ(PixelAt(on, 1, 20), clBlack);
  // The border takes pixels 0 to 2, so 3 is the first one of the fill.
  EXPECT_EQ(PixelAt(on, 3, 3), clCheckedGreen);
  EXPECT_GT(CountPixels(on, clWhite), 40);
  // The tick's corner at (cx − round(0.25 s), cy − round(0.05 s) + short) = (15, 25).
  EXPECT_EQ(PixelAt(on, 15, 25), clWhite);
  EXPECT_EQ(BoundsOf(on, clWhite).right(), 15 + 16);  // the long leg ends at hx + round(0.8 s)
}

TEST_F(ControlDrawing, ButtonColoursFollowItsState) {
  const TStyleColors& s = StyleColors();
  struct Case {
    // A colour of 0 stands for none given and leaves the choice to the style. The last row gives
    // one, which replaces the fill and the border alike, even while pressed.
    bool hot, down;
    TColor color, fill;
  } cases[] = {{false, false, 0, s.ButtonNormal},
               {true, false, 0, s.ButtonHot},
               {false, true, 0, s.ButtonPressed},
               {false, true, 0x00C000, 0x00C000}};
  for (const Case& c : cases) {
    const QImage img = Render(
        30, 20, [&](QPainter& p) { DrawButton(p, QRect(0, 0, 30, 20), c.hot, c.down, "", false, c.color); });
    EXPECT_EQ(PixelAt(img, 15, 10), c.fill) << c.hot << c.down;
    EXPECT_EQ(PixelAt(img, 30 - 1, 19), c.color ? c.color : c.down ? clBlack : s.Border);
  }
  // "..." is three 2 × 2 dots at the centre in the text colour.
  const QImage dots = Render(30, 20, [](QPainter& p) {
    DrawButton(p, QRect(0, 0, 30, 20), false, false, "...", false);
    EXPECT_EQ(p.pen().color(), QColor(Qt::black));  // pen, brush and font return
  });
  // Three dots of four pixels make 12. The border has the same colour as the dots, so the counted
  // area leaves out the outermost pixels.
  EXPECT_EQ(CountPixels(dots, QRect(1, 1, 28, 18), StyleColors().Border), 12);
  EXPECT_EQ(PixelAt(dots, 15 - 4, 9), StyleColors().Border);
  EXPECT_EQ(PixelAt(dots, 15 + 3, 10), StyleColors().Border);
}

TEST_F(ControlDrawing, DeleteButtonCrossesItsFace) {
  const TStyleColors& s = StyleColors();
  const QImage normal = Render(20, 20, [](QPainter& p) { DrawDeleteButton(p, QRect(0, 0, 20, 20), false); });
  const QImage hot = Render(20, 20, [](QPainter& p) { DrawDeleteButton(p, QRect(0, 0, 20, 20), true); });
  EXPECT_EQ(PixelAt(normal, 0, 0), s.Border);
  // This point lies between the two strokes and shows the face; the next ones lie on the strokes.
  // On a face 20 wide, 4 mirrors to 19 − 4 = 15.
  EXPECT_EQ(PixelAt(normal, 10, 3), s.ButtonNormal);
  EXPECT_EQ(PixelAt(normal, 10, 10), s.Border);  // where the two strokes cross
  EXPECT_EQ(PixelAt(normal, 4, 4), s.Border);
  EXPECT_EQ(PixelAt(normal, 15, 4), s.Border);
  EXPECT_EQ(PixelAt(hot, 0, 0), clBlack);
  EXPECT_EQ(PixelAt(hot, 10, 3), s.ButtonHot);
}

TEST_F(ControlDrawing, CollapseChevronPointsItsWayAndRestoresThePen) {
  auto chevron = [](bool right, bool highlighted) {
    return Render(
        30, 30,
        [&](QPainter& p) {
          // An unusual pen colour is set first, so that resetting to a default pen would not pass
          // for restoring it.
          const QPen before(QColor(1, 2, 3), 1);
          p.setPen(before);
          DrawCollapseBtn(p, QRect(0, 0, 30, 30), right, highlighted);
          EXPECT_EQ(p.pen(), before);
        },
        clBlack);
  };
  // f = round(0.4 × 30) = 12 around (15, 15).
  const QRect right = BoundsOf(chevron(true, false), clButtonFont());
  EXPECT_NEAR(right.left(), 15 - 6 - 1, 2);
  EXPECT_NEAR(right.right(), 15 + 6, 2);
  EXPECT_NEAR(right.top(), 15 - 12, 2);
  EXPECT_GT(right.height(), right.width());  // pointing right: tall and narrow
  const QRect down = BoundsOf(chevron(false, true), clWhite);
  EXPECT_NEAR(down.left(), 15 - 12, 2);
  EXPECT_NEAR(down.right(), 15 + 12 + 1, 2);
  EXPECT_GT(down.width(), down.height());  // pointing down: wide and flat
}

TEST_F(ControlDrawing, ButtonFrameIsAnOctagonJustOutside) {
  const QImage img = Render(40, 30, [](QPainter& p) { DrawButtonFrame(p, QRect(10, 10, 20, 10), true); });
  // Chamfered corners: the top edge at T − 2 runs from L to R − 1, the right edge at R + 1.
  EXPECT_EQ(PixelAt(img, 10, 8), clBlack);
  EXPECT_EQ(PixelAt(img, 29, 8), clBlack);
  EXPECT_EQ(PixelAt(img, 31, 15), clBlack);
  EXPECT_EQ(PixelAt(img, 8, 8), clWhite);  // corner cut off
  EXPECT_EQ(PixelAt(img, 31, 21), clWhite);
  EXPECT_EQ(PixelAt(img, 20, 15), clWhite);  // not filled
  // The inactive frame differs twice: its outline is grey, and the second outline is absent, so
  // the pixel just left of the rectangle stays white.
  const QImage inactive =
      Render(40, 30, [](QPainter& p) { DrawButtonFrame(p, QRect(10, 10, 20, 10), false); });
  EXPECT_EQ(PixelAt(inactive, 10, 8), StyleColors().GrayText);
  EXPECT_EQ(PixelAt(img, 9, 14), clBlack);  // the second outline of an active frame
  EXPECT_EQ(PixelAt(inactive, 9, 14), clWhite);
}

TEST_F(ControlDrawing, GroupFrameStartsBelowTheCaptionLine) {
  const TColor panel = StyleColors().Panel, light = IntermediateColor(clWhite, panel, 0.1);
  int offset = 0;
  const QImage open = Render(100, 60, [&](QPainter& p) {
    // The offset depends on the painter, so it is asked for here and kept for the pixel checks
    // after the rendering.
    offset = GetClientAreaYOffset(p);
    DrawGroupFrame(p, QRect(0, 0, 100, 60), "Group", false, true, false);
    EXPECT_FALSE(p.font().bold());
  });
  test::SaveRender(open, "GroupFrame");
  // The strip above the offset belongs to the caption and is not filled with the frame's colour.
  EXPECT_EQ(PixelAt(open, 99, 1), panel);
  EXPECT_EQ(PixelAt(open, 50, offset), clButtonFont());  // the frame's top line
  EXPECT_EQ(PixelAt(open, 50, 59), clButtonFont());
  EXPECT_EQ(PixelAt(open, 50, offset + 10), light);  // filled with the other colour
  // In this call the light colour is the ground, whereas in the open frame it was the fill. That
  // makes it visible that nothing is filled below the line.
  const QImage collapsed = Render(
      100, 60, [](QPainter& p) { DrawGroupFrame(p, QRect(0, 0, 100, 60), "Group", true, true, true); });
  EXPECT_EQ(PixelAt(collapsed, 50, offset), clButtonFont());
  EXPECT_EQ(PixelAt(collapsed, 50, offset + 10), light);  // only one pixel high: the ground shows
  // The chevron stands left of the caption, which moves right.
  const QRect chevron = BoundsOf(collapsed, [](TColor c) { return c == clButtonFont(); });
  EXPECT_LE(chevron.left(), 3);
}

TEST_F(ControlDrawing, LockRectShowsTheStateImageOnBlack) {
  const QImage locked =
      Render(30, 30, [](QPainter& p) { DrawLockRect(p, QRect(5, 5, 20, 20), true, lsLock); });
  const QImage open =
      Render(30, 30, [](QPainter& p) { DrawLockRect(p, QRect(5, 5, 20, 20), false, lsLock); });
  EXPECT_EQ(PixelAt(locked, 5, 5), clBlack);  // the inset border stays black
  EXPECT_EQ(PixelAt(locked, 24, 24), clBlack);
  EXPECT_EQ(PixelAt(locked, 4, 4), clWhite);
  // Comparing the two pictures as a whole needs no knowledge of the image, only that the states
  // look different.
  EXPECT_NE(locked, open);
  const QImage close1 =
      Render(30, 30, [](QPainter& p) { DrawLockRect(p, QRect(5, 5, 20, 20), true, lsClose); });
  const QImage close2 =
      Render(30, 30, [](QPainter& p) { DrawLockRect(p, QRect(5, 5, 20, 20), false, lsClose); });
  EXPECT_EQ(close1, close2);  // one image for both states
  // Inside the one-pixel inset 18 × 18 pixels remain. Some must be black and some not, so neither
  // an empty nor a fully covering image passes.
  EXPECT_GT(CountPixels(close1, QRect(6, 6, 18, 18), clBlack), 0);
  EXPECT_LT(CountPixels(close1, QRect(6, 6, 18, 18), clBlack), 18 * 18);
}

TEST_F(ControlDrawing, CurveSymbolsAreCentredOnThePoint) {
  const TColor color = 0x0000FF, fill = IntermediateColor(color, clBlack, 0.75);
  const QImage square = Render(30, 30, [&](QPainter& p) {
    const QBrush before = p.brush();
    DrawCurveSymbol(p, 15, 15, 10, color, cpsSquare);
    EXPECT_EQ(p.brush(), before);
  });
  // A size of 10 around 15 spans pixels 10 to 19.
  EXPECT_EQ(BoundsOf(square, color), QRect(10, 10, 10, 10));
  EXPECT_EQ(PixelAt(square, 15, 15), fill);
  const QImage plus = Render(30, 30, [&](QPainter& p) { DrawCurveSymbol(p, 15, 15, 10, color, cpsPlus); });
  EXPECT_EQ(PixelAt(plus, 15, 15), color);
  // The point lies between the arms of the plus, so a filled square would fail here.
  EXPECT_EQ(PixelAt(plus, 12, 12), clWhite);
  const QImage line = Render(30, 30, [&](QPainter& p) { DrawCurveSymbol(p, 15, 15, 10, color, cpsLine); });
  // This kind draws no symbol at all: the 30 × 30 = 900 pixels stay white.
  EXPECT_EQ(CountPixels(line, clWhite), 900);
  const QImage index =
      Render(40, 40, [&](QPainter& p) { DrawCurveSymbol(p, 10, 10, 20, color, cpsIndex, "3"); });
  const QRect digit = BoundsOf(index, [](TColor c) { return c != clWhite; });
  // The digit starts no further left or up than the centre plus half the size, 10 + 10 = 20.
  EXPECT_GE(digit.left(), 20);
  EXPECT_GE(digit.top(), 20);
}

TEST_F(ControlDrawing, RadioButtonIsDrawnSmoothly) {
  const QImage on = Render(20, 20, [](QPainter& p) { DrawRadioBtn(p, clWhite, QRect(0, 0, 20, 20), true); });
  const QImage off =
      Render(20, 20, [](QPainter& p) { DrawRadioBtn(p, clWhite, QRect(0, 0, 20, 20), false); });
  EXPECT_EQ(PixelAt(on, 10, 10), clWhite);  // the dot
  // The point lies in the ring between the dot and the border. Smoothing may mix in a little of
  // its neighbours, hence the tolerance.
  EXPECT_TRUE(test::Near(PixelAt(on, 10, 4), clCheckedGreen, 8));
  EXPECT_EQ(PixelAt(off, 10, 10), clBlack);
  EXPECT_EQ(PixelAt(on, 0, 0), clWhite);  // the corners keep the back colour
  // At least one pixel must have a colour other than the three pure ones; only blended edges
  // produce such pixels.
  EXPECT_GT(test::CountPixelsIf(on, on.rect(),
                                [](TColor c) { return c != clWhite && c != clBlack && c != clCheckedGreen; }),
            0);
}

TEST_F(ControlDrawing, SwitchKnobSitsAtTheEndOfItsState) {
  const TColor onColor = 0x00FF00;
  const QImage on = Render(60, 20, [&](QPainter& p) { DrawSwitch(p, QRect(0, 0, 60, 20), true, onColor); });
  const QImage off = Render(60, 20, [&](QPainter& p) { DrawSwitch(p, QRect(0, 0, 60, 20), false, onColor); });
  test::SaveRender(on, "SwitchOn");
  // The knob has the same colour in both states and only changes ends: pixel 55 lies in the right
  // end, pixel 5 in the left.
  EXPECT_EQ(PixelAt(on, 55, 10), onColor);
  EXPECT_EQ(PixelAt(on, 30, 10), clBlack);  // the track's core
  EXPECT_EQ(PixelAt(off, 5, 10), onColor);
  EXPECT_EQ(PixelAt(off, 55, 10), clBlack);
  // A rectangle wholly above the picture must leave all 60 × 20 = 1200 pixels alone.
  const QImage hidden =
      Render(60, 20, [&](QPainter& p) { DrawSwitch(p, QRect(0, -200, 60, 20), true, onColor); });
  EXPECT_EQ(CountPixels(hidden, clWhite), 1200);
}

TEST_F(ControlDrawing, ScrollArrowsPointTheirWay) {
  const TColor panel = StyleColors().Panel, font = clButtonFont();
  const TColor border = IntermediateColor(panel, clBlack, 0.6), tip = IntermediateColor(font, panel, 0.25);
  // The buttons are ready-made images, examined without a painter.
  const QImage& left = LeftScrollButton();
  ASSERT_EQ(left.size(), QSize(10, 7));
  EXPECT_EQ(PixelAt(left, 0, 0), border);
  EXPECT_EQ(PixelAt(left, 2, 3), tip);
  EXPECT_EQ(PixelAt(left, 6, 3), font);
  EXPECT_EQ(PixelAt(left, 8, 3), panel);
  const QImage& right = RightScrollButton();
  // The right arrow mirrors the left one: in a width of 10 the tip moves from 2 to 9 − 2 = 7. The
  // up and down arrows swap width and height, with tips at y = 2 and y = 7.
  EXPECT_EQ(PixelAt(right, 7, 3), tip);
  const QImage& up = UpScrollButton();
  ASSERT_EQ(up.size(), QSize(7, 10));
  EXPECT_EQ(PixelAt(up, 3, 2), tip);
  EXPECT_EQ(PixelAt(DownScrollButton(), 3, 7), tip);
}

TEST_F(ControlDrawing, DragHandleFillsTheTextHeightSquare) {
  int s = 0;
  const QImage img = Render(
      40, 40,
      [&](QPainter& p) {
        // The side of the square follows the painter's font, so it is read with the same painter
        // that draws the handle.
        s = DragDrawWidthHeight(p);
        DrawDragDraw(p, 5, 5);
      },
      clBlack);
  // Whatever is not black counts as ink, which is why the ground is black here. The ink has to
  // stay inside the square yet be wider than a third of it, so that a tiny mark does not pass.
  const QRect ink = BoundsOf(img, [](TColor c) { return c != clBlack; });
  EXPECT_TRUE(QRect(5, 5, s, s).contains(ink)) << ink.x() << "," << ink.y() << " " << ink.width();
  EXPECT_GT(ink.width(), s / 3);
}

}  // namespace
}  // namespace vsk
