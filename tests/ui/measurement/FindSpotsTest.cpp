// The spot finder on planted images: noisy Gaussian spots that must each be found within a pixel,
// and the images on which it must find nothing or drop spots.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ui/measurement/FindSpots.h"

namespace vsk {
namespace {

// The position is in pixels and may lie between them; the amplitude is the mean count added at the
// spot's centre, on top of the background.
struct TPlantedSpot {
  double X, Y, Amplitude;
};

// Poisson counts of a flat background with Gaussian spots (sigma in pixels), seeded.
TInt64Image PlantedImage(int32_t nx, int32_t ny, const std::vector<TPlantedSpot>& spots, double sigma,
                         double background, uint32_t seed) {
  // The seed makes a run repeatable with one standard library. The standard does not fix the
  // algorithm of poisson_distribution, so another library may draw other counts from the same
  // seed, and the tests must hold for those too.
  std::mt19937 rng(seed);
  // The outer index is x and the inner one y, the layout that the finder and the filter images
  // share.
  TInt64Image image(static_cast<size_t>(nx), std::vector<int64_t>(static_cast<size_t>(ny)));
  for (int32_t x = 0; x < nx; ++x)
    for (int32_t y = 0; y < ny; ++y) {
      double mean = background;
      // Contributions are summed, so overlapping spots add up. Beyond six sigma a spot adds less
      // than exp(-18) of its amplitude, under 0.00001 counts for 300, so skipping those pixels
      // saves time without changing the image noticeably.
      for (const TPlantedSpot& s : spots) {
        const double dx = x - s.X, dy = y - s.Y;
        if (std::abs(dx) < 6 * sigma && std::abs(dy) < 6 * sigma)
          mean += s.Amplitude * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
      }
      // A Poisson distribution needs a mean above zero, so a pixel without background or spot is
      // set to 0 directly.
      image[static_cast<size_t>(x)][static_cast<size_t>(y)] =
          mean > 0 ? std::poisson_distribution<int64_t>(mean)(rng) : 0;
    }
  return image;
}

// Spots on a jittered grid, apart by at least `pitch` minus twice the jitter.
std::vector<TPlantedSpot> GridSpots(int32_t count, int32_t n, double pitch, double margin, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-0.25, 0.25), amplitude(150, 300);
  std::vector<TPlantedSpot> spots;
  // For n = 256, margin 20 and pitch 45 this is 216 / 45 = 4.8, cut to 4, plus 1, so five spots
  // per row and four rows for twenty spots. Only the row length is fitted to the image: a count
  // above perRow squared would place spots beyond the margin or outside the image in y.
  const int32_t perRow = static_cast<int32_t>((n - 2 * margin) / pitch) + 1;
  for (int32_t i = 0; i < count; ++i)
    spots.push_back({margin + (i % perRow) * pitch + jitter(rng), margin + (i / perRow) * pitch + jitter(rng),
                     amplitude(rng)});
  return spots;
}

// The settings windows' limits: percent 100 and 30, counts up to the largest
// integer.
void OpenLimits(TFindSpots& finder, double diameter, double distance) {
  // The maximum comes before the minimum in both calls. A diameter or distance of zero or less
  // sets the first argument of its setter to true, which leaves the value to the finder; otherwise
  // the given number is used.
  finder.SetIntensityFilterPercent(1.0, 0.3);
  finder.SetIntensityFilterCounts(2147483647, 1);
  finder.SetMinDiameter(diameter <= 0, diameter);
  finder.SetMinDistance(distance <= 0, distance);
}

// Every planted spot has a found spot within `tolerance` pixels and no found spot is left over.
void ExpectFoundAll(const TFindSpots& finder, const std::vector<TPlantedSpot>& spots, double tolerance) {
  // The count check is not fatal, so the loop still runs and names the positions that match
  // nothing.
  EXPECT_EQ(finder.NumSpots(), static_cast<int32_t>(spots.size())) << finder.LastError();
  std::vector<bool> used(spots.size(), false);
  for (int32_t i = 0; i < finder.NumSpots(); ++i) {
    const TDoublePoint p = finder.Spot(i);
    bool matched = false;
    // Each found spot claims the first free planted spot in reach, and a claimed one cannot serve
    // twice. Together with equal counts this makes the match one to one. Planted spots should
    // therefore lie more than twice the tolerance apart, or the first one in reach may be the
    // wrong one.
    for (size_t s = 0; s < spots.size() && !matched; ++s)
      if (!used[s] && std::hypot(p.X - spots[s].X, p.Y - spots[s].Y) <= tolerance) used[s] = matched = true;
    EXPECT_TRUE(matched) << "spot " << i << " at (" << p.X << ", " << p.Y << ") matches no planted spot";
  }
}

struct TPlantedCase {
  const char* Name;
  int32_t N;
  int32_t Count;
  double Pitch, Margin, Sigma, Background;
  double Diameter;  // pixels, 0: estimated from the image
  double Distance;  // pixels, 0: from the diameter
};

class PlantedSpots : public testing::TestWithParam<TPlantedCase> {};

TEST_P(PlantedSpots, FindsEverySpotWithinOnePixel) {
  const TPlantedCase& c = GetParam();
  // Placement and noise use separate fixed seeds, so changing one leaves the other as it was.
  const auto spots = GridSpots(c.Count, c.N, c.Pitch, c.Margin, 7);
  const TInt64Image image = PlantedImage(c.N, c.N, spots, c.Sigma, c.Background, 11);
  const TInt64Image copy = image;
  TFindSpots finder;
  OpenLimits(finder, c.Diameter, c.Distance);
  EXPECT_TRUE(finder.FindSpots(image)) << finder.LastError();
  ExpectFoundAll(finder, spots, 1.0);
  EXPECT_EQ(image, copy) << "the caller's image was changed";
  // The used sizes can be read back after the search and are at least one pixel, also in the cases
  // that pass 0.
  EXPECT_GE(finder.MinDiameter(), 1);
  EXPECT_GE(finder.MinDistance(), 1);
}

// The border case places centres near 0.4, 31.4 and 62.4 on each axis; with the jitter they range
// from 0.15 to 62.65 and stay within the pixels 0 to 63. The case names become part of the test
// names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Images, PlantedSpots,
    testing::Values(TPlantedCase{"TwentyNoisySpots256", 256, 20, 45, 20, 1.3, 5, 5, 0},
                    TPlantedCase{"SpotsOnTheBorder", 64, 9, 31, 0.4, 1.2, 3, 5, 0},
                    TPlantedCase{"EstimatedDiameter", 256, 20, 45, 20, 1.5, 5, 0, 0},
                    TPlantedCase{"RectangleOfFewSpots", 48, 4, 20, 8, 1.0, 2, 4, 6}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FindSpots, ImagesWithoutSpotsFailWithTheirReason) {
  struct TCase {
    const char* Name;
    TInt64Image Image;
    const char* Error;
  };
  // Both kinds of emptiness count as no image: no columns at all, and four columns without a
  // value. A constant image is a valid one that merely has no points, whatever its level.
  const std::vector<TCase> cases = {
      {"empty", {}, "no Image found."},
      {"rows without values", TInt64Image(4), "no Image found."},
      {"flat", TInt64Image(64, std::vector<int64_t>(64, 40)), "no points found."},
      {"all zero", TInt64Image(32, std::vector<int64_t>(32, 0)), "no points found."},
  };
  for (const TCase& c : cases) {
    TFindSpots finder;
    OpenLimits(finder, 5, 0);
    EXPECT_FALSE(finder.FindSpots(c.Image)) << c.Name;
    EXPECT_EQ(finder.LastError(), c.Error) << c.Name;
    EXPECT_EQ(finder.NumSpots(), 0) << c.Name;
  }
}

TEST(FindSpots, LimitsLeftAtZeroAcceptNoSpot) {
  const auto spots = GridSpots(4, 64, 20, 10, 3);
  TFindSpots finder;
  // The intensity limits are deliberately not set here. The image does hold spots, so the failure
  // comes from the limits and not from the data.
  finder.SetMinDiameter(false, 5);
  EXPECT_FALSE(finder.FindSpots(PlantedImage(64, 64, spots, 1.2, 2, 5)));
  EXPECT_EQ(finder.LastError(), "no points found.");
}

TEST(FindSpots, CloseSpotsBothVanishAndTheOthersStay) {
  // Six pixels apart with a minimum distance of 20: closer than half of it, so both go.
  const std::vector<TPlantedSpot> spots = {{30, 30, 250}, {30, 36, 220}, {80, 80, 240}, {80, 20, 230}};
  TFindSpots finder;
  OpenLimits(finder, 5, 20);
  ASSERT_TRUE(finder.FindSpots(PlantedImage(110, 110, spots, 1.2, 3, 17))) << finder.LastError();
  ExpectFoundAll(finder, {spots[2], spots[3]}, 1.0);
  // Discarded spots stay in MolList with isValid off, while NumSpots leaves them out. The bound is
  // a minimum because noise may have produced further discarded candidates.
  int32_t dropped = 0;
  for (const TFoundMol& m : finder.MolList()) dropped += m.isValid ? 0 : 1;
  EXPECT_GE(dropped, 2) << "the close pair must have been found and then discarded";
}

TEST(FindSpots, IntensityLimitsRejectSpotsOutsideTheRange) {
  const std::vector<TPlantedSpot> spots = {{20, 20, 60}, {20, 60, 200}, {60, 40, 600}};
  const TInt64Image image = PlantedImage(80, 80, spots, 1.2, 2, 23);
  struct TCase {
    const char* Name;
    int32_t CountMax, CountMin;
    double PercentMax, PercentMin;
    std::vector<TPlantedSpot> Kept;
  };
  // The count limits lie between the planted amplitudes: 400 separates 200 from 600, and 100
  // separates 60 from 200. As shares of the brightest spot the amplitudes are 0.1, 0.33 and 1, so
  // a maximum of 0.6 drops the last and a minimum of 0.2 drops the first.
  const std::vector<TCase> cases = {
      {"all", 2147483647, 1, 1.0, 0.01, spots},
      {"count maximum drops the brightest", 400, 1, 1.0, 0.01, {spots[0], spots[1]}},
      {"count minimum drops the faintest", 2147483647, 100, 1.0, 0.01, {spots[1], spots[2]}},
      {"percent maximum drops the brightest", 2147483647, 1, 0.6, 0.01, {spots[0], spots[1]}},
      {"percent minimum drops the faintest", 2147483647, 1, 1.0, 0.2, {spots[1], spots[2]}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFindSpots finder;
    finder.SetIntensityFilterCounts(c.CountMax, c.CountMin);
    finder.SetIntensityFilterPercent(c.PercentMax, c.PercentMin);
    finder.SetMinDiameter(false, 5);
    finder.SetMinDistance(false, 6);
    finder.FindSpots(image);
    ExpectFoundAll(finder, c.Kept, 1.0);
  }
}

TEST(FindSpots, FRETAndStoichiometryImagesFilterTheSpots) {
  const std::vector<TPlantedSpot> spots = {{15, 15, 200}, {15, 45, 200}, {45, 30, 200}};
  const TInt64Image image = PlantedImage(60, 60, spots, 1.2, 2, 29);
  // FRET efficiency 0.8 around the first spot, 0.2 around the second, NaN around the third (as 0).
  TDoubleImage fret(60, std::vector<double>(60, 0.5));
  TDoubleImage stoi(60, std::vector<double>(60, 0.5));
  // The regions are much larger than a spot, so a position found one pixel off still reads the
  // same filter value. Stoichiometry is 0.9 only around the second spot and 0.5 elsewhere.
  for (int x = 0; x < 60; ++x)
    for (int y = 0; y < 60; ++y) {
      if (x < 30 && y < 30) fret[x][y] = 0.8;
      if (x < 30 && y >= 30) fret[x][y] = 0.2;
      if (x >= 30) fret[x][y] = std::nan("");
      if (x < 30 && y >= 30) stoi[x][y] = 0.9;
    }
  struct TCase {
    const char* Name;
    bool UseFRET, UseStoi;
    double FMax, FMin, SMax, SMin;
    TDoubleImage FRET, Stoi;
    std::vector<TPlantedSpot> Kept;
  };
  const TDoubleImage wrongSize(59, std::vector<double>(60, 0.8));
  // Limits are given as maximum, then minimum, and both ends are inclusive, as the case with 0.5
  // for both shows. With both filters on, a spot must pass each: the second fails on stoichiometry
  // 0.9, the third because NaN counts as 0, below the minimum of 0.1. The image of the wrong size
  // is accepted by the setter and only disregarded in the search.
  const std::vector<TCase> cases = {
      {"high FRET only", true, false, 1, 0.5, 1, 0, fret, {}, {spots[0]}},
      {"low FRET and NaN as zero", true, false, 0.3, 0, 1, 0, fret, {}, {spots[1], spots[2]}},
      {"bounds pass", true, false, 0.5, 0.5, 1, 0, TDoubleImage(60, std::vector<double>(60, 0.5)), {}, spots},
      {"stoichiometry", false, true, 1, 0, 0.7, 0.3, {}, stoi, {spots[0], spots[2]}},
      {"both", true, true, 1, 0.1, 0.7, 0.3, fret, stoi, {spots[0]}},
      {"image of another size is ignored", true, false, 1, 0.9, 1, 0, wrongSize, {}, spots},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFindSpots finder;
    OpenLimits(finder, 5, 6);
    if (c.UseFRET) {
      EXPECT_TRUE(finder.SetFRETFilter(c.FRET, c.FMax, c.FMin));
    }
    if (c.UseStoi) {
      EXPECT_TRUE(finder.SetSTOIFilter(c.Stoi, c.SMax, c.SMin));
    }
    finder.FindSpots(image);
    ExpectFoundAll(finder, c.Kept, 1.0);
  }
}

TEST(FindSpots, AnEmptyFilterImageKeepsThePreviousFilter) {
  const std::vector<TPlantedSpot> spots = {{15, 15, 200}, {45, 45, 200}};
  TDoubleImage fret(60, std::vector<double>(60, 0.1));
  for (int x = 0; x < 30; ++x)
    for (int y = 0; y < 30; ++y) fret[x][y] = 0.9;
  TFindSpots finder;
  OpenLimits(finder, 5, 6);
  ASSERT_TRUE(finder.SetFRETFilter(fret, 1, 0.5));
  // The refused call carries the wide limits 1 and 0. Had it replaced anything, the second spot
  // with its 0.1 would pass and two spots would be found.
  EXPECT_FALSE(finder.SetFRETFilter({}, 1, 0));
  EXPECT_FALSE(finder.SetSTOIFilter({}, 1, 0));
  finder.FindSpots(PlantedImage(60, 60, spots, 1.2, 2, 31));
  ExpectFoundAll(finder, {spots[0]}, 1.0);
}

TEST(FindSpots, SpotsOutOfRangeAreTheOrigin) {
  TFindSpots finder;
  OpenLimits(finder, 5, 0);
  ASSERT_TRUE(finder.FindSpots(PlantedImage(40, 40, {{20, 20, 200}}, 1.2, 2, 37)));
  ASSERT_EQ(finder.NumSpots(), 1);
  // With one spot found, index 1 is just past the end.
  for (const int32_t idx : {-1, 1, 1000}) {
    EXPECT_EQ(finder.GetSpot(idx).X, 0) << idx;
    EXPECT_EQ(finder.GetSpot(idx).Y, 0) << idx;
  }
  EXPECT_NEAR(finder.GetSpot(0).X, 20, 1);
}

TEST(FindSpots, ALineImageRunsWithTheSmallestDiameter) {
  // A single column of 64 values: the smallest extent in x, where half the smaller side is less
  // than a pixel.
  TInt64Image line(1, std::vector<int64_t>(64, 2));
  line[0][30] = 400;
  TFindSpots finder;
  OpenLimits(finder, 0, 0);
  finder.FindSpots(line);
  EXPECT_EQ(finder.MinDiameter(), 1);
  // The distance was left to the finder too, and comes out slightly above the diameter of 1.
  EXPECT_DOUBLE_EQ(finder.MinDistance(), 1.1);
  ASSERT_EQ(finder.NumSpots(), 1) << finder.LastError();
  EXPECT_EQ(finder.Spot(0).Y, 30);
}

TEST(FindSpots, GivenSizesAreClampedToTheImage) {
  struct TCase {
    double Diameter, Distance;
    double UsedDiameter, UsedDistance;
  };
  // 20 × 30: the diameter at most Nx + Ny = 50, the distance at most 2·Nx = 40, both at least 1.
  for (const TCase& c : std::vector<TCase>{{0.3, 0.2, 1, 1}, {80, 90, 50, 40}, {4, 7, 4, 7}}) {
    TFindSpots finder;
    OpenLimits(finder, c.Diameter, c.Distance);
    // A flat image yields no spots, so the result is not checked; the sizes must be settled even
    // when the search fails.
    finder.FindSpots(TInt64Image(20, std::vector<int64_t>(30, 5)));
    EXPECT_EQ(finder.MinDiameter(), c.UsedDiameter) << c.Diameter;
    EXPECT_EQ(finder.MinDistance(), c.UsedDistance) << c.Distance;
  }
}

TEST(FindSpots, DiameterFromTheAxesAddsHalfTheirDifferenceInPixels) {
  struct TCase {
    double Rx, Ry;
    int32_t Nx, Ny;
    double Diameter;
  };
  // The mean of the axes plus half their difference is the larger axis: 2 and 6 give 4 + 2 = 6.
  // The clamps apply on top, so 9 and 9 on a 10 by 12 image are held to 10 / 2 = 5.
  const std::vector<TCase> cases = {
      {3.0, 3.5, 256, 256, 3.5},  // pixels² added to pixels gave 3.375
      {4.0, 4.0, 256, 256, 4.0},
      {2.0, 6.0, 256, 256, 6.0},
      {0.2, 0.4, 256, 256, 1.0},  // both clamped to 1
      {9.0, 9.0, 10, 12, 5.0},    // at most half the smaller side
      {3.0, 5.0, 1, 64, 0.5},     // a line: the search raises it to 1
  };
  for (const TCase& c : cases)
    EXPECT_DOUBLE_EQ(TFindSpots::CombineAxisResolutions(c.Rx, c.Ry, c.Nx, c.Ny), c.Diameter)
        << c.Rx << " " << c.Ry;
}

TEST(FindSpots, KernelIsABinomialGaussianWithCentreOne) {
  const std::vector<double> k1 = TFindSpots::CreateGaussiankernel(1);
  // The outer product of the binomial row 1, 2, 1 divided by its middle value, so a corner is 0.5
  // · 0.5 = 0.25.
  const std::vector<double> expected = {0.25, 0.5, 0.25, 0.5, 1, 0.5, 0.25, 0.5, 0.25};
  ASSERT_EQ(k1.size(), expected.size());
  for (size_t i = 0; i < k1.size(); ++i) EXPECT_DOUBLE_EQ(k1[i], expected[i]) << i;
  // Large radii stay finite (the coefficients themselves would overflow).
  const std::vector<double> k600 = TFindSpots::CreateGaussiankernel(600);
  // The kernel is stored flat with a side of 2 · 600 + 1 = 1201, which puts the centre at row 600,
  // column 600. Its neighbour is the ratio of two adjacent binomial coefficients, 600 / 601.
  EXPECT_DOUBLE_EQ(k600[600 * 1201 + 600], 1.0);
  EXPECT_TRUE(std::isfinite(k600[0]));
  EXPECT_DOUBLE_EQ(k600[600 * 1201 + 599], 600.0 / 601.0);
}

TEST(FindSpots, SmoothingRepeatsTheEdges) {
  // A single bright corner pixel of 16: the corner keeps (4 + 2 + 2 + 1) of 16 parts.
  std::vector<double> image(9, 0);
  image[0] = 16;
  // The filter works in place on a flat array, so each expected value must come from the
  // unsmoothed neighbours.
  TFindSpots::GaussFilter(image, 3, 3);
  EXPECT_DOUBLE_EQ(image[0], 9);
  EXPECT_DOUBLE_EQ(image[1], 3);  // (2 · 16 + 16) / 16 from the repeated edge
  EXPECT_DOUBLE_EQ(image[4], 1);
  EXPECT_DOUBLE_EQ(image[8], 0);
}

TEST(FindSpots, TheSmallerCountLimitRisesToTheImageMinimum) {
  TFindSpots finder;
  OpenLimits(finder, 5, 0);
  TInt64Image image = PlantedImage(40, 40, {{20, 20, 300}}, 1.2, 50, 41);
  // With a background of 50 the lowest pixel lies well above the limit of 1 that OpenLimits sets,
  // so the limit has to move.
  int64_t minimum = image[0][0];
  for (const auto& row : image)
    for (const int64_t v : row) minimum = std::min(minimum, v);
  finder.FindSpots(image);
  EXPECT_EQ(finder.IntensityMinCounts(), minimum);
}

}  // namespace
}  // namespace vsk
