#pragma once
// The devices of the beam path that the detection path holds and finds by class: shutters,
// filter and dichroic wheels, lamps with their brightness (BeamSwitches.h, BeamPathDevices.h),
// the splitters of the detection path, and the pass bands of the major dichroic's filter.

#include "instrument/automation/WheelDevices.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/BeamSwitches.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/KeepAttributes.h"

namespace vsk {

// The splitters of the detection path are dichroic wheels that keep their attributes.
class TDichroicWheelExitPort : public TKeepAttributes<TDichroicWheel> {
 public:
  using TKeepAttributes<TDichroicWheel>::TKeepAttributes;
};
class TBeamsplitter12_34 : public TKeepAttributes<TDichroicWheel> {
 public:
  using TKeepAttributes<TDichroicWheel>::TKeepAttributes;
};
class TBeamsplitter1234_56 : public TKeepAttributes<TDichroicWheel> {
 public:
  using TKeepAttributes<TDichroicWheel>::TKeepAttributes;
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
