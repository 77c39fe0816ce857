// The decay fitters: how they take and prepare a decay (statistics, masks, smart binning, start
// values, parameter limits), and on PoCL the fits of decays from an independent generator (the
// exact integrals of Gaussian-convolved exponentials over each bin), the tail fit, long decays,
// the kernel on its own records for each IRF model, the agreement with the processor fitter, the
// weighting of resampled points, and the failures that are logged instead of raised.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fitting/ExpConvolution.h"
#include "fitting/FitRandom.h"
#include "fitting/InitFLIM.h"
#include "fitting/MLFitter.h"
#include "foundation/ProgressThread.h"
#include "tests/fitting/DecayGenerator.h"
#include "tests/fitting/ExactDecay.h"
#include "tests/fitting/GPUFitTest.h"
#include "tests/platform/ChildTest.h"

namespace vsk {
namespace {

class DecayFit : public test::GPUFitTest {};

// --- decays ------------------------------------------------------------------------------------

using test::Generate;
using test::TComponent;
using test::TDecay;

// The standard decay of these tests: 256 bins of 50 ps, IRF of 100 ps at 2 ns, 0.5 and 3 ns.
TDecay Standard(double counts, uint32_t seed) {
  return Generate(256, 50e-12, 2e-9, 100e-12, {{counts / 2, 0.5e-9}, {counts / 2, 3e-9}}, 5, seed);
}

template <class T = TInitFLIM>
std::unique_ptr<T> Fitter(const TDecay& d, int32_t models, bool smartBinned = false) {
  return std::make_unique<T>(models, d.Counts, d.Widths, d.Time, d.Resolution, smartBinned);
}

// The lifetimes of a model, shortest first.
std::vector<double> Lifetimes(TModelDataExp& m) {
  std::vector<double> t;
  for (int32_t e = 0; e < m.NumExp(); ++e) t.push_back(m.GetFLifetime(e));
  std::sort(t.begin(), t.end());
  return t;
}

// --- classes, construction and the decay ---------------------------------------------------------

struct TClassCase {
  const char* Name;
  std::function<std::unique_ptr<TInitFLIMBase>(const TDecay&)> Create;
  const char* FitClassName;
  const char* Ident;  // of the first model
  const char* ModelClass;
  int32_t IRFModel, Maxiter, IRFPara;
};

TEST_F(DecayFit, ClassNamesAndIdentsAreThoseOfStoredFits) {
  const TDecay d = Standard(1e5, 0);
  const TClassCase cases[] = {
      {"reconvolution", [](const TDecay& d) { return Fitter<TInitFLIM>(d, 3); }, "InitFlim",
       "TInitFLIM_1 Exp", "TModelData", 1, 80, 5},
      {"tail", [](const TDecay& d) { return Fitter<TInitFLIMTail>(d, 3); }, "InitFlimTail",
       "TInitFLIMTail_1 Exp", "TModelDataTail", 3, 70, 0},
      {"shifted IRF", [](const TDecay& d) { return Fitter<TInitFLIMshiftTRES>(d, 3); }, "InitFLIMPLspec",
       "TInitFLIMshiftTRES_1 Exp", "TModelDatashift", 1, 80, 6},
  };
  for (const TClassCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::unique_ptr<TInitFLIMBase> fit = c.Create(d);
    EXPECT_STREQ(fit->FitClassName(), c.FitClassName);
    ASSERT_EQ(fit->Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
      TModelDataExp* m = fit->GetModelData(i);
      ASSERT_NE(m, nullptr);
      EXPECT_STREQ(m->ClassName(), c.ModelClass);
      EXPECT_EQ(m->NumExp(), i + 1);
      EXPECT_EQ(m->ModelName(), std::to_string(i + 1) + " Exp");
      EXPECT_TRUE(m->IsPlotted());
      EXPECT_EQ(m->NumPoints(), 256);
      EXPECT_FLOAT_EQ(m->LTFac(), 50e-12f);
    }
    EXPECT_EQ(fit->GetModelData(0)->ModelIdent(), c.Ident);
    EXPECT_EQ(fit->GetModelData(3), nullptr);
    EXPECT_EQ(fit->IRFModel(), c.IRFModel);
    EXPECT_EQ(fit->FitControl().Maxiter, c.Maxiter);
    EXPECT_EQ(fit->GetIRFPara(), c.IRFPara);
    EXPECT_EQ(fit->MaxDecayLength(), 700);
    // A copy is of the same class, with its own models.
    const std::unique_ptr<TInitFLIMBase> copy = fit->Copy();
    EXPECT_STREQ(copy->FitClassName(), c.FitClassName);
    ASSERT_EQ(copy->Count(), 3);
    EXPECT_STREQ(copy->GetModelData(2)->ClassName(), c.ModelClass);
    EXPECT_NE(copy->GetModelData(2), fit->GetModelData(2));
    EXPECT_EQ(copy->GetDecay(), fit->GetDecay());
    EXPECT_EQ(copy->GeneralFitParams()->NumPar(), 5);
  }
  EXPECT_EQ(Fitter(d, 9)->Count(), 6);
  EXPECT_EQ(Fitter(d, -1)->Count(), 0);
}

TEST_F(DecayFit, TheDecayGivesItsStatisticsAndAMaskWithoutItsLastPoint) {
  const TDecay d{{4, 10.4f, 30.5f, 20, 7}, {1, 1, 2, 2, 4}, {0, 1, 2, 4, 6}, 25e-12};
  const auto fit = Fitter(d, 2, true);
  const TFitModelData& s = *fit->GeneralFitParams();
  const auto value = [&s](const char* ident) { return s.FitParam(s.FitParamIdx(ident))->FittedValue; };
  EXPECT_EQ(s.FitParam(s.FitParamIdx("DecayCnts"))->GetUnit(), "kCnts");
  EXPECT_FLOAT_EQ(value("Decaypts"), 5);
  EXPECT_FLOAT_EQ(value("DecayCnts"), 4 + 10 + 30 + 20 + 7);  // rounded halves to even
  EXPECT_FLOAT_EQ(value("DecayCntsSel"), 4 + 10 + 30 + 20);
  EXPECT_FLOAT_EQ(value("MaxDecay"), 15.25f);   // 30.5 over a width of 2
  EXPECT_FLOAT_EQ(value("DecayRes"), 50e-12f);  // the resolution times the third width
  EXPECT_EQ(fit->DecayMask(), (std::vector<int32_t>{1, 1, 1, 1, 0}));
  EXPECT_EQ(fit->DecayMaskPoints(), 4);
  EXPECT_EQ(fit->Binning(), d.Widths);

  // Bad input: a negative resolution, and curves of different lengths.
  Log->Clear();
  const TDecay uneven{{1, 2, 3, 4}, {1, 1, 1}, {0, 1, 2, 3}, -1};
  const auto bad = Fitter(uneven, 1);
  EXPECT_EQ(Log->Count("InitFit create: Invalid Resolution"), 1u);
  EXPECT_EQ(Log->Count("InitFlim: Length of Curves do not match"), 1u);
  EXPECT_DOUBLE_EQ(bad->Resolution(), 1.0);
  EXPECT_EQ(bad->NumPoints(), 3);
}

struct TBinningCase {
  const char* Name;
  std::vector<int32_t> Widths;
  const char* Warning;  // null: accepted
};

TEST_F(DecayFit, SmartBinningGivenByTheCallerMustDoubleOrStay) {
  const TDecay d = Generate(10, 50e-12, 1e-10, 5e-11, {{1000, 2e-10}}, 1, 0);
  const TBinningCase cases[] = {
      {"doubling and staying", {1, 1, 1, 2, 4, 4, 8}, nullptr},
      {"not a power of two", {1, 1, 1, 3}, "InitFlim: Invalid SmartBinning progression"},
      {"negative", {1, -1, 1, 1}, "InitFlim: Negative value in external SmartBinningVec"},
      {"no unit", {2, 2, 0, 0}, "InitFlim: SmartBinningVec[2] must be at least 1"},
      {"more widths than points", std::vector<int32_t>(11, 1),
       "InitFlim: Invalid external SmartBinningVec length"},
  };
  for (const TBinningCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Log->Clear();
    const auto fit = Fitter(d, 1);
    fit->SetSmartBinning(c.Widths);
    if (c.Warning) {
      EXPECT_EQ(Log->Count(c.Warning), 1u);
      EXPECT_TRUE(fit->SmartBinning().empty());
      continue;
    }
    EXPECT_EQ(fit->SmartBinning(), c.Widths);
    EXPECT_TRUE(fit->IsSmartBinned());
    ASSERT_TRUE(fit->PrepareDecay());
    EXPECT_EQ(fit->DecayBinned().size(), c.Widths.size());
    EXPECT_EQ(fit->FitControl().HistLength, 7);
  }
}

TEST_F(DecayFit, LongDecaysAreSmartBinnedToTheLongestGPUCurve) {
  const TDecay d = Generate(4096, 3.05e-12, 1.5e-9, 60e-12, {{5e5, 0.5e-9}, {5e5, 3e-9}}, 2, 7);
  const auto fit = Fitter(d, 2);
  ASSERT_TRUE(fit->PrepareDecay());
  const std::vector<int32_t>& w = fit->SmartBinning();
  const std::vector<float>& b = fit->DecayBinned();
  ASSERT_EQ(w.size(), 700u);
  ASSERT_EQ(b.size(), 700u);
  EXPECT_FALSE(fit->IsSmartBinned());  // the decay itself stays unbinned
  EXPECT_EQ(fit->FitControl().HistLength, 700);
  EXPECT_EQ(TInitFLIMBase::FitProgram(700), PROG_INITSEARCH);
  // Every GPU point holds the counts of its unbinned points and their mask.
  size_t at = 0;
  for (size_t j = 0; j < w.size(); ++j) {
    double sum = 0;
    for (int32_t k = 0; k < w[j] && at < d.Counts.size(); ++k) sum += d.Counts[at++];
    EXPECT_NEAR(b[j], sum, 1e-3 * std::max(sum, 1.0)) << j;
  }
  EXPECT_EQ(fit->MaskBinned().back(), 0);
  int64_t masked = 0;
  for (size_t j = 0; j < w.size(); ++j) masked += fit->MaskBinned()[j] > 0 ? w[j] : 0;
  EXPECT_EQ(fit->DecayMaskPoints(), masked);
  // A mask on the unbinned axis turns into the GPU's: a GPU point is fitted when all its points are.
  std::vector<int32_t> mask(4096, 1);
  mask[1000] = 0;
  fit->CalcBinnedDecayMask(mask);
  at = 0;
  for (size_t j = 0; j + 1 < w.size(); ++j) {
    const bool holds = at <= 1000 && 1000 < at + static_cast<size_t>(w[j]);
    EXPECT_EQ(fit->MaskBinned()[j], holds ? 0 : 1) << j;
    at += static_cast<size_t>(w[j]);
  }
  Log->Clear();
  fit->CalcBinnedDecayMask(std::vector<int32_t>(100, 1));
  EXPECT_EQ(Log->Count("InitFlim: Invalid array length in CalcBinnedDecayMask"), 1u);

  EXPECT_EQ(TInitFLIMBase::FitProgram(128), PROG_INITSEARCH_SDVR);
  EXPECT_EQ(TInitFLIMBase::FitProgram(129), PROG_INITSEARCH);
}

struct TChoiceCase {
  const char* Name;
  std::vector<float> Chi2;
  std::vector<bool> HasResult;
  int32_t Chosen;
};

TEST(DecayFitChoice, TheFirstOfTheStrictlySmallestAmongTheFirstThreeModels) {
  const TChoiceCase cases[] = {
      {"ties keep the fewer components", {1.2f, 1.1f, 1.1f}, {true, true, true}, 2},
      {"all equal", {1, 1, 1}, {true, true, true}, 1},
      {"a fourth never counts", {3, 2, 1.5f, 0.1f}, {true, true, true, true}, 3},
      {"a model without a result never counts", {1.2f, 0, 1.1f}, {true, false, true}, 3},
      {"none has a result", {1, 1}, {false, false}, 0},
      {"fewer models", {2}, {true}, 1},
  };
  for (const TChoiceCase& c : cases)
    EXPECT_EQ(TInitFLIMBase::SmallestChi2Model(c.Chi2, c.HasResult), c.Chosen) << c.Name;
}

TEST_F(DecayFit, TheSearchStartsEveryModelFromItsOwnLifetimes) {
  const auto fit = Fitter(Standard(1e5, 0), 6);
  // The second component's lifetime is fixed at 2 ns in the four-component model.
  TModelDataExp& four = *fit->GetModelData(3);
  four.SetLifetime(1, 2e-9f);
  four.SetLifetimeIsFixed(1, true);
  ASSERT_TRUE(fit->PrepareDecay());
  std::vector<float> start;
  std::vector<int32_t> model;
  ASSERT_TRUE(fit->FillStartValues(start, model));
  ASSERT_EQ(model.size(), 1991u);
  ASSERT_EQ(start.size(), 9u * 1991);
  const int32_t last[] = {9, 120, 550, 1200, 1980, 1990};
  const int64_t L = 85;  // round(256 / 3)
  for (size_t k = 0; k < model.size(); ++k) {
    const int32_t m = model[k];
    ASSERT_EQ(
        m, static_cast<int32_t>(std::lower_bound(std::begin(last), std::end(last), k) - std::begin(last)) + 1)
        << k;
    const float* tau = &start[9 * k];
    if (m == 1) {
      EXPECT_FLOAT_EQ(tau[0], std::nearbyint(L / 10.0 * static_cast<double>(k + 1)));
    }
    EXPECT_GE(tau[0], 1);
    EXPECT_LE(tau[0], L);
    for (int32_t e = 1; e < m; ++e) {
      if (m == 4 && e == 1) {
        EXPECT_FLOAT_EQ(tau[e], 40);     // 2 ns in units of 50 ps
      } else if (!(m == 4 && e == 2)) {  // the random chain goes on from its own draw
        EXPECT_LT(tau[e], std::max(tau[e - 1], 2.0f)) << k;
      }
    }
    for (int32_t e = m; e < 9; ++e) EXPECT_EQ(tau[e], 0);
  }
}

// A stored decay opened in another process or on another machine fits as it did: the random
// starts and resampling seeds follow from the decay, not from what the process drew before.
// Each fit runs on a thread of its own whose generator starts from another seed.
TEST_F(DecayFit, TheSameDecayFitsAlikeWhateverTheProcessDrewBefore) {
  const TDecay d = Generate(256, 50e-12, 2e-9, 100e-12, {{3e4, 0.4e-9}, {3e4, 1.3e-9}, {3e4, 3.3e-9}}, 5, 17);
  const auto fitOn = [&d](uint32_t seed) {
    std::unique_ptr<TInitFLIM> fit;
    std::thread([&] {
      SetFitRandomSeed(seed);
      (void)FitRandom(2);
      fit = Fitter(d, 4);
      fit->EstimateInit();
    }).join();
    SetFitRandomSeed(0);
    return fit;
  };
  const auto a = fitOn(1), b = fitOn(2);
  ASSERT_TRUE(a->IsCalculated() && b->IsCalculated());
  EXPECT_EQ(a->Seed(), b->Seed());
  for (int32_t i = 0; i < a->Count(); ++i) {
    TModelDataExp &ma = *a->GetModelData(i), &mb = *b->GetModelData(i);
    EXPECT_EQ(ma.Chi2(), mb.Chi2()) << "model " << i;
    for (int32_t p = 0; p < ma.NumPar(); ++p) {
      EXPECT_EQ(ma.FitParam(p)->FittedValue, mb.FitParam(p)->FittedValue) << "model " << i << ", parameter " << p;
      EXPECT_EQ(ma.FitParam(p)->StdDev, mb.FitParam(p)->StdDev) << "model " << i << ", parameter " << p;
    }
  }
}

TEST_F(DecayFit, ParameterLimitsCoverTheDecayUnlessTheUserSetThem) {
  const auto fit = Fitter(Standard(1e5, 0), 2);
  TModelDataExp& two = *fit->GetModelData(1);
  TGPUFitParamObj& bkgr = *two.FitParam(0);
  bkgr.HasLowerLimit = bkgr.HasUpperLimit = true;
  bkgr.LowerLimit = 9;  // the wrong way round: taken as meant
  bkgr.UpperLimit = 2;
  two.SetLifetimeIsFixed(0, true);
  ASSERT_TRUE(fit->PrepareDecay());
  TFLIMParamHandlingArray records;
  ASSERT_TRUE(fit->FillParamHandling(records));
  ASSERT_EQ(records.size(), 36u);
  const TFLIMParamHandling* one = &records[0];
  const TFLIMParamHandling* m2 = &records[18];
  const float range = static_cast<float>(256 * 50e-12 * 15);
  EXPECT_EQ(one[0].LowerLimit, 1e-20f);
  EXPECT_EQ(one[0].UpperLimit, 1e20f);
  EXPECT_EQ(one[1].LowerLimit, 1e-9f);
  EXPECT_EQ(one[1].UpperLimit, 1e20f);
  EXPECT_FLOAT_EQ(one[2].UpperLimit, range);
  EXPECT_EQ(one[2].LowerLimit, 1e-11f);
  EXPECT_FLOAT_EQ(one[13].UpperLimit, 40);                                // the IRF's own limits
  EXPECT_FLOAT_EQ(fit->GetModelData(0)->FitParam(2)->UpperLimit, range);  // written to the model too
  EXPECT_EQ(m2[0].LowerLimit, 2);
  EXPECT_EQ(m2[0].UpperLimit, 9);
  EXPECT_EQ(m2[0].Modelidx, 1);
  // The fitted parameters in ascending order; the fixed lifetime is not among them.
  std::vector<int32_t> map;
  for (int p = 0; p < 17; ++p) map.push_back(m2[p].FittingMap);
  std::vector<int32_t> expected;
  for (int p = 0; p < 18; ++p)
    if (p != 2) expected.push_back(p);
  EXPECT_EQ(map, expected);
  EXPECT_EQ(m2[17].FittingMap, 0);
}

struct TIRFStartCase {
  const char* Name;
  std::vector<float> Counts;
  std::array<float, 5> Start;  // centre, widths left and right, satellite centre and height
};

TEST_F(DecayFit, TheIRFStartsWhereTheDecayRisesAboveItsBackground) {
  const TIRFStartCase cases[] = {
      {"a decay that begins at its maximum", {100, 80, 60, 45, 30, 20, 10, 5}, {2, 1, 1, 4, 0.5f}},
      // The rise leaves the background (3 counts) and passes a hundredth of the maximum at point
      // 12, and peaks at point 20: the widths are a quarter of those eight points, however long
      // the lead before them.
      {"a rise after a long flat lead",
       {2,   3,    2,   2,   3,   2,   2,   2,   3,   2,  2,  2,  12, 25, 40, 120, 300, 600, 850,
        980, 1000, 900, 700, 500, 350, 250, 180, 120, 80, 50, 30, 20, 12, 8,  5,   4,   3,   3},
       {17, 2, 2, 19, 0.5f}},
      // No rise before the peak at point 8: the widths are a quarter of the way from the start.
      {"a leap to the peak within one point",
       {0, 0, 0, 0, 0, 0, 0, 0, 100, 80, 60, 45, 30, 20, 10, 5},
       {8, 2, 2, 10, 0.5f}},
  };
  for (const TIRFStartCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const size_t n = c.Counts.size();
    std::vector<float> time(n);
    std::iota(time.begin(), time.end(), 0.0f);
    const TDecay d{c.Counts, std::vector<int32_t>(n, 1), time, 1e-10};
    const auto fit = Fitter(d, 1);
    ASSERT_TRUE(fit->PrepareDecay());
    std::array<float, 5> par{};
    fit->FindInitParIRF(par);
    EXPECT_EQ(par, c.Start);
  }
}

TEST_F(DecayFit, TheTailStartsAfterTheSmoothedMaximum) {
  // A peak at point 6 of 10 (the peak index is held at round(0.2 · 10) = 2 and 10 − 5): the last
  // point where the smoothed decay exceeds 80 % of its maximum is 6, the tail is masked from 8 on,
  // without the last point.
  const TDecay d{{0, 1, 2, 4, 10, 40, 100, 30, 15, 8},
                 std::vector<int32_t>(10, 1),
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                 1e-10};
  const auto tail = Fitter<TInitFLIMTail>(d, 1);
  EXPECT_EQ(tail->DecayMask(), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));

  // A mask that leaves no GPU point after index 1: the unit point stands at index 0.
  tail->SetDecayMask(std::vector<int32_t>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(tail->PrepareDecay());
  std::vector<float> irf;
  ASSERT_TRUE(tail->PrepareIRF(irf, false));
  ASSERT_EQ(irf.size(), 10u);
  EXPECT_EQ(irf[0], 1);
  EXPECT_EQ(std::accumulate(irf.begin(), irf.end(), 0.0f), 1);
  EXPECT_EQ(tail->GetModelData(0)->GetIRFidxBinned(), 0);
}

TEST_F(DecayFit, SetDoFretHidesTheOneComponentModel) {
  const auto fit = Fitter(Standard(1e5, 0), 2);
  fit->SetDoFret(1);
  EXPECT_EQ(fit->DoFRET(), 1);
  EXPECT_FALSE(fit->GetModelData(0)->IsPlotted());
  EXPECT_TRUE(fit->GetModelData(1)->IsPlotted());
  fit->SetSelectedModel(7);
  EXPECT_EQ(fit->SelectedModel(), 2);
}

// --- fits on the device ------------------------------------------------------------------------

struct TRecoveryCase {
  const char* Name;
  double Counts;
  uint32_t Seed;  // 0: no noise
  double Tolerance;
};

TEST_F(DecayFit, RecoversTwoLifetimesOfAnIndependentGenerator) {
  const TRecoveryCase cases[] = {{"noise free", 1e6, 0, 0.01}, {"a million counts", 1e6, 4, 0.03}};
  for (const TRecoveryCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Log->Clear();
    const TDecay d = Standard(c.Counts, c.Seed);
    const auto fit = Fitter(d, 3);
    fit->EstimateInit();
    ASSERT_TRUE(fit->IsCalculated()) << fit->ErrorState().GetAllMessages();
    EXPECT_TRUE(fit->EstimateInitSuccess());
    EXPECT_FALSE(fit->IsWorking());
    EXPECT_EQ(fit->GPUContext(), nullptr);            // its own context is freed
    EXPECT_EQ(Log->Count("InitFlim start GPU"), 2u);  // the search and the bootstrap
    EXPECT_EQ(Log->Count("InitFlim Bootstr. start"), 1u);
    TModelDataExp& two = *fit->GetModelData(1);
    const std::vector<double> tau = Lifetimes(two);
    EXPECT_NEAR(tau[0], 0.5e-9, c.Tolerance * 0.5e-9);
    EXPECT_NEAR(tau[1], 3e-9, c.Tolerance * 3e-9);
    // Equal photons: the amplitudes stand as 1 − exp(−50 ps / τ), the share of a bin in each.
    const double a0 = 1 - std::exp(-0.1), a1 = 1 - std::exp(-1.0 / 60);
    const int32_t fast = two.GetFLifetime(0) < two.GetFLifetime(1) ? 0 : 1;
    const int32_t rel = two.FitParamIdx("A_Rel1");
    EXPECT_NEAR(two.FitParam(rel + fast)->FittedValue, 100 * a0 / (a0 + a1), 2);
    for (int32_t e = 0; e < 2; ++e) {
      SCOPED_TRACE(e);
      const TGPUFitParamObj& t = *two.FitParam(2 * e + 2);
      ASSERT_TRUE(t.HasStd);
      EXPECT_LT(t.StdDev, 0.02 * t.FittedValue);
      // Resampling a decay without noise barely moves its fit: only the noisy one spreads.
      if (c.Seed) {
        EXPECT_GT(t.StdDev, 0);
      }
      EXPECT_TRUE(two.FitParam(2 * e + 1)->HasStd);
      EXPECT_TRUE(two.FitParam(rel + e)->HasStd);
    }
    EXPECT_TRUE(two.FitParam(two.FitParamIdx("%tau_AvAmp"))->HasStd);
    EXPECT_NEAR(two.Chi2(), c.Seed ? 1 : 0, 0.15);
    EXPECT_EQ(two.DecayFit().size(), 256u);
    if (c.Seed) {
      EXPECT_EQ(fit->ModelSmallestChi2(), 2);
    }
    EXPECT_GT(fit->GeneralFitParams()->FitParam(4)->FittedValue, 0.9 * c.Counts);
  }
}

TEST_F(DecayFit, TheTailFitFindsTheLifetimesAfterTheMaximum) {
  const TDecay d = Standard(1e6, 9);
  const auto fit = Fitter<TInitFLIMTail>(d, 2);
  fit->EstimateInit();
  ASSERT_TRUE(fit->IsCalculated()) << fit->ErrorState().GetAllMessages();
  const std::vector<double> tau = Lifetimes(*fit->GetModelData(1));
  EXPECT_NEAR(tau[0], 0.5e-9, 0.02 * 0.5e-9);
  EXPECT_NEAR(tau[1], 3e-9, 0.02 * 3e-9);
  // The unit IRF point stands right after the maximum on both axes; the model spreads the decay's
  // start over that point, and the fit starts after it.
  TModelDataTail& m = *fit->GetModelData(1);
  const int32_t start = m.GetIRFidxBinned();
  EXPECT_GT(start, 40);
  EXPECT_EQ(m.GetIRFidxUnBinned(), start);
  EXPECT_EQ(fit->DecayMask()[static_cast<size_t>(start)], 0);
  EXPECT_EQ(fit->DecayMask()[static_cast<size_t>(start) + 1], 1);
  EXPECT_EQ(m.IRF()[static_cast<size_t>(start)], 1);
  EXPECT_NEAR(m.Chi2(), 1, 0.2);
}

TEST_F(DecayFit, ALongDecayIsFittedOnItsSmartBins) {
  const TDecay d = Generate(4096, 3.05e-12, 1.5e-9, 60e-12, {{5e5, 0.5e-9}, {5e5, 3e-9}}, 2, 7);
  const auto fit = Fitter(d, 2);
  fit->EstimateInit();
  ASSERT_TRUE(fit->IsCalculated()) << fit->ErrorState().GetAllMessages();
  EXPECT_EQ(fit->DecayBinned().size(), 700u);
  TModelDataExp& two = *fit->GetModelData(1);
  const std::vector<double> tau = Lifetimes(two);
  EXPECT_NEAR(tau[0], 0.5e-9, 0.02 * 0.5e-9);
  EXPECT_NEAR(tau[1], 3e-9, 0.02 * 3e-9);
  // Curves and IRF on the unbinned axis.
  EXPECT_EQ(two.DecayFit().size(), 4096u);
  EXPECT_EQ(two.IRF().size(), 4096u);
  EXPECT_NEAR(two.Chi2(), 1, 0.2);
}

// --- the kernel on records the tests fill ------------------------------------------------------

// A fitter whose control record a test sets, to launch the kernel on records it fills.
class TKernelRun : public TInitFLIM {
 public:
  using TInitFLIM::TInitFLIM;
  TFLIMFitControl& Control() { return FFitControl; }
};

struct TShape {
  double A, Tau;  // amplitude for a unit-sum IRF, lifetime in unit bins
};

// The kernel's model on the host, in double precision, on unit widths: the background plus the
// exact counts of each component (an IRF from point 2 on, the window one period).
std::vector<double> KernelModel(const std::vector<double>& irf, double bkgr,
                                const std::vector<TShape>& shapes, const float* shape = nullptr) {
  std::vector<double> f(irf.size(), bkgr);
  const std::vector<double> widths(irf.size(), 1.0);
  for (const TShape& c : shapes) {
    // A modelled IRF's points take their shares as its shape spreads them, as the kernel does.
    std::vector<double> unit(irf.size(), 0.0);
    if (shape)
      tcspc_double::tcspc_component(irf.data(), widths.data(), static_cast<int>(irf.size()), 0.0, 1.0, c.Tau,
                                    unit.data(), false, 0.0, shape);
    else
      unit = test::ExactEqualBins(irf, c.Tau);
    for (size_t i = 0; i < f.size(); ++i) f[i] += c.A * unit[i];
  }
  return f;
}

// A Gaussian IRF of unit sum at `centre` with `sigma`, in points.
std::vector<double> GaussianIRF(size_t n, double centre, double sigma) {
  std::vector<double> irf(n, 0.0);
  double sum = 0;
  for (size_t i = 2; i < n; ++i)
    sum += irf[i] = std::exp(-std::pow((static_cast<double>(i) - centre) / sigma, 2) / 2);
  for (double& v : irf) v /= sum;
  return irf;
}

// The modelled IRF as the kernel computes it on unit widths (not normalised): the integral of the
// peaks over every point.
std::vector<double> ModelledIRF(size_t n, const double (&p)[5]) {
  const auto share = [](double a, double b, double c, double sl, double sr) {
    const double r = 1 / std::sqrt(2.0), k = std::sqrt(std::numbers::pi / 2);
    double v = 0;
    if (a < c) v += sl * k * (std::erf((std::min(b, c) - c) * r / sl) - std::erf((a - c) * r / sl));
    if (b > c) v += sr * k * (std::erf((b - c) * r / sr) - std::erf((std::max(a, c) - c) * r / sr));
    return v;
  };
  std::vector<double> irf(n, 0.0);
  const double s = (p[1] + p[2]) / 2;
  for (size_t i = 2; i < n; ++i) {
    const double x = static_cast<double>(i);
    irf[i] = share(x, x + 1, p[0], p[1], p[2]) + p[4] * share(x, x + 1, p[3], s, s);
  }
  return irf;
}

TDecay FromCurve(const std::vector<double>& curve, uint32_t seed, double resolution) {
  std::mt19937 random(seed);
  TDecay d;
  d.Resolution = resolution;
  for (size_t i = 0; i < curve.size(); ++i) {
    d.Counts.push_back(seed ? static_cast<float>(std::poisson_distribution<int64_t>(curve[i])(random))
                            : static_cast<float>(curve[i]));
    d.Widths.push_back(1);
    d.Time.push_back(static_cast<float>(static_cast<double>(i) * resolution));
  }
  return d;
}

// The inputs of one launch for a prepared fitter of two models.
struct TLaunch {
  TRawDataArrayTCSPC Raw;
  TFlimDecayHandlingArray Handling;
  TFLIMParamHandlingArray Params;
  std::vector<float> IRF, Start, Chi2, FitPar, AmRel, AvLT, Intens;
  std::vector<int32_t> Model;
  std::unique_ptr<TCLContext> Context = OpenCLDevice()->CreateContext();
  bool Run(TKernelRun& fit, int32_t stride) {
    fit.SetGPUContext(Context.get());
    return fit.RunGPUFit(Raw, Handling, IRF, Start, Model, Params, static_cast<int32_t>(Raw.size()), stride,
                         Chi2, FitPar, AmRel, AvLT, Intens);
  }
};

struct TKernelCase {
  const char* Name;
  size_t Points;
  int32_t IRFModel;
};

class DecayKernel : public test::GPUFitTest, public ::testing::WithParamInterface<TKernelCase> {};

// Noise-free decays of the kernel's own model: the search ends at the true parameters, and the
// resampled refits of the bootstrap, with each model's IRF given, report consistent results.
TEST_P(DecayKernel, SearchAndBootstrapOnThePackedRecords) {
  const TKernelCase& c = GetParam();
  const double resolution = 1e-10;
  const double irfPar[5] = {20.3, 1.6, 2.2, 22, 0.2};  // the satellite within the right width
  const std::vector<double> irf =
      c.IRFModel == 1 ? ModelledIRF(c.Points, irfPar) : GaussianIRF(c.Points, 20.3, 1.8);
  const std::vector<TShape> truth = {{3000, 8}, {1000, 40}};
  const float shape[5] = {20.3f, 1.6f, 2.2f, 22.0f, 0.2f};
  const std::vector<double> curve = KernelModel(irf, 3, truth, c.IRFModel == 1 ? shape : nullptr);
  const TDecay d = FromCurve(curve, 0, resolution);
  TKernelRun fit(2, d.Counts, d.Widths, d.Time, d.Resolution, false);
  ASSERT_TRUE(fit.PrepareDecay());
  TLaunch l;
  ASSERT_TRUE(fit.FillDecayInput(l.Raw, l.Handling));
  std::vector<float> start;
  ASSERT_TRUE(fit.PrepareIRF(start, false));  // the IRF parameters' limits for these points
  ASSERT_TRUE(fit.FillParamHandling(l.Params));
  ASSERT_EQ(sizeof(TFLIMFitControl) + sizeof(l.Raw[0]) + sizeof(l.Handling[0]) + sizeof(l.Params[0]), 72u);
  ASSERT_EQ(l.Raw.size(), c.Points);
  EXPECT_EQ(TInitFLIMBase::FitProgram(static_cast<int32_t>(c.Points)),
            c.Points > 128 ? PROG_INITSEARCH : PROG_INITSEARCH_SDVR);

  // The search: one-component shots, and two-component shots from lifetimes around the truth.
  TFLIMFitControl& control = fit.Control();
  control.IRFModel = c.IRFModel;
  control.Maxiter = 300;
  control.DoBootstrap = 0;
  if (c.IRFModel == 1) {
    l.IRF = {21, 2, 2, 24, 0.3f};
  } else {
    const size_t blocks = c.IRFModel == 0 ? 2 : 1;
    for (size_t b = 0; b < blocks; ++b) l.IRF.insert(l.IRF.end(), irf.begin(), irf.end());
  }
  for (float t1 : {3.0f, 6.0f, 12.0f})
    for (float t2 : {25.0f, 60.0f}) {
      l.Model.push_back(2);
      l.Start.insert(l.Start.end(), {t1, t2, 0, 0, 0, 0, 0, 0, 0});
    }
  l.Model.push_back(0);  // runs as one component
  l.Start.insert(l.Start.end(), {20, 0, 0, 0, 0, 0, 0, 0, 0});
  const int32_t stride = c.IRFModel == 1 ? 18 : 13;
  ASSERT_TRUE(l.Run(fit, stride)) << fit.ErrorState().GetAllMessages();
  ASSERT_EQ(l.FitPar.size(), l.Model.size() * static_cast<size_t>(stride));
  size_t best = 0;
  for (size_t k = 0; k + 1 < l.Model.size(); ++k)
    if (l.Chi2[k] < l.Chi2[best]) best = k;
  EXPECT_LT(l.Chi2[best], 1e-4);
  const float* p = &l.FitPar[best * static_cast<size_t>(stride)];
  const int32_t fast = p[2] < p[4] ? 0 : 1;
  // On 128 points the long decay is far from its end at the window's: what the excitations before
  // leave of it fills the points before the rise, where the background alone stood in a single
  // excitation's decay, and the background comes out the least sharply of the parameters.
  EXPECT_NEAR(p[0], 3, c.Points > 128 ? 3e-3 : 0.06);
  double irfSum = 0;
  for (double v : irf) irfSum += v;
  for (int32_t e = 0; e < 2; ++e) {
    const TShape& t = truth[static_cast<size_t>(e == fast ? 0 : 1)];
    EXPECT_NEAR(p[2 * e + 2], t.Tau * resolution, 1e-3 * t.Tau * resolution);
    EXPECT_NEAR(p[2 * e + 1], t.A * (c.IRFModel == 1 ? irfSum : 1), 2e-3 * t.A * irfSum);
  }
  for (int32_t q = 5; q < 13; ++q) EXPECT_EQ(p[q], 0) << q;
  if (c.IRFModel == 1) {
    for (int32_t j = 0; j < 5; ++j) EXPECT_NEAR(p[13 + j], irfPar[j], 0.02 * std::max(irfPar[j], 1.0)) << j;
  }
  const float* one = &l.FitPar[(l.Model.size() - 1) * static_cast<size_t>(stride)];
  EXPECT_GT(one[2], 0);
  EXPECT_EQ(one[3], 0);  // a one-component fit
  EXPECT_GT(l.Chi2.back(), l.Chi2[best]);

  // The bootstrap: every model refits from the true values with its own IRF given.
  const int32_t B = 24;
  control.DoBootstrap = B;
  control.Maxiter = 20;
  l.Model.clear();
  l.Start.assign(40, 0.0f);
  l.IRF.clear();
  for (int32_t m = 0; m < 2; ++m) {
    float* s = &l.Start[static_cast<size_t>(20 * m)];
    s[0] = 3;
    for (int32_t e = 0; e <= m; ++e) {
      // The amplitudes refer to the IRF of unit sum that each model is given.
      s[2 * e + 1] = static_cast<float>(truth[static_cast<size_t>(e)].A * (c.IRFModel == 1 ? irfSum : 1));
      s[2 * e + 2] = static_cast<float>(truth[static_cast<size_t>(e)].Tau * resolution);
    }
    s[18] = 17;
    s[19] = static_cast<float>(3 + m);
    l.Model.insert(l.Model.end(), static_cast<size_t>(B), m + 1);
    for (double v : irf) l.IRF.push_back(static_cast<float>(v / irfSum));
  }
  // The data of the two-component model: the one-component model cannot fit it.
  ASSERT_TRUE(l.Run(fit, 13)) << fit.ErrorState().GetAllMessages();
  int32_t converged = 0;
  for (int32_t k = B; k < 2 * B; ++k) {
    SCOPED_TRACE(k);
    const float* q = &l.FitPar[static_cast<size_t>(13 * k)];
    const float* rel = &l.AmRel[static_cast<size_t>(6 * k)];
    const float* av = &l.AvLT[static_cast<size_t>(2 * k)];
    const float* in = &l.Intens[static_cast<size_t>(7 * k)];
    converged += l.Chi2[static_cast<size_t>(k)] < FLT_MAX;
    EXPECT_NEAR(rel[0] + rel[1], 100, 1e-3);
    EXPECT_EQ(rel[2], 0);
    const double amps = q[1] + q[3];
    EXPECT_NEAR(av[0], (q[1] * q[2] + q[3] * q[4]) / amps, 1e-4 * av[0]);
    EXPECT_NEAR(av[1], (q[1] * q[2] * q[2] + q[3] * q[4] * q[4]) / (q[1] * q[2] + q[3] * q[4]), 1e-4 * av[1]);
    EXPECT_NEAR(in[1], q[1] * q[2] / resolution, 1e-4 * in[1]);
    EXPECT_NEAR(in[0], in[1] + in[2], 1e-4 * in[0]);
    EXPECT_NEAR(q[2] + q[4], (8 + 40) * resolution, 0.02 * 48 * resolution);
  }
  EXPECT_GT(converged, B / 2);
}

INSTANTIATE_TEST_SUITE_P(
    IRFModels, DecayKernel,
    ::testing::Values(TKernelCase{"Curves128", 128, 0}, TKernelCase{"Modelled128", 128, 1},
                      TKernelCase{"OneCurve128", 128, 3}, TKernelCase{"Curves700", 700, 0},
                      TKernelCase{"Modelled700", 700, 1}, TKernelCase{"OneCurve700", 700, 3}),
    [](const auto& info) { return std::string(info.param.Name); });

// A fit asked for once the session's end has begun (a window's load that went on after a
// terminate signal) builds and runs no program, so that the program's end waits for none. In a
// process of its own, since the session's end lasts for the process.
TEST(DecayFitAtTheSessionsEnd, BuildsAndRunsNoProgram) {
  test::ChildOptions options;
  options.Environment = {{"VSK_SESSION_END_CHILD", "1"}};
  EXPECT_TRUE(test::RunTestInChild("DecayFit.ChildAtTheSessionsEnd", options));
}

TEST_F(DecayFit, ChildAtTheSessionsEnd) {
  if (!std::getenv("VSK_SESSION_END_CHILD"))
    GTEST_SKIP() << "run by DecayFitAtTheSessionsEnd.BuildsAndRunsNoProgram";
  EndProgressThreadsForSessionEnd();
  const auto fit = Fitter(Standard(1e6, 4), 3);
  fit->EstimateInit();
  EXPECT_FALSE(fit->IsCalculated());
  EXPECT_FALSE(fit->IsWorking());
  EXPECT_EQ(Log->Count("Terminated before the fit's set-up"), 1u);
  EXPECT_EQ(Log->Count("InitFlim start GPU"), 0u);
  EXPECT_EQ(Log->Count("GPUFit Compilation"), 0u);
}

TEST_F(DecayFit, TheKernelAndTheProcessorFitterAgree) {
  const std::vector<double> irf = GaussianIRF(256, 30.4, 2.1);
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const TDecay d = FromCurve(KernelModel(irf, 4, {{4000, 9.5}, {800, 47}}), seed, 1e-10);
    TKernelRun fit(2, d.Counts, d.Widths, d.Time, d.Resolution, false);
    ASSERT_TRUE(fit.PrepareDecay());
    TLaunch l;
    ASSERT_TRUE(fit.FillDecayInput(l.Raw, l.Handling));
    ASSERT_TRUE(fit.FillParamHandling(l.Params));
    fit.Control().IRFModel = 3;
    fit.Control().Maxiter = 500;
    l.IRF.assign(irf.begin(), irf.end());
    for (float t1 : {5.0f, 9.0f, 14.0f}) {
      l.Model.push_back(2);
      l.Start.insert(l.Start.end(), {t1, 50, 0, 0, 0, 0, 0, 0, 0});
    }
    ASSERT_TRUE(l.Run(fit, 13));
    const size_t best = static_cast<size_t>(std::min_element(l.Chi2.begin(), l.Chi2.end()) - l.Chi2.begin());
    const float* p = &l.FitPar[13 * best];

    // The same least squares in double precision on the processor, over the same points, each
    // weighted by the curve's own counts: taken again with the weights of the curve it reached,
    // until they no longer change it.
    double B = p[0], A1 = p[1], T1 = p[2] / 1e-10, A2 = p[3], T2 = p[4] / 1e-10;
    const size_t n = d.Counts.size() - 1;  // the last point is not fitted
    std::vector<double> weight(n);
    const auto reweigh = [&] {
      const std::vector<double> f = KernelModel(irf, B, {{A1, T1}, {A2, T2}});
      for (size_t i = 0; i < n; ++i) weight[i] = 1 / std::sqrt(std::max(f[i], 0.1));
    };
    reweigh();
    TMLFitter fitter;
    fitter.SetDim(static_cast<int32_t>(n), 5, 5, 1);
    fitter.SetParam("B", 0, &B, 1, false, {0}, 0);
    fitter.SetParam("A1", 1, &A1, 1000, false, {0}, 1);
    fitter.SetParam("T1", 2, &T1, 10, false, {0}, 2);
    fitter.SetParam("A2", 3, &A2, 1000, false, {0}, 3);
    fitter.SetParam("T2", 4, &T2, 10, false, {0}, 4);
    fitter.SetMaxIter(200);
    fitter.SetChiLim(1e-14);
    fitter.SetMaxTime(30);
    fitter.SetGetResids([&](double* v, int64_t high, TGetResidsMode mode, int32_t) {
      const std::vector<double> f = KernelModel(irf, B, {{A1, T1}, {A2, T2}});
      double chi = 0;
      for (int64_t k = 0; k <= high; ++k) {
        const auto i = static_cast<size_t>(k);
        const double y = d.Counts[i], w = weight[i];
        v[k] = mode == grmCalcRaw ? y : mode == grmCalcTheor ? f[i] : (f[i] - y) * w;
        chi += v[k] * v[k];
      }
      return chi;
    });
    for (int round = 0; round < 8; ++round) {
      fitter.FitIt(false, false);
      reweigh();
    }
    const double kernelFast = std::min(p[2], p[4]) / 1e-10, kernelSlow = std::max(p[2], p[4]) / 1e-10;
    EXPECT_NEAR(kernelFast, std::min(T1, T2), 1e-4 * std::min(T1, T2));
    EXPECT_NEAR(kernelSlow, std::max(T1, T2), 1e-4 * std::max(T1, T2));
  }
}

// The kernel's resampling for a shot: the generator seeded with id · seeds[0] + seeds[1], advanced
// once per point, then one draw per weighted point among the points from the first weighted one.
std::vector<int> ResamplingCounts(uint32_t id, uint32_t s0, uint32_t s1, int n, int weighted) {
  uint32_t s = id * s0 + s1;
  const auto rand = [&s](uint32_t size) {
    s = s * 134775813u + 1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(s) * size) >> 32);
  };
  std::vector<int> counts(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) rand(static_cast<uint32_t>(n));
  for (int i = 0; i < weighted; ++i) ++counts[rand(static_cast<uint32_t>(weighted))];
  return counts;
}

TEST_F(DecayFit, AResampledPointWeighsItsCountOnce) {
  // With the lifetime fixed, background and amplitude enter the curve linearly: every resampled
  // fit must end at the least squares in which each point weighs its weight times its count.
  const size_t n = 128;
  const std::vector<double> irf = GaussianIRF(n, 20, 2);
  const TDecay d = FromCurve(KernelModel(irf, 10, {{3000, 15}}), 5, 1e-10);
  TKernelRun fit(1, d.Counts, d.Widths, d.Time, d.Resolution, false);
  fit.GetModelData(0)->SetLifetimeIsFixed(0, true);
  ASSERT_TRUE(fit.PrepareDecay());
  TLaunch l;
  ASSERT_TRUE(fit.FillDecayInput(l.Raw, l.Handling));
  ASSERT_TRUE(fit.FillParamHandling(l.Params));
  const int32_t shots = 8;
  fit.Control().DoBootstrap = shots;
  fit.Control().Maxiter = 200;
  l.IRF.assign(irf.begin(), irf.end());
  l.Start.assign(20, 0.0f);
  l.Start[0] = 10;
  l.Start[1] = 3000;
  l.Start[2] = 15e-10f;
  l.Start[18] = 4321;
  l.Start[19] = 7;
  l.Model.assign(shots, 1);
  ASSERT_TRUE(l.Run(fit, 13));
  const std::vector<double> shape = KernelModel(irf, 0, {{1, 15}});
  for (int32_t id = 0; id < shots; ++id) {
    SCOPED_TRACE(id);
    // The fitted points are 0 .. n − 2, each weighted by the curve's own counts: the least
    // squares taken again with the weights of the curve they reached, until these hold.
    const std::vector<int> b =
        ResamplingCounts(static_cast<uint32_t>(id), 4321, 7, static_cast<int>(n), static_cast<int>(n) - 1);
    double bkgr = 10, amp = 3000;
    for (int round = 0; round < 50; ++round) {
      double m00 = 0, m01 = 0, m11 = 0, r0 = 0, r1 = 0;
      for (size_t i = 0; i + 1 < n; ++i) {
        const double y = d.Counts[i], w = b[i] / std::max(bkgr + amp * shape[i], 0.1);
        m00 += w;
        m01 += w * shape[i];
        m11 += w * shape[i] * shape[i];
        r0 += w * y;
        r1 += w * y * shape[i];
      }
      const double det = m00 * m11 - m01 * m01;
      bkgr = (r0 * m11 - r1 * m01) / det;
      amp = (m00 * r1 - m01 * r0) / det;
    }
    const float* p = &l.FitPar[static_cast<size_t>(13 * id)];
    EXPECT_NEAR(p[0], bkgr, 1e-3 * bkgr);
    EXPECT_NEAR(p[1], amp, 1e-4 * amp);
    EXPECT_FLOAT_EQ(p[2], 15e-10f);
  }
}

// Records the iteration limit each search starts with.
class TRecordingFit : public TInitFLIM {
 public:
  using TInitFLIM::TInitFLIM;
  std::vector<int32_t> Searches;
  bool PrepareIRF(std::vector<float>& irf, bool bootstrap) override {
    if (!bootstrap) Searches.push_back(FitControl().Maxiter);
    return TInitFLIM::PrepareIRF(irf, bootstrap);
  }
};

TEST_F(DecayFit, EveryFitSearchesWithItsOwnLimitCappedByTheCallers) {
  const TDecay d = Standard(1e5, 3);
  TRecordingFit fit(1, d.Counts, d.Widths, d.Time, d.Resolution, false);
  fit.EstimateInit();
  EXPECT_EQ(fit.FitControl().Maxiter, 20);  // the bootstrap's
  fit.EstimateInit();
  fit.SetMaxIter(20);  // the live fit's limit
  fit.EstimateInit();
  fit.SetMaxIter(500);  // beyond the class's own
  fit.EstimateInit();
  EXPECT_EQ(fit.Searches, (std::vector<int32_t>{80, 80, 20, 80}));
  EXPECT_TRUE(fit.IsCalculated());
}

TEST_F(DecayFit, AShiftedIRFRefitHoldsItsShift) {
  // A spectrum's decay on smart bins: 64 of 50 ps, then 32 of 100, 16 of 200 and 8 of 400 ps.
  std::vector<int32_t> widths;
  for (int32_t w = 1, count = 64; w <= 8; w *= 2, count /= 2)
    widths.insert(widths.end(), static_cast<size_t>(count), w);
  const TDecay d = Generate(widths, 50e-12, 1.5e-9, 80e-12, {{4e5, 0.6e-9}, {4e5, 2.5e-9}}, 3, 11);
  const auto plain = Fitter<TInitFLIM>(d, 2, true);
  const auto shifted = Fitter<TInitFLIMshiftTRES>(d, 2, true);
  for (int32_t m = 0; m < 2; ++m)
    shifted->GetModelData(m)->FitParam(TModelData::kIRFShift)->FittedValue = 30e-12f;
  plain->EstimateInit();
  shifted->EstimateInit();
  ASSERT_TRUE(plain->IsCalculated());
  ASSERT_TRUE(shifted->IsCalculated()) << shifted->ErrorState().GetAllMessages();
  TModelData& p = *plain->GetModelData(1);
  TModelData& s = *shifted->GetModelData(1);
  EXPECT_FLOAT_EQ(s.FitParam(TModelData::kIRFShift)->FittedValue, 30e-12f);
  const std::vector<double> tau = Lifetimes(s);
  EXPECT_NEAR(tau[0], 0.6e-9, 0.03 * 0.6e-9);
  EXPECT_NEAR(tau[1], 2.5e-9, 0.03 * 2.5e-9);
  // The IRF the model shows, shift included, is the one fitted: it stands where the plain
  // fitter's does, and the curve fits as well. (Its centroid, not its centre: the main peak and
  // the satellite can trade places, one search ending with the satellite on the peak, another
  // with it half a point after, for the same IRF.)
  EXPECT_NEAR(s.CalcIRFCP(d.Time), p.CalcIRFCP(d.Time), 0.1 * 50e-12);
  EXPECT_NEAR(s.Chi2(), p.Chi2(), 0.05 * p.Chi2());
}

TEST_F(DecayFit, AFretFitReportsEfficiencyAndBindingWithDeviations) {
  const auto fit = Fitter(Standard(1e6, 5), 2);
  fit->SetDoFret(1);
  fit->SetDonor(0);
  fit->SetQuDonor(1);
  fit->EstimateInit();
  ASSERT_TRUE(fit->IsCalculated());
  TModelDataExp& two = *fit->GetModelData(1);
  const TGPUFitParamObj& eff = *two.FitParam(two.FitParamIdx("FRET_Eff"));
  const TGPUFitParamObj& bind = *two.FitParam(two.FitParamIdx("FRET_Bind"));
  EXPECT_NEAR(eff.FittedValue, 100 * (1 - two.GetFLifetime(1) / two.GetFLifetime(0)), 1e-3);
  const double aD = two.GetFAmplitude(0), aQ = two.GetFAmplitude(1);
  EXPECT_NEAR(bind.FittedValue, 100 * aQ / (aD + aQ), 1e-3);
  EXPECT_TRUE(eff.HasStd);
  EXPECT_GT(eff.StdDev, 0);
  EXPECT_GT(bind.StdDev, 0);
  EXPECT_EQ(two.FitParamIdx("%tau_AvAmp"), -1);
}

// --- decays that cannot be fitted ----------------------------------------------------------------

struct TRefusedCase {
  const char* Name;
  TDecay Decay;
  std::vector<int32_t> Widths;  // given by the caller when not empty
  const char* Logged;
  const char* Recorded;
};

TEST_F(DecayFit, DecaysThatCannotBeFittedAreRefusedAndLogged) {
  TDecay notANumber = Standard(1e5, 2);
  notANumber.Counts[100] = std::nanf("");
  const TRefusedCase cases[] = {
      {"two points",
       {{5, 3}, {1, 1}, {0, 1}, 1e-10},
       {},
       "InitFlim: A decay of fewer than 3 points cannot be fitted",
       "InitFlim start: PrepareDecay failed"},
      {"a count that is not a number",
       notANumber,
       {},
       "InitFlim: The decay holds counts that are not numbers",
       "InitFlim start: PrepareDecay failed"},
      {"no unit bin for the start values",
       {{5, 9, 3}, {1, 1, 1}, {0, 1, 2}, 1e-10},
       {0, 0, 4},
       "InitFlim: The decay is too short for start values",
       "InitFlim start: FillStartValues failed"},
  };
  for (const TRefusedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Log->Clear();
    const auto fit = Fitter(c.Decay, 2);
    if (!c.Widths.empty()) fit->SetSmartBinning(c.Widths);
    fit->EstimateInit();
    EXPECT_FALSE(fit->IsCalculated());
    EXPECT_FALSE(fit->IsWorking());
    EXPECT_EQ(Log->Count(c.Logged), 1u);
    EXPECT_TRUE(Recorded(fit->ErrorState(), std::string("InitFlim.EstimateInit: ") + c.Recorded))
        << fit->ErrorState().GetAllMessages();
    EXPECT_EQ(Log->Count("InitFlim start GPU"), 0u);
  }
}

TEST_F(DecayFit, AModelWithoutAFiniteShotIsEmptiedAndLogged) {
  // A count at the top of the float range: every shot's chi-square overflows.
  TDecay d = Standard(1e5, 1);
  d.Counts[120] = 3e38f;
  const auto fit = Fitter(d, 2);
  fit->EstimateInit();
  EXPECT_FALSE(fit->IsCalculated());
  EXPECT_EQ(fit->ModelSmallestChi2(), 0);
  for (int32_t m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    const std::string text =
        "No shot of model " + std::to_string(m + 1) + " Exp returned a finite chi-square";
    EXPECT_EQ(Log->Count(text), 1u);
    EXPECT_TRUE(Recorded(fit->ErrorState(), text));
    EXPECT_EQ(fit->GetModelData(m)->NumPoints(), 0);
    EXPECT_EQ(fit->GetModelData(m)->GetFLifetime(0), 0);
  }
  EXPECT_EQ(Log->Count("InitFlim: No model has a result"), 1u);
}

TEST_F(DecayFit, AnAllZeroDecayLeavesTheAmplitudesAtTheirLowerLimits) {
  const TDecay d = FromCurve(std::vector<double>(128, 0.0), 0, 1e-10);
  const auto fit = Fitter<TInitFLIMTail>(d, 1);
  fit->SetDecayMask(std::vector<int32_t>(128, 1));
  fit->EstimateInit();
  ASSERT_TRUE(fit->IsCalculated()) << fit->ErrorState().GetAllMessages();
  TModelDataExp& m = *fit->GetModelData(0);
  EXPECT_NEAR(m.GetBkgr(), 0, 1e-6);
  EXPECT_LE(m.GetFAmplitude(0), 1e-6);
}

TEST_F(DecayFit, WithoutADeviceTheFitIsLoggedAndRecorded) {
  const auto fit = Fitter(Standard(1e5, 1), 1);
  CloseOpenCL();
  fit->EstimateInit();
  InitializeOpenCL();
  ASSERT_NE(OpenCLDevice(), nullptr);
  EXPECT_FALSE(fit->IsCalculated());
  EXPECT_EQ(Log->Count("InitFit: OpenCL device is not initialized."), 1u);
  EXPECT_TRUE(
      Recorded(fit->ErrorState(), "InitFlim.EstimateInit: InitFit: OpenCL device is not initialized."));
}

TEST_F(DecayFit, ALentContextStaysWithItsOwner) {
  const auto fit = Fitter(Standard(1e5, 1), 1);
  const auto context = OpenCLDevice()->CreateContext();
  fit->SetGPUContext(context.get());
  fit->EstimateInit();
  EXPECT_TRUE(fit->IsCalculated());
  EXPECT_EQ(fit->GPUContext(), context.get());
  EXPECT_EQ(fit->Copy()->GPUContext(), nullptr);
}

}  // namespace
}  // namespace vsk
