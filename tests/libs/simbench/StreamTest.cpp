// The bench's record streams on scan programs given directly: markers in the geometry of the
// program's pulse trains, photons of the planted sample at the beam's position with their decay,
// dead time and clipping, and the same records for the same seed.

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "libs/simbench/SimBench.h"
#include "tests/libs/simbench/BenchRecords.h"

namespace vsk {
namespace {

using test::BenchStreamRecords;
using test::DecodeBenchRecords;
using test::LoadBenchSample;
using test::TBenchEvent;

// A raster of `lines` lines of `pixels` ticks with `gap` ticks between lines, `frames` times, with
// the line pulse (markers 1 and 2) and the frame pulse (marker 3) as the galvo driver programs them;
// bidirectional lines alternate their direction. The beam's x runs over 0..10 µm, y over 0..10 µm;
// the line pulse rises as the line's first pixel begins, the frame pulse with the first line and
// it falls (marker 3) when the frame's lines are done.
struct TRaster {
  int32_t Pixels, Lines, Gap, Frames;
  bool Bidirectional;
};

int64_t StartRaster(const TRaster& r, double start, double rate) {
  const int32_t period = r.Pixels + r.Gap;
  const int64_t samples = static_cast<int64_t>(period) * (r.Lines + 1);
  std::vector<double> pos;
  for (int64_t i = 0; i < samples; ++i) {
    const int64_t line = i / period, col = i % period;
    const bool back = r.Bidirectional && line % 2 == 1;
    const double x = col < r.Pixels ? 10.0 * (back ? r.Pixels - 1 - col : col) / r.Pixels : 0.0;
    pos.push_back(x);
    pos.push_back(10.0 * static_cast<double>(std::min<int64_t>(line, r.Lines - 1)) / r.Lines);
  }
  const int32_t axes[2] = {0, 1};
  std::vector<uint32_t> high(static_cast<size_t>(r.Lines), static_cast<uint32_t>(r.Pixels)),
      low(static_cast<size_t>(r.Lines), static_cast<uint32_t>(r.Gap));
  low.back() += static_cast<uint32_t>(period);  // the rest after the frame
  const uint32_t frameHigh[1] = {static_cast<uint32_t>(period * r.Lines)},
                 frameLow[1] = {static_cast<uint32_t>(period)};
  const SimBenchPulseTrain trains[2] = {
      {0, high.data(), low.data(), r.Lines, static_cast<uint64_t>(r.Lines) * r.Frames, 1, 2},
      {0, frameHigh, frameLow, 1, static_cast<uint64_t>(r.Frames), 0, 4}};
  return SimBench_StartScan(start, rate, pos.data(), 2, axes, samples, static_cast<uint64_t>(r.Frames),
                            trains, 2);
}

TEST(BenchStream, MarkersFollowTheScanProgramWithNoLostOrExtraLine) {
  LoadBenchSample("[species a]\nbrightness_cps = 1e6\n[region r]\nspecies = a\n");
  const struct {
    const char* Name;
    TRaster Raster;
  } cases[] = {
      {"unidirectional", {64, 48, 16, 3, false}},
      {"bidirectional", {64, 48, 8, 2, true}},
      {"one line per frame", {32, 1, 4, 5, false}},
      {"long gaps", {10, 12, 200, 2, false}},
  };
  const double rate = 200000;
  double start = 10.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRaster& r = c.Raster;
    StartRaster(r, start, rate);
    const double duration = static_cast<double>(r.Pixels + r.Gap) * (r.Lines + 1) * r.Frames / rate;
    const std::vector<TBenchEvent> events =
        DecodeBenchRecords(BenchStreamRecords(3, 7, start - 0.001, start + duration + 0.01), 3);
    int32_t frames = 0, lines = 0, inLine = 0, linesInFrame = 0;
    int64_t lastStart = -1;
    std::vector<int32_t> perFrame;
    for (const TBenchEvent& e : events) {
      if (e.Markers == 0) continue;
      if (e.Markers & 2) {
        EXPECT_EQ(inLine, 1);
        inLine = 0;
        // The line lasts its pixels' ticks: 200 syncs per tick at 40 MHz and 200 kHz.
        EXPECT_EQ(e.Time - lastStart, static_cast<int64_t>(r.Pixels) * 200);
      }
      if (e.Markers & 4) {
        EXPECT_EQ(inLine, 0) << "a frame ends between lines";
        ++frames;
        perFrame.push_back(linesInFrame);
        linesInFrame = 0;
      }
      if (e.Markers & 1) {
        EXPECT_EQ(inLine, 0);
        inLine = 1;
        lastStart = e.Time;
        ++lines;
        ++linesInFrame;
      }
    }
    EXPECT_EQ(frames, r.Frames);
    EXPECT_EQ(lines, r.Lines * r.Frames);
    EXPECT_EQ(linesInFrame, 0);
    for (int32_t n : perFrame) EXPECT_EQ(n, r.Lines);
    start += duration + 1.0;
  }
}

TEST(BenchStream, TheSameSeedGivesTheSameRecords) {
  LoadBenchSample(
      "[bench]\nafterpulse = 0.05\n[species a]\nbrightness_cps = 5e6\ndecay = 1:1 3:1\n[region r]\nspecies = "
      "a\n");
  const TRaster r{32, 16, 8, 2, false};
  StartRaster(r, 200.0, 100000);
  const std::vector<uint32_t> a = BenchStreamRecords(3, 11, 199.999, 200.02),
                              b = BenchStreamRecords(3, 11, 199.999, 200.02),
                              c = BenchStreamRecords(3, 12, 199.999, 200.02);
  ASSERT_GT(a.size(), 10000u);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  const std::vector<uint32_t> t2 = BenchStreamRecords(2, 11, 199.999, 200.02),
                              t2again = BenchStreamRecords(2, 11, 199.999, 200.02);
  EXPECT_EQ(t2, t2again);
}

// The mean decay time of a mono-exponential decay whose response is narrow, well inside the period,
// is the lifetime plus the response's offset.
TEST(BenchStream, PhotonsCarryThePlantedDecayInTheRegionUnderTheBeam) {
  LoadBenchSample(
      "[bench]\nirf_fwhm_ps = 50\nirf_offset_ns = 1\ndark_cps = 0\nafterpulse = 0\ndead_time_ns = 0\n"
      "[species fast]\nbrightness_cps = 2e6\ndecay = 1.0\n"
      "[species slow]\nbrightness_cps = 1e6\ndecay = 3.5\n"
      "[region left]\nshape = rect -100 -100 5 100\nspecies = fast\n"
      "[region right]\nshape = rect 5 -100 100 100\nspecies = slow\n");
  SimBench_SetLaser(0, 1, 10e6, 0, 485, 1);  // a 100 ns period: the tail of 3.5 ns fits
  const TRaster r{64, 64, 0, 1, false};
  const double rate = 10000;
  StartRaster(r, 300.0, rate);
  SimBench_KeepTruth(1);
  const std::vector<TBenchEvent> events =
      DecodeBenchRecords(BenchStreamRecords(3, 5, 299.999, 300.0 + 65 * 64 / rate + 0.01), 3);
  SimBench_KeepTruth(0);
  SimBench_SetLaser(0, 1, 40e6, 0, 485, 1);
  // Sort the photons into the halves by the line position of their sync.
  double sum[2] = {0, 0};
  int64_t n[2] = {0, 0};
  int64_t lineStart = -1;
  for (const TBenchEvent& e : events) {
    if (e.Markers & 2) lineStart = -1;  // a line's end comes before the next line's start
    if (e.Markers & 1) lineStart = e.Time;
    if (e.Markers != 0 || lineStart < 0) continue;
    const int64_t col = (e.Time - lineStart) / 1000;  // 1000 syncs per tick
    if (col == 31 || col == 32) continue;             // the edge
    const int side = col < 32 ? 0 : 1;
    sum[side] += e.DTime * 5e-3;  // ns
    ++n[side];
  }
  ASSERT_GT(n[0], 10000);
  ASSERT_GT(n[1], 10000);
  EXPECT_NEAR(sum[0] / n[0] - 1.0, 1.0, 0.03);
  EXPECT_NEAR(sum[1] / n[1] - 1.0, 3.5, 0.03 * 3.5);
  // Counts within Poisson bounds: 2e6 and 1e6 counts/s for 31 and 31 columns of 64 lines, 100 µs each.
  EXPECT_NEAR(static_cast<double>(n[0]), 2e6 * 31 * 64 * 1e-4, 5 * std::sqrt(2e6 * 31 * 64 * 1e-4));
  EXPECT_NEAR(static_cast<double>(n[1]), 1e6 * 31 * 64 * 1e-4, 5 * std::sqrt(1e6 * 31 * 64 * 1e-4));
  // The ground truth holds what was emitted per position of the program.
  int64_t truth = 0;
  for (int64_t i = 0; i < 64 * 65; ++i) truth += SimBench_TruthEmitted(i);
  EXPECT_GE(truth, n[0] + n[1]);
  EXPECT_EQ(SimBench_TruthEmitted(64 * 65), -1);
}

// A response about as wide as the pulse period, or wider, wraps round it: the decay times' first
// two circular moments are those of the periodic decay times the wrapped Gaussian,
// exp(-k²ω²σ²/2 - ikω·offset) / (1 + ikωτ). A response of any width gets there at once (one of
// 100 µs once took the bench seconds and more than a hundred megabytes to work out).
TEST(BenchStream, AResponseWiderThanThePeriodWrapsRoundIt) {
  const struct {
    const char* Name;
    double FwhmPs;
  } cases[] = {{"a response of 10 ns", 10e3},
               {"one of 40 ns", 40e3},
               {"one of 100 us", 1e8},
               {"one of 1e300 ps", 1e300}};
  constexpr double kPeriodNs = 25, kTauNs = 3.5, kOffsetNs = 12.5;
  double at = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    char fwhm[64];
    std::snprintf(fwhm, sizeof fwhm, "%g", c.FwhmPs);
    LoadBenchSample(std::string("[bench]\nirf_fwhm_ps = ") + fwhm +
                    "\nirf_offset_ns = 12.5\ndark_cps = 0\nafterpulse = 0\ndead_time_ns = 0\n"
                    "[species a]\nbrightness_cps = 1e7\ndecay = 3.5\n[region r]\nshape = all\nspecies = a\n");
    SimBench_SetBeam(0, 0, 0);
    const std::vector<TBenchEvent> events = DecodeBenchRecords(BenchStreamRecords(3, 9, at, at + 0.005), 3);
    at += 1;
    const double omega = 2 * M_PI / kPeriodNs, sigma = c.FwhmPs * 1e-3 / 2.3548;
    for (int k = 1; k <= 2; ++k) {
      double re = 0, im = 0, n = 0;
      for (const TBenchEvent& e : events) {
        if (e.Markers != 0) continue;
        const double phase = k * omega * (e.DTime + 0.5) * 5e-3;
        re += std::cos(phase), im -= std::sin(phase), n += 1;
      }
      ASSERT_GT(n, 20000);
      // The model's coefficient: the Gaussian's (flat beyond a few periods) times the decay's.
      const double kw = k * omega, g = std::exp(-0.5 * kw * kw * sigma * sigma);
      const double dRe = 1 / (1 + kw * kw * kTauNs * kTauNs), dIm = -kw * kTauNs * dRe;
      const double oRe = std::cos(kw * kOffsetNs), oIm = -std::sin(kw * kOffsetNs);
      const double mRe = g * (dRe * oRe - dIm * oIm), mIm = g * (dRe * oIm + dIm * oRe);
      EXPECT_NEAR(re / n, mRe, 0.02) << "moment " << k;
      EXPECT_NEAR(im / n, mIm, 0.02) << "moment " << k;
    }
  }
}

// Two lasers interleaved at 40 MHz, the second 12.5 ns after the first: each laser's photons fall
// in its half of the sync period.
TEST(BenchStream, PulsedInterleavedLasersPutTheirPhotonsInTheirWindows) {
  LoadBenchSample(
      "[bench]\nirf_fwhm_ps = 80\nirf_offset_ns = 1\ndark_cps = 0\nafterpulse = 0\n"
      "[species a]\nbrightness_cps = 1e6\ndecay = 0.8\n[region r]\nspecies = a\n");
  const struct {
    const char* Name;
    bool First, Second;
    double InFirst;  // share of the photons in the first window
  } cases[] = {
      {"first laser", true, false, 1.0}, {"second laser", false, true, 0.0}, {"both", true, true, 0.5}};
  double at = 500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SimBench_SetLaser(0, c.First, 40e6, 0, 485, 1);
    SimBench_SetLaser(1, c.Second, 40e6, 12500, 560, 1);
    const TRaster r{16, 4, 0, 1, false};
    StartRaster(r, at, 10000);
    int64_t first = 0, all = 0;
    for (const TBenchEvent& e : DecodeBenchRecords(BenchStreamRecords(3, 4, at, at + 0.01), 3)) {
      if (e.Markers != 0) continue;
      ++all;
      first += e.DTime < 2500;  // 12.5 ns of 5 ps
    }
    ASSERT_GT(all, 1000);
    EXPECT_NEAR(static_cast<double>(first) / static_cast<double>(all), c.InFirst, 0.02 + 4 / std::sqrt(all));
    at += 1;
  }
  SimBench_SetLaser(0, 1, 40e6, 0, 485, 1);
  SimBench_SetLaser(1, 0, 40e6, 0, 485, 1);
}

// A parallel and a perpendicular detector: their counts give the planted anisotropy, constant for
// a dye that does not rotate, and decaying with its rotational time for one that does.
TEST(BenchStream, PolarisedDetectorsShowThePlantedAnisotropy) {
  SimBench_SetDetector(0, 1, 400, 800, 1);
  SimBench_SetDetector(1, 1, 400, 800, 2);
  SimBench_SetLaser(0, 1, 20e6, 0, 485, 1);
  const struct {
    const char* Name;
    double R0, RotationNs;
  } cases[] = {{"no rotation", 0.38, 0}, {"rotating", 0.3, 3}, {"negative", -0.15, 0}};
  double at = 600;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LoadBenchSample(
        "[bench]\nirf_fwhm_ps = 40\nirf_offset_ns = 1\ndark_cps = 0\nafterpulse = 0\ndead_time_ns = 0\n"
        "[species a]\nbrightness_cps = 3e6\ndecay = 4\nr0 = " +
        std::to_string(c.R0) + "\nrotation_ns = " + std::to_string(c.RotationNs) +
        "\n[region r]\nspecies = a\n");
    const TRaster r{16, 4, 0, 1, false};
    StartRaster(r, at, 10000);
    // Counts per channel in windows of 1 ns from the response's peak.
    double par[12] = {}, perp[12] = {};
    for (const TBenchEvent& e : DecodeBenchRecords(BenchStreamRecords(3, 7, at, at + 0.02, 2), 3)) {
      if (e.Markers != 0) continue;
      const int w = static_cast<int>((e.DTime * 5e-3 - 1.0));
      if (w < 0 || w >= 12) continue;
      (e.Channel == 0 ? par : perp)[w] += 1;
    }
    for (int w = 0; w < 8; ++w) {
      const double t = w + 0.5, expected = c.RotationNs > 0 ? c.R0 * std::exp(-t / c.RotationNs) : c.R0;
      const double measured = (par[w] - perp[w]) / (par[w] + 2 * perp[w]);
      EXPECT_NEAR(measured, expected, 0.02 + 3 / std::sqrt(par[w] + perp[w])) << "window " << w;
    }
    // The whole decay's first nanosecond, extrapolated to the excitation: r0.
    const double first = (par[0] - perp[0]) / (par[0] + 2 * perp[0]);
    const double r0 = c.RotationNs > 0 ? first * std::exp(0.5 / c.RotationNs) : first;
    EXPECT_NEAR(r0, c.R0, 0.02);
    at += 1;
  }
  SimBench_SetDetector(0, 1, 400, 800, 0);
  SimBench_SetDetector(1, 0, 400, 800, 0);
  SimBench_SetLaser(0, 1, 40e6, 0, 485, 1);
}

TEST(BenchStream, DeadTimeSeparatesCountsAndTooBrightASampleIsClipped) {
  LoadBenchSample(
      "[bench]\ndead_time_ns = 50\nafterpulse = 0\nmax_cps = 20e6\n"
      "[species a]\nbrightness_cps = 1e9\n[region r]\nspecies = a\n");
  while (SimBench_TakeMessage(nullptr, 0) > 0) {
  }
  const TRaster r{16, 4, 0, 1, false};
  StartRaster(r, 400.0, 10000);
  const std::vector<TBenchEvent> events = DecodeBenchRecords(BenchStreamRecords(2, 1, 399.999, 400.01), 2);
  int64_t last = INT64_MIN / 2, photons = 0;
  for (const TBenchEvent& e : events) {
    if (e.Markers != 0 || e.Channel != 0) continue;
    EXPECT_GE(e.Time - last, 50000 / 5) << "no count within the dead time";
    last = e.Time;
    ++photons;
  }
  // 20e6 asked at most for 11 ms; dead time cuts that to 20e6 / (1 + 20e6 * 50e-9) = 10e6.
  EXPECT_GT(photons, 0.011 * 9e6);
  EXPECT_LT(photons, 0.011 * 11e6);
  char text[512] = {};
  bool warned = false;
  while (SimBench_TakeMessage(text, sizeof text) > 0)
    warned = warned || std::string(text).find("more than the unit delivers") != std::string::npos;
  EXPECT_TRUE(warned);
}

// A sample that asks for more than the unit delivers, by whatever rate it sets, gets the unit's
// most and a warning: the counts of a span stay within it (and so does the memory that holds
// them), the dark counts and the afterpulses included.
TEST(BenchStream, EveryRateOfTheSampleIsBoundedAndWhatAsksMoreIsClippedWithAWarning) {
  const struct {
    const char* Name;
    const char* Sample;
    double Delivered;  // counts/s the unit delivers
    const char* Warning;
  } cases[] = {
      {"dark counts", "dark_cps = 1e15\nmax_cps = 20e6\nafterpulse = 0\n", 20e6, "dark_cps = 1e+15"},
      {"afterpulses of a bright sample",
       "afterpulse = 1\nmax_cps = 20e6\n[species a]\nbrightness_cps = 1e9\n[region r]\nspecies = a\n", 20e6,
       "afterpulse = 1 "},
      {"a concentration beyond any number",
       "max_cps = 20e6\nafterpulse = 0\n[species a]\nbrightness_cps = 1e300\n[region r]\nspecies = a 1e300\n",
       20e6, "concentration of a"},
      {"the unit's own limit",
       "max_cps = 1e15\ndark_cps = 1e9\nafterpulse = 0\n[species a]\nbrightness_cps = 1e9\n[region "
       "r]\nspecies = a\n",
       1e9, "max_cps = 1e+15"},
  };
  double at = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    while (SimBench_TakeMessage(nullptr, 0) > 0) {
    }
    LoadBenchSample(std::string("[bench]\ndead_time_ns = 0\n") + c.Sample);
    // 2 ms of records in T2, counted as they come.
    const double span = 0.002;
    SimBenchStream* s = SimBench_StreamOpen(2, 5, 1, 5, at);
    std::vector<uint32_t> chunk(1 << 16);
    int64_t counts = 0;
    for (int64_t n;
         (n = SimBench_StreamFill(s, chunk.data(), static_cast<int64_t>(chunk.size()), at + span)) > 0;)
      for (int64_t i = 0; i < n; ++i) counts += (chunk[static_cast<size_t>(i)] >> 31) ^ 1;
    SimBench_StreamClose(s);
    const double expected = c.Delivered * span;
    EXPECT_LT(static_cast<double>(counts), expected + 5 * std::sqrt(expected));
    EXPECT_GT(static_cast<double>(counts), 0.95 * expected - 5 * std::sqrt(expected));
    char text[512] = {};
    bool bounded = false, clipped = false;
    while (SimBench_TakeMessage(text, sizeof text) > 0) {
      const std::string m = text;
      bounded = bounded || (m.find(c.Warning) != std::string::npos && m.find("clipped") != std::string::npos);
      clipped = clipped || m.find("more than the unit delivers") != std::string::npos;
    }
    EXPECT_TRUE(bounded) << "a warning names what was clipped";
    EXPECT_TRUE(clipped);
    at += 1;
  }
}

// A detector's dead time or afterpulse window beyond a second is clipped to one, with a warning:
// a dead time of 1e86 ns once overflowed the bench's clock arithmetic. Clipped, each detector
// counts once and stays dead for the rest of the run.
TEST(BenchStream, ADeadTimeBeyondAnyRunIsClippedAndTheDetectorCountsOnce) {
  while (SimBench_TakeMessage(nullptr, 0) > 0) {
  }
  LoadBenchSample(
      "[bench]\ndead_time_ns = 1e86\nafterpulse_window_ns = 1e300\nafterpulse = 0.01\n"
      "[species a]\nbrightness_cps = 1e7\n[region r]\nshape = all\nspecies = a\n");
  SimBench_SetBeam(0, 0, 0);
  std::vector<int64_t> perChannel(64, 0);
  for (const TBenchEvent& e : DecodeBenchRecords(BenchStreamRecords(2, 3, 3000, 3000.002), 2))
    if (e.Markers == 0) ++perChannel[static_cast<size_t>(e.Channel)];
  EXPECT_GT(*std::max_element(perChannel.begin(), perChannel.end()), 0);
  EXPECT_LE(*std::max_element(perChannel.begin(), perChannel.end()), 1);
  std::vector<std::string> clipped;
  char text[512] = {};
  while (SimBench_TakeMessage(text, sizeof text) > 0)
    if (std::string(text).find("clipped") != std::string::npos) clipped.push_back(text);
  for (const char* key : {"dead_time_ns = 1e+86", "afterpulse_window_ns = 1e+300"})
    EXPECT_TRUE(std::any_of(clipped.begin(), clipped.end(), [&](const std::string& m) {
      return m.find(key) != std::string::npos;
    })) << key;
}

// The photons of a step are a Poisson process: per pixel of a scan their number has the
// planted mean, a variance equal to it and the Poisson share of empty pixels, whether the mean
// is small or large.
TEST(BenchStream, PhotonsPerPixelArePoissonDistributed) {
  const struct {
    const char* Name;
    double Brightness;  // counts/s: 5 µs pixels
  } cases[] = {{"mean 0.5", 1e5}, {"mean 2.5", 5e5}, {"mean 40", 8e6}};
  double at = 950;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LoadBenchSample(
        "[bench]\ndark_cps = 0\nafterpulse = 0\ndead_time_ns = 0\n[species a]\nbrightness_cps = " +
        std::to_string(c.Brightness) + "\n[region r]\nspecies = a\n");
    const TRaster r{100, 100, 0, 1, false};
    StartRaster(r, at, 200000);  // 200 syncs per pixel
    SimBenchStream* s = SimBench_StreamOpen(3, 5, 1, 17, at);
    SimBench_StreamKeepTruth(s, 1 << 22);
    std::vector<uint32_t> chunk(1 << 16);
    while (SimBench_StreamFill(s, chunk.data(), static_cast<int64_t>(chunk.size()), at + 0.051) > 0) {
    }
    std::vector<SimBenchTruePhoton> truth(1 << 22);
    truth.resize(
        static_cast<size_t>(SimBench_StreamTakeTruth(s, truth.data(), static_cast<int64_t>(truth.size()))));
    SimBench_StreamClose(s);
    const size_t pixels = 100 * 100;
    std::vector<int64_t> counts(pixels, 0);
    for (const SimBenchTruePhoton& t : truth)
      if (t.sync / 200 < static_cast<int64_t>(pixels)) ++counts[static_cast<size_t>(t.sync / 200)];
    double sum = 0, squares = 0, empty = 0;
    for (size_t i = 0; i < pixels; ++i) {
      const int64_t n = counts[i];
      sum += static_cast<double>(n);
      squares += static_cast<double>(n) * static_cast<double>(n);
      empty += n == 0;
    }
    const double mean = sum / pixels, variance = squares / pixels - mean * mean;
    const double planted = c.Brightness * 5e-6;
    EXPECT_NEAR(mean, planted, 5 * std::sqrt(planted / pixels));
    // The variance of a variance estimate of a Poisson variable: (mean + 2 mean²) / pixels.
    EXPECT_NEAR(variance, planted, 5 * std::sqrt((planted + 2 * planted * planted) / pixels));
    const double p0 = std::exp(-planted);
    EXPECT_NEAR(empty / pixels, p0, 5 * std::sqrt(p0 * (1 - p0) / pixels) + 1e-12);
    at += 1;
  }
}

// The true arrivals of what was emitted account for every delivered photon: with no detector
// effects the delivered photons are the true ones; with dead time, afterpulses and dark counts each
// delivered photon is a true one (a photon or a dark count) or one of the few afterpulses, and each
// true one not delivered came within the dead time of a count on its channel. With two dyes that
// each reach one detector only, the steps on one half of a line have all their counts on one
// channel and those on the other half on the other, and each detector's dead time holds from one
// of its steps to its next.
TEST(BenchStream, TrueArrivalsAccountForEveryDeliveredPhoton) {
  const struct {
    const char* Name;
    int Mode;
    double DeadNs, Afterpulse, DarkCps;
    bool DyePerDetector;
  } cases[] = {{"no detector effects, T3", 3, 0, 0, 0, false},
               {"dead time, afterpulses and dark counts, T3", 3, 20, 0.02, 2e5, false},
               {"dead time, afterpulses and dark counts, T2", 2, 20, 0.02, 2e5, false},
               {"dead time of two periods, a dye per detector, T3", 3, 60, 0, 0, true},
               {"dead time of two periods, a dye per detector, T2", 2, 60, 0, 0, true}};
  constexpr int64_t kPeriod = 5000;  // bins of 5 ps in a 40 MHz period
  double at = 800;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SimBench_SetDetector(0, 1, 400, c.DyePerDetector ? 560 : 800, 0);
    SimBench_SetDetector(1, 1, c.DyePerDetector ? 590 : 400, 800, 0);
    const std::string dyes =
        c.DyePerDetector ? "[species a]\nbrightness_cps = 8e6\ndecay = 2\n[species b]\nbrightness_cps = 8e6\n"
                           "emission_nm = 600 650\ndecay = 2\n[region l]\nshape = rect -100 -100 5 100\n"
                           "species = a\n[region r]\nshape = rect 5 -100 100 100\nspecies = b\n"
                         : "[species a]\nbrightness_cps = 8e6\ndecay = 2\n[region r]\nspecies = a\n";
    LoadBenchSample("[bench]\ndead_time_ns = " + std::to_string(c.DeadNs) + "\nafterpulse = " +
                    std::to_string(c.Afterpulse) + "\ndark_cps = " + std::to_string(c.DarkCps) + "\n" + dyes);
    const TRaster r{32, 8, 4, 1, false};
    StartRaster(r, at, 20000);
    SimBenchStream* s = SimBench_StreamOpen(c.Mode, 5, 2, 9, at);
    SimBench_StreamKeepTruth(s, 1 << 22);
    std::vector<uint32_t> records, chunk(1 << 12);
    for (int64_t n;
         (n = SimBench_StreamFill(s, chunk.data(), static_cast<int64_t>(chunk.size()), at + 0.01)) > 0;)
      records.insert(records.end(), chunk.begin(), chunk.begin() + n);
    std::vector<SimBenchTruePhoton> truth(1 << 22);
    truth.resize(
        static_cast<size_t>(SimBench_StreamTakeTruth(s, truth.data(), static_cast<int64_t>(truth.size()))));
    EXPECT_EQ(SimBench_StreamTruthDropped(s), 0);
    EXPECT_EQ(SimBench_StreamTakeTruth(s, truth.data(), 1), 0) << "taken once";
    SimBench_StreamClose(s);
    // Every time as bins of 5 ps from the stream's start.
    std::vector<std::pair<int64_t, int32_t>> delivered, emitted;
    for (const TBenchEvent& e : DecodeBenchRecords(records, c.Mode))
      if (e.Markers == 0) delivered.push_back({c.Mode == 3 ? e.Time * kPeriod + e.DTime : e.Time, e.Channel});
    int64_t dark = 0;
    for (const SimBenchTruePhoton& t : truth) {
      emitted.push_back({t.sync * kPeriod + t.bin, t.channel});
      dark += t.dark;
    }
    ASSERT_GT(emitted.size(), 50000u);
    EXPECT_TRUE(std::is_sorted(emitted.begin(), emitted.end(), [](const auto& a, const auto& b) {
      return a.first < b.first;
    })) << "in arrival order";
    if (c.DeadNs == 0 && c.Afterpulse == 0 && c.DarkCps == 0) {
      EXPECT_EQ(dark, 0);
      EXPECT_EQ(delivered, emitted);
      at += 1;
      continue;
    }
    // Dark counts of two detectors over 10 ms, within Poisson bounds.
    const double darkExpected = c.DarkCps * 2 * 0.01;
    EXPECT_NEAR(static_cast<double>(dark), darkExpected, 5 * std::sqrt(darkExpected));
    // Both lists are in arrival order: walk them together.
    const int64_t dead = static_cast<int64_t>(c.DeadNs * 1000 / 5);
    int64_t lastCount[2] = {INT64_MIN / 2, INT64_MIN / 2}, extra = 0, lost = 0, lostOutsideDeadTime = 0;
    size_t j = 0;
    for (const auto& d : delivered) {
      for (; j < emitted.size() && emitted[j] < d; ++j) {
        ++lost;
        if (emitted[j].first - lastCount[emitted[j].second] >= dead) ++lostOutsideDeadTime;
      }
      if (j < emitted.size() && emitted[j] == d)
        ++j;
      else
        ++extra;  // an afterpulse
      EXPECT_GE(d.first - lastCount[d.second], dead) << "no count within the dead time";
      lastCount[d.second] = d.first;
    }
    EXPECT_EQ(lostOutsideDeadTime, 0) << "a true photon was lost though its detector was not dead";
    EXPECT_GT(lost, 0);
    for (const int64_t channel : {0, 1})
      EXPECT_GT(std::count_if(delivered.begin(), delivered.end(),
                              [&](const auto& d) { return d.second == channel; }),
                static_cast<std::ptrdiff_t>(delivered.size() / 4));
    // About one afterpulse per 50 counts.
    const double afterpulses = c.Afterpulse * static_cast<double>(delivered.size());
    EXPECT_NEAR(static_cast<double>(extra), afterpulses, 5 * std::sqrt(afterpulses));
    at += 1;
  }
  SimBench_SetDetector(0, 1, 400, 800, 0);
  SimBench_SetDetector(1, 0, 400, 800, 0);
}

// What is kept is bounded: beyond the room asked for, arrivals are counted as dropped, and none
// is kept once keeping stops.
TEST(BenchStream, TrueArrivalsKeepNoMoreThanTheirRoom) {
  LoadBenchSample("[bench]\ndark_cps = 0\n[species a]\nbrightness_cps = 4e6\n[region r]\nspecies = a\n");
  SimBenchStream* s = SimBench_StreamOpen(3, 5, 1, 3, 900.0);
  std::vector<uint32_t> chunk(1 << 16);
  SimBench_StreamKeepTruth(s, 1000);
  int64_t delivered = 0;
  for (int64_t n;
       (n = SimBench_StreamFill(s, chunk.data(), static_cast<int64_t>(chunk.size()), 900.005)) > 0;)
    for (int64_t i = 0; i < n; ++i) delivered += (chunk[static_cast<size_t>(i)] >> 31) ^ 1;
  std::vector<SimBenchTruePhoton> truth(5000);
  EXPECT_EQ(SimBench_StreamTakeTruth(s, truth.data(), 400), 400);
  EXPECT_EQ(SimBench_StreamTakeTruth(s, truth.data() + 400, 5000), 600);
  // 4e6 counts/s for 5 ms: about 20000 emitted, all but the first thousand dropped.
  EXPECT_GT(SimBench_StreamTruthDropped(s), 15000);
  EXPECT_GE(1000 + SimBench_StreamTruthDropped(s), delivered);
  SimBench_StreamKeepTruth(s, 0);
  EXPECT_EQ(SimBench_StreamTruthDropped(s), 0);
  SimBench_StreamFill(s, chunk.data(), static_cast<int64_t>(chunk.size()), 900.006);
  EXPECT_EQ(SimBench_StreamTakeTruth(s, truth.data(), 5000), 0);
  SimBench_StreamClose(s);
  EXPECT_EQ(SimBench_StreamTakeTruth(nullptr, truth.data(), 1), 0);
}

// A stream read in small pieces while far behind the time asked (a bench that cannot keep up with
// real time, at a rate within its limits) holds what one piece and one step need, not every
// record made since it began.
TEST(BenchStream, BehindTheTimeAskedItHoldsOnlyWhatOneReadNeeds) {
#if defined(VSK_SANITIZED_BUILD)
  GTEST_SKIP() << "the allocator's own count is the sanitizer's there; the bound is the same arithmetic";
#endif
  LoadBenchSample(
      "[bench]\ndead_time_ns = 0\nmax_cps = 1e9\n"
      "[species hot]\nbrightness_cps = 1e9\nemission_nm = 500 550\ndecay = 3\n"
      "[region all]\nshape = all\nspecies = hot\n");
  SimBench_SetBeam(0, 0, 0);
  SimBenchStream* s = SimBench_StreamOpen(2, 5, 2, 7, 0);
  ASSERT_NE(s, nullptr);
  std::vector<uint32_t> piece(4096);
  const auto held = [] {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);  // the heap's chunks and the mapped ones
  };
  // The first reads set up the stream's tables; the count starts after them.
  for (int i = 0; i < 50; ++i) SimBench_StreamFill(s, piece.data(), static_cast<int64_t>(piece.size()), 1e6);
  const double before = held();
  int64_t read = 0;
  for (int i = 0; i < 4000; ++i)
    read += SimBench_StreamFill(s, piece.data(), static_cast<int64_t>(piece.size()), 1e6);
  const double grown = held() - before;
  SimBench_StreamClose(s);
  EXPECT_EQ(read, 4000 * static_cast<int64_t>(piece.size()));
  // Holding every record read would be 64 MB; one read and one step of 1024 syncs at 1e9 photons
  // a second are about 0.2 MB.
  EXPECT_LT(grown, 4e6) << read << " records read";
}

// Image runs one after another each start a scan program of the image's positions (megabytes);
// the bench keeps only those an open stream has still to take, so that the runs before hold
// nothing, and a stream that lags behind still finds the programs it has not taken.
TEST(BenchStream, ScanProgramsGoOnceNoOpenStreamHasThemToTake) {
#if defined(VSK_SANITIZED_BUILD)
  GTEST_SKIP() << "the allocator's own count is the sanitizer's there; the bound is the same arithmetic";
#endif
  constexpr int64_t kSamples = 200000;  // about 6.4 MB a program with its ground truth
  const std::vector<double> positions(static_cast<size_t>(kSamples) * 2, 1.0);
  const int32_t axis[2] = {0, 1};
  const auto scan = [&] {
    return SimBench_StartScan(-1, 1e6, positions.data(), 2, axis, kSamples, 1, nullptr, 0);
  };
  const auto held = [] {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);  // the heap's chunks and the mapped ones
  };
  ASSERT_GT(scan(), 0);
  const double one = held();
  for (int run = 0; run < 20; ++run) ASSERT_GT(scan(), 0);
  const double program = static_cast<double>(kSamples) * 32;
  // Sixteen programs would be kept for streams that do not exist.
  EXPECT_LT(held() - one, 2 * program) << "MB held: " << (held() - one) / 1e6;

  // An open stream that has not read since: the programs started meanwhile wait for it.
  SimBenchStream* lagging = SimBench_StreamOpen(3, 5, 2, 3, SimBench_Now());
  ASSERT_NE(lagging, nullptr);
  const double open = held();
  for (int run = 0; run < 3; ++run) ASSERT_GT(scan(), 0);
  EXPECT_GT(held() - open, 2.5 * program) << "the lagging stream's programs are kept";
  SimBench_StreamClose(lagging);
  EXPECT_LT(held() - one, 2 * program) << "and go with the stream";
}

}  // namespace
}  // namespace vsk
