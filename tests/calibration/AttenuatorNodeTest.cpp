// The sample instrument as `make run` starts it: the attenuators' positions that the program
// writes reach the simulated bench through their nodes, and the power meter's node reads what
// the bench then lets through, so that a meter reading follows the attenuators.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <thread>

#include "calibration/AutoAlignmentSupport.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/PowerDevices.h"
#include "libs/simbench/SimBench.h"
#include "tests/calibration/CalibrationBench.h"

namespace vsk::test {
namespace {

class AttenuatorNodes : public AutoAlignmentTest {
 protected:
  void TearDown() override {
    if (FBeating) FreeTimerHold();
    ResetPowerBench();
    AutoAlignmentTest::TearDown();
  }
  // The meter's reading in W, as its field holds it (µW on the sample instrument).
  double Meter() {
    TPower* power = Sys().GetMicBody()->GetPowermeter()->GetPower();
    return align::Read(power) * double(power->OoM());
  }
  // Waits (at most two seconds) until the meter reads `watts` to its resolution of 10 nW.
  double AwaitMeter(double watts) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (std::abs(Meter() - watts) > kQuantum && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Meter();
  }
  static void Move(TAttenuator* att, int64_t position) {
    ASSERT_TRUE(align::WriteAndWait(att->GetPosition(), TVariant(position))) << att->GetName();
  }
  static constexpr double kQuantum = 1.5e-8;
  bool FBeating = false;
};

TEST_F(AttenuatorNodes, AMeterReadingFollowsTheLasersOwnAndItsUnitsMainAttenuator) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  FBeating = true;
  ASSERT_NO_FATAL_FAILURE(StartSafetyBusHeartbeat(Sys()));
  TLaserAssembly* red = Sys().GetLCUByIdx(0)->GetLaserAssemblyByIdx(0);
  TLaserAssembly* blue = Sys().GetLCUByIdx(0)->GetLaserAssemblyByIdx(1);
  TLaserAssembly* yellow = Sys().GetLCUByIdx(1)->GetLaserAssemblyByIdx(0);
  ASSERT_TRUE(red != nullptr && blue != nullptr && yellow != nullptr);
  ASSERT_EQ(red->Wavelength(wtNominal), 640);
  // Only the 640 nm laser lights the bench, at 30 % of the sample's 1 mW: within the meter's
  // 0.5 mW full scale.
  ASSERT_TRUE(align::WriteAndWait(red->GetLaserHead()->GetLaserIntensity(), TVariant(30.0)));
  ASSERT_TRUE(align::WriteAndWait(red->GetLaserHead()->GetLaserEnabled(), TVariant(true)));
  // Its unit's shutter, a node of the bus, lets it through to the meter.
  ASSERT_TRUE(align::WriteAndWait(Sys().GetLCUByIdx(0)->GetShutter()->GetEnabled(), TVariant(true)));
  // The driver takes the writes on its own thread and then tells the bench.
  const auto start = std::chrono::steady_clock::now();
  while (SimBench_LaserEmits(0) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    QCoreApplication::processEvents();
    CheckForDVDCMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(SimBench_LaserEmits(0));
  const double open = 0.3e-3;
  EXPECT_NEAR(AwaitMeter(open), open, kQuantum) << "the attenuators start open";

  struct Case {
    int64_t Own, Main, OtherOwn, OtherMain;
    double Fraction;
  } cases[] = {
      {5, 11, 11, 11, 5.0 / 11},  // its own attenuator
      {11, 4, 11, 11, 4.0 / 11},  // its unit's main attenuator
      {6, 8, 11, 11, 6.0 / 11 * 8.0 / 11},
      {11, 11, 0, 0, 1},   // the other laser's and the other unit's attenuators
      {0, 11, 11, 11, 0},  // closed: the minimum passes nothing
      {11, 0, 11, 11, 0},
      {11, 11, 11, 11, 1},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(Move(red->GetAttenuator(), c.Own));
    ASSERT_NO_FATAL_FAILURE(Move(red->GetMainAttenuator(), c.Main));
    ASSERT_NO_FATAL_FAILURE(Move(blue->GetAttenuator(), c.OtherOwn));
    ASSERT_NO_FATAL_FAILURE(Move(yellow->GetMainAttenuator(), c.OtherMain));
    EXPECT_NEAR(AwaitMeter(open * c.Fraction), open * c.Fraction, kQuantum)
        << c.Own << " " << c.Main << " " << c.OtherOwn << " " << c.OtherMain;
  }
  ASSERT_TRUE(align::WriteAndWait(red->GetLaserHead()->GetLaserEnabled(), TVariant(false)));
  EXPECT_NEAR(AwaitMeter(0), 0, kQuantum) << "the laser off";
}

}  // namespace
}  // namespace vsk::test
