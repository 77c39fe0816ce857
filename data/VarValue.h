#pragma once
// A tagged value (empty, Boolean, integer, float, date-time or text) with the conversions that
// header entries apply when a value of another kind is stored into them.

#include <concepts>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vsk {

// Raised when a value cannot take the kind that is asked of it.
class EVariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TVarValue {
 public:
  enum TKind : uint8_t { vkEmpty, vkBool, vkInt, vkFloat, vkDateTime, vkString };

  TVarValue() = default;
  TVarValue(bool value) : FKind(vkBool), FInt(value ? -1 : 0) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) TVarValue(T value) : FKind(vkInt), FInt(static_cast<int64_t>(value)) {}
  TVarValue(double value) : FKind(vkFloat), FFloat(value) {}
  TVarValue(float value) : FKind(vkFloat), FFloat(value) {}
  TVarValue(std::string value) : FKind(vkString), FText(std::move(value)) {}
  TVarValue(std::string_view value) : FKind(vkString), FText(value) {}
  TVarValue(const char* value) : FKind(vkString), FText(value ? value : "") {}
  static TVarValue DateTime(double days) {
    TVarValue v(days);
    v.FKind = vkDateTime;
    return v;
  }

  TKind Kind() const { return FKind; }
  bool IsEmpty() const { return FKind == vkEmpty; }

  // Conversions; each raises EVariantError when the value has no such form.
  int64_t AsInt64() const;
  double AsDouble() const;
  bool AsBool() const;
  std::string AsString() const;  // never raises

  bool operator==(const TVarValue& other) const;

 private:
  TKind FKind = vkEmpty;
  int64_t FInt = 0;
  double FFloat = 0;
  std::string FText;
};

}  // namespace vsk
