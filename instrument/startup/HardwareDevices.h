#pragma once
// The acquisition devices that the hardware start-up opens and keeps for the whole run: the
// active TCSPC device (connected in T3) and the confocal and galvo scanners, with the choice of
// the simulated devices in simulator mode, the simulator-initialisation event and the TCSPC
// channel settings that are applied at connect.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "devices/ScannerInterface.h"
#include "devices/TCSPCInterface.h"

namespace vsk {

// Start-up of the acquisition side, once the log is up: the device log sources, the simulator
// (with the switch "simulator") and its hook.
void AcquisitionDevicesStartup();

// The log outputs of the TCSPC devices and scanners: each line goes to the program log under
// the source "TCSPC" ("TCSPC Devices") or "Scanner" when the current level admits its severity.
void TCSPCLogEvent(TTCSPCSev Sev, const std::string& Msg);
void ScanLogEvent(TScanSev Sev, const std::string& Msg);
// Registers the two log sources and the outputs with the device interfaces.
void ConnectDeviceLogs();
// Closes the devices and ends the simulator (at shutdown).
void AcquisitionDevicesShutdown();

// The active devices; none when absent. The setters take ownership and free what was there; the
// simulator is linked anew to the TCSPC device and the scanner in use (the confocal scanner when
// there is one, else the galvo scanner) whenever one of them changes.
TTCSPCDevice* ActiveTCSPC();
void SetActiveTCSPC(std::unique_ptr<TTCSPCDevice> Device);
// Runs `Use` with the active TCSPC device, from any thread: the device is not replaced or freed
// until it returns. False, and nothing runs, without a device.
bool UseActiveTCSPC(const std::function<void(TTCSPCDevice&)>& Use);
TScanner* ConfocalScanner();
void SetConfocalScanner(std::unique_ptr<TScanner> Scanner);
TScanner* GalvoScanner();
void SetGalvoScanner(std::unique_ptr<TScanner> Scanner);
// Disconnects and frees the TCSPC device and both scanners (at shutdown).
void CloseTCSPCAndScanners();

// Called on the boot-up thread once the devices are opened, and again after the scanner was
// switched; the simulator hooks itself in here (InstallSimulatorInit).
extern std::function<bool()> OnSimulatorInit;
// Sets OnSimulatorInit to the simulator interface's InitDevices when the simulator runs.
void InstallSimulatorInit();
// Calls OnSimulatorInit when set; false otherwise.
bool RunSimulatorInit();

// The simulator's choice: the TCSPC entry whose serial number contains "simulator" and the
// scanner whose type identifier contains "simulator", letter case ignored; none when absent.
const TTCSPCEntry* FindSimulatorEntry(const TTCSPCList& List);
const TScannerEntry* FindSimulatorScanner(const TScannerList& List);
// The first scanner of the list that connects, none when none does. A replay scanner that takes
// the place of scanning hardware this way is announced in the scanner log.
std::unique_ptr<TScanner> ConnectFirstScanner(const TScannerList& List);

// The TCSPC channel settings (group "TCSPC" of the hardware settings store): per channel the
// trigger level (default 100, -100 for the sync input), edge, offset and dead time (default 0),
// and the offsets "TovaselOffset" (4000) and "ExtSyncOffset" (0).
struct TTCSPCSettings {
  uint64_t TriggerLevel = 0;
  uint64_t TriggerEdge = 0;
  uint64_t Offset = 0;
  uint64_t DeadTime = 0;
  uint64_t TovaselOffset = 0;
  uint64_t ExtSyncOffset = 0;
};
// The handles; all kNoSetting before the first connect.
const TTCSPCSettings& TCSPCSettings();

// Creates the entry's driver, connects it in T3, registers the TCSPC settings for its channels,
// applies the stored values and makes it the active TCSPC device. False with `Error` when the
// unit does not connect (the active device is then unchanged).
bool ConnectTCSPC(const TTCSPCEntry& Entry, std::string& Error);

}  // namespace vsk
