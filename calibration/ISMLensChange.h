#pragma once
// The headless side of the lens-change and array-alignment window: the tilt-mirror moves of its
// arrow buttons and keys.

#include <cstdint>

namespace vsk {

class TISMAlign;

class TISMLensChange {
 public:
  enum TAlignMethod : uint8_t { amCoarse, amFine };
  enum TTiltMove : uint8_t { tmUp, tmDown, tmLeft, tmRight };

  // The step in mirror position units: 5 (fine) or 100 (coarse) base units scaled by 60 mm over
  // the lens's focal length, rounded halves to even.
  static int32_t TiltStep(TAlignMethod Method, int32_t FocalLength);
  // Moves one axis of the array's tilt mirror by the step, against the axis when it is inverted,
  // in one transaction; false without mirror, focal length or a finished write.
  static bool MoveTiltMirror(TISMAlign& Align, TAlignMethod Method, TTiltMove Move);
};

}  // namespace vsk
