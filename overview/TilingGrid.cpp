#include "overview/TilingGrid.h"

#include <algorithm>
#include <cmath>

namespace vsk {

int32_t MinTilesX(const TMapRect& Range, const TMapPoint& MinScannerSize) {
  if (MinScannerSize.X <= 0) return 2;
  // A width of whole fields, up to rounding of the single-precision metres, needs no extra tile.
  return std::max(2, static_cast<int32_t>(std::ceil(double(Range.Width()) / MinScannerSize.X - 0.001)));
}

TTilingGrid TilingGridFor(const TMapRect& Range, const TMapPoint& MinScannerSize, int32_t NX) {
  TTilingGrid grid;
  grid.NX = std::max(NX, 1);
  grid.Tile = std::min(Range.Width() / float(grid.NX), MinScannerSize.X);
  // Rows enough to cover the height: a bottom strip narrower than a tile still gets its row,
  // while a ratio within 0.001 above a whole number counts as that number.
  const double rows = grid.Tile > 0 ? double(Range.Height()) / grid.Tile : 1;
  grid.NY = std::max(1, static_cast<int32_t>(std::ceil(rows - 0.001)));
  return grid;
}

}  // namespace vsk
