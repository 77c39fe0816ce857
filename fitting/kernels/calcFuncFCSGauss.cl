// The model of a curve-fit program and what the least-squares solver needs of it. Each program
// takes one model source that defines the first three.
#ifndef CALCFUNC_FCSGAUSS_CL
#define CALCFUNC_FCSGAUSS_CL

// The model curve from the parameters, into Fit.
void calcfunc(TFitFlimInPut* s);
// Start values of the parameters that enter the model linearly (may do nothing).
void calclinPar(TFitFlimInPut* s);
// The parameters that are computed from the fitted ones.
void calcFitParaAfterFit(TFitFlimInPut* s);

#define ML_DATUM(s, i) ((s)->data[i].RawData)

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

// Every fitted parameter minus its step, clamped into its limits; a step that is not a number
// is not taken.
bool update_params(TFitFlimInPut* s, const float* x) {
  float* P = s->Parameters.Fit_Param;
  bool flagged = false;
  for (int k = 0; k < s->NumParActive; ++k) {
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
  return flagged;
}

#endif
