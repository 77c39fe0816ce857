/*
 * Checks both directions of an options list kept as text: one line is parsed into a type, a
 * caption and a starting value, and a list of results is read back by caption as bool, int or
 * variant. The two tests share no state. Each case must also show what a wrong line or an unknown
 * caption gives.
 */
#include "foundation/OptionsResults.h"

#include <gtest/gtest.h>

namespace vsk {
namespace {

// Only the first two separators split a line, so "i_3_with_underscores" gives 3 and keeps the
// underscores of its caption. Fields that the type does not use must stay false or 0.
TEST(ParseOptionLine, Lines) {
  struct Case {
    const char* line;
    TOptionType type;
    const char* caption;
    bool checked;
    int32_t intValue;
    double floatValue;
  } cases[] = {{"b_t_Curves", otBool, "Curves", true, 0, 0},
               {"b_f_Header", otBool, "Header", false, 0, 0},
               {"b-x-Other separators", otBool, "Other separators", false, 0, 0},
               {"b_t_", otBool, "", true, 0, 0},
               {"i_42_Count", otInt, "Count", false, 42, 0},
               {"i_-5_Offset", otInt, "Offset", false, -5, 0},
               {"i_3_with_underscores", otInt, "with_underscores", false, 3, 0},
               {"f_2.5_Gain", otFloat, "Gain", false, 0, 2.5},
               {"f_1e-3_Tiny", otFloat, "Tiny", false, 0, 1e-3}};
  for (const Case& c : cases) {
    const std::optional<TOptionLine> o = ParseOptionLine(c.line);
    ASSERT_TRUE(o) << c.line;
    EXPECT_EQ(o->Type, c.type) << c.line;
    EXPECT_EQ(o->Caption, c.caption) << c.line;
    EXPECT_EQ(o->Checked, c.checked) << c.line;
    EXPECT_EQ(o->IntValue, c.intValue) << c.line;
    EXPECT_DOUBLE_EQ(o->FloatValue, c.floatValue) << c.line;
  }
}

// The value must be read to its end and fit int32_t: "4x" and 99999999999 both fail. "i_7" lacks
// the second separator, while an empty caption after it, as in "b_t_", is allowed.
TEST(ParseOptionLine, BadLinesSayWhy) {
  for (const char* line : {"", "x_1_Unknown", "i_4x_Bad", "i__Empty", "i_99999999999_Big", "f_abc_Bad",
                           "f_1,5_Comma", "f_nan_NaN", "i_7"}) {
    std::string error;
    EXPECT_FALSE(ParseOptionLine(line, &error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

TEST(OptionsValues, ByCaption) {
  TOptionsResults r = {{"Curves", otBool, true},       {"Count", otInt, qlonglong(7)}, {"Gain", otFloat, 2.5},
                       {"Count", otInt, qlonglong(9)}, {"Empty", otInt, QVariant()},   {"Odd", otFloat, 3.5}};
  EXPECT_TRUE(GetOptionsValueAsBool(r, "Curves"));
  EXPECT_EQ(GetOptionsValueAsInt(r, "Count"), 9);  // the last of equal captions
  EXPECT_DOUBLE_EQ(GetOptionsValueAsVar(r, "Gain").toDouble(), 2.5);
  EXPECT_EQ(GetOptionsValueAsInt(r, "Gain"), 2);  // halves to even
  // Truncation would give 3 here, and rounding halves up would give 3 for 2.5, so the two checks
  // together pin the rule.
  EXPECT_EQ(GetOptionsValueAsInt(r, "Odd"), 4);
  EXPECT_TRUE(GetOptionsValueAsBool(r, "Gain"));
  // Empty values and unknown captions read as 0 and false.
  EXPECT_EQ(GetOptionsValueAsInt(r, "Empty"), 0);
  EXPECT_FALSE(GetOptionsValueAsBool(r, "Empty"));
  EXPECT_EQ(GetOptionsValueAsVar(r, "Nothing"), QVariant(0));
  EXPECT_EQ(GetOptionsValueAsInt(r, "Nothing"), 0);
  EXPECT_FALSE(GetOptionsValueAsBool(r, "Nothing"));
  EXPECT_FALSE(GetOptionsValueAsBool(r, "curves"));  // exact captions only
}

}  // namespace
}  // namespace vsk
