// The TCSPC settings window driven by keys and clicks: against the Zentavosk driver on the TCSPC
// library's simulated unit (what the unit received is read back from it), against the simulated
// TCSPC device of the simulator mode, and against a test driver for CFD inputs and refusals.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "devices/SimulationTCSPC.h"
#include "devices/ZentavoskDevice.h"
#include "devices/gui/TCSPCSettingsWin.h"
#include "foundation/SettingsManager.h"
#include "tests/devices/FakeDrivers.h"
#include "tests/devices/ZvlibSimUnit.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

// Drives the settings window through real key and mouse events and then compares three places:
// what the widgets show, what the device's channel objects hold, and what the simulated unit or
// test driver was last told. SettingsWindow ties a device to a window, handing it callbacks that
// read flags and a private settings store. Tests set those flags before showing the window, or
// change them later to see the count-rate refresh pick them up. Settings reach the simulated unit
// through a queue, so its registers and debug text are read through fixture helpers that wait for
// it first.
constexpr unsigned kLevelReg = 0x228, kEdgeReg = 0x22C, kOffsetReg = 0x230, kDeadTimeReg = 0x280;

// Types the text into the edit (replacing what it shows) and presses Enter.
void Enter(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// Steps a drop-down list to the item as the user does, with the arrow keys (each step picks
// the item it reaches).
void Choose(QComboBox* list, const QString& item) {
  // findText gives -1 for an item that is not listed. The fatal assertion then ends only this
  // helper, and the calling test runs on with the list unchanged.
  const int target = list->findText(item);
  ASSERT_GE(target, 0) << item.toStdString();
  // The distance is taken once, before any key is sent, because a step can make the window set the
  // list back, as it does when a device refuses a value. From "16" (index 4) to "4" (index 2) it
  // is -2, so Up is pressed twice and 8 is picked on the way.
  const int steps = target - list->currentIndex();
  for (int i = 0; i < std::abs(steps); ++i) QTest::keyClick(list, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
}

// Clicks a check box on its indicator (a click beside its text does not reach the box).
void ClickBox(QCheckBox* box) {
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

std::vector<QString> Items(const QComboBox* list) {
  std::vector<QString> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(list->itemText(i));
  return items;
}

// The window on a device, with the start-up's flags set by the test and a settings store of its
// own.
class SettingsWindow {
 public:
  explicit SettingsWindow(TTCSPCDevice* device) : FDevice(device), Store(Folder.Path() / "settings.xml") {
    TTCSPCSettingsInputs inputs;
    // The callbacks hold this and read the members when called, so a flag changed after
    // construction is seen the next time the window asks. The object must therefore stay at its
    // address for as long as the window lives.
    inputs.ActiveTCSPC = [this] { return FDevice; };
    inputs.HasGalvoScanner = [this] { return Galvo; };
    inputs.GalvoPathInUse = [this] { return GalvoPath; };
    inputs.ExternalSync = [this] { return ExtSync; };
    inputs.Settings = [this] { return &Store; };
    Win = std::make_unique<TTCSPCSettingsWin>(std::move(inputs));
  }
  bool Show() {
    Win->show();
    // Handles events until the window is exposed and returns as soon as it is; the ten minutes
    // only bound a very slow machine. On a timeout the result is false, so callers assert on it.
    return QTest::qWaitForWindowExposed(Win.get(), 600000);
  }
  int64_t Array(const char* name, int32_t i) {
    auto* a =
        dynamic_cast<TIntArraySetting*>(Store.GetSettingsObject(Store.GetSettingsHandle("TCSPC", name)));
    // A setting that is not an integer array makes the cast null. The fallback is a number no test
    // expects, so a missing or wrongly typed setting fails the comparison instead of passing as 0.
    return a != nullptr ? a->GetValues(i) : -999999;
  }
  int64_t Integer(const char* name) {
    return Store.GetInteger(Store.GetSettingsHandle("TCSPC", name), -999999);
  }

  TTCSPCDevice* FDevice;
  bool Galvo = false, GalvoPath = false, ExtSync = false;
  // The order of these members matters. Folder comes before Store, whose file path is built from
  // it, and Win comes last so that it is destroyed first, while the store and flags its callbacks
  // read still exist.
  test::TempFolder Folder;
  TSettingsManager Store;
  std::unique_ptr<TTCSPCSettingsWin> Win;
};

class TCSPCSettingsOnZvlib : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs, so it has to cope with W
    // being null.
    ASSERT_TRUE(Unit.Ready()) << Unit.Problem();
    ASSERT_TRUE(Dev.Connect(0, T3)) << Dev.LastError();
    W = std::make_unique<SettingsWindow>(&Dev);
  }
  void TearDown() override {
    // The window goes before the disconnect, so its count-rate timer can no longer ask a device
    // that is being closed.
    W.reset();
    Dev.Disconnect();
  }
  TTCSPCSettingsWin& Win() { return *W->Win; }
  // What the unit was last told, once the settings queued by the window have reached it.
  uint32_t Written(uint32_t reg) {
    // Without this wait the register could still hold the command before the one under test.
    Dev.WaitForUnit();
    return Unit.LastCommand(reg);
  }
  std::string DebugInfo() {
    Dev.WaitForUnit();
    return Unit.DebugInfo();
  }

  test::ZvlibSimUnit Unit;
  TZentavoskDevice Dev;
  std::unique_ptr<SettingsWindow> W;
};

TEST_F(TCSPCSettingsOnZvlib, ListsTheInputsAndEditsTheChosenOne) {
  ASSERT_TRUE(W->Show());
  // Five channels but four list entries: channel 0 is the sync input, which has its own controls,
  // so "Ch 1" is channel object 1.
  ASSERT_EQ(Dev.GetNumChannels(), 5);
  EXPECT_EQ(Items(Win().ChooseChan), (std::vector<QString>{"Ch 1", "Ch 2", "Ch 3", "Ch 4"}));
  EXPECT_EQ(Win().CurChan, 1);
  // This caption and the edit beside it depend on the kind of input: an edge list for level
  // triggers, a zero-cross edit for CFD inputs.
  EXPECT_EQ(Win().ZeroEdge->text(), "Edge");
  EXPECT_TRUE(Win().EdgeEdit->isVisible());
  EXPECT_FALSE(Win().ZeroCrossEdit->isVisible());
  EXPECT_TRUE(Win().DeadTimeEdit->isVisible());

  Choose(Win().ChooseChan, "Ch 2");
  EXPECT_EQ(Win().CurChan, 2);
  // Channel object 2 is the library's input 1, selector 2 on the unit.
  Enter(Win().LevelEdit, "5000");
  EXPECT_EQ(Win().LevelEdit->text(), "1200");
  EXPECT_EQ(Dev.Channel(2)->TriggerLevel(), 1200);
  // The selector is in the low half and the level in the high half. The level is the clamped 1200,
  // not the 5000 typed.
  EXPECT_EQ(Written(kLevelReg), 2u | (1200u << 16));
  EXPECT_EQ(Dev.Channel(1)->TriggerLevel(), 100) << "the other inputs keep theirs";

  Enter(Win().OffsetEdit, "250");
  EXPECT_EQ(Win().OffsetEdit->text(), "250");
  EXPECT_EQ(Written(kOffsetReg), 2u | (50u << 16)) << "250 ps in steps of 5 ps";
  Enter(Win().DeadTimeEdit, "500");
  EXPECT_EQ(Win().DeadTimeEdit->text(), "800") << "raised to the unit's least dead time";
  // The dead time is packed the other way round, with the value low and the selector high: 800 in
  // steps of 5 is 160.
  EXPECT_EQ(Written(kDeadTimeReg), 160u | (2u << 16));

  Choose(Win().EdgeEdit, "Falling");
  EXPECT_EQ(Dev.Channel(2)->TriggerEdgeRising(), 0);
  // A falling edge is a 0 in the high half, so only the selector is left.
  EXPECT_EQ(Written(kEdgeReg), 2u);

  // Back on the first input, its own values show.
  Choose(Win().ChooseChan, "Ch 1");
  EXPECT_EQ(Win().LevelEdit->text(), "100");
  EXPECT_EQ(Win().EdgeEdit->currentText(), "Rising");
}

TEST_F(TCSPCSettingsOnZvlib, EditsTakeOnlyWholeNumbers) {
  ASSERT_TRUE(W->Show());
  QLineEdit* edit = Win().LevelEdit;
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"abc", ""}, {"-", "-"}, {"-12", "-12"}, {"12-", "12"}, {"1.5", "15"}, {"7 x", "7 "}};
  // The keys arrive one at a time and each unsuitable one is dropped, so "1.5" becomes "15" and
  // the minus of "12-" is lost, while a trailing space stays. No case presses Enter, so the stored
  // level is still 100 for the check after the loop.
  for (const auto& c : cases) {
    edit->clear();
    QTest::keyClicks(edit, c.typed);
    EXPECT_EQ(edit->text().toStdString(), c.shown) << c.typed;
  }
  // What is not a number falls back to the stored value.
  edit->setText("-");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(edit->text(), "100");
}

TEST_F(TCSPCSettingsOnZvlib, SyncControlsAndDividerAreTheUnits) {
  ASSERT_TRUE(W->Show());
  EXPECT_EQ(Win().SyncLevelEdit->text(), "-100");
  EXPECT_EQ(Win().SyncEdgeEdit->currentText(), "Falling");
  EXPECT_EQ(Items(Win().ChooseSyncDiv), (std::vector<QString>{"1", "2", "4", "8", "16"}));
  EXPECT_EQ(Win().ChooseSyncDiv->currentText(), "16");

  Choose(Win().ChooseSyncDiv, "4");
  EXPECT_EQ(Dev.GetValue(dpSyncDiv), 4);
  // The space after the 4 keeps a longer number that starts with 4 from matching.
  EXPECT_NE(DebugInfo().find("Sync Divider: 4 "), std::string::npos) << DebugInfo();
  EXPECT_EQ(Win().ChooseSyncDiv->currentText(), "4");

  Enter(Win().SyncLevelEdit, "-300");
  // The level travels as a 16-bit two's complement number: -300 becomes 65236 in the high half.
  // The low half is 0, the selector of the sync input.
  EXPECT_EQ(Written(kLevelReg), static_cast<uint32_t>(static_cast<uint16_t>(-300)) << 16);
  Choose(Win().SyncEdgeEdit, "Rising");
  EXPECT_EQ(Written(kEdgeReg), 1u << 16);
}

TEST_F(TCSPCSettingsOnZvlib, T2ModeReinitialisesTheUnitAndSwitchesTheSyncOff) {
  ASSERT_TRUE(W->Show());
  EXPECT_FALSE(Win().IsT2Mode->isChecked());
  ClickBox(Win().IsT2Mode);
  EXPECT_EQ(Dev.MeasMode(), T2);
  EXPECT_NE(DebugInfo().find("in mode: 2 = MODE_T2"), std::string::npos) << DebugInfo();
  EXPECT_FALSE(Dev.Channel(0)->GetEnabled());
  EXPECT_TRUE(Win().IsT2Mode->isChecked());
  ClickBox(Win().IsT2Mode);
  EXPECT_EQ(Dev.MeasMode(), T3);
  EXPECT_NE(DebugInfo().find("in mode: 3 = MODE_T3"), std::string::npos) << DebugInfo();
  EXPECT_FALSE(Win().IsT2Mode->isChecked());
}

TEST(TCSPCSettingsOnTestDriver, ModeSwitchReinitialisesThenSwitchesTheSync) {
  test::FakeTCSPC dev;
  ASSERT_TRUE(dev.Connect(0, T3));
  SettingsWindow w(&dev);
  ASSERT_TRUE(w.Show());
  // Drops the calls made by connecting and opening the window, so that only those of the two
  // clicks are compared.
  dev.Calls.clear();
  ClickBox(w.Win->IsT2Mode);
  ClickBox(w.Win->IsT2Mode);
  std::vector<std::string> calls;
  for (const std::string& c : dev.Calls)
    if (c.rfind("Rate", 0) != 0) calls.push_back(c);  // the count-rate refresh may come between
  // The lists are compared in order, so switching the sync before the ReInit would fail here.
  // Going back to T3 must enable channel 0 again.
  EXPECT_EQ(calls, (std::vector<std::string>{"ReInit", "SetChannel 0 paEnabled 0", "ReInit",
                                             "SetChannel 0 paEnabled 1"}));
  EXPECT_EQ(dev.MeasMode(), T3);
}

TEST_F(TCSPCSettingsOnZvlib, CountRatesRefreshWhileShownOnly) {
  ASSERT_TRUE(W->Show());
  EXPECT_TRUE(Win().CountrateTimer->isActive());
  // The rows come from the timer, not from opening the window, so the test waits for them: one for
  // the sync and one for each of the four inputs.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Win().Chans->count() == 5; }, 600000));
  EXPECT_EQ(Win().Chans->item(0)->text(), "0: 40000000");
  EXPECT_EQ(Win().Chans->item(1)->text(), "1: 100000");
  Win().close();
  EXPECT_FALSE(Win().CountrateTimer->isActive());
}

TEST_F(TCSPCSettingsOnZvlib, TovaselOffsetsWithTheGalvoPathInUse) {
  W->Galvo = true;
  W->GalvoPath = true;
  // Set before the window opens. With the scanner in the beam, the device's offset is taken as the
  // one with Tovasel, and the other is derived from it: 5000 less the difference of 4000 gives
  // 1000.
  Dev.Channel(0)->SetValue(paChanOffset, 5000);
  ASSERT_TRUE(W->Show());
  test::SaveRender(test::Grab(Win()), "tcspc_settings_galvo");
  EXPECT_EQ(Win().SyncOffsetLabel->text(), "Offset without Tovasel");
  EXPECT_TRUE(Win().SyncTovaselOffsetEdit->isVisible());
  EXPECT_FALSE(Win().SyncOffsetEdit->isEnabled());
  EXPECT_TRUE(Win().SyncTovaselOffsetEdit->isEnabled());
  EXPECT_EQ(Win().SyncOffsetEdit->text(), "1000");
  EXPECT_EQ(Win().SyncTovaselOffsetEdit->text(), "5000");
  EXPECT_EQ(Win().OffsetDiffEdit->text(), "4000");

  QTest::mouseClick(Win().Button1, Qt::LeftButton);
  // The offset without the scanner is what gets stored, although the device is running with 5000.
  // The difference is stored separately, so either offset can be worked out again.
  EXPECT_EQ(W->Array("Offset", 0), 1000);
  EXPECT_EQ(W->Integer("TovaselOffset"), 4000);
  EXPECT_EQ(W->Array("TriggerLevel", 0), -100);
  EXPECT_EQ(W->Array("TriggerLevel", 1), 100);
  EXPECT_EQ(W->Array("DeadTime", 4), 0);

  // A new difference moves the offset applied with the scanner in the beam.
  Enter(Win().OffsetDiffEdit, "3000");
  // The offset without the scanner stays at 1000, so the new difference gives 1000 + 3000 = 4000,
  // sent as 800 steps of 5 for selector 0.
  EXPECT_EQ(Dev.Channel(0)->Offset(), 4000);
  EXPECT_EQ(Written(kOffsetReg), 800u << 16);
  EXPECT_EQ(Win().SyncTovaselOffsetEdit->text(), "4000");
  EXPECT_EQ(Win().SyncOffsetDiff, 3000);
  // The offset with the scanner, typed, keeps the one without.
  Enter(Win().SyncTovaselOffsetEdit, "6000");
  EXPECT_EQ(Dev.Channel(0)->Offset(), 6000);
  EXPECT_EQ(Win().OffsetDiffEdit->text(), "5000");
  // The offset without the scanner cannot be typed while it is in the beam.
  Enter(Win().SyncOffsetEdit, "1");
  EXPECT_EQ(Dev.Channel(0)->Offset(), 6000);
}

TEST_F(TCSPCSettingsOnZvlib, OffsetWithoutTheGalvoPathAndTheRefreshOfTheFlags) {
  W->Galvo = true;
  ASSERT_TRUE(W->Show());
  EXPECT_TRUE(Win().SyncOffsetEdit->isEnabled());
  Enter(Win().SyncOffsetEdit, "1000");
  EXPECT_EQ(Dev.Channel(0)->Offset(), 1000);
  EXPECT_EQ(Written(kOffsetReg), 200u << 16);
  // With the scanner fitted but out of the beam, the sum runs the other way: the device holds the
  // offset without it, and 1000 + 4000 is shown for the other.
  EXPECT_EQ(Win().SyncTovaselOffsetEdit->text(), "5000");

  // The count-rate refresh notices the path and the external sync changing.
  W->GalvoPath = true;
  W->ExtSync = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Win().SyncOffsetEdit->isEnabled(); }, 600000));
  EXPECT_EQ(Win().GroupBox1->title(), "Sync Settings (ext.)");
  // The device's offset has not changed, only its meaning: 1000 now counts as the offset with the
  // scanner, so the one without becomes 1000 - 4000 = -3000.
  EXPECT_EQ(Win().SyncTovaselOffsetEdit->text(), "1000");
  EXPECT_EQ(Win().SyncOffsetEdit->text(), "-3000");
}

TEST_F(TCSPCSettingsOnZvlib, WithoutGalvoScannerThereIsOneSyncOffset) {
  ASSERT_TRUE(W->Show());
  EXPECT_EQ(Win().SyncOffsetLabel->text(), "Offset");
  // The list type is spelled out because labels and edits have different pointer types, from which
  // a plain braced list could not deduce a common one.
  for (QWidget* w : std::initializer_list<QWidget*>{Win().SyncOffsetTovaselLabel, Win().SyncTovaselOffsetEdit,
                                                    Win().SyncOffsetDiffLabel, Win().OffsetDiffEdit})
    EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
}

TEST_F(TCSPCSettingsOnZvlib, ExternalSyncKeepsItsOwnOffsetAndSavesNoSyncOffset) {
  W->ExtSync = true;
  // Registered and filled before the window is shown, so that it finds a stored offset to start
  // from.
  W->Store.SetInteger(W->Store.RegisterInteger("TCSPC", "ExtSyncOffset", 0), 77);
  ASSERT_TRUE(W->Show());
  EXPECT_EQ(Win().GroupBox1->title(), "Sync Settings (ext.)");
  EXPECT_EQ(Win().ExtSyncOffset, 77);
  Enter(Win().SyncOffsetEdit, "1500");
  EXPECT_EQ(Win().ExtSyncOffset, 1500);
  QTest::mouseClick(Win().Button1, Qt::LeftButton);
  EXPECT_EQ(W->Integer("ExtSyncOffset"), 1500);
  EXPECT_EQ(W->Array("Offset", 0), 0) << "the sync offset is not stored with external sync";
  EXPECT_EQ(W->Array("TriggerLevel", 0), -100);
}

TEST_F(TCSPCSettingsOnZvlib, ApplyToAllCopiesLevelsAndDeadTimeAfterTheQuestion) {
  ASSERT_TRUE(W->Show());
  Choose(Win().ChooseChan, "Ch 3");
  Enter(Win().LevelEdit, "-250");
  Enter(Win().DeadTimeEdit, "1000");
  Enter(Win().OffsetEdit, "400");
  Choose(Win().EdgeEdit, "Falling");

  QString asked;
  // The handler has to be set up before the click, because the question is modal and the click
  // does not return until it has been answered.
  test::WhenModalShown([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    asked = box->text();
    box->button(QMessageBox::No)->click();
  });
  QTest::mouseClick(Win().ApplyAllButton, Qt::LeftButton);
  EXPECT_EQ(asked, "Do you really want to set these Parameter (Levels and DeadTime) to all channels?");
  EXPECT_EQ(Dev.Channel(1)->TriggerLevel(), 100);

  test::WhenModalShown([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); });
  QTest::mouseClick(Win().ApplyAllButton, Qt::LeftButton);
  // Channel 3 is left out as the source. It holds an offset of 400, so the zeros expected below
  // show that the offset was not copied.
  for (int i : {1, 2, 4}) {
    EXPECT_EQ(Dev.Channel(i)->TriggerLevel(), -250) << i;
    EXPECT_EQ(Dev.Channel(i)->TriggerEdgeRising(), 0) << i;
    EXPECT_EQ(Dev.Channel(i)->DeadTime(), 1000) << i;
    EXPECT_EQ(Dev.Channel(i)->Offset(), 0) << i << ": offsets stay";
  }
  EXPECT_EQ(Dev.Channel(0)->TriggerLevel(), -100) << "the sync input is no input channel";
  // The last input got it last: the unit's last commands are for selector 4.
  EXPECT_EQ(Written(kDeadTimeReg), 200u | (4u << 16));
}

// The same value mappings on the simulator mode's TCSPC device.
TEST(TCSPCSettingsOnSimulator, ValuesAreClampedByTheSimulatedDevice) {
  TSimulationTCSPC dev;
  ASSERT_TRUE(dev.Connect(1, T3));
  SettingsWindow w(&dev);
  ASSERT_TRUE(w.Show());
  TTCSPCSettingsWin& win = *w.Win;
  EXPECT_EQ(win.ChooseChan->count(), 6);
  Choose(win.ChooseChan, "Ch 6");
  Enter(win.LevelEdit, "-5000");
  EXPECT_EQ(win.LevelEdit->text(), "-1200");
  EXPECT_EQ(dev.Channel(6)->TriggerLevel(), -1200);
  Enter(win.DeadTimeEdit, "200000");
  EXPECT_EQ(win.DeadTimeEdit->text(), "160000");
  Enter(win.OffsetEdit, "123456");
  EXPECT_EQ(win.OffsetEdit->text(), "99999");
  Choose(win.ChooseSyncDiv, "2");
  EXPECT_EQ(dev.GetValue(dpSyncDiv), 2);
  // Switching the mode before saving means that the values stored below have also come through
  // that switch.
  ClickBox(win.IsT2Mode);
  EXPECT_EQ(dev.MeasMode(), T2);
  QTest::mouseClick(win.Button1, Qt::LeftButton);
  // The stored values are the clamped ones, not those typed.
  EXPECT_EQ(w.Array("TriggerLevel", 6), -1200);
  EXPECT_EQ(w.Array("DeadTime", 6), 160000);
  EXPECT_EQ(w.Array("Offset", 6), 99999);
}

TEST(TCSPCSettingsOnTestDriver, CFDInputsShowTheirZeroCrossAndLevel) {
  test::FakeTCSPC dev;
  // These properties decide which controls appear. Without one for the dead time, its edit and
  // label are hidden.
  dev.Props = {cpHasCFD, cpHasOffset};
  ASSERT_TRUE(dev.Connect(0, T3));
  dev.Channel(1)->SetValue(paCFDZeroCross, 7);
  SettingsWindow w(&dev);
  ASSERT_TRUE(w.Show());
  TTCSPCSettingsWin& win = *w.Win;
  EXPECT_EQ(win.ZeroEdge->text(), "ZeroCross");
  EXPECT_FALSE(win.EdgeEdit->isVisible());
  EXPECT_TRUE(win.ZeroCrossEdit->isVisible());
  EXPECT_EQ(win.ZeroCrossEdit->text(), "7");
  EXPECT_FALSE(win.DeadTimeEdit->isVisible());
  EXPECT_FALSE(win.DeadTimeLabel->isVisible());
  // The same level edit serves both kinds of input; for a CFD input it must write paCFDLevel, not
  // the trigger level.
  Enter(win.LevelEdit, "33");
  EXPECT_EQ(dev.Channel(1)->CFDLevel(), 33);
  EXPECT_NE(std::find(dev.Calls.begin(), dev.Calls.end(), "SetChannel 1 paCFDLevel 33"), dev.Calls.end());
}

TEST(TCSPCSettingsOnTestDriver, RefusedValuesShowWhatTheDeviceKept) {
  test::FakeTCSPC dev;
  dev.Props = {cpHasLevelTrigger, cpHasOffset};
  ASSERT_TRUE(dev.Connect(0, T3));
  // Set while the driver still accepts values, so that there is an 8 to fall back to once it
  // refuses.
  dev.SetValue(dpSyncDiv, 8);
  SettingsWindow w(&dev);
  ASSERT_TRUE(w.Show());
  TTCSPCSettingsWin& win = *w.Win;
  EXPECT_EQ(win.ChooseSyncDiv->currentText(), "8");
  dev.AcceptValues = false;
  Choose(win.ChooseSyncDiv, "4");
  EXPECT_EQ(win.ChooseSyncDiv->currentText(), "8");
  Enter(win.LevelEdit, "42");
  // The level was never set on this driver, so the 0 it kept replaces the refused 42.
  EXPECT_EQ(win.LevelEdit->text(), "0");
}

TEST(TCSPCSettingsWithoutDevice, EverythingStaysQuiet) {
  test::FakeTCSPC dev;  // never connected
  SettingsWindow w(&dev);
  ASSERT_TRUE(w.Show());
  TTCSPCSettingsWin& win = *w.Win;
  EXPECT_EQ(win.ChooseChan->count(), 0);
  Enter(win.LevelEdit, "5");
  QTest::mouseClick(win.Button1, Qt::LeftButton);
  ClickBox(win.IsT2Mode);
  EXPECT_TRUE(dev.Calls.empty());
  // Without a device no rate ever fills the list, so a planted row is what shows that the refresh
  // ran: it clears the list and then stops its own timer.
  win.Chans->addItem("stale");
  EXPECT_TRUE(QTest::qWaitFor([&] { return win.Chans->count() == 0; }, 600000));
  EXPECT_FALSE(win.CountrateTimer->isActive()) << "off until shown again";
  // Saving without a device must not even register the setting, or a later start could read values
  // that no device supplied.
  EXPECT_EQ(w.Store.GetSettingsHandle("TCSPC", "Offset"), kNoSetting);
}

TEST(TCSPCSettingsWindow, OpenMePlacesTheWindowOnTheScreen) {
  test::FakeTCSPC dev;
  ASSERT_TRUE(dev.Connect(0, T3));
  SettingsWindow w(&dev);
  QCursor::setPos(0, 0);
  w.Win->OpenMe();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.Win.get(), 5000));
  EXPECT_EQ(w.Win->windowTitle(), "TCSPC Settings");
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_GE(w.Win->x(), screen.left());
  EXPECT_GE(w.Win->y(), screen.top());
  // The right and bottom edges are checked only if the window fits, since one larger than the
  // screen cannot keep both its left and right, or top and bottom, edges inside.
  if (w.Win->width() <= screen.width()) {
    EXPECT_LE(w.Win->x() + w.Win->width(), screen.left() + screen.width());
  }
  if (w.Win->height() <= screen.height()) {
    EXPECT_LE(w.Win->y() + w.Win->height(), screen.top() + screen.height());
  }
}

}  // namespace
}  // namespace vsk
