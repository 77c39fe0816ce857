#pragma once
// Add-on analysis programs: started on a data file with the address of the event window
// ("AddOnEventWindow1", here an endpoint of its own) and an identifier; they report their window,
// saved analyses and their end to that window. Messages are read only from processes this
// module started, and a saved analysis is taken only under the rule of the companions' hand-off:
// a regular data file inside the data folder or the workspace folder.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/MessageEndpoint.h"
#include "data/Guid.h"

namespace vsk {

class TVMRCatalog;

struct TRunningAddOn {
  pid_t ProcHandle = -1;
  uint64_t WinHandle = UINT64_MAX;  // -1 until the add-on reports it
  int32_t UniqeID = 0;
};

class TAddOnTransfer {
 public:
  TAddOnTransfer();
  ~TAddOnTransfer();

  // Starts `exe` with the arguments DataFile, "/h" + the event window as 16 upper-case hex
  // digits, "/i" + the identifier — as an argument list, never through a shell. True when the
  // process started.
  bool StartAddOn(const std::string& exe, const std::string& dataFile);
  // Runs on the owner's thread for each message of the event window.
  void HandleMessage(const TReceivedMessage& message);
  // Tells every add-on that reported its window that the program ends.
  void TellRunningAddonsToKill();

  TMessageEndpoint& EventWindow() { return FEventWindow; }
  const std::vector<TRunningAddOn>& RunningAddOns() const { return FRunning; }
  // Why the last saved analysis was not taken.
  const std::string& LastRefusal() const { return FLastRefusal; }

  std::function<void()> OnNewAddOnConnected;
  std::function<void()> OnAddOnRemoved;
  std::function<void(TVMRCatalog* catalog, const TGUID& guid)> OnAddOnSavedFile;
  // The folders a saved analysis may lie in (the data folder and the workspace folder); none
  // when unset, so nothing is taken.
  std::function<std::vector<std::filesystem::path>()> SavedDataFolders;
  // The millisecond tick the identifiers come from (replaceable in tests).
  std::function<int64_t()> TickCount;

 private:
  void SavedData(const std::vector<uint8_t>& payload);
  bool IsStartedProcess(pid_t pid) const;

  std::vector<TRunningAddOn> FRunning;
  std::string FLastRefusal;
  // The started processes for the event window's reader thread, which refuses everybody else
  // before reading what they send. Declared before the window, whose reader uses them.
  mutable std::mutex FStartedLock;
  std::vector<pid_t> FStarted;
  TMessageEndpoint FEventWindow;
};

}  // namespace vsk
