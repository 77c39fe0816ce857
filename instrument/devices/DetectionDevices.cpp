/*
 * Switches detectors and their LEDs through automation fields and keeps the detector array and its
 * alignment LED from being switched on together unasked. For that interlock BeforeFieldChange asks
 * the user, switches the partner off and waits; if this fails it sets FRefuseChange, which
 * AcceptFieldChange turns into a veto. The interlock therefore relies on BeforeFieldChange running
 * ahead of AcceptFieldChange for the same change. The pinhole LED stands apart: it toggles its
 * in-path field and draws an icon for its state.
 */
#include "instrument/devices/DetectionDevices.h"

#include <QPainter>

#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/ISMLens.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/model/BDPainting.h"

namespace vsk {

namespace {

bool IsTrue(const TField* Field) {
  return Field != nullptr && FieldNumber(Field) != 0;
}

}  // namespace

// --- Detectors -------------------------------------------------------------------------------

TOverloadError* TDetector::GetOverloadError() {
  return FirstExactField(*this, FOverloadError);
}
TResetOverload* TDetector::GetResetOverload() {
  return FirstExactField(*this, FResetOverload);
}
TOperationStatus* TDetector::GetOperationStatus() {
  return FirstExactField(*this, FOperationStatus);
}

bool TDetector::GetGlobalState() {
  return IsTrue(GetEnabled());
}

void TDetector::ResetOverloadBeforeOn(bool AState) {
  // Without a reported overload, or without a reset field, nothing is written and nothing waits.
  // The result of the wait is not used, so the switch-on follows even after a timeout.
  if (AState && GetOverloadError() != nullptr && DeviceNumber(GetOverloadError()) != 0 &&
      GetResetOverload() != nullptr)
    GetResetOverload()->SetValueAndWait(true, kFieldWaitMs);
}

void TDetector::SetGlobalState(bool AState, uint64_t TransactionHandle) {
  TEnabled* enabled = GetEnabled();
  if (enabled == nullptr) return;
  ResetOverloadBeforeOn(AState);
  enabled->SetValue(AState, TransactionHandle);
}

void TDetector::AfterFieldChange(TField* Fld) {
  TEnabledDevice::AfterFieldChange(Fld);
  // Reported for every field, not just the enabled one, because an override of GetGlobalState may
  // depend on others, as the shutter does for THPDDetector.
  if (OnGlobalStateChanged) OnGlobalStateChanged(GetGlobalState());
}

TShutterState* THPDDetector::GetShutterState() {
  return FirstExactField(*this, FShutterState);
}

bool THPDDetector::GetGlobalState() {
  return GetEnabled() != nullptr && GetShutterState() != nullptr && IsTrue(GetEnabled()) &&
         FieldNumber(GetShutterState()) == 1;
}

void THPDDetector::SetGlobalState(bool AState, uint64_t TransactionHandle) {
  TEnabled* enabled = GetEnabled();
  TShutterState* shutter = GetShutterState();
  // Both fields must exist before either is written, so a detector lacking one is never left half
  // switched.
  if (enabled == nullptr || shutter == nullptr) return;
  ResetOverloadBeforeOn(AState);
  shutter->SetValue(int64_t{AState ? 1 : 0}, TransactionHandle);
  enabled->SetValue(AState, TransactionHandle);
}

TGRX23Array::~TGRX23Array() = default;

void TGRX23Array::LoadAttributes(pugi::xml_node xn) {
  TDetector::LoadAttributes(xn);
  // The list belongs to the device-database name, which only the element names.
  FHotPixels = std::make_unique<THotPixelsGRX23>(xn.attribute("DBDeviceName").value());
}

TSensorTempSetpoint* TGRX23Array::GetSensorTempSetpoint() {
  return FirstExactField(*this, FSensorTempSetpoint);
}
TSensorTempDefault* TGRX23Array::GetSensorTempDefault() {
  return FirstExactField(*this, FSensorTempDefault);
}
TFirstTCSPCChan* TGRX23Array::GetFirstTCSPCChan() {
  return FirstExactField(*this, FFirstTCSPCChan);
}

void TGRX23Array::BeforeFieldChange(TField* Fld, const TVariant& Val, uint64_t TransactionHandle) {
  TDetector::BeforeFieldChange(Fld, Val, TransactionHandle);
  // Cleared at the start of each change, so that a refusal left from an earlier one cannot veto
  // this one.
  FRefuseChange = false;
  if (FHasError || Fld == nullptr || Fld != GetEnabled() || VariantNumber(Val) == 0) return;
  TBrightness* brightness = nullptr;
  // The LED is reached through the assembly and its ISM group. An array placed elsewhere finds no
  // brightness field and switches on without a question.
  if (auto* assembly = dynamic_cast<TGRX23ArrayAssembly*>(GetParent()))
    if (auto* group = dynamic_cast<TDetectorGroupISM*>(assembly->GetParent()))
      brightness = group->GetAlignBrightness();
  // The tests run left to right: the question appears only when the array is off and the LED lit,
  // and the LED is switched off only after OK. Any other answer leaves the LED alone and refuses
  // nothing.
  if (brightness != nullptr && !IsTrue(GetEnabled()) && FieldNumber(brightness) > 0 &&
      AskDeviceWarning("Turn off GRX-23 alignment LED?") == qaOK &&
      !brightness->SetValueAndWait(int64_t{0}, kFieldWaitMs)) {
    // The LED may still be lit: the array is not switched on.
    FRefuseChange = true;
    LogDVAIWarn("GRX-23: the alignment LED did not turn off in time; the array stays off.");
    ShowDeviceWarning("The GRX-23 alignment LED did not turn off in time. GRX-23 was not switched on.");
    return;
  }
  // Passed on to AfterFieldChange; the refusal above returns before this, so a refused switch-on
  // leaves no temperature reset pending.
  FSetTemp = true;
}

bool TGRX23Array::AcceptFieldChange(TField* Fld, const TVariant& Val) {
  const bool refuse = FRefuseChange;
  FRefuseChange = false;
  return !refuse && TDetector::AcceptFieldChange(Fld, Val);
}

void TGRX23Array::AfterFieldChange(TField* Fld) {
  TDetector::AfterFieldChange(Fld);
  if (Fld == nullptr || Fld != GetEnabled() || !FSetTemp) return;
  // Used up by the first change of the enabled field, so later reports of the same state do not
  // overwrite a set-point chosen meanwhile.
  FSetTemp = false;
  if (IsTrue(GetEnabled()) && GetSensorTempDefault() != nullptr && GetSensorTempSetpoint() != nullptr)
    GetSensorTempSetpoint()->SetValue(GetSensorTempDefault()->Value(), 0);
}

// --- LEDs ------------------------------------------------------------------------------------

TAlignmentLED::TAlignmentLED(const TBDCreateArgs& Args) : TIllumination(Args) {
  FPrevVal = 10;
}

void TAlignmentLED::BeforeFieldChange(TField* Fld, const TVariant& Val, uint64_t TransactionHandle) {
  TIllumination::BeforeFieldChange(Fld, Val, TransactionHandle);
  FRefuseChange = false;
  // Any brightness above 0 counts, also a change from 20 to 30 on a lit LED; dimming to 0 passes
  // without a question.
  if (FHasError || Fld == nullptr || Fld != GetBrightness() || VariantNumber(Val) <= 0) return;
  auto* assembly = dynamic_cast<TGRX23ArrayAssembly*>(GetParent());
  TDetector* detector = assembly != nullptr ? assembly->GetDetector() : nullptr;
  if (detector == nullptr || !detector->GetGlobalState()) return;
  if (AskDeviceWarning("Turn off GRX-23?") != qaOK) return;
  // A missing enabled field is treated like a switch-off that timed out: the LED change is
  // refused.
  if (detector->GetEnabled() == nullptr || !detector->GetEnabled()->SetValueAndWait(false, kFieldWaitMs)) {
    FRefuseChange = true;
    LogDVAIWarn("GRX-23 alignment LED: the array did not turn off in time; the LED stays off.");
    ShowDeviceWarning("GRX-23 did not turn off in time. The alignment LED was not switched on.");
  }
}

bool TAlignmentLED::AcceptFieldChange(TField* Fld, const TVariant& Val) {
  const bool refuse = FRefuseChange;
  // The refusal holds for one change only; the next attempt is judged afresh.
  FRefuseChange = false;
  return !refuse && TIllumination::AcceptFieldChange(Fld, Val);
}

int32_t TPinholeLED::IconIndex(bool Lit, bool InPath) {
  if (Lit) return InPath ? 1 : 2;
  return InPath ? 3 : 0;
}

void TPinholeLED::Toggle() {
  if (TEnabled* inPath = GetInPath()) inPath->SetValue(!IsTrue(inPath), 0);
}

void TPinholeLED::LeftMouseDown(TPoint ClickPnt) {
  TDevice::LeftMouseDown(ClickPnt);
  Toggle();
}

void TPinholeLED::Check() {
  TEnabledDevice::Check();
  // Cleared first, so a failed check leaves no old pointer behind for DrawIcon and GetBrightness,
  // which use the member without looking it up.
  FBrightness = nullptr;
  if (FHasError) return;
  if (FirstExactField(*this, FBrightness) == nullptr) SetConfigError(kErrFieldMissing);
}

void TPinholeLED::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  if (FHasError) {
    DrawErrorBox(ACanvas, xOff, yOff);
    return;
  }
  // IconIndex returns up to 3, so a list with fewer than four icons draws nothing instead of being
  // read past its end.
  if (FBrightness == nullptr || GetInPath() == nullptr || FIconList.size() <= 3) return;
  const QImage& icon = FIconList[IconIndex(FieldNumber(FBrightness) != 0, IsTrue(GetInPath()))];
  ACanvas.drawImage(ToQRect(BoundsAt(xOff, yOff)), icon);
}

}  // namespace vsk
