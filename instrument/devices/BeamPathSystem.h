#pragma once
// What the devices of the beam path ask of the system root above them: the rules that make the
// other devices follow a change (tube lens and pinhole after the iris, the pinhole LED as a
// shutter while a filter wheel turns, every shutter closed before the side port steps), and the
// lasers the root knows. The root of the instrument tree implements it; a tree without it (a
// device built on its own) simply has no rules to call.

#include <cstdint>
#include <string>
#include <vector>

#include "instrument/model/BDObj.h"

namespace vsk {

class TAutomationField;
class TField;

// A laser line: its wavelength in nm and the input channel it enters through (-1: none).
struct TBeamLaser {
  int32_t WL = -1;
  int32_t Channel = -1;
  bool operator==(const TBeamLaser&) const = default;
};

class TBeamPathSystem {
 public:
  virtual ~TBeamPathSystem() = default;

  // The tube lens and the pinhole follow the iris diameter, the lasers in use and the scanner.
  virtual void SetTubeLensAndPinhole(TField* AFld) = 0;
  // The motorised lens of the array detector follows scanner, objective and lasers.
  virtual void SetISMMotorizedLens() = 0;
  // A filter wheel is about to move (`AFld` its position) within the transaction: the pinhole
  // LED goes into the beam as a shutter.
  virtual void SetLEDShutter(TAutomationField* AFld, uint64_t TransactionHandle) = 0;
  // A filter wheel's position changed: the pinhole LED is restored once no move is pending.
  virtual void ResetLEDShutter(TField* AFld) = 0;
  // Closes every shutter of the tree in one transaction and waits for it.
  virtual void CloseShutter(TField* AFld) = 0;
  virtual void TogglePolControllerDefPos() = 0;
  // Re-applies the beam alignment of the lasers after a beam-path change.
  virtual void SetBeamAlign(TField* AFld) = 0;
  // The autofocus takes the objective that the turret's position field `AFld` now selects.
  virtual void SetAutofocus(TField* AFld) { (void)AFld; }

  // The nominal wavelengths of all laser assemblies, ascending.
  virtual std::vector<int32_t> BeamPathAllLaserWavelengths() = 0;
  // The lasers that are on, nominal wavelengths, ordered by wavelength then channel.
  virtual std::vector<TBeamLaser> BeamPathActiveLasers() = 0;
  // The name of the major-dichroic position the input channel was last aligned for; empty when
  // it was never aligned. Channels 0 to kAlignedDichroicChannels - 1 are recorded.
  virtual std::string AlignedDichroicPosition(int32_t Channel) = 0;
};

// The alignment record keeps the dichroic position of this many input channels.
inline constexpr int32_t kAlignedDichroicChannels = 3;

// The system root above the object (the topmost ancestor that is one); null when there is none.
inline TBeamPathSystem* BeamPathSystemOf(const TBDObj& Obj) {
  const auto& parents = Obj.ParentList();
  for (auto it = parents.rbegin(); it != parents.rend(); ++it)
    if (auto* system = dynamic_cast<TBeamPathSystem*>(*it)) return system;
  return nullptr;
}

}  // namespace vsk
