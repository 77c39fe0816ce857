// The power-diode calibration check: its acceptance rule and report lines, and whole runs on the
// bench, whose diode and meter see the same light and whose calibration curves are set to say
// how far the diode's prediction is off.

#include <QLocale>

#include "instrument/devices/InstrumentChecks.h"
#include "instrument/startup/SecureBusMasterThread.h"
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

// The maintenance with laser on the simulated bus: only a confirmed access code of the
// installation reaches it, in the device and in the keep-alive thread; otherwise the bus gets
// the maintenance without laser and the check refuses to start.
TEST_F(CheckPowerCalib, MaintenanceWithLaserNeedsAnAccessCode) {
  ASSERT_NO_FATAL_FAILURE(LoadCheck());
  Calibrate(1);
  struct Case {
    const char* name;
    std::optional<std::string> code;
    int32_t reached;
    bool invalid;  // "Invalid password" shown
  };
  for (const Case& c :
       {Case{"support", kTestSupportCode, 2, false}, Case{"wrong", std::string("tuser124"), 1, true},
        Case{"cancelled", std::nullopt, 1, false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(SafetyMode(0));
    FDeviceUI.Warnings.clear();
    const int dialogs = FDeviceUI.CodeDialogs;
    ASSERT_NO_FATAL_FAILURE(SafetyMode(2, c.code, c.reached));
    EXPECT_EQ(FDeviceUI.CodeDialogs, dialogs + 1);
    EXPECT_EQ(SecureBusMasterThread()->SafetyMode(), c.reached);
    EXPECT_EQ(FDeviceUI.Warnings,
              c.invalid ? std::vector<std::string>{"Invalid password. Lasers remain deactivated."}
                        : std::vector<std::string>{});
    if (c.reached == 2) continue;
    FUI.Messages.clear();
    std::list<TLaserAndFreq> list = Lasers();
    FCheck->CheckPowerCalibAllLasers(list, 1);
    EXPECT_EQ(FUI.Messages, std::vector<std::string>{"Safety mode not \"Maintenance with laser\""});
    EXPECT_EQ(list.size(), 1u);
  }
}

// An interlock during a run, here the water monitor's flow failing: the watchdog the
// calibration installs notices it, the run ends in the abort ending, with the laser safe and no
// report offered.
TEST_F(CheckPowerCalib, AnInterlockEndsTheRunWithoutAReport) {
  CalibrationInstalled installed;
  ASSERT_NO_FATAL_FAILURE(LoadCheck());
  ASSERT_NO_FATAL_FAILURE(BeatSafetyBus());
  Calibrate(1);
  ASSERT_NO_FATAL_FAILURE(SafetyMode(2));
  std::string reason;
  ASSERT_TRUE(CheckLiveInterlock(reason)) << reason;
  // The readings take simulated time: the watchdog looks at every turn of the event loop.
  FCheck->InterlockTimer().setInterval(1);
  int readings = 0;
  FCheck->MeterReading = [&](double w) {
    if (++readings == 1) {
      SetFaults("water");
      // The bus reads the fault file every 100 ms; the monitor's message reaches its field.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
      while (CheckLiveInterlock(reason) && std::chrono::steady_clock::now() < deadline) {
        CheckForDVDCMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_FALSE(CheckLiveInterlock(reason)) << "no water error";
    }
    return w;
  };
  std::list<TLaserAndFreq> list = Lasers();
  FCheck->CheckPowerCalibAllLasers(list, 1);
  EXPECT_TRUE(FCheck->IsInterlock());
  EXPECT_FALSE(FCheck->IsRunning());
  EXPECT_TRUE(Results.empty()) << "no step after the interlock";
  EXPECT_TRUE(Offered.empty());
  ASSERT_FALSE(FUI.Messages.empty());
  EXPECT_EQ(FUI.Messages.back().rfind("Measurement stopped on Interlock. \r\n", 0), 0u)
      << FUI.Messages.back();
  EXPECT_NE(FUI.Messages.back().find("Water flow too low"), std::string::npos) << FUI.Messages.back();
  EXPECT_FALSE(ShutterOpen());
  EXPECT_FALSE(align::ReadSwitch(FLA->GetLaserHead()->GetLaserEnabled()));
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
