// FCS and FLCS correlation of 10^7 photons of a blinking species (100 kcps on average: 150 kcps
// on, 50 kcps off, 1 ms in each state on average, so G(tau) = 0.25 exp(-tau / 0.5 ms); 12.5 ns
// time tags, about 100 s) with lags from 12.5 ns to 100 s, beside a plain multiple-tau correlator
// written here (from the same smallest lag, 12.5 ns, 16 lags a level, each level the one before in
// pairs of bins, a level's lags in one pass) on one core in the same run. The program's FCS curve
// must follow the reference's to 0.01 from 20 us to 5 ms, where the blinking shows.
// BM_MultipletauReference runs multipletau (python3-multipletau) over the trace binned at 10 us on
// one thread, binning included, with the same check. VSK_BENCH_PHOTONS sets the photon count. For
// the one-core figures run the program under `taskset -c 0`; the first repetition of
// BM_FCSCorrelation is the first correlation of the process, on fresh pages.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "analysis/OfflineCorrelation.h"
#include "bench/BenchMain.h"
#include "bench/fitting/BenchGPU.h"
#include "fitting/opencl/OpenCLDevice.h"
#include "fitting/opencl/ProgramStore.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

int64_t PhotonCount() {
  const char* text = std::getenv("VSK_BENCH_PHOTONS");
  return text ? std::max<int64_t>(1000, std::atoll(text)) : 10000000;
}

// The blinking species in time-tag units of 12.5 ns.
constexpr double kOnGap = 1 / (150e3 * 12.5e-9), kOffGap = 1 / (50e3 * 12.5e-9);  // mean photon distances
constexpr double kDwell = 1e-3 / 12.5e-9;                                         // mean time in a state
constexpr double kAmplitude = 0.25, kRelaxation = 0.5e-3 / 12.5e-9;               // of G(tau)

struct TStream {
  PPhotonBuffer First = nullptr;
  int64_t Count = 0;
  int64_t LastTag = 0;
  std::vector<int64_t> Tags;
  TStream() {
    Count = PhotonCount();
    std::mt19937_64 r(42);
    std::exponential_distribution<double> unit(1.0);
    std::uniform_int_distribution<int> dtime(0, 255);
    Tags.reserve(static_cast<size_t>(Count));
    PPhotonBuffer cur = nullptr;
    double t = 0, change = unit(r) * kDwell;
    bool on = true;
    for (int64_t i = 0; i < Count; ++i) {
      // The photons come at the rate of the state; a change of state before the next one starts
      // the wait anew (the waits have no memory).
      for (;;) {
        const double next = t + unit(r) * (on ? kOnGap : kOffGap);
        if (next < change) {
          t = next;
          break;
        }
        t = change;
        on = !on;
        change += unit(r) * kDwell;
      }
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
// The FCS correlation's seconds: the first of the process (its pages fresh) and the latest.
double gFirstFCSSeconds = 0, gLatestFCSSeconds = 0;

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
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!TOfflineFCSResult::DoFLCSCorrelation(r, r.FLCSFilter(), r.FLCSFilterB(), {})) {
      state.SkipWithError("the correlation failed");
      return;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (fcs) {
    gDeviceFCS = r.yAA;
    if (gFirstFCSSeconds == 0) gFirstFCSSeconds = seconds;
    gLatestFCSSeconds = seconds;
  }
  state.counters["photons_per_s"] =
      benchmark::Counter(static_cast<double>(r.NumPhotons), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["lag_points"] = r.NumCurvePoints;
  ReportLoad(state);
}

void BM_FCSCorrelation(benchmark::State& state) {
  Correlate(state, true);
}
BENCHMARK(BM_FCSCorrelation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FLCSCorrelation(benchmark::State& state) {
  Correlate(state, false);
}
BENCHMARK(BM_FLCSCorrelation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The kernels alone over the staged records of the stream: the short bins pair by pair and the
// long ones coarsened (argument -1; -2 with the pairs counted on the OpenCL device even when it is
// the processor), or one pass per lag point with the checkpoint stride of the argument (0: the
// cursors walk every photon).
void BM_CorrelationKernel(benchmark::State& state) {
  TStream& s = Stream();
  TOfflineFCSResult r;
  Settings(r, true);
  std::vector<TOneCorrPhotonFCS> records(static_cast<size_t>(s.Count));
  for (size_t i = 0; i < records.size(); ++i)
    records[i] = {i == 0 ? 0u : static_cast<uint32_t>(s.Tags[i] - s.Tags[i - 1]), 3};
  TCorrelationKernel k;
  k.SetPerLagPoint(state.range(0) >= 0);
  if (state.range(0) == -2) k.SetPairRoute(TCorrelationKernel::prDevice);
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
    ->Arg(-2)
    ->Arg(0)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The reference: a plain multiple-tau correlator over the time tags from the program's smallest
// lag, one time-tag unit. The trace of a level is kept sparse, as the bins that hold photons and
// their counts, in time order; level 0 correlates the unit bins at lags 1 .. 15 bins, every level
// after it the trace of the one before summed in pairs at lags 8 .. 15 of its bins, until the trace
// has no more than 16 bins. Each level takes all its lags in one pass (for each bin, the bins up to
// 15 bins after it) and is coarsened in the same pass; each point is
// G = mean(I_i I_(i+k)) / (mean(I_i) mean(I_(i+k))) - 1 over the i that have a partner, the two
// means from the counts outside the first and the last k bins.
constexpr int64_t kBin = 800;  // 10 us: the trace of multipletau
constexpr int32_t kLevelLags = 16;

struct TMultipleTau {
  std::vector<double> Lags;  // in time-tag units
  std::vector<double> G;
};

struct TTraceBin {
  int64_t Bin;
  int64_t Count;
};

TMultipleTau PlainMultipleTau(const std::vector<int64_t>& tags) {
  TMultipleTau out;
  const int64_t t0 = tags.front();
  std::vector<TTraceBin> trace;
  trace.reserve(tags.size());
  for (const int64_t t : tags) {
    if (!trace.empty() && trace.back().Bin == t - t0)
      ++trace.back().Count;
    else
      trace.push_back({t - t0, 1});
  }
  int64_t bins = tags.back() - t0 + 1, total = static_cast<int64_t>(tags.size());
  double width = 1;
  for (int32_t level = 0; bins > kLevelLags; ++level) {
    // The counts of the first and the last k bins, for the means.
    const size_t n = trace.size();
    int64_t head[kLevelLags] = {}, tail[kLevelLags] = {};
    for (size_t i = 0; i < n && trace[i].Bin < kLevelLags; ++i)
      for (int64_t k = trace[i].Bin + 1; k < kLevelLags; ++k) head[k] += trace[i].Count;
    for (size_t i = n; i-- > 0 && trace[i].Bin >= bins - kLevelLags;)
      for (int64_t k = bins - trace[i].Bin; k < kLevelLags; ++k) tail[k] += trace[i].Count;
    // One pass: each bin's products with the bins up to 15 after it, and the next level's trace
    // written in place (its bin i lies at or below this one's i, which the pass has read).
    int64_t products[kLevelLags] = {};
    const int64_t levelTotal = total;
    const int64_t kept = bins & ~int64_t{1};  // an odd last bin is dropped
    size_t coarse = 0;
    for (size_t i = 0; i < n; ++i) {
      const TTraceBin b = trace[i];
      for (size_t j = i + 1; j < n && trace[j].Bin - b.Bin < kLevelLags; ++j)
        products[trace[j].Bin - b.Bin] += b.Count * trace[j].Count;
      if (coarse > 0 && trace[coarse - 1].Bin == b.Bin >> 1)
        trace[coarse - 1].Count += b.Count;
      else if (b.Bin < kept)
        trace[coarse++] = {b.Bin >> 1, b.Count};
      else
        total -= b.Count;
    }
    trace.resize(coarse);
    for (int32_t k = level == 0 ? 1 : kLevelLags / 2; k < kLevelLags; ++k) {
      const double before = static_cast<double>(levelTotal - tail[k]);
      const double after = static_cast<double>(levelTotal - head[k]);
      if (before <= 0 || after <= 0) continue;
      out.Lags.push_back(k * width);
      out.G.push_back(static_cast<double>(products[k]) * static_cast<double>(bins - k) / (before * after) -
                      1);
    }
    bins /= 2;
    width *= 2;
  }
  return out;
}

// The largest differences, from 20 us to 5 ms where the blinking shows, between a reference's
// curve and the program's FCS curve at the reference's lags (linear in log lag between its points,
// which lie at the centres of their bins), and between the reference's and the planted one.
void DiffsToProgram(const TMultipleTau& reference, double& worst, double& expected) {
  TOfflineFCSResult r;
  Settings(r, true);
  const std::vector<int64_t> widths = LagWidths(r.NSub, r.NumCurvePoints);
  std::vector<double> centres;
  double tau0 = 0;
  for (const int64_t w : widths) {
    centres.push_back(tau0 + static_cast<double>(w) / 2);
    tau0 += static_cast<double>(w);
  }
  worst = expected = 0;
  for (size_t k = 0; k < reference.Lags.size(); ++k) {
    const double lag = reference.Lags[k];
    if (lag < 1600 || lag > 400000) continue;  // 20 us to 5 ms
    const size_t hi =
        static_cast<size_t>(std::lower_bound(centres.begin(), centres.end(), lag) - centres.begin());
    if (hi == 0 || hi >= centres.size() || hi >= gDeviceFCS.size()) continue;
    const double f = std::log(lag / centres[hi - 1]) / std::log(centres[hi] / centres[hi - 1]);
    const double ours = gDeviceFCS[hi - 1] + f * (gDeviceFCS[hi] - gDeviceFCS[hi - 1]);
    worst = std::max(worst, std::abs(ours - reference.G[k]));
    expected = std::max(expected, std::abs(reference.G[k] - kAmplitude * std::exp(-lag / kRelaxation)));
  }
}

// Prints how far a reference's curve lies from the program's and from the planted one; the
// benchmark fails where the program's is more than 0.01 away.
void ReportAgreement(benchmark::State& state, const TMultipleTau& reference, const char* whose) {
  if (gDeviceFCS.empty()) return;
  double worst = 0, expected = 0;
  DiffsToProgram(reference, worst, expected);
  state.counters["max_diff_to_program"] = worst;
  state.counters["max_diff_to_theory"] = expected;
  if (worst > 0.01)
    state.SkipWithError(
        (std::string("the program's curve differs from ") + whose + " by more than 0.01").c_str());
}

// Beside the reference's rate, the program's FCS correlation's as a ratio to it: of the process's
// first correlation and of the latest one (run BM_FCSCorrelation before, with repetitions for the
// latter).
void BM_PlainMultipleTauReference(benchmark::State& state) {
  TStream& s = Stream();
  TMultipleTau reference;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    reference = PlainMultipleTau(s.Tags);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["photons_per_s"] =
      benchmark::Counter(static_cast<double>(s.Count), benchmark::Counter::kIsIterationInvariantRate);
  if (gFirstFCSSeconds > 0) {
    state.counters["fcs_first_to_reference"] = seconds / gFirstFCSSeconds;
    state.counters["fcs_latest_to_reference"] = seconds / gLatestFCSSeconds;
  }
  state.counters["lag_points"] = static_cast<double>(reference.Lags.size());
  ReportLoad(state);
  ReportAgreement(state, reference, "the plain multiple-tau");
}
BENCHMARK(BM_PlainMultipleTauReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// multipletau over the same time tags, three runs in one process, the best one counted; the
// benchmark's own time is the child's, its figure multipletau's.
void BM_MultipletauReference(benchmark::State& state) {
  TStream& s = Stream();
  const fs::path file = fs::temp_directory_path() / ("vsk-corr-tags-" + std::to_string(::getpid()) + ".bin");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(s.Tags.data()),
              static_cast<std::streamsize>(s.Tags.size() * sizeof(s.Tags[0])));
  }
  double seconds = 0;
  TMultipleTau reference;
  std::string error;
  for (auto _ : state) {
    std::string output;
    if (!bench::RunPython("bench/analysis/multipletau_reference.py",
                          {QString::fromStdString(file.string()), QString::number(kBin), QString::number(3)},
                          output)) {
      error = output + " (python3-multipletau missing?)";
      break;
    }
    std::istringstream in(output);
    reference = {};
    in >> seconds;
    for (double lag = 0, g = 0; in >> lag >> g;) {
      reference.Lags.push_back(lag);
      reference.G.push_back(g);
    }
  }
  std::error_code ignored;
  fs::remove(file, ignored);
  if (!error.empty() || seconds <= 0) {
    state.SkipWithError(error.empty() ? "multipletau printed no time" : error.c_str());
    return;
  }
  state.counters["photons_per_s"] = static_cast<double>(s.Count) / seconds;
  state.counters["lag_points"] = static_cast<double>(reference.Lags.size());
  ReportLoad(state);
  ReportAgreement(state, reference, "multipletau's");
}
BENCHMARK(BM_MultipletauReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace vsk
