// The live burst FRET correction factors on small planted E–S populations: alpha from a
// donor-only spot, delta from an acceptor-only band, beta and gamma from a straight line of 1/S
// over E, the range check that keeps the last accepted value, the thresholds on the number of
// bursts, and the backgrounds that follow the run.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "liveview/BurstFRETCorrections.h"
#include "tests/liveview/BurstTestSupport.h"

namespace vsk {
namespace {

// Items (E, S) binned as the live view bins them: 40 × 40 over -0.2 … 1.2.
struct TESItems {
  std::vector<std::pair<double, double>> Items;
  THistogrammer H{"ES"};

  TESItems() {
    auto value = [this](THistogrammer*, int32_t Par, int32_t Idx, double& V) {
      V = Par == 0 ? Items[Idx].first : Items[Idx].second;
    };
    H.AddParameter("E", 0, -0.2, 1.2, 40, value, axX, false, false, "", 0, false);
    H.AddParameter("S", 1, -0.2, 1.2, 40, value, axY, false, false, "", 0, false);
  }
  void Add(double E, double S, int32_t N = 1) {
    for (int32_t i = 0; i < N; ++i) Items.emplace_back(E, S);
  }
  // A round spot: deterministic normal quantiles in both directions.
  void Spot(double E, double S, double Sigma, int32_t N) {
    for (int32_t i = 0; i < N; ++i)
      for (int32_t j = 0; j < N; ++j) Add(E + Sigma * Quantile(i, N), S + Sigma * Quantile(j, N));
  }
  static double Quantile(int32_t i, int32_t N) {
    const double p = (i + 0.5) / N;
    // Newton steps on the normal distribution function.
    double x = 0;
    for (int k = 0; k < 40; ++k)
      x -= (0.5 * std::erfc(-x / std::sqrt(2.0)) - p) / (std::exp(-x * x / 2) / std::sqrt(2 * M_PI));
    return x;
  }
  THistogrammer& Done() {
    H.SetNumValues(static_cast<int32_t>(Items.size()));
    H.RecalcHistogram();
    return H;
  }
};

TEST(BurstFRETCorrections, AlphaFromTheDonorOnlySpotAndItsRangeCheck) {
  struct Case {
    double Centre;
    double Alpha;     // the set's value after the determination
    double Accepted;  // the accepted value after the range check
  } cases[] = {
      {0.05, 0.05 / 0.95, 0.05 / 0.95}, {0.20, 0.25, 0.03},  // outside -0.05 … 0.2: the previous value stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Centre);
    TESItems es;
    es.Spot(c.Centre, 0.96, 0.02, 20);
    es.Spot(0.5, 0.5, 0.05, 10);  // a FRET population elsewhere must not pull the centre
    TBurstFRETCorrections k;
    k.SetAccepted({0.03, 1, 1, 0});
    k.LeakageCorrectionMode(es.Done(), true);
    EXPECT_NEAR(k.Set(true).Alpha, c.Alpha, 0.006);
    EXPECT_NEAR(k.FMeanFRET, c.Centre, 0.005);
    k.UpdateCorrFactors(true);
    EXPECT_NEAR(k.Accepted().Alpha, c.Accepted, 0.006);
    EXPECT_NEAR(k.Set(true).Alpha, c.Accepted, 0.006);
  }
}

TEST(BurstFRETCorrections, AlphaStaysZeroWithoutADonorOnlyPopulation) {
  TESItems es;
  es.Spot(0.5, 0.5, 0.05, 10);
  TBurstFRETCorrections k;
  k.Set(true).Alpha = 0.1;
  k.LeakageCorrectionMode(es.Done(), true);
  EXPECT_EQ(k.Set(true).Alpha, 0);
}

TEST(BurstFRETCorrections, DeltaFromTheAcceptorOnlyBandMovesTheRegion) {
  TESItems es;
  const double s = -0.2 + 0.035 * 8.5;  // the centre of S bin 8, 0.0975
  for (int32_t i = 0; i < 40; ++i) es.Add(0.1 + 0.02 * i, s, 5);
  es.Spot(0.5, 0.5, 0.05, 10);
  TBurstFRETCorrections k;
  k.DirectExcitationCorrection(es.Done(), true);
  EXPECT_NEAR(k.Set(true).Delta, s / (1 - s), 1e-9);
  EXPECT_NEAR(k.FMeanStoich, s, 1e-9);
  // Low and peak both at the band: the region becomes one tenth tall, starting at the band.
  EXPECT_NEAR(k.FDeltaRegion.Bottom, s, 1e-9);
  EXPECT_NEAR(k.FDeltaRegion.Top, s + 0.1, 1e-9);
  EXPECT_EQ(k.FDeltaRegion.Left, -0.2);
  EXPECT_EQ(k.FDeltaRegion.Right, 1.2);
  EXPECT_NEAR(k.FDeltaPolygonY[0], s + 0.1, 1e-9);
  EXPECT_NEAR(k.FDeltaPolygonY[2], s, 1e-9);
  EXPECT_NEAR(k.FDeltaPolygonY[4], s + 0.1, 1e-9);
}

TEST(BurstFRETCorrections, StraightLineAndTheTwoOneFactorSolutions) {
  std::vector<TRegressionPoint> pts;
  std::vector<double> sig;
  for (double e : {0.1, 0.3, 0.5, 0.7}) {
    pts.push_back({static_cast<float>(e), static_cast<float>(1.3 + 0.4 * e)});
    sig.push_back(0.05);
  }
  pts.push_back({0.9f, std::nanf("")});  // an invalid column is left out
  sig.push_back(std::nan(""));
  double a = 0, b = 0;
  DoLinearReg(a, b, pts, sig);
  EXPECT_NEAR(a, 1.3, 1e-6);
  EXPECT_NEAR(b, 0.4, 1e-6);
  // Beta 1 and gamma 1 in, so β = a + b − 1 and γ = (a − 1) / (a + b − 1).
  EXPECT_NEAR(a + b - 1, 0.7, 1e-6);
  EXPECT_NEAR((a - 1) / (a + b - 1), 0.3 / 0.7, 1e-6);

  std::vector<TRegressionPoint> line;
  for (double e : {0.1, 0.4, 0.6}) line.push_back({static_cast<float>(e), static_cast<float>(1.5 + 0.5 * e)});
  EXPECT_NEAR(CalcGamma(1.0, line), 0.5, 1e-6);
  // 1/S = 1 + γβ + (1 − γ)β E with γ 0.5 and β 1 gives back β 1.
  EXPECT_NEAR(CalcBeta(0.5, line), 1.0, 1e-6);
  EXPECT_EQ(CalcGamma(1.0, {}), 1.0);
  EXPECT_EQ(CalcBeta(1.0, {}), 1.0);
}

// Columns along 1/S = A + B E, each a normal smear in S, as the histogram of a sample with
// FRET states spread over E shows them.
void PlantLine(TESItems& es, double A, double B) {
  for (int32_t i = 4; i < 23; ++i) {  // E up to 0.6: near E 1 the one-factor solutions divide by 1 − E
    const double e = -0.2 + 0.035 * (i + 0.5);
    const double s = 1 / (A + B * e);
    for (int32_t j = 0; j < 40; ++j) es.Add(e, s + 0.04 * TESItems::Quantile(j, 40));
  }
}

TEST(BurstFRETCorrections, BetaAndGammaFromTheColumnsOfTheHistogram) {
  struct Case {
    const char* Name;
    double A, B;  // the planted line
    bool BetaFixed, GammaFixed;
    TBurstFRETFactors Accepted;
    double Beta, Gamma;
  } cases[] = {
      {"free", 1.3, 0.4, false, false, {0, 2, 2, 0}, 0.7, 0.3 / 0.7},
      {"beta fixed", 1.5, 0.5, true, false, {0, 1, 2, 0}, 1.0, 0.5},
      {"gamma fixed", 1.4, 0.4, false, true, {0, 2, 0.5, 0}, 0.8, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TESItems es;
    PlantLine(es, c.A, c.B);
    TBurstFRETCorrections k;
    k.FBetaFixed = c.BetaFixed;
    k.FGammaFixed = c.GammaFixed;
    k.SetAccepted(c.Accepted);
    std::vector<TRegressionPoint> pts;
    std::vector<double> sig;
    EXPECT_GE(k.ColumnwiseCenOfMass(es.Done(), pts, sig), 19);
    k.BetaGammaCorrection(es.H, true);
    EXPECT_NEAR(k.Set(true).Beta, c.Beta, 0.02);
    EXPECT_NEAR(k.Set(true).Gamma, c.Gamma, 0.02);
  }
}

TEST(BurstFRETCorrections, BetaAndGammaStayWithFewerThanTwoColumns) {
  TESItems es;
  es.Spot(0.1, 0.96, 0.01, 5);  // donor-only bursts only: no column inside 0.1 < S < 0.85
  TBurstFRETCorrections k;
  k.Set(true) = {0, 0.8, 0.9, 0};
  k.BetaGammaCorrection(es.Done(), true);
  EXPECT_EQ(k.Set(true).Beta, 0.8);
  EXPECT_EQ(k.Set(true).Gamma, 0.9);
}

TEST(BurstFRETCorrections, RangeCheckKeepsTheLastAcceptedValueAndTakesOnlyTheMainSet) {
  struct Case {
    TBurstFRETFactors In;
    bool Main;
    TBurstFRETFactors Accepted;
  };
  const TBurstFRETFactors last{0.01, 1.1, 0.9, 0.02};
  const Case cases[] = {
      {{0.2, 6, 3, 0.25}, true, {0.2, 6, 3, 0.25}},        // bounds are inclusive
      {{-0.06, 1, 1, 0.333}, true, {0.01, 1, 1, 0.02}},    // α and δ out
      {{0.05, 0.1, 1, 0}, true, {0.05, 1.1, 0.9, 0}},      // β out takes γ with it
      {{0.05, 1, 3.5, 0}, true, {0.05, 1.1, 0.9, 0}},      // γ out takes β with it
      {{NAN, NAN, 1, NAN}, true, {0.01, 1.1, 0.9, 0.02}},  // no number, no change
      {{0.05, 1, 1, 0.1}, false, {0.01, 1.1, 0.9, 0.02}},  // the icon set is never taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.In.Alpha << " " << c.Main);
    TBurstFRETCorrections k;
    k.SetAccepted(last);
    k.Set(c.Main) = c.In;
    k.UpdateCorrFactors(c.Main);
    const TBurstFRETFactors a = k.Accepted();
    EXPECT_DOUBLE_EQ(a.Alpha, c.Accepted.Alpha);
    EXPECT_DOUBLE_EQ(a.Beta, c.Accepted.Beta);
    EXPECT_DOUBLE_EQ(a.Gamma, c.Accepted.Gamma);
    EXPECT_DOUBLE_EQ(a.Delta, c.Accepted.Delta);
    // A rejected value of the set falls back to the accepted one.
    const TBurstFRETFactors s = k.Set(c.Main);
    EXPECT_FALSE(std::isnan(s.Alpha) || std::isnan(s.Beta) || std::isnan(s.Delta));
    if (c.Main) {
      EXPECT_DOUBLE_EQ(s.Alpha, a.Alpha);
      EXPECT_DOUBLE_EQ(s.Delta, a.Delta);
    } else {
      EXPECT_DOUBLE_EQ(s.Alpha, 0.05);
    }
  }
}

// A raw histogram of N donor-only bursts at E 0.05, and as many acceptor-only ones.
struct TPlanted {
  TESItems Raw;
  TESItems Corr;
  TBurstFRETCorrections K;
  int32_t Recalcs = 0;
  explicit TPlanted(int32_t N, bool WithBackground = true) {
    const double s = -0.2 + 0.035 * 8.5;
    for (int32_t i = 0; i < N; ++i) {
      for (TESItems* es : {&Raw, &Corr}) {
        es->Add(0.05 + 0.01 * (i % 3 - 1), 0.96);
        es->Add(0.2 + 0.02 * (i % 30), s);
      }
    }
    Raw.Done();
    Corr.Done();
    K.SetRawHistogrammer(&Raw.H);
    K.SetBurstCount([n = 2 * N] { return int64_t{n}; });
    if (WithBackground)
      K.SetBackgroundSource([](TBurstRole r) { return std::optional<double>(100.0 + static_cast<int>(r)); });
  }
};

TEST(BurstFRETCorrections, DeterminationFollowsTheBurstThresholds) {
  {
    SCOPED_TRACE("30 bursts: α and δ, β and γ stay accepted");
    TPlanted p(15);
    p.K.SetAccepted({0, 1.2, 0.8, 0});
    p.K.PerformCorrections(p.Corr.H, true);
    EXPECT_TRUE(p.K.FBackgroundIsDone);
    EXPECT_EQ(p.K.FAemAexBackgr, 100);
    EXPECT_EQ(p.K.FAemDexBackgr, 101);
    EXPECT_EQ(p.K.FDemDexBackgr, 102);
    EXPECT_GT(p.K.Accepted().Alpha, 0.03);
    EXPECT_GT(p.K.Accepted().Delta, 0.05);
    EXPECT_EQ(p.K.Accepted().Beta, 1.2);
    EXPECT_EQ(p.K.Accepted().Gamma, 0.8);
  }
  {
    SCOPED_TRACE("10 bursts: nothing determined, fixed factors hold");
    TPlanted p(5);
    p.K.SetAccepted({0.07, 1.2, 0.8, 0.04});
    p.K.FAlphaFixed = true;
    p.K.PerformCorrections(p.Corr.H, true);
    const TBurstFRETFactors s = p.K.Set(true);
    EXPECT_EQ(s.Alpha, 0.07);
    EXPECT_EQ(s.Delta, 0.0);
    EXPECT_EQ(s.Beta, 1.0);
  }
  {
    SCOPED_TRACE("no background: never determined");
    TPlanted p(40, false);
    p.K.FGammaFixed = true;
    p.K.SetAccepted({0, 1, 0.6, 0});
    p.K.PerformCorrections(p.Corr.H, true);
    EXPECT_FALSE(p.K.FBackgroundIsDone);
    const TBurstFRETFactors s = p.K.Set(true);
    EXPECT_EQ(s.Alpha, 0.0);
    EXPECT_EQ(s.Beta, 1.0);
    EXPECT_EQ(s.Gamma, 0.6);
    EXPECT_EQ(s.Delta, 0.0);
  }
  {
    SCOPED_TRACE("the icon set determines but never moves the accepted values");
    TPlanted p(15);
    p.K.PerformCorrections(p.Corr.H, false);
    EXPECT_GT(p.K.Set(false).Alpha, 0.03);
    EXPECT_EQ(p.K.Accepted().Alpha, 0.0);
    EXPECT_EQ(p.K.Accepted().Delta, 0.0);
  }
}

// The redraw and the icon thread determine their sets at the same time while the settings
// thread reads the accepted values; only the main set may ever be accepted.
TEST(BurstFRETCorrections, TwoDeterminationsAndAReader) {
  TPlanted p(40);
  TESItems icon;
  icon.Items = p.Corr.Items;
  icon.Done();
  std::atomic<bool> stop{false};
  std::thread main([&] {
    for (int i = 0; i < 50; ++i) p.K.PerformCorrections(p.Corr.H, true);
  });
  std::thread iconThread([&] {
    for (int i = 0; i < 50; ++i) p.K.PerformCorrections(icon.H, false);
  });
  int32_t seen = 0;
  // The reader reads at least once, also when both determinations end before it first runs.
  std::thread reader([&] {
    do {
      const TBurstFRETFactors a = p.K.Accepted();
      if (a.Alpha >= -0.05 && a.Alpha <= 0.2) ++seen;
      p.K.CheckDonAccOccurrence(p.Raw.H);
    } while (!stop.load());
  });
  main.join();
  iconThread.join();
  stop = true;
  reader.join();
  EXPECT_GT(seen, 0);
  EXPECT_TRUE(p.K.FBackgroundIsDone);
  EXPECT_DOUBLE_EQ(p.K.Accepted().Alpha, p.K.Set(true).Alpha);
  EXPECT_DOUBLE_EQ(p.K.Set(false).Alpha, p.K.Set(true).Alpha);  // same data, same value
}

TEST(BurstFRETCorrections, OccurrenceOfDonorAndAcceptorOnlyBursts) {
  struct Case {
    int32_t Donor, Acceptor;
    int32_t Bits;
  } cases[] = {{10, 10, 0}, {1, 10, 1}, {10, 1, 2}, {1, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bits);
    TESItems es;
    es.Add(0.1, 0.96, c.Donor);
    es.Add(0.5, 0.0, c.Acceptor);
    es.Add(0.5, 0.5, 88);
    TBurstFRETCorrections k;
    EXPECT_EQ(k.CheckDonAccOccurrence(es.Done()), c.Bits);
  }
}

// The main determination takes the backgrounds afresh each time, so that they follow the run;
// the icon's takes them only while none are in. A source that cannot answer leaves them as they
// were.
TEST(BurstFRETCorrections, TheMainDeterminationsBackgroundsFollowTheRun) {
  struct TStep {
    bool Main;
    std::optional<double> Source;  // the rate of every role, or none
    double Expected;               // the AemDex background after the step
  };
  const struct {
    const char* Name;
    std::vector<TStep> Steps;
  } cases[] = {
      {"main passes follow", {{true, 100.0, 100}, {true, 120.0, 120}, {true, std::nullopt, 120}}},
      {"an icon pass takes the first ones only",
       {{false, 100.0, 100}, {false, 120.0, 100}, {true, 130.0, 130}}},
      {"none yet", {{true, std::nullopt, 0}, {false, std::nullopt, 0}, {false, 90.0, 90}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPlanted p(15, false);
    std::optional<double> source;
    p.K.SetBackgroundSource([&source](TBurstRole) { return source; });
    for (const TStep& step : c.Steps) {
      source = step.Source;
      p.K.PerformCorrections(p.Corr.H, step.Main);
      EXPECT_EQ(p.K.FAemDexBackgr, step.Expected);
      EXPECT_EQ(p.K.FBackgroundIsDone, step.Expected != 0);
    }
  }
}

}  // namespace
}  // namespace vsk
