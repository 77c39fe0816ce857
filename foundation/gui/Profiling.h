#pragma once
// The stop-watch profiler of the program. Measuring is switched off in this build: the watch
// calls cost nothing and may be made from any thread; the result window stays empty.

#include <QDialog>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

enum TProfilingEventKind : uint8_t { pekStartProfiling, pekStartWatch, pekStopWatch };
const char* ProfilingEventKindToStr(TProfilingEventKind kind);

inline constexpr char kProfilingOff[] =
    "Profiling: not available in this version (no sections are measured).";

class TDirtyProfiler {
 public:
  TDirtyProfiler();
  ~TDirtyProfiler();
  void StartWatch(uint64_t index, std::string_view ident) {
    (void)index, (void)ident;
  }
  void StopWatch(uint64_t index) { (void)index; }
  void Clear();
  void SetSortBy(int32_t column);
  int32_t SortBy() const { return FSortBy; }
  void ShowResults() {}
  void LogHistory() {}
  // Shows the result window modally.
  void View();
  QDialog* Viewer() { return FViewer; }
  QTreeWidget* Eval() { return FEval; }
  QPlainTextEdit* HistoryMemo() { return FHistoryMemo; }

 private:
  struct THistoryEntry {
    TProfilingEventKind Kind = pekStartProfiling;
    uint64_t Index = 0;
    uint64_t Time = 0;
  };
  struct TWatch {
    std::string Name;
    uint64_t Value = 0;
  };
  std::vector<THistoryEntry> FHistory;
  std::vector<TWatch> FWatches;
  QDialog* FViewer = nullptr;
  QPlainTextEdit* FHistoryMemo = nullptr;
  QTreeWidget* FEval = nullptr;
  uint32_t FHistoryCount = 0;
  int32_t FSortBy = 0;
};

TDirtyProfiler& DirtyProfiler();

}  // namespace vsk
