// The IDS peak camera driver and its live view against our simulated comfort library.

#include "devices/IDSPeakCamera.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "devices/IDSPeakBinding.h"
#include "libs/simbench/SimBench.h"
#include "tests/devices/SimulatedCameras.h"

namespace vsk {
namespace {

using namespace std::chrono_literals;

class TPanelView : public TCameraView {
 public:
  explicit TPanelView(std::atomic<int>& repaints) : FRepaints(repaints) {}
  QSize CamPanelSize() const override { return {400, 300}; }
  bool MainPanelHasParent() const override { return true; }
  bool ExtWinVisible() const override { return false; }
  void LayOut() override {}
  void RepaintMainPanel() override {}
  void RepaintCamPanel() override { ++FRepaints; }
  bool OpenExternalWindow() override { return true; }
  void CloseExternalWindow() override {}
  void CheckExtWinParameter() override {}
  std::string ExtWindowName() const override { return FName; }
  void SetExtWindowName(const std::string& Name) override { FName = Name; }

 private:
  std::atomic<int>& FRepaints;
  std::string FName;
};

// Three cameras: the first with a pixel-clock range, combined gain and the gain of the camera's
// automatic; the second with a list of clocks and the host's automatic gain; the third with
// analog gain only.
const char* kTwoCameras =
    "Version = 2.8.0.0\n"
    "[A]\nModel = U3-3800CP-M\nSerial = 4104000001\nWidth = 1936\nHeight = 1216\nPixelSize = 2.74\n"
    "PixelClock = 120\nFrameRate = 50\nROIOffsetStep = 8, 2\nROISizeMin = 16, 2\nROISizeStep = 8, 2\n"
    "[B]\nModel = U3-3060CP-M\nSerial = 4104000002\nWidth = 1280\nHeight = 1024\n"
    "PixelClockList = 20, 40, 86, 200\nPixelClock = 200\nGainTypes = analog, digital\nAnalogGainRange = 1, "
    "4, 0.01\n"
    "AutoGain = host\n"
    "[C]\nModel = U3-3040CP-M\nSerial = 4104000003\nGainTypes = analog\nAnalogGainRange = 1, 4, 0.01\n";

class IDSPeak : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCameraViewFactory([this](TCamera&) { return std::make_unique<TPanelView>(FRepaints); });
    sim = std::make_unique<test::CameraSimControl>(test::SimulatedPeakPath());
    sim->Configure(kTwoCameras);
    if (peak::PeakLibFileName() != test::SimulatedPeakPath().string() || !peak::PeakBindingOK())
      peak::OpenDLLFrom(TCameraLibraryChoice{test::SimulatedPeakPath(), {}});
    ASSERT_TRUE(peak::PeakBindingOK()) << peak::PeakBindingInfo();
  }
  void TearDown() override {
    cam.reset();
    SetCameraViewFactory(nullptr);
  }
  // Connects a new driver to the camera with that serial number.
  TIDSpeakCamera& Connected(const std::string& entry) {
    cam = std::make_unique<TIDSpeakCamera>();
    EXPECT_TRUE(cam->Connect("Camera: " + entry + " (USB)")) << cam->LastError();
    return *cam;
  }
  // Waits up to 5 s for the live view to have been asked to repaint `n` times.
  bool WaitForRepaints(int n) {
    const auto deadline = std::chrono::steady_clock::now() + 10min;
    while (FRepaints.load() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  std::atomic<int> FRepaints{0};
  std::unique_ptr<test::CameraSimControl> sim;
  std::unique_ptr<TIDSpeakCamera> cam;
};

const std::string kA = "U3-3800CP-M 4104000001";
const std::string kB = "U3-3060CP-M 4104000002";
const std::string kC = "U3-3040CP-M 4104000003";

TEST_F(IDSPeak, ListsEveryCameraAsModelAndSerial) {
  std::string error;
  EXPECT_EQ(TIDSpeakCamera::DoGetAvailableDevices(error), (std::vector<std::string>{kA, kB, kC}));
  EXPECT_EQ(error, "");

  sim->Configure("Version = 2.8");
  EXPECT_TRUE(TIDSpeakCamera::DoGetAvailableDevices(error).empty());
  EXPECT_EQ(error, "IDS-peak No IDS peak cameras found.");

  sim->Configure(kTwoCameras);
  sim->Inject("peak_CameraList_Update", PEAK_STATUS_ERROR);
  EXPECT_TRUE(TIDSpeakCamera::DoGetAvailableDevices(error).empty());
  EXPECT_EQ(error, "IDS-peak GetNumCamera() error: camera list update failed (simulated)");
}

TEST_F(IDSPeak, ListOfMoreCamerasThanItsRoomKeepsTheFirst101) {
  std::string config = "Version = 2.8\n";
  for (int i = 1; i <= 103; ++i) config += "[C]\nModel = M\nSerial = " + std::to_string(1000 + i) + "\n";
  sim->Configure(config);
  std::string error;
  const auto list = TIDSpeakCamera::DoGetAvailableDevices(error);
  ASSERT_EQ(list.size(), 101u);
  EXPECT_EQ(list.back(), "M 1101");
  EXPECT_NE(sim->Journal().find("peak_CameraList_Get 101"), std::string::npos);
}

TEST_F(IDSPeak, ConnectsTheFirstCameraWhoseEntryOccursInTheConnectString) {
  TIDSpeakCamera& c = Connected(kB);
  EXPECT_TRUE(c.IsConnected());
  EXPECT_EQ(sim->Get("4104000002", "Open"), "1");
  EXPECT_EQ(sim->Get("4104000001", "Open"), "0");
  EXPECT_EQ(c.ImageSize(), QPoint(1280, 1024));
  EXPECT_EQ(c.ROI(), QRect(0, 0, 1280, 1024));
  EXPECT_NE(c.DebugText().find("  Model: U3-3060CP-M"), std::string::npos) << c.DebugText();
  EXPECT_EQ(c.ExtWindowName(), "External camera window - U3-3060CP-M");
  c.Disconnect();
  EXPECT_FALSE(c.IsConnected());
  EXPECT_EQ(sim->Get("4104000002", "Open"), "0");
}

TEST_F(IDSPeak, ConnectFailures) {
  struct Case {
    const char* name;
    const char* configuration;  // "" keeps the two cameras
    std::string connect;
    const char* error;
  } cases[] = {
      {"no camera", "Version = 2.8", kA, "IDS-peak: No cameras found."},
      {"no such camera", "", "U3-3800CP-M 999", "IDS-peak Camera \"U3-3800CP-M 999\" not found."},
      {"camera in use", "Version = 2.8\n[A]\nModel = U3-3800CP-M\nSerial = 4104000001\nInUse = yes\n", kA,
       "IDS-peak InitCamera:\r\ncamera in use"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sim->Configure(*k.configuration ? k.configuration : kTwoCameras);
    TIDSpeakCamera c;
    EXPECT_FALSE(c.Connect(k.connect));
    EXPECT_EQ(c.LastError(), k.error);
    EXPECT_FALSE(c.IsConnected());
  }
}

TEST_F(IDSPeak, PixelClockAfterConnect) {
  // At or below 160 MHz the camera runs at least at 150 MHz; a faster one keeps its clock.
  EXPECT_FLOAT_EQ(Connected(kA).TransferRate(), 150.0f);
  EXPECT_EQ(sim->Get("4104000001", "PixelClock"), "150");
  EXPECT_FLOAT_EQ(Connected(kB).TransferRate(), 200.0f);
  // A list of clocks is a range from the first to the last, without a step.
  EXPECT_EQ(cam->GetValueRange(cpTransferRate), (cam::TValueRange{20, 200, -1}));
}

TEST_F(IDSPeak, PropertiesFoundAtConnect) {
  const TCameraProperties a = Connected(kA).CameraProperties();
  for (TCameraProperty p : {caHasFPSSetting, caHasIntegrationTime, caHasGain, caHasAutoGain, caHasGainBoost,
                            caHasAutoIntegrationTime, caHasMirrorX, caHasMirrorY, caHasBinning, caHasROI})
    EXPECT_TRUE(a.Contains(p)) << int(p);
  EXPECT_FALSE(a.Contains(caHasAutoFPS));
  EXPECT_FALSE(a.Contains(caHasTransferRate));
  // The mirror test leaves the mirrors as they were.
  EXPECT_EQ(sim->Get("4104000001", "MirrorX"), "0");
  // Auto gain of the host's processing: no gain boost.
  const TCameraProperties b = Connected(kB).CameraProperties();
  EXPECT_TRUE(b.Contains(caHasAutoGain));
  EXPECT_FALSE(b.Contains(caHasGainBoost));
}

TEST_F(IDSPeak, FrameRateAndExposure) {
  TIDSpeakCamera& c = Connected(kB);
  c.SetFramesPerSecond(50);
  const cam::TValueRange exposure = c.GetValueRange(cpIntegrationTime);
  // The frame period with a margin of 10 %, less one step.
  EXPECT_NEAR(exposure.MaxValue, 1000.0 / 55 - exposure.Increment, 1e-3);
  EXPECT_FLOAT_EQ(exposure.Increment, 0.01f);

  c.SetIntegrationTime(15);
  EXPECT_NEAR(c.IntegrationTime(), 15, 1e-4);
  // 100 frames a second do not fit a 15 ms exposure: it is shortened to 1 / 110 s first.
  c.SetFramesPerSecond(100);
  EXPECT_NEAR(c.IntegrationTime(), 1000.0 / 110, 1e-3);
  EXPECT_FLOAT_EQ(c.FramesPerSecond(), 100);
}

TEST_F(IDSPeak, GainInPercentOfTheRawRange) {
  struct Case {
    std::string camera;
    const char* raw;  // the simulated library's key of the gain written
    float percent;
    const char* expected;
  } cases[] = {
      {kA, "Gain", 0, "1"},          // combined gain 1 to 16
      {kA, "Gain", 50, "8.5"},       //
      {kA, "Gain", 100, "16"},       //
      {kB, "HostGain", 50, "4.5"},   // gain of the host's processing, 1 to 8
      {kC, "AnalogGain", 50, "2.5"}  // no combined gain: falls back to analog, 1 to 4
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.camera + " " + std::to_string(k.percent));
    TIDSpeakCamera& c = Connected(k.camera);
    EXPECT_EQ(c.GetValueRange(cpGain).MaxValue, 100.0f);
    c.SetGain(k.percent);
    EXPECT_EQ(sim->Get(k.camera.substr(k.camera.find(' ') + 1), k.raw), k.expected);
    EXPECT_NEAR(c.Gain(), k.percent, 1e-3);
  }
}

TEST_F(IDSPeak, SwitchesAndPixelResolution) {
  TIDSpeakCamera& c = Connected(kA);
  EXPECT_FLOAT_EQ(c.HardwarePixelRes(), 2.74e-6f);
  c.SetMirrorX(true);
  EXPECT_TRUE(c.MirrorX());
  EXPECT_EQ(sim->Get("4104000001", "MirrorX"), "1");
  c.SetAutoIntegrationTime(true);
  EXPECT_TRUE(c.AutoIntegrationTime());
  c.SetAutoGain(true);
  EXPECT_TRUE(c.AutoGain());
  c.SetGainBoost(true);
  EXPECT_TRUE(c.GainBoost());
  EXPECT_EQ(sim->Get("4104000001", "HostGain"), "8");
  c.SetGainBoost(false);
  EXPECT_FALSE(c.GainBoost());
}

TEST_F(IDSPeak, BinningChoosesTheClosestListedFactor) {
  TIDSpeakCamera& c = Connected(kA);
  EXPECT_EQ(c.GetValueRange(cpBinningX), (cam::TValueRange{1, 4, 1}));
  c.SetBinningX(3);  // 2 and 4 are equally close: the first wins
  EXPECT_FLOAT_EQ(c.BinningX(), 2);
  EXPECT_FLOAT_EQ(c.BinningY(), 1);
  EXPECT_EQ(c.ImageSize(), QPoint(968, 1216));
  c.SetBinningY(4);
  EXPECT_FLOAT_EQ(c.BinningY(), 4);
  EXPECT_EQ(c.ImageSize(), QPoint(968, 304));
}

TEST(IDSPeakGrid, FindClosest) {
  struct Case {
    uint32_t value, min, inc, max;
    bool found;
    uint32_t best;
  } cases[] = {
      {101, 0, 8, 1936, true, 104},
      {100, 0, 8, 1936, true, 96},  // a tie goes to the first
      {5, 16, 8, 100, true, 16},
      {500, 16, 8, 100, true, 96},
      {7, 7, 3, 7, true, 7},
      {9, 10, 1, 5, false, 0},
      {9, 0, 0, 100, false, 0},  // a step of 0 gives no grid
      {0xFFFFFFFF, 0, 0x80000000, 0xFFFFFFFF, true, 0x80000000},
  };
  for (const Case& c : cases) {
    uint32_t best = 0;
    EXPECT_EQ(FindClosest(c.value, c.min, c.inc, c.max, best), c.found) << c.value << " " << c.inc;
    if (c.found) {
      EXPECT_EQ(best, c.best) << c.value << " " << c.inc;
    }
  }
}

TEST_F(IDSPeak, RegionOfInterestOnTheCameraGrid) {
  TIDSpeakCamera& c = Connected(kA);
  // Left 101 on a step of 8 becomes 104; width 101 becomes 104 before the size grid (16 + 8 k).
  c.SetROI(QRect(101, 52, 101, 34));
  EXPECT_EQ(c.ROI(), QRect(104, 52, 104, 34));
  EXPECT_EQ(c.LastError(), "");
  EXPECT_FALSE(c.ROIEnabled());
  c.SetROIEnabled(true);
  EXPECT_EQ(sim->Get("4104000001", "ROI"), "104,52,104,34");
  EXPECT_EQ(c.ImageSize(), QPoint(104, 34));
  EXPECT_TRUE(c.ROIEnabled());
  c.SetROIEnabled(false);
  EXPECT_EQ(sim->Get("4104000001", "ROI"), "0,0,1936,1216");
}

TEST_F(IDSPeak, RegionStepOfZeroIsRefused) {
  sim->Configure("Version = 2.8\n[A]\nModel = U3-3800CP-M\nSerial = 4104000001\nROIOffsetStep = 0, 2\n");
  TIDSpeakCamera& c = Connected(kA);
  const QRect before = c.ROI();
  c.SetROI(QRect(100, 100, 300, 200));
  EXPECT_EQ(c.LastError(), "ROI offset or size not possible.");
  EXPECT_EQ(c.ROI(), before);
}

TEST_F(IDSPeak, SnapshotOutsideLiveModeIsTheWholeSensor) {
  TIDSpeakCamera& c = Connected(kA);
  c.SetROI(QRect(0, 0, 400, 300));
  c.SetROIEnabled(true);
  c.SetMirrorX(true);
  const auto image = c.SnapImage();
  ASSERT_TRUE(image.has_value()) << c.LastError();
  EXPECT_EQ(image->size(), QSize(1936, 1216));
  test::ExpectQuadrants(*image, true);
  EXPECT_EQ(sim->Get("4104000001", "ROI"), "0,0,1936,1216");
  EXPECT_EQ(sim->FramesHeld(), 0);
  EXPECT_EQ(sim->Get("4104000001", "Capturing"), "0");
}

// On the simulated bench a camera shows the planted sample under the stage, or the laser spot
// where the alignment motors put it and as large as the pinhole and focus make it.
TEST_F(IDSPeak, BenchViewsShowTheSampleUnderTheStageAndTheLaserSpot) {
  char error[256];
  ASSERT_EQ(
      SimBench_LoadSampleText("[bench]\nspot_um_per_step = 0.01\nspot_radius_um = 2\nspot_rayleigh_um = 2\n"
                              "[species a]\nbrightness_cps = 1e6\n[region cell]\nshape = circle 0 0 20\n"
                              "species = a\n",
                              error, sizeof error),
      0)
      << error;
  sim->Configure(
      "Version = 2.8\n[A]\nModel = U3-3800CP-M\nSerial = 4104000001\nWidth = 640\nHeight = 480\n"
      "View = sample\nUmPerPixel = 0.1\n");
  TIDSpeakCamera& c = Connected(kA);
  const auto level = [](const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); };
  SimBench_SetStage(0, 0);
  auto image = c.SnapImage();
  ASSERT_TRUE(image.has_value()) << c.LastError();
  EXPECT_EQ(level(*image, 320, 240), 255) << "the cell in the middle";
  EXPECT_EQ(level(*image, 320 + 250, 240), 16) << "25 µm off its centre: the dark slide";
  SimBench_SetStage(25, 0);  // the cell's centre now seen 25 µm to the left
  image = c.SnapImage();
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(level(*image, 320, 240), 16);
  EXPECT_EQ(level(*image, 320 - 250, 240), 255);
  SimBench_SetStage(0, 0);

  sim->Set("4104000001", "View", "spot");
  SimBench_SetAlignment(0, 1000);  // 10 µm to the right
  SimBench_SetPinhole(1);
  SimBench_SetFocus(0);
  image = c.SnapImage();
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(level(*image, 320 + 100, 240), 255) << "the spot's centre";
  // 3 µm off the centre a Gaussian spot of radius w shows 255 exp(-2 · 9 / w²).
  EXPECT_NEAR(level(*image, 320 + 100 + 30, 240), 255 * std::exp(-18.0 / 4), 1.5) << "radius 2 µm";
  SimBench_SetPinhole(2);
  image = c.SnapImage();
  ASSERT_TRUE(image.has_value());
  EXPECT_NEAR(level(*image, 320 + 100 + 30, 240), 255 * std::exp(-18.0 / 16), 1.5) << "twice the pinhole";
  SimBench_SetPinhole(1);
  SimBench_SetFocus(6);  // out of focus: the spot grows to sqrt(1 + 3²) times its size
  image = c.SnapImage();
  ASSERT_TRUE(image.has_value());
  EXPECT_NEAR(level(*image, 320 + 100 + 30, 240), 255 * std::exp(-18.0 / 40), 1.5) << "defocused";
  SimBench_SetFocus(0);
  SimBench_SetAlignment(0, 0);
}

// The alignment cameras' small optics: the light grows with exposure and gain and clips at 255;
// the LED lights the pinhole where it stands, the laser's spot and Airy rings go where the tilt
// mirror and the beam displacer put them, and the rings fade as they defocus.
TEST_F(IDSPeak, BenchViewsOfTheAlignmentCamerasFollowExposureAndDevices) {
  char error[256];
  ASSERT_EQ(
      SimBench_LoadSampleText("[bench]\nspot_um_per_step = 0.01\nspot_radius_um = 2\nspot_rayleigh_um = 2\n",
                              error, sizeof error),
      0)
      << error;
  sim->Configure(
      "Version = 2.8\n[A]\nModel = U3-3800CP-M\nSerial = 4104000001\nWidth = 640\nHeight = 480\n"
      "View = spot\nUmPerPixel = 0.1\nBrightness = 10\n");
  TIDSpeakCamera& c = Connected(kA);
  const auto level = [](const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); };
  SimBench_SetPinhole(1);
  SimBench_SetFocus(0);
  struct Case {
    float ExposureMs;
    int Centre;
  } cases[] = {{5, 50}, {10, 100}, {20, 200}, {40, 255}};
  for (const Case& k : cases) {
    c.SetIntegrationTime(k.ExposureMs);
    const float exposure = c.IntegrationTime();
    auto image = c.SnapImage();
    ASSERT_TRUE(image.has_value()) << c.LastError();
    EXPECT_NEAR(level(*image, 320, 240), std::min(255.0, 10.0 * exposure), 1.0) << k.ExposureMs << " ms";
    EXPECT_EQ(level(*image, 10, 10), 0);
  }
  c.SetIntegrationTime(10);
  SimBench_SetAlignment(2, 500);   // the beam displacer: 5 µm to the right
  SimBench_SetAlignment(1, -300);  // the tilt mirror: 3 µm up
  auto image = c.SnapImage();
  ASSERT_TRUE(image.has_value());
  EXPECT_NEAR(level(*image, 320 + 50, 240 - 30), 10.0 * c.IntegrationTime(), 1.0) << "moved spot";
  EXPECT_LT(level(*image, 320, 240), 5);

  sim->Set("4104000001", "View", "airy");
  image = c.SnapImage();
  ASSERT_TRUE(image.has_value());
  const int centre = level(*image, 370, 210);
  EXPECT_NEAR(centre, 10.0 * c.IntegrationTime(), 1.0) << "rings around the same place";
  EXPECT_LE(level(*image, 370 + 40, 210), 1) << "the first dark ring at two spot radii";
  EXPECT_GT(level(*image, 370 + 53, 210), 0) << "the first bright ring beyond it";
  SimBench_SetFocus(2);
  image = c.SnapImage();
  ASSERT_TRUE(image.has_value());
  EXPECT_NEAR(level(*image, 370, 210), centre / 2.0, 1.0) << "one Rayleigh length off: half the light";

  sim->Set("4104000001", "View", "led");
  image = c.SnapImage();
  ASSERT_TRUE(image.has_value());
  EXPECT_NEAR(level(*image, 320, 240), 10.0 * c.IntegrationTime(), 1.0) << "the pinhole at the centre";
  EXPECT_NEAR(level(*image, 320 + 20, 240), 10.0 * c.IntegrationTime(), 1.0) << "inside the 3 µm disc";
  EXPECT_EQ(level(*image, 320 + 50, 240), 0);
  SimBench_SetFocus(0);
  SimBench_SetAlignment(1, 0);
  SimBench_SetAlignment(2, 0);
}

TEST_F(IDSPeak, SnapshotWithoutAFrameFails) {
  TIDSpeakCamera& c = Connected(kA);
  c.SetSnapTimeoutMs(50);
  sim->Set("4104000001", "Frames", "no");
  EXPECT_FALSE(c.SnapImage().has_value());
  EXPECT_NE(c.LastError(), "");
  EXPECT_EQ(sim->Get("4104000001", "Capturing"), "0");
}

TEST_F(IDSPeak, LiveViewPaintsFramesAndServesSnapshots) {
  TIDSpeakCamera& c = Connected(kA);
  c.SetIsLive(true);
  ASSERT_TRUE(c.IsLive());
  c.SetIsLive(true);  // a second switch does nothing
  ASSERT_TRUE(WaitForRepaints(2));

  QImage panel(400, 300, QImage::Format_RGB32);
  panel.fill(Qt::red);
  c.SetOverlayPlots(TOverlayFeatures{ofMiddleCross});
  {
    QPainter p(&panel);
    c.PaintEvent(p, panel.size());
  }
  test::ExpectQuadrants(panel);
  EXPECT_EQ(panel.pixel(100, 150), qRgb(255, 255, 0)) << "middle cross";
  // A smaller panel gets an overlay of its own size.
  QImage small(200, 100, QImage::Format_RGB32);
  {
    QPainter p(&small);
    c.PaintEvent(p, small.size());
  }
  EXPECT_EQ(small.pixel(30, 50), qRgb(255, 255, 0)) << "middle cross of the smaller panel";
  EXPECT_NE(small.pixel(30, 75), qRgb(255, 255, 0));

  const auto snap = c.SnapImage();
  ASSERT_TRUE(snap.has_value()) << c.LastError();
  EXPECT_EQ(snap->size(), QSize(1936, 1216));
  test::ExpectQuadrants(*snap);

  c.SetIsLive(false);
  EXPECT_FALSE(c.IsLive());
  c.SetIsLive(false);
  EXPECT_EQ(sim->Get("4104000001", "Capturing"), "0");
  EXPECT_EQ(sim->FramesHeld(), 0);
}

TEST_F(IDSPeak, LiveSnapshotTimeOutIsReported) {
  TIDSpeakCamera& c = Connected(kA);
  sim->Set("4104000001", "Frames", "no");
  c.SetIsLive(true);
  c.SetSnapTimeoutMs(100);
  EXPECT_FALSE(c.SnapImage().has_value());
  EXPECT_EQ(c.LastError(), "Snap bitmap exceeded timeout. Image will be empty");
  c.SetIsLive(false);
}

TEST_F(IDSPeak, LiveViewWithoutAcquisitionPausesBetweenPolls) {
  TIDSpeakCamera& c = Connected(kA);
  sim->Inject("peak_Acquisition_Start", PEAK_STATUS_ERROR);
  sim->ClearJournal();
  c.SetIsLive(true);
  std::this_thread::sleep_for(200ms);
  c.SetIsLive(false);
  // A pause of 20 ms a round allows about ten polls; a loop without pause makes thousands.
  const int polls = sim->Calls("peak_Acquisition_IsStarted");
  EXPECT_GE(polls, 1);
  EXPECT_LT(polls, 60);
}

TEST_F(IDSPeak, LiveNeedsAConnection) {
  TIDSpeakCamera c;
  c.SetIsLive(true);
  EXPECT_EQ(c.LastError(), "IDS-peak camera not connected.");
  EXPECT_FALSE(c.IsLive());
}

TEST_F(IDSPeak, ScaleBarTarget) {
  TIDSpeakCamera& c = Connected(kA);
  c.Calibration().FResolution = TFloatPoint{2e-7f, 2e-7f};
  // 1936 pixels of 0.2 µm; a third of a 600-pixel window shows a third of the image.
  EXPECT_NEAR(c.ScaleBarTarget(600), 1936 * 0.2 / 3, 1e-3);
  // Windows wider than 3000 pixels show 1000 window pixels' worth.
  EXPECT_NEAR(c.ScaleBarTarget(4000), 1936 * 0.2 / 4, 1e-3);
}

}  // namespace
}  // namespace vsk
