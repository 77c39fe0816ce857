#pragma once
// A decay component reconvolved with a measured IRF on bins of equal width, excited once per
// window of the bins: the model of tcspc_component (fitting/ExpConvolution.h) for that axis, with
// its derivative by the lifetime, for fits on the processor that evaluate it many times. The
// recursion of the decay from bin to bin runs in four chains four bins apart, so that the
// additions of one bin do not wait for those of the bin before, and past the IRF's last bin the
// decay only falls.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "fitting/ExpConvolution.h"

namespace vsk {

class TIRFDecayCurve {
 public:
  // The IRF's share of every bin; bins 0 and 1 take none, as in tcspc_component.
  void SetIRF(const double* irf, size_t n) {
    FN = n;
    FIRF.assign(n + 4, 0.0);
    FFirst = n;
    FLast = 0;
    FMass = 0;
    for (size_t k = 2; k < n; ++k) {
      if (irf[k] == 0) continue;
      FIRF[k] = irf[k];
      FMass += irf[k];
      FFirst = std::min(FFirst, k);
      FLast = k;
    }
    FS.assign(n + 4, 0.0);
    FDS.assign(n + 4, 0.0);
  }
  size_t Bins() const { return FN; }

  // The component of unit amplitude and lifetime tau (in bins) into unit (the counts of every bin
  // for an IRF of unit sum and a decay of 1 count per bin at its start), and its derivative by tau
  // into dtau unless that is null. No lifetime above 0: no decay.
  void Component(double tau, double* unit, double* dtau) {
    if (dtau)
      Run<true>(tau, unit, dtau);
    else
      Run<false>(tau, unit, nullptr);
  }

 private:
  template <bool Derive>
  void Run(double tau, double* unit, double* dtau) {
    const size_t n = FN;
    if (!(tau > 0) || FFirst >= n) {
      std::fill_n(unit, n, 0.0);
      if (Derive) std::fill_n(dtau, n, 0.0);
      return;
    }
    const double lambda = 1 / tau;
    // q, E, D and τ times their derivatives by τ, as tcspc_component takes them.
    const tcspc_double::TTcspcStep c = tcspc_double::tcspc_step(lambda);
    const double q = c.q, E = c.E, D = c.D;
    const double q2 = q * q, q3 = q2 * q, q4 = q2 * q2;
    const double* m = FIRF.data();
    double* S = FS.data();
    double* dS = FDS.data();
    // The decay at the start of every bin up to the one after the IRF's last, of one excitation
    // from no decay before: S(k+4) = q⁴·S(k) + E·(q³m(k) + q²m(k+1) + q·m(k+2) + m(k+3)), and
    // τ·d/dτ of it alongside (τ·d/dτ qʲ = jλqʲ).
    const size_t f = FFirst, end = FLast + 1;
    // The chains four bins apart run in four lanes of registers: through the arrays, each bin
    // would wait for the store of the bin four before.
    double sl[4] = {0, 0, 0, 0}, dsl[4] = {0, 0, 0, 0};
    for (size_t k = f + 1; k < f + 4 && k <= end; ++k) {
      const size_t j = k - f;
      sl[j] = q * sl[j - 1] + E * m[k - 1];
      if (Derive) dsl[j] = c.dq * sl[j - 1] + q * dsl[j - 1] + c.dE * m[k - 1];
    }
    for (size_t k = f; k < f + 4 && k <= end; ++k) {
      S[k] = sl[k - f];
      if (Derive) dS[k] = dsl[k - f];
    }
    const double dq4 = 4 * lambda * q4;
    const double u3 = 3 * lambda * q3, u2 = 2 * lambda * q2, u1 = lambda * q;
    // S(i) in lane j from S(i − 4).
    const auto next = [&](size_t i, size_t j) __attribute__((always_inline)) {
      const size_t k = i - 4;
      const double t = q3 * m[k] + q2 * m[k + 1] + q * m[k + 2] + m[k + 3];
      if (Derive) {
        const double dt = u3 * m[k] + u2 * m[k + 1] + u1 * m[k + 2];
        dsl[j] = dq4 * sl[j] + q4 * dsl[j] + c.dE * t + E * dt;
        dS[i] = dsl[j];
      }
      sl[j] = q4 * sl[j] + E * t;
      S[i] = sl[j];
    };
    for (size_t i = f + 4; i <= end; i += 4)
#pragma GCC unroll 4
      for (size_t j = 0; j < 4; ++j)
        if (i + j <= end) next(i + j, j);
    // Falling past the IRF to the window's end, then carried into its start by the periods
    // before: s_in = s_end / (1 − e^{−n/τ}), unless far below the curve's rounding.
    const double fall = static_cast<double>(n - end) * lambda;
    const double restOfWindow = std::exp(-fall);
    const double sEnd = S[end] * restOfWindow;
    const double full = static_cast<double>(n) * lambda;
    const double rest = -std::expm1(-full);
    double wrapped = rest > 0 ? sEnd / rest : 0.0;
    double dwrapped = 0;
    if (!(wrapped > 1e-9 * FMass)) {
      wrapped = 0;
    } else if (Derive) {
      const double dsEnd = (dS[end] + S[end] * fall) * restOfWindow;
      dwrapped = dsEnd / rest + sEnd * full * (1 - rest) / (rest * rest);
    }
    // Every bin up to the one after the IRF's last: u = E·s + D·m, s the one excitation's decay
    // plus the wrapped one, which falls by qᵏ from the window's start (τ·d/dτ of it
    // (dW + W·kλ)·qᵏ); qᵏ in four chains of q⁴.
    const size_t tail = std::min(end + 1, n);
    double p[4] = {1, q, q2, q3};
    if (wrapped == 0) std::fill_n(p, 4, 0.0);
    size_t k = 0;
    double s = 0, ds = 0;  // of the last bin taken
    const auto bin = [&](size_t i, double pk) __attribute__((always_inline)) {
      s = S[i] + wrapped * pk;
      unit[i] = E * s + D * m[i];
      if (Derive) {
        ds = dS[i] + (dwrapped + wrapped * static_cast<double>(i) * lambda) * pk;
        dtau[i] = lambda * (c.dE * s + E * ds + c.dD * m[i]);
      }
    };
    for (; k < tail; k += 4)
#pragma GCC unroll 4
      for (size_t j = 0; j < 4; ++j)
        if (k + j < tail) {
          bin(k + j, p[j]);
          p[j] *= q4;
        }
    if (tail >= n) return;
    // Past the IRF the decay only falls: u(k+4) = q⁴·u(k), and its derivative by τ
    // q⁴·u'(k) + 4λ²q⁴·u(k); the first four bins from the last one's decay.
    double v[4] = {0, 0, 0, 0}, dv[4] = {0, 0, 0, 0};
    for (k = tail; k < std::min(tail + 4, n); ++k) {
      if (Derive) ds = c.dq * s + q * ds;
      s *= q;
      unit[k] = v[k - tail] = E * s;
      if (Derive) dtau[k] = dv[k - tail] = lambda * (c.dE * s + E * ds);
    }
    const double dfall4 = lambda * dq4;
    const auto fall4 = [&](size_t i, size_t j) __attribute__((always_inline)) {
      if (Derive) dtau[i] = dv[j] = q4 * dv[j] + dfall4 * v[j];
      unit[i] = v[j] = q4 * v[j];
    };
    for (; k < n; k += 4)
#pragma GCC unroll 4
      for (size_t j = 0; j < 4; ++j)
        if (k + j < n) fall4(k + j, j);
  }

  size_t FN = 0, FFirst = 0, FLast = 0;
  double FMass = 0;
  std::vector<double> FIRF, FS, FDS;
};

}  // namespace vsk
