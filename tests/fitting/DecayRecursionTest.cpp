// The decay kernels' component curve and its lifetime derivative, compiled here from the kernels'
// own source in single and in double precision, against the exact counts of every point worked
// out independently (each IRF point's share spread evenly over the point, the decay of every
// earlier excitation added, each pair of points integrated in closed form): on plain and
// smart-binned axes (also those whose last point is narrower than the ones before it), for short
// curves, for IRFs that reach every point, a few early ones, the last one or none, for lifetimes
// far below and above a point, and for periods of the window and longer.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "fitting/ExpConvolution.h"
#include "tests/fitting/ExactDecay.h"

namespace vsk {
namespace {

using test::Exact;

double Largest(const std::vector<double>& v) {
  double m = 1e-300;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

template <typename Real>
double Deviation(const std::vector<Real>& got, const std::vector<double>& exact) {
  double worst = 0;
  for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - exact[i]));
  return worst / Largest(exact);
}

std::vector<double> Repeat(std::initializer_list<std::pair<double, int>> runs) {
  std::vector<double> w;
  for (const auto& [width, count] : runs) w.insert(w.end(), static_cast<size_t>(count), width);
  return w;
}

struct TAxisCase {
  const char* Name;
  std::vector<double> Widths;
};

const std::vector<TAxisCase>& Axes() {
  static const std::vector<TAxisCase> axes = {
      {"256 unit bins", Repeat({{1, 256}})},
      {"700 unit bins", Repeat({{1, 700}})},
      {"128 smart bins of 10", Repeat({{40, 1}, {30, 1}, {10, 64}, {20, 20}, {40, 20}, {80, 22}})},
      {"smart bins", Repeat({{1, 70}, {2, 13}, {4, 9}, {8, 36}})},
      {"widths doubling at neighbouring points", Repeat({{1, 5}, {2, 1}, {4, 1}, {8, 1}, {16, 3}, {32, 6}})},
      {"3 points", Repeat({{1, 3}})},
      {"5 points", Repeat({{1, 5}})},
      {"a run of three after a doubling", Repeat({{1, 9}, {2, 3}, {4, 5}})},
      // The last point of a smart-binned axis ends at the decay's last count: it is often
      // narrower than the ones before it.
      {"a last point as narrow as the first", Repeat({{1, 501}, {2, 198}, {1, 1}})},
      {"a last point narrower than the tail", Repeat({{1, 40}, {2, 20}, {4, 30}, {3, 1}})},
      {"points of no width", Repeat({{0, 1}, {3, 1}, {1, 60}, {2, 7}, {1, 1}, {0, 5}})},
  };
  return axes;
}

// The IRF's reach: every point, a few early ones (the decay only falls after them, and before
// them the steady state's carried-over decay alone fills the points), the last point of some width
// alone, none.
enum TIRFReach : int { irEveryPoint, irEarlyPoints, irLastPoint, irNone };

// A Gaussian IRF early on the axis, with a long low tail so that every point takes part, or cut
// to the points of its reach.
std::vector<double> IRFOf(const std::vector<double>& width, TIRFReach reach = irEveryPoint) {
  const size_t n = width.size();
  std::vector<double> irf(n, 0.0);
  for (size_t i = 2; i < n; ++i) {
    const double peak = std::exp(-std::pow((static_cast<double>(i) - 5.3) / 1.7, 2) / 2);
    if (reach == irEveryPoint) irf[i] = width[i] * (peak + 1e-3 * std::sin(static_cast<double>(i)) + 1.1e-3);
    if (reach == irEarlyPoints && i <= 9) irf[i] = width[i] * peak;
  }
  if (reach == irLastPoint && n > 2) irf[n - 1] = width[n - 1];
  return irf;
}

TEST(DecayCounts, ThePointsHoldTheExactCountsOfARepeatedExcitation) {
  for (const TAxisCase& axis : Axes())
    for (const TIRFReach reach : {irEveryPoint, irEarlyPoints, irLastPoint, irNone}) {
      const size_t n = axis.Widths.size();
      const std::vector<double> irf = IRFOf(axis.Widths, reach);
      const std::vector<float> irfF(irf.begin(), irf.end()), widthF(axis.Widths.begin(), axis.Widths.end());
      double window = 0;
      for (double w : axis.Widths) window += w;
      const double unit = n > 2 && axis.Widths[2] > 0 ? axis.Widths[2] : 1;
      // The model drops a carried-over decay below 1e-9 of the IRF's sum: where the IRF's points
      // lie far from the window's start, that is what is left of it in double precision.
      const double exactD = reach == irEveryPoint ? 1e-11 : 1e-9,
                   slopeD = reach == irEveryPoint ? 1e-6 : 5e-6;
      for (double tau : {0.3, 2.0, 9.7, 47.0, 500.0, 1e5}) {
        for (double period : {0.0, 2.5 * window}) {
          SCOPED_TRACE(std::string(axis.Name) + ", IRF reach " + std::to_string(reach) + ", tau " +
                       std::to_string(tau) + ", period " + std::to_string(period));
          const std::vector<double> exact = Exact(irf, axis.Widths, tau * unit, period);
          const double a = 1234.5;
          std::vector<double> scaled(exact);
          for (double& v : scaled) v *= a;
          // Double precision: the exact counts but for rounding, added to the base times the width.
          std::vector<double> d(n, -1.0);
          tcspc_double::tcspc_component(irf.data(), axis.Widths.data(), static_cast<int>(n), period, a, tau,
                                        d.data(), false, 0.5, nullptr);
          for (size_t k = 0; k < n; ++k) d[k] -= 0.5 * axis.Widths[k];
          EXPECT_LE(Deviation(d, scaled), exactD);
          // Single precision, as the kernels compute it, added to what the curve holds: rounding
          // gathers over the chain of points (most for slow decays on long axes).
          std::vector<float> f(n, 2.0f);
          tcspc_float::tcspc_component(irfF.data(), widthF.data(), static_cast<int>(n),
                                       static_cast<float>(period), static_cast<float>(a),
                                       static_cast<float>(tau), f.data(), true, 0.0f, nullptr);
          for (float& v : f) v -= 2.0f;
          EXPECT_LE(Deviation(f, scaled), 5e-5);

          // The lifetime's derivative against the exact curves' central difference, with the curve
          // of unit amplitude from the same pass.
          const double h = 1e-4 * tau;
          const std::vector<double> up = Exact(irf, axis.Widths, (tau + h) * unit, period),
                                    down = Exact(irf, axis.Widths, (tau - h) * unit, period);
          std::vector<double> slope(n);
          for (size_t k = 0; k < n; ++k) slope[k] = a * (up[k] - down[k]) / (2 * h);
          std::vector<double> dd(n, -1.0), unitD(n, -1.0);
          tcspc_double::tcspc_component_dtau(irf.data(), axis.Widths.data(), static_cast<int>(n), period, a,
                                             tau, dd.data(), unitD.data(), nullptr);
          EXPECT_LE(Deviation(dd, slope), slopeD);
          EXPECT_LE(Deviation(unitD, exact), exactD);
          std::vector<float> df(n, -1.0f), unitF(n, -1.0f);
          tcspc_float::tcspc_component_dtau(irfF.data(), widthF.data(), static_cast<int>(n),
                                            static_cast<float>(period), static_cast<float>(a),
                                            static_cast<float>(tau), df.data(), unitF.data(), nullptr);
          EXPECT_LE(Deviation(df, slope), 5e-5);
          EXPECT_LE(Deviation(unitF, exact), 5e-5);

          // All three from one pass over an axis summarised once, as the pixel fit takes them: the
          // curve added to what it holds, the curve of unit amplitude and the derivative.
          const auto summary = tcspc_float::tcspc_axis(irfF.data(), widthF.data(), static_cast<int>(n));
          std::vector<float> sum(n, 2.0f), unitOne(n, -1.0f), derivOne(n, -1.0f);
          tcspc_float::tcspc_model_on(irfF.data(), widthF.data(), static_cast<int>(n), summary,
                                      static_cast<float>(period), static_cast<float>(tau), sum.data(),
                                      static_cast<float>(a), true, 0.0f, unitOne.data(), derivOne.data(),
                                      static_cast<float>(a), nullptr);
          for (float& v : sum) v -= 2.0f;
          EXPECT_LE(Deviation(sum, scaled), 5e-5);
          EXPECT_LE(Deviation(unitOne, exact), 5e-5);
          EXPECT_LE(Deviation(derivOne, slope), 5e-5);
        }
      }
    }
}

// An amplitude is the counts per unbinned bin at the decay's start: a long decay's counts add up
// to amplitude times lifetime over the period, and its steady state fills points 0 and 1 too,
// while a short one leaves them empty.
TEST(DecayCounts, TheAmplitudeIsTheCountsPerBinAtTheDecaysStart) {
  const std::vector<double> widths = Repeat({{40, 1}, {30, 1}, {10, 64}, {20, 20}, {40, 20}, {80, 22}});
  const size_t n = widths.size();
  std::vector<double> irf(n, 0.0);
  irf[10] = 0.25;
  irf[11] = 0.5;
  irf[12] = 0.25;
  double window = 0;
  for (double w : widths) window += w;
  for (double tau : {0.5, 30.0, 1e6}) {
    SCOPED_TRACE(tau);
    std::vector<double> curve(n, 0.0);
    tcspc_double::tcspc_component(irf.data(), widths.data(), static_cast<int>(n), 0.0, 3.0, tau, curve.data(),
                                  false, 0.0, nullptr);
    double sum = 0;
    for (double v : curve) sum += v;
    EXPECT_NEAR(sum, 3.0 * tau * 10, 1e-9 * sum);  // lifetimes in points of 10 bins
    if (tau > 1000) {
      // Far longer than the period: nearly even over it.
      EXPECT_NEAR(curve[0] / widths[0], sum / window, 1e-3 * sum / window);
    } else if (tau < 1) {
      EXPECT_LT(curve[0] + curve[1], 1e-12 * sum);
    }
  }
}

// The processor's convolution of equal bins is the same model, added to what the curve holds.
TEST(DecayCounts, TheProcessorsConvolutionIsTheModelOfEqualBins) {
  for (size_t n : {3u, 7u, 256u, 701u}) {
    for (double tau : {0.2, 3.0, 40.0, 2000.0}) {
      SCOPED_TRACE(std::to_string(n) + " bins, tau " + std::to_string(tau));
      const std::vector<double> widths(n, 1.0);
      std::vector<double> irf = IRFOf(widths), curve(n);
      for (size_t i = 0; i < n; ++i) curve[i] = 0.5 * static_cast<double>(i);
      AddExpConvolution(irf.data(), widths.data(), n, tau, 321.0, curve.data());
      const std::vector<double> exact = Exact(irf, widths, tau, 0);
      // The tests' one-pass model of equal bins (their fits' model) is the same.
      EXPECT_LE(Deviation(test::ExactEqualBins(irf, tau), exact), 1e-12);
      std::vector<double> expected(n);
      for (size_t i = 0; i < n; ++i) expected[i] = 0.5 * static_cast<double>(i) + 321.0 * exact[i];
      EXPECT_LE(Deviation(curve, expected), 1e-11);
    }
  }
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// The exact counts of a decay excited by a Gaussian pulse (half widths wl before and wr after
// its centre c, in unit bins from 0) over points [edges[k], edges[k + 1]), its earlier pulses
// ignored: the integral over each point of the exponential convolved with the pulse, from a fine
// quadrature of the pulse.
std::vector<double> GaussianPulseCounts(const std::vector<double>& edges, double c, double wl, double wr,
                                        double tau) {
  std::vector<double> counts(edges.size() - 1, 0.0);
  const double step = std::min(wl, wr) / 200;
  double mass = 0;
  // A pulse arriving at s puts tau (e^{-(a-s)/tau} - e^{-(b-s)/tau}) into a point [a, b) after it.
  for (double s = c - 8 * wl; s < c + 8 * wr; s += step) {
    const double x = s + step / 2;
    const double w = x < c ? wl : wr;
    const double p = std::exp(-0.5 * (x - c) * (x - c) / (w * w)) * step;
    mass += p;
    for (size_t k = 0; k + 1 < edges.size(); ++k) {
      const double a = std::max(edges[k], x), b = edges[k + 1];
      if (b <= a) continue;
      counts[k] += p * tau * (std::exp(-(a - x) / tau) - std::exp(-(b - x) / tau));
    }
  }
  for (double& v : counts) v /= mass;
  return counts;
}

// A modelled IRF as narrow as a point or two: spread evenly over each point it reaches, it would
// rise a point early and fall a point late; taken in the parts its shape gives each point, the
// model's counts are the exact counts of the Gaussian pulse, on plain and smart-binned axes, for
// one-sided and satellite-free pulses, short and long lifetimes, curve and lifetime derivative.
TEST(DecayShapedIRF, ANarrowModelledIRFGivesTheExactCountsOfItsPulse) {
  struct TCase {
    const char* Name;
    std::vector<double> Widths;
    double Centre, Left, Right, Tau;
  };
  const TCase cases[] = {
      {"unit points, a response of 0.64 points", Repeat({{1, 80}}), 20.3, 0.64, 0.64, 25.0},
      {"unit points, a short lifetime", Repeat({{1, 80}}), 20.3, 0.64, 0.64, 2.0},
      {"unit points, a lopsided response", Repeat({{1, 80}}), 20.7, 0.3, 1.2, 10.0},
      {"smart bins of 2, the response on the fine part", Repeat({{2, 40}, {4, 20}, {8, 10}}), 30.1, 0.7, 0.7, 12.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const size_t n = c.Widths.size();
    // Positions in unit bins with point 2 at 2, as the kernels take them.
    std::vector<double> edges = {0.0};
    for (size_t k = 0; k < n; ++k) edges.push_back(edges.back() + c.Widths[k] / c.Widths[2]);
    const float shape[5] = {static_cast<float>(c.Centre), static_cast<float>(c.Left), static_cast<float>(c.Right),
                            static_cast<float>(c.Centre), 0.0f};
    std::vector<float> widthF(c.Widths.begin(), c.Widths.end()), irfF(n, 0.0f);
    tcspc_float::calc_IRF_from_para(shape, widthF.data(), static_cast<int>(n), irfF.data());
    double sum = 0;
    for (float v : irfF) sum += v;
    std::vector<double> irf(n);
    for (size_t k = 0; k < n; ++k) irf[k] = irfF[k] / sum;
    // Lifetimes in unit bins; the counts of a decay of 1 per unbinned bin at its start, so times
    // the width of point 2; a period far longer than the window leaves the earlier pulses out.
    const double tau = c.Tau, unit = c.Widths[2], period = 1e9;
    std::vector<double> exact = GaussianPulseCounts(edges, c.Centre, c.Left, c.Right, tau);
    for (double& v : exact) v *= unit;
    std::vector<double> shaped(n), even(n), slope(n);
    tcspc_double::tcspc_component(irf.data(), c.Widths.data(), static_cast<int>(n), period, 1.0, tau,
                                  shaped.data(), false, 0.0, shape);
    tcspc_double::tcspc_component(irf.data(), c.Widths.data(), static_cast<int>(n), period, 1.0, tau,
                                  even.data(), false, 0.0, nullptr);
    // Within a tenth of the even spread's error (at most four parts a point).
    EXPECT_LE(Deviation(shaped, exact), 5e-3);
    EXPECT_GE(Deviation(even, exact), 10 * Deviation(shaped, exact));
    // The lifetime derivative against the shaped curves' central difference.
    const double h = 1e-5 * tau;
    std::vector<double> up(n), down(n), unitCurve(n);
    tcspc_double::tcspc_component(irf.data(), c.Widths.data(), static_cast<int>(n), period, 1.0, tau + h,
                                  up.data(), false, 0.0, shape);
    tcspc_double::tcspc_component(irf.data(), c.Widths.data(), static_cast<int>(n), period, 1.0, tau - h,
                                  down.data(), false, 0.0, shape);
    std::vector<double> numeric(n);
    for (size_t k = 0; k < n; ++k) numeric[k] = (up[k] - down[k]) / (2 * h);
    tcspc_double::tcspc_component_dtau(irf.data(), c.Widths.data(), static_cast<int>(n), period, 1.0, tau,
                                       slope.data(), unitCurve.data(), shape);
    EXPECT_LE(Deviation(slope, numeric), 1e-5);
    EXPECT_LE(Deviation(unitCurve, shaped), 1e-12);
    // Single precision, as the kernels compute it.
    std::vector<float> irfOne(irf.begin(), irf.end()), single(n);
    tcspc_float::tcspc_component(irfOne.data(), widthF.data(), static_cast<int>(n), static_cast<float>(period),
                                 1.0f, static_cast<float>(tau), single.data(), false, 0.0f, shape);
    EXPECT_LE(Deviation(single, exact), 5e-3);
  }
}

// The modelled IRF and its parts' fractions worked out once give every curve of its parameters
// bit for bit as the model working them out on its way does (the fit takes them once per
// parameter set), and a step of one width recomputes the shares of its side of the centre alone,
// to the same bits. An IRF in more parts than the model keeps is left to the model itself.
TEST(DecayShapedIRF, WorkedOutOnceTheIRFAndItsPartsGiveTheSameCurves) {
  struct TCase {
    const char* Name;
    std::vector<double> Widths;
    float Shape[5];
    bool AllKept;
  };
  const TCase cases[] = {
      {"unit points, a narrow response and its satellite", Repeat({{1, 128}}), {5.9f, 0.96f, 0.69f, 6.4f, 0.3f}, true},
      {"smart bins, a lopsided response", Repeat({{2, 40}, {4, 20}, {8, 10}}), {30.1f, 0.4f, 1.3f, 31.0f, 0.0f}, true},
      {"a long right width: more parts than kept", Repeat({{1, 300}}), {10.2f, 0.5f, 40.0f, 12.0f, 0.2f}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int n = static_cast<int>(c.Widths.size());
    const std::vector<float> width(c.Widths.begin(), c.Widths.end());
    std::vector<float> irf(static_cast<size_t>(n), 0.0f);
    tcspc_float::calc_IRF_from_para(c.Shape, width.data(), n, irf.data());
    // The IRF from its peak's and satellite's shares.
    const tcspc_float::TIrfPeaks k = tcspc_float::irf_peaks(c.Shape);
    std::vector<float> peak(static_cast<size_t>(n)), sat(static_cast<size_t>(n)), joined(static_cast<size_t>(n));
    tcspc_float::irf_peak_shares(width.data(), n, k.c, k.wl, k.wr, 0.0f, false, -1, peak.data());
    tcspc_float::irf_peak_shares(width.data(), n, k.cs, k.wm, k.wm, 0.0f, false, -1, sat.data());
    tcspc_float::irf_from_peaks(peak.data(), sat.data(), k.h, n, joined.data());
    EXPECT_EQ(joined, irf);
    // A step of either width: its side recomputed over the old shares is the full recompute.
    for (int side : {0, 1}) {
      const float wl = side == 0 ? k.wl * 1.01f : k.wl, wr = side == 1 ? k.wr * 1.01f : k.wr;
      std::vector<float> full(static_cast<size_t>(n)), part = peak;
      tcspc_float::irf_peak_shares(width.data(), n, k.c, wl, wr, 0.0f, false, -1, full.data());
      tcspc_float::irf_peak_shares(width.data(), n, k.c, wl, wr, 0.0f, false, side, part.data());
      EXPECT_EQ(std::vector<float>(part.begin() + 2, part.end()), std::vector<float>(full.begin() + 2, full.end()))
          << "side " << side;
    }
    const auto axis = tcspc_float::tcspc_axis(irf.data(), width.data(), n);
    std::vector<float> kept(TCSPC_IRF_KEPT);
    const int numKept = tcspc_float::tcspc_irf_kept(irf.data(), width.data(), n, axis, c.Shape, kept.data());
    EXPECT_EQ(numKept >= 0, c.AllKept);
    if (numKept < 0) continue;
    EXPECT_GT(numKept, 0);
    for (float tau : {0.4f, 3.0f, 60.0f}) {
      std::vector<float> onWay(static_cast<size_t>(n), 1.0f), given = onWay, slopeOnWay(static_cast<size_t>(n)),
                                                         slopeGiven(static_cast<size_t>(n));
      tcspc_float::tcspc_model_on(irf.data(), width.data(), n, axis, 0.0f, tau, onWay.data(), 2.5f, true, 0.0f,
                                  nullptr, slopeOnWay.data(), 1.5f, c.Shape);
      tcspc_float::tcspc_model_kept(irf.data(), width.data(), n, axis, 0.0f, tau, given.data(), 2.5f, true, 0.0f,
                                    nullptr, slopeGiven.data(), 1.5f, c.Shape, kept.data());
      EXPECT_EQ(given, onWay) << "tau " << tau;
      EXPECT_EQ(slopeGiven, slopeOnWay) << "tau " << tau;
    }
  }
}

// The curve of several components taken through the points together is the sum of each
// component's curve taken one after the other, to the bit, in single and in double precision: on
// plain and smart-binned axes, for a given IRF and for the modelled one (its parts' fractions
// given, worked out on the way, and more of them than are kept), with components of no lifetime
// (first and among the others), up to the most taken together and one more, for periods of the
// window and longer.
template <typename Real, typename Component, typename Curve>
void ExpectCurveIsTheSumOfItsComponents(Component component, Curve curve) {
  struct TShapeCase {
    const char* Name;
    std::vector<double> Widths;
    bool Modelled;
    float Shape[5];
  };
  const TShapeCase shapes[] = {
      {"unit points, a given IRF", Repeat({{1, 128}}), false, {}},
      {"smart bins, a given IRF", Repeat({{1, 70}, {2, 13}, {4, 9}, {8, 36}}), false, {}},
      {"unit points, a narrow modelled IRF and its satellite", Repeat({{1, 128}}), true, {5.9f, 0.96f, 0.69f, 6.4f, 0.3f}},
      {"smart bins, a lopsided modelled IRF", Repeat({{2, 40}, {4, 20}, {8, 10}}), true, {30.1f, 0.4f, 1.3f, 31.0f, 0.0f}},
      {"more parts than kept", Repeat({{1, 300}}), true, {10.2f, 0.5f, 40.0f, 12.0f, 0.2f}},
      {"3 points", Repeat({{1, 3}}), true, {2.2f, 0.3f, 0.5f, 2.4f, 0.1f}},
  };
  // Background, then amplitude and lifetime of each component.
  const std::vector<std::vector<Real>> parameters = {
      {Real(3), Real(1200), Real(2.5)},
      {Real(0.5), Real(800), Real(0.4), Real(300), Real(9.0)},
      {Real(1), Real(40), Real(0), Real(700), Real(3.1), Real(90), Real(-2), Real(20), Real(60)},
      {Real(0), Real(5), Real(0)},
      {Real(2), Real(100), Real(0.3), Real(90), Real(1.1), Real(80), Real(4), Real(70), Real(16), Real(60),
       Real(64), Real(50), Real(400)},
      {Real(2), Real(100), Real(0.3), Real(90), Real(1.1), Real(80), Real(4), Real(70), Real(16), Real(60),
       Real(64), Real(50), Real(400), Real(40), Real(7)},
  };
  for (const TShapeCase& c : shapes) {
    const int n = static_cast<int>(c.Widths.size());
    const std::vector<Real> width(c.Widths.begin(), c.Widths.end());
    std::vector<Real> irf(static_cast<size_t>(n), Real(0));
    const float* shape = c.Modelled ? c.Shape : nullptr;
    if (c.Modelled) {
      std::vector<float> widthF(c.Widths.begin(), c.Widths.end()), irfF(static_cast<size_t>(n), 0.0f);
      tcspc_float::calc_IRF_from_para(c.Shape, widthF.data(), n, irfF.data());
      irf.assign(irfF.begin(), irfF.end());
    } else {
      const std::vector<double> given = IRFOf(c.Widths);
      irf.assign(given.begin(), given.end());
    }
    const auto axis = [&] {
      if constexpr (std::is_same_v<Real, float>)
        return tcspc_float::tcspc_axis(irf.data(), width.data(), n);
      else
        return tcspc_double::tcspc_axis(irf.data(), width.data(), n);
    }();
    std::vector<Real> kept(TCSPC_IRF_KEPT, Real(0));
    int numKept = -1;
    if (c.Modelled) {
      if constexpr (std::is_same_v<Real, float>)
        numKept = tcspc_float::tcspc_irf_kept(irf.data(), width.data(), n, axis, shape, kept.data());
      else
        numKept = tcspc_double::tcspc_irf_kept(irf.data(), width.data(), n, axis, shape, kept.data());
    }
    for (const Real period : {Real(0), Real(3) * axis.window})
      for (const bool withKept : {false, true}) {
        if (withKept && numKept < 0) continue;
        const Real* given = withKept ? kept.data() : nullptr;
        for (const std::vector<Real>& par : parameters) {
          const int numExp = static_cast<int>(par.size() / 2);
          SCOPED_TRACE(std::string(c.Name) + ", " + std::to_string(numExp) + " components, period " +
                       std::to_string(period) + (withKept ? ", fractions given" : ""));
          std::vector<Real> one(static_cast<size_t>(n), Real(-1)), together(static_cast<size_t>(n), Real(-1));
          for (int e = 0; e < numExp; ++e)
            component(irf.data(), width.data(), n, axis, period, par[static_cast<size_t>(2 * e + 1)],
                      par[static_cast<size_t>(2 * e + 2)], one.data(), e > 0, par[0], shape, given);
          curve(irf.data(), width.data(), n, axis, period, par.data(), numExp, together.data(), shape, given);
          EXPECT_EQ(together, one);
        }
      }
  }
}

TEST(DecayCurve, ComponentsTakenTogetherGiveTheCurveOfEachInTurn) {
  {
    SCOPED_TRACE("single precision");
    ExpectCurveIsTheSumOfItsComponents<float>(
        [](auto... a) { tcspc_float::tcspc_component_kept(a...); },
        [](auto... a) { tcspc_float::tcspc_curve_kept(a...); });
  }
  {
    SCOPED_TRACE("double precision");
    ExpectCurveIsTheSumOfItsComponents<double>(
        [](auto... a) { tcspc_double::tcspc_component_kept(a...); },
        [](auto... a) { tcspc_double::tcspc_curve_kept(a...); });
  }
}

// The parts' fractions of a modelled IRF whose error functions come, where they are the same, from
// those of another parameter set are the fractions worked out alone, to the bit: for a step of
// each of its five parameters either way (as the fit's derivatives take them), for a set of no
// parameter in common, from one without a satellite, and where more parts than kept end the list.
TEST(DecayShapedIRF, ErrorFunctionsTakenFromANeighbouringSetGiveTheSameFractions) {
  struct TCase {
    const char* Name;
    std::vector<double> Widths;
    float Shape[5];
  };
  const TCase cases[] = {
      {"unit points, a narrow response and its satellite", Repeat({{1, 128}}), {5.9f, 0.96f, 0.69f, 6.4f, 0.3f}},
      {"smart bins, a lopsided response without satellite", Repeat({{2, 40}, {4, 20}, {8, 10}}), {30.1f, 0.4f, 1.3f, 31.0f, 0.0f}},
      {"smart bins, a wide response", Repeat({{1, 70}, {2, 13}, {4, 9}, {8, 36}}), {20.3f, 2.2f, 3.5f, 24.0f, 0.4f}},
      {"a long right width: more parts than kept", Repeat({{1, 300}}), {10.2f, 0.5f, 40.0f, 12.0f, 0.2f}},
  };
  using tcspc_float::TIrfBoundErfs;
  for (const TCase& c : cases) {
    const int n = static_cast<int>(c.Widths.size());
    const std::vector<float> width(c.Widths.begin(), c.Widths.end());
    // The fractions of a set worked out alone, and through another set's error functions.
    const auto alone = [&](const float* shape, std::vector<float>& kept) {
      std::vector<float> irf(static_cast<size_t>(n), 0.0f);
      tcspc_float::calc_IRF_from_para(shape, width.data(), n, irf.data());
      const auto axis = tcspc_float::tcspc_axis(irf.data(), width.data(), n);
      kept.assign(TCSPC_IRF_KEPT, -1.0f);
      return tcspc_float::tcspc_irf_kept(irf.data(), width.data(), n, axis, shape, kept.data());
    };
    const auto via = [&](const float* shape, const TIrfBoundErfs* from, TIrfBoundErfs* into,
                         std::vector<float>& kept) {
      std::vector<float> irf(static_cast<size_t>(n), 0.0f);
      tcspc_float::calc_IRF_from_para(shape, width.data(), n, irf.data());
      const auto axis = tcspc_float::tcspc_axis(irf.data(), width.data(), n);
      kept.assign(TCSPC_IRF_KEPT, -1.0f);
      return tcspc_float::tcspc_irf_kept_via(irf.data(), width.data(), n, axis, shape, kept.data(), from, into);
    };
    auto base = std::make_unique<TIrfBoundErfs>();
    std::vector<float> baseKept, check;
    const int numBase = via(c.Shape, nullptr, base.get(), baseKept);
    EXPECT_EQ(numBase, alone(c.Shape, check)) << c.Name;
    EXPECT_EQ(baseKept, check) << c.Name;
    EXPECT_GT(base->N, 0) << c.Name;
    std::vector<std::pair<std::string, std::array<float, 5>>> sets;
    for (int p = 0; p < 5; ++p)
      for (const float f : {1.01f, 0.99f}) {
        std::array<float, 5> q{c.Shape[0], c.Shape[1], c.Shape[2], c.Shape[3], c.Shape[4]};
        q[static_cast<size_t>(p)] = q[static_cast<size_t>(p)] == 0.0f ? 0.01f * f : q[static_cast<size_t>(p)] * f;
        sets.emplace_back("parameter " + std::to_string(p) + " times " + std::to_string(f), q);
      }
    sets.emplace_back("nothing in common", std::array<float, 5>{c.Shape[0] + 1.3f, c.Shape[1] * 1.2f,
                                                                c.Shape[2] * 0.8f, c.Shape[3] + 0.7f, 0.25f});
    for (const auto& [name, q] : sets) {
      SCOPED_TRACE(std::string(c.Name) + ", " + name);
      std::vector<float> got, expected;
      auto into = std::make_unique<TIrfBoundErfs>();
      const int numGot = via(q.data(), base.get(), into.get(), got);
      EXPECT_EQ(numGot, alone(q.data(), expected));
      EXPECT_EQ(got, expected);
      // The set's own error functions serve the next set in turn.
      std::vector<float> back;
      EXPECT_EQ(via(c.Shape, into.get(), nullptr, back), numBase);
      EXPECT_EQ(back, baseKept);
    }
  }
}

}  // namespace
}  // namespace vsk
