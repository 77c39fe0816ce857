#pragma once
// The conversions that scalar and array fields of one value type share: a write in another
// type becomes a write in the field's own type, a read in another type is converted from the
// field's own. Leaves implement the own-type operations and the text of their values.

#include <string>

#include "libs/devicecontrol/DeviceDatabase/FieldEntry.h"
#include "libs/devicecontrol/TextFormat.h"

namespace dvdc {

// Writes the text's Windows-1252 bytes (followed by a zero byte; the count is the number of
// characters).
int32_t WriteText(TFieldEntry& field, const std::string& utf8, int32_t arrayIdx, TRequestSlot& requestId);

template <typename Base>
class TIntConversions : public Base {
 public:
  using Base::Base;
  TValueType ValueType() const override { return vtInt; }
  int32_t SetAsFloat(float v, int32_t arrayIdx, TRequestSlot& requestId) override {
    return this->SetAsInt(RoundToInt32(v), arrayIdx, requestId);
  }
  int32_t SetAsBool(bool v, int32_t arrayIdx, TRequestSlot& requestId) override {
    return this->SetAsInt(v ? 1 : 0, arrayIdx, requestId);
  }
  int32_t SetAsString(const std::string& v, int32_t arrayIdx, TRequestSlot& requestId) override {
    return this->SetAsInt(TextToInt(v), arrayIdx, requestId);
  }
  float GetAsFloat(int32_t arrayIdx) override { return static_cast<float>(this->GetAsInt(arrayIdx)); }
  bool GetAsBool(int32_t arrayIdx) override { return this->GetAsInt(arrayIdx) != 0; }
};

template <typename Base>
class TFloatConversions : public Base {
 public:
  using Base::Base;
  TValueType ValueType() const override { return vtFloat; }
  int32_t SetAsInt(int32_t v, int32_t arrayIdx, TRequestSlot& requestId) override {
    return this->SetAsFloat(static_cast<float>(v), arrayIdx, requestId);
  }
  int32_t SetAsBool(bool v, int32_t arrayIdx, TRequestSlot& requestId) override {
    return this->SetAsFloat(v ? 1.0f : 0.0f, arrayIdx, requestId);
  }
  int32_t SetAsString(const std::string& v, int32_t arrayIdx, TRequestSlot& requestId) override {
    return this->SetAsFloat(TextToFloat(v), arrayIdx, requestId);
  }
  int32_t GetAsInt(int32_t arrayIdx) override { return RoundToInt32(this->GetAsFloat(arrayIdx)); }
  // A NaN counts as true.
  bool GetAsBool(int32_t arrayIdx) override { return this->GetAsFloat(arrayIdx) != 0.0f; }
};

// Boolean fields read as 1 or 0 in the numeric types; their writes differ between scalar and
// array and stay with the leaves.
template <typename Base>
class TBoolConversions : public Base {
 public:
  using Base::Base;
  TValueType ValueType() const override { return vtBool; }
  int32_t GetAsInt(int32_t arrayIdx) override { return this->GetAsBool(arrayIdx) ? 1 : 0; }
  float GetAsFloat(int32_t arrayIdx) override { return this->GetAsBool(arrayIdx) ? 1.0f : 0.0f; }
};

template <typename Base>
class TTextConversions : public Base {
 public:
  using Base::Base;
  TValueType ValueType() const override { return vtString; }
  int32_t SetAsInt(int32_t v, int32_t arrayIdx, TRequestSlot& requestId) override {
    return SetAsString(std::to_string(v), arrayIdx, requestId);
  }
  int32_t SetAsFloat(float v, int32_t arrayIdx, TRequestSlot& requestId) override {
    return SetAsString(FloatText2(v), arrayIdx, requestId);
  }
  int32_t SetAsBool(bool v, int32_t arrayIdx, TRequestSlot& requestId) override {
    return SetAsString(BoolText(v), arrayIdx, requestId);
  }
  int32_t SetAsString(const std::string& v, int32_t arrayIdx, TRequestSlot& requestId) override {
    return WriteText(*this, v, arrayIdx, requestId);
  }
  int32_t GetAsInt(int32_t arrayIdx) override { return TextToInt(this->GetAsString(arrayIdx)); }
  float GetAsFloat(int32_t arrayIdx) override { return TextToFloat(this->GetAsString(arrayIdx)); }
  bool GetAsBool(int32_t arrayIdx) override { return TextIsTrue(this->GetAsString(arrayIdx)); }
};

}  // namespace dvdc
