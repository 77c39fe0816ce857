#include "foundation/ColorHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>
#include <thread>
#include <atomic>

#include "foundation/ColorSchemes.h"
#include "platform/registry/Registry.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(WLtoColor, BandsAndTheirBounds) {
  struct Case {
    float wl;
    TColor color;
  } cases[] = {
      {300, 0xCC00CC},                  // band 0: violet below the visible range
      {380, 0xCC00CC},                  // bounds belong to the band below them
      {420, RGBToColor(85, 102, 255)},  // band 1 at full intensity
      {440, RGBToColor(0, 153, 255)},   // band 2
      {470, RGBToColor(0, 214, 255)},   // band 3
      {550, RGBToColor(146, 255, 0)},   // band 5
      {600, RGBToColor(255, 177, 0)},   // band 6
      {680, RGBToColor(255, 0, 0)},     // band 7
      {760, RGBToColor(217, 0, 0)},     // band 8 dims towards 780
      {780, RGBToColor(204, 0, 0)},     // the last bound still in band 8
      {1000, 0x0000CC},                 // band 9: dark red
      {kNaN, 0x0000CC},                 // NaN exceeds no bound and lands in the last band
  };
  for (const Case& c : cases) EXPECT_EQ(WLtoColor(c.wl), c.color) << c.wl;
}

TEST(IntermediateColor, WeightsOutsideTheRangePickOneColour) {
  struct Case {
    TColor a, b;
    double weight;
    TColor result;
  } cases[] = {
      {0x29A837, 0x80FF80, 0.25, 0x6AE96E},  // the default link colour
      {0x112233, 0x445566, 1.5, 0x112233},  {0x112233, 0x445566, -0.1, 0x445566},
      {clWhite, clBlack, 0.5, 0x808080},  // 127.5 rounds to the even 128
      {clWhite, clBlack, 1.0, clWhite},     {clWhite, clBlack, 0.0, clBlack},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IntermediateColor(c.a, c.b, c.weight), c.result)
        << std::hex << c.a << " " << c.b << " " << c.weight;
}

TEST(InterpolCol, PercentOfTheFirstColour) {
  EXPECT_EQ(InterpolCol(clWhite, clBlack, 100), clWhite);
  EXPECT_EQ(InterpolCol(clWhite, clBlack, 0), clBlack);
  EXPECT_EQ(InterpolCol(clWhite, clBlack, 25), 0x404040);    // 63.75
  EXPECT_EQ(InterpolCol(clWhite, clBlack, kNaN), 0x808080);  // NaN mixes half and half
}

TEST(AddOverlay, KeepsTheBrighterChannels) {
  TColor d = 0x302010;
  AddOverlay(0x102030, d);
  EXPECT_EQ(d, 0x302030u);
}

TEST(SchemeCol, EndsGuardsAndBrightness) {
  const std::vector<TColor> blackWhite = {clBlack, clWhite};
  const std::vector<TColor> redGreen = {clRed, 0x00FF00};
  const std::vector<TColor> one = {0x123456};
  struct Case {
    const char* what;
    const std::vector<TColor>* scheme;
    float position;
    TColor color;
  } cases[] = {
      {"grey in the middle", &blackWhite, 0.5f, 0x808080},
      {"first key at 0", &blackWhite, 0, clBlack},
      {"first key below 0", &blackWhite, -3, clBlack},
      {"last key at 1", &blackWhite, 1, clWhite},
      {"last key above 1", &blackWhite, 7, clWhite},
      {"NaN is black", &blackWhite, kNaN, clBlack},
      {"infinity is black", &blackWhite, kInf, clBlack},
      {"one key everywhere", &one, 0.5f, 0x123456},
      // A plain mix of red and green would dip to (128, 128, 0); the correction keeps the
      // brightness of the keys.
      {"constant brightness", &redGreen, 0.5f, RGBToColor(180, 180, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(SchemeCol(c.position, *c.scheme), c.color) << c.what;
  EXPECT_EQ(SchemeCol(0.5f, std::vector<TColor>{}), clBlack);
  EXPECT_EQ(SchemeCol(1, 0.5f, blackWhite), 0x808080u);
  EXPECT_EQ(SchemeCol(1, 2.0f, blackWhite), clWhite);  // brightness clamped to 1
  EXPECT_EQ(SchemeCol(1, -1.0f, blackWhite), clBlack);
}

// The table samples many positions at once (four at a time where the processor can); every
// colour must be SchemeCol's, at the ends, beyond them, for NaN and in a tail shorter than four.
TEST(SchemeTable, SamplesTheColoursOfSchemeCol) {
  MakeColors(0);
  const std::vector<TColor> none, one = {0x123456}, redGreen = {clRed, 0x00FF00};
  const std::vector<TColor> rainbow = Rainbow(), lifetimes = LTLUT();
  std::vector<float> positions = {
      kNaN,   kInf,  -kInf, 0,     1,     std::nextafter(1.0f, 0.0f), std::nextafter(0.0f, 1.0f),
      1e-40f, -0.0f, 0.5f,  1e30f, -1e30f};
  std::mt19937 random(7);
  std::uniform_real_distribution<float> spread(-0.1f, 1.1f);
  while (positions.size() < 1003) positions.push_back(spread(random));
  for (const std::vector<TColor>* scheme : {&none, &one, &redGreen, &rainbow, &lifetimes}) {
    const TSchemeTable table(*scheme);
    std::vector<TColor> sampled(positions.size());
    table.Sample(positions.data(), positions.size(), sampled.data());
    int wrong = 0;
    for (size_t k = 0; k < positions.size(); ++k) {
      const TColor expected = SchemeCol(positions[k], *scheme);
      if (sampled[k] != expected || table(positions[k]) != expected) ++wrong;
      if (wrong == 1 && sampled[k] != expected)
        ADD_FAILURE() << "keys " << scheme->size() << " at " << positions[k] << ": " << std::hex << sampled[k]
                      << " instead of " << expected;
    }
    EXPECT_EQ(wrong, 0) << "keys " << scheme->size();
  }
}

// The looked-up colours hold for every position of a bucket: the positions that the proof of a
// bucket's one colour could get wrong lie at its ends, where the interpolated channels or the
// brightness change. Every bucket's first and last positions and its middle, those of the finer
// buckets over two stretches, in every built-in scheme, and every single float of two stretches
// that cross many buckets and keys.
TEST(SchemeTable, BucketColoursHoldForEveryPositionOfTheBucket) {
  const std::vector<TColor> twoKeys = {0x000000, 0xFFFFFF}, odd = {0x010203, 0xFEFDFC, 0x7F8081};
  std::vector<std::vector<TColor>> schemes = {twoKeys, odd};
  for (const TColorScheme& s : ColorSchemes()) {
    schemes.push_back(s.FalseColor);
    schemes.push_back(s.LTColors);
  }
  for (const std::vector<TColor>& scheme : schemes) {
    const TSchemeTable table(scheme);
    EXPECT_LT(table.MixedShare(), 0.02) << "keys " << scheme.size();
    std::vector<float> positions;
    auto bucketEnds = [&positions](int32_t k, int32_t buckets) {
      const float a = static_cast<float>(k) / static_cast<float>(buckets);
      const float b = static_cast<float>(k + 1) / static_cast<float>(buckets);
      positions.insert(positions.end(), {a, std::nextafter(a, 1.0f), (a + b) / 2, std::nextafter(b, 0.0f)});
    };
    for (int32_t k = 0; k < TSchemeTable::kBuckets; ++k) bucketEnds(k, TSchemeTable::kBuckets);
    // The finer buckets of two stretches of buckets, at the low end and across the middle.
    constexpr int32_t kFine = TSchemeTable::kBuckets * TSchemeTable::kSubBuckets;
    for (const int32_t from : {0, kFine / 2 - 40000})
      for (int32_t k = from; k < from + 80000; ++k) bucketEnds(k, kFine);
    for (float p = 0.4995f; p < 0.5005f; p = std::nextafter(p, 1.0f)) positions.push_back(p);
    for (float p = 1e-3f; p < 1.01e-3f; p = std::nextafter(p, 1.0f)) positions.push_back(p);
    std::vector<TColor> sampled(positions.size());
    table.Sample(positions.data(), positions.size(), sampled.data());
    size_t wrong = 0;
    for (size_t k = 0; k < positions.size(); ++k) {
      const TColor expected = SchemeCol(positions[k], scheme);
      if (sampled[k] == expected) continue;
      if (++wrong == 1)
        ADD_FAILURE() << "keys " << scheme.size() << " at " << positions[k] << ": " << std::hex << sampled[k]
                      << " instead of " << expected;
    }
    EXPECT_EQ(wrong, 0u) << "keys " << scheme.size() << " of " << positions.size() << " positions";
  }
}

// Views on several threads make tables at once; the kept buckets of the last schemes are shared
// between them and pushed out by newer ones (more schemes here than are kept) while other
// threads still sample them.
TEST(SchemeTable, TablesMadeOnManyThreadsAtOnceGiveTheColoursOfSchemeCol) {
  std::vector<std::vector<TColor>> schemes;
  for (TColor k = 0; k < 12; ++k) schemes.push_back({0x102030 * k, 0xFF8000 ^ (k << 4), 0x00FFFF - k});
  std::vector<float> positions;
  for (int32_t i = 0; i <= 4096; ++i) positions.push_back(static_cast<float>(i) / 4096.0f);
  std::vector<std::vector<TColor>> expected;
  for (const auto& scheme : schemes) {
    expected.emplace_back();
    for (float p : positions) expected.back().push_back(SchemeCol(p, scheme));
  }
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      std::vector<TColor> sampled(positions.size());
      for (int32_t round = 0; round < 2; ++round)
        for (size_t s = 0; s < schemes.size(); ++s) {
          const size_t which = (s + static_cast<size_t>(t)) % schemes.size();
          const TSchemeTable table(schemes[which]);
          table.Sample(positions.data(), positions.size(), sampled.data());
          if (sampled != expected[which]) ++wrong;
        }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(LTToColor, SamplesTheLifetimeTable) {
  MakeColors(0);
  EXPECT_EQ(LTToColor(0, 5), 0xFF8080u);
  EXPECT_EQ(LTToColor(5, 5), 0x0000FFu);
  EXPECT_EQ(LTToColor(10, 5), 0x0000FFu);
  EXPECT_EQ(LTToColor(1, 0), clBlack);  // no full scale: no colour
  EXPECT_EQ(LTToColor(0, 0), clBlack);
}

TEST(StyleColors, ThemeColoursFollowTheActiveStyle) {
  EXPECT_EQ(TitleButtonFontColor(true), 0x29A837u);
  EXPECT_EQ(TitleButtonFontColor(false), clWhite);
  EXPECT_EQ(TitleButtonFrameColor(true), 0x29A837u);
  EXPECT_EQ(TitleButtonFrameColor(false), 0x66665Cu);
  const TStyleColors saved = StyleColors();
  TStyleColors s = saved;
  s.Panel = clBlack;
  s.ButtonFont = clWhite;
  SetStyleColors(s);
  EXPECT_EQ(clButtonFont(), clWhite);
  EXPECT_EQ(clDrag(), IntermediateColor(clBlack, clWhite, 0.85));
  EXPECT_EQ(clHelpTextColor(), 0xBFBFBFu);  // 75 % of white over black
  SetStyleColors(saved);
}

class ColorRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetColorSchemeIndex(0);
    SetLinkColor(DefaultLinkColor);
  }
  void TearDown() override {
    SetColorSchemeIndex(0);
    SetLinkColor(DefaultLinkColor);
  }
  test::TempFolder FTemp;
  test::ScopedEnv FUser{"XDG_CONFIG_HOME", (FTemp / "user").c_str()};
  test::ScopedEnv FSystem{"XDG_CONFIG_DIRS", (FTemp / "system").c_str()};
};

TEST_F(ColorRegistryTest, WithoutTheKeyNothingButTheSchemeChanges) {
  SetColorSchemeIndex(3);
  SetLinkColor(0x123456);
  LoadUserRegistrySettings();
  EXPECT_EQ(ColorSchemeIndex(), 0);
  EXPECT_EQ(clLinkColor(), 0x123456u);
  EXPECT_FALSE(RegistryKey::KeyExists(rrCurrentUser, ColorSettingsKey));  // reading creates nothing
}

TEST_F(ColorRegistryTest, SavedChoicesComeBack) {
  SetColorSchemeIndex(2);
  SetLinkColor(0x00C0FF);
  ASSERT_TRUE(SaveUserRegistrySettings());
  SetColorSchemeIndex(0);
  SetLinkColor(0);
  LoadUserRegistrySettings();
  EXPECT_EQ(ColorSchemeIndex(), 2);
  EXPECT_EQ(clLinkColor(), 0x00C0FFu);
}

TEST_F(ColorRegistryTest, AMissingValueKeepsItsDefault) {
  {
    auto key = RegistryKey::OpenWrite(rrCurrentUser, ColorSettingsKey);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->WriteInteger("ColorSchemeIndex", 1));
    ASSERT_TRUE(key->WriteString("LinkColor", "green"));  // not a number
  }
  SetLinkColor(0x654321);
  LoadUserRegistrySettings();
  EXPECT_EQ(ColorSchemeIndex(), 1);
  EXPECT_EQ(clLinkColor(), 0x654321u);
}

}  // namespace
}  // namespace vsk
