#pragma once
// The random numbers of the simulated bench: a small, fast 64-bit generator, with the
// draws the photon streams and the diffusing molecules take from it.

#include <cmath>
#include <cstdint>

namespace simbench {

struct Random {
  uint64_t X;
  explicit Random(uint64_t seed) : X(seed * 0x9E3779B97F4A7C15ull + 0xD1B54A32D192ED03ull) {}
  uint64_t Next() {
    X += 0xA0761D6478BD642Full;
    const __uint128_t m = static_cast<__uint128_t>(X) * (X ^ 0xE7037ED1A0B428DBull);
    return static_cast<uint64_t>(m >> 64) ^ static_cast<uint64_t>(m);
  }
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // 0 .. n-1
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(((Next() >> 32) * n) >> 32); }
  // Exponential of mean 1: the ziggurat of Marsaglia and Tsang, which takes one random number
  // nearly always (its layers and tail are exact, so is the distribution).
  __attribute__((always_inline)) inline double Exponential();
  double ExponentialBeyond(uint32_t layer, uint32_t x);
  double Gauss() {
    const double u = Uniform() + 1e-300, v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
  uint64_t Poisson(double lambda) {
    if (lambda <= 0) return 0;
    if (lambda < 30) return PoissonBelow(std::exp(-lambda));
    return PoissonLarge(lambda);
  }
  // The same of a small mean, given as exp(-mean) (a caller that draws many of one mean keeps it).
  uint64_t PoissonBelow(double limit) {
    uint64_t k = 0;
    for (double p = Uniform(); p > limit; p *= Uniform()) ++k;
    return k;
  }
  uint64_t PoissonLarge(double lambda) {
    const double k = std::floor(lambda + std::sqrt(lambda) * Gauss() + 0.5);
    return k > 0 ? static_cast<uint64_t>(k) : 0;
  }
};

// Draws of a Poisson number of one mean after another, as a stream's steps of one length draw
// their dark counts: exp(-mean) is taken once per mean.
struct PoissonOfMean {
  double Mean = -1, Limit = 1;
  uint64_t Draw(Random& rng, double mean) {
    if (mean <= 0) return 0;
    if (mean >= 30) return rng.PoissonLarge(mean);
    if (mean != Mean) Mean = mean, Limit = std::exp(-mean);
    return rng.PoissonBelow(Limit);
  }
};

struct ExponentialLayers {
  uint32_t K[256];
  double W[256], F[256];
  ExponentialLayers() {
    const double m = 4294967296.0, v = 3.949659822581572e-3;
    double d = 7.697117470131487, t = d;
    const double q = v / std::exp(-d);
    K[0] = static_cast<uint32_t>(d / q * m);
    K[1] = 0;
    W[0] = q / m;
    W[255] = d / m;
    F[0] = 1.0;
    F[255] = std::exp(-d);
    for (int i = 254; i >= 1; --i) {
      d = -std::log(v / d + std::exp(-d));
      K[i + 1] = static_cast<uint32_t>(d / t * m);
      t = d;
      F[i] = std::exp(-d);
      W[i] = d / m;
    }
  }
};
inline const ExponentialLayers kExponential;

__attribute__((always_inline)) inline double Random::Exponential() {
  const uint64_t r = Next();
  const uint32_t i = static_cast<uint32_t>(r >> 56), j = static_cast<uint32_t>(r);
  if (__builtin_expect(j < kExponential.K[i], 1)) return j * kExponential.W[i];
  // The rare draw works on a copy, so that a caller's generator need not live in memory.
  Random copy = *this;
  const double v = copy.ExponentialBeyond(i, j);
  *this = copy;
  return v;
}

// The rare draws outside the layers' rectangles: the tail, or a wedge by rejection.
__attribute__((noinline)) inline double Random::ExponentialBeyond(uint32_t i, uint32_t j) {
  const ExponentialLayers& z = kExponential;
  for (;;) {
    if (j < z.K[i]) return j * z.W[i];
    if (i == 0) return 7.697117470131487 - std::log(Uniform() + 1e-300);
    const double x = j * z.W[i];
    if (z.F[i] + Uniform() * (z.F[i - 1] - z.F[i]) < std::exp(-x)) return x;
    const uint64_t r = Next();
    i = static_cast<uint32_t>(r >> 56), j = static_cast<uint32_t>(r);
  }
}

}  // namespace simbench
