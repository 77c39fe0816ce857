// The modelled IRF of the decay fit: a Gaussian peak with separate widths before and after its
// centre plus a symmetric satellite peak, as the share of each point of a smart-binned axis. The
// positions are in unit bins (the width of point 2) with point 2 starting at 2, so that with unit
// widths point i spans [i, i + 1); a point's share is the integral of the peaks over it (the decay
// model spreads it evenly over the point). Not normalised: the fit refers its amplitudes to the
// IRF's sum afterwards. The processor compiles the same source (fitting/ExpConvolution.h).
#ifndef CALC_IRF_FROM_PARA_CL
#define CALC_IRF_FROM_PARA_CL

#ifndef TCSPC_FN
#define TCSPC_FN
#endif

// ∫ from a to b (a ≤ b) of the peak of height 1 at c with widths sl before and sr after it.
TCSPC_FN float irf_peak_share(float a, float b, float c, float sl, float sr) {
  const float r2 = 0.70710678118654752f, rootpi2 = 1.25331413731550025f;  // 1/√2, √(π/2)
  float v = 0.0f;
  if (a < c) v += sl * rootpi2 * (erf((fmin(b, c) - c) * r2 / sl) - erf((a - c) * r2 / sl));
  if (b > c) v += sr * rootpi2 * (erf((b - c) * r2 / sr) - erf((fmax(a, c) - c) * r2 / sr));
  return v;
}

// ∫ up to x of the same peak: one error function per bound, where the parts of a point need many
// bounds (the difference of two loses digits in the tails, which irf_peak_share keeps).
TCSPC_FN float irf_peak_below(float x, float c, float sl, float sr) {
  const float r2 = 0.70710678118654752f, rootpi2 = 1.25331413731550025f;  // 1/√2, √(π/2)
  return x < c ? sl * rootpi2 * (1.0f + erf((x - c) * r2 / sl)) : sl * rootpi2 + sr * rootpi2 * erf((x - c) * r2 / sr);
}

// p: centre, left width, right width, satellite centre, satellite height. The IRF stays as it is
// when the axis has fewer than 3 points or no width at point 2.
TCSPC_FN void calc_IRF_from_para(const float* p, const float* width, int histl, float* irf) {
  if (histl < 3 || !(width[2] >= 1e-12f)) return;
  const float c = p[0], wl = fmax(p[1], 1e-6f), wr = fmax(p[2], 1e-6f), cs = p[3], h = p[4];
  const float wm = 0.5f * (wl + wr);
  const float unit = 1.0f / width[2];
  irf[0] = 0.0f;
  irf[1] = 0.0f;
  float start = 2.0f;
  for (int i = 2; i < histl; ++i) {
    const float end = start + width[i] * unit;
    irf[i] = irf_peak_share(start, end, c, wl, wr) + h * irf_peak_share(start, end, cs, wm, wm);
    start = end;
  }
}

#endif
