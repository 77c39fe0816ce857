// The burst search over 10^7 decoded photons (windows of 10 photons, a fixed threshold) on one
// core, beside a plain numpy reference that finds the bursts of the same photons in the same run
// (its count and photon total must match, its rate is printed beside) and a compiled plain loop
// doing the same search with the groups' sums. VSK_BENCH_PHOTONS sets
// the photon count.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "engine/BlockAnalysis.h"
#include "liveview/online/BurstFinder.h"

extern char** environ;

namespace vsk {
namespace {

namespace fs = std::filesystem;
using bench::ReportLoad;

constexpr double kGlobRes = 12.5e-9;
constexpr int32_t kWindow = 10;
constexpr int32_t kThreshold = 50000;  // counts per second

size_t PhotonCount() {
  const char* text = std::getenv("VSK_BENCH_PHOTONS");
  return text ? static_cast<size_t>(std::max<long long>(1000, std::atoll(text))) : 10000000;
}

// A background of 20 kcps with a burst of 100 photons at 200 kcps every 5 ms, on four channels.
const std::vector<TOneTTTRRecord>& Photons() {
  static const std::vector<TOneTTTRRecord> photons = [] {
    std::vector<TOneTTTRRecord> p(PhotonCount());
    std::mt19937_64 random(5);
    std::exponential_distribution<double> background(20000), burst(200000);
    std::uniform_int_distribution<int> channel(1, 4), dtime(0, 4000);
    double t = 1e-3, nextBurst = 2e-3;
    int32_t inBurst = 0;
    for (TOneTTTRRecord& r : p) {
      if (inBurst == 0 && t >= nextBurst) {
        inBurst = 100;
        nextBurst += 5e-3;
      }
      t += inBurst > 0 ? (--inBurst, burst(random)) : background(random);
      r = {static_cast<int64_t>(t / kGlobRes) + 1, static_cast<uint16_t>(dtime(random)),
           static_cast<uint8_t>(channel(random)), 0};
    }
    return p;
  }();
  return photons;
}

struct TCounts {
  int64_t Bursts = 0, BurstPhotons = 0;
};

// A finder set up for the search, its lists allocated.
std::unique_ptr<TBurstFinder> NewFinder() {
  auto f = std::make_unique<TBurstFinder>();
  f->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, kGlobRes);
  for (int32_t c = 1; c <= 3; ++c) {
    TChannelSet set;
    set.set(static_cast<size_t>(c));
    f->AddFastAnalysis(set, c - 1);
  }
  f->SetThreshold(kThreshold);
  f->PrepareRecording();
  return f;
}

TCounts Search(TBurstFinder& f) {
  const auto& p = Photons();
  f.CheckPhotons(p.data(), p.size());
  f.FinishRecording(srEnded);
  return {f.GetNumBursts(), f.GetFullIntensity()};
}

// The reference: windows of m photons whose span is below the threshold's are dense; each run of
// dense windows is a burst, holding the photons of its first window not counted before and the
// dense photons after it; a run open at the end counts.
constexpr const char* kNumpyReference = R"(
import sys, time, numpy as np
path, m, maxdist = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rec = np.fromfile(path, dtype=np.dtype([('t', '<i8'), ('d', '<u2'), ('c', 'u1'), ('k', 'u1')]))
t = rec['t']
start = time.perf_counter()
dense = np.zeros(len(t), dtype=bool)
dense[m - 1:] = (t[m - 1:] - t[:len(t) - m + 1]) < maxdist
d = dense.astype(np.int8)
edges = np.diff(np.concatenate(([0], d, [0])))
starts = np.flatnonzero(edges == 1)
ends = np.flatnonzero(edges == -1)
prev_end = np.concatenate(([0], ends[:-1]))
lo = np.maximum(starts - m + 1, prev_end)
photons = int((ends - lo).sum())
seconds = time.perf_counter() - start
print(len(starts), photons, seconds)
)";

// Runs the reference on the photons; false when python or numpy is missing.
bool RunNumpy(int64_t maxDist, TCounts& counts, double& seconds) {
  const fs::path file =
      fs::temp_directory_path() / ("vsk-burst-bench-" + std::to_string(::getpid()) + ".bin");
  {
    std::ofstream out(file, std::ios::binary);
    const auto& p = Photons();
    out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size() * sizeof(p[0])));
  }
  const fs::path result = file.string() + ".out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, result.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // The system's interpreter, which the Debian package's numpy belongs to.
  std::error_code exists;
  std::string python = fs::exists("/usr/bin/python3", exists) ? "/usr/bin/python3" : "python3", dashC = "-c",
              script = kNumpyReference, path = file.string(), m = std::to_string(kWindow),
              dist = std::to_string(maxDist);
  char* argv[] = {python.data(), dashC.data(), script.data(), path.data(), m.data(), dist.data(), nullptr};
  pid_t pid = -1;
  int status = -1;
  const bool spawned = posix_spawnp(&pid, python.c_str(), &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (spawned) ::waitpid(pid, &status, 0);
  std::ifstream in(result);
  const bool ok = spawned && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                  static_cast<bool>(in >> counts.Bursts >> counts.BurstPhotons >> seconds);
  std::error_code ec;
  fs::remove(file, ec);
  fs::remove(result, ec);
  return ok;
}

// A plain pass over the same photons, summing their window spans: what reading them costs.
void BM_PlainPhotonPass(benchmark::State& state) {
  const auto& p = Photons();
  for (auto _ : state) {
    int64_t dense = 0;
    for (size_t i = kWindow - 1; i < p.size(); ++i) dense += p[i].Time - p[i - kWindow + 1].Time < 16000;
    benchmark::DoNotOptimize(dense);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.size()));
  ReportLoad(state);
}
BENCHMARK(BM_PlainPhotonPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The reference of a compiled plain search: one loop over the photons that finds the same bursts
// as the numpy reference (runs of dense windows, each holding the photons of its first window not
// counted before and the dense photons after it), and sums each burst's photons per channel group
// with a branch per photon, as a plain loop does. Its burst count and photon total must match the
// finder's.
TCounts PlainSearch(const std::vector<TOneTTTRRecord>& p, int64_t maxDist, int64_t (&groups)[3]) {
  TCounts c;
  const size_t m = kWindow;
  size_t start = 0, prevEnd = 0;
  bool inside = false;
  auto close = [&](size_t end) {
    const size_t from = std::max(start + 1 >= m ? start + 1 - m : 0, prevEnd);
    c.BurstPhotons += static_cast<int64_t>(end - from);
    for (size_t k = from; k < end; ++k)
      if (p[k].Chan >= 1 && p[k].Chan <= 3) ++groups[p[k].Chan - 1];
    ++c.Bursts;
    prevEnd = end;
  };
  for (size_t i = m - 1; i < p.size(); ++i) {
    const bool dense = p[i].Time - p[i - m + 1].Time < maxDist;
    if (dense && !inside) start = i;
    if (!dense && inside) close(i);
    inside = dense;
  }
  if (inside) close(p.size());
  return c;
}

void BM_PlainSearchReference(benchmark::State& state) {
  const auto& p = Photons();
  const std::unique_ptr<TBurstFinder> f = NewFinder();
  const int64_t maxDist = f->GetMaxTimeTagDist();
  const TCounts expected = Search(*f);
  TCounts counts;
  for (auto _ : state) {
    int64_t groups[3] = {0, 0, 0};
    counts = PlainSearch(p, maxDist, groups);
    benchmark::DoNotOptimize(groups);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.size()));
  state.counters["bursts"] = static_cast<double>(counts.Bursts);
  if (counts.Bursts != expected.Bursts || counts.BurstPhotons != expected.BurstPhotons)
    state.SkipWithError("the plain search finds other bursts than the finder");
  ReportLoad(state);
}
BENCHMARK(BM_PlainSearchReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_BurstSearch(benchmark::State& state) {
  const auto& p = Photons();
  std::unique_ptr<TBurstFinder> f;
  TCounts counts;
  for (auto _ : state) {
    state.PauseTiming();
    f = NewFinder();
    state.ResumeTiming();
    counts = Search(*f);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.size()));
  state.counters["bursts"] = static_cast<double>(counts.Bursts);
  TCounts reference;
  double seconds = 0;
  if (!RunNumpy(f->GetMaxTimeTagDist(), reference, seconds)) {
    state.SkipWithError("the numpy reference did not run (python3-numpy missing?)");
    return;
  }
  if (reference.Bursts != counts.Bursts || reference.BurstPhotons != counts.BurstPhotons) {
    const std::string text = "numpy found " + std::to_string(reference.Bursts) + " bursts of " +
                             std::to_string(reference.BurstPhotons) + " photons, the finder " +
                             std::to_string(counts.Bursts) + " of " + std::to_string(counts.BurstPhotons);
    state.SkipWithError(text.c_str());
    return;
  }
  state.counters["numpy_photons_per_s"] = static_cast<double>(p.size()) / seconds;
  ReportLoad(state);
}
BENCHMARK(BM_BurstSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace vsk
