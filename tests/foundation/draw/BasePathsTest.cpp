/*
 * Checks sets of named polygons: lookup by name, scaling and moving, drawing into a rectangle, hit
 * tests and the glow animation. Most expectations are pixel colours or positions worked out from
 * the scale that the last drawing stored, so a drawing has to come before hit tests and pixel
 * moves. Drawing also advances the glow by one step, which makes the number of drawings part of
 * the result. The last test compares a ready-made set with its expected names, point counts and
 * extents.
 */
#include "foundation/draw/BasePaths.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "foundation/draw/FocusPaths.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::Canvas;
using test::PixelAt;

// Lists the corners from the top left, clockwise on the screen. The third argument is half the
// edge length, so a square of 0.6 is 1.2 units wide.
std::vector<TPathPoint> Square(double cx, double cy, double half) {
  return {{cx - half, cy - half}, {cx + half, cy - half}, {cx + half, cy + half}, {cx - half, cy + half}};
}

// Two overlapping squares and a bar: "A" (−1..0.2), "B" (−0.2..1), "Bar" (not active).
class TwoSquares : public TBasePaths {
 public:
  // The order of the calls is the stacking order. B is added after A and covers it from −0.2 to
  // 0.2, which the drawing and hit tests rely on.
  TwoSquares() {
    AddPath("A", 0.01f, clBlack, Qt::SolidPattern, 0x0000C0, true, Square(-0.4, 0, 0.6));
    AddPath("B", 0.01f, clBlack, Qt::SolidPattern, 0x00C000, true, Square(0.4, 0, 0.6));
    AddPath("Bar", 0.01f, clBlack, Qt::SolidPattern, 0xC00000, false, {{-1, 0.9}, {1, 0.9}, {1, 1}, {-1, 1}});
  }
};

// 200 × 200 pixels with no supersampling: 180 pixels for the 2 units: 90 pixels per unit.
QImage Draw(TBasePaths& paths, int aa = 1) {
  // Calling this is not a mere read of the set: it stores the scale and moves the glow of the
  // paths one step on.
  QImage img = Canvas(200, 200, 0x101010);
  QPainter p(&img);
  paths.DrawToCanvas(p, QRect(0, 0, 200, 200), aa);
  return img;
}

TEST(TBasePaths, LookupsByNameFindTheLaterPath) {
  TBasePaths paths;
  paths.AddPath("X", 0, clBlack, Qt::SolidPattern, clWhite, true, Square(0, 0, 1));
  paths.AddPath("Y", 0, clBlack, Qt::SolidPattern, clWhite, true, Square(0, 0, 2));
  paths.AddPath("X", 0, clBlack, Qt::SolidPattern, clWhite, true, Square(0, 0, 3));
  EXPECT_EQ(paths.Count(), 3);
  EXPECT_EQ(paths.IdentToIndex("X"), 2);
  EXPECT_EQ(paths.ItemsByIdent("X"), paths.Items(2));
  EXPECT_EQ(paths.IdentToIndex("none"), -1);
  EXPECT_EQ(paths.ItemsByIdent("none"), nullptr);
  EXPECT_EQ(paths.Items(3), nullptr);
  EXPECT_EQ(paths.Items(-1), nullptr);
  EXPECT_EQ(paths.IndexToIdent(1), "Y");
  EXPECT_EQ(paths.IndexToIdent(9), "");
  // Setters resolve a repeated name as the lookups do: the later X at index 2 changes and the
  // first one keeps its glow of 0.
  paths.SetGlow("X", 0.5f);
  EXPECT_FLOAT_EQ(paths.Items(2)->Glow(), 0.5f);
  EXPECT_FLOAT_EQ(paths.Items(0)->Glow(), 0);
  // The −1 tells an unknown name from a path that is not glowing, which reads 0.
  EXPECT_FLOAT_EQ(paths.GetGlow("none"), -1);
  paths.SetGlow("none", 1);  // ignored
  paths.SetHighlight("Y", true);
  EXPECT_TRUE(paths.GetHighlight("Y"));
  EXPECT_FALSE(paths.GetHighlight("none"));
  // Extents of the set cover every path.
  EXPECT_FLOAT_EQ(paths.DX(), 6);
  EXPECT_FLOAT_EQ(paths.DY(), 6);
}

TEST(TPath, ScalingAndMovingKeepTheirPivot) {
  TBasePaths paths;
  paths.AddPath("P", 0, clBlack, Qt::SolidPattern, clWhite, true, {{0, 0}, {2, 0}, {2, 1}, {0, 1}});
  TPath& p = *paths.Items(0);
  EXPECT_DOUBLE_EQ(p.CX(), 1);
  EXPECT_DOUBLE_EQ(p.CY(), 0.5);
  EXPECT_DOUBLE_EQ(p.DX(), 2);
  // The argument is the new width, not a factor. Going from 2 to 4 units doubles each point's
  // distance from the centre at 1, so 0 moves to −1 and 2 moves to 3.
  p.ScaleDX(4);
  EXPECT_DOUBLE_EQ(p.Points()[0].x, -1);
  EXPECT_DOUBLE_EQ(p.Points()[1].x, 3);
  EXPECT_DOUBLE_EQ(p.Points()[2].y, 1);  // y untouched
  p.ScaleToDY(2);                        // both axes twice
  EXPECT_DOUBLE_EQ(p.DX(), 8);
  EXPECT_DOUBLE_EQ(p.DY(), 2);
  EXPECT_DOUBLE_EQ(p.Points()[0].y, -0.5);
  // Moving shifts the points without scaling them. At width 8 around the centre 1 they span −3 to
  // 5, and a shift by −1 makes that −4 to 4.
  p.SetCX(0);
  EXPECT_DOUBLE_EQ(p.Points()[0].x, -4);
  p.SetCY(0);
  EXPECT_DOUBLE_EQ(p.Points()[2].y, 1);
  // Before any drawing a pixel has no size in path units: SetCenter leaves the path alone.
  p.SetCenter(QPoint(50, 50));
  EXPECT_DOUBLE_EQ(p.CX(), 0);
  EXPECT_EQ(p.Center(), QPoint());
}

TEST(TPath, DegenerateExtentsAreNotDividedBy) {
  TBasePaths paths;
  paths.AddPath("V", 0, clBlack, Qt::SolidPattern, clWhite, true, {{0.5, -1}, {0.5, 1}});  // no width
  paths.AddPath("E", 0, clBlack, Qt::SolidPattern, clWhite, true, {});                     // no points
  TPath& v = *paths.Items(0);
  // The old width is 0, so a factor from new to old width would turn the coordinates into
  // infinities or NaN. ScaleToDX scales both axes, so y has to stay unchanged as well.
  v.ScaleDX(3);
  v.ScaleToDX(3);
  EXPECT_DOUBLE_EQ(v.DX(), 0);
  EXPECT_DOUBLE_EQ(v.Points()[0].x, 0.5);
  EXPECT_DOUBLE_EQ(v.Points()[0].y, -1);
  TPath& e = *paths.Items(1);
  // With no points there is no extent or centre to start from, and the calls must leave the list
  // empty.
  e.ScaleDY(2);
  e.ScaleToDY(2);
  e.SetCX(1);
  EXPECT_TRUE(e.Points().empty());
  // The set is one unit high and no unit wide; drawing scales by the height alone.
  QImage img = Draw(paths);
  // V reaches from −1 to 1 in y, which gives 180 / 2 = 90.
  EXPECT_EQ(paths.Scale(), 90);
  // A path without points reports the pixel of the origin, here the middle of the rectangle.
  EXPECT_EQ(e.Center(), QPoint(100, 100));
}

TEST(TBasePaths, EmptySetsAndTinyRectanglesDrawNothing) {
  TBasePaths empty;
  const QImage img = Draw(empty);
  EXPECT_EQ(empty.Scale(), 0);
  EXPECT_EQ(test::CountPixels(img, 0x101010), 200 * 200);
  // With a scale of 0 a pixel has no place in path units, so the hit test must answer −1 instead
  // of dividing.
  EXPECT_EQ(empty.OverIndex(100, 100, false), -1);

  TwoSquares paths;
  QImage tiny = Canvas(10, 10, 0x101010);
  QPainter p(&tiny);
  // The margins take 20 pixels of each dimension, as 200 leaves 180. A side of 10 would go
  // negative, and the scale has to be 0 then.
  paths.DrawToCanvas(p, QRect(0, 0, 10, 10), 2);  // smaller than the margins
  p.end();
  EXPECT_EQ(paths.Scale(), 0);
  EXPECT_EQ(test::CountPixels(tiny, 0x101010), 100);
  EXPECT_EQ(paths.OverIndex(5, 5, false), -1);
}

TEST(TBasePaths, DrawsScaledIntoTheRectangleAndHitsTheTopmostPath) {
  TwoSquares paths;
  const QImage img = Draw(paths);
  test::SaveRender(img, "TwoSquares");
  EXPECT_EQ(paths.Scale(), 90);                       // min(180 / 2, 180 / 2)
  // Pixel 28 stands for −72 / 90 = −0.8, left of B's edge at pixel 82. The glow tests read this
  // pixel too, because it shows A alone.
  EXPECT_EQ(PixelAt(img, 100 - 72, 100), 0x0000C0u);  // A alone
  EXPECT_EQ(PixelAt(img, 100, 100), 0x00C000u);       // B drawn over A
  // The bar's middle at 0.95 lies 85.5 pixels below 100. So the drawing is centred on the origin,
  // not on the bounding box, whose middle in y would be 0.2.
  EXPECT_EQ(PixelAt(img, 100, 186), 0xC00000u);       // the bar
  // The last argument limits the search to active paths. Both squares contain this point, and the
  // later one wins.
  EXPECT_EQ(paths.OverIndex(100, 100, true), 1);
  EXPECT_EQ(paths.OverIndex(40, 100, true), 0);
  EXPECT_EQ(paths.OverIndex(100, 186, true), -1);  // not active
  EXPECT_EQ(paths.OverIndex(100, 186, false), 2);
  EXPECT_EQ(paths.OverIndex(2, 2, false), -1);
  EXPECT_EQ(paths.Items(0)->Center(), QPoint(100 - 36, 100));
  // SetCenter now moves by pixels at that scale.
  paths.Items(0)->SetCenter(QPoint(100 - 36 + 9, 100));
  // Nine pixels at 90 per unit are 0.1, so the centre goes from −0.4 to −0.3.
  EXPECT_NEAR(paths.Items(0)->CX(), -0.3, 1e-12);
}

TEST(TBasePaths, GlowEasesTowardsTheHighlightColour) {
  TwoSquares paths;
  // Keeps the time-driven pulse out, so that the colour depends on the glow value alone.
  paths.SetBlockBlink(true);
  paths.SetGlow("A", 1);
  Draw(paths);
  // Each drawing covers a fifth of the remaining distance: 0 + 0.2 × 1 = 0.2, then 0.2 + 0.2 × 0.8
  // = 0.36.
  EXPECT_FLOAT_EQ(paths.Items(0)->CurrGlow(), 0.2f);
  EXPECT_TRUE(paths.HasBlinker());
  const QImage second = Draw(paths);
  EXPECT_FLOAT_EQ(paths.Items(0)->CurrGlow(), 0.36f);
  EXPECT_EQ(PixelAt(second, 28, 100), IntermedCol(PathHighlightColor, 0x0000C0, 0.36f));
  // After 43 drawings in all, 0.8 to the power 43, about 0.00007, of the way is left. That is far
  // below one step of a colour channel, so the exact highlight colour can be expected.
  for (int i = 0; i < 40; ++i) Draw(paths);
  EXPECT_EQ(PixelAt(Draw(paths), 28, 100), PathHighlightColor);

  paths.SetGlow("A", 0);
  // HasBlinker stays true while the glow fades, after the target is already 0. The limit of 100
  // keeps the loop from hanging should it never turn false.
  int draws = 0;
  while (paths.HasBlinker() && draws < 100) Draw(paths), ++draws;
  EXPECT_GT(draws, 5);  // fades over several drawings
  EXPECT_LT(draws, 30);
  EXPECT_TRUE(test::Near(PixelAt(Draw(paths), 28, 100), 0x0000C0, 3));

  paths.SetGlow("A", 1);
  paths.SetTimerBlocked(true);
  for (int i = 0; i < 10; ++i) Draw(paths);
  EXPECT_EQ(PixelAt(Draw(paths), 28, 100), 0x0000C0u);  // glow values change, colours do not
  // The highlight does not depend on the glow and shows even with the timer blocked.
  paths.SetHighlight("A", true);
  EXPECT_EQ(PixelAt(Draw(paths), 28, 100), clWhite);
}

TEST(TBasePaths, PulseFollowsTheClockUnlessBlocked) {
  TwoSquares paths;
  int64_t now = 0;
  // The set reads the time from this variable, so the pulse can be checked at chosen moments
  // without waiting. It is captured by reference and must outlive the last drawing.
  paths.SetClock([&now] { return now; });
  paths.SetGlow("A", 1);
  for (int i = 0; i < 60; ++i) Draw(paths);  // fully glowing
  now = 500;                                 // sin²(π / 2) = 1: the glow colour
  EXPECT_EQ(PixelAt(Draw(paths), 28, 100), PathHighlightColor);
  now = 1000;  // sin²(π) = 0: the darkened brush
  EXPECT_EQ(PixelAt(Draw(paths), 28, 100), IntermedCol(clBlack, 0x0000C0, 0.5f));
  // The clock still stands at the dark end of the pulse; with blinking blocked the full glow
  // colour shows all the same.
  paths.SetBlockBlink(true);
  EXPECT_EQ(PixelAt(Draw(paths), 28, 100), PathHighlightColor);
}

TEST(TBasePaths, DetailDrawingPicksOutTheNamedPath) {
  TwoSquares paths;
  QImage img = Canvas(100, 100, 0x101010);
  QPainter p(&img);
  paths.DrawDetailToCanvas(p, QRect(0, 0, 100, 100), "A", 40);
  paths.DrawDetailCenteredText(p, "missing", "x", QRect(0, 0, 100, 100));
  p.end();
  // A (centred, 40 pixels per unit) spans 26..74, B lies over it from 58 on.
  EXPECT_EQ(PixelAt(img, 50, 50), PathHighlightColor);
  EXPECT_EQ(PixelAt(img, 30, 50), PathHighlightColor);
  // Paths other than the named one turn grey. Pixel 80 is −0.4 + 30 / 40 = 0.35 in x, inside B
  // alone, and pixel 88 below is 38 / 40 = 0.95 in y, inside the bar.
  EXPECT_EQ(PixelAt(img, 80, 50), 0x404040u);
  EXPECT_EQ(PixelAt(img, 50, 88), 0x404040u);  // the bar
  QImage none = Canvas(100, 100, 0x101010);
  QPainter q(&none);
  paths.DrawDetailToCanvas(q, QRect(0, 0, 100, 100), "missing", 40);
  q.end();
  // An unknown name leaves the picture untouched; the other paths are not drawn in grey either.
  EXPECT_EQ(test::CountPixels(none, 0x101010), 100 * 100);
}

TEST(TFocusPaths, HoldsTheSliderDrawing) {
  TFocusPaths f;
  const char* names[] = {"noScale",       "Arrow_Down", "Bar",          "Large",    "Center_Large",
                         "Maximize",      "Small",      "Center_Small", "Minimize", "Slider",
                         "Center_Slider", "Arrow_Left", "Arrow_Right",  "Scale"};
  // Runs parallel to the names, in index order. A path inserted in the middle shifts both lists
  // and the three active indices 3, 6 and 9 checked below.
  const size_t points[] = {8, 7, 4, 64, 64, 12, 64, 64, 12, 64, 64, 7, 7, 20};
  ASSERT_EQ(f.Count(), 14);
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(f.IndexToIdent(i), names[i]);
    EXPECT_EQ(f.Items(i)->Points().size(), points[i]) << names[i];
    EXPECT_EQ(f.Items(i)->Active(), i == 3 || i == 6 || i == 9) << names[i];
    EXPECT_NE(f.SourceText().find(std::string("id=\"") + names[i] + "\""), std::string::npos);
  }
  struct Extent {
    const char* name;
    double x0, x1, y0, y1;
  } extents[] = {{"Large", 0.272, 0.500, -0.315, 0.198},    {"Small", -0.500, -0.333, -0.210, 0.093},
                 {"Slider", -0.149, 0.057, -0.268, 0.151},  {"Scale", -0.422, 0.392, 0.261, 0.315},
                 {"Bar", -0.416, 0.387, -0.066, -0.051},    {"Arrow_Down", -0.066, -0.026, -0.058, 0.250},
                 {"Maximize", 0.344, 0.428, -0.094, -0.023}};
  for (const Extent& e : extents) {
    const TPath& p = *f.ItemsByIdent(e.name);
    // A path offers its centre and width rather than its edges, so the left edge is the centre
    // less half the width. The y values of a row serve only as a height.
    EXPECT_NEAR(p.CX() - p.DX() / 2, e.x0, 0.003) << e.name;
    EXPECT_NEAR(p.DX(), e.x1 - e.x0, 0.003) << e.name;
    EXPECT_NEAR(p.DY(), e.y1 - e.y0, 0.003) << e.name;
  }
  // The width runs from Small's left edge at −0.5 to Large's right edge at 0.5, the height from
  // Large's top at −0.315 to Scale's bottom at 0.315.
  EXPECT_NEAR(f.DX(), 1.0, 0.001);
  EXPECT_NEAR(f.DY(), 0.63, 0.001);
  EXPECT_GT(f.SourceText().size(), 10000u);

  test::TempFolder temp;
  ASSERT_TRUE(f.SaveSVGToFile((temp / "focus.svg").string()));
  EXPECT_EQ(test::ReadFileText(temp / "focus.svg"), f.SourceText());
}

}  // namespace
}  // namespace vsk
