// The park window of the piezo scanner: its button, shown on request, parks only a PI scanner and
// leaves the park timer running.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "instrument/gui/PIParkWin.h"
#include "instrument/startup/ParkTimer.h"

namespace vsk::test {
namespace {

class ParkWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    FWindow = InstallParkWindow(nullptr);
    ASSERT_NE(FWindow, nullptr);
    OnParkMessageBox = [this](const std::string& text) { FBoxes.push_back(text); };
  }
  void TearDown() override {
    RemoveParkWindow();
    FreeParkTimer();
  }
  TPIParkWin* FWindow = nullptr;
  std::vector<std::string> FBoxes;
};

TEST_F(ParkWindow, OffersTheParkButtonInItsPanel) {
  EXPECT_EQ(FWindow->windowTitle(), "Park Piezo Scanner");
  EXPECT_EQ(FWindow->ConfigPanel()->BaseName(), "PiezoParking");
  TDragButtonFrame* frame = FWindow->ParkScannerButton();
  EXPECT_EQ(frame->GroupName(), "Piezo Scanner");
  EXPECT_EQ(frame->ValueName(), "Parking");
  EXPECT_EQ(frame->Button1()->text(), "Park");
  // The window is as large as its panel, and the button lies inside it.
  FWindow->MakeVisible();
  const QRect button(frame->Button1()->mapTo(FWindow, QPoint(0, 0)), frame->Button1()->size());
  EXPECT_GT(button.width(), 20);
  EXPECT_TRUE(FWindow->rect().contains(button))
      << button.x() << "," << button.y() << " " << button.width() << "x" << button.height() << " in "
      << FWindow->width() << "x" << FWindow->height();
  EXPECT_EQ(PIParkWin(), FWindow);
  EXPECT_EQ(InstallParkWindow(nullptr), FWindow) << "one window for the program";
}

TEST_F(ParkWindow, ShowsOnRequest) {
  EXPECT_FALSE(FWindow->isVisible());
  ASSERT_TRUE(OnShowParkWindow);
  OnShowParkWindow();
  EXPECT_TRUE(FWindow->isVisible());
}

TEST_F(ParkWindow, WithoutPIScannerTheButtonParksNothingAndTheTimerRunsOn) {
  CreateParkTimer();
  ASSERT_NE(ParkTimer(), nullptr);
  DisableParkTimer();  // the click enables it again when it is done
  FWindow->MakeVisible();
  QTest::mouseClick(FWindow->ParkScannerButton()->Button1(), Qt::LeftButton);
  EXPECT_TRUE(FBoxes.empty());
  EXPECT_TRUE(ParkTimer()->IsRunning());
  EXPECT_TRUE(ParkTimer()->IsEnabled());
}

TEST_F(ParkWindow, RemovedTheRequestsReachNothing) {
  RemoveParkWindow();
  EXPECT_EQ(PIParkWin(), nullptr);
  EXPECT_FALSE(OnShowParkWindow);
  EXPECT_FALSE(OnParkMessageBox);
}

}  // namespace
}  // namespace vsk::test
