#pragma once
// The simulated bench as it starts, whatever the instrument of an earlier test told it (the
// bench is one for the whole program): its clock at real time, laser 0 on at 40 MHz and the
// others off, every attenuator, shutter and the path open, the pinhole, focus, stage and
// alignment motors at their homes.

#include "libs/simbench/SimBench.h"

namespace vsk::test {

inline void ResetBenchLightPath() {
  SimBench_SetTimeScale(1.0);
  SimBench_SetLaser(0, 1, 40e6, 0, 485, 1);
  for (int id = 1; id < 8; ++id) SimBench_SetLaser(id, 0, 40e6, 0, 485, 1);
  for (int id = 0; id < 8; ++id) {
    SimBench_SetAttenuator(id, 1);
    SimBench_SetShutter(id, 1);
  }
  SimBench_SetMainAttenuator(1);
  SimBench_SetPathTransmission(1);
  SimBench_SetPinhole(1);
  SimBench_SetFocus(0);
  SimBench_SetStage(0, 0);
  for (int motor = 0; motor < 8; ++motor) SimBench_SetAlignment(motor, 0);
  // What the detection path's simulated nodes (its filters and beam splitters) told the bench.
  for (int channel = 0; channel < 8; ++channel) SimBench_SetDetectorShare(channel, 1);
  SimBench_SetArrayBand(400, 800);
}

}  // namespace vsk::test
