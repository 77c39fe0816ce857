#pragma once
// The blend of the camera-to-scanner calibration's overlay: the camera layer, placed by the
// calibration, over the scanned image. Pixels the camera layer left at the marker show the scan
// alone. 32-bit pixels, colour in bits 0 to 23.

#include <cstddef>
#include <cstdint>

namespace vsk {

inline constexpr uint32_t kOverlayMarker = 0x40000000u;

// Out := camera × (1 − a) + scan × a per colour channel, a = ScanWeight / 255 (0 … 255), rounded;
// opaque. The three arrays hold Count pixels each; Out may be either input.
void BlendOverlay(const uint32_t* Camera, const uint32_t* Scan, uint32_t* Out, size_t Count,
                  int32_t ScanWeight);

}  // namespace vsk
