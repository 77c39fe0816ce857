// The overlays of both camera drivers' live views drawn with their scale bars, checked as pixels.

#include <gtest/gtest.h>

#include <QImage>

#include "devices/IDSPeakBinding.h"
#include "devices/IDSPeakCamera.h"
#include "devices/UEyeAPIInterface.h"
#include "devices/UEyeCamera.h"
#include "tests/devices/SimulatedCameras.h"

namespace vsk {
namespace {

const QRgb kBar = qRgb(55, 168, 41);

TEST(CameraDriverOverlay, IDSPeakScaleBarStandsForAThirdOfTheWindow) {
  test::CameraSimControl sim(test::SimulatedPeakPath());
  sim.Configure(
      "Version = 2.8\n[A]\nModel = U3-3800CP-M\nSerial = 4104000001\nWidth = 1920\nHeight = 1200\n");
  peak::OpenDLLFrom(TCameraLibraryChoice{test::SimulatedPeakPath(), {}});
  TIDSpeakCamera c;
  ASSERT_TRUE(c.Connect("U3-3800CP-M 4104000001")) << c.LastError();
  c.Calibration().FResolution = TFloatPoint{2e-7f, 2e-7f};
  c.SetOverlayPlots(TOverlayFeatures{ofScalebar});
  // 384 µm wide, a third of a 600-pixel window is 128 µm: a bar of 100 µm, 156 pixels long from
  // x 60 and 4 pixels thick from y 360.
  const QImage overlay = c.RedrawOverlay(600, 400);
  EXPECT_EQ(overlay.pixel(60, 360), kBar);
  EXPECT_EQ(overlay.pixel(215, 363), kBar);
  EXPECT_EQ(qAlpha(overlay.pixel(216, 362)), 0);
  EXPECT_EQ(qAlpha(overlay.pixel(100, 364)), 0);
  EXPECT_EQ(qAlpha(overlay.pixel(300, 200)), 0);
  c.Disconnect();
  peak::CloseDLL();
}

TEST(CameraDriverOverlay, UEyeScaleBarStandsForHalfTheWindow) {
  test::CameraSimControl sim(test::SimulatedUEyePath());
  sim.Configure(
      "Version = 4.80.7\n[A]\nModel = UI-3240CP-M\nSerial = 4103000001\nWidth = 1280\nHeight = 1024\n");
  ueye::OpenDLLFrom(TCameraLibraryChoice{test::SimulatedUEyePath(), {}});
  TIDSuEyeCamera c;
  ASSERT_TRUE(c.Connect("UI-3240CP-M 4103000001")) << c.LastError();
  c.Calibration().FResolution = TFloatPoint{2e-8f, 2e-8f};
  c.SetOverlayPlots(TOverlayFeatures{ofScalebar});
  // 8 µm: from x 80 to 330 and from y 540, 6 pixels thick.
  const QImage overlay = c.DrawLiveOverlay(800, 600);
  EXPECT_EQ(overlay.pixel(80, 540), kBar);
  EXPECT_EQ(overlay.pixel(329, 545), kBar);
  EXPECT_EQ(qAlpha(overlay.pixel(330, 543)), 0);
  EXPECT_EQ(qAlpha(overlay.pixel(200, 546)), 0);
  c.Disconnect();
  ueye::CloseDLL();
}

}  // namespace
}  // namespace vsk
