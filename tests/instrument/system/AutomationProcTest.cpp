// The base of the automation procedures: readiness, the fields it captures and restores, and
// the interlock watchdog.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "instrument/system/AutomationProc.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

// A procedure as the derived ones run: it stops when the watchdog finds the interlock open.
class TTestProc : public TAutomationProc {
 public:
  using TAutomationProc::TAutomationProc;
  // The base round runs first because it refreshes FIsInterlock; testing the flag before that call
  // would act on the result of the previous round. Timer and direct calls both end up here, so the
  // count of rounds tells a test that another one has run.
  void OnInterlockTimer() override {
    TAutomationProc::OnInterlockTimer();
    ++Rounds;
    if (FIsInterlock) SetIsRunning(false);
  }
  void Run() { SetIsRunning(true); }
  int Rounds = 0;
};

class AutomationProc : public SystemTest {
 protected:
  // The check that the watchdog test installs holds references to that test's local variables. It
  // is taken out here, where a test that ended early on a failed assertion passes too.
  void TearDown() override {
    SetLiveInterlockCheck(nullptr);
    SystemTest::TearDown();
  }
  // A failed ASSERT in a helper leaves only the helper, so callers wrap this one in
  // ASSERT_NO_FATAL_FAILURE to end their own test as well.
  void LoadSample() {
    ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
    FDVAI->LoadConfig(SampleConfigPath());
    ASSERT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();
  }
  std::vector<std::string> ListedFields(TAutomationProc& proc) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < proc.FieldValueList().Count(); ++i) {
      TFieldValueListEntry& entry = proc.FieldValueList().Items(i);
      // The text joins the device's name with the class of the field, as in "Pinhole.TPosition",
      // and keeps the order of the list.
      names.push_back(entry.GetDevice()->GetName() + "." + entry.Field()->ClassName());
    }
    return names;
  }
};

TEST_F(AutomationProc, WithoutAUsableSystemItIsNotReadyAndFindsNothing) {
  ASSERT_NO_FATAL_FAILURE(StartEmptyFake());
  LoadSystem("<TContainer Name=\"Incomplete\"/>");
  ASSERT_TRUE(Sys().HasError());
  // A null system and one that failed to load must give the same answers, so both go through one
  // set of expectations. The cast gives the braced list a single element type.
  for (TSystem* system : {static_cast<TSystem*>(nullptr), &Sys()}) {
    TTestProc proc(system);
    EXPECT_FALSE(proc.IsReady());
    EXPECT_FALSE(proc.IsRunning());
    EXPECT_EQ(proc.FieldValueList().Count(), 0);
    EXPECT_FALSE(proc.PreProcess());
    EXPECT_FALSE(proc.PostProcess());
    EXPECT_EQ(proc.GetSidePort(), nullptr);
    EXPECT_EQ(proc.GetIrisCount(), 0);
    EXPECT_EQ(proc.GetMajorDichroicPosition(488), -1);
    EXPECT_FALSE(proc.InterlockTimer().isActive());
    EXPECT_EQ(proc.InterlockTimer().interval(), 1000);
  }
}

TEST_F(AutomationProc, CapturesTheFieldsAProcedureMayChangeAndRestoresThem) {
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  TTestProc proc(&Sys());
  ASSERT_TRUE(proc.IsReady());
  // The whole vector is compared, so order and repeats count as much as the names. Coupling unit 1
  // has two laser assemblies and gives ten entries, four for each plus its main attenuator and
  // shutter; unit 2 has one assembly and gives six.
  const std::vector<std::string> expected = {
      "VUXD.TLaserFrequency", "MajorDichroic.TPosition", "Pinhole.TPosition", "PinholeLED.TEnabled",
      "PinholeLED.TBrightness", "SlipMirrorCalib.TPosition", "SidePort.TPosition", "BeamBlanking.TEnabled",
      // per coupling unit: each assembly's head and attenuator, then the main attenuator and shutter
      "LaserHead640.TLaserIntensity", "LaserHead640.TLaserEnabled", "LaserHead640.TLaserCW",
      "LaserAttenuator640.TPosition", "LaserHead485.TLaserIntensity", "LaserHead485.TLaserEnabled",
      "LaserHead485.TLaserCW", "LaserAttenuator485.TPosition", "MainAttenuator1.TPosition",
      "LaserShutter1.TEnabled", "LaserHead561.TLaserIntensity", "LaserHead561.TLaserEnabled",
      "LaserHead561.TLaserCW", "LaserAttenuator561.TPosition", "MainAttenuator2.TPosition",
      "LaserShutter2.TEnabled",
      // the external laser's channel: its shutter and attenuator
      "ExtLaserShutter.TEnabled", "ExtLaserAttenuator.TPositionIntensity"};
  EXPECT_EQ(ListedFields(proc), expected);
  EXPECT_TRUE(proc.PreProcess());
  EXPECT_TRUE(proc.PostProcess()) << "nothing changed: nothing to write";
}

TEST_F(AutomationProc, TheWatchdogStopsTheProcedureOnAnOpenInterlockAndKeepsWatching) {
  ASSERT_NO_FATAL_FAILURE(StartEmptyFake());
  bool open = false;
  // The check reads the flag by reference, so changing it later alters what the next round finds
  // without installing the check again.
  SetLiveInterlockCheck([&](TSystem& system, std::string& reason) {
    EXPECT_EQ(&system, &Sys());
    if (open) reason = "Door of the safety box open";
    return !open;
  });
  TTestProc proc(&Sys());
  proc.Run();
  proc.InterlockTimer().start();
  proc.OnInterlockTimer();  // the first round at once, as the procedures start
  EXPECT_FALSE(proc.IsInterlock());
  EXPECT_TRUE(proc.IsRunning());
  EXPECT_TRUE(FUI.Messages.empty());

  open = true;
  // Setting the interval of an active Qt timer restarts it, so the next round is due after about a
  // millisecond instead of up to a second.
  proc.InterlockTimer().setInterval(1);  // the rounds come from the timer now
  const int rounds = proc.Rounds;
  QElapsedTimer waited;
  waited.start();
  // The active timer wakes the loop every millisecond.
  while (proc.Rounds == rounds && waited.elapsed() < 600000)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  ASSERT_GT(proc.Rounds, rounds) << "the timer runs the procedure's own round";
  EXPECT_TRUE(proc.IsInterlock());
  EXPECT_FALSE(proc.IsRunning());
  // One pass of the event loop may run several rounds before the count is looked at again, so the
  // first message is checked and not the number of them.
  ASSERT_FALSE(FUI.Messages.empty());
  EXPECT_EQ(FUI.Messages.front(), "Measurement stopped on Interlock. \r\nDoor of the safety box open");
  EXPECT_TRUE(proc.InterlockTimer().isActive()) << "the watchdog keeps running";

  // With the timer stopped, the direct call below is the only round, and the message count taken
  // before it cannot be changed by another. A closed interlock clears the flag and adds no
  // message.
  proc.InterlockTimer().stop();
  open = false;
  const size_t messages = FUI.Messages.size();
  proc.OnInterlockTimer();
  EXPECT_FALSE(proc.IsInterlock());
  EXPECT_EQ(FUI.Messages.size(), messages);
}

}  // namespace
}  // namespace vsk::test
