/*
 * Reads the stage's centre point and triggers its update through the device-control library by
 * device and field name, with no device objects involved.
 */
#include "instrument/startup/SampleStageCenterPoint.h"

#include "foundation/DVDCImport.h"
#include "instrument/automation/Transactions.h"

namespace vsk {

namespace {

constexpr char kStageDevice[] = "SampleStage";

// A non-zero return code becomes an empty value, so a failed read cannot be mistaken for
// coordinate 0.
std::optional<int32_t> ReadInt(const char* Field) {
  int32_t value = 0;
  if (DVDC_GetValueAsInt(kStageDevice, Field, -1, value) != 0) return std::nullopt;
  return value;
}

}  // namespace

TStageCenterPoint ReadStageCenterPoint() {
  return {ReadInt("CenterpointX"), ReadInt("CenterpointY")};
}

TCenterPointResult SetStageCenterPoint(const TGUIWait& Wait) {
  TCenterPointResult result;
  int32_t request = 0;
  // The wait runs only if the write was accepted, so `request` is not waited for after a refused
  // write. Reading the values before the request has finished could return the old centre point.
  result.Updated = DVDC_SetValueAsBool(kStageDevice, "SetCenterpoint", -1, true, 0, request) == 0 &&
                   WaitForTransaction(request, kCenterPointTimeoutMs, Wait);
  if (result.Updated) result.Values = ReadStageCenterPoint();
  result.Message = result.Updated ? "CenterPoint updated" : "Failed to set CenterPoint";
  return result;
}

}  // namespace vsk
