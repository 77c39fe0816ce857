#pragma once
// The hardware autofocus of the microscope body follows the objective: after the objective
// turret moved, the autofocus is given the entry of its own objective list that bears the same
// name, or, for an objective it does not list, the entry for the objective's immersion medium
// and magnification from the filter catalogue. GUI thread only; it only logs.

#include <string>

#include "instrument/model/Field.h"

namespace vsk {

class TSystem;

// Called with the objective's position field after it changed; nothing for another field.
void SetAutofocus(TSystem& System, TField* AFld);
// The autofocus objective index for an objective of the catalogue that the autofocus does not
// list by name: -1 when none fits (`Known` false when the medium is none of air, water, oil).
int32_t AutofocusObjectiveFallback(const std::string& ObjectiveName, bool& Known);

}  // namespace vsk
