#pragma once
// The grid's mapping from data values to pixels as plain inline functions over a snapshot of one
// direction, for the loops of the plot that map every point of a curve or every pixel of a field
// (the grid's own XToClient and YToClient are these same functions).

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ui/plot/CoordinateGrid.h"

namespace vsk::gridmap {

constexpr int32_t kBound = 2147483647;
constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 × 2^52

// Limited to ±2147483647, then rounded with halves to even; NaN is left to the caller. Adding
// and taking away 1.5 × 2^52 leaves no fraction (the processor's rounding, halves to even),
// without a call into the maths library for every point.
inline int32_t BoundedRound(double v) {
  if (v <= -kBound) return -kBound;
  if (v >= kBound) return kBound;
  return static_cast<int32_t>((v + kRoundingShift) - kRoundingShift);
}

inline int32_t Bounded(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, -kBound, kBound));
}

inline int32_t Limited(int64_t v, int64_t a, int64_t b) {
  return Bounded(std::clamp(v, std::min(a, b), std::max(a, b)));
}

inline bool Defined(double v) {
  return !std::isnan(v);
}

// The mapping of one direction as the grid holds it, taken once per use so that the loops over
// many points need no calls.
struct TDirection {
  bool IsLog;
  double Min, Max, LogMin, LogSpan;
  int32_t Size;    // width or height
  int32_t Origin;  // Left or Top
};

inline TDirection XDirectionOf(const TCoordinateGrid& g) {
  return {g.XIsLog(),           g.XMin(),         g.XMax(), g.XLogMin(), g.XLogMaxMinusMin(),
          g.DrawRect().Width(), g.DrawRect().Left};
}

inline TDirection YDirectionOf(const TCoordinateGrid& g) {
  return {g.YIsLog(),      g.YMin(), g.YMax(), g.YLogMin(), g.YLogMaxMinusMin(), g.DrawRect().Height(),
          g.DrawRect().Top};
}

inline int32_t XClient(const TDirection& d, double X) {
  if (d.IsLog) {
    if (Defined(d.LogMin) && Defined(d.LogSpan) && d.LogSpan != 0 && X > 0) {
      const double v = (std::log10(X) - d.LogMin) / d.LogSpan * d.Size;
      if (Defined(v)) return BoundedRound(v);
    }
    return d.Size / 2;
  }
  if (std::fabs(d.Max - d.Min) > 1e-12) {
    const double v = (X - d.Min) / (d.Max - d.Min) * d.Size;
    if (Defined(v)) return BoundedRound(v);
  }
  return d.Size / 2;
}

// Logs the values of a logarithmic y mapping that failed; the row is then 0.
void LogFailedYMapping(const TDirection& d, double Y);

// Rows grow downwards: the minimum lies at the bottom.
inline int32_t YClient(const TDirection& d, double Y) {
  const int32_t h = d.Size;
  if (!d.IsLog) {
    if (d.Max != d.Min && std::isfinite(Y)) {
      const double v = h - (Y - d.Min) / (d.Max - d.Min) * h;
      if (Defined(v)) return BoundedRound(v);
    }
    return h / 2;
  }
  if (!Defined(d.LogMin) || !Defined(d.LogSpan) || d.LogSpan == 0) return h / 2;
  if (!(Y > 0) || !std::isfinite(Y)) return Bounded(int64_t{h} + 5);
  const double v = (std::log10(Y) - d.LogMin) / d.LogSpan * h;
  if (!Defined(v)) {
    LogFailedYMapping(d, Y);
    return 0;
  }
  return Bounded(int64_t{h} - BoundedRound(v));
}

// Canvas pixels, as XToScreen and YToScreen.
inline int32_t XScreen(const TDirection& d, double X) {
  return Bounded(int64_t{d.Origin} + XClient(d, X));
}
inline int32_t YScreen(const TDirection& d, double Y) {
  return Bounded(int64_t{d.Origin} + YClient(d, Y));
}

// Canvas pixels kept within ten rectangle sizes of the rectangle, as ClippedX and ClippedY.
inline int32_t ClippedScreen(int32_t screen, const TDirection& d) {
  const int64_t size = d.Size;
  return Limited(screen, d.Origin - 10 * size, int64_t{d.Origin} + size + 10 * size);
}

}  // namespace vsk::gridmap
