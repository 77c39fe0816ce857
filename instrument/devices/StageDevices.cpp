/*
 * Guards the writes of stage and autofocus fields and adds small lookups for the tube lens and the
 * cameras. The two stage fields either hand a write on to TAutomationField or put the shown value
 * back and warn. The autofocus keeps its switch in step with the system; FDisableAutofocusEvent is
 * shared by its methods so that a change made here does not return as a request from the switch.
 */
#include "instrument/devices/StageDevices.h"

#include "foundation/DVDCImport.h"
#include "instrument/devices/DeviceClassSupport.h"

namespace vsk {

namespace {

constexpr char kStageDevice[] = "SampleStage";

}  // namespace

// A failed read leaves the field as it was. Both sides are compared as truth values, so a field
// holding 1 and a device value of 1 cause no redraw.
void TSampleStageInitCenter::ReRead() {
  int32_t value = 0;
  if (DVDC_GetValueAsBool(kStageDevice, "InitCenter", -1, value) != 0) return;
  if ((value != 0) == (FieldNumber(this) != 0)) return;
  FValue = value != 0;
  UpdateDragFrame();
}

void TSampleStageInitCenter::SetDVDCValue(uint64_t TransactionHandle) {
  // Set before the checks, because the refusing and early-returning paths never reach the base
  // method.
  FFieldState = fsCurrent;
  if (dynamic_cast<TSampleStage*>(GetParent()) == nullptr || FieldName().empty()) {
    ReRead();
    return;
  }
  // Only a non-zero value asks for homing; zero is neither written nor warned about.
  if (FieldNumber(this) == 0) return;
  int32_t joystick = 0;
  if (DVDC_GetValueAsBool(kStageDevice, "JoystickMode", -1, joystick) != 0 || joystick == 0) {
    TAutomationField::SetDVDCValue(TransactionHandle);
    return;
  }
  ReRead();
  ShowDeviceWarning("Operation \"Init Center\" not possible. Deactivate control pad first.");
}

void TSampleStageJoystickMode::SetDVDCValue(uint64_t TransactionHandle) {
  auto* stage = dynamic_cast<TSampleStage*>(GetParent());
  if (stage == nullptr || FieldName().empty()) return;
  // Only switching on is checked. A value of 1 in operation mode 1, or without an operation-mode
  // field, is refused; a value of 0 goes through in any mode.
  if (FieldNumber(this) != 0 && (stage->GetSampleStageOperationMode() == nullptr ||
                                 FieldNumber(stage->GetSampleStageOperationMode()) != 2)) {
    FValue = false;
    FFieldState = fsCurrent;
    UpdateDragFrame();
    ShowDeviceWarning("Enabling control pad not possible. Try initializing the sample stage first.");
    return;
  }
  TAutomationField::SetDVDCValue(TransactionHandle);
}

void TAutofocus::Check() {
  TEnabledDevice::Check();
  FObjective = nullptr;
  FZSetPoint = nullptr;
  if (FHasError) return;
  if (GetObjective() == nullptr || GetZSetPoint() == nullptr) SetConfigError(kErrFieldMissing);
}

void TAutofocus::SetEnableSwitch(bool Checked) {
  // Stored before the callback runs, so EnableSwitch() already gives the new state inside it.
  FEnableSwitch = Checked;
  if (OnEnableSwitch) OnEnableSwitch(Checked);
}

void TAutofocus::ShowEnableSwitch(bool Checked) {
  if (!FHasEnableSwitch) return;
  // The earlier value is restored, not plain false: a call made while AfterFieldChange holds the
  // flag must not lift its block.
  const bool suppressed = FDisableAutofocusEvent;
  FDisableAutofocusEvent = true;
  SetEnableSwitch(Checked);
  FDisableAutofocusEvent = suppressed;
}

void TAutofocus::OnChangeAutofocusEnable(bool Checked) {
  FEnableSwitch = Checked;
  TInstrumentContext* context = SystemContextOf(*this);
  if (context == nullptr || !FHasEnableSwitch || FDisableAutofocusEvent) return;
  std::string message;
  if (!context->EnableAutofocus(Checked, message)) ShowAutomationMessage(message);
}

void TAutofocus::AfterFieldChange(TField* Fld) {
  TEnabledDevice::AfterFieldChange(Fld);
  TInstrumentContext* context = SystemContextOf(*this);
  if (!FHasEnableSwitch || !FEnableSwitch || dynamic_cast<TEnabled*>(Fld) == nullptr ||
      FieldNumber(Fld) != 0 || FDisableAutofocusEvent || context == nullptr)
    return;
  // Keeps field changes and switch events raised during the switch-off from asking the system
  // again.
  FDisableAutofocusEvent = true;
  std::string message;
  if (!context->EnableAutofocus(false, message)) {
    const std::string text = "Disabling autofocus failed with message: " + message;
    ShowMainMessage(hmtWarning, kMsgAutofocusAndSync, text, 10);
    LogDVAIWarn(text);
  } else if (GetOutOfRange() != nullptr && DeviceNumber(GetOutOfRange()) != 0) {
    const std::string text = "Autofocus out of PID feedback range. Device was disabled automatically.";
    ShowMainMessage(hmtWarning, kMsgAutofocusAndSync, text, 10);
    LogDVAIWarn(text);
  }
  // Done while the flag is still up, and also after a failed switch-off, so the switch ends off
  // without a second request.
  SetEnableSwitch(false);
  FDisableAutofocusEvent = false;
}

int32_t TAutofocus::ScannerInvertZ(bool InvertZ) {
  int32_t request = 0;
  return DVDC_SetValueAsBool(GetDBDeviceName(), "ScannerInvertZ", -1, InvertZ ? 1 : 0, 0, request);
}

TOptimalPosition* TTubeLens::GetOptimalPosition() {
  if (TInstrumentContext* context = SystemContextOf(*this);
      context != nullptr && context->AnyInputChannelHasIris())
    return nullptr;
  return FirstExactField(*this, FOptimalPosition);
}

TGenericCamera::~TGenericCamera() = default;

void TGenericCamera::LeftMouseDown(TPoint ClickPnt) {
  THighlightDevice::LeftMouseDown(ClickPnt);
  if (FCamera != nullptr) FCamera->OpenExternalWindow();
}

void TGenericCamera::ShowFieldDialog() {
  if (FFieldDialog != nullptr) {
    FFieldDialog->BringToFront();
    return;
  }
  if (FCamera != nullptr) FFieldDialog = FCamera->ShowSettings(Name());
}

}  // namespace vsk
