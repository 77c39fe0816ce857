// Stub until the kernel of this program is written: it only proves that the
// device builds the program.
__kernel void FitterBase(__global float* data) {
  (void)data;
}
