// The decay fit's model on its private state (struct_initsearch.cl): the curve, its derivatives,
// the step within the limits and the linear start of background and amplitudes, as the
// least-squares solver of ML_ALG.cl and the kernel fitter use them.
#if defined(INITSEARCH_STATE) && !defined(CALC_FUNC_INITSEARCH_CL)
#define CALC_FUNC_INITSEARCH_CL

#define ML_DATUM(s, i) ((s)->decay[i])

// The modelled IRF's parameters, whose shape within a point the model follows; none for a given IRF.
const float* irf_shape(TFitFlimInPut* s) {
  return s->IRFModel == 1 ? s->Parameters.Fit_Param + NUMPAREXPMAX : 0;
}

// Whether `m` holds the shares of the peak of k but on one side of its centre: the width on the
// other side differs.
bool irf_peak_one_side(const TIRFOfParams* m, TIrfPeaks k) {
  return m && m->Valid && irf_same_value(m->Peaks.c, k.c) &&
         (irf_same_value(m->Peaks.wl, k.wl) || irf_same_value(m->Peaks.wr, k.wr));
}

void irf_copy_shares(const float* from, int histl, float* to) {
  for (int i = 2; i < histl; ++i) to[i] = from[i];
}

// The modelled IRF of the parameters q into `into` and its points into irf: the shares of its peak
// and satellite are those `into` or `from` hold when they are of the same parameters, else worked
// out (of the peak only the side of its centre whose width differs, when that is all); its parts'
// fractions take the error functions of `from` at the bounds where its peak or satellite is the
// same.
void irf_model_into(const TFitFlimInPut* s, const float* q, const TIRFOfParams* from, TIRFOfParams* into,
                    float* irf) {
  const int histl = s->HistLength;
  const TIrfPeaks k = irf_peaks(q);
  const bool had = into->Valid;
  into->Valid = 1;
  if (!from || !from->Valid) from = 0;
  if (!(had && irf_peak_same(into->Peaks, k))) {
    if (from && irf_peak_same(from->Peaks, k)) {
      irf_copy_shares(from->Peak, histl, into->Peak);
    } else {
      const TIRFOfParams* near = had && irf_peak_one_side(into, k) ? into : irf_peak_one_side(from, k) ? from : 0;
      if (near && near != into) irf_copy_shares(near->Peak, histl, into->Peak);
      const int only = !near ? -1 : irf_same_value(near->Peaks.wl, k.wl) ? 1 : 0;
      irf_peak_shares(s->width, histl, k.c, k.wl, k.wr, 0.0f, false, only, into->Peak);
    }
  }
  if (!(had && irf_sat_same(into->Peaks, k))) {
    if (from && irf_sat_same(from->Peaks, k))
      irf_copy_shares(from->Sat, histl, into->Sat);
    else
      irf_peak_shares(s->width, histl, k.cs, k.wm, k.wm, 0.0f, false, -1, into->Sat);
  }
  into->Peaks = k;
  irf_from_peaks(into->Peak, into->Sat, k.h, histl, irf);
  into->Axis = tcspc_axis(irf, s->width, histl);
  into->NumKept = tcspc_irf_kept_via(irf, s->width, histl, into->Axis, q, into->Kept, from ? &from->Bounds : 0,
                                     &into->Bounds);
}

// The modelled IRF of the current parameters in IRF, worked out only when they are neither those
// of the last nor of the one before; null when the axis takes no modelled IRF (IRF stays as it
// is then).
const TIRFOfParams* irf_current(TFitFlimInPut* s) {
  if (!irf_axis_usable(s->width, s->HistLength)) return 0;
  const float* q = s->Parameters.Fit_Param + NUMPAREXPMAX;
  const TIrfPeaks k = irf_peaks(q);
  const TIRFOfParams* now = &s->IRFOf[s->IRFNow];
  if (now->Valid && irf_same(now->Peaks, k)) return now;
  s->IRFNow = 1 - s->IRFNow;
  TIRFOfParams* other = &s->IRFOf[s->IRFNow];
  if (other->Valid && irf_same(other->Peaks, k))
    irf_from_peaks(other->Peak, other->Sat, k.h, s->HistLength, s->IRF);
  else
    irf_model_into(s, q, now, other, s->IRF);
  return other;
}

// The curve of the current parameters on the IRF irf into Fit; m: that IRF's model when it is the
// modelled one of irf_current or irf_model_into.
void curve_on(TFitFlimInPut* s, const float* irf, const TIRFOfParams* m) {
  const int histl = s->HistLength;
  tcspc_curve_kept(irf, s->width, histl, m ? m->Axis : tcspc_axis(irf, s->width, histl), s->Period,
                   s->Parameters.Fit_Param, s->NumExp, s->Fit, irf_shape(s), m && m->NumKept >= 0 ? m->Kept : 0);
}

// The IRF of the current parameters (modelled IRF only) and the curve.
void calcfunc(TFitFlimInPut* s) {
  curve_on(s, s->IRF, s->IRFModel == 1 ? irf_current(s) : 0);
}

// The weights of the model's own counts, 1 / max(f, 0.1) on the fitted points, times the
// resampling counts into we: least squares taken again with them after every accepted step ends
// at the maximum of the Poisson likelihood, where the data's weights 1 / max(y, 1) would pull the
// curve below the counts wherever they are few (a background of a count a point).
#define ML_MODEL_WEIGHTS
void ML_model_weights(TFitFlimInPut* s, float* we) {
  for (int i = 0; i < s->HistLength; ++i) {
    if (s->weights[i] > 0.0f) s->weights[i] = 1.0f / fmax(s->Fit[i], 0.1f);
    we[i] = s->weights[i] * s->Bootstrap[i];
  }
}

float irf_sum(const TFitFlimInPut* s) {
  float sum = 0.0f;
  for (int i = 0; i < s->HistLength; ++i) sum += s->IRF[i];
  return sum;
}

// The step of a derivative: 1 % of the value (10 above 1000), at least `least`.
float deriv_step(float v, float least) {
  const float u = v > 1000.0f ? v + 10.0f : 1.01f * v;
  return fabs(u - v) < least ? least : u - v;
}

// A lifetime's row of J by the fitted variable log(τ − lower), from its row by τ: the derivative
// stays defined however close the lifetime comes to its bound.
void scale_by_gap(float* row, int histl, float gap) {
  for (int i = 0; i < histl; ++i) row[i] *= gap;
}

// The most inputs of the modelled IRF (its points, a point in parts one for each part) whose
// derivatives irf_param_rows keeps; an IRF over more takes the stepped sets instead.
#define IRF_DERIV_INPUTS 1024

// The derivatives by the IRF's parameters (centre, left and right width, satellite centre and
// height, as they stand in the parameters) of ∫ up to x of the modelled IRF k: `all` of the IRF's
// points (the satellite whatever its height, as irf_from_peaks takes it), `frac` of what the parts'
// fractions take (the satellite only above height 0, as tcspc_irf_below takes it), whose integral
// goes to *below_frac. The error function is ±1 from 4 on (irf_erf), where the model no longer
// moves: the Gaussian is 0 there. The error functions come from `kept` (those the parts' fractions
// of k took, in the order of their bounds; *at where a walk over them stands) at a bound it holds.
void irf_below_derivs(TIrfPeaks k, float x, const TIrfBoundErfs* kept, int* at, float* all, float* frac,
                      float* below_frac) {
  const float r2 = 0.70710678118654752f, rootpi2 = 1.25331413731550025f;  // 1/√2, √(π/2)
  const float zp = x < k.c ? (x - k.c) * r2 / k.wl : (x - k.c) * r2 / k.wr;
  const float zs = (x - k.cs) * r2 / k.wm;
  while (*at < kept->N && kept->X[*at] < x) ++*at;
  const bool held = *at < kept->N && irf_same_value(kept->X[*at], x);
  const float ep = held ? kept->Peak[*at] : irf_erf(zp);
  // The fractions take no satellite of height 0, nor its error functions.
  const float es = held && kept->Of.h > 0.0f ? kept->Sat[*at] : irf_erf(zs);
  const float gp = fabs(zp) >= 4.0f ? 0.0f : exp(-zp * zp);
  const float gs = fabs(zs) >= 4.0f ? 0.0f : exp(-zs * zs);
  const float bp = irf_peak_below_of(x, k.c, k.wl, k.wr, ep);
  const float bs = irf_peak_below_of(x, k.cs, k.wm, k.wm, es);
  const float dpl = x < k.c ? rootpi2 * (1.0f + ep) - (x - k.c) / k.wl * gp : rootpi2;
  const float dpr = x < k.c ? 0.0f : rootpi2 * ep - (x - k.c) / k.wr * gp;
  // The satellite's width is the mean of the two.
  const float dsw = 0.5f * (rootpi2 * (1.0f + es) - (x - k.cs) / k.wm * gs);
  const float hf = k.h > 0.0f ? k.h : 0.0f;
  all[0] = -gp;
  all[1] = dpl + k.h * dsw;
  all[2] = dpr + k.h * dsw;
  all[3] = -k.h * gs;
  all[4] = bs;
  frac[0] = -gp;
  frac[1] = dpl + hf * dsw;
  frac[2] = dpr + hf * dsw;
  frac[3] = -hf * gs;
  frac[4] = k.h > 0.0f ? bs : 0.0f;
  *below_frac = bp + hf * bs;
}

// The rows of J of the modelled IRF's five parameters at the current parameters, whose modelled
// IRF m is, into rows (one of SIZE each): the curve is linear in what the IRF puts into each
// point or part of a point, so each row is the curve's recursion driven by that input's derivative,
// all five and every component in one pass over the points (where stepped sets took ten IRFs and
// ten curves). False, with rows untouched, when the IRF has more inputs than IRF_DERIV_INPUTS.
bool irf_param_rows(const TFitFlimInPut* s, const TIRFOfParams* m, float* rows) {
  const int histl = s->HistLength;
  const float* P = s->Parameters.Fit_Param;
  const float* shape = P + NUMPAREXPMAX;
  const TTcspcAxis axis = m->Axis;
  const TIrfPeaks k = m->Peaks;
  const float* irf = s->IRF;
  const float* width = s->width;
  const float unitw = tcspc_unit_width(width, histl);
  const float unitinv = (float)(1.0f / unitw);
  // What the IRF puts into each point or part, and its derivatives, in the order the curve takes them.
  float in[IRF_DERIV_INPUTS];
  float din[NUMIRFPARMAX][IRF_DERIV_INPUTS];
  int n = 0;
  float start = tcspc_irf_first_start(width, axis, unitinv);
  float a0[NUMIRFPARMAX], f0[NUMIRFPARMAX], bf0 = 0.0f;
  // The error functions at the parts' bounds, as the parts' fractions of m took them.
  int bound = 0;
  if (axis.first <= axis.last) irf_below_derivs(k, start, &m->Bounds, &bound, a0, f0, &bf0);
  for (int q = axis.first; q <= axis.last; ++q) {
    const float span = width[q] * unitinv;
    const float mq = irf[q];
    const int parts = tcspc_irf_parts(shape, span, mq, axis.mass);
    if (n + parts > IRF_DERIV_INPUTS) return false;
    if (parts == 1) {
      float a1[NUMIRFPARMAX], f1[NUMIRFPARMAX], bf1;
      irf_below_derivs(k, start + span, &m->Bounds, &bound, a1, f1, &bf1);
      in[n] = mq;
      for (int t = 0; t < NUMIRFPARMAX; ++t) {
        din[t][n] = a1[t] - a0[t];
        a0[t] = a1[t];
        f0[t] = f1[t];
      }
      bf0 = bf1;
      ++n;
    } else {
      // f_j = g_j / G of the parts' integrals g_j (none below 0) and their sum G, as
      // tcspc_irf_fractions_walk takes them; the input m f_j.
      const float step = span / (float)parts;
      float g[TCSPC_IRF_PARTS], dg[NUMIRFPARMAX][TCSPC_IRF_PARTS];
      float G = 0.0f, dG[NUMIRFPARMAX], dm[NUMIRFPARMAX];
      for (int t = 0; t < NUMIRFPARMAX; ++t) {
        dG[t] = 0.0f;
        dm[t] = -a0[t];
      }
      for (int j = 0; j < parts; ++j) {
        const float b = j + 1 == parts ? start + span : start + step * (float)(j + 1);
        float a1[NUMIRFPARMAX], f1[NUMIRFPARMAX], bf1;
        irf_below_derivs(k, b, &m->Bounds, &bound, a1, f1, &bf1);
        const float diff = bf1 - bf0;
        g[j] = fmax(diff, 0.0f);
        G += g[j];
        for (int t = 0; t < NUMIRFPARMAX; ++t) {
          dg[t][j] = diff > 0.0f ? f1[t] - f0[t] : 0.0f;
          dG[t] += dg[t][j];
          a0[t] = a1[t];
          f0[t] = f1[t];
        }
          bf0 = bf1;
      }
      for (int t = 0; t < NUMIRFPARMAX; ++t) dm[t] += a0[t];
      for (int j = 0; j < parts; ++j) {
        const float f = G > 0.0f ? g[j] / G : 1.0f / (float)parts;
        in[n + j] = mq * f;
        for (int t = 0; t < NUMIRFPARMAX; ++t)
          din[t][n + j] = dm[t] * f + (G > 0.0f ? mq * (dg[t][j] - f * dG[t]) / G : 0.0f);
      }
      n += parts;
    }
    start += span;
  }
  // A width held at its least value (irf_peaks) does not move the IRF.
  const bool moves[NUMIRFPARMAX] = {true, shape[1] >= 1e-6f, shape[2] >= 1e-6f, true, true};

  // The components that decay, as tcspc_curve_kept takes them.
  float ca[MAXEXP], inv[MAXEXP], S[MAXEXP], D[MAXEXP][NUMIRFPARMAX];
  TTcspcStep c[MAXEXP], p[MAXEXP];
  int ne = 0;
  for (int e = 0; e < s->NumExp; ++e) {
    const float tau = P[2 * e + 2];
    if (!(tau > 0.0f)) continue;
    ca[ne] = P[2 * e + 1];
    inv[ne] = 1.0f / (unitw * tau);
    S[ne] = 0.0f;
    for (int t = 0; t < NUMIRFPARMAX; ++t) D[ne][t] = 0.0f;
    ++ne;
  }
  float w = -1.0f, partw = -1.0f;
  int nparts = 0, at = 0;
  for (int q = axis.first; q <= axis.last; ++q) {
    if (width[q] != w) {
      w = width[q];
      for (int e = 0; e < ne; ++e) c[e] = tcspc_step(w * inv[e]);
    }
    const float span = w * unitinv;
    const int parts = tcspc_irf_parts(shape, span, irf[q], axis.mass);
    if (parts > 1 && (w != partw || parts != nparts)) {
      partw = w;
      nparts = parts;
      for (int e = 0; e < ne; ++e) p[e] = tcspc_step(w * inv[e] / (float)parts);
    }
    for (int j = 0; j < parts; ++j, ++at)
      for (int e = 0; e < ne; ++e) {
        const TTcspcStep st = parts == 1 ? c[e] : p[e];
        S[e] = st.q * S[e] + st.E * in[at];
        for (int t = 0; t < NUMIRFPARMAX; ++t) D[e][t] = st.q * D[e][t] + st.E * din[t][at];
      }
  }
  // The steady state's decay at the period's start is linear in the window's end: the
  // derivatives carry over as the decay does, and none where the curve's is dropped.
  for (int e = 0; e < ne; ++e) {
    const float fall = axis.after * inv[e];
    const float gap = fmax(s->Period - axis.window, 0.0f) * inv[e];
    const float full = (axis.window * inv[e]) + gap;
    const float rest = -expm1(-full);
    const float carry = exp(-fall) * exp(-gap);
    const float wrapped = rest > 0.0f ? S[e] * carry / rest : 0.0f;
    const float by = wrapped > 1e-9f * axis.mass ? carry / rest : 0.0f;
    for (int t = 0; t < NUMIRFPARMAX; ++t) D[e][t] *= by;
  }
  w = -1.0f;
  partw = -1.0f;
  nparts = 0;
  at = 0;
  for (int q = 0; q < histl; ++q) {
    if (width[q] != w) {
      w = width[q];
      for (int e = 0; e < ne; ++e) c[e] = tcspc_step(w * inv[e]);
    }
    const bool fed = q >= axis.first && q <= axis.last;
    const float span = w * unitinv;
    const int parts = fed ? tcspc_irf_parts(shape, span, irf[q], axis.mass) : 1;
    const float pw = w / (float)parts;
    if (parts > 1 && (w != partw || parts != nparts)) {
      partw = w;
      nparts = parts;
      for (int e = 0; e < ne; ++e) p[e] = tcspc_step(pw * inv[e]);
    }
    float row[NUMIRFPARMAX];
    for (int t = 0; t < NUMIRFPARMAX; ++t) row[t] = 0.0f;
    for (int e = 0; e < ne; ++e) {
      const TTcspcStep st = parts == 1 ? c[e] : p[e];
      const float sw = parts == 1 ? w : pw;
      float u[NUMIRFPARMAX];
      for (int t = 0; t < NUMIRFPARMAX; ++t) u[t] = 0.0f;
      for (int j = 0; j < parts; ++j) {
        for (int t = 0; t < NUMIRFPARMAX; ++t) {
          const float d = fed ? din[t][at + j] : 0.0f;
          u[t] += sw * (st.E * D[e][t] + st.D * d);
          D[e][t] = st.q * D[e][t] + st.E * d;
        }
      }
      for (int t = 0; t < NUMIRFPARMAX; ++t) row[t] += ca[e] * u[t];
    }
    if (fed) at += parts;
    for (int t = 0; t < NUMIRFPARMAX; ++t) rows[t * SIZE + q] = q < 2 || !moves[t] ? 0.0f : row[t];
  }
  return true;
}

// The rows of J of the IRF parameters by central differences into rows (one of SIZE each), each
// stepped set's IRF taken beside m, the modelled IRF of the current parameters (null: the IRF
// worked out again, and that of the current parameters afterwards). The curve in Fit is the last
// stepped set's afterwards.
void irf_stepped_rows(TFitFlimInPut* s, const TIRFOfParams* m, float* rows) {
  float* P = s->Parameters.Fit_Param;
  const int histl = s->HistLength;
  // Finer steps for short curves, where the IRF spans few points.
  const float least = histl <= 200 ? 1e-6f : histl <= 400 ? 1e-4f : 1e-3f;
  TIRFOfParams stepped;
  stepped.Valid = 0;
  float irf[SIZE];
  for (int j = 0; j < s->NumIRFPara; ++j) {
    float* row = rows + j * SIZE;
    const int p = NUMPAREXPMAX + j;
    const float v = P[p];
    const float dx = deriv_step(v, least);
    for (int side = 0; side < 2; ++side) {
      P[p] = side == 0 ? v + dx : v - dx;
      if (m) {
        irf_model_into(s, P + NUMPAREXPMAX, m, &stepped, irf);
        curve_on(s, irf, &stepped);
      } else {
        calcfunc(s);
      }
      if (side == 0)
        for (int i = 0; i < histl; ++i) row[i] = s->Fit[i];
    }
    const float inv = 0.5f / dx;
    for (int i = 0; i < histl; ++i) row[i] = i < 2 ? 0.0f : (row[i] - s->Fit[i]) * inv;
    P[p] = v;
  }
  if (!m) calc_IRF_from_para(P + NUMPAREXPMAX, s->width, histl, s->IRF);
}

// The rows of J: the background and component parameters first, in the order of the active list
// (exact: the curve is linear in background and amplitudes, and the lifetime's row is the
// recursion differentiated), then the IRF parameters: those of the modelled IRF exact as well
// (irf_param_rows), else by central differences. The curve is fcur again afterwards, the IRF that
// of the current parameters.
void calc_deriv(TFitFlimInPut* s, float* J, const float* fcur) {
  float* P = s->Parameters.Fit_Param;
  const int histl = s->HistLength;
  const int nlin = s->NumParActive - s->NumIRFPara;
  // The modelled IRF of the current parameters stays where it is: the steps of its parameters
  // take theirs beside it, each from its peak and satellite where the step leaves them alone.
  const TIRFOfParams* m = s->IRFModel == 1 ? irf_current(s) : 0;
  // An IRF too wide for the exact rows' inputs takes the stepped sets.
  if (s->NumIRFPara > 0 && !(m && s->NumIRFPara == NUMIRFPARMAX && irf_param_rows(s, m, J + nlin * SIZE)))
    irf_stepped_rows(s, m, J + nlin * SIZE);
  const TTcspcAxis axis = m ? m->Axis : tcspc_axis(s->IRF, s->width, histl);
  const float* kept = m && m->NumKept >= 0 ? m->Kept : 0;
  for (int k = 0; k < nlin; ++k) {
    float* row = J + k * SIZE;
    const int p = s->isactive[k];
    if (p == 0) {
      for (int i = 0; i < histl; ++i) row[i] = s->width[i];
    } else if (p % 2 == 1) {
      // The curve is linear in the amplitude: the component of unit amplitude, with the next row's
      // lifetime derivative from the same recursion when that lifetime is fitted too.
      if (k + 1 < nlin && s->isactive[k + 1] == p + 1) {
        float* next = J + (k + 1) * SIZE;
        tcspc_component_dtau_kept(s->IRF, s->width, histl, axis, s->Period, P[p], P[p + 1], next, row,
                                  irf_shape(s), kept);
        scale_by_gap(next, histl, P[p + 1] - s->Parameters.lower[p + 1]);
        ++k;
      } else {
        tcspc_component_kept(s->IRF, s->width, histl, axis, s->Period, 1.0f, P[p + 1], row, false, 0.0f,
                             irf_shape(s), kept);
      }
    } else {
      tcspc_component_dtau_kept(s->IRF, s->width, histl, axis, s->Period, P[p - 1], P[p], row, 0, irf_shape(s),
                                kept);
      scale_by_gap(row, histl, P[p] - s->Parameters.lower[p]);
    }
  }
  for (int i = 0; i < histl; ++i) s->Fit[i] = fcur[i];
}

// Background and lifetimes within their limits, amplitudes within theirs divided by the IRF's
// sum (the limits refer to a unit-sum IRF); the modelled IRF within its limits, with the
// satellite between the centre and the end of the right width.
bool update_params(TFitFlimInPut* s, const float* x) {
  float* P = s->Parameters.Fit_Param;
  const float* lo = s->Parameters.lower;
  const float* up = s->Parameters.upper;
  const int nlin = s->NumParActive - s->NumIRFPara;
  // The modelled IRF of the parameters before the step (after a rejected trial it is still the
  // trial's); a given IRF keeps its sum.
  if (s->IRFModel == 1) {
    irf_current(s);
    s->IRFSum = irf_sum(s);
  }
  const float S = fmax(s->IRFSum, 0.001f);
  bool flagged = false;
  // Lifetimes step in log(τ − lower), so that none is clamped onto its lower bound, where the curve
  // no longer depends on it; a step that would change any of them by more than e² is shortened
  // as a whole.
  float largest = 0.0f;
  for (int k = 0; k < nlin; ++k) {
    const int p = s->isactive[k];
    if (p != 0 && p % 2 == 0 && isfinite(x[k])) largest = fmax(largest, fabs(x[k]));
  }
  const float shorten = largest > 2.0f ? 2.0f / largest : 1.0f;
  for (int k = 0; k < s->NumParActive; ++k) {
    if (!isfinite(x[k])) {
      flagged = true;
      continue;
    }
    const int p = s->isactive[k];
    float v = P[p] - x[k] * shorten;
    float c = v;
    if (k >= nlin) {
      if (s->IRFModel == 1) c = clamp(v, lo[p], up[p]);
    } else if (p != 0 && p % 2 == 1) {
      c = clamp(v, lo[p] / S, up[p] / S);
    } else if (p != 0) {
      v = lo[p] + (P[p] - lo[p]) * exp(-x[k] * shorten);
      c = fmin(v, up[p]);
      if (!(c > lo[p])) c = P[p];
    } else {
      c = clamp(v, lo[p], up[p]);
    }
    if (c != v) flagged = true;
    P[p] = c;
  }
  if (s->IRFModel == 1 && s->NumIRFPara == NUMIRFPARMAX) {
    float* irf = P + NUMPAREXPMAX;
    if (irf[3] < irf[0]) {
      irf[3] = irf[0] + 0.01f;
      flagged = true;
    } else if (irf[3] > irf[0] + irf[2]) {
      irf[3] = irf[0] + irf[2];
      flagged = true;
    }
  }
  return flagged;
}

// Background and component parameters within their limits (amplitudes by the IRF's sum, 1 when
// that is below 0.01), lifetimes at least 1e-4 of the unit and above their lower limit.
void clamp_linear(TFitFlimInPut* s) {
  float* P = s->Parameters.Fit_Param;
  const float* lo = s->Parameters.lower;
  const float* up = s->Parameters.upper;
  float S = irf_sum(s);
  if (S < 0.01f) S = 1.0f;
  P[0] = clamp(fmax(P[0], 0.0f), lo[0], up[0]);
  for (int e = 0; e < s->NumExp; ++e) {
    P[2 * e + 1] = clamp(P[2 * e + 1], lo[2 * e + 1] / S, up[2 * e + 1] / S);
    P[2 * e + 2] = clamp(fmax(P[2 * e + 2], 1e-4f * s->width[2]), lo[2 * e + 2], up[2 * e + 2]);
    // A lifetime steps in log(τ − lower): one on its lower bound starts a thousandth of a unit
    // above it (or of the bound, when that is larger), where it can move.
    const float l = lo[2 * e + 2];
    if (!(P[2 * e + 2] > l)) P[2 * e + 2] = fmin(l + 1e-3f * fmax(fabs(l), 1.0f), up[2 * e + 2]);
  }
}

// Background and amplitudes for the start lifetimes, by weighted linear least squares over the
// fitted points; they stay as they are when the equations have no solution.
void calclinPar(TFitFlimInPut* s) {
  float patterns[(MAXEXP + 1) * SIZE];
  float taus[MAXEXP];
  float sol[MAXEXP + 1];
  float* P = s->Parameters.Fit_Param;
  for (int e = 0; e < s->NumExp; ++e) taus[e] = P[2 * e + 2];
  create_pattern(s->IRF, s->width, s->HistLength, s->Period, taus, s->NumExp, patterns, SIZE);
  if (!patternmatch(patterns, s->NumExp + 1, SIZE, s->decay, s->weights, s->HistLength, sol)) return;
  P[0] = sol[0];
  for (int e = 0; e < s->NumExp; ++e) P[2 * e + 1] = sol[e + 1];
}

#endif
