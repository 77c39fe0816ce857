// The decays the imaging windows fit: the per-pixel decay cache loaded from a per-pixel file of a
// catalog, the two decays of a ROI with their reproducible sample, and the start-value fit.

#include "ui/image/decays/PixelDecays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "data/VMRRawDataFile.h"
#include "engine/SDVRLoader.h"
#include "fitting/InitFLIM.h"
#include "tests/data/CatalogFixture.h"
#include "tests/fitting/GPUFitTest.h"
#include "tests/ui/image/FLIMLoaderFiles.h"
#include "ui/image/FLIMLoader.h"
#include "ui/image/ImageFrames.h"

namespace vsk {
namespace {

using test::TPixelDecays;

// An image of `perPixel` photons in every pixel, split over bins 10 and 40.
TOneFrameBuffer EvenCache(int32_t w, int32_t h, int32_t perPixel) {
  // Photons are split as perPixel / 2 and the remainder, so an odd count still adds up: 5 gives 2
  // in bin 10 and 3 in bin 40. Two separate bins also let a wrongly placed histogram show.
  TOneFrameBuffer cache;
  cache.SetImageSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The cache is addressed line first, then pixel.
      cache.SetCount(y, x, 10, static_cast<uint64_t>(perPixel / 2));
      cache.SetCount(y, x, 40, static_cast<uint64_t>(perPixel - perPixel / 2));
    }
  return cache;
}

// Marks the half-open range x0 <= x < x1, y0 <= y < y1. The matrix is indexed [x][y], the reverse
// of the cache's (line, pixel) order, and x0 == x1 gives an empty ROI of full size.
TBoolMatrix Rect(int32_t w, int32_t h, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  TBoolMatrix roi(static_cast<size_t>(w), std::vector<bool>(static_cast<size_t>(h), false));
  for (int32_t x = x0; x < x1; ++x)
    for (int32_t y = y0; y < y1; ++y) roi[static_cast<size_t>(x)][static_cast<size_t>(y)] = true;
  return roi;
}

// The initial value sets the accumulator's type, so floats are summed in double and counts in 64
// bits.
double Sum(const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }
int64_t Sum(const std::vector<int32_t>& v) { return std::accumulate(v.begin(), v.end(), int64_t{0}); }

// The loader's decays of an image of the cache's size become the cache's own block (the job keeps
// no copy beside it); others are copied where they overlap and the rest of the cache is empty.
TEST(PixelDecayHandOver, TakesDecaysOfTheImagesSizeOverAndCopiesOthersWhereTheyOverlap) {
  // The source is given lines first and the target width first, so 3, 5 into 5, 3 is the same
  // size.
  struct TCase {
    int32_t Lines, Pixels, W, H;
    bool TakenOver;
  };
  // In order: equal size, a target one pixel narrower, a source one line short, a target larger
  // both ways, and a source without lines.
  for (const TCase c : {TCase{3, 5, 5, 3, true}, TCase{3, 5, 4, 3, false}, TCase{2, 5, 5, 3, false},
                        TCase{3, 5, 6, 4, false}, TCase{0, 0, 2, 2, false}}) {
    SCOPED_TRACE(std::to_string(c.Lines) + " x " + std::to_string(c.Pixels) + " into " + std::to_string(c.W) +
                 " x " + std::to_string(c.H));
    TOFBHistoMatrix decays;
    decays.Assign(c.Lines, c.Pixels);
    for (int32_t y = 0; y < c.Lines; ++y)
      for (int32_t x = 0; x < c.Pixels; ++x)
        decays.SetCount(static_cast<size_t>(y), static_cast<size_t>(x), 7,
                        static_cast<uint64_t>(100 * y + x + 1));
    // The address of the first line is noted before the call; finding it again in the cache proves
    // that the block moved and was not copied. A matrix without lines has no first line to ask
    // for.
    const std::byte* block = c.Lines > 0 ? decays.LineBytes(0).data() : nullptr;
    // The cache starts with another size and with photons in bins 10 and 40, so old contents that
    // survive the call are noticed.
    TOneFrameBuffer cache = EvenCache(9, 9, 4);
    TakePixelDecays(decays, cache, c.W, c.H);
    ASSERT_EQ(cache.PixX(), c.W);
    ASSERT_EQ(cache.PixY(), c.H);
    EXPECT_EQ(c.TakenOver, block && cache.Decays().LineBytes(0).data() == block);
    // Only a handover empties the source. After a copy it keeps its lines, and a source of 0 lines
    // was empty from the start.
    EXPECT_EQ(c.TakenOver || c.Lines == 0, decays.empty());
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) {
        const bool inside = y < c.Lines && x < c.Pixels;
        const TOFBHistogram& h = cache.Histogram(y, x);
        EXPECT_EQ(h.Data[7], inside ? 100 * y + x + 1 : 0) << "pixel " << x << ", line " << y;
        // The total equals bin 7 alone, so nothing of the earlier bins 10 and 40 is left.
        EXPECT_EQ(std::accumulate(h.Data.begin(), h.Data.end(), 0), h.Data[7])
            << "pixel " << x << ", line " << y;
      }
  }
}

TEST(ROIDecay, SamplesAboutAMillionPhotonsOfLargeROIs) {
  const struct {
    const char* Name;
    int32_t W, H, PerPixel;
    int32_t X0, X1, Y0, Y1;
    // For 256 x 256 pixels of 1526 photons this is 65536 * 1526 = 100007936; the small ROI has 10
    // * 256 = 2560 pixels.
    int64_t AllPhotons;      // of the ROI
    int64_t SampledPixels;   // of the image; -1: every pixel
  } cases[] = {
      {"5e6 photons in 100 x 100: every pixel", 100, 100, 500, 0, 100, 0, 100, 5000000, -1},
      {"1e8 photons in 256 x 256: 655 pixels", 256, 256, 1526, 0, 256, 0, 256, 100007936, 655},
      {"a small ROI of a bright image", 256, 256, 1526, 10, 20, 0, 256, 1526 * 2560, -1},
      {"an empty ROI", 64, 64, 100, 0, 0, 0, 0, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TOneFrameBuffer cache = EvenCache(c.W, c.H, c.PerPixel);
    const TBoolMatrix roi = Rect(c.W, c.H, c.X0, c.X1, c.Y0, c.Y1);
    TROIDecayFit entry;
    CalcROIDecay(cache, roi, c.W, c.H, entry);
    ASSERT_EQ(entry.OrgDecay().size(), 128u);
    ASSERT_EQ(entry.Decay().size(), 128u);
    EXPECT_EQ(Sum(entry.OrgDecay()), c.AllPhotons);
    EXPECT_TRUE(entry.IsCalculatedDecay());
    // Without sampling, the decay to fit is the full decay converted to float, bin by bin.
    if (c.SampledPixels < 0) {
      for (size_t i = 0; i < 128; ++i) EXPECT_EQ(entry.Decay()[i], static_cast<float>(entry.OrgDecay()[i]));
      continue;
    }
    // The sample is the loader's, so the two agree on which pixels count.
    int64_t marked = 0;
    const auto mask = MarkStatPixels(c.W, c.H, c.AllPhotons, marked);
    EXPECT_EQ(marked, c.SampledPixels);
    // The ROI covers the whole image here, so every marked pixel counts: 655 * 1526 = 999530
    // photons, within 1e4 of a million.
    EXPECT_EQ(Sum(entry.Decay()), static_cast<double>(c.SampledPixels * c.PerPixel));
    EXPECT_NEAR(Sum(entry.Decay()), 1e6, 1e4);
    // A second run into a fresh entry must pick the same pixels; a sample that changed between
    // runs would change the fitted result.
    TROIDecayFit again;
    CalcROIDecay(cache, roi, c.W, c.H, again);
    EXPECT_EQ(again.Decay(), entry.Decay());
  }
}

using PixelDecayCacheTest = test::SDVRCatalogFixture;

TEST_F(PixelDecayCacheTest, HoldsTheFramesSummedOrFailsWithTheLoadersReason) {
  // Six pixels by three lines in two frames. Channel 0 holds 10 * x + y + f in bin 20, while
  // channel 1 puts 1000 into bin 21, which would stand out if it were loaded.
  test::WriteDecayFile(Path("Two.sdvr"), 6, 3, 2, [](int32_t f, int32_t x, int32_t y) {
    TPixelDecays d{{0, {}}, {1, {}}};
    d[0].second[20] = static_cast<uint16_t>(10 * x + y + f);
    d[1].second[21] = 1000;
    return d;
  });
  TPixelDecayRequest r;
  r.SDVRFile = Attach("Two.sdvr");
  r.Channels.set(0);
  r.ChannelNumber = 2;
  r.BinWidths = std::vector<int32_t>(128, 1);
  std::string error;
  const auto cache = LoadPixelDecayCache(r, error);
  ASSERT_NE(cache, nullptr) << error;
  EXPECT_EQ(error, "");
  EXPECT_TRUE(cache->Populated);
  // -1 stands for the sum over the frames; the channel number is handed through from the request.
  EXPECT_EQ(cache->FrameNumber, -1);
  EXPECT_EQ(cache->ChannelNumber, 2);
  EXPECT_EQ(cache->PixX(), 6);
  EXPECT_EQ(cache->PixY(), 3);
  EXPECT_FLOAT_EQ(cache->DecayResolution(), 2.5e-11f);
  EXPECT_EQ(cache->Binning().size(), 128u);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      EXPECT_EQ(cache->Histogram(y, x).Data[20], 2 * (10 * x + y) + 1);
      EXPECT_EQ(cache->Histogram(y, x).Data[21], 0);  // channel 1 is not loaded
    }

  const struct {
    const char* Name;
    TVMRSDVRFile* File;
    bool Channels;
    std::string Error;
  } failures[] = {
      {"no channels", r.SDVRFile, false, "Unknown analysis type when trying to load PixelDecayCaches"},
      {"no file", nullptr, true, "Missing sdvr file or loader"},
      {"a file that does not open", Attach("Missing.sdvr"), true, "Missing sdvr file or loader"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.Name);
    // Each case starts from the request that loaded above and spoils one thing, so the reason
    // reported belongs to that change.
    TPixelDecayRequest bad = r;
    bad.SDVRFile = c.File;
    if (!c.Channels) bad.Channels.reset();
    EXPECT_EQ(LoadPixelDecayCache(bad, error), nullptr);
    EXPECT_EQ(error, c.Error);
  }
}

TEST_F(PixelDecayCacheTest, AnISMLoadRoundsTheShiftsAndKeepsTheElements) {
  // Element k (channel k with the first element on channel 1) lights pixel (2 + k, 2).
  test::WriteDecayFile(Path("ISM.sdvr"), 8, 5, 1, [](int32_t, int32_t x, int32_t y) {
    TPixelDecays d;
    if (y == 2 && x >= 2 && x < 5) {
      d.push_back({static_cast<uint16_t>(x - 2), {}});
      // Elements 0, 1 and 2 get 100, 200 and 300 photons, so each can be told apart by its count
      // after the shift.
      d.back().second[30] = static_cast<uint16_t>(100 * (x - 1));
    }
    return d;
  });
  TPixelDecayRequest r;
  r.SDVRFile = Attach("ISM.sdvr");
  r.Channels.set(0);
  r.Channels.set(1);
  r.Channels.set(2);
  r.FirstISMTCSPCChannel = 1;
  // Shifts of (-2.4, 0), (-3.5, 0.4) and (-4.5, -0.6) round to (-2, 0), (-4, 0) and (-4, -1),
  // halves to even: element 0 lands on (0, 2), element 1 leaves the image, element 2 lands on
  // (0, 1).
  r.ISMRAVec = {{-2.4, 0}, {-3.5, 0.4}, {-4.5, -0.6}};
  std::string error;
  TInt643DMatrix cube;
  const auto cache = LoadPixelDecayCache(r, error, &cube);
  ASSERT_NE(cache, nullptr) << error;
  int64_t total = 0;
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 8; ++x) total += cache->Histogram(y, x).Data[30];
  // Only elements 0 and 2 remain, 100 + 300. The 200 of element 1 would land at x = 3 - 4 = -1 and
  // are dropped, not wrapped or clamped.
  EXPECT_EQ(total, 400);
  EXPECT_EQ(cache->Histogram(2, 0).Data[30], 100);
  EXPECT_EQ(cache->Histogram(1, 0).Data[30], 300);
  // The cube has a slot for every element, also those not requested. It is indexed [element][x][y]
  // and keeps the unshifted positions, so element 1 is still found at (3, 2).
  ASSERT_EQ(cube.size(), static_cast<size_t>(kISMElements));
  EXPECT_EQ(cube[1][3][2], 200);
  EXPECT_EQ(cube[0][2][2], 100);
}

class InitFitTest : public test::GPUFitTest {};

// Two components of 0.5 and 3 ns behind a Gaussian IRF, 128 bins of 100 ps, without noise.
std::vector<float> TwoComponentDecay() {
  // Times are in ns: the IRF is centred at 1.5 with a sigma of 0.1, and each bin has a background
  // of 2.
  std::vector<float> d(128);
  const double dt = 0.1, t0 = 1.5, sigma = 0.1;
  for (size_t i = 0; i < d.size(); ++i) {
    double v = 2;
    for (const double tau : {0.5, 3.0})
      for (int s = 0; s < 10; ++s) {
        // Each bin averages ten sub-steps taken at their middles, as the rise is steep compared
        // with a bin. Bin 15 starts at t0, so its first sub-step lies at t = 0.005.
        const double t = (static_cast<double>(i) + (s + 0.5) / 10) * dt - t0;
        // This is an exponential convolved with a Gaussian in closed form. Dividing by tau gives
        // both components the same area, 5e5 photons before the window cuts the tail.
        v += 5e5 / 10 * dt / tau * std::exp(-t / tau + sigma * sigma / (2 * tau * tau)) *
             0.5 * std::erfc(-(t / sigma - sigma / tau) / std::sqrt(2.0));
      }
    d[i] = static_cast<float>(v);
  }
  return d;
}

TEST_F(InitFitTest, AFRETFitFitsTwoComponentsAndAWrongMaskIsIgnored) {
  const std::vector<float> decay = TwoComponentDecay();
  const std::vector<int32_t> widths(128, 1);
  std::vector<float> time(128);
  for (size_t i = 0; i < time.size(); ++i) time[i] = static_cast<float>(i);
  TInitFitSettings s;
  s.DoFRET = true;
  s.Donor = 1;
  s.QuDonor = 0;
  // A mask of 50 points does not match the 128 bins; the fit must go on with a mask of its own
  // length.
  s.Mask = std::vector<int32_t>(50, 1);
  const auto fit = InitFitDecay(decay, widths, time, 1e-10, s);
  ASSERT_NE(dynamic_cast<TInitFLIM*>(fit.get()), nullptr);
  ASSERT_TRUE(fit->IsCalculated()) << fit->ErrorState().GetAllMessages();
  EXPECT_EQ(fit->DoFRET(), 1);
  EXPECT_EQ(fit->Donor(), 1);
  EXPECT_EQ(fit->QuDonor(), 0);
  EXPECT_NE(fit->DecayMaskPoints(), 50);
  EXPECT_GE(fit->ModelSmallestChi2(), 1);
  EXPECT_LE(fit->ModelSmallestChi2(), 3);
  s.DoFRET = false;
  // The Tail setting selects the other fit class, and dynamic_cast gives null for any other type.
  // The temporary fit lives until the end of the statement, so the raw pointer is still valid when
  // compared.
  s.Tail = true;
  s.Mask.clear();
  EXPECT_NE(dynamic_cast<TInitFLIMTail*>(InitFitDecay(decay, widths, time, 1e-10, s).get()), nullptr);
}

}  // namespace
}  // namespace vsk
