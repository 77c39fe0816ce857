#pragma once
// What the bounds of the tests' statistical checks take: the quantiles that say how many standard
// errors a figure may stand from what it is compared with, so that a sound program fails the check
// in a stated share of runs (two-sided: the bound z with P(|X| > z) = Share), and the check of a
// figure against a goal that is no statistics of the run.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <numbers>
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
