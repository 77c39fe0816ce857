#include "ML_ALG.cl"

// Stub until the kernel of this program is written: it only proves that the
// device builds the program.
__kernel void fitter(__global float* data) {
  (void)data;
}
