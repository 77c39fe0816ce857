// The scanner script module on simulated scanners, through scripts the editor runs. Every test
// runs in a process of its own (the module's list connects once per program run).
#include <QTimer>

#include "devices/SimulatorInterface.h"
#include "devices/SimulatorScanner.h"
#include "devices/WaitWindow.h"
#include "scripting/ZADIRUClasses.h"
#include "tests/scripting/ScriptRunSupport.h"

namespace vsk {
namespace {

// A simulated scanner whose faults a test turns on: an axis move that keeps going, position
// reads and moves that fail, no Z axis, and scans that start.
class FaultScanner : public TSimulatorScanner {
 public:
  // GetIsMoving returns this flag alone; what the simulator itself says about moving is not asked.
  bool Moving = false;
  bool FailGetPos = false;
  bool FailMove = false;
  // The simulator prepares no scan at all; this stands in for a scanner that does.
  bool AcceptScans = false;
  // Replaces the whole property set with one that lacks the Z axis, which takes spZPos out of the
  // parameter names: 14 are left of 15.
  void DropZ() { FScannerProperties = {apFramesSupport, apHasX, apHasY}; }
  bool GetIsMoving() override { return Moving; }

 protected:
  bool DoGetPos(float& x, float& y, float& z) override {
    if (FailGetPos) {
      // The text must be set before returning false, as the module adds it to its own message
      // after "Scanner error:".
      FLastError = "position lost";
      return false;
    }
    return TSimulatorScanner::DoGetPos(x, y, z);
  }
  bool DoPrepareScan(const TOnAddHeaderEntry& OnAdd) override {
    // With the flag on, the simulator's own refusal is not reached.
    return AcceptScans || TSimulatorScanner::DoPrepareScan(OnAdd);
  }
  bool DoGoToPos1(TAxisIdent Axis, float Value) override {
    // Fails before the simulator is asked, so the axis stays where it was.
    if (FailMove) {
      FLastError = "axis blocked";
      return false;
    }
    return TSimulatorScanner::DoGoToPos1(Axis, Value);
  }
};

// Shows nothing and handles no events, so the tests open no wait window.
class NoWaitWindow : public TWaitWindow {
 public:
  void SetStep(int32_t, int32_t, const std::string&) override {}
  void Close() override {}
  void ProcessMessages() override {}
};

// Two scanners in the module's list: Main with all axes under a given name, Flat without Z and
// without a name.
class ZADIRUModule : public test::ScriptEditorTest {
 protected:
  // The order matters: the simulator is started before the scanners connect, and both are in the
  // list before the base class makes the editor whose engine will load the module.
  void SetUp() override {
    SetWaitWindow(&Wait);
    SimulatorStartup(true);
    ASSERT_TRUE(Main.Connect("Simulator"));
    ASSERT_TRUE(Flat.Connect("Simulator"));
    // Done after connecting and before the scanner is added, so the module meets it without Z.
    Flat.DropZ();
    std::string msg;
    ASSERT_TRUE(ZADIRUList().AddScanner(msg, &Main, "MainScanner")) << msg;
    // With an empty name the scanner goes by its connect string, which the scripts use as the
    // device name.
    ASSERT_TRUE(ZADIRUList().AddScanner(msg, &Flat, "")) << msg;
    test::ScriptEditorTest::SetUp();
  }
  void TearDown() override {
    // The editor belongs to the base class and would otherwise outlive Main and Flat, which its
    // scripts reach. It goes first, while scanners and simulator still stand.
    Editor.reset();
    test::ScriptEditorTest::TearDown();
    Main.ScanStop();
    SimulatorShutdown();
    // The global pointer is cleared before the Wait member it points to is destroyed.
    SetWaitWindow(nullptr);
  }

  NoWaitWindow Wait;
  FaultScanner Main;
  FaultScanner Flat;
};

TEST_F(ZADIRUModule, CallsAnswerAsTheTableSays) {
  Connect();
  const std::string flat = "'" + Flat.ConnectStr() + "'";
  // The calls run in order in one script, so each get reads what the set before it left. Calls
  // that read return a pair of message and value, the setters just the message, and an empty
  // message means success. Values out of range are limited, not refused: position 500 becomes 100,
  // the frame count -5 becomes -1 and the axis 5 becomes 3.
  CheckCalls("import orvel_zadiru as z\nM = 'MainScanner'\nF = " + flat, {
      {"z.get_version('x')", "'1.0'"},
      {"z.get_device_names()", "('', ['MainScanner', " + flat + "])"},
      {"len(z.get_param_names(M)[1])", "15"},
      {"len(z.get_param_names(F)[1])", "14"},
      {"'spZPos' in z.get_param_names(F)[1]", "False"},
      {"z.get_value(F, 'spZPos')", "('Error: Parameter not found', None)"},
      {"z.get_value('Nope', 'spXPos')", "('Error: Device not found', None)"},
      {"z.get_value(M)", "('Error: Wrong parameters in function call', None)"},
      {"z.set_value(M, 'spXPos', 500)", "''"},
      {"round(z.get_value(M, 'spXPos')[1], 3)", "100.0"},
      {"z.set_value(M, 'spYPos', -12.5)", "''"},
      {"round(z.get_value(M, 'spYPos')[1], 3)", "-12.5"},
      {"z.set_value(M, 'spTimePerPixel', 10)", "''"},
      {"round(z.get_value(M, 'spTimePerPixel')[1], 4)", "10.0"},
      {"z.set_value(M, 'spNumberOfFrames', -5)", "''"},
      {"z.get_value(M, 'spNumberOfFrames')", "('', -1)"},
      {"z.set_value(M, 'spFastAxis', 5)", "''"},
      {"z.get_value(M, 'spFastAxis')", "('', 3)"},
      {"z.set_value(M, 'spIsBidirectional', True)", "''"},
      {"z.get_value(M, 'spIsBidirectional')", "('', True)"},
      {"z.get_param_info(M, 'spXPos')",
       "('', {'name': 'spXPos', 'label': 'XPos', 'type': 'vtDouble', 'read_only': False, "
       "'min': -100.0, 'max': 100.0, 'unit': '\xC2\xB5m'})"},
      {"z.is_moving(M)", "('', False)"},
      {"z.is_scanning(M)", "('', False)"},
  });
  // Scripts give microseconds and the scanner holds seconds: 10 becomes 1e-5.
  EXPECT_FLOAT_EQ(Main.ScanParameter().TimePerPixel, 1e-5f);
  EXPECT_EQ(Main.ScanParameter().FastAxis, aiZ);
  float x = 0, y = 0, z = 0;
  ASSERT_TRUE(Main.GetPos(x, y, z));
  // Scripts give micrometres and the scanner holds metres: 500, limited to 100, becomes 1e-4.
  EXPECT_FLOAT_EQ(x, 1e-4f);
  EXPECT_FLOAT_EQ(y, -12.5e-6f);
}

TEST_F(ZADIRUModule, FailedMovesAndReadsAreReported) {
  Connect();
  // A good move first, so that there is a known position to compare with after the failed one.
  CheckCalls("import orvel_zadiru as z\nM = 'MainScanner'", {{"z.set_value(M, 'spXPos', 20)", "''"}});
  Main.FailMove = true;
  Main.FailGetPos = true;
  // The failure comes back to the script as a message and raises no Python exception, so the later
  // calls still run.
  CheckCalls("import orvel_zadiru as z\nM = 'MainScanner'", {
      {"z.set_value(M, 'spXPos', 50)", "'Could not move the scanner. Scanner error: axis blocked'"},
      {"z.get_value(M, 'spXPos')", "('Could not read the scanner position. Scanner error: position lost', None)"},
      // The scan settings do not hang on the position.
      {"z.get_value(M, 'spFastPixels')", "('', 0)"},
      {"z.scan_start(M)", "'Invalid starting position.'"},
  });
  // Only reading works again. The 20.0 shows that the refused move to 50 changed nothing.
  Main.FailGetPos = false;
  CheckCalls("import orvel_zadiru as z\nM = 'MainScanner'", {{"round(z.get_value(M, 'spXPos')[1], 3)", "20.0"}});
}

TEST_F(ZADIRUModule, ScanStartWhileMovingOrScanningIsRefused) {
  Connect();
  Main.Moving = true;
  CheckCalls("import orvel_zadiru as z\nM = 'MainScanner'", {
      {"z.is_moving(M)", "('', True)"},
      {"z.scan_start(M)", "'Cannot start a scan as the scanner is still moving or scanning.'"},
  });
  EXPECT_FALSE(Main.GetIsScanning());
  // The refusal goes to the log as well as to the script, there with the module and function in
  // front. The whole text is compared, and it must be logged just once.
  size_t logged = 0;
  for (const auto& l : Log)
    logged += l.second == "ZADIRU (scan_start): Cannot start a scan as the scanner is still moving or scanning.";
  EXPECT_EQ(logged, 1u);
}

TEST_F(ZADIRUModule, AnAbortedScriptLeavesTheScannerStopped) {
  Connect();
  // Without this the simulator would refuse the scan and there would be nothing to stop.
  Main.AcceptScans = true;
  // Abort once the script's scan runs.
  QTimer poll;
  poll.setInterval(20);
  // Run waits in its click until the script ends, so this can fire only while the script lets Qt
  // events through, as it does in gui_sleep.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!Main.GetIsScanning()) return;
    // Stopped before the click, so that a later tick cannot press the button again.
    poll.stop();
    QTest::mouseClick(Editor->btn_Abort, Qt::LeftButton);
  });
  poll.start();
  // The script does not stop the scan it starts; its one scan_stop comes before that. The long
  // sleep leaves time for the abort.
  const QStringList out = Run(
      "import orvel_zadiru as z, orvel_dvtool as t\nM = 'MainScanner'\nz.scan_stop(M)\n"
      "for p, v in [('spFastAxis', 0), ('spSlowAxis', 0), ('spFastPixels', 8), ('spSlowPixels', 8),\n"
      "             ('spFastLength', 10), ('spSlowLength', 10), ('spTimePerPixel', 10), ('spNumberOfFrames', 1)]:\n"
      "    z.set_value(M, p, v)\n"
      "print('start', repr(z.scan_start(M)))\nt.gui_sleep(5000)\n");
  // Proves that the scan was accepted. Otherwise the next check would pass with no scan ever
  // started.
  ASSERT_TRUE(out.join('\n').contains("start ''")) << out.join('\n').toStdString();
  EXPECT_FALSE(Main.GetIsScanning());
  bool logged = false;
  for (const auto& l : Log) logged = logged || l.second.find("it was stopped") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST(ZADIRUList, RefusesMissingClosedAndRepeatedScanners) {
  // A list of its own, so the program-wide one from ZADIRUList() is not touched.
  TScanList list;
  std::string msg;
  EXPECT_FALSE(list.AddScanner(msg, nullptr, "A"));
  EXPECT_EQ(msg, "No scanner assigned");
  FaultScanner closed;
  EXPECT_FALSE(list.AddScanner(msg, &closed, "A"));
  EXPECT_EQ(msg, "Scanner device is not connected");
  // Both refused scanners left the list empty, and an empty list cannot be initialized.
  EXPECT_FALSE(list.Init(msg));
  EXPECT_EQ(msg, "No scanner found.");
  FaultScanner s;
  ASSERT_TRUE(s.Connect("Simulator"));
  ASSERT_TRUE(list.AddScanner(msg, &s, "A"));
  ASSERT_TRUE(list.Init(msg));
  EXPECT_FALSE(list.AddScanner(msg, &s, "A"));
  EXPECT_EQ(msg, "A Scanner with the same name already exists");
  // A second call succeeds too, but says so in the message: a filled message does not mean failure
  // here.
  EXPECT_TRUE(list.Init(msg));
  EXPECT_EQ(msg, "ScanList is already initialized");
  EXPECT_EQ(list.CreatePyModule()->MethodCount(), 10u);
}

}  // namespace
}  // namespace vsk
