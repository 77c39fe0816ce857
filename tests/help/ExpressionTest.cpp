// The formula tree: the code table (kind, code written back, readable form), malformed codes,
// the mended readings of chains and trailing text, leaves, links and definition sections.
#include <gtest/gtest.h>

#include <typeinfo>

#include "help/Expression.h"

namespace vsk {
namespace {

// One row drives two parses: Code is read into a tree, then the tree's own output is read again.
// Written must therefore be a form that reads back unchanged. Code itself may differ from it, as
// "{ { a}}" does, which is written as "{ a}".
struct TCodeCase {
  const char* Code;
  const char* Kind;      // the class of the root
  const char* Written;   // GetAsCode of the tree
  const char* Readable;  // GetAsUncompiled
};

// Compares the exact dynamic type, so an object of a class derived from one of these is not taken
// for its base, as a dynamic_cast would do. A type not listed here comes back as "TExpression", so
// a new node class needs its own line to be told apart.
const char* KindOf(const TExpression& e) {
  if (typeid(e) == typeid(TBracket)) return "TBracket";
  if (typeid(e) == typeid(TBinaryOp)) return "TBinaryOp";
  if (typeid(e) == typeid(TSubSup)) return "TSubSup";
  if (typeid(e) == typeid(TSubSupRev)) return "TSubSupRev";
  if (typeid(e) == typeid(TIntSum)) return "TIntSum";
  if (typeid(e) == typeid(TOverOp)) return "TOverOp";
  if (typeid(e) == typeid(TMonaryOp)) return "TMonaryOp";
  if (typeid(e) == typeid(TNewLine)) return "TNewLine";
  if (typeid(e) == typeid(TOpText)) return "TOpText";
  return "TExpression";
}

// Chains fold to the left: "{{ a} + { b} + { c}}" becomes a sum whose first operand is the sum of
// a and b, hence the extra braces in Written. In "{{ a} { b} + { c}}" the gap without an operator
// takes the "+" as well, but two groups with no operator at all stay a plain TExpression. Text
// outside any bracket is dropped, so "x" yields the empty tree "{}" and not a null pointer.
const TCodeCase kCodeTable[] = {
    {"{ x}", "TExpression", "{ x}", "x"},
    {"( x)", "TBracket", "( x)", "(x)"},
    {"[ x]", "TBracket", "[ x]", "[x]"},
    // The angle bracket writes its leaf without inner braces; both read as the same tree.
    {"\xC2\xA7{ x}$", "TBracket", "\xC2\xA7 x$", "<x>"},
    {"\xC2\xA7 x$", "TBracket", "\xC2\xA7 x$", "<x>"},
    {"{{ a} + { b}}", "TBinaryOp", "{{ a} + { b}}", "a + b"},
    {"({ a} - { b})", "TBracket", "({ a} - { b})", "(a - b)"},
    {"{{ a} >= { b}}", "TBinaryOp", "{{ a} >= { b}}", "a >= b"},
    {"{sqrt { x}}", "TMonaryOp", "{sqrt { x}}", "sqrt(x)"},
    {"{- { x}}", "TMonaryOp", "{- { x}}", "-(x)"},
    {"{int{ 0} { 1} { f}}", "TIntSum", "{int{ 0} { 1} { f}}", "int(from 0 to 1, f)"},
    {"{SUM{ i=1} { n} { i}}", "TIntSum", "{SUM{ i=1} { n} { i}}", "sum(from i=1 to n, i)"},
    {"{{ a} / { b}}", "TOverOp", "{{ a} / { b}}", "a / b"},
    {"{{ x} ^ { 2}}", "TSubSup", "{{ x} ^ { 2}}", "x^2"},
    {"{{ x} _ { i}}", "TSubSup", "{{ x} _ { i}}", "x_i"},
    {"{{ C} !^ { 14}}", "TSubSupRev", "{{ C} !^ { 14}}", "C!^14"},
    {"{{ a} \\n { b}}", "TNewLine", "{{ a} \\n { b}}", "a # b"},
    {"{ { a}}", "TExpression", "{ a}", "a"},
    {"x", "TExpression", "{}", ""},
    {"{ }", "TExpression", "{}", ""},
    {"(( x))", "TBracket", "(( x))", "((x))"},
    {"{{ %alpha} * { %tau}}", "TBinaryOp", "{{ %alpha} * { %tau}}", "%alpha * %tau"},
    // Three operands of one operator are a chain, and so are mixed operators.
    {"{{ a} + { b} + { c}}", "TBinaryOp", "{{{ a} + { b}} + { c}}", "a + b + c"},
    {"{{ a} + { b} - { c}}", "TBinaryOp", "{{{ a} + { b}} - { c}}", "a + b - c"},
    {"{{ a} { b} + { c}}", "TBinaryOp", "{{{ a} + { b}} + { c}}", "a + b + c"},
    // Text behind the last group stays.
    {"{{ a} b}", "TExpression", "{{ a} b}", "a b"},
    {"{{{ a} + { b}} c}", "TExpression", "{{{ a} + { b}} c}", "a + b c"},
    {"{{ a} { b}}", "TExpression", "{{ a} { b}}", " a b"},
    // Damaged groups and counts that do not suit the kind still read back as they were.
    {"} + {a{ { b}}", "TExpression", "{}", ""},
    {"{^ { a}}", "TSubSup", "{^ { a}}", "a^"},
    {"{int{ 0} { 1}}", "TIntSum", "{int { 0} { 1}}", "int(from 0 to 1, )"},
};

TEST(ExpressionCode, TableReadsWritesAndReadsBackTheSameTree) {
  for (const TCodeCase& c : kCodeTable) {
    SCOPED_TRACE(c.Code);
    const TExpressionPtr e = TExpression::Parse(c.Code);
    ASSERT_TRUE(e);
    // The string comparison looks at the characters, since two equal literals need not share an
    // address.
    EXPECT_STREQ(KindOf(*e), c.Kind);
    EXPECT_EQ(e->GetAsCode(), c.Written);
    EXPECT_EQ(e->GetAsUncompiled(), c.Readable);
    // Reads the code the tree has just written, not the code of the row, so a writer whose output
    // the parser takes differently shows up here.
    const TExpressionPtr again = TExpression::Parse(e->GetAsCode());
    ASSERT_TRUE(again);
    EXPECT_STREQ(KindOf(*again), c.Kind);
    EXPECT_EQ(again->GetAsCode(), c.Written);
  }
}

// Apart from the two blank codes, each of these has unequal numbers of opening and closing
// brackets: "{ a) b}" opens one and closes two. The table's "} + {a{ { b}}" has three of each and
// still gives a tree, though an empty one.
TEST(ExpressionCode, MalformedCodesGiveNoTree) {
  for (const char* code : {"", "   \r\n", "{{ a}", "{ a}}}", "{{ a}} { b}}", "{ a) b}", "{{ ( x}"}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(TExpression::Parse(code));
  }
}

// Pins only that 60 levels pass and 100000 do not; the exact limit between them is left open.
TEST(ExpressionCode, NestingDeeperThanAnyFormulaGivesNoTree) {
  // For n = 2 this builds "{sin {sin { x}}}", so n counts the function groups around the innermost
  // leaf.
  auto nested = [](int n) {
    std::string code;
    for (int i = 0; i < n; ++i) code += "{sin ";
    code += "{ x}";
    for (int i = 0; i < n; ++i) code += "}";
    return code;
  };
  EXPECT_TRUE(TExpression::Parse(nested(60)));
  EXPECT_FALSE(TExpression::Parse(nested(100000)));
  // The outer brace stays open here and is closed in the call below. The code itself nests only
  // two deep, but 5001 operands folded to the left would make a tree of 5000 binary nodes, one
  // inside the other.
  std::string chain = "{{ a}";
  for (int i = 0; i < 5000; ++i) chain += " + { a}";
  EXPECT_FALSE(TExpression::Parse(chain + "}"));
}

TEST(ExpressionCode, NodesCarryTheirOperatorParts) {
  const TExpressionPtr sum = TExpression::Parse("{{ a} + { b}}");
  auto* op = dynamic_cast<TOpText*>(sum->OpExp());
  ASSERT_TRUE(op);
  EXPECT_EQ(op->PlainText(), "+");
  EXPECT_EQ(sum->Op(), "+");

  const TExpressionPtr root = TExpression::Parse("{sqrt { x}}");
  auto* sign = dynamic_cast<TOpText*>(root->OpExp());
  ASSERT_TRUE(sign);
  // The operator part of a root refers to the whole root node, not to the operand x under it.
  EXPECT_EQ(sign->Argument(), root.get());

  // The chain keeps every operand: the inner node is the first two.
  const TExpressionPtr chain = TExpression::Parse("{{ a} + { b} + { c}}");
  // Three operands still give two arguments: the first is the node for a + b, the second the leaf
  // c. The braces in the LaTeX string show the same grouping.
  ASSERT_EQ(chain->Arguments().size(), 2u);
  EXPECT_TRUE(dynamic_cast<TBinaryOp*>(chain->Arguments()[0].get()));
  EXPECT_EQ(chain->Arguments()[1]->PlainText(), "c");
  EXPECT_EQ(chain->GetAsLaTeXString(), "{{a} + {b}} + {c}");

  const TExpressionPtr trailing = TExpression::Parse("{{ a} b}");
  ASSERT_EQ(trailing->Arguments().size(), 1u);
  EXPECT_EQ(trailing->Arguments()[0]->PlainText(), "a");
  EXPECT_EQ(trailing->PlainText(), "b");
}

// Upright means that IsNumberFunc holds. An exponent and a missing digit on either side of the
// point still count as a number, a decimal comma does not, and neither does "inf", which the C
// library's number parsing would accept. A leading hyphen is replaced for display, while the one
// inside "1e-3" stays.
TEST(ExpressionCode, LeavesAreUprightForNumbersAndFunctions) {
  struct TLeaf {
    const char* Text;
    const char* Display;
    bool Upright;
  };
  const TLeaf leaves[] = {
      {"-2.5",
       "\xE2\x88\x92"
       "2.5",
       true},
      {"-x", "\xE2\x88\x92x", false},
      {"sin", "sin", true},
      {"%perp", "\xE2\x8A\xA5", true},
      {"x", "x", false},
      {"1e-3", "1e-3", true},
      {".5", ".5", true},
      {"1.", "1.", true},
      {"e", "e", true},
      {"%alpha", "\xCE\xB1", false},
      {"1,5", "1,5", false},
      {"inf", "inf", false},
  };
  for (const TLeaf& l : leaves) {
    SCOPED_TRACE(l.Text);
    // The leaf is filled directly, without the parser, so bracket handling plays no part in the
    // result.
    TExpression leaf;
    leaf.SetPlainText(l.Text);
    EXPECT_EQ(leaf.TextWithSpecials(), l.Display);
    EXPECT_EQ(leaf.IsNumberFunc(), l.Upright);
  }
}

TEST(ExpressionDefs, DefinitionTextGivesTitleCodeAndExplanation) {
  // The title is what stands between the two tags; the first complete bracket group after them is
  // the code, and the remainder, without its leading space, is the explanation.
  const TDef def("@Eq a+b @EqEnd {{ a} + { b}} Sum of a and b");
  EXPECT_EQ(def.Title(), "a+b");
  EXPECT_EQ(def.Equation(), "a+b");
  EXPECT_EQ(def.CompiledEquation(), "{{ a} + { b}}");
  EXPECT_EQ(def.Text(), "Sum of a and b");
  ASSERT_TRUE(def.Expression());

  // A root bracket reads back as written; without "@Eq" the title is the readable form.
  const TDef bracket("( x) in brackets");
  EXPECT_EQ(bracket.CompiledEquation(), "( x)");
  EXPECT_EQ(bracket.Text(), "in brackets");
  EXPECT_EQ(bracket.Title(), "(x)");

  // The unclosed group leaves no expression, so callers must test the pointer, but the title is
  // still available.
  const TDef broken("@Eq a @EqEnd {{ a}");
  EXPECT_FALSE(broken.Expression());
  EXPECT_EQ(broken.Title(), "a");

  const TDef notFound(
      "@EqFile-not-found-or-damaged@EqEnd {{{{{ File} - { not}} - { found}} - { or}} - { damaged}}");
  EXPECT_EQ(notFound.Title(), "File-not-found-or-damaged");
  ASSERT_TRUE(notFound.Expression());
  EXPECT_EQ(notFound.Expression()->GetAsUncompiled(), "File - not - found - or - damaged");
}

TEST(ExpressionDefs, SectionLinksTheMainFormulaToTheOtherDefinitions) {
  TDefs defs;
  // The tag is matched in either case. Line breaks inside an explanation are kept, those before
  // the next tag are cut off.
  defs.GetFromSection(
      "@DEF @Eq a @EqEnd { a} first\r\n@def @Eq a @EqEnd { a} second,\r\nover two lines\r\n"
      "@DEF @Eq a+b @EqEnd {{ a} + { b}} main");
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(defs[1].Text(), "second,\r\nover two lines");
  TExpression* main = defs.back().Expression();
  ASSERT_TRUE(main);
  // Equal to both earlier definitions: the later one wins; the operator and b link nowhere.
  EXPECT_EQ(main->Arguments()[0]->LinkText(), "/.1");
  EXPECT_EQ(main->Arguments()[1]->LinkText(), "");
  EXPECT_EQ(main->OpExp()->LinkText(), "");
  EXPECT_EQ(main->LinkText(), "");

  // A section links only against the entries before its last one.
  TDefs self;
  // The last formula equals entry 1 as a whole and is linked to it, not to itself at index 2; its
  // operand b is linked separately to entry 0.
  self.GetFromSection("@DEF { b} @DEF {{ a} + { b}} @DEF {{ a} + { b}}");
  EXPECT_EQ(self.back().Expression()->LinkText(), "/.1");
  EXPECT_EQ(self.back().Expression()->Arguments()[1]->LinkText(), "/.0");

  TDefs none;
  none.GetFromSection("no definitions here");
  EXPECT_TRUE(none.empty());
  // A definition whose code does not parse matches nothing and does not stop the others.
  TDefs damaged;
  // The broken definition keeps its place as entry 0, so { a} is entry 1 and the link reads "/.1".
  // Dropping it would shift the numbers of those behind it.
  damaged.GetFromSection("@DEF {{ a} @DEF { a} @DEF {{ a} - { a}}");
  EXPECT_EQ(damaged.back().Expression()->Arguments()[0]->LinkText(), "/.1");
}

TEST(ExpressionDefs, ArrayOfExpressionsLinksBelowItsHighestIndex) {
  const TExpressionPtr a = TExpression::Parse("{ a}");
  const TExpressionPtr main = TExpression::Parse("{{ a} / { a}}");
  // The null entry is passed over but still takes up an index. The array only borrows its
  // pointers; a and main own the trees.
  const TExpression* list[] = {a.get(), nullptr, main.get()};
  main->SetLinks(list);
  EXPECT_EQ(main->Arguments()[0]->LinkText(), "/.0");
  EXPECT_EQ(main->Arguments()[1]->LinkText(), "/.0");
}

TEST(ExpressionCode, WrongArgumentCountsWriteWithoutFailing) {
  // Nodes built by hand (as the editor does) with too few operands.
  for (TExpression* e :
       std::initializer_list<TExpression*>{new TBinaryOp, new TSubSup, new TSubSupRev, new TIntSum,
                                           new TOverOp, new TMonaryOp, new TNewLine}) {
    // Takes over the node made in the list, so it is deleted at the end of each pass.
    const std::unique_ptr<TExpression> node(e);
    SCOPED_TRACE(KindOf(*node));
    node->AddArg(TExpression::Parse("{ a}"));
    // The results are discarded; only the absence of an exception counts. Writing, measuring and
    // SVG output are all tried on the same node.
    EXPECT_NO_THROW({
      node->GetAsCode();
      node->GetAsUncompiled();
      node->GetAsLaTeXString();
      node->GetAsLibreOfficeMathString();
      node->GetExtent();
      node->GetCenterLinePos();
      node->GetAsSVGGroup(100);
    });
  }
}

}  // namespace
}  // namespace vsk
