// The text exports of the plot box: curve columns with a shared X column, empty cells, hidden
// areas, an owner's columns, and the field grid.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/plot/plotbox/PlotBoxText.h"

namespace vsk::scriptplot {
namespace {

// Fills boxes with small curves or a field and compares the exported lines as whole strings, tabs
// included. The helpers keep the cases short: AddCurve supplies the drawing arguments that don't
// reach the text, and CurveLines returns what CurCurvesToASCII writes for a main box and its
// further areas. An owner's handler can supply the columns instead, and VisibleDataLines chooses
// between the field and the curves. Cells without a value are written as "-".
void AddCurve(TBox& box, std::vector<double> x, std::vector<double> y, const std::string& name,
              std::vector<bool> valid = {}) {
  // The spans view vectors that end with this call, while the exports read the values later, so
  // the box has to hold its own copies.
  box.AddCurve(std::span<const double>(x), std::span<const double>(y), valid, apBottom, apLeft, clBlack, name,
               1, scsNone, 0, true, -1);
}

// Without a handler the curves themselves are exported; a handler's columns take their place.
std::vector<std::string> CurveLines(const TBox& main, const TBoxes& boxes,
                                    const TASCIIExportHandler& handler = {}) {
  std::vector<std::string> lines;
  CurCurvesToASCII(main, boxes, handler, lines);
  return lines;
}

TEST(PlotBoxText, CurvesShareAnXColumnWhileTheirXValuesAgree) {
  TBox main;
  TBoxes boxes;
  main.AxisBottom().SetTitle("t");
  main.AxisBottom().SetAxUnit("s");
  main.AxisLeft().SetAxUnit("V");
  AddCurve(main, {0, 1, 2}, {1.5, 2.5, 3.5}, "I", {true, false, true});
  AddCurve(main, {0, 1 + 1e-16}, {7, 8}, "J");  // equal over the shorter length
  AddCurve(main, {0, 5, 6}, {1, 2, 3}, "K");    // other x values: a new X column
  // An X heading is the bottom axis title, its unit in brackets and "X"; a curve heading is its
  // name with the left axis unit. J has two points against three in I, so its last cell is "-",
  // and K differs at the second x (5 instead of 1) and brings its own X column.
  const std::vector<std::string> expected = {
      "t[s]X\tI[V]\tJ[V]\tt[s]X\tK[V]",
      "0\t1.5\t7\t0\t1",
      "1\t-\t8\t5\t2",
      "2\t3.5\t-\t6\t3",
  };
  EXPECT_EQ(CurveLines(main, boxes), expected);
  // The last line ends in CR LF too, not just the lines between.
  EXPECT_EQ(JoinLinesCrLf(expected),
            "t[s]X\tI[V]\tJ[V]\tt[s]X\tK[V]\r\n0\t1.5\t7\t0\t1\r\n1\t-\t8\t5\t2\r\n"
            "2\t3.5\t-\t6\t3\r\n");
}

TEST(PlotBoxText, FurtherAreasFollowTheMainOneAndHiddenAreasAreLeftOut) {
  TBox main;
  TBoxes boxes;
  AddCurve(main, {0, 1}, {1, 2}, "a");
  TBox* shown = boxes.Add();
  shown->AxisLeft().SetAxUnit("Hz");
  AddCurve(*shown, {0, 1}, {3, 4}, "b");
  TBox* hidden = boxes.Add();
  hidden->SetVisible(false);
  AddCurve(*hidden, {0, 1}, {5, 6}, "c");
  // Curve b has the same x values as a and so shares its X column across the two areas, but takes
  // the unit Hz from its own left axis. Missing titles and units leave the empty brackets
  // standing.
  const std::vector<std::string> expected = {"[]X\ta[]\tb[Hz]", "0\t1\t3", "1\t2\t4"};
  EXPECT_EQ(CurveLines(main, boxes), expected);
}

TEST(PlotBoxText, AnOwnersColumnsReplaceTheCurves) {
  TBox main;
  TBoxes boxes;
  AddCurve(main, {0, 1}, {1, 2}, "ignored");
  const auto handler = [](TExportData& d) {
    d.HeadLines = {"A", "B"};
    // Data holds one vector per column. The NaN and the missing third value of the second column
    // both end up as "-", and the longest column sets the number of rows.
    d.Data = {{1, 2, 3}, {std::nan(""), 5}};
  };
  const std::vector<std::string> expected = {"A\tB", "1\t-", "2\t5", "3\t-"};
  EXPECT_EQ(CurveLines(main, boxes, handler), expected);
}

TEST(PlotBoxText, NothingIsWrittenWithoutValues) {
  TBox main;
  TBoxes boxes;
  EXPECT_TRUE(CurveLines(main, boxes).empty());
  EXPECT_TRUE(VisibleDataLines(main, boxes, {}).empty());
  // A heading over a column without values isn't enough: no line is written, not even the heading.
  const auto emptyColumns = [](TExportData& d) {
    d.HeadLines = {"A"};
    d.Data = {{}};
  };
  EXPECT_TRUE(CurveLines(main, boxes, emptyColumns).empty());
}

TEST(PlotBoxText, AFieldIsWrittenAsAGridWithItsCoordinates) {
  TBox main;
  TBoxes boxes;
  AddCurve(main, {0, 1}, {1, 2}, "not exported beside a field");
  const std::vector<TColor> colors = {clBlack, clWhite};
  // The outer index of the field runs along x and the inner one along y, so this is three x
  // positions by two y positions.
  main.AddField({{1, 2}, {3, 4}, {5, 6}}, 0, 1, 10, 20, 0, 6, colors, false, false, "f");
  // The first line holds the x coordinates, 0 to 1 in steps of 0.5, after a "-" in the corner.
  // Each further line starts with its y coordinate: at y = 20 stand the second values of the three
  // columns, 2, 4 and 6.
  const std::vector<std::string> expected = {"-\t0\t0.5\t1", "10\t1\t3\t5", "20\t2\t4\t6"};
  EXPECT_EQ(VisibleDataLines(main, boxes, {}), expected);
  // DimY + 1 lines of DimX + 1 cells.
  for (const std::string& l : expected) EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 3);
}

// One field has a single x position and the other a single y position. A coordinate step needs at
// least two points in each direction, so neither gives a grid.
TEST(PlotBoxText, AFieldOfOneColumnOrRowWritesNothing) {
  const std::vector<TColor> colors = {clBlack, clWhite};
  for (const TExtField& z : {TExtField{{1, 2, 3}}, TExtField{{1}, {2}, {3}}}) {
    TBox main;
    main.AddField(z, 0, 1, 0, 1, 0, 1, colors, false, false, "f");
    std::vector<std::string> lines;
    CurFieldToASCII(main, lines);
    EXPECT_TRUE(lines.empty());
  }
}

TEST(PlotBoxText, NumbersHaveFifteenDigitsAndShortExponents) {
  const std::pair<double, const char*> cases[] = {{1.5, "1.5"},
                                                  {-2, "-2"},
                                                  {0.00001, "0.00001"},
                                                  {1.5e-6, "1.5E-6"},
                                                  {1e20, "1E20"},
                                                  {0.1 + 0.2, "0.3"},
                                                  {123456789012345.0, "123456789012345"},
                                                  {1234567890123456.0, "1.23456789012346E15"},
                                                  {0, "0"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(ExportNumber(value), text) << value;
}

}  // namespace
}  // namespace vsk::scriptplot
