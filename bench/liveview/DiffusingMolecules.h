#pragma once
// Photons of molecules diffusing through a confocal focus, for the live correlation benchmarks:
// molecules move by Brownian steps in a periodic box round a 3-D Gaussian focus (z0 = 5 w0, the
// box 6 w0 across and 6 z0 along the axis), five of them in the focal volume on average, with a
// diffusion time w0^2 / 4D of 0.2 ms, so that G(tau) = 0.2 / ((1 + tau / 0.2 ms) sqrt(1 + tau /
// 5 ms)) less the box's share. Their summed light, sampled every 10 us, is the rate of a Poisson
// process scaled to the mean rate asked for: the photons bunch as a sample's do.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vsk::bench {

// The molecules' light every DiffusionStep seconds, relative to its mean.
constexpr double kDiffusionStep = 10e-6;

inline std::vector<float> DiffusionLight(double seconds, uint64_t seed) {
  constexpr double kZ0 = 5, kHalfX = 3, kHalfZ = 3 * kZ0;  // in units of w0
  constexpr double kInFocus = 5, kDiffusionTime = 0.2e-3;
  const double focalVolume = std::pow(M_PI, 1.5) * kZ0;
  const auto molecules = static_cast<size_t>(kInFocus * 8 * kHalfX * kHalfX * kHalfZ / focalVolume + 0.5);
  // The step along each axis: sqrt(2 D dt) with D = 1 / (4 tau_D).
  const double sigma = std::sqrt(2 * kDiffusionStep / (4 * kDiffusionTime));
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  auto next = [&x] {  // splitmix64
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  auto uniform = [&] { return static_cast<double>(next() >> 11) * 0x1p-53; };
  // A step of unit variance from the sum of four 16-bit uniforms (their sum is near Gaussian, and
  // the many steps of a path make it so).
  auto step = [&] {
    const uint64_t r = next();
    const double sum =
        static_cast<double>((r & 0xFFFF) + (r >> 16 & 0xFFFF) + (r >> 32 & 0xFFFF) + (r >> 48));
    return (sum / 65536.0 - 2) * std::sqrt(3.0);
  };
  auto wrap = [](double v, double half) { return v < -half ? v + 2 * half : v > half ? v - 2 * half : v; };
  std::vector<double> px(molecules), py(molecules), pz(molecules);
  for (size_t m = 0; m < molecules; ++m) {
    px[m] = (2 * uniform() - 1) * kHalfX;
    py[m] = (2 * uniform() - 1) * kHalfX;
    pz[m] = (2 * uniform() - 1) * kHalfZ;
  }
  const auto samples = static_cast<size_t>(seconds / kDiffusionStep) + 1;
  std::vector<float> light(samples);
  double sum = 0;
  for (size_t k = 0; k < samples; ++k) {
    double l = 0;
    for (size_t m = 0; m < molecules; ++m) {
      px[m] = wrap(px[m] + sigma * step(), kHalfX);
      py[m] = wrap(py[m] + sigma * step(), kHalfX);
      pz[m] = wrap(pz[m] + sigma * step(), kHalfZ);
      l += std::exp(-2 * (px[m] * px[m] + py[m] * py[m]) - 2 * pz[m] * pz[m] / (kZ0 * kZ0));
    }
    light[k] = static_cast<float>(l);
    sum += l;
  }
  const double mean = sum / static_cast<double>(samples);
  for (float& l : light) l = static_cast<float>(l / mean);
  return light;
}

// Calls photon(t) for the photons at `rate` per second on average, t in units of `unit` seconds
// from 0, in order, up to the light's end.
template <class F>
void DiffusingPhotons(const std::vector<float>& light, double rate, double unit, uint64_t seed, F&& photon) {
  std::mt19937_64 gen(seed);
  std::exponential_distribution<double> wait(1.0);
  const double stepUnits = kDiffusionStep / unit, perUnit = rate * unit;
  double t = 0;
  for (size_t k = 0; k < light.size(); ++k) {
    const double end = static_cast<double>(k + 1) * stepUnits, r = perUnit * light[k];
    if (r <= 0) {
      t = end;
      continue;
    }
    // The waits have no memory: at a sample's end the next sample's rate starts a wait anew.
    for (;;) {
      const double next = t + wait(gen) / r;
      if (next >= end) break;
      t = next;
      photon(static_cast<int64_t>(t));
    }
    t = end;
  }
}

}  // namespace vsk::bench
