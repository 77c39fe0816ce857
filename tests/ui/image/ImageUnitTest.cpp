/*
 * Checks the picture-drawing functions pixel by pixel on small synthetic images whose colours can
 * be worked out by hand. A test fills count and lifetime images with one value, overwrites a few
 * pixels, draws into a QImage or TBitmap32 and reads single pixels back as 0x00RRGGBB. Lifetime
 * colours are compared with the table that MakeColors(0) builds before each test and Colors()
 * returns, so the expectations follow that table and not fixed colour values. Other tests cover
 * the scale limits, the resizing of images and pictures drawn from stored objects.
 */
#include "ui/image/ImageUnit.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/ColorSchemes.h"
#include "ui/image/ImagingHelper.h"

namespace vsk {
namespace {

// Default side of both Props and Image, so that data and geometry agree unless a test passes other
// sizes.
constexpr int32_t kSide = 64;

TImageProps Props(int32_t w = kSide, int32_t h = kSide) {
  TImageProps p;
  p.PixX = w;
  p.PixY = h;
  return p;
}

// The outer vector runs over x and the inner one over y, so a pixel is img[x][y], while a QImage
// is read by rows.
template <class T>
std::vector<std::vector<T>> Image(T value, int32_t w = kSide, int32_t h = kSide) {
  return std::vector<std::vector<T>>(static_cast<size_t>(w), std::vector<T>(static_cast<size_t>(h), value));
}

// 0x00RRGGBB of a QImage or TBitmap32 pixel, without the fourth byte.
uint32_t At(const QImage& img, int32_t x, int32_t y) {
  // The cast takes each pixel as one 32-bit word, so it holds only for a QImage with 32 bits per
  // pixel.
  return reinterpret_cast<const uint32_t*>(img.constScanLine(y))[x] & 0xFFFFFFu;
}
uint32_t At(const TBitmap32& bmp, int32_t x, int32_t y) {
  return bmp.Pixel(x, y) & 0xFFFFFFu;
}
uint32_t Rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r << 16 | g << 8 | b);
}
// Unpacks the TColor by channel and packs it again with red in the high byte, the order in which
// At returns a pixel.
uint32_t Rgb(TColor c) {
  return Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
}
// The colour darkened by d in every channel.
uint32_t Darkened(TColor c, int d) {
  // Each channel stops at 0: 100 darkened by 127 gives 0, where a negative value would spill into
  // the neighbouring channels once packed.
  return Rgb(std::max(0, GetRValue(c) - d), std::max(0, GetGValue(c) - d), std::max(0, GetBValue(c) - d));
}

class ImageUnit : public ::testing::Test {
 protected:
  void SetUp() override { MakeColors(0); }
};

// Counts 100 everywhere (saturating count 90), lifetimes 1 .. 5 along x: the colours cover the
// central half [2, 4] of the lifetimes, so both ends saturate alike.
TEST_F(ImageUnit, LifetimePictureColoursTheCentralHalfOfTheBrightRange) {
  TIntImage counts = Image<int64_t>(100);
  TFLTImage lt = Image(0.0);
  for (int32_t x = 0; x < kSide; ++x)
    for (int32_t y = 0; y < kSide; ++y) lt[x][y] = 1 + 4.0 * x / (kSide - 1);
  // Lower end, middle and upper end of the coloured range [2, 4]: (3 - 2) / 2 x 255 = 127.5 rounds
  // to table entry 128.
  lt[10][0] = 2, lt[11][0] = 3, lt[12][0] = 4;
  counts[13][0] = 0;
  counts[14][0] = 45;  // half the saturating count: darkened by 255 - Round(127.5) = 127
  lt[14][0] = 4;
  counts[15][0] = 90;
  lt[15][0] = 3;
  QImage bmp;
  DrawFLIMBitmap(counts, lt, Props(), bmp);
  ASSERT_EQ(bmp.size(), QSize(kSide, kSide));
  const auto& table = Colors();
  EXPECT_EQ(At(bmp, 0, 5), Rgb(table[0]));
  EXPECT_EQ(At(bmp, kSide - 1, 5), Rgb(table[255]));
  EXPECT_EQ(At(bmp, 10, 0), Rgb(table[0]));
  EXPECT_EQ(At(bmp, 11, 0), Rgb(table[128]));
  EXPECT_EQ(At(bmp, 12, 0), Rgb(table[255]));
  EXPECT_EQ(At(bmp, 13, 0), 0u) << "no counts, black";
  EXPECT_EQ(At(bmp, 14, 0), Darkened(table[255], 127));
  EXPECT_EQ(At(bmp, 15, 0), Rgb(table[128])) << "the saturating count shows the pure colour";
  // Both ends saturate alike: as many columns at the first colour as at the last.
  int first = 0, last = 0;
  // The lifetime 1 + 4x / 63 is at most 2 up to x = 15 and at least 4 from x = 48, so sixteen
  // columns are clamped at each end. Row 5 is used because row 0 holds the special pixels.
  for (int32_t x = 0; x < kSide; ++x) {
    first += At(bmp, x, 5) == Rgb(table[0]);
    last += At(bmp, x, 5) == Rgb(table[255]);
  }
  EXPECT_EQ(first, last);
  EXPECT_GT(first, 10);
}

TEST_F(ImageUnit, OneBrightLifetimeTakesTheLastColour) {
  TIntImage counts = Image<int64_t>(0);
  TFLTImage lt = Image(0.0);
  // The only bright pixel, so the lifetime range has no width and gives no position between two
  // ends; the last table entry is expected. Its count of 50 lies above 90 % of the peak, so
  // nothing is darkened.
  counts[3][4] = 50;
  lt[3][4] = 2.5;
  counts[5][4] = 1;  // dim: not bright, nearly black
  lt[5][4] = 0.1;
  QImage bmp;
  DrawFLIMBitmap(counts, lt, Props(), bmp);
  EXPECT_EQ(At(bmp, 3, 4), Rgb(Colors()[255]));
  EXPECT_EQ(At(bmp, 0, 0), 0u);
}

TEST_F(ImageUnit, ZeroCountsDrawBlack) {
  const TIntImage counts = Image<int64_t>(0);
  // The lifetimes are not zero, so the black must come from the counts.
  const TFLTImage lt = Image(1.0);
  QImage flim, grey;
  DrawFLIMBitmap(counts, lt, Props(), flim);
  DrawGrayBitmap(counts, Props(), grey);
  TBitmap32 aniso;
  DrawAnisoBitmap(counts, lt, Props(), aniso);
  for (int32_t x = 0; x < kSide; x += 7)
    for (int32_t y = 0; y < kSide; y += 5) {
      EXPECT_EQ(At(flim, x, y), 0u);
      EXPECT_EQ(At(grey, x, y), 0u);
      // Compares the whole word, fourth byte included: black must still be opaque here, which At
      // would mask out.
      EXPECT_EQ(aniso.Pixel(x, y), 0xFF000000u);
    }
}

TEST_F(ImageUnit, GreyPictureScalesToNinetyPercentOfThePeak) {
  TIntImage counts = Image<int64_t>(0);
  // The peak of 200 puts white at 0.9 x 200 = 180, so 200 and 180 both come out white and 90 lands
  // at half the scale.
  counts[1][1] = 200;  // C = 180
  counts[2][1] = 180;
  counts[3][1] = 90;
  QImage bmp;
  DrawGrayBitmap(counts, Props(), bmp);
  EXPECT_EQ(At(bmp, 1, 1), Rgb(255, 255, 255));
  EXPECT_EQ(At(bmp, 2, 1), Rgb(255, 255, 255));
  EXPECT_EQ(At(bmp, 3, 1), Rgb(128, 128, 128));  // Round(127.5) = 128
}

TEST_F(ImageUnit, AnisotropyRangeAlwaysContainsZero) {
  TIntImage counts = Image<int64_t>(100);
  TFLTImage r = Image(1.0);  // range [0, 1], coloured over [0.25, 0.75]
  // (0.5 - 0.25) / 0.5 x 255 = 127.5 rounds to entry 128; the values 0 and 1 lie outside the
  // coloured part and are clamped to the first and last entries.
  r[0][0] = 0.5;
  r[1][0] = 0.0;
  TBitmap32 bmp;
  DrawAnisoBitmap(counts, r, Props(), bmp);
  EXPECT_EQ(bmp.Pixel(0, 0) >> 24, 0xFFu) << "opaque";
  EXPECT_EQ(At(bmp, 0, 0), Rgb(Colors()[128]));
  EXPECT_EQ(At(bmp, 1, 0), Rgb(Colors()[0]));
  EXPECT_EQ(At(bmp, 5, 5), Rgb(Colors()[255]));
  // All zero: the range is empty and the colour black.
  DrawAnisoBitmap(counts, Image(0.0), Props(), bmp);
  EXPECT_EQ(At(bmp, 5, 5), 0u);
}

TEST_F(ImageUnit, FixedLifetimePictureWithEmptyRanges) {
  TIntImage counts = Image<int64_t>(10);
  counts[0][0] = 0;
  const TFLTImage lt = Image(3.0);
  TImageMinMax limits;
  limits.MinC = 0;
  limits.MaxC = 20;
  // A lifetime range without width gives no colour position, so the picture falls back to white.
  // The count 10 of 0..20 gives Round(127.5) = 128, and white is darkened by 255 - 128 = 127.
  limits.MinFLT = limits.MaxFLT = 2;
  TBitmap32 bmp;
  DrawFLIMBitmapFixed(counts, lt, Props(), limits, bmp);
  EXPECT_EQ(At(bmp, 5, 5), Darkened(clWhite, 127)) << "white darkened by its count";
  EXPECT_EQ(At(bmp, 0, 0), 0u);
  // With equal count limits the count no longer matters: even the pixel with 0 counts is drawn
  // white.
  limits.MaxC = limits.MinC = 4;
  DrawFLIMBitmapFixed(counts, lt, Props(), limits, bmp);
  EXPECT_EQ(At(bmp, 0, 0), Rgb(255, 255, 255)) << "no darkening";
  // The double-count variant into a QImage, with a real lifetime range and no narrowing.
  limits = {};
  // Count 10 of 10 leaves the colour undarkened, and the lifetime 3 sits at the upper limit, hence
  // the last entry.
  limits.MaxC = 10;
  limits.MinFLT = 1;
  limits.MaxFLT = 3;
  QImage q;
  DrawFLIMBitmapFixed(Image(10.0), lt, Props(), limits, q);
  EXPECT_EQ(At(q, 7, 7), Rgb(Colors()[255]));
}

TEST_F(ImageUnit, GreyWithEqualLimitsDiffersBetweenTheTargets) {
  TIntImage img = Image<int64_t>(5);
  img[1][0] = 6;
  QImage q;
  TBitmap32 b;
  // On the scale 0..1 the value 5 is far above the top and clamps to white; on 5..6 the same value
  // is the black end and 6 the white one.
  DrawGrayBitmapFixed(img, Props(), q, 5, 5);  // scaled to 0..1
  DrawGrayBitmapFixed(img, Props(), b, 5, 5);  // scaled to 5..6
  EXPECT_EQ(At(q, 0, 0), Rgb(255, 255, 255));
  EXPECT_EQ(At(b, 0, 0), 0u);
  EXPECT_EQ(At(b, 1, 0), Rgb(255, 255, 255));
  // The same function for float and then double images: 0.5 x 255 = 127.5 gives 128 and 0.25 x 255
  // = 63.75 gives 64.
  TSingleMatrix single = Image(0.5f);
  DrawGrayBitmapFixed(single, Props(), q, 0, 1);
  EXPECT_EQ(At(q, 3, 3), Rgb(128, 128, 128));
  DrawGrayBitmapFixed(Image(0.25), Props(), q, 0, 1);
  EXPECT_EQ(At(q, 3, 3), Rgb(64, 64, 64));
}

TEST_F(ImageUnit, SaturatedPixelsAreRedAndTheScaleEndsAtSaturation) {
  TIntImage img = Image<int64_t>(0);
  img[0][0] = 50;
  img[1][0] = 49;
  img[2][0] = 25;
  TBitmap32 bmp;
  // A pixel turns red as soon as it reaches the level 50. The grey scale then runs 0..50 and not
  // 0..100, so 25 gives 128; with level 0 below, the same grey needs a count of 50.
  DrawGrayBitmapFixedSaturation(img, Props(), bmp, 0, 100, 50);
  EXPECT_EQ(At(bmp, 0, 0), Rgb(255, 0, 0));
  EXPECT_EQ(At(bmp, 1, 0), Rgb(250, 250, 250));  // 49 / 50 x 255 = 249.9
  EXPECT_EQ(At(bmp, 2, 0), Rgb(128, 128, 128));
  DrawGrayBitmapFixedSaturation(img, Props(), bmp, 0, 100, 0);
  EXPECT_EQ(At(bmp, 0, 0), Rgb(128, 128, 128)) << "no saturation level: plain grey";
}

TEST_F(ImageUnit, ColourMixes) {
  const TIntImage zero = Image<int64_t>(0), full = Image<int64_t>(10);
  TRGBCMYLimits equal;
  for (int i = 0; i < 6; ++i) equal.Min[i] = equal.Max[i] = 3;
  TBitmap32 bmp;
  DrawRGBCMY(full, full, full, full, full, full, Props(), bmp, equal);
  EXPECT_EQ(At(bmp, 9, 9), 0u) << "all limits equal: black";
  TRGBCMYLimits yellow = equal;
  // Only the sixth colour gets a real range. The other five keep their equal limits and add
  // nothing.
  yellow.Min[5] = 0, yellow.Max[5] = 10;
  DrawRGBCMY(zero, zero, zero, zero, zero, full, Props(), bmp, yellow);
  EXPECT_EQ(At(bmp, 9, 9), Rgb(255, 255, 0));
  // Sums are limited to 255: full red and full magenta.
  TRGBCMYLimits lim;
  for (int i = 0; i < 6; ++i) lim.Min[i] = 0, lim.Max[i] = 10;
  TFLTImage half = Image(5.0), none = Image(0.0), all = Image(10.0);
  // Red and magenta each bring 255 of red; the sum of 510 is cut to 255, and magenta alone
  // supplies the blue.
  DrawRGBCMY(all, none, none, none, all, none, Props(), bmp, lim);
  EXPECT_EQ(At(bmp, 0, 0), Rgb(255, 0, 255));
  // DrawRGB takes the same six-entry limits as DrawRGBCMY. Half of red's range gives Round(127.5)
  // = 128.
  DrawRGB(half, all, none, Props(), bmp, lim);
  EXPECT_EQ(At(bmp, 0, 0), Rgb(128, 255, 0));
}

TEST_F(ImageUnit, CountLimits) {
  TIntImage img = Image<int64_t>(7);
  img[0][0] = 0;
  img[5][5] = 100;
  // Both start at -1, a value the call cannot leave behind unnoticed. The peak of 100 gives the
  // maximum 0.9 x 100 = 90.
  int64_t min = -1, max = -1;
  GetMinMax(img, Props(), min, max);
  EXPECT_EQ(min, 0) << "a first pixel of 0 stays the minimum";
  EXPECT_EQ(max, 90);
  img[0][0] = 9;
  img[3][0] = 4;
  GetMinMax(img, Props(), min, max);
  EXPECT_EQ(min, 4);
  GetMinMax(Image<int64_t>(0), Props(), min, max);
  EXPECT_EQ(max, 1) << "the peak counts as at least 1";
}

TEST_F(ImageUnit, LifetimeLimitsCutOutliersAtThreeDeviations) {
  TIntImage counts = Image<int64_t>(100);
  TFLTImage lt = Image(2.0);
  for (int32_t y = 0; y < kSide; ++y) lt[0][y] = (y % 2) ? 1.9 : 2.1;
  // One value of 50 among 4096 pixels near 2 gives a mean of about 2.01 and a deviation of about
  // 0.75. Three deviations above end near 4.3, between 2.1 and 50; three below fall under zero, so
  // the true minimum 1.9 stays.
  lt[1][0] = 50;  // one outlier
  TImageMinMax limits;
  // Preset to show that the call overwrites MinC with 0, although every count is 100, while it
  // leaves MaxCFixed alone.
  limits.MinC = 77;
  limits.MaxCFixed = true;
  GetMinMax(counts, lt, Props(), limits);
  EXPECT_EQ(limits.MinC, 0);
  EXPECT_EQ(limits.MaxC, 90);
  EXPECT_TRUE(limits.MaxCFixed) << "the fixed flags are the caller's";
  EXPECT_DOUBLE_EQ(limits.MinFLT, 1.9);
  EXPECT_LT(limits.MaxFLT, 50);
  EXPECT_GT(limits.MaxFLT, 2.1);
  // No bright pixel: -1 and 0, kept by the zero weight rule.
  int64_t maxC = 0;
  double lo = 0, hi = 0;
  GetMinMax(Image<int64_t>(0), lt, Props(), maxC, lo, hi);
  EXPECT_EQ(maxC, 1);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
}

TEST_F(ImageUnit, ImagesSmallerThanTheGeometryDrawBlack) {
  const TIntImage small = Image<int64_t>(5, 3, 3);
  QImage q;
  // The geometry sets the picture size. Pixel (1, 1) has data in the 3 x 3 image and is black all
  // the same, so a too small image is not drawn in part.
  DrawGrayBitmap(small, Props(8, 8), q);
  EXPECT_EQ(q.size(), QSize(8, 8));
  EXPECT_EQ(At(q, 1, 1), 0u);
  TBitmap32 b;
  DrawFLIMBitmapFixed(small, TFLTImage{}, Props(8, 8), TImageMinMax{}, b);
  EXPECT_EQ(b.Width(), 8);
  EXPECT_EQ(At(b, 1, 1), 0u);
}

TEST_F(ImageUnit, ImageSizeKeepsOrZeroesValues) {
  TIntImage img = Image<int64_t>(4, 2, 2);
  // Growing from 2 x 2 to 3 x 4 without the zero flag keeps the old values and fills the new ones
  // with 0; with the flag the old ones go too.
  SetImageSize(img, 3, 4, false);
  ASSERT_EQ(img.size(), 3u);
  EXPECT_EQ(img[0][1], 4);
  EXPECT_EQ(img[2][3], 0);
  SetImageSize(img, 3, 4, true);
  EXPECT_EQ(img[0][1], 0);
}

// Stored objects: frame 0 and the object's own scale limits.
std::unique_ptr<TVMRImagePixValue> PixObject(const TDoubleImage& frame, double lo, double hi) {
  // The object belongs to no catalogue, so the returned pointer is its only owner and must outlive
  // the drawing calls that get the raw pointer.
  auto o = std::make_unique<TVMRImagePixValue>(static_cast<TVMRCatalog*>(nullptr));
  o->SetFrame(frame, 0);
  o->SetScaleMin(lo);
  o->SetScaleMax(hi);
  return o;
}

TEST_F(ImageUnit, StoredLifetimeAndIntensityObjects) {
  TDoubleImage lt = Image(2.0, 8, 6);
  // On the object's own scale 1..2 this pixel is the lower end and the remaining 2.0 the upper
  // end.
  lt[1][0] = 1;
  const auto ltObj = PixObject(lt, 1, 2);
  QImage q;
  DrawFLIMBitmap(nullptr, ltObj.get(), q);
  ASSERT_EQ(q.size(), QSize(8, 6));
  EXPECT_EQ(At(q, 0, 0), Rgb(Colors()[255])) << "without intensity the pure colours";
  EXPECT_EQ(At(q, 1, 0), Rgb(Colors()[0]));
  TDoubleImage counts = Image(10.0, 8, 6);
  counts[2][2] = 5;
  const auto intObj = PixObject(counts, 0, 10);
  DrawFLIMBitmap(intObj.get(), nullptr, q);
  EXPECT_EQ(At(q, 0, 0), Rgb(255, 255, 255)) << "without lifetime white-based grey";
  EXPECT_EQ(At(q, 2, 2), Darkened(clWhite, 127));
  // q still holds the 8 x 6 picture from above, so an empty result shows that it was cleared.
  DrawFLIMBitmap(nullptr, nullptr, q);
  EXPECT_TRUE(q.isNull() || q.size().isEmpty());
}

TEST_F(ImageUnit, StoredColourMixTakesTheLastObjectsSize) {
  const auto red = PixObject(Image(4.0, 4, 4), 0, 4);
  const auto yellow = PixObject(Image(4.0, 6, 5), 0, 4);  // larger: red counts 0 outside
  QImage q;
  // Both objects are at full scale. At (0, 0) the two reds are cut to 255; at (5, 4), outside the
  // 4 x 4 red image, yellow alone gives the same colour.
  DrawRGBCMYBitmap(red.get(), nullptr, nullptr, nullptr, nullptr, yellow.get(), q);
  ASSERT_EQ(q.size(), QSize(6, 5));
  EXPECT_EQ(At(q, 0, 0), Rgb(255, 255, 0));
  EXPECT_EQ(At(q, 5, 4), Rgb(255, 255, 0));
  // The value 1 lies below the stored limits 2 and 2, yet is full green because the scale becomes
  // 0..1.
  const auto green = PixObject(Image(1.0, 3, 3), 2, 2);  // equal limits become 0 and 1
  DrawRGBCMYBitmap(nullptr, green.get(), nullptr, nullptr, nullptr, nullptr, q);
  EXPECT_EQ(At(q, 1, 1), Rgb(0, 255, 0));
}

}  // namespace
}  // namespace vsk
