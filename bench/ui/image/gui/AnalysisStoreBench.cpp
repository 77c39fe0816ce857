// Storing and restoring an imaging analysis of 1024 x 1024 pixels with 12 layers and 4 ROIs:
// the layers into their linked images, the ROIs and settings into the result, every object
// saved to its file; and a new window reading it all back from the saved catalog. Beside them,
// in the same run, a plain write and a plain read of the same pixel bytes (one float64 file per
// layer), the reference of the goal (within 2x). A store syncs every file before it renames it
// into place, so a plain write that syncs each file stands beside them too.
//
// The files go to the folder named by VESKARON_BENCH_DIR, else to the temporary folder.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/engine/BenchRun.h"
#include "data/ROIElement.h"
#include "data/VMRCatalog.h"
#include "ui/image/gui/AnalysisImagingBaseForm.h"
#include "ui/image/gui/ImageViewer.h"

namespace {

namespace fs = std::filesystem;
using namespace vsk;

constexpr int32_t kPix = 1024;
constexpr int32_t kLayers = 12;
constexpr int32_t kROIs = 4;

// The window of the analysis: a fast-FLIM analysis, a lifetime fit of two components and a
// phasor, 12 layers in all.
struct TAnalysis {
  TAnalysis() {
    Form.FormCreate();
    Form.FFrames = std::make_unique<TImageFrames>();
    Form.FFrames->SetIntegratedFrame(std::make_unique<TImageFrame>());
    Form.FFrames->SetActiveFrame(-1);
    Add(TFastFLIM::StaticClass(), 2);
    Add(TFLIM::StaticClass(), 8);
    Add(TPhasor::StaticClass(), 2);
    TBoolMatrix mask(kPix, std::vector<bool>(kPix, false));
    for (int32_t r = 0; r < kROIs; ++r) {
      Form.FFrames->SetROIMask(mask, r);
      auto roi = std::make_unique<TROIRectangle>();
      roi->SetXMin(10.0 * r);
      roi->SetYMin(5.0 * r);
      roi->SetXMax(100.0 + r);
      roi->SetYMax(200.0 + r);
      Form.FImageViewer->VectorROI().Add(std::move(roi));
    }
  }
  void Add(TImgAnaITFClass cls, int32_t layers) {
    TImageFrame& frame = *Form.GetIndexedFrame(-1);
    auto index = std::make_unique<TAnalysisIndex>();
    index->SetAnaITFType(cls);
    for (int32_t l = 0; l < layers; ++l) {
      auto layer = std::make_unique<TImageLayer>();
      layer->SetDataLength(kPix, kPix);
      for (int32_t x = 0; x < kPix; ++x)
        for (int32_t y = 0; y < kPix; ++y) layer->Data()[x][y] = static_cast<float>(x * 3 + y + frame.Count());
      layer->SetName("L" + std::to_string(frame.Count()));
      index->FParameterLayers.push_back(layer.get());
      frame.Add(std::move(layer));
    }
    frame.FImgAnaITFList.push_back(TImgAnaITF::Create(cls, 0));
    frame.FImgAnaITFList.back()->SetLayerIndex(index.get());
    frame.FIndex.push_back(std::move(index));
  }
  TAnalysisImagingBaseForm Form;
};

TAnalysis& Analysis() {
  static TAnalysis analysis;
  return analysis;
}

fs::path Folder(const std::string& name) { return bench::BenchFolder("vsk-analysis-store-bench") / name; }

// The stored analyses and plain files go with the program: 1024² × 12 layers take 400 MB a run.
const bench::TBenchProgramHooks gHooks([] {}, [] {
  std::error_code ignored;
  fs::remove_all(bench::BenchFolder("vsk-analysis-store-bench"), ignored);
});

// Stores the analysis into a new catalog at `folder` as the window does: the result saved, which
// saves the images it links before it, each once.
TGUID Store(const fs::path& folder) {
  fs::remove_all(folder);
  TVMRCatalog* catalog = NewVMRCatalog(folder.string());
  TVMRObject* res = catalog->NewObject(FindVMRClass("TVMRExtSWFLIMResult"));
  TAnalysisImagingBaseForm& form = Analysis().Form;
  form.SaveDataImageLayer(res, nullptr, {});
  form.SaveDataROI(res, nullptr, 0);
  form.SaveDataMISC(res);
  if (!res->SaveToFile()) std::abort();
  catalog->UpdateCatalog();
  const TGUID guid = res->GUID();
  ForgetVMRCatalog(catalog);
  return guid;
}

void BM_StoreAnalysis(benchmark::State& state) {
  SetCatalogWriting(true);
  Analysis();
  for (auto _ : state) Store(Folder("store"));
  state.SetBytesProcessed(state.iterations() * int64_t{kLayers} * kPix * kPix * 8);
  bench::ReportLoad(state);
}
BENCHMARK(BM_StoreAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestoreAnalysis(benchmark::State& state) {
  SetCatalogWriting(true);
  const fs::path folder = Folder("restore");
  const TGUID guid = Store(folder);
  for (auto _ : state) {
    TVMRCatalog* catalog = LoadVMRCatalog(folder.string());
    TVMRObject* res = catalog->GetVMRObject(guid);
    // Without a viewer: its drawing of the restored image is the viewer's own cost.
    TAnalysisImagingBaseForm form;
    form.FLoadedAnalyses = {res};
    form.LoadDataImageLayer(res);
    benchmark::DoNotOptimize(form.GetIndexedFrame(-1)->Count());
    form.FormDestroy();
    ForgetVMRCatalog(catalog);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kLayers} * kPix * kPix * 8);
  bench::ReportLoad(state);
}
BENCHMARK(BM_RestoreAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the same pixels as float64, one file per layer, written and read plainly.
std::vector<double>& Pixels() {
  static std::vector<double> pixels(size_t{kPix} * kPix, 1.5);
  return pixels;
}

void WritePlain(const fs::path& folder, bool sync = false) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (int32_t l = 0; l < kLayers; ++l) {
    const int fd = ::open((folder / ("layer" + std::to_string(l))).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) continue;
    benchmark::DoNotOptimize(::write(fd, Pixels().data(), Pixels().size() * sizeof(double)));
    if (sync) benchmark::DoNotOptimize(::fsync(fd));
    ::close(fd);
  }
}

void BM_PlainWrite(benchmark::State& state) {
  for (auto _ : state) WritePlain(Folder("plain-write"));
  state.SetBytesProcessed(state.iterations() * int64_t{kLayers} * kPix * kPix * 8);
  bench::ReportLoad(state);
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainWriteSynced(benchmark::State& state) {
  for (auto _ : state) WritePlain(Folder("plain-write-synced"), true);
  state.SetBytesProcessed(state.iterations() * int64_t{kLayers} * kPix * kPix * 8);
  bench::ReportLoad(state);
}
BENCHMARK(BM_PlainWriteSynced)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainRead(benchmark::State& state) {
  const fs::path folder = Folder("plain-read");
  WritePlain(folder);
  std::vector<double> buffer(Pixels().size());
  for (auto _ : state)
    for (int32_t l = 0; l < kLayers; ++l) {
      const int fd = ::open((folder / ("layer" + std::to_string(l))).c_str(), O_RDONLY);
      if (fd < 0) continue;
      benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size() * sizeof(double)));
      ::close(fd);
    }
  state.SetBytesProcessed(state.iterations() * int64_t{kLayers} * kPix * kPix * 8);
  bench::ReportLoad(state);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
