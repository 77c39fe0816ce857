// The decay fit, decays of up to 700 points.
#define SIZE 700
#include "struct_initsearch.cl"
#include "sqrfloat.cl"
#include "cholesky.cl"
#include "random.cl"
#include "CalcFuncTCSPC.cl"
#include "create_pattern.cl"
#include "patternm.cl"
#include "calc_func_INITSEARCH.cl"
#include "ML_ALG.cl"
#include "kernel_initsearch.cl"
