/*
 * Renders captions with subscripts and %-tokens on small canvases and checks them as pixels and
 * widths. Two routes are covered: the TRichTextOut object, which fills its rectangle and remembers
 * its width, and the free functions SimpleParseTextOut and SimpleParseTextWidth, which work with
 * the painter's current font. Expected positions are added up from QFontMetrics of the same fonts,
 * not written as pixel numbers. Ink tells text from background, and InkIn narrows the search to
 * the columns of one piece of the text.
 */
#include "foundation/draw/RichText.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>

#include "foundation/draw/CanvasHelpers.h"
#include "tests/foundation/draw/RenderTest.h"

namespace vsk {
namespace {

using test::BoundsOf;
using test::Canvas;

// Differs from white, so a pixel that Draw filled can be told from one of the untouched canvas.
constexpr TColor kFill = 0x203040;

// Rules out both backgrounds, so one predicate serves the filled TRichTextOut renders and the
// white SimpleParseTextOut ones. The mixed colours at smoothed glyph edges count as ink too.
bool Ink(TColor c) {
  return c != kFill && c != clWhite;
}

// The ink inside a column range.
QRect InkIn(const QImage& img, int x0, int x1) {
  // x1 is exclusive and must not pass the image width: copy() fills what lies outside with zero
  // pixels, which Ink would take for black text.
  QImage part = img.copy(x0, 0, x1 - x0, img.height());
  QRect b = BoundsOf(part, Ink);
  // The bounds are relative to the copied part, so they are moved back to canvas columns. A null
  // rectangle stays null when moved, which the isNull checks rely on.
  return b.translated(x0, 0);
}

// The font SimpleParseTextOut is expected to use for subscripts: 8 points for the 9 of the test
// font. TRichTextOut scales by 0.7 instead.
QFont Small(const QFont& f) {
  QFont s = f;
  s.setPointSize(f.pointSize() - 1);
  return s;
}

TEST(TRichTextOut, EmptyCaptionOnlyFills) {
  TRichTextOut out;
  QImage img = Canvas(80, 30);
  QPainter p(&img);
  out.Draw(p, QRect(0, 0, 80, 30), taLeftJustify, test::TestFont(), kFill);
  p.end();
  EXPECT_EQ(test::CountPixels(img, kFill), 80 * 30);
  // With no runs, only the 3 extra pixels that Draw adds to the width remain.
  EXPECT_EQ(out.AutoWidth(), 3);
}

TEST(TRichTextOut, RunsShareTheBottomEdgeAndSubscriptsAreSmaller) {
  TRichTextOut out;
  out.SetCaption("H_H");
  QImage img = Canvas(120, 40);
  QPainter p(&img);
  const QFont font = test::TestFont();
  out.Draw(p, QRect(0, 0, 120, 40), taLeftJustify, font, kFill);
  p.end();
  test::SaveRender(img, "RichTextSubscript");
  const int wBig = QFontMetrics(font).horizontalAdvance("H");
  QFont sub = font;
  // 9 × 0.7 = 6.3, so the subscript is measured at 6 points.
  sub.setPointSize(qRound(9 * 0.7));
  const int wSmall = QFontMetrics(sub).horizontalAdvance("H");
  EXPECT_EQ(out.AutoWidth(), wBig + wSmall + 3);
  const QRect big = InkIn(img, 0, wBig), small = InkIn(img, wBig + 1, 120);
  ASSERT_FALSE(big.isNull());
  ASSERT_FALSE(small.isNull());
  EXPECT_LT(small.height(), big.height());
  EXPECT_GT(small.top(), big.top());
  EXPECT_NEAR(small.bottom(), big.bottom(), 2);  // both stand on the bottom edge
  // The canvas is much higher than one line, so this fails if the text stands at the top and not
  // on the bottom edge.
  EXPECT_GT(big.bottom(), 40 - QFontMetrics(font).height() - 1);
}

TEST(TRichTextOut, AlignmentMovesTheRuns) {
  TRichTextOut out;
  out.SetCaption("tau_D");
  // Returns the whole ink rectangle, not only its left edge. Each call has a fresh canvas but the
  // same out object, so AutoWidth() below is that of the last, centred draw.
  auto inkLeft = [&](TAlignment a) {
    QImage img = Canvas(200, 30);
    QPainter p(&img);
    out.Draw(p, QRect(0, 0, 200, 30), a, test::TestFont(), kFill);
    p.end();
    return BoundsOf(img, Ink);
  };
  const QRect left = inkLeft(taLeftJustify), right = inkLeft(taRightJustify), centre = inkLeft(taCenter);
  EXPECT_LE(left.left(), 2);
  EXPECT_GE(right.right(), 200 - 6);
  EXPECT_NEAR(centre.left(), (200 - out.AutoWidth()) / 2, 2);
}

TEST(TRichTextOut, SizeQueryMeasuresWithoutTheGreekEnlargement) {
  TRichTextOut out;
  out.SetCaption("tau_D");
  QImage img = Canvas(1, 1);
  QPainter p(&img);
  int32_t w = 0, h = 0;
  const QFont font = test::TestFont();
  out.GetSize(p, font, w, h);
  // The Greek run is measured at the same 9 points as the base font, that is, without enlargement.
  QFont greek(GreekFontFamily);
  greek.setPointSize(9);
  QFont sub = font;
  sub.setPointSize(qRound(9 * 0.7));
  EXPECT_EQ(w, QFontMetrics(greek).horizontalAdvance("τ") + QFontMetrics(sub).horizontalAdvance("D"));
  EXPECT_EQ(h, QFontMetrics(font).height() - 1);
  // After GetSize the width is the bare sum of the runs; the 3 pixels seen after Draw are not in
  // it.
  EXPECT_EQ(out.AutoWidth(), w);
}

TEST(SimpleParseTextOut, SubscriptIsLoweredAndOnePointSmaller) {
  QImage img = Canvas(200, 40);
  QPainter p(&img);
  const QFont font = test::TestFont();
  p.setFont(font);
  SetPen(p, clBlack);
  SimpleParseTextOut(p, 5, 5, "k_on rate");
  // The font is switched for the subscript, so the caller's font must be back afterwards.
  EXPECT_EQ(p.font(), font);
  p.end();
  test::SaveRender(img, "SimpleParseSubscript");
  const QFontMetrics base(font), small(Small(font));
  // The subscript starts one blank of the base font after the "k", and the rest starts one blank
  // of the small font after the "on".
  const int xSub = 5 + base.horizontalAdvance("k") + base.horizontalAdvance(" ");
  const int xRest = xSub + small.horizontalAdvance("on") + small.horizontalAdvance(" ");
  const QRect k = InkIn(img, 0, xSub), on = InkIn(img, xSub, xRest - 1), rate = InkIn(img, xRest, 200);
  ASSERT_FALSE(on.isNull());
  // The subscript starts 0.7 of its own height above the base text's bottom.
  EXPECT_EQ(on.top() - rate.top() > 0, true);
  // Neither "k" nor "on" has a descender, so the lower bottom can only come from lowering the
  // subscript.
  EXPECT_GT(on.bottom(), k.bottom());
  EXPECT_NEAR(rate.left(), xRest + base.horizontalAdvance(" "), 2);  // the blank belongs to the rest
}

TEST(SimpleParseTextOut, TokensAreRewrittenAndPiecesClipped) {
  auto render = [](const char* text, int w, int h) {
    QImage img = Canvas(200, 40);
    QPainter p(&img);
    p.setFont(test::TestFont());
    SetPen(p, clBlack);
    SimpleParseTextOut(p, 5, 5, text, w, h);
    return img;
  };
  auto plain = [](const QString& text) {
    QImage img = Canvas(200, 40);
    QPainter p(&img);
    p.setFont(test::TestFont());
    SetPen(p, clBlack);
    TextOut(p, 5, 5, text);
    return img;
  };
  EXPECT_EQ(render("%tau = 2 ns", 0, 0), plain("τ = 2 ns"));
  const QRect clipped = BoundsOf(render("WWWWWWWW", 20, 30), Ink);
  // Text starts at column 5 and is clipped to 20 columns, 5 to 24. Below, 4 rows from row 5 end at
  // row 8 in the same way.
  EXPECT_LE(clipped.right(), 24);
  const QRect low = BoundsOf(render("WWWW", 100, 4), Ink);
  EXPECT_LE(low.bottom(), 8);
  // Both sizes must be positive to clip.
  EXPECT_EQ(render("WWWWWWWW", 20, 0), plain("WWWWWWWW"));
  // Each piece gets its own clip rectangle at its own position.
  const QImage pieces = render("WWW_WWW", 20, 30);
  const QFontMetrics base(test::TestFont());
  // The second piece is placed by the full width of the first, not by its clipped width. Columns
  // from 26 up to xSub therefore stay empty, and ink starts again after them.
  const int xSub = 5 + base.horizontalAdvance("WWW") + base.horizontalAdvance(" ");
  EXPECT_FALSE(InkIn(pieces, xSub, xSub + 20).isNull());
  EXPECT_TRUE(InkIn(pieces, 26, xSub).isNull());
}

TEST(SimpleParseTextWidth, MeasuresOneSubscript) {
  QImage img = Canvas(1, 1);
  QPainter p(&img);
  p.setFont(test::TestFont());
  const QFontMetrics base(test::TestFont()), small(Small(test::TestFont()));
  const int blank = base.horizontalAdvance(" ");
  EXPECT_EQ(SimpleParseTextWidth(p, "%tau"), base.horizontalAdvance("τ"));
  EXPECT_EQ(SimpleParseTextWidth(p, "k_on"),
            base.horizontalAdvance("k") + blank + small.horizontalAdvance("on"));
  // The blank after the subscript is measured in the small font here, together with "on", whereas
  // SimpleParseTextOut draws it as part of the rest.
  EXPECT_EQ(
      SimpleParseTextWidth(p, "k_on rate"),
      base.horizontalAdvance("k") + blank + small.horizontalAdvance("on ") + base.horizontalAdvance("rate"));
  // A second underscore opens no deeper level: it becomes a comma inside the same subscript.
  EXPECT_EQ(SimpleParseTextWidth(p, "k_a_b"),
            base.horizontalAdvance("k") + blank + small.horizontalAdvance("a,b"));
  EXPECT_EQ(SimpleParseTextWidth(p, ""), 0);
}

}  // namespace
}  // namespace vsk
