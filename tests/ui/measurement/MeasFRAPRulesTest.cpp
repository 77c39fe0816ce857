// The FRAP type's rules: the bleach area in pixels and as the bleach scan, the bleaching frames,
// the square area, the major-dichroic choice, the laser writes around bleaching and the start
// checks.

#include <gtest/gtest.h>

#include <string>

#include "ui/measurement/MeasFRAPRules.h"

namespace vsk {
namespace {

bool Same(const TPixelRect& A, const TPixelRect& B) {
  return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
}
// gtest prints a struct that has no printer as raw bytes, so the rectangles are compared or logged
// as text and a failure shows the four edges.
std::string Text(const TPixelRect& R) {
  return std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) + "," +
         std::to_string(R.Bottom);
}

TEST(MeasFRAPRules, TheBleachAreaInImagePixels) {
  struct TCase {
    TBleachArea Area;
    TPixelRect Want;
  };
  // A view from (-10 µm, -10 µm), 512 pixels over 20 µm.
  const double k = 512 / 20e-6;
  // k is 25.6 pixels per µm. The left edge of the first case lies 9 µm into the view, 230.4
  // pixels, and its right edge 11 µm, 281.6 pixels; 230 and 282 show rounding to the nearest
  // pixel, not truncation. In the last case -25.6 becomes -26, with no clamping to the image.
  const TCase cases[] = {
      {{-1e-6f, -1e-6f, 1e-6f, 1e-6f}, {230, 230, 282, 282}},
      {{-10e-6f, -10e-6f, 10e-6f, 10e-6f}, {0, 0, 512, 512}},
      // Outside the view the pixels go negative and beyond the width; a zero area stays empty.
      {{-11e-6f, 0, 11e-6f, 0}, {-26, 256, 538, 256}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Text(BleachAreaToPixels(c.Area, -10e-6, -10e-6, k)), Text(c.Want));
}

TEST(MeasFRAPRules, AnEmptyRegionGrowsToOnePixelInsideTheImage) {
  struct TCase {
    TPixelRect In, Want;
  };
  // Right and bottom are exclusive ends, so 512 is a legal edge but no pixel starts there. Each
  // axis is widened by itself: the second case has no width but two rows, and its rows stay 7 to
  // 9.
  const TCase cases[] = {
      {{5, 5, 5, 5}, {5, 5, 6, 6}},
      {{512, 7, 512, 9}, {511, 7, 512, 9}},  // at the right border: to its left
      {{3, 512, 8, 512}, {3, 511, 8, 512}},  // at the bottom border: upwards
      {{0, 0, 0, 0}, {0, 0, 1, 1}},
      {{2, 3, 4, 6}, {2, 3, 4, 6}},  // not empty: unchanged
  };
  for (const TCase& c : cases) EXPECT_TRUE(Same(WidenToOnePixel(c.In, 512, 512), c.Want)) << Text(c.In);
}

TEST(MeasFRAPRules, TheBleachScanHasPixelsOfAHundredNanometresAtLeastTenASide) {
  struct TCase {
    TBleachArea Area;
    int32_t Fast, Slow;
  };
  // The counts round up before the minimum applies: 2.05 µm is 20.5 pixels and gives 21, 1.01 µm
  // is 10.1 and gives 11. A length a hair above a whole count costs one more pixel, so exact
  // multiples depend on how their floats round.
  const TCase cases[] = {
      {{-1e-6f, 0, 1e-6f, 0.5e-6f}, 20, 10},  // 2 × 0.5 µm: Ceil(5) raised to 10
      {{0, 0, 10e-6f, 10e-6f}, 100, 100},
      {{0, 0, 2.05e-6f, 1.01e-6f}, 21, 11},
      {{0, 0, 0, 0}, 10, 10},
  };
  for (const TCase& c : cases) {
    const TBleachScanGeometry g = BleachScanOf(c.Area, 0, 0);
    EXPECT_EQ(g.FastPixels, c.Fast);
    EXPECT_EQ(g.SlowPixels, c.Slow);
  }
  // The start is relative to the stage; the lengths are the area's.
  const TBleachScanGeometry g = BleachScanOf({-1e-6f, -2e-6f, 3e-6f, 4e-6f}, 1e-6, -1e-6);
  // Left minus stage X is -1 - 1 = -2 µm, and top minus stage Y is -2 + 1 = -1 µm. The stage
  // position does not enter the lengths, 3 + 1 = 4 µm and 4 + 2 = 6 µm.
  EXPECT_FLOAT_EQ(g.StartX, -2e-6f);
  EXPECT_FLOAT_EQ(g.StartY, -1e-6f);
  EXPECT_FLOAT_EQ(g.FastLength, 4e-6f);
  EXPECT_FLOAT_EQ(g.SlowLength, 6e-6f);
}

TEST(MeasFRAPRules, TheBleachingFrames) {
  struct TCase {
    double Seconds, FrameTime;
    int32_t Want;
  };
  // 0.1 / 0.03 = 3.33 gives 3 and 0.125 / 0.05 = 2.5 gives 2. A bleaching time shorter than a
  // frame still takes one frame, and so does a frame time of 0, which cannot be divided by.
  const TCase cases[] = {{0.1, 0.03, 3}, {0.01, 0.03, 1}, {0.1, 0, 1}, {1.0, 0.1, 10}, {0.125, 0.05, 2}};
  for (const TCase& c : cases) EXPECT_EQ(BleachFrames(c.Seconds, c.FrameTime), c.Want) << c.Seconds;
}

// The left and top edges stay where they are and the shorter side grows to the right or downwards.
// The tall area is 1 × 3 µm from a left edge of 1 µm, so its right edge moves to 1 + 3 = 4 µm.
TEST(MeasFRAPRules, ASquareAreaTakesItsLongerSide) {
  const TBleachArea wide = SquaredArea({0, 0, 4e-6f, 1e-6f});
  EXPECT_FLOAT_EQ(wide.Right, 4e-6f);
  EXPECT_FLOAT_EQ(wide.Bottom, 4e-6f);
  const TBleachArea tall = SquaredArea({1e-6f, 2e-6f, 2e-6f, 5e-6f});
  EXPECT_FLOAT_EQ(tall.Left, 1e-6f);
  EXPECT_FLOAT_EQ(tall.Right, 4e-6f);
  EXPECT_FLOAT_EQ(tall.Bottom, 5e-6f);
}

TEST(MeasFRAPRules, TheMajorDichroicChoice) {
  struct TCase {
    const char* What;
    // Leaving out the third value is not the same as false. With A, B, C and current position 1,
    // three times false chooses the last, position 2, while leaving it out keeps the current one,
    // 1.
    std::vector<TDichroicCandidate> Suitable;
    int32_t Current;
    int32_t Want;
  };
  const TCase cases[] = {
      {"A, B, C: the calibrated current C", {{"A", 0, false}, {"B", 1, true}, {"C", 2, true}}, 2, 2},
      {"without C: the calibrated B", {{"A", 0, false}, {"B", 1, true}}, 2, 1},
      {"a calibrated one stays before a later one elsewhere", {{"B", 1, true}, {"D", 3, true}}, 0, 1},
      {"none calibrated: the last", {{"A", 0, false}, {"B", 1, false}, {"C", 2, false}}, 1, 2},
      {"no controller: the current one when it suits", {{"A", 0}, {"B", 1}, {"C", 2}}, 1, 1},
      {"no controller, current unsuitable: the first", {{"B", 1}, {"C", 2}}, 0, 1},
      {"none suits", {}, 0, -1},
  };
  for (const TCase& c : cases) {
    // Starts non-empty so that the case in which none suits proves that the call clears the name.
    std::string name = "x";
    const int32_t got = ChooseMajDichroic(c.Suitable, c.Current, name);
    EXPECT_EQ(got, c.Want) << c.What;
    if (got < 0) {
      EXPECT_EQ(name, "") << c.What;
    }
    // The result is a position, not an index into the list: for B at 1 and C at 2 the answer 1
    // means the first entry. The name must therefore be looked up by position.
    for (const TDichroicCandidate& s : c.Suitable)
      if (s.Position == got) {
        EXPECT_EQ(name, s.Name) << c.What;
      }
  }
}

TEST(MeasFRAPRules, TheLaserListOfTheDichroicCheck) {
  // Only the addresses matter here; they stand for lasers, and identity decides whether one is
  // already in the list.
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(CurLasList<int>(&a, {&b, &c}), (std::vector<int*>{&a, &b, &c}));
  // A laser that is already in the list gives an empty result, not the list without a duplicate.
  EXPECT_TRUE(CurLasList<int>(&b, {&a, &b, &c}).empty());
  EXPECT_EQ(CurLasList<int>(&a, {}), (std::vector<int*>{&a}));
}

using W = TBleachLaserWrite;

// In the writes, 0 is the bleach laser and n from 1 up is imaging laser n, whereas the second
// argument counts imaging lasers from 0. Index 1 is thus imaging laser 2, which gets no switch-off
// write because it is the one that bleaches.
TEST(MeasFRAPRules, BleachingWithAnImagingLaserKeepsItOnAndSwitchesTheOthersOff) {
  // Imaging lasers 1 and 2; the bleach laser is the second imaging laser, CW chosen.
  EXPECT_EQ(BleachSetupWrites(2, 1, true), (std::vector<W>{{1, blfEnabled, 0},
                                                           {0, blfAttenuator, 100},
                                                           {0, blfMainAttenuator, 100},
                                                           {0, blfCW, 1},
                                                           {0, blfIntensity, 100}}));
  // The fields are CW, main attenuator, attenuator and intensity, which is not the order of the
  // writes below: 30 goes back to the attenuator before 40 goes to the main one.
  const TLasPreBleachState saved{false, 40, 30, 20};
  EXPECT_EQ(BleachRestoreWrites(2, 1, saved), (std::vector<W>{{1, blfEnabled, 1},
                                                              {0, blfAttenuator, 30},
                                                              {0, blfMainAttenuator, 40},
                                                              {0, blfIntensity, 20},
                                                              {0, blfCW, 0},
                                                              {0, blfEnabled, 1}}));
}

// An index of -1 means that the bleach laser is none of the imaging lasers. It is switched on by
// the last setup write, once its attenuators, mode and intensity are set.
TEST(MeasFRAPRules, AnExtraBleachLaserIsOnOnlyWhileItBleaches) {
  EXPECT_EQ(BleachSetupWrites(1, -1, false), (std::vector<W>{{1, blfEnabled, 0},
                                                             {0, blfAttenuator, 100},
                                                             {0, blfMainAttenuator, 100},
                                                             {0, blfCW, 0},
                                                             {0, blfIntensity, 100},
                                                             {0, blfEnabled, 1}}));
  const TLasPreBleachState saved{true, 7, 8, 9};
  // The bleach laser goes off before its intensity and CW mode are restored, so those two writes
  // reach a dark laser. Both lists are compared in order, so swapping writes fails the test.
  EXPECT_EQ(BleachRestoreWrites(1, -1, saved), (std::vector<W>{{1, blfEnabled, 1},
                                                               {0, blfAttenuator, 8},
                                                               {0, blfMainAttenuator, 7},
                                                               {0, blfEnabled, 0},
                                                               {0, blfIntensity, 9},
                                                               {0, blfCW, 1}}));
}

TEST(MeasFRAPRules, TheStartChecksInTheirOrder) {
  struct TCase {
    const char* What;
    TFRAPStartFacts Facts;
    const char* Log;  // null: allowed
  };
  // The default facts must describe a start that is allowed; the first case checks this, and the
  // others build on it.
  TFRAPStartFacts ok;
  // Changes a copy, so no case carries its facts over into the next.
  auto with = [&](auto Change) {
    TFRAPStartFacts f = ok;
    Change(f);
    return f;
  };
  // Two refusals set a second failing fact to pin the order: the scanner is reported before the
  // blanking, and the invalid selection before the area outside the view. A preview skips the
  // blanking, area and bleach laser checks.
  const TCase cases[] = {
      {"all in place", ok, nullptr},
      {"piezo scanner", with([](auto& f) {
         f.GalvoScanner = false;
         f.BeamBlankingEnabled = false;
       }),
       "FRAP: The selected scanner is not a Tovasel."},
      {"blanking off", with([](auto& f) { f.BeamBlankingEnabled = false; }),
       "FRAP: Beam blanking is not enabled."},
      {"blanking off in a preview", with([](auto& f) {
         f.BeamBlankingEnabled = false;
         f.Preview = true;
       }),
       nullptr},
      {"no blanking device: skipped", with([](auto& f) {
         f.HasBeamBlanking = false;
         f.BeamBlankingEnabled = false;
       }),
       nullptr},
      {"no selection", with([](auto& f) {
         f.SelectionValid = false;
         f.AreaInsideView = false;
       }),
       "FRAP: Invalid image selection in Overview."},
      {"outside", with([](auto& f) { f.AreaInsideView = false; }),
       "FRAP: Bleaching area is outside of the overview."},
      {"outside in a preview", with([](auto& f) {
         f.AreaInsideView = false;
         f.Preview = true;
       }),
       nullptr},
      {"no bleach laser", with([](auto& f) { f.HasBleachLaser = false; }),
       "FRAP: No bleaching laser selected."},
      {"no bleach laser in a preview", with([](auto& f) {
         f.HasBleachLaser = false;
         f.Preview = true;
       }),
       nullptr},
  };
  for (const TCase& c : cases) {
    const TFRAPRefusal r = CheckFRAPStart(c.Facts);
    EXPECT_EQ(r.Refused, c.Log != nullptr) << c.What;
    if (c.Log != nullptr) {
      // The log text must match exactly; of the text shown to the user only its presence is
      // checked, so its wording can change without touching this table.
      EXPECT_EQ(r.LogText, c.Log) << c.What;
      EXPECT_FALSE(r.Shown.empty()) << c.What;
    }
  }
}

// The times are now, measurement start and last log entry: 1500 - 1000 = 500 and 1500 - 1400 =
// 100.
TEST(MeasFRAPRules, TheTimingLine) {
  EXPECT_EQ(FRAPTimingText("Start Bleaching", 1500, 1000, 1400),
            "FRAP Timing: [Start Bleaching]\r\nT since meas start: 500 --- T since last log entry: 100");
}

}  // namespace
}  // namespace vsk
