// The limits of the RGB/CMY and calculated images clicked, typed and pinned with real events on
// the offscreen platform, and what the picture shows afterwards.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "liveview/CalcImageLive.h"
#include "liveview/LiveRGBImage.h"
#include "liveview/gui/ValueEditForms.h"
#include "liveview/gui/WheelPaintBox.h"
#include "tests/engine/TestScanner.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/liveview/LiveImageTestSupport.h"

namespace vsk {
namespace {

// Types `text` into the editor the click opened and applies it.
void TypeIntoEditor(const char* expectedTitle, const char* text) {
  auto* form = dynamic_cast<TValueEditCheckForm*>(CurrentLiveValueEditor());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Title(), expectedTitle);
  form->Edit()->selectAll();
  QTest::keyClicks(form->Edit(), text);
  QTest::keyClick(form->Edit(), Qt::Key_Return);
  ASSERT_TRUE(test::WaitFor([] { return CurrentLiveValueEditor() == nullptr; }));
}

class LiveImageEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallLiveViewEditors();
    ASSERT_TRUE(Scanner.Connect("test"));
    TScanParameter& p = Scanner.ScanParameter();
    p.FastPixels = p.SlowPixels = 16;
    p.FastLength = p.SlowLength = 1.6e-6f;  // the writer's pixels of 0.1 µm
    Host = test::ShownHost(520, 620);
    ASSERT_NE(Host, nullptr);
    // Yellow in channel 0 (10 photons), red in channel 1 (4).
    ASSERT_TRUE(Run.Frame([](int32_t, int32_t, int32_t ch) { return ch == 0 ? 10 : 4; }));
  }
  // The box's paints start the view's redraw thread: the test draws only once that is done.
  QColor Centre(TImageLive& v, TWheelPaintBox* box) {
    EXPECT_TRUE(test::WaitFor([&] { return !v.RedrawRunning(); }));
    const QImage img = test::RenderMain(v, box->size());
    return img.pixelColor(v.ImageRectNow().center());
  }
  test::TManualClock Clock;
  test::TTestScanner Scanner;
  std::unique_ptr<QWidget> Host;
  test::TChannelsRun Run{16, 16, 2};
};

TEST_F(LiveImageEdit, TheYellowMaximumIsPinnedAndTyped) {
  TLiveRGBImage v;
  v.SetScanner(&Scanner);
  v.SetChannel(rcYellow, 0, "Yellow");
  v.SetChannel(rcRed, 1, "Red");
  v.Restart();
  auto* box = new TWheelPaintBox(&v, Host.get());
  box->setGeometry(0, 0, 500, 600);
  box->show();
  QColor c = Centre(v, box);
  EXPECT_GT(c.red(), 250);
  EXPECT_GT(c.green(), 250) << "yellow at 90 % of its peak saturates";
  const TScaleBarRects yellow = v.BarRects()[rcYellow];
  ASSERT_FALSE(yellow.MaxTextRect.isEmpty());
  QTest::mouseClick(box, Qt::LeftButton, {}, yellow.MaxTextRect.center());
  TypeIntoEditor("Max Intensity", "40");
  EXPECT_TRUE(v.Limits(rcYellow).MaxCFixed);
  EXPECT_EQ(v.Limits(rcYellow).MaxC, 40);
  Clock.Advance(1000);
  c = Centre(v, box);
  EXPECT_NEAR(c.green(), 10 * 255 / 40, 3) << "yellow at a quarter of its typed maximum";
  // The pin frees it, the next frame takes the data again.
  QTest::mouseClick(box, Qt::LeftButton, {}, v.BarRects()[rcYellow].MaxPinRect.center());
  EXPECT_FALSE(v.Limits(rcYellow).MaxCFixed);
  Clock.Advance(1000);
  Centre(v, box);
  EXPECT_EQ(v.Limits(rcYellow).MaxC, 9);
  // The red minimum's pin fixes the red minimum only.
  QTest::mouseClick(box, Qt::LeftButton, {}, v.BarRects()[rcRed].MinPinRect.center());
  EXPECT_TRUE(v.Limits(rcRed).MinCFixed);
  EXPECT_FALSE(v.Limits(rcYellow).MinCFixed);
  delete box;
}

TEST_F(LiveImageEdit, ATypedCalculatedLimitKeepsItsDecimals) {
  TCalcImageLive v;
  v.SetScanner(&Scanner);
  v.SetFastAnalysisIdx1(0);
  v.SetFastAnalysisIdx2(1);
  v.SetOperation(1);  // 10 - 4 = 6 everywhere
  v.Restart();
  auto* box = new TWheelPaintBox(&v, Host.get());
  box->setGeometry(0, 0, 500, 600);
  box->show();
  EXPECT_EQ(Centre(v, box).value(), 255) << "the largest value is white";
  QTest::mouseClick(box, Qt::LeftButton, {}, v.HitRects().MaxI.center());
  TypeIntoEditor("Max Intensity", "12.7");
  EXPECT_FLOAT_EQ(static_cast<float>(v.MainLimits().MaxFLT), 12.7f);
  Clock.Advance(1000);
  EXPECT_NEAR(Centre(v, box).value(), 6 / 12.7 * 255, 3);
  delete box;
}

}  // namespace
}  // namespace vsk
