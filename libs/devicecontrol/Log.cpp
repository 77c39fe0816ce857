/*
 * Collects log lines in memory and lets one writer thread carry them to the log file and to
 * stderr. AddLogMessage only appends to FHeld and wakes the writer; CollectLogMessages reads the
 * same held lines for a caller. A line keeps one running number for life, FDropped plus its
 * position in FHeld, so readers keep their place while old lines are dropped. Where locks nest,
 * the order is sources, file, held lines.
 */
#include "libs/devicecontrol/Log.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "libs/devicecontrol/TextFormat.h"
#include "libs/devicecontrol/Version.h"
#include "platform/CommandLine.h"

namespace dvdc {

// A steady clock, so setting the system time does not disturb the intervals in the log.
uint64_t TickMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t CurrentThreadNum() {
  return static_cast<uint32_t>(gettid());
}

namespace {

std::string HeaderTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[32], zone[64];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%Z", &local);
  return std::string(when) + " (" + zone + ")";
}

}  // namespace

TLog::TLog() : FBaseTime(TickMs()) {
  const std::vector<std::string> args = vsk::CommandLineArguments();
  if (vsk::FindCmdLineSwitch(args, "Verbose")) FLevel = lsDebug;
  if (vsk::FindCmdLineSwitch(args, "ToDebugView")) FDebuggerOutput = true;
  // Started last, once the switches have been applied.
  FWriter = std::thread([this] { WriterLoop(); });
}

TLog::~TLog() {
  bool closed;
  {
    std::lock_guard lock(FCloseLock);
    closed = FClosed;
  }
  if (!closed) {
    // After the writer's last pass, so that the end lines follow every held line.
    StopWriter();
    // WriteFileText takes FFileLock itself, so this must come before the lock below.
    if (FFileLogging && Level() >= lsWarning)
      WriteFileText(EndLine(lsWarning, "Program terminated without calling FinishLibrary"));
    std::lock_guard lock(FFileLock);
    if (FFile != nullptr) {
      if (FFileLogging && Level() >= lsInfo) WriteLocked(ToAnsi(EndLine(lsInfo, "Program terminated")));
      std::fclose(FFile);
      FFile = nullptr;
    }
  }
}

// The handle is the position plus one. No source is ever removed here, so handles stay valid. A
// name already known, in whatever case, returns its first handle and the new description is
// ignored.
uint64_t TLog::AddLogSource(std::string_view name, std::string_view description) {
  std::unique_lock lock(FSourcesLock);
  for (size_t i = 0; i < FSources.size(); ++i)
    if (EqualsIgnoreCase(FSources[i].Name, name)) return i + 1;
  FSources.push_back({std::string(name), std::string(description)});
  // Under the sources lock, so that a file being opened lists the source either in its
  // source line or in a line of its own.
  WriteFileText("I;" + std::string(name) + ":" + std::string(description) + "\r\n");
  return FSources.size();
}

std::string TLog::LogSourceName(uint64_t handle) const {
  std::shared_lock lock(FSourcesLock);
  if (handle >= 1 && handle <= FSources.size()) return FSources[handle - 1].Name;
  return "NoID";
}

void TLog::AddLogMessage(uint64_t handle, int8_t severity, std::string_view text) {
  if (!Passes(severity)) return;
  TLogMsg msg{TickMs(), CurrentThreadNum(), handle, severity, OneLineText(text)};
  {
    std::lock_guard lock(FHeldLock);
    if (FHeld.size() >= HeldLogLinesHardLimit) {
      // The writer has fallen behind: drop the oldest line rather than grow without end.
      FHeld.pop_front();
      ++FDropped;
      if (!FOverflowWarned && Passes(lsWarning)) {
        FOverflowWarned = true;
        // The warning takes a place of its own, so a second old line goes. With the limit at N,
        // the count runs N - 1, N, N - 1, and the new message brings it back to N.
        FHeld.push_back({msg.Time, msg.ThreadNum, NoSource, lsWarning,
                         "Log: more than " + std::to_string(HeldLogLinesHardLimit) +
                             " lines held, the oldest lines are dropped"});
        FHeld.pop_front();
        ++FDropped;
      }
    }
    FHeld.push_back(std::move(msg));
    // Set under the lock the writer waits with, so the wake-up cannot slip between its test and
    // its sleep.
    FWake = true;
  }
  FWakeEvent.notify_one();
}

// Bit 1 of the options switches the stderr output, bit 2 asks for a file; 3 does both. The level
// and the stderr output change even if opening the file then fails.
int32_t TLog::Configure(int8_t level, uint32_t options, const std::string& fileName) {
  FLevel = level;
  FDebuggerOutput = (options & 1u) != 0;
  if ((options & 2u) == 0) return 0;
  return OpenLogFile(fileName) ? 0 : -15;
}

bool TLog::OpenLogFile(const std::string& fileName) {
  // Held until FFile is set, so no source can be registered between the writing of the head and
  // the moment when AddLogSource would reach the file.
  std::shared_lock sources(FSourcesLock);
  std::unique_lock file(FFileLock);
  if (FFile != nullptr) {
    bool same = FFileName == fileName;
    std::string open = FFileName;
    file.unlock();
    sources.unlock();
    if (same && Passes(lsWarning))
      AddLogMessage(NoSource, lsWarning, "LogFile already set to " + fileName);
    else if (!same && Passes(lsError))
      AddLogMessage(NoSource, lsError, "LogFile already set to " + open);
    return same;
  }
  std::FILE* f = std::fopen(fileName.c_str(), "wb");
  if (f == nullptr) return false;
  std::string head = "DVDCLog;" + HeaderTime() + ";" + LibraryVersionText + "\r\nI";
  for (const TLogSource& s : FSources) head += ";" + s.Name + ":" + s.Description;
  head += "\r\n";
  std::string ansi = ToAnsi(head);
  // The flush brings a failure such as a full disk to light now, while the caller can still be
  // told.
  if (std::fwrite(ansi.data(), 1, ansi.size(), f) != ansi.size() || std::fflush(f) != 0) {
    std::fclose(f);
    return false;
  }
  FFile = f;
  FFileName = fileName;
  {
    // Every line still held goes into the new file.
    std::lock_guard lock(FHeldLock);
    FFileLogging = true;
    FNextToWrite = FDropped;
    // Tells a pass already under way that FNextToWrite has been moved back and must not be
    // overwritten.
    ++FResetCount;
    FWake = true;
  }
  FWakeEvent.notify_one();
  return true;
}

// Without an open file the text is dropped; a source registered that early appears in the head
// line once a file is opened.
void TLog::WriteFileText(std::string_view utf8) {
  std::lock_guard lock(FFileLock);
  if (FFile != nullptr) WriteLocked(ToAnsi(utf8));
}

// The caller holds FFileLock and has checked that FFile is not null.
void TLog::WriteLocked(const std::string& ansi) {
  if (FFileCut.load(std::memory_order_relaxed)) return;
  // Cleared so that an old error is not reported for this write; EIO stands in if the failure sets
  // none.
  errno = 0;
  if (std::fwrite(ansi.data(), 1, ansi.size(), FFile) == ansi.size() && std::fflush(FFile) == 0) return;
  // Nothing more goes into the file (a line cut in two would follow the hole), and it is said
  // once, where the user sees it.
  const int error = errno != 0 ? errno : EIO;
  FFileCut = true;
  std::fprintf(stderr, "DVDC log: writing %s failed (%s): the log file ends here.\n", FFileName.c_str(),
               std::strerror(error));
}

// Builds a finished line that bypasses FHeld, because the writer has already ended when it is
// needed.
std::string TLog::EndLine(int8_t severity, std::string_view text) {
  return std::to_string(MsSinceBase(TickMs())) + ";" + std::to_string(CurrentThreadNum()) + ";NoID;" +
         std::to_string(severity) + ";" + std::string(text) + "\r\n";
}

void TLog::WriterLoop() {
  for (;;) {
    bool terminate;
    {
      std::unique_lock lock(FHeldLock);
      FWakeEvent.wait_for(lock, std::chrono::milliseconds(1000), [this] { return FWake || FTerminate; });
      FWake = false;
      // Read before the pass, so lines added before the request to stop are still written by that
      // last pass.
      terminate = FTerminate;
    }
    WritePass();
    if (terminate) return;
  }
}

void TLog::WritePass() {
  uint64_t next, end, resets;
  bool toFile, toDebugger;
  {
    std::lock_guard lock(FHeldLock);
    if (FNextToWrite < FDropped) FNextToWrite = FDropped;
    next = FNextToWrite;
    // One past the newest line: with 100 dropped and 5 held, the numbers run from 100 to 104 and
    // end is 105.
    end = FDropped + FHeld.size();
    resets = FResetCount;
    toFile = FFileLogging;
    toDebugger = FDebuggerOutput;
  }
  if (toFile || toDebugger) {
    std::string fileText;
    for (uint64_t i = next; i < end; ++i) {
      TLogMsg msg;
      {
        // Locked anew for each line, so that threads that log do not wait for formatting or file
        // output. A line dropped in the meantime is skipped.
        std::lock_guard lock(FHeldLock);
        if (i < FDropped) continue;
        msg = FHeld[i - FDropped];
      }
      std::string head = std::to_string(MsSinceBase(msg.Time)) + ";" + std::to_string(msg.ThreadNum) + ";" +
                         LogSourceName(msg.LogHandle) + ";" + std::to_string(msg.Severity) + ";";
      if (toFile) {
        fileText += head;
        // The semicolon separates the fields of a file line, so it may not occur in the message.
        for (char c : msg.Msg) fileText += c == ';' ? ':' : c;
        fileText += "\r\n";
        // Long backlogs are written in pieces of about 64 KiB instead of growing one huge string.
        if (fileText.size() >= 65536) {
          WriteFileText(fileText);
          fileText.clear();
        }
      }
      if (toDebugger) {
        std::string line = ToAnsi(head + msg.Msg) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
      }
    }
    if (!fileText.empty()) WriteFileText(fileText);
  }
  std::lock_guard lock(FHeldLock);
  // Trimmed only after the output, down to the softer limit, and also when no output is switched
  // on.
  while (FHeld.size() > MaxHeldLogLines) {
    FHeld.pop_front();
    ++FDropped;
  }
  if (FHeld.size() <= MaxHeldLogLines) FOverflowWarned = false;
  // A file opened during this pass wants every held line: leave its reset in place.
  if (FResetCount == resets) FNextToWrite = end;
  if (FNextToWrite < FDropped) FNextToWrite = FDropped;
}

// Takes the running number to start at in index and returns the one to continue with. A number
// whose line has been dropped moves up to the oldest held line.
std::string TLog::CollectLogMessages(int32_t& index, int32_t size, int8_t highest) {
  std::string text;
  int64_t sum = 0;
  uint64_t idx = index < 0 ? 0 : static_cast<uint64_t>(index);
  for (;; ++idx) {
    TLogMsg msg;
    {
      std::lock_guard lock(FHeldLock);
      if (idx < FDropped) idx = FDropped;
      if (idx - FDropped >= FHeld.size()) break;
      msg = FHeld[idx - FDropped];
    }
    // Lines above the wanted severity are passed over for good, as index moves beyond them.
    if (msg.Severity > highest) continue;
    std::string item = (text.empty() ? "" : "\r\n") + std::to_string(msg.Severity) + ";" +
                       LogSourceName(msg.LogHandle) + ";" + msg.Msg;
    std::string ansi = ToAnsi(item);
    // A line that does not fit whole, with the zero byte, stays for the next call; so does
    // every line when no buffer is offered.
    if (size <= 0 || sum + static_cast<int64_t>(ansi.size()) + 1 > size) break;
    text += ansi;
    sum += static_cast<int64_t>(ansi.size());
  }
  index = idx > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(idx);
  return text;
}

// The caller must not hold the sources, file or held-lines lock: the writer's last pass takes
// them, and the join would never end. Calling it again is harmless.
void TLog::StopWriter() {
  {
    std::lock_guard lock(FHeldLock);
    FTerminate = true;
    FWake = true;
  }
  FWakeEvent.notify_one();
  if (FWriter.joinable()) FWriter.join();
}

void TLog::CloseLog() {
  {
    std::lock_guard lock(FCloseLock);
    if (FClosed) return;
    // Marks the end for the destructor too, which then writes no end lines.
    FClosed = true;
  }
  StopWriter();
  std::lock_guard lock(FFileLock);
  if (FFile == nullptr) return;
  if (FFileLogging && Level() >= lsInfo) WriteLocked(ToAnsi(EndLine(lsInfo, "Program terminated")));
  std::fclose(FFile);
  FFile = nullptr;
  FFileName.clear();
  FFileLogging = false;
}

}  // namespace dvdc
