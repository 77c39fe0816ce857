#pragma once
// A thousand seeded bi-exponential decays with an IRF, the same on every platform (the generator's
// own Poisson draws from the standard engine's raw output), and scipy's least-squares fit of each
// from the same start and its Poisson likelihood's maximum, read from the table in
// tests/fitting/data. The fitters' tests check that they reach scipy's fit of every decay.
//
// To make the table again: VSK_WRITE_BIEXP_DECAYS=decays.txt build/tests/fitting_tests
// --gtest_filter='BiExpDecays.*', then python3 tests/fitting/data/biexp_scipy.py decays.txt >
// tests/fitting/data/BiExpScipyFits.txt.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fitting/ExactDecay.h"

namespace vsk::test {

constexpr int kBiExpBins = 256;
constexpr uint32_t kBiExpDecays = 1000;
// The starts of the fits, in bins: scipy's (from which it reaches every decay's fit), and one with
// a shorter first guess, from which a lifetime clamped onto its bound never came back. (From
// first guesses far shorter still, a component's shape goes over into the IRF's own, and scipy
// too ends there for some decays.)
constexpr double kBiExpStarts[2][2] = {{6, 60}, {4, 60}};

struct TBiExpDecay {
  std::vector<double> IRF;  // unit sum, from bin 0
  std::vector<double> Counts;
  double Bkgr = 0, A1 = 0, Tau1 = 0, A2 = 0, Tau2 = 0;
};

// The background plus the exact counts of each component, excited once per window of the bins
// (the IRF from bin 2 on).
inline std::vector<double> BiExpModel(const std::vector<double>& irf, double b, double a1, double t1,
                                      double a2, double t2) {
  std::vector<double> f(irf.size(), b);
  for (const auto& [a, t] : {std::pair{a1, t1}, std::pair{a2, t2}}) {
    const std::vector<double> unit = ExactEqualBins(irf, t);
    for (size_t i = 0; i < f.size(); ++i) f[i] += a * unit[i];
  }
  return f;
}

// Decay `seed` (1 .. 1000): a Gaussian IRF at 25 to 35 bins of sigma 1.5 to 3, lifetimes of 10 to
// 20 and 45 to 80 bins sharing 1e5 to 3e5 counts 30:70 to 70:30, a background of 20 to 40.
inline TBiExpDecay BiExpDecay(uint32_t seed) {
  std::mt19937 random(seed);
  const auto uniform = [&random](double lo, double hi) {
    return lo + (hi - lo) * ((static_cast<double>(random()) + 0.5) / 4294967296.0);
  };
  // Inversion below a mean of 50, the normal approximation (Box-Muller) above.
  const auto poisson = [&](double mean) {
    const double u = uniform(0, 1);
    if (mean < 50) {
      double p = std::exp(-mean), c = p;
      int k = 0;
      while (u > c && k < 1000) c += p *= mean / ++k;
      return static_cast<double>(k);
    }
    const double z = std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * uniform(0, 1));
    return std::max(0.0, std::round(mean + std::sqrt(mean) * z));
  };
  TBiExpDecay d;
  d.IRF.assign(kBiExpBins, 0.0);
  const double centre = uniform(25, 35), sigma = uniform(1.5, 3);
  double sum = 0;
  for (int i = 0; i < kBiExpBins; ++i)
    sum += d.IRF[static_cast<size_t>(i)] = std::exp(-0.5 * std::pow((i - centre) / sigma, 2));
  for (double& v : d.IRF) v /= sum;
  d.Tau1 = uniform(10, 20);
  d.Tau2 = uniform(45, 80);
  const double fraction = uniform(0.3, 0.7), total = uniform(1e5, 3e5);
  // The window holds three to six times the longer lifetime: the decays of the excitations before
  // fill it as a slope under the background, which only the curvature of the tail tells apart.
  // A background of a few counts would leave some fits to end below 0, where the kernel, which
  // keeps it at 0 or above, cannot follow.
  d.Bkgr = uniform(20, 40);
  d.A1 = total * fraction / d.Tau1;
  d.A2 = total * (1 - fraction) / d.Tau2;
  for (double m : BiExpModel(d.IRF, d.Bkgr, d.A1, d.Tau1, d.A2, d.Tau2)) d.Counts.push_back(poisson(m));
  return d;
}

struct TScipyFit {
  double Tau1 = 0, Tau2 = 0;        // shorter first, bins
  double Chi2 = 0;                  // Σ ((f − y) / sqrt(max(y, 1)))²
  double MleTau1 = 0, MleTau2 = 0;  // the Poisson likelihood's maximum, shorter first
};

// scipy's fits of decays 1 .. 1000; empty when the table cannot be read.
inline std::vector<TScipyFit> ScipyBiExpFits() {
  std::vector<TScipyFit> fits;
  std::ifstream in(std::string(VSK_SOURCE_DIR) + "/tests/fitting/data/BiExpScipyFits.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    uint32_t seed = 0;
    TScipyFit f;
    if (!(row >> seed >> f.Tau1 >> f.Tau2 >> f.Chi2 >> f.MleTau1 >> f.MleTau2) || seed != fits.size() + 1)
      return {};
    fits.push_back(f);
  }
  if (fits.size() != kBiExpDecays) fits.clear();
  return fits;
}

// Writes the decays for the table's script when VSK_WRITE_BIEXP_DECAYS names a file.
inline void WriteBiExpDecaysIfAsked() {
  const char* path = std::getenv("VSK_WRITE_BIEXP_DECAYS");
  if (!path || !*path) return;
  std::ofstream out(path);
  for (uint32_t seed = 1; seed <= kBiExpDecays; ++seed) {
    const TBiExpDecay d = BiExpDecay(seed);
    char buffer[32];
    out << seed;
    for (double v : d.IRF) {
      std::snprintf(buffer, sizeof buffer, " %.17g", v);
      out << buffer;
    }
    for (double v : d.Counts) out << ' ' << v;
    out << '\n';
  }
}

}  // namespace vsk::test
