#pragma once
// A decay component reconvolved with a measured IRF on bins of equal width, excited once per
// window of the bins: the model of tcspc_component (fitting/ExpConvolution.h) for that axis, with
// its derivative by the lifetime, for fits on the processor that evaluate it many times. The
// recursion of the decay from bin to bin runs in four chains four bins apart, four bins at a time
// in two pairs of lanes, so that no bin waits for the one before, and past the IRF's last bin
// the decay only falls.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "fitting/ExpConvolution.h"

namespace vsk {

namespace irf_decay {

// Four neighbouring bins, two pairs of lanes of the processor's vector unit.
using TPair = double __attribute__((vector_size(16)));
struct TLanes {
  TPair Lo, Hi;
};
inline TLanes Load(const double* p) {
  TLanes l;
  std::memcpy(&l.Lo, p, sizeof l.Lo);
  std::memcpy(&l.Hi, p + 2, sizeof l.Hi);
  return l;
}
inline void Store(double* p, const TLanes& l) {
  std::memcpy(p, &l.Lo, sizeof l.Lo);
  std::memcpy(p + 2, &l.Hi, sizeof l.Hi);
}
inline TLanes operator+(const TLanes& a, const TLanes& b) {
  return {a.Lo + b.Lo, a.Hi + b.Hi};
}
inline TLanes operator*(const TLanes& a, const TLanes& b) {
  return {a.Lo * b.Lo, a.Hi * b.Hi};
}
inline TLanes operator*(double a, const TLanes& b) {
  return {a * b.Lo, a * b.Hi};
}
inline TLanes operator+(double a, const TLanes& b) {
  return {a + b.Lo, a + b.Hi};
}

}  // namespace irf_decay

class TIRFDecayCurve {
 public:
  // The IRF's share of every bin; bins 0 and 1 take none, as in tcspc_component.
  void SetIRF(const double* irf, size_t n) {
    FN = n;
    // Room for a block of four bins past the window and four more that it reads ahead.
    FIRF.assign(n + kPad, 0.0);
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
    for (std::vector<double>* v : {&FS, &FDS, &FU, &FDU}) v->assign(n + kPad, 0.0);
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
  static constexpr size_t kPad = 16;

  template <bool Derive>
  void Run(double tau, double* unit, double* dtau) {
    using irf_decay::Load;
    using irf_decay::Store;
    using irf_decay::TLanes;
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
    // The decay at the start of every bin from the IRF's first to the window's end and to the
    // last bin of the full model, of one excitation from no decay before: S(k+4) = q⁴·S(k) +
    // E·(q³m(k) + q²m(k+1) + q·m(k+2) + m(k+3)), and τ·d/dτ of it alongside (τ·d/dτ qʲ =
    // jλqʲ). Four bins at a time from the first four, the last block running into the padding.
    const size_t f = FFirst, end = FLast + 1;
    // The bins the full model takes (those after them only fall), in blocks of four from bin 0.
    const size_t bins = (std::min(end + 5, n) + 3) / 4 * 4;
    S[f] = 0;
    dS[f] = 0;
    for (size_t k = f + 1; k < f + 4; ++k) {
      S[k] = q * S[k - 1] + E * m[k - 1];
      if (Derive) dS[k] = c.dq * S[k - 1] + q * dS[k - 1] + c.dE * m[k - 1];
    }
    const double dq4 = 4 * lambda * q4;
    const double u3 = 3 * lambda * q3, u2 = 2 * lambda * q2, u1 = lambda * q;
    TLanes sl = Load(S + f), dsl = Load(dS + f);
    for (size_t i = f + 4; i <= std::max(bins - 1, end); i += 4) {
      const size_t k = i - 4;
      const TLanes m0 = Load(m + k), m1 = Load(m + k + 1), m2 = Load(m + k + 2);
      const TLanes t = q3 * m0 + q2 * m1 + q * m2 + Load(m + k + 3);
      if (Derive) {
        const TLanes dt = u3 * m0 + u2 * m1 + u1 * m2;
        dsl = dq4 * sl + q4 * dsl + c.dE * t + E * dt;
        Store(dS + i, dsl);
      }
      sl = q4 * sl + E * t;
      Store(S + i, sl);
    }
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
    // Every bin up to four past the one after the IRF's last: u = E·s + D·m, s the one
    // excitation's decay plus the wrapped one, which falls by qᵏ from the window's start (τ·d/dτ
    // of it (dW + W·kλ)·qᵏ); qᵏ four bins at a time by q⁴.
    double* u = FU.data();
    double* du = FDU.data();
    TLanes p = wrapped > 0 ? TLanes{{1, q}, {q2, q3}} : TLanes{{0, 0}, {0, 0}};
    TLanes kl = {{0, lambda}, {2 * lambda, 3 * lambda}};  // kλ
    const double l4 = 4 * lambda;
    size_t k = 0;
    for (; k < bins; k += 4) {
      const TLanes mk = Load(m + k);
      const TLanes sk = Load(S + k) + wrapped * p;
      Store(u + k, E * sk + D * mk);
      if (Derive) {
        const TLanes dsk = Load(dS + k) + (dwrapped + wrapped * kl) * p;
        Store(du + k, lambda * (c.dE * sk + E * dsk + c.dD * mk));
        kl = l4 + kl;
      }
      p = q4 * p;
    }
    // Past them the decay only falls: u(k+4) = q⁴·u(k), and its derivative by τ
    // q⁴·u'(k) + 4λ²q⁴·u(k).
    const double dfall4 = lambda * dq4;
    if (k < n) {
      TLanes v = Load(u + k - 4), dv = Load(du + k - 4);
      for (; k < n; k += 4) {
        if (Derive) {
          dv = q4 * dv + dfall4 * v;
          Store(du + k, dv);
        }
        v = q4 * v;
        Store(u + k, v);
      }
    }
    std::copy_n(u, n, unit);
    if (Derive) std::copy_n(du, n, dtau);
  }

  size_t FN = 0, FFirst = 0, FLast = 0;
  double FMass = 0;
  std::vector<double> FIRF, FS, FDS, FU, FDU;  // padded by kPad
};

}  // namespace vsk
