// Reading a per-pixel file back: the decay of every pixel of a 512 x 512 image (four frames
// summed, two channels, 128 bins, about 32 photons per pixel), the decay over the whole image,
// and the decays of one region of 32 x 32 pixels; beside them, in the same process, a plain read
// of the whole file. The file is written once per process by the per-pixel writer.
//
// The file goes to the folder named by VESKARON_BENCH_DIR, else to the temporary folder.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "bench/engine/BenchRun.h"
#include "engine/SDVRLoader.h"
#include "engine/SDVRWriterAnalysis.h"
#include "tests/engine/ImageStream.h"

namespace {

constexpr int32_t kPix = 512;
constexpr int32_t kFrames = 4;
constexpr int32_t kMaxPhotons = 16;  // per pixel and frame, 0 .. 16
constexpr int32_t kPixelSyncs = 20;

// The file, written at the first use and removed at the end of the process.
struct TImageFile {
  TImageFile()
      : Dir(vsk::bench::BenchFolder("vsk-sdvr-loader-bench")), Path((Dir / "RawImage.sdvr").string()) {
    vsk::TSDVRWriterAnalysis w(Path);
    w.SetHeaderValue("ImgHdr_PixX", -1, vsk::htInt8, int64_t{kPix});
    w.SetHeaderValue("ImgHdr_PixY", -1, vsk::htInt8, int64_t{kPix});
    w.SetHeaderValue("ImgHdr_LineStart", -1, vsk::htInt8, int64_t{1});
    w.SetHeaderValue("ImgHdr_LineStop", -1, vsk::htInt8, int64_t{2});
    w.SetHeaderValue("ImgHdr_Frame", -1, vsk::htInt8, int64_t{3});
    w.PrepareRecording();
    uint64_t x = 0x9E3779B97F4A7C15ull, t = 100;
    auto next = [&x] {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      return x;
    };
    // One frame at a time, so that the records never take more than a frame's memory.
    for (int32_t f = 0; f < kFrames; ++f) {
      std::vector<uint32_t> records;
      vsk::test::TT3Encoder e(records);
      for (int32_t y = 0; y < kPix; ++y) {
        e.Marker(t, 1);
        for (int32_t p = 0; p < kPix; ++p) {
          const auto n = static_cast<int32_t>(next() % (kMaxPhotons + 1));
          for (int32_t k = 0; k < n; ++k) {
            const uint64_t r = next();
            e.Photon(t + static_cast<uint64_t>(p) * kPixelSyncs + 1 + k, static_cast<uint32_t>(r & 1),
                     static_cast<uint32_t>((r >> 8) % 127));
            ++Photons;
          }
        }
        t += static_cast<uint64_t>(kPix) * kPixelSyncs;
        e.Marker(t, 2);
        if (y + 1 == kPix) e.Marker(t + 10, 4);
        t += 40;
      }
      vsk::TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
      w.GotBlock(&block);
    }
    w.FinishRecording(vsk::srEnded);
    Bytes = static_cast<int64_t>(std::filesystem::file_size(Path));
  }
  ~TImageFile() { std::filesystem::remove_all(Dir); }
  std::filesystem::path Dir;
  std::string Path;
  int64_t Photons = 0;
  int64_t Bytes = 0;
};

const TImageFile& File() {
  static const TImageFile file;
  return file;
}

void Counters(benchmark::State& state, int64_t photons) {
  state.counters["photons/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(photons), benchmark::Counter::kIsRate);
  state.counters["file MB"] = static_cast<double>(File().Bytes) / 1e6;
}

void BM_SDVRLoaderImageDecay(benchmark::State& state) {
  vsk::TSDVRLoader l(File().Path);
  if (!l.IsValidFile()) state.SkipWithError(l.LastErrorMessage().c_str());
  vsk::THistogramPicture picture;
  for (auto _ : state) {
    if (!l.GetImageDecay(-1, -1, picture)) state.SkipWithError(l.LastErrorMessage().c_str());
    benchmark::DoNotOptimize(picture.data());
  }
  Counters(state, File().Photons);
  state.SetBytesProcessed(state.iterations() * File().Bytes);
}
BENCHMARK(BM_SDVRLoaderImageDecay)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SDVRLoaderOverallDecay(benchmark::State& state) {
  vsk::TSDVRLoader l(File().Path);
  vsk::THistogram64 decay{};
  for (auto _ : state) {
    if (!l.GetOverallDecay(-1, -1, decay)) state.SkipWithError(l.LastErrorMessage().c_str());
    benchmark::DoNotOptimize(decay.data());
  }
  Counters(state, File().Photons);
  state.SetBytesProcessed(state.iterations() * File().Bytes);
}
BENCHMARK(BM_SDVRLoaderOverallDecay)->Unit(benchmark::kMillisecond)->UseRealTime();

// The decay of each pixel of a region of 32 x 32 in the middle, line by line, one thread.
void BM_SDVRLoaderRegionDecay(benchmark::State& state) {
  vsk::TSDVRLoader l(File().Path);
  vsk::THistogramLine line;
  vsk::THistogram64 region{};
  for (auto _ : state) {
    region.fill(0);
    for (int32_t y = 240; y < 272; ++y) {
      if (!l.GetLineDecay(-1, y, -1, line)) state.SkipWithError(l.LastErrorMessage().c_str());
      for (int32_t x = 240; x < 272; ++x)
        for (size_t b = 0; b < region.size(); ++b) region[b] += line[static_cast<size_t>(x)].Data[b];
    }
    benchmark::DoNotOptimize(region.data());
  }
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 32 * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SDVRLoaderRegionDecay)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The reference: the whole file read in 4 MiB pieces (from the page cache, as the loader reads it).
void BM_SDVRLoaderReferenceRead(benchmark::State& state) {
  const int fd = ::open(File().Path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<uint8_t> buffer(size_t{4} << 20);
  for (auto _ : state) {
    for (int64_t at = 0; at < File().Bytes; at += static_cast<int64_t>(buffer.size()))
      if (::pread(fd, buffer.data(), buffer.size(), at) < 0) state.SkipWithError("read failed");
    benchmark::ClobberMemory();
  }
  ::close(fd);
  Counters(state, File().Photons);
  state.SetBytesProcessed(state.iterations() * File().Bytes);
}
BENCHMARK(BM_SDVRLoaderReferenceRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
