#pragma once
// The simulated bench's samples of two FRET populations: donor-labelled molecules with an
// acceptor diffusing through the focus at low concentration, donor light on detector 0 (channel
// 1) and acceptor light on detector 1 (channel 2); in the second over planted backgrounds.

#include <string>

#include "libs/simbench/SimBench.h"

namespace vsk::test {

// Loads the sample text with the beam at the centre; false with the bench's error text.
inline bool LoadBenchSampleText(const std::string& Text, std::string& Error) {
  char error[256] = {};
  const bool ok = SimBench_LoadSampleText(Text.c_str(), error, sizeof error) == 0;
  Error = error;
  SimBench_SetBeam(0, 0, 0);
  return ok;
}

// Efficiencies 0.3 and 0.7: sets the two detectors and loads the sample.
inline bool LoadFRETBenchSample(std::string& Error) {
  SimBench_SetDetector(0, 1, 500, 560, 0);
  SimBench_SetDetector(1, 1, 640, 710, 0);
  return LoadBenchSampleText(
      "[bench]\ndark_cps = 20\nafterpulse = 0\ndead_time_ns = 0\n"
      "[species donor]\nemission_nm = 510 550\n[species acceptor]\nemission_nm = 650 700\n"
      "[diffusion low]\nmolecules = 0.01\ndiffusion_um2_s = 50\nbrightness_cps = 2e6\nspecies = donor\n"
      "acceptor = acceptor\nfret = 0.3\n"
      "[diffusion high]\nmolecules = 0.01\ndiffusion_um2_s = 50\nbrightness_cps = 2e6\nspecies = donor\n"
      "acceptor = acceptor\nfret = 0.7\n",
      Error);
}

// The planted backgrounds of LoadFRETBackgroundSample, counts per second: background dyes
// everywhere in the sample, each in the band of one detector.
inline constexpr double kPlantedDonorBackground = 8000, kPlantedFRETBackground = 12000,
                        kPlantedAcceptorBackground = 4000;

// Efficiencies 0.2 and 0.7 of bright, fast molecules, few enough that their light between bursts
// stays about 1 % of the backgrounds, over the planted backgrounds, without dark counts; a third
// detector (channel 3) sees the acceptor channel's background alone.
inline bool LoadFRETBackgroundSample(std::string& Error) {
  SimBench_SetDetector(0, 1, 500, 560, 0);
  SimBench_SetDetector(1, 1, 640, 710, 0);
  SimBench_SetDetector(2, 1, 400, 450, 0);
  const auto dye = [](const char* Name, const char* Band, double Cps) {
    return std::string("[species ") + Name + "]\nemission_nm = " + Band +
           "\nbrightness_cps = " + std::to_string(Cps) + "\n";
  };
  return LoadBenchSampleText(
      "[bench]\ndark_cps = 0\nafterpulse = 0\ndead_time_ns = 0\n"
      "[species donor]\nemission_nm = 510 550\n[species acceptor]\nemission_nm = 650 700\n" +
          dye("dd", "510 550", kPlantedDonorBackground) + dye("ad", "650 700", kPlantedFRETBackground) +
          dye("aa", "410 440", kPlantedAcceptorBackground) +
          "[region buffer]\nshape = all\nspecies = dd 1\nspecies = ad 1\nspecies = aa 1\n"
          "[diffusion low]\nmolecules = 0.005\ndiffusion_um2_s = 50\nbrightness_cps = 1e6\nspecies = donor\n"
          "acceptor = acceptor\nfret = 0.2\n"
          "[diffusion high]\nmolecules = 0.005\ndiffusion_um2_s = 50\nbrightness_cps = 1e6\nspecies = donor\n"
          "acceptor = acceptor\nfret = 0.7\n",
      Error);
}

// The bench's detectors as they were before.
inline void ResetFRETBenchDetectors() {
  SimBench_SetDetector(2, 0, 400, 800, 0);
  SimBench_SetDetector(1, 0, 400, 800, 0);
  SimBench_SetDetector(0, 1, 400, 800, 0);
}

}  // namespace vsk::test
