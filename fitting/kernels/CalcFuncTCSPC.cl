// The multi-exponential TCSPC decay model on a smart-binned axis: one exponential component
// convolved with the IRF by a recursion over the points. Widths are in unbinned bins, lifetimes
// in unit bins (the width of point 2); where the width doubles, the decay factor per point
// squares and the point in between takes the mean of the two. Points 0 and 1 hold no decay.
#ifndef CALCFUNCTCSPC_CL
#define CALCFUNCTCSPC_CL

// a times the component of lifetime tau, times the width of each point, into out[0..histl-1]:
// added to out when `accumulate`, else to `base` times the width.
void tcspc_component(const float* irf, const float* width, int histl, float a, float tau, float* out,
                     bool accumulate, float base) {
  float q = exp(-1.0f / tau);
  float s = 0.0f;
  if (!accumulate) {
    for (int i = 0; i < min(histl, 2); ++i) out[i] = base * width[i];
  }
  for (int i = 2; i < histl; ++i) {
    if (i > 2 && width[i] > width[i - 1]) {
      s = s * (q + q * q) * 0.5f + a * irf[i];
      q = q * q;
    } else {
      s = s * q + a * irf[i];
    }
    out[i] = (accumulate ? out[i] : base * width[i]) + s * width[i];
  }
}

// The derivative of a times the component by its lifetime, times the width of each point, into
// out (the recursion differentiated: exact, so that the fit ends at the least-squares minimum).
void tcspc_component_dtau(const float* irf, const float* width, int histl, float a, float tau, float* out) {
  float q = exp(-1.0f / tau);
  float dq = q / (tau * tau);
  float s = 0.0f, ds = 0.0f;
  for (int i = 0; i < min(histl, 2); ++i) out[i] = 0.0f;
  for (int i = 2; i < histl; ++i) {
    if (i > 2 && width[i] > width[i - 1]) {
      const float f = (q + q * q) * 0.5f;
      const float df = (0.5f + q) * dq;
      ds = ds * f + s * df;
      s = s * f + a * irf[i];
      dq = 2.0f * q * dq;
      q = q * q;
    } else {
      ds = ds * q + s * dq;
      s = s * q + a * irf[i];
    }
    out[i] = ds * width[i];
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
