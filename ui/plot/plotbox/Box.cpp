/*
 * Collects curves, fields and markers for one plot area, derives axis limits from them and paints
 * the area back to front. The adding methods store data together with raw pointers to the area's
 * own axes, so the transfer methods go back to axis positions and resolve them again in the
 * receiving area. RescaleByCurves turns the stored data into limits and should run after the data
 * is added and before drawing. Draw first settles the axis ends, on which the plot rectangle
 * rests, then calls the drawing steps in an order that decides what covers what. The collection at
 * the end owns further areas and hands out plain pointers to them.
 */
#include "ui/plot/plotbox/Box.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>

#include "platform/Text.h"
#include "ui/plot/plotbox/PlotBoxHelpers.h"

namespace vsk::scriptplot {

namespace {

// Marks a missing number in markers: as a width it means a plain marker, as a value a hidden one.
// It has to be tested with std::isnan, since NaN equals nothing, itself included.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The smallest lower limit a logarithmic axis takes from the data.
constexpr double kLogFloor = 1e-10;

// The masks' colours: what they leave dark, the light lines of the hatching, and what lets the
// plot show through.
constexpr uint32_t kMaskDark = 0xFF010101u, kMaskLight = 0xFFFFFFFFu, kTransparent = 0;
// The largest half size of a point symbol in pixels.
constexpr int32_t kMaxSymbol = 1 << 20;

// Takes sums already formed in 64 bits and saturates them, so INT32_MAX + 5 becomes INT32_MAX
// instead of wrapping to the far side of the canvas.
int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Subtracting the two comparisons gives −1, 0 or 1: for −7 it is 0 − 1 = −1.
int32_t Sign(int64_t v) {
  return (v > 0) - (v < 0);
}

// Packs the colour as 0xAARRGGBB, the pixel layout of Qt's 32-bit formats. With alpha at 0xFF the
// value reads the same in a premultiplied image, so DrawFields can copy it unchanged.
uint32_t Opaque(TColor c) {
  return 0xFF000000u | (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
}

// The rectangle filled when it is cut to the plot rectangle.
void FillInside(TCanvas& Canvas, TRect r, const TRect& plot) {
  // The edges may come in either order: on an upright axis a larger value has the smaller y. The
  // swap has to precede the clipping, which takes Left and Top as the smaller edges.
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  r.Left = std::max(r.Left, plot.Left), r.Top = std::max(r.Top, plot.Top);
  r.Right = std::min(r.Right, plot.Right), r.Bottom = std::min(r.Bottom, plot.Bottom);
  Canvas.FillRect(r);
}

// The source column (or row) of each destination pixel from lo to hi when a bitmap of n pixels
// is stretched from d1 to d2 (mirrored when d2 < d1).
std::vector<int32_t> StretchIndices(int32_t lo, int32_t hi, int32_t d1, int32_t d2, int32_t n) {
  std::vector<int32_t> indices;
  indices.reserve(static_cast<size_t>(std::max(0, hi - lo)));
  // The difference is formed in 64 bits because a strongly zoomed field can have its two ends
  // further apart than 32 bits can hold. It is not 0 for spans from VisibleSpan, as d1 == d2
  // leaves no pixel to visit.
  const double span = static_cast<double>(int64_t{d2} - d1);
  for (int32_t p = lo; p < hi; ++p) {
    // Samples at the pixel's centre. With d1 = 0, d2 = 10 and n = 5, pixel 3 gives u = 0.35 and
    // index 1; with d1 = 10 and d2 = 0 it gives u = 0.65 and index 3, which is the mirrored
    // picture.
    const double u = (p + 0.5 - d1) / span;
    indices.push_back(std::clamp(static_cast<int32_t>(std::floor(u * n)), 0, n - 1));
  }
  return indices;
}

// The destination pixels [lo, hi) of the span from d1 to d2 that lie in [0, size).
void VisibleSpan(int32_t d1, int32_t d2, int32_t size, int32_t& lo, int32_t& hi) {
  // A span from −30 to 50 in a size of 40 gives [0, 40). One wholly outside, such as 50 to 70,
  // gives lo = 50 and hi = 40, so callers must take lo >= hi as empty.
  lo = std::max(std::min(d1, d2), 0);
  hi = std::min(std::max(d1, d2), size);
}

}  // namespace

// ---- TBox -------------------------------------------------------------------------------------

TBox::TBox(TBoxes* Collection)
    : FCollection(Collection),
      FTopAxis(std::make_unique<TAxis>()),
      FLeftAxis(std::make_unique<TAxis>()),
      FBottomAxis(std::make_unique<TAxis>()),
      FRightAxis(std::make_unique<TAxis>()) {
  FTopAxis->SetTextPosition(apTop);
  FLeftAxis->SetTextPosition(apLeft);
  FBottomAxis->SetTextPosition(apBottom);
  FRightAxis->SetTextPosition(apRight);
}

TBox::~TBox() = default;

// The axis settings are copied into the existing axis objects, so pointers held by this area's
// curves, fields and markers stay valid. Curves, fields, markers, the inset and the two marker
// flags are not taken over.
void TBox::Assign(const TBox& Source) {
  if (&Source == this) return;
  SetAxisTop(Source.AxisTop());
  SetAxisLeft(Source.AxisLeft());
  SetAxisBottom(Source.AxisBottom());
  SetAxisRight(Source.AxisRight());
  FDisp = Source.FDisp;
  FLinkTo = Source.FLinkTo;
  FVis = Source.FVis;
}

// The axis objects are created once in the constructor and never replaced, which is what allows
// curves, fields and markers to keep their addresses. A position other than left, top or right
// gives the bottom axis.
TAxis& TBox::Axis(TAxisPosition Position) const {
  switch (Position) {
    case apLeft:
      return *FLeftAxis;
    case apTop:
      return *FTopAxis;
    case apRight:
      return *FRightAxis;
    default:
      return *FBottomAxis;
  }
}

// With two curves, index 5 grows the list to six and leaves curves 2 to 4 with null axis pointers;
// that is why rescaling and drawing test the pointers. The reference holds only until the list
// grows again.
TPlotBoxCurve& TBox::CurveAt(int32_t Index) {
  if (Index < 0) return Curves.emplace_back();
  if (static_cast<size_t>(Index) >= Curves.size()) Curves.resize(static_cast<size_t>(Index) + 1);
  return Curves[static_cast<size_t>(Index)];
}

// Position and pointer of each axis are stored together and must stay in step: Extreme and
// TransferCurves go by the position, RescaleByCurves and DrawCurves by the pointer.
void TBox::SetCurveSettings(TPlotBoxCurve& Curve, TAxisPosition XAxis, TAxisPosition YAxis, TColor Color,
                            const std::string& Name, int32_t Width, TScatterStyle ScatterStyle,
                            int32_t ScatterWidth, bool LinesOn) {
  Curve.XAxPos = XAxis;
  Curve.YAxPos = YAxis;
  Curve.XAxis = &Axis(XAxis);
  Curve.YAxis = &Axis(YAxis);
  Curve.Color = Color;
  Curve.Name = Name;
  Curve.Width = Width;
  Curve.ScatterStyle = ScatterStyle;
  Curve.ScatterSize = ScatterWidth;
  Curve.LinesOn = LinesOn;
}

namespace {

// x and y may differ in length, so readers go up to the shorter one. A mask {false} for three
// points gives false, true, true. The spans must not view the vectors of c itself, which are
// overwritten here.
template <class T>
void FillPoints(TPlotBoxCurve& c, std::span<const T> x, std::span<const T> y, const std::vector<bool>& Mask) {
  c.x.assign(x.begin(), x.end());
  c.y.assign(y.begin(), y.end());
  c.Valid.resize(y.size());
  for (size_t k = 0; k < y.size(); ++k) c.Valid[k] = k < Mask.size() ? static_cast<bool>(Mask[k]) : true;
}

}  // namespace

void TBox::AddCurve(std::span<const float> x, std::span<const float> y, const std::vector<bool>& Mask,
                    std::span<const float> Errors, TAxisPosition XAxis, TAxisPosition YAxis, TColor Color,
                    const std::string& Name, int32_t Width, TScatterStyle ScatterStyle, int32_t ScatterWidth,
                    bool LinesOn, int32_t Index) {
  TPlotBoxCurve& c = CurveAt(Index);
  FillPoints(c, x, y, Mask);
  // A replaced curve can keep error values from earlier data of another length, so readers compare
  // the index with the size of yErr before using it.
  if (!Errors.empty()) {
    c.yErr.resize(y.size());
    for (size_t k = 0; k < y.size(); ++k) c.yErr[k] = k < Errors.size() ? Errors[k] : 0.0f;
  }
  SetCurveSettings(c, XAxis, YAxis, Color, Name, Width, ScatterStyle, ScatterWidth, LinesOn);
}

void TBox::AddCurve(std::span<const float> x, std::span<const float> y, const std::vector<bool>& Mask,
                    TAxisPosition XAxis, TAxisPosition YAxis, TColor Color, const std::string& Name,
                    int32_t Width, TScatterStyle ScatterStyle, int32_t ScatterWidth, bool LinesOn,
                    int32_t Index) {
  AddCurve(x, y, Mask, {}, XAxis, YAxis, Color, Name, Width, ScatterStyle, ScatterWidth, LinesOn, Index);
}

void TBox::AddCurve(std::span<const float> x, std::span<const float> y, TAxisPosition XAxis,
                    TAxisPosition YAxis, TColor Color, const std::string& Name, int32_t Width,
                    TScatterStyle ScatterStyle, int32_t ScatterWidth, bool LinesOn, int32_t Index) {
  AddCurve(x, y, {}, {}, XAxis, YAxis, Color, Name, Width, ScatterStyle, ScatterWidth, LinesOn, Index);
}

void TBox::AddCurve(std::span<const double> x, std::span<const double> y, const std::vector<bool>& Mask,
                    TAxisPosition XAxis, TAxisPosition YAxis, TColor Color, const std::string& Name,
                    int32_t Width, TScatterStyle ScatterStyle, int32_t ScatterWidth, bool LinesOn,
                    int32_t Index) {
  TPlotBoxCurve& c = CurveAt(Index);
  FillPoints(c, x, y, Mask);
  SetCurveSettings(c, XAxis, YAxis, Color, Name, Width, ScatterStyle, ScatterWidth, LinesOn);
}

void TBox::AddCurve(std::span<const double> x, std::span<const double> y, TAxisPosition XAxis,
                    TAxisPosition YAxis, TColor Color, const std::string& Name, int32_t Width,
                    TScatterStyle ScatterStyle, int32_t ScatterWidth, bool LinesOn, int32_t Index) {
  AddCurve(x, y, std::vector<bool>{}, XAxis, YAxis, Color, Name, Width, ScatterStyle, ScatterWidth, LinesOn,
           Index);
}

void TBox::AddField(const TExtField& z, double x0, double x1, double y0, double y1, double z0, double z1,
                    std::span<const TColor> Colors, bool IsMask, bool MaskOpaque, const std::string& Name) {
  TPlotBoxField& f = Fields.emplace_back();
  f.DimX = static_cast<int32_t>(z.size());
  // The first row fixes the height for all rows. With rows of 3, 5 and 2 values, DimY is 3, the
  // second row is cut to 3 and the third is filled up with one 0, so the pixel loop below can
  // index every row up to DimY.
  f.DimY = f.DimX > 0 ? static_cast<int32_t>(z[0].size()) : 0;
  f.z.resize(z.size());
  for (size_t i = 0; i < z.size(); ++i) {
    const std::vector<double>& row = z[i];
    std::vector<double>& own = f.z[i];
    own.assign(row.begin(), row.begin() + static_cast<ptrdiff_t>(std::min(row.size(), size_t(f.DimY))));
    own.resize(static_cast<size_t>(f.DimY), 0.0);
  }
  f.x0 = x0, f.x1 = x1, f.y0 = y0, f.y1 = y1, f.z0 = z0, f.z1 = z1;
  f.Colors.assign(Colors.begin(), Colors.end());
  f.IsMask = IsMask;
  f.MaskOpaque = MaskOpaque;
  f.Name = Name;
  f.XAxis = FBottomAxis.get();
  f.YAxis = FLeftAxis.get();
  // A field left without a bitmap stays in the list: its extent still counts in RescaleByCurves,
  // while DrawFields passes over it.
  if (f.DimX <= 0 || f.DimY <= 0) return;
  f.DrawBmp = QImage(f.DimX, f.DimY, QImage::Format_RGB32);
  if (f.DrawBmp.isNull()) return;  // too large to hold
  const double span = z1 - z0;
  const TSchemeTable scheme(f.Colors);
  // Stands in for all values when z0 equals z1, where the scaling below would divide by zero.
  const TColor first = scheme(0.0f);
  for (int32_t j = 0; j < f.DimY; ++j) {
    // Image rows count from the top, values from the bottom: with DimY = 4, j = 0 goes to row 3.
    // The format has 32 bits per pixel, so a row can be written as uint32_t.
    auto* line = reinterpret_cast<uint32_t*>(f.DrawBmp.scanLine(f.DimY - 1 - j));
    for (int32_t i = 0; i < f.DimX; ++i) {
      const double v = f.z[static_cast<size_t>(i)][static_cast<size_t>(j)];
      TColor c;
      // DrawFields relies on this polarity, as black is what it makes transparent. NaN fails the
      // comparison and so turns black. For values, z0 = 10, z1 = 30 and v = 15 ask the scheme for
      // 0.25.
      if (IsMask)
        c = std::fabs(v) < 0.5 ? clWhite : clBlack;
      else if (span != 0)
        c = scheme(static_cast<float>((v - z0) / span));
      else
        c = first;
      line[i] = Opaque(c);
    }
  }
}

void TBox::AddMarker(TAxisPosition Axis, double Value, TColor Color, int32_t Width, bool Movable, int32_t Tag,
                     TRangeType RangeType) {
  TMarker& m = Markers.emplace_back();
  // The parameter hides the method of the same name, hence this->.
  m.Axis = &this->Axis(Axis);
  m.Value = Value;
  // Needed because the default of 0 would count as a strip of no width.
  m.ValueWidth = kNaN;
  m.Color = Color;
  m.Width = Width;
  m.Movable = Movable;
  m.Tag = Tag;
  m.RangeType = RangeType;
}

void TBox::AddStrip(TAxisPosition Axis, double Value, double Width, TColor Color, int32_t BorderWidth,
                    bool Movable, int32_t Tag, TRangeType RangeType) {
  AddMarker(Axis, Value, Color, BorderWidth, Movable, Tag, RangeType);
  // The sign of the width does not matter, since drawing takes its absolute value. A NaN width
  // leaves a plain marker.
  Markers.back().ValueWidth = Width;
}

// Only value and colour change; width, tag, range type and a strip's band stay. A NaN value hides
// the marker until another value is set.
void TBox::ChangeMarker(int32_t Index, double AValue, TColor AColor) {
  if (Index < 0 || static_cast<size_t>(Index) >= Markers.size()) return;
  TMarker& m = Markers[static_cast<size_t>(Index)];
  m.Value = AValue;
  if (AColor != NoColor) m.Color = AColor;
}

// The copy's Axis still points to this area's axis and must not outlive the area. For an index
// outside it is null.
TMarker TBox::GetMarker(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= Markers.size()) {
    TMarker hidden;
    hidden.Value = kNaN;
    hidden.ValueWidth = kNaN;
    return hidden;
  }
  return Markers[static_cast<size_t>(Index)];
}

void TBox::Clear() {
  Curves.clear();
  Fields.clear();
  Inset.clear();
  Markers.clear();
}

// The x axis gives the base point on itself, and the y axis then moves that point by its own
// value. The curve and field drawing composes points the same way.
QPoint TBox::GetScreen(float x, float y, TAxisPosition XAxis, TAxisPosition YAxis) const {
  return Axis(YAxis).Shift(Axis(XAxis).Place(x), y);
}

void TBox::ImposeOptions(const TPlotOptionSet& PlotOptions) {
  // The three options are cleared before the wanted ones are added, so a setting that is off in
  // the record removes the option. Other options, such as fixed limits, are untouched.
  auto impose = [](TAxis& a, const TAxisOptionRecord& r) {
    a.Exclude(aoShowTics);
    a.Exclude(aoMajorGrid);
    a.Exclude(aoMinorGrid);
    if (r.Tics) a.Include(aoShowTics);
    if (r.Grid) a.Include(aoMajorGrid);
    if (r.MinorGrid) a.Include(aoMinorGrid);
  };
  impose(*FBottomAxis, PlotOptions.XAxis);
  impose(*FLeftAxis, PlotOptions.YAxis);
}

void TBox::RescaleByCurves() {
  // A cleared flag means that no value has been taken yet, so the first one replaces the old limit
  // even if that was wider.
  for (TAxis* a : {FTopAxis.get(), FLeftAxis.get(), FBottomAxis.get(), FRightAxis.get()})
    a->MinSet = a->MaxSet = false;
  // Values that are not finite would stick as limits and hide every other value.
  auto takeLower = [](TAxis& a, double v, bool logFloor) {
    // The comparison is strict, so 1e-10 itself is refused on a logarithmic axis. Field edges are
    // passed without this floor, curve values with it.
    if (!std::isfinite(v) || (logFloor && a.Scale() == atLog && !(v > kLogFloor))) return false;
    // A fixed limit is left alone, yet the value still counts as taken and the caller sets the
    // flag. The flag has to be set after this test, or the first value would be compared with the
    // old limit.
    if (!a.HasOption(aoMinFixed) && (!a.MinSet || v < a.Min())) a.SetMin(v);
    return true;
  };
  auto takeUpper = [](TAxis& a, double v) {
    if (!std::isfinite(v)) return false;
    if (!a.HasOption(aoMaxFixed) && (!a.MaxSet || v > a.Max())) a.SetMax(v);
    return true;
  };
  for (const TPlotBoxField& f : Fields) {
    for (auto [axis, lo, hi] : {std::tuple{f.XAxis, f.x0, f.x1}, std::tuple{f.YAxis, f.y0, f.y1}}) {
      if (takeLower(*axis, lo, false)) axis->MinSet = true;
      if (takeUpper(*axis, hi)) axis->MaxSet = true;
    }
  }
  for (const TPlotBoxCurve& c : Curves) {
    if (!c.XAxis || !c.YAxis) continue;
    const size_t n = std::min(c.x.size(), c.y.size());
    for (size_t k = 0; k < n; ++k) {
      if (k < c.Valid.size() && !c.Valid[k]) continue;
      // A value of 4 with an error of 0.5 offers 3.5 as lower and 4.5 as upper limit. On a
      // logarithmic axis, 1 with an error of 2 has its lower end −1 refused while 3 is still taken
      // as upper limit.
      const double e = k < c.yErr.size() ? c.yErr[k] : 0.0;
      for (auto [axis, lo, hi] :
           {std::tuple{c.XAxis, c.x[k], c.x[k]}, std::tuple{c.YAxis, c.y[k] - e, c.y[k] + e}}) {
        if (takeLower(*axis, lo, true)) axis->MinSet = true;
        if (takeUpper(*axis, hi)) axis->MaxSet = true;
      }
    }
  }
  // Comes after the loops because the limits are only partial while data is being read. It also
  // runs for axes that received no value.
  FTopAxis->ValidateMinMax();
  FBottomAxis->ValidateMinMax();
  FLeftAxis->ValidateMinMax();
  FRightAxis->ValidateMinMax();
}

// Unlike RescaleByCurves, this looks at curves only, ignores validity flags and error values and
// lets infinities count; just NaN is skipped.
double TBox::Extreme(TAxisPosition Axis, bool Largest) const {
  bool found = false;
  double best = 0;
  auto consider = [&](const std::vector<double>& values) {
    for (const double v : values) {
      if (std::isnan(v)) continue;
      // Without the found flag the starting 0 would compete: the smallest of 3 and 5 would come
      // out as 0.
      if (!found || (Largest ? v > best : v < best)) best = v, found = true;
    }
  };
  for (const TPlotBoxCurve& c : Curves) {
    if (c.XAxPos == Axis) consider(c.x);
    if (c.YAxPos == Axis) consider(c.y);
  }
  return best;
}

double TBox::inf(TAxisPosition Axis) const {
  return Extreme(Axis, false);
}

double TBox::Sup(TAxisPosition Axis) const {
  return Extreme(Axis, true);
}

void TBox::TransferCurves(const TBox& Box) {
  // A copy, since appending may move the source's curves when they are this area's own.
  const std::vector<TPlotBoxCurve> curves = Box.Curves;
  // Axis positions are passed rather than pointers, so the copies are tied to this area's axes and
  // not to those of the source.
  for (const TPlotBoxCurve& c : curves)
    AddCurve(std::span<const double>(c.x), std::span<const double>(c.y), c.XAxPos, c.YAxPos, c.Color, c.Name,
             c.Width, c.ScatterStyle, c.ScatterSize, c.LinesOn, -1);
}

void TBox::TransferMarkers(const TBox& Box) {
  const std::vector<TMarker> markers = Box.Markers;
  for (const TMarker& m : markers) {
    // A marker holds only a pointer, so its position is recovered by comparing addresses with the
    // source's four axes; without a match it stays at the bottom. AddMarker then ties the copy to
    // the axis of this area.
    TAxisPosition position = apBottom;
    for (const TAxisPosition p : {apBottom, apLeft, apTop, apRight})
      if (&Box.Axis(p) == m.Axis) position = p;
    AddMarker(position, m.Value, m.Color, m.Width, m.Movable, m.Tag, m.RangeType);
  }
}

void TBox::TransferFields(const TBox& Box) {
  // The count is fixed beforehand, so an area transferring to itself ends after its original
  // fields, going from 2 to 4, instead of chasing the ones it appends.
  const size_t count = Box.Fields.size();
  for (size_t i = 0; i < count; ++i) {
    // Appending may move the source's fields when they are this area's own.
    const TPlotBoxField f = Box.Fields[i];
    AddField(f.z, f.x0, f.x1, f.y0, f.y1, f.z0, f.z1, f.Colors, f.IsMask, f.MaskOpaque, "");
  }
}

// ---- Drawing ----------------------------------------------------------------------------------

void TBox::Draw(TCanvas& Canvas, const TStyleRec& Styles, bool ScaleOnly) {
  Canvas.SetFont(*Styles.TitleFont);
  // Measured while the title font is set, before the tick font takes its place. An empty inset
  // costs no measuring.
  const int32_t iw = Inset.empty() ? 0 : TW(Canvas, Inset), ih = Inset.empty() ? 0 : TH(Canvas, "|");
  Canvas.SetFont(*Styles.TicFont);
  const int32_t h = TH(Canvas, "|");
  // The margin between axis and plot grows with the tick text: a frame width of 10 and a text
  // height of 16 give 10 / 20 · 16 = 8 pixels.
  const int32_t m = GuardedRound(Styles.BoxFrameWidth / 20.0 * h);
  const TRect& cr = ClientRect;
  int32_t L = 0, R = 0, T = 0, B = 0;
  for (int pass = 0; pass < 3; ++pass) {
    // Each pass measures the axes with the ends set by the pass before. With cr.Left = 0, an axis
    // width of 30 and a margin of 8, L becomes 38.
    L = Clamp32(int64_t{cr.Left} + FLeftAxis->GetWidth(Canvas, Styles, true) + m);
    R = Clamp32(int64_t{cr.Right} - FRightAxis->GetWidth(Canvas, Styles, true) - m - 1);
    T = Clamp32(int64_t{cr.Top} + FTopAxis->GetWidth(Canvas, Styles, true) + m);
    B = Clamp32(int64_t{cr.Bottom} - FBottomAxis->GetWidth(Canvas, Styles, true) - m - 1);
    FTopAxis->Start = QPoint(L, T), FTopAxis->Stop = QPoint(R, T);
    FBottomAxis->Start = QPoint(L, B), FBottomAxis->Stop = QPoint(R, B);
    // The upright axes run from bottom to top, because canvas y grows downwards while values are
    // to grow upwards.
    FLeftAxis->Start = QPoint(L, B), FLeftAxis->Stop = QPoint(L, T);
    FRightAxis->Start = QPoint(R, B), FRightAxis->Stop = QPoint(R, T);
  }
  // The layout is complete here, so a caller can get the axis ends without painting. The canvas
  // font has been changed all the same.
  if (ScaleOnly) return;

  Canvas.SetBrush(Styles.BackgroundColor);
  Canvas.FillRect(cr);
  Canvas.SetPen(clBlack, 1);
  const TRect plot{L, T, R, B};
  // The order sets the layers: strips lie under fields, both under the grid, then come curves and
  // markers, and the axes go on top.
  DrawStrips(Canvas, Styles, plot);
  DrawFields(Canvas, plot);
  for (TAxis* a : {FLeftAxis.get(), FRightAxis.get(), FTopAxis.get(), FBottomAxis.get()})
    a->DrawGrid(Canvas, plot, Styles);
  DrawCurves(Canvas, Styles, plot);
  DrawMarkers(Canvas, Styles, plot);
  for (TAxis* a : {FTopAxis.get(), FBottomAxis.get(), FLeftAxis.get(), FRightAxis.get()})
    a->Draw(Canvas, Styles);

  // An inset of blanks alone draws no box. With R = 400, T = 20, ih = 10 and iw = 50 the frame
  // spans 320 to 390 across and 30 to 60 down, and the text starts at 330, 40, one text height
  // inside it.
  if (!Trimmed(Inset).empty()) {
    Canvas.SetBrush(Styles.BackgroundColor);
    Canvas.SetPen(Styles.FrameColor, 1);
    Canvas.Rectangle(R - 3 * ih - iw, T + ih, R - ih, T + 4 * ih);
    // In the font the axes left on the canvas.
    Canvas.TextRect(TRect{R - 2 * ih - iw, T + 2 * ih, R - 2 * ih, T + 3 * ih - 1}, R - 2 * ih - iw,
                    T + 2 * ih, QString::fromStdString(Inset));
  }
  Canvas.Flush();
}

void TBox::DrawStrips(TCanvas& Canvas, const TStyleRec& Styles, const TRect& Plot) {
  if (FMarkersHidden) return;
  struct TBand {
    const TMarker* Marker;
    QPoint P, Plus, Minus;
    bool Vertical;
  };
  // Tints are painted in a first round and lines in a second, so the tint of a later strip cannot
  // cover the line of an earlier one.
  std::vector<TBand> bands;
  for (const TMarker& m : Markers) {
    if (std::isnan(m.ValueWidth) || !m.Axis) continue;
    Canvas.SetBrush(InterpolCol(m.Color, Styles.BackgroundColor, 3));
    // The strip's centre decides whether it is drawn at all. Written this way, the test also
    // rejects a NaN value.
    if (!(m.Axis->Min() <= m.Value && m.Value <= m.Axis->Max())) continue;
    const TAxisMapping map = m.Axis->Mapping();
    const double w = std::fabs(m.ValueWidth);
    // A value of 5 with half width 2 puts Plus at 7 and Minus at 3. A horizontal axis gives an
    // upright band, hence Vertical from IsHorizontal.
    const TBand b{&m, map.Place(m.Value), map.Place(m.Value + w), map.Place(m.Value - w),
                  m.Axis->IsHorizontal()};
    if (b.Vertical)
      FillInside(Canvas, TRect{b.Minus.x(), Plot.Top, b.Plus.x(), Plot.Bottom}, Plot);
    else
      FillInside(Canvas, TRect{Plot.Left, b.Minus.y(), Plot.Right, b.Plus.y()}, Plot);
    bands.push_back(b);
  }
  Canvas.SetBrush(InterpolCol(clBlack, Styles.BackgroundColor, 15));
  const TColor pen = InterpolCol(clBlack, Styles.BackgroundColor, 25);
  for (const TBand& b : bands) {
    Canvas.SetPen(pen, b.Marker->Width);
    if (b.Vertical) {
      // One edge of the band gets a line one pixel thick: the side of the larger values on an
      // upright band, that of the smaller values on a level one. The centre line follows in the
      // marker's own width.
      FillInside(Canvas, TRect{b.Plus.x(), Plot.Top, b.Plus.x() + 1, Plot.Bottom}, Plot);
      Canvas.MoveTo(b.P.x(), Plot.Top);
      Canvas.LineTo(b.P.x(), Plot.Bottom);
    } else {
      FillInside(Canvas, TRect{Plot.Left, b.Minus.y(), Plot.Right, b.Minus.y() + 1}, Plot);
      Canvas.MoveTo(Plot.Left, b.P.y());
      Canvas.LineTo(Plot.Right, b.P.y());
    }
  }
}

void TBox::DrawFields(TCanvas& Canvas, const TRect& Plot) {
  const int32_t w = Plot.Width(), h = Plot.Height();
  if (Fields.empty() || w <= 0 || h <= 0) return;
  // The image is kept while the plot size stays the same, so it still holds old pixels. Each
  // branch below therefore draws only the part it has just written.
  if (ClipMap.width() != w || ClipMap.height() != h)
    ClipMap = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  if (ClipMap.isNull()) return;
  const QPoint origin(Plot.Left, Plot.Top);
  for (const TPlotBoxField& f : Fields) {
    if (f.DrawBmp.isNull()) continue;
    const TAxisMapping xm = f.XAxis->Mapping(), ym = f.YAxis->Mapping();
    // d1 belongs to the bitmap's top left corner (x0, y1) and d2 to its bottom right (x1, y0),
    // both relative to the plot. On a reversed axis they change sides and the index tables mirror
    // the picture.
    const QPoint d1 = ym.Shift(xm.Place(f.x0), f.y1) - origin, d2 = ym.Shift(xm.Place(f.x1), f.y0) - origin;
    int32_t x0, x1, y0, y1;
    VisibleSpan(d1.x(), d2.x(), w, x0, x1);
    VisibleSpan(d1.y(), d2.y(), h, y0, y1);
    // One table per direction is enough, as the column does not depend on the row; the pixel loops
    // then only look indices up.
    const std::vector<int32_t> columns = StretchIndices(x0, x1, d1.x(), d2.x(), f.DimX);
    const std::vector<int32_t> rows = StretchIndices(y0, y1, d1.y(), d2.y(), f.DimY);
    if (f.IsMask) {
      // Dark (or hatched) wherever the field is 0 and outside its extent; transparent where it
      // is 1, so the plot shows through.
      for (int32_t y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(ClipMap.scanLine(y));
        for (int32_t x = 0; x < w; ++x) {
          // Equal x + y gives diagonal lines with a period of 7: remainders 0 and 1 are dark, 2 is
          // light, 3 to 6 let the plot through. Pixel (10, 6) has 16 % 7 = 2 and is light.
          const int32_t stripe = (x + y) % 7;
          line[x] = f.MaskOpaque  ? kMaskDark
                    : stripe < 2  ? kMaskDark
                    : stripe == 2 ? kMaskLight
                                  : kTransparent;
        }
        // Rows above or below the field keep the hatching. The test also keeps y − y0 within the
        // row table.
        if (y < y0 || y >= y1) continue;
        const auto* source =
            reinterpret_cast<const uint32_t*>(f.DrawBmp.constScanLine(rows[static_cast<size_t>(y - y0)]));
        // Only the low 24 bits are compared, because the bitmap's pixels carry 0xFF as alpha and
        // black is stored as 0xFF000000.
        for (int32_t x = x0; x < x1; ++x)
          if ((source[columns[static_cast<size_t>(x - x0)]] & 0xFFFFFFu) == 0) line[x] = kTransparent;
      }
      Canvas.DrawImage(Plot.Left, Plot.Top, ClipMap, ClipMap.rect());
    } else {
      // Over its own extent only, so strips and earlier fields stay visible around it.
      if (x0 >= x1 || y0 >= y1) continue;
      for (int32_t y = y0; y < y1; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(ClipMap.scanLine(y));
        const auto* source =
            reinterpret_cast<const uint32_t*>(f.DrawBmp.constScanLine(rows[static_cast<size_t>(y - y0)]));
        for (int32_t x = x0; x < x1; ++x) line[x] = source[columns[static_cast<size_t>(x - x0)]];
      }
      Canvas.DrawImage(Plot.Left + x0, Plot.Top + y0, ClipMap, QRect(x0, y0, x1 - x0, y1 - y0));
    }
  }
}

void TBox::DrawCurves(TCanvas& Canvas, const TStyleRec& Styles, const TRect& Plot) {
  Canvas.SetFont(*Styles.TicFont);
  const int32_t th = TH(Canvas, "|");
  for (const TPlotBoxCurve& c : Curves) {
    if (c.x.empty() || !c.XAxis || !c.YAxis) continue;
    const size_t n = std::min(c.x.size(), c.y.size());
    const TAxisMapping xm = c.XAxis->Mapping(), ym = c.YAxis->Mapping();
    auto valid = [&c](size_t k) { return k >= c.Valid.size() || c.Valid[k]; };
    auto error = [&c](size_t k) { return k < c.yErr.size() ? static_cast<double>(c.yErr[k]) : 0.0; };
    auto point = [&](size_t k, double dy) { return ym.Shift(xm.Place(c.x[k]), c.y[k] + dy); };
    // Consecutive valid points are joined; an invalid one leaves a gap on both its sides.
    auto polyline = [&](double sign) {
      // The sign selects the line: −1 the lower error bound, 1 the upper, 0 the curve itself. With
      // points valid, valid, invalid, valid, valid, the segments 0–1 and 3–4 are drawn; before
      // keeps the invalid point from serving as a start.
      bool penUp = true, before = false;
      QPoint last;
      for (size_t k = 0; k < n; ++k) {
        const bool v = valid(k);
        const QPoint p = point(k, sign * error(k));
        if (v && before) ClipLine(Canvas, last.x(), last.y(), p.x(), p.y(), Plot, penUp);
        if (!v) penUp = true;
        last = p;
        before = v;
      }
    };
    if (c.LinesOn && c.ScatterStyle != scsBar) {
      // The dotted error bounds are drawn first, so the curve's own line lies over them.
      if (!c.yErr.empty()) {
        Canvas.SetPen(c.Color, 1, psDot);
        Canvas.SetBrushClear();
        polyline(-1);
        polyline(1);
      }
      Canvas.SetPen(c.Color, c.Width, psSolid);
      polyline(0);
    }
    Canvas.SetBrush(c.Color);
    Canvas.SetPen(c.Color, 1);
    if (c.ScatterStyle == scsBar) {
      const bool alongX = c.XAxis->IsHorizontal();
      for (size_t k = 0; k < n; ++k) {
        const QPoint b = xm.Place(c.x[k]), p = ym.Shift(b, c.y[k]);
        int32_t hx = th / 2, hy = th / 2;  // a lone point's bar
        // Half the distance to the previous point, or for the first point to the next, becomes the
        // half width: points at x = 120 and 100 give 10, so the bar at 120 spans 110 to 130.
        if (n > 1) {
          const size_t other = k > 0 ? k - 1 : k + 1;
          const QPoint q = ym.Shift(xm.Place(c.x[other]), c.y[other]);
          hx = Clamp32(std::llabs(int64_t{p.x()} - q.x()) / 2);
          hy = Clamp32(std::llabs(int64_t{p.y()} - q.y()) / 2);
        }
        if (alongX)
          ClipBar(Canvas, Clamp32(int64_t{p.x()} - hx), Clamp32(int64_t{b.y()} + 1),
                  Clamp32(int64_t{p.x()} + hx), p.y(), Plot);
        else
          ClipBar(Canvas, b.x(), Clamp32(int64_t{p.y()} - hy), p.x(), Clamp32(int64_t{p.y()} + hy), Plot);
      }
    }
    if (c.ScatterStyle != scsNone && c.ScatterStyle != scsBar) {
      // Bounded, so that the corners of a symbol inside the plot stay in range.
      const int32_t s = std::clamp(GuardedRound(static_cast<double>(int64_t{th} * c.ScatterSize) / 10),
                                   -kMaxSymbol, kMaxSymbol);
      // Hollow symbols are filled with the background colour, so the curve's line does not run
      // through them.
      const bool hollow = c.ScatterStyle == scsCircle || c.ScatterStyle == scsSquare;
      Canvas.SetBrush(hollow ? Styles.BackgroundColor : c.Color);
      bool any = false;
      QPoint last;
      for (size_t k = 0; k < n; ++k) {
        if (!valid(k)) continue;
        const QPoint p = point(k, 0);
        const int32_t X = p.x(), Y = p.y();
        // The centre alone decides, so a symbol near the edge can reach beyond the plot rectangle.
        if (X < Plot.Left || X > Plot.Right || Y < Plot.Top || Y > Plot.Bottom) continue;
        // A symbol on the same pixel as the one before it would set the same pixels again.
        if (any && p == last) continue;
        any = true;
        last = p;
        switch (c.ScatterStyle) {
          case scsCross:
            Canvas.MoveTo(X - s, Y - s);
            Canvas.LineTo(X + s + 1, Y + s + 1);
            Canvas.MoveTo(X + s, Y - s);
            Canvas.LineTo(X - s - 1, Y + s + 1);
            break;
          case scsPlus:
            Canvas.MoveTo(X, Y - s);
            Canvas.LineTo(X, Y + s + 1);
            Canvas.MoveTo(X + s, Y);
            Canvas.LineTo(X - s - 1, Y);
            break;
          case scsCircle:
          case scsCircleSolid:
            Canvas.Ellipse(X - s, Y - s, X + s, Y + s);
            break;
          // Takes both square styles; the brush chosen above makes the difference. No symbol and
          // bars were excluded before the loop.
          default:
            Canvas.Rectangle(X - s, Y - s, X + s, Y + s);
        }
      }
    }
  }
  Canvas.SetPen(clBlack, 1);
}

void TBox::DrawMarkers(TCanvas& Canvas, const TStyleRec& Styles, const TRect& Plot) {
  if (FMarkersHidden) return;
  for (TMarker& m : Markers) {
    if (!m.Axis || std::isnan(m.Value) || !(m.Axis->Min() <= m.Value && m.Value <= m.Axis->Max())) continue;
    const TAxisMapping map = m.Axis->Mapping();
    const QPoint p = map.Place(m.Value);
    const bool strip = !std::isnan(m.ValueWidth);
    // For a plain marker both side points equal the centre, so the pale lines fall on the place of
    // the main line, which is drawn after them.
    const QPoint plus = strip ? map.Place(m.Value + std::fabs(m.ValueWidth)) : p;
    const QPoint minus = strip ? map.Place(m.Value - std::fabs(m.ValueWidth)) : p;
    const bool vertical = m.Axis->IsHorizontal();
    // The line through a point: base and extent.
    const int32_t dx = vertical ? 0 : Plot.Right - Plot.Left, dy = vertical ? Plot.Bottom - Plot.Top : 0;
    auto line = [&](QPoint at) {
      const int32_t x0 = vertical ? at.x() : Plot.Left, y0 = vertical ? Plot.Top : at.y();
      Canvas.MoveTo(x0, y0);
      Canvas.LineTo(x0 + dx, y0 + dy);
    };
    Canvas.SetPen(InterpolCol(m.Color, Styles.BackgroundColor, 50), 1);
    line(plus);
    line(minus);
    Canvas.SetPen(m.Color, m.Width);
    line(p);
    // The grab area reaches 5 pixels to either side whatever the pen width: a line at x = 200 can
    // be grabbed from 195 to 205. It is set before the range type is tested, so markers without
    // arrows get one too.
    m.MouseRect = vertical ? TRect{p.x() - 5, Plot.Top, p.x() + 5, Plot.Bottom}
                           : TRect{Plot.Left, p.y() - 5, Plot.Right, p.y() + 5};
    Canvas.SetPen(m.Color, 1);
    Canvas.SetBrush(m.Color);
    if (m.RangeType == rtNone) continue;
    // Three arrows along the line, pointing into the allowed range.
    const int32_t x0 = vertical ? p.x() : Plot.Left, y0 = vertical ? Plot.Top : p.y();
    // Turns the tip round. On an upright line with W = 2, rtUpper puts it 4 pixels to the left of
    // the base and rtLower 4 to the right; on a level line rtUpper points down and rtLower up.
    const int32_t f = m.RangeType == rtLower ? -1 : 1;
    const int64_t W = m.Width, sx = Sign(dx), sy = Sign(dy), r = W % 2;
    // With an even pen width the arrows move one pixel towards their tip, left for rtUpper on an
    // upright line and up for rtLower on a level one. Odd widths need no shift.
    const int64_t ox = m.RangeType == rtUpper ? -sy * (1 - r) : 0,
                  oy = m.RangeType == rtLower ? -sx * (1 - r) : 0;
    auto corner = [](int64_t x, int64_t y) { return QPoint(Clamp32(x), Clamp32(y)); };
    for (int32_t j = 1; j <= 3; ++j) {
      // Centres the arrows in the three thirds of the line: a length of 300 puts them at 50, 150
      // and 250.
      const int64_t tx = GuardedRound(dx / 3.0 * (j - 0.5)), ty = GuardedRound(dy / 3.0 * (j - 0.5));
      const int64_t bx = x0 + tx + ox, by = y0 + ty + oy;
      const QPoint corners[3] = {corner(bx - 2 * sx * W, by - 2 * sy * W),
                                 corner(bx - 2 * f * sy * W, by + 2 * f * sx * W),
                                 corner(bx + 2 * sx * W, by + 2 * sy * W)};
      Canvas.Polygon(corners);
    }
  }
}

// ---- TBoxes -----------------------------------------------------------------------------------

TBoxes::TBoxes(TBoxesOwner* PlotBox) : FPlotBox(PlotBox) {}

// Falls back to a plain area when there is no owner or the owner returns null. The collection
// keeps ownership; the returned pointer survives later additions, because the list holds pointers
// and not the areas, but not Delete or Clear.
TBox* TBoxes::Add() {
  std::unique_ptr<TBox> box = FPlotBox ? FPlotBox->GetBoxClass(*this) : nullptr;
  if (!box) box = std::make_unique<TBox>(this);
  return FItems.emplace_back(std::move(box)).get();
}

TBox* TBoxes::GetItem(int32_t Index) const {
  return Index >= 0 && static_cast<size_t>(Index) < FItems.size() ? FItems[static_cast<size_t>(Index)].get()
                                                                  : nullptr;
}

void TBoxes::SetItem(int32_t Index, const TBox& Value) {
  if (TBox* box = GetItem(Index)) box->Assign(Value);
}

// Destroys the area and moves those behind it down by one index. An index outside does nothing.
void TBoxes::Delete(int32_t Index) {
  if (GetItem(Index)) FItems.erase(FItems.begin() + Index);
}

// Without the first test, assigning a collection to itself would clear the source before it is
// read. Existing areas are destroyed, so pointers to them end here; the new ones come from this
// collection's own owner and take settings only, not curves or markers.
void TBoxes::Assign(const TBoxes& Source) {
  if (&Source == this) return;
  Clear();
  for (int32_t i = 0; i < Source.Count(); ++i) Add()->Assign(*Source.GetItem(i));
}

}  // namespace vsk::scriptplot
