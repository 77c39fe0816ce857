// The records the pixel fitters hand to their kernels (fitting/PixelatedBaseFitter.h declares
// the same, packed, all fields 32 bits).
#ifndef FITTINGSTRUCTS_CL
#define FITTINGSTRUCTS_CL

typedef struct __attribute__((packed)) {
  int NumBin;        // decay length in bins
  int NumExp;        // components (fixed lifetimes: patterns after the background)
  float FResolution; // seconds per raw time bin
  int FFRETidx;      // 1: FRET outputs
  int FFRETDonor;    // 1-based components
  int FFRETQuDonor;
  int FPixBinning;   // edge of the summed pixel block
  int FIRFisArray;
  int NumIter;       // negative: the program's own limit
  int FIRFModel;
} TPixFitterControls;

typedef struct __attribute__((packed)) {
  int ParamIsFittedMap;
  float StartValues;
  float SVUpperLimit;
  float SVLowerLimit;
} TStartvalues;

typedef struct __attribute__((packed)) {
  int DecayBinning;  // width in raw time bins
  int DecayMask;     // > 0: the bin is fitted
} TPixDecayHandling;

// The two average lifetimes of components with a positive amplitude (amplitude-weighted,
// intensity-weighted), 0 when there is none.
void pix_average_lifetimes(const float* amp, const float* tau, int numexp, __global float* out) {
  float sa = 0.0f, sat = 0.0f, satt = 0.0f;
  for (int e = 0; e < numexp; ++e) {
    if (!(amp[e] > 0.0f)) continue;
    sa += amp[e];
    sat += amp[e] * tau[e];
    satt += amp[e] * tau[e] * tau[e];
  }
  out[0] = sa > 0.0f ? sat / sa : 0.0f;
  out[1] = sat > 0.0f ? satt / sat : 0.0f;
}

// FRET efficiency and bound fraction of the donor and quenched-donor components (1-based),
// -1 each when they cannot be computed.
void pix_fret(const float* amp, const float* tau, int numexp, int donor, int qudonor, __global float* out) {
  out[0] = -1.0f;
  out[1] = -1.0f;
  if (donor < 1 || donor > numexp || qudonor < 1 || qudonor > numexp) return;
  const float td = tau[donor - 1], tq = tau[qudonor - 1];
  const float ad = amp[donor - 1], aq = amp[qudonor - 1];
  if (td > 0.0f) out[0] = 1.0f - tq / td;
  if (ad + aq > 0.0f) out[1] = aq / (ad + aq);
}

#endif
