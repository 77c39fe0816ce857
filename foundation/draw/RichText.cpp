/*
 * Draws and measures captions in two mark-ups. TRichTextOut parses its caption into runs when it
 * is set; drawing and size queries then walk those runs, building a font for each, and both store
 * the width they found. The free functions keep no state: each call rewrites the special tokens
 * and splits the text at underscores, switching between the painter's font and a slightly smaller
 * one.
 */
#include "foundation/draw/RichText.h"

#include <QFontMetrics>
#include <QPainter>

#include "foundation/draw/CanvasHelpers.h"
#include "platform/Rounding.h"

namespace vsk {

namespace {

// Greek runs are converted because RunFont gives them an ordinary Unicode font.
QString RunText(const TSubscript& run) {
  return QString::fromStdString(run.IsGreek ? SymbolToUnicode(run.cpt) : run.cpt);
}

// The font's full line height, whatever the text, so runs of one font line up with or without
// descenders.
int BarHeight(const QFont& f) {
  return QFontMetrics(f).height();
}

QFont Reduced(const QFont& f) {
  QFont small = f;
  SetFontSize(small, FontSize(f) - 1);
  return small;
}

// The first blank or backslash, or the end.
qsizetype SubscriptEnd(const QString& s) {
  // The stopping character is not part of the subscript and stays in the caller's remaining text:
  // "ab cd" gives 2.
  for (qsizetype i = 0; i < s.size(); ++i)
    if (s[i] == QLatin1Char(' ') || s[i] == QLatin1Char('\\')) return i;
  return s.size();
}

}  // namespace

void TRichTextOut::SetCaption(std::string_view caption) {
  FCaption = caption;
  ParseSubscripts(FCaption, FSubscripts);
}

QFont TRichTextOut::RunFont(const QFont& base, const TSubscript& run, double greekFactor) const {
  QFont f = base;
  if (run.IsGreek) f.setFamily(GreekFontFamily);
  // With base size 10, relSz 0.7 and a Greek factor of 1.2, the size is 8.4, rounded to 8.
  const double factor = run.relSz * (run.IsGreek ? greekFactor : 1.0);
  SetFontSize(f, RoundToInt32(FontSize(base) * factor));
  return f;
}

void TRichTextOut::Draw(QPainter& canvas, const QRect& r, TAlignment alignment, const QFont& font,
                        TColor color) {
  canvas.setFont(font);
  FillRect(canvas, r, color);
  SetPen(canvas, StyleColors().WindowText, 1);
  canvas.setBrush(Qt::NoBrush);
  // Three pixels are added to the runs' widths: runs of 20 and 8 give 31, and right alignment then
  // starts 31 left of the edge.
  int total = 3;
  for (const TSubscript& run : FSubscripts)
    total += QFontMetrics(RunFont(font, run, 1.2)).horizontalAdvance(RunText(run));
  FAutoWidth = total;
  const TEdges e(r);
  int x = e.L;
  if (alignment == taRightJustify) x = e.R - total;
  if (alignment == taCenter) x = (e.R - total) / 2;
  for (const TSubscript& run : FSubscripts) {
    const QFont f = RunFont(font, run, 1.2);
    canvas.setFont(f);
    const QString text = RunText(run);
    // Each run is raised by its own height. With the bottom at 30, a run 16 high starts at 13 and
    // one 11 high at 18, and both end at 29.
    TextOut(canvas, x, e.B - BarHeight(f) - 1, text);
    x += QFontMetrics(f).horizontalAdvance(text) + 1;
  }
  canvas.setFont(font);
}

// Counts Greek runs at factor 1.0 and adds no extra pixels, so the width can differ from the one
// Draw stores for the same caption. The height comes from the base font alone.
void TRichTextOut::GetSize(QPainter& canvas, const QFont& font, int32_t& width, int32_t& height) {
  canvas.setFont(font);
  width = 0;
  for (const TSubscript& run : FSubscripts)
    width += QFontMetrics(RunFont(font, run, 1.0)).horizontalAdvance(RunText(run));
  height = BarHeight(font) - 1;
  FAutoWidth = width;
}

void SimpleParseTextOut(QPainter& canvas, const QRect& r, std::string_view text) {
  SimpleParseTextOut(canvas, r.left(), r.top(), text, r.width(), r.height());
}

void SimpleParseTextOut(QPainter& canvas, int x, int y, std::string_view text, int w, int h) {
  canvas.setBrush(Qt::NoBrush);
  std::string replaced(text);
  ReplaceGreekSpecial(replaced, rssInternal);
  const QString all = QString::fromStdString(replaced);
  auto piece = [&](int px, int py, const QString& s) {
    if (w > 0 && h > 0) {
      canvas.save();
      // Intersecting keeps the caller's own clip in force, and the surrounding save and restore
      // end this one with the piece.
      canvas.setClipRect(QRect(px, py, w, h), Qt::IntersectClip);
      TextOut(canvas, px, py, s);
      canvas.restore();
    } else {
      TextOut(canvas, px, py, s);
    }
  };
  if (!all.contains(QLatin1Char('_'))) {
    piece(x, y, all);
    return;
  }
  const QFont base = canvas.font();
  const QFont small = Reduced(base);
  const int h0 = BarHeight(base);
  QString rest = all;
  // For "a_b c" the first pass draws "a" and the lowered "b" and leaves " c", which the next pass
  // draws whole. Each pass removes at least the underscore, so the loop ends; remaining blanks are
  // not drawn.
  while (!rest.trimmed().isEmpty()) {
    const qsizetype u = rest.indexOf(QLatin1Char('_'));
    if (u < 0) {
      piece(x, y, rest);
      break;
    }
    const QString before = rest.left(u);
    piece(x, y, before);
    x += TextWidth(canvas, before) + TextWidth(canvas, QStringLiteral(" "));
    const QString after = rest.mid(u + 1);
    const qsizetype stop = SubscriptEnd(after);
    QString sub = after.left(stop);
    // Further underscores inside a subscript become commas: "x_1_2" shows "1,2" below the x.
    sub.replace(QLatin1Char('_'), QLatin1Char(','));
    canvas.setFont(small);
    // With heights 20 and 18 the subscript starts 20 − 13 = 7 pixels below y.
    piece(x, y + h0 - RoundToInt32(0.7 * BarHeight(small)), sub);
    x += TextWidth(canvas, sub) + TextWidth(canvas, QStringLiteral(" "));
    canvas.setFont(base);
    rest = after.mid(stop);
  }
  canvas.setFont(base);
}

int SimpleParseTextWidth(QPainter& canvas, std::string_view text) {
  std::string replaced(text);
  ReplaceGreekSpecial(replaced, rssInternal);
  const QString all = QString::fromStdString(replaced);
  const QFontMetrics base(canvas.font());
  const qsizetype u = all.indexOf(QLatin1Char('_'));
  if (u < 0) return base.horizontalAdvance(all);
  const QFontMetrics small(Reduced(canvas.font()));
  // Adds the same blank that drawing leaves before a subscript. Text after the subscript is
  // measured in the base font, and the painter's font is never changed.
  int width = base.horizontalAdvance(all.left(u)) + base.horizontalAdvance(QLatin1Char(' '));
  QString rest = all.mid(u + 1);
  rest.replace(QLatin1Char('_'), QLatin1Char(','));
  const qsizetype blank = rest.indexOf(QLatin1Char(' '));
  if (blank < 0) return width + small.horizontalAdvance(rest);
  return width + small.horizontalAdvance(rest.left(blank) + QLatin1Char(' ')) +
         base.horizontalAdvance(rest.mid(blank + 1));
}

}  // namespace vsk
