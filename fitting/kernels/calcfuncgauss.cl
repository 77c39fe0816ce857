// The Gauss profile: centre P0, width P1, amplitude P2, offset P3; P4 the full width at half
// maximum, computed after the fit.
#ifndef CALCFUNCGAUSS_CL
#define CALCFUNCGAUSS_CL

void calcfunc(TFitFlimInPut* s) {
  const float* P = s->Parameters.Fit_Param;
  const float c = P[0];
  const float w = fabs(P[1]) > 1e-30f ? P[1] : 1e-30f;
  const float a = P[2];
  const float o = P[3];
  const float inv = 1.0f / w;
  for (int i = 0; i < s->HistLength; ++i) {
    const float x = (s->handl[i].TimeAxis - c) * inv;
    s->Fit[i] = o + a * exp(-x * x);
  }
}

void calclinPar(TFitFlimInPut* s) {
  (void)s;
}

void calcFitParaAfterFit(TFitFlimInPut* s) {
  s->Parameters.Fit_Param[4] = 2.0f * sqrt(log(2.0f)) * s->Parameters.Fit_Param[1];
}

#endif
