// The lifetime-image loader on a 512 x 512 per-pixel file of 10^8 photons (one channel, and 23
// channels as an ISM detector gives them), read from the page cache: the whole job on the
// program's pool, beside the same line reads and sums on one thread and a plain read of the
// file's bytes, all in the same process. The files are built word by word once per process.
//
// The files go to the folder named by VESKARON_BENCH_DIR, else to the temporary folder.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "bench/engine/BenchRun.h"
#include "data/Guid.h"
#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "engine/SDVRLoader.h"
#include "foundation/WorkerPool.h"
#include "tests/engine/SDVRCraft.h"
#include "ui/image/FLIMLoader.h"
#include "ui/image/ImageLayer.h"

namespace {

constexpr int32_t kPix = 512;
constexpr int64_t kPhotons = 100000000;

// A file of kPhotons photons spread evenly over the pixels, each photon its own word, over
// `channels` channels, with a catalog object for the loader's job.
struct TPhotonFile {
  explicit TPhotonFile(int32_t channels) {
    vsk::InstallSDVRLoader();
    vsk::SetCatalogWriting(true);
    Dir = vsk::bench::BenchFolder("vsk-flim-loader-bench-" + std::to_string(channels));
    Catalog = vsk::NewVMRCatalog((Dir / "Measurement").string());
    if (!Catalog) return;
    const std::string path = Catalog->BaseFolder() + "Image.sdvr";
    {
      vsk::test::TCraftedSDVR c;
      c.PixX = kPix;
      c.PixY = kPix;
      c.EditHeader = [](vsk::THeaderEntries& h) {
        h.SetHeaderValue("File_GUID", -1, vsk::htAnsiString, vsk::GUIDToString(vsk::NewGUID()));
      };
      uint64_t x = 0x9E3779B97F4A7C15ull;
      auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
      };
      c.Frames.resize(1);
      const int64_t pixels = int64_t{kPix} * kPix;
      int64_t placed = 0;
      for (int32_t y = 0; y < kPix; ++y) {
        std::vector<uint16_t> w;
        for (int32_t p = 0; p < kPix; ++p) {
          const int64_t index = int64_t{y} * kPix + p;
          const int64_t n = kPhotons * (index + 1) / pixels - placed;
          placed += n;
          w.insert(w.end(), {vsk::test::Special(false, static_cast<uint16_t>(p)), 0, 0});
          for (int64_t k = 0; k < n; ++k) {
            const uint64_t r = next();
            // A decay rising at bin 8 and falling over about 30 bins.
            const auto bin = static_cast<uint32_t>(std::min<uint64_t>(127, 8 + (r % 31) * (r >> 40 & 3) / 2));
            w.push_back(vsk::test::PhotonWord(bin, static_cast<uint32_t>((r >> 20) % channels)));
          }
        }
        w.push_back(vsk::kSDVREndOfLine);
        c.Frames[0].push_back(std::move(w));
      }
      c.Write(path);
    }
    Bytes = static_cast<int64_t>(std::filesystem::file_size(path));
    File = Catalog->NewObject<vsk::TVMRSDVRFile>();
    File->AttachFile(path);
    Path = path;
  }
  // The catalog is left to the end of the process: its registry may be gone before this.
  ~TPhotonFile() { std::filesystem::remove_all(Dir); }
  vsk::TSDVRLoader* Loader() const {
    return File ? dynamic_cast<vsk::TSDVRLoader*>(File->GetSDVR()) : nullptr;
  }
  std::filesystem::path Dir;
  std::string Path;
  int64_t Bytes = 0;
  vsk::TVMRCatalog* Catalog = nullptr;
  vsk::TVMRSDVRFile* File = nullptr;
};

const TPhotonFile& File(int32_t channels) {
  static std::map<int32_t, std::unique_ptr<TPhotonFile>> files;
  auto& f = files[channels];
  if (!f) f = std::make_unique<TPhotonFile>(channels);
  return *f;
}

void Counters(benchmark::State& state, const TPhotonFile& f) {
  state.counters["photons/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPhotons,
                                                   benchmark::Counter::kIsRate);
  state.counters["file MB"] = static_cast<double>(f.Bytes) / 1e6;
  state.counters["load"] = vsk::bench::LoadAverage();
  state.SetBytesProcessed(state.iterations() * f.Bytes);
}

// The whole job: intensity and fast lifetime of every channel of the file, on the pool.
void BM_FLIMLoaderJob(benchmark::State& state) {
  const TPhotonFile& f = File(static_cast<int32_t>(state.range(0)));
  if (!f.Loader()) return state.SkipWithError("the file did not open");
  vsk::TImageLayer intensity, fast;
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
    loader.Start();
    loader.WaitFor();
    if (!loader.LastError().empty()) state.SkipWithError(loader.LastError().c_str());
    benchmark::DoNotOptimize(job.OrgDecay().data());
  }
  Counters(state, f);
  state.counters["threads"] = vsk::TWorkerPool::Instance().Threads() + 1;
}
BENCHMARK(BM_FLIMLoaderJob)->Arg(1)->Arg(23)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the same line reads and per-pixel sums on one thread.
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
  for (auto _ : state) {
    for (int32_t y = 0; y < kPix; ++y) {
      if (!l->GetLineDecay(0, y, all, line, words)) state.SkipWithError(l->LastErrorMessage().c_str());
      for (size_t x = 0; x < line.size(); ++x) {
        int64_t n = 0;
        double s = 0;
        for (size_t k = 0; k < 128; ++k) {
          const uint32_t c = line[x].Data[k];
          decay[k] += c;
          n += c;
          s += c * (k + 0.5);
        }
        intensity[static_cast<size_t>(y) * kPix + x] += static_cast<float>(n);
        fast[static_cast<size_t>(y) * kPix + x] += static_cast<float>(s);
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
