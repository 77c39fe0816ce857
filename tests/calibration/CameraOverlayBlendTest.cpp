// The overlay blend of the camera-to-scanner calibration, pixel by pixel.

#include <gtest/gtest.h>

#include <vector>

#include "calibration/CameraOverlayBlend.h"

namespace vsk {
namespace {

// One pixel through the blend: Weight is the scan's share in 255ths, so 0 shows the camera and 255
// the scan.
struct BlendCase {
  const char* Name;
  uint32_t Camera, Scan;
  int32_t Weight;
  uint32_t Expected;
};

// Each row blends a single pixel. A camera pixel equal to kOverlayMarker gives way to the scan
// even at weight 0, and comes out opaque although the scan's top byte was 0.
TEST(CameraOverlayBlend, MixesCameraAndScanByTheTrackBar) {
  const BlendCase cases[] = {
      {"outside the camera picture the scan shows", kOverlayMarker, 0x00123456, 0, 0xFF123456},
      {"all scan at 255", 0xFFFFFFFF, 0xFF102030, 255, 0xFF102030},
      {"all camera at 0", 0xFF102030, 0xFFFFFFFF, 0, 0xFF102030},
      // 200 * 127/255 + 100 * 128/255 = 149.80 -> 150; 0 and 255 -> 128.0 (127.5 + ...).
      {"half way", 0xFF00FFC8, 0xFFFF0064, 128, 0xFF807F96},
      {"white over white stays white", 0xFFFFFFFF, 0xFFFFFFFF, 128, 0xFFFFFFFF},
  };
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.Name);
    uint32_t out = 0;
    BlendOverlay(&c.Camera, &c.Scan, &out, 1, c.Weight);
    EXPECT_EQ(out, c.Expected) << std::hex << out;
  }
}

TEST(CameraOverlayBlend, BlendsInPlaceOverARow) {
  std::vector<uint32_t> camera{kOverlayMarker, 0xFF000000, 0xFFFFFFFF},
      scan{0xFF0000FF, 0xFFFFFFFF, 0xFF000000};
  // The output is the camera row itself. Black under white scan gives 255 * 0.2 = 51 = 0x33, white
  // under black 204 = 0xCC.
  BlendOverlay(camera.data(), scan.data(), camera.data(), camera.size(), 51);  // a = 0.2
  EXPECT_EQ(camera, (std::vector<uint32_t>{0xFF0000FF, 0xFF333333, 0xFFCCCCCC}));
}

}  // namespace
}  // namespace vsk
