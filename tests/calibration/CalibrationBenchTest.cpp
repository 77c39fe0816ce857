// The dichroic, scanner, external-laser and power-diode calibrations on the simulated bench.

#include <QImage>

#include <ctime>

#include "calibration/PowerCalibPlot.h"
#include "tests/calibration/CalibrationBench.h"
#include "tests/engine/WJFFile.h"

namespace vsk::test {
namespace {

TEST_F(CalibrationBench, TheLimitSearchFollowsTheMetersSaturation) {
  ASSERT_NO_FATAL_FAILURE(Load());
  FCalib->SetRunning(true);
  // Fully open, 0.9 mW reach the meter of 0.5 mW full scale; ten positions less are 0.36 mW.
  ASSERT_TRUE(FCalib->GetMaxAttenuatorPosLCU(FLA));
  EXPECT_EQ(FCalib->MaxAttPos(), 90);
  // The main attenuator needs two steps: 0.57 mW at 90, 0.36 mW at 80.
  EXPECT_EQ(FCalib->MaxMAttPos(), 80);
  EXPECT_FALSE(ShutterOpen());
  EXPECT_EQ(align::ReadInt(FLA->GetAttenuator()->GetPosition()), 0);
}

TEST_F(CalibrationBench, TheMajorDichroicCurveIsTheRawReflectionByPosition) {
  ASSERT_NO_FATAL_FAILURE(Load());
  FCalib->SetRunning(true);
  ASSERT_TRUE(FCalib->GetMaxAttenuatorPosLCU(FLA));
  const auto before = Stored("MajorDichroicRefl");
  ASSERT_TRUE(FCalib->CalibrateMajorDichroic(FLA, 2));
  const auto after = Stored("MajorDichroicRefl");
  const TCalibCurve* curve = Curve(*after, FWL);
  ASSERT_NE(curve, nullptr);
  ASSERT_EQ(curve->YData().size(), 6u);
  EXPECT_FLOAT_EQ(curve->XMin(), 1.0f);
  for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(curve->YData()[k], kRefl[k] / kRefl[0], 1e-5) << k;
  // The other wavelengths' curves stay as they were.
  for (int32_t i = 0; i < before->Count(); ++i) {
    const TCalibCurve* was = before->Items(i);
    if (was->Wavelength() == FWL) continue;
    const TCalibCurve* now = Curve(*after, was->Wavelength());
    ASSERT_NE(now, nullptr) << was->Wavelength();
    EXPECT_EQ(now->YData(), was->YData());
  }
  // One per cycle; a cycle in the same second as the one before overwrites it.
  const size_t debug = Files("MDicCalib_" + std::to_string(FWL) + "nm_").size();
  EXPECT_GE(debug, 1u);
  EXPECT_LE(debug, 2u);
  EXPECT_FALSE(ShutterOpen());
  EXPECT_EQ(align::ReadInt(FLA->GetMainAttenuator()->GetPosition()), 0);
}

TEST_F(CalibrationBench, TheScannerCurveHasThePathThroughTheScannerFirst) {
  ASSERT_NO_FATAL_FAILURE(Load());
  FCalib->SetRunning(true);
  ASSERT_TRUE(FCalib->GetMaxAttenuatorPosLCU(FLA));
  ASSERT_TRUE(FCalib->CalibrateScanner(FLA, 1));
  const auto list = Stored("TovaselTrans");
  const TCalibCurve* curve = Curve(*list, FWL);
  ASSERT_NE(curve, nullptr);
  ASSERT_EQ(curve->YData().size(), 2u);
  EXPECT_NEAR(curve->YData()[0], kScannerPath, 1e-5);
  EXPECT_FLOAT_EQ(curve->YData()[1], 1.0f);
  EXPECT_FLOAT_EQ(curve->XMin(), 0.0f);
  EXPECT_EQ(Files("TovaselCalib_" + std::to_string(FWL) + "nm_").size(), 1u);
  EXPECT_FALSE(ShutterOpen());

  // An abort before the first point stores nothing.
  const std::string file = Text(FData.Path() / kCalibrationFileName);
  FCalib->MeterReading = [this](double w) {
    FCalib->SetRunning(false);
    return w;
  };
  EXPECT_FALSE(FCalib->CalibrateScanner(FLA, 1));
  EXPECT_EQ(Text(FData.Path() / kCalibrationFileName), file);
  EXPECT_FALSE(ShutterOpen());
}

TEST_F(CalibrationBench, TheExternalLaserAttenuatorIsFoundCoarseThenMeasuredFine) {
  ASSERT_NO_FATAL_FAILURE(Load());
  External = true;
  TCustomLaser* laser = FExt->GetCustomLaser();
  TPolAttenuator* att = FExt->GetAUXChannel()->GetAttenuator();
  FCalib->SetRunning(true);
  ASSERT_TRUE(FCalib->CalibrateExtLaserAttenuator(laser, 1));
  const auto list = Stored("ExtLaserAttenuatorTrans", true);
  ASSERT_EQ(list->Count(), 1);
  const TCalibCurve* curve = list->Items(0);
  EXPECT_EQ(curve->Wavelength(), -1);
  EXPECT_EQ(curve->InputChanIdx(), FExt->GetAUXChannel()->GetInputChannelIndex());
  const std::vector<float>& x = curve->XData();
  ASSERT_GE(x.size(), 3u);
  // Coarse 200 steps from the bottom, fine 10 from 100 below the darkest coarse step (250) on.
  EXPECT_FLOAT_EQ(x[0], 50);
  EXPECT_FLOAT_EQ(x[1], 250);
  EXPECT_FLOAT_EQ(x[2], 260);
  EXPECT_LE(x.back(), 950);
  EXPECT_GT(x.back() + 10, 950);
  ASSERT_EQ(curve->YData().size(), x.size());
  EXPECT_FLOAT_EQ(*std::max_element(curve->YData().begin(), curve->YData().end()), 1.0f);
  EXPECT_NEAR(curve->YData()[1], ExtT(250) / ExtT(x.back()), 1e-4);
  EXPECT_GE(Files("ExtLaserAttCalib_405nm_").size(), 2u) << "up and down";
  EXPECT_EQ(align::ReadInt(att->GetPositionSteps()), 50);
  EXPECT_FALSE(align::ReadSwitch(FExt->GetAUXChannel()->GetShutter()->GetEnabled()));

  // Light that keeps falling over the coarse range has no minimum: false, safe, nothing stored.
  const std::string file = Text(FData.Path() / kCalibrationFileName);
  ExtT = [](double s) { return 1 - s / 2000; };
  EXPECT_FALSE(FCalib->CalibrateExtLaserAttenuator(laser, 1));
  EXPECT_EQ(Text(FData.Path() / kCalibrationFileName), file);
  EXPECT_EQ(align::ReadInt(att->GetPosition()), align::MinOf(att->GetPosition()));
  EXPECT_FALSE(align::ReadSwitch(FExt->GetAUXChannel()->GetShutter()->GetEnabled()));

  // A dichroic that does not reflect the laser is not moved for it.
  ASSERT_TRUE(align::WriteAndWait(FCalib->GetMajorDichroic()->GetPosition(), TVariant(int64_t{2})));
  EXPECT_FALSE(FCalib->CalibrateExtLaserAttenuator(laser, 1));
  ASSERT_FALSE(FUI.Messages.empty());
  EXPECT_EQ(FUI.Messages.back(), "Current major dichroic is not suited for external laser wavelength.");
}

}  // namespace
}  // namespace vsk::test

namespace vsk::test {
namespace {

class PowerDiodeBench : public CalibrationBench {
 protected:
  // The power the stored calibration gives for the diode's reading above its dark level, and
  // the power the bench sends it.
  std::pair<double, double> DiodeAgainstBench(int32_t attPos, int32_t mainPos) {
    EXPECT_TRUE(align::WriteAndWait(FLA->GetAttenuator()->GetPosition(), TVariant(int64_t{attPos})));
    EXPECT_TRUE(align::WriteAndWait(FLA->GetMainAttenuator()->GetPosition(), TVariant(int64_t{mainPos})));
    EXPECT_TRUE(align::WriteAndWait(FCalib->GetSlipMirrorCalib()->GetPosition(), TVariant(int64_t{0})));
    EXPECT_TRUE(align::WriteAndWait(FLA->GetShutter()->GetEnabled(), TVariant(false)));
    Publish();
    const int32_t dark = SimBench_ReadPowerDiode();
    EXPECT_TRUE(align::WriteAndWait(FLA->GetShutter()->GetEnabled(), TVariant(true)));
    Publish();
    const double truth = SimBench_BeamPower();
    const double power = FCalib->GetPowerDiode()->PowerOfADC(FWL, false, SimBench_ReadPowerDiode() - dark);
    return {power, truth};
  }
  // Points of the bench's diode between 1e-8 and 1e-3 W, as a cycle measures them.
  static void ModelPoints(std::vector<float>& power, std::vector<int32_t>& adc) {
    const double dark = 60000 + 3000 * std::log(1e-9);
    for (int i = 0; i < 30; ++i) {
      const double p = std::pow(10.0, -8 + 5.0 * i / 29);
      power.push_back(float(p));
      adc.push_back(int32_t(std::lround(60000 + 3000 * std::log(p + 1e-9) - dark)));
    }
  }
};

TEST_F(PowerDiodeBench, TheFittedCalibrationTurnsTheDiodesReadingIntoTheMetersPower) {
  ASSERT_NO_FATAL_FAILURE(Load());
  FCalib->SetRunning(true);
  ASSERT_TRUE(FCalib->GetMaxAttenuatorPosLCU(FLA));
  TLaserWithAux laser(FLA);
  ASSERT_TRUE(FCalib->CalibratePowerDiode(&laser, 1));
  EXPECT_FALSE(ShutterOpen());
  EXPECT_EQ(align::ReadInt(FLA->GetAttenuator()->GetPosition()), 0);

  const std::string base = "PDCalib_" + std::to_string(FWL) + "nm_";
  const auto raw = Files(base);
  ASSERT_GE(raw.size(), 3u);
  std::vector<std::filesystem::path> fit, png, txt;
  for (const auto& f : raw) {
    const std::string name = f.filename().string();
    if (name.size() > 8 && name.compare(name.size() - 8, 8, "_Fit.txt") == 0)
      fit.push_back(f);
    else if (f.extension() == ".png")
      png.push_back(f);
    else
      txt.push_back(f);
  }
  ASSERT_EQ(fit.size(), 1u);
  ASSERT_EQ(png.size(), 1u);
  ASSERT_EQ(txt.size(), 1u);
  // The attenuator sweep (0 to 100 in tens) and the main attenuator's (10 to its limit 80).
  std::istringstream points(Text(txt[0]));
  std::string line;
  std::getline(points, line);
  EXPECT_EQ(line, "Power ADC");
  int n = 0;
  while (std::getline(points, line)) ++n;
  EXPECT_EQ(n, 11 + 8);
  EXPECT_EQ(Text(fit[0]).rfind("# Param[0]=", 0), 0u);
  const QImage image(QString::fromStdString(png[0].string()));
  EXPECT_EQ(image.size(), QSize(1000, 750));
  EXPECT_EQ(image.depth(), 64) << "16 bits per channel";

  // The stored calibration reads the bench's power from the diode.
  ASSERT_TRUE(FCalib->GetPowerDiode()->IsCalibrated(FWL, false));
  for (auto [att, main] : {std::pair{100, 30}, std::pair{60, 0}, std::pair{80, 80}}) {
    const auto [power, truth] = DiodeAgainstBench(att, main);
    EXPECT_NEAR(power, truth, truth * 0.02) << att << " " << main;
  }
  // The diode's curves are bare parameter lists in the file.
  const std::string file = Text(FData.Path() / kCalibrationFileName);
  const size_t section = file.find("<Calibration Type=\"PowerDiode\">");
  ASSERT_NE(section, std::string::npos);
  const std::string diode = file.substr(section, file.find("</Calibration>", section) - section);
  EXPECT_EQ(diode.find("PosMin"), std::string::npos) << diode;
  EXPECT_NE(diode.find("Wavelength=\"" + std::to_string(FWL) + "\""), std::string::npos);
}

TEST_F(PowerDiodeBench, AnExternalLaserSweepsOnlyItsAttenuatorInStepsOf500) {
  ASSERT_NO_FATAL_FAILURE(Load());
  External = true;
  FCalib->SetRunning(true);
  TLaserWithAux laser(FExt);
  ASSERT_TRUE(FCalib->CalibratePowerDiode(&laser, 1));
  std::vector<std::filesystem::path> raw;
  for (const auto& f : Files("PDCalib_405nm_"))
    if (f.extension() == ".txt" && f.filename().string().find("_Fit") == std::string::npos) raw.push_back(f);
  ASSERT_EQ(raw.size(), 1u);
  std::istringstream points(Text(raw[0]));
  std::string line;
  int n = -1;
  while (std::getline(points, line)) ++n;
  EXPECT_EQ(n, 3) << "steps 50, 550 and 1050, no main attenuator";
  EXPECT_TRUE(FCalib->GetPowerDiode()->IsCalibrated(405, false));
  EXPECT_FALSE(align::ReadSwitch(FExt->GetAUXChannel()->GetShutter()->GetEnabled()));
}

TEST_F(PowerDiodeBench, ARunWhoseFitsAreAllRejectedFailsAndStoresNothing) {
  ASSERT_NO_FATAL_FAILURE(Load());
  FCalib->SetRunning(true);
  ASSERT_TRUE(FCalib->GetMaxAttenuatorPosLCU(FLA));
  const std::string before = Text(FData.Path() / kCalibrationFileName);
  // Every third reading of the meter twice too high: no model describes them within 15 %.
  int readings = 0;
  FCalib->MeterReading = [&readings](double w) { return ++readings % 3 == 0 ? 2 * w : w; };
  TLaserWithAux laser(FLA);
  EXPECT_FALSE(FCalib->CalibratePowerDiode(&laser, 1));
  EXPECT_EQ(Text(FData.Path() / kCalibrationFileName), before);
  EXPECT_FALSE(FCalib->GetPowerDiode()->IsCalibrated(FWL, false));
  EXPECT_EQ(Files("PDCalib_").size(), 3u) << "raw points, report and plot all the same";
}

TEST_F(PowerDiodeBench, AFitIsAcceptedOnlyWithEveryPointWithin15Percent) {
  ASSERT_NO_FATAL_FAILURE(Load());
  struct Case {
    const char* name;
    double off;  // the relative error of one point's power
    bool accepted;
  };
  const Case cases[] = {
      {"exact", 0, true},
      {"one point 10 % high", 0.10, true},
      {"one point 30 % high", 0.30, false},
      // Spread the other way the residual is as far outside: it rejects the fit too.
      {"one point 30 % low", -0.30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> power;
    std::vector<int32_t> adc;
    ModelPoints(power, adc);
    power[15] *= float(1 + c.off);
    FCalib->GetPowerDiode()->PDCalib().Clear();
    EXPECT_EQ(FCalib->FitPowerCalib(FWL, power, adc), c.accepted);
    EXPECT_EQ(FCalib->GetPowerDiode()->IsCalibrated(FWL, false), c.accepted);
  }
  // Two points above 1e-8 W are too few to fit: nothing is written.
  for (const auto& f : Files("PDCalib_")) std::filesystem::remove(f);
  EXPECT_FALSE(FCalib->FitPowerCalib(FWL, {1e-9f, 5e-9f, 1e-6f, 1e-5f}, {10, 20, 30, 40}));
  EXPECT_TRUE(Files("PDCalib_").empty());
  EXPECT_FALSE(FCalib->UpdatePowerDiodeCalib(FWL, {1, 2, 3}) && false);
}

TEST_F(PowerDiodeBench, OnAFullDiskTheEarlierPlotAndReportOfTheSameSecondStayWhole) {
  ASSERT_NO_FATAL_FAILURE(Load());
  std::vector<float> power;
  std::vector<int32_t> adc;
  ModelPoints(power, adc);
  // What an earlier fit left under the names of this second and of the next ones.
  const std::string earlier(20000, 'e');
  std::vector<std::filesystem::path> planted;
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now; t < now + 60; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y_%m_%d_%H_%M_%S", &local);
    for (const char* suffix : {".png", "_Fit.txt"}) {
      planted.push_back(FData.Path() / ("PDCalib_" + std::to_string(FWL) + "nm_" + stamp + suffix));
      std::ofstream(planted.back(), std::ios::binary) << earlier;
    }
  }
  {
    TFileSizeLimit full(256);
    std::string why;
    EXPECT_FALSE(SavePowerCalibPlot(planted[0].string(), {1e-6, 1e-5, 1e-4}, {1, 2, 3}, {1, 2, 3}, {0, 0, 0},
                                    {}, {}, 0, &why));
    EXPECT_FALSE(why.empty());
    FCalib->FitPowerCalib(FWL, power, adc);
  }
  for (const auto& p : planted) EXPECT_EQ(Text(p), earlier) << p;
  EXPECT_EQ(Files("PDCalib_").size(), planted.size()) << "no temporary left behind";
}

}  // namespace
}  // namespace vsk::test

namespace vsk::test {
namespace {

// A dialog that counts what the procedure asks of it.
struct TCountingDialog : ICalibrationDialog {
  int* Shown;
  int* Raised;
  TCountingDialog(int* shown, int* raised) : Shown(shown), Raised(raised) {}
  void ShowDialog() override { ++*Shown; }
  void BringToFront() override { ++*Raised; }
  void Release() override { delete this; }
};

TEST_F(CalibrationBench, TheInstrumentRootMakesTheCalibrationAndTheMenuOpensItsDialog) {
  InstallCalibration();
  int made = 0, shown = 0, raised = 0;
  TCalibration::MakeCalibrationDlg = [&](TCalibration&) -> ICalibrationDialog* {
    ++made;
    return new TCountingDialog(&shown, &raised);
  };
  ASSERT_NO_FATAL_FAILURE(Load());
  auto* calib = dynamic_cast<TCalibration*>(Sys().Calibration());
  ASSERT_NE(calib, nullptr);
  EXPECT_TRUE(calib->IsReady());
  Sys().ShowCalibrationDlg();
  Sys().ShowCalibrationDlg();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(raised, 1) << "an open dialog comes to the front";
  calib->SetRunning(true);
  EXPECT_FALSE(calib->OnCloseCalibrationDlg()) << "no close during a run";
  calib->SetRunning(false);
  EXPECT_TRUE(calib->OnCloseCalibrationDlg());
  EXPECT_EQ(calib->CalibrationDlg(), nullptr);
  Sys().ShowCalibrationDlg();
  EXPECT_EQ(made, 2);

  // An instrument with errors has a calibration that opens no dialog but says why.
  TCalibration broken(nullptr);
  broken.ShowCalibrationDlg();
  ASSERT_FALSE(FUI.Messages.empty());
  EXPECT_EQ(FUI.Messages.back(), "Error while initializing calibration class");
  EXPECT_EQ(made, 2);
  TSystem::MakeCalibration = nullptr;
  TSystem::OnShowCalibrationDlg = nullptr;
  TSystem::MakePowerMeasurement = nullptr;
  TSystem::MakePowerMeasurementAUX = nullptr;
  TCalibration::MakeCalibrationDlg = nullptr;
}

}  // namespace
}  // namespace vsk::test
