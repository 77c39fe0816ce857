// The help windows. The title search over a help folder of 5000 topic files (goal: within 1 s),
// through the search alone and through the window's Find with its result list; reference in the
// same run: every file of the folder read into memory, nothing parsed. The topic editor's preview
// timer: no compile while the formula is unchanged, one compile after a change (goal: within
// 50 ms); reference: the formula's code read back into a tree.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/BenchMain.h"
#include "help/HelpBrowsing.h"
#include "help/EquationCompiler.h"
#include "help/gui/HelpControls.h"
#include "help/gui/HelpTopicEditor.h"
#include "help/gui/HelpViewer.h"

namespace vsk {
namespace {

constexpr int kTopics = 5000;

std::filesystem::path& Folder() {
  static std::filesystem::path folder;
  return folder;
}

// Topics of about 1.5 KB; every tenth a control topic, every fourth with "Lifetime" in its title.
void MakeFolder() {
  Folder() = std::filesystem::temp_directory_path() / ("vsk_help_search_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(Folder());
  std::string body;
  for (int i = 0; i < 30; ++i) body += "A line of [b]help text[/b] with a [url]link[/url=\"Other.dvht\"] in it.\r\n";
  for (int i = 0; i < kTopics; ++i) {
    const std::string type = i % 10 == 0 ? "Control" : "Text";
    const std::string title = (i % 4 == 0 ? "Lifetime topic " : "Other topic ") + std::to_string(i);
    std::ofstream(Folder() / ("Topic" + std::to_string(i) + ".dvht"), std::ios::binary)
        << "@TYPE\r\n" << type << "\r\n@TITLE\r\n" << title << "\r\n@HEADER\r\nHeader\r\n@EQUATION\r\n@TEXT\r\n" << body;
  }
}

const bench::TBenchProgramHooks kFolder(MakeFolder, [] {
  std::error_code ec;
  std::filesystem::remove_all(Folder(), ec);
});

void BM_HelpTitleSearch(benchmark::State& state) {
  size_t hits = 0;
  for (auto _ : state) {
    const auto found = SearchHelpTitles(Folder().string() + "/", "lifetime");
    hits = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["files"] = kTopics;
  state.counters["hits"] = static_cast<double>(hits);
  bench::ReportLoad(state);
}

void BM_HelpTitleSearchWindow(benchmark::State& state) {
  THelpViewer window;
  window.SetIsSecondaryHelpWindow(true);
  window.SetHelpFolder(Folder().string() + "/");
  window.FindEdit->setText("topic");  // every topic but the control topics
  for (auto _ : state) window.Find();
  state.counters["hits"] = window.SearchLB->count();
  bench::ReportLoad(state);
}

void BM_ReadTopicFilesReference(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      bytes += text.str().size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["files"] = kTopics;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  bench::ReportLoad(state);
}

// A frame editing an equation topic with the real parser library, its edit view shown.
struct TEditingFrame {
  TEditingFrame() {
    SetEqParserFolder(VSK_BIN_DIR);
    Frame = std::make_unique<THelpControls>(nullptr);
    Frame->resize(800, 1000);
    Frame->SetHelpFolder(Folder().string() + "/");
    Frame->SetEditingEnabled(true);
    Frame->SetHelpTemplate("@TYPE\r\nEquation\r\n@TITLE\r\nE\r\n@EQUATION\r\n@DEF @Eq x @EqEnd { x} x\r\n@TEXT\r\n");
    Frame->SetIsDisplayVisible(false);
    Frame->PreviewTimer()->stop();  // the benchmark ticks it
    Frame->PrevTimerTimer();
  }
  ~TEditingFrame() { SetEqParserFolder({}); }
  std::unique_ptr<THelpControls> Frame;
};

const std::string kFormula = "I = I_0 * exp(-t / %tau) + int(from 0 to %inf, a_i^2 * sin(x) / (1 + x)) # <x> = [a - b]";

void BM_PreviewTickUnchanged(benchmark::State& state) {
  TEditingFrame editing;
  const int before = editing.Frame->CompileCount();
  for (auto _ : state) editing.Frame->PrevTimerTimer();
  state.counters["compiles"] = editing.Frame->CompileCount() - before;
  bench::ReportLoad(state);
}

void BM_PreviewTickAfterChange(benchmark::State& state) {
  TEditingFrame editing;
  if (!editing.Frame->Compiler().HasLibrary()) {
    state.SkipWithError("EqParser.so not found beside the benchmarks' build");
    return;
  }
  QPlainTextEdit* memo = editing.Frame->Editor()->EqMemo;
  int i = 0;
  const int before = editing.Frame->CompileCount();
  for (auto _ : state) {
    state.PauseTiming();
    memo->setPlainText(QString::fromStdString(kFormula + (i++ % 2 ? " + 1" : "")));
    state.ResumeTiming();
    editing.Frame->PrevTimerTimer();
  }
  state.counters["formula"] = editing.Frame->Compiler().Formula() != nullptr;
  state.counters["compiles_per_change"] =
      static_cast<double>(editing.Frame->CompileCount() - before) / static_cast<double>(state.iterations());
  bench::ReportLoad(state);
}

void BM_FormulaCodeReadReference(benchmark::State& state) {
  TEquationCompiler compiler;
  std::string message;
  compiler.LoadLibrary(VSK_BIN_DIR, message);
  compiler.Compile(kFormula);
  const std::string code = compiler.Formula() ? compiler.Formula()->GetAsCode() : std::string();
  for (auto _ : state) benchmark::DoNotOptimize(TExpression::Parse(code));
  bench::ReportLoad(state);
}

BENCHMARK(BM_HelpTitleSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewTickUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewTickAfterChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormulaCodeReadReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpTitleSearchWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTopicFilesReference)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsk
