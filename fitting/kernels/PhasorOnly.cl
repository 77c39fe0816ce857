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
