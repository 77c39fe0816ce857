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

// The error function, ±1 without working it out where single precision holds nothing else: from
// 3.9192 on (both the device's and the processor's) it is 1 to the bit, and most bounds of an
// axis lie far out in the response's tails.
TCSPC_FN float irf_erf(float z) {
  return z >= 4.0f ? 1.0f : z <= -4.0f ? -1.0f : erf(z);
}

// The error function irf_peak_below takes at x for the peak at c with widths sl before and sr
// after it: of the width on x's side.
TCSPC_FN float irf_peak_erf(float x, float c, float sl, float sr) {
  const float r2 = 0.70710678118654752f;  // 1/√2
  return x < c ? irf_erf((x - c) * r2 / sl) : irf_erf((x - c) * r2 / sr);
}

// irf_peak_below from the error function `e` that irf_peak_erf gives at x.
TCSPC_FN float irf_peak_below_of(float x, float c, float sl, float sr, float e) {
  const float rootpi2 = 1.25331413731550025f;  // √(π/2)
  return x < c ? sl * rootpi2 * (1.0f + e) : sl * rootpi2 + sr * rootpi2 * e;
}

// ∫ up to x of the peak of height 1 at c with widths sl before and sr after it: one error function
// per bound, where the parts of a point need many bounds (the difference of two loses digits in
// the tails, which irf_peak_share_next keeps).
TCSPC_FN float irf_peak_below(float x, float c, float sl, float sr) {
  return irf_peak_below_of(x, c, sl, sr, irf_peak_erf(x, c, sl, sr));
}

// Whether two values are the same, bit for bit (NaN never is).
TCSPC_FN bool irf_same_value(float a, float b) {
  return a == b && (signbit(a) != 0) == (signbit(b) != 0);
}

// Values of a function of one argument kept for the next call with the very same argument (bit
// for bit), one in each of two slots: the end of a point is the start of the next, and what a
// bound gives is taken once.
typedef struct {
  float x[2], v[2];
  int has[2];
} TIrfMemo;

TCSPC_FN void irf_memo_reset(TIrfMemo* m) {
  for (int i = 0; i < 2; ++i) {
    m->has[i] = 0;
    m->x[i] = 0.0f;
    m->v[i] = 0.0f;
  }
}

TCSPC_FN bool irf_memo_has(const TIrfMemo* m, int slot, float x) {
  return m->has[slot] && irf_same_value(m->x[slot], x);
}

TCSPC_FN float irf_memo_keep(TIrfMemo* m, int slot, float x, float v) {
  m->has[slot] = 1;
  m->x[slot] = x;
  m->v[slot] = v;
  return v;
}

// The error function at a bound of a peak, slot 0 for the bounds before its centre, 1 after it.
TCSPC_FN float irf_erf_memo(TIrfMemo* m, int side, float x) {
  return irf_memo_has(m, side, x) ? m->v[side] : irf_memo_keep(m, side, x, irf_erf(x));
}

// ∫ from a to b (a ≤ b) of the same peak, for the points of an axis in turn (each starting where
// the last ended), through `m`.
TCSPC_FN float irf_peak_share_next(TIrfMemo* m, float a, float b, float c, float sl, float sr) {
  const float r2 = 0.70710678118654752f, rootpi2 = 1.25331413731550025f;  // 1/√2, √(π/2)
  float v = 0.0f;
  if (a < c) {
    const float ea = irf_erf_memo(m, 0, (a - c) * r2 / sl);
    const float eb = irf_erf_memo(m, 0, (fmin(b, c) - c) * r2 / sl);
    v += sl * rootpi2 * (eb - ea);
  }
  if (b > c) {
    const float ea = irf_erf_memo(m, 1, (fmax(a, c) - c) * r2 / sr);
    const float eb = irf_erf_memo(m, 1, (b - c) * r2 / sr);
    v += sr * rootpi2 * (eb - ea);
  }
  return v;
}

// Whether calc_IRF_from_para gives an IRF on the axis (else it leaves the IRF as it is).
TCSPC_FN bool irf_axis_usable(const float* width, int histl) {
  return histl >= 3 && width[2] >= 1e-12f;
}

// The parameters of calc_IRF_from_para as its peaks take them: the peak's centre and widths, the
// satellite's centre, its one width and its height.
typedef struct {
  float c, wl, wr, cs, wm, h;
} TIrfPeaks;

TCSPC_FN TIrfPeaks irf_peaks(const float* p) {
  TIrfPeaks k;
  k.c = p[0];
  k.wl = fmax(p[1], 1e-6f);
  k.wr = fmax(p[2], 1e-6f);
  k.cs = p[3];
  k.h = p[4];
  k.wm = 0.5f * (k.wl + k.wr);
  return k;
}

// Whether two parameter sets give the same peak, the same satellite of height 1, the same IRF.
TCSPC_FN bool irf_peak_same(TIrfPeaks a, TIrfPeaks b) {
  return irf_same_value(a.c, b.c) && irf_same_value(a.wl, b.wl) && irf_same_value(a.wr, b.wr);
}

TCSPC_FN bool irf_sat_same(TIrfPeaks a, TIrfPeaks b) {
  return irf_same_value(a.cs, b.cs) && irf_same_value(a.wm, b.wm);
}

TCSPC_FN bool irf_same(TIrfPeaks a, TIrfPeaks b) {
  return irf_peak_same(a, b) && irf_sat_same(a, b) && irf_same_value(a.h, b.h);
}

// The share of a peak of height 1 at c (widths sl before and sr after it) in every point from 2
// on into out, or h times it added to what out holds when `add`, on an axis that irf_axis_usable
// takes. `only` 0 or 1 takes only the points whose share depends on the width before the centre
// (0) or after it (1), the others keep what out holds; -1 takes all.
TCSPC_FN void irf_peak_shares(const float* width, int histl, float c, float sl, float sr, float h, bool add,
                              int only, float* out) {
  const float unit = 1.0f / width[2];
  TIrfMemo m;
  irf_memo_reset(&m);
  float start = 2.0f;
  for (int i = 2; i < histl; ++i) {
    const float end = start + width[i] * unit;
    if (only < 0 || (only == 0 ? start < c : end > c)) {
      const float share = irf_peak_share_next(&m, start, end, c, sl, sr);
      out[i] = add ? out[i] + h * share : share;
    }
    start = end;
  }
}

// The IRF of the shares of its peak and of its satellite of height 1 (irf_peak_shares).
TCSPC_FN void irf_from_peaks(const float* peak, const float* sat, float h, int histl, float* irf) {
  irf[0] = 0.0f;
  irf[1] = 0.0f;
  for (int i = 2; i < histl; ++i) irf[i] = peak[i] + h * sat[i];
}

// p: centre, left width, right width, satellite centre, satellite height. The IRF stays as it is
// when the axis has fewer than 3 points or no width at point 2.
TCSPC_FN void calc_IRF_from_para(const float* p, const float* width, int histl, float* irf) {
  if (!irf_axis_usable(width, histl)) return;
  const TIrfPeaks k = irf_peaks(p);
  irf[0] = 0.0f;
  irf[1] = 0.0f;
  irf_peak_shares(width, histl, k.c, k.wl, k.wr, 0.0f, false, -1, irf);
  irf_peak_shares(width, histl, k.cs, k.wm, k.wm, k.h, true, -1, irf);
}

#endif
