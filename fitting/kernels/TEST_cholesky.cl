#include "cholesky.cl"

// Stub until the kernel of this program is written: it only proves that the
// device builds the program.
__kernel void test_cholesky(__global float* data) {
  (void)data;
}
