// Point measurements of molecules diffusing through the Gaussian focal volume of the bench: the
// correlation of the photon stream, computed by a plain multiple-tau correlator written here,
// gives the planted diffusion time and number of molecules, and a blinking dye adds its term; at
// low concentration the bursts of two FRET populations show their efficiencies.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fitting/MLFitter.h"
#include "libs/simbench/SimBench.h"
#include "tests/fitting/WeightedResiduals.h"

namespace vsk {
namespace {

constexpr double kW0 = 0.25, kZ0 = 1.25, kKappa = kZ0 / kW0;

void Load(const std::string& text) {
  char error[256];
  ASSERT_EQ(SimBench_LoadSampleText(text.c_str(), error, sizeof error), 0) << error;
}

// Photons of `seconds` of the stream with the beam at rest: time (ps) and channel.
struct TPhoton {
  int64_t Ps;
  int32_t Channel;
};
std::vector<TPhoton> Photons(double seconds, double at, uint64_t seed) {
  SimBench_SetBeam(0, 0, 0);
  SimBenchStream* s = SimBench_StreamOpen(2, 5, 2, seed, at);
  std::vector<uint32_t> chunk(1 << 16);
  std::vector<TPhoton> out;
  int64_t ofl = 0;
  for (int64_t n;
       (n = SimBench_StreamFill(s, chunk.data(), static_cast<int64_t>(chunk.size()), at + seconds)) > 0;)
    for (int64_t i = 0; i < n; ++i) {
      const uint32_t r = chunk[static_cast<size_t>(i)];
      const int64_t t = r & 0x1FFFFFF;
      if (r & 0x80000000u) {
        if (((r >> 25) & 63) == 63) ofl += (t == 0 ? 1 : t) << 25;
        continue;
      }
      out.push_back({(ofl + t) * 5, static_cast<int32_t>((r >> 25) & 63)});
    }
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

TEST(SolutionBench, CorrelationGivesThePlantedDiffusionTimeAndNumberOfMolecules) {
  SimBench_SetDetector(0, 1, 400, 800, 0);
  SimBench_SetDetector(1, 0, 400, 800, 0);
  const double tauD = 100e-6, d = kW0 * kW0 / (4 * tauD);
  Load(Solution(5, d));
  const TCorrelation c = Correlate(Photons(3.0, 2000, 21), 3.0);
  const TFCSFit f = Fit(c, 2e-6, 0.05, false);
  EXPECT_NEAR(f.TauD, tauD, 0.10 * tauD);
  EXPECT_NEAR(1 / f.G0, 5.0, 0.15 * 5.0);
}

TEST(SolutionBench, ABlinkingDyeAddsItsTermToTheCorrelation) {
  SimBench_SetDetector(0, 1, 400, 800, 0);
  SimBench_SetDetector(1, 0, 400, 800, 0);
  // Dark 30 % of the time (T = 0.3), switching with a relaxation time of 20 µs.
  const double tauD = 400e-6, d = kW0 * kW0 / (4 * tauD), k12 = 0.15e5, k21 = 0.35e5;
  Load(Solution(1, d, "blink = 0 " + std::to_string(k12) + " " + std::to_string(k21) + "\n"));
  const TCorrelation c = Correlate(Photons(3.0, 3000, 22), 3.0);
  const TFCSFit f = Fit(c, 1e-6, 0.05, true);
  EXPECT_NEAR(f.T, 0.3, 0.05);
  EXPECT_NEAR(f.TauT, 1 / (k12 + k21), 0.2 / (k12 + k21));
  EXPECT_NEAR(f.TauD, tauD, 0.15 * tauD);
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
  double low = 0, high = 0;
  size_t nLow = 0, nHigh = 0;
  for (double v : e) (v < 0.5 ? (low += v, ++nLow) : (high += v, ++nHigh));
  EXPECT_GT(nLow, e.size() / 4) << "both populations give bursts";
  EXPECT_GT(nHigh, e.size() / 4);
  EXPECT_NEAR(low / static_cast<double>(nLow), 0.3, 0.04);
  EXPECT_NEAR(high / static_cast<double>(nHigh), 0.7, 0.04);
}

}  // namespace
}  // namespace vsk
