/*
 * Each public call first asks HasSampleStage and then goes on to a protected Do method, so the
 * position, range and joystick overrides run only when a stage was found. The first HasSampleStage
 * call decides this by reading the four travel limits, and its outcome is kept for the life of the
 * object. Device values are whole micrometres and are turned into metres on the way out and back
 * on the way in.
 */
#include "overview/OverviewSampleStage.h"

#include <cmath>

#include "foundation/DVDCImport.h"
#include "instrument/automation/Transactions.h"
#include "instrument/startup/SampleStage.h"
#include "overview/OverviewLog.h"

namespace vsk {

TMapRect TOverviewSampleStage::GetMaxRange() {
  return HasSampleStage() ? DoGetMaxRange() : TMapRect{};
}

bool TOverviewSampleStage::GetPosition(TMapPoint& Pos) {
  // Sample positions are scanner plus stage position, so zero lets a caller add the result without
  // asking whether a stage exists.
  if (!HasSampleStage()) {
    Pos = {};
    return true;
  }
  return DoGetPosition(Pos);
}

bool TOverviewSampleStage::IsJoystickOn() {
  return HasSampleStage() && DoGetIsJoystickOn();
}

bool TOverviewSampleStage::SetPosition(const TMapPoint& CurPos, bool WaitForDone, bool ReenableJoystick) {
  return HasSampleStage() && DoSetPosition(CurPos, WaitForDone, ReenableJoystick);
}

namespace {

bool ReadInt(const char* Field, int32_t& Value) {
  return DVDC_GetValueAsInt(kSampleStageDevice, Field, -1, Value) == 0;
}

bool JoystickOn() {
  // A failed read counts as off, and a move then neither switches the mode off nor restores it.
  int32_t on = 0;
  return DVDC_GetValueAsBool(kSampleStageDevice, kSampleStageJoystickMode, -1, on) == 0 && on != 0;
}

void SetJoystickAtOnce(bool On) {
  int32_t request = 0;
  DVDC_SetValueAsBool(kSampleStageDevice, kSampleStageJoystickMode, -1, On ? 1 : 0, 0, request);
}

int32_t ToMicrons(float Metres) {
  // Rounding matters because single-precision metres often lie just below the whole micrometre:
  // 0.0001f gives about 99.9999975, which a plain cast would cut to 99.
  return static_cast<int32_t>(std::nearbyint(double(Metres) * 1e6));
}

}  // namespace

bool TDVDCSampleStage::HasSampleStage() {
  if (!FIsAvailableChecked) {
    // Set before the probe, so a failed probe is remembered too and not repeated.
    FIsAvailableChecked = true;
    FHasSampleStage = UpdateMaxScanRange();
  }
  return FHasSampleStage;
}

bool TDVDCSampleStage::UpdateMaxScanRange() {
  int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  // Read into locals first, so a failure at the third or fourth limit leaves FMaxRange as a whole
  // unchanged.
  if (!ReadInt(kSampleStageRangeXMin, minX) || !ReadInt(kSampleStageRangeXMax, maxX) ||
      !ReadInt(kSampleStageRangeYMin, minY) || !ReadInt(kSampleStageRangeYMax, maxY))
    return false;
  FMaxRange = {float(minX * 1e-6), float(minY * 1e-6), float(maxX * 1e-6), float(maxY * 1e-6)};
  return true;
}

TMapRect TDVDCSampleStage::DoGetMaxRange() {
  UpdateMaxScanRange();
  return FMaxRange;
}

bool TDVDCSampleStage::DoGetPosition(TMapPoint& Pos) {
  int32_t x = 0, y = 0;
  if (!ReadSampleStagePosition(x, y)) {
    overview::LogDebug(glsError, "TDVDCSampleStage: reading the position of the Sample Stage failed");
    return false;
  }
  Pos = {float(x * 1e-6), float(y * 1e-6)};
  return true;
}

bool TDVDCSampleStage::DoGetIsJoystickOn() {
  return JoystickOn();
}

bool TDVDCSampleStage::DoSetPosition(const TMapPoint& CurPos, bool WaitForDone, bool ReenableJoystick) {
  const int32_t x = ToMicrons(CurPos.X);
  const int32_t y = ToMicrons(CurPos.Y);
  int32_t request = 0;
  // Handle 0 keeps these writes out of any prepare-system transaction. ReenableJoystick plays no
  // part here: the mode stays off, as the axes may still be moving on return.
  if (!WaitForDone) {
    if (JoystickOn()) SetJoystickAtOnce(false);
    DVDC_SetValueAsInt(kSampleStageDevice, kSampleStagePositionX, -1, x, 0, request);
    DVDC_SetValueAsInt(kSampleStageDevice, kSampleStagePositionY, -1, y, 0, request);
    return false;
  }
  TPrepareSystem& window = PrepareSystemWin();
  window.CreateTransaction();
  // Has to be read before the mode is switched off, otherwise a joystick the user had on would not
  // come back. Once Execute has returned it is restored whether or not the move succeeded.
  const bool joystickWasOn = JoystickOn();
  if (joystickWasOn) SetJoystickAtOnce(false);
  DVDC_SetValueAsInt(kSampleStageDevice, kSampleStagePositionX, -1, x, window.TransactionHandle, request);
  DVDC_SetValueAsInt(kSampleStageDevice, kSampleStagePositionY, -1, y, window.TransactionHandle, request);
  const bool done = window.Execute();
  if (joystickWasOn && ReenableJoystick) SetJoystickAtOnce(true);
  return done;
}

}  // namespace vsk
