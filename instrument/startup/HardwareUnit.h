#pragma once
// What the hardware module owns for the whole run: the data folder, the production-mode state
// and the two settings stores of the main program.

#include <atomic>
#include <filesystem>
#include <string>

#include "foundation/SettingsManager.h"

namespace vsk {

// The data folder with a trailing '/' (see FindDataFolder), determined on the first call and
// kept until ClearDataFolderCache.
std::string GetDataFolder();
void ClearDataFolderCache();

// Whether the file "PRODMode.dat" in the data folder holds exactly "Line_Active"; determined on
// the first call and kept for the run.
bool IsProdMode();
// The test of one production-mode file.
bool ProdModeFileIsActive(const std::filesystem::path& file);

// The simulated instrument's own data files ("LaserHeadList.xml", "DVCalibration.xml"), kept beside
// the executables like its configuration: copies each one that the data folder (ending with '/')
// lacks from `From`, so that a fresh data folder starts with them and a present file (calibrated
// or edited by the user) is never replaced. A file that cannot be copied is logged.
void SeedSimulatorDataFiles(const std::filesystem::path& From, const std::string& DataFolder);

// Creates the hardware settings store on "DefaultSettings.xml" and the GUI settings store on
// "GUISettings.xml" in the data folder; each loads its file when it exists.
void CreateSettingsManager();
// Frees both stores, which saves their files.
void FreeSettingsManager();
// The stores; null before CreateSettingsManager and after FreeSettingsManager.
TSettingsManager* HardwareSettings();
TSettingsManager* GUISettings();

// True while the laser driver runs on external sync: the oscillator module sets it from its
// external-sync field; the TCSPC start-up reads it on its own thread.
extern std::atomic<bool> GlobalExtSync;

}  // namespace vsk
