// The online correlator at the settings of the point frames (1 s slices, lags up to 1 s, 25 ns
// time tags) on the OpenCL device: photons of molecules diffusing through the focus
// (bench/liveview/DiffusingMolecules.h) at the first argument's rate in M photons/s (A and B
// together, each photon to either at random) go through the tracer, the pool and the kernel; with
// the second argument 1 a busy loop per core of the process's affinity runs beside them, pinned to
// that core, so that every core is shared two ways (its processor time is not counted). Per rate,
// over five runs,
// it reports how long a tick's job took from its hand-over to its end beside the tick it must end within
// (`job_s` the longest run, `job_s_median`, `tick_s`; `keeps_up` when every run ended within the
// tick and the pool never overloaded), and the job's staged photons per second of the longest run
// (`job_photons_per_s`) beside a plain pass that copies the same photons into the kernel's records
// (`plain_pass_photons_per_s`), and the processor time of all threads a run takes (`cpu_s_job` the
// median run, `cpu_s_job_max`, `cpu_ns_per_photon` the median per photon of the run's 2.5 s):
// the figure that the load does not spread; `page_faults_run` the median run's page faults.
// BM_OnlineNumpyReference computes the same job's AA curve in numpy in the same run (every pair
// of the first slice's A photons with the A photons after it, by searchsorted) at 1 and 10 M
// photons/s and reports the largest difference to the device's curve (goal: below 1e-3) and
// numpy's time.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/liveview/DiffusingMolecules.h"
#include "fitting/opencl/ProgramStore.h"
#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineCorrelator.h"
#include "liveview/online/OnlineFCSFit.h"
#include "liveview/online/OnlineFCSPool.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
constexpr double kUnit = 25e-9;
// The slice of one job: a tick of the correlator.
constexpr double kTick = 1.0;

fs::path gCache;
const bench::TBenchProgramHooks gHooks(
    [] {
      InitializeOpenCL();
      gCache = fs::temp_directory_path() / ("vsk-online-cache-" + std::to_string(::getpid()));
      GPUProgs().SetUseProgCache(true);
      GPUProgs().SetProgCacheFolder(gCache.string());
      GPUProgs().Refresh(true, "Online correlation bench");
      GPUProgs().GetGPUProgram(PROG_FCS_CORRELATION);
    },
    [] {
      TerminateThreads();
      GPUProgs().SetUseProgCache(false);
      std::error_code ignored;
      fs::remove_all(gCache, ignored);
    });

class TBenchTracer : public TFCSTracer {
 public:
  using TFCSTracer::GotPhoton;
};

struct TStream {
  std::vector<int64_t> Tags;
  std::vector<uint8_t> Channel;
};

// 2.5 s of photons of diffusing molecules: one job (the first second with the next as partners) is
// handed over when the third slice begins. Every rate follows the same molecules' light.
TStream MakeStream(double rate) {
  static const std::vector<float> light = bench::DiffusionLight(2.5, 42);
  TStream s;
  std::mt19937_64 gen(42);
  s.Tags.reserve(static_cast<size_t>(rate * 2.6));
  s.Channel.reserve(s.Tags.capacity());
  bench::DiffusingPhotons(light, rate, kUnit, 43, [&](int64_t t) {
    s.Tags.push_back(t);
    s.Channel.push_back(static_cast<uint8_t>(1 + (gen() & 1)));
  });
  return s;
}

std::unique_ptr<TBenchTracer> MakeTracer() {
  auto t = std::make_unique<TBenchTracer>();
  t->ChannelA.set(1);
  t->ChannelB.set(2);
  t->FDoFitting = false;
  t->SetMaxLagTime(1.0);
  t->SetIntegrationTime(static_cast<float>(kTick));
  t->PrepareRecording();
  t->SetHeaderValue("MeasDesc_GlobalResolution", 0, THeaderTypes{}, TVarValue(kUnit));
  if (!t->InitFCS(T3, 1 / kUnit, 0)) return nullptr;
  return t;
}

// The processor time of all the process's threads so far.
double ProcessCPUSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}
// The page faults of the process so far (fresh pages the job writes).
double ProcessPageFaults() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_minflt + u.ru_majflt);
}

// A busy loop on every core of the process's affinity, each pinned to its core, from construction
// to destruction: the load of a machine whose every core is shared two ways. Their processor time
// so far, to be taken off the process's.
class TBusyLoops {
 public:
  TBusyLoops() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (!CPU_ISSET(c, &cores)) continue;
      FSeconds.push_back(std::make_unique<std::atomic<double>>(0.0));
      std::atomic<double>& seconds = *FSeconds.back();
      FLoops.emplace_back([this, c, &seconds] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(c, &one);
        ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
        uint64_t x = 1;
        for (uint32_t k = 0; !FStop.load(std::memory_order_relaxed); ++k) {
          x = x * 6364136223846793005ull + 1442695040888963407ull;
          if ((k & 0xFFFF) == 0) seconds.store(ThreadSeconds(), std::memory_order_relaxed);
        }
        benchmark::DoNotOptimize(x);
        seconds.store(ThreadSeconds(), std::memory_order_relaxed);
      });
    }
  }
  ~TBusyLoops() {
    FStop = true;
    for (std::thread& t : FLoops) t.join();
  }
  TBusyLoops(const TBusyLoops&) = delete;
  TBusyLoops& operator=(const TBusyLoops&) = delete;
  size_t Count() const { return FLoops.size(); }
  double CPUSeconds() const {
    double s = 0;
    for (const auto& v : FSeconds) s += v->load(std::memory_order_relaxed);
    return s;
  }

 private:
  static double ThreadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
  std::atomic<bool> FStop{false};
  std::vector<std::unique_ptr<std::atomic<double>>> FSeconds;
  std::vector<std::thread> FLoops;
};

// The device's AA curves of the first job at the rates the numpy comparison checks.
struct TReference {
  std::vector<float> DeviceAA;
  TStream Stream;
};
std::map<int64_t, TReference> gReferences;
bool Compared(int64_t rate) {
  return rate == 1 || rate == 10;
}

void BM_OnlineCorrelator(benchmark::State& state) {
  if (!OpenCLDevice()) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  const double rate = static_cast<double>(state.range(0)) * 1e6;
  TStream s = MakeStream(rate);
  static const bool warm = [] {
    // Every worker prepares its kernel at its first job (context, program, the device's build
    // for the launch shape): twelve seconds at a low rate give each of them a job first.
    auto t = MakeTracer();
    std::mt19937_64 gen(1);
    std::exponential_distribution<double> gap(1e4 * kUnit);
    for (double x = gap(gen); x < 13 / kUnit; x += gap(gen)) t->GotPhoton(static_cast<int64_t>(x), 0, 1);
    t->FinishRecording(0);
    return true;
  }();
  (void)warm;
  std::vector<double> jobSeconds, cpuSeconds, faults;
  bool overloaded = false;
  std::optional<TBusyLoops> busy;
  if (state.range(1) != 0) busy.emplace();
  auto busySeconds = [&] { return busy ? busy->CPUSeconds() : 0.0; };
  const auto jobPhotons = static_cast<size_t>(
      std::lower_bound(s.Tags.begin(), s.Tags.end(), static_cast<int64_t>(2.0 / kUnit)) - s.Tags.begin());
  for (auto _ : state) {
    state.PauseTiming();
    auto t = MakeTracer();
    if (!t) {
      state.SkipWithError("the tracer refused the settings");
      return;
    }
    state.ResumeTiming();
    const double cpuBefore = ProcessCPUSeconds() - busySeconds(), faultsBefore = ProcessPageFaults();
    using clock = std::chrono::steady_clock;
    const auto handover = static_cast<int64_t>(2.0 / kUnit);
    clock::time_point handed{};
    for (size_t i = 0; i < s.Tags.size(); ++i) {
      if (handed == clock::time_point{} && s.Tags[i] >= handover) handed = clock::now();
      t->GotPhoton(s.Tags[i], 0, s.Channel[i]);
    }
    t->FinishRecording(0);
    jobSeconds.push_back(std::chrono::duration<double>(clock::now() - handed).count());
    cpuSeconds.push_back(ProcessCPUSeconds() - busySeconds() - cpuBefore);
    faults.push_back(ProcessPageFaults() - faultsBefore);
    overloaded = overloaded || t->GPUFit()->IsOverloadedShutDown;
    if (Compared(state.range(0)) && !busy) {
      std::lock_guard lock(t->OFR()->CurveLock);
      TReference& r = gReferences[state.range(0)];
      r.DeviceAA.clear();
      for (const auto& v : t->OFR()->CurrentCurve) r.DeviceAA.push_back(v.AA);
      r.Stream = s;
    }
  }
  // The reference: the job's photons copied once into the records the kernel reads.
  std::vector<TOneCorrPhotonFCS> plain(jobPhotons);
  const auto plainStart = std::chrono::steady_clock::now();
  for (size_t i = 0; i < jobPhotons; ++i)
    plain[i] = {static_cast<uint32_t>(i == 0 ? 0 : s.Tags[i] - s.Tags[i - 1]),
                static_cast<int8_t>(s.Channel[i])};
  benchmark::DoNotOptimize(plain.data());
  const double plainSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - plainStart).count();
  std::sort(jobSeconds.begin(), jobSeconds.end());
  const double longest = jobSeconds.empty() ? 0 : jobSeconds.back();
  state.counters["photons_per_s"] = rate;
  state.counters["job_s"] = longest;
  state.counters["job_s_median"] = jobSeconds.empty() ? 0 : jobSeconds[jobSeconds.size() / 2];
  state.counters["tick_s"] = kTick;
  state.counters["job_photons_per_s"] = static_cast<double>(jobPhotons) / std::max(longest, 1e-9);
  state.counters["plain_pass_photons_per_s"] = static_cast<double>(jobPhotons) / std::max(plainSeconds, 1e-9);
  std::sort(cpuSeconds.begin(), cpuSeconds.end());
  const double cpuMedian = cpuSeconds.empty() ? 0 : cpuSeconds[cpuSeconds.size() / 2];
  state.counters["cpu_s_job"] = cpuMedian;
  state.counters["cpu_s_job_max"] = cpuSeconds.empty() ? 0 : cpuSeconds.back();
  std::sort(faults.begin(), faults.end());
  state.counters["page_faults_run"] = faults.empty() ? 0 : faults[faults.size() / 2];
  state.counters["cpu_ns_per_photon"] =
      cpuMedian * 1e9 / static_cast<double>(std::max<size_t>(s.Tags.size(), 1));
  state.counters["keeps_up"] = longest < kTick && !overloaded;
  state.counters["overloaded"] = overloaded;
  state.counters["busy_loops"] = busy ? static_cast<double>(busy->Count()) : 0;
  busy.reset();
  bench::ReportLoad(state);
}
BENCHMARK(BM_OnlineCorrelator)
    ->ArgNames({"rate", "busy"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({5, 0})
    ->Args({10, 0})
    ->Args({15, 0})
    ->Args({20, 0})
    ->Args({10, 1})
    ->Args({20, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The resident memory of the process in MB.
double ResidentMB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// The correlator for 60 s of wall time at a steady Poisson rate (the argument, in k photons/s),
// the photons handed in as their time comes: the resident memory at 20 s (when the workers hold
// their scratch), at 40 s and at 58 s (`rss_growth_mb` from 20 s on, to stay flat) beside the
// photon memory of one job (its three slices as blocks and staged records). Run it under the
// address sanitizer (the asan preset) for the leak and memory check of a long run.
void BM_OnlineCorrelatorSteady(benchmark::State& state) {
  if (!OpenCLDevice()) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  const double rate = static_cast<double>(state.range(0)) * 1e3;
  constexpr double kSeconds = 60, kSettled = 20, kMiddle = 40, kLate = 58;
  double settled = 0, middle = 0, end = 0;
  int32_t curves = 0;
  bool overloaded = false;
  for (auto _ : state) {
    auto t = MakeTracer();
    if (!t) {
      state.SkipWithError("the tracer refused the settings");
      return;
    }
    std::mt19937_64 gen(7);
    std::exponential_distribution<double> gap(rate * kUnit);
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    double x = gap(gen);
    for (;;) {
      const double now = std::chrono::duration<double>(clock::now() - start).count();
      if (now >= kSeconds) break;
      if (settled == 0 && now >= kSettled) settled = ResidentMB();
      if (middle == 0 && now >= kMiddle) middle = ResidentMB();
      if (end == 0 && now >= kLate) end = ResidentMB();
      for (; x < now / kUnit; x += gap(gen))
        t->GotPhoton(static_cast<int64_t>(x), 0, static_cast<uint8_t>(1 + (gen() & 1)));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    t->FinishRecording(0);
    overloaded = t->GPUFit()->IsOverloadedShutDown;
    std::lock_guard lock(t->OFR()->CurveLock);
    curves = t->OFR()->NumCurves;
  }
  state.counters["photons_per_s"] = rate;
  state.counters["rss_20s_mb"] = settled;
  state.counters["rss_40s_mb"] = middle;
  state.counters["rss_58s_mb"] = end;
  state.counters["rss_growth_mb"] = end - settled;
  state.counters["job_photon_mb"] = 3 * rate * (sizeof(TBufferPhoton) + sizeof(TOneCorrPhotonFCS)) / 1e6;
  state.counters["curves"] = curves;
  state.counters["overloaded"] = overloaded;
  bench::ReportLoad(state);
}
BENCHMARK(BM_OnlineCorrelatorSteady)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The first job's AA curve with the correlator's normalisation: the photons of the first second
// are the current ones, every A photon after each is a partner.
constexpr const char* kNumpyScript = R"(
import sys, numpy as np
t = np.fromfile(sys.argv[1], dtype=np.int64)
ch = np.fromfile(sys.argv[2], dtype=np.uint8)
w = np.fromfile(sys.argv[3], dtype=np.int64)
T = float(sys.argv[4])
a = t[(ch == 1) & (t < 2 * T)]
cur = a[a < T]
n0 = float(len(cur)); n1 = float(np.sum((a >= T) & (a < 2 * T)))
edges = np.concatenate(([0], np.cumsum(w)))
idx = np.arange(len(cur))
c = np.array([(np.searchsorted(a, cur + e, side='right') - idx - 1).sum(dtype=np.int64) for e in edges], dtype=np.float64)
s = np.diff(c)
g0 = edges[:-1].astype(np.float64)
nA = (n0 + n1 * g0 / T) / (g0 / T + 1)
nA = np.where(nA > 1, nA, 1.0)
ww = np.where(w < 2, 1.0, w.astype(np.float64))
np.savetxt(sys.stdout, s * T / (ww * nA * nA) - 1, fmt='%.17g')
)";

// The lag points the first job counts pair by pair; the others it counts on coarsened streams.
size_t ExactPoints(const std::vector<int64_t>& widths, const TStream& s) {
  const auto T = static_cast<int64_t>(1 / kUnit);
  int64_t records = 0, firstLast = 0, lastTag = 0;
  double nA = 0, nB = 0;
  for (size_t i = 0; i < s.Tags.size() && s.Tags[i] < 2 * T; ++i, ++records) {
    lastTag = s.Tags[i];
    if (s.Tags[i] >= T) continue;
    firstLast = s.Tags[i];
    (s.Channel[i] == 1 ? nA : nB) += 1;
  }
  if (records == 0) return 0;
  const int64_t first = s.Tags[0];
  const auto plan = CorrelationBinPlan(
      widths, JobCoarseWidth(records, static_cast<uint64_t>(lastTag - first), nA, nB, firstLast - first));
  size_t n = 0;
  while (n < plan.size() && plan[n].Level == 0) ++n;
  return n;
}

void BM_OnlineNumpyReference(benchmark::State& state) {
  const TReference& r = gReferences[state.range(0)];
  const TStream& s = r.Stream;
  const std::vector<float>& device = r.DeviceAA;
  auto t = MakeTracer();
  if (s.Tags.empty() || device.empty() || !t) {
    state.SkipWithError(
        ("run BM_OnlineCorrelator/rate:" + std::to_string(state.range(0)) + "/busy:0 first").c_str());
    return;
  }
  const std::vector<int64_t> widths = t->OFR()->XAxis;
  const fs::path folder = fs::temp_directory_path() / ("vsk-online-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  auto dump = [&](const char* name, const void* data, size_t bytes) {
    std::ofstream(folder / name, std::ios::binary)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
  };
  dump("t.bin", s.Tags.data(), s.Tags.size() * 8);
  dump("c.bin", s.Channel.data(), s.Channel.size());
  dump("w.bin", widths.data(), widths.size() * 8);
  std::ofstream(folder / "ref.py") << kNumpyScript;
  const std::string command =
      "/usr/bin/python3 " + (folder / "ref.py").string() + " " + (folder / "t.bin").string() + " " +
      (folder / "c.bin").string() + " " + (folder / "w.bin").string() + " " +
      std::to_string(static_cast<int64_t>(std::llround(1.0 / kUnit))) + " > " + (folder / "g.txt").string();
  int rc = 0;
  for (auto _ : state) rc = std::system(command.c_str());
  std::vector<double> g;
  {
    std::ifstream in(folder / "g.txt");
    for (double v; in >> v;) g.push_back(v);
  }
  fs::remove_all(folder);
  if (rc != 0 || g.size() != device.size()) {
    state.SkipWithError("numpy reference failed (python3-numpy installed?)");
    return;
  }
  double worst = 0;
  size_t at = 0;
  for (size_t i = 0; i < g.size(); ++i)
    if (std::abs(g[i] - device[i]) > worst) worst = std::abs(g[i] - device[i]), at = i;
  state.counters["max_diff_to_device"] = worst;
  state.counters["at_point"] = static_cast<double>(at);
  state.counters["exact_points"] = static_cast<double>(ExactPoints(widths, s));
  state.counters["photons_per_s"] =
      benchmark::Counter(static_cast<double>(s.Tags.size()), benchmark::Counter::kIsIterationInvariantRate);
  bench::ReportLoad(state);
}
// At 1 M photons/s and at the goal's 10 M photons/s (numpy takes a few minutes there).
BENCHMARK(BM_OnlineNumpyReference)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace vsk
