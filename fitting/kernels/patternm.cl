// Amplitudes of fixed patterns by weighted linear least squares.
#ifndef PATTERNM_CL
#define PATTERNM_CL

// The amplitudes sol[p] of numpat patterns (pattern p at patterns[p * stride + i]) that minimise
// Σ_i w_i·(data_i − Σ_p sol_p·pattern_p,i)² over the histl points; false when the normal
// equations have no solution.
bool patternmatch(const float* patterns, int numpat, int stride, const float* data, const float* w, int histl,
                  float* sol) {
  if (numpat < 1 || numpat > NUMPARMAX) return false;
  float M[NUMPARMAX * NUMPARMAX];
  float r[NUMPARMAX];
  for (int a = 0; a < numpat; ++a) {
    float sr = 0.0f;
    for (int i = 0; i < histl; ++i) sr += w[i] * data[i] * patterns[a * stride + i];
    r[a] = sr;
    for (int b = 0; b <= a; ++b) {
      float sm = 0.0f;
      for (int i = 0; i < histl; ++i) sm += w[i] * patterns[a * stride + i] * patterns[b * stride + i];
      M[a * NUMPARMAX + b] = sm;
    }
  }
  return cholesky(M, r, sol, numpat);
}

#endif
