#pragma once
// One excitation laser seen alike whether it is a laser assembly of a laser coupling unit or an
// external laser on an auxiliary input channel: its wavelength, input channel, shutter and
// attenuator, for the laser selection, alignment and calibration. It points into the instrument
// tree and owns nothing there.

#include <cstdint>

#include "instrument/devices/LaserDevices.h"

namespace vsk {

class TAttenuator;
class TContainer;
class TCustomLaserContainer;
class TLaserAssembly;
class TShutter;

class TLaserWithAux {
 public:
  // A laser needs one or the other: throws std::invalid_argument "Create without argument not
  // supported".
  TLaserWithAux();
  explicit TLaserWithAux(TLaserAssembly* Assembly);
  explicit TLaserWithAux(TCustomLaserContainer* AuxContainer);

  bool IsAuxLaser() const { return FIsAuxLaser; }
  // The assembly, or the external laser's container.
  TContainer* GetLink() const;
  // The assembly's attenuator, or the auxiliary channel's polarisation attenuator.
  TAttenuator* GetAttenuator() const;
  // The shutter of the assembly's laser coupling unit, or the auxiliary channel's shutter.
  TShutter* GetShutter() const;
  // The index of the assembly's laser coupling unit, or the auxiliary channel's input-channel
  // index; -1 when the tree lacks it.
  int32_t GetInputChanIndex() const;
  // The assembly's wavelength of that kind, or the external laser's wavelength field as an
  // integer (-1 without laser or field).
  int32_t Wavelength(TWavelengthType WLtype) const;

 private:
  TLaserAssembly* FLaserAssembly = nullptr;
  TCustomLaserContainer* FAuxContainer = nullptr;
  bool FIsAuxLaser = false;
};

}  // namespace vsk
