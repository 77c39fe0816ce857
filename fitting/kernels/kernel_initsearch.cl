// The kernel of the decay fit: one work item per shot. A search shot fits a model of one to six
// components from its own start lifetimes; a bootstrap shot refits a model from its fitted
// values on a resampled decay. Lifetimes are handled in unit bins (the width of point 2 times
// the resolution) and reported in seconds; amplitudes are reported for an IRF of unit sum.
#if defined(INITSEARCH_STATE) && !defined(KERNEL_INITSEARCH_CL)
#define KERNEL_INITSEARCH_CL

__kernel void fitter(__global const TRawData* RawData, __global const TFLIMDecayHandling* DecayHandling,
                     __global const float* IRFInput, __global const TFLIMFitControl* FitControl,
                     __global const int* ModelIdx, __global const float* StartValues,
                     __global const TFLIMParamHandling* ParamHandling, __global float* outchi2,
                     __global float* outFitPar, __global float* outAmRel, __global float* outAvLT,
                     __global float* outIntens) {
  const int id = get_global_id(0);
  const TFLIMFitControl c = *FitControl;
  const bool bootstrap = c.DoBootstrap > 0;
  TFitFlimInPut s;
  float* P = s.Parameters.Fit_Param;
  float* lo = s.Parameters.lower;
  float* up = s.Parameters.upper;

  s.NumExp = clamp(ModelIdx[id], 1, MAXEXP);
  s.NumParExp = 2 * s.NumExp + 1;
  s.Maxiter = min(c.Maxiter, 1000);
  s.HistLength = c.HistLength;
  s.IRFModel = bootstrap ? 0 : c.IRFModel;
  s.NumIRFPara = s.IRFModel == 1 ? NUMIRFPARMAX : 0;
  const int histl = s.HistLength;
  const int stride = NUMPAREXPMAX + s.NumIRFPara;
  // A shot that cannot run must never look like a result.
  outchi2[id] = MAXFLOAT;
  for (int p = 0; p < stride; ++p) outFitPar[stride * id + p] = 0.0f;
  if (histl < 1 || histl > SIZE) return;

  // Nothing reads beyond the decay's own points.
  for (int i = 0; i < histl; ++i) {
    s.decay[i] = 0.0f;
    s.weights[i] = 0.0f;
    s.width[i] = 0.0f;
    s.Bootstrap[i] = 1.0f;
    s.Fit[i] = 0.0f;
    s.IRF[i] = 0.0f;
  }
  for (int p = 0; p < NUMPARMAX; ++p) {
    P[p] = 0.0f;
    lo[p] = -MAXFLOAT;
    up[p] = MAXFLOAT;
    s.isactive[p] = p;
  }
  int masked = 0;
  for (int i = 0; i < histl; ++i) {
    s.width[i] = (float)DecayHandling[i].DecayBinning;
    s.decay[i] = RawData[i].RawData;
    const bool on = DecayHandling[i].DecayMask > 0;
    s.weights[i] = on ? 1.0f / fmax(s.decay[i], 1.0f) : 0.0f;
    masked += on ? 1 : 0;
  }
  s.Period = TCSPC_WINDOW;
  s.IRFOf[0].Valid = 0;
  s.IRFOf[1].Valid = 0;
  s.IRFNow = 0;

  // The model's block of parameter records: limits, and the fitted parameters in ascending order.
  __global const TFLIMParamHandling* rec = ParamHandling + NUMPARMAX * (s.NumExp - 1);
  int nlin = s.NumParExp;
  for (int p = 0; p < s.NumParExp; ++p) {
    lo[p] = rec[p].LowerLimit;
    up[p] = rec[p].UpperLimit;
    s.isactive[p] = rec[p].FittingMap;
  }
  for (int p = 0; p < s.NumParExp; ++p)
    if (rec[p].FittingMap > s.NumParExp - 1) {
      nlin = p;
      break;
    }
  for (int j = 0; j < s.NumIRFPara; ++j) {
    lo[NUMPAREXPMAX + j] = rec[NUMPAREXPMAX + j].LowerLimit;
    up[NUMPAREXPMAX + j] = rec[NUMPAREXPMAX + j].UpperLimit;
    s.isactive[nlin + j] = NUMPAREXPMAX + j;
  }
  s.NumParActive = nlin + s.NumIRFPara;
  if (s.NumParActive < 1) return;
  const float resolution = c.Resolution == 0.0f ? 1.0f : c.Resolution;
  s.LTscal = resolution * fmax(s.width[2], 1.0f);
  for (int e = 0; e < s.NumExp; ++e) {
    lo[2 * e + 2] /= s.LTscal;
    up[2 * e + 2] /= s.LTscal;
  }

  if (bootstrap) {
    __global const float* start = StartValues + 20 * (s.NumExp - 1);
    uint seed = (uint)id * (uint)(int)start[18] + (uint)(int)start[19];
    FillBootstrap(&seed, histl, s.weights, s.Bootstrap);
    for (int p = 0; p < NUMPARMAX; ++p) P[p] = start[p];
    for (int e = 0; e < s.NumExp; ++e) P[2 * e + 2] /= s.LTscal;
    for (int i = 0; i < histl; ++i) s.IRF[i] = IRFInput[(s.NumExp - 1) * histl + i];
  } else {
    for (int e = 0; e < s.NumExp; ++e) P[2 * e + 2] = fmax(StartValues[9 * id + e], 0.001f);
    if (s.IRFModel == 1) {
      for (int j = 0; j < NUMIRFPARMAX; ++j) P[NUMPAREXPMAX + j] = IRFInput[j];
      irf_current(&s);
    } else {
      const int at = s.IRFModel == 0 ? (s.NumExp - 1) * histl : 0;
      for (int i = 0; i < histl; ++i) s.IRF[i] = IRFInput[at + i];
    }
    clamp_linear(&s);
    calclinPar(&s);
  }
  for (int p = s.NumParExp; p < NUMPAREXPMAX; ++p) P[p] = 0.0f;
  clamp_linear(&s);
  s.IRFSum = irf_sum(&s);

  float chi;
  const bool converged = ML_fitter_leastsquare(&s, &chi);
  // The IRF and the curve of the parameters reached (a rejected last trial leaves its own IRF).
  calcfunc(&s);

  float S = irf_sum(&s);
  float sumAmp = 0.0f, intSum = 0.0f, avIntSum = 0.0f;
  for (int e = 0; e < s.NumExp; ++e) {
    const float a = P[2 * e + 1] * S;
    const float tau = P[2 * e + 2];
    P[2 * e + 1] = a;
    sumAmp += a;
    intSum += a * tau;
    avIntSum += a * tau * tau;
    P[2 * e + 2] = tau * s.LTscal;
  }
  for (int p = 0; p < s.NumParExp; ++p) outFitPar[stride * id + p] = P[p];
  for (int j = 0; j < s.NumIRFPara; ++j) outFitPar[stride * id + NUMPAREXPMAX + j] = P[NUMPAREXPMAX + j];

  if (bootstrap) {
    for (int e = 0; e < MAXEXP; ++e)
      outAmRel[6 * id + e] = e < s.NumExp ? P[2 * e + 1] * 100.0f / fmax(fabs(sumAmp), 1e-6f) : 0.0f;
    const int d = c.Donor, q = c.QuDonor;
    if (c.DoFRET == 0) {
      outAvLT[2 * id] = intSum / fmax(sumAmp, 1e-10f) * s.LTscal;
      outAvLT[2 * id + 1] = avIntSum / fmax(intSum, 1e-10f) * s.LTscal;
    } else if (d >= 0 && d < s.NumExp && q >= 0 && q < s.NumExp) {
      const float aD = P[2 * d + 1], aQ = P[2 * q + 1];
      outAvLT[2 * id] = 100.0f * (1.0f - P[2 * q + 2] / P[2 * d + 2]);
      outAvLT[2 * id + 1] = 100.0f * aQ / fmax(aD + aQ, 1e-6f);
    } else {
      // A model with too few components for the donor pair has no FRET values.
      outAvLT[2 * id] = 0.0f;
      outAvLT[2 * id + 1] = 0.0f;
    }
    float isum = 0.0f;
    for (int e = 0; e < MAXEXP; ++e) {
      const float v = e < s.NumExp ? P[2 * e + 1] * P[2 * e + 2] / resolution : 0.0f;
      outIntens[7 * id + 1 + e] = v;
      isum += v;
    }
    outIntens[7 * id] = isum;
  }

  float chi2 = 0.0f;
  for (int i = 0; i < histl; ++i)
    if (s.weights[i] > 0.0f) chi2 += sqrfloat(s.decay[i] - s.Fit[i]) / fmax(s.Fit[i], 0.1f);
  chi2 /= (float)max(masked - s.NumParExp, 1);
  outchi2[id] = bootstrap && !converged ? MAXFLOAT : chi2;
}

#endif
