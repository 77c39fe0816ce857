// The Gauss profile fit, curves of up to 1501 points.
#define SIZE 1501
#define NUMPARMAX 5
#define NUMPARMAXACTIVE 4
#include "structsFCSGauss.cl"
#include "sqrfloat.cl"
#include "cholesky.cl"
#include "calcFuncFCSGauss.cl"
#include "calcfuncgauss.cl"
#include "random.cl"
#include "ML_ALG.cl"
#include "FitBase.cl"
