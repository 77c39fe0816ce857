// The memory of opening a live lifetime result in the FLIM window, by the image's size: 256², 512²,
// 1024² and 2048² pixels of about 12 photons each (decays of 1 to 4 ns over a flat share), in one
// frame and, at 2048², in three frames of 4 photons a pixel each, read into the window with its
// whole-image fit, per-pixel fit and phasor until it takes input again.
// Printed for each: the peak resident memory above what the process held before the window
// opened, until its first images show ("shown") and until it is idle ("peak", also per pixel),
// the time per pixel, the stored file's size, and beside them in the same run the peak of a
// plain read of the whole file into memory.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/ProcessMemory.h"
#include "bench/engine/BenchRun.h"
#include "bench/fitting/BenchGPU.h"
#include "bench/ui/image/gui/FLIMWindowBench.h"
#include "data/Guid.h"
#include "data/VMRCatalog.h"
#include "data/VMRNamedLink.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "engine/SDVRLoader.h"
#include "tests/engine/SDVRCraft.h"
#include "ui/image/gui/FLIMAnalysisWin.h"

namespace vsk {
namespace {

constexpr double kPhotonsPerPixel = 12;

// A per-pixel photon file of `Pix` x `Pix` pixels in `FrameCount` frames with a live fast-FLIM
// result over it.
struct TImageRun {
  explicit TImageRun(int32_t Pix, int32_t FrameCount = 1) {
    InstallSDVRLoader();
    SetCatalogWriting(true);
    Dir = bench::BenchFolder("vsk-flim-memory-bench-" + std::to_string(Pix));
    Catalog = NewVMRCatalog((Dir / "Measurement").string());
    if (!Catalog) return;
    Path = Catalog->BaseFolder() + "Image.sdvr";
    {
      test::TCraftedSDVR c;
      c.PixX = Pix;
      c.PixY = Pix;
      c.EditHeader = [](THeaderEntries& h) {
        h.SetHeaderValue("File_GUID", -1, htAnsiString, GUIDToString(NewGUID()));
      };
      uint64_t x = 0x9E3779B97F4A7C15ull;
      auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
      };
      auto uniform = [&next] { return static_cast<double>(next() >> 11) * 0x1.0p-53; };
      c.Frames.resize(static_cast<size_t>(FrameCount));
      for (int32_t line = 0; line < Pix * FrameCount; ++line) {
        std::vector<uint16_t> w;
        for (int32_t p = 0; p < Pix; ++p) {
          w.insert(w.end(), {test::Special(false, static_cast<uint16_t>(p)), 0, 0});
          // Poisson photons of a lifetime from 1 ns at the left to 4 ns at the right, a tenth
          // of them spread evenly over the 128 bins of 25 ps.
          const double tau = 1e-9 + 3e-9 * p / std::max(Pix - 1, 1);
          const double limit = std::exp(-kPhotonsPerPixel / FrameCount);
          double product = uniform();
          for (; product > limit; product *= uniform()) {
            const double t = uniform() < 0.1 ? uniform() * 128 : 8 - std::log1p(-uniform()) * tau / 2.5e-11;
            w.push_back(test::PhotonWord(static_cast<uint32_t>(std::min(t, 127.0)), 0));
            ++Photons;
          }
        }
        w.push_back(kSDVREndOfLine);
        c.Frames[static_cast<size_t>(line / Pix)].push_back(std::move(w));
      }
      c.Write(Path);
    }
    Bytes = static_cast<int64_t>(std::filesystem::file_size(Path));
    File = Catalog->NewObject<TVMRSDVRFile>();
    File->AttachFile(Path);
    Result = Catalog->NewObject(FindVMRClass("TVMROnlineFastFLIM"));
    Result->SetName("Bench Online FastFLIM");
    auto* intensity =
        static_cast<TVMRPixelatedValue*>(Catalog->NewObject(FindVMRClass("TVMRIntensityImage")));
    TChannelSet channels;
    channels.set(0);
    intensity->SetLogChannels(channels);
    SetNamedVMR(*Result, "Intensity", intensity);
    SetNamedVMR(*Result, "FastLT", Catalog->NewObject(FindVMRClass("TVMRFastLTImage")));
    Result->AddNewSource(File);
  }
  // The catalog is left to the end of the process: its registry may be gone before this.
  ~TImageRun() { std::filesystem::remove_all(Dir); }
  std::filesystem::path Dir;
  std::string Path;
  int64_t Bytes = 0;
  int64_t Photons = 0;
  TVMRCatalog* Catalog = nullptr;
  TVMRSDVRFile* File = nullptr;
  TVMRObject* Result = nullptr;
};

// The peak resident memory that `Work` adds to what the process held before it (in `Before`),
// and its seconds; -1 when it fails.
template <class TWork>
int64_t PeakOf(TWork&& Work, int64_t& Before, double& Seconds) {
  bench::ResetPeakResident();
  Before = bench::ResidentBytes();
  const auto start = std::chrono::steady_clock::now();
  if (!Work()) return -1;
  Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return bench::PeakResidentBytes() - Before;
}

// The window opens a small image once per process first: what its first open sets up (the
// device's programs, the window's tables) is the process's, whatever the image.
bool WarmedUp() {
  static const bool warm = [] {
    const TImageRun run(64);
    TFLIMAnalysisWin w;
    return run.Result && w.LoadByVMR(run.Result) && bench::WaitIdle(w);
  }();
  return warm;
}

void BM_OpenInFLIMWindowPeak(benchmark::State& state) {
  if (!bench::GPUReady()) return state.SkipWithError("no OpenCL device");
  bench::ReadyImagingWindows();
  if (!WarmedUp()) return state.SkipWithError("the warm-up open failed");
  const TImageRun run(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  if (!run.Result || !run.File->GetSDVR()) return state.SkipWithError("the file did not open");
  int64_t peak = 0, readPeak = 0, shownPeak = 0, before = 0;
  double seconds = 0, readSeconds = 0;
  std::string error;
  for (auto _ : state) {
    // The reference first: the whole file read into memory in one piece.
    readPeak = PeakOf(
        [&] {
          std::vector<char> bytes(static_cast<size_t>(run.Bytes));
          std::ifstream in(run.Path, std::ios::binary);
          benchmark::DoNotOptimize(bytes.data());
          return static_cast<bool>(in.read(bytes.data(), run.Bytes));
        },
        before, readSeconds);
    peak = PeakOf(
        [&] {
          TFLIMAnalysisWin w;
          if (!w.LoadByVMR(run.Result)) {
            error = w.LastError();
            return false;
          }
          // The images are shown; the fits and the phasor go on.
          shownPeak = bench::PeakResidentBytes() - before;
          if (!bench::WaitIdle(w)) {
            error = "the window did not become idle";
            return false;
          }
          return true;
        },
        before, seconds);
    if (readPeak < 0 || peak < 0) return state.SkipWithError(error.empty() ? "read failed" : error.c_str());
  }
  const double pixels = static_cast<double>(state.range(0)) * static_cast<double>(state.range(0));
  state.counters["peak MiB"] = static_cast<double>(peak) / 1048576.0;
  state.counters["shown MiB"] = static_cast<double>(shownPeak) / 1048576.0;
  state.counters["bytes/pixel"] = static_cast<double>(peak) / pixels;
  state.counters["ns/pixel"] = seconds * 1e9 / pixels;
  state.counters["file MB"] = static_cast<double>(run.Bytes) / 1e6;
  state.counters["read peak MiB"] = static_cast<double>(readPeak) / 1048576.0;
  state.counters["peak/read"] =
      static_cast<double>(peak) / static_cast<double>(std::max<int64_t>(readPeak, 1));
  state.counters["photons/pixel"] = static_cast<double>(run.Photons) / pixels;
  state.counters["load"] = bench::LoadAverage();
}
BENCHMARK(BM_OpenInFLIMWindowPeak)
    ->ArgNames({"pixels", "frames"})
    ->Args({256, 1})
    ->Args({512, 1})
    ->Args({1024, 1})
    ->Args({2048, 1})
    ->Args({2048, 3})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vsk
