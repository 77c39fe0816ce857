#pragma once
// A picture of 32 bits per pixel as the data objects store it: rows from the top down, each
// pixel one little-endian 32-bit value 0xAARRGGBB, i.e. the bytes B, G, R, A (the layout of a
// QImage::Format_ARGB32 row, so the GUI can wrap the pixels without converting them).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vsk {

class TBitmap32 {
 public:
  TBitmap32() = default;
  TBitmap32(int32_t width, int32_t height, uint32_t fill = 0) { SetSize(width, height, fill); }

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  bool IsEmpty() const { return FWidth == 0 || FHeight == 0; }

  // Negative sizes count as 0; all pixels become `fill`. When the pixels cannot be allocated
  // (std::bad_alloc), the picture keeps its size and pixels.
  void SetSize(int32_t width, int32_t height, uint32_t fill = 0) {
    width = width > 0 ? width : 0;
    height = height > 0 ? height : 0;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
    FPixels.swap(pixels);
    FWidth = width;
    FHeight = height;
  }
  void Fill(uint32_t color) { FPixels.assign(FPixels.size(), color); }

  uint32_t Pixel(int32_t x, int32_t y) const { return FPixels[Index(x, y)]; }
  void SetPixel(int32_t x, int32_t y, uint32_t color) { FPixels[Index(x, y)] = color; }
  uint32_t* Row(int32_t y) { return FPixels.data() + static_cast<size_t>(y) * static_cast<size_t>(FWidth); }
  const uint32_t* Row(int32_t y) const {
    return FPixels.data() + static_cast<size_t>(y) * static_cast<size_t>(FWidth);
  }
  uint32_t* Bits() { return FPixels.data(); }
  const uint32_t* Bits() const { return FPixels.data(); }
  size_t ByteCount() const { return FPixels.size() * 4; }

  // The colour that counts as transparent where the picture is drawn with transparency.
  uint32_t TransparentColor = 0xFF00FF;

  bool operator==(const TBitmap32& other) const {
    return FWidth == other.FWidth && FHeight == other.FHeight && FPixels == other.FPixels;
  }

 private:
  size_t Index(int32_t x, int32_t y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(FWidth) + static_cast<size_t>(x);
  }
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  std::vector<uint32_t> FPixels;
};

}  // namespace vsk
