#pragma once
// The simulated bench's sample of two FRET populations: donor-labelled molecules with an
// acceptor at efficiencies 0.3 and 0.7 diffusing through the focus at low concentration, donor
// light on detector 0 (channel 1) and acceptor light on detector 1 (channel 2).

#include <string>

#include "libs/simbench/SimBench.h"

namespace vsk::test {

// Sets the two detectors and loads the sample; false with the bench's error text.
inline bool LoadFRETBenchSample(std::string& Error) {
  SimBench_SetDetector(0, 1, 500, 560, 0);
  SimBench_SetDetector(1, 1, 640, 710, 0);
  char error[256] = {};
  const bool ok =
      SimBench_LoadSampleText(
          "[bench]\ndark_cps = 20\nafterpulse = 0\ndead_time_ns = 0\n"
          "[species donor]\nemission_nm = 510 550\n[species acceptor]\nemission_nm = 650 700\n"
          "[diffusion low]\nmolecules = 0.01\ndiffusion_um2_s = 50\nbrightness_cps = 2e6\nspecies = donor\n"
          "acceptor = acceptor\nfret = 0.3\n"
          "[diffusion high]\nmolecules = 0.01\ndiffusion_um2_s = 50\nbrightness_cps = 2e6\nspecies = donor\n"
          "acceptor = acceptor\nfret = 0.7\n",
          error, sizeof error) == 0;
  Error = error;
  SimBench_SetBeam(0, 0, 0);
  return ok;
}

// The bench's detectors as they were before.
inline void ResetFRETBenchDetectors() {
  SimBench_SetDetector(1, 0, 400, 800, 0);
  SimBench_SetDetector(0, 1, 400, 800, 0);
}

}  // namespace vsk::test
