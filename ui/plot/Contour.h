#pragma once
// Contour lines of two-dimensional histograms for the contour tool of the histogram plot: the
// boundary between the values above and not above the value at a start corner, traced with the
// marching-squares rule, and its conversion into a polygon region.

#include <cstdint>
#include <span>
#include <vector>

namespace vsk {

class TCoordinateGrid;
inline namespace plot_field {
class TField;
}
class TROILoop;

// A corner of the cell grid (also a cell pair of the histogram plot).
struct TIndPair {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TIndPair&) const = default;
};
using TIndPairs = std::vector<TIndPair>;

// A boundary point between corners, in fractional index units.
struct TCoordPair {
  float X = 0;
  float Y = 0;
  bool operator==(const TCoordPair&) const = default;
};
using TCoordPairs = std::vector<TCoordPair>;

// A matrix of M columns and N rows, column by column: value (i, j) at i × N + j.
struct TContourMatrix {
  std::span<const float> Values;
  int32_t M = 0;
  int32_t N = 0;
  float At(int32_t i, int32_t j) const { return Values[static_cast<size_t>(i) * N + j]; }
};

// Traces the boundary around the region of values strictly greater than the value at (X, Y),
// starting at corner (X, Y); values outside the matrix count as not greater. True when the walk
// came back to its first corner. IndPairs receives every boundary corner visited (the first one
// again at the end of a closed walk), CoordPairs the boundary points interpolated between
// successive corners (from the first pair of cells, by the two corners, by the corners' cells
// above, or by those above and to the left, whose membership differs); both are emptied first and hold the
// walk so far when the result is false. No contour for a start with X outside 1 … M − 1 or Y outside 1 … N −
// 1, when no or every value is greater, when no boundary lies within 6 steps in the X+1 direction, at a
// corner inside the region, or after more than (M + N) × 20 corners.
bool FindContour(const TContourMatrix& Data, int32_t X, int32_t Y, TIndPairs& IndPairs,
                 TCoordPairs& CoordPairs);

// The contour of the field's raw cells through the data point (X, Y) into Loop: one point per
// corner, in the field's units, closed; no points when there is no closed contour.
void ContourToROI(const TField& Field, double X, double Y, TROILoop& Loop);
// The same on the field's smoothed values at the pixels of the grid it is drawn on: one point per
// interpolated boundary point plus the first again, converted by the grid.
void ContourToROISmooth(const TField& Field, const TCoordinateGrid& Grid, double X, double Y, TROILoop& Loop);

}  // namespace vsk
