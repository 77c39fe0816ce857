#include "phasor.cl"

// One work item per pixel of a block of lines: the pooled decay's phasor at the chosen harmonic,
// calibrated with the IRF's (the run's, or the pooled per-pixel IRF's) angle and length.
__kernel void phasor(__global const int* Decays, __global const int* IRFDecays, __global const int* BinWidths,
                     __global const TPhasorIRFData* Controls, __global float* Results) {
  const int fx = Controls->FX;
  const int fy = Controls->FY;
  if (Controls->NumBin <= 0 || Controls->NumBin > PHASOR_MAXBIN || fx <= 0 || fy <= 0) return;
  const int id = get_global_id(0);
  if (id >= fx * fy) return;
  const int x = id % fx;
  const int y = id / fx;
  float pooled[PHASOR_MAXBIN];
  float irfAngle = Controls->IRFangle;
  float irfLength = Controls->IRFlength;
  if (Controls->IRFisArray > 0) {
    PhasorPoolDecays(IRFDecays, Controls, x, y, pooled);
    PhasorOfDecay(pooled, BinWidths, Controls, &irfAngle, &irfLength);
    // An IRF without photons calibrates nothing.
    if (!(irfLength > 0.0f)) {
      irfAngle = 0.0f;
      irfLength = 1.0f;
    }
  }
  PhasorPoolDecays(Decays, Controls, x, y, pooled);
  float angle;
  float length;
  PhasorOfDecay(pooled, BinWidths, Controls, &angle, &length);
  const float a = angle - irfAngle;
  const float m = length / irfLength;
  Results[2 * id] = m * cos(a);
  Results[2 * id + 1] = m * sin(a);
}
