// The find-sample window on the fake device-control bench (tests/overview/FindSampleFixture.h):
// each mode opened and closed with the body, the detection path and the side port read back;
// the epi filters and lamps; the stage's typed positions, knob and control pad; the control-pad
// contexts it shares with the measurement frame.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "foundation/gui/GlowButton.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/VirtualJoystick.h"
#include "instrument/automation/Transactions.h"
#include "overview/gui/FindSampleWin.h"
#include "tests/overview/FindSampleFixture.h"

namespace vsk::test {
namespace {

class FindSampleWinTest : public FindSampleBench {
 protected:
  void SetUp() override {
    FindSampleBench::SetUp();
    FWin.SetDevices(FDevices, FindSampleBenchPath());
    FWin.SetPadLink(PadLink());
    FWin.IsModeAvailable = [](TSidePortMode) { return true; };  // the fake has no instrument tree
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

class FindSampleSpiral : public FindSampleWinTest {
 protected:
  void SetUp() override {
    FindSampleWinTest::SetUp();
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

}  // namespace
}  // namespace vsk::test
