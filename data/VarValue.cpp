/*
 * Converts a tagged value to an integer, a float, a Boolean or text, switching on the kind it
 * holds. Numbers and Booleans share FInt, floats and date-times share FFloat, and text is parsed
 * on demand. Where no conversion exists, Refuse throws an EVariantError that quotes the value and
 * names the target type.
 */
#include "data/VarValue.h"

#include <cmath>

#include "data/TextFormats.h"

namespace vsk {

namespace {

[[noreturn]] void Refuse(const char* target, const std::string& text) {
  throw EVariantError("Could not convert variant of value \"" + text + "\" into type " + target);
}

bool RoundToInt64(double value, int64_t& result) {
  // The range is tested before the cast, which is undefined for a double outside int64. The upper
  // bound is 2^63 itself, excluded, because 2^63 - 1 has no exact double.
  if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0) return false;
  result = static_cast<int64_t>(std::nearbyint(value));
  return true;
}

}  // namespace

int64_t TVarValue::AsInt64() const {
  switch (FKind) {
    case vkEmpty:
      return 0;
    case vkBool:
    case vkInt:
      // True is stored as -1, so it converts to -1 and not to 1.
      return FInt;
    case vkFloat:
    case vkDateTime: {
      int64_t result = 0;
      if (!RoundToInt64(FFloat, result)) Refuse("Int64", AsString());
      return result;
    }
    case vkString: {
      int64_t result = 0;
      // Integer text is tried first, since a detour through double would lose digits above 2^53.
      // Other numeric text is then rounded to the nearest integer.
      if (TryStrToInt64(FText, result)) return result;
      double f = 0;
      if (TryParseFloatLocale(FText, f) && RoundToInt64(f, result)) return result;
      Refuse("Int64", FText);
    }
  }
  return 0;
}

double TVarValue::AsDouble() const {
  switch (FKind) {
    case vkEmpty:
      return 0;
    case vkBool:
    case vkInt:
      return static_cast<double>(FInt);
    case vkFloat:
    case vkDateTime:
      return FFloat;
    case vkString: {
      double result = 0;
      if (TryParseFloatLocale(FText, result)) return result;
      int64_t i = 0;
      if (TryStrToInt64(FText, i)) return static_cast<double>(i);
      Refuse("Double", FText);
    }
  }
  return 0;
}

bool TVarValue::AsBool() const {
  switch (FKind) {
    case vkEmpty:
      return false;
    case vkBool:
    case vkInt:
      return FInt != 0;
    case vkFloat:
    case vkDateTime:
      return FFloat != 0;
    case vkString: {
      if (EqualsIgnoreCase(Trimmed(FText), "true")) return true;
      if (EqualsIgnoreCase(Trimmed(FText), "false")) return false;
      double f = 0;
      if (TryParseFloatLocale(FText, f)) return f != 0;
      Refuse("Boolean", FText);
    }
  }
  return false;
}

std::string TVarValue::AsString() const {
  switch (FKind) {
    case vkEmpty:
      return {};
    case vkBool:
      return FInt ? "True" : "False";
    case vkInt:
      return std::to_string(FInt);
    case vkFloat:
      return FormatFloatLocale(FFloat);
    case vkDateTime:
      return DateTimeToText(FFloat);
    case vkString:
      return FText;
  }
  return {};
}

bool TVarValue::operator==(const TVarValue& other) const {
  // Kinds are not converted for the comparison: the integer 1 and the float 1.0 are unequal.
  if (FKind != other.FKind) return false;
  switch (FKind) {
    case vkEmpty:
      return true;
    case vkBool:
    case vkInt:
      return FInt == other.FInt;
    case vkFloat:
    case vkDateTime:
      return FFloat == other.FFloat;
    case vkString:
      return FText == other.FText;
  }
  return false;
}

}  // namespace vsk
