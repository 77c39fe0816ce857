#pragma once
// The measurement grid of the overview: a regular grid of points over a rectangle, built row by
// row in serpentine order, and the point lists as CSV files ("x,y" in micrometres with the
// point as decimal separator, one point a line, no header). Points outside the map's range are
// left out and counted.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "overview/OverviewTypes.h"

namespace vsk {

class TOverviewMap;
class TSelectionEntries;

// The grid's rectangle and counts, micrometres.
struct TGridParams {
  double XStart = 0, YStart = 0, Width = 100, Height = 100;
  int32_t XPoints = 5, YPoints = 5;
};

struct TGridResult {
  int32_t Added = 0;
  int32_t Ignored = 0;
};

// Left <= x < Right and Top <= y < Bottom.
bool MapRectContains(const TMapRect& R, float X, float Y);

// Replaces the map's point selections by the grid (the last point added is the current one).
// Fewer than 2 points in X or Y: nothing changes and the result is empty.
TGridResult CreateMeasurementGrid(TOverviewMap& Map, const TGridParams& P);

// The usable lines of a CSV text, micrometres, in file order: a byte-order mark is honoured,
// empty lines, "#" comments and lines that do not hold two numbers are skipped.
std::vector<TMapPoint> ParseGridCSV(std::string_view Text);

// The points of a CSV text (micrometres) into the map's point selections: with at least one in
// the map's range they replace the old ones, else the old ones stay. Ignored counts the points
// out of range.
TGridResult LoadGridPoints(TOverviewMap& Map, std::string_view Text);

// One line "x,y" per point selection in list order, micrometres with 3 decimals, CR LF after
// every line.
std::string GridCSVText(const TSelectionEntries& Points);

}  // namespace vsk
