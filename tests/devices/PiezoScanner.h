#pragma once
// The piezo scanner on the simulated controller library, with a data folder of its own (where its
// debug settings file would be looked for) and the scanner log collected. Its waits take no time
// until a test asks for real time.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devices/ScannerPI.h"
#include "tests/devices/PIScanLog.h"
#include "tests/devices/PreparedTags.h"
#include "tests/devices/SimulatedPIGCS2.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {

class PiezoFixture : public ::testing::Test {
 protected:
  PiezoFixture() : FDataEnv("VESKARON_DATA", FData.Path().c_str()) { NewScanner(); }

  // A new scanner (after a debug settings file was written); the short learning time keeps the
  // learning scan at one cycle, and a point measurement does not wait.
  void NewScanner() {
    Scanner.reset();
    Scanner = std::make_unique<TPIScanner>();
    Scanner->ConfigParameter().SetFloatValue("LearningTime", 0.001f);
    Scanner->ConfigParameter().SetFloatValue("AdditionalWaitingTime", 0.0f);
  }
  void Connect(bool withZ = true) {
    if (withZ) Scanner->SetScannerOptions({asUseZAxis});
    ASSERT_TRUE(Scanner->Connect(kSimDescription)) << Scanner->LastError();
  }
  // An image of `pixels` x `lines` pixels of 0.1 um from (-10, -10, 0) um, 0.1 ms per pixel.
  TScanParameter& Image(int32_t pixels = 256, int32_t lines = 16, TAxisIdent fast = aiX,
                        TAxisIdent slow = aiY) {
    TScanParameter& p = Scanner->ScanParameter();
    p = TScanParameter();
    p.StartPoint = Set3DPoint(-10e-6f, -10e-6f, 0.0f);
    p.FastAxis = fast;
    p.FastPixels = pixels;
    p.FastLength = static_cast<float>(pixels * 0.1e-6);
    p.SlowAxis = slow;
    p.SlowPixels = lines;
    p.SlowLength = static_cast<float>(lines * 0.1e-6);
    p.NumberOfFrames = 1;
    p.TimePerPixel = 1e-4f;
    return p;
  }
  std::vector<TTag> Prepare(bool expected = true) { return PrepareWithTags(*Scanner, expected); }
  // From here the waits and the waves take their real time.
  void RealTime() {
    FClock.reset();
    FSim.Set("TimeScale", "1", "");
  }
  // Waits (ten seconds at most) until the scan has ended by itself.
  void WaitForTheScanToEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (Scanner->IsScanning()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the scan does not end";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  TempFolder FData;
  ScopedEnv FDataEnv;
  SimulatedPIGCS2 FSim;
  std::unique_ptr<FakeGCSClock> FClock = std::make_unique<FakeGCSClock>();
  ScanLog FLog;
  std::unique_ptr<TPIScanner> Scanner;
};

}  // namespace vsk::test
