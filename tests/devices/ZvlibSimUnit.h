#pragma once
// The TCSPC library with its simulated unit below it, for tests that drive a Zentavosk device
// from above: the unit starts afresh for each test from its configuration text, with its lock
// files in a temporary folder, and what the library sent to it can be read back.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "devices/Zvlib.h"
#include "platform/DynamicLibrary.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {

class ZvlibSimUnit {
 public:
  // Loads the library with the simulated unit and configures the units; `units` holds their
  // sections ("[unit 0]\nchannels = 4\n"). Check Ready() afterwards.
  explicit ZvlibSimUnit(const std::string& units = "[unit 0]\n") {
    const std::string config =
        "lock_dir = " + FDir.Path().string() + "\nidle_wait_ms = 5\ncalendar_start = 1767225600\n" + units;
    std::ofstream(FDir / "sim.conf") << config;
    const std::string stub = std::string(VSK_BIN_DIR) + "/ZvSimUnit.so";
    ::setenv("VESKARON_ZVLIB_STUB", stub.c_str(), 1);
    ::setenv("VESKARON_ZVSIM_CONFIG", (FDir / "sim.conf").c_str(), 1);
    const std::filesystem::path library = std::filesystem::path(VSK_BIN_DIR) / "ZVLib64.so";
    // The library keeps what it allocates for its device-access stub until the process ends, so
    // it must stay mapped as long: this handle is never closed.
    static DynamicLibrary* const kKeepMapped = DynamicLibrary::Open(library, nullptr).release();
    if (kKeepMapped == nullptr) return;
    LoadZVLibFrom(library);
    if (!ZVLibImportOK()) return;
    std::string error;
    FSim = DynamicLibrary::Open(stub, &error);
    if (!FSim) return;
    const EntryPoint table[] = {Entry("ZvSim_Reset", FReset), Entry("ZvSim_Set", FSet),
                                Entry("ZvSim_Command", FCommand), Entry("ZvSim_StreamRecord", FStreamRecord),
                                Entry("ZvSim_HistogramTotal", FHistogramTotal)};
    if (!BindEntryPoints(*FSim, table, &error)) return;
    // The first open of the process loads the simulated unit; then each test starts afresh.
    std::string serial;
    ZV_OpenDevice(7, serial);
    ZV_CloseAllDevices();
    FReady = FReset(config.c_str()) == 0;
  }
  ~ZvlibSimUnit() {
    ZV_CloseAllDevices();
    FreeZVLib();
  }
  ZvlibSimUnit(const ZvlibSimUnit&) = delete;
  ZvlibSimUnit& operator=(const ZvlibSimUnit&) = delete;

  bool Ready() const { return FReady; }
  std::string Problem() const { return ZVLibLoadProblem(); }

  // Sets one configuration key of unit `index` as a line of its section would.
  int Set(int index, const char* key, const char* value) const { return FSet(index, key, value); }
  // Record n of the unit's record stream, and the counts put into a channel's histogram memory.
  unsigned StreamRecord(int index, unsigned long long n) const { return FStreamRecord(index, n); }
  unsigned long long HistogramTotal(int index, int channel) const { return FHistogramTotal(index, channel); }

  // Word `word` of the last command the unit received on register `reg` (0 when none).
  unsigned LastCommand(unsigned reg, int word = 0, int index = 0) const {
    unsigned words[3] = {};
    if (FCommand == nullptr || FCommand(index, reg, -1, words) != 0) return 0;
    return words[word];
  }
  // The library's report of the unit ("in mode: 2 = T2", "Sync Divider: 4" ...).
  std::string DebugInfo(int index = 0) const {
    std::string text;
    ZV_GetDebugInfo(index, text);
    return text;
  }

 private:
  TempFolder FDir;
  std::unique_ptr<DynamicLibrary> FSim;
  int (*FReset)(const char*) = nullptr;
  int (*FSet)(int, const char*, const char*) = nullptr;
  int (*FCommand)(int, unsigned, int, unsigned*) = nullptr;
  unsigned (*FStreamRecord)(int, unsigned long long) = nullptr;
  unsigned long long (*FHistogramTotal)(int, int) = nullptr;
  bool FReady = false;
};

}  // namespace vsk::test
