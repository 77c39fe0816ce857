// The scan-image view steered with real events on the offscreen platform: the wheel zooms about
// the cursor and hands over to the overview beyond the live area, the width editor refuses
// widths below 0.5 µm and typing that is not a number, the middle button pans inside the live
// area, and Ctrl shows the coordinates.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QSlider>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include "liveview/ImageLive.h"
#include "liveview/LiveFastFLIMImage.h"
#include "liveview/gui/ValueEditForms.h"
#include "liveview/gui/WheelPaintBox.h"
#include "tests/engine/TestScanner.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/liveview/FastFLIMTestSupport.h"

namespace vsk {
namespace {

// Drives live views through their widget with wheel, mouse and key events, then reads the outcome
// from the scan parameters, the view's state and counters raised by callbacks. The fixture sets a
// 20 µm square scan that fills the live area and renders once, because the rectangles the tests
// aim at come from a drawing. Events reach the view directly, so most results are checked at once,
// while the closing of an editor is waited for. The tests without the fixture cover tick spacing,
// the fast-FLIM scale limits and the track-bar form.
class ScanImageView : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallLiveViewEditors();
    ASSERT_TRUE(Scanner.Connect("test"));
    TScanParameter& p = Scanner.ScanParameter();
    p.StartPoint = {0, 0, 0};
    p.FastAxis = aiX;
    p.SlowAxis = aiY;
    p.FastPixels = p.SlowPixels = 64;
    p.FastLength = p.SlowLength = 20e-6f;
    View.SetScanner(&Scanner);
    View.Restart();
    View.OnForceLeaveLive = [this](TLiveViewBase*) { ++LeaveLive; };
    // This callback is no member of the view or the fixture and outlives both, while the lambda
    // holds this fixture, so TearDown has to empty it.
    OnLiveScanChange = [this](TLiveViewBase*) { ++ScanChanges; };
    Host = test::ShownHost(420, 420);
    ASSERT_NE(Host, nullptr);
    Box = new TWheelPaintBox(&View, Host.get());
    Box->setGeometry(0, 0, 400, 400);
    Box->show();
    // The geometry of a drawing at the box's size, as the redraw thread leaves it.
    test::RenderMain(View, Box->size());
  }
  void TearDown() override {
    OnLiveScanChange = nullptr;
    // TearDown runs even if SetUp stopped early; Box is then null and the delete does nothing.
    // Deleting the child also takes it off the host's list, so the host does not delete it again.
    delete Box;
  }
  // A delta of 120 is one wheel notch, positive for zooming in here. sendEvent delivers before it
  // returns, so the event can live on the stack and the view has already reacted afterwards.
  void Wheel(QPoint at, int delta) {
    QWheelEvent e(QPointF(at), QPointF(Box->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Box, &e);
  }
  float Width() { return Scanner.ScanParameter().FastLength; }

  // The order of these members matters: they are destroyed in reverse, so the host window goes
  // before the view, and the view before the scanner it was given.
  test::TTestScanner Scanner;
  TImageLive View;
  std::unique_ptr<QWidget> Host;
  TWheelPaintBox* Box = nullptr;
  int LeaveLive = 0;
  int ScanChanges = 0;
};

TEST_F(ScanImageView, AWheelStepZoomsAboutTheCursor) {
  const QRect img = View.ImageRectNow();
  ASSERT_GT(img.width(), 100);
  // Five sixths across the image is about 16.7 µm. One notch shrinks the width to 20 / 1.1 = 18.18
  // µm, so the start has to move to about 1.5 µm to keep this point under the cursor. Zooming
  // about the centre or a corner would fail the check.
  const QPoint at(img.left() + img.width() * 5 / 6, img.top() + img.height() / 2);
  const double gx = View.PixelToRealX(at.x()), gy = View.PixelToRealY(at.y());
  Wheel(at, 120);
  EXPECT_NEAR(Width(), 20e-6 / 1.1, 1e-12);
  EXPECT_NEAR(Scanner.ScanParameter().SlowLength, 20e-6 / 1.1, 1e-12);
  EXPECT_NEAR(View.PixelToRealX(at.x()), gx, 1e-9) << "the point under the cursor stays";
  EXPECT_NEAR(View.PixelToRealY(at.y()), gy, 1e-9);
  EXPECT_EQ(ScanChanges, 1);
  // Backwards again: the width grows, but stops at the live area's right border.
  Wheel(at, -120);
  const TScanParameter& p = Scanner.ScanParameter();
  EXPECT_GT(Width(), 20e-6 / 1.1 + 1e-9);
  EXPECT_LE(p.StartPoint.x + p.FastLength, 20e-6 + 1e-11);
  EXPECT_GE(p.StartPoint.x, 0);
  EXPECT_EQ(LeaveLive, 0);
  // Outside a measurement, zooming out beyond the live area hands over to the overview.
  const float kept = Width();
  Wheel(at, -120);
  EXPECT_EQ(LeaveLive, 1);
  // Handing over leaves the scan as it was, so the comparison is exact.
  EXPECT_EQ(Width(), kept);
}

TEST_F(ScanImageView, TheWidthEditorTakesNumbersOfHalfAMicrometreAndMore) {
  struct Case {
    const char* name;
    const char* typed;
    int key;
    double width;  // µm after the edit
    int leaves;
  } cases[] = {
      {"below the smallest width", "0.3", Qt::Key_Return, 0.5, 0},
      {"a width inside the live area", "5", Qt::Key_Return, 5, 0},
      {"letters are refused", "x1y2", Qt::Key_Return, 12, 0},
      {"escape keeps the width", "7", Qt::Key_Escape, 20, 0},
      {"beyond the live area", "30", Qt::Key_Return, 20, 1},
  };
  // The rows show three rules: letters drop out of the text (x1y2 leaves 12), a number below the
  // minimum is raised to it (0.3 gives 0.5), and a width beyond the 20 µm live area is not applied
  // but reported through OnForceLeaveLive.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row before has changed the scan and the counter, so both are reset, and the render
    // brings the width rectangle up to date before the click.
    Scanner.ScanParameter().FastLength = Scanner.ScanParameter().SlowLength = 20e-6f;
    LeaveLive = 0;
    test::RenderMain(View, Box->size());
    const QRect wr = View.WidthRectNow();
    ASSERT_FALSE(wr.isEmpty());
    QTest::mouseClick(Box, Qt::LeftButton, {}, wr.center());
    TValueEditForm* form = CurrentLiveValueEditor();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Title(), QString::fromUtf8("Width [µm]"));
    EXPECT_DOUBLE_EQ(form->MinValue(), 0.5);
    // With the old number selected, typing replaces it instead of adding digits to it.
    form->Edit()->selectAll();
    QTest::keyClicks(form->Edit(), c.typed);
    QTest::keyClick(form->Edit(), static_cast<Qt::Key>(c.key));
    QCoreApplication::processEvents();
    EXPECT_NEAR(Width() * 1e6, c.width, 1e-4);
    EXPECT_NEAR(Scanner.ScanParameter().SlowLength * 1e6, c.width, 1e-4) << "the pixels stay square";
    EXPECT_EQ(LeaveLive, c.leaves);
    // Closing may finish after the key press. Without the wait the next row could pick up this
    // form instead of its own.
    EXPECT_TRUE(test::WaitFor([] { return CurrentLiveValueEditor() == nullptr; })) << "the editor closed";
  }
}

TEST_F(ScanImageView, TheMiddleButtonPansInsideTheLiveArea) {
  // At full width the scan has no room to move. Two notches leave 20 / 1.21 = 16.5 µm and put the
  // start near 1.7 µm.
  Wheel(View.ImageRectNow().center(), 120);
  Wheel(View.ImageRectNow().center(), 120);
  test::RenderMain(View, Box->size());
  const T3DPoint before = Scanner.ScanParameter().StartPoint;
  const QRect img = View.ImageRectNow();
  const QPoint from = img.center();
  QTest::mousePress(Box, Qt::MiddleButton, {}, from);
  EXPECT_TRUE(View.Panning());
  QTest::mouseMove(Box, from + QPoint(10, 0));
  const double perPixel = Width() / img.width();
  // The image follows the cursor, so a drag to the right lowers the start.
  EXPECT_NEAR(Scanner.ScanParameter().StartPoint.x, before.x - 10 * perPixel, 1e-9);
  // Far to the right: the start stops at the live area's corner.
  QTest::mouseMove(Box, from + QPoint(img.width() / 2 - 1, 0));
  // Half the image is about 8.3 µm, more than the 1.7 µm to the left of the frame, so without the
  // stop the start would turn negative.
  EXPECT_GE(Scanner.ScanParameter().StartPoint.x, 0);
  QTest::mouseRelease(Box, Qt::MiddleButton, {}, from + QPoint(img.width() / 2 - 1, 0));
  EXPECT_FALSE(View.Panning());
  // The two wheel steps report one change each, and the pan adds at least one.
  EXPECT_GE(ScanChanges, 3);
}

TEST_F(ScanImageView, CtrlShowsTheCursorCoordinates) {
  QTest::mouseMove(Box, View.ImageRectNow().center());
  EXPECT_FALSE(View.ShowCoords());
  // QTest::mouseMove takes no modifier keys, so the move with Ctrl held is built and sent by hand.
  QMouseEvent move(QEvent::MouseMove, QPointF(View.ImageRectNow().center()), QPointF(Box->mapToGlobal(View.ImageRectNow().center())),
                   Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
  QApplication::sendEvent(Box, &move);
  EXPECT_TRUE(View.ShowCoords());
}

// The spacing is a tenth of the range unless that puts ticks too close: 20 µm at 1e6 pixels per
// metre is 20 pixels, where 2 µm would be 2 pixels, so 10 µm results. At 4e6 a tenth of 100 µm
// already spans 40 pixels. A scale of 0 leaves the pixel rule out.
TEST(ScanImageViewTicks, TheSpacingIsANiceValueAtLeastTenPixelsApart) {
  struct Case {
    float range;
    double pixelsPerMetre;
    float spacing;
  } cases[] = {{20e-6f, 0, 2e-6f}, {20e-6f, 1e6, 10e-6f}, {100e-6f, 4e6, 10e-6f}, {1e-3f, 0, 100e-6f}};
  for (const Case& c : cases) EXPECT_NEAR(SetIncrement(c.range, c.pixelsPerMetre), c.spacing, c.spacing * 1e-5) << c.range;
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// The scale limits of the fast-FLIM image, clicked and typed: a typed value fixes the limit, the
// automatic box frees it, lifetimes are typed in nanoseconds; the pins toggle the fixed flags.
TEST(ScanImageScales, ClickedLimitsAreEditedAndPinned) {
  InstallLiveViewEditors();
  test::TManualClock clock;
  test::TFastFLIMRun run(16, 16);
  ASSERT_TRUE(run.Frame([](int32_t x, int32_t) { return test::TPixelPhotons{4, x < 8 ? 10u : 40u}; }));
  test::TTestScanner scanner;
  ASSERT_TRUE(scanner.Connect("test"));
  TLiveFastFLIMImage view;
  view.SetScanner(&scanner);
  view.SetFastAnalysisIdx(run.Fast);
  view.Restart();
  int settingsChanges = 0;
  view.OnSettingsChange = [&](TLiveViewBase*) { ++settingsChanges; };
  auto host = test::ShownHost(520, 620);
  ASSERT_NE(host, nullptr);
  auto* box = new TWheelPaintBox(&view, host.get());
  box->setGeometry(0, 0, 500, 600);
  box->show();
  test::RenderMain(view, box->size());
  // One copy of the rectangles serves the clicks below, which rely on the layout staying put while
  // limits change.
  const TImageLive::THitRects hit = view.HitRects();
  ASSERT_FALSE(hit.MaxI.isEmpty());
  struct Case {
    const char* name;
    QRect rect;
    const char* title;
    const char* typed;
    // True ticks the automatic box before Return, which frees the limit.
    bool untickAuto;
  } cases[] = {
      {"maximum intensity", hit.MaxI, "Max Intensity", "3", false},
      {"minimum lifetime in ns", hit.MinF, "Min Lifetime", "0.1", false},
      {"maximum intensity set free again", hit.MaxI, "Max Intensity", "", true},
  };
  // The order of the rows counts: the third frees the maximum that the first has fixed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTest::mouseClick(box, Qt::LeftButton, {}, c.rect.center());
    auto* form = dynamic_cast<TValueEditCheckForm*>(CurrentLiveValueEditor());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Title(), c.title);
    if (*c.typed) {
      form->Edit()->selectAll();
      QTest::keyClicks(form->Edit(), c.typed);
      EXPECT_FALSE(form->IsAuto()) << "a typed value is no longer automatic";
    }
    if (c.untickAuto) form->AutoBox()->setChecked(true);
    QTest::keyClick(form->Edit(), Qt::Key_Return);
    ASSERT_TRUE(test::WaitFor([] { return CurrentLiveValueEditor() == nullptr; }));
  }
  TImageMinMax l = view.MainLimits();
  EXPECT_FALSE(l.MaxCFixed) << "ticked automatic again";
  EXPECT_TRUE(l.MinFLTFixed);
  // The limit is held in steps of 5 ps, so 0.1 ns is 20.
  EXPECT_NEAR(l.MinFLT, 0.1e-9 / 5e-12, 1e-3);
  // The pins: fix and release the minimum intensity; the lock fixes both lifetime limits.
  QTest::mouseClick(box, Qt::LeftButton, {}, hit.LockMinI.center());
  EXPECT_TRUE(view.MainLimits().MinCFixed);
  QTest::mouseClick(box, Qt::LeftButton, {}, hit.LockMinI.center());
  EXPECT_FALSE(view.MainLimits().MinCFixed);
  QTest::mouseClick(box, Qt::LeftButton, {}, hit.Lock.center());
  EXPECT_TRUE(view.RainbowLocked());
  EXPECT_TRUE(view.MainLimits().MaxFLTFixed);
  // Three edits and three pin clicks give three reports in total, so not each action raises one.
  EXPECT_EQ(settingsChanges, 3);
  delete box;
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

TEST(TrackEditForm, TheValueStaysInItsRangeAndChangesAreReported) {
  auto host = test::ShownHost(400, 100);
  ASSERT_NE(host, nullptr);
  // The host is the Qt parent and owns the form, so the test does not delete it.
  auto* form = new TTrackEditForm(host.get());
  int changes = 0;
  form->OnChange = [&](TTrackEditForm*) { ++changes; };
  // Out-of-range values are clamped to 0..255, and each of the two calls reports one change.
  form->SetValue(300);
  EXPECT_EQ(form->Value(), 255);
  form->SetValue(-4);
  EXPECT_EQ(form->Value(), 0);
  EXPECT_EQ(changes, 2);
  form->show();
  form->TrackBar()->setFocus();
  QTest::keyClick(form->TrackBar(), Qt::Key_Right);
  EXPECT_EQ(form->Value(), 1);
  EXPECT_EQ(changes, 3);
  form->close();
}

}  // namespace
}  // namespace vsk
