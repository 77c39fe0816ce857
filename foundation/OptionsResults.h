#pragma once
// The answers of the generic options dialog (foundation/gui/OptionsDialog.h) and the option
// lines that describe its questions: "b_t_Caption" (a check box, "t" checked), "i_42_Caption"
// (an integer) and "f_2.5_Caption" (a float, "." as decimal point). The second and fourth
// characters of a check-box line are separators and are not checked.

#include <QVariant>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

enum TOptionType : uint8_t { otBool, otInt, otFloat };

struct TOptionsResult {
  std::string Caption;
  TOptionType OptionType = otBool;
  QVariant Value;  // bool, qlonglong or double once answered; empty before
};
using TOptionsResults = std::vector<TOptionsResult>;

// One question of the dialog with its initial answer.
struct TOptionLine {
  TOptionType Type = otBool;
  std::string Caption;
  bool Checked = false;
  int32_t IntValue = 0;
  double FloatValue = 0;
};
// The question of one line; nothing, with the reason in `error`, when the line has no known
// type letter or its initial value is no number of its type.
std::optional<TOptionLine> ParseOptionLine(std::string_view line, std::string* error = nullptr);

// The value of the last entry whose caption equals `caption` exactly; the integer 0 when none.
QVariant GetOptionsValueAsVar(const TOptionsResults& results, std::string_view caption);
// The same as a boolean (an empty value is false) or a 32-bit integer (floats rounded halves to
// even, empty 0).
bool GetOptionsValueAsBool(const TOptionsResults& results, std::string_view caption);
int32_t GetOptionsValueAsInt(const TOptionsResults& results, std::string_view caption);

}  // namespace vsk
