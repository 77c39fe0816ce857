/*
 * Traces the outline of the cells whose values exceed the one at a start corner and turns it into
 * polygon points. FindContour reduces the matrix to membership flags, then walks from corner to
 * corner: the four cells around a corner form a code, from which NextStep picks the next
 * direction. One walk yields both corners and interpolated points. ContourToROI uses the corners
 * of the raw cells, ContourToROISmooth the points of a matrix sampled per pixel. Both empty the
 * loop first, so a failed trace leaves no points in it.
 */
#include "ui/plot/Contour.h"

#include <cmath>
#include <limits>

#include "data/ROILoop.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/Field.h"

namespace vsk {

namespace {

enum class TStep : uint8_t { None, XPlus, XMinus, YMinus, YPlus };

// The membership matrix with a frame of false cells around it, so that the walk may read one
// cell beyond every edge.
class TMembership {
 public:
  TMembership(const TContourMatrix& data, float threshold) : FM(data.M), FN(data.N) {
    FCells.assign(static_cast<size_t>(FM + 2) * (FN + 2), 0);
    for (int32_t i = 0; i < FM; ++i) {
      const float* column = data.Values.data() + static_cast<size_t>(i) * FN;
      uint8_t* out = FCells.data() + static_cast<size_t>(i + 1) * (FN + 2) + 1;
      for (int32_t j = 0; j < FN; ++j) {
        // A NaN value compares false and so counts as not greater.
        const uint8_t m = column[j] > threshold ? 1 : 0;
        out[j] = m;
        FCount += m;
      }
    }
  }
  int32_t operator()(int32_t i, int32_t j) const {
    if (i < 0 || j < 0 || i >= FM || j >= FN) return 0;
    return FCells[static_cast<size_t>(i + 1) * (FN + 2) + j + 1];
  }
  int64_t Count() const { return FCount; }

 private:
  int32_t FM, FN;
  int64_t FCount = 0;
  std::vector<uint8_t> FCells;
};

// The greater cells stay on one side of the walk: at lower X while Y falls, at lower Y while X
// grows. With code 2 only cell (X, Y − 1) is greater, so XPlus runs along its edge. Code 0 also
// gives XPlus, which lets a start away from the boundary search for it.
TStep NextStep(int32_t u, TStep previous) {
  switch (u) {
    case 1:
    case 5:
    case 13:
      return TStep::YMinus;
    case 0:
    case 2:
    case 3:
    case 7:
      return TStep::XPlus;
    case 4:
    case 12:
    case 14:
      return TStep::XMinus;
    case 8:
    case 10:
    case 11:
      return TStep::YPlus;
    // In codes 6 and 9 the two greater cells touch only diagonally. The arrival direction keeps
    // the walk on the cell it already follows, so such cells count as separate.
    case 6:
      return previous == TStep::YMinus ? TStep::XMinus : TStep::XPlus;
    case 9:
      return previous == TStep::XPlus ? TStep::YMinus : TStep::YPlus;
    default:
      return TStep::None;
  }
}

}  // namespace

bool FindContour(const TContourMatrix& Data, int32_t X, int32_t Y, TIndPairs& IndPairs,
                 TCoordPairs& CoordPairs) {
  IndPairs.clear();
  CoordPairs.clear();
  const int32_t M = Data.M, N = Data.N;
  if (M < 2 || N < 2 || Data.Values.size() < static_cast<size_t>(M) * N) return false;
  if (X < 1 || X > M - 1 || Y < 1 || Y > N - 1) return false;
  // The comparison is strict, so the start cell is never a member itself.
  const float threshold = Data.At(X, Y);
  const TMembership m(Data, threshold);
  if (m.Count() == 0 || m.Count() == int64_t{M} * N) return false;

  auto inside = [M, N](int32_t i, int32_t j) { return i >= 0 && j >= 0 && i < M && j < N; };
  // The boundary point between the previous corner (xp, yp) and the current one (x, y), from the
  // values of two cells of differing membership, (ap, bp) by the previous and (a, b) by the
  // current corner: t = 0 puts it on the current corner, 1 on the previous one.
  auto interpolate = [&](int32_t xp, int32_t yp, int32_t x, int32_t y, int32_t ap, int32_t bp, int32_t a,
                         int32_t b) {
    // With a threshold of 5, a previous cell of 8 and a current one of 4, t is 0.25; between x = 2
    // and x = 3 that gives 2.75. Differing membership keeps the divisor from being zero.
    double t;
    if (!inside(ap, bp))
      t = 0;
    else if (!inside(a, b))
      t = 1;
    else
      t = (double{threshold} - Data.At(a, b)) / (double{Data.At(ap, bp)} - Data.At(a, b));
    CoordPairs.push_back(
        {static_cast<float>(t * xp + (1 - t) * x), static_cast<float>(t * yp + (1 - t) * y)});
  };

  const int64_t limit = (int64_t{M} + N) * 20;
  TStep previous = TStep::None;
  int32_t steps = 0;
  bool hasPrevious = false;
  int32_t px = 0, py = 0;
  for (;;) {
    // Weights 1 and 2 belong to the cells at Y − 1, 4 and 8 to those at Y, lower X first.
    const int32_t u = m(X - 1, Y - 1) + 2 * m(X, Y - 1) + 4 * m(X - 1, Y) + 8 * m(X, Y);
    const TStep next = NextStep(u, previous);
    if (u != 0 && u != 15) {
      IndPairs.push_back({X, Y});
      if (hasPrevious) {
        // The first differing pair decides. A step where none differs adds no point, so there can
        // be fewer points than steps.
        if (m(px, py) != m(X, Y))
          interpolate(px, py, X, Y, px, py, X, Y);
        else if (m(px, py - 1) != m(X, Y - 1))
          interpolate(px, py, X, Y, px, py - 1, X, Y - 1);
        else if (m(px - 1, py - 1) != m(X - 1, Y - 1))
          // A step along a column: the cells to the left of both corners.
          interpolate(px, py, X, Y, px - 1, py - 1, X - 1, Y - 1);
      }
      hasPrevious = true;
      px = X;
      py = Y;
    } else if (steps > 5) {
      // The first six corners may lie off the boundary; from the seventh on, such a corner ends
      // the walk.
      return false;
    }
    switch (next) {
      case TStep::None:
        return false;
      case TStep::XPlus:
        ++X;
        break;
      case TStep::XMinus:
        --X;
        break;
      case TStep::YMinus:
        --Y;
        break;
      case TStep::YPlus:
        ++Y;
        break;
    }
    previous = next;
    // The repeated corner is already stored here: a single greater cell gives five entries, the
    // last equal to the first.
    if (IndPairs.size() > 1 && IndPairs.back() == IndPairs.front()) return true;
    if (static_cast<int64_t>(IndPairs.size()) > limit) return false;
    ++steps;
  }
}

// --- conversion into loops ------------------------------------------------------------------

namespace {

// Truncated toward zero; NaN and values beyond the 32-bit range give −1 (no valid start).
int32_t TruncIndex(double v) {
  if (!std::isfinite(v) || v <= -2147483648.0 || v >= 2147483647.0) return -1;
  return static_cast<int32_t>(v);
}

}  // namespace

void ContourToROI(const TField& Field, double X, double Y, TROILoop& Loop) {
  Loop.SetNumLoopPoints(0);
  const int32_t m = Field.NumX(), n = Field.NumY();
  if (m <= 0 || n <= 0 || Field.ResolX() == 0 || Field.ResolY() == 0) return;
  const int32_t x = TruncIndex((X - Field.MinX()) / Field.ResolX());
  const int32_t y = TruncIndex((Y - Field.MinY()) / Field.ResolY());
  TIndPairs corners;
  TCoordPairs points;
  if (!FindContour({Field.ZArray(), m, n}, x, y, corners, points)) return;
  const double w = std::fabs(Field.MaxX() - Field.MinX()), h = std::fabs(Field.MaxY() - Field.MinY());
  Loop.SetNumLoopPoints(static_cast<int32_t>(corners.size()));
  // Corner 20 of 100 columns spanning 0 to 50 lands at 10. The walk repeats its first corner, so
  // the loop closes without an extra point.
  for (size_t k = 0; k < corners.size(); ++k)
    Loop.SetPoints(static_cast<int32_t>(k), {double(corners[k].X) / m * w + Field.MinX(),
                                             double(corners[k].Y) / n * h + Field.MinY()});
}

void ContourToROISmooth(const TField& Field, const TCoordinateGrid& Grid, double X, double Y,
                        TROILoop& Loop) {
  Loop.SetNumLoopPoints(0);
  const int32_t w = Grid.DrawRect().Width(), h = Grid.DrawRect().Height();
  if (w <= 0 || h <= 0) return;
  std::vector<float> values(static_cast<size_t>(w) * h);
  for (int32_t i = 0; i < w; ++i)
    for (int32_t j = 0; j < h; ++j) values[static_cast<size_t>(i) * h + j] = Field.GetZSmooth(i, j);
  TIndPairs corners;
  TCoordPairs points;
  if (!FindContour({values, w, h}, Grid.XToClient(X), Grid.YToClient(Y), corners, points) || points.empty())
    return;
  // The interpolated points do not repeat the first one, so one more slot closes the loop: four
  // points make five.
  Loop.SetNumLoopPoints(static_cast<int32_t>(points.size()) + 1);
  for (size_t k = 0; k < points.size(); ++k)
    Loop.SetPoints(static_cast<int32_t>(k), {Grid.ClientToX(points[k].X), Grid.ClientToY(points[k].Y)});
  Loop.SetPoints(static_cast<int32_t>(points.size()), Loop.GetPoints(0));
}

}  // namespace vsk
