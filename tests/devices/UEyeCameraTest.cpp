// The uEye camera driver against our simulated uEye library.

#include "devices/UEyeCamera.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <chrono>
#include <thread>

#include "devices/UEyeAPIInterface.h"
#include "tests/devices/SimulatedCameras.h"

namespace vsk {
namespace {

// A USB 3 camera with a list of pixel clocks and a USB 2 camera without gain boost and mirrors.
const char* kCameras =
    "Version = 4.80.7\n"
    "[A]\nModel = UI-3240CP-M\nSerial = 4103000001\nSensor = SimSensor-1280\nWidth = 1280\nHeight = 1024\n"
    "PixelSize = 5.3\nBus = 3\nPixelClockList = 20, 40, 86, 118, 150\nOptimalPixelClock = 118\n"
    "[B]\nModel = UI-1240LE-M\nSerial = 4002000002\nWidth = 640\nHeight = 480\nBus = 2\nGainBoost = no\n"
    "Mirror = no\nAutoGain = no\nAutoFrameRate = no\nFineExposure = no\n";
// List entries are the model and the serial number joined by a space; the simulator is asked by
// the serial number alone.
const std::string kA = "UI-3240CP-M 4103000001";
const std::string kB = "UI-1240LE-M 4002000002";

// Gives each test a freshly configured simulator with cameras A and B, and at most one connected
// camera, held in cam.
class UEye : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_unique<test::CameraSimControl>(test::SimulatedUEyePath());
    sim->Configure(kCameras);
    // The loaded library outlives a single test, so it is loaded again only when another one is in
    // place or its import failed.
    if (ueye::uEyeLibFileName() != test::SimulatedUEyePath().string() || !ueye::uEyeImportOK())
      ueye::OpenDLLFrom(TCameraLibraryChoice{test::SimulatedUEyePath(), {}});
    ASSERT_TRUE(ueye::uEyeImportOK()) << ueye::uEyeImportInfo();
  }
  // Replaces the camera held before, so a reference returned by an earlier call is dead after the
  // next one. The entry is wrapped in other words on purpose: Connect has to find the camera
  // inside a longer text. EXPECT is used because ASSERT cannot leave a function that returns a
  // value.
  TIDSuEyeCamera& Connected(const std::string& entry) {
    cam = std::make_unique<TIDSuEyeCamera>();
    EXPECT_TRUE(cam->Connect("uEye " + entry + " on USB")) << cam->LastError();
    return *cam;
  }
  std::unique_ptr<test::CameraSimControl> sim;
  std::unique_ptr<TIDSuEyeCamera> cam;
};

TEST_F(UEye, ListsCamerasAndReportsAnEmptyOrFailingList) {
  std::string error;
  EXPECT_EQ(TIDSuEyeCamera::DoGetAvailableDevices(error), (std::vector<std::string>{kA, kB}));
  EXPECT_EQ(error, "");
  // An injected failure and a configuration without cameras both give an empty list, so the error
  // text is what tells them apart.
  sim->Inject("is_GetCameraList", IS_NO_SUCCESS);
  EXPECT_TRUE(TIDSuEyeCamera::DoGetAvailableDevices(error).empty());
  EXPECT_EQ(error, "IDS-uEye GetCameraList() error: camera list failed (simulated)");
  sim->Configure("Version = 4.80.7");
  EXPECT_TRUE(TIDSuEyeCamera::DoGetAvailableDevices(error).empty());
  EXPECT_EQ(error, "IDS-uEye no IDS uEye cameras found.");
}

TEST_F(UEye, ListOfMoreCamerasThanItsRoomKeepsTheFirst101) {
  std::string config = "Version = 4.80.7\n";
  for (int i = 1; i <= 102; ++i) config += "[C]\nModel = UI\nSerial = " + std::to_string(500 + i) + "\n";
  sim->Configure(config);
  std::string error;
  EXPECT_EQ(TIDSuEyeCamera::DoGetAvailableDevices(error).size(), 101u);
  // The journal shows the room the driver offered in its call: 101 entries, although 102 cameras
  // are configured.
  EXPECT_NE(sim->Journal().find("is_GetCameraList 101"), std::string::npos);
}

TEST_F(UEye, WithoutTheLibraryNoCameraIsListed) {
  ueye::OpenDLLFrom(TCameraLibraryChoice{"/nonexistent/uEyeSim.so", {}});
  std::string error;
  EXPECT_TRUE(TIDSuEyeCamera::DoGetAvailableDevices(error).empty());
  EXPECT_EQ(error,
            "IDS-uEye cannot load dll: /nonexistent/uEyeSim.so please install latest IDS uEye driver.");
  TIDSuEyeCamera c;
  EXPECT_FALSE(c.Connect(kA));
  // Puts the simulator back, since the choice of library is shared by the whole process and not
  // undone with the test.
  ueye::OpenDLLFrom(TCameraLibraryChoice{test::SimulatedUEyePath(), {}});
}

TEST_F(UEye, ConnectSetsThePixelClockByTheBus) {
  // On USB 3 camera A gets 150, the highest clock of its list; camera B on USB 2 ends at 10.
  struct Case {
    std::string camera;
    const char* clock;
    const char* usb;
  } cases[] = {{kA, "150", "USB: Connected with USB 3"}, {kB, "10", "USB: Connected with USB 2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    TIDSuEyeCamera& cam = Connected(c.camera);
    // Cuts the serial number out of the entry: "UI-3240CP-M 4103000001" gives "4103000001".
    EXPECT_EQ(sim->Get(c.camera.substr(c.camera.find(' ') + 1), "PixelClock"), c.clock);
    EXPECT_NE(cam.DebugText().find(c.usb), std::string::npos) << cam.DebugText();
    EXPECT_NE(cam.DebugText().find("Version: 4.80.7"), std::string::npos);
  }
  // The loop's own cam is gone here; this is the fixture's pointer, which still holds camera B
  // from the last round.
  EXPECT_EQ(cam->ImageSize(), QPoint(640, 480));
  EXPECT_EQ(sim->Get("4002000002", "ShutterMode"), "1");
}

TEST_F(UEye, ConnectFailures) {
  TIDSuEyeCamera c;
  EXPECT_FALSE(c.Connect("UI-9999 1"));
  EXPECT_EQ(c.LastError(), "IDS-uEye Camera \"UI-9999 1\" not found.");
  // The camera is still found in the list but cannot be opened, so the error now comes from the
  // initialisation. The code 128 has no text in the driver and is shown as a number.
  sim->Set("4103000001", "InUse", "yes");
  EXPECT_FALSE(c.Connect(kA));
  EXPECT_EQ(c.LastError(), "IDS-uEye InitCamera: IDS-uEye Unknown Error 128");
  EXPECT_FALSE(c.IsConnected());
}

TEST_F(UEye, PropertiesFoundAtConnect) {
  // Kept as a copy, because connecting camera B below destroys camera A.
  const TCameraProperties a = Connected(kA).CameraProperties();
  for (TCameraProperty p :
       {caHasFPSSetting, caHasGain, caHasTransferRate, caHasAutoFPS, caHasIntegrationTime,
        caHasAutoIntegrationTime, caHasAutoGain, caHasGainBoost, caHasMirrorX, caHasMirrorY})
    EXPECT_TRUE(a.Contains(p)) << int(p);
  EXPECT_FALSE(a.Contains(caHasROI));
  const TCameraProperties b = Connected(kB).CameraProperties();
  for (TCameraProperty p : {caHasAutoFPS, caHasAutoGain, caHasGainBoost, caHasMirrorX, caHasMirrorY})
    EXPECT_FALSE(b.Contains(p)) << int(p);
}

TEST_F(UEye, GainIsRoundedAndClampedToPercent) {
  TIDSuEyeCamera& c = Connected(kA);
  // 42.6 and 42.4 on either side of the half show rounding rather than truncation; 150.4 and -3
  // show the limits at both ends.
  const std::pair<float, const char*> cases[] = {{150.4f, "100"}, {-3, "0"}, {42.6f, "43"}, {42.4f, "42"}};
  for (const auto& [written, stored] : cases) {
    c.SetGain(written);
    EXPECT_EQ(sim->Get("4103000001", "Gain"), stored) << written;
  }
  EXPECT_EQ(c.GetValueRange(cpGain), (cam::TValueRange{0, 100, 1}));
}

TEST_F(UEye, RangesAndSwitches) {
  TIDSuEyeCamera& c = Connected(kA);
  // The limits are the lowest and highest entries of camera A's clock list.
  EXPECT_EQ(c.GetValueRange(cpTransferRate), (cam::TValueRange{20, 150, 0}));
  const cam::TValueRange fps = c.GetValueRange(cpFramesPerSecond);
  EXPECT_NEAR(fps.MinValue, 0.1, 1e-6);
  // The frame rate range is divided into 100 steps, whatever its limits are.
  EXPECT_NEAR(fps.Increment, (fps.MaxValue - fps.MinValue) / 100, 1e-4);
  c.SetFramesPerSecond(20);
  EXPECT_NEAR(c.FramesPerSecond(), 20, 1e-4);
  // Camera A has the fine exposure increment, camera B only the coarse one.
  EXPECT_NEAR(c.GetValueRange(cpIntegrationTime).Increment, 0.01, 1e-6);
  c.SetIntegrationTime(12.5f);
  EXPECT_NEAR(c.IntegrationTime(), 12.5, 1e-4);
  // Each switch is turned on and off again, so that a getter with a fixed answer fails in one of
  // the two directions.
  for (TCamParameter p : {cpMirrorX, cpMirrorY, cpGainBoost, cpAutoGain, cpAutoIntegrationTime}) {
    c.SetBoolValue(p, true);
    EXPECT_TRUE(c.GetBoolValue(p)) << int(p);
    c.SetBoolValue(p, false);
    EXPECT_FALSE(c.GetBoolValue(p)) << int(p);
  }
  // The configured pixel size of 5.3 is in micrometres, the result in metres.
  EXPECT_FLOAT_EQ(c.HardwarePixelRes(), 5.3e-6f);
  // Connecting camera B destroys the camera behind c, so this check has to come last.
  EXPECT_NEAR(Connected(kB).GetValueRange(cpIntegrationTime).Increment, 0.1, 1e-6);
}

TEST_F(UEye, SnapshotSwitchesToSnapshotModeOnceAndLiveSwitchesBack) {
  TIDSuEyeCamera& c = Connected(kA);
  sim->ClearJournal();
  for (int i = 0; i < 2; ++i) {
    const auto image = c.SnapImage();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(1280, 1024));
    test::ExpectQuadrants(*image);
  }
  // The line break belongs to the text searched for; without it a longer argument that begins with
  // 1 would count as well.
  EXPECT_EQ(sim->Calls("is_SetDisplayMode 1 1\n"), 1);  // once, for two snapshots
  EXPECT_EQ(sim->Journal().find("is_SetDisplayMode 1 2052"), std::string::npos);
  EXPECT_EQ(sim->Get("4103000001", "DisplayMode"), "1");
  EXPECT_EQ(c.Mode(), 1);
  c.SetIsLive(true);
  EXPECT_TRUE(c.IsLive());
  EXPECT_EQ(sim->Get("4103000001", "DisplayMode"), "2052");
  EXPECT_EQ(c.Mode(), 0);

  // The live view paints the capture's latest frame, which the camera copied off the GUI thread:
  // frames arrive without a paint, and the paint calls no camera function.
  const int64_t delivered = sim->FramesDelivered();
  // Waits for the condition, up to ten minutes on a loaded machine.
  for (int i = 0; i < 60000 && sim->FramesDelivered() <= delivered + 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop also ends when its time is up, so the two further frames have to be checked here.
  ASSERT_GT(sim->FramesDelivered(), delivered + 1);
  QImage panel(320, 256, QImage::Format_RGB32);
  // Red shows up any part of the panel that the paint leaves out. The panel is a quarter of the
  // 1280 x 1024 image in both directions, so the proportions stay the same.
  panel.fill(Qt::red);
  sim->ClearJournal();
  {
    // The painter lives in its own block because it must be finished before the panel's pixels are
    // examined.
    QPainter p(&panel);
    c.PaintEvent(p, panel.size());
  }
  EXPECT_EQ(sim->Journal(), "");
  test::ExpectQuadrants(panel);
  // A snapshot during live view has to work without switching live off first.
  const auto live = c.SnapImage();
  ASSERT_TRUE(live.has_value());
  test::ExpectQuadrants(*live);
  c.SetIsLive(false);
  EXPECT_EQ(sim->Get("4103000001", "Capturing"), "0");
  EXPECT_FALSE(c.IsLive());
}

TEST_F(UEye, ASnapshotTheCameraRefusesIsAnError) {
  TIDSuEyeCamera& c = Connected(kA);
  // The failure is injected for one call, so the snapshot after it succeeds without any reset.
  sim->Inject("is_FreezeVideo", IS_NO_SUCCESS, 0, 1);
  EXPECT_FALSE(c.SnapImage().has_value());
  EXPECT_NE(c.LastError().find("snapshot"), std::string::npos) << c.LastError();
  EXPECT_TRUE(c.SnapImage().has_value());  // the next one is taken
  c.SetIsLive(true);
  // During live view the picture is fetched through another library function, so the failure has
  // to be injected there.
  sim->Inject("is_DirectRenderer", IS_NO_SUCCESS, 0, 1);
  EXPECT_FALSE(c.SnapImage().has_value());
  EXPECT_TRUE(c.SnapImage().has_value());
  c.SetIsLive(false);
}

// What a test checks the GUI thread by: the calls of the watched thread, and of no other.
TEST_F(UEye, TheWatchedThreadsCallsAreRecordedAndNoOthers) {
  TIDSuEyeCamera& c = Connected(kA);
  sim->WatchThread();
  EXPECT_EQ(sim->WatchedCalls(), "") << "the record starts empty";
  // Joined at once, so that the other thread's call is complete before the record is read.
  std::thread([&c] { c.GetValue(cpGain); }).join();
  EXPECT_EQ(sim->WatchedCalls(), "") << "another thread's call";
  c.GetValue(cpGain);
  c.GetValue(cpFramesPerSecond);
  // The library reads these values through its is_Set functions, so the names in the record are
  // right for two getters.
  EXPECT_EQ(sim->WatchedCalls(), "is_SetHardwareGain\nis_SetFrameRate\n");
  sim->WatchThread();
  EXPECT_EQ(sim->WatchedCalls(), "") << "watched again, from an empty record";
}

TEST_F(UEye, LiveNeedsAConnection) {
  TIDSuEyeCamera c;
  c.SetIsLive(true);
  // SetIsLive returns nothing, so the error text is the way a caller learns of the refusal.
  EXPECT_EQ(c.LastError(), "IDS-uEye camera not connected.");
  EXPECT_FALSE(c.SnapImage().has_value());
}

TEST_F(UEye, OptimalTimingChoosesTheListedClockBelowNinetyPercent) {
  TIDSuEyeCamera& c = Connected(kA);
  // 90 % of 118 MHz is 106: the closest listed clock below is 86.
  EXPECT_EQ(c.OptimalCameraTiming(), 86);
  EXPECT_EQ(sim->Get("4103000001", "PixelClock"), "86");
  EXPECT_EQ(sim->Get("4103000001", "Capturing"), "0");
  // Without a list the optimal clock is the answer, not applied.
  Connected(kB);
  EXPECT_EQ(cam->OptimalCameraTiming(), 118);
  // Still the clock that connecting on USB 2 had set.
  EXPECT_EQ(sim->Get("4002000002", "PixelClock"), "10");
}

TEST_F(UEye, ScaleBarTargetIsHalfTheWindowUpTo1000Pixels) {
  TIDSuEyeCamera& c = Connected(kA);
  // One pixel is 20 nm and the target is in micrometres: a window of 800 gives 400 pixels or 8,
  // while 4000 would give 2000 pixels, is cut to 1000 and gives 20.
  c.Calibration().FResolution = TFloatPoint{2e-8f, 2e-8f};
  EXPECT_NEAR(c.ScaleBarTarget(800), 8.0, 1e-4);
  EXPECT_NEAR(c.ScaleBarTarget(4000), 20.0, 1e-4);
}

}  // namespace
}  // namespace vsk
