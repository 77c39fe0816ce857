#pragma once
// The sample stage services of the hardware module: homing the motorised stage during the
// start-up (only while the secure box reports the objective retracted), resetting its travel
// range to the default -1250 to 1250 on both axes, and its presence and position. GUI thread;
// the waits keep the GUI responsive.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "foundation/DVDCImport.h"

namespace vsk {

// The stage as the device-control library names it and the fields its users read and write
// directly (positions and limits in whole micrometres).
inline constexpr char kSampleStageDevice[] = "SampleStage";
inline constexpr char kSampleStagePositionX[] = "Position_X";
inline constexpr char kSampleStagePositionY[] = "Position_Y";
inline constexpr char kSampleStageJoystickMode[] = "JoystickMode";
inline constexpr char kSampleStageRangeXMin[] = "RangeXMin";
inline constexpr char kSampleStageRangeXMax[] = "RangeXMax";
inline constexpr char kSampleStageRangeYMin[] = "RangeYMin";
inline constexpr char kSampleStageRangeYMax[] = "RangeYMax";

// The stage's position in whole micrometres straight from the library; false when either read
// fails (X and Y then mean nothing).
inline bool ReadSampleStagePosition(int32_t& X, int32_t& Y) {
  return DVDC_GetValueAsInt(kSampleStageDevice, kSampleStagePositionX, -1, X) == 0 &&
         DVDC_GetValueAsInt(kSampleStageDevice, kSampleStagePositionY, -1, Y) == 0;
}

// Asks whether to retry the homing ("Yes"); headless (unset) the answer is Cancel.
extern std::function<bool(const std::string& Text)> OnSampleStageRetryQuestion;
// Shows an error message box; unset, the text is only logged.
extern std::function<void(const std::string& Text)> OnSampleStageError;

// True when this call homed the stage successfully.
bool InitSampleStage();
void SetSampleRange(int32_t XMin, int32_t XMax, int32_t YMin, int32_t YMax);
void ResetSampleStageRange();
bool HasSampleStage();
// (X, Y) from the library's device "SampleStage"; (0, 0) without stage. Empty when a read
// fails: a position of 0 would send a caller that moves relative to it to the wrong place.
std::optional<std::pair<int32_t, int32_t>> SampleStagePos();

}  // namespace vsk
