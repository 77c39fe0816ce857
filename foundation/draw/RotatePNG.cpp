/*
 * Loads PNG pictures along with the colour type and depth read from their header, and rotates the
 * 8-bit colour ones. Loading brings those into a layout of four bytes per pixel, which the
 * rotation relies on when it addresses the bytes directly. The rotation walks over the pixels of a
 * new, larger canvas and looks up where each came from, so no holes appear, then replaces the old
 * picture.
 */
#include "foundation/draw/RotatePNG.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/draw/ImageFile.h"

namespace vsk {

namespace {

// The colour type and bit depth from the header chunk that opens every PNG file.
bool ReadHeader(const QByteArray& data, uint8_t& colorType, uint8_t& bitDepth) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  // The size check must come first, since bytes 24 and 25 are read below without another test. 33
  // bytes are the signature (8) and the whole header chunk (25).
  if (data.size() < 33 || !data.startsWith(QByteArray(kSignature, 8)) || data.mid(12, 4) != "IHDR")
    return false;
  bitDepth = static_cast<uint8_t>(data[24]);
  colorType = static_cast<uint8_t>(data[25]);
  return true;
}

// Halves rounded down, also for negative values: a canvas that shrinks in one direction by an
// odd number of pixels must not shift the picture by one and lose its last row.
int HalfDown(int v) {
  // Plain division rounds towards zero and would turn −3 into −1; this gives −2, while 3 gives 1.
  return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

// The integer part plus 1 when a positive fraction remains.
int Ceil(double x) {
  const double t = std::trunc(x);
  return static_cast<int>(t) + (x - t > 0 ? 1 : 0);
}

}  // namespace

// Any colour type but COLOR_RGBALPHA becomes COLOR_RGB, so type and pixel format always agree.
TPngImage::TPngImage(int width, int height, uint8_t colorType)
    : FImage(width, height, colorType == COLOR_RGBALPHA ? QImage::Format_ARGB32 : QImage::Format_RGB32),
      FColorType(colorType == COLOR_RGBALPHA ? COLOR_RGBALPHA : COLOR_RGB) {
  FImage.fill(FColorType == COLOR_RGBALPHA ? 0u : 0xFF000000u);  // black, transparent with alpha
}

bool TPngImage::LoadFromFile(const std::string& fileName) {
  QFile f(QString::fromStdString(fileName));
  if (!f.open(QIODevice::ReadOnly)) {
    FLastError = "Cannot open " + fileName;
    return false;
  }
  if (!LoadFromData(f.readAll())) {
    // LoadFromData has already set the reason; only the file name is added here.
    FLastError += ": " + fileName;
    return false;
  }
  return true;
}

bool TPngImage::LoadFromData(const QByteArray& data) {
  uint8_t colorType = 0, bitDepth = 0;
  QImage image;
  // Decodes into a local image, so a failure leaves the current picture and its type untouched.
  if (!ReadHeader(data, colorType, bitDepth) || !image.loadFromData(data, "PNG")) {
    FLastError = "Not a PNG image";
    return false;
  }
  // Other types and depths keep the decoder's format; SmoothRotate refuses them before touching a
  // pixel.
  if (colorType == COLOR_RGB && bitDepth == 8)
    image = image.convertToFormat(QImage::Format_RGB32);
  else if (colorType == COLOR_RGBALPHA && bitDepth == 8)
    image = image.convertToFormat(QImage::Format_ARGB32);
  FImage = std::move(image);
  FColorType = colorType;
  FBitDepth = bitDepth;
  FLastError.clear();
  return true;
}

bool TPngImage::SaveToFile(const std::string& fileName) const {
  return SaveImageFile(FImage, fileName, "PNG", &FLastError);
}

void SmoothRotate(TPngImage& png, long double angle) {
  const bool alpha = png.ColorType() == TPngImage::COLOR_RGBALPHA;
  if ((png.ColorType() != TPngImage::COLOR_RGB && !alpha) || png.BitDepth() != 8)
    throw TPngRotateError("Only COLOR_RGBALPHA and COLOR_RGB formats are supported");
  const QImage& src = png.Image();
  const int w = src.width(), h = src.height();
  const double theta = static_cast<double>(angle) * 2 * std::numbers::pi / 360;
  const double c = std::fabs(std::cos(theta)), s = std::fabs(std::sin(theta));
  // The bounding box of the turned picture: 100 × 50 at 45° needs 106.07 both ways, so 107 × 107,
  // with dx = 3 and dy = 28.
  const int nw = Ceil(w * c + h * s), nh = Ceil(h * c + w * s);

  TPngImage result(nw, nh, png.ColorType());
  QImage& dst = result.Image();
  const int cx = nw / 2, cy = nh / 2, dx = HalfDown(nw - w), dy = HalfDown(nh - h);
  // The sign is reversed because the loop maps from the new canvas back to the source.
  const double phi = -static_cast<double>(angle) * std::numbers::pi / 180;
  const double sn = std::sin(phi), cs = std::cos(phi);
  const int channels = alpha ? 4 : 3;
  for (int j = 0; j < nh; ++j) {
    auto* out = reinterpret_cast<uint8_t*>(dst.scanLine(j));
    // Doubled coordinates plus 1 measure from pixel centres. At angle 0 the −1 and the halving
    // below cancel this exactly, and sx equals i.
    const double b = 2.0 * j - 2.0 * cy + 1;
    for (int i = 0; i < nw; ++i) {
      const double a = 2.0 * (i - cx) + 1;
      const double sx = (a * cs - b * sn - 1) / 2 + cx - dx;
      const double sy = (a * sn + b * cs - 1) / 2 + cy - dy;
      const double rx = std::nearbyint(sx), ry = std::nearbyint(sy);
      // Pixels from outside the source keep the constructor's fill.
      if (!(rx >= 0 && rx < w && ry >= 0 && ry < h)) continue;
      const int x0 = static_cast<int>(rx), y0 = static_cast<int>(ry);
      // At the last column or row the neighbour is the pixel itself, so nothing is read past the
      // edge.
      const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
      const double fx = sx - x0, fy = sy - y0;
      // Bytes of a 32-bit pixel in a little-endian memory: blue, green, red, alpha (0xFF with RGB32).
      const auto* r0 = reinterpret_cast<const uint8_t*>(src.constScanLine(y0));
      const auto* r1 = reinterpret_cast<const uint8_t*>(src.constScanLine(y1));
      for (int k = 0; k < channels; ++k) {
        const double p00 = r0[x0 * 4 + k], p10 = r0[x1 * 4 + k];
        const double p01 = r1[x0 * 4 + k], p11 = r1[x1 * 4 + k];
        const double top = p00 + fx * (p10 - p00);
        const double bottom = p01 + fx * (p11 - p01);
        // x0 and y0 are the nearest pixels, so fx and fy run from −0.5 to 0.5 and the result can
        // leave the byte range: values 0 and 255 with fx = −0.4 give −102, clamped to 0.
        out[i * 4 + k] =
            static_cast<uint8_t>(std::clamp(std::nearbyint(top + fy * (bottom - top)), 0.0, 255.0));
      }
      if (!alpha) out[i * 4 + 3] = 0xFF;
    }
  }
  // Must stay last, because src refers to the image inside png. LastError is replaced too, by an
  // empty text.
  png = std::move(result);
}

}  // namespace vsk
