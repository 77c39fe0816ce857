// Point measurements of molecules diffusing through the Gaussian focal volume of the bench: the
// correlation of the photon stream, computed by a plain multiple-tau correlator written here,
// gives the planted diffusion time and number of molecules, and a blinking dye adds its term; at
// low concentration the bursts of two FRET populations show their efficiencies.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fitting/MLFitter.h"
#include "libs/simbench/SimBench.h"
#include "tests/fitting/WeightedResiduals.h"
#include "tests/foundation/Spread.h"

namespace vsk {
namespace {

constexpr double kW0 = 0.25, kZ0 = 1.25, kKappa = kZ0 / kW0;

// Under the sanitizers, where the bench runs five to twenty times slower, the long traces are a
// tenth as long (their bounds come from their own spread): those builds look at the memory and
// the threads, the default build at the numbers.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kTraceShare = 0.1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr double kTraceShare = 0.1;
#else
constexpr double kTraceShare = 1;
#endif
#else
constexpr double kTraceShare = 1;
#endif

void Load(const std::string& text) {
  char error[256];
  ASSERT_EQ(SimBench_LoadSampleText(text.c_str(), error, sizeof error), 0) << error;
}

// Photons of `seconds` of the stream with the beam at rest: time (ps) and channel.
struct TPhoton {
  int64_t Ps;
  int32_t Channel;
};
// Fills the stream `s` up to bench time `until` and calls `photon` with each photon's time
// (units of 5 ps from the stream's start) and channel, the overflows carried in `ofl`.
template <class F>
void EachT2Photon(SimBenchStream* s, double until, int64_t& ofl, F photon) {
  std::vector<uint32_t> chunk(1 << 16);
  for (int64_t n; (n = SimBench_StreamFill(s, chunk.data(), static_cast<int64_t>(chunk.size()), until)) > 0;)
    for (int64_t i = 0; i < n; ++i) {
      const uint32_t r = chunk[static_cast<size_t>(i)];
      const int64_t t = r & 0x1FFFFFF;
      if (r & 0x80000000u) {
        if (((r >> 25) & 63) == 63) ofl += (t == 0 ? 1 : t) << 25;
        continue;
      }
      photon(ofl + t, static_cast<int32_t>((r >> 25) & 63));
    }
}

// The photons of `seconds` from bench time `at`, and in `molecules` the mean number of the
// sample's first solution that the stream had in the focus (the bench's truth).
std::vector<TPhoton> Photons(double seconds, double at, uint64_t seed, double* molecules = nullptr) {
  SimBench_SetBeam(0, 0, 0);
  SimBenchStream* s = SimBench_StreamOpen(2, 5, 2, seed, at);
  std::vector<TPhoton> out;
  int64_t ofl = 0;
  EachT2Photon(s, at + seconds, ofl, [&](int64_t t, int32_t channel) { out.push_back({t * 5, channel}); });
  if (molecules != nullptr && SimBench_StreamSolutionTruth(s, 0, molecules, nullptr) != 0) *molecules = NAN;
  SimBench_StreamClose(s);
  return out;
}

// A plain multiple-tau correlation of the counts in bins of `base` µs: the first level has 16 lags
// of one bin, each further level 8 lags of twice the width of the level before.
struct TCorrelation {
  std::vector<double> Tau, G, Weight;
};
TCorrelation Correlate(const std::vector<TPhoton>& photons, double seconds, double base = 1.0) {
  const size_t bins = static_cast<size_t>(seconds * 1e6 / base);
  std::vector<double> n(bins, 0.0);
  for (const TPhoton& p : photons) {
    const size_t b = static_cast<size_t>(static_cast<double>(p.Ps) * 1e-6 / base);
    if (b < bins) n[b] += 1;
  }
  TCorrelation c;
  double width = base;
  for (int level = 0; n.size() > 64; ++level) {
    for (size_t k = level == 0 ? 1 : 8; k < 16; ++k) {
      const size_t m = n.size() - k;
      double product = 0, left = 0, right = 0;
      for (size_t i = 0; i < m; ++i) {
        product += n[i] * n[i + k];
        left += n[i];
        right += n[i + k];
      }
      if (left <= 0 || right <= 0) continue;
      c.Tau.push_back(static_cast<double>(k) * width * 1e-6);
      c.G.push_back(product * static_cast<double>(m) / (left * right) - 1);
      c.Weight.push_back(std::sqrt(static_cast<double>(m)));
    }
    std::vector<double> coarse(n.size() / 2);
    for (size_t i = 0; i < coarse.size(); ++i) coarse[i] = n[2 * i] + n[2 * i + 1];
    n.swap(coarse);
    width *= 2;
  }
  return c;
}

// Fits G(τ) = G0 / (1 + τ/τD) / sqrt(1 + τ/(κ² τD)) · (1 + T/(1-T) exp(-τ/τT)) by the project's
// least-squares fitter over lags from `from` to `to` seconds; without `blink` T stays 0.
struct TFCSFit {
  double G0 = 0.2, TauD = 2e-4, T = 0.2, TauT = 2e-5;
};
TFCSFit Fit(const TCorrelation& c, double from, double to, bool blink) {
  std::vector<size_t> use;
  for (size_t i = 0; i < c.Tau.size(); ++i)
    if (c.Tau[i] >= from && c.Tau[i] <= to) use.push_back(i);
  TFCSFit f;
  f.G0 = c.G[use.front()];
  double tauD = f.TauD * 1e4, tauT = f.TauT * 1e5;  // scaled to order one
  auto model = [&](double tau) {
    const double d = tau / (tauD * 1e-4);
    double g = f.G0 / (1 + d) / std::sqrt(1 + d / (kKappa * kKappa));
    if (blink) g *= 1 + f.T / (1 - f.T) * std::exp(-tau / (tauT * 1e-5));
    return g;
  };
  TMLFitter fitter;
  fitter.SetDim(static_cast<int32_t>(use.size()), blink ? 4 : 2, blink ? 4 : 2, 1);
  fitter.SetParam("G0", 0, &f.G0, 0.1, false, {0}, 0);
  fitter.SetParam("tauD", 1, &tauD, 1, false, {0}, 1);
  if (blink) {
    fitter.SetParam("T", 2, &f.T, 0.1, false, {0}, 2);
    fitter.SetParam("tauT", 3, &tauT, 1, false, {0}, 3);
  }
  std::vector<double> y, w;
  for (size_t i : use) y.push_back(c.G[i]), w.push_back(c.Weight[i]);
  fitter.SetGetResids(test::WeightedResiduals(y, w, [&](size_t k) { return model(c.Tau[use[k]]); }));
  fitter.FitIt(false, false);
  f.TauD = tauD * 1e-4;
  f.TauT = tauT * 1e-5;
  return f;
}

std::string Solution(double molecules, double d, const std::string& extra = "") {
  return "[bench]\ndark_cps = 0\nafterpulse = 0\ndead_time_ns = 0\nfocus_w0_um = " + std::to_string(kW0) +
         "\nfocus_z0_um = " + std::to_string(kZ0) + "\n[species dye]\nemission_nm = 500 550\n" +
         "[diffusion solution]\nmolecules = " + std::to_string(molecules) +
         "\ndiffusion_um2_s = " + std::to_string(d) + "\nbrightness_cps = 1e5\nspecies = dye\n" + extra;
}

// The standard error of a fit of the whole trace, from fits of its twenty equal parts: each
// part's value spreads √20 times as much as the whole's. Such an error, itself taken from twenty
// parts, is uncertain: a bound of kPartsBound of them (Student's t of 19 degrees of freedom)
// passes a sound bench in all but 1 of 20 000 runs per value, so that a test of two values fails
// at most 1 run in 10 000 (of three values: kPartsBound3, 1 in 30 000 each).
constexpr size_t kFitParts = 20;
constexpr double kPartsBound = 5.21, kPartsBound3 = 5.39;
struct TFitErrors {
  double G0 = 0, TauD = 0, T = 0, TauT = 0;
};
TFitErrors PartsErrors(const std::vector<TPhoton>& photons, double seconds, double from, double to,
                       bool blink) {
  std::vector<TFCSFit> fits;
  const double part = seconds / kFitParts;
  for (size_t k = 0; k < kFitParts; ++k) {
    const auto start = static_cast<int64_t>(std::llround(static_cast<double>(k) * part * 1e12));
    std::vector<TPhoton> own;
    for (const TPhoton& p : photons)
      if (p.Ps >= start && p.Ps < start + static_cast<int64_t>(std::llround(part * 1e12)))
        own.push_back({p.Ps - start, p.Channel});
    fits.push_back(Fit(Correlate(own, part), from, to, blink));
  }
  const auto error = [&fits](double TFCSFit::*value) {
    double mean = 0, squares = 0;
    for (const TFCSFit& f : fits) mean += f.*value / kFitParts;
    for (const TFCSFit& f : fits) squares += (f.*value - mean) * (f.*value - mean);
    return std::sqrt(squares / (kFitParts - 1)) / std::sqrt(static_cast<double>(kFitParts));
  };
  return {error(&TFCSFit::G0), error(&TFCSFit::TauD), error(&TFCSFit::T), error(&TFCSFit::TauT)};
}

TEST(SolutionBench, CorrelationGivesThePlantedDiffusionTimeAndNumberOfMolecules) {
  SimBench_SetDetector(0, 1, 400, 800, 0);
  SimBench_SetDetector(1, 0, 400, 800, 0);
  const double tauD = 100e-6, d = kW0 * kW0 / (4 * tauD);
  Load(Solution(5, d));
  double molecules = 0;
  const std::vector<TPhoton> photons = Photons(3.0, 2000, 21, &molecules);
  const TFCSFit f = Fit(Correlate(photons, 3.0), 2e-6, 0.05, false);
  const TFitErrors e = PartsErrors(photons, 3.0, 2e-6, 0.05, false);
  // The number the trace had (the bench's truth: 5.15 at this seed, its draw round the planted 5).
  std::printf("diffusion time %.2f ± %.2f µs, molecules %.3f ± %.3f (%.3f in the focus)\n", f.TauD * 1e6,
              e.TauD * 1e6, 1 / f.G0, e.G0 / (f.G0 * f.G0), molecules);
  EXPECT_NEAR(f.TauD, tauD, kPartsBound * e.TauD);
  EXPECT_NEAR(1 / f.G0, molecules, kPartsBound * e.G0 / (f.G0 * f.G0));
}

// A streaming multiple-tau correlator of photon counts in bins of `base` seconds: the first level
// has 16 lags of one bin, each further level 8 lags (9 .. 16) of bins twice as wide as the level
// before. Each lag keeps the sums of its products and of both factors, for the symmetric
// normalisation G = <n(t) n(t+τ)> / (<n(t)> <n(t+τ)>) - 1.
class TMultipleTau {
 public:
  TMultipleTau(double base, int levels) : FBase(base), FLevels(static_cast<size_t>(levels)) {}

  // The photon at `seconds` from the start (in time order); Finish() closes the last bin.
  void Photon(double seconds) {
    const int64_t bin = static_cast<int64_t>(seconds / FBase);
    for (; FBin < bin; ++FBin) Add(0, FCount), FCount = 0;
    FCount += 1;
  }
  void Finish(double seconds) {
    for (const int64_t end = static_cast<int64_t>(seconds / FBase); FBin < end; ++FBin)
      Add(0, FCount), FCount = 0;
  }
  struct TChannel {
    double Tau, Width, G;
  };
  std::vector<TChannel> Channels() const {
    std::vector<TChannel> out;
    double width = FBase;
    for (const TLevel& l : FLevels) {
      for (size_t k = &l == &FLevels[0] ? 1 : 9; k <= 16; ++k)
        if (l.Direct[k] > 0 && l.Delayed[k] > 0)
          out.push_back({static_cast<double>(k) * width, width,
                         l.Products[k] * static_cast<double>(l.Pairs[k]) / (l.Direct[k] * l.Delayed[k]) - 1});
      width *= 2;
    }
    return out;
  }

 private:
  struct TLevel {
    // The last 16 bins twice over, the newest at `Newest` and `Newest` + 16, so that the bin k
    // before it is at `Newest` + 16 - k.
    double History[32] = {};
    size_t Newest = 0, Seen = 0;
    double Products[17] = {}, Direct[17] = {}, Delayed[17] = {};
    int64_t Pairs[17] = {};
    double Pending = 0;
    bool HasPending = false;
  };
  void Add(size_t level, double v) {
    TLevel& l = FLevels[level];
    const size_t last = std::min<size_t>(16, l.Seen);
    const double* history = l.History + l.Newest + 16;
    for (size_t k = level == 0 ? 1 : 9; k <= last; ++k) {
      const double before = history[1 - static_cast<std::ptrdiff_t>(k)];
      l.Products[k] += v * before;
      l.Direct[k] += v;
      l.Delayed[k] += before;
      ++l.Pairs[k];
    }
    l.Newest = (l.Newest + 1) % 16;
    l.History[l.Newest] = l.History[l.Newest + 16] = v;
    ++l.Seen;
    if (level + 1 == FLevels.size()) return;
    if (l.HasPending) {
      l.HasPending = false;
      Add(level + 1, l.Pending + v);
    } else {
      l.Pending = v, l.HasPending = true;
    }
  }
  double FBase;
  std::vector<TLevel> FLevels;
  int64_t FBin = 0;
  double FCount = 0;
};

// The ideal correlation of molecules diffusing through a 3-D Gaussian focus, one term per
// population: G(τ) = Σ B² N g(τ) / (Σ B N)², g(τ) = 1 / (1 + τ/τD) / sqrt(1 + τ/(κ² τD)); and the
// same averaged as a correlator's channel of bin width Δ sees it (a triangle of ±Δ round τ).
struct TPopulation {
  double N, TauD, Brightness;
};
double IdealG(const std::vector<TPopulation>& pops, double tau) {
  double g = 0, light = 0;
  for (const TPopulation& p : pops) {
    const double d = tau / p.TauD;
    g += p.Brightness * p.Brightness * p.N / (1 + d) / std::sqrt(1 + d / (kKappa * kKappa));
    light += p.Brightness * p.N;
  }
  return g / (light * light);
}
double BinnedIdealG(const std::vector<TPopulation>& pops, double tau, double width) {
  constexpr int kPoints = 64;
  double sum = 0, weights = 0;
  for (int i = 0; i < kPoints; ++i) {
    const double s = (2.0 * (i + 0.5) / kPoints - 1) * width, w = 1 - std::fabs(s) / width;
    sum += w * IdealG(pops, tau + s);
    weights += w;
  }
  return sum / weights;
}

// The mean of values of independent parts and its standard error.
struct TSpread {
  double Mean = 0, Error = 0;
};
TSpread Spread(const std::vector<double>& v) {
  TSpread s;
  for (double x : v) s.Mean += x / static_cast<double>(v.size());
  double squares = 0;
  for (double x : v) squares += (x - s.Mean) * (x - s.Mean);
  s.Error = std::sqrt(squares / static_cast<double>(v.size() - 1) / static_cast<double>(v.size()));
  return s;
}
// Two means of more than 25 bursts each within this many of their standard errors: Student's t of
// 25 degrees of freedom passes a sound bench in all but 1 of 20 000 runs per mean.
constexpr double kBurstBound = 4.93;

// Long traces of an open solution at a fixed seed, correlated in twenty parts: from 20 µs to
// 100 ms the parts' correlations follow the ideal model of the planted diffusion times and of the
// numbers of molecules each part had (the bench's truth), at every lag within the spread of the
// parts, and on average over the lags within 1 % of the amplitude, which the parts' spread
// resolves. The bench's truth has the planted numbers as the run's means, and the number of
// molecules that the correlation's amplitude gives is the planted one, each within its spread.
// (A closed box of a few focal radii, with its number drawn once, lowers the curve by 2.6 % and
// misses the number by its draw.) The bounds are Student's t of the parts, each check passing a
// sound bench in all but 1 of 100 000 runs (the lags' share of it each), so that the test's eight
// checks fail it in at most 1 run in 10 000.
TEST(SolutionBench, TheCorrelationFollowsTheIdealModelOfTheOpenSolution) {
#if defined(VSK_SANITIZED_BUILD)
  // Statistics of long traces of the bench, whose solution the shorter test above runs under the
  // sanitizers too: the same arithmetic in every build, minutes under a sanitizer.
  GTEST_SKIP() << "the open solution's correlation is checked in the default build";
#endif
  SimBench_SetDetector(0, 1, 400, 800, 0);
  SimBench_SetDetector(1, 0, 400, 800, 0);
  const struct {
    const char* Name;
    std::vector<TPopulation> Populations;
    double Seconds;
  } cases[] = {
      {"one species", {{1, 156.25e-6, 1e6}}, 100 * kTraceShare},
      {"two species", {{0.5, 50e-6, 1.414e5}, {1, 1e-3, 1e5}}, 160 * kTraceShare},
  };
  constexpr size_t kParts = 20;
  constexpr double kBase = 5e-6, kShare = 1e-5;
  const double bound = test::StudentQuantile(kShare, kParts - 1);
  double at = 5000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string text =
        "[bench]\ndark_cps = 0\nafterpulse = 0\ndead_time_ns = 0\nfocus_w0_um = " + std::to_string(kW0) +
        "\nfocus_z0_um = " + std::to_string(kZ0) + "\n[species dye]\nemission_nm = 500 550\n";
    for (size_t i = 0; i < c.Populations.size(); ++i) {
      const TPopulation& p = c.Populations[i];
      text += "[diffusion p" + std::to_string(i) + "]\nmolecules = " + std::to_string(p.N) +
              "\ndiffusion_um2_s = " + std::to_string(kW0 * kW0 / (4 * p.TauD)) +
              "\nbrightness_cps = " + std::to_string(p.Brightness) + "\nspecies = dye\n";
    }
    Load(text);
    SimBench_SetBeam(0, 0, 0);
    SimBenchStream* s = SimBench_StreamOpen(2, 5, 1, 31, at);
    const double part = c.Seconds / static_cast<double>(kParts);
    std::vector<std::vector<TMultipleTau::TChannel>> parts;
    std::vector<std::vector<double>> truth(c.Populations.size());  // per population, per part
    std::vector<double> before(c.Populations.size(), 0.0);
    int64_t ofl = 0;
    for (size_t k = 0; k < kParts; ++k) {
      TMultipleTau correlator(kBase, 16);
      const double from = static_cast<double>(k) * part;
      EachT2Photon(s, at + from + part, ofl,
                   [&](int64_t t, int32_t) { correlator.Photon(static_cast<double>(t) * 5e-12 - from); });
      correlator.Finish(part);
      parts.push_back(correlator.Channels());
      for (size_t p = 0; p < c.Populations.size(); ++p) {
        double mean = 0, tauD = 0;
        ASSERT_EQ(SimBench_StreamSolutionTruth(s, static_cast<int>(p), &mean, &tauD), 0);
        EXPECT_NEAR(tauD, c.Populations[p].TauD, 1e-9 * tauD);
        // The run's mean so far, as the mean of its part.
        truth[p].push_back(mean * static_cast<double>(k + 1) - before[p] * static_cast<double>(k));
        before[p] = mean;
      }
    }
    EXPECT_EQ(SimBench_StreamSolutionTruth(s, static_cast<int>(c.Populations.size()), nullptr, nullptr), -1);
    SimBench_StreamClose(s);

    // Per part, its deviation from the ideal model of the numbers it had (the bench's truth),
    // in units of the model's amplitude, at each lag from 20 µs to 100 ms; and the amplitude
    // that fits it best with the ideal shape.
    std::vector<std::vector<double>> deviation(kParts);
    std::vector<double> amplitude(kParts);
    for (size_t k = 0; k < kParts; ++k) {
      std::vector<TPopulation> had = c.Populations;
      for (size_t p = 0; p < had.size(); ++p) had[p].N = truth[p][k];
      const double g0 = IdealG(had, 0);
      double fit = 0, squares = 0;
      for (const TMultipleTau::TChannel& ch : parts[k]) {
        if (ch.Tau < 20e-6 || ch.Tau > 0.1) continue;
        const double ideal = BinnedIdealG(had, ch.Tau, ch.Width);
        deviation[k].push_back((ch.G - ideal) / g0);
        fit += ch.G * ideal / g0, squares += (ideal / g0) * (ideal / g0);
      }
      amplitude[k] = fit / squares;
    }
    const size_t lags = deviation[0].size();
    const double lagBound = test::StudentQuantile(kShare / static_cast<double>(lags), kParts - 1);
    double widest = 0;
    std::vector<double> overLags(kParts, 0.0);
    for (size_t j = 0; j < lags; ++j) {
      std::vector<double> v;
      for (size_t k = 0; k < kParts; ++k) v.push_back(deviation[k][j]), overLags[k] += deviation[k][j] / lags;
      const TSpread d = Spread(v);
      widest = std::max(widest, std::fabs(d.Mean) / d.Error);
      EXPECT_LT(std::fabs(d.Mean), lagBound * d.Error) << "at " << parts[0][j].Tau * 1e6 << " µs";
    }
    std::printf("%zu lags: at most %.2f of their standard errors off the model (bound %.2f)\n", lags, widest,
                lagBound);
    const TSpread curve = Spread(overLags);
    test::ExpectWithinGoal(curve.Mean, 0, 0.01, curve.Error, bound, "the curve's deviation over its lags");
    // The run's numbers are the planted ones within their spread, and so is the one that the
    // correlation's amplitude gives (one population).
    for (size_t p = 0; p < c.Populations.size(); ++p) {
      const TSpread n = Spread(truth[p]);
      EXPECT_NEAR(n.Mean, c.Populations[p].N, bound * n.Error) << "population " << p;
    }
    if (c.Populations.size() == 1) {
      std::vector<double> n(kParts);
      for (size_t k = 0; k < kParts; ++k) n[k] = 1 / amplitude[k];
      const TSpread fitted = Spread(n);
      EXPECT_LT(fitted.Error, 0.02 * c.Populations[0].N);
      EXPECT_NEAR(fitted.Mean, c.Populations[0].N, bound * fitted.Error);
    }
    at += c.Seconds + 1;
  }
}

TEST(SolutionBench, ABlinkingDyeAddsItsTermToTheCorrelation) {
  SimBench_SetDetector(0, 1, 400, 800, 0);
  SimBench_SetDetector(1, 0, 400, 800, 0);
  // Dark 30 % of the time (T = 0.3), switching with a relaxation time of 20 µs.
  const double tauD = 400e-6, d = kW0 * kW0 / (4 * tauD), k12 = 0.15e5, k21 = 0.35e5;
  Load(Solution(1, d, "blink = 0 " + std::to_string(k12) + " " + std::to_string(k21) + "\n"));
  const std::vector<TPhoton> photons = Photons(3.0, 3000, 22);
  const TFCSFit f = Fit(Correlate(photons, 3.0), 1e-6, 0.05, true);
  const TFitErrors e = PartsErrors(photons, 3.0, 1e-6, 0.05, true);
  std::printf("dark share %.4f ± %.4f, relaxation %.2f ± %.2f µs, diffusion time %.1f ± %.1f µs\n", f.T, e.T,
              f.TauT * 1e6, e.TauT * 1e6, f.TauD * 1e6, e.TauD * 1e6);
  EXPECT_NEAR(f.T, 0.3, kPartsBound3 * e.T);
  EXPECT_NEAR(f.TauT, 1 / (k12 + k21), kPartsBound3 * e.TauT);
  EXPECT_NEAR(f.TauD, tauD, kPartsBound3 * e.TauD);
}

// A dense solution of fast molecules would move them more often than the bench can follow (a
// sample fuzzed this once stalled the stream for seconds per millisecond): it is thinned, the
// note says to how many, and the truth follows what is left. Each stream thins a draw of its own
// seed (its note says how many of the draw's molecules it keeps) and holds them in the focus for
// a few milliseconds only: on average over the streams the truth is what their notes say, within
// the streams' spread (Student's t of the streams, all but 1 in 10 000 runs).
TEST(SolutionBench, ASolutionThatMovesFasterThanTheBenchFollowsIsThinned) {
  SimBench_SetDetector(0, 1, 400, 800, 0);
  SimBench_SetDetector(1, 0, 400, 800, 0);
  while (SimBench_TakeMessage(nullptr, 0) > 0) {
  }
  Load(Solution(20, 2e4));
  SimBench_SetBeam(0, 0, 0);
  constexpr int kStreams = 20;
  const double at = 4000, span = 0.0025;
  std::vector<uint32_t> chunk(1 << 16);
  std::vector<double> means;
  std::vector<double> kept;
  for (int k = 0; k < kStreams; ++k) {
    SimBenchStream* s = SimBench_StreamOpen(2, 5, 2, 31 + static_cast<uint64_t>(k), at);
    while (SimBench_StreamFill(s, chunk.data(), static_cast<int64_t>(chunk.size()), at + span) > 0) {
    }
    double mean = 0;
    ASSERT_EQ(SimBench_StreamSolutionTruth(s, 0, &mean, nullptr), 0);
    SimBench_StreamClose(s);
    means.push_back(mean);
    char text[512] = {};
    while (SimBench_TakeMessage(text, sizeof text) > 0) {
      const std::string m = text;
      const size_t pos = m.find("clipped to ");
      if (m.find("more often than the bench follows") != std::string::npos && pos != std::string::npos)
        kept.push_back(std::stod(m.substr(pos + 11)));
    }
  }
  ASSERT_EQ(kept.size(), static_cast<size_t>(kStreams)) << "each stream notes that it thinned the solution";
  std::vector<double> beyond;
  for (int k = 0; k < kStreams; ++k) {
    EXPECT_LT(kept[static_cast<size_t>(k)], 5) << "stream " << k;
    beyond.push_back(means[static_cast<size_t>(k)] - kept[static_cast<size_t>(k)]);
  }
  const TSpread d = Spread(beyond);
  std::printf("in the focus %.4f ± %.4f more than the notes say (%.3f of them on average)\n", d.Mean, d.Error,
              Spread(kept).Mean);
  EXPECT_NEAR(d.Mean, 0, test::StudentQuantile(1e-4, kStreams - 1) * d.Error);
}

TEST(SolutionBench, BurstsOfTwoFRETPopulationsShowTheirEfficiencies) {
  // Donor light on channel 0, acceptor light on channel 1.
  SimBench_SetDetector(0, 1, 500, 560, 0);
  SimBench_SetDetector(1, 1, 640, 710, 0);
  Load(
      "[bench]\ndark_cps = 20\nafterpulse = 0\ndead_time_ns = 0\n"
      "[species donor]\nemission_nm = 510 550\n[species acceptor]\nemission_nm = 650 700\n"
      "[diffusion low]\nmolecules = 0.01\ndiffusion_um2_s = 50\nbrightness_cps = 2e6\nspecies = donor\n"
      "acceptor = acceptor\nfret = 0.3\n"
      "[diffusion high]\nmolecules = 0.01\ndiffusion_um2_s = 50\nbrightness_cps = 2e6\nspecies = donor\n"
      "acceptor = acceptor\nfret = 0.7\n");
  const std::vector<TPhoton> photons = Photons(4.0, 4000, 23);
  SimBench_SetDetector(1, 0, 400, 800, 0);
  SimBench_SetDetector(0, 1, 400, 800, 0);
  // Bursts: runs of photons less than 20 µs apart, of 40 photons or more.
  std::vector<double> e;
  size_t start = 0;
  for (size_t i = 1; i <= photons.size(); ++i) {
    if (i < photons.size() && photons[i].Ps - photons[i - 1].Ps < 20000000) continue;
    if (i - start >= 40) {
      double a = 0;
      for (size_t k = start; k < i; ++k) a += photons[k].Channel == 1;
      e.push_back(a / static_cast<double>(i - start));
    }
    start = i;
  }
  ASSERT_GT(e.size(), 100u);
  std::vector<double> low, high;
  for (double v : e) (v < 0.5 ? low : high).push_back(v);
  ASSERT_GT(low.size(), e.size() / 4) << "both populations give bursts";
  ASSERT_GT(high.size(), e.size() / 4);
  // Each burst's share is binomial round its population's efficiency (one in 300 crosses 0.5 at
  // 40 photons): the means within kBurstBound of their standard errors.
  const TSpread l = Spread(low), h = Spread(high);
  EXPECT_NEAR(l.Mean, 0.3, kBurstBound * l.Error);
  EXPECT_NEAR(h.Mean, 0.7, kBurstBound * h.Error);
}

// Alternating lasers: the donor's laser (485 nm) excites the donor, which passes 0.6 of its light
// to the acceptor; the acceptor's (561 nm, half a period later) excites the acceptor alone, as
// bright as the donor's laser makes the pair. Per burst the acceptor's share of the photons the
// donor's laser excites is E, and the photons of the donor's laser are half of all: S = 0.5. A
// dye neither laser's wavelength excites stays dark.
TEST(SolutionBench, AlternatingLasersExciteDonorAndAcceptorApartAndGiveEAndS) {
  SimBench_SetDetector(0, 1, 500, 560, 0);
  SimBench_SetDetector(1, 1, 580, 640, 0);
  SimBench_SetLaser(0, 1, 40e6, 0, 485, 1);
  SimBench_SetLaser(1, 1, 40e6, 12500, 561, 1);
  Load(
      "[bench]\ndark_cps = 20\nafterpulse = 0\ndead_time_ns = 0\nirf_offset_ns = 1\n"
      "[species donor]\nemission_nm = 505 545\nexcitation_nm = 440 520\ndecay = 1\n"
      "[species acceptor]\nemission_nm = 585 630\nexcitation_nm = 530 600\ndecay = 1\n"
      "[species red]\nemission_nm = 505 640\nexcitation_nm = 620 670\n"
      "[diffusion pairs]\nmolecules = 0.02\ndiffusion_um2_s = 50\nbrightness_cps = 2e6\nspecies = donor\n"
      "acceptor = acceptor\nfret = 0.6\n"
      "[diffusion unexcited]\nmolecules = 2\ndiffusion_um2_s = 50\nbrightness_cps = 2e6\nspecies = red\n"
      "[region slide]\nspecies = red\n");
  const std::vector<TPhoton> photons = Photons(4.0, 5000, 29);
  SimBench_SetLaser(1, 0, 40e6, 0, 0, 1);
  SimBench_SetDetector(1, 0, 400, 800, 0);
  SimBench_SetDetector(0, 1, 400, 800, 0);
  // Bursts: runs of photons less than 20 µs apart, of 40 photons or more; a photon within 12.5 ns
  // of the donor laser's pulse is the donor's laser's.
  std::vector<double> e, st;
  int64_t donorByAcceptorLaser = 0;
  size_t start = 0;
  for (size_t i = 1; i <= photons.size(); ++i) {
    if (i < photons.size() && photons[i].Ps - photons[i - 1].Ps < 20000000) continue;
    if (i - start >= 40) {
      double f = 0, d = 0, a = 0;
      for (size_t k = start; k < i; ++k) {
        const bool donorLaser = photons[k].Ps % 25000 < 12500;
        if (photons[k].Channel == 1) (donorLaser ? f : a) += 1;
        if (photons[k].Channel == 0 && donorLaser) d += 1;
        if (photons[k].Channel == 0 && !donorLaser) ++donorByAcceptorLaser;
      }
      e.push_back(f / (f + d));
      st.push_back((f + d) / (f + d + a));
    }
    start = i;
  }
  ASSERT_GT(e.size(), 100u);
  const TSpread se = Spread(e), ss = Spread(st);
  EXPECT_NEAR(se.Mean, 0.6, kBurstBound * se.Error);
  EXPECT_NEAR(ss.Mean, 0.5, kBurstBound * ss.Error);
  // The donor does not shine under the acceptor's laser: only the dark counts (20/s) and the
  // donor's decay tail (exp(-11.5) of its light) fall there.
  EXPECT_LT(donorByAcceptorLaser, 50);
}

// The instrument's shipped sample, as `make run` shows it, at the point the point measurements
// use (the scanner's rest at the stage's centre), through the filters its dyes choose.
class ShippedSample : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(std::string(VSK_BIN_DIR) + "/SimSample.sample");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    Load(text.str());
  }
  void TearDown() override {
    SimBench_SetLaser(0, 1, 40e6, 0, 485, 1);
    for (int id = 1; id < 3; ++id) SimBench_SetLaser(id, 0, 40e6, 0, 485, 1);
    SimBench_SetDetector(0, 1, 400, 800, 0);
    SimBench_SetDetector(1, 0, 400, 800, 0);
  }
};

// FCS of Atto 655 (640 nm, 690/70): the red dye's solution correlates with its planted diffusion
// time, 0.25² / (4 · 300) s = 52 µs, and its two molecules in the focus; neither the cells'
// green dyes nor the FRET pairs shine under that laser.
TEST_F(ShippedSample, TheRedSolutionGivesFCSItsDiffusionTimeAndMolecules) {
  SimBench_SetLaser(0, 1, 40e6, 0, 640, 1);
  SimBench_SetDetector(0, 1, 655, 725, 0);
  SimBench_SetDetector(1, 0, 400, 800, 0);
  const double seconds = 2.0 * kTraceShare, tauD = kW0 * kW0 / (4 * 300);
  double molecules = 0;
  const std::vector<TPhoton> photons = Photons(seconds, 6000, 31, &molecules);
  const TFCSFit f = Fit(Correlate(photons, seconds), 2e-6, 0.02, false);
  const TFitErrors e = PartsErrors(photons, seconds, 2e-6, 0.02, false);
  std::printf("diffusion time %.2f ± %.2f µs, molecules %.3f ± %.3f (%.3f in the focus)\n", f.TauD * 1e6,
              e.TauD * 1e6, 1 / f.G0, e.G0 / (f.G0 * f.G0), molecules);
  EXPECT_NEAR(f.TauD, tauD, kPartsBound * e.TauD);
  EXPECT_NEAR(1 / f.G0, molecules, kPartsBound * e.G0 / (f.G0 * f.G0));
}

// smFRET of Alexa 488-Alexa 568 (485 and 561 nm alternating, 520/35 and 600/52): the pairs cross
// the focus in bursts of their planted efficiency 0.6, half of each burst's photons under the
// donor's laser (S 0.5) over the faint green glow of the slide. The dyes live 4.1 and 3.6 ns: of
// each laser's photons some 5 % come after the other laser's pulse, and the bursts' counts are
// taken back to the lasers by the share of each dye's decay that falls in each half-period.
TEST_F(ShippedSample, TheFRETPairsGiveBurstsOfThePlantedEfficiency) {
  SimBench_SetLaser(0, 0, 40e6, 0, 640, 1);
  SimBench_SetLaser(1, 1, 40e6, 0, 485, 1);
  SimBench_SetLaser(2, 1, 40e6, 12500, 561, 1);
  SimBench_SetDetector(0, 1, 502.5, 537.5, 0);
  SimBench_SetDetector(1, 1, 574, 626, 0);
  const double seconds = 4.0 * kTraceShare;
  const std::vector<TPhoton> photons = Photons(seconds, 7000, 37);
  // A photon's class: the donor's under the donor's laser's half of the period (0) and under the
  // acceptor's (1), the acceptor's under the donor's (2) and under the acceptor's (3).
  const auto kind = [](const TPhoton& p) { return 2 * (p.Channel != 0) + (p.Ps % 25000 >= 12500); };
  // The share of a decay of `tau` ns after a pulse at `at` ns (its photons the response's 1.5 ns
  // later) that falls in the donor's laser's half of the 25 ns period, wrapped round the period.
  const auto inDonorHalf = [](double tau, double at) {
    const auto before = [tau](double ns) { return (1 - std::exp(-ns / tau)) / (1 - std::exp(-25 / tau)); };
    const double from = at + 1.5;  // the response's offset
    return from < 12.5 ? before(12.5 - from) + 1 - before(25 - from) : before(37.5 - from) - before(25 - from);
  };
  const double sensitised = inDonorHalf(3.6, 0), direct = inDonorHalf(3.6, 12.5);
  // Bursts: runs of photons less than 5 µs apart (the glow's are 25 µs apart on average), of 40
  // photons or more. The glow's rates per class come from the photons between them.
  std::vector<std::pair<size_t, size_t>> bursts;
  double outside[4] = {}, outsidePs = static_cast<double>(photons.back().Ps - photons.front().Ps);
  size_t start = 0;
  for (size_t i = 1; i <= photons.size(); ++i) {
    if (i < photons.size() && photons[i].Ps - photons[i - 1].Ps < 5000000) continue;
    if (i - start >= 40) {
      bursts.emplace_back(start, i);
      outsidePs -= static_cast<double>(photons[i - 1].Ps - photons[start].Ps);
    } else {
      for (size_t k = start; k < i; ++k) outside[kind(photons[k])] += 1;
    }
    start = i;
  }
  ASSERT_GT(bursts.size(), static_cast<size_t>(50 * seconds)) << "some 105 bursts a second";
  // A glow photon less than 5 µs before a burst's first photon (or after its last) joins it, and
  // so does one as close to that one: p / (1 - p) of them an edge, p = 1 - exp(-5 µs · rate), of
  // which the glow's rate over the span they add accounts for rate · E[gap | gap < 5 µs]. What
  // is left is the glow of 5 µs more: a burst holds that of its span and 10 µs.
  constexpr double kEdgesPs = 2 * 5e6;
  std::vector<double> e, st;
  for (const auto& [first, end] : bursts) {
    double n[4] = {};
    for (size_t k = first; k < end; ++k) n[kind(photons[k])] += 1;
    const double length = static_cast<double>(photons[end - 1].Ps - photons[first].Ps);
    for (int s = 0; s < 4; ++s) n[s] -= outside[s] / outsidePs * (length + kEdgesPs);
    // The donor shines under its laser alone; the acceptor's light of either half is that of
    // its sensitised emission and of its own laser as their decays share it out.
    const double d = n[0] + n[1];
    const double f = (n[2] * (1 - direct) - n[3] * direct) / (sensitised - direct);
    const double a = (n[3] * sensitised - n[2] * (1 - sensitised)) / (sensitised - direct);
    e.push_back(f / (f + d));
    st.push_back((f + d) / (f + d + a));
  }
  // Each mean within kBurstBound of its standard error. (Over twelve seeds the means stood
  // 1.2 ± 0.2 of them below the planted E and 0.7 ± 0.3 above the planted S, which the bound
  // still passes in all but about 1 run in 10 000.)
  const TSpread se = Spread(e), ss = Spread(st);
  std::printf("%zu bursts: E %.4f ± %.4f, S %.4f ± %.4f\n", e.size(), se.Mean, se.Error, ss.Mean, ss.Error);
  EXPECT_NEAR(se.Mean, 0.6, kBurstBound * se.Error);
  EXPECT_NEAR(ss.Mean, 0.5, kBurstBound * ss.Error);
}

}  // namespace
}  // namespace vsk
