#pragma once
// The workspace folders every measurement is stored in: one a day by default ("WS_20261216",
// then "WS_20261216_1" after a new one), or in production mode one number counting on across
// days ("WS_3"). The base folder, base name, last day and last number live in group "General"
// of the GUI settings store. The clock is the caller's, so a day change can be tested.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace vsk {

class TSettingsManager;

using TWorkspaceClock = std::function<std::chrono::system_clock::time_point()>;

// The local day of `Time` as "YYYYMMDD".
std::string WorkspaceDayString(std::chrono::system_clock::time_point Time);

// The folder of a workspace: base folder, base name, with the date "_" and the day, with a number
// above 0 "_" and the number, and a trailing "/".
std::string WorkspaceFolderName(const std::string& BaseFolder, const std::string& BaseName, bool WithDate,
                                const std::string& Day, int32_t Number);

class TWorkspaces {
 public:
  // Registers the four settings and fixes the workspace of the day. `DefaultFolder` (the user's
  // documents folder and "VeskaronMeasurements") is made (one level) when it is the base and
  // does not exist yet.
  TWorkspaces(TSettingsManager& Store, bool ProdMode, std::string DefaultFolder, TWorkspaceClock Clock = {});

  // A new workspace: an existing base folder and a non-empty base name replace the old ones
  // (a folder that does not exist is ignored); the number counts on, and starts again at 0 on a
  // new day when the date is part of the name. Answers the new folder.
  std::string NewWorkspace(const std::string& BaseFolder, const std::string& BaseName);
  // The folder NewWorkspace would make now with these arguments, by the same rule and clock;
  // changes nothing.
  std::string NextFolder(const std::string& BaseFolder, const std::string& BaseName) const;

  // The folder of the current workspace (with a trailing "/").
  std::string Folder() const;
  const std::string& BaseFolder() const { return WBBaseFolder; }
  const std::string& DefaultFolder() const { return WBDefaultFolder; }
  const std::string& BaseName() const { return WBBaseName; }
  bool WithDate() const { return WBWithDate; }
  const std::string& TodayStr() const { return FTodayStr; }
  int32_t TodayNum() const { return FTodayNum; }

 private:
  std::string Today() const;
  // The number the next workspace of `Day` carries.
  int32_t NextNumber(const std::string& Day) const;
  void StoreDayAndNumber();

  TSettingsManager& FStore;
  TWorkspaceClock FClock;
  uint64_t WSBaseSett, WSNameSett, LUDSett, LUNSett;
  std::string WBDefaultFolder;
  std::string WBBaseFolder;
  std::string WBBaseName;
  bool WBWithDate;
  std::string FTodayStr;
  int32_t FTodayNum = 0;
};

}  // namespace vsk
