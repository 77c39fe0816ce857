// The measurement grid without a window: the serpentine grid as point selections, the edges of
// the map's range, and the point lists' CSV text in both directions.

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "overview/MeasurementGrid.h"
#include "overview/OverviewMap.h"
#include "tests/overview/OverviewTestSupport.h"

namespace vsk::test {
namespace {

std::vector<TMapPoint> PointsUm(TOverviewMap& Map) {
  std::vector<TMapPoint> points;
  auto& sel = Map.PointSelections();
  for (int32_t i = 0; i < sel.Count(); ++i)
    points.push_back({float(sel[i]->SelectionRect.Left * 1e6), float(sel[i]->SelectionRect.Top * 1e6)});
  return points;
}

// A map whose range runs from -10 to 200 µm on both axes.
struct GridMap {
  GridMap() { Map.SetMaxRect({U(-10), U(-10), U(200), U(200)}); }
  TOverviewMap Map;
};

TEST(MeasurementGrid, FiveByFiveRunsSerpentineAndEndsOnTheLastPoint) {
  GridMap g;
  g.Map.PointSelections().AddPoint(U(1), U(1));  // replaced by the grid
  const TGridResult r = CreateMeasurementGrid(g.Map, {0, 0, 100, 100, 5, 5});
  EXPECT_EQ(r.Added, 25);
  EXPECT_EQ(r.Ignored, 0);
  const auto points = PointsUm(g.Map);
  ASSERT_EQ(points.size(), 25u);
  for (int32_t row = 0; row < 5; ++row)
    for (int32_t k = 0; k < 5; ++k) {
      const int32_t col = row % 2 == 0 ? k : 4 - k;
      EXPECT_NEAR(points[size_t(row * 5 + k)].X, col * 25.0, 1e-3) << row << "," << k;
      EXPECT_NEAR(points[size_t(row * 5 + k)].Y, row * 25.0, 1e-3) << row << "," << k;
    }
  EXPECT_EQ(g.Map.PointSelections().ItemIndex(), 24);
}

TEST(MeasurementGrid, RangeEdgesAndTooFewPoints) {
  struct Case {
    const char* Name;
    TGridParams P;
    int32_t Added, Ignored;
  } cases[] = {
      // The range excludes its right and bottom edges.
      {"right column on the right edge", {100, 0, 100, 100, 3, 3}, 6, 3},
      {"bottom row on the bottom edge", {0, 100, 100, 100, 3, 3}, 6, 3},
      // Left and top are inside; the nudge keeps a point computed onto them there.
      {"left column on the left edge", {-10, -10, 20, 20, 2, 2}, 4, 0},
      {"one column: nothing", {0, 0, 100, 100, 1, 5}, 0, 0},
      {"one row: nothing", {0, 0, 100, 100, 5, 1}, 0, 0},
  };
  for (const Case& c : cases) {
    GridMap g;
    g.Map.PointSelections().AddPoint(U(1), U(1));
    const TGridResult r = CreateMeasurementGrid(g.Map, c.P);
    EXPECT_EQ(r.Added, c.Added) << c.Name;
    EXPECT_EQ(r.Ignored, c.Ignored) << c.Name;
    // A grid that does nothing keeps the old points.
    EXPECT_EQ(g.Map.PointSelections().Count(), c.Added == 0 && c.Ignored == 0 ? 1 : c.Added) << c.Name;
  }
}

TEST(MeasurementGrid, CSVLinesAreReadAsTheFileFormatSays) {
  struct Case {
    const char* Name;
    std::string Text;
    std::vector<TMapPoint> Points;
  } cases[] = {
      {"mark, comment, blank, bad line",
       "\xEF\xBB\xBF# points\r\n12.5, 7.25\r\n\r\nabc,3\r\n",
       {{12.5f, 7.25f}}},
      {"blanks, signs, LF and CR breaks, no last break",
       " -1.5 ,\t+2\n3,4\r5e1,6",
       {{-1.5f, 2}, {3, 4}, {50, 6}}},
      {"comma first, no comma, trailing junk, empty y", ",1\n1 2\n1,2x\n1,\n1,2,3\n", {}},
      {"UTF-16 with its mark",
       std::string("\xFF\xFE"
                   "1\0,\0"
                   "2\0\r\0\n\0",
                   12),
       {{1, 2}}},
  };
  for (const Case& c : cases) {
    const auto points = ParseGridCSV(c.Text);
    ASSERT_EQ(points.size(), c.Points.size()) << c.Name;
    for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i], c.Points[i]) << c.Name << " " << i;
  }
}

TEST(MeasurementGrid, LoadReplacesOnlyWithAPointInRange) {
  GridMap g;
  g.Map.PointSelections().AddPoint(U(1), U(1));
  TGridResult r = LoadGridPoints(g.Map, "300,0\n0,-20\n");
  EXPECT_EQ(r.Added, 0);
  EXPECT_EQ(r.Ignored, 2);
  ASSERT_EQ(g.Map.PointSelections().Count(), 1);  // nothing usable: the old point stays

  r = LoadGridPoints(g.Map, "# c\n12.5, 7.25\n\nx,1\n300,0\n");
  EXPECT_EQ(r.Added, 1);
  EXPECT_EQ(r.Ignored, 1);
  const auto points = PointsUm(g.Map);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_NEAR(points[0].X, 12.5, 1e-4);
  EXPECT_NEAR(points[0].Y, 7.25, 1e-4);
}

TEST(MeasurementGrid, CSVRoundTripHoldsUnderACommaLocale) {
  // The file's "." must not follow the locale the program runs under.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  GridMap g;
  for (const auto& [x, y] :
       std::vector<std::pair<double, double>>{{0.0004, -9.9996}, {123.4567, 0.1}, {-5, 199.9}})
    g.Map.PointSelections().AddPoint(U(x), U(y));
  const std::string text = GridCSVText(g.Map.PointSelections());
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "0.000,-10.000\r\n");
  EXPECT_EQ(text.find(' '), std::string::npos);
  const auto before = PointsUm(g.Map);
  GridMap h;
  EXPECT_EQ(LoadGridPoints(h.Map, text).Added, 3);
  const auto after = PointsUm(h.Map);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_NEAR(after[i].X, before[i].X, 0.0005) << i;
    EXPECT_NEAR(after[i].Y, before[i].Y, 0.0005) << i;
  }
  std::setlocale(LC_NUMERIC, previous.c_str());
  if (!comma) GTEST_LOG_(INFO) << "no comma locale installed; the round trip ran under the C locale";
}

}  // namespace
}  // namespace vsk::test
