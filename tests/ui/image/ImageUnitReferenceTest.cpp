// The bitmap routines against a straightforward pixel-by-pixel rendering of the same rules, on
// random images with edge values (NaN, infinities, the integer limits, exact halves of a level)
// and on limits that are empty, reversed, far apart or not numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/ColorSchemes.h"
#include "ui/image/ImageUnit.h"

namespace vsk {
namespace {

// Not a multiple of the routines' tiles in either direction.
constexpr int32_t kW = 70, kH = 131;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TImageProps Props() {
  TImageProps p;
  p.PixX = kW;
  p.PixY = kH;
  return p;
}

// clamp(Round(v)) to 0..255, halves to even, NaN 0.
int32_t RefLevel(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
}
int32_t RefLevel(double v, double lo, double hi) {
  return RefLevel((v - lo) / (hi - lo) * 255);
}
uint32_t Rgb(int32_t r, int32_t g, int32_t b) {
  return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}
uint32_t Grey(int32_t v) {
  return Rgb(v, v, v);
}

uint32_t At(const QImage& img, int32_t x, int32_t y) {
  return reinterpret_cast<const uint32_t*>(img.constScanLine(y))[x] & 0xFFFFFFu;
}
uint32_t At(const TBitmap32& bmp, int32_t x, int32_t y) {
  return bmp.Pixel(x, y) & 0xFFFFFFu;
}

// Values scattered around the limits 0 .. 510 and -40 .. 300 of the cases below, every
// integer of the first range (so every exact half of a level), and the extremes.
std::vector<double> Values(std::mt19937& random, bool integers) {
  std::vector<double> v;
  std::uniform_real_distribution<double> any(-60, 600);
  for (int32_t i = 0; i < kW * kH; ++i) {
    const double d = any(random);
    v.push_back(integers ? std::round(d) : d);
  }
  for (int32_t i = -2; i <= 512; ++i) v[static_cast<size_t>((i + 2) * 7 % (kW * kH))] = i;
  std::vector<double> edges = {0, -1, 1, 1e15, -1e15};
  if (!integers) edges.insert(edges.end(), {kNaN, kInf, -kInf, 0.5, 254.5, 255.5, -0.5, 1e300});
  for (size_t i = 0; i < edges.size(); ++i) v[(i * 131 + 3) % v.size()] = edges[i];
  std::shuffle(v.begin(), v.end(), random);
  return v;
}

template <class T>
std::vector<std::vector<T>> Image(const std::vector<double>& values) {
  std::vector<std::vector<T>> img(kW, std::vector<T>(kH));
  for (int32_t x = 0; x < kW; ++x)
    for (int32_t y = 0; y < kH; ++y) img[x][y] = static_cast<T>(values[static_cast<size_t>(x * kH + y)]);
  return img;
}

struct TLimits {
  float Min, Max;
};
const TLimits kLimits[] = {
    {0, 510},  // every odd integer is an exact half of a level
    {-40, 300},
    {100, 100.5f},
    {0, 1},
    {20, 200},   // tables of 128 to 256 levels
    {0, 253},    // a table of 256 levels, the most the byte tables of the colour mix hold
    {0, 254},    // one more
    {200, 50},   // reversed, between 128 and 256 levels
    {300, -40},  // reversed
    {5, 5},         // empty
    {-1e9f, 1e9f},  // too far apart for a table
    {std::numeric_limits<float>::quiet_NaN(), 100},
    {0, std::numeric_limits<float>::infinity()},
};

template <class TBitmap, class TRef>
void ExpectPixels(const TBitmap& bmp, TRef&& ref, const std::string& what) {
  int32_t wrong = 0;
  for (int32_t x = 0; x < kW; ++x)
    for (int32_t y = 0; y < kH; ++y)
      if (At(bmp, x, y) != ref(x, y) && ++wrong <= 3)
        ADD_FAILURE() << what << ": pixel " << x << ", " << y << " is " << std::hex << At(bmp, x, y)
                      << ", expected " << ref(x, y);
  EXPECT_EQ(wrong, 0) << what;
}

class ImageUnitReference : public ::testing::Test {
 protected:
  void SetUp() override { MakeColors(0); }
  std::mt19937 Random{11};
};

TEST_F(ImageUnitReference, GreyPicturesOfEveryImageType) {
  const TIntImage ints = Image<int64_t>(Values(Random, true));
  const TFLTImage doubles = Image<double>(Values(Random, false));
  const TSingleMatrix floats = Image<float>(Values(Random, false));
  for (const TLimits& l : kLimits) {
    const std::string what = std::to_string(l.Min) + " .. " + std::to_string(l.Max);
    // The QImage variants scale equal limits to 0 .. 1, the TBitmap32 variants to min .. min + 1.
    const double qMin = l.Min == l.Max ? 0 : l.Min, qMax = l.Min == l.Max ? 1 : l.Max;
    const double bMin = l.Min, bMax = l.Min == l.Max ? static_cast<double>(l.Min + 1) : l.Max;
    QImage q;
    TBitmap32 b;
    DrawGrayBitmapFixed(ints, Props(), q, l.Min, l.Max);
    ExpectPixels(
        q, [&](int x, int y) { return Grey(RefLevel(static_cast<double>(ints[x][y]), qMin, qMax)); },
        "counts, QImage, " + what);
    DrawGrayBitmapFixed(ints, Props(), b, l.Min, l.Max);
    ExpectPixels(
        b, [&](int x, int y) { return Grey(RefLevel(static_cast<double>(ints[x][y]), bMin, bMax)); },
        "counts, TBitmap32, " + what);
    DrawGrayBitmapFixed(doubles, Props(), q, l.Min, l.Max);
    ExpectPixels(
        q, [&](int x, int y) { return Grey(RefLevel(doubles[x][y], qMin, qMax)); },
        "doubles, QImage, " + what);
    DrawGrayBitmapFixed(floats, Props(), q, l.Min, l.Max);
    ExpectPixels(
        q, [&](int x, int y) { return Grey(RefLevel(floats[x][y], qMin, qMax)); }, "floats, QImage, " + what);
    DrawGrayBitmapFixed(floats, Props(), b, l.Min, l.Max);
    ExpectPixels(
        b, [&](int x, int y) { return Grey(RefLevel(floats[x][y], bMin, bMax)); },
        "floats, TBitmap32, " + what);
    for (const float saturation : {0.0f, 200.0f, 1e12f}) {
      DrawGrayBitmapFixedSaturation(ints, Props(), b, l.Min, l.Max, saturation);
      float lo = l.Min, hi = l.Max;
      if (hi > saturation) hi = saturation;
      if (hi == lo) hi = lo + 1;
      ExpectPixels(
          b,
          [&](int x, int y) {
            const double v = static_cast<double>(ints[x][y]);
            if (saturation <= 0) return Grey(RefLevel(v, bMin, bMax));
            return v >= saturation ? Rgb(255, 0, 0) : Grey(RefLevel(v, lo, hi));
          },
          "saturation " + std::to_string(saturation) + ", " + what);
    }
  }
}

TEST_F(ImageUnitReference, LifetimePicturesWithFixedLimits) {
  const TIntImage counts = Image<int64_t>(Values(Random, true));
  const TFLTImage countsFLT = Image<double>(Values(Random, false));
  std::vector<double> lt = Values(Random, false);
  for (double& v : lt) v = std::isfinite(v) ? v / 100 : v;  // lifetimes around -0.6 .. 6 ns
  const TFLTImage lifetimes = Image<double>(lt);
  const auto& table = Colors();
  struct TCase {
    double MinC, MaxC, MinFLT, MaxFLT;
  } cases[] = {{0, 510, 0, 5.1}, {-40, 300, 1, 4}, {7, 7, 2, 3},      {0, 100, 3, 3},
               {100, 0, 4, 1},   {0, 1e12, kNaN, 2}, {-3, 200, 2, 3},  // a count table of 128 .. 256 levels
               {0, 253, 1, 4},   {0, 254, 1, 4}};  // the largest count table taken as bytes, and one more
  for (const TCase& c : cases) {
    TImageMinMax limits;
    limits.MinC = static_cast<int64_t>(c.MinC);
    limits.MaxC = static_cast<int64_t>(c.MaxC);
    limits.MinFLT = c.MinFLT;
    limits.MaxFLT = c.MaxFLT;
    auto ref = [&](double count, double value) {
      const TColor base =
          c.MaxFLT > c.MinFLT ? table[static_cast<size_t>(RefLevel(value, c.MinFLT, c.MaxFLT))] : clWhite;
      const int32_t d = c.MaxC > c.MinC ? 255 - RefLevel(count, c.MinC, c.MaxC) : 0;
      return Rgb(std::max(0, GetRValue(base) - d), std::max(0, GetGValue(base) - d),
                 std::max(0, GetBValue(base) - d));
    };
    const std::string what = std::to_string(c.MinC) + " .. " + std::to_string(c.MaxC) + ", " +
                             std::to_string(c.MinFLT) + " .. " + std::to_string(c.MaxFLT);
    TBitmap32 b;
    DrawFLIMBitmapFixed(counts, lifetimes, Props(), limits, b);
    ExpectPixels(
        b, [&](int x, int y) { return ref(static_cast<double>(counts[x][y]), lifetimes[x][y]); },
        "counts, " + what);
    QImage q;
    DrawFLIMBitmapFixed(countsFLT, lifetimes, Props(), limits, q);
    ExpectPixels(
        q, [&](int x, int y) { return ref(countsFLT[x][y], lifetimes[x][y]); }, "doubles, " + what);
  }
}

TEST_F(ImageUnitReference, ColourMixes) {
  TIntImage ints[6];
  TFLTImage doubles[6];
  for (int32_t i = 0; i < 6; ++i) {
    ints[i] = Image<int64_t>(Values(Random, true));
    doubles[i] = Image<double>(Values(Random, false));
  }
  for (const TLimits& l : kLimits) {
    TRGBCMYLimits limits;
    for (int32_t i = 0; i < 6; ++i) {
      // Every channel its own range; the fourth and sixth channels empty for some cases.
      limits.Min[i] = l.Min + static_cast<float>(i);
      limits.Max[i] = (i == 3 || i == 5) && l.Min == 0 ? limits.Min[i] : l.Max;
    }
    auto ref = [&](auto value, int32_t channels) {
      int32_t level[6] = {};
      for (int32_t i = 0; i < channels; ++i)
        level[i] = limits.Max[i] > limits.Min[i] ? RefLevel(value(i), limits.Min[i], limits.Max[i]) : 0;
      const int32_t r = level[0] + level[4] + level[5], g = level[1] + level[3] + level[5],
                    b = level[2] + level[3] + level[4];
      return Rgb(std::min(r, 255), std::min(g, 255), std::min(b, 255));
    };
    const std::string what = std::to_string(l.Min) + " .. " + std::to_string(l.Max);
    TBitmap32 b;
    DrawRGBCMY(ints[0], ints[1], ints[2], ints[3], ints[4], ints[5], Props(), b, limits);
    ExpectPixels(
        b,
        [&](int x, int y) { return ref([&](int32_t i) { return static_cast<double>(ints[i][x][y]); }, 6); },
        "counts, " + what);
    DrawRGBCMY(doubles[0], doubles[1], doubles[2], doubles[3], doubles[4], doubles[5], Props(), b, limits);
    ExpectPixels(
        b, [&](int x, int y) { return ref([&](int32_t i) { return doubles[i][x][y]; }, 6); },
        "doubles, " + what);
    DrawRGB(doubles[0], doubles[1], doubles[2], Props(), b, limits);
    ExpectPixels(
        b, [&](int x, int y) { return ref([&](int32_t i) { return doubles[i][x][y]; }, 3); }, "RGB, " + what);
  }
}

// The lifetime limits as the rules read: the saturating count Round(0.9 x peak), the range of
// the bright pixels' lifetimes (count above half of it, NaN left out), then the count-weighted
// mean and spread summed pixel by pixel, column after column.
void RefLimits(const TIntImage& counts, const TFLTImage& lt, int64_t& maxC, double& lo, double& hi) {
  const auto kW = static_cast<int32_t>(counts.size()), kH = static_cast<int32_t>(counts[0].size());
  int64_t peak = 1;
  for (int32_t x = 0; x < kW; ++x)
    for (int32_t y = 0; y < kH; ++y) peak = std::max(peak, counts[x][y]);
  const double c = std::nearbyint(0.9 * static_cast<double>(peak));
  maxC = static_cast<int64_t>(c);
  lo = -1, hi = 0;
  bool found = false;
  double sumW = 0, sumWX = 0, sumWXX = 0;
  for (int32_t x = 0; x < kW; ++x)
    for (int32_t y = 0; y < kH; ++y) {
      const double count = static_cast<double>(counts[x][y]), v = lt[x][y];
      if (count <= c / 2 || std::isnan(v)) continue;
      lo = found ? std::min(lo, v) : v;
      hi = found ? std::max(hi, v) : v;
      found = true;
      const double w = std::abs(count);
      sumW += w, sumWX += w * v, sumWXX += w * v * v;
    }
  if (found && hi == lo) {
    if (lo > 0) lo = 0;
    if (hi == 0) hi = 1;
  }
  if (sumW > 0) {
    const double m = sumWX / sumW, s = std::sqrt(std::max(0.0, sumWXX / sumW - m * m));
    hi = std::min(hi, m + 3 * s);
    lo = std::max(lo, m - 3 * s);
  } else {
    hi = std::min(hi, 0.0);
    lo = std::max(lo, 0.0);
  }
}

// Counts around a peak with its bright half on both sides of odd and even halves, negative and
// zero counts, lifetimes with bright outliers, NaN, an infinity and signed zeros, and one uniform
// image. The limits must be the same doubles.
TEST_F(ImageUnitReference, LifetimeLimitsEqualTheRules) {
  std::uniform_int_distribution<int64_t> count(-20, 230);
  std::uniform_real_distribution<double> lifetime(-1, 6);
  for (int32_t round = 0; round < 4; ++round) {
    TIntImage counts(kW, std::vector<int64_t>(kH));
    TFLTImage lt(kW, std::vector<double>(kH));
    for (int32_t x = 0; x < kW; ++x)
      for (int32_t y = 0; y < kH; ++y) {
        counts[x][y] = round == 3 ? 100 : count(Random);
        lt[x][y] = round == 3 ? 2.5 : lifetime(Random);
      }
    if (round < 3) {
      counts[3][5] = 250 + round;  // peaks whose halves are whole and not
      // Bright outliers, which the spread cuts off, and values the sums must leave out or keep.
      for (int32_t i = 0; i < 5; ++i) counts[10 + i][20] = 200, lt[10 + i][20] = 40 + i;
      const double edges[] = {kNaN, 0.0, -0.0, kNaN};
      for (size_t i = 0; i < std::size(edges); ++i) lt[(i * 13 + round) % kW][(i * 7) % kH] = edges[i];
      if (round == 1) lt[20][30] = kInf, counts[20][30] = 200;  // a spread that is not a number
      if (round == 2)
        for (auto& column : lt) std::fill(column.begin(), column.end(), kNaN);  // no bright lifetime
    }
    int64_t maxC = 0, refC = 0;
    double lo = 0, hi = 0, refLo = 0, refHi = 0;
    GetMinMax(counts, lt, Props(), maxC, lo, hi);
    RefLimits(counts, lt, refC, refLo, refHi);
    EXPECT_EQ(maxC, refC) << "round " << round;
    EXPECT_TRUE(lo == refLo || (std::isnan(lo) && std::isnan(refLo)))
        << "round " << round << ": " << lo << " vs " << refLo;
    EXPECT_TRUE(hi == refHi || (std::isnan(hi) && std::isnan(refHi)))
        << "round " << round << ": " << hi << " vs " << refHi;
  }
}

// The spread's sums are taken many terms at a time while they can be reproduced exactly, and in
// the pixels' order where they cannot; the upper limit m + 3 s shows a sum that is off in its
// last bit. Tall columns (several blocks and a tail), bright outliers that put m + 3 s below the
// largest lifetime, and terms that send blocks the plain way: sums that cross into the next
// power of two, coarse values whose terms lie half-way between the grid points of large sums,
// negative lifetimes, counts from 2^52 on and weights whose sum passes 2^53.
TEST_F(ImageUnitReference, SpreadSumsAreThoseOfThePlainOrder) {
  constexpr int32_t kColumns = 9, kRows = 300;
  struct Case {
    const char* what;
    int64_t countLo, countHi;
    double ltLo, ltHi;
    int32_t coarseBits;  // lifetimes k / 2^bits for a random bits below this, 0 for any double
  } cases[] = {
      {"counts around 100, lifetimes of every bit", 50, 150, 0.5, 5, 0},
      {"coarse lifetimes, large counts", 1, int64_t{1} << 40, 0.5, 64, 12},
      {"coarse lifetimes, small counts", 1, 300, 1, 64, 3},
      {"negative lifetimes", 50, 150, -3, 3, 0},
      {"counts from 2^52", int64_t{1} << 51, int64_t{1} << 53, 0.5, 5, 0},
  };
  for (const Case& c : cases) {
    std::uniform_int_distribution<int64_t> count(c.countLo, c.countHi);
    std::uniform_real_distribution<double> lifetime(c.ltLo, c.ltHi);
    std::uniform_int_distribution<int32_t> bits(0, std::max(0, c.coarseBits - 1));
    TIntImage counts(kColumns, std::vector<int64_t>(kRows));
    TFLTImage lt(kColumns, std::vector<double>(kRows));
    for (int32_t x = 0; x < kColumns; ++x)
      for (int32_t y = 0; y < kRows; ++y) {
        counts[x][y] = count(Random);
        double v = lifetime(Random);
        if (c.coarseBits > 0) v = std::ldexp(std::round(std::ldexp(v, 3)), -bits(Random) - 3) + 0.5;
        lt[x][y] = (x * kRows + y) % 97 == 5 ? 1000.0 : v;  // the outliers
      }
    for (int32_t y = 0; y < 70; ++y) counts[0][y] = 0;  // the sums start late, from zero
    TImageProps props;
    props.PixX = kColumns;
    props.PixY = kRows;
    int64_t maxC = 0, refC = 0;
    double lo = 0, hi = 0, refLo = 0, refHi = 0;
    GetMinMax(counts, lt, props, maxC, lo, hi);
    RefLimits(counts, lt, refC, refLo, refHi);
    EXPECT_EQ(maxC, refC) << c.what;
    EXPECT_LT(hi, 1000.0) << c.what << ": the outliers must be cut off for the check to count";
    EXPECT_EQ(hi, refHi) << c.what;
    EXPECT_EQ(lo, refLo) << c.what;
  }
}

// The same sums on columns made to meet each reason for adding a block in order: a term half-way
// between two grid points of a sum with an odd last bit (where the plain sum rounds to even and
// the grid rounding would not), a negative term that takes the sum below its power of two, terms
// too large for the grid, a sum that reaches the next power of two, an infinity, and counts
// left out by the bound. Each sum must be the plain one bit for bit.
TEST_F(ImageUnitReference, SpreadSumsMeetEveryReasonToAddInOrder) {
  constexpr int32_t kRows = 64 * 5 + 7;
  constexpr double kUlp1 = 0x1p-52;
  struct Case {
    const char* what;
    std::vector<double> head;  // the first values; the rest of the column is `rest`
    double rest;
  } cases[] = {
      {"ties on an odd sum", {1 + kUlp1}, kUlp1 / 2},
      {"ties on an even sum", {1}, kUlp1 / 2},
      {"a dip below the power of two", {1, 0x1p-20, -0.3e-5, -0.7e-5, -0.11e-5, -0.13e-5, -0.17e-5, 0.19e-5}, 0},
      {"terms too large for the grid", {1}, 0.75},
      {"one term too large for the grid", {1, 0.6 + 0x1p-50, 0.7 + 0x1p-50}, 0},
      {"a sum reaching the next power of two", {2 - 64 * kUlp1}, kUlp1},
      {"an infinity", {1, kInf}, 1},
      {"an infinity that takes the block in order", {1, 0.5, kInf}, 0},
      {"values of every bit", {1}, 0.3},
  };
  for (const Case& c : cases) {
    // The first block is added in order from 0 and ends on the head's first value, which the
    // sum of the block after it starts from.
    TIntImage counts(2, std::vector<int64_t>(kRows, 1));
    // Then one block of `rest`, and zeros, which leave the sums as they are: a sum that went
    // wrong in that block stays wrong.
    TFLTImage lt(2, std::vector<double>(kRows, 0.0));
    std::fill(lt[0].begin() + 64, lt[0].begin() + 128, c.rest);
    for (size_t i = 0; i < c.head.size(); ++i) lt[0][63 + i] = c.head[i];
    counts[1][5] = 0;  // left out by the bound
    lt[1][9] = kNaN;   // left out as not a number
    TImageProps props;
    props.PixX = 2;
    props.PixY = kRows;
    double w = 0, wx = 0, wxx = 0, refW = 0, refWX = 0, refWXX = 0;
    image_detail::SpreadSums(counts, lt, props, 0, w, wx, wxx);
    for (int32_t x = 0; x < 2; ++x)
      for (int32_t y = 0; y < kRows; ++y) {
        const double v = lt[x][y];
        if (counts[x][y] <= 0 || std::isnan(v)) continue;
        const double weight = static_cast<double>(counts[x][y]);
        refW += weight, refWX += weight * v, refWXX += weight * v * v;
      }
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    EXPECT_TRUE(same(w, refW)) << c.what << ": " << w << " vs " << refW;
    EXPECT_TRUE(same(wx, refWX)) << c.what << ": " << std::hexfloat << wx << " vs " << refWX;
    EXPECT_TRUE(same(wxx, refWXX)) << c.what << ": " << std::hexfloat << wxx << " vs " << refWXX;
  }
}

// A live frame as the live views draw it, the limits found from the frame and the picture drawn
// with them, against the rules computed pixel by pixel. The sizes are not multiples of the
// routines' vectors and tiles, or are multiples of a cache line's pixels (whole lines streamed);
// the frames have empty pixels, saturating counts, lifetimes that are not numbers or infinite,
// and counts beyond the level table.
TEST_F(ImageUnitReference, LiveFramesEqualThePlainRendering) {
  std::poisson_distribution<int64_t> poisson(100);
  std::normal_distribution<double> lifetime(2.5, 0.3);
  std::uniform_int_distribution<int32_t> percent(0, 99);
  struct Case {
    const char* what;
    int32_t w, h;
    std::function<int64_t()> count;
    std::function<double()> lifetime;
  } cases[] = {
      {"counts around 100, whole lines", 48, 37, [&] { return poisson(Random); }, [&] { return lifetime(Random); }},
      {"empty pixels", 33, 64, [&] { return percent(Random) < 40 ? 0 : poisson(Random); },
       [&] { return lifetime(Random); }},
      {"saturating counts", 64, 9, [&] { return percent(Random) < 30 ? 5000 : poisson(Random); },
       [&] { return lifetime(Random); }},
      {"lifetimes not numbers or infinite", 17, 130, [&] { return poisson(Random); },
       [&] {
         const int32_t p = percent(Random);
         return p < 5 ? kNaN : p < 7 ? kInf : p < 9 ? -kInf : lifetime(Random);
       }},
      {"no count", 16, 16, [] { return int64_t{0}; }, [&] { return lifetime(Random); }},
      {"counts beyond the level table", 24, 19,
       [&] { return percent(Random) < 50 ? int64_t{1} << 40 : poisson(Random); }, [&] { return lifetime(Random); }},
      {"negative counts and lifetimes", 40, 11, [&] { return poisson(Random) - 90; },
       [&] { return lifetime(Random) - 2.5; }},
      {"one pixel", 1, 1, [] { return int64_t{7}; }, [] { return 1.5; }},
  };
  const auto& table = Colors();
  for (const Case& c : cases) {
    TIntImage counts(c.w, std::vector<int64_t>(c.h));
    TFLTImage lt(c.w, std::vector<double>(c.h));
    for (int32_t x = 0; x < c.w; ++x)
      for (int32_t y = 0; y < c.h; ++y) counts[x][y] = c.count(), lt[x][y] = c.lifetime();
    TImageProps props;
    props.PixX = c.w;
    props.PixY = c.h;
    TImageMinMax limits;
    GetMinMax(counts, lt, props, limits);
    int64_t refC = 0;
    double refLo = 0, refHi = 0;
    RefLimits(counts, lt, refC, refLo, refHi);
    EXPECT_EQ(limits.MinC, 0) << c.what;
    EXPECT_EQ(limits.MaxC, refC) << c.what;
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    EXPECT_TRUE(same(limits.MinFLT, refLo)) << c.what << ": " << limits.MinFLT << " vs " << refLo;
    EXPECT_TRUE(same(limits.MaxFLT, refHi)) << c.what << ": " << limits.MaxFLT << " vs " << refHi;
    TBitmap32 bmp;
    DrawFLIMBitmapFixed(counts, lt, props, limits, bmp);
    ASSERT_EQ(bmp.Width(), c.w);
    ASSERT_EQ(bmp.Height(), c.h);
    const double lo = limits.MinFLT, hi = limits.MaxFLT, cHi = static_cast<double>(limits.MaxC);
    int32_t wrong = 0;
    for (int32_t x = 0; x < c.w; ++x)
      for (int32_t y = 0; y < c.h; ++y) {
        const TColor base = hi > lo ? table[static_cast<size_t>(RefLevel(lt[x][y], lo, hi))] : clWhite;
        const int32_t d = cHi > 0 ? 255 - RefLevel(static_cast<double>(counts[x][y]), 0, cHi) : 0;
        const uint32_t expected = 0xFF000000u | Rgb(std::max(0, GetRValue(base) - d),
                                                     std::max(0, GetGValue(base) - d),
                                                     std::max(0, GetBValue(base) - d));
        if (bmp.Pixel(x, y) != expected && ++wrong <= 3)
          ADD_FAILURE() << c.what << ": pixel " << x << ", " << y << " is " << std::hex << bmp.Pixel(x, y)
                        << ", expected " << expected;
      }
    EXPECT_EQ(wrong, 0) << c.what;
  }
}

}  // namespace
}  // namespace vsk
