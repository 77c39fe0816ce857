#include "ui/plot/Curve.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/CommonFunctions.h"
#include "ui/plot/Axis.h"
#include "ui/plot/CoordinateGrid.h"

namespace vsk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TExtent {
  double Min = 0, Max = 0, Mean = 0, STDev = 0;
};

// Minimum, maximum, mean and standard deviation of the values that count: those that are not
// NaN, or with FiniteOnly those that are finite. Four partial sums keep the additions apart.
template <bool FiniteOnly>
TExtent ExtentOf(const double* v, size_t n) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  double sum[4] = {0, 0, 0, 0}, squares[4] = {0, 0, 0, 0};
  size_t count = 0;
  auto take = [&](double x, int lane) {
    const bool counts = FiniteOnly ? std::isfinite(x) : !std::isnan(x);
    if (!counts) return;
    lo = x < lo ? x : lo;
    hi = x > hi ? x : hi;
    sum[lane] += x;
    squares[lane] += x * x;
    ++count;
  };
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    take(v[i], 0);
    take(v[i + 1], 1);
    take(v[i + 2], 2);
    take(v[i + 3], 3);
  }
  for (; i < n; ++i) take(v[i], 0);
  TExtent e;
  if (count == 0) return e;
  e.Min = lo;
  e.Max = hi;
  const double total = (sum[0] + sum[1]) + (sum[2] + sum[3]);
  const double totalSquares = (squares[0] + squares[1]) + (squares[2] + squares[3]);
  e.Mean = total / static_cast<double>(count);
  e.STDev = std::sqrt(std::fabs(totalSquares / static_cast<double>(count) - e.Mean * e.Mean));
  return e;
}

// The margins of the display extents: 1/50 of the span on a linear axis, the fiftieth root of
// the ratio on a logarithmic one; none with tight scaling (but below 0.7 on a logarithmic axis
// whenever the data reach zero or below).
void DisplayExtents(double lo, double hi, bool tight, double& dispMin, double& dispMax, double& logMin,
                    double& logMax) {
  const double m = tight ? 0 : (hi - lo) / 50;
  dispMin = lo - m;
  dispMax = hi + m;
  if (hi <= 0) {
    logMin = 0.01;
    logMax = 1;
  } else if (lo > 0) {
    const double f = tight ? 1 : std::exp(std::log(hi / lo) / 50);
    logMin = lo / f;
    logMax = hi * f;
  } else {
    logMin = 0.7;
    logMax = hi * std::exp(std::log(hi / 0.7) / 50);
  }
}

}  // namespace

TCurve::TCurve(TColor AColor, std::string AName, TVMRObject* AVMRObject, TCoordinateGrid* AClient,
               TVMRPlot* AVMRPlot, TColor AWhiteColor)
    : TPlotData(AColor, std::move(AName), AVMRObject, AClient, AVMRPlot, AWhiteColor) {}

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
  // The setters keep the x and y arrays NumPoints long; a shorter one only counts what it holds.
  const size_t nx = std::min(FX.size(), static_cast<size_t>(FNumPoints));
  const size_t ny = std::min(FY.size(), static_cast<size_t>(FNumPoints));
  const TExtent x = ExtentOf<false>(FX.data(), nx);
  const TExtent y = ExtentOf<true>(FY.data(), ny);
  FMinX = x.Min;
  FMaxX = x.Max;
  FMeanX = x.Mean;
  FSTDevX = x.STDev;
  FMinY = y.Min;
  FMaxY = y.Max;
  FMeanY = y.Mean;
  FSTDevY = y.STDev;
  DisplayExtents(FMinX, FMaxX, FTightScalingX, FDispMinX, FDispMaxX, FLogDispMinX, FLogDispMaxX);
  DisplayExtents(FMinY, FMaxY, FTightScalingY, FDispMinY, FDispMaxY, FLogDispMinY, FLogDispMaxY);
}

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
  FX.resize(n);
  FY.resize(n);
  FRainbow.resize(n);
  FBrightness.resize(n);
  FDY.resize(n);
  FIndex.resize(n);
}

bool TCurve::CheckCount(size_t count) const {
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
  FX.assign(X.begin(), X.begin() + n);
  FY.assign(Y.begin(), Y.begin() + n);
  FDY.assign(DY.begin(), DY.begin() + n);
  FHasDY = true;
  FHasRainbow = false;
  RecalcStatistics();
  return true;
}

bool TCurve::Update(std::span<const double> X, std::span<const double> Y) {
  const size_t n = X.size();
  if (!CheckCount(n) || !CheckLength(Y.size(), n, "y")) return false;
  FNumPoints = static_cast<int32_t>(n);
  FX.assign(X.begin(), X.begin() + n);
  FY.assign(Y.begin(), Y.begin() + n);
  FDY.assign(n, 0.0);
  FHasDY = false;
  FHasRainbow = false;
  RecalcStatistics();
  return true;
}

double TCurve::Clamped(const std::vector<double>& values, int32_t index) {
  if (values.empty()) return kNaN;
  const auto last = static_cast<int64_t>(values.size()) - 1;
  return values[static_cast<size_t>(std::clamp<int64_t>(index, 0, last))];
}

void TCurve::Store(std::vector<double>& values, int32_t index, double value, const char* what) {
  if (index >= 0 && static_cast<size_t>(index) < values.size()) {
    values[static_cast<size_t>(index)] = value;
    return;
  }
  plotbox::LogWarning("TCurve: Set" + std::string(what) + " of \"" + FName + "\" refused: position " +
                      std::to_string(index) + " outside 0 … " +
                      std::to_string(static_cast<int64_t>(values.size()) - 1));
}

std::string TCurve::GetAsText(bool DoDataCaptions, bool DoColumnHeaders) const {
  std::string text = TPlotData::GetAsText(DoDataCaptions, DoColumnHeaders);
  const bool withErrors = FHasDY;
  if (DoColumnHeaders) {
    const TAxis* xAxis = FClient ? FClient->XAxis() : nullptr;
    const TAxis* yAxis = FClient ? FClient->YAxis() : nullptr;
    const std::string xTitle = xAxis ? xAxis->Title() : std::string(),
                      yTitle = yAxis ? yAxis->Title() : std::string();
    const std::string xUnit = xAxis ? xAxis->AxUnit() : std::string(),
                      yUnit = yAxis ? yAxis->AxUnit() : std::string();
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
      text += SafeFloatToStr(i < FDY.size() ? FDY[i] : kNaN);
    }
  }
  return text;
}

}  // namespace vsk
