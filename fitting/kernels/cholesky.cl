// Cholesky solver of the small normal equations of the fitting kernels.
#ifndef CHOLESKY_CL
#define CHOLESKY_CL

#ifndef NUMPARMAX
#define NUMPARMAX 18
#endif

// Solves A·x = b for a symmetric positive definite A of dimension dim, stored by rows of
// NUMPARMAX floats; only the lower triangle is read. A and b are scaled and overwritten by the
// factor. False when there is no solution (dimension out of range, or a pivot too small).
bool cholesky(float* A, float* b, float* x, int dim) {
  if (dim < 1 || dim > NUMPARMAX) return false;
  float scale = fabs(A[0]);
  for (int i = 0; i < dim; ++i) scale = fmax(scale, fabs(A[i * NUMPARMAX + i]));
  scale = clamp(scale, 1e-6f, 1e6f);
  const float inv = 1.0f / scale;
  for (int i = 0; i < dim; ++i) {
    b[i] *= inv;
    for (int j = 0; j <= i; ++j) A[i * NUMPARMAX + j] *= inv;
  }
  for (int i = 0; i < dim; ++i) {
    for (int j = 0; j <= i; ++j) {
      float s = A[i * NUMPARMAX + j];
      for (int n = 0; n < j; ++n) s -= A[i * NUMPARMAX + n] * A[j * NUMPARMAX + n];
      if (j < i) {
        const float d = A[j * NUMPARMAX + j];
        if (!(fabs(d) > 1e-6f)) return false;
        A[i * NUMPARMAX + j] = s / d;
      } else {
        if (!(s > -1e-6f)) return false;
        A[i * NUMPARMAX + i] = sqrt(fmax(s, 0.0f));
      }
    }
  }
  // L·y = b, then Lᵀ·x = y; a zero diagonal (a semi-definite matrix) has no solution either.
  for (int i = 0; i < dim; ++i) {
    const float d = A[i * NUMPARMAX + i];
    if (!(fabs(d) > 1e-6f)) return false;
    float s = b[i];
    for (int n = 0; n < i; ++n) s -= A[i * NUMPARMAX + n] * x[n];
    x[i] = s / d;
  }
  for (int i = dim - 1; i >= 0; --i) {
    float s = x[i];
    for (int n = i + 1; n < dim; ++n) s -= A[n * NUMPARMAX + i] * x[n];
    x[i] = s / A[i * NUMPARMAX + i];
  }
  return true;
}

#endif
