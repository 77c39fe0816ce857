/*
 * Fills a curve with points and keeps the extents, means, deviations and display ranges that
 * belong to them. Each Update overload checks the array lengths first, stores the arrays and then
 * takes one of two routes: RecalcStatistics scans arrays already stored, while CopyWithStatistics
 * copies and scans in one pass. Both end in SetStatistics, which also derives the linear and
 * logarithmic display extents that GetXMin and its siblings hand out. Writing single points leaves
 * those numbers as they were, so RecalcStatistics has to follow before they are used. GetAsText
 * exports the stored points under titles and units taken from the grid's axes.
 */
#include "ui/plot/Curve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/CommonFunctions.h"
#include "ui/plot/Axis.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/Lanes.h"

namespace vsk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using lanes::kLanes;
using lanes::TLaneMask;
using lanes::TLanes;

// Running minimum, maximum, sums and count of the values that count, per lane.
struct TAccumulator {
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  // The infinities are neutral starts: the first counted value replaces them, and a lane that gets
  // no value loses every comparison when Extent joins the lanes.
  TLanes Lo = {kInf, kInf, kInf, kInf}, Hi = {-kInf, -kInf, -kInf, -kInf}, Sum = {}, Squares = {};
  TLaneMask Count = {};

  // An x counts unless it is NaN, a y only when it is finite. A value that does not count
  // adds 0 and stands as +∞ for the minimum, −∞ for the maximum.
  template <bool FiniteOnly>
  VSK_LANES_INLINE void Take(const TLanes& v) {
    TLaneMask counts;
    lanes::Regular<FiniteOnly>(v, counts);
    // ANDing the bits keeps a counted value unchanged and turns the others into +0.0, so a NaN
    // cannot reach the sums and no branch is needed.
    const TLaneMask w = counts & (TLaneMask)v;
    const TLanes value = (TLanes)w;
    Sum += value;
    Squares += value * value;
    // A counted lane's mask has all bits set, which is −1 as an integer, so subtracting the mask
    // adds one.
    Count -= counts;
    const TLanes low = (TLanes)(w | (~counts & (TLaneMask)TLanes{kInf, kInf, kInf, kInf}));
    const TLanes high = (TLanes)(w | (~counts & (TLaneMask)TLanes{-kInf, -kInf, -kInf, -kInf}));
    Lo = low < Lo ? low : Lo;
    Hi = high > Hi ? high : Hi;
  }

  TCurveExtent Extent() const {
    TCurveExtent e;
    const int64_t count = (Count[0] + Count[1]) + (Count[2] + Count[3]);
    // Without a counted value the extent stays all zero; going on would return the infinite starts
    // and divide by zero.
    if (count == 0) return e;
    e.Min = std::min(std::min(Lo[0], Lo[1]), std::min(Lo[2], Lo[3]));
    e.Max = std::max(std::max(Hi[0], Hi[1]), std::max(Hi[2], Hi[3]));
    const auto n = static_cast<double>(count);
    e.Mean = ((Sum[0] + Sum[1]) + (Sum[2] + Sum[3])) / n;
    // Mean of the squares minus square of the mean: 1, 2, 3, 4 give 30/4 − 2.5² = 1.25 and a
    // deviation of about 1.118. For nearly equal values rounding can push the difference slightly
    // below zero, and fabs keeps the root from becoming NaN.
    e.STDev =
        std::sqrt(std::fabs(((Squares[0] + Squares[1]) + (Squares[2] + Squares[3])) / n - e.Mean * e.Mean));
    return e;
  }
};

// One pass over the points for both statistics (four points at a time, lane k taking the points
// k, k + 4, …, so that neighbouring points never wait for each other's additions), copying them on the way
// when asked to: a curve filled from arrays reads each value once.
template <bool Copy>
VSK_LANES_INLINE void Scan(const double* x, const double* y, size_t n, double* toX, double* toY,
                           double* zeroDY, TAccumulator& ax, TAccumulator& ay) {
  size_t i = 0;
  // Ten points take two rounds here (0 to 3 and 4 to 7) and leave points 8 and 9 for the padded
  // block below.
  for (; i + kLanes <= n; i += kLanes) {
    TLanes vx, vy;
    lanes::Load(vx, x + i);
    lanes::Load(vy, y + i);
    if constexpr (Copy) {
      lanes::Store(toX + i, vx);
      lanes::Store(toY + i, vy);
      if (zeroDY) lanes::Store(zeroDY + i, TLanes{});
    }
    ax.Take<false>(vx);
    ay.Take<true>(vy);
  }
  // The last points in the first lanes; the others hold NaN, which never counts.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  TLanes vx = {kNaN, kNaN, kNaN, kNaN}, vy = vx;
  for (size_t k = 0; i + k < n; ++k) {
    vx[k] = x[i + k];
    vy[k] = y[i + k];
    if constexpr (Copy) {
      toX[i + k] = x[i + k];
      toY[i + k] = y[i + k];
      if (zeroDY) zeroDY[i + k] = 0;
    }
  }
  ax.Take<false>(vx);
  ay.Take<true>(vy);
}

VSK_LANES_CLONES void ScanPoints(const double* x, const double* y, size_t n, TAccumulator& ax,
                                 TAccumulator& ay) {
  // The null targets are never touched, because the copying code is compiled out when Copy is
  // false.
  Scan<false>(x, y, n, nullptr, nullptr, nullptr, ax, ay);
}

// zeroDY, when given, receives n zeros on the way.
VSK_LANES_CLONES void CopyPoints(const double* x, const double* y, size_t n, double* toX, double* toY,
                                 double* zeroDY, TAccumulator& ax, TAccumulator& ay) {
  Scan<true>(x, y, n, toX, toY, zeroDY, ax, ay);
}

// The margins of the display extents: 1/50 of the span on a linear axis, the fiftieth root of
// the ratio on a logarithmic one; none with tight scaling (but below 0.7 on a logarithmic axis
// whenever the data reach zero or below).
void DisplayExtents(double lo, double hi, bool tight, double& dispMin, double& dispMax, double& logMin,
                    double& logMax) {
  // Data from 0 to 100 get a margin of 2 and are shown from −2 to 102. Equal lo and hi give no
  // margin at all.
  const double m = tight ? 0 : (hi - lo) / 50;
  dispMin = lo - m;
  dispMax = hi + m;
  if (hi <= 0) {
    logMin = 0.01;
    logMax = 1;
  } else if (lo > 0) {
    // Data from 1 to 100 give f = 100^(1/50) ≈ 1.096, so the range becomes about 0.912 to 109.6,
    // the same distance at both ends on a logarithmic axis.
    const double f = tight ? 1 : std::exp(std::log(hi / lo) / 50);
    logMin = lo / f;
    logMax = hi * f;
  } else {
    // Zero and negative values have no logarithm, so 0.7 stands in as the lower end. With hi = 70
    // the ratio is 100 and the upper end about 76.8.
    logMin = 0.7;
    logMax = hi * std::exp(std::log(hi / 0.7) / 50);
  }
}

}  // namespace

TCurve::TCurve(TColor AColor, std::string AName, TVMRObject* AVMRObject, TCoordinateGrid* AClient,
               TVMRPlot* AVMRPlot, TColor AWhiteColor)
    : TPlotData(AColor, std::move(AName), AVMRObject, AClient, AVMRPlot, AWhiteColor) {}

// Goes by the count alone; the extents of earlier points do not matter here.
bool TCurve::GetHasData() const {
  return FNumPoints > 0;
}

double TCurve::GetXMax(bool IsLog) const {
  return IsLog ? FLogDispMaxX : FDispMaxX;
}
double TCurve::GetXMin(bool IsLog) const {
  return IsLog ? FLogDispMinX : FDispMinX;
}
double TCurve::GetYMax(bool IsLog) const {
  return IsLog ? FLogDispMaxY : FDispMaxY;
}
double TCurve::GetYMin(bool IsLog) const {
  return IsLog ? FLogDispMinY : FDispMinY;
}

void TCurve::RecalcStatistics() {
  // The setters keep the x and y arrays NumPoints long.
  const size_t n = std::min({FX.size(), FY.size(), static_cast<size_t>(FNumPoints)});
  TAccumulator x, y;
  ScanPoints(FX.data(), FY.data(), n, x, y);
  SetStatistics(x.Extent(), y.Extent());
}

void TCurve::CopyWithStatistics(std::span<const double> X, std::span<const double> Y, size_t n, bool ZeroDY) {
  // The resizing comes before the data pointers are taken, since it may move the arrays.
  // FNumPoints is not set here; the callers set it to the same n.
  FX.resize(n);
  FY.resize(n);
  if (ZeroDY) FDY.resize(n);
  TAccumulator x, y;
  CopyPoints(X.data(), Y.data(), n, FX.data(), FY.data(), ZeroDY ? FDY.data() : nullptr, x, y);
  SetStatistics(x.Extent(), y.Extent());
}

void TCurve::SetStatistics(const TCurveExtent& x, const TCurveExtent& y) {
  FMinX = x.Min;
  FMaxX = x.Max;
  FMeanX = x.Mean;
  FSTDevX = x.STDev;
  FMinY = y.Min;
  FMaxY = y.Max;
  FMeanY = y.Mean;
  FSTDevY = y.STDev;
  // The tight-scaling flags take effect here and not in their setters, so changing one shows in
  // the display extents only after the statistics are set again.
  DisplayExtents(FMinX, FMaxX, FTightScalingX, FDispMinX, FDispMaxX, FLogDispMinX, FLogDispMaxX);
  DisplayExtents(FMinY, FMaxY, FTightScalingY, FDispMinY, FDispMaxY, FLogDispMinY, FLogDispMaxY);
}

// The extents and flags outlive the points, so a caller has to ask GetHasData before it trusts a
// range.
void TCurve::Clear() {
  FNumPoints = 0;
  FX.clear();
  FY.clear();
  FDY.clear();
}

void TCurve::SetNumPoints(int32_t Value) {
  if (Value < 0) {
    plotbox::LogWarning("TCurve: refused " + std::to_string(Value) + " points for \"" + FName + "\"");
    return;
  }
  const auto n = static_cast<size_t>(Value);
  FNumPoints = Value;
  // Entries added at the end start at 0, in the point-number array too. The statistics still
  // describe the old points afterwards.
  FX.resize(n);
  FY.resize(n);
  FRainbow.resize(n);
  FBrightness.resize(n);
  FDY.resize(n);
  FIndex.resize(n);
}

bool TCurve::CheckCount(size_t count) const {
  // FNumPoints is a signed 32-bit number, so this test must come before any cast of the size to
  // it.
  if (count <= static_cast<size_t>(INT32_MAX)) return true;
  plotbox::LogWarning("TCurve: Update of \"" + FName + "\" refused: " + std::to_string(count) + " points");
  return false;
}

bool TCurve::CheckLength(size_t length, size_t needed, const char* what) const {
  if (length >= needed) return true;
  plotbox::LogWarning("TCurve: Update of \"" + FName + "\" refused: the " + what + " array holds " +
                      std::to_string(length) + " values for " + std::to_string(needed) + " points");
  return false;
}

bool TCurve::Update(std::span<const TPointF> XY, std::span<const int32_t> Index) {
  const size_t n = XY.size();
  // Both checks run before anything is written, which is what leaves the curve intact on a
  // refusal. The size of Index matters because copy_n below reads n entries from it.
  if (!CheckCount(n) || !CheckLength(Index.size(), n, "point-number")) return false;
  SetNumPoints(static_cast<int32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    FX[i] = XY[i].X;
    FY[i] = XY[i].Y;
  }
  std::copy_n(Index.begin(), n, FIndex.begin());
  FHasRainbow = false;
  FHasDY = false;
  FHasIndex = true;
  RecalcStatistics();
  return true;
}

bool TCurve::Update(std::span<const double> X, std::span<const double> Y, std::span<const double> Rainbow,
                    std::span<const double> Brightness) {
  const size_t n = X.size();
  // Longer arrays pass; their values beyond the first n are ignored.
  if (!CheckCount(n) || !CheckLength(Y.size(), n, "y") || !CheckLength(Rainbow.size(), n, "rainbow") ||
      !CheckLength(Brightness.size(), n, "brightness"))
    return false;
  SetNumPoints(static_cast<int32_t>(n));
  std::copy_n(X.begin(), n, FX.begin());
  std::copy_n(Y.begin(), n, FY.begin());
  std::copy_n(Rainbow.begin(), n, FRainbow.begin());
  std::copy_n(Brightness.begin(), n, FBrightness.begin());
  FHasRainbow = true;
  FHasDY = false;
  RecalcStatistics();
  return true;
}

bool TCurve::Update(std::span<const TPointF> XY) {
  const size_t n = XY.size();
  if (!CheckCount(n)) return false;
  SetNumPoints(static_cast<int32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    FX[i] = XY[i].X;
    FY[i] = XY[i].Y;
  }
  FHasRainbow = false;
  FHasDY = false;
  FHasIndex = false;
  RecalcStatistics();
  return true;
}

bool TCurve::Update(std::span<const double> X, std::span<const double> Y, std::span<const double> DY) {
  const size_t n = X.size();
  if (!CheckCount(n) || !CheckLength(Y.size(), n, "y") || !CheckLength(DY.size(), n, "error")) return false;
  FNumPoints = static_cast<int32_t>(n);
  // The errors are stored here, so CopyWithStatistics is called below with ZeroDY false; with true
  // it would overwrite them with zeros.
  FDY.assign(DY.begin(), DY.begin() + n);
  FHasDY = true;
  FHasRainbow = false;
  CopyWithStatistics(X, Y, n, false);
  return true;
}

bool TCurve::Update(std::span<const double> X, std::span<const double> Y) {
  const size_t n = X.size();
  if (!CheckCount(n) || !CheckLength(Y.size(), n, "y")) return false;
  FNumPoints = static_cast<int32_t>(n);
  FHasDY = false;
  FHasRainbow = false;
  // The zeros replace errors left from an earlier Update, so GetDY answers 0 for the new points.
  CopyWithStatistics(X, Y, n, true);
  return true;
}

// The statistics are taken over instead of being computed again, which spares a pass over the
// points. SetNumPoints also resizes the error, rainbow, brightness and point-number arrays, but
// their contents do not come from Source.
void TCurve::CopyPointsFrom(const TCurve& Source) {
  SetNumPoints(Source.FNumPoints);
  const size_t n = std::min({static_cast<size_t>(FNumPoints), Source.FX.size(), Source.FY.size()});
  std::copy_n(Source.FX.begin(), n, FX.begin());
  std::copy_n(Source.FY.begin(), n, FY.begin());
  FMinX = Source.FMinX;
  FMaxX = Source.FMaxX;
  FMinY = Source.FMinY;
  FMaxY = Source.FMaxY;
  FMeanX = Source.FMeanX;
  FMeanY = Source.FMeanY;
  FSTDevX = Source.FSTDevX;
  FSTDevY = Source.FSTDevY;
  // These carry the margins of the source's tight-scaling flags; this curve's own flags apply from
  // its next RecalcStatistics or Update on.
  FDispMinX = Source.FDispMinX;
  FDispMaxX = Source.FDispMaxX;
  FLogDispMinX = Source.FLogDispMinX;
  FLogDispMaxX = Source.FLogDispMaxX;
  FDispMinY = Source.FDispMinY;
  FDispMaxY = Source.FDispMaxY;
  FLogDispMinY = Source.FLogDispMinY;
  FLogDispMaxY = Source.FLogDispMaxY;
}

double TCurve::Clamped(const std::vector<double>& values, int32_t index) {
  // An empty array must leave here: last would be −1, and clamp requires a lower bound that is not
  // above the upper one.
  if (values.empty()) return kNaN;
  const auto last = static_cast<int64_t>(values.size()) - 1;
  // With five values, position −3 reads the first and position 9 reads values[4].
  return values[static_cast<size_t>(std::clamp<int64_t>(index, 0, last))];
}

void TCurve::Store(std::vector<double>& values, int32_t index, double value, const char* what) {
  if (index >= 0 && static_cast<size_t>(index) < values.size()) {
    values[static_cast<size_t>(index)] = value;
    return;
  }
  // The size is made signed before 1 is subtracted, so an empty array is reported as 0 … -1 and
  // not as a huge number.
  plotbox::LogWarning("TCurve: Set" + std::string(what) + " of \"" + FName + "\" refused: position " +
                      std::to_string(index) + " outside 0 … " +
                      std::to_string(static_cast<int64_t>(values.size()) - 1));
}

namespace {

// The unit of the numbers a curve holds on an axis: a linear axis labels its values divided by
// the prefix's factor (the numbers are in the unit itself), a logarithmic one labels them as
// they are, in the prefixed unit ("ms" for lag times in milliseconds).
std::string UnitOfValues(const TAxis* Axis) {
  if (Axis == nullptr) return {};
  return Axis->IsLog() ? Axis->GetPrefixUnit() : Axis->AxUnit();
}

}  // namespace

std::string TCurve::GetAsText(bool DoDataCaptions, bool DoColumnHeaders) const {
  std::string text = TPlotData::GetAsText(DoDataCaptions, DoColumnHeaders);
  // One flag decides the error column for both header lines and all point lines, so they keep the
  // same number of columns.
  const bool withErrors = FHasDY;
  if (DoColumnHeaders) {
    // A curve without a grid, or a grid without axes, still gets both header lines, with empty
    // titles and units.
    const TAxis* xAxis = FClient ? FClient->XAxis() : nullptr;
    const TAxis* yAxis = FClient ? FClient->YAxis() : nullptr;
    const std::string xTitle = xAxis ? xAxis->Title() : std::string(),
                      yTitle = yAxis ? yAxis->Title() : std::string();
    const std::string xUnit = UnitOfValues(xAxis), yUnit = UnitOfValues(yAxis);
    text += "\r\n#" + xTitle + "\t" + yTitle;
    if (withErrors) text += "\tDelta (" + yTitle + ")";
    text += "\r\n#[" + xUnit + "]\t[" + yUnit + "]";
    if (withErrors) text += "\t[" + yUnit + "]";
  }
  const size_t n = std::min({static_cast<size_t>(FNumPoints), FX.size(), FY.size()});
  for (size_t i = 0; i < n; ++i) {
    text += "\r\n";
    text += SafeFloatToStr(FX[i]);
    text += '\t';
    text += SafeFloatToStr(FY[i]);
    if (withErrors) {
      text += '\t';
      // HasDY can be set without an error array of full length; NaN then yields an empty entry and
      // the line keeps its third column.
      text += SafeFloatToStr(i < FDY.size() ? FDY[i] : kNaN);
    }
  }
  return text;
}

}  // namespace vsk
