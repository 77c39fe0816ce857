// The run-time bindings of both camera makers' libraries, against our simulated libraries: loaded,
// absent, missing an entry point, with a version refused and a library that does not initialise.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "devices/CameraInterface.h"
#include "devices/IDSPeakBinding.h"
#include "devices/UEyeAPIInterface.h"
#include "tests/devices/SimulatedCameras.h"

namespace vsk {
namespace {

// Loads the uEye and peak bindings from simulated libraries and checks what they report: success,
// info text, number of bound entry points and single procedure variables. The loading tests run
// over tables; for a library that exists, a CameraSimControl first configures it, then OpenDLLFrom
// binds it and CloseDLL releases it. The bindings and the log output are process-wide, so the
// fixture closes and unregisters them after each test. The path helpers name library builds that
// lack entry points. The remaining tests cover the choice of library by environment variable, the
// simulation's own configuration and the camera type texts.
std::filesystem::path IncompleteUEye() {
  return std::filesystem::path(DEVICES_CAMERASIM_INCOMPLETE_DIR) / "uEyeSim.so";
}
std::filesystem::path IncompletePeak() {
  return std::filesystem::path(DEVICES_CAMERASIM_INCOMPLETE_DIR) / "IDSPeakSim.so";
}

class CameraBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback holds this fixture's address, so TearDown must unregister it before the fixture
    // is gone.
    RegisterCamLogOutput([this](TCamSev sev, const std::string& text) { FLog.emplace_back(sev, text); });
  }
  void TearDown() override {
    // Runs after a failed test as well, so bound pointers and a loaded library do not reach the
    // next one.
    ueye::CloseDLL();
    peak::CloseDLL();
    RegisterCamLogOutput(nullptr);
  }
  // Looks for one line that has exactly this severity and contains the fragment, among the lines
  // gathered since FLog was last cleared.
  bool Logged(TCamSev sev, const std::string& fragment) const {
    for (const auto& [s, text] : FLog)
      if (s == sev && text.find(fragment) != std::string::npos) return true;
    return false;
  }
  std::vector<std::pair<TCamSev, std::string>> FLog;
};

TEST_F(CameraBinding, UEyeOutcomesOfLoading) {
  struct Case {
    const char* name;
    std::filesystem::path library;  // empty: the maker's soname
    const char* version;            // configuration of the simulated library
    bool ok;
    const char* info;
    // Major and minor number take one byte each and the build the low 16 bits: 4.80.7 gives 0x04,
    // 0x50 and 0x0007.
    uint32_t versionWord;
    // 214 is the full set. One missing entry point leaves 213 bound, and a library that cannot be
    // loaded leaves 0.
    int bound;
  } cases[] = {
      {"simulated library", test::SimulatedUEyePath(), "4.80.7", true, "4.80.7", 0x04500007, 214},
      {"version word 0 gives no version text", test::SimulatedUEyePath(), "0", true, "", 0, 214},
      {"last entry point missing", IncompleteUEye(), "4.80.7", false, "is_Memory not found!", 0, 213},
      {"simulated library absent", "/nonexistent/uEyeSim.so", "", false, "", 0, 0},
      {"maker's library not installed", "", "", false, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Otherwise a message of the case before could satisfy the check of this one.
    FLog.clear();
    // Held while the binding loads, so that the library keeps this configuration.
    std::unique_ptr<test::CameraSimControl> sim;
    // An empty or absent path has no simulated library to configure, so sim stays null.
    if (!c.library.empty() && std::filesystem::exists(c.library)) {
      sim = std::make_unique<test::CameraSimControl>(c.library);
      sim->Configure(std::string("Version = ") + c.version + "\n[Cam]\nModel = M\nSerial = 1\n");
    }
    // The case with the empty path holds only on a machine where the maker's library cannot be
    // found.
    ueye::OpenDLLFrom(TCameraLibraryChoice{c.library, {}});
    EXPECT_EQ(ueye::uEyeImportOK(), c.ok);
    EXPECT_EQ(ueye::uEyeImportInfo(), c.info);
    EXPECT_EQ(ueye::uEyeDLLVersion(), c.versionWord);
    EXPECT_EQ(ueye::uEyeBoundEntryPoints(), c.bound);
    EXPECT_EQ(ueye::uEyeLibFileName(), c.library.empty() ? "libueye_api.so" : c.library.string());
    // The first name of the lookup order is bound whenever the library loaded; the last only
    // after a full import.
    EXPECT_EQ(ueye::is_SetVideoInput != nullptr, c.bound > 0);
    EXPECT_EQ(ueye::is_Memory != nullptr, c.bound == 214);
    if (!c.library.empty()) {
      // Loading is not enough for an info line: the library with 213 entry points is loaded but
      // not accepted, and must be logged as an error with its path.
      EXPECT_TRUE(Logged(c.bound > 0 && c.ok ? csInfo : csError, c.library.string())) << "not announced";
    }
    ueye::CloseDLL();
    // After closing, the variables must be null again, since they pointed into the library.
    EXPECT_FALSE(ueye::is_SetVideoInput != nullptr);
  }
}

TEST_F(CameraBinding, PeakOutcomesOfLoading) {
  struct Case {
    const char* name;
    std::filesystem::path library;
    const char* configuration;
    const char* faultyCall;  // the simulated library fails this call
    bool ok;
    // The status appears in decimal: an InitStatus of 0x8001 is reported as 32769.
    const char* info;
    // 130 is the full set; the incomplete library leaves 8 entry points unbound.
    int bound;
    bool initialised;  // peak_Library_Init was called
  } cases[] = {
      {"simulated library", test::SimulatedPeakPath(), "Version = 2.8.1.4", nullptr, true, "2.8.1.4", 130,
       true},
      {"version 0.0.0.0 refused", test::SimulatedPeakPath(), "Version = 0.0.0.0", nullptr, false, "", 130,
       false},
      {"version call fails", test::SimulatedPeakPath(), "Version = 2.8", "peak_Library_GetVersion", false, "",
       130, false},
      {"initialisation fails", test::SimulatedPeakPath(), "Version = 2.8\nInitStatus = 0x8001", nullptr,
       false, "peak Init failed! (state = 32769)", 130, true},
      {"entry point missing", IncompletePeak(), "Version = 2.8", nullptr, false,
       "peak_IPL_ProcessFrameInplace not found!", 122, false},
      {"simulated library absent", "/nonexistent/IDSPeakSim.so", "", nullptr, false, "", 0, false},
      {"maker's library not installed", "", "", nullptr, false, "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<test::CameraSimControl> sim;
    if (!c.library.empty() && std::filesystem::exists(c.library)) {
      sim = std::make_unique<test::CameraSimControl>(c.library);
      sim->Configure(std::string(c.configuration) + "\n[Cam]\nModel = M\nSerial = 1\n");
      // Set before OpenDLLFrom, because the version is asked for while the binding loads.
      if (c.faultyCall != nullptr) sim->Inject(c.faultyCall, PEAK_STATUS_ERROR);
    }
    EXPECT_EQ(peak::OpenDLLFrom(TCameraLibraryChoice{c.library, {}}), c.ok);
    EXPECT_EQ(peak::PeakBindingOK(), c.ok);
    EXPECT_EQ(peak::PeakBindingInfo(), c.info);
    // The count does not follow the success flag: a refused version or a failed initialisation
    // still leaves 130 entry points bound.
    EXPECT_EQ(peak::PeakBoundEntryPoints(), c.bound);
    EXPECT_EQ(peak::peak_Library_Init != nullptr, c.bound > 0);
    EXPECT_EQ(peak::peak_GFA_Float_Get != nullptr, c.bound == 130);
    if (sim) {
      // A refused version and a missing entry point must both stop the loading before the library
      // is initialised.
      EXPECT_EQ(sim->Calls("peak_Library_Init"), c.initialised ? 1 : 0);
    }
    peak::CloseDLL();
    // Only a library that was bound and initialised is ended.
    if (sim) {
      // The case where initialisation fails shows the difference: Init was called once, but Exit
      // must not follow. The counters can still be read after CloseDLL because sim holds the
      // library.
      EXPECT_EQ(sim->Calls("peak_Library_Exit"), c.ok ? 1 : 0);
    }
    EXPECT_EQ(peak::PeakBindingInfo(), "");
  }
}

TEST_F(CameraBinding, SimulatedLibraryIsChosenOnlyByAnAbsolutePath) {
  struct Case {
    const char* value;
    bool simulated;
    bool refused;
  } cases[] = {{"", false, false},
               {"uEyeSim.so", false, true},
               {"./lib/uEyeSim.so", false, true},
               {"/opt/sim/uEyeSim.so", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv(ueye::kuEyeSimulationVariable, c.value, 1);
    // The variable is read during this call, so it is set just before and removed right after, and
    // no other test sees it.
    const TCameraLibraryChoice choice = ueye::ChooseuEyeLib();
    ::unsetenv(ueye::kuEyeSimulationVariable);
    // An empty value counts as no choice at all. The absolute path is only chosen here and never
    // loaded, so the file need not exist.
    EXPECT_EQ(!choice.SimulatedLibrary.empty(), c.simulated);
    EXPECT_EQ(!choice.Refused.empty(), c.refused);
    if (c.refused) {
      // A refused choice loads nothing, not even the maker's library, and says why.
      FLog.clear();
      ueye::OpenDLLFrom(choice);
      EXPECT_FALSE(ueye::uEyeImportOK());
      EXPECT_TRUE(Logged(csError, "absolute path"));
    }
  }
}

TEST_F(CameraBinding, SimulatedLibraryRefusesABrokenConfigurationAndKeepsItsCameras) {
  test::CameraSimControl sim(test::SimulatedPeakPath());
  // A good configuration comes first, so that there is a camera which the refused ones below could
  // lose.
  sim.Configure("Version = 2.8\n[A]\nModel = M\nSerial = 7\n");
  const std::pair<const char*, const char*> cases[] = {
      {"Version = 2.8\n[A]\nWidth = wide\n", "line 3: bad Width = wide"},
      {"Version = 2.8\n[A]\nBinning = 1, 0\n", "line 3: bad Binning = 1, 0"},
      {"Colour = red\n", "line 1: unknown key Colour"},
      {"[A\n", "line 1: bad section"},
      {"Version 2.8\n", "line 1: no '='"},
  };
  for (const auto& [text, error] : cases) {
    EXPECT_EQ(sim.TryConfigure(text), error) << text;
    EXPECT_EQ(sim.Get("7", "Open"), "0") << "the camera is still there";
  }
  EXPECT_TRUE(sim.Set("7", "PixelClock", "40"));
  EXPECT_EQ(sim.Get("7", "PixelClock"), "40");
  // A value out of range is refused, and so is a serial number that no camera has.
  EXPECT_FALSE(sim.Set("7", "PixelClock", "-1"));
  EXPECT_FALSE(sim.Set("8", "PixelClock", "40"));
}

TEST_F(CameraBinding, PeakCameraTypes) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "invalid camera type"},           {0x1101, "uEye USB camera"},
      {0x1202, "uEye Eth camera"},          {0x2101, "uEye+ USB3 Vision camera"},
      {0x2202, "uEye+ GigE Vision camera"}, {0x1234, "unknown camera type"}};
  // The cast lets the table hold codes without a type of their own, such as 0x1234, which must
  // give the text for unknown types.
  for (const auto& [type, text] : cases)
    EXPECT_EQ(peak::Peak_CameraType_Decode(static_cast<TPeak_Camera_Type>(type)), text) << type;
}

}  // namespace
}  // namespace vsk
