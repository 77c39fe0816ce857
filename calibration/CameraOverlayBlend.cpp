#include "calibration/CameraOverlayBlend.h"

#include <algorithm>

namespace vsk {

void BlendOverlay(const uint32_t* Camera, const uint32_t* Scan, uint32_t* Out, size_t Count,
                  int32_t ScanWeight) {
  const uint32_t a = static_cast<uint32_t>(std::clamp(ScanWeight, 0, 255)), b = 255 - a;
  for (size_t i = 0; i < Count; ++i) {
    const uint32_t c = Camera[i], s = Scan[i];
    if (c == kOverlayMarker) {
      Out[i] = s | 0xFF000000u;
      continue;
    }
    // (x + 127) / 255 rounds to nearest: a sum of integers over 255 is never exactly a half.
    const auto mix = [a, b](uint32_t cv, uint32_t sv) { return ((cv * b + sv * a + 127) * 0x8081u) >> 23; };
    Out[i] = 0xFF000000u | mix(c & 0xFF, s & 0xFF) | mix((c >> 8) & 0xFF, (s >> 8) & 0xFF) << 8 |
             mix((c >> 16) & 0xFF, (s >> 16) & 0xFF) << 16;
  }
}

}  // namespace vsk
