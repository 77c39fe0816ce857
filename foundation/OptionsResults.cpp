/*
 * Parses the one-line descriptions of dialog questions into typed records, and reads answers back
 * from a result list by caption. The parser reports a bad line by an empty optional and, if the
 * caller wants it, an error text. The typed readers share one lookup and convert what it finds; a
 * missing caption is no error to them but reads as 0 or false.
 */
#include "foundation/OptionsResults.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/Rounding.h"

namespace vsk {

namespace {

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

std::optional<TOptionLine> ParseOptionLine(std::string_view line, std::string* error) {
  TOptionLine o;
  if (line.empty()) {
    SetError(error, "empty option line");
    return std::nullopt;
  }
  switch (line[0]) {
    case 'b':
      o.Type = otBool;
      o.Checked = line.size() > 2 && line[2] == 't';
      o.Caption = line.size() > 4 ? std::string(line.substr(4)) : std::string();
      return o;
    case 'i':
      o.Type = otInt;
      break;
    case 'f':
      o.Type = otFloat;
      break;
    default:
      SetError(error, "option line without type letter: \"" + std::string(line) + "\"");
      return std::nullopt;
  }
  // With "i_42_Gain_2" the rest is "42_Gain_2": the first "_" ends the value "42", and the caption
  // "Gain_2" may hold more of them.
  const std::string_view rest = line.size() > 2 ? line.substr(2) : std::string_view();
  const size_t bar = rest.find('_');
  if (bar == std::string_view::npos) {
    SetError(error, "option line without \"_\" before its caption: \"" + std::string(line) + "\"");
    return std::nullopt;
  }
  const std::string_view value = rest.substr(0, bar);
  o.Caption = std::string(rest.substr(bar + 1));
  const char* first = value.data();
  const char* last = value.data() + value.size();
  // std::from_chars does not accept a leading plus sign.
  if (!value.empty() && value.front() == '+') ++first;
  std::from_chars_result r{};
  if (o.Type == otInt)
    r = std::from_chars(first, last, o.IntValue);
  else
    r = std::from_chars(first, last, o.FloatValue);
  // Stopping before the end means trailing text, as in "4x". The finite test is needed because
  // from_chars also reads "inf" and "nan" as floats.
  if (value.empty() || r.ec != std::errc() || r.ptr != last ||
      (o.Type == otFloat && !std::isfinite(o.FloatValue))) {
    SetError(error, "\"" + std::string(value) + "\" is not a valid " +
                        (o.Type == otInt ? "integer" : "floating point") + " value");
    return std::nullopt;
  }
  return o;
}

QVariant GetOptionsValueAsVar(const TOptionsResults& results, std::string_view caption) {
  for (auto it = results.rbegin(); it != results.rend(); ++it)
    if (it->Caption == caption) return it->Value;
  return QVariant(0);
}

bool GetOptionsValueAsBool(const TOptionsResults& results, std::string_view caption) {
  const QVariant v = GetOptionsValueAsVar(results, caption);
  if (v.typeId() == QMetaType::Double) return v.toDouble() != 0;
  return v.isValid() && v.toBool();
}

int32_t GetOptionsValueAsInt(const TOptionsResults& results, std::string_view caption) {
  const QVariant v = GetOptionsValueAsVar(results, caption);
  if (!v.isValid()) return 0;
  if (v.typeId() == QMetaType::Double) return RoundToInt32(v.toDouble());
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
  // Clamped before narrowing, so 3000000000 gives 2147483647 instead of wrapping to a negative
  // number.
  return static_cast<int32_t>(std::clamp<qlonglong>(v.toLongLong(), INT32_MIN, INT32_MAX));
}

}  // namespace vsk
