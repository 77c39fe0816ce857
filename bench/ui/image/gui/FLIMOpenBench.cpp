// Opening a live lifetime result of 512 x 512 pixels and 10^8 photons in the FLIM window on the
// OpenCL device, end to end: the photon file read into images and pixel decays, the whole-image
// fit, the per-pixel lifetime fit and the pixel phasor, until the window takes input again.
// Beside it, in the same process on the same file: the loader, the whole-image fit and the
// per-pixel fit alone (the goal: the window within 1.5 times that), and a plain read of the
// file's bytes from the page cache. And the wait until the run shows: the window opened to its
// lifetime image beside the loader alone (the goal: within 1 s).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/engine/BenchRun.h"
#include "bench/fitting/BenchGPU.h"
#include "bench/ui/image/PhotonFile.h"
#include "bench/ui/image/gui/FLIMWindowBench.h"
#include "bench/ui/image/gui/LoaderAlone.h"
#include "data/VMRNamedLink.h"
#include "data/VMRPixelatedValue.h"
#include "fitting/pixel/FLIMFitter.h"
#include "fitting/FitRandom.h"
#include "fitting/pixel/FitterStarter.h"
#include "fitting/pixel/PixelatedBaseFitter.h"
#include "foundation/ColorSchemes.h"
#include "foundation/ProgressThread.h"
#include "foundation/gui/ProgressPanel.h"
#include "ui/image/FLIMLoader.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/gui/FLIMAnalysisWin.h"

namespace vsk {
namespace {

// The live result of the photon file: its intensity and fast-lifetime images on channel 0.
struct TLiveResult {
  TLiveResult() : File(bench::PhotonFile(1)) {
    if (!File.Catalog || !File.File) return;
    Result = File.Catalog->NewObject(FindVMRClass("TVMROnlineFastFLIM"));
    Result->SetName("Bench Online FastFLIM");
    auto* intensity =
        static_cast<TVMRPixelatedValue*>(File.Catalog->NewObject(FindVMRClass("TVMRIntensityImage")));
    Channels.set(0);
    intensity->SetLogChannels(Channels);
    SetNamedVMR(*Result, "Intensity", intensity);
    SetNamedVMR(*Result, "FastLT", File.Catalog->NewObject(FindVMRClass("TVMRFastLTImage")));
    Result->AddNewSource(File.File);
  }
  const bench::TPhotonFile& File;
  TVMRObject* Result = nullptr;
  TChannelSet Channels;
};

const TLiveResult& Live() {
  static const TLiveResult live;
  return live;
}

const TImageLayer* Layer(TFLIMAnalysisWin& w, const std::string& Name) {
  const TImageFrame* frame = w.GetIndexedFrame(-1);
  for (int32_t i = 0; frame && i < frame->Count(); ++i)
    if (frame->Items(i)->Name() == Name) return frame->Items(i);
  return nullptr;
}

// The live result with the device and the imaging windows ready to open it; null, with the
// benchmark skipped, when either is missing.
const TLiveResult* ReadyToOpen(benchmark::State& state) {
  if (!bench::GPUReady()) {
    state.SkipWithError("no OpenCL device");
    return nullptr;
  }
  bench::ReadyImagingWindows();
  const TLiveResult& live = Live();
  if (!live.Result || !live.File.Loader()) {
    state.SkipWithError("the file did not open");
    return nullptr;
  }
  return &live;
}

void Counters(benchmark::State& state) {
  state.counters["photons/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * bench::kPhotons,
                                                   benchmark::Counter::kIsRate);
  state.counters["file MB"] = static_cast<double>(Live().File.Bytes) / 1e6;
  state.counters["load"] = bench::LoadAverage();
}

void BM_OpenLiveResultInWindow(benchmark::State& state) {
  const TLiveResult* ready = ReadyToOpen(state);
  if (ready == nullptr) return;
  const TLiveResult& live = *ready;
  for (auto _ : state) {
    TFLIMAnalysisWin w;
    if (!w.LoadByVMR(live.Result)) return state.SkipWithError(w.LastError().c_str());
    if (!bench::WaitIdle(w)) return state.SkipWithError("the window did not become idle");
    if (!GetAnaInterface<TFLIM>(w.GetIndexedFrame(-1), 0)) return state.SkipWithError("no lifetime fit");
    if (w.NodeStatus("PHASOR") != csDone) return state.SkipWithError("no phasor");
  }
  Counters(state);
}
BENCHMARK(BM_OpenLiveResultInWindow)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the user waits for before the stored run shows: the window opened on it until its
// intensity and fast-lifetime images are painted (its whole-image fit included; the pixel fits
// that follow are not timed).
void BM_OpenToTheLifetimeImage(benchmark::State& state) {
  const TLiveResult* ready = ReadyToOpen(state);
  if (ready == nullptr) return;
  const TLiveResult& live = *ready;
  for (auto _ : state) {
    TFLIMAnalysisWin w;
    w.resize(1280, 800);
    w.show();
    const auto start = std::chrono::steady_clock::now();
    if (!w.LoadByVMR(live.Result)) return state.SkipWithError(w.LastError().c_str());
    w.repaint();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!Layer(w, "Fast Lifetime")) return state.SkipWithError("no fast-lifetime image");
    if (!bench::WaitIdle(w)) return state.SkipWithError("the window did not become idle");
  }
  Counters(state);
}
BENCHMARK(BM_OpenToTheLifetimeImage)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

// Reference: the loader alone with the window's tasks, reading the file into the intensity and
// fast-lifetime images and the pixel decays.
void BM_LoaderAlone(benchmark::State& state) {
  const TLiveResult& live = Live();
  if (!live.Result) return state.SkipWithError("the file did not open");
  for (auto _ : state) {
    TImageLayer intensity, fast;
    TFLIMLoaderJob job;
    const std::string error = bench::RunLoaderAlone(live.File.File, live.Channels, intensity, fast, job);
    if (!error.empty()) return state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(fast.Data().data());
  }
  Counters(state);
}
BENCHMARK(BM_LoaderAlone)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file VSK_BENCH_FIT_DUMP names, or null.
const char* FitDumpPath() {
  const char* path = std::getenv("VSK_BENCH_FIT_DUMP");
  return path && *path ? path : nullptr;
}

// The fit of the reference into FitDumpPath, when there is one: every model's chi-square and
// fitted values, then the pixel fit's layers, as text of nine digits, so that two builds' fits can
// be compared (the search then starts from a fixed seed, VSK_BENCH_FIT_SEED or one of its own: run
// BM_LoaderAndFitAlone alone).
void DumpFit(const TInitFLIMBase& overall, const std::vector<std::unique_ptr<TImageLayer>>& layers) {
  const char* path = FitDumpPath();
  if (!path) return;
  std::FILE* out = std::fopen(path, "w");
  if (!out) return;
  for (int32_t i = 0; i < overall.Count(); ++i) {
    const TModelDataExp* m = overall.GetModelData(i);
    if (!m) continue;
    std::fprintf(out, "model %d chi2 %.9g\n", i + 1, static_cast<double>(m->Chi2()));
    for (int32_t p = 0; p < m->NumPar(); ++p)
      std::fprintf(out, "  %s %.9g\n", m->FitParam(p)->Name.c_str(),
                   static_cast<double>(m->FitParam(p)->FittedValue));
  }
  for (size_t l = 0; l < layers.size(); ++l) {
    std::fprintf(out, "layer %zu\n", l);
    for (const auto& row : layers[l]->Data()) {
      for (const float v : row) std::fprintf(out, "%.9g ", static_cast<double>(v));
      std::fputc('\n', out);
    }
  }
  std::fclose(out);
}

// Reference: the loader with the window's tasks, the whole-image fit and the per-pixel fixed
// lifetime fit with the window's number of components, alone.
void BM_LoaderAndFitAlone(benchmark::State& state) {
  if (!bench::GPUReady()) return state.SkipWithError("no OpenCL device");
  bench::ReadyImagingWindows();
  const TLiveResult& live = Live();
  if (!live.Result) return state.SkipWithError("the file did not open");
  int32_t components = 0;
  if (FitDumpPath()) {
    const char* seed = std::getenv("VSK_BENCH_FIT_SEED");
    SetFitRandomSeed(seed && *seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 20261231u);
  }
  for (auto _ : state) {
    bench::TLoadedAlone a;
    if (!bench::LoadAndInitFitAlone(live.File.File, live.Channels, false, 0, 0, a))
      return state.SkipWithError(a.Error.c_str());
    // As the window chooses: the model of smallest chi-square, at most three components.
    components = std::min(a.Overall->ModelSmallestChi2(), 3);
    TFLIMFitter fitter("", &a.Cache, a.Overall.get(), components, true, 1, false, 0);
    if (fitter.InitFailed()) return state.SkipWithError("the lifetime fitter did not start");
    const auto layers = bench::FitIntoNewLayers(fitter, a.Width, a.Height);
    benchmark::DoNotOptimize(layers.front()->Data().data());
    DumpFit(*a.Overall, layers);
  }
  Counters(state);
  state.counters["components"] = components;
}
BENCHMARK(BM_LoaderAndFitAlone)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the whole file read in 4 MiB pieces from the page cache.
void BM_PlainReadOfTheFile(benchmark::State& state) {
  const TLiveResult& live = Live();
  if (!live.Result) return state.SkipWithError("the file did not open");
  const int fd = ::open(live.File.Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return state.SkipWithError("the file did not open");
  std::vector<uint8_t> buffer(size_t{4} << 20);
  for (auto _ : state) {
    for (int64_t at = 0; at < live.File.Bytes; at += static_cast<int64_t>(buffer.size()))
      if (::pread(fd, buffer.data(), buffer.size(), at) < 0) state.SkipWithError("read failed");
    benchmark::ClobberMemory();
  }
  ::close(fd);
  Counters(state);
  state.SetBytesProcessed(state.iterations() * live.File.Bytes);
}
BENCHMARK(BM_PlainReadOfTheFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vsk
