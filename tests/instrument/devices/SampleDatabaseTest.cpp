// The device classes bound to the real device-control library on the sample database: the
// detection path and the sample stage load error-free, find each other and act through the
// library.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/devices/StageDevices.h"
#include "tests/instrument/devices/DeviceClassFixture.h"

namespace vsk::test {
namespace {

// Runs the device classes once against the real control library and then, for the switches,
// against small fake ones. The first test loads this tree, whose device and field names must exist
// in the sample database, and follows a write from a device object to the library and a refusal
// back to the user. The switch tests simulate clicks or position changes and compare the values
// written, the visibility of laser paths, the drawn label and the messages. In all the tests that
// use a library, it is bound and the registry read before the tree is loaded.
const char kSampleTree[] =
    "<TDetectionUnit Name='Detection'>"
    "<TBeamsplitter12_34 Name='BS' DBDeviceName='Beamsplitter12_34'><TPosition DBFieldName='Position'/>"
    "<TAutomationField DBFieldName='FilterNames'/></TBeamsplitter12_34>"
    "<TFilterWheelEmission Name='Emission' DBDeviceName='FilterWheelEmission'><TPosition "
    "DBFieldName='Position'/>"
    "</TFilterWheelEmission>"
    "<TShutter Name='ExitShutter' DBDeviceName='Shutters'><TEnabled DBFieldName='ExitPort'/></TShutter>"
    "<TDetectorGroup Name='Group1'>"
    "<TDetectorAssembly Name='Assembly1'><TDetector Name='Det1' DBDeviceName='Detector1'>"
    "<TEnabled DBFieldName='Enabled'/></TDetector></TDetectorAssembly>"
    "<TDetectorAssembly Name='Assembly2' IsTrans='True'><TDetector Name='Det2' DBDeviceName='Detector2'>"
    "<TEnabled DBFieldName='Enabled'/></TDetector></TDetectorAssembly>"
    "</TDetectorGroup></TDetectionUnit>"
    "<TSampleStage Name='Stage' DBDeviceName='SampleStage'><TPositionX DBFieldName='Position_X'/>"
    "<TPositionY DBFieldName='Position_Y'/><TSampleStageInitCenter DBFieldName='InitCenter'/>"
    "<TSampleStageOperationMode DBFieldName='OperationMode'/><TSampleStageJoystickMode "
    "DBFieldName='JoystickMode'/>"
    "<TSampleStageRangeXMin DBFieldName='RangeXMin'/><TSampleStageRangeXMax DBFieldName='RangeXMax'/>"
    "</TSampleStage>";

class SampleDatabase : public DeviceClassTest {};

TEST_F(SampleDatabase, DetectionPathAndStageBindAndAct) {
  // The library must be running before Load, since the devices look up their fields in it;
  // otherwise the HasError checks below would fail.
  ASSERT_NO_FATAL_FAILURE(StartRealLibrary());
  Load(kSampleTree);
  for (const char* name : {"BS", "Emission", "ExitShutter", "Det1", "Det2", "Stage"})
    EXPECT_FALSE(Dev(name).HasError()) << name << ": " << Dev(name).ErrorString();
  // Index 0 is the detection unit, the one top-level element of the tree that is a container of
  // devices; the stage is a device.
  auto* unit = dynamic_cast<TDetectionUnit*>(FRoot->GetContainerByIdx(0));
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->GetBeamsplitter12_34(), &Dev("BS"));
  EXPECT_EQ(unit->GetFilterWheelEmission(), &Dev("Emission"));
  EXPECT_EQ(unit->GetShutterExitPort(), &Dev("ExitShutter"));
  // Neither detector of the tree is an ISM detector, so the unit must report none.
  EXPECT_FALSE(unit->GetHasISMDetector());
  TDetectorGroup* group = unit->GetDetectorGroupByIdx(0);
  ASSERT_EQ(group->GetDetectorAssemblyCount(), 2);
  // Assembly2 stands second in the tree and carries IsTrans='True', so index 1 also checks that
  // the order of the elements is kept.
  EXPECT_TRUE(group->GetDetectorAssemblyByIdx(1)->IsTrans());

  // A detector switched on through the library, on its node of the bus.
  auto& detector = DevAs<TDetector>("Det1");
  EXPECT_FALSE(detector.GetGlobalState());
  // SetGlobalState goes through the library, and the new value may arrive later, so the check
  // below polls while events are processed.
  detector.SetGlobalState(true, 0);
  int32_t enabled = 0;
  // The return code 0 means success and is tested first; the value in enabled counts only after a
  // successful call.
  EXPECT_TRUE(EventsUntil([&] { return DVDC_GetValueAsBool("Detector1", "Enabled", -1, enabled) == 0 && enabled; }));

  // The sample stage's control pad is on: homing is refused and nothing is written.
  auto& stage = DevAs<TSampleStage>("Stage");
  // Mode 2 is the one in which the stage accepts the control pad, so the refusal below cannot be
  // blamed on an uninitialised stage.
  EXPECT_EQ(FieldNumber(stage.GetSampleStageOperationMode()), 2);
  EXPECT_EQ(FieldNumber(stage.GetSampleStageRangeXMax()), 1250);
  stage.GetSampleStageInitCenter()->SetValue(true, 0);
  EXPECT_EQ(FUI.Warnings, std::vector<std::string>{
                              "Operation \"Init Center\" not possible. Deactivate control pad first."});
  // The field is back at 0, so the refused request leaves no trace in the object either.
  EXPECT_EQ(FieldNumber(stage.GetSampleStageInitCenter()), 0);
}

// Two-position switches in a small diagram: a beam switch hides the laser paths of the way its
// position does not take, and a marker switch flips between the ends of its range.
class SwitchTest : public DeviceClassTest {};

TEST_F(SwitchTest, MarkerSwitchFlipsBetweenItsEnds) {
  FakeAutomationLibrary library;
  FakeAutoDevice& marker = library.AddDevice("Marker");
  // The range 0 to 1 supplies the two ends between which the switch flips.
  FakeAutomationLibrary::AddField(marker, "Position", vtInt, 0, 1);
  library.State().FinishAtOnce = true;
  library.Bind();
  ASSERT_NO_FATAL_FAILURE(ReadRegistry());
  Load("<TMarkerSwitch Name='M' DBDeviceName='Marker'><TPosition DBFieldName='Position'/></TMarkerSwitch>");
  auto& device = DevAs<TMarkerSwitch>("M");
  device.LeftMouseDown({1, 1});
  // The second click writes 0 because the first one has already brought the position to 1; the
  // result depends on the state, not on the place clicked.
  device.LeftMouseDown({1, 1});
  EXPECT_EQ(WritesOf(library, "Position"), (std::vector<std::string>{"1", "0"}));
}

TEST_F(SwitchTest, BeamSwitchHidesTheWayItDoesNotTake) {
  FakeAutomationLibrary library;
  FakeAutoDevice& beam = library.AddDevice("Beam");
  FakeAutomationLibrary::AddField(beam, "Position", vtInt, 0, 1);
  library.Bind();
  ASSERT_NO_FATAL_FAILURE(ReadRegistry());
  Load(
      "<TBeamSwitch Name='S' DBDeviceName='Beam'><TPosition DBFieldName='Position'/>"
      "<TOpPath Name='ToA' To='A'/><TOpPath Name='ToB' To='B'/></TBeamSwitch>"
      "<TDevice Name='A'/><TDevice Name='B'/><TDevice Name='Source'/>");
  auto& device = DevAs<TBeamSwitch>("S");
  TDevice& source = Dev("Source");
  // The incoming laser path is built by hand, from Source to the switch. The empty node supplies
  // no attributes, so type, index and target are set one by one.
  auto* incoming = TBDObj::Create<TOpPath>(source, pugi::xml_node());
  incoming->SetPathType(ptLaser);
  incoming->SetPathIdx(0);
  incoming->SetToDev(&device);
  TOpPath* toA = nullptr;
  TOpPath* toB = nullptr;
  // A copy of the list, taken before the loop creates more paths on the same device, so the
  // iteration cannot be disturbed by them.
  const std::vector<TOpPath*> systemPaths = device.OpPathList();
  for (TOpPath* path : systemPaths) {
    // Laser paths along the system paths, as the system root lays them.
    auto* laser = TBDObj::Create<TOpPath>(device, pugi::xml_node());
    laser->SetPathType(ptLaser);
    laser->SetPathIdx(0);
    laser->SetToDev(path->ToDev());
    // The laser path starts at Source although the switch owns it, and it has the type and index 0
    // of the incoming path.
    laser->SetFromDev(&source);
    (path->ToDev() == &Dev("A") ? toA : toB) = laser;
  }
  // Both pointers are dereferenced below, so the test stops here if the tree did not yield a path
  // to A and one to B.
  ASSERT_NE(toA, nullptr);
  ASSERT_NE(toB, nullptr);
  device.GetPosition()->SetFValue(int64_t{1});
  // SetFValue is followed by this call by hand, because it is AfterFieldChange that updates the
  // paths and sends the message. Position 1 shows the way to A and hides B, position 0 does the
  // reverse.
  device.AfterFieldChange(device.GetPosition());
  EXPECT_TRUE(toA->PathShow());
  EXPECT_FALSE(toB->PathShow());
  device.GetPosition()->SetFValue(int64_t{0});
  device.AfterFieldChange(device.GetPosition());
  EXPECT_FALSE(toA->PathShow());
  EXPECT_TRUE(toB->PathShow());
  EXPECT_EQ(TextsOf(FFeed, kMsgBeamSwitch), (std::vector<std::string>{"Beam switch is out of optical path",
                                                                      "Beam switch is in optical path"}));
}

TEST_F(SwitchTest, TCSPCIconCarriesTheUnitsTypeWhenThereIsOne) {
  Load("<TTCSPC Name='T' Serial='ZV-1' Left='20' Top='20' Width='150' Height='90'/>");
  auto& tcspc = DevAs<TTCSPC>("T");
  EXPECT_EQ(tcspc.Serial(), "ZV-1");
  // The serial must survive saving, not just loading.
  EXPECT_NE(Saved().find("Serial=\"ZV-1\""), std::string::npos) << Saved();
  const TPoint at = tcspc.GetLocAbs();
  // Draws the icon on a black image with the given type text and reports whether the label's white
  // box is there. The pixel tested lies 120 below the device's top, beyond its height of 90. With
  // a corner at (20, 20) it would be (150, 140), inside the 400 by 300 image.
  const auto labelled = [&](const std::string& ident) {
    GTCSPCTypeIdent = [ident] { return ident; };
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    tcspc.DrawIcon(painter, 0, 0);
    // The painter has to finish before the image is read, and before it is destroyed at the end of
    // the lambda.
    painter.end();
    // The hook is global, so it is reset to keep the text from reaching later drawing.
    GTCSPCTypeIdent = nullptr;
    // The label's box right of its text.
    return image.pixel(at.X + 130, at.Y + 120) == qRgb(255, 255, 255);
  };
  EXPECT_TRUE(labelled("Zentavosk"));
  // An empty type text means no label at all, not an empty white box.
  EXPECT_FALSE(labelled(""));
  int clicks = 0;
  // Comparing addresses makes the count rise only when the sender is this very device.
  tcspc.OnClick = [&](TDevice& sender) { clicks += &sender == &tcspc ? 1 : 0; };
  tcspc.LeftMouseDown({5, 5});
  EXPECT_EQ(clicks, 1);
}

TEST_F(SwitchTest, PinholeLEDNeedsItsBrightnessAndTogglesItsPath) {
  FakeAutomationLibrary library;
  FakeAutoDevice& led = library.AddDevice("PinholeLED");
  // Both elements of the tree are bound to this one fake device, so they differ only in the fields
  // they declare.
  FakeAutomationLibrary::AddField(led, "InPath", vtBool);
  FakeAutomationLibrary::AddField(led, "Brightness", vtInt, 0, 100);
  library.State().FinishAtOnce = true;
  library.Bind();
  ASSERT_NO_FATAL_FAILURE(ReadRegistry());
  Load(
      "<TPinholeLED Name='Led' DBDeviceName='PinholeLED'><TEnabled DBFieldName='InPath'/>"
      "<TBrightness DBFieldName='Brightness'/></TPinholeLED>"
      "<TPinholeLED Name='NoBrightness' DBDeviceName='PinholeLED'><TEnabled "
      "DBFieldName='InPath'/></TPinholeLED>");
  EXPECT_FALSE(Dev("Led").HasError());
  // The device does have a Brightness field; what counts is that the tree element lacks it.
  EXPECT_EQ(Dev("NoBrightness").ErrorString(), "XML\r\nField\r\nmissing");
  DevAs<TPinholeLED>("Led").LeftMouseDown({1, 1});
  EXPECT_EQ(WritesOf(library, "InPath"), std::vector<std::string>{"True"});  // one toggle only
}

}  // namespace
}  // namespace vsk::test
