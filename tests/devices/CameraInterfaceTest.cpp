// The camera interface without widgets: the registry and the device search, connecting, the
// parameters and what the camera asks of its view, the calibration, the layout and coordinate
// arithmetic, the track-bar mapping, the selection list, the scale bar and the debug profiles.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "devices/CameraInterface.h"
#include "devices/CameraProfiles.h"
#include "tests/devices/TestCamera.h"

namespace vsk {
namespace {

using test::TTestCamera;
using ::testing::ElementsAre;

// Runs the camera interface without a real window or driver. TTestCamera plays the driver,
// TRecordingView counts what the camera asks of its view and answers from a ViewState, and
// CamLogCapture gathers the log lines. CameraWithView installs the view factory before it creates
// the camera; tests on a bare TTestCamera run without widgets. Log output, view factory and class
// registry are process-wide, so they are put back when a test ends. The later tests feed tables of
// numbers to the calibration, layout, track-bar, scale-bar and profile functions.
struct CamLogCapture {
  CamLogCapture() {
    // The severity is written as a number before the text, so comparing one string checks both.
    RegisterCamLogOutput(
        [this](TCamSev s, const std::string& m) { Lines.push_back(std::to_string(s) + " " + m); });
  }
  // The callback writes to Lines through this object's address and must be gone before the object
  // is.
  ~CamLogCapture() { RegisterCamLogOutput(nullptr); }
  std::vector<std::string> Lines;
};

// What the camera asks of its view, with the answers set by the test.
struct ViewState {
  bool Visible = false;
  bool HasParent = false;
  bool OpenResult = true;
  int LayOuts = 0, Repaints = 0, Opens = 0, Checks = 0;
};

// Holds a reference to a state the test owns: the view itself is handed over to the camera, but
// the test still has to set the answers and read the counts.
class TRecordingView : public TCameraView {
 public:
  explicit TRecordingView(ViewState& s) : S(s) {}
  QSize CamPanelSize() const override { return {400, 200}; }
  bool MainPanelHasParent() const override { return S.HasParent; }
  bool ExtWinVisible() const override { return S.Visible; }
  void LayOut() override { ++S.LayOuts; }
  void RepaintMainPanel() override { ++S.Repaints; }
  void RepaintCamPanel() override {}
  bool OpenExternalWindow() override {
    // Counted before the answer is given, so a refused opening counts as well.
    ++S.Opens;
    return S.OpenResult;
  }
  void CloseExternalWindow() override {}
  void CheckExtWinParameter() override { ++S.Checks; }
  std::string ExtWindowName() const override { return "x"; }
  void SetExtWindowName(const std::string&) override {}
  ViewState& S;
};

class CameraWithView : public ::testing::Test {
 protected:
  CameraWithView() {
    // Set before the camera is created, so that whenever the camera makes its view it gets the
    // recording one.
    SetCameraViewFactory([this](TCamera&) { return std::make_unique<TRecordingView>(view); });
    cam = std::make_unique<TTestCamera>();
  }
  ~CameraWithView() override { SetCameraViewFactory(nullptr); }
  ViewState view;
  CamLogCapture log;
  // Declared last and so destroyed first, while the state its view refers to and the log are still
  // there.
  std::unique_ptr<TTestCamera> cam;
};

TEST(Camera, FreshCameraIsUnconnectedWithoutOverlayAndWithAnInvalidCalibration) {
  TTestCamera cam;
  EXPECT_FALSE(cam.IsConnected());
  EXPECT_TRUE(cam.OverlayFeatures().Empty());
  EXPECT_FALSE(cam.Calibration().Valid());
  EXPECT_TRUE(cam.GetROI().isEmpty());
  EXPECT_EQ(cam.ScaleBarColor(), TColor{2730039});
  EXPECT_EQ(cam.BorderColor(), clYellow);
  EXPECT_EQ(cam.MiddleCrossColor(), clYellow);
  EXPECT_EQ(cam.Selections().FCamera, &cam);
  // Without widgets the view is never shown and has no size.
  EXPECT_FALSE(cam.ExtWinShown());
  EXPECT_EQ(cam.ScreenToImage({10, 10}), QPoint(0, 0));
}

TEST_F(CameraWithView, ConnectKeepsTheStringLogsAndLaysTheViewOut) {
  ASSERT_TRUE(cam->Connect("TestCamera 1"));
  EXPECT_TRUE(cam->IsConnected());
  EXPECT_EQ(cam->ConnectStr(), "TestCamera 1");
  // One successful connect lays the view out once.
  EXPECT_EQ(view.LayOuts, 1);
  // One line before the attempt and one after its success, in this order.
  EXPECT_THAT(log.Lines, ElementsAre("0 TestCamera connect camera TestCamera 1",
                                     "1 TestCamera connected camera TestCamera 1"));

  cam->Disconnect();
  EXPECT_FALSE(cam->IsConnected());
  // Disconnecting ends the connection but keeps the string.
  EXPECT_EQ(cam->ConnectStr(), "TestCamera 1");
}

TEST_F(CameraWithView, FailedConnectKeepsTheOldStringAndLogsTheDriversError) {
  ASSERT_TRUE(cam->Connect("first"));
  cam->Disconnect();
  // Leaves only the lines of the second attempt to compare.
  log.Lines.clear();
  cam->Accept = false;
  EXPECT_FALSE(cam->Connect("second"));
  // The string is taken over only when the driver accepts it, so the last good one stays.
  EXPECT_EQ(cam->ConnectStr(), "first");
  EXPECT_EQ(cam->LastError(), "TestCamera refused");
  // Still the one from the first connect; a failed attempt must not lay out again.
  EXPECT_EQ(view.LayOuts, 1);
  EXPECT_THAT(log.Lines, ElementsAre("0 TestCamera connect camera second",
                                     "3 TestCamera error connect camera TestCamera refused"));
}

TEST_F(CameraWithView, SetValueBringsOnlyAShownExternalWindowInLine) {
  cam->SetValue(cpGain, 3.5f);
  // The value is written, but a hidden window has nothing to bring in line.
  EXPECT_EQ(view.Checks, 0);
  view.Visible = true;
  cam->SetBoolValue(cpGainBoost, true);
  EXPECT_EQ(view.Checks, 1);
  cam->SetBoolValue(cpMirrorX, false);
  // Switches reach the driver as numbers, 1.0 for true and 0.0 for false, in the order of the
  // calls.
  EXPECT_THAT(cam->Writes,
              ElementsAre(std::pair{cpGain, 3.5f}, std::pair{cpGainBoost, 1.0f}, std::pair{cpMirrorX, 0.0f}));
  EXPECT_TRUE(cam->GainBoost());
  EXPECT_FALSE(cam->MirrorX());
}

TEST_F(CameraWithView, RedrawSelectionRepaintsOnlyALivePlacedView) {
  // The four combinations of live picture and placed panel; just the one with both asks for a
  // repaint.
  const struct {
    bool live, parent;
    int repaints;
  } cases[] = {{false, false, 0}, {true, false, 0}, {false, true, 0}, {true, true, 1}};
  for (const auto& c : cases) {
    view.Repaints = 0;
    cam->Live = c.live;
    view.HasParent = c.parent;
    cam->RedrawSelection();
    EXPECT_EQ(view.Repaints, c.repaints) << "live " << c.live << ", parent " << c.parent;
  }
}

TEST_F(CameraWithView, ExternalWindowOpensOnlyForAConnectedCamera) {
  EXPECT_FALSE(cam->OpenExternalWindow());
  EXPECT_EQ(cam->LastError(), "TestCamera no camera connected.");
  // The camera refuses before it asks the view at all.
  EXPECT_EQ(view.Opens, 0);
  ASSERT_TRUE(cam->Connect("c"));
  EXPECT_TRUE(cam->OpenExternalWindow());
  EXPECT_EQ(view.Opens, 1);
  EXPECT_TRUE(cam->CloseExternalWindow());
}

TEST(Camera, HeadlessCameraCannotShowItsExternalWindow) {
  TTestCamera cam;
  ASSERT_TRUE(cam.Connect("c"));
  // Connected this time, so the failure comes from the missing window and has a text of its own.
  EXPECT_FALSE(cam.OpenExternalWindow());
  EXPECT_EQ(cam.LastError(), "TestCamera has no camera window.");
}

TEST(Camera, SnapImageGivesA32BitPictureOrNone) {
  TTestCamera cam;
  cam.Size = QPoint(6, 4);
  const std::optional<QImage> picture = cam.SnapImage();
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->depth(), 32);
  EXPECT_EQ(picture->size(), QSize(6, 4));
  cam.SnapWorks = false;
  // A failed snap gives no value at all, not an empty picture.
  EXPECT_FALSE(cam.SnapImage().has_value());
}

// Camera classes of the search tests.
template <int N>
struct ListingCamera : TTestCamera {
  // Static members of a template exist once for each N, so each listing class has its own devices,
  // error and switch. They also keep their values from one test to the next.
  static inline std::vector<std::string> Found;
  static inline std::string Error;
  static inline bool Throws = false;
  static std::string GetCameraTypeIdent() { return "Cam" + std::to_string(N); }
  static std::vector<std::string> DoGetAvailableDevices(std::string& InitError) {
    // Thrown before InitError is set, like a driver that breaks down in the middle of the search.
    if (Throws) throw std::runtime_error("broken");
    InitError = Error;
    return Found;
  }
  TCameraClass ClassType() const override { return CameraClassOf<ListingCamera>(); }
};

TEST(CameraRegistry, RegisteringTwiceKeepsOneEntryAndLogs) {
  CamLogCapture log;
  // Removes whatever was registered before, so that the size and the log depend on this test
  // alone.
  ClearCameraClasses();
  RegisterCameraClass(CameraClassOf<ListingCamera<1>>());
  RegisterCameraClass(CameraClassOf<ListingCamera<1>>());
  // A null class is ignored: it adds no entry and no log line.
  RegisterCameraClass(nullptr);
  EXPECT_EQ(RegisteredCameraClasses().size(), 1u);
  // The second registration is logged too, although it adds nothing.
  EXPECT_THAT(log.Lines, ElementsAre("0 Cam1 registered.", "0 Cam1 registered."));
  ClearCameraClasses();
  EXPECT_TRUE(RegisteredCameraClasses().empty());
}

TEST(CameraRegistry, SearchListsEveryClassInOrderAndGathersInitErrors) {
  CamLogCapture log;
  ClearCameraClasses();
  // The empty name in the middle must be dropped from the list.
  ListingCamera<1>::Found = {"A 1", "", "A 2"};
  ListingCamera<1>::Error = "";
  // The search has to go on after this class, which leaves no camera, no error text and no log
  // line.
  ListingCamera<2>::Throws = true;
  ListingCamera<3>::Found = {"C 1"};
  ListingCamera<3>::Error = "C cannot load dll.";
  ListingCamera<4>::Error = "D missing.";
  RegisterCameraClass(CameraClassOf<ListingCamera<1>>());
  RegisterCameraClass(CameraClassOf<ListingCamera<2>>());
  RegisterCameraClass(CameraClassOf<ListingCamera<3>>());
  RegisterCameraClass(CameraClassOf<ListingCamera<4>>());
  log.Lines.clear();

  // Filled beforehand to show that the search replaces the text and does not append to it.
  std::string errors = "old";
  const TCameraList list = SearchAvailableCameras(errors);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].ConnectStr, "A 1");
  EXPECT_EQ(list[1].ConnectStr, "A 2");
  EXPECT_EQ(list[2].ConnectStr, "C 1");
  EXPECT_EQ(list[0].FClass, CameraClassOf<ListingCamera<1>>());
  EXPECT_EQ(list[2].FClass, CameraClassOf<ListingCamera<3>>());
  // A driver that reports an error may still list cameras; the texts join without separator.
  EXPECT_EQ(errors, "C cannot load dll.D missing.");
  // The classes are handled one after the other, and an error is logged before the cameras of the
  // same class, as for Cam3.
  EXPECT_THAT(log.Lines, ElementsAre("1 Search for cameras", "0 found camera A 1", "0 found camera A 2",
                                     "2 Cam3 Init Error: C cannot load dll.", "0 found camera C 1",
                                     "2 Cam4 Init Error: D missing."));
  // The switch is static and would still be on in a later search.
  ListingCamera<2>::Throws = false;
  ClearCameraClasses();
}

TEST(CameraCalibration, ConvertsOnlyWhileValid) {
  TCameraCalibration cal;
  // One resolution of zero is enough to make the calibration invalid, even though the other is
  // usable.
  cal.FResolution = {0, 1e-7f};
  EXPECT_FALSE(cal.Valid());
  // While invalid, coordinates pass through unscaled. On the way to pixels they are still rounded,
  // halves to even: 2.6 gives 3 and 2.5 gives 2.
  EXPECT_EQ(cal.PixelToReal({3, 4}), (TFloatPoint{3, 4}));
  EXPECT_EQ(cal.RealToPixel({2.6f, 2.5f}), QPoint(3, 2));

  cal.FOffset = {1e-6f, 2e-6f};
  cal.FResolution = {1e-7f, 1e-7f};
  ASSERT_TRUE(cal.Valid());
  // The offset is taken off before dividing: (2e-6 - 1e-6) / 1e-7 = 10, and y lies on the offset,
  // which gives 0.
  EXPECT_EQ(cal.RealToPixel({2e-6f, 2e-6f}), QPoint(10, 0));
  // The way back multiplies first and then adds: 10 * 1e-7 + 1e-6 = 2e-6 and -5 * 1e-7 + 2e-6 =
  // 1.5e-6.
  const TFloatPoint real = cal.PixelToReal({10, -5});
  EXPECT_FLOAT_EQ(real.x, 2e-6f);
  EXPECT_FLOAT_EQ(real.y, 1.5e-6f);

  QPoint px;
  EXPECT_FALSE(cal.TryRealToPixel({1000.0f, 0.0f}, px)) << "1e10 pixels, beyond the integer range";
  // The result is written even on failure: x stops at the largest int, while y converts normally,
  // (0 - 2e-6) / 1e-7 = -20.
  EXPECT_EQ(px, QPoint(2147483647, -20)) << "saturated";
  EXPECT_FALSE(cal.TryRealToPixel({std::numeric_limits<float>::quiet_NaN(), 0.0f}, px));

  TCameraCalibration copy;
  copy.Assign(&cal);
  EXPECT_EQ(copy.FOffset, cal.FOffset);
  EXPECT_EQ(copy.FResolution, cal.FResolution);
  // Assigning null changes nothing, so the copied values stay valid.
  copy.Assign(nullptr);
  EXPECT_TRUE(copy.Valid());
  copy.Clear();
  EXPECT_FALSE(copy.Valid());
  EXPECT_EQ(copy.FOffset, TFloatPoint{});
}

TEST(CameraLayout, CameraPanelKeepsTheImagesAspectRatio) {
  // The side that binds fills the container and the other follows: an image of 1000 x 500 in 400 x
  // 400 becomes 400 x 200, but in 400 x 100 the height binds and the width is 200.
  const struct {
    QPoint image;
    QSize container;
    bool laid;
    QSize panel;
  } cases[] = {
      {{1000, 500}, {400, 400}, true, {400, 200}},
      {{1000, 500}, {400, 100}, true, {200, 100}},
      {{500, 1000}, {400, 400}, true, {200, 400}},
      {{3, 2}, {5, 100}, true, {5, 3}},   // 3.33 rounds to 3
      {{2, 3}, {100, 5}, true, {3, 5}},   // 3.33 rounds to 3
      {{4, 2}, {5, 100}, true, {5, 2}},   // 2.5 rounds half to even
      {{0, 500}, {400, 400}, false, {}},  // no width to divide by
      {{1000, 0}, {400, 400}, false, {}},
      {{0, 0}, {400, 400}, false, {}},
      {{1000, 500}, {0, 0}, true, {0, 0}},
  };
  for (const auto& c : cases) {
    QSize panel(-1, -1);
    EXPECT_EQ(FitCamPanel(c.image, c.container, panel), c.laid) << c.image.x() << " x " << c.image.y();
    // A refused layout promises no size, so the panel is compared only after a success.
    if (c.laid) {
      EXPECT_EQ(panel, c.panel) << c.image.x() << " x " << c.image.y();
    }
  }
}

TEST(CameraLayout, ScreenAndImageCoordinates) {
  // The same pt is fed to both directions, so the two results are not a round trip. With a panel
  // of 400 and an image of 1000, x = 100 gives 100 * 1000 / 400 = 250 one way and 100 * 400 / 1000
  // = 40 the other.
  const struct {
    QPoint pt;
    QSize panel;
    QPoint image;
    QPoint toImage, toScreen;
  } cases[] = {
      {{100, 50}, {400, 200}, {1000, 500}, {250, 125}, {40, 20}},
      {{1, 3}, {400, 200}, {1000, 500}, {2, 8}, {0, 1}},  // 2.5 and 7.5 halves to even; 0.4, 1.2
      {{10, 10}, {0, 200}, {1000, 500}, {0, 0}, {0, 0}},  // no panel width
      {{10, 10}, {400, 0}, {1000, 500}, {0, 0}, {0, 0}},
      {{10, 10}, {400, 200}, {0, 500}, {0, 25}, {0, 0}},  // no image width: only the way back divides by it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScreenToImagePoint(c.pt, c.panel, c.image), c.toImage) << c.pt.x() << "," << c.pt.y();
    EXPECT_EQ(ImageToScreenPoint(c.pt, c.panel, c.image), c.toScreen) << c.pt.x() << "," << c.pt.y();
  }
}

TEST(CameraTrackBar, PositionsRunOverTheRangeAndAnEmptyRangeLeavesTheBar) {
  // A range of 200 on a bar of 100 steps halves the value: 3 gives 1.5 and rounds to 2, 5 gives
  // 2.5 and rounds to 2 as well. A value below the range is not clamped, so -20 gives -10.
  const cam::TValueRange range{0, 200, 1};
  const struct {
    float value;
    int position;
  } cases[] = {{0, 0}, {200, 100}, {100, 50}, {1, 0}, {3, 2}, {5, 2}, {7, 4}, {-20, -10}};  // halves to even
  for (const auto& c : cases) {
    int position = -1;
    ASSERT_TRUE(TrackPosition(c.value, range, position));
    EXPECT_EQ(position, c.position) << c.value;
  }
  EXPECT_FLOAT_EQ(TrackValue(0, {10, 30, 1}), 10);
  // A quarter of the way from 10 to 30: 10 + 0.25 * 20 = 15.
  EXPECT_FLOAT_EQ(TrackValue(25, {10, 30, 1}), 15);
  EXPECT_FLOAT_EQ(TrackValue(100, {10, 30, 1}), 30);
  // Minimum and maximum are equal below, which leaves no span to divide by. The function returns
  // false and must not touch this value.
  int position = 42;
  EXPECT_FALSE(TrackPosition(5, {7, 7, 0}, position));
  EXPECT_EQ(position, 42);
}

TEST(CameraSelections, AddReturnsIndicesAndCopiesTheArguments) {
  TTestCamera cam;
  TSelections& sel = cam.Selections();
  // Points, ranges and lines share one list, and each call returns the index of the new entry.
  EXPECT_EQ(sel.AddPoint({1e-6f, 2e-6f}, 4, clRed, "spot", 3), 0);
  EXPECT_EQ(sel.AddRange({0, 0, 1, 1}, clYellow, "box", 1), 1);
  EXPECT_EQ(sel.AddLine({0, 1, 2, 3}, clWhite, "line", 2), 2);
  ASSERT_EQ(sel.Count(), 3);
  // Items gives the common base type; the cast yields null if the entry is of another kind.
  auto* point = dynamic_cast<TPointSelection*>(sel.Items(0));
  ASSERT_NE(point, nullptr);
  // The list fills in its own camera; it is not among the arguments.
  EXPECT_EQ(point->Camera, &cam);
  EXPECT_EQ(point->SelPoint, (TFloatPoint{1e-6f, 2e-6f}));
  EXPECT_EQ(point->Radius, 4);
  EXPECT_EQ(point->Color, clRed);
  EXPECT_EQ(point->Caption, "spot");
  EXPECT_EQ(point->Width, 3);
  EXPECT_FLOAT_EQ(point->Size, 0.01f);
  auto* line = dynamic_cast<TLineSelection*>(sel.Items(2));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->SelLine, (TFloatRect{0, 1, 2, 3}));
  // An index past the end gives null.
  EXPECT_EQ(sel.Items(3), nullptr);

  sel.Delete(0);
  // Deleting closes the gap, so the box moves from index 1 to 0 and an index kept from before no
  // longer fits.
  EXPECT_NE(dynamic_cast<TRangeSelection*>(sel.Items(0)), nullptr);
  // Deleting an index that does not exist leaves the list as it is.
  sel.Delete(7);
  EXPECT_EQ(sel.Count(), 2);
  sel.Clear();
  EXPECT_EQ(sel.Count(), 0);

  const TPointSelection fresh;
  EXPECT_EQ(fresh.Width, 2);
  EXPECT_EQ(fresh.Radius, 0);
}

TEST(CameraScaleBar, RoundsTheTargetToOneDigitAndPlacesTheBar) {
  // In the first case 8 µm are 8 / 0.02 = 400 camera pixels, or 400 * 800 / 1280 = 250 on the
  // panel. The bar starts at a tenth of the width, 80, and ends at 330. In the second, 128 µm
  // round to 100, which are 500 camera pixels and 156 on the window, so it runs from 60 to 216.
  const struct {
    const char* name;
    int w, h;
    float target, micronsPerPixel;
    int imageWidth;
    int x0, y0, x1, y1, thickness, fontSize;
    const char* label;
  } cases[] = {
      // 800 x 600 panel, 0.02 µm a pixel, 1280 pixels wide, 400 camera pixels as the target.
      {"half panel", 800, 600, 0.02f * 400, 0.02f, 1280, 80, 540, 330, 546, 6, 21, "8 µm"},
      // 600 x 400 window, 0.2 µm a pixel, 1920 pixels: a third of the width is 128 µm.
      {"third window", 600, 400, 384.0f / 3, 0.2f, 1920, 60, 360, 216, 364, 4, 16, "100 µm"},
      {"decimals", 100, 50, 0.35f, 0.01f, 100, 10, 45, 50, 46, 1, 8, "0.4 µm"},  // 3.5 tenths, half to even
  };
  for (const auto& c : cases) {
    const TCameraScaleBar bar = CameraScaleBar(c.w, c.h, c.target, c.micronsPerPixel, c.imageWidth);
    ASSERT_TRUE(bar.Shown) << c.name;
    EXPECT_EQ(bar.X0, c.x0) << c.name;
    EXPECT_EQ(bar.Y0, c.y0) << c.name;
    EXPECT_EQ(bar.X1, c.x1) << c.name;
    EXPECT_EQ(bar.Y1, c.y1) << c.name;
    EXPECT_EQ(bar.Thickness, c.thickness) << c.name;
    EXPECT_EQ(bar.FontSize, c.fontSize) << c.name;
    EXPECT_EQ(bar.Label, c.label) << c.name;
  }
  // None of these targets has a leading digit to round to, so no bar is shown.
  for (float target : {0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    EXPECT_FALSE(CameraScaleBar(800, 600, target, 0.02f, 1280).Shown) << target;
  EXPECT_FALSE(CameraScaleBar(800, 600, 1e-44f, 0.02f, 1280).Shown) << "too small to round";
  EXPECT_FALSE(CameraScaleBar(800, 600, 8, 0.02f, 0).Shown) << "no image width";
}

// Takes the red values row by row and needs w * h of them. Green and blue are constant but not
// zero, so adding them in would change the unscaled sums.
QImage RedImage(int w, int h, const std::vector<int>& reds) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(reds[size_t(y * w + x)], 7, 9));
  return image;
}

TEST(CameraProfiles, SumsTheRedChannelAndScalesEachProfile) {
  // Columns sum to 10, 30, 50 and rows to 30 and 60.
  const QImage image = RedImage(3, 2, {0, 10, 20, 10, 20, 30});
  // The arrays must match the image, one entry for each column in h and one for each row in v.
  std::vector<double> h(3, 0.0), v(2, 0.0);
  std::string error = "old";
  ASSERT_TRUE(CalcHVProfiles(image, h, v, error));
  EXPECT_EQ(error, "");
  // Scaled from smallest to largest: the middle column gives (30 - 10) / (50 - 10) = 0.5.
  EXPECT_THAT(h, ElementsAre(0.0, 0.5, 1.0));
  EXPECT_THAT(v, ElementsAre(0.0, 1.0));
}

TEST(CameraProfiles, FlatProfileIsAnErrorWithoutNaN) {
  // Both rows sum to 30, so the vertical profile has no span to scale by, while the columns sum to
  // 0, 20 and 40.
  const QImage image = RedImage(3, 2, {0, 10, 20, 0, 10, 20});
  std::vector<double> h(3, 0.0), v(2, 0.0);
  std::string error;
  EXPECT_FALSE(CalcHVProfiles(image, h, v, error));
  EXPECT_EQ(error, "The vertical profile is flat (maximum equals minimum)");
  // The horizontal profile is scaled before the vertical one is found flat, so it is complete
  // despite the error.
  EXPECT_THAT(h, ElementsAre(0.0, 0.5, 1.0));
  for (double e : v) EXPECT_FALSE(std::isnan(e));

  const QImage uniform = RedImage(2, 2, {5, 5, 5, 5});
  std::vector<double> h2(2, 0.0), v2(2, 0.0);
  // Both profiles are flat here. The horizontal one is tested first, so the error names it and
  // scaling stops there.
  EXPECT_FALSE(CalcHVProfiles(uniform, h2, v2, error));
  EXPECT_EQ(error, "The horizontal profile is flat (maximum equals minimum)");
  EXPECT_THAT(h2, ElementsAre(10.0, 10.0));
  EXPECT_THAT(v2, ElementsAre(10.0, 10.0)) << "summed, left unscaled";
}

TEST(CameraProfiles, ArraysOfAnotherSizeAreLeftAlone) {
  const QImage image = RedImage(3, 2, {0, 10, 20, 10, 20, 30});
  // Two entries for three columns. A size that does not fit is no error: the function returns true
  // and leaves h at 7.
  std::vector<double> h(2, 7.0), v(2, 7.0);
  std::string error;
  EXPECT_TRUE(CalcHVProfiles(image, h, v, error));
  EXPECT_THAT(h, ElementsAre(7.0, 7.0));
  // An empty image is accepted in the same way.
  EXPECT_TRUE(CalcHVProfiles(QImage(), h, v, error));
}

TEST(CameraProfiles, OtherPixelFormatsAreReadConverted) {
  QImage gray(2, 1, QImage::Format_Grayscale8);
  gray.setPixel(0, 0, 0);
  gray.setPixel(1, 0, 200);
  std::vector<double> h(2, 0.0), v(1, 0.0);
  std::string error;
  // With a single row, maximum and minimum are the same, so the call fails, but the horizontal
  // profile is already done.
  EXPECT_FALSE(CalcHVProfiles(gray, h, v, error)) << "one row is always flat";
  // Scaling makes just the order of the two columns count: the darker becomes 0 and the brighter
  // 1.
  EXPECT_THAT(h, ElementsAre(0.0, 1.0));
}

TEST(CameraProfiles, InitProfFillsALine) {
  std::vector<double> p(4, 9.0);
  // The first number is the slope and the second the start: entry i becomes 2 * i + 1, whatever
  // the array held before.
  InitProf(p, 2, 1);
  EXPECT_THAT(p, ElementsAre(1.0, 3.0, 5.0, 7.0));
  InitProf(p, 0, 0);
  EXPECT_THAT(p, ElementsAre(0.0, 0.0, 0.0, 0.0));
}

}  // namespace
}  // namespace vsk
