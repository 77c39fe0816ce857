// The size of the parameter pop-up from its page's text, SVG picture and indent.

#include <gtest/gtest.h>

#include <string>

#include "help/PopupSizing.h"

namespace vsk {
namespace {

// Every character 10 pixels wide, lines 16 pixels high.
int32_t TenEach(std::string_view text) {
  // With this measure the expected sizes can be worked out by hand: ten characters are 100 pixels,
  // sixty are 600.
  return static_cast<int32_t>(text.size()) * 10;
}
constexpr int32_t kH = 16;

TEST(PopupSizing, ContentSizeTable) {
  const std::string ten(10, 'x'), sixty(60, 'x');
  struct TCase {
    const char* Name;
    std::string Text, Markup;
    int32_t Width, Height;
  };
  // The width is the text, cut at 500 pixels, plus the indent (10 by default) and a picture's
  // width: 60 characters measure 600, so 500 + 10 = 510. The height is the lines plus half a line,
  // or the picture plus half a line if that is taller: 8 + 90 = 98. Two lines of which one is too
  // wide count as three, but a single wide line stays one. An empty page still gets the height of
  // one line.
  const TCase cases[] = {
      {"three lines of 100 pixels", ten + "\r\n" + ten + "\r\n" + ten, "<p>", 110, 3 * kH + kH / 2},
      {"one line wider than 500 pixels", sixty, "<p>", 510, kH + kH / 2},
      {"one line with an indent", sixty, "<p style=\"padding-left: 30px\">", 530, kH + kH / 2},
      {"wide lines add lines", sixty + "\r\n" + ten, "", 510, (1 + 1 + 1) * kH + kH / 2},
      {"a picture taller than the text", ten, "<svg width=\"1\" viewBox=\"0 0 120 90\"><g/></svg>",
       100 + 120 + 10, kH / 2 + 90},
      {"a picture lower than the text", ten + "\r\n" + ten, "<svg viewBox=\"0 0 20 5\">", 100 + 20 + 10,
       2 * kH + kH / 2},
      {"a viewBox outside the svg tag is not read", ten, "<svg width=\"3\"><rect viewBox=\"0 0 120 90\"/>",
       110, kH + kH / 2},
      {"an unreadable viewBox", ten, "<svg viewBox=\"0 0 x y\">", 110, kH + kH / 2},
      {"empty page", "", "", 10, kH + kH / 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPopupContentSize size = PopupContentSize(c.Text, c.Markup, TenEach, kH);
    EXPECT_EQ(size.Width, c.Width);
    EXPECT_EQ(size.Height, c.Height);
  }
}

TEST(PopupSizing, PictureAndIndentReadings) {
  EXPECT_EQ(PopupPictureSize("<svg viewBox=\"0 0 12 34\">").Width, 12);
  EXPECT_EQ(PopupPictureSize("<svg viewBox=\"0 0 12 34\">").Height, 34);
  EXPECT_EQ(PopupPictureSize("<svg viewBox=\"0 0 12\">").Width, 12);  // the part already read
  EXPECT_EQ(PopupPictureSize("<svg viewBox=\"0 0 12\">").Height, 0);
  EXPECT_EQ(PopupPictureSize("<svg viewBox=\"0").Width, 0);
  EXPECT_EQ(PopupIndent("padding-left:25px"), 25);
  // Fractions are rounded, 12.6 to 13. A value that is no number, or has no "px" after it, gives
  // the default 10.
  EXPECT_EQ(PopupIndent("padding-left: 12.6px"), 13);
  EXPECT_EQ(PopupIndent("padding-left: wide px"), 10);
  EXPECT_EQ(PopupIndent("padding-left: 25"), 10);
  EXPECT_EQ(PopupIndent(""), 10);
}

}  // namespace
}  // namespace vsk
