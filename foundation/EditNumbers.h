#pragma once
// The texts of the program's numeric edit boxes: what a typed text reads as, how a value is
// shown, which typed characters an editor takes, limits rounded to the decimals shown, the
// display of an error value and the digit groups of the enlarged read-out.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vsk {

// The decimal separator of every number text of the program.
inline constexpr char EditDecimalSeparator = '.';

// The largest magnitude an integer editor reads back (-2147483648 is left out on purpose).
inline constexpr double MaxIntEditValue = 2147483647.0;

// "-" alone reads as NaN; blanks around the number are ignored; text that is no number (empty,
// "nan", letters) gives nothing.
std::optional<double> ParseEditText(std::string_view text);
// "-" for NaN, otherwise fixed notation with `digits` decimals (20 significant digits at most).
std::string FormatEditValue(double value, uint32_t digits);
// Clamped to ±2147483647 and rounded to the nearest integer, halves to even; NaN stays NaN.
double IntEditValue(double value);

// A limit rounded to `digits` decimals: a minimum up, a maximum down, so that the limit shown
// is never beyond the one asked for. A limit that already has `digits` decimals stays: the
// binary fraction of 2.007 times 1000 lies a hair below 2007 and must not become 2.006 or 2.008.
// NaN and values of 2147483647 and above pass unchanged.
double RoundMinLimit(double value, uint32_t digits);
double RoundMaxLimit(double value, uint32_t digits);

// What the typing filter of a number editor does with one typed character.
struct TTypedChar {
  enum TAction : uint8_t {
    tcRefuse,   // the character is dropped
    tcDefault,  // the edit inserts it as usual
    tcReplace   // the edit's text and caret become Text and Caret
  };
  TAction Action = tcRefuse;
  QString Text;
  int Caret = 0;
};
// The filter for character `c` typed into `text` with the selection [selStart, selStart +
// selLength) (an empty selection is the caret). Digits and backspace pass; a sign only at the
// start; the decimal separator not in integer editors nor at the start, and a second one
// replaces the first so that the text keeps one. Return is not handled here.
TTypedChar FilterTypedChar(const QString& text, int selStart, int selLength, QChar c, bool isInteger);

// An error value as an error-value box shows it: the decimals of the value and the error text.
struct TErrorText {
  uint32_t Digits = 3;
  std::string Text;        // "------" for NaN
  bool HasDigits = false;  // false for NaN: the value keeps its decimals
};
// Two significant digits of the error (more when its integer part needs them), at most five
// decimals; the value gets as many decimals as the error shows, 3 for an error of 0.
TErrorText FormatErrorValue(double error);

// The number with a thin space (U+2009) between groups of three digits of its integer part,
// counted leftwards from the decimal point ("." or ",") or from the end.
std::string GroupDigits(std::string_view text);

}  // namespace vsk
