#pragma once
// What the fitting benchmarks share: the OpenCL device with the program table built once into a
// cache of the run, Debian's Python with the system's scipy for the reference fits, and the load.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fitting/opencl/ProgramStore.h"

namespace vsk::bench {

// The device and a cache of this run, removed at its end; false without a device.
inline bool GPUReady() {
  namespace fs = std::filesystem;
  static const bool ready = [] {
    InitializeOpenCL();
    SetOnGPULog([](TGPUSeverity, const std::string&) {});
    if (!OpenCLDevice()) return false;
    // Built once into the cache, as at start-up; every fit then loads its programs from there.
    const fs::path folder = fs::temp_directory_path() / ("vsk-fit-bench-cache-" + std::to_string(::getpid()));
    GPUProgs().SetUseProgCache(true);
    GPUProgs().SetProgCacheFolder(folder.string());
    GPUProgs().Refresh(true, "no product");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(GPUProgs().ProgCacheFolder(), ec);
    });
    return true;
  }();
  return ready;
}

// The machine's load over the last minute, printed beside the figures.
inline void CountLoad(benchmark::State& state) {
  double load = 0;
  if (std::ifstream("/proc/loadavg") >> load) state.counters["load"] = load;
}

// Runs a script of the source tree (its path from the tree's root) with /usr/bin/python3 and the
// arguments; its standard output, or false with the error text.
inline bool RunPython(const QString& script, const QStringList& arguments, std::string& output) {
  QProcess python;
  python.start("/usr/bin/python3", QStringList{QString(VSK_SOURCE_DIR) + "/" + script} + arguments);
  if (!python.waitForFinished(600000) || python.exitStatus() != QProcess::NormalExit ||
      python.exitCode() != 0) {
    output = "python3 " + script.toStdString() + " failed: " + python.readAllStandardError().toStdString();
    return false;
  }
  output = python.readAllStandardOutput().toStdString();
  return true;
}

// Runs a script of this folder on a data file with /usr/bin/python3; its standard output, or
// false with the error text.
inline bool RunScipy(const char* script, const std::filesystem::path& data, std::string& output) {
  return RunPython(QString("bench/fitting/") + script, {QString::fromStdString(data.string())}, output);
}

}  // namespace vsk::bench
