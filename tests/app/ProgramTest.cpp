// The program itself, started as a child on Qt's offscreen platform with a data folder and a
// runtime folder of its own and the simulated stand-ins that `make run` sets: in analysis-only
// mode and on the simulated instrument, two starts at once, and the end by a terminate signal.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AboutInfo.h"
#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "instrument/startup/AccessCodes.h"
#include "tests/app/ShellTest.h"
#include "tests/app/StoredRuns.h"
#include "tests/foundation/gui/SmallScreen.h"

namespace vsk {
namespace {

using namespace std::chrono_literals;
using test::TPeer;

const std::string kProgram = std::string(VSK_BIN_DIR) + "/Veskaron";

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProgramTest : public test::ShellFixture {
 public:  // the walks' checks below read the log and end the program
  void SetUp() override {
    ShellFixture::SetUp();
    std::filesystem::create_directories(Data);
  }
  // The environment of `make run`, with this test's data folder.
  std::vector<std::pair<std::string, std::string>> Env() const {
    const std::string bin = VSK_BIN_DIR;
    return {{"QT_QPA_PLATFORM", "offscreen"},
            {"VESKARON_DATA", Data.string()},
            {"XDG_RUNTIME_DIR", Folder.Path().string()},
            {"XDG_CACHE_HOME", (Folder.Path() / "cache").string()},    // the GPU programs' binaries
            {"XDG_CONFIG_HOME", (Folder.Path() / "config").string()},  // the user's registry
            {"VESKARON_ZVLIB_STUB", bin + "/ZvSimUnit.so"},
            {"VESKARON_CAN_SIMULATION", bin + "/DVDevice.cansim"},
            {"VESKARON_MORVI2_SIM", bin + "/Plugins/Morvi2_SimRack.conf"},
            {"VESKARON_DAQMX_SIM", bin + "/DAQmxSim.so"},
            {"VESKARON_PI_GCS2_SIM", bin + "/PIGCS2Sim.so"},
            {"VESKARON_UEYE_SIM", bin + "/uEyeSim.so"},
            {"VESKARON_IDS_PEAK_SIM", bin + "/IDSPeakSim.so"}};
  }
  std::unique_ptr<TPeer> Start(std::vector<std::string> args,
                               std::vector<std::pair<std::string, std::string>> more = {},
                               const std::string& program = kProgram, const std::string& errFile = {}) {
    auto env = Env();
    // A variable given here replaces the one of the environment.
    for (const auto& given : more) std::erase_if(env, [&](const auto& e) { return e.first == given.first; });
    env.insert(env.end(), more.begin(), more.end());
    auto peer = std::make_unique<TPeer>(File("out.txt"), env, std::move(args), program, errFile);
    FStarted.push_back(peer->Pid());
    return peer;
  }
  // Whether a program this test started still runs (looked at without collecting its exit code,
  // which stays for its TPeer).
  bool AnyStartedRuns() const {
    return std::any_of(FStarted.begin(), FStarted.end(), [](pid_t pid) {
      siginfo_t info{};
      return pid > 0 && ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
             info.si_pid == 0;
    });
  }
  std::vector<std::filesystem::path> Logs() const {
    std::vector<std::filesystem::path> logs;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Data / "Logs", ec))
      if (e.path().extension() == ".dvlog") logs.push_back(e.path());
    return logs;
  }
  std::string Log() const {
    const auto logs = Logs();
    return logs.empty() ? std::string() : ReadAll(logs.front());
  }
  // Waits until the log holds `line`; the cap only ends a program that hangs (under the address
  // sanitizer on a loaded machine the program took 18 s to write its first line and 12 s more to
  // build its OpenCL programs before the data browser opened).
  // The wait ends at once when no program of the test runs any more (after a last look at the log).
  bool LogHas(const std::string& line, std::chrono::milliseconds timeout = 600s) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      const bool runs = AnyStartedRuns();
      if (Log().find(line) != std::string::npos) return true;
      if (!runs) return false;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Ends the program as the session does and returns its exit code.
  int Terminate(TPeer& program) {
    ::kill(program.Pid(), SIGTERM);
    return program.Wait(600s);
  }

  std::filesystem::path Data = Folder.Path() / "data";

 private:
  std::vector<pid_t> FStarted;
};

struct TModeCase {
  const char* Name;
  std::vector<std::string> Args;
  bool Instrument;
};

class ProgramModes : public ProgramTest, public ::testing::WithParamInterface<TModeCase> {};

TEST_P(ProgramModes, StartsShowsTheNavigationAndEndsCleanly) {
  const TModeCase& mode = GetParam();
  auto program = Start(mode.Args);
  ASSERT_GT(program->Pid(), 0);
  ASSERT_TRUE(LogHas("Show Navigation panel")) << Log();
  // The boot's end: the serial number of the simulated instrument, or the data browser.
  ASSERT_TRUE(LogHas(mode.Instrument ? "Veskaron Serial: VSK-SIM-2026" : "Data browser")) << Log();
  EXPECT_EQ(Terminate(*program), 0);

  const std::string log = Log();
  EXPECT_NE(log.find("Veskaron Version: 2.1.0.9077 (25.11.2026)"), std::string::npos);
  EXPECT_NE(log.find("RELEASE Version"), std::string::npos);
  EXPECT_NE(log.find("Received WMEndSession. Software will be closed now."), std::string::npos);
  // The instrument starts only outside analysis-only mode.
  EXPECT_EQ(log.find("Search for scanners") != std::string::npos, mode.Instrument) << log;
  const std::filesystem::path serial = Data / "Logs" / "LastOpenSerial.txt";
  if (mode.Instrument) {
    EXPECT_EQ(ReadAll(serial), "Veskaron Serial: VSK-SIM-2026\r\n");
    // The instrument was put to rest: its last values were saved on the way out.
    EXPECT_TRUE(std::filesystem::exists(Data / "LastKnownGood.xml"));
    EXPECT_EQ(ReadAll(Data / "LastKnownGood.xml").find("\"-1.00"), std::string::npos)
        << "no value not yet known";
    // The simulated instrument's own files agree: no laser without wavelength or calibration, no
    // camera missing under its registered serial, no stage field missing.
    for (const char* fault :
         {"No calibration found", "Message box without screen", "Unable to open registered",
          "Pinhole position calibration missing", "hiding drop-down menu"})
      EXPECT_EQ(log.find(fault), std::string::npos) << fault << "\n" << log;
    EXPECT_TRUE(std::filesystem::exists(Data / "LaserHeadList.xml"));
    EXPECT_TRUE(std::filesystem::exists(Data / "DVCalibration.xml"));
  } else {
    EXPECT_FALSE(std::filesystem::exists(serial));
  }
  // The settings stores were saved at the end.
  EXPECT_TRUE(std::filesystem::exists(Data / "GUISettings.xml"));
  // The laser-head catalogue is the hardware's: no error about it without instrument either.
  EXPECT_EQ(log.find("Error load laser head list"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Modes, ProgramModes,
                         ::testing::Values(TModeCase{"AnalysisOnly", {"-a"}, false},
                                           TModeCase{"Simulator", {"-simulator"}, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The error lines of a log ("<ms>;<thread>;<source>;-2;<text>"), without the test line that every
// start writes.
std::vector<std::string> ErrorLines(const std::string& log) {
  std::vector<std::string> errors;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string field, level;
    for (int i = 0; i < 4 && std::getline(fields, field, ';'); ++i) level = i == 3 ? field : level;
    if (level == "-2" && line.find(";Test Error Level") == std::string::npos) errors.push_back(line);
  }
  return errors;
}

// The simulated instrument as `make run` starts it (the program's drivers on the simulated
// libraries), and with the program's own simulated units: each keeps its safety bus alive, well
// past the heartbeat's 10 s, with no interlock malfunction and no error line; with the bus's
// heartbeat stopped by its fault switch the malfunction is reported.
struct TSafetyRunCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Faults;
  bool Malfunction;
  std::vector<std::string> Connected;  // lines of the devices' start
};

class SimulatedInstrumentRun : public ProgramTest, public ::testing::WithParamInterface<TSafetyRunCase> {};

TEST_P(SimulatedInstrumentRun, KeepsTheSafetyBusAliveUnlessItsHeartbeatStops) {
  const TSafetyRunCase& c = GetParam();
  ASSERT_EQ(
      ErrorLines("3476;7738;DVDC;-2;Field not found\n2;7738;GUI;-2;Test Error Level\n3;1;GUI;-1;w\n").size(),
      1u);
  // What run.sh gives a data folder that lacks the simulated instrument's files.
  for (const char* file : {"LaserHeadList.xml", "FilterList.xml", "DVCalibration.xml", "DVGRX23Settings.xml",
                           "ChromophoreList.xml", "DefaultRAVectors.xml"})
    std::filesystem::copy_file(std::filesystem::path(VSK_BIN_DIR) / file, Data / file);
  auto program = Start(c.Args, {{"VESKARON_SIM_FAULTS", c.Faults}});
  ASSERT_TRUE(LogHas("Veskaron Serial: VSK-SIM-2026")) << Log();
  for (const std::string& line : c.Connected) EXPECT_TRUE(LogHas(line)) << line << "\n" << Log();
  if (c.Malfunction) {
    // The report comes a heartbeat's time after the bus started, and on a loaded machine the
    // boot's end and the GUI thread that writes it may lag far behind: wait for the report itself.
    EXPECT_TRUE(LogHas("HeartbeatMsg: DID_16")) << Log();
  } else {
    // No report while the bus lives: watched for longer than the heartbeat's 10 s.
    const bool reported = LogHas("HeartbeatMsg: DID_16", 14s);
#if !defined(__SANITIZE_THREAD__)
    // The first round of the keep-alive comes one second after the bus starts, and a boot slowed
    // several times by the thread sanitizer may not have its first heartbeat by then.
    EXPECT_FALSE(reported) << Log();
#else
    (void)reported;
#endif
  }
  EXPECT_EQ(Terminate(*program), 0);
  EXPECT_EQ(ErrorLines(Log()), std::vector<std::string>{}) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimulatedInstrumentRun,
    ::testing::Values(TSafetyRunCase{"AsMakeRun",
                                     {},
                                     "",
                                     false,
                                     {"Zentavosk Connected with 1000001",
                                      "PI-Piezo Connected Scanner PI E-727 Controller SN 0119000001",
                                      "Tovasel Connected Scanner Dev1"}},
                      TSafetyRunCase{"Simulator", {"-simulator"}, "", false, {}},
                      TSafetyRunCase{"HeartbeatStopped", {}, "heartbeat", true, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ProgramTest, ASecondStartHandsOverAndEndsWithoutWindowOrLog) {
  auto first = Start({"-a"});
  ASSERT_TRUE(LogHas("Show Navigation panel")) << Log();
  auto second = Start({"-a"});
  EXPECT_EQ(second->Wait(600s), 1);
  // The second process ended before its log and settings came up.
  EXPECT_EQ(Logs().size(), 1u);
  EXPECT_EQ(Terminate(*first), 0);
}

// The modules start in their order and end in the reverse one (the debug log names each step;
// the log itself starts after the device-control library, so the first steps are not in it).
TEST_F(ProgramTest, ModulesEndInTheReverseOrderOfTheirStart) {
  auto program = Start({"-a", "-log=debug"});
  ASSERT_TRUE(LogHas("Show Navigation panel")) << Log();
  EXPECT_EQ(Terminate(*program), 0);
  const std::string log = Log();
  std::vector<std::string> started, ended;
  for (size_t at = 0; (at = log.find(";GUI;1;", at)) != std::string::npos;) {
    at += 7;
    const std::string line = log.substr(at, log.find_first_of("\r\n", at) - at);
    if (line.rfind("Start ", 0) == 0) started.push_back(line.substr(6));
    if (line.rfind("End ", 0) == 0) ended.push_back(line.substr(4));
  }
  const std::vector<std::string> order = {"Settings",
                                          "Drawing resources",
                                          "Device messages",
                                          "Safety bus",
                                          "Acquisition devices",
                                          "Laser-head catalogue",
                                          "Filter catalogue",
                                          "Calibration",
                                          "Instrument object",
                                          "Cameras",
                                          "Measurement engine",
                                          "GPU",
                                          "User settings",
                                          "Measurement GUI",
                                          "Add-on hand-off",
                                          "Plot dialogs",
                                          "Main GUI"};
  EXPECT_EQ(started, order);
  // The log ends with its own module; what ends after it is not written any more.
  std::vector<std::string> reversed(order.rbegin(), order.rend());
  reversed.push_back("Log");
  EXPECT_EQ(ended, reversed);
}

// "-open /a": the folder after "open" is no switch, so "/a" does not mean analysis-only mode;
// with "-a" the data browser is asked for the folder.
TEST_F(ProgramTest, TheFolderAfterOpenIsNoSwitch) {
  const std::string folder = (Folder.Path() / "a").string();
  std::filesystem::create_directories(folder);
  auto program = Start({"-a", "-open", folder});
  ASSERT_TRUE(LogHas("Data browser (" + folder + ")")) << Log();
  EXPECT_EQ(Terminate(*program), 0);
}

// A terminate signal ends the program with the instrument made safe, a save that fails in the log
// and no question waited on.
TEST_F(ProgramTest, ATerminateSignalMakesTheInstrumentSafeAndWaitsOnNoQuestionWhenTheSaveFails) {
  // A folder in the way of "LastKnownGood.xml": the save cannot replace it.
  std::filesystem::create_directories(Data / "LastKnownGood.xml" / "in the way");
  auto program = Start({"-simulator"});
  ASSERT_TRUE(LogHas("Veskaron Serial: VSK-SIM-2026")) << Log();
  EXPECT_EQ(Terminate(*program), 0);
  const std::string log = Log();
  const size_t failed =
      log.find("Could not save LastKnownGood.xml (" + (Data / "LastKnownGood.xml").string());
  ASSERT_NE(failed, std::string::npos) << log;
  EXPECT_EQ(log.find("Message box without screen: Could not save"), std::string::npos) << log;
  // Safe first, save afterwards: the shut-down transaction started before the failed save.
  const size_t shutdownStart = log.rfind("Transaction started", failed);
  EXPECT_GT(shutdownStart, log.find("Received WMEndSession")) << log;
}

// Terminate signals one after another, every 5 ms from the first on up to the process's exit,
// end the program once, with its saves made and its exit code. The same start shows that a FIFO at a cache path of the graphics card's
// programs holds nothing up, and that what a run killed in an earlier session left in a workspace
// is removed.
TEST_F(ProgramTest, TerminateSignalsOneAfterAnotherWaitForTheSavesOfTheEnd) {
  const std::filesystem::path cache = Folder.Path() / "cache" / "Veskaron" / "9077";
  std::filesystem::create_directories(cache);
  ASSERT_EQ(::mkfifo((cache / "conv.cl.bin").c_str(), 0600), 0);
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::filesystem::path killedRun =
      Folder.Path() / "Documents" / "VeskaronMeasurements" / "WS_20250101" / "FLIM_killed";
  std::filesystem::create_directories(killedRun);
  const std::filesystem::path leftOver = killedRun / ("RawImage.wjf.tmp" + std::to_string(gone) + "_0");
  std::ofstream(leftOver) << "photons of a run killed with -9";
  const auto started = std::filesystem::file_time_type::clock::now();

  auto program = Start({"-simulator", "-log=debug"}, {{"HOME", Folder.Path().string()}});
  ASSERT_TRUE(LogHas("Do after Bootup")) << Log();
  ASSERT_TRUE(LogHas("Veskaron Serial: VSK-SIM-2026")) << Log();
  EXPECT_FALSE(std::filesystem::exists(leftOver));
  // Until the process has gone, unless the end takes longer than 15 s (under a sanitizer on a
  // loaded machine): its own bound of 20 s from the first signal ends a longer one.
  const auto stormEnd = std::chrono::steady_clock::now() + 15s;
  int sent = 0;
  while (!program->Ended() && std::chrono::steady_clock::now() < stormEnd) {
    ::kill(program->Pid(), SIGTERM);
    ++sent;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(program->Wait(600s), 0) << sent << " signals\n" << Log();
  const std::string log = Log();
  EXPECT_GE(sent, 3) << "the signals came during the end";
  EXPECT_NE(log.find(";Program terminated"), std::string::npos) << log;
  for (const char* saved : {"LastKnownGood.xml", "GUISettings.xml"}) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(Data / saved, ec);
    EXPECT_FALSE(ec) << saved;
    EXPECT_GE(written, started) << saved;
  }
}

// A terminate signal soon after the start, while values are still being worked out, saves none
// of them as a value; one that comes while the program starts (at 0 ms) ends it as cleanly.
TEST_F(ProgramTest, AnEarlyTerminateSavesNoValueNotYetKnown) {
  for (const auto delay : {0ms, 200ms, 400ms, 600ms}) {
    // Under the thread sanitizer, about one start in forty that takes the signal at once dies in
    // the sanitizer's own run time, which fails to map its shadow memory and ends the process
    // with its exit code before the program's handler runs: that start is made once more.
    for (int attempt = 0;; ++attempt) {
      std::filesystem::remove(Data / "LastKnownGood.xml");
      std::filesystem::remove_all(Data / "Logs");
      auto program = Start({"-simulator"}, {}, kProgram, File("err.txt"));
      // Counted from the log's start: a loaded machine may take longer than the delay to load
      // the program at all, and a signal before its first line ends it as any other process.
      const auto end = std::chrono::steady_clock::now() + 10min;
      while (Logs().empty() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
      std::this_thread::sleep_for(delay);
      const int exit = Terminate(*program);
      const std::string err = ReadAll(File("err.txt"));
#if defined(__SANITIZE_THREAD__)
      if (exit == 66 && attempt == 0 && err.find("ThreadSanitizer failed to allocate") != std::string::npos) {
        std::cerr << "The sanitizer's run time failed at " << delay.count() << " ms, started again:\n" << err;
        continue;
      }
#endif
      EXPECT_EQ(exit, 0) << delay.count() << " ms\n" << err;
      const std::string saved = ReadAll(Data / "LastKnownGood.xml");
      EXPECT_EQ(saved.find("\"-1.00"), std::string::npos) << delay.count() << " ms\n" << saved;
      break;
    }
  }
}

// The program's windows as the placement logs them ("Window "<title>" at <x>,<y> <w> x <h>[ maximized]
// on <area>, above "<owner>", <n> controls out of sight"): the last line of each title.
struct TPlacedWindow {
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool Maximized = false;  // the window system's area, whatever the frame
  std::string Area, Owner;
  int OutOfSight = -1;
};
std::map<std::string, TPlacedWindow> PlacedWindows(const std::string& log) {
  static const std::regex line(
      R"re(Window "([^"]*)" at (-?\d+),(-?\d+) (\d+) x (\d+)( maximized)? on ([-\d, x]+?)(?:, above "([^"]*)")?, (\d+) controls out of sight)re");
  std::map<std::string, TPlacedWindow> windows;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    windows[m[1]] = {
        std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), m[6].matched, m[7], m[8],
        std::stoi(m[9])};
  }
  return windows;
}

// Windows a user opens from their controls, left open for the end: the expert view,
// the Calibration dialog, the data browser, the customized mode's extension window and from it
// the script editor, and last "Align from setpoint", a modal dialog.
const char* const kWindowClicks =
    "tab:1;Menu;Show Blockdiagram (Expert View);Menu;Calibrate Power Display...;tab:0;icon:-3;"
    "launcher:Customized Mode;icon:8;Custom measurement extension > Show;tab:1;Menu;"
    "Autoalign system from setpoint...";

// The instrument as `make run` starts it (the program's drivers on the simulated libraries and the
// planted sample), on a small screen, with the clicks given.
std::vector<std::pair<std::string, std::string>> MakeRunOnASmallScreen(const std::filesystem::path& folder,
                                                                       const std::filesystem::path& data,
                                                                       const std::string& clicks) {
  for (const char* file : {"LaserHeadList.xml", "FilterList.xml", "DVCalibration.xml", "DVGRX23Settings.xml",
                           "ChromophoreList.xml", "DefaultRAVectors.xml"})
    std::filesystem::copy_file(std::filesystem::path(VSK_BIN_DIR) / file, data / file,
                               std::filesystem::copy_options::skip_existing);
  const std::string bin = VSK_BIN_DIR;
  return {{"QT_QPA_PLATFORM", test::SmallScreenPlatform(folder)},
          {"HOME", folder.string()},  // the measurements' workspace
          // The unit's configuration of the built tree: its busy lock lies in the runtime folder,
          // of which each of these programs, run side by side, has its own.
          {"VESKARON_ZVSIM_CONFIG", bin + "/ZvSimUnit.conf"},
          {"VESKARON_TLPAX_SIM", bin + "/TLPAXSim.so"},
          {"VESKARON_SIM_SAMPLE", bin + "/SimSample.sample"},
          {"VESKARON_TEST_CLICKS", clicks}};
}

// A window a user opens from its control, in the walk over the program's windows: the clicks that
// open it (after those of the cases before it), its title, and the clicks that close it again
// (a modal window is closed before the walk goes on; one that opens inside it is the next case).
struct TWindowCase {
  const char* Name;
  std::string Open;
  std::string Title;
  std::string Close;
};

// The windows of the configuration page and its expert view, of the FLIM and FCS pages and their
// user settings, the lower panel's About box, the help, the data browser with the stored results
// and the customized mode's windows; last the modal "Align from setpoint" (the expert view is
// 1444 x 924 and "Align from setpoint" 1200 x 820 of their own).
const std::vector<TWindowCase> kWindowCases = {
    {"ExpertView", "tab:1;Menu;Show Blockdiagram (Expert View)", "System", ""},
    // The detectors' settings, from their field tags in the expert view (the log writes the dash
    // of their titles as "?").
    {"Detector1Settings", "device:Detector 1", "Detector 1 ? Detector 1", ""},
    {"Detector2Settings", "device:Detector 2", "Detector 2 ? Detector 2", ""},
    {"PowerCalibration", "Menu;Calibrate Power Display...", "Calibration Dialog", ""},
    // The devices' field windows (the log writes the dash of their titles as "?").
    {"SampleStageSettings", "Sample Stage", "Microscope ? Sample stage", ""},
    {"TransmittedLightSettings", "Btn_TransLampSettings", "Microscope ? Transmitted light", ""},
    {"LaserSettings", "laser:0", "Laser Settings", "Laser Settings > Cancel"},
    {"SidePortCamera", "Camera", "Side-port camera", ""},
    {"LaserPower", "Measure Power", "Measure Laser Power", ""},
    {"AutomationFile", "Menu;Load optical configuration ...", "Select a DV automation value file to load",
     "Select a DV automation value file to load > Cancel"},
    {"AutomationFileSave", "Menu;Save optical configuration ...", "Save a DV automation value file",
     "Save a DV automation value file > Cancel"},
    {"ConfigurationFileSave", "Menu;Save database configuration ...", "Save a DV configuration file",
     "Save a DV configuration file > Cancel"},
    {"AlignFromSample", "Menu;Autoalign system from sample...", "Align from sample",
     "Align from sample > key:Esc"},
    {"DyeChooser", "tab:0;launcher:FLIM;Show List", "Fluorophores", ""},
    {"DyeListEditor", "Fluorophores > Edit List", "Fluorophore List Editor",
     "Fluorophore List Editor > key:Esc;Fluorophores > Cancel"},
    // The FLIM page's user settings: the save dialog and its icon window, one saved, the list,
    // then a password set on it, which the next change asks for.
    {"UserSettingSave", "Save", "Create a new Settings entry", ""},
    {"UserSettingIcon", "Create a new Settings entry > Icon for the user setting, click to change",
     "Choose settings icon", "Choose settings icon > key:Esc;Create a new Settings entry > Save"},
    {"UserSettingsList", "context:My Setting;Settings List ...", "Settings list", "Settings list > key:Esc"},
    {"UserSettingPassword", "context:My Setting;Protect", "Set Password",
     "Set Password > key:S, E, C;Set Password > key:Tab;Set Password > key:S, E, C;Set Password > OK"},
    {"UserSettingProtected", "context:My Setting;Protect", "User setting protected",
     "User setting protected > Cancel"},
    {"NewSample", "New Sample", "New Sample", "New Sample > Cancel"},
    {"ImageSize", "SizeCustomButton", "Customize Image Size", "Customize Image Size > Close"},
    {"ImagingSettings", "icon:4", "Imaging measurement settings", ""},
    {"ImagingOnlineAnalyses", "icon:-2", "Configure Imaging Online Analyses", ""},
    {"About", "About...", "About...", ""},
    {"SupportInformation", "About... > Get Support Information", "Support Information",
     "Support Information > key:Esc;About... > OK"},
    {"Help", "icon:-4", "Help", ""},
    {"HelpViewer", "Help > Find in Documentation", "Help", ""},
    {"FCSOnlineAnalyses", "tab:0;launcher:FCS in Vitro;icon:-2", "Configure FCS Online Analyses", ""},
    {"FCSFitters", "icon:-1", "Fitter Configurations", ""},
    {"DataBrowser", "tab:0;icon:-3", "Data browser [{workspace}]", ""},
    // The stored results of the workspace: the browser asks to make an overview of the
    // measurement folder, then opens each result's analysis window from the overview's list.
    {"OverviewQuestion", "open:Stored runs", "Confirm", "Confirm > Yes"},
    {"FLIMAnalysis", "entry:" + test::kStoredFLIM,
     "FLIM Analysis: " + test::kStoredFLIM + " [Measurement: Stored runs]", ""},
    {"FCSAnalysis", "entry:" + test::kStoredFCS,
     "FCS Analysis: " + test::kStoredFCS + " [Measurement: Stored runs]", ""},
    {"FRAPAnalysis", "entry:" + test::kStoredFRAP,
     "FRAP Analysis: " + test::kStoredFRAP + " [Measurement: Stored runs]", ""},
    {"BurstFRETAnalysis", "entry:" + test::kStoredBursts,
     "smFRET Analysis: " + test::kStoredBursts + " [Measurement: Stored runs]", ""},
    {"CustomizedExtension", "launcher:Customized Mode;icon:8", "Custom measurement extension", ""},
    {"ScriptEditor", "Custom measurement extension > Show",
     "PyEdit: Select a python version and connect to it", ""},
    {"AlignFromSetpoint", "tab:1;Menu;Autoalign system from setpoint...", "Align from setpoint", ""},
};

// The clicks of a walk, case after case.
std::string WindowWalk(const std::vector<TWindowCase>& walk = kWindowCases) {
  std::string clicks;
  for (const TWindowCase& c : walk)
    for (const std::string& part : {c.Open, c.Close})
      if (!part.empty()) clicks += (clicks.empty() ? "" : ";") + part;
  return clicks;
}

// Each case's window as the log placed it: the first window of its title after the last click
// that opens it (the click lines come in the order of the walk). Stops at the first case not
// there yet. A title's "{workspace}" stands for the folder of the day's workspace.
std::vector<TPlacedWindow> CaseWindows(const std::string& log, const std::string& workspace,
                                       const std::vector<TWindowCase>& walk) {
  std::vector<TPlacedWindow> found;
  size_t from = 0;
  for (const TWindowCase& c : walk) {
    const std::string last =
        c.Open.substr(c.Open.rfind(';') == std::string::npos ? 0 : c.Open.rfind(';') + 1);
    // The whole line: a step is no click of a longer one ("Menu" and "Menu > ...").
    size_t clicked = from;
    while ((clicked = log.find("Clicked: " + last, clicked)) != std::string::npos &&
           log.find_first_of("\r\n", clicked) != clicked + 9 + last.size())
      ++clicked;
    if (clicked == std::string::npos) break;
    std::string title = c.Title;
    if (const size_t at = title.find("{workspace}"); at != std::string::npos)
      title.replace(at, 11, workspace);
    const size_t shown = log.find("Window \"" + title + "\" at", clicked);
    if (shown == std::string::npos) break;
    const auto windows = PlacedWindows(log.substr(shown, log.find('\n', shown) - shown));
    if (windows.size() != 1) break;
    found.push_back(windows.begin()->second);
    from = clicked + 1;
  }
  return found;
}

// Follows the program through the walk of the cases and checks each case's window: inside the
// screen, frame included, with its controls in reach and none under another widget, above a
// window the user sees; then every other window the program showed on the way. Ends the program.
void ExpectEveryWindowInsideASmallScreen(ProgramTest& test, TPeer& program,
                                         const std::vector<TWindowCase>& walk, const std::string& workspace) {
  std::vector<TPlacedWindow> cases;
  const auto end = std::chrono::steady_clock::now() + 600s;
  while ((cases = CaseWindows(test.Log(), workspace, walk)).size() < walk.size() &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(50ms);
  ASSERT_EQ(cases.size(), walk.size()) << "no window for " << walk[cases.size()].Name << "\n" << test.Log();
  const auto windows = PlacedWindows(test.Log());
  ASSERT_EQ(windows.count("Veskaron Software"), 1u) << test.Log();
  const TPlacedWindow& main = windows.at("Veskaron Software");
  EXPECT_EQ(main.Area, "0,0 1280 x 800");
  const auto expectInside = [](const TPlacedWindow& w, const std::string& name) {
    EXPECT_EQ(w.Area, "0,0 1280 x 800") << name;
    if (!w.Maximized) {
      EXPECT_GE(w.X, 0) << name;
      EXPECT_GE(w.Y, 0) << name;
      EXPECT_LE(w.X + w.Width, 1280) << name << " " << w.Width;
      EXPECT_LE(w.Y + w.Height, 800) << name << " " << w.Height;
    }
    EXPECT_EQ(w.OutOfSight, 0) << name;
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    expectInside(cases[i], walk[i].Name);
    EXPECT_NE(cases[i].Owner, "") << walk[i].Name;
  }
  // Those and every other window the program showed on the way (notices, the main window).
  for (const auto& [title, w] : windows) expectInside(w, title);
  EXPECT_EQ(test.Terminate(program), 0);
}

// Every window opened from its control at 1280 x 800 lies inside the screen and stays above the
// main window.
TEST_F(ProgramTest, EveryWindowOpensInsideASmallScreenAboveTheMainWindow) {
  const std::filesystem::path workspace = test::TodaysWorkspace(Folder.Path());
  ASSERT_NO_FATAL_FAILURE(test::WriteStoredRuns(workspace / "Stored runs", 16));
  auto program = Start({"-log=debug"}, MakeRunOnASmallScreen(Folder.Path(), Data, WindowWalk()));
  ExpectEveryWindowInsideASmallScreen(*this, *program, kWindowCases, workspace.string());
}

// The service engineer's windows: the hardware status of an instrument whose boot had warnings,
// opened from the warning icon, and the service menu's windows (its calibrations, the bad
// measurement window, the profiler, the GPU editor, the device switch), which the About box opens
// to the service password on a unit in production mode.
const std::string kServiceCode = "svce";  // typed below as the keys S, V, C and E
const std::vector<TWindowCase> kServiceWindowCases = {
    {"HardwareStatus", "lights:warning", "Hardware Status Window", ""},
    {"CameraCalibration",
     "About...;About... > key:S, V, C, E;About... > key:Return;Debug...;Camera Calibration",
     "CameraCalibration", ""},
    {"TovaselCalibration", "Debug...;Tovasel Calibration", "Tovasel Calibration", ""},
    {"CheckPowerCalibration", "Debug...;Check Power Calib Accuracy", "Check Power Calibration Accuracy", ""},
    {"SampleStageAlignment", "Debug...;Sample Stage Alignment", "SampleStageAlignWin", ""},
    {"SampleStageCenterPoint", "Debug...;Sample Stage CenterPoint", "Sample Stage CenterPoint", ""},
    {"ISMVectors", "Debug...;ISM RA Vectors", "ISMCalibWin", ""},
    {"PolarizationCalibration", "Debug...;ISM PolCalibration", "Polarization Controller Calibration", ""},
    {"CalibFWHM", "Debug...;CalibFWHM", "CalibFWHM", ""},
    {"InterlockCheck", "Debug...;Interlock check", "Interlock check", ""},
    {"OffsetTool", "Debug...;Offset tool", "Offset Tool", ""},
    {"BadWindow", "Debug...;Bad Window", "BadMeasWindow", ""},
    {"Profiler", "Debug...;View Profiler", "Profiler", ""},
    {"GPUEditor", "Debug...;Show GPU Editor", "GPU_Editor", ""},
    {"SwitchDevices", "Debug...;Switch Devices (Debug only)", "Switch Devices", "Switch Devices > key:Esc"},
    {"OpenOverview", "Debug...;Open Overview...", "Open Overview", "Open Overview > Cancel"},
    {"ISMFineAlignment", "Debug...;GRX-23 Fine Alignment", "GRX-23 Fine Alignment", ""},
};

// An installation of its own in `Folder`: the build's program and files linked there, with the
// access codes of this unit beside the program, stored by the installer's tool. Returns the
// program.
std::string InstallWithServiceCode(const std::filesystem::path& Folder, const std::string& Code) {
  const std::filesystem::path install = Folder / "install";
  std::filesystem::create_directories(install);
  for (const auto& entry : std::filesystem::directory_iterator(VSK_BIN_DIR)) {
    const std::filesystem::path to = install / entry.path().filename();
    if (entry.path().filename() != "Veskaron") {
      std::filesystem::create_symlink(entry.path(), to);
      continue;
    }
    // The program finds its files beside itself, by its own path: a link by name would lead
    // back to the build's folder.
    std::error_code ec;
    std::filesystem::create_hard_link(entry.path(), to, ec);
    if (ec) std::filesystem::copy_file(entry.path(), to);
  }
  const std::string command = std::string(VSK_SET_ACCESS_CODE) + " " + kServicePasswordName + " " +
                              (install / kAccessCodeFile).string();
  FILE* tool = ::popen(command.c_str(), "w");
  EXPECT_NE(tool, nullptr) << command;
  if (tool != nullptr) {
    std::fputs((Code + "\n").c_str(), tool);
    EXPECT_EQ(::pclose(tool), 0) << command;
  }
  return (install / "Veskaron").string();
}

TEST_F(ProgramTest, TheServiceWindowsAndTheHardwareStatusOpenInsideASmallScreen) {
  const std::filesystem::path program = InstallWithServiceCode(Folder.Path(), kServiceCode);
  // A unit in production mode, whose DIC prism answers its registration with a failed check of
  // its settings memory, as a real one does: the boot ends with warnings.
  std::ofstream(Data / "PRODMode.dat", std::ios::binary) << "Line_Active";
  std::string bus = ReadAll(std::filesystem::path(VSK_BIN_DIR) / "DVDevice.cansim");
  const size_t dic = bus.find("serial = 52033\n");
  ASSERT_NE(dic, std::string::npos);
  bus.insert(dic + 15, "status = 4\n");
  std::ofstream(Folder.Path() / "DVDevice.cansim", std::ios::binary) << bus;
  auto env = MakeRunOnASmallScreen(Folder.Path(), Data, WindowWalk(kServiceWindowCases));
  env.emplace_back("VESKARON_CAN_SIMULATION", (Folder.Path() / "DVDevice.cansim").string());
  auto peer = Start({"-log=debug"}, env, program.string());
  ExpectEveryWindowInsideASmallScreen(*this, *peer, kServiceWindowCases,
                                      test::TodaysWorkspace(Folder.Path()).string());
  EXPECT_NE(Log().find("DicPrism found but has an Error"), std::string::npos) << Log();
}

// What is open when the terminate signal comes, and the log line that says it is.
struct TOpenAtTheEndCase {
  const char* Name;
  std::string Clicks;
  std::string Open;
  bool InAStart;  // the signal comes while a preview's start prepares the devices
  // The side of the stored lifetime scan written into the workspace beforehand (none at 0); with
  // one, the signal comes while its analysis window loads and fits it, and the lasers must be
  // safe within 1 s and the program ended within 20 s.
  int32_t StoredScan = 0;
  bool DefaultBuildOnly = false;  // the case runs in the default build only
  // An image run records when the signal comes: once its photon file has grown past this many
  // bytes (none at 0). Its photon files and results must then be in its folder's catalog.
  int64_t RecordedBytes = 0;
};

// The folder of the run that today's workspace of `Home` holds, named "<kind>_..."; empty until
// there is one.
std::filesystem::path RunFolder(const std::filesystem::path& Home, const std::string& Kind) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(test::TodaysWorkspace(Home), ec))
    if (e.is_directory() && e.path().filename().string().rfind(Kind + "_", 0) == 0) return e.path();
  return {};
}

// The thread field of the log line at `at` ("<ms>;<thread>;<source>;<level>;<text>").
std::string ThreadOfLine(const std::string& log, size_t at) {
  const size_t start = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
  const size_t first = log.find(';', start);
  return first == std::string::npos ? std::string()
                                    : log.substr(first + 1, log.find(';', first + 1) - first - 1);
}

// The log's lines that start in [from, to), with their offsets.
std::vector<std::pair<size_t, std::string>> LinesBetween(const std::string& log, size_t from, size_t to) {
  std::vector<std::pair<size_t, std::string>> lines;
  for (size_t at = log.rfind('\n', from) == std::string::npos ? 0 : log.rfind('\n', from) + 1; at < to;) {
    const size_t end = std::min(log.find('\n', at), log.size());
    lines.emplace_back(at, log.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

class TerminateWithWindowsOpen : public ProgramTest,
                                 public ::testing::WithParamInterface<TOpenAtTheEndCase> {};

// A terminate signal with windows open: the lasers go off and the shutters close first, from the
// signal's own thread, then every window goes without a question and the program ends.
TEST_P(TerminateWithWindowsOpen, MakesTheInstrumentSafeFirstAndEnds) {
  const TOpenAtTheEndCase& c = GetParam();
#if defined(VSK_SANITIZED_BUILD)
  // The lifetime window's way out is the same in its fits as in its load, which the sanitizer
  // trees check; its fits take minutes there.
  if (c.DefaultBuildOnly)
    GTEST_SKIP() << "the lifetime window's end in its fits is checked in the default build";
#endif
  if (c.StoredScan > 0) {
    ASSERT_NO_FATAL_FAILURE(
        test::WriteStoredRuns(test::TodaysWorkspace(Folder.Path()) / "Stored runs", c.StoredScan));
  }
  auto program = Start({"-log=debug"}, MakeRunOnASmallScreen(Folder.Path(), Data, c.Clicks));
  ASSERT_TRUE(LogHas(c.Open, 600s)) << Log();
  std::filesystem::path run;
  if (c.RecordedBytes > 0) {
    run = RunFolder(Folder.Path(), "FLIM");
    ASSERT_FALSE(run.empty()) << Log();
    // The run writes its photon file under a temporary name until it ends.
    const auto recorded = [&] {
      std::error_code ec;
      int64_t bytes = 0;
      for (const auto& e : std::filesystem::directory_iterator(run, ec))
        if (e.path().filename().string().rfind("RawImage.wjf", 0) == 0)
          bytes = std::max(bytes, static_cast<int64_t>(e.file_size(ec)));
      return bytes;
    };
    const auto end = std::chrono::steady_clock::now() + 600s;
    while (std::chrono::steady_clock::now() < end && recorded() < c.RecordedBytes)
      std::this_thread::sleep_for(20ms);
    ASSERT_GE(recorded(), c.RecordedBytes) << Log();
  }
  const auto signalled = std::chrono::steady_clock::now();
  ::kill(program->Pid(), SIGTERM);
  EXPECT_EQ(program->Wait(600s), 0);
  const auto ended = std::chrono::steady_clock::now();
  const std::string log = Log();
  const size_t received = log.find("Terminate signal 15 received");
  const size_t safe = log.find("Instrument safe: ");
  const size_t windowsClosed = log.find("Windows closed for the session's end");
  ASSERT_NE(received, std::string::npos) << log;
  ASSERT_NE(safe, std::string::npos) << log;
  ASSERT_NE(windowsClosed, std::string::npos) << log;
  EXPECT_LT(received, safe);
  // Safe before the windows close, unless the GUI thread switched an output on again as the
  // signal came (a preview's start): then that output went off again at once.
  const size_t notSafe = log.find("Instrument not safe", received);
  EXPECT_TRUE(safe < windowsClosed || (notSafe != std::string::npos && notSafe < safe)) << log;
  EXPECT_EQ(log.find("Instrument not safe", safe), std::string::npos) << log;
  // The laser shutters, which a preview opens, are among those closed.
  EXPECT_NE(log.find("DVDC_SetValueAsBool(LaserShutters, LCU1, -1, False) add to Transaction", received),
            std::string::npos);
  // From the signal until the event loops have ended, what the GUI thread was in the middle of
  // (a preview's start, the set-up for a dye) reaches no device: every write the library starts
  // then is one of the signal's thread.
  const size_t resumed = log.find("Device writes resume for the instrument's idle state", received);
  ASSERT_NE(resumed, std::string::npos) << log;
  const std::string signalThread = ThreadOfLine(log, received);
  for (const auto& [at, line] : LinesBetween(log, received, resumed)) {
    if ((line.find(";DVDC;0;") != std::string::npos &&
         line.find(") started with RequestID") != std::string::npos) ||
        line.find(";DVDC;0;Transaction started:") != std::string::npos) {
      EXPECT_EQ(ThreadOfLine(log, at), signalThread) << "a device write during the session's end: " << line;
    }
  }
  // No laser output or shutter of the safe writes goes on again, then or on the way out.
  EXPECT_EQ(log.find("Switched on again during the end", received), std::string::npos) << log;
  static const std::regex safeWrite(
      R"(DVDC_SetValueAs\w+\(([^,]+), ([^,]+), -1, (False|0)\) add to Transaction)");
  int safeWrites = 0;
  for (const auto& [at, line] : LinesBetween(log, received, safe)) {
    std::smatch m;
    if (ThreadOfLine(log, at) != signalThread || !std::regex_search(line, m, safeWrite)) continue;
    ++safeWrites;
    const std::string on = "(" + m[1].str() + ", " + m[2].str() + ", -1, True)";
    EXPECT_EQ(log.find(on, safe), std::string::npos) << m[1] << " -> " << m[2] << " on again:\n" << log;
  }
  EXPECT_GT(safeWrites, 0) << log;
  // A start the signal came into gives up: it starts no measurement afterwards.
  const size_t cancelled = log.find("start cancelled: the session ends", received);
  if (cancelled != std::string::npos) {
    EXPECT_EQ(log.find("Oszi Measurement Started", cancelled), std::string::npos) << log;
  }
  if (c.InAStart) {
    EXPECT_TRUE(cancelled != std::string::npos ||
                log.rfind("Preview start: the devices start", received) != std::string::npos)
        << "the preview's start neither had started the devices before the signal nor gave up\n"
        << log;
  }
  // No question waits for an answer on the way out: what the code still running says (a preview
  // whose start the end came into) goes to the log.
  EXPECT_EQ(log.find("Message box without screen", received), std::string::npos) << log;
  // The times, from the log's milliseconds and the test's clock.
  const auto ms = [&](size_t at) { return std::stoll(log.substr(log.rfind('\n', at) + 1)); };
  const long long safeMs = ms(safe) - ms(received);
  const long long endMs = std::chrono::duration_cast<std::chrono::milliseconds>(ended - signalled).count();
  if (c.StoredScan > 0) {
    // The window was still at work when the signal came: its fit over the pixels had not ended.
    const size_t fitted = log.find("Flim RunTime GPU");
    EXPECT_TRUE(fitted == std::string::npos || fitted > received) << log;
#if !defined(VSK_SANITIZED_BUILD)
    // The bounds hold in the default build; the sanitizer trees check the same way out at their
    // own pace.
    EXPECT_LT(safeMs, 1000) << log;
    EXPECT_LT(endMs, 20000) << log;
#endif
  }
  if (c.RecordedBytes > 0) {
    // What the run recorded until then is in its folder's catalog, as a stop stores it, and
    // reopens.
    EXPECT_NE(
        log.find("The session ends during the run: its photon files and results go into the catalog", safe),
        std::string::npos)
        << log;
    const std::string listed = ReadAll(run / "index.dvcat");
    for (const char* file : {"RawImage.wjf", "RawImage.sdvr"}) {
      EXPECT_TRUE(std::filesystem::exists(run / file)) << file;
      EXPECT_NE(listed.find(std::string("filename=\"") + file + "\""), std::string::npos) << file << "\n"
                                                                                          << listed;
    }
    TVMRCatalog* catalog = LoadVMRCatalog(run.string());
    ASSERT_NE(catalog, nullptr);
    int32_t photonFiles = 0;
    for (int32_t i = 0; i < catalog->Count(); ++i) {
      TVMRObject* object = catalog->GetVMRObject(catalog->CatEntry(i)->GUID());
      if (auto* sdvr = dynamic_cast<TVMRSDVRFile*>(object)) {
        ++photonFiles;
        EXPECT_NE(sdvr->GetSDVR(), nullptr);
        EXPECT_EQ(sdvr->GetDamage(), "");
      } else if (dynamic_cast<TVMRWJFFile*>(object) != nullptr) {
        ++photonFiles;
      }
    }
    EXPECT_EQ(photonFiles, 2) << listed;
    // The live views' results beside them, and the run's entry in the workspace's overview.
    EXPECT_GT(catalog->Count(), photonFiles) << listed;
    EXPECT_TRUE(std::filesystem::exists(run.parent_path() / ".Overview.dvov"));
    ForgetVMRCatalog(catalog);
  }
  RecordProperty("SafeStopMs", std::to_string(safeMs));
  RecordProperty("ExitMs", std::to_string(endMs));
  std::cout << "[ FIGURES  ] " << c.Name << ": instrument safe " << safeMs
            << " ms after the signal, program ended after " << endMs << " ms"
            << (cancelled != std::string::npos ? ", a start cancelled" : "") << "\n";
}

// The non-modal windows of kWindowClicks, then a FLIM preview with a dye chosen (the start may
// ask whether to go on while the system settles: a filter wheel's move for the dye puts the
// pinhole LED into the beam until it ends, and "Preview" may come before that), and the
// launcher's tab once the preview runs (asked before, while the preview waits for the dye's
// preparation, the page change would drop it).
const std::string kPreviewClicks =
    "tab:1;Menu;Show Blockdiagram (Expert View);Menu;Calibrate Power Display...;tab:0;icon:-3;"
    "launcher:Customized Mode;icon:8;Custom measurement extension > Show;tab:0;launcher:FLIM;Show List;"
    "check:Alexa 488;Fluorophores > OK;Preview;?Warning > Yes;running:tab:0";

// A FLIM image run with a dye chosen, from its own Start button (the start may ask whether to go
// on while the system settles, as the preview's does).
const std::string kRecordingClicks =
    "tab:0;launcher:FLIM;Show List;check:Alexa 488;Fluorophores > OK;ImagingStart;?Warning > Yes";

// The lifetime window opened on the stored scan of the workspace from the data browser's overview.
const std::string kStoredScanClicks =
    "tab:0;icon:-3;open:Stored runs;Confirm > Yes;entry:" + test::kStoredFLIM;

INSTANTIATE_TEST_SUITE_P(
    Windows, TerminateWithWindowsOpen,
    ::testing::Values(
        TOpenAtTheEndCase{"ModalDialog", kWindowClicks, "Window \"Align from setpoint\"", false},
        TOpenAtTheEndCase{"RunningPreview", kPreviewClicks,
                          "DVDC_SetValueAsBool(LaserShutters, LCU1, -1, True) started", true},
        // The lifetime window on a stored scan from the data browser's overview, the
        // signal as it reads the scan's photons, in the whole decay's fit (as its
        // program is built), and as the fit of every pixel starts.
        TOpenAtTheEndCase{"FLIMAnalysisInItsLoad", kStoredScanClicks, "Clicked: entry:" + test::kStoredFLIM,
                          false, 128},
        TOpenAtTheEndCase{"FLIMAnalysisInItsFirstFit", kStoredScanClicks, "InitFlim start GPU", false, 64,
                          true},
        TOpenAtTheEndCase{"FLIMAnalysisInItsPixelFit", kStoredScanClicks, "Bootstrap Time:", false, 64, true},
        // An image run as it records: what it recorded so far is stored.
        TOpenAtTheEndCase{"RecordingImage", kRecordingClicks, "Measurement Started in", false, 0, false,
                          256 * 1024}),
    [](const auto& info) { return std::string(info.param.Name); });

// The program's own simulated units ("-simulator"): a FLIM preview with a dye chosen tells the
// simulator the frame in use, the dye and the laser that the dye's set-up switched on, and the
// simulator then refuses the run it cannot simulate.
TEST_F(ProgramTest, TheSimulatorIsToldTheFrameInUseItsDyeAndTheLaserSwitchedOn) {
  const std::string clicks =
      "launcher:FLIM;Show List;check:Alexa 488;Fluorophores > OK;Preview;?Warning > Yes";
  auto program = Start({"-simulator", "-log=debug"}, MakeRunOnASmallScreen(Folder.Path(), Data, clicks));
  ASSERT_TRUE(LogHas("image simulation not implemented in simulator")) << Log();
  EXPECT_EQ(Terminate(*program), 0);
  const std::string log = Log();
  std::vector<std::string> told;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (const size_t at = line.find(";Sim;"); at != std::string::npos) told.push_back(line.substr(at + 5));
  const auto has = [&](const std::string& text) {
    return std::any_of(told.begin(), told.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has("Active Measurement GUI: TMeasFLIMFrame")) << log;
  // The shipped dye library's values, and the sample's 485 nm head that excites the dye.
  EXPECT_TRUE(has("- selected chromophore: Alexa 488 emission 519.0 nm LifeTime: 4.1 ns")) << log;
  EXPECT_TRUE(has("Laser with WL: 485 nm enabled")) << log;
  EXPECT_FALSE(has("No Measurement GUI active")) << log;
}

// A data folder that cannot take files is said at the start, where the user can still act.
TEST_F(ProgramTest, ADataFolderThatCannotBeWrittenIsToldAtTheStart) {
  std::filesystem::remove_all(Data);
  std::ofstream(Data) << "a file where the data folder should be";
  auto program = std::make_unique<TPeer>(File("out.txt"), Env(), std::vector<std::string>{"-a"}, kProgram,
                                         File("stderr.txt"));
  const auto end = std::chrono::steady_clock::now() + 10min;
  std::string err;
  while (std::chrono::steady_clock::now() < end &&
         (err = ReadAll(File("stderr.txt"))).find("The data folder") == std::string::npos)
    std::this_thread::sleep_for(20ms);
  EXPECT_NE(err.find("The data folder " + Data.string() + "/ cannot be written ("), std::string::npos) << err;
  EXPECT_NE(err.find("will not be saved"), std::string::npos) << err;
  Terminate(*program);
}

// A single-instance lock that fails for another reason than a running instance says what failed.
TEST_F(ProgramTest, AFailedSingleInstanceLockSaysWhatFailed) {
  // A file where the private runtime folder must be.
  std::ofstream(Folder.Path() / "Veskaron") << "in the way";
  auto program = Start({"-a"});
  EXPECT_EQ(program->Wait(600s), 1);
  const std::string log = Log();
  EXPECT_NE(log.find("Veskaron cannot start: the single-instance lock in the runtime folder"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find((Folder.Path() / "Veskaron").string()), std::string::npos) << log;
  EXPECT_EQ(log.find("N\xC3\xB6."), std::string::npos);
}

// The photons of a stored T3 photon file, read here from its tagged header and records: sync
// number, micro time (ns after its sync) and input.
struct TT3Photons {
  double SyncHz = 0, ResolutionS = 0;
  std::vector<int64_t> Sync;
  std::vector<float> MicroNs;
  std::vector<uint8_t> Channel;
};
bool ReadT3Photons(const std::filesystem::path& File, TT3Photons& P, std::string& Error) {
  const std::string bytes = ReadAll(File);
  // A tag: a 32-byte name, a 4-byte index, a 4-byte type and an 8-byte value.
  const auto tag = [&](const char* Name, void* Value) {
    const size_t at = bytes.find(std::string(Name) + '\0');
    if (at == std::string::npos || at + 48 > bytes.size()) return false;
    std::memcpy(Value, bytes.data() + at + 40, 8);
    return true;
  };
  int64_t rate = 0;
  char end[8];
  if (!tag("TTResult_SyncRate", &rate) || !tag("MeasDesc_Resolution", &P.ResolutionS) || !tag("Header_End", end)) {
    Error = "no sync rate, resolution or header end in " + File.string();
    return false;
  }
  P.SyncHz = static_cast<double>(rate);
  const size_t first = bytes.find(std::string("Header_End") + '\0') + 48;
  int64_t overflows = 0;
  for (size_t at = first; at + 4 <= bytes.size(); at += 4) {
    uint32_t r;
    std::memcpy(&r, bytes.data() + at, 4);
    const uint32_t channel = (r >> 25) & 63, nsync = r & 0x3FF;
    if (r & 0x80000000u) {
      if (channel == 63) overflows += 1024 * static_cast<int64_t>(nsync == 0 ? 1 : nsync);
      continue;
    }
    P.Sync.push_back(overflows + nsync);
    P.MicroNs.push_back(static_cast<float>(((r >> 10) & 0x7FFF) * P.ResolutionS * 1e9));
    P.Channel.push_back(static_cast<uint8_t>(channel));
  }
  return true;
}

// smFRET as a newcomer runs it on `make run`: the launcher's smFRET, the FRET pair Alexa 488 -
// Alexa 568 from the dye list and Start, on the shipped sample. The dye's lasers take turns (the
// laser driver's interleaved mode) and its filters part donor and acceptor light, so that the
// stored photons' bursts give the planted pairs' efficiency 0.6 and stoichiometry 0.5: per burst
// the acceptor's share of the photons the donor's laser excites (the first half of the period)
// and those photons' share of all, less the backgrounds the photons between bursts show.
TEST_F(ProgramTest, AnSmFRETRunOnTheShippedSampleGivesThePairsEfficiencyAndStoichiometry) {
#if defined(VSK_SANITIZED_BUILD)
  GTEST_SKIP() << "a whole run of the statistics of bursts: checked in the default tree";
#endif
  const std::string clicks =
      "tab:0;launcher:smFRET;Show List;check:Alexa 488-Alexa 568;Fluorophores > OK;PointStart;?Warning > Yes";
  auto program = Start({}, MakeRunOnASmallScreen(Folder.Path(), Data, clicks));
  ASSERT_TRUE(LogHas("Measurement Started")) << Log();
  // A few seconds of the run's photons (some 36000 a second), then the session's end, which
  // stores the run as its stop does.
  const std::filesystem::path measurements = Folder.Path() / "Documents" / "VeskaronMeasurements";
  const auto written = [&] {
    std::error_code ec;
    uintmax_t bytes = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(measurements, ec))
      if (e.path().filename().string().rfind("RawData.wjf", 0) == 0) bytes = std::max(bytes, e.file_size(ec));
    return bytes;
  };
  const auto end = std::chrono::steady_clock::now() + 20min;
  while (written() < 600000 && !program->Ended() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Terminate(*program), 0);
  std::filesystem::path raw;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(measurements, ec))
    if (e.path().filename() == "RawData.wjf" && e.path().parent_path().filename().string().rfind("FRET_", 0) == 0)
      raw = e.path();
  ASSERT_FALSE(raw.empty()) << "no stored smFRET photon file\n" << Log();
  TT3Photons p;
  std::string error;
  ASSERT_TRUE(ReadT3Photons(raw, p, error)) << error;
  ASSERT_GT(p.Sync.size(), 50000u);
  const double periodNs = 1e9 / p.SyncHz;
  // The streams: D the donor's light (input 0) and F the acceptor's (input 1) under the donor's
  // laser, A the acceptor's under the acceptor's laser.
  const auto stream = [&](size_t k) {
    const bool donorLaser = p.MicroNs[k] < periodNs / 2;
    if (p.Channel[k] == 0) return donorLaser ? 0 : -1;
    if (p.Channel[k] == 1) return donorLaser ? 1 : 2;
    return -1;
  };
  std::vector<size_t> points;  // the point detectors' photons
  for (size_t k = 0; k < p.Sync.size(); ++k)
    if (p.Channel[k] <= 1) points.push_back(k);
  const auto seconds = [&](size_t k) { return (static_cast<double>(p.Sync[k]) + p.MicroNs[k] / periodNs) / p.SyncHz; };
  // Bursts: runs of photons less than 5 µs apart (the slide's glow gives some 23000 a second),
  // of 40 photons or more.
  std::vector<std::pair<size_t, size_t>> bursts;
  double outside[3] = {}, outsideS = seconds(points.back()) - seconds(points.front());
  size_t start = 0;
  for (size_t i = 1; i <= points.size(); ++i) {
    if (i < points.size() && seconds(points[i]) - seconds(points[i - 1]) < 5e-6) continue;
    if (i - start >= 40) {
      bursts.emplace_back(start, i);
      outsideS -= seconds(points[i - 1]) - seconds(points[start]);
    } else {
      for (size_t j = start; j < i; ++j)
        if (const int s = stream(points[j]); s >= 0) outside[s] += 1;
    }
    start = i;
  }
  ASSERT_GT(bursts.size(), 50u) << "some 100 bursts a second";
  std::vector<double> e, st;
  for (const auto& [first, last] : bursts) {
    double n[3] = {};
    for (size_t j = first; j < last; ++j)
      if (const int s = stream(points[j]); s >= 0) n[s] += 1;
    const double length = seconds(points[last - 1]) - seconds(points[first]);
    for (int s = 0; s < 3; ++s) n[s] -= outside[s] / outsideS * length;
    e.push_back(n[1] / (n[1] + n[0]));
    st.push_back((n[1] + n[0]) / (n[1] + n[0] + n[2]));
  }
  const auto meanAndError = [](const std::vector<double>& v) {
    double mean = 0, squares = 0;
    for (double x : v) mean += x / static_cast<double>(v.size());
    for (double x : v) squares += (x - mean) * (x - mean);
    return std::pair{mean, std::sqrt(squares / static_cast<double>(v.size() - 1) / static_cast<double>(v.size()))};
  };
  const auto [meanE, errorE] = meanAndError(e);
  const auto [meanS, errorS] = meanAndError(st);
  std::cout << "[ FIGURES  ] " << bursts.size() << " bursts: E " << meanE << " +- " << errorE << ", S " << meanS
            << " +- " << errorS << "\n";
  // Five standard errors of the bursts' spread, and a little for their edges (0.594 and 0.511 over
  // a run of 5000 bursts).
  EXPECT_NEAR(meanE, 0.6, 5 * errorE + 0.02);
  EXPECT_NEAR(meanS, 0.5, 5 * errorS + 0.02);
}

}  // namespace
}  // namespace vsk
