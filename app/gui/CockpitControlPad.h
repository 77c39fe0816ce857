#pragma once
// The cockpit offered to the measurement frames as their control pad (ui/measurement/gui/
// ControlPad.h): the frames bind their starts and z to it, keep its assignments with their user
// settings, draw it and show or disable its window. GUI thread only.

namespace vsk {

class TCockpit;

// Installs `Cockpit` as the frames' control pad; null takes it away again.
void InstallCockpitControlPad(TCockpit* Cockpit);

}  // namespace vsk
