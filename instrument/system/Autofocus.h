#pragma once
// The hardware autofocus of the microscope body follows the objective: after the objective
// turret moved, the autofocus is given the entry of its own objective list that bears the same
// name, or, for an objective it does not list, the entry for the objective's immersion medium
// and magnification from the filter catalogue; that only logs.
//
// Switching the autofocus hands the Z axis over between it and the scanners: with a piezo
// scanner the autofocus drives the piezo controller's analog input; with the galvo scanner alone
// it works with a Z set point of its own, and when it is switched off the scanner's Z position
// takes over the autofocus's read-back. GUI thread only; the transactions run in the
// prepare-system window.

#include <string>

#include "instrument/model/Field.h"

namespace vsk {

class TSystem;

// Switches the autofocus on or off; true when it is in the requested state, else false with the
// reason in `Msg`. Switching off always succeeds once autofocus and scanner exist. Every attempt
// that reaches the device shows the outcome on the "Turn on" switch and raises
// System.OnAutofocusEnabled.
bool EnableAutofocus(TSystem& System, bool Enable, std::string& Msg);

// Called with the objective's position field after it changed; nothing for another field.
void SetAutofocus(TSystem& System, TField* AFld);
// The autofocus objective index for an objective of the catalogue that the autofocus does not
// list by name: -1 when none fits (`Known` false when the medium is none of air, water, oil).
int32_t AutofocusObjectiveFallback(const std::string& ObjectiveName, bool& Known);

}  // namespace vsk
