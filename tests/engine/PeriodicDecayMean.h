#pragma once
// The mean arrival time of the photons of a periodic single-exponential decay, counted at the
// centres of the bins that hold them, and the lifetime such a mean tells: worked out here from the
// decay itself, as the tests' reference for the fast lifetimes the program finds.

#include <algorithm>
#include <cmath>
#include <vector>

namespace vsk::test {

// Bins in a window of one period: each one's start from the window's start (within one period of
// it) and its width. Bins need not touch: photons between them are lost, as beyond the end of a
// unit's range.
struct TWindowBins {
  std::vector<double> From, Width;
};

// Bins of one width from the window's start, as many as the period holds.
inline TWindowBins EvenWindowBins(double Period, double Bin) {
  TWindowBins b;
  for (double from = 0; from + 0.5 * Bin < Period; from += Bin) {
    b.From.push_back(from);
    b.Width.push_back(Bin);
  }
  return b;
}

// The photons before `At` in the window (0 to the period) of a decay of lifetime `Tau` excited once
// per `Period` at `Zero` in it, up to a factor: those after the zero, and before it the part of
// each earlier pulse's decay that runs on beyond the window's end.
inline double PeriodicPhotonsBefore(double At, double Tau, double Zero, double Period) {
  const double wrapped = Tau * std::exp(-(Period - Zero) / Tau);
  if (At <= Zero) return wrapped * -std::expm1(-At / Tau);
  return wrapped * -std::expm1(-Zero / Tau) - Tau * std::expm1(-(At - Zero) / Tau);
}

// The mean arrival time in the window of that decay's photons in the bins, each at its bin's
// centre. At lifetimes of a few bins the centres lie up to a percent later than the photons.
inline double BinnedPeriodicMean(double Tau, double Zero, double Period, const TWindowBins& Bins) {
  double n = 0, sum = 0;
  for (size_t i = 0; i < Bins.From.size(); ++i) {
    const double from = Bins.From[i], to = from + Bins.Width[i];
    const double photons =
        PeriodicPhotonsBefore(to, Tau, Zero, Period) - PeriodicPhotonsBefore(from, Tau, Zero, Period);
    n += photons;
    sum += photons * 0.5 * (from + to);
  }
  return sum / n;
}

// The lifetime whose photons have that mean in the bins, by bisection up to the period (the mean
// grows with the lifetime for a zero early in the window); 0 for a mean at or below what a lifetime
// far below the narrowest bin gives.
inline double LifetimeOfBinnedMean(double Mean, double Zero, double Period, const TWindowBins& Bins) {
  const double shortest = 1e-6 * *std::min_element(Bins.Width.begin(), Bins.Width.end());
  if (!(Mean > BinnedPeriodicMean(shortest, Zero, Period, Bins))) return 0;
  double lo = shortest, hi = Period;
  // Beyond 64 halvings the interval is below the rounding of a double.
  for (int i = 0; i < 64; ++i) {
    const double mid = 0.5 * (lo + hi);
    (BinnedPeriodicMean(mid, Zero, Period, Bins) < Mean ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace vsk::test
