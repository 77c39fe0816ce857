// The pinhole and the iris: Airy units from objective, factor and wavelength, the pinhole's
// step-to-µm calibration both ways (and the writes it makes), the lock field, the iris's
// tube-lens and pinhole positions per wavelength, the calibration messages and the icons.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "instrument/model/BDPainting.h"
#include "tests/instrument/devices/BeamPathFixture.h"

namespace vsk {
namespace {

using test::BeamPathTest;
using test::FakeAutomationLibrary;
using test::RecordingFeed;
using test::TTestSystem;

// Tests set up their calibration before calling Pinhole(), because a missing curve is reported
// while the pinhole loads.
class PinholeTest : public BeamPathTest {
 protected:
  // A pinhole "PH" on the fake library: motor position 0 … `max`, at `value`.
  TPinhole& Pinhole(int max = 400, int value = 100, const std::string& extra = "") {
    auto& d = FLib.AddDevice("Pinhole");
    FakeAutomationLibrary::AddField(d, "Position", vtInt, 0, static_cast<float>(max)).Int = value;
    // The library has the lock field in every test, but the model gets a lock only when `extra`
    // names one.
    FakeAutomationLibrary::AddField(d, "Lock", vtBool, 0, 1, ftHidden);
    FLib.Bind();
    ReadRegistry();
    LoadSystem(
        "<TPinhole Name='PH' Label='Pinhole' DBDeviceName='Pinhole'><TPosition DBFieldName='Position'/>" +
        extra + "</TPinhole>");
    return dynamic_cast<TPinhole&>(Dev("PH"));
  }
  RecordingFeed FFeed;
};

struct AiryCase {
  const char* Name;
  int32_t Mag;
  float NA;
  int32_t Factor;
  int32_t WL;
  double AU;          // one Airy unit in µm, -1: not computable
  int32_t OneAUInMu;  // PhAiryUnitToSizeInMu(1)
  double AUOf150;     // PhSizeInMuToAiryUnit(150)
};
// The expected unit is 1.22 · wavelength / NA · magnification · factor: 1.22 · 0.488 / 1.2 · 60
// gives 29.768 µm, rounded to 30, and 150 µm are then 150 / 29.768 = 5.039 units. A zero in any of
// these four inputs makes all three results -1.
const AiryCase kAiryCases[] = {
    {"Objective60xNA12At488", 60, 1.2f, 1, 488, 29.768, 30, 5.039},
    {"FactorTwoDoublesTheUnit", 60, 1.2f, 2, 488, 59.536, 60, 2.520},
    {"Objective20xNA075At640", 20, 0.75f, 1, 640, 20.821, 21, 7.204},
    {"NoNumericalAperture", 60, 0.0f, 1, 488, -1, -1, -1},
    {"NoMagnification", 0, 1.2f, 1, 488, -1, -1, -1},
    {"NoFactor", 60, 1.2f, 0, 488, -1, -1, -1},
    {"NoWavelength", 60, 1.2f, 1, 0, -1, -1, -1},
};
class PinholeAiry : public PinholeTest, public ::testing::WithParamInterface<AiryCase> {};

TEST_P(PinholeAiry, ConvertsBetweenMicrometresAndAiryUnits) {
  const AiryCase& c = GetParam();
  // Steps and micrometres are equal on this curve, so motor position 150 reads as 150 µm. The 640
  // nm case expects the same, although the curve is for 488 nm.
  Calibrations("<Calibration Type='PinholePos'>" + Points(488, "0, 0\n400, 400") + "</Calibration>");
  TPinhole& ph = Pinhole(400, 150);
  ph.SetObjectiveMag(c.Mag);
  ph.SetObjectiveNA(c.NA);
  ph.SetMagFactor(c.Factor);
  ph.SetFActiveWL(c.WL);
  EXPECT_NEAR(ph.AiryUnitInMu(), c.AU, 1e-3);
  EXPECT_EQ(ph.PhAiryUnitToSizeInMu(1), c.OneAUInMu);
  EXPECT_NEAR(ph.PhSizeInMuToAiryUnit(150), c.AUOf150, 1e-3);
  // The frames show the diameter of the motor position; the Airy-unit one is off when -1.
  EXPECT_EQ(ph.ShownSizeInMu(), 150);
  EXPECT_NEAR(ph.ShownSizeInAU(), c.AUOf150, 1e-3);
}
INSTANTIATE_TEST_SUITE_P(Objectives, PinholeAiry, ::testing::ValuesIn(kAiryCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PinholeTest, TheCalibrationTurnsStepsIntoMicrometresAndBack) {
  // Step 0 is calibrated below zero, which is reported as 0.
  Calibrations("<Calibration Type='PinholePos'>" + Points(488, "-10, 0\n100, 100\n200, 200\n300, 300") +
               "</Calibration>");
  TPinhole& ph = Pinhole(300, 100);
  // -1 asks for the current position, step 100 here; the 150 below lies between two points of the
  // curve and is interpolated.
  EXPECT_DOUBLE_EQ(ph.PositionGetValueInMu(-1), 100);
  EXPECT_DOUBLE_EQ(ph.PositionGetValueInMu(150), 150);
  EXPECT_DOUBLE_EQ(ph.PositionGetValueInMu(0), 0) << "negative diameter";
  EXPECT_TRUE(FFeed.Messages.empty());

  ph.PositionSetValueInMu(100.2, 0);  // step 100: where it is, nothing written
  // 249.6 µm falls between two steps and goes out as the whole step 250.
  ph.PositionSetValueInMu(249.6, 0);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"Pinhole.Position=250"}));

  pugi::xml_document doc;
  pugi::xml_node dev = doc.append_child("Device");
  ph.PutValuesToXML(dev);
  // The exported text is the diameter in micrometres with two decimals, not the bare step; the two
  // escaped bytes are µ in UTF-8.
  EXPECT_STREQ(
      dev.find_child_by_attribute("Field", "DBFieldName", "Position").attribute("ValueString").value(),
      "250.00 \xC2\xB5m");
}

TEST_F(PinholeTest, WithoutCalibrationItSaysSoAndNeitherReadsNorWrites) {
  // A calibration is loaded, but for the iris only, so the pinhole finds no curve of its own and
  // reports that once while it loads.
  Calibrations("<Calibration Type='TubelensIris'>" + Curve(488, "1\n2") + "</Calibration>");
  TPinhole& ph = Pinhole();
  ASSERT_EQ(FFeed.Messages.size(), 1u);
  EXPECT_EQ(FFeed.Messages[0].ID, 4000);
  EXPECT_EQ(FFeed.Messages[0].Text, "Pinhole position calibration missing");
  EXPECT_EQ(FFeed.Messages[0].Seconds, 10.0f);
  EXPECT_EQ(ph.PositionGetValueInMu(-1), -1);
  // Position starts at 100, so an unconverted 200 would show up as a write.
  ph.PositionSetValueInMu(200, 0);
  EXPECT_TRUE(Writes().empty());
  ph.SetObjectiveMag(60);
  EXPECT_EQ(ph.ShownSizeInMu(), -1);
  EXPECT_LT(ph.ShownSizeInAU(), 0) << "the Airy-unit frame is disabled";
}

// A lock of a class derived from TLockPinhole counts as well.
class TSpecialLock : public TLockPinhole {
 public:
  using TLockPinhole::TLockPinhole;
};

TEST_F(PinholeTest, TheLockFieldIsFoundAlsoAsASubclass) {
  // The class must be in the table before Pinhole() loads the element that names it.
  FTable.Add<TSpecialLock>();
  TPinhole& ph = Pinhole(400, 100, "<TSpecialLock DBFieldName='Lock'/>");
  ASSERT_NE(ph.GetLockPinhole(), nullptr);
  EXPECT_FALSE(ph.GetIsLocked());
  ph.GetLockPinhole()->SetFValue(TVariant(true));
  EXPECT_TRUE(ph.GetIsLocked());
}

struct DiscCase {
  const char* Name;
  int Min, Max, Value;
  int Pinhole, Iris;  // disc diameters in pixels
};
// Over the range the pinhole's disc shrinks from 32 to 8 pixels and the iris's grows from 12 to
// 22. Half open, at 12 of 24, that is 32 - 24 / 2 = 20 and 12 + 10 / 2 = 17.
const DiscCase kDiscCases[] = {
    {"Closed", 0, 24, 0, 32, 12},
    {"HalfOpen", 0, 24, 12, 20, 17},
    {"Open", 0, 24, 24, 8, 22},
    // A range without width must not divide by zero.
    {"RangeWithoutWidth", 0, 0, 0, 32, 12},
};
class IconDiscs : public BeamPathTest, public ::testing::WithParamInterface<DiscCase> {};

TEST_P(IconDiscs, FollowThePosition) {
  const DiscCase& c = GetParam();
  // Pinhole and iris share one fake device with a field each, given the same range and value, so
  // one case checks both diameters.
  auto& d = FLib.AddDevice("Wheels");
  FakeAutomationLibrary::AddField(d, "Pinhole", vtInt, static_cast<float>(c.Min), static_cast<float>(c.Max))
      .Int = c.Value;
  FakeAutomationLibrary::AddField(d, "Iris", vtInt, static_cast<float>(c.Min), static_cast<float>(c.Max))
      .Int = c.Value;
  FLib.Bind();
  ReadRegistry();
  LoadSystem(
      "<TPinhole Name='PH' DBDeviceName='Wheels'><TPosition DBFieldName='Pinhole'/></TPinhole>"
      "<TIris Name='IR' DBDeviceName='Wheels'><TPosition DBFieldName='Iris'/></TIris>");
  auto& ph = dynamic_cast<TPinhole&>(Dev("PH"));
  auto& iris = dynamic_cast<TIris&>(Dev("IR"));
  ph.GetPosition()->GetValue(-1);
  iris.GetPosition()->GetValue(-1);
  EXPECT_EQ(ph.IconDiscDiameter(), c.Pinhole);
  EXPECT_EQ(iris.IconDiscDiameter(), c.Iris);

  // The iris draws its white disc centred on its place.
  QImage canvas(200, 200, QImage::Format_RGB32);
  // On black, a white pixel can only come from an icon; the iris is drawn last, so the pinhole
  // cannot cover its disc.
  canvas.fill(Qt::black);
  {
    // The painter's block ends before the pixels are read, which finishes its work on the image.
    QPainter painter(&canvas);
    ph.DrawIcon(painter, 0, 0);
    iris.DrawIcon(painter, 0, 0);
  }
  const QPoint centre = ToQRect(iris.BoundsAt(0, 0)).center();
  EXPECT_EQ(canvas.pixel(centre), qRgb(255, 255, 255));
}
INSTANTIATE_TEST_SUITE_P(Positions, IconDiscs, ::testing::ValuesIn(kDiscCases),
                         [](const auto& info) { return std::string(info.param.Name); });

class IrisTest : public BeamPathTest {
 protected:
  TIris& Iris(const std::vector<int32_t>& lasers) {
    // The lasers have to be in the system state before LoadSystem(), because the iris checks its
    // calibration against them while loading.
    for (const int32_t wl : lasers) test::NextSystemState().All.push_back({wl, 0});
    auto& d = FLib.AddDevice("Iris1");
    // The range 0 to 4 matches the five points of the curves in IrisPositions, and the start value
    // 2 is what those cases call the current position.
    FakeAutomationLibrary::AddField(d, "Position", vtFloat, 0, 4).Float = 2;
    FLib.Bind();
    ReadRegistry();
    LoadSystem(
        "<TIris Name='IR' Label='Iris 1' DBDeviceName='Iris1'><TPosition DBFieldName='Position'/></TIris>");
    auto& iris = dynamic_cast<TIris&>(Dev("IR"));
    iris.GetPosition()->GetValue(-1);
    return iris;
  }
  RecordingFeed FFeed;
};

struct IrisCase {
  const char* Name;
  float Position;  // < 0: the current one (2)
  int32_t WL;
  // 0 leaves the pinhole value as the curve gives it: at position 2 and 488 nm it is 70 with
  // factor 0 and 140 with factor 2.
  float Factor;
  bool TubeLensOK;
  float TubeLens;
  bool PinholeOK;
  float Pinhole;
};
// Tube lens: 488 nm 10, 11, 12, 13, 14 and 640 nm 20, …, 24; pinhole 488 nm 50, 60, …, 90 and
// 640 nm 60, 70, …, 100. The positions are the curves' steps; between them the nearest counts.
const IrisCase kIrisCases[] = {
    {"CurrentPositionAt488", -1, 488, 0, true, 12, true, 70},
    {"GivenPositionAt640", 3, 640, 0, true, 23, true, 90},
    {"BetweenTheWavelengths", 1, 564, 0, true, 16, true, 65},
    {"NearestPosition", 2.4f, 488, 0, true, 12, true, 70},
    {"FactorTwoDoublesThePinhole", 2, 488, 2, true, 12, true, 140},
    {"NoWavelength", 2, -1, 0, false, 0, false, 0},
};
class IrisPositions : public IrisTest, public ::testing::WithParamInterface<IrisCase> {};

// Between wavelengths the values are interpolated: 564 nm is halfway from 488 to 640, so position
// 1 gives (11 + 21) / 2 = 16 and (60 + 70) / 2 = 65. Between positions they are not: 2.4 takes
// step 2 and gives 12, not 12.4.
TEST_P(IrisPositions, ComeFromTheCalibrationCurves) {
  const IrisCase& c = GetParam();
  Calibrations("<Calibration Type='TubelensIris'>" + Curve(488, "10\n11\n12\n13\n14") +
               Curve(640, "20\n21\n22\n23\n24") + "</Calibration><Calibration Type='PinholeIris'>" +
               Curve(488, "50\n60\n70\n80\n90") + Curve(640, "60\n70\n80\n90\n100") + "</Calibration>");
  TIris& iris = Iris({488, 640});
  EXPECT_TRUE(FFeed.Messages.empty());
  // No case expects -7, so an output that a call leaves untouched cannot pass for a result.
  float tl = -7, ph = -7;
  // A negative position selects the overloads without a position argument, which use the iris's
  // current one.
  const bool tlOK =
      c.Position < 0 ? iris.CalcTubeLensPos(c.WL, tl) : iris.CalcTubeLensPos(c.Position, c.WL, tl);
  const bool phOK = c.Position < 0 ? iris.CalcPinholePos(c.WL, ph, c.Factor)
                                   : iris.CalcPinholePos(c.Position, c.WL, ph, c.Factor);
  EXPECT_EQ(tlOK, c.TubeLensOK);
  EXPECT_EQ(phOK, c.PinholeOK);
  if (c.TubeLensOK) {
    EXPECT_FLOAT_EQ(tl, c.TubeLens);
  }
  if (c.PinholeOK) {
    EXPECT_FLOAT_EQ(ph, c.Pinhole);
  }
}
INSTANTIATE_TEST_SUITE_P(Curves, IrisPositions, ::testing::ValuesIn(kIrisCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(IrisTest, WithoutPinholeCurveThePinholePositionFails) {
  Calibrations("<Calibration Type='TubelensIris'>" + Curve(488, "10\n11\n12") + Curve(640, "1\n2\n3") +
               "</Calibration>");
  TIris& iris = Iris({488, 640});
  float ph = 0;
  // The tube-lens curves cover 488 nm, yet they do not stand in for the pinhole's own calibration.
  EXPECT_FALSE(iris.CalcPinholePos(488, ph, 1));
}

struct TubeLensDataCase {
  const char* Name;
  std::vector<int32_t> Lasers;
  bool Message;
};
class TubeLensData : public IrisTest, public ::testing::WithParamInterface<TubeLensDataCase> {};

TEST_P(TubeLensData, NeedsTwoCalibratedWavelengths) {
  Calibrations("<Calibration Type='TubelensIris'>" + Curve(488, "10\n11") + Curve(640, "20\n21") +
               "</Calibration>");
  // Loading alone raises the message, so the returned iris is not needed. Curves exist for 488 and
  // 640 nm: lasers 488 and 561 leave one calibrated wavelength, which is too few.
  Iris(GetParam().Lasers);
  // The list is tested for content first, so Messages[0] is read only when it exists; a different
  // first message counts as not said.
  const bool said = !FFeed.Messages.empty() &&
                    FFeed.Messages[0].Text == "Not enough calibration data for Tubelens" &&
                    FFeed.Messages[0].ID == 4000;
  EXPECT_EQ(said, GetParam().Message);
}
INSTANTIATE_TEST_SUITE_P(Lasers, TubeLensData,
                         ::testing::Values(TubeLensDataCase{"TwoCalibrated", {488, 640}, false},
                                           TubeLensDataCase{"SingleLaser", {488}, true},
                                           TubeLensDataCase{"OneOfTwoCalibrated", {488, 561}, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vsk
