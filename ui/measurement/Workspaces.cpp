/*
 * Works out which folder the current workspace has, from a base folder, a base name, the day and a
 * running number, and keeps these in the settings store between runs. The constructor resumes the
 * stored state, NewWorkspace moves on to the next number and stores it, and NextFolder tells what
 * NewWorkspace would return without changing anything. Only the base folder is ever created here,
 * not the workspace's own.
 */
#include "ui/measurement/Workspaces.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "foundation/SettingsManager.h"

namespace vsk {

namespace fs = std::filesystem;

namespace {

// An empty path or one that cannot be examined counts as no folder; nothing is thrown.
bool IsFolder(const std::string& Path) {
  std::error_code ec;
  return !Path.empty() && fs::is_directory(Path, ec);
}

// The root "/" keeps its slash, as the last character is never removed.
std::string WithoutTrailingSlash(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

// Folds case byte by byte, after dropping trailing slashes: "/Data/" equals "/data".
bool SameFolderIgnoringCase(const std::string& A, const std::string& B) {
  const std::string a = WithoutTrailingSlash(A), b = WithoutTrailingSlash(B);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The setting's handle; a store refuses a second registration, so a second manager on the same
// store (a new main window in the same process) takes the first one's.
uint64_t StringSetting(TSettingsManager& Store, const std::string& Name, const std::string& Default) {
  const uint64_t handle = Store.GetSettingsHandle("General", Name);
  return handle != kNoSetting ? handle : Store.RegisterString("General", Name, Default);
}

}  // namespace

std::string WorkspaceDayString(std::chrono::system_clock::time_point Time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(Time);
  std::tm local{};
  localtime_r(&t, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &local);
  return day;
}

std::string WorkspaceFolderName(const std::string& BaseFolder, const std::string& BaseName, bool WithDate,
                                const std::string& Day, int32_t Number) {
  // "/d/", "WS", day "20240305" and number 2 give "/d/WS_20240305_2/"; number 0 adds no suffix.
  std::string folder = WithoutTrailingSlash(BaseFolder) + "/" + BaseName;
  if (WithDate) folder += "_" + Day;
  if (Number > 0) folder += "_" + std::to_string(Number);
  return folder + "/";
}

TWorkspaces::TWorkspaces(TSettingsManager& Store, bool ProdMode, std::string DefaultFolder,
                         TWorkspaceClock Clock)
    : FStore(Store), FClock(std::move(Clock)), WBDefaultFolder(std::move(DefaultFolder)) {
  // Must come first: it is the default of the stored day, so a fresh store does not look like a
  // change of day.
  FTodayStr = Today();
  WSBaseSett = StringSetting(FStore, "WorkspaceBase", "");
  WSNameSett = StringSetting(FStore, "WorkspaceBaseName", "WS");
  LUDSett = StringSetting(FStore, "WorkspaceDay", FTodayStr);
  LUNSett = FStore.GetSettingsHandle("General", "WorkspaceNum");
  if (LUNSett == kNoSetting) LUNSett = FStore.RegisterInteger("General", "WorkspaceNum", 0);
  WBBaseFolder = FStore.GetString(WSBaseSett, "");
  WBBaseName = FStore.GetString(WSNameSett, "WS");
  if (WBBaseName.empty()) WBBaseName = "WS";
  WBWithDate = !ProdMode;
  if (!IsFolder(WBBaseFolder)) {
    // The fallback is not stored, so a chosen folder that is only absent for now is used again at
    // a later start.
    WBBaseFolder = WBDefaultFolder;
    std::error_code ec;
    // With its parents: a fresh home need not hold the documents folder the default lies in.
    if (!fs::exists(WBBaseFolder, ec)) fs::create_directories(WBBaseFolder, ec);
  }
  const int64_t stored = FStore.GetInteger(LUNSett, 0);
  // A number outside the 32-bit range is a damaged setting: the day starts again.
  FTodayNum = stored >= 0 && stored <= INT32_MAX ? static_cast<int32_t>(stored) : 0;
  // Only dated names restart: number 4 stored yesterday becomes 0 today, while undated names count
  // on across days.
  if (WBWithDate && FStore.GetString(LUDSett, FTodayStr) != FTodayStr) FTodayNum = 0;
  StoreDayAndNumber();
}

std::string TWorkspaces::Today() const {
  return WorkspaceDayString(FClock ? FClock() : std::chrono::system_clock::now());
}

void TWorkspaces::StoreDayAndNumber() {
  FStore.SetString(LUDSett, FTodayStr);
  FStore.SetInteger(LUNSett, FTodayNum);
}

std::string TWorkspaces::Folder() const {
  return WorkspaceFolderName(WBBaseFolder, WBBaseName, WBWithDate, FTodayStr, FTodayNum);
}

std::string TWorkspaces::NewWorkspace(const std::string& BaseFolder, const std::string& BaseName) {
  if (IsFolder(BaseFolder)) {
    WBBaseFolder = BaseFolder;
    // The default is stored as an empty text, which the constructor resolves to whatever default
    // it is then given.
    FStore.SetString(WSBaseSett, SameFolderIgnoringCase(BaseFolder, WBDefaultFolder) ? "" : BaseFolder);
  }
  if (!BaseName.empty()) {
    WBBaseName = BaseName;
    FStore.SetString(WSNameSett, BaseName);
  }
  FTodayStr = Today();
  // Must run before StoreDayAndNumber, because NextNumber compares the new day with the stored
  // one. After number 2 today it gives 3; after any number on an earlier day, 0 for dated names.
  FTodayNum = NextNumber(FTodayStr);
  StoreDayAndNumber();
  return Folder();
}

int32_t TWorkspaces::NextNumber(const std::string& Day) const {
  if (WBWithDate && FStore.GetString(LUDSett, Day) != Day) return 0;
  // Stays at the largest number instead of overflowing.
  return FTodayNum < INT32_MAX ? FTodayNum + 1 : FTodayNum;
}

std::string TWorkspaces::NextFolder(const std::string& BaseFolder, const std::string& BaseName) const {
  // Read once, so the day in the name and the day the number is based on cannot differ around
  // midnight.
  const std::string day = Today();
  return WorkspaceFolderName(IsFolder(BaseFolder) ? BaseFolder : WBBaseFolder,
                             BaseName.empty() ? WBBaseName : BaseName, WBWithDate, day, NextNumber(day));
}

}  // namespace vsk
