// Shared source of the fitting programs; its functions come with their kernels.

// The constants of a phasor run (TPhasorIRFData on the host, 36 bytes).
typedef struct {
  int NumBin;
  int PointBinning;
  int Harmonics;
  int SyncInChannels;
  int IRFisArray;
  int FX;
  int FY;
  float IRFangle;
  float IRFlength;
} TPhasorIRFData;

#define PHASOR_MAXBIN 128

// The cosine and sine of every bin centre at the run's harmonic, 0 for bins 0 and 1, which never
// count; shared by the work-group, as every pixel uses the same.
void PhasorBinTables(__global const int* widths, __global const TPhasorIRFData* c, __local float* cosT,
                     __local float* sinT) {
  const float omega = 6.28318530717958647692f * (float)c->Harmonics / (float)c->SyncInChannels;
  for (int k = get_local_id(0); k < c->NumBin; k += get_local_size(0)) {
    float start = 0.0f;
    for (int j = 0; j < k; ++j) start += (float)widths[j];
    const float a = omega * (start + 0.5f * (float)widths[k]);
    cosT[k] = k < 2 ? 0.0f : cos(a);
    sinT[k] = k < 2 ? 0.0f : sin(a);
  }
  barrier(CLK_LOCAL_MEM_FENCE);
}

// Angle and length of the phasor of the decays of the pixels (x - PBl .. x + PBr, y - PBl ..
// y + PBr) inside the block, summed; every pixel's record has 128 bins. The sums are linear in
// the counts, so the neighbourhood is summed into them directly.
void PhasorOfPooled(__global const int* decays, __global const TPhasorIRFData* c, __local const float* cosT,
                    __local const float* sinT, int x, int y, float* angle, float* length) {
  const int pb = c->PointBinning < 1 ? 1 : c->PointBinning;
  const int pbl = (pb - 1) / 2;
  const int pbr = pb - 1 - pbl;
  float intensity = 0.0f;
  float g = 0.0f;
  float s = 0.0f;
  for (int j = max(y - pbl, 0); j <= min(y + pbr, c->FY - 1); ++j)
    for (int i = max(x - pbl, 0); i <= min(x + pbr, c->FX - 1); ++i) {
      __global const int* d = decays + ((size_t)j * (size_t)c->FX + (size_t)i) * PHASOR_MAXBIN;
      for (int k = 2; k < c->NumBin; ++k) {
        const float v = (float)d[k];
        intensity += v;
        g += v * cosT[k];
        s += v * sinT[k];
      }
    }
  if (intensity < 1.0f) intensity = 1.0f;
  g /= intensity;
  s /= intensity;
  *angle = atan2(s, g);
  *length = sqrt(g * g + s * s);
}

// One pixel's intensity and cosine and sine sums over bins 2 .. numBin - 1: (I, G, S, 0).
float4 PhasorSumsOfPixel(__global const int* d, int numBin, __local const float* cosT, __local const float* sinT) {
  float intensity = 0.0f;
  float g = 0.0f;
  float s = 0.0f;
  for (int k = 2; k < numBin; ++k) {
    const float v = (float)d[k];
    intensity += v;
    g += v * cosT[k];
    s += v * sinT[k];
  }
  return (float4)(intensity, g, s, 0.0f);
}

// Angle and length of the phasor of summed (I, G, S), as PhasorOfPooled ends.
void PhasorOfSums(float4 sums, float* angle, float* length) {
  const float intensity = sums.x < 1.0f ? 1.0f : sums.x;
  const float g = sums.y / intensity;
  const float s = sums.z / intensity;
  *angle = atan2(s, g);
  *length = sqrt(g * g + s * s);
}
