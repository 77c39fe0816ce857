// Equation help pages of many definitions: reading a page's source (`TPageTemplate::Parse`) and
// making its files (`Make`: the page and one parameter page per definition). References in the
// same run: one pass over the source that finds every definition (a copy of each), and the same
// bytes as the made files written into as many files with plain, unsynced writes.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "help/PageTemplate.h"

namespace vsk {
namespace {

std::string Source(int64_t definitions) {
  std::string s = "@REV 2026/12/01\r\n@TYPE Equation\r\n";
  for (int64_t i = 0; i < definitions; ++i)
    s += "@DEF { x" + std::to_string(i) + "} parameter " + std::to_string(i) + "\r\n";
  return s;
}

void BM_PageParse(benchmark::State& state) {
  const std::string source = Source(state.range(0));
  size_t defs = 0;
  for (auto _ : state) {
    const auto page = TPageTemplate::Parse(source);
    defs = page->Defs().size();
    benchmark::DoNotOptimize(defs);
  }
  state.counters["definitions"] = static_cast<double>(defs);
}

void BM_PageParseReference(benchmark::State& state) {
  const std::string source = Source(state.range(0));
  for (auto _ : state) {
    std::vector<std::string> defs;
    for (size_t at = source.find("@DEF"); at != std::string::npos;) {
      const size_t next = source.find("@DEF", at + 4);
      defs.emplace_back(source.substr(at + 4, next == std::string::npos ? next : next - at - 4));
      at = next;
    }
    benchmark::DoNotOptimize(defs.data());
  }
}

struct TScratch {
  std::filesystem::path Folder =
      std::filesystem::temp_directory_path() / ("page_template_bench_" + std::to_string(::getpid()));
  TScratch() { std::filesystem::create_directories(Folder); }
  ~TScratch() { std::filesystem::remove_all(Folder); }
  std::string Path() const { return Folder.string() + "/"; }
};

void BM_PageMake(benchmark::State& state) {
  const auto page = TPageTemplate::Parse(Source(state.range(0)));
  TScratch scratch;
  for (auto _ : state) {
    std::string error;
    if (!page->Make(scratch.Path(), "K", &error)) state.SkipWithError(error.c_str());
  }
  uintmax_t bytes = 0;
  for (const auto& e : std::filesystem::directory_iterator(scratch.Folder)) bytes += e.file_size();
  state.counters["files"] =
      static_cast<double>(std::distance(std::filesystem::directory_iterator(scratch.Folder), {}));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_PageMakeReference(benchmark::State& state) {
  const auto page = TPageTemplate::Parse(Source(state.range(0)));
  TScratch scratch;
  std::vector<std::string> pages;
  pages.push_back(page->GetAsHtml(-1));
  for (size_t i = 0; i + 1 < page->Defs().size(); ++i) pages.push_back(page->GetAsHtml(static_cast<int>(i)));
  for (auto _ : state)
    for (size_t i = 0; i < pages.size(); ++i) {
      std::ofstream out(scratch.Folder / ("R" + std::to_string(i) + ".html"), std::ios::binary);
      out << pages[i];
    }
}

BENCHMARK(BM_PageParse)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageParseReference)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageMake)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PageMakeReference)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vsk
