// The formula code of equation topics: a code that reads gives a tree whose code reads back to
// the same tree, and every text form of it, as of a definition entry, is made without failing.

#include <string>

#include "fuzz/FuzzSupport.h"
#include "help/Expression.h"

namespace vsk::fuzz {

int FuzzFormulaCode(const uint8_t* data, size_t size) {
  const std::string code(reinterpret_cast<const char*>(data), size);
  AllocationBound bound(size);
  const TExpressionPtr tree = NoThrow("reading a formula code", [&] { return TExpression::Parse(code); });
  if (tree) {
    const std::string written = NoThrow("writing a formula code", [&] { return tree->GetAsCode(); });
    const TExpressionPtr again = NoThrow("reading a written code", [&] { return TExpression::Parse(written); });
    Check(again != nullptr, "a written formula code reads back: " + written);
    CheckEqual(written, again->GetAsCode(), "a written formula code reads back to the same tree");
    NoThrow("the readable form", [&] { return tree->GetAsUncompiled(); });
    NoThrow("the LaTeX form", [&] { return tree->GetAsLaTeXString(); });
    NoThrow("the LibreOffice Math form", [&] { return tree->GetAsLibreOfficeMathString(); });
  }
  NoThrow("reading an equation section", [&] {
    TDefs defs;
    defs.GetFromSection("@DEF " + code + " @DEF " + code);
    return defs.size();
  });
  return 0;
}

}  // namespace vsk::fuzz
