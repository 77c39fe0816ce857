#pragma once
// Lifetime images of 128 bins for the pixel fitters' tests and benchmarks: two components of
// 0.6 and 2.8 ns excited once per window and convolved with a Gaussian IRF (the exact integral
// over each bin), their shares changing across the image and the photons down it, a background
// (2 % unless asked otherwise), with Poisson noise or without; and the overall fit of the image's
// summed decay.

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "fitting/InitFLIM.h"
#include "fitting/pixel/OneFrameBuffer.h"

namespace vsk::test::pixel {

constexpr int32_t kBins = 128;
constexpr double kRes = 100e-12;  // seconds per bin
// The response as wide as a bin: the fits spread the response evenly over each point, which
// leaves a response far narrower than a point out of their reach.
constexpr double kT0 = 1.5e-9, kSigma = 100e-12;
constexpr double kTau1 = 0.6e-9, kTau2 = 2.8e-9;

// The photons of a unit component in each bin: the Gaussian IRF convolved with the decay,
// integrated over the bin; tau 0 gives the background (a uniform share).
inline std::vector<double> Shape(double tau) {
  std::vector<double> s(kBins, 1.0 / kBins);
  if (tau <= 0) return s;
  const auto before = [tau](double t) {
    const double x = (t - kT0) / kSigma;
    return 0.5 * std::erfc(-x / std::sqrt(2.0)) -
           std::exp(-(t - kT0) / tau + kSigma * kSigma / (2 * tau * tau)) * 0.5 *
               std::erfc(-(x - kSigma / tau) / std::sqrt(2.0));
  };
  // Excited once per window of the bins: the photons of the pulses before arrive too.
  const double period = kBins * kRes;
  for (int32_t k = 0; k < kBins; ++k) {
    double v = 0;
    for (int32_t p = 0; p < 1000 && std::exp(-((p - 1) * period) / tau) > 1e-17; ++p)
      v += before((k + 1) * kRes + p * period) - before(k * kRes + p * period);
    s[static_cast<size_t>(k)] = v;
  }
  return s;
}

struct TImage {
  TOneFrameBuffer Buffer;
  std::vector<double> C1, C2;  // photons of each component per pixel
  std::vector<float> Sum;
};

// Component photons that vary across the image, a background of `background` of them, Poisson
// noise (or none when seed is 0).
inline TImage MakeImage(int32_t nx, int32_t ny, double photons, uint32_t seed, double background = 0.02) {
  TImage im;
  im.Buffer.SetImageSize(nx, ny);
  im.Buffer.SetBinning(std::vector<int32_t>(kBins, 1));
  im.Buffer.SetDecayResolution(static_cast<float>(kRes));
  const std::vector<double> s0 = Shape(0), s1 = Shape(kTau1), s2 = Shape(kTau2);
  std::mt19937 random(seed);
  im.Sum.assign(kBins, 0.0f);
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      const double f = 0.25 + 0.5 * (x + 0.5) / nx;  // share of the first component
      const double total = photons * (0.8 + 0.4 * (y + 0.5) / ny);
      im.C1.push_back(total * f);
      im.C2.push_back(total * (1 - f));
      for (int32_t k = 0; k < kBins; ++k) {
        const auto kk = static_cast<size_t>(k);
        const double m = background * total * s0[kk] + im.C1.back() * s1[kk] + im.C2.back() * s2[kk];
        const auto v =
            seed ? std::poisson_distribution<int64_t>(m)(random) : static_cast<int64_t>(std::llround(m));
        im.Buffer.SetCount(y, x, k, static_cast<uint64_t>(v));
        im.Sum[kk] += static_cast<float>(im.Buffer.Histogram(y, x).Data[kk]);
      }
    }
  im.Buffer.Populated = true;
  return im;
}

inline std::unique_ptr<TInitFLIM> OverallFit(const TImage& im) {
  std::vector<float> axis;
  for (int32_t k = 0; k < kBins; ++k) axis.push_back(static_cast<float>(k * kRes));
  auto fit = std::make_unique<TInitFLIM>(2, im.Sum, std::vector<int32_t>(kBins, 1), axis, kRes, false);
  fit->EstimateInit();
  return fit;
}

}  // namespace vsk::test::pixel
