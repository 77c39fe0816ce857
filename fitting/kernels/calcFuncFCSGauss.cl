// The model of a curve-fit program. Each program takes one model source that defines these.
#ifndef CALCFUNC_FCSGAUSS_CL
#define CALCFUNC_FCSGAUSS_CL

// The model curve from the parameters, into Fit.
void calcfunc(TFitFlimInPut* s);
// Start values of the parameters that enter the model linearly (may do nothing).
void calclinPar(TFitFlimInPut* s);
// The parameters that are computed from the fitted ones.
void calcFitParaAfterFit(TFitFlimInPut* s);

#endif
