#pragma once
// The spread of an FCS run's figures, taken from the run's own photons, for the bounds of the
// whole runs' checks: the correlation G(τ) - 1 of stored photon time tags counted pair by pair on
// given lag bins, per segment of the run, and a plain weighted least-squares fit of 3-D diffusion
// (with a dark state where asked) to the curve of the whole run and to each curve that leaves one
// segment out, whose jackknife spread is the standard error of what a fit of the run's curve
// finds. Written from the model alone, sharing nothing with the program's correlators and fitters;
// the checks of a run's fits against the bench's truth within that spread, and against the least
// squares of their own points, follow at the end.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/VMRCurve.h"
#include "data/VMRRawDataFile.h"
#include "fitting/FCSFit.h"
#include "tests/foundation/Spread.h"
#include "tests/ui/measurement/gui/StoredPhotons.h"

namespace vsk::test {

// The correlation of the photons of Lead with those of Partners (the same vector for an
// autocorrelation) on the lag bins [Edges[i], Edges[i + 1]) (time tags), counted pair by pair: for
// each leading photon the partners whose distance lies in each bin, normalised by the bin's width,
// the leading photons and the partners' mean rate. The leading photons are those with partners in
// every bin (the last Edges.back() of the run leads none). The run is cut into segments of equal
// time by the leading photon's time; each segment's curve, normalised by its own rates (so that
// the slow changes of the intensity from segment to segment do not count as noise of the
// correlation), gives the spread StdErr: their standard deviation over the square root of their
// number. The segments' leading photons give the relative standard error of the run's mean rate,
// by which a curve normalised on part of the run may stand apart from the whole run's at every lag.
struct TPairCorrelation {
  std::vector<double> G, StdErr;
  double RateStdErr = 0;
  // Per segment: the pairs of each bin, its leading photons and its partners; the bins' widths and
  // the segments' length (time tags).
  std::vector<std::vector<int64_t>> Pairs;
  std::vector<int64_t> Leading, Partnering;
  std::vector<double> Width;
  double Segment = 0;

  int32_t Segments() const { return static_cast<int32_t>(Leading.size()); }
  // The mean rate of the leading photons and the partners (per time tag, the mean of the two), and
  // its relative standard error over the segments.
  double MeanRate() const {
    double all = 0;
    for (int32_t k = 0; k < Segments(); ++k)
      all += static_cast<double>(Leading[static_cast<size_t>(k)] + Partnering[static_cast<size_t>(k)]);
    return all / (2 * Segment * Segments());
  }
  double MeanRateStdErr() const {
    double mean = 0, squares = 0;
    const auto both = [&](int32_t k) {
      return static_cast<double>(Leading[static_cast<size_t>(k)] + Partnering[static_cast<size_t>(k)]);
    };
    for (int32_t k = 0; k < Segments(); ++k) mean += both(k) / Segments();
    for (int32_t k = 0; k < Segments(); ++k) squares += (both(k) - mean) * (both(k) - mean);
    return std::sqrt(squares / (Segments() - 1.0) / Segments()) / mean;
  }
  // The curve of every segment but `Left`, normalised by the rates of the segments it holds.
  std::vector<double> Without(int32_t Left) const {
    double lead = 0, partners = 0;
    std::vector<double> pairs(Width.size(), 0);
    for (int32_t k = 0; k < Segments(); ++k) {
      if (k == Left) continue;
      const auto s = static_cast<size_t>(k);
      lead += static_cast<double>(Leading[s]);
      partners += static_cast<double>(Partnering[s]);
      for (size_t i = 0; i < pairs.size(); ++i) pairs[i] += static_cast<double>(Pairs[s][i]);
    }
    const double rate = partners / (Segment * (Segments() - 1));
    for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = pairs[i] / (Width[i] * lead * rate) - 1;
    return pairs;
  }
};

inline TPairCorrelation PairCorrelation(const std::vector<int64_t>& Lead,
                                        const std::vector<int64_t>& Partners,
                                        const std::vector<int64_t>& Edges, int32_t Segments) {
  TPairCorrelation r;
  const size_t bins = Edges.size() - 1, n = Lead.size(), m = Partners.size();
  if (n < 2 || m < 2 || bins < 1 || Segments < 2) return r;
  const int64_t first = std::min(Lead.front(), Partners.front()),
                last = std::max(Lead.back(), Partners.back());
  const int64_t leadEnd = last - Edges.back();
  const double rate = static_cast<double>(m) / static_cast<double>(last - first);
  const double segment = static_cast<double>(leadEnd - first) / Segments;
  const auto segmentOf = [&](int64_t t) {
    return std::min<size_t>(static_cast<size_t>(Segments) - 1,
                            static_cast<size_t>(std::max(0.0, static_cast<double>(t - first) / segment)));
  };
  r.Pairs.assign(static_cast<size_t>(Segments), std::vector<int64_t>(bins, 0));
  r.Leading.assign(static_cast<size_t>(Segments), 0);
  r.Partnering.assign(static_cast<size_t>(Segments), 0);
  r.Segment = segment;
  for (const int64_t t : Partners)
    if (t < leadEnd) ++r.Partnering[segmentOf(t)];
  std::vector<size_t> at(Edges.size(), 0);  // per edge: the first partner at or past it
  for (size_t j = 0; j < n && Lead[j] < leadEnd; ++j) {
    const size_t k = segmentOf(Lead[j]);
    ++r.Leading[k];
    for (size_t e = 0; e < Edges.size(); ++e)
      while (at[e] < m && Partners[at[e]] < Lead[j] + Edges[e]) ++at[e];
    for (size_t i = 0; i < bins; ++i) r.Pairs[k][i] += static_cast<int64_t>(at[i + 1] - at[i]);
  }
  double all = 0, squares = 0;
  for (int64_t l : r.Leading)
    all += static_cast<double>(l), squares += static_cast<double>(l) * static_cast<double>(l);
  const double meanLeading = all / Segments;
  r.RateStdErr = std::sqrt(std::max(0.0, squares / Segments - meanLeading * meanLeading) * Segments /
                           (Segments - 1.0) / Segments) /
                 meanLeading;
  r.G.assign(bins, 0);
  r.StdErr.assign(bins, 0);
  r.Width.assign(bins, 0);
  for (size_t i = 0; i < bins; ++i) {
    const double width = static_cast<double>(Edges[i + 1] - Edges[i]);
    r.Width[i] = width;
    double sum = 0, mean = 0;
    std::vector<double> g(static_cast<size_t>(Segments));
    for (size_t k = 0; k < g.size(); ++k) {
      const double own = static_cast<double>(r.Partnering[k]) / segment;
      g[k] = static_cast<double>(r.Pairs[k][i]) / (width * static_cast<double>(r.Leading[k]) * own) - 1;
      sum += static_cast<double>(r.Pairs[k][i]);
      mean += g[k] / Segments;
    }
    r.G[i] = sum / (width * all * rate) - 1;
    double spread = 0;
    for (const double v : g) spread += (v - mean) * (v - mean);
    r.StdErr[i] = std::sqrt(spread / (Segments - 1.0) / Segments);
  }
  return r;
}

// An autocorrelation: the photons lead and partner alike.
inline TPairCorrelation PairCorrelation(const std::vector<int64_t>& Times, const std::vector<int64_t>& Edges,
                                        int32_t Segments) {
  return PairCorrelation(Times, Times, Edges, Segments);
}

// Contiguous lag bins centred on the lags of a stored curve (ms), the first two of one width, in
// time tags of GlobRes seconds: those of the lags from FromMs to ToMs, up to the first that does
// not join the one before once rounded to time tags. Broken names the first lag whose bin the
// curve's lags cannot centre (-1: none).
struct TLagBins {
  std::vector<int64_t> Edges;
  std::vector<int32_t> Points;  // the curve's point of each bin
  std::vector<double> Lags;     // its lag (ms)
  int32_t Broken = -1;
};
inline TLagBins CurveLagBins(const std::vector<double>& LagsMs, double GlobRes, double FromMs, double ToMs) {
  TLagBins r;
  if (LagsMs.size() < 2) return r;
  std::vector<double> edges{LagsMs[0] - (LagsMs[1] - LagsMs[0]) / 2};
  for (const double x : LagsMs) edges.push_back(2 * x - edges.back());
  for (size_t i = 0; i < LagsMs.size(); ++i) {
    if (!(edges[i + 1] > edges[i])) {
      r.Broken = static_cast<int32_t>(i);
      return r;
    }
    if (LagsMs[i] < FromMs || LagsMs[i] > ToMs) continue;
    const int64_t from = std::llround(edges[i] * 1e-3 / GlobRes),
                  to = std::llround(edges[i + 1] * 1e-3 / GlobRes);
    if (!r.Edges.empty() && r.Edges.back() != from) break;
    if (r.Edges.empty()) r.Edges.push_back(from);
    r.Edges.push_back(to);
    r.Points.push_back(static_cast<int32_t>(i));
    r.Lags.push_back(LagsMs[i]);
  }
  return r;
}

// 3-D diffusion of N molecules through a focus Kappa times as long as wide, with a dark state of
// the share T of the time relaxing in TauT (none while Dark is false), and a second species of the
// share Share2 of the amplitude diffusing in TauD2 (none while Two is false); lags in one unit
// with the times:
//   G(τ) = (1 + T / (1 - T) exp(-τ / TauT)) / N · ((1 - Share2) D(τ, TauD) + Share2 D(τ, TauD2)),
//   D(τ, τD) = 1 / ((1 + τ / τD) sqrt(1 + τ / (Kappa² τD))).
// The structure parameter lies within 0.7 … 10, as the program's fit keeps it.
struct TDiffusion {
  double N = 1, TauD = 1, Kappa = 5, T = 0.1, TauT = 1, Share2 = 0.5, TauD2 = 1;
  bool Dark = false, Two = false;
  double Chi2 = 0;  // of the fit that found it: the weighted squared residuals

  double operator()(double Lag) const {
    const auto d = [&](double tauD) {
      const double u = Lag / tauD;
      return 1 / ((1 + u) * std::sqrt(1 + u / (Kappa * Kappa)));
    };
    const double dark = Dark ? 1 + T / (1 - T) * std::exp(-Lag / TauT) : 1;
    return dark / N * (Two ? (1 - Share2) * d(TauD) + Share2 * d(TauD2) : d(TauD));
  }
};

// The least-squares fit of TDiffusion to the points (Lag, G) with standard deviations Sd, from
// Start, by Levenberg-Marquardt steps on the logarithms of N, the times and Kappa and the log-odds
// of the shares (so that each stays in its range).
inline TDiffusion FitDiffusion(const std::vector<double>& Lag, const std::vector<double>& G,
                               const std::vector<double>& Sd, TDiffusion Start) {
  constexpr double kKappaLow = 0.7, kKappaHigh = 10;
  constexpr size_t kMost = 7;
  using TParams = std::array<double, kMost>;
  // The parameters fitted: N, TauD and Kappa always, then T and TauT, then Share2 and TauD2.
  std::vector<size_t> fitted{0, 1, 2};
  if (Start.Dark) fitted.insert(fitted.end(), {3, 4});
  if (Start.Two) fitted.insert(fitted.end(), {5, 6});
  const size_t np = fitted.size(), n = Lag.size();
  const auto logOdds = [](double p) { return std::log(p / (1 - p)); };
  const auto share = [](double q) { return 1 / (1 + std::exp(-q)); };
  const auto make = [&](const TParams& q) {
    TDiffusion d = Start;
    d.N = std::exp(q[0]);
    d.TauD = std::exp(q[1]);
    d.Kappa = std::clamp(std::exp(q[2]), kKappaLow, kKappaHigh);
    d.T = share(q[3]);
    d.TauT = std::exp(q[4]);
    d.Share2 = share(q[5]);
    d.TauD2 = std::exp(q[6]);
    return d;
  };
  const auto chi2 = [&](const TDiffusion& d) {
    double c = 0;
    for (size_t i = 0; i < n; ++i) c += std::pow((G[i] - d(Lag[i])) / Sd[i], 2);
    return c;
  };
  TParams q{
      std::log(Start.N),    std::log(Start.TauD), std::log(std::clamp(Start.Kappa, kKappaLow, kKappaHigh)),
      logOdds(Start.T),     std::log(Start.TauT), logOdds(Start.Share2),
      std::log(Start.TauD2)};
  TDiffusion at = make(q);
  double chi = chi2(at), lambda = 1e-3;
  std::vector<std::array<double, kMost>> jacobian(n);
  for (int32_t iteration = 0; iteration < 200 && lambda < 1e12; ++iteration) {
    for (size_t j = 0; j < np; ++j) {
      TParams step = q;
      step[fitted[j]] += 1e-6;
      const TDiffusion moved = make(step);
      for (size_t i = 0; i < n; ++i) jacobian[i][j] = (moved(Lag[i]) - at(Lag[i])) / 1e-6 / Sd[i];
    }
    std::array<std::array<double, kMost>, kMost> a{};
    std::array<double, kMost> b{};
    for (size_t i = 0; i < n; ++i) {
      const double r = (G[i] - at(Lag[i])) / Sd[i];
      for (size_t j = 0; j < np; ++j) {
        b[j] += jacobian[i][j] * r;
        for (size_t k = 0; k < np; ++k) a[j][k] += jacobian[i][j] * jacobian[i][k];
      }
    }
    bool better = false;
    while (!better && lambda < 1e12) {
      // (A + λ diag A) δ = b by Gaussian elimination with partial pivoting.
      std::array<std::array<double, kMost + 1>, kMost> m{};
      for (size_t j = 0; j < np; ++j) {
        for (size_t k = 0; k < np; ++k) m[j][k] = a[j][k] + (j == k ? lambda * a[j][j] : 0);
        m[j][np] = b[j];
      }
      for (size_t c = 0; c < np; ++c) {
        size_t pivot = c;
        for (size_t row = c + 1; row < np; ++row)
          if (std::abs(m[row][c]) > std::abs(m[pivot][c])) pivot = row;
        std::swap(m[c], m[pivot]);
        for (size_t row = c + 1; row < np; ++row) {
          const double f = m[c][c] != 0 ? m[row][c] / m[c][c] : 0;
          for (size_t k = c; k <= np; ++k) m[row][k] -= f * m[c][k];
        }
      }
      std::array<double, kMost> delta{};
      for (size_t c = np; c-- > 0;) {
        double s = m[c][np];
        for (size_t k = c + 1; k < np; ++k) s -= m[c][k] * delta[k];
        delta[c] = m[c][c] != 0 ? s / m[c][c] : 0;
      }
      TParams tried = q;
      for (size_t j = 0; j < np; ++j) tried[fitted[j]] += delta[j];
      const TDiffusion next = make(tried);
      const double c = chi2(next);
      if (std::isfinite(c) && c < chi) {
        better = true;
        const bool settled = chi - c < 1e-10 * chi;
        q = tried, at = next, chi = c, lambda = std::max(lambda / 10, 1e-9);
        if (settled) lambda = std::numeric_limits<double>::infinity();
      } else {
        lambda *= 10;
      }
    }
  }
  at.Chi2 = chi;
  return at;
}

// The fit of a run's counted curve at the bins [First, Last] (the lags their centres, in the unit
// of the edges the curve was counted on), weighted by the segments' spread, and the standard
// errors of its parameters relative to their values: the jackknife over the segments (each curve
// that leaves one segment out fitted from the whole curve's values), (S - 1) / S times the sum of
// the squared offsets of those fits from their mean, with S - 1 degrees of freedom.
struct TDiffusionSpread {
  TDiffusion Fit;
  double N = 0, TauD = 0, T = 0, TauT = 0, Share2 = 0, TauD2 = 0;  // relative standard errors
};
inline TDiffusionSpread DiffusionFitSpread(const TPairCorrelation& Counted, const std::vector<double>& Lags,
                                           size_t First, size_t Last, const TDiffusion& Start) {
  std::vector<double> lag(Lags.begin() + static_cast<std::ptrdiff_t>(First),
                          Lags.begin() + static_cast<std::ptrdiff_t>(Last) + 1);
  const auto part = [&](const std::vector<double>& v) {
    return std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(First),
                               v.begin() + static_cast<std::ptrdiff_t>(Last) + 1);
  };
  std::vector<double> sd = part(Counted.StdErr);
  // A bin whose segments all counted alike (none of them a pair) weighs as little as the least
  // certain of the others.
  const double widest = *std::max_element(sd.begin(), sd.end());
  for (double& s : sd)
    if (!(s > 0)) s = widest;
  TDiffusionSpread r;
  r.Fit = FitDiffusion(lag, part(Counted.G), sd, Start);
  const int32_t segments = Counted.Segments();
  std::vector<TDiffusion> left;
  for (int32_t k = 0; k < segments; ++k)
    left.push_back(FitDiffusion(lag, part(Counted.Without(k)), sd, r.Fit));
  const auto spread = [&](double TDiffusion::*Value) {
    double mean = 0, squares = 0;
    for (const TDiffusion& d : left) mean += d.*Value / segments;
    for (const TDiffusion& d : left) squares += (d.*Value - mean) * (d.*Value - mean);
    return std::sqrt(squares * (segments - 1.0) / segments) / (r.Fit.*Value);
  };
  r.N = spread(&TDiffusion::N);
  r.TauD = spread(&TDiffusion::TauD);
  if (Start.Dark) {
    r.T = spread(&TDiffusion::T);
    r.TauT = spread(&TDiffusion::TauT);
  }
  if (Start.Two) {
    r.Share2 = spread(&TDiffusion::Share2);
    r.TauD2 = spread(&TDiffusion::TauD2);
  }
  return r;
}

// A sound program misses each of a whole run's figure checks below in one run of 100,000: the
// figure stands within 5.3 standard errors of the truth, Student's t of 29 degrees of freedom at
// 1e-5 on both sides, the standard error that of the same figure of the run's photons over 30
// segments; a run's checks (up to ten) miss together in fewer than one run in 10,000.
inline const double kFiguresT = StudentQuantile(1e-5, 29);

// Whether a build checks the figures of whole runs: the sanitizer trees run the whole runs for
// their way through the program, but their figures are arithmetic that is the same in every build,
// and the pair count of millions of photons takes a minute there (a few seconds in the default
// build).
#if defined(VSK_SANITIZED_BUILD)
inline constexpr bool kRunFiguresChecked = false;
#else
inline constexpr bool kRunFiguresChecked = true;
#endif

// The spread of a run's figures: that of the plain fit of the bench's model to the run's photons
// correlated on the stored curve's own bins (from FromMs to 100 ms, the first channel's photons
// leading the last's), jackknifed over 30 segments, and the relative standard error of the
// photons' mean rate. Over 30 s of the bench's two molecules τD spreads by some 2 % (the diffusion
// time trades with the free structure parameter) and N by 0.7 %: over eight seeds of the sample
// in cells the plain fit's τD spread by 1.8 % and N by 0.7 %, as the jackknife of each run said
// (1.5 % … 2.2 % and 0.5 % … 0.75 %), the program's fits of the stored curves by 1.4 % and 0.5 %
// (whose estimate of eight runs may lie a third below its truth).
struct TRunSpread {
  TDiffusionSpread Fit;
  TPairCorrelation Counted;
  TLagBins Bins;
  double Rate = 0;       // the relative standard error of the mean rate of the curve's photons
  double PhotonCps = 0;  // their mean rate per channel
};
inline void CountRunSpread(TVMRFCSCurve& Curve, TVMRWJFFile& Wjf, size_t Channels, double FromMs,
                           const TDiffusion& Truth, TRunSpread& Out) {
  std::map<int32_t, std::vector<int64_t>> photons;
  double globRes = 0;
  std::string error;
  ASSERT_TRUE(ReadPhotonTimesByChannel(Wjf, photons, globRes, error)) << error;
  ASSERT_EQ(photons.size(), Channels) << "the channels that counted photons";
  std::vector<double> lags;
  for (int32_t i = 0; i < Curve.NumPoints(); ++i) lags.push_back(Curve.GetXPoint(i));
  Out.Bins = CurveLagBins(lags, globRes, FromMs, 100);
  ASSERT_EQ(Out.Bins.Broken, -1) << "the lags' bins at "
                                 << lags[static_cast<size_t>(std::max(Out.Bins.Broken, 0))] << " ms";
  ASSERT_GT(Out.Bins.Points.size(), 90u);
  Out.Counted = PairCorrelation(photons.begin()->second, photons.rbegin()->second, Out.Bins.Edges, 30);
  TDiffusion start = Truth;  // in ms
  start.TauD *= 1e-3, start.TauT *= 1e-3, start.TauD2 *= 1e-3;
  Out.Fit = DiffusionFitSpread(Out.Counted, Out.Bins.Lags, 0, Out.Bins.Lags.size() - 1, start);
  Out.Rate = Out.Counted.MeanRateStdErr();
  Out.PhotonCps = Out.Counted.MeanRate() / globRes;
  const TDiffusion& f = Out.Fit.Fit;
  std::cout << "[ FIGURES  ] the counted curve's plain fit: τD " << f.TauD * 1e3 << " µs ± "
            << 100 * Out.Fit.TauD << " %, N " << f.N << " ± " << 100 * Out.Fit.N << " %, κ " << f.Kappa;
  if (f.Dark)
    std::cout << ", T " << f.T << " ± " << 100 * Out.Fit.T << " %, τT " << f.TauT * 1e3 << " µs ± "
              << 100 * Out.Fit.TauT << " %";
  if (f.Two)
    std::cout << ", the second species' share " << f.Share2 << " ± " << 100 * Out.Fit.Share2 << " %, τD "
              << f.TauD2 * 1e3 << " µs ± " << 100 * Out.Fit.TauD2 << " %";
  std::cout << "; from " << Out.Bins.Lags.front() * 1e3 << " µs over " << Out.Bins.Lags.size() << " lags; "
            << Out.PhotonCps << " photons/s per channel ± " << 100 * Out.Rate << " %\n";
}

// The candidate model `Candidate` of `Fit` beside the bench's truth (τ in µs): its diffusion time
// and molecules, and with a dark state its share and time, each within kFiguresT standard errors
// of the run's spread (where the build checks the figures). Those bounds are the photons', wide
// enough to hide a fault of the fit itself; so the fit is also held to the least squares of its
// own points and weights: a plain fit of the model started from its values finds no minimum
// deeper by more than 1 (a standard error's worth of change of any of its figures).
inline void ExpectFitMeetsTheTruth(TFitBase* Fit, int32_t Candidate, const TDiffusion& Truth,
                                   const TRunSpread& Spread, const char* Which) {
  auto* fit = dynamic_cast<TFCSFit*>(Fit);
  ASSERT_NE(fit, nullptr) << Which;
  const auto* model = dynamic_cast<const TFCSData*>(fit->Items(Candidate));
  ASSERT_NE(model, nullptr) << Which;
  ASSERT_TRUE(model->IsPlotted()) << Which;
  struct TFigure {
    const char* Name;
    int32_t Param;
    double Truth, RelativeStdErr;
  };
  std::vector<TFigure> figures{{"τD", TFCSData::kTau1, Truth.TauD, Spread.Fit.TauD},
                               {"N", TFCSData::kN, Truth.N, Spread.Fit.N}};
  if (Truth.Dark) {
    figures.push_back({"T", TFCSData::kT1, Truth.T, Spread.Fit.T});
    figures.push_back({"τT", TFCSData::kTauT1, Truth.TauT, Spread.Fit.TauT});
  }
  std::cout << "[ FIGURES  ] " << Which << ":";
  for (const TFigure& f : kRunFiguresChecked ? figures : std::vector<TFigure>{}) {
    const double value = model->FitParam(f.Param)->FittedValue;
    std::cout << " " << f.Name << " " << 100 * (value / f.Truth - 1) << " % ("
              << (value / f.Truth - 1) / f.RelativeStdErr << " standard errors)";
    EXPECT_NEAR(value, f.Truth, kFiguresT * f.RelativeStdErr * f.Truth) << Which << ": " << f.Name;
  }
  const std::vector<float> y = fit->GetDecVec(0), sd = fit->GetStd();
  const std::vector<float>& axis = fit->TimeAxis();  // ms
  std::vector<double> lag, g, w;
  double programChi2 = 0;
  for (size_t i = 0; i < y.size() && i < sd.size() && i < axis.size(); ++i)
    if (fit->DecayMask()[i] > 0 && sd[i] > 0) {
      lag.push_back(1000.0 * axis[i]);
      g.push_back(y[i]);
      w.push_back(sd[i]);
      programChi2 += std::pow((y[i] - model->ModelValue(axis[i])) / sd[i], 2);
    }
  ASSERT_GT(lag.size(), 50u) << Which;
  TDiffusion found;
  found.TauD = model->FitParam(TFCSData::kTau1)->FittedValue;
  found.Kappa = model->FitParam(TFCSData::kKappa)->FittedValue;
  found.Dark = Truth.Dark;
  if (found.Dark) {
    found.T = model->FitParam(TFCSData::kT1)->FittedValue;
    found.TauT = model->FitParam(TFCSData::kTauT1)->FittedValue;
  }
  found.N = 1 / (model->ModelValue(0) * (found.Dark ? 1 - found.T : 1));
  const TDiffusion polished = FitDiffusion(lag, g, w, found);
  std::cout << "; its least squares " << programChi2 - polished.Chi2 << " above the plain fit's, whose τD is "
            << 100 * (found.TauD / polished.TauD - 1) << " % apart\n";
  EXPECT_LE(programChi2, polished.Chi2 + 1) << Which << ": the plain fit found a deeper minimum at τD "
                                            << polished.TauD << " µs, κ " << polished.Kappa;
}

}  // namespace vsk::test
