/*
 * Converts between values and the text held in region XML: attributes on the one hand, lines of
 * loop points on the other. The writers create a missing attribute, while the readers change the
 * caller's field after a successful parse, so defaults set beforehand survive. LoopPointText and
 * ParseLoopPoint are the two directions of one line format.
 */
#include "data/ROISupport.h"

#include <cmath>

#include "data/TextFormats.h"
#include "platform/Text.h"

namespace vsk::roi {

namespace {

constexpr int kDigits = 15;

// Builds one digit, the point, the other digits and zeros up to 15 digits. For 150 the digits "15"
// get 13 zeros and the exponent 2 is padded to 002. Fifteen digits do not tell all doubles apart,
// so a reloaded value may differ slightly.
std::string ScientificText(double value) {
  if (!std::isfinite(value)) return NonFiniteFloatText(value);
  const TSignificantDigits d = SignificantDigits(value, kDigits);
  std::string s = value < 0 ? "-" : "";
  s += d.Digits[0];
  s += '.';
  s.append(d.Digits, 1);
  s.append(static_cast<size_t>(kDigits) - d.Digits.size(), '0');
  const int exponent = value == 0 ? 0 : d.Exponent;
  std::string digits = std::to_string(std::abs(exponent));
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return s + "E" + (exponent < 0 ? "-" : "+") + digits;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

void SetAttribute(pugi::xml_node node, const char* name, std::string_view value) {
  pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) attribute = node.append_attribute(name);
  // The copy supplies the terminating zero that a string_view need not have.
  attribute.set_value(std::string(value).c_str());
}

void SetBoolAttribute(pugi::xml_node node, const char* name, bool value) {
  SetAttribute(node, name, value ? "true" : "false");
}

void SetFloatAttribute(pugi::xml_node node, const char* name, double value) {
  SetAttribute(node, name, std::isnan(value) ? std::string("NaN") : FormatFloatGeneral(value, kDigits, '.'));
}

void ReadBoolAttribute(pugi::xml_node node, const char* name, bool& field) {
  const pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) return;
  const std::string_view text = Trimmed(attribute.value());
  int64_t number = 0;
  if (EqualsIgnoreCase(text, "true"))
    field = true;
  else if (EqualsIgnoreCase(text, "false"))
    field = false;
  else if (TryStrToInt64(text, number))
    field = number != 0;
}

void ReadInt32Attribute(pugi::xml_node node, const char* name, int32_t& field) {
  const pugi::xml_attribute attribute = node.attribute(name);
  int32_t value = 0;
  if (attribute && TryStrToInt32(attribute.value(), value)) field = value;
}

void ReadFloatAttribute(pugi::xml_node node, const char* name, double& field) {
  const pugi::xml_attribute attribute = node.attribute(name);
  double value = 0;
  if (attribute && TryParseFloat(attribute.value(), '.', value)) field = value;
}

std::string LoopPointText(double x, double y) {
  return ScientificText(x) + " " + ScientificText(y);
}

// Splits at runs of blanks and gives up at a third part, before it could overrun the array. When
// the second number is bad, x may already have been overwritten, so callers should use the results
// only on success.
bool ParseLoopPoint(std::string_view line, double& x, double& y) {
  std::string_view parts[2];
  int count = 0;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (count == 2) return false;
    parts[count++] = line.substr(start, i - start);
  }
  return count == 2 && TryParseFloat(parts[0], '.', x) && TryParseFloat(parts[1], '.', y);
}

}  // namespace vsk::roi
