// K-means clustering of decay amplitudes: planted species found again, the dropped dim
// cluster, labels and distances in the clustered space, the worker's start methods, ties,
// iteration counts and limit, and failures that end the wait without a result.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "analysis/ClusterThread.h"
#include "analysis/KmeansThread.h"
#include "fitting/InitFLIM.h"
#include "tests/fitting/GPUFitTest.h"
#include "tests/fitting/pixel/PixelImages.h"

namespace vsk {
namespace {

// Pixels of three species by their amplitudes over three components, in bands of the image,
// 5 % noise; the species' intensities 1200, 1200 and `dim`, their fast lifetimes 1, 2, 3.
struct TPlanted {
  int32_t W = 30, H = 30;
  // Row order, index y * W + x, the same order in which Fill appends the rows of FAmpMat.
  std::vector<int32_t> Species;
};

// Fills the thread's inputs directly and returns the planted truth for RightLabels. Rows are
// appended to FAmpMat, so `t` has to come in with that matrix empty. The fixed seed makes the
// noise repeat from run to run.
TPlanted Fill(TClusterThread& t, double dim = 1200, uint32_t seed = 5) {
  TPlanted p;
  const std::vector<std::vector<double>> amps = {{1000, 100, 100}, {100, 1000, 100}, {100, 100, 1000}};
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(1.0, 0.05);
  t.FDataWidth = p.W;
  t.FDataHeight = p.H;
  t.FNumPixels = p.W * p.H;
  t.FNumExp = 3;
  t.FSampling = 1;
  t.FIntensity.assign(static_cast<size_t>(p.W), std::vector<float>(static_cast<size_t>(p.H)));
  t.FFastLT = t.FIntensity;
  for (int32_t y = 0; y < p.H; ++y)
    for (int32_t x = 0; x < p.W; ++x) {
      // 3 * y drops out of the remainder, so the species is x % 3 and the bands are columns: pixel
      // (4, 5) gives 19 % 3 = 1.
      const int32_t s = (x + 3 * y) % 3;
      p.Species.push_back(s);
      std::vector<float> row;
      // The amplitudes dim along with the intensity: with dim = 300 the scale is 0.25 and species
      // 2 has 25, 25, 250 before noise.
      const double scale = s == 2 ? dim / 1200 : 1.0;
      for (double a : amps[static_cast<size_t>(s)])
        row.push_back(static_cast<float>(a * scale * noise(random)));
      t.FAmpMat.push_back(row);
      t.FIntensity[static_cast<size_t>(x)][static_cast<size_t>(y)] = static_cast<float>(s == 2 ? dim : 1200);
      t.FFastLT[static_cast<size_t>(x)][static_cast<size_t>(y)] = static_cast<float>(1 + s);
    }
  // Mean and standard deviation of each component over all pixels, needed for the standard scores.
  // Without noise a component holds 1000, 100 and 100 in equal shares: the mean is 400 and the
  // deviation sqrt(340000 - 160000), about 424.
  t.FAmpMean.assign(3, 0);
  t.FAmpSdev.assign(3, 0);
  for (size_t e = 0; e < 3; ++e) {
    double s = 0, ss = 0;
    for (size_t r = 0; r < t.FAmpMat.size(); ++r) {
      const double a = t.FAmpMat[r][e];
      s += a, ss += a * a;
    }
    const double n = static_cast<double>(t.FAmpMat.size());
    t.FAmpMean[e] = static_cast<float>(s / n);
    t.FAmpSdev[e] = static_cast<float>(std::sqrt(ss / n - (s / n) * (s / n)));
  }
  return p;
}

// Polls Finished every 5 ms for at most ten minutes, then calls WaitFor in either case. It asserts
// nothing, so each test checks readiness, success or the result itself.
void RunToReady(TClusterThread& t) {
  t.Start();
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!t.Finished() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  t.WaitFor();
}

// The share of pixels whose label is their species' most frequent label.
double RightLabels(const TClusterLabels& labels, const TPlanted& p) {
  // Pixel counts by species, then by label. Counting votes leaves open which number a cluster got,
  // so this share does not depend on the order of the labels.
  std::map<int32_t, std::map<int32_t, int32_t>> votes;
  for (int32_t y = 0; y < p.H; ++y)
    for (int32_t x = 0; x < p.W; ++x)
      ++votes[p.Species[static_cast<size_t>(y * p.W + x)]]
             [labels[static_cast<size_t>(x)][static_cast<size_t>(y)].kmin];
  int32_t right = 0;
  std::map<int32_t, int32_t> used;
  for (auto& [s, v] : votes) {
    // The map runs through its labels in ascending order and only a larger count replaces the
    // best, so equal counts keep the lower label.
    int32_t best = 0, label = -1;
    for (auto& [l, n] : v)
      if (n > best) best = n, label = l;
    right += best;
    // Needed because the share alone would not notice merged clusters: with all 900 pixels under
    // one label every species agrees with itself and the share is 1.
    EXPECT_EQ(++used[label], 1) << "two species share a label";
  }
  return static_cast<double>(right) / (p.W * p.H);
}

TEST(Clustering, ThreePlantedSpeciesAreFoundAgain) {
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop);
    TClusterThread t;
    const TPlanted p = Fill(t, drop ? 300 : 1200);
    t.DropLowestIntensCluster = drop;
    t.NumClustersMin = t.NumClustersMax = 3;
    RunToReady(t);
    ASSERT_TRUE(t.ClusteringReady());
    EXPECT_GE(t.GetNumIter(3), 1);
    auto res = t.GetClusterResult();
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(t.GetClusterResult(), nullptr);  // handed over
    // Results are looked up by the number of clusters kept. With the drop flag a clustering into 3
    // is therefore found under 2, and has two rows of amplitudes and patterns.
    const int32_t kept = drop ? 2 : 3;
    const TClusterLabels labels = res->GetLabels(kept);
    ASSERT_EQ(labels.size(), 30u);
    // At most 9 of the 900 pixels may carry a wrong label.
    EXPECT_GE(RightLabels(labels, p), 0.99);
    EXPECT_FALSE(res->GetFailed(kept));
    EXPECT_EQ(res->GetClusterAmps(kept).size(), static_cast<size_t>(kept));
    EXPECT_EQ(res->GetPatterns(kept).size(), static_cast<size_t>(kept));
    // Counts the dropped cluster too, hence 3 in both passes.
    EXPECT_EQ(res->GetNumCluster(kept), 3);
    // Positions by the fast lifetime (species 0, 1, 2 have 1, 2, 3); with the drop flag the dim
    // species comes first, as label 0.
    const auto& l = labels;
    if (drop) {
      EXPECT_EQ(l[2][0].kmin, 0);  // (2 + 0) % 3 = species 2, the dim one
      EXPECT_EQ(l[0][0].kmin, 1);
      EXPECT_EQ(l[1][0].kmin, 2);
    } else {
      EXPECT_EQ(l[0][0].kmin, 0);
      EXPECT_EQ(l[1][0].kmin, 1);
      EXPECT_EQ(l[2][0].kmin, 2);
    }
    EXPECT_GT(res->GetMeansDistMin(kept), 0);
    // The bound lies just below the largest finite float, so a minimum still at that value would
    // fail.
    EXPECT_LT(res->GetMeansDistMin(kept), 3.4e38f);
    // The distance image of a pixel's own cluster holds its label's distance.
    EXPECT_FLOAT_EQ(res->GetDists(kept, l[4][5].kmin)[4][5], l[4][5].Dmin);
  }
}

// The overall fit behind the patterns runs on the OpenCL device.
class ClusteringGPU : public test::GPUFitTest {};

TEST_F(ClusteringGPU, PatternsAreTheSpeciesAmplitudesTimesTheModelsCurves) {
  TClusterThread t;
  Fill(t);
  t.DropLowestIntensCluster = false;
  t.NumClustersMin = t.NumClustersMax = 3;
  // The overall fit of a frame's summed decay, as the lifetime analysis has it.
  const test::pixel::TImage im = test::pixel::MakeImage(8, 8, 4000, 3);
  std::vector<float> axis;
  for (int32_t k = 0; k < test::pixel::kBins; ++k) axis.push_back(static_cast<float>(k * test::pixel::kRes));
  auto fit = std::make_unique<TInitFLIM>(3, im.Sum, std::vector<int32_t>(test::pixel::kBins, 1), axis,
                                         test::pixel::kRes, false);
  fit->EstimateInit();
  const TModelDataExp* model = nullptr;
  // The models are searched by their number of exponentials, so the test does not depend on their
  // order.
  for (int32_t i = 0; i < fit->NumModels(); ++i)
    if (fit->GetModelData(i)->NumExp() == 3) model = fit->GetModelData(i);
  ASSERT_NE(model, nullptr);
  // A copy of the curves, taken before the fit moves into the thread. The components' curves are
  // entries 1 to 3, which is why the sum below reads curves[e + 1].
  const std::vector<std::vector<float>> curves = model->ExpDecays();
  ASSERT_EQ(curves.size(), 4u);
  t.InitFLIM = std::move(fit);
  RunToReady(t);
  auto res = t.GetClusterResult();
  ASSERT_NE(res, nullptr);
  const TSingleMatrix amps = res->GetClusterAmps(3), patterns = res->GetPatterns(3);
  ASSERT_EQ(patterns.size(), 3u);
  ASSERT_EQ(patterns[0].size(), 128u);
  for (size_t s = 0; s < 3; ++s)
    for (size_t k : {0u, 25u, 127u}) {
      // A pattern is the amplitude-weighted sum of the component curves, checked at the first, an
      // early and the last of 128 channels. A curve that ends before channel k adds 0.
      double expected = 0;
      for (size_t e = 0; e < 3; ++e)
        expected += amps[s][e] * (k < curves[e + 1].size() ? curves[e + 1][k] : 0.0f);
      // The relative part allows 0.1 %; the absolute part keeps the tolerance above zero where the
      // expected value is 0.
      EXPECT_NEAR(patterns[s][k], expected, 1e-3 * std::fabs(expected) + 1e-6);
    }
  // Patterns and curves that were all zero would pass the comparison above.
  EXPECT_GT(patterns[0][25] + patterns[1][25] + patterns[2][25], 0.0f);
  EXPECT_EQ(res->GetClusterLTs(3).size(), 3u);
}

TEST(Clustering, NoCountsInRangeIsReadyWithoutWorkers) {
  TClusterThread t;
  Fill(t);
  // A minimum above the maximum leaves no cluster count to try. The result still exists, but its
  // labels are empty for the counts in and around the bounds, and the thread's getters answer -1
  // or an empty list.
  t.NumClustersMin = 4;
  t.NumClustersMax = 3;
  RunToReady(t);
  EXPECT_TRUE(t.ClusteringReady());
  auto res = t.GetClusterResult();
  ASSERT_NE(res, nullptr);
  for (int32_t k = 2; k <= 5; ++k) EXPECT_TRUE(res->GetLabels(k).empty());
  EXPECT_EQ(t.GetInertia(3), -1.0f);
  EXPECT_EQ(t.GetNumIter(7), -1);
  EXPECT_TRUE(t.GetMeans(3).empty());
}

TEST(Clustering, AFailureEndsTheWaitWithoutAResult) {
  TClusterThread t;
  Fill(t);
  // Set after Fill, so the means and deviations stay finite and only row 17, pixel (17, 0), is
  // bad.
  t.FAmpMat[17][1] = std::nanf("");
  t.NumClustersMin = t.NumClustersMax = 3;
  t.MaxStandardScore = 1e30f;  // the NaN passes the clipping
  RunToReady(t);
  // Ready means only that the wait is over; Success tells a failure from a finished clustering.
  EXPECT_TRUE(t.ClusteringReady());
  EXPECT_FALSE(t.Success());
  EXPECT_EQ(t.GetClusterResult(), nullptr);
}

TEST(Clustering, StandardScoresAreClippedThenRowsNormalised) {
  TClusterThread t;
  t.FNumExp = 2;
  t.FNumPixels = 3;
  t.FDataWidth = 3;
  t.FDataHeight = 1;
  // With mean 0 and deviation 1 the amplitudes are their own scores. Row 0 is clipped to 5, 1 and
  // divided by 6; row 2 becomes -5, 3 and is divided by 8, the sum of absolute values. The zero
  // row must stay zero instead of being divided by 0.
  t.FAmpMat = {{7, 1}, {0, 0}, {-9, 3}};
  t.FAmpMean = {0, 0};
  t.FAmpSdev = {1, 1};
  t.MaxStandardScore = 5;
  t.NormalizeData();
  ASSERT_EQ(t.AmpMatNormShort().size(), 3u);
  EXPECT_FLOAT_EQ(t.AmpMatNormShort()[0][0], 5.0f / 6);
  EXPECT_FLOAT_EQ(t.AmpMatNormShort()[0][1], 1.0f / 6);
  EXPECT_EQ(t.AmpMatNormShort()[1], (std::vector<float>{0, 0}));
  EXPECT_FLOAT_EQ(t.AmpMatNormShort()[2][0], -5.0f / 8);
  EXPECT_FLOAT_EQ(t.AmpMatNorm()[0][0], 7.0f);  // the standard scores themselves unclipped
  t.FSampling = 2;
  t.NormalizeData();
  // The second call replaces the three rows of the first instead of adding to them.
  EXPECT_EQ(t.AmpMatNormShort().size(), 1u);
}

// A failing case expects its Error text, no labels and an iteration count of -1; an empty Error
// stands for success.
struct TWorkerCase {
  const char* Name;
  TSingleMatrix Data;
  TKmeansInitMethod Method;
  TSingleMatrix Init;
  int32_t MaxIters;
  std::vector<int32_t> Labels;
  int32_t Iter;
  std::string Error;
};

TEST(Kmeans, WorkerCases) {
  // MaxIters 0 sets no limit. In "tie" the first pass gives 0, 0, 1 and moves the centres to 0.5
  // and 2; the second changes nothing, so Iter is 2. Labels that are all 0 after the first pass
  // already count as unchanged, which gives 1.
  const std::vector<TWorkerCase> cases = {
      // Point 1 lies as far from both centres: the lower index wins.
      {"tie", {{0}, {1}, {2}}, kmiCustom, {{0}, {2}}, 0, {0, 0, 1}, 2, ""},
      {"converges at once", {{0}, {0.1f}, {5}, {5.1f}}, kmiCustom, {{0}, {5}}, 0, {0, 0, 1, 1}, 2, ""},
      {"first step without changes", {{0}, {0.1f}, {0.2f}}, kmiCustom, {{0}, {5}}, 0, {0, 0, 0}, 1, ""},
      {"limit keeps the last state", {{0}, {1}, {10}, {11}}, kmiCustom, {{0}, {1}}, 1, {0, 1, 1, 1}, 1, ""},
      {"no nearest centre",
       {{0}, {std::nanf("")}},
       kmiCustom,
       {{0}, {1}},
       0,
       {},
       -1,
       "Could not find nearest cluster. Does data contain Nan/Inf?"},
      {"unknown start",
       {{0}, {1}},
       static_cast<TKmeansInitMethod>(9),
       {},
       0,
       {},
       -1,
       "InitMethod not supported."},
      {"random start, too few points",
       {{0}},
       kmiRandom,
       {},
       0,
       {},
       -1,
       "Not enough points for the number of clusters."},
  };
  for (const TWorkerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKmeansThread w;
    w.Data = &c.Data;
    w.NumClusters = 2;
    w.InitMethod = c.Method;
    w.MeansInit = c.Init;
    w.MaxIters = c.MaxIters;
    // Called directly instead of through Start, so the results can be read without a wait.
    w.Execute();
    EXPECT_EQ(w.LastError, c.Error);
    EXPECT_EQ(w.BestLabels, c.Labels);
    EXPECT_EQ(w.BestNumIter, c.Iter);
    // Holds because the one case with a limit also runs into it. A case that converges below its
    // limit would need an expected value of its own.
    EXPECT_EQ(w.MaxItersReached, c.MaxIters > 0);
  }
}

TEST(Kmeans, RandomStartsFindTwoBlobsAndKeepTheBestRun) {
  TSingleMatrix data;
  std::mt19937 random(3);
  std::normal_distribution<float> n(0, 0.1f);
  // Even points lie around (0, 0), odd ones around (4, 0).
  for (int32_t i = 0; i < 200; ++i) data.push_back({(i % 2 ? 4.0f : 0.0f) + n(random), n(random)});
  for (TKmeansInitMethod m : {kmiRandom, kmiKmeansPP}) {
    TKmeansThread w;
    w.Data = &data;
    w.NumClusters = 2;
    w.NumRuns = 4;
    w.InitMethod = m;
    w.RandomState = 11;
    w.Start();
    w.WaitFor();
    ASSERT_TRUE(w.LastError.empty()) << w.LastError;
    ASSERT_EQ(w.BestLabels.size(), 200u);
    // Points 0 and 1 stand for their blobs, since either blob may get either label.
    for (size_t i = 2; i < 200; ++i) EXPECT_EQ(w.BestLabels[i], w.BestLabels[i % 2]);
    EXPECT_NE(w.BestLabels[0], w.BestLabels[1]);
    EXPECT_GE(w.BestRunNumber, 0);
    // Noise of 0.1 on both axes gives a right split a summed squared distance of about 200 * 0.02
    // = 4, well under the bound of 10.
    EXPECT_LT(w.BestInertia, 200 * 0.05f);
  }
}

}  // namespace
}  // namespace vsk
