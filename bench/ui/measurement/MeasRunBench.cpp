// The start and the stop of an image measurement from the measurement frame on the simulated
// instrument (the Zentavosk driver over the simulated TCSPC unit, the galvo scanner on the
// simulated DAQmx, the planted sample): a 512 × 512 image with four live views, and a 10 × 10
// tiling series. The start is the click of the start button up to its return; the stop is the
// click that asks for it up to the frame's idle, counted in ticks of its 500 ms timer; and the
// start to first photons is the click up to the first photons the run counts. The references
// are the engine's own runs of the same image without the frame, in the same run. A click during
// a preview is timed from a probe thread's posting to the check box's toggle on the GUI thread,
// beside an empty event posted the same way in the same preview.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMain.h"
#include "data/VMRCatalog.h"
#include "devices/NIDAQmxImport.h"
#include "devices/ScannerTovasel.h"
#include "devices/ZentavoskDevice.h"
#include "devices/Zvlib.h"
#include "engine/CountRateAnalysis.h"
#include "engine/CurrentMeasurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/startup/HardwareDevices.h"
#include "liveview/LiveViewBase.h"
#include "platform/DynamicLibrary.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

class TBenchFrame : public TMeasBaseFrame {
 public:
  using TMeasBaseFrame::TMeasBaseFrame;
  std::string ClassName() const override { return "TMeasRunBenchFrame"; }
};

struct TBench {
  fs::path Folder;
  std::unique_ptr<DynamicLibrary> Daq;
  TTovaselScanner* Scanner = nullptr;
  std::unique_ptr<QWidget> Host;
  TBenchFrame* Frame = nullptr;
  TStandInOverview* Overview = nullptr;
  QCheckBox* Probe = nullptr;  // the control a click during a preview toggles
  std::unique_ptr<TPromptAnswerScope> Answers;
  std::string Error;

  bool Open() {
    Folder = fs::temp_directory_path() / ("vsk_measrun_bench_" + std::to_string(::getpid()));
    fs::create_directories(Folder);
    std::ofstream(Folder / "sim.conf")
        << "lock_dir = " << Folder.string()
        << "\nidle_wait_ms = 5\ncalendar_start = 1767225600\n[unit 0]\nbench = 1\n";
    const fs::path bin(VSK_BIN_DIR);
    ::setenv("VESKARON_ZVLIB_STUB", (bin / "ZvSimUnit.so").c_str(), 1);
    ::setenv("VESKARON_ZVSIM_CONFIG", (Folder / "sim.conf").c_str(), 1);
    LoadZVLibFrom(bin / "ZVLib64.so");
    if (!ZVLibImportOK()) return Fail(ZVLibLoadProblem());
    LoadNILibFrom(TNILibChoice{bin / "DAQmxSim.so", {}});
    Daq = DynamicLibrary::Open(bin / "DAQmxSim.so", &Error);
    if (!Daq) return false;
    if (auto* scale = reinterpret_cast<void (*)(double)>(Daq->Symbol("DAQmxSim_SetTimeScale"))) scale(1.0);
    InstallSDVRWriter();
    auto scanner = std::make_unique<TTovaselScanner>();
    if (!scanner->Connect("Dev1")) return Fail(scanner->LastError());
    Scanner = scanner.get();
    SetGalvoScanner(std::move(scanner));
    auto device = std::make_unique<TZentavoskDevice>();
    if (!device->Connect(0, T3)) return Fail(device->LastError());
    SetActiveTCSPC(std::move(device));
    SetInterlockStateQuery([] {
      TInterlockState s;
      s.HasMaster = true;
      s.MasterIsFake = true;
      s.Mode = 0;
      s.Mask = 0;
      return s;
    });
    Answers = std::make_unique<TPromptAnswerScope>([this](const TPromptRequest& r) {
      if (r.Type == mtError) Error = r.Text.toStdString();
      return r.Buttons & mbYes ? ModalResultOf(mbYes) : ModalResultOf(mbOK);
    });
    SetCatalogWriting(true);
    Host = std::make_unique<QWidget>();
    Host->resize(1300, 1000);
    Frame = new TBenchFrame(Host.get());
    Frame->Construct();
    Frame->setGeometry(Host->rect());
    Overview = new TStandInOverview(Host.get());
    Overview->SetBaseFolder(Folder.string());
    const double selection[4] = {-25e-6, -25e-6, 50e-6, 50e-6};
    std::copy(std::begin(selection), std::end(selection), Overview->ImageSelection);
    Frame->SetOverViewPanel(Overview);
    Frame->ScannerChanged();
    Probe = new QCheckBox("Probe", Host.get());
    Probe->setGeometry(1180, 960, 100, 24);
    Probe->raise();
    Host->show();
    Frame->SetupArranger->SetNumLasers(1);
    Frame->SetupArranger->SetNumDetectors(1);
    Frame->SetupArranger->SetNumAnalysisChannels(1);
    Frame->SizeButtonClick(Frame->Size512);
    Frame->ImgGUIHdr->SetBarPosition(4);  // 2 µs per pixel
    for (int i = 0; i < 4; ++i) {
      auto view = std::make_unique<TLiveViewBase>();
      view->SetName("View " + std::to_string(i + 1));
      Overview->AddLiveImage(std::move(view), true);
    }
    return true;
  }
  bool Fail(const std::string& Text) {
    Error = Text;
    return false;
  }
  void Close() {
    delete Frame;
    Frame = nullptr;
    Host.reset();
    ReleaseCurrentMeasurement();
    SetInterlockStateQuery(nullptr);
    SetGalvoScanner(nullptr);
    SetActiveTCSPC(nullptr);
    SetCatalogWriting(false);
    Answers.reset();
    ZV_CloseAllDevices();
    FreeZVLib();
    std::error_code ec;
    fs::remove_all(Folder, ec);
  }
  // Runs the GUI's events until the frame is idle; answers the time it took.
  double WaitForIdle() {
    QElapsedTimer t;
    t.start();
    while ((Frame->IsMeasurementRunning() || Frame->MeasTimer->isActive()) && t.elapsed() < 60000)
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    return t.nsecsElapsed() * 1e-9;
  }
};

TBench* GBench = nullptr;

const bench::TBenchProgramHooks kHooks(
    [] {
      GBench = new TBench;
      if (!GBench->Open()) std::fprintf(stderr, "measurement bench: %s\n", GBench->Error.c_str());
    },
    [] {
      if (GBench != nullptr) GBench->Close();
      delete GBench;
      GBench = nullptr;
    });

// One start and stop of the frame; `Tiles` 0 is a single image, else a tiling of Tiles × Tiles.
void FrameStartStop(benchmark::State& state, int32_t Tiles) {
  TBench& b = *GBench;
  double startSum = 0, ticksSum = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    b.Error.clear();
    b.Overview->NextCoordsResult = Tiles > 0 ? stTile : stStart;
    b.Overview->NextTilingPlan.TilesX = b.Overview->NextTilingPlan.TilesY = std::max(Tiles, 1);
    b.Frame->UseTimeLimit->setChecked(true);  // a series asks without a stop condition
    b.Frame->TimeLimitEdit->SetValue(60);
    const auto t0 = std::chrono::steady_clock::now();
    b.Frame->ImageStartButtonClick(nullptr);
    const double start = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!b.Frame->IsMeasurementRunning()) {
      state.SkipWithError(("start failed: " + b.Error).c_str());
      break;
    }
    QApplication::processEvents();
    b.Frame->ImageStartButtonClick(nullptr);  // the stop request
    const double stop = b.WaitForIdle();
    state.SetIterationTime(start);
    startSum += start;
    ticksSum += stop / 0.5;
    ++runs;
  }
  if (runs > 0) {
    state.counters["start_ms"] = startSum / runs * 1e3;
    state.counters["stop_ticks"] = ticksSum / runs;
  }
  bench::ReportLoad(state);
}

void BM_FrameImage512FourViews(benchmark::State& state) {
  FrameStartStop(state, 0);
}
void BM_FrameTiling10x10(benchmark::State& state) {
  FrameStartStop(state, 10);
}

// The frame's image for the engine's references: 512 × 512 pixels of 2 µs over 50 µm.
void SetReferenceScan(TBench& b) {
  TScanParameter& p = b.Scanner->ScanParameter();
  p.StartPoint = Set3DPoint(-25e-6f, -25e-6f, 0);
  p.FastAxis = aiX;
  p.SlowAxis = aiY;
  p.FastPixels = p.SlowPixels = 512;
  p.FastLength = p.SlowLength = 50e-6f;
  p.TimePerPixel = 2e-6f;
  p.NumberOfFrames = -1;
}
// The engine's run of it, without the frame.
void SetUpReference(TMeasurement& m, TBench& b) {
  m.SetTCSPC(ActiveTCSPC());
  m.SetScanner(b.Scanner);
  m.SetMeasMode(mmImage);
  m.SetWriteSDVR(true);
  m.SetSDVRFilename((b.Folder / "Reference.sdvr").string());
}

// The reference: the engine's run of the same 512 × 512 image, prepared and started without the
// frame, then stopped.
void BM_ReferenceEngineImage512(benchmark::State& state) {
  TBench& b = *GBench;
  double stopSum = 0;
  int64_t runs = 0;
  SetReferenceScan(b);
  for (auto _ : state) {
    TMeasurement m;
    SetUpReference(m, b);
    m.AddAnalysis(std::make_unique<TCountRateAnalysis>());
    const auto t0 = std::chrono::steady_clock::now();
    const bool started = m.PrepareMeasurement() && m.StartMeasurement();
    const double start = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!started) {
      state.SkipWithError(("engine start failed: " + m.LastError()).c_str());
      break;
    }
    const auto t1 = std::chrono::steady_clock::now();
    m.StopMeasurement();
    stopSum += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    ++runs;
    state.SetIterationTime(start);
  }
  if (runs > 0) state.counters["stop_ms"] = stopSum / runs * 1e3;
  bench::ReportLoad(state);
}

// Whether a run's count-rate analysis has had photons: a time tag and a decay time.
bool HasPhotons(const TCountRateAnalysis* Rates) {
  return Rates != nullptr && Rates->GetLastTimeTag() > 0 && Rates->MaxDTime() > 0;
}

// The seconds on `Clock` until the analysis that `Rates` answers has photons, `Turn` run
// between the looks; negative when none came within a minute.
template <class TRates, class TTurn>
double SecondsToPhotons(const QElapsedTimer& Clock, TRates Rates, TTurn Turn) {
  while (!HasPhotons(Rates()) && Clock.elapsed() < 60000) Turn();
  return HasPhotons(Rates()) ? Clock.nsecsElapsed() * 1e-9 : -1.0;
}

// A run's seconds to its first photons as its time; false, the benchmark skipped, without any.
bool TakeTimeToPhotons(benchmark::State& state, double Seconds) {
  if (Seconds < 0) {
    state.SkipWithError("no photons within a minute");
    return false;
  }
  state.SetIterationTime(Seconds);
  return true;
}

// Start to first photons: from the click of the start button until the run's count-rate
// analysis has its first photons, the frame's events running meanwhile as the program's loop
// runs them; then the run is stopped.
void BM_FrameImage512StartToFirstPhotons(benchmark::State& state) {
  TBench& b = *GBench;
  for (auto _ : state) {
    b.Error.clear();
    b.Overview->NextCoordsResult = stStart;
    b.Frame->UseTimeLimit->setChecked(true);
    b.Frame->TimeLimitEdit->SetValue(60);
    QElapsedTimer t;
    t.start();
    b.Frame->ImageStartButtonClick(nullptr);
    if (!b.Frame->IsMeasurementRunning()) {
      state.SkipWithError(("start failed: " + b.Error).c_str());
      break;
    }
    const double toPhotons = SecondsToPhotons(
        t, [] { return CountRateMeter; }, [] { QApplication::processEvents(QEventLoop::AllEvents, 1); });
    b.Frame->ImageStartButtonClick(nullptr);
    b.WaitForIdle();
    if (!TakeTimeToPhotons(state, toPhotons)) break;
  }
  bench::ReportLoad(state);
}

// The reference: the engine's own prepare and start of the same image without the frame, until
// its count-rate analysis has its first photons.
void BM_ReferenceEngineImage512StartToFirstPhotons(benchmark::State& state) {
  TBench& b = *GBench;
  SetReferenceScan(b);
  for (auto _ : state) {
    TMeasurement m;
    SetUpReference(m, b);
    const TCountRateAnalysis* rates = m.AddAnalysis(std::make_unique<TCountRateAnalysis>());
    QElapsedTimer t;
    t.start();
    if (!m.PrepareMeasurement() || !m.StartMeasurement()) {
      state.SkipWithError(("engine start failed: " + m.LastError()).c_str());
      break;
    }
    const double toPhotons = SecondsToPhotons(
        t, [rates] { return rates; }, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    m.StopMeasurement();
    if (!TakeTimeToPhotons(state, toPhotons)) break;
  }
  bench::ReportLoad(state);
}

// Seconds on the steady clock, comparable between threads.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Receives the empty events of the reference and notes when each came.
class TEventProbe : public QObject {
 public:
  static QEvent::Type Type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  std::vector<double> Delivered;
  bool event(QEvent* e) override {
    if (e->type() != Type()) return QObject::event(e);
    Delivered.push_back(SteadySeconds());
    return true;
  }
};

double Quantile(std::vector<double> Values, double Q) {
  if (Values.empty()) return 0;
  std::sort(Values.begin(), Values.end());
  return Values[static_cast<size_t>(Q * static_cast<double>(Values.size() - 1) + 0.5)];
}

// A click during an image preview (512 × 512 pixels of 2 µs, four live views): once the preview
// has photons, a probe thread posts, 100 ms apart, alternately a left click (press and release)
// on a check box of the window and an empty event to an object of the GUI thread, 20 of each;
// the click counts from its posting to the check box's toggle, the reference from its posting
// to its delivery. The GUI thread runs its events meanwhile, as the program's loop does. The
// goal is a click handled within 100 ms.
void BM_FrameImage512ClickDuringPreview(benchmark::State& state) {
  TBench& b = *GBench;
  constexpr int kProbes = 40;
  TEventProbe receiver;
  std::vector<double> toggles;
  const auto connection =
      QObject::connect(b.Probe, &QCheckBox::toggled, [&toggles] { toggles.push_back(SteadySeconds()); });
  const QPointF at(b.Probe->width() / 2.0, b.Probe->height() / 2.0);
  const QPointF global = b.Probe->mapToGlobal(at);
  std::vector<double> clicks, empties;
  for (auto _ : state) {
    b.Error.clear();
    b.Overview->NextCoordsResult = stStart;
    b.Frame->ImagePreviewButtonClick(nullptr);
    if (!b.Frame->IsMeasurementRunning()) {
      state.SkipWithError(("preview failed: " + b.Error).c_str());
      break;
    }
    QElapsedTimer clock;
    clock.start();
    const auto turn = [] { QApplication::processEvents(QEventLoop::AllEvents, 5); };
    if (SecondsToPhotons(clock, [] { return CountRateMeter; }, turn) < 0) {
      state.SkipWithError("the preview had no photons within a minute");
      break;
    }
    toggles.clear();
    receiver.Delivered.clear();
    std::vector<double> posted(kProbes, 0.0);
    std::thread prober([&] {
      for (int i = 0; i < kProbes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        posted[i] = SteadySeconds();
        if (i % 2 == 0) {
          QCoreApplication::postEvent(b.Probe, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                               Qt::LeftButton, Qt::NoModifier));
          QCoreApplication::postEvent(b.Probe, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                               Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        } else {
          QCoreApplication::postEvent(&receiver, new QEvent(TEventProbe::Type()));
        }
      }
    });
    clock.restart();
    while ((toggles.size() < kProbes / 2 || receiver.Delivered.size() < kProbes / 2) && clock.elapsed() < 120000)
      turn();
    prober.join();
    QApplication::processEvents();
    const bool running = b.Frame->IsMeasurementRunning();
    b.Frame->ImagePreviewButtonClick(nullptr);  // the stop
    b.WaitForIdle();
    if (toggles.size() < kProbes / 2 || receiver.Delivered.size() < kProbes / 2 || !running) {
      state.SkipWithError(!running ? "the preview ended before the probes" : "a probe was never handled");
      break;
    }
    double longest = 0;
    for (int k = 0; k < kProbes / 2; ++k) {
      clicks.push_back(toggles[k] - posted[2 * k]);
      empties.push_back(receiver.Delivered[k] - posted[2 * k + 1]);
      longest = std::max(longest, clicks.back());
    }
    state.SetIterationTime(longest);
  }
  QObject::disconnect(connection);
  state.counters["click_median_ms"] = Quantile(clicks, 0.5) * 1e3;
  state.counters["click_p95_ms"] = Quantile(clicks, 0.95) * 1e3;
  state.counters["click_max_ms"] = Quantile(clicks, 1.0) * 1e3;
  state.counters["empty_median_ms"] = Quantile(empties, 0.5) * 1e3;
  state.counters["empty_max_ms"] = Quantile(empties, 1.0) * 1e3;
  bench::ReportLoad(state);
}

BENCHMARK(BM_ReferenceEngineImage512)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReferenceEngineImage512StartToFirstPhotons)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_FrameImage512StartToFirstPhotons)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FrameImage512FourViews)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FrameTiling10x10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FrameImage512ClickDuringPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vsk
