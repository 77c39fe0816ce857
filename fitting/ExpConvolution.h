#pragma once
// An exponential decay convolved with an IRF over a curve of equal bins: the recursion
// s_k = q·s_{k−1} + a·irf_k, which waits for its last product at every bin, taken four bins at a
// time as s_k = q⁴·s_{k−4} + a·(irf_k + q·irf_{k−1} + q²·irf_{k−2} + q³·irf_{k−3}): four chains
// that do not wait for each other, equal to the recursion but for rounding.

#include <algorithm>
#include <cstddef>

namespace vsk {

// Adds s_k to out[k] for k in [0, n), with s_{−1} = 0 and q = exp(−1/τ) per bin.
template <typename Real>
void AddExpConvolution(const Real* irf, size_t n, Real q, Real a, Real* out) {
  Real s = 0;
  Real chain[4] = {0, 0, 0, 0};
  size_t k = 0;
  for (; k < std::min<size_t>(n, 4); ++k) {
    s = s * q + a * irf[k];
    chain[k] = s;
    out[k] += s;
  }
  if (k == 4) {
    const Real q2 = q * q, q3 = q2 * q, q4 = q2 * q2;
    for (; k + 4 <= n; k += 4)
      for (size_t m = 0; m < 4; ++m) {
        const size_t p = k + m;
        chain[m] = q4 * chain[m] + a * (irf[p] + q * irf[p - 1] + q2 * irf[p - 2] + q3 * irf[p - 3]);
        out[p] += chain[m];
      }
    s = chain[3];
  }
  for (; k < n; ++k) {
    s = s * q + a * irf[k];
    out[k] += s;
  }
}

}  // namespace vsk
