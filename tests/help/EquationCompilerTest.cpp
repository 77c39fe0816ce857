#include "help/EquationCompiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vsk {
namespace {

const std::filesystem::path kRealLibrary = VSK_BIN_DIR;
const std::filesystem::path kStandIns = VSK_TEST_BIN_DIR;

// A compiler bound to the library of `folder`, which must load.
struct TLoaded {
  explicit TLoaded(const std::filesystem::path& folder) {
    std::string message;
    Ok = Compiler.LoadLibrary(folder, message);
    EXPECT_TRUE(Ok) << message;
  }
  std::string Code() const {
    const TExpression* f = Compiler.Formula();
    return f ? f->GetAsCode() : "<none>";
  }
  TEquationCompiler Compiler;
  bool Ok = false;
};

TEST(EquationCompiler, TheLibraryIsCheckedWhenLoaded) {
  struct TCase {
    std::filesystem::path Folder;
    bool Loads;
    std::string Message;
  };
  const TCase cases[] = {
      {kRealLibrary, true, ""},
      {kStandIns / "eqparser_replay", true, ""},
      {kStandIns / "eqparser_wrong_version", false,
       "Compiler DLL version mismatch: Found \"0.9\", expected \"1.0.0.0\"."},
      {kStandIns / "eqparser_no_init", false, "Compiler DLL : Function \"InitCompile\" missing."},
      // No library there: passed over without a word.
      {kStandIns / "no_such_folder", false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Folder.string());
    TEquationCompiler compiler;
    std::string message = "left over";
    EXPECT_EQ(compiler.LoadLibrary(c.Folder, message), c.Loads);
    EXPECT_EQ(message, c.Message);
    EXPECT_EQ(compiler.HasLibrary(), c.Loads);
    // A compiler without a library compiles nothing and keeps no nodes.
    EXPECT_EQ(compiler.Compile("10|x|0|Name=x"), c.Loads);
    if (!c.Loads) {
      EXPECT_TRUE(compiler.CompEx().empty());
    }
  }
}

TEST(EquationCompiler, TypedFormulasCompileToTheirCodes) {
  TLoaded lib(kRealLibrary);
  ASSERT_TRUE(lib.Ok);
  EXPECT_EQ(lib.Compiler.Version(), "1.0.0.0");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a+b", "{{ a} + { b}}"},
      {"-x", "{ -x}"},
      {"-2.5", "{ -2.5}"},
      {"-(a+b)", "{- ({ a} + { b})}"},
      {"sin(x)", "{sin ( x)}"},
      {"int(from 0 to 1, f)", "{INT{ 0} { 1} { f}}"},
      {"sum(from i=1 to n, x_i)", "{SUM{{ i} = { 1}} { n} {{ x} _ { i}}}"},
      {"(x)", "( x)"},
      {"[x]", "[ x]"},
      {"<x>", "\xC2\xA7 x$"},
      // Braces group without a node of their own.
      {"{x}", "{ x}"},
      {"{a+b}*c", "{{{ a} + { b}} * { c}}"},
      {"a/b", "{{ a} / { b}}"},
      {"x_i^2", "{{{ x} _ { i}} ^ { 2}}"},
      {"a!^b", "{{ a} !^ { b}}"},
      {"e^-x", "{{ e} ^ { -x}}"},
      {"a # b", "{{ a} \\n { b}}"},
      {"a = b + c*d", "{{ a} = {{ b} + {{ c} * { d}}}}"},
      {"a - b - c", "{{{ a} - { b}} - { c}}"},
      {"a <= b", "{{ a} <= { b}}"},
      {"1.5e-3 * x", "{{ 1.5e-3} * { x}}"},
      {"\xC2\xB5 + 1", "{{ \xC2\xB5} + { 1}}"},  // other letters of UTF-8 text name
  };
  for (const auto& [source, code] : cases) {
    SCOPED_TRACE(source);
    ASSERT_TRUE(lib.Compiler.Compile(source));
    EXPECT_EQ(lib.Code(), code);
    EXPECT_EQ(lib.Compiler.CompEx().size(), 1u);
    EXPECT_EQ(lib.Compiler.SyntaxError(), -1);
  }
  // A function typed in lower case keeps its case in the operator node, the node's own operator
  // text is in capitals.
  ASSERT_TRUE(lib.Compiler.Compile("sin(x)"));
  const TExpression* f = lib.Compiler.Formula();
  EXPECT_EQ(f->Op(), "SIN");
  ASSERT_NE(f->OpExp(), nullptr);
  EXPECT_EQ(f->OpExp()->PlainText(), "sin");
  EXPECT_EQ(static_cast<const TOpText*>(f->OpExp())->Argument(), f);
}

TEST(EquationCompiler, ASyntaxErrorGivesItsPositionAndNoFormula) {
  TLoaded lib(kRealLibrary);
  ASSERT_TRUE(lib.Ok);
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"a+", 3},         // behind the last character, not behind the line end
      {"a+*b", 3},
      {"(a+b", 5},
      {"sin(x", 6},
      {"a ? b", 3},
      {"int(from 0, f)", 11},
      {"a b", 3},
      {"to", 1},
      // The section sign opens an angle group in the stored code: no name holds it.
      {"t\xC2\xA7", 2},
      {"\xC2\xA7x", 1},
      {std::string(150, '(') + "x" + std::string(150, ')'), 101},  // deeper than any formula
      {std::string(300, '-') + "x", 101},
  };
  for (const auto& [source, position] : cases) {
    SCOPED_TRACE(source);
    ASSERT_TRUE(lib.Compiler.Compile(source));
    EXPECT_EQ(lib.Compiler.SyntaxError(), position);
    EXPECT_EQ(lib.Compiler.Formula(), nullptr);
  }
  // Nothing to parse: no reduction, the error position of the compile before stays.
  ASSERT_TRUE(lib.Compiler.Compile("  "));
  EXPECT_EQ(lib.Compiler.SyntaxError(), 101);
  EXPECT_TRUE(lib.Compiler.CompEx().empty());
  EXPECT_EQ(lib.Compiler.Formula(), nullptr);
}

// Recorded reductions, replayed through the binary interface.
TEST(EquationCompiler, ReductionsBuildTheTreeBottomUp) {
  TLoaded lib(kStandIns / "eqparser_replay");
  ASSERT_TRUE(lib.Ok);
  const std::string a = "10|a|0|Name=a\n", b = "10|b|2|Name=b\n", x = "10|x|0|Name=x\n";
  const std::string sum = "3|a+b|0|Sum=a|Operator=+|Product=b\n";
  struct TCase {
    const char* What;
    std::string Reductions;
    std::string Code;
    size_t Stack;
    int32_t Error;
  };
  const TCase cases[] = {
      {"a sum", a + b + sum, "{{ a} + { b}}", 1, -1},
      {"a sign folded into the leaf", x + "5|-x|0|Operator=-|Factor=x\n", "{ -x}", 1, -1},
      {"a sign before a term", a + b + sum + "5|-a+b|0|Operator=-|Factor=a+b\n", "{- {{ a} + { b}}}", 1, -1},
      {"another sign symbol", a + b + sum + "5|a|0|Operator=~|Factor=a+b\n", "{ {{ a} + { b}}}", 1, -1},
      {"a function", x + "22|sin(x)|0|Name=sin|Open=(|Lines=x|Close=)\n10|sin(x)|0|Function=sin(x)\n",
       "{sin ( x)}", 1, -1},
      {"an integral", "10|0|0|Number=0\n10|1|0|Number=1\n10|f|0|Name=f\n23|int|0|Name=int\n10|int|0|SumInt=int\n",
       "{INT{ 0} { 1} { f}}", 1, -1},
      {"round brackets", x + "10|(x)|0|Open=(|Lines=x|Close=)\n", "( x)", 1, -1},
      {"square brackets", x + "10|[x]|0|Open=[|Lines=x|Close=]\n", "[ x]", 1, -1},
      {"braces", x + "10|{x}|0|Open={|Lines=x|Close=}\n", "{ x}", 1, -1},
      {"a line break", a + b + "1|a#b|0|Lines=a|Operator=#|Relation=b\n", "{{ a} \\n { b}}", 1, -1},
      {"a value without symbols", "10|q|0\n", "{ q}", 1, -1},
      // Rule 5 with three symbols is an operator between two operands, never also a sign.
      {"rule 5 between operands", a + b + "5|a-b|0|Sum=a|Operator=-|Product=b\n", "{{ a} - { b}}", 1, -1},
      {"an error reported last", a + "-1||1|Position=7\n", "<none>", 1, 7},
      {"reductions after an error", a + "-1||1|Position=7\n" + b + sum, "{{ a} + { b}}", 1, -1},
      {"a position that is no number", a + "-1||1|Position=x7\n", "<none>", 1, 0},
      // Reductions of more operands than there are: an error at their place, the stack kept.
      {"a sum without operands", a + "3|a+b|4|Sum=a|Operator=+|Product=b\n", "<none>", 1, 5},
      {"a sign on nothing", "5|-x|2|Operator=-|Factor=x\n", "<none>", 0, 3},
      {"a function of nothing", "22|f()|0|Name=f|Open=(|Lines=|Close=)\n", "<none>", 0, 1},
      {"a bracket around nothing", "10|(x)|3|Open=(|Lines=x|Close=)\n", "<none>", 0, 4},
      {"an integral of two", a + b + "23|int|8|Name=int\n", "<none>", 2, 9},
      {"a line break with one line", a + "1|a#b|0|Lines=a|Operator=#|Relation=b\n", "<none>", 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_TRUE(lib.Compiler.Compile(c.Reductions));
    EXPECT_EQ(lib.Code(), c.Code);
    EXPECT_EQ(lib.Compiler.CompEx().size(), c.Stack);
    EXPECT_EQ(lib.Compiler.SyntaxError(), c.Error);
  }
}

}  // namespace
}  // namespace vsk
