// The text forms of formulas (LaTeX and LibreOffice Math golden strings), their SVG read back by
// an XML parser, the saved SVG file, and the help markup turned into HTML.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "help/Expression.h"
#include "help/HelpMarkup.h"

namespace vsk {
namespace {

// Parses formula codes into expression trees and compares what the trees write with fixed
// expectations: LaTeX, LibreOffice Math, a stand-alone SVG document, SVG groups for help pages and
// the page body around them. SVG documents are parsed again with pugixml, so their structure is
// tested rather than their exact text. The remaining tests cover the page head, which is shared
// state that building a page body changes, and the two steps that turn help markup into HTML with
// links.
struct TFormCase {
  const char* Code;
  const char* LaTeX;
  const char* Math;
};

const TFormCase kForms[] = {
    {"{ x}", "x", "x"},
    {"{ 2.5}", "2.5", "func 2.5"},
    {"{{ a} + { b}}", "{a} + {b}", "{a} + {b}"},
    {"{{ a} - { b}}", "{a} - {b}", "{a} - {b}"},
    {"{{ a} * { b}}", "{a}  {b}", "{a}  {b}"},
    {"{{ a} /* { b}}", "{a} * {b}", "{a} * {b}"},
    {"{{ a} // { b}}", "{a} / {b}", "{a} / {b}"},
    {"{{ a} >= { b}}", "{a} \\ge {b}", "{a} func >= {b}"},
    {"{{ a} <> { b}}", "{a} \\neq {b}", "{a} func <> {b}"},
    {"( x)", "\\left ( x \\right)", "( x )"},
    {"[ x]", "\\left [ x \\right]", "[ x ]"},
    {"\xC2\xA7{ x}$", "\\left\\langle x \\right\\rangle", "langle x rangle"},
    {"{{ a} / { b}}", "\\frac{a}{b}", "{a} over {b}"},
    {"{{ x} ^ { 2}}", "{x}^{2}", "{x}^{func 2}"},
    {"{{ x} _ { i}}", "{x}_{i}", "{x}_{i}"},
    // Left scripts: the first argument is the base in every form.
    {"{{ C} !^ { 14}}", "^{14} {C}", "{C}lsup{func 14}"},
    {"{{ C} !_ { 6}}", "_{6} {C}", "{C}lsub{func 6}"},
    {"{int{ 0} { 1} { f}}", "\\int  ^{ 1 }_{ 0 } {f}", "int to { func 1 } from { func 0 } {f}"},
    {"{SUM{ i} { n} { x}}", "\\sum ^{ n }_{ i } {x}", "sum to { n } from { i } {x}"},
    {"{PROD{ i} { n} { x}}", "\\prod  ^{ n }_{ i } {x}", "prod to { n } from { i } {x}"},
    {"{sqrt { x}}", "\\sqrt  {x}", "sqrt {x}"},
    {"{sin { x}}", "\\text{sin} {x}", "func sin {x}"},
    {"{{ a} \\n { b}}", "{a} \\newline {b}", "stack{{a} # {b}}"},
    {"{{ %alpha} + { %Omega}}", "{\\alpha } + {\\Omega }", "{%alpha } + {%OMEGA }"},
    {"{{ a} %perp { b}}", "{a} \\perp  {b}", "{a} func \xE2\x8A\xA5  {b}"},
    {"{{ a} b}", "a b", "{a} b"},
    {"{{ a} + { b} + { c}}", "{{a} + {b}} + {c}", "{{a} + {b}} + {c}"},
};

TEST(ExpressionExport, LaTeXAndLibreOfficeMathGoldenStrings) {
  for (const TFormCase& c : kForms) {
    SCOPED_TRACE(c.Code);
    // A code that doesn't parse ends the whole test at this row, whereas a wrong string below only
    // fails its row and the loop goes on.
    const TExpressionPtr e = TExpression::Parse(c.Code);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->AsLaTeXString(), c.LaTeX);
    EXPECT_EQ(e->AsLibreOfficeMathString(), c.Math);
  }
}

// The argument is a percentage: 5 becomes 0.05, so the hundredths need their leading zero, and 110
// becomes 1.10.
TEST(ExpressionExport, ScaleIsWrittenWithTwoDecimals) {
  EXPECT_EQ(SclFromPrc(5), "0.05");
  EXPECT_EQ(SclFromPrc(50), "0.50");
  EXPECT_EQ(SclFromPrc(100), "1.00");
  EXPECT_EQ(SclFromPrc(110), "1.10");
  EXPECT_EQ(SclFromPrc(0), "0.00");
}

// Every text element of a document with its italic flag, in document order.
struct TSvgText {
  std::string Text;
  bool Italic;
};
// The parser has resolved the entities by now, so the texts compare as plain characters. An absent
// font-style attribute reads as an empty string and counts as upright.
std::vector<TSvgText> TextsOf(const pugi::xml_document& doc) {
  std::vector<TSvgText> texts;
  for (const pugi::xpath_node& n : doc.select_nodes("//text"))
    texts.push_back(
        {n.node().text().get(), std::string(n.node().attribute("font-style").value()) == "italic"});
  return texts;
}

TEST(ExpressionExport, StandAloneSvgIsWellFormedAndFollowsTheCanvasRules) {
  const TExpressionPtr e = TExpression::Parse(
      "{{{ x} - { sin}} <> {{{ 2} / {{ %alpha} ^ { n}}} + {int{ 0} { 1} {sqrt { a<b&c}}}}}");
  ASSERT_TRUE(e);
  // Gives the tree a link, without which the check below for no "a" elements would prove nothing.
  e->SetLinkText("/.0");
  const std::string svg = e->GetAsSVG();
  // The export must not leave its flag set on the tree, which can still be drawn or exported
  // afterwards.
  EXPECT_FALSE(e->IsExport());
  EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"no\"?>\r\n"));
  EXPECT_TRUE(svg.ends_with("\r\n</svg>"));
  pugi::xml_document doc;
  // The string is UTF-8 in memory although its declaration says UTF-16, so the encoding is stated
  // here.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(svg.data(), svg.size(), pugi::parse_default, pugi::encoding_utf8);
  ASSERT_TRUE(parsed) << parsed.description() << " at " << parsed.offset;
  const pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "svg");
  EXPECT_STREQ(root.attribute("viewBox").value(), "0 0 210 297");
  EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
  EXPECT_STREQ(root.attribute("xmlns:svg").value(), "http://www.w3.org/2000/svg");
  // No links in the export.
  EXPECT_TRUE(doc.select_nodes("//a").empty());
  std::vector<TSvgText> texts = TextsOf(doc);
  // Returns the first match. A missing text fails the test here, and the empty result, with Italic
  // false, only lets the remaining checks run.
  auto find = [&](const std::string& t) {
    for (const TSvgText& s : texts)
      if (s.Text == t) return s;
    ADD_FAILURE() << "no text " << t;
    return TSvgText{};
  };
  EXPECT_TRUE(find("x").Italic);
  EXPECT_FALSE(find("sin").Italic);  // upright, as on a canvas
  EXPECT_FALSE(find("2").Italic);
  EXPECT_TRUE(find("\xCE\xB1").Italic);
  EXPECT_FALSE(find("\xE2\x88\x92").Italic);  // "-" as U+2212
  EXPECT_FALSE(find("<>").Italic);            // as typed, escaped for the markup
  EXPECT_FALSE(find("\xE2\x88\xAB").Italic);  // the integral sign
  EXPECT_TRUE(find("a<b&c").Italic);
  // The fraction bar and the root's three strokes and top bar are lines.
  EXPECT_EQ(doc.select_nodes("//line").size(), 5u);
  // Scripts and limits are groups at half scale.
  size_t half = 0;
  for (const pugi::xpath_node& g : doc.select_nodes("//g[@transform]"))
    if (std::string(g.node().attribute("transform").value()).ends_with("scale(0.50)")) ++half;
  // These are the exponent n and the integral's limits 0 and 1.
  EXPECT_EQ(half, 3u);
}

TEST(ExpressionExport, HelpPageGroupsKeepEntitiesAndLinks) {
  TDefs defs;
  defs.GetFromSection("@DEF { a} @DEF {{ a} - { b}}");
  // The second definition, a - b, uses the a that the first one defines, and its group is expected
  // to carry a link.
  TExpression* e = defs.back().Expression();
  const std::string group = e->GetAsSVGGroup(100);
  // The entity belongs to HTML and is not predefined in XML, so it fits a group inside a page; the
  // stand-alone document above must hold the character itself.
  EXPECT_NE(group.find("&minus;"), std::string::npos);
  EXPECT_NE(group.find("<a xlink:href=\"http:///.0\">\r\n<g transform=\"translate(0,"), std::string::npos);
  // The element builders as the page writer expects them.
  EXPECT_EQ(
      MakeText(3, true, "x"),
      "<g transform = \"translate(0,0)\"><text x=\"3\" y=\"16\" font-family=\"Times\" font-style=\"italic\" "
      "font-size=\"22\" fill=\"currentcolor\">x</text></g>");
  // Upright text has no font-style attribute, but the blanks on both sides of its place remain.
  EXPECT_EQ(
      MakeText(0, false, "2"),
      "<g transform = \"translate(0,0)\"><text x=\"0\" y=\"16\" font-family=\"Times\"  font-size=\"22\" "
      "fill=\"currentcolor\">2</text></g>");
  // Four different numbers, so that swapped coordinates show up.
  EXPECT_EQ(MakeLine(0, 1, 2, 3),
            "<line x1=\"0\" y1=\"1\" x2=\"2\" y2=\"3\" stroke-width=\"1\" stroke=\"currentcolor\" />");
  EXPECT_EQ(ScaleVert("s", 120), "<g transform=\"scale(1,1.20)\">\r\ns</g>\r\n");
  // A leaf's group sits at its place in its parent.
  const TExpressionPtr leaf = TExpression::Parse("{ x}");
  leaf->SetX(7);
  leaf->SetY(9);
  // Place and scale stand only in the group's transform; the text inside still starts at x = 0.
  EXPECT_EQ(leaf->GetAsSVGGroup(50),
            "<g transform=\"translate(7,9) scale(0.50)\">\r\n" + MakeText(0, true, "x") + "\r\n</g>\r\n");
}

TEST(ExpressionExport, SvgFileIsUtf16LittleEndianWithByteOrderMark) {
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "formula_svg";
  // Also succeeds when the folder is left over from an earlier run.
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "Formula.svg";
  const TExpressionPtr e = TExpression::Parse("{{ %alpha} + { 1}}");
  std::string error;
  ASSERT_TRUE(SaveSVGDocument(file, e->GetAsSVG(), &error)) << error;
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 4u);
  // The length is given because the last byte is a zero: byte order mark FF FE, then "<" as 3C 00.
  // Without it the string would end after three bytes.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
  pugi::xml_document doc;
  // No encoding is passed, so the parser has to recognise it from the file itself.
  ASSERT_TRUE(doc.load_file(file.c_str()));
  EXPECT_STREQ(doc.document_element().attribute("viewBox").value(), "0 0 210 297");
  EXPECT_EQ(TextsOf(doc).front().Text, "\xCE\xB1");
  std::filesystem::remove_all(folder);
}

TEST(ExpressionExport, HelpPageBodyWidensTheHeadsFirstColumn) {
  // The head is shared by all formulas, and MakeSVG below changes it. It is put back at the end,
  // and the checks between are EXPECTs so that a failure can't skip that.
  const std::string saved = FormulaHeader();
  const TExpressionPtr e = TExpression::Parse("{{ a} + { b}}");
  e->SetAnnotation("x^2 [b]bold[/b]");
  const std::string body = e->MakeSVG(e->GetAsSVGGroup(100));
  const int w = e->GetWidth();
  // The column is five pixels wider than the formula.
  const std::string px = std::to_string(w + 5) + "px";
  const std::string header = FormulaHeader();
  EXPECT_NE(header.find("grid-template-columns: minmax(1fr, " + px + ") minmax(1fr, 100%);"),
            std::string::npos);
  EXPECT_NE(header.find("-ms-grid-columns: minmax(1fr, " + px + ") minmax(1fr, 100%);"), std::string::npos);
  EXPECT_TRUE(body.starts_with(
      "<div class=\"grid\">\r\n<div class=\"grid_left\">\r\n<svg height=\"98%\" width=\"auto\" "
      "viewBox=\"0 0 " +
      std::to_string(w) + " " + std::to_string(e->GetHeight()) + "\" x=\"0\" y=\"0\""));
  EXPECT_TRUE(body.ends_with(
      "<div class=\"scrollable\">\r\nx<sup>2</sup> <b>bold</b>\r\n</div>\r\n</div>\r\n</div>\r\n"));
  // Sets the width directly, without a formula: 200 gives 205px, in the standard property and in
  // the -ms- one alike.
  ReplaceHeaderMaxColWidth(200);
  EXPECT_EQ(FormulaHeader().find("405px"), std::string::npos);
  EXPECT_NE(
      FormulaHeader().find("minmax(1fr, 205px) minmax(1fr, 100%);\r\n -ms-grid-columns: minmax(1fr, 205px)"),
      std::string::npos);
  SetFormulaHeader(saved);
}

TEST(ExpressionExport, HeadOfTheHelpPages) {
  const std::string h = DefaultFormulaHeader();
  EXPECT_TRUE(
      h.starts_with("<!doctype html>\r\n<html lang=\"en\">\r\n<head>\r\n  <meta charset=\"utf-8\">\r\n"));
  // The text @@@COL@@@ is expected as it stands, so the default head is handed out before a colour
  // is filled in.
  EXPECT_NE(h.find("<style>\r\nhtml\r\n{\r\n position: fixed;\r\n top: 0; left: 0; bottom: 0; right: 0;\r\n "
                   "background-color:#@@@COL@@@;\r\n color:#FFFFFF;\r\n}\r\nbody\r\n{\r\n"),
            std::string::npos);
  EXPECT_NE(h.find("div.grid {\r\n"), std::string::npos);
  EXPECT_TRUE(h.ends_with(" margin-bottom: 0px;\r\n }</style>\r\n </head>\r\n"));
}

TEST(ExpressionExport, HelpMarkupToHtml) {
  struct TMarkup {
    const char* Text;
    const char* Html;
  };
  // A script runs up to a blank, a full stop or the next script mark: "_2O" lowers both
  // characters, while "^x_i" gives two scripts side by side. A doubled underscore is a literal
  // one, and a lone "&" passes through unless written ".&". Outer blanks are dropped, and so are
  // line breaks around list tags, which would otherwise become breaks on the page.
  const TMarkup cases[] = {
      {"a >= b > c", "a &ge; b &gt; c"},
      {"H_2O is", "H<sub>2O</sub> is"},
      {"e^x_i", "e<sup>x</sup><sub>i</sub>"},
      {"x^2 and y_i.", "x<sup>2</sup> and y<sub>i</sub>."},
      {"A & B", "A & B"},
      {"A .& B", "A &amp; B"},
      {"a__b", "a&lowbar;b"},
      {"  [b]bold[/b] [i]it[/i] [u]u[/u]  ", "<b>bold</b> <i>it</i> <u>u</u>"},
      {"one\r\ntwo", "one</br>\r\ntwo"},
      {"list:\r\n[ul][li]a[/li]\r\n[li]b[/li][/ul]\r\nend", "list:<ul><li>a</li><li>b</li></ul>end"},
      {"say \"so\"", "say &quot;so&quot;"},
  };
  for (const TMarkup& m : cases) EXPECT_EQ(TranslateHTML(m.Text), m.Html) << m.Text;
}

TEST(ExpressionExport, LinksOfTheHelpMarkup) {
  // MakeLinks works on the output of TranslateHTML, which is why a quote within a target appears
  // as an entity.
  auto html = [](const char* text) { return MakeLinks(TranslateHTML(text)); };
  EXPECT_EQ(html("see [url=\"http://x.org/a\"]the page[/url] now"),
            "see <a href=\"http://x.org/a\">the page</a> now");
  // The doubled underscore becomes a plain one inside a target, not the entity used in running
  // text, and the target gets "[intref]" appended, which tells it from an ordinary address.
  EXPECT_EQ(html("[intref=\"FCS__fit\"]fit[/intref]"), "<a href=\"FCS_fit[intref]\">fit</a>");
  // A quote inside the target stays in it.
  EXPECT_EQ(html("[url=\"a\"b\"]l[/url]"), "<a href=\"a&quot;b\">l</a>");
  // An unclosed marker still ends.
  EXPECT_EQ(html("[url=\"open"), "<a href=\"open");
  // Each link must end at its own closing marker, not at the last one in the text.
  EXPECT_EQ(html("[url=\"a\"]1[/url] [url=\"b\"]2[/url]"), "<a href=\"a\">1</a> <a href=\"b\">2</a>");
}

}  // namespace
}  // namespace vsk
