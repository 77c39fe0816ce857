// The block diagram's logic without windows: the sample-stage ranges, the writes and the
// derivation of the observation methods, and the laser lines with their power at the sample, on
// the fake device-control library.

#include <gtest/gtest.h>

#include <cmath>

#include "instrument/automation/Transactions.h"
#include "instrument/devices/CalibCurve.h"
#include "tests/ui/optical/BDFixture.h"
#include "ui/optical/BDStageRange.h"
#include "ui/optical/LaserSelection.h"
#include "ui/optical/ObservationMethods.h"

namespace vsk::test {
namespace {

// ---- stage ranges ----------------------------------------------------------------------------

struct RangeCase {
  // Used as the suffix of the generated test's name, so it must be unique within the table and
  // made of letters and digits alone.
  const char* Name;
  TStageRange Range;
  // The upper limits of the stage's default range. The lower limits are taken as their negatives,
  // so 5000 and 2000 describe {-5000, 5000, -2000, 2000}.
  int32_t DefMaxX, DefMaxY;
  int32_t Item;
};
class StageRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(StageRange, SelectsTheItemOfASymmetricRange) {
  const RangeCase& c = GetParam();
  EXPECT_EQ(StageRangeItem(c.Range, c.DefMaxX, c.DefMaxY), c.Item);
}

// A square as wide as DefMaxX gives item 3 even though DefMaxY is 40000, while an oblong gives 3
// only when it equals both default maxima. The last row has maxima equal to the defaults and still
// selects nothing, because its minima are not their negatives.
INSTANTIATE_TEST_SUITE_P(
    Table, StageRange,
    ::testing::Values(RangeCase{"Small", {-1250, 1250, -1250, 1250}, 60000, 40000, 0},
                      RangeCase{"TenByTen", {-5000, 5000, -5000, 5000}, 60000, 40000, 1},
                      RangeCase{"Large", {-12500, 12500, -12500, 12500}, 60000, 40000, 2},
                      RangeCase{"SquareDefault", {-60000, 60000, -60000, 60000}, 60000, 40000, 3},
                      RangeCase{"OtherSquare", {-7000, 7000, -7000, 7000}, 60000, 40000, kStageRangeNone},
                      RangeCase{
                          "OblongNotDefault", {-5000, 5000, -2000, 2000}, 60000, 40000, kStageRangeNone},
                      RangeCase{"OblongDefault", {-5000, 5000, -2000, 2000}, 5000, 2000, 3},
                      RangeCase{"Asymmetric", {-1000, 5000, -1000, 5000}, 5000, 5000, kStageRangeNone}),
    [](const auto& info) { return std::string(info.param.Name); });

// The result converts to false when an item has no range of its own. That holds for the full
// range, which the table above can only recognise with the help of the stage's default maxima, and
// for an index such as -1.
TEST(StageRangeItems, FixedItemsHaveTheirRangeAndFullRangeHasNone) {
  EXPECT_EQ(StageRangeOfItem(0), (TStageRange{-1250, 1250, -1250, 1250}));
  EXPECT_EQ(StageRangeOfItem(1), (TStageRange{-5000, 5000, -5000, 5000}));
  EXPECT_EQ(StageRangeOfItem(2), (TStageRange{-12500, 12500, -12500, 12500}));
  EXPECT_FALSE(StageRangeOfItem(kStageRangeFull));
  EXPECT_FALSE(StageRangeOfItem(-1));
}

// ---- observation methods -----------------------------------------------------------------------

class ObsMethods : public BDLogicTest {
 protected:
  // The starting state is the one the derivation table below calls omConfocal: port 1, slip mirror
  // 1, turret 1, no prism, lamp dark. The check around Build is needed because a fatal failure
  // inside a helper leaves only that helper, and the Set calls would then run without devices.
  void SetUp() override {
    BDLogicTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Build());
    Set(Field("SidePort"), int64_t{1});
    Set(Field("Galvo"), int64_t{1});
    Set(Field("Turret"), int64_t{1});
    Set(Field("Dic"), false);
    Set(Field("TransLamp"), int64_t{0});
  }
  // The writes of the method within a transaction of their own.
  std::vector<std::string> WritesOf(TObsMethod method, TActiveScanner scanner) {
    // The devices are collected anew on each call, and the scanner found there is replaced, so a
    // test can pick the scanner without changing the fake system.
    TObsDevices devices = ObsDevicesOf(System());
    devices.ActiveScanner = scanner;
    TPrepareSystem& window = PrepareSystemWin();
    window.CreateTransaction();
    // Read only after CreateTransaction, since the handle is what later separates these writes
    // from those of earlier calls.
    const uint64_t handle = window.TransactionHandle;
    WriteObsMethod(devices, method, handle);
    return Writes(handle);
  }
};

// Compares addresses, so each entry must be the very device object of the system and not an equal
// one.
TEST_F(ObsMethods, TheDevicesOfTheBodyAreFound) {
  const TObsDevices d = ObsDevicesOf(System());
  EXPECT_EQ(d.SidePort, &Device("SidePort"));
  EXPECT_EQ(d.GalvoSlipMirror, &Device("Galvo"));
  EXPECT_EQ(d.FilterTurret, &Device("Turret"));
  EXPECT_EQ(d.DicPrism, &Device("Dic"));
  EXPECT_EQ(d.TransIllumination, &Device("TransLamp"));
  EXPECT_EQ(d.EpiIllumination, &Device("EpiLamp"));
  EXPECT_EQ(d.EpiShutter, &Device("EpiShutter"));
  ASSERT_EQ(d.LCUShutters.size(), 2u);
}

TEST_F(ObsMethods, EachMethodWritesItsDevicesInOneTransaction) {
  // The writes that both confocal methods share after the port and the mirror. The comparisons
  // below are between whole vectors, so an additional, missing or reordered write fails them.
  const std::vector<std::string> body = {"TransLamp.Brightness=0", "EpiLamp.Enabled=False",
                                         "Shutters.Epi=False", "Turret.Position=1", "Dic.Enabled=False"};
  // Takes the head by value and appends the tail to that copy, which leaves body and closeLasers
  // unchanged for the next expectation.
  auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // One shutter for each of the two laser units. These writes come last, and the plain confocal
  // method is the one that must not contain them.
  const std::vector<std::string> closeLasers = {"Shutters.LCU0=False", "Shutters.LCU1=False"};
  // Port and mirror are already at 1 from SetUp and are still expected as writes: the method sends
  // its complete set whatever the devices currently read.
  EXPECT_EQ(WritesOf(omConfocal, asPiezo), with({"SidePort.Position=1", "Galvo.Position=1"}, body));
  EXPECT_EQ(WritesOf(omConfocal, asOther), with({"SidePort.Position=2", "Galvo.Position=0"}, body));
  // Without an active scanner the slip mirror stays and the side port follows it.
  Set(Field("Galvo"), int64_t{1});
  // With the mirror at 1 the port goes to 1, with the mirror at 0 it goes to 2, the same pairs
  // that an active scanner would select. No write to Galvo may appear.
  EXPECT_EQ(WritesOf(omConfocal, asNone), with({"SidePort.Position=1"}, body));
  Set(Field("Galvo"), int64_t{0});
  EXPECT_EQ(WritesOf(omConfocal, asNone), with({"SidePort.Position=2"}, body));
  EXPECT_EQ(WritesOf(omTransConfocal, asPiezo),
            with(with({"SidePort.Position=1", "Galvo.Position=1"}, body), closeLasers));
  // Epifluorescence: positions 3 and 4 are named empty (in any case), so the turret goes to 5.
  EXPECT_EQ(WritesOf(omEpiWidefield, asPiezo),
            with({"SidePort.Position=0", "TransLamp.Brightness=0", "Dic.Enabled=False", "Turret.Position=5"},
                 closeLasers));
  // The turret returns to 1 here, whereas epifluorescence needs a named filter position. Here the
  // epi lamp and its shutter are switched off, and TransLamp is not written at all.
  EXPECT_EQ(WritesOf(omTransWidefield, asPiezo),
            with({"SidePort.Position=0", "EpiLamp.Enabled=False", "Shutters.Epi=False", "Turret.Position=1",
                  "Dic.Enabled=False"},
                 closeLasers));
  // An unset method must leave the hardware alone, so not even the shutters are closed.
  EXPECT_TRUE(WritesOf(omUnset, asPiezo).empty());
  // Without a galvo slip mirror the confocal port is the piezo one.
  TObsDevices devices = ObsDevicesOf(System());
  // The scanner asOther led to port 2 above. With the mirror pointer null the same scanner must
  // lead to port 1, and no mirror write may be attempted.
  devices.GalvoSlipMirror = nullptr;
  devices.ActiveScanner = asOther;
  TPrepareSystem& window = PrepareSystemWin();
  window.CreateTransaction();
  WriteObsMethod(devices, omConfocal, window.TransactionHandle);
  EXPECT_EQ(Writes(window.TransactionHandle), with({"SidePort.Position=1"}, body));
}

TEST_F(ObsMethods, TheEpiPositionIsTheFirstNamedOneFromThree) {
  auto& turret = DeviceAs<TFilterTurret>("Turret");
  EXPECT_EQ(EpiTurretPosition(turret), 5);
  // Changes the turret's name list directly in the fake's state. Entries are keyed from 1 while
  // the vector counts from 0, so names[2] becomes the name of position 3.
  auto rename = [&](std::vector<std::string> names) {
    // Read is used here to edit: the callback gets the state by mutable reference. It returns 0
    // only because Read<int> expects a value.
    FFake->Read<int>([&](FakeAutomationState& s) {
      for (FakeAutoDevice& d : s.Devices)
        if (std::string(d.Descriptor.Name) == "Turret")
          for (FakeAutoField& f : d.Fields)
            if (std::string(f.Descriptor.Name) == "PositionNames")
              for (size_t i = 0; i < names.size(); ++i) f.Entries[static_cast<int32_t>(i) + 1] = names[i];
      return 0;
    });
  };
  rename({"Plain", "DIC", "Empty", "EMPTY", "eMpTy", "empty"});
  EXPECT_EQ(EpiTurretPosition(turret), 3) << "every position from 3 on is empty";
  // Position 3 now has a real name, so the search stops at once. The result equals that of the
  // fallback above but is reached by the other route.
  rename({"Plain", "DIC", "TRITC", "Empty", "Empty", "Empty"});
  EXPECT_EQ(EpiTurretPosition(turret), 3);
}

TEST_F(ObsMethods, ATurretWithoutNamesUsesPositionThree) {
  // SetUp has already built a system, which has to be released before a second one is built with
  // an empty list of position names.
  FreeDVAI();
  ASSERT_NO_FATAL_FAILURE(Build(2, {}));
  EXPECT_EQ(EpiTurretPosition(DeviceAs<TFilterTurret>("Turret")), 3);
}

struct DeriveCase {
  const char* Name;
  int64_t SidePort;
  int64_t Slip;    // -1: no galvo slip mirror
  int64_t Turret;  // -1: no filter turret
  bool Dic;
  int64_t TransLamp;
  // Settles what the devices cannot: the first two rows of the table have identical positions and
  // differ in this flag alone, giving confocal or transmitted confocal.
  bool TransConfocalShown;
  TObsMethod Expected;
};

// The parameter interface is added on its own because ObsMethods is already a gtest fixture.
// TestWithParam would bring in a second Test base class.
class ObsMethodDerivation : public ObsMethods, public ::testing::WithParamInterface<DeriveCase> {};

TEST_P(ObsMethodDerivation, FollowsTheDevices) {
  const DeriveCase& c = GetParam();
  Set(Field("SidePort"), c.SidePort);
  // The marker -1 is not written to a field. The field gets an ordinary position, and the missing
  // device is imitated further down by clearing its pointer.
  Set(Field("Galvo"), c.Slip < 0 ? int64_t{0} : c.Slip);
  Set(Field("Turret"), c.Turret < 0 ? int64_t{1} : c.Turret);
  Set(Field("Dic"), c.Dic);
  Set(Field("TransLamp"), c.TransLamp);
  TObsDevices devices = ObsDevicesOf(System());
  if (c.Slip < 0) devices.GalvoSlipMirror = nullptr;
  if (c.Turret < 0) devices.FilterTurret = nullptr;
  // An empty result means that no method can be told at the moment, which differs from omUnset, a
  // definite answer that the positions fit no method. The ASSERT must come before the dereference.
  const std::optional<TObsMethod> method = DeriveObsMethod(devices, c.TransConfocalShown);
  ASSERT_TRUE(method);
  EXPECT_EQ(*method, c.Expected);
}

// Port 1 belongs with mirror 1 and port 2 with mirror 0; the crossed pairs give omUnset. A lit
// lamp, or the prism with the turret at 2, means transmitted confocal even when the flag is false.
// The prism at turret 1 fits nothing, but without a turret it is not considered. On port 0 the
// turret decides: 2 or no turret is transmitted light, 5 is epifluorescence.
INSTANTIATE_TEST_SUITE_P(
    Table, ObsMethodDerivation,
    ::testing::Values(DeriveCase{"PiezoPort", 1, 1, 1, false, 0, false, omConfocal},
                      DeriveCase{"PiezoPortTransShown", 1, 1, 1, false, 0, true, omTransConfocal},
                      DeriveCase{"NoSlipMirror", 1, -1, 1, false, 0, false, omConfocal},
                      DeriveCase{"NoSlipMirrorTransShown", 1, -1, 1, false, 0, true, omTransConfocal},
                      DeriveCase{"GalvoPortLampOn", 2, 0, 1, false, 40, false, omTransConfocal},
                      DeriveCase{"GalvoPortSlipOut", 2, 1, 1, false, 0, false, omUnset},
                      DeriveCase{"PiezoPortSlipIn", 1, 0, 1, false, 0, false, omUnset},
                      DeriveCase{"DicAtTurretOne", 1, 1, 1, true, 0, false, omUnset},
                      DeriveCase{"DicAtTurretTwo", 1, 1, 2, true, 0, false, omTransConfocal},
                      DeriveCase{"ConfocalTurretThree", 1, 1, 3, false, 0, false, omUnset},
                      DeriveCase{"NoTurret", 1, 1, -1, true, 0, false, omConfocal},
                      DeriveCase{"WidefieldTurretTwo", 0, 1, 2, false, 0, false, omTransWidefield},
                      DeriveCase{"WidefieldTurretFive", 0, 1, 5, false, 0, false, omEpiWidefield},
                      DeriveCase{"WidefieldNoTurret", 0, 1, -1, false, 0, false, omTransWidefield},
                      DeriveCase{"OtherPort", 3, 1, 1, false, 0, false, omUnset}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ObsMethods, NothingIsToldWhileTheSidePortOrSlipMirrorMoves) {
  Set(Field("SidePort"), int64_t{1}, fsUpdating);
  EXPECT_FALSE(DeriveObsMethod(ObsDevicesOf(System()), false));
  // The port is settled again before the mirror is set moving, so that the next empty result can
  // only come from the mirror.
  Set(Field("SidePort"), int64_t{1});
  Set(Field("Galvo"), int64_t{1}, fsUpdating);
  EXPECT_FALSE(DeriveObsMethod(ObsDevicesOf(System()), false));
  TObsDevices devices = ObsDevicesOf(System());
  // The Galvo field still reads fsUpdating, yet the method is told again once the pointer is null.
  devices.GalvoSlipMirror = nullptr;
  EXPECT_EQ(DeriveObsMethod(devices, false), omConfocal) << "the moving slip mirror is not there";
  // The side port is indispensable: without it there is no answer at all, not even omUnset.
  devices.SidePort = nullptr;
  EXPECT_FALSE(DeriveObsMethod(devices, false));
}

TEST_F(ObsMethods, TheStageRangeOfTheFieldsAndWhetherTheStageIsOutside) {
  auto& stage = DeviceAs<TSampleStage>("Stage");
  ASSERT_TRUE(HasStageRangeFields(stage));
  ASSERT_TRUE(HasStageDefaultRangeFields(stage));
  // Fields 2 to 5 hold the limits in the order minimum, maximum for X and then for Y, hence the
  // alternating sign: i = 0 and 2 write -5000, i = 1 and 3 write 5000.
  for (int i = 0; i < 4; ++i) Set(Field("Stage", 2 + i), int64_t{i % 2 == 0 ? -5000 : 5000});
  Set(*stage.GetSampleStageRangeDefMaxX(), int64_t{60000});
  Set(*stage.GetSampleStageRangeDefMaxY(), int64_t{40000});
  EXPECT_EQ(StageRangeOf(stage), (TStageRange{-5000, 5000, -5000, 5000}));
  EXPECT_EQ(StageRangeItemOf(stage), 1);
  Set(*stage.GetPositionX(), int64_t{4000});
  // Exactly on the lower limit, which still counts as inside. The 5001 that follows is one step
  // past the upper limit and counts as outside, though Y is still within its range.
  Set(*stage.GetPositionY(), int64_t{-5000});
  EXPECT_FALSE(StageOutsideRange(stage));
  Set(*stage.GetPositionX(), int64_t{5001});
  EXPECT_TRUE(StageOutsideRange(stage));
}

// ---- laser lines and power -------------------------------------------------------------------------

void AddCurve(TCalibCurveList& list, int32_t wl, float factor) {
  // Both points carry the same factor, so the curve is flat and the expected power does not depend
  // on where the attenuator happens to stand.
  auto curve = std::make_unique<TCalibCurve>();
  curve->SetWavelength(wl);
  curve->SetXData({0, 100});
  curve->SetYData({factor, factor});
  list.Add(std::move(curve));
}

class LaserLines : public BDLogicTest {
 protected:
  void SetUp() override {
    BDLogicTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Build(2));
    // Init fills FLines and ties the selection to it: CalcPower takes no argument and yet updates
    // these lines. FLines must therefore stay alive as long as the selection is used.
    ASSERT_TRUE(FSelection.Init(&System(), FLines));
  }
  // The cast is valid only for internal lines, those below FFirstExternalIndex. An external line
  // links to a TCustomLaser instead.
  TLaserAssembly& LA(int i) { return *static_cast<TLaserAssembly*>(FLines[i].ObjectLink()); }
  TLaserHead& Head(int i) { return *LA(i).GetLaserHead(); }
  // Power limit 1 mW for line i at intensity 50, 40 MHz (or the rate given), and all optics at the
  // factors given.
  void Calibrate(int i, int32_t rate = 40000000, float ta = 0.5f, float tm = 0.8f, float r = 0.25f) {
    // The lists of limits exist only after Init, one for each laser assembly, so this helper
    // relies on the fixture's SetUp.
    TPowerMaxList* list = FSelection.LaserPowerList().GetByLaserAssembly(&LA(i));
    ASSERT_NE(list, nullptr);
    auto entry = std::make_unique<TPowerMaxEntry>();
    // In watts: 0.001 is the 1 mW named above and becomes 1000 µW in the lines' power.
    entry->PowerMax = 0.001;
    entry->Intensity = 50;
    entry->Reprate = rate;
    entry->IrisPos_um = i < 2 ? 0 : -1;  // the first unit's channel has an iris at 0
    list->Items.push_back(std::move(entry));
    const int32_t wl = LA(i).Wavelength(wtNominal);
    // A factor of 0 means that no curve is added, not a curve of zero transmission. The tests for
    // missing calibration depend on this.
    if (ta > 0) AddCurve(*LA(i).GetAttenuator()->TransCalib(), wl, ta);
    if (tm > 0) AddCurve(*LA(i).GetMainAttenuator()->TransCalib(), wl, tm);
    if (r > 0) AddCurve(DeviceAs<TMajorDichroic>("Dichroic").TransCalib(), wl, r);
    // A factor of 1 lets the slip mirror drop out of the product, so the expected values need only
    // the other three factors.
    AddCurve(DeviceAs<TSlipMirrorFB>("Galvo").TransCalib(), wl, 1.0f);
    // Intensity and level are brought in line with the entry's 50. An entry that does not match
    // the present settings yields no power.
    Set(*Head(i).GetLaserIntensity(), 50.0);
    FLines[i].SetIntensityLevel(ilShortest);
  }
  TLasers FLines;
  TLaserSelection FSelection;
};

TEST_F(LaserLines, OneLinePerLaserAssemblyInUnitOrder) {
  ASSERT_EQ(FLines.NumLasers(), 4);
  // Equal to the number of lines, as this system has no external laser.
  EXPECT_EQ(FLines.FFirstExternalIndex, 4);
  EXPECT_EQ(FLines[0].Name(), "640 nm");
  EXPECT_EQ(FLines[1].Name(), "488 nm");
  EXPECT_EQ(FLines[1].Wavelength(), 488);
  EXPECT_EQ(FLines[2].ObjectLink(), &LA(2));
  EXPECT_EQ(FLines.FRepRateInHz, 40000000);
  EXPECT_FALSE(FLines.MainShutterOpen());
  EXPECT_EQ(FSelection.LaserPowerList().Items.size(), 4u);
}

TEST(IntensityLevels, TheReadingNamesItsLevel) {
  // The reading needs only to be close to a named level: 49.96 is off by 0.04 and counts as 50,
  // while 49.0 is off by 1 and is variable.
  EXPECT_EQ(IntensityLevelOf(49.96f, 100, 50), ilShortest);
  EXPECT_EQ(IntensityLevelOf(100.0f, 100, 50), ilMaxPower);
  EXPECT_EQ(IntensityLevelOf(99.96f, 100, 50), ilMaxPower);
  EXPECT_EQ(IntensityLevelOf(30.0f, 100, 50), ilVariable);
  EXPECT_EQ(IntensityLevelOf(49.0f, 100, 50), ilVariable);
  EXPECT_EQ(ShortestPulseIntensity(640), 50) << "no setting registered";
}

TEST_F(LaserLines, PowerAtTheSampleIsTheLimitTimesTheOptics) {
  ASSERT_NO_FATAL_FAILURE(Calibrate(0));
  FLines[0].SetIsOn(true);
  FLines[0].SetIntensityLevel(ilShortest);
  FLines.SetMainShutterField(true);
  FSelection.CalcPower();
  // 1000 µW times 0.5, 0.8 and 0.25 gives 100 µW.
  EXPECT_NEAR(FLines[0].Power(), 1000.0 * 0.5 * 0.8 * 0.25, 1e-4);  // µW
  EXPECT_NEAR(Head(0).GetLaserIntensity()->Power(), 100.0, 1e-4);
  // A closed main shutter shows 0 at the sample and keeps the head's power.
  FLines.SetMainShutterField(false);
  FSelection.CalcPower();
  EXPECT_EQ(FLines[0].Power(), 0);
  EXPECT_NEAR(Head(0).GetLaserIntensity()->Power(), 100.0, 1e-4);
  // Lines off, or variable at intensity 0, have no power.
  EXPECT_EQ(FLines[1].Power(), 0);
  EXPECT_EQ(Head(1).GetLaserIntensity()->Power(), 0);
  FLines[0].SetIntensityLevel(ilVariable);
  FLines[0].SetIntensity(0.4);
  FSelection.CalcPower();
  EXPECT_EQ(FLines[0].Power(), 0);
}

TEST_F(LaserLines, InLaserModeOneTheRateIsSharedAmongTheLitLines) {
  ASSERT_NO_FATAL_FAILURE(Calibrate(0, 20000000));
  FLines.SetMainShutterField(true);
  FLines[0].SetIsOn(true);
  FLines[2].SetIsOn(true);
  FSelection.CalcPower();
  EXPECT_TRUE(std::isnan(FLines[0].Power())) << "mode 0: the entry of 20 MHz does not match 40 MHz";
  Set(Field("VUXD", 1), int64_t{1});
  FSelection.CalcPower();
  EXPECT_NEAR(FLines[0].Power(), 100.0, 1e-4) << "mode 1 with two lines on: 20 MHz";
}

TEST_F(LaserLines, TheIrisPositionMustMatchExactly) {
  ASSERT_NO_FATAL_FAILURE(Calibrate(0));
  FLines.SetMainShutterField(true);
  FLines[0].SetIsOn(true);
  // The entry was made for iris position 0, so it no longer fits and no neighbouring entry is used
  // in its place. The unknown power shows as NaN on the line and as -1 on the head, and code
  // reading either must not take it for darkness.
  Set(Field("Iris0"), int64_t{1});  // 1000 µm
  FSelection.CalcPower();
  EXPECT_TRUE(std::isnan(FLines[0].Power()));
  EXPECT_EQ(Head(0).GetLaserIntensity()->Power(), -1);
  EXPECT_TRUE(LogLines().empty()) << "no matching entry is not logged";
}

struct MissingCalib {
  const char* Name;
  // Factors handed to Calibrate. Each row sets exactly one of them to 0 and thereby leaves out
  // that one curve.
  float Ta, Tm, R;
  const char* Log;
};
class CalcPowerFailures : public LaserLines, public ::testing::WithParamInterface<MissingCalib> {};

TEST_P(CalcPowerFailures, LogEachMissingCurveAndLeaveThePowerUnknown) {
  const MissingCalib& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Calibrate(2, 40000000, c.Ta, c.Tm, c.R));
  FLines.SetMainShutterField(true);
  FLines[2].SetIsOn(true);
  ClearWrites();
  FSelection.CalcPower();
  EXPECT_TRUE(std::isnan(FLines[2].Power()));
  EXPECT_EQ(Head(2).GetLaserIntensity()->Power(), -1);
  const std::vector<std::string> lines = LogLines();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& l) {
                           // The reason must directly follow the line's name, so a message about
                           // another wavelength does not satisfy the search. Its place among the
                           // log lines is left open.
                           return l.find(std::string("640 nm") + c.Log) != std::string::npos;
                         }),
            lines.end())
      << "log: " << ::testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(Table, CalcPowerFailures,
                         ::testing::Values(MissingCalib{"Attenuator", 0, 0.8f, 0.25f, kCalcPowerNoAttenuator},
                                           MissingCalib{"MainAttenuator", 0.5f, 0, 0.25f,
                                                        kCalcPowerNoMainAttenuator},
                                           MissingCalib{"Dichroic", 0.5f, 0.8f, 0, kCalcPowerNoDichroic}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LaserLines, ANegativeLimitIsLogged) {
  ASSERT_NO_FATAL_FAILURE(Calibrate(0));
  // Changes the entry that Calibrate has just added. It still matches the settings and is turned
  // down for its value alone, which, unlike a missing match, is logged.
  FSelection.LaserPowerList().GetByLaserAssembly(&LA(0))->Items[0]->PowerMax = -1;
  FLines[0].SetIsOn(true);
  ClearWrites();
  FSelection.CalcPower();
  const std::vector<std::string> lines = LogLines();
  // Has to be an ASSERT, because back() on an empty vector is undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(std::string("640 nm") + kCalcPowerMaxBelowZero), std::string::npos);
}

// The slider's percent against an attenuator's positions: the field's range, narrowed to what the
// curves cover, turned round when the light falls with the position.
TEST_F(LaserLines, TheSliderMapsOntoTheAttenuatorsRangeAndCalibration) {
  TField& field = *LA(0).GetAttenuator()->GetPosition();  // positions 0 to 11
  auto curve = [](int32_t wl, std::vector<float> x, std::vector<float> y) {
    auto c = std::make_unique<TCalibCurve>();
    c->SetWavelength(wl);
    c->SetXData(std::move(x));
    c->SetYData(std::move(y));
    return c;
  };
  TCalibCurveList falling("LaserAttenuatorTrans");
  // Covers 0 to 10 of the field's 0 to 11, so position 11 cannot be reached with this curve. As
  // the light falls with the position, 100 % is position 0 and 0 % is position 10.
  falling.Add(curve(485, {0, 5, 10}, {0.95f, 0.03f, 0.001f}));
  TCalibCurveList rising("LaserAttenuatorTrans");
  // Starts at 2 and runs past the field's maximum, so the usable range is the overlap, 2 to 11.
  rising.Add(curve(485, {2, 20}, {0.1f, 0.9f}));
  rising.Add(curve(640, {0, 20}, {0.9f, 0.1f}));  // another laser's curve counts not
  struct Case {
    const char* name;
    const TCalibCurveList* calib;
    int32_t wl;
    double percent;
    int32_t position;
    // The percent is turned into a whole position and back, so shown can differ from the input. 50
    // % of 0 to 11 is 5.5, which becomes position 6 and reads back as 600 / 11, about 54.5 %.
    double shown;
  };
  const Case cases[] = {
      {"no curve: the field's range", nullptr, 485, 0, 0, 0},
      {"no curve, full", nullptr, 485, 100, 11, 100},
      {"no curve, between two positions", nullptr, 485, 50, 6, 600.0 / 11},
      {"beyond 100 %", nullptr, 485, 140, 11, 100},
      {"falling curve: full light at 0", &falling, 485, 100, 0, 100},
      {"falling curve: none at its last point", &falling, 485, 0, 10, 0},
      {"falling curve, halfway", &falling, 485, 50, 5, 50},
      {"rising curve from 2 on", &rising, 485, 0, 2, 0},
      {"rising curve, full at the field's maximum", &rising, 485, 100, 11, 100},
      {"a curve of no such wavelength", &falling, 532, 100, 11, 100},
  };
  for (const Case& c : cases) {
    const TAttenuatorScale scale = TAttenuatorScale::Of(&field, c.calib, c.wl);
    EXPECT_EQ(scale.ToPosition(c.percent), c.position) << c.name;
    EXPECT_NEAR(scale.ToPercent(c.position), c.shown, 1e-9) << c.name;
  }
  // A field without a range leaves the percent as it is.
  TFieldDescriptor* library = field.Descriptor();
  // Value-initialised, so its minimum and maximum are both 0 and there is no span to scale over.
  TFieldDescriptor flat{};
  field.SetDescriptor(&flat);
  EXPECT_EQ(TAttenuatorScale::Of(&field, nullptr, 485).ToPosition(42), 42);
  // Put back before flat goes out of scope, as the field lives on after this test body.
  field.SetDescriptor(library);
}

TEST_F(LaserLines, ChangesOfALineGoToItsDevices) {
  ClearWrites();
  FLines[1].SetIsOn(true);
  FLines[1].SetCW(true);
  FLines[1].SetIntensityLevel(ilVariable);
  // Passed on with one decimal. The expected text 33.299999 is simply 33.3 in single precision,
  // printed with six decimals.
  FLines[1].SetIntensity(33.333);
  // The slider's percent over the fields' positions 0 to 11.
  FLines[1].SetAttenuatorPos(64);
  FLines.SafeSetMainAttenuatorPos(27);
  FLines.SetMainShutterField(true);
  FLines.FRepRateInHz = 20000000;
  // Index -1 passes only the switches, the main attenuators and the main shutters.
  FSelection.LaserChangeEvent(FLines, -1);
  // The laser's switch comes first, then unit by unit the main attenuator followed by the shutter,
  // so the attenuator is in place before light can pass. 27 % of 11 is 2.97, hence position 3.
  // Outputs that did not change are not written.
  EXPECT_EQ(Writes(0),
            (std::vector<std::string>{"Heads.Output1=True", "Main0.Position=3", "Shutters.LCU0=True",
                                      "Main1.Position=3", "Shutters.LCU1=True"}));
  ClearWrites();
  FSelection.LaserChangeEvent(FLines, 1);
  // The values held back by the call with -1 follow now. 64 % of 11 is 7.04, hence position 7.
  EXPECT_EQ(Writes(0), (std::vector<std::string>{"Heads.CW1=True", "Heads.Intensity1=33.299999",
                                                 "Osc.Frequency=20000000.000000", "Att1.Position=7"}));
  EXPECT_DOUBLE_EQ(FLines[1].AttenuatorPos(), 700.0 / 11) << "the slider rests on the position written";
  EXPECT_DOUBLE_EQ(FLines.MainAttenuatorPos(), 300.0 / 11);
}

// A drag over the whole slider writes every position of the field once, in order, and never one
// beyond the field's maximum.
TEST_F(LaserLines, DraggingTheSliderStaysInTheFieldsRange) {
  std::vector<std::string> expected;
  for (int p = 0; p <= 100; ++p) {
    // Cleared at every step, so that each pass collects only the writes of its own percent.
    ClearWrites();
    FLines[0].SetAttenuatorPos(p);
    FSelection.LaserChangeEvent(FLines, 0);
    for (const std::string& w : Writes(0)) expected.push_back(w);
  }
  std::vector<std::string> positions;
  // Starts at 1 because the attenuator already stands at 0 and an unchanged position is not
  // written. The first write comes at 5 %, where 0.55 rounds to 1, and most steps of the drag
  // write nothing.
  for (int v = 1; v <= 11; ++v) positions.push_back("Att0.Position=" + std::to_string(v));
  EXPECT_EQ(expected, positions);
}

TEST_F(LaserLines, SwitchingOnWhileExternallySyncedSwitchesTheSyncOffFirst) {
  Set(Field("VUXD", 3), true);
  ClearWrites();
  FLines[0].SetIsOn(true);
  FSelection.LaserChangeEvent(FLines, -1);
  // Writes(0) shows only what was written outside a transaction, so the sync's write is absent
  // here and the laser comes first.
  EXPECT_EQ(Writes(0).front(), "Heads.Output0=True");
  // Reads the raw record across all transactions, since the order between the sync and the laser
  // cannot be seen from either group alone.
  const std::vector<std::string> all = FFake->Read<std::vector<std::string>>([](FakeAutomationState& s) {
    std::vector<std::string> out;
    for (const FakeAutoWrite& w : s.Writes) out.push_back(w.Device + "." + w.Field + "=" + w.Value);
    return out;
  });
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), "Osc.ExternSync=False") << "in a transaction before the laser";
}

TEST_F(LaserLines, LibraryMessagesMoveTheLines) {
  // The result tells whether the message concerned the lines. The message is owned by the lambda's
  // parameter and lives until SetLaserEdit has returned.
  auto apply = [&](std::unique_ptr<HostMessage> m) { return FSelection.SetLaserEdit(m->Rec); };
  EXPECT_TRUE(apply(ChangeMessage("Heads", "Output2", true, 1)));
  EXPECT_TRUE(FLines[2].IsOn());
  EXPECT_TRUE(apply(ChangeMessage("Heads", "CW2", true, 1)));
  EXPECT_TRUE(FLines[2].CW());
  EXPECT_TRUE(apply(ChangeMessage("Heads", "Intensity2", 49.96, 1)));
  EXPECT_EQ(FLines[2].IntensityLevel(), ilShortest);
  EXPECT_TRUE(apply(ChangeMessage("Heads", "Intensity2", 23.5, 1)));
  EXPECT_EQ(FLines[2].IntensityLevel(), ilVariable);
  EXPECT_FLOAT_EQ(static_cast<float>(FLines[2].Intensity()), 23.5f);
  EXPECT_TRUE(apply(ChangeMessage("Main1", "Position", 6, 1)));
  EXPECT_DOUBLE_EQ(FLines.MainAttenuatorPos(), 600.0 / 11) << "position 6 of 0 to 11";
  EXPECT_TRUE(apply(ChangeMessage("Att3", "Position", 9, 1)));
  EXPECT_DOUBLE_EQ(FLines[3].AttenuatorPos(), 900.0 / 11);
  // The frequency arrives as a floating-point number and is rounded, not cut off, which would give
  // 19999999.
  EXPECT_TRUE(apply(ChangeMessage("Osc", "Frequency", 19999999.5, 1)));
  EXPECT_EQ(FLines.FRepRateInHz, 20000000);
  Set(Field("Shutter1"), true);
  EXPECT_TRUE(apply(ChangeMessage("Shutters", "LCU1", true, 1)));
  EXPECT_TRUE(FLines.MainShutterOpen());
  EXPECT_FALSE(apply(ChangeMessage("Dichroic", "Position", 2, 1)));
  // Names a field that moved a line above, but the message type is an error and must not be taken
  // for a new value.
  EXPECT_FALSE(apply(MakeMessage(mtError, "Heads", "Output2", 1)));
  // Checked last, after refused messages as well as accepted ones: leaving the flag set on any of
  // these paths would silence later changes of the lines.
  EXPECT_FALSE(FLines.FDisableEvents) << "the events are on again";
}

class ExternalLaserLine : public BDLogicTest {
 protected:
  void SetUp() override {
    BDLogicTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Build(2, {"Plain"}, true));
    FLaser = &DeviceAs<TCustomLaser>("X0");
    // Wavelength and attenuator are set before Init, because the line takes over its starting
    // values there.
    Set(*FLaser->GetWavelength(), 780.0);
    Set(Field("AuxAtt", 2), 12.5);
    ASSERT_TRUE(FSelection.Init(&System(), FLines));
  }
  TLasers FLines;
  TLaserSelection FSelection;
  // Points to the laser inside the built system and is not owned here.
  TCustomLaser* FLaser = nullptr;
};

TEST_F(ExternalLaserLine, FollowsTheInternalLines) {
  ASSERT_EQ(FLines.NumLasers(), 5);
  EXPECT_EQ(FLines.FFirstExternalIndex, 4);
  EXPECT_EQ(FLines[4].ObjectLink(), FLaser);
  EXPECT_EQ(FLines[4].Wavelength(), 780);
  // The external attenuator works in percent already, so 12.5 appears unchanged and is not mapped
  // onto positions.
  EXPECT_EQ(FLines[4].AttenuatorPos(), 12.5);
  EXPECT_EQ(FLines[4].IntensityLevel(), ilVariable);
  EXPECT_FALSE(FLines[4].HasCW());
}

TEST_F(ExternalLaserLine, SwitchingOnSyncsOpensItsShutterAndSetsItsAttenuator) {
  ClearWrites();
  FLines.SetMainShutterField(true);
  FLines[4].SetIsOn(true);
  FLines[4].SetAttenuatorPos(40);
  FSelection.LaserChangeEvent(FLines, 4);
  EXPECT_TRUE(FLaser->Enabled());
  const std::vector<std::string> now = Writes(0);
  // Searched for instead of compared as a whole list, so other direct writes may stand around it.
  EXPECT_NE(std::find(now.begin(), now.end(), "AuxShut.Enabled=True"), now.end())
      << ::testing::PrintToString(now);
  EXPECT_NE(std::find(now.begin(), now.end(), "AuxAtt.Intensity=40.000000"), now.end());
  const std::vector<std::string> all = FFake->Read<std::vector<std::string>>([](FakeAutomationState& s) {
    std::vector<std::string> out;
    // Keeps only writes made inside a transaction, which leaves the sync on its own. The direction
    // is the opposite of the internal lines: an external laser needs the sync on.
    for (const FakeAutoWrite& w : s.Writes)
      if (w.Transaction != 0) out.push_back(w.Device + "." + w.Field + "=" + w.Value);
    return out;
  });
  EXPECT_EQ(all, (std::vector<std::string>{"Osc.ExternSync=True"})) << "not synced: the sync goes on first";
}

TEST_F(ExternalLaserLine, ItsShutterSwitchesItOnButNeverOffAndOthersSwitchItOff) {
  auto apply = [&](std::unique_ptr<HostMessage> m) { return FSelection.SetLaserEdit(m->Rec); };
  Set(Field("AuxShutter"), true);
  EXPECT_TRUE(apply(ChangeMessage("AuxShut", "Enabled", true, 1)));
  EXPECT_TRUE(FLines[4].IsOn());
  EXPECT_TRUE(FLines.MainShutterOpen()) << "an open auxiliary shutter opens the main shutter";
  Set(Field("AuxShutter"), false);
  EXPECT_TRUE(apply(ChangeMessage("AuxShut", "Enabled", false, 1)));
  EXPECT_TRUE(FLines[4].IsOn()) << "a closed shutter switches nothing off";
  EXPECT_FALSE(FLines.MainShutterOpen());
  // A new attenuator reading makes the power unknown until it is measured again.
  FLines[4].SetPower(3);
  EXPECT_TRUE(apply(ChangeMessage("AuxAtt", "Intensity", 20.0, 1)));
  EXPECT_EQ(FLines[4].AttenuatorPos(), 20);
  EXPECT_EQ(FLines[4].Power(), 0);
  // Switched off elsewhere.
  FLaser->DisableInBD();
  EXPECT_FALSE(FLines[4].IsOn());
}

// The power a line shows as soon as the selection is made, before any device message: a laser
// already on reads as not yet measured, never as no light at all.
TEST_F(LaserLines, TheLinesShowTheirPowerFromTheStart) {
  struct TCase {
    bool On, ShutterOpen;
    double Power;  // µW; NaN: not measured
  };
  // For a laser that is on, the result is NaN whether the shutter is open or closed. Only a laser
  // that is off has a known power of 0.
  const TCase cases[] = {{true, true, std::nan("")}, {true, false, std::nan("")}, {false, true, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "on " << c.On << ", shutter open " << c.ShutterOpen);
    Set(*Head(0).GetLaserEnabled(), c.On);
    Set(*Head(0).GetLaserIntensity(), 50.0);
    for (int32_t u = 0; u < System().GetLCUCount(); ++u)
      Set(*System().GetLCUByIdx(u)->GetShutter()->GetState(), c.ShutterOpen);
    // A fresh pair for every case, built after the fields are set, since the test is about what
    // Init alone makes of the state it finds.
    TLaserSelection selection;
    TLasers lines;
    ASSERT_TRUE(selection.Init(&System(), lines));
    EXPECT_EQ(lines[0].IsOn(), c.On);
    // NaN compares unequal to everything, itself included, and would fail EXPECT_NEAR, so it needs
    // its own branch.
    if (std::isnan(c.Power))
      EXPECT_TRUE(std::isnan(lines[0].Power())) << lines[0].Power();
    else
      EXPECT_NEAR(lines[0].Power(), c.Power, 1e-4);
  }
}

TEST_F(LaserLines, NotReadyWithoutOscillatorOrLasers) {
  TLaserSelection selection;
  TLasers lines;
  EXPECT_FALSE(selection.Init(nullptr, lines));
  EXPECT_FALSE(selection.IsReady());
  EXPECT_FALSE(selection.SetLaserEdit(ChangeMessage("Heads", "Output0", true, 1)->Rec));
  selection.CalcPower();  // nothing
  selection.LaserChangeEvent(lines, 0);
  EXPECT_EQ(lines.NumLasers(), 0);
}

}  // namespace
}  // namespace vsk::test
