// Variable-lifetime pixel fit by maximum likelihood with IRF reconvolution: background,
// amplitudes and the free lifetimes of up to six components, from the overall fit's values.
// The linear parameters start from their weighted least squares at the start lifetimes; then
// Levenberg-Marquardt steps on the Poisson deviance with the Fisher information as its
// curvature, each kept within the limits (a parameter the gradient presses against its limit
// sits the step out) and taken only when it lowers the deviance. Every curve comes with its
// Jacobian, so an accepted step has it already.
#ifndef MLFITTER_VARLTMLE_BASE_CL
#define MLFITTER_VARLTMLE_BASE_CL

#ifndef SIZE
#define SIZE 128
#endif
#define PIX_VAR_MAXEXP 6
#define PIX_VAR_MAXPAR (2 * PIX_VAR_MAXEXP + 1)
#define PIX_VAR_ITER 35
// The relative gain of the deviance below which the fit has converged.
#define PIX_VAR_CONVERGED 1e-5f
// Lifetimes in unit bins stay inside these, so that the recursion's factor stays a number.
#define PIX_TAU_MIN 1e-3f
#define PIX_TAU_MAX 1e6f

// The point arrays hold whole vectors of eight: the sums over the points run eight at a time,
// the points past the decay's end weighted 0.
#define PIX_VAR_SIZE8 ((SIZE + 7) / 8 * 8)

float pix_var_sum8(float8 v) {
  float t[8];
  vstore8(v, 0, t);
  return ((t[0] + t[1]) + (t[2] + t[3])) + ((t[4] + t[5]) + (t[6] + t[7]));
}

// The curve of the parameters (lifetimes in unit bins) into f, the rows of the fitted parameters
// (rowOf: a parameter's row, -1 when it is fixed) into J but for the background's, which never
// changes, and the deviance over the fitted points (weight wt 1, else 0; ysafe: y, 1 where y is 0).
// Each lifetime's derivative comes from the pass that gives its component.
float pix_var_eval(const float* irf, const float* width, TTcspcAxis axis, float period, int n, const float* P,
                   int numexp, const int* rowOf, float* f, float* J, const float* y, const float* ysafe,
                   const float* wt) {
  for (int e = 0; e < numexp; ++e) {
    const int ka = rowOf[2 * e + 1], kt = rowOf[2 * e + 2];
    tcspc_model_on(irf, width, n, axis, period, P[2 * e + 2], f, P[2 * e + 1], e > 0, P[0],
                   ka >= 0 ? J + ka * PIX_VAR_SIZE8 : 0, kt >= 0 ? J + kt * PIX_VAR_SIZE8 : 0, P[2 * e + 1], 0);
  }
  float8 dev = (float8)(0.0f);
  for (int i = 0; i < n; i += 8) {
    const float8 fi = fmax(vload8(0, f + i), (float8)(1e-10f));
    const float8 yi = vload8(0, y + i);
    dev += vload8(0, wt + i) * (fi - yi - yi * log(fi / vload8(0, ysafe + i)));
  }
  return pix_var_sum8(dev);
}

// The Levenberg-Marquardt step of the parameters not held, scaled (parameter k moves by
// d[k]·sc[k]) so that the curvature's diagonal is 1; held ones get 0. False when the equations
// have no solution.
bool pix_var_step(const float* H, const float* g, const float* sc, float lambda, const bool* held, int nf,
                  float* d) {
  int freek[NUMPARMAX];
  int nfree = 0;
  for (int k = 0; k < nf; ++k) {
    d[k] = 0.0f;
    if (!held[k]) freek[nfree++] = k;
  }
  float A[NUMPARMAX * NUMPARMAX], rhs[NUMPARMAX], x[NUMPARMAX];
  for (int a = 0; a < nfree; ++a) {
    const int k = freek[a];
    rhs[a] = -g[k] * sc[k];
    for (int b = 0; b < a; ++b) {
      const int j = freek[b];
      A[a * NUMPARMAX + b] = H[k * NUMPARMAX + j] * sc[k] * sc[j];
    }
    A[a * NUMPARMAX + a] = H[k * NUMPARMAX + k] * sc[k] * sc[k] * (1.0f + lambda) + 1e-9f;
  }
  if (!cholesky(A, rhs, x, nfree)) return false;
  for (int a = 0; a < nfree; ++a) d[freek[a]] = x[a];
  return true;
}

// The deviance the curvature's model expects the step to gain: −(gᵀδ + ½ δᵀHδ), δ = d·sc.
float pix_var_predicted(const float* H, const float* g, const float* sc, const float* d, int nf) {
  float lin = 0.0f, quad = 0.0f;
  for (int k = 0; k < nf; ++k) {
    const float dk = d[k] * sc[k];
    lin += g[k] * dk;
    float row = 0.5f * H[k * NUMPARMAX + k] * dk;
    for (int j = 0; j < k; ++j) row += H[k * NUMPARMAX + j] * d[j] * sc[j];
    quad += dk * row;
  }
  return -(lin + quad);
}

__kernel void fitter(__global const float* decays, __global const TPixDecayHandling* handling,
                     __global const TPixFitterControls* controls, __global const TStartvalues* sv,
                     __global const float* irfin, __global float* chi2out, __global float* parout,
                     __global float* avltout, __global float* fretout) {
  const int gid = get_global_id(0);
  const int n = controls->NumBin;
  const int numexp = controls->NumExp;
  const int np = 2 * numexp + 1;
  const int fret = controls->FFRETidx == 1;
  if (n < 3 || n > SIZE || numexp < 1 || numexp > PIX_VAR_MAXEXP || !(controls->FResolution > 0.0f) ||
      handling[2].DecayBinning < 1) {
    chi2out[gid] = MAXFLOAT;
    return;
  }
  const float pb = (float)max(controls->FPixBinning, 1);
  const float pb2 = pb * pb;
  // Lifetimes travel in seconds; the recursion counts them in unit bins (the width of bin 2).
  const float unitsec = controls->FResolution * (float)handling[2].DecayBinning;

  float y[PIX_VAR_SIZE8], ysafe[PIX_VAR_SIZE8], wt[PIX_VAR_SIZE8], width[SIZE], irf[SIZE];
  // The curves of the accepted and of the trial parameters.
  float fbuf[2][PIX_VAR_SIZE8];
  float* f = fbuf[0];
  float* ftry = fbuf[1];
  __global const float* dec = decays + (size_t)gid * (size_t)n;
  float S = 0.0f;
  int points = 0;
  for (int i = 0; i < PIX_VAR_SIZE8; ++i) {
    const bool in = i < n;
    y[i] = in ? dec[i] : 0.0f;
    ysafe[i] = y[i] > 0.0f ? y[i] : 1.0f;
    wt[i] = in && handling[i].DecayMask > 0 ? 1.0f : 0.0f;
    fbuf[0][i] = fbuf[1][i] = 1.0f;
    if (in) {
      width[i] = (float)handling[i].DecayBinning;
      irf[i] = irfin[i];
    }
    if (wt[i] > 0.0f) {
      S += y[i];
      ++points;
    }
  }
  const float period = TCSPC_WINDOW;
  float P[PIX_VAR_MAXPAR], lo[PIX_VAR_MAXPAR], hi[PIX_VAR_MAXPAR];
  bool fitted[PIX_VAR_MAXPAR];
  int map[PIX_VAR_MAXPAR];
  int nf = 0;
  for (int p = 0; p < np; ++p) {
    P[p] = sv[p].StartValues;
    lo[p] = sv[p].SVLowerLimit;
    hi[p] = sv[p].SVUpperLimit;
    fitted[p] = false;
    if (p > 0 && p % 2 == 0) {
      P[p] /= unitsec;
      lo[p] = fmax(lo[p] / unitsec, PIX_TAU_MIN);
      hi[p] = fmin(hi[p] / unitsec, PIX_TAU_MAX);
      P[p] = clamp(P[p], lo[p], fmax(hi[p], lo[p]));
    }
  }
  for (int k = 0; k < np; ++k) {
    const int m = sv[k].ParamIsFittedMap;
    if (m < 0 || m >= np) break;  // 99 ends the list
    if (!fitted[m]) {
      fitted[m] = true;
      map[nf++] = m;
    }
  }

  float chi = 0.0f;
  if (S <= 3.0f) {
    for (int p = 0; p < np; p += (p == 0 ? 1 : 2)) P[p] = 0.0f;
  } else {
    // The linear parameters at the start lifetimes: weighted least squares on the patterns.
    // The patterns live where the Jacobian will: they are needed only before it.
    float J[PIX_VAR_MAXPAR * PIX_VAR_SIZE8];
    float* pat = J;
    float taus[PIX_VAR_MAXEXP];
    for (int e = 0; e < numexp; ++e) taus[e] = P[2 * e + 2];
    create_pattern(irf, width, n, period, taus, numexp, pat, PIX_VAR_SIZE8);
    // Only fitted linear parameters take their solution; the others keep their values and
    // leave the data first (the curve's array holds what is left of it, weights 1 / max(y, 1)).
    float* resid = f;
    float wts[SIZE];
    for (int i = 0; i < n; ++i) wts[i] = wt[i] / fmax(y[i], 1.0f);
    for (int i = 0; i < n; ++i) {
      float fixed = 0.0f;
      for (int e = 0; e <= numexp; ++e) {
        const int p = e == 0 ? 0 : 2 * e - 1;
        if (!fitted[p]) fixed += P[p] * pat[e * PIX_VAR_SIZE8 + i];
      }
      resid[i] = y[i] - fixed;
    }
    float lin[PIX_VAR_MAXEXP + 1];
    int linpar[PIX_VAR_MAXEXP + 1];
    int nl = 0;
    for (int e = 0; e <= numexp; ++e) {
      const int p = e == 0 ? 0 : 2 * e - 1;
      if (!fitted[p]) continue;
      if (nl != e)
        for (int i = 0; i < n; ++i) pat[nl * PIX_VAR_SIZE8 + i] = pat[e * PIX_VAR_SIZE8 + i];
      linpar[nl++] = p;
    }
    if (nl > 0 && patternmatch(pat, nl, PIX_VAR_SIZE8, resid, wts, n, lin))
      for (int k = 0; k < nl; ++k)
        if (isfinite(lin[k])) P[linpar[k]] = lin[k];
    for (int p = 0; p < np; ++p) P[p] = clamp(P[p], lo[p], fmax(hi[p], lo[p]));

    // The Jacobian's rows: the background's is the width of each point, the others come with
    // every curve; past the decay's end all are 0.
    int rowOf[PIX_VAR_MAXPAR];
    for (int p = 0; p < np; ++p) rowOf[p] = -1;
    for (int k = 0; k < nf; ++k) rowOf[map[k]] = k;
    for (int k = 0; k < nf; ++k)
      for (int i = 0; i < PIX_VAR_SIZE8; ++i) J[k * PIX_VAR_SIZE8 + i] = i < n && k == rowOf[0] ? width[i] : 0.0f;
    const TTcspcAxis axis = tcspc_axis(irf, width, n);
    float Psave[PIX_VAR_MAXPAR];
    float dev = pix_var_eval(irf, width, axis, period, n, P, numexp, rowOf, f, J, y, ysafe, wt);
    float lambda = 1e-3f;
    bool fresh = true;
    float g[PIX_VAR_MAXPAR], H[NUMPARMAX * NUMPARMAX];
    for (int iter = 0; iter < PIX_VAR_ITER && nf > 0; ++iter) {
      if (fresh) {
        // The gradient and the Fisher information at P, from the Jacobian the curve came with
        // (a trial rejected since has overwritten neither: they are taken only here).
        float8 g8[PIX_VAR_MAXPAR], H8[PIX_VAR_MAXPAR * (PIX_VAR_MAXPAR + 1) / 2];
        for (int k = 0; k < nf; ++k) g8[k] = (float8)(0.0f);
        for (int k = 0; k < nf * (nf + 1) / 2; ++k) H8[k] = (float8)(0.0f);
        for (int i = 0; i < n; i += 8) {
          const float8 fi = fmax(vload8(0, f + i), (float8)(1e-10f));
          const float8 w8 = vload8(0, wt + i);
          const float8 gw = w8 - w8 * vload8(0, y + i) / fi;
          const float8 hw = w8 / fi;
          for (int k = 0, kk = 0; k < nf; ++k) {
            const float8 jk = vload8(0, J + k * PIX_VAR_SIZE8 + i);
            g8[k] += jk * gw;
            const float8 jh = jk * hw;
            for (int j = 0; j <= k; ++j, ++kk) H8[kk] += jh * vload8(0, J + j * PIX_VAR_SIZE8 + i);
          }
        }
        for (int k = 0, kk = 0; k < nf; ++k) {
          g[k] = pix_var_sum8(g8[k]);
          for (int j = 0; j <= k; ++j, ++kk) H[k * NUMPARMAX + j] = pix_var_sum8(H8[kk]);
        }
        fresh = false;
      }
      // A parameter at a limit that the gradient or the step presses against it stays there for
      // this step, and the others take the step of the curvature without it: projecting the full
      // step onto the limits instead would move them as if the held one had moved on, and the
      // fit would crawl or stall.
      bool held[NUMPARMAX];
      int nheld = 0;
      for (int k = 0; k < nf; ++k) {
        const int p = map[k];
        held[k] = (P[p] <= lo[p] && g[k] > 0.0f) || (P[p] >= hi[p] && g[k] < 0.0f);
        nheld += held[k] ? 1 : 0;
      }
      float d[NUMPARMAX], sc[NUMPARMAX];
      for (int k = 0; k < nf; ++k) {
        const float dk = H[k * NUMPARMAX + k];
        sc[k] = dk > 1e-20f ? 1.0f / sqrt(dk) : 1.0f;
      }
      bool solved = false;
      while (nheld < nf) {
        solved = pix_var_step(H, g, sc, lambda, held, nf, d);
        if (!solved) break;
        int pressed = 0;
        for (int k = 0; k < nf; ++k) {
          const int p = map[k];
          if (!held[k] && ((P[p] <= lo[p] && d[k] < 0.0f) || (P[p] >= hi[p] && d[k] > 0.0f))) {
            held[k] = true;
            ++pressed;
          }
        }
        if (pressed == 0) break;
        nheld += pressed;
        solved = false;
      }
      if (nheld == nf) break;
      if (!solved) {
        lambda *= 10.0f;
        if (lambda > 1e8f) break;
        continue;
      }
      for (int p = 0; p < np; ++p) Psave[p] = P[p];
      const float predicted = pix_var_predicted(H, g, sc, d, nf);
      bool moved = false;
      for (int k = 0; k < nf; ++k) {
        const int p = map[k];
        const float step = isfinite(d[k]) ? d[k] * sc[k] : 0.0f;
        const float v = clamp(P[p] + step, lo[p], fmax(hi[p], lo[p]));
        moved = moved || fabs(v - P[p]) > 1e-6f * fmax(fabs(P[p]), 1e-6f);
        P[p] = v;
      }
      if (!moved) break;
      const float devnew = pix_var_eval(irf, width, axis, period, n, P, numexp, rowOf, ftry, J, y, ysafe, wt);
      if (devnew < dev) {
        const float gain = dev - devnew;
        dev = devnew;
        float* t = f;
        f = ftry;
        ftry = t;
        fresh = true;
        // Converged when the step gained little and was expected to. A step that gained far less
        // than expected (one that overshot along a curved valley, or was cut short by a limit)
        // says that the curvature's model does not hold that far: the next one is damped more.
        const float small = PIX_VAR_CONVERGED * fmax(dev, 1.0f);
        if (gain <= small && predicted <= 4.0f * small) break;
        lambda = gain < 0.25f * predicted ? lambda * 8.0f : fmax(lambda * 0.25f, 1e-7f);
      } else {
        for (int p = 0; p < np; ++p) P[p] = Psave[p];
        lambda *= 8.0f;
        if (lambda > 1e8f) break;
      }
    }
    // The curve of the kept parameters for the chi-square.
    for (int i = 0; i < n; ++i) {
      if (!(wt[i] > 0.0f)) continue;
      const float res = y[i] - f[i];
      chi += res * res / fmax(fabs(f[i]), 0.1f);
    }
    chi /= (float)max(points - nf, 1);
  }
  chi2out[gid] = chi;

  float amp[PIX_VAR_MAXEXP], tau[PIX_VAR_MAXEXP];
  for (int e = 0; e < numexp; ++e) {
    amp[e] = P[2 * e + 1] / pb2;
    tau[e] = P[2 * e + 2] * unitsec;
  }
  float out[PIX_VAR_MAXPAR];
  out[0] = P[0] / pb2;
  for (int e = 0; e < numexp; ++e) {
    out[2 * e + 1] = amp[e];
    out[2 * e + 2] = tau[e];
  }
  if (fret) {
    // Only the fitted values, in the order of the map.
    __global float* par = parout + gid * nf;
    for (int k = 0; k < nf; ++k) par[k] = out[map[k]];
  } else {
    __global float* par = parout + gid * np;
    for (int p = 0; p < np; ++p) par[p] = out[p];
  }
  if (S <= 3.0f) {
    avltout[2 * gid] = 0.0f;
    avltout[2 * gid + 1] = 0.0f;
  } else {
    pix_average_lifetimes(amp, tau, numexp, avltout + 2 * gid);
  }
  if (fret) pix_fret(amp, tau, numexp, controls->FFRETDonor, controls->FFRETQuDonor, fretout + 2 * gid);
}

#endif
