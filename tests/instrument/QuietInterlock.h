#pragma once
// The interlock state of an instrument whose safety bus is a fake master in mode 0 with no event
// set: every start check passes. Tests install it with SetInterlockStateQuery(test::QuietInterlock).

#include "instrument/devices/InstrumentChecks.h"

namespace vsk::test {

inline TInterlockState QuietInterlock() {
  TInterlockState s;
  s.HasMaster = true;
  s.MasterIsFake = true;
  s.Mode = 0;
  s.Mask = 0;
  return s;
}

}  // namespace vsk::test
