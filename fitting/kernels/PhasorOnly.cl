#include "phasor.cl"

// One work item per pixel of a block of lines: the pooled decay's phasor at the chosen harmonic,
// calibrated with the IRF's (the run's, or the pooled per-pixel IRF's) angle and length.
__kernel void phasor(__global const int* Decays, __global const int* IRFDecays, __global const int* BinWidths,
                     __global const TPhasorIRFData* Controls, __global float* Results, __global const float2* Tail) {
  __local TPhasorTables tables;
  const int fx = Controls->FX;
  const int fy = Controls->FY;
  // The same for every work item: nothing returns between here and the tables' barrier.
  if (Controls->NumBin <= 0 || Controls->NumBin > PHASOR_MAXBIN || fx <= 0 || fy <= 0) return;
  PhasorBinTables(BinWidths, Controls, &tables);
  const int id = get_global_id(0);
  if (id >= fx * fy) return;
  const int x = id % fx;
  const int y = id / fx;
  const float2 irf = Controls->IRFisArray > 0
                         ? PhasorIRFOfSums(PhasorOfPooled(IRFDecays, Controls, &tables, x, y), Tail)
                         : tables.IRF;
  vstore2(PhasorCalibrated(PhasorOfPooled(Decays, Controls, &tables, x, y), irf, Tail), id, Results);
}

// Pooled runs go in two passes, as the phasor sums are linear in the counts: every pixel's
// intensity and cosine and sine sums once (and its IRF's), then the box sum of the neighbourhood
// over those, instead of every work item summing all bins of all its neighbours.
// Sums: two float8 per pixel, PhasorSumsOfPixel of the decay and of the IRF.
__kernel void PhasorPixelSums(__global const int* Decays, __global const int* IRFDecays, __global const int* BinWidths,
                              __global const TPhasorIRFData* Controls, __global float8* Sums) {
  __local TPhasorTables tables;
  const int fx = Controls->FX;
  const int fy = Controls->FY;
  if (Controls->NumBin <= 0 || Controls->NumBin > PHASOR_MAXBIN || fx <= 0 || fy <= 0) return;
  PhasorBinTables(BinWidths, Controls, &tables);
  const int id = get_global_id(0);
  if (id >= fx * fy) return;
  Sums[2 * id] = PhasorSumsOfPixel(Decays + (size_t)id * PHASOR_MAXBIN, &tables);
  if (Controls->IRFisArray > 0) Sums[2 * id + 1] = PhasorSumsOfPixel(IRFDecays + (size_t)id * PHASOR_MAXBIN, &tables);
}

// The second pass: the neighbourhood's sums, the phasor and its calibration, as "phasor" gives.
__kernel void PhasorPooledSums(__global const float8* Sums, __global const TPhasorIRFData* Controls,
                               __global float* Results, __global const float2* Tail) {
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
  float8 d = (float8)(0.0f);
  float8 r = (float8)(0.0f);
  for (int j = max(y - pbl, 0); j <= min(y + pbr, fy - 1); ++j)
    for (int i = max(x - pbl, 0); i <= min(x + pbr, fx - 1); ++i) {
      const size_t p = (size_t)j * (size_t)fx + (size_t)i;
      d += Sums[2 * p];
      if (irfIsArray) r += Sums[2 * p + 1];
    }
  const float2 irf = irfIsArray ? PhasorIRFOfSums(r, Tail)
                                : (float2)(cos(Controls->IRFangle), sin(Controls->IRFangle)) / Controls->IRFlength;
  vstore2(PhasorCalibrated(d, irf, Tail), id, Results);
}
