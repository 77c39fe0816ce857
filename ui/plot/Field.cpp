/*
 * Holds a raster of float cells over a rectangle of data and turns it into what drawing needs: the
 * cell at a position, a place on the colour scale, or a smoothed value per pixel. Update or the
 * size, extent and cell setters fill it, and RecalcStatistics builds the extremes and the sorted
 * list that GetColorPrc ranks against. PrepareSmoothing has to run before DoRCSmoothing or
 * DoDeviceSmoothingOnProcessor, because it makes the weights, offsets and norm they share. Both
 * write the pixel image that GetZSmooth and InterpolZRC read. Cells and smoothed pixels lie column
 * by column, so neighbours along y are adjacent in memory.
 */
#include "ui/plot/Field.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "foundation/CommonFunctions.h"
#include "foundation/WorkerPool.h"
#include "platform/Rounding.h"
#include "platform/Text.h"
#include "ui/plot/Axis.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/GridMapping.h"

namespace vsk {

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// The cell of a position in cells from the raster's start: truncated toward zero, then limited
// to 0 … count − 1 (NaN gives the first cell).
inline int32_t TruncatedCell(double v, int32_t count) {
  // Written as a negated comparison so that NaN lands here too.
  if (!(v > 0) || count <= 0) return 0;
  // Limiting before the cast keeps it in the range of int32_t, however far outside the raster the
  // position lies.
  if (v >= count - 1) return count - 1;
  return static_cast<int32_t>(v);
}

// The nearest cell, halves to the even neighbour, limited the same way.
inline int32_t RoundedCell(double v, int32_t count) {
  if (!(v > 0) || count <= 0) return 0;
  if (v >= count - 1) return count - 1;
  // In the default rounding mode 2.5 gives cell 2 and 3.5 gives cell 4.
  return static_cast<int32_t>(std::nearbyint(v));
}

std::string Quoted(const std::string& name) {
  return "\"" + name + "\"";
}

}  // namespace

TField::TField(TColor AColor, std::string AName, TVMRObject* AVMRObject, TCoordinateGrid* AClient,
               TVMRPlot* AVMRPlot, TColor AWhiteColor)
    : TPlotData(AColor, std::move(AName), AVMRObject, AClient, AVMRPlot, AWhiteColor) {}

bool TField::GetHasData() const {
  return FNumX > 0 && FNumY > 0;
}

// The extents, cell sizes, extremes and sorted values stay; GetHasData turns false through the two
// counts.
void TField::Clear() {
  FNumX = FNumY = 0;
  FZ.clear();
}

// --- filling -------------------------------------------------------------------------------

bool TField::Update(std::span<const std::vector<float>> AField, double AXMin, double AXMax, double AYMin,
                    double AYMax, double ASmoothing) {
  const size_t numX = AField.empty() ? 0 : AField.size();
  // The first column sets the number of rows. Later columns may be longer, and what they hold
  // beyond that is ignored.
  const size_t numY = numX == 0 ? 0 : AField[0].size();
  // The cell count is tested by division, because the product numX * numY could itself overflow.
  if (numX > static_cast<size_t>(INT32_MAX) || numY > static_cast<size_t>(INT32_MAX) ||
      (numY != 0 && numX > std::vector<float>().max_size() / numY)) {
    plotbox::LogWarning("TField: Update of " + Quoted(FName) + " refused: " + std::to_string(numX) + " × " +
                        std::to_string(numY) + " cells");
    return false;
  }
  for (size_t i = 0; i < numX; ++i) {
    if (AField[i].size() < numY) {
      plotbox::LogWarning("TField: Update of " + Quoted(FName) + " refused: column " + std::to_string(i) +
                          " holds " + std::to_string(AField[i].size()) + " values for " +
                          std::to_string(numY) + " rows");
      return false;
    }
  }
  if (numX == 0) {
    SetSmoothing(ASmoothing);
  } else {
    // Storing also marks the smoothing as not prepared, which a new raster needs in any case: the
    // kernel's offsets are multiples of the cell size.
    StoreSmoothing(ASmoothing);  // the statistics follow the new raster below
  }
  FMinX = AXMin;
  FMaxX = AXMax;
  FMinY = AYMin;
  FMaxY = AYMax;
  FNumX = static_cast<int32_t>(numX);
  if (numX == 0) {
    FNumY = 0;
    FZ.clear();
    return true;
  }
  FNumY = static_cast<int32_t>(numY);
  // The extents are the outer edges of the raster, not cell centres: 0 to 10 with 5 cells gives
  // cells of width 2.
  FResolX = (AXMax - AXMin) / FNumX;
  FResolY = (AYMax - AYMin) / FNumY;
  // Cell (i, j) lies at i * FNumY + j; in a raster of 3 × 4 cells, cell (2, 1) is entry 9.
  FZ.resize(numX * numY);
  for (size_t i = 0; i < numX; ++i)
    std::copy_n(AField[i].begin(), numY, FZ.begin() + static_cast<ptrdiff_t>(i * numY));
  RecalcStatistics();
  return true;
}

// Cells present in both the old and the new raster keep their values, new ones are 0. A new raster
// is laid out because every column's start depends on the number of rows: going from 2 × 3 to 2 ×
// 4 moves cell (1, 0) from entry 3 to entry 4. The statistics are not recomputed.
void TField::ResizeRaster(int32_t numX, int32_t numY) {
  const auto nx = static_cast<size_t>(numX), ny = static_cast<size_t>(numY);
  std::vector<float> z(nx * ny, 0.0f);
  const size_t keepX = std::min<size_t>(nx, static_cast<size_t>(FNumX)),
               keepY = std::min<size_t>(ny, static_cast<size_t>(FNumY));
  const auto oldY = static_cast<size_t>(FNumY);
  if (FZ.size() >= static_cast<size_t>(FNumX) * oldY)
    for (size_t i = 0; i < keepX; ++i)
      std::copy_n(FZ.begin() + static_cast<ptrdiff_t>(i * oldY), keepY,
                  z.begin() + static_cast<ptrdiff_t>(i * ny));
  FZ = std::move(z);
  FNumX = numX;
  FNumY = numY;
}

// On an empty field SetNumX(4) stores the count but no cells yet; SetNumY(3) then creates 12
// zeros. The opposite order ends the same way.
void TField::SetNumX(int32_t Value) {
  if (Value <= 0) {
    Clear();
    return;
  }
  ResizeRaster(Value, FNumY);
  FollowExtentX();
}

void TField::SetNumY(int32_t Value) {
  if (Value <= 0) {
    Clear();
    return;
  }
  ResizeRaster(FNumX, Value);
  FollowExtentY();
}

void TField::SetMinX(double Value) {
  FMinX = Value;
  FollowExtentX();
}

void TField::SetMaxX(double Value) {
  FMaxX = Value;
  FollowExtentX();
}

void TField::SetMinY(double Value) {
  FMinY = Value;
  FollowExtentY();
}

void TField::SetMaxY(double Value) {
  FMaxY = Value;
  FollowExtentY();
}

void TField::FollowExtentX() {
  // The extent leads and the cell size follows. Without cells the old size stays, as there is
  // nothing to divide by.
  if (FNumX > 0) FResolX = (FMaxX - FMinX) / FNumX;
}

void TField::FollowExtentY() {
  if (FNumY > 0) FResolY = (FMaxY - FMinY) / FNumY;
}

// Here the cell size leads and the maximum moves: with a minimum of 0 and 10 cells, −0.5 is taken
// as 0.5 and the maximum becomes 5. The number of cells has to be set first: without cells the
// maximum falls onto the minimum, and a later SetNumX would derive a size of 0.
void TField::SetResolX(double Value) {
  FResolX = std::fabs(Value);
  FMaxX = FMinX + FNumX * FResolX;
}

void TField::SetResolY(double Value) {
  FResolY = std::fabs(Value);
  FMaxY = FMinY + FNumY * FResolY;
}

void TField::SetZ(int32_t i, int32_t j, float Value) {
  if (i >= 0 && i < FNumX && j >= 0 && j < FNumY) {
    // The factors are widened before multiplying, since the product can exceed 32 bits. Extremes
    // and sorted values do not follow a single cell; RecalcStatistics brings them up to date.
    FZ[static_cast<size_t>(i) * static_cast<size_t>(FNumY) + static_cast<size_t>(j)] = Value;
    return;
  }
  plotbox::LogWarning("TField: SetZ of " + Quoted(FName) + " refused: cell (" + std::to_string(i) + ", " +
                      std::to_string(j) + ") outside the raster of " + std::to_string(FNumX) + " × " +
                      std::to_string(FNumY) + " cells");
}

float TField::GetZ(int32_t i, int32_t j) const {
  if (FNumX <= 0 || FNumY <= 0) return kNaNf;
  // Positions outside read the nearest edge cell, so DoRCSmoothing sees the border values
  // continued beyond the raster.
  const auto ci = static_cast<size_t>(std::clamp(i, 0, FNumX - 1));
  const auto cj = static_cast<size_t>(std::clamp(j, 0, FNumY - 1));
  return FZ[ci * static_cast<size_t>(FNumY) + cj];
}

void TField::SetZSmooth(int32_t i, int32_t j, float Value) {
  const int64_t h = FZSmoothHeight;
  // The test of j against the height matters by itself: a larger j could still fall inside the
  // array, but in the next pixel column.
  if (h > 0 && i >= 0 && j >= 0 && j < h && static_cast<size_t>(i * h + j) < FZSmooth.size()) {
    FZSmooth[static_cast<size_t>(i * h + j)] = Value;
    return;
  }
  plotbox::LogWarning("TField: SetZSmooth of " + Quoted(FName) + " refused: pixel (" + std::to_string(i) +
                      ", " + std::to_string(j) + ") is not held");
}

float TField::GetZSmooth(int32_t i, int32_t j) const {
  const int64_t h = FZSmoothHeight;
  if (h <= 0) return kNaNf;
  // The width is not stored; it follows from the size and the height of the image.
  const int64_t columns = static_cast<int64_t>(FZSmooth.size()) / h;
  if (columns <= 0) return kNaNf;
  const int64_t ci = std::clamp<int64_t>(i, 0, columns - 1), cj = std::clamp<int64_t>(j, 0, h - 1);
  return FZSmooth[static_cast<size_t>(ci * h + cj)];
}

float TField::GetXr(int32_t Index) const {
  // Unlike GetZ, a position outside gives NaN and not the nearest entry, as an offset from the
  // other end of the kernel would be misleading.
  return Index >= 0 && static_cast<size_t>(Index) < FXr.size() ? FXr[static_cast<size_t>(Index)] : kNaNf;
}

float TField::GetYr(int32_t Index) const {
  return Index >= 0 && static_cast<size_t>(Index) < FYr.size() ? FYr[static_cast<size_t>(Index)] : kNaNf;
}

void TField::SetXr(int32_t Index, float Value) {
  // A position outside is ignored without a log entry. Values set here last until PrepareSmoothing
  // rebuilds the offsets.
  if (Index >= 0 && static_cast<size_t>(Index) < FXr.size()) FXr[static_cast<size_t>(Index)] = Value;
}

void TField::SetYr(int32_t Index, float Value) {
  if (Index >= 0 && static_cast<size_t>(Index) < FYr.size()) FYr[static_cast<size_t>(Index)] = Value;
}

// --- statistics ----------------------------------------------------------------------------

void TField::RecalcStatistics() {
  // NaN cells have no place on the colour scale: they stay out of the sorted values as they
  // stay out of the extremes (they would break the ordering and its bisection).
  FSorted.clear();
  FSorted.reserve(FZ.size());
  double lo = 0, hi = 0, sum = 0, squares = 0;
  for (const float z : FZ) {
    if (std::isnan(z)) continue;
    const double v = z;
    // The first value sets both extremes, so the initial zeros do not widen the range of a field
    // that lies wholly above or below 0. They remain when every cell is NaN.
    if (FSorted.empty()) {
      lo = hi = v;
    } else {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    FSorted.push_back(v);
    sum += v;
    squares += v * v;
  }
  FMinZ = lo;
  FMaxZ = hi;
  if (!FSorted.empty()) {
    const auto n = static_cast<double>(FSorted.size());
    FMeanZ = sum / n;
    FSTDevZ = std::sqrt(std::fabs(squares / n - FMeanZ * FMeanZ));
  } else {
    FMeanZ = FSTDevZ = 0;
  }
  std::sort(FSorted.begin(), FSorted.end());
  // A value closer than 1/16384 of the range to the one below it goes: removing from the top
  // down compares every value with its original neighbour, so a run of close values collapses
  // onto its smallest member.
  const double step = (FMaxZ - FMinZ) / 16384;
  // The distance is measured to the direct neighbour, dropped or not. With a step of 1, the values
  // 0, 0.6, 1.2, 5 keep 0 and 5: 1.2 goes although it is more than 1 above 0, because 0.6 is close
  // below it. In a uniform field the step is 0 and nothing goes.
  size_t kept = FSorted.empty() ? 0 : 1;
  double below = FSorted.empty() ? 0 : FSorted[0];
  for (size_t p = 1; p < FSorted.size(); ++p) {
    const double v = FSorted[p];
    if (!(v - below < step)) FSorted[kept++] = v;  // kept ≤ p: what is still to come stays
    below = v;
  }
  FSorted.resize(kept);
}

// --- values --------------------------------------------------------------------------------

int32_t TField::CellX(double X) const {
  // With a minimum of 0 and cells of width 2, five in number, X = 5 gives 2.5 and cell 2; X = 11
  // gives the last cell, 4.
  return TruncatedCell((X - FMinX) / FResolX, FNumX);
}

int32_t TField::CellY(double Y) const {
  return TruncatedCell((Y - FMinY) / FResolY, FNumY);
}

double TField::InterpolZ(double X, double Y) const {
  if (FNumX <= 0 || FNumY <= 0) return std::numeric_limits<double>::quiet_NaN();
  // The value of the cell that holds the position, without blending its neighbours; outside the
  // raster the edge cell answers.
  return GetZ(CellX(X), CellY(Y));
}

double TField::InterpolZRC(double X, double Y, int32_t XI, int32_t YI) const {
  // XI and YI are pixels of the smoothed image and count only with smoothing on; X and Y count
  // only without it. With smoothing on, an image must have been computed before, else the answer
  // is NaN.
  return FSmoothing <= 0 ? InterpolZ(X, Y) : GetZSmooth(XI, YI);
}

double TField::InterpolZLight(double X, double Y) const {
  if (FNumX <= 0 || FNumY <= 0) return std::numeric_limits<double>::quiet_NaN();
  auto nearest = [this](double x, double y) {
    return static_cast<double>(
        GetZ(RoundedCell((x - FMinX) / FResolX, FNumX), RoundedCell((y - FMinY) / FResolY, FNumY)));
  };
  // Smooths a single position directly from the raster, with n² samples and no need for the pixel
  // image. The kernel must have been prepared: while it is empty the sum has no terms and the
  // result is 0.
  if (FSmoothing <= 0) return nearest(X, Y);
  const size_t n = std::min({FSmoothie.size(), FXr.size(), FYr.size()});
  double sum = 0;
  for (size_t j = 0; j < n; ++j)
    for (size_t i = 0; i < n; ++i) sum += nearest(X + FXr[i], Y + FYr[j]) * FSmoothie[i] * FSmoothie[j];
  // FNrm is the sum of all weight products, so a flat field keeps its value.
  return FNrm > 0 ? sum / FNrm : sum;
}

double TField::GetColorPrc(double Z) const {
  if (std::isnan(Z)) return std::numeric_limits<double>::quiet_NaN();
  const size_t n = FSorted.size();
  // The rank: the position of the last sorted value below Z, which is what the bisection
  // between the ends finds (sorted[r] < Z ≤ sorted[r + 1]).
  double rankPart = 0;
  // lower_bound needs the ascending, NaN-free list that RecalcStatistics leaves. The test on the
  // first value guarantees a result of at least 1, so the subtraction below cannot wrap.
  if (n >= 2 && FSorted[0] < Z) {
    const size_t r =
        Z >= FSorted[n - 1]
            ? n - 1
            : static_cast<size_t>(std::lower_bound(FSorted.begin(), FSorted.end(), Z) - FSorted.begin()) - 1;
    rankPart = 0.25 * static_cast<double>(r) / static_cast<double>(n - 1);
  }
  // A uniform field divides 0 by 0 for its own value, which is taken as 0.
  double q = (Z - FMinZ) / (FMaxZ - FMinZ);
  q = std::isnan(q) ? 0 : std::clamp(q, 0.0, 1.0);
  // A quarter of the scale goes by rank and three quarters by value. With sorted values 0, 1, 2,
  // 10 and Z = 2, the rank is 1, giving 0.25 · 1/3 ≈ 0.083, and the value part is 0.75 · 0.2 =
  // 0.15, together about 0.233. The minimum gives 0 and the maximum 1.
  return rankPart + 0.75 * q;
}

// --- smoothing -----------------------------------------------------------------------------

void TField::StoreSmoothing(double Value) {
  FSmoothing = Value;
  FSmoothingPrepared = false;
}

void TField::SetSmoothing(double Value) {
  StoreSmoothing(Value);
  RecalcStatistics();
}

void TField::PrepareSmoothing() {
  // Cheap to call before each drawing once prepared; StoreSmoothing drops the flag when the radius
  // or the raster changes.
  if (FSmoothingPrepared) return;
  // NaN needs its own test, since clamp would pass it through.
  SetSmoothing(std::isnan(FSmoothing) ? 0 : std::clamp(FSmoothing, 0.0, kMaxSmoothing));
  int32_t p = RoundToInt32(6 * FSmoothing);
  // An even number of intervals gives the kernel a sample exactly in its centre: a radius of 1.5
  // cells gives 9, raised to 10, hence 11 samples from −1.5 to 1.5 cells in steps of 0.3.
  if (p % 2 != 0) ++p;
  if (p == 0) {
    // A radius of at most 1/12 cell leaves the kernel without an interval (its formula would
    // divide by zero): the field is drawn without smoothing.
    FSmoothing = 0;
    // FSmoothingPrepared stays false on this path, so both smoothing passes leave early.
    FSmoothPixels = 0;
    FSmoothie.clear();
    FXr.clear();
    FYr.clear();
    FNrm = 0;
    return;
  }
  // The count is kept in 8 bits, so kMaxSmoothing must stay at about 42 or below for p not to
  // exceed 255.
  FSmoothPixels = static_cast<uint8_t>(p);
  const int32_t half = p / 2;
  const auto n = static_cast<size_t>(p) + 1;
  // The weights depend on the sample count alone and are reused while it stays the same; the
  // offsets below also depend on the radius and the cell size and are made anew.
  if (FSmoothie.size() != n) {
    FSmoothie.resize(n);
    for (size_t i = 0; i < n; ++i) {
      // The exponent runs from −4 to 4 over the kernel, so the weight is 1 in the centre and about
      // 1e-7 at both ends.
      const double e = 4.0 * (static_cast<double>(i) - half) / half;
      FSmoothie[i] = std::exp(-(e * e));
    }
  }
  FXr.resize(n);
  FYr.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double offset = FSmoothing / half * (static_cast<double>(i) - half);
    FXr[i] = static_cast<float>(offset * FResolX);
    FYr[i] = static_cast<float>(offset * FResolY);
  }
  float norm = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) norm = static_cast<float>(norm + FSmoothie[i] * FSmoothie[j]);
  // The sum is rounded to single precision after each addition, so adding it up in double could
  // give a slightly different norm.
  FNrm = norm;
  FSmoothingPrepared = true;
}

void TField::DoRCSmoothing(const TCoordinateGrid& ParentCoordGrid) {
  // Without cells or a prepared kernel the previous image stays as it is.
  if (FZ.empty() || !FSmoothingPrepared) return;
  const int32_t w = std::max(0, ParentCoordGrid.DrawRect().Width()),
                h = std::max(0, ParentCoordGrid.DrawRect().Height());
  const auto uw = static_cast<size_t>(w), uh = static_cast<size_t>(h);
  FZSmooth.assign(uw * uh, 0.0f);
  FZSmoothHeight = h;
  if (w == 0 || h == 0) return;

  std::vector<double> columnX(uw), rowY(uh);
  for (size_t c = 0; c < uw; ++c) columnX[c] = ParentCoordGrid.ClientToX(static_cast<double>(c));
  for (size_t r = 0; r < uh; ++r) rowY[r] = ParentCoordGrid.ClientToY(static_cast<double>(r));
  const size_t n = std::min({FSmoothie.size(), FXr.size(), FYr.size()});
  // The two-dimensional kernel is a product of two one-dimensional ones, so each pass divides by
  // this one-dimensional sum instead of FNrm.
  double t = 0;
  for (size_t i = 0; i < n; ++i) t += FSmoothie[i];
  if (!(t > 0)) return;

  // Along x, one pixel row at a time; the temporary holds the rectangle column by column, so
  // that the pass along y reads each column in one run.
  std::vector<float> along(uw * uh, 0.0f);
  // Each task writes the entries of its own pixel row and reads shared data that stays unchanged,
  // so no lock is needed. The pass along y reads across rows and must not begin before all of them
  // are done.
  ParallelFor(h, [&](int64_t row, int32_t) {
    const auto r = static_cast<int32_t>(row);
    const int32_t j = TruncatedCell((rowY[static_cast<size_t>(r)] - FMinY) / FResolY, FNumY);
    for (size_t c = 0; c < uw; ++c) {
      double s = 0;
      for (size_t i = 0; i < n; ++i)
        s += GetZ(TruncatedCell((columnX[c] + FXr[i] - FMinX) / FResolX, FNumX), j) * FSmoothie[i];
      along[c * uh + static_cast<size_t>(r)] = static_cast<float>(s / t);
    }
  });
  const gridmap::TDirection y = gridmap::YDirectionOf(ParentCoordGrid);
  ParallelFor(w, [&](int64_t c, int32_t) {
    const float* column = along.data() + static_cast<size_t>(c) * uh;
    for (size_t r = 0; r < uh; ++r) {
      double s = 0;
      for (size_t i = 0; i < n; ++i) {
        // The offset is added in data units and the result mapped back to a pixel row, so the
        // width follows the axis even when it is logarithmic. Rows beyond the rectangle repeat its
        // edge: in a height of 400, row 405 reads 399.
        const int32_t k = std::clamp(gridmap::YClient(y, rowY[r] + FYr[i]), 0, h - 1);
        s += column[k] * FSmoothie[i];
      }
      FZSmooth[static_cast<size_t>(c) * uh + r] = static_cast<float>(s / t);
    }
  });
}

void TField::DoDeviceSmoothingOnProcessor(const TCoordinateGrid& ParentCoordGrid) {
  const int32_t w = std::max(0, ParentCoordGrid.DrawRect().Width()),
                h = std::max(0, ParentCoordGrid.DrawRect().Height());
  const auto uw = static_cast<size_t>(w), uh = static_cast<size_t>(h);
  // The image is filled with NaN first, so where the next test leaves early it holds no values,
  // rather than the previous picture.
  FZSmooth.assign(uw * uh, std::numeric_limits<float>::quiet_NaN());
  FZSmoothHeight = h;
  if (FZ.empty() || !FSmoothingPrepared || w == 0 || h == 0 || !(FNrm > 0)) return;
  const size_t n = std::min({FSmoothie.size(), FXr.size(), FYr.size()});
  const auto ny = static_cast<size_t>(FNumY);

  // The raster cell of every sample point around every pixel column and row, -1 outside, found
  // in single precision and truncated toward zero as the kernel finds them.
  const auto cellsOf = [n](size_t count, const std::vector<float>& offsets, float min, float resol,
                           int32_t cells, auto position) {
    std::vector<int32_t> out(count * n);
    for (size_t p = 0; p < count; ++p) {
      const float at = static_cast<float>(position(p));
      for (size_t i = 0; i < n; ++i) {
        const float cell = (at + offsets[i] - min) / resol;
        // The comparison precedes the cast, so NaN and far positions give −1. Truncation puts a
        // sample up to one cell before the start, such as −0.4, into cell 0.
        out[p * n + i] = cell > -1.0f && cell < static_cast<float>(cells) ? static_cast<int32_t>(cell) : -1;
      }
    }
    return out;
  };
  const std::vector<int32_t> columns =
      cellsOf(uw, FXr, static_cast<float>(FMinX), static_cast<float>(FResolX), FNumX,
              [&](size_t c) { return ParentCoordGrid.ClientToX(static_cast<double>(c)); });
  const std::vector<int32_t> rows =
      cellsOf(uh, FYr, static_cast<float>(FMinY), static_cast<float>(FResolY), FNumY,
              [&](size_t r) { return ParentCoordGrid.ClientToY(static_cast<double>(r)); });

  // The kernel's weight matrix is the product of the weights over the norm: first along x, for
  // every pixel column and raster row, then along y over those sums.
  std::vector<double> along(uw * ny);
  // Splitting the kernel costs n samples per pixel in each pass instead of n² in one. These sums
  // stay undivided, because FNrm already covers both directions.
  ParallelFor(w, [&](int64_t column, int32_t) {
    const auto c = static_cast<size_t>(column);
    for (size_t j = 0; j < ny; ++j) {
      double s = 0;
      for (size_t i = 0; i < n; ++i)
        if (const int32_t cell = columns[c * n + i]; cell >= 0)
          s += FZ[static_cast<size_t>(cell) * ny + j] * FSmoothie[i];
      along[c * ny + j] = s;
    }
  });
  ParallelFor(w, [&](int64_t column, int32_t) {
    const auto c = static_cast<size_t>(column);
    for (size_t r = 0; r < uh; ++r) {
      double s = 0;
      for (size_t j = 0; j < n; ++j)
        if (const int32_t cell = rows[r * n + j]; cell >= 0)
          s += along[c * ny + static_cast<size_t>(cell)] * FSmoothie[j];
      // Samples outside the raster added nothing, yet the full norm divides, so values fade toward
      // 0 at the raster's border, where DoRCSmoothing continues the edge cells instead.
      FZSmooth[c * uh + r] = static_cast<float>(s / FNrm);
    }
  });
}

// --- text ----------------------------------------------------------------------------------

std::string TField::GetAsText(bool DoDataCaptions, bool DoColumnHeaders) const {
  std::string text = TPlotData::GetAsText(DoDataCaptions, DoColumnHeaders);
  if (DoColumnHeaders) {
    const TAxis* xAxis = FClient ? FClient->XAxis() : nullptr;
    const TAxis* yAxis = FClient ? FClient->YAxis() : nullptr;
    text += "\r\n#X = " + (xAxis ? xAxis->Title() : std::string()) + " [" +
            (xAxis ? xAxis->AxUnit() : std::string()) + "]; [" + SafeFloatToStr(FMinX) + " - " +
            SafeFloatToStr(FMaxX) + "] Resolution = " + SafeFloatToStr(FResolX);
    text += "\r\n#Y = " + (yAxis ? yAxis->Title() : std::string()) + " [" +
            (yAxis ? yAxis->AxUnit() : std::string()) + "] [" + SafeFloatToStr(FMinY) + " - " +
            SafeFloatToStr(FMaxY) + "] Resolution = " + SafeFloatToStr(FResolY);
  }
  std::string row;
  // One text line per raster row with x running across, although the cells are stored by column;
  // the first line belongs to the lowest row index.
  for (int32_t j = 0; j < FNumY; ++j) {
    row.clear();
    for (int32_t i = 0; i < FNumX; ++i) {
      row += '\t';
      row += SafeFloatToStr(GetZ(i, j));
    }
    text += "\r\n";
    text += Trimmed(row);
  }
  return text;
}

}  // namespace vsk
