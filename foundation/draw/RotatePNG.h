#pragma once
// Turning the icons of filter wheels and laser heads with the device's position: a PNG picture
// rotated by any angle with bilinear interpolation on a canvas enlarged to hold all of it.

#include <QImage>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vsk {

// A PNG picture with the colour type and bit depth its file declared, which QImage alone
// forgets (a grey PNG with alpha decodes to the same format as a colour one).
class TPngImage {
 public:
  enum : uint8_t {
    COLOR_GRAYSCALE = 0,
    COLOR_RGB = 2,
    COLOR_PALETTE = 3,
    COLOR_GRAYSCALEALPHA = 4,
    COLOR_RGBALPHA = 6
  };

  TPngImage() = default;
  // A blank picture of that colour type (COLOR_RGB or COLOR_RGBALPHA), bit depth 8, all bytes 0.
  TPngImage(int width, int height, uint8_t colorType);

  // False, with the reason in LastError(), when the file is missing or no PNG; the picture
  // stays as it was.
  bool LoadFromFile(const std::string& fileName);
  bool LoadFromData(const QByteArray& data);
  // Written to a temporary name and renamed into place.
  bool SaveToFile(const std::string& fileName) const;

  int Width() const { return FImage.width(); }
  int Height() const { return FImage.height(); }
  uint8_t ColorType() const { return FColorType; }
  uint8_t BitDepth() const { return FBitDepth; }
  // RGB32 for COLOR_RGB, ARGB32 (not premultiplied) for COLOR_RGBALPHA.
  const QImage& Image() const { return FImage; }
  QImage& Image() { return FImage; }
  const std::string& LastError() const { return FLastError; }

 private:
  QImage FImage;
  uint8_t FColorType = COLOR_RGB;
  uint8_t FBitDepth = 8;
  mutable std::string FLastError;
};

// Raised by SmoothRotate for a picture it cannot turn.
class TPngRotateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Rotates the picture in place, clockwise on the screen for a positive angle in degrees; the
// canvas grows to the rotated picture's bounding box and the corners outside it stay black
// (and transparent with alpha). Only 8-bit colour pictures with or without alpha are turned;
// any other raises TPngRotateError and leaves the picture unchanged.
void SmoothRotate(TPngImage& png, long double angle);

}  // namespace vsk
