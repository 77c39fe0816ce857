// The find-sample window on the fake device-control bench (tests/overview/FindSampleFixture.h):
// each mode opened and closed with the body, the detection path and the side port read back;
// the epi filters and lamps; the stage's typed positions, knob and control pad; the control-pad
// contexts it shares with the measurement frame.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <map>

#include "data/VMRCatalog.h"
#include "devices/FakeCamera.h"
#include "devices/SimulationTCSPC.h"
#include "devices/gui/CameraView.h"
#include "engine/SDVRWriterAnalysis.h"
#include "foundation/SettingsManager.h"
#include "foundation/gui/GlowButton.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/VirtualJoystick.h"
#include "instrument/automation/Transactions.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/ParkTimer.h"
#include "overview/gui/FindSampleWin.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/OverviewPanel.h"
#include "tests/data/TestFolder.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/liveview/BenchScanFixture.h"
#include "tests/overview/FindSampleFixture.h"
#include "tests/overview/OverviewTestSupport.h"
#include "tests/overview/SizedScanner.h"

namespace vsk::test {
namespace {

class FindSampleWinTest : public FindSampleBench {
 protected:
  void SetUp() override {
    FindSampleBench::SetUp();
    FWin.SetDevices(FDevices, FindSampleBenchPath());
    FWin.SetPadLink(PadLink());
    FWin.IsModeAvailable = [](TSidePortMode) { return true; };  // the fake has no instrument tree
    FWin.OverloadField = {"Det1", "Overload"};
  }
  // What the fake holds now (a bool as 0 or 1); -99 for a field it lacks.
  int32_t Value(const std::string& Device, const std::string& Field) {
    return FLibrary.Read<int32_t>([&](FakeAutomationState& s) {
      for (const FakeAutoDevice& d : s.Devices)
        if (Device == d.Descriptor.Name)
          for (const FakeAutoField& f : d.Fields)
            if (Field == f.Descriptor.Name) return f.Descriptor.ValueType == vtBool ? int32_t(f.Bool) : f.Int;
      return -99;
    });
  }
  TFindSamplePadLink PadLink() {
    TFindSamplePadLink link;
    link.HasGamePad = [this] { return FHasPad; };
    link.SetJoyContext = [this](int32_t c) { FContexts.push_back(c); };
    link.RemoveLastJoyContext = [this] {
      if (!FContexts.empty()) FContexts.pop_back();
    };
    link.FrameHasActive = [] { return true; };
    link.FramePadEnabled = [this] { return FFrameEnabled; };
    link.FramePadTurbo = [this] { return FFrameTurbo; };
    link.HandBackToFrame = [this](bool Enabled, bool Turbo) {
      FFrameEnabled = Enabled;
      FFrameTurbo = Turbo;
    };
    return link;
  }
  // The stage's speed as the control pad at (X, 0) makes it; X chosen so that the knob reports
  // Rel in its own squared response.
  std::pair<int32_t, int32_t> PadSpeed(double Rel) {
    FWin.JoyPositions(std::copysign(std::pow(std::abs(Rel), 0.25), Rel), 0, 0, 0, 0, 1);
    return {Value("SampleStage", "SpeedVectorX"), Value("SampleStage", "SpeedVectorY")};
  }

  TFindSampleWin FWin;
  bool FHasPad = true, FFrameEnabled = false, FFrameTurbo = false;
  std::vector<int32_t> FContexts;
};

TEST_F(FindSampleWinTest, EachModeOpensAndCloseRestoresTheBodyAndDetectionPath) {
  struct Case {
    TSidePortMode Mode;
    int32_t Port, Turret, Trans, Dic, Shutter, EpiLamp;
  } const cases[] = {
      {smTransmission, 0, 1, 30, 0, 0, 0},
      {smEpi, 0, 3, 0, 0, 1, 1},
      {smDIC, 0, 2, 30, 1, 0, 0},
      {smDICPoint, 2, 2, 5, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SetInt("Port", "Position", 1);
    SetInt("Turret", "Position", 5);
    SetInt("BS12", "Position", 4);
    SetInt("LED", "InPath", 1);
    ASSERT_TRUE(FWin.Open(nullptr, c.Mode));
    EXPECT_EQ(PrepareSystemWin().TransactionHandle, 0u) << "the opening's transaction ran";
    EXPECT_EQ(FWin.GetSidePortMode(), c.Mode);
    EXPECT_TRUE(FWin.ModeButtons[c.Mode]->isChecked());
    EXPECT_EQ(Value("Port", "Position"), c.Port) << int(c.Mode);
    EXPECT_EQ(Value("Turret", "Position"), c.Turret) << int(c.Mode);
    EXPECT_EQ(Value("Trans", "Brightness"), c.Trans) << int(c.Mode);
    EXPECT_EQ(FWin.LampIntensity->value(), c.Mode == smDICPoint ? 5 : 30);
    EXPECT_EQ(Value("Dic", "Enabled"), c.Dic) << int(c.Mode);
    EXPECT_EQ(Value("Shutter", "State"), c.Shutter) << int(c.Mode);
    EXPECT_EQ(Value("Epi", "Enabled"), c.EpiLamp) << int(c.Mode);
    EXPECT_EQ(Value("LED", "InPath"), c.Mode == smDICPoint ? 0 : 1) << int(c.Mode);

    // The run moves the detection path; the end puts back what read and leaves "EmF" alone.
    SetInt("BS12", "Position", 7);
    SetInt("Det1", "Position", 0);
    TakeWrites();
    FWin.Finish();
    EXPECT_EQ(Value("Port", "Position"), 1);
    EXPECT_EQ(Value("Turret", "Position"), 1);
    EXPECT_EQ(Value("Trans", "Brightness"), 0);
    for (const char* dev : {"Dic", "Epi"}) EXPECT_EQ(Value(dev, "Enabled"), 0) << dev;
    EXPECT_EQ(Value("Shutter", "State"), 0);
    EXPECT_EQ(Value("LED", "InPath"), 0);
    EXPECT_EQ(Value("BS12", "Position"), 4);
    EXPECT_EQ(Value("Det1", "Position"), 3);
    for (const std::string& w : TakeWrites()) EXPECT_EQ(w.find("EmF"), std::string::npos) << w;
    EXPECT_EQ(PrepareSystemWin().TransactionHandle, 0u);
  }
}

// The simulated unit with inputs that can be switched on and off.
class TSwitchedTCSPC : public TSimulationTCSPC {
 protected:
  bool DoSetChannelValue(int32_t ChanIdx, TChanParameter Param, int64_t& Value) override {
    return Param == paEnabled || TSimulationTCSPC::DoSetChannelValue(ChanIdx, Param, Value);
  }

 public:
  // The unit's thread calls the overrides above: it ends before they go.
  ~TSwitchedTCSPC() override { FUnit.Stop(); }
};

TEST_F(FindSampleWinTest, TheRunUsesTCSPCInputOneAloneAndGivesTheInputsAndTheGalvoScanBack) {
  TSwitchedTCSPC tcspc;
  ASSERT_TRUE(tcspc.Connect(1, T3));
  ASSERT_GE(tcspc.NumChannels(), 4);
  TSizedScanner galvo;
  FWin.TCSPC = [&] { return &tcspc; };
  FWin.Galvo = [&] { return &galvo; };
  const std::vector<bool> before{true, false, true, false};
  for (int32_t i = 0; i < 4; ++i) tcspc.Channel(i)->SetEnabled(before[size_t(i)]);
  ASSERT_TRUE(FWin.Open(nullptr, smTransmission));
  EXPECT_TRUE(tcspc.Channel(0)->GetEnabled()) << "input 0 is left alone";
  EXPECT_TRUE(tcspc.Channel(1)->GetEnabled());
  for (int32_t i = 2; i < tcspc.NumChannels(); ++i) EXPECT_FALSE(tcspc.Channel(i)->GetEnabled()) << i;
  // A scan of the run changes the galvo's parameters; the end gives the old ones back.
  galvo.ScanParameter().FastPixels = 1024;
  FWin.Finish();
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(tcspc.Channel(i)->GetEnabled(), before[size_t(i)]) << i;
  EXPECT_EQ(galvo.ScanParameter().FastPixels, 256);
}

TEST_F(FindSampleWinTest, AnUnavailableModeChangesNothing) {
  FWin.IsModeAvailable = [](TSidePortMode m) { return m != smDICPoint; };
  TakeWrites();
  EXPECT_FALSE(FWin.Open(nullptr, smDICPoint));
  EXPECT_TRUE(TakeWrites().empty());
  ASSERT_TRUE(FWin.Open(nullptr, smEpi));
  EXPECT_FALSE(FWin.ModeButtons[smDICPoint]->isVisibleTo(&FWin));
  EXPECT_TRUE(FWin.ModeButtons[smEpi]->isVisibleTo(&FWin));
  FWin.Finish();
}

TEST_F(FindSampleWinTest, EpiFiltersFollowTheCubeNamesAndChooseTheLamp) {
  ASSERT_TRUE(FWin.Open(nullptr, smEpi));
  FWin.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWin));
  // Position 4 is "EMPTY slot"; position 1 is available whatever its name.
  for (int p = 1; p <= 8; ++p) EXPECT_EQ(FWin.FilterButtons[p - 1]->isEnabled(), p != 4) << p;
  EXPECT_TRUE(FWin.FilterButtons[2]->isChecked()) << "the epi position 3";

  // GFP selects the blue source: it gets the lamp's position, the others 0.
  TakeWrites();
  QTest::mouseClick(FWin.FilterButtons[4], Qt::LeftButton);
  EXPECT_EQ(TakeWrites(), (std::vector<std::string>{"Turret.Position=5", "Epi.Intensity1=0",
                                                    "Epi.Intensity2=30", "Epi.Intensity3=0"}));
  EXPECT_EQ(FWin.ChooseEpiSource->currentText(), "Blue");
  FWin.LampIntensity->setValue(44);
  EXPECT_EQ(TakeWrites(), std::vector<std::string>{"Epi.Intensity2=44"});

  // A user's switch to transmission runs one transaction of its own; the lamp then writes the
  // transmission lamp and only the plain cube stays selectable.
  QRadioButton* transmission = FWin.ModeButtons[smTransmission];
  QTest::mouseClick(transmission, Qt::LeftButton, {}, QPoint(8, transmission->height() / 2));
  EXPECT_EQ(FWin.GetSidePortMode(), smTransmission);
  EXPECT_EQ(PrepareSystemWin().TransactionHandle, 0u);
  for (int p = 1; p <= 8; ++p) EXPECT_EQ(FWin.FilterButtons[p - 1]->isEnabled(), p == 1) << p;
  TakeWrites();
  FWin.LampIntensity->setValue(12);
  EXPECT_EQ(TakeWrites(), std::vector<std::string>{"Trans.Brightness=12"});
  FWin.hide();
  FWin.Finish();
}

TEST_F(FindSampleWinTest, TypedPositionsMoveTheStageAndItsMessagesShowInMillimetres) {
  ASSERT_TRUE(FWin.Open(nullptr, smTransmission));
  FWin.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWin));
  TakeWrites();
  FWin.SampleXPos->Editor()->setFocus();
  FWin.SampleXPos->SetValue(12.3456);
  FWin.SampleYPos->SetValue(0.5);
  QTest::keyClick(FWin.SampleXPos->Editor(), Qt::Key_Return);
  EXPECT_EQ(TakeWrites(),
            (std::vector<std::string>{"SampleStage.Position_X=12346", "SampleStage.Position_Y=500"}));
  FWin.DVDCEvents("Position_X", 12345);
  FWin.DVDCEvents("Position_Y", -7);
  EXPECT_DOUBLE_EQ(FWin.SampleXPos->Value(), 12.345);
  EXPECT_DOUBLE_EQ(FWin.SampleYPos->Value(), -0.007);
  FWin.hide();
  FWin.Finish();
}

TEST_F(FindSampleWinTest, TheControlPadDrivesTheStageInContextOneOnly) {
  ASSERT_TRUE(FWin.Open(nullptr, smTransmission));
  FWin.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWin));
  EXPECT_EQ(FContexts, std::vector<int32_t>{2});
  EXPECT_FALSE(FWin.UseGamePad->isChecked());

  // The eighth button toggles the pad while the window shows; the first does nothing with it off.
  int snaps = 0;
  FWin.OnSnapshot = [&] { ++snaps; };
  FWin.JoyButtonClick(0x01, 2);
  EXPECT_EQ(snaps, 0);
  FWin.JoyButtonClick(0x80, 2);
  ASSERT_TRUE(FWin.UseGamePad->isChecked());
  EXPECT_EQ(FContexts, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(Value("SampleStage", "JoystickMode"), 1);
  EXPECT_FALSE(FWin.Joy->isEnabled());
  EXPECT_TRUE(FWin.SampleXPos->IsReadOnly());
  FWin.JoyButtonClick(0x01, 1);
  EXPECT_EQ(snaps, 1);

  struct Case {
    bool Turbo, InvertX;
    int32_t Speed;
  } const cases[] = {{false, false, -250}, {false, true, 250}, {true, false, -2500}};
  for (const Case& c : cases) {
    FWin.TurboMode->setChecked(c.Turbo);
    FWin.InvertX->setChecked(c.InvertX);
    EXPECT_EQ(PadSpeed(0.5), std::make_pair(c.Speed, 0)) << c.Turbo << c.InvertX;
  }
  // The frame's context gets nothing; the fourth button toggles Turbo.
  EXPECT_EQ(PadSpeed(0), std::make_pair(0, 0));
  FWin.JoyPositions(1, 1, 0, 0, 0, 3);
  EXPECT_EQ(Value("SampleStage", "SpeedVectorX"), 0);
  FWin.JoyButtonClick(0x08, 1);
  EXPECT_FALSE(FWin.TurboMode->isChecked());
  // The Z axis moves the lamp: -5 per unit, within the track bar.
  FWin.JoyPositions(0, 0, -1, 0, 0, 1);
  EXPECT_EQ(FWin.LampIntensity->value(), 35);
  EXPECT_EQ(Value("Trans", "Brightness"), 35);

  // Turning the pad off leaves joystick mode and pops its context; the end hands the states back.
  FWin.UseGamePad->setChecked(false);
  EXPECT_EQ(FContexts, std::vector<int32_t>{2});
  EXPECT_EQ(Value("SampleStage", "JoystickMode"), 0);
  FWin.UseGamePad->setChecked(true);
  FWin.TurboMode->setChecked(true);
  FWin.hide();
  FWin.Finish();
  EXPECT_TRUE(FContexts.empty());
  EXPECT_TRUE(FFrameEnabled);
  EXPECT_TRUE(FFrameTurbo);
  EXPECT_EQ(Value("SampleStage", "JoystickMode"), 0);
}

TEST_F(FindSampleWinTest, TheFramesPadStateIsTakenOverAndWithoutAPadNothingMoves) {
  FFrameEnabled = true;
  FFrameTurbo = true;
  ASSERT_TRUE(FWin.Open(nullptr, smDIC));
  FWin.show();
  EXPECT_TRUE(FWin.UseGamePad->isChecked());
  EXPECT_TRUE(FWin.TurboMode->isChecked());
  EXPECT_EQ(FContexts, (std::vector<int32_t>{2, 1}));
  FWin.hide();
  FWin.Finish();

  FHasPad = false;
  FContexts.clear();
  ASSERT_TRUE(FWin.Open(nullptr, smDIC));
  FWin.show();
  EXPECT_FALSE(FWin.UseGamePad->isChecked()) << "no pad: the frame's state is not taken";
  TakeWrites();
  FWin.UseGamePad->setChecked(true);
  EXPECT_EQ(FContexts, (std::vector<int32_t>{2, 1})) << "the context is pushed all the same";
  EXPECT_TRUE(TakeWrites().empty());
  EXPECT_TRUE(FWin.Joy->isEnabled());
  FWin.hide();
  FWin.Finish();
}

TEST_F(FindSampleWinTest, TheKnobDrivesTheStageWhileHeldAndReleaseLeavesJoystickMode) {
  ASSERT_TRUE(FWin.Open(nullptr, smTransmission));
  FWin.resize(600, 700);
  FWin.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWin));
  TVirtualJoystick* joy = FWin.Joy;
  joy->grab();  // the knob is where it was last painted
  const QPoint centre = joy->DotRectangle().center();
  QTest::mousePress(joy, Qt::LeftButton, {}, centre);
  EXPECT_EQ(Value("SampleStage", "JoystickMode"), 1);
  const QPoint right = joy->FieldRect().center() + QPoint(joy->FieldRect().width() / 4, 0);
  QTest::mouseMove(joy, right);
  QTRY_VERIFY(Value("SampleStage", "SpeedVectorX") < 0);
  // Half way right without "Invert": the stage runs to the left at about a quarter of its speed.
  EXPECT_NEAR(Value("SampleStage", "SpeedVectorX"), -125, 25);
  EXPECT_LT(std::abs(Value("SampleStage", "SpeedVectorY")), 10);
  QTest::mouseRelease(joy, Qt::LeftButton, {}, right);
  EXPECT_EQ(Value("SampleStage", "JoystickMode"), 0);
  EXPECT_EQ(Value("SampleStage", "SpeedVectorX"), 0);
  EXPECT_FALSE(FWin.JoyTimer.isActive());
  FWin.hide();
  FWin.Finish();
}

TEST_F(FindSampleWinTest, ADetectorOverloadInThePointModeDimsTheLampAndGlowsTheReset) {
  std::vector<std::string> warnings;
  int resets = 0;
  FWin.OnWarning = [&](const std::string& Text) { warnings.push_back(Text); };
  FWin.OnResetDetector = [&] { ++resets; };
  ASSERT_TRUE(FWin.Open(nullptr, smDIC));
  FWin.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWin));
  // Outside the point mode (and for a clearing message) nothing changes.
  FWin.OverloadEvents(true, "Det1.Overload");
  EXPECT_EQ(FWin.LampIntensity->value(), 30);
  EXPECT_FALSE(FWin.ResetGlowButton->isVisible());

  QRadioButton* point = FWin.ModeButtons[smDICPoint];
  QTest::mouseClick(point, Qt::LeftButton, {}, QPoint(8, point->height() / 2));
  ASSERT_EQ(FWin.GetSidePortMode(), smDICPoint);
  FWin.LampIntensity->setValue(20);
  FWin.OverloadEvents(false, "Det1.Overload");
  EXPECT_EQ(FWin.LampIntensity->value(), 20);
  EXPECT_TRUE(warnings.empty());
  FWin.OverloadEvents(true, "Det1.Overload");
  EXPECT_EQ(FWin.LampIntensity->value(), 0);
  EXPECT_EQ(Value("Trans", "Brightness"), 0);
  EXPECT_TRUE(FWin.ResetGlowButton->isVisible());
  EXPECT_TRUE(FWin.ResetGlowButton->Glowing());
  EXPECT_EQ(warnings,
            std::vector<std::string>{"Detector 1 shows an overload\r\n\r\nLamp intensity is reduced.\r\n"
                                     "To reset the overload and enable the detector press the \"Reset "
                                     "Detector Overload\" Button"});
  QTest::mouseMove(FWin.ResetGlowButton,
                   FWin.ResetGlowButton->rect().center());  // it clicks only under the mouse
  QTest::mouseClick(FWin.ResetGlowButton, Qt::LeftButton);
  EXPECT_EQ(resets, 1);
  EXPECT_FALSE(FWin.ResetGlowButton->isVisible());
  FWin.hide();
  FWin.Finish();
}

TEST_F(FindSampleWinTest, TheWindowFollowsTheStageTheEpiShutterAndTheOverloadMessages) {
  const int32_t registered = DVDCMsgsEventCount();  // with the stage's messages of FWin
  {
    TFindSampleWin other;
    EXPECT_EQ(DVDCMsgsEventCount(), registered + 1) << "the stage's messages";
  }
  EXPECT_EQ(DVDCMsgsEventCount(), registered);
  FWin.StageMessage(nullptr, &ChangeMessage("SampleStage", "Position_X", 12345, 0)->Rec);
  EXPECT_DOUBLE_EQ(FWin.SampleXPos->Value(), 12.345);

  // In epi mode a closed shutter offers "Open Shutter", which opens it.
  ASSERT_TRUE(FWin.Open(nullptr, smEpi));
  FWin.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWin));
  EXPECT_EQ(DVDCMsgsEventCount(), registered + 2) << "the shutter's and detector 1's messages";
  EXPECT_FALSE(FWin.OpenEpiShutterButton->isVisible());
  SetInt("Shutter", "State", 0);
  FWin.EpiShutterEvent(nullptr, &ChangeMessage("Shutter", "State", false, 0)->Rec);
  ASSERT_TRUE(FWin.OpenEpiShutterButton->isVisible());
  QTest::mouseClick(FWin.OpenEpiShutterButton, Qt::LeftButton);
  EXPECT_EQ(Value("Shutter", "State"), 1);
  FWin.EpiShutterEvent(nullptr, &ChangeMessage("Shutter", "State", true, 0)->Rec);
  EXPECT_FALSE(FWin.OpenEpiShutterButton->isVisible());

  // Detector 1's field cannot be read here: the message's truth counts.
  std::vector<std::string> warnings;
  FWin.OnWarning = [&](const std::string& Text) { warnings.push_back(Text); };
  QRadioButton* point = FWin.ModeButtons[smDICPoint];
  QTest::mouseClick(point, Qt::LeftButton, {}, QPoint(8, point->height() / 2));
  FWin.OverloadMessage(nullptr, &ChangeMessage("Det1", "Overload", true, 0)->Rec);
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(FWin.ResetGlowButton->Glowing());
  FWin.close();
  FWin.Finish();
  EXPECT_EQ(DVDCMsgsEventCount(), registered + 1) << "the shutter's messages end with the window";
}

// The invert boxes and the DIC image size live in the GUI settings file: what one window stores
// a new window on a new store of the same file shows again; sizes the form does not offer fall
// back to 256, and the reset clears both boxes.
TEST_F(FindSampleWinTest, SettingsSurviveANewWindowAndUnknownSizesFallBackTo256) {
  TTempFolder folder;
  const std::string file = folder.File("GUISettings.xml");
  struct Case {
    bool X, Y;
    int32_t Stored, Pressed;
  } const cases[] = {{true, false, 1024, 1024},
                     {false, true, 64, 64},
                     {true, true, 128, 128},
                     {false, false, 512, 512},
                     {true, false, 300, 256}};
  for (const Case& c : cases) {
    {
      TSettingsManager store(file);
      TFindSampleWin first;
      first.SetSettingsStore(&store);
      THandleList list;
      first.InitConfig(list);
      ASSERT_EQ(list.size(), 3u);
      // A second frame handing its list over gets the same settings, not a refusal.
      THandleList other;
      TFindSampleWin second;
      second.SetSettingsStore(&store);
      second.InitConfig(other);
      EXPECT_EQ(other, list);
      first.InvertX->setChecked(c.X);
      first.InvertY->setChecked(c.Y);
      first.StoreConfig();
      store.SetInteger(list[2], c.Stored);  // what an older or edited file may hold
      EXPECT_EQ(store.GetInteger(store.GetSettingsHandle("DIC", "Pixels"), 0), c.Stored);
    }  // the store writes its file when it goes
    TSettingsManager store(file);
    TFindSampleWin win;
    win.SetSettingsStore(&store);
    win.InvertX->setChecked(!c.X);
    win.InvertY->setChecked(!c.Y);
    THandleList list;
    win.InitConfig(list);
    win.ReloadSettings();
    EXPECT_EQ(win.InvertX->isChecked(), c.X) << c.Stored;
    EXPECT_EQ(win.InvertY->isChecked(), c.Y) << c.Stored;
    int32_t pressed = 0;
    for (QToolButton* b : win.SizeButtons)
      if (b->isChecked()) pressed = b->property("Tag").toInt();
    EXPECT_EQ(pressed, c.Pressed) << c.Stored;
    EXPECT_EQ(win.GetXMoveDir(), c.X ? 1 : -1);

    win.ResetSettings();
    EXPECT_FALSE(win.InvertX->isChecked());
    EXPECT_FALSE(win.InvertY->isChecked());
    EXPECT_TRUE(win.SizeButtons[1]->isChecked());
    win.StoreConfig();
    EXPECT_EQ(store.GetInteger(list[2], 0), 256);
    EXPECT_FALSE(store.GetBool(list[0], true));
  }
}

// A piezo that reaches at most 20 µm in z and reports itself moving for its first polls after a
// move, as a real one settles.
class TSettlingPiezo : public TSizedScanner {
 public:
  int MovingPolls = 0, Polls = 0;

 protected:
  bool GetIsMoving() override {
    ++Polls;
    return MovingPolls-- > 0;
  }
  bool DoGoToPos1(TAxisIdent Axis, float Value) override {
    return TSizedScanner::DoGoToPos1(Axis, Axis == aiZ ? std::min(Value, 20e-6f) : Value);
  }
};

TEST_F(FindSampleWinTest, TheFocalPlaneShowsTheScannersZAndATypedZMovesItAndShowsWhereItGot) {
  TSettlingPiezo piezo;
  ASSERT_TRUE(piezo.GotoPos(0, 0, 5e-6f));
  FWin.ActiveScanner = [&]() -> TScanner* { return &piezo; };
  ASSERT_TRUE(FWin.Open(nullptr, smTransmission));
  EXPECT_NEAR(FWin.EditZPos->Value(), 5.0, 1e-4);
  FWin.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWin));
  struct Case {
    const char* Typed;
    double Shown;
  } const cases[] = {{"12.5", 12.5}, {"50", 20.0}, {"-3.25", -3.25}};
  for (const Case& c : cases) {
    piezo.MovingPolls = 3;
    piezo.Polls = 0;
    FWin.EditZPos->Editor()->setFocus();
    FWin.EditZPos->Editor()->selectAll();
    QTest::keyClicks(FWin.EditZPos->Editor(), c.Typed);
    QTest::keyClick(FWin.EditZPos->Editor(), Qt::Key_Return);
    float z = 0;
    ASSERT_TRUE(piezo.GetPos(aiZ, z));
    EXPECT_NEAR(z * 1e6, c.Shown, 1e-3) << c.Typed;
    EXPECT_NEAR(FWin.EditZPos->Value(), c.Shown, 1e-3) << c.Typed << ": the z the scanner reports";
    EXPECT_EQ(piezo.Polls, 4) << "polled until the scanner stood still";
  }
  // Without a scanner the typed z goes nowhere and nothing breaks.
  FWin.ActiveScanner = [] { return nullptr; };
  FWin.EditZPos->Editor()->selectAll();
  QTest::keyClicks(FWin.EditZPos->Editor(), "7");
  QTest::keyClick(FWin.EditZPos->Editor(), Qt::Key_Return);
  float z = 0;
  ASSERT_TRUE(piezo.GetPos(aiZ, z));
  EXPECT_NEAR(z * 1e6, -3.25, 1e-3);
  FWin.hide();
  FWin.Finish();
}

// The edit of the focal plane follows its panel's width when the left column widens or narrows.
TEST_F(FindSampleWinTest, TheFocalPlaneEditKeepsItsPanelsWidth) {
  ASSERT_TRUE(FWin.Open(nullptr, smTransmission));
  FWin.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWin));
  std::vector<int> widths;
  for (int least : {400, 100}) {
    FWin.FocalPlanePanel->setMinimumWidth(least);
    FWin.resize(FWin.minimumSizeHint());
    QCoreApplication::processEvents();
    EXPECT_GE(FWin.FocalPlanePanel->width(), least);
    EXPECT_EQ(FWin.EditZPos->geometry(), QRect(0, 0, FWin.FocalPlanePanel->width(), FWin.EditZPos->height()))
        << least;
    widths.push_back(FWin.FocalPlanePanel->width());
  }
  EXPECT_GT(widths[0], widths[1]);
  FWin.hide();
  FWin.Finish();
}

// The main block diagram lends its stage-range selector: in the window it is the same control,
// chosen with the mouse, and every end of the window (closing, Escape) hands it back to its
// panel, shown or hidden as it was.
TEST_F(FindSampleWinTest, TheBlockDiagramsStageRangeSelectorIsBorrowedWhileTheWindowShows) {
  QWidget diagram;
  diagram.resize(400, 100);
  auto* home = new QWidget(&diagram);
  home->setGeometry(150, 40, 150, 28);
  auto* selector = new QComboBox(home);
  selector->addItems({"10 mm", "20 mm", "40 mm", "full Range"});
  selector->setGeometry(home->rect());
  std::vector<int> chosen;
  QObject::connect(selector, &QComboBox::activated, [&](int i) { chosen.push_back(i); });
  diagram.show();
  FWin.SetStageRangeSelector(selector, home);

  struct Case {
    const char* Name;
    bool Hidden;
    bool Escape;
  } const cases[] = {{"closed", false, false}, {"left with Escape", false, true}, {"hidden", true, false}};
  for (const Case& c : cases) {
    selector->setVisible(!c.Hidden);
    ASSERT_TRUE(FWin.Open(nullptr, smTransmission));
    FWin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWin));
    EXPECT_EQ(selector->parentWidget(), FWin.SampleRangePanel) << c.Name;
    EXPECT_EQ(selector->isVisible(), !c.Hidden) << c.Name;
    EXPECT_EQ(home->children().size(), 0) << c.Name;
    if (!c.Hidden) {
      QCoreApplication::processEvents();
      EXPECT_EQ(selector->width(), FWin.SampleRangePanel->width()) << c.Name;
      // The user picks "40 mm" in the window: the block diagram's handler gets it.
      chosen.clear();
      QTest::mouseClick(selector, Qt::LeftButton);
      QTRY_VERIFY(selector->view()->isVisible());
      QTest::keyClick(selector->view(), Qt::Key_Down);
      QTest::keyClick(selector->view(), Qt::Key_Down);
      QTest::keyClick(selector->view(), Qt::Key_Return);
      EXPECT_EQ(chosen, std::vector<int>{2}) << c.Name;
      EXPECT_EQ(selector->currentText(), "40 mm");
      if (!c.Escape) SaveRender(FWin.grab().toImage(), "FindSampleStageRange");
      selector->setCurrentIndex(0);
    }
    if (c.Escape)
      QTest::keyClick(&FWin, Qt::Key_Escape);
    else
      FWin.close();
    ASSERT_FALSE(FWin.isVisible()) << c.Name;
    FWin.Finish();
    EXPECT_EQ(selector->parentWidget(), home) << c.Name;
    EXPECT_EQ(selector->geometry(), home->rect()) << c.Name << ": it fills its panel again";
    EXPECT_EQ(selector->isVisible(), !c.Hidden) << c.Name;
    EXPECT_TRUE(FWin.SampleRangePanel->findChildren<QComboBox*>().empty()) << c.Name;
  }

  // Without a block diagram to lend it the panel stays empty.
  FWin.SetStageRangeSelector(nullptr, nullptr);
  ASSERT_TRUE(FWin.Open(nullptr, smTransmission));
  FWin.show();
  EXPECT_TRUE(FWin.SampleRangePanel->findChildren<QComboBox*>().empty());
  FWin.close();
  FWin.Finish();
  EXPECT_EQ(selector->parentWidget(), home);
}

// A block diagram that goes while the window holds its selector takes the selector with it once
// the window ends; nothing is handed to a panel that is gone.
TEST_F(FindSampleWinTest, ASelectorWhoseBlockDiagramWentIsNotHandedBack) {
  auto diagram = std::make_unique<QWidget>();
  auto* home = new QWidget(diagram.get());
  QPointer<QComboBox> selector = new QComboBox(home);
  FWin.SetStageRangeSelector(selector, home);
  ASSERT_TRUE(FWin.Open(nullptr, smTransmission));
  FWin.show();
  ASSERT_EQ(selector->parentWidget(), FWin.SampleRangePanel);
  diagram.reset();
  FWin.close();
  FWin.Finish();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(selector.isNull());
  EXPECT_TRUE(FWin.SampleRangePanel->findChildren<QComboBox*>().empty());
}

// The first show with an active measurement frame puts the window over the frame's action panel,
// as wide as the panel (never narrower than the window's controls); later shows leave it where
// the user put it. A show without a frame does not count as the first.
TEST_F(FindSampleWinTest, TheFirstShowWithAFrameSitsOverItsActionPanel) {
  QWidget frame;
  frame.setGeometry(40, 30, 1600, 900);
  auto* actionPanel = new QWidget(&frame);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  bool active = false;
  FWin.FrameActionPanel = [&]() -> std::optional<QRect> {
    if (!active) return std::nullopt;
    return QRect(actionPanel->mapToGlobal(QPoint(0, 0)), actionPanel->size());
  };
  const auto showAndClose = [&] {
    ASSERT_TRUE(FWin.Open(nullptr, smTransmission));
    FWin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWin));
  };
  const int minWidth = FWin.minimumSizeHint().width();

  FWin.move(700, 500);
  ASSERT_NO_FATAL_FAILURE(showAndClose());
  EXPECT_EQ(FWin.pos(), QPoint(700, 500)) << "no frame: the window stays where it is";
  FWin.close();
  FWin.Finish();

  active = true;
  actionPanel->setGeometry(12, 20, minWidth + 250, 700);
  ASSERT_NO_FATAL_FAILURE(showAndClose());
  const QRect panel(actionPanel->mapToGlobal(QPoint(0, 0)), actionPanel->size());
  EXPECT_EQ(FWin.frameGeometry().topLeft(), panel.topLeft());
  EXPECT_EQ(FWin.frameGeometry().width(), panel.width());
  FWin.close();
  FWin.Finish();

  FWin.move(100, 80);
  ASSERT_NO_FATAL_FAILURE(showAndClose());
  EXPECT_EQ(FWin.pos(), QPoint(100, 80)) << "placed once only";
  FWin.close();
  FWin.Finish();

  // A panel narrower than the window's controls: its corner, the window's own least width.
  TFindSampleWin narrow;
  narrow.SetDevices(FDevices, FindSampleBenchPath());
  narrow.IsModeAvailable = [](TSidePortMode) { return true; };
  narrow.FrameActionPanel = FWin.FrameActionPanel;
  actionPanel->setGeometry(0, 0, 330, 700);
  ASSERT_TRUE(narrow.Open(nullptr, smTransmission));
  narrow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));
  EXPECT_EQ(narrow.frameGeometry().topLeft(), actionPanel->mapToGlobal(QPoint(0, 0)));
  EXPECT_EQ(narrow.width(), narrow.minimumSizeHint().width());
  narrow.close();
  narrow.Finish();
}

// The DIC group shows only in the two DIC modes and only with a prism; there its edit takes the
// prism's limits and value, and a typed retardation goes to the prism at once.
TEST_F(FindSampleWinTest, TheRetardationEditShowsInTheDICModesAndWritesThePrism) {
  FWin.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWin));
  for (TSidePortMode m : {smTransmission, smEpi, smDIC, smDICPoint}) {
    SetInt("Dic", "Retardation", 40 + m);
    FWin.SwitchToMode(m, 0);
    const bool dic = m == smDIC || m == smDICPoint;
    EXPECT_EQ(FWin.DICBrightBox->isVisible(), dic) << int(m);
    if (!dic) continue;
    EXPECT_EQ(FWin.DICRetEdit->Value(), 40 + m) << int(m);
    EXPECT_TRUE(FWin.DICRetEdit->UseMin());
    EXPECT_TRUE(FWin.DICRetEdit->UseMax());
    EXPECT_EQ(FWin.DICRetEdit->MinValue(), -150);
    EXPECT_EQ(FWin.DICRetEdit->MaxValue(), 250);
  }
  TakeWrites();
  FWin.DICRetEdit->Editor()->setFocus();
  FWin.DICRetEdit->Editor()->selectAll();
  QTest::keyClicks(FWin.DICRetEdit->Editor(), "-120");
  QTest::keyClick(FWin.DICRetEdit->Editor(), Qt::Key_Return);
  EXPECT_EQ(TakeWrites(), std::vector<std::string>{"Dic.Retardation=-120"});

  // A microscope without a prism shows no DIC group; one whose prism has no retardation keeps
  // the group but writes nothing.
  TFindSampleDevices noPrism = FDevices;
  noPrism.DicEnabled = {};
  noPrism.DicRetardation = {};
  FWin.SetDevices(noPrism, FindSampleBenchPath());
  FWin.SwitchToMode(smDIC, 0);
  EXPECT_FALSE(FWin.DICBrightBox->isVisible());
  TFindSampleDevices noRetardation = FDevices;
  noRetardation.DicRetardation = {};
  FWin.SetDevices(noRetardation, FindSampleBenchPath());
  FWin.SwitchToMode(smDIC, 0);
  EXPECT_TRUE(FWin.DICBrightBox->isVisible());
  TakeWrites();
  QTest::keyClick(FWin.DICRetEdit->Editor(), Qt::Key_Return);
  for (const std::string& w : TakeWrites()) EXPECT_EQ(w.find("Retardation"), std::string::npos) << w;
  FWin.hide();
}

// A simulated piezo without the X axis the window centres (a z-only stage).
class TZOnlyPiezo : public TSizedScanner {
 public:
  TZOnlyPiezo() { FScannerProperties.Exclude(apHasX); }
};

// While the window is open the piezo stands at x = y = 0 with its z kept and the park timer is
// off; the end puts both back. A piezo without X, or none, is left alone.
TEST_F(FindSampleWinTest, ThePiezoStandsInTheMiddleAndDoesNotParkWhileTheWindowIsOpen) {
  CreateParkTimer();
  struct FreeAtEnd {
    ~FreeAtEnd() { FreeParkTimer(); }
  } freeAtEnd;
  ASSERT_NE(ParkTimer(), nullptr);
  TSizedScanner piezo;
  TZOnlyPiezo zOnly;
  struct Case {
    TScanner* Scanner;
    T3DPoint During;
  } const cases[] = {{&piezo, {0, 0, 7e-6f}}, {&zOnly, {30e-6f, -20e-6f, 7e-6f}}, {nullptr, {}}};
  for (const Case& c : cases) {
    for (TScanner* s : {static_cast<TScanner*>(&piezo), static_cast<TScanner*>(&zOnly)})
      ASSERT_TRUE(s->GotoPos(30e-6f, -20e-6f, 7e-6f));
    FWin.Piezo = [&] { return c.Scanner; };
    ASSERT_TRUE(ParkTimer()->IsEnabled());
    ASSERT_TRUE(FWin.Open(nullptr, smTransmission));
    EXPECT_FALSE(ParkTimer()->IsEnabled());
    T3DPoint p{};
    if (c.Scanner != nullptr) {
      ASSERT_TRUE(c.Scanner->GetPos(p));
      EXPECT_FLOAT_EQ(p.x, c.During.x);
      EXPECT_FLOAT_EQ(p.y, c.During.y);
      EXPECT_FLOAT_EQ(p.z, c.During.z);
      c.Scanner->GoToPos(aiZ, 9e-6f);  // the user's focus of the run is not undone
    }
    FWin.Finish();
    EXPECT_TRUE(ParkTimer()->IsEnabled());
    EXPECT_TRUE(ParkTimer()->IsRunning());
    for (TScanner* s : {static_cast<TScanner*>(&piezo), static_cast<TScanner*>(&zOnly)}) {
      ASSERT_TRUE(s->GetPos(p));
      EXPECT_FLOAT_EQ(p.x, 30e-6f);
      EXPECT_FLOAT_EQ(p.y, -20e-6f);
    }
  }
  // A mode that is not there opens nothing and leaves the timer running.
  FWin.IsModeAvailable = [](TSidePortMode) { return false; };
  EXPECT_FALSE(FWin.Open(nullptr, smEpi));
  EXPECT_TRUE(ParkTimer()->IsEnabled());
}

class FindSampleSpiral : public FindSampleWinTest {
 protected:
  void SetUp() override {
    FindSampleWinTest::SetUp();
    FWin.SetSidePortCamera(&FCamera);  // a window without a camera offers no spiral scan
    FWin.CameraFieldUm = [this] { return FField; };
    FWin.OnError = [this](const std::string& Text) { FErrors.push_back(Text); };
    FWin.OnSnapshot = [this] {
      FShots.emplace_back(Value("SampleStage", "Position_X"), Value("SampleStage", "Position_Y"));
      if (FShots.size() == FStopAfter) QTest::mouseClick(FWin.TornadoScanButton, Qt::LeftButton);
    };
    ASSERT_TRUE(FWin.Open(nullptr, smTransmission));
  }
  void TearDown() override {
    FWin.Finish();
    FindSampleWinTest::TearDown();
  }
  TFakeCamera FCamera;
  std::optional<QSizeF> FField = QSizeF(1000, 750);
  std::vector<std::string> FErrors;
  std::vector<std::pair<int32_t, int32_t>> FShots;
  size_t FStopAfter = 4;
};

TEST_F(FindSampleSpiral, TilesSpiralOutFromTheStageUntilStop) {
  // Stage at (1000, 2000) in 0..10000 µm: the tile under it is (1, 2), the grid starts at (0, 500).
  QTest::mouseClick(FWin.TornadoScanButton, Qt::LeftButton);
  EXPECT_EQ(FShots,
            (std::vector<std::pair<int32_t, int32_t>>{{1000, 2000}, {1000, 1250}, {0, 2000}, {0, 2750}}));
  EXPECT_TRUE(FErrors.empty());
  EXPECT_FALSE(FWin.TornadoRunning());
  EXPECT_EQ(FWin.TornadoScanButton->text(), "Spiral Scan");
  EXPECT_TRUE(FWin.SnapButton->isEnabled());
  EXPECT_TRUE(FWin.Joy->isEnabled());
}

TEST_F(FindSampleSpiral, AStageThatNeverArrivesEndsTheScanWithAMessage) {
  FLibrary.Read<int>([](FakeAutomationState& s) {
    s.FinishAtOnce = false;
    return 0;
  });
  FWin.StageMoveTimeoutMs = 100;
  FWin.TornadoScanButtonClick();
  EXPECT_TRUE(FShots.empty());
  EXPECT_EQ(FErrors, std::vector<std::string>{
                         "The sample stage did not reach its position in time: the spiral scan ends"});
  EXPECT_FALSE(FWin.TornadoRunning());
  EXPECT_EQ(FWin.TornadoScanButton->text(), "Spiral Scan");
}

TEST_F(FindSampleSpiral, WithoutCameraOrCalibrationNothingMoves) {
  struct Case {
    std::optional<QSizeF> Field;
    std::string Error;
  } const cases[] = {
      {std::nullopt, "Error start Spiral Scan SidePort: False Sample Stage: True"},
      {QSizeF(0, 750), "Camera not calibrated"},
  };
  for (const Case& c : cases) {
    FField = c.Field;
    FErrors.clear();
    TakeWrites();
    FWin.TornadoScanButtonClick();
    EXPECT_EQ(FErrors, std::vector<std::string>{c.Error});
    EXPECT_TRUE(TakeWrites().empty());
    EXPECT_TRUE(FShots.empty());
    EXPECT_EQ(FWin.TornadoScanButton->text(), "Spiral Scan");
  }
}

// A fake camera whose parameters keep what is written and whose pictures can fail.
class TSideCamera : public TFakeCamera {
 public:
  std::map<TCamParameter, float> Values{{cpFramesPerSecond, 10},
                                        {cpGain, 5},
                                        {cpAutoGain, 1},
                                        {cpIntegrationTime, 2},
                                        {cpAutoIntegrationTime, 0}};
  bool NoPicture = false;

 protected:
  void DoSetValue(TCamParameter P, float V) override { Values[P] = V; }
  float DoGetValue(TCamParameter P) override { return Values[P]; }
  bool DoSnapBitmap(QImage& Bitmap) override { return !NoPicture && TFakeCamera::DoSnapBitmap(Bitmap); }
};

// The window with the side-port camera (1024 px of 0.5 µm, top-left 100 µm left of and 50 µm
// above the stage) over an overview panel whose workspace is a temporary folder.
class FindSampleCamera : public FindSampleWinTest {
 protected:
  void SetUp() override {
    FindSampleWinTest::SetUp();
    SetCatalogWriting(true);
    InstallCameraViews();  // before the camera, which takes its live view at birth
    FCamera = std::make_unique<TSideCamera>();
    ASSERT_TRUE(FCamera->Connect("side"));
    SetCalibration(0.5e-6f);
    FPanel.BaseFolder = FFolder.Folder();
    FWin.SetSidePortCamera(FCamera.get());
    FWin.OnError = [this](const std::string& Text) { FErrors.push_back(Text); };
    FWin.DeviceValuesXML = [] { return std::string("<Devices/>"); };
    // The fake reads an integer field as a float from its own member.
    FLibrary.Read<int>([](FakeAutomationState& s) {
      for (FakeAutoDevice& d : s.Devices)
        if (std::string(d.Descriptor.Name) == "SampleStage")
          for (FakeAutoField& f : d.Fields) f.Float = float(f.Int);
      return 0;
    });
  }
  void TearDown() override {
    FWin.hide();
    FWin.Finish();
    FindSampleWinTest::TearDown();
  }
  void SetCalibration(float Resolution) {
    FCamera->Calibration().FOffset = {-100e-6f, -50e-6f};
    FCamera->Calibration().FResolution = {Resolution, Resolution};
  }
  void OpenShown(TSidePortMode Mode) {
    ASSERT_TRUE(FWin.Open(&FPanel, Mode));
    FWin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWin));
  }
  // The images entries' folders on disk, sorted.
  std::vector<std::string> Folders(const std::string& Prefix) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(FFolder.Path()))
      if (e.is_directory() && e.path().filename().string().rfind(Prefix, 0) == 0)
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TTempFolder FFolder;
  std::unique_ptr<TSideCamera> FCamera;
  TOverviewPanel FPanel;
  std::vector<std::string> FErrors;
};

TEST_F(FindSampleCamera, TheCameraShowsLiveInTheWindowAndGoesBackAtTheEnd) {
  QWidget home;
  FCamera->View().SetMainPanelParent(&home);
  OpenShown(smTransmission);
  EXPECT_EQ(FCamera->View().MainPanelParent(), FWin.MainPanel);
  EXPECT_TRUE(FCamera->IsLive());
  EXPECT_TRUE(FWin.CameraTimer.isActive());
  EXPECT_TRUE(FWin.SnapButton->isEnabled());
  ExpectRectUm(FPanel.Map().CameraRect, -100, -50, 412, 462, "the camera's field");
  // The live picture fills the camera page: the fake's white cross meets in its centre.
  FWin.resize(1100, 760);
  QTest::qWait(50);
  const QImage shot = FWin.grab().toImage();
  SaveRender(shot, "FindSampleCameraPage");
  const QRect page(FWin.MainPanel->mapTo(&FWin, QPoint(0, 0)), FWin.MainPanel->size());
  const int side = std::min(page.width(), page.height());
  EXPECT_EQ(QColor(shot.pixel(page.left() + side / 2, page.top() + side / 2)), QColor(Qt::white));
  FWin.close();
  EXPECT_TRUE(FPanel.Map().CameraRect.IsEmpty());
  FWin.Finish();
  EXPECT_EQ(FCamera->View().MainPanelParent(), &home);
  EXPECT_FALSE(FCamera->IsLive());
  FCamera->View().SetMainPanelParent(nullptr);

  // Without a camera there is nothing to snap.
  FWin.SetSidePortCamera(nullptr);
  ASSERT_TRUE(FWin.Open(&FPanel, smTransmission));
  EXPECT_FALSE(FWin.SnapButton->isEnabled());
  EXPECT_FALSE(FWin.TornadoScanButton->isEnabled());
  EXPECT_FALSE(FWin.CameraSettingsPanel->isVisibleTo(&FWin));
}

// Escape ends the run as the close box does: the camera page stops and the camera's field leaves
// the map.
TEST_F(FindSampleCamera, EscapeClosesTheWindowAsTheCloseBoxDoes) {
  OpenShown(smTransmission);
  ASSERT_TRUE(FWin.CameraTimer.isActive());
  ASSERT_FALSE(FPanel.Map().CameraRect.IsEmpty());
  QTest::keyClick(&FWin, Qt::Key_Escape);
  ASSERT_FALSE(FWin.isVisible());
  EXPECT_FALSE(FWin.CameraTimer.isActive());
  EXPECT_TRUE(FPanel.Map().CameraRect.IsEmpty());
  FWin.Finish();
  QTest::qWait(150);
  EXPECT_FALSE(FWin.CameraTimer.isActive()) << "nothing starts it again";
}

TEST_F(FindSampleCamera, TheCameraPageFollowsTheCameraAndWritesWhatTheUserSets) {
  OpenShown(smTransmission);
  // Auto gain on: the bar shows the camera's gain of its range 0..10; exposure is the user's.
  FWin.ExpBar->setValue(30);
  FWin.CameraTimerTimer();
  EXPECT_TRUE(FWin.AutoGain->isChecked());
  EXPECT_EQ(FWin.GainBar->value(), 50);
  EXPECT_FLOAT_EQ(FCamera->Values[cpIntegrationTime], 3);
  EXPECT_DOUBLE_EQ(FWin.FpsEdit->Value(), 10);
  // A click on "Auto Gain" hands the gain to the bar.
  QTest::mouseClick(FWin.AutoGain, Qt::LeftButton, {}, QPoint(8, FWin.AutoGain->height() / 2));
  EXPECT_EQ(FCamera->Values[cpAutoGain], 0);
  FWin.GainBar->setValue(20);
  FWin.CameraTimerTimer();
  EXPECT_FLOAT_EQ(FCamera->Values[cpGain], 2);

  // A typed rate goes to the camera, which makes it 12.5; the edit shows that ten ticks later.
  FWin.FpsEdit->SetValue(12.3);
  QTest::keyClick(FWin.FpsEdit->Editor(), Qt::Key_Return);
  EXPECT_FLOAT_EQ(FCamera->Values[cpFramesPerSecond], 12.3f);
  FCamera->Values[cpFramesPerSecond] = 12.5f;
  for (int tick = 0; tick < 10; ++tick) FWin.CameraTimerTimer();
  EXPECT_NEAR(FWin.FpsEdit->Value(), 12.3, 1e-9);
  FWin.CameraTimerTimer();
  EXPECT_NEAR(FWin.FpsEdit->Value(), 12.5, 1e-9);
}

TEST_F(FindSampleCamera, SnapshotsFillOneImagesEntryThatTheCatalogReadsBack) {
  OpenShown(smEpi);
  QTest::mouseClick(FWin.SnapButton, Qt::LeftButton);
  QTest::mouseClick(FWin.SnapButton, Qt::LeftButton);
  EXPECT_TRUE(FErrors.empty());
  ASSERT_EQ(FPanel.GetMeasEntryCount(), 1);
  const overview::TMeasEntry* entry = FPanel.GetMeasEntry(0);
  EXPECT_EQ(entry->Entries().size(), 2u);
  const std::vector<std::string> folders = Folders("Images_");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].size(), std::string("Images_yyyymmdd-hhnnss").size());
  const std::string folder = FFolder.Folder() + folders[0] + "/";
  EXPECT_EQ(entry->Path(), folder);
  EXPECT_TRUE(std::filesystem::exists(folder + "index.png"));
  FWin.hide();
  FWin.Finish();

  TVMRCatalog catalog;
  ASSERT_TRUE(catalog.LoadFolder(folder));
  ASSERT_EQ(catalog.Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    auto* image = dynamic_cast<TVMRCameraBitmap*>(catalog.GetVMRObject(catalog.CatEntry(i)->GUID()));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Name(), "Epi " + std::to_string(i + 1));
    std::string text;
    EXPECT_TRUE(image->GetParameterAsString("MeasurementType", text) && text == "Epi") << text;
    EXPECT_TRUE(image->GetParameterAsString("VMRCamera", text) && text == "Fake Camera") << text;
    EXPECT_TRUE(image->GetParameterAsString("VMRDevice", text) && text == "<Devices/>") << text;
    bool isCamera = false;
    EXPECT_TRUE(image->GetParameterAsBool("VMRIsCameraImage", isCamera) && isCamera);
    struct Tag {
      const char* Name;
      double Value;
    } const tags[] = {{"ImgSamplePosX", 1000}, {"ImgSamplePosY", 2000}, {"ImgHdr_PixResol", 0.5},
                      {"ImgHdr_PixX", 1024},   {"ImgHdr_PixY", 1024},   {"ImgHdr_X0", -100},
                      {"ImgHdr_Y0", -50}};
    for (const Tag& t : tags) {
      double value = 0;
      EXPECT_TRUE(image->GetParameterAsFloat(t.Name, value)) << t.Name;
      EXPECT_NEAR(value, t.Value, 1e-4) << t.Name;
    }
    // The stage's position moves the calibrated field.
    const TFloatRect& r = image->GetBitmapRect();
    ExpectRectUm(TMapRect{r.Left, r.Top, r.Right, r.Bottom}, 900, 1950, 1412, 2462, "image");
    EXPECT_EQ(image->GetBitmap().Width(), 1024);
    EXPECT_EQ(image->GetBitmap().Pixel(10, 500), 0xFF808080u);
  }
}

TEST_F(FindSampleCamera, AnotherFirstEntryStartsANewFolderAndAnUncalibratedImageTakesTheView) {
  OpenShown(smTransmission);
  QTest::mouseClick(FWin.SnapButton, Qt::LeftButton);
  TVMRCatalog* other = NewVMRCatalog(FFolder.Folder() + "Other/");
  ASSERT_NE(other, nullptr);
  auto entry = std::make_unique<overview::TMeasEntry>();
  entry->AttatchCatalog(other);
  FPanel.AddMeasEntry(std::move(entry));
  ForgetVMRCatalog(other);
  SetCalibration(0);
  const TMapRect view = FPanel.ViewRect();
  QTest::mouseClick(FWin.SnapButton, Qt::LeftButton);
  EXPECT_TRUE(FErrors.empty());
  ASSERT_EQ(FPanel.GetMeasEntryCount(), 3);
  // Both within one second: the second folder must not be refused for the first one's name.
  const std::vector<std::string> folders = Folders("Images_");
  ASSERT_EQ(folders.size(), 2u);
  const overview::TMeasEntry* newest = FPanel.GetMeasEntry(0);
  ASSERT_EQ(newest->Entries().size(), 1u);
  TVMRCatalog catalog;
  ASSERT_TRUE(catalog.LoadFolder(newest->Path()));
  ASSERT_EQ(catalog.Count(), 1);
  auto* image = dynamic_cast<TVMRCameraBitmap*>(catalog.GetVMRObject(catalog.CatEntry(0)->GUID()));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Name(), "Transmission 1");
  const TFloatRect& r = image->GetBitmapRect();
  EXPECT_EQ((TMapRect{r.Left, r.Top, r.Right, r.Bottom}), view);
  double value = 0;
  for (const char* tag : {"ImgHdr_PixResol", "ImgHdr_X0", "ImgSamplePosX"})
    EXPECT_FALSE(image->GetParameterAsFloat(tag, value)) << tag;
}

TEST_F(FindSampleCamera, ASpiralScanStoresEachTileInAnEntryOfItsOwn) {
  // 5000 µm tiles over 0..10000: a grid of 2 × 2 around the stage at (1000, 2000).
  SetCalibration(5000e-6f / 1024);
  OpenShown(smTransmission);
  QTest::mouseClick(FWin.SnapButton, Qt::LeftButton);
  QTest::mouseClick(FWin.TornadoScanButton, Qt::LeftButton);
  EXPECT_TRUE(FErrors.empty());
  EXPECT_EQ(Folders("SpiralScan_").size(), 1u);
  ASSERT_EQ(FPanel.GetMeasEntryCount(), 2);
  EXPECT_EQ(FPanel.GetMeasEntry(0)->Entries().size(), 4u);
  // The next snapshot starts another images entry.
  QTest::mouseClick(FWin.SnapButton, Qt::LeftButton);
  EXPECT_EQ(FPanel.GetMeasEntryCount(), 3);
  EXPECT_EQ(Folders("Images_").size(), 2u);
}

TEST_F(FindSampleCamera, ACameraWithoutAPictureStoresNothingAndSaysSo) {
  SetCalibration(5000e-6f / 1024);
  FCamera->NoPicture = true;
  OpenShown(smTransmission);
  QTest::mouseClick(FWin.SnapButton, Qt::LeftButton);
  QTest::mouseClick(FWin.TornadoScanButton, Qt::LeftButton);
  EXPECT_EQ(FErrors,
            (std::vector<std::string>{
                "The camera delivered no picture: no snapshot was taken",
                "The camera delivered no picture at 4 tiles of the spiral scan: they were skipped"}));
  EXPECT_EQ(FPanel.GetMeasEntryCount(), 0);
  EXPECT_TRUE(Folders("Images_").empty());
  EXPECT_TRUE(Folders("SpiralScan_").empty());
}

// The point-detector scan on the simulated instrument: the Zentavosk unit on Zvlib and the
// galvo scanner on DAQmxSim with the bench's planted sample, in real time, and the fake
// device-control library for the window's devices (here none but the stage).
class FindSampleDICScan : public BenchScanFixture {
 protected:
  FindSampleDICScan() { InstallSDVRWriter(); }
  void SetUp() override {
    BenchScanFixture::SetUp();
    StartBench("5",
               "[species dye]\nbrightness_cps = 2e6\ndecay = 2.0\n"
               "[region all]\nshape = rect -100 -100 100 100\nspecies = dye\n");
    ASSERT_TRUE(Dev.Connect(0, T3)) << Dev.LastError();
    FakeAutoDevice& stage = FLibrary.AddDevice("SampleStage");
    FakeAutomationLibrary::AddField(stage, "Position_X", vtInt, -100000, 100000).Float = 1000;
    FakeAutomationLibrary::AddField(stage, "Position_Y", vtInt, -100000, 100000).Float = 2000;
    FLibrary.State().FinishAtOnce = true;
    FLibrary.Bind();
    SetCatalogWriting(true);
    FWin = std::make_unique<TFindSampleWin>();
    FWin->IsModeAvailable = [](TSidePortMode) { return true; };
    FWin->TCSPC = [this] { return &Dev; };
    FWin->Galvo = [this]() -> TScanner* { return FNoGalvo ? nullptr : &Scanner; };
    FWin->OnError = [this](const std::string& Text) { FErrors.push_back(Text); };
    FWin->DeviceValuesXML = [] { return std::string("<Devices/>"); };
    FPanel.BaseFolder = FFolder.Folder();
    ASSERT_TRUE(FWin->Open(&FPanel, smDICPoint));
    FWin->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWin.get()));
  }
  void TearDown() override {
    FWin->hide();
    FWin->Finish();  // ends a scan still running
    FWin.reset();
    Scanner.Disconnect();
    BenchScanFixture::TearDown();
  }
  FakeAutomationLibrary FLibrary;
  TTempFolder FFolder;
  TOverviewPanel FPanel;
  std::unique_ptr<TFindSampleWin> FWin;
  std::vector<std::string> FErrors;
  bool FNoGalvo = false;
};

// The pixels of the picture that are not black.
int Bright(const QImage& Image) {
  int n = 0;
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x) n += (Image.pixel(x, y) & 0xFFFFFFu) != 0;
  return n;
}

TEST_F(FindSampleDICScan, AScanOfTheWholeFieldGrowsAGreyImageThatGoesOnTheMap) {
  EXPECT_EQ(FWin->MainPG->currentIndex(), 1);
  EXPECT_TRUE(FWin->ScanPanel->isVisibleTo(FWin.get()));
  EXPECT_FALSE(FWin->ScanImageToOverview->isEnabled()) << "no image yet";
  const TScanRange range = Scanner.GetScanRange();
  const TScanParameter& p = Scanner.ScanParameter();
  auto scanAndStop = [&](QToolButton* Size, const std::function<void()>& WhileRunning) {
    QTest::mouseClick(Size, Qt::LeftButton);
    QTest::mouseClick(FWin->ScanStartButton, Qt::LeftButton);
    ASSERT_TRUE(FErrors.empty()) << FErrors.front();
    ASSERT_TRUE(FWin->ScanRunning());
    EXPECT_EQ(FWin->ScanStartButton->text(), "Stop");
    EXPECT_FALSE(FWin->ModeButtons[smEpi]->isEnabled()) << "the other modes wait for the scan";
    EXPECT_TRUE(FWin->ScanImageToOverview->isEnabled());
    WhileRunning();
    QTest::mouseClick(FWin->ScanStartButton, Qt::LeftButton);
    EXPECT_FALSE(FWin->ScanStartButton->isEnabled()) << "until the poll has ended the scan";
    QTRY_VERIFY_WITH_TIMEOUT(FWin->DICMeasurement() == nullptr, 600000);
    EXPECT_EQ(FWin->ScanStartButton->text(), "Start");
    EXPECT_TRUE(FWin->ScanStartButton->isEnabled());
    EXPECT_TRUE(FWin->ModeButtons[smEpi]->isEnabled());
  };
  // 1024 pixels: the whole field in a square image of that size, frames until stopped.
  scanAndStop(FWin->SizeButtons[4], [&] {
    EXPECT_EQ(FWin->ScanBitmap().size(), QSize(1024, 1024));
    EXPECT_EQ(p.FastPixels, 1024);
    EXPECT_EQ(p.SlowPixels, 1024);
    EXPECT_NEAR(p.StartPoint.x, range.X.MinV, 1e-9);
    EXPECT_NEAR(p.FastLength, range.X.MaxV - range.X.MinV, 1e-9);
    EXPECT_EQ(p.NumberOfFrames, -1);
  });
  // 64 pixels: the image grows in grey as detector 1 counts.
  scanAndStop(FWin->SizeButtons[3],
              [&] { EXPECT_TRUE(QTest::qWaitFor([&] { return Bright(FWin->ScanBitmap()) > 0; }, 600000)); });
  // The image is grey from black to white, and not all of one shade.
  const QImage& scan = FWin->ScanBitmap();
  int grey = 0;
  for (int y = 0; y < scan.height(); ++y)
    for (int x = 0; x < scan.width(); ++x) grey += qRed(scan.pixel(x, y)) == qBlue(scan.pixel(x, y));
  EXPECT_EQ(grey, 64 * 64);
  EXPECT_GT(Bright(scan), 0);
  EXPECT_LT(Bright(scan), 64 * 64);
  SaveRender(FWin->grab().toImage(), "FindSampleScanPage");

  QTest::mouseClick(FWin->ScanImageToOverview, Qt::LeftButton);
  ASSERT_EQ(FPanel.GetMeasEntryCount(), 1);
  TVMRCatalog catalog;
  ASSERT_TRUE(catalog.LoadFolder(FPanel.GetMeasEntry(0)->Path()));
  ASSERT_EQ(catalog.Count(), 1);
  auto* image = dynamic_cast<TVMRCameraBitmap*>(catalog.GetVMRObject(catalog.CatEntry(0)->GUID()));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Name(), SidePortModeToStr(smDICPoint) + " 1");
  EXPECT_EQ(image->GetBitmap().Width(), 64);
  bool isCamera = true;
  std::string camera;
  EXPECT_TRUE(image->GetParameterAsBool("VMRIsCameraImage", isCamera) && !isCamera);
  EXPECT_FALSE(image->GetParameterAsString("VMRCamera", camera));
  double resol = 0;
  EXPECT_TRUE(image->GetParameterAsFloat("ImgHdr_PixResol", resol));
  EXPECT_NEAR(resol, (range.X.MaxV - range.X.MinV) * 1e6 / 64, 1e-3);
  const TFloatRect& r = image->GetBitmapRect();
  ExpectRectUm(TMapRect{r.Left, r.Top, r.Right, r.Bottom}, range.X.MinV * 1e6 + 1000,
               range.Y.MinV * 1e6 + 2000, range.X.MaxV * 1e6 + 1000, range.Y.MaxV * 1e6 + 2000,
               "the galvo's field at the stage");
}

TEST_F(FindSampleDICScan, ClosingTheWindowEndsARunningScan) {
  QTest::mouseClick(FWin->SizeButtons[3], Qt::LeftButton);
  QTest::mouseClick(FWin->ScanStartButton, Qt::LeftButton);
  ASSERT_TRUE(FWin->ScanRunning());
  FWin->close();
  EXPECT_FALSE(FWin->ScanRunning()) << "flagged to stop";
  FWin->Finish();
  EXPECT_EQ(FWin->DICMeasurement(), nullptr);
  EXPECT_FALSE(Scanner.IsScanning());
  EXPECT_FALSE(Dev.GetIsRunning());
  EXPECT_EQ(FWin->ScanStartButton->text(), "Start");
}

TEST_F(FindSampleDICScan, AScanThatCannotBePreparedLeavesTheModesSelectable) {
  FNoGalvo = true;
  QTest::mouseClick(FWin->ScanStartButton, Qt::LeftButton);
  ASSERT_EQ(FErrors.size(), 1u);
  EXPECT_EQ(FErrors[0].rfind("Prepare measurement failed: ", 0), 0u) << FErrors[0];
  EXPECT_EQ(FWin->DICMeasurement(), nullptr);
  EXPECT_EQ(FWin->ScanStartButton->text(), "Start");
  EXPECT_TRUE(FWin->ScanStartButton->isEnabled());
  for (TSidePortMode m : {smTransmission, smEpi, smDIC}) EXPECT_TRUE(FWin->ModeButtons[m]->isEnabled()) << m;
}

}  // namespace
}  // namespace vsk::test
