// The laser driver's oscillator and controller modules (checks, wheel scale, the program-wide
// external-sync flag, the controller's lock bar) and the power devices (checks, calibration
// lookup and the power of a diode reading) on the fake device-control library.

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <fstream>

#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/LaserDriverModules.h"
#include "instrument/devices/PowerDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/instrument/devices/DeviceClassFixture.h"

namespace vsk::test {
namespace {

// One set of fake devices serves the whole suite: a driver, a diode and a power meter. Each test
// loads its own XML, which binds the class under test to the fields it needs, so a missing field
// is a matter of the XML and not of the library.
class LaserDriverTest : public DeviceClassTest {
 protected:
  void SetUp() override {
    DeviceClassTest::SetUp();
    FakeAutoDevice& driver = FLibrary.AddDevice("Driver");
    // The frequency of 2 in a range of 0 to 8 is what the wheel angles and the position of the dot
    // below are worked out from.
    FakeAutomationLibrary::AddField(driver, "Frequency", vtFloat, 0, 8).Float = 2;
    FakeAutomationLibrary::AddField(driver, "Mode", vtInt, 0, 2).Int = 1;
    FakeAutomationLibrary::AddField(driver, "ExternSync", vtBool);
    FakeAutomationLibrary::AddField(driver, "Synchronized", vtBool);
    FakeAutomationLibrary::AddField(driver, "SoftLock", vtBool);
    FakeAutomationLibrary::AddField(driver, "LaserLocked", vtBool);
    FakeAutoDevice& diode = FLibrary.AddDevice("Diode");
    // The reading never changes, so the mean is 300 however many readings are taken.
    FakeAutomationLibrary::AddField(diode, "ADC", vtInt, 0, 65535).Int = 300;
    FakeAutomationLibrary::AddField(diode, "UpdateRate", vtInt, 1, 1000);
    FakeAutoDevice& meter = FLibrary.AddDevice("Meter");
    for (const char* name : {"Power", "UpdateTime", "WL", "Range", "Saturated"})
      FakeAutomationLibrary::AddField(meter, name, vtFloat, 0, 1000);
    FLibrary.State().FinishAtOnce = true;
    FLibrary.Bind();
    ASSERT_NO_FATAL_FAILURE(ReadRegistry());
    // Pictures are looked up in the temporary folder, which is why the drawing tests call Icons
    // before Load.
    GConfigFilePath = FIcons.Path().string() + "/";
    // The flag is global. It is cleared before and after each test, so neither an earlier test nor
    // a failed one can influence the next.
    GlobalExtSync = false;
  }
  void TearDown() override {
    GlobalExtSync = false;
    // The calibration outlives a test as well. If it stayed, the diode test without a calibration
    // would find the curves of an earlier one.
    FreeCalibrationFile();
    DeviceClassTest::TearDown();
  }
  // Writes the pictures Name0.png ... of the colours given.
  void Icons(const std::string& name, const std::vector<QColor>& colours) {
    // Each picture has a single colour, so one pixel tells which of them was drawn. The index goes
    // before the extension: "VCY" gives VCY0.png and VCY1.png, while the XML names VCY.png.
    for (size_t i = 0; i < colours.size(); ++i) {
      QImage icon(48, 48, QImage::Format_ARGB32);
      icon.fill(colours[i]);
      ASSERT_TRUE(icon.save(QString::fromStdString((FIcons / (name + std::to_string(i) + ".png")).string())));
    }
  }
  QImage Draw(TDevice& device) {
    QImage canvas(48, 48, QImage::Format_RGB32);
    // None of the test pictures is magenta, so a magenta pixel means that nothing was painted
    // there.
    canvas.fill(Qt::magenta);
    QPainter painter(&canvas);
    device.DrawIcon(painter, 0, 0);
    return canvas;
  }
  void LoadCalibration(const std::string& properties) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when InitCalibrationFile reads it.
    std::ofstream(FData / kCalibrationFileName)
        << "<?xml version=\"1.0\"?><DVCalibrationFile Version=\"1.0\"><Calibration Type=\"PowerDiode\">"
        << properties << "</Calibration></DVCalibrationFile>";
    InitCalibrationFile(FData.Path().string() + "/");
  }
  // Tests that need a calibration write it with LoadCalibration before they call this.
  TPowerDiode& LoadDiode() {
    Load(
        "<TPowerDiode Name='PD' DBDeviceName='Diode'><TADC DBFieldName='ADC'/>"
        "<TUpdateRate DBFieldName='UpdateRate'/></TPowerDiode>");
    return DevAs<TPowerDiode>("PD");
  }

  FakeAutomationLibrary FLibrary;
  TempFolder FIcons;
  TempFolder FData;
};

// Config must name its device D, because the test looks it up by that name.
struct CheckCase {
  const char* Name;
  const char* Config;
  bool Error;
};

// The fixture is already a test class, so the parameter comes in through WithParamInterface
// instead of TestWithParam, which would bring in a second test base.
class ModuleCheck : public LaserDriverTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ModuleCheck, NeedsEveryFieldOfItsClass) {
  Load(GetParam().Config);
  TDevice& device = Dev("D");
  EXPECT_EQ(device.HasError(), GetParam().Error);
  // The text is exact, line breaks included, and a complete device has no text at all.
  EXPECT_EQ(device.ErrorString(), GetParam().Error ? "XML\r\nField\r\nmissing" : "");
}

// Each class appears once complete and once with one field short. The oscillator without a mode
// still binds the database field Mode, but as a TPosition: the check goes by the class of the
// field and not by the name it is bound to.
const CheckCase kChecks[] = {
    {"OscillatorComplete",
     "<TVUXD Name='D' DBDeviceName='Driver'><TLaserFrequency DBFieldName='Frequency'/>"
     "<TLaserMode DBFieldName='Mode'/></TVUXD>",
     false},
    {"OscillatorWithoutMode",
     "<TVUXD Name='D' DBDeviceName='Driver'><TLaserFrequency DBFieldName='Frequency'/>"
     "<TPosition DBFieldName='Mode'/></TVUXD>",
     true},
    {"DiodeComplete",
     "<TPowerDiode Name='D' DBDeviceName='Diode'><TADC DBFieldName='ADC'/>"
     "<TUpdateRate DBFieldName='UpdateRate'/></TPowerDiode>",
     false},
    {"DiodeWithoutUpdateRate",
     "<TPowerDiode Name='D' DBDeviceName='Diode'><TADC DBFieldName='ADC'/></TPowerDiode>", true},
    {"MeterComplete",
     "<TPowermeter Name='D' DBDeviceName='Meter'><TPower DBFieldName='Power'/><TUpdateRate "
     "DBFieldName='UpdateTime'/>"
     "<TWavelength DBFieldName='WL'/><TRange DBFieldName='Range'/><TSaturated "
     "DBFieldName='Saturated'/></TPowermeter>",
     false},
    {"MeterWithoutSaturation",
     "<TPowermeter Name='D' DBDeviceName='Meter'><TPower DBFieldName='Power'/><TUpdateRate "
     "DBFieldName='UpdateTime'/>"
     "<TWavelength DBFieldName='WL'/><TRange DBFieldName='Range'/></TPowermeter>",
     true},
};

INSTANTIATE_TEST_SUITE_P(Classes, ModuleCheck, ::testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.Name); });

// The database has no such device, which is an error of its own. The check for missing fields must
// not replace that text with its own.
TEST_F(LaserDriverTest, UnknownDeviceKeepsItsOwnError) {
  Load("<TVUXD Name='D' DBDeviceName='Nothing'><TLaserFrequency/><TLaserMode/></TVUXD>");
  EXPECT_NE(Dev("D").ErrorString(), "XML\r\nField\r\nmissing");
}

TEST_F(LaserDriverTest, OscillatorTurnsThreeQuartersOverTheFrequencyRange) {
  Load(
      "<TVUXD Name='D' DBDeviceName='Driver'><TLaserFrequency DBFieldName='Frequency'/>"
      "<TLaserMode DBFieldName='Mode'/><TExternSync DBFieldName='ExternSync'/>"
      "<TTriggerSynchronized DBFieldName='Synchronized'/></TVUXD>");
  auto& vuxd = DevAs<TVUXD>("D");
  // The angles are read after this call, which works them out from the range of the frequency.
  vuxd.SetAngles();
  // 30 is 270 / 9, with both ends of 0 to 8 counted; 270 / 8 would be 33.75. The maximum of 8
  // therefore lies at 8 × 30 = 240 and not at 270.
  EXPECT_FLOAT_EQ(vuxd.AngleInc(), 30.0f);  // 270° over 0 to 8
  EXPECT_FLOAT_EQ(vuxd.AngleMin(), 0.0f);
  EXPECT_FLOAT_EQ(vuxd.AngleMax(), 240.0f);
  ASSERT_NE(vuxd.GetExternSync(), nullptr);
  ASSERT_NE(vuxd.GetSynchronized(), nullptr);
  EXPECT_EQ(vuxd.GetLaserMode()->FieldName(), "Mode");
}

TEST_F(LaserDriverTest, OnlyTheExternalSyncFieldSetsTheGlobalFlag) {
  Load(
      "<TVUXD Name='D' DBDeviceName='Driver'><TLaserFrequency DBFieldName='Frequency'/>"
      "<TLaserMode DBFieldName='Mode'/><TExternSync DBFieldName='ExternSync'/>"
      "<TTriggerSynchronized DBFieldName='Synchronized'/></TVUXD>");
  auto& vuxd = DevAs<TVUXD>("D");
  // Hands a change message straight to the field, as if the device had reported the value. The
  // message is a temporary that lives until SetMessage returns. A failed assertion leaves the
  // lambda only, not the test.
  auto deliver = [](TField* field, bool value) {
    auto* automation = dynamic_cast<TAutomationField*>(field);
    ASSERT_NE(automation, nullptr);
    automation->SetMessage(ChangeMessage("Driver", automation->FieldName(), value, 0)->Rec);
  };
  // Both fields are booleans of the same device, so the flag has to depend on the class of the
  // field. The synchronized field must neither set the flag here nor clear it further down, once
  // the external sync has set it.
  deliver(vuxd.GetSynchronized(), true);
  EXPECT_FALSE(GlobalExtSync);
  deliver(vuxd.GetExternSync(), true);
  EXPECT_TRUE(GlobalExtSync);
  deliver(vuxd.GetSynchronized(), false);
  EXPECT_TRUE(GlobalExtSync);
  deliver(vuxd.GetExternSync(), false);
  EXPECT_FALSE(GlobalExtSync);
}

TEST_F(LaserDriverTest, ControllerShowsTheLockStateAsABar) {
  ASSERT_NO_FATAL_FAILURE(Icons("VCY", {Qt::white, Qt::gray}));
  Load(
      "<TVCY Name='D' DBDeviceName='Driver' Image='VCY.png' FirstImgIdx='0' LastImgIdx='1'>"
      "<TEnabled DBFieldName='SoftLock'/><TLaserLocked DBFieldName='LaserLocked'/></TVCY>");
  auto& vcy = DevAs<TVCY>("D");
  ASSERT_NE(vcy.GetLaserLocked(), nullptr);
  ASSERT_EQ(vcy.IconList().size(), 2u);
  // The lock and the enabled state are independent: the lock picks the colour of the bar, the
  // enabled state picks the picture behind it.
  vcy.GetLaserLocked()->SetFValue(true);
  vcy.GetEnabled()->SetFValue(true);
  QImage locked = Draw(vcy);
  // The bar reaches below the 48 pixel canvas, so the sample is taken from its visible part. The
  // sample in row 10 lies above the bar and shows the picture.
  EXPECT_EQ(locked.pixelColor(24, 42), QColor(255, 0, 0));  // inside the bar 4..43 × 36..53
  EXPECT_EQ(locked.pixelColor(4, 36), QColor(0, 0, 0));     // its outline
  EXPECT_EQ(locked.pixelColor(24, 10), QColor(Qt::white));  // picture 0: enabled
  // With both values turned round the bar goes green and the picture changes to number 1, so
  // enabled is the lower index and disabled the higher one.
  vcy.GetLaserLocked()->SetFValue(false);
  vcy.GetEnabled()->SetFValue(false);
  QImage unlocked = Draw(vcy);
  EXPECT_EQ(unlocked.pixelColor(24, 42), QColor(0, 128, 0));
  EXPECT_EQ(unlocked.pixelColor(24, 10), QColor(Qt::gray));
}

// Without the lock field even the picture is left out, although the enabled field and both files
// are there: the centre keeps the background colour.
TEST_F(LaserDriverTest, ControllerWithoutLockFieldDrawsNothing) {
  ASSERT_NO_FATAL_FAILURE(Icons("VCY", {Qt::white, Qt::gray}));
  Load(
      "<TVCY Name='D' DBDeviceName='Driver' Image='VCY.png' FirstImgIdx='0' LastImgIdx='1'>"
      "<TEnabled DBFieldName='SoftLock'/></TVCY>");
  EXPECT_EQ(Draw(Dev("D")).pixelColor(24, 24), QColor(Qt::magenta));
}

TEST_F(LaserDriverTest, OscillatorDrawsThePictureOfItsModeWithTheDot) {
  ASSERT_NO_FATAL_FAILURE(Icons("VUXD", {Qt::red, Qt::blue, Qt::yellow}));
  Load(
      "<TVUXD Name='D' DBDeviceName='Driver' Image='VUXD.png' FirstImgIdx='0' LastImgIdx='2'>"
      "<TLaserFrequency DBFieldName='Frequency'/><TLaserMode DBFieldName='Mode'/></TVUXD>");
  auto& vuxd = DevAs<TVUXD>("D");
  // The dot's place depends on the angles, so they are set before drawing.
  vuxd.SetAngles();
  vuxd.GetLaserMode()->SetFValue(int64_t{1});
  const QImage picture = Draw(vuxd);
  EXPECT_EQ(picture.pixelColor(40, 40), QColor(Qt::blue));  // picture 1 of mode 1
  // The first main field (the frequency, 2 of 0..8) at 60°: the dot at 165° from the x axis.
  const double a = (225.0 - 60.0) * M_PI / 180.0;
  // With a step of 30° the frequency of 2 stands at 60°, counted clockwise from 225°. At radius
  // 14, cos 165° gives -13.5, rounded to -14, and sin 165° gives 3.6, rounded to 4, so the dot is
  // at (10, 20). The sine is subtracted because y grows downwards in an image.
  const int x = 24 + static_cast<int>(std::lround(14 * std::cos(a)));
  const int y = 24 - static_cast<int>(std::lround(14 * std::sin(a)));
  EXPECT_EQ(picture.pixelColor(x, y), QColor(Qt::white));
}

TEST_F(LaserDriverTest, DiodeCalibrationAnswersByWavelength) {
  LoadCalibration(
      "<Property Wavelength='488'><Data>100\n50\n0.5</Data></Property>"
      "<Property Wavelength='640'><Data>200\n50\n0</Data></Property>");
  TPowerDiode& diode = LoadDiode();
  EXPECT_FALSE(diode.HasCalibError());
  // 405 nm has no curve of its own. As an own wavelength it needs an exact match; as an external
  // one it may borrow another curve.
  EXPECT_FALSE(diode.IsCalibrated(405, false));
  EXPECT_TRUE(diode.IsCalibrated(405, true));
  EXPECT_TRUE(diode.IsCalibrated(640, false));
}

// ExtWL allows the curve of the nearest wavelength, otherwise the match must be exact. Background
// is taken off the mean reading before the curve is applied.
struct PowerCase {
  const char* Name;
  int32_t WL;
  bool ExtWL;
  double Background;
  double Expected;
};

class DiodePower : public LaserDriverTest, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(DiodePower, FromTheMeanReadingAndTheCurve) {
  // Readings of 300: 488 nm gives exp(-(300 - 100) / 50) - 0.01, 640 nm exp(-(300 - 250) / 50).
  LoadCalibration(
      "<Property Wavelength='488'><Data>100\n50\n0.01</Data></Property>"
      "<Property Wavelength='640'><Data>250\n50\n0</Data></Property>"
      "<Property Wavelength='900'><Data>1\n2</Data></Property>");
  TPowerDiode& diode = LoadDiode();
  // Two readings are averaged here; as the fake reading is constant, the mean is 300.
  EXPECT_NEAR(diode.GetPower(GetParam().WL, GetParam().ExtWL, GetParam().Background, 2), GetParam().Expected,
              1e-9);
}

// 530 nm is 42 from 488 and 110 from 640, so 488 is borrowed; 564 is 76 from both, and the first
// curve wins. With a background of 400 the difference of -100 counts as 0, which gives exp(250 /
// 50). With -1000 it is 1300, where exp(-24) - 0.01 is negative and becomes 0. A curve of two
// values instead of three gives 0 too.
const PowerCase kPowers[] = {
    {"Own488", 488, false, 0, std::exp(-4.0) - 0.01},
    {"Own640", 640, false, 0, std::exp(-1.0)},
    {"OwnWithoutCurve", 530, false, 0, 0},
    {"OwnCurveOfTwoValues", 900, false, 0, 0},
    {"ExternalNearest488", 530, true, 0, std::exp(-4.0) - 0.01},
    {"ExternalTieTakesTheFirst", 564, true, 0, std::exp(-4.0) - 0.01},
    {"BelowTheBackground", 640, false, 400, std::exp(250.0 / 50)},
    {"NegativeIsNothing", 488, false, -1000, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, DiodePower, ::testing::ValuesIn(kPowers),
                         [](const auto& info) { return std::string(info.param.Name); });

// Zero and negative counts are treated as one reading.
TEST_F(LaserDriverTest, DiodeReadsOncePerSecondAtLeastOnce) {
  LoadCalibration("<Property Wavelength='640'><Data>250\n50\n0</Data></Property>");
  TPowerDiode& diode = LoadDiode();
  for (const auto& [iterations, seconds] : {std::pair{0, 1}, std::pair{-3, 1}, std::pair{3, 3}}) {
    const uint64_t start = FClock.Now;
    EXPECT_NEAR(diode.GetPower(640, false, 0, iterations), std::exp(-1.0), 1e-9);
    // The time is read from the fixture's clock. The window from below and above pins the wait to
    // whole seconds: three readings take at least 3000 ms and less than 4000.
    EXPECT_GE(FClock.Now - start, 1000u * seconds) << iterations;
    EXPECT_LT(FClock.Now - start, 1000u * (seconds + 1)) << iterations;
  }
}

TEST_F(LaserDriverTest, DiodeWithoutCalibrationReadsNothing) {
  TPowerDiode& diode = LoadDiode();
  EXPECT_TRUE(diode.HasCalibError());
  const uint64_t start = FClock.Now;
  EXPECT_EQ(diode.GetPower(640, false, 0, 1), 0);
  // The clock has not moved, so the diode gives up before taking a reading instead of waiting for
  // a result it cannot convert.
  EXPECT_EQ(FClock.Now, start);
}

}  // namespace
}  // namespace vsk::test
