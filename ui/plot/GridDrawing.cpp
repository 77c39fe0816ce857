// How a grid draws its data: background, fields, grid lines, error bands, curves, markers and
// frame, in this order, and the processor colouring of fields.

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "fitting/opencl/OpenCLDevice.h"
#include "foundation/ColorSchemes.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/ControlDrawing.h"
#include "platform/Rounding.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/Curve.h"
#include "ui/plot/Field.h"
#include "ui/plot/GridMapping.h"
#include "ui/plot/Lanes.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {

namespace {

using namespace gridmap;

// 75 % background and 25 % of the colour: curves while another one is selected.
TColor Dimmed(TColor c, TColor background) {
  return IntermediateColor(background, c, 0.75);
}

// 25 % of the curve's colour over the background.
TColor BandColor(TColor c, TColor background) {
  return IntermediateColor(c, background, 0.25);
}

bool IsCurveWithData(const TPlotData* data, const TCoordinateGrid* grid) {
  return data && data->Client() == grid && data->GetHasData() && dynamic_cast<const TCurve*>(data);
}

// The zigzag of marker hatches: 0 … 6 pixels with a period of 13.
int32_t Zigzag(int32_t j) {
  return std::abs(6 - j % 13);
}

// The channels of a colour as the field image keeps them.
struct TChannels {
  double R, G, B;
};
TChannels ChannelsOf(TColor c) {
  return {static_cast<double>(GetRValue(c)), static_cast<double>(GetGValue(c)),
          static_cast<double>(GetBValue(c))};
}

// What a colour percentage adds to a pixel's channels: the field's colour weighted by the
// percentage, or with a second colour the first below 30 % fading into the second up to 63.3 %,
// at double weight. Nothing for a percentage below 0 or NaN.
struct TAddition {
  double R = 0, G = 0, B = 0;
};
TAddition AdditionOf(double p, const TChannels& color, const TChannels& second, bool hasSecond) {
  if (hasSecond) {
    if (!(2 * p >= 0)) return {};
    const double q = (p - 0.3) * 3;
    const TChannels m = q < 0 ? color
                        : q > 1
                            ? second
                            : TChannels{second.R * q + color.R * (1 - q), second.G * q + color.G * (1 - q),
                                        second.B * q + color.B * (1 - q)};
    const double f = std::min(2 * p, 1.0);
    return {m.R * f, m.G * f, m.B * f};
  }
  if (!(p >= 0)) return {};
  const double f = std::min(p, 1.0);
  return {color.R * f, color.G * f, color.B * f};
}

// The additions of one row of pixels, channel by channel.
struct TRowAdditions {
  std::vector<double> R, G, B;
  explicit TRowAdditions(size_t n) : R(n), G(n), B(n) {}
  void Set(size_t c, const TAddition& a) {
    R[c] = a.R;
    G[c] = a.G;
    B[c] = a.B;
  }
};

// Four pixels, and four channel values of them.
using TPixels = uint32_t __attribute__((vector_size(16)));
using TChannels4 = int32_t __attribute__((vector_size(16)));

// One channel (at bit `shift`) of four pixels with its additions, rounded (halves to even) and
// at most 255.
VSK_LANES_INLINE void AddChannel(const TPixels& old, int bits, const double* add, TPixels& out) {
  using lanes::TLanes;
  TLanes a, rounding, top;
  lanes::Load(a, add);
  lanes::Fill(rounding, kRoundingShift);
  lanes::Fill(top, 255);
  const auto channel = reinterpret_cast<TChannels4>((old >> bits) & 0xFFu);
  TLanes v = __builtin_convertvector(channel, TLanes);
  v = ((v + a) + rounding) - rounding;
  v = v > top ? top : v;
  out |= reinterpret_cast<TPixels>(__builtin_convertvector(v, TChannels4)) << bits;
}

// Every pixel of the row gets its addition, each channel rounded (halves to even) and limited
// to 255; an addition of 0 leaves the pixel as it is. Four pixels at a time.
VSK_LANES_CLONES void AddRow(QRgb* line, const double* addR, const double* addG, const double* addB,
                             size_t n) {
  size_t i = 0;
  for (; i + lanes::kLanes <= n; i += lanes::kLanes) {
    TPixels old, out = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    std::memcpy(&old, line + i, sizeof old);
    AddChannel(old, 16, addR + i, out);
    AddChannel(old, 8, addG + i, out);
    AddChannel(old, 0, addB + i, out);
    std::memcpy(line + i, &out, sizeof out);
  }
  for (; i < n; ++i) {
    auto one = [](int old, double add) {
      return static_cast<uint32_t>(std::min(255, BoundedRound(static_cast<double>(old) + add)));
    };
    line[i] = 0xFF000000u | one(qRed(line[i]), addR[i]) << 16 | one(qGreen(line[i]), addG[i]) << 8 |
              one(qBlue(line[i]), addB[i]);
  }
}

// The pixel rows and columns of a block of points, as XToScreen and YToScreen give them,
// limited to the rectangle [Left, Right] × [Top, Bottom].
struct TPointBlock {
  static constexpr size_t kSize = 1024;
  int32_t X[kSize], Y[kSize];
};

// One linear direction in lanes: its mapping and the limits of the rectangle in it.
struct TLaneDirection {
  lanes::TLanes Min, Span, Size, Middle, Origin, Low, High;
};

VSK_LANES_INLINE void FillDirection(TLaneDirection& l, const TDirection& d, int32_t low, int32_t high) {
  lanes::Fill(l.Min, d.Min);
  lanes::Fill(l.Span, d.Max - d.Min);
  lanes::Fill(l.Size, d.Size);
  lanes::Fill(l.Middle, d.Size / 2);
  lanes::Fill(l.Origin, d.Origin);
  lanes::Fill(l.Low, low);
  lanes::Fill(l.High, high);
}

// The canvas pixels of client positions: bounded to ±2147483647 and rounded (halves to even)
// where defined, else the middle; then offset and limited to the rectangle.
VSK_LANES_INLINE void ToPixels(const lanes::TLanes& position, const lanes::TLaneMask& defined,
                               const TLaneDirection& l, lanes::TLanes& pixels) {
  lanes::TLanes v = position, bound, shift;
  lanes::Fill(bound, kBound);
  lanes::Fill(shift, kRoundingShift);
  v = v < -bound ? -bound : v;
  v = v > bound ? bound : v;
  pixels = l.Origin + (defined ? (v + shift) - shift : l.Middle);
  pixels = pixels < l.Low ? l.Low : pixels;
  pixels = pixels > l.High ? l.High : pixels;
}

// Both directions linear with a span: four points at a time, with the very operations of the
// mapping (so every pixel is the one XToScreen and YToScreen give), then the limits.
VSK_LANES_CLONES void MapLinearBlock(const TDirection& dx, const TDirection& dy, const double* xs,
                                     const double* ys, size_t n, const TPlotRect& r, TPointBlock& out) {
  using lanes::TLaneMask;
  using lanes::TLanes;
  TLaneDirection lx, ly;
  FillDirection(lx, dx, r.Left, r.Right);
  FillDirection(ly, dy, r.Top, r.Bottom);
  size_t i = 0;
  for (; i + lanes::kLanes <= n; i += lanes::kLanes) {
    TLanes x, y, column, row;
    lanes::Load(x, xs + i);
    lanes::Load(y, ys + i);
    // x: (X − Min) / (Max − Min) × W; NaN goes to the middle.
    const TLanes u = (x - lx.Min) / lx.Span * lx.Size;
    ToPixels(u, u == u, lx, column);
    // y: H − (Y − Min) / (Max − Min) × H for finite Y; anything else in the middle.
    TLaneMask finite;
    lanes::Regular<true>(y, finite);
    const TLanes v = ly.Size - (y - ly.Min) / ly.Span * ly.Size;
    ToPixels(v, finite & (v == v), ly, row);
    for (size_t k = 0; k < lanes::kLanes; ++k) {
      out.X[i + k] = static_cast<int32_t>(column[k]);
      out.Y[i + k] = static_cast<int32_t>(row[k]);
    }
  }
  for (; i < n; ++i) {
    out.X[i] = std::clamp(XScreen(dx, xs[i]), r.Left, r.Right);
    out.Y[i] = std::clamp(YScreen(dy, ys[i]), r.Top, r.Bottom);
  }
}

// The columns alone, four points at a time on a linear x with a span, as XToScreen gives them,
// limited to [Left, Right].
VSK_LANES_CLONES void MapColumnsLinear(const TDirection& dx, const double* xs, size_t n, const TPlotRect& r,
                                       int32_t* out) {
  using lanes::TLanes;
  TLaneDirection lx;
  FillDirection(lx, dx, r.Left, r.Right);
  size_t i = 0;
  for (; i + lanes::kLanes <= n; i += lanes::kLanes) {
    TLanes x, column;
    lanes::Load(x, xs + i);
    const TLanes u = (x - lx.Min) / lx.Span * lx.Size;
    ToPixels(u, u == u, lx, column);
    for (size_t k = 0; k < lanes::kLanes; ++k) out[i + k] = static_cast<int32_t>(column[k]);
  }
  for (; i < n; ++i) out[i] = std::clamp(XScreen(dx, xs[i]), r.Left, r.Right);
}

void MapColumns(const TDirection& dx, const double* xs, size_t n, const TPlotRect& r, int32_t* out) {
  if (!dx.IsLog && std::fabs(dx.Max - dx.Min) > 1e-12) {
    MapColumnsLinear(dx, xs, n, r, out);
    return;
  }
  for (size_t i = 0; i < n; ++i) out[i] = std::clamp(XScreen(dx, xs[i]), r.Left, r.Right);
}

void MapBlock(const TDirection& dx, const TDirection& dy, const double* xs, const double* ys, size_t n,
              const TPlotRect& r, TPointBlock& out) {
  if (!dx.IsLog && !dy.IsLog && std::fabs(dx.Max - dx.Min) > 1e-12 && dy.Max != dy.Min) {
    MapLinearBlock(dx, dy, xs, ys, n, r, out);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    out.X[i] = std::clamp(XScreen(dx, xs[i]), r.Left, r.Right);
    out.Y[i] = std::clamp(YScreen(dy, ys[i]), r.Top, r.Bottom);
  }
}

// Two points per pixel column: the lowest and the highest row of its points and of the first
// point of the next column, which joins them; the last column is left out, and no more than
// `capacity` points are made. Every point is mapped, many at a time.
void ReduceMapped(const TDirection& dx, const TDirection& dy, std::span<const double> xs,
                  std::span<const double> ys, const TPlotRect& r, size_t capacity, std::vector<QPoint>& out) {
  int32_t lo = std::numeric_limits<int32_t>::max(), hi = std::numeric_limits<int32_t>::min();
  int32_t column = 0;
  bool hasColumn = false;
  TPointBlock block;
  for (size_t first = 0; first < xs.size(); first += TPointBlock::kSize) {
    const size_t count = std::min(TPointBlock::kSize, xs.size() - first);
    MapBlock(dx, dy, xs.data() + first, ys.data() + first, count, r, block);
    for (size_t k = 0; k < count; ++k) {
      const int32_t cx = block.X[k], cy = block.Y[k];
      lo = std::min(lo, cy);
      hi = std::max(hi, cy);
      if (hasColumn && cx != column) {
        if (out.size() + 2 > capacity) return;
        out.emplace_back(column, lo);
        out.emplace_back(column, hi);
        lo = hi = cy;
      }
      column = cx;
      hasColumn = true;
    }
  }
}

// The same over a logarithmic y with a defined mapping, which is monotonic: a column's rows
// are those of its smallest and largest positive finite value, and every other value lies below
// the bottom. So only two values a column are mapped, not every point.
void ReduceLogarithmic(const TDirection& dx, const TDirection& dy, std::span<const double> xs,
                       std::span<const double> ys, const TPlotRect& r, size_t capacity,
                       std::vector<QPoint>& out) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double vmin = kInf, vmax = -kInf;
  bool below = false;
  auto take = [&](double y) {
    if (y > 0 && y < kInf) {
      vmin = std::min(vmin, y);
      vmax = std::max(vmax, y);
    } else {
      below = true;
    }
  };
  int32_t column = 0;
  bool hasColumn = false;
  TPointBlock block;
  for (size_t first = 0; first < xs.size(); first += TPointBlock::kSize) {
    const size_t count = std::min(TPointBlock::kSize, xs.size() - first);
    MapColumns(dx, xs.data() + first, count, r, block.X);
    for (size_t k = 0; k < count; ++k) {
      const size_t i = first + k;
      const int32_t cx = block.X[k];
      take(ys[i]);
      if (hasColumn && cx != column) {
        if (out.size() + 2 > capacity) return;
        int32_t lo = std::numeric_limits<int32_t>::max(), hi = std::numeric_limits<int32_t>::min();
        if (vmin <= vmax) {
          const int32_t a = std::clamp(YScreen(dy, vmin), r.Top, r.Bottom);
          const int32_t b = std::clamp(YScreen(dy, vmax), r.Top, r.Bottom);
          lo = std::min(a, b);
          hi = std::max(a, b);
        }
        if (below) {
          lo = std::min(lo, r.Bottom);
          hi = std::max(hi, r.Bottom);
        }
        out.emplace_back(column, lo);
        out.emplace_back(column, hi);
        vmin = kInf;
        vmax = -kInf;
        below = false;
        take(ys[i]);
      }
      column = cx;
      hasColumn = true;
    }
  }
}

}  // namespace

// --- field image ---------------------------------------------------------------------------

void TCoordinateGrid::ResetFieldMap() {
  const int32_t w = std::max(0, FDrawRect.Width()), h = std::max(0, FDrawRect.Height());
  if (FFieldMap.width() != w || FFieldMap.height() != h || FFieldMap.format() != QImage::Format_RGB32)
    FFieldMap = QImage(w, h, QImage::Format_RGB32);
  FFieldMap.fill(ToQColor(PlotBackgroundColor()));
}

void TCoordinateGrid::DrawField(TField& Field) {
  if (Field.Smoothing() > 0 && OpenCLDevice() == nullptr) {
    // No device started, or none on this machine: the processor smooths as the device does and
    // colours the smoothed pixels, so that the field is drawn all the same.
    if (Field.SmoothingPrepared()) Field.DoDeviceSmoothingOnProcessor(*this);
    ProcessorColoring(Field);
    return;
  }
  if (Field.SmoothingPrepared()) Field.DoGPUSmoothing(*this);
  if (Field.Smoothing() > 0) {
    std::lock_guard lock(plotbox::GPUClrCritSec());
    GPUColoring(Field);
    return;
  }
  ProcessorColoring(Field);
}

void TCoordinateGrid::ProcessorColoring(const TField& Field) {
  const int32_t w = FFieldMap.width(), h = FFieldMap.height();
  if (w <= 0 || h <= 0 || !(Field.MaxZ() - Field.MinZ() > 0)) return;
  const TChannels color = ChannelsOf(Field.Color()), second = ChannelsOf(Field.WhiteColor());
  const bool hasSecond = Field.WhiteColor() != 0;
  const bool smoothed = Field.Smoothing() > 0;
  const auto uw = static_cast<size_t>(w);

  // The data position of every column and whether it lies within the field's extent (pixels
  // outside stay as they are). Without smoothing a pixel shows its cell, which depends on its
  // column and its row alone: a run of pixels on one cell shares one colour percentage, and a
  // row on the cells of the row above keeps its additions.
  std::vector<double> xs(uw);
  std::vector<int32_t> cellX(uw, -1);
  for (size_t c = 0; c < uw; ++c) {
    const double x = ClientToX(static_cast<double>(c));
    xs[c] = x;
    if (x >= Field.MinX() && x <= Field.MaxX()) cellX[c] = Field.CellX(x);
  }
  TRowAdditions additions(uw);
  int32_t additionsRow = std::numeric_limits<int32_t>::min();
  for (int32_t r = 0; r < h; ++r) {
    const double y = ClientToY(r);
    if (!(y >= Field.MinY() && y <= Field.MaxY())) continue;
    if (smoothed) {
      for (size_t c = 0; c < uw; ++c)
        additions.Set(
            c, cellX[c] < 0
                   ? TAddition{}
                   : AdditionOf(Field.GetColorPrc(Field.InterpolZRC(xs[c], y, static_cast<int32_t>(c), r)),
                                color, second, hasSecond));
    } else if (const int32_t cellY = Field.CellY(y); cellY != additionsRow) {
      additionsRow = cellY;
      int32_t lastCell = -1;
      TAddition last;
      for (size_t c = 0; c < uw; ++c) {
        const int32_t cell = cellX[c];
        if (cell >= 0 && cell != lastCell) {
          last = AdditionOf(Field.GetColorPrc(Field.GetZ(cell, cellY)), color, second, hasSecond);
          lastCell = cell;
        }
        additions.Set(c, cell < 0 ? TAddition{} : last);
      }
    }
    AddRow(reinterpret_cast<QRgb*>(FFieldMap.scanLine(r)), additions.R.data(), additions.G.data(),
           additions.B.data(), uw);
  }
}

// --- curves --------------------------------------------------------------------------------

void TCoordinateGrid::DrawCurveDelta(TPlotCanvas& Canvas, const TCurve& Curve) {
  const size_t n = std::min(
      {static_cast<size_t>(std::max(0, Curve.NumPoints())), Curve.XArray().size(), Curve.YArray().size()});
  if (n < 2 || !Curve.HasDY()) return;
  const std::span<const double> xs = Curve.XArray(), ys = Curve.YArray();
  const TDirection dx = XDirectionOf(*this), dy = YDirectionOf(*this);
  std::vector<QPoint> corners(2 * n);
  for (size_t i = 0; i < n; ++i) {
    const double e = Curve.GetDY(static_cast<int32_t>(i));
    const int32_t x = ClippedScreen(XScreen(dx, xs[i]), dx);
    corners[i] = QPoint(x, ClippedScreen(YScreen(dy, ys[i] - e), dy));
    corners[2 * n - 1 - i] = QPoint(x, ClippedScreen(YScreen(dy, ys[i] + e), dy));
  }
  const TColor band = BandColor(Curve.Color(), PlotBackgroundColor());
  Canvas.SetPenColor(band);
  Canvas.SetBrush(band);
  Canvas.Polygon(corners);
}

void TCoordinateGrid::DrawCurveCore(TPlotCanvas& Canvas, const TCurve& Curve, bool IsSelected) {
  const std::span<const double> xs = Curve.XArray(), ys = Curve.YArray();
  const size_t n = std::min({static_cast<size_t>(std::max(0, Curve.NumPoints())), xs.size(), ys.size()});
  if (n == 0) return;
  const TColor background = PlotBackgroundColor();
  auto shown = [&](TColor c) { return IsSelected ? c : Dimmed(c, background); };
  const TDirection dx = XDirectionOf(*this), dy = YDirectionOf(*this);

  if (Curve.HasRainbow()) {
    // Seven steps of blended colour between neighbouring points, then the point's own colour;
    // the whole curve, without symbols.
    const std::vector<TColor>& table = Rainbow();
    auto colorOf = [&](size_t i) {
      return SchemeCol(static_cast<float>(Curve.GetRainbow(static_cast<int32_t>(i))),
                       static_cast<float>(Curve.GetBrightness(static_cast<int32_t>(i))), table);
    };
    auto at = [&](size_t i) {
      return QPoint(ClippedScreen(XScreen(dx, xs[i]), dx), ClippedScreen(YScreen(dy, ys[i]), dy));
    };
    QPoint p0 = at(0);
    TColor c0 = colorOf(0);
    Canvas.MoveTo(p0.x(), p0.y());
    for (size_t i = 1; i < n; ++i) {
      const QPoint p1 = at(i);
      const TColor c1 = colorOf(i);
      for (int k = 0; k <= 6; ++k) {
        const double t = k / 8.0;
        Canvas.SetPenColor(shown(IntermediateColor(c1, c0, t)));
        Canvas.LineTo(RoundToInt32(p0.x() * (1 - t) + p1.x() * t),
                      RoundToInt32(p0.y() * (1 - t) + p1.y() * t));
      }
      Canvas.SetPenColor(shown(c1));
      Canvas.LineTo(p1.x(), p1.y());
      p0 = p1;
      c0 = c1;
    }
    return;
  }

  // The points inside the x range, for x in ascending order: from the first at or right of
  // the minimum (else the last point) to the last at or left of the maximum (but not below
  // point 1).
  size_t i0 = 0;
  while (i0 + 1 < n && !(xs[i0] >= FXMin)) ++i0;
  size_t i1 = n - 1;
  while (i1 > 1 && !(xs[i1] <= FXMax)) --i1;
  if (i1 < i0) return;

  const TPlotRect& r = FDrawRect;
  const size_t width = static_cast<size_t>(std::max(0, r.Width()));
  FLinePoints.clear();
  if (i1 - i0 + 1 > 2 * width) {
    // Two points per pixel column: the lowest and the highest row of its points (and of the
    // first point of the next column, which joins them), the last column left out.
    const size_t capacity = 2 * width;
    FLinePoints.reserve(capacity);
    if (dy.IsLog && std::isfinite(dy.LogMin) && std::isfinite(dy.LogSpan) && dy.LogSpan != 0) {
      ReduceLogarithmic(dx, dy, xs.subspan(i0, i1 + 1 - i0), ys.subspan(i0, i1 + 1 - i0), r, capacity,
                        FLinePoints);
    } else {
      ReduceMapped(dx, dy, xs.subspan(i0, i1 + 1 - i0), ys.subspan(i0, i1 + 1 - i0), r, capacity,
                   FLinePoints);
    }
  } else {
    FLinePoints.reserve(i1 - i0 + 1);
    for (size_t i = i0; i <= i1; ++i)
      FLinePoints.emplace_back(ClippedScreen(XScreen(dx, xs[i]), dx), ClippedScreen(YScreen(dy, ys[i]), dy));
  }
  Canvas.SetPenColor(shown(Curve.Color()));
  const TCurvePointStyle style = Curve.CurvePointStyle();
  if (style & CurvePointStyleBit(cpsLine)) Canvas.Polyline(FLinePoints);

  constexpr TCurvePointStyleItem kSymbols[] = {cpsSquare, cpsCircle, cpsPlus, cpsIndex};
  if (!(style & (CurvePointStyleBit(cpsSquare) | CurvePointStyleBit(cpsCircle) | CurvePointStyleBit(cpsPlus) |
                 CurvePointStyleBit(cpsIndex))))
    return;
  const int32_t size = Canvas.TextHeight(QStringLiteral("|")) / 2;
  const std::span<const int32_t> numbers = Curve.IndexArray();
  // A symbol far outside the rectangle is clipped away whole; its box is not even computed,
  // since the positions of far points lie near the integer limits.
  const int64_t reach = int64_t{size} + 64;
  for (size_t i = i0; i <= i1; ++i) {
    const int32_t sx = XScreen(dx, xs[i]), sy = YScreen(dy, ys[i]);
    if (sx < r.Left - reach || sx > r.Right + reach || sy < r.Top - reach || sy > r.Bottom + reach) continue;
    for (TCurvePointStyleItem item : kSymbols) {
      if (!(style & CurvePointStyleBit(item))) continue;
      QString label;
      if (item == cpsIndex)
        label = QString::number(Curve.HasIndex() && i < numbers.size() ? int64_t{numbers[i]}
                                                                       : static_cast<int64_t>(i) + 1);
      DrawCurveSymbol(Canvas.Painter(), sx, sy, size, Curve.Color(), item, label);
    }
  }
  Canvas.SetPen(Canvas.PenColor(), Canvas.PenWidth());  // the symbols set the painter's pen
}

// --- markers -------------------------------------------------------------------------------

void TCoordinateGrid::DrawMarkerLines(TPlotCanvas& Canvas) {
  const TPlotRect& r = FDrawRect;
  for (const auto& marker : FMarkers) {
    const TMarker& m = *marker;
    if (!m.Visible()) continue;
    const double X = m.X(), Y = m.Y(), W = m.W();
    const TMarkerStyle style = m.Style();
    const bool bar = style == msParameter || style == msDisplay;
    const bool lower = style == msLower || style == msUpperLower,
               upper = style == msUpper || style == msUpperLower;
    Canvas.SetPen(m.Color(), 1);
    if (m.IsVertical()) {
      if (!(FXMin <= X && X <= FXMax)) continue;
      const int32_t px = XToScreen(X), py = ClippedY(Y);
      Canvas.SetPenWidth(3);
      Canvas.MoveTo(px, r.Bottom);
      Canvas.LineTo(px, py);
      Canvas.SetPenWidth(1);
      if (W > 0 && bar) {
        Canvas.MoveTo(ClippedX(X - W), py);
        Canvas.LineTo(ClippedX(X + W), py);
        Canvas.MoveTo(px, py);
      }
      if (!bar) Canvas.SetPenWidth(3);
      Canvas.LineTo(px, r.Top);
      Canvas.SetPenWidth(1);
      if (lower || upper) {
        for (int32_t j = 0; j <= r.Bottom - r.Top; ++j) {
          const int32_t z = Zigzag(j), row = r.Top + j;
          Canvas.MoveTo(upper ? px - z + 1 : px, row);
          Canvas.LineTo(lower ? px + z : px, row);
        }
      }
    } else {
      if (!(FYMin <= Y && Y <= FYMax)) continue;
      const int32_t py = ClippedY(Y), qx = ClippedX(X);
      Canvas.SetPenWidth(3);
      Canvas.MoveTo(r.Left, py);
      Canvas.LineTo(qx, py);
      Canvas.SetPenWidth(1);
      if (W > 0 && bar) {
        Canvas.MoveTo(qx, ClippedY(Y - W));
        Canvas.LineTo(qx, ClippedY(Y + W));
        Canvas.MoveTo(qx, py);
      }
      if (!bar) Canvas.SetPenWidth(3);
      Canvas.LineTo(r.Right, py);
      Canvas.SetPenWidth(1);
      if (lower || upper) {
        const int32_t qy = YToScreen(Y);
        for (int32_t j = 0; j <= r.Right - r.Left; ++j) {
          const int32_t z = Zigzag(j), column = r.Left + j;
          Canvas.MoveTo(column, upper ? qy - z + 1 : qy);
          Canvas.LineTo(column, lower ? qy + z : qy);
        }
      }
    }
  }
}

void TCoordinateGrid::DrawMarkerLabelsAndPins(TPlotCanvas& Canvas) {
  const TPlotRect& r = FDrawRect;
  const int32_t textHeight = Canvas.TextHeight(QStringLiteral("|"));
  int32_t pins = 0;
  for (const auto& marker : FMarkers) {
    TMarker& m = *marker;
    const double X = m.X();
    if (m.Visible() && m.IsVertical() && m.IsDragging() && FXMin <= X && X <= FXMax) {
      const int32_t px = XToScreen(X);
      Canvas.SetPen(m.Color(), 1);
      Canvas.SetBrush(PlotBackgroundColor());
      if (!m.Text().empty()) {
        const QString label = QString::fromStdString(m.Text());
        const int32_t w = Canvas.TextWidth(label);
        Canvas.Rectangle({px + 1, r.Bottom - w - 8, px + textHeight + 2, r.Bottom - 2});
        Canvas.SetFontColor(StyleColors().ButtonFont);
        Canvas.RotOut(px + 2, r.Bottom - 4, 90, label);
      }
    }
    if (m.Visible() && m.Style() == msParameter) {
      const int32_t size = RoundToInt32(1.3 * textHeight);
      Canvas.SetPen(m.Color(), 1);
      const int32_t q = ClippedX(X + m.W());
      const int32_t top = r.Top + RoundToInt32(1.5 * size) * pins + RoundToInt32(0.5 * size);
      const TPlotRect pin{q + 1, top, q + size + 1, top + size};
      m.SetFixRect(pin);
      if (!m.HideFixer())
        DrawLockRect(Canvas.Painter(), pin.ToQRect(), m.IsParFixed(),
                     m.FixerEnabled() ? lsPin : lsPinDisabled);
      ++pins;
    } else {
      m.SetFixRect({});
    }
  }
  Canvas.SetPen(Canvas.PenColor(), Canvas.PenWidth());
  Canvas.SetBrush(Canvas.BrushColor());
}

// --- everything ----------------------------------------------------------------------------

void TCoordinateGrid::DrawData(TPlotCanvas& Canvas, const TPlotDataList& Data, int32_t SelectedIndex) {
  if (!FVisible) return;
  const TColor background = PlotBackgroundColor();
  ClipOn(Canvas);
  Canvas.SetBrush(background);
  Canvas.FillRect(FDrawRect);
  const bool sized = FDrawRect.Width() > 0 && FDrawRect.Height() > 0;

  auto isField = [this](const TPlotData* d) {
    return d && d->Client() == this && d->GetHasData() && dynamic_cast<const TField*>(d);
  };
  if (std::any_of(Data.begin(), Data.end(), [&](const auto& d) { return isField(d.get()); })) {
    ResetFieldMap();
    if (sized)
      for (const auto& d : Data)
        if (isField(d.get())) DrawField(static_cast<TField&>(*d));
    Canvas.Draw(FDrawRect.Left, FDrawRect.Top, FFieldMap);
  }

  DrawGrid(Canvas);
  Canvas.SetPenWidth(1);
  Canvas.SetBrush(Canvas.BrushColor());

  if (sized) {
    const TPlotData* selected = SelectedIndex >= 0 && static_cast<size_t>(SelectedIndex) < Data.size()
                                    ? Data[static_cast<size_t>(SelectedIndex)].get()
                                    : nullptr;
    for (const auto& d : Data)
      if (IsCurveWithData(d.get(), this)) DrawCurveDelta(Canvas, static_cast<const TCurve&>(*d));
    for (const auto& d : Data)
      if (IsCurveWithData(d.get(), this) && d.get() != selected && !d->AlwaysOnTop())
        DrawCurveCore(Canvas, static_cast<const TCurve&>(*d), selected == nullptr);
    if (IsCurveWithData(selected, this)) DrawCurveCore(Canvas, static_cast<const TCurve&>(*selected), true);
    for (const auto& d : Data)
      if (IsCurveWithData(d.get(), this) && d.get() != selected && d->AlwaysOnTop())
        DrawCurveCore(Canvas, static_cast<const TCurve&>(*d), true);
    DrawMarkerLines(Canvas);
    DrawMarkerLabelsAndPins(Canvas);
  }

  Canvas.SetBrushClear();
  Canvas.SetPen(StyleColors().Border, 1);
  Canvas.Rectangle(FDrawRect);
  Canvas.SetBrush(Canvas.BrushColor());
  ClipOff(Canvas);
}

}  // namespace vsk
