#include "phasor.cl"

// One work item per pixel of a block of lines: the pooled decay's phasor at the chosen harmonic,
// calibrated with the IRF's (the run's, or the pooled per-pixel IRF's) angle and length.
__kernel void phasor(__global const int* Decays, __global const int* IRFDecays, __global const int* BinWidths,
                     __global const TPhasorIRFData* Controls, __global float* Results) {
  __local float cosT[PHASOR_MAXBIN];
  __local float sinT[PHASOR_MAXBIN];
  const int fx = Controls->FX;
  const int fy = Controls->FY;
  // The same for every work item: nothing returns between here and the tables' barrier.
  if (Controls->NumBin <= 0 || Controls->NumBin > PHASOR_MAXBIN || fx <= 0 || fy <= 0) return;
  PhasorBinTables(BinWidths, Controls, cosT, sinT);
  const int id = get_global_id(0);
  if (id >= fx * fy) return;
  const int x = id % fx;
  const int y = id / fx;
  float irfAngle = Controls->IRFangle;
  float irfLength = Controls->IRFlength;
  if (Controls->IRFisArray > 0) {
    PhasorOfPooled(IRFDecays, Controls, cosT, sinT, x, y, &irfAngle, &irfLength);
    // An IRF without photons calibrates nothing.
    if (!(irfLength > 0.0f)) {
      irfAngle = 0.0f;
      irfLength = 1.0f;
    }
  }
  float angle;
  float length;
  PhasorOfPooled(Decays, Controls, cosT, sinT, x, y, &angle, &length);
  const float a = angle - irfAngle;
  const float m = length / irfLength;
  Results[2 * id] = m * cos(a);
  Results[2 * id + 1] = m * sin(a);
}

// Pooled runs go in two passes, as the phasor sums are linear in the counts: every pixel's
// intensity and cosine and sine sums once (and its IRF's), then the box sum of the neighbourhood
// over those, instead of every work item summing all bins of all its neighbours.
// Sums: two float4 per pixel, (I, G, S, 0) of the decay and of the IRF.
__kernel void PhasorPixelSums(__global const int* Decays, __global const int* IRFDecays, __global const int* BinWidths,
                              __global const TPhasorIRFData* Controls, __global float4* Sums) {
  __local float cosT[PHASOR_MAXBIN];
  __local float sinT[PHASOR_MAXBIN];
  const int fx = Controls->FX;
  const int fy = Controls->FY;
  if (Controls->NumBin <= 0 || Controls->NumBin > PHASOR_MAXBIN || fx <= 0 || fy <= 0) return;
  PhasorBinTables(BinWidths, Controls, cosT, sinT);
  const int id = get_global_id(0);
  if (id >= fx * fy) return;
  Sums[2 * id] = PhasorSumsOfPixel(Decays + (size_t)id * PHASOR_MAXBIN, Controls->NumBin, cosT, sinT);
  if (Controls->IRFisArray > 0)
    Sums[2 * id + 1] = PhasorSumsOfPixel(IRFDecays + (size_t)id * PHASOR_MAXBIN, Controls->NumBin, cosT, sinT);
}

// The second pass: the neighbourhood's sums, the phasor and its calibration, as "phasor" gives.
__kernel void PhasorPooledSums(__global const float4* Sums, __global const TPhasorIRFData* Controls,
                               __global float* Results) {
  const int fx = Controls->FX;
  const int fy = Controls->FY;
  if (Controls->NumBin <= 0 || Controls->NumBin > PHASOR_MAXBIN || fx <= 0 || fy <= 0) return;
  const int id = get_global_id(0);
  if (id >= fx * fy) return;
  const int x = id % fx;
  const int y = id / fx;
  const int pb = Controls->PointBinning < 1 ? 1 : Controls->PointBinning;
  const int pbl = (pb - 1) / 2;
  const int pbr = pb - 1 - pbl;
  const bool irfIsArray = Controls->IRFisArray > 0;
  float4 d = (float4)(0.0f);
  float4 r = (float4)(0.0f);
  for (int j = max(y - pbl, 0); j <= min(y + pbr, fy - 1); ++j)
    for (int i = max(x - pbl, 0); i <= min(x + pbr, fx - 1); ++i) {
      const size_t p = (size_t)j * (size_t)fx + (size_t)i;
      d += Sums[2 * p];
      if (irfIsArray) r += Sums[2 * p + 1];
    }
  float irfAngle = Controls->IRFangle;
  float irfLength = Controls->IRFlength;
  if (irfIsArray) {
    PhasorOfSums(r, &irfAngle, &irfLength);
    if (!(irfLength > 0.0f)) {
      irfAngle = 0.0f;
      irfLength = 1.0f;
    }
  }
  float angle;
  float length;
  PhasorOfSums(d, &angle, &length);
  const float a = angle - irfAngle;
  const float m = length / irfLength;
  Results[2 * id] = m * cos(a);
  Results[2 * id + 1] = m * sin(a);
}
