#include "engine/FastLifetime.h"

#include <algorithm>
#include <cmath>

namespace vsk {

namespace {

constexpr size_t kTableSteps = 4096;

// The mean after the zero of the lifetime's photons (see MeanOf).
double MeanAfterZero(double Lifetime, double Zero, double Period) {
  if (!(Lifetime > 0)) return 0;
  const double wrapped = std::exp(-(Period - Zero) / Lifetime);
  const double kept = -std::expm1(-Period / Lifetime);  // 1 - exp(-T / tau), exact for short lifetimes
  return Lifetime - Period * wrapped / kept;
}

}  // namespace

double TFastLifetime::MeanOf(double Lifetime, double Zero, double Period) {
  return Zero + MeanAfterZero(Lifetime, Zero, Period);
}

TFastLifetime::TFastLifetime(double Zero, double Period) : FZero(Zero), FPeriod(Period) {
  FPeriodic = Period > 0 && Zero >= 0 && Zero < Period && std::isfinite(Period) && std::isfinite(Zero);
  if (!FPeriodic) return;
  // The mean after the zero at lifetimes in even steps up to one period. It grows with the
  // lifetime from 0 as long as few photons arrive before the zero; with a response late in the
  // window the wrapped photons at last pull it down again, and only the lifetimes before that
  // can be told by their mean.
  FMeans.reserve(kTableSteps + 1);
  FMeans.push_back(0);
  for (size_t k = 1; k <= kTableSteps; ++k) {
    const double m = MeanAfterZero(Period * static_cast<double>(k) / kTableSteps, Zero, Period);
    if (!(m > FMeans.back())) break;
    FMeans.push_back(m);
  }
  FLifetimeStep = Period / kTableSteps;
}

double TFastLifetime::operator()(double Mean) const {
  if (std::isnan(Mean)) return Mean;
  const double after = Mean - FZero;
  if (!FPeriodic) return std::max(0.0, after);
  if (!(after > 0)) return 0;
  if (!(after < FMeans.back())) return FPeriod;
  const size_t k =
      static_cast<size_t>(std::upper_bound(FMeans.begin(), FMeans.end(), after) - FMeans.begin());
  const double f = (after - FMeans[k - 1]) / (FMeans[k] - FMeans[k - 1]);
  return (static_cast<double>(k - 1) + f) * FLifetimeStep;
}

double ResponseCentre(const double* Density, const double* Time, size_t Points) {
  if (Points == 0 || Density == nullptr || Time == nullptr) return 0;
  const size_t peak = static_cast<size_t>(std::max_element(Density, Density + Points) - Density);
  if (peak == 0) return Time[0];
  // The rise's width: from where it crosses half-way between the floor before it and the peak.
  const double floor = *std::min_element(Density, Density + peak + 1);
  const double half = floor + 0.5 * (Density[peak] - floor);
  size_t foot = peak;
  while (foot > 0 && Density[foot] >= half) --foot;
  const size_t span = std::max<size_t>(1, (peak - foot + 1) / 2);
  // The slope between the `span` points up to i and the `span` points after it.
  const auto mean = [](const double* v, size_t from, size_t count) {
    double s = 0;
    for (size_t k = 0; k < count; ++k) s += v[from + k];
    return s / static_cast<double>(count);
  };
  std::vector<double> slope, where;
  for (size_t i = span - 1; i < peak && i + span < Points; ++i) {
    const double dl = mean(Density, i + 1 - span, span), dr = mean(Density, i + 1, span);
    const double tl = mean(Time, i + 1 - span, span), tr = mean(Time, i + 1, span);
    if (!(tr > tl)) continue;
    slope.push_back((dr - dl) / (tr - tl));
    where.push_back(0.5 * (Time[i] + Time[i + 1]));
  }
  if (slope.empty()) return Time[peak];
  const size_t j = static_cast<size_t>(std::max_element(slope.begin(), slope.end()) - slope.begin());
  if (j == 0 || j + 1 >= slope.size()) return where[j];
  // The parabola through the steepest slope and its neighbours.
  const double x0 = where[j - 1], x1 = where[j], x2 = where[j + 1];
  const double y0 = slope[j - 1], y1 = slope[j], y2 = slope[j + 1];
  const double d01 = (y1 - y0) / (x1 - x0), d12 = (y2 - y1) / (x2 - x1);
  const double curvature = (d12 - d01) / (x2 - x0);
  if (!(curvature < 0)) return x1;
  const double vertex = 0.5 * (x0 + x1) - d01 / (2 * curvature);
  return std::clamp(vertex, x0, x2);
}

}  // namespace vsk
