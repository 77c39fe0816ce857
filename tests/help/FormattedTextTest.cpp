// The formatted help text: markup laid out into lines for a width, and the link and anchor
// rectangles its drawing reports, checked against the test font's own measures.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>

#include "foundation/ColorHelper.h"
#include "foundation/draw/CanvasHelpers.h"
#include "help/EquationView.h"
#include "help/FormattedText.h"
#include "help/HelpTopics.h"

namespace vsk {
namespace {

// Lay gives this font to the painter both for Parse and for Draw. A pixel size, unlike a point
// size, does not depend on the resolution of the device.
QFont TextFont() {
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPixelSize(12);
  return f;
}
// The text measures in whole-pixel advances.
QFont MeasuredFont() {
  QFont f = TextFont();
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

// Turns a laid-out line into UTF-8, so that the tests can compare it with plain string literals.
// The size goes along, so no terminating zero is needed.
std::string Utf8(const std::u32string& s) {
  return QString::fromUcs4(s.data(), static_cast<qsizetype>(s.size())).toStdString();
}

// What one pass of parsing and drawing gave, copied out of the list so that a test can compare
// text, link rectangles, total height and pixels together.
struct TLaidOut {
  std::vector<std::string> Lines;
  TLinkRects Rects;
  int32_t MaxHgt = 0;
  QImage Image;
};

// Parses the markup and then draws it once on a black image. The list stays with the caller, who
// can look at its lines and entries afterwards or lay out another text with it. A margin below the
// width forces line breaks, and a margin of 1000 keeps the short texts here from wrapping.
TLaidOut Lay(TFormattedStringList& list, const std::string& text, int margin, int width = 400,
             int height = 300) {
  TLaidOut out;
  out.Image = QImage(width, height, QImage::Format_RGB32);
  // A new QImage holds undefined pixels. The colour and brightness tests count on black wherever
  // nothing was drawn.
  out.Image.fill(Qt::black);
  QPainter p(&out.Image);
  p.setFont(TextFont());
  p.setPen(ToQColor(clHelpTextColor()));
  // The margin has to be known before Parse, because that is where the lines are broken.
  list.SetRightMarginPos(margin);
  list.Parse(text, p, out.MaxHgt);
  // Parse works on the same painter, so font and pen are set again and Draw starts from a known
  // state whatever Parse selected in between.
  p.setFont(TextFont());
  p.setPen(ToQColor(clHelpTextColor()));
  list.Draw(p, QRect(0, 0, width, height), out.Rects);
  for (int32_t i = 0; i < list.Count(); ++i) out.Lines.push_back(Utf8(list.LineText(i)));
  return out;
}

// Gives each test a help folder of its own and an empty store of pictures and equations. Both are
// process-wide settings, so they are put back after the test as well.
class FormattedTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folders.
    Folder = std::filesystem::path(testing::TempDir()) / ("formatted_text_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Folder);
    SetHelpFolder(Folder.string());
    // Some tests compare the absolute numbers of files read and items held, so nothing from an
    // earlier test may be left in the store.
    AttribChangeItems().Clear();
  }
  void TearDown() override {
    AttribChangeItems().Clear();
    SetHelpFolder({});
    std::filesystem::remove_all(Folder);
  }
  std::filesystem::path Folder;
  QFontMetrics Metrics{MeasuredFont()};
};

// Lines and rectangles of markup, wide margin unless the case says otherwise.
struct TMarkupCase {
  const char* Name;
  std::string Text;
  int Margin;
  std::vector<std::string> Lines;
  // In the order of drawing. A heading's anchor is a target and its text carries the leading #,
  // while a link to another topic is no target.
  std::vector<std::pair<std::string, bool>> Rects;  // link text, is target
};

TEST_F(FormattedTextTest, MarkupGivesLinesAndRectangles) {
  const std::vector<TMarkupCase> cases = {
      {"redundant bold is text", "[b]A[b]B[/b]C", 1000, {"A[b]BC"}, {}},
      {"tag right behind a redundant one", "[b]A[b][/b]B", 1000, {"A[b]B"}, {}},
      {"sub and superscripts only in formulas", "a_b^c [e]x_i y^2 z w[/e]", 1000, {"a_b^c xiy2z\u00A0w"}, {}},
      {"line feed and ignored carriage return", "one\r\ntwo", 1000, {"one", "two"}, {}},
      {"escape words", "%alpha%perc%Omega", 1000, {"\u03B1%\u03A9"}, {}},
      {"link", "see [url]this page[/url=\"Other\"] now", 1000, {"see this page now"}, {{"Other", false}}},
      {"bare and quoted headings name the same anchor",
       "[h]One[/h=\"name\"]\n[h]Two[/h=name]",
       1000,
       {"One", "Two"},
       {{"#name", true}, {"#name", true}}},
      {"heading anchor with its own #", "[h]H[/h=\"#x\"]", 1000, {"H"}, {{"#x", true}}},
      {"tag without ] takes the rest but its last character",
       "go [url]x[/url=\"Target",
       1000,
       {"go x"},
       {{"Targe", false}}},
      {"list items start lines", "[ul][li]a[/li][li]b[/li][/ul]", 1000, {"", "a", "", "b", ""}, {}},
      {"empty text", "", 1000, {}, {}},
      {"blank-only text", " \r\n\t ", 1000, {}, {}},
  };
  // Each case gets a new list, and the trace names the case that failed.
  for (const TMarkupCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFormattedStringList list;
    const TLaidOut out = Lay(list, c.Text, c.Margin);
    EXPECT_EQ(out.Lines, c.Lines);
    // Only text and kind are compared here. The positions of the rectangles are checked in the
    // test of the wrapped link.
    std::vector<std::pair<std::string, bool>> rects;
    for (const TLinkRect& r : out.Rects) rects.emplace_back(r.LinkText, r.IsTarget);
    EXPECT_EQ(rects, c.Rects);
    // Text that gives no lines must also leave the total height at zero.
    if (c.Lines.empty()) {
      EXPECT_EQ(out.MaxHgt, 0);
    }
  }
}

// The first "[b]" opens bold and disappears. The second finds bold already on, so it is kept as
// three visible characters between two error switches, which draw it in red.
TEST_F(FormattedTextTest, RedundantBoldIsDrawnRedAndBold) {
  TFormattedStringList list;
  const TLaidOut out = Lay(list, "[b]AB[b]CD[/b]", 1000);
  ASSERT_EQ(out.Lines, std::vector<std::string>{"AB[b]CD"});
  // The entries of "[b]": an error switch, three characters in bold, the error switched off.
  const TFormattedString& line = list.Line(0);
  // The search starts at 1 because the entry before the bracket is read next. The loop has no
  // bound of its own and relies on the assertion above, which proved that the line contains a
  // bracket.
  int32_t k = 1;
  while (line.Item(k).Character != U'[') ++k;
  ASSERT_TRUE(line.Item(k - 1).AttribChange);
  EXPECT_EQ(line.Item(k - 1).AttribChange->Change(), htaError);
  EXPECT_EQ(line.Item(k - 1).AttribChange->OnOff(), ooOn);
  QFont bold = MeasuredFont();
  bold.setBold(true);
  const QFontMetrics boldMetrics(bold);
  EXPECT_EQ(line.Item(k).WidthInPixels, boldMetrics.horizontalAdvance(QChar('[')));
  // The bracket is at k, the letter at k + 1 and the closing bracket at k + 2, so the switch is at
  // k + 3 and "C" follows at k + 4.
  EXPECT_EQ(line.Item(k + 3).AttribChange->Change(), htaError);
  EXPECT_EQ(line.Item(k + 3).AttribChange->OnOff(), ooOff);
  // "CD" go on in bold.
  EXPECT_EQ(line.Item(k + 4).WidthInPixels, boldMetrics.horizontalAdvance(QChar('C')));
  // Red pixels only where the tag is drawn.
  const int x0 = line.Item(k).LinePosInPixels, x1 = line.Item(k + 3).LinePosInPixels;
  int redInside = 0, redOutside = 0;
  // The area covers the single line of 12 pixel text, and the thresholds also accept the darker
  // reds of smoothed edges. One pixel on either side of the tag counts neither as inside nor as
  // outside, since smoothing can spill over the border.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 120; ++x) {
      const QColor c = out.Image.pixelColor(x, y);
      if (c.red() > 150 && c.green() < 80 && c.blue() < 80) {
        if (x >= x0 && x < x1)
          ++redInside;
        else if (x < x0 - 1 || x > x1 + 1)
          ++redOutside;
      }
    }
  EXPECT_GT(redInside, 5);
  EXPECT_EQ(redOutside, 0);
}

TEST_F(FormattedTextTest, LinesBreakBehindTheirLastBlank) {
  // Margins are given in widths of "a", so the expected breaks follow from the font and not from
  // fixed pixel numbers.
  const int w = Metrics.horizontalAdvance(QChar('a'));
  {
    // No blank: the character that crossed the margin stays, the next one starts a line.
    TFormattedStringList list;
    // Three characters end at 3w, inside the margin of 3.5w. The fourth ends at 4w and crosses it
    // but stays, so the line holds four and the next one the remaining three.
    const TLaidOut out = Lay(list, "aaaaaaa", 3 * w + w / 2);
    EXPECT_EQ(out.Lines, (std::vector<std::string>{"aaaa", "aaa"}));
  }
  {
    TFormattedStringList list;
    // The whole text would end at 7w plus two blanks, past the margin of 7w. The break goes back
    // to the last blank, which stays at the end of the first line.
    const TLaidOut out = Lay(list, "aa aa aaa", 7 * w);
    EXPECT_EQ(out.Lines, (std::vector<std::string>{"aa aa ", "aaa"}));
    // Lines are stacked without a gap, and the total height ends at the bottom of the last one.
    EXPECT_EQ(list.Line(1).TopInPixels(), list.Line(0).HeightInPixels());
    EXPECT_EQ(out.MaxHgt, list.Line(1).TopInPixels() + list.Line(1).HeightInPixels());
  }
  {
    // List text wraps at the margin less the indent, so both end at the same place.
    TFormattedStringList list;
    list.SetSingleIndent(2 * w);
    // With an indent of 2w only 5w are left for the text. The third word would end at 6w plus two
    // blanks, so it moves to the next line.
    const TLaidOut out = Lay(list, "[ul][li]aa aa aa[/li][/ul]", 7 * w);
    EXPECT_EQ(out.Lines, (std::vector<std::string>{"", "aa aa ", "aa", ""}));
  }
}

TEST_F(FormattedTextTest, WrappedLinkGivesOneRectanglePerLine) {
  const int w = Metrics.horizontalAdvance(QChar('a'));
  TFormattedStringList list;
  // Up to the end of the second word the text needs 8w plus the "x" and two blanks. It breaks
  // inside the link at the blank between its words, and both parts must lead to the same topic.
  const TLaidOut out = Lay(list, "x [url]aaaa aaaa[/url=\"T\"] y", 8 * w);
  ASSERT_EQ(out.Lines, (std::vector<std::string>{"x aaaa ", "aaaa y"}));
  ASSERT_EQ(out.Rects.size(), 2u);
  for (const TLinkRect& r : out.Rects) EXPECT_EQ(r.LinkText, "T");
  const int blank = Metrics.horizontalAdvance(QChar(' '));
  const int x = Metrics.horizontalAdvance(QChar('x'));
  EXPECT_EQ(out.Rects[0].Rect.left(), x + blank);
  EXPECT_EQ(out.Rects[0].Rect.top(), list.Line(0).TopInPixels());
  // QRect::right() is left + width - 1, so the rectangle is one pixel wider than its text, here
  // the first word and the blank behind it. The checks with width() - 1 and height() - 1 take that
  // pixel off again.
  EXPECT_EQ(out.Rects[0].Rect.right(), x + blank + 4 * w + blank);
  EXPECT_EQ(out.Rects[1].Rect.left(), 0);
  EXPECT_EQ(out.Rects[1].Rect.top(), list.Line(1).TopInPixels());
  EXPECT_EQ(out.Rects[1].Rect.right(), 4 * w);
  EXPECT_EQ(out.Rects[1].Rect.height() - 1, Metrics.height());
}

// The numbering style follows the depth of numbered lists: digits, small letters, capitals, and
// then digits again at the fourth level. Each list counts its own items from the start.
TEST(BulletPoints, NestedListsNumberAndBullet) {
  TBulletPoint root;
  TBulletPoint* outer = root.New(bsNumbered);
  EXPECT_EQ(outer->New(bsItem)->GetBulletString(), "(1)");
  EXPECT_EQ(outer->New(bsItem)->GetBulletString(), "(2)");
  TBulletPoint* middle = outer->New(bsNumbered);
  EXPECT_EQ(middle->New(bsItem)->GetBulletString(), "(a)");
  EXPECT_EQ(middle->New(bsItem)->GetBulletString(), "(b)");
  TBulletPoint* inner = middle->New(bsNumbered);
  EXPECT_EQ(inner->New(bsItem)->GetBulletString(), "(A)");
  EXPECT_EQ(inner->New(bsNumbered)->New(bsItem)->GetBulletString(), "(1)");
  // The indent counts the lists around an item. The inner list is the third one below the root,
  // and the root itself has indent 0 and no bullet.
  EXPECT_EQ(inner->GetIndentMult(), 3);
  TBulletPoint* plain = root.New(bsPlain);
  EXPECT_EQ(plain->New(bsItem)->GetBulletString(), "   \xE2\x80\xA2");
  EXPECT_EQ(root.GetBulletString(), "");
  EXPECT_EQ(root.GetIndentMult(), 0);
}

TEST_F(FormattedTextTest, NestedListsIndentTheirLinesAndDrawTheirNumbers) {
  TFormattedStringList list;
  list.SetSingleIndent(30);
  const TLaidOut out = Lay(list, "[ol][li]a[/li][ol][li]b[/li][/ol][/ol]\nc", 1000);
  ASSERT_EQ(out.Lines, (std::vector<std::string>{"", "a", "", "b", "", "c"}));
  // Text pixels begin one indent in for "a", two for "b", none for "c"; the numbers sit one
  // indent to the left of their text.
  auto firstLit = [&](int line) {
    // Goes through the columns from the left and each column from top to bottom, so the first
    // bright pixel found is the leftmost one of that line. An unlit line gives -1, which is why
    // the lower bounds are checked as well.
    const int y0 = list.Line(line).TopInPixels(), y1 = y0 + list.Line(line).HeightInPixels();
    for (int x = 0; x < 200; ++x)
      for (int y = y0; y < y1; ++y)
        if (out.Image.pixelColor(x, y).lightness() > 60) return x;
    return -1;
  };
  EXPECT_GE(firstLit(1), 0);
  EXPECT_LT(firstLit(1), 30);  // "(1)" at 0
  EXPECT_GE(firstLit(3), 30);  // "(a)" at 30
  EXPECT_LT(firstLit(3), 60);
  EXPECT_GE(firstLit(5), 0);
  EXPECT_LT(firstLit(5), 5);  // "c" back at the margin
}

TEST_F(FormattedTextTest, PicturesAreReadOnceAndMeasured) {
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString((Folder / "p.bmp").string()), "BMP"));
  const int underscore = Metrics.horizontalAdvance(QChar('_'));
  // Every pass uses a new list, so a picture can be reused only through the shared store.
  for (int pass = 0; pass < 3; ++pass) {
    TFormattedStringList list;
    // The picture in its natural size, then scaled to a width of 10 characters, then a file that
    // does not exist with a width of 4 characters.
    const TLaidOut out = Lay(list, "[img=\"p.bmp\"]\n[img=\"p.bmp\"|10]\n[img=\"missing.bmp\"|4]", 1000);
    ASSERT_EQ(list.Count(), 3);
    const TFormattedCharacter& natural = list.Line(0).Item(1);
    EXPECT_EQ(natural.WidthInPixels, 40);
    // The height of a line of text is added below the picture's own 20 pixels.
    EXPECT_EQ(natural.HeightInPixels, 20 + Metrics.height());
    const TFormattedCharacter& scaled = list.Line(1).Item(1);
    EXPECT_EQ(scaled.WidthInPixels, 10 * underscore);
    // The picture is half as high as wide. With an underscore of 7 pixels it would be 70 wide and
    // 35 high, plus the text height.
    EXPECT_EQ(scaled.HeightInPixels, static_cast<int>(std::lround(0.5 * 10 * underscore)) + Metrics.height());
    const TFormattedCharacter& missing = list.Line(2).Item(1);
    // A missing picture keeps the width asked for, but only the text height is left of its height.
    EXPECT_EQ(missing.WidthInPixels, 4 * underscore);
    EXPECT_EQ(missing.HeightInPixels, Metrics.height());
    // Drawn centred in the rectangle's width.
    EXPECT_EQ(out.Image.pixelColor(200, 5), QColor(Qt::red));
    // A width of 40 centred in the 400 pixel image covers the columns 180 to 219, so column 179 is
    // just outside.
    EXPECT_NE(out.Image.pixelColor(200 - 21, 5), QColor(Qt::red));
  }
  // Six tags over the three passes name p.bmp, and it was read once. The two items are p.bmp and
  // the missing file, which is held too but not counted as read. The width in a tag makes no
  // further item.
  EXPECT_EQ(AttribChangeItems().FilesRead(), 1u);
  EXPECT_EQ(AttribChangeItems().Count(), 2u);
}

// A damaged topic's picture width (a number of characters past the integers' range) is held at
// the widest picture drawn, its height in the picture's proportion.
TEST_F(FormattedTextTest, APictureWiderThanAnyPageIsHeldAtTheWidest) {
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString((Folder / "p.bmp").string()), "BMP"));
  TFormattedStringList list;
  // Even at 4 pixels per character the width would be 2643750924, more than a 32-bit signed
  // integer can hold (2147483647).
  Lay(list, "[img=\"p.bmp\"|660937731]", 1000);
  ASSERT_GE(list.Count(), 1);
  const TFormattedCharacter& wide = list.Line(0).Item(1);
  EXPECT_EQ(wide.WidthInPixels, 4096);
  EXPECT_EQ(wide.HeightInPixels, 2048 + Metrics.height());
}

TEST_F(FormattedTextTest, EquationPicturesAreNumberedInEveryDraw) {
  // The stream is a temporary, so the file is closed at the end of the statement and complete
  // before the list reads it.
  std::ofstream(Folder / "a.dvht", std::ios::binary)
      << "@TYPE\r\nEquation\r\n@TITLE\r\nA\r\n@EQUATION\r\n@DEF @Eq a/b @EqEnd {{ a} / { b}} main\r\n";
  std::ofstream(Folder / "b.dvht", std::ios::binary)
      << "@TYPE\r\nEquation\r\n@TITLE\r\nB\r\n@EQUATION\r\n@DEF @Eq c @EqEnd { c} main\r\n";
  TFormattedStringList list;
  QFont bold = MeasuredFont();
  bold.setBold(true);
  const QFontMetrics boldMetrics(bold);
  // The same list is parsed and drawn twice. The numbers have to begin at (1) again in the second
  // round, while the files are not read again.
  for (int draw = 0; draw < 2; ++draw) {
    const TLaidOut out = Lay(list, "[eq=\"a.dvht\"]\n[eq=\"b.dvht\"]\n[eq=\"none.dvht\"]", 1000);
    ASSERT_EQ(out.Rects.size(), 6u);  // number and picture of each; the missing one's picture is empty
    EXPECT_EQ(out.Rects[0].LinkText, "a.dvht");
    EXPECT_EQ(out.Rects[1].LinkText, "a.dvht");
    EXPECT_EQ(out.Rects[2].LinkText, "b.dvht");
    EXPECT_EQ(out.Rects[4].LinkText, "none.dvht");
    EXPECT_EQ(out.Rects[0].Rect.width() - 1, boldMetrics.horizontalAdvance(QStringLiteral("(1)")));
    EXPECT_EQ(out.Rects[2].Rect.width() - 1, boldMetrics.horizontalAdvance(QStringLiteral("(2)")));
    EXPECT_EQ(out.Rects[4].Rect.width() - 1, boldMetrics.horizontalAdvance(QStringLiteral("(3)")));
    const TAttribChangeItem* a = AttribChangeItems().ItemByLink("a.dvht");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ViewMap.isNull());
    EXPECT_EQ(out.Rects[5].Rect.width() - 1, 0);
    // The picture starts behind room for a three-digit number in the normal font, although the
    // number drawn here is "(1)" in bold.
    EXPECT_EQ(out.Rects[1].Rect.left(), Metrics.horizontalAdvance(QStringLiteral("(888)")));
    EXPECT_EQ(out.Rects[1].Rect.width() - 1, a->ViewMap.width());
    EXPECT_EQ(list.Line(0).HeightInPixels(), a->ViewMap.height());
  }
  EXPECT_EQ(AttribChangeItems().FilesRead(), 2u);
}

TEST_F(FormattedTextTest, OpenAttributesDoNotReachTheNextParse) {
  TFormattedStringList list;
  // Leaves both bold and formula mode open at the end of the text. If either reached the next
  // Parse, the "a" could be measured in another font.
  Lay(list, "[b][e]x_1", 1000);
  const TLaidOut out = Lay(list, "a", 1000);
  EXPECT_EQ(list.Line(0).Item(1).WidthInPixels, Metrics.horizontalAdvance(QChar('a')));
  EXPECT_EQ(out.Lines, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace vsk
