/*
 * Moves calibrations between the hardware settings store and the devices, keyed by the name of the
 * objective in use. InitCalibration has to run once the store exists: it registers the entries,
 * hooks SetCalibration to objective changes and applies both kinds of settings. SetCalibration and
 * SetPIScanner go from store to device, SaveCalibSettingsFromCamera and SavePISettings go the
 * other way. A missing store, device or objective name makes the step concerned do nothing.
 */
#include "instrument/startup/ScanCamCalibration.h"

#include <memory>

#include "devices/CameraInterface.h"
#include "devices/ScanCamCalib.h"
#include "devices/ScannerTovasel.h"
#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/ObjectiveCameras.h"
#include "instrument/model/DVDCDeviceList.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/System.h"

namespace vsk {

namespace {

constexpr char kScannerGroup[] = "Scanner";

// Looked up by name in the store of now, so a new store (a new run, a test) starts afresh.
uint64_t Handle(const char* Group, const char* Name) {
  TSettingsManager* store = HardwareSettings();
  return store != nullptr ? store->GetSettingsHandle(Group, Name) : kNoSetting;
}

// Null when there is no store, when the entry is not registered, or when the stored object is of
// another type.
template <class TSet>
TSet* SetOf(const char* Group) {
  const uint64_t handle = Handle(Group, "Calibrations");
  return handle != kNoSetting ? dynamic_cast<TSet*>(HardwareSettings()->GetSettingsObject(handle)) : nullptr;
}

// An entry that is already registered is left alone, so a repeated InitCalibration does not
// replace a loaded set with an empty one.
template <class TSet>
void RegisterSet(TSettingsManager& Store, const char* Group) {
  if (Handle(Group, "Calibrations") != kNoSetting) return;
  std::unique_ptr<TSettingsClass> set = std::make_unique<TSet>();
  Store.RegisterSettingsObject(Group, "Calibrations", set);
}

TObjective* Objective() {
  TDVAI* dvai = DVAI();
  TMicBody* body = dvai != nullptr ? dvai->System().GetMicBody() : nullptr;
  return body != nullptr ? body->GetObjective() : nullptr;
}

// Both logged and shown, because the device goes on working with values that belong to another
// objective.
void WarnNoEntry(const std::string& What, const std::string& Objective) {
  const std::string text = "No " + What + " calibration for objective \"" + Objective +
                           "\": the previous objective's calibration stays in use.";
  LogWarn(GUILogSource(), text);
  ShowMainMessage(hmtWarning, kMsgCalibrationSet, text, 10);
}

}  // namespace

TCamCalibSetting* CamCalibSetting() {
  return SetOf<TCamCalibSetting>("Camera");
}

TScannerCalibSetting* ScannerCalibSetting() {
  return SetOf<TScannerCalibSetting>(kScannerGroup);
}

bool CurrentObjectiveName(std::string& Name) {
  TObjective* objective = Objective();
  TPosition* position = objective != nullptr ? objective->GetPosition() : nullptr;
  if (position == nullptr) return false;
  // The turret position serves as the index into the device's list of position names.
  const auto index = static_cast<int32_t>(FieldNumber(position));
  const std::string device = objective->GetDBDeviceName();
  if (GDVDCDeviceList.GetFieldByName(device, "PositionNames") != nullptr)
    return DVDC_GetValueAsString(device, "PositionNames", index, Name) == 0;
  // A database that names the turret's positions in another field: the one the configuration
  // binds as the objective's position names.
  Name = objective->GetCurrentPositionString();
  return !Name.empty();
}

void InitCalibration() {
  TSettingsManager* store = HardwareSettings();
  if (store == nullptr) return;
  // Registration comes before the two calls at the end, which read these entries.
  RegisterSet<TCamCalibSetting>(*store, "Camera");
  RegisterSet<TScannerCalibSetting>(*store, kScannerGroup);
  if (Handle(kScannerGroup, "PointAddWaitTime") == kNoSetting)
    store->RegisterFloat(kScannerGroup, "PointAddWaitTime", 2);
  if (Handle(kScannerGroup, "PIInvertY") == kNoSetting) store->RegisterBool(kScannerGroup, "PIInvertY", true);
  if (Handle(kScannerGroup, "PIInvertZ") == kNoSetting) store->RegisterBool(kScannerGroup, "PIInvertZ", true);
  // Assigned rather than added, so running InitCalibration again does not make one objective
  // change apply the calibration twice.
  OnObjectiveChanged = [] { SetCalibration(); };
  SetPIScanner();
  SetCalibration();
}

void SetCalibration() {
  std::string name;
  // Without a name no entry can be chosen, so both devices keep what they have and no warning
  // appears.
  if (!CurrentObjectiveName(name)) return;
  // Camera and scanner are handled independently: a missing camera or a missing entry for it does
  // not keep the scanner from getting its own.
  if (TCamera* camera = BootCameras().SideportCamera; camera != nullptr)
    if (TCamCalibSetting* set = CamCalibSetting()) {
      if (const TCamCalib* entry = set->GetCalibByName(name))
        camera->Calibration().Assign(entry);
      else
        WarnNoEntry("camera", name);
    }
  // Other kinds of galvo scanner fail the cast and are skipped.
  if (auto* tovasel = dynamic_cast<TTovaselScanner*>(GalvoScanner()))
    if (TScannerCalibSetting* set = ScannerCalibSetting()) {
      if (const TScanCalib* entry = set->GetCalibByName(name))
        tovasel->SetNewCalibration(entry);
      else
        WarnNoEntry("scanner", name);
    }
}

void SaveCalibSettingsFromCamera() {
  if (Objective() == nullptr) return;
  std::string name;
  TCamera* camera = BootCameras().SideportCamera;
  TCamCalibSetting* set = CamCalibSetting();
  // Everything is checked before an entry is created, so a failed call leaves no empty calibration
  // in the set.
  if (!CurrentObjectiveName(name) || camera == nullptr || set == nullptr) return;
  TCamCalib* entry = set->GetCalibByName(name);
  // The first save for an objective adds an entry under its name; later saves overwrite that
  // entry, so the set does not gather duplicates.
  if (entry == nullptr) {
    entry = set->CamCalibs.emplace_back(std::make_unique<TCamCalib>()).get();
    entry->ObjectiveName = name;
  }
  entry->Assign(&camera->Calibration());
  // A calibration is work of its own: it is kept at once, not only when the program ends.
  if (TSettingsManager* store = HardwareSettings(); store != nullptr && !store->SaveSettings())
    LogError(GUILogSource(), "Could not save the camera calibration: " + store->LastError());
}

// The fallbacks passed here, true, true and 2, repeat the defaults registered in InitCalibration;
// change them together.
void SetPIScanner() {
  TScanner* piezo = PiezoScanner();
  TSettingsManager* store = HardwareSettings();
  if (piezo == nullptr || store == nullptr) return;
  TConfigParameter& parameters = piezo->ConfigParameter();
  parameters.SetBoolValue("InvertY", store->GetBool(Handle(kScannerGroup, "PIInvertY"), true));
  parameters.SetBoolValue("InvertZ", store->GetBool(Handle(kScannerGroup, "PIInvertZ"), true));
  parameters.SetFloatValue("AdditionalWaitingTime",
                           static_cast<float>(store->GetFloat(Handle(kScannerGroup, "PointAddWaitTime"), 2)));
}

// Takes back the two inversions but not the waiting time, and changes the store's values without
// saving the file itself.
void SavePISettings() {
  TScanner* piezo = PiezoScanner();
  TSettingsManager* store = HardwareSettings();
  if (piezo == nullptr || store == nullptr) return;
  const TConfigParameter& parameters = piezo->ConfigParameter();
  for (const char* name : {"Y", "Z"}) {
    // Builds "PIInvertY" and "PIInvertZ" for the store; the scanner's own parameters are called
    // "InvertY" and "InvertZ". The stored value is passed as the fallback for the parameter.
    const uint64_t handle = Handle(kScannerGroup, (std::string("PIInvert") + name).c_str());
    store->SetBool(handle,
                   parameters.GetBoolValue(std::string("Invert") + name, store->GetBool(handle, true)));
  }
}

}  // namespace vsk
