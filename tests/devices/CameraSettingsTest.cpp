// The per-camera settings store: what is restored at start-up, in which order, and what is kept
// when the hardware is closed.

#include "devices/CameraSettings.h"

#include <gtest/gtest.h>

#include "devices/FakeCamera.h"
#include "tests/devices/TestCamera.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::TTestCamera;

// Each test gets its own store on a settings file in a temporary folder, made known to the camera
// code before the test and withdrawn after it. `folder` is declared before `settings`, so the
// store is destroyed first and can still write its file into an existing folder.
class CameraSettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = std::make_unique<TSettingsManager>(File());
    SetCameraSettingsStore(settings.get());
    CreateCameraSettings();
  }
  // Withdraws the store while `settings` still owns it, so the registered pointer never outlives
  // the object when the fixture's members are destroyed.
  void TearDown() override {
    DestroyCameraSettings();
    SetCameraSettingsStore(nullptr);
  }
  std::string File() const { return (folder.Path() / "DefaultSettings.xml").string(); }
  // Frees the store (which writes its file) and opens it again.
  void Reopen() {
    DestroyCameraSettings();
    // The old store goes before the new one is built. Assigning over it directly would construct
    // the new store first, before the old one had written its file.
    settings.reset();
    settings = std::make_unique<TSettingsManager>(File());
    SetCameraSettingsStore(settings.get());
  }
  test::TempFolder folder;
  std::unique_ptr<TSettingsManager> settings;
};

// Keeps the parameter of each write and drops its value. Repeated writes stay in the list, so a
// comparison also catches a parameter restored twice.
std::vector<TCamParameter> Order(const TTestCamera& c) {
  std::vector<TCamParameter> order;
  for (const auto& [p, v] : c.Writes) order.push_back(p);
  return order;
}

TEST_F(CameraSettingsStore, FreshSettingsAreRestoredInOrderExceptExposureAndGainOfTheFocusCamera) {
  TTestCamera pinhole, focus;
  pinhole.Connect("");
  focus.Connect("");
  // Both cameras are of the same class, so only their place in the roles tells them apart: the
  // third place makes `focus` the focus camera.
  InitCameras(TCameraRoles{&pinhole, nullptr, &focus, nullptr});
  // Each automatic switch comes before the value it governs, and the transfer rate before the
  // frame rate.
  EXPECT_EQ(Order(pinhole),
            (std::vector<TCamParameter>{cpAutoFramesPerSecond, cpGainBoost, cpTransferRate, cpFramesPerSecond,
                                        cpAutoIntegrationTime, cpIntegrationTime, cpAutoGain, cpGain,
                                        cpMirrorX, cpMirrorY}));
  // Four of the ten writes are missing here: exposure, gain and the automatic switches of both.
  EXPECT_EQ(Order(focus), (std::vector<TCamParameter>{cpAutoFramesPerSecond, cpGainBoost, cpTransferRate,
                                                      cpFramesPerSecond, cpMirrorX, cpMirrorY}));
  // The defaults of the table.
  EXPECT_FLOAT_EQ(pinhole.Values[cpFramesPerSecond], 10);
  EXPECT_FLOAT_EQ(pinhole.Values[cpGain], 100);
  EXPECT_FLOAT_EQ(pinhole.Values[cpIntegrationTime], 1);
  EXPECT_FLOAT_EQ(pinhole.Values[cpTransferRate], 10);
  EXPECT_FLOAT_EQ(pinhole.Values[cpAutoGain], 1);
  EXPECT_FLOAT_EQ(pinhole.Values[cpAutoIntegrationTime], 1);
  EXPECT_FLOAT_EQ(pinhole.Values[cpAutoFramesPerSecond], 0);
  ASSERT_NE(CameraSettingsByCamera(&focus), nullptr);
  EXPECT_EQ(CameraSettingsByCamera(&focus)->CamName(), "FocusCamera");
  EXPECT_EQ(CameraSettingsByCamera(nullptr), nullptr);

  // A second start-up for the same camera objects restores nothing.
  pinhole.Writes.clear();
  InitCameras(TCameraRoles{&pinhole, nullptr, &focus, nullptr});
  EXPECT_TRUE(pinhole.Writes.empty());
}

TEST_F(CameraSettingsStore, StoredSettingsSurviveTheProgramAndAutomaticValuesAreNotKept) {
  {
    TTestCamera side;
    side.Connect("");
    InitCameras(TCameraRoles{nullptr, nullptr, nullptr, &side});
    // Both automatics are off at the first save, so gain 40 and integration time 25 count as the
    // user's own values and are stored.
    side.SetGain(40);
    side.SetIntegrationTime(25);
    side.SetTransferRate(86.6f);
    side.SetMirrorY(true);
    side.SetAutoIntegrationTime(false);
    side.SetAutoGain(false);
    SaveCameras(TCameraRoles{nullptr, nullptr, nullptr, &side});
    // Later the automatic gain is on and sets a gain of its own: the stored gain stays 40.
    side.SetAutoGain(true);
    side.SetGain(77);
    SaveCameras(TCameraRoles{nullptr, nullptr, nullptr, &side});
  }
  Reopen();
  TTestCamera side;
  side.Connect("");
  InitCameras(TCameraRoles{nullptr, nullptr, nullptr, &side});
  EXPECT_FLOAT_EQ(side.Values[cpGain], 40);
  EXPECT_FLOAT_EQ(side.Values[cpIntegrationTime], 25);
  // The transfer rate is kept as a rounded whole number: 86.6 comes back as 87, where cutting off
  // would give 86.
  EXPECT_FLOAT_EQ(side.Values[cpTransferRate], 87);
  EXPECT_FLOAT_EQ(side.Values[cpMirrorY], 1);
  // The second save did store the switch itself; only the gain of 77 that went with it was left
  // out.
  EXPECT_FLOAT_EQ(side.Values[cpAutoGain], 1);
  EXPECT_FLOAT_EQ(side.Values[cpAutoIntegrationTime], 0);
}

TEST_F(CameraSettingsStore, FakeCameraIsNeverStored) {
  {
    TFakeCamera fake;
    fake.Connect("");
    // The fake camera takes the pinhole place, the same one the real camera fills after reopening,
    // so any stored value of it would show up there.
    InitCameras(TCameraRoles{&fake, nullptr, nullptr, nullptr});
    SaveCameras(TCameraRoles{&fake, nullptr, nullptr, nullptr});
  }
  Reopen();
  TTestCamera pinhole;
  pinhole.Connect("");
  InitCameras(TCameraRoles{&pinhole, nullptr, nullptr, nullptr});
  // Still the defaults, not the fake camera's values (frame rate 10 either way; gain 1 there).
  EXPECT_FLOAT_EQ(pinhole.Values[cpGain], 100);
  EXPECT_FLOAT_EQ(pinhole.Values[cpTransferRate], 10);
}

TEST_F(CameraSettingsStore, WithoutAStoreNothingIsRestored) {
  // `SetUp` has already installed a store and created the settings, so this covers a store
  // withdrawn afterwards. The camera then gets no writes and has no settings entry either.
  SetCameraSettingsStore(nullptr);
  TTestCamera pinhole;
  InitCameras(TCameraRoles{&pinhole, nullptr, nullptr, nullptr});
  EXPECT_TRUE(pinhole.Writes.empty());
  EXPECT_EQ(CameraSettingsByCamera(&pinhole), nullptr);
}

}  // namespace
}  // namespace vsk
