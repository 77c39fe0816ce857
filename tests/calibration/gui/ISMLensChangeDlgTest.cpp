// The lens-change and array-alignment window on the automation tests' fake library: the safety
// mode around every showing and the refusal when the bus does not confirm it, the pages, the
// arrow keys and buttons that move the tilt mirror, the snapshot's folder check and the
// lens-focus indicator's pixels.

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>

#include <filesystem>

#include "calibration/gui/ISMLensChangeDlg.h"
#include "instrument/devices/ISMLens.h"
#include "tests/platform/TempFolder.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "tests/calibration/AlignCamera.h"
#include "tests/instrument/gui/InstrumentGuiFixture.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

const char* const kExchangeableLens =
    "<TISMLens Name=\"Lens\" DBDeviceName=\"ISMLensChanger\"><TPosition DBFieldName=\"Position\"/>"
    "<TAutomationField DBFieldName=\"Names\"/></TISMLens>";
const char* const kMotorizedLens =
    "<TISMMotorizedLens Name=\"Lens\" DBDeviceName=\"ISMLensChanger\"><TPosition DBFieldName=\"Position\"/>"
    "<TAutomationField DBFieldName=\"Names\"/><TMotorPosition DBFieldName=\"Motor\"/>"
    "<TLockPosition DBFieldName=\"Lock\"/></TISMMotorizedLens>";

// Holds the fake library's surroundings for one dialog. The callbacks set in Load capture this
// fixture and use its camera, clock and message list, so the dialog must not outlive those
// members.
class ISMLensChangeDlgTest : public SystemTest {
 protected:
  // The dialog is destroyed first and the device library next, before the base class clears up
  // what they were built on.
  void TearDown() override {
    FDialog.reset();
    FDVAI.reset();
    SystemTest::TearDown();
  }
  // The ISM group with tilt mirror, LEDs, wheels and the lens changer on 160 mm (or without the
  // array), and the secure-bus master.
  void Load(bool Array = true, bool Motorized = false) {
    // The order of the AddDevice calls matters: SafetyMode() finds the secure-bus master by its
    // index 1, right after the tilt mirror at 0. A device added ahead of it would make that method
    // read the wrong field.
    FakeAutomationLibrary& library = FFake.emplace();
    FakeAutoDevice& tilt = library.AddDevice("ISMTilt");
    // The mirror starts at X 100 and Y -50; the positions expected in the key and button test are
    // counted from here.
    FakeAutomationLibrary::AddField(tilt, "X", ::vtFloat, -5000, 5000).Float = 100;
    FakeAutomationLibrary::AddField(tilt, "Y", ::vtFloat, -5000, 5000).Float = -50;
    FakeAutomationLibrary::AddField(library.AddDevice("SecureBusMaster"), "SafetyMode", ::vtInt, 0, 3);
    FakeAutoDevice& led = library.AddDevice("PinholeLED");
    FakeAutomationLibrary::AddField(led, "InPath", ::vtBool);
    FakeAutomationLibrary::AddField(led, "Brightness", ::vtInt, 0, 10).Int = 4;
    FakeAutomationLibrary::AddField(library.AddDevice("AlignLED"), "Brightness", ::vtInt, 0, 10);
    FakeAutomationLibrary::AddField(library.AddDevice("GRX23"), "Enabled", ::vtBool).Bool = true;
    FakeAutoDevice& lens = library.AddDevice("ISMLensChanger");
    FakeAutomationLibrary::AddField(lens, "Position", ::vtInt, 0, 1);
    FakeAutomationLibrary::AddNames(lens, "Names", "Position", 0, {"ISM 160 mm", "ISM 125 mm"});
    // The extra fields exist only for the motorized variant, matching the two further elements in
    // its description.
    if (Motorized) {
      FakeAutomationLibrary::AddField(lens, "Motor", ::vtFloat, 0, 20).Float = 10;
      FakeAutomationLibrary::AddField(lens, "Lock", ::vtBool).Bool = true;
    }
    library.State().FinishAtOnce = true;
    // The fake is bound before the configuration is loaded, because the devices in the XML are
    // looked up in it. Each DBDeviceName and DBFieldName below has to match a name added above.
    library.Bind();
    LoadSystem(
        "<TMicControl Name=\"Control\"><TSecureBusMaster Name=\"Master\" DBDeviceName=\"SecureBusMaster\">"
        "<TSafetyMode DBFieldName=\"SafetyMode\"/></TSecureBusMaster></TMicControl>"
        "<TMOU Name=\"MOU\"><TConfocalUnit Name=\"CU\"><TPinholeLED Name=\"PLED\" "
        "DBDeviceName=\"PinholeLED\">"
        "<TEnabled DBFieldName=\"InPath\"/><TBrightness DBFieldName=\"Brightness\"/></TPinholeLED>"
        "</TConfocalUnit><TDetectionUnit Name=\"Detection\"><TDetectorGroupISM Name=\"Group\">"
        "<TTiltMirror Name=\"TM\" DBDeviceName=\"ISMTilt\"><TPositionX DBFieldName=\"X\"/>"
        "<TPositionY DBFieldName=\"Y\"/></TTiltMirror><TAlignmentLED Name=\"ALED\" DBDeviceName=\"AlignLED\">"
        "<TBrightness DBFieldName=\"Brightness\"/></TAlignmentLED>" +
        std::string(Array ? "<TGRX23ArrayAssembly Name=\"Assembly\"><TGRX23Array Name=\"Array\" "
                            "DBDeviceName=\"GRX23\"><TEnabled DBFieldName=\"Enabled\"/></TGRX23Array>"
                            + std::string(Motorized ? kMotorizedLens : kExchangeableLens) +
                            "</TGRX23ArrayAssembly>"
                          : "") +
        "</TDetectorGroupISM></TDetectionUnit></TMOU>");
    Sys().ClearError();  // the tree lacks the rest of an instrument
    FCamera.Connect("pinhole");
    FDialog = std::make_unique<TISMLensChangeDlg>();
    // Only the first camera role is filled; the dialog has to manage with null for the other
    // three.
    FDialog->Cameras = [this] { return TCameraRoles{&FCamera, nullptr, nullptr, nullptr}; };
    FDialog->OnAlignCreated = [this](TISMAlign& Align) {
      // Replaces the clock and the wait together: waiting just adds to FNow, so a wait of 500 from
      // time 0 ends at 500 without any real delay.
      Align.SetGUIWait({[this] { return FNow; }, [this](uint32_t Ms) { FNow += Ms; }});
    };
    FDialog->OnMessage = [this](const std::string& Text) { FMessages.push_back(Text); };
    // Notes the safety mode at the moment the lens choice is offered. FModeAtSelection keeps its
    // -1 if the dialog never gets that far, which is how the refusal is recognised.
    FDialog->OnLensSelection = [this] {
      FModeAtSelection = SafetyMode();
      return FChooseLens;
    };
  }
  int32_t SafetyMode() {
    return FFake->Read<int32_t>([](FakeAutomationState& s) { return s.Devices[1].Fields[0].Int; });
  }
  // Returns the writes of one device as "Field=Value" in their order and takes them off the
  // record. The next call thus reports only what came later, while the writes of other devices
  // stay.
  std::vector<std::string> Writes(const std::string& Device) {
    return FFake->Read<std::vector<std::string>>([&](FakeAutomationState& s) {
      std::vector<std::string> out;
      for (const FakeAutoWrite& w : s.Writes)
        if (w.Device == Device) out.push_back(w.Field + "=" + w.Value);
      // remove_if only moves the kept entries to the front; erase then cuts off the rest.
      s.Writes.erase(std::remove_if(s.Writes.begin(), s.Writes.end(),
                                    [&](const FakeAutoWrite& w) { return w.Device == Device; }),
                     s.Writes.end());
      return out;
    });
  }
  void Key(QWidget* Target, Qt::Key K) { QTest::keyClick(Target, K); }

  RecordingViews FViews;
  TAlignCamera FCamera;
  std::unique_ptr<TISMLensChangeDlg> FDialog;
  std::vector<std::string> FMessages;
  int32_t FModeAtSelection = -1;
  bool FChooseLens = true;
  uint64_t FNow = 0;
};

TEST_F(ISMLensChangeDlgTest, TheSafetyModeIsMaintenanceWithoutLaserWhileItRunsAndNormalAfter) {
  ASSERT_NO_FATAL_FAILURE(Load());
  FChooseLens = false;  // the user keeps the lens: nothing more happens
  FDialog->ShowAlignmentDlg(&Sys());
  EXPECT_EQ(FModeAtSelection, 1);
  EXPECT_EQ(SafetyMode(), 0);
  // The recorded sequence shows that the mode was really raised and put back; the final value 0
  // alone would also fit a mode that was never sent.
  EXPECT_EQ(Writes("SecureBusMaster"), (std::vector<std::string>{"SafetyMode=1", "SafetyMode=0"}));
  EXPECT_TRUE(FMessages.empty());
}

TEST_F(ISMLensChangeDlgTest, WithoutTheBusConfirmingTheModeNoLensIsChanged) {
  ASSERT_NO_FATAL_FAILURE(Load());
  // Without the secure-bus thread the mode is never sent, though the wait ends at once.
  FreeSecureBusMasterThread();
  FDialog->ShowAlignmentDlg(&Sys());
  // The thread is brought back before the first check, so a failing ASSERT below cannot leave the
  // later clean-up or the next test without it.
  CreateSecureBusMasterThread();
  EXPECT_EQ(FModeAtSelection, -1) << "no lens choice";
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_NE(FMessages[0].find("did not confirm the safety mode \"Maintenance without laser\""),
            std::string::npos);
  EXPECT_EQ(SafetyMode(), 0);
}

TEST_F(ISMLensChangeDlgTest, WithoutTheArrayTheWindowSaysSoAndRestoresTheMode) {
  // Leaves the array assembly, and the lens inside it, out of the configuration; the tilt mirror
  // and the LEDs are still there.
  ASSERT_NO_FATAL_FAILURE(Load(false));
  FDialog->ShowAlignmentDlg(&Sys());
  EXPECT_EQ(FMessages, std::vector<std::string>{"Missing SPAD array."});
  EXPECT_EQ(SafetyMode(), 0);
}

TEST_F(ISMLensChangeDlgTest, PagesKeysAndButtonsMoveTheTiltMirrorAndEveryShowingStartsOnPageOne) {
  ASSERT_NO_FATAL_FAILURE(Load());
  // Marks of an earlier use of the pinhole camera: a showing starts without them.
  FCamera.Selections().AddPoint({10, 10}, 3, 255, "PH", 1);
  FCamera.Selections().AddPoint({20, 20}, 3, 255, "Old", 1);
  // The checks live in a callback. Without this flag the test would pass unnoticed if the window
  // never appeared.
  bool ran = false;
  WhenModalNamed("ISMLensChangeDlg", [&](QWidget* Widget) {
    QWidget& Modal = *Widget;
    ran = true;
    EXPECT_EQ(FCamera.Selections().Count(), 0);
    EXPECT_EQ(FDialog->WizardPage(), TISMLensChangeDlg::wpStep1);
    EXPECT_EQ(SafetyMode(), 1);
    EXPECT_EQ(Modal.windowTitle(), "ISM magnification [, Exc. ]");
    EXPECT_EQ(FDialog->LblSelectedLens->text(), "Selected lens: ISM 160 mm");
    EXPECT_TRUE(FDialog->MemoHelpText->toPlainText().startsWith("1.  Open the lid of MOU3."));
    EXPECT_TRUE(FDialog->RbFine->isChecked());
    EXPECT_EQ(FDialog->BtnNext->text(), "Next");
    // Throws away the mirror's writes so far, so that the next call lists the key steps alone.
    Writes("ISMTilt");
    // Fine steps of 2 at f 160 mm; the keys never move the focus (which a widget takes only
    // once its window is active, which a loaded machine may show late).
    Modal.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Modal));
    FDialog->BtnNext->setFocus();
    // Up adds the fine step to Y, -50 + 2 = -48, and Left takes it from X, 100 - 2 = 98. The
    // second key goes to the help text, to show that the keys work whichever widget receives them.
    Key(FDialog->BtnNext, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), FDialog->BtnNext);
    Key(FDialog->MemoHelpText, Qt::Key_Left);
    EXPECT_EQ(Writes("ISMTilt"), (std::vector<std::string>{"Y=-48.000000", "X=98.000000"}));
    // Clicks near the left edge, on the button's indicator, because the middle of a wide radio
    // button may lie outside its clickable area.
    QTest::mouseClick(FDialog->RbCoarse, Qt::LeftButton, {}, QPoint(5, FDialog->RbCoarse->height() / 2));
    EXPECT_EQ(FDialog->AlignMethod(), TISMLensChange::amCoarse);
    // Qt normally uses arrow keys to move the selection within a group of radio buttons. Here the
    // key must step the mirror and leave the choice alone.
    Key(FDialog->RbCoarse, Qt::Key_Right);
    EXPECT_TRUE(FDialog->RbCoarse->isChecked()) << "the arrow key is no radio-button move";
    QTest::mouseClick(FDialog->BtnDown, Qt::LeftButton);
    // The coarse step is 38 and counts on from the fine moves: X goes from 98 to 136 and Y from
    // -48 to -86.
    EXPECT_EQ(Writes("ISMTilt"), (std::vector<std::string>{"X=136.000000", "Y=-86.000000"}));
    // Next measures the pinhole and turns to the alignment page.
    QTest::mouseClick(FDialog->BtnNext, Qt::LeftButton);
    EXPECT_EQ(FDialog->WizardPage(), TISMLensChangeDlg::wpStep2);
    EXPECT_EQ(FDialog->BtnNext->text(), "Done");
    EXPECT_GT(FDialog->MemoDebug->count(), 0) << "the measurement's outcome";
    EXPECT_TRUE(FDialog->LblLensGuide->isVisibleTo(&Modal)) << "an exchangeable lens";
    EXPECT_TRUE(FDialog->TimerFindSpots->isActive());
    QTest::mouseClick(FDialog->BtnNext, Qt::LeftButton);
    EXPECT_FALSE(Modal.isVisible()) << "Done closes";
    // Checked while still in the callback: the mode is already back when the click on "Done"
    // returns, not only once ShowAlignmentDlg has ended.
    EXPECT_EQ(SafetyMode(), 0);
  });
  FDialog->ShowAlignmentDlg(&Sys());
  EXPECT_TRUE(ran);
  EXPECT_FALSE(FDialog->TimerFindSpots->isActive());
  EXPECT_EQ(SafetyMode(), 0);
  // A second showing starts again on page 1 with the fine step.
  WhenModalNamed("ISMLensChangeDlg", [&](QWidget* Modal) {
    EXPECT_EQ(FDialog->WizardPage(), TISMLensChangeDlg::wpStep1);
    // The first showing was left on the coarse step, so this fails if the choice is carried over
    // to the next one.
    EXPECT_EQ(FDialog->AlignMethod(), TISMLensChange::amFine);
    EXPECT_EQ(FDialog->BtnNext->text(), "Next");
    // No folder has been entered yet, so the handler has to report that and not try to write a
    // picture.
    FDialog->BtnSnapImageClick();
    EXPECT_EQ(FMessages, std::vector<std::string>{"Select a folder for saving images first."});
    Modal->close();
  });
  FDialog->ShowAlignmentDlg(&Sys());
  EXPECT_EQ(SafetyMode(), 0) << "also after the close box";
}

TEST_F(ISMLensChangeDlgTest, TheIndicatorTakesTheStylesColourAndTheShapesAlpha) {
  ASSERT_NO_FATAL_FAILURE(Load());
  const QImage& arrow = FDialog->BmpArrow();
  const QImage& ok = FDialog->BmpOK();
  const int w = arrow.width();
  // Some pixel inside the arrow and one outside, to compare against.
  QPoint inside(-1, -1);
  // Looks for an opaque pixel whose mirror image is clear; a pixel opaque on both sides could not
  // tell the two directions apart. The outer condition ends the search after the first hit, as the
  // break leaves only the inner loop.
  for (int y = 0; y < arrow.height() && inside.x() < 0; ++y)
    for (int x = 0; x < w / 2; ++x)
      if (qAlpha(arrow.pixel(x, y)) == 255 && qAlpha(arrow.pixel(w - 1 - x, y)) == 0) {
        inside = {x, y};
        break;
      }
  // Stops here if no such pixel exists, since (-1, -1) is no valid position for the reads below.
  ASSERT_GE(inside.x(), 0);
  struct Case {
    TIndicatorStyle Style;
    bool Direction;
    QRgb Colour;
  } cases[] = {{isArrowRed, true, qRgb(255, 0, 0)}, {isArrowYellow, false, qRgb(255, 165, 0)}};
  for (const Case& c : cases) {
    FDialog->DrawArrow(c.Style, c.Direction);
    const QImage& shown = FDialog->LensGuidePicture();
    // With Direction true the arrow is shown as stored, otherwise mirrored left to right. In a
    // picture 40 wide, for example, a pixel at x = 5 then appears at 40 - 1 - 5 = 34.
    const QPoint at = c.Direction ? inside : QPoint(w - 1 - inside.x(), inside.y());
    EXPECT_EQ(shown.pixel(at), qRgba(qRed(c.Colour), qGreen(c.Colour), qBlue(c.Colour), 255));
    const QPoint other = c.Direction ? QPoint(w - 1 - inside.x(), inside.y()) : inside;
    EXPECT_EQ(qAlpha(shown.pixel(other)), 0) << "mirrored only for the other direction";
    EXPECT_TRUE(FDialog->ImageLensGuide->isVisibleTo(FDialog.get()));
  }
  FDialog->DrawArrow(isOK, false);
  const QImage& shown = FDialog->LensGuidePicture();
  int opaque = 0;
  for (int y = 0; y < ok.height(); ++y)
    for (int x = 0; x < ok.width(); ++x) {
      // The OK shape carries its coverage in the green channel, inverted: white with green 255
      // gives alpha 0, and green 128 gives 255 - 128 = 127.
      ASSERT_EQ(qAlpha(shown.pixel(x, y)), 255 - qGreen(ok.pixel(x, y)));
      if (qAlpha(shown.pixel(x, y)) > 0) {
        // The alpha bits are masked out because they vary from pixel to pixel, while the colour
        // must be the same wherever something is visible.
        EXPECT_EQ(shown.pixel(x, y) & 0xFFFFFF, qRgb(0, 128, 0) & 0xFFFFFF);
      }
      // The letters' green of 128 leaves them half opaque.
      if (qAlpha(shown.pixel(x, y)) == 127) ++opaque;
    }
  EXPECT_GT(opaque, 200) << "the letters";
  EXPECT_EQ(qAlpha(shown.pixel(1, 1)), 0) << "the white around them is clear";
}


// A motorized lens needs no holder to slide and no focus screw: other help, no lens-distance
// measurement on page 2, and on closing the motor is unlocked again.
TEST_F(ISMLensChangeDlgTest, AMotorizedLensIsAlignedWithoutTheFocusScrewAndUnlockedOnClosing) {
  ASSERT_NO_FATAL_FAILURE(Load(true, true));
  // The dialog finds the lens through the system, so the test searches the device list by type to
  // reach the same object.
  TISMMotorizedLens* lens = nullptr;
  for (TDevice* device : Sys().AllDeviceList())
    if (auto* motorized = dynamic_cast<TISMMotorizedLens*>(device)) lens = motorized;
  ASSERT_NE(lens, nullptr);
  // Locked beforehand, so that the unlocked state at the end can only come from the dialog.
  lens->SetMotorPositionLocked(true);
  bool ran = false;
  WhenModalNamed("ISMLensChangeDlg", [&](QWidget* Widget) {
    ran = true;
    EXPECT_EQ(FDialog->MemoHelpText->toPlainText().toStdString(),
              "1.  Open the lid of MOU3.\n2.  Exchange the lens.\n3.  Close the lid of MOU3.\n4.  Press \"Next\".");
    QTest::mouseClick(FDialog->BtnNext, Qt::LeftButton);
    EXPECT_EQ(FDialog->WizardPage(), TISMLensChangeDlg::wpStep2);
    EXPECT_TRUE(FDialog->MemoHelpText->toPlainText().startsWith(
        "1.  Use the arrow buttons or the keyboard's arrow keys to align the center of the array to the red cross."));
    EXPECT_TRUE(FDialog->MemoHelpText->toPlainText().endsWith("2.  Press \"Done\"."));
    EXPECT_FALSE(FDialog->LblLensGuide->isVisibleTo(Widget));
    EXPECT_FALSE(FDialog->TimerFindSpots->isActive()) << "no lens distance to measure";
    // Still locked on page 2, which places the unlocking at the closing of the window and not at
    // the change of page.
    EXPECT_TRUE(lens->GetMotorPositionLocked());
    QTest::mouseClick(FDialog->BtnNext, Qt::LeftButton);
  });
  FDialog->ShowAlignmentDlg(&Sys());
  EXPECT_TRUE(ran);
  EXPECT_FALSE(lens->GetMotorPositionLocked());
  EXPECT_EQ(SafetyMode(), 0);
}

// On page 2 of an exchangeable lens the lens distance is measured every 500 ms; a picture without
// the array's spots says why in the debug list, hides the indicator and tries again. A snapshot
// goes into the chosen folder.
TEST_F(ISMLensChangeDlgTest, TheLensDistanceIsRetriedAfterAFailedMeasurementAndSnapshotsAreSaved) {
  ASSERT_NO_FATAL_FAILURE(Load());
  TempFolder folder;
  bool ran = false;
  WhenModalNamed("ISMLensChangeDlg", [&](QWidget* Widget) {
    ran = true;
    QTest::mouseClick(FDialog->BtnNext, Qt::LeftButton);
    ASSERT_EQ(FDialog->WizardPage(), TISMLensChangeDlg::wpStep2);
    EXPECT_EQ(FDialog->TimerFindSpots->interval(), 500);
    ASSERT_TRUE(FDialog->TimerFindSpots->isActive());
    // Empties the list, which may hold the pinhole measurement's lines, so that items 0 and 1
    // belong to the attempt started next.
    FDialog->MemoDebug->clear();
    // Calls the timer's handler directly instead of waiting for the 500 ms to pass.
    FDialog->TimerFindSpotsTimer();
    ASSERT_GE(FDialog->MemoDebug->count(), 2);
    EXPECT_EQ(FDialog->MemoDebug->item(0)->text(), "Find spots failed:");
    EXPECT_FALSE(FDialog->MemoDebug->item(1)->text().isEmpty());
    EXPECT_FALSE(FDialog->LblLensGuide->isVisibleTo(Widget));
    // A failed attempt must leave the timer running, or the indicator would never come back after
    // a single bad picture.
    EXPECT_TRUE(FDialog->TimerFindSpots->isActive()) << "the next try";
    FDialog->EditDebugFolder->setText(QString::fromStdString(folder.Path().string()));
    FDialog->BtnSnapImageClick();
    int snaps = 0;
    // Counts only non-empty .bmp files whose name begins with the prefix (rfind from position 0
    // matches at the start alone). One click must give exactly one.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
      if (entry.path().filename().string().rfind("Snap_Manual_", 0) == 0 && entry.path().extension() == ".bmp" &&
          std::filesystem::file_size(entry.path()) > 0)
        ++snaps;
    EXPECT_EQ(snaps, 1);
    EXPECT_TRUE(FMessages.empty());
    QTest::mouseClick(FDialog->BtnNext, Qt::LeftButton);
  });
  FDialog->ShowAlignmentDlg(&Sys());
  EXPECT_TRUE(ran);
  // Closing the window has to stop the measurement as well; otherwise the timer would go on firing
  // on a hidden dialog.
  EXPECT_FALSE(FDialog->TimerFindSpots->isActive());
}

}  // namespace
}  // namespace vsk::test
