#pragma once
// The classes of the instrument tree that a configuration names, beyond the model's core and the
// automation layer: the laser devices and units (LaserDevices.h, InstrumentUnits.h), the
// beam-path devices (PinholeIris.h, BeamSwitches.h, BeamPathDevices.h), the detection path,
// safety, stage, lens and polarisation devices, the laser driver's modules, the power devices,
// the objective and the cameras, and the device and field classes whose behaviour is still the
// base's. Those keep every attribute of their element and write it back, so that loading and saving a
// configuration loses nothing, and differ by class, so that the units find them by exact class.

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/BeamSwitches.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/ISMLens.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/KeepAttributes.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserDriverModules.h"
#include "instrument/devices/ObjectiveCameras.h"
#include "instrument/devices/PathDeviceClasses.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/devices/Polarisation.h"
#include "instrument/devices/PowerDevices.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/devices/StageDevices.h"
#include "instrument/model/BDClassTable.h"

namespace vsk {

#define VSK_KEEPING_CLASS(Name, Base)             \
  class Name : public TKeepAttributes<Base> {     \
   public:                                        \
    using TKeepAttributes<Base>::TKeepAttributes; \
  };
// A class that differs from its base by class only.
#define VSK_DERIVED_CLASS(Name, Base) \
  class Name : public Base {          \
   public:                            \
    using Base::Base;                 \
  };

// Devices.
VSK_KEEPING_CLASS(TEpiIllumination, TEnabledDevice)

// Containers that are still plain containers.

#undef VSK_KEEPING_CLASS
#undef VSK_DERIVED_CLASS

// The names of the configuration's classes, in lookup order (139).
extern const char* const kInstrumentClassNames[139];
// The index of the name in kInstrumentClassNames (exact letter case), -1 when it is none of them.
int32_t GetBDObjClassIdx(std::string_view Name);

// Adds every class of the instrument tree: the model's core, the automation layer and the
// instrument's device, field and unit classes.
void AddInstrumentClasses(TBDClassTable& Table);
// The program's class table, filled on first use.
const TBDClassTable& InstrumentClassTable();

}  // namespace vsk
