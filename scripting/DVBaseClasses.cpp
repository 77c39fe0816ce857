/*
 * Converts script values between their four types and carries them between scripts, device entries
 * and side-bar frames. A write goes through SetFieldValue to the virtual SetValueAndState, then
 * UpdateFieldValue reads back and refreshes the frame. Frames are optional: entries work without
 * them. The device panel must exist before its fields add theirs, because AddFieldFrame does
 * nothing without it.
 */
#include "scripting/DVBaseClasses.h"

#include <cmath>
#include <cstdlib>

namespace vsk {

int64_t ScriptValueAsInt(const TScriptValue& Value) {
  if (const auto* i = std::get_if<int64_t>(&Value)) return *i;
  if (const auto* d = std::get_if<double>(&Value)) {
    if (!std::isfinite(*d)) return 0;
    // Clamps slightly below 2^63, about 9.223e18, because llround has no defined result outside
    // the integer's range.
    if (*d >= 9.2e18) return INT64_MAX;
    if (*d <= -9.2e18) return INT64_MIN;
    // Halves round away from zero, so 2.5 gives 3; the text "2.7" gives 2, as parsing stops at the
    // point.
    return static_cast<int64_t>(std::llround(*d));
  }
  if (const auto* b = std::get_if<bool>(&Value)) return *b ? 1 : 0;
  return std::strtoll(std::get<std::string>(Value).c_str(), nullptr, 10);
}

double ScriptValueAsDouble(const TScriptValue& Value) {
  if (const auto* d = std::get_if<double>(&Value)) return *d;
  if (const auto* i = std::get_if<int64_t>(&Value)) return static_cast<double>(*i);
  if (const auto* b = std::get_if<bool>(&Value)) return *b ? 1 : 0;
  return std::strtod(std::get<std::string>(Value).c_str(), nullptr);
}

bool ScriptValueAsBool(const TScriptValue& Value) {
  // Other texts are false, even "TRUE" or "2", although the number 2 is true.
  if (const auto* s = std::get_if<std::string>(&Value)) return *s == "True" || *s == "true" || *s == "1";
  return ScriptValueAsDouble(Value) != 0;
}

std::string ScriptValueAsText(const TScriptValue& Value) {
  if (const auto* s = std::get_if<std::string>(&Value)) return *s;
  if (const auto* b = std::get_if<bool>(&Value)) return *b ? "True" : "False";
  if (const auto* i = std::get_if<int64_t>(&Value)) return std::to_string(*i);
  char text[64];
  // Nine significant digits: 0.1 stays "0.1", but 1234567890.5 becomes "1.23456789e+09".
  std::snprintf(text, sizeof text, "%.9g", std::get<double>(Value));
  return text;
}

TFrameHelper& FrameHelper() {
  static TFrameHelper helper;
  return helper;
}

void TBaseFieldEntry::AddFieldFrame() {
  if (FDeviceLink == nullptr || FDeviceLink->DeviceFrame() == nullptr) return;
  TValueProps p;
  p.ValueType = static_cast<TValType>(FValueType);
  p.MinValue = GetMinValue();
  p.MaxValue = GetMaxValue();
  p.Increment = GetIncrement();
  p.IsReadOnly = GetIsReadOnly();
  p.HasArray = GetHasArray();
  p.ArrayValues = GetArrayValues();
  p.Digits = GetDigits();
  p.OoM = GetOoM();
  p.VUnit = GetPrefix() + GetVUnit();
  p.MinIndex = p.MaxIndex = 0;
  // The callback holds this entry's address, so the entry must outlive any use of it by the frame.
  FFieldFrame = FDeviceLink->DeviceFrame()->AddFieldFrame(
      FrameHelper().GetFieldFrameName(), GetName(), GetDisplayName(), p, [this](const TScriptValue& v) {
        std::string ignored;  // the frame shows the value read back
        SetFieldValue(v, ignored);
      });
}

void TBaseFieldEntry::UpdateValueAndState() { FValueState = true; }

bool TBaseFieldEntry::SetValueAndState(const TScriptValue& AValue, std::string&) {
  FValue = AValue;
  FValueState = true;
  return true;
}

void TBaseFieldEntry::UpdateFieldValue() {
  if (FDeviceLink == nullptr) return;
  UpdateValueAndState();
  if (FFieldFrame != nullptr) FFieldFrame->SetValue(FValue, FValueState);
}

bool TBaseFieldEntry::SetFieldValue(const TScriptValue& AValue, std::string& Error) {
  Error.clear();
  // A write to a read-only field is silently skipped and still counts as success.
  if (FDeviceLink == nullptr || GetIsReadOnly()) return true;
  const bool ok = SetValueAndState(AValue, Error);
  // Runs after a refused write too, so the frame replaces the rejected input with the entry's
  // current value.
  UpdateFieldValue();
  return ok;
}

// The match is case-sensitive and the list keeps ownership of the result.
TBaseFieldEntry* TBaseDeviceEntry::GetFieldByName(const std::string& AFldName) const {
  for (const auto& f : FFieldList)
    if (f->GetName() == AFldName) return f.get();
  return nullptr;
}

void TBaseDeviceEntry::UpdateFields() {
  for (const auto& f : FFieldList) f->UpdateFieldValue();
}

void TBaseDeviceEntry::CreateDeviceFrame(TMultiDevicesFrameView* Parent) {
  if (Parent == nullptr) return;
  FDeviceFrame = Parent->AddDeviceFrame(FrameHelper().GetDeviceFrameName(), GetName(), GetDisplayName());
}

void TBaseDeviceEntry::FinishDeviceFrame() {
  if (FDeviceFrame == nullptr) return;
  FDeviceFrame->Collapse();
  FDeviceFrame->ShowFrame();
}

}  // namespace vsk
