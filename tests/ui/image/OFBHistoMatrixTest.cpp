#include "ui/image/OFBHistoMatrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vsk {
namespace {

constexpr size_t kBins = kOFBHistogramBins;

// The count that the test planted in a pixel's bin.
uint32_t Planted(size_t line, size_t pixel, size_t bin) {
  return static_cast<uint32_t>((line * 31 + pixel * 7 + bin) % 11);
}

// Every pixel of the matrix read through each of its accessors against `expected`.
void ExpectCounts(const TOFBHistoMatrix& m,
                  const std::vector<std::vector<std::array<uint32_t, kBins>>>& expected) {
  ASSERT_EQ(m.size(), expected.size());
  for (size_t y = 0; y < m.size(); ++y)
    for (size_t x = 0; x < m.Pixels(); ++x) {
      const TOFBCounts c = m.Counts(y, x);
      const TOFBHistogram copy = m.Histogram(y, x);
      uint64_t sum = 0;
      for (size_t k = 0; k < kBins; ++k) {
        const uint32_t e = expected[y][x][k];
        sum += e;
        ASSERT_EQ(c[k], e) << "line " << y << ", pixel " << x << ", bin " << k;
        ASSERT_EQ(copy.Data[k], e) << "line " << y << ", pixel " << x << ", bin " << k;
        ASSERT_EQ(c.Visit([k](const auto* d) { return uint32_t{d[k]}; }), e);
      }
      EXPECT_EQ(c.Sum(), sum);
      EXPECT_EQ(m.Counts(y * m.Pixels() + x)[kBins - 1], expected[y][x][kBins - 1]);
    }
}

// Counts below 256 keep a line in 8 bits a bin; the first count beyond turns that line alone to
// 16 bits with every count it held, and counts beyond 65,535 stay at 65,535, whether they are
// set, added in one step or added up (a count near 2^32 must not wrap round to a small one).
TEST(OFBHistoMatrix, ALineTurnsTo16BitsAtItsFirstCountBeyond255AndKeepsWhatItHeld) {
  constexpr size_t kLines = 3, kPixels = 5;
  struct TCase {
    std::string Name;
    uint64_t Value;  // set into line 1, pixel 2, bin 9
    uint32_t Added;  // then added to the same bin
    uint32_t Expected;
    bool Wide, Saturated;
  };
  const TCase cases[] = {
      {"small counts", 200, 55, 255, false, false},
      {"one past 255 when added", 200, 56, 256, true, false},
      {"set beyond 255", 256, 0, 256, true, false},
      {"added up to 65,535", 65000, 535, 65535, true, false},
      {"added past 65,535", 65000, 536, 65535, true, true},
      {"set beyond 65,535", 70000, 0, 65535, true, false},
      {"a count near 2^32 added", 0, std::numeric_limits<uint32_t>::max(), 65535, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOFBHistoMatrix m;
    m.Assign(static_cast<int32_t>(kLines), static_cast<int32_t>(kPixels));
    std::vector<std::vector<std::array<uint32_t, kBins>>> expected(
        kLines, std::vector<std::array<uint32_t, kBins>>(kPixels));
    for (size_t y = 0; y < kLines; ++y)
      for (size_t x = 0; x < kPixels; ++x) {
        std::array<uint32_t, kBins> counts{};
        for (size_t k = 0; k < kBins; ++k) counts[k] = Planted(y, x, k);
        EXPECT_FALSE(m.Add(y, x, counts.data(), kBins));
        expected[y][x] = counts;
      }
    m.SetCount(1, 2, 9, c.Value);
    std::array<uint32_t, kBins> more{};
    more[9] = c.Added;
    EXPECT_EQ(m.Add(1, 2, more.data(), 10), c.Saturated);
    expected[1][2][9] = c.Expected;
    ExpectCounts(m, expected);
    for (size_t y = 0; y < kLines; ++y) {
      const bool wide = y == 1 && c.Wide;
      EXPECT_EQ(m.IsWide(y), wide) << "line " << y;
      EXPECT_EQ(m.LineBytes(y).size(), kPixels * kBins * (wide ? 2 : 1)) << "line " << y;
    }
  }
}

// A new size keeps each pixel's counts where it still lies, in narrow and wide lines alike, and
// leaves the new pixels empty; a copy holds counts of its own.
TEST(OFBHistoMatrix, ResizeKeepsEveryPixelInPlaceAndACopyIsItsOwn) {
  TOFBHistoMatrix m;
  m.Assign(3, 4);
  for (size_t y = 0; y < 3; ++y)
    for (size_t x = 0; x < 4; ++x) m.SetCount(y, x, 3, y == 2 ? 1000 + 10 * y + x : 10 * y + x);
  struct TCase {
    int32_t Lines, Pixels;
  };
  for (const TCase c : {TCase{3, 4}, TCase{4, 6}, TCase{2, 3}, TCase{3, 2}, TCase{0, 5}, TCase{-1, -1}}) {
    SCOPED_TRACE(std::to_string(c.Lines) + " x " + std::to_string(c.Pixels));
    TOFBHistoMatrix r = m;
    r.Resize(c.Lines, c.Pixels);
    ASSERT_EQ(r.size(), static_cast<size_t>(std::max(c.Lines, 0)));
    ASSERT_EQ(r.Pixels(), static_cast<size_t>(std::max(c.Pixels, 0)));
    std::vector<std::vector<std::array<uint32_t, kBins>>> expected(
        r.size(), std::vector<std::array<uint32_t, kBins>>(r.Pixels()));
    for (size_t y = 0; y < r.size(); ++y)
      for (size_t x = 0; x < r.Pixels(); ++x)
        if (y < 3 && x < 4)
          expected[y][x][3] = static_cast<uint32_t>(y == 2 ? 1000 + 10 * y + x : 10 * y + x);
    ExpectCounts(r, expected);
    if (r.size() > 2) {
      EXPECT_TRUE(r.IsWide(2));
    }
  }
  TOFBHistoMatrix copy = m;
  copy.SetCount(0, 0, 3, 77);
  copy.SetCount(2, 0, 3, 5);
  EXPECT_EQ(m.Counts(0, 0)[3], 0u);
  EXPECT_EQ(m.Counts(2, 0)[3], 1020u);
  TOFBHistoMatrix moved = std::move(copy);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(moved.Counts(0, 0)[3], 77u);
  EXPECT_EQ(moved.Counts(2, 0)[3], 5u);
}

}  // namespace
}  // namespace vsk
