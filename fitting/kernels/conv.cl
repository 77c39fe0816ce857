// One convolution of an image (flattened row by row) with a small kernel (also row by row),
// one work item per pixel. The kernel's centre is its middle cell; at the edges the result is
// renormalised by the part of the kernel that falls inside the image.
__kernel void ConvImg(__global const float* kern, __global const float* in, __global float* out,
                      __global const int* par) {
  const int nx = par[0], ny = par[1], kx = par[2], ky = par[3];
  const int idx = get_global_id(0);
  if (idx >= nx * ny) return;
  const int x = idx % nx, y = idx / nx;
  const int cx = kx / 2, cy = ky / 2;
  // Only the cells inside the image: the loops' bounds instead of a test per cell, so that the
  // inner loop runs without branches.
  const int c0 = max(0, cx - x), c1 = min(kx, nx - x + cx);
  const int r0 = max(0, cy - y), r1 = min(ky, ny - y + cy);
  float res = 0.0f, sum = 0.0f;
  for (int r = r0; r < r1; ++r) {
    __global const float* krow = kern + r * kx;
    __global const float* irow = in + (y + r - cy) * nx + (x - cx);
    for (int c = c0; c < c1; ++c) {
      const float w = krow[c];
      res = fma(irow[c], w, res);
      sum += w;
    }
  }
  out[idx] = fabs(sum) > 1e-12f ? res / sum : 0.0f;
}

// The same for a kernel that is the product of a column and a row profile (the Gaussian of a
// point-spread function): one pass along x with the column weights, then one along y with the
// row weights. Renormalising each pass by its inside weights equals renormalising the product,
// since the inside part of the kernel is a rectangle.
__kernel void ConvImgX(__global const float* w, __global const float* in, __global float* out,
                       __global const int* par) {
  const int nx = par[0], ny = par[1], kx = par[2];
  const int idx = get_global_id(0);
  if (idx >= nx * ny) return;
  const int x = idx % nx;
  const int cx = kx / 2;
  const int c0 = max(0, cx - x), c1 = min(kx, nx - x + cx);
  __global const float* row = in + idx - cx;
  float res = 0.0f, sum = 0.0f;
  for (int c = c0; c < c1; ++c) {
    res = fma(row[c], w[c], res);
    sum += w[c];
  }
  out[idx] = fabs(sum) > 1e-12f ? res / sum : 0.0f;
}

__kernel void ConvImgY(__global const float* w, __global const float* in, __global float* out,
                       __global const int* par) {
  const int nx = par[0], ny = par[1], ky = par[3];
  const int idx = get_global_id(0);
  if (idx >= nx * ny) return;
  const int y = idx / nx;
  const int cy = ky / 2;
  const int r0 = max(0, cy - y), r1 = min(ky, ny - y + cy);
  __global const float* col = in + idx - cy * nx;
  float res = 0.0f, sum = 0.0f;
  for (int r = r0; r < r1; ++r) {
    res = fma(col[r * nx], w[r], res);
    sum += w[r];
  }
  out[idx] = fabs(sum) > 1e-12f ? res / sum : 0.0f;
}
