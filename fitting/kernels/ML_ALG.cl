// Levenberg-Marquardt least squares of the Gauss and FCS curve fits, on the work item's private
// state (structsFCSGauss.cl) and the program's model (calcfunc).
#if defined(FCSGAUSS_STATE) && !defined(ML_ALG_CL)
#define ML_ALG_CL

#define GRADLIMIT 1e-6f
#define UPDLIMIT 1e-6f
#define CHILIMIT 0.01f

// Residuals data − curve and their sum of squares, weighted by the point's weight and its
// resampling count.
float ML_chi2(const TFitFlimInPut* s, float* r) {
  float chi = 0.0f;
  for (int i = 0; i < s->HistLength; ++i) {
    r[i] = s->data[i].RawData - s->Fit[i];
    chi += r[i] * r[i] * s->weights[i] * s->Bootstrap[i];
  }
  return chi;
}

// Central differences of the curve by every fitted parameter, into the rows of J. The step is 1 %
// of the value (10 above 1000), but at least a thousandth of the parameter's scale, so that a
// parameter at 0 still sees a step single precision can resolve. The curve is restored from fcur.
void calc_deriv(TFitFlimInPut* s, float* J, const float* fcur) {
  float* P = s->Parameters.Fit_Param;
  const int histl = s->HistLength;
  for (int k = 0; k < s->NumParActive; ++k) {
    const int p = s->isactive[k];
    const float v = P[p];
    float dx = v > 1000.0f ? 10.0f : 0.01f * v;
    const float minstep = 1e-3f * s->scale[p];
    if (!(fabs(dx) >= minstep)) dx = minstep;
    const float vp = v + dx;
    const float vm = v - dx;
    P[p] = vp;
    calcfunc(s);
    for (int i = 0; i < histl; ++i) J[k * SIZE + i] = s->Fit[i];
    P[p] = vm;
    calcfunc(s);
    const float inv = 1.0f / (vp - vm);
    for (int i = 0; i < histl; ++i) J[k * SIZE + i] = (J[k * SIZE + i] - s->Fit[i]) * inv;
    P[p] = v;
  }
  for (int i = 0; i < histl; ++i) s->Fit[i] = fcur[i];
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
  float A[NUMPARMAX * NUMPARMAX];
  float rhs[NUMPARMAX];
  float x[NUMPARMAX];
  float sc[NUMPARMAX];
  for (int i = 0; i < histl; ++i) we[i] = s->weights[i] * s->Bootstrap[i];

  calcfunc(s);
  float chi = ML_chi2(s, r);
  for (int i = 0; i < histl; ++i) fsave[i] = s->Fit[i];
  calc_deriv(s, J, fsave);
  for (int p = 0; p < NUMPARMAX; ++p) psave[p] = P[p];
  if (!isnormal(chi)) chi = MAXFLOAT;
  float chiold = chi;
  float lambda = 1.0f;
  float chidiff = 100.0f;
  float maxupd = MAXFLOAT;
  bool converged = false;
  // The last trial was rejected although it came within CHILIMIT of the accepted chi-square: the
  // minimum has been reached (a shot that gets there early sees nothing but such trials after it).
  bool flat = false;

  for (int iter = 0; iter < s->Maxiter; ++iter) {
    for (int i = 0; i < histl; ++i) {
      fsave[i] = s->Fit[i];
      rsave[i] = r[i];
    }
    float sumres = 0.0f;
    for (int j = 0; j < na; ++j) {
      float g = 0.0f;
      for (int i = 0; i < histl; ++i) g += J[j * SIZE + i] * r[i] * we[i];
      rhs[j] = -g;
      sumres = fmax(sumres, fabs(rhs[j]));
    }
    for (int k = 0; k < na; ++k)
      for (int j = 0; j <= k; ++j) {
        float a = 0.0f;
        for (int i = 0; i < histl; ++i) a += J[k * SIZE + i] * J[j * SIZE + i] * we[i];
        A[k * NUMPARMAX + j] = a;
      }
    for (int k = 0; k < na; ++k) A[k * NUMPARMAX + k] *= 1.0f + lambda;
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
      for (int k = 0; k < na; ++k) {
        if (!isfinite(x[k])) {
          flagged = true;
          continue;
        }
        const int p = s->isactive[k];
        const float v = P[p] - x[k];
        const float c = clamp(v, s->Parameters.lower[p], s->Parameters.upper[p]);
        if (c != v) flagged = true;
        P[p] = c;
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
      lambda /= 4.0f;
      for (int p = 0; p < NUMPARMAX; ++p) psave[p] = P[p];
      chidiff = chiold - chi;
      chiold = chi;
      for (int i = 0; i < histl; ++i) fsave[i] = s->Fit[i];
      calc_deriv(s, J, fsave);
    }
    if (iter > 3 && lambda < 100.0f && (maxupd < UPDLIMIT || sumres < GRADLIMIT)) converged = true;
    if (iter > 3 && lambda < 10.0f && (chidiff > 0.0f ? fabs(chidiff / chi) < CHILIMIT : flat)) converged = true;
  }
  *chi2out = chi;
  return converged;
}

#endif
