// The Gauss profile fit: its parameters, the start-value scan, the binning of long profiles, the
// host-side curve and chi-square, and a narrow spot recovered on PoCL.

#include "fitting/GaussFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <random>
#include <vector>

#include "tests/fitting/GPUFitTest.h"

namespace vsk {
namespace {

// Each value is computed from its index, not by adding the step again and again, so rounding
// errors do not build up along a long axis. Axis(91, 0.1f, 2) runs from 2 to 2 + 0.1 · 90 = 11.
std::vector<float> Axis(size_t n, float step = 1, float first = 0) {
  std::vector<float> t(n);
  for (size_t i = 0; i < n; ++i) t[i] = first + step * static_cast<float>(i);
  return t;
}

TEST(GaussFit, ParametersModelAndLimits) {
  TGaussFit fit(std::vector<float>(20, 5), Axis(20));
  ASSERT_EQ(fit.Count(), 1);
  const TModelDataBase* m = fit.Items(0);
  EXPECT_EQ(m->ModelName(), "Gaussian");
  EXPECT_EQ(m->ModelIdent(), "GaussianFit");
  EXPECT_STREQ(m->ClassName(), "TGaussData");
  EXPECT_EQ(m->NumPoints(), 20);
  EXPECT_STREQ(fit.FitClassName(), "GaussianFit");
  EXPECT_TRUE(fit.IsGauss());
  EXPECT_EQ(fit.MaxIter(), 20);
  EXPECT_EQ(fit.NumShots(), 100);
  EXPECT_EQ(fit.GroupIdx(), std::vector<int32_t>(5, 0));
  struct TRow {
    const char *Name, *Ident, *Unit;
    bool Fitted;
    float Lower, Upper;
  } rows[] = {{"Center", "Center", "\xC2\xB5m", true, 0.1f, 1e20f},
              {"%sigma", "sigma", "\xC2\xB5m", true, 1e-12f, 120},
              {"Height", "Height", "Cnts", true, 0.1f, 1e20f},
              {"Bkgr", "Bkgr", "Cnts", true, 0, 1e20f},
              {"FWHM", "FWHM", "\xC2\xB5m", false, 0, 1e20f}};
  ASSERT_EQ(m->NumPar(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const TGPUFitParamObj* p = m->FitParam(i);
    EXPECT_EQ(p->Name, rows[i].Name);
    EXPECT_EQ(p->Ident, rows[i].Ident);
    EXPECT_EQ(p->ParameterUnit, rows[i].Unit);
    EXPECT_EQ(p->IsFitted, rows[i].Fitted);
    EXPECT_EQ(p->LowerLimit, rows[i].Lower);
    EXPECT_EQ(p->UpperLimit, rows[i].Upper);
    EXPECT_FALSE(p->HasLowerLimit || p->HasUpperLimit);
    EXPECT_EQ(p->GroupIdx, 1);
    EXPECT_EQ(p->Groupname, "Gaussian");
    EXPECT_EQ(p->Prefix, pfNone);
    EXPECT_EQ(p->Digits, 3);
    EXPECT_TRUE(p->IsPlotted);
  }
  // The limits go to the GPU as values, the flags notwithstanding; every parameter is plotted.
  fit.Items(0)->FitParam(4)->IsPlotted = false;
  std::vector<TParamHandling> h;
  ASSERT_TRUE(fit.FillParamHandling(h));
  ASSERT_EQ(h.size(), 5u);
  EXPECT_EQ(h[0].LowerLimit, 0.1f);
  EXPECT_EQ(h[1].UpperLimit, 120);
  EXPECT_EQ(h[4].IsFitted, 0);
  EXPECT_EQ(h[2].IsFitted, 1);
  // FillParamHandling changes the model it reads: the mark cleared above is set again by the call.
  EXPECT_TRUE(fit.Items(0)->FitParam(4)->IsPlotted);

  // A fit without data has no model, so there is nothing to fill: the call must return false and
  // leave a message. Its number of shots is 1 instead of the 100 of a fit with data.
  TGaussFit empty;
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(empty.NumShots(), 1);
  EXPECT_FALSE(empty.FillParamHandling(h));
  EXPECT_NE(empty.ErrorState().GetAllMessages().find(
                "TGaussFit.FillParamHandling: Model data is empty, ParamInput has not been filled"),
            std::string::npos);
}

TEST(GaussFit, MaxCurveLengthIsClamped) {
  TGaussFit fit(std::vector<float>(10, 1), Axis(10));
  for (auto [in, out] : {std::pair{2000, 1500}, {700, 700}, {-3, 0}}) {
    fit.SetMaxCurveLength(in);
    EXPECT_EQ(fit.MaxDecayLength(), out) << in;
    EXPECT_EQ(fit.FitControl().NumBin, out) << in;
  }
}

// The values lie shot after shot, five per shot, so parameter p of shot s is v[s · 5 + p]. Shot 0
// keeps the initial values. In the later shots checked here the tens of the shot number choose the
// centre along the axis and the units choose the width, while height, background and FWHM stay as
// set.
TEST(GaussFit, StartValuesScanCentreAndWidth) {
  const size_t n = 91;
  TGaussFit fit(std::vector<float>(n, 3), Axis(n, 0.1f, 2));
  TModelDataBase* m = fit.Items(0);
  const float init[5] = {5, 0.3f, 40, 2, 0.5f};
  for (int32_t i = 0; i < 5; ++i) m->FitParam(i)->InitValue = init[i];
  std::vector<float> v;
  std::vector<int32_t> idx;
  ASSERT_TRUE(fit.FillStartValues(v, idx));
  ASSERT_EQ(v.size(), 500u);
  EXPECT_EQ(idx, std::vector<int32_t>(100, 0));
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(v[static_cast<size_t>(i)], init[i]);
  const float range = 9.0f;  // 2 .. 11
  // Shot 57: centre at point round(91/9 · 5) = 51, width 7/20 of the range; the rest as set.
  const float* s57 = &v[57 * 5];
  EXPECT_FLOAT_EQ(s57[0], fit.TimeAxis()[51]);
  EXPECT_NEAR(s57[1], 7 * range / 20, 1e-5);
  EXPECT_EQ(s57[2], 40);
  EXPECT_EQ(s57[3], 2);
  EXPECT_EQ(s57[4], 0.5f);
  EXPECT_EQ(v[10 * 5 + 1], 0);                        // width 0 at every tenth shot
  EXPECT_FLOAT_EQ(v[99 * 5], fit.TimeAxis()[n - 1]);  // point round(91) is cut to the last
  EXPECT_FLOAT_EQ(v[5 * 5], fit.TimeAxis()[0]);       // shots 1..9 at the first point
}

// Profiles with more than 1500 masked points are sent as bins of two. An odd count leaves one
// point over, which still gets a record: 1501 points give 750 pairs and 1 more, 751 in all.
// Exactly 1500 points go unbinned.
TEST(GaussFit, LongProfilesAreBinned) {
  struct TCase {
    int Points;
    size_t Records;
    bool Binned;
  } cases[] = {{3000, 1500, true}, {1501, 751, true}, {1500, 1500, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Points);
    // Ten unmasked points lie on each side of the masked span, so a fill that started at the first
    // point of the profile instead of the first masked one would give other values.
    std::vector<float> y(static_cast<size_t>(c.Points + 20));
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<float>(i % 7);
    TGaussFit fit(y, Axis(y.size(), 0.5f));
    std::vector<int32_t> mask(y.size(), 0);
    std::fill(mask.begin() + 10, mask.begin() + 10 + c.Points, 1);
    fit.SetDecayMask(mask);
    std::vector<TRawDataHandl> handl;
    std::vector<TRawData> raw;
    std::vector<std::vector<float>> w;
    ASSERT_TRUE(fit.FillDecayInput(handl, raw, w));
    ASSERT_EQ(handl.size(), c.Records);
    ASSERT_EQ(raw.size(), c.Records);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].size(), y.size());
    EXPECT_EQ(w[0][3], 1.0f / 3);
    EXPECT_EQ(w[0][0], 1.0f);  // 1 / max(value, 1)
    if (c.Binned) {
      // Bin 0 holds points 10 and 11; it sits between them and has their mean.
      EXPECT_FLOAT_EQ(handl[0].TimeAxis, 5.25f);
      // Points 10 and 11 hold 10 % 7 = 3 and 11 % 7 = 4. The weight is one over the bin's mean, 1
      // / 3.5 ≈ 0.286, not the mean of the two single weights, which would be about 0.292.
      EXPECT_FLOAT_EQ(raw[0].RawData, (3 + 4) / 2.0f);
      EXPECT_FLOAT_EQ(raw[0].Weights, 1 / 3.5f);
      EXPECT_EQ(handl[0].DecayMask, 1);
    } else {
      EXPECT_FLOAT_EQ(handl[0].TimeAxis, 5);
      EXPECT_FLOAT_EQ(raw[0].RawData, 3);
    }
    // The last record ends at the last masked point.
    const size_t last = static_cast<size_t>(10 + c.Points - 1);
    EXPECT_LE(handl.back().TimeAxis, fit.TimeAxis()[last]);
    EXPECT_GT(handl.back().TimeAxis, fit.TimeAxis()[last - 2]);
  }
}

// The masked span starts at point 10, so a last point of 11 gives two points and 12 gives three,
// the fewest that are accepted.
TEST(GaussFit, ShortMaskSpansAreRefused) {
  struct TCase {
    int Last;
    bool Accepted;
  } cases[] = {{11, false}, {12, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Last);
    TGaussFit fit(std::vector<float>(30, 4), Axis(30));
    std::vector<int32_t> mask(30, 0);
    for (int i = 10; i <= c.Last; ++i) mask[static_cast<size_t>(i)] = 1;
    fit.SetDecayMask(mask);
    std::vector<TRawDataHandl> handl;
    std::vector<TRawData> raw;
    std::vector<std::vector<float>> w;
    EXPECT_EQ(fit.FillDecayInput(handl, raw, w), c.Accepted);
    // The search yields npos exactly when the message is absent, so one comparison covers both
    // cases: a refusal must leave the message and an accepted span must not.
    EXPECT_EQ(
        fit.ErrorState().GetAllMessages().find("TGaussFit.FillDecayInput: Curve too short: minimum required "
                                               "is 3, no initvalues are generated.") == std::string::npos,
        c.Accepted);
    if (c.Accepted) {
      EXPECT_EQ(handl.size(), 3u);
    }
  }
}

TEST(GaussFit, CurvesResidualsAndChiSquareOnTheHost) {
  const std::vector<float> t = Axis(5);
  const std::vector<float> y = {1, 2, 10, 2, 1};
  const std::vector<int32_t> mask = {0, 1, 1, 1, 0};
  const std::vector<float> weights(5, 123.0f);  // not used
  TGaussData m("Gaussian");
  m.InitFitParams();
  m.SetNumPoints(5);
  // Never fitted: a flat line at 0, residuals over sqrt(0.1), and the message.
  m.CalcCurvesFromParameters(t, y, weights, mask);
  EXPECT_EQ(m.DecayFit(), std::vector<float>(5, 0.0f));
  EXPECT_FLOAT_EQ(m.Resids()[2], static_cast<float>(10 / std::sqrt(0.1)));
  EXPECT_NE(
      m.ErrorState().GetAllMessages().find("TGaussData.CalcCurvesFromParameters: No Fit has run before the "
                                           "calculation of the DecayFit and Residuals"),
      std::string::npos);
  // 0.05 + 8·exp(−((x − 2)/0.5)²): the ends lie below 0.1 and are divided by sqrt(0.1).
  const float p[5] = {2, 0.5f, 8, 0.05f, 0};
  for (int32_t i = 0; i < 5; ++i) m.FitParam(i)->FittedValue = p[i];
  m.CalcCurvesFromParameters(t, y, weights, mask);
  double chi = 0;
  for (size_t i = 0; i < 5; ++i) {
    const double x = static_cast<double>(t[i]) - 2;
    // The width enters as exp(−(x/σ)²), without the usual factor 2, so 0.5² = 0.25 is the divisor.
    // One step from the centre the curve is 0.05 + 8 · exp(−4) ≈ 0.197, two steps away it is
    // practically the background.
    const double fit = 0.05 + 8 * std::exp(-x * x / 0.25);
    EXPECT_NEAR(m.DecayFit()[i], fit, 1e-5);
    EXPECT_NEAR(m.Resids()[i], (y[i] - fit) / std::sqrt(std::max(fit, 0.1)), 1e-4);
    // Each point has a residual, but only the masked points 1 to 3 count towards chi-square: about
    // 16.5 from each flank and 0.5 from the peak, 33.6 together.
    if (mask[i]) chi += std::pow((y[i] - fit) / std::sqrt(std::max(fit, 0.1)), 2);
  }
  EXPECT_NEAR(m.Resids()[0], (1 - 0.05) / std::sqrt(0.1), 1e-4);
  EXPECT_NEAR(m.Chi2(), chi / 1, 1e-3);  // 3 masked points, 4 active parameters: divided by 1
  EXPECT_EQ(m.Score(), ModelScore(m.Chi2(), 4));
}

TEST(GaussFit, AssignTakesModelsOnlyFromAGaussFit) {
  TGaussFit src(std::vector<float>(10, 2), Axis(10));
  src.Items(0)->FitParam(0)->FittedValue = 4.5f;
  TGaussFit copy;
  copy.Assign(&src);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_STREQ(copy.Items(0)->ClassName(), "TGaussData");
  EXPECT_EQ(copy.Items(0)->FitParam(0)->FittedValue, 4.5f);
  EXPECT_EQ(copy.NumPoints(), 10);
}

// Inherits the set-up that opens the OpenCL device and loads the program table. The tests above
// use plain TEST and do not go through it.
class GaussFitGPU : public test::GPUFitTest {};

// The initial values of centre, width, height and background, as the section fit sets them.
void SetInitialValues(TGaussFit& fit, std::initializer_list<float> values) {
  int32_t i = 0;
  for (float v : values) fit.Items(0)->FitParam(i++)->InitValue = v;
}

TEST_F(GaussFitGPU, SpotOfFWHMPoint3Micron) {
  // A spot of 0.3 µm FWHM on 10 nm steps over 3 µm, 500 counts high on 10 counts, Poisson noise.
  const double fwhm = 0.3, sigma = fwhm / (2 * std::sqrt(2 * std::numbers::ln2)), centre = 1.47;
  // The fixed seed repeats the same random numbers, but std::poisson_distribution may turn them
  // into different counts with another standard library, so the tolerances below must leave room
  // for other noise.
  std::mt19937 random(3);
  std::vector<float> t, y;
  for (int i = 0; i < 301; ++i) {
    const double x = 0.01 * i;
    t.push_back(static_cast<float>(x));
    // This σ is the standard deviation, about 0.127, with the factor 2 in the exponent. The model
    // has no such factor and its own width would be √2 times larger, about 0.18, so the test
    // compares the FWHM, which means the same in both.
    const double mean = 10 + 500 * std::exp(-(x - centre) * (x - centre) / (2 * sigma * sigma));
    y.push_back(static_cast<float>(std::poisson_distribution<int>(mean)(random)));
  }
  TGaussFit fit(y, t);
  TModelDataBase* m = fit.Items(0);
  SetInitialValues(fit, {1.5f, 0.2f, 450, 5});
  fit.EstimateInit();
  ASSERT_TRUE(fit.EstimateInitSuccess()) << fit.ErrorState().GetAllMessages();
  EXPECT_NEAR(m->FitParam(4)->FittedValue, fwhm, 0.02 * fwhm);
  EXPECT_NEAR(m->FitParam(0)->FittedValue, centre, 0.01);
  // The residuals are scaled by the square root of the curve, so Poisson noise alone gives a
  // reduced chi-square near 1. With 301 − 4 = 297 degrees of freedom it scatters by about
  // sqrt(2/297) ≈ 0.08.
  EXPECT_NEAR(m->Chi2(), 1, 0.3);
  EXPECT_TRUE(m->FitParam(4)->HasStd);
}

TEST_F(GaussFitGPU, ALongProfileIsFittedInBins) {
  // 3000 points go as 1500 bins to the long program; the fitted curve has every point.
  std::vector<float> t, y;
  for (int i = 0; i < 3000; ++i) {
    const double x = 0.002 * i;
    t.push_back(static_cast<float>(x));
    // The curve is written in the model's own form, without the factor 2, and carries no noise, so
    // parameter 1 can be compared directly with 0.5, to one percent.
    y.push_back(static_cast<float>(20 + 300 * std::exp(-std::pow((x - 3) / 0.5, 2))));
  }
  TGaussFit fit(y, t);
  TModelDataBase* m = fit.Items(0);
  SetInitialValues(fit, {2.5f, 0.3f, 250, 15});
  fit.SetNumShots(20);
  fit.EstimateInit();
  ASSERT_TRUE(fit.IsCalculated()) << fit.ErrorState().GetAllMessages();
  EXPECT_NEAR(m->FitParam(1)->FittedValue, 0.5, 0.005);
  EXPECT_EQ(m->DecayFit().size(), 3000u);
}

}  // namespace
}  // namespace vsk
