// The reassignment vectors' image correlation ("ImCorr") per channel on the OpenCL device, at
// 64 to 512 pixels square with shifts of up to ±100 pixels, beside the transfer alone (one image
// up, one result down) and the single-threaded processor reference of the tests' oracle.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "bench/BenchMain.h"
#include "calibration/ImgCorr.h"
#include "fitting/opencl/OpenCLDevice.h"
#include "fitting/opencl/ProgramStore.h"
#include "tests/calibration/ImCorrReference.h"

namespace {

using namespace vsk;
namespace fs = std::filesystem;

constexpr int32_t kChannels = 5;  // the reference and four correlated channels

fs::path gCache;
const bench::TBenchProgramHooks gHooks(
    [] {
      InitializeOpenCL();
      gCache = fs::temp_directory_path() / ("vsk-imcorr-cache-" + std::to_string(::getpid()));
      GPUProgs().SetUseProgCache(true);
      GPUProgs().SetProgCacheFolder(gCache.string());
      GPUProgs().Refresh(true, "ImCorr bench");
      GPUProgs().GetGPUProgram(PROG_ImgCorrelation);
    },
    [] {
      GPUProgs().SetUseProgCache(false);
      std::error_code ignored;
      fs::remove_all(gCache, ignored);
    });

TImgCorr::TCountCube Cube(int32_t n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  std::uniform_int_distribution<int> u(0, 9);
  TImgCorr::TCountCube cube(kChannels,
                            std::vector<std::vector<int64_t>>(static_cast<size_t>(n),
                                                              std::vector<int64_t>(static_cast<size_t>(n))));
  for (auto& channel : cube)
    for (auto& column : channel)
      for (auto& v : column) v = u(rng);
  return cube;
}

int32_t Shifts(int32_t n) {
  return 2 * std::min(n - 1, 100) + 1;
}

// A whole run of four channels (device set-up, reference upload, per channel the upload, the
// kernel, the read-back and the peak search); the figure is the time per channel.
void BM_ImCorrPerChannel(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const TImgCorr::TCountCube cube = Cube(n);
  for (auto _ : state) {
    TImgCorr run(cube, icISM, 0);
    run.Start();
    run.WaitFor();
    if (run.Failed()) {
      state.SkipWithError(run.ErrorText().c_str());
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kChannels - 1));
  state.counters["shifts"] = Shifts(n) * Shifts(n);
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_ImCorrPerChannel)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The transfer of one channel: its image written and its result read back.
void BM_ImCorrTransfer(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const auto shifts = static_cast<size_t>(Shifts(static_cast<int32_t>(n)));
  TCLDevice& device = *OpenCLDevice();
  const auto context = device.CreateContext();
  const auto queue = device.CreateCommandQueue(*context);
  const auto image = device.CreateBuffer(*context, CL_MEM_READ_ONLY, n * n * sizeof(float));
  const auto result = device.CreateBuffer(*context, CL_MEM_WRITE_ONLY, shifts * shifts * sizeof(float));
  std::vector<float> host(n * n, 1.0f), back(shifts * shifts);
  for (auto _ : state) {
    queue->Write(*image, host.data(), host.size() * sizeof(float));
    queue->Read(*result, back.data(), back.size() * sizeof(float));
  }
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_ImCorrTransfer)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reference: one channel on one processor core, in double precision.
void BM_ImCorrProcessorReference(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const TImgCorr::TCountCube cube = Cube(n);
  std::vector<float> a(static_cast<size_t>(n) * static_cast<size_t>(n)), r(a.size());
  for (int32_t x = 0; x < n; ++x)
    for (int32_t y = 0; y < n; ++y) {
      a[static_cast<size_t>(y * n + x)] =
          static_cast<float>(cube[1][static_cast<size_t>(x)][static_cast<size_t>(y)]);
      r[static_cast<size_t>(y * n + x)] =
          static_cast<float>(cube[0][static_cast<size_t>(x)][static_cast<size_t>(y)]);
    }
  const int32_t range = std::min(n - 1, 100);
  for (auto _ : state) {
    auto m = test::ReferenceCorrelation(a.data(), r.data(), n, n, -range, Shifts(n), -range, Shifts(n));
    benchmark::DoNotOptimize(m.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_ImCorrProcessorReference)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
