// The polarisation controller's moves to its calibrated default positions and the polarisation
// attenuator's conversion of intensity to steps.

#include <gtest/gtest.h>

#include <fstream>

#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/Polarisation.h"
#include "tests/instrument/devices/DeviceClassFixture.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {
namespace {

// The linear setpoint stands outside any dichroic or scanner and has wavelength -1, so it is found
// without a laser; the circular one exists for MD1, scanner Tovasel and 488 nm alone. The
// attenuator's curve gives transmission 0.1 to 0.9 at positions 0 to 4.
const char kCalibration[] =
    "<Calibration Type='ExtLaserAttenuatorTrans'><Property Wavelength='488' Index='0' PosMin='0' "
    "PosDelta='1'>"
    "<Data>0.1\n0.3\n0.5\n0.7\n0.9</Data></Property></Calibration>"
    "<Calibration Type='PolControllerPos'>"
    "<Polarization Type='Linear'><Setpoint Wavelength='-1' L4='100' L2='200'/></Polarization>"
    "<MajorDichroic Type='MD1'><Scanner Type='Tovasel'><Polarization Type='Circular R'>"
    "<Setpoint Wavelength='488' L4='11' L2='12'/></Polarization></Scanner></MajorDichroic>"
    "</Calibration>";

class PolarisationTest : public DeviceClassTest {
 protected:
  void SetUp() override {
    DeviceClassTest::SetUp();
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before InitCalibrationFile() reads it.
    std::ofstream(FData.Path() / kCalibrationFileName)
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DVCalibrationFile Version=\"1.0\">" << kCalibration
        << "</DVCalibrationFile>";
    InitCalibrationFile(FData.Path().string() + "/");
    // The circular setpoint is stored under this dichroic; under another name it would not be
    // found.
    FInstrument.MajorDichroic = "MD1";
  }
  void TearDown() override {
    // The reverse of SetUp(): the base fixture is torn down first, while the calibration is still
    // loaded.
    DeviceClassTest::TearDown();
    FreeCalibrationFile();
  }
  // The place of a name in `names` is its default position, so {None, Linear, Circular} gives 0, 1
  // and 2. The list must not be empty, since names.size() - 1 would wrap around.
  void LoadController(const std::vector<std::string>& names) {
    FakeAutoDevice& pc = FLibrary.AddDevice("PolCtrl");
    FakeAutomationLibrary::AddField(pc, "X", vtInt, 0, 1000);
    FakeAutomationLibrary::AddField(pc, "Y", vtInt, 0, 1000);
    FakeAutomationLibrary::AddField(pc, "Def", vtInt, 0, static_cast<float>(names.size() - 1));
    FakeAutomationLibrary::AddNames(pc, "DefNames", "Def", 0, names);
    FakeAutomationLibrary::AddField(pc, "StepsX", vtInt, 0, 1000);
    FakeAutomationLibrary::AddField(pc, "StepsY", vtInt, 0, 1000);
    // Moves complete at once, so the tests can check the written values right after a call,
    // without polling.
    FLibrary.State().FinishAtOnce = true;
    FLibrary.Bind();
    // A fatal assertion returns only from the function it stands in, which is why the tests wrap
    // LoadController() in the same macro.
    ASSERT_NO_FATAL_FAILURE(ReadRegistry());
    Load(
        "<TPolController Name='Pol' DBDeviceName='PolCtrl'><TPositionX DBFieldName='X'/>"
        "<TPositionY DBFieldName='Y'/><TPositionDef DBFieldName='Def'/><TAutomationField "
        "DBFieldName='DefNames'/>"
        "<TPositionStepsX DBFieldName='StepsX'/><TPositionStepsY DBFieldName='StepsY'/></TPolController>");
  }
  TPolController& Pol() { return DevAs<TPolController>("Pol"); }

  TempFolder FData;
  FakeAutomationLibrary FLibrary;
};

// Linear light needs no wavelength and gets -1 even with lasers given, circular light takes a
// single one, 405 here, and an undefined type takes the whole list.
TEST(PolWavelengths, AreChosenByType) {
  EXPECT_EQ(PolWavelengths({405, 488}, ptLinear), std::vector<int32_t>{-1});
  EXPECT_EQ(PolWavelengths({}, ptLinear), std::vector<int32_t>{-1});
  EXPECT_EQ(PolWavelengths({405, 488}, ptCircularR), std::vector<int32_t>{405});
  EXPECT_EQ(PolWavelengths({405, 488}, ptUndefined), (std::vector<int32_t>{405, 488}));
}

TEST_F(PolarisationTest, LinearNeedsNoLaserAndMovesBothAxes) {
  ASSERT_NO_FATAL_FAILURE(LoadController({"None", "Linear", "Circular"}));
  EXPECT_EQ(Pol().PosFromPolType(ptCircularR), 2);
  EXPECT_TRUE(Pol().MoveToDefPol(ptLinear, 0));
  EXPECT_EQ(WritesOf(FLibrary, "Def"), std::vector<std::string>{"1"});
  EXPECT_EQ(WritesOf(FLibrary, "StepsX"), std::vector<std::string>{"100"});
  EXPECT_EQ(WritesOf(FLibrary, "StepsY"), std::vector<std::string>{"200"});
  EXPECT_EQ(Pol().GetCurrentPolarization(), ptLinear);
  // Already linear: nothing moves.
  EXPECT_FALSE(Pol().MoveToDefPol(ptLinear, 0));
  // The first move made three writes, one each to Def, StepsX and StepsY; the second call added
  // none.
  EXPECT_EQ(FLibrary.WriteCount(), 3U);
}

TEST_F(PolarisationTest, CircularUsesTheShortestActiveWavelength) {
  ASSERT_NO_FATAL_FAILURE(LoadController({"None", "Linear", "Circular"}));
  FInstrument.Active = {488, 561};
  EXPECT_TRUE(Pol().IsCircularPossible());
  // 561 nm has no setpoint and comes first here, so the answer must not hang on the order of the
  // list.
  EXPECT_TRUE(Pol().HasCalib("MD1", ptCircularR, {561, 488}));
  EXPECT_FALSE(Pol().HasCalib("MD2", ptCircularR, {488}));
  EXPECT_TRUE(Pol().MoveToDefPol(ptCircularR, 0));
  EXPECT_EQ(WritesOf(FLibrary, "Def"), std::vector<std::string>{"2"});
  EXPECT_EQ(WritesOf(FLibrary, "StepsX"), std::vector<std::string>{"11"});
}

TEST_F(PolarisationTest, DefaultPositionMinusOneIsNeverSent) {
  ASSERT_NO_FATAL_FAILURE(LoadController({"None", "Linear"}));  // no position is named "Circular"
  FInstrument.Active = {488};
  EXPECT_EQ(Pol().PosFromPolType(ptCircularR), -1);
  // The missing name only drops the write to Def: the axes still go to the setpoint, and the call
  // still returns true.
  EXPECT_TRUE(Pol().MoveToDefPol(ptCircularR, 0));
  EXPECT_TRUE(WritesOf(FLibrary, "Def").empty());
  EXPECT_EQ(WritesOf(FLibrary, "StepsX"), std::vector<std::string>{"11"});
  EXPECT_EQ(WritesOf(FLibrary, "StepsY"), std::vector<std::string>{"12"});
}

TEST_F(PolarisationTest, AxesMovedByHandLeaveAndRefindTheDefaultPosition) {
  ASSERT_NO_FATAL_FAILURE(LoadController({"None", "Linear", "Circular"}));
  FInstrument.Active = {488};
  // SetFValue() changes the model's fields without a write to the library, which imitates axes
  // moved from outside; the three values match the circular setpoint at 488 nm.
  Pol().GetDefPolPos()->SetFValue(int64_t{2});
  Pol().GetPositionStepsX()->SetFValue(int64_t{11});
  Pol().GetPositionStepsY()->SetFValue(int64_t{12});
  Pol().AfterFieldChange(Pol().GetPositionX());
  EXPECT_TRUE(WritesOf(FLibrary, "Def").empty());  // at the calibrated position
  Pol().GetPositionStepsX()->SetFValue(int64_t{50});
  // StepsX no longer fits the setpoint, but while StepsY is updating the pair may be part-way
  // through a move, so the check is put off.
  Pol().GetPositionStepsY()->SetFieldState(fsUpdating);
  Pol().AfterFieldChange(Pol().GetPositionX());
  EXPECT_TRUE(WritesOf(FLibrary, "Def").empty());  // a move is still pending
  Pol().GetPositionStepsY()->SetFieldState(fsCurrent);
  Pol().AfterFieldChange(Pol().GetPositionX());
  // With both axes current, 50 against the calibrated 11 means the default position is left, and
  // 0, the place of "None", is written.
  EXPECT_EQ(WritesOf(FLibrary, "Def"), std::vector<std::string>{"0"});
  // Back at the calibrated values: the search finds "Circular" again.
  Pol().GetPositionStepsX()->SetFValue(int64_t{11});
  Pol().AfterFieldChange(Pol().GetPositionX());
  EXPECT_EQ(WritesOf(FLibrary, "Def"), (std::vector<std::string>{"0", "2"}));
}

TEST_F(PolarisationTest, AttenuatorWithoutCalibrationScalesIntensityToSteps) {
  FakeAutoDevice& att = FLibrary.AddDevice("PolAtt");
  FakeAutomationLibrary::AddField(att, "Position", vtInt, 0, 1000);
  FakeAutomationLibrary::AddField(att, "Steps", vtInt, 0, 1000);
  FakeAutomationLibrary::AddField(att, "Intensity", vtFloat, 0, 100);
  FLibrary.State().FinishAtOnce = true;
  FLibrary.Bind();
  ASSERT_NO_FATAL_FAILURE(ReadRegistry());
  // The calibration file does hold a curve for 488 nm, but this model has no laser to supply a
  // wavelength, so the attenuator works without one.
  Load(
      "<TExcitationUnit Name='Excitation'><TAuxChannel Name='Aux'>"
      "<TPolAttenuator Name='Att' DBDeviceName='PolAtt'><TPosition DBFieldName='Position'/>"
      "<TPositionSteps DBFieldName='Steps'/><TPositionIntensity DBFieldName='Intensity'/></TPolAttenuator>"
      "</TAuxChannel></TExcitationUnit>");
  auto& attenuator = DevAs<TPolAttenuator>("Att");
  EXPECT_FALSE(attenuator.HasError());
  // The percentage is scaled over the range of Steps: 50 of 100 on 0 to 1000 is 500. Request ID -1
  // marks a change that answers no request of the field itself.
  attenuator.GetPositionIntensity()->SetMessage(ChangeMessage<float>("PolAtt", "Intensity", 50.0F, -1)->Rec);
  EXPECT_EQ(WritesOf(FLibrary, "Steps"), std::vector<std::string>{"500"});
}

TEST_F(PolarisationTest, AttenuatorConvertsThroughItsCalibrationWithoutEchoes) {
  FakeAutoDevice& att = FLibrary.AddDevice("PolAtt");
  FakeAutomationLibrary::AddField(att, "Position", vtInt, 0, 4);
  FakeAutomationLibrary::AddField(att, "Steps", vtInt, 0, 4);
  FakeAutomationLibrary::AddField(att, "Intensity", vtFloat, 0, 100);
  FLibrary.State().FinishAtOnce = true;
  FLibrary.Bind();
  ASSERT_NO_FATAL_FAILURE(ReadRegistry());
  Load(
      "<TExcitationUnit Name='Excitation'><TAuxChannel Name='Aux'>"
      "<TPolAttenuator Name='Att' DBDeviceName='PolAtt'><TPosition DBFieldName='Position'/>"
      "<TPositionSteps DBFieldName='Steps'/><TPositionIntensity DBFieldName='Intensity'/></TPolAttenuator>"
      "</TAuxChannel></TExcitationUnit>"
      "<TCustomLaserContainer Name='External'><TCustomLaser Name='Laser'>"
      "<TAUXWavelength Name='WL' type='Float' ftype='Main' "
      "Value='0'/></TCustomLaser></TCustomLaserContainer>");
  auto& attenuator = DevAs<TPolAttenuator>("Att");
  auto& laser = DevAs<TCustomLaser>("Laser");
  auto* channel = dynamic_cast<TAuxChannel*>(attenuator.GetParent());
  ASSERT_NE(channel, nullptr);
  laser.SetAuxCh(channel);
  ASSERT_NE(laser.GetWavelength(), nullptr);
  // This handler is the link made through the shared channel; without it the change to 488 nm
  // below could not make the attenuator load its curve.
  EXPECT_EQ(laser.GetWavelength()->HandlerCount(), 1U);
  laser.GetWavelength()->SetValue(488.0, 0);  // the new wavelength loads the calibration
  ASSERT_NE(attenuator.TransCalib(), nullptr);
  EXPECT_FALSE(attenuator.TransCalib()->HasError(488, 0));

  TPositionSteps* steps = attenuator.GetPositionSteps();
  TPositionIntensity* intensity = attenuator.GetPositionIntensity();
  // 50 % is transmission 0.5, the third point of the curve, hence step 2.
  intensity->SetMessage(ChangeMessage<float>("PolAtt", "Intensity", 50.0F, -1)->Rec);
  EXPECT_EQ(WritesOf(FLibrary, "Steps"), std::vector<std::string>{"2"});
  // The message carries the field's own request ID, which tells an echo from a change by hand.
  // Without that distinction the step would write an intensity back and the two fields could keep
  // answering each other.
  steps->SetMessage(ChangeMessage<int32_t>("PolAtt", "Steps", 2, steps->RequestID())->Rec);
  EXPECT_TRUE(WritesOf(FLibrary, "Intensity").empty());  // the echo of the steps is ignored
  // Steps set by hand give the intensity, whose echo is skipped once.
  steps->SetMessage(ChangeMessage<int32_t>("PolAtt", "Steps", 4, -1)->Rec);
  // Step 4 is the curve's last point, 0.9, so 90 %, in the text form std::to_string gives a float.
  EXPECT_EQ(WritesOf(FLibrary, "Intensity"), std::vector<std::string>{std::to_string(90.0F)});
  intensity->SetMessage(ChangeMessage<float>("PolAtt", "Intensity", 90.0F, intensity->RequestID())->Rec);
  EXPECT_EQ(WritesOf(FLibrary, "Steps").size(), 1U);
  // At or below the calibrated minimum the attenuator closes.
  intensity->SetMessage(ChangeMessage<float>("PolAtt", "Intensity", 5.0F, -1)->Rec);
  // 5 % lies below the curve's lowest transmission, 0.1 or 10 %, so step 0 is written.
  EXPECT_EQ(WritesOf(FLibrary, "Steps"), (std::vector<std::string>{"2", "0"}));
}

}  // namespace
}  // namespace vsk::test
