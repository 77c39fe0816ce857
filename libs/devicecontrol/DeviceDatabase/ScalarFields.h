#pragma once
// The four scalar field classes: an integer or float with limits, a Boolean and a text. Reads
// of fields marked "Direct" ask the device each time.

#include <string>

#include "libs/devicecontrol/DeviceDatabase/FieldConversions.h"

namespace dvdc {

class TIntField : public TIntConversions<TNumField> {
 public:
  explicit TIntField(TDeviceEntry* parent);
  const char* ClassName() const override { return "TIntField"; }
  void SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                bool doMessage) override;
  int32_t SetAsInt(int32_t value, int32_t arrayIdx, TRequestSlot& requestId) override;
  int32_t GetAsInt(int32_t arrayIdx) override;
  std::string GetAsString(int32_t arrayIdx) override;
  bool GetInPointer(void* value, int32_t arrayIdx, int32_t& byteCount) override;
  void ValueFromXML(const pugi::xml_node& node) override;
  // The limits applied to a value, never beyond +-2147483392.
  int32_t ClampInt(int32_t v) const;

 private:
  int32_t FValue = 0;
};

class TFloatField : public TFloatConversions<TNumField> {
 public:
  using TFloatConversions::TFloatConversions;
  const char* ClassName() const override { return "TFloatField"; }
  void SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                bool doMessage) override;
  int32_t SetAsFloat(float value, int32_t arrayIdx, TRequestSlot& requestId) override;
  float GetAsFloat(int32_t arrayIdx) override;
  std::string GetAsString(int32_t arrayIdx) override;
  bool GetInPointer(void* value, int32_t arrayIdx, int32_t& byteCount) override;
  void ValueFromXML(const pugi::xml_node& node) override;
  float Clamp(float v) const;

 private:
  float FValue = 0.0f;
};

class TBoolField : public TBoolConversions<TFieldEntry> {
 public:
  using TBoolConversions::TBoolConversions;
  const char* ClassName() const override { return "TBoolField"; }
  void SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                bool doMessage) override;
  int32_t SetAsInt(int32_t value, int32_t arrayIdx, TRequestSlot& requestId) override;
  int32_t SetAsFloat(float value, int32_t arrayIdx, TRequestSlot& requestId) override;
  int32_t SetAsBool(bool value, int32_t arrayIdx, TRequestSlot& requestId) override;
  int32_t SetAsString(const std::string& value, int32_t arrayIdx, TRequestSlot& requestId) override;
  bool GetAsBool(int32_t arrayIdx) override;
  std::string GetAsString(int32_t arrayIdx) override;
  bool GetInPointer(void* value, int32_t arrayIdx, int32_t& byteCount) override;
  void ValueFromXML(const pugi::xml_node& node) override;

 private:
  bool FValue = false;
};

class TStringField : public TTextConversions<TFieldEntry> {
 public:
  using TTextConversions::TTextConversions;
  const char* ClassName() const override { return "TStringField"; }
  void SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                bool doMessage) override;
  std::string GetAsString(int32_t arrayIdx) override;
  bool GetInPointer(void* value, int32_t arrayIdx, int32_t& byteCount) override;
  void ValueFromXML(const pugi::xml_node& node) override;

 private:
  std::string FValue;  // UTF-8
};

// Helpers shared with the text array: the copy of a stored text and a text from the device
// (`byteCount` bytes of Windows-1252, cut at the first zero byte).
bool CopyTextOut(const std::string& utf8, void* value, int32_t& byteCount);
std::string TextFromDevice(const void* value, int32_t byteCount);

}  // namespace dvdc
