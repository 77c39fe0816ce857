// The TCSPC script module on two simulated units, through scripts the editor runs. Every test
// runs in a process of its own (the module's list connects once per program run).
#include <QTimer>

#include "devices/SimulationTCSPC.h"
#include "devices/SimulatorInterface.h"
#include "devices/WaitWindow.h"
#include "scripting/DVVOSKClasses.h"
#include "tests/devices/UnitHold.h"
#include "tests/scripting/ScriptRunSupport.h"

namespace vsk {
namespace {

using test::TScriptCall;

// The laser driver's sync rate, as the simulated unit reads it.
class SyncFields : public TDeviceFieldReader {
 public:
  // Each read returns 0 whatever the field. Just "Frequency" gives a rate, 40000000, which the
  // call table later expects as the first count rate of 'Simulator_1'; other integer fields give
  // 0.
  int32_t GetValueAsInt(const std::string&, const std::string& Field, int32_t, int32_t& Value) override {
    Value = Field == "Frequency" ? 40000000 : 0;
    return 0;
  }
  int32_t GetValueAsBool(const std::string&, const std::string&, int32_t, bool& Value) override {
    Value = false;
    return 0;
  }
  std::string GetErrorText(int32_t) override { return "none"; }
};

// Does nothing at each step, so that waits during the tests open no window and pump no events from
// here.
class NoWaitWindow : public TWaitWindow {
 public:
  void SetStep(int32_t, int32_t, const std::string&) override {}
  void Close() override {}
  void ProcessMessages() override {}
};

// The simulated unit whose histogram read, off the GUI thread, holds the unit while a test holds
// it (Hold); on the GUI thread it only tells that it was read there.
class THoldingUnit : public TSimulationTCSPC {
 public:
  // One pointer for every unit of this class, not owned. It is null except while a test lends its
  // local hold, and then a read passes straight through to the simulation.
  static inline test::TUnitHold* Hold = nullptr;
  bool ReadOnTheGuiThread = false;

 protected:
  bool DoGetHistogram(int32_t ChanIdx, uint32_t* Buffer, int32_t& HistoLength) override {
    // The thread is asked first: entering the hold on the GUI thread would block the very event
    // loop the test wants to see answering. A read there is therefore just noted, and the
    // histogram is still delivered.
    if (TDeviceStrand::OnGuiThread())
      ReadOnTheGuiThread = true;
    else if (Hold != nullptr)
      Hold->Enter();
    return TSimulationTCSPC::DoGetHistogram(ChanIdx, Buffer, HistoLength);
  }

 public:
  // The unit's thread calls the overrides above: it ends before they go.
  ~THoldingUnit() override { FUnit.Stop(); }
};

class DVVOSKModule : public test::ScriptEditorTest {
 protected:
  void SetUp() override {
    // The field reader, the wait window and the simulator are in place before either unit
    // connects.
    SetSimulatorFieldReader(&Fields);
    SetWaitWindow(&Wait);
    SimulatorStartup(true);
    ASSERT_TRUE(Unit.Connect(1, HIST));
    ASSERT_TRUE(Second.Connect(1, HIST));
    std::string msg;
    // The order of adding decides the script names: this unit becomes 'Simulator' and the next
    // one, of the same model, 'Simulator_1'. The tests rely on this when they check Unit or Second
    // after a script.
    ASSERT_TRUE(DVVOSKList().AddVosk(msg, &Unit)) << msg;
    ASSERT_TRUE(DVVOSKList().AddVosk(msg, &Second)) << msg;
    test::ScriptEditorTest::SetUp();
  }
  void TearDown() override {
    // The editor goes first, while both units still exist and are connected. The runs are ended
    // next, before the simulator shuts down.
    Editor.reset();
    test::ScriptEditorTest::TearDown();
    Unit.EndMeasurement();
    Second.EndMeasurement();
    SimulatorShutdown();
    // Both globals point at members of this fixture, so they are cleared before those members are
    // destroyed.
    SetWaitWindow(nullptr);
    SetSimulatorFieldReader(nullptr);
  }
  size_t LogCount(const std::string& text) const {
    size_t n = 0;
    // Adds 1 for an entry whose whole text is equal; a message that merely contains the text does
    // not count.
    for (const auto& l : Log) n += l.second == text;
    return n;
  }

  // Declared ahead of the units, so they are destroyed after them: a unit never outlives the
  // reader or the window.
  SyncFields Fields;
  NoWaitWindow Wait;
  THoldingUnit Unit;
  TSimulationTCSPC Second;
};

TEST_F(DVVOSKModule, CallsAnswerAsTheTableSays) {
  Connect();
  const std::string wrong = "('Error: Wrong parameters in function call', None)";
  // The rows run in order on the same units, so a later answer depends on earlier settings.
  // Resolution doubles with each binning step: 1e-11 at binning 0 becomes 4e-11 at 2. Index -1
  // addresses the device; channel 0 is the sync, and 7, the channel count, is already out of
  // range. The mode is checked before the channel: get_histogram(S, 0) reports wrong parameters in
  // mode 0, but the wrong mode once the mode is 3.
  CheckCalls("import orvel_dvvosk as v\nS = 'Simulator'", {
      {"v.get_version(1, 2)", "'1.0'"},
      {"v.get_device_names()", "('', ['Simulator', 'Simulator_1'])"},
      {"v.get_channel_count(S)", "('', 7)"},
      {"v.get_param_names(S)[1].count('paEnabled')", "1"},
      {"v.get_param_names(S)[1][:11]",
       "['MeasMode', 'dpMarkerHoldOffTime', 'dpTriggerOutPeriod', 'dpOflCompression', 'BaseResolution', "
       "'Resolution', 'dpBinning', 'dpSyncDiv', 'dpOffset', 'dpAcqTime', 'dpStopOnOverflow']"},
      {"v.get_param_names(S)[1][11:]", "['paEnabled', 'paTriggerLevel', 'paTriggerEdge', 'paDeadTime', 'paChanOffset']"},
      {"v.get_value('Nope', 'MeasMode', -1)", "('Error: Device not found', None)"},
      {"v.get_value(S, 'Nope', -1)", "('Error: Parameter not found', None)"},
      {"v.get_value(S)", wrong},
      {"v.get_value(S, 'MeasMode', -1)", "('', 0)"},
      {"v.get_histogram(S, 0)", wrong},
      {"v.get_histogram(S, 7)", wrong},
      {"v.get_TTTRdata(S)", "('Error: wrong meas mode', None)"},
      {"v.get_value(S, 'dpBinning', 0)", "('Error: Parameter not found', None)"},
      {"v.get_value(S, 'dpBinning', -1)", "('', 0)"},
      {"v.get_value(S, 'paEnabled', -1)", "('', True)"},
      // The simulated unit keeps its inputs on: the refusal comes back to the script.
      {"v.set_value(S, 'paEnabled', 2, False)", "'Value not supported'"},
      {"v.get_value(S, 'paEnabled', 2)", "('', True)"},
      {"v.get_value(S, 'paEnabled', 1)", "('', True)"},
      {"v.get_value(S, 'paTriggerLevel', 3)", "('', -100)"},
      {"v.get_param_info(S, 'paTriggerLevel', 3)[1]['label']", "'Chan 3: TriggerLevel'"},
      {"v.get_param_info(S, 'paEnabled', 0)[1]['label']", "'Sync: Enabled'"},
      {"v.get_param_info(S, 'BaseResolution', -1)",
       "('', {'name': 'BaseResolution', 'label': 'BaseResolution', 'type': 'vtDouble', 'read_only': True, "
       "'min': 0.0, 'max': 10000000000.0, 'unit': 'ps'})"},
      {"v.get_value(S, 'BaseResolution', -1)", "('', 1e-11)"},
      {"v.set_value(S, 'Resolution', -1, 5.0)", "'Error: Parameter is read-only'"},
      {"v.set_value(S, 'dpBinning', -1, 2)", "''"},
      {"v.get_value(S, 'Resolution', -1)", "('', 4e-11)"},
      {"v.set_value(S, 'dpBinning', -1, [1])", "'Error: Wrong parameters in function call'"},
      {"v.set_value(S, 'MeasMode', -1, 1)", "''"},
      {"v.get_value(S, 'MeasMode', -1)", "('', 0)"},
      {"v.set_value(S, 'MeasMode', -1, 7)", "''"},
      {"v.get_value(S, 'MeasMode', -1)", "('', 3)"},
      {"v.get_histogram(S, 0)", "('Error: wrong meas mode', None)"},
      {"v.get_value('Simulator_1', 'MeasMode', -1)", "('', 0)"},
      {"v.get_flags(S)", "('', [])"},
      {"v.measurement_running(S)", "('', False)"},
      {"v.get_elapsed_measurement_time(S)", "('', 0.0)"},
      {"v.get_histo_length(S)", "('', 65536)"},
      {"v.get_all_countrates('Simulator_1')[1][0]", "40000000"},
  });
  // Read from the unit itself, past the script module, to show that the settings arrived and the
  // refused one changed nothing.
  EXPECT_EQ(Unit.MeasMode(), T3);
  EXPECT_EQ(Unit.GetValue(dpBinning), 2);
  EXPECT_TRUE(Unit.Channel(2)->GetEnabled());
  EXPECT_EQ(LogCount("DVVOSK (set_value): Value not supported"), 1u);
  EXPECT_EQ(LogCount("DVVOSK (get_value): Error: Device not found"), 1u);
  EXPECT_EQ(LogCount("DVVOSK (set_value): Error: Parameter is read-only"), 1u);
  for (const auto& l : Log) EXPECT_EQ(l.first, psError) << l.second;
}

TEST_F(DVVOSKModule, ASecondStartWhileRunningIsRefused) {
  Connect();
  // The long acquisition time keeps the first run going until the second start is tried, so that
  // end_measurement is what ends it.
  CheckCalls("import orvel_dvvosk as v\nS = 'Simulator'", {
      {"v.set_value(S, 'dpAcqTime', -1, 100000)", "''"},
      {"v.start_measurement(S)", "''"},
      {"v.measurement_running(S)", "('', True)"},
      {"v.start_measurement(S)", "'Error: TCSPC is already running'"},
      {"v.end_measurement(S)", "''"},
      {"v.measurement_running(S)", "('', False)"},
  });
  EXPECT_EQ(LogCount("DVVOSK (start_measurement): Error: TCSPC is already running"), 1u);
}

TEST_F(DVVOSKModule, AnAbortedOrFailedScriptLeavesTheUnitStopped) {
  Connect();
  // Armed before the script starts, because Run comes back only when the script has ended. The
  // click lands during gui_sleep, which keeps handling events.
  QTimer::singleShot(150, Editor.get(), [&] { QTest::mouseClick(Editor->btn_Abort, Qt::LeftButton); });
  Run("import orvel_dvvosk as v, orvel_dvtool as t\nv.set_value('Simulator', 'dpAcqTime', -1, 100000)\n"
      "v.start_measurement('Simulator')\nt.gui_sleep(5000)\n");
  EXPECT_FALSE(Unit.GetIsRunning());
  // The second unit is used here, so that its stop is told apart from the aborted script's.
  Run("import orvel_dvvosk as v\nv.set_value('Simulator_1', 'dpAcqTime', -1, 100000)\nv.start_measurement('Simulator_1')\nraise RuntimeError('x')\n");
  EXPECT_FALSE(Second.GetIsRunning());
  size_t stopped = 0;
  // One entry is expected from each of the two scripts, hence 2; the search is for a part of the
  // text, as the message says more.
  for (const auto& l : Log) stopped += l.second.find("it was stopped") != std::string::npos;
  EXPECT_EQ(stopped, 2u);
  // A script that ends normally keeps its run: it belongs to the script.
  Run("import orvel_dvvosk as v\nv.start_measurement('Simulator')\n");
  // The run is still going when the test ends; TearDown ends it.
  EXPECT_TRUE(Unit.GetIsRunning());
}

// A script's histogram is read on the unit's thread after the settings the script made before it,
// while the window goes on answering its events.
TEST_F(DVVOSKModule, AScriptsHistogramIsReadWhileTheWindowIsAnswered) {
  Connect();
  test::TUnitHold hold;
  THoldingUnit::Hold = &hold;
  {
    // The inner scope ends the window's watch before the hold it refers to is withdrawn.
    test::TWindowEvents window(hold);
    // The histogram is kept in h, so its length is checked without a second read.
    CheckCalls("import orvel_dvvosk as v\nS = 'Simulator'", {
                                                                {"v.set_value(S, 'dpBinning', -1, 3)", "''"},
                                                                {"(h := v.get_histogram(S, 1))[0]", "''"},
                                                                {"len(h[1])", "65536"},
                                                            });
    EXPECT_TRUE(window.HeldAtAnEvent) << "the window's event was answered while the unit read the histogram";
  }
  // The pointer is static and would outlive the local hold, so it is reset before the test
  // returns.
  THoldingUnit::Hold = nullptr;
  EXPECT_FALSE(Unit.ReadOnTheGuiThread);
  EXPECT_EQ(Unit.GetValue(dpBinning), 3);
}

TEST(DVVOSKList, RefusesMissingOrClosedUnitsAndNamesRepeatsWithSuffixes) {
  // A list of its own, so the shared one that the fixture fills stays untouched.
  TVoskList list;
  std::string msg;
  EXPECT_FALSE(list.AddVosk(msg, nullptr));
  EXPECT_EQ(msg, "No TCSPC device assigned");
  TSimulationTCSPC closed;
  EXPECT_FALSE(list.AddVosk(msg, &closed));
  EXPECT_EQ(msg, "TCSPC device is not connected");
  // Both refusals left the list empty. This failed Init does not count as the first one: the list
  // can still be filled and initialized below.
  EXPECT_FALSE(list.Init(msg));
  EXPECT_EQ(msg, "No Vosks found.");
  TSimulationTCSPC a;
  ASSERT_TRUE(a.Connect(1, HIST));
  // The same unit may be added repeatedly. Suffixes pile up on a taken name, so the third entry is
  // 'Simulator_1_2' and not 'Simulator_2'.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(list.AddVosk(msg, &a));
  ASSERT_TRUE(list.Init(msg));
  EXPECT_EQ(msg, "");
  ASSERT_EQ(list.Entries().size(), 3u);
  EXPECT_EQ(list.Entries()[2]->GetName(), "Simulator_1_2");
  // A repeated Init also returns true; the message alone tells it from the first.
  EXPECT_TRUE(list.Init(msg));
  EXPECT_EQ(msg, "VoskList is already initialized");
  // The count changes with every function added to or removed from the script module.
  EXPECT_EQ(list.CreatePyModule()->MethodCount(), 16u);
}

}  // namespace
}  // namespace vsk
