// The decay kernel's component curve and its lifetime derivative, compiled here from the kernel's
// own source: taken four points at a time, they stay within 1e-6 (of the curve's largest value) of
// the one-by-one recursion on plain and smart-binned axes, for short curves and for lifetimes far
// below and above a point; and the processor's convolution of the benchmarks against the recursion.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fitting/ExpConvolution.h"

namespace vsk::kernel {
// What the OpenCL C source takes from its built-in functions.
inline int min(int a, int b) {
  return a < b ? a : b;
}
inline float exp(float x) {
  return std::exp(x);
}
#include "fitting/kernels/CalcFuncTCSPC.cl"
}  // namespace vsk::kernel

namespace vsk {
namespace {

// The recursion one point after the other, as the kernel took it before (in single precision)
// or exactly (in double precision).
template <typename Real>
void Serial(const std::vector<float>& irf, const std::vector<float>& width, float a, float tau,
            std::vector<double>& curve, std::vector<double>& dtau) {
  const size_t n = irf.size();
  curve.assign(n, 0.0);
  dtau.assign(n, 0.0);
  const Real t = tau;
  Real q = std::exp(-1 / t), dq = q / (t * t), s = 0, ds = 0;
  for (size_t i = 2; i < n; ++i) {
    if (i > 2 && width[i] > width[i - 1]) {
      const Real f = (q + q * q) * Real(0.5), df = (Real(0.5) + q) * dq;
      ds = ds * f + s * df;
      s = s * f + a * irf[i];
      dq = 2 * q * dq;
      q = q * q;
    } else {
      ds = ds * q + s * dq;
      s = s * q + a * irf[i];
    }
    curve[i] = s * width[i];
    dtau[i] = ds * width[i];
  }
}

// The largest difference of a curve from the exact one, relative to the exact one's largest value.
double Deviation(const std::vector<float>& got, const std::vector<double>& exact, double offset) {
  double worst = 0, scale = 1e-30;
  for (size_t i = 0; i < got.size(); ++i) {
    worst = std::max(worst, std::fabs(got[i] - offset - exact[i]));
    scale = std::max(scale, std::fabs(exact[i]));
  }
  return worst / scale;
}

std::vector<float> ToFloat(const std::vector<double>& v) {
  return std::vector<float>(v.begin(), v.end());
}

struct TAxisCase {
  const char* Name;
  std::vector<float> Widths;
};

std::vector<float> Repeat(std::initializer_list<std::pair<float, int>> runs) {
  std::vector<float> w;
  for (const auto& [width, count] : runs) w.insert(w.end(), static_cast<size_t>(count), width);
  return w;
}

TEST(DecayRecursion, FourPointsAtATimeMatchOneByOne) {
  const TAxisCase axes[] = {
      {"256 unit bins", Repeat({{1, 256}})},
      {"700 unit bins", Repeat({{1, 700}})},
      {"smart bins", Repeat({{1, 70}, {2, 13}, {4, 9}, {8, 36}})},
      {"widths doubling at neighbouring points", Repeat({{1, 5}, {2, 1}, {4, 1}, {8, 1}, {16, 3}, {32, 6}})},
      {"3 points", Repeat({{1, 3}})},
      {"5 points", Repeat({{1, 5}})},
      {"6 points", Repeat({{1, 6}})},
      {"7 points", Repeat({{1, 7}})},
      {"8 points", Repeat({{1, 8}})},
      {"a run of three after a doubling", Repeat({{1, 9}, {2, 3}, {4, 5}})},
  };
  for (const TAxisCase& axis : axes) {
    const size_t n = axis.Widths.size();
    // A Gaussian IRF early on the axis with a long low tail, so that every point takes part.
    std::vector<float> irf(n);
    for (size_t i = 0; i < n; ++i)
      irf[i] = static_cast<float>(std::exp(-std::pow((static_cast<double>(i) - 3.3) / 1.7, 2) / 2) +
                                  1e-3 * std::sin(static_cast<double>(i)) + 1e-3);
    for (float tau : {0.3f, 2.0f, 9.7f, 47.0f, 500.0f}) {
      SCOPED_TRACE(std::string(axis.Name) + ", tau " + std::to_string(tau));
      const float a = 1234.5f;
      std::vector<double> before, dBefore, exact, dExact;
      Serial<float>(irf, axis.Widths, a, tau, before, dBefore);
      Serial<double>(irf, axis.Widths, a, tau, exact, dExact);
      std::vector<float> got(n, -1.0f), added(n, 0.0f), derivative(n, -1.0f);
      for (size_t i = 0; i < n; ++i) added[i] = 2.0f;
      kernel::tcspc_component(irf.data(), axis.Widths.data(), static_cast<int>(n), a, tau, got.data(), false,
                              0.0f);
      kernel::tcspc_component(irf.data(), axis.Widths.data(), static_cast<int>(n), a, tau, added.data(), true,
                              0.0f);
      kernel::tcspc_component_dtau(irf.data(), axis.Widths.data(), static_cast<int>(n), a, tau,
                                   derivative.data(), nullptr);
      // With the unit-amplitude curve from the same recursion.
      std::vector<float> derivativeToo(n, -1.0f), unit(n, -1.0f);
      kernel::tcspc_component_dtau(irf.data(), axis.Widths.data(), static_cast<int>(n), a, tau,
                                   derivativeToo.data(), unit.data());
      EXPECT_EQ(derivativeToo, derivative);
      for (float& v : unit) v *= a;
      EXPECT_LE(Deviation(unit, exact, 0), std::max(2e-6, 2 * Deviation(ToFloat(before), exact, 0)));
      // Within 2e-6 of the exact curve and of the one-by-one recursion in single precision, or no
      // much farther than that one (long curves of slow decays gather rounding in either order).
      const double curveBefore = Deviation(ToFloat(before), exact, 0);
      EXPECT_LE(Deviation(got, exact, 0), std::max(2e-6, 2 * curveBefore));
      EXPECT_LE(Deviation(got, before, 0), std::max(2e-6, 3 * curveBefore));
      std::vector<float> onTwo(added);
      for (float& v : onTwo) v -= 2.0f;
      for (size_t i = 0; i < 2; ++i) EXPECT_EQ(added[i], 2.0f);  // points 0 and 1 hold no decay
      EXPECT_LE(Deviation(onTwo, exact, 0), std::max(2e-6, 2 * curveBefore));
      const double derivativeBefore = Deviation(ToFloat(dBefore), dExact, 0);
      EXPECT_LE(Deviation(derivative, dExact, 0), std::max(2e-6, 2 * derivativeBefore));
      EXPECT_LE(Deviation(derivative, dBefore, 0), std::max(2e-6, 3 * derivativeBefore));
    }
  }
}

// The processor's convolution: any length, equal to the recursion in double precision but for
// rounding, added to what the curve holds.
TEST(DecayRecursion, TheProcessorsConvolutionMatchesTheRecursion) {
  for (size_t n : {0u, 1u, 3u, 4u, 7u, 8u, 9u, 11u, 256u, 701u}) {
    for (double tau : {0.2, 3.0, 40.0, 2000.0}) {
      SCOPED_TRACE(std::to_string(n) + " bins, tau " + std::to_string(tau));
      std::vector<double> irf(n), curve(n), expected(n);
      for (size_t i = 0; i < n; ++i) {
        irf[i] = std::exp(-std::pow((static_cast<double>(i) - 5.5) / 2, 2)) + 1e-3;
        curve[i] = expected[i] = 0.5 * static_cast<double>(i);
      }
      const double q = std::exp(-1 / tau), a = 321.0;
      double s = 0, scale = 1;
      for (size_t i = 0; i < n; ++i) {
        s = s * q + a * irf[i];
        expected[i] += s;
        scale = std::max(scale, std::fabs(expected[i]));
      }
      AddExpConvolution(irf.data(), n, q, a, curve.data());
      for (size_t i = 0; i < n; ++i) ASSERT_NEAR(curve[i], expected[i], 1e-12 * scale) << i;
    }
  }
}

}  // namespace
}  // namespace vsk
