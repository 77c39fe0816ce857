#pragma once
// What the bounds of the tests' statistical checks take: the quantiles that say how many standard
// errors a figure may stand from what it is compared with, so that a sound program fails the check
// in a stated share of runs (two-sided: the bound z with P(|X| > z) = Share), and the check of a
// figure against a goal that is no statistics of the run.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <numbers>
#include <random>
#include <string>

namespace vsk::test {

// P(|T| > t) of Student's t of `Df` degrees of freedom (a whole number, at least 1), in closed form
// (Abramowitz and Stegun 26.7.3 and 26.7.4) with θ = atan(t / sqrt(Df)).
inline double StudentTail(double T, int Df) {
  const double theta = std::atan(std::abs(T) / std::sqrt(static_cast<double>(Df))), c = std::cos(theta),
               s = std::sin(theta);
  double inside = 0;
  if (Df % 2 == 0) {
    double term = 1, sum = 1;
    for (int k = 2; k <= Df - 2; k += 2) sum += (term *= c * c * (k - 1) / k);
    inside = s * sum;
  } else {
    double sum = 0;
    if (Df > 1) {
      double term = c;
      sum = c;
      for (int k = 3; k <= Df - 2; k += 2) sum += (term *= c * c * (k - 1) / k);
    }
    inside = 2 / std::numbers::pi * (theta + s * sum);
  }
  return 1 - inside;
}

// The t with P(|T| > t) = Share, by bisection.
inline double StudentQuantile(double Share, int Df) {
  double low = 0, high = 1e7;
  for (int i = 0; i < 200; ++i) {
    const double mid = (low + high) / 2;
    (StudentTail(mid, Df) > Share ? low : high) = mid;
  }
  return (low + high) / 2;
}

// The z with P(|Z| > z) = Share for the standard normal.
inline double NormalQuantile(double Share) {
  double low = 0, high = 40;
  for (int i = 0; i < 200; ++i) {
    const double mid = (low + high) / 2;
    (std::erfc(mid / std::numbers::sqrt2) > Share ? low : high) = mid;
  }
  return (low + high) / 2;
}

// The fewest of N independent trials, each a success with probability P, that come up in no more
// than `Share` of runs: the smallest k with P(X ≥ k) ≤ Share for X binomial.
inline int BinomialUpperCount(int N, double P, double Share) {
  double tail = 1;  // P(X ≥ k)
  for (int k = 0; k <= N; ++k) {
    if (tail <= Share) return k;
    tail -= std::exp(std::lgamma(N + 1.0) - std::lgamma(k + 1.0) - std::lgamma(N - k + 1.0) +
                     k * std::log(P) + (N - k) * std::log1p(-P));
  }
  return N + 1;
}

// The counts that a Poisson source of `Mean` stays within in all but `Share` of runs: the
// narrowest Low and High with P(X < Low) and P(X > High) each at most Share / 2, exact where the
// normal's quantile would miss the skew of few counts.
struct CountBounds {
  int64_t Low, High;
};
inline CountBounds PoissonCountBounds(double Mean, double Share) {
  if (!(Mean > 0)) return {0, 0};
  const double reach = 12 * std::sqrt(Mean) + 20;  // beyond it the chances are below 1e-30
  const auto first = static_cast<int64_t>(std::max(0.0, std::floor(Mean - reach)));
  const auto last = static_cast<int64_t>(std::ceil(Mean + reach));
  const auto chance = [&](int64_t k) {
    const auto x = static_cast<double>(k);
    return std::exp(x * std::log(Mean) - Mean - std::lgamma(x + 1));
  };
  CountBounds b{first, last};
  double tail = 0;  // P(X > High)
  while (b.High > first && tail + chance(b.High) <= Share / 2) tail += chance(b.High--);
  tail = 0;  // P(X < Low)
  while (b.Low < last && tail + chance(b.Low) <= Share / 2) tail += chance(b.Low++);
  return b;
}

// The seeds of a statistical test's runs: fresh at every run of the test, so that the runs are
// independent draws (a fixed seed gives every run of a bench the same photons, and a bound that
// holds for independent draws says nothing of them), or those that VSK_TEST_SEED=<n> repeats. The
// test prints its seed, so that a failed run can be run again. Each Next gives the next run's.
class RunSeeds {
 public:
  RunSeeds() {
    const char* fixed = std::getenv("VSK_TEST_SEED");
    std::random_device device;
    FBase = fixed != nullptr && *fixed != 0 ? std::strtoull(fixed, nullptr, 10)
                                            : (static_cast<uint64_t>(device()) << 32 | device()) >> 1;
    std::cout << "[ SEED     ] VSK_TEST_SEED=" << FBase << " repeats this test's draws\n";
    ::testing::Test::RecordProperty("seed", std::to_string(FBase));
  }
  uint64_t Next() { return FBase + 0x9E3779B97F4A7C15ull * FCount++; }
  std::string NextText() { return std::to_string(Next()); }

 private:
  uint64_t FBase = 0, FCount = 0;
};

// A figure held to a goal that is the bench's, not the run's statistics (a planted value within a
// stated tolerance): the run must leave the figure's standard error well inside the goal, so that
// at `Quantile` standard errors (the share of runs a sound program may miss it in) it still lies
// within the goal; a run whose spread falls short says so rather than missing the goal now and
// then. Prints the figure, its standard error and the goal in units of it.
inline void ExpectWithinGoal(double Figure, double Planted, double Goal, double StdErr, double Quantile,
                             const std::string& What) {
  std::cout << "[ FIGURES  ] " << What << " " << Figure << " ± " << StdErr << " (the planted " << Planted
            << "), the goal at " << Goal / StdErr << " standard errors\n";
  EXPECT_LE(Quantile * StdErr, Goal) << "the run leaves " << What << " too wide a spread for its goal";
  EXPECT_NEAR(Figure, Planted, Goal) << What;
}

}  // namespace vsk::test
