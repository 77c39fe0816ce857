// The measurement-type registry: the switch on the next idle (once for several choices), the
// frame's own choice in its combo box, the device messages and control-pad events it forwards to
// the shown frame or drops, the shared joystick, and the frames it frees.
#include <gtest/gtest.h>

#include <QTest>

#include "foundation/gui/VirtualJoystick.h"
#include "instrument/startup/DeviceMessages.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/ui/measurement/gui/MeasTestFrame.h"

namespace vsk {
namespace {

struct TCentralFixture : ::testing::Test {
  void SetUp() override {
    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Central = std::make_unique<TMeasCentral>();
    for (const char* name : {"SMD FRET", "SMD Imaging", "FCS in vitro", "FCS in cells", "FLIM", "FLIM-FRET"})
      Central->CbxNames.emplace_back(name, static_cast<int32_t>(Central->CbxNames.size()));
    Central->FOnTitleClick = [this] { Opened.push_back(Central->FChooseType); };
  }
  void TearDown() override {
    SetActiveMeasFrame(nullptr);
    Central.reset();
  }
  std::unique_ptr<QWidget> Host;
  std::unique_ptr<TMeasCentral> Central;
  std::vector<int32_t> Opened;
};

TEST_F(TCentralFixture, TwoChoicesBeforeTheIdleOpenTheLastOnce) {
  EXPECT_EQ(MeasCentral(), Central.get());
  EXPECT_EQ(Central->FChooseType, -1);
  Central->SetChooseType(2);
  Central->SetChooseType(5);
  EXPECT_TRUE(Opened.empty());  // not inside the caller
  EXPECT_EQ(Central->FChooseType, 5);
  // The idle call opens it; a second open would come in the same call.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Central->SwitchPending() && !Opened.empty(); }, 600000));
  EXPECT_EQ(Opened, std::vector<int32_t>{5});
  EXPECT_FALSE(Central->SwitchPending());
  Central->SetChooseType(1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Central->SwitchPending() && Opened.size() >= 2; }, 600000));
  EXPECT_EQ(Opened, (std::vector<int32_t>{5, 1}));
}

TEST_F(TCentralFixture, TheFramesComboSwitchesOnlyToAnotherType) {
  test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
  Central->FMeasGUIs[4] = frame;
  Central->FChooseType = 4;
  SetActiveMeasFrame(frame);
  frame->show();
  frame->OpenMeasurementGUI();
  ASSERT_EQ(frame->AppCbx->count(), 6);
  EXPECT_EQ(frame->AppCbx->currentText(), "FLIM");
  EXPECT_EQ(frame->Joy, Central->CentralJoy);
  EXPECT_EQ(Central->CentralJoy->parentWidget(), frame->VirtualJoystickPanel);
  // The line already chosen, picked again: nothing to switch.
  emit frame->AppCbx->activated(4);
  EXPECT_FALSE(Central->SwitchPending());
  // Another line: switched on the next idle.
  frame->AppCbx->setFocus();
  QTest::keyClick(frame->AppCbx, Qt::Key_Down);
  EXPECT_TRUE(Central->SwitchPending());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Opened.empty(); }, 600000));
  EXPECT_EQ(Opened, std::vector<int32_t>{5});
  frame->CloseMeasurementGUI();
  EXPECT_EQ(Central->CentralJoy->parentWidget(), nullptr);
  // The registry frees the frames of its slots, the joystick is its own.
  QPointer<QWidget> alive(frame);
  Central.reset();
  EXPECT_TRUE(alive.isNull());
}

TEST_F(TCentralFixture, MessagesAndPadEventsReachOnlyTheShownFrame) {
  TDVDCMessage msg{};
  Central->AutoEvent(nullptr, &msg);  // no frame shown: dropped
  Central->JoyPositions(1, 2, 0, 0, 0, TMeasCentral::kJoyContext);
  Central->JoyButtonClick(4, TMeasCentral::kJoyContext);

  test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
  Central->FMeasGUIs[0] = frame;
  SetActiveMeasFrame(frame);
  Central->AutoEvent(nullptr, &msg);
  for (int32_t context : {0, 1, 2, 4}) {
    Central->JoyPositions(3, 4, 0, 0, 0, context);
    Central->JoyButtonClick(1, context);
  }
  Central->JoyPositions(5, 6, 0, 0, 0, TMeasCentral::kJoyContext);
  Central->JoyButtonClick(8, TMeasCentral::kJoyContext);
  EXPECT_EQ(frame->Messages, std::vector<PDVDCMessage>{&msg});
  EXPECT_EQ(frame->Positions, (std::vector<std::pair<double, double>>{{5, 6}}));
  EXPECT_EQ(frame->ButtonBits, std::vector<uint32_t>{8});
}

TEST_F(TCentralFixture, RegistersForAllDeviceMessagesForItsLife) {
  const int32_t with = DVDCMsgsEventCount();
  Central.reset();
  EXPECT_EQ(DVDCMsgsEventCount(), with - 1);
  Central = std::make_unique<TMeasCentral>();
  EXPECT_EQ(DVDCMsgsEventCount(), with);
}

}  // namespace
}  // namespace vsk
