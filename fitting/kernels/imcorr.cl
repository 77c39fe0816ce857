// Cross-correlation of a channel image with a reference image, one work item per shift: the raw
// sum of products over the overlap, neither mean-subtracted nor normalised. Images hold element
// (x, y) at y * Nx + x.

typedef struct {
  int Nx;
  int Ny;
  int Offsetx;
  int Offsety;
  float MWPic2;  // means: carried for the host, not used here
  float MWCP;
  int OutPutLengthx;
  int OutPutLengthy;
} Tcorrvalues;

__kernel void ImCorr(__global const float* image, __global const float* reference,
                     __global const Tcorrvalues* values, __global float* result) {
  const int i = get_global_id(0);
  const int j = get_global_id(1);
  const int nx = values->Nx;
  const int ny = values->Ny;
  const int sx = i + values->Offsetx;
  const int sy = j + values->Offsety;
  // The overlap's bounds are found once, so the inner loop runs without a test per pixel.
  const int x0 = max(0, -sx);
  const int x1 = min(nx, nx - sx);
  const int y0 = max(0, -sy);
  const int y1 = min(ny, ny - sy);
  float sum = 0.0f;
  for (int y = y0; y < y1; ++y) {
    __global const float* a = image + y * nx;
    __global const float* r = reference + (y + sy) * nx + sx;
    // Eight products at a time; a sum per row keeps the rounding of long rows apart from the
    // total.
    float8 acc = (float8)(0.0f);
    int x = x0;
    for (; x + 8 <= x1; x += 8) acc += vload8(0, a + x) * vload8(0, r + x);
    float row = ((acc.s0 + acc.s1) + (acc.s2 + acc.s3)) + ((acc.s4 + acc.s5) + (acc.s6 + acc.s7));
    for (; x < x1; ++x) row += a[x] * r[x];
    sum += row;
  }
  result[j * get_global_size(0) + i] = sum;
}
