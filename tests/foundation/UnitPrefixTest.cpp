/*
 * Runs one check over a table of prefixes, comparing the factor, letter and power of ten that
 * three lookups give for the same value.
 */
#include <gtest/gtest.h>

#include "foundation/UnitPrefix.h"

namespace vsk {
namespace {

struct TPrefixCase {
  TPrefix Prefix;
  double Factor;
  const char* Letter;
  const char* PowerOfTen;
};

class UnitPrefix : public ::testing::TestWithParam<TPrefixCase> {};

TEST_P(UnitPrefix, HasItsFactorLetterAndPower) {
  const TPrefixCase& c = GetParam();
  // Compared exactly, so a factor must be the very double of its literal, not a product that is
  // off by a rounding.
  EXPECT_EQ(PrefixFactor(c.Prefix), c.Factor);
  // Compares characters, not pointers; no prefix must give an empty string, as a null pointer
  // would fail against "".
  EXPECT_STREQ(PrefixLetter(c.Prefix), c.Letter);
  EXPECT_STREQ(PrefixPowerOfTen(c.Prefix), c.PowerOfTen);
}

// The enumerator's number makes each test name unique, so a prefix listed twice would clash.
INSTANTIATE_TEST_SUITE_P(
    All, UnitPrefix,
    ::testing::Values(TPrefixCase{pfPico, 1e-12, "p", "10^-12"}, TPrefixCase{pfNano, 1e-9, "n", "10^-9"},
                      TPrefixCase{pfMikro, 1e-6, "\u00B5", "10^-6"}, TPrefixCase{pfMilli, 1e-3, "m", "10^-3"},
                      TPrefixCase{pfNone, 1, "", ""}, TPrefixCase{pfKilo, 1e3, "k", "10^3"},
                      TPrefixCase{pfMega, 1e6, "M", "10^6"}, TPrefixCase{pfGiga, 1e9, "G", "10^9"},
                      TPrefixCase{pfTera, 1e12, "T", "10^12"}, TPrefixCase{pfPeta, 1e15, "P", "10^15"},
                      TPrefixCase{pfExa, 1e18, "E", "10^18"},
                      // a value read from outside the list counts as no prefix
                      TPrefixCase{static_cast<TPrefix>(42), 1, "", ""}),
    [](const auto& info) { return "Prefix" + std::to_string(static_cast<int>(info.param.Prefix)); });

}  // namespace
}  // namespace vsk
