// The fitted-data plots: the presets of the decay, correlation, profile and pattern plots, the
// gliding y limits, the symmetric residuals axis, the chi-square box and its texts, and the
// layout of main and residuals grid (with and without the pattern plot's parameter column).
#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/foundation/draw/RenderTest.h"
#include "tests/ui/plot/PlotTest.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/PlotCanvas.h"
#include "ui/plot/TCSPCPatternPlot.h"

namespace vsk {
namespace {

// Characters 0.6 × the point size wide, every text 16 pixels high.
class TSixteenHigh : public TTextMetrics {
 public:
  // It multiplies before it divides, so whole numbers suffice: one character at 10 points is 1 ·
  // 10 · 6 / 10 = 6 pixels.
  int32_t TextWidth(const QFont& font, const QString& text) const override {
    return static_cast<int32_t>(text.size()) * font.pointSize() * 6 / 10;
  }
  // A fixed height makes the split rows in the layout cases plain numbers, independent of the
  // fonts installed.
  int32_t TextHeight(const QFont&, const QString&) const override { return 16; }
};

// --- presets -------------------------------------------------------------------------------

struct TPresetCase {
  const char* Name;
  // A factory instead of a plot, because gtest copies the parameters and a unique_ptr can't be
  // copied.
  std::function<std::unique_ptr<TBASEFitted>()> Make;
  double XMin, XMax, YMin, YMax;
  const char *XTitle, *XUnit;
  TPrefix XPrefix;
  const char *YTitle, *YUnit;
  bool XIsLog, YIsLog;
  bool XHasMinFixed, YHasMinFixed;
  double XMinFixed, YMinFixed;
};

template <class T>
std::function<std::unique_ptr<TBASEFitted>()> Maker() {
  // The lambda returns a pointer to T, which std::function converts to the base class pointer, so
  // all plot types fit into one table.
  return [] { return std::make_unique<T>(TPlotRect{0, 0, 400, 300}, nullptr); };
}

class FittedPreset : public ::testing::TestWithParam<TPresetCase> {};

TEST_P(FittedPreset, ShowsItsRangeTitlesAndLogarithmicAxisAtOnce) {
  const TPresetCase& c = GetParam();
  const std::unique_ptr<TBASEFitted> plot = c.Make();
  EXPECT_DOUBLE_EQ(plot->XMin(), c.XMin);
  EXPECT_DOUBLE_EQ(plot->XMax(), c.XMax);
  EXPECT_DOUBLE_EQ(plot->YMin(), c.YMin);
  EXPECT_DOUBLE_EQ(plot->YMax(), c.YMax);
  // A new plot isn't zoomed: the zoomed range equals the full one on both axes.
  EXPECT_DOUBLE_EQ(plot->XZoomMin(), c.XMin);
  EXPECT_DOUBLE_EQ(plot->XZoomMax(), c.XMax);
  EXPECT_DOUBLE_EQ(plot->YZoomMin(), c.YMin);
  EXPECT_DOUBLE_EQ(plot->YZoomMax(), c.YMax);
  EXPECT_EQ(plot->XTitle(), c.XTitle);
  EXPECT_EQ(plot->XUnit(), c.XUnit);
  EXPECT_EQ(plot->XPrefix(), c.XPrefix);
  EXPECT_EQ(plot->YTitle(), c.YTitle);
  EXPECT_EQ(plot->YUnit(), c.YUnit);
  EXPECT_EQ(plot->YPrefix(), pfNone);
  EXPECT_EQ(plot->XIsLog(), c.XIsLog);
  EXPECT_EQ(plot->YIsLog(), c.YIsLog);
  // The grids show the logarithmic axis before the owner's first rescale.
  for (const TCoordinateGrid* grid : {plot->Grid(), plot->ResidsGrid()}) EXPECT_EQ(grid->XIsLog(), c.XIsLog);
  EXPECT_EQ(plot->Grid()->YIsLog(), c.YIsLog);
  // Residuals lie on both sides of 0, where a logarithm isn't defined, so this axis stays linear
  // even when the main one is logarithmic.
  EXPECT_FALSE(plot->ResidsGrid()->YIsLog());
  EXPECT_EQ(plot->XHasMinFixed(), c.XHasMinFixed);
  EXPECT_EQ(plot->YHasMinFixed(), c.YHasMinFixed);
  // The fixed values are compared even where their flags are off: the correlation plot holds 1e-12
  // for x without applying it as a fixed limit.
  EXPECT_DOUBLE_EQ(plot->XMinFixed(), c.XMinFixed);
  EXPECT_DOUBLE_EQ(plot->YMinFixed(), c.YMinFixed);
  EXPECT_FALSE(plot->XHasMaxFixed() || plot->YHasMaxFixed());
}

// The decay plots start y at 0.7, since a logarithmic axis can't start at 0, and fix that limit.
// Their 2e-7 s reads as 200 ns with the nano prefix. The profile plot has the correlation plot's
// ranges and y title on a linear x axis. The bytes C2 B5 are µ in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Plots, FittedPreset,
    ::testing::Values(TPresetCase{"TCSPC", Maker<TTCSPCPlot>(), 0, 2e-7, 0.7, 1100, "Time", "s", pfNano,
                                  "Int.", "Cnts", false, true, false, true, 0, 0.7},
                      TPresetCase{"Pattern", Maker<TTCSPCPatternPlot>(), 0, 2e-7, 0.7, 1100, "Time", "s",
                                  pfNano, "Int.", "Cnts", false, true, false, true, 0, 0.7},
                      TPresetCase{"FCS", Maker<TFCSPlot>(), 1e-12, 100, -0.001, 0.001, "Correlation Time",
                                  "ms", pfNone, "G(t)", "", true, false, false, false, 1e-12, 0},
                      TPresetCase{"Gaussian", Maker<TGaussianPlot>(), 1e-12, 100, -0.001, 0.001, "Position",
                                  "\xC2\xB5m", pfNone, "G(t)", "Counts", false, false, false, false, 1e-12,
                                  0}),
    [](const ::testing::TestParamInfo<TPresetCase>& info) { return std::string(info.param.Name); });

TEST(FittedPlot, StartsWithItsTwoGridsTheResidualsAxisAndNoChiSquare) {
  TBASEFitted plot({0, 0, 400, 300}, nullptr);
  ASSERT_EQ(plot.Grids().size(), 2u);
  EXPECT_EQ(plot.Grid()->Name(), "Curves and Fits");
  EXPECT_EQ(plot.ResidsGrid()->Name(), "Residuals");
  // Both grids hold the same x axis object, so a change of the x range reaches curves and
  // residuals together. Only the y axes are separate.
  EXPECT_EQ(plot.ResidsGrid()->XAxis(), plot.XAxis());
  EXPECT_EQ(plot.ResidsGrid()->YAxis(), plot.ResidsAxis());
  EXPECT_TRUE(plot.ResidsAxis()->IsVertical());
  EXPECT_EQ(plot.ResidsAxis()->AxMin(), -0.5);
  EXPECT_EQ(plot.ResidsAxis()->AxMax(), 0.5);
  EXPECT_EQ(plot.ResidsTitle(), "Resds.");
  EXPECT_EQ(plot.ResidsUnit(), "stDev");
  EXPECT_EQ(plot.ResidsPrefix(), pfNone);
  EXPECT_EQ(plot.ResidsAxis()->TitleFontSize(), plot.FontSize());
  // NaN stands for "no value", which keeps 0 usable as a real chi-square.
  EXPECT_TRUE(std::isnan(plot.ChiSquare()));
  TCurve* r = plot.NewResids(clRed, "Resids", nullptr);
  // NewResids puts the curve on the residuals grid, so it is scaled by that grid's axis and not by
  // the main one.
  EXPECT_EQ(r->Client(), plot.ResidsGrid());
  EXPECT_EQ(r->NumPoints(), 0);
}

// --- scaling -------------------------------------------------------------------------------

struct TGlideCase {
  const char* Name;
  double FixedMin, FixedMax;  // where the gliding starts
  double DataMin, DataMax;
  double Min, Max;  // the fixed limits after one rescale
};

class FittedGliding : public ::testing::TestWithParam<TGlideCase> {};

TEST_P(FittedGliding, MovesTheFixedLimitsTowardsTheData) {
  const TGlideCase& c = GetParam();
  TBASEFitted plot({0, 0, 400, 300}, nullptr);
  // With margins the targets of the gliding would differ from DataMin and DataMax, and the
  // expected limits with them.
  plot.SetTightScalingY(true);  // the data's extent without margins
  // The limits must be set before the gliding is switched on, because switching on takes the
  // current range as the first fixed limits.
  plot.SetYMin(c.FixedMin);
  plot.SetYMax(c.FixedMax);
  plot.SetHasGlidingMax(true);
  EXPECT_TRUE(plot.YHasMinFixed() && plot.YHasMaxFixed());
  TCurve* curve = plot.NewCurve(clRed, "Decay", nullptr);
  // The largest value comes first, as in a decay, and the third point lies halfway, so the
  // extremes are exactly those of the case.
  curve->Update(std::vector<double>{0, 1, 2},
                std::vector<double>{c.DataMax, c.DataMin, (c.DataMin + c.DataMax) / 2});
  plot.Rescale();
  // Limits move outwards fast and inwards slowly. The maximum goes 30 % of the way up but only 0.5
  // % down: 1000 towards 2000 gives 1300, towards 100 it gives 995.5. The minimum goes 5 % down
  // and 0.5 % up.
  EXPECT_DOUBLE_EQ(plot.YMaxFixed(), c.Max);
  EXPECT_DOUBLE_EQ(plot.YMinFixed(), c.Min);
  EXPECT_DOUBLE_EQ(plot.YZoomMax(), c.Max);
  EXPECT_DOUBLE_EQ(plot.YZoomMin(), c.Min);
  // Off again: the y axis follows the data.
  plot.SetHasGlidingMax(false);
  // Switching the gliding off releases both fixed limits, so the next rescale jumps to the data at
  // once.
  EXPECT_FALSE(plot.YHasMinFixed() || plot.YHasMaxFixed());
  plot.Rescale();
  EXPECT_DOUBLE_EQ(plot.YMax(), c.DataMax);
  EXPECT_DOUBLE_EQ(plot.YMin(), c.DataMin);
}

INSTANTIATE_TEST_SUITE_P(Plots, FittedGliding,
                         ::testing::Values(
                             // 0.7·1000 + 0.3·2000 and 0.95·10 + 0.05·0
                             TGlideCase{"Rise", 10, 1000, 0, 2000, 9.5, 1300},
                             // 0.995·1000 + 0.005·100 and 0.995·10 + 0.005·50
                             TGlideCase{"Fall", 10, 1000, 50, 100, 10.2, 995.5}),
                         [](const ::testing::TestParamInfo<TGlideCase>& info) {
                           return std::string(info.param.Name);
                         });

TEST(FittedPlot, GlidingWithoutDataFollowsTheOwnersRange) {
  TBASEFitted plot({0, 0, 400, 300}, nullptr);
  plot.SetYMax(1000);
  plot.SetHasGlidingMax(true);
  // The fixed limit stays at 1000 and this value becomes the target. As there is no curve, the
  // rescale gives 0.7 · 1000 + 0.3 · 2000 = 1300.
  plot.SetYMax(2000);  // the range field, behind the fixed value
  plot.Rescale();
  EXPECT_DOUBLE_EQ(plot.YMaxFixed(), 1300);
}

TEST(FittedPlot, TheResidualsAxisIsSymmetricWithATenPercentMargin) {
  TBASEFitted plot({0, 0, 400, 300}, nullptr);
  plot.NewCurve(clRed, "Decay", nullptr)->Update(std::vector<double>{0, 1}, std::vector<double>{5, 6});
  plot.Rescale();
  // Without residuals the axis keeps its starting range instead of shrinking to zero height.
  EXPECT_EQ(plot.ResidsAxis()->AxMin(), -0.5);  // no residuals yet
  EXPECT_EQ(plot.ResidsAxis()->ZoomMax(), 0.5);
  // The largest magnitude over all residual curves counts, whatever its sign: 3 from the -3 here,
  // times 1.1, gives 3.3 on both sides. The 2 of the second curve and the empty third one change
  // nothing.
  plot.NewResids(clRed, "R1", nullptr)->Update(std::vector<double>{0, 1}, std::vector<double>{-3, 1});
  plot.NewResids(clRed, "R2", nullptr)->Update(std::vector<double>{0, 1}, std::vector<double>{0, 2});
  plot.NewResids(clRed, "Empty", nullptr);
  plot.Rescale();
  EXPECT_DOUBLE_EQ(plot.ResidsAxis()->AxMin(), -3.3);
  EXPECT_DOUBLE_EQ(plot.ResidsAxis()->AxMax(), 3.3);
  EXPECT_DOUBLE_EQ(plot.ResidsAxis()->ZoomMin(), -3.3);
  EXPECT_DOUBLE_EQ(plot.ResidsGrid()->YMax(), 3.3);
  // The residuals never widen the main axis.
  EXPECT_LT(plot.YMax(), 7);
  // The curve spans 5 … 6. Had the -3 of the residuals counted here, the lower limit would lie far
  // below 4.
  EXPECT_GT(plot.YMin(), 4);
}

// --- the chi-square box ----------------------------------------------------------------------

TEST(FittedPlot, ChiSquareTexts) {
  // The magnitude picks the digits and each bound is exclusive: above 100 one decimal, above 10
  // two, otherwise three. So 100 still has two decimals and 10 has three. Above 1000 only the
  // bound is written, without the sign, while -20 keeps its minus.
  const struct {
    double Value;
    const char* Text;
  } cases[] = {{1234.5, "X\xC2\xB2 > 1000"}, {-2000, "X\xC2\xB2 > 1000"}, {1000, "X\xC2\xB2 = 1000.0"},
               {150, "X\xC2\xB2 = 150.0"},   {100, "X\xC2\xB2 = 100.00"}, {12.5, "X\xC2\xB2 = 12.50"},
               {10, "X\xC2\xB2 = 10.000"},   {1.5, "X\xC2\xB2 = 1.500"},  {-20, "X\xC2\xB2 = -20.00"},
               {0, "X\xC2\xB2 = 0.000"}};
  for (const auto& c : cases) EXPECT_EQ(TBASEFitted::ChiSquareText(c.Value), c.Text) << c.Value;
}

TEST(FittedPlot, DrawsTheChiSquareBoxInTheMainGridsCornerOnlyWithAValue) {
  const test::TFixedMetrics metrics;  // "X² = 8.8888": 66 × 15 pixels at 10 points
  TBASEFitted plot({0, 0, 400, 300}, nullptr);
  plot.SetTextMetrics(&metrics);
  plot.Redraw();
  const TPlotRect g = plot.Grid()->DrawRect();
  // With w = 66 and h = 15 the left edge is 66 + 15 = 81 before the grid's right one, and the top
  // is 15 / 2 = 7 below the grid's. The width is 81 - 7 = 74 and the height 30 - 7 = 23, as QRect
  // takes sizes, not corners.
  const QRect box(g.Right - 81, g.Top + 7, 74, 23);  // (R − w − h, T + h/2, R − h/2, T + 2h)
  const TColor border = StyleColors().Border;
  auto borderPixels = [&](const QImage& img) { return test::CountPixels(img, box, border); };
  // The plot itself may have pixels of the border colour in this area, so the count without the
  // box serves as the base.
  const int withoutBox = borderPixels(plot.DBBmp());
  plot.SetChiSquare(12.5);
  plot.Redraw();
  const QImage& img = plot.DBBmp();
  test::SaveRender(img, "FittedPlot_ChiSquare");
  // Two single lines of 74 pixels would add 148 at most, so the top and bottom edges have to be
  // thicker than one pixel or joined by the sides.
  EXPECT_GT(borderPixels(img), withoutBox + 2 * 74);  // the frame, two pixels wide
  EXPECT_EQ(test::PixelAt(img, box.left(), box.center().y()), border);
  // QRect::right() is the last column inside the rectangle, so this pixel still belongs to the
  // frame.
  EXPECT_EQ(test::PixelAt(img, box.right(), box.center().y()), border);
  // Written inside, on the panel colour.
  const QRect inside = box.adjusted(3, 3, -3, -3);
  EXPECT_GT(test::CountPixels(img, inside, StyleColors().Panel), 0);
  // Pixels of neither the panel nor the border colour are the text, including its softened edges.
  EXPECT_GT(test::CountPixelsIf(
                img, inside, [](TColor p) { return p != StyleColors().Panel && p != StyleColors().Border; }),
            10);
}

// --- layout --------------------------------------------------------------------------------

struct TLayoutCase {
  const char* Name;
  int32_t W, H;
  bool HideResids;
  // A value of -1 marks hidden residuals. There is no split then, and the test uses the top row of
  // the x axis instead.
  int32_t Split;  // the split row s
};

class FittedLayout : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(FittedLayout, SplitsMainAndResidualsGrid) {
  const TLayoutCase& c = GetParam();
  const TSixteenHigh metrics;
  // The image only gives the painter something to measure on; no pixel of it is checked.
  QImage img(c.W, c.H, QImage::Format_RGB32);
  QPainter p(&img);
  TPlotCanvas canvas(p, &metrics);
  canvas.SetFont(PlotFontFamily, 10);
  // The fitted plot and the pattern plot without its column lay out alike.
  TBASEFitted fitted({0, 0, c.W, c.H}, nullptr);
  TTCSPCPatternPlot pattern({0, 0, c.W, c.H}, nullptr);
  // The cast gives both entries one type, without which the braced list has no type to deduce.
  for (TBASEFitted* plot : {&fitted, static_cast<TBASEFitted*>(&pattern)}) {
    plot->SetHideResids(c.HideResids);
    const int32_t wx = plot->XAxis()->GetMinNecessaryWidth(canvas),
                  wy = plot->YAxis()->GetMinNecessaryWidth(canvas);
    const int32_t ox = plot->XAxis()->GetMinNecessaryOffset(canvas),
                  oy = plot->YAxis()->GetMinNecessaryOffset(canvas);
    plot->SetGeometry(canvas, false);
    // From here on s is the row that parts the two grids, or the row where the x axis begins when
    // the residuals are hidden.
    const int32_t s = c.Split >= 0 ? c.Split : c.H - wx;
    EXPECT_EQ(plot->ResidsGrid()->Visible(), !c.HideResids);
    EXPECT_EQ(plot->ResidsAxis()->Visible(), !c.HideResids);
    if (plot->IsAxesVisible()) {
      // Half the offset stays free on either side of the split row, so the grids lie oy apart
      // while the two vertical axes meet at s without a gap.
      EXPECT_EQ(plot->Grid()->DrawRect(), (TPlotRect{wy, oy, c.W - ox, s - oy / 2}));
      EXPECT_EQ(plot->ResidsGrid()->DrawRect(), (TPlotRect{wy, s + oy / 2, c.W - ox, c.H - wx}));
      EXPECT_EQ(plot->XAxis()->DrawRect(), (TPlotRect{wy, c.H - wx, c.W, c.H}));
      EXPECT_EQ(plot->YAxis()->DrawRect(), (TPlotRect{0, 0, wy, s}));
      EXPECT_EQ(plot->ResidsAxis()->DrawRect(), (TPlotRect{0, s, wy, c.H - wx}));
    } else {
      // Without axes the grids use the full width and touch at the split row, and the axes get
      // empty rectangles.
      EXPECT_EQ(plot->Grid()->DrawRect(), (TPlotRect{0, 0, c.W, s}));
      EXPECT_EQ(plot->ResidsGrid()->DrawRect(), (TPlotRect{0, s, c.W, c.H}));
      EXPECT_EQ(plot->XAxis()->DrawRect(), TPlotRect{});
      EXPECT_EQ(plot->ResidsAxis()->DrawRect(), TPlotRect{});
    }
  }
}

// The 128 are eight text heights of 16. The bounds 0.8 · H and H - 128 meet at H = 640, so the
// heights 300 and 700 test one bound each. Without axes the split is 0.7 · H, rounded half to
// even.
INSTANTIATE_TEST_SUITE_P(
    Plots, FittedLayout,
    ::testing::Values(TLayoutCase{"TextHeightLimits", 400, 300, false, 172},  // min(240, 300 − 128)
                      TLayoutCase{"FourFifths", 400, 700, false, 560},        // min(560, 572)
                      TLayoutCase{"NoAxes", 199, 300, false, 210},            // round(0.7 · 300)
                      TLayoutCase{"NoAxesHalfToEven", 300, 195, false, 136},  // round(136.5)
                      TLayoutCase{"Hidden", 400, 300, true, -1},              // H − wx
                      TLayoutCase{"HiddenNoAxes", 150, 150, true, -1}),
    [](const ::testing::TestParamInfo<TLayoutCase>& info) { return std::string(info.param.Name); });

TEST(FittedPlot, HidingTheResidualsRedrawsAndShowingThemBringsThemBack) {
  int invalidated = 0;
  // The second argument is called when the plot needs repainting, and the counter shows how often
  // that happens.
  TBASEFitted plot({0, 0, 400, 300}, [&] { ++invalidated; });
  plot.SetHideResids(true);  // rescales and redraws
  // One change asks for one repaint, although hiding both rescales and redraws. The image is ready
  // without a call to Redraw.
  EXPECT_EQ(invalidated, 1);
  EXPECT_EQ(plot.DBBmp().size(), QSize(400, 300));
  EXPECT_FALSE(plot.ResidsGrid()->Visible());
  EXPECT_FALSE(plot.ResidsAxis()->Visible());
  // The grid's top equals the offset oy, so half of it is the gap that the main grid leaves above
  // the x axis. The y axis runs on to that axis without the gap.
  EXPECT_EQ(plot.Grid()->DrawRect().Bottom, plot.XAxis()->DrawRect().Top - plot.Grid()->DrawRect().Top / 2);
  EXPECT_EQ(plot.YAxis()->DrawRect().Bottom, plot.XAxis()->DrawRect().Top);
  plot.SetHideResids(false);
  EXPECT_EQ(invalidated, 2);
  EXPECT_TRUE(plot.ResidsGrid()->Visible());
  EXPECT_GT(plot.ResidsGrid()->DrawRect().Height(), 0);
  EXPECT_LT(plot.Grid()->DrawRect().Bottom, plot.ResidsGrid()->DrawRect().Top);
}

TEST(PatternPlot, TheParameterColumnShiftsTheLayoutAndIsTheOwnersToDraw) {
  const test::TFixedMetrics metrics;  // "8": 6 pixels at 10 points, so the column is 132 wide
  TTCSPCPatternPlot plot({0, 0, 500, 300}, nullptr);
  plot.SetTextMetrics(&metrics);
  // The comparison plot is 500 - 132 = 368 wide, which is what the column leaves over. Apart from
  // the shift, both layouts must therefore agree.
  TTCSPCPlot plain({0, 0, 368, 300}, nullptr);
  // Both plots need the same metrics, as the widths of their axes depend on the measured text.
  plain.SetTextMetrics(&metrics);
  plot.SetShowParameter(true);
  plot.Redraw();  // no handler: the column stays empty
  plain.Redraw();
  // An empty rectangle means "not laid out" and must stay empty, so it isn't moved.
  auto shifted = [](const TPlotRect& r) {
    return r == TPlotRect{} ? r : TPlotRect{r.Left + 132, r.Top, r.Right + 132, r.Bottom};
  };
  EXPECT_EQ(plot.Grid()->DrawRect(), shifted(plain.Grid()->DrawRect()));
  EXPECT_EQ(plot.ResidsGrid()->DrawRect(), shifted(plain.ResidsGrid()->DrawRect()));
  EXPECT_EQ(plot.XAxis()->DrawRect(), shifted(plain.XAxis()->DrawRect()));
  EXPECT_EQ(plot.YAxis()->DrawRect(), shifted(plain.YAxis()->DrawRect()));
  EXPECT_EQ(plot.ResidsAxis()->DrawRect(), shifted(plain.ResidsAxis()->DrawRect()));
  const QRect column(0, 0, 132, 300);
  // Every pixel of the column has the panel colour, so neither the grids nor the y axes reach into
  // it.
  EXPECT_EQ(test::CountPixels(plot.DBBmp(), column, StyleColors().Panel), 132 * 300);

  int calls = 0;
  // The handler draws in the plot's own pixel coordinates, and the column starts at x = 0.
  plot.SetOnDrawParameters([&](TPlotCanvas& canvas) {
    ++calls;
    canvas.FillRect({10, 10, 60, 40}, clRed);
  });
  plot.Redraw();
  EXPECT_EQ(calls, 1);
  // The right and bottom edges are exclusive: 60 - 10 = 50 columns and 40 - 10 = 30 rows.
  EXPECT_EQ(test::CountPixels(plot.DBBmp(), column, clRed), 50 * 30);
  plot.SetShowParameter(false);
  plot.Redraw();
  EXPECT_EQ(calls, 1);  // the column is gone, and the handler is not asked
  // Only the left edge can be compared now, because without the column this plot uses its full 500
  // pixels and the other has 368.
  EXPECT_EQ(plot.Grid()->DrawRect().Left, plain.Grid()->DrawRect().Left);
}

}  // namespace
}  // namespace vsk
