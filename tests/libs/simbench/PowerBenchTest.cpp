// The bench's power measurement: what the lasers bring through attenuators, shutters and path to
// the power meter or the diode, the meter's saturation and the diode's logarithmic converter.

#include <gtest/gtest.h>

#include <cmath>

#include "libs/simbench/SimBench.h"
#include "tests/libs/simbench/PowerBenchReset.h"

namespace vsk {
namespace {

// The tests set laser, attenuators, shutter, path and mirror through global SimBench calls, then
// compare the bench's reading with a value worked out in the test. SetUp plants a laser of 1 mW, a
// meter that ends at 0.4 mW and a diode model. The bench's state belongs to no test object, so
// TearDown restores both optics and sample text; without that, later tests would start from this
// one's settings.
class PowerBench : public ::testing::Test {
 protected:
  void SetUp() override {
    Load("[bench]\nlaser_watts = 1e-3\nmeter_max_w = 4e-4\ndiode = 60000 -3000 1e-9\n");
  }
  void TearDown() override {
    test::ResetPowerBench();
    Load("[bench]\n");
  }
  // A failed ASSERT leaves only this function, but as a fatal failure in SetUp it still keeps the
  // test body from running.
  static void Load(const char* text) {
    char error[128];
    ASSERT_EQ(SimBench_LoadSampleText(text, error, sizeof error), 0) << error;
  }
};

TEST_F(PowerBench, TheMeterReadsWhatTheOpticsLetThroughUpToItsFullScale) {
  SimBench_SetLaser(0, 1, 40e6, 0, 640, 1);
  SimBench_SetLaser(1, 0, 40e6, 0, 488, 1);
  struct Case {
    const char* name;
    double att, main, path;
    int shutter, mirror;
    double watts;
    int saturated;
  };
  const Case cases[] = {
      {"open optics beyond full scale", 1, 1, 1, 1, 1, 4e-4, 1},
      {"attenuated", 0.2, 0.5, 0.8, 1, 1, 0.2 * 0.5 * 0.8 * 1e-3, 0},
      {"shutter closed", 1, 1, 1, 0, 1, 0, 0},
      {"mirror on the diode", 0.2, 0.5, 0.8, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimBench_SetAttenuator(0, c.att);
    SimBench_SetMainAttenuator(c.main);
    SimBench_SetPathTransmission(c.path);
    SimBench_SetShutter(0, c.shutter);
    SimBench_SetCalibMirror(c.mirror);
    // Starts at -1, so a flag the call left unwritten matches neither 0 nor 1.
    int saturated = -1;
    EXPECT_NEAR(SimBench_ReadPowermeter(&saturated), c.watts, 1e-12);
    EXPECT_EQ(saturated, c.saturated);
  }
  // A second laser adds its light; one that is off adds none.
  SimBench_SetCalibMirror(1);
  SimBench_SetShutter(0, 1);
  SimBench_SetAttenuator(0, 0.1);
  SimBench_SetMainAttenuator(1);
  SimBench_SetPathTransmission(1);
  // 0.1 of 1 mW gives 0.1 mW here, and the second laser brings the sum to 0.6 mW. That is beyond
  // the meter's 0.4 mW, so the beam's power is read instead.
  const double one = SimBench_BeamPower();
  SimBench_SetLaser(1, 1, 40e6, 0, 488, 0.5);
  EXPECT_NEAR(SimBench_BeamPower(), one + 0.5e-3, 1e-12);
}

TEST_F(PowerBench, TheDiodeFollowsItsLogarithmicModelWhileTheMirrorFeedsIt) {
  SimBench_SetLaser(0, 1, 40e6, 0, 640, 1);
  SimBench_SetCalibMirror(0);
  for (double t : {1.0, 1e-2, 1e-4}) {
    SimBench_SetAttenuator(0, t);
    const double p = t * 1e-3;
    EXPECT_EQ(SimBench_ReadPowerDiode(), std::llround(60000 + 3000 * std::log(p + 1e-9))) << t;
  }
  // Dark while the meter gets the beam.
  SimBench_SetCalibMirror(1);
  // With no light, only the model's 1e-9 W stays in the logarithm: 60000 - 62169.8 rounds to
  // -2170, so a dark reading is negative.
  EXPECT_EQ(SimBench_ReadPowerDiode(), std::llround(60000 + 3000 * std::log(1e-9)));
}

TEST_F(PowerBench, TheSampleRejectsADiodeWithoutSlopeOrOffset) {
  char error[128];
  // Refused in turn: a slope of 0, two numbers where the diode takes three, and a full scale of 0
  // W.
  EXPECT_EQ(SimBench_LoadSampleText("[bench]\ndiode = 1 0 1e-9\n", error, sizeof error), -1);
  EXPECT_EQ(SimBench_LoadSampleText("[bench]\ndiode = 1 2\n", error, sizeof error), -1);
  EXPECT_EQ(SimBench_LoadSampleText("[bench]\nmeter_max_w = 0\n", error, sizeof error), -1);
}

}  // namespace
}  // namespace vsk
