// The FLCS filters: the filter creator's inverse of the species patterns on synthetic decays, its
// matrix helpers and the refusal of patterns that do not separate, and the filter calculation on
// lifetime fits made by hand and on a decay fitted on PoCL.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "analysis/FLCSFilterCalculation.h"
#include "analysis/FLCSFilterCreator.h"
#include "fitting/InitFLIM.h"
#include "tests/analysis/FLCSHandFit.h"
#include "tests/fitting/GPUFitTest.h"

namespace vsk {
namespace {

// A species' expected counts per bin: an exponential of `tau` bins carrying `photons`, or a flat
// background of `photons` spread evenly when tau is 0.
std::vector<double> Species(size_t bins, double tau, double photons) {
  std::vector<double> v(bins);
  double sum = 0;
  // The sum is taken over the bins themselves, so the scaled pattern holds `photons` counts
  // however much of the decay the window cuts off. For 256 bins, tau 40 and 1e5 photons the sum is
  // about 40.4, which makes the first bin about 2473.
  for (size_t c = 0; c < bins; ++c) sum += v[c] = tau > 0 ? std::exp(-static_cast<double>(c) / tau) : 1.0;
  for (double& x : v) x *= photons / sum;
  return v;
}

double Sum(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s;
}

struct TSeparationCase {
  const char* Name;
  size_t Bins;
  std::vector<std::pair<double, double>> Species;  // tau in bins (0: background), photons
};

TEST(FLCSFilterCreator, FiltersInvertThePatternsAndGiveBackEachSpeciesCount) {
  const TSeparationCase cases[] = {
      {"decay and background", 256, {{40, 1e5}, {0, 2e4}}},
      {"weak decay on a strong background", 256, {{25, 3e3}, {0, 5e4}}},
      {"few bins", 12, {{3, 500}, {0, 60}}},
      {"two lifetimes and background", 400, {{0, 1e4}, {20, 5e4}, {80, 5e4}}},
      {"three lifetimes and background", 1000, {{0, 2e4}, {10, 1e5}, {60, 1e5}, {250, 1e5}}},
  };
  for (const TSeparationCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::vector<double>> species;
    std::vector<double> decay(c.Bins, 0.0);
    for (const auto& [tau, photons] : c.Species) {
      species.push_back(Species(c.Bins, tau, photons));
      for (size_t i = 0; i < c.Bins; ++i) decay[i] += species.back()[i];
    }
    TFLCSFilterCreator creator;
    creator.SetDecay(decay);
    for (size_t p = 0; p < species.size(); ++p) creator.AddPattern(species[p], "S" + std::to_string(p));
    ASSERT_TRUE(creator.Calculate()) << creator.LastError();
    ASSERT_EQ(creator.Filterlist().size(), species.size());
    for (size_t p = 0; p < species.size(); ++p) {
      const std::vector<double>& f = creator.Filterlist()[p].Filter;
      ASSERT_EQ(f.size(), c.Bins);
      EXPECT_EQ(creator.Filterlist()[p].Name, "S" + std::to_string(p));
      for (size_t q = 0; q < species.size(); ++q) {
        double dot = 0;
        const double total = Sum(species[q]);
        // The patterns were added with their photon counts as scale, so each is divided by its
        // total here. A filter then gives 1 per photon of its own species and 0 per photon of
        // another, whatever the counts were.
        for (size_t i = 0; i < c.Bins; ++i) dot += f[i] * species[q][i] / total;
        EXPECT_NEAR(dot, p == q ? 1.0 : 0.0, 1e-5) << "filter " << p << " pattern " << q;
      }
      double filtered = 0;
      for (size_t i = 0; i < c.Bins; ++i) filtered += f[i] * decay[i];
      // By linearity the filtered decay is the sum of the species' counts times those 1s and 0s:
      // for the first case 1e5 · 1 + 2e4 · 0 = 1e5. The tolerance scales with the whole decay, 1.2
      // photons there, because an error of the weights acts on the photons of all species.
      EXPECT_NEAR(filtered, Sum(species[p]), 1e-5 * Sum(decay)) << "species " << p;
    }
  }
}

TEST(FLCSFilterCreator, PatternsThatDoNotSeparateOfferNoFilter) {
  // Two patterns of one shape: the matrix is singular, and the iterate after 1000 steps gives
  // filters that weight photons arbitrarily.
  const std::vector<double> shape = Species(64, 10, 1e4);
  TFLCSFilterCreator creator;
  std::vector<double> decay = shape;
  // Twice the shape is exactly the sum of the two patterns, so the refusal comes from their being
  // alike and not from a decay they cannot describe.
  for (double& d : decay) d *= 2;
  creator.SetDecay(decay);
  creator.AddPattern(shape, "One");
  creator.AddPattern(shape, "Two");
  EXPECT_FALSE(creator.Calculate());
  EXPECT_FALSE(creator.LastError().empty());
  for (const TFLCSFilterEntry& e : creator.Filterlist()) EXPECT_TRUE(e.Filter.empty()) << e.Name;
  // A pattern without any weight is no failure: every filter stays zero.
  creator.SetDecay(decay);
  creator.AddPattern(shape, "Decay");
  creator.AddPattern(std::vector<double>(64, 0.0), "Nothing");
  EXPECT_TRUE(creator.Calculate());
  for (const TFLCSFilterEntry& e : creator.Filterlist()) EXPECT_EQ(e.Filter, std::vector<double>(64, 0.0));
}

TEST(FLCSFilterCreator, PatternsPadToTheLongestAndBadDecayChannelsWeighNothing) {
  TFLCSFilterCreator creator;
  // Channels 1, 2 and 3 hold a zero, a negative count and a NaN, none of which gives a usable
  // weight of one over the count.
  creator.SetDecay({10, 0, -1, std::numeric_limits<double>::quiet_NaN(), 8, 6});
  creator.AddPattern({1, 2, 3}, "Short");
  EXPECT_EQ(creator.NumChannels(), 6);
  creator.AddPattern({1, 1, 1, 1, 1, 1, 1, 1}, "Long");
  // The channel count is the longest of the decay and the patterns: 6 from the decay while the
  // pattern has 3, then 8 from the second pattern. The first pattern is padded with zeros
  // afterwards, while the decay keeps its 6 values.
  EXPECT_EQ(creator.NumChannels(), 8);
  EXPECT_EQ(creator.Patterns()[0], (std::vector<double>{1, 2, 3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(creator.Decay().size(), 6u);
  creator.SetDecay({10, 0, -1, std::numeric_limits<double>::quiet_NaN(), 8, 6, 5, 4});
  creator.AddPattern({6, 0, 0, 0, 4, 2, 1, 0.5}, "Decay");
  // The flat pattern is not zero in the bad channels, unlike the one before it, so its share in a
  // filter vanishes there only if the channels themselves carry no weight.
  creator.AddPattern({1, 1, 1, 1, 1, 1, 1, 1}, "Flat");
  ASSERT_TRUE(creator.Calculate()) << creator.LastError();
  for (const TFLCSFilterEntry& e : creator.Filterlist())
    for (int c : {1, 2, 3}) EXPECT_EQ(e.Filter[static_cast<size_t>(c)], 0.0) << e.Name << " channel " << c;
}

TEST(FLCSFilterCreator, TheTwoSpeciesShortcut) {
  const std::vector<double> decay = {100, 60, 30, 10, 2, 0.2};
  TFLCSFilterCreator creator;
  // Without a background both patterns are there, but no filter is computed.
  ASSERT_TRUE(TFLCSFilterCreator::MakeFLCSFilter(creator, decay, 0));
  ASSERT_EQ(creator.GetNumPatterns(), 2);
  EXPECT_EQ(creator.Filterlist()[0].Name, "Decay");
  EXPECT_EQ(creator.Filterlist()[1].Name, "Background");
  EXPECT_TRUE(creator.Filterlist()[0].Filter.empty());
  EXPECT_EQ(creator.Patterns()[0], decay);
  // A background below 1 is drawn as 1; the decay pattern is what stands above it.
  ASSERT_TRUE(TFLCSFilterCreator::MakeFLCSFilter(creator, decay, 0.5));
  EXPECT_EQ(creator.Patterns()[1], std::vector<double>(6, 1.0));
  // What is taken off is the given 0.5 and not the 1 that is drawn: 100 - 0.5 = 99.5 and 2 - 0.5 =
  // 1.5, while 0.2 - 0.5 is held at 0 instead of going negative.
  EXPECT_EQ(creator.Patterns()[0], (std::vector<double>{99.5, 59.5, 29.5, 9.5, 1.5, 0}));
  EXPECT_EQ(creator.Filterlist()[0].Filter.size(), 6u);
  ASSERT_TRUE(TFLCSFilterCreator::MakeFLCSFilter(creator, decay, 3));
  EXPECT_EQ(creator.Patterns()[1], std::vector<double>(6, 3.0));
}

TEST(FLCSMatrix, ProductsTransposeAndInverse) {
  const TMatrix A = {{1, 2, 3}, {4, 5, 6}};                             // 2 x 3
  const TMatrix B = {{1, 0}, {0, 1}, {2, -1}};                          // 3 x 2
  // The left factor is the second argument. Row 2 of the result is 2 · (1, 2, 3) - (4, 5, 6) =
  // (-2, -1, 0); the product the other way round would be 2 x 2, so a swap of the arguments shows
  // at once.
  EXPECT_EQ(MMul(A, B), (TMatrix{{1, 2, 3}, {4, 5, 6}, {-2, -1, 0}}));  // B·A
  EXPECT_EQ(MTransp(A), (TMatrix{{1, 4}, {2, 5}, {3, 6}}));
  EXPECT_EQ(MSub(A, A), (TMatrix{{0, 0, 0}, {0, 0, 0}}));
  EXPECT_EQ(SMul(2, B), (TMatrix{{2, 0}, {0, 2}, {4, -2}}));
  bool ok = true;
  EXPECT_EQ(MInv({{0, 0}, {1e-300 * 0, 0}}, ok), (TMatrix{{0, 0}, {0, 0}}));
  EXPECT_FALSE(ok);
  const TMatrix one = MInv({{4}}, ok);
  EXPECT_TRUE(ok);
  EXPECT_NEAR(one[0][0], 0.25, 1e-15);
  const TMatrix K = {{4, 1, 0.5}, {1, 3, 0.2}, {0.5, 0.2, 2}};
  const TMatrix X = MInv(K, ok);
  EXPECT_TRUE(ok);
  const TMatrix I = MMul(K, X);
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(I[i][j], i == j ? 1 : 0, 1e-12);
  // Singular without being zero: the second row is twice the first, so the determinant is 1 · 4 -
  // 2 · 2 = 0 and the loss of rank shows only once the rows are combined.
  MInv({{1, 2}, {2, 4}}, ok);
  EXPECT_FALSE(ok);
}

// --- the calculation on lifetime fits -----------------------------------------------------------

using test::HandFit;
constexpr size_t kBins = test::kHandFitBins;

std::vector<std::string> Names(const TFLCSFilterCalculation& calc) {
  std::vector<std::string> n;
  for (const TFLCSFilterEntry& e : calc.FLCSFilter().Filterlist()) n.push_back(e.Name);
  return n;
}

TEST(FLCSFilterCalculation, FiltersByNumberOfComponents) {
  const auto fit = test::StandardHandFit();
  // The names show the lifetimes in ns and rounded: the hand fit's 3.14159e-9 s is expected as
  // 3.142. Where there are filters, the background comes first.
  struct TCase {
    const char* Name;
    int32_t NumExp;
    bool Ok;
    std::vector<std::string> Filters;
    const char* Error;
  } cases[] = {
      {"background correction", 1, true, {"Background", "Background Correction"}, ""},
      {"two lifetimes", 2, true, {"Background", "Lt: 2.5", "Lt: 3.142"}, ""},
      {"three lifetimes", 3, true, {"Background", "Lt: 0.4", "Lt: 1.6", "Lt: 6"}, ""},
      {"no model of no component", 0, false, {}, "FLCSFilterCalculation: No suitable lifetime model found."},
      {"four components",
       4,
       false,
       {"Background", "Lt: 0.4", "Lt: 1.6", "Lt: 6"},
       "FLCSFilterCalculation: Invalid number of exponential components."},
      {"nothing asked", -1, true, {"Background", "Lt: 0.4", "Lt: 1.6", "Lt: 6"}, ""},
  };
  TFLCSFilterCalculation calc;
  calc.SetLTFit(fit.get());
  ASSERT_NE(calc.LTFit(), fit.get());  // a copy
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // One calculation object serves all cases, so results carry over from one to the next. The
    // three-component filters are computed first here because 4 and -1 must leave them in place,
    // whereas 0, which finds no model, is expected to empty the list.
    if (c.NumExp == 4 || c.NumExp == -1) {
      ASSERT_TRUE(calc.CalcFilters(3));  // what they must leave alone
    }
    EXPECT_EQ(calc.CalcFilters(c.NumExp), c.Ok);
    EXPECT_EQ(calc.LastError(), c.Error);
    EXPECT_EQ(Names(calc), c.Filters);
    if (!c.Ok || c.NumExp < 0) continue;
    // Every filter separates its pattern from the others over the fitted decay.
    const TMatrix& patterns = calc.FilterPattern();
    // Row p of the patterns belongs to filter p. As in the creator's test, each pattern is brought
    // to unit area, so the products must form the identity matrix.
    for (size_t p = 0; p < patterns.size(); ++p)
      for (size_t q = 0; q < patterns.size(); ++q) {
        double dot = 0;
        const double total = Sum(patterns[q]);
        const std::vector<double>& f = calc.FLCSFilter().Filterlist()[p].Filter;
        for (size_t i = 0; i < kBins; ++i) dot += f[i] * patterns[q][i] / total;
        EXPECT_NEAR(dot, p == q ? 1 : 0, 1e-5) << p << " " << q;
      }
  }
  // Weight 1 in each bin of the fit; without a fit the length falls back to 32768.
  EXPECT_EQ(calc.CreateConstantFilter(), std::vector<double>(kBins, 1.0));
  calc.SetLTFit(nullptr);
  EXPECT_EQ(calc.CreateConstantFilter(), std::vector<double>(32768, 1.0));
  EXPECT_TRUE(calc.CalcFilters(2));  // without a fit nothing happens
}

TEST(FLCSFilterCalculation, TheHeuristicBackgroundIsTheTailsMean) {
  // A decay whose last 11 points average 0.4: the background row is 1 and the corrected row the
  // three-point smoothed decay less 0.4 where that stays positive.
  auto fit = HandFit({{{1e-9, 100}}}, 0);
  std::vector<float> decay(kBins);
  // The body runs through 0 … 12 in jumps, so smoothing changes it visibly. The tail, from bin 189
  // on, alternates 0.2 and 0.6 around the background, which makes some smoothed bins fall below
  // it.
  for (size_t i = 0; i < kBins; ++i)
    decay[i] = i + 11 >= kBins ? (i % 2 ? 0.2f : 0.6f) : static_cast<float>((i * 7) % 13);
  decay[kBins - 1] = 0.4f;  // eleven tail points: five 0.2, five 0.6 and this one
  fit->SetDecay(decay, std::vector<int32_t>(kBins, 1), fit->TimeAxis());
  TFLCSFilterCalculation calc;
  calc.SetLTFit(fit.get());
  ASSERT_TRUE(calc.CalcFilters(1)) << calc.LastError();
  double tail = 0;
  for (size_t i = kBins - 11; i < kBins; ++i) tail += decay[i];
  ASSERT_NEAR(tail / 11, 0.4, 1e-6);
  const TMatrix& rows = calc.FilterPattern();
  for (size_t k = 0; k < kBins; ++k) {
    // The window shrinks at the ends: bin 0 averages 0 and 7 to 3.5. In the tail 0.2, 0.6, 0.2
    // smooths to 0.333, below 0.4, and must give 0, while 0.6, 0.2, 0.6 gives 0.467 and leaves
    // 0.067.
    const size_t lo = k ? k - 1 : 0, hi = std::min(k + 1, kBins - 1);
    double smooth = 0;
    for (size_t i = lo; i <= hi; ++i) smooth += decay[i];
    smooth /= static_cast<double>(hi - lo + 1);
    EXPECT_EQ(rows[0][k], 1.0);
    EXPECT_NEAR(rows[1][k], std::max(smooth - 0.4, 0.0), 1e-6) << k;
    EXPECT_NEAR(calc.FLCSFilter().Decay()[k], smooth, 1e-6);
  }
}

TEST(FLCSFilterCalculation, ComponentsOfOneShapeFailAndOfferNoFilter) {
  // The two components differ in amplitude alone, so their curves are multiples of each other and
  // the matrix has no inverse. The one-component model only fills the first place, since a model's
  // place in the list sets its number of components.
  const auto fit = HandFit({{{2e-9, 400}}, {{2e-9, 300}, {2e-9, 100}}}, 3);
  TFLCSFilterCalculation calc;
  calc.SetLTFit(fit.get());
  EXPECT_FALSE(calc.CalcFilters(2));
  EXPECT_EQ(calc.LastError().rfind("FLCSFilterCalculation: ", 0), 0u) << calc.LastError();
  EXPECT_TRUE(calc.FLCSFilter().Filterlist().empty());
}

TEST(FLCSFilterCalculation, HistogramsThatCannotBeFitted) {
  const TFitRange all{std::numeric_limits<float>::max(), 0};
  const std::vector<int64_t> some = {0, 5, 9, 4, 2, 1, 1, 0};
  const struct {
    const char* Name;
    std::vector<int64_t> Histo;
    double Resolution;
    const char* Error;
  } cases[] = {
      {"zero resolution", some, 0, "Invalid resolution. Resolution must be positive and finite."},
      {"negative resolution", some, -1e-12, "Invalid resolution. Resolution must be positive and finite."},
      {"NaN resolution", some, std::nan(""), "Invalid resolution. Resolution must be positive and finite."},
      {"infinite resolution", some, INFINITY, "Invalid resolution. Resolution must be positive and finite."},
      {"empty", {}, 1e-11, "Histogram is empty."},
      {"only zeros", std::vector<int64_t>(100, 0), 1e-11, "Histogram contains no non-zero values."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh object for each case, so that the null fit below shows that the refusal left no fit
    // behind.
    TFLCSFilterCalculation calc;
    EXPECT_FALSE(calc.InitializeInitFit(c.Histo, c.Resolution, all));
    EXPECT_EQ(calc.LastError(), c.Error);
    EXPECT_EQ(calc.LTFit(), nullptr);
  }
  TFLCSFilterCalculation calc;
  EXPECT_FALSE(calc.FindInit(all));
  EXPECT_EQ(calc.LastError(), "FLCSFilterCalculation: Lifetime fit is not assigned.");
}

class FLCSFilterFit : public test::GPUFitTest {};

TEST_F(FLCSFilterFit, AFittedHistogramGivesItsLifetimesFilters) {
  // Counts up to bin 300 of 40 ps: 3e5 photons each of 0.5 and 2 ns behind a Gaussian IRF of
  // 50 ps at 1 ns, integrated over every bin, and a background of 5 per bin.
  const auto before = [](double t, double tau) {  // the share of a component's photons before t
    const double t0 = 1e-9, sigma = 50e-12, x = (t - t0) / sigma;
    // The cumulative distribution of an exponential decay convolved with the Gaussian: the
    // Gaussian's own share before t, less the part that has been excited but has not yet decayed.
    // It climbs from 0 to 1, and its difference between two bin edges is the exact content of the
    // bin, which matters because a bin of 40 ps is nearly as wide as sigma.
    return 0.5 * std::erfc(-x / std::sqrt(2.0)) -
           std::exp(-(t - t0) / tau + sigma * sigma / (2 * tau * tau)) * 0.5 *
               std::erfc(-(x - sigma / tau) / std::sqrt(2.0));
  };
  std::mt19937 random(7);
  std::vector<int64_t> histo(301);
  for (size_t i = 0; i < histo.size(); ++i) {
    const double a = static_cast<double>(i) * 40e-12, b = a + 40e-12;
    double v = 5;
    for (double tau : {0.5e-9, 2e-9}) v += 3e5 * (before(b, tau) - before(a, tau));
    histo[i] = std::poisson_distribution<int64_t>(v)(random);
  }
  // Keeps the last bin filled whatever is drawn, so that the number of points checked below does
  // not hang on the random numbers. With a mean of about 29 counts there (24.5 of the 2 ns
  // component and 5 of background) a zero is very unlikely anyway.
  histo[300] = std::max<int64_t>(histo[300], 1);
  TFLCSFilterCalculation calc;
  ASSERT_TRUE(calc.InitializeInitFit(histo, 40e-12, {std::numeric_limits<float>::max(), 0}))
      << calc.LastError();
  ASSERT_NE(calc.LTFit(), nullptr);
  EXPECT_EQ(calc.LTFit()->NumPoints(), 296);
  ASSERT_TRUE(calc.CalcFilters(2)) << calc.LastError();
  const std::vector<std::string> names = Names(calc);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "Background");
  std::vector<double> tau;
  for (size_t i = 1; i < 3; ++i) {
    ASSERT_EQ(names[i].rfind("Lt: ", 0), 0u) << names[i];
    // The lifetimes are read back from the labels: the 4 characters of the prefix are skipped and
    // the rest is a number in ns.
    tau.push_back(std::stod(names[i].substr(4)));
  }
  std::sort(tau.begin(), tau.end());
  EXPECT_NEAR(tau[0], 0.5, 0.1);
  EXPECT_NEAR(tau[1], 2.0, 0.2);
  for (const TFLCSFilterEntry& e : calc.FLCSFilter().Filterlist()) EXPECT_EQ(e.Filter.size(), 296u);
  // The same initial fit serves another number of components, even one more than the decay was
  // made from: background and three lifetimes.
  ASSERT_TRUE(calc.CalcFilters(3)) << calc.LastError();
  EXPECT_EQ(Names(calc).size(), 4u);
  // A refit keeps the decay it had.
  ASSERT_TRUE(calc.FindInit({5e-9f, 0.5e-9f})) << calc.LastError();
  EXPECT_EQ(calc.LTFit()->NumPoints(), 296);
}

TEST_F(FLCSFilterFit, ASingleNonZeroBinStillGivesADecayOfOnePoint) {
  TFLCSFilterCalculation calc;
  // Unlike the refused histograms above, this one gets as far as a fit: the calculation fails, but
  // the fit object stays and can be inspected.
  EXPECT_FALSE(calc.InitializeInitFit({0, 0, 0, 12, 0}, 1e-11, {std::numeric_limits<float>::max(), 0}));
  EXPECT_EQ(calc.LastError(), "FLCSFilterCalculation: Initial lifetime fit calculation failed.");
  ASSERT_NE(calc.LTFit(), nullptr);
  EXPECT_EQ(calc.LTFit()->NumPoints(), 1);
}

}  // namespace
}  // namespace vsk
