// How a grid draws its data, checked as pixels: curves reduced to two points per column with
// their symbols kept, the x range, dimming around a selection, error bands, rainbow curves,
// markers with hatches, bars, labels and pins, and fields coloured on the processor.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <limits>
#include <random>

#include "foundation/ColorSchemes.h"
#include "foundation/draw/ControlDrawing.h"
#include "foundation/draw/SharedImages.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/ui/plot/PlotTest.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/Curve.h"
#include "ui/plot/Field.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {
namespace {

using test::CountPixels;
using test::PixelAt;
using test::SetRange;

constexpr TColor kBlue = 0xFF0000, kGreen = 0x00FF00, kOrange = 0x0080FF, kCyan = 0xFFFF00;

TColor Background() {
  return PlotBackgroundColor();
}

TColor Dimmed(TColor c) {
  return IntermediateColor(Background(), c, 0.75);
}

// A grid of 200 × 150 pixels at (20, 20) on a 240 × 190 canvas, one pixel per unit in both
// directions (x 0 … 200, y 0 … 150) and no grid lines.
class GridDrawing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MakeColors(0);
    LoadImages();
  }
  void SetUp() override { SetRange(Grid, {0, 200, false, 0}, {0, 150, false, 0}); }

  TCurve* AddCurve(TColor color, std::vector<double> x, std::vector<double> y) {
    Data.push_back(
        std::make_unique<TCurve>(color, "C" + std::to_string(Data.size()), nullptr, &Grid, nullptr, 0));
    auto* c = static_cast<TCurve*>(Data.back().get());
    c->Update(x, y);
    return c;
  }
  TField* AddField(TColor color, const TPlotField& z, double x0, double x1, double y0, double y1,
                   TColor second = 0) {
    Data.push_back(
        std::make_unique<TField>(color, "F" + std::to_string(Data.size()), nullptr, &Grid, nullptr, second));
    auto* f = static_cast<TField*>(Data.back().get());
    f->Update(z, x0, x1, y0, y1, 0);
    return f;
  }
  TMarker* AddMarker(TMarkerStyle style, bool vertical, double x, double y, double w = 0,
                     TColor color = kOrange) {
    TMarker* m = Grid.NewMarker(Grid.GetNumMarkers() + 1);
    m->SetVisible(true);
    m->SetStyle(style);
    m->SetIsVertical(vertical);
    m->SetX(x);
    m->SetY(y);
    m->SetW(w);
    m->SetColor(color);
    return m;
  }
  // Canvas pixels of a data position.
  int32_t Col(double x) const { return Grid.XToScreen(x); }
  int32_t Row(double y) const { return Grid.YToScreen(y); }

  QImage Draw(int32_t selected = -1, const std::string& name = {}) {
    QImage img = test::Canvas(240, 190);
    {
      QPainter p(&img);
      TPlotCanvas canvas(p, UseMetrics);
      canvas.SetFont(PlotFontFamily, 10);  // fixed metrics: cells 15 pixels high, 6 per character
      Grid.DrawData(canvas, Data, selected);
    }
    if (!name.empty()) test::SaveRender(img, "GridDrawing_" + name);
    return img;
  }

  test::TFixedMetrics Metrics;
  const TTextMetrics* UseMetrics = &Metrics;
  TCoordinateGrid Grid{{20, 20, 220, 170}};
  TPlotDataList Data;
};

// --- order and frame -----------------------------------------------------------------------

TEST_F(GridDrawing, FillsTheBackgroundAndFramesTheRectangleInsideTheClip) {
  AddCurve(clRed, {100, 100}, {-1000, 1000});  // far beyond the top and the bottom
  const QImage img = Draw();
  EXPECT_EQ(PixelAt(img, 100, 100), Background());
  EXPECT_EQ(PixelAt(img, 20, 100), StyleColors().Border);  // left edge of the frame
  EXPECT_EQ(PixelAt(img, 219, 100), StyleColors().Border);
  EXPECT_EQ(PixelAt(img, 100, 169), StyleColors().Border);
  EXPECT_EQ(PixelAt(img, Col(100), 19), clWhite);  // nothing outside the rectangle
  EXPECT_EQ(PixelAt(img, Col(100), 170), clWhite);
  EXPECT_EQ(PixelAt(img, Col(100), 100), clRed);
}

TEST_F(GridDrawing, GridLinesLieBelowTheCurves) {
  SetRange(Grid, {0, 200, false, 50, 1}, {0, 150, false, 0});
  AddCurve(clRed, {0, 200}, {75, 75});
  const QImage img = Draw();
  EXPECT_NE(PixelAt(img, Col(100), 100), Background());  // a major line at x = 100
  EXPECT_EQ(PixelAt(img, Col(100), Row(75)), clRed);
}

// --- curves --------------------------------------------------------------------------------

TEST_F(GridDrawing, AcurveOfManyPointsSendsTwoPointsPerColumnShowingEachColumnsExtent) {
  // 10 000 points over 400 pixels, noisy around a sine.
  Grid.SetDrawRect({20, 20, 420, 170});
  SetRange(Grid, {0, 400, false, 0}, {0, 150, false, 0});
  std::mt19937 random(5);
  std::uniform_real_distribution<double> noise(-20, 20);
  std::vector<double> x(10000), y(10000);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = i * 0.04;
    y[i] = 75 + 40 * std::sin(x[i] / 30) + noise(random);
  }
  AddCurve(clRed, x, y);
  QImage img = test::Canvas(440, 190);
  {
    QPainter p(&img);
    TPlotCanvas canvas(p, &Metrics);
    Grid.DrawData(canvas, Data, -1);
  }
  test::SaveRender(img, "GridDrawing_Reduced");
  EXPECT_LE(Grid.LastPolyline().size(), 800u);
  EXPECT_GE(Grid.LastPolyline().size(), 790u);
  // Every column from the second to the second last shows the rows of all its points.
  for (int32_t c = 22; c < 418; ++c) {
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (size_t i = 0; i < x.size(); ++i) {
      if (Grid.XToScreen(x[i]) != c) continue;
      lo = std::min(lo, Grid.YToScreen(y[i]));
      hi = std::max(hi, Grid.YToScreen(y[i]));
    }
    ASSERT_LE(lo, hi) << c;
    for (int32_t r = std::max(lo, 21); r <= std::min(hi, 168); ++r)
      ASSERT_EQ(PixelAt(img, c, r), clRed) << c << ", " << r;
  }
}

// The reduction maps many points at a time (or, on a logarithmic y, only each column's extreme
// values); its columns and rows must be those of XToScreen and YToScreen, also for NaN, infinite,
// zero, negative and far values (the middle, below the bottom, or the edge they pass).
TEST_F(GridDrawing, AReducedCurveMapsEveryPointAsTheGridDoes) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  std::vector<double> x(2001), y(2001);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = i * 0.1 + 0.05;
    y[i] = i % 7 == 0    ? nan
           : i % 11 == 0 ? inf
           : i % 13 == 0 ? -1e300
           : i % 17 == 0 ? 1e12
           : i % 19 == 0 ? 0
           : i % 23 == 0 ? 1e-300
                         : 75 + (i % 40) - 20.5;
  }
  x[500] = nan;
  AddCurve(clRed, x, y);
  const struct {
    const char* Name;
    test::TGridRange Y;
  } ranges[] = {{"linear", {0, 150, false, 0}},
                {"logarithmic", {1, 1000, true, 1}},
                {"logarithmic upside down", {1000, 1, true, 1}},
                {"logarithmic within a decade", {50, 90, true, 1}}};
  for (const auto& range : ranges) {
    SCOPED_TRACE(range.Name);
    SetRange(Grid, {0, 200, false, 0}, range.Y);
    Draw();
    // The reduction as it is specified, over the grid's own mapping.
    const TPlotRect& r = Grid.DrawRect();
    std::vector<QPoint> expected;
    int32_t lo = INT32_MAX, hi = INT32_MIN, column = 0;
    bool hasColumn = false;
    for (size_t i = 0; i + 1 < x.size(); ++i) {  // the last point lies beyond x = 200
      const int32_t cx = std::clamp(Grid.XToScreen(x[i]), r.Left, r.Right);
      const int32_t cy = std::clamp(Grid.YToScreen(y[i]), r.Top, r.Bottom);
      lo = std::min(lo, cy);
      hi = std::max(hi, cy);
      if (hasColumn && cx != column) {
        if (expected.size() + 2 > 400) break;
        expected.emplace_back(column, lo);
        expected.emplace_back(column, hi);
        lo = hi = cy;
      }
      column = cx;
      hasColumn = true;
    }
    EXPECT_EQ(std::vector<QPoint>(Grid.LastPolyline().begin(), Grid.LastPolyline().end()), expected);
  }
}

TEST_F(GridDrawing, SymbolsAreDrawnForEveryVisiblePointOfAReducedCurve) {
  // 995 points crowd the first columns, five stand apart: 1000 points on 200 columns.
  std::vector<double> x, y;
  for (int i = 0; i < 995; ++i) {
    x.push_back(i * 0.001);
    y.push_back(20);
  }
  const double apart[][2] = {{40, 100}, {70, 30}, {100, 120}, {130, 60}, {160, 90}};
  for (const auto& p : apart) {
    x.push_back(p[0]);
    y.push_back(p[1]);
  }
  TCurve* curve = AddCurve(clRed, x, y);
  curve->SetCurvePointStyle(CurvePointStyleBit(cpsLine) | CurvePointStyleBit(cpsSquare));
  const QImage img = Draw(-1, "Symbols");
  EXPECT_LE(Grid.LastPolyline().size(), 400u);
  // The squares' fill: 75 % of the curve's colour on black, never dimmed.
  const TColor fill = IntermediateColor(clRed, clBlack, 0.75);
  for (const auto& p : apart) {
    EXPECT_EQ(PixelAt(img, Col(p[0]) - 2, Row(p[1]) - 2), fill) << p[0];
    EXPECT_EQ(PixelAt(img, Col(p[0]) + 2, Row(p[1]) + 2), fill) << p[0];
  }
  EXPECT_GT(CountPixels(img, QRect(Col(0) - 5, Row(20) - 5, 12, 12), fill), 0);
}

TEST_F(GridDrawing, OnlyPointsInsideTheXRangeAreDrawn) {
  SetRange(Grid, {12, 15, false, 0}, {0, 150, false, 0});
  AddCurve(clRed, {0, 10, 20}, {30, 60, 90});  // no point inside: not even the crossing line
  QImage img = Draw();
  EXPECT_EQ(CountPixels(img, clRed), 0);

  Data.clear();
  TCurve* left = AddCurve(kBlue, {1, 2, 3}, {30, 60, 90});  // all left of the range
  left->SetCurvePointStyle(CurvePointStyleBit(cpsLine));
  img = Draw();
  EXPECT_EQ(Grid.LastPolyline().size(), 1u);  // the last point alone
  EXPECT_EQ(CountPixels(img, kBlue), 0);
}

TEST_F(GridDrawing, ASelectionDimsTheOtherCurvesAndAlwaysOnTopCurvesComeLast) {
  AddCurve(clRed, {0, 200}, {100, 100});                       // 0: horizontal
  AddCurve(kBlue, {50, 50}, {0, 150});                         // 1: vertical, selected
  AddCurve(kGreen, {0, 200}, {50, 50})->SetAlwaysOnTop(true);  // 2: horizontal, on top
  AddCurve(kCyan, {0, 200}, {120, 120});                       // 3: horizontal
  QImage img = Draw(1, "Selected");
  EXPECT_EQ(PixelAt(img, 150, Row(100)), Dimmed(clRed));
  EXPECT_EQ(PixelAt(img, 150, Row(120)), Dimmed(kCyan));
  EXPECT_EQ(PixelAt(img, 150, Row(50)), kGreen);
  EXPECT_EQ(PixelAt(img, Col(50), 60), kBlue);
  EXPECT_EQ(PixelAt(img, Col(50), Row(100)), kBlue);  // the selected one over the others
  EXPECT_EQ(PixelAt(img, Col(50), Row(50)), kGreen);  // always on top over the selected one

  img = Draw(-1);  // nothing selected: full colours, in list order
  EXPECT_EQ(PixelAt(img, 150, Row(100)), clRed);
  EXPECT_EQ(PixelAt(img, 150, Row(120)), kCyan);
  EXPECT_EQ(PixelAt(img, Col(50), Row(100)), kBlue);
  EXPECT_EQ(PixelAt(img, Col(50), Row(120)), kCyan);
  EXPECT_EQ(PixelAt(img, Col(50), Row(50)), kGreen);

  img = Draw(7);  // a position past the list selects nothing
  EXPECT_EQ(PixelAt(img, 150, Row(100)), clRed);
}

TEST_F(GridDrawing, ErrorBandsLieUnderTheirCurveInABlendOfItsColour) {
  Data.push_back(std::make_unique<TCurve>(clRed, "E", nullptr, &Grid, nullptr, 0));
  static_cast<TCurve&>(*Data.back())
      .Update(std::vector<double>{20, 100, 180}, std::vector<double>{75, 75, 75},
              std::vector<double>{10, 20, 10});
  const QImage img = Draw(-1, "Band");
  const TColor band = IntermediateColor(clRed, Background(), 0.25);
  EXPECT_EQ(PixelAt(img, Col(100), Row(90)), band);
  EXPECT_EQ(PixelAt(img, Col(100), Row(60)), band);
  EXPECT_EQ(PixelAt(img, Col(100), Row(100)), Background());
  EXPECT_EQ(PixelAt(img, Col(30), Row(75)), clRed);
  EXPECT_EQ(PixelAt(img, Col(30), Row(88)), Background());  // narrower at the ends
}

TEST_F(GridDrawing, RainbowCurvesBlendTheirPointColoursAndIgnoreTheRange) {
  SetRange(Grid, {50, 150, false, 0}, {0, 150, false, 0});
  Data.push_back(std::make_unique<TCurve>(clRed, "R", nullptr, &Grid, nullptr, 0));
  auto& rainbow = static_cast<TCurve&>(*Data.back());
  rainbow.Update(std::vector<double>{0, 200}, std::vector<double>{75, 75}, std::vector<double>{0, 1},
                 std::vector<double>{1, 0.5});
  rainbow.SetCurvePointStyle(CurvePointStyleBit(cpsSquare));  // neither line nor symbols count
  const TColor c0 = SchemeCol(0, 1, Rainbow()), c1 = SchemeCol(1, 0.5, Rainbow());
  QImage img = Draw(-1, "Rainbow");
  // x 0 … 200 over 50 … 150: the curve runs from column −80 to 320, 50 columns per eighth; the
  // eighth from (k − 1)/8 to k/8 takes the blend at k/8, the last one the end's own colour.
  EXPECT_EQ(PixelAt(img, Col(80), Row(75)), IntermediateColor(c1, c0, 4.0 / 8));   // column 80
  EXPECT_EQ(PixelAt(img, Col(110), Row(75)), IntermediateColor(c1, c0, 5.0 / 8));  // column 140
  EXPECT_EQ(PixelAt(img, Col(145), Row(75)), IntermediateColor(c1, c0, 6.0 / 8));  // column 210
  EXPECT_EQ(PixelAt(img, Col(52), Row(75)), IntermediateColor(c1, c0, 3.0 / 8));   // column 24

  Data.push_back(std::make_unique<TCurve>(clRed, "Other", nullptr, &Grid, nullptr, 0));
  img = Draw(1);
  EXPECT_EQ(PixelAt(img, Col(110), Row(75)), Dimmed(IntermediateColor(c1, c0, 5.0 / 8)));
}

// --- markers -------------------------------------------------------------------------------

TEST_F(GridDrawing, HatchedMarkersZigzagOnTheirSide) {
  AddMarker(msLower, true, 50, 0);
  AddMarker(msUpper, true, 150, 0);
  AddMarker(msUpperLower, false, 100, 100);
  const QImage img = Draw(-1, "Hatches");
  const int32_t top = 20, left = 20;
  // Rows Top + j and columns Left + j: |6 − j mod 13| pixels, the end left out.
  struct {
    int32_t X, Y;
    bool Marked;
  } probes[] = {
      {75, top + 13, true},  {76, top + 13, false},   // msLower at 70: 70 … 75
      {72, top + 16, true},  {73, top + 16, false},   // j = 16: 3 pixels
      {72, top + 19, false},                          // j = 19: none beyond the line
      {165, top + 13, true}, {164, top + 13, false},  // msUpper at 170: 165 … 169
      {left + 13, 75, true}, {left + 13, 76, false},  // horizontal at row 70: down to 75
      {left + 13, 65, true}, {left + 13, 64, false},  // and up to 65
  };
  for (const auto& p : probes) EXPECT_EQ(PixelAt(img, p.X, p.Y) == kOrange, p.Marked) << p.X << ", " << p.Y;
  EXPECT_EQ(PixelAt(img, 69, 100), kOrange);  // the line is 3 pixels wide
  EXPECT_EQ(PixelAt(img, 71, 100), kOrange);
}

TEST_F(GridDrawing, ParameterMarkersCarryABarAndAreThinAboveIt) {
  AddMarker(msParameter, true, 100, 50, 20);
  AddMarker(msNone, false, 40, 130);
  AddMarker(msNone, true, 250, 0, 0, kBlue);  // outside the range
  const QImage img = Draw(-1, "Parameter");
  EXPECT_EQ(PixelAt(img, 119, 150), kOrange);       // thick below its value (row 120)
  EXPECT_EQ(PixelAt(img, 119, 100), Background());  // thin above it
  EXPECT_EQ(PixelAt(img, 120, 100), kOrange);
  EXPECT_EQ(PixelAt(img, Col(80), Row(50)), kOrange);  // the bar spans x ± w
  EXPECT_EQ(PixelAt(img, Col(120) - 1, Row(50)), kOrange);
  EXPECT_EQ(PixelAt(img, Col(79), Row(50)), Background());
  EXPECT_EQ(PixelAt(img, 200, Row(130) + 1), kOrange);  // a horizontal line across the grid
  EXPECT_EQ(CountPixels(img, kBlue), 0);
}

TEST_F(GridDrawing, ParameterPinsStackDownwardsAndOthersHaveNone) {
  TMarker* a = AddMarker(msParameter, true, 30, 0);
  TMarker* b = AddMarker(msParameter, true, 60, 0, 10);
  TMarker* hidden = AddMarker(msParameter, true, 90, 0);
  hidden->SetHideFixer(true);
  TMarker* plain = AddMarker(msDisplay, true, 120, 0);
  plain->SetFixRect({1, 1, 5, 5});
  TMarker* invisible = AddMarker(msParameter, true, 150, 0);
  invisible->SetVisible(false);
  const QImage img = Draw(-1, "Pins");
  // Text height 15: pins of 20 pixels, 30 apart, the first 10 below the top.
  EXPECT_EQ(a->FixRect(), (TPlotRect{Col(30) + 1, 30, Col(30) + 21, 50}));
  EXPECT_EQ(b->FixRect(), (TPlotRect{Col(70) + 1, 60, Col(70) + 21, 80}));
  EXPECT_EQ(hidden->FixRect(), (TPlotRect{Col(90) + 1, 90, Col(90) + 21, 110}));
  EXPECT_EQ(plain->FixRect(), TPlotRect{});
  EXPECT_EQ(invisible->FixRect(), TPlotRect{});
  EXPECT_EQ(PixelAt(img, Col(30) + 2, 31), clBlack);       // the pin's badge on black
  EXPECT_EQ(PixelAt(img, Col(90) + 2, 91), Background());  // hidden pin: no badge
}

TEST_F(GridDrawing, ADraggedVerticalMarkerShowsItsLabelInABoxOnTheBottom) {
  UseMetrics = nullptr;  // the label is written in the font itself: the box must hold it
  TMarker* m = AddMarker(msNone, true, 30, 0);
  m->SetText("Peak");
  m->SetIsDragging(true);
  TMarker* empty = AddMarker(msNone, true, 100, 0);
  empty->SetIsDragging(true);
  TMarker* horizontal = AddMarker(msNone, false, 0, 75);
  horizontal->SetText("Level");
  horizontal->SetIsDragging(true);
  QImage img = Draw(-1, "Label");
  QFont font(PlotFontFamily);
  font.setPointSize(10);
  const QFontMetrics metrics(font, &img);
  const int32_t h = metrics.height(), w = metrics.horizontalAdvance("Peak"), px = Col(30), bottom = 170;
  // The box from (px + 1, bottom − w − 8) to (px + h + 2, bottom − 2), right and bottom edges
  // left out; the label's cell, from (px + 2, bottom − 4) upwards, covers the right edge.
  const int32_t top = bottom - w - 8, right = px + h + 1;
  EXPECT_EQ(PixelAt(img, px + 5, top), kOrange);
  EXPECT_EQ(PixelAt(img, px + 5, top - 1), Background());
  EXPECT_EQ(PixelAt(img, px + 5, bottom - 3), kOrange);
  EXPECT_EQ(PixelAt(img, right, top + 1), kOrange);
  EXPECT_EQ(PixelAt(img, right + 1, top + 1), Background());
  EXPECT_GT(test::CountPixelsIf(img, QRect(px + 2, bottom - 4 - w, h, w),
                                [](TColor c) { return c != Background() && c != kOrange; }),
            0);                                              // the text
  EXPECT_EQ(PixelAt(img, Col(100) + 5, top), Background());  // no box without a label
  // A dragged horizontal marker shows no label.
  horizontal->SetIsDragging(false);
  EXPECT_EQ(Draw(), img);
}

// --- fields --------------------------------------------------------------------------------

TEST_F(GridDrawing, FieldsAddTheirColoursOntoTheBackground) {
  // Two fields over the left and right three quarters: red and blue add to magenta in the
  // middle half, limited to 255 per channel.
  // Each high in its lower row (y 0 … 75) and low above.
  const TPlotField lowerHigh{{1, 0}, {1, 0}, {1, 0}};
  AddField(clRed, lowerHigh, 0, 150, 0, 150);
  AddField(kBlue, lowerHigh, 50, 200, 0, 150);
  const QImage img = Draw(-1, "Magenta");
  const TColor back = Background();
  const int32_t row = Row(20);
  EXPECT_EQ(PixelAt(img, Col(100), row), RGBToColor(255, GetGValue(back), 255));
  EXPECT_EQ(PixelAt(img, Col(25), row), RGBToColor(255, GetGValue(back), GetBValue(back)));
  EXPECT_EQ(PixelAt(img, Col(175), row), RGBToColor(GetRValue(back), GetGValue(back), 255));
  EXPECT_EQ(PixelAt(img, Col(100), Row(100)), back);
}

TEST_F(GridDrawing, AFieldWithoutRangeNaNCellsAndPixelsOutsideItKeepTheBackground) {
  AddField(clRed, {{3, 3}, {3, 3}}, 0, 100, 0, 150);  // no range
  TField* f = AddField(kGreen, {{std::nanf(""), 2}, {0, 2}}, 100, 180, 0, 150);
  QImage img = Draw(-1, "Background");
  EXPECT_EQ(PixelAt(img, Col(50), 100), Background());
  EXPECT_EQ(PixelAt(img, Col(110), Row(30)), Background());  // the NaN cell
  EXPECT_EQ(PixelAt(img, Col(150), Row(30)), Background());  // 0 is the bottom of the scale
  EXPECT_NE(PixelAt(img, Col(150), Row(100)), Background());
  EXPECT_EQ(PixelAt(img, Col(190), Row(100)), Background());  // right of the field
  f->Clear();  // no data: only the field without range is left, which shows nothing
  img = Draw();
  EXPECT_EQ(CountPixels(img, QRect(21, 21, 198, 148), Background()), 198 * 148);
}

TEST_F(GridDrawing, ASecondColourTakesOverTheUpperScale) {
  // Values 0 … 4 in five cells of 40 pixels: percentages 0, 0.1875, 0.4375, 0.6875, 1.
  TPlotField z;
  for (float v : {0.f, 1.f, 2.f, 3.f, 4.f}) z.push_back({v});
  AddField(kBlue, z, 0, 200, 0, 150, clWhite);
  const QImage img = Draw(-1, "SecondColour");
  const TColor o = Background();
  auto mixed = [o](double p) {
    // below 30 % the first colour, above 63.3 % the second, between a blend; at double weight
    const double q = (p - 0.3) * 3, f = std::min(2 * p, 1.0);
    auto ch = [&](uint8_t old, double first, double second) {
      const double m = q < 0 ? first : q > 1 ? second : second * q + first * (1 - q);
      return static_cast<uint8_t>(std::min(255.0, std::nearbyint(old + m * f)));
    };
    return RGBToColor(ch(GetRValue(o), 0, 255), ch(GetGValue(o), 0, 255), ch(GetBValue(o), 255, 255));
  };
  EXPECT_EQ(PixelAt(img, 60, 100), mixed(0.1875));   // blue only
  EXPECT_EQ(PixelAt(img, 100, 100), mixed(0.4375));  // fading towards white
  EXPECT_EQ(PixelAt(img, 140, 100), mixed(0.6875));  // white
  EXPECT_EQ(PixelAt(img, 180, 100), clWhite);
  EXPECT_EQ(PixelAt(img, 25, 100), o);
}

TEST_F(GridDrawing, ASmoothingRadiusOfATwelfthCellDrawsTheFieldUnsmoothed) {
  TPlotField z;
  for (float v : {0.f, 1.f, 2.f, 3.f, 4.f}) z.push_back({v});
  TField* f = AddField(kBlue, z, 0, 200, 0, 150);
  const QImage plain = Draw();
  f->SetSmoothing(1.0 / 12);
  f->PrepareSmoothing();
  EXPECT_EQ(Draw(), plain);
}

// --- the field under the pointer -----------------------------------------------------------

TEST_F(GridDrawing, TheHottestFieldIsTheHighestRelativeToItsRange) {
  TField* low = AddField(clRed, {{0, 10}}, 0, 200, 0, 150);      // high in its upper row
  TField* high = AddField(kBlue, {{150, 100}}, 0, 200, 0, 150);  // high in its lower row
  double x = 0, y = 0;
  EXPECT_EQ(Grid.GetHottest(100, Row(100), Data, x, y), low);
  EXPECT_TRUE(std::isnan(x));
  EXPECT_EQ(y, 10);
  EXPECT_EQ(Grid.GetHottest(100, Row(30), Data, x, y), high);
  EXPECT_EQ(y, 150);
  high->Update(TPlotField{{100, 150}}, 0, 200, 0, 150, 0);  // both at the top of their range: the first
  EXPECT_EQ(Grid.GetHottest(100, Row(100), Data, x, y), low);
  Data.clear();
  AddCurve(clRed, {0, 1}, {0, 1});
  EXPECT_EQ(Grid.GetHottest(100, 100, Data, x, y), nullptr);
}

}  // namespace
}  // namespace vsk
