#include "instrument/startup/HardwareDevices.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "devices/FakeScanner.h"
#include "devices/SimulatorInterface.h"
#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "foundation/SettingsManager.h"
#include "instrument/startup/HardwareUnit.h"

namespace vsk {

std::function<bool()> OnSimulatorInit;

namespace {

std::unique_ptr<TTCSPCDevice> GTCSPC;
std::unique_ptr<TScanner> GConfocalScanner;
std::unique_ptr<TScanner> GGalvoScanner;
TTCSPCSettings GSettings{kNoSetting, kNoSetting, kNoSetting, kNoSetting, kNoSetting, kNoSetting};

constexpr const char* kGroup = "TCSPC";

// The boot's tasks set their devices from threads of their own, and each change relinks the
// simulator to all of them.
std::mutex GDevicesLock;
// Held shared by a worker that uses the active TCSPC device off the GUI thread, and exclusively
// while that device is replaced and freed: a device in use is never freed under its user.
std::shared_mutex GTCSPCInUse;

uint64_t GTCSPCLogSource = 0;
uint64_t GScanLogSource = 0;

// The device interfaces number their severities debug 0 to error 3.
void WriteDeviceLine(uint64_t source, uint8_t sev, const std::string& text) {
  switch (sev) {
    case 0:
      LogDebug(source, text);
      break;
    case 1:
      LogInfo(source, text);
      break;
    case 2:
      LogWarn(source, text);
      break;
    default:
      LogError(source, text);
      break;
  }
}

bool ContainsSimulator(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("simulator") != std::string::npos;
}

// An integer array of one element per channel; a new array takes `firstValue` for channel 0.
uint64_t RegisterChannelArray(TSettingsManager& store, const char* name, int64_t defaultValue,
                              int64_t firstValue, int32_t channels) {
  uint64_t handle = store.GetSettingsHandle(kGroup, name);
  if (handle == kNoSetting) {
    std::unique_ptr<TSettingsClass> array = std::make_unique<TIntArraySetting>(defaultValue);
    handle = store.RegisterSettingsObject(kGroup, name, array);
  }
  auto* array = dynamic_cast<TIntArraySetting*>(store.GetSettingsObject(handle));
  if (array == nullptr) return kNoSetting;
  if (array->GetNumValues() == 0) array->SetValues(0, firstValue);
  array->SetNumValues(channels);
  return handle;
}

// The store refuses a second registration: a unit connected again keeps the setting it has.
uint64_t RegisterIntegerOnce(TSettingsManager& store, const char* name, int64_t defaultValue) {
  const uint64_t handle = store.GetSettingsHandle(kGroup, name);
  return handle != kNoSetting ? handle : store.RegisterInteger(kGroup, name, defaultValue);
}

int64_t ChannelValue(TSettingsManager& store, uint64_t handle, int32_t channel, int64_t fallback) {
  auto* array = dynamic_cast<TIntArraySetting*>(store.GetSettingsObject(handle));
  return array ? array->GetValues(channel) : fallback;
}

void ApplyTCSPCSettings(TTCSPCDevice& device) {
  TSettingsManager* store = HardwareSettings();
  if (store == nullptr) return;
  const int32_t n = device.GetNumChannels();
  GSettings.TriggerLevel = RegisterChannelArray(*store, "TriggerLevel", 100, -100, n);
  GSettings.TriggerEdge = RegisterChannelArray(*store, "TriggerEdge", 0, 0, n);
  GSettings.Offset = RegisterChannelArray(*store, "Offset", 0, 0, n);
  GSettings.DeadTime = RegisterChannelArray(*store, "DeadTime", 0, 0, n);
  GSettings.TovaselOffset = RegisterIntegerOnce(*store, "TovaselOffset", 4000);
  GSettings.ExtSyncOffset = RegisterIntegerOnce(*store, "ExtSyncOffset", 0);
  for (int32_t i = 0; i < n; ++i) {
    TTCSPCChannel& ch = *device.Channel(i);
    if (ch.ChannelProperties().Contains(cpHasLevelTrigger)) {
      ch.SetValue(paTriggerLevel, ChannelValue(*store, GSettings.TriggerLevel, i, ch.TriggerLevel()));
      ch.SetValue(paTriggerEdge, ChannelValue(*store, GSettings.TriggerEdge, i, ch.TriggerEdgeRising()));
    }
    // Under external sync the sync input takes the stored external-sync offset.
    ch.SetValue(paChanOffset, i == 0 && GlobalExtSync
                                  ? store->GetInteger(GSettings.ExtSyncOffset, 0)
                                  : ChannelValue(*store, GSettings.Offset, i, ch.Offset()));
    if (ch.ChannelProperties().Contains(cpHasDeadTime))
      ch.SetValue(paDeadTime, ChannelValue(*store, GSettings.DeadTime, i, ch.DeadTime()));
  }
}

// The scanner in use: the confocal (piezo) scanner when there is one, else the galvo scanner.
TScanner* ScannerInUse() {
  return GConfocalScanner ? GConfocalScanner.get() : GGalvoScanner.get();
}

// The simulator keeps plain links to the active devices: it must never hold one that is gone.
// Called with GDevicesLock held.
void RelinkSimulator() {
  if (TSimulatorInterface* sim = SimulatorInterface()) sim->InitDevices(GTCSPC.get(), ScannerInUse());
}

// Puts `device` in `slot` and relinks the simulator; the device it replaces goes only after that.
template <class TDeviceClass>
void Replace(std::unique_ptr<TDeviceClass>& slot, std::unique_ptr<TDeviceClass> device) {
  std::unique_ptr<TDeviceClass> old;
  {
    std::lock_guard lock(GDevicesLock);
    old = std::exchange(slot, std::move(device));
    RelinkSimulator();
  }
}

}  // namespace

void TCSPCLogEvent(TTCSPCSev Sev, const std::string& Msg) {
  WriteDeviceLine(GTCSPCLogSource, Sev, Msg);
}

void ScanLogEvent(TScanSev Sev, const std::string& Msg) {
  WriteDeviceLine(GScanLogSource, Sev, Msg);
}

void ConnectDeviceLogs() {
  DVDC_RegisterLogSource("TCSPC", "TCSPC Devices", GTCSPCLogSource);
  DVDC_RegisterLogSource("Scanner", "Scanner", GScanLogSource);
  RegisterTCSPCLogOutput(TCSPCLogEvent);
  RegisterScanLogOutput(ScanLogEvent);
}

void AcquisitionDevicesStartup() {
  ConnectDeviceLogs();
  SimulatorStartup(SimulatorSwitch());
  InstallSimulatorInit();
}

void AcquisitionDevicesShutdown() {
  CloseTCSPCAndScanners();
  OnSimulatorInit = nullptr;
  SimulatorShutdown();
  ClearFakeScanner();
}

TTCSPCDevice* ActiveTCSPC() {
  return GTCSPC.get();
}
void SetActiveTCSPC(std::unique_ptr<TTCSPCDevice> Device) {
  std::unique_lock inUse(GTCSPCInUse);
  Replace(GTCSPC, std::move(Device));
}
bool UseActiveTCSPC(const std::function<void(TTCSPCDevice&)>& Use) {
  std::shared_lock inUse(GTCSPCInUse);
  TTCSPCDevice* device = nullptr;
  {
    std::lock_guard lock(GDevicesLock);
    device = GTCSPC.get();
  }
  if (device == nullptr) return false;
  Use(*device);
  return true;
}
TScanner* ConfocalScanner() {
  return GConfocalScanner.get();
}
void SetConfocalScanner(std::unique_ptr<TScanner> Scanner) {
  Replace(GConfocalScanner, std::move(Scanner));
}
TScanner* GalvoScanner() {
  return GGalvoScanner.get();
}
void SetGalvoScanner(std::unique_ptr<TScanner> Scanner) {
  Replace(GGalvoScanner, std::move(Scanner));
}

void CloseTCSPCAndScanners() {
  {
    std::unique_lock inUse(GTCSPCInUse);
    Replace(GTCSPC, {});
  }
  Replace(GConfocalScanner, {});
  Replace(GGalvoScanner, {});
}

void InstallSimulatorInit() {
  if (SimulatorInterface() == nullptr) return;
  OnSimulatorInit = [] {
    std::lock_guard lock(GDevicesLock);
    TSimulatorInterface* sim = SimulatorInterface();
    return sim != nullptr && sim->InitDevices(GTCSPC.get(), ScannerInUse());
  };
}

bool RunSimulatorInit() {
  return OnSimulatorInit ? OnSimulatorInit() : false;
}

const TTCSPCEntry* FindSimulatorEntry(const TTCSPCList& List) {
  for (const TTCSPCEntry& e : List)
    if (ContainsSimulator(e.Serial)) return &e;
  return nullptr;
}

const TScannerEntry* FindSimulatorScanner(const TScannerList& List) {
  for (const TScannerEntry& e : List)
    if (e.FClass && ContainsSimulator(e.FClass->ScannerTypeIdent())) return &e;
  return nullptr;
}

std::unique_ptr<TScanner> ConnectFirstScanner(const TScannerList& List) {
  for (const TScannerEntry& e : List) {
    if (e.FClass == nullptr) continue;
    std::unique_ptr<TScanner> scanner = e.FClass->Create();
    if (!scanner->Connect(e.ConnectIdent)) continue;
    if (scanner->ScannerTypeIdent() == "Fake Scanner")
      ScanLogOut(ssWarn, "No scanner hardware connected: the replay scanner " + e.ConnectIdent +
                             " stands in and moves nothing");
    return scanner;
  }
  return nullptr;
}

const TTCSPCSettings& TCSPCSettings() {
  return GSettings;
}

bool ConnectTCSPC(const TTCSPCEntry& Entry, std::string& Error) {
  if (Entry.FClass == nullptr) {
    Error = "No TCSPC driver class";
    return false;
  }
  std::unique_ptr<TTCSPCDevice> device = Entry.FClass->Create();
  if (!device->Connect(Entry.DevIdx, T3)) {
    Error = device->LastError();
    return false;
  }
  ApplyTCSPCSettings(*device);
  SetActiveTCSPC(std::move(device));
  return true;
}

}  // namespace vsk
