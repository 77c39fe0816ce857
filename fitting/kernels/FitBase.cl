// The kernel of the Gauss and FCS curve fits: one work item per shot (dimension 0) and curve
// (dimension 1). A shot fits one model from its start values, or, in a bootstrap run, refits the
// model from its best values on resampled data.
#ifndef FITBASE_CL
#define FITBASE_CL

__kernel void FitterBase(__global const TRawData* RawData, __global const TRawDataHandling* RawDataHandl,
                         __global const float* InitValues, __global const int* NumModelidx,
                         __global const TParamHandling* ParamHandl, __global const TFitControls* FitControls,
                         __global float* dst, __global float* outchi2) {
  const int id = get_global_id(0);
  const int id2 = get_global_id(1);
  const int G = get_global_size(0);
  const TFitControls c = *FitControls;
  const int histl = c.NumBin;
  const int NumPar = c.NumPar;
  // A shot that stops early must never look like a result.
  outchi2[id + id2 * G] = MAXFLOAT;
  if (histl < 1 || histl > SIZE || NumPar < 1 || NumPar > NUMPARMAX || c.NumModels <= 0) return;
  for (int i = 0; i < NumPar; ++i) dst[(id * NumPar + i) + id2 * G * NumPar] = 0.0f;

  TFitFlimInPut s;
  s.HistLength = histl;
  s.NumPar = NumPar;
  s.id2 = id2;
  s.pixelfit = false;
  s.data = RawData + id2 * histl;
  s.handl = RawDataHandl;
  const int Modelidx = clamp(NumModelidx[id], 0, c.NumModels - 1);
  s.Maxiter = min(c.MaxIter, 1000);
  float* P = s.Parameters.Fit_Param;

  int NumPoints = 0;
  for (int i = 0; i < histl; ++i) {
    const bool on = RawDataHandl[i].DecayMask > 0;
    s.weights[i] = on ? s.data[i].Weights : 0.0f;
    NumPoints += on ? 1 : 0;
    s.Fit[i] = 0.0f;
  }
  if (c.DoBootstrap > 0) {
    uint seed = (uint)c.Seed * (uint)id + (uint)id2;
    FillBootstrap(&seed, histl, s.weights, s.Bootstrap);
    for (int i = 0; i < NumPar; ++i) P[i] = InitValues[id2 * c.NumModels * NumPar + Modelidx * NumPar + i];
  } else {
    for (int i = 0; i < histl; ++i) s.Bootstrap[i] = 1.0f;
    for (int i = 0; i < NumPar; ++i) P[i] = InitValues[NumPar * id + i];
    if (id2 > 0 && NumPar > 4) {
      P[0] = ParamHandl[2 * id2].ExtraVec;
      P[4] = ParamHandl[2 * id2 + 1].ExtraVec;
    }
  }
  for (int i = 0; i < NUMPARMAX; ++i) {
    const bool used = i < NumPar;
    s.Parameters.lower[i] = used ? ParamHandl[i].LowerLimit : 0.0f;
    s.Parameters.upper[i] = used ? ParamHandl[i].UpperLimit : 0.0f;
    s.Groupidx[i] = used ? ParamHandl[i].GroupidxVec : 0;
    s.isactive[i] = 0;
  }
  int na = 0;
  for (int i = 0; i < NumPar; ++i) {
    if (ParamHandl[Modelidx * NumPar + i].IsFitted <= 0) continue;
    if (na == NUMPARMAXACTIVE) return;
    s.isactive[na++] = i;
  }
  if (na == 0) return;
  s.NumParActive = na;

  calclinPar(&s);
  for (int i = 0; i < NumPar; ++i) P[i] = clamp(P[i], s.Parameters.lower[i], s.Parameters.upper[i]);
  for (int i = NumPar; i < NUMPARMAX; ++i) P[i] = 0.0f;
  for (int i = 0; i < NUMPARMAX; ++i) s.scale[i] = fabs(P[i]) > 0.0f ? fabs(P[i]) : 1.0f;

  float chi;
  const bool converged = ML_fitter_leastsquare(&s, &chi);

  calcfunc(&s);
  float chi2 = 0.0f;
  for (int i = 0; i < histl; ++i) chi2 += sqrfloat(s.data[i].RawData - s.Fit[i]) * s.weights[i];
  calcFitParaAfterFit(&s);
  for (int i = 0; i < NumPar; ++i) dst[(id * NumPar + i) + id2 * G * NumPar] = P[i];
  outchi2[id + id2 * G] = c.DoBootstrap > 0 && !converged ? MAXFLOAT : chi2 / (float)max(NumPoints - na, 1);
}

#endif
