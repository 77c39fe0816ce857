// The multi-exponential TCSPC decay model on a smart-binned axis, exact for binned counts: each
// component is an exponential decay excited once per period and convolved with the IRF, whose
// share in point k (from point 2 on) arrives evenly spread over that point, and every point holds
// the counts the decay puts into its whole width. The decay left at the end of one period goes on
// into the next: in the steady state of a repeated excitation it adds to every point, points 0
// and 1 included. Widths are in unbinned bins, lifetimes in unit bins (the width of point 2).
// Where the IRF is the modelled one (calc_IRF_from_para.cl), its shape is known within a point as
// well: a point as wide as the IRF's rise takes its share in parts that each arrive evenly, as
// the shape spreads it, for an IRF spread evenly over such a point rises a point too early and
// falls a point too late, which a fit would make up for with a late, lopsided IRF and a component
// of the IRF's own width.
// The processor compiles the same source (fitting/ExpConvolution.h) with TCSPC_REAL double.
#ifndef CALCFUNCTCSPC_CL
#define CALCFUNCTCSPC_CL

#include "calc_IRF_from_para.cl"

#ifndef TCSPC_REAL
#define TCSPC_REAL float
#endif
// The processor's copy declares its functions inline.
#ifndef TCSPC_FN
#define TCSPC_FN
#endif
typedef TCSPC_REAL tcspc_real;

// The period of an axis whose points span one excitation period (or one PIE window of it).
#define TCSPC_WINDOW ((tcspc_real)0)

// A point λ lifetimes wide: q = e^{−λ} (what is left of the decay at its end), E = (1 − q)/λ (the
// mean of the decay over it, for a decay at 1 at its start), D = (λ − 1 + q)/λ² (the same for a
// decay excited evenly over the point); and τ times their derivatives by the lifetime τ: λq,
// E − q and 2D − E. Below λ = 1/2 from their series, which keep their digits where the closed
// forms cancel.
typedef struct {
  tcspc_real q, E, D, dq, dE, dD;
} TTcspcStep;

TCSPC_FN TTcspcStep tcspc_step(tcspc_real lambda) {
  TTcspcStep c;
  const tcspc_real one = (tcspc_real)1;
  if (lambda < one / (tcspc_real)2) {
    // E = Σ (−λ)ⁿ/(n+1)!, D = Σ (−λ)ⁿ/(n+2)!, E − q = −Σ n(−λ)ⁿ/(n+1)!, 2D − E = −Σ n(−λ)ⁿ/(n+2)!.
    const int terms = sizeof(tcspc_real) > 4 ? 14 : 8;
    tcspc_real tE = one, tD = one / (tcspc_real)2;
    tcspc_real E = (tcspc_real)0, D = (tcspc_real)0, dE = (tcspc_real)0, dD = (tcspc_real)0;
    for (int n = 0; n < terms; ++n) {
      E += tE;
      D += tD;
      dE -= (tcspc_real)n * tE;
      dD -= (tcspc_real)n * tD;
      tE *= -lambda / (tcspc_real)(n + 2);
      tD *= -lambda / (tcspc_real)(n + 3);
    }
    c.q = exp(-lambda);
    c.E = E;
    c.D = D;
    c.dE = dE;
    c.dD = dD;
  } else {
    const tcspc_real em = expm1(-lambda);
    c.q = one + em;
    c.E = -em / lambda;
    c.D = (one - c.E) / lambda;
    c.dE = c.E - c.q;
    c.dD = (tcspc_real)2 * c.D - c.E;
  }
  c.dq = lambda * c.q;
  return c;
}

// What the model needs of an axis and its IRF whatever the lifetime: the points the IRF reaches
// (from point 2 on; first > last when it reaches none), the width after them and in all, and its
// sum. The decay at the window's end follows from these points alone, for past them it only
// falls, by e^{−after/τ}: one pass over the points then gives the steady state's curve.
typedef struct {
  int first, last;
  tcspc_real after, window, mass;
} TTcspcAxis;

TCSPC_FN TTcspcAxis tcspc_axis(const tcspc_real* irf, const tcspc_real* width, int histl) {
  TTcspcAxis a;
  a.first = histl;
  a.last = -1;
  a.window = (tcspc_real)0;
  a.mass = (tcspc_real)0;
  for (int k = 0; k < histl; ++k) {
    a.window += width[k];
    if (k >= 2 && irf[k] != (tcspc_real)0) {
      a.mass += irf[k];
      if (a.first > k) a.first = k;
      a.last = k;
    }
  }
  a.after = (tcspc_real)0;
  for (int k = a.last + 1; k < histl; ++k) a.after += width[k];
  return a;
}

// The most parts a point of the modelled IRF is taken in (each part costs a step of the
// recursion and an error function in every curve of the fit's search, whose trial responses are
// often far narrower than a point), and the most fractions of parts one pass over the points
// keeps for the next.
#define TCSPC_IRF_PARTS 4
#define TCSPC_IRF_KEPT 256

// How many parts a point `span` unit bins wide that holds `m` of the IRF's `mass` is taken in,
// for the modelled IRF `shape` (its parameters as calc_IRF_from_para takes them; none: the IRF
// is given point by point, and each point is one part): enough that a part is at most a quarter
// of the IRF's narrower width, at most TCSPC_IRF_PARTS (for a response of 0.64 points the counts
// then lie within about 4e-3 of the pulse's exact ones, against 5 % spread evenly); one for a
// point narrower than a third of that width (spread evenly, such points lie within a
// count in a thousand of the exact ones) and for a point of less than a millionth of the IRF (at
// the foot of a steep rise even a thousandth, spread evenly, puts a point's few counts well off).
TCSPC_FN int tcspc_irf_parts(const float* shape, tcspc_real span, tcspc_real m, tcspc_real mass) {
  if (!shape || !(m >= (tcspc_real)1e-6 * mass)) return 1;
  const float narrow = fmin(fmax(shape[1], 1e-6f), fmax(shape[2], 1e-6f));
  if ((float)span < narrow / 3.0f) return 1;
  const float n = ceil((float)span / (0.25f * narrow));
  return n <= 1.0f ? 1 : n >= (float)TCSPC_IRF_PARTS ? TCSPC_IRF_PARTS : (int)n;
}

// tcspc_irf_below from the error functions of its peak (ep) and of its satellite (es) at x.
TCSPC_FN float tcspc_irf_below_of(TIrfPeaks k, float x, float ep, float es) {
  return irf_peak_below_of(x, k.c, k.wl, k.wr, ep) +
         (k.h > 0.0f ? k.h * irf_peak_below_of(x, k.cs, k.wm, k.wm, es) : 0.0f);
}

// ∫ up to x of the modelled IRF `k`: its peak and its satellite.
TCSPC_FN float tcspc_irf_below(TIrfPeaks k, float x) {
  return tcspc_irf_below_of(k, x, irf_peak_erf(x, k.c, k.wl, k.wr),
                            k.h > 0.0f ? irf_peak_erf(x, k.cs, k.wm, k.wm) : 0.0f);
}

// The error functions of the bounds of the parts one modelled IRF's fractions took (tcspc_irf_kept),
// in the order it took them: a parameter set that shares the peak or the satellite with it, as a
// step of one IRF parameter does, takes theirs from here at the same bounds.
#define TCSPC_IRF_BOUNDS (TCSPC_IRF_KEPT + TCSPC_IRF_KEPT / 2)
typedef struct {
  TIrfPeaks Of;
  int N;
  float X[TCSPC_IRF_BOUNDS], Peak[TCSPC_IRF_BOUNDS], Sat[TCSPC_IRF_BOUNDS];
} TIrfBoundErfs;

// Where a walk over the bounds of `from` stands (the bounds asked of it only grow).
typedef struct {
  const TIrfBoundErfs* From;
  int At;
  TIrfBoundErfs* Into;
} TIrfBoundWalk;

// tcspc_irf_below of `k` at x, its error functions taken from the walk's `From` where it holds
// them at the very same bound for the same peak (its centre and the width on x's side) or the same
// satellite, and kept in its `Into`.
TCSPC_FN float tcspc_irf_below_walk(TIrfPeaks k, float x, TIrfBoundWalk* walk) {
  const TIrfBoundErfs* from = walk->From;
  bool peak = false, sat = false;
  float ep = 0.0f, es = 0.0f;
  if (from) {
    while (walk->At < from->N && from->X[walk->At] < x) ++walk->At;
    if (walk->At < from->N && irf_same_value(from->X[walk->At], x)) {
      const TIrfPeaks o = from->Of;
      peak = irf_same_value(o.c, k.c) && (x < k.c ? irf_same_value(o.wl, k.wl) : irf_same_value(o.wr, k.wr));
      sat = o.h > 0.0f && irf_same_value(o.cs, k.cs) && irf_same_value(o.wm, k.wm);
      if (peak) ep = from->Peak[walk->At];
      if (sat) es = from->Sat[walk->At];
    }
  }
  if (!peak) ep = irf_peak_erf(x, k.c, k.wl, k.wr);
  if (!sat && k.h > 0.0f) es = irf_peak_erf(x, k.cs, k.wm, k.wm);
  TIrfBoundErfs* into = walk->Into;
  if (into && into->N < TCSPC_IRF_BOUNDS) {
    into->X[into->N] = x;
    into->Peak[into->N] = ep;
    into->Sat[into->N] = es;
    ++into->N;
  }
  return tcspc_irf_below_of(k, x, ep, es);
}

// The fractions of a point's IRF share that fall into each of its `parts` equal parts, the point
// starting at `start` and `span` unit bins wide: as the shape spreads the share, evenly where the
// shape gives the point none. The integral at a bound comes from `m` (slot 0) when the last bound
// asked of it was the same one, as the start of a point is the end of the one before; the others
// through `walk` (tcspc_irf_below_walk).
TCSPC_FN void tcspc_irf_fractions_walk(const float* shape, float start, float span, int parts, tcspc_real* f,
                                       TIrfMemo* m, TIrfBoundWalk* walk) {
  const TIrfPeaks k = irf_peaks(shape);
  const float step = span / (float)parts;
  float below = irf_memo_has(m, 0, start) ? m->v[0] : tcspc_irf_below_walk(k, start, walk);
  tcspc_real sum = (tcspc_real)0;
  for (int j = 0; j < parts; ++j) {
    const float b = j + 1 == parts ? start + span : start + step * (float)(j + 1);
    const float next = tcspc_irf_below_walk(k, b, walk);
    f[j] = (tcspc_real)fmax(next - below, 0.0f);
    sum += f[j];
    below = next;
    if (j + 1 == parts) irf_memo_keep(m, 0, b, next);
  }
  for (int j = 0; j < parts; ++j) f[j] = sum > (tcspc_real)0 ? f[j] / sum : (tcspc_real)1 / (tcspc_real)parts;
}

// tcspc_irf_fractions_walk working out every integral itself.
TCSPC_FN void tcspc_irf_fractions(const float* shape, float start, float span, int parts, tcspc_real* f,
                                  TIrfMemo* m) {
  TIrfBoundWalk alone;
  alone.From = 0;
  alone.At = 0;
  alone.Into = 0;
  tcspc_irf_fractions_walk(shape, start, span, parts, f, m, &alone);
}

// The width of the unit bin of an axis (that of point 2), in unbinned bins.
TCSPC_FN tcspc_real tcspc_unit_width(const tcspc_real* width, int histl) {
  return histl > 2 && width[2] > (tcspc_real)0 ? width[2] : (tcspc_real)1;
}

// Where the first point the IRF reaches starts, in unit bins (point 2 at 2).
TCSPC_FN float tcspc_irf_first_start(const tcspc_real* width, TTcspcAxis axis, float unitinv) {
  float start = 2.0f;
  for (int k = 2; k < axis.first; ++k) start += (float)width[k] * unitinv;
  return start;
}

// The fractions of the parts of every point that tcspc_model_on takes in parts, in the order it
// takes them, into `kept` (TCSPC_IRF_KEPT values), for the modelled IRF `irf` of the parameters
// `shape` on the axis `axis` summarises: their number, or -1 when they do not all fit. What they
// are depends on the IRF alone: worked out once, they serve every curve of its parameters.
// `from`: the error functions at the bounds of another parameter set, taken where they are the
// same, or null; `into`: where this set's go, or null.
TCSPC_FN int tcspc_irf_kept_via(const tcspc_real* irf, const tcspc_real* width, int histl, TTcspcAxis axis,
                                const float* shape, tcspc_real* kept, const TIrfBoundErfs* from,
                                TIrfBoundErfs* into) {
  const float unitinv = (float)((tcspc_real)1 / tcspc_unit_width(width, histl));
  float start = tcspc_irf_first_start(width, axis, unitinv);
  TIrfMemo memo;
  irf_memo_reset(&memo);
  TIrfBoundWalk walk;
  walk.From = from;
  walk.At = 0;
  walk.Into = into;
  if (into) {
    into->Of = irf_peaks(shape);
    into->N = 0;
  }
  int n = 0;
  for (int k = axis.first; k <= axis.last; ++k) {
    const float span = (float)width[k] * unitinv;
    const int parts = tcspc_irf_parts(shape, span, irf[k], axis.mass);
    if (parts > 1) {
      if (n + parts > TCSPC_IRF_KEPT) return -1;
      tcspc_irf_fractions_walk(shape, start, span, parts, kept + n, &memo, &walk);
      n += parts;
    }
    start += span;
  }
  return n;
}

TCSPC_FN int tcspc_irf_kept(const tcspc_real* irf, const tcspc_real* width, int histl, TTcspcAxis axis,
                            const float* shape, tcspc_real* kept) {
  return tcspc_irf_kept_via(irf, width, histl, axis, shape, kept, 0, 0);
}

// The parts' fractions of the points a pass over an axis takes in parts, in turn: the given ones,
// or on the first pass (over the IRF's points) worked out and kept for the second (over all
// points) while they fit, worked out again on the second when they did not.
typedef struct {
  const tcspc_real* Given;
  tcspc_real Kept[TCSPC_IRF_KEPT];
  int Taken;
  bool AllKept;
  TIrfMemo Memo;
} TTcspcFractions;

TCSPC_FN void tcspc_fractions_start(TTcspcFractions* t, const tcspc_real* given) {
  t->Given = given;
  t->Taken = 0;
  t->AllKept = true;
  irf_memo_reset(&t->Memo);
}

// The fractions of the next point in parts of the first pass, the point starting at `start`
// and `span` unit bins wide; `own` takes them when they are neither given nor kept.
TCSPC_FN const tcspc_real* tcspc_fractions_first(TTcspcFractions* t, const float* shape, float start, float span,
                                                 int parts, tcspc_real* own) {
  if (t->Given) {
    const tcspc_real* f = t->Given + t->Taken;
    t->Taken += parts;
    return f;
  }
  tcspc_real* into = own;
  if (t->AllKept && t->Taken + parts <= TCSPC_IRF_KEPT) {
    into = t->Kept + t->Taken;
    t->Taken += parts;
  } else {
    t->AllKept = false;
  }
  tcspc_irf_fractions(shape, start, span, parts, into, &t->Memo);
  return into;
}

// The second pass takes the points in parts from the first again.
TCSPC_FN void tcspc_fractions_again(TTcspcFractions* t) {
  t->Taken = 0;
  irf_memo_reset(&t->Memo);
}

TCSPC_FN const tcspc_real* tcspc_fractions_second(TTcspcFractions* t, const float* shape, float start, float span,
                                                  int parts, tcspc_real* own) {
  if (t->Given || t->AllKept) {
    const tcspc_real* f = (t->Given ? t->Given : t->Kept) + t->Taken;
    t->Taken += parts;
    return f;
  }
  tcspc_irf_fractions(shape, start, span, parts, own, &t->Memo);
  return own;
}

// The component of unit amplitude (the counts of each point for an IRF of unit sum and a decay of
// 1 count per unbinned bin at its start) and its derivative by the lifetime: ca times the curve
// into `curve`, added to what it holds when `accumulate`, else to base times the width; the curve
// itself into `unit`; da times the derivative into `deriv`. Any of them may be null. `period` is
// the excitation period in unbinned bins; 0 (or less than the points' window) takes the window
// the points cover. `axis` is tcspc_axis of irf and width. `shape`: the modelled IRF's parameters
// when irf is that IRF, else null.
TCSPC_FN void tcspc_model_kept(const tcspc_real* irf, const tcspc_real* width, int histl, TTcspcAxis axis,
                               tcspc_real period, tcspc_real tau, tcspc_real* curve, tcspc_real ca,
                               bool accumulate, tcspc_real base, tcspc_real* unit, tcspc_real* deriv,
                               tcspc_real da, const float* shape, const tcspc_real* given) {
  const tcspc_real zero = (tcspc_real)0, one = (tcspc_real)1;
  if (!(tau > zero)) {
    // No decay: the background alone.
    for (int k = 0; k < histl; ++k) {
      if (curve && !accumulate) curve[k] = base * width[k];
      if (unit) unit[k] = zero;
      if (deriv) deriv[k] = zero;
    }
    return;
  }
  const tcspc_real unitw = tcspc_unit_width(width, histl);
  // λ per unbinned bin, and the derivative's factor: the recursions carry τ·d/dτ.
  const tcspc_real inv = one / (unitw * tau);
  const tcspc_real dscale = da / tau;
  const bool derive = deriv != 0;
  // One period's decay to the window's end (S, the decay at the start of the next point): over
  // the IRF's points, then falling by e^{−after/τ}, whose τ·d/dτ is after/τ times itself.
  tcspc_real S = zero, dS = zero;
  tcspc_real w = -one;
  TTcspcStep c = tcspc_step(zero);
  // Where the modelled IRF's points start, in unit bins (point 2 at 2), and a point's parts.
  const float unitinv = (float)(one / unitw);
  float start = shape ? tcspc_irf_first_start(width, axis, unitinv) : 2.0f;
  TTcspcFractions fr;
  tcspc_fractions_start(&fr, given);
  // The step of a part, kept while points of the same width come in as many parts.
  tcspc_real partw = -one;
  int nparts = 0;
  TTcspcStep p = c;
  for (int k = axis.first; k <= axis.last; ++k) {
    if (width[k] != w) {
      w = width[k];
      c = tcspc_step(w * inv);
    }
    const tcspc_real m = irf[k];
    const float span = (float)w * unitinv;
    const int parts = tcspc_irf_parts(shape, span, m, axis.mass);
    if (parts == 1) {
      dS = c.dq * S + c.q * dS + c.dE * m;
      S = c.q * S + c.E * m;
    } else {
      tcspc_real own[TCSPC_IRF_PARTS];
      const tcspc_real* f = tcspc_fractions_first(&fr, shape, start, span, parts, own);
      if (w != partw || parts != nparts) {
        partw = w;
        nparts = parts;
        p = tcspc_step(w * inv / (tcspc_real)parts);
      }
      for (int j = 0; j < parts; ++j) {
        dS = p.dq * S + p.q * dS + p.dE * m * f[j];
        S = p.q * S + p.E * m * f[j];
      }
    }
    start += span;
  }
  const tcspc_real fall = axis.after * inv;
  const tcspc_real rest_of_window = exp(-fall);
  dS = (dS + S * fall) * rest_of_window;
  S *= rest_of_window;
  // Carried over the gap between the window's end and the period's, the decay at the period's
  // start; with the periods before, s_in = carried / (1 − e^{−T/τ}). The steady state is the one
  // period's decay started from s_in instead of 0.
  const tcspc_real gap = fmax(period - axis.window, zero) * inv;
  const tcspc_real full = (axis.window * inv) + gap;
  const tcspc_real g = exp(-gap);
  const tcspc_real rest = -expm1(-full);  // 1 − e^{−T/τ}
  const tcspc_real carried = S * g;
  tcspc_real wrapped = rest > zero ? carried / rest : zero;
  tcspc_real dwrapped = zero;
  // A wrapped decay far below the curve's rounding changes nothing.
  if (!(wrapped > (tcspc_real)1e-9 * axis.mass)) {
    wrapped = zero;
  } else if (derive) {
    dwrapped = (dS * g + carried * gap) / rest + carried * full * (one - rest) / (rest * rest);
  }
  S = wrapped;
  dS = dwrapped;
  w = -one;
  start = 2.0f;
  tcspc_fractions_again(&fr);
  partw = -one;
  nparts = 0;
  for (int k = 0; k < histl; ++k) {
    if (width[k] != w) {
      w = width[k];
      c = tcspc_step(w * inv);
    }
    const tcspc_real m = k >= 2 ? irf[k] : zero;
    const float span = (float)w * unitinv;
    const int parts = k >= axis.first && k <= axis.last ? tcspc_irf_parts(shape, span, m, axis.mass) : 1;
    if (k >= 2) start += span;
    if (parts == 1) {
      const tcspc_real u = w * (c.E * S + c.D * m);
      if (curve) curve[k] = (accumulate ? curve[k] : base * w) + ca * u;
      if (unit) unit[k] = u;
      if (derive) {
        deriv[k] = dscale * w * (c.dE * S + c.E * dS + c.dD * m);
        dS = c.dq * S + c.q * dS + c.dE * m;
      }
      S = c.q * S + c.E * m;
      continue;
    }
    // The point in its parts, each with its own share arriving evenly over it.
    tcspc_real own[TCSPC_IRF_PARTS];
    const tcspc_real* f = tcspc_fractions_second(&fr, shape, start - span, span, parts, own);
    const tcspc_real pw = w / (tcspc_real)parts;
    if (w != partw || parts != nparts) {
      partw = w;
      nparts = parts;
      p = tcspc_step(pw * inv);
    }
    tcspc_real u = zero, du = zero;
    for (int j = 0; j < parts; ++j) {
      const tcspc_real mj = m * f[j];
      u += pw * (p.E * S + p.D * mj);
      if (derive) {
        du += pw * (p.dE * S + p.E * dS + p.dD * mj);
        dS = p.dq * S + p.q * dS + p.dE * mj;
      }
      S = p.q * S + p.E * mj;
    }
    if (curve) curve[k] = (accumulate ? curve[k] : base * w) + ca * u;
    if (unit) unit[k] = u;
    if (derive) deriv[k] = dscale * du;
  }
}

// tcspc_model_kept with the parts' fractions worked out on the way.
TCSPC_FN void tcspc_model_on(const tcspc_real* irf, const tcspc_real* width, int histl, TTcspcAxis axis,
                             tcspc_real period, tcspc_real tau, tcspc_real* curve, tcspc_real ca,
                             bool accumulate, tcspc_real base, tcspc_real* unit, tcspc_real* deriv,
                             tcspc_real da, const float* shape) {
  tcspc_model_kept(irf, width, histl, axis, period, tau, curve, ca, accumulate, base, unit, deriv, da, shape, 0);
}

// tcspc_model_on for an axis summarised on the spot.
TCSPC_FN void tcspc_model(const tcspc_real* irf, const tcspc_real* width, int histl, tcspc_real period,
                 tcspc_real tau, tcspc_real* curve, tcspc_real ca, bool accumulate, tcspc_real base,
                 tcspc_real* deriv, tcspc_real da, const float* shape) {
  tcspc_model_on(irf, width, histl, tcspc_axis(irf, width, histl), period, tau, curve, ca, accumulate, base, 0,
                 deriv, da, shape);
}

// a times the component of lifetime tau, added to out when `accumulate`, else to `base` times
// the width of each point, on the axis `axis` summarises. `shape`: the modelled IRF's parameters
// when irf is that IRF, else null; `given`: its parts' fractions (tcspc_irf_kept), null to work
// them out on the way.
TCSPC_FN void tcspc_component_kept(const tcspc_real* irf, const tcspc_real* width, int histl, TTcspcAxis axis,
                                   tcspc_real period, tcspc_real a, tcspc_real tau, tcspc_real* out,
                                   bool accumulate, tcspc_real base, const float* shape, const tcspc_real* given) {
  tcspc_model_kept(irf, width, histl, axis, period, tau, out, a, accumulate, base, 0, 0, (tcspc_real)0, shape,
                   given);
}

// tcspc_component_kept for an axis summarised on the spot, the fractions worked out on the way.
TCSPC_FN void tcspc_component(const tcspc_real* irf, const tcspc_real* width, int histl, tcspc_real period,
                     tcspc_real a, tcspc_real tau, tcspc_real* out, bool accumulate, tcspc_real base,
                     const float* shape) {
  tcspc_model(irf, width, histl, period, tau, out, a, accumulate, base, 0, (tcspc_real)0, shape);
}

// The derivative of a times the component by its lifetime into out (exact, so that the fit ends
// at its minimum), and the component of unit amplitude into `unit` unless that is null: both from
// the same pass over the points. `axis`, `shape` and `given` as tcspc_component_kept takes them.
TCSPC_FN void tcspc_component_dtau_kept(const tcspc_real* irf, const tcspc_real* width, int histl,
                                        TTcspcAxis axis, tcspc_real period, tcspc_real a, tcspc_real tau,
                                        tcspc_real* out, tcspc_real* unit, const float* shape,
                                        const tcspc_real* given) {
  tcspc_model_kept(irf, width, histl, axis, period, tau, unit, (tcspc_real)1, false, (tcspc_real)0, 0, out, a,
                   shape, given);
}

// tcspc_component_dtau_kept for an axis summarised on the spot, the fractions worked out on the way.
TCSPC_FN void tcspc_component_dtau(const tcspc_real* irf, const tcspc_real* width, int histl, tcspc_real period,
                          tcspc_real a, tcspc_real tau, tcspc_real* out, tcspc_real* unit, const float* shape) {
  tcspc_model(irf, width, histl, period, tau, unit, (tcspc_real)1, false, (tcspc_real)0, out, a, shape);
}

// The most components tcspc_curve_kept takes through the points side by side.
#define TCSPC_CURVE_COMPONENTS 6

// The background times the width of each point plus every component (amplitudes and lifetimes
// at 2i+1 and 2i+2 of par), into fit; `axis`, `shape` and `given` as tcspc_component_kept takes
// them. The components go through the points together: each point's parts and their fractions
// are taken once for all of them, and their recursions, independent of one another, overlap
// instead of each waiting on its own. Every component's arithmetic and the order in which the
// points sum them are those of tcspc_component_kept one component after the other, to the bit.
TCSPC_FN void tcspc_curve_kept(const tcspc_real* irf, const tcspc_real* width, int histl, TTcspcAxis axis,
                               tcspc_real period, const tcspc_real* par, int numexp, tcspc_real* fit,
                               const float* shape, const tcspc_real* given) {
  if (numexp < 1) {
    for (int i = 0; i < histl; ++i) fit[i] = width[i] * par[0];
    return;
  }
  if (numexp > TCSPC_CURVE_COMPONENTS) {
    for (int e = 0; e < numexp; ++e)
      tcspc_component_kept(irf, width, histl, axis, period, par[2 * e + 1], par[2 * e + 2], fit, e > 0, par[0],
                           shape, given);
    return;
  }
  const tcspc_real zero = (tcspc_real)0, one = (tcspc_real)1;
  const tcspc_real base = par[0];
  // The components that decay (one of no lifetime adds nothing to the background), in order.
  tcspc_real ca[TCSPC_CURVE_COMPONENTS], inv[TCSPC_CURVE_COMPONENTS], S[TCSPC_CURVE_COMPONENTS];
  TTcspcStep c[TCSPC_CURVE_COMPONENTS], p[TCSPC_CURVE_COMPONENTS];
  int n = 0;
  const tcspc_real unitw = tcspc_unit_width(width, histl);
  for (int e = 0; e < numexp; ++e) {
    const tcspc_real tau = par[2 * e + 2];
    if (!(tau > zero)) continue;
    ca[n] = par[2 * e + 1];
    inv[n] = one / (unitw * tau);
    S[n] = zero;
    ++n;
  }
  if (n == 0) {
    for (int k = 0; k < histl; ++k) fit[k] = base * width[k];
    return;
  }
  // One period's decay to the window's end, as tcspc_model_kept takes it.
  tcspc_real w = -one;
  const float unitinv = (float)(one / unitw);
  float start = shape ? tcspc_irf_first_start(width, axis, unitinv) : 2.0f;
  TTcspcFractions fr;
  tcspc_fractions_start(&fr, given);
  tcspc_real partw = -one;
  int nparts = 0;
  for (int k = axis.first; k <= axis.last; ++k) {
    if (width[k] != w) {
      w = width[k];
      for (int e = 0; e < n; ++e) c[e] = tcspc_step(w * inv[e]);
    }
    const tcspc_real m = irf[k];
    const float span = (float)w * unitinv;
    const int parts = tcspc_irf_parts(shape, span, m, axis.mass);
    if (parts == 1) {
      for (int e = 0; e < n; ++e) S[e] = c[e].q * S[e] + c[e].E * m;
    } else {
      tcspc_real own[TCSPC_IRF_PARTS];
      const tcspc_real* f = tcspc_fractions_first(&fr, shape, start, span, parts, own);
      if (w != partw || parts != nparts) {
        partw = w;
        nparts = parts;
        for (int e = 0; e < n; ++e) p[e] = tcspc_step(w * inv[e] / (tcspc_real)parts);
      }
      for (int e = 0; e < n; ++e)
        for (int j = 0; j < parts; ++j) S[e] = p[e].q * S[e] + p[e].E * m * f[j];
    }
    start += span;
  }
  // The steady state's decay at the period's start, each component's from its own.
  for (int e = 0; e < n; ++e) {
    const tcspc_real fall = axis.after * inv[e];
    const tcspc_real rest_of_window = exp(-fall);
    S[e] *= rest_of_window;
    const tcspc_real gap = fmax(period - axis.window, zero) * inv[e];
    const tcspc_real full = (axis.window * inv[e]) + gap;
    const tcspc_real g = exp(-gap);
    const tcspc_real rest = -expm1(-full);
    const tcspc_real carried = S[e] * g;
    tcspc_real wrapped = rest > zero ? carried / rest : zero;
    if (!(wrapped > (tcspc_real)1e-9 * axis.mass)) wrapped = zero;
    S[e] = wrapped;
  }
  w = -one;
  start = 2.0f;
  tcspc_fractions_again(&fr);
  partw = -one;
  nparts = 0;
  for (int k = 0; k < histl; ++k) {
    if (width[k] != w) {
      w = width[k];
      for (int e = 0; e < n; ++e) c[e] = tcspc_step(w * inv[e]);
    }
    const tcspc_real m = k >= 2 ? irf[k] : zero;
    const float span = (float)w * unitinv;
    const int parts = k >= axis.first && k <= axis.last ? tcspc_irf_parts(shape, span, m, axis.mass) : 1;
    if (k >= 2) start += span;
    tcspc_real sum = base * w;
    if (parts == 1) {
      for (int e = 0; e < n; ++e) {
        const tcspc_real u = w * (c[e].E * S[e] + c[e].D * m);
        sum = sum + ca[e] * u;
        S[e] = c[e].q * S[e] + c[e].E * m;
      }
      fit[k] = sum;
      continue;
    }
    tcspc_real own[TCSPC_IRF_PARTS];
    const tcspc_real* f = tcspc_fractions_second(&fr, shape, start - span, span, parts, own);
    const tcspc_real pw = w / (tcspc_real)parts;
    if (w != partw || parts != nparts) {
      partw = w;
      nparts = parts;
      for (int e = 0; e < n; ++e) p[e] = tcspc_step(pw * inv[e]);
    }
    for (int e = 0; e < n; ++e) {
      tcspc_real u = zero;
      for (int j = 0; j < parts; ++j) {
        const tcspc_real mj = m * f[j];
        u += pw * (p[e].E * S[e] + p[e].D * mj);
        S[e] = p[e].q * S[e] + p[e].E * mj;
      }
      sum = sum + ca[e] * u;
    }
    fit[k] = sum;
  }
}

// tcspc_curve_kept for an axis summarised on the spot, the fractions worked out on the way.
TCSPC_FN void tcspc_curve(const tcspc_real* irf, const tcspc_real* width, int histl, tcspc_real period,
                 const tcspc_real* par, int numexp, tcspc_real* fit, const float* shape) {
  tcspc_curve_kept(irf, width, histl, tcspc_axis(irf, width, histl), period, par, numexp, fit, shape, 0);
}

#endif
