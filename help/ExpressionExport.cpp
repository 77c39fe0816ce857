// The text forms of a formula: LaTeX and LibreOffice Math for the clipboard, SVG groups for the
// help pages and the stand-alone SVG document.
#include <cmath>

#include "foundation/SpecialTokens.h"
#include "help/Expression.h"
#include "help/ExpressionText.h"
#include "help/HelpMarkup.h"
#include "platform/Text.h"

namespace vsk {

namespace {

int Rnd(double v) {
  return static_cast<int>(std::lround(v));
}

// The text comes in by value because ReplaceGreekSpecial rewrites its argument in place; a node's
// FPlainText passed here therefore stays unchanged.
std::string WithTokens(std::string text, TReplaceSpecialStyle style) {
  ReplaceGreekSpecial(text, style);
  return text;
}

// Expects the rest of a text from an "&" onwards and judges only its beginning, so whatever
// follows the entity does not matter. It accepts the five names that XML predefines and numeric
// references.
bool IsNamedXmlEntity(std::string_view s) {
  for (std::string_view e : {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"})
    if (s.starts_with(e)) return true;
  // For "&#x41;" the digits start at index 3 and the scan stops on the ";" at index 5, which is
  // accepted. "&#x;" stops where it started and is refused, since a reference needs at least one
  // digit.
  if (s.size() > 3 && s[1] == '#') {
    size_t i = 2;
    const bool hex = s[i] == 'x';
    if (hex) ++i;
    const size_t first = i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) ||
                            (hex && std::isxdigit(static_cast<unsigned char>(s[i])))))
      ++i;
    return i > first && i < s.size() && s[i] == ';';
  }
  return false;
}

}  // namespace

// Texts of leaves and operators as SVG text: "<" and ">" always escaped, so that a formula can
// never break the markup around it. In export mode the special tokens become their characters and
// every "&" that does not begin an XML entity is escaped, so the document is well-formed XML; on
// help pages character entities of the help author pass through.
std::string TExpression::SVGText(std::string_view input) const {
  std::string text(input);
  // Tokens are replaced before the escaping loop, so the characters they turn into are escaped
  // like the rest of the text.
  if (FIsExport) ReplaceGreekSpecial(text, rssInternal);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&' && FIsExport && !IsNamedXmlEntity(std::string_view(text).substr(i)))
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

// Wraps finished markup in a group at the node's own FX and FY, which the parent must have set
// through ChildSVG before. CharShift lowers only what is drawn; the measured box does not know
// about it.
std::string TExpression::MakeSVGGroup(std::string str, int32_t scalePrc) const {
  std::string group = "<g transform=\"translate(" + std::to_string(FX) + "," +
                      std::to_string(FY + CharShift()) + ") scale(" + SclFromPrc(scalePrc) + ")\">\r\n" +
                      str + "\r\n</g>\r\n";
  // The link goes around the whole group, so the entire subformula can be clicked. Export mode
  // drops it.
  if (!FLinkText.empty() && !FIsExport)
    group = "<a xlink:href=\"http://" + FLinkText + "\">\r\n" + group + "</a>\r\n";
  return group;
}

// Sets the child's position first, because DoSVGGroup reads it back when it writes the translate.
// The coordinates are local to the parent's group, so nested groups add up their offsets and
// multiply their scales. A missing child adds nothing.
std::string TExpression::ChildSVG(TExpression* child, int32_t x, int32_t y, int32_t scalePrc) {
  if (!child) return {};
  child->SetX(x);
  child->SetY(y);
  return child->DoSVGGroup(scalePrc);
}

// The pass spans the whole recursion, so a child measured by its parent and again by itself is
// computed once.
std::string TExpression::GetAsSVGGroup(int32_t scalePrc) {
  TExpressionPass pass;
  return DoSVGGroup(scalePrc);
}

std::string TExpression::GetAsSVG() {
  // Export mode is switched on before the pass begins and off again when the scope ends, also
  // after an exception. The free measurements depend on the mode but are remembered by pass alone,
  // so the mode must not change while a pass is running.
  struct TExportScope {
    TExpression& Root;
    explicit TExportScope(TExpression& root) : Root(root) { Root.SetIsExport(true); }
    ~TExportScope() { Root.SetIsExport(false); }
  } exportMode(*this);
  TExpressionPass pass;
  return "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"no\"?>\r\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:svg=\"http://www.w3.org/2000/svg\" "
         "viewBox=\"0 0 210 297\">\r\n" +
         DoSVGGroup(100) + "\r\n</svg>";
}

std::string TExpression::MakeSVG(const std::string& str) {
  TExpressionPass pass;
  // The extent becomes the viewBox, so the browser scales the formula to the space it gets. The
  // same width is also handed on for the header's column.
  const TExtent e = GetExtent();
  ReplaceHeaderMaxColWidth(e.cx);
  const std::string svg = "<svg height=\"98%\" width=\"auto\" viewBox=\"0 0 " + std::to_string(e.cx) + " " +
                          std::to_string(e.cy) +
                          "\" x=\"0\" y=\"0\" color=\"#FFFFFF\" style=\"max-width: 100%\">\r\n" + str +
                          "\r\n</svg>\r\n";
  const std::string note = MakeLinks(TranslateHTML(FAnnotation));
  return "<div class=\"grid\">\r\n<div class=\"grid_left\">\r\n" + svg +
         "\r\n</div>\r\n<div class=\"grid_right\">\r\n" + "<div class=\"scrollable\">\r\n" + note +
         "\r\n</div>\r\n</div>\r\n</div>\r\n";
}

// --- leaves and rows -------------------------------------------------------------------------------

std::string TExpression::GetAsLaTeXString() const {
  std::string s;
  // The separator is written only once something stands in the result, so a first argument with
  // empty text leaves no leading space.
  for (const auto& a : FArguments) {
    if (!s.empty()) s += ' ';
    s += LaTeXOf(a.get());
  }
  if (!FPlainText.empty()) {
    if (!s.empty()) s += ' ';
    s += WithTokens(FPlainText, rssLaTeX);
  }
  return s;
}

std::string TExpression::GetAsLibreOfficeMathString() const {
  std::string s;
  for (const auto& a : FArguments) {
    if (!s.empty()) s += ' ';
    // The braces keep an argument of several words together as one unit in LibreOffice Math.
    s += "{" + MathOf(a.get()) + "}";
  }
  if (!FPlainText.empty()) {
    if (!s.empty()) s += ' ';
    // In a row the text belongs to the trailing leaf, so that leaf is asked whether it is a number
    // or function name. It is dereferenced without a check, so a row with text must have one.
    const TExpression* leaf = IsRow() ? TrailingLeaf() : this;
    s += WithTokens(leaf->IsNumberFunc() ? "func " + FPlainText : FPlainText, rssLibreOffice);
  }
  return s;
}

std::string TExpression::DoSVGGroup(int32_t scalePrc) {
  if (!IsRow()) {
    if (FPlainText.empty()) return {};
    // Upright as on a canvas: numbers and function names.
    return MakeSVGGroup(MakeText(0, !IsNumberFunc(), SVGText(FPlainText)), scalePrc);
  }
  // A bare wrapper around one argument writes no group of its own: it hands its position and scale
  // to the argument, which avoids a needless nesting level.
  if (FOperator.empty() && ArgCount() == 1 && FPlainText.empty()) return ChildSVG(Arg(0), FX, FY, scalePrc);
  const int32_t c = GetCenterLinePos(), gap = TextWidth(" ");
  std::string content;
  int32_t x = 0;
  // Each item is lowered until its centre line meets that of the row: with a row centre of 20 and
  // an item centre of 8 it starts at y = 12. The scale stays 100 because the enclosing group
  // already carries scalePrc.
  auto place = [&](TExpression* e) {
    if (!e) return;
    const TFreeMeasure m = e->FreeMeasure();
    content += ChildSVG(e, x, c - m.Center, 100);
    x += m.Extent.cx + gap;
  };
  for (auto& a : FArguments) place(a.get());
  place(TrailingLeaf());
  return MakeSVGGroup(content, scalePrc);
}

// --- operator symbols ----------------------------------------------------------------------------------

std::string TOpText::GetAsLaTeXString() const {
  const std::string& p = FPlainText;
  if (p == "=" || p == "+" || p == "-") return p;
  if (p == "//") return "/";
  if (p == "*") return {};
  if (p == "/*") return "*";
  if (p == "<=") return "\\le";
  if (p == ">=") return "\\ge";
  if (p == "<>") return "\\neq";
  if (p.find('%') != std::string::npos) return WithTokens(p, rssLaTeX);
  const std::string u = UpperAscii(p);
  if (u == "SUM") return "\\sum ";
  if (u == "PROD") return "\\prod ";
  if (u == "INT") return "\\int ";
  if (u == "SQRT" || u == "SQR") return "\\sqrt ";
  return "\\text{" + p + "}";
}

std::string TOpText::GetAsLibreOfficeMathString() const {
  const std::string& p = FPlainText;
  if (p == "=" || p == "+" || p == "-") return p;
  if (p == "//") return "/";
  if (p == "*") return {};
  if (p == "/*") return "*";
  if (p.find('%') != std::string::npos) return WithTokens(p, rssLibreOffice);
  const std::string u = UpperAscii(p);
  if (u == "SUM") return "&sum;";
  if (u == "PROD") return "&prod;";
  if (u == "INT") return "&int;";
  if (u == "SQRT" || u == "SQR") return "sqrt";
  return "func " + p;
}

std::string TOpText::DoSVGGroup(int32_t scalePrc) {
  const std::string& p = FPlainText;
  if (IsRoot()) {
    const TExtent e = GetExtent();
    const int32_t w = e.cx, h = e.cy;
    // Three strokes form the root sign. With w = 20 and h = 40 they run from (0,20) to (5,20),
    // down to (10,40) and up to (20,0). The bar over the radicand is added by TMonaryOp, starting
    // at the sign's right edge.
    return MakeSVGGroup(
        MakeLine(0, h / 2, w / 4, h / 2) + MakeLine(w / 4, h / 2, w / 2, h) + MakeLine(w / 2, h, w, 0),
        scalePrc);
  }
  // The exported document gets the characters themselves, because plain XML does not define names
  // such as "&minus;" or "&sum;". Help pages are HTML, which knows them.
  const bool ex = FIsExport;
  std::string symbol;
  if (p == "//")
    symbol = "/";
  else if (p == "-")
    symbol = ex ? std::string(kMinusSign) : "&minus;";
  else if (p == "*")
    symbol.clear();
  else if (p == "/*")
    symbol = "*";
  else if (p == ">=")
    symbol = ex ? "\xE2\x89\xA5" : "&ge;";
  else if (p == "<=")
    symbol = ex ? "\xE2\x89\xA4" : "&le;";
  else if (EqualsIgnoreCase(p, "SUM"))
    symbol = ex ? "\xE2\x88\x91" : "&sum;";
  else if (EqualsIgnoreCase(p, "PROD"))
    symbol = ex ? "\xE2\x88\x8F" : "&prod;";
  else if (EqualsIgnoreCase(p, "INT"))
    symbol = ex ? "\xE2\x88\xAB" : "&int;";
  else
    symbol = SVGText(p);
  return MakeSVGGroup(MakeText(0, false, symbol), scalePrc);
}

// --- brackets --------------------------------------------------------------------------------------------

std::string TBracket::GetAsLaTeXString() const {
  // Angle brackets need a command of their own, because "<" and ">" are relations in LaTeX. The
  // \left and \right pair lets the brackets grow with the content.
  if (FBracketType == btAngle) return "\\left\\langle " + LaTeXOf(Arg(0)) + " \\right\\rangle";
  return "\\left " + BraChar() + " " + LaTeXOf(Arg(0)) + " \\right" + CketChar();
}

std::string TBracket::GetAsLibreOfficeMathString() const {
  if (FBracketType == btAngle) return "langle " + MathOf(Arg(0)) + " rangle";
  return BraChar() + " " + MathOf(Arg(0)) + " " + CketChar();
}

std::string TBracket::DoSVGGroup(int32_t scalePrc) {
  if (ArgCount() != 1) {
    ShowErrorMessageHack("TBracket Compiling Error");
    return {};
  }
  const TExtent own = GetExtent();
  // Stretches the bracket glyphs to the height of the content, measured against the 22 units of
  // one text line, plus a tenth: a height of 22 gives 110 percent and 44 gives 220.
  const int32_t pct = Rnd(100 * 1.1 * own.cy / 22);
  const bool angle = FBracketType == btAngle;
  // Angle brackets are written as entities, since a bare "<" would open a tag in the markup.
  const std::string open = angle ? "&lt;" : BraChar(), close = angle ? "&gt;" : CketChar();
  const int32_t argWidth = FreeOf(Arg(0)).Extent.cx;
  return MakeSVGGroup(ScaleVert(MakeText(0, false, open), pct) +
                          ChildSVG(Arg(0), TextWidth(BraChar()), 0, 100) +
                          ScaleVert(MakeText(argWidth + TextWidth(CketChar()), false, close), pct),
                      scalePrc);
}

// --- binary operators
// ---------------------------------------------------------------------------------------

std::string TBinaryOp::GetAsLaTeXString() const {
  // Both operands are braced, so an operand that is itself a compound stays one unit.
  return "{" + LaTeXOf(Arg(0)) + "} " + LaTeXOf(OpExp()) + " {" + LaTeXOf(Arg(1)) + "}";
}
std::string TBinaryOp::GetAsLibreOfficeMathString() const {
  return "{" + MathOf(Arg(0)) + "} " + MathOf(OpExp()) + " {" + MathOf(Arg(1)) + "}";
}

std::string TBinaryOp::DoSVGGroup(int32_t scalePrc) {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TBracket Compiling Error");
    return {};
  }
  const int32_t c = GetCenterLinePos();
  const TFreeMeasure a = FreeOf(Arg(0)), o = FreeOf(OpExp()), b = FreeOf(Arg(1));
  const int32_t space = TextWidth(" ");
  // The operator starts a quarter into its box and the right operand follows the remaining three
  // quarters, with half a space on either side. For a left width of 30, an operator box of 20 and
  // a space of 5, opX is 37 and bX is 54. On help pages operator boxes are doubled, so the quarter
  // roughly centres the symbol.
  const int32_t opX = a.Extent.cx + o.Extent.cx / 4 + space / 2;
  const int32_t bX = (3 * o.Extent.cx) / 4 + opX + space / 2;
  return MakeSVGGroup(ChildSVG(Arg(0), 0, c - a.Center, 100) + ChildSVG(OpExp(), opX, c - o.Center, 100) +
                          ChildSVG(Arg(1), bX, c - b.Center, 100),
                      scalePrc);
}

// --- scripts
// -------------------------------------------------------------------------------------------------

std::string TSubSup::GetAsLaTeXString() const {
  // FOperator is copied as it stands, so it has to be a mark that both notations read, "^" or "_".
  return "{" + LaTeXOf(Arg(0)) + "}" + FOperator + "{" + LaTeXOf(Arg(1)) + "}";
}
std::string TSubSup::GetAsLibreOfficeMathString() const {
  return "{" + MathOf(Arg(0)) + "}" + FOperator + "{" + MathOf(Arg(1)) + "}";
}

std::string TSubSup::DoSVGGroup(int32_t scalePrc) {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TSubSup Compiling Error");
    return {};
  }
  const TFreeMeasure base = FreeOf(Arg(0)), s = FreeOf(Arg(1));
  // The script is drawn at half size and overlaps the base by half its drawn height. With both
  // boxes 22 high, a superscript fills 0 to 11 and the base starts at 5; a subscript starts at 22
  // - 5 = 17. DoFreeMeasure allows for the same quarter.
  int32_t sX = base.Extent.cx, sY = 0, baseY = 0;
  if (FOperator == "^") {
    baseY = s.Extent.cy / 4;
    sX += TextWidth(".") / 2;
  } else {
    sY = base.Extent.cy - s.Extent.cy / 4;
  }
  return MakeSVGGroup(ChildSVG(Arg(0), 0, baseY, 100) + ChildSVG(Arg(1), sX, sY, 50), scalePrc);
}

// The first argument is the base and the second the left script, as on a canvas.
std::string TSubSupRev::GetAsLaTeXString() const {
  // The script is written before the base, so LaTeX sets it to the left of what follows.
  return std::string(FOperator == "!_" ? "_" : "^") + "{" + LaTeXOf(Arg(1)) + "} {" + LaTeXOf(Arg(0)) + "}";
}
std::string TSubSupRev::GetAsLibreOfficeMathString() const {
  // LibreOffice Math has lsub and lsup for left scripts, so here the base keeps its place in
  // front.
  return "{" + MathOf(Arg(0)) + "}" + (FOperator == "!_" ? "lsub" : "lsup") + "{" + MathOf(Arg(1)) + "}";
}

std::string TSubSupRev::DoSVGGroup(int32_t scalePrc) {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TSubSupRev Compiling Error");
    return {};
  }
  const TFreeMeasure base = FreeOf(Arg(0)), s = FreeOf(Arg(1));
  // The base moves right by the width of the script at half size; the vertical rules are those of
  // TSubSup.
  int32_t baseX = s.Extent.cx / 2, baseY = 0, sY = 0;
  if (FOperator == "!^") {
    baseY = s.Extent.cy / 4;
  } else {
    sY = base.Extent.cy - s.Extent.cy / 4;
    baseX += TextWidth(".") / 2;
  }
  return MakeSVGGroup(ChildSVG(Arg(1), 0, sY, 50) + ChildSVG(Arg(0), baseX, baseY, 100), scalePrc);
}

// --- integrals, sums and products
// ----------------------------------------------------------------------------

namespace {
// The operator node's text wins over the operator string, which serves only when there is no node.
// Anything other than INT and PROD comes out as a sum.
std::string BigOperator(const TExpression* opExp, const std::string& op, bool latex) {
  const std::string u = UpperAscii(opExp ? opExp->PlainText() : op);
  if (u == "INT") return latex ? "\\int " : "int";
  if (u == "PROD") return latex ? "\\prod " : "prod";
  return latex ? "\\sum" : "sum";
}
}  // namespace

std::string TIntSum::GetAsLaTeXString() const {
  // Argument 0 is the lower limit, 1 the upper limit and 2 the body, the order used by the other
  // methods of this class too.
  return BigOperator(OpExp(), FOperator, true) + " ^{ " + LaTeXOf(Arg(1)) + " }_{ " + LaTeXOf(Arg(0)) +
         " } {" + LaTeXOf(Arg(2)) + "}";
}
std::string TIntSum::GetAsLibreOfficeMathString() const {
  return BigOperator(OpExp(), FOperator, false) + " to { " + MathOf(Arg(1)) + " } from { " + MathOf(Arg(0)) +
         " } {" + MathOf(Arg(2)) + "}";
}

std::string TIntSum::DoSVGGroup(int32_t scalePrc) {
  if (ArgCount() != 3) {
    ShowErrorMessageHack("TBracket Compiling Error");
    return {};
  }
  const int32_t c = GetCenterLinePos();
  const TFreeMeasure a = FreeOf(Arg(0)), b = FreeOf(Arg(1)), body = FreeOf(Arg(2)), o = FreeOf(OpExp());
  // The column is half as wide as the widest box, because the limits are drawn at half size. For
  // widths of 30 for the operator, 40 below and 20 above, m is 20: the upper limit starts at 5,
  // the operator at 2, the lower limit at 0 and the body at 25.
  const int32_t m = std::max({o.Extent.cx, a.Extent.cx, b.Extent.cx}) / 2;
  const std::string upper = ChildSVG(Arg(1), (m - b.Extent.cx / 2) / 2, c - o.Center - b.Center, 50);
  const std::string op = ChildSVG(OpExp(), (m - o.Extent.cx / 2) / 2, c - o.Center, 100);
  const std::string lower =
      ChildSVG(Arg(0), (m - a.Extent.cx / 2) / 2, c + o.Center + a.Extent.cy / 2 - a.Center, 50);
  const std::string bodySvg = ChildSVG(Arg(2), Rnd(1.25 * m), c - body.Center, 100);
  return MakeSVGGroup(upper + op + lower + bodySvg, scalePrc);
}

// --- fractions, functions, line breaks
// ------------------------------------------------------------------------

std::string TOverOp::GetAsLaTeXString() const {
  return "\\frac{" + LaTeXOf(Arg(0)) + "}{" + LaTeXOf(Arg(1)) + "}";
}
std::string TOverOp::GetAsLibreOfficeMathString() const {
  return "{" + MathOf(Arg(0)) + "} over {" + MathOf(Arg(1)) + "}";
}

std::string TOverOp::DoSVGGroup(int32_t scalePrc) {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TBracket Compiling Error");
    return {};
  }
  const int32_t w = GetExtent().cx;
  const TFreeMeasure a = FreeOf(Arg(0)), b = FreeOf(Arg(1));
  // The bar lies 2 units under the numerator and the denominator begins 5 under it. For two parts
  // 22 high that is a bar at 24 and a denominator from 27 to 49, which is exactly the height and
  // centre that DoFreeMeasure reports.
  return MakeSVGGroup(ChildSVG(Arg(0), (w - a.Extent.cx) / 2, 0, 100) +
                          MakeLine(0, a.Extent.cy + 2, w, a.Extent.cy + 2) +
                          ChildSVG(Arg(1), (w - b.Extent.cx) / 2, a.Extent.cy + 5, 100),
                      scalePrc);
}

std::string TMonaryOp::GetAsLaTeXString() const {
  return LaTeXOf(OpExp()) + " {" + LaTeXOf(Arg(0)) + "}";
}
std::string TMonaryOp::GetAsLibreOfficeMathString() const {
  return MathOf(OpExp()) + " {" + MathOf(Arg(0)) + "}";
}

std::string TMonaryOp::DoSVGGroup(int32_t scalePrc) {
  if (ArgCount() != 1) {
    ShowErrorMessageHack("TBracket Compiling Error");
    return {};
  }
  const TExtent own = GetExtent();
  const int32_t c = GetCenterLinePos();
  const TFreeMeasure o = FreeOf(OpExp()), a = FreeOf(Arg(0));
  std::string content = ChildSVG(OpExp(), 0, c - o.Center, 100) +
                        ChildSVG(Arg(0), o.Extent.cx + TextWidth(" ") / 2, c - a.Center, 100);
  // The bar starts where the last stroke of the root sign ends and runs to the right edge of the
  // node's own box.
  if (IsRoot()) content += MakeLine(o.Extent.cx, 0, own.cx, 0);
  return MakeSVGGroup(content, scalePrc);
}

std::string TNewLine::GetAsLaTeXString() const {
  return "{" + LaTeXOf(Arg(0)) + "} \\newline {" + LaTeXOf(Arg(1)) + "}";
}
std::string TNewLine::GetAsLibreOfficeMathString() const {
  return "stack{{" + MathOf(Arg(0)) + "} # {" + MathOf(Arg(1)) + "}}";
}

std::string TNewLine::DoSVGGroup(int32_t scalePrc) {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TNewLine Compiling Error");
    return {};
  }
  const int32_t w = GetExtent().cx;
  const TFreeMeasure a = FreeOf(Arg(0)), b = FreeOf(Arg(1));
  // Both lines are centred in the common width. The 11 units between them must agree with the
  // height in DoFreeMeasure, or the parent reserves the wrong space.
  return MakeSVGGroup(ChildSVG(Arg(0), (w - a.Extent.cx) / 2, 0, 100) +
                          ChildSVG(Arg(1), (w - b.Extent.cx) / 2, a.Extent.cy + 11, 100),
                      scalePrc);
}

}  // namespace vsk
