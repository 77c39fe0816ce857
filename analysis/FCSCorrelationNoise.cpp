#include "analysis/FCSCorrelationNoise.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vsk {

namespace {

// Diffusion times tried between the first and the last lag, spaced evenly in their logarithm.
constexpr int32_t kDiffusionTimes = 24;
constexpr double kDecayInside = 20;

}  // namespace

TCorrelationNoise CheckCorrelationNoise(const std::vector<float>& Lag, const std::vector<float>& G,
                                        const std::vector<float>& Sd, const std::vector<int32_t>& Mask) {
  TCorrelationNoise check;
  struct TPoint {
    double Lag, G, Weight;
  };
  std::vector<TPoint> points;
  const size_t n = std::min({Lag.size(), G.size(), Sd.size()});
  for (size_t k = 0; k < n; ++k) {
    if (!Mask.empty() && (k >= Mask.size() || Mask[k] <= 0)) continue;
    const double lag = Lag[k], g = G[k], sd = Sd[k];
    if (!std::isfinite(lag) || !(lag > 0) || !std::isfinite(g) || !std::isfinite(sd) || !(sd > 0)) continue;
    points.push_back({lag, g, 1 / (sd * sd)});
  }
  check.Points = static_cast<int32_t>(points.size());
  if (points.size() < 3) return check;
  double first = points.front().Lag, last = first;
  for (const TPoint& p : points) first = std::min(first, p.Lag), last = std::max(last, p.Lag);
  // A decay whose diffusion time lies near the last lag is an offset of the curve's end, which
  // slow drifts of the intensity give as well: the decays tried end well inside the lags.
  const double longest = std::max(first, last / kDecayInside);
  double best = 0;
  for (int32_t i = 0; i < kDiffusionTimes; ++i) {
    const double tauD = first * std::pow(longest / first, i / double(kDiffusionTimes - 1));
    double tg = 0, tt = 0;
    for (const TPoint& p : points) {
      const double t = 1 / (1 + p.Lag / tauD);
      tg += p.Weight * t * p.G;
      tt += p.Weight * t * t;
    }
    if (!(tt > 0)) continue;
    const double amplitude = tg / tt;
    if (amplitude <= 0) continue;
    // The points' scatter about the decay, in units of their errors: where it is wider than they
    // say, so is the amplitude's error; and where neighbours stray alike, the points are fewer
    // than they seem (an AR(1) model of the residuals' run from lag to lag).
    double squares = 0, neighbours = 0, previous = 0;
    for (size_t k = 0; k < points.size(); ++k) {
      const TPoint& p = points[k];
      const double r = (p.G - amplitude / (1 + p.Lag / tauD)) * std::sqrt(p.Weight);
      squares += r * r;
      if (k > 0) neighbours += r * previous;
      previous = r;
    }
    const double scatter = std::max(1.0, squares / double(points.size() - 1));
    const double rho = squares > 0 ? std::clamp(neighbours / squares, 0.0, 0.95) : 0.0;
    best = std::max(best, amplitude * std::sqrt(tt / (scatter * (1 + rho) / (1 - rho))));
  }
  check.Significance = best;
  // The curve's level at its shortest lags over its roughness there, from the values alone.
  const size_t early = std::min(points.size(), std::max<size_t>(5, points.size() / 5));
  std::vector<double> levels, steps;
  for (size_t k = 0; k < early; ++k) {
    levels.push_back(points[k].G);
    if (k > 0) steps.push_back(std::fabs(points[k].G - points[k - 1].G));
  }
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double level = median(levels), roughness = median(steps);
  check.Smoothness = level <= 0 ? 0 : roughness > 0 ? level / roughness : kNoiseSmoothness * 2;
  check.AboveNoise = best > kNoiseSigmas || check.Smoothness > kNoiseSmoothness;
  return check;
}

std::vector<std::string> NothingToFitLines(const TCorrelationNoise& Noise) {
  char figures[128];
  std::snprintf(figures, sizeof figures, "(the strongest decay %.1f times its error, over %d points):",
                Noise.Significance, Noise.Points);
  return {"No correlation above the noise", figures,
          "the curve is zero within its errors, so there is nothing to fit."};
}

}  // namespace vsk
