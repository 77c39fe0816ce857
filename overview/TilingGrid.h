#pragma once
// The grid of a tiling series over an area larger than one scan: square tiles, as many in X as
// the user chose, no wider than the scanner's field, and rows enough to cover the area's height.

#include <cstdint>

#include "overview/OverviewTypes.h"

namespace vsk {

struct TTilingGrid {
  int32_t NX = 0;
  int32_t NY = 0;
  // Metres, the side of a square tile.
  float Tile = 0;
};

// The number of tiles in X the preview starts with: enough scanner fields for the width, at
// least 2.
int32_t MinTilesX(const TMapRect& Range, const TMapPoint& MinScannerSize);
TTilingGrid TilingGridFor(const TMapRect& Range, const TMapPoint& MinScannerSize, int32_t NX);

}  // namespace vsk
