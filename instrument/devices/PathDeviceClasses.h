#pragma once
// The devices of the beam path that the detection path holds and finds by class: shutters,
// filter and dichroic wheels, lamps with their brightness. Their own behaviour is that of the
// automation layer's bases; the detection classes only look them up.

#include "instrument/automation/WheelDevices.h"
#include "instrument/devices/DeviceClassSupport.h"

namespace vsk {

class TBrightness : public TAutomationField {
 public:
  using TAutomationField::TAutomationField;
};

class TShutter : public TEnabledDevice {
 public:
  using TEnabledDevice::TEnabledDevice;
};

class TFilterWheel : public TWheelDevice {
 public:
  using TWheelDevice::TWheelDevice;
};
class TDichroicWheel : public TFilterWheel {
 public:
  using TFilterWheel::TFilterWheel;
};
class TDichroicWheelExitPort : public TDichroicWheel {
 public:
  using TDichroicWheel::TDichroicWheel;
};
class TBeamsplitter12_34 : public TDichroicWheel {
 public:
  using TDichroicWheel::TDichroicWheel;
};
class TBeamsplitter1234_56 : public TDichroicWheel {
 public:
  using TDichroicWheel::TDichroicWheel;
};
class TFilterWheelEmission : public TFilterWheel {
 public:
  using TFilterWheel::TFilterWheel;
};

// A lamp whose brightness field switches it: the brightness it had is remembered for the next
// switch-on.
class TIllumination : public TAutomationDevice {
 public:
  using TAutomationDevice::TAutomationDevice;
  TBrightness* GetBrightness() { return FirstFieldOfClass<TBrightness>(); }
  float RememberedBrightness() const { return FLastBrightness; }

 protected:
  float FLastBrightness = 50;
};

// An input channel of the excitation unit, with its shutter.
class TInputChannel : public TContainer {
 public:
  using TContainer::TContainer;
  // The channel's index among its parent's input channels; -1 without parent.
  int32_t GetInputChannelIndex() const {
    const auto* parent = dynamic_cast<const TContainer*>(GetParent());
    if (parent == nullptr) return -1;
    int32_t index = 0;
    for (TContainer* c : parent->ContainerList()) {
      if (c == this) return index;
      index += dynamic_cast<TInputChannel*>(c) != nullptr ? 1 : 0;
    }
    return -1;
  }
  TShutter* GetShutter() { return FirstExactDevice(*this, FShutter); }

 private:
  TShutter* FShutter = nullptr;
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
