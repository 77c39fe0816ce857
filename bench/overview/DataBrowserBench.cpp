// The data browser's workers. Listing 1000 measurement folders (a 128 x 128 picture, a catalog
// and a per-pixel file's header each) on 1 and on 8 load threads, beside the reference of a
// plain read of the same files on one thread. A search of 20,000 measurement folders in 200
// workspaces through the window (every 100th a hit): folders per second, the time to the first
// hit shown, the longest stall of the GUI thread, and Stop-to-join of a search stopped on its
// way, beside the reference of a plain walk of the tree that reads every catalog. Five
// measurement folders with device states of 20,000 fields each read as one browse reads them,
// beside the reference of the same headers read and their states parsed into a list of names.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "data/FileIO.h"
#include "data/HeaderEntries.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "overview/DataBrowserThreads.h"
#include "overview/FolderEntries.h"
#include "overview/SearchParams.h"
#include "overview/gui/DataBrowserWin.h"
#include "overview/gui/SearchParamFrame.h"

#include <QComboBox>

namespace {

namespace fs = std::filesystem;

// The header goes through the real writer into a temporary file and comes back as a string, so the
// fixtures can put the same valid header into thousands of folders without building it again. The
// file is closed before it is read, so the string holds the whole header; the temporary folder
// goes when the function returns.
std::string HeaderBytes(double Resolution) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/h.sdvr";
  vsk::THeaderEntries h;
  h.SetHeaderValue("MeasDesc_Resolution", -1, vsk::htFloat8, Resolution);
  h.SetHeaderValue("TTResult_SyncRate", -1, vsk::htInt8, int64_t(40000000));
  h.SetHeaderValue("MeasurementType", -1, vsk::htAnsiString, std::string("FLIM"));
  h.SetHeaderValue("ImgHdr_X0", -1, vsk::htFloat8, 10.0);
  h.SetHeaderValue("ImgHdr_PixX", -1, vsk::htInt8, int64_t(256));
  h.SetHeaderValue("ImgHdr_PixResol", -1, vsk::htFloat8, 0.5);
  // The two end marks come last: the entries a listing or a search looks for have to stand in
  // front of them.
  h.AddEntry(vsk::kFastLoadEnd, -1, vsk::htEmpty8);
  h.AddEntry(vsk::kHeaderEnd, -1, vsk::htEmpty8);
  vsk::TFile f;
  f.CreateNew(path);
  h.WriteHeaderToFile(f.Fd(), "DVSDVR", false);
  f.Close();
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each fixture writes this same text, so all folders share one GUID and a rating of 3. It names
// Image.dvdat and RawImage.sdvr, but the fixtures create just the second.
const std::string kCatalog =
    "<?xml version=\"1.0\"?>\n<VMRCatalog GUID=\"{6B1A0C52-0D57-4E43-9D0A-0A3D1F5E9A10}\" Rating=\"3\">\n"
    "  <Comment>bench</Comment>\n  <VMRObjects>\n"
    "    <VMREntry filename=\"Image.dvdat\" type=\"TVMRBitmap\" "
    "GUID=\"{00000000-0000-0000-0000-000000000001}\"/>\n"
    "    <VMREntry filename=\"RawImage.sdvr\" type=\"VMRSDVRFile\" "
    "GUID=\"{00000000-0000-0000-0000-000000000002}\"/>\n"
    "  </VMRObjects>\n</VMRCatalog>\n";

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read as soon as the call returns. A file already there is replaced.
void WriteFile(const fs::path& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary).write(Bytes.data(), std::streamsize(Bytes.size()));
}

// 1000 measurement folders in one folder.
struct TFolder {
  // Dir has to stay declared before Path, which is initialised from it. It also owns the tree on
  // disk: its destructor deletes the folders, so Path is valid only as long as this object lives.
  QTemporaryDir Dir;
  std::string Path = Dir.path().toStdString();
  TFolder() {
    const std::string header = HeaderBytes(2.5e-11);
    QImage picture(128, 128, QImage::Format_RGB32);
    std::string png;
    for (int i = 0; i < 1000; ++i) {
      const fs::path m = fs::path(Path) / ("M" + std::to_string(i));
      fs::create_directories(m);
      WriteFile(m / "index.dvcat", kCatalog);
      WriteFile(m / "RawImage.sdvr", header);
      // The product wraps modulo 2^32, and because the factor is odd the low 24 bits differ for
      // each i, which gives each folder a picture of its own colour. The OR keeps the alpha byte
      // at ff: i = 0 gives ff000000, i = 1 gives ff3779b1.
      picture.fill(0xff000000u | uint32_t(i * 2654435761u));
      picture.save(QString::fromStdString((m / "index.png").string()), "PNG");
    }
  }
};

// Built at the first call and kept until the process ends, so both listing benchmarks, and the
// repeated calls the library makes to find its iteration count, read the same files.
TFolder& Folder() {
  static TFolder folder;
  return folder;
}

// range(0): load threads.
void BM_ListFolder(benchmark::State& state) {
  const int threads = int(state.range(0));
  const std::string folder = Folder().Path;  // made before the clock runs
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("M" + std::to_string(i));
  for (auto _ : state) {
    // The workers hold plain pointers into these entries and a reference to the queue. Both are
    // declared before the workers and so are destroyed after them.
    std::vector<std::unique_ptr<vsk::TFolderEntry>> items;
    for (const std::string& n : names) items.push_back(vsk::NewFolderEntry(folder, n));
    vsk::TSyncQueue queue;
    std::vector<std::unique_ptr<vsk::TLoadEntriesThread>> workers;
    // Rounded up, so that no entry is left over and no more workers than asked for are made: 1000
    // entries on 8 threads give (1000 + 7) / 8 = 125 each, on 1 thread all 1000. Where the
    // division leaves a rest, the last worker gets the shorter slice.
    const size_t per = (items.size() + size_t(threads) - 1) / size_t(threads);
    for (size_t first = 0; first < items.size(); first += per) {
      auto t = std::make_unique<vsk::TLoadEntriesThread>(queue);
      for (size_t i = first; i < std::min(items.size(), first + per); ++i)
        t->ToInspect.push_back(items[i].get());
      // Started only once its list is complete; from here on this thread leaves the list alone.
      t->Start();
      workers.push_back(std::move(t));
    }
    // All workers are joined before a result is read and before the entries they write to are
    // freed.
    for (auto& t : workers) t->WaitFor();
    benchmark::DoNotOptimize(items.back()->FRating);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
  vsk::bench::ReportLoad(state);
}
// Wall time, because the work is done in the load threads and the calling thread's processor time
// would miss it.
BENCHMARK(BM_ListFolder)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The lower bound for the listing: the same three files per folder, read whole one after the other
// with nothing parsed or decoded. The byte sum keeps the reads from being optimised away.
void BM_ListFolderReferencePlainRead(benchmark::State& state) {
  for (auto _ : state) {
    size_t bytes = 0;
    for (int i = 0; i < 1000; ++i) {
      const fs::path m = fs::path(Folder().Path) / ("M" + std::to_string(i));
      for (const char* f : {"index.png", "index.dvcat", "RawImage.sdvr"}) {
        std::ifstream in(m / f, std::ios::binary);
        bytes += std::string(std::istreambuf_iterator<char>(in), {}).size();
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_ListFolderReferencePlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// 200 workspaces of 100 measurement folders; every 100th folder has a resolution of 25 ps.
struct TTree {
  QTemporaryDir Dir;
  std::string Path = Dir.path().toStdString();
  TTree() {
    const std::string hit = HeaderBytes(2.5e-11), miss = HeaderBytes(1.6e-11);
    for (int w = 0; w < 200; ++w)
      for (int m = 0; m < 100; ++m) {
        const fs::path f = fs::path(Path) / ("WS" + std::to_string(w)) / ("M" + std::to_string(m));
        fs::create_directories(f);
        WriteFile(f / "index.dvcat", kCatalog);
        // One hit per workspace, at M50, so 200 of the 20,000 folders match. The others carry
        // 1.6e-11, which is 16 ps.
        WriteFile(f / "RawImage.sdvr", m == 50 ? hit : miss);
      }
  }
};

// Writing 20,000 folders is slow, so the tree is made once; the benchmarks call this before their
// loops to keep that out of the measured time.
TTree& Tree() {
  static TTree tree;
  return tree;
}

// The GUI thread's longest gap between two turns of its loop while `Running` holds.
struct TStallMeter {
  QTimer Tick;
  QElapsedTimer Clock;
  qint64 Last = 0, Longest = 0;
  TStallMeter() {
    // The timer can fire only when the event loop turns, so a blocked GUI thread shows as a late
    // tick: ticks at 1 ms and then at 41 ms make Longest 40,000,000 ns. The first gap counts from
    // Clock.start().
    Tick.setInterval(1);
    QObject::connect(&Tick, &QTimer::timeout, [this] {
      const qint64 now = Clock.nsecsElapsed();
      Longest = std::max(Longest, now - Last);
      Last = now;
    });
    Clock.start();
    Tick.start();
  }
};

void BM_Search20000Folders(benchmark::State& state) {
  // Prompts are answered with OK while this object lives; a dialog waiting for a click would hold
  // up the run.
  vsk::TPromptAnswerScope quiet([](const vsk::TPromptRequest&) { return vsk::ModalResultOf(vsk::mbOK); });
  const std::string root = Tree().Path;
  double firstHit = 0, longest = 0, hits = 0;
  for (auto _ : state) {
    vsk::TShowOverViewWin w;
    w.SetShellPath(root);
    w.SearchParamList[0]->ChooseParam->setEditText("DecayResolution");
    // Entered in picoseconds: 25 stands for the 2.5e-11 s in the headers of the hits.
    w.SearchParamList[0]->FloatValueEdit->SetValue(25);
    // Made after the window is set up, so that building it does not count as a stall.
    TStallMeter meter;
    QElapsedTimer clock;
    clock.start();
    w.SearchClick();
    bool seen = false;
    // This loop stands in for the application's event loop. Without the processEvents call the
    // meter's timer would not fire and the window would get no events while the search runs.
    while (w.Searching()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      if (!seen && !w.SearchRec.empty()) {
        seen = true;
        firstHit = double(clock.nsecsElapsed()) / 1e6;
      }
    }
    longest = std::max(longest, double(meter.Longest) / 1e6);
    hits = double(w.SearchRec.size());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 20000);
  // The first hit and the number of hits are those of the last iteration, while the stall is the
  // longest over all of them. A first hit of 0 means none was seen while the search ran.
  state.counters["first_hit_ms"] = firstHit;
  state.counters["longest_stall_ms"] = longest;
  state.counters["hits"] = hits;
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_Search20000Folders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Stop pressed 200 ms into the search: how long until the thread is joined.
void BM_SearchStopToJoin(benchmark::State& state) {
  vsk::TPromptAnswerScope quiet([](const vsk::TPromptRequest&) { return vsk::ModalResultOf(vsk::mbOK); });
  const std::string root = Tree().Path;
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vsk::TShowOverViewWin w;
    w.SetShellPath(root);
    w.SearchClick();
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QElapsedTimer stop;
    stop.start();
    state.ResumeTiming();
    // The same click that started the search now stops it. longest_ms covers this call alone; the
    // iteration's own time also holds the window's destruction at the end of the loop body.
    w.SearchClick();
    longest = std::max(longest, double(stop.nsecsElapsed()) / 1e6);
  }
  state.counters["longest_ms"] = longest;
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_SearchStopToJoin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_SearchReferencePlainWalk(benchmark::State& state) {
  const std::string root = Tree().Path;
  for (auto _ : state) {
    size_t bytes = 0;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
      if (it->is_directory() && fs::exists(it->path() / "index.dvcat")) {
        std::ifstream in(it->path() / "index.dvcat", std::ios::binary);
        bytes += std::string(std::istreambuf_iterator<char>(in), {}).size();
        // A measurement folder is read but not entered. WS0 has no catalog, so the walk goes down
        // into it; WS0/M0 has one and ends there.
        it.disable_recursion_pending();
      }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 20000);
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_SearchReferencePlainWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

// Five measurement folders whose headers carry device states of 20,000 fields each (780 KB),
// every field name new: read as one browse's load thread reads them, on a fresh registry.
struct TLargeStates {
  QTemporaryDir Dir;
  std::string Path = Dir.path().toStdString();
  std::vector<std::string> States;
  // Each device has the fields Field0 to Field19999, and only the device name in front keeps them
  // apart between folders: 5 x 20,000 gives 100,000 different full names.
  TLargeStates() {
    for (int m = 0; m < 5; ++m) {
      std::string state = "<DVAutomationValues><Device DBDeviceName=\"Device" + std::to_string(m) + "\">";
      for (int f = 0; f < 20000; ++f)
        state += "<Field DBFieldName=\"Field" + std::to_string(f) + "\" Value=\"" + std::to_string(f % 97) +
                 "\"/>";
      state += "</Device></DVAutomationValues>";
      const fs::path folder = fs::path(Path) / ("M" + std::to_string(m));
      fs::create_directories(folder);
      WriteFile(folder / "index.dvcat", kCatalog);
      vsk::THeaderEntries h;
      h.SetHeaderValue("VMRDevice", -1, vsk::htAnsiString, state);
      h.AddEntry(vsk::kFastLoadEnd, -1, vsk::htEmpty8);
      h.AddEntry(vsk::kHeaderEnd, -1, vsk::htEmpty8);
      vsk::TFile f;
      f.CreateNew((folder / "RawImage.sdvr").string());
      h.WriteHeaderToFile(f.Fd(), "DVSDVR", false);
      f.Close();
      States.push_back(std::move(state));
    }
  }
};

TLargeStates& LargeStates() {
  static TLargeStates states;
  return states;
}

void BM_ReadFiveLargeDeviceStates(benchmark::State& state) {
  const std::string folder = LargeStates().Path;
  size_t names = 0, registered = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Names registered by one iteration would be found again by the next, which would then measure
    // look-ups instead of new entries. The reset itself is not timed.
    vsk::ResetParamRegistry();
    state.ResumeTiming();
    // One list for all five folders, as in one browse, and a new one per iteration.
    vsk::TNameList browse;
    for (int m = 0; m < 5; ++m) {
      auto e = vsk::NewFolderEntry(folder, "M" + std::to_string(m));
      vsk::ReadMeasurementFolder(*e, 0, false, &browse);
    }
    names = size_t(browse.Count());
    registered = vsk::RegisteredParamNames().size();
  }
  // Leaves no registered names behind for the benchmarks that run after this one.
  vsk::ResetParamRegistry();
  state.counters["names"] = double(names);
  state.counters["registered"] = double(registered);
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_ReadFiveLargeDeviceStates)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same five headers read and their device states parsed, with the names made and kept.
void BM_ReadFiveLargeDeviceStatesReferenceParse(benchmark::State& state) {
  const std::string folder = LargeStates().Path;
  for (auto _ : state) {
    std::vector<std::string> names;
    for (int m = 0; m < 5; ++m) {
      vsk::THeaderEntries h(folder + "/M" + std::to_string(m) + "/RawImage.sdvr");
      h.LoadHeader("DVSDVR", false);
      // Relies on the VMRDevice entry that TLargeStates writes into each header; the result is
      // used without a check.
      const std::string text = h.GetEntryByName("VMRDevice", -1)->GetAsString();
      pugi::xml_document doc;
      doc.load_buffer(text.data(), text.size());
      for (const pugi::xml_node device : doc.child("DVAutomationValues").children("Device")) {
        // Gives names such as Device0.Field0. They are only appended, with no look-up for
        // duplicates and no registry, so the difference to the benchmark above is the cost of that
        // bookkeeping and of the rest of the folder read.
        const std::string prefix = std::string(device.attribute("DBDeviceName").value()) + ".";
        for (const pugi::xml_node field : device.children("Field"))
          names.push_back(prefix + field.attribute("DBFieldName").value());
      }
    }
    benchmark::DoNotOptimize(names.data());
  }
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_ReadFiveLargeDeviceStatesReferenceParse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
