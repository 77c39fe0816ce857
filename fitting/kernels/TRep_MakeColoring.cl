#include "TRep_Helper_Functions.cl"

// Stub until the kernel of this program is written: it only proves that the
// device builds the program.
__kernel void TRep_MakeColoring(__global float* data) {
  (void)data;
}
