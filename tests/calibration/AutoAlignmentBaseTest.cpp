// The camera side of the alignment procedures: taking the cameras and giving them back, the
// preparation and settling of the selected camera, snapshots and the exposure optimisation.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "calibration/AutoAlignmentBase.h"
#include "tests/calibration/AlignCamera.h"

namespace vsk::test {
namespace {

// A base as a procedure uses it, on a simulated clock: every pause is recorded, none is slept.
class TTestAlignment : public TAutoAlignmentBase {
 public:
  // The clock advances by exactly the pauses asked for, so Now shows afterwards how long a
  // procedure would have waited. The functions hold `this`, so the object must not be copied or
  // moved.
  TTestAlignment() : TAutoAlignmentBase(nullptr) {
    SetGUIWait({[this] { return Now; }, [this](uint32_t ms) { Now += ms; }});
    FIsAlignmentRunning = true;
  }
  // Plain messages carry acNone and are kept; calls with another command are dropped, so the count
  // of Messages is the count of text lines.
  void WriteMsg(const std::string& Msg, TAlignCmd Cmd, double, double, int32_t, double, double, double,
                double) override {
    if (Cmd == acNone) Messages.push_back(Msg);
  }
  // Clearing the flag stands for the user's abort.
  void SetRunning(bool Value) { FIsAlignmentRunning = Value; }
  uint64_t Now = 0;
  std::vector<std::string> Messages;
};

// Distinct pointers to tell windows apart, for n from 0 to 3. They point at single bytes, not
// widgets, so they may be stored and compared but never dereferenced.
QWidget* FakeWidget(int n) {
  static char places[4];
  return reinterpret_cast<QWidget*>(&places[n]);
}

class AutoAlignmentBase : public ::testing::Test {
 protected:
  std::unique_ptr<TAlignCamera> MakeCamera() {
    auto cam = std::make_unique<TAlignCamera>();
    cam->Connect("test");
    return cam;
  }
  // A member of the fixture, so it is there before a test body makes its cameras and outlives
  // them, as they are locals of the body.
  RecordingViews FViews;
};

TEST_F(AutoAlignmentBase, BindAndReleaseGiveEachCameraBackAsItWas) {
  auto laser = MakeCamera(), pinhole = MakeCamera(), focus = MakeCamera();
  // Three starting states: the laser camera is live in a window and should get everything back,
  // the pinhole camera is live without a window, and the focus camera is in a window but stopped
  // and has no gain setting.
  laser->Live = true;
  laser->Recorder().Parent = FakeWidget(0);
  laser->Values = {{cpFramesPerSecond, 25}, {cpIntegrationTime, 12.5f}, {cpGain, 30}, {cpAutoGain, 1}};
  laser->Calibration().FResolution = {0.2f, 0.3f};
  pinhole->Live = true;  // live, but in no window: it stays stopped when given back
  pinhole->Values[cpIntegrationTime] = 40;
  focus->Recorder().Parent = FakeWidget(1);
  focus->Caps.Exclude(caHasGain);
  // The 77 is in the camera, but without the capability it must not be read: the saved gain stays
  // 0.
  focus->Values[cpGain] = 77;
  focus->Values[cpAutoIntegrationTime] = 1;
  focus->Selections().AddPoint({1, 1}, 3, clRed, "spot", 1);

  TTestAlignment align;
  align.SetCameraSource([&] { return TCameraRoles{pinhole.get(), laser.get(), focus.get(), nullptr}; });
  align.BindAllCameras();
  // Binding stops each camera and takes it out of its window. The earlier state then exists only
  // in CameraRestore, which the checks below read.
  for (TAlignCamera* cam : {laser.get(), pinhole.get(), focus.get()}) {
    EXPECT_FALSE(cam->Live);
    EXPECT_EQ(cam->Recorder().Parent, nullptr);
  }
  const TCameraRestore& saved = align.CameraRestore();
  EXPECT_TRUE(saved.LaserCam.IsLive);
  EXPECT_EQ(saved.LaserCam.Parent, FakeWidget(0));
  EXPECT_EQ(saved.LaserCam.Gain, 30);
  EXPECT_TRUE(saved.LaserCam.AutoGain);
  EXPECT_EQ(saved.FocusCam.Gain, 0) << "no gain capability: the cleared value stays";
  EXPECT_EQ(saved.PinholeCam.CalibResolution, (TFloatPoint{0, 0}));

  // The procedure works with them.
  QWidget* panel = FakeWidget(2);
  align.SetCameraPanelWidget(panel);
  // Selecting puts the camera into the alignment panel and starts it live. Selecting another one
  // first undoes both for the previous camera, so the panel shows one camera at a time.
  ASSERT_TRUE(align.SetCameraSelected(laser.get()));
  EXPECT_EQ(laser->Recorder().Parent, panel);
  EXPECT_TRUE(laser->Live);
  EXPECT_EQ(align.CamSelImgSize(), QPoint(64, 48));
  ASSERT_TRUE(align.PrepareCameraForOptimization());
  ASSERT_TRUE(align.SetCameraSelected(focus.get()));
  EXPECT_EQ(laser->Recorder().Parent, nullptr) << "the previous camera leaves the panel";
  EXPECT_FALSE(laser->Live);
  ASSERT_TRUE(align.PrepareCameraForOptimization());
  // Written past the base, to tell three outcomes apart after the release: 5 if the gain is left
  // alone, 0 if the saved value were written, 77 if the gain had been saved after all.
  focus->Values[cpGain] = 5;

  align.ReleaseAllCameras();
  // A camera runs again only if it was live and had a window when it was bound. The laser camera
  // meets both conditions, the pinhole camera lacks the window and the focus camera was not live.
  EXPECT_TRUE(laser->Live);
  EXPECT_EQ(laser->Recorder().Parent, FakeWidget(0));
  EXPECT_EQ(laser->Values[cpIntegrationTime], 12.5f);
  EXPECT_EQ(laser->Values[cpGain], 30);
  EXPECT_EQ(laser->Values[cpAutoGain], 1);
  EXPECT_EQ(laser->Calibration().FResolution, (TFloatPoint{0.2f, 0.3f}));
  EXPECT_FALSE(pinhole->Live) << "no parent: stopped";
  EXPECT_EQ(pinhole->Values[cpIntegrationTime], 40);
  EXPECT_FALSE(focus->Live);
  EXPECT_EQ(focus->Recorder().Parent, FakeWidget(1));
  EXPECT_EQ(focus->Values[cpGain], 5) << "a camera without gain keeps its gain";
  EXPECT_EQ(focus->Values[cpAutoIntegrationTime], 1);
  // The point added before the binding is gone: selections are not among the things given back.
  EXPECT_EQ(focus->Selections().Count(), 0);
  EXPECT_EQ(align.CameraSelected(), nullptr);

  EXPECT_FALSE(align.SetCameraSelected(nullptr));
  // With no camera in any role, binding and releasing simply have to come through; there is
  // nothing to compare afterwards.
  TTestAlignment none;
  none.SetCameraSource([] { return TCameraRoles{}; });
  none.BindAllCameras();
  none.ReleaseAllCameras();
}

TEST_F(AutoAlignmentBase, PrepareAndSettleTheSelectedCamera) {
  auto cam = MakeCamera();
  TTestAlignment align;
  EXPECT_FALSE(align.PrepareCameraForOptimization()) << "no camera";
  EXPECT_FALSE(align.SetFpsAndExposure(10, 10));
  ASSERT_TRUE(align.SetCameraSelected(cam.get()));
  // Everything the preparation has to change starts out wrong: the automatics and the boost on, a
  // gain of 50, a low frame rate and a short exposure.
  cam->Values = {{cpFramesPerSecond, 20},
                 {cpAutoFramesPerSecond, 1},
                 {cpAutoIntegrationTime, 1},
                 {cpAutoGain, 1},
                 {cpGain, 50},
                 {cpGainBoost, 1},
                 {cpIntegrationTime, 3}};
  cam->Exposure = {0.5f, 40.5f, 0.25f};
  ASSERT_TRUE(align.PrepareCameraForOptimization());
  for (TCamParameter p : {cpAutoFramesPerSecond, cpAutoIntegrationTime, cpAutoGain, cpGain, cpGainBoost})
    EXPECT_EQ(cam->Values[p], 0) << int(p);
  EXPECT_EQ(cam->Values[cpFramesPerSecond], 50);
  EXPECT_EQ(cam->Values[cpIntegrationTime], 40.5f);
  // A frame at the old rate lasts 1000 / 20 = 50 ms, and pictures begun under the old settings may
  // still be on their way. The wait therefore follows the old rate, while WaitTime below follows
  // the new one: 4 × 20 = 80 ms.
  EXPECT_GE(align.Now, 100u) << "two frame periods at the old 20 fps";
  const TCameraSelectedParams& p = align.CamSelParams();
  EXPECT_EQ(p.WaitTime, 80u) << "four frame periods at 50 fps";
  EXPECT_EQ(p.IntTimeMin, 0.5f);
  EXPECT_EQ(p.IntTimeMax, 40.5f);
  EXPECT_EQ(p.IntTimeDelta, 0.25f);
  // (40.5 - 0.5) / 0.25 = 160 steps, so the grid runs from index 0 to 160.
  EXPECT_EQ(p.IntTimeIndexMax, 160);

  // Values outside the ranges 1..50 fps and 0.5..40.5 ms are brought to the nearer end. A frame
  // rate of -1 is not clamped to 1 but means the highest, 50.
  struct Case {
    float Fps, Exposure, WantFps, WantExposure;
  } cases[] = {{100, 100, 50, 40.5f}, {0.2f, 0.1f, 1, 0.5f}, {7, 12, 7, 12}, {-1, 3, 50, 3}};
  for (const Case& c : cases) {
    ASSERT_TRUE(align.SetFpsAndExposure(c.Fps, c.Exposure));
    EXPECT_EQ(cam->Values[cpFramesPerSecond], c.WantFps);
    EXPECT_EQ(cam->Values[cpIntegrationTime], c.WantExposure);
  }

  cam->Values[cpFramesPerSecond] = 0;
  cam->Caps.Exclude(caHasFPSSetting);
  const uint64_t before = align.Now;
  // Without the frame rate setting the reported 0 stays, and a frame period can't be worked out
  // from it. The wait must come out as 0 instead of a division by zero.
  ASSERT_TRUE(align.SetFpsAndExposure(-1, -1));
  EXPECT_EQ(align.CamSelParams().WaitTime, 0u) << "a camera reporting 0 fps";
  EXPECT_LE(align.Now - before, 25u) << "no settle time beyond one round";
}

// Script feeds one brightness to each picture and Exposures lists the exposure each picture should
// be taken with, so its length is also the expected number of pictures.
struct Trace {
  const char* Name;
  float StartExposure;
  std::deque<int> Script;
  TAlignLaserLevel Result;
  std::string Msg;
  std::vector<float> Exposures;  // at each snapshot
};

// A level outside the band scales the exposure by 215 / level and goes to the middle of a grid
// step: 10 × 215 / 100 = 21.5, then 21.5 × 215 / 252 = 18.3, which becomes 18.5. Saturation gives
// no usable ratio; the expected exposures there fit a quarter of the index, rounded down: 9 gives
// 2, 3 gives 0, 20 gives 5. The second reversal of direction ends the run as oscillating.
TEST_F(AutoAlignmentBase, OptimizationTraces) {
  const TAlignCamOptimizeParams params = kAutoAlignCamOptimize;
  // Exposure grid 1, 2, ... 1001 (index 0..1000), step middles at n + 1.5.
  const Trace traces[] = {
      {"in the band at once", 10, {215}, alOK, "     Intensity: 215", {10}},
      {"exactly the upper bound", 10, {250}, alOK, "     Intensity: 250", {10}},
      {"exactly the lower bound", 10, {180}, alOK, "     Intensity: 180", {10}},
      {"dark, bright, dark", 10, {100, 252, 100}, alOsci, "Algorithem oscillating!", {10, 21.5f, 18.5f}},
      {"saturated at index 9: index 2", 10, {255, 200}, alOK, "     Intensity: 200", {10, 3.5f}},
      {"saturated at index 3: the minimum, then too bright",
       4,
       {255, 252},
       alHigh,
       "Light intensity to high!",
       {4, 1}},
      // up, saturated (no reversal, but now down), dark (the first reversal), bright (the second)
      {"a remembered direction turns down on saturation",
       10,
       {100, 255, 100, 252},
       alOsci,
       "Algorithem oscillating!",
       {10, 21.5f, 6.5f, 14.5f}},
      {"black: Target times the exposure", 2, {0, 200}, alOK, "     Intensity: 200", {2, 430.5f}},
      {"black beyond the grid: the maximum", 10, {0, 100}, alLow, "Light intensity to low!", {10, 1001}},
      {"too dark at the maximum", 1001, {100}, alLow, "Light intensity to low!", {1001}},
      {"saturated at the minimum", 1, {255}, alHigh, "Light intensity to high!", {1}},
  };
  // Camera and base are new for each trace, so neither a remembered direction nor a script
  // position carries over.
  for (const Trace& t : traces) {
    auto cam = MakeCamera();
    TTestAlignment align;
    ASSERT_TRUE(align.SetCameraSelected(cam.get()));
    // This call also builds the exposure grid, without which OptimizeCamera refuses to run.
    ASSERT_TRUE(align.SetFpsAndExposure(-1, t.StartExposure));
    cam->Script = t.Script;
    std::string msg;
    EXPECT_EQ(align.OptimizeCamera(msg, params), t.Result) << t.Name;
    EXPECT_EQ(msg, t.Msg) << t.Name;
    // Exact comparison works because the expected exposures are whole or half numbers, which a
    // float holds exactly.
    EXPECT_EQ(cam->Exposures, t.Exposures) << t.Name;
    EXPECT_EQ(align.Messages.size(), t.Exposures.size()) << t.Name << ": one intensity line per picture";
  }
}

TEST_F(AutoAlignmentBase, MaxIterAbortNoCameraAndFailedSnapshots) {
  auto cam = MakeCamera();
  TTestAlignment align;
  std::string msg = "x";
  EXPECT_EQ(align.OptimizeCamera(msg, kAutoAlignCamOptimize), alError);
  EXPECT_EQ(msg, "No camera selected");

  ASSERT_TRUE(align.SetCameraSelected(cam.get()));
  // Selecting a camera is not enough. The refusal has to come before the first picture, which the
  // snapshot count of 0 confirms.
  EXPECT_EQ(align.OptimizeCamera(msg, kAutoAlignCamOptimize), alError) << "no exposure grid yet";
  EXPECT_EQ(msg, "Camera not prepared for optimization");
  EXPECT_EQ(cam->Snaps, 0);
  // The range is made so long that the slow growth can't reach its end; otherwise the run would
  // stop as too dark before it used up its iterations.
  cam->Exposure = {1, 1e6f, 1};
  ASSERT_TRUE(align.SetFpsAndExposure(-1, 1));
  cam->Script = {179};  // always a little too dark: the exposure grows by 215/179 each time
  EXPECT_EQ(align.OptimizeCamera(msg, kAutoAlignCamOptimize), alMaxIter);
  EXPECT_EQ(msg, "Maximum iterations!");
  EXPECT_EQ(cam->Snaps, 19);
  // The waiting goes in rounds of 25 ms, so the clock stands on a multiple of 25 whatever the wait
  // asked for.
  EXPECT_EQ(align.Now % 25, 0u);
  EXPECT_GE(align.Now, 19u * 80) << "the settle waits of four frame periods";

  // A camera that gives no picture: the snapshot fails and says so.
  cam->FailSnap = true;
  EXPECT_FALSE(align.SnapImage(false));
  // The grid from the earlier call is still valid, so this run fails at the snapshot and not at
  // the preparation check.
  EXPECT_EQ(align.OptimizeCamera(msg, kAutoAlignCamOptimize), alError);
  EXPECT_EQ(msg, "Error in snapshot");
  cam->FailSnap = false;
  // A picture of another size than the camera said.
  cam->Size = QPoint(32, 32);
  // The base still expects the 64 × 48 noted when the camera was selected. The odd picture is
  // stored all the same, as the width of 32 shows, so a caller must go by the return value and not
  // by whether a picture is there.
  EXPECT_FALSE(align.SnapImage(true));
  EXPECT_EQ(align.SnapshotBkgrd().width(), 32);
  cam->Size = QPoint(64, 48);
  EXPECT_TRUE(align.SnapImage(true));

  // An abort is noticed before a picture is taken, hence the unchanged snapshot count.
  // CheckUserAbort also empties the message when there is no abort, so an old text can't linger.
  align.SetRunning(false);
  const int before = cam->Snaps;
  EXPECT_EQ(align.OptimizeCamera(msg, kAutoAlignCamOptimize), alError);
  EXPECT_EQ(msg, "Alignment aborted by user");
  EXPECT_EQ(cam->Snaps, before);
  EXPECT_TRUE(align.CheckUserAbort(msg));
  align.SetRunning(true);
  EXPECT_FALSE(align.CheckUserAbort(msg));
  EXPECT_EQ(msg, "");
}

TEST_F(AutoAlignmentBase, OptimizesTheSimulatedSpot) {
  // The run starts at 1001 ms. Counts of 0.5 and 30 need about 430 and 7.2 ms for a level of 215.
  // 2000 still saturates at the shortest exposure of 1 ms, and 1e-4 gives 0.1 at the longest,
  // which is a black picture.
  struct Case {
    double Counts;
    TAlignLaserLevel Result;
  } cases[] = {{0.5, alOK}, {30, alOK}, {2000, alHigh}, {1e-4, alLow}};
  for (const Case& c : cases) {
    auto cam = MakeCamera();
    TTestAlignment align;
    ASSERT_TRUE(align.SetCameraSelected(cam.get()));
    ASSERT_TRUE(align.PrepareCameraForOptimization());
    cam->Counts = c.Counts;
    std::string msg;
    EXPECT_EQ(align.OptimizeCamera(msg, kAutoAlignCamOptimize), c.Result) << c.Counts;
    // 19 pictures is where the iteration limit strikes, so fewer means the run came to its own
    // decision.
    EXPECT_LT(cam->Snaps, 19) << c.Counts;
    if (c.Result == alOK) {
      // The model cuts the brightness to a whole number, so a picture of 250 can stand for a peak
      // just below 251. The gain is 0 after the preparation and drops out of the product.
      const double peak = c.Counts * cam->Values[cpIntegrationTime];
      EXPECT_GE(peak, 180 - 1) << c.Counts;
      EXPECT_LE(peak, 251) << c.Counts;
      // Cutting off less than one level in at least 180 costs under 0.6 %, well inside the 2 %
      // allowed.
      EXPECT_NEAR(align.LastOptimizedMaxIntNorm(), c.Counts, c.Counts * 0.02);
    }
  }
}

TEST_F(AutoAlignmentBase, MaxIntMatchesTheSortedMean) {
  // A fixed seed gives the same picture on each run.
  std::mt19937 random(4);
  QImage image(37, 23, QImage::Format_RGB32);
  std::vector<uint8_t> reds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const int r = int(random() % 256);
      // Green runs against red and blue is constant, so a mean taken from the wrong channel would
      // not match.
      image.setPixel(x, y, qRgb(r, 255 - r, 7));
      reds.push_back(uint8_t(r));
    }
  std::sort(reds.begin(), reds.end());
  // From the single brightest pixel up to the whole picture of 37 × 23 = 851 pixels, where the
  // result is the plain mean.
  for (int32_t count : {1, 3, 10, 200, 37 * 23}) {
    float sum = 0;
    // The sum stays below 851 × 255 = 217005, which a float holds exactly, so the order of adding
    // can't cause a difference.
    for (int32_t k = 0; k < count; ++k) sum += reds[reds.size() - 1 - size_t(k)];
    EXPECT_FLOAT_EQ(TAutoAlignmentBase::GetMaxInt(image, count), sum / float(count)) << count;
  }
  // With no picture, a count of 0 or more pixels asked for than the picture has, the result is 0
  // and not a mean over what is there.
  EXPECT_EQ(TAutoAlignmentBase::GetMaxInt(QImage(), 3), 0);
  EXPECT_EQ(TAutoAlignmentBase::GetMaxInt(image, 0), 0);
  EXPECT_EQ(TAutoAlignmentBase::GetMaxInt(image, 37 * 23 + 1), 0);
}

}  // namespace
}  // namespace vsk::test
