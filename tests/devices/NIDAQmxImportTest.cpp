/*
 * Loads the data-acquisition binding from a complete, an absent and an incomplete library and
 * checks what is left behind: state queries, procedure variables and log lines. The binding is
 * global to the process, so a load in one test would be seen by the next; the fixture therefore
 * unloads after each test. Loading takes a choice, which a test either builds by hand or gets from
 * the environment through ChooseNILib.
 */
#include "devices/NIDAQmxImport.h"

#include <gtest/gtest.h>

#include <vector>

#include "devices/ScannerInterface.h"
#include "platform/DynamicLibrary.h"
#include "tests/devices/BindingOutcomes.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

// Every procedure variable, in lookup order, with its name.
std::vector<std::pair<const char*, void*>> Variables() {
  std::vector<std::pair<const char*, void*>> v;
// The addresses are copied at the moment of the call, so a list taken before a load or unload is
// stale. Call Variables() again after each change of the binding.
#define VSK_TEST_VARIABLE(name, params) v.emplace_back(#name, reinterpret_cast<void*>(name));
  VSK_DAQMX_ENTRY_POINTS(VSK_TEST_VARIABLE)
#undef VSK_TEST_VARIABLE
  return v;
}

std::filesystem::path IncompleteLibrary() {
  return std::filesystem::path(DEVICES_DAQMXSIM_INCOMPLETE_DIR) / "DAQmxSim.so";
}

class NIDAQmxBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda holds `this`, so it must be deregistered before the fixture dies; otherwise a
    // later log line would be appended to a destroyed FLog.
    RegisterScanLogOutput([this](TScanSev sev, const std::string& text) { FLog.emplace_back(sev, text); });
  }
  void TearDown() override {
    RegisterScanLogOutput(nullptr);
    UnloadNILib();
  }
  bool Logged(TScanSev sev, const std::string& fragment) const {
    for (const auto& [s, text] : FLog)
      if (s == sev && text.find(fragment) != std::string::npos) return true;
    return false;
  }
  std::vector<std::pair<TScanSev, std::string>> FLog;
};

TEST_F(NIDAQmxBinding, OutcomesOfLoading) {
  const test::TBinding binding{&LoadNILibFrom,    &NILibLoaded,   &NILibHandle, &NILibBoundEntryPoints,
                               &NILibLoadProblem, &NILibFileName, &Variables};
  test::ExpectLoadOutcomes(
      binding,
      {
          {"complete simulated library", test::SimulatedDAQmxPath(), true, true, 53, ""},
          {"library absent", "/nonexistent/DAQmxSim.so", false, false, 0,
           "cannot load /nonexistent/DAQmxSim.so"},
          {"one entry point missing", IncompleteLibrary(), false, true, 52, "DAQmxSendSoftwareTrigger"},
      });
  // Ties the expanded entry point list to the constant: an entry added to one without the other
  // fails here.
  EXPECT_EQ(Variables().size(), static_cast<size_t>(kNILibEntryPointCount));
}

TEST_F(NIDAQmxBinding, UnloadingReleasesEverything) {
  LoadNILibFrom(TNILibChoice{test::SimulatedDAQmxPath(), {}});
  ASSERT_TRUE(NILibLoaded());
  UnloadNILib();
  EXPECT_FALSE(NILibLoaded());
  EXPECT_EQ(NILibHandle(), nullptr);
  for (const auto& [name, address] : Variables()) EXPECT_EQ(address, nullptr) << name;
  // A second release is harmless.
  UnloadNILib();
  EXPECT_EQ(NIExtendedErrorInfo(), "");
}

TEST_F(NIDAQmxBinding, TheSimulatedLibraryIsAnnouncedInTheLog) {
  LoadNILibFrom(TNILibChoice{test::SimulatedDAQmxPath(), {}});
  EXPECT_TRUE(Logged(ssInfo, "simulated DAQmx library in use: " + test::SimulatedDAQmxPath().string()));
  // Without the clear, lines of the first load could satisfy the next check. The second load
  // starts with the complete library still bound.
  FLog.clear();
  LoadNILibFrom(TNILibChoice{IncompleteLibrary(), {}});
  EXPECT_TRUE(Logged(ssError, "entry point missing"));
}

TEST_F(NIDAQmxBinding, OnlyAnAbsolutePathInTheEnvironmentChoosesTheSimulation) {
  struct Case {
    const char* value;
    const char* simulated;
    bool refused;
  } cases[] = {
      {nullptr, "", false},
      {"", "", false},
      {"/opt/veskaron/DAQmxSim.so", "/opt/veskaron/DAQmxSim.so", false},
      {"DAQmxSim.so", "", true},
      {"./build/bin/DAQmxSim.so", "", true},
  };
  // An empty value counts as unset: no path and no refusal. "./build/bin/DAQmxSim.so" holds
  // slashes but is still relative, so it is refused just like the bare file name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    test::ScopedEnv env(kNILibSimulationVariable, c.value);
    const TNILibChoice choice = ChooseNILib();
    EXPECT_EQ(choice.SimulatedLibrary.string(), c.simulated);
    EXPECT_EQ(!choice.Refused.empty(), c.refused) << choice.Refused;
  }
  // A refused setting loads nothing, not even the maker's library, and says why.
  test::ScopedEnv env(kNILibSimulationVariable, "DAQmxSim.so");
  LoadNILibFrom(ChooseNILib());
  EXPECT_FALSE(NILibLoaded());
  EXPECT_EQ(NILibHandle(), nullptr);
  EXPECT_TRUE(Logged(ssError, "absolute path"));
}

TEST_F(NIDAQmxBinding, WithoutTheSettingTheMakersLibraryIsLookedForBySoname) {
  LoadNILibFrom(TNILibChoice{});
  EXPECT_EQ(NILibFileName(), "libnidaqmx.so");
  // The file name is checked first because it holds whether or not the library is installed. What
  // follows is true only when it is absent; TearDown still runs after the skip.
  if (NILibLoaded()) GTEST_SKIP() << "the maker's library is installed here";
  // Absent: the program goes on without it.
  EXPECT_EQ(NILibHandle(), nullptr);
  EXPECT_NE(NILibLoadProblem().find("libnidaqmx.so"), std::string::npos);
  EXPECT_EQ(NILibBoundEntryPoints(), 0);
  EXPECT_TRUE(Logged(ssInfo, "no galvo scan box can be offered"));
}

}  // namespace
}  // namespace vsk
