#pragma once
// Fixture for the tests of Zvlib against the simulated unit: every test gets a fresh set of
// simulated units, configured from text, with its lock files in a folder of its own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "libs/tcspc/ZvApi.h"
#include "libs/tcspc/simunit/SimControl.h"
#include "platform/DynamicLibrary.h"

namespace zvtest {

// The control functions of the simulated unit, bound from the library Zvlib loads.
struct Sim {
  decltype(&ZvSim_Reset) Reset = nullptr;
  decltype(&ZvSim_Set) Set = nullptr;
  decltype(&ZvSim_Fault) Fault = nullptr;
  decltype(&ZvSim_ClearFaults) ClearFaults = nullptr;
  decltype(&ZvSim_CommandCount) CommandCount = nullptr;
  decltype(&ZvSim_Command) Command = nullptr;
  decltype(&ZvSim_ClearLog) ClearLog = nullptr;
  decltype(&ZvSim_VendorRequestCount) VendorRequestCount = nullptr;
  decltype(&ZvSim_SetRegister) SetRegister = nullptr;
  decltype(&ZvSim_StreamRecord) StreamRecord = nullptr;
  decltype(&ZvSim_StreamDelivered) StreamDelivered = nullptr;
  decltype(&ZvSim_HistogramTotal) HistogramTotal = nullptr;
  decltype(&ZvSim_FlashPage) FlashPage = nullptr;
};

inline std::string StubPath() {
  return std::string(VSK_BIN_DIR) + "/ZvSimUnit.so";
}

class SimTest : public ::testing::Test {
 protected:
  // Units of the test; overridden by tests that need another set.
  virtual std::string Config() { return "[unit 0]\n"; }

  void SetUp() override {
    static std::atomic<int> counter{0};
    Dir = std::filesystem::temp_directory_path() /
          ("zvlib_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(Dir);
    std::string text = Globals() + Config();
    std::ofstream(Dir / "sim.conf") << text;
    ::setenv("VESKARON_ZVLIB_STUB", StubPath().c_str(), 1);
    ::setenv("VESKARON_ZVSIM_CONFIG", (Dir / "sim.conf").c_str(), 1);
    std::string error;
    Library = vsk::DynamicLibrary::Open(StubPath(), &error);
    ASSERT_TRUE(Library) << error;
    std::vector<vsk::EntryPoint> table = {
        vsk::Entry("ZvSim_Reset", S.Reset),
        vsk::Entry("ZvSim_Set", S.Set),
        vsk::Entry("ZvSim_Fault", S.Fault),
        vsk::Entry("ZvSim_ClearFaults", S.ClearFaults),
        vsk::Entry("ZvSim_CommandCount", S.CommandCount),
        vsk::Entry("ZvSim_Command", S.Command),
        vsk::Entry("ZvSim_ClearLog", S.ClearLog),
        vsk::Entry("ZvSim_VendorRequestCount", S.VendorRequestCount),
        vsk::Entry("ZvSim_SetRegister", S.SetRegister),
        vsk::Entry("ZvSim_StreamRecord", S.StreamRecord),
        vsk::Entry("ZvSim_StreamDelivered", S.StreamDelivered),
        vsk::Entry("ZvSim_HistogramTotal", S.HistogramTotal),
        vsk::Entry("ZvSim_FlashPage", S.FlashPage),
    };
    ASSERT_TRUE(vsk::BindEntryPoints(*Library, table, &error)) << error;
    // The first open of the process loads the simulated unit (which then reads its file); after
    // that every test starts from its own configuration.
    char serial[16];
    ZV_OpenDevice(7, serial);
    for (int i = 0; i < 8; ++i) ZV_CloseDevice(i);
    ASSERT_EQ(S.Reset(text.c_str()), 0);
  }

  void TearDown() override {
    for (int i = 0; i < 8; ++i) ZV_CloseDevice(i);
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }

  // The global keys of every configuration of the test. The units keep their own calendar, so
  // that an initialisation need not wait for the next second of the wall clock.
  std::string Globals() const {
    return "lock_dir = " + Dir.string() + "\nidle_wait_ms = 5\ncalendar_start = 1767225600\n";
  }

  int Open(int index = 0) {
    char serial[16] = {};
    return ZV_OpenDevice(index, serial);
  }
  // Opens and initialises unit `index` in `mode` (0 histogramming, 2 T2, 3 T3, 8).
  void Init(int mode, int index = 0, int refsource = 0) {
    ASSERT_EQ(Open(index), 0);
    ASSERT_EQ(ZV_Initialize(index, mode, refsource), 0);
    S.ClearLog(index);
  }
  // Last word `word` of the last command written to `reg`.
  unsigned LastCommand(unsigned reg, int word = 0, int index = 0) {
    unsigned words[3] = {};
    EXPECT_EQ(S.Command(index, reg, -1, words), 0) << "no command on " << std::hex << reg;
    return words[word];
  }
  std::string DebugInfo(int index = 0) {
    std::vector<char> text(kZvDebugInfoBytes);
    EXPECT_EQ(ZV_GetDebugInfo(index, text.data()), 0);
    return text.data();
  }

  std::filesystem::path Dir;
  std::unique_ptr<vsk::DynamicLibrary> Library;
  Sim S;
};

}  // namespace zvtest
