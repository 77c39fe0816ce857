// Formula layout: the boxes and centre lines of every kind as numbers on a painter in the Times
// stand-in and canvas-free in SVG units, the extent cache, link rectangles, the bitmap export and
// one drawn formula read back as pixels.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "foundation/ColorHelper.h"
#include "help/EquationView.h"
#include "help/Expression.h"
#include "help/HelpTopics.h"
#include "tests/foundation/draw/RenderTest.h"

namespace vsk {
namespace {

int Rnd(double v) {
  return static_cast<int>(std::lround(v));
}

// A white canvas whose painter draws in the formula font, 24 pixels unless asked otherwise.
class TFormulaCanvas {
 public:
  explicit TFormulaCanvas(int pixels = 24, int w = 400, int h = 200) : Image(w, h, QImage::Format_RGB32) {
    Image.fill(Qt::white);
    P.begin(&Image);
    Font.setPixelSize(pixels);
    P.setFont(Font);
    P.setPen(Qt::black);
  }
  int TW(const QString& s, bool italic = false) const {
    QFont f = Font;
    f.setItalic(italic);
    return QFontMetrics(f).horizontalAdvance(s);
  }
  int TH() const { return QFontMetrics(Font).height(); }
  TExtent Extent(const char* code) {
    const TExpressionPtr e = TExpression::Parse(code);
    return e ? e->MyGetExtent(P) : TExtent{-1, -1};
  }
  int Center(const char* code) { return TExpression::Parse(code)->GetCenterLinePos(P); }

  QFont Font{QStringLiteral("Times New Roman")};
  QImage Image;
  QPainter P;
};

TEST(ExpressionLayout, LeavesAreItalicAndADotWiderUnlessNumbersOrFunctions) {
  TFormulaCanvas c;
  EXPECT_EQ(c.Extent("{ x}"), (TExtent{c.TW("x", true) + c.TW(".", true), c.TH()}));
  EXPECT_EQ(c.Center("{ x}"), c.TH() / 2);
  EXPECT_EQ(c.Extent("{ 2.5}").cx, c.TW("2.5"));
  EXPECT_EQ(c.Extent("{ sin}").cx, c.TW("sin"));
  EXPECT_EQ(c.Extent("{ %perp}").cx, c.TW(QString::fromUtf8("\xE2\x8A\xA5")));
  EXPECT_EQ(c.Extent("{ -2.5}").cx, c.TW(QString::fromUtf8("\xE2\x88\x92"
                                                           "2.5")));
}

TEST(ExpressionLayout, OperatorsBracketsAndRowsAsTheTablesSay) {
  TFormulaCanvas c;
  const TExtent a = c.Extent("{ a}"), b = c.Extent("{ b}");
  const int space = c.TW(" ");
  EXPECT_EQ(c.Extent("{{ a} + { b}}").cx, a.cx + c.TW("+") + b.cx + 2 * space);
  // "-" is measured as "+"; "*" is drawn as nothing and takes both gaps away.
  EXPECT_EQ(c.Extent("{{ a} - { b}}").cx, c.Extent("{{ a} + { b}}").cx);
  EXPECT_EQ(c.Extent("{{ a} * { b}}").cx, a.cx + c.TW(".") / 2 + b.cx);
  EXPECT_EQ(c.Extent("{{ a} >= { b}}").cx, a.cx + c.TW(">") + b.cx + 2 * space);

  const TExtent x = c.Extent("{ x}");
  EXPECT_EQ(c.Extent("( x)"), (TExtent{x.cx + Rnd(1.3 * c.TW("()")), x.cy}));
  EXPECT_EQ(c.Extent("[ x]"), (TExtent{x.cx + Rnd(1.3 * c.TW("[]")), x.cy}));
  EXPECT_EQ(c.Extent("\xC2\xA7{ x}$"), (TExtent{x.cx + Rnd(0.8 * c.TW("<>")), x.cy}));

  const TExtent frac = c.Extent("{{ a} / { b}}");
  EXPECT_EQ(frac, (TExtent{std::max(a.cx, b.cx) + space, a.cy + b.cy + c.TH() / 4}));
  EXPECT_EQ(c.Center("{{ a} / { b}}"), a.cy + c.TH() / 8);
  EXPECT_EQ(c.Extent("{{ a} \\n { b}}"), (TExtent{std::max(a.cx, b.cx) + space, a.cy + b.cy + c.TH() / 2}));
  EXPECT_EQ(c.Center("{{ a} \\n { b}}"), a.cy + c.TH() / 4);

  // A fraction in a sum: the sum's centre line is the fraction's, its box reaches below both.
  const int fc = c.Center("{{ a} / { b}}");
  EXPECT_EQ(c.Center("{{{ a} / { b}} + { c}}"), fc);
  EXPECT_EQ(c.Extent("{{{ a} / { b}} + { c}}").cy, frac.cy);

  // Text behind the last group is drawn after the groups.
  EXPECT_EQ(c.Extent("{{ a} b}").cx, a.cx + space + b.cx);
}

TEST(ExpressionLayout, ScriptsRootsAndBigOperatorsAsTheTablesSay) {
  TFormulaCanvas c;
  const TExtent x = c.Extent("{ x}"), two = c.Extent("{ 2}");
  const TExtent sup = c.Extent("{{ x} ^ { 2}}");
  EXPECT_EQ(sup, (TExtent{x.cx + Rnd(2.0 / 3 * two.cx), std::max(x.cy, Rnd(2.0 / 3 * two.cy) + x.cy / 2)}));
  EXPECT_EQ(c.Center("{{ x} ^ { 2}}"), x.cy / 2 + Rnd(two.cy / 6.0));
  EXPECT_EQ(c.Center("{{ x} _ { 2}}"), x.cy / 2);
  EXPECT_EQ(c.Extent("{{ x} !^ { 2}}"), sup);

  const int z = c.TW("Z");
  const TExtent root = c.Extent("{sqrt { x}}");
  EXPECT_EQ(root, (TExtent{z + x.cx + 2 * c.TW(" "), Rnd(1.2 * x.cy)}));
  EXPECT_EQ(c.Extent("{sin { x}}").cx, c.TW("sin") + c.TW(" ") + x.cx);

  const TExtent f = c.Extent("{ f}"), lo = c.Extent("{ 0}"), hi = c.Extent("{ 1}");
  const TExtent sum = c.Extent("{SUM{ 0} { 1} { f}}");
  const int opW = Rnd(1.4 * z);
  EXPECT_EQ(sum.cx, std::max({opW, lo.cx, hi.cx}) + f.cx);
  EXPECT_EQ(sum.cy, std::max(f.cy, Rnd(2.0 * (lo.cy + hi.cy) / 3) + Rnd(1.2 * c.TH())));
  EXPECT_EQ(c.Center("{int{ 0} { 1} { f}}"), std::max(f.cy / 2, Rnd(2.0 * hi.cy / 3) + Rnd(0.8 * c.TH())));
}

// The rectangles the nodes are drawn in, read back through the links they carry.
TEST(ExpressionLayout, ScriptsSitWhereTheTablesPutThem) {
  TFormulaCanvas c;
  for (const char* code : {"{{ x} ^ { 2}}", "{{ x} _ { 2}}", "{{ x} !^ { 2}}", "{{ x} !_ { 2}}"}) {
    SCOPED_TRACE(code);
    TExpressionPtr e = TExpression::Parse(code);
    e->SetDefaultFont(c.Font, Qt::black);
    e->SetLinkText("/.0");
    const_cast<TExpression*>(e->Arguments()[0].get())->SetLinkText("/.1");
    const_cast<TExpression*>(e->Arguments()[1].get())->SetLinkText("/.2");
    const TExtent ext = e->MyGetExtent(c.P);
    TLinkRects links;
    e->Draw(c.P, QRect(10, 20, ext.cx, ext.cy), links);
    ASSERT_EQ(links.size(), 3u);
    const QRect box = links[0].Rect, base = links[1].Rect, script = links[2].Rect;
    EXPECT_EQ(box, QRect(10, 20, ext.cx, ext.cy));
    const std::string op = e->Op();
    if (op == "^") {
      EXPECT_EQ(script.top(), box.top());  // a superscript's top is the box's top
    }
    if (op == "_") {
      EXPECT_EQ(script.bottom(), base.bottom());  // a subscript ends with its base
    }
    if (op[0] == '!') {
      EXPECT_EQ(script.left(), box.left());
      EXPECT_GT(base.left(), box.left());
    } else {
      EXPECT_EQ(script.left(), base.left() + base.width());
    }
  }
}

TEST(ExpressionLayout, MeasuresCanvasFreeInSvgUnits) {
  const int space = TExpression::TextWidth(" ");
  const TExpressionPtr x = TExpression::Parse("{ x}");
  EXPECT_EQ(x->GetExtent(), (TExtent{TExpression::TextWidth("x"), 22}));
  EXPECT_EQ(x->GetCenterLinePos(), 8);
  // Character entities of help pages count as one letter; in export mode the display text counts.
  const TExpressionPtr omega = TExpression::Parse("{ &omega;}");
  EXPECT_EQ(omega->GetWidth(), TExpression::TextWidth("st"));
  const TExpressionPtr alpha = TExpression::Parse("{ %alpha}");
  alpha->SetIsExport(true);
  EXPECT_EQ(alpha->GetWidth(), TExpression::TextWidth("\xCE\xB1"));

  const TExpressionPtr frac = TExpression::Parse("{{ a} / { b}}");
  EXPECT_EQ(
      frac->GetExtent(),
      (TExtent{std::max(TExpression::TextWidth("a"), TExpression::TextWidth("b")) + space, 22 + 22 + 5}));
  EXPECT_EQ(frac->GetCenterLinePos(), 24);
  // Operators are twice as wide on help pages as in export mode.
  const TExpressionPtr sum = TExpression::Parse("{{ a} + { b}}");
  const int opWidth = TExpression::TextWidth("+") + space;
  sum->SetIsExport(true);
  EXPECT_EQ(sum->GetWidth(), TExpression::TextWidth("a") + opWidth + TExpression::TextWidth("b") + space);
  sum->SetIsExport(false);
  EXPECT_EQ(sum->GetWidth(), TExpression::TextWidth("a") + 2 * opWidth + TExpression::TextWidth("b") + space);

  const TExpressionPtr integral = TExpression::Parse("{INT{ 0} { 1} { f}}");
  EXPECT_EQ(integral->GetExtent().cy, std::max(22, Rnd(2.0 * (22 + 22 + 26) / 3)));
  EXPECT_EQ(integral->GetCenterLinePos(), 14 + 11);
}

TEST(ExpressionLayout, LeftScriptsTakeTheFirstArgumentAsTheBaseCanvasFreeToo) {
  const TExpressionPtr e = TExpression::Parse("{{ C} !^ { 1414}}");
  const int base = TExpression::TextWidth("C"), script = TExpression::TextWidth("1414");
  EXPECT_EQ(e->GetExtent(), (TExtent{base + script / 2, 22 + 22 / 4}));
  EXPECT_EQ(e->GetCenterLinePos(), 8 + 22 / 4);
  const TExpressionPtr below = TExpression::Parse("{{ C} !_ { 1414}}");
  EXPECT_EQ(below->GetWidth(), base + script / 2 + TExpression::TextWidth(".") / 2);
}

TEST(ExpressionLayout, RootExtentIsCachedByFontNameAndPointSize) {
  TFormulaCanvas c;
  QFont f = c.Font;
  f.setPointSize(11);  // 14.67 pixels
  c.P.setFont(f);
  TExpressionPtr e = TExpression::Parse("{{ a} + { bbbb}}");
  const TExtent first = e->GetExtent(c.P);
  f.setBold(true);
  c.P.setFont(f);
  EXPECT_NE(e->MyGetExtent(c.P), first);
  EXPECT_EQ(e->GetExtent(c.P), first);  // style plays no part
  f.setBold(false);
  f.setPixelSize(15);  // 11.25 points: the same point size
  c.P.setFont(f);
  EXPECT_EQ(e->GetExtent(c.P), first);
  f.setFamily(QStringLiteral("Liberation Sans"));
  c.P.setFont(f);
  EXPECT_EQ(e->GetExtent(c.P), e->MyGetExtent(c.P));
  EXPECT_NE(e->GetExtent(c.P), first);
}

TEST(ExpressionLayout, BitmapIsDrawnAtHeight120InExportMode) {
  TExpressionPtr e = TExpression::Parse("{{ x} + { 1}}");
  e->SetLinkText("/.0");
  const QImage bmp = e->GetAsBitmap();
  QFont big(QStringLiteral("Times New Roman"));
  big.setPixelSize(120);
  EXPECT_EQ(bmp.height(), QFontMetrics(big).height());
  EXPECT_FALSE(e->IsExport());
  EXPECT_FALSE(e->Arguments()[0]->IsExport());
  // No link colour in the export; black text on white.
  EXPECT_EQ(test::CountPixelsIf(bmp, bmp.rect(), [](TColor p) { return test::Near(p, clLinkColor(), 40); }),
            0);
  EXPECT_GT(test::CountPixels(bmp, clBlack), 200);
  test::SaveRender(bmp, "formula_bitmap");
}

TEST(ExpressionLayout, LinkedPartsAreColouredAndReportTheirRectangles) {
  TDefs defs;
  defs.GetFromSection("@DEF { a} @DEF {{ a} + { b}}");
  TExpression* e = defs.back().Expression();
  TFormulaCanvas c;
  e->SetDefaultFont(c.Font, Qt::black);
  const TExtent ext = e->MyGetExtent(c.P);
  TLinkRects links;
  e->Draw(c.P, QRect(0, 0, ext.cx, ext.cy), links);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].LinkText, "/.0");
  EXPECT_FALSE(links[0].IsTarget);
  const TExtent a = e->Arguments()[0]->MyGetExtent(c.P);
  EXPECT_EQ(links[0].Rect.size(), QSize(a.cx, a.cy));
  const auto linkish = [](TColor p) { return test::Near(p, clLinkColor(), 60); };
  EXPECT_GT(test::CountPixelsIf(c.Image, links[0].Rect, linkish), 5);
  EXPECT_EQ(test::CountPixelsIf(c.Image, QRect(links[0].Rect.right() + 1, 0, 400, 200), linkish), 0);

  // In export mode nothing is linked or coloured.
  TFormulaCanvas plain;
  e->SetDefaultFont(plain.Font, Qt::black);
  e->SetIsExport(true);
  TLinkRects none;
  e->Draw(plain.P, QRect(0, 0, ext.cx, ext.cy), none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(test::CountPixelsIf(plain.Image, plain.Image.rect(), linkish), 0);
}

// One formula as pixels: a fraction over a root, its bar and the root's top bar.
TEST(ExpressionLayout, DrawnFractionAndRootReadBackAsPixels) {
  TFormulaCanvas c(40, 300, 200);
  TExpressionPtr e = TExpression::Parse("{{ a} / {sqrt { b}}}");
  e->SetDefaultFont(c.Font, Qt::black);
  const TExtent ext = e->MyGetExtent(c.P);
  const QRect d(20, 10, ext.cx, ext.cy);
  TLinkRects links;
  e->Draw(c.P, d, links);
  const TExtent num = e->Arguments()[0]->MyGetExtent(c.P);
  const TExpression* root = e->Arguments()[1].get();
  const TExtent rootExt = root->MyGetExtent(c.P);
  const int sign = root->OpExp()->MyGetExtent(c.P).cx;
  c.P.end();
  test::SaveRender(c.Image, "formula_fraction");
  const auto dark = [](TColor p) { return GetRValue(p) < 96 && GetGValue(p) < 96 && GetBValue(p) < 96; };
  const int th = c.TH();
  const int barY = d.top() + num.cy + th / 8;
  // The bar spans the whole box, and nothing else is drawn on its row.
  EXPECT_GE(test::CountPixelsIf(c.Image, QRect(d.left(), barY - 1, d.width(), 3), dark), d.width() - 2);
  EXPECT_EQ(test::CountPixelsIf(c.Image, QRect(0, barY - 1, d.left() - 1, 3), dark), 0);
  // The numerator's ink lies above the bar, centred; the denominator's below it.
  const QImage above = c.Image.copy(0, 0, 300, barY - 2),
               below = c.Image.copy(0, barY + 3, 300, 200 - barY - 3);
  const QRect numInk = test::BoundsOf(above, dark), denInk = test::BoundsOf(below, dark);
  ASSERT_FALSE(numInk.isNull());
  ASSERT_FALSE(denInk.isNull());
  EXPECT_NEAR(numInk.center().x(), d.center().x(), 4);
  EXPECT_GE(denInk.top(), th / 8 - 4);  // the root's top bar, two pixels thick at this size
  // The root's top bar: from the right edge of the root sign to the right edge of the root's box.
  const int rootLeft = d.left() + (d.width() - rootExt.cx) / 2;
  const int rootTop = barY + th / 8;
  const QRect topBar(rootLeft + sign + 1, rootTop - 1, rootExt.cx - sign - 1, 3);
  EXPECT_GE(test::CountPixelsIf(c.Image, topBar, dark), topBar.width() - 2);
  // The root sign is a filled shape left of the bar.
  EXPECT_GT(test::CountPixelsIf(c.Image, QRect(rootLeft, rootTop, sign, rootExt.cy), dark), sign);
}

TEST(ExpressionLayout, ChainOfThreeOperandsDrawsThemAll) {
  TFormulaCanvas c;
  TExpressionPtr chain = TExpression::Parse("{{ a} + { b} + { c}}");
  TExpressionPtr nested = TExpression::Parse("{{{ a} + { b}} + { c}}");
  chain->SetDefaultFont(c.Font, Qt::black);
  EXPECT_EQ(chain->MyGetExtent(c.P), nested->MyGetExtent(c.P));
  const TExtent ext = chain->MyGetExtent(c.P);
  TLinkRects links;
  chain->Draw(c.P, QRect(0, 0, ext.cx, ext.cy), links);
  const auto dark = [](TColor p) { return GetRValue(p) < 128; };
  const QRect ink = test::BoundsOf(c.Image, dark);
  EXPECT_GT(ink.width(), ext.cx - c.TW("a", true));
  // Ink in each fifth of the box: a, +, b, +, c.
  for (int k = 0; k < 5; ++k)
    EXPECT_GT(test::CountPixelsIf(c.Image, QRect(k * ext.cx / 5, 0, ext.cx / 5, ext.cy), dark), 0) << k;
}

TEST(ExpressionLayout, WrongArgumentCountsReportOnceAndMeasureEmpty) {
  std::vector<std::string> reports;
  SetFormulaErrorHandler([&](const std::string& m) { reports.push_back(m); });
  FormulaErrorTriggered = false;
  TFormulaCanvas c;
  TBinaryOp binary;
  binary.AddArg(TExpression::Parse("{ a}"));
  EXPECT_EQ(binary.MyGetExtent(c.P), (TExtent{0, 0}));
  EXPECT_EQ(binary.GetExtent(), (TExtent{0, 0}));
  TLinkRects links;
  binary.Draw(c.P, QRect(0, 0, 10, 10), links);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "TBinary Compiling Error");
  FormulaErrorTriggered = false;
  TIntSum sum;
  EXPECT_EQ(sum.MyGetExtent(c.P), (TExtent{0, 0}));  // quietly
  EXPECT_EQ(reports.size(), 1u);
  sum.Draw(c.P, QRect(0, 0, 10, 10), links);
  EXPECT_EQ(reports.back(), "TBracket Compiling Error");
  SetFormulaErrorHandler(nullptr);
  FormulaErrorTriggered = false;
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

class EquationViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder = std::filesystem::path(testing::TempDir()) / ("equation_view_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Folder / "sub");
    SetHelpFolder(Folder.string());
  }
  void TearDown() override {
    SetHelpFolder({});
    std::filesystem::remove_all(Folder);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(Folder / name, std::ios::binary) << text;
  }
  std::filesystem::path Folder;
};

TEST_F(EquationViewTest, EquationFilesDrawTheirMainFormula) {
  Write("sub/Eq.dvht",
        "@TYPE\r\nEquation\r\n@TITLE\r\nT\r\n@EQUATION\r\n@DEF @Eq a @EqEnd { a} the a\r\n"
        "@DEF @Eq a/b @EqEnd {{ a} / { b}} main\r\n@TEXT\r\nx\r\n");
  QFont text(QStringLiteral("Liberation Sans"));
  text.setPixelSize(12);
  TLinkRects links{{QRect(1, 1, 1, 1), false, "stale"}};
  int center = -1;
  const QImage map = GetViewMapFromEquationFile(text, "sub/Eq.dvht", &links, &center);
  // Drawn at twice the text height in export mode: no links.
  const TExpressionPtr frac = TExpression::Parse("{{ a} / { b}}");
  QFont font(QStringLiteral("Times New Roman"));
  font.setPixelSize(24);
  QImage probe(1, 1, QImage::Format_RGB32);
  QPainter p(&probe);
  p.setFont(font);
  const TExtent ext = frac->MyGetExtent(p);
  EXPECT_EQ(map.size(), QSize(ext.cx, ext.cy));
  EXPECT_EQ(center, frac->GetCenterLinePos(p));
  EXPECT_TRUE(links.empty());
  const TColor ground = IntermediateColor(StyleColors().Panel, clBlack, 0.75);
  EXPECT_EQ(test::PixelAt(map, 0, 0), ground);
  EXPECT_GT(
      test::CountPixelsIf(map, map.rect(), [](TColor c) { return test::Near(c, clHelpTextColor(), 30); }),
      20);

  // One formula with its definitions: linked, and the links reported.
  TDefs defs;
  defs.GetFromSection("@DEF { a} @DEF {{ a} / { b}}");
  const QImage linked = GetViewMapFromEquation(text, *defs.back().Expression(), &defs, &links);
  EXPECT_FALSE(linked.isNull());
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].LinkText, "/.0");
}

TEST_F(EquationViewTest, MissingDamagedAndEmptyFiles) {
  QFont text(QStringLiteral("Liberation Sans"));
  text.setPixelSize(12);
  Write("Empty.dvht", "@TYPE\r\nEquation\r\n@EQUATION\r\n@TEXT\r\nno formula\r\n");
  Write("NoDefs.dvht", "@TYPE\r\nEquation\r\n@EQUATION\r\nno definitions\r\n");
  EXPECT_TRUE(GetViewMapFromEquationFile(text, "Empty.dvht").isNull());
  EXPECT_TRUE(GetViewMapFromEquationFile(text, "NoDefs.dvht").isNull());
  const QImage notFound = GetViewMapFromEquationFile(text, "Missing.dvht");
  EXPECT_FALSE(notFound.isNull());
  // A name that leaves the help folder reads nothing outside it.
  Write("sub/Outside.dvht", "@EQUATION\r\n@DEF {{ a} / { b}}\r\n");
  SetHelpFolder((Folder / "sub").string());
  EXPECT_FALSE(GetViewMapFromEquationFile(text, "Outside.dvht").isNull());
  EXPECT_EQ(GetViewMapFromEquationFile(text, "../sub/Outside.dvht").size(), notFound.size());
  EXPECT_EQ(GetViewMapFromEquationFile(text, (Folder / "sub/Outside.dvht").string().c_str()).size(),
            notFound.size());
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// A formula of every kind drawn into its box: nothing is drawn outside it, and every kind leaves
// ink (saved as "formula_all_kinds" for a look).
TEST(ExpressionLayout, FormulaOfEveryKindStaysInsideItsBox) {
  TFormulaCanvas c(32, 900, 300);
  TExpressionPtr e = TExpression::Parse(
      "{{{ I} _ { D}} = {{{ %Gamma} !^ { 2}} * {{SUM{ i=1} { N} {{{ a} _ { i}} * {exp {({ -t} / {{ %tau} _ { "
      "i}})}}}} + {{INT{ 0} { %inf} {[{sqrt {{ x} ^ { 2}}} - { 1}]}} \\n {\xC2\xA7{ x} >= { y}$}}}}}");
  ASSERT_TRUE(e);
  e->SetDefaultFont(c.Font, Qt::black);
  const TExtent ext = e->MyGetExtent(c.P);
  ASSERT_LT(ext.cx, 880);
  ASSERT_LT(ext.cy, 280);
  const QRect d(10, 10, ext.cx, ext.cy);
  TLinkRects links;
  e->Draw(c.P, d, links);
  c.P.end();
  test::SaveRender(c.Image, "formula_all_kinds");
  const auto ink = [](TColor p) { return GetRValue(p) < 200; };
  const QRect drawn = test::BoundsOf(c.Image, ink);
  EXPECT_TRUE(d.adjusted(-2, -2, 2, 2).contains(drawn))
      << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height();
  EXPECT_GT(drawn.width(), ext.cx * 9 / 10);
}

}  // namespace
}  // namespace vsk
