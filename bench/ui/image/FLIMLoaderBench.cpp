// The lifetime-image loader on a 512 x 512 per-pixel file of 10^8 photons (one channel, and 23
// channels as an ISM detector gives them), read from the page cache: the whole job on the
// program's pool, beside the same line reads and sums on one thread and a plain read of the
// file's bytes, all in the same process. The files are built word by word once per process.
//
// The files go to the folder named by VESKARON_BENCH_DIR, else to the temporary folder.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/engine/BenchRun.h"
#include "bench/ui/image/PhotonFile.h"
#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "engine/SDVRLoader.h"
#include "foundation/WorkerPool.h"
#include "ui/image/FLIMLoader.h"
#include "ui/image/ImageLayer.h"

namespace {

using vsk::bench::kPhotons;
using vsk::bench::kPix;
using vsk::bench::TPhotonFile;

const TPhotonFile& File(int32_t channels) {
  return vsk::bench::PhotonFile(channels);
}

void Counters(benchmark::State& state, const TPhotonFile& f) {
  state.counters["photons/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPhotons, benchmark::Counter::kIsRate);
  state.counters["file MB"] = static_cast<double>(f.Bytes) / 1e6;
  state.counters["load"] = vsk::bench::LoadAverage();
  state.SetBytesProcessed(state.iterations() * f.Bytes);
}

// The processor time of the whole process so far, user and system, in ms.
double ProcessCPUms() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// The whole job: intensity and fast lifetime of every channel of the file, on the pool. Beside
// the time, the processor time all threads spent per run ("cpu ms"): on a loaded machine the
// time tells how many cores the job got, the processor time what it costs.
void BM_FLIMLoaderJob(benchmark::State& state) {
  const TPhotonFile& f = File(static_cast<int32_t>(state.range(0)));
  if (!f.Loader()) return state.SkipWithError("the file did not open");
  vsk::TImageLayer intensity, fast;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    intensity.SetDataLength(0, 0);
    fast.SetDataLength(0, 0);
    vsk::TFLIMLoaderJob job;
    job.SetImgLayer(&intensity, &fast, false);
    vsk::TChannelSet all;
    all.set();
    job.SetLogChs(all);
    job.AddFrSDVR(0, f.File);
    vsk::TFLIMLoader loader(&job);
    state.ResumeTiming();
    const double before = ProcessCPUms();
    loader.Start();
    loader.WaitFor();
    cpu += ProcessCPUms() - before;
    if (!loader.LastError().empty()) state.SkipWithError(loader.LastError().c_str());
    benchmark::DoNotOptimize(job.OrgDecay().data());
  }
  Counters(state, f);
  state.counters["cpu ms"] = cpu / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["threads"] = vsk::TWorkerPool::Instance().Threads() + 1;
}
BENCHMARK(BM_FLIMLoaderJob)->Arg(1)->Arg(23)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the same line reads and per-pixel sums on one thread (the loader's sums: every
// bin, and the time weights as whole numbers, twice the bins' centres).
void BM_FLIMLoaderOneThread(benchmark::State& state) {
  const TPhotonFile& f = File(static_cast<int32_t>(state.range(0)));
  vsk::TSDVRLoader* l = f.Loader();
  if (!l) return state.SkipWithError("the file did not open");
  vsk::TChannelSet all;
  all.set();
  vsk::THistogramLine line;
  std::vector<uint16_t> words;
  std::vector<float> intensity(size_t{kPix} * kPix), fast(size_t{kPix} * kPix);
  std::array<int64_t, 128> decay{};
  std::array<uint32_t, 128> twiceBinTime{};
  for (size_t k = 0; k < 128 && k < l->BinStarts().size(); ++k)
    twiceBinTime[k] = static_cast<uint32_t>(2 * l->BinStarts()[k] + l->BinWidths()[k]);
  for (auto _ : state) {
    for (int32_t y = 0; y < kPix; ++y) {
      if (!l->GetLineDecay(0, y, all, line, words)) state.SkipWithError(l->LastErrorMessage().c_str());
      for (size_t x = 0; x < line.size(); ++x) {
        const uint32_t* c = line[x].Data.data();
        uint64_t n = 0, s = 0;
        for (size_t k = 0; k < 128; ++k) {
          decay[k] += c[k];
          n += c[k];
          s += uint64_t{c[k]} * uint64_t{twiceBinTime[k]};
        }
        intensity[static_cast<size_t>(y) * kPix + x] += static_cast<float>(n);
        fast[static_cast<size_t>(y) * kPix + x] += static_cast<float>(static_cast<double>(s) * 0.5);
      }
    }
    benchmark::DoNotOptimize(decay.data());
  }
  Counters(state, f);
}
BENCHMARK(BM_FLIMLoaderOneThread)->Arg(1)->Arg(23)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the whole file read in 4 MiB pieces from the page cache.
void BM_FLIMLoaderReferenceRead(benchmark::State& state) {
  const TPhotonFile& f = File(static_cast<int32_t>(state.range(0)));
  const int fd = ::open(f.Path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<uint8_t> buffer(size_t{4} << 20);
  for (auto _ : state) {
    for (int64_t at = 0; at < f.Bytes; at += static_cast<int64_t>(buffer.size()))
      if (::pread(fd, buffer.data(), buffer.size(), at) < 0) state.SkipWithError("read failed");
    benchmark::ClobberMemory();
  }
  ::close(fd);
  Counters(state, f);
}
BENCHMARK(BM_FLIMLoaderReferenceRead)->Arg(1)->Arg(23)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
