// The power diode's model fit: recovery of known parameters and the inverse model's residual.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "calibration/PowerCalibFit.h"

namespace vsk::test {
namespace {

// Powers from 1e-8 to 1e-3 W, evenly over the decades.
std::vector<double> Powers(int n) {
  std::vector<double> p;
  // The exponent runs from -8 at i = 0 to -3 at i = n - 1, so n must be at least 2: with n = 1 the
  // division is 0/0 and the power NaN.
  for (int i = 0; i < n; ++i) p.push_back(std::pow(10.0, -8 + 5.0 * i / (n - 1)));
  return p;
}

TEST(PowerCalibFit, RecoversTheModelsParametersFromItsPoints) {
  struct Case {
    const char* name;
    TPDParams truth;
    double noise;
  };
  const Case cases[] = {
      {"the issue's diode", {60000, -3000, 1e-9}, 0},
      {"a steeper diode with noise", {58000, -2500, 2e-9}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(7);
    // The distribution needs a positive deviation, so a noise of 0 gets a dummy 1 and is never
    // drawn from.
    std::normal_distribution<double> noise(0, c.noise > 0 ? c.noise : 1);
    const std::vector<double> x = Powers(40);
    std::vector<double> y;
    for (double p : x)
      y.push_back(std::round(TPowerCalibFit::Model(c.truth, p) + (c.noise > 0 ? noise(random) : 0)));
    TPowerCalibFit fit;
    fit.SetPowerCutoff(1e-8);
    fit.SetData(x, y);
    ASSERT_EQ(fit.NumDataPoints(), 40);
    fit.FitIt();
    const TPDParams got = fit.GetFitParams();
    // The tolerance is 1 % of each true value, 25 for -2500; without abs a negative parameter
    // would give a negative tolerance.
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.truth[i], std::abs(c.truth[i]) * 0.01) << i;
    // A NaN residual fails here too, as it compares false.
    for (int32_t i = 0; i < fit.NumDataPoints(); ++i)
      EXPECT_LT(std::abs(fit.PowerResid(i) / x[size_t(i)]), 0.01) << i;
  }
}

TEST(PowerCalibFit, PointsBelowTheCutoffHaveNoResidualAndBadDataNone) {
  TPowerCalibFit fit;
  fit.SetPowerCutoff(1e-8);
  fit.SetData({1e-9, 1e-6}, {100, 200});
  EXPECT_TRUE(std::isnan(fit.PowerResid(0)));
  EXPECT_FALSE(std::isnan(fit.PowerResid(1)));
  // The -1 prefill shows that the 0 checked below was written by GetResids for the point under the
  // cutoff.
  double values[2] = {-1, -1};
  fit.GetResids(values, 1, grmCalcResids, -1);
  EXPECT_EQ(values[0], 0);

  // One power against two readings: the mismatch also drops the two points set before.
  fit.SetData({1e-6}, {1, 2});
  EXPECT_EQ(fit.NumDataPoints(), 0);
  EXPECT_FALSE(fit.FitIt());
  fit.SetData({}, {});
  EXPECT_EQ(fit.NumDataPoints(), 0);
}

}  // namespace
}  // namespace vsk::test
