#pragma once
// Devices of the microscope body and the scan path: the motorised sample stage with its
// initialisation and control-pad (joystick) modes, the autofocus with its enable switch, the
// tube-lens slide with its optimal position, the DIC prism and the cameras shown in the block
// diagram. The refused initialisation and control-pad mode are reported by message boxes and
// the fields then show what the device really has. GUI thread only.

#include <functional>
#include <string>

#include "instrument/automation/WheelDevices.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/SafetyDevices.h"

namespace vsk {

#define VSK_FIELD_CLASS(Name, Base)               \
  class Name : public TKeepAttributes<Base> {     \
   public:                                        \
    using TKeepAttributes<Base>::TKeepAttributes; \
  };
VSK_FIELD_CLASS(TSampleStageOperationMode, TAutomationField)
VSK_FIELD_CLASS(TSampleStageHWMaxX, TAutomationField)
VSK_FIELD_CLASS(TSampleStageHWMaxY, TAutomationField)
VSK_FIELD_CLASS(TSampleStageRangeDefMinX, TAutomationField)
VSK_FIELD_CLASS(TSampleStageRangeDefMaxX, TAutomationField)
VSK_FIELD_CLASS(TSampleStageRangeDefMinY, TAutomationField)
VSK_FIELD_CLASS(TSampleStageRangeDefMaxY, TAutomationField)
VSK_FIELD_CLASS(TSampleStageRangeXMin, TAutomationField)
VSK_FIELD_CLASS(TSampleStageRangeXMax, TAutomationField)
VSK_FIELD_CLASS(TSampleStageRangeYMin, TAutomationField)
VSK_FIELD_CLASS(TSampleStageRangeYMax, TAutomationField)
VSK_FIELD_CLASS(TAutofocusObjective, TPosition)
VSK_FIELD_CLASS(TAutofocusZSetPoint, TAutomationField)
VSK_FIELD_CLASS(TAutofocusZRead, TAutomationField)
VSK_FIELD_CLASS(TAutofocusOutOfRange, TAutomationField)
VSK_FIELD_CLASS(TOptimalPosition, TAutomationField)
VSK_FIELD_CLASS(TDICRetardation, TAutomationField)
#undef VSK_FIELD_CLASS

// "InitCenter": homing the stage, refused while the control pad is on.
class TSampleStageInitCenter : public TKeepAttributes<TAutomationField> {
 public:
  using TKeepAttributes<TAutomationField>::TKeepAttributes;
  void SetDVDCValue(uint64_t TransactionHandle) override;

 private:
  // The device's value into the field and its frame, when it differs.
  void ReRead();
};

// The control-pad mode, refused on a stage that is not initialised (operation mode 2).
class TSampleStageJoystickMode : public TKeepAttributes<TAutomationField> {
 public:
  using TKeepAttributes<TAutomationField>::TKeepAttributes;
  void SetDVDCValue(uint64_t TransactionHandle) override;
};

class TSampleStage : public TKeepAttributes<TPositionXYDevice> {
 public:
  using TKeepAttributes<TPositionXYDevice>::TKeepAttributes;
#define VSK_GETTER(Name)                    \
  T##Name* Get##Name() {                    \
    return FirstExactField(*this, F##Name); \
  }
  VSK_GETTER(SampleStageInitCenter)
  VSK_GETTER(SampleStageOperationMode)
  VSK_GETTER(SampleStageJoystickMode)
  VSK_GETTER(SampleStageHWMaxX)
  VSK_GETTER(SampleStageHWMaxY)
  VSK_GETTER(SampleStageRangeDefMinX)
  VSK_GETTER(SampleStageRangeDefMaxX)
  VSK_GETTER(SampleStageRangeDefMinY)
  VSK_GETTER(SampleStageRangeDefMaxY)
  VSK_GETTER(SampleStageRangeXMin)
  VSK_GETTER(SampleStageRangeXMax)
  VSK_GETTER(SampleStageRangeYMin)
  VSK_GETTER(SampleStageRangeYMax)
#undef VSK_GETTER

 private:
  TSampleStageInitCenter* FSampleStageInitCenter = nullptr;
  TSampleStageOperationMode* FSampleStageOperationMode = nullptr;
  TSampleStageJoystickMode* FSampleStageJoystickMode = nullptr;
  TSampleStageHWMaxX* FSampleStageHWMaxX = nullptr;
  TSampleStageHWMaxY* FSampleStageHWMaxY = nullptr;
  TSampleStageRangeDefMinX* FSampleStageRangeDefMinX = nullptr;
  TSampleStageRangeDefMaxX* FSampleStageRangeDefMaxX = nullptr;
  TSampleStageRangeDefMinY* FSampleStageRangeDefMinY = nullptr;
  TSampleStageRangeDefMaxY* FSampleStageRangeDefMaxY = nullptr;
  TSampleStageRangeXMin* FSampleStageRangeXMin = nullptr;
  TSampleStageRangeXMax* FSampleStageRangeXMax = nullptr;
  TSampleStageRangeYMin* FSampleStageRangeYMin = nullptr;
  TSampleStageRangeYMax* FSampleStageRangeYMax = nullptr;
};

class TAutofocus : public TKeepAttributes<TEnabledDevice> {
 public:
  using TKeepAttributes<TEnabledDevice>::TKeepAttributes;
  // The device switched itself off while the "Turn on" switch is on: the system switches the
  // autofocus off and says why.
  void AfterFieldChange(TField* Fld) override;
  // "XML\r\nField\r\nmissing" without an objective or a Z set-point field.
  void Check() override;
  TAutofocusObjective* GetObjective() { return FirstExactField(*this, FObjective); }
  TAutofocusZSetPoint* GetZSetPoint() { return FirstExactField(*this, FZSetPoint); }
  TAutofocusZRead* GetZRead() { return FirstExactField(*this, FZRead); }
  TAutofocusOutOfRange* GetOutOfRange() { return FirstExactField(*this, FOutOfRange); }
  // The "Turn on" switch of the widget layer changed: the system switches the autofocus.
  void OnChangeAutofocusEnable(bool Checked);
  // The state of the "Turn on" switch; the widget layer keeps it and is told by OnEnableSwitch.
  bool EnableSwitch() const { return FEnableSwitch; }
  bool HasEnableSwitch() const { return FHasEnableSwitch; }
  void SetHasEnableSwitch(bool Value) { FHasEnableSwitch = Value; }
  std::function<void(bool Checked)> OnEnableSwitch;
  // Shows the state on the "Turn on" switch (when there is one) without its change reaching the
  // system.
  void ShowEnableSwitch(bool Checked);
  // Writes "ScannerInvertZ" of the device at once; the library's result code.
  int32_t ScannerInvertZ(bool InvertZ);

 private:
  void SetEnableSwitch(bool Checked);

  bool FHasEnableSwitch = false;
  bool FEnableSwitch = false;
  TAutofocusObjective* FObjective = nullptr;
  TAutofocusZSetPoint* FZSetPoint = nullptr;
  TAutofocusZRead* FZRead = nullptr;
  TAutofocusOutOfRange* FOutOfRange = nullptr;
  bool FDisableAutofocusEvent = false;
};

class TTubeLens : public TKeepAttributes<TSlideDevice> {
 public:
  using TKeepAttributes<TSlideDevice>::TKeepAttributes;
  // Null while an iris governs the tube lens (any input channel has one).
  TOptimalPosition* GetOptimalPosition();

 private:
  TOptimalPosition* FOptimalPosition = nullptr;
};

class TDicPrism : public TKeepAttributes<TEnabledDevice> {
 public:
  using TKeepAttributes<TEnabledDevice>::TKeepAttributes;
  TDICRetardation* GetRetardation() { return FirstExactField(*this, FRetardation); }

 private:
  TDICRetardation* FRetardation = nullptr;
};

// The opened camera of a camera role, as the device sees it; the camera start-up assigns it.
class TCameraLink {
 public:
  virtual ~TCameraLink() = default;
  virtual void OpenExternalWindow() = 0;
  // The camera's settings window, shown; null when none could be made.
  virtual std::unique_ptr<TDeviceWindow> ShowSettings(const std::string& Caption) = 0;
};

class TGenericCamera : public THighlightDevice {
 public:
  using THighlightDevice::THighlightDevice;
  ~TGenericCamera() override;
  // Opens the camera's own window.
  void LeftMouseDown(TPoint ClickPnt) override;
  // The camera's settings window, or brings it to the front.
  void ShowFieldDialog() override;
  void SetCamera(TCameraLink* Camera) { FCamera = Camera; }
  TCameraLink* Camera() const { return FCamera; }
  // The settings window was closed.
  void OnFieldDialogClosed() { FFieldDialog.reset(); }

 private:
  TCameraLink* FCamera = nullptr;
  std::unique_ptr<TDeviceWindow> FFieldDialog;
};

}  // namespace vsk
