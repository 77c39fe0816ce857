// The square of a float, for the sums of squares of the fitting kernels.
#ifndef SQRFLOAT_CL
#define SQRFLOAT_CL

float sqrfloat(float x) {
  return x * x;
}

#endif
