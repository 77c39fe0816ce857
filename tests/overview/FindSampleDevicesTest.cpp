// The find-sample window's devices on a fake device-control library that holds a microscope body
// (side port, turret, lamps, DIC prism, epi shutter, pinhole LED), the five detection-path
// devices and the sample stage: what each observation mode writes and where, what the end puts
// back, the kept detection path with a device that does not read, and the stage's speed vector.

#include <gtest/gtest.h>

#include "tests/overview/FindSampleFixture.h"

namespace vsk::test {
namespace {

using FindSampleDevices = FindSampleBench;

// The whole list of writes is compared, so the order counts as well as the values: the port goes
// first and the turret last in each mode.
TEST_F(FindSampleDevices, EachModeWritesItsDevices) {
  struct Case {
    TSidePortMode Mode;
    uint64_t Transaction;
    // An entry ending in " T" was written into the transaction; one without it went out at once.
    std::vector<std::string> Writes;
    int32_t Turret, Lamp;
  } const cases[] = {
      {smTransmission,
       kT,
       {"Port.Position=0 T", "Epi.Enabled=False T", "Dic.Enabled=False T", "Shutter.State=False T",
        "Trans.Brightness=30 T", "Turret.Position=1 T"},
       1,
       30},
      // The source's intensity goes at once, as the track bar writes it; the lamp is switched on last.
      {smEpi,
       kT,
       {"Port.Position=0 T", "Dic.Enabled=False T", "Shutter.State=True T", "Trans.Brightness=0 T",
        "Epi.Intensity2=30", "Epi.Enabled=True T", "Turret.Position=3 T"},
       3,
       30},
      {smDIC,
       kT,
       {"Port.Position=0 T", "Epi.Enabled=False T", "Dic.Enabled=True T", "Shutter.State=False T",
        "Trans.Brightness=30 T", "Turret.Position=2 T"},
       2,
       30},
      {smDICPoint,
       kT,
       {"Port.Position=2 T", "LED.InPath=False T", "Epi.Enabled=False T", "Dic.Enabled=True T",
        "Shutter.State=False T", "Trans.Brightness=5 T", "Turret.Position=2 T"},
       2,
       5},
      // Without a transaction every write goes at once.
      {smDIC,
       0,
       {"Port.Position=0", "Epi.Enabled=False", "Dic.Enabled=True", "Shutter.State=False",
        "Trans.Brightness=30", "Turret.Position=2"},
       2,
       30},
  };
  for (const Case& c : cases) {
    // No mode wants the port at 1 or the turret at 5, so both have to be written in each case,
    // whatever the case before left behind.
    SetInt("Port", "Position", 1);  // the fake applies writes into a transaction at once
    SetInt("Turret", "Position", 5);
    // Drops the writes recorded so far, so that the next call returns only those of the mode.
    TakeWrites();
    const TFindSampleModeResult r = WriteFindSampleMode(FDevices, c.Mode, "Intensity2", 3, c.Transaction);
    EXPECT_EQ(TakeWrites(), c.Writes) << "mode " << int(c.Mode) << " transaction " << c.Transaction;
    EXPECT_EQ(r.TurretTarget, c.Turret);
    // For the epi mode this is the position of the epi source, 30, even though the transmission
    // lamp itself is set to 0.
    EXPECT_EQ(r.LampPosition, c.Lamp);
  }
}

TEST_F(FindSampleDevices, ASidePortAlreadyInPlaceOrUnreadableIsNotWritten) {
  // 0 is the place the epi mode wants, so there is nothing to move.
  SetInt("Port", "Position", 0);
  WriteFindSampleMode(FDevices, smEpi, "Intensity1", 3, kT);
  // A search backwards from position 0 can match only at the start, so this tests for a prefix.
  for (const std::string& w : TakeWrites()) EXPECT_NE(w.rfind("Port.", 0), 0u) << w;
  // The point mode wants the port at 2, so a write would be due if the position could be read.
  // With a device that is not there, none may be tried.
  FDevices.SidePort = {"NoSuchPort", "Position"};
  WriteFindSampleMode(FDevices, smDICPoint, "Intensity1", 3, kT);
  for (const std::string& w : TakeWrites()) EXPECT_NE(w.rfind("NoSuchPort.", 0), 0u) << w;
}

TEST_F(FindSampleDevices, TheEndPutsTheBodyBackAndLeavesAnUnreadPortAlone) {
  // The run left the port at 0 and the turret at 5; the port started at 1.
  SetInt("Port", "Position", 0);
  // The 1 is the port position from before the run, which the caller has to keep.
  WriteFindSampleEnd(FDevices, 1, kT);
  EXPECT_EQ(TakeWrites(),
            (std::vector<std::string>{"Trans.Brightness=0 T", "Epi.Enabled=False T", "Dic.Enabled=False T",
                                      "Shutter.State=False T", "Port.Position=1 T", "Turret.Position=1 T",
                                      "LED.InPath=False T"}));
  // The turret already stands at its end position, so its write is missing from the second list.
  SetInt("Turret", "Position", 1);
  // -1 says that the port did not read at the start. There is then no position to go back to, and
  // the port is left where it is.
  WriteFindSampleEnd(FDevices, -1, kT);
  EXPECT_EQ(TakeWrites(),
            (std::vector<std::string>{"Trans.Brightness=0 T", "Epi.Enabled=False T", "Dic.Enabled=False T",
                                      "Shutter.State=False T", "LED.InPath=False T"}));
}

TEST_F(FindSampleDevices, TheDetectionPathComesBackExceptWhatDidNotRead) {
  TFindSampleBeamPath path = FindSampleBenchPath();
  SetInt("BS12", "Position", 1);
  SetInt("Det1", "Position", 6);
  // The positions are kept at this moment; the restore writes these and does not read the devices
  // again.
  path.Save();
  // "EmF" does not read and is kept as -1. It shows in the text, but the restore has to leave it
  // out, since -1 is no position.
  EXPECT_EQ(path.SavedText(), "Old Positions: BS12: 1 BS12_34: 3 BS1234_56: 3 EmF: -1 Det1: 6");
  TakeWrites();
  path.Restore(kT);
  EXPECT_EQ(TakeWrites(), (std::vector<std::string>{"BS12.Position=1 T", "BS12_34.Position=3 T",
                                                    "BS1234_56.Position=3 T", "Det1.Position=6 T"}));
}

TEST(FindSampleLamps, TheTurretPositionChoosesTheEpiSource) {
  // Positions 3, then 4 and 5, then 6 and 7 belong to the sources 0, 1 and 2. All others,
  // including those out of range, give -1 for no source.
  const int32_t expected[] = {-1, -1, -1, 0, 1, 1, 2, 2, -1, -1};
  for (int32_t p = 0; p < 10; ++p) EXPECT_EQ(LampSourceOfFilter(p), expected[p]) << p;
  EXPECT_EQ(LampSourceOfFilter(-1), -1);
  // Sources count from 0 but the field names from 1.
  EXPECT_EQ(EpiLightField(2), "Intensity3");
}

TEST(FindSampleStageSpeed, TheKnobsVectorScalesWithTurboAndInvert) {
  struct Case {
    double X, Y;
    bool Turbo, InvertX, InvertY;
    TStageSpeed Speed;
  } cases[] = {
      {0.5, 0, false, false, false, {-250, 0}},       {0.5, 0, false, true, false, {250, 0}},
      {0.5, 0, true, false, false, {-2500, 0}},       {0, -1, false, false, true, {0, -500}},
      {-0.3, 0.7, true, true, false, {-1500, -3500}}, {0.0011, 0, false, false, false, {-1, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StageSpeedOf(c.X, c.Y, c.Turbo, c.InvertX, c.InvertY), c.Speed)
        << c.X << "," << c.Y << " turbo " << c.Turbo << " invert " << c.InvertX << c.InvertY;
}

TEST_F(FindSampleDevices, TheStageMovesAndLeavesJoystickModeOnlyWhenItIsOn) {
  ASSERT_TRUE(findsample::HasSampleStage());
  TakeWrites();
  // The position is multiplied by 1000 and rounded: 12345.6 becomes 12346, and -0.4 becomes 0.
  findsample::MoveStageTo(12.3456, -0.0004);
  EXPECT_EQ(TakeWrites(),
            (std::vector<std::string>{"SampleStage.Position_X=12346", "SampleStage.Position_Y=0"}));

  findsample::DisableSampleStageJoyMode(kT);
  EXPECT_TRUE(TakeWrites().empty()) << "joystick mode is off already";
  // The mode is switched on first and the speed is then set to zero, so the stage does not start
  // with an old vector.
  findsample::EnterJoystickMode(true);
  EXPECT_EQ(TakeWrites(),
            (std::vector<std::string>{"SampleStage.JoystickMode=True", "SampleStage.SpeedVectorX=0",
                                      "SampleStage.SpeedVectorY=0"}));
  // Leaving goes the other way round: the stage is stopped while the mode is still on, and only
  // then is the mode switched off.
  findsample::DisableSampleStageJoyMode(kT);
  EXPECT_EQ(TakeWrites(),
            (std::vector<std::string>{"SampleStage.SpeedVectorX=0 T", "SampleStage.SpeedVectorY=0 T",
                                      "SampleStage.JoystickMode=False T"}));
}

TEST_F(FindSampleDevices, AnUnchangedSpeedIsNotWrittenAgain) {
  TakeWrites();
  // The result tells whether anything was written; the last speed is remembered for the next call.
  EXPECT_TRUE(findsample::WriteStageSpeed({-250, 0}));
  EXPECT_EQ(TakeWrites(),
            (std::vector<std::string>{"SampleStage.SpeedVectorX=-250", "SampleStage.SpeedVectorY=0"}));
  EXPECT_FALSE(findsample::WriteStageSpeed({-250, 0}));
  EXPECT_TRUE(TakeWrites().empty());
  // A knob that returns to the dead zone writes (0, 0) once.
  EXPECT_TRUE(findsample::WriteStageSpeed({0, 0}));
  EXPECT_FALSE(findsample::WriteStageSpeed({0, 0}));
  // Both calls together made two writes, one for each axis, and both come from the first call.
  EXPECT_EQ(TakeWrites().size(), 2u);
}

TEST(FindSampleNoStage, AStageThatDoesNotReadIsNone) {
  // The library is bound without any devices, so the stage has nothing to read from.
  FakeAutomationLibrary library;
  library.Bind();
  EXPECT_FALSE(findsample::HasSampleStage());
  // Without a stage the call has to do nothing: it must neither fail nor leave a write behind.
  findsample::DisableSampleStageJoyMode(0);
  EXPECT_TRUE(library.Read<bool>([](FakeAutomationState& s) { return s.Writes.empty(); }));
}

}  // namespace
}  // namespace vsk::test
