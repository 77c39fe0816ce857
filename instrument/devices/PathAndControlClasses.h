#pragma once
// The class table entries of the device classes of the detection path, the control and safety
// units, the external lasers, the stage, focus, lens and camera devices, the ISM lenses and the
// polarisation devices, with the fields they find by class.

#include "instrument/model/BDClassTable.h"

namespace vsk {

// Adds those classes; a name already in the table keeps its class.
void AddPathAndControlClasses(TBDClassTable& Table);

}  // namespace vsk
