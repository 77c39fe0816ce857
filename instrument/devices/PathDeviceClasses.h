#pragma once
// The devices of the beam path that the detection path holds and finds by class: shutters,
// filter and dichroic wheels, lamps with their brightness. Their own behaviour is that of the
// automation layer's bases; the detection classes only look them up.

#include "instrument/automation/WheelDevices.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/KeepAttributes.h"

namespace vsk {

class TBrightness : public TKeepAttributes<TAutomationField> {
 public:
  using TKeepAttributes<TAutomationField>::TKeepAttributes;
};

class TShutter : public TKeepAttributes<TEnabledDevice> {
 public:
  using TKeepAttributes<TEnabledDevice>::TKeepAttributes;
};

class TFilterWheel : public TKeepAttributes<TWheelDevice> {
 public:
  using TKeepAttributes<TWheelDevice>::TKeepAttributes;
};
#define VSK_WHEEL_CLASS(Name, Base) \
  class Name : public Base {        \
   public:                          \
    using Base::Base;               \
  };
VSK_WHEEL_CLASS(TDichroicWheel, TFilterWheel)
VSK_WHEEL_CLASS(TMajorDichroic, TDichroicWheel)
VSK_WHEEL_CLASS(TDichroicWheelExitPort, TDichroicWheel)
VSK_WHEEL_CLASS(TBeamsplitter12_34, TDichroicWheel)
VSK_WHEEL_CLASS(TBeamsplitter1234_56, TDichroicWheel)
VSK_WHEEL_CLASS(TFilterWheelEmission, TFilterWheel)
VSK_WHEEL_CLASS(TFilterTurret, TFilterWheel)
#undef VSK_WHEEL_CLASS

// A lamp whose brightness field switches it: the brightness it had is remembered for the next
// switch-on.
class TIllumination : public TKeepAttributes<TAutomationDevice> {
 public:
  using TKeepAttributes<TAutomationDevice>::TKeepAttributes;
  TBrightness* GetBrightness() { return FirstFieldOfClass<TBrightness>(); }
  float RememberedBrightness() const { return FLastBrightness; }

 protected:
  float FLastBrightness = 50;
};

// A pass band of a filter in nm.
struct TBandPassFilter {
  int32_t WLCenter = 0;
  int32_t WLMin = 0;
  int32_t WLMax = 0;
  bool operator==(const TBandPassFilter&) const = default;
};
// The pass bands of the filter mounted at position APos of the major dichroic (its current
// position for APos < 0), looked up by the position's name in the filter catalogue, sorted by
// centre; empty without names, catalogue entry or bands. The auto-alignment groups lasers by them.
std::vector<TBandPassFilter> GetMajorDichroicFilter(TPositionDevice* MajorDichroic, int32_t APos);

}  // namespace vsk
