#pragma once
// The library's one log, shared with its hosts: named sources, lines with a severity that pass
// a level, lines held in memory for the host, and a writer thread that copies them into the
// ".dvlog" file and, when asked, to the debugger output (standard error on this platform).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "libs/devicecontrol/include/DVDCApi.h"

namespace dvdc {

struct TLogSource {
  std::string Name;  // short id written into every line
  std::string Description;
};

struct TLogMsg {
  uint64_t Time = 0;       // milliseconds of the steady clock when the line was made
  uint32_t ThreadNum = 0;  // id of the thread that made it
  uint64_t LogHandle = 0;  // source handle as the caller passed it
  int8_t Severity = 0;
  std::string Msg;  // no CR; every LF already written as backslash and n
};

class TLog {
 public:
  // The writer trims the held lines to this many once it has passed them.
  static constexpr size_t MaxHeldLogLines = 100000;
  // Beyond this many held lines (a writer that cannot keep up) the oldest are dropped at once.
  static constexpr size_t HeldLogLinesHardLimit = 2 * MaxHeldLogLines;
  // Handle of the log's own lines; written as "NoID".
  static constexpr uint64_t NoSource = ~uint64_t(0);

  TLog();
  ~TLog();
  TLog(const TLog&) = delete;
  TLog& operator=(const TLog&) = delete;

  // Callers test this before they build a line.
  bool Passes(int8_t severity) const { return severity <= FLevel.load(std::memory_order_relaxed); }
  int8_t Level() const { return FLevel.load(std::memory_order_relaxed); }

  uint64_t AddLogSource(std::string_view name, std::string_view description);
  std::string LogSourceName(uint64_t handle) const;
  // Holds one line when it passes the level.
  void AddLogMessage(uint64_t handle, int8_t severity, std::string_view text);

  // The host's configuration: level, debugger output (bit 0), open the file (bit 1). 0 or -15.
  int32_t Configure(int8_t level, uint32_t options, const std::string& fileName);
  bool OpenLogFile(const std::string& fileName);

  // Whole held lines from the absolute line number `index` on, as Windows-1252 text with
  // CR LF between them, at most `size` bytes with the zero byte; `index` moves past every line
  // taken or not deliverable (severity above `highest`), never past one that did not fit.
  std::string CollectLogMessages(int32_t& index, int32_t size, int8_t highest);

  // Stops the writer after its last pass, writes the end line and closes the file.
  void CloseLog();
  // True once a write into the file failed (a full disk): the file ends there, standard error
  // said why, and DVDC_LogMessage tells the host with the file's error code.
  bool FileCut() const { return FFileCut.load(std::memory_order_relaxed); }

 private:
  void WriterLoop();
  void WritePass();
  void WriteFileText(std::string_view utf8);
  // Writes into the open file under FFileLock; the first failure cuts the file there.
  void WriteLocked(const std::string& ansi);
  std::string EndLine(int8_t severity, std::string_view text);
  uint64_t MsSinceBase(uint64_t time) const { return time > FBaseTime ? time - FBaseTime : 0; }
  void StopWriter();

  std::atomic<int8_t> FLevel{0};
  std::atomic<bool> FDebuggerOutput{false};
  std::atomic<bool> FFileLogging{false};
  const uint64_t FBaseTime;

  mutable std::shared_mutex FSourcesLock;
  std::vector<TLogSource> FSources;

  mutable std::mutex FHeldLock;
  std::deque<TLogMsg> FHeld;
  uint64_t FDropped = 0;      // lines removed from the front since load
  uint64_t FNextToWrite = 0;  // absolute number of the next line the writer copies
  uint64_t FResetCount = 0;   // bumped when a new file wants every held line again
  bool FOverflowWarned = false;
  bool FWake = false;
  bool FTerminate = false;
  std::condition_variable FWakeEvent;

  std::mutex FFileLock;  // every write into the file, so that lines never interleave
  std::FILE* FFile = nullptr;
  std::string FFileName;
  std::atomic<bool> FFileCut{false};

  std::mutex FCloseLock;
  bool FClosed = false;
  std::thread FWriter;
};

uint64_t TickMs();
uint32_t CurrentThreadNum();

}  // namespace dvdc
