// The spiral order of the find-sample scan: the worked sequences, walks that must end with every
// cell handed out once, and the grids the spiral cannot cover by itself.

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "overview/TornadoScan.h"

namespace vsk {
namespace {

using Offsets = std::vector<std::pair<int, int>>;

// The offsets of a whole walk up to the closing (0, 0), at most `limit` of them.
Offsets Walk(TTornadoScan& scan, size_t limit = 100000) {
  Offsets out;
  EXPECT_EQ(scan.StartTornado(), QPoint(0, 0));
  while (out.size() < limit) {
    const QPoint p = scan.GetNextPoint();
    if (p == QPoint(0, 0)) break;
    out.emplace_back(p.x(), p.y());
  }
  return out;
}

TEST(TornadoScan, GivesTheWorkedSequences) {
  struct Case {
    const char* Name;
    int MaxX, MaxY;
    int CentreX, CentreY;  // -1: the constructor's
    Offsets Expected;
  } cases[] = {
      {"3 x 3", 3, 3, -1, -1, {{0, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {-1, -1}}},
      {"5 x 5", 5, 5, -1, -1, {{0, -1},  {-1, 0},  {-1, 1}, {0, 1},  {1, 1},  {1, 0},   {1, -1},  {0, -2},
                               {-1, -1}, {-2, -1}, {-2, 0}, {-2, 1}, {-1, 2}, {0, 2},   {1, 2},   {2, 2},
                               {2, 1},   {2, 0},   {2, -1}, {2, -2}, {1, -2}, {-1, -2}, {-2, -2}, {-2, 2}}},
      {"5 x 5 from the corner", 5, 5, 0, 0, {{0, 1}, {1, 1}, {1, 0}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0},
                                             {0, 3}, {1, 3}, {2, 3}, {3, 2}, {3, 1}, {3, 0}, {0, 4}, {1, 4},
                                             {2, 4}, {3, 3}, {4, 2}, {4, 1}, {4, 0}, {3, 4}, {4, 4}, {4, 3}}},
      {"1 x 1 from Create(0, -3)", 0, -3, -1, -1, {}},
  };
  for (const Case& c : cases) {
    TTornadoScan scan(c.MaxX, c.MaxY);
    if (c.CentreX >= 0) {
      scan.FOffsetX = c.CentreX;
      scan.FOffsetY = c.CentreY;
    }
    EXPECT_EQ(Walk(scan), c.Expected) << c.Name;
    EXPECT_FALSE(scan.IsSomethingStillEmpty()) << c.Name;
    EXPECT_EQ(scan.GetNextPoint(), QPoint(0, 0)) << c.Name << ": the walk stays over";
  }
}

// Grids past a radius of about 25 cells, where the spiral's degree steps skip cells: the walk
// still ends, and hands out every cell exactly once.
TEST(TornadoScan, EveryWalkEndsWithEachCellOnce) {
  struct Case {
    const char* Name;
    int MaxX, MaxY, CentreX, CentreY;
  } cases[] = {
      {"100 x 100 from the middle", 100, 100, -1, -1},
      {"30 x 30 from a corner", 30, 30, 0, 0},
      {"60 x 7 from the middle", 60, 7, -1, -1},
      {"centre outside the grid", 4, 3, 9, -2},
      {"one row", 40, 1, -1, -1},
  };
  for (const Case& c : cases) {
    TTornadoScan scan(c.MaxX, c.MaxY);
    if (c.CentreX != -1) {
      scan.FOffsetX = c.CentreX;
      scan.FOffsetY = c.CentreY;
    }
    const bool centreInside =
        scan.FOffsetX >= 0 && scan.FOffsetX < c.MaxX && scan.FOffsetY >= 0 && scan.FOffsetY < c.MaxY;
    const Offsets walk = Walk(scan, size_t(c.MaxX) * c.MaxY + 1);
    std::set<std::pair<int, int>> cells;
    for (const auto& [dx, dy] : walk) {
      const int x = scan.FOffsetX + dx, y = scan.FOffsetY + dy;
      EXPECT_TRUE(x >= 0 && x < c.MaxX && y >= 0 && y < c.MaxY) << c.Name << ": (" << dx << ", " << dy << ")";
      EXPECT_TRUE(cells.emplace(x, y).second) << c.Name << ": (" << dx << ", " << dy << ") twice";
    }
    EXPECT_EQ(walk.size() + (centreInside ? 1 : 0), size_t(c.MaxX) * c.MaxY) << c.Name;
    EXPECT_FALSE(scan.IsSomethingStillEmpty()) << c.Name;
    EXPECT_EQ(scan.GetIsSelected(scan.FOffsetX, scan.FOffsetY), centreInside) << c.Name;
  }
}

TEST(TornadoScan, LeftOverCellsFollowByDistanceAndTheOrderRepeats) {
  TTornadoScan first(100, 100);
  const Offsets a = Walk(first);
  // Where the spiral alone ends: the first step back inwards starts the cells it skipped.
  size_t switchAt = 0;
  for (size_t i = 1; i < a.size() && switchAt == 0; ++i) {
    const auto d = [](const std::pair<int, int>& p) { return p.first * p.first + p.second * p.second; };
    if (d(a[i]) + 200 < d(a[i - 1])) switchAt = i;
  }
  ASSERT_GT(switchAt, 0u) << "the spiral skipped no cell";
  for (size_t i = switchAt + 1; i < a.size(); ++i) {
    const auto d = [](const std::pair<int, int>& p) { return p.first * p.first + p.second * p.second; };
    EXPECT_LE(d(a[i - 1]), d(a[i])) << "left-over " << i;
  }
  TTornadoScan second(100, 100);
  EXPECT_EQ(Walk(second), a);
  second.Clear();
  EXPECT_TRUE(second.IsSomethingStillEmpty());
  EXPECT_FALSE(second.GetIsSelected(-1, 0));
  EXPECT_FALSE(second.GetIsSelected(0, 100));
  EXPECT_EQ(Walk(second), a) << "a cleared grid walks again alike";
}

}  // namespace
}  // namespace vsk
