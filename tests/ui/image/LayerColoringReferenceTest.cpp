// The processor colouring against a straightforward pixel-by-pixel colouring of the same rules
// (NrmData, InterpolCol, AddOverlay, SchemeCol), on random layers with NaN, infinities and values
// beyond the limits, and on empty, reversed and not-a-number limits.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/ColorSchemes.h"
#include "ui/image/LayerColoring.h"

namespace vsk {
namespace {

// A single test builds one four-layer input and changes only its limits, mode and window size
// between runs. Each run colours the whole picture with ColorCPU into two buffers, then calls
// Reference once per pixel and compares exact values, with no tolerance. Reference shares NrmData,
// InterpolCol, AddOverlay and SchemeCol with the rules, so the comparison covers how they are
// combined and not the helpers themselves.
constexpr int32_t kW = 37, kH = 23, kLayers = 4;

// Packs red into the high byte of the low three: 0x0000FF, red as a TColor, becomes 0xFF0000.
uint32_t Pixel(TColor c) {
  return static_cast<uint32_t>(GetRValue(c)) << 16 | static_cast<uint32_t>(GetGValue(c)) << 8 | GetBValue(c);
}

// The colours of one picture pixel (c, r), computed as the rules read.
void Reference(const TColoringInput& in, std::span<const TColor> scheme, int32_t c, int32_t r,
               uint32_t& pixel, uint32_t& rainbow) {
  // Layer data is stored bottom-up and picture rows count from the top, so with 23 rows picture
  // row 0 reads data row 22.
  const int32_t y = in.DataDimY - 1 - r;
  rainbow = 0;
  switch (in.MainIndex) {
    case cmColors: {
      TColor mix = clBlack;
      for (int32_t i = 0; i < in.NumLayers(); ++i) {
        // A NaN or negative product must end as 0 percent. The argument order of std::max below
        // matters: with 0.0 first a NaN compares false and 0.0 is returned, while the swapped
        // order would pass the NaN on.
        const double v = NrmData(in, i, c, y) * in.RelA[static_cast<size_t>(i)] * 100;
        AddOverlay(InterpolCol(CLToColor(in.MixClrs[static_cast<size_t>(i)]), clBlack,
                               static_cast<float>(std::max(0.0, v))),
                   mix);
      }
      pixel = Pixel(mix);
      break;
    }
    case cmGray: {
      const double v = NrmData(in, 0, c, y) * 255;
      // NaN is caught before the cast because converting it to an integer is undefined. Under the
      // default rounding mode halves go to the even neighbour, so 0.5 * 255 = 127.5 gives 128.
      const uint32_t g = std::isnan(v) ? 0 : static_cast<uint32_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
      pixel = g << 16 | g << 8 | g;
      break;
    }
    case cmModulated: {
      const int32_t s = std::max(0, in.SmoothPxls);
      double nrm = 0, res = 0;
      // The window is cut at the borders, not wrapped or padded: with s = 3, column 36 of 37
      // averages columns 33 to 36 only.
      for (int32_t j = std::max(0, y - s); j <= std::min(in.DataDimY - 1, y + s); ++j)
        for (int32_t i = std::max(0, c - s); i <= std::min(in.DataDimX - 1, c + s); ++i) {
          const double weight = NrmData(in, in.IntIdx, i, j);
          nrm += weight;
          res += weight * NrmData(in, in.LTIdx, i, j);
        }
      // Without any weight res stays 0 and selects the start of the scheme, which also avoids
      // dividing by zero.
      if (nrm > 0) res /= nrm;
      const TColor col = SchemeCol(static_cast<float>(res), scheme);
      rainbow = Pixel(col);
      // Brightness comes from the pixel's own intensity, while the hue comes from the weighted
      // window. The second output keeps the hue undimmed.
      pixel = Pixel(InterpolCol(col, clBlack, static_cast<float>(NrmData(in, in.IntIdx, c, y) * 100)));
      break;
    }
    default: {
      const uint32_t col = Pixel(SchemeCol(static_cast<float>(NrmData(in, 0, c, y)), scheme));
      pixel = rainbow = col;
    }
  }
}

TEST(LayerColoringReference, ProcessorColoursEqualThePixelByPixelRules) {
  // The scheme must be filled before Rainbow() is read.
  MakeColors(0);
  const std::vector<TColor> scheme = Rainbow();
  std::mt19937 random(17);
  std::uniform_real_distribution<float> value(-30, 130);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  TColoringInput in;
  in.DataDimX = kW;
  in.DataDimY = kH;
  in.Data.resize(static_cast<size_t>(kLayers) * kW * kH);
  for (float& v : in.Data) v = value(random);
  // The special values sit at 0 (NaN), 13 (inf), 26 (-inf), 39 (NaN) and so on. A layer has 851
  // values, which 13 does not divide, so they fall on different pixels in each layer.
  for (size_t i = 0; i < in.Data.size(); i += 13)
    in.Data[i] = (i / 13) % 3 == 0 ? nan : (i / 13) % 3 == 1 ? inf : -inf;
  // With limits 0 and 100 these become 0.5 and hit the 127.5 rounding case in grey. This loop runs
  // last and replaces some special values, for example the one at 208.
  for (size_t i = 5; i < in.Data.size(); i += 29) in.Data[i] = 50;  // exact halves of 0 .. 100
  // Limit sets per layer: ordinary, empty, reversed, not a number.
  const float limits[][kLayers][2] = {{{0, 100}, {10, 90}, {-20, 40}, {0, 1}},
                                      {{5, 5}, {90, 10}, {nan, 50}, {0, 100}},
                                      {{0, 255}, {0, inf}, {1, 1}, {-1e30f, 1e30f}}};
  const float amplitudes[kLayers] = {1, 0, 2.5f, -1};
  for (int32_t l = 0; l < kLayers; ++l) {
    in.RelA.push_back(amplitudes[l]);
    // Layers 0 to 2 get pure red, green and blue by shifting the byte, and layer 3 gets the
    // inactive colour.
    in.MixClrs.push_back(ColorToCL(l == 3 ? kInactiveLayerColor : 0x0000FFu << (8 * (l % 3))));
  }
  in.PaletteClrs = PaletteToCL(scheme);
  for (const auto& set : limits)
    for (const int32_t mode : {cmColors, cmGray, cmModulated, cmRainbow})
      for (const int32_t smooth : {0, 1, 3}) {
        // The window size matters to cmModulated only, so each limit set takes six runs, 18 in
        // all.
        if (mode != cmModulated && smooth > 0) continue;
        in.MainIndex = mode;
        in.SmoothPxls = smooth;
        // Modulation reads layers 1 and 2, while grey and rainbow read layer 0. A limit pair added
        // above therefore reaches only the modes that use its layer.
        in.IntIdx = 1;
        in.LTIdx = 2;
        // The input is reused between runs; without clearing, the limits of the first set would
        // stay in front and be used again.
        in.ScaleMin.clear();
        in.ScaleMax.clear();
        for (int32_t l = 0; l < kLayers; ++l) {
          in.ScaleMin.push_back(set[l][0]);
          in.ScaleMax.push_back(set[l][1]);
        }
        ASSERT_TRUE(in.Consistent());
        std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH), rainbow(pixels.size());
        ColorCPU(
            in, scheme, [&](int32_t r) { return pixels.data() + static_cast<size_t>(r) * kW; },
            [&](int32_t r) { return rainbow.data() + static_cast<size_t>(r) * kW; });
        int32_t wrong = 0;
        for (int32_t r = 0; r < kH; ++r)
          for (int32_t c = 0; c < kW; ++c) {
            uint32_t p = 0, rb = 0;
            Reference(in, scheme, c, r, p, rb);
            const size_t at = static_cast<size_t>(r) * kW + static_cast<size_t>(c);
            const bool rainbowWritten = mode == cmModulated || mode == cmRainbow;
            // The increment runs for every mismatch, but only the first three are printed, so a
            // broken rule does not flood the output.
            if ((pixels[at] != p || (rainbowWritten && rainbow[at] != rb)) && ++wrong <= 3)
              ADD_FAILURE() << "mode " << mode << ", window " << smooth << ", pixel " << c << ", " << r
                            << ": " << std::hex << pixels[at] << " / " << rainbow[at] << ", expected " << p
                            << " / " << rb;
          }
        EXPECT_EQ(wrong, 0) << "mode " << mode << ", window " << smooth;
      }
}

}  // namespace
}  // namespace vsk
