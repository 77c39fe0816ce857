// The bench's detector array: its 23 elements' photons on their unit channels, the focus's spot
// where the array's tilt mirror and the ISM lens put it, each element's view of the sample
// shifted by its planted reassignment shift, and the light it shares with the point detectors.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "libs/simbench/DetectorArray.h"
#include "libs/simbench/SimBench.h"
#include "tests/libs/simbench/BenchRecords.h"

namespace vsk {
namespace {

using test::DecodeBenchRecords;
using test::TBenchEvent;

constexpr int kFirst = 4;  // unit input of element 1

class ArrayBench : public ::testing::Test {
 protected:
  void SetUp() override {
    SimBench_SetDetector(0, 0, 400, 800, 0);
    SimBench_SetArray(kFirst, 1, 400, 800);
    SimBench_SetArrayOptics(160, 0.6, 0.08, 0, 0);
  }
  void TearDown() override {
    SimBench_SetArray(-1, 0, 400, 800);
    SimBench_SetArraySplit(-1);
    SimBench_SetArrayOptics(160, 0.6, 0.08, 0, 0);
    SimBench_SetAlignment(4, 0);
    SimBench_SetAlignment(5, 0);
    SimBench_SetDetector(0, 1, 400, 800, 0);
    SimBench_SetBeam(0, 0, 0);
  }
  static void Load(const std::string& text) {
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(text.c_str(), error, sizeof error), 0) << error;
  }
  static std::vector<TBenchEvent> Events(double start, double until, int channels = 32, uint64_t seed = 5) {
    SimBenchStream* s = SimBench_StreamOpen(3, 5, channels, seed, start);
    std::vector<uint32_t> all, chunk(1 << 15);
    for (int64_t n;
         (n = SimBench_StreamFill(s, chunk.data(), static_cast<int64_t>(chunk.size()), until)) > 0;)
      all.insert(all.end(), chunk.begin(), chunk.begin() + n);
    SimBench_StreamClose(s);
    return DecodeBenchRecords(all, 3);
  }
  // Photons per unit channel.
  static std::array<int64_t, 64> Counts(const std::vector<TBenchEvent>& events) {
    std::array<int64_t, 64> c{};
    for (const TBenchEvent& e : events)
      if (e.Markers == 0) ++c[static_cast<size_t>(e.Channel)];
    return c;
  }
};

// The spot is a Gaussian that the mirror moves by focal length / 1200 mm pitches per step; the
// elements' photons follow their shares of it, and the brightest element is the one under it.
TEST_F(ArrayBench, TheSpotFollowsTheTiltMirrorAndTheLens) {
  Load(
      "[bench]\ndark_cps = 0\nafterpulse = 0\ndead_time_ns = 0\n[species a]\nbrightness_cps = 4e6\n"
      "[region r]\nspecies = a\n");
  const struct {
    double Focal, CentreX, CentreY;  // the lens, the planted mirror steps of a centred spot
    double SpotX, SpotY;             // where the mirror is to put the spot (pitches)
    int Brightest;                   // element
  } cases[] = {
      {160, 0, 0, 0, 0, 12}, {160, 0, 0, -1, 0, 13},           {160, 0, 0, 0.5, 0.8660254, 16},
      {80, 0, 0, -2, 0, 14}, {160, 20, -13, 0, -1.7320508, 3}, {160, 20, -13, 0, 0, 12},
      {160, 0, 0, 8, 0, 0},  // beside the array: most light is lost
  };
  double start = 100;
  for (const auto& c : cases) {
    // Its X axis moves the spot along y, its Y axis along x.
    const double mirrorX = c.CentreX + c.SpotY * 1200 / c.Focal,
                 mirrorY = c.CentreY + c.SpotX * 1200 / c.Focal;
    SCOPED_TRACE(testing::Message() << c.Focal << " mm, mirror " << mirrorX << ", " << mirrorY);
    SimBench_SetArrayOptics(c.Focal, 0.6, 0.08, c.CentreX, c.CentreY);
    SimBench_SetAlignment(4, mirrorX);
    SimBench_SetAlignment(5, mirrorY);
    double sx = 0, sy = 0;
    SimBench_ArraySpot(&sx, &sy);
    EXPECT_NEAR(sx, c.SpotX, 1e-6);
    EXPECT_NEAR(sy, c.SpotY, 1e-6);
    const double seconds = 0.05;
    const std::array<int64_t, 64> counts = Counts(Events(start, start + seconds));
    start += 1;
    double sum = 0;
    int brightest = 0;
    for (int e = 1; e <= 23; ++e) {
      double share = 0;
      ASSERT_EQ(SimBench_ArrayElement(e, nullptr, nullptr, &share), 0);
      sum += share;
      const double expected = 4e6 * seconds * share;
      EXPECT_NEAR(static_cast<double>(counts[kFirst + e - 1]), expected, 5 * std::sqrt(expected) + 2) << e;
      if (counts[kFirst + e - 1] > counts[kFirst + brightest - 1] || brightest == 0) brightest = e;
    }
    if (c.Brightest == 0) {
      EXPECT_LT(sum, 0.01);
    } else {
      EXPECT_EQ(brightest, c.Brightest);
    }
    if (c.SpotX == 0 && c.SpotY == 0) {
      EXPECT_NEAR(sum, 1.0, 1e-12) << "a centred spot loses no light";
    }
    for (int ch = 0; ch < 64; ++ch) {
      if (ch < kFirst || ch >= kFirst + 23) {
        EXPECT_EQ(counts[static_cast<size_t>(ch)], 0) << ch;
      }
    }
  }
}

// A small bright disc rastered by the beam: each element's picture of it sits off the beam's
// position by minus the element's shift, as the lens scales it; the line markers are the scan's.
TEST_F(ArrayBench, EachElementSeesTheSampleShiftedByItsReassignmentShift) {
  Load(
      "[bench]\ndark_cps = 0\nafterpulse = 0\ndead_time_ns = 0\nmax_cps = 1e9\n[species a]\nbrightness_cps = "
      "4e8\n"
      "[region disc]\nshape = circle 0 0 0.6\nspecies = a\n");
  for (double focal : {160.0, 320.0}) {
    SCOPED_TRACE(focal);
    SimBench_SetArrayOptics(focal, 1.2 * 160 / focal, 0.5, 0, 0);  // a broad spot lights every element
    constexpr int kPixels = 80, kLines = 80, kGap = 8;
    constexpr double kField = 4.0, kRate = 100000;  // µm, ticks per second
    const int period = kPixels + kGap;
    std::vector<double> pos;
    for (int i = 0; i < period * kLines; ++i) {
      const int col = i % period, line = i / period;
      pos.push_back(-kField / 2 + kField * std::min(col, kPixels - 1) / kPixels);
      pos.push_back(-kField / 2 + kField * line / kLines);
    }
    const int32_t axes[2] = {0, 1};
    const uint32_t high[1] = {kPixels}, low[1] = {kGap};
    const SimBenchPulseTrain line{0, high, low, 1, kLines, 1, 2};
    const double start = focal == 160 ? 1000 : 2000;
    SimBench_StartScan(start, kRate, pos.data(), 2, axes, static_cast<int64_t>(pos.size() / 2), 1, &line, 1);
    const std::vector<TBenchEvent> events = Events(start - 0.001, start + period * kLines / kRate + 0.01);
    // Photons placed at the beam's position by the line they fall in.
    std::array<double, 23> mx{}, my{}, n{};
    int lines = -1;
    int64_t lineStart = 0;
    const int64_t syncsPerTick = static_cast<int64_t>(40e6 / kRate);
    for (const TBenchEvent& e : events) {
      if (e.Markers & 1) ++lines, lineStart = e.Time;
      if (e.Markers != 0 || lines < 0) continue;
      const int64_t col = (e.Time - lineStart) / syncsPerTick;
      if (col >= kPixels) continue;
      const size_t el = static_cast<size_t>(e.Channel - kFirst);
      ASSERT_LT(el, 23u);
      mx[el] += -kField / 2 + kField * static_cast<double>(col) / kPixels;
      my[el] += -kField / 2 + kField * lines / kLines;
      n[el] += 1;
    }
    EXPECT_EQ(lines + 1, kLines);
    for (int e = 1; e <= 23; ++e) {
      const size_t i = static_cast<size_t>(e - 1);
      double shiftX = 0, shiftY = 0;
      ASSERT_EQ(SimBench_ArrayElement(e, &shiftX, &shiftY, nullptr), 0);
      EXPECT_NEAR(shiftX, 0.5 * 160 / focal * simbench::kArrayPositions[i].X, 1e-12);
      EXPECT_NEAR(shiftY, 0.5 * 160 / focal * simbench::kArrayPositions[i].Y, 1e-12);
      ASSERT_GT(n[i], 3000) << e;
      EXPECT_NEAR(mx[i] / n[i], -shiftX, 0.025) << e;
      EXPECT_NEAR(my[i] / n[i], -shiftY, 0.025) << e;
    }
  }
}

// The array takes its band's light as one more detector: with the point detector of the same
// band on each gets half; a band that misses the dye gets nothing; elements beyond the unit's
// inputs are not there; the array switched off leaves all the light to the point detector. A
// beam splitter in front of the array divides the light by its share, whatever the bands.
TEST_F(ArrayBench, TheArraySharesTheLightAndHasOnlyTheUnitsInputs) {
  // Dark counts show which elements are there.
  Load(
      "[bench]\ndark_cps = 400\nafterpulse = 0\ndead_time_ns = 0\n[species a]\nbrightness_cps = 2e6\n"
      "emission_nm = 500 550\n[region r]\nspecies = a\n");
  const struct {
    const char* Name;
    bool Detector;
    int First, On, Channels;
    double Low, High;
    double PointShare, ArrayShare;
    int Elements;  // elements that the unit has
    double Split = -1;  // the beam splitter's share for the array; -1: none
  } cases[] = {
      {"array alone", false, kFirst, 1, 32, 400, 800, 0, 1, 23},
      {"with the point detector", true, kFirst, 1, 32, 400, 800, 0.5, 0.5, 23},
      {"a band beside the dye", true, kFirst, 1, 32, 600, 700, 1, 0, 23},
      {"half of the array beyond the inputs", false, 20, 1, 32, 400, 800, 0, -1, 12},
      {"switched off", true, kFirst, 0, 32, 400, 800, 1, 0, 0},
      {"no array", true, -1, 1, 32, 400, 800, 1, 0, 0},
      {"a splitter sending all to the point detector", true, kFirst, 1, 32, 400, 800, 1, 0, 23, 0},
      {"a splitter sending all to the array", true, kFirst, 1, 32, 400, 800, 0, 1, 23, 1},
      {"a splitter sending half to each", true, kFirst, 1, 32, 400, 800, 0.5, 0.5, 23, 0.5},
      {"a half splitter, the array's band beside the dye", true, kFirst, 1, 32, 600, 700, 0.5, 0, 23, 0.5},
      {"a splitter to the array without array", true, -1, 1, 32, 400, 800, 0, 0, 0, 1},
  };
  double start = 3000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SimBench_SetDetector(0, c.Detector ? 1 : 0, 400, 800, 0);
    SimBench_SetArray(c.First, c.On, c.Low, c.High);
    SimBench_SetArraySplit(c.Split);
    const double seconds = 0.05, total = 2e6 * seconds;
    const std::array<int64_t, 64> counts = Counts(Events(start, start + seconds, c.Channels));
    start += 1;
    int64_t array = 0;
    int present = 0;
    for (int ch = 1; ch < 64; ++ch) {
      const bool element = c.First >= 0 && ch >= c.First && ch < c.First + 23;
      if (!element || ch >= c.Channels) {
        EXPECT_EQ(counts[static_cast<size_t>(ch)], 0) << ch;
      }
      array += element ? counts[static_cast<size_t>(ch)] : 0;
      present += element && counts[static_cast<size_t>(ch)] > 0;
    }
    EXPECT_NEAR(static_cast<double>(counts[0]), c.PointShare * total, 5 * std::sqrt(total));
    if (c.ArrayShare >= 0) {
      EXPECT_NEAR(static_cast<double>(array), c.ArrayShare * total, 5 * std::sqrt(total));
    }
    EXPECT_EQ(present, c.Elements);
  }
}

// A scan that steps the beam between two regions, onto their border and through a region's focal
// depth in a shuffled order: in each position every element counts at the rate of the region
// under its own point, and its photons have that region's lifetime, whatever the position
// before it was (a step takes what it can from the step before).
TEST_F(ArrayBench, EachElementCountsTheRegionUnderItsPointAsTheBeamMovesBetweenRegions) {
  Load(
      "[bench]\ndark_cps = 0\nafterpulse = 0\ndead_time_ns = 0\nmax_cps = 1e9\n"
      "[species a]\nbrightness_cps = 2e6\ndecay = 1.0\n[species b]\nbrightness_cps = 6e6\ndecay = 3.5\n"
      "[region l]\nshape = rect -100 -100 0 100\nspecies = a\n"
      "[region r]\nshape = rect 0 -100 100 100\nspecies = b\nz = 0 0.5\n");
  // Far in the left region, far in the right one, and on the border, where the elements of
  // negative shift see the left region (shifts are multiples of 0.04 µm); each in focus and 0.5 µm
  // above it (the right region's light falls to exp(-2) there).
  const struct { double X, Z; } kinds[] = {{-5, 0}, {5, 0}, {0.03, 0}, {-5, 0.5}, {5, 0.5}, {0.03, 0.5}};
  constexpr int kKinds = 6, kEach = 60;
  constexpr double kRate = 20000;  // positions per second: 2,000 syncs each
  std::vector<int> order;
  for (int i = 0; i < kKinds * kEach; ++i) order.push_back(i % kKinds);
  uint64_t lcg = 7;
  for (size_t i = order.size() - 1; i > 0; --i) {
    lcg = lcg * 6364136223846793005ull + 1442695040888963407ull;
    std::swap(order[i], order[static_cast<size_t>((lcg >> 33) % (i + 1))]);
  }
  std::vector<double> pos;
  for (const int k : order) pos.insert(pos.end(), {kinds[k].X, 0.0, kinds[k].Z});
  const int32_t axes[3] = {0, 1, 2};
  const double start = 4000;
  SimBench_StartScan(start, kRate, pos.data(), 3, axes, static_cast<int64_t>(order.size()), 1, nullptr, 0);
  const std::vector<TBenchEvent> events = Events(start, start + static_cast<double>(order.size()) / kRate);
  // Photons and their decay bins per kind of position and element.
  std::array<std::array<double, 23>, kKinds> counts{}, bins{};
  const int64_t syncsPerPosition = static_cast<int64_t>(40e6 / kRate);
  for (const TBenchEvent& e : events) {
    if (e.Markers != 0) continue;
    const size_t at = static_cast<size_t>(e.Time / syncsPerPosition),
                 el = static_cast<size_t>(e.Channel - kFirst);
    ASSERT_LT(at, order.size());
    ASSERT_LT(el, 23u);
    counts[static_cast<size_t>(order[at])][el] += 1;
    bins[static_cast<size_t>(order[at])][el] += e.DTime;
  }
  const double seconds = kEach / kRate;
  for (int k = 0; k < kKinds; ++k) {
    SCOPED_TRACE(testing::Message() << "x " << kinds[k].X << " µm, z " << kinds[k].Z << " µm");
    // Photons of the left region's 1.0 ns and of the right one's 3.5 ns, their decay bins summed.
    double left = 0, right = 0, sum = 0, expectedBins = 0;
    for (int e = 1; e <= 23; ++e) {
      const size_t el = static_cast<size_t>(e - 1);
      double shiftX = 0, share = 0;
      ASSERT_EQ(SimBench_ArrayElement(e, &shiftX, nullptr, &share), 0);
      const bool inLeft = kinds[k].X + shiftX < 0;
      const double rate = inLeft ? 2e6 : 6e6 * std::exp(-2.0 * kinds[k].Z * kinds[k].Z / 0.25);
      const double expected = rate * share * seconds;
      EXPECT_NEAR(counts[static_cast<size_t>(k)][el], expected, 5 * std::sqrt(expected) + 2) << e;
      (inLeft ? left : right) += expected;
      sum += bins[static_cast<size_t>(k)][el];
      // The mean decay bin after the response's 1.5 ns: the lifetime in 5 ps bins.
      expectedBins += expected * (1500.0 + (inLeft ? 1000.0 : 3500.0)) / 5;
    }
    double total = 0;
    for (int e = 0; e < 23; ++e) total += counts[static_cast<size_t>(k)][static_cast<size_t>(e)];
    ASSERT_GT(total, 1000);
    // Within five standard errors (a decay bin's deviation is at most the longer lifetime's 700
    // bins), a fifth of the 500 bins between the two lifetimes where the fewest photons come.
    EXPECT_NEAR(sum / total, expectedBins / (left + right), 5 * 700 / std::sqrt(total));
  }
}

}  // namespace
}  // namespace vsk
