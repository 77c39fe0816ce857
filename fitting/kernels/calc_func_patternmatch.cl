// What the fixed-lifetime pixel fits share: the weighted normal equations of the patterns, and
// the chi-square and outputs of a fitted decay.
#ifndef CALC_FUNC_PATTERNMATCH_CL
#define CALC_FUNC_PATTERNMATCH_CL

// Σ P_a·P_b·w and Σ P_a·y·w over the fitted bins (w = 1 / max(y, 1)), lower triangle; the number
// of fitted bins.
int pix_normal_equations(__global const float* y, __global const TPixDecayHandling* handling,
                         __global const float* patterns, int n, int np, float* M, float* r) {
  int points = 0;
  for (int a = 0; a < np; ++a) {
    r[a] = 0.0f;
    for (int b = 0; b <= a; ++b) M[a * NUMPARMAX + b] = 0.0f;
  }
  for (int i = 0; i < n; ++i) {
    if (handling[i].DecayMask <= 0) continue;
    ++points;
    const float yi = y[i];
    const float w = 1.0f / fmax(yi, 1.0f);
    for (int a = 0; a < np; ++a) {
      const float pa = patterns[a * n + i] * w;
      r[a] += pa * yi;
      for (int b = 0; b <= a; ++b) M[a * NUMPARMAX + b] += pa * patterns[b * n + i];
    }
  }
  return points;
}

// The reduced chi-square Σ (y − f)² / max(|f|, 0.1) / max(points − np, 1), the parameters per
// binned pixel, the average lifetimes of the start values' lifetimes and the FRET values.
void pix_fixed_outputs(int gid, __global const float* y, __global const TPixDecayHandling* handling,
                       __global const float* patterns, __global const TPixFitterControls* controls, int n,
                       int np, int points, const float* x, const float* taus, __global float* chi2out,
                       __global float* parout, __global float* avltout, __global float* fretout) {
  float chi = 0.0f;
  for (int i = 0; i < n; ++i) {
    if (handling[i].DecayMask <= 0) continue;
    float f = 0.0f;
    for (int p = 0; p < np; ++p) f += x[p] * patterns[p * n + i];
    const float res = y[i] - f;
    chi += res * res / fmax(fabs(f), 0.1f);
  }
  chi2out[gid] = chi / (float)max(points - np, 1);
  const float pb = (float)max(controls->FPixBinning, 1);
  for (int p = 0; p < np; ++p) parout[gid * np + p] = x[p] / (pb * pb);
  pix_average_lifetimes(x + 1, taus + 1, np - 1, avltout + 2 * gid);
  if (controls->FFRETidx == 1)
    pix_fret(x + 1, taus + 1, np - 1, controls->FFRETDonor, controls->FFRETQuDonor, fretout + 2 * gid);
}

#endif
