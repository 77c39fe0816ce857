// Contour lines of value matrices: the walk's corners and interpolated points on small tables,
// the starts and matrices that give no contour, regions along the border, the corner limit, and
// the conversion of a field's contour into a closed loop.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "data/ROILoop.h"
#include "ui/plot/Contour.h"
#include "ui/plot/Field.h"

namespace vsk {
namespace {

// An M × N matrix of zeros, column by column.
struct TMatrix {
  int32_t M, N;
  std::vector<float> V;
  TMatrix(int32_t m, int32_t n, float fill = 0) : M(m), N(n), V(static_cast<size_t>(m) * n, fill) {}
  float& operator()(int32_t i, int32_t j) { return V[static_cast<size_t>(i) * N + j]; }
  TContourMatrix View() const { return {V, M, N}; }
};

TEST(FindContour, APeakIsEncircledByFourCornersFromBelowIt) {
  TMatrix m(9, 9);
  m(3, 3) = 5;
  TIndPairs corners;
  TCoordPairs points;
  ASSERT_TRUE(FindContour(m.View(), 3, 4, corners, points));
  EXPECT_EQ(corners, (TIndPairs{{3, 4}, {4, 4}, {4, 3}, {3, 3}, {3, 4}}));
  EXPECT_EQ(points.size(), 4u);
  // Every value but the peak equals the threshold, so each boundary point sits on a corner of
  // the walk.
  for (const TCoordPair& p : points) {
    EXPECT_TRUE(p.X == 3 || p.X == 4) << p.X;
    EXPECT_TRUE(p.Y == 3 || p.Y == 4) << p.Y;
  }
}

TEST(FindContour, InterpolatesBetweenTheValuesAcrossTheBoundary) {
  TMatrix m(6, 6, 1);
  m(2, 2) = 3;  // the only value above the threshold 2 at the start (2, 3)
  m(2, 3) = 2;
  TIndPairs corners;
  TCoordPairs points;
  ASSERT_TRUE(FindContour(m.View(), 2, 3, corners, points));
  EXPECT_EQ(corners, (TIndPairs{{2, 3}, {3, 3}, {3, 2}, {2, 2}, {2, 3}}));
  ASSERT_EQ(points.size(), 4u);
  // Between (2, 3) and (3, 3), from the values 3 at (2, 2) and 1 at (3, 2): half way.
  EXPECT_EQ(points[0], (TCoordPair{2.5f, 3}));
}

TEST(FindContour, GivesNoContourForBadStartsAndFlatOrPeakStarts) {
  TMatrix peak(9, 9);
  peak(3, 3) = 5;
  TMatrix flat(5, 5, 2);
  TMatrix ramp(5, 5);
  for (int32_t i = 0; i < 5; ++i)
    for (int32_t j = 0; j < 5; ++j) ramp(i, j) = float(i + j);
  const struct {
    const char* Name;
    const TMatrix* Data;
    int32_t X, Y;
  } cases[] = {{"x = 0", &peak, 0, 4},
               {"y = 0", &peak, 4, 0},
               {"x = M", &peak, 9, 4},
               {"y = N", &peak, 4, 9},
               {"x < 0", &peak, -3, 4},
               {"constant", &flat, 2, 2},
               {"start at the maximum", &ramp, 4, 4},
               {"no boundary within 6 steps", &peak, 2, 2}};
  for (const auto& c : cases) {
    TIndPairs corners{{7, 7}};
    TCoordPairs points{{1, 1}};
    EXPECT_FALSE(FindContour(c.Data->View(), c.X, c.Y, corners, points)) << c.Name;
    if (c.X < 1 || c.Y < 1 || c.X > 8 || c.Y > 8 || c.Data != &peak) {
      EXPECT_TRUE(corners.empty()) << c.Name;  // emptied first
      EXPECT_TRUE(points.empty()) << c.Name;
    }
  }
  // From (2, 2) the walker goes right along row 2 without meeting the peak and gives up.
  TIndPairs corners;
  TCoordPairs points;
  EXPECT_FALSE(FindContour(peak.View(), 2, 2, corners, points));
  EXPECT_TRUE(corners.empty());
}

TEST(FindContour, AUniqueMinimumIsEncircledByFourCorners) {
  TMatrix m(5, 5, 4);
  m(2, 2) = 1;
  TIndPairs corners;
  TCoordPairs points;
  // From the minimum's own corner every neighbour is greater: the walk goes round it.
  ASSERT_TRUE(FindContour(m.View(), 2, 2, corners, points));
  EXPECT_EQ(corners.size(), 5u);
  EXPECT_EQ(corners.front(), corners.back());
}

TEST(FindContour, ClosesARegionAlongTheBorderOnTheMatrixEdge) {
  TMatrix m(6, 6);
  for (int32_t j = 0; j < 6; ++j) m(0, j) = 5;  // the whole left column is above
  TIndPairs corners;
  TCoordPairs points;
  ASSERT_TRUE(FindContour(m.View(), 1, 3, corners, points));
  EXPECT_EQ(corners.front(), corners.back());
  bool onEdge = false;
  for (const TIndPair& c : corners) onEdge = onEdge || c.X == 0 || c.Y == 0 || c.Y == 6;
  EXPECT_TRUE(onEdge);
  // Beyond the edge nothing counts, so the boundary points there lie on the corners (t = 0 or 1).
  for (const TCoordPair& p : points) {
    EXPECT_EQ(p.X, std::round(p.X));
    EXPECT_EQ(p.Y, std::round(p.Y));
  }
}

TEST(FindContour, AbandonsAWalkLongerThanTheCornerLimit) {
  // A comb: column 0 and every other row up to column M − 2 are above; its boundary runs
  // about M × N corners, far beyond (M + N) × 20.
  const int32_t M = 100, N = 100;
  TMatrix m(M, N);
  for (int32_t j = 0; j < N; ++j) {
    m(0, j) = 5;
    if (j % 2 == 0)
      for (int32_t i = 0; i < M - 1; ++i) m(i, j) = 5;
  }
  TIndPairs corners;
  TCoordPairs points;
  EXPECT_FALSE(FindContour(m.View(), M - 1, 1, corners, points));
  EXPECT_EQ(corners.size(), static_cast<size_t>((M + N) * 20 + 1));
}

TEST(ContourToROI, GivesAClosedLoopInTheFieldsUnitsOrNone) {
  TField field(0, "Events", nullptr, nullptr, nullptr, 0);
  TPlotField raster(9, std::vector<float>(9, 0));
  raster[3][3] = 5;
  ASSERT_TRUE(field.Update(raster, 0, 90, 0, 9, 0));  // cells 10 wide, 1 high
  TROILoop loop;
  ContourToROI(field, 35, 4.5, loop);  // cell (3, 4)
  ASSERT_EQ(loop.NumLoopPoints(), 5);
  EXPECT_EQ(loop.GetPoints(0), (TLoopPoint{30, 4}));
  EXPECT_EQ(loop.GetPoints(1), (TLoopPoint{40, 4}));
  EXPECT_EQ(loop.GetPoints(2), (TLoopPoint{40, 3}));
  EXPECT_EQ(loop.GetPoints(3), (TLoopPoint{30, 3}));
  EXPECT_EQ(loop.GetPoints(4), loop.GetPoints(0));
  EXPECT_TRUE(loop.IsInROI(35, 3.5));
  EXPECT_FALSE(loop.IsInROI(55, 3.5));

  ContourToROI(field, 25, 2.5, loop);  // (2, 2): no contour
  EXPECT_EQ(loop.NumLoopPoints(), 0);
  ContourToROI(field, std::nan(""), 2.5, loop);
  EXPECT_EQ(loop.NumLoopPoints(), 0);
}

}  // namespace
}  // namespace vsk
