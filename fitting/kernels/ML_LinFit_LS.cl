// The fixed-lifetime pixel fit, least squares, decays of up to 701 bins.
#define NUMPARMAX 7
#include "FittingStructs.cl"
#include "sqrfloat.cl"
#include "cholesky.cl"
#include "calc_func_patternmatch.cl"
#include "LinFitter_LS.cl"
