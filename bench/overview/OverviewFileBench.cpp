// The overview file of a workspace with 100 and 1000 measurement entries of 10 sub-entries each
// (5 pictures of 16 x 16 pixels stored in the file, 5 decays of 128 points): saved
// whole and read back. Beside them, in the same process, the references: a plain write of as
// many bytes to the same folder, and a plain read of the saved file.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "bench/BenchMain.h"
#include "data/VMRBitmap.h"
#include "data/VMRCatalog.h"
#include "data/VMRTCSPCResult.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/OverviewFile.h"
#include "overview/gui/OverviewPanel.h"

namespace {

namespace fs = std::filesystem;
using vsk::overview::TMeasEntry;

struct TWorkspace {
  QTemporaryDir Dir;
  std::string Base;
  std::vector<vsk::TVMRCatalog*> Catalogs;
  std::vector<std::unique_ptr<TMeasEntry>> Entries;

  // Sub-entries made from data objects of each measurement's catalog, as a run leaves them.
  explicit TWorkspace(int n) {
    Base = Dir.path().toStdString() + "/";
    for (int i = 0; i < n; ++i) {
      const std::string folder = Base + "M" + std::to_string(i);
      vsk::TVMRCatalog* c = vsk::NewVMRCatalog(folder);
      fs::create_directories(folder);
      std::ofstream(folder + "/" + std::string(vsk::kCatalogFileName));
      Catalogs.push_back(c);
      auto m = std::make_unique<TMeasEntry>();
      m->SetName("M" + std::to_string(i));
      m->SetPath(folder + "/");
      for (int j = 0; j < 5; ++j) {
        auto* b = c->NewObject<vsk::TVMRBitmap>();
        b->GetBitmap().SetSize(16, 16, 0xFF000000u | static_cast<uint32_t>(i * 10 + j));
        const int32_t idx = m->AddVMRObject(b, "picture");
        static_cast<vsk::overview::TBitmapEntry&>(*m->Entries()[static_cast<size_t>(idx)])
            .SetSaveOverview(true);
        auto* r = c->NewObject<vsk::TVMRTCSPCResult>();
        auto* decay = c->NewObject<vsk::TVMRTCSPCCurve>();
        decay->SetCurve(0.0, 0.1, std::vector<double>(128, 100.0 + j));
        r->SetTCSPCCurve(decay);
        m->AddVMRObject(r, "decay");
      }
      Entries.push_back(std::move(m));
      QCoreApplication::sendPostedEvents();
    }
  }
  ~TWorkspace() {
    Entries.clear();
    for (vsk::TVMRCatalog*& c : Catalogs) vsk::ForgetVMRCatalog(c);
  }
  std::vector<TMeasEntry*> Raw() const {
    std::vector<TMeasEntry*> v;
    for (const auto& e : Entries) v.push_back(e.get());
    return v;
  }
};

// range(0): the number of measurement entries.
void BM_OverviewFileSave(benchmark::State& state) {
  TWorkspace ws(static_cast<int>(state.range(0)));
  const auto raw = ws.Raw();
  for (auto _ : state) benchmark::DoNotOptimize(vsk::overview::SaveOverviewFile(ws.Base, raw));
  state.counters["bytes"] = static_cast<double>(fs::file_size(vsk::overview::OverviewFileName(ws.Base)));
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_OverviewFileSave)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_OverviewFileLoad(benchmark::State& state) {
  TWorkspace ws(static_cast<int>(state.range(0)));
  vsk::overview::SaveOverviewFile(ws.Base, ws.Raw());
  size_t loaded = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<TMeasEntry>> back;
    vsk::overview::LoadOverviewFile(ws.Base, back);
    loaded = back.size();
    benchmark::DoNotOptimize(loaded);
    back.clear();
    // The entries' menus and rating controls post events as the GUI's loop would take them.
    QCoreApplication::sendPostedEvents();
  }
  state.counters["entries"] = static_cast<double>(loaded);
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_OverviewFileLoad)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The panel's own save and load: the file, and the picture drawn and written beside it; the
// load lists the entries and fits the map to them.
void BM_PanelSaveToHD(benchmark::State& state) {
  TWorkspace ws(static_cast<int>(state.range(0)));
  vsk::TOverviewPanel panel;
  panel.BaseFolder = ws.Base;
  for (auto& e : ws.Entries) panel.InternalAddMeasEntry(std::move(e));
  ws.Entries.clear();
  for (auto _ : state) benchmark::DoNotOptimize(panel.SaveToHD());
  vsk::bench::ReportLoad(state);
  panel.LoadFromHD();  // frees the entries before the workspace's catalogs go
}
BENCHMARK(BM_PanelSaveToHD)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PanelLoadFromHD(benchmark::State& state) {
  TWorkspace ws(static_cast<int>(state.range(0)));
  vsk::overview::SaveOverviewFile(ws.Base, ws.Raw());
  vsk::TOverviewPanel panel;
  panel.BaseFolder = ws.Base;
  for (auto _ : state) {
    panel.LoadFromHD();
    benchmark::DoNotOptimize(panel.GetMeasEntryCount());
    QCoreApplication::sendPostedEvents();
  }
  state.counters["entries"] = static_cast<double>(panel.GetMeasEntryCount());
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_PanelLoadFromHD)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The references: the saved file's bytes written plainly, and read plainly.
void BM_OverviewFileReferencePlainWrite(benchmark::State& state) {
  TWorkspace ws(static_cast<int>(state.range(0)));
  vsk::overview::SaveOverviewFile(ws.Base, ws.Raw());
  const std::string bytes(static_cast<size_t>(fs::file_size(vsk::overview::OverviewFileName(ws.Base))), 'x');
  for (auto _ : state) {
    std::ofstream out(ws.Base + "plain.bin", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_OverviewFileReferencePlainWrite)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_OverviewFileReferencePlainRead(benchmark::State& state) {
  TWorkspace ws(static_cast<int>(state.range(0)));
  vsk::overview::SaveOverviewFile(ws.Base, ws.Raw());
  for (auto _ : state) {
    std::ifstream in(vsk::overview::OverviewFileName(ws.Base), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    benchmark::DoNotOptimize(s.str().size());
  }
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_OverviewFileReferencePlainRead)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
