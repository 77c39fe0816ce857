#include "ui/plot/CoordinateGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/Guid.h"
#include "platform/FloatText.h"
#include "ui/plot/Curve.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kBound = 2147483647;

// Limited to ±2147483647, then rounded with halves to even; NaN is left to the caller.
int32_t BoundedRound(double v) {
  if (v <= -kBound) return -kBound;
  if (v >= kBound) return kBound;
  return static_cast<int32_t>(std::nearbyint(v));
}

int32_t Bounded(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, -kBound, kBound));
}

int32_t Limited(int64_t v, int64_t a, int64_t b) {
  return Bounded(std::clamp(v, std::min(a, b), std::max(a, b)));
}

bool Defined(double v) {
  return !std::isnan(v);
}

// The grid's colours, each 40 % of the next stronger one over the background.
struct TGridColors {
  TColor Major, Minor, SubMinor;
};
TGridColors GridColors() {
  const TColor background = PlotBackgroundColor();
  TGridColors c;
  c.Major = IntermediateColor(StyleColors().Border, background, 0.4);
  c.Minor = IntermediateColor(c.Major, background, 0.4);
  c.SubMinor = IntermediateColor(c.Minor, background, 0.4);
  return c;
}

std::string Number(double v) {
  return FormatFloatGeneral(v, 15);
}

}  // namespace

TCoordinateGrid::TCoordinateGrid(const TPlotRect& ADrawRect)
    : TPlotClientRect(ADrawRect),
      FXLogMin(kNaN),
      FYLogMin(kNaN),
      FXLogMaxMinusMin(kNaN),
      FYLogMaxMinusMin(kNaN),
      FGUID(GUIDToString(NewGUID())) {}

TCoordinateGrid::~TCoordinateGrid() = default;

// --- limits --------------------------------------------------------------------------------

void TCoordinateGrid::SetXMin(double Value) {
  FXMin = Value;
  if (Value > 0) {
    FXLogMin = std::log10(Value);
    FXLogMaxMinusMin = FXMax > 0 ? std::log10(FXMax) - FXLogMin : kNaN;
  } else {
    FXLogMin = kNaN;
  }
}

void TCoordinateGrid::SetXMax(double Value) {
  FXMax = Value;
  FXLogMaxMinusMin = Defined(FXLogMin) && Value > 0 ? std::log10(Value) - FXLogMin : kNaN;
}

void TCoordinateGrid::SetYMin(double Value) {
  FYMin = Value;
  if (Value > 0) {
    FYLogMin = std::log10(Value);
    FYLogMaxMinusMin = FYMax > 0 ? std::log10(FYMax) - FYLogMin : kNaN;
  } else {
    FYLogMin = kNaN;
  }
}

void TCoordinateGrid::SetYMax(double Value) {
  FYMax = Value;
  FYLogMaxMinusMin = Defined(FYLogMin) && Value > 0 ? std::log10(Value) - FYLogMin : kNaN;
}

// --- mapping -------------------------------------------------------------------------------

int32_t TCoordinateGrid::XToClient(double X) const {
  const int32_t w = FDrawRect.Width();
  if (FXIsLog) {
    if (Defined(FXLogMin) && Defined(FXLogMaxMinusMin) && FXLogMaxMinusMin != 0 && X > 0) {
      const double v = (std::log10(X) - FXLogMin) / FXLogMaxMinusMin * w;
      if (Defined(v)) return BoundedRound(v);
    }
    return w / 2;
  }
  if (std::fabs(FXMax - FXMin) > 1e-12) {
    const double v = (X - FXMin) / (FXMax - FXMin) * w;
    if (Defined(v)) return BoundedRound(v);
  }
  return w / 2;
}

int32_t TCoordinateGrid::YToClient(double Y) const {
  const int32_t h = FDrawRect.Height();
  if (!FYIsLog) {
    if (FYMax != FYMin && std::isfinite(Y)) {
      const double v = h - (Y - FYMin) / (FYMax - FYMin) * h;
      if (Defined(v)) return BoundedRound(v);
    }
    return h / 2;
  }
  if (!Defined(FYLogMin) || !Defined(FYLogMaxMinusMin) || FYLogMaxMinusMin == 0) return h / 2;
  if (!(Y > 0) || !std::isfinite(Y)) return Bounded(int64_t{h} + 5);
  const double v = (std::log10(Y) - FYLogMin) / FYLogMaxMinusMin * h;
  if (!Defined(v)) {
    plotbox::LogDebug("YToClient: " + Number(Y) + " " + Number(std::log10(Y)) + " " + Number(FYLogMin) + " " +
                      Number(FYLogMaxMinusMin) + " " + std::to_string(h));
    return 0;
  }
  return Bounded(int64_t{h} - BoundedRound(v));
}

int32_t TCoordinateGrid::XToScreen(double X) const {
  return Bounded(int64_t{FDrawRect.Left} + XToClient(X));
}

int32_t TCoordinateGrid::YToScreen(double Y) const {
  return Bounded(int64_t{FDrawRect.Top} + YToClient(Y));
}

int32_t TCoordinateGrid::ClippedX(double X) const {
  const int64_t w = FDrawRect.Width();
  return Limited(XToScreen(X), FDrawRect.Left - 10 * w, FDrawRect.Right + 10 * w);
}

int32_t TCoordinateGrid::ClippedY(double Y) const {
  const int64_t h = FDrawRect.Height();
  return Limited(YToScreen(Y), FDrawRect.Top - 10 * h, FDrawRect.Bottom + 10 * h);
}

double TCoordinateGrid::ClientToX(double Pixel) const {
  const int32_t w = FDrawRect.Width();
  if (FXIsLog) {
    if (Defined(FXLogMin) && Defined(FXLogMaxMinusMin) && w != 0)
      return std::pow(10.0, Pixel * FXLogMaxMinusMin / w + FXLogMin);
  } else if (w > 0) {
    return FXMin + (FXMax - FXMin) * Pixel / w;
  }
  return (FXMax + FXMin) / 2;
}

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
  return ClientToX(static_cast<double>(int64_t{ScreenX} - FDrawRect.Left));
}

double TCoordinateGrid::ScreenToY(int32_t ScreenY) const {
  return ClientToY(static_cast<double>(int64_t{ScreenY} - FDrawRect.Top));
}

// --- markers -------------------------------------------------------------------------------

TMarker* TCoordinateGrid::NewMarker(int32_t Tag) {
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
  FMoveMarker = nullptr;
  FMarkers.clear();
}

// --- pointer -------------------------------------------------------------------------------

TCurve* TCoordinateGrid::GetNearest(int32_t MouseX, int32_t MouseY, const TPlotDataList& Data,
                                    double& ObjectX, double& ObjectY) const {
  TCurve* best = nullptr;
  double bestDistance = 0;
  bool fieldHere = false;
  for (auto it = Data.rbegin(); it != Data.rend(); ++it) {
    TPlotData* data = it->get();
    if (!data || data->Client() != this) continue;
    auto* curve = dynamic_cast<TCurve*>(data);
    if (!curve) {
      fieldHere = true;  // every other data object of a grid is an image field
      continue;
    }
    const std::span<const double> xs = curve->XArray(), ys = curve->YArray();
    const size_t n = std::min({static_cast<size_t>(curve->NumPoints()), xs.size(), ys.size()});
    for (size_t i = 0; i < n; ++i) {
      const double dx = static_cast<double>(int64_t{MouseX} - XToScreen(xs[i]));
      const double dy = static_cast<double>(int64_t{MouseY} - YToScreen(ys[i]));
      const double d = dx * dx + dy * dy;
      if (!best || d < bestDistance) {
        best = curve;
        bestDistance = d;
        ObjectX = xs[i];
        ObjectY = ys[i];
      }
    }
  }
  if (fieldHere && (!best || bestDistance > 25)) return nullptr;
  return best;
}

bool TCoordinateGrid::ProcessMouseOver(int32_t MouseX, int32_t MouseY, TShiftState Shift, TMouseOver& Over,
                                       bool PerformClick) {
  Over.Grid = this;
  const bool left = HasShift(Shift, ssLeft), right = HasShift(Shift, ssRight);
  FHasDown = !FOtherGridHasDown && (left || right);
  Over.BoxIdent = FName;
  Over.ScreenX = ScreenToX(MouseX);
  Over.ScreenY = ScreenToY(MouseY);

  if (FMoveMarker && FHasDown) {
    TMarker& m = *FMoveMarker;
    m.SetIsDragging(true);
    if (m.IsVertical() && right) {
      m.SetW(std::fabs(Over.ScreenX - m.X()));
    } else {
      const double a = ScreenToX(FDrawRect.Left), b = ScreenToX(FDrawRect.Right);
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
  for (auto it = FMarkers.rbegin(); it != FMarkers.rend(); ++it) {
    TMarker& m = **it;
    if (!m.Visible()) continue;
    const int64_t distance =
        m.IsVertical() ? int64_t{XToScreen(m.X())} - MouseX : int64_t{YToScreen(m.Y())} - MouseY;
    if (std::llabs(distance) < 6) {
      Over.MarkerOver = &m;
      candidate = m.IsMovable() ? &m : nullptr;
      break;
    }
    if (PerformClick && m.Style() == msParameter && m.FixerEnabled() &&
        m.FixRect().Contains(MouseX, MouseY)) {
      m.SetIsParFixed(!m.IsParFixed());
      if (FOnMarkerFixed) FOnMarkerFixed(this);
      break;
    }
  }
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
  int32_t budget = kMaxLines;
  auto line = [&](double v) {
    --budget;
    if (InX) {
      const int32_t s = XToScreen(v);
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
    if (tics.size() < kMaxTics) tics.push_back({InX ? XToScreen(v) : YToScreen(v), v});
  };

  if (InX ? FXIsLog : FYIsLog) {
    const bool subMinor = lo > 0 && hi > 0 && hi / lo < 1000;
    for (int decade = -30; decade < 30 && budget > 0; ++decade) {
      const double w = std::pow(10.0, decade);
      if (w > hi) break;
      if (!(w > lo / 10)) continue;
      if (Kind == sltMajor) {
        line(w);
        if (lo <= w && w <= hi) tic(w);
        continue;
      }
      for (int l = 1; l <= 9; ++l) {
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
  const double first = std::floor(lo / increment);
  // Steps that miss a limit by a rounding error still count as on it, so that the end ticks
  // are not lost to the last bit.
  const double slack = increment * 1e-9;
  double previous = -std::numeric_limits<double>::infinity();
  for (int64_t k = 0; budget > 0; ++k) {
    // Each line from its own index, so that the positions do not drift with the additions.
    const double a = (first + static_cast<double>(k)) * increment;
    if (!(a <= hi + slack) || !(a > previous)) break;
    previous = a;
    --budget;
    if (Kind == sltMajor) {
      line(a);
      if (lo - slack <= a && a <= hi + slack) tic(a);
    } else {
      for (int32_t b = 1; b < numMinor && budget > 0; ++b) line(a + increment * b / numMinor);
    }
  }
}

}  // namespace vsk
