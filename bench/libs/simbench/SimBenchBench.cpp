// The simulated bench's photon stream on a running scan: records per second that one core makes
// for a raster of the planted sample, beside a plain generator of a photon stream of the same
// rate with the same random engine in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/engine/BenchRun.h"
#include "engine/Measurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "libs/simbench/Random.h"
#include "libs/simbench/SimBench.h"
#include "tests/engine/SyntheticTCSPC.h"
#include "tests/engine/TestScanner.h"

namespace {

constexpr int64_t kBuffer = 1 << 20;  // records per fill, as a FiFo read takes them

// A 512 × 512 raster at 5 µs per pixel over two regions of bright dyes; with `bleach` both dyes
// bleach and recover, and a 2 µm bleach scan before the raster leaves bleached cells to look up.
void PrepareScan(double brightness, bool bleach = false) {
  const std::string bleaching = bleach ? "bleach_per_s = 30000\nrecovery_per_s = 0.5\n" : "";
  const std::string sample =
      "[bench]\nmax_cps = 200e6\n[species a]\nbrightness_cps = " + std::to_string(brightness) +
      "\ndecay = 1.0\n" + bleaching + "[species b]\nbrightness_cps = " + std::to_string(brightness) +
      "\ndecay = 3.5\n" + bleaching +
      "[region l]\nshape = rect -100 -100 0 100\nspecies = a\n"
      "[region r]\nshape = rect 0 -100 100 100\nspecies = b\n";
  char error[256];
  SimBench_LoadSampleText(sample.c_str(), error, sizeof error);
  if (bleach) {
    std::vector<double> spot;
    for (int32_t i = 0; i < 400; ++i) {
      spot.push_back(-1.0 + 0.1 * (i % 20));
      spot.push_back(-1.0 + 0.1 * (i / 20));
    }
    const int32_t xy[2] = {0, 1};
    SimBench_StartScan(0.0, 200000, spot.data(), 2, xy, 400, 50, nullptr, 0);  // 0.1 s
  }
  constexpr int32_t kPix = 512, kGap = 32, kPeriod = kPix + kGap;
  std::vector<double> pos;
  for (int64_t i = 0; i < static_cast<int64_t>(kPeriod) * kPix; ++i) {
    pos.push_back(-10.0 + 20.0 * static_cast<double>(i % kPeriod) / kPix);
    pos.push_back(-10.0 + 20.0 * static_cast<double>(i / kPeriod) / kPix);
  }
  const int32_t axes[2] = {0, 1};
  std::vector<uint32_t> high(kPix, kPix), low(kPix, kGap);
  const uint32_t fh[1] = {kPeriod * kPix - kGap}, fl[1] = {kGap};
  const SimBenchPulseTrain trains[2] = {{0, high.data(), low.data(), kPix, 0, 1, 2}, {0, fh, fl, 1, 0, 0, 4}};
  SimBench_StartScan(bleach ? 0.1 : 0.0, 200000, pos.data(), 2, axes, static_cast<int64_t>(pos.size() / 2), 0,
                     trains, 2);
}

// The reference: the same photon stream written plainly with the bench's random engine, as a
// generator without the bench's tables would make it: per photon an exponential gap from the one
// before (so that the counts of a pixel are Poisson), the channel drawn on the array, an
// exponential decay time (1.0 and 3.5 ns on the raster's two halves, 1.5 ns after the sync), the
// dead time of 20 ns per channel and the unit's T3 records with their overflows, into a buffer of
// the same size. What the bench does beyond it (the beam's path and the sample under it, a decay
// convolved with the instrument's response, photons in arrival order within a sync, the line
// markers, afterpulses and dark counts) is its cost.
class TPlainStream {
 public:
  TPlainStream(double brightness, int32_t channels) : Gap(40e6 / brightness), Channels(channels) {
    std::fill(std::begin(Last), std::end(Last), INT64_MIN / 2);
  }
  // Fills all of `out` but the last two places (an overflow and a photon may come together);
  // returns the records written and adds the photons among them to `photons`.
  int64_t Fill(uint32_t* out, int64_t capacity, int64_t& photons) {
    return Channels > 1 ? Fill<true>(out, capacity, photons) : Fill<false>(out, capacity, photons);
  }

 private:
  // Its state in locals while it runs, the one channel's last count too.
  template <bool Array>
  __attribute__((noinline)) int64_t Fill(uint32_t* out, int64_t capacity, int64_t& photons) {
    constexpr int64_t kPeriodBins = 5000, kDeadBins = 4000, kOffsetBins = 300, kPixelSyncs = 200;
    constexpr int64_t kLineSyncs = (512 + 32) * kPixelSyncs;
    constexpr double kTauBins[2] = {1000.0 / 5, 3500.0 / 5};
    uint32_t* w = out;
    uint32_t* const end = out + capacity - 2;
    simbench::Random rng = Rng;
    double t = T;
    int64_t ofl = Ofl, lineStart = LineStart, lastOne = Last[0], delivered = 0;
    while (w < end) {
      t += rng.Exponential() * Gap;
      const int64_t sync = static_cast<int64_t>(t);
      while (sync >= lineStart + kLineSyncs) lineStart += kLineSyncs;
      // The left half of a line has the short lifetime.
      const bool left = sync - lineStart < 256 * kPixelSyncs;
      const uint32_t channel = Array ? 1 + rng.Below(static_cast<uint32_t>(Channels)) : 0;
      int64_t bin = kOffsetBins + static_cast<int64_t>(rng.Exponential() * kTauBins[left ? 0 : 1]);
      while (bin >= kPeriodBins) bin -= kPeriodBins;
      const int64_t abs = sync * kPeriodBins + bin;
      // A count within the dead time is written but not kept, without a branch.
      int64_t& last = Array ? Last[channel] : lastOne;
      const bool live = abs >= last + kDeadBins;
      const int64_t mask = -static_cast<int64_t>(live);
      last = (abs & mask) | (last & ~mask);
      if (sync - ofl >= 1024 && live) [[unlikely]] {
        const int64_t m = std::min<int64_t>((sync - ofl) / 1024, 1023);
        *w++ = 0x80000000u | (63u << 25) | static_cast<uint32_t>(m);
        ofl += m * 1024;
      }
      *w = (channel << 25) | (static_cast<uint32_t>(bin) << 10) | static_cast<uint32_t>(sync - ofl);
      w += live;
      delivered += live;
    }
    if (!Array) Last[0] = lastOne;
    Rng = rng, T = t, Ofl = ofl, LineStart = lineStart;
    photons += delivered;
    return w - out;
  }

  simbench::Random Rng{1};
  double T = 0, Gap;
  int32_t Channels;
  int64_t Ofl = 0, LineStart = 0, Last[64];
};

// CPU seconds of the calling thread: the bench and its reference share the core one after the
// other, and neither is charged for the time another process takes it.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Argument 1: the light on the point detector of channel 0 (0) or on the 23-element detector
// array of channels 1 to 23 (1), whose elements each see the sample at a point of their own;
// argument 2: bleaching dyes (1). Each iteration fills one buffer from the bench and one from the
// reference, one after the other on the same core, so that both figures come from the same load.
void BM_BenchScanRecords(benchmark::State& state) {
  const double brightness = static_cast<double>(state.range(0)) * 1e6;
  const bool array = state.range(1) != 0;
  PrepareScan(brightness, state.range(2) != 0);
  SimBench_SetDetector(0, array ? 0 : 1, 400, 800, 0);
  SimBench_SetArray(array ? 1 : -1, array ? 1 : 0, 400, 800);
  std::vector<uint32_t> buffer(kBuffer);
  SimBenchStream* s = SimBench_StreamOpen(3, 5, array ? 32 : 4, 1, 0.0);
  TPlainStream reference(brightness, array ? 23 : 1);
  int64_t records = 0, photons = 0, referencePhotons = 0;
  double until = 0, seconds = 0, referenceSeconds = 0;
  for (auto _ : state) {
    until += static_cast<double>(kBuffer) / brightness;  // about one buffer's worth of photons
    const double t0 = ThreadSeconds();
    const int64_t n = SimBench_StreamFill(s, buffer.data(), kBuffer, until);
    benchmark::DoNotOptimize(buffer.data());
    const double t1 = ThreadSeconds();
    seconds += t1 - t0;
    state.SetIterationTime(t1 - t0);
    // Counted outside the time, as the reference counts its photons while it makes them.
    records += n;
    for (int64_t i = 0; i < n; ++i) photons += (buffer[static_cast<size_t>(i)] >> 31) ^ 1;
    const double t2 = ThreadSeconds();
    reference.Fill(buffer.data(), kBuffer, referencePhotons);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
    referenceSeconds += ThreadSeconds() - t2;
  }
  // What the sample emitted over the span the stream made, before dead time and pile-up let only
  // part of it through.
  const double emitted = brightness * SimBench_StreamTime(s);
  SimBench_StreamClose(s);
  SimBench_SetDetector(0, 1, 400, 800, 0);
  SimBench_SetArray(-1, 0, 400, 800);
  const double bench = static_cast<double>(photons) / seconds,
               plain = static_cast<double>(referencePhotons) / referenceSeconds;
  state.counters["photons/s"] = bench;
  state.counters["reference photons/s"] = plain;
  state.counters["bench/reference"] = bench / plain;
  state.counters["records/s"] = static_cast<double>(records) / seconds;
  state.counters["emitted/s"] = emitted / seconds;
  state.counters["load"] = vsk::bench::LoadAverage();
}
// Arguments: Mcps, the array (1) or the point detector (0), bleaching dyes (1: every step looks
// its position up in the bleach field).
BENCHMARK(BM_BenchScanRecords)
    ->ArgNames({"Mcps", "array", "bleach"})
    ->Args({20, 0, 0})
    ->Args({60, 0, 0})
    ->Args({20, 1, 0})
    ->Args({60, 1, 0})
    ->Args({20, 0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One 512 × 512 FLIM frame of the planted sample at 20 M photons/s, made by the bench (markers of
// the raster and photons), played by a synthetic unit at the frame's own pace through the engine:
// reader, FIFO, analysis thread and the per-pixel writer into a ".sdvr". The reference is the
// frames' own duration: the run keeps up when it takes no longer and the FIFO stays empty.
void BM_FLIMFrameAt20MThroughTheEngine(benchmark::State& state) {
  constexpr int32_t kPix = 512, kGap = 32, kPeriod = kPix + kGap, kFrames = 3;
  constexpr double kRate = 500000;  // ticks per second: 2 µs pixels
  const std::string sample =
      "[bench]\ndead_time_ns = 0\nmax_cps = 200e6\n[species a]\nbrightness_cps = 20e6\ndecay = 1.0\n"
      "[species b]\nbrightness_cps = 20e6\ndecay = 3.5\n[region l]\nshape = rect -100 -100 0 100\nspecies = "
      "a\n"
      "[region r]\nshape = rect 0 -100 100 100\nspecies = b\n";
  char error[256];
  SimBench_LoadSampleText(sample.c_str(), error, sizeof error);
  std::vector<double> pos;
  for (int64_t i = 0; i < static_cast<int64_t>(kPeriod) * (kPix + 1); ++i) {
    pos.push_back(-10.0 + 20.0 * static_cast<double>(i % kPeriod) / kPix);
    pos.push_back(-10.0 + 20.0 * static_cast<double>(std::min<int64_t>(i / kPeriod, kPix - 1)) / kPix);
  }
  const int32_t axes[2] = {0, 1};
  std::vector<uint32_t> high(kPix, kPix), low(kPix, kGap);
  low.back() += kPeriod;
  const uint32_t fh[1] = {kPeriod * kPix}, fl[1] = {kPeriod};
  const SimBenchPulseTrain trains[2] = {{0, high.data(), low.data(), kPix, kPix, 1, 2},
                                        {0, fh, fl, 1, 1, 0, 4}};
  SimBench_StartScan(5000.0, kRate, pos.data(), 2, axes, static_cast<int64_t>(pos.size() / 2), 1, trains, 2);
  std::vector<uint32_t> frame, chunk(1 << 20);
  SimBenchStream* s = SimBench_StreamOpen(3, 5, 1, 1, 5000.0);
  const double frameSeconds = static_cast<double>(kPeriod) * (kPix + 1) / kRate;
  for (int64_t n; (n = SimBench_StreamFill(s, chunk.data(), static_cast<int64_t>(chunk.size()),
                                           5000.0 + frameSeconds)) > 0;)
    frame.insert(frame.end(), chunk.begin(), chunk.begin() + n);
  SimBench_StreamClose(s);
  int64_t photons = 0;
  for (uint32_t r : frame) photons += (r >> 31) ^ 1;
  const std::filesystem::path dir = vsk::bench::BenchFolder("vsk-simbench-bench");
  int32_t maxFill = 0;
  double seconds = 0;
  for (auto _ : state) {
    vsk::test::TSyntheticTCSPC dev(1 << 18);
    dev.Connect(0, vsk::T3);
    dev.Script = &frame;
    dev.ScriptRepeats = kFrames;
    dev.RecordsPerSecond = static_cast<double>(frame.size()) / frameSeconds;
    vsk::test::TTestScanner scanner;
    vsk::TMeasurement m;
    vsk::bench::SetUpSDVRImageRun(m, dev, scanner, kPix, dir / "Frame.sdvr");
    if (!m.PrepareMeasurement()) {
      state.SkipWithError(m.LastError().c_str());
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!vsk::bench::RunToTheEnd(m, maxFill)) {
      state.SkipWithError(m.LastError().c_str());
      break;
    }
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(t);
    seconds += t;
  }
  std::filesystem::remove_all(dir);
  state.counters["photons/frame"] = static_cast<double>(photons);
  state.counters["Mphotons/s"] =
      static_cast<double>(photons) * kFrames * static_cast<double>(state.iterations()) / seconds / 1e6;
  state.counters["frames' own s"] = frameSeconds * kFrames;
  state.counters["max FIFO fill %"] = maxFill;
}
BENCHMARK(BM_FLIMFrameAt20MThroughTheEngine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

// The pinhole camera's picture of the spot, a megapixel frame of the Airy pattern as the
// simulated camera draws one per live frame, beside the same pattern with the Bessel function
// worked out for every pixel.
constexpr int32_t kCamW = 1280, kCamH = 1024;
constexpr double kCamX0 = -64, kCamY0 = -51.2, kCamStep = 0.1;

void BM_CameraAiryFrame(benchmark::State& state) {
  SimBench_LoadSampleText("", nullptr, 0);
  std::vector<float> out(static_cast<size_t>(kCamW) * kCamH);
  for (auto _ : state) {
    SimBench_View(3, kCamX0, kCamY0, kCamStep, kCamStep, kCamW, kCamH, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CameraAiryFrame)->Unit(benchmark::kMillisecond);

void BM_ReferenceAiryFramePerPixel(benchmark::State& state) {
  std::vector<float> out(static_cast<size_t>(kCamW) * kCamH);
  // The bench's spot as it starts: centred and in focus, 0.5 um radius at one Airy unit.
  const double scale = 3.8317 / (2 * 0.5);
  for (auto _ : state) {
    for (int32_t j = 0; j < kCamH; ++j)
      for (int32_t i = 0; i < kCamW; ++i) {
        const double x = kCamX0 + i * kCamStep, y = kCamY0 + j * kCamStep;
        const double r = std::sqrt(x * x + y * y) * scale;
        const double a = r < 1e-9 ? 1.0 : 2 * std::cyl_bessel_j(1.0, r) / r;
        out[static_cast<size_t>(j) * kCamW + static_cast<size_t>(i)] = static_cast<float>(a * a);
      }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ReferenceAiryFramePerPixel)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
