// Opening a live lifetime-FRET result in its window on the OpenCL device: the photon file read
// into images and pixel decays, the whole-image fit, the per-pixel FRET fit and the pixel phasor,
// until the window takes input again; beside the loader, the whole-image fit and the per-pixel
// FRET fit run alone on the same file in the same process (the goal: the window within 1.5
// times that). The files (a donor and quenched-donor mixture in every pixel, as histogram blocks)
// go to the folder VESKARON_BENCH_DIR names, else to the temporary folder, and are removed.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

#include "ui/image/gui/FRETAnalysisWin.h"
#include "bench/engine/BenchRun.h"
#include "bench/fitting/BenchGPU.h"
#include "bench/ui/image/gui/FLIMWindowBench.h"
#include "bench/ui/image/gui/LoaderAlone.h"
#include "data/VMRCatalog.h"
#include "data/VMRNamedLink.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "engine/SDVRLoader.h"
#include "fitting/pixel/FLIMFRETFitter.h"
#include "tests/ui/image/FLIMLoaderFiles.h"
#include "ui/image/FLIMLoader.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/decays/PixelDecays.h"

namespace vsk {
namespace {

// 16 and 8 bins, 30 % of the amplitude quenched, 400 photons a pixel.
std::array<uint16_t, 128> MixtureDecay() {
  std::array<uint16_t, 128> counts{};
  for (int32_t k = 10; k < 128; ++k)
    counts[static_cast<size_t>(k)] = static_cast<uint16_t>(
        std::lround(0.7 * 400 / 16 * std::exp(-(k - 10) / 16.0) * 16 / 13.6 + 0.3 * 400 / 16 * std::exp(-(k - 10) / 8.0) * 16 / 13.6));
  return counts;
}

struct TLiveFile {
  explicit TLiveFile(int32_t side) {
    InstallSDVRLoader();
    SetCatalogWriting(true);
    Dir = bench::BenchFolder("vsk-ltfret-open-bench-" + std::to_string(side));
    Catalog = NewVMRCatalog((Dir / "Measurement").string());
    if (!Catalog) return;
    const std::string path = Catalog->BaseFolder() + "RawImage.sdvr";
    const std::array<uint16_t, 128> decay = MixtureDecay();
    test::WriteDecayFile(path, side, side, 1, [&](int32_t, int32_t, int32_t) { return test::TPixelDecays{{0, decay}}; });
    File = Catalog->NewObject<TVMRSDVRFile>();
    File->AttachFile(path);
    Result = Catalog->NewObject(FindVMRClass("TVMROnlineFRETImg"));
    Result->SetName("Bench Online LTFRET");
    auto* intensity = static_cast<TVMRPixelatedValue*>(Catalog->NewObject(FindVMRClass("TVMRIntensityImage")));
    TChannelSet channels;
    channels.set(0);
    intensity->SetLogChannels(channels);
    SetNamedVMR(*Result, "Intensity", intensity);
    SetNamedVMR(*Result, "FRETEff", Catalog->NewObject(FindVMRClass("TVMRLTFRETEffImage")));
    Result->AddNewSource(File);
    Channels = channels;
  }
  ~TLiveFile() {
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
  TSDVRLoader* Loader() const { return File ? dynamic_cast<TSDVRLoader*>(File->GetSDVR()) : nullptr; }
  std::filesystem::path Dir;
  TVMRCatalog* Catalog = nullptr;
  TVMRSDVRFile* File = nullptr;
  TVMRObject* Result = nullptr;
  TChannelSet Channels;
};

const TLiveFile& File(int32_t side) {
  static std::map<int32_t, std::unique_ptr<TLiveFile>> files;
  auto& f = files[side];
  if (!f) f = std::make_unique<TLiveFile>(side);
  return *f;
}

void BM_OpenLiveResultInWindow(benchmark::State& state) {
  if (!bench::GPUReady()) return state.SkipWithError("no OpenCL device");
  bench::ReadyImagingWindows();
  const TLiveFile& f = File(static_cast<int32_t>(state.range(0)));
  if (!f.Loader()) return state.SkipWithError("the file did not open");
  for (auto _ : state) {
    TFRETAnalysisWin w;
    if (!w.LoadByVMR(f.Result)) return state.SkipWithError(w.LastError().c_str());
    if (!bench::WaitIdle(w)) return state.SkipWithError("the window did not become idle");
    if (!GetAnaInterface<TLTFRET>(w.GetIndexedFrame(-1), 0)) return state.SkipWithError("no FRET fit");
  }
  state.counters["load"] = bench::LoadAverage();
}
BENCHMARK(BM_OpenLiveResultInWindow)->Arg(128)->Arg(512)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the loader, the whole-image fit and the per-pixel FRET fit alone.
void BM_LoaderAndFitAlone(benchmark::State& state) {
  if (!bench::GPUReady()) return state.SkipWithError("no OpenCL device");
  bench::ReadyImagingWindows();
  const TLiveFile& f = File(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    bench::TLoadedAlone a;
    if (!bench::LoadAndInitFitAlone(f.File, f.Channels, true, 1, 0, a)) return state.SkipWithError(a.Error.c_str());
    TFLIMFRETFitter fitter("", &a.Cache, a.Overall.get(), 2, false, TFRETPair{2, 1}, 1, false, 0);
    if (fitter.InitFailed()) return state.SkipWithError("the FRET fitter did not start");
    const auto layers = bench::FitIntoNewLayers(fitter, a.Width, a.Height);
    benchmark::DoNotOptimize(layers.front()->Data().data());
  }
  state.counters["load"] = bench::LoadAverage();
}
BENCHMARK(BM_LoaderAndFitAlone)->Arg(128)->Arg(512)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vsk
