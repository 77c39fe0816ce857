#pragma once
// The fast lifetime: a decay's lifetime from the mean arrival time of its photons, as the live
// images and the lifetime window show it beside the fitted ones. The pulses come once per
// period, so a long decay is cut off at the period's end and its photons of the pulses before
// arrive before the response: the mean after the response alone is short of the lifetime. The
// estimate corrects for both, for a single-exponential decay.

#include <cstddef>
#include <vector>

namespace vsk {

class TFastLifetime {
 public:
  // `Zero`: where the response lies in the window (its centre); `Period`: the window's length,
  // both in the unit of the means (decay bins or seconds). A zero outside the window or a period
  // not above 0 takes the means after the zero as they are.
  TFastLifetime(double Zero, double Period);

  // The lifetime whose photons have the mean arrival time `Mean` in the window: 0 for a mean at
  // or before what a lifetime of 0 gives, the period for one beyond what lifetimes up to the
  // period give (dark counts alone; with a response late in the window the longest lifetime that
  // its mean still tells). A NaN stays NaN.
  double operator()(double Mean) const;

  double Zero() const { return FZero; }
  double Period() const { return FPeriod; }

  // The mean arrival time in the window of the photons of a single-exponential decay of that
  // lifetime whose response lies at `Zero`, over a window of `Period` (the inverse of the above).
  static double MeanOf(double Lifetime, double Zero, double Period);

 private:
  double FZero = 0, FPeriod = 0;
  bool FPeriodic = false;
  // The means after the zero of lifetimes in even steps from 0, as far as they grow.
  std::vector<double> FMeans;
  double FLifetimeStep = 0;
};

// The centre of the response in a decay: the steepest point of its rise before the peak, placed
// between points by a parabola, from counts per unit time at the points' times (ascending). The
// slope is taken over about half the rise's width, so that a finely binned decay's noise does
// not move it. The first point's time when nothing rises.
double ResponseCentre(const double* Density, const double* Time, size_t Points);

}  // namespace vsk
