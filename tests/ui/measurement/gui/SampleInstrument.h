#pragma once
// The instrument the program boots for `make run`, for the measurement page's tests: the sample
// "DVDevice.conf" and "DVDevice.db" beside the executables on the real device-control library,
// their CAN devices on the sample bus "DVDevice.cansim" (its moves run faster here), the simulated
// TCSPC unit and scanner, the simulated laser rack and the simulated camera libraries.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "devices/IDSPeakBinding.h"
#include "devices/UEyeAPIInterface.h"
#include "foundation/DVDCImport.h"
#include "instrument/automation/Transactions.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "tests/instrument/BootFixture.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/DispatchingView.h"

namespace vsk::test {

// The sample bus with every move 20 times faster: the same nodes and fields.
inline std::string FastSampleBus(const std::filesystem::path& Folder) {
  std::ifstream in(std::filesystem::path(VSK_BIN_DIR) / "DVDevice.cansim");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string bridgeSpeed = "\nspeed = 1\n";
  const size_t at = text.find(bridgeSpeed);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) text.replace(at, bridgeSpeed.size(), "\nspeed = 20\n");
  const std::filesystem::path path = Folder / "DVDevice.cansim";
  std::ofstream(path) << text;
  return path.string();
}

// Boots the sample instrument for each test, with the prepare-system window's messages
// dispatched; the data folder is the test's temporary one.
class SampleInstrumentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterSimulatedUnits(); }
  void SetUp() override {
    PrepareSampleBoot();
    SetBootSimulator(true);
    FBus.emplace("VESKARON_CAN_SIMULATION", FastSampleBus(FTemp.Path()).c_str());
    ueye::OpenDLLFrom(ueye::ChooseuEyeLib());
    peak::OpenDLLFrom(peak::ChoosePeakLib());
    ASSERT_TRUE(LoadLib(VSK_BIN_DIR));
    ASSERT_NO_FATAL_FAILURE(RunBoot());
    ASSERT_FALSE(AnalysisOnly());
    FDispatch.emplace();
    FView.emplace(*FDispatch);
    PrepareSystemWin().SetView(&*FView);
    PrepareSystemWin().RegisterDVDCMsgHandler();
  }
  void TearDown() override {
    PrepareSystemWin().UnregisterDVDCMsgHandler();
    PrepareSystemWin().SetView(nullptr);
    FView.reset();
    FDispatch.reset();
    EndSampleBoot();
    ueye::CloseDLL();
    peak::CloseDLL();
  }

  TempFolder FTemp;
  ScopedEnv FData{"VESKARON_DATA", FTemp.Path().c_str()};
  ScopedEnv FRack{"VESKARON_MORVI2_SIM",
                  (std::filesystem::path(VSK_BIN_DIR) / "Plugins" / "Morvi2_SimRack.conf").c_str()};
  ScopedEnv FUEye{"VESKARON_UEYE_SIM", (std::string(VSK_BIN_DIR) + "/uEyeSim.so").c_str()};
  ScopedEnv FPeak{"VESKARON_IDS_PEAK_SIM", (std::string(VSK_BIN_DIR) + "/IDSPeakSim.so").c_str()};
  std::optional<ScopedEnv> FBus;
  std::optional<MessageDispatch> FDispatch;
  std::optional<DispatchingView> FView;
};

}  // namespace vsk::test
