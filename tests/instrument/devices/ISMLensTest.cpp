// The ISM lenses: names and focal lengths of the lens changer, the motorized lens's moves from
// its calibrations, its drag on the icon, and the calibration values it records in the XML.

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <locale>

#include "instrument/devices/ISMLens.h"
#include "tests/instrument/devices/DeviceClassFixture.h"

namespace vsk::test {
namespace {

// Answers are computed from the arguments, so an expected position can be worked out by hand. The
// scanner "Piezo" counts as calibrated; another scanner gets -1 or false, which is how the tests
// reach the path without a calibration.
class FakeCalibrations : public TISMLensCalibrations {
 public:
  bool HasError() const override { return false; }
  // Scanner and objective must both match, otherwise the answer is -1 for "no position". The value
  // is a member rather than a constant so that a test can set it to zero.
  float DefaultPosition(const std::string& S, const std::string& O, const std::string&) const override {
    return S == "Piezo" && O == "Obj 60x" ? Default : -1;
  }
  // A hundredth of the wavelength, so 488 gives 4.88 and a wrong wavelength shows up in the
  // written position.
  float LensPosition(const std::string& S, const std::string&, const std::string&, float WL) const override {
    return S == "Piezo" ? WL / 100 : -1;
  }
  // X and Y stay untouched when the answer is false. The factor for Linear has five decimals so
  // that rounding to four is visible in the XML, and Circular has a clearly different one so that
  // a mix-up of the polarisations is noticed.
  bool ScaleFactor(const std::string& S, const std::string&, const std::string&, const std::string& P,
                   float& X, float& Y) const override {
    if (S != "Piezo" || (P != "Linear" && P != "Circular")) return false;
    X = P == "Linear" ? 1.23456F : 2;
    Y = 0.5F;
    return true;
  }
  bool LookupRecommended(const std::string&, const std::string&, const std::string&, bool& R) const override {
    R = true;
    return true;
  }
  float Default = 12.5F;
};

class ISMLensTest : public DeviceClassTest {
 protected:
  void SetUp() override {
    DeviceClassTest::SetUp();
    // The lambda reads FDefault when it is called, not when it is installed, so a test can still
    // change the default position after SetUp, as long as it does so before the calibrations are
    // created.
    GISMLensCalibrationsFactory = [this] {
      auto calibrations = std::make_unique<FakeCalibrations>();
      calibrations->Default = FDefault;
      return calibrations;
    };
    FInstrument.Scanner = "Piezo";
    FInstrument.Objective = "Obj 60x";
  }
  void TearDown() override {
    // The factory is global and its lambda holds this fixture's address, so it must be gone before
    // the fixture is destroyed.
    GISMLensCalibrationsFactory = nullptr;
    DeviceClassTest::TearDown();
  }
  // Devices and fields are added before Bind, and the registry is read before the tree is loaded.
  // The assertion inside leaves this helper only, which is why callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  void LoadLenses() {
    FakeAutoDevice& changer = FLibrary.AddDevice("LensChanger");
    // Positions run from 1 to 3 while the lens indexes run from 0, so lens 0 is the name of
    // position 1. The blanks around the first name check that names are trimmed.
    FakeAutomationLibrary::AddField(changer, "Position", vtInt, 1, 3).Int = 1;
    FakeAutomationLibrary::AddNames(changer, "Names", "Position", 1,
                                    {" ISM 150 mm ", "Lens 40mm x2", "none"});
    FakeAutoDevice& motor = FLibrary.AddDevice("MotorLens");
    FakeAutomationLibrary::AddField(motor, "Position", vtInt, 0, 2);
    // Starting at 10 in a range of 0 to 20 leaves room for a drag of 5 and still lets a long drag
    // hit the maximum.
    FakeAutomationLibrary::AddField(motor, "Motor", vtFloat, 0, 20).Float = 10;
    FakeAutomationLibrary::AddField(motor, "Lock", vtBool).Bool = true;
    FLibrary.State().FinishAtOnce = true;
    FLibrary.Bind();
    ASSERT_NO_FATAL_FAILURE(ReadRegistry());
    Load(
        "<TISMLens Name='Changer' DBDeviceName='LensChanger'><TPosition DBFieldName='Position'/>"
        "<TAutomationField DBFieldName='Names'/></TISMLens>"
        "<TISMMotorizedLens Name='Motor' DBDeviceName='MotorLens' Width='100' Height='20'>"
        "<TPosition DBFieldName='Position'/><TMotorPosition DBFieldName='Motor'/>"
        "<TLockPosition DBFieldName='Lock'/></TISMMotorizedLens>");
  }
  TISMMotorizedLens& Motor() { return DevAs<TISMMotorizedLens>("Motor"); }

  float FDefault = 12.5F;
  FakeAutomationLibrary FLibrary;
};

TEST_F(ISMLensTest, ChangerNamesItsLensesFromThePositionNames) {
  ASSERT_NO_FATAL_FAILURE(LoadLenses());
  auto& changer = DevAs<TISMLens>("Changer");
  EXPECT_FALSE(changer.IsFake());
  EXPECT_EQ(changer.GetLensCount(), 3);
  EXPECT_EQ(changer.GetLensName(0), "ISM 150 mm");
  // Index 3 is one past the last lens and gives an empty name instead of failing.
  EXPECT_EQ(changer.GetLensName(3), "");
  EXPECT_EQ(changer.GetFocalLength(0), 150);
  EXPECT_EQ(changer.GetFocalLength(1), 40);
  // The name "none" has no digits, and -1 stands for an unknown focal length.
  EXPECT_EQ(changer.GetFocalLength(2), -1);
  EXPECT_TRUE(changer.GetCheckSelectedLens());
}

// An implausible number does not end the search: "2500 mm 80" skips 2500 and takes 80. Digits need
// no blank around them, as "mm100mm" shows, and a name without a usable number gives -1.
TEST(FocalLengthFromName, TakesTheFirstPlausibleNumber) {
  const std::pair<const char*, int32_t> cases[] = {
      {"ISM 150 mm", 150}, {"Lens 40mm x2", 40}, {"no digits", -1}, {"2500 mm 80", 80}, {"", -1},
      {"mm100mm", 100},
  };
  for (const auto& [name, length] : cases) EXPECT_EQ(FocalLengthFromName(name), length) << name;
}

TEST_F(ISMLensTest, MovesToTheCalibratedPositions) {
  ASSERT_NO_FATAL_FAILURE(LoadLenses());
  EXPECT_TRUE(Motor().GetMotorPositionLocked());
  Motor().SetMotorPositionLocked(false);
  EXPECT_FALSE(Motor().GetMotorPositionLocked());
  EXPECT_TRUE(WritesOf(FLibrary, "Lock").empty());  // the lock is local only
  EXPECT_TRUE(Motor().MoveToDefaultPos("Piezo", "Obj 60x"));
  EXPECT_FALSE(Motor().MoveToDefaultPos("Tovasel", "Obj 60x"));
  EXPECT_TRUE(Motor().MoveToCalibPos("Piezo", "Obj 60x", 488));
  EXPECT_FALSE(Motor().MoveToCalibPos("Tovasel", "Obj 60x", 488));
  // Four moves leave two writes: the default 12.5 and 488 / 100 = 4.88. The moves for the
  // uncalibrated scanner return false and must not reach the device.
  EXPECT_EQ(WritesOf(FLibrary, "Motor"),
            (std::vector<std::string>{std::to_string(12.5F), std::to_string(4.88F)}));
}

TEST_F(ISMLensTest, DragOnTheIconMovesByATenthPerPixel) {
  ASSERT_NO_FATAL_FAILURE(LoadLenses());
  TMotorPosition* motor = Motor().GetMotorPosition();
  Motor().LeftMouseDown({10, 5});
  // Pressing the button alone already marks the field as changed, before the mouse has moved.
  EXPECT_EQ(motor->FieldState(), fsChanged);
  // 50 pixels to the right of the press at x = 10 add 5 to the starting value of 10.
  Motor().MouseMove(60, 5, 0, 0);
  EXPECT_DOUBLE_EQ(FieldNumber(motor), 15.0);
  // 490 pixels would give 10 + 49 = 59, which is clamped to the range of the field.
  Motor().MouseMove(500, 5, 0, 0);
  EXPECT_DOUBLE_EQ(FieldNumber(motor), 20.0);  // the maximum
  // The way is measured from the point of the press, not from the last position. Back at x = 60
  // the value is 15 again; counting 44 back from the clamped 20 would end at the minimum instead.
  Motor().MouseMove(60, 5, 0, 0);
  EXPECT_TRUE(WritesOf(FLibrary, "Motor").empty());
  // The release sends the value once, so the positions passed on the way never reach the motor.
  Motor().LeftMouseUp();
  EXPECT_EQ(WritesOf(FLibrary, "Motor"), std::vector<std::string>{std::to_string(15.0F)});
}

// A decimal comma wherever the locale can set one.
class CommaPoint : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
};

TEST_F(ISMLensTest, CalibrationValuesInTheXMLUseAFullStopUnderAGermanLocale) {
  ASSERT_NO_FATAL_FAILURE(LoadLenses());
  // Number formatting can follow the C++ global locale, Qt's default or the C library's, so each
  // gets a comma. The C library is set separately because a C++ locale without a name need not
  // change it. The locale takes ownership of the new facet.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
  const QLocale previousQt;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // where installed
  pugi::xml_document doc;
  pugi::xml_node field = doc.append_child("Field");
  Motor().GetMotorPosition()->PutValueToXML(field);
  // These settings hold for the whole process, so they are put back before the checks and later
  // tests do not inherit them.
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(previousQt);
  std::locale::global(previous);
  EXPECT_STREQ(field.attribute("DefaultPosition").value(), "12.500");
  // 1.23456 rounded to four decimals; the default position is written with three.
  EXPECT_STREQ(field.attribute("ScaleX").value(), "1.2346");
  EXPECT_STREQ(field.attribute("ScaleY").value(), "0.5000");
}

TEST_F(ISMLensTest, XMLRecordsTheControllersPolarisationAndOmitsADefaultOfZero) {
  // Set before LoadLenses, so that the calibrations are created with it.
  FDefault = 0;
  ASSERT_NO_FATAL_FAILURE(LoadLenses());
  // The polarisation changes after loading, so a factor of 2 shows that it is taken from the
  // instrument when the XML is written.
  FInstrument.Polarisation = "Circular";
  pugi::xml_document doc;
  pugi::xml_node field = doc.append_child("Field");
  Motor().GetMotorPosition()->PutValueToXML(field);
  EXPECT_FALSE(field.attribute("DefaultPosition"));
  EXPECT_STREQ(field.attribute("ScaleX").value(), "2.0000");
  FInstrument.Scanner = "Tovasel";  // no calibration: no attributes
  pugi::xml_node other = doc.append_child("Field");
  Motor().GetMotorPosition()->PutValueToXML(other);
  EXPECT_FALSE(other.attribute("ScaleX"));
  // The field's own value is still written when the calibration has nothing to add.
  EXPECT_TRUE(other.attribute("Value"));
}

}  // namespace
}  // namespace vsk::test
