// The USB removal listener: registrations by ids and kinds, removals injected as the system
// reports them, and callbacks that throw.

#include <gtest/gtest.h>

#include <stdexcept>

#include "instrument/startup/DeviceRemoval.h"

namespace vsk {
namespace {

struct Removal {
  int32_t VID;
  int32_t PID;
  std::string Serial;
  bool operator==(const Removal&) const = default;
};

class DeviceRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeDeviceRemoveListener();
    SetDeviceRemovalSourceFactory({});  // no system source: removals are injected
  }
  void TearDown() override {
    FreeDeviceRemoveListener();
    SetDeviceRemovalSourceFactory(CreateUdevRemovalSource);
  }
  TDeviceRemoveEvent Recorder(const std::string& name) {
    return [this, name](int32_t vid, int32_t pid, const std::string& serial) {
      Calls.push_back(name);
      Removals.push_back({vid, pid, serial});
    };
  }
  std::vector<std::string> Calls;
  std::vector<Removal> Removals;
};

TEST_F(DeviceRemovalTest, SerialsMatchUpperCaseWithoutUnderscores) {
  RegisterDeviceRemoveEvent(Recorder("plain"), kdZentavosk, "AB12");
  RegisterDeviceRemoveEvent(Recorder("lower"), kdZentavosk, "ab12");
  RegisterDeviceRemoveEvent(Recorder("underscore"), kdZentavosk, "AB_12");
  RegisterDeviceRemoveEvent(Recorder("other"), kdMorvi2, "");
  ASSERT_NE(DeviceRemoveListener(), nullptr);
  DeviceRemoveListener()->DeliverPath("USB#VID_2A1D&PID_0013#ab_12#{A5DCBF10-6530-11D2-901F-00C04FB951ED}");
  EXPECT_EQ(Calls, (std::vector<std::string>{"plain", "lower"}));
  EXPECT_EQ(Removals.front(), (Removal{0x2A1D, 0x13, "AB12"}));
}

TEST_F(DeviceRemovalTest, KindsRegisterTheirIds) {
  RegisterDeviceRemoveEvent(Recorder("gandevosk"), kdGandevosk, "");
  RegisterDeviceRemoveEvent(Recorder("piezo"), kdPIE727, "");
  RegisterDeviceRemoveEvent(Recorder("any"), kdAny, "");
  RegisterDeviceRemoveEvent(nullptr, 1, 2, "");  // unassigned: nothing registered
  EXPECT_EQ(DeviceRemoveListener()->Registrations().size(), 4U);
  DeviceRemoveListener()->Deliver(kMakerUSBVendorID, 0x0009, "");
  DeviceRemoveListener()->Deliver(0x1A72, 0x101E, "X");
  DeviceRemoveListener()->Deliver(0x1234, 0x5678, "");
  EXPECT_EQ(Calls, (std::vector<std::string>{"gandevosk", "any", "piezo", "any", "any"}));
}

TEST_F(DeviceRemovalTest, MalformedPathsTriggerNothing) {
  RegisterDeviceRemoveEvent(Recorder("any"), kdAny, "");
  for (const char* path : {"USB#VID_2A1D&PID_00G3#AB12#{guid}", "USB#VID_2A1D&PID_0013", "USB#VID_2A1D#AB12",
                           "USB#vid_2A1D&PID_0013#AB12", "USB#VID_0000&PID_0013#AB12", ""})
    DeviceRemoveListener()->DeliverPath(path);
  EXPECT_TRUE(Calls.empty());
}

TEST_F(DeviceRemovalTest, ThrowingCallbackIsCaughtAndTheOthersRun) {
  RegisterDeviceRemoveEvent(
      [](int32_t, int32_t, const std::string&) { throw std::runtime_error("handler failed"); }, kdAny, "");
  RegisterDeviceRemoveEvent([](int32_t, int32_t, const std::string&) { throw 42; }, kdAny, "");
  RegisterDeviceRemoveEvent(Recorder("after"), kdAny, "");
  EXPECT_NO_THROW(DeviceRemoveListener()->Deliver(0x2A1D, 0x13, "S1"));
  EXPECT_EQ(Calls, std::vector<std::string>{"after"});
}

TEST(ParseVIDPID, ReadsHexadecimalIds) {
  int32_t vid = 0;
  int32_t pid = 0;
  EXPECT_TRUE(ParseVIDPID("VID_1A72&PID_101E", vid, pid));
  EXPECT_EQ(vid, 0x1A72);
  EXPECT_EQ(pid, 0x101E);
  EXPECT_FALSE(ParseVIDPID("VID_1A72&PID_10XE", vid, pid));
  EXPECT_EQ(pid, -1);
  EXPECT_FALSE(ParseVIDPID("VID_1A72PID_101E", vid, pid));
}

TEST(RemovalFromUdev, TakesRemovedWholeDevicesOnly) {
  int32_t vid = 0;
  int32_t pid = 0;
  EXPECT_TRUE(RemovalFromUdev("remove", "usb_device", "2a1d", "0013", "", vid, pid));
  EXPECT_EQ(vid, 0x2A1D);
  EXPECT_EQ(pid, 0x13);
  EXPECT_TRUE(RemovalFromUdev("remove", "usb_device", "", "", "1a72/101e/100", vid, pid));
  EXPECT_EQ(pid, 0x101E);
  EXPECT_FALSE(RemovalFromUdev("add", "usb_device", "2a1d", "0013", "", vid, pid));  // plugging in
  EXPECT_FALSE(RemovalFromUdev("remove", "usb_interface", "2a1d", "0013", "", vid, pid));
  EXPECT_FALSE(RemovalFromUdev("remove", "usb_device", "", "", "garbage", vid, pid));
}

}  // namespace
}  // namespace vsk
