// The self-test of the device: seven known numbers from its float constants and built-in
// functions, for a = rhs0_global[0] and b = rhs_global[0].
__kernel void gputest(__global const float* rhs0_global, __global const float* rhs_global,
                      __global const int* dimpointer, __global float* output) {
  float x[100];
  const float a = rhs0_global[0];
  const float b = rhs_global[0];
  x[0] = (float)3.14159265358979323846 * a;
  x[1] = M_PI_F * a;
  x[2] = exp(a);
  x[3] = log(a);
  x[4] = sqrt(a);
  x[5] = max(a, b);
  x[6] = min(a, b);
  const int dim = min(dimpointer[0], 100);
  for (int i = 0; i < dim; ++i) output[i] = x[i];
}
