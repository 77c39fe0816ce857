// Smooths an image field of the plot at the pixels of its grid: per pixel (column c, row r) the
// sum of the raster cells under the kernel's sample points around the pixel's data position,
// weighted with the normalised weight matrix. Samples outside the raster count nothing; the sum
// is not renormalised. Cell indices are truncated toward zero in single precision. Scalars
// arrive in one-element buffers.

#define MAX_SAMPLES 64

__kernel void Smoothing(__global const float* raster, __global const int* numX, __global const int* numY,
                        __global const float* pixelX, __global const int* height, __global const float* pixelY,
                        __global const float* weights, __global const int* samples, __global const float* xr,
                        __global const float* yr, __global const float* placement, __global float* output) {
  const int c = get_global_id(0), r = get_global_id(1);
  const int nx = numX[0], ny = numY[0], h = height[0];
  const int n = min(samples[0], MAX_SAMPLES);
  const float x = pixelX[c], y = pixelY[r];
  const float minX = placement[0], resolX = placement[1], minY = placement[2], resolY = placement[3];
  // The raster columns of the sample points, -1 where a point lies outside.
  int columns[MAX_SAMPLES];
  for (int i = 0; i < n; ++i) {
    const float cx = (x + xr[i] - minX) / resolX;
    columns[i] = cx > -1.0f && cx < (float)nx ? (int)cx : -1;
  }
  float sum = 0.0f;
  for (int j = 0; j < n; ++j) {
    const float cy = (y + yr[j] - minY) / resolY;
    if (!(cy > -1.0f && cy < (float)ny)) continue;
    const int row = (int)cy;
    for (int i = 0; i < n; ++i)
      if (columns[i] >= 0) sum += raster[columns[i] + nx * row] * weights[j * n + i];
  }
  output[c * h + r] = sum;
}
