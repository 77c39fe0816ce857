#pragma once
// What travels between the scanner drivers and the rest of the program: the description of one
// scan (TScanParameter) and a scanner's named, typed configuration parameters (TConfigParameter),
// whose every change is reported to the owning scanner through one change event.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vsk {

enum TAxisIdent : uint8_t { aiNone = 0, aiX = 1, aiY = 2, aiZ = 3 };

// A point in metres.
struct T3DPoint {
  float x = 0;
  float y = 0;
  float z = 0;
};

// "X", "Y", "Z"; "None" for anything else.
const char* AxisToStr(TAxisIdent Axis);
T3DPoint Set3DPoint(float x, float y, float z);

// One scan: lengths in metres, times in seconds. The driver fills TimePerLine and TimePerFrame.
class TScanParameter {
 public:
  T3DPoint StartPoint;
  TAxisIdent FastAxis = aiNone;
  int32_t FastPixels = 0;
  float FastLength = 0;
  int32_t SlowPixels = 0;
  TAxisIdent SlowAxis = aiNone;
  float SlowLength = 0;
  TAxisIdent StackAxis = aiNone;
  int32_t StackPixels = 0;
  float StackLength = 0;
  bool IsBidirectional = false;
  int32_t NumberOfFrames = 0;
  float TimePerPixel = 0;
  float TimePerLine = 0;
  float TimePerFrame = 0;

  // Copies every field except TimePerLine and TimePerFrame, which keep their values.
  void Assign(const TScanParameter& Src);
};

class TGenericParam;
using TParamNotify = std::function<void(TGenericParam* Sender)>;

// A named configuration parameter; the four kinds below add a value of their type.
class TGenericParam {
 public:
  explicit TGenericParam(std::string AName) : Name(std::move(AName)) {}
  virtual ~TGenericParam() = default;
  TGenericParam(const TGenericParam&) = delete;
  TGenericParam& operator=(const TGenericParam&) = delete;

  std::string Name;
  std::string PLabel;
  bool ReadOnly = false;

 protected:
  void Notify() {
    if (OnValueChanged) OnValueChanged(this);
  }

 private:
  friend class TConfigParameter;
  TParamNotify OnValueChanged;
};

template <typename T>
class TTypedParam : public TGenericParam {
 public:
  using TGenericParam::TGenericParam;
  const T& Value() const { return FValue; }
  // Ignored when read-only; otherwise stores the value and notifies, also when it did not change.
  void SetValue(const T& v) { SetFValue(v); }
  void SetFValue(const T& v) {
    if (ReadOnly) return;
    FValue = v;
    Notify();
  }
  // Brings the parameter in line with the driver's state: no read-only test, no notification.
  void InternalSetValue(const T& v) { FValue = v; }

 private:
  T FValue{};
};

class TFloatParam : public TTypedParam<float> {
  using TTypedParam::TTypedParam;
};
class TBoolParam : public TTypedParam<bool> {
  using TTypedParam::TTypedParam;
};
class TIntParam : public TTypedParam<int64_t> {
  using TTypedParam::TTypedParam;
};
class TStringParam : public TTypedParam<std::string> {
  using TTypedParam::TTypedParam;
};

// A scanner's settings, in the order of adding; the container owns its parameters.
class TConfigParameter {
 public:
  TConfigParameter() = default;
  TConfigParameter(const TConfigParameter&) = delete;
  TConfigParameter& operator=(const TConfigParameter&) = delete;

  TFloatParam* AddFloatParam(const std::string& AName, const std::string& ALabel, float DefValue,
                             bool AReadOnly);
  TBoolParam* AddBoolParam(const std::string& AName, const std::string& ALabel, bool DefValue,
                           bool AReadOnly);
  TIntParam* AddIntParam(const std::string& AName, const std::string& ALabel, int64_t DefValue,
                         bool AReadOnly);
  TStringParam* AddStringParam(const std::string& AName, const std::string& ALabel,
                               const std::string& DefValue, bool AReadOnly);
  // Takes the parameter over and routes its change notification to OnParamChanged.
  TGenericParam* AddParam(std::unique_ptr<TGenericParam> Param);

  int32_t ParamCount() const { return static_cast<int32_t>(FParams.size()); }
  // None outside 0..count-1.
  TGenericParam* Param(int32_t Idx) const;
  // The first parameter of that exact name (case-sensitive), or none.
  TGenericParam* ParamByName(const std::string& Name) const;
  bool HasParameter(const std::string& Name) const { return ParamByName(Name) != nullptr; }

  float GetFloatValue(const std::string& AName, float Default) const;
  bool GetBoolValue(const std::string& AName, bool Default) const;
  int64_t GetIntValue(const std::string& AName, int64_t Default) const;
  std::string GetStringValue(const std::string& AName, const std::string& Default) const;
  // True when a parameter of that name and kind exists (also when it is read-only and the write
  // was ignored); false and nothing changes otherwise.
  bool SetFloatValue(const std::string& AName, float AValue);
  bool SetBoolValue(const std::string& AName, bool AValue);
  bool SetIntValue(const std::string& AName, int64_t AValue);
  bool SetStringValue(const std::string& AName, const std::string& AValue);

  TParamNotify OnParamChanged;

 private:
  void ValueChangeEvent(TGenericParam* Sender) {
    if (OnParamChanged) OnParamChanged(Sender);
  }
  template <typename P>
  P* Find(const std::string& AName) const {
    return dynamic_cast<P*>(ParamByName(AName));
  }
  template <typename P, typename V>
  P* Add(const std::string& AName, const std::string& ALabel, const V& DefValue, bool AReadOnly);

  std::vector<std::unique_ptr<TGenericParam>> FParams;
};

}  // namespace vsk
