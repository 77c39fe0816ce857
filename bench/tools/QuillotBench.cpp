// The log viewer on a log of 100 MB in the library's form (1.3 M entries from six sources):
// loaded whole and with only its last 10,000 lines, each to the first paint of the window's list
// (the list grabbed). The reference reads the same file into memory with one plain read.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QListWidget>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/BenchMain.h"
#include "tools/quillot/LogDocument.h"
#include "tools/quillot/gui/LogMainWin.h"

namespace {

std::filesystem::path gFolder;
std::filesystem::path gLog;
size_t gBytes = 0;

void WriteLog() {
  gFolder = std::filesystem::temp_directory_path() / ("vsk_quillot_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(gFolder);
  gLog = gFolder / "big.dvlog";
  std::ofstream out(gLog, std::ios::binary);
  out << "DVDCLog;2026-12-19 20:00:00 (UTC);1.0.0.2561\r\n"
         "I;Plugins:Plugin system;CAN:CAN Handling;Halvern:CAN Management;DB:Database;DVDC:DVDC Interface;GUI:Main\r\n";
  const char* sources[] = {"Plugins", "CAN", "Halvern", "DB", "DVDC", "GUI"};
  std::string line;
  uint64_t ms = 0;
  for (size_t i = 0; out.tellp() < 100'000'000; ++i) {
    ms += 7;
    line = std::to_string(ms) + ";" + std::to_string(14000 + i % 5) + ";" + sources[i % 6] + ";" +
           std::to_string(static_cast<int>(i % 4) - 2) + ";Field change of device FilterWheelEmission.Position " +
           std::to_string(i) + (i % 10 == 0 ? "\\nsecond line of the entry" : "") + "\r\n";
    out << line;
  }
  out.close();
  gBytes = std::filesystem::file_size(gLog);
}

const vsk::bench::TBenchProgramHooks kHooks(WriteLog, [] {
  std::error_code ec;
  std::filesystem::remove_all(gFolder, ec);
});

// Loads the log into a window (never shown, so it neither reads nor saves the user's settings) with every source checked and paints its list.
void LoadAndPaint(benchmark::State& state, std::optional<int64_t> lastLines) {
  size_t shown = 0;
  for (auto _ : state) {
    vsk::quillot::TLFWMainWin window;
    window.AskLastLines = [&](size_t) { return lastLines; };
    window.resize(864, 506);
    window.LoadLogFile(QString::fromStdString(gLog.string()));
    // Every source checked at once, as "Select All" of the source list does: one refresh.
    window.IDsToShow()->blockSignals(true);
    for (int i = 0; i < window.IDsToShow()->count(); ++i) window.IDsToShow()->item(i)->setCheckState(Qt::Checked);
    window.IDsToShow()->blockSignals(false);
    window.IDsToShowClickCheck();
    const QImage painted = window.MainView()->viewport()->grab().toImage();
    benchmark::DoNotOptimize(painted.constBits());
    shown = window.View().Lines().size();
  }
  state.counters["lines_shown"] = static_cast<double>(shown);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gBytes));
}

void BM_QuillotWholeLogToFirstPaint(benchmark::State& state) { LoadAndPaint(state, std::nullopt); }
void BM_QuillotLast10000LinesToFirstPaint(benchmark::State& state) { LoadAndPaint(state, 10000); }

void BM_ReferenceReadFile(benchmark::State& state) {
  std::string buffer(gBytes, '\0');
  for (auto _ : state) {
    std::FILE* f = std::fopen(gLog.c_str(), "rb");
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gBytes));
}

BENCHMARK(BM_QuillotWholeLogToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QuillotLast10000LinesToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReferenceReadFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
