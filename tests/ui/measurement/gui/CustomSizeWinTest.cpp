// The custom size dialog: even counts within the edit's limits, the slow axis following the
// fast one at the chosen ratio, the ratio nearest to an aspect, typed values with their step,
// and the pixel size of a scanner's fast length.
#include <gtest/gtest.h>

#include <QTest>

#include "tests/foundation/gui/GuiTest.h"
#include "tests/ui/measurement/gui/MeasTestDevices.h"
#include "ui/measurement/gui/CustomSizeWin.h"

namespace vsk {
namespace {

struct TCustomSizeFixture : ::testing::Test {
  void SetUp() override {
    Win = std::make_unique<TCustomSizeWin>();
    Win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Win.get(), 5000));
  }
  // Types `text` over the edit's contents, as the user would.
  static void Type(TParamEdit* edit, const QString& text) {
    edit->Editor()->setFocus();
    edit->Editor()->selectAll();
    QTest::keyClicks(edit->Editor(), text);
  }
  void Choose(int index) {
    Win->ChooseAspect()->setFocus();
    while (Win->ChooseAspect()->currentIndex() < index) QTest::keyClick(Win->ChooseAspect(), Qt::Key_Down);
    while (Win->ChooseAspect()->currentIndex() > index) QTest::keyClick(Win->ChooseAspect(), Qt::Key_Up);
  }
  std::unique_ptr<TCustomSizeWin> Win;
};

TEST_F(TCustomSizeFixture, SetPixXTakesTheEvenCountAndDerivesTheSlowAxis) {
  EXPECT_EQ(Win->windowTitle(), "Customize Image Size");
  Win->SetPixX(257);
  EXPECT_EQ(Win->EPX()->Value(), 256);
  EXPECT_EQ(Win->EPY()->Value(), 256);
  EXPECT_EQ(Win->GetPixX(), 256);
  EXPECT_EQ(Win->GetPixY(), 256);
  // Odd values given step the edit by one.
  EXPECT_EQ(Win->EPX()->Increment(), 1);
  Win->SetPixX(5);
  EXPECT_EQ(Win->EPX()->Value(), 10);
  Win->SetPixX(5000);
  EXPECT_EQ(Win->EPX()->Value(), 4096);
  EXPECT_EQ(Win->EPX()->Increment(), 2);
  Win->SetPixY(131);
  EXPECT_EQ(Win->EPY()->Value(), 130);
}

TEST_F(TCustomSizeFixture, AspectChoosesTheNearestRatioAndTheFollowingAxis) {
  Win->SetAspect(3);
  EXPECT_EQ(Win->ChooseAspect()->currentText(), "2:1");
  EXPECT_FALSE(Win->EPX()->isEnabled());
  EXPECT_TRUE(Win->EPY()->isEnabled());
  Win->SetAspect(0.3);
  EXPECT_EQ(Win->ChooseAspect()->currentText(), "1:4");
  EXPECT_TRUE(Win->EPX()->isEnabled());
  EXPECT_FALSE(Win->EPY()->isEnabled());
}

TEST_F(TCustomSizeFixture, TypedFastAxisAtOneToTwoGivesTheSlowAxisTwiceAsLong) {
  Win->SetPixX(128);
  Choose(3);
  EXPECT_EQ(Win->ChooseAspect()->currentText(), "1:2");
  EXPECT_FALSE(Win->EPY()->isEnabled());
  Type(Win->EPX(), "100");
  EXPECT_EQ(Win->EPY()->Value(), 200);
  EXPECT_EQ(Win->GetPixX(), 100);
  EXPECT_EQ(Win->GetPixY(), 200);
  Type(Win->EPX(), "101");
  EXPECT_EQ(Win->EPX()->Increment(), 1);
  Type(Win->EPX(), "102");
  EXPECT_EQ(Win->EPX()->Increment(), 2);
}

TEST_F(TCustomSizeFixture, ChoosingARatioKeepsTheSmallerCount) {
  Win->SetPixX(256);
  Win->SetPixY(64);
  // 2:1 from 256 × 64: y is the smaller, x follows it.
  Choose(1);
  EXPECT_EQ(Win->EPX()->Value(), 128);
  EXPECT_EQ(Win->EPY()->Value(), 64);
  EXPECT_FALSE(Win->EPX()->isEnabled());
  // 1:1: on equal or larger y the x count stays only when y is larger.
  Choose(0);
  EXPECT_EQ(Win->EPX()->Value(), 64);
  EXPECT_EQ(Win->EPY()->Value(), 64);
  EXPECT_FALSE(Win->EPY()->isEnabled());
  // In the enabled slow edit of 2:1 a typed y sets x.
  Choose(1);
  Type(Win->EPY(), "100");
  EXPECT_EQ(Win->EPX()->Value(), 200);
  EXPECT_EQ(Win->GetPixX(), 200);
  EXPECT_EQ(Win->GetPixY(), 100);
}

TEST_F(TCustomSizeFixture, PixelSizeFollowsTheScannersFastLength) {
  Win->SetPixX(256);
  Win->ERes()->SetValue(77);
  Win->ERes()->Editor()->setFocus();
  QTest::keyClick(Win->ERes()->Editor(), Qt::Key_Return);  // no scanner: nothing changes
  EXPECT_EQ(Win->EPX()->Value(), 256);
  EXPECT_DOUBLE_EQ(Win->ERes()->Value(), 77);

  test::TMeasTestScanner scanner;
  scanner.ScanParameter().FastLength = 51.2e-6f;
  Win->SetScanner(&scanner);
  EXPECT_NEAR(Win->ERes()->Value(), 200, 0.05);
  Type(Win->ERes(), "100");
  QTest::keyClick(Win->ERes()->Editor(), Qt::Key_Return);
  EXPECT_EQ(Win->EPX()->Value(), 512);
  EXPECT_EQ(Win->EPY()->Value(), 512);
  Win->SetScanner(nullptr);
}

}  // namespace
}  // namespace vsk
