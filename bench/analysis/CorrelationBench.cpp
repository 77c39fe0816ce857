// FCS and FLCS correlation of 10^7 photons (Poisson at 100 kcps, 12.5 ns time tags, 100 s) with
// lags from 12.5 ns to 100 s on the OpenCL device, against the same curve in numpy in the same
// run (the short bins' exact pair count by searchsorted over the sorted arrival times, the long
// ones' from the steps of their coarsened grids); the numpy curve must match the device's FCS
// curve to 1e-3. VSK_BENCH_PHOTONS sets the photon count. For the one-core figure
// run the program under `taskset -c 0`.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "analysis/OfflineCorrelation.h"
#include "bench/BenchMain.h"
#include "fitting/opencl/OpenCLDevice.h"
#include "fitting/opencl/ProgramStore.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

int64_t PhotonCount() {
  const char* text = std::getenv("VSK_BENCH_PHOTONS");
  return text ? std::max<int64_t>(1000, std::atoll(text)) : 10000000;
}

struct TStream {
  PPhotonBuffer First = nullptr;
  int64_t Count = 0;
  int64_t LastTag = 0;
  std::vector<int64_t> Tags;
  TStream() {
    Count = PhotonCount();
    std::mt19937_64 r(42);
    std::exponential_distribution<double> gap(1.0 / 800);  // 100 kcps at 12.5 ns
    std::uniform_int_distribution<int> dtime(0, 255);
    Tags.reserve(static_cast<size_t>(Count));
    PPhotonBuffer cur = nullptr;
    double t = 0;
    for (int64_t i = 0; i < Count; ++i) {
      t += gap(r);
      if (!cur || cur->Index >= kPhotonsPerBuffer) {
        auto* b = new TPhotonBuffer;
        (cur ? cur->Next : First) = b;
        cur = b;
      }
      const auto tag = static_cast<int64_t>(t);
      cur->Photons[static_cast<size_t>(cur->Index++)] = {tag, 1, static_cast<uint16_t>(dtime(r))};
      Tags.push_back(tag);
    }
    LastTag = Tags.back();
  }
  ~TStream() { FreePhotonBuffers(First); }
};

std::unique_ptr<TStream> gStream;
std::vector<double> gDeviceFCS;  // the FCS curve, for the numpy comparison

// The programs are built once into a cache of this run, as the program's start-up does, so that
// the timed correlations load them instead of compiling.
fs::path gCache;
const bench::TBenchProgramHooks gHooks(
    [] {
      InitializeOpenCL();
      gCache = fs::temp_directory_path() / ("vsk-corr-cache-" + std::to_string(::getpid()));
      GPUProgs().SetUseProgCache(true);
      GPUProgs().SetProgCacheFolder(gCache.string());
      GPUProgs().Refresh(true, "Correlation bench");
      GPUProgs().GetGPUProgram(PROG_FCS_CORRELATION);
      GPUProgs().GetGPUProgram(PROG_FLCS_CORRELATION);
    },
    [] {
      gStream.reset();
      GPUProgs().SetUseProgCache(false);
      std::error_code ignored;
      fs::remove_all(gCache, ignored);
    });

TStream& Stream() {
  if (!gStream) gStream = std::make_unique<TStream>();
  return *gStream;
}

void Settings(TOfflineFCSResult& r, bool fcs) {
  TStream& s = Stream();
  r.NumCurvePoints = 200;
  r.MaxLagTime = 1e5f;  // ms: 100 s
  r.GlobRes = 12.5e-9f;
  r.ChanA.set(1);
  r.ChanB.set(1);
  r.DoFCS = fcs;
  r.PrepareSettings();
  r.PhotonBuffer = s.First;
  r.NumPhotons = s.Count;
  r.GlobalLastTimeTag = s.LastTag;
  std::vector<double> filter(256);
  for (size_t i = 0; i < filter.size(); ++i) filter[i] = 1 + 0.5 * std::sin(static_cast<double>(i) / 20);
  r.SetFilterA(filter);
  r.SetFilterB(filter);
}

void ReportLoad(benchmark::State& state) {
  double load[1] = {0};
  if (::getloadavg(load, 1) == 1) state.counters["load_1min"] = load[0];
}

void Correlate(benchmark::State& state, bool fcs) {
  if (!OpenCLDevice()) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  TOfflineFCSResult r;
  Settings(r, fcs);
  {
    // The device builds a kernel for its launch shape at the first launch; that is not the
    // correlation's time.
    TOfflineFCSResult warm;
    Settings(warm, fcs);
    warm.NumPhotons = std::min<int64_t>(warm.NumPhotons, 1000);
    TOfflineFCSResult::DoFLCSCorrelation(warm, warm.FLCSFilter(), warm.FLCSFilterB(), {});
  }
  for (auto _ : state) {
    if (!TOfflineFCSResult::DoFLCSCorrelation(r, r.FLCSFilter(), r.FLCSFilterB(), {})) {
      state.SkipWithError("the correlation failed");
      return;
    }
  }
  if (fcs) gDeviceFCS = r.yAA;
  state.counters["photons_per_s"] =
      benchmark::Counter(static_cast<double>(r.NumPhotons), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["lag_points"] = r.NumCurvePoints;
  ReportLoad(state);
}

void BM_FCSCorrelation(benchmark::State& state) { Correlate(state, true); }
BENCHMARK(BM_FCSCorrelation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FLCSCorrelation(benchmark::State& state) { Correlate(state, false); }
BENCHMARK(BM_FLCSCorrelation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The kernels alone over the staged records of the stream: the short bins pair by pair and the
// long ones coarsened (argument -1), or one pass per lag point with the checkpoint stride of the
// argument (0: the cursors walk every photon).
void BM_CorrelationKernel(benchmark::State& state) {
  TStream& s = Stream();
  TOfflineFCSResult r;
  Settings(r, true);
  std::vector<TOneCorrPhotonFCS> records(static_cast<size_t>(s.Count));
  for (size_t i = 0; i < records.size(); ++i)
    records[i] = {i == 0 ? 0u : static_cast<uint32_t>(s.Tags[i] - s.Tags[i - 1]), 3};
  TCorrelationKernel k;
  k.SetPerLagPoint(state.range(0) >= 0);
  k.SetCheckpointStride(static_cast<int32_t>(std::max<int64_t>(state.range(0), 0)));
  if (!k.Prepare(true, LagWidths(r.NSub, r.NumCurvePoints), 100)) {
    state.SkipWithError("no kernel");
    return;
  }
  std::vector<TCorrelationPoint> sums;
  k.Run(records.data(), std::min<int64_t>(s.Count, 1000), sums, nullptr);  // the device's first-launch build
  for (auto _ : state)
    if (!k.Run(records.data(), s.Count, sums, nullptr)) state.SkipWithError("the kernel failed");
  state.counters["photons_per_s"] =
      benchmark::Counter(static_cast<double>(s.Count), benchmark::Counter::kIsIterationInvariantRate);
  ReportLoad(state);
}
BENCHMARK(BM_CorrelationKernel)
    ->Arg(-1)
    ->Arg(0)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The same single-segment FCS curve in numpy: the exact bins from every pair (for each bin edge
// e, the number of photons at or before t_i + e summed over i; the bin holds the difference of
// its two edges), the coarsened ones from the occupied steps of their two grids (the plan's
// level, shift and lag per bin).
constexpr const char* kNumpyScript = R"(
import sys, numpy as np
t = np.fromfile(sys.argv[1], dtype=np.int64)
w = np.fromfile(sys.argv[2], dtype=np.int64)
plan = np.fromfile(sys.argv[3], dtype=np.int64).reshape(-1, 3)
edges = np.concatenate(([0], np.cumsum(w)))
exact = int(np.argmax(plan[:, 0] > 0)) if (plan[:, 0] > 0).any() else len(w)
c = np.array([np.searchsorted(t, t + e, side='right').sum(dtype=np.int64) for e in edges[:exact + 1]], dtype=np.int64)
r = np.zeros(len(w))
r[:exact] = np.diff(c)
t0 = t - t[0]
grids = {}
for g in range(exact, len(w)):
    level, shift, lag = (int(x) for x in plan[g])
    if (level, shift) not in grids:
        si, sc = np.unique(t0 >> level, return_counts=True)
        pi, pc = np.unique((t0 + shift) >> level, return_counts=True)
        grids = {(level, shift): (si, sc, pi, pc)}
    si, sc, pi, pc = grids[(level, shift)]
    want = si + lag
    pos = np.minimum(np.searchsorted(pi, want), len(pi) - 1)
    hit = pi[pos] == want
    r[g] = float(np.sum(sc[hit] * pc[pos[hit]], dtype=np.int64))
T = float(t[-1] - t[0]); S = float(len(t))
mid = edges[:-1] + w / 2.0
g = r / S / np.maximum(w, 1) * T / S * T / np.maximum(T - mid, 1.0) - 1
np.savetxt(sys.stdout, g, fmt='%.17g')
)";

void BM_NumpyReference(benchmark::State& state) {
  TStream& s = Stream();
  TOfflineFCSResult r;
  Settings(r, true);
  const std::vector<int64_t> widths = LagWidths(r.NSub, r.NumCurvePoints);
  // The plan the kernel takes for the one segment of this stream.
  const auto plan = CorrelationBinPlan(
      widths, AutomaticCoarseWidth(s.Count, static_cast<uint64_t>(s.Tags.back() - s.Tags.front())));
  std::vector<int64_t> planRows;
  for (const auto& p : plan) planRows.insert(planRows.end(), {p.Level, p.Shift, p.Lag});
  const fs::path folder = fs::temp_directory_path() / ("vsk-corr-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  {
    std::ofstream(folder / "t.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(s.Tags.data()), static_cast<std::streamsize>(s.Tags.size() * 8));
    std::ofstream(folder / "w.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(widths.data()), static_cast<std::streamsize>(widths.size() * 8));
    std::ofstream(folder / "plan.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(planRows.data()),
               static_cast<std::streamsize>(planRows.size() * 8));
    std::ofstream(folder / "ref.py") << kNumpyScript;
  }
  const std::string command = "/usr/bin/python3 " + (folder / "ref.py").string() + " " +
                              (folder / "t.bin").string() + " " + (folder / "w.bin").string() + " " +
                              (folder / "plan.bin").string() + " > " + (folder / "g.txt").string();
  int rc = 0;
  for (auto _ : state) rc = std::system(command.c_str());
  std::vector<double> g;
  {
    std::ifstream in(folder / "g.txt");
    for (double v; in >> v;) g.push_back(v);
  }
  fs::remove_all(folder);
  if (rc != 0 || g.size() != widths.size()) {
    state.SkipWithError("numpy reference failed (python3-numpy installed?)");
    return;
  }
  state.counters["photons_per_s"] =
      benchmark::Counter(static_cast<double>(s.Count), benchmark::Counter::kIsIterationInvariantRate);
  if (gDeviceFCS.size() == g.size()) {
    double worst = 0;
    for (size_t i = 0; i < g.size(); ++i) worst = std::max(worst, std::abs(g[i] - gDeviceFCS[i]));
    state.counters["max_diff_to_device"] = worst;
    if (worst > 1e-3) state.SkipWithError("the device curve differs from numpy by more than 1e-3");
  }
  ReportLoad(state);
}
BENCHMARK(BM_NumpyReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace vsk
