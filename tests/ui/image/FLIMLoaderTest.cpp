// The lifetime-image loader on per-pixel photon files of a catalog: planted mono-exponential
// pixels and simulated scans written by the per-pixel writer, files of given decays per channel
// for the detector elements, the checks before a run, the reduced-statistics sample, and the
// time zero of a decay.

#include "ui/image/FLIMLoader.h"

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <numeric>
#include <random>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "data/VMRRawDataFile.h"
#include "engine/SDVRLoader.h"
#include "tests/data/CatalogFixture.h"
#include "tests/engine/PeriodicDecayMean.h"
#include "tests/ui/image/ColoringFixture.h"
#include "tests/ui/image/FLIMLoaderFiles.h"
#include "ui/image/ImageLayer.h"

namespace vsk {
namespace {

using test::TPixelDecays;
using test::TPlantedPixel;

class FLIMLoaderTest : public test::SDVRCatalogFixture {
 protected:
  TVMRSDVRFile* Attach(const std::string& name) {
    TVMRSDVRFile* file = SDVRCatalogFixture::Attach(name);
    EXPECT_NE(file->GetSDVR(), nullptr) << file->LastError();
    return file;
  }
  // A job over the layers of this fixture, sized as the file will be.
  void SetLayers(TFLIMLoaderJob& job, int32_t x, int32_t y) {
    Int.SetDataLength(x, y);
    Fast.SetDataLength(x, y);
    Int.SetImageLayerKind(ilkIntensity);
    Fast.SetImageLayerKind(ilkRainbow);
    job.SetImgLayer(&Int, &Fast, false);
    TChannelSet all;
    all.set();
    job.SetLogChs(all);
  }
  static std::string Run(TFLIMLoaderJob* job, bool tail = false) {
    TFLIMLoader loader(job);
    loader.SetIsTailFit(tail);
    loader.Start();
    loader.WaitFor();
    if (loader.LastError().empty()) {
      EXPECT_EQ(loader.Progress(), 100);
    }
    return loader.LastError();
  }
  float& At(TImageLayer& layer, int32_t x, int32_t y) {
    return layer.Data()[static_cast<size_t>(x)][static_cast<size_t>(y)];
  }

  TImageLayer Int, Fast;
};

// Lifetimes of 3 to 12 bins, counts of 300 upwards, and one empty pixel.
TPlantedPixel Planted(int32_t x, int32_t y) {
  if (x == 2 && y == 1) return {};
  return {300 + 40 * x + 25 * y, 3.0 + (x + 3 * y) % 10};
}

TEST_F(FLIMLoaderTest, PlantedPixelsGiveTheirCountsAndLifetimes) {
  test::WritePlantedScan(Path("Planted.sdvr"), 12, 6, Planted);
  TVMRSDVRFile* file = Attach("Planted.sdvr");
  const double resolution = dynamic_cast<TSDVRLoader*>(file->GetSDVR())->DecayResolution();
  ASSERT_EQ(resolution, test::kPlantedResolution);
  for (const bool tail : {false, true}) {
    SCOPED_TRACE(tail ? "tail" : "whole decay");
    TFLIMLoaderJob job;
    SetLayers(job, 12, 6);
    job.SetJobTasks(TFLIMLoaderTasks{fltCalcOFB});
    job.AddFrSDVR(0, file);
    ASSERT_EQ(Run(&job, tail), "");
    int64_t total = 0;
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 12; ++x) {
        const TPlantedPixel p = Planted(x, y);
        total += p.Photons;
        EXPECT_EQ(At(Int, x, y), p.Photons) << x << "," << y;
        const auto& decay = job.OFBMatrix().Histogram(static_cast<size_t>(y), static_cast<size_t>(x)).Data;
        EXPECT_EQ(std::accumulate(decay.begin(), decay.end(), 0), p.Photons);
        if (p.Photons == 0)
          EXPECT_EQ(At(Fast, x, y), 0.0f);
        else
          EXPECT_NEAR(At(Fast, x, y) / resolution, p.Tau, 1.0) << x << "," << y;
      }
    ASSERT_EQ(job.OrgDecay().size(), 128u);
    EXPECT_EQ(std::accumulate(job.OrgDecay().begin(), job.OrgDecay().end(), int64_t{0}), total);
    EXPECT_EQ(job.OrgDecay()[test::kPlantedRise - 1], 0);
    EXPECT_TRUE(job.RedDecay().empty());
    EXPECT_EQ(Int.Stats().Max(), 300 + 40 * 11 + 25 * 5);
    // Layers of another size are fitted to the file, Int and Fast are fresh for the next case.
    Int.SetDataLength(0, 0);
    Fast.SetDataLength(0, 0);
  }
}

TEST_F(FLIMLoaderTest, SimulatedScanFramesAndChannelsAddUp) {
  test::TImageScan scan;
  scan.PixX = 16;
  scan.PixY = 8;
  scan.Frames = 3;
  scan.MaxPhotonsPerPixel = 9;
  scan.PixelSyncs = 16;
  const test::TImageStream stream = test::MakeImageStream(scan);
  test::WriteSDVRRun(Path("Scan.sdvr"), scan, stream);
  TVMRSDVRFile* file = Attach("Scan.sdvr");
  const struct {
    const char* Name;
    std::vector<int32_t> Frames;
    std::set<int32_t> Detectors;
  } cases[] = {
      {"one frame, both detectors", {1}, {0, 1}},
      {"two frames add up", {0, 2}, {0, 1}},
      {"one detector of three frames", {0, 1, 2}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFLIMLoaderJob job;
    SetLayers(job, scan.PixX, scan.PixY);
    TChannelSet channels;
    for (int32_t d : c.Detectors) channels.set(static_cast<size_t>(d));
    job.SetLogChs(channels);
    job.SetJobTasks(TFLIMLoaderTasks{fltCalcOFB});
    for (int32_t f : c.Frames) job.AddFrSDVR(f, file);
    ASSERT_EQ(Run(&job), "");
    std::vector<std::vector<int64_t>> truth(16, std::vector<int64_t>(8, 0));
    int64_t total = 0;
    for (const auto& [key, n] : stream.Photons) {
      const auto [f, y, x, detector, dtime] = key;
      if (!c.Detectors.count(detector) || std::find(c.Frames.begin(), c.Frames.end(), f) == c.Frames.end())
        continue;
      truth[static_cast<size_t>(x)][static_cast<size_t>(y)] += n;
      total += n;
    }
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        EXPECT_EQ(At(Int, x, y), truth[static_cast<size_t>(x)][static_cast<size_t>(y)]) << x << "," << y;
        EXPECT_GE(At(Fast, x, y), 0.0f);
      }
    EXPECT_EQ(std::accumulate(job.OrgDecay().begin(), job.OrgDecay().end(), int64_t{0}), total);
    Int.SetDataLength(0, 0);
    Fast.SetDataLength(0, 0);
  }
}

// Every pixel's intensity is exactly what the plain sums of its decays in each entry give, added
// entry by entry in single precision as the layers hold them, and its fast lifetime the lifetime
// of its mean photon time after the planted response (the rise at bin 10) in the window.
TEST_F(FLIMLoaderTest, TheFastLifetimeIsTheLifetimeOfTheMeanPhotonTimeBitForBit) {
  struct {
    int32_t PixX = 40;  // more than two blocks of columns, the last one partial
    int32_t PixY = 7;
  } scan;
  // Counts and lifetimes that differ from pixel to pixel, and an empty pixel.
  test::WritePlantedScan(Path("Mean.sdvr"), scan.PixX, scan.PixY, [](int32_t x, int32_t y) {
    if (x == 5 && y == 3) return TPlantedPixel{};
    return TPlantedPixel{7 + (13 * x + 29 * y) % 61, 2.0 + (x + 5 * y) % 17 * 0.7};
  });
  TVMRSDVRFile* file = Attach("Mean.sdvr");
  auto* sdvr = dynamic_cast<TSDVRLoader*>(file->GetSDVR());
  ASSERT_NE(sdvr, nullptr);
  const double R = sdvr->DecayResolution();
  const size_t bins = std::min<size_t>(128, sdvr->BinStarts().size());
  TChannelSet all;
  all.set();
  // The same frame once, twice and three times: the entries' sums add up.
  for (const std::vector<int32_t>& frames : {std::vector<int32_t>{0}, {0, 0}, {0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << frames.size() << " entries");
    TFLIMLoaderJob job;
    SetLayers(job, scan.PixX, scan.PixY);
    for (int32_t f : frames) job.AddFrSDVR(f, file);
    ASSERT_EQ(Run(&job), "");
    std::vector<float> intensity(static_cast<size_t>(scan.PixX * scan.PixY), 0.0f);
    std::vector<float> weighted(intensity.size(), 0.0f);
    std::vector<int32_t> overall(128, 0);
    for (int32_t f : frames)
      for (int32_t y = 0; y < scan.PixY; ++y) {
        THistogramLine line;
        ASSERT_TRUE(sdvr->GetLineDecay(f, y, all, line));
        for (int32_t x = 0; x < scan.PixX; ++x) {
          double n = 0, s = 0;
          for (size_t k = 0; k < bins; ++k) {
            const uint32_t c = line[static_cast<size_t>(x)].Data[k];
            n += c;
            s += c * (sdvr->BinStarts()[k] + sdvr->BinWidths()[k] / 2.0);
            overall[k] += static_cast<int32_t>(c);
          }
          intensity[static_cast<size_t>(y * scan.PixX + x)] += static_cast<float>(n);
          weighted[static_cast<size_t>(y * scan.PixX + x)] += static_cast<float>(s);
        }
      }
    double window = 0;
    for (size_t k = 0; k < bins; ++k) window += sdvr->BinWidths()[k];
    const test::TWindowBins even = test::EvenWindowBins(window * R, R);
    const double zero = test::kPlantedRise * R;
    EXPECT_EQ(job.OrgDecay(), overall);
    int32_t lit = 0;
    std::optional<double> found;
    for (int32_t y = 0; y < scan.PixY; ++y)
      for (int32_t x = 0; x < scan.PixX; ++x) {
        const size_t at = static_cast<size_t>(y * scan.PixX + x);
        const double mean = weighted[at] / std::max(intensity[at], 1.0f) * R;
        EXPECT_EQ(At(Int, x, y), intensity[at]) << x << "," << y;
        // The response the program finds in the decay of all pixels may lie anywhere in the bin
        // of the planted rise, which holds all of it: the zero that the first pixel's lifetime
        // tells is then every pixel's. The program's table of means is interpolated linearly in
        // steps of 1/4096 of the period, and the response it fits, of a width below the one bin
        // that holds it, moves the means of the bins' centres by a few parts in 1e5 of lifetimes
        // of a few bins; taken as the photons' own, those means put them 0.1 % long.
        if (intensity[at] > 0 && !found) {
          double lo = zero - R, hi = zero + R;  // a later zero gives a shorter lifetime
          for (int i = 0; i < 100; ++i) {
            const double mid = 0.5 * (lo + hi);
            (test::LifetimeOfBinnedMean(mean, mid, window * R, even) > At(Fast, x, y) ? lo : hi) = mid;
          }
          found = 0.5 * (lo + hi);
        }
        const double expected =
            intensity[at] > 0 ? test::LifetimeOfBinnedMean(mean, *found, window * R, even) : 0.0;
        EXPECT_NEAR(At(Fast, x, y), expected, 2e-4 * expected) << x << "," << y;
        lit += At(Fast, x, y) > 0;
      }
    ASSERT_TRUE(found);
    EXPECT_NEAR(*found, zero + 0.5 * R, 0.5 * R) << "the zero within the rise's bin";
    EXPECT_GT(lit, scan.PixX * scan.PixY / 2) << "most pixels have photons after time zero";
    Int.SetDataLength(0, 0);
    Fast.SetDataLength(0, 0);
  }
}

// Bins made from a measured decay of a response late in the window: two wide ones before the
// rise, which hold the photons of the pulses before, and fine ones after it. Each pixel's fast
// lifetime is the lifetime of its photons' mean at their bins' true times, those two bins one
// window later: where the bins fill the laser's period, where they end short of it (a unit's range
// shorter than the period, its photons beyond lost), and in a run of pulsed interleaved excitation,
// whose bins span one PIE window of a period that the file tells of all lasers together.
TEST_F(FLIMLoaderTest, TheWideBinsBeforeALateRiseHoldPhotonsOneWindowLater) {
  constexpr int32_t pixX = 10, pixY = 5, photons = 3000;
  constexpr double R = test::kPlantedResolution;
  // The response: a Gaussian 8 ns into the window, 50 ps wide, in bins of 25 ps.
  constexpr double zeroBins = 320.4, sigmaBins = 2;
  const double lifetimesNs[] = {0.5, 1.0, 2.0, 3.0, 4.0};
  const auto tauOf = [&](int32_t x, int32_t y) { return lifetimesNs[(x + 2 * y) % 5] * 1e-9 / R; };
  // Two bins of 3.75 ns before the rise at 7.5 ns, 100 of 25 ps over it, 25 of 50 ps, and the rest.
  const auto binsUpTo = [](int32_t End) {
    TBinWidths w{150, 150};
    w.insert(w.end(), 100, 1);
    w.insert(w.end(), 25, 2);
    w.push_back(End - 450);
    return w;
  };
  const struct {
    const char* Name;
    double SyncHz;
    int32_t PIEWindows;
    TBinWidths Widths;
  } cases[] = {
      {"bins that fill the period", 80e6, 0, binsUpTo(500)},
      {"bins that end 1.2 ns short of the period", 80e6, 0, binsUpTo(452)},
      {"one of two PIE windows", 40e6, 2, binsUpTo(500)},
  };
  const double windowBins = 500;  // 12.5 ns
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const int32_t span = std::accumulate(c.Widths.begin(), c.Widths.end(), 0);
    // Each pixel's photons: the decay's quantiles, started at points of the response spread by a
    // low-discrepancy sequence, modulo the window; those beyond the bins' end are lost.
    std::vector<std::vector<std::vector<int32_t>>> planted(pixX, std::vector<std::vector<int32_t>>(pixY));
    for (int32_t x = 0; x < pixX; ++x)
      for (int32_t y = 0; y < pixY; ++y)
        for (int32_t i = 0; i < photons; ++i) {
          const double u = std::fmod((i + 0.5) * 0.7548776662466927, 1.0);
          const double v = std::fmod((i + 0.5) * 0.5698402909980532, 1.0);
          const double z = std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * v);
          const double t = zeroBins + sigmaBins * z - tauOf(x, y) * std::log(1.0 - (i + 0.5) / photons);
          const auto dtime = static_cast<int32_t>(std::fmod(t, windowBins));
          if (dtime < span) planted[x][y].push_back(dtime);
        }
    test::TSDVRTags tags{{"TTResult_SyncRate", -1, c.SyncHz}};
    if (c.PIEWindows > 0) tags.push_back({"PIENumPIEWindows", -1, int64_t{c.PIEWindows}});
    const std::string name = std::string("Late") + std::to_string(&c - cases) + ".sdvr";
    test::WritePlantedPhotons(
        Path(name), pixX, pixY,
        [&](int32_t x, int32_t y) { return static_cast<int32_t>(planted[x][y].size()); },
        [&](int32_t x, int32_t y, int32_t i, int32_t) { return planted[x][y][static_cast<size_t>(i)]; }, tags,
        {}, c.Widths);
    TVMRSDVRFile* file = Attach(name);
    auto* sdvr = dynamic_cast<TSDVRLoader*>(file->GetSDVR());
    ASSERT_NE(sdvr, nullptr);
    ASSERT_EQ(sdvr->BinWidths(), c.Widths);

    TFLIMLoaderJob job;
    SetLayers(job, pixX, pixY);
    job.AddFrSDVR(0, file);
    ASSERT_EQ(Run(&job), "");

    // The bins in the window from the rise's start at their true times, in seconds.
    const std::vector<int32_t>& starts = sdvr->BinStarts();
    test::TWindowBins window;
    for (size_t k = 0; k < c.Widths.size(); ++k) {
      window.From.push_back((starts[k] + (k < 2 ? windowBins : 0) - starts[2]) * R);
      window.Width.push_back(c.Widths[k] * R);
    }
    const double zero = (zeroBins - starts[2]) * R;
    TChannelSet all;
    all.set();
    for (int32_t y = 0; y < pixY; ++y) {
      THistogramLine line;
      ASSERT_TRUE(sdvr->GetLineDecay(0, y, all, line));
      for (int32_t x = 0; x < pixX; ++x) {
        double n = 0, sum = 0;
        for (size_t k = 0; k < c.Widths.size(); ++k) {
          n += line[static_cast<size_t>(x)].Data[k];
          sum += line[static_cast<size_t>(x)].Data[k] * (window.From[k] + 0.5 * window.Width[k]);
        }
        const double reference = test::LifetimeOfBinnedMean(sum / n, zero, windowBins * R, window);
        const double tau = tauOf(x, y) * R;
        EXPECT_NEAR(reference, tau, 0.01 * tau) << "the planted photons, " << x << "," << y;
        // The program finds the response in the decay of all pixels, its centre within a few ps
        // of the planted one. Placed as the bins side by side, the two wide ones put 0.5 to 4 ns
        // 1 to 11 % off where the bins end short of the period; wrapped by the laser's period, a
        // PIE window's 1 ns 14 % long and 3 ns at the period.
        EXPECT_NEAR(At(Fast, x, y), reference, 3e-12 + 0.002 * reference) << x << "," << y;
      }
    }
    Int.SetDataLength(0, 0);
    Fast.SetDataLength(0, 0);
  }
}

// Short lifetimes at 20 MHz among evenly spread photons of about one a pixel (dark counts,
// afterpulses): the median of the pixels' fast lifetimes is the planted lifetime. A pixel holds a
// whole number of such photons, each of which at 0.4 ns moves its mean over the period by 6 %: the
// share taken out is right on average, but the pixels without one came out 25 ps short and the
// median of the pixels 1.5 %. A band of 2 ns beside it, whose decay reaches farther, keeps its own.
TEST_F(FLIMLoaderTest, EvenlySpreadPhotonsDoNotMoveTheMedianOfShortFastLifetimes) {
  constexpr int32_t pixX = 60, pixY = 60, photons = 1000;
  constexpr double R = test::kPlantedResolution, flatPerPixel = 1.0;
  // 20 MHz: 2000 bins of 25 ps. The response at 1 ns, 50 ps wide; fine bins over the rise and the
  // first nanoseconds, wider ones to the period's end.
  constexpr double zeroBins = 40, sigmaBins = 2, periodBins = 2000;
  TBinWidths widths(100, 1);
  widths.insert(widths.end(), 20, 2);
  for (const int32_t w : {60, 100, 150, 200, 250, 300, 350, 450}) widths.push_back(w);
  ASSERT_EQ(std::accumulate(widths.begin(), widths.end(), 0), periodBins);
  const auto tauOf = [](int32_t x) { return (x < pixX / 2 ? 0.4e-9 : 2.0e-9) / R; };
  std::mt19937_64 random(11);
  std::normal_distribution<double> response(zeroBins, sigmaBins);
  std::uniform_real_distribution<double> anywhere(0, periodBins);
  std::poisson_distribution<int32_t> flat(flatPerPixel);
  std::vector<std::vector<std::vector<int32_t>>> planted(pixX, std::vector<std::vector<int32_t>>(pixY));
  for (int32_t x = 0; x < pixX; ++x)
    for (int32_t y = 0; y < pixY; ++y) {
      std::exponential_distribution<double> decay(1 / tauOf(x));
      auto& times = planted[x][y];
      for (int32_t i = 0; i < photons; ++i)
        times.push_back(static_cast<int32_t>(std::fmod(response(random) + decay(random), periodBins)));
      for (int32_t i = flat(random); i > 0; --i) times.push_back(static_cast<int32_t>(anywhere(random)));
    }
  test::WritePlantedPhotons(
      Path("Flat.sdvr"), pixX, pixY, [&](int32_t x, int32_t y) { return static_cast<int32_t>(planted[x][y].size()); },
      [&](int32_t x, int32_t y, int32_t i, int32_t) { return planted[x][y][static_cast<size_t>(i)]; },
      {{"TTResult_SyncRate", -1, 20e6}}, {}, widths);
  TVMRSDVRFile* file = Attach("Flat.sdvr");
  // As the analysis windows load it, with the pixels' decays.
  TFLIMLoaderJob job;
  SetLayers(job, pixX, pixY);
  job.SetJobTasks(TFLIMLoaderTasks{fltCalcOFB});
  job.AddFrSDVR(0, file);
  ASSERT_EQ(Run(&job), "");

  for (const int32_t x0 : {0, pixX / 2}) {
    const double tau = tauOf(x0) * R;
    std::vector<double> fast;
    for (int32_t x = x0; x < x0 + pixX / 2; ++x)
      for (int32_t y = 0; y < pixY; ++y) fast.push_back(At(Fast, x, y));
    std::sort(fast.begin(), fast.end());
    const double median = fast[fast.size() / 2];
    // Within four deviations of the median (from the pixels' spread) and 0.2 % for the response
    // the program fits.
    const double iqr = fast[fast.size() * 3 / 4] - fast[fast.size() / 4];
    const double deviation = 1.2533 * iqr / 1.349 / std::sqrt(static_cast<double>(fast.size()));
    EXPECT_NEAR(median, tau, 4 * deviation + 0.002 * tau) << tau * 1e9 << " ns";
  }
}

TEST_F(FLIMLoaderTest, JobsThatCannotRunFailWithTheReason) {
  auto one = [](int32_t, int32_t, int32_t) {
    TPixelDecays d{{0, {}}};
    d[0].second[5] = 1;
    return d;
  };
  test::WriteDecayFile(Path("Square.sdvr"), 256, 256, 1, one);
  test::WriteDecayFile(Path("Half.sdvr"), 256, 128, 1, one);
  TVMRSDVRFile* square = Attach("Square.sdvr");
  TVMRSDVRFile* half = Attach("Half.sdvr");
  const struct {
    const char* Name;
    std::vector<TVMRSDVRFile*> Files;
    std::string Error;
  } cases[] = {
      {"no entries", {}, "Job invalid: Missing mandatory frame numbers and sdvr files.\r\n"},
      {"sizes differ", {square, half}, "The number of x and/or y pixels differ between sdvr files"},
      {"no file", {nullptr}, "Missing sdvr file or loader"},
      {"a later entry without file", {square, nullptr}, "Missing sdvr file or loader"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFLIMLoaderJob job;
    SetLayers(job, 256, 256);
    for (TVMRSDVRFile* f : c.Files) job.AddFrSDVR(0, f);
    EXPECT_EQ(Run(&job), c.Error);
    EXPECT_EQ(At(Int, 0, 0), 0.0f);
    EXPECT_TRUE(job.OrgDecay().empty());
  }
  EXPECT_EQ(Run(nullptr), "FLIMLoader started without job");
}

// A job whose check raises: the thread ends with the reason instead of taking the program down.
class TThrowingJob : public TFLIMLoaderJob {
 public:
  bool CheckSettings() override { throw std::runtime_error("disk gone"); }
};

// A caller that keeps its GUI answering waits for the end of the run, never for a progress of
// 100: a run that fails before its first line stays below it and would be waited for forever.
TEST_F(FLIMLoaderTest, TheEndOfARunIsSeenAlsoWhenItFailsBeforeItsFirstLine) {
  TThrowingJob throwing;
  TFLIMLoaderJob noFile;
  SetLayers(noFile, 256, 256);
  noFile.AddFrSDVR(0, nullptr);
  for (TFLIMLoaderJob* job : {static_cast<TFLIMLoaderJob*>(&throwing), &noFile}) {
    TFLIMLoader loader(job);
    EXPECT_TRUE(loader.WaitUntilDone(std::chrono::milliseconds(0))) << "never started";
    loader.Start();
    bool done = false;
    for (int i = 0; i < 1000 && !done; ++i) done = loader.WaitUntilDone(std::chrono::milliseconds(10));
    ASSERT_TRUE(done);
    EXPECT_LT(loader.Progress(), 100);
    EXPECT_FALSE(loader.Terminated());
    loader.WaitFor();
    EXPECT_FALSE(loader.LastError().empty());
    EXPECT_TRUE(loader.WaitUntilDone(std::chrono::milliseconds(0))) << "after the join";
  }
}

TEST_F(FLIMLoaderTest, AnExceptionEndsTheRunWithItsClassAndMessage) {
  TThrowingJob job;
  EXPECT_EQ(Run(&job), "FLIMLoader aborted with an exception: std::runtime_error disk gone");
}

TEST_F(FLIMLoaderTest, BinsBeyondSixteenBitsSaturateInThePixelDecays) {
  test::WriteDecayFile(Path("Bright.sdvr"), 4, 2, 2, [](int32_t, int32_t x, int32_t y) {
    TPixelDecays d;
    if (x == 1 && y == 1) {
      d.push_back({0, {}});
      d[0].second[3] = 40000;
      d[0].second[4] = 7;
    }
    return d;
  });
  TVMRSDVRFile* file = Attach("Bright.sdvr");
  TFLIMLoaderJob job;
  SetLayers(job, 4, 2);
  job.SetJobTasks(TFLIMLoaderTasks{fltCalcOFB});
  job.AddFrSDVR(0, file);
  job.AddFrSDVR(1, file);
  ASSERT_EQ(Run(&job), "");
  EXPECT_EQ(At(Int, 1, 1), 80014.0f);
  EXPECT_EQ(job.OrgDecay()[3], 80000);
  EXPECT_EQ(job.OFBMatrix().Histogram(1, 1).Data[3], 65535);
  EXPECT_EQ(job.OFBMatrix().Histogram(1, 1).Data[4], 14);
}

TEST_F(FLIMLoaderTest, ReducedStatisticsSampleAboutAMillionPhotons) {
  // 2000 photons in each of 100 x 100 pixels: 500 pixels, 10^6 photons.
  test::WriteDecayFile(Path("Dense.sdvr"), 100, 100, 1, [](int32_t, int32_t x, int32_t y) {
    TPixelDecays d{{0, {}}};
    d[0].second[12] = static_cast<uint16_t>(1000 + (x + y) % 3);
    d[0].second[30] = static_cast<uint16_t>(1000 - (x + y) % 3);
    return d;
  });
  TFLIMLoaderJob job;
  SetLayers(job, 100, 100);
  job.SetJobTasks(TFLIMLoaderTasks{fltCalcOFB, fltCalcReducedStats});
  job.AddFrSDVR(0, Attach("Dense.sdvr"));
  ASSERT_EQ(Run(&job), "");
  ASSERT_EQ(job.RedDecay().size(), 128u);
  int64_t marked = 0;
  const auto mask = MarkStatPixels(100, 100, 20000000, marked);
  EXPECT_EQ(marked, 500);
  double bin12 = 0;
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 100; ++x)
      if (mask[static_cast<size_t>(y)][static_cast<size_t>(x)]) bin12 += 1000 + (x + y) % 3;
  EXPECT_EQ(job.RedDecay()[12], bin12);
  EXPECT_EQ(job.RedDecay()[12] + job.RedDecay()[30], 1e6f);
}

TEST_F(FLIMLoaderTest, ReducedStatisticsWithoutPixelDecaysFailButTheImagesArrive) {
  test::WritePlantedScan(Path("Planted.sdvr"), 12, 6, Planted);
  TFLIMLoaderJob job;
  SetLayers(job, 12, 6);
  job.SetJobTasks(TFLIMLoaderTasks{fltCalcReducedStats});
  job.AddFrSDVR(0, Attach("Planted.sdvr"));
  EXPECT_EQ(Run(&job), "TFLIMLoader.RunJob: Could not calculate reduced stat decays.");
  EXPECT_TRUE(job.RedDecay().empty());
  EXPECT_TRUE(job.OFBMatrix().empty());
  EXPECT_EQ(At(Int, 3, 2), Planted(3, 2).Photons);
  EXPECT_GT(At(Fast, 3, 2), 0.0f);
  EXPECT_EQ(job.OrgDecay().size(), 128u);
}

TEST_F(FLIMLoaderTest, BitmapsNeedAnIntensityAndARainbowLayer) {
  test::StartColoring();
  test::WritePlantedScan(Path("Planted.sdvr"), 12, 6, Planted);
  TVMRSDVRFile* file = Attach("Planted.sdvr");
  for (const bool rightKinds : {true, false}) {
    TFLIMLoaderJob job;
    SetLayers(job, 12, 6);
    if (!rightKinds) Fast.SetImageLayerKind(ilkIntensity);
    job.SetImgLayer(&Int, &Fast, true);
    job.AddFrSDVR(0, file);
    TFLIMLoader loader(&job);
    loader.Start();
    loader.WaitFor();
    ASSERT_NE(job.IntBmpPntr(), nullptr);
    const uint32_t* bmp = job.IntBmpPntr();
    const bool drawn = std::any_of(bmp, bmp + 72, [](uint32_t p) { return (p & 0xFFFFFF) != 0; });
    if (rightKinds) {
      EXPECT_EQ(loader.LastError(), "");
      EXPECT_TRUE(drawn);
    } else {
      EXPECT_EQ(loader.LastError(),
                "The input image layers have wrong image layer kind properties to make a bitmap.");
      EXPECT_FALSE(drawn);
    }
  }
}

// Elements 0..5 (channels 0..5) each light one pixel so that its shift moves it to the centre;
// element 4's shift leaves the image and channel 5 is not among the job's channels.
TEST_F(FLIMLoaderTest, ISMJobSumsTheShiftedElementsAndTheConfocalImage) {
  const TRAShiftPoint shifts[6] = {{0, 0}, {1, 0}, {0, -1}, {-2, 2}, {5, 0}, {0, 0}};
  const std::pair<int32_t, int32_t> lit[6] = {{4, 4}, {3, 4}, {4, 5}, {6, 2}, {8, 4}, {0, 0}};
  test::WriteDecayFile(Path("ISM.sdvr"), 9, 9, 1, [&](int32_t, int32_t x, int32_t y) {
    TPixelDecays d;
    for (uint16_t ch = 0; ch < 6; ++ch)
      if (lit[ch] == std::pair{x, y}) {
        d.push_back({ch, {}});
        d.back().second[20] = static_cast<uint16_t>(100 * (ch + 1));
      }
    return d;
  });
  TFLJobISM job;
  SetLayers(job, 9, 9);
  TImageLayer conf;
  job.SetConfLayer(&conf);
  job.SetFirstISMChannel(1);
  TChannelSet channels;
  for (size_t ch = 0; ch < 5; ++ch) channels.set(ch);
  job.SetLogChs(channels);
  for (size_t ch = 0; ch < 6; ++ch) job.RAVector()[ch] = shifts[ch];
  job.SetJobTasks(TFLIMLoaderTasks{fltCalcISMIntensity, fltCalcOFB});
  job.AddFrSDVR(0, Attach("ISM.sdvr"));
  ASSERT_EQ(Run(&job), "");
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      EXPECT_EQ(At(Int, x, y), x == 4 && y == 4 ? 1000.0f : 0.0f) << x << "," << y;
      float confocal = 0;
      for (int32_t ch = 0; ch < 5; ++ch)
        if (lit[ch] == std::pair{x, y}) confocal += 100.0f * (ch + 1);
      EXPECT_EQ(At(conf, x, y), confocal) << x << "," << y;
    }
  EXPECT_EQ(job.OFBMatrix().Histogram(4, 4).Data[20], 1000);
  EXPECT_EQ(job.OrgDecay()[20], 1000);
  ASSERT_EQ(job.ISMIntensity().size(), static_cast<size_t>(kISMElements));
  for (int32_t k = 0; k < 5; ++k)
    EXPECT_EQ(job.ISMIntensity()[static_cast<size_t>(k)][static_cast<size_t>(lit[k].first)]
                                [static_cast<size_t>(lit[k].second)],
              100 * (k + 1));
  EXPECT_EQ(job.ISMIntensity()[5][0][0], 0);
}

TEST(FLIMTimeZero, FindsTheEdgeBesideThePeak) {
  const struct {
    const char* Name;
    std::vector<int32_t> Decay, Widths;
    bool Rising;
    int32_t Bin;
  } cases[] = {
      {"rising edge", {2, 2, 2, 10, 40, 100, 60, 30, 10, 4}, std::vector<int32_t>(10, 1), false, 4},
      {"falling edge", {2, 2, 2, 10, 40, 100, 60, 30, 10, 4}, std::vector<int32_t>(10, 1), true, 7},
      // The level lies halfway above the background: 2 + 98 / 2 = 51, not 49.
      {"level above the background", {2, 50, 100, 50, 2}, std::vector<int32_t>(5, 1), false, 1},
      {"counts per unit of time", {10, 20, 40, 40}, {1, 1, 4, 1}, false, 2},
      {"a zero width counts as one", {10, 20, 80, 40}, {1, 1, 0, 1}, false, 1},
      {"only the peak", {0, 0, 0, 9, 0}, std::vector<int32_t>(5, 1), false, 2},
      {"no edge before the peak", {100, 60, 20}, {1, 1, 1}, false, 0},
      {"no edge after the peak", {20, 60, 100}, {1, 1, 1}, true, 2},
      {"empty", {}, {}, false, 0},
      {"all zero", {0, 0, 0}, {1, 1, 1}, true, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GetTimeZeroPos(c.Decay, c.Widths, c.Rising), c.Bin) << c.Name;
}

// The sample drawn independently: state * 134775813 + 1, the upper 32 bits of state * range.
std::set<std::pair<uint32_t, uint32_t>> IndependentSample(uint32_t x, uint32_t y, int64_t n) {
  std::set<std::pair<uint32_t, uint32_t>> chosen;
  uint32_t s = 10;
  auto below = [&s](uint32_t range) {
    s = s * 134775813u + 1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(s) * range) >> 32);
  };
  while (static_cast<int64_t>(chosen.size()) < n) {
    const uint32_t px = below(x);
    chosen.insert({px, below(y)});
  }
  return chosen;
}

TEST(FLIMReducedSample, IsReproducibleAndSkippedForFewPhotons) {
  int64_t marked = 0;
  const auto mask = MarkStatPixels(512, 512, 50000000, marked);
  EXPECT_EQ(marked, 5243);
  int64_t again = 0;
  EXPECT_EQ(MarkStatPixels(512, 512, 50000000, again), mask);
  const auto truth = IndependentSample(512, 512, 5243);
  std::set<std::pair<uint32_t, uint32_t>> ours;
  for (uint32_t y = 0; y < 512; ++y)
    for (uint32_t x = 0; x < 512; ++x)
      if (mask[y][x]) ours.insert({x, y});
  EXPECT_EQ(ours, truth);

  const auto all = MarkStatPixels(100, 100, 5000000, marked);
  EXPECT_EQ(marked, 10000);
  for (const auto& line : all) EXPECT_EQ(std::count(line.begin(), line.end(), 1), 100);
  // No photons count as one: a sample of the whole image.
  MarkStatPixels(8, 8, 0, marked);
  EXPECT_EQ(marked, 64);
}

}  // namespace
}  // namespace vsk
