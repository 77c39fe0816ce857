#pragma once
// A reference for the lifetime fits of tests: Poisson maximum-likelihood fits of decays by
// reconvolution with a Gaussian response, on any bins of one excitation period, the sample
// excited once a period (a lifetime longer than the period wraps round). Written from the
// model alone, sharing nothing with the program's fitters, so that a test can tell what the
// photons allow from what a fitter makes of them.
//
// A decay of one lifetime tau whose response is a Gaussian (centre t0, width sigma) puts, of each
// photon, the share H(b - t0) - H(a - t0) into the bin [a, b), summed over the pulses of the
// periods before, where H is the distribution of the exponentially modified Gaussian:
//   H(x) = Phi(x / sigma) - exp(-x / tau + sigma^2 / (2 tau^2)) Phi(x / sigma - sigma / tau).
// A fit holds each bin's background at what the caller expects there and fits the decay's
// photons and lifetime (the photons in closed form for every lifetime, the lifetime by a search
// of the deviance); the response comes from a fit of a decay with many photons.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace vsk::test {

// The bins of a decay within one period (ns): bin i spans [Start[i], Start[i] + Width[i]); only
// the bins marked in `Fitted` count (all when it is empty).
struct TMLBins {
  std::vector<double> Start, Width;
  std::vector<uint8_t> Fitted;
  double PeriodNs = 0;
  size_t Size() const { return Start.size(); }
  bool Counts(size_t i) const { return Width[i] > 0 && (Fitted.empty() || Fitted[i] != 0); }
};

// The bins of a file: starts and widths in units of its time resolution (ns), over the period
// of its excitation (ns).
inline TMLBins MLBinsOf(const std::vector<int32_t>& Starts, const std::vector<int32_t>& Widths, double ResolutionNs,
                        double PeriodNs) {
  TMLBins b;
  b.PeriodNs = PeriodNs;
  for (size_t i = 0; i < std::min(Starts.size(), Widths.size()); ++i) {
    b.Start.push_back(Starts[i] * ResolutionNs);
    b.Width.push_back(Widths[i] * ResolutionNs);
  }
  return b;
}

// A background even over the period, as dark counts and afterpulses are: `PerNs` counts a
// nanosecond, as expected counts per bin.
inline std::vector<double> MLFlatBackground(const TMLBins& Bins, double PerNs) {
  std::vector<double> b(Bins.Size());
  for (size_t i = 0; i < b.size(); ++i) b[i] = PerNs * Bins.Width[i];
  return b;
}

struct TMLResponse {
  double CentreNs = 0;
  double SigmaNs = 0.05;
};

struct TMLFit {
  double Photons = 0;  // of the decay in one whole period (the background not counted)
  double TauNs = 0;
  double Deviance = 0;  // 2 Σ (μ − y + y ln(y / μ)) over the fitted bins
  bool Valid = false;   // false for a decay without counts
};

namespace mlfit {

// The share of a photon that arrives before x after the response's centre, and the wrap of the
// periods before added: the exponentially modified Gaussian's distribution.
inline double Before(double X, double Sigma, double Tau) {
  if (X < -12 * Sigma) return 0;
  const double z = X / Sigma;
  const double phi = 0.5 * std::erfc(-z / std::sqrt(2.0));
  const double r = Sigma / Tau;
  return phi - std::exp(-X / Tau + 0.5 * r * r) * 0.5 * std::erfc(-(z - r) / std::sqrt(2.0));
}

// The share of a photon in [A, A + W) after the centre, over the pulses of all periods: the
// pulses whose response still overlaps the bin one by one, the older ones (a pure exponential
// there) as a geometric sum.
inline double InBin(double A, double W, double T, double Sigma, double Tau) {
  // The pulse k periods before the one at the centre: its time after the bin's start is A + kT.
  // Bins are within one period of the centre: start with the pulse that is still ahead.
  double a = std::fmod(A, T);
  if (a < -0.5 * T) a += T;
  if (a > 0.5 * T) a -= T;
  a -= T;  // a pulse one period after: nothing of it but its response's head
  double sum = 0;
  const double edge = 12 * Sigma;
  int k = 0;
  for (; a + k * T < edge && k < 1000000; ++k)
    sum += Before(a + k * T + W, Sigma, Tau) - Before(a + k * T, Sigma, Tau);
  // From pulse k on the response is over: e^{σ²/2τ²} (e^{−x/τ} − e^{−(x+W)/τ}) per pulse, each
  // period e^{−T/τ} less.
  const double r = Sigma / Tau;
  const double x = a + k * T;
  sum += std::exp(0.5 * r * r - x / Tau) * -std::expm1(-W / Tau) / -std::expm1(-T / Tau);
  return sum;
}

}  // namespace mlfit

// The share of a decay's photons in each bin (they sum to 1 over bins that tile the period).
inline std::vector<double> MLShape(const TMLBins& Bins, const TMLResponse& Response, double TauNs) {
  std::vector<double> s(Bins.Size(), 0.0);
  for (size_t i = 0; i < s.size(); ++i)
    if (Bins.Width[i] > 0)
      s[i] = mlfit::InBin(Bins.Start[i] - Response.CentreNs, Bins.Width[i], Bins.PeriodNs, Response.SigmaNs, TauNs);
  return s;
}

namespace mlfit {

// The photons N that maximise the likelihood of counts y with expectations N·s + b, the shape
// s and background b held: the root of Σ y s / (N s + b) = Σ s, which lies in (0, Σy / Σs]; the
// deviance at it in `Deviance`. Only the bins with counts enter the sum (`Nz`): the others add
// N·Σs + Σb alone.
struct TNonZero {
  std::vector<uint32_t> Bin;
  std::vector<double> Count;
  double Total = 0;
};

inline TNonZero NonZero(const TMLBins& Bins, const double* Counts) {
  TNonZero nz;
  for (size_t i = 0; i < Bins.Size(); ++i)
    if (Bins.Counts(i) && Counts[i] > 0) {
      nz.Bin.push_back(static_cast<uint32_t>(i));
      nz.Count.push_back(Counts[i]);
      nz.Total += Counts[i];
    }
  return nz;
}

// `ShapeAt(i)` is the shape of bin i; S and B the sums of shape and background over the fitted
// bins.
template <class TShapeAt>
double ProfiledDeviance(const TNonZero& Nz, const double* Background, double S, double B, const TShapeAt& ShapeAt,
                        double& Photons) {
  if (!(S > 0)) {
    Photons = 0;
    return std::numeric_limits<double>::infinity();
  }
  // g(N) = Σ y s / (N s + b) − S falls with N and is convex: Newton from the left of the root
  // climbs to it without passing it. The right end Σy/S has g ≤ 0; one step from there lands
  // left of the root (or below 0).
  const auto g = [&](double N, double& slope) {
    double v = 0, d = 0;
    for (size_t k = 0; k < Nz.Bin.size(); ++k) {
      const double s = ShapeAt(Nz.Bin[k]);
      const double mu = N * s + Background[Nz.Bin[k]];
      if (!(mu > 0)) continue;
      v += Nz.Count[k] * s / mu;
      d -= Nz.Count[k] * s * s / (mu * mu);
    }
    slope = d;
    return v - S;
  };
  double slope = 0;
  const double right = Nz.Total / S;
  double N = right;
  double v = g(N, slope);
  if (v < 0 && slope < 0) N = N - v / slope;
  if (!(N > 0)) {
    // The root lies close to 0: halve down until g is positive there.
    N = right;
    for (int i = 0; i < 200 && g(N, slope) < 0; ++i) N *= 0.5;
  }
  for (int i = 0; i < 100; ++i) {
    v = g(N, slope);
    if (!(slope < 0)) break;
    const double next = std::min(N - v / slope, right);
    const bool done = std::fabs(next - N) <= 1e-12 * std::max(N, 1e-12);
    N = next;
    if (done) break;
  }
  Photons = std::max(N, 0.0);
  double dev = 2 * (Photons * S + B - Nz.Total);
  for (size_t k = 0; k < Nz.Bin.size(); ++k) {
    const double mu = Photons * ShapeAt(Nz.Bin[k]) + Background[Nz.Bin[k]];
    dev += 2 * Nz.Count[k] * std::log(Nz.Count[k] / std::max(mu, 1e-300));
  }
  return dev;
}

// The minimum of f over [Lo, Hi] by golden sections, to Tol.
inline double GoldenMinimum(const std::function<double(double)>& F, double Lo, double Hi, double Tol) {
  const double r = (std::sqrt(5.0) - 1) / 2;
  double c = Hi - r * (Hi - Lo), d = Lo + r * (Hi - Lo);
  double fc = F(c), fd = F(d);
  while (Hi - Lo > Tol) {
    if (fc < fd) {
      Hi = d;
      d = c;
      fd = fc;
      c = Hi - r * (Hi - Lo);
      fc = F(c);
    } else {
      Lo = c;
      c = d;
      fc = fd;
      d = Lo + r * (Hi - Lo);
      fd = F(d);
    }
  }
  return fc < fd ? c : d;
}

}  // namespace mlfit

// One-lifetime fits of many decays on the same bins and response (the pixels of an image): the
// shapes on a grid of lifetimes, spaced by a factor 1.004 (between two of them a shape is their
// interpolation on the logarithm of the lifetime, within a few parts in a million), and per
// decay a scan of the grid and a search between the neighbours of its best point.
class TMLLifetimeFitter {
 public:
  TMLLifetimeFitter(TMLBins Bins, TMLResponse Response, double TauMinNs = 0.02, double TauMaxNs = 100)
      : FBins(std::move(Bins)), FResponse(Response), FLogMin(std::log(TauMinNs)) {
    const auto n = static_cast<size_t>(std::ceil((std::log(TauMaxNs) - FLogMin) / kStep)) + 1;
    FPoints = std::max<size_t>(n, 2);
    FShapes.resize(FPoints * FBins.Size());
    FSums.resize(FPoints);
    for (size_t g = 0; g < FPoints; ++g) {
      const std::vector<double> s = MLShape(FBins, FResponse, std::exp(FLogMin + kStep * static_cast<double>(g)));
      double sum = 0;
      for (size_t i = 0; i < s.size(); ++i) {
        FShapes[g * FBins.Size() + i] = s[i];
        if (FBins.Counts(i)) sum += s[i];
      }
      FSums[g] = sum;
    }
  }

  const TMLBins& Bins() const { return FBins; }
  const TMLResponse& Response() const { return FResponse; }

  // The fit of one decay's counts over a background held at `Background` (expected counts per
  // bin; both as long as the bins).
  TMLFit Fit(const double* Counts, const double* Background) const {
    TMLFit out;
    const mlfit::TNonZero nz = mlfit::NonZero(FBins, Counts);
    if (nz.Bin.empty()) return out;
    double B = 0;
    for (size_t i = 0; i < FBins.Size(); ++i)
      if (FBins.Counts(i)) B += Background[i];
    // The deviance at a point u of the grid (a fraction between two of its lifetimes).
    const auto deviance = [&](double u, double& photons) {
      u = std::clamp(u, 0.0, static_cast<double>(FPoints - 1));
      const size_t g = std::min(static_cast<size_t>(u), FPoints - 2);
      const double w = u - static_cast<double>(g);
      const double* s0 = &FShapes[g * FBins.Size()];
      const double* s1 = s0 + FBins.Size();
      const double S = (1 - w) * FSums[g] + w * FSums[g + 1];
      return mlfit::ProfiledDeviance(nz, Background, S, B, [&](uint32_t i) { return (1 - w) * s0[i] + w * s1[i]; },
                                     photons);
    };
    double photons = 0;
    size_t best = 0;
    double bestDev = std::numeric_limits<double>::infinity();
    for (size_t g = 0; g < FPoints; g += kScan) {
      const double d = deviance(static_cast<double>(g), photons);
      if (d < bestDev) bestDev = d, best = g;
    }
    const double lo = best >= kScan ? static_cast<double>(best - kScan) : 0.0;
    const double hi = std::min(static_cast<double>(best + kScan), static_cast<double>(FPoints - 1));
    const double u = mlfit::GoldenMinimum([&](double x) { return deviance(x, photons); }, lo, hi, 1e-3);
    out.Deviance = deviance(u, photons);
    out.Photons = photons;
    out.TauNs = std::exp(FLogMin + kStep * u);
    out.Valid = true;
    return out;
  }
  TMLFit Fit(const std::vector<double>& Counts, const std::vector<double>& Background) const {
    return Fit(Counts.data(), Background.data());
  }

  // The fits of many decays (each as long as the bins), side by side on up to `Threads` threads.
  std::vector<TMLFit> FitAll(const std::vector<std::vector<double>>& Counts,
                             const std::vector<std::vector<double>>& Background, unsigned Threads = 4) const {
    std::vector<TMLFit> out(Counts.size());
    const unsigned n = std::max(1u, std::min(Threads, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < n; ++t)
      workers.emplace_back([&, t] {
        for (size_t i = t; i < Counts.size(); i += n) out[i] = Fit(Counts[i], Background[i]);
      });
    for (std::thread& w : workers) w.join();
    return out;
  }

 private:
  static constexpr double kStep = 0.004;  // ln 1.004
  static constexpr size_t kScan = 24;     // grid points between the scan's
  TMLBins FBins;
  TMLResponse FResponse;
  double FLogMin;
  size_t FPoints = 0;
  std::vector<double> FShapes;  // [grid point][bin]
  std::vector<double> FSums;    // of each grid point's shape over the fitted bins
};

// The response of a decay of one lifetime with many photons (a region of one species summed):
// centre, width, lifetime and photons fitted at once, the background held, by the simplex
// method from the starts given.
struct TMLResponseFit {
  TMLResponse Response;
  TMLFit Decay;
};

inline TMLResponseFit MLFitResponse(const TMLBins& Bins, const std::vector<double>& Counts,
                                    const std::vector<double>& Background, TMLResponse Start, double TauStartNs) {
  TMLResponseFit out;
  const mlfit::TNonZero nz = mlfit::NonZero(Bins, Counts.data());
  if (nz.Bin.empty()) return out;
  double B = 0;
  for (size_t i = 0; i < Bins.Size(); ++i)
    if (Bins.Counts(i)) B += Background[i];
  // x = (centre ns, ln sigma ns, ln tau ns), kept within widths and lifetimes a decay can have
  // so that the search cannot leave the model.
  using TPoint = std::array<double, 3>;
  const auto sigmaOf = [](const TPoint& x) { return std::exp(std::clamp(x[1], std::log(1e-3), std::log(5.0))); };
  const auto tauOf = [](const TPoint& x) { return std::exp(std::clamp(x[2], std::log(5e-3), std::log(1e3))); };
  const auto deviance = [&](const TPoint& x, double& photons) {
    const std::vector<double> s = MLShape(Bins, TMLResponse{x[0], sigmaOf(x)}, tauOf(x));
    double S = 0;
    for (size_t i = 0; i < s.size(); ++i)
      if (Bins.Counts(i)) S += s[i];
    return mlfit::ProfiledDeviance(nz, Background.data(), S, B, [&](uint32_t i) { return s[i]; }, photons);
  };
  double photons = 0;
  std::array<TPoint, 4> p;
  std::array<double, 4> f;
  p[0] = {Start.CentreNs, std::log(Start.SigmaNs), std::log(TauStartNs)};
  const double steps[3] = {std::max(2 * Start.SigmaNs, 0.02), 0.3, 0.3};
  for (size_t k = 1; k < 4; ++k) {
    p[k] = p[0];
    p[k][k - 1] += steps[k - 1];
  }
  for (size_t k = 0; k < 4; ++k) f[k] = deviance(p[k], photons);
  // Nelder and Mead's simplex, restarted once from its end so that a collapsed simplex does
  // not stop it short.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      const size_t b = static_cast<size_t>(std::min_element(f.begin(), f.end()) - f.begin());
      std::swap(p[0], p[b]);
      std::swap(f[0], f[b]);
      for (size_t k = 1; k < 4; ++k) {
        p[k] = p[0];
        p[k][k - 1] += 0.2 * steps[k - 1];
        f[k] = deviance(p[k], photons);
      }
    }
    for (int iter = 0; iter < 2000; ++iter) {
      std::array<size_t, 4> o{0, 1, 2, 3};
      std::sort(o.begin(), o.end(), [&](size_t a, size_t b) { return f[a] < f[b]; });
      if (f[o[3]] - f[o[0]] < 1e-9 * std::max(1.0, std::fabs(f[o[0]]))) break;
      TPoint c{0, 0, 0};
      for (size_t k = 0; k < 3; ++k)
        for (size_t j = 0; j < 3; ++j) c[j] += p[o[k]][j] / 3;
      const auto along = [&](double t) {
        TPoint x;
        for (size_t j = 0; j < 3; ++j) x[j] = c[j] + t * (p[o[3]][j] - c[j]);
        return x;
      };
      const TPoint xr = along(-1);
      const double fr = deviance(xr, photons);
      if (fr < f[o[0]]) {
        const TPoint xe = along(-2);
        const double fe = deviance(xe, photons);
        if (fe < fr)
          p[o[3]] = xe, f[o[3]] = fe;
        else
          p[o[3]] = xr, f[o[3]] = fr;
      } else if (fr < f[o[2]]) {
        p[o[3]] = xr, f[o[3]] = fr;
      } else {
        const TPoint xc = fr < f[o[3]] ? along(-0.5) : along(0.5);
        const double fc = deviance(xc, photons);
        if (fc < std::min(fr, f[o[3]])) {
          p[o[3]] = xc, f[o[3]] = fc;
        } else {
          for (size_t k = 1; k < 4; ++k) {
            for (size_t j = 0; j < 3; ++j) p[o[k]][j] = p[o[0]][j] + 0.5 * (p[o[k]][j] - p[o[0]][j]);
            f[o[k]] = deviance(p[o[k]], photons);
          }
        }
      }
    }
  }
  const size_t b = static_cast<size_t>(std::min_element(f.begin(), f.end()) - f.begin());
  out.Decay.Deviance = deviance(p[b], photons);
  out.Decay.Photons = photons;
  out.Decay.TauNs = tauOf(p[b]);
  out.Decay.Valid = true;
  out.Response = {p[b][0], sigmaOf(p[b])};
  return out;
}

// The median and the interquartile range of values.
inline std::pair<double, double> MLMedianAndIQR(std::vector<double> V) {
  if (V.empty()) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  std::sort(V.begin(), V.end());
  const auto at = [&](double q) {
    const double x = q * static_cast<double>(V.size() - 1);
    const auto i = static_cast<size_t>(x);
    const double w = x - static_cast<double>(i);
    return i + 1 < V.size() ? (1 - w) * V[i] + w * V[i + 1] : V[i];
  };
  return {at(0.5), at(0.75) - at(0.25)};
}

}  // namespace vsk::test
