#pragma once
// The script device model the device script modules share: a device entry with its parameter
// entries, each readable and writable from scripts and shown in the editor's side bar. The side
// bar's frames are reached through the view interfaces below, which the windows implement.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vsk {

enum TDVBaseValueType : uint8_t { dvbInt, dvbFloat, dvbString, dvbBool, dvbIndex };

// A parameter's value as scripts and the side bar hand it over.
using TScriptValue = std::variant<int64_t, double, std::string, bool>;
int64_t ScriptValueAsInt(const TScriptValue& Value);  // floats rounded, texts parsed, else 0
double ScriptValueAsDouble(const TScriptValue& Value);
bool ScriptValueAsBool(const TScriptValue& Value);
std::string ScriptValueAsText(const TScriptValue& Value);

enum TValType : uint8_t { vtfInt, vtfFloat, vtfString, vtfBool, vtfIndex };

struct TValueProps {
  TValType ValueType = vtfInt;
  float MinValue = 0, MaxValue = 0, Increment = 0;
  bool IsReadOnly = false, HasArray = false;
  uint32_t MinIndex = 0xFFFFFFFFu, MaxIndex = 0xFFFFFFFFu;
  std::vector<std::string> ArrayValues;
  std::string VUnit;
  int32_t Digits = 0;
  float OoM = 1.0f;
};

using TOnSetValue = std::function<void(const TScriptValue&)>;

// One parameter's frame in the side bar.
class TFieldFrameView {
 public:
  virtual ~TFieldFrameView() = default;
  virtual void SetValue(const TScriptValue& Value, bool IsUpToDate) = 0;
  // New limits for the edit control (a range that follows another parameter).
  virtual void SetValueProps(const TValueProps& Props) { (void)Props; }
};

// One device's collapsible panel.
class TDeviceFrameView {
 public:
  virtual ~TDeviceFrameView() = default;
  virtual TFieldFrameView* AddFieldFrame(const std::string& ComponentName, const std::string& FieldName,
                                         const std::string& DisplayName, const TValueProps& Props,
                                         TOnSetValue OnSetValue) = 0;
  virtual void Collapse() = 0;
  virtual void ShowFrame() = 0;
};

// The device chooser above the device panels of one module.
class TMultiDevicesFrameView {
 public:
  virtual ~TMultiDevicesFrameView() = default;
  virtual TDeviceFrameView* AddDeviceFrame(const std::string& ComponentName, const std::string& DeviceName,
                                           const std::string& DisplayName) = 0;
  virtual void AddDeviceName(const std::string& Name) = 0;
  virtual void SelectFirstDevice() = 0;
};

// A side-bar tab that a device list fills.
class TFrameParent {
 public:
  virtual ~TFrameParent() = default;
  virtual TMultiDevicesFrameView* CreateMultiDevicesFrame(const std::string& ComponentName) = 0;
};

// Unique component names of the side bar's frames for the program's run.
class TFrameHelper {
 public:
  std::string GetFieldFrameName() { return "FF_" + std::to_string(FFldFrameCount++); }
  std::string GetDeviceFrameName() { return "DF_" + std::to_string(FDevFrameCount++); }

 private:
  int32_t FFldFrameCount = 0;
  int32_t FDevFrameCount = 0;
};
TFrameHelper& FrameHelper();

class TBaseDeviceEntry;

class TBaseFieldEntry {
 public:
  TBaseFieldEntry() = default;
  virtual ~TBaseFieldEntry() = default;
  TBaseFieldEntry(const TBaseFieldEntry&) = delete;
  TBaseFieldEntry& operator=(const TBaseFieldEntry&) = delete;

  virtual std::string GetName() const { return FName; }
  virtual void SetName(const std::string& V) { FName = V; }
  virtual std::string GetDisplayName() const { return FDisplayName; }
  virtual void SetDisplayName(const std::string& V) { FDisplayName = V; }
  virtual bool GetIsReadOnly() const { return FIsReadOnly; }
  virtual void SetIsReadOnly(bool V) { FIsReadOnly = V; }
  virtual float GetMinValue() const { return FMinValue; }
  virtual void SetMinValue(float V) { FMinValue = V; }
  virtual float GetMaxValue() const { return FMaxValue; }
  virtual void SetMaxValue(float V) { FMaxValue = V; }
  virtual float GetIncrement() const { return FIncrement; }
  virtual void SetIncrement(float V) { FIncrement = V; }
  virtual float GetOoM() const { return FOoM; }
  virtual void SetOoM(float V) { FOoM = V; }
  virtual std::string GetVUnit() const { return FVUnit; }
  virtual void SetVUnit(const std::string& V) { FVUnit = V; }
  virtual std::string GetPrefix() const { return FPrefix; }
  virtual void SetPrefix(const std::string& V) { FPrefix = V; }
  virtual int32_t GetDigits() const { return FDigits; }
  virtual void SetDigits(int32_t V) { FDigits = V; }
  virtual bool GetHasArray() const { return FHasArray; }
  virtual void SetHasArray(bool V) { FHasArray = V; }
  virtual std::vector<std::string> GetArrayValues() const { return FArrayValues; }
  virtual void SetArrayValues(const std::vector<std::string>& V) { FArrayValues = V; }
  // Builds the side-bar frame in the device's panel, when the device has one.
  virtual void AddFieldFrame();
  // Reads the device's value into the entry (base: keeps the value, marks it current).
  virtual void UpdateValueAndState();
  // Writes a value to the device; false with the reason when the device refused it (base:
  // takes the value).
  virtual bool SetValueAndState(const TScriptValue& AValue, std::string& Error);

  // Refreshes the value from the device and shows it in the frame.
  void UpdateFieldValue();
  // Writes (unless read-only or without device) and shows what the device then reports; false
  // with the reason when the write was refused.
  bool SetFieldValue(const TScriptValue& AValue, std::string& Error);

  const TScriptValue& Value() const { return FValue; }
  TDVBaseValueType ValueType() const { return FValueType; }
  void SetValueType(TDVBaseValueType V) { FValueType = V; }
  bool ValueState() const { return FValueState; }
  TBaseDeviceEntry* DeviceLink() const { return FDeviceLink; }
  TFieldFrameView* FieldFrame() const { return FFieldFrame; }

 protected:
  std::string FName, FDisplayName;
  bool FIsReadOnly = false;
  float FMinValue = 0, FMaxValue = 0, FIncrement = 1.0f, FOoM = 1.0f;
  std::string FVUnit, FPrefix;
  int32_t FDigits = 0;
  bool FHasArray = false;
  std::vector<std::string> FArrayValues;
  TScriptValue FValue = int64_t{0};
  TDVBaseValueType FValueType = dvbInt;
  bool FValueState = true;
  TBaseDeviceEntry* FDeviceLink = nullptr;
  TFieldFrameView* FFieldFrame = nullptr;
};

class TBaseDeviceEntry {
 public:
  TBaseDeviceEntry() = default;
  virtual ~TBaseDeviceEntry() = default;
  TBaseDeviceEntry(const TBaseDeviceEntry&) = delete;
  TBaseDeviceEntry& operator=(const TBaseDeviceEntry&) = delete;

  virtual std::string GetName() const { return FConnectIdent; }
  virtual std::string GetDisplayName() const { return FConnectIdent; }
  TBaseFieldEntry* GetFieldByName(const std::string& AFldName) const;
  void UpdateFields();

  const std::vector<std::unique_ptr<TBaseFieldEntry>>& FieldList() const { return FFieldList; }
  TDeviceFrameView* DeviceFrame() const { return FDeviceFrame; }

 protected:
  // The device panel in the chooser's frame, when there is one (contract step 1).
  void CreateDeviceFrame(TMultiDevicesFrameView* Parent);
  void FinishDeviceFrame();

  std::vector<std::unique_ptr<TBaseFieldEntry>> FFieldList;
  TDeviceFrameView* FDeviceFrame = nullptr;
  std::string FConnectIdent;
};

}  // namespace vsk
