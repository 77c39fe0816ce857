// Plot areas as data: the forms of AddCurve, fields and their bitmaps, markers and strips,
// limits from the data, extremes, copies between areas, imposed options, the layout without
// drawing, and the collection of further areas.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/ui/plot/plotbox/PlotBoxTest.h"
#include "ui/plot/plotbox/Box.h"

namespace vsk::scriptplot {
namespace {

using namespace vsk::scriptplot::test;

// Exercises a plot area as a container: data goes in through the Add methods and is read back from
// the public curve and field lists or as marker copies. Curves, fields and markers refer to axes
// owned by their box, and the rescaling works out the limits of those axes from the data. Each
// test builds its own boxes, so none depends on another. A canvas is needed only for the layout
// test, and the last test covers the collection that obtains its areas from an owner.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using TFloats = std::vector<float>;
using TDoubles = std::vector<double>;

// Goes through the form with mask and errors, with the other settings fixed;
// MaskAndErrorsAreSizedToY checks for just these values. An empty mask makes all points valid, and
// index -1 appends.
void AddFloats(TBox& box, const TFloats& x, const TFloats& y, const std::vector<bool>& mask = {},
               const TFloats& errors = {}, int32_t index = -1) {
  box.AddCurve(std::span<const float>(x), std::span<const float>(y), mask, std::span<const float>(errors),
               apBottom, apLeft, clRed, "Curve", 2, scsCircle, 5, true, index);
}

TEST(BoxCurves, IndexAppendsGrowsOrReplaces) {
  TBox box;
  AddFloats(box, {1, 2}, {3, 4});
  AddFloats(box, {5}, {6});
  EXPECT_EQ(box.NumCurves(), 2);
  // Index 5 in a box of two curves grows the list to six. Entries 2 to 4 are fillers without
  // points and with null axes, so code that walks the curves has to expect a null axis.
  AddFloats(box, {7, 8, 9}, {1, 2, 3}, {}, {}, 5);
  ASSERT_EQ(box.NumCurves(), 6);
  for (int i = 2; i <= 4; ++i) {
    EXPECT_TRUE(box.Curves[i].x.empty()) << i;
    EXPECT_EQ(box.Curves[i].XAxis, nullptr) << i;
  }
  EXPECT_EQ(box.Curves[5].x, (TDoubles{7, 8, 9}));
  // An index already in use replaces that curve's points, and the count stays at 6.
  AddFloats(box, {0}, {0}, {}, {}, 0);
  EXPECT_EQ(box.Curves[0].x, (TDoubles{0}));
  EXPECT_EQ(box.NumCurves(), 6);
  // The empty curves count for nothing in the rescaling.
  box.RescaleByCurves();
  // The remaining x values are 0, 5 and 7 to 9, since the first curve's 1 and 2 were replaced.
  EXPECT_EQ(box.AxisBottom().Min(), 0);
  EXPECT_EQ(box.AxisBottom().Max(), 9);
}

// With four points, two mask entries and one error, the missing mask entries become true and the
// missing errors 0, so both lists can be indexed like y.
TEST(BoxCurves, MaskAndErrorsAreSizedToY) {
  TBox box;
  AddFloats(box, {1, 2, 3, 4}, {5, 6, 7, 8}, {false, true}, {0.5f});
  const TPlotBoxCurve& c = box.Curves[0];
  EXPECT_EQ(c.Valid, (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(c.yErr, (TFloats{0.5f, 0, 0, 0}));
  // The curve points at the box's own axis objects, not at copies, so later changes to an axis
  // take effect for it.
  EXPECT_EQ(c.XAxis, &box.AxisBottom());
  EXPECT_EQ(c.YAxis, &box.AxisLeft());
  EXPECT_EQ(c.Color, clRed);
  EXPECT_EQ(c.Name, "Curve");
  EXPECT_EQ(c.Width, 2);
  EXPECT_EQ(c.ScatterStyle, scsCircle);
  EXPECT_EQ(c.ScatterSize, 5);
  EXPECT_TRUE(c.LinesOn);
}

TEST(BoxCurves, FormsWithoutErrorsLeaveTheErrorsAlone) {
  TBox box;
  AddFloats(box, {1, 2}, {3, 4}, {}, {0.1f, 0.2f});
  // An empty error list counts as none given, so the errors stored earlier for curve 0 survive.
  AddFloats(box, {1, 2}, {5, 6}, {}, {}, 0);  // the mask form
  EXPECT_EQ(box.Curves[0].yErr, (TFloats{0.1f, 0.2f}));
  const TDoubles x = {1, 2, 3}, y = {4, 5, 6};
  // Replaces curve 0 with three points and moves it to the top and right axes, again without
  // errors.
  box.AddCurve(std::span<const double>(x), std::span<const double>(y), std::vector<bool>{true, false}, apTop,
               apRight, 0x00FF00, "Wide", 1, scsNone, 0, false, 0);
  const TPlotBoxCurve& c = box.Curves[0];
  EXPECT_EQ(c.y, y);
  EXPECT_EQ(c.Valid, (std::vector<bool>{true, false, true}));
  // Two errors now stand beside three points: a form without errors doesn't resize them, so yErr
  // can be shorter than y.
  EXPECT_EQ(c.yErr, (TFloats{0.1f, 0.2f}));
  EXPECT_EQ(c.XAxis, &box.AxisTop());
  EXPECT_EQ(c.YAxis, &box.AxisRight());
  box.AddCurve(std::span<const double>(x), std::span<const double>(y), apBottom, apLeft, 0, "Plain", 1,
               scsNone, 0, true, -1);
  // A newly appended curve has no earlier errors to keep.
  EXPECT_TRUE(box.Curves[1].yErr.empty());
  EXPECT_EQ(box.Curves[1].Valid, (std::vector<bool>{true, true, true}));
}

TEST(BoxFields, ColourTheirBitmapOnceWithTheFirstValueAtTheBottom) {
  TBox box;
  const std::vector<TColor> scheme = {0x0000FF, 0x00FF00};
  // The outer index is x and the inner one y, hence DimX = 3 and DimY = 2 and a bitmap three wide
  // and two high. Image rows count from the top, so z[x][0] ends up in row 1.
  const TExtField z = {{0, 1}, {0.5, 2}, {-1, 0}};  // 3 rows of 2
  box.AddField(z, 1, 4, 10, 20, 0, 1, scheme, false, false, "Map");
  ASSERT_EQ(box.Fields.size(), 1u);
  const TPlotBoxField& f = box.Fields[0];
  EXPECT_EQ(f.DimX, 3);
  EXPECT_EQ(f.DimY, 2);
  EXPECT_EQ(f.z, z);
  EXPECT_EQ(f.XAxis, &box.AxisBottom());
  EXPECT_EQ(f.YAxis, &box.AxisLeft());
  EXPECT_EQ(f.Name, "Map");
  ASSERT_EQ(f.DrawBmp.size(), QSize(3, 2));
  EXPECT_EQ(PixelAt(f.DrawBmp, 0, 1), 0x0000FFu);  // z[0][0] = 0, bottom row
  EXPECT_EQ(PixelAt(f.DrawBmp, 0, 0), 0x00FF00u);  // z[0][1] = 1, top row
  EXPECT_EQ(PixelAt(f.DrawBmp, 1, 1), SchemeCol(0.5f, scheme));
  EXPECT_EQ(PixelAt(f.DrawBmp, 2, 1), 0x0000FFu);  // below z0

  // With both limits at 3 the range is 0 and a position in the scheme can't be worked out by
  // division; all cells take the first colour.
  box.AddField(z, 0, 1, 0, 1, 3, 3, scheme, false, false, "Flat");
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) EXPECT_EQ(PixelAt(box.Fields[1].DrawBmp, x, y), 0x0000FFu);

  // In a mask, 0.4 is clear and gives white, while -0.6 is set and gives black although it is less
  // than 0.5: the size of the value counts, not its sign.
  const TExtField mask = {{0.4, -0.6}, {1, kNaN}};
  box.AddField(mask, 0, 1, 0, 1, 0, 1, {}, true, false, "");
  const QImage& m = box.Fields[2].DrawBmp;
  EXPECT_EQ(PixelAt(m, 0, 1), clWhite);
  EXPECT_EQ(PixelAt(m, 0, 0), clBlack);
  EXPECT_EQ(PixelAt(m, 1, 1), clBlack);
  EXPECT_EQ(PixelAt(m, 1, 0), clBlack);  // NaN is not below 0.5
}

// The longest row sets the width and shorter rows are filled with 0, so {4} becomes {4, 0, 0}. An
// empty grid has a null bitmap, which drawing code has to expect.
TEST(BoxFields, RaggedAndEmptyGridsAreSquaredOff) {
  TBox box;
  box.AddField({{1, 2, 3}, {4}}, 0, 1, 0, 1, 0, 1, std::vector<TColor>{clBlack}, false, false, "");
  EXPECT_EQ(box.Fields[0].z, (TExtField{{1, 2, 3}, {4, 0, 0}}));
  box.AddField({}, 0, 1, 0, 1, 0, 1, std::vector<TColor>{clBlack}, false, false, "");
  EXPECT_EQ(box.Fields[1].DimX, 0);
  EXPECT_TRUE(box.Fields[1].DrawBmp.isNull());
}

TEST(BoxMarkers, AddChangeAndClear) {
  TBox box;
  box.AddMarker(apBottom, 2, clRed, 1, true, 7, rtUpper);
  box.AddStrip(apLeft, 5, 0.5, 0x00FF00, 3, false, 8, rtNone);
  ASSERT_EQ(box.NoMarkers(), 2);
  const TMarker m = box.GetMarker(0);
  EXPECT_EQ(m.Axis, &box.AxisBottom());
  // A NaN width is what tells a plain marker line from a strip.
  EXPECT_TRUE(std::isnan(m.ValueWidth));
  EXPECT_EQ(m.Tag, 7);
  EXPECT_TRUE(m.Movable);
  EXPECT_EQ(m.RangeType, rtUpper);
  const TMarker s = box.GetMarker(1);
  EXPECT_EQ(s.ValueWidth, 0.5);
  EXPECT_EQ(s.Width, 3);
  EXPECT_EQ(s.Axis, &box.AxisLeft());

  // NoColor moves the marker and keeps its colour.
  box.ChangeMarker(0, 3, NoColor);
  EXPECT_EQ(box.GetMarker(0).Value, 3);
  EXPECT_EQ(box.GetMarker(0).Color, clRed);
  box.ChangeMarker(0, 4, 0x123456);
  EXPECT_EQ(box.GetMarker(0).Color, 0x123456u);
  box.ChangeMarker(2, 9, clBlack);  // outside: nothing
  box.ChangeMarker(-1, 9, clBlack);
  EXPECT_EQ(box.NoMarkers(), 2);
  // Reading outside the list gives a marker whose value is NaN instead of failing.
  EXPECT_TRUE(std::isnan(box.GetMarker(5).Value));

  box.Inset = "Inset";
  AddFloats(box, {1}, {1});
  box.AddField({{1}}, 0, 1, 0, 1, 0, 1, std::vector<TColor>{clBlack}, false, false, "");
  // Clear empties the inset text along with the markers, curves and fields.
  box.Clear();
  EXPECT_EQ(box.NoMarkers(), 0);
  EXPECT_EQ(box.NumCurves(), 0);
  EXPECT_TRUE(box.Fields.empty());
  EXPECT_TRUE(box.Inset.empty());
}

// One row of the limits table. An empty Mask means that all points are valid, an empty Errors that
// there are none, and Name becomes part of the test name, so it has to be unique and free of
// spaces.
struct TRescaleCase {
  const char* Name;
  TAxisScale Scale;
  TFloats y;
  std::vector<bool> Mask;
  TFloats Errors;
  double Min, Max;
};

// The instantiated cases run under the name Limits/BoxRescale, so the plain test below can use the
// same suite name.
class BoxRescale : public ::testing::TestWithParam<TRescaleCase> {};

TEST_P(BoxRescale, TakesTheLimitsFromTheValidPoints) {
  const TRescaleCase& c = GetParam();
  TBox box;
  // Set before the rescaling, because the scale decides which values count: a logarithmic axis
  // can't take 0.
  box.AxisLeft().SetScale(c.Scale);
  TFloats x(c.y.size());
  // The x values merely number the points; the left axis alone is checked.
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i);
  AddFloats(box, x, c.y, c.Mask, c.Errors);
  box.RescaleByCurves();
  EXPECT_DOUBLE_EQ(box.AxisLeft().Min(), c.Min);
  EXPECT_DOUBLE_EQ(box.AxisLeft().Max(), c.Max);
}

constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();

// Expected limits by case: on a log scale the 0 is skipped, leaving 0.5 to 8. A single 3 would
// give an empty range and is widened to 0 to 6. The mask drops 100 and -50. Errors widen to 1 -
// 0.5 = 0.5 and 2 + 1 = 3. The leading NaN matters because comparisons with NaN are false, so a
// search that started from it would never move on.
INSTANTIATE_TEST_SUITE_P(
    Limits, BoxRescale,
    ::testing::Values(
        TRescaleCase{"Linear", atLin, {3, -1, 2}, {}, {}, -1, 3},
        TRescaleCase{"LogSkipsZero", atLog, {0, 0.5, 8}, {}, {}, 0.5, 8},
        TRescaleCase{"OnePointIsRepaired", atLin, {3}, {}, {}, 0, 6},
        TRescaleCase{
            "InvalidPointsDoNotCount", atLin, {100, 1, 2, -50}, {false, true, true, false}, {}, 1, 2},
        TRescaleCase{"ErrorsWiden", atLin, {1, 2}, {}, {0.5f, 1}, 0.5, 3},
        TRescaleCase{"NaNAtTheStartDoesNotStick", atLin, {kFloatNaN, 1, 4}, {}, {}, 1, 4},
        TRescaleCase{
            "InfinityIsNotTaken", atLin, {2, std::numeric_limits<float>::infinity(), 5}, {}, {}, 2, 5}),
    [](const ::testing::TestParamInfo<TRescaleCase>& info) { return info.param.Name; });

TEST(BoxRescale, FixedLimitsAndFieldCornersAreKept) {
  TBox box;
  box.AxisBottom().SetMin(-10);
  // Fixes the lower limit at -10, although the data begin at 0.
  box.AxisBottom().Include(aoMinFixed);
  AddFloats(box, {1, 5}, {2, 3});
  // The field's corners count like points: its right edge 8 exceeds the curve's 5, and its lower
  // edge -4 lies below the curve's 2, while the curve's 3 still sets the upper limit of the left
  // axis.
  box.AddField({{1}}, 0, 8, -4, 1, 0, 1, std::vector<TColor>{clBlack}, false, false, "");
  box.RescaleByCurves();
  EXPECT_EQ(box.AxisBottom().Min(), -10);
  EXPECT_EQ(box.AxisBottom().Max(), 8);
  EXPECT_EQ(box.AxisLeft().Min(), -4);
  EXPECT_EQ(box.AxisLeft().Max(), 3);
  EXPECT_TRUE(box.AxisBottom().MaxSet);
  // Axes without data are repaired from their old limits.
  EXPECT_EQ(box.AxisTop().Min(), -0.5);
  EXPECT_EQ(box.AxisTop().Max(), 0.5);
}

TEST(BoxExtremes, CoverAllValuesOnTheAxisRegardlessOfTheMask) {
  TBox box;
  // Without any data on an axis both extremes are 0, as for the top axis at the end.
  EXPECT_EQ(box.inf(apBottom), 0);
  EXPECT_EQ(box.Sup(apLeft), 0);
  AddFloats(box, {3, -2, 7}, {10, 20, 30}, {false, false, false});
  const TDoubles x = {kNaN, 40}, y = {-5, 1};
  // The axes are swapped here: x goes to the left axis and y to the bottom one. The bottom axis
  // thus collects 3, -2, 7, -5 and 1, giving -5 to 7. The left one collects 10 to 30 and 40, with
  // the NaN left out.
  box.AddCurve(std::span<const double>(x), std::span<const double>(y), apLeft, apBottom, 0, "", 1, scsNone, 0,
               true, -1);
  EXPECT_EQ(box.inf(apBottom), -5);
  EXPECT_EQ(box.Sup(apBottom), 7);
  EXPECT_EQ(box.inf(apLeft), 10);
  EXPECT_EQ(box.Sup(apLeft), 40);
  EXPECT_EQ(box.Sup(apTop), 0);
}

// The transfer is not a full copy: a curve loses its mask and errors, a strip its width and a
// field its name.
TEST(BoxTransfer, CopiesCurvesMarkersAndFields) {
  TBox source;
  AddFloats(source, {1, 2}, {3, 4}, {false, true}, {0.5f, 0.5f});
  source.AddStrip(apLeft, 5, 1, clRed, 2, true, 3, rtLower);
  source.AddField({{1, 2}}, 0, 1, 0, 1, 0, 2, std::vector<TColor>{clBlack, clWhite}, true, true, "Named");
  TBox target;
  target.TransferCurves(source);
  target.TransferMarkers(source);
  target.TransferFields(source);
  ASSERT_EQ(target.NumCurves(), 1);
  const TPlotBoxCurve& c = target.Curves[0];
  EXPECT_EQ(c.y, (TDoubles{3, 4}));
  EXPECT_EQ(c.Valid, (std::vector<bool>{true, true}));
  EXPECT_TRUE(c.yErr.empty());
  // The copy is bound to the target's axis in the same position. A pointer into the source would
  // be left dangling once the source was gone.
  EXPECT_EQ(c.YAxis, &target.AxisLeft());
  EXPECT_EQ(c.ScatterSize, 5);
  ASSERT_EQ(target.NoMarkers(), 1);
  const TMarker m = target.GetMarker(0);
  EXPECT_TRUE(std::isnan(m.ValueWidth));  // a plain marker line
  EXPECT_EQ(m.Axis, &target.AxisLeft());
  EXPECT_EQ(m.Width, 2);
  EXPECT_EQ(m.RangeType, rtLower);
  ASSERT_EQ(target.Fields.size(), 1u);
  EXPECT_TRUE(target.Fields[0].Name.empty());
  EXPECT_TRUE(target.Fields[0].MaskOpaque);
  EXPECT_EQ(target.Fields[0].XAxis, &target.AxisBottom());
  // Onto itself: each element once more.
  target.TransferCurves(target);
  target.TransferMarkers(target);
  target.TransferFields(target);
  EXPECT_EQ(target.NumCurves(), 2);
  EXPECT_EQ(target.NoMarkers(), 2);
  EXPECT_EQ(target.Fields.size(), 2u);
}

TEST(Box, AssignTakesAxesAndLayoutSettingsOnly) {
  TBox source;
  source.AxisLeft().SetTitle("Counts");
  source.AxisLeft().SetMax(9);
  source.SetDisplayFraction(35);
  source.SetLinkTo(apTop);
  source.SetVisible(false);
  AddFloats(source, {1}, {1});
  TBox target;
  target.Assign(source);
  EXPECT_EQ(target.AxisLeft().Title(), "Counts");
  EXPECT_EQ(target.AxisLeft().Max(), 9);
  EXPECT_EQ(target.DisplayFraction(), 35);
  EXPECT_EQ(target.LinkTo(), apTop);
  EXPECT_FALSE(target.Visible());
  EXPECT_EQ(target.NumCurves(), 0);
  TAxis axis;
  axis.SetTitle("Time");
  axis.SetTextPosition(apBottom);
  // Copies the settings into the box's own axis object. That object stays in place, so curves and
  // markers that point at it remain valid.
  target.SetAxisBottom(axis);
  EXPECT_EQ(target.AxisBottom().Title(), "Time");
  EXPECT_NE(&target.AxisBottom(), &axis);
}

TEST(Box, StartsWithItsDefaults) {
  const TBox box;
  EXPECT_EQ(box.DisplayFraction(), 20);
  EXPECT_TRUE(box.Visible());
  EXPECT_FALSE(box.LockMarker());
  EXPECT_FALSE(box.MarkersHidden());
  EXPECT_EQ(box.AxisTop().TextPosition(), apTop);
  EXPECT_EQ(box.AxisLeft().TextPosition(), apLeft);
  EXPECT_EQ(box.AxisBottom().TextPosition(), apBottom);
  EXPECT_EQ(box.AxisRight().TextPosition(), apRight);
}

TEST(Box, ImposeOptionsSetsTicksAndGridsOfTheBottomAndLeftAxes) {
  TBox box;
  box.AxisBottom().SetOptions(AxisOptionBit(aoShowTics) | AxisOptionBit(aoShowLabels));
  box.AxisLeft().SetOptions(AxisOptionBit(aoMinorGrid));
  TPlotOptionSet options;
  // The first two flags stand for the grids and the third for the ticks. Flags that are false
  // clear their option: the bottom axis loses its ticks and the left one its minor grid. The
  // labels aren't among the three and are kept.
  options.XAxis = {true, true, false};
  options.YAxis = {false, false, true};
  box.ImposeOptions(options);
  EXPECT_EQ(box.AxisBottom().Options(),
            AxisOptionBit(aoMajorGrid) | AxisOptionBit(aoMinorGrid) | AxisOptionBit(aoShowLabels));
  EXPECT_EQ(box.AxisLeft().Options(), AxisOptionBit(aoShowTics));
  EXPECT_EQ(box.AxisTop().Options(), 0);
}

TEST(Box, ScaleOnlyLaysOutWithoutDrawing) {
  auto styles = TestStyles();
  TBox box;
  box.ClientRect = TRect{0, 0, 600, 400};
  box.AxisBottom().SetOptions(AxisOptionBit(aoShowLabels) | AxisOptionBit(aoShowTitle));
  box.AxisLeft().SetOptions(AxisOptionBit(aoShowLabels));
  box.AxisBottom().SetMax(10);
  box.AxisLeft().SetMax(100);
  // An unusual fill colour makes any stray drawing show up in the comparison at the end, even
  // white or black.
  QImage img = WhiteImage(600, 400, 0x123456);
  const QImage before = img;
  {
    QPainter p(&img);
    TCanvas canvas(p);
    box.Draw(canvas, styles->StyleRec(), true);
    const QPoint bl = box.AxisBottom().Start;
    EXPECT_GT(bl.x(), 0);
    EXPECT_LT(bl.y(), 399);
    // The axes share corners: left and bottom start at the bottom left, the top axis starts where
    // the left one stops, and top and right stop at the same point.
    EXPECT_EQ(box.AxisLeft().Start, bl);
    EXPECT_EQ(box.AxisBottom().Stop.y(), bl.y());
    EXPECT_EQ(box.AxisTop().Start, box.AxisLeft().Stop);
    EXPECT_EQ(box.AxisRight().Stop, box.AxisTop().Stop);
    EXPECT_GT(box.AxisBottom().Increment, 0);
    EXPECT_GT(box.AxisLeft().Increment, 0);
    // The lower limits fall on the shared corner, and the upper limits 10 and 100 on the opposite
    // one.
    EXPECT_EQ(box.GetScreen(0, 0, apBottom, apLeft), bl);
    EXPECT_EQ(box.GetScreen(10, 100, apBottom, apLeft),
              QPoint(box.AxisBottom().Stop.x(), box.AxisLeft().Stop.y()));
  }
  EXPECT_EQ(img, before);
}

// Counts the areas it makes and gives them a display fraction of 33 instead of the default 20, so
// that the test can recognise them.
class Owner : public TBoxesOwner {
 public:
  std::unique_ptr<TBox> GetBoxClass(TBoxes& Collection) override {
    ++Made;
    auto box = std::make_unique<TBox>(&Collection);
    box->SetDisplayFraction(33);
    return box;
  }
  int Made = 0;
};

TEST(Boxes, MakeTheirAreasThroughThePlotBox) {
  // Declared before the collection, so it is destroyed after it; the collection keeps a pointer to
  // its owner.
  Owner owner;
  TBoxes boxes(&owner);
  EXPECT_EQ(boxes.GetOwner(), &owner);
  TBox* a = boxes.Add();
  EXPECT_EQ(owner.Made, 1);
  EXPECT_EQ(a->DisplayFraction(), 33);
  EXPECT_EQ(a->Collection(), &boxes);
  TBox settings;
  settings.SetLinkTo(apRight);
  // Copies the settings into the existing area; the caller's box stays separate.
  boxes.SetItem(0, settings);
  EXPECT_EQ(boxes.GetItem(0)->LinkTo(), apRight);
  boxes.SetItem(3, settings);  // outside: nothing
  EXPECT_EQ(boxes.GetItem(3), nullptr);

  // Without an owner the collection makes plain areas by itself.
  TBoxes plain;
  EXPECT_EQ(plain.GetOwner(), nullptr);
  plain.Add()->SetVisible(false);
  plain.Add();
  // Drops the area already there and has the owner make two new ones, so Made goes from 1 to 3.
  // The pointer a must not be used after this.
  boxes.Assign(plain);
  EXPECT_EQ(boxes.Count(), 2);
  EXPECT_FALSE(boxes.GetItem(0)->Visible());
  EXPECT_EQ(owner.Made, 3);
  // Removes the hidden area, so the visible one moves up to index 0.
  boxes.Delete(0);
  EXPECT_EQ(boxes.Count(), 1);
  EXPECT_TRUE(boxes.GetItem(0)->Visible());
}

}  // namespace
}  // namespace vsk::scriptplot
