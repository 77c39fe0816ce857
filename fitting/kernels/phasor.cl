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
#define PHASOR_VECTORS (PHASOR_MAXBIN / 8)

// What every pixel of a run uses alike, shared by the work-group: per bin the cosine and sine of
// its centre at the run's harmonic, of photons spread evenly over it (0 for the two first bins,
// whose photons' phasor PhasorTail gives), and whether it counts (the bins beyond NumBin never
// do: all three are 0 there), so that a pixel's sums run over whole vectors of bins; and
// the run's IRF calibration as (cos, sin) of its angle over its length.
typedef struct {
  float8 Cos[PHASOR_VECTORS];
  float8 Sin[PHASOR_VECTORS];
  float8 Counts[PHASOR_VECTORS];
  float2 IRF;
} TPhasorTables;

void PhasorBinTables(__global const int* widths, __global const TPhasorIRFData* c, __local TPhasorTables* t) {
  __local float* cosT = (__local float*)t->Cos;
  __local float* sinT = (__local float*)t->Sin;
  __local float* countT = (__local float*)t->Counts;
  const float omega = 6.28318530717958647692f * (float)c->Harmonics / (float)c->SyncInChannels;
  for (int k = get_local_id(0); k < PHASOR_MAXBIN; k += get_local_size(0)) {
    const bool counts = k < c->NumBin;
    float start = 0.0f;
    if (counts)
      for (int j = 0; j < k; ++j) start += (float)widths[j];
    const float a = counts ? omega * (start + 0.5f * (float)widths[k]) : 0.0f;
    // Photons spread evenly over the bin: the phasor of its centre, shortened by sin(x) / x.
    const float x = 0.5f * omega * (float)widths[k];
    const float spread = fabs(x) < 1e-4f ? 1.0f - x * x / 6.0f : sin(x) / x;
    // The two first bins' photons take the tail's phasor (PhasorTail).
    cosT[k] = counts && k >= 2 ? cos(a) * spread : 0.0f;
    sinT[k] = counts && k >= 2 ? sin(a) * spread : 0.0f;
    countT[k] = counts ? 1.0f : 0.0f;
  }
  if (get_local_id(0) == 0) t->IRF = (float2)(cos(c->IRFangle), sin(c->IRFangle)) / c->IRFlength;
  barrier(CLK_LOCAL_MEM_FENCE);
}

float PhasorSum8(float8 v) {
  const float4 a = v.lo + v.hi;
  const float2 b = a.lo + a.hi;
  return b.x + b.y;
}

// One pixel's record of 128 bins: (I, G, S, N0, N1, 0, 0, 0), its intensity and cosine and sine
// sums over the bins that count, eight bins at a time, and the photons of its two first bins.
float8 PhasorSumsOfPixel(__global const int* d, __local const TPhasorTables* t) {
  float8 n = (float8)(0.0f);
  float8 g = (float8)(0.0f);
  float8 s = (float8)(0.0f);
  for (int k = 0; k < PHASOR_VECTORS; ++k) {
    const float8 v = convert_float8(vload8(k, d));
    n += v * t->Counts[k];
    g += v * t->Cos[k];
    s += v * t->Sin[k];
  }
  return (float8)(PhasorSum8(n), PhasorSum8(g), PhasorSum8(s), (float)d[0], (float)d[1], 0.0f, 0.0f, 0.0f);
}

// The summed sums of the pixels (x - PBl .. x + PBr, y - PBl .. y + PBr) inside the block;
// every pixel's record has 128 bins. The sums are linear in the counts, so the neighbourhood is
// summed into them directly.
float8 PhasorOfPooled(__global const int* decays, __global const TPhasorIRFData* c, __local const TPhasorTables* t,
                      int x, int y) {
  const int pb = c->PointBinning < 1 ? 1 : c->PointBinning;
  const int pbl = (pb - 1) / 2;
  const int pbr = pb - 1 - pbl;
  float8 sums = (float8)(0.0f);
  for (int j = max(y - pbl, 0); j <= min(y + pbr, c->FY - 1); ++j)
    for (int i = max(x - pbl, 0); i <= min(x + pbr, c->FX - 1); ++i)
      sums += PhasorSumsOfPixel(decays + ((size_t)j * (size_t)c->FX + (size_t)i) * PHASOR_MAXBIN, t);
  return sums;
}

// The tail's table of the run (TTailPhasor on the host): (g, s) per photon of the two first bins
// at PHASOR_TAIL_INTERVALS + 1 points of ln(N0 / N1) from -PHASOR_TAIL_RANGE to PHASOR_TAIL_RANGE.
#define PHASOR_TAIL_INTERVALS 512
#define PHASOR_TAIL_RANGE 18.0f

// The cosine and sine sums (G, S) of summed sums: theirs with the tail's of N0 and N1 photons.
float2 PhasorTail(float8 sums, __global const float2* tail) {
  const float n = sums.s3 + sums.s4;
  if (!(n > 0.0f)) return sums.s12;
  const float x = clamp(log((sums.s3 + 0.5f) / (sums.s4 + 0.5f)), -PHASOR_TAIL_RANGE, PHASOR_TAIL_RANGE);
  const float at = (x + PHASOR_TAIL_RANGE) * (PHASOR_TAIL_INTERVALS / (2 * PHASOR_TAIL_RANGE));
  const int i = min((int)at, PHASOR_TAIL_INTERVALS - 1);
  const float f = at - (float)i;
  return sums.s12 + n * (tail[i] + f * (tail[i + 1] - tail[i]));
}

// The calibration by summed IRF sums: (cos, sin) of its phasor's angle over its length; an IRF
// without photons calibrates nothing.
float2 PhasorIRFOfSums(float8 irf, __global const float2* tail) {
  const float intensity = irf.s0 < 1.0f ? 1.0f : irf.s0;
  const float2 p = PhasorTail(irf, tail) / intensity;
  const float squared = dot(p, p);
  return squared > 0.0f ? p / squared : (float2)(1.0f, 0.0f);
}

// The phasor (g, s) of summed sums, at least one photon, turned back by the IRF's angle and
// divided by its length: m / L (cos(phi - a), sin(phi - a)) without the angles themselves.
float2 PhasorCalibrated(float8 sums, float2 irf, __global const float2* tail) {
  const float intensity = sums.s0 < 1.0f ? 1.0f : sums.s0;
  const float2 p = PhasorTail(sums, tail) / intensity;
  return (float2)(p.x * irf.x + p.y * irf.y, p.y * irf.x - p.x * irf.y);
}
