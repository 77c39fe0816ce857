// The power-diode calibration check: its acceptance rule and report lines, and whole runs on the
// bench, whose diode and meter see the same light and whose calibration curves are set to say
// how far the diode's prediction is off.

#include <QLocale>

#include "tests/calibration/CheckPowerCalibBench.h"

namespace vsk::test {
namespace {

TEST(CheckPowerCalibRule, AStepCountsAboveThePowerLimitAndFailsBeyondTheMaximumError) {
  struct Case {
    const char* name;
    std::vector<float> pm, pd;
    int passed;  // -1: no verdict
  };
  const float uW = 1e-6f;
  const Case cases[] = {
      {"12 % low passes", {uW, uW, uW, uW}, {0.88f * uW, uW, uW, uW}, 1},
      {"16 % low fails", {uW, uW, uW, uW}, {uW, 0.84f * uW, uW, uW}, 0},
      {"16 % high fails", {uW, uW, uW, uW}, {uW, uW, 1.16f * uW, uW}, 0},
      {"below 100 nW nothing counts", {9e-8f, 5e-8f, 1e-8f, 0}, {9e-8f, 5e-8f, 1e-8f, 0}, 0},
      {"a step below the limit may be far off", {5e-8f, uW}, {1e-9f, uW}, 1},
      {"a meter at zero never counts", {0, uW}, {uW, uW}, 1},
      {"lengths differ", {uW, uW}, {uW}, -1},
      {"empty", {}, {}, -1},
  };
  TCheckPowerCalib check(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int verdict = -1;
    check.OnSuccessChecked = [&](TLaserAssembly*, bool passed) { verdict = passed ? 1 : 0; };
    check.CheckSuccess(reinterpret_cast<TLaserAssembly*>(&check), c.pm, c.pd);
    EXPECT_EQ(verdict, c.passed);
  }
}

class CheckPowerCalib : public CheckPowerCalibBench {};

TEST_F(CheckPowerCalib, APredictionWithinTheErrorPassesAndTheReportSaysHowFarOffEachStepIs) {
  ASSERT_NO_FATAL_FAILURE(LoadCheck());
  ASSERT_NO_FATAL_FAILURE(SafetyMode(2));
  struct Case {
    double scale;
    bool passed;
  };
  for (const Case c : {Case{0.88, true}, Case{0.84, false}}) {
    SCOPED_TRACE(c.scale);
    Calibrate(c.scale);
    Results.clear();
    std::list<TLaserAndFreq> list = Lasers();
    FCheck->CheckPowerCalibAllLasers(list, 1);
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(Results.size(), 1u);
    EXPECT_EQ(Results[0].first, FLA);
    EXPECT_EQ(Results[0].second, c.passed) << [this] {
      std::string text;
      for (const std::string& line : FCheck->Report()) text += line + "\n";
      return text;
    }();
    EXPECT_FALSE(FCheck->IsRunning());
    EXPECT_FALSE(ShutterOpen());
  }
  EXPECT_EQ(Offered.rfind("PowerDiodeCalib_Report_", 0), 0u) << Offered;
  const std::string report = Text(FData.Path() / "report.txt");
  if (std::getenv("VSK_SHOW_REPORT")) std::printf("%s", report.c_str());
  EXPECT_EQ(report.rfind("Power calibration check, ", 0), 0u) << report;
  EXPECT_NE(report.find(", Tovasel in path\r\n\r\nDescription\tPower Photodiode [uW]"), std::string::npos)
      << report;
  EXPECT_NE(report.find("(640 nm), max power, freq 20 MHz, major dichroic "), std::string::npos) << report;
  // The last step: both attenuators open; the prediction 16 % low.
  const std::string last = "Laserabschwaecher: 100% Gesamtabschwaecher: 100%\t";
  const size_t at = report.find(last);
  ASSERT_NE(at, std::string::npos) << report;
  const std::string line = report.substr(at, report.find("\r\n", at) - at);
  EXPECT_NE(line.find("\t" + QLocale::system().toString(16.0, 'f', 1).toStdString()), std::string::npos)
      << line;
}

TEST_F(CheckPowerCalib, ItRefusesWithoutMaintenanceModeAndAnAbortOffersNoReport) {
  ASSERT_NO_FATAL_FAILURE(LoadCheck());
  Calibrate(1);
  ASSERT_NO_FATAL_FAILURE(SafetyMode(0));
  std::list<TLaserAndFreq> list = Lasers();
  FCheck->CheckPowerCalibAllLasers(list, 1);
  ASSERT_FALSE(FUI.Messages.empty());
  EXPECT_EQ(FUI.Messages.back(), "Safety mode not \"Maintenance with laser\"");
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(Offered.empty());

  ASSERT_NO_FATAL_FAILURE(SafetyMode(2));
  // The user aborts at the first reading.
  FCheck->MeterReading = [this](double w) {
    FCheck->SetRunning(false);
    return w;
  };
  FCheck->CheckPowerCalibAllLasers(list, 1);
  EXPECT_TRUE(Results.empty());
  EXPECT_TRUE(Offered.empty());
  EXPECT_FALSE(FCheck->IsRunning());
  EXPECT_FALSE(ShutterOpen());
}

TEST_F(CheckPowerCalib, AMeterAtZeroGivesNoRatioInTheReport) {
  ASSERT_NO_FATAL_FAILURE(LoadCheck());
  FCheck->WriteReport(FLA, {0, 1e-6f}, {1e-6f, 1e-6f});
  const std::vector<std::string>& report = FCheck->Report();
  ASSERT_EQ(report.size(), 4u);
  EXPECT_EQ(report[1], "Laserabschwaecher: 50% Gesamtabschwaecher: 0%\t1.000\t0.000\t---");
  EXPECT_EQ(report[2].substr(report[2].size() - 4),
            "\t" + QLocale::system().toString(0.0, 'f', 1).toStdString());
  EXPECT_EQ(report[3], "");
}

}  // namespace
}  // namespace vsk::test
