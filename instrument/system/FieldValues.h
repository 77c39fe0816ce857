#pragma once
// The rules of the field-value document that the instrument object applies (the operations
// themselves are TDVAI's, DVAI.h).

#include "instrument/model/BDObj.h"

namespace vsk {

// "LastKnownGood.xml" of the data folder: the instrument's state when the program last closed.
inline constexpr char kLastKnownGoodFileName[] = "LastKnownGood.xml";

// Whether a normal load leaves the field of the device alone (lasers, shutters, safety devices,
// alignment actuators and others; fewer when the values come from user settings).
bool ExcludedFromLoad(const TBDObj& Device, const TBDObj& Field, bool FromNode);
// Whether a load after the hardware was initialised applies the field: side port and slip
// mirror positions, the oscillator's external sync, the polarisation attenuator's intensity.
bool AppliedByExclusiveLoad(const TBDObj& Device, const TBDObj& Field);
// The first field of `Device` of class T or a subclass; null without one (or without device).
template <class T>
T* FirstFieldOf(TBDObj* Device) {
  if (Device == nullptr) return nullptr;
  for (int32_t i = 0; i < Device->ChildCount(); ++i)
    if (auto* field = dynamic_cast<T*>(Device->GetChildByIdx(i))) return field;
  return nullptr;
}

}  // namespace vsk
