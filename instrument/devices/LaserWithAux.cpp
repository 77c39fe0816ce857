/*
 * Answers questions about one laser by forwarding them either to its laser assembly or to the
 * auxiliary channel of its external laser. The constructor used fixes which branch every getter
 * takes. Nothing is cached: each call walks the instrument tree again, and a missing link on the
 * way gives null or a substitute number.
 */
#include "instrument/devices/LaserWithAux.h"

#include <cmath>
#include <stdexcept>

#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/Polarisation.h"

namespace vsk {

TLaserWithAux::TLaserWithAux() {
  throw std::invalid_argument("Create without argument not supported");
}

TLaserWithAux::TLaserWithAux(TLaserAssembly* Assembly) : FLaserAssembly(Assembly) {}

// The flag, not the pointer, selects the branch, so a null container still makes an auxiliary
// laser, whose getters then answer null or -1.
TLaserWithAux::TLaserWithAux(TCustomLaserContainer* AuxContainer)
    : FAuxContainer(AuxContainer), FIsAuxLaser(true) {}

TContainer* TLaserWithAux::GetLink() const {
  if (FIsAuxLaser) return FAuxContainer;
  return FLaserAssembly;
}

TAttenuator* TLaserWithAux::GetAttenuator() const {
  if (!FIsAuxLaser) return FLaserAssembly != nullptr ? FLaserAssembly->GetAttenuator() : nullptr;
  TAuxChannel* channel = FAuxContainer != nullptr ? FAuxContainer->GetAUXChannel() : nullptr;
  return channel != nullptr ? channel->GetAttenuator() : nullptr;
}

TShutter* TLaserWithAux::GetShutter() const {
  if (!FIsAuxLaser) return FLaserAssembly != nullptr ? FLaserAssembly->GetShutter() : nullptr;
  TAuxChannel* channel = FAuxContainer != nullptr ? FAuxContainer->GetAUXChannel() : nullptr;
  return channel != nullptr ? channel->GetShutter() : nullptr;
}

int32_t TLaserWithAux::GetInputChanIndex() const {
  if (!FIsAuxLaser) {
    TLCU* unit = FLaserAssembly != nullptr ? FLaserAssembly->GetLCU() : nullptr;
    return unit != nullptr ? unit->GetLCUIndex() : -1;
  }
  TAuxChannel* channel = FAuxContainer != nullptr ? FAuxContainer->GetAUXChannel() : nullptr;
  return channel != nullptr ? channel->GetInputChannelIndex() : -1;
}

int32_t TLaserWithAux::Wavelength(TWavelengthType WLtype) const {
  // Without an assembly the answer is 0, while the auxiliary branch below reports a missing laser
  // or field as -1.
  if (!FIsAuxLaser) return FLaserAssembly != nullptr ? FLaserAssembly->Wavelength(WLtype) : 0;
  TCustomLaser* laser = FAuxContainer != nullptr ? FAuxContainer->GetCustomLaser() : nullptr;
  TAUXWavelength* field = laser != nullptr ? laser->GetWavelength() : nullptr;
  if (field == nullptr) return -1;
  const double value = FieldNumber(field);
  // NaN has to be caught first, because lround has no defined result for it. A field value of
  // 487.6 gives 488.
  return std::isnan(value) ? -1 : static_cast<int32_t>(std::lround(value));
}

}  // namespace vsk
