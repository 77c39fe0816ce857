/*
 * Finds bright spots by repeatedly taking the highest point of a smoothed copy of the image and
 * subtracting a kernel there, until what is left falls below a threshold. FindSpots settles
 * diameter, distance and kernel radius in that order, ExtractSpots collects candidates in
 * FMolList, FilterSpots marks the unsuitable ones invalid, and the valid rest goes to
 * FMolPointsList. The setters have to run before FindSpots; the upper intensity limits start at 0,
 * which rejects every peak with positive raw counts. Images are indexed [x][y] and flattened to x
 * * Ny + y.
 */
#include "ui/measurement/FindSpots.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "foundation/CommonFunctions.h"
#include "ui/image/CalcPicResolutionFFT.h"

namespace vsk {

namespace {

// Limits the peaks examined, including those rejected by the intensity limits.
constexpr int32_t kMaxIterations = 1000;

// Unlike std::clamp it is defined for hi < lo: ClampLowFirst(1, 1, 0.5) gives 0.5, which occurs
// for an image one pixel wide. NaN passes through unchanged.
double ClampLowFirst(double v, double lo, double hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// Compares only the first row's length; FilterAt covers shorter rows further on.
bool MatchesImage(const TDoubleMatrix& m, int32_t nx, int32_t ny) {
  return static_cast<int64_t>(m.size()) == nx && nx > 0 && static_cast<int64_t>(m[0].size()) == ny;
}

// A row shorter than the first reads as zeros, so that a ragged array cannot be read past its end.
double RawAt(const TInt64Image& image, int32_t x, int32_t y) {
  const auto& row = image[static_cast<size_t>(x)];
  return static_cast<size_t>(y) < row.size() ? static_cast<double>(row[static_cast<size_t>(y)]) : 0.0;
}

double FilterAt(const TDoubleMatrix& m, int32_t x, int32_t y) {
  const auto& row = m[static_cast<size_t>(x)];
  if (static_cast<size_t>(y) >= row.size()) return 0;
  const double v = row[static_cast<size_t>(y)];
  return v > 0 ? v : 0;  // NaN and negative values count as 0
}

}  // namespace

TFindSpots::TFindSpots() = default;

void TFindSpots::SetIntensityFilterCounts(int32_t IntensityMaxCounts, int32_t IntensityMinCounts) {
  FIntensityMaxCounts = std::max(IntensityMaxCounts, 0);
  FIntensityMinCounts = std::max(IntensityMinCounts, 0);
}

void TFindSpots::SetIntensityFilterPercent(double IntensityMaxPercent, double IntensityMinPercent) {
  // Written as !(v > 0) so that NaN also becomes 0.
  auto limit = [](double v) { return !(v > 0) ? 0.0 : std::min(v, 100.0); };
  FIntensityMaxFraction = limit(IntensityMaxPercent);
  FIntensityMinfraction = limit(IntensityMinPercent);
}

namespace {
// An empty image returns false and leaves the earlier filter in force. Note the order: max comes
// before min.
bool SetFilter(TFilterValue& filter, const TDoubleImage& values, double max, double min) {
  if (values.empty()) return false;
  filter.Values = values;
  filter.Max = max;
  filter.Min = min;
  return true;
}
}  // namespace

bool TFindSpots::SetFRETFilter(const TDoubleImage& FRETFilterValues, double FRETMaxFilter, double FRETMinFilter) {
  return SetFilter(FFRETFilterData, FRETFilterValues, FRETMaxFilter, FRETMinFilter);
}

bool TFindSpots::SetSTOIFilter(const TDoubleImage& StOIFilterValues, double STOIMaxFilter, double STOIMinFilter) {
  return SetFilter(FStoiFilterData, StOIFilterValues, STOIMaxFilter, STOIMinFilter);
}

// With CalcMinDiameter set, the passed value is ignored and FindSpots estimates one from the
// image.
void TFindSpots::SetMinDiameter(bool CalcMinDiameter, double MinDiameter) {
  FCalcMinDiameter = CalcMinDiameter;
  if (!CalcMinDiameter) FMinDiameter = std::max(MinDiameter, 1.0);
}

void TFindSpots::SetMinDistance(bool CalcMinDistance, double MinDistance) {
  FCalcMinDistance = CalcMinDistance;
  if (!CalcMinDistance) FMinDistance = std::max(MinDistance, 1.0);
}

TDoublePoint TFindSpots::GetSpot(int32_t Idx) const {
  if (Idx < 0 || Idx >= GetNumSpots()) return {};
  return FMolPointsList[static_cast<size_t>(Idx)];
}

// For r = 2 the weights run 1/6, 2/3, 1, 2/3, 1/6, and the kernel is their outer product. Needs r
// >= 0.
std::vector<double> TFindSpots::CreateGaussiankernel(int32_t r) {
  const int32_t n = 2 * r + 1;
  // Each coefficient relative to the centre one, C(2r, k) / C(2r, r), built outwards from the
  // centre: the coefficients themselves overflow a double for radii of a few hundred pixels.
  std::vector<double> b(static_cast<size_t>(n), 1.0);
  for (int32_t k = r; k > 0; --k)
    b[static_cast<size_t>(k - 1)] = b[static_cast<size_t>(k)] * k / static_cast<double>(n - k);
  for (int32_t k = r + 1; k < n; ++k) b[static_cast<size_t>(k)] = b[static_cast<size_t>(n - 1 - k)];
  std::vector<double> K(static_cast<size_t>(n) * static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k)
    for (int32_t l = 0; l < n; ++l)
      K[static_cast<size_t>(k) * static_cast<size_t>(n) + static_cast<size_t>(l)] =
          b[static_cast<size_t>(k)] * b[static_cast<size_t>(l)];
  return K;
}

void TFindSpots::GaussFilter(std::vector<double>& Image, int32_t Nx, int32_t Ny) {
  if (Nx <= 0 || Ny <= 0) return;
  // The copy is needed because each pixel reads neighbours that the loop may already have
  // overwritten. The weights add up to 16, so a flat image keeps its level, and a lone 16 becomes
  // 4 in the centre, 2 beside it and 1 at the corners.
  const std::vector<double> old = Image;
  auto at = [&](int32_t x, int32_t y) {
    x = std::clamp(x, 0, Nx - 1);
    y = std::clamp(y, 0, Ny - 1);
    return old[static_cast<size_t>(x) * static_cast<size_t>(Ny) + static_cast<size_t>(y)];
  };
  for (int32_t x = 0; x < Nx; ++x)
    for (int32_t y = 0; y < Ny; ++y)
      Image[static_cast<size_t>(x) * static_cast<size_t>(Ny) + static_cast<size_t>(y)] =
          (4 * at(x, y) + 2 * (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1)) + at(x - 1, y - 1) +
           at(x - 1, y + 1) + at(x + 1, y - 1) + at(x + 1, y + 1)) /
          16.0;
}

// Mean plus half the difference is the larger axis: 4 and 8 give 6 + 2 = 8. The last clamp limits
// it to half the shorter image side, so on a 12 × 100 image the result is 6.
double TFindSpots::CombineAxisResolutions(double rx, double ry, int32_t Nx, int32_t Ny) {
  rx = ClampLowFirst(rx, 1, Nx);
  ry = ClampLowFirst(ry, 1, Ny);
  double d = (rx + ry) / 2;
  if (!(d > 1)) d = 1;
  // An elongated spot widens the diameter by half the difference of its axes, in pixels.
  d += 0.5 * std::abs(rx - ry);
  d = std::min(d, std::max(rx, ry));
  return ClampLowFirst(d, 1, std::min(Nx, Ny) / 2.0);
}

// Reads AImage[0], so the image must not be empty; FindSpots checks that first. A failed estimate
// ends as diameter 2 and does not stop the search.
bool TFindSpots::CalculateMinDiameter(const TInt64Image& AImage) {
  try {
    // The estimate reads every row to the first row's length.
    TInt64Image padded;
    const TInt64Image* image = &AImage;
    // Only a ragged image is copied; its short rows are filled with zeros and its long ones cut.
    if (std::any_of(AImage.begin(), AImage.end(), [&](const auto& row) { return row.size() != AImage[0].size(); })) {
      padded.assign(AImage.size(), std::vector<int64_t>(AImage[0].size(), 0));
      for (size_t x = 0; x < AImage.size(); ++x)
        std::copy_n(AImage[x].begin(), std::min(AImage[x].size(), padded[x].size()), padded[x].begin());
      image = &padded;
    }
    TCalcPicResolutionFFT fft;
    double rx = 0, ry = 0;
    fft.CalcResolution(fdX, *image, rx);
    fft.CalcResolution(fdY, *image, ry);
    FMinDiameter = CombineAxisResolutions(rx, ry, FNx, FNy);
    return true;
  } catch (const std::exception&) {
    FMinDiameter = 2;
    return false;
  }
}

bool TFindSpots::FindSpots(const TInt64Image& AImage) {
  FNx = static_cast<int32_t>(std::min<size_t>(AImage.size(), std::numeric_limits<int32_t>::max()));
  FNy = FNx > 0 ? static_cast<int32_t>(std::min<size_t>(AImage[0].size(), std::numeric_limits<int32_t>::max())) : 0;
  if (FNx == 0 || FNy == 0) {
    FLastError = "no Image found.";
    return false;
  }
  if (FCalcMinDiameter && !CalculateMinDiameter(AImage)) FMinDiameter = 2;
  FMinDiameter = ClampLowFirst(FMinDiameter, 1, static_cast<double>(FNx) + FNy);
  // A diameter of 4 gives a distance of 4.4, so the diameter has to be final by now.
  if (FCalcMinDistance) FMinDistance = std::max(FMinDiameter, 1.0) * 1.1;
  FMinDistance = ClampLowFirst(FMinDistance, 1, 2.0 * FNx);
  // The radius is the whole diameter: a diameter of 4 gives r = 4 and a kernel 9 pixels wide.
  const int32_t r = std::max(1, static_cast<int32_t>(RoundHalfEven(FMinDiameter)));
  ExtractSpots(AImage, r);
  FilterSpots(r);
  for (const TFoundMol& m : FMolList)
    if (m.isValid) FMolPointsList.push_back({static_cast<double>(m.X), static_cast<double>(m.Y)});
  if (FMolPointsList.empty()) {
    FLastError = "no points found.";
    return false;
  }
  return true;
}

void TFindSpots::ExtractSpots(const TInt64Image& AImage, int32_t r) {
  const size_t nx = static_cast<size_t>(FNx), ny = static_cast<size_t>(FNy);
  std::vector<double> raw(nx * ny), S;
  for (int32_t x = 0; x < FNx; ++x)
    for (int32_t y = 0; y < FNy; ++y) raw[static_cast<size_t>(x) * ny + static_cast<size_t>(y)] = RawAt(AImage, x, y);
  S = raw;
  // One pass per 3 pixels of diameter, truncated: 10 gives 3 passes, anything below 6 gives 1.
  const int32_t passes = std::clamp(static_cast<int32_t>(FMinDiameter / 3), 1, 5);
  for (int32_t p = 0; p < passes; ++p) GaussFilter(S, FNx, FNy);
  const int32_t n = 2 * r + 1;
  const std::vector<double> K = CreateGaussiankernel(r);

  double maxS = S[0], minS = S[0], maxRaw = raw[0], minRaw = raw[0];
  size_t peak = 0;
  for (size_t i = 0; i < nx * ny; ++i) {
    if (S[i] > maxS) {
      maxS = S[i];
      peak = i;
    }
    minS = std::min(minS, S[i]);
    maxRaw = std::max(maxRaw, raw[i]);
    minRaw = std::min(minRaw, raw[i]);
  }
  // Clamped before the cast because a count outside int32_t could not be converted. A negative
  // minimum counts as 0.
  const double minRawCounts = std::clamp(std::trunc(minRaw), 0.0, 2147483647.0);
  FIntensityMinCounts = std::max(FIntensityMinCounts, static_cast<int32_t>(minRawCounts));

  // The search stops at t, the highest of several floors. With minS = 0, maxS = 1000, a minimum
  // fraction of 0.1 and 50 minimum counts, a = 20, b = 10 and t = 50. It is never below 2.
  double a = minS + std::max(FIntensityMinfraction / 5, 0.01) * (maxS - minS);
  if (!(a > 2)) a = 2;
  double b = FIntensityMinCounts / 5.0;
  if (!(b > 2)) b = 2;
  const double t = std::max(std::max(a, b), static_cast<double>(FIntensityMinCounts));
  // These limits apply to the raw counts around a peak, whereas t applies to the smoothed image.
  const double lowRaw = std::max(FIntensityMinfraction * (maxRaw - minRaw), 0.001 * maxRaw);
  const double highRaw = FIntensityMaxFraction * maxRaw;
  // The kernel is subtracted up to tenfold. As w is at least 1 and the centre weight is 1, the
  // peak pixel always drops to 0, so the same peak cannot be found again.
  const double w = std::min(r, 10);

  // Each row's largest value and the last column that holds it: a subtraction changes only the
  // rows under the kernel, so the next peak needs those rows and one pass over the row maxima
  // instead of a scan of the whole image (the last pixel holding the maximum still wins).
  std::vector<double> rowMax(nx);
  std::vector<int32_t> rowArg(nx);
  auto scanRow = [&](int32_t x) {
    const double* row = &S[static_cast<size_t>(x) * ny];
    double m = row[0];
    int32_t arg = 0;
    for (int32_t y = 1; y < FNy; ++y)
      if (row[y] >= m) {
        m = row[y];
        arg = y;
      }
    rowMax[static_cast<size_t>(x)] = m;
    rowArg[static_cast<size_t>(x)] = arg;
  };
  for (int32_t x = 0; x < FNx; ++x) scanRow(x);

  // Undoes the flattening: with ny = 100, index 250 is x = 2, y = 50.
  int32_t px = static_cast<int32_t>(peak / ny), py = static_cast<int32_t>(peak % ny);
  for (int32_t iteration = 0; maxS > t && iteration < kMaxIterations; ++iteration) {
    const size_t pi = static_cast<size_t>(px) * ny + static_cast<size_t>(py);
    const double amp = std::max(S[pi], raw[pi]);
    double peakRaw = raw[pi];
    const int32_t x0 = std::max(px - r, 0), x1 = std::min(px + r, FNx - 1);
    const int32_t y0 = std::max(py - r, 0), y1 = std::min(py + r, FNy - 1);
    for (int32_t x = x0; x <= x1; ++x) {
      // Shifts into the kernel when the square is cut off at the border: for px = 1 and r = 3, x =
      // 0 uses kernel row 2.
      const double* k = &K[static_cast<size_t>(x - px + r) * static_cast<size_t>(n)];
      double* s = &S[static_cast<size_t>(x) * ny];
      const double* rw = &raw[static_cast<size_t>(x) * ny];
      for (int32_t y = y0; y <= y1; ++y) {
        // With r = 2 a direct neighbour loses 2 * amp * 2/3, more than amp, and is cut off at 0.
        s[y] = std::max(0.0, s[y] - w * amp * k[y - py + r]);
        // The raw image is never reduced, so this maximum may belong to a neighbouring spot inside
        // the square.
        peakRaw = std::max(peakRaw, rw[y]);
      }
      scanRow(x);
    }
    // A rejected peak has already been subtracted, so the search moves on either way.
    if (peakRaw <= highRaw && peakRaw >= lowRaw && peakRaw <= FIntensityMaxCounts && peakRaw >= FIntensityMinCounts)
      FMolList.push_back({px, py, true, 0, 0});
    maxS = rowMax[0];
    px = 0;
    for (int32_t x = 1; x < FNx; ++x)
      if (rowMax[static_cast<size_t>(x)] >= maxS) {
        maxS = rowMax[static_cast<size_t>(x)];
        px = x;
      }
    py = rowArg[static_cast<size_t>(px)];
  }
}

void TFindSpots::FilterSpots(int32_t r) {
  try {
    const double d = std::max(FMinDistance, 1.0);
    // Squared distances avoid the root. With d = 8 the limit is 16: offsets 3 and 2 give 13 and
    // are too close, offsets 4 and 0 give 16 and pass.
    const double limit = (d / 2) * (d / 2);
    for (size_t i = FMolList.size(); i-- > 0;)
      for (size_t j = FMolList.size(); j-- > i + 1;) {
        const double dx = FMolList[j].X - FMolList[i].X, dy = FMolList[j].Y - FMolList[i].Y;
        // Both partners go, and spots already invalid are still compared, so in a chain where each
        // is close to the next all are dropped.
        if (dx * dx + dy * dy < limit) FMolList[i].isValid = FMolList[j].isValid = false;
      }
    // A filter image of another size than the searched one is ignored.
    const bool fret = MatchesImage(FFRETFilterData.Values, FNx, FNy);
    const bool stoi = MatchesImage(FStoiFilterData.Values, FNx, FNy);
    if (!fret && !stoi) return;
    const int32_t n = 2 * r + 1;
    const std::vector<double> K = CreateGaussiankernel(r);
    for (size_t i = FMolList.size(); i-- > 0;) {
      TFoundMol& m = FMolList[i];
      if (!m.isValid) continue;
      double sumK = 0, sumE = 0, sumS = 0;
      for (int32_t k = 0; k < n; ++k) {
        const int32_t x = m.X - r + k;
        // Pixels outside add neither value nor weight, so a spot at the edge gets the mean of its
        // inner part.
        if (x < 0 || x >= FNx) continue;
        for (int32_t l = 0; l < n; ++l) {
          const int32_t y = m.Y - r + l;
          if (y < 0 || y >= FNy) continue;
          const double kv = K[static_cast<size_t>(k) * static_cast<size_t>(n) + static_cast<size_t>(l)];
          sumK += kv;
          if (fret) sumE += FilterAt(FFRETFilterData.Values, x, y) * kv;
          if (stoi) sumS += FilterAt(FStoiFilterData.Values, x, y) * kv;
        }
      }
      const double norm = sumK > 1e-6 ? sumK : 1e-6;
      m.FilterValueFRETEff = sumE / norm;
      m.FilterValueStoi = sumS / norm;
      // The limits themselves are accepted. The value is a kernel-weighted mean in which NaN and
      // negative pixels count as 0 and pull it down.
      if (fret && (m.FilterValueFRETEff < FFRETFilterData.Min || m.FilterValueFRETEff > FFRETFilterData.Max))
        m.isValid = false;
      if (stoi && (m.FilterValueStoi < FStoiFilterData.Min || m.FilterValueStoi > FStoiFilterData.Max))
        m.isValid = false;
    }
  } catch (const std::exception&) {
    // Marks set before the exception remain, and FindSpots goes on with the spots still valid.
    FLastError += " Exception in Filterfunction";
  }
}

}  // namespace vsk
