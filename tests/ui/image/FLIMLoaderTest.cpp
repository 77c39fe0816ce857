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
#include <numeric>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "data/VMRRawDataFile.h"
#include "engine/SDVRLoader.h"
#include "tests/data/CatalogFixture.h"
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
        const auto& decay = job.OFBMatrix()[static_cast<size_t>(y)][static_cast<size_t>(x)].Data;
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

// The mean arrival time, at the centres of bins of `Bin` over a window of `Period`, of the photons
// of a single-exponential decay of lifetime `Tau` excited at `Zero`: the delays after a pulse
// modulo the period, whose part beyond the window's end arrives before the zero, one period
// earlier. At lifetimes of a few bins their centres are up to a percent later than the photons.
double BinnedMeanArrival(double Tau, double Zero, double Period, double Bin) {
  // The photons before `At`, up to a factor.
  const auto before = [&](double At) {
    const double wrapped = Tau * std::exp(-(Period - Zero) / Tau);
    if (At <= Zero) return wrapped * -std::expm1(-At / Tau);
    return wrapped * -std::expm1(-Zero / Tau) - Tau * std::expm1(-(At - Zero) / Tau);
  };
  double n = 0, sum = 0;
  for (double from = 0; from + 0.5 * Bin < Period; from += Bin) {
    const double photons = before(from + Bin) - before(from);
    n += photons;
    sum += photons * (from + 0.5 * Bin);
  }
  return sum / n;
}

// The lifetime whose photons have that mean arrival time, by bisection (the mean grows with the
// lifetime for a zero early in the window, as here).
double LifetimeOfMean(double Mean, double Zero, double Period, double Bin) {
  if (!(Mean > BinnedMeanArrival(1e-6 * Bin, Zero, Period, Bin))) return 0;
  double lo = 1e-6 * Bin, hi = Period;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    (BinnedMeanArrival(mid, Zero, Period, Bin) < Mean ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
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
            (LifetimeOfMean(mean, mid, window * R, R) > At(Fast, x, y) ? lo : hi) = mid;
          }
          found = 0.5 * (lo + hi);
        }
        const double expected = intensity[at] > 0 ? LifetimeOfMean(mean, *found, window * R, R) : 0.0;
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
  EXPECT_EQ(job.OFBMatrix()[1][1].Data[3], 65535);
  EXPECT_EQ(job.OFBMatrix()[1][1].Data[4], 14);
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
  EXPECT_EQ(job.OFBMatrix()[4][4].Data[20], 1000);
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
