// The FLIM window's pattern fit of a 512 x 512 image of three species (lifetimes of 4, 12 and 30
// decay bins, one species to a third of the image, 300 photons a pixel with Poisson noise),
// after the fixed three-lifetime fit whose clustering gives the patterns; beside the fixed
// three-lifetime fit of the same image in the same window and run (the goal: the pattern fit
// within 1.5 times that). Both are timed from the start of the fit until the window takes input
// again; the clustering is done before a pattern fit starts. The file (histogram blocks) goes
// to the folder VESKARON_BENCH_DIR names, else to the temporary folder, and is removed.

#include <benchmark/benchmark.h>

#include <QTreeWidget>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>

#include "analysis/ClusterThread.h"
#include "bench/engine/BenchRun.h"
#include "bench/fitting/BenchGPU.h"
#include "bench/ui/image/gui/FLIMWindowBench.h"
#include "ui/image/gui/FLIMAnalysisWin.h"
#include "data/VMRCatalog.h"
#include "data/VMRNamedLink.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "engine/SDVRLoader.h"
#include "tests/ui/image/FLIMLoaderFiles.h"
#include "ui/image/Cluster.h"
#include "ui/image/ImagingHelperFunctions.h"

namespace vsk {
namespace {

constexpr int32_t kSide = 512;
constexpr int32_t kPhotons = 300;
constexpr double kTaus[3] = {4, 12, 30};

struct TThreeSpecies {
  TThreeSpecies() {
    InstallSDVRLoader();
    SetCatalogWriting(true);
    Dir = bench::BenchFolder("vsk-flim-pattern-bench");
    Catalog = NewVMRCatalog((Dir / "Measurement").string());
    if (!Catalog) return;
    const std::string path = Catalog->BaseFolder() + "RawImage.sdvr";
    std::mt19937 random(7);
    test::WriteDecayFile(path, kSide, kSide, 1, [&](int32_t, int32_t x, int32_t) {
      const double tau = kTaus[std::min(2, x * 3 / kSide)];
      std::array<uint16_t, 128> counts{};
      for (int32_t k = 10; k < 128; ++k) {
        const double mean = kPhotons * (std::exp(-(k - 10) / tau) - std::exp(-(k - 9) / tau));
        counts[static_cast<size_t>(k)] = static_cast<uint16_t>(std::poisson_distribution<int32_t>(mean)(random));
      }
      return test::TPixelDecays{{0, counts}};
    });
    auto* file = Catalog->NewObject<TVMRSDVRFile>();
    file->AttachFile(path);
    Result = Catalog->NewObject(FindVMRClass("TVMROnlineFastFLIM"));
    Result->SetName("Bench Online FastFLIM");
    auto* intensity = static_cast<TVMRPixelatedValue*>(Catalog->NewObject(FindVMRClass("TVMRIntensityImage")));
    TChannelSet channels;
    channels.set(0);
    intensity->SetLogChannels(channels);
    SetNamedVMR(*Result, "Intensity", intensity);
    SetNamedVMR(*Result, "FastLT", Catalog->NewObject(FindVMRClass("TVMRFastLTImage")));
    Result->AddNewSource(file);
  }
  ~TThreeSpecies() {
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
  std::filesystem::path Dir;
  TVMRCatalog* Catalog = nullptr;
  TVMRObject* Result = nullptr;
};

// The window with the image opened and its fixed three-lifetime fit done, with the clustering
// of that fit; shared by both benchmarks.
std::unique_ptr<TThreeSpecies> data;
std::unique_ptr<TFLIMAnalysisWin> window;

TFLIMAnalysisWin* Window(std::string& error) {
  if (window) return window.get();
  data = std::make_unique<TThreeSpecies>();
  if (!data->Result) return error = "the file did not open", nullptr;
  auto w = std::make_unique<TFLIMAnalysisWin>();
  if (!w->LoadByVMR(data->Result)) return error = w->LastError(), nullptr;
  if (!bench::WaitIdle(*w)) return error = "the load did not end", nullptr;
  w->FitModelConfigChange(w->GetNodeByCaption(TFLIMAnalysisWin::FixedNodePath(3), w->FitModelConfig));
  if (!bench::WaitIdle(*w)) return error = "the fixed fit did not end", nullptr;
  if (!w->FClusterThread) return error = "no clustering", nullptr;
  w->FClusterThread->WaitFor();
  window = std::move(w);
  return window.get();
}

void BM_PatternFitThreeSpecies(benchmark::State& state) {
  if (!bench::GPUReady()) return state.SkipWithError("no OpenCL device");
  bench::ReadyImagingWindows();
  std::string error;
  TFLIMAnalysisWin* w = Window(error);
  if (!w) return state.SkipWithError(error.c_str());
  QTreeWidgetItem* node = w->GetNodeByCaption(TFLIMAnalysisWin::PatternNodePath(3), w->FitModelConfig);
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration a fit of its own, from the same clustering.
    w->FNumPatterns = -1;
    state.ResumeTiming();
    w->FitModelConfigChange(node);
    if (!bench::WaitIdle(*w)) return state.SkipWithError("the pattern fit did not end");
    if (w->FClusteringState != csPattMatDone) return state.SkipWithError("the pattern fit did not run");
  }
  auto* cluster = GetAnaInterface<TCluster>(w->GetIndexedFrame(-1), 0);
  state.counters["species"] = cluster ? cluster->NumSpecies() : 0;
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSide * kSide, benchmark::Counter::kIsRate);
  state.counters["load"] = bench::LoadAverage();
}
BENCHMARK(BM_PatternFitThreeSpecies)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the fixed three-lifetime fit of the same image in the same window.
void BM_FixedLifetimeFitThreeComponents(benchmark::State& state) {
  if (!bench::GPUReady()) return state.SkipWithError("no OpenCL device");
  bench::ReadyImagingWindows();
  std::string error;
  TFLIMAnalysisWin* w = Window(error);
  if (!w) return state.SkipWithError(error.c_str());
  TImageFrame* frame = w->GetIndexedFrame(-1);
  for (auto _ : state) {
    state.PauseTiming();
    frame->SetNumExp(3);
    frame->SetFitterMethod(fmFixedLTMLE);
    w->FFitterMethod = fmFixedLTMLE;
    state.ResumeTiming();
    if (!w->RunFLIM()) return state.SkipWithError("the fixed fit did not start");
    if (!bench::WaitIdle(*w)) return state.SkipWithError("the fixed fit did not end");
  }
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSide * kSide, benchmark::Counter::kIsRate);
  state.counters["load"] = bench::LoadAverage();
  // The last benchmark of the run: the window goes while the application is still there.
  window.reset();
  data.reset();
}
BENCHMARK(BM_FixedLifetimeFitThreeComponents)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vsk
