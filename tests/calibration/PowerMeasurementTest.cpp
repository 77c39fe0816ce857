// The laser power measurement: the log's rounding and line, the table's matching entries, the
// unwritable log, and external lasers measured on the bench in µW.

#include <regex>

#include "calibration/PowerMeasurement.h"
#include "instrument/devices/LaserDriverModules.h"
#include "tests/calibration/PowerMeasurementBench.h"
#include "tests/foundation/RecordingFeed.h"

namespace vsk::test {
namespace {

TEST(PowerLog, RoundsAsTheLogDoes) {
  // Mode 1 with three lasers at 20 MHz: the float 6666666.5 logs with halves to even.
  const float rate = 20000000.0f / 3.0f;
  ASSERT_EQ(rate, 6666666.5f);
  EXPECT_EQ(PowerLogRepRate(rate), "6666666");
  EXPECT_EQ(int32_t(std::ceil(double(rate))), 6666667) << "the table rounds up";
  EXPECT_EQ(PowerLogRepRate(20000000.0f), "20000000");
  struct Case {
    double watts;
    const char* text;
  };
  for (const Case c : {Case{1.23456789e-6, "1.235"}, Case{0, "0.000"}, Case{2.5e-4, "250.000"},
                       Case{1.2345678e-3, "1234.568"}})
    EXPECT_EQ(PowerLogMicroWatts(c.watts), c.text) << c.watts;
  EXPECT_EQ(PowerLogIris(true, 2.34567), "2.3 mm");
  EXPECT_EQ(PowerLogIris(false, 2), "---");
  EXPECT_TRUE(std::regex_match(PowerLogTime(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))")))
      << PowerLogTime();
}

TEST(PowerLog, ALikeMeasurementReplacesThePowerOfItsEntry) {
  TPowerMaxList list;
  auto entry = [](bool cw, double intensity, int32_t rate, int32_t iris, double power) {
    auto e = std::make_unique<TPowerMaxEntry>();
    e->IsCW = cw;
    e->Intensity = intensity;
    e->Reprate = rate;
    e->IrisPos_um = iris;
    e->PowerMax = power;
    return e;
  };
  StorePowerMax(list, entry(false, 50, 20000000, -1, 1));
  StorePowerMax(list, entry(false, 50, 20000000, -1, 2));
  ASSERT_EQ(list.Items.size(), 1u);
  EXPECT_EQ(list.Items[0]->PowerMax, 2);
  StorePowerMax(list, entry(false, 50, 40000000, -1, 3));
  StorePowerMax(list, entry(false, 60, 20000000, -1, 4));
  StorePowerMax(list, entry(true, 50, 1, -1, 5));
  StorePowerMax(list, entry(true, 50, 2, -1, 6));
  ASSERT_EQ(list.Items.size(), 4u) << "a CW laser matches at any rate";
  EXPECT_EQ(list.Items[3]->PowerMax, 6);
}

TEST_F(PowerMeasurementBench, TheLogLineHasThePartsFormAndAFailedSaveSaysSo) {
  ASSERT_NO_FATAL_FAILURE(Load());
  TPowerMeasurement measurement(&Sys());
  measurement.SavePowerLog(FLA, 6666666, "405/488/561/640", 1.23456789e-6);
  const std::string text = Text(FData.Path() / "LaserPower.log");
  const std::regex line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d);  Wavelength: 640 nm \([^)]*\);  Intensity: \d+ %;  )"
      R"(CW: (True|False);  RepRate: 6666666 Hz;  MajorDichroic: 405/488/561/640;  Power: 1\.235 \xB5W;  )"
      R"(Attenuator: \d+ %;  MainAttenuator: \d+ %;  Iris: (---|\d+\.\d mm)\r\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;

  // A log that cannot be replaced keeps the lines for the next save and says so on the main feed.
  RecordingFeed feed;
  std::filesystem::remove(FData.Path() / "LaserPower.log");
  std::filesystem::create_directories(FData.Path() / "LaserPower.log" / "in the way");
  measurement.SavePowerLog(FLA, 1, "x", 1e-6);
  ASSERT_FALSE(feed.Messages.empty());
  EXPECT_EQ(feed.Messages.back().ID, 8000);
  EXPECT_EQ(feed.Messages.back().Text, "Power log can not be saved");
  EXPECT_EQ(feed.Messages.back().Type, hmtWarning);
  EXPECT_EQ(measurement.PowerLog().size(), 2u);
  feed.Messages.clear();
  EXPECT_TRUE(TPowerMeasurement(&Sys()).PowerLog().empty());
  ASSERT_FALSE(feed.Messages.empty());
  EXPECT_EQ(feed.Messages.back().Text, "Power log can not be loaded");
  std::filesystem::remove_all(FData.Path() / "LaserPower.log");
  measurement.SavePowerLog(FLA, 2, "y", 1e-6);
  std::istringstream lines(Text(FData.Path() / "LaserPower.log"));
  int n = 0;
  for (std::string l; std::getline(lines, l);) ++n;
  EXPECT_EQ(n, 3);
  // The next procedure reads the log back.
  EXPECT_EQ(TPowerMeasurement(&Sys()).PowerLog().size(), 3u);
}

using TBenchAUX = TBenchDiode<TPowerMeasurementAUX>;

TEST_F(PowerMeasurementBench, ExternalLasersGiveMicroWattsAndMinusOneWhenNotMeasured) {
  ASSERT_NO_FATAL_FAILURE(Load());
  External = true;
  auto curve = std::make_unique<TCalibCurve>();
  curve->SetWavelength(640);
  curve->SetYData({float(3000 * -std::log(1e-9)), -3000, 1e-9f});
  FCalib->GetPowerDiode()->PDCalib().Add(std::move(curve));
  TBenchAUX aux(&Sys());
  aux.Publish = [this] { Publish(); };
  TCustomLaser* laser = FExt->GetCustomLaser();
  std::vector<double> powers;
  // Nothing enabled: nothing measured, and that is no failure.
  EXPECT_TRUE(aux.MeasurePower({laser}, powers));
  EXPECT_EQ(powers, std::vector<double>{-1});

  laser->SetEnabled(true);
  ASSERT_TRUE(aux.MeasurePower({laser, nullptr}, powers));
  ASSERT_EQ(powers.size(), 2u);
  // Half a milliwatt through the attenuator at step 50 and the dichroic's 0.9; no reflection
  // curve for 405 nm, so none is taken off.
  const double expected =
      0.5e-3 * ExtT(align::Read(FExt->GetAUXChannel()->GetAttenuator()->GetPositionSteps())) * 0.9 * 1e6;
  EXPECT_NEAR(powers[0], expected, expected * 0.01);
  EXPECT_EQ(powers[1], -1);
  EXPECT_FALSE(align::ReadSwitch(FExt->GetAUXChannel()->GetShutter()->GetEnabled()));
  EXPECT_FALSE(aux.IsRunning());
}

TEST_F(PowerMeasurementBench, TheInstrumentMakesBothProceduresAndTheirDialogRunsTheMeasurement) {
  CalibrationInstalled installed;
  struct Uninstall {
    ~Uninstall() { SetShowLaserPowerDlg(nullptr); }
  } uninstall;
  ASSERT_NO_FATAL_FAILURE(Load());
  ASSERT_NE(dynamic_cast<TPowerMeasurement*>(Sys().PowerMeasurement()), nullptr);
  ASSERT_NE(dynamic_cast<TPowerMeasurementAUX*>(Sys().PowerMeasurementAUX()), nullptr);

  TPowerMeasurement& measurement = *dynamic_cast<TPowerMeasurement*>(Sys().PowerMeasurement());
  TLaserHead* head = FLA->GetLaserHead();
  ASSERT_FALSE(align::ReadSwitch(head->GetLaserEnabled()));
  const double intensity = align::Read(head->GetLaserIntensity());
  TLaserPowerList list;
  list.Items.push_back(std::make_unique<TPowerMaxList>());
  list.Items[0]->LaserAssembly = FLA;
  list.Items.push_back(std::make_unique<TPowerMaxList>());

  // The dialog runs the measurement once; with no laser enabled nothing is switched and that is
  // no failure.
  int shown = 0;
  bool result = false, runningAfter = true;
  SetShowLaserPowerDlg([&](const std::function<bool()>& Measure, const std::function<bool()>& Running) {
    ++shown;
    result = Measure();
    runningAfter = Running();
  });
  measurement.ShowLaserPowerDlg(list);
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(result);
  EXPECT_FALSE(runningAfter);
  EXPECT_TRUE(list.Items[0]->Items.empty());
  EXPECT_TRUE(measurement.PowerLog().empty());
  EXPECT_EQ(align::Read(head->GetLaserIntensity()), intensity);

  // Without a usable system, and the custom lasers without any: said, no dialog.
  TPowerMeasurement broken(nullptr);
  broken.ShowLaserPowerDlg(list);
  ASSERT_FALSE(FUI.Messages.empty());
  EXPECT_EQ(FUI.Messages.back(), "Error while initializing calibration class");
  TPowerMeasurementAUX& aux = *dynamic_cast<TPowerMeasurementAUX*>(Sys().PowerMeasurementAUX());
  std::vector<double> powers{5};
  aux.ShowLaserPowerDlg({}, powers);
  EXPECT_EQ(FUI.Messages.back(), "Power measurement of custom lasers aborted. No custom lasers active.");
  TPowerMeasurementAUX(nullptr).ShowLaserPowerDlg({}, powers);
  EXPECT_EQ(FUI.Messages.back(), "Error while initializing TPowerMeasurementAUX");
  EXPECT_EQ(shown, 1);
  // A custom laser's results start at -1 before the dialog measures.
  SetShowLaserPowerDlg([&](const std::function<bool()>&, const std::function<bool()>&) { ++shown; });
  aux.ShowLaserPowerDlg({FExt->GetCustomLaser(), nullptr}, powers);
  EXPECT_EQ(powers, (std::vector<double>{-1, -1}));
}

// The installed laser measured on the bench from end to end: the laser switched on is selected,
// measured through the diode behind the major dichroic, logged and entered in its table, and the
// devices are set back afterwards.
TEST_F(PowerMeasurementRun, TheLaserSwitchedOnIsMeasuredLoggedAndEnteredInItsTable) {
  TLaserHead* head = FLA->GetLaserHead();
  ASSERT_TRUE(align::WriteAndWait(head->GetLaserEnabled(), TVariant(true)));
  ASSERT_TRUE(align::ReadSwitch(head->GetLaserEnabled())) << "the safety let the laser on";
  ASSERT_TRUE(align::WriteAndWait(head->GetLaserIntensity(), TVariant(60.0)));
  const double intensity = align::Read(head->GetLaserIntensity());
  const int32_t attenuator = align::ReadInt(FLA->GetAttenuator()->GetPosition());
  TBenchDiode<TPowerMeasurement> measurement(&Sys());
  measurement.Publish = [this] { PublishHead(); };
  TLaserPowerList list;
  list.Items.push_back(std::make_unique<TPowerMaxList>());
  list.Items[0]->LaserAssembly = FLA;
  list.Items.push_back(std::make_unique<TPowerMaxList>());  // an entry without laser is passed over

  ASSERT_TRUE(measurement.MeasurePower(list)) << FUI.Messages.size();
  // Background and reading.
  EXPECT_EQ(measurement.Readings, 2);
  ASSERT_EQ(list.Items[0]->Items.size(), 1u);
  const TPowerMaxEntry& entry = *list.Items[0]->Items[0];
  EXPECT_FALSE(entry.IsCW);
  EXPECT_FLOAT_EQ(float(entry.Intensity), float(intensity));
  // The laser at its full power through the open attenuators and the major dichroic's path,
  // taken back by the dichroic's reflection.
  ASSERT_GT(FReflection, 0);
  const double expected = 1e-3 * intensity / 100 * FPath / FReflection;
  EXPECT_NEAR(entry.PowerMax, expected, expected * 0.01);
  EXPECT_TRUE(list.Items[1]->Items.empty());
  ASSERT_EQ(measurement.PowerLog().size(), 1u);
  EXPECT_NE(measurement.PowerLog()[0].find(";  Wavelength: 640 nm ("), std::string::npos)
      << measurement.PowerLog()[0];
  EXPECT_NE(measurement.PowerLog()[0].find(";  Power: " + PowerLogMicroWatts(entry.PowerMax) +
                                           " \xC2\xB5W;  Attenuator: 100 %;  MainAttenuator: 100 %;  Iris: " +
                                           PowerLogIris(true, entry.IrisPos_um / 1000.0)),
            std::string::npos)
      << measurement.PowerLog()[0];
  EXPECT_EQ(Text(FData.Path() / "LaserPower.log"), Utf8ToCp1252(measurement.PowerLog()[0]) + "\r\n");
  // The devices are as they were: the laser on at its intensity, its attenuator back.
  EXPECT_TRUE(align::ReadSwitch(head->GetLaserEnabled()));
  EXPECT_DOUBLE_EQ(align::Read(head->GetLaserIntensity()), intensity);
  EXPECT_EQ(align::ReadInt(FLA->GetAttenuator()->GetPosition()), attenuator);
  EXPECT_FALSE(measurement.IsRunning());

  // A like repeat replaces the entry's power.
  ASSERT_TRUE(measurement.MeasurePower(list));
  EXPECT_EQ(list.Items[0]->Items.size(), 1u);
  EXPECT_EQ(measurement.PowerLog().size(), 2u);
}

}  // namespace
}  // namespace vsk::test
