// The fixed-lifetime pixel fit, maximum likelihood, decays of up to 128 bins.
#define NUMPARMAX 7
#include "FittingStructs.cl"
#include "sqrfloat.cl"
#include "cholesky.cl"
#include "calc_func_patternmatch.cl"
#include "LinFitter_MLE.cl"
