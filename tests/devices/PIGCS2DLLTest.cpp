// The binding of the piezo controller library: the simulated library complete, absent and
// incomplete, the choice through the environment, and the release.

#include "devices/PIGCS2DLL.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "devices/ScannerInterface.h"
#include "platform/DynamicLibrary.h"
#include "tests/devices/BindingOutcomes.h"
#include "tests/devices/SimulatedPIGCS2.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

// Every procedure variable, in lookup order, with its name.
std::vector<std::pair<const char*, void*>> Variables() {
  std::vector<std::pair<const char*, void*>> v;
// Two macros are needed because the list has two kinds of entry: those that are called carry a
// result and parameters, the unused ones only a name. Both kinds are variables to be bound, so
// both go into the list.
#define VSK_TEST_CALLED(name, result, params) v.emplace_back(#name, reinterpret_cast<void*>(name));
#define VSK_TEST_UNUSED(name) v.emplace_back(#name, reinterpret_cast<void*>(name));
  VSK_PI_ENTRY_POINTS(VSK_TEST_CALLED, VSK_TEST_UNUSED)
#undef VSK_TEST_CALLED
#undef VSK_TEST_UNUSED
  return v;
}

std::filesystem::path IncompleteLibrary() {
  return std::filesystem::path(DEVICES_PIGCS2SIM_INCOMPLETE_DIR) / "PIGCS2Sim.so";
}

class PIGCS2Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterScanLogOutput([this](TScanSev sev, const std::string& text) { FLog.emplace_back(sev, text); });
  }
  void TearDown() override {
    // The log function captures the fixture and must go before it is destroyed. The unload keeps
    // the process-wide binding from reaching the next test.
    RegisterScanLogOutput(nullptr);
    UnloadPIDLL();
  }
  // Severity must match exactly, the text only in part; the position of the line in the log does
  // not matter.
  bool Logged(TScanSev sev, const std::string& fragment) const {
    for (const auto& [s, text] : FLog)
      if (s == sev && text.find(fragment) != std::string::npos) return true;
    return false;
  }
  std::vector<std::pair<TScanSev, std::string>> FLog;
};

TEST_F(PIGCS2Binding, OutcomesOfLoading) {
  // Variables is handed over as a function, not as a list, so that the addresses can be fetched
  // after a load has changed them.
  const test::TBinding binding{&LoadPIDLLFrom,    &PIDLLLoaded,   &PIDLLHandle, &PIDLLBoundEntryPoints,
                               &PIDLLLoadProblem, &PIDLLFileName, &Variables};
  test::ExpectLoadOutcomes(
      binding,
      {
          {"complete simulated library", test::SimulatedPIGCS2Path(), true, true, 317, ""},
          {"library absent", "/nonexistent/PIGCS2Sim.so", false, false, 0,
           "cannot load /nonexistent/PIGCS2Sim.so"},
          // One that nothing calls still makes the whole library unusable.
          {"one entry point missing", IncompleteLibrary(), false, true, 316, "PI_OpenPiStagesEditDialog"},
      });
  // Called and unused entries together must give the constant, so an entry added to the list needs
  // the constant raised too.
  EXPECT_EQ(Variables().size(), static_cast<size_t>(kPIDLLEntryPointCount));
}

TEST_F(PIGCS2Binding, ASecondLoadBindsNothingAgainAndUnloadingReleasesEverything) {
  LoadPIDLLFrom(TPIDLLChoice{test::SimulatedPIGCS2Path(), {}});
  ASSERT_TRUE(PIDLLLoaded());
  const auto qpos = PI_qPOS;
  // LoadDLL is given no choice, so binding again could pick another library than the simulated
  // one. The unchanged address and a count still at 317, not 634, show that the existing binding
  // was kept.
  LoadDLL();
  EXPECT_EQ(PI_qPOS, qpos);
  EXPECT_EQ(PIDLLBoundEntryPoints(), 317);

  UnloadPIDLL();
  EXPECT_FALSE(PIDLLLoaded());
  EXPECT_EQ(PIDLLHandle(), nullptr);
  for (const auto& [name, address] : Variables()) EXPECT_EQ(address, nullptr) << name;
  // The handle and all variables are already null here; releasing again must cope with that.
  UnloadPIDLL();
}

// The loader is the one of the data-acquisition binding; here only what is the piezo binding's own.
TEST_F(PIGCS2Binding, ItsOwnVariableChoosesTheSimulationWhichTheLogAnnounces) {
  {
    test::ScopedEnv env(kPIDLLSimulationVariable, test::SimulatedPIGCS2Path().c_str());
    // The library stays loaded after the block ends, although the variable is then restored: the
    // environment matters only while the choice is made.
    LoadPIDLLFrom(ChoosePIDLL());
  }
  EXPECT_TRUE(PIDLLLoaded());
  EXPECT_TRUE(Logged(ssInfo, "PI_GCS2_DLL: simulated PI GCS2 controller library in use: " +
                                 test::SimulatedPIGCS2Path().string()));
  test::ScopedEnv env(kPIDLLSimulationVariable, "PIGCS2Sim.so");
  LoadPIDLLFrom(ChoosePIDLL());
  // The simulated library was still bound from the first load, so a refused choice must also
  // release what was there before, not merely load nothing new.
  EXPECT_FALSE(PIDLLLoaded());
  EXPECT_EQ(PIDLLHandle(), nullptr);
  EXPECT_TRUE(Logged(ssError, "VESKARON_PI_GCS2_SIM must name the simulated PI GCS2 controller library"));
}

TEST_F(PIGCS2Binding, WithoutTheSettingTheMakersLibraryIsLookedForBySoname) {
  // An empty choice holds neither a path nor a refusal, which is what leads to the search by
  // soname.
  LoadPIDLLFrom(TPIDLLChoice{});
  EXPECT_EQ(PIDLLFileName(), "libpi_pi_gcs2.so");
  // The remaining checks describe an absent library and would fail on a machine that has it.
  if (PIDLLLoaded()) GTEST_SKIP() << "the maker's library is installed here";
  EXPECT_EQ(PIDLLHandle(), nullptr);
  EXPECT_NE(PIDLLLoadProblem().find("libpi_pi_gcs2.so"), std::string::npos);
  EXPECT_EQ(PIDLLBoundEntryPoints(), 0);
  // Absence is logged as information, whereas a refused setting is an error: a computer without
  // the piezo controller is a normal case.
  EXPECT_TRUE(Logged(ssInfo, "no piezo scanner can be offered"));
}

}  // namespace
}  // namespace vsk
