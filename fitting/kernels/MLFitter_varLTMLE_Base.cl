// Variable-lifetime pixel fit by maximum likelihood with IRF reconvolution: background,
// amplitudes and the free lifetimes of up to six components, from the overall fit's values.
// The linear parameters start from their weighted least squares at the start lifetimes; then
// Levenberg-Marquardt steps on the Poisson deviance with the Fisher information as its
// curvature, each kept within the limits and taken only when it lowers the deviance.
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

// The curve of the parameters (lifetimes in unit bins) and its deviance over the fitted bins.
float pix_var_curve(const float* irf, const float* width, float period, const float* y, const int* mask, int n,
                    const float* P, int numexp, float* f) {
  tcspc_curve(irf, width, n, period, P, numexp, f);
  float dev = 0.0f;
  for (int i = 0; i < n; ++i) {
    if (!mask[i]) continue;
    const float fi = fmax(f[i], 1e-10f);
    dev += y[i] > 0.0f ? fi - y[i] - y[i] * log(fi / y[i]) : fi;
  }
  return dev;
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

  float y[SIZE], width[SIZE], irf[SIZE], f[SIZE];
  int mask[SIZE];
  __global const float* dec = decays + (size_t)gid * (size_t)n;
  float S = 0.0f;
  int points = 0;
  for (int i = 0; i < n; ++i) {
    y[i] = dec[i];
    width[i] = (float)handling[i].DecayBinning;
    irf[i] = irfin[i];
    mask[i] = handling[i].DecayMask > 0;
    if (mask[i]) {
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
    float J[PIX_VAR_MAXPAR * SIZE];
    float* pat = J;
    float taus[PIX_VAR_MAXEXP];
    for (int e = 0; e < numexp; ++e) taus[e] = P[2 * e + 2];
    create_pattern(irf, width, n, period, taus, numexp, pat, SIZE);
    // Only fitted linear parameters take their solution; the others keep their values and
    // leave the data first (the curve's array holds what is left of it, weights 1 / max(y, 1)).
    float* resid = f;
    float wts[SIZE];
    for (int i = 0; i < n; ++i) wts[i] = mask[i] ? 1.0f / fmax(y[i], 1.0f) : 0.0f;
    for (int i = 0; i < n; ++i) {
      float fixed = 0.0f;
      for (int e = 0; e <= numexp; ++e) {
        const int p = e == 0 ? 0 : 2 * e - 1;
        if (!fitted[p]) fixed += P[p] * pat[e * SIZE + i];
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
        for (int i = 0; i < n; ++i) pat[nl * SIZE + i] = pat[e * SIZE + i];
      linpar[nl++] = p;
    }
    if (nl > 0 && patternmatch(pat, nl, SIZE, resid, wts, n, lin))
      for (int k = 0; k < nl; ++k)
        if (isfinite(lin[k])) P[linpar[k]] = lin[k];
    for (int p = 0; p < np; ++p) P[p] = clamp(P[p], lo[p], fmax(hi[p], lo[p]));

    float Psave[PIX_VAR_MAXPAR];
    float dev = pix_var_curve(irf, width, period, y, mask, n, P, numexp, f);
    float lambda = 1e-3f;
    bool fresh = true;
    float g[PIX_VAR_MAXPAR], H[NUMPARMAX * NUMPARMAX];
    for (int iter = 0; iter < PIX_VAR_ITER && nf > 0; ++iter) {
      if (fresh) {
        // The Jacobian of the fitted parameters at P. A lifetime's derivative comes with the
        // component of unit amplitude, the amplitude's column, from the same recursion.
        int rowOf[PIX_VAR_MAXPAR];
        for (int p = 0; p < np; ++p) rowOf[p] = -1;
        for (int k = 0; k < nf; ++k) rowOf[map[k]] = k;
        if (rowOf[0] >= 0)
          for (int i = 0; i < n; ++i) J[rowOf[0] * SIZE + i] = width[i];
        for (int e = 0; e < numexp; ++e) {
          const int ka = rowOf[2 * e + 1], kt = rowOf[2 * e + 2];
          if (kt >= 0)
            tcspc_component_dtau(irf, width, n, period, P[2 * e + 1], P[2 * e + 2], J + kt * SIZE,
                                 ka >= 0 ? J + ka * SIZE : 0);
          else if (ka >= 0)
            tcspc_component(irf, width, n, period, 1.0f, P[2 * e + 2], J + ka * SIZE, false, 0.0f);
        }
        for (int k = 0; k < nf; ++k) {
          g[k] = 0.0f;
          for (int j = 0; j <= k; ++j) H[k * NUMPARMAX + j] = 0.0f;
        }
        for (int i = 0; i < n; ++i) {
          if (!mask[i]) continue;
          const float fi = fmax(f[i], 1e-10f);
          const float gw = 1.0f - y[i] / fi;
          const float hw = 1.0f / fi;
          for (int k = 0; k < nf; ++k) {
            const float jk = J[k * SIZE + i];
            g[k] += jk * gw;
            const float jh = jk * hw;
            for (int j = 0; j <= k; ++j) H[k * NUMPARMAX + j] += jh * J[j * SIZE + i];
          }
        }
        fresh = false;
      }
      // A parameter held at a limit by the gradient stays there for this step, and the others
      // take the step of the curvature without it: projecting the full step onto the limits
      // instead would move them as if the held one had moved on, and the fit would crawl.
      int freek[NUMPARMAX];
      int nfree = 0;
      for (int k = 0; k < nf; ++k) {
        const int p = map[k];
        const bool held = (P[p] <= lo[p] && g[k] > 0.0f) || (P[p] >= hi[p] && g[k] < 0.0f);
        if (!held) freek[nfree++] = k;
      }
      if (nfree == 0) break;
      float A[NUMPARMAX * NUMPARMAX], rhs[NUMPARMAX], x[NUMPARMAX], d[NUMPARMAX], sc[NUMPARMAX];
      for (int k = 0; k < nf; ++k) {
        const float dk = H[k * NUMPARMAX + k];
        sc[k] = dk > 1e-20f ? 1.0f / sqrt(dk) : 1.0f;
        d[k] = 0.0f;
      }
      for (int a = 0; a < nfree; ++a) {
        const int k = freek[a];
        rhs[a] = -g[k] * sc[k];
        for (int b = 0; b < a; ++b) {
          const int j = freek[b];
          A[a * NUMPARMAX + b] = H[k * NUMPARMAX + j] * sc[k] * sc[j];
        }
        A[a * NUMPARMAX + a] = H[k * NUMPARMAX + k] * sc[k] * sc[k] * (1.0f + lambda) + 1e-9f;
      }
      if (!cholesky(A, rhs, x, nfree)) {
        lambda *= 10.0f;
        if (lambda > 1e8f) break;
        continue;
      }
      for (int a = 0; a < nfree; ++a) d[freek[a]] = x[a];
      for (int p = 0; p < np; ++p) Psave[p] = P[p];
      bool moved = false;
      for (int k = 0; k < nf; ++k) {
        const int p = map[k];
        const float step = isfinite(d[k]) ? d[k] * sc[k] : 0.0f;
        const float v = clamp(P[p] + step, lo[p], fmax(hi[p], lo[p]));
        moved = moved || fabs(v - P[p]) > 1e-6f * fmax(fabs(P[p]), 1e-6f);
        P[p] = v;
      }
      if (!moved) break;
      const float devnew = pix_var_curve(irf, width, period, y, mask, n, P, numexp, f);
      if (devnew < dev) {
        const float gain = dev - devnew;
        dev = devnew;
        lambda = fmax(lambda * 0.25f, 1e-7f);
        fresh = true;
        if (gain <= PIX_VAR_CONVERGED * fmax(dev, 1.0f)) break;
      } else {
        for (int p = 0; p < np; ++p) P[p] = Psave[p];
        lambda *= 8.0f;
        if (lambda > 1e8f) break;
      }
    }
    // The curve of the kept parameters for the chi-square.
    pix_var_curve(irf, width, period, y, mask, n, P, numexp, f);
    for (int i = 0; i < n; ++i) {
      if (!mask[i]) continue;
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
