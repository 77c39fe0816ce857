#pragma once
// The plain image types that the per-pixel writer fills while a scan runs and that live views
// and the image layer read: images of counts or values indexed [column][line], and the geometry
// of a scan image.

#include <cstdint>
#include <vector>

namespace vsk {

// Counts per pixel, indexed [x][y] (column first).
using TIntImage = std::vector<std::vector<int64_t>>;
// Values per pixel (lifetimes), indexed [x][y].
using TFLTImage = std::vector<std::vector<double>>;

// The geometry of a scan image.
struct TImageProps {
  float X0 = 0;
  float Y0 = 0;
  float Z0 = 0;
  float SX = 0;
  float SY = 0;
  float PixRes = 1;
  int32_t ScanDir = 0;
  int32_t PixX = 0;
  int32_t PixY = 0;
};

// An image size in pixels: columns and lines.
struct TImageSize {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const TImageSize&) const = default;
};

// A rectangle of pixels: left and top inclusive, right and bottom exclusive.
struct TPixelRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool Contains(int32_t X, int32_t Y) const { return X >= Left && X < Right && Y >= Top && Y < Bottom; }
};

// Sizes both images to X columns of Y values (negative sizes count as 0), zero-filled when Clear.
template <class TImage>
void SetImageSize(TImage& A, TImage& B, int32_t X, int32_t Y, bool Clear) {
  const size_t columns = X > 0 ? static_cast<size_t>(X) : 0;
  const size_t rows = Y > 0 ? static_cast<size_t>(Y) : 0;
  for (TImage* image : {&A, &B}) {
    image->resize(columns);
    for (auto& column : *image) {
      if (Clear)
        column.assign(rows, 0);
      else
        column.resize(rows, 0);
    }
  }
}

}  // namespace vsk
