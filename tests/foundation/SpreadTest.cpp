// The quantiles and counts that the statistical checks of the whole runs take their bounds from,
// against the published tables.
#include "tests/foundation/Spread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vsk::test {
namespace {

TEST(Spread, StudentsQuantilesAndTailsAreThoseOfTheTables) {
  struct TCase {
    double Share;
    int Df;
    double T;  // two-sided: P(|T| > t) = Share
  };
  for (const TCase& c : {TCase{0.05, 1, 12.706}, {0.05, 10, 2.228}, {0.05, 30, 2.042}, {0.01, 5, 4.032},
                         {0.001, 2, 31.599}, {0.001, 20, 3.850}, {0.001, 29, 3.659}}) {
    EXPECT_NEAR(StudentQuantile(c.Share, c.Df), c.T, 5e-4 * c.T) << c.Share << " at " << c.Df;
    EXPECT_NEAR(StudentTail(c.T, c.Df), c.Share, 3e-3 * c.Share) << c.T << " at " << c.Df;
  }
  // Many degrees of freedom approach the normal's, as its first correction says: z + (z³ + z) / 4ν.
  const double z = NormalQuantile(1e-5);
  EXPECT_NEAR(StudentQuantile(1e-5, 2000), z + (z * z * z + z) / 8000, 1e-4);
}

TEST(Spread, NormalQuantilesAreThoseOfTheTables) {
  EXPECT_NEAR(NormalQuantile(0.05), 1.95996, 1e-5);
  EXPECT_NEAR(NormalQuantile(0.001), 3.29053, 1e-5);
  EXPECT_NEAR(NormalQuantile(1e-5), 4.41717, 1e-5);
}

// The smallest count that N trials of P reach in no more than the share of runs, against the
// binomial's sums by hand (ten coin flips: 9 or more in 11 / 1024 of runs, 10 in 1 / 1024).
TEST(Spread, TheBinomialCountIsTheFirstWhoseTailLiesWithinTheShare) {
  struct TCase {
    int N;
    double P, Share;
    int Count;
  };
  const double beyondThree = std::erfc(3 / std::numbers::sqrt2);
  for (const TCase& c : {TCase{10, 0.5, 0.05, 9}, {10, 0.5, 11.0 / 1024 + 1e-9, 9}, {10, 0.5, 0.0107, 10},
                         {10, 0.5, 1.0 / 1024 - 1e-9, 11}, {10, 0.5, 1, 0}, {408, beyondThree, 5e-5, 8},
                         {50, beyondThree, 5e-5, 4}})
    EXPECT_EQ(BinomialUpperCount(c.N, c.P, c.Share), c.Count) << c.N << " of " << c.P << " at " << c.Share;
}

// The Poisson counts that a share of runs leaves out, against exact sums of the chances (rational
// arithmetic of 80 digits): few counts lie lopsided about their mean (Poisson(20) at 1 in 40,000
// reaches 41 but not down to 0, where the normal's quantile would give 1 and 39), many within the
// normal's.
TEST(Spread, PoissonCountBoundsAreTheExactSums) {
  struct TCase {
    double Mean, Share;
    int64_t Low, High;
  };
  for (const TCase& c : {TCase{3, 1e-4, 0, 12}, {20, 2.5e-5, 4, 41}, {20, 1e-4, 5, 40}, {1000, 1e-4, 879, 1125},
                         {10020, 2.5e-5, 9601, 10445}}) {
    const CountBounds b = PoissonCountBounds(c.Mean, c.Share);
    EXPECT_EQ(b.Low, c.Low) << c.Mean << " at " << c.Share;
    EXPECT_EQ(b.High, c.High) << c.Mean << " at " << c.Share;
  }
  EXPECT_EQ(PoissonCountBounds(0, 1e-4).High, 0);
}

}  // namespace
}  // namespace vsk::test
