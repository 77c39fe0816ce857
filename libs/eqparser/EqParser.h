#pragma once
// The grammar of the equation-parser library: typed formulas ("a + b", "sin(x)",
// "int(from 0 to 1, f)") parsed by recursive descent, every reduction reported to the caller's
// callback in the order of a bottom-up parse, so that a rule's operands were reported before the
// rule itself.

#include <cstdint>

#include "libs/eqparser/EqParserAbi.h"

namespace eqparser {

// Deeper formulas are refused as a syntax error, so that neither this parser nor the caller's
// tree (and its code, read back when a topic is shown) runs out of stack.
inline constexpr int kMaxHeight = 100;

// Parses the zero-terminated `source`. Result: 0 parsed, 1 a syntax error was reported, 2 the
// source holds nothing to parse (no reduction reported), -1 the parser failed.
int32_t Parse(const TOnStandardReduce& reduce, const char* source);

}  // namespace eqparser
