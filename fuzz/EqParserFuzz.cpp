// The equation-parser library's grammar on typed text: it never fails, and every reduction it
// reports is well formed and takes no more operands than the reductions before it left on the
// stack; a formula it accepts compiles to a tree whose code reads back to the same tree.

#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "help/EquationCompiler.h"
#include "libs/eqparser/EqParser.h"

namespace vsk::fuzz {

namespace {

// The operands each rule takes from the stack and whether it leaves a node.
struct TStackModel {
  size_t SourceLength = 0;
  // Nodes on the modelled stack. Signed like the operand counts, and never below zero, because
  // take checks before it subtracts.
  int64_t Depth = 0;
  bool Errored = false;
  int Reductions = 0;

  // Called once per reported reduction, in the parser's order. It checks the shape of the report
  // first and then replays its effect on Depth. For "a+b", two values raise Depth to 2 and the sum
  // takes both and leaves one, so it ends at 1.
  void Reduce(const TRuleResolved& r) {
    // Errored is never cleared, so the syntax error has to be the last report of a parse.
    Check(!Errored, "nothing is reported after a syntax error");
    ++Reductions;
    const int64_t count = eqparser::ArgumentCount(r.Arguments);
    Check(count >= 0 && count <= 9, "a reduction has at most nine symbols");
    Check((count == 0) == (r.Arguments == nullptr), "an empty argument list is a null pointer");
    for (int64_t i = 0; i < count; ++i)
      Check(r.Arguments[i].Ident != nullptr && r.Arguments[i].Value != nullptr, "every symbol has a name and a text");
    Check(r.RuleString != nullptr && std::strlen(r.RuleString) == static_cast<size_t>(r.RuleStringLgt),
          "the rule string's length is given");
    // The end may touch the source's end but not pass it: in a text of 3 characters, position 1
    // with length 2 is accepted and with length 3 is refused.
    Check(r.InputStringPos >= 0 && static_cast<size_t>(r.InputStringPos) + r.RuleStringLgt <= SourceLength,
          "the rule string lies in the source");
    const auto take = [&](int64_t n, int64_t leave) {
      Check(Depth >= n, "a reduction takes no more operands than the stack holds");
      Depth += leave - n;
    };
    // With no arguments the pointer is null, so the count is tested before the first symbol is
    // read.
    const std::string first = count > 0 ? r.Arguments[0].Ident : "";
    switch (r.RuleIdent) {
      case eqparser::ruleSyntaxError:
        Check(count == 1, "a syntax error carries its position");
        Errored = true;
        break;
      case eqparser::ruleValue:
        // A short value rule pushes a new node, unless its first symbol is SumInt or Function.
        // Those nodes were already left by ruleBigOperator or ruleFunction, so neither branch
        // applies and Depth stays as it is. With three or more symbols, one operand is replaced by
        // one node.
        if (count <= 2 && first != "SumInt" && first != "Function")
          take(0, 1);
        else if (count >= 3)
          take(1, 1);
        break;
      case eqparser::ruleSign:
        Check(count == 2, "the sign has two symbols");
        take(1, 1);
        break;
      case eqparser::ruleFunction:
        take(1, 1);
        break;
      case eqparser::ruleBigOperator:
        take(3, 1);
        break;
      case eqparser::ruleLineBreak:
      case eqparser::ruleSum:
      case eqparser::ruleProduct:
      case eqparser::ruleScript:
      case eqparser::ruleRelation:
        Check(count == 3, "an operator between two operands has three symbols");
        take(2, 1);
        break;
      default:
        Fail("a reduction of an unknown rule: " + std::to_string(r.RuleIdent));
    }
  }
};

int32_t CompileHere(const TOnStandardReduce* reduce, const char* source) {
  return eqparser::Parse(*reduce, source);
}

}  // namespace

int FuzzEqParser(const uint8_t* data, size_t size) {
  // The library reads a zero-terminated text: it ends at the first zero byte.
  const std::string source(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  AllocationBound bound(size, 64);
  TStackModel model;
  // Must be set before the parse, since Reduce measures every position against it.
  model.SourceLength = source.size();
  // The callback is a plain function and captures nothing; the model reaches it through the self
  // pointer, so it has to outlive the parse.
  const TOnStandardReduce reduce{[](void* self, const TRuleResolved* r) { static_cast<TStackModel*>(self)->Reduce(*r); },
                                 &model};
  const int32_t result = eqparser::Parse(reduce, source.c_str());
  Check(result == 0 || result == 1 || result == 2, "the parser answers");
  Check((result == 1) == model.Errored, "a syntax error is reported exactly when the parse fails");
  // An error report counts as a reduction too, so a text that fails at once still has Reductions
  // at 1 and is not mistaken for a blank one.
  Check((result == 2) == (model.Reductions == 0), "only a blank text reports nothing");
  if (result == 0) Check(model.Depth == 1, "a parsed formula leaves one node");

  TEquationCompiler compiler;
  // Bound before Compile, so that the compiler runs the same parser as the model did and the two
  // outcomes can be compared.
  compiler.BindCompile(&CompileHere);
  NoThrow("compiling", [&] { return compiler.Compile(source); });
  if (result == 0) {
    const TExpression* formula = compiler.Formula();
    Check(formula != nullptr && compiler.CompEx().size() == 1, "a parsed formula compiles to one tree");
    const std::string code = NoThrow("writing the code", [&] { return formula->GetAsCode(); });
    const TExpressionPtr again = NoThrow("reading the code", [&] { return TExpression::Parse(code); });
    Check(again != nullptr, "a compiled formula's code reads back: " + code);
    // The trees are compared through their code: what was read back is written again and must give
    // the identical text.
    CheckEqual(code, again->GetAsCode(), "a compiled formula's code reads back to the same tree");
  } else {
    // Covers both the syntax error and the blank text, results 1 and 2.
    Check(compiler.Formula() == nullptr, "a failed parse gives no formula");
  }
  return 0;
}

}  // namespace vsk::fuzz
