// The message builders of the back-ends, and values a device reports for array entries.

#include "libs/devicecontrol/MessageBox.h"
#include "tests/libs/devicecontrol/ModelFixture.h"

namespace dvdctest {
namespace {

using MessageModelTest = ModelTest;

// The last argument decides the type: request id -1 means no request and gives an alarm, while id
// 0 already counts as a request and gives an error.
TEST_F(MessageModelTest, DeviceErrorsAreErrorsForRequestsAndAlarmsOtherwise) {
  dvdc::PostDeviceError("Laser", "Power", -10007, -1, -1);
  dvdc::PostDeviceError("Laser", "", -5, 2, 0);
  dvdc::PostTransactionFinished(42);
  const auto m = PopAll();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].Type, mtAlarm);
  EXPECT_EQ(m[0].Code, -10007);
  EXPECT_EQ(m[0].VType, vtString);
  EXPECT_EQ(m[0].Value, std::vector<uint8_t>{0}) << "an empty text of one byte";
  EXPECT_EQ(m[1].Type, mtError);
  EXPECT_EQ(m[1].ArrayIndex, 2);
  EXPECT_EQ(m[1].Field, "");
  EXPECT_EQ(m[2].Type, mtTransactionFinished);
  EXPECT_EQ(m[2].RequestID, 42);
  EXPECT_EQ(m[2].VSize, 0);
  EXPECT_TRUE(m[2].Value.empty());
}

TEST_F(MessageModelTest, NamesAndValuesAreCopiedAtPosting) {
  std::string device = "Stage", field = "Pos\xC3\xA4";  // UTF-8 inside, Windows-1252 outside
  // The empty text still yields VSize 1, because the size of a text includes its zero byte.
  dvdc::PostStringChange(device, field, "", -1, 7);
  // Both strings change before the record is popped, so a record that merely pointed at them would
  // show "changed" below.
  device.assign("changed");
  field.assign("changed");
  const auto m = PopAll();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].Device, "Stage");
  // The two UTF-8 bytes C3 A4 have become the single byte E4.
  EXPECT_EQ(m[0].Field, "Pos\xE4");
  EXPECT_EQ(m[0].VSize, 1);
}

// Index 2 is accepted although Count holds 0, so the current value of Count is not the limit; 7
// lies beyond its MaxValue of 3.
TEST_F(MessageModelTest, ArrayValuesFromTheDeviceNeedAValidIndex) {
  auto& wheel = AddDevice(
      "<Device Name=\"Wheel\"><Fields>"
      "<Field Name=\"Count\" type=\"Int\" ftype=\"Main\" Value=\"0\" MinValue=\"0\" MaxValue=\"3\"/>"
      "<Field Name=\"Steps\" type=\"Int\" ftype=\"Main\" ArrayIndex=\"Count\"/>"
      "</Fields></Device>");
  dvdc::TFieldEntry& steps = *wheel.GetFieldByName("Steps");
  const int32_t v = 250;
  steps.SetValue(&v, 4, 2, 9, true);
  steps.SetValue(&v, 4, 7, 10, true);   // the answer to a request: reported
  steps.SetValue(&v, 4, -1, -1, true);  // sent by the node on its own: dropped silently
  const auto m = PopAll();
  // Three reports leave two records: the field change for index 2 and the error for request 10.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].Type, mtFieldChange);
  EXPECT_EQ(m[0].ArrayIndex, 2);
  EXPECT_EQ(m[1].Type, mtError);
  EXPECT_EQ(m[1].Code, -8);
  EXPECT_EQ(m[1].ArrayIndex, 7);
  EXPECT_EQ(m[1].RequestID, 10);
  EXPECT_EQ(steps.GetAsInt(2), 250);
}

}  // namespace
}  // namespace dvdctest
