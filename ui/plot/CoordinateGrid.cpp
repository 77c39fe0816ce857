/*
 * Converts between data values and pixels for one plot area, and builds pointer handling and grid
 * drawing on that conversion. The limit setters keep cached logarithms beside the limits, and both
 * the mapping back from pixels and the line drawing read this shared state. Pointer code maps
 * points to pixels to find the nearest curve, or the pointer to data values to find the hottest
 * field and to move markers. The marker picked by one ProcessMouseOver call is the one dragged by
 * the next while a button is down. Each DrawGrid call rebuilds the tick lists together with the
 * lines.
 */
#include "ui/plot/CoordinateGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/Guid.h"
#include "platform/FloatText.h"
#include "ui/plot/Curve.h"
#include "ui/plot/Field.h"
#include "ui/plot/GridMapping.h"
#include "ui/plot/Lanes.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {

// Writes the value, its logarithm and the cached limits on one line, so that the failed mapping
// can be worked out again from the log.
void gridmap::LogFailedYMapping(const TDirection& d, double Y) {
  auto number = [](double v) { return FormatFloatGeneral(v, 15); };
  plotbox::LogDebug("YToClient: " + number(Y) + " " + number(std::log10(Y)) + " " + number(d.LogMin) + " " +
                    number(d.LogSpan) + " " + std::to_string(d.Size));
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Points per block in GetNearest; a curve with no more points than this is scanned directly.
constexpr size_t kNearestBlock = 256;

using namespace gridmap;

// What the values of a block of points span in one direction: the regular values (not NaN in
// x, finite in y), the positive ones among them, and whether the block holds others (which the
// mapping puts on one special pixel, the one of NaN).
struct TValueSpan {
  // Infinities the wrong way round mark an empty span: the first value replaces both, and Lo <= Hi
  // then tells that there is one.
  double Lo = std::numeric_limits<double>::infinity(), Hi = -std::numeric_limits<double>::infinity();
  double PositiveLo = std::numeric_limits<double>::infinity(),
         PositiveHi = -std::numeric_limits<double>::infinity();
  bool Irregular = false;

  // FiniteOnly is set for y, where infinities are irregular too; for x only NaN is.
  template <bool FiniteOnly>
  VSK_LANES_INLINE void Widen(double v) {
    if (FiniteOnly ? !std::isfinite(v) : std::isnan(v)) {
      Irregular = true;
      return;
    }
    Lo = std::min(Lo, v);
    Hi = std::max(Hi, v);
    if (v > 0) {
      PositiveLo = std::min(PositiveLo, v);
      PositiveHi = std::max(PositiveHi, v);
    }
  }

  // The distance of `at` to the pixels the values map to. The mapping of regular values is
  // monotonic (linearly over all of them, logarithmically over the positive ones, the others
  // going to the special pixel), so their extremes bound the pixels.
  template <class TMap>
  int64_t DistanceTo(int64_t at, const TMap& map) const {
    // If the values map to pixels 100 to 140, a pointer at 90 is 10 away, one at 120 is 0 away and
    // one at 150 is 10 away.
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    auto take = [&](double v) {
      const int64_t p = map(v);
      lo = std::min(lo, p);
      hi = std::max(hi, p);
    };
    if (Lo <= Hi) {
      take(Lo);
      take(Hi);
    }
    // The positive extremes are taken as well because a logarithmic mapping may send Lo to the
    // special pixel, which says nothing about where the smallest positive value lands. In a linear
    // mapping they lie within Lo to Hi and change nothing.
    if (PositiveLo <= PositiveHi) {
      take(PositiveLo);
      take(PositiveHi);
    }
    // The special pixel joins the range, which can only lower the distance, so the result stays a
    // lower bound.
    if (Irregular) take(std::numeric_limits<double>::quiet_NaN());
    // Nothing was taken, so there is no range to measure from.
    if (lo > hi) return 0;
    return at < lo ? lo - at : at > hi ? at - hi : 0;
  }
};

// The spans of a block of x and y values, four values at a time.
template <bool FiniteOnly>
VSK_LANES_INLINE void WidenLanes(const double* v, size_t n, TValueSpan& span) {
  using lanes::TLaneMask;
  using lanes::TLanes;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  TLanes lo, hi, positiveLo, positiveHi, inf, negInf, zero = {};
  lanes::Fill(inf, kInf);
  lanes::Fill(negInf, -kInf);
  lo = positiveLo = inf;
  hi = positiveHi = negInf;
  TLaneMask irregular = {};
  size_t i = 0;
  for (; i + lanes::kLanes <= n; i += lanes::kLanes) {
    TLanes x;
    lanes::Load(x, v + i);
    TLaneMask regular;
    lanes::Regular<FiniteOnly>(x, regular);
    // The regular mask is needed besides the comparison, because positive infinity is greater than
    // zero but irregular in y.
    const TLaneMask positive = regular & (x > zero);
    irregular |= ~regular;
    // Irregular lanes get the neutral infinity, so they cannot move a minimum or maximum.
    const TLanes low = regular ? x : inf, high = regular ? x : negInf;
    lo = low < lo ? low : lo;
    hi = high > hi ? high : hi;
    const TLanes positiveLow = positive ? x : inf, positiveHigh = positive ? x : negInf;
    positiveLo = positiveLow < positiveLo ? positiveLow : positiveLo;
    positiveHi = positiveHigh > positiveHi ? positiveHigh : positiveHi;
  }
  // Folds the lanes into the one span; min and max do not depend on order, so the result matches a
  // value-by-value pass.
  for (size_t k = 0; k < lanes::kLanes; ++k) {
    span.Lo = std::min(span.Lo, lo[k]);
    span.Hi = std::max(span.Hi, hi[k]);
    span.PositiveLo = std::min(span.PositiveLo, positiveLo[k]);
    span.PositiveHi = std::max(span.PositiveHi, positiveHi[k]);
    span.Irregular = span.Irregular || irregular[k] != 0;
  }
  // The values left over after the last full group: with n = 10 and four lanes, the last two.
  for (; i < n; ++i) span.Widen<FiniteOnly>(v[i]);
}

// Widens the spans without resetting them, so the caller passes fresh ones for each block.
VSK_LANES_CLONES void BlockSpans(const double* xs, const double* ys, size_t n, TValueSpan& sx,
                                 TValueSpan& sy) {
  WidenLanes<false>(xs, n, sx);
  WidenLanes<true>(ys, n, sy);
}

// The grid's colours, each 40 % of the next stronger one over the background.
struct TGridColors {
  TColor Major, Minor, SubMinor;
};
TGridColors GridColors() {
  const TColor background = PlotBackgroundColor();
  TGridColors c;
  // Chaining the mixes leaves minor lines about 16 % and sub-minor lines about 6 % of the border
  // colour.
  c.Major = IntermediateColor(StyleColors().Border, background, 0.4);
  c.Minor = IntermediateColor(c.Major, background, 0.4);
  c.SubMinor = IntermediateColor(c.Minor, background, 0.4);
  return c;
}

}  // namespace

// The logarithm caches start as NaN, meaning undefined, until a limit setter fills them.
TCoordinateGrid::TCoordinateGrid(const TPlotRect& ADrawRect)
    : TPlotClientRect(ADrawRect),
      FXLogMin(kNaN),
      FYLogMin(kNaN),
      FXLogMaxMinusMin(kNaN),
      FYLogMaxMinusMin(kNaN),
      FGUID(GUIDToString(NewGUID())) {}

TCoordinateGrid::~TCoordinateGrid() = default;

// --- limits --------------------------------------------------------------------------------

namespace {

// A new minimum with the logarithm caches of its direction: log10 of a positive minimum, and
// the span in decades while the maximum is positive too; NaN where undefined.
void StoreMinimum(double value, double max, double& min, double& logMin, double& logSpan) {
  min = value;
  if (value > 0) {
    // A minimum of 10 with a maximum of 1000 gives a logMin of 1 and a span of 2 decades.
    logMin = std::log10(value);
    logSpan = max > 0 ? std::log10(max) - logMin : kNaN;
  } else {
    logMin = kNaN;
  }
}

// The limits may be set in either order. A maximum set first finds no logMin and leaves the span
// NaN; the positive minimum that follows completes it in StoreMinimum.
void StoreMaximum(double value, double logMin, double& max, double& logSpan) {
  max = value;
  logSpan = Defined(logMin) && value > 0 ? std::log10(value) - logMin : kNaN;
}

}  // namespace

void TCoordinateGrid::SetXMin(double Value) {
  StoreMinimum(Value, FXMax, FXMin, FXLogMin, FXLogMaxMinusMin);
}

void TCoordinateGrid::SetXMax(double Value) {
  StoreMaximum(Value, FXLogMin, FXMax, FXLogMaxMinusMin);
}

void TCoordinateGrid::SetYMin(double Value) {
  StoreMinimum(Value, FYMax, FYMin, FYLogMin, FYLogMaxMinusMin);
}

void TCoordinateGrid::SetYMax(double Value) {
  StoreMaximum(Value, FYLogMin, FYMax, FYLogMaxMinusMin);
}

// --- mapping -------------------------------------------------------------------------------

int32_t TCoordinateGrid::XToClient(double X) const {
  // The direction is built from the grid on each call, so a changed limit takes effect at once.
  return XClient(XDirectionOf(*this), X);
}

int32_t TCoordinateGrid::YToClient(double Y) const {
  return YClient(YDirectionOf(*this), Y);
}

int32_t TCoordinateGrid::XToScreen(double X) const {
  return XScreen(XDirectionOf(*this), X);
}

int32_t TCoordinateGrid::YToScreen(double Y) const {
  return YScreen(YDirectionOf(*this), Y);
}

// Maps like XToScreen, then passes the pixel through ClippedScreen with the same direction, so
// both steps use the same limits.
int32_t TCoordinateGrid::ClippedX(double X) const {
  const TDirection d = XDirectionOf(*this);
  return ClippedScreen(XScreen(d, X), d);
}

int32_t TCoordinateGrid::ClippedY(double Y) const {
  const TDirection d = YDirectionOf(*this);
  return ClippedScreen(YScreen(d, Y), d);
}

// The inverse of the mapping, for fractional pixels too: with limits 0 to 10 over 200 pixels,
// pixel 50 gives 2.5. When the direction cannot be mapped, the middle of the limits is returned
// instead.
double TCoordinateGrid::ClientToX(double Pixel) const {
  const int32_t w = FDrawRect.Width();
  if (FXIsLog) {
    // Both caches are tested, because a minimum that is not positive makes only the logarithm of
    // the minimum NaN. With a minimum of 1, three decades and 300 pixels, pixel 100 gives 10.
    if (Defined(FXLogMin) && Defined(FXLogMaxMinusMin) && w != 0)
      return std::pow(10.0, Pixel * FXLogMaxMinusMin / w + FXLogMin);
  } else if (w > 0) {
    return FXMin + (FXMax - FXMin) * Pixel / w;
  }
  return (FXMax + FXMin) / 2;
}

// Pixels count downward while values grow upward, hence h − Pixel: with limits 0 to 10, pixel 0
// gives 10 and pixel h gives 0.
double TCoordinateGrid::ClientToY(double Pixel) const {
  const int32_t h = FDrawRect.Height();
  if (FYIsLog) {
    if (Defined(FYLogMin) && Defined(FYLogMaxMinusMin) && h != 0)
      return std::pow(10.0, (h - Pixel) * FYLogMaxMinusMin / h + FYLogMin);
  } else if (h > 0) {
    return FYMin + (FYMax - FYMin) * (h - Pixel) / h;
  }
  return (FYMax + FYMin) / 2;
}

double TCoordinateGrid::ScreenToX(int32_t ScreenX) const {
  // Subtracting in 64 bits keeps extreme screen positions from overflowing.
  return ClientToX(static_cast<double>(int64_t{ScreenX} - FDrawRect.Left));
}

double TCoordinateGrid::ScreenToY(int32_t ScreenY) const {
  return ClientToY(static_cast<double>(int64_t{ScreenY} - FDrawRect.Top));
}

// --- markers -------------------------------------------------------------------------------

TMarker* TCoordinateGrid::NewMarker(int32_t Tag) {
  // Asking again for a tag returns the marker already there. The grid owns its markers through
  // unique pointers, so a returned pointer stays valid while the list grows, until ClearMarkers.
  if (TMarker* existing = GetMarkers(Tag)) return existing;
  FMarkers.push_back(std::make_unique<TMarker>());
  FMarkers.back()->SetTag(Tag);
  return FMarkers.back().get();
}

TMarker* TCoordinateGrid::GetMarkers(int32_t Tag) const {
  for (auto it = FMarkers.rbegin(); it != FMarkers.rend(); ++it)
    if ((*it)->Tag() == Tag) return it->get();
  return nullptr;
}

void TCoordinateGrid::ClearMarkers() {
  // FMoveMarker points at one of the owned markers, so it is dropped before they are destroyed.
  FMoveMarker = nullptr;
  FMarkers.clear();
}

// --- pointer -------------------------------------------------------------------------------

TCurve* TCoordinateGrid::GetNearest(int32_t MouseX, int32_t MouseY, const TPlotDataList& Data,
                                    double& ObjectX, double& ObjectY) const {
  const TDirection x = XDirectionOf(*this), y = YDirectionOf(*this);
  auto screenX = [&x](double v) -> int64_t { return XScreen(x, v); };
  auto screenY = [&y](double v) -> int64_t { return YScreen(y, v); };
  // Blocks are bounded through the mapping of their extremes, which needs finite limits.
  const bool blocks =
      std::isfinite(x.Min) && std::isfinite(x.Max) && std::isfinite(y.Min) && std::isfinite(y.Max);

  TCurve* best = nullptr;
  double bestDistance = 0;
  // Set when this grid also shows a field, which then limits how far away a curve may be picked.
  bool fieldHere = false;
  std::vector<double> lowerBounds;
  for (auto it = Data.rbegin(); it != Data.rend(); ++it) {
    TPlotData* data = it->get();
    if (!data || data->Client() != this) continue;
    auto* curve = dynamic_cast<TCurve*>(data);
    if (!curve) {
      fieldHere = true;  // every other data object of a grid is an image field
      continue;
    }
    const std::span<const double> xs = curve->XArray(), ys = curve->YArray();
    // The shortest of the three lengths counts, so no index runs past either array.
    const size_t n = std::min({static_cast<size_t>(curve->NumPoints()), xs.size(), ys.size()});
    auto distance = [&](size_t i) {
      const double dx = static_cast<double>(int64_t{MouseX} - screenX(xs[i]));
      const double dy = static_cast<double>(int64_t{MouseY} - screenY(ys[i]));
      return dx * dx + dy * dy;
    };
    // Points in order; later curves and lower points keep ties.
    auto visit = [&](size_t first, size_t last) {
      for (size_t i = first; i < last; ++i) {
        const double d = distance(i);
        // The best distance carries over from curve to curve, and only a strictly smaller one
        // replaces it.
        if (!best || d < bestDistance) {
          best = curve;
          bestDistance = d;
          ObjectX = xs[i];
          ObjectY = ys[i];
        }
      }
    };
    if (!blocks || n <= kNearestBlock) {
      visit(0, n);
      continue;
    }

    // Each block's pixels lie within what its extremes map to, which bounds the distance of
    // its points from below. The block that may come nearest gives a distance that the
    // winner cannot exceed; then only the blocks that may come as near are visited, in order.
    const size_t numBlocks = (n + kNearestBlock - 1) / kNearestBlock;
    lowerBounds.assign(numBlocks, 0);
    size_t nearestBlock = 0;
    for (size_t b = 0; b < numBlocks; ++b) {
      const size_t first = b * kNearestBlock, last = std::min(n, first + kNearestBlock);
      TValueSpan sx, sy;
      BlockSpans(xs.data() + first, ys.data() + first, last - first, sx, sy);
      const auto dx = static_cast<double>(sx.DistanceTo(MouseX, screenX));
      const auto dy = static_cast<double>(sy.DistanceTo(MouseY, screenY));
      // A block spanning pixels 100 to 140 by 50 to 60 is 10 away both ways from a pointer at (90,
      // 70), so none of its points can have a squared distance below 200.
      lowerBounds[b] = dx * dx + dy * dy;
      if (lowerBounds[b] < lowerBounds[nearestBlock]) nearestBlock = b;
    }
    double ceiling = std::numeric_limits<double>::infinity();
    for (size_t i = nearestBlock * kNearestBlock; i < std::min(n, (nearestBlock + 1) * kNearestBlock); ++i)
      ceiling = std::min(ceiling, distance(i));
    for (size_t b = 0; b < numBlocks; ++b) {
      // A bound equal to the ceiling is still visited, as that block may hold the earliest of
      // several tied points. A bound equal to the best distance is skipped, since a later tie
      // would lose anyway.
      if (lowerBounds[b] > ceiling || (best && lowerBounds[b] >= bestDistance)) continue;
      visit(b * kNearestBlock, std::min(n, (b + 1) * kNearestBlock));
    }
  }
  // Distances are squared, so 25 means 5 pixels: beyond that a field takes precedence over the
  // curve. ObjectX and ObjectY may have been written by then, so they count only with a non-null
  // result.
  if (fieldHere && (!best || bestDistance > 25)) return nullptr;
  return best;
}

// Compares fields by relative height, not by value: 30 in a range of 10 to 50 scores 0.5 and beats
// 400 in a range of 0 to 1000, which scores 0.4. On a tie the earlier field stays. Without a field
// the outputs are left untouched.
TField* TCoordinateGrid::GetHottest(int32_t MouseX, int32_t MouseY, const TPlotDataList& Data,
                                    double& ObjectX, double& ObjectY) const {
  const double x = ScreenToX(MouseX), y = ScreenToY(MouseY);
  TField* hottest = nullptr;
  double best = -1e30, value = 0;
  for (const auto& data : Data) {
    auto* field = dynamic_cast<TField*>(data.get());
    if (!field || field->Client() != this) continue;
    const double z = field->InterpolZ(x, y);
    // The lower limit on the divisor keeps a flat field from dividing by zero.
    const double c = (z - field->MinZ()) / std::max(field->MaxZ() - field->MinZ(), 1e-30);
    if (c > best) {  // NaN never wins
      best = c;
      hottest = field;
      value = z;
    }
  }
  if (hottest) {
    ObjectX = kNaN;
    ObjectY = value;
  }
  return hottest;
}

bool TCoordinateGrid::ProcessMouseOver(int32_t MouseX, int32_t MouseY, TShiftState Shift, TMouseOver& Over,
                                       bool PerformClick) {
  Over.Grid = this;
  const bool left = HasShift(Shift, ssLeft), right = HasShift(Shift, ssRight);
  // Buttons are ignored while FOtherGridHasDown is set, so no drag starts here then.
  FHasDown = !FOtherGridHasDown && (left || right);
  Over.BoxIdent = FName;
  Over.ScreenX = ScreenToX(MouseX);
  Over.ScreenY = ScreenToY(MouseY);

  // Dragging returns before the search below, so a quick pointer that gets ahead of the marker
  // does not lose it.
  if (FMoveMarker && FHasDown) {
    TMarker& m = *FMoveMarker;
    m.SetIsDragging(true);
    // The right button sets the width along the marker's own direction: a vertical marker at 5
    // with the pointer at 7.5 gets a width of 2.5. The other coordinate follows the pointer with
    // either button.
    if (m.IsVertical() && right) {
      m.SetW(std::fabs(Over.ScreenX - m.X()));
    } else {
      const double a = ScreenToX(FDrawRect.Left), b = ScreenToX(FDrawRect.Right);
      // The ends are ordered first, because std::clamp needs its lower bound first and the limits
      // may run backwards.
      m.SetX(std::clamp(Over.ScreenX, std::min(a, b), std::max(a, b)));
    }
    if (!m.IsVertical() && right) {
      m.SetW(std::fabs(Over.ScreenY - m.Y()));
    } else {
      const double a = ScreenToY(FDrawRect.Bottom), b = ScreenToY(FDrawRect.Top);
      m.SetY(std::clamp(Over.ScreenY, std::min(a, b), std::max(a, b)));
    }
    if (FOnMarkerMove) FOnMarkerMove(&m);
    return true;
  }

  TMarker* candidate = nullptr;
  // Later markers are tested first, so they win where several overlap.
  for (auto it = FMarkers.rbegin(); it != FMarkers.rend(); ++it) {
    TMarker& m = **it;
    if (!m.Visible()) continue;
    const int64_t distance =
        m.IsVertical() ? int64_t{XToScreen(m.X())} - MouseX : int64_t{YToScreen(m.Y())} - MouseY;
    // Within 5 pixels the marker counts as hit. One that cannot be moved is still reported in
    // MarkerOver and ends the search, but is not picked for dragging.
    if (std::llabs(distance) < 6) {
      Over.MarkerOver = &m;
      candidate = m.IsMovable() ? &m : nullptr;
      break;
    }
    // Reached only when the pointer is not near this marker's line; a click in its box toggles the
    // fixed state and picks nothing to drag.
    if (PerformClick && m.Style() == msParameter && m.FixerEnabled() &&
        m.FixRect().Contains(MouseX, MouseY)) {
      m.SetIsParFixed(!m.IsParFixed());
      if (FOnMarkerFixed) FOnMarkerFixed(this);
      break;
    }
  }
  // The marker held so far stops dragging before another one, or none, takes its place.
  if (FMoveMarker && FMoveMarker != candidate) FMoveMarker->SetIsDragging(false);
  FMoveMarker = candidate;
  return true;
}

// --- drawing -------------------------------------------------------------------------------

bool TCoordinateGrid::DrawGridBefore() const {
  return true;
}

void TCoordinateGrid::DoRedraw(TPlotCanvas& Canvas, bool) {
  if (FVisible && DrawGridBefore()) DrawGrid(Canvas);
}

void TCoordinateGrid::ClipOn(TPlotCanvas& Canvas) const {
  Canvas.ClipRect(FDrawRect);
}

void TCoordinateGrid::ClipOff(TPlotCanvas& Canvas) const {
  Canvas.ClipOff();
}

// The tick lists are emptied first because DrawLines only appends. Weaker lines are drawn before
// stronger ones, so that a major line stays on top where they share pixels.
void TCoordinateGrid::DrawGrid(TPlotCanvas& Canvas) {
  FXtics.clear();
  FYTics.clear();
  FXtics.reserve(kMaxTics);
  FYTics.reserve(kMaxTics);
  for (TSubLineType kind : {sltSubMinor, sltMinor, sltMajor}) {
    DrawLines(Canvas, kind, true);
    DrawLines(Canvas, kind, false);
  }
}

void TCoordinateGrid::DrawLines(TPlotCanvas& Canvas, TSubLineType Kind, bool InX) {
  const double lo = InX ? FXMin : FYMin, hi = InX ? FXMax : FYMax;
  if (!std::isfinite(lo) || !std::isfinite(hi)) return;
  const TGridColors colors = GridColors();
  Canvas.SetPen(Kind == sltMajor ? colors.Major : Kind == sltMinor ? colors.Minor : colors.SubMinor, 1);
  const TPlotRect& r = FDrawRect;
  std::vector<TTicEntry>& tics = InX ? FXtics : FYTics;
  // Limits the work of one call, whatever the limits and increment; lines outside the area count
  // too.
  int32_t budget = kMaxLines;
  auto line = [&](double v) {
    --budget;
    if (InX) {
      const int32_t s = XToScreen(v);
      // Only pixels strictly inside the rectangle are drawn, which leaves its border free.
      if (r.Left < s && s < r.Right && r.Height() > 0) {
        Canvas.MoveTo(s, r.Top + 1);
        Canvas.LineTo(s, r.Bottom - 1);
      }
    } else {
      const int32_t s = YToScreen(v);
      if (r.Top < s && s < r.Bottom && r.Width() > 0) {
        Canvas.MoveTo(r.Left + 1, s);
        Canvas.LineTo(r.Right - 1, s);
      }
    }
  };
  auto tic = [&](double v) {
    // Ticks beyond kMaxTics are dropped.
    if (tics.size() < kMaxTics) tics.push_back({InX ? XToScreen(v) : YToScreen(v), v});
  };

  if (InX ? FXIsLog : FYIsLog) {
    // Sub-minor lines appear only below three decades: limits 1 to 500 have them, 1 to 1000 do
    // not.
    const bool subMinor = lo > 0 && hi > 0 && hi / lo < 1000;
    for (int decade = -30; decade < 30 && budget > 0; ++decade) {
      const double w = std::pow(10.0, decade);
      if (w > hi) break;
      // The decade below the minimum is kept because its multiples may be in range: with a minimum
      // of 50, decade 10 supplies the lines at 50 to 90.
      if (!(w > lo / 10)) continue;
      if (Kind == sltMajor) {
        line(w);
        if (lo <= w && w <= hi) tic(w);
        continue;
      }
      for (int l = 1; l <= 9; ++l) {
        // The first multiple is the decade itself, which the major pass draws.
        if (Kind == sltMinor && l >= 2) line(l * w);
        if (Kind == sltSubMinor && subMinor)
          for (int m = 1; m <= 9; ++m) line((l + m / 10.0) * w);
      }
    }
    return;
  }

  const double increment = InX ? FXIncrement : FYIncrement;
  const int32_t numMinor = InX ? FNumMinorX : FNumMinorY;
  // A linear direction has no sub-minor lines; an increment that is not positive and finite
  // has no lines at all.
  if (Kind == sltSubMinor || !(increment > 0) || !std::isfinite(increment)) return;
  // Rounding down may start below the minimum, which the minor lines need: with a minimum of 3 and
  // an increment of 2, the line at 3 belongs to the step from 2.
  const double first = std::floor(lo / increment);
  // Steps that miss a limit by a rounding error still count as on it, so that the end ticks
  // are not lost to the last bit.
  const double slack = increment * 1e-9;
  double previous = -std::numeric_limits<double>::infinity();
  for (int64_t k = 0; budget > 0; ++k) {
    // Each line from its own index, so that the positions do not drift with the additions.
    const double a = (first + static_cast<double>(k)) * increment;
    // When the increment is too small to change the position, as with 1 near 1e20, the value
    // repeats and the loop ends.
    if (!(a <= hi + slack) || !(a > previous)) break;
    previous = a;
    // Each step costs budget even if it draws nothing, so the loop is bounded without minor lines
    // too.
    --budget;
    if (Kind == sltMajor) {
      line(a);
      if (lo - slack <= a && a <= hi + slack) tic(a);
    } else {
      // The minor lines split the step into numMinor parts: from 20 with an increment of 10 and 5
      // parts they lie at 22, 24, 26 and 28.
      for (int32_t b = 1; b < numMinor && budget > 0; ++b) line(a + increment * b / numMinor);
    }
  }
}

}  // namespace vsk
