#pragma once
// The check of the picture a saved image analysis keeps for the overview ("OverviewBmp") against
// the view of one parameter it was taken from.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "data/VMRBitmap.h"
#include "data/VMRNamedLink.h"
#include "tests/foundation/draw/RenderTest.h"

namespace vsk::test {

// A pixel's brightness: its largest channel.
inline int32_t Brightness(QRgb c) {
  return std::max({qRed(c), qGreen(c), qBlue(c)});
}

// The mean brightness of a picture at image resolution over the pixels `Inside` holds and over
// the rest.
inline std::pair<double, double> MeanBrightness(const QImage& Picture,
                                                const std::function<bool(int32_t, int32_t)>& Inside) {
  double in = 0, rest = 0;
  int32_t nIn = 0, nRest = 0;
  for (int32_t x = 0; x < Picture.width(); ++x)
    for (int32_t y = 0; y < Picture.height(); ++y) {
      const int32_t b = Brightness(Picture.pixel(x, y));
      if (Inside(x, y))
        in += b, ++nIn;
      else
        rest += b, ++nRest;
    }
  return {in / std::max(nIn, 1), rest / std::max(nRest, 1)};
}

// The saved analysis's preview is the view at image resolution weighted by the intensity: the
// bright pixels (`Inside`) bright in the view's hues, the dim rest dark.
inline void ExpectAnIntensityWeightedPreview(TVMRObject& Saved, const QImage& View,
                                             const std::function<bool(int32_t, int32_t)>& Inside,
                                             const std::string& RenderName) {
  auto* preview = dynamic_cast<TVMRBitmap*>(GetNamedVMR(Saved, "OverviewBmp"));
  ASSERT_NE(preview, nullptr);
  const TBitmap32& bitmap = preview->Bitmap();
  ASSERT_EQ(bitmap.Width(), View.width());
  ASSERT_EQ(bitmap.Height(), View.height());
  QImage picture(View.width(), View.height(), QImage::Format_ARGB32);
  for (int32_t y = 0; y < View.height(); ++y)
    std::memcpy(picture.scanLine(y), bitmap.Row(y), static_cast<size_t>(View.width()) * sizeof(uint32_t));
  SaveRender(picture, RenderName);
  const auto [bright, dim] = MeanBrightness(picture, Inside);
  EXPECT_GT(bright, 150);
  EXPECT_LT(dim, bright / 4);
  int32_t sameHue = 0, inside = 0;
  for (int32_t x = 0; x < View.width(); ++x)
    for (int32_t y = 0; y < View.height(); ++y)
      if (Inside(x, y)) {
        ++inside;
        const QColor a = QColor(picture.pixel(x, y)), b = QColor(View.pixel(x, y));
        sameHue += std::abs(a.hue() - b.hue()) <= 12 || (a.hue() < 0 && b.hue() < 0);
      }
  EXPECT_GT(sameHue, inside * 9 / 10);
}

}  // namespace vsk::test
