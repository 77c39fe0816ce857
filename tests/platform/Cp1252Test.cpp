#include "platform/Cp1252.h"

#include <gtest/gtest.h>

namespace vsk {
namespace {

TEST(Cp1252, DecodesAndEncodesCharacteristicBytes) {
  struct Case {
    std::string ansi;
    std::string utf8;
  } cases[] = {
      {"abc", "abc"},
      {"\x80", "\xE2\x82\xAC"},  // euro sign
      {"\xB5m", "\xC2\xB5m"},    // micro sign
      {"\xE4\xF6\xFC", "\xC3\xA4\xC3\xB6\xC3\xBC"},
      {"\x96", "\xE2\x80\x93"},  // en dash
      {"\x81", "\xC2\x81"},      // undefined byte kept as its C1 control
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.ansi), c.utf8);
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.ansi);
  }
}

TEST(Cp1252, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Cp1252, UnmappableAndMalformedBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1252("\xE6\x97\xA5"), "?");        // CJK character
  EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");              // truncated sequence
  EXPECT_EQ(Utf8ToCp1252("\xF0\x9F\x98\x80x"), "?x");  // outside the BMP
  // Overlong forms of a character in the code page must not pass as that character (a zero
  // inside a text would end it early in a fixed array).
  EXPECT_EQ(Utf8ToCp1252("a\xC0\x80z"), "a?z");
  EXPECT_EQ(Utf8ToCp1252("\xC1\x81"), "?");
  EXPECT_EQ(Utf8ToCp1252("\xE0\x82\xAC"), "?");
}

TEST(Cp1252, FixedArraysAreBoundedBothWays) {
  char array[4];
  Utf8ToCp1252Array("abcdef", array, sizeof array);
  EXPECT_STREQ(array, "abc");
  const char full[4] = {'w', 'x', 'y', 'z'};  // fills the array, no terminating zero
  EXPECT_EQ(Cp1252ArrayToUtf8(full, sizeof full), "wxyz");
  const char shortText[4] = {'\xB5', 0, 'q', 'q'};
  EXPECT_EQ(Cp1252ArrayToUtf8(shortText, sizeof shortText), "\xC2\xB5");
}

}  // namespace
}  // namespace vsk
