#pragma once
// Small layers written out column by column.

#include <cstdint>
#include <vector>

#include "ui/image/ImageLayer.h"

namespace vsk::test {

// A layer whose column x holds columns[x] (every column as long as the first).
inline void FillLayer(TImageLayer& layer, const std::vector<std::vector<float>>& columns) {
  layer.SetDataLength(static_cast<int32_t>(columns.size()),
                      columns.empty() ? 0 : static_cast<int32_t>(columns[0].size()));
  layer.Data() = columns;
}

// Every pixel `value`.
inline void FillConstant(TImageLayer& layer, int32_t width, int32_t height, float value) {
  layer.SetDataLength(width, height);
  for (auto& column : layer.Data()) column.assign(static_cast<size_t>(height), value);
}

// Pixel (x, y) holds x * height + y + 1: every value once, 1 to width * height.
inline void FillRamp(TImageLayer& layer, int32_t width, int32_t height) {
  layer.SetDataLength(width, height);
  for (int32_t x = 0; x < width; ++x)
    for (int32_t y = 0; y < height; ++y) layer.Data()[x][y] = static_cast<float>(x * height + y + 1);
}

}  // namespace vsk::test
