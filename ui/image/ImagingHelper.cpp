/*
 * Turns stored pixel-value objects into QImage pictures. Both drawing functions read frame 0 of
 * each object into an image indexed [x][y], settle on one picture size, bring the images to it and
 * scale each by its object's own limits. DrawFLIMBitmap blends colour and brightness itself, pixel
 * by pixel, while DrawRGBCMYBitmap hands six images to DrawRGBCMY and copies the finished rows.
 */
#include "ui/image/ImagingHelper.h"

#include <algorithm>
#include <cstring>

#include "foundation/ColorSchemes.h"
#include "platform/Rounding.h"
#include "ui/image/ImageUnit.h"

namespace vsk {

namespace {

inline int32_t Clamp255(double v) {
  return std::clamp(RoundToInt32(v), 0, 255);
}

// Frame 0 of the object; false (and an empty image) without an object or frame.
template <class TImage>
bool ReadFrame0(TVMRImagePixValue* object, TImage& image) {
  image.clear();
  return object && object->GetFrame(image, 0) && !image.empty();
}

// Width and height of an image indexed [x][y].
template <class TImage>
void ImageSize(const TImage& image, int32_t& w, int32_t& h) {
  w = static_cast<int32_t>(image.size());
  h = image.empty() ? 0 : static_cast<int32_t>(image[0].size());
}

// Stored objects may disagree in size: every image becomes w x h, 0 where it held nothing.
template <class TImage>
void PadTo(TImage& image, int32_t w, int32_t h) {
  image.resize(static_cast<size_t>(w));
  for (auto& column : image) column.resize(static_cast<size_t>(h), 0);
}

// Equal scale limits: a lower limit above 0 becomes 0, an upper limit of 0 becomes 1.
void OpenEmptyRange(double& lo, double& hi) {
  // Limits of 5 and 5 become 0 and 5, and 0 and 0 become 0 and 1. Equal limits below 0 stay equal,
  // so the callers still compare them before they divide.
  if (lo != hi) return;
  if (lo > 0) lo = 0;
  if (hi == 0) hi = 1;
}

}  // namespace

void DrawFLIMBitmap(TVMRImagePixValue* intensity, TVMRImagePixValue* lifetime, QImage& bmp) {
  TDoubleImage counts, values;
  const bool hasCounts = ReadFrame0(intensity, counts), hasValues = ReadFrame0(lifetime, values);
  int32_t w = 0, h = 0;
  if (hasCounts)
    ImageSize(counts, w, h);
  else if (hasValues)
    ImageSize(values, w, h);
  // The pixel loop indexes both images with the same x and y, so a lifetime image of another size
  // is cut or filled up to that of the intensity.
  if (hasCounts) PadTo(counts, w, h);
  if (hasValues) PadTo(values, w, h);

  double cLo = 0, cHi = 0, vLo = 0, vHi = 0;
  if (hasCounts) {
    cLo = intensity->GetScaleMin();
    cHi = intensity->GetScaleMax();
    OpenEmptyRange(cLo, cHi);
  }
  if (hasValues) {
    vLo = lifetime->GetScaleMin();
    vHi = lifetime->GetScaleMax();
    OpenEmptyRange(vLo, vHi);
  }

  // A bitmap that already fits is reused, and the loop keeps the top byte of its pixels. A new one
  // needs the fill, because QImage leaves fresh pixels uninitialised.
  if (bmp.width() != w || bmp.height() != h || bmp.format() != QImage::Format_RGB32) {
    bmp = QImage(w, h, QImage::Format_RGB32);
    bmp.fill(0xFF000000u);
  }
  const auto& table = Colors();
  for (int32_t y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(bmp.scanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const TColor base = hasValues && vHi > vLo
                              ? table[static_cast<size_t>(Clamp255((values[x][y] - vLo) / (vHi - vLo) * 255))]
                              : clWhite;
      // Full intensity takes nothing away and the lower limit takes 255, which gives black. With
      // limits 0 and 100 a count of 20 scales to 51, so d is 204 and white becomes grey 51.
      const int32_t d =
          hasCounts && cHi != cLo ? 255 - Clamp255((counts[x][y] - cLo) / (cHi - cLo) * 255) : 0;
      const uint32_t r = std::max(0, GetRValue(base) - d), g = std::max(0, GetGValue(base) - d),
                     b = std::max(0, GetBValue(base) - d);
      line[x] = (line[x] & 0xFF000000u) | r << 16 | g << 8 | b;
    }
  }
}

void DrawRGBCMYBitmap(TVMRImagePixValue* r, TVMRImagePixValue* g, TVMRImagePixValue* b, TVMRImagePixValue* c,
                      TVMRImagePixValue* m, TVMRImagePixValue* y, QImage& bmp) {
  TVMRImagePixValue* objects[6] = {r, g, b, c, m, y};
  TIntImage images[6];
  TRGBCMYLimits limits;
  int32_t w = 0, h = 0;
  for (int32_t i = 0; i < 6; ++i) {
    if (!ReadFrame0(objects[i], images[i])) continue;
    ImageSize(images[i], w, h);  // the last object given decides the size
    limits.Min[i] = static_cast<float>(RoundToInt32(objects[i]->GetScaleMin()));
    limits.Max[i] = static_cast<float>(RoundToInt32(objects[i]->GetScaleMax()));
  }
  // The comparison comes after rounding, so 0.2 and 0.4 count as equal too and become 0 and 1. The
  // cyan, magenta and yellow limits pass on as they are.
  for (int32_t i = 0; i < 3; ++i)
    if (limits.Min[i] == limits.Max[i]) limits.Min[i] = 0, limits.Max[i] = 1;
  for (TIntImage& image : images) PadTo(image, w, h);

  TImageProps props;
  props.PixX = w;
  props.PixY = h;
  TBitmap32 mix;
  DrawRGBCMY(images[0], images[1], images[2], images[3], images[4], images[5], props, mix, limits);
  bmp = QImage(w, h, QImage::Format_RGB32);
  for (int32_t row = 0; row < h; ++row)
    std::memcpy(bmp.scanLine(row), mix.Row(row), static_cast<size_t>(w) * 4);
}

}  // namespace vsk
