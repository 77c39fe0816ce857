// Records of the Gauss and FCS curve fits, as the host writes them (byte-packed), and the state
// each work item keeps in private memory. The program defines SIZE (points), NUMPARMAX
// (parameters) and NUMPARMAXACTIVE (fitted parameters) before it takes this file.
#ifndef STRUCTS_FCSGAUSS_CL
#define STRUCTS_FCSGAUSS_CL

// Selects the curve fits' state for the least-squares solver in ML_ALG.cl.
#define ML_STATE

typedef struct __attribute__((packed)) {
  float RawData;
  float Weights;
} TRawData;

typedef struct __attribute__((packed)) {
  float TimeAxis;
  int DecayMask;
} TRawDataHandling;

typedef struct __attribute__((packed)) {
  int IsFitted;
  float LowerLimit;
  float UpperLimit;
  int GroupidxVec;
  float ExtraVec;
} TParamHandling;

typedef struct __attribute__((packed)) {
  int Seed;
  int NumPar;
  int NumBin;
  int NumModels;
  int DoBootstrap;
  int MaxIter;
} TFitControls;

typedef struct {
  float Fit_Param[NUMPARMAX];
  float lower[NUMPARMAX];
  float upper[NUMPARMAX];
} TFitParameters;

typedef struct {
  TFitParameters Parameters;
  float scale[NUMPARMAX];  // magnitude of the start value (1 for a start at 0): the smallest derivative step
  float weights[SIZE];     // statistical weight of the point, 0 outside the mask
  float Fit[SIZE];         // model curve
  float Bootstrap[SIZE];   // resampling count of the point
  int Groupidx[NUMPARMAX];
  int isactive[NUMPARMAX];  // indices of the fitted parameters
  int NumParActive;
  int NumPar;
  int Maxiter;
  bool pixelfit;
  int HistLength;
  int id2;
  __global const TRawData* data;            // this curve's data records
  __global const TRawDataHandling* handl;   // the common axis and mask
} TFitFlimInPut;

#endif
