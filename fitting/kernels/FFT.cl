// One radix-2 transform per image line: work item id transforms line id (NyPow values from
// id * NyPow) in private arrays and writes the unnormalised spectrum. The forward transform has
// the exponent +i*2*pi*k*n/N, the back transform -i; the resolution estimate reads only the real
// part, which both directions share for real lines.
#define MAXPICSIZE 4096

typedef struct {
  int NyPow;      // transform length, a power of two
  int NumBits;    // log2 NyPow
  int BackTrafo;  // 1: back transform
  int Specials;
} TFFTControls;

__kernel void fourier(__global const float* InArrayRe, __global const float* InArrayIm,
                      __global float* OutArrayRe, __global float* OutArrayIm,
                      __global const TFFTControls* Controls) {
  const int n = Controls->NyPow;
  if (n <= 0 || n > MAXPICSIZE) return;
  const int bits = Controls->NumBits;
  const size_t base = (size_t)get_global_id(0) * (size_t)n;
  float re[MAXPICSIZE];
  float im[MAXPICSIZE];
  for (int i = 0; i < n; ++i) {
    int r = 0;
    int v = i;
    for (int b = 0; b < bits; ++b) {
      r = (r << 1) | (v & 1);
      v >>= 1;
    }
    re[r] = InArrayRe[base + i];
    im[r] = InArrayIm[base + i];
  }
  const float sign = Controls->BackTrafo == 1 ? -1.0f : 1.0f;
  for (int span = 2; span <= n; span <<= 1) {
    const int halfSpan = span >> 1;
    const float omega = sign * 6.28318530717958647692f / (float)span;
    const float s = sin(0.5f * omega);
    const float t1 = 2.0f * s * s;
    const float t2 = sin(omega);
    float wr = 1.0f;
    float wi = 0.0f;
    for (int m = 0; m < halfSpan; ++m) {
      for (int k = m; k < n; k += span) {
        const int j = k + halfSpan;
        const float tr = wr * re[j] - wi * im[j];
        const float ti = wr * im[j] + wi * re[j];
        re[j] = re[k] - tr;
        im[j] = im[k] - ti;
        re[k] += tr;
        im[k] += ti;
      }
      const float w = wr;
      wr = wr - (t1 * wr + t2 * wi);
      wi = wi - (t1 * wi - t2 * w);
    }
  }
  for (int i = 0; i < n; ++i) {
    OutArrayRe[base + i] = re[i];
    OutArrayIm[base + i] = im[i];
  }
}
