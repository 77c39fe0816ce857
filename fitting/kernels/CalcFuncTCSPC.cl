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

// ∫ up to x of the modelled IRF `k`: its peak and its satellite.
TCSPC_FN float tcspc_irf_below(TIrfPeaks k, float x) {
  return irf_peak_below(x, k.c, k.wl, k.wr) + (k.h > 0.0f ? k.h * irf_peak_below(x, k.cs, k.wm, k.wm) : 0.0f);
}

// The fractions of a point's IRF share that fall into each of its `parts` equal parts, the point
// starting at `start` and `span` unit bins wide: as the shape spreads the share, evenly where the
// shape gives the point none. The integral at a bound comes from `m` (slot 0) when the last bound
// asked of it was the same one, as the start of a point is the end of the one before.
TCSPC_FN void tcspc_irf_fractions(const float* shape, float start, float span, int parts, tcspc_real* f,
                                  TIrfMemo* m) {
  const TIrfPeaks k = irf_peaks(shape);
  const float step = span / (float)parts;
  float below = irf_memo_has(m, 0, start) ? m->v[0] : tcspc_irf_below(k, start);
  tcspc_real sum = (tcspc_real)0;
  for (int j = 0; j < parts; ++j) {
    const float b = j + 1 == parts ? start + span : start + step * (float)(j + 1);
    const float next = tcspc_irf_below(k, b);
    f[j] = (tcspc_real)fmax(next - below, 0.0f);
    sum += f[j];
    below = next;
    if (j + 1 == parts) irf_memo_keep(m, 0, b, next);
  }
  for (int j = 0; j < parts; ++j) f[j] = sum > (tcspc_real)0 ? f[j] / sum : (tcspc_real)1 / (tcspc_real)parts;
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
TCSPC_FN int tcspc_irf_kept(const tcspc_real* irf, const tcspc_real* width, int histl, TTcspcAxis axis,
                            const float* shape, tcspc_real* kept) {
  const float unitinv = (float)((tcspc_real)1 / tcspc_unit_width(width, histl));
  float start = tcspc_irf_first_start(width, axis, unitinv);
  TIrfMemo memo;
  irf_memo_reset(&memo);
  int n = 0;
  for (int k = axis.first; k <= axis.last; ++k) {
    const float span = (float)width[k] * unitinv;
    const int parts = tcspc_irf_parts(shape, span, irf[k], axis.mass);
    if (parts > 1) {
      if (n + parts > TCSPC_IRF_KEPT) return -1;
      tcspc_irf_fractions(shape, start, span, parts, kept + n, &memo);
      n += parts;
    }
    start += span;
  }
  return n;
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
  // The parts' fractions of the points in turn, the given ones, or else kept from this pass for
  // the next one while they fit.
  tcspc_real kept[TCSPC_IRF_KEPT];
  int nkept = 0;
  bool allkept = true;
  TIrfMemo memo;
  irf_memo_reset(&memo);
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
      const tcspc_real* f = own;
      if (given) {
        f = given + nkept;
        nkept += parts;
      } else {
        tcspc_real* into = own;
        if (allkept && nkept + parts <= TCSPC_IRF_KEPT) {
          into = kept + nkept;
          nkept += parts;
        } else {
          allkept = false;
        }
        tcspc_irf_fractions(shape, start, span, parts, into, &memo);
        f = into;
      }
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
  int used = 0;
  const tcspc_real* from = given ? given : kept;
  irf_memo_reset(&memo);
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
    const tcspc_real* f = own;
    if (given || allkept) {
      f = from + used;
      used += parts;
    } else {
      tcspc_irf_fractions(shape, start - span, span, parts, own, &memo);
    }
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

// The background times the width of each point plus every component (amplitudes and lifetimes
// at 2i+1 and 2i+2 of par), into fit; `axis`, `shape` and `given` as tcspc_component_kept takes
// them.
TCSPC_FN void tcspc_curve_kept(const tcspc_real* irf, const tcspc_real* width, int histl, TTcspcAxis axis,
                               tcspc_real period, const tcspc_real* par, int numexp, tcspc_real* fit,
                               const float* shape, const tcspc_real* given) {
  if (numexp < 1) {
    for (int i = 0; i < histl; ++i) fit[i] = width[i] * par[0];
    return;
  }
  for (int e = 0; e < numexp; ++e)
    tcspc_component_kept(irf, width, histl, axis, period, par[2 * e + 1], par[2 * e + 2], fit, e > 0, par[0],
                         shape, given);
}

// tcspc_curve_kept for an axis summarised on the spot, the fractions worked out on the way.
TCSPC_FN void tcspc_curve(const tcspc_real* irf, const tcspc_real* width, int histl, tcspc_real period,
                 const tcspc_real* par, int numexp, tcspc_real* fit, const float* shape) {
  tcspc_curve_kept(irf, width, histl, tcspc_axis(irf, width, histl), period, par, numexp, fit, shape, 0);
}

#endif
