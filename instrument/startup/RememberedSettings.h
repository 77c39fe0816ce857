#pragma once
// Device settings the hardware module remembers across runs in the hardware settings store,
// which the device-control library does not keep: the objective in use ("Objective"/"Position"),
// the two external lasers ("ExternalLaser1" and "ExternalLaser2": "Wavelength", default 780, and
// "Enabled", default false) and the lens of the detector array ("LensGRX23"/"Position"). They
// are applied once by the start-up and stored at program end. Settings of a device the
// configuration lacks are not even registered. GUI thread.

#include <cstdint>

namespace vsk {

class TDevice;

void RestoreExtLaserSettings();
void RestoreISMLensSettings();
void UpdateObjective();
void UpdateExtLaser(int32_t Idx);
void UpdateISMLens();

// The handle of "Objective"/"Position", registered on first use; kNoSetting without store.
uint64_t ObjectiveSetting();

// The lens device of the detector array: in each detector group the first array assembly's
// lens; a later group replaces an earlier one. Null without.
TDevice* FindISMLens();

}  // namespace vsk
