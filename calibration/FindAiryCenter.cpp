/*
 * Locates the centre of a ring pattern by scoring candidate centres on a binned, normalised copy
 * of an image. SetBitmap has to run first, since it builds the matrix and sizes every result set's
 * histogram; Iterate then fills one result set per search, and the getters read the set with the
 * highest score. HistogramCenter supplies that score to the searches and to EstimateCenter, which
 * resets all scores and reuses result set 0, so a search's centre has to be read before it is
 * called.
 */
#include "calibration/FindAiryCenter.h"

#include "foundation/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <random>

namespace vsk {

TFindAiryCenter::TFindAiryCenter()
    : FSeed(static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count())) {
  SetScanRange(0);
}

// Every histogram gets exactly FScanRange bins, and HistogramCenter relies on that when it checks
// its bin indices against FScanRange alone.
void TFindAiryCenter::SetScanRange(int32_t Value) {
  FScanRange = std::max(Value, 0);
  for (TResultSet& set : FResultSets) set.FHisto.assign(size_t(FScanRange), 0);
}

void TFindAiryCenter::SetBitmap(const QImage& Bitmap, int32_t Binning) {
  FBinning = Binning >= 1 ? Binning : 1;
  const QImage image = Bitmap.depth() == 32 ? Bitmap : Bitmap.convertToFormat(QImage::Format_RGB32);
  FWidth = image.isNull() ? 0 : image.width() / FBinning;
  FHeight = image.isNull() ? 0 : image.height() / FBinning;
  FMatrix.assign(size_t(FWidth) * size_t(FHeight), 0);
  for (int32_t r = 0; r < FHeight * FBinning; ++r) {
    const uint8_t* p = image.constScanLine(r) + 2;
    double* column = FMatrix.data() + r / FBinning;
    for (int32_t cell = 0; cell < FWidth; ++cell) {
      double sum = 0;
      for (int32_t k = 0; k < FBinning; ++k, p += 4) sum += *p;
      // Cells of one image row lie FHeight apart in the column-major matrix, and FBinning image
      // rows add into the same cells.
      column[size_t(cell) * FHeight] += sum;
    }
  }
  SetScanRange(std::max(FWidth, FHeight) / 4);
  double largest = 0;
  for (double v : FMatrix) largest = std::max(largest, v);
  // Cell sums are whole numbers, so a largest sum below 1 means a black picture; dividing by 1
  // then keeps it at zero.
  const double divisor = largest < 1 ? 1 : largest;
  for (double& v : FMatrix) v /= divisor;
}

double TFindAiryCenter::HistogramCenter(double Cx, double Cy, TResultSet& Set) const {
  std::fill(Set.FHisto.begin(), Set.FHisto.end(), 0.0);
  // Without bins there is no spread to measure (and nothing to divide by).
  if (FScanRange <= 0 || FWidth <= 0 || FHeight <= 0) return 0;
  double* bins = Set.FHisto.data();
  const auto cx = static_cast<int64_t>(std::nearbyint(Cx)), cy = static_cast<int64_t>(std::nearbyint(Cy));
  const int64_t i0 = std::max<int64_t>(0, cx - FScanRange),
                i1 = std::min<int64_t>(FWidth - 1, cx + FScanRange);
  const int64_t j0 = std::max<int64_t>(0, cy - FScanRange),
                j1 = std::min<int64_t>(FHeight - 1, cy + FScanRange);
  for (int64_t i = i0; i <= i1; ++i) {
    const double dx = Cx - double(i);
    const double* column = FMatrix.data() + size_t(i) * FHeight;
    for (int64_t j = j0; j <= j1; ++j) {
      const double dy = Cy - double(j);
      const double d = std::sqrt(dx * dx + dy * dy);
      const auto r = static_cast<int64_t>(std::nearbyint(d));
      // The division by d + 1 offsets the growing number of cells in wider rings, and three
      // neighbouring bins smooth the rounding: a cell of 0.8 at distance 3 adds 0.2 to bins 2, 3
      // and 4.
      const double add = column[j] / (d + 1);
      if (r - 1 >= 0 && r - 1 < FScanRange) bins[r - 1] += add;
      if (r < FScanRange) bins[r] += add;
      if (r + 1 < FScanRange) bins[r + 1] += add;
    }
  }
  const double n = FScanRange;
  const double mean = std::accumulate(Set.FHisto.begin(), Set.FHisto.end(), 0.0) / n;
  double squares = 0;
  for (double b : Set.FHisto) squares += (mean - b) * (mean - b);
  // The root is divided by n, not the sum under it: bins 1 and 3 give sqrt(2) / 2 = 0.71. Values
  // therefore compare only between histograms of equal length.
  return std::sqrt(squares) / n;
}

bool TFindAiryCenter::HasStructure() const {
  if (FMatrix.empty()) return false;
  const auto [lo, hi] = std::minmax_element(FMatrix.begin(), FMatrix.end());
  return *hi > *lo;
}

void TFindAiryCenter::Iterate(int32_t MaxIter, double XInit, double YInit) {
  double x0, y0;
  if (XInit < 0 || YInit < 0) {
    const double t = FIntensityThresholdPrc / 100.0;
    double sw = 0, sx = 0, sy = 0;
    for (int32_t i = 0; i < FWidth; ++i)
      for (int32_t j = 0; j < FHeight; ++j) {
        // Clipping gives all cells above the threshold the same pull: at 5 percent a cell of 0.05
        // or 1.0 weighs the same, and one of 0.025 a sixteenth of that.
        const double c = std::min(Matrix(i, j), t);
        const double w = c * c * c * c;
        sw += w;
        sx += w * i;
        sy += w * j;
      }
    // Without light the centroid is 0/0: the middle of the matrix stands in for it.
    x0 = sw > 0 ? sx / sw : std::max(FWidth - 1, 0) / 2.0;
    y0 = sw > 0 ? sy / sw : std::max(FHeight - 1, 0) / 2.0;
  } else {
    x0 = XInit / FBinning;
    y0 = YInit / FBinning;
  }
  const int32_t steps = MaxIter / 10;
  const bool searchable = HasStructure() && FScanRange > 0;
  // Searches may run side by side because each writes only its own result set and owns its
  // generator; the seed depends on k, not on the thread.
  auto search = [&](int64_t k) {
    TResultSet& set = FResultSets[size_t(k)];
    set.FBest = 0;
    set.FFoundX = x0;
    set.FFoundY = y0;
    if (!searchable) return;
    std::mt19937_64 random(FSeed + uint64_t(k));
    std::normal_distribution<double> normal(0.0, 1.0);
    double sigma = 5.0 / FBinning;
    for (int32_t s = 0; s < steps; ++s) {
      double x = 0, y = 0;
      for (int32_t draw = 0; draw < kMaxRedraws; ++draw) {
        x = set.FFoundX + sigma * normal(random);
        y = set.FFoundY + sigma * normal(random);
        if (x >= 0 && x < FWidth && y >= 0 && y < FHeight) break;
      }
      x = std::clamp(x, 0.0, double(FWidth - 1));
      y = std::clamp(y, 0.0, double(FHeight - 1));
      const double v = HistogramCenter(x, y, set);
      if (v > set.FBest) {
        set.FBest = v;
        set.FFoundX = x;
        set.FFoundY = y;
      } else {
        // The step narrows only after a candidate that brings no gain; ten of those shrink it to
        // about 35 percent.
        sigma *= 0.9;
      }
    }
  };
  if (searchable && steps > 0)
    TWorkerPool::Instance().For(kSearches, [&](int64_t k, int32_t) { search(k); });
  else
    for (int64_t k = 0; k < kSearches; ++k) search(k);
}

const TFindAiryCenter::TResultSet& TFindAiryCenter::BestResultSet() const {
  size_t best = 0;
  for (size_t k = 1; k < FResultSets.size(); ++k)
    if (FResultSets[k].FBest > FResultSets[best].FBest) best = k;
  return FResultSets[best];
}

double TFindAiryCenter::CenterX() const {
  // Cell 10 at binning 4 covers pixels 40 to 43 and gives 42; EstimateCenter applies the inverse.
  return BestResultSet().FFoundX * FBinning + FBinning / 2.0;
}

double TFindAiryCenter::CenterY() const {
  return BestResultSet().FFoundY * FBinning + FBinning / 2.0;
}

double TFindAiryCenter::EstimateCenter(double Cx, double Cy) {
  for (TResultSet& set : FResultSets) set.FBest = 0;
  const double half = FBinning / 2.0;
  return HistogramCenter((Cx - half) / FBinning, (Cy - half) / FBinning, FResultSets[0]);
}

double TFindAiryCenter::GetHisto(int32_t Channel) const {
  const TResultSet& set = BestResultSet();
  if (Channel < 0 || size_t(Channel) >= set.FHisto.size()) return 0;
  return set.FHisto[size_t(Channel)];
}

int32_t TFindAiryCenter::HistoLength() const {
  return static_cast<int32_t>(BestResultSet().FHisto.size());
}

void TFindAiryCenter::MakeBitmap(QImage& Bitmap) const {
  Bitmap = QImage(FWidth, FHeight, QImage::Format_RGB32);
  if (Bitmap.isNull()) return;
  double smallest = 2147483647.0, largest = 0;
  for (double v : FMatrix) {
    smallest = std::min(smallest, v);
    largest = std::max(largest, v);
  }
  const double span = largest - smallest;
  for (int32_t j = 0; j < FHeight; ++j) {
    auto* row = reinterpret_cast<uint32_t*>(Bitmap.scanLine(j));
    for (int32_t i = 0; i < FWidth; ++i) {
      const double g = span > 0 ? std::nearbyint((Matrix(i, j) - smallest) * 255 / span) : 0;
      // 65793 is 1 + 256 + 65536, so the multiplication copies the grey level into all three
      // colour bytes.
      row[i] = uint32_t(std::clamp(g, 0.0, 255.0)) * 65793u;
    }
  }
}

}  // namespace vsk
