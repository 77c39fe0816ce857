// Regions of interest: the point test of every kind, loops and their simplification, masks,
// composites and their ownership, copies, the XML form and the debug log.

#include "data/ROIElement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <thread>

#include "data/ROILoop.h"
#include "tests/data/ROIReference.h"

namespace vsk {
namespace {

using test::JaggedLoop;
using test::PlainLoopTest;
using test::PlainSimplify;

// An open bound of a range is passed as NaN. NaN differs from itself, so the tests check such
// values with std::isnan and not with EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a range over x, or over y when vertical is set. Either bound may be kNaN, which leaves
// that side without a limit.
std::unique_ptr<TROIRange> Range(double lo, double hi, bool vertical = false, bool inverted = false) {
  auto r = std::make_unique<TROIRange>();
  r->SetXMin(lo);
  r->SetXMax(hi);
  r->SetIsVertical(vertical);
  r->SetIsInverted(inverted);
  return r;
}

// Serves each kind that has the four box setters. The corners go in as given, without sorting,
// which lets a case below pass an ellipse its box back to front.
template <class T>
std::unique_ptr<T> Box(double x0, double y0, double x1, double y1, bool inverted = false) {
  auto b = std::make_unique<T>();
  b->SetXMin(x0);
  b->SetYMin(y0);
  b->SetXMax(x1);
  b->SetYMax(y1);
  b->SetIsInverted(inverted);
  return b;
}

// The caller must pass a closed outline, with the first point repeated at the end; nothing is
// closed here.
std::unique_ptr<TROILoop> Loop(const std::vector<TLoopPoint>& points, bool inverted = false) {
  auto loop = std::make_unique<TROILoop>();
  // The count comes first because SetPoints ignores an index outside the loop. With the calls
  // swapped, the loop would hold only the points at (0, 0) that the new count creates.
  loop->SetNumLoopPoints(static_cast<int32_t>(points.size()));
  // Each SetPoints also widens the box of the loop, so afterwards the box is the extent of the
  // points: {150, -0.5} and {0, 1e-300} give XMin 0 and XMax 150.
  for (size_t i = 0; i < points.size(); ++i) loop->SetPoints(static_cast<int32_t>(i), points[i]);
  loop->SetIsInverted(inverted);
  return loop;
}

// Five points for four corners: the last repeats the first. Without it the loop counts as open and
// contains nothing.
const std::vector<TLoopPoint> kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};

// Width 3, height 2: cells (2, 0) and (0, 1) set.
std::unique_ptr<TROIMap> SmallMap(bool inverted = false) {
  // The arguments are width, then height, and a cell is addressed as (x, y), so valid cells here
  // run from (0, 0) to (2, 1).
  auto map = std::make_unique<TROIMap>(3, 2);
  map->SetCell(2, 0, true);
  map->SetCell(0, 1, true);
  map->SetIsInverted(inverted);
  return map;
}

// Takes ownership of the parts and keeps their order, which matters: the point test goes through
// them one after another.
std::unique_ptr<TComplexROI> Composite(std::vector<std::unique_ptr<TROIElement>> parts,
                                       bool inverted = false) {
  auto c = std::make_unique<TComplexROI>();
  // Joining a composite gives a part the colour of the composite, so a colour of its own has to be
  // set after this.
  for (auto& p : parts) c->ROIs().Add(std::move(p));
  c->SetIsInverted(inverted);
  return c;
}

// Gathers parts of different kinds into one vector. A braced list cannot do this, since its
// elements can only be copied and a unique_ptr can only be moved. The fold pushes from left to
// right, so the argument order becomes the order of the parts.
template <class... T>
std::vector<std::unique_ptr<TROIElement>> Parts(std::unique_ptr<T>... parts) {
  std::vector<std::unique_ptr<TROIElement>> v;
  (v.push_back(std::move(parts)), ...);
  return v;
}

TEST(ROIElementTest, PointTestsOfEveryKind) {
  // Make is a factory and not a finished region, because a unique_ptr could not be copied into the
  // table. It also gives each row a region of its own.
  struct Case {
    const char* Name;
    std::function<std::unique_ptr<TROIElement>()> Make;
    double X, Y;
    bool Inside;
  };
  // Only x counts for this range. The rows pass NaN as y to show that the other coordinate has no
  // influence on the answer.
  const auto range = [] { return Range(kNaN, 5); };
  // All four edges belong to the rectangle. A NaN coordinate counts as outside, and so as inside
  // once the rectangle is inverted.
  const auto rect = [] { return Box<TROIRectangle>(1, 2, 3, 4); };
  // Centre (2, 1), half axes 2 and 1. A point is inside when the sum of the squared scaled
  // distances is below 1: (4, 1) gives exactly 1 and is outside, (3.99, 1) gives about 0.990 and
  // is inside.
  const auto ellipse = [] { return Box<TROIEllipse>(0, 0, 4, 2); };
  // The edges of a loop are half open: bottom and right belong to it, top and left do not. Of two
  // squares that share the edge x = 10, a point on that edge is thus inside the left one only.
  const auto square = [] { return Loop(kSquare); };
  // Rectangle A with an elliptic hole B inside it.
  const auto withHole = [] {
    // A normal part adds its area and an inverted one takes away what it excludes. (5, 5) is in A
    // but is removed by B. (11, 5) is outside A, and B does not add it although it lies outside
    // the ellipse. Only as the first part does an inverted region start from everything, as the
    // "exclusion alone" rows show.
    return Composite(Parts(Box<TROIRectangle>(0, 0, 10, 10), Box<TROIEllipse>(4, 4, 6, 6, true)));
  };
  // The mask rows fix the rounding: halves go to the even cell, so 0.5 becomes 0 while 1.5 and 2.5
  // both become 2. 3.4 becomes 3, which is one past the last column, and counts as not set.
  // Coordinates as far out as 1e300 must also be answered.
  const Case cases[] = {
      {"range open below", range, -1e300, kNaN, true},
      {"range upper bound inclusive", range, 5, kNaN, true},
      {"range above", range, 5.0000001, 0, false},
      {"range on y", [] { return Range(1, 2, true); }, 100, 1, true},
      {"range on y ignores x", [] { return Range(1, 2, true); }, 1.5, 3, false},
      {"range both open", [] { return Range(kNaN, kNaN); }, 1e9, 0, true},
      {"inverted range", [] { return Range(0, 1, false, true); }, 0.5, 0, false},
      {"rectangle corner", rect, 1, 2, true},
      {"rectangle far corner", rect, 3, 4, true},
      {"rectangle edge", rect, 2, 4, true},
      {"rectangle outside", rect, 3.0001, 3, false},
      {"rectangle NaN", rect, kNaN, 3, false},
      {"inverted rectangle NaN", [] { return Box<TROIRectangle>(1, 2, 3, 4, true); }, kNaN, 3, true},
      {"ellipse centre", ellipse, 2, 1, true},
      {"ellipse boundary", ellipse, 4, 1, false},
      {"ellipse boundary top", ellipse, 2, 2, false},
      {"ellipse just inside", ellipse, 3.99, 1, true},
      {"inverted ellipse centre", [] { return Box<TROIEllipse>(0, 0, 4, 2, true); }, 2, 1, false},
      {"inverted ellipse boundary", [] { return Box<TROIEllipse>(0, 0, 4, 2, true); }, 4, 1, true},
      {"ellipse without height", [] { return Box<TROIEllipse>(0, 1, 4, 1); }, 2, 1, false},
      {"ellipse from a reversed box", [] { return Box<TROIEllipse>(4, 2, 0, 0); }, 2, 1, true},
      {"mask 2.5 rounds to 2", [] { return SmallMap(); }, 2.5, 0, true},
      {"mask 1.5 rounds to 2", [] { return SmallMap(); }, 1.5, 0, true},
      {"mask 3.4 lies outside", [] { return SmallMap(); }, 3.4, 0, false},
      {"mask 0.5 rounds to 0", [] { return SmallMap(); }, 0.5, 0, false},
      {"mask cell (0, 1)", [] { return SmallMap(); }, 0, 1.4, true},
      {"mask far away", [] { return SmallMap(); }, -1e300, 1e300, false},
      {"mask NaN", [] { return SmallMap(); }, kNaN, 0, false},
      {"inverted mask outside", [] { return SmallMap(true); }, 7, 7, true},
      {"inverted mask set cell", [] { return SmallMap(true); }, 2, 0, false},
      {"loop inside", square, 5, 5, true},
      {"loop bottom edge", square, 5, 0, true},
      {"loop right edge", square, 10, 5, true},
      {"loop top edge", square, 5, 10, false},
      {"loop left edge", square, 0, 5, false},
      {"loop corner (0, 0)", square, 0, 0, false},
      {"loop corner (10, 0)", square, 10, 0, true},
      {"loop corner (10, 10)", square, 10, 10, false},
      {"loop corner (0, 10)", square, 0, 10, false},
      {"loop right of it", square, 11, 5, false},
      {"loop NaN", square, kNaN, 5, false},
      {"inverted loop inside", [] { return Loop(kSquare, true); }, 5, 5, false},
      {"inverted loop outside", [] { return Loop(kSquare, true); }, 11, 5, true},
      {"open loop",
       [] {
         // The closing point is missing, so even the middle of the square is not inside.
         return Loop({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
       },
       5, 5, false},
      {"open inverted loop",
       [] {
         // An open loop answers false before its inversion is applied. (50, 50) lies outside the
         // square and would otherwise be true.
         return Loop({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
       },
       50, 50, false},
      {"loop of two points",
       [] {
         // Closed, but with fewer than three points: again false in spite of the inversion.
         return Loop({{0, 0}, {0, 0}}, true);
       },
       0, 0, false},
      {"concave loop, in the notch",
       [] {
         // The notch comes down from the top to (5, 2), so at x = 5 the area ends at y = 2 and y =
         // 5 lies above it.
         return Loop({{0, 0}, {10, 0}, {10, 10}, {5, 2}, {0, 10}, {0, 0}});
       },
       5, 5, false},
      {"concave loop, beside the notch",
       [] {
         // At x = 8 the edge from (5, 2) to (10, 10) is at y = 2 + 3 * 8 / 5 = 6.8, so y = 5 is
         // still below it and inside.
         return Loop({{0, 0}, {10, 0}, {10, 10}, {5, 2}, {0, 10}, {0, 0}});
       },
       8, 5, true},
      {"composite with a hole: in A", withHole, 1, 1, true},
      {"composite with a hole: in B", withHole, 5, 5, false},
      {"composite with a hole: outside", withHole, 11, 5, false},
      {"exclusion alone: outside B", [] { return Composite(Parts(Box<TROIEllipse>(4, 4, 6, 6, true))); }, 0,
       0, true},
      {"exclusion alone: in B", [] { return Composite(Parts(Box<TROIEllipse>(4, 4, 6, 6, true))); }, 5, 5,
       false},
      {"empty composite", [] { return Composite({}); }, 0, 0, false},
      {"empty inverted composite", [] { return Composite({}, true); }, 0, 0, true},
      {"union of two", [] { return Composite(Parts(Range(0, 1), Range(5, 6))); }, 5.5, 0, true},
      {"exclusion, then inclusion adds back",
       [] { return Composite(Parts(Range(0, 10, false, true), Range(4, 6))); }, 5, 0, true},
      {"empty first entry starts from nothing",
       [] {
         // The null entry takes the place of the first part, so the result starts as outside. The
         // inverted range after it can only take away; were it first, x = 20 would be inside.
         auto c = Composite({});
         c->ROIs().Add(nullptr);
         c->ROIs().Add(Range(0, 10, false, true));
         return c;
       },
       20, 0, false},
      {"inverted composite with a hole",
       [] {
         // The inversion of the composite acts on the finished result: (5, 5) lies in the hole,
         // which gives false, and is then turned to true.
         auto c = Composite(Parts(Box<TROIRectangle>(0, 0, 10, 10), Box<TROIEllipse>(4, 4, 6, 6, true)));
         c->SetIsInverted(true);
         return c;
       },
       5, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::unique_ptr<TROIElement> roi = c.Make();
    EXPECT_EQ(roi->IsInROI(c.X, c.Y), c.Inside) << "(" << c.X << ", " << c.Y << ")";
  }
}

// Compares the loop with the plain reference on a grid, first as built and then after a part of
// its points has moved.
TEST(ROIElementTest, LoopsOfManyPointsAnswerAsTheirEdgesOneByOne) {
  for (const size_t n : {size_t{40}, size_t{1000}}) {
    SCOPED_TRACE(n);
    std::vector<TLoopPoint> points = JaggedLoop(n, 7);
    const auto loop = Loop(points);
    // Both steps are exact in binary, so the loop variables do not drift and the grids really
    // reach 129: 261 values a side at step 0.5, 131 at step 1.
    const double step = n < 100 ? 0.5 : 1;  // whole coordinates meet the vertices and many edges
    int mismatches = 0, inside = 0;
    for (double y = -1; y <= 129; y += step)
      for (double x = -1; x <= 129; x += step) {
        const bool expected = PlainLoopTest(points, x, y);
        // Counted so that the comparison means something: without enough inside points, a loop
        // that always answers false could pass.
        inside += expected;
        mismatches += loop->IsInROI(x, y) != expected;
      }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(inside, 1000);
    // A change of the points is seen by the next test.
    const std::vector<TLoopPoint> before = points;
    // Moves the middle third only, for 40 points the indices 13 to 25. First and last stay equal,
    // so the loop remains closed. The tests above have already queried it, so anything it derived
    // from the old points must be given up here.
    for (size_t i = n / 3; i < 2 * n / 3; ++i) {
      points[i].x1 += 30;
      loop->SetPoints(static_cast<int32_t>(i), points[i]);
    }
    int changed = 0;
    for (double y = 50; y <= 78; y += step)
      for (double x = 0; x <= 200; x += step) {
        const bool expected = PlainLoopTest(points, x, y);
        mismatches += loop->IsInROI(x, y) != expected;
        // Counts the grid points where old and new outline differ. If there were none, answers
        // from outdated points would go unnoticed.
        changed += expected != PlainLoopTest(before, x, y);
      }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(changed, 100);
  }
}

// Indices outside the loop are harmless both ways: writing does nothing and reading gives NaN
// coordinates.
TEST(ROIElementTest, LoopPointsAreCheckedAndTheBoxOnlyGrows) {
  TROILoop loop;
  // An empty box has its minimum above its maximum, so the first point that is set becomes both.
  EXPECT_EQ(loop.XMin(), 3.4028234663852886E+38);
  EXPECT_EQ(loop.YMax(), -3.4028234663852886E+38);
  loop.SetNumLoopPoints(2);
  EXPECT_EQ(loop.GetPoints(1), (TLoopPoint{0, 0}));
  EXPECT_EQ(loop.XMin(), 3.4028234663852886E+38);  // new points do not touch the box
  loop.SetPoints(0, {2, -3});
  loop.SetPoints(1, {5, 7});
  loop.SetPoints(2, {100, 100});  // outside the loop: nothing
  loop.SetPoints(-1, {100, 100});
  EXPECT_TRUE(std::isnan(loop.GetPoints(2).x1));
  EXPECT_TRUE(std::isnan(loop.GetPoints(-1).x2));
  // Drops (5, 7), yet XMax stays 5 and YMax stays 7 below: the box keeps the extent of points that
  // are gone.
  loop.SetNumLoopPoints(1);
  EXPECT_EQ(loop.NumLoopPoints(), 1);
  EXPECT_EQ(loop.XMin(), 2);
  EXPECT_EQ(loop.XMax(), 5);
  EXPECT_EQ(loop.YMin(), -3);
  EXPECT_EQ(loop.YMax(), 7);
  // A negative count is taken as 0.
  loop.SetNumLoopPoints(-5);
  EXPECT_EQ(loop.NumLoopPoints(), 0);
}

TEST(ROIElementTest, AddPointKeepsTheLoopClosed) {
  TROILoop loop;
  // A single point is stored once; the repeated closing point appears with the second call.
  loop.AddPoint(1, 1);
  EXPECT_EQ(loop.Points(), (std::vector<TLoopPoint>{{1, 1}}));
  loop.AddPoint(2, 2);  // replaces the first point, which the last repeats
  EXPECT_EQ(loop.Points(), (std::vector<TLoopPoint>{{2, 2}, {2, 2}}));
  loop.AddPoint(5, 2);
  // From the third point on, a new one goes in before the closing point, so {2, 2}, {5, 2}, {2, 2}
  // becomes {2, 2}, {5, 2}, {5, 6}, {2, 2}.
  loop.AddPoint(5, 6);
  EXPECT_EQ(loop.Points(), (std::vector<TLoopPoint>{{2, 2}, {5, 2}, {5, 6}, {2, 2}}));
  EXPECT_EQ(loop.XMax(), 5);
  EXPECT_EQ(loop.YMax(), 6);
  // The slanted side is at y = 2 + 2 * 4 / 3, about 4.67, for x = 4, so y = 3 lies inside the
  // triangle.
  EXPECT_TRUE(loop.IsInROI(4, 3));
}

// SimplifyROILoop has to leave exactly the points that the plain reference leaves, in the same
// order and without tolerance.
TEST(ROIElementTest, SimplifyGivesWhatTheScanGives) {
  struct Case {
    const char* Name;
    std::vector<TLoopPoint> Points;
  };
  std::vector<TLoopPoint> circle;
  for (int i = 0; i < 2000; ++i)
    circle.push_back({100 * std::cos(2 * M_PI * i / 1999), 100 * std::sin(2 * M_PI * i / 1999)});
  // The last angle is a full turn, but its rounded sine is not exactly 0. The copy makes both ends
  // equal, which the closed test needs.
  circle.back() = circle.front();
  // Inner points of a straight run span triangles of area 0, so the result depends on the order in
  // which equal weights are removed, and that order must match the reference.
  std::vector<TLoopPoint> ties;  // many equal weights: collinear runs on a grid
  for (int i = 0; i < 40; ++i) ties.push_back({static_cast<double>(i), 0});
  for (int i = 40; i >= 0; --i) ties.push_back({static_cast<double>(i), 3});
  ties.push_back(ties.front());
  // Eleven points, two of which repeat their predecessor. The nine that remain include the closing
  // point.
  std::vector<TLoopPoint> nine = {{0, 0}, {0, 0}, {1, 0}, {2, 1}, {2, 1}, {3, 3},
                                  {2, 4}, {1, 4}, {0, 3}, {0, 1}, {0, 0}};  // 9 after duplicates
  const Case cases[] = {{"dense circle", circle},
                        {"jagged", JaggedLoop(1500, 11)},
                        {"collinear ties", ties},
                        {"nine distinct", nine}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto loop = Loop(c.Points);
    // The limit for removal is relative to the box, so the area is read while the loop still has
    // all its points.
    const double area = std::fabs((loop->XMax() - loop->XMin()) * (loop->YMax() - loop->YMin()));
    loop->SimplifyROILoop();
    const std::vector<TLoopPoint> expected = PlainSimplify(c.Points, area);
    EXPECT_EQ(loop->Points(), expected);
    EXPECT_EQ(loop->Points().front(), c.Points.front());
    EXPECT_EQ(loop->Points().back(), c.Points.back());
  }
  // The circle keeps only points whose triangles are larger than a millionth of the box.
  const auto loop = Loop(circle);
  // About 200 * 200 = 40000, so the limit is near 0.04. Three neighbours of the dense circle span
  // only about 0.00016, which is why many points must go.
  const double box = (loop->XMax() - loop->XMin()) * (loop->YMax() - loop->YMin());
  loop->SimplifyROILoop();
  const std::vector<TLoopPoint>& p = loop->Points();
  EXPECT_LT(p.size(), 1000u);
  EXPECT_GT(p.size(), 20u);
  // Leaves out both end points, which are kept whatever their triangles are.
  for (size_t k = 1; k + 1 < p.size(); ++k) {
    // The cross product of two sides is twice the area of the triangle: (0, 0), (4, 0), (0, 3)
    // gives 12, so an area of 6.
    const double twice = std::fabs((p[k].x1 - p[k - 1].x1) * (p[k + 1].x2 - p[k - 1].x2) -
                                   (p[k + 1].x1 - p[k - 1].x1) * (p[k].x2 - p[k - 1].x2));
    // The factor leaves room for rounding in this separate calculation of the area.
    EXPECT_GT(twice / 2, box * 1E-6 * 0.999) << k;
  }
  // (0, 1) lies on the line from (0, 3) to (0, 0) and spans no area, yet it stays: at this size
  // only the duplicates are removed.
  const auto nineLoop = Loop(nine);
  nineLoop->SimplifyROILoop();
  EXPECT_EQ(nineLoop->NumLoopPoints(), 9);
}

TEST(ROIElementTest, MaskCleanupRemovesSpecksAndFillsHoles) {
  TROIMap map(7, 7);
  map.SetCell(1, 1, true);  // a speck
  // Fills x from 3 to 6 and y from 2 to 6, so the area touches two borders of the mask and has
  // free corners as well as one at the border.
  for (int32_t x = 3; x < 7; ++x)
    for (int32_t y = 2; y < 7; ++y) map.SetCell(x, y, true);
  map.SetCell(5, 4, false);  // a hole
  // A cell follows its neighbours when most of them differ. The speck has no set neighbour and
  // goes, the hole has eight and is filled. (4, 2) on the edge has five set neighbours against
  // three and stays.
  map.Cleanup();
  EXPECT_FALSE(map.Cell(1, 1));
  EXPECT_TRUE(map.Cell(5, 4));
  EXPECT_FALSE(map.Cell(3, 2));  // a corner of the area has three equal neighbours and five others
  EXPECT_TRUE(map.Cell(4, 2));
  EXPECT_TRUE(map.Cell(6, 6));  // a corner at the border has only three neighbours

  // The inner lists differ in length. Shorter ones are filled up with false to the longest, so the
  // mask stays rectangular.
  TROIMap::TBoolMap ragged = {{true, true, true}, {false}, {true, false}};
  map.SetBoolMap(ragged);
  EXPECT_EQ(map.Width(), 3);
  EXPECT_EQ(map.Height(), 3);
  EXPECT_EQ(map.BoolMap(),
            (TROIMap::TBoolMap{{true, true, true}, {false, false, false}, {true, false, false}}));
  // One negative size empties the mask in both directions: the height of 4 is not kept.
  EXPECT_EQ(TROIMap(-3, 4).Height(), 0);
}

// Counts its instances, to see who destroys them.
class TCountedRectangle : public TROIRectangle {
 public:
  // Holds a reference to the counter, so the counter must outlive each instance.
  explicit TCountedRectangle(int& alive) : FAlive(alive) { ++FAlive; }
  // Runs also when the object is deleted as a TROIElement, which is how the lists hold it.
  ~TCountedRectangle() override { --FAlive; }

 private:
  int& FAlive;
};

TEST(ROIElementTest, CompositeOwnsItsParts) {
  // Declared outside the inner block: it must outlive the composite, and the last check has to see
  // what the destructor of the composite has done.
  int alive = 0;
  {
    TComplexROI composite;
    composite.SetColor(0x00FF00);
    composite.ROIs().Add(std::make_unique<TCountedRectangle>(alive));
    EXPECT_EQ(composite.ROIs().Items(0)->Color(), 0x00FF00);

    auto list = std::make_unique<TROIElementList>();
    // A list that belongs to no composite leaves the colour alone; the parts are coloured when
    // SetROIs takes the list over, as the check of entry 2 shows.
    list->Add(std::make_unique<TCountedRectangle>(alive));
    list->Add(nullptr);
    list->Add(std::make_unique<TCountedRectangle>(alive));
    EXPECT_EQ(alive, 3);
    composite.SetROIs(std::move(list));
    EXPECT_EQ(alive, 2);  // the old part went with the old list
    EXPECT_EQ(composite.ROIs().Count(), 3);
    EXPECT_EQ(composite.ROIs().Items(2)->Color(), 0x00FF00);
    EXPECT_EQ(composite.ROIs().Items(1), nullptr);

    // A composite cannot be a part, by any road; a refused list changes nothing.
    try {
      // Caught by hand and not with EXPECT_THROW, because the message is checked too.
      composite.ROIs().Add(std::make_unique<TComplexROI>());
      ADD_FAILURE() << "a composite was accepted as a part";
    } catch (const EROIError& e) {
      EXPECT_STREQ(e.what(), "TComplexROIs must not be part of a TComplexROI");
    }
    auto nested = std::make_unique<TROIElementList>();
    nested->Add(std::make_unique<TCountedRectangle>(alive));
    nested->Add(std::make_unique<TComplexROI>());
    // The refused list was moved into the call and is destroyed with its rectangle. The count goes
    // from 3 back to 2 and the composite keeps its three entries.
    EXPECT_THROW(composite.SetROIs(std::move(nested)), EROIError);
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(composite.ROIs().Count(), 3);
    TComplexROI other;
    other.ROIs().Add(std::make_unique<TCountedRectangle>(alive));
    TROIElementList plain;
    plain.Add(std::make_unique<TComplexROI>());  // a plain list may hold one
    EXPECT_THROW(other.ROIs().Assign(plain), EROIError);

    // A null list stands for an empty one: ROIs() can still be used afterwards, as the Add below
    // does.
    composite.SetROIs(nullptr);
    EXPECT_EQ(composite.ROIs().Count(), 0);
    EXPECT_EQ(alive, 0);
    composite.ROIs().Add(std::make_unique<TCountedRectangle>(alive));
    // An index past the end is ignored, so the one part stays alive.
    composite.ROIs().Delete(5);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

TEST(ROIElementTest, ListEntriesAreInsertedReplacedAndTakenOut) {
  int alive = 0;
  {
    TROIElementList list;
    list.Add(nullptr);
    // Insert returns a plain pointer for looking at the entry; the list remains its owner. The
    // null entry moves on to index 1.
    TROIElement* a = list.Insert(0, std::make_unique<TCountedRectangle>(alive));
    TROIElement* b = list.Insert(99, std::make_unique<TCountedRectangle>(alive));  // limited to the end
    // Stops the test if the count is wrong, since the lines below rely on these positions.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0), a);
    EXPECT_EQ(list.Items(1), nullptr);
    EXPECT_EQ(list.Items(2), b);

    // Fills the null entry, so nothing is destroyed and the count rises from 2 to 3.
    list.SetItems(1, std::make_unique<TCountedRectangle>(alive));
    EXPECT_EQ(alive, 3);
    list.SetItems(0, nullptr);  // the replaced entry is destroyed
    EXPECT_EQ(alive, 2);
    // SetItems is strict about its index, while Insert limits it, and Delete and ExtractAt accept
    // one that is out of range.
    EXPECT_THROW(list.SetItems(3, nullptr), std::out_of_range);
    EXPECT_THROW(list.SetItems(-1, nullptr), std::out_of_range);

    // Ownership passes to the caller and the list closes the gap, unlike SetItems with null, which
    // keeps the position.
    std::unique_ptr<TROIElement> taken = list.ExtractAt(2);
    EXPECT_EQ(taken.get(), b);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(alive, 2);  // taken out, not destroyed
    EXPECT_EQ(list.ExtractAt(5), nullptr);

    // The parts of a composite take its colour and refuse composites on every road.
    TComplexROI composite;
    composite.SetColor(0x0000FF);
    composite.ROIs().Insert(0, std::move(taken));
    EXPECT_EQ(composite.ROIs().Items(0)->Color(), 0x0000FF);
    // A refused Insert or SetItems leaves the old entry in place: the count stays 1 and no
    // rectangle is destroyed.
    EXPECT_THROW(composite.ROIs().Insert(0, std::make_unique<TComplexROI>()), EROIError);
    EXPECT_THROW(composite.ROIs().SetItems(0, std::make_unique<TComplexROI>()), EROIError);
    EXPECT_EQ(composite.ROIs().Count(), 1);
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);
}

TEST(ROIElementTest, CopiesAreDeepAndKeepTheKinds) {
  auto loop = Loop(kSquare, true);
  loop->SetName("cell");
  TComplexROI source;
  source.SetName("both");
  // Add returns the pointer to the stored part, so its colour can be set after the composite has
  // applied its own.
  source.ROIs().Add(std::move(loop))->SetColor(-16);
  source.ROIs().Add(nullptr);
  source.ROIs().Add(SmallMap())->SetColor(0x123456);  // after joining, which recolours

  TComplexROI copy;
  copy.Assign(source);
  ASSERT_EQ(copy.ROIs().Count(), 3);
  EXPECT_EQ(copy.Name(), "both");
  // The cast succeeds only if the copy is again a loop; a copy reduced to the common base would
  // give null here.
  const auto* copiedLoop = dynamic_cast<const TROILoop*>(copy.ROIs().Items(0));
  ASSERT_NE(copiedLoop, nullptr);
  EXPECT_EQ(copiedLoop->Points(), kSquare);
  EXPECT_TRUE(copiedLoop->IsInverted());
  EXPECT_EQ(copiedLoop->Color(), -16);
  EXPECT_EQ(copiedLoop->XMax(), 10);
  EXPECT_EQ(copy.ROIs().Items(1), nullptr);
  const auto* copiedMap = dynamic_cast<const TROIMap*>(copy.ROIs().Items(2));
  ASSERT_NE(copiedMap, nullptr);
  EXPECT_EQ(copiedMap->BoolMap(), SmallMap()->BoolMap());
  EXPECT_EQ(copiedMap->Color(), 0x123456);
  // Changes the source after copying. The copy still has (0, 0), so the two do not share their
  // points.
  static_cast<TROILoop*>(source.ROIs().Items(0))->SetPoints(0, {-5, -5});
  EXPECT_EQ(copiedLoop->GetPoints(0), (TLoopPoint{0, 0}));

  // Across kinds only the common part is copied; a rubber kind takes the box of another.
  TROIRange range;
  // The inverted flag is common to all elements and comes over. The bounds are not, so XMax stays
  // at 0 and does not become 3.
  range.Assign(*Box<TROIRectangle>(1, 2, 3, 4, true));
  EXPECT_TRUE(range.IsInverted());
  EXPECT_EQ(range.XMax(), 0);
  TROIEllipse ellipse;
  ellipse.Assign(*Box<TROIRectangle>(1, 2, 3, 4));
  EXPECT_EQ(ellipse.YMax(), 4);
  TROILoop fromBox;
  // A loop takes over the box as well, but a rectangle has no points to give, so it ends with a
  // box and no outline.
  fromBox.Assign(*Box<TROIRectangle>(1, 2, 3, 4));
  EXPECT_EQ(fromBox.NumLoopPoints(), 0);
  EXPECT_EQ(fromBox.XMin(), 1);
  // A copy that simply cleared its target first would lose all three entries here.
  copy.ROIs().Assign(copy.ROIs());  // onto itself: unchanged
  EXPECT_EQ(copy.ROIs().Count(), 3);
}

// Raw format prints no indentation and no line breaks between nodes, so the text can be compared
// character by character.
std::string Xml(const pugi::xml_node& node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw);
  return out.str();
}

TEST(ROIElementTest, ElementsWriteTheStoredForm) {
  struct Case {
    const char* Name;
    std::function<std::unique_ptr<TROIElement>()> Make;
    const char* Stored;
  };
  const Case cases[] = {
      {"range",
       [] {
         // Covers the special forms: an open bound is stored as the word NaN, quotes in the name
         // are escaped, and the colour may be negative.
         auto r = Range(kNaN, 0.1, true, true);
         r->SetName("a \"b\"");
         r->SetColor(-2147483647);
         return r;
       },
       "<ROIElement Type=\"TROIRange\" Name=\"a &quot;b&quot;\" Color=\"-2147483647\" Inverted=\"true\" "
       "Vertical=\"true\" XMin=\"NaN\" XMax=\"0.1\"/>"},
      {"rectangle", [] { return Box<TROIRectangle>(1.5, -2e-7, 1e20, 123456789012345); },
       "<ROIElement Type=\"TROIRectangle\" Name=\"\" Color=\"16777215\" Inverted=\"false\" XMin=\"1.5\" "
       "XMax=\"1E20\" YMin=\"-2E-7\" YMax=\"123456789012345\"/>"},
      {"loop",
       [] {
         // Points are stored one per line with 15 significant digits and an exponent of three
         // digits, unlike the shorter numbers of the attributes.
         return Loop({{150, -0.5}, {0, 1e-300}, {150, -0.5}});
       },
       "<ROIElement Type=\"TROILoop\" Name=\"\" Color=\"16777215\" Inverted=\"false\" XMin=\"0\" "
       "XMax=\"150\" "
       "YMin=\"-0.5\" YMax=\"1E-300\">1.50000000000000E+002 -5.00000000000000E-001\r\n"
       "0.00000000000000E+000 1.00000000000000E-300\r\n1.50000000000000E+002 -5.00000000000000E-001\r\n"
       "</ROIElement>"},
      {"mask", [] { return SmallMap(); },
       "<ROIElement Type=\"TROIMap\" Name=\"\" Color=\"16777215\" Inverted=\"false\" Width=\"3\" "
       "Height=\"2\">"
       "010010</ROIElement>"},
      {"composite",
       [] {
         auto c = Composite(Parts(Range(1, 2)));
         // A null entry is written as an element of type "empty", so the entries after it keep
         // their index when the list is read again.
         c->ROIs().Add(nullptr);
         return c;
       },
       "<ROIElement Type=\"TComplexROI\" Name=\"\" Color=\"16777215\" Inverted=\"false\"><ROIElement "
       "Type=\"TROIRange\" Name=\"\" Color=\"16777215\" Inverted=\"false\" Vertical=\"false\" XMin=\"1\" "
       "XMax=\"2\"/><ROIElement Type=\"empty\"/></ROIElement>"},
  };
  // Mask cells are written column by column: for SmallMap x = 0 gives 01, x = 1 gives 00 and x = 2
  // gives 10, together 010010.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    pugi::xml_document doc;
    c.Make()->SaveToXML(doc);
    EXPECT_EQ(Xml(doc.first_child()), c.Stored);
  }
}

TEST(ROIElementTest, ListsComeBackEqualFromTheirXML) {
  // Holds each kind once, plus a null entry in the middle, a name with a character outside ASCII
  // and inverted elements.
  TROIElementList list;
  list.Add(Range(kNaN, 0.25, true, true))->SetName("r\xC3\xA4nge");
  list.Add(Box<TROIRectangle>(-1.5, 2, 3e-9, 4e15));
  list.Add(nullptr);
  list.Add(Box<TROIEllipse>(0, 0, 4, 2, true))->SetColor(-5);
  list.Add(Loop(JaggedLoop(50, 3)));
  list.Add(SmallMap(true));
  // The colour is set on the composite after its parts have joined. The parts follow it, which is
  // checked after reading.
  list.Add(Composite(Parts(Loop(kSquare), Range(4, 6, false, true))))->SetColor(0x0000FF);

  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("ROIs");
  list.SaveToXML(root);
  std::ostringstream file;
  doc.save(file);  // through the text of a file, as the program stores it
  pugi::xml_document reread;
  ASSERT_TRUE(reread.load_string(file.str().c_str()));
  TROIElementList back;
  back.LoadFromXML(reread.child("ROIs"));

  ASSERT_EQ(back.Count(), list.Count());
  pugi::xml_document again;
  back.SaveToXML(again.append_child("ROIs"));
  // Both lists are compared by their stored text. This covers every attribute at once and also
  // works for the NaN bound, which would not equal itself.
  EXPECT_EQ(Xml(again.first_child()), Xml(root));
  EXPECT_EQ(back.Items(2), nullptr);
  EXPECT_EQ(back.Items(0)->Name(), "r\xC3\xA4nge");
  EXPECT_TRUE(std::isnan(static_cast<TROIRange*>(back.Items(0))->XMin()));
  EXPECT_EQ(static_cast<TROIRubber*>(back.Items(1))->XMax(), 3e-9);
  EXPECT_EQ(static_cast<TROILoop*>(back.Items(4))->Points(), JaggedLoop(50, 3));
  const auto* composite = dynamic_cast<const TComplexROI*>(back.Items(6));
  ASSERT_NE(composite, nullptr);
  ASSERT_EQ(composite->ROIs().Count(), 2);
  EXPECT_EQ(composite->ROIs().Items(1)->Color(), 0x0000FF);
  // Walks along the line y = x / 2 in 28 steps from -2 to 11.5 and skips the null entry, which has
  // no point test.
  for (double x = -2; x < 12; x += 0.5)
    for (int32_t i = 0; i < list.Count(); ++i)
      if (list.Items(i)) {
        EXPECT_EQ(back.Items(i)->IsInROI(x, x / 2), list.Items(i)->IsInROI(x, x / 2)) << i;
      }
}

TEST(ROIElementTest, LoopTextIsReadLineByLine) {
  struct Case {
    const char* Name;
    const char* Text;
    std::vector<TLoopPoint> Points;
  };
  // A line counts only if it holds exactly two numbers. Any other line is dropped as a whole, so
  // "1,5 2" does not leave a half-read point behind.
  const Case cases[] = {
      {"CR LF", "1.5 2\r\n3 4\r\n1.5 2\r\n", {{1.5, 2}, {3, 4}, {1.5, 2}}},
      {"LF alone, no final line end", "1.5 2\n3 4\n1.5 2", {{1.5, 2}, {3, 4}, {1.5, 2}}},
      {"a malformed line is left out", "1 1\r\n2 2 2\r\nx 3\r\n\r\n4 4\r\n1 1\r\n", {{1, 1}, {4, 4}, {1, 1}}},
      {"decimal commas are not numbers", "1,5 2\r\n3 4\r\n", {{3, 4}}},
      {"blanks around the numbers", "  7E+002\t-8.5E-001 \r\n", {{700, -0.85}}},
      {"no text", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("ROIElement");
    node.append_attribute("Type") = "TROILoop";
    node.append_attribute("XMin") = "-100";
    node.text().set(c.Text);
    TROILoop loop;
    // Gives the loop old points, so that the check shows they are replaced. With no text it must
    // end up empty.
    loop.SetNumLoopPoints(4);
    loop.LoadFromXML(node);
    EXPECT_EQ(loop.Points(), c.Points);
    // The stored minimum lies below all points of the table and is still there after they have
    // been read.
    EXPECT_EQ(loop.XMin(), -100);
  }
}

TEST(ROIElementTest, StoredListsWithStrangeEntriesStillLoad) {
  // Each element node takes one place in the list, null if it cannot be used, while plain text
  // between the nodes takes none.
  const char* stored =
      "<ROIs>"
      "<ROIElement Type=\"TROIHexagon\"/>"
      "<Other Type=\"TROIRange\"/>"
      "text between the entries"
      "<ROIElement Type=\"TROIRange\" Color=\"blue\" Inverted=\"maybe\" XMin=\"1,5\" XMax=\"2\"/>"
      "<ROIElement Type=\"TComplexROI\"><ROIElement Type=\"TComplexROI\"><ROIElement Type=\"TROIRange\"/>"
      "</ROIElement><ROIElement Type=\"TROIRectangle\" XMax=\"1\" YMax=\"1\"/></ROIElement>"
      "<ROIElement Type=\"TROIMap\" Width=\"4\" Height=\"2\">1</ROIElement>"
      "<ROIElement Type=\"TROIMap\" Width=\"2000000000\" Height=\"2000000000\">1</ROIElement>"
      "<ROIElement Type=\"TROIMap\" Width=\"-4\" Height=\"2\">1111</ROIElement>"
      "<ROIElement/>"
      "</ROIs>";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(stored));
  TROIElementList list;
  list.Add(Range(0, 1));  // reading appends
  list.LoadFromXML(doc.child("ROIs"));
  // One range from before plus eight nodes, so the first node of the text is at index 1.
  ASSERT_EQ(list.Count(), 9);
  EXPECT_EQ(list.Items(1), nullptr);  // unknown kind
  EXPECT_EQ(list.Items(2), nullptr);  // not an element node
  const auto* range = dynamic_cast<const TROIRange*>(list.Items(3));
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->Color(), 0xFFFFFF);  // unreadable attributes keep their fields
  EXPECT_FALSE(range->IsInverted());
  EXPECT_EQ(range->XMin(), 0);
  // Attributes are read one by one: XMin with its decimal comma fails, but XMax next to it is
  // still taken over.
  EXPECT_EQ(range->XMax(), 2);
  const auto* composite = dynamic_cast<const TComplexROI*>(list.Items(4));
  ASSERT_NE(composite, nullptr);
  ASSERT_EQ(composite->ROIs().Count(), 2);
  // The refused inner composite leaves a null entry, so the rectangle after it keeps index 1.
  EXPECT_EQ(composite->ROIs().Items(0), nullptr);  // a nested composite is not read
  EXPECT_NE(dynamic_cast<const TROIRectangle*>(composite->ROIs().Items(1)), nullptr);
  const auto* map = dynamic_cast<const TROIMap*>(list.Items(5));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->Width(), 4);
  EXPECT_TRUE(map->Cell(0, 0));
  // The text has one character for eight cells. The first sets (0, 0), and the missing ones count
  // as not set.
  EXPECT_FALSE(map->Cell(3, 1));                                      // beyond the text
  // A size out of all proportion to the text gives an empty mask, so a damaged file cannot demand
  // an enormous amount of memory.
  EXPECT_EQ(static_cast<const TROIMap*>(list.Items(6))->Width(), 0);  // far larger than its text
  EXPECT_EQ(static_cast<const TROIMap*>(list.Items(7))->Width(), 0);
  EXPECT_EQ(list.Items(8), nullptr);

  // An element reads only a node of its own kind.
  TROIRectangle rect;
  // The search by name passes over the node called Other and finds the stored TROIRange. Its XMax
  // of 2 must not reach the rectangle.
  rect.LoadFromXML(doc.child("ROIs").child("ROIElement").next_sibling("ROIElement"));
  EXPECT_EQ(rect.XMax(), 0);
  EXPECT_EQ(Node2ROI(pugi::xml_node()), nullptr);
}

TEST(ROIElementTest, DebugLinesAreWrittenOnlyWhenWanted) {
  std::vector<std::string> lines;
  bool wanted = false;
  // Both callbacks refer to local variables of this test, so they have to be removed before it
  // ends.
  OnROILog.IsEnabled = [&] { return wanted; };
  OnROILog.Write = [&](const std::string& text) { lines.push_back(text); };
  // Three points but not closed, so the message about the end points is expected; the loop after
  // it is closed but too short and gets the other one.
  const auto open = Loop({{0, 0}, {1, 0}, {1, 1}});
  const auto shortLoop = Loop({{0, 0}, {0, 0}});
  EXPECT_FALSE(open->IsInROI(0.5, 0.5));
  EXPECT_TRUE(lines.empty());
  wanted = true;
  EXPECT_FALSE(open->IsInROI(0.5, 0.5));
  EXPECT_FALSE(shortLoop->IsInROI(0, 0));
  auto circle = Loop(JaggedLoop(100, 5));
  circle->SimplifyROILoop();
  // Comes before the ASSERT below, which leaves the function when it fails and would leave the
  // global log with references to dead variables.
  OnROILog = {};
  // One line from each of the two point tests and at least four from simplifying. The indexed
  // checks below need them.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "First and last point in loop do not have equal coordinates.");
  EXPECT_EQ(lines[1], "NumLoopPoints < 3");
  EXPECT_EQ(lines[2], "SimplifyROILoop: OldNP = 100");
  // rfind with position 0 finds the text only at the very start, so this checks the beginning of
  // the line and leaves the rest open.
  EXPECT_EQ(lines[3].rfind("SimplifyROILoop: removed ", 0), 0u);
  EXPECT_EQ(lines.back().rfind("SimplifyROILoop: OldNP=", 0), 0u);
}

// Plots test one region per pixel from several worker threads at once.
TEST(ROIElementTest, ManyThreadsTestOneRegionAtOnce) {
  std::vector<std::unique_ptr<TROIElement>> regions;
  regions.push_back(Range(10, 50, true));
  regions.push_back(Box<TROIRectangle>(10, 10, 90, 50));
  regions.push_back(Box<TROIEllipse>(10, 10, 90, 50, true));
  regions.push_back(SmallMap());
  regions.push_back(Composite(Parts(Box<TROIRectangle>(0, 0, 100, 100), Loop(JaggedLoop(200, 2), true))));
  constexpr int kThreads = 16, kSide = 96;
  for (int round = 0; round < 2; ++round) {
    // A new loop in each round that nobody has queried yet, so the first tests of all threads meet
    // while its bands are still missing.
    regions.push_back(Loop(JaggedLoop(1000, 100 + round)));  // its edge bands built by the threads
    for (const auto& region : regions) {
      std::vector<uint8_t> expected(kSide * kSide);
      // Each thread writes to a vector of its own, so the results need no lock.
      std::vector<std::vector<uint8_t>> seen(kThreads, std::vector<uint8_t>(kSide * kSide));
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
          // Goes through the square row by row: i = 100 is the point (4, 1).
          for (int i = 0; i < kSide * kSide; ++i) seen[t][i] = region->IsInROI(i % kSide, i / kSide);
        });
      for (std::thread& thread : threads) thread.join();
      // Calculated only after the threads have finished. Done earlier, it would build the bands on
      // one thread and hide what the test is after.
      for (int i = 0; i < kSide * kSide; ++i) expected[i] = region->IsInROI(i % kSide, i / kSide);
      for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], expected) << region->Tag() << " thread " << t;
    }
    // Removes the loop that is now in use, so that the next round adds an untouched one. The other
    // regions are simply tested twice.
    regions.pop_back();
  }
}

}  // namespace
}  // namespace vsk
