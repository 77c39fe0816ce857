#pragma once
// What the laser editor of the block diagram asks of the laser power measurement: the dialogs
// that measure the lasers' powers. The calibration layer, above the block diagram's windows,
// implements them in the procedures it makes for the system (TSystem::MakePowerMeasurement and
// MakePowerMeasurementAUX); the editor finds them on those procedures.

#include <vector>

#include "instrument/devices/ExternalLasers.h"

namespace vsk {

// The internal lasers of the list measured in the modal dialog; returns once it has closed, the
// list's entries updated.
class TLaserPowerDialog {
 public:
  virtual ~TLaserPowerDialog() = default;
  virtual void ShowLaserPowerDlg(TLaserPowerList& List) = 0;
};

// The external lasers of the list measured in the modal dialog, their powers (µW, -1 for not
// measured) one per entry.
class TCustomLaserPowerDialog {
 public:
  virtual ~TCustomLaserPowerDialog() = default;
  virtual void ShowLaserPowerDlg(const std::vector<TCustomLaser*>& List, std::vector<double>& Powers) = 0;
};

}  // namespace vsk
