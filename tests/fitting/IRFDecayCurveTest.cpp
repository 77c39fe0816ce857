// The processor's reconvolved decay component on bins of equal width against the kernels' model
// compiled in double precision (tcspc_component and its lifetime derivative): IRFs early, late,
// reaching the last bin, of one bin, in bins 0 and 1 only or none at all, short curves, and
// lifetimes far below a bin, at the series' switch and far above the window.

#include "fitting/IRFDecayCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fitting/ExpConvolution.h"

namespace vsk {
namespace {

struct TIRFCase {
  const char* Name;
  size_t Bins;
  std::vector<double> IRF;
};

// The sum is brought to 1 even where the window cuts the bell off, as with centre 250 and width 3
// in 256 bins. The centre must lie in or near the window: far outside it the terms underflow to 0
// and so does the divisor.
std::vector<double> Gaussian(size_t n, double centre, double sigma) {
  std::vector<double> irf(n);
  double sum = 0;
  for (size_t i = 0; i < n; ++i)
    sum += irf[i] = std::exp(-0.5 * std::pow((static_cast<double>(i) - centre) / sigma, 2));
  for (double& v : irf) v /= sum;
  return irf;
}

std::vector<double> OneBin(size_t n, size_t at) {
  std::vector<double> irf(n, 0.0);
  irf[at] = 1;
  return irf;
}

// Starting at 1e-300 instead of 0 keeps the scale positive for an all-zero curve, while the
// tolerance derived from it still admits practically nothing but zeros.
double Largest(const std::vector<double>& v) {
  double m = 1e-300;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

TEST(IRFDecayCurve, EqualsTheKernelsModelAndItsLifetimeDerivative) {
  const TIRFCase cases[] = {
      {"a narrow Gaussian early in 256 bins", 256, Gaussian(256, 30.4, 1.5)},
      {"a wide Gaussian", 256, Gaussian(256, 100, 40)},
      {"a Gaussian reaching the last bin", 256, Gaussian(256, 250, 3)},
      {"a Gaussian narrower than a bin", 64, Gaussian(64, 20.3, 0.3)},
      {"one bin at 2", 40, OneBin(40, 2)},
      {"one bin, the last", 40, OneBin(40, 39)},
      {"bins 0 and 1 only, which take none", 40, {0.5, 0.5, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no IRF", 16, std::vector<double>(16, 0.0)},
      {"3 bins", 3, {0.2, 0.3, 0.5}},
      {"5 bins", 5, Gaussian(5, 2.5, 1)},
      {"7 bins", 7, Gaussian(7, 3, 1)},
  };
  // The bins have width 1, so the lifetimes count in bins. The values 1.99, 2 and 2.01 lie around
  // the series' switch, where a step between the two branches would show; −1 and 0 must match the
  // reference too.
  const double taus[] = {-1, 0, 1e-3, 0.05, 0.3, 1.99, 2, 2.01, 3, 10, 60, 300, 1e4, 1e7};
  for (const TIRFCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const size_t n = c.IRF.size();
    const std::vector<double> widths(n, 1.0);
    // One curve object serves all lifetimes of a case, so anything left over from the previous
    // lifetime would show as a deviation.
    TIRFDecayCurve curve;
    curve.SetIRF(c.IRF.data(), n);
    ASSERT_EQ(curve.Bins(), n);
    for (double tau : taus) {
      SCOPED_TRACE("tau " + std::to_string(tau));
      // The outputs start at −1, so a bin that Component leaves unwritten fails the comparison
      // instead of passing as a 0.
      std::vector<double> expected(n, 0.0), expectedUnit(n), expectedDtau(n), unit(n, -1.0), dtau(n, -1.0),
          alone(n, -1.0);
      tcspc_double::tcspc_component(c.IRF.data(), widths.data(), static_cast<int>(n), 0.0, 1.0, tau,
                                    expected.data(), true, 0.0, nullptr);
      tcspc_double::tcspc_component_dtau(c.IRF.data(), widths.data(), static_cast<int>(n), 0.0, 1.0, tau,
                                         expectedDtau.data(), expectedUnit.data(), nullptr);
      curve.Component(tau, unit.data(), dtau.data());
      curve.Component(tau, alone.data(), nullptr);
      const double scale = Largest(expected), dscale = Largest(expectedDtau);
      for (size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(unit[i], expected[i], 1e-13 * scale) << "bin " << i;
        EXPECT_NEAR(dtau[i], expectedDtau[i], 1e-12 * dscale) << "bin " << i;
        // Leaving out the derivative must not change the component even in the last bit, hence the
        // exact comparison.
        EXPECT_EQ(alone[i], unit[i]) << "bin " << i;
      }
    }
  }
}

// The second IRF is shorter and peaks at bin 30, the first at bin 200, so a length or value kept
// from the first would show.
TEST(IRFDecayCurve, AnotherIRFReplacesTheFirst) {
  const std::vector<double> first = Gaussian(256, 200, 2), second = Gaussian(128, 30, 2);
  const std::vector<double> widths(128, 1.0);
  TIRFDecayCurve curve;
  curve.SetIRF(first.data(), first.size());
  curve.SetIRF(second.data(), second.size());
  ASSERT_EQ(curve.Bins(), 128u);
  std::vector<double> expected(128, 0.0), unit(128);
  tcspc_double::tcspc_component(second.data(), widths.data(), 128, 0.0, 1.0, 17.0, expected.data(), true, 0.0,
                                nullptr);
  curve.Component(17.0, unit.data(), nullptr);
  for (size_t i = 0; i < 128; ++i)
    EXPECT_NEAR(unit[i], expected[i], 1e-13 * Largest(expected)) << "bin " << i;
}

}  // namespace
}  // namespace vsk
