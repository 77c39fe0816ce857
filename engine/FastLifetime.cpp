#include "engine/FastLifetime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vsk {

namespace {

constexpr size_t kTableSteps = 4096;

// The mean after the zero of the lifetime's photons (see MeanOf).
double MeanAfterZero(double Lifetime, double Zero, double Period) {
  if (!(Lifetime > 0)) return 0;
  const double wrapped = std::exp(-(Period - Zero) / Lifetime);
  const double kept = -std::expm1(-Period / Lifetime);  // 1 - exp(-T / tau), exact for short lifetimes
  return Lifetime - Period * wrapped / kept;
}

}  // namespace

double TFastLifetime::MeanOf(double Lifetime, double Zero, double Period) {
  return Zero + MeanAfterZero(Lifetime, Zero, Period);
}

TFastLifetime::TFastLifetime(double Zero, double Period, double FlatShare)
    : FZero(Zero),
      FPeriod(Period),
      FFlatShare(std::isfinite(FlatShare) ? std::clamp(FlatShare, 0.0, 0.9) : 0),
      FFlatMean(0.5 * Period) {
  FPeriodic = Period > 0 && Zero >= 0 && Zero < Period && std::isfinite(Period) && std::isfinite(Zero);
  if (!FPeriodic) {
    FFlatShare = 0;
    return;
  }
  // The mean after the zero at lifetimes in even steps up to one period. It grows with the
  // lifetime from 0 as long as few photons arrive before the zero; with a response late in the
  // window the wrapped photons at last pull it down again, and only the lifetimes before that
  // can be told by their mean.
  FMeans.reserve(kTableSteps + 1);
  FMeans.push_back(0);
  for (size_t k = 1; k <= kTableSteps; ++k) {
    const double m = MeanAfterZero(Period * static_cast<double>(k) / kTableSteps, Zero, Period);
    if (!(m > FMeans.back())) break;
    FMeans.push_back(m);
  }
  FLifetimeStep = Period / kTableSteps;
}

TFastLifetime TFastLifetime::WithFlatShare(double FlatShare) const {
  TFastLifetime other = *this;
  if (FPeriodic) other.FFlatShare = std::isfinite(FlatShare) ? std::clamp(FlatShare, 0.0, 0.9) : 0;
  return other;
}

double TFastLifetime::operator()(double Mean, double FlatShare) const {
  if (std::isnan(Mean)) return Mean;
  if (!FPeriodic) return std::max(0.0, Mean - FZero);
  // The decay's own photons make up what the flat ones leave.
  const double flat = std::isfinite(FlatShare) ? std::clamp(FlatShare, 0.0, 0.9) : 0;
  const double after = (Mean - flat * FFlatMean) / (1 - flat) - FZero;
  if (!(after > FMeans.front())) return 0;
  if (!(after < FMeans.back())) return FPeriod;
  const size_t k =
      static_cast<size_t>(std::upper_bound(FMeans.begin(), FMeans.end(), after) - FMeans.begin());
  const double f = (after - FMeans[k - 1]) / (FMeans[k] - FMeans[k - 1]);
  return (static_cast<double>(k - 1) + f) * FLifetimeStep;
}

// ---- the response ------------------------------------------------------------------------------

namespace {

// Fewer photons tell no response's shape.
constexpr double kFewestPhotons = 200;
// The lifetimes of the mixture: from the response's width to the longest asked for, each this much
// longer than the one before. Shorter ones look like the response itself: a part of them of a few
// thousandths of the photons makes its rise lopsided, which moved the centre by 2 ps where the fit
// could not tell the flat part (0.5 % of a 0.4 ns lifetime).
constexpr double kLifetimeStep = 1.25, kShortestLifetime = 1.0;
// The spread of the flat part, against its size, up to which the fit tells it.
constexpr double kFlatTold = 0.2;
// A decay reaches as far as this many lifetimes of its longest part of this share of its photons.
// A part that would reach a period or farther counts from a larger share: so long a decay is
// nearly even over the window, and where the fit cannot tell the flat part the mixture holds such
// parts of about its photons in its stead (a thousandth of the photons at 20 MHz).
constexpr double kReachLifetimes = 5, kReachShare = 1e-3, kLongReachShare = 1e-2;

// The steepest point of the rise before the peak, placed between points by a parabola, from
// counts per unit time at the points' times (ascending): where the fit starts. The slope is
// taken over about half the rise's width, so that a finely binned decay's noise does not move
// it. The first point's time when nothing rises.
double SteepestRise(const std::vector<double>& Density, const std::vector<double>& Time) {
  const size_t points = Density.size();
  if (points == 0) return 0;
  const size_t peak = static_cast<size_t>(std::max_element(Density.begin(), Density.end()) - Density.begin());
  if (peak == 0) return Time[0];
  // The rise's width: from where it crosses half-way between the floor before it and the peak.
  const double floor = *std::min_element(Density.begin(), Density.begin() + static_cast<ptrdiff_t>(peak) + 1);
  const double half = floor + 0.5 * (Density[peak] - floor);
  size_t foot = peak;
  while (foot > 0 && Density[foot] >= half) --foot;
  const size_t span = std::max<size_t>(1, (peak - foot + 1) / 2);
  // The slope between the `span` points up to i and the `span` points after it.
  const auto mean = [](const std::vector<double>& v, size_t from, size_t count) {
    double s = 0;
    for (size_t k = 0; k < count; ++k) s += v[from + k];
    return s / static_cast<double>(count);
  };
  std::vector<double> slope, where;
  for (size_t i = span - 1; i < peak && i + span < points; ++i) {
    const double dl = mean(Density, i + 1 - span, span), dr = mean(Density, i + 1, span);
    const double tl = mean(Time, i + 1 - span, span), tr = mean(Time, i + 1, span);
    if (!(tr > tl)) continue;
    slope.push_back((dr - dl) / (tr - tl));
    where.push_back(0.5 * (Time[i] + Time[i + 1]));
  }
  if (slope.empty()) return Time[peak];
  const size_t j = static_cast<size_t>(std::max_element(slope.begin(), slope.end()) - slope.begin());
  if (j == 0 || j + 1 >= slope.size()) return where[j];
  // The parabola through the steepest slope and its neighbours.
  const double x0 = where[j - 1], x1 = where[j], x2 = where[j + 1];
  const double y0 = slope[j - 1], y1 = slope[j], y2 = slope[j + 1];
  const double d01 = (y1 - y0) / (x1 - x0), d12 = (y2 - y1) / (x2 - x1);
  const double curvature = (d12 - d01) / (x2 - x0);
  if (!(curvature < 0)) return x1;
  const double vertex = 0.5 * (x0 + x1) - d01 / (2 * curvature);
  return std::clamp(vertex, x0, x2);
}

// exp(s²/2 - z s) Φ(z - s): the photons still to come, at z widths after the centre, of a Gaussian
// response of width σ convolved with a decay of lifetime σ / s, beyond those of the response
// alone. Written so that neither factor overflows: far below the centre, through the asymptotic
// series of exp(v²) erfc(v); far beyond it, Φ is 1.
double DecayTail(double Z, double S) {
  const double v = (S - Z) / std::numbers::sqrt2;
  if (v > 8) {
    if (Z < -8) return 0;  // below 1e-15
    const double r = 1 / (v * v);
    return 0.5 * std::exp(-0.5 * Z * Z) / (v * std::sqrt(std::numbers::pi)) *
           (1 - r * (0.5 - r * (0.75 - 1.875 * r)));
  }
  if (v < -6) return std::exp(S * (0.5 * S - Z));  // erfc(v) is 2 to 1e-17
  return 0.5 * std::exp(S * (0.5 * S - Z)) * std::erfc(v);
}

// The part of a Gaussian response's photons that arrive after z widths past its centre.
double GaussianSurvival(double Z) {
  return 0.5 * std::erfc(Z / std::numbers::sqrt2);
}

// L (row-major, m x m, lower) with L L' = the rows and columns `Index` of G (N x N, row-major);
// false when they are dependent.
bool Cholesky(const std::vector<double>& G, size_t N, const std::vector<size_t>& Index, std::vector<double>& L) {
  const size_t m = Index.size();
  L.assign(m * m, 0);
  for (size_t a = 0; a < m; ++a)
    for (size_t b = 0; b <= a; ++b) {
      double s = G[Index[a] * N + Index[b]];
      for (size_t k = 0; k < b; ++k) s -= L[a * m + k] * L[b * m + k];
      if (a == b) {
        if (!(s > 1e-14 * G[Index[a] * N + Index[a]])) return false;
        L[a * m + a] = std::sqrt(s);
      } else {
        L[a * m + b] = s / L[b * m + b];
      }
    }
  return true;
}

// Non-negative least squares from the normal equations (Lawson and Hanson's active set): the
// amplitudes X >= 0 that minimise x'Gx - 2c'x, G = A'WA of N columns (row-major), c = A'Wy.
class TNonNegativeSolver {
 public:
  void Solve(const std::vector<double>& G, const std::vector<double>& C, size_t N, std::vector<double>& X) {
    X.assign(N, 0);
    FFree.assign(N, false);
    double scale = 0;
    for (size_t j = 0; j < N; ++j) scale = std::max(scale, std::abs(C[j]));
    if (!(scale > 0)) return;
    const double tolerance = 1e-10 * scale;
    std::vector<double> z(N), gradient(N);
    for (size_t outer = 0; outer < 3 * N; ++outer) {
      for (size_t j = 0; j < N; ++j) {
        double g = C[j];
        for (size_t i = 0; i < N; ++i) g -= G[j * N + i] * X[i];
        gradient[j] = g;
      }
      size_t best = N;
      for (size_t j = 0; j < N; ++j)
        if (!FFree[j] && gradient[j] > tolerance && (best == N || gradient[j] > gradient[best])) best = j;
      if (best == N) return;
      FFree[best] = true;
      for (size_t inner = 0; inner < 3 * N; ++inner) {
        if (!SolveFree(G, C, N, z)) {
          FFree[best] = false;  // a column the free ones already make: leave it out
          return;
        }
        double step = 1;
        bool allPositive = true;
        for (size_t j = 0; j < N; ++j)
          if (FFree[j] && z[j] <= 0) {
            allPositive = false;
            step = std::min(step, X[j] / (X[j] - z[j]));
          }
        if (allPositive) {
          for (size_t j = 0; j < N; ++j) X[j] = FFree[j] ? z[j] : 0;
          break;
        }
        for (size_t j = 0; j < N; ++j)
          if (FFree[j]) {
            X[j] += step * (z[j] - X[j]);
            if (X[j] <= 1e-12 * scale) {
              X[j] = 0;
              FFree[j] = false;
            }
          }
      }
    }
  }

 private:
  // The unconstrained solution on the free columns, by Cholesky; false when they are dependent.
  bool SolveFree(const std::vector<double>& G, const std::vector<double>& C, size_t N, std::vector<double>& Z) {
    FIndex.clear();
    for (size_t j = 0; j < N; ++j)
      if (FFree[j]) FIndex.push_back(j);
    const size_t m = FIndex.size();
    if (!Cholesky(G, N, FIndex, FL)) return false;
    FY.assign(m, 0);
    for (size_t a = 0; a < m; ++a) {
      double s = C[FIndex[a]];
      for (size_t k = 0; k < a; ++k) s -= FL[a * m + k] * FY[k];
      FY[a] = s / FL[a * m + a];
    }
    std::fill(Z.begin(), Z.end(), 0);
    for (size_t a = m; a-- > 0;) {
      double s = FY[a];
      for (size_t k = a + 1; k < m; ++k) s -= FL[k * m + a] * Z[FIndex[k]];
      Z[FIndex[a]] = s / FL[a * m + a];
    }
    return true;
  }

  std::vector<bool> FFree;
  std::vector<size_t> FIndex;
  std::vector<double> FL, FY;
};

// The fit of a histogram in periods (the window from 0 to 1): for a response's centre and width,
// the best non-negative mixture of the lifetimes and the flat part.
class TResponseFit {
 public:
  TResponseFit(std::vector<double> Counts, std::vector<double> Edges, std::vector<double> Lifetimes)
      : FY(std::move(Counts)), FE(std::move(Edges)), FTau(std::move(Lifetimes)) {
    FW.resize(FY.size());
    for (size_t k = 0; k < FY.size(); ++k) FW[k] = 1 / std::max(FY[k], 1.0);
    FYWY = 0;
    for (size_t k = 0; k < FY.size(); ++k) FYWY += FW[k] * FY[k] * FY[k];
    // exp(-t / tau) at every edge: the earlier pulses' decays, whatever the centre.
    FDecayAt.resize(FTau.size() * FE.size());
    for (size_t j = 0; j < FTau.size(); ++j)
      for (size_t k = 0; k < FE.size(); ++k) FDecayAt[j * FE.size() + k] = std::exp(-FE[k] / FTau[j]);
  }

  // The weighted squares of the best mixture, and its flat part's photons.
  double Squares(double Centre, double Width, double* Flat = nullptr) {
    const size_t bins = FY.size();
    const size_t n = FTau.size(), columns = n + 1;
    FA.assign(columns * bins, 0);
    FS.resize(FE.size());
    Gaussians(Centre, Width);
    for (size_t j = 0; j < n; ++j) {
      PulsesAfter(Centre, Width, j);
      for (size_t k = 0; k < bins; ++k) FA[j * bins + k] = FS[k] - FS[k + 1];
    }
    for (size_t k = 0; k < bins; ++k) FA[n * bins + k] = FE[k + 1] - FE[k];
    FG.assign(columns * columns, 0);
    FC.assign(columns, 0);
    for (size_t a = 0; a < columns; ++a) {
      const double* ra = &FA[a * bins];
      double c = 0;
      for (size_t k = 0; k < bins; ++k) c += FW[k] * ra[k] * FY[k];
      FC[a] = c;
      for (size_t b = 0; b <= a; ++b) {
        const double* rb = &FA[b * bins];
        double g = 0;
        for (size_t k = 0; k < bins; ++k) g += FW[k] * ra[k] * rb[k];
        FG[a * columns + b] = FG[b * columns + a] = g;
      }
    }
    FSolver.Solve(FG, FC, columns, FX);
    double squares = FYWY;
    for (size_t a = 0; a < columns; ++a) {
      double gx = 0;
      for (size_t b = 0; b < columns; ++b) gx += FG[a * columns + b] * FX[b];
      squares += FX[a] * (gx - 2 * FC[a]);
    }
    if (Flat != nullptr) *Flat = FX[n] * (FE.back() - FE.front());
    return std::max(squares, 0.0);
  }

  // The spread (standard deviation) of the flat part's photons of the last mixture, from the
  // normal equations of the flat part and the lifetimes of a tenth of its photons or more (fewer
  // move it by less than its spread); infinite where they do not tell it.
  double FlatSpread() const {
    const size_t columns = FX.size(), flat = columns - 1;
    std::vector<size_t> held;
    for (size_t j = 0; j < flat; ++j)
      if (FX[j] > 0 && FX[j] >= 0.1 * FX[flat]) held.push_back(j);
    held.push_back(flat);
    // The variance is the flat part's entry of the inverse of the held parts' matrix; with the
    // flat part the last held one, 1 / L², L its last diagonal entry of Cholesky.
    std::vector<double> l;
    if (!Cholesky(FG, columns, held, l)) return HUGE_VAL;
    return 1 / l.back();
  }

  // The weighted residuals of that best mixture.
  void Residuals(std::vector<double>& R) const {
    const size_t bins = FY.size();
    R.resize(bins);
    for (size_t k = 0; k < bins; ++k) {
      double m = 0;
      for (size_t j = 0; j < FX.size(); ++j) m += FA[j * bins + k] * FX[j];
      R[k] = std::sqrt(FW[k]) * (FY[k] - m);
    }
  }

  size_t Bins() const { return FY.size(); }

  // How far after the centre the last mixture's decay reaches (see TDecayResponse::Reach), in
  // periods; infinite from one period on.
  double Reach() const {
    const size_t bins = FY.size(), parts = FTau.size();
    std::vector<double> photons(parts, 0);
    double all = 0;
    for (size_t j = 0; j < parts; ++j) {
      for (size_t k = 0; k < bins; ++k) photons[j] += FA[j * bins + k] * FX[j];
      all += photons[j];
    }
    double reach = 0;
    for (size_t j = 0; j < parts; ++j) {
      const double lifetimes = kReachLifetimes * FTau[j];
      if (photons[j] >= (lifetimes < 1 ? kReachShare : kLongReachShare) * all) reach = std::max(reach, lifetimes);
    }
    return all > 0 && reach < 1 ? reach : HUGE_VAL;
  }

 private:
  // Where the responses reach: the pulse at the centre, the next one where its response reaches
  // back into the window's end, and the last one where its response reaches into the window's
  // start. FGauss[k]: their photons still to come at edge k, as responses alone.
  void Gaussians(double Centre, double Width) {
    FNextReaches = Centre < 8 * Width;
    FLastReaches = Centre > 1 - 8 * Width;
    FGauss.resize(FE.size());
    for (size_t k = 0; k < FE.size(); ++k) {
      const double z = (FE[k] - Centre) / Width;
      double v = GaussianSurvival(z);
      if (FNextReaches) v += GaussianSurvival(z - 1 / Width);
      if (FLastReaches) v += GaussianSurvival(z + 1 / Width);
      FGauss[k] = v;
    }
  }

  // FS[k]: the photons of all pulses, one in all, still to come at edge k, for lifetime j: the
  // responses above with their decays, and the decays of those before, which run on into the
  // window.
  void PulsesAfter(double Centre, double Width, size_t J) {
    const double tau = FTau[J], s = Width / tau;
    // From this pulse back the earlier ones are decays alone, each exp(-1 / tau) of the one after.
    const double geometricFrom = FLastReaches ? 2 : 1;
    const bool geometric = s < 2;
    const double scale = geometric ? std::exp(0.5 * s * s + (Centre - geometricFrom) / tau) / -std::expm1(-1 / tau) : 0;
    const double* decayAt = &FDecayAt[J * FE.size()];
    for (size_t k = 0; k < FE.size(); ++k) {
      const double z = (FE[k] - Centre) / Width;
      double v = FGauss[k] + DecayTail(z, s);
      if (FNextReaches) v += DecayTail(z - 1 / Width, s);
      if (FLastReaches) v += DecayTail(z + 1 / Width, s);
      v += geometric ? scale * decayAt[k] : GaussianSurvival(z + geometricFrom / Width) + DecayTail(z + geometricFrom / Width, s);
      FS[k] = v;
    }
  }

  std::vector<double> FY, FE, FTau, FW, FDecayAt;
  double FYWY = 0;
  bool FNextReaches = false, FLastReaches = false;
  std::vector<double> FGauss, FS, FA, FG, FC, FX;
  TNonNegativeSolver FSolver;
};

// The least squares of a residual vector of two parameters by Levenberg and Marquardt, its
// derivatives taken by steps of `Step`: the parameters where it ends, within `Tolerance`.
template <class TResiduals>
std::array<double, 2> LeastSquares(TResiduals Residuals, std::array<double, 2> P, std::array<double, 2> Step,
                                   std::array<double, 2> Tolerance, int32_t MostRounds) {
  std::vector<double> r, moved, trial;
  std::array<std::vector<double>, 2> slope;
  const auto squares = [](const std::vector<double>& v) {
    double s = 0;
    for (const double x : v) s += x * x;
    return s;
  };
  if (!Residuals(P, r)) return P;
  double least = squares(r);
  double damping = 1e-3;
  for (int32_t round = 0; round < MostRounds; ++round) {
    for (size_t i = 0; i < 2; ++i) {
      std::array<double, 2> q = P;
      q[i] += Step[i];
      if (!Residuals(q, moved)) {
        q[i] = P[i] - Step[i];
        if (!Residuals(q, moved)) return P;
      }
      slope[i].resize(r.size());
      for (size_t k = 0; k < r.size(); ++k) slope[i][k] = (moved[k] - r[k]) / (q[i] - P[i]);
    }
    double a00 = 0, a01 = 0, a11 = 0, g0 = 0, g1 = 0;
    for (size_t k = 0; k < r.size(); ++k) {
      a00 += slope[0][k] * slope[0][k];
      a01 += slope[0][k] * slope[1][k];
      a11 += slope[1][k] * slope[1][k];
      g0 += slope[0][k] * r[k];
      g1 += slope[1][k] * r[k];
    }
    bool better = false;
    std::array<double, 2> delta{};
    for (int32_t attempt = 0; attempt < 12 && !better; ++attempt) {
      const double b00 = a00 * (1 + damping), b11 = a11 * (1 + damping);
      const double det = b00 * b11 - a01 * a01;
      if (!(det > 0)) {
        damping *= 4;
        continue;
      }
      delta = {(-g0 * b11 + g1 * a01) / det, (-g1 * b00 + g0 * a01) / det};
      const std::array<double, 2> q{P[0] + delta[0], P[1] + delta[1]};
      if (Residuals(q, trial) && squares(trial) < least) {
        P = q;
        r.swap(trial);
        least = squares(r);
        damping = std::max(damping / 3, 1e-7);
        better = true;
      } else {
        damping *= 4;
      }
    }
    if (!better || (std::abs(delta[0]) < Tolerance[0] && std::abs(delta[1]) < Tolerance[1])) break;
  }
  return P;
}

}  // namespace

TDecayResponse FindResponse(const double* Counts, const double* Edges, size_t Bins, double Period, double Longest) {
  TDecayResponse found;
  if (Bins == 0 || Counts == nullptr || Edges == nullptr) return found;
  // Per unit time at the bins' centres, for the start.
  std::vector<double> density(Bins), centres(Bins);
  double photons = 0;
  for (size_t k = 0; k < Bins; ++k) {
    const double width = Edges[k + 1] - Edges[k];
    density[k] = width > 0 ? Counts[k] / width : 0;
    centres[k] = 0.5 * (Edges[k] + Edges[k + 1]);
    photons += std::max(Counts[k], 0.0);
  }
  found.Centre = SteepestRise(density, centres);
  const size_t peak = static_cast<size_t>(std::max_element(density.begin(), density.end()) - density.begin());
  if (!(Period > 0) || !std::isfinite(Period) || photons < kFewestPhotons || peak == 0 ||
      !(Edges[Bins] > Edges[0]))
    return found;

  // The rise's width at the start: from half its height up to the peak.
  const double floor = *std::min_element(density.begin(), density.begin() + static_cast<ptrdiff_t>(peak) + 1);
  size_t half = peak;
  while (half > 0 && density[half] > floor + 0.5 * (density[peak] - floor)) --half;
  const double peakWidth = (Edges[peak + 1] - Edges[peak]) / Period;
  const double width =
      std::max({(centres[peak] - centres[half]) / Period / 1.18, 0.5 * peakWidth, 1e-6});
  // In periods from the window's start.
  const double from = Edges[0];
  const double centre = (found.Centre - from) / Period;

  // In periods, neighbouring bins in groups where they are narrow: a fifth of the response's
  // width over it, which keeps its shape, a two-hundredth of the period elsewhere.
  std::vector<double> counts, edges{0};
  double c = 0;
  for (size_t k = 0; k < Bins; ++k) {
    c += std::max(Counts[k], 0.0);
    const double end = (Edges[k + 1] - from) / Period;
    const double longest = std::abs(end - centre) < 12 * width ? 0.2 * width : std::max(0.005, 0.2 * width);
    if (k + 1 == Bins || (Edges[k + 2] - from) / Period - edges.back() > longest) {
      counts.push_back(c);
      edges.push_back(end);
      c = 0;
    }
  }
  std::vector<double> lifetimes;
  for (double tau = kShortestLifetime * width; tau <= Longest; tau *= kLifetimeStep) lifetimes.push_back(tau);
  TResponseFit fit(counts, edges, lifetimes);
  const double narrowest = 0.05 * peakWidth + 1e-9, widest = 0.1;
  const auto residuals = [&](const std::array<double, 2>& p, std::vector<double>& r) {
    const double w = std::exp(p[1]);
    if (!(p[0] >= 0 && p[0] < 1 && w >= narrowest && w <= widest)) return false;
    fit.Squares(p[0], w);
    fit.Residuals(r);
    return true;
  };
  std::array<double, 2> best{};
  double least = -1;
  // The steepest rise lies at the centre or before it.
  for (const double from : {centre, centre + width}) {
    const std::array<double, 2> p =
        LeastSquares(residuals, {from, std::log(width)}, {0.01 * width, 0.01}, {1e-3 * width, 1e-3}, 40);
    const double w = std::exp(p[1]);
    if (!(p[0] >= 0 && p[0] < 1 && w >= narrowest && w <= widest)) continue;
    const double s = fit.Squares(p[0], w);
    if (least < 0 || s < least) {
      least = s;
      best = p;
    }
  }
  if (least < 0) return found;
  found.Centre = from + best[0] * Period;
  found.Width = std::exp(best[1]) * Period;
  found.Fitted = true;

  // The flat part, where the fit tells it to within a fifth: a long lifetime's photons, spread
  // over the window nearly as evenly, can stand in for it, and the two then share a spread far
  // larger than either.
  double flat = 0;
  fit.Squares(best[0], std::exp(best[1]), &flat);
  const double spread = fit.FlatSpread();
  if (flat > 0 && spread < kFlatTold * flat) found.FlatShare = std::clamp(flat / photons, 0.0, 0.5);
  found.Reach = fit.Reach() * Period;
  return found;
}

TFastLifetime::TFastLifetime(double Zero, double Period, double FlatShare, double Width, const double* From,
                             const double* To, size_t Bins, const double* At)
    : TFastLifetime(Zero, Period, FlatShare) {
  if (!FPeriodic || Bins == 0) return;
  const double sigma = std::isfinite(Width) ? std::max(Width, 0.0) : 0;
  // The times the photons are counted between: each bin's start (where the bin before does not
  // end there) and its end.
  std::vector<double> at, centres(Bins);
  std::vector<size_t> begins(Bins);
  double widths = 0, flat = 0;
  for (size_t k = 0; k < Bins; ++k) {
    if (at.empty() || at.back() != From[k]) at.push_back(From[k]);
    begins[k] = at.size() - 1;
    at.push_back(To[k]);
    centres[k] = At != nullptr ? At[k] : 0.5 * (From[k] + To[k]);
    widths += To[k] - From[k];
    flat += (To[k] - From[k]) * centres[k];
  }
  if (!(widths > 0)) return;
  FFlatMean = flat / widths;
  // Far from a response's centre its photons have all come, or none, and the decay after it is an
  // exponential (its factor for the response's width written into the exponent).
  const auto ofPulse = [&](double T, double Tau) {
    if (!(sigma > 0)) return T < 0 ? 1.0 : std::exp(-T / Tau);
    const double z = T / sigma, s = sigma / Tau;
    if (z < -10) return 1.0;
    if (z > 10 && z - s > 8) return std::exp(s * (0.5 * s - z));
    return GaussianSurvival(z) + DecayTail(z, s);
  };
  // The photons of all pulses that arrive after `At` in the window: those of the pulse at the
  // zero, of the one a period before and of the next one (its response's start may reach into
  // the window's end), and of the pulses before those, whose decays fall off alike once the
  // response has passed.
  const auto after = [&](double At, double Tau) {
    const double t = At - Zero;
    return ofPulse(t - Period, Tau) + ofPulse(t, Tau) + ofPulse(t + Period, Tau) +
           ofPulse(t + 2 * Period, Tau) / -std::expm1(-Period / Tau);
  };
  FMeans.clear();
  // The means of the bins' centres bend little from step to step: fewer steps keep the
  // interpolation within a few femtoseconds of the lifetime.
  constexpr size_t steps = kTableSteps / 4;
  FLifetimeStep = Period / steps;
  std::vector<double> survival(at.size());
  for (size_t k = 0; k <= steps; ++k) {
    // At 0 the response alone: a lifetime far below a step.
    const double tau = FLifetimeStep * (k == 0 ? 1e-3 : static_cast<double>(k));
    for (size_t i = 0; i < at.size(); ++i) survival[i] = after(at[i], tau);
    double n = 0, sum = 0;
    for (size_t i = 0; i < Bins; ++i) {
      const double photons = std::max(survival[begins[i]] - survival[begins[i] + 1], 0.0);
      n += photons;
      sum += photons * centres[i];
    }
    const double m = sum / n - Zero;
    if (!(n > 0) || (k > 0 && !(m > FMeans.back()))) break;
    FMeans.push_back(m);
  }
  if (FMeans.size() < 2) *this = TFastLifetime(Zero, Period, FlatShare);
}

namespace {

// The bins side by side from the first one's start: where FindResponse sees their photons.
std::vector<double> AdjoiningEdges(const double* From, const double* To, size_t Bins) {
  std::vector<double> edges(1, Bins > 0 ? From[0] : 0);
  for (size_t k = 0; k < Bins; ++k) edges.push_back(edges.back() + (To[k] - From[k]));
  return edges;
}

}  // namespace

TBinnedFastLifetime::TBinnedFastLifetime(const double* Counts, const double* From, const double* To, size_t Bins,
                                         double Period, const double* At)
    : FFrom(From, From + Bins),
      FTo(To, To + Bins),
      FAt(At != nullptr ? std::vector<double>(At, At + Bins) : std::vector<double>()),
      FEdges(AdjoiningEdges(From, To, Bins)),
      FPeriod(Period),
      FResponse(FindResponse(Counts, FEdges.data(), Bins, Period)),
      FWhole(FResponse.Centre, Period, FResponse.FlatShare, FResponse.Width, From, To, Bins, At),
      FCountedLifetime(FWhole) {
  Window();
}

TDecayResponse TBinnedFastLifetime::ResponseOf(const double* Counts, double Longest) const {
  return FindResponse(Counts, FEdges.data(), FFrom.size(), FPeriod, Longest);
}

void TBinnedFastLifetime::SetFlatShare(double Share) {
  if (!(Share > 0)) return;
  FWhole = FWhole.WithFlatShare(Share);
  Window();
}

void TBinnedFastLifetime::Window() {
  FCounted.clear();
  FCountedShare = 1;
  FCountedLifetime = FWhole;
  if (!(FWhole.FlatShare() > 0) || !FResponse.Fitted || !std::isfinite(FResponse.Reach)) return;
  const double countFrom = FWhole.Zero() - 6 * FResponse.Width, countTo = FWhole.Zero() + FResponse.Reach;
  std::vector<uint8_t> counted(FFrom.size(), 0);
  for (size_t i = 0; i < FFrom.size(); ++i) counted[i] = FTo[i] > countFrom && FFrom[i] < countTo;
  Count(std::move(counted));
}

void TBinnedFastLifetime::CountBins(size_t First, size_t End) {
  FCounted.clear();
  FCountedShare = 1;
  FCountedLifetime = FWhole;
  if (!(FWhole.FlatShare() > 0) || !FResponse.Fitted) return;
  std::vector<uint8_t> counted(FFrom.size(), 0);
  for (size_t i = First; i < End && i < counted.size(); ++i) counted[i] = 1;
  Count(std::move(counted));
}

std::pair<size_t, size_t> TBinnedFastLifetime::CountedBins() const {
  const auto first = std::find(FCounted.begin(), FCounted.end(), uint8_t{1});
  if (first == FCounted.end()) return {0, 0};
  const auto end = std::find(first, FCounted.end(), uint8_t{0});
  return {static_cast<size_t>(first - FCounted.begin()), static_cast<size_t>(end - FCounted.begin())};
}

void TBinnedFastLifetime::Count(std::vector<uint8_t> Counted) {
  std::vector<double> keptFrom, keptTo, keptAt;
  double all = 0, kept = 0;
  for (size_t i = 0; i < FFrom.size(); ++i) {
    all += FTo[i] - FFrom[i];
    if (Counted[i] == 0) continue;
    keptFrom.push_back(FFrom[i]);
    keptTo.push_back(FTo[i]);
    if (!FAt.empty()) keptAt.push_back(FAt[i]);
    kept += FTo[i] - FFrom[i];
  }
  if (!(kept > 0 && kept < all)) return;
  FCounted = std::move(Counted);
  FCountedShare = kept / all;
  FCountedLifetime = TFastLifetime(FWhole.Zero(), FPeriod, FWhole.FlatShare(), FResponse.Width, keptFrom.data(),
                                   keptTo.data(), keptFrom.size(), FAt.empty() ? nullptr : keptAt.data());
}

double TBinnedFastLifetime::operator()(double Photons, double Mean, double Counted, double CountedMean) const {
  if (!(Photons > 0)) return 0;
  if (Windowed() && Counted > 0)
    return FCountedLifetime(CountedMean, FWhole.FlatShare() * Photons * FCountedShare / Counted);
  return FWhole(Mean);
}

TBinnedFastLifetime TGrowingDecayLifetime::Of(const std::vector<double>& Counts, const std::vector<int32_t>& Widths,
                                              double Period) {
  // The bins that start within the window, each photon counted at its bin's end.
  std::vector<double> from, to;
  const size_t bins = Widths.empty() ? Counts.size() : Widths.size();
  for (double end = 0; to.size() < bins && end < Period;) {
    from.push_back(end);
    end += Widths.empty() ? 1 : std::max(Widths[to.size()], 0);
    to.push_back(end);
  }
  std::vector<double> binned(to.size(), 0);
  double photons = 0;
  for (size_t d = 0, k = 0; d < Counts.size() && !binned.empty(); ++d) {
    while (k + 1 < to.size() && static_cast<double>(d) >= to[k]) ++k;
    binned[k] += std::max(Counts[d], 0.0);
    photons += std::max(Counts[d], 0.0);
  }
  std::lock_guard lock(FLock);
  if (!FFitted || to != FTo || Period != FPeriod || photons > 1.25 * FPhotons || photons < FPhotons) {
    FFitted.emplace(binned.data(), from.data(), to.data(), to.size(), Period, to.data());
    FPhotons = photons;
    FPeriod = Period;
    FTo = to;
  }
  return *FFitted;
}

}  // namespace vsk
