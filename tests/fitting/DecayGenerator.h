#pragma once
// Decays of an independent generator for the decay fitters' tests: a Gaussian IRF convolved with
// exponential components excited once per period, integrated exactly over every bin, plus a
// background, with Poisson noise from a seeded engine.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vsk::test {

struct TComponent {
  double Counts;  // photons of the component
  double Tau;     // seconds
};

struct TDecay {
  std::vector<float> Counts;
  std::vector<int32_t> Widths;
  std::vector<float> Time;
  double Resolution = 0;
};

// Bins of `widths` unbinned bins of `dt` seconds: a Gaussian IRF of sigma at t0 convolved with
// each component, integrated exactly over every bin, plus a background per unbinned bin; with
// Poisson noise when `seed` is not 0. The sample is excited once per `period` seconds (the bins'
// window when 0, as a TCSPC unit's histogram spans one period; a single excitation when
// negative): the photons of the pulses before arrive too, each component's photons counted per
// period.
inline TDecay Generate(const std::vector<int32_t>& widths, double dt, double t0, double sigma,
                       const std::vector<TComponent>& components, double bkgr, uint32_t seed,
                       double period = 0) {
  // The share of a component's photons that arrive before t.
  const auto before = [&](double t, double tau) {
    const double x = (t - t0) / sigma;
    const double irf = 0.5 * std::erfc(-x / std::sqrt(2.0));
    const double shifted = 0.5 * std::erfc(-(x - sigma / tau) / std::sqrt(2.0));
    return irf - std::exp(-(t - t0) / tau + sigma * sigma / (2 * tau * tau)) * shifted;
  };
  std::mt19937 random(seed);
  TDecay d;
  d.Widths = widths;
  d.Resolution = dt;
  double window = 0;
  for (int32_t w : widths) window += w * dt;
  const double T = period == 0 ? window : period;
  // The pulses p periods before: until their photons in the window are far below a count.
  const auto photons = [&](double start, double end, double tau) {
    double sum = before(end, tau) - before(start, tau);
    for (int p = 1; T > 0 && p < 100000; ++p) {
      const double more = before(end + p * T, tau) - before(start + p * T, tau);
      sum += more;
      if (std::exp(-(p * T - window - t0) / tau) < 1e-14) break;
    }
    return sum;
  };
  double start = 0;
  for (int32_t w : widths) {
    const double end = start + w * dt;
    double v = bkgr * w;
    for (const TComponent& c : components) v += c.Counts * photons(start, end, c.Tau);
    d.Counts.push_back(seed ? static_cast<float>(std::poisson_distribution<int64_t>(v)(random))
                            : static_cast<float>(v));
    d.Time.push_back(static_cast<float>(start));
    start = end;
  }
  return d;
}

inline TDecay Generate(int n, double dt, double t0, double sigma, const std::vector<TComponent>& components,
                       double bkgr, uint32_t seed, double period = 0) {
  return Generate(std::vector<int32_t>(static_cast<size_t>(n), 1), dt, t0, sigma, components, bkgr, seed,
                  period);
}

}  // namespace vsk::test
