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

// The decays of the pixels (x - PBl .. x + PBr, y - PBl .. y + PBr) inside the block, summed per
// bin; every pixel's record has 128 bins.
void PhasorPoolDecays(__global const int* decays, __global const TPhasorIRFData* c, int x, int y,
                      float* pooled) {
  const int pb = c->PointBinning < 1 ? 1 : c->PointBinning;
  const int pbl = (pb - 1) / 2;
  const int pbr = pb - 1 - pbl;
  for (int k = 0; k < c->NumBin; ++k) pooled[k] = 0.0f;
  for (int j = max(y - pbl, 0); j <= min(y + pbr, c->FY - 1); ++j)
    for (int i = max(x - pbl, 0); i <= min(x + pbr, c->FX - 1); ++i) {
      __global const int* d = decays + ((size_t)j * (size_t)c->FX + (size_t)i) * PHASOR_MAXBIN;
      for (int k = 0; k < c->NumBin; ++k) pooled[k] += (float)d[k];
    }
}

// Angle and length of the phasor of a decay; bins 0 and 1 never count.
void PhasorOfDecay(const float* d, __global const int* widths, __global const TPhasorIRFData* c,
                   float* angle, float* length) {
  float intensity = 0.0f;
  for (int k = 2; k < c->NumBin; ++k) intensity += d[k];
  if (intensity < 1.0f) intensity = 1.0f;
  const float omega = 6.28318530717958647692f * (float)c->Harmonics / (float)c->SyncInChannels;
  float start = 0.0f;
  float g = 0.0f;
  float s = 0.0f;
  for (int k = 0; k < c->NumBin; ++k) {
    const float t = start + 0.5f * (float)widths[k];
    start += (float)widths[k];
    if (k < 2) continue;
    const float a = omega * t;
    g += d[k] * cos(a);
    s += d[k] * sin(a);
  }
  g /= intensity;
  s /= intensity;
  *angle = atan2(s, g);
  *length = sqrt(g * g + s * s);
}
