#pragma once
// An exponential decay convolved with an IRF over a curve of equal bins: the recursion
// s_k = q·s_{k−1} + a·irf_k, which waits for its last product at every bin, taken four bins at a
// time as s_k = q⁴·s_{k−4} + a·(irf_k + q·irf_{k−1} + q²·irf_{k−2} + q³·irf_{k−3}): four chains
// that do not wait for each other, equal to the recursion but for rounding.

#include <algorithm>
#include <cstddef>

namespace vsk {

// Adds s_k to out[k] for k in [0, n), with s_{−1} = 0 and q = exp(−1/τ) per bin; out must not
// overlap irf.
template <typename Real>
void AddExpConvolution(const Real* __restrict irf, size_t n, Real q, Real a, Real* __restrict out) {
  Real s = 0;
  size_t k = 0;
  if (n >= 8) {
    // The chains hold s at k−4 .. k−1.
    Real c0, c1, c2, c3;
    c0 = a * irf[0];
    c1 = c0 * q + a * irf[1];
    c2 = c1 * q + a * irf[2];
    c3 = c2 * q + a * irf[3];
    out[0] += c0;
    out[1] += c1;
    out[2] += c2;
    out[3] += c3;
    const Real q2 = q * q, q3 = q2 * q, q4 = q2 * q2;
    for (k = 4; k + 4 <= n; k += 4) {
      const Real i0 = irf[k - 3], i1 = irf[k - 2], i2 = irf[k - 1], i3 = irf[k], i4 = irf[k + 1],
                 i5 = irf[k + 2], i6 = irf[k + 3];
      c0 = q4 * c0 + a * (i3 + q * i2 + q2 * i1 + q3 * i0);
      c1 = q4 * c1 + a * (i4 + q * i3 + q2 * i2 + q3 * i1);
      c2 = q4 * c2 + a * (i5 + q * i4 + q2 * i3 + q3 * i2);
      c3 = q4 * c3 + a * (i6 + q * i5 + q2 * i4 + q3 * i3);
      out[k] += c0;
      out[k + 1] += c1;
      out[k + 2] += c2;
      out[k + 3] += c3;
    }
    s = c3;
  }
  for (; k < n; ++k) {
    s = s * q + a * irf[k];
    out[k] += s;
  }
}

}  // namespace vsk
