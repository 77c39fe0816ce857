#pragma once
// Whole measurements on the Zentavosk driver over the TCSPC library, with the library's simulated
// unit below it: the unit starts afresh for each test and its stream can be checked record by
// record.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "devices/ZentavoskDevice.h"
#include "devices/Zvlib.h"
#include "engine/Measurement.h"
#include "platform/DynamicLibrary.h"
#include "tests/data/TestFolder.h"
#include "tests/engine/RunWait.h"

namespace vsk::test {

class ZentavoskRunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string config = "lock_dir = " + Folder.Path().string() +
                               "\nidle_wait_ms = 5\ncalendar_start = 1767225600\n[unit 0]\n";
    std::ofstream(Folder.File("sim.conf")) << config;
    const std::string stub = std::string(VSK_BIN_DIR) + "/ZvSimUnit.so";
    ::setenv("VESKARON_ZVLIB_STUB", stub.c_str(), 1);
    ::setenv("VESKARON_ZVSIM_CONFIG", Folder.File("sim.conf").c_str(), 1);
    LoadZVLibFrom(std::filesystem::path(VSK_BIN_DIR) / "ZVLib64.so");
    ASSERT_TRUE(ZVLibImportOK()) << ZVLibLoadProblem();

    std::string error;
    Sim = DynamicLibrary::Open(stub, &error);
    ASSERT_TRUE(Sim) << error;
    const EntryPoint table[] = {Entry("ZvSim_Reset", SimReset), Entry("ZvSim_Set", SimSet),
                                Entry("ZvSim_StreamRecord", SimStreamRecord)};
    ASSERT_TRUE(BindEntryPoints(*Sim, table, &error)) << error;
    // The first open of the process loads the simulated unit; then the unit starts afresh.
    std::string serial;
    ZV_OpenDevice(7, serial);
    ZV_CloseAllDevices();
    ASSERT_EQ(SimReset(config.c_str()), 0);
  }

  void TearDown() override {
    Dev.Disconnect();
    ZV_CloseAllDevices();
    FreeZVLib();
  }

  TTempFolder Folder;
  std::unique_ptr<DynamicLibrary> Sim;
  int (*SimReset)(const char*) = nullptr;
  int (*SimSet)(int, const char*, const char*) = nullptr;
  unsigned (*SimStreamRecord)(int, unsigned long long) = nullptr;
  TZentavoskDevice Dev;
};

}  // namespace vsk::test
