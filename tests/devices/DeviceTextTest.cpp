/*
 * Checks the exact text of stateless helpers that format a number, name an exception's class and
 * spell a bool.
 */
#include "devices/DeviceText.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vsk {
namespace {

TEST(DeviceText, FloatToStrG) {
  // Small values stay in fixed notation at -0.000015 but take an exponent at -1.5E-6.
  struct Case {
    double value;
    const char* text;
  } cases[] = {{40, "40"},     {0.25, "0.25"}, {-1.5e-5, "-0.000015"}, {-1.5e-6, "-1.5E-6"},
               {1e20, "1E20"}, {0, "0"},       {2.5e-8, "2.5E-8"}};
  for (const Case& c : cases) EXPECT_EQ(FloatToStrG(c.value), c.text) << c.value;
}

TEST(DeviceText, ExceptionClassName) {
  EXPECT_EQ(ExceptionClassName(std::runtime_error("x")), "std::runtime_error");
  EXPECT_STREQ(BoolToStr(true), "True");
  EXPECT_STREQ(BoolToStr(false), "False");
}

}  // namespace
}  // namespace vsk
