#pragma once
// Puts the bench's lasers and power optics back to their defaults after a test changed them.

#include "libs/simbench/SimBench.h"

namespace vsk::test {

inline void ResetPowerBench() {
  for (int l = 0; l < 8; ++l) {
    SimBench_SetLaser(l, l == 0, 40e6, 0, 485, 1);
    SimBench_SetAttenuator(l, 1);
    SimBench_SetShutter(l, 1);
  }
  SimBench_SetMainAttenuator(1);
  SimBench_SetPathTransmission(1);
  SimBench_SetCalibMirror(1);
}

}  // namespace vsk::test
