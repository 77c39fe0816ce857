#pragma once
// An exponential decay convolved with an IRF over a curve of equal bins: the recursion
// s_k = q·s_{k−1} + a·irf_k, which waits for its last product at every bin, taken four bins at a
// time as s_k = q⁴·s_{k−4} + a·(irf_k + q·irf_{k−1} + q²·irf_{k−2} + q³·irf_{k−3}): four chains
// that do not wait for each other (two vector registers of two), equal to the recursion but for
// rounding.

#include <cstddef>

namespace vsk {

// Adds s_k to out[k] for k in [0, n), with s_{−1} = 0 and q = exp(−1/τ) per bin; out must not
// overlap irf.
inline void AddExpConvolution(const double* __restrict irf, size_t n, double q, double a,
                              double* __restrict out) {
  using Real = double;
  Real s = 0;
  // The points the chains take, four at a time after the first four.
  const size_t chained = n >= 8 ? 4 + (n - 4) / 4 * 4 : 0;
  if (chained > 0) {
    // The chains hold s at k−4 .. k−1.
    const Real c0 = a * irf[0];
    const Real c1 = c0 * q + a * irf[1];
    const Real c2 = c1 * q + a * irf[2];
    const Real c3 = c2 * q + a * irf[3];
    out[0] += c0;
    out[1] += c1;
    out[2] += c2;
    out[3] += c3;
    const Real q2 = q * q, q3 = q2 * q, q4 = q2 * q2;
    // Two chains to a pair of lanes: the compiler keeps each pair in one vector register.
    typedef double TPair __attribute__((vector_size(16)));
    const auto load = [irf](size_t i) {
      TPair v;
      __builtin_memcpy(&v, irf + i, sizeof v);
      return v;
    };
    TPair lo = {c0, c1}, hi = {c2, c3};
    for (size_t k = 4; k < chained; k += 4) {
      lo = q4 * lo + a * (load(k) + q * load(k - 1) + q2 * load(k - 2) + q3 * load(k - 3));
      hi = q4 * hi + a * (load(k + 2) + q * load(k + 1) + q2 * load(k) + q3 * load(k - 1));
      out[k] += lo[0];
      out[k + 1] += lo[1];
      out[k + 2] += hi[0];
      out[k + 3] += hi[1];
    }
    s = hi[1];
  }
  for (size_t k = chained; k < n; ++k) {
    s = s * q + a * irf[k];
    out[k] += s;
  }
}

}  // namespace vsk
