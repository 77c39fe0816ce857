#pragma once
// Whether an FCS curve holds a correlation above its noise. A curve that is zero within its
// errors over the points to fit (no molecules diffuse through the focus, or too few photons) has
// nothing to fit: a fit of it finds whatever numbers the noise suggests, a number of molecules
// and a diffusion time without meaning.
//
// The test looks for the decay a correlation has: for diffusion times spread over the lags it
// fits the amplitude A of G(τ) = A / (1 + τ / τD) by weighted least squares and takes the largest
// A over its error. That error is scaled up by the scatter of the points about the decay where
// the scatter exceeds what their errors say: a correlation's errors are estimates, and its
// neighbouring points are not independent (a curve of random photons from the online correlator
// scatters 1.2 times its errors), and where neighbouring points stray alike (their run from lag
// to lag), the points count as fewer. The decays tried end well inside the lags: one whose
// diffusion time lies near the last lag is only an offset of the curve's end. A curve of noise
// gives a few errors at most (4.0 over 360 curves of random photons); one of molecules
// diffusing through the focus, tens to thousands.
//
// Errors that are far too large (an online curve's early errors can be a hundred times its
// scatter) would hide a correlation from that test, so a curve is also above the noise when its
// shortest lags stand far above the steps between them: the median of the first fifth of the
// points over the median step between them, some 200 for molecules in the focus and below one
// for noise (0.6 at most over the 360 curves).

#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

struct TCorrelationNoise {
  int32_t Points = 0;       // the points that took part: in the mask, with a finite lag, value and error
  double Significance = 0;  // the largest decay's amplitude over its error
  double Smoothness = 0;    // the level of the shortest lags over the steps between them
  bool AboveNoise = true;
};

// The check of curve `G` (at lags `Lag`, any unit) with its standard deviations `Sd` over the
// points with Mask[k] > 0 (all points when the mask is empty): above the noise when the
// significance exceeds kNoiseSigmas or the smoothness kNoiseSmoothness. A curve with fewer than
// three such points is not judged (above the noise).
TCorrelationNoise CheckCorrelationNoise(const std::vector<float>& Lag, const std::vector<float>& G,
                                        const std::vector<float>& Sd, const std::vector<int32_t>& Mask = {});
inline constexpr double kNoiseSigmas = 6;
inline constexpr double kNoiseSmoothness = 20;

// What a window or live view shows in place of the fit's parameters for a curve below the noise.
std::vector<std::string> NothingToFitLines(const TCorrelationNoise& Noise);

}  // namespace vsk
