// A camera's live view and external window as widgets: layout in the adopting window and in the
// external window, painting while live, double clicks, widget work from the start-up's camera
// thread, and the external window's controls driven by mouse and keys.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "devices/gui/CameraExtWin.h"
#include "devices/gui/CameraView.h"
#include "tests/devices/TestCamera.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

using test::TTestCamera;

// Clicks a check box on its indicator (a click beside its text does not reach the box).
void ClickBox(QCheckBox* box) {
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Gives each test a shown host window and a camera with its live view. The view belongs to the
// camera, so the raw pointer is valid only as long as cam is.
class CameraView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The view factory has to be in place before the camera is constructed, or LiveViewOf would
    // find no view for it.
    InstallCameraViews();
    host = test::ShownHost(400, 400);
    ASSERT_TRUE(host);
    cam = std::make_unique<TTestCamera>();
    view = LiveViewOf(*cam);
    ASSERT_NE(view, nullptr);
  }
  void TearDown() override {
    // The camera goes first, while the host still exists: its main panel may be a child of the
    // host, and Qt deletes children together with their parent. The factory is then removed so
    // that cameras of later tests get no views.
    cam.reset();
    SetCameraViewFactory(nullptr);
  }
  // The adopting window places the main panel over the whole host.
  void Adopt(int w = 400, int h = 400) {
    TCamViewPanel* main = view->MainPanel();
    main->setParent(host.get());
    main->setGeometry(0, 0, w, h);
    // A widget is hidden by setParent, so it has to be shown again. Processing the events
    // afterwards delivers the resize that lays out the camera panel.
    main->show();
    QCoreApplication::processEvents();
  }
  TCameraExtWin& Ext() { return *view->ExtWin(); }

  std::unique_ptr<QWidget> host;
  std::unique_ptr<TTestCamera> cam;
  TCameraLiveView* view = nullptr;
};

TEST_F(CameraView, PanelsAreBuiltAsTheLiveViewNamesThem) {
  EXPECT_EQ(view->MainPanel()->objectName(), "pnlMainPanel");
  EXPECT_EQ(view->DrawPanel()->objectName(), "pnlDrawPanel");
  EXPECT_EQ(view->CamPanel()->objectName(), "pnlCamPanel");
  // This is the size the panel is built with; it holds until a first layout fits the image.
  EXPECT_EQ(view->CamPanel()->size(), QSize(200, 100));
  EXPECT_EQ(view->MainPanel()->parentWidget(), nullptr);
  EXPECT_FALSE(view->MainPanelHasParent());
  EXPECT_EQ(Ext().objectName(), "CameraExtWin");
  EXPECT_EQ(Ext().windowTitle(), "External camera window");
  EXPECT_TRUE(Ext().windowFlags() & Qt::WindowStaysOnTopHint);
  cam->SetExtWinName("External camera window - sensor");
  EXPECT_EQ(Ext().windowTitle(), "External camera window - sensor");
  EXPECT_EQ(cam->ExtWindowName(), "External camera window - sensor");
}

TEST_F(CameraView, CameraPanelFitsTheAdoptingWindowAtItsTopLeft) {
  Adopt(400, 400);
  EXPECT_TRUE(view->MainPanelHasParent());
  // The test image is 1000 x 500. In 400 x 400 the width is the limit, which gives 400 x 200.
  EXPECT_EQ(view->CamPanel()->geometry(), QRect(0, 0, 400, 200));
  EXPECT_EQ(view->DrawPanel()->geometry(), QRect(0, 0, 400, 200));
  view->MainPanel()->resize(400, 100);
  QCoreApplication::processEvents();
  // Now the height is the limit: 100 high at a ratio of 2:1 is 200 wide.
  EXPECT_EQ(view->CamPanel()->geometry(), QRect(0, 0, 200, 100));
  // 200 panel pixels show 1000 image pixels, a factor of 5, so (100, 50) is image pixel (500,
  // 250).
  EXPECT_EQ(cam->ScreenToImage({100, 50}), QPoint(500, 250));
  EXPECT_EQ(cam->ImageToScreen({500, 250}), QPoint(100, 50));

  // A new image size is taken up by the next layout.
  cam->Size = QPoint(500, 1000);
  // Changing the image size resizes no widget, so the layout has to be asked for. 500 x 1000 in
  // the 400 x 100 panel becomes 50 x 100.
  cam->ForceResize();
  EXPECT_EQ(view->CamPanel()->size(), QSize(50, 100));
}

// The alignment lends the live view to its own panel and gives it back where it was.
TEST_F(CameraView, MainPanelMovesToAnotherParentAndBack) {
  Adopt(400, 400);
  EXPECT_EQ(view->MainPanelParent(), host.get());
  auto panel = std::make_unique<QWidget>(host.get());
  panel->setGeometry(10, 10, 300, 150);
  panel->show();
  view->SetMainPanelParent(panel.get());
  QCoreApplication::processEvents();
  EXPECT_EQ(view->MainPanel()->parentWidget(), panel.get());
  EXPECT_EQ(view->MainPanel()->geometry(), QRect(0, 0, 300, 150)) << "it fills the panel";
  EXPECT_TRUE(view->MainPanel()->isVisible());
  // The view has to leave the borrowed panel before the test ends, because deleting the panel
  // would delete its children and the main panel with them.
  view->SetMainPanelParent(nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(view->MainPanelParent(), nullptr);
  EXPECT_FALSE(view->MainPanelHasParent());
  view->SetMainPanelParent(host.get());
  EXPECT_EQ(view->MainPanelParent(), host.get());
}

TEST_F(CameraView, ImageWithoutWidthLeavesThePanelAsItIs) {
  cam->Size = QPoint(0, 500);
  Adopt(400, 400);
  // A width of zero gives no usable aspect ratio, so the panel keeps its built size although the
  // host is larger.
  EXPECT_EQ(view->CamPanel()->size(), QSize(200, 100));
}

TEST_F(CameraView, ConnectOnTheCameraThreadLaysOutOnTheGuiThread) {
  Adopt(400, 100);
  // Adopting has laid out the 1000 x 500 image as 200 x 100. The new size is not applied yet, so
  // the change to 100 x 100 can come only from the layout that Connect asks for.
  cam->Size = QPoint(100, 100);
  cam->Live = true;
  // Adopting may have recorded redraws already; from here on the list holds only those caused by
  // Connect.
  cam->RedrawThreads.clear();
  std::thread camera([&] { EXPECT_TRUE(cam->Connect("TestCamera 1")); });
  camera.join();
  // Nothing was laid out on the camera thread: the layout waits for the GUI thread.
  EXPECT_TRUE(cam->RedrawThreads.empty());
  // The join above ran no event loop, so a layout queued for the GUI thread cannot have happened
  // yet.
  EXPECT_EQ(view->CamPanel()->size(), QSize(200, 100));
  // Waiting runs the event loop, which carries out the queued layout. The long time is only an
  // upper limit for slow machines.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->CamPanel()->size() == QSize(100, 100); }, 600000));
  ASSERT_FALSE(cam->RedrawThreads.empty());
  for (QThread* t : cam->RedrawThreads) EXPECT_EQ(t, qApp->thread());
}

TEST_F(CameraView, CameraCreatedOnAnotherThreadGetsWidgetsOfTheGuiThread) {
  std::unique_ptr<TTestCamera> other;
  std::atomic<bool> done{false};
  std::thread maker([&] {
    other = std::make_unique<TTestCamera>();
    done = true;
  });
  // The widgets are made on the GUI thread while the other thread constructs the camera, so this
  // thread must keep handling events. A plain join here could leave both threads waiting for each
  // other.
  const bool made = QTest::qWaitFor([&] { return done.load(); }, 600000);
  // The thread is joined before the assertion because a failed ASSERT returns from the test, and
  // destroying a joinable std::thread ends the program.
  maker.join();
  ASSERT_TRUE(made);
  TCameraLiveView* v = LiveViewOf(*other);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->MainPanel()->thread(), qApp->thread());
  // Freed on another thread as well, the widgets go on the GUI thread.
  QPointer<QWidget> panel(v->MainPanel());
  std::thread freer([&] { other.reset(); });
  // The QPointer becomes null when the panel is destroyed. Events have to run until then, since
  // the deletion takes place on this thread.
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }, 600000));
  freer.join();
}

TEST_F(CameraView, PanelIsPaintedByTheDriverOnlyWhileLive) {
  Adopt(400, 400);
  QImage shot = test::Grab(*view->CamPanel());
  // Grabbing paints the panel, yet the driver must not be asked for it while the camera is not
  // live; the paint count below confirms that.
  EXPECT_NE(test::PixelAt(shot, 100, 100), TColor{0xFF0000});
  EXPECT_EQ(cam->Paints, 0);
  cam->Live = true;
  cam->RedrawSelection();
  ASSERT_TRUE(QTest::qWaitFor([&] { return cam->Paints > 0; }, 600000));
  shot = test::Grab(*view->CamPanel());
  EXPECT_EQ(test::PixelAt(shot, 100, 100), TColor{0xFF0000});
}

TEST_F(CameraView, DoubleClickRisesToTheMainPanelOutsideTheExternalWindow) {
  Adopt(400, 400);
  std::vector<QWidget*> senders;
  view->MainPanel()->OnDblClick = [&](QWidget* sender) { senders.push_back(sender); };
  QTest::mouseDClick(view->CamPanel(), Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_EQ(senders.size(), 1u);
  // The click lands on the camera panel, but the handler gets the main panel as sender.
  EXPECT_EQ(senders[0], view->MainPanel());

  // The external window opens only for a connected camera.
  ASSERT_TRUE(cam->Connect("c"));
  ASSERT_TRUE(cam->OpenExternalWindow());
  QTest::mouseDClick(view->CamPanel(), Qt::LeftButton, {}, QPoint(10, 10));
  // The same click inside the external window does not reach the main panel, so the count stays at
  // one.
  EXPECT_EQ(senders.size(), 1u);
  cam->CloseExternalWindow();
}

// Adds a camera that offers every control of the external window, with known ranges and values. It
// is connected and adopted, and user changes are counted through OnValueChange.
class CameraExtWindow : public CameraView {
 protected:
  void SetUp() override {
    CameraView::SetUp();
    cam->Properties = {caHasFPSSetting, caHasAutoFPS,  caHasIntegrationTime, caHasAutoIntegrationTime,
                       caHasGain,       caHasAutoGain, caHasGainBoost};
    cam->Ranges[cpFramesPerSecond] = {1, 50, 1};
    cam->Ranges[cpIntegrationTime] = {0, 200, 1};
    cam->Ranges[cpGain] = {0, 100, 1};
    cam->Values[cpFramesPerSecond] = 12.5f;
    cam->Values[cpIntegrationTime] = 50;
    cam->Values[cpGain] = 25;
    cam->Values[cpGainBoost] = 1;
    cam->OnValueChange = [this](TCamera* sender) {
      EXPECT_EQ(sender, cam.get());
      ++changes;
    };
    ASSERT_TRUE(cam->Connect("TestCamera 1"));
    Adopt();
  }
  void Open() {
    ASSERT_TRUE(cam->OpenExternalWindow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Ext(), 5000));
    // Writes made while opening are dropped, so a test sees only those its own input causes.
    cam->Writes.clear();
  }
  int changes = 0;
};

TEST_F(CameraExtWindow, RefusesAnUnconnectedCamera) {
  // SetUp has connected the camera, so it is disconnected first.
  cam->Disconnect();
  EXPECT_FALSE(cam->OpenExternalWindow());
  EXPECT_EQ(cam->LastError(), "TestCamera no camera connected.");
  EXPECT_FALSE(Ext().isVisible());
}

TEST_F(CameraExtWindow, ControlsFollowWhatTheCameraOffers) {
  // An automatic switch is shown only together with its plain setting: caHasAutoGain without
  // caHasGain shows neither the bar nor the box, and frame rate and exposure follow the same rule.
  const struct {
    const char* name;
    TCameraProperties props;
    bool fps, autoFps, exp, autoExp, gain, autoGain, boost;
  } cases[] = {
      {"everything", cam->Properties, true, true, true, true, true, true, true},
      {"nothing", {}, false, false, false, false, false, false, false},
      {"auto gain without gain",
       {caHasAutoGain, caHasAutoFPS, caHasAutoIntegrationTime},
       false,
       false,
       false,
       false,
       false,
       false,
       false},
      {"gain and boost only", {caHasGain, caHasGainBoost}, false, false, false, false, true, false, true},
      {"plain settings",
       {caHasFPSSetting, caHasIntegrationTime, caHasGain},
       true,
       false,
       true,
       false,
       true,
       false,
       false},
  };
  for (const auto& c : cases) {
    cam->Properties = c.props;
    ASSERT_TRUE(cam->OpenExternalWindow()) << c.name;
    TCameraExtWin& w = Ext();
    EXPECT_EQ(w.FPSEdit->isVisible(), c.fps) << c.name;
    EXPECT_EQ(w.FPSLabel->isVisible(), c.fps) << c.name;
    EXPECT_EQ(w.AutoFPS->isVisible(), c.autoFps) << c.name;
    EXPECT_EQ(w.ExpTrack->isVisible(), c.exp) << c.name;
    EXPECT_EQ(w.ExpLabel->isVisible(), c.exp) << c.name;
    EXPECT_EQ(w.AutoExp->isVisible(), c.autoExp) << c.name;
    EXPECT_EQ(w.GainTrack->isVisible(), c.gain) << c.name;
    EXPECT_EQ(w.GainLabel->isVisible(), c.gain) << c.name;
    EXPECT_EQ(w.AutoGain->isVisible(), c.autoGain) << c.name;
    EXPECT_EQ(w.GainBoost->isVisible(), c.boost) << c.name;
    // The controls are chosen when the window opens, so it is closed before the next set of
    // properties is tried.
    cam->CloseExternalWindow();
    EXPECT_FALSE(w.isVisible()) << c.name;
  }
}

TEST_F(CameraExtWindow, OpeningShowsTheCamerasValuesAndTakesTheLiveView) {
  cam->Live = true;
  Open();
  TCameraExtWin& w = Ext();
  test::SaveRender(test::Grab(w), "camera_ext_window");
  // No larger than the screen's free area, however small the screen (the offscreen one is 800 × 800).
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(w.frameGeometry().width(), area.width());
  EXPECT_LE(w.frameGeometry().height(), area.height());
  EXPECT_DOUBLE_EQ(w.FPSEdit->Value(), 12.5);
  // The bar works in percent of the range: 50 in 0 .. 200 is 25.
  EXPECT_EQ(w.ExpTrack->value(), 25);
  EXPECT_EQ(w.GainTrack->value(), 25);
  EXPECT_TRUE(w.GainBoost->isChecked());
  EXPECT_FALSE(w.AutoGain->isChecked());
  EXPECT_TRUE(cam->ExtWinShown());
  EXPECT_TRUE(cam->Live);
  // The draw panel itself moves into the external window, so there is one live view and not a
  // second copy.
  EXPECT_EQ(view->DrawPanel()->parentWidget(), w.LowerPanel);
  EXPECT_EQ(view->DrawPanel()->size(), w.LowerPanel->size());
  // The camera panel fits the lower panel with the image's aspect ratio.
  QSize fitted;
  // The lower panel's size depends on the screen, so the expected size is computed from it instead
  // of being written as numbers.
  ASSERT_TRUE(FitCamPanel(cam->Size, w.LowerPanel->size(), fitted));
  EXPECT_EQ(view->CamPanel()->size(), fitted);
  // The adopting window's panel resizing meanwhile does not pull the view out of the window.
  view->MainPanel()->resize(100, 100);
  QCoreApplication::processEvents();
  EXPECT_EQ(view->CamPanel()->size(), fitted);
  // Opening again brings the shown window to the front.
  EXPECT_TRUE(cam->OpenExternalWindow());
  EXPECT_TRUE(w.isVisible());
}

TEST_F(CameraExtWindow, ClosingRestoresTheLiveStateAndTheView) {
  // Opening turns the camera live in every case. Closing keeps it live only if it was live before
  // and the main panel has a parent in which the picture can be seen.
  const struct {
    const char* name;
    bool liveBefore, placed, liveAfter;
  } cases[] = {
      {"not live", false, true, false},
      {"live in a window", true, true, true},
      {"live without a window", true, false, false},
  };
  for (const auto& c : cases) {
    cam->Live = c.liveBefore;
    if (!c.placed) view->MainPanel()->setParent(nullptr);
    Open();
    EXPECT_TRUE(cam->Live) << c.name;
    // This closes the widget itself, as its close button would, and not through
    // CloseExternalWindow, so the window has to hand the view back by itself.
    Ext().close();
    EXPECT_EQ(cam->Live, c.liveAfter) << c.name;
    EXPECT_FALSE(cam->ExtWinShown()) << c.name;
    EXPECT_EQ(view->DrawPanel()->parentWidget(), view->MainPanel()) << c.name;
    EXPECT_EQ(view->DrawPanel()->size(), view->CamPanel()->size()) << c.name;
    // The unplaced case left the main panel without a parent; adopting it again restores the
    // layout that the last check expects.
    if (!c.placed) Adopt();
  }
  EXPECT_EQ(view->CamPanel()->geometry(), QRect(0, 0, 400, 200));
}

TEST_F(CameraExtWindow, MovingTheExposureBarSetsTheMappedValue) {
  Open();
  TCameraExtWin& w = Ext();
  w.ExpTrack->setFocus();
  QTest::keyClick(w.ExpTrack, Qt::Key_PageUp);  // 25 to 35 percent of 0 .. 200
  ASSERT_FALSE(cam->Writes.empty());
  // 35 percent of 0 .. 200 is 70. The camera gets the value in its own unit, the bar keeps the
  // percentage.
  EXPECT_EQ(cam->Writes.back(), (std::pair{cpIntegrationTime, 70.0f}));
  EXPECT_EQ(w.ExpTrack->value(), 35);
  EXPECT_EQ(changes, 1);

  // While the camera sets the exposure itself, the bar sets nothing.
  w.AutoExp->setChecked(true);
  // Clearing the list drops whatever switching the box may have written, so a write found below
  // could only come from the bar.
  cam->Writes.clear();
  QTest::keyClick(w.ExpTrack, Qt::Key_PageUp);
  EXPECT_TRUE(cam->Writes.empty());
  EXPECT_EQ(changes, 1);
}

TEST_F(CameraExtWindow, GainBarTakesTheValueTheCameraKept) {
  cam->Ranges[cpGain] = {0, 100, 1};
  Open();
  TCameraExtWin& w = Ext();
  // The device keeps at most 100: a bar dragged to its end stays there.
  QTest::keyClick(w.GainTrack, Qt::Key_End);
  EXPECT_EQ(cam->Writes.back(), (std::pair{cpGain, 100.0f}));
  EXPECT_EQ(w.GainTrack->value(), 100);
  cam->Ranges[cpGain] = {0, 50, 1};  // the device narrows its range; the window learns it on the write
  // The bar steps from 100 to 90, still mapped with the old range 0 .. 100, so 90 is written. The
  // camera cuts it to 50, which is the end of the new range, and the bar returns to 100 percent.
  QTest::keyClick(w.GainTrack, Qt::Key_PageDown);
  EXPECT_EQ(cam->Writes.back(), (std::pair{cpGain, 90.0f}));
  EXPECT_EQ(cam->Values[cpGain], 50) << "kept by the device";
  EXPECT_EQ(w.GainTrack->value(), 100) << "50 of the new range 0 .. 50";
  EXPECT_EQ(changes, 2);
}

TEST_F(CameraExtWindow, FrameRateEditAppliesOnEnterAndShowsTheKeptValue) {
  Open();
  TCameraExtWin& w = Ext();
  // Selecting the text makes the typed digits replace the 12.5 shown.
  w.FPSEdit->Editor()->selectAll();
  QTest::keyClicks(w.FPSEdit->Editor(), "80");
  QTest::keyClick(w.FPSEdit->Editor(), Qt::Key_Return);
  ASSERT_FALSE(cam->Writes.empty());
  // The typed 80 is passed on unchanged. The camera's range ends at 50, and the edit then shows
  // what the camera kept.
  EXPECT_EQ(cam->Writes.front(), (std::pair{cpFramesPerSecond, 80.0f}));
  EXPECT_DOUBLE_EQ(w.FPSEdit->Value(), 50) << "clamped by the camera";
  EXPECT_EQ(changes, 1);
}

TEST_F(CameraExtWindow, SwitchesSetTheCameraAndAutoGainOnlyWhenItChanges) {
  Open();
  TCameraExtWin& w = Ext();
  ClickBox(w.GainBoost);
  // The boost starts switched on, so the first click switches it off.
  EXPECT_EQ(cam->Writes.back(), (std::pair{cpGainBoost, 0.0f}));
  EXPECT_FALSE(w.GainBoost->isChecked());
  ClickBox(w.AutoFPS);
  EXPECT_EQ(cam->Writes.back(), (std::pair{cpAutoFramesPerSecond, 1.0f}));
  EXPECT_EQ(changes, 2);

  // The camera switched automatic gain on by itself: the box, clicked on, changes nothing.
  cam->Values[cpAutoGain] = 1;
  cam->Writes.clear();
  // The box still shows the old state, so this click checks it and asks for a value the camera
  // already has; nothing is written and no change is counted.
  ClickBox(w.AutoGain);
  EXPECT_TRUE(cam->Writes.empty());
  EXPECT_EQ(changes, 2);
  // The second click unchecks the box, which now differs from the camera's state, so 0 is written.
  ClickBox(w.AutoGain);
  EXPECT_EQ(cam->Writes.back(), (std::pair{cpAutoGain, 0.0f}));
  EXPECT_EQ(changes, 3);
}

TEST_F(CameraExtWindow, SetValueUpdatesOnlyAShownWindow) {
  cam->SetValue(cpGain, 80);
  EXPECT_EQ(Ext().GainTrack->value(), 0) << "hidden: untouched";
  Open();
  // Opening reads the values from the camera, so the 80 set while the window was hidden appears
  // now.
  EXPECT_EQ(Ext().GainTrack->value(), 80);
  cam->SetValue(cpGain, 40);
  cam->SetBoolValue(cpAutoIntegrationTime, true);
  EXPECT_EQ(Ext().GainTrack->value(), 40);
  EXPECT_TRUE(Ext().AutoExp->isChecked());
  EXPECT_EQ(changes, 0) << "only user changes count";

  // From another thread, the window follows once the GUI thread gets to it.
  std::thread other([&] { cam->SetValue(cpGain, 60); });
  other.join();
  // No events have run since the write, so the bar still shows the earlier value.
  EXPECT_EQ(Ext().GainTrack->value(), 40);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Ext().GainTrack->value() == 60; }, 600000));
}

TEST_F(CameraExtWindow, UpdateTimerFollowsAutomaticExposure) {
  // Automatic exposure is set before opening, because the window decides on opening whether its
  // timer runs.
  cam->Values[cpAutoIntegrationTime] = 1;
  Open();
  EXPECT_TRUE(Ext().UpdateTimer->isActive());
  cam->Values[cpIntegrationTime] = 150;  // the camera's own choice
  // The timer reads the exposure again: 150 of 0 .. 200 is 75 percent.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Ext().ExpTrack->value() == 75; }, 600000));
  // Following the camera moves the bar without writing back, which would interfere with the
  // exposure the camera chose.
  EXPECT_TRUE(cam->Writes.empty());
  Ext().close();
  EXPECT_FALSE(Ext().UpdateTimer->isActive());
}

}  // namespace
}  // namespace vsk
