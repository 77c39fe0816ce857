// The script editor's output pane while a script prints 10^5 and 10^6 lines: the time, how
// often the pane was brought up to date and the memory it took, beside a plain append of the
// same lines into the same kind of pane in one go, measured in the same run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QStringList>

#include <fstream>
#include <string>

#include "scripting/gui/FrmPyEdit.h"

namespace {

int64_t ResidentBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return 0;
}

std::string Line(int64_t i) {
  return "output line " + std::to_string(i) + " of a script that prints";
}

void BM_PyEditOutput(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto editor = std::make_unique<vsk::TPyEdit>();
    const int64_t before = ResidentBytes();
    state.ResumeTiming();
    for (int64_t i = 0; i < n; ++i) editor->PyOutput(Line(i));
    editor->RefreshOutput();  // the refresh after the run
    state.PauseTiming();
    state.counters["refreshes"] = static_cast<double>(editor->OutputRefreshes());
    state.counters["MB"] = static_cast<double>(ResidentBytes() - before) / 1e6;
    if (editor->Memo1->blockCount() < n) state.SkipWithError("lines lost");
    editor.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ReferencePlainAppend(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto pane = std::make_unique<QPlainTextEdit>();
    const int64_t before = ResidentBytes();
    state.ResumeTiming();
    QStringList lines;
    for (int64_t i = 0; i < n; ++i) lines.append(QString::fromStdString(Line(i)));
    pane->appendPlainText(lines.join('\n'));
    state.PauseTiming();
    state.counters["MB"] = static_cast<double>(ResidentBytes() - before) / 1e6;
    pane.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_PyEditOutput)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferencePlainAppend)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
