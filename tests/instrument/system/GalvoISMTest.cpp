// The ISM group on the real library, of the galvo instrument and of the sample one that `make
// run` starts: the detector array, the ISM lens (motorized on the galvo instrument) and the
// array's tilt mirror bound without error, the array's first channel after the point
// detectors, the mirror's steps moving the simulated bench's spot on the array, and the beam
// splitter in front of the array sharing the bench's light between it and the point detectors.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/GRX23Settings.h"
#include "instrument/devices/ISMLens.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/PathDeviceClasses.h"
#include "libs/simbench/SimBench.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

// Every device of the loaded system bound without error, and its detector array's assembly with
// element 1 on input kISMArrayFirstInput; null when there is none.
TGRX23ArrayAssembly* BoundArrayAssembly(TSystem& System) {
  for (TDevice* device : System.AllDeviceList())
    EXPECT_FALSE(device->HasError()) << device->GetName() << ": " << device->ErrorString();
  TGRX23ArrayAssembly* assembly = GetGRX23ArrayAssembly(System.GetMOU()->GetDetectionUnit());
  auto* array = assembly != nullptr ? dynamic_cast<TGRX23Array*>(assembly->GetDetector()) : nullptr;
  if (array == nullptr) return nullptr;
  EXPECT_EQ(array->GetFirstTCSPCChan()->GetValue(-1), TVariant(int64_t{kISMArrayFirstInput + 1}));
  return assembly;
}

class GalvoISM : public SystemTest {
 protected:
  void TearDown() override {
    DestroyMessageBox();
    SimBench_SetArrayOptics(160, 0.6, 0.08, 0, 0);
    SystemTest::TearDown();
  }
};

TEST_F(GalvoISM, TheArrayGroupIsBoundAndItsMirrorMovesTheSpotOnTheBench) {
  ASSERT_NO_FATAL_FAILURE(LoadGalvoISM());
  TGRX23ArrayAssembly* assembly = BoundArrayAssembly(Sys());
  ASSERT_NE(assembly, nullptr);
  auto* lens = dynamic_cast<TISMMotorizedLens*>(assembly->GetISMLens());
  ASSERT_NE(lens, nullptr) << "the motorized lens";
  EXPECT_EQ(lens->GetFocalLength(0), 160);
  EXPECT_EQ(lens->GetFocalLength(1), 80);
  TTiltMirror* mirror = dynamic_cast<TTiltMirror*>(&SysDev("TiltMirrorISM"));
  ASSERT_NE(mirror, nullptr);

  SimBench_SetArrayOptics(160, 0.6, 0.08, 0, 0);
  SetAutomationWait(nullptr);  // the mirror moves in real time
  CreateMessageBox();
  StartMessageBox();
  // 75 steps are ten pitches along y at the 160 mm lens, -30 four along x.
  ASSERT_TRUE(mirror->GetPositionX()->SetValueAndWait(TVariant(int64_t{75}), 600000));
  ASSERT_TRUE(mirror->GetPositionY()->SetValueAndWait(TVariant(int64_t{-30}), 600000));
  double x = 0, y = 0;
  const bool moved = EventsUntil([&] {
    CheckForDVDCMessages();
    SimBench_ArraySpot(&x, &y);
    return std::abs(y - 10) < 1e-9 && std::abs(x + 4) < 1e-9;
  });
  EXPECT_TRUE(moved) << x << ", " << y;
  ASSERT_TRUE(mirror->GetPositionX()->SetValueAndWait(TVariant(int64_t{0}), 600000));
  ASSERT_TRUE(mirror->GetPositionY()->SetValueAndWait(TVariant(int64_t{0}), 600000));
  EXPECT_TRUE(EventsUntil([&] {
    CheckForDVDCMessages();
    SimBench_ArraySpot(&x, &y);
    return x == 0 && y == 0;
  }));
}

// The sample configuration's ISM group on the sample database and bus, as `make run` serves them.
class SampleISM : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
    FDVAI->LoadConfig(SampleConfigPath());
    ASSERT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();
    SetAutomationWait(nullptr);  // the nodes move in real time
    CreateMessageBox();
    StartMessageBox();
  }
  void TearDown() override {
    DestroyMessageBox();
    SimBench_SetArray(-1, 0, 400, 800);
    SimBench_SetArraySplit(-1);
    SimBench_SetLaser(7, 0, 40e6, 0, 485, 1);
    SimBench_SetDetector(0, 1, 400, 800, 0);
    SystemTest::TearDown();
  }
  // Photons of 20 ms of the bench's stream on the point detector (input 0) and on the array's
  // inputs, with a dye everywhere under the beam and no dark counts.
  std::pair<int64_t, int64_t> PointAndArrayPhotons() {
    const int32_t channels = kISMArrayFirstInput + 23;
    SimBenchStream* stream = SimBench_StreamOpen(3, 5, channels, 7, SimBench_Now());
    std::vector<uint32_t> records(1 << 20);
    int64_t point = 0, array = 0;
    const double until = SimBench_StreamTime(stream) + 0.02;
    for (int64_t n;
         (n = SimBench_StreamFill(stream, records.data(), static_cast<int64_t>(records.size()), until)) > 0;)
      for (int64_t i = 0; i < n; ++i) {
        const uint32_t r = records[static_cast<size_t>(i)];
        if (r & 0x80000000u) continue;  // markers and overflows
        const uint32_t channel = (r >> 25) & 63;
        if (channel == 0) ++point;
        if (channel >= static_cast<uint32_t>(kISMArrayFirstInput)) ++array;
      }
    SimBench_StreamClose(stream);
    return {point, array};
  }
};

TEST_F(SampleISM, TheGroupIsBoundOnItsOwnInputsAndNodes) {
  // The array's inputs follow the point detectors' and are the ones the sample unit cables it to.
  TGRX23ArrayAssembly* assembly = BoundArrayAssembly(Sys());
  ASSERT_NE(assembly, nullptr);
  EXPECT_NE(ZvSimUnitWithArray().find("array_input = " + std::to_string(kISMArrayFirstInput) + "\n"),
            std::string::npos);
  auto* lens = dynamic_cast<TISMMotorizedLens*>(assembly->GetISMLens());
  ASSERT_NE(lens, nullptr) << "the motorized lens";
  EXPECT_EQ(lens->GetFocalLength(0), 160) << "the focal length the bench's optics below take";
  TTiltMirror* mirror = dynamic_cast<TTiltMirror*>(&SysDev("TiltMirrorISM"));
  ASSERT_NE(mirror, nullptr);
  // The mirror is a device of steps on its node, which moves the bench's spot.
  SimBench_SetArrayOptics(160, 0.6, 0.08, 0, 0);
  ASSERT_TRUE(mirror->GetPositionX()->SetValueAndWait(TVariant(int64_t{-150}), 600000));
  double x = 0, y = 0;
  EXPECT_TRUE(EventsUntil([&] {
    CheckForDVDCMessages();
    SimBench_ArraySpot(&x, &y);
    return std::abs(y + 20) < 1e-9;
  })) << y;
  ASSERT_TRUE(mirror->GetPositionX()->SetValueAndWait(TVariant(int64_t{0}), 600000));
  int32_t steps = -1;
  EXPECT_EQ(DVDC_GetValueAsInt("TiltMirrorISM", "X", -1, steps), 0);
  EXPECT_EQ(steps, 0);
}

struct TSplitCase {
  const char* Name;
  int64_t Position;
  bool Point, Array;
};

class SampleISMSplitter : public SampleISM, public ::testing::WithParamInterface<TSplitCase> {};

TEST_P(SampleISMSplitter, SharesTheBenchsLightBetweenThePointDetectorsAndTheArray) {
  const TSplitCase& c = GetParam();
  char error[256];
  ASSERT_EQ(SimBench_LoadSampleText(
                "[bench]\ndark_cps = 0\n[species a]\nbrightness_cps = 2e6\n[region r]\nspecies = a\n", error,
                sizeof error),
            0)
      << error;
  // A laser that the simulated rack does not drive, the point detector on and the array cabled as
  // the sample unit does it.
  SimBench_SetLaser(7, 1, 40e6, 0, 485, 1);
  SimBench_SetDetector(0, 1, 400, 800, 0);
  SimBench_SetArray(kISMArrayFirstInput, 1, 400, 800);
  // The filters and the 1/2 - 3/4 splitter the detection path's nodes put in front of them aside:
  // the splitter in front of the array alone divides the light.
  SimBench_SetDetectorShare(0, 1);
  SimBench_SetArrayBand(400, 800);
  TDetectionUnit* detection = Sys().GetMOU()->GetDetectionUnit();
  TBeamsplitter1234_56* splitter = detection->GetBeamsplitter1234_56();
  ASSERT_NE(splitter, nullptr);
  ASSERT_TRUE(splitter->GetPosition()->SetValueAndWait(TVariant(c.Position), 600000));
  // The node tells the bench once its move is done; the writes' messages come with it.
  std::pair<int64_t, int64_t> photons;
  EXPECT_TRUE(EventsUntil([&] {
    CheckForDVDCMessages();
    photons = PointAndArrayPhotons();
    return (photons.first > 0) == c.Point && (photons.second > 0) == c.Array;
  })) << photons.first
      << " on the point detector, " << photons.second << " on the array";
  if (c.Point && c.Array) {
    // Half and half (the array's 23 elements together, its spot centred and all on it).
    const double ratio = static_cast<double>(photons.second) / static_cast<double>(photons.first);
    EXPECT_NEAR(ratio, 1.0, 0.25) << photons.first << " / " << photons.second;
  }
}

INSTANTIATE_TEST_SUITE_P(Positions, SampleISMSplitter,
                         ::testing::Values(TSplitCase{"PointDetectors", 1, true, false},
                                           TSplitCase{"Array", 2, false, true},
                                           TSplitCase{"Both", 3, true, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vsk::test
