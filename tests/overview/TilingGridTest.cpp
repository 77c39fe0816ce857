// The tile grid of a tiling series: the tiles offered in X, their size and the rows that cover
// the area.

#include <gtest/gtest.h>

#include "overview/TilingGrid.h"

namespace vsk {
namespace {

TEST(TilingGrid, CoversTheAreaWithSquareTiles) {
  struct Case {
    const char* Name;
    float W, H, Field;  // µm
    int NX;             // 0: the offered count
    int ExpectNX, ExpectNY;
    float ExpectTile;  // µm
  } cases[] = {
      {"250 x 100, offered", 250, 100, 100, 0, 3, 2, 83.333f},
      {"250 x 100, 5 tiles", 250, 100, 100, 5, 5, 2, 50},
      {"narrower than one field still offers 2", 60, 60, 100, 0, 2, 2, 30},
      {"a height just above whole tiles", 200, 100.00005f, 100, 2, 2, 1, 100},
      {"flat strip keeps one row", 300, 1, 100, 3, 3, 1, 100},
      {"tiles capped by the field", 250, 100, 100, 2, 2, 1, 100},
      {"40 x 30", 4000, 3000, 100, 40, 40, 30, 100},
      {"a width of whole fields offers no extra tile", 4000, 3000, 100, 0, 40, 30, 100},
      {"a width just past whole fields offers one more", 400.5f, 100, 100, 0, 5, 2, 80.1f},
  };
  for (const Case& c : cases) {
    const TMapRect range{0, 0, c.W * 1e-6f, c.H * 1e-6f};
    const TMapPoint field{c.Field * 1e-6f, c.Field * 1e-6f};
    const int nx = c.NX > 0 ? c.NX : MinTilesX(range, field);
    const TTilingGrid g = TilingGridFor(range, field, nx);
    EXPECT_EQ(g.NX, c.ExpectNX) << c.Name;
    EXPECT_EQ(g.NY, c.ExpectNY) << c.Name;
    EXPECT_NEAR(g.Tile * 1e6, c.ExpectTile, 1e-3) << c.Name;
    EXPECT_GE(g.NY * g.Tile, range.Height() * 0.999f) << c.Name << ": the rows cover the height";
  }
}

}  // namespace
}  // namespace vsk
