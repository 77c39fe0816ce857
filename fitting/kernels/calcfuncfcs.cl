// The FCS correlation model: two diffusing species with two triplet states. Groupidx[k] is the
// first parameter of group k: 0 general (effective volume in fl, structure parameter κ,
// molecules, concentration, count rate, brightness), 1 and 2 the species (amplitude, diffusion
// time in µs, diffusion coefficient), 3 and 4 the triplet states (fraction, time in µs). Lags
// are in milliseconds.
#ifndef CALCFUNCFCS_CL
#define CALCFUNCFCS_CL

void calcfunc(TFitFlimInPut* s) {
  const float* P = s->Parameters.Fit_Param;
  const int* g = s->Groupidx;
  const float kappa = P[g[0] + 1];
  const float kappa2 = kappa * kappa;
  const float a1 = P[g[1]], tau1 = P[g[1] + 1];
  const float a2 = P[g[2]], tau2 = P[g[2] + 1];
  const float T1 = P[g[3]], tauT1 = P[g[3] + 1];
  const float T2 = P[g[4]], tauT2 = P[g[4] + 1];
  for (int i = 0; i < s->HistLength; ++i) {
    const float t = s->handl[i].TimeAxis * 1000.0f;
    float S = 0.0f;
    if (a1 > 0.0f) {
      const float u = t / tau1;
      S += a1 / ((1.0f + u) * sqrt(1.0f + u / kappa2));
    }
    if (a2 > 0.0f) {
      const float u = t / tau2;
      S += a2 / ((1.0f + u) * sqrt(1.0f + u / kappa2));
    }
    float R = 1.0f;
    if (T1 > 0.0f) R += T1 * (exp(-t / tauT1) - 1.0f);
    if (T2 > 0.0f) R += T2 * (exp(-t / tauT2) - 1.0f);
    s->Fit[i] = S * R;
  }
}

// The amplitudes of the species with an amplitude above 0, from the curve of each species alone
// (with one, it is species 1). Equations without a solution leave both at a small start.
void calclinPar(TFitFlimInPut* s) {
  float* P = s->Parameters.Fit_Param;
  const int* g = s->Groupidx;
  const int n = (P[g[1]] > 0.0f ? 1 : 0) + (P[g[2]] > 0.0f ? 1 : 0);
  if (n == 0) return;
  const int histl = s->HistLength;
  float patterns[2 * SIZE];
  float data[SIZE];
  float w[SIZE];
  const float a1 = P[g[1]], a2 = P[g[2]];
  P[g[1]] = 1.0f;
  P[g[2]] = 0.0f;
  calcfunc(s);
  for (int i = 0; i < histl; ++i) patterns[i] = s->Fit[i];
  if (n > 1) {
    P[g[1]] = 0.0f;
    P[g[2]] = 1.0f;
    calcfunc(s);
    for (int i = 0; i < histl; ++i) patterns[SIZE + i] = s->Fit[i];
  }
  P[g[1]] = a1;
  P[g[2]] = a2;
  for (int i = 0; i < histl; ++i) {
    data[i] = s->data[i].RawData;
    w[i] = s->weights[i] > 0.0f ? 1.0f / fmax(data[i], 1.0f) : 0.0f;
  }
  float sol[2] = {0.0f, 0.0f};
  if (!patternmatch(patterns, n, SIZE, data, w, histl, sol)) {
    P[g[1]] = 0.001f;
    if (n > 1) P[g[2]] = 0.001f;
    return;
  }
  P[g[1]] = fmax(sol[0], 0.001f);
  if (n > 1) P[g[2]] = fmax(sol[1], 0.001f);
}

void calcFitParaAfterFit(TFitFlimInPut* s) {
  float* P = s->Parameters.Fit_Param;
  const int* g = s->Groupidx;
  const float NA = 6.02214076e23f;
  const float T = 1.0f - P[g[3]] - P[g[4]];
  float S = P[g[1]] + P[g[2]];
  if (S == 0.0f) S = 1.0f;
  const int g0 = g[0];
  P[g0 + 2] = 1.0f / fmax(T * S, 1e-12f);
  P[g0 + 5] = P[g0 + 4] / P[g0 + 2];
  P[g0 + 3] = P[g0 + 2] / P[g0] / (NA * 1e-15f) * 1e9f;
  const float w0 = pow(P[g0] / fmax(P[g0 + 1], 1e-12f), 1.0f / 3.0f) / sqrt(M_PI_F);
  for (int j = 1; j <= 2; ++j) P[g[j] + 2] = w0 * w0 / (4.0f * fmax(P[g[j] + 1], 1e-12f)) * 1e6f;
}

#endif
