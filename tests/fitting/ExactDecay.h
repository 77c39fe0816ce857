#pragma once
// The exact counts of the points of a decay excited once per period, worked out independently of
// the fitters' model: each IRF point's share arrives evenly over its point, and every pair of
// points is integrated in closed form, the excitations of the periods before added as a
// geometric sum.

#include <algorithm>
#include <cmath>
#include <vector>

namespace vsk::test {

// The counts of every point of unit amplitude (1 count per unbinned bin at the decay's start for
// an IRF of unit sum), lifetime tau in unbinned bins, excited every `period` unbinned bins: the
// IRF's share m_j of point j (from point 2 on) arrives evenly over point j.
inline std::vector<double> Exact(const std::vector<double>& irf, const std::vector<double>& width, double tau,
                                 double period) {
  const size_t n = width.size();
  std::vector<double> start(n + 1, 0.0);
  for (size_t k = 0; k < n; ++k) start[k + 1] = start[k] + width[k];
  const double T = std::max(period, start[n]);
  // The pulses 1, 2, … periods before: Σ_{p ≥ 0} e^{−pT/τ} times the first of them.
  const double repeat = 1 / -std::expm1(-T / tau);
  std::vector<double> curve(n, 0.0);
  for (size_t j = 2; j < n; ++j) {
    const double wj = width[j];
    if (irf[j] == 0 || wj == 0) continue;
    for (size_t k = 0; k < n; ++k) {
      const double wk = width[k];
      if (wk == 0) continue;
      // Excitation over [a, a + wj) before point k [b, b + wk): the double integral of e^{−(t−u)/τ}.
      const auto apart = [&](double gap) {
        return tau * tau * -std::expm1(-wj / tau) * -std::expm1(-wk / tau) * std::exp(-gap / tau) / wj;
      };
      double v = 0;
      if (k == j)
        v = tau * (wj + tau * std::expm1(-wj / tau)) / wj;
      else if (k > j)
        v = apart(start[k] - start[j + 1]);
      // The same excitation one or more periods before: always before point k.
      v += apart(start[k] - start[j + 1] + T) * repeat;
      curve[k] += irf[j] * v;
    }
  }
  return curve;
}

// The same on bins of equal width, in one pass over the bins (for the models of fits): the decay
// at every bin's start, then the part of it carried over from the periods before.
inline std::vector<double> ExactEqualBins(const std::vector<double>& irf, double tau) {
  const size_t n = irf.size();
  const double l = 1 / tau, q = std::exp(-l), E = -std::expm1(-l) / l, D = (1 - E) / l;
  std::vector<double> curve(n, 0.0);
  double s = 0;
  for (size_t k = 0; k < n; ++k) {
    const double m = k >= 2 ? irf[k] : 0;
    curve[k] = E * s + D * m;
    s = q * s + E * m;
  }
  const double wrapped = s / -std::expm1(-static_cast<double>(n) * l);
  double p = 1;
  for (size_t k = 0; k < n; ++k, p *= q) curve[k] += E * wrapped * p;
  return curve;
}

}  // namespace vsk::test
