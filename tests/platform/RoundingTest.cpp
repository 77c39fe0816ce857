/*
 * Checks the rounding of a double to a 32-bit integer, including ties, values beyond the range and
 * NaN, which gives 0.
 */
#include "platform/Rounding.h"

#include <gtest/gtest.h>

#include <limits>

namespace vsk {
namespace {

TEST(RoundToInt32, HalvesGoToTheEvenNeighbourAndLimitsSaturate) {
  struct TCase {
    double Value;
    int32_t Expected;
  };
  // 0.49999999999999994 catches rounding done by adding 0.5 and cutting off: in double arithmetic
  // that sum is already 1.0, so the result would be 1.
  const TCase cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {-0.5, 0},
      {-1.5, -2},
      {127.5, 128},
      {127.49999999999997, 127},
      {254.5, 254},
      {0.49999999999999994, 0},
      {-2.7, -3},
      {2147483646.5, 2147483646},
      {2147483647.0, 2147483647},
      {1e300, 2147483647},
      {-2147483648.0, -2147483647 - 1},
      {-1e300, -2147483647 - 1},
      {std::numeric_limits<double>::infinity(), 2147483647},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const TCase& c : cases) EXPECT_EQ(RoundToInt32(c.Value), c.Expected) << c.Value;
}

}  // namespace
}  // namespace vsk
