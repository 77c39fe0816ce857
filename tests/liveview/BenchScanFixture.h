#pragma once
// The simulated instrument of the live views' whole-scan tests: the Zentavosk driver on Zvlib and
// the simulated unit, whose photons and markers come from the simulated bench with a planted
// sample, and the galvo scanner on DAQmxSim, in real time.

#include <gtest/gtest.h>

#include "devices/ScannerTovasel.h"
#include "libs/simbench/SimBench.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/engine/ZentavoskRunFixture.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {

class BenchScanFixture : public ZentavoskRunFixture {
 protected:
  BenchScanFixture() : FDataEnv("VESKARON_DATA", FData.Path().c_str()) {}

  // The bench with its random seed and the sample, and the scanner connected.
  void StartBench(const char* Seed, const char* Sample) {
    SimSet(0, "bench", "1");
    SimSet(0, "seed", Seed);
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(Sample, error, sizeof error), 0) << error;
    FSim.SetTimeScale(1.0);
    Scanner.SetScannerOptions({asUseZAxis});
    ASSERT_TRUE(Scanner.Connect("Dev1")) << Scanner.LastError();
  }

  TempFolder FData;
  ScopedEnv FDataEnv;
  SimulatedDAQmx FSim;
  TTovaselScanner Scanner;
};

}  // namespace vsk::test
