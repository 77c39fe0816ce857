/*
 * Runs the modules' starts and stops and makes the checks whose results the user or the log is
 * told about. FStarted is both the number of running modules and the index of the next one to
 * start, so StartAll counts it up and StopAll counts it down over the same list. The write checks
 * try the real operation on the disk and return an empty string or a finished sentence. The GPU
 * report turns the program list into log lines.
 */
#include "app/StartupSequence.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <exception>

#include "foundation/Logging.h"
#include "platform/Text.h"

namespace vsk {

void TStartupSequence::Add(std::string Name, std::function<void()> Start, TStop Stop) {
  AddChecked(
      std::move(Name),
      [s = std::move(Start)] {
        // An empty start counts as a success, so a module may consist of a stop alone.
        if (s) s();
        return true;
      },
      std::move(Stop));
}

void TStartupSequence::AddChecked(std::string Name, TStart Start, TStop Stop) {
  FModules.push_back({std::move(Name), std::move(Start), std::move(Stop)});
}

bool TStartupSequence::StartAll() {
  FFailed.clear();
  while (FStarted < FModules.size()) {
    TModule& m = FModules[FStarted];
    if (OnStep) OnStep(m.Name, true);
    // A failed module is not counted, so StopAll passes it over. With three modules and the second
    // failing, FStarted stays 1 and only the first is stopped; another StartAll would try the
    // second again.
    if (m.Start && !m.Start()) {
      FFailed = m.Name;
      return false;
    }
    ++FStarted;
  }
  return true;
}

void TStartupSequence::StopAll() {
  while (FStarted > 0) {
    // Counted down before the stop runs, so a module whose stop throws is not stopped a second
    // time.
    TModule& m = FModules[--FStarted];
    if (OnStep) OnStep(m.Name, false);
    try {
      if (m.Stop) m.Stop();
    } catch (const std::exception& e) {
      ExceptionToLog("Shutdown of " + m.Name, e);
    }
  }
}

std::string LogWriteProblem(const std::filesystem::path& LogFile) {
  auto problem = [&LogFile](const std::string& why) {
    return "The log file " + LogFile.string() + " cannot be written (" + why +
           "): this session is not logged.";
  };
  const int log = ::open(LogFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log < 0) return problem(std::strerror(errno));
  ::close(log);
  // The probe has no name, so nothing is left behind even when the program is killed here.
  const std::filesystem::path folder = LogFile.has_parent_path() ? LogFile.parent_path() : ".";
  const int probe = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  // These two errors mean that the file system or the kernel has no unnamed files. That says
  // nothing about the log, which has just been opened, so the probe is skipped.
  if (probe < 0)
    return errno == EOPNOTSUPP || errno == EISDIR ? std::string() : problem(std::strerror(errno));
  const std::string bytes(4096, '\n');
  size_t written = 0;
  int error = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(probe, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno; taking it as a full disk also keeps the loop from
      // running forever.
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    written += static_cast<size_t>(n);
  }
  // Some file systems report a full disk or a device error only when the data is flushed.
  if (error == 0 && ::fsync(probe) != 0) error = errno;
  ::close(probe);
  return error == 0 ? std::string() : problem(std::strerror(error));
}

std::string DataFolderWriteProblem(const std::filesystem::path& Folder) {
  auto problem = [&Folder](const std::string& why) {
    return "The data folder " + Folder.string() + " cannot be written (" + why +
           "): settings and the instrument's last state will not be saved.";
  };
  std::error_code ec;
  std::filesystem::create_directories(Folder, ec);
  if (!std::filesystem::is_directory(Folder, ec)) return problem(ec ? ec.message() : "not a folder");
  // A file without name, as the log's probe: nothing is left behind.
  const int probe = ::open(Folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe >= 0) {
    ::close(probe);
    return {};
  }
  if (errno != EOPNOTSUPP && errno != EISDIR) return problem(std::strerror(errno));
  // Without unnamed files only the folder's permission can be asked, which does not show a full
  // disk.
  return ::access(Folder.c_str(), W_OK) == 0 ? std::string() : problem(std::strerror(errno));
}

std::vector<std::string> GPUCompileFailures(const std::vector<TProgEntry>& Programs,
                                            const std::string* Device) {
  if (Device == nullptr) return {"GPU Compilation error: no OpenCL device was found."};
  std::vector<std::string> lines;
  for (const TProgEntry& e : Programs) {
    if (!e.isListed || e.Compiled || e.Deferred || e.Ident == PROG_NOCOMPILE) continue;
    std::string message(Trimmed(e.CompilerMessages));
    if (message.empty()) message = "the compiler gave no message";
    lines.push_back("GPU Compilation error: " + e.FileName + " on " + *Device + ": " + message);
  }
  // Every program built (or left to its first fetch), so the device failed the test run.
  if (lines.empty()) lines.push_back("GPU Compilation error: the test program failed on " + *Device + ".");
  return lines;
}

}  // namespace vsk
