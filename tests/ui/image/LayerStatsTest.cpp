// The statistics of a layer: percentiles of the colour scale, means and deviations, the
// histogram's length, range and log-scaled bins; the same results on every run and thread;
// weights; failures logged instead of raised.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/VMRObject.h"
#include "tests/ui/image/LayerFixtures.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImageLayer.h"
#include "ui/image/LayerPixelPasses.h"

namespace vsk {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// What UpdateStats produces, compared bit for bit (NaN included).
struct TStatsSnapshot {
  std::array<uint32_t, 8> Stats;
  uint64_t HistoMin, HistoMax;
  std::vector<uint64_t> Histogram;
  bool operator==(const TStatsSnapshot&) const = default;
};

TStatsSnapshot Snapshot(const TImageLayer& layer) {
  const TStats& s = layer.Stats();
  TStatsSnapshot snapshot{{std::bit_cast<uint32_t>(s.Mean()), std::bit_cast<uint32_t>(s.Max()),
                           std::bit_cast<uint32_t>(s.Min()), std::bit_cast<uint32_t>(s.StdDev()),
                           std::bit_cast<uint32_t>(s.ScaleLower()), std::bit_cast<uint32_t>(s.ScaleUpper()),
                           std::bit_cast<uint32_t>(s.ScaleMean()), std::bit_cast<uint32_t>(s.ScaleStdDev())},
                          std::bit_cast<uint64_t>(layer.HistoMin()),
                          std::bit_cast<uint64_t>(layer.HistoMax()),
                          {}};
  for (double bin : layer.Histogram()) snapshot.Histogram.push_back(std::bit_cast<uint64_t>(bin));
  return snapshot;
}

// The bins after log scaling, from the weights gathered in each bin.
std::vector<double> LogScaled(const std::vector<double>& bins) {
  double fullest = 0;
  for (double b : bins) fullest = std::max(fullest, b);
  std::vector<double> scaled;
  for (double b : bins) scaled.push_back(std::log(b / fullest * 1.718 + 1));
  return scaled;
}

void ExpectScale(const TImageLayer& layer, float lower, float upper) {
  EXPECT_EQ(layer.Stats().ScaleLower(), lower);
  EXPECT_EQ(layer.Stats().ScaleUpper(), upper);
}

void ExpectHistogram(const TImageLayer& layer, size_t length, double low, double high) {
  EXPECT_EQ(layer.Histogram().size(), length);
  EXPECT_DOUBLE_EQ(layer.HistoMin(), low);
  EXPECT_DOUBLE_EQ(layer.HistoMax(), high);
}

struct StatsCase {
  const char* Name;
  std::function<void(TImageLayer&)> Setup;
  std::function<void(const TImageLayer&)> Check;
};
void PrintTo(const StatsCase& c, std::ostream* os) {
  *os << c.Name;
}

const StatsCase kStatsCases[] = {
    {"Empty",
     [](TImageLayer& l) {
       l.SetHistoMin(3);
       l.SetHistoMax(4);
       l.SetHistogramLength(2);
       l.Stats().SetMean(9);
       l.Stats().SetScaleUpper(9);
     },
     [](const TImageLayer& l) {
       EXPECT_EQ(Snapshot(l).Stats, (std::array<uint32_t, 8>{}));
       ExpectHistogram(l, 2, 3, 4);
     }},
    {"AllNaN", [](TImageLayer& l) { test::FillConstant(l, 4, 3, kNaN); },
     [](const TImageLayer& l) {
       EXPECT_TRUE(std::isnan(l.Stats().Min()));
       EXPECT_EQ(l.Stats().Max(), 0);
       EXPECT_EQ(l.Stats().Mean(), 0);
       EXPECT_EQ(l.Stats().StdDev(), 0);
       // The extremes give [-1e12, 1]; then, without any deviation, the flat-image rule
       // applies to a mean of 0.
       ExpectScale(l, 0, 1);
       ExpectHistogram(l, 3, -0.1, 0.1);
       EXPECT_THAT(l.Histogram(), ElementsAreArray({0.0, 0.0, 0.0}));
     }},
    {"TimeUnitWithoutPositiveValues",
     [](TImageLayer& l) {
       test::FillLayer(l, {{-2, 0}, {-1, -3}, {0, -1}});
       l.SetDataUnit("s");
     },
     [](const TImageLayer& l) {
       // No valid sample: the scale comes from the extremes; the zeros stay out of the means.
       EXPECT_EQ(l.Stats().Min(), -3);
       EXPECT_EQ(l.Stats().Max(), 0);
       EXPECT_FLOAT_EQ(l.Stats().Mean(), -1.75f);
       EXPECT_FLOAT_EQ(l.Stats().StdDev(), std::sqrt(0.6875f));
       EXPECT_FLOAT_EQ(l.Stats().ScaleMean(), -1.75f);
       ExpectScale(l, -3, 1);
       // Round(4 / 0.829 * 50) bins around the range 0 of a fresh layer, holding the two zeros.
       ExpectHistogram(l, 241, -0.1, 0.1);
       std::vector<double> bins(241, 0.0);
       for (int b = 118; b <= 122; ++b) bins[b] = 2;
       EXPECT_THAT(l.Histogram(), ElementsAreArray(LogScaled(bins)));
     }},
    {"SmallLayerTakesEveryPixel", [](TImageLayer& l) { test::FillRamp(l, 100, 100); },
     [](const TImageLayer& l) {
       // The 101st smallest and the 101st largest of the values 1 to 10,000.
       ExpectScale(l, 101, 9900);
       ExpectHistogram(l, 200, 101 - 9799 / 2.0, 9900 + 9799 / 2.0);
       EXPECT_EQ(l.Stats().Min(), 1);
       EXPECT_EQ(l.Stats().Max(), 10000);
       EXPECT_EQ(l.Stats().Mean(), 5000.5f);
       EXPECT_NEAR(l.Stats().StdDev(), std::sqrt((1e8 - 1) / 12), 0.01);
       EXPECT_EQ(l.Stats().ScaleMean(), 5000.5f);
       EXPECT_NEAR(l.Stats().ScaleStdDev(), std::sqrt((9798.0 * 9798 - 1) / 12), 0.01);
     }},
    {"LargerLayerIsSampled", [](TImageLayer& l) { test::FillRamp(l, 101, 100); },
     [](const TImageLayer& l) {
       // 10,000 pixels drawn at random: near, but not at, the percentiles of all 10,100
       // (102 and 9999).
       const float lower = l.Stats().ScaleLower(), upper = l.Stats().ScaleUpper();
       EXPECT_GT(lower, 50);
       EXPECT_LT(lower, 160);
       EXPECT_GT(upper, 9940);
       EXPECT_LT(upper, 10060);
       EXPECT_FALSE(lower == 102 && upper == 9999);
       // The full pass still takes every pixel.
       EXPECT_EQ(l.Stats().Min(), 1);
       EXPECT_EQ(l.Stats().Max(), 10100);
       EXPECT_EQ(l.Stats().Mean(), 5050.5f);
     }},
    {"TimeUnitPercentiles",
     [](TImageLayer& l) {
       test::FillRamp(l, 100, 100);
       l.SetDataUnit("s");
     },
     [](const TImageLayer& l) {
       // 5 % from below, 20 % from above; the histogram from 0 to twice the 95th percentile.
       ExpectScale(l, 501, 8000);
       EXPECT_EQ(l.HistoMin(), 0);
       EXPECT_EQ(l.HistoMax(), 19000);
     }},
    {"IntensityScaleStartsAtZero",
     [](TImageLayer& l) {
       test::FillRamp(l, 100, 100);
       l.SetImageLayerKind(ilkIntensity);
     },
     [](const TImageLayer& l) {
       ExpectScale(l, 0, 9900);
       // The range is taken from the percentiles before the scale is moved to 0.
       EXPECT_DOUBLE_EQ(l.HistoMin(), 101 - 9799 / 2.0);
     }},
    {"Constant5", [](TImageLayer& l) { test::FillConstant(l, 4, 4, 5); },
     [](const TImageLayer& l) {
       EXPECT_EQ(l.Stats().Mean(), 5);
       EXPECT_EQ(l.Stats().StdDev(), 0);
       EXPECT_EQ(l.Stats().Min(), 5);
       EXPECT_EQ(l.Stats().Max(), 5);
       EXPECT_EQ(l.Stats().ScaleMean(), 5);
       EXPECT_EQ(l.Stats().ScaleStdDev(), 0);
       ExpectScale(l, 2.5, 10);
       ExpectHistogram(l, 3, 4.5, 5.5);
       EXPECT_THAT(l.Histogram(), ElementsAreArray(LogScaled({16, 16, 16})));
     }},
    {"CountsOneTwoThree",
     [](TImageLayer& l) {
       test::FillLayer(l, {{1, 0}, {2, 3}, {0, 2}});
       l.SetIsInteger(true);
     },
     [](const TImageLayer& l) {
       // The zeros never enter the extremes or the means.
       EXPECT_EQ(l.Stats().Min(), 1);
       EXPECT_EQ(l.Stats().Max(), 3);
       EXPECT_EQ(l.Stats().Mean(), 2);
       EXPECT_FLOAT_EQ(l.Stats().StdDev(), std::sqrt(0.5f));
       ExpectScale(l, 0, 2);
       ExpectHistogram(l, 10, 1, 3);
       // 1 at position 0, 2 at 4.5 (rounded to the even 4), 3 at 9; five bins each.
       EXPECT_THAT(l.Histogram(), ElementsAreArray(LogScaled({1, 1, 3, 2, 2, 2, 2, 1, 1, 1})));
     }},
    {"ChiSquared",
     [](TImageLayer& l) {
       test::FillRamp(l, 5, 5);
       l.SetName("Chi2");
     },
     [](const TImageLayer& l) {
       ExpectScale(l, 0, 2);
       ExpectHistogram(l, 200, 0.001, 2);
     }},
    {"FlatLargeLayer", [](TImageLayer& l) { test::FillConstant(l, 512, 512, 1000); },
     [](const TImageLayer& l) {
       // Sums over 262,144 pixels: a single-precision sum would drift by percents and give the
       // flat image a deviation.
       EXPECT_EQ(l.Stats().Mean(), 1000);
       EXPECT_EQ(l.Stats().StdDev(), 0);
       ExpectScale(l, 500, 2000);
       ExpectHistogram(l, 3, 900, 1100);
     }},
};

class LayerStats : public ::testing::TestWithParam<StatsCase> {};

TEST_P(LayerStats, GivesTheSameResultsOnEveryRunAndThread) {
  const StatsCase& c = GetParam();
  TImageLayer layer;
  c.Setup(layer);
  layer.UpdateStats(nullptr, nullptr);
  c.Check(layer);
  const TStatsSnapshot first = Snapshot(layer);

  // A second update describes the same data, not twice the data.
  layer.UpdateStats(nullptr, nullptr);
  EXPECT_EQ(Snapshot(layer), first);

  // Another layer of the same data, updated on another thread.
  TImageLayer other;
  c.Setup(other);
  std::thread([&] { other.UpdateStats(nullptr, nullptr); }).join();
  EXPECT_EQ(Snapshot(other), first);

  // Deferred, the first reader (on another thread) gets what the update gives.
  TImageLayer deferred;
  c.Setup(deferred);
  deferred.DeferStats(nullptr, nullptr);
  EXPECT_TRUE(deferred.StatsDeferred());
  TStatsSnapshot read;
  std::thread([&] { read = Snapshot(deferred); }).join();
  EXPECT_FALSE(deferred.StatsDeferred());
  EXPECT_EQ(read, first);
}

INSTANTIATE_TEST_SUITE_P(Table, LayerStats, ::testing::ValuesIn(kStatsCases),
                         [](const ::testing::TestParamInfo<StatsCase>& info) { return info.param.Name; });

// Large layers sum and bin their columns side by side. Each column's sums taken from zero and
// added in column order equal the sums of one column after the other, bit for bit, and the
// unweighted hits of columns binned into separate rows and added equal those binned into one:
// pixels of every kind (NaN, infinities, near 0, beyond 1e12, negative, a lone last lane).
TEST(LayerPixelPasses, ColumnsTakenApartGiveWhatTheyGiveOneAfterTheOther) {
  using namespace image_passes;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::vector<float> kinds = {kNaN, kInf, -kInf, 1e-13f, -1e-13f, 2e12f, -0.0f, 0.0f, 3.25f, -7.5f};
  uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  for (const size_t height : {size_t{1}, size_t{2}, size_t{7}, size_t{301}}) {
    SCOPED_TRACE(testing::Message() << height << " pixels a column");
    std::vector<std::vector<float>> values(37, std::vector<float>(height)), weights = values;
    for (size_t x = 0; x < values.size(); ++x)
      for (size_t y = 0; y < height; ++y) {
        const uint32_t r = next();
        values[x][y] = r % 4 == 0 ? kinds[r / 4 % kinds.size()] : static_cast<float>(r % 100000) / 37.0f - 900;
        weights[x][y] = r % 7 == 0 ? 0.0f : static_cast<float>(next() % 1000) / 10.0f;
      }
    values[3].assign(height, kNaN);  // a column with nothing that enters
    for (const bool weighted : {false, true}) {
      TPixelSums serial, added;
      for (size_t x = 0; x < values.size(); ++x) {
        const float* w = weighted ? weights[x].data() : nullptr;
        SumColumn(values[x].data(), w, height, -100, 2000, serial);
        TPixelSums column;
        SumColumn(values[x].data(), w, height, -100, 2000, column);
        AddColumnSums(added, column);
      }
      for (const auto& [one, other] : {std::pair{serial.Min, added.Min}, {serial.Max, added.Max},
                                       {serial.Sum, added.Sum}, {serial.SumSq, added.SumSq},
                                       {serial.Weights, added.Weights}, {serial.ScaleSum, added.ScaleSum},
                                       {serial.ScaleSumSq, added.ScaleSumSq},
                                       {serial.ScaleWeights, added.ScaleWeights}})
        EXPECT_EQ(std::bit_cast<uint64_t>(one), std::bit_cast<uint64_t>(other)) << one << " " << other;
    }
    constexpr int32_t kBins = 50;
    std::vector<double> one(kBins * kHitRows, 0.0), total(one.size(), 0.0);
    std::vector<std::vector<double>> parts(3, std::vector<double>(one.size(), 0.0));
    for (size_t x = 0; x < values.size(); ++x) {
      BinColumn(values[x].data(), nullptr, height, hwOne, -900, 1800, kBins, one.data());
      BinColumn(values[x].data(), nullptr, height, hwOne, -900, 1800, kBins, parts[x % 3].data());
    }
    for (const auto& part : parts)
      for (size_t i = 0; i < total.size(); ++i) total[i] += part[i];
    EXPECT_EQ(total, one);
    EXPECT_GT(std::accumulate(one.begin(), one.end(), 0.0), 0.0);
  }
}

TEST(LayerStatsUpdate, DescribesOnlyTheCurrentData) {
  TImageLayer layer;
  test::FillConstant(layer, 100, 100, 5);
  layer.UpdateStats(nullptr, nullptr);
  test::FillRamp(layer, 100, 100);
  layer.UpdateStats(nullptr, nullptr);

  TImageLayer fresh;
  test::FillRamp(fresh, 100, 100);
  fresh.UpdateStats(nullptr, nullptr);
  EXPECT_EQ(Snapshot(layer), Snapshot(fresh));
}

TEST(LayerStatsWeights, IntensityLayerWeighsTheMeansAndDropsDarkPixels) {
  TImageLayer lifetime, intensity;
  test::FillLayer(lifetime, {{1}, {3}, {-1e20f}, {5}});
  // The third pixel has no photons; the weight of the fourth is beyond 1e12.
  test::FillLayer(intensity, {{1}, {3}, {0}, {2e12f}});
  lifetime.UpdateStats(&intensity, nullptr);
  EXPECT_EQ(lifetime.Stats().Mean(), 2.5f);
  EXPECT_FLOAT_EQ(lifetime.Stats().StdDev(), std::sqrt(0.75f));
  EXPECT_EQ(lifetime.Stats().Min(), 1);
  EXPECT_EQ(lifetime.Stats().Max(), 3);

  // Unweighted, the missing value -1e20 enters the means.
  lifetime.UpdateStats(nullptr, nullptr);
  EXPECT_EQ(lifetime.Stats().Min(), -1e20f);
  EXPECT_LT(lifetime.Stats().Mean(), -1e19f);
}

TEST(LayerStatsWeights, WeightLayerWeighsTheHistogramExceptOfIntensities) {
  TImageLayer layer, weights;
  test::FillLayer(layer, {{1}, {2}, {3}});
  layer.SetIsInteger(true);
  test::FillLayer(weights, {{4}, {0}, {1}});
  layer.UpdateStats(nullptr, &weights);
  ExpectHistogram(layer, 10, 1, 3);
  EXPECT_THAT(layer.Histogram(), ElementsAreArray(LogScaled({4, 4, 4, 0, 0, 0, 0, 1, 1, 1})));

  // An intensity layer weighs each pixel by its value.
  layer.SetImageLayerKind(ilkIntensity);
  layer.UpdateStats(nullptr, &weights);
  EXPECT_THAT(layer.Histogram(), ElementsAreArray(LogScaled({1, 1, 3, 2, 2, 2, 2, 3, 3, 3})));
}

// A lifetime layer weighed by an intensity layer and a weight layer, with a NaN and a dark pixel.
struct TWeighedLayers {
  TWeighedLayers() {
    test::FillRamp(Layer, 9, 7);
    Layer.SetName("LT[0][1]");
    Layer.Data()[2][3] = kNaN;
    test::FillRamp(Intensity, 9, 7);
    Intensity.SetImageLayerKind(ilkIntensity);
    Intensity.Data()[4][4] = 0;
    test::FillConstant(Weight, 9, 7, 2);
    Weight.Data()[1][1] = 7;
  }
  TStatsSnapshot Updated() {
    Layer.UpdateStats(&Intensity, &Weight);
    return Snapshot(Layer);
  }
  TImageLayer Layer, Intensity, Weight;
};

// Deferred statistics are those an update at the time of the deferral gives, even when what
// they are computed from changes before anyone reads them.
struct DeferredChange {
  const char* Name;
  std::function<void(TImageLayer& layer, std::unique_ptr<TImageLayer>& intensity, TImageLayer& weight)> Change;
};
void PrintTo(const DeferredChange& c, std::ostream* os) {
  *os << c.Name;
}

const DeferredChange kDeferredChanges[] = {
    {"Nothing", [](TImageLayer&, std::unique_ptr<TImageLayer>&, TImageLayer&) {}},
    {"OwnPixels", [](TImageLayer& l, std::unique_ptr<TImageLayer>&, TImageLayer&) { l.Data()[0][0] = 500; }},
    {"OwnSize", [](TImageLayer& l, std::unique_ptr<TImageLayer>&, TImageLayer&) { l.SetDataLength(3, 3); }},
    {"OwnFill",
     [](TImageLayer& l, std::unique_ptr<TImageLayer>&, TImageLayer&) {
       const std::vector<float> row(9, 4.0f);
       l.FillData(row, 0, 1, 1);
     }},
    {"OwnName", [](TImageLayer& l, std::unique_ptr<TImageLayer>&, TImageLayer&) { l.SetName("Chi2[0]"); }},
    {"OwnUnit", [](TImageLayer& l, std::unique_ptr<TImageLayer>&, TImageLayer&) { l.SetDataUnit("s"); }},
    {"OwnKind",
     [](TImageLayer& l, std::unique_ptr<TImageLayer>&, TImageLayer&) { l.SetImageLayerKind(ilkIntensity); }},
    {"OwnIntegerFlag", [](TImageLayer& l, std::unique_ptr<TImageLayer>&, TImageLayer&) { l.SetIsInteger(true); }},
    {"OwnStats", [](TImageLayer& l, std::unique_ptr<TImageLayer>&, TImageLayer&) { l.Stats().SetMean(-7); }},
    {"OwnProperties",
     [](TImageLayer& l, std::unique_ptr<TImageLayer>&, TImageLayer&) {
       TImageLayer other;
       test::FillConstant(other, 2, 2, 1);
       other.SetName("Chi2");
       l.CopyPropertiesFrom(&other);
     }},
    {"IntensityPixels",
     [](TImageLayer&, std::unique_ptr<TImageLayer>& i, TImageLayer&) { test::FillConstant(*i, 9, 7, 1); }},
    {"IntensityFreed", [](TImageLayer&, std::unique_ptr<TImageLayer>& i, TImageLayer&) { i.reset(); }},
    {"WeightPixels", [](TImageLayer&, std::unique_ptr<TImageLayer>&, TImageLayer& w) { w.Data()[5][5] = 100; }},
};

class LayerStatsDeferred : public ::testing::TestWithParam<DeferredChange> {};

TEST_P(LayerStatsDeferred, AreWhatAnUpdateGaveBeforeAnythingChanged) {
  TWeighedLayers eager;
  const TStatsSnapshot expected = eager.Updated();

  TWeighedLayers lazy;
  auto intensity = std::make_unique<TImageLayer>();
  test::FillRamp(*intensity, 9, 7);
  intensity->SetImageLayerKind(ilkIntensity);
  intensity->Data()[4][4] = 0;
  lazy.Layer.DeferStats(intensity.get(), &lazy.Weight);
  GetParam().Change(lazy.Layer, intensity, lazy.Weight);
  EXPECT_FALSE(intensity && intensity->StatsDeferred());
  lazy.Layer.SetScaleStats(1, 2, 3, 4);  // once computed, stored scales go straight in
  TStatsSnapshot got = Snapshot(lazy.Layer);
  if (std::string(GetParam().Name) == "OwnStats") {
    // A change of the statistics themselves comes after their computation.
    EXPECT_EQ(lazy.Layer.Stats().Mean(), -7);
    got.Stats[0] = expected.Stats[0];
  }
  for (size_t i = 4; i < 8; ++i) got.Stats[i] = expected.Stats[i];
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, LayerStatsDeferred, ::testing::ValuesIn(kDeferredChanges),
                         [](const ::testing::TestParamInfo<DeferredChange>& info) { return info.param.Name; });

TEST(LayerStatsDeferredScale, AStoredScaleReplacesTheComputedOneAndAnUpdateTheWait) {
  TWeighedLayers eager;
  const TStatsSnapshot expected = eager.Updated();

  TWeighedLayers lazy;
  lazy.Layer.DeferStats(&lazy.Intensity, &lazy.Weight);
  lazy.Layer.SetScaleStats(11, 22, 15, 2.5f);
  EXPECT_TRUE(lazy.Layer.StatsDeferred());
  TStatsSnapshot got = Snapshot(lazy.Layer);
  EXPECT_EQ(lazy.Layer.Stats().ScaleLower(), 11);
  EXPECT_EQ(lazy.Layer.Stats().ScaleUpper(), 22);
  EXPECT_EQ(lazy.Layer.Stats().ScaleMean(), 15);
  EXPECT_EQ(lazy.Layer.Stats().ScaleStdDev(), 2.5f);
  for (size_t i = 4; i < 8; ++i) got.Stats[i] = expected.Stats[i];
  EXPECT_EQ(got, expected);

  // An update in the meantime replaces the deferred one, stored scale and all; the layers it
  // would have read may then go without settling anything.
  TWeighedLayers replaced;
  auto intensity = std::make_unique<TImageLayer>();
  test::FillConstant(*intensity, 9, 7, 1);
  replaced.Layer.DeferStats(intensity.get(), nullptr);
  replaced.Layer.SetScaleStats(11, 22, 15, 2.5f);
  EXPECT_EQ(replaced.Updated(), expected);
  intensity.reset();
  EXPECT_EQ(Snapshot(replaced.Layer), expected);
}

TEST(LayerStatsDeferredFrame, LayersFreedTogetherLeaveNothingBehindAndReadersOnManyThreadsAgree) {
  TWeighedLayers eager;
  const TStatsSnapshot expected = eager.Updated();
  {
    // The intensity layer goes first, with its dependants in the same frame.
    TImageFrame frame;
    auto* intensity = new TImageLayer;
    test::FillConstant(*intensity, 9, 7, 3);
    intensity->SetImageLayerKind(ilkIntensity);
    frame.Add(intensity);
    for (int32_t i = 0; i < 3; ++i) {
      auto layer = std::make_unique<TImageLayer>();
      test::FillRamp(*layer, 9, 7);
      frame.Add(std::move(layer));
    }
    frame.SetImageLayerWeight(frame.Items(3));
    std::vector<TImageFrame::TLayerUpdate> updates;
    frame.AppendLayerUpdates(updates);
    for (const auto& update : updates) update.Defer();
    EXPECT_TRUE(frame.Items(1)->StatsDeferred());
  }

  TWeighedLayers lazy;
  lazy.Layer.DeferStats(&lazy.Intensity, &lazy.Weight);
  std::vector<TStatsSnapshot> read(4);
  std::vector<std::thread> readers;
  for (auto& r : read) readers.emplace_back([&r, &lazy] { r = Snapshot(lazy.Layer); });
  for (auto& t : readers) t.join();
  for (const auto& r : read) EXPECT_EQ(r, expected);
}

class LayerStatsFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    OnVMRLog = [this](int32_t severity, const std::string& text) { Lines.push_back({severity, text}); };
  }
  void TearDown() override { OnVMRLog = nullptr; }
  std::vector<std::pair<int32_t, std::string>> Lines;
};

TEST_F(LayerStatsFailure, IsLoggedWithClassAndStackAndKeepsWhatWasComputed) {
  TImageLayer layer, small;
  test::FillRamp(layer, 3, 3);
  test::FillConstant(small, 2, 2, 1);

  ASSERT_NO_THROW(layer.UpdateStats(nullptr, &small));
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].first, 0);
  const std::string head =
      "std::invalid_argument: TImageLayer.UpdateStats: the weight layer has 2 x 2 pixels, the layer 3 x "
      "3\r\n";
  EXPECT_THAT(Lines[0].second, StartsWith(head));
  EXPECT_GT(Lines[0].second.size(), head.size()) << "no stack text";
  // Everything up to the histogram's bins.
  EXPECT_EQ(layer.Stats().Mean(), 5);
  EXPECT_EQ(layer.Stats().Max(), 9);
  EXPECT_EQ(layer.Histogram().size(), 212u);  // Round(6 / sqrt(2) * 50): the values 3 to 7 in the scale
  EXPECT_THAT(layer.Histogram(), ::testing::Each(0.0));

  // An intensity layer of another size stops before the full pass.
  Lines.clear();
  ASSERT_NO_THROW(layer.UpdateStats(&small, nullptr));
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_THAT(Lines[0].second, HasSubstr("the intensity layer has 2 x 2 pixels"));
  EXPECT_EQ(layer.Stats().Mean(), 0);
  EXPECT_EQ(layer.Stats().ScaleUpper(), 8);
}

TEST_F(LayerStatsFailure, NeverLeavesTheUpdate) {
  TImageLayer layer, small;
  test::FillRamp(layer, 3, 3);
  // A pixel matrix that no longer matches the layer's size.
  layer.Data()[1].pop_back();
  ASSERT_NO_THROW(layer.UpdateStats(nullptr, nullptr));
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_THAT(Lines[0].second,
              StartsWith("std::logic_error: TImageLayer.UpdateStats: the pixels of the layer"));

  // Neither a log hook that raises nor the absence of one lets anything out.
  OnVMRLog = [](int32_t, const std::string&) { throw std::runtime_error("log full"); };
  EXPECT_NO_THROW(layer.UpdateStats(nullptr, nullptr));
  OnVMRLog = nullptr;
  EXPECT_NO_THROW(layer.UpdateStats(nullptr, nullptr));
}

}  // namespace
}  // namespace vsk
