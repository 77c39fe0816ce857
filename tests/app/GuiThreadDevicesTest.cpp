// The program on the simulated instrument as `make run` starts it, used as a user does: its
// start, a preview, an image and a point measurement started and stopped from their buttons, a
// time series' point skipped from the settings window, the block diagram's controls and the
// windows of the configuration and start pages. Its GUI thread is watched by the simulated bench
// (VESKARON_SIM_WATCH): no call of the GUI thread may reach a simulated library, since a real
// library or unit there would hold the window for as long as it takes to answer.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ShellTest.h"
#include "tests/foundation/gui/SmallScreen.h"
#include "tests/platform/ChildTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using namespace std::chrono_literals;

const std::string kBin = VSK_BIN_DIR;

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One path of calls from the GUI thread into a simulated library, as the watch file has it:
// "<entry point> <module>+0x<offset> ...", the innermost return address first.
struct TGuiCall {
  std::string EntryPoint;
  std::vector<std::pair<std::string, uint64_t>> Frames;  // module, offset
  std::vector<std::string> Functions;                    // the program's frames, named
  std::string Handler;  // the program's outermost frame under the event loop: the user action
};

std::vector<TGuiCall> ReadWatch(const std::string& text) {
  std::vector<TGuiCall> calls;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    TGuiCall call;
    words >> call.EntryPoint;
    for (std::string frame; words >> frame;) {
      const size_t plus = frame.rfind("+0x");
      if (plus != std::string::npos)
        call.Frames.emplace_back(frame.substr(0, plus), std::stoull(frame.substr(plus + 3), nullptr, 16));
    }
    if (!call.EntryPoint.empty()) calls.push_back(std::move(call));
  }
  return calls;
}

// The function names of the program's own modules' frames: the function of the module's symbol
// table that holds the frame's call (one `nm` run per module). A frame's name is the function the
// machine code sits in, whether the build kept debug information or not, so that a handler
// inlined into its caller is named alike in every build.
std::map<std::pair<std::string, uint64_t>, std::string> FunctionNames(const std::vector<TGuiCall>& calls) {
  std::map<std::string, std::set<uint64_t>> wanted;
  for (const TGuiCall& c : calls)
    for (const auto& [module, offset] : c.Frames)
      if (module.rfind(kBin, 0) == 0) wanted[module].insert(offset);
  std::map<std::pair<std::string, uint64_t>, std::string> names;
  for (const auto& [module, offsets] : wanted) {
    FILE* pipe = ::popen(("nm -C --defined-only '" + module + "'").c_str(), "r");
    if (pipe == nullptr) continue;
    std::map<uint64_t, std::string> functions;  // start address -> name
    char buffer[8192];
    while (::fgets(buffer, sizeof buffer, pipe) != nullptr) {
      std::string l = buffer;
      if (!l.empty() && l.back() == '\n') l.pop_back();
      // "<address> <type> <name>"; the code's symbols are of type t, T, w or W.
      const size_t type = l.find(' ');
      if (type == std::string::npos || type + 3 > l.size() || l[type + 2] != ' ') continue;
      if (const char t = l[type + 1]; t != 't' && t != 'T' && t != 'w' && t != 'W') continue;
      functions[std::stoull(l.substr(0, type), nullptr, 16)] = l.substr(type + 3);
    }
    ::pclose(pipe);
    for (uint64_t offset : offsets) {
      // A return address lies just after its call: the call is the byte before.
      auto at = functions.upper_bound(offset - 1);
      if (at != functions.begin()) names[{module, offset}] = std::prev(at)->second;
    }
  }
  return names;
}

// A frame that only passes a call on: the standard library's, Qt's slot plumbing, lambdas.
bool PassesOn(const std::string& function) {
  return function.empty() || function == "??" || function.rfind("std::", 0) == 0 ||
         function.rfind("QtPrivate::", 0) == 0 || function.find("{lambda") != std::string::npos ||
         function.find("::notify(") != std::string::npos ||
         function.find("(anonymous namespace)") != std::string::npos;
}

std::string WithoutArguments(const std::string& function) {
  return function.substr(0, function.find('('));
}

// The user actions and timers whose device calls still run on the GUI thread: their devices'
// drivers work synchronously from the windows' handlers, and moving each to its device's thread
// is a change of its own. A path through none of them fails the test; a handler leaves the list
// once its calls have moved.
const std::set<std::string> kNotYetOffTheGuiThread = {};

void NameFrames(std::vector<TGuiCall>& calls) {
  const auto names = FunctionNames(calls);
  for (TGuiCall& c : calls) {
    // The program's frames from the innermost one outwards, up to the event loop's frames.
    bool inProgram = false;
    for (const auto& frame : c.Frames) {
      const auto found = names.find(frame);
      const bool ours = found != names.end() && frame.first == kBin + "/Veskaron";
      if (!ours && inProgram) break;
      if (!ours) continue;
      inProgram = true;
      c.Functions.push_back(found->second);
      if (!PassesOn(found->second)) c.Handler = WithoutArguments(found->second);
    }
    // A path through a listed handler is that handler's, whichever frame outside it the build's
    // inlining and tail calls leave outermost.
    for (const std::string& f : c.Functions)
      if (kNotYetOffTheGuiThread.count(WithoutArguments(f)) != 0) c.Handler = WithoutArguments(f);
  }
}

class GuiThreadDevices : public test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    std::filesystem::create_directories(Data);
    for (const char* file : {"LaserHeadList.xml", "FilterList.xml", "DVCalibration.xml",
                             "DVGRX23Settings.xml", "ChromophoreList.xml", "DefaultRAVectors.xml"})
      std::filesystem::copy_file(kBin + "/" + file, Data / file);
    std::filesystem::copy_file(kBin + "/ZvSimUnit.conf", Folder.Path() / "ZvSimUnit.conf");
  }
  // `make run`'s simulated stand-ins, on the small screen, with the GUI thread watched.
  std::unique_ptr<test::TPeer> Start(const std::string& clicks) {
    const std::filesystem::path root = Folder.Path();
    std::vector<std::pair<std::string, std::string>> env = {
        {"QT_QPA_PLATFORM", test::SmallScreenPlatform(root)},
        {"VESKARON_DATA", Data.string()},
        {"HOME", root.string()},
        {"XDG_RUNTIME_DIR", root.string()},
        {"XDG_CACHE_HOME", (root / "cache").string()},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"VESKARON_ZVLIB_STUB", kBin + "/ZvSimUnit.so"},
        {"VESKARON_ZVSIM_CONFIG", (root / "ZvSimUnit.conf").string()},
        {"VESKARON_CAN_SIMULATION", kBin + "/DVDevice.cansim"},
        {"VESKARON_MORVI2_SIM", kBin + "/Plugins/Morvi2_SimRack.conf"},
        {"VESKARON_DAQMX_SIM", kBin + "/DAQmxSim.so"},
        {"VESKARON_PI_GCS2_SIM", kBin + "/PIGCS2Sim.so"},
        {"VESKARON_UEYE_SIM", kBin + "/uEyeSim.so"},
        {"VESKARON_IDS_PEAK_SIM", kBin + "/IDSPeakSim.so"},
        {"VESKARON_TLPAX_SIM", kBin + "/TLPAXSim.so"},
        {"VESKARON_SIM_SAMPLE", kBin + "/SimSample.sample"},
        {"VESKARON_SIM_WATCH", Watch.string()},
        {"VESKARON_TEST_CLICKS", clicks}};
    return std::make_unique<test::TPeer>(File("out.txt"), env, std::vector<std::string>{"-log=debug"},
                                         kBin + "/Veskaron");
  }
  // The program's log (the device-control library writes a log of its own beside it).
  std::string Log() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Data / "Logs", ec))
      if (e.path().extension() == ".dvlog" && e.path().filename().string().rfind("Log_", 0) == 0)
        return ReadAll(e.path());
    return {};
  }
  // Waits for the log line; the cap only ends a program that hangs (under a sanitizer on a loaded
  // machine the walk's image start alone took seven minutes, behind the preview's end in the
  // bench's time).
  bool LogHas(const std::string& line, test::TPeer& program) const {
    const auto end = std::chrono::steady_clock::now() + 1200s;
    while (std::chrono::steady_clock::now() < end) {
      if (Log().find(line) != std::string::npos) return true;
      if (program.Ended()) return false;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  std::filesystem::path Data = Folder.Path() / "data";
  std::filesystem::path Watch = Folder.Path() / "watch.txt";
};

// The block diagram's observation methods (filter turret, side port, shutters) and the transmission
// lamp switched on and off, a laser's settings, the windows of the configuration page and the data
// browser; the TCSPC resolution chosen in the customized mode's settings window; then a FLIM point
// measurement, preview and image measurement with a dye chosen, each started and stopped from its
// button (a start may ask whether to go on while a filter wheel moves for the dye, and an image
// start whether to store in estimated bins when its short look finds no decay); then a time
// series from the settings window, whose point is skipped there once it runs, and which is stopped
// from its button.
const std::string kUserClicks =
    "tab:1;Btn_TransDic;Btn_TransLamp;Btn_TransLamp;Btn_Confocal;laser:0;Laser Settings > Cancel;"
    "Menu;Show Blockdiagram (Expert View);Menu;Calibrate Power Display...;Sample Stage;Measure Power;"
    "tab:0;icon:-3;launcher:Customized Mode;icon:8;Custom measurement extension > choose:80.00 ps;"
    "tab:0;launcher:FLIM;Show List;check:Alexa 488;Fluorophores > OK;"
    "PointStart;?Warning > Yes;Stop;ImagingPreview;?Warning > Yes;Stop;ImagingStart;?Warning > Yes;"
    "?Decay bins > Yes;Stop;icon:4;Imaging measurement settings > Time Series;ImagingStart;?Warning > Yes;"
    "?Decay bins > Yes;"
    "running:Imaging measurement settings > Stop;running:ImagingStart";

// The watch that the run below relies on, shown to catch a call: a process whose first thread
// (a Qt program's GUI thread) calls a simulated library gets that path of calls in the watch file,
// and a call of another thread is left out. The test runs itself again with the watch on.
TEST(GuiThreadWatch, TheWatchFileHoldsTheFirstThreadsCallsAndNoOtherThreads) {
  if (const char* watch = std::getenv("VSK_GUI_WATCH_CHILD")) {
    void* library = ::dlopen((kBin + "/uEyeSim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using TCount = int32_t (*)(int32_t*);
    const auto count = reinterpret_cast<TCount>(::dlsym(library, "is_GetNumberOfCameras"));
    const auto exit = reinterpret_cast<int32_t (*)(uint32_t)>(::dlsym(library, "is_ExitCamera"));
    ASSERT_TRUE(count != nullptr && exit != nullptr);
    std::thread other([&] { exit(1); });
    other.join();
    int32_t cameras = 0;
    count(&cameras);
    EXPECT_TRUE(std::filesystem::exists(watch));
    return;
  }
  test::TempFolder folder;
  const std::filesystem::path watch = folder.Path() / "watch.txt";
  test::ChildOptions options;
  options.Environment = {{"VSK_GUI_WATCH_CHILD", watch.string()}, {"VESKARON_SIM_WATCH", watch.string()}};
  ASSERT_TRUE(
      test::RunTestInChild("GuiThreadWatch.TheWatchFileHoldsTheFirstThreadsCallsAndNoOtherThreads", options));
  const std::vector<TGuiCall> calls = ReadWatch(ReadAll(watch));
  ASSERT_EQ(calls.size(), 1u) << ReadAll(watch);
  EXPECT_EQ(calls[0].EntryPoint, "is_GetNumberOfCameras");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_TRUE(std::any_of(calls[0].Frames.begin(), calls[0].Frames.end(), [&](const auto& frame) {
    return frame.first == self;
  })) << "the path reaches back into the caller";
}

TEST_F(GuiThreadDevices, NoCallOfTheGuiThreadReachesASimulatedLibrary) {
  auto program = Start(kUserClicks);
  ASSERT_GT(program->Pid(), 0);
  // The time series, the last, has been stopped and put away: everything has been done.
  const std::string skipped = "Clicked: Imaging measurement settings > Stop";
  ASSERT_TRUE(LogHas(skipped, *program)) << Log() << "\nThe program's output:\n" << ReadAll(File("out.txt"));
  const auto stopped = [&] {
    const std::string log = Log();
    const size_t stop = log.find("Clicked: ImagingStart", log.find(skipped));
    return stop != std::string::npos && log.find("stop measurement done.", stop) != std::string::npos;
  };
  // Under a sanitizer on a loaded machine the simulated bench falls minutes behind real time, and
  // the image start waits for the preview's run to end in the bench's time.
  const auto end = std::chrono::steady_clock::now() + 1200s;
  while (!stopped() && !program->Ended() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(stopped()) << Log();
  for (const char* step : {"Clicked: Btn_TransLamp", "Window \"Data browser", "Oszi Measurement Started",
                           "Clicked: PointStart", "Series Skip Button pressed by user"})
    EXPECT_NE(Log().find(step), std::string::npos) << step;
  {
    // The choice set the unit's binning before the next step.
    const std::string log = Log();
    const size_t chosen = log.find("Clicked: Custom measurement extension > choose:");
    ASSERT_NE(chosen, std::string::npos);
    EXPECT_LT(log.find("Set device Parameter dpBinning", chosen), log.find("Clicked: tab:0", chosen));
  }
  const std::string watched = ReadAll(Watch);
  ::kill(program->Pid(), SIGTERM);
  EXPECT_EQ(program->Wait(600s), 0);

  std::vector<TGuiCall> calls = ReadWatch(watched);
  NameFrames(calls);
  ASSERT_TRUE(std::filesystem::exists(Watch)) << "the bench opens the watch file at its load";
  // Per handler, the program's functions that reached a library (the innermost of its frames),
  // with the entry points they called and one whole path each.
  struct TReach {
    std::set<std::string> EntryPoints;
    const TGuiCall* Example = nullptr;
  };
  std::map<std::string, std::map<std::string, TReach>> byHandler;
  for (const TGuiCall& c : calls) {
    TReach& reach = byHandler[c.Handler][c.Functions.empty() ? "?" : WithoutArguments(c.Functions.front())];
    reach.EntryPoints.insert(c.EntryPoint);
    if (reach.Example == nullptr) reach.Example = &c;
  }
  std::ostringstream unexpected, remaining;
  int remainingHandlers = 0;
  for (const auto& [handler, reaches] : byHandler) {
    const bool known = kNotYetOffTheGuiThread.count(handler) != 0;
    remainingHandlers += known ? 1 : 0;
    std::ostringstream& out = known ? remaining : unexpected;
    out << (handler.empty() ? "(no handler of the program)" : handler) << "\n";
    for (const auto& [function, reach] : reaches) {
      out << "  " << function << " ->";
      for (const std::string& e : reach.EntryPoints) out << " " << e;
      out << "\n    from";
      for (const std::string& f : reach.Example->Functions) out << " < " << WithoutArguments(f);
      out << "\n";
    }
  }
  EXPECT_EQ(unexpected.str(), "") << "calls of the GUI thread into a simulated library";
  std::cout << "[ FIGURES  ] " << remainingHandlers << " of " << kNotYetOffTheGuiThread.size()
            << " listed handlers still call devices on the GUI thread, in " << calls.size()
            << " paths of calls\n"
            << remaining.str();
}

}  // namespace
}  // namespace vsk
