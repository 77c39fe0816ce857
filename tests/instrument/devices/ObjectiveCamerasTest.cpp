// The objective turret (its objectives by position, their catalogue entries, the system's
// reaction to a new objective) and the camera devices (bound to the opened camera of their role,
// the focus camera's mirror attribute).

#include <gtest/gtest.h>

#include <fstream>

#include "instrument/devices/ObjectiveCameras.h"
#include "tests/instrument/devices/BeamPathFixture.h"

namespace vsk::test {
namespace {

// Combines the beam path fixture with a small filter catalogue. Tests reach the devices through
// StartTurret or, with XML of their own, through Start.
class Objectives : public BeamPathTest {
 protected:
  void SetUp() override {
    BeamPathTest::SetUp();
    FTable.Add<TObjective>();
    FTable.Add<TSidePortCamera>();
    FTable.Add<TFocusCamera>();
    FTable.Add<TPinholeCamera>();
    FTable.Add<TLaserbeamCamera>();
    // The magnification of 99.6 is there to show rounding, and the band filter shares the
    // catalogue to show that a name alone does not make an objective.
    std::ofstream(FData / kFilterListFileName)
        << "<?xml version='1.0'?><FilterList>"
           "<Filter type='objective' name='60x W'><param type='objective' NA='1.2' magnification='60' "
           "medium='water'/></Filter>"
           "<Filter type='objective' name='100x Oil'><param type='objective' NA='1.4' magnification='99.6' "
           "medium='oil'/></Filter>"
           "<Filter type='filter' name='Band'><param type='band' value='525' width='50'/></Filter>"
           "</FilterList>";
    CreateFilterList(FData.Path().string() + "/");
  }
  void TearDown() override {
    FreeFilterList();
    // The handler is global and the camera test's lambda refers to local variables, so it must not
    // outlive the test.
    OnCameraOfRole = nullptr;
    BeamPathTest::TearDown();
  }
  // Binds the library, reads the registry and loads the tree.
  TTestSystem& Start(const std::string& xml) {
    // Bind comes after the devices have been added, and the registry is read before the tree is
    // loaded, so a test adds its devices before calling Start.
    FLib.Bind();
    ReadRegistry();
    return LoadSystem(xml);
  }
  // The turret, on a stand-in device of the database when asked, beside a stand-in lamp.
  TTestSystem& StartTurret(bool standIn = false) {
    const std::string standInXml = "<Device Name=\"X\" DeviceType=\"TDeviceEntry\"/>";
    FakeAutoDevice& lamp = FLib.AddDevice("Lamp");
    FakeAutomationLibrary::AddField(lamp, "On", vtBool);
    lamp.Xml = standInXml;
    FakeAutoDevice& turret = FLib.AddDevice("Turret");
    if (standIn) turret.Xml = standInXml;
    // Six positions but four names, so positions 4 and 5 exist without an objective.
    FakeAutomationLibrary::AddField(turret, "Position", vtInt, 0, 5);
    FakeAutomationLibrary::AddNames(turret, "Names", "Position", 0, {"60x W", "100x Oil", "Band", "20x"});
    return Start(
        "<TObjective Name='Obj' DBDeviceName='Turret'><TPosition DBFieldName='Position'/>"
        "<TAutomationField DBFieldName='Names'/></TObjective>"
        "<TAutomationDevice Name='Lamp' DBDeviceName='Lamp'><TEnabled "
        "DBFieldName='On'/></TAutomationDevice>");
  }
  // The cast to a reference throws if the device has another class, so a wrong tree fails at once
  // instead of through a null pointer.
  TObjective& Turret() { return dynamic_cast<TObjective&>(Dev("Obj")); }
};

struct ObjectiveCase {
  const char* Name;
  int32_t Idx;
  std::string Objective;
  int32_t Magnification;
  float NA;
  TObjectiveMedium Medium;
};

class ObjectiveByIndex : public Objectives, public ::testing::WithParamInterface<ObjectiveCase> {};

// The index leads to a name and the name to the catalogue entry. If either step finds nothing, the
// numbers are 0 and the medium is unknown, while a name the turret does have is still returned.
TEST_P(ObjectiveByIndex, ComesFromTheCatalogueEntryOfItsName) {
  StartTurret();
  const ObjectiveCase& c = GetParam();
  EXPECT_EQ(Turret().GetObjectiveName(c.Idx), c.Objective);
  EXPECT_EQ(Turret().GetMagnification(c.Idx), c.Magnification);
  EXPECT_FLOAT_EQ(Turret().GetNA(c.Idx), c.NA);
  EXPECT_EQ(Turret().GetMedium(c.Idx), c.Medium);
}

// 99.6 is rounded to 100. "Band" is in the catalogue but is no objective, and "20x" is not in it;
// both keep their name without any data. Index 4 is a valid position without a name, whereas 6 and
// -1 lie outside the range.
const ObjectiveCase kObjectives[] = {
    {"Water60", 0, "60x W", 60, 1.2f, omWater},
    {"OilRounded", 1, "100x Oil", 100, 1.4f, omOil},
    {"BandFilterIsNoObjective", 2, "Band", 0, 0, omUnknown},
    {"UnknownToTheCatalogue", 3, "20x", 0, 0, omUnknown},
    {"PositionWithoutName", 4, "", 0, 0, omUnknown},
    {"BeyondTheTurret", 6, "", 0, 0, omUnknown},
    {"Negative", -1, "", 0, 0, omUnknown},
};

INSTANTIATE_TEST_SUITE_P(Positions, ObjectiveByIndex, ::testing::ValuesIn(kObjectives),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Objectives, CountIsThePositionRange) {
  StartTurret();
  // 0 to 5 are six positions; the four names do not limit the count.
  EXPECT_EQ(Turret().GetObjectiveCount(), 6);
  std::string name = "stale";
  EXPECT_FALSE(Turret().GetObjectiveNameByIdx(6, name));
  // A failed lookup also empties the name, so the caller is not left with an old one.
  EXPECT_EQ(name, "");
  EXPECT_TRUE(Turret().GetObjectiveNameByIdx(1, name));
  EXPECT_EQ(name, "100x Oil");
}

TEST_F(Objectives, TheTurretIsRealEvenOnAStandInDevice) {
  StartTurret(true);
  // The lamp's database entry has the same XML, so the different answer comes from the class of
  // the turret and not from its data.
  EXPECT_FALSE(Turret().IsFake());
  EXPECT_TRUE(Dev("Lamp").IsFake());
}

TEST_F(Objectives, ANewPositionReappliesAutofocusAlignmentAndLens) {
  TTestSystem& system = StartTurret();
  // Calls recorded while the system was loading are dropped, so the list holds what the change
  // itself causes. The comparison covers the order too.
  system.S.Calls.clear();
  Turret().AfterFieldChange(Turret().GetPosition());
  EXPECT_EQ(system.S.Calls,
            (std::vector<std::string>{"SetAutofocus", "SetBeamAlign", "SetISMMotorizedLens"}));
  system.S.Calls.clear();
  // A change of the second field, the names, is not a change of objective and must not touch the
  // system.
  Turret().AfterFieldChange(Turret().GetFieldByIdx(1));  // the names
  EXPECT_TRUE(system.S.Calls.empty());
}

// A camera that the start-up opened, as the devices see it.
class OpenedCamera : public TCameraLink {
 public:
  // Counts the calls, so a test can tell that a click reached this camera and how often.
  void OpenExternalWindow() override { ++Opened; }
  std::unique_ptr<TDeviceWindow> ShowSettings(const std::string&) override { return nullptr; }
  int Opened = 0;
};

TEST_F(Objectives, CamerasBindToTheOpenedCameraOfTheirRole) {
  OpenedCamera focus, pinhole;
  // Records the roles in the order in which the devices ask for them, which is the order of the
  // XML.
  std::vector<TCameraRole> asked;
  OnCameraOfRole = [&](TCameraRole role) -> TCameraLink* {
    asked.push_back(role);
    // Two of the four roles get a camera; the others get null, as when no camera was opened for
    // them.
    return role == crFocus ? &focus : role == crPinhole ? &pinhole : nullptr;
  };
  Start(
      "<TSidePortCamera Name='Side' Serial='S1'/><TFocusCamera Name='Focus' Serial='F1'/>"
      "<TPinholeCamera Name='Pin'/><TLaserbeamCamera Name='Beam'/>");
  EXPECT_EQ(asked, (std::vector<TCameraRole>{crSidePort, crFocus, crPinhole, crLaserbeam}));
  EXPECT_EQ(dynamic_cast<TGenericCamera&>(Dev("Side")).Camera(), nullptr);
  EXPECT_EQ(dynamic_cast<TGenericCamera&>(Dev("Focus")).Camera(), &focus);
  EXPECT_EQ(dynamic_cast<TGenericCamera&>(Dev("Pin")).Camera(), &pinhole);
  EXPECT_EQ(dynamic_cast<TGenericCamera&>(Dev("Beam")).Camera(), nullptr);
  Dev("Focus").LeftMouseDown({1, 1});
  Dev("Beam").LeftMouseDown({1, 1});  // no camera: nothing
  // One opening after two clicks: the click on the device without a camera has no effect and does
  // not crash.
  EXPECT_EQ(focus.Opened, 1);
}

struct InvertCase {
  const char* Name;
  const char* Attribute;
  bool Invert;
};

class FocusCameraMirror : public Objectives, public ::testing::WithParamInterface<InvertCase> {};

// The attribute makes a round trip through loading and writing. A missing attribute reads as an
// empty text here, so False and unreadable values are expected to vanish on writing, while the
// serial number is kept.
TEST_P(FocusCameraMirror, IsReadAsBooleanAndWrittenOnlyWhenTrue) {
  Start(std::string("<TFocusCamera Name='Focus' Serial='F1'") + GetParam().Attribute + "/>");
  auto& camera = dynamic_cast<TFocusCamera&>(Dev("Focus"));
  EXPECT_EQ(camera.InvertX(), GetParam().Invert);
  pugi::xml_document out;
  const pugi::xml_node written = camera.PutToXML(out);
  EXPECT_EQ(std::string(written.attribute("InvertX").value()), GetParam().Invert ? "True" : "");
  EXPECT_EQ(std::string(written.attribute("Serial").value()), "F1");
}

// Each attribute text brings its own leading blank, because it is appended directly to the serial
// number in the tag. A word that is no boolean counts as false.
const InvertCase kInverts[] = {
    {"Absent", "", false},
    {"True", " InvertX='True'", true},
    {"False", " InvertX='False'", false},
    {"NoBoolean", " InvertX='sideways'", false},
};

INSTANTIATE_TEST_SUITE_P(Attribute, FocusCameraMirror, ::testing::ValuesIn(kInverts),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vsk::test
