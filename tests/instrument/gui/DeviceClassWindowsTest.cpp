// The access-code dialog of the safety mode and the interlock check window, driven by keys and
// clicks.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <QCheckBox>

#include "foundation/widgets/gui/ChoiceFrames.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/devices/StageDevices.h"
#include "instrument/gui/DeviceClassWindows.h"
#include "instrument/gui/InterlockCheckDlg.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/instrument/devices/DeviceClassFixture.h"

namespace vsk::test {
namespace {

// Runs once per way of confirming, each time with a fresh dialog, and expects the same outcome
// from both.
TEST(AccessCodeDialog, IsConfirmedByEnterOrSetAndHidesTheCode) {
  for (const bool byButton : {false, true}) {
    TAccessCodeDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Safety mode: Enter password");
    EXPECT_EQ(dialog.size(), QSize(500, 200));
    EXPECT_EQ(dialog.Edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.SetButton()->geometry().top(), dialog.Edit()->geometry().top());
    // QRect::right() is the last pixel inside, so + 51 means a gap of 50: with the edit ending at
    // pixel 109 the button starts at 160, leaving 110 to 159 free.
    EXPECT_EQ(dialog.SetButton()->geometry().left(), dialog.Edit()->geometry().right() + 51);
    QTest::keyClicks(dialog.Edit(), "tuser123");
    if (byButton)
      QTest::mouseClick(dialog.SetButton(), Qt::LeftButton);
    else
      QTest::keyClick(dialog.Edit(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Must come before the check for an empty edit, because taking the code is what clears it from
    // the field.
    EXPECT_EQ(dialog.TakeCode(), "tuser123");
    EXPECT_TRUE(dialog.Edit()->text().isEmpty());
  }
}

TEST(AccessCodeDialog, CancelledDialogGivesNoCode) {
  bool typed = false;
  // The timer is set before Ask, which blocks in its own event loop; the zero timeout fires inside
  // that loop, when the dialog is the active modal widget.
  QTimer::singleShot(0, [&] {
    auto* dialog = dynamic_cast<TAccessCodeDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->Edit(), "tuser123");
    // Set before Escape is sent. An ASSERT in the lambda leaves only the lambda, so this flag
    // proves to the test body that the keys reached a dialog.
    typed = true;
    QTest::keyClick(dialog->Edit(), Qt::Key_Escape);
  });
  // Cancelling gives nullopt, not an empty string, even though a code had been typed.
  EXPECT_EQ(TAccessCodeDialog::Ask(), std::nullopt);
  EXPECT_TRUE(typed);  // the dialog really ran
}

TEST(AccessCodeDialog, ConfirmedModalDialogGivesTheCode) {
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<TAccessCodeDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->Edit(), "abc");
    QTest::keyClick(dialog->Edit(), Qt::Key_Return);
  });
  EXPECT_EQ(TAccessCodeDialog::Ask(), std::optional<std::string>("abc"));
}

TEST(PlaceOnScreenAt, KeepsTheWindowOnTheMonitor) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(PlaceOnScreenAt(area.topLeft() + QPoint(10, 20), QSize(50, 50)), area.topLeft() + QPoint(10, 20));
  // bottomRight() is the last pixel inside the area, so a 50 pixel window has to start 49 before
  // it: with a right edge of 1919 it covers 1870 to 1919.
  EXPECT_EQ(PlaceOnScreenAt(area.bottomRight(), QSize(50, 50)), area.bottomRight() - QPoint(49, 49));
}

// Gives the dialog its bus master through a lookup that tests control with FMaster; left at null,
// the dialog must cope without one.
class InterlockWindow : public DeviceClassTest {
 protected:
  void SetUp() override {
    DeviceClassTest::SetUp();
    // The lookup belongs to the dialog class, not to one dialog, and captures this fixture, so
    // TearDown has to replace it. FMaster is read at each call, which lets a test set it later,
    // before it makes its dialog.
    TInterlockCheckDlg::SetBusMasterLookup([this] { return FMaster; });
  }
  void TearDown() override {
    TInterlockCheckDlg::SetBusMasterLookup({});
    DeviceClassTest::TearDown();
  }
  // Clears the field first, since it already shows a mask, and commits with Return.
  void Enter(TInterlockCheckDlg& dialog, const QString& text) {
    dialog.MaskEdit()->clear();
    QTest::keyClicks(dialog.MaskEdit(), text);
    QTest::keyClick(dialog.MaskEdit(), Qt::Key_Return);
  }
  // Returns the ticked node numbers in rising order and checks on the way that each check box
  // agrees with the dialog's own array, so a test that compares the list covers both.
  static std::vector<int> Ticked(const TInterlockCheckDlg& dialog) {
    std::vector<int> bits;
    for (int bit = 0; bit < kILNodeCount; ++bit) {
      EXPECT_EQ(dialog.Calculate()->item(bit, 1)->checkState() == Qt::Checked, dialog.UseArr()[bit]) << bit;
      if (dialog.UseArr()[bit]) bits.push_back(bit);
    }
    return bits;
  }
  TSecureBusMaster* FMaster = nullptr;
  RecordingUI FMessages;
};

TEST_F(InterlockWindow, WithoutBusMasterAssumesTheDefaultNodes) {
  TInterlockCheckDlg dialog;
  dialog.show();
  ASSERT_EQ(FMessages.Messages.size(), 1U);
  EXPECT_EQ(FMessages.Messages[0],
            "Please add NodeExistMask to your DVDevice.conf\r\nAssuming all nodes exist for now.");
  EXPECT_EQ(dialog.MaskToInt(), kDefaultNodeExistMask);
  EXPECT_EQ(dialog.MaskEdit()->text(), QString::number(kDefaultNodeExistMask));
  // These four nodes are not in the default mask, so they are marked as absent and painted grey,
  // while node 0 keeps no background at all.
  for (int bit : {12, 13, 14, 15}) {
    EXPECT_FALSE(dialog.Members()[bit].FExists);
    EXPECT_EQ(dialog.Overview()->item(bit, 0)->background().color(), QColor(0x80, 0x80, 0x80)) << bit;
  }
  EXPECT_EQ(dialog.Overview()->item(0, 0)->background().style(), Qt::NoBrush);
}

TEST_F(InterlockWindow, MaskTextTicksTheNodes) {
  TInterlockCheckDlg dialog;
  dialog.show();
  dialog.Pages()->setCurrentIndex(1);
  // 4097 is 4096 + 1, so bits 12 and 0.
  Enter(dialog, "4097");
  EXPECT_EQ(Ticked(dialog), (std::vector<int>{0, 12}));
  // The sign is dropped and the field rewritten: 5 is 4 + 1, so bits 2 and 0.
  Enter(dialog, "-5");
  EXPECT_EQ(dialog.MaskEdit()->text(), "5");
  EXPECT_EQ(Ticked(dialog), (std::vector<int>{0, 2}));
  // 1048576 is bit 20 alone. No node is ticked for it, and the ticks of the previous mask must be
  // gone.
  Enter(dialog, "1048576");
  EXPECT_TRUE(Ticked(dialog).empty());
  // Text that is not a number brings a message and leaves the ticks as they were, here none.
  Enter(dialog, "12a");
  EXPECT_EQ(FMessages.Messages.back(), "Number is not an integer");
  EXPECT_TRUE(Ticked(dialog).empty());
}

TEST_F(InterlockWindow, TicksByClickAndSpaceAndKeepsThemAcrossShowings) {
  TInterlockCheckDlg dialog;
  dialog.show();
  dialog.Pages()->setCurrentIndex(1);
  // Starts from no ticks, as the dialog opens with the mask of existing nodes.
  Enter(dialog, "0");
  QTableWidget* grid = dialog.Calculate();
  grid->setCurrentCell(3, 1);
  // Space toggles the check box of the current cell, and the mask text follows: node 3 gives 1 <<
  // 3 = 8.
  QTest::keyClick(grid, Qt::Key_Space);
  EXPECT_EQ(Ticked(dialog), std::vector<int>{3});
  EXPECT_EQ(dialog.MaskEdit()->text(), "8");
  dialog.hide();
  dialog.show();
  EXPECT_EQ(Ticked(dialog), std::vector<int>{3});  // not reset from the exist mask
}

TEST_F(InterlockWindow, ShowsEventsAndErrorsLiveWhileShown) {
  FakeAutomationLibrary library;
  FakeAutoDevice& master = library.AddDevice("SecureBusMaster");
  // The masks as bits: 0x7 lets nodes 0 to 2 exist, 0x5 signals an event at nodes 0 and 2, and
  // 0x40000 is an error at node 18.
  FakeAutomationLibrary::AddField(master, "Exist", vtInt, 0, 0x7FFFFFFF).Int = 0x7;
  FakeAutomationLibrary::AddField(master, "Signal", vtInt, 0, 0x7FFFFFFF).Int = 0x5;
  FakeAutomationLibrary::AddField(master, "Errors", vtInt, 0, 0x7FFFFFFF).Int = 0x40000;
  FakeAutomationLibrary::AddField(master, "Combi", vtInt, 0, 0x7FFFFFFF);
  library.Bind();
  ASSERT_NO_FATAL_FAILURE(ReadRegistry());
  Load(
      "<TSecureBusMaster Name='Master' DBDeviceName='SecureBusMaster'><TNodeExistMask DBFieldName='Exist'/>"
      "<TSignalEventMask DBFieldName='Signal'/><TNodeErrorMask DBFieldName='Errors'/>"
      "<TCombiEventMask DBFieldName='Combi'/></TSecureBusMaster>");
  // Set before the dialog is made, so that its lookup finds this master and reads the masks from
  // it.
  FMaster = &DevAs<TSecureBusMaster>("Master");
  // The count of registered message handlers, used to show that the dialog listens only while it
  // is shown: one more after show(), back to this number after hide().
  const int32_t before = DVDCMsgsEventCount();
  {
    TInterlockCheckDlg dialog;
    dialog.show();
    // With the exist mask configured there is no warning about assumed nodes.
    EXPECT_TRUE(FMessages.Messages.empty());
    EXPECT_EQ(dialog.MaskToInt(), 0x7);
    EXPECT_EQ(DVDCMsgsEventCount(), before + 1);
    // On opening, before any change: the current events and errors, from the first node on.
    EXPECT_EQ(dialog.Overview()->item(0, 1)->text(), "X");
    EXPECT_EQ(dialog.Overview()->item(2, 1)->text(), "X");
    EXPECT_EQ(dialog.Overview()->item(18, 2)->text(), "X");
    EXPECT_EQ(dialog.Overview()->verticalScrollBar()->value(), 0);
    QHeaderView* header = dialog.Overview()->horizontalHeader();
    // Both mark columns must be wide enough for their captions and end within the viewport, so
    // that no sideways scrolling is needed.
    for (int c = 1; c <= 2; ++c) {
      const QString caption = dialog.Overview()->horizontalHeaderItem(c)->text();
      EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(caption))
          << caption.toStdString();
      EXPECT_LE(header->sectionPosition(c) + header->sectionSize(c), dialog.Overview()->viewport()->width())
          << caption.toStdString() << " in sight";
    }
    test::SaveRender(dialog.grab().toImage(), "InterlockCheck");
    // A change of the combined mask arrives with only bit 0 set. The marks must still follow the
    // signal mask: node 2 keeps its X although the new value lacks it.
    dialog.AutomationEvent(nullptr, &ChangeMessage<int32_t>("SecureBusMaster", "Combi", 1, -1)->Rec);
    EXPECT_EQ(dialog.Overview()->item(0, 1)->text(), "X");
    EXPECT_EQ(dialog.Overview()->item(1, 1)->text(), "");
    EXPECT_EQ(dialog.Overview()->item(2, 1)->text(), "X");
    EXPECT_EQ(dialog.Overview()->item(18, 2)->text(), "X");
    dialog.hide();
    EXPECT_EQ(DVDCMsgsEventCount(), before);
  }
}

// Check frames bound to a device's Enabled field, tested in both directions: from the click to the
// device, and from the device's message back to the box.
class StateFrames : public DeviceClassTest {};

TEST_F(StateFrames, GlobalStateBoxSwitchesAndFollowsTheDetector) {
  FakeAutomationLibrary library;
  FakeAutoDevice& detector = library.AddDevice("Detector");
  FakeAutomationLibrary::AddField(detector, "Enabled", vtBool);
  FakeAutoDevice& af = library.AddDevice("Autofocus");
  FakeAutomationLibrary::AddField(af, "Enabled", vtBool);
  FakeAutomationLibrary::AddField(af, "Objective", vtInt, 0, 3);
  FakeAutomationLibrary::AddField(af, "ZSet", vtFloat, 0, 3);
  library.State().FinishAtOnce = true;
  library.Bind();
  ASSERT_NO_FATAL_FAILURE(ReadRegistry());
  Load(
      "<TDetector Name='Det' Label='Detector 1' DBDeviceName='Detector'><TEnabled "
      "DBFieldName='Enabled'/></TDetector>"
      "<TAutofocus Name='AF' DBDeviceName='Autofocus'><TEnabled DBFieldName='Enabled'/>"
      "<TAutofocusObjective DBFieldName='Objective'/><TAutofocusZSetPoint DBFieldName='ZSet'/></TAutofocus>");
  auto& device = DevAs<TDetector>("Det");
  std::unique_ptr<TDragCheckFrame> frame(CreateDragFrameGlobalState(device));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->ValueName(), "Global state");
  EXPECT_FALSE(frame->IsChecked());
  frame->show();
  QTest::mouseClick(frame->CheckBox(), Qt::LeftButton);
  // The write does not arrive within the click, so events are processed until the fake has seen
  // it.
  ASSERT_TRUE(EventsUntil([&] { return !WritesOf(library, "Enabled").empty(); }));
  EXPECT_EQ(WritesOf(library, "Enabled"), std::vector<std::string>{"True"});
  // The device switches the detector off: the box follows without writing.
  device.GetEnabled()->SetMessage(
      ChangeMessage<bool>("Detector", "Enabled", false, device.GetEnabled()->RequestID())->Rec);
  EXPECT_FALSE(frame->IsChecked());
  EXPECT_EQ(WritesOf(library, "Enabled").size(), 1U);

  auto& autofocus = DevAs<TAutofocus>("AF");
  std::unique_ptr<TDragCheckFrame> enable(CreateDragFrameAutofocusEnable(autofocus));
  ASSERT_NE(enable, nullptr);
  EXPECT_EQ(enable->ValueName(), "Turn on");
  enable->show();
  QTest::mouseClick(enable->CheckBox(), Qt::LeftButton);
  // This box acts through the instrument, so the recorded calls are checked here and not the
  // writes to the library.
  ASSERT_TRUE(EventsUntil([&] { return !FInstrument.AutofocusCalls.empty(); }));
  EXPECT_EQ(FInstrument.AutofocusCalls, std::vector<bool>{true});
  // Unlike the detector's, a switch-off coming from the autofocus device also reaches the
  // instrument, as a second call with false, besides clearing the box.
  autofocus.GetEnabled()->SetMessage(ChangeMessage<bool>("Autofocus", "Enabled", false, -1)->Rec);
  EXPECT_EQ(FInstrument.AutofocusCalls, (std::vector<bool>{true, false}));
  EXPECT_FALSE(enable->IsChecked());
}

}  // namespace
}  // namespace vsk::test
