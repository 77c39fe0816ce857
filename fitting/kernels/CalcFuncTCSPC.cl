// The multi-exponential TCSPC decay model on a smart-binned axis: one exponential component
// convolved with the IRF by a recursion over the points. Widths are in unbinned bins, lifetimes
// in unit bins (the width of point 2); where the width doubles, the decay factor per point
// squares and the point in between takes the mean of the two. Points 0 and 1 hold no decay.
#ifndef CALCFUNCTCSPC_CL
#define CALCFUNCTCSPC_CL

// The recursion s_k = q·s_{k−1} + a·irf_k waits for its last product at every point. Over a run of
// equal widths it is taken four points at a time instead: s_k = q⁴·s_{k−4} + a·(irf_k + q·irf_{k−1}
// + q²·irf_{k−2} + q³·irf_{k−3}), four chains that do not wait for each other; the first points of
// a run and its last few go one by one. The lifetime's derivative ds_k = q·ds_{k−1} + q'·s_{k−1}
// is taken along in the same way.

// The end of the run of equal widths that starts at point i: the first later point where the
// width grows, or histl. Widths never shrink along the axis (they stay or double): when the last
// point's width is that of point i, the run reaches the end, and no point need be looked at.
int tcspc_run_end(const float* width, int i, int histl) {
  if (width[histl - 1] == width[i]) return histl;
  int j = i + 1;
  while (j < histl && !(width[j] > width[j - 1])) ++j;
  return j;
}

// a times the component of lifetime tau, times the width of each point, into out[0..histl-1]:
// added to out when `accumulate`, else to `base` times the width.
void tcspc_component(const float* irf, const float* width, int histl, float a, float tau, float* out,
                     bool accumulate, float base) {
  float q = exp(-1.0f / tau);
  float s = 0.0f;
  if (!accumulate) {
    for (int i = 0; i < min(histl, 2); ++i) out[i] = base * width[i];
  }
  int i = 2;
  while (i < histl) {
    if (i > 2 && width[i] > width[i - 1]) {
      s = s * (q + q * q) * 0.5f + a * irf[i];
      q = q * q;
      out[i] = (accumulate ? out[i] : base * width[i]) + s * width[i];
      ++i;
      continue;
    }
    const int end = tcspc_run_end(width, i, histl);
    // The first four points of the run one by one: they seed the four chains.
    float c[4];
    int k = i;
    for (; k < min(i + 4, end); ++k) {
      s = s * q + a * irf[k];
      c[k - i] = s;
      out[k] = (accumulate ? out[k] : base * width[k]) + s * width[k];
    }
    if (k - i == 4) {
      const float q2 = q * q, q3 = q2 * q, q4 = q2 * q2;
      for (; k + 4 <= end; k += 4) {
        for (int m = 0; m < 4; ++m) {
          const int p = k + m;
          c[m] = q4 * c[m] + a * (irf[p] + q * irf[p - 1] + q2 * irf[p - 2] + q3 * irf[p - 3]);
          out[p] = (accumulate ? out[p] : base * width[p]) + c[m] * width[p];
        }
      }
      s = c[3];
    }
    for (; k < end; ++k) {
      s = s * q + a * irf[k];
      out[k] = (accumulate ? out[k] : base * width[k]) + s * width[k];
    }
    i = end;
  }
}

// The derivative of a times the component by its lifetime, times the width of each point, into
// out (the recursion differentiated: exact, so that the fit ends at the least-squares minimum),
// and the component of unit amplitude times the width into `unit` unless that is null: both rest
// on the same recursion, taken once for unit amplitude (the curve is linear in it).
void tcspc_component_dtau(const float* irf, const float* width, int histl, float a, float tau, float* out,
                          float* unit) {
  float q = exp(-1.0f / tau);
  float dq = q / (tau * tau);
  float s = 0.0f, ds = 0.0f;
  for (int i = 0; i < min(histl, 2); ++i) {
    out[i] = 0.0f;
    if (unit) unit[i] = 0.0f;
  }
  int i = 2;
  while (i < histl) {
    if (i > 2 && width[i] > width[i - 1]) {
      const float f = (q + q * q) * 0.5f;
      const float df = (0.5f + q) * dq;
      ds = ds * f + s * df;
      s = s * f + irf[i];
      dq = 2.0f * q * dq;
      q = q * q;
      out[i] = a * ds * width[i];
      if (unit) unit[i] = s * width[i];
      ++i;
      continue;
    }
    const int end = tcspc_run_end(width, i, histl);
    float c[4], dc[4];
    int k = i;
    for (; k < min(i + 4, end); ++k) {
      ds = ds * q + s * dq;
      s = s * q + irf[k];
      c[k - i] = s;
      dc[k - i] = ds;
      out[k] = a * ds * width[k];
      if (unit) unit[k] = s * width[k];
    }
    if (k - i == 4) {
      const float q2 = q * q, q3 = q2 * q, q4 = q2 * q2;
      for (; k + 4 <= end; k += 4) {
        // s at k−4 .. k−1 (the chains) before they move on, for the derivative's inputs.
        const float o0 = c[0], o1 = c[1], o2 = c[2], o3 = c[3];
        for (int m = 0; m < 4; ++m) {
          const int p = k + m;
          c[m] = q4 * c[m] + (irf[p] + q * irf[p - 1] + q2 * irf[p - 2] + q3 * irf[p - 3]);
        }
        // ds_p = q⁴·ds_{p−4} + q'·(s_{p−1} + q·s_{p−2} + q²·s_{p−3} + q³·s_{p−4}).
        dc[0] = q4 * dc[0] + dq * (o3 + q * o2 + q2 * o1 + q3 * o0);
        dc[1] = q4 * dc[1] + dq * (c[0] + q * o3 + q2 * o2 + q3 * o1);
        dc[2] = q4 * dc[2] + dq * (c[1] + q * c[0] + q2 * o3 + q3 * o2);
        dc[3] = q4 * dc[3] + dq * (c[2] + q * c[1] + q2 * c[0] + q3 * o3);
        for (int m = 0; m < 4; ++m) out[k + m] = a * dc[m] * width[k + m];
        if (unit)
          for (int m = 0; m < 4; ++m) unit[k + m] = c[m] * width[k + m];
      }
      s = c[3];
      ds = dc[3];
    }
    for (; k < end; ++k) {
      ds = ds * q + s * dq;
      s = s * q + irf[k];
      out[k] = a * ds * width[k];
      if (unit) unit[k] = s * width[k];
    }
    i = end;
  }
}

// The background times the width of each point plus every component (amplitudes and lifetimes
// at 2i+1 and 2i+2 of par), into fit.
void tcspc_curve(const float* irf, const float* width, int histl, const float* par, int numexp, float* fit) {
  if (numexp < 1) {
    for (int i = 0; i < histl; ++i) fit[i] = width[i] * par[0];
    return;
  }
  for (int e = 0; e < numexp; ++e)
    tcspc_component(irf, width, histl, par[2 * e + 1], par[2 * e + 2], fit, e > 0, par[0]);
}

#endif
