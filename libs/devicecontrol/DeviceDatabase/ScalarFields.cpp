/*
 * Stores, converts and exchanges the single value of integer, float, Boolean and text fields. A
 * value from the device enters through SetValue, is stored under FValueLock and is announced once
 * the lock is released. The typed setters do not touch the stored value: they pass the new one to
 * WriteToDevice, and FValue changes when SetValue, a direct read or the XML loader delivers one.
 * Device calls are made without the lock, because the mutex is not recursive.
 */
#include "libs/devicecontrol/DeviceDatabase/ScalarFields.h"

#include <algorithm>
#include <cstring>

#include "libs/devicecontrol/DeviceDatabase/DeviceEntry.h"
#include "libs/devicecontrol/MessageBox.h"
#include "libs/devicecontrol/TextFormat.h"

namespace dvdc {

namespace {

// The most a direct text read takes from a device.
constexpr int32_t MaxDirectTextBytes = 1 << 20;

// T must be four bytes wide and `p` must point to at least four. The memcpy allows any alignment,
// which a cast and dereference would not.
template <typename T>
T Load4(const void* p) {
  T v;
  std::memcpy(&v, p, 4);
  return v;
}

// `byteCount` goes in as the room available and comes out as 4. A count of 0 thus asks for the
// size and returns false; a null `value` with enough room succeeds without copying.
bool Copy4Out(const void* stored, void* value, int32_t& byteCount) {
  if (byteCount < 4) {
    byteCount = 4;
    return false;
  }
  byteCount = 4;
  if (value != nullptr) std::memcpy(value, stored, 4);
  return true;
}

}  // namespace

// The length passed on leaves out the terminating zero: "abc" is sent as 3 bytes, whereas
// CopyTextOut counts 4 for it.
int32_t WriteText(TFieldEntry& field, const std::string& utf8, int32_t arrayIdx, TRequestSlot& requestId) {
  const std::string ansi = ToAnsi(utf8);
  return field.WriteToDevice(ansi.c_str(), static_cast<int32_t>(ansi.size()), arrayIdx, requestId);
}

bool CopyTextOut(const std::string& utf8, void* value, int32_t& byteCount) {
  const std::string ansi = ToAnsi(utf8);
  // Measured after the conversion, since a character of several UTF-8 bytes can shrink to one.
  // "abc" needs 4 with its terminating zero, so room for 3 returns false and sets `byteCount` to
  // 4.
  const auto n = static_cast<int32_t>(ansi.size() + 1);
  if (byteCount < n) {
    byteCount = n;
    return false;
  }
  byteCount = n;
  if (value != nullptr) std::memcpy(value, ansi.c_str(), static_cast<size_t>(n));
  return true;
}

std::string TextFromDevice(const void* value, int32_t byteCount) {
  return FromAnsi(static_cast<const char*>(value), static_cast<size_t>(byteCount));
}

// ---- TIntField ---------------------------------------------------------------------------

TIntField::TIntField(TDeviceEntry* parent) : TIntConversions(parent) {
  // 2147483392 is 2^31 - 256, which a float holds exactly and which still fits an int32_t. The
  // largest int32_t would round up to 2^31 as a float and no longer fit.
  FLimits.FMinValue = -static_cast<float>(IntFieldLimit);
  FLimits.FMaxValue = static_cast<float>(IntFieldLimit);
}

// Compares as double, which represents each int32_t and each float exactly. With limits 0 and 100,
// 150 becomes 100 and -5 becomes 0; with the default limits 2147483647 becomes 2147483392.
int32_t TIntField::ClampInt(int32_t v) const {
  if (static_cast<double>(v) > FLimits.FMaxValue)
    v = std::min(RoundToInt32(FLimits.FMaxValue), IntFieldLimit);
  if (static_cast<double>(FLimits.FMinValue) > v)
    v = std::max(RoundToInt32(FLimits.FMinValue), -IntFieldLimit);
  return v;
}

void TIntField::SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                         bool doMessage) {
  // Anything but exactly four bytes is dropped without storing or announcing it.
  if (value == nullptr || byteCount != 4) return;
  const int32_t v = ClampInt(Load4<int32_t>(value));
  {
    std::lock_guard lock(FValueLock);
    FValue = v;
  }
  // Posted outside the locked block and from the local copy, so the announcement carries the value
  // just stored even if another thread has replaced it since.
  if (MayAnnounce(doMessage)) PostIntChange(FDevice->Name(), FName, v, arrayIdx, requestId);
}

int32_t TIntField::SetAsInt(int32_t value, int32_t arrayIdx, TRequestSlot& requestId) {
  const int32_t v = ClampInt(value);
  return WriteToDevice(&v, 4, arrayIdx, requestId);
}

int32_t TIntField::GetAsInt(int32_t) {
  // Clamped after loading because the stored value may lie outside the limits: a default of 150
  // with a maximum of 100 stays 150 in FValue but reads as 100.
  return ClampInt(LoadScalar(FValue));
}

std::string TIntField::GetAsString(int32_t arrayIdx) {
  return std::to_string(GetAsInt(arrayIdx));
}

bool TIntField::GetInPointer(void* value, int32_t, int32_t& byteCount) {
  // Hands out FValue as stored, with neither the clamping nor the device read of GetAsInt.
  std::lock_guard lock(FValueLock);
  return Copy4Out(&FValue, value, byteCount);
}

void TIntField::ValueFromXML(const pugi::xml_node& node) {
  // Not clamped, as the limits of the element are read only after this call.
  const int32_t v = TextToInt(node.attribute("Value").value());
  std::lock_guard lock(FValueLock);
  FValue = v;
}

// ---- TFloatField -------------------------------------------------------------------------

float TFloatField::Clamp(float v) const {
  if (v < FLimits.FMinValue) v = FLimits.FMinValue;
  if (v > FLimits.FMaxValue) v = FLimits.FMaxValue;
  return v;
}

void TFloatField::SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                           bool doMessage) {
  if (value == nullptr || byteCount != 4) return;
  const float v = Clamp(Load4<float>(value));
  {
    std::lock_guard lock(FValueLock);
    FValue = v;
  }
  if (MayAnnounce(doMessage)) PostFloatChange(FDevice->Name(), FName, v, arrayIdx, requestId);
}

int32_t TFloatField::SetAsFloat(float value, int32_t arrayIdx, TRequestSlot& requestId) {
  // The limits apply before sending, so the device receives the clamped value, not the requested
  // one.
  const float v = Clamp(value);
  return WriteToDevice(&v, 4, arrayIdx, requestId);
}

float TFloatField::GetAsFloat(int32_t) {
  // As with integers, a direct read stores the device's raw value and only the result is clamped.
  return Clamp(LoadScalar(FValue));
}

std::string TFloatField::GetAsString(int32_t arrayIdx) {
  return FloatText8(GetAsFloat(arrayIdx));
}

bool TFloatField::GetInPointer(void* value, int32_t, int32_t& byteCount) {
  std::lock_guard lock(FValueLock);
  return Copy4Out(&FValue, value, byteCount);
}

void TFloatField::ValueFromXML(const pugi::xml_node& node) {
  const float v = TextToFloat(node.attribute("Value").value());
  // The text is parsed before the lock is taken, which keeps the locked part to the assignment.
  std::lock_guard lock(FValueLock);
  FValue = v;
}

// ---- TBoolField --------------------------------------------------------------------------

void TBoolField::SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                          bool doMessage) {
  if (value == nullptr || byteCount != 4) return;
  // A Boolean arrives as a four-byte integer, and each nonzero value counts as true, so 2 is
  // stored as true.
  const bool v = Load4<int32_t>(value) != 0;
  {
    std::lock_guard lock(FValueLock);
    FValue = v;
  }
  if (MayAnnounce(doMessage)) PostBoolChange(FDevice->Name(), FName, v, arrayIdx, requestId);
}

int32_t TBoolField::SetAsInt(int32_t value, int32_t arrayIdx, TRequestSlot& requestId) {
  // The integer, float and text setters all go through SetAsBool, which alone fixes the form sent
  // to the device: four bytes holding 1 or 0.
  return SetAsBool(value != 0, arrayIdx, requestId);
}

int32_t TBoolField::SetAsFloat(float value, int32_t arrayIdx, TRequestSlot& requestId) {
  return SetAsBool(value != 0.0f, arrayIdx, requestId);
}

int32_t TBoolField::SetAsBool(bool value, int32_t arrayIdx, TRequestSlot& requestId) {
  const int32_t v = value ? 1 : 0;
  return WriteToDevice(&v, 4, arrayIdx, requestId);
}

int32_t TBoolField::SetAsString(const std::string& value, int32_t arrayIdx, TRequestSlot& requestId) {
  return SetAsBool(TextIsTrue(value), arrayIdx, requestId);
}

bool TBoolField::GetAsBool(int32_t) {
  // LoadScalar cannot serve here, since it requires a four-byte member and FValue is a bool. The
  // raw integer is read first and then reduced to true or false.
  if (FIsDirect) {
    int32_t raw;
    ReadDirect4(&raw);
    std::lock_guard lock(FValueLock);
    FValue = raw != 0;
    return FValue;
  }
  std::lock_guard lock(FValueLock);
  return FValue;
}

std::string TBoolField::GetAsString(int32_t arrayIdx) {
  return BoolText(GetAsBool(arrayIdx));
}

bool TBoolField::GetInPointer(void* value, int32_t, int32_t& byteCount) {
  std::lock_guard lock(FValueLock);
  // Widened to four bytes, so callers get the same layout that SetValue accepts.
  const int32_t v = FValue ? 1 : 0;
  return Copy4Out(&v, value, byteCount);
}

void TBoolField::ValueFromXML(const pugi::xml_node& node) {
  const bool v = TextToBoolAttribute(node.attribute("Value").value());
  std::lock_guard lock(FValueLock);
  FValue = v;
}

// ---- TStringField ------------------------------------------------------------------------

void TStringField::SetValue(const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId,
                            bool doMessage) {
  // A null pointer is ignored even with length 0; clearing the text takes a valid pointer with
  // length 0.
  if (value == nullptr || byteCount < 0) return;
  if (byteCount == 0) {
    std::lock_guard lock(FValueLock);
    FValue.clear();
    return;
  }
  std::string v = TextFromDevice(value, byteCount);
  {
    std::lock_guard lock(FValueLock);
    FValue = v;
  }
  if (MayAnnounce(doMessage)) PostStringChange(FDevice->Name(), FName, v, arrayIdx, requestId);
}

std::string TStringField::GetAsString(int32_t arrayIdx) {
  if (FIsDirect) {
    // The device is asked for the size first, then for the text.
    int32_t size = 0;
    FDevice->ReadFieldValue(*this, nullptr, size, arrayIdx);
    // No text to fetch: the result is empty and the stored text stays as it was.
    if (size <= 0) return {};
    size = std::min(size, MaxDirectTextBytes);
    // The extra zero byte ends the text even if the device fills all `size` bytes.
    std::string buffer(static_cast<size_t>(size) + 1, '\0');
    FDevice->ReadFieldValue(*this, buffer.data(), size, arrayIdx);
    // The whole buffer is passed, not the returned size. A reported size of 5 gives 6 bytes, and a
    // shorter text ends at the first zero left from the initial fill.
    std::string v = TextFromDevice(buffer.data(), static_cast<int32_t>(buffer.size()));
    std::lock_guard lock(FValueLock);
    FValue = v;
    return v;
  }
  std::lock_guard lock(FValueLock);
  return FValue;
}

bool TStringField::GetInPointer(void* value, int32_t, int32_t& byteCount) {
  // Copies the stored text even for a direct field; only GetAsString asks the device.
  std::lock_guard lock(FValueLock);
  return CopyTextOut(FValue, value, byteCount);
}

void TStringField::ValueFromXML(const pugi::xml_node& node) {
  // pugixml delivers UTF-8, the form FValue holds, so no conversion is needed as it is for text
  // from the device.
  std::string v = node.attribute("Value").value();
  std::lock_guard lock(FValueLock);
  FValue = std::move(v);
}

}  // namespace dvdc
