// What the fixed-lifetime pixel fits share: the weighted sums of the patterns' normal equations,
// and the chi-square and outputs of a fitted decay. The sums over the bins take eight bins at a
// time in vector lanes (the work items of a processor device do not share lanes), then the rest
// one by one.
#ifndef CALC_FUNC_PATTERNMATCH_CL
#define CALC_FUNC_PATTERNMATCH_CL

#ifndef PIX_MAXPAR
#define PIX_MAXPAR 7
#endif
#define PIX_TRI(a, b) ((a) * ((a) + 1) / 2 + (b))

float pix_hsum8(float8 v) {
  const float4 t = v.lo + v.hi;
  const float2 u = t.lo + t.hi;
  return u.x + u.y;
}

// 1 for a fitted bin, 0 for the others, for bins i .. i + 7.
float8 pix_mask8(__global const TPixDecayHandling* handling, int i) {
  const int16 h = vload16(0, (__global const int*)(handling + i));
  return convert_float8(-(h.odd > 0));
}

// Σ w·P_a·P_b (lower triangle, rows of NUMPARMAX) and Σ w·P_a·y over the fitted bins: with x,
// w = 1 / model (the scoring step of the likelihood); without, w = 1 / max(y, 1) (the start).
// With `newton`, the likelihood's own curvature Σ P_a·P_b·y / f² and its gradient
// Σ P_a·(1 − y / f) instead. Returns the number of fitted bins.
__attribute__((always_inline)) inline int pix_weighted_sums(const int np, const int n, __global const float* y,
                                                            __global const TPixDecayHandling* handling,
                                                            __global const float* patterns, const float* x,
                                                            bool newton, float* M, float* r) {
  float8 Mv[PIX_MAXPAR * (PIX_MAXPAR + 1) / 2], rv[PIX_MAXPAR], pv[PIX_MAXPAR];
  float Ms[PIX_MAXPAR * (PIX_MAXPAR + 1) / 2], rs[PIX_MAXPAR], ps[PIX_MAXPAR];
  for (int a = 0; a < np; ++a) {
    rv[a] = (float8)(0.0f);
    rs[a] = 0.0f;
    for (int b = 0; b <= a; ++b) {
      Mv[PIX_TRI(a, b)] = (float8)(0.0f);
      Ms[PIX_TRI(a, b)] = 0.0f;
    }
  }
  float8 pointsv = (float8)(0.0f);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const float8 yv = vload8(0, y + i);
    const float8 mv = pix_mask8(handling, i);
    pointsv += mv;
    for (int p = 0; p < np; ++p) pv[p] = vload8(0, patterns + p * n + i);
    float8 w;
    if (x) {
      float8 f = (float8)(0.0f);
      for (int p = 0; p < np; ++p) f += x[p] * pv[p];
      w = mv / fmax(f, (float8)(1e-10f));
    } else {
      w = mv / fmax(yv, (float8)(1.0f));
    }
    // Newton: the gradient's factor m·(1 − y/f), the curvature's m·y/f².
    const float8 wy = newton ? mv - w * yv : w * yv;
    if (newton) w = w * w * yv;
    for (int a = 0; a < np; ++a) {
      rv[a] += pv[a] * wy;
      const float8 pw = pv[a] * w;
      for (int b = 0; b <= a; ++b) Mv[PIX_TRI(a, b)] += pw * pv[b];
    }
  }
  int points = (int)pix_hsum8(pointsv);
  for (; i < n; ++i) {
    if (handling[i].DecayMask <= 0) continue;
    ++points;
    for (int p = 0; p < np; ++p) ps[p] = patterns[p * n + i];
    float w;
    if (x) {
      float f = 0.0f;
      for (int p = 0; p < np; ++p) f += x[p] * ps[p];
      w = 1.0f / fmax(f, 1e-10f);
    } else {
      w = 1.0f / fmax(y[i], 1.0f);
    }
    const float wy = newton ? 1.0f - w * y[i] : w * y[i];
    if (newton) w = w * w * y[i];
    for (int a = 0; a < np; ++a) {
      rs[a] += ps[a] * wy;
      for (int b = 0; b <= a; ++b) Ms[PIX_TRI(a, b)] += ps[a] * w * ps[b];
    }
  }
  for (int a = 0; a < np; ++a) {
    r[a] = pix_hsum8(rv[a]) + rs[a];
    for (int b = 0; b <= a; ++b) M[a * NUMPARMAX + b] = pix_hsum8(Mv[PIX_TRI(a, b)]) + Ms[PIX_TRI(a, b)];
  }
  return points;
}

// Solves M·sol = r (lower triangle) with every row and column scaled to a unit diagonal first:
// the background's pattern is far smaller than the components', and unscaled the solver's pivot
// limit would refuse or round away its row.
__attribute__((always_inline)) inline bool pix_solve(const int np, float* M, float* r, float* sol) {
  float sc[PIX_MAXPAR];
  for (int a = 0; a < np; ++a) {
    const float d = M[a * NUMPARMAX + a];
    sc[a] = d > 0.0f ? rsqrt(d) : 1.0f;
  }
  for (int a = 0; a < np; ++a) {
    r[a] *= sc[a];
    for (int b = 0; b <= a; ++b) M[a * NUMPARMAX + b] *= sc[a] * sc[b];
  }
  if (!cholesky(M, r, sol, np)) return false;
  for (int a = 0; a < np; ++a) sol[a] *= sc[a];
  return true;
}

// The solution of M·x = r within [lo, hi]: a parameter that leaves its limits is held at the
// limit and the others solved again with it on the right-hand side, at most `rounds` times.
// False when a system has no solution (x then holds the last one).
__attribute__((always_inline)) inline bool pix_bounded_solve(const int np, const float* M, const float* r,
                                                             const float* lo, const float* hi, int rounds, float* x) {
  bool held[PIX_MAXPAR];
  for (int p = 0; p < np; ++p) held[p] = false;
  for (int round = 0; round < rounds; ++round) {
    int fr[PIX_MAXPAR];
    int nf = 0;
    for (int p = 0; p < np; ++p)
      if (!held[p]) fr[nf++] = p;
    if (nf == 0) return true;
    float A[NUMPARMAX * NUMPARMAX], rhs[NUMPARMAX], sol[NUMPARMAX];
    for (int k = 0; k < nf; ++k) {
      const int a = fr[k];
      float s = r[a];
      for (int p = 0; p < np; ++p)
        if (held[p]) s -= (a >= p ? M[a * NUMPARMAX + p] : M[p * NUMPARMAX + a]) * x[p];
      rhs[k] = s;
      for (int j = 0; j <= k; ++j) {
        const int b = fr[j];
        A[k * NUMPARMAX + j] = a >= b ? M[a * NUMPARMAX + b] : M[b * NUMPARMAX + a];
      }
    }
    if (!pix_solve(nf, A, rhs, sol)) return false;
    bool clamped = false;
    for (int k = 0; k < nf; ++k) {
      const int p = fr[k];
      const float v = isfinite(sol[k]) ? sol[k] : x[p];
      x[p] = clamp(v, lo[p], hi[p]);
      if (v < lo[p] || v > hi[p]) {
        held[p] = true;
        clamped = true;
      }
    }
    if (!clamped) return true;
  }
  return true;
}

// The start of both fits: weights 1 / max(y, 1).
__attribute__((always_inline)) inline int pix_normal_equations(const int np, const int n, __global const float* y, __global const TPixDecayHandling* handling,
                         __global const float* patterns, float* M, float* r) {
  return pix_weighted_sums(np, n, y, handling, patterns, 0, false, M, r);
}

// The reduced chi-square Σ (y − f)² / max(|f|, 0.1) / max(points − np, 1), the parameters per
// binned pixel, the average lifetimes of the start values' lifetimes and the FRET values.
__attribute__((always_inline)) inline void pix_fixed_outputs(int gid, __global const float* y, __global const TPixDecayHandling* handling,
                       __global const float* patterns, __global const TPixFitterControls* controls, const int n,
                       const int np, int points, const float* x, const float* taus, __global float* chi2out,
                       __global float* parout, __global float* avltout, __global float* fretout) {
  float8 chiv = (float8)(0.0f);
  float chi = 0.0f;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    float8 f = (float8)(0.0f);
    for (int p = 0; p < np; ++p) f += x[p] * vload8(0, patterns + p * n + i);
    const float8 res = vload8(0, y + i) - f;
    chiv += pix_mask8(handling, i) * res * res / fmax(fabs(f), (float8)(0.1f));
  }
  for (; i < n; ++i) {
    if (handling[i].DecayMask <= 0) continue;
    float f = 0.0f;
    for (int p = 0; p < np; ++p) f += x[p] * patterns[p * n + i];
    const float res = y[i] - f;
    chi += res * res / fmax(fabs(f), 0.1f);
  }
  chi2out[gid] = (pix_hsum8(chiv) + chi) / (float)max(points - np, 1);
  const float pb = (float)max(controls->FPixBinning, 1);
  for (int p = 0; p < np; ++p) parout[gid * np + p] = x[p] / (pb * pb);
  pix_average_lifetimes(x + 1, taus + 1, np - 1, avltout + 2 * gid);
  if (controls->FFRETidx == 1)
    pix_fret(x + 1, taus + 1, np - 1, controls->FFRETDonor, controls->FFRETQuDonor, fretout + 2 * gid);
}

#endif
