// The alignment base on the simulated uEye cameras of the simulated instrument: the exposure
// optimisation on the laser spot the bench shows, and the cameras given back as they were.

#include <gtest/gtest.h>

#include <cmath>

#include "calibration/AutoAlignmentBase.h"
#include "calibration/FindAiryCenter.h"
#include "devices/UEyeAPIInterface.h"
#include "devices/UEyeCamera.h"
#include "libs/simbench/SimBench.h"
#include "tests/calibration/AlignCamera.h"
#include "tests/devices/SimulatedCameras.h"

namespace vsk::test {
namespace {

// The sample instrument's pinhole and focus cameras, small, seeing the spot (4 grey levels per
// ms of exposure at gain factor 1).
const char* kCameras =
    "Version = 4.80.7\n"
    "[Pinhole]\nModel = UI-3240CP-M\nSerial = 4103000001\nWidth = 320\nHeight = 256\nBus = 3\n"
    "View = spot\nUmPerPixel = 0.1\nBrightness = 4\nExposureRange = 10, 100000, 10\nFrameRate = "
    "10\nMaxFrameRate = 10\n"
    "[Focus]\nModel = UI-1240LE-M\nSerial = 4002000002\nWidth = 640\nHeight = 512\nBus = 2\n"
    "View = airy\nUmPerPixel = 0.1\nBrightness = 4\n";

// An alignment on a clock that moves only when something waits: each pause adds its milliseconds
// to Now and returns at once, so settle times cost no real time.
class TSimClockAlignment : public TAutoAlignmentBase {
 public:
  // The two functions hold `this`, so an object of this class must stay where it was built and not
  // be copied or moved.
  TSimClockAlignment() : TAutoAlignmentBase(nullptr) {
    SetGUIWait({[this] { return Now; }, [this](uint32_t ms) { Now += ms; }});
    // OptimizeCamera gives up as aborted by the user while this flag is false, and no procedure
    // runs here that would set it.
    FIsAlignmentRunning = true;
  }
  uint64_t Now = 0;
};

class AlignmentSimCamera : public ::testing::Test {
 protected:
  // The order matters: the simulated cameras are configured first, then the library is made to be
  // the simulated one, then the bench is loaded and lit, and last the cameras connect to what has
  // been set up.
  void SetUp() override {
    sim = std::make_unique<CameraSimControl>(SimulatedUEyePath());
    ASSERT_TRUE(sim->Ok());
    sim->Configure(kCameras);
    // The loaded library outlasts a single test, so it is opened only if another one, or none, is
    // in place.
    if (ueye::uEyeLibFileName() != SimulatedUEyePath().string() || !ueye::uEyeImportOK())
      ueye::OpenDLLFrom(TCameraLibraryChoice{SimulatedUEyePath(), {}});
    ASSERT_TRUE(ueye::uEyeImportOK()) << ueye::uEyeImportInfo();
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(
                  "[bench]\nspot_um_per_step = 0.01\nspot_radius_um = 2\nspot_rayleigh_um = 2\n", error,
                  sizeof error),
              0)
        << error;
    SimBench_SetPinhole(1);
    SimBench_SetFocus(0);
    // The name passed to Connect is put together from the Model and Serial given in kCameras, so a
    // change there has to be repeated here.
    for (auto [cam, entry] :
         {std::pair{&pinhole, "UI-3240CP-M 4103000001"}, {&focus, "UI-1240LE-M 4002000002"}}) {
      *cam = std::make_unique<TIDSuEyeCamera>();
      ASSERT_TRUE((*cam)->Connect(std::string("uEye ") + entry + " on USB")) << (*cam)->LastError();
    }
  }
  // The cameras go before the simulator is reset, in the reverse order of SetUp.
  void TearDown() override {
    pinhole.reset();
    focus.reset();
    sim->Reset();
  }
  // Declared first, hence built before the cameras and destroyed after them: the view factory must
  // be in place when a camera is created.
  RecordingViews views;
  std::unique_ptr<CameraSimControl> sim;
  std::unique_ptr<TIDSuEyeCamera> pinhole, focus;
};

TEST_F(AlignmentSimCamera, OptimizeCameraOnTheSimulatedSpot) {
  // At 4 grey levels per ms, 54 ms gives 216, inside the band of 180 to 250, so one picture is
  // enough. 5 ms gives 20, and scaling towards 215 asks for about 53.75 ms.
  struct Case {
    const char* Name;
    float StartMs;  // negative: prepared (the longest exposure)
    TAlignLaserLevel Result;
    int MaxPictures;
  } cases[] = {
      {"in the band at once", 54, alOK, 1},
      {"from the longest exposure, saturated", -1, alOK, 6},
      {"from a dark start", 5, alOK, 6},
  };
  for (const Case& c : cases) {
    TSimClockAlignment align;
    ASSERT_TRUE(align.SetCameraSelected(pinhole.get()));
    ASSERT_TRUE(align.PrepareCameraForOptimization());
    EXPECT_EQ(pinhole->Gain(), 0);
    // A negative start leaves the longest exposure that the preparation has set. The -1 passed
    // below as the frame rate asks for the highest one.
    if (c.StartMs >= 0) {
      ASSERT_TRUE(align.SetFpsAndExposure(-1, c.StartMs));
    }
    // The simulator's counter keeps running from case to case, so the pictures of one run are
    // counted as a difference.
    const int64_t before = sim->FramesDelivered();
    std::string msg;
    EXPECT_EQ(align.OptimizeCamera(msg, kAutoAlignCamOptimize), c.Result) << c.Name << ": " << msg;
    EXPECT_LE(sim->FramesDelivered() - before, c.MaxPictures) << c.Name;
    // Worked out from the exposure the optimisation left behind, not from a picture. The limits
    // are the band 180 to 250 widened by one level, because pictures hold whole levels.
    const double peak = 4.0 * pinhole->IntegrationTime();
    EXPECT_GE(peak, 179) << c.Name;
    EXPECT_LE(peak, 251) << c.Name;
    // Brightness per ms of exposure, here 216 / 54 = 4, whatever exposure the run ended on.
    EXPECT_NEAR(align.LastOptimizedMaxIntNorm(), 4.0, 0.25) << c.Name << ": whole grey levels";
    EXPECT_EQ(align.Snapshot().size(), QSize(320, 256));
  }

  // The light grows with the gain (master gain 0..100 % is a factor 1..4, the boost doubles it)
  // and clips at 255.
  pinhole->SetIntegrationTime(10);
  // Read back because the camera may settle on a value near the 10 ms asked for.
  const double exposure = pinhole->IntegrationTime();
  // The factor is 1 + 3 × percent / 100, doubled by the boost: 50 % gives 2.5. At 10 ms the
  // expected levels are about 40, 100, 160 and 255, the last cut down from 320.
  struct Gain {
    float Percent;
    bool Boost;
    double Factor;
  } gains[] = {{0, false, 1}, {50, false, 2.5}, {100, false, 4}, {100, true, 8}};
  for (const Gain& g : gains) {
    pinhole->SetGain(g.Percent);
    pinhole->SetGainBoost(g.Boost);
    const std::optional<QImage> image = pinhole->SnapImage();
    ASSERT_TRUE(image.has_value());
    // (160, 128) is the middle of the 320 × 256 picture, where the spot sits while the alignment
    // motors are at 0.
    EXPECT_NEAR(qRed(image->pixel(160, 128)), std::min(255.0, 4 * exposure * g.Factor), 1.0) << g.Percent;
  }
  pinhole->SetGain(0);
  pinhole->SetGainBoost(false);

  // No light on the camera: too dark at the longest exposure.
  SimBench_SetAlignment(0, 1e6);
  TSimClockAlignment align;
  ASSERT_TRUE(align.SetCameraSelected(pinhole.get()));
  ASSERT_TRUE(align.PrepareCameraForOptimization());
  std::string msg;
  // 1e6 steps of 0.01 µm move the spot 10 mm away, while the sensor sees a field just 32 µm wide.
  EXPECT_EQ(align.OptimizeCamera(msg, kAutoAlignCamOptimize), alLow);
  EXPECT_EQ(msg, "Light intensity to low!");
  SimBench_SetAlignment(0, 0);

  // A camera that stops answering: the snapshot fails and says so.
  sim->Inject("is_FreezeVideo", -1);
  // The camera is still selected and prepared from the dark case, so the run gets as far as the
  // snapshot, and the injected error is what ends it.
  EXPECT_EQ(align.OptimizeCamera(msg, kAutoAlignCamOptimize), alError);
  EXPECT_EQ(msg, "Error in snapshot");
  sim->ClearFaults();
}

// The focus camera's Airy rings where the tilt mirror and the beam displacer put them, found
// by seeded searches on the binned picture.
TEST_F(AlignmentSimCamera, AiryFinderLandsOnTheSimulatedRings) {
  // Ten steps make one pixel, and tilt and displacer add up in x. The third case expects x = 320 +
  // (-900 + 350) / 10 = 265 and y = 256 + 200 / 10 = 276. A fixed seed makes each random search
  // repeatable.
  struct Case {
    double TiltX, TiltY, DisplacerX;
    uint64_t Seed;
  } cases[] = {{0, 0, 0, 1}, {600, -350, 0, 2}, {-900, 200, 350, 3}};
  TSimClockAlignment align;
  ASSERT_TRUE(align.SetCameraSelected(focus.get()));
  ASSERT_TRUE(align.PrepareCameraForOptimization());
  ASSERT_TRUE(align.SetFpsAndExposure(-1, 100));  // the centre saturates, the rings show
  for (const Case& c : cases) {
    SimBench_SetAlignment(0, c.TiltX);
    SimBench_SetAlignment(1, c.TiltY);
    SimBench_SetAlignment(2, c.DisplacerX);
    // The picture has to be taken after the three motors are set, as the finder works on this
    // snapshot.
    ASSERT_TRUE(align.SnapImage(false));
    // 0.01 µm a step, 0.1 µm a pixel, around the sensor's middle.
    const double x = 320 + (c.TiltX + c.DisplacerX) / 10, y = 256 + c.TiltY / 10;
    TFindAiryCenter finder;
    finder.SetSeed(c.Seed);
    finder.SetBitmap(align.Snapshot(), 4);
    finder.Iterate(1000, -1, -1);
    // The search runs on a binned picture, yet its centre is compared directly with full-size
    // pixels, so the finder has to scale it back.
    EXPECT_NEAR(finder.CenterX(), x, 1.5) << c.TiltX << ", " << c.TiltY << ", " << c.DisplacerX;
    EXPECT_NEAR(finder.CenterY(), y, 1.5) << c.TiltX << ", " << c.TiltY << ", " << c.DisplacerX;
  }
  // TearDown resets the cameras but not the bench, so the motors are put back here.
  for (int motor : {0, 1, 2}) SimBench_SetAlignment(motor, 0);
}

TEST_F(AlignmentSimCamera, BindAndReleaseGiveTheSimulatedCamerasBack) {
  // Any distinct address will do as a window: the recording view stores and returns the pointer
  // without using what it points to.
  QWidget* window = reinterpret_cast<QWidget*>(&views);
  static_cast<TRecordingView&>(pinhole->View()).Parent = window;
  pinhole->SetAutoIntegrationTime(false);
  pinhole->SetIntegrationTime(12);
  pinhole->SetGain(30);
  pinhole->SetIsLive(true);
  focus->SetIntegrationTime(20);
  focus->SetGain(70);
  // The comparison after the release uses what the cameras report now, since a requested value may
  // have been rounded to the camera's own steps.
  const float pinholeExposure = pinhole->IntegrationTime(), focusExposure = focus->IntegrationTime();
  const float pinholeGain = pinhole->Gain(), focusGain = focus->Gain();
  const float pinholeFps = pinhole->FramesPerSecond();
  ASSERT_TRUE(pinhole->IsLive());

  TSimClockAlignment align;
  // The empty roles are null, and binding and releasing have to pass over them.
  align.SetCameraSource([&] { return TCameraRoles{pinhole.get(), nullptr, focus.get(), nullptr}; });
  align.BindAllCameras();
  EXPECT_FALSE(pinhole->IsLive());
  EXPECT_EQ(pinhole->View().MainPanelParent(), nullptr);
  ASSERT_TRUE(align.SetCameraSelected(focus.get()));
  ASSERT_TRUE(align.PrepareCameraForOptimization());
  std::string msg;
  // The result doesn't matter. The run is there to change the focus camera's settings, so that
  // giving them back is a real change.
  align.OptimizeCamera(msg, kAutoAlignCamOptimize);
  ASSERT_TRUE(align.SetCameraSelected(pinhole.get()));
  ASSERT_TRUE(align.PrepareCameraForOptimization());
  // Without this difference the check of the restored exposure further down would pass even if
  // nothing were restored.
  EXPECT_NE(pinhole->IntegrationTime(), pinholeExposure);

  align.ReleaseAllCameras();
  EXPECT_TRUE(pinhole->IsLive());
  EXPECT_EQ(pinhole->View().MainPanelParent(), window);
  EXPECT_FLOAT_EQ(pinhole->IntegrationTime(), pinholeExposure);
  EXPECT_FLOAT_EQ(pinhole->Gain(), pinholeGain);
  EXPECT_FLOAT_EQ(pinhole->FramesPerSecond(), pinholeFps)
      << "the frame rate that let the exposure be that long";
  // The focus camera was not live before the binding, so it must not be started by the release,
  // although the procedure had selected it in between.
  EXPECT_FALSE(focus->IsLive());
  EXPECT_FLOAT_EQ(focus->IntegrationTime(), focusExposure);
  EXPECT_FLOAT_EQ(focus->Gain(), focusGain);
  pinhole->SetIsLive(false);
}

}  // namespace
}  // namespace vsk::test
