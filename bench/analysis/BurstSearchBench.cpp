// The burst search over 10^7 decoded photons (windows of 10 photons, a fixed threshold) on one
// core, on two photon sets (the benchmark's argument): periodic test bursts of 100 photons, and
// molecules crossing the focus (Poisson arrivals, Gaussian transits of a brightness that depends on
// how far from the centre a molecule passes). BM_BurstSearch prints beside the finder's rate that of
// a plain compiled sliding-window loop doing the finder's work on the same photons between the
// finder's runs (its bursts, their groups' sums and the selected count must be the finder's, field
// by field), that of a numpy reference and those of numba single loops, one doing the finder's work
// and one the bare search (their burst counts and photon totals must match), with the machine's
// load. VSK_BENCH_PHOTONS sets the photon count.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/BurstFinder.h"
#include "bench/BenchMain.h"
#include "bench/fitting/BenchGPU.h"
#include "engine/BlockAnalysis.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using bench::ReportLoad;

constexpr double kGlobRes = 12.5e-9;
constexpr int32_t kWindow = 10;
constexpr int32_t kThreshold = 50000;  // counts per second
constexpr int32_t kMinPhotons = 30;    // of a selected burst
constexpr size_t kGroups = 3;

size_t PhotonCount() {
  const char* text = std::getenv("VSK_BENCH_PHOTONS");
  return text ? static_cast<size_t>(std::max<long long>(1000, std::atoll(text))) : 10000000;
}

enum TPhotonSet : int64_t { psPeriodic = 0, psTransits = 1 };

// Periodic: a background of 20 kcps with a burst of 100 photons at 200 kcps every 5 ms.
std::vector<TOneTTTRRecord> PeriodicPhotons() {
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
}

// Transits: molecules arrive at 100 a second (Poisson); each crosses a Gaussian focus (1/e^2
// radius w) at a distance from its centre drawn evenly from -w to w, so its photon rate peaks at
// 250 kcps exp(-2 y^2 / w^2) and follows a Gaussian in time of 0.25 ms standard deviation; its
// photon count is Poisson about that profile's area (about 94 photons on average) and their times
// are drawn from the Gaussian. A background of 5 kcps lies under them.
std::vector<TOneTTTRRecord> TransitPhotons() {
  constexpr double kPeakRate = 250e3, kSigma = 0.25e-3;
  const size_t count = PhotonCount();
  std::mt19937_64 random(7);
  std::exponential_distribution<double> arrival(100), background(5000);
  std::uniform_real_distribution<double> offset(-1, 1);
  std::normal_distribution<double> spread(0, kSigma);
  std::uniform_int_distribution<int> channel(1, 4), dtime(0, 4000);
  std::vector<double> times;
  times.reserve(count + count / 8);
  for (double t = 1e-3; times.size() < count;) t += background(random), times.push_back(t);
  const double span = times.back();
  for (double t = 1e-3 + arrival(random); t < span; t += arrival(random)) {
    const double y = offset(random);
    std::poisson_distribution<int> photons(kPeakRate * std::exp(-2 * y * y) * kSigma * std::sqrt(2 * M_PI));
    for (int n = photons(random); n > 0; --n) times.push_back(t + spread(random));
  }
  std::sort(times.begin(), times.end());
  times.resize(count);
  std::vector<TOneTTTRRecord> p(count);
  for (size_t i = 0; i < count; ++i)
    p[i] = {static_cast<int64_t>(std::max(times[i], 0.0) / kGlobRes) + 1,
            static_cast<uint16_t>(dtime(random)), static_cast<uint8_t>(channel(random)), 0};
  return p;
}

const std::vector<TOneTTTRRecord>& Photons(int64_t set) {
  if (set == psPeriodic) {
    static const std::vector<TOneTTTRRecord> periodic = PeriodicPhotons();
    return periodic;
  }
  static const std::vector<TOneTTTRRecord> transits = TransitPhotons();
  return transits;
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
  f->SetBurstThreshold(kMinPhotons);
  f->PrepareRecording();
  return f;
}

TCounts Search(TBurstFinder& f, const std::vector<TOneTTTRRecord>& p) {
  f.CheckPhotons(p.data(), p.size());
  f.FinishRecording(srEnded);
  return {f.GetNumBursts(), f.GetFullIntensity()};
}

// Runs the references (bench/analysis/burst_references.py) on the photons; false when python or
// numpy is missing. The numba loops' seconds (the plain loop's work, the bare search) are negative
// where numba is missing.
bool RunReferences(const std::vector<TOneTTTRRecord>& p, int64_t maxDist,
                   const std::array<uint8_t, 256>& groupsOf, TCounts& counts, double& seconds,
                   TCounts& numbaCounts, double& numbaSeconds, double& bareSeconds) {
  const fs::path file =
      fs::temp_directory_path() / ("vsk-burst-bench-" + std::to_string(::getpid()) + ".bin");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size() * sizeof(p[0])));
  }
  QStringList groups;
  for (const uint8_t g : groupsOf) groups << QString::number(g);
  std::string output;
  const bool ran = bench::RunPython("bench/analysis/burst_references.py",
                                    {QString::fromStdString(file.string()), QString::number(kWindow),
                                     QString::number(maxDist), groups.join(',')},
                                    output);
  std::error_code ec;
  fs::remove(file, ec);
  std::istringstream in(output);
  return ran && static_cast<bool>(in >> counts.Bursts >> counts.BurstPhotons >> seconds) &&
         static_cast<bool>(in >> numbaCounts.Bursts >> numbaCounts.BurstPhotons >> numbaSeconds >>
                           bareSeconds);
}

// A plain pass over the same photons, summing their window spans: what reading them costs.
void BM_PlainPhotonPass(benchmark::State& state) {
  const auto& p = Photons(state.range(0));
  for (auto _ : state) {
    int64_t dense = 0;
    for (size_t i = kWindow - 1; i < p.size(); ++i) dense += p[i].Time - p[i - kWindow + 1].Time < 16000;
    benchmark::DoNotOptimize(dense);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.size()));
  ReportLoad(state);
}
BENCHMARK(BM_PlainPhotonPass)
    ->Arg(psPeriodic)
    ->Arg(psTransits)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The reference of a compiled plain search: one sliding-window loop over the photons with the
// finder's rules, written as plainly as the search reads. A window of m photons whose span is below
// the threshold's is dense; the first dense window starts a burst at its newest photon and counts
// its photons not counted into the previous burst, each later dense window its newest photon; the
// first window that is not dense ends the burst, which is selected with at least the minimum of
// photons; a burst open at the end counts but is not selected. Each counted photon adds to its
// channel's count and micro-time sum, which go to the channel's groups when the burst ends (the
// finder's work: a photon pays for its channel, not for every group). Its bursts must be the
// finder's, field by field.
struct TPlainBurst {
  int64_t Start = 0, End = 0, Full = 0;
  TBurstValue Values[kGroups];
};
struct TPlainResult {
  std::vector<TPlainBurst> Bursts;
  int64_t Selected = 0;
};

void PlainSearch(const std::vector<TOneTTTRRecord>& p, int64_t maxDist, int64_t minPhotons,
                 const std::array<uint8_t, 256>& groupsOf, TPlainResult& r) {
  r.Bursts.clear();
  r.Selected = 0;
  std::vector<uint8_t> members;  // the channels of any group
  for (size_t c = 0; c < groupsOf.size(); ++c)
    if (groupsOf[c] != 0) members.push_back(static_cast<uint8_t>(c));
  std::array<int64_t, 256> photons{}, dtimes{};
  const size_t m = kWindow;
  size_t counted = 0;  // the first photon not counted into a burst yet
  bool inside = false;
  TPlainBurst b;
  const auto count = [&](size_t k, int64_t t) {
    ++b.Full;
    b.End = t;
    ++photons[p[k].Chan];
    dtimes[p[k].Chan] += p[k].DTime;
  };
  const auto end = [&] {
    for (const uint8_t c : members) {
      for (size_t g = 0; g < kGroups; ++g)
        if (groupsOf[c] >> g & 1) {
          b.Values[g].Intensity += photons[c];
          b.Values[g].FastLT += dtimes[c];
        }
      photons[c] = dtimes[c] = 0;
    }
    r.Bursts.push_back(b);
    inside = false;
  };
  for (size_t i = m - 1; i < p.size(); ++i) {
    const int64_t t = p[i].Time, oldest = p[i - m + 1].Time;
    const bool dense = oldest > 0 && t - oldest < maxDist;
    if (dense) {
      if (!inside) {
        b = TPlainBurst{};
        b.Start = t;
        for (size_t k = std::max(i + 1 - m, counted); k <= i; ++k) count(k, t);
        inside = true;
      } else {
        count(i, t);
      }
      counted = i + 1;
    } else if (inside) {
      r.Selected += b.Full >= minPhotons;
      end();
    }
  }
  if (inside) end();
}

// Empty when the finder holds the plain search's bursts, field by field, and its totals; else
// what differs first.
std::string Compare(const TBurstFinder& f, const TPlainResult& r) {
  if (f.GetNumBursts() != static_cast<int64_t>(r.Bursts.size()))
    return "the plain loop found " + std::to_string(r.Bursts.size()) + " bursts, the finder " +
           std::to_string(f.GetNumBursts());
  if (f.GetNumSelectedBursts() != r.Selected)
    return "the plain loop selected " + std::to_string(r.Selected) + " bursts, the finder " +
           std::to_string(f.GetNumSelectedBursts());
  std::string diff;
  int64_t photons = 0, length = 0;
  f.VisitBursts(0, f.GetNumBursts(), [&](int64_t i, const TBurstFinder::TBurstView& v) {
    const TPlainBurst& b = r.Bursts[static_cast<size_t>(i)];
    photons += b.Full;
    length += b.End - b.Start;
    bool same = v.StartTimeTag == b.Start && v.EndTimeTag == b.End && v.FullIntensity == b.Full;
    for (size_t g = 0; g < kGroups; ++g)
      same =
          same && v.Values[g].Intensity == b.Values[g].Intensity && v.Values[g].FastLT == b.Values[g].FastLT;
    if (!same && diff.empty()) diff = "burst " + std::to_string(i) + " differs from the plain loop's";
  });
  if (diff.empty() && (f.GetFullIntensity() != photons || f.GetFullBurstLength() != length))
    diff = "the finder's totals differ from the plain loop's";
  return diff;
}

std::array<uint8_t, 256> GroupsOf(const TBurstFinder& f) {
  std::array<uint8_t, 256> groups{};
  for (int32_t g = 0; g < f.GetNumFastAnalyses(); ++g)
    for (size_t c = 0; c < groups.size(); ++c)
      if (f.GetChanByFastAnalysisIdx(g).test(c)) groups[c] |= static_cast<uint8_t>(1u << g);
  return groups;
}

void BM_BurstSearch(benchmark::State& state) {
  const auto& p = Photons(state.range(0));
  std::unique_ptr<TBurstFinder> f = NewFinder();
  const int64_t maxDist = f->GetMaxTimeTagDist();
  const int64_t minPhotons = f->GetBurstThreshold();
  const std::array<uint8_t, 256> groups = GroupsOf(*f);
  TPlainResult plain;
  plain.Bursts.reserve(p.size() / kWindow);
  double plainSeconds = 0, searchSeconds = 0;
  TCounts counts;
  for (auto _ : state) {
    state.PauseTiming();
    f = NewFinder();
    // The plain loop between the finder's runs, so that both see the same load.
    const auto start = std::chrono::steady_clock::now();
    PlainSearch(p, maxDist, minPhotons, groups, plain);
    benchmark::DoNotOptimize(plain.Bursts.data());
    plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
    const auto searchStart = std::chrono::steady_clock::now();
    counts = Search(*f, p);
    searchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - searchStart).count();
  }
  const double photons = static_cast<double>(state.iterations()) * static_cast<double>(p.size());
  state.SetItemsProcessed(static_cast<int64_t>(photons));
  state.counters["bursts"] = static_cast<double>(counts.Bursts);
  state.counters["selected"] = static_cast<double>(f->GetNumSelectedBursts());
  state.counters["plain_loop_photons_per_s"] = photons / plainSeconds;
  ReportLoad(state);
  if (const std::string diff = Compare(*f, plain); !diff.empty()) {
    state.SkipWithError(diff.c_str());
    return;
  }
  TCounts reference, numba;
  double seconds = 0, numbaSeconds = -1, bareSeconds = -1;
  if (!RunReferences(p, f->GetMaxTimeTagDist(), groups, reference, seconds, numba, numbaSeconds,
                     bareSeconds)) {
    state.SkipWithError("the numpy reference did not run (python3-numpy missing?)");
    return;
  }
  // Empty when a reference found the finder's bursts and photons, else what it found.
  const auto differs = [&](const char* name, const TCounts& r) -> std::string {
    if (r.Bursts == counts.Bursts && r.BurstPhotons == counts.BurstPhotons) return {};
    return std::string(name) + " found " + std::to_string(r.Bursts) + " bursts of " +
           std::to_string(r.BurstPhotons) + " photons, the finder " + std::to_string(counts.Bursts) + " of " +
           std::to_string(counts.BurstPhotons);
  };
  std::string diff = differs("numpy", reference);
  if (diff.empty()) state.counters["numpy_photons_per_s"] = static_cast<double>(p.size()) / seconds;
  if (diff.empty() && numbaSeconds < 0) diff = "the numba reference did not run (python3-numba missing?)";
  if (diff.empty()) diff = differs("numba", numba);
  if (!diff.empty()) {
    state.SkipWithError(diff.c_str());
    return;
  }
  state.counters["numba_loop_photons_per_s"] = static_cast<double>(p.size()) / numbaSeconds;
  state.counters["numba_bare_search_photons_per_s"] = static_cast<double>(p.size()) / bareSeconds;
  // The finder's rate as a ratio to the numba loops' (the finder's seconds per run beside theirs).
  const double finderSeconds = searchSeconds / static_cast<double>(state.iterations());
  state.counters["finder_to_numba_loop"] = numbaSeconds / finderSeconds;
  state.counters["finder_to_numba_bare_search"] = bareSeconds / finderSeconds;
}
BENCHMARK(BM_BurstSearch)
    ->Arg(psPeriodic)
    ->Arg(psTransits)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace
}  // namespace vsk
