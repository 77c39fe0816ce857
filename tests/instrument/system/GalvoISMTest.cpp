// The galvo instrument's ISM group on the real library: the detector array, the motorized ISM
// lens and the array's tilt mirror bound without error, the array's first channel after the
// point detectors, and the mirror's steps moving the simulated bench's spot on the array.

#include <gtest/gtest.h>

#include <cmath>

#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/GRX23Settings.h"
#include "instrument/devices/ISMLens.h"
#include "instrument/devices/InstrumentUnits.h"
#include "libs/simbench/SimBench.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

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
  for (TDevice* device : Sys().AllDeviceList())
    EXPECT_FALSE(device->HasError()) << device->GetName() << ": " << device->ErrorString();
  TGRX23ArrayAssembly* assembly = GetGRX23ArrayAssembly(Sys().GetMOU()->GetDetectionUnit());
  ASSERT_NE(assembly, nullptr);
  auto* array = dynamic_cast<TGRX23Array*>(assembly->GetDetector());
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->GetFirstTCSPCChan()->GetValue(-1), TVariant(int64_t{kISMArrayFirstInput + 1}));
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
  ASSERT_TRUE(mirror->GetPositionX()->SetValueAndWait(TVariant(int64_t{75}), 10000));
  ASSERT_TRUE(mirror->GetPositionY()->SetValueAndWait(TVariant(int64_t{-30}), 10000));
  double x = 0, y = 0;
  const bool moved = EventsUntil([&] {
    CheckForDVDCMessages();
    SimBench_ArraySpot(&x, &y);
    return std::abs(y - 10) < 1e-9 && std::abs(x + 4) < 1e-9;
  });
  EXPECT_TRUE(moved) << x << ", " << y;
  ASSERT_TRUE(mirror->GetPositionX()->SetValueAndWait(TVariant(int64_t{0}), 10000));
  ASSERT_TRUE(mirror->GetPositionY()->SetValueAndWait(TVariant(int64_t{0}), 10000));
  EXPECT_TRUE(EventsUntil([&] {
    CheckForDVDCMessages();
    SimBench_ArraySpot(&x, &y);
    return x == 0 && y == 0;
  }));
}

}  // namespace
}  // namespace vsk::test
