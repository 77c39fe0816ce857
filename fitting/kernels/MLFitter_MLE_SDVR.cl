// The variable-lifetime pixel fit by maximum likelihood, decays of up to 128 bins.
#define SIZE 128
#define NUMPARMAX 13
#include "FittingStructs.cl"
#include "sqrfloat.cl"
#include "cholesky.cl"
#include "CalcFuncTCSPC.cl"
#include "create_pattern.cl"
#include "patternm.cl"
#include "MLFitter_varLTMLE_Base.cl"
