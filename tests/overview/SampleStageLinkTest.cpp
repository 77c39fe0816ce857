// The sample-stage link on a device-control library whose "SampleStage" the test scripts: the
// probe, the range and position in metres, moves in whole micrometres through the
// prepare-system window's transaction, the joystick mode around a move, and failed reads.

#include <gtest/gtest.h>

#include "overview/OverviewSampleStage.h"
#include "tests/instrument/automation/AutomationFixture.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {

// What the map makes of the stage with a ±50 µm scanner (OverviewMapTest.cpp: the scanner's
// headers and the fake library's name the same enumeration).
TMapRect MaxScanRangeWithFieldOf50(TOverviewSampleStage& Stage);

namespace {

// Tests call AddStage first and build the link afterwards, so that the device and its fields stand
// in the bound library when the link asks for them. Writes and Field then show what the link did
// to the fake.
class SampleStageLink : public ::testing::Test {
 protected:
  // Positions and limits are whole micrometres, so 1000 must come back as 1e-3 m. The four limits
  // all differ in size, which makes a swapped axis or side show. Without limits the device still
  // has its position and joystick fields, yet the link must report no stage.
  void AddStage(bool WithLimits = true) {
    FakeAutoDevice& stage = FLibrary.AddDevice("SampleStage");
    FakeAutomationLibrary::AddField(stage, "Position_X", vtInt, -100000, 100000).Int = 1000;
    FakeAutomationLibrary::AddField(stage, "Position_Y", vtInt, -100000, 100000).Int = 2000;
    FakeAutomationLibrary::AddField(stage, "JoystickMode", vtBool).Bool = true;
    if (WithLimits) {
      FakeAutomationLibrary::AddField(stage, "RangeXMin", vtInt, -100000, 100000).Int = -5000;
      FakeAutomationLibrary::AddField(stage, "RangeXMax", vtInt, -100000, 100000).Int = 6000;
      FakeAutomationLibrary::AddField(stage, "RangeYMin", vtInt, -100000, 100000).Int = -7000;
      FakeAutomationLibrary::AddField(stage, "RangeYMax", vtInt, -100000, 100000).Int = 8000;
    }
    // Lets a move's transaction end by itself; a test of a slow move turns this off again after
    // the binding.
    FLibrary.State().FinishAtOnce = true;
    FLibrary.Bind();
  }
  // One text per recorded write, in the order they arrived, so comparing the lists also checks the
  // sequence. A transaction number other than 0 marks a write that belongs to a transaction.
  std::vector<std::string> Writes() {
    return FLibrary.Read<std::vector<std::string>>([](FakeAutomationState& s) {
      std::vector<std::string> texts;
      for (const FakeAutoWrite& w : s.Writes)
        texts.push_back(w.Field + "=" + w.Value + (w.Transaction != 0 ? " in transaction" : " at once"));
      return texts;
    });
  }
  // Looks only at the first device, the one AddStage added. A Boolean reads as 0 or 1, and a name
  // that is not there gives -99999, which no test expects.
  int Field(const char* Name) {
    return FLibrary.Read<int>([Name](FakeAutomationState& s) {
      for (const FakeAutoField& f : s.Devices[0].Fields)
        if (std::string(f.Descriptor.Name) == Name)
          return f.Descriptor.ValueType == vtBool ? int(f.Bool) : f.Int;
      return -99999;
    });
  }

  FakeAutomationLibrary FLibrary;
};

TEST_F(SampleStageLink, ReportsRangeAndPositionInMetres) {
  AddStage();
  TDVDCSampleStage stage;
  ASSERT_TRUE(stage.HasSampleStage());
  const TMapRect range = stage.GetMaxRange();
  EXPECT_FLOAT_EQ(range.Left, -5e-3f);
  EXPECT_FLOAT_EQ(range.Top, -7e-3f);
  EXPECT_FLOAT_EQ(range.Right, 6e-3f);
  EXPECT_FLOAT_EQ(range.Bottom, 8e-3f);
  TMapPoint pos;
  ASSERT_TRUE(stage.GetPosition(pos));
  EXPECT_FLOAT_EQ(pos.X, 1e-3f);
  EXPECT_FLOAT_EQ(pos.Y, 2e-3f);
  EXPECT_TRUE(stage.IsJoystickOn());

  // With a ±50 µm scanner the map reaches the field around the stage.
  const TMapRect scan = MaxScanRangeWithFieldOf50(stage);
  // The stage stands at (1 mm, 2 mm) and the field reaches 0.05 mm to each side, hence 0.95 to
  // 1.05 in X and 1.95 to 2.05 in Y.
  EXPECT_NEAR(scan.Left * 1e3, 0.95, 1e-6);
  EXPECT_NEAR(scan.Top * 1e3, 1.95, 1e-6);
  EXPECT_NEAR(scan.Right * 1e3, 1.05, 1e-6);
  EXPECT_NEAR(scan.Bottom * 1e3, 2.05, 1e-6);
}

TEST_F(SampleStageLink, MovesInWholeMicrometres) {
  AddStage();
  TDVDCSampleStage stage;
  struct Case {
    const char* Name;
    bool Wait, Reenable;
    // What SetPosition must return. A move that is not waited for answers false although both
    // positions are written, and its joystick stays off even when switching it back on was asked
    // for.
    bool Answer;
    std::vector<std::string> Writes;
    int JoystickAfter;
  } cases[] = {
      {"waiting, joystick back on",
       true,
       true,
       true,
       {"JoystickMode=False at once", "Position_X=12346 in transaction", "Position_Y=1000 in transaction",
        "JoystickMode=True at once"},
       1},
      {"waiting",
       true,
       false,
       true,
       {"JoystickMode=False at once", "Position_X=12346 in transaction", "Position_Y=1000 in transaction"},
       0},
      {"not waiting",
       false,
       true,
       false,
       {"JoystickMode=False at once", "Position_X=12346 at once", "Position_Y=1000 at once"},
       0},
  };
  for (const Case& c : cases) {
    // Each case starts with no writes and the joystick on. The second case leaves the joystick
    // off, so without this the third would start from a different state.
    FLibrary.Read<int>([](FakeAutomationState& s) {
      s.Writes.clear();
      for (FakeAutoField& f : s.Devices[0].Fields)
        if (std::string(f.Descriptor.Name) == "JoystickMode") f.Bool = true;
      return 0;
    });
    // 0.0123456 m is 12345.6 µm and is written as 12346, so the link rounds rather than cuts off;
    // 0.001 m is written as 1000.
    EXPECT_EQ(stage.SetPosition({0.0123456f, 0.001f}, c.Wait, c.Reenable), c.Answer) << c.Name;
    EXPECT_EQ(Writes(), c.Writes) << c.Name;
    EXPECT_EQ(Field("JoystickMode"), c.JoystickAfter) << c.Name;
  }
  EXPECT_EQ(PrepareSystemWin().TransactionHandle, 0u) << "the transaction is gone";
}

// A move the library does not finish at once: the prepare-system window shows until the
// transaction ends, and its answer is the move's.
class TAnsweringView : public TPrepareSystemView {
 public:
  explicit TAnsweringView(bool Answer) : FAnswer(Answer) {}
  // Returns at once with the prepared answer, whatever the transaction does, so the test alone
  // decides how the wait ends.
  bool ShowModal() override {
    ++Shown;
    return FAnswer;
  }
  bool IsShowing() const override { return false; }
  void CloseOK() override {}
  int Shown = 0;

 private:
  bool FAnswer;
};

TEST_F(SampleStageLink, AMoveThatTakesTimeWaitsInThePrepareSystemWindow) {
  AddStage();
  // From here on transactions stay open, which is what brings the window into play. The lambda
  // returns the assigned false as the int that Read asks for.
  FLibrary.Read<int>([](FakeAutomationState& s) { return s.FinishAtOnce = false; });
  TDVDCSampleStage stage;
  ASSERT_TRUE(stage.HasSampleStage());
  for (const bool answer : {true, false}) {
    TAnsweringView view(answer);
    PrepareSystemWin().SetView(&view);
    EXPECT_EQ(stage.SetPosition({0.0123456f, 0.001f}, true, false), answer);
    EXPECT_EQ(view.Shown, 1);
    // The view is a local of this loop, so the window must let go of its pointer before the round
    // ends.
    PrepareSystemWin().SetView(nullptr);
  }
  EXPECT_EQ(PrepareSystemWin().TransactionHandle, 0u);
  EXPECT_EQ(FLibrary.Read<size_t>([](FakeAutomationState& s) { return s.Transactions.size(); }), 0u)
      << "every transaction destroyed";
}

TEST_F(SampleStageLink, ARefusedTransactionIsAFailedMove) {
  AddStage();
  TDVDCSampleStage stage;
  ASSERT_TRUE(stage.HasSampleStage());
  // Set after the probe, so that only the start of the move's transaction fails.
  FLibrary.Read<int>([](FakeAutomationState& s) { return s.StartResult = -5; });
  EXPECT_FALSE(stage.SetPosition({0, 0}, true, false));
}

TEST_F(SampleStageLink, FailedReadsAreReportedNotZero) {
  AddStage();
  TDVDCSampleStage stage;
  ASSERT_TRUE(stage.HasSampleStage());
  const TMapRect good = stage.GetMaxRange();
  FLibrary.Read<int>([](FakeAutomationState& s) { return s.ReadResult = -3; });
  // Neither zero nor the stage's real position, so any write to it by the failed read would show.
  TMapPoint pos{7, 8};
  EXPECT_FALSE(stage.GetPosition(pos));
  EXPECT_EQ(pos, (TMapPoint{7, 8})) << "left as it was";
  EXPECT_EQ(stage.GetMaxRange(), good) << "the last good range";
  // The field itself still holds true; a read that fails counts as joystick off.
  EXPECT_FALSE(stage.IsJoystickOn());
  EXPECT_TRUE(stage.HasSampleStage()) << "probed once";
}

TEST_F(SampleStageLink, WithoutLimitsThereIsNoStage) {
  AddStage(false);
  TDVDCSampleStage stage;
  EXPECT_FALSE(stage.HasSampleStage());
  EXPECT_EQ(stage.GetMaxRange(), TMapRect{});
  EXPECT_FALSE(stage.SetPosition({1e-3f, 1e-3f}, true, false));
  EXPECT_TRUE(Writes().empty());
  TMapPoint pos{1, 1};
  // Without a stage the read still succeeds and sets the point to zero, unlike a failed read,
  // which leaves it alone.
  EXPECT_TRUE(stage.GetPosition(pos));
  EXPECT_EQ(pos, TMapPoint{});
}

// The stage of the sample database on the real device-control library, as the simulated
// instrument runs it: moves wait in the prepare-system window until the library reports the
// transaction done.
TEST(SampleStageOnTheSimulatedInstrument, MovesTheSampleDatabasesStage) {
  ScopedEnv noRack("VESKARON_MORVI2_SIM", nullptr);
  ASSERT_NO_FATAL_FAILURE(StartRealDeviceControl());
  struct TWaitingView : TPrepareSystemView {
    // Waits on the request the window currently holds; the result of that wait becomes the answer
    // of the move.
    bool ShowModal() override { return WaitForTransaction(PrepareSystemWin().ReqID(), 600000); }
    bool IsShowing() const override { return false; }
    void CloseOK() override {}
  } view;
  PrepareSystemWin().SetView(&view);
  TDVDCSampleStage stage;
  ASSERT_TRUE(stage.HasSampleStage());
  EXPECT_EQ(stage.GetMaxRange(), (TMapRect{-1.25e-3f, -1.25e-3f, 1.25e-3f, 1.25e-3f}));
  ASSERT_TRUE(stage.IsJoystickOn()) << "the database's stage starts in joystick mode";
  // 499.6 µm goes out as 500 and -250 µm stays whole, so the position read back is 5e-4 and
  // -2.5e-4 m.
  EXPECT_TRUE(stage.SetPosition({0.0004996f, -0.00025f}, true, false));
  TMapPoint pos;
  ASSERT_TRUE(stage.GetPosition(pos));
  EXPECT_FLOAT_EQ(pos.X, 5e-4f);
  EXPECT_FLOAT_EQ(pos.Y, -2.5e-4f);
  EXPECT_FALSE(stage.IsJoystickOn());
  const TMapRect scan = MaxScanRangeWithFieldOf50(stage);
  // 500 - 50 = 450 µm on the left and -250 + 50 = -200 µm at the bottom, so the map is built
  // around the position just reached.
  EXPECT_NEAR(scan.Left * 1e6, 450, 1e-3);
  EXPECT_NEAR(scan.Bottom * 1e6, -200, 1e-3);
  PrepareSystemWin().SetView(nullptr);
  CloseLib();
}

}  // namespace
}  // namespace vsk::test
