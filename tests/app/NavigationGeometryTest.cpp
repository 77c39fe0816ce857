// The navigation's geometry from the header height and the title page's layout, as tables of
// the values the drawing relies on.

#include "app/NavigationGeometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace vsk {
namespace {

TEST(NavHeaderGeometry, DerivesEverythingFromTheHeaderHeight) {
  struct TCase {
    int32_t T, L, N, C, I, S, Tab0Left, LineTop, ButtonTop, ButtonBottom, ButtonWidth;
  };
  // The row for height 24 pins a very small header, where three of the values come out as 0.
  const TCase cases[] = {
      {90, 3, 2, 9, 72, 101, 29, 15, 18, 72, 54},
      {150, 6, 4, 18, 120, 168, 48, 24, 30, 120, 90},
      {24, 0, 0, 0, 19, 27, 8, 5, 5, 19, 14},
  };
  for (const TCase& c : cases) {
    const TNavHeaderGeometry g(c.T);
    EXPECT_EQ(g.L, c.L) << c.T;
    EXPECT_EQ(g.N, c.N) << c.T;
    EXPECT_EQ(g.C, c.C) << c.T;
    EXPECT_EQ(g.I, c.I) << c.T;
    EXPECT_EQ(g.S, c.S) << c.T;
    EXPECT_EQ(g.IconLeft(0), c.Tab0Left) << c.T;
    EXPECT_EQ(g.LineTop, c.LineTop) << c.T;
    EXPECT_EQ(g.ButtonTop, c.ButtonTop) << c.T;
    EXPECT_EQ(g.ButtonBottom, c.ButtonBottom) << c.T;
    EXPECT_EQ(g.ButtonWidth, c.ButtonWidth) << c.T;
  }
  const TNavHeaderGeometry g(90);
  // Rectangles are written left, top, right, bottom. The tab reaches the header's lower edge at
  // 90, while its icon ends 3 px above it.
  EXPECT_EQ(g.TabRect(0), (TNavRect{29, 15, 101, 90}));
  EXPECT_EQ(g.IconRect(0), (TNavRect{29, 15, 101, 87}));
  // One tab's step is 101 px, the tab's width of 72 plus another 29, so 29 + 101 = 130.
  EXPECT_EQ(g.IconLeft(1), 130);
  EXPECT_EQ(g.SmallIconRect(1), (TNavRect{129, 16, 204, 87}));
}

TEST(TitlePageLayout, NormalLayoutOfFourColumns) {
  const std::vector<int32_t> counts{2, 2, 6, 1};
  const TTitlePageLayout l(1000, 700, 90, counts, false);
  EXPECT_EQ(l.F, 13);
  EXPECT_EQ(l.CR, (TNavRect{10, 103, 990, 687}));
  EXPECT_EQ(l.B, 126);
  EXPECT_EQ(l.Q, 6);
  EXPECT_EQ(l.Pm, 94);
  EXPECT_EQ(l.Sm, 22);
  // The first three columns are 248 px wide and 1 px apart; the wider gap from 750 to 756 is the
  // sizer's.
  const int32_t lefts[] = {4, 253, 502, 756}, rights[] = {252, 501, 750, 992};
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(l.ColLeft(k), lefts[k]) << k;
    EXPECT_EQ(l.ColRight(k), rights[k]) << k;
  }
  // Buttons sit 10 px inside their column (4 + 10, 252 - 10). Each is 72 px high with 22 px below
  // it, so the next top is 148 + 94 = 242.
  EXPECT_EQ(l.ButtonRect(0, 0), (TNavRect{14, 148, 242, 220}));
  EXPECT_EQ(l.ButtonRect(0, 1), (TNavRect{14, 242, 242, 314}));
  EXPECT_EQ(l.ButtonRect(3, 0), (TNavRect{766, 148, 982, 177}));
  EXPECT_EQ(l.SizerRect(), (TNavRect{750, 103, 756, 687}));
  int32_t x, y;
  l.HeadingPos(1, x, y);
  EXPECT_EQ(x, 263);
  EXPECT_EQ(y, 103);
  EXPECT_EQ(TTitlePageLayout::InnerRect(l.ButtonRect(0, 0), l.P), (TNavRect{15, 149, 241, 219}));
  // The icon is a square as high as the inner rectangle: 219 - 149 = 70, and 15 + 70 = 85.
  EXPECT_EQ(TTitlePageLayout::IconRect(TTitlePageLayout::InnerRect(l.ButtonRect(0, 0), l.P)),
            (TNavRect{15, 149, 85, 219}));
}

TEST(TitlePageLayout, MaximisedLayoutStacksTheColumnsAndGridsTheLast) {
  const std::vector<int32_t> counts{2, 2, 6, 7};
  const TTitlePageLayout l(1000, 700, 90, counts, true);
  EXPECT_EQ(l.SizerRect(), (TNavRect{244, 103, 250, 687}));
  EXPECT_EQ(l.Y, 13);
  int32_t x, y;
  l.HeadingPos(1, x, y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 242);
  l.HeadingPos(3, x, y);
  EXPECT_EQ(x, 260);
  EXPECT_EQ(y, 103);
  EXPECT_EQ(l.ButtonRect(0, 0), (TNavRect{10, 136, 234, 175}));
  // Three cells share 260 to 980 with 10 px gaps: (720 - 20) / 3 = 233.33. Each edge is rounded by
  // itself, so the middle cell is 234 px wide and the others 233.
  const TNavRect cells[] = {
      {260, 136, 493, 266}, {503, 136, 737, 266}, {747, 136, 980, 266}, {260, 276, 493, 406}};
  for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(l.ButtonRect(3, r), cells[r]) << r;
  // An empty rectangle means that the button has no place; the next test counts visible buttons by
  // it.
  EXPECT_TRUE(l.ButtonRect(3, 30).IsEmpty());
}

TEST(TitlePageLayout, TheLastVisibleButtonReadsMoreOnlyWhileItemsRemain) {
  struct TCase {
    bool Maximized;
    int32_t Items;
    int32_t FirstMore;  // -1: none
    int32_t Shown;      // buttons with a place
  };
  // The column holds 15 buttons, or 30 when maximised. An exact fit shows no "more"; one item too
  // many turns the last place, index 14 or 29, into it.
  const TCase cases[] = {{false, 15, -1, 15}, {false, 16, 14, 15}, {true, 30, -1, 30}, {true, 31, 29, 30}};
  for (const TCase& c : cases) {
    const std::vector<int32_t> counts{3, c.Items};
    const TTitlePageLayout l(1000, 700, 90, counts, c.Maximized);
    int32_t firstMore = -1, shown = 0;
    for (int32_t r = 0; r < c.Items; ++r) {
      if (l.ButtonRect(1, r).IsEmpty()) continue;
      ++shown;
      if (firstMore < 0 && l.IsMoreButton(1, r)) firstMore = r;
    }
    EXPECT_EQ(firstMore, c.FirstMore) << c.Maximized << " " << c.Items;
    EXPECT_EQ(shown, c.Shown) << c.Maximized << " " << c.Items;
  }
}

TEST(NavRect, ContainsLeftAndTopButNotRightAndBottom) {
  const TNavRect r{10, 20, 30, 40};
  EXPECT_TRUE(r.Contains(10, 20));
  EXPECT_TRUE(r.Contains(29, 39));
  EXPECT_FALSE(r.Contains(30, 25));
  EXPECT_FALSE(r.Contains(15, 40));
  // With right and bottom before left and top, a rectangle contains not even its own corner.
  EXPECT_FALSE((TNavRect{-100, -100, -101, -101}).Contains(-100, -100));
}

}  // namespace
}  // namespace vsk
