/*
 * Derives the four FRET correction factors from an E–S histogram and decides which of them become
 * the accepted ones. PerformCorrections drives a pass: it refreshes the backgrounds, resets the
 * chosen factor set, determines alpha and delta from the neutral histogram, recalculates, and then
 * finds beta and gamma from a line fit. UpdateCorrFactors ends the pass by replacing implausible
 * values with the accepted ones and, for the main set, taking over the rest. The main and icon
 * sets are separate, while the accepted factors and backgrounds are shared under BurstFRETCritSec
 * and the delta region and means under FRegionLock.
 */
#include "liveview/BurstFRETCorrections.h"

#include <cmath>
#include <limits>

#include "analysis/FRETData.h"

namespace vsk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both ends are included. NaN fails the comparisons, so a failed determination counts as out of
// range.
bool InRange(double v, double lo, double hi) {
  return v >= lo && v <= hi;
}

// The 3 by 3 smoothing shared by the peak searches, so that a single noisy cell is less likely to
// win.
double Box3(const TCorrelogram& C, int32_t X, int32_t Y) {
  return TwoDimCentralMovingAverage(C, X, Y, 3, 3);
}

// The pointers are borrowed from the histogrammer and may be null, so Valid must hold before any
// of them is used.
struct TESView {
  const TCorrelogram* C = nullptr;
  const THistogramParameter* E = nullptr;
  const THistogramParameter* S = nullptr;
  bool Valid() const { return C && E && S; }
};

TESView ViewOf(const THistogrammer& H) {
  return {H.GetCorr(0, 0), H.GetXPar(0), H.GetYPar(0)};
}

}  // namespace

// Points and sigmas are paired by index, and a NaN in either coordinate drops the pair. With unit
// sigmas, the points (0, 2) and (1, 3) give xm = 0.5, stt = 0.5 and sty = 0.5, hence B = 1 and A =
// (5 - 1) / 2 = 2.
void DoLinearReg(double& A, double& B, const std::vector<TRegressionPoint>& Points,
                 const std::vector<double>& Sigmas) {
  double s = 0, sx = 0, sy = 0;
  const size_t n = std::min(Points.size(), Sigmas.size());
  auto valid = [&](size_t i) { return !std::isnan(Points[i].X) && !std::isnan(Points[i].Y); };
  for (size_t i = 0; i < n; ++i) {
    if (!valid(i)) continue;
    const double w = Sigmas[i] == 0 ? 1.0 : 1.0 / (Sigmas[i] * Sigmas[i]);
    s += w;
    sx += w * Points[i].X;
    sy += w * Points[i].Y;
  }
  const double xm = s == 0 ? sx : sx / s;
  double stt = 0, sty = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!valid(i) || Sigmas[i] == 0) continue;
    const double t = (Points[i].X - xm) / Sigmas[i];
    stt += t * t;
    sty += t * Points[i].Y / Sigmas[i];
  }
  B = sty / stt;
  A = (sy - sx * B) / s;
}

// Solves the line equation for gamma at each valid point and averages the results without weights.
// For Beta = 1 the point (0.5, 2) gives (2 - 0.5 - 1) / (1 - 0.5) = 1.
double CalcGamma(double Beta, const std::vector<TRegressionPoint>& Points) {
  double sum = 0;
  int32_t n = 0;
  for (const auto& p : Points) {
    if (std::isnan(p.X) || std::isnan(p.Y)) continue;
    sum += (p.Y - Beta * p.X - 1) / (Beta - Beta * p.X);
    ++n;
  }
  return n == 0 ? 1.0 : sum / n;
}

// The counterpart of CalcGamma, solved for beta. For Gamma = 1 the divisor is 1 whatever E is, so
// the point (0.5, 2) gives beta = 1.
double CalcBeta(double Gamma, const std::vector<TRegressionPoint>& Points) {
  double sum = 0;
  int32_t n = 0;
  for (const auto& p : Points) {
    if (std::isnan(p.X) || std::isnan(p.Y)) continue;
    sum += (p.Y - 1) / (Gamma + p.X - Gamma * p.X);
    ++n;
  }
  return n == 0 ? 1.0 : sum / n;
}

// Returns a copy, so a caller can work with one consistent set after the lock is released. The
// mutex is not recursive, so this must not be called while BurstFRETCritSec is held.
TBurstFRETFactors TBurstFRETCorrections::Accepted() const {
  std::lock_guard lock(BurstFRETCritSec);
  return FAccepted;
}

void TBurstFRETCorrections::SetAccepted(const TBurstFRETFactors& F) {
  std::lock_guard lock(BurstFRETCritSec);
  FAccepted = F;
}

bool TBurstFRETCorrections::DoBackgroundCorrection(bool* Changed) {
  if (Changed) *Changed = false;
  if (!FBackgroundSource) return false;
  // All three rates are read before one is stored, so a partial failure cannot mix old and new
  // backgrounds. As PerformCorrections calls this with BurstFRETCritSec held, the source must not
  // take that lock itself.
  const auto aa = FBackgroundSource(TBurstRole::AemAex);
  const auto ad = FBackgroundSource(TBurstRole::AemDex);
  const auto dd = FBackgroundSource(TBurstRole::DemDex);
  if (!aa || !ad || !dd) return false;
  if (Changed) *Changed = *aa != FAemAexBackgr || *ad != FAemDexBackgr || *dd != FDemDexBackgr;
  FAemAexBackgr = *aa;
  FAemDexBackgr = *ad;
  FDemDexBackgr = *dd;
  return true;
}

// Takes FRegionLock itself, so a caller that already holds it would deadlock here and has to use
// the Locked variant.
int32_t TBurstFRETCorrections::CheckDonAccOccurrence(const THistogrammer& H) const {
  std::lock_guard lock(FRegionLock);
  return CheckDonAccOccurrenceLocked(H);
}

int32_t TBurstFRETCorrections::CheckDonAccOccurrenceLocked(const THistogrammer& H) const {
  const TESView v = ViewOf(H);
  if (!v.Valid()) return 3;
  const TBurstRegion delta = FDeltaRegion;
  double total = 0, donor = 0, acceptor = 0;
  for (int32_t x = 0; x < v.C->GetNumX(); ++x)
    for (int32_t y = 0; y < v.C->GetNumY(); ++y) {
      const double b = v.C->GetBins(x, y);
      const double e = v.E->BinToValue(x), s = v.S->BinToValue(y);
      total += b;
      // A cell lying in both regions counts as donor-only, because the alpha region is tested
      // first.
      if (FAlphaRegion.Contains(e, s))
        donor += b;
      else if (delta.Contains(e, s))
        acceptor += b;
    }
  // Each population needs 2 % of the total. With a total of 1000, 15 donor-only and 40
  // acceptor-only give 1, as 15 is below 20. An empty histogram gives 0, since 0 < 0 is false.
  return (donor < 0.02 * total ? 1 : 0) + (acceptor < 0.02 * total ? 2 : 0);
}

// Searches in two steps, first for the strongest S row of the alpha region and then for the E peak
// along that row. Alpha stays 0 when no peak is found.
void TBurstFRETCorrections::LeakageCorrectionMode(const THistogrammer& H, bool Main) {
  TBurstFRETFactors& set = Set(Main);
  set.Alpha = 0;
  const TESView v = ViewOf(H);
  if (!v.Valid()) return;
  const TBurstRegion& r = FAlphaRegion;
  int32_t bot = v.S->ValueToBin(r.Bottom);
  const int32_t cen = v.S->ValueToBin((r.Top + r.Bottom) / 2);
  int32_t top = v.S->ValueToBin(r.Top);
  // A region reaching outside the histogram leaves its bins at -1, which stops the search below.
  if (top - cen < cen - bot)
    ++top;
  else if (top - cen > cen - bot)
    --bot;
  const int32_t left = v.E->ValueToBin(r.Left);
  const int32_t mid = v.E->ValueToBin((r.Left + r.Right) / 2);
  const int32_t right = v.E->ValueToBin(r.Right);

  int32_t row = cen;
  double best = 0;
  for (int32_t j = 0; j < v.C->GetNumY(); ++j) {
    const double s = v.S->BinToValue(j);
    if (!InRange(s, r.Bottom, r.Top)) continue;
    // Rates a row by its average over the region's width in E, centred on the region's middle, so
    // the row is chosen before the E position of the peak is known.
    const double m = CentralMovingAverage(*v.C, mid, j, std::abs(right - left), axX);
    if (m > best) {
      best = m;
      row = j;
    }
  }
  if (top < 0 || row < 0 || bot < 0) return;

  int32_t mode = -1;
  best = 0;
  for (int32_t i = 0; i < v.C->GetNumX(); ++i) {
    if (!InRange(v.E->BinToValue(i), r.Left, r.Right)) continue;
    const double m = Box3(*v.C, i, row);
    if (m > best) {
      best = m;
      mode = i;
    }
  }
  if (mode < 0) return;
  double w = 0, m = 0;
  // Refines the peak to less than a bin by the weighted mean E of up to five columns, clipped at
  // the histogram's edges.
  for (int32_t i = std::max(0, mode - 2); i <= std::min(v.C->GetNumX() - 1, mode + 2); ++i) {
    const double wi = Box3(*v.C, i, row);
    w += wi;
    m += wi * v.E->BinToValue(i);
  }
  const double ed = w != 0 ? m / w : m;
  // Donor-only bursts should have E = 0, so their apparent E is leakage: E = 0.08 gives alpha =
  // 0.08 / 0.92, about 0.087. E = 1 would divide by zero.
  if (ed != 1) {
    set.Alpha = ed / (1 - ed);
    std::lock_guard lock(FRegionLock);
    FMeanFRET = ed;
  }
}

// Places the acceptor-only band from the S distribution itself, between its lowest occupied bin
// and halfway up to its highest peak at or below S = 0.8, and stores it for both threads before
// delta is taken from it.
void TBurstFRETCorrections::DirectExcitationCorrection(const THistogrammer& H, bool Main) {
  TBurstFRETFactors& set = Set(Main);
  set.Delta = 0;
  const TESView v = ViewOf(H);
  if (!v.Valid()) return;
  double low = 0, peak = 0.5, peakCount = 0;
  bool anyLow = false;
  for (int32_t j = 0; j < v.S->GetNumBins(); ++j) {
    const double c = v.S->GetMargDistr(j), s = v.S->BinToValue(j);
    if (!anyLow && c > 0) {
      low = s;
      anyLow = true;
    }
    if (s <= 0.8 && c > peakCount) {
      peakCount = c;
      peak = s;
    }
  }
  // The limits keep stray bursts from moving the band far. With low = 0 and peak = 0.5 it runs
  // from 0 to 0.25.
  low = std::clamp(low, -0.05, 0.2);
  peak = std::clamp(peak, 0.01, 0.5);
  double bottom = low, top = low + (peak - low) * 0.5;
  if (bottom > top) std::swap(bottom, top);
  // If the lowest occupied bin is also the peak, say at 0.1, the band would have no height, so it
  // is widened to 0.1 to 0.2.
  if (bottom == top) top = bottom + 0.1;
  TBurstRegion region;
  {
    std::lock_guard lock(FRegionLock);
    FDeltaRegion.Bottom = bottom;
    FDeltaRegion.Top = top;
    FDeltaPolygonY = {top, top, bottom, bottom, top};
    // The copy lets the mean be computed without the lock, unaffected by the other thread moving
    // the shared region meanwhile.
    region = FDeltaRegion;
  }
  // The weighted mean S of the region's strong bins is shared with the offline window.
  const double delta =
      vsk::DirectExcitationCorrection(H, [&](double E, double S) { return region.Contains(E, S); });
  set.Delta = delta;
  std::lock_guard lock(FRegionLock);
  // Inverts delta = S / (1 - S): a delta of 0.25 stands for a mean S of 0.2.
  FMeanStoich = delta / (1 + delta);
}

// Gives one point and one sigma per E column, NaN where the column is too weak, so that both
// vectors keep the column index. The return value counts the usable columns, not the vector size.
int32_t TBurstFRETCorrections::ColumnwiseCenOfMass(const THistogrammer& H,
                                                   std::vector<TRegressionPoint>& Points,
                                                   std::vector<double>& Sigmas) const {
  Points.clear();
  Sigmas.clear();
  const TESView v = ViewOf(H);
  if (!v.Valid()) return 0;
  const int32_t nx = v.C->GetNumX(), ny = v.C->GetNumY();
  auto inBand = [&](int32_t j) {
    const double s = v.S->BinToValue(j);
    // Leaves out the acceptor-only bursts at low S and the donor-only ones at high S, which do not
    // belong on the line.
    return s > 0.1 && s < 0.85;
  };
  double p = 0;
  int32_t rowR = -1;
  for (int32_t i = 0; i < nx; ++i)
    for (int32_t j = 0; j < ny; ++j) {
      if (!inBand(j)) continue;
      const double m = Box3(*v.C, i, j);
      if (m > p) {
        p = m;
        rowR = j;
      }
    }
  if (rowR < 0) rowR = ny / 2;
  int32_t valid = 0;
  for (int32_t i = 0; i < nx; ++i) {
    const auto x = static_cast<float>(v.E->BinToValue(i));
    int32_t n = 0;
    double sw = 0, sw2 = 0;
    float sws = 0;
    std::array<double, 9> rowsS{};
    // At most nine rows around the strongest one are visited, which is what rowsS has room for.
    // Widening this window means enlarging that array too.
    for (int32_t j = rowR - 4; j <= rowR + 4; ++j) {
      if (j < 0 || j >= ny || !inBand(j)) continue;
      const double w = Box3(*v.C, i, j);
      // Drops cells at or below a quarter of the highest smoothed value: with p = 40 a cell needs
      // more than 10. In an empty histogram p is 0 and no cell passes.
      if (!(w > p / 4)) continue;
      const double s = v.S->BinToValue(j);
      rowsS[n++] = s;
      sw += w;
      sw2 += w * w;
      sws += static_cast<float>(w * s);
    }
    const double mean = sw != 0 ? sws / sw : 0;
    if (sw != 0 && n > 1 && mean != 0) {
      double ss = 0;
      for (int32_t k = 0; k < n; ++k) ss += (rowsS[k] - mean) * (rowsS[k] - mean);
      const double s2 = ss / (n - 1);
      const double wm = sw / n;
      // Reduces to s2 * sw2 / (sw * sw), the variance of a weighted mean; with equal weights that
      // is the familiar s2 / n.
      const double var = s2 * (sw2 / n) / (n * wm * wm);
      Points.push_back({x, static_cast<float>(1 / mean)});
      // The line is fitted to 1/S, so the error of S is carried over by the derivative's size, 1 /
      // S².
      Sigmas.push_back(std::sqrt(var) / (mean * mean));
      ++valid;
    } else {
      Points.push_back({x, std::numeric_limits<float>::quiet_NaN()});
      Sigmas.push_back(kNaN);
    }
  }
  return valid;
}

void TBurstFRETCorrections::BetaGammaCorrection(const THistogrammer& H, bool Main) {
  std::vector<TRegressionPoint> points;
  std::vector<double> sigmas;
  // A slope needs two points. With fewer, the set keeps the beta and gamma it came with.
  if (ColumnwiseCenOfMass(H, points, sigmas) < 2) return;
  TBurstFRETFactors& set = Set(Main);
  const TBurstFRETFactors acc = Accepted();
  if (FBetaFixed) {
    set.Gamma = CalcGamma(acc.Beta, points);
    set.Beta = acc.Beta;
  } else if (FGammaFixed) {
    set.Beta = CalcBeta(acc.Gamma, points);
    set.Gamma = acc.Gamma;
  } else {
    double a = 0, b = 0;
    DoLinearReg(a, b, points, sigmas);
    // The line has a = 1 + γβ and b = (1 - γ)β, so a + b - 1 is beta and (a - 1) divided by it is
    // gamma: a = 2 and b = 0.25 give 1.25 and 0.8. PerformCorrections has reset set.Beta to 1
    // beforehand, so the product is beta itself.
    set.Beta = set.Beta * (a + b - 1);
    if (set.Beta != 0) set.Gamma = (a - 1) / (a + b - 1);
  }
}

void TBurstFRETCorrections::PerformCorrections(THistogrammer& H, bool Main) {
  double total = 0;
  if (FRaw) {
    std::lock_guard lock(FRegionLock);
    if (const THistogramParameter* e = FRaw->GetXPar(0))
      for (int32_t b = 0; b < e->GetNumBins(); ++b) total += e->GetMargDistr(b);
  }
  bool backgroundDone;
  {
    std::lock_guard lock(BurstFRETCritSec);
    backgroundDone = FBackgroundIsDone;
  }
  // The backgrounds follow the run with the main determination; the icon's takes them once, for
  // the case that it comes first.
  if ((Main || !backgroundDone) && FBurstCount && FBurstCount() > 2) {
    bool changed = false;
    {
      std::lock_guard lock(BurstFRETCritSec);
      if (Main || !FBackgroundIsDone)
        FBackgroundIsDone = DoBackgroundCorrection(&changed) || FBackgroundIsDone;
      backgroundDone = FBackgroundIsDone;
    }
    // Only new backgrounds change the values: a failed read leaves them as they were.
    if (changed) H.RecalcHistogram();
  }
  TBurstFRETFactors& set = Set(Main);
  const TBurstFRETFactors acc = Accepted();
  const TESView v = ViewOf(H);
  const int32_t cells = v.Valid() ? v.C->GetNumX() * v.C->GetNumY() : 1600;
  // With 1600 cells a total above 20 is needed here, and above 33 for the line fit further down,
  // which spreads the data over many columns.
  if (backgroundDone && total > cells / 80.0) {
    // The neutral set must be applied to H first, or alpha and delta would be measured on values
    // already corrected by the previous pass.
    set = TBurstFRETFactors{};
    H.RecalcHistogram();
    if (FAlphaFixed)
      set.Alpha = acc.Alpha;
    else
      LeakageCorrectionMode(H, Main);
    if (FDeltaFixed)
      set.Delta = acc.Delta;
    else
      DirectExcitationCorrection(H, Main);
    if (!(FBetaFixed && FGammaFixed) && total > std::round(cells / 48.0)) {
      // The line holds for values corrected for leakage and direct excitation, so the new alpha
      // and delta have to reach the histogram before the fit.
      H.RecalcHistogram();
      BetaGammaCorrection(H, Main);
    } else {
      set.Beta = acc.Beta;
      set.Gamma = acc.Gamma;
    }
  } else {
    // With too little data, factors that are not held keep the set's previous values.
    if (FAlphaFixed) set.Alpha = acc.Alpha;
    if (FBetaFixed) set.Beta = acc.Beta;
    if (FGammaFixed) set.Gamma = acc.Gamma;
    if (FDeltaFixed) set.Delta = acc.Delta;
  }
  // Takes BurstFRETCritSec itself, so it has to be called with that lock released.
  UpdateCorrFactors(Main);
}

void TBurstFRETCorrections::UpdateCorrFactors(bool Main) {
  std::lock_guard lock(BurstFRETCritSec);
  TBurstFRETFactors& set = Set(Main);
  // Only the main set's values are taken over: the icon thread's histogram is another view of
  // the same data, and letting both write would make the accepted values hop between them.
  if (!InRange(set.Alpha, -0.05, 0.2))
    set.Alpha = FAccepted.Alpha;
  else if (Main)
    FAccepted.Alpha = set.Alpha;
  // Beta and gamma come from one fit and depend on each other, so they are taken or refused as a
  // pair: beta = 1.2 with gamma = 3.5 brings back both accepted values.
  if (!InRange(set.Beta, 0.15, 6) || !InRange(set.Gamma, 0.3, 3)) {
    set.Beta = FAccepted.Beta;
    set.Gamma = FAccepted.Gamma;
  } else if (Main) {
    FAccepted.Beta = set.Beta;
    FAccepted.Gamma = set.Gamma;
  }
  if (!InRange(set.Delta, -0.05, 0.25))
    set.Delta = FAccepted.Delta;
  else if (Main)
    FAccepted.Delta = set.Delta;
}

}  // namespace vsk
