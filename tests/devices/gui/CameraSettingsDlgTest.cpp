// The camera settings window on a uEye camera of our simulated library and on the fake camera,
// driven by mouse and key events.

#include "devices/gui/CameraSettingsDlg.h"

#include <gtest/gtest.h>

#include <QTest>

#include "devices/FakeCamera.h"
#include "devices/UEyeAPIInterface.h"
#include "devices/UEyeCamera.h"
#include "tests/devices/SimulatedCameras.h"

namespace vsk {
namespace {

// The window's messages are collected in a vector through ShowMessage, so no modal box waits for
// an answer and a test can compare the exact texts.
class CameraSettingsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg.ShowMessage = [this](const std::string& text) { messages.push_back(text); };
  }
  void TearDown() override { dlg.hide(); }
  TCameraSettings dlg;
  std::vector<std::string> messages;
};

TEST_F(CameraSettingsWindow, ReadsSetsAndOptimisesThePixelClockOfAUEyeCamera) {
  test::CameraSimControl sim(test::SimulatedUEyePath());
  sim.Configure(
      "Version = 4.80.7\n[A]\nModel = UI-3240CP-M\nSerial = 4103000001\nBus = 3\nPixelClockRange = 5, 160, "
      "1\n"
      "OptimalPixelClock = 118\n");
  // The simulated library is configured before it is opened and the camera connected, so the
  // connection finds the camera described above.
  ueye::OpenDLLFrom(TCameraLibraryChoice{test::SimulatedUEyePath(), {}});
  TIDSuEyeCamera cam;
  ASSERT_TRUE(cam.Connect("UI-3240CP-M 4103000001")) << cam.LastError();
  dlg.SetCamera(&cam);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 5000));
  EXPECT_EQ(dlg.TransferEdit->value(), 150);
  // The bounds are the first two numbers of PixelClockRange.
  EXPECT_EQ(dlg.Label2->text(), "(Min: 5 / Max: 160)");

  // The old value is selected so that the typed digits replace it instead of being added to it.
  dlg.TransferEdit->selectAll();
  QTest::keyClicks(dlg.TransferEdit, "86");
  QTest::mouseClick(dlg.Btn_Set, Qt::LeftButton);
  EXPECT_EQ(messages, std::vector<std::string>{"Actually set to Value: 86"});
  // Reading the clock back from the simulation shows that the value reached the device and not
  // just the message.
  EXPECT_EQ(sim.Get("4103000001", "PixelClock"), "86");

  // Without a list of clocks the optimisation answers the optimal clock.
  QTest::mouseClick(dlg.Btn_Optimize, Qt::LeftButton);
  EXPECT_EQ(dlg.TransferEdit->value(), 118);
  cam.Disconnect();
}

TEST_F(CameraSettingsWindow, OnAnyOtherCameraShowsItsDefaultsAndDoesNothing) {
  TFakeCamera fake;
  fake.Connect("");
  // A camera of another type and no camera at all must behave alike. The casts give both list
  // elements the same pointer type.
  for (TCamera* camera : {static_cast<TCamera*>(&fake), static_cast<TCamera*>(nullptr)}) {
    dlg.SetCamera(camera);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 5000));
    EXPECT_EQ(dlg.windowTitle(), "CameraSettings");
    EXPECT_EQ(dlg.Label1->text(), "Transfer Rate:");
    // The range is never filled in here, so the label keeps the text it was built with.
    EXPECT_EQ(dlg.Label2->text(), "Label2");
    EXPECT_EQ(dlg.TransferEdit->value(), 0);
    QTest::mouseClick(dlg.Btn_Set, Qt::LeftButton);
    QTest::mouseClick(dlg.Btn_Optimize, Qt::LeftButton);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(dlg.TransferEdit->value(), 0);
    // Hiding the window lets the second round show it afresh with the null camera.
    dlg.hide();
  }
}

}  // namespace
}  // namespace vsk
