/*
 * Carries a few device states between the live instrument and the hardware settings store, so that
 * they survive a restart. The Restore functions write stored values to the devices, and the Update
 * functions store what the devices hold now. Both directions register a setting on first use with
 * the same group, name and default, so either may run first, but the store must have been created.
 * A missing store, device or field is passed over silently.
 */
#include "instrument/startup/RememberedSettings.h"

#include <string>

#include "foundation/SettingsManager.h"
#include "instrument/automation/AutomationDevice.h"
#include "instrument/automation/AutomationField.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/DVAI.h"

namespace vsk {

namespace {

constexpr uint32_t kLensWaitMs = 60000;

// Looked up anew on each call and not cached, because the pointer refers into the object that
// DVAI() returns and must not outlive it.
TSystem* Root() {
  return DVAI() != nullptr ? &DVAI()->System() : nullptr;
}

// Indexes count from 0 and group names from 1: index 0 gives "ExternalLaser1". The text is the key
// to the stored values, so changing it would cut the link to those already saved.
std::string ExtLaserGroup(int32_t Idx) {
  return "ExternalLaser" + std::to_string(Idx + 1);
}

TCustomLaser* ExtLaser(int32_t Idx) {
  TSystem* system = Root();
  TCustomLaserContainer* container = system != nullptr ? system->GetCustomLaserByIdx(Idx) : nullptr;
  return container != nullptr ? container->GetCustomLaser() : nullptr;
}

// The device's first field of exactly class TPosition.
TField* PositionField(TDevice& Device) {
  for (int32_t i = 0; i < Device.FieldCount(); ++i)
    if (TField* field = Device.GetFieldByIdx(i); field != nullptr && field->ClassName() == "TPosition") return field;
  return nullptr;
}

// Fractions are cut off toward zero, not rounded: 780.9 becomes 780. A value that is neither a
// number nor a bool becomes 0.
int64_t AsInteger(const TVariant& Value) {
  if (const auto* i = std::get_if<int64_t>(&Value)) return *i;
  if (const auto* d = std::get_if<double>(&Value)) return static_cast<int64_t>(*d);
  if (const auto* b = std::get_if<bool>(&Value)) return *b ? 1 : 0;
  return 0;
}

// The setting's handle, registered on first use (a second registration is refused).
uint64_t IntSetting(TSettingsManager& Store, const std::string& Group, const std::string& Name, int64_t Default) {
  const uint64_t handle = Store.GetSettingsHandle(Group, Name);
  return handle != kNoSetting ? handle : Store.RegisterInteger(Group, Name, Default);
}
uint64_t BoolSetting(TSettingsManager& Store, const std::string& Group, const std::string& Name, bool Default) {
  const uint64_t handle = Store.GetSettingsHandle(Group, Name);
  return handle != kNoSetting ? handle : Store.RegisterBool(Group, Name, Default);
}

}  // namespace

// Gives kNoSetting while there is no store, so callers must check for it before they use the
// handle.
uint64_t ObjectiveSetting() {
  TSettingsManager* store = HardwareSettings();
  return store != nullptr ? IntSetting(*store, "Objective", "Position", 0) : kNoSetting;
}

// Searches each detector group for its first TGRX23ArrayAssembly and takes the first TISMLensBase
// device in it. The search goes on through the remaining groups, so a later find replaces an
// earlier one: with lenses in groups 0 and 2, the one in group 2 is returned. Null when there is
// none.
TDevice* FindISMLens() {
  TSystem* system = Root();
  TMOU* mou = system != nullptr ? system->GetMOU() : nullptr;
  TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  if (detection == nullptr) return nullptr;
  TDevice* lens = nullptr;
  for (int32_t g = 0; g < detection->GetDetectorGroupCount(); ++g) {
    TDetectorGroup* group = detection->GetDetectorGroupByIdx(g);
    // The group test stands in the loop condition, so a null group is skipped without being
    // touched.
    for (int32_t a = 0; group != nullptr && a < group->GetDetectorAssemblyCount(); ++a) {
      TDetectorAssembly* assembly = group->GetDetectorAssemblyByIdx(a);
      if (dynamic_cast<TGRX23ArrayAssembly*>(assembly) == nullptr) continue;
      for (TDevice* device : assembly->DeviceList())
        if (dynamic_cast<TISMLensBase*>(device) != nullptr) {
          lens = device;
          break;
        }
      // Ends the search of this group even when the assembly held no lens; a lens found in an
      // earlier group is then kept.
      break;
    }
  }
  return lens;
}

void RestoreExtLaserSettings() {
  TSettingsManager* store = HardwareSettings();
  if (store == nullptr) return;
  // Covers indexes 0 and 1, the groups "ExternalLaser1" and "ExternalLaser2". An absent laser is
  // skipped before its settings are registered, so it adds no entries to the store.
  for (int32_t idx = 0; idx < 2; ++idx) {
    TCustomLaser* laser = ExtLaser(idx);
    if (laser == nullptr) continue;
    const uint64_t wl = IntSetting(*store, ExtLaserGroup(idx), "Wavelength", 780);
    const uint64_t enabled = BoolSetting(*store, ExtLaserGroup(idx), "Enabled", false);
    // The wavelength is set before the enabled state. Newly registered settings give 780 and
    // disabled, so a laser without saved values is not switched on here.
    if (TField* field = laser->GetWavelength()) field->SetValue(TVariant(store->GetInteger(wl, 780)), 0);
    laser->SetEnabled(store->GetBool(enabled, false));
  }
}

void UpdateExtLaser(int32_t Idx) {
  TSettingsManager* store = HardwareSettings();
  TCustomLaser* laser = ExtLaser(Idx);
  if (store == nullptr || laser == nullptr) return;
  // A laser without a wavelength field still gets its enabled state saved below.
  if (TField* field = laser->GetWavelength())
    store->SetInteger(IntSetting(*store, ExtLaserGroup(Idx), "Wavelength", 780), AsInteger(field->GetValue(-1)));
  store->SetBool(BoolSetting(*store, ExtLaserGroup(Idx), "Enabled", false), laser->Enabled());
}

void RestoreISMLensSettings() {
  TSettingsManager* store = HardwareSettings();
  TDevice* lens = FindISMLens();
  if (store == nullptr || lens == nullptr) return;
  const uint64_t handle = IntSetting(*store, "LensGRX23", "Position", 0);
  // Unlike the laser wavelength, which is only set, the lens position is set with a wait limited
  // to 60000 ms, so the caller may be held up for as long as a minute.
  if (TField* field = PositionField(*lens)) field->SetValueAndWait(TVariant(store->GetInteger(handle, 0)), kLensWaitMs);
}

void UpdateISMLens() {
  TSettingsManager* store = HardwareSettings();
  TDevice* lens = FindISMLens();
  TField* field = lens != nullptr ? PositionField(*lens) : nullptr;
  // A null field stands for a missing lens as well as for a lens without a position field; the
  // stored position then stays as it was.
  if (store == nullptr || field == nullptr) return;
  store->SetInteger(IntSetting(*store, "LensGRX23", "Position", 0), AsInteger(field->GetValue(-1)));
}

void UpdateObjective() {
  TSettingsManager* store = HardwareSettings();
  TSystem* system = Root();
  TMicBody* body = system != nullptr ? system->GetMicBody() : nullptr;
  TObjective* objective = body != nullptr ? body->GetObjective() : nullptr;
  // Uses the same group, name and default as ObjectiveSetting, so both reach one setting. Without
  // a position field nothing is written, which keeps the last known objective.
  if (store != nullptr && objective != nullptr && objective->GetPosition() != nullptr)
    store->SetInteger(IntSetting(*store, "Objective", "Position", 0),
                      AsInteger(objective->GetPosition()->GetValue(-1)));
  // The camera and scanner calibration of the objective is applied by the calibration tools.
}

}  // namespace vsk
