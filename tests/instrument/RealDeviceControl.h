#pragma once
// The real device-control library on the sample database, started as the hardware start-up
// starts it: bound from the build's folder, told to initialise its devices, then waited for
// (with a deadline) until its start-up is done. The sample database's CAN devices are served by
// the sample instrument's simulated CAN bus, as `make run` serves them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "foundation/DVDCImport.h"

namespace vsk::test {

// The sample instrument's simulated CAN bus, with a short registration window, for this test
// program; a test that named another bus keeps it.
inline void UseSampleCanBus() {
  ::setenv("VESKARON_CAN_SIMULATION", (std::filesystem::path(VSK_BIN_DIR) / "DVDevice.cansim").c_str(), 0);
  ::setenv("VESKARON_CAN_SIM_REGISTRATION_MS", "150", 0);
}

// Use with ASSERT_NO_FATAL_FAILURE. A test may name a database of its own (an edited copy of the
// sample one).
inline void StartRealDeviceControl(
    const std::filesystem::path& database = std::filesystem::path(VSK_BIN_DIR) / "DVDevice.db") {
  UseSampleCanBus();
  ASSERT_TRUE(LoadLib(VSK_BIN_DIR)) << "DVDeviceControl.so in " << VSK_BIN_DIR;
  ASSERT_EQ(DVDC_InitDevices(0, database.string()), 0);
  // The answer that ends the start-up carries the CAN start-up's code; later ones do not.
  TInitStatus status = isRunning;
  int32_t count = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (status != isDone && std::chrono::steady_clock::now() < deadline) {
    DVDC_GetInitalizationStatus(status, count);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(status, isDone);
}

}  // namespace vsk::test
