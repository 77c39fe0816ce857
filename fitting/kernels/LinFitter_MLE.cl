// Fixed-lifetime pattern fit by maximum likelihood: the decay as background times pattern row 0
// plus one amplitude per further row, the Poisson likelihood maximised from the weighted least
// squares (weights 1 / max(y, 1)) by two scoring steps (weights 1 / model), then Newton steps;
// a parameter that leaves its limits is held at them.
#ifndef LINFITTER_MLE_CL
#define LINFITTER_MLE_CL

#ifndef PIX_MAXPAR
#define PIX_MAXPAR 7
#endif
#define PIX_MLE_ITER 15
#define PIX_MLE_SCORING 2
// The change of the photons of every parameter, relative to the decay's, below which the fit has
// converged: a change relative to each parameter would wait for a background of a few counts
// to settle to its last digits.
#define PIX_MLE_CONVERGED 1e-5f

// The fit of one decay with np parameters. Inlined into calls with a constant np, every loop
// over the parameters unrolls and the sums stay in registers.
__attribute__((always_inline)) inline void pix_mle_fixed(
    const int np, int gid, __global const float* y, __global const TPixDecayHandling* handling,
    __global const TPixFitterControls* controls, __global const TStartvalues* sv, __global const float* patterns,
    __global float* chi2out, __global float* parout, __global float* avltout, __global float* fretout) {
  const int n = controls->NumBin;
  float lo[PIX_MAXPAR], hi[PIX_MAXPAR], x[PIX_MAXPAR], taus[PIX_MAXPAR];
  // The decay's photons and those of each pattern, over the fitted bins.
  float8 Sv = (float8)(0.0f), colv[PIX_MAXPAR];
  float S = 0.0f, col[PIX_MAXPAR];
  for (int p = 0; p < np; ++p) {
    colv[p] = (float8)(0.0f);
    col[p] = 0.0f;
  }
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const float8 mv = pix_mask8(handling, i);
    Sv += mv * vload8(0, y + i);
    for (int p = 0; p < np; ++p) colv[p] += mv * vload8(0, patterns + p * n + i);
  }
  for (; i < n; ++i)
    if (handling[i].DecayMask > 0) {
      S += y[i];
      for (int p = 0; p < np; ++p) col[p] += patterns[p * n + i];
    }
  S += pix_hsum8(Sv);
  for (int p = 0; p < np; ++p) col[p] += pix_hsum8(colv[p]);
  if (S < 5.0f) {
    for (int p = 0; p < np; ++p) parout[gid * np + p] = 0.0f;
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
  float M[NUMPARMAX * NUMPARMAX], r[NUMPARMAX];
  const int points = pix_normal_equations(np, n, y, handling, patterns, M, r);
  for (int p = 0; p < np; ++p) x[p] = S / np;
  pix_bounded_solve(np, M, r, lo, hi, np, x);
  for (int p = 0; p < np; ++p) x[p] = clamp(x[p], lo[p], hi[p]);
  const int maxiter = controls->NumIter < 0 ? PIX_MLE_ITER : controls->NumIter;
  for (int iter = 0; iter < maxiter; ++iter) {
    // Scoring steps first, from wherever the start is; then Newton's, which converge where
    // scoring crawls (a background the components almost cover).
    const bool newton = iter >= PIX_MLE_SCORING;
    pix_weighted_sums(np, n, y, handling, patterns, x, newton, M, r);
    if (newton) {
      // H·x_new = H·x − g.
      float g[PIX_MAXPAR];
      for (int a = 0; a < np; ++a) g[a] = r[a];
      for (int a = 0; a < np; ++a) {
        float s = -g[a];
        for (int b = 0; b < np; ++b) s += (a >= b ? M[a * NUMPARMAX + b] : M[b * NUMPARMAX + a]) * x[b];
        r[a] = s;
      }
    }
    float xn[PIX_MAXPAR];
    for (int p = 0; p < np; ++p) xn[p] = x[p];
    if (!pix_bounded_solve(np, M, r, lo, hi, np, xn)) break;
    float change = 0.0f;
    for (int p = 0; p < np; ++p) {
      change = fmax(change, fabs(xn[p] - x[p]) * fabs(col[p]));
      x[p] = xn[p];
    }
    if (change < PIX_MLE_CONVERGED * S) break;
  }
  pix_fixed_outputs(gid, y, handling, patterns, controls, n, np, points, x, taus, chi2out, parout, avltout,
                    fretout);
}

__kernel void fitter(__global const float* decays, __global const TPixDecayHandling* handling,
                     __global const TPixFitterControls* controls, __global const TStartvalues* sv,
                     __global const float* patterns, __global float* chi2out, __global float* parout,
                     __global float* avltout, __global float* fretout) {
  const int gid = get_global_id(0);
  const int n = controls->NumBin;
  const int np = controls->NumExp + 1;
  if (n < 1 || np < 2 || np > PIX_MAXPAR) {
    chi2out[gid] = MAXFLOAT;
    return;
  }
  __global const float* y = decays + (size_t)gid * (size_t)n;
  // The same count for every work item: one branch for all of them.
  switch (np) {
    case 2: pix_mle_fixed(2, gid, y, handling, controls, sv, patterns, chi2out, parout, avltout, fretout); break;
    case 3: pix_mle_fixed(3, gid, y, handling, controls, sv, patterns, chi2out, parout, avltout, fretout); break;
    case 4: pix_mle_fixed(4, gid, y, handling, controls, sv, patterns, chi2out, parout, avltout, fretout); break;
    default: pix_mle_fixed(np, gid, y, handling, controls, sv, patterns, chi2out, parout, avltout, fretout); break;
  }
}

#endif
