// Records of the decay fit, as the host writes them (byte-packed), and the state each work item
// keeps in private memory. The program defines SIZE (points) before it takes this file.
#ifndef STRUCT_INITSEARCH_CL
#define STRUCT_INITSEARCH_CL

#include "CalcFuncTCSPC.cl"

#define NUMPARMAX 18
#define NUMPARMAXACTIVE 18
#define NUMPAREXPMAX 13  // background and six components
#define NUMIRFPARMAX 5
#define MAXEXP 6

// Selects the decay model of the shared sources and the least-squares solver in ML_ALG.cl.
#define INITSEARCH_STATE
#define ML_STATE

typedef struct __attribute__((packed)) {
  float RawData;
  float Weights;
} TRawData;

typedef struct __attribute__((packed)) {
  int DecayBinning;  // width of the point in unbinned bins
  int DecayMask;     // > 0: the point is fitted
} TFLIMDecayHandling;

typedef struct __attribute__((packed)) {
  int Modelidx;
  int FittingMap;  // the fitted parameters of the model, in ascending order from its first record
  float LowerLimit;
  float UpperLimit;
} TFLIMParamHandling;

typedef struct __attribute__((packed)) {
  int Maxiter;
  int HistLength;
  int IRFLength;
  int IRFModel;     // 0 a given curve per model, 1 modelled (five parameters), 3 one given curve
  int DoBootstrap;  // > 0: resampled refits, this many per model
  int DoFRET;
  int Donor;
  int QuDonor;
  int Seed;
  float Resolution;
} TFLIMFitControl;

typedef struct {
  float Fit_Param[NUMPARMAX];
  float lower[NUMPARMAX];
  float upper[NUMPARMAX];
} TFitParameters;

// The modelled IRF of one set of its parameters, as the decay model takes it: the shares of its
// peak and of its satellite of height 1 in every point (the IRF's points follow from these and
// the height), what the model needs of the IRF besides (tcspc_axis), its parts' fractions and the
// error functions they took.
typedef struct {
  TIrfPeaks Peaks;  // the parameters, as the peaks take them
  int Valid;
  float Peak[SIZE];
  float Sat[SIZE];
  TTcspcAxis Axis;
  float Kept[TCSPC_IRF_KEPT];
  int NumKept;  // -1: more than Kept holds, the model works them out itself
  TIrfBoundErfs Bounds;  // the error functions at the bounds of the parts Kept took
} TIRFOfParams;

// Parameters: 0 background, 2i+1 amplitude and 2i+2 lifetime (unit bins) of component i, 13..17
// the modelled IRF (centre, left and right width, satellite centre and height, in unit bins).
typedef struct {
  TFitParameters Parameters;
  float decay[SIZE];
  float weights[SIZE];      // 1 / max(counts, 1), 0 outside the mask
  float width[SIZE];        // in unbinned bins
  float Bootstrap[SIZE];    // resampling count of the point
  float Fit[SIZE];          // model curve
  float IRF[SIZE];          // given, or computed from parameters 13..17
  int isactive[NUMPARMAX];  // the fitted parameters: background and components, then the IRF's
  int NumExp;
  int NumParExp;
  int NumIRFPara;
  int NumParActive;
  int Maxiter;
  int HistLength;
  float Period;    // the excitation period in unbinned bins (TCSPC_WINDOW: the points' window)
  int IRFModel;
  float LTscal;  // seconds per unit bin
  float IRFSum;  // of a given IRF, for the amplitudes' limits
  // The modelled IRFs of the last two parameter sets, IRFOf[IRFNow] the one in IRF: a step the
  // fit rejects goes back to the other.
  TIRFOfParams IRFOf[2];
  int IRFNow;
} TFitFlimInPut;

#endif
