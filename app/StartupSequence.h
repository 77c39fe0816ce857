#pragma once
// The program's modules in start-up order. Each module starts once; a module whose start fails
// halts the start-up, and the end runs the stop of every module that started, in reverse order,
// and of no other.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fitting/opencl/ProgramStore.h"

namespace vsk {

class TStartupSequence {
 public:
  using TStart = std::function<bool()>;
  using TStop = std::function<void()>;

  // Appends a module; a start without result always succeeds.
  void Add(std::string Name, std::function<void()> Start, TStop Stop = {});
  void AddChecked(std::string Name, TStart Start, TStop Stop = {});

  // Starts the modules in order until one fails; true when all started.
  bool StartAll();
  // Stops the started modules in reverse order (an exception of one is logged, the rest still
  // stop); afterwards none counts as started. Runs at most once per start.
  void StopAll();

  // The module that failed to start; empty when none did.
  const std::string& Failed() const { return FFailed; }
  int32_t Started() const { return static_cast<int32_t>(FStarted); }
  // Called with each module's name before its start and before its stop (the log, tests).
  std::function<void(const std::string& Name, bool Starting)> OnStep;

 private:
  struct TModule {
    std::string Name;
    TStart Start;
    TStop Stop;
  };
  std::vector<TModule> FModules;
  size_t FStarted = 0;
  std::string FFailed;
};

// Whether the log file can be written: it is opened for appending and a probe of a few
// kilobytes is written and flushed to the disk beside it (and removed), so a full disk or a folder
// that cannot be written shows at the start instead of as an empty log at the end. Empty when
// all is well, else the text to tell the user.
std::string LogWriteProblem(const std::filesystem::path& LogFile);
// Whether files can be created in the data folder (settings, user settings, the instrument's last
// state are saved there at the end): told at the start, while the user can still act. Empty when
// all is well, else the text to tell the user.
std::string DataFolderWriteProblem(const std::filesystem::path& Folder);

// Why the GPU programs did not compile, for the log: one line per program of this product that
// failed, with the device and the compiler's message; the missing device when there is none.
std::vector<std::string> GPUCompileFailures(const std::vector<TProgEntry>& Programs,
                                            const std::string* Device);

}  // namespace vsk
