// The detection path: the lookups of the detection unit, the global state of detectors, and the
// detector array and its alignment LED, which never run at the same time.

#include <gtest/gtest.h>

#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/ISMLens.h"
#include "instrument/model/FilterList.h"
#include "tests/platform/TempFolder.h"

#include <fstream>
#include "tests/instrument/devices/DeviceClassFixture.h"

namespace vsk::test {
namespace {

class DetectionTest : public DeviceClassTest {
 protected:
  void LoadPath() {
    FakeAutoDevice& array = FLibrary.AddDevice("GRX23");
    FakeAutomationLibrary::AddField(array, "Enabled", vtBool);
    FakeAutomationLibrary::AddField(array, "TempSet", vtFloat, -20, 20);
    FakeAutomationLibrary::AddField(array, "TempDefault", vtFloat, -20, 20).Float = -5;
    FakeAutoDevice& led = FLibrary.AddDevice("AlignLED");
    FakeAutomationLibrary::AddField(led, "Brightness", vtInt, 0, 100).Int = 5;
    FakeAutoDevice& hpd = FLibrary.AddDevice("HPD");
    FakeAutomationLibrary::AddField(hpd, "Enabled", vtBool).Bool = true;
    FakeAutomationLibrary::AddField(hpd, "Shutter", vtInt, 0, 2).Int = 2;
    FakeAutomationLibrary::AddField(hpd, "Overload", vtBool).Bool = true;
    FakeAutomationLibrary::AddField(hpd, "Reset", vtBool);
    FakeAutoDevice& shutters = FLibrary.AddDevice("Shutters");
    FakeAutomationLibrary::AddField(shutters, "Exit", vtBool);
    FLibrary.Bind();
    ASSERT_NO_FATAL_FAILURE(ReadRegistry());
    Load(
        "<TDetectionUnit Name='Detection'>"
        "<TDetectorGroup Name='G1'><TDetectorAssembly Name='A1' IsTrans='True'>"
        "<THPDDetector Name='Hpd' DBDeviceName='HPD'><TEnabled DBFieldName='Enabled'/>"
        "<TShutterState DBFieldName='Shutter'/><TOverloadError DBFieldName='Overload'/>"
        "<TResetOverload DBFieldName='Reset'/></THPDDetector>"
        "</TDetectorAssembly></TDetectorGroup>"
        "<TDetectorGroupISM Name='G2'><TGRX23ArrayAssembly Name='A2'>"
        "<TGRX23Array Name='Array' DBDeviceName='GRX23'><TEnabled DBFieldName='Enabled'/>"
        "<TSensorTempSetpoint DBFieldName='TempSet'/><TSensorTempDefault "
        "DBFieldName='TempDefault'/></TGRX23Array>"
        "<TAlignmentLED Name='Led' DBDeviceName='AlignLED'><TBrightness "
        "DBFieldName='Brightness'/></TAlignmentLED>"
        "</TGRX23ArrayAssembly>"
        "<TAlignmentLED Name='GroupLed' DBDeviceName='AlignLED'><TBrightness DBFieldName='Brightness'/>"
        "</TAlignmentLED></TDetectorGroupISM>"
        "<TShutter Name='Broken' DBDeviceName='Missing'><TEnabled DBFieldName='Exit'/></TShutter>"
        "<TShutter Name='Exit' DBDeviceName='Shutters'><TEnabled DBFieldName='Exit'/></TShutter>"
        "</TDetectionUnit>");
  }
  TDetectionUnit& Unit() { return *dynamic_cast<TDetectionUnit*>(FRoot->GetContainerByIdx(0)); }
  TGRX23Array& Array() { return DevAs<TGRX23Array>("Array"); }

  FakeAutomationLibrary FLibrary;
};

TEST_F(DetectionTest, UnitFindsItsGroupsAssembliesAndDevices) {
  ASSERT_NO_FATAL_FAILURE(LoadPath());
  TDetectionUnit& unit = Unit();
  ASSERT_EQ(unit.GetDetectorGroupCount(), 2);
  EXPECT_EQ(unit.GetDetectorGroupByIdx(-1), nullptr);
  EXPECT_EQ(unit.GetDetectorGroupByIdx(2), nullptr);
  EXPECT_EQ(unit.GetDetectorGroupByIdx(1)->GetDetectorGroupIdx(), 1);
  // The shutter in error is skipped; the next one is the exit-port shutter.
  EXPECT_EQ(unit.GetShutterExitPort(), &Dev("Exit"));
  EXPECT_TRUE(unit.GetHasISMDetector());
  EXPECT_FALSE(unit.GetIsISMDetectorActive());
  auto* group = dynamic_cast<TDetectorGroupISM*>(unit.GetDetectorGroupByIdx(1));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetAlignBrightness(), Dev("GroupLed").GetFieldByIdx(0));
  EXPECT_EQ(group->GetDetectorAssemblyByIdx(0)->GetDetector(), &Array());
}

TEST_F(DetectionTest, HybridDetectorIsOnOnlyWithItsShutterOpen) {
  ASSERT_NO_FATAL_FAILURE(LoadPath());
  auto& hpd = DevAs<THPDDetector>("Hpd");
  EXPECT_FALSE(hpd.GetGlobalState());  // enabled, shutter state 2
  FLibrary.State().FinishAtOnce = true;
  hpd.SetGlobalState(true, 0);
  // The overload is reset first, then the shutter opened and the detector enabled.
  EXPECT_EQ(FLibrary.Read<std::vector<std::string>>([](FakeAutomationState& s) {
    std::vector<std::string> order;
    for (const FakeAutoWrite& w : s.Writes) order.push_back(w.Field + "=" + w.Value);
    return order;
  }),
            (std::vector<std::string>{"Reset=True", "Shutter=1", "Enabled=True"}));
  EXPECT_TRUE(hpd.GetGlobalState());
}

TEST_F(DetectionTest, AssemblyWritesItsTransmissionFlagBack) {
  ASSERT_NO_FATAL_FAILURE(LoadPath());
  const std::string saved = Saved();
  EXPECT_NE(saved.find("<TDetectorAssembly Name=\"A1\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("IsTrans=\"True\""), std::string::npos) << saved;
  EXPECT_EQ(saved.find("IsTrans", saved.find("TGRX23ArrayAssembly")), std::string::npos) << saved;
}

TEST_F(DetectionTest, SwitchingTheArrayOnTurnsTheLitLedOffFirst) {
  ASSERT_NO_FATAL_FAILURE(LoadPath());
  FLibrary.State().FinishAtOnce = true;
  Array().GetEnabled()->SetValue(true, 0);
  EXPECT_EQ(FUI.Questions, std::vector<std::string>{"Turn off GRX-23 alignment LED?"});
  EXPECT_EQ(WritesOf(FLibrary, "Brightness"), std::vector<std::string>{"0"});
  EXPECT_EQ(WritesOf(FLibrary, "Enabled"), std::vector<std::string>{"True"});
  // The change message of the array restores the temperature set-point.
  TEnabled* enabled = Array().GetEnabled();
  enabled->SetMessage(ChangeMessage<bool>("GRX23", "Enabled", true, enabled->RequestID())->Rec);
  EXPECT_EQ(WritesOf(FLibrary, "TempSet"), std::vector<std::string>{std::to_string(-5.0F)});
  EXPECT_FALSE(Array().SettingTemperature());
}

TEST_F(DetectionTest, ArrayStaysOffWhenTheLedDoesNotTurnOffInTime) {
  ASSERT_NO_FATAL_FAILURE(LoadPath());
  FLibrary.State().FinishAtOnce = false;  // the LED's write never completes
  Array().GetEnabled()->SetValue(true, 0);
  EXPECT_EQ(WritesOf(FLibrary, "Brightness"), std::vector<std::string>{"0"});
  EXPECT_TRUE(WritesOf(FLibrary, "Enabled").empty());
  EXPECT_EQ(FieldNumber(Array().GetEnabled()), 0);
  EXPECT_EQ(Array().GetEnabled()->FieldState(), fsCurrent);
  EXPECT_FALSE(Array().SettingTemperature());
  ASSERT_EQ(FUI.Warnings.size(), 1U);
  EXPECT_GE(FClock.Now, 100000U + kFieldWaitMs);  // the whole wait passed
}

TEST_F(DetectionTest, IgnoredQuestionSwitchesOnWithTheLedLit) {
  ASSERT_NO_FATAL_FAILURE(LoadPath());
  FLibrary.State().FinishAtOnce = true;
  FUI.Answer = qaIgnore;
  Array().GetEnabled()->SetValue(true, 0);
  EXPECT_TRUE(WritesOf(FLibrary, "Brightness").empty());
  EXPECT_EQ(WritesOf(FLibrary, "Enabled"), std::vector<std::string>{"True"});
  EXPECT_TRUE(Array().SettingTemperature());
}

TEST_F(DetectionTest, LightingTheLedTurnsTheRunningArrayOffFirst) {
  ASSERT_NO_FATAL_FAILURE(LoadPath());
  Array().GetEnabled()->SetFValue(true);
  auto& led = DevAs<TAlignmentLED>("Led");
  EXPECT_FLOAT_EQ(led.PrevVal(), 10);
  FLibrary.State().FinishAtOnce = false;  // the array's switch-off never completes
  led.GetBrightness()->SetValue(int64_t{20}, 0);
  EXPECT_EQ(FUI.Questions, std::vector<std::string>{"Turn off GRX-23?"});
  EXPECT_EQ(WritesOf(FLibrary, "Enabled"), std::vector<std::string>{"False"});
  EXPECT_TRUE(WritesOf(FLibrary, "Brightness").empty());
  FLibrary.State().FinishAtOnce = true;
  led.GetBrightness()->SetValue(int64_t{20}, 0);
  EXPECT_EQ(WritesOf(FLibrary, "Brightness"), std::vector<std::string>{"20"});
}

TEST_F(DetectionTest, MajorDichroicBandsComeFromTheCatalogueSortedByCentre) {
  TempFolder data;
  std::ofstream(data / kFilterListFileName)
      << "<?xml version='1.0'?><FilterList><Filter type='dichroic' name='MD 488/640'>"
         "<param type='band' value='640' width='21'/><param type='longpass' value='400'/>"
         "<param type='band' value='488' width='10'/></Filter></FilterList>";
  CreateFilterList(data.Path().string() + "/");
  FakeAutoDevice& md = FLibrary.AddDevice("MajorDichroic");
  FakeAutomationLibrary::AddField(md, "Position", vtInt, 0, 1).Int = 1;
  FakeAutomationLibrary::AddNames(md, "Names", "Position", 0, {"unknown", "MD 488/640"});
  FLibrary.Bind();
  ASSERT_NO_FATAL_FAILURE(ReadRegistry());
  Load(
      "<TDichroicWheel Name='MD' DBDeviceName='MajorDichroic'><TPosition DBFieldName='Position'/>"
      "<TAutomationField DBFieldName='Names'/></TDichroicWheel>");
  auto* wheel = &DevAs<TDichroicWheel>("MD");
  EXPECT_EQ(GetMajorDichroicFilter(wheel, -1),
            (std::vector<TBandPassFilter>{{488, 483, 493}, {640, 630, 650}}));  // 629.5 rounds to even
  EXPECT_TRUE(GetMajorDichroicFilter(wheel, 0).empty());                        // not in the catalogue
  EXPECT_TRUE(GetMajorDichroicFilter(wheel, 2).empty());                        // no such position
  FreeFilterList();
}

TEST(PinholeLED, IconFollowsBrightnessAndPath) {
  EXPECT_EQ(TPinholeLED::IconIndex(false, false), 0);
  EXPECT_EQ(TPinholeLED::IconIndex(true, true), 1);
  EXPECT_EQ(TPinholeLED::IconIndex(true, false), 2);
  EXPECT_EQ(TPinholeLED::IconIndex(false, true), 3);
}

}  // namespace
}  // namespace vsk::test
