// The full simulated hardware start-up, from the start of the boot-up thread to its final status
// (the completion step with the instrument tree of the sample configuration included), on the
// real device-control library with the sample database and the simulated laser rack; each
// task's wall time is a counter ("<task>_ms"). Reference measured in the same run: a plain
// write of a file of the sample configuration's size.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "devices/SimulationTCSPC.h"
#include "devices/SimulatorScanner.h"
#include "foundation/DVDCImport.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "instrument/system/DVAI.h"

namespace vsk {
namespace {

std::filesystem::path Folder() {
  return std::filesystem::path(VSK_BIN_DIR);
}

void BM_SimulatedBoot(benchmark::State& state) {
  const std::filesystem::path data =
      std::filesystem::temp_directory_path() / ("vsk_boot_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(data);
  setenv("VESKARON_DATA", data.c_str(), 1);
  setenv("VESKARON_MORVI2_SIM", (Folder() / "Plugins" / "Morvi2_SimRack.conf").c_str(), 1);
  RegisterTCSPCClass(TCSPCClassOf<TSimulationTCSPC>());
  RegisterScannerClass(ScannerClassOf<TSimulatorScanner>("TSimulatorScanner"));
  SetBootSimulator(true);
  SetBootFolder(Folder());
  ClearDataFolderCache();
  CreateSettingsManager();
  CreateTimerHold();
  CreateSecureBusMasterThread();
  std::vector<double> shares;
  std::vector<std::string> names;
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!LoadLib(Folder())) {
      state.SkipWithError("DVDeviceControl.so not found");
      break;
    }
    InitDVAI();
    SetAnalysisOnly(false);
    state.ResumeTiming();
    TBootUpThread boot;
    boot.Start();
    while (!boot.Finished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    boot.WaitFor();
    state.PauseTiming();
    if (boot.BootEndResult() == brError) state.SkipWithError("the simulated boot failed");
    shares.resize(boot.TaskMs().size());
    names.clear();
    for (size_t i = 0; i < boot.TaskMs().size(); ++i) {
      shares[i] += boot.TaskMs()[i];
      names.push_back(boot.DoList()[i].Name);
    }
    total += boot.TotalMs();
    CloseAllHardware();
    FreeDVAI();
    CloseLib();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  for (size_t i = 0; i < shares.size(); ++i) {
    std::string key = names[i] + "_ms";
    for (char& c : key)
      if (c == ' ') c = '_';
    state.counters[key] = shares[i] / n;
  }
  state.counters["thread_ms"] = total / n;
  FreeSecureBusMasterThread();
  FreeTimerHold();
  FreeSettingsManager();
  std::filesystem::remove_all(data);
}
BENCHMARK(BM_SimulatedBoot)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Reference_FileWrite(benchmark::State& state) {
  std::ostringstream text;
  text << std::ifstream(Folder() / kConfigFileName).rdbuf();
  const std::string bytes = text.str();
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vsk_boot_ref_" + std::to_string(::getpid()));
  for (auto _ : state) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::remove(file);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Reference_FileWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vsk
