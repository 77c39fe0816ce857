#pragma once
// The real device-control library on the sample database, started as the hardware start-up
// starts it: bound from the build's folder, told to initialise its devices, then waited for
// (with a deadline) until its start-up is done.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/DVDCImport.h"

namespace vsk::test {

// Use with ASSERT_NO_FATAL_FAILURE.
inline void StartRealDeviceControl() {
  ASSERT_TRUE(LoadLib(VSK_BIN_DIR)) << "DVDeviceControl.so in " << VSK_BIN_DIR;
  ASSERT_EQ(DVDC_InitDevices(0, (std::filesystem::path(VSK_BIN_DIR) / "DVDevice.db").string()), 0);
  // The answer that ends the start-up carries the CAN start-up's code (there is no CAN bridge
  // here); later ones do not.
  TInitStatus status = isRunning;
  int32_t count = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (status != isDone && std::chrono::steady_clock::now() < deadline) {
    DVDC_GetInitalizationStatus(status, count);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(status, isDone);
}

}  // namespace vsk::test
