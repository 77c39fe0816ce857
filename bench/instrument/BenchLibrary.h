#pragma once
// The real device-control library started on a generated database, for benchmarks.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/DVDCImport.h"

namespace vsk::bench {

// Writes `Database` into a temporary folder named after `Tag`, loads the library and starts
// it on that database; true once the library reports its initialisation done with `Devices`
// devices. The folder is removed again.
inline bool StartLibraryOn(const std::string& Database, const std::string& Tag, int32_t Devices) {
  const auto folder = std::filesystem::temp_directory_path() / (Tag + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto database = folder / "Generated.db";
  std::ofstream(database) << Database;
  bool started = LoadLib(VSK_BIN_DIR) && DVDC_InitDevices(0, database.string()) == 0;
  TInitStatus status = isRunning;
  int32_t count = 0;
  for (int i = 0; started && i < 20000 && status != isDone; ++i) {
    DVDC_GetInitalizationStatus(status, count);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::filesystem::remove_all(folder);
  return started && status == isDone && count == Devices;
}

}  // namespace vsk::bench
