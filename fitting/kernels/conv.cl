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
  float res = 0.0f, sum = 0.0f;
  for (int r = 0; r < ky; ++r) {
    const int yy = y + r - cy;
    if (yy < 0 || yy >= ny) continue;
    for (int c = 0; c < kx; ++c) {
      const int xx = x + c - cx;
      if (xx < 0 || xx >= nx) continue;
      const float w = kern[r * kx + c];
      res += in[yy * nx + xx] * w;
      sum += w;
    }
  }
  out[idx] = fabs(sum) > 1e-12f ? res / sum : 0.0f;
}
