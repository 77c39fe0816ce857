/*
 * Holds process-wide state for the hardware code: the data folder, the production-mode answer, the
 * external-sync flag and two settings stores. The folder is found once and the rest builds on it:
 * the marker file and both store files are named by plain string appending, so the folder must end
 * with a slash. The store getters give bare pointers into stores owned here, so a caller may not
 * keep one beyond FreeSettingsManager.
 */
#include "instrument/startup/HardwareUnit.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "foundation/Logging.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/GRX23Settings.h"
#include "instrument/devices/LaserHeadList.h"
#include "instrument/model/FilterList.h"
#include "platform/DataFolder.h"
#include "platform/FileRead.h"

namespace vsk {

std::atomic<bool> GlobalExtSync{false};

namespace {

constexpr char kProdModeFile[] = "PRODMode.dat";
constexpr char kProdModeMarker[] = "Line_Active";

std::mutex GFolderLock;
std::string GDataFolder;
// 0 not yet determined, -1 off, 1 on.
std::atomic<int> GProdMode{0};

std::unique_ptr<TSettingsManager> GHardwareSettings;
std::unique_ptr<TSettingsManager> GGUISettings;

}  // namespace

// The lock is held during the search, so simultaneous first callers search once. The result is a
// copy, which stays valid when another thread clears the cache.
std::string GetDataFolder() {
  std::lock_guard lock(GFolderLock);
  if (GDataFolder.empty()) {
    GDataFolder = FindDataFolder();
    LogInfo(GUILogSource(), "Use Data folder at \"" + GDataFolder + "\"");
  }
  return GDataFolder;
}

// Only the folder is forgotten: stores already created and a production-mode answer already found
// stay as they are.
void ClearDataFolderCache() {
  std::lock_guard lock(GFolderLock);
  GDataFolder.clear();
}

bool ProdModeFileIsActive(const std::filesystem::path& file) {
  std::string text;
  // The whole text must match, so a marker followed by a line break does not count, nor does a
  // file that cannot be read.
  return ReadFileBytes(file, text) && text == kProdModeMarker;
}

bool IsProdMode() {
  int state = GProdMode.load();
  // A missing file is remembered too, as -1, so a marker added later in the run has no effect.
  if (state == 0) {
    state = ProdModeFileIsActive(GetDataFolder() + kProdModeFile) ? 1 : -1;
    GProdMode.store(state);
  }
  return state == 1;
}

void SeedSimulatorDataFiles(const std::filesystem::path& From, const std::string& DataFolder) {
  // The names of the alignment file ("DVAutoAlignment.xml"), the dye library
  // ("ChromophoreList.xml") and the reassignment-vector store ("DefaultRAVectors.xml") are those
  // of layers above, which this one does not see.
  for (const char* name : {kLaserHeadListFileName, kFilterListFileName, kCalibrationFileName, "DVAutoAlignment.xml",
                           kGRX23SettingsFileName, "ChromophoreList.xml", "DefaultRAVectors.xml"}) {
    const std::filesystem::path target = std::filesystem::path(DataFolder) / name;
    std::error_code ec;
    // The error_code overloads report failures without throwing, so one bad file does not keep the
    // remaining names from being copied.
    if (std::filesystem::exists(target, ec) || !std::filesystem::exists(From / name, ec)) continue;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (!std::filesystem::copy_file(From / name, target, ec) || ec)
      LogError(GUILogSource(),
               "Could not copy " + (From / name).string() + " to " + target.string() + ": " + ec.message());
    else
      LogInfo(GUILogSource(), "Copied simulated instrument file " + target.string());
  }
}

void CreateSettingsManager() {
  const std::string folder = GetDataFolder();
  GHardwareSettings = std::make_unique<TSettingsManager>(folder + "DefaultSettings.xml");
  GGUISettings = std::make_unique<TSettingsManager>(folder + "GUISettings.xml");
}

void FreeSettingsManager() {
  // The reference is cleared before the store goes, so nothing reaches a store being freed.
  std::unique_ptr<TSettingsManager> hardware = std::move(GHardwareSettings);
  hardware.reset();
  std::unique_ptr<TSettingsManager> gui = std::move(GGUISettings);
  gui.reset();
}

TSettingsManager* HardwareSettings() {
  return GHardwareSettings.get();
}
TSettingsManager* GUISettings() {
  return GGUISettings.get();
}

}  // namespace vsk
