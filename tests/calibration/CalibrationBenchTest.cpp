// The dichroic, scanner, external-laser and power-diode calibrations on the simulated bench.

#include <QImage>

#include "tests/calibration/CalibrationBench.h"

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
  EXPECT_EQ(Files("MDicCalib_" + std::to_string(FWL) + "nm_").size(), 1u) << "one per cycle, same second";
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
  EXPECT_LE(x.back(), 1250);
  EXPECT_GT(x.back() + 10, 1250);
  ASSERT_EQ(curve->YData().size(), x.size());
  EXPECT_FLOAT_EQ(*std::max_element(curve->YData().begin(), curve->YData().end()), 1.0f);
  EXPECT_NEAR(curve->YData()[1], ExtT(250) / ExtT(x.back()), 1e-4);
  EXPECT_EQ(Files("ExtLaserAttCalib_405nm_").size(), 2u);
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
