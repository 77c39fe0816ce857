// Fixed-lifetime pattern fit by weighted least squares (weights 1 / max(y, 1)): the decay as
// background times pattern row 0 plus one amplitude per further row. The normal equations are
// solved for the free parameters; one that leaves its limits is held at the limit and the rest
// solved again, at most NumIter times.
#ifndef LINFITTER_LS_CL
#define LINFITTER_LS_CL

#ifndef PIX_MAXPAR
#define PIX_MAXPAR 7
#endif
#define PIX_LS_ITER 12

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
  float lo[PIX_MAXPAR], hi[PIX_MAXPAR], x[PIX_MAXPAR], taus[PIX_MAXPAR];
  for (int p = 0; p < np; ++p) {
    lo[p] = sv[p].SVLowerLimit;
    hi[p] = sv[p].SVUpperLimit;
    taus[p] = sv[p].StartValues;
  }
  float M[NUMPARMAX * NUMPARMAX], r[NUMPARMAX];
  const int points = pix_normal_equations(np, n, y, handling, patterns, M, r);
  for (int p = 0; p < np; ++p) x[p] = 0.0f;
  const int rounds = controls->NumIter < 0 ? PIX_LS_ITER : max(controls->NumIter, 1);
  if (!pix_bounded_solve(np, M, r, lo, hi, rounds, x))
    for (int p = 0; p < np; ++p) x[p] = clamp(0.0f, lo[p], hi[p]);
  pix_fixed_outputs(gid, y, handling, patterns, controls, n, np, points, x, taus, chi2out, parout, avltout,
                    fretout);
}

#endif
