#pragma once
// Text rules the formula nodes share: the minus sign of leaves, which leaves are numbers or
// function names (drawn upright), and case folding of operator texts.

#include <string>
#include <string_view>

namespace vsk {

// U+2212 in UTF-8.
inline constexpr std::string_view kMinusSign = "\xE2\x88\x92";

// A floating-point number with "." as decimal separator: sign, digits with an optional
// fraction (or a fraction alone), optional exponent.
bool IsFloatNumber(std::string_view text);
// "e", "exp", "sin", "cos", "ln", "log", "⊥" and "∥".
bool IsFunctionName(std::string_view text);
std::string UpperAscii(std::string_view text);

// One pass of measuring, drawing or export, from its outermost call to its end: the tree does
// not change during it, so each node measures once per pass and font.
class TExpressionPass {
 public:
  TExpressionPass();
  ~TExpressionPass();
  TExpressionPass(const TExpressionPass&) = delete;
  TExpressionPass& operator=(const TExpressionPass&) = delete;
};

}  // namespace vsk
