// Levenberg-Marquardt least squares of the fitting kernels, on the work item's private state.
// The state's sources define ML_STATE, the state record TFitFlimInPut (HistLength, Maxiter,
// NumParActive, Parameters.Fit_Param, Fit, weights, Bootstrap) and these before they take this
// file:
//   ML_DATUM(s, i)          the measured value of point i;
//   calcfunc(s)             the model curve from the parameters, into Fit;
//   calc_deriv(s, J, fcur)  the derivatives of the curve by the fitted parameters, one row of
//                           SIZE per parameter, with the curve fcur again in Fit afterwards;
//   update_params(s, x)     subtracts the step x from the fitted parameters and keeps them within
//                           their limits; true when any step was cut or could not be taken;
// and, when the weights follow the curve, ML_MODEL_WEIGHTS and ML_model_weights(s, we), which
// sets the weights from the curve in Fit and their products with the resampling counts in we.
#if defined(ML_STATE) && !defined(ML_ALG_CL)
#define ML_ALG_CL

#define GRADLIMIT 1e-6f
#define UPDLIMIT 1e-6f
#define CHILIMIT 0.01f
#define RELUPDLIMIT 1e-6f
// The diagonal of the normal equations at or below which the curve does not depend on a parameter:
// the Cholesky solver could not take it as a pivot.
#define NODEPENDENCE 1e-12f

// Sums over the points keep eight partial sums: one sum would wait for its last addition at every
// point, and the order of floating-point additions is not the compiler's to change.
#define ML_LANES 8

float ML_lanes_sum(const float* part) {
  return ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
}

// The points a stretch of ML_normal takes at a time (a multiple of ML_LANES): the rows' stretches
// stay in the nearest cache while every product of two of them is summed.
#define ML_STRETCH 64

// The gradient −Σ J_j·r·we into g0 and the lower triangle of the normal equations Σ J_k·J_j·we
// into A0 (rows of NUMPARMAX) of the na rows of J (SIZE apart) over n points: each sum in
// ML_LANES partial sums of every ML_LANES-th point, the points left over in the first, all of them
// side by side a stretch of points at a time (one sum after the other streamed every row from
// further out once per product).
void ML_normal(const float* J, const float* r, const float* we, int n, int na, float* A0, float* g0) {
  float part[NUMPARMAXACTIVE * (NUMPARMAXACTIVE + 3) / 2][ML_LANES];
  const int sums = na * (na + 3) / 2;  // the triangle, then the gradient
  for (int q = 0; q < sums; ++q)
    for (int m = 0; m < ML_LANES; ++m) part[q][m] = 0.0f;
  const int whole = n - n % ML_LANES;
  for (int from = 0; from < whole; from += ML_STRETCH) {
    const int to = min(from + ML_STRETCH, whole);
    int q = 0;
    for (int k = 0; k < na; ++k) {
      const float* x = J + k * SIZE;
      for (int j = 0; j <= k; ++j, ++q) {
        const float* y = J + j * SIZE;
        for (int i = from; i < to; i += ML_LANES)
          for (int m = 0; m < ML_LANES; ++m) part[q][m] += x[i + m] * y[i + m] * we[i + m];
      }
    }
    for (int j = 0; j < na; ++j, ++q) {
      const float* x = J + j * SIZE;
      for (int i = from; i < to; i += ML_LANES)
        for (int m = 0; m < ML_LANES; ++m) part[q][m] += x[i + m] * r[i + m] * we[i + m];
    }
  }
  int q = 0;
  for (int k = 0; k < na; ++k)
    for (int j = 0; j <= k; ++j, ++q) {
      for (int i = whole; i < n; ++i) part[q][0] += J[k * SIZE + i] * J[j * SIZE + i] * we[i];
      A0[k * NUMPARMAX + j] = ML_lanes_sum(part[q]);
    }
  for (int j = 0; j < na; ++j, ++q) {
    for (int i = whole; i < n; ++i) part[q][0] += J[j * SIZE + i] * r[i] * we[i];
    g0[j] = -ML_lanes_sum(part[q]);
  }
}

// Residuals data − curve and their sum of squares, weighted by the point's weight and its
// resampling count.
float ML_chi2(const TFitFlimInPut* s, float* r) {
  const int n = s->HistLength;
  float part[ML_LANES];
  for (int m = 0; m < ML_LANES; ++m) part[m] = 0.0f;
  int i = 0;
  for (; i + ML_LANES <= n; i += ML_LANES)
    for (int m = 0; m < ML_LANES; ++m) {
      const int k = i + m;
      r[k] = ML_DATUM(s, k) - s->Fit[k];
      part[m] += r[k] * r[k] * s->weights[k] * s->Bootstrap[k];
    }
  for (; i < n; ++i) {
    r[i] = ML_DATUM(s, i) - s->Fit[i];
    part[0] += r[i] * r[i] * s->weights[i] * s->Bootstrap[i];
  }
  return ML_lanes_sum(part);
}

// Fits the active parameters; the last accepted chi-square goes to chi2out. True when converged.
bool ML_fitter_leastsquare(TFitFlimInPut* s, float* chi2out) {
  const int histl = s->HistLength;
  const int na = s->NumParActive;
  if (histl < 1 || histl > SIZE || na < 1 || na > NUMPARMAXACTIVE) {
    *chi2out = MAXFLOAT;
    return false;
  }
  float* P = s->Parameters.Fit_Param;
  float J[NUMPARMAXACTIVE * SIZE];
  float r[SIZE];
  float fsave[SIZE];
  float rsave[SIZE];
  float we[SIZE];  // weight times resampling count
  float psave[NUMPARMAX];
  float A0[NUMPARMAX * NUMPARMAX];  // the normal equations of the last Jacobian, undamped
  float g0[NUMPARMAX];
  float A[NUMPARMAX * NUMPARMAX];
  float rhs[NUMPARMAX];
  float x[NUMPARMAX];
  float sc[NUMPARMAX];
  for (int i = 0; i < histl; ++i) we[i] = s->weights[i] * s->Bootstrap[i];

  calcfunc(s);
#ifdef ML_MODEL_WEIGHTS
  ML_model_weights(s, we);
#endif
  float chi = ML_chi2(s, r);
  for (int i = 0; i < histl; ++i) fsave[i] = s->Fit[i];
  calc_deriv(s, J, fsave);
  for (int p = 0; p < NUMPARMAX; ++p) psave[p] = P[p];
  if (!isnormal(chi)) chi = MAXFLOAT;
  float chiold = chi;
  float lambda = 1.0f;
  float chidiff = 100.0f;
  float maxupd = MAXFLOAT;
  float sumres = 0.0f;
  bool converged = false;
  // A rejected step leaves the Jacobian and the residuals as they were, and so the gradient and
  // the normal equations: they are formed again only after an accepted step.
  bool fresh = true;
  // The last trial was rejected although it came within CHILIMIT of the accepted chi-square: the
  // minimum has been reached (a shot that gets there early sees nothing but such trials after it).
  bool flat = false;

  for (int iter = 0; iter < s->Maxiter; ++iter) {
    for (int i = 0; i < histl; ++i) {
      fsave[i] = s->Fit[i];
      rsave[i] = r[i];
    }
    if (fresh) {
      ML_normal(J, r, we, histl, na, A0, g0);
      sumres = 0.0f;
      for (int j = 0; j < na; ++j) sumres = fmax(sumres, fabs(g0[j]));
      fresh = false;
    }
    for (int k = 0; k < na; ++k) {
      rhs[k] = g0[k];
      for (int j = 0; j <= k; ++j) A[k * NUMPARMAX + j] = A0[k * NUMPARMAX + j];
      A[k * NUMPARMAX + k] *= 1.0f + lambda;
    }
    // A parameter the curve does not depend on (a lifetime whose amplitude sits at zero) would
    // leave the equations without a solution, and so every other parameter without a step: it
    // takes no step itself instead.
    for (int k = 0; k < na; ++k) {
      if (A0[k * NUMPARMAX + k] > NODEPENDENCE) continue;
      for (int j = 0; j < na; ++j) A[max(j, k) * NUMPARMAX + min(j, k)] = 0.0f;
      A[k * NUMPARMAX + k] = 1.0f;
      rhs[k] = 0.0f;
    }
    for (int k = 0; k < na; ++k) {
      const float d = A[k * NUMPARMAX + k];
      sc[k] = d > 1e-6f ? 1.0f / sqrt(d) : 1.0f;
    }
    for (int k = 0; k < na; ++k) {
      rhs[k] *= sc[k];
      for (int j = 0; j <= k; ++j) A[k * NUMPARMAX + j] *= sc[k] * sc[j];
    }
    const bool solved = cholesky(A, rhs, x, na);
    bool flagged = false;
    if (solved) {
      for (int k = 0; k < na; ++k) x[k] *= sc[k];
      flagged = update_params(s, x);
      // A step too small to change any parameter in single precision: every later iteration
      // would repeat it with a larger damping and a smaller step. The minimum is reached.
      bool moved = false;
      for (int p = 0; p < NUMPARMAX; ++p) moved = moved || P[p] != psave[p];
      if (!moved && iter > 3) {
        converged = true;
        break;
      }
      calcfunc(s);
    }
    chi = ML_chi2(s, r);
    if (solved) {
      maxupd = 0.0f;
      for (int k = 0; k < na; ++k)
        if (isfinite(x[k])) maxupd = fmax(maxupd, fabs(x[k]));
      if (iter > 3 && maxupd < UPDLIMIT && sumres < GRADLIMIT && !flagged) {
        converged = true;
        break;
      }
    }
    if (!isnormal(chi)) {
      // A curve that overflowed or became undefined: back to the last accepted point.
      if (!isfinite(chi)) {
        for (int p = 0; p < NUMPARMAX; ++p) P[p] = psave[p];
        for (int i = 0; i < histl; ++i) s->Fit[i] = fsave[i];
      }
      chi = chiold;
      converged = false;
      break;
    }
    if (chi >= chiold) {
      flat = chi - chiold <= CHILIMIT * chiold;
      lambda *= 4.0f;
      for (int p = 0; p < NUMPARMAX; ++p) P[p] = psave[p];
      for (int i = 0; i < histl; ++i) {
        s->Fit[i] = fsave[i];
        r[i] = rsave[i];
      }
      chi = chiold;
      chidiff = -1.0f;
    } else {
      if (lambda == 0.0f) lambda = 1e-12f;
      // An undamped step that changed no parameter by more than RELUPDLIMIT of its value: the
      // minimum is reached as closely as single precision allows (the absolute limits above
      // are out of its reach for parameters far from 1).
      float relupd = 0.0f;
      for (int k = 0; k < na; ++k) {
        const int p = s->isactive[k];
        relupd = fmax(relupd, fabs(P[p] - psave[p]) / fmax(fabs(P[p]), 1e-30f));
      }
      lambda /= 4.0f;
      for (int p = 0; p < NUMPARMAX; ++p) psave[p] = P[p];
      chidiff = chiold - chi;
      chiold = chi;
      if (iter > 3 && lambda < 1.0f && relupd < RELUPDLIMIT && !flagged) {
        converged = true;
        break;
      }
#ifdef ML_MODEL_WEIGHTS
      // The weights of the curve reached, and the chi-square the next trial must beat with them.
      ML_model_weights(s, we);
      chi = chiold = ML_chi2(s, r);
#endif
      for (int i = 0; i < histl; ++i) fsave[i] = s->Fit[i];
      calc_deriv(s, J, fsave);
      fresh = true;
    }
    if (iter > 3 && lambda < 100.0f && (maxupd < UPDLIMIT || sumres < GRADLIMIT)) converged = true;
    if (iter > 3 && lambda < 10.0f && (chidiff > 0.0f ? fabs(chidiff / chi) < CHILIMIT : flat)) converged = true;
  }
  *chi2out = chi;
  return converged;
}

#endif
