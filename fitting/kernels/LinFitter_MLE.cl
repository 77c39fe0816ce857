// Fixed-lifetime pattern fit by maximum likelihood: the decay as background times pattern row 0
// plus one amplitude per further row, the Poisson likelihood maximised by projected scoring steps
// from the weighted least-squares solution. Parameters at a bound that the gradient pushes
// outwards stay there; a step that lowers the likelihood is halved.
#ifndef LINFITTER_MLE_CL
#define LINFITTER_MLE_CL

#ifndef PIX_MAXPAR
#define PIX_MAXPAR 7
#endif
#define PIX_MLE_ITER 15

__kernel void fitter(__global const float* decays, __global const TPixDecayHandling* handling,
                     __global const TPixFitterControls* controls, __global const TStartvalues* sv,
                     __global const float* patterns, __global float* chi2out, __global float* parout,
                     __global float* avltout, __global float* fretout) {
  const int gid = get_global_id(0);
  const int n = controls->NumBin;
  const int np = controls->NumExp + 1;
  __global float* par = parout + gid * np;
  if (n < 1 || np < 2 || np > PIX_MAXPAR) {
    chi2out[gid] = MAXFLOAT;
    return;
  }
  __global const float* y = decays + (size_t)gid * (size_t)n;
  float lo[PIX_MAXPAR], hi[PIX_MAXPAR], x[PIX_MAXPAR], taus[PIX_MAXPAR];
  float S = 0.0f;
  int points = 0;
  for (int i = 0; i < n; ++i)
    if (handling[i].DecayMask > 0) {
      S += y[i];
      ++points;
    }
  if (S < 5.0f) {
    for (int p = 0; p < np; ++p) par[p] = 0.0f;
    chi2out[gid] = 0.0f;
    avltout[2 * gid] = 0.0f;
    avltout[2 * gid + 1] = 0.0f;
    if (controls->FFRETidx == 1) {
      fretout[2 * gid] = -1.0f;
      fretout[2 * gid + 1] = -1.0f;
    }
    return;
  }
  for (int p = 0; p < np; ++p) {
    lo[p] = sv[p].SVLowerLimit;
    hi[p] = sv[p].SVUpperLimit;
    // A parameter bounded below by a positive number cannot hold more than the decay's counts
    // (three times over, for the patterns' shapes).
    if (lo[p] > 0.0f) hi[p] = fmin(hi[p], 3.0f * S);
    taus[p] = sv[p].StartValues;
  }

  // The start: weighted least squares with weights 1 / max(y, 1).
  float M[NUMPARMAX * NUMPARMAX], r[NUMPARMAX], sol[NUMPARMAX];
  pix_normal_equations(y, handling, patterns, n, np, M, r);
  if (cholesky(M, r, sol, np)) {
    for (int p = 0; p < np; ++p) x[p] = isfinite(sol[p]) ? sol[p] : 0.0f;
  } else {
    for (int p = 0; p < np; ++p) x[p] = S / np;
  }
  for (int p = 0; p < np; ++p) x[p] = clamp(x[p], lo[p], hi[p]);

  const int maxiter = controls->NumIter < 0 ? PIX_MLE_ITER : controls->NumIter;
  float xold[PIX_MAXPAR], g[PIX_MAXPAR], H[NUMPARMAX * NUMPARMAX], step[PIX_MAXPAR];
  int active[PIX_MAXPAR];
  float dev = MAXFLOAT, devold = MAXFLOAT;
  for (int p = 0; p < np; ++p) xold[p] = x[p];
  for (int iter = 0; iter < maxiter; ++iter) {
    // Deviance, gradient and Hessian of the Poisson likelihood at x, in one pass.
    dev = 0.0f;
    for (int a = 0; a < np; ++a) {
      g[a] = 0.0f;
      for (int b = 0; b <= a; ++b) H[a * NUMPARMAX + b] = 0.0f;
    }
    for (int i = 0; i < n; ++i) {
      if (handling[i].DecayMask <= 0) continue;
      float f = 0.0f;
      for (int p = 0; p < np; ++p) f += x[p] * patterns[p * n + i];
      f = fmax(f, 1e-10f);
      const float yi = y[i];
      const float q = yi / f;
      dev += yi > 0.0f ? f - yi + yi * log(q) : f;
      const float gw = 1.0f - q;
      // The Fisher information (the expected curvature): steadier than the observed one where a
      // bin has few counts, and the step is then that of iteratively reweighted least squares.
      const float hw = 1.0f / f;
      for (int a = 0; a < np; ++a) {
        const float pa = patterns[a * n + i];
        g[a] += pa * gw;
        const float pah = pa * hw;
        for (int b = 0; b <= a; ++b) H[a * NUMPARMAX + b] += pah * patterns[b * n + i];
      }
    }
    if (iter > 0 && !(dev <= devold)) {
      // Worse than the last point: half the way back to it.
      for (int p = 0; p < np; ++p) x[p] = 0.5f * (x[p] + xold[p]);
      continue;
    }
    if (iter > 0 && devold - dev <= 1e-6f * fmax(dev, 1.0f)) break;
    devold = dev;
    for (int p = 0; p < np; ++p) xold[p] = x[p];
    // Parameters held at a bound by the gradient leave the step.
    int na = 0;
    for (int p = 0; p < np; ++p) {
      const bool atLow = x[p] <= lo[p] && g[p] > 0.0f;
      const bool atHigh = x[p] >= hi[p] && g[p] < 0.0f;
      if (!atLow && !atHigh) active[na++] = p;
    }
    if (na == 0) break;
    float A[NUMPARMAX * NUMPARMAX], rhs[NUMPARMAX], d[NUMPARMAX];
    for (int k = 0; k < na; ++k) {
      rhs[k] = -g[active[k]];
      for (int j = 0; j <= k; ++j) {
        const int a = active[k], b = active[j];
        A[k * NUMPARMAX + j] = a >= b ? H[a * NUMPARMAX + b] : H[b * NUMPARMAX + a];
      }
      A[k * NUMPARMAX + k] *= 1.0f + 1e-6f;
    }
    if (!cholesky(A, rhs, d, na)) break;
    for (int p = 0; p < np; ++p) step[p] = 0.0f;
    for (int k = 0; k < na; ++k) step[active[k]] = isfinite(d[k]) ? d[k] : 0.0f;
    bool moved = false;
    for (int p = 0; p < np; ++p) {
      const float v = clamp(x[p] + step[p], lo[p], hi[p]);
      moved = moved || fabs(v - x[p]) > 1e-6f * fmax(fabs(x[p]), 1e-3f);
      x[p] = v;
    }
    if (!moved) break;
  }
  if (!(dev <= devold) && devold < MAXFLOAT)
    for (int p = 0; p < np; ++p) x[p] = xold[p];

  pix_fixed_outputs(gid, y, handling, patterns, controls, n, np, points, x, taus, chi2out, parout, avltout,
                    fretout);
}

#endif
