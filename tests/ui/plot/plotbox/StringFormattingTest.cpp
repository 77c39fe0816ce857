// Names with sub- and superscripts: the segments of the mark-up with Greek letters, symbols and
// bracketed indices, their measured size, and how they are drawn along a turned baseline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/plot/plotbox/PlotBoxTest.h"
#include "ui/plot/plotbox/PlotBoxHelpers.h"
#include "ui/plot/plotbox/StringFormatting.h"

namespace vsk::scriptplot {
namespace {

using namespace vsk::scriptplot::test;

// Follows a marked-up name from text to pixels. ParseSubscripts splits it into segments of text,
// size factor and raised flag; TRichTextOut measures the segments and draws them within a
// rectangle, also turned. The parser is tested by a table of cases, the measuring against widths
// taken on the same canvas, and the drawing by the bounds of the painted pixels. The factor S
// scales both kinds of script, so a 14-point caption has scripts of 10 points.
constexpr float S = 0.7f;
constexpr TColor kInk = 0xA02000;

struct TParseCase {
  const char* Name;
  const char* Text;
  // Asks for HTML entities in place of Unicode characters, such as "&alpha;" for "α".
  bool Html;
  // Each segment is its text, its size factor and whether it is raised. Subscripts and
  // superscripts share the factor S, so the flag alone tells them apart.
  TSubscripts Segments;
};

class ParseSubscriptsCase : public ::testing::TestWithParam<TParseCase> {};

TEST_P(ParseSubscriptsCase, SplitsIntoSegments) {
  // Starts with an old segment, which the parser must remove rather than append to.
  TSubscripts segments = {{"left over", 1, true}};
  ParseSubscripts(GetParam().Text, segments, GetParam().Html);
  EXPECT_EQ(segments, GetParam().Segments);
}

// "_" starts a subscript, "^" a superscript and "|" a normal segment, so "10^6|s" gives "10", a
// raised "6" and "s". A name is looked up once its segment is trimmed, and must fill it: "alpha
// beta" stays as it is. Brackets around a whole number, signed or not, become a subscript without
// brackets; around other text they remain. Text before a mark or after a bracket gives a segment
// even when empty.
INSTANTIATE_TEST_SUITE_P(
    MarkUp, ParseSubscriptsCase,
    ::testing::Values(
        TParseCase{"Empty", "", false, {{"", 1, false}}},
        TParseCase{"GreekName", "alpha", false, {{"α", 1, false}}},
        TParseCase{"OnlyWholeSegmentsAreNames", "alpha beta", false, {{"alpha beta", 1, false}}},
        TParseCase{"GreekSubscript", "_alpha", false, {{"", 1, false}, {"α", S, false}}},
        TParseCase{"FinalSigmaAndCapital", "sigmaf_Omega", false, {{"ς", 1, false}, {"Ω", S, false}}},
        TParseCase{"TrimmedBeforeLookUp", " tau _1", false, {{"τ", 1, false}, {"1", S, false}}},
        TParseCase{"BracketedIndex", "x[2]", false, {{"x", 1, false}, {"2", S, false}, {"", 1, false}}},
        TParseCase{"BracketedUnitStays", "[ns]", false, {{"", 1, false}, {"[ns]", 1, false}, {"", 1, false}}},
        TParseCase{"EmptyBrackets", "[]", false, {{"", 1, false}, {" ", 1, false}, {"", 1, false}}},
        TParseCase{"SignedIndex", "[-3]", false, {{"", 1, false}, {"-3", S, false}, {"", 1, false}}},
        TParseCase{"IndexOfTwoDigits", "k[12]", false, {{"k", 1, false}, {"12", S, false}, {"", 1, false}}},
        TParseCase{"Superscript", "10^6|s", false, {{"10", 1, false}, {"6", S, true}, {"s", 1, false}}},
        TParseCase{"StackedIndices", "x^2_i", false, {{"x", 1, false}, {"2", S, true}, {"i", S, false}}},
        TParseCase{"Symbols",
                   "Perp|Par|UnitPercent",
                   false,
                   {{"⊥", 1, false}, {"||", 1, false}, {"×100%", 1, false}}},
        TParseCase{"HtmlLetter", "alpha", true, {{"&alpha;", 1, false}}},
        TParseCase{"HtmlDegrees", "T [°C]", true, {{"T", 1, false}, {"[&deg;C]", 1, false}, {"", 1, false}}},
        TParseCase{"UnicodeDegreesStay", "[°]", false, {{"", 1, false}, {"[°]", 1, false}, {"", 1, false}}}),
    [](const ::testing::TestParamInfo<TParseCase>& info) { return info.param.Name; });

// Small letters take positions 0 to 24, one more than the alphabet because of the final sigma at
// 17, and the 24 capitals take 25 to 48. Capitals have no final form, so Sigma directly follows
// Rho at 42.
TEST(GreekLetters, HoldTheSmallAndCapitalAlphabets) {
  EXPECT_STREQ(GreekLetters[0].Name, "alpha");
  EXPECT_STREQ(GreekLetters[17].Text, "ς");
  EXPECT_STREQ(GreekLetters[24].Html, "&omega;");
  EXPECT_STREQ(GreekLetters[25].Text, "Α");
  EXPECT_STREQ(GreekLetters[42].Name, "Sigma");  // after Rho, the unassigned U+03A2 skipped
  EXPECT_STREQ(GreekLetters[42].Text, "Σ");
  EXPECT_STREQ(GreekLetters[48].Html, "&Omega;");
}

// Provides a white image with a painter and a plot canvas on it, set to 14 points, and a helper
// that measures plain text as a reference for the rich text.
class RichText : public ::testing::Test {
 protected:
  RichText() : Image(WhiteImage(300, 200)), Painter(&Image), Canvas(Painter) { Canvas.SetFont(DejaVu(14)); }
  // Measures at another size and puts the old one back, so that calls can be mixed freely with
  // measuring and drawing at 14 points.
  int32_t Width(const char* text, int size) {
    const int32_t old = Canvas.FontSize();
    Canvas.SetFontSize(size);
    const int32_t w = TW(Canvas, text);
    Canvas.SetFontSize(old);
    return w;
  }
  // The order of these three members matters: the painter needs the image and the canvas the
  // painter, and on destruction the painter goes before the image it paints on.
  QImage Image;
  QPainter Painter;
  TCanvas Canvas;
};

TEST_F(RichText, MeasuresEachSegmentWithAMargin) {
  TRichTextOut rich;
  rich.SetCaption("");
  int32_t w = 0, h = 0;
  rich.GetSize(Canvas, w, h);
  // An empty caption still has one empty segment, and each segment adds 3 pixels to its text
  // width: 0 + 3.
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, TH(Canvas, "|") - 1);
  rich.SetCaption("ab_cd");
  // The subscript is measured at 10 points, 14 * 0.7 = 9.8 rounded. Both segments bring their
  // margin of 3.
  EXPECT_EQ(rich.GetSize(Canvas), (TRect{0, 0, Width("ab", 14) + 3 + Width("cd", 10) + 3, h}));
  EXPECT_EQ(rich.AutoWidth(), Width("ab", 14) + 3 + Width("cd", 10) + 3);
  // Measuring the subscript changes the canvas font for a while; the caller must get its own size
  // back.
  EXPECT_EQ(Canvas.FontSize(), 14);
}

TEST_F(RichText, StacksASubscriptUnderTheSuperscriptBeforeIt) {
  TRichTextOut rich;
  int32_t w = 0, h = 0;
  const int32_t x = Width("x", 14) + 3;
  rich.SetCaption("x^2_iii");
  rich.GetSize(Canvas, w, h);
  // A subscript right after a superscript shares its place, so the pair counts once, with the
  // wider of the two texts and a single margin. The second caption has the longer text on top, so
  // that either one may decide the width.
  EXPECT_EQ(w, x + std::max(Width("2", 10), Width("iii", 10)) + 3);
  rich.SetCaption("x^222_i");
  rich.GetSize(Canvas, w, h);
  EXPECT_EQ(w, x + std::max(Width("222", 10), Width("i", 10)) + 3);
}

TEST_F(RichText, DrawsSuperscriptsRaisedAndSubscriptsOnTheBaseline) {
  TRichTextOut rich;
  const TRect r{10, 40, 290, 80};
  // Lies inside the margin behind the base letters: the rectangle starts at 10, the text follows,
  // and one pixel more keeps the last base column on the left side.
  const int32_t split = 10 + Width("MM", 14) + 1;
  rich.SetCaption("MM^MM");
  rich.Draw(Canvas, r, taLeftJustify, kInk, 0);
  const TRect r2{10, 120, 290, 160};
  rich.SetCaption("MM_MM");
  rich.Draw(Canvas, r2, taLeftJustify, kInk, 0);
  // The painter has to finish before the image is saved and examined.
  Painter.end();
  SaveRender(Image, "plotbox_richtext_scripts");
  // The wide tolerance also catches pixels at the letter edges that are blended with the white
  // ground.
  auto ink = [](TColor p) { return vsk::test::Near(p, kInk, 40); };
  const QRect all = BoundsOf(Image, ink);
  // Cuts base and script apart at the split. Both pieces begin at row 0, so their tops can be
  // compared directly; the second caption below uses rows from 100 in the same way.
  const QRect base1 = BoundsOf(Image.copy(0, 0, split, 100), ink);
  const QRect high = BoundsOf(Image.copy(split, 0, 300 - split, 100), ink);
  ASSERT_FALSE(base1.isNull() || high.isNull());
  EXPECT_LT(high.top(), base1.top());        // raised
  // Base and script are the same letters, so a difference in height comes from the font size
  // alone.
  EXPECT_LT(high.height(), base1.height());  // smaller
  const QRect base2 = BoundsOf(Image.copy(0, 100, split, 100), ink);
  const QRect low = BoundsOf(Image.copy(split, 100, 300 - split, 100), ink);
  EXPECT_GT(low.top(), base2.top());
  // The letter M has no part below the baseline, so equal bottoms mean a shared baseline; one
  // pixel is left for rounding.
  EXPECT_NEAR(low.bottom(), base2.bottom(), 1);  // on the baseline
  EXPECT_GE(all.left(), 10);
}

TEST_F(RichText, UpwardCaptionStartsAtTheBottomLeftCorner) {
  TRichTextOut rich;
  rich.SetCaption("Wavelength");
  const TRect r{100, 20, 130, 180};
  // At 90 degrees the text runs upwards, so left-justified means starting at the bottom edge, here
  // y = 180.
  rich.Draw(Canvas, r, taLeftJustify, kInk, 90);
  Painter.end();
  SaveRender(Image, "plotbox_richtext_upward");
  const QRect b = BoundsOf(Image, [](TColor p) { return p != clWhite; });
  ASSERT_FALSE(b.isNull());
  // Ten letters in a row are far longer than one is high, so this fails if the caption is drawn
  // level.
  EXPECT_GT(b.height(), 3 * b.width());  // runs upwards
  EXPECT_GE(b.left(), 100);
  EXPECT_LE(b.right(), 100 + TH(Canvas, "|"));
  EXPECT_GE(b.bottom(), 180 - 4);  // starts at the bottom
  EXPECT_LE(b.bottom(), 180);
  EXPECT_GE(b.top(), 20);
}

TEST_F(RichText, IsClippedToItsRectangle) {
  TRichTextOut rich;
  rich.SetCaption("Clipped caption text");
  rich.Draw(Canvas, TRect{20, 20, 80, 50}, taLeftJustify, kInk, 0);
  Painter.end();
  const QRect b = BoundsOf(Image, [](TColor p) { return p != clWhite; });
  // The rectangle from 20 to 80 and 20 to 50 is 60 by 30 pixels, so the last painted pixel may be
  // at (79, 49).
  EXPECT_TRUE(QRect(20, 20, 60, 30).contains(b))
      << b.x() << "," << b.y() << " " << b.width() << "x" << b.height();
}

TEST_F(RichText, CentredAndRightAlignedCaptionsShareTheirRectangle) {
  TRichTextOut rich;
  rich.SetCaption("Mid");
  rich.Draw(Canvas, TRect{0, 10, 300, 40}, taCenter, kInk, 0);
  rich.Draw(Canvas, TRect{0, 100, 300, 130}, taRightJustify, kInk, 0);
  Painter.end();
  // Each piece keeps the full width of the image, so its x positions are still those of the
  // rectangle.
  const QRect centred = BoundsOf(Image.copy(0, 0, 300, 60), [](TColor p) { return p != clWhite; });
  const QRect right = BoundsOf(Image.copy(0, 90, 300, 60), [](TColor p) { return p != clWhite; });
  EXPECT_NEAR(centred.center().x(), 150, 4);
  EXPECT_GT(right.left(), 250);
  EXPECT_LE(right.right(), 300);
}

TEST_F(RichText, RotOutIsClippedToItsRectangle) {
  Canvas.SetFontColor(kInk);
  // The text starts at (50, 150) and runs upwards, with 90 pixels to go before the upper edge at
  // 60.
  RotOut(Canvas, 50, 150, TRect{40, 60, 80, 160}, 90, "Turned text far too long");
  Painter.end();
  const QRect b = BoundsOf(Image, [](TColor p) { return p != clWhite; });
  ASSERT_FALSE(b.isNull());
  EXPECT_TRUE(QRect(40, 60, 40, 100).contains(b));
  // Without this check a short text would pass as well: touching row 60 shows that the text
  // reached the edge and was cut there.
  EXPECT_EQ(b.top(), 60);  // cut at the top of the rectangle
}

}  // namespace
}  // namespace vsk::scriptplot
