// The FCS fit, curves of up to 2010 points.
#define SIZE 2010
#define NUMPARMAX 18
#define NUMPARMAXACTIVE 10
#include "structsFCSGauss.cl"
#include "sqrfloat.cl"
#include "cholesky.cl"
#include "patternm.cl"
#include "calcFuncFCSGauss.cl"
#include "calcfuncfcs.cl"
#include "random.cl"
#include "ML_ALG.cl"
#include "FitBase.cl"
