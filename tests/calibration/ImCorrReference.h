#pragma once
// The image correlation on the processor, in double precision, one shift after the other: the
// oracle of the OpenCL kernel's tests and the reference of its benchmark.

#include <cstdint>
#include <vector>

namespace vsk::test {

// Images hold (x, y) at y * nx + x; the result holds shift (lowX + i, lowY + j) at j * lx + i.
inline std::vector<double> ReferenceCorrelation(const float* image, const float* reference, int32_t nx,
                                                int32_t ny, int32_t lowX, int32_t lx, int32_t lowY,
                                                int32_t ly) {
  std::vector<double> out(static_cast<size_t>(lx) * static_cast<size_t>(ly), 0.0);
  for (int32_t j = 0; j < ly; ++j)
    for (int32_t i = 0; i < lx; ++i) {
      const int32_t sx = lowX + i, sy = lowY + j;
      double sum = 0;
      for (int32_t y = 0; y < ny; ++y) {
        if (y + sy < 0 || y + sy >= ny) continue;
        for (int32_t x = 0; x < nx; ++x) {
          if (x + sx < 0 || x + sx >= nx) continue;
          sum +=
              static_cast<double>(image[y * nx + x]) * static_cast<double>(reference[(y + sy) * nx + x + sx]);
        }
      }
      out[static_cast<size_t>(j) * static_cast<size_t>(lx) + static_cast<size_t>(i)] = sum;
    }
  return out;
}

}  // namespace vsk::test
