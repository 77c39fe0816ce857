/*
 * Implements the copying of scan descriptions and the container of typed scanner parameters. The
 * typed Add methods share one template that builds a parameter and hands it to AddParam, which
 * takes ownership and connects its change notification. The typed getters and setters look a
 * parameter up by name and then check its kind, so a wrong kind is treated like a missing name.
 */
#include "devices/ScannerHelper.h"

namespace vsk {

// Returns string literals, which the caller must not free.
const char* AxisToStr(TAxisIdent Axis) {
  switch (Axis) {
    case aiX:
      return "X";
    case aiY:
      return "Y";
    case aiZ:
      return "Z";
    default:
      return "None";
  }
}

T3DPoint Set3DPoint(float x, float y, float z) {
  return T3DPoint{x, y, z};
}

// Copies the whole object and then restores the two times, so a field added to the class later is
// copied without a change here.
void TScanParameter::Assign(const TScanParameter& Src) {
  const float timePerLine = TimePerLine;
  const float timePerFrame = TimePerFrame;
  *this = Src;
  TimePerLine = timePerLine;
  TimePerFrame = timePerFrame;
}

template <typename P, typename V>
P* TConfigParameter::Add(const std::string& AName, const std::string& ALabel, const V& DefValue,
                         bool AReadOnly) {
  auto param = std::make_unique<P>(AName);
  param->PLabel = ALabel;
  // Stores the default without a notification, so adding a parameter does not trigger
  // OnParamChanged.
  param->InternalSetValue(DefValue);
  param->ReadOnly = AReadOnly;
  // The cast holds because AddParam returns the very object created above as a P.
  return static_cast<P*>(AddParam(std::move(param)));
}

TFloatParam* TConfigParameter::AddFloatParam(const std::string& AName, const std::string& ALabel,
                                             float DefValue, bool AReadOnly) {
  return Add<TFloatParam>(AName, ALabel, DefValue, AReadOnly);
}

TBoolParam* TConfigParameter::AddBoolParam(const std::string& AName, const std::string& ALabel, bool DefValue,
                                           bool AReadOnly) {
  return Add<TBoolParam>(AName, ALabel, DefValue, AReadOnly);
}

TIntParam* TConfigParameter::AddIntParam(const std::string& AName, const std::string& ALabel,
                                         int64_t DefValue, bool AReadOnly) {
  return Add<TIntParam>(AName, ALabel, DefValue, AReadOnly);
}

TStringParam* TConfigParameter::AddStringParam(const std::string& AName, const std::string& ALabel,
                                               const std::string& DefValue, bool AReadOnly) {
  return Add<TStringParam>(AName, ALabel, DefValue, AReadOnly);
}

// Param must not be null. Names are not checked for duplicates: a second parameter of the same
// name is stored but can be reached only by index or by the returned pointer.
TGenericParam* TConfigParameter::AddParam(std::unique_ptr<TGenericParam> Param) {
  // Replaces any handler set before. The captured this stays valid because the container cannot be
  // copied or moved and owns the parameter.
  Param->OnValueChanged = [this](TGenericParam* sender) { ValueChangeEvent(sender); };
  FParams.push_back(std::move(Param));
  return FParams.back().get();
}

TGenericParam* TConfigParameter::Param(int32_t Idx) const {
  return Idx >= 0 && Idx < ParamCount() ? FParams[Idx].get() : nullptr;
}

TGenericParam* TConfigParameter::ParamByName(const std::string& Name) const {
  for (const auto& p : FParams)
    if (p->Name == Name) return p.get();
  return nullptr;
}

// The first parameter of that name decides: if it is an integer one, Default is returned, even
// when a float parameter of the same name follows.
float TConfigParameter::GetFloatValue(const std::string& AName, float Default) const {
  const auto* p = Find<TFloatParam>(AName);
  return p ? p->Value() : Default;
}

bool TConfigParameter::GetBoolValue(const std::string& AName, bool Default) const {
  const auto* p = Find<TBoolParam>(AName);
  return p ? p->Value() : Default;
}

int64_t TConfigParameter::GetIntValue(const std::string& AName, int64_t Default) const {
  const auto* p = Find<TIntParam>(AName);
  return p ? p->Value() : Default;
}

std::string TConfigParameter::GetStringValue(const std::string& AName, const std::string& Default) const {
  const auto* p = Find<TStringParam>(AName);
  return p ? p->Value() : Default;
}

bool TConfigParameter::SetFloatValue(const std::string& AName, float AValue) {
  auto* p = Find<TFloatParam>(AName);
  // A handler set in OnParamChanged runs inside this call, before it returns. Since equal values
  // notify too, a handler that writes the same parameter back needs InternalSetValue to avoid
  // calling itself again.
  if (p) p->SetFValue(AValue);
  return p != nullptr;
}

bool TConfigParameter::SetBoolValue(const std::string& AName, bool AValue) {
  auto* p = Find<TBoolParam>(AName);
  if (p) p->SetFValue(AValue);
  return p != nullptr;
}

bool TConfigParameter::SetIntValue(const std::string& AName, int64_t AValue) {
  auto* p = Find<TIntParam>(AName);
  if (p) p->SetFValue(AValue);
  return p != nullptr;
}

bool TConfigParameter::SetStringValue(const std::string& AName, const std::string& AValue) {
  auto* p = Find<TStringParam>(AName);
  if (p) p->SetFValue(AValue);
  return p != nullptr;
}

}  // namespace vsk
