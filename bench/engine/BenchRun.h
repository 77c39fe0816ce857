#pragma once
// What the engine's benchmarks share: the folder they write their files to (below the folder that
// VESKARON_BENCH_DIR names, else below the temporary folder, one per process), the processor time
// of the process, a whole run of a prepared measurement, and the set-up of an image run into a
// per-pixel file.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "engine/Measurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "tests/engine/TestScanner.h"

namespace vsk::bench {

inline std::filesystem::path BenchFolder(const std::string& Name) {
  const char* env = std::getenv("VESKARON_BENCH_DIR");
  std::filesystem::path dir =
      env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path();
  dir /= Name + "-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

// The machine's load over the last minute, printed beside each figure: these machines are shared.
inline double LoadAverage() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Processor seconds (user and system) so far of getrusage's `Who`.
inline double CpuSeconds(int Who) {
  rusage u{};
  ::getrusage(Who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}
// Of every thread of the process.
inline double ProcessCpuSeconds() { return CpuSeconds(RUSAGE_SELF); }
// Of the calling thread.
inline double ThreadCpuSeconds() { return CpuSeconds(RUSAGE_THREAD); }

// Starts the prepared run, follows it until it ends, keeping the fullest FIFO seen, and stops it;
// false when it does not start. Delivered, when given, tells when the unit has handed over all its
// records: the seconds from the start to then go to DeliverySeconds.
inline bool RunToTheEnd(TMeasurement& M, int32_t& MaxFill, const std::function<bool()>& Delivered = {},
                        double* DeliverySeconds = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  if (!M.StartMeasurement()) return false;
  bool delivered = false;
  while (M.IsMeasurementRunning()) {
    MaxFill = std::max(MaxFill, M.BufferStatus());
    if (!delivered && Delivered && Delivered()) {
      delivered = true;
      if (DeliverySeconds)
        *DeliverySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!delivered && DeliverySeconds)
    *DeliverySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  M.StopMeasurement();
  return true;
}

// An image run of `Dev` over `Scanner`, Pix × Pix pixels with a line start, line end and frame
// marker, written into the per-pixel file `File`; not yet prepared.
inline void SetUpSDVRImageRun(TMeasurement& M, TTCSPCDevice& Dev, test::TTestScanner& Scanner, int32_t Pix,
                              const std::filesystem::path& File) {
  Scanner.PixX = Scanner.PixY = Pix;
  Scanner.Markers = {1, 1, 2, 0, 3, 0};
  Scanner.Connect("bench");
  InstallSDVRWriter();
  M.SetTCSPC(&Dev);
  M.SetScanner(&Scanner);
  M.SetMeasMode(mmImage);
  M.SetWriteSDVR(true);
  M.SetSDVRFilename(File.string());
}

}  // namespace vsk::bench
