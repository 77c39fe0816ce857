// The program itself, started as a child on Qt's offscreen platform with a data folder and a
// runtime folder of its own and the simulated stand-ins that `make run` sets: in analysis-only
// mode and on the simulated instrument, two starts at once, and the end by a terminate signal.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/ShellTest.h"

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
 protected:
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
            {"XDG_CACHE_HOME", (Folder.Path() / "cache").string()},  // the GPU programs' binaries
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
                               std::vector<std::pair<std::string, std::string>> more = {}) {
    auto env = Env();
    env.insert(env.end(), more.begin(), more.end());
    return std::make_unique<TPeer>(File("out.txt"), env, std::move(args), kProgram);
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
  // Waits (with a deadline) until the log holds `line`. Under the address sanitizer on a loaded
  // machine the program took 18 s to write its first line and 12 s more to build its OpenCL
  // programs before the data browser opened: the deadline leaves room for that.
  bool LogHas(const std::string& line, std::chrono::milliseconds timeout = 90s) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (Log().find(line) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Ends the program as the session does and returns its exit code.
  int Terminate(TPeer& program) {
    ::kill(program.Pid(), SIGTERM);
    return program.Wait(30s);
  }

  std::filesystem::path Data = Folder.Path() / "data";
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
  ASSERT_EQ(ErrorLines("3476;7738;DVDC;-2;Field not found\n2;7738;GUI;-2;Test Error Level\n3;1;GUI;-1;w\n").size(), 1u);
  // What run.sh gives a data folder that lacks the simulated instrument's files.
  for (const char* file :
       {"LaserHeadList.xml", "FilterList.xml", "DVCalibration.xml", "DVGRX23Settings.xml", "ChromophoreList.xml",
        "DefaultRAVectors.xml"})
    std::filesystem::copy_file(std::filesystem::path(VSK_BIN_DIR) / file, Data / file);
  auto program = Start(c.Args, {{"VESKARON_SIM_FAULTS", c.Faults}});
  ASSERT_TRUE(LogHas("Veskaron Serial: VSK-SIM-2026")) << Log();
  for (const std::string& line : c.Connected) EXPECT_TRUE(LogHas(line, 1s)) << line << "\n" << Log();
  const bool reported = LogHas("HeartbeatMsg: DID_16", 14s);
#if defined(__SANITIZE_THREAD__)
  // The first round of the keep-alive comes one second after the bus starts, and a boot slowed
  // several times by the thread sanitizer may not have its first heartbeat by then: here only a
  // stopped heartbeat must be reported.
  if (c.Malfunction) EXPECT_TRUE(reported) << Log();
#else
  EXPECT_EQ(reported, c.Malfunction) << Log();
#endif
  EXPECT_EQ(Terminate(*program), 0);
  EXPECT_EQ(ErrorLines(Log()), std::vector<std::string>{}) << Log();
}

INSTANTIATE_TEST_SUITE_P(Faults, SimulatedInstrumentRun,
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
  EXPECT_EQ(second->Wait(30s), 1);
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
  ASSERT_TRUE(LogHas("Veskaron Serial: VSK-SIM-2026", 60s)) << Log();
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

// A terminate signal soon after the start, while values are still being worked out, saves none
// of them as a value; one that comes while the program starts (at 0 ms) ends it as cleanly.
TEST_F(ProgramTest, AnEarlyTerminateSavesNoValueNotYetKnown) {
  for (const auto delay : {0ms, 200ms, 400ms, 600ms}) {
    std::filesystem::remove(Data / "LastKnownGood.xml");
    std::filesystem::remove_all(Data / "Logs");
    auto program = Start({"-simulator"});
    // Counted from the log's start: a loaded machine may take longer than the delay to load the
    // program at all, and a signal before its first line ends it as any other process.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (Logs().empty() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(delay);
    EXPECT_EQ(Terminate(*program), 0);
    const std::string saved = ReadAll(Data / "LastKnownGood.xml");
    EXPECT_EQ(saved.find("\"-1.00"), std::string::npos) << delay.count() << " ms\n" << saved;
  }
}

// A data folder that cannot take files is said at the start, where the user can still act.
TEST_F(ProgramTest, ADataFolderThatCannotBeWrittenIsToldAtTheStart) {
  std::filesystem::remove_all(Data);
  std::ofstream(Data) << "a file where the data folder should be";
  auto program = std::make_unique<TPeer>(File("out.txt"), Env(), std::vector<std::string>{"-a"}, kProgram,
                                         File("stderr.txt"));
  const auto end = std::chrono::steady_clock::now() + 30s;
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
  EXPECT_EQ(program->Wait(30s), 1);
  const std::string log = Log();
  EXPECT_NE(log.find("Veskaron cannot start: the single-instance lock in the runtime folder"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find((Folder.Path() / "Veskaron").string()), std::string::npos) << log;
  EXPECT_EQ(log.find("N\xC3\xB6."), std::string::npos);
}

}  // namespace
}  // namespace vsk
