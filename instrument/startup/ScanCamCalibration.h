#pragma once
// The objective-keyed calibrations of the side-port camera and the galvo scanner, and the piezo
// scanner's axis inversions and extra point wait, kept in the hardware settings store: applied
// once after the configuration is loaded and again whenever the objective turns. GUI thread.

#include <string>

namespace vsk {

class TCamCalibSetting;
class TScannerCalibSetting;

inline constexpr int32_t kMsgCalibrationSet = 6010;

// Registers the sets and the piezo settings (once per settings store), then applies them.
void InitCalibration();
// Applies the current objective's entries to the side-port camera and the galvo scanner; an
// objective without an entry keeps the previous calibration, with a warning that names it.
void SetCalibration();
// Stores the side-port camera's calibration as the current objective's entry and saves the
// settings file at once.
void SaveCalibSettingsFromCamera();
// Copies the piezo settings into the piezo scanner's parameters, and its inversions back.
void SetPIScanner();
void SavePISettings();

// The sets of the current settings store; null before InitCalibration.
TCamCalibSetting* CamCalibSetting();
TScannerCalibSetting* ScannerCalibSetting();
// The name of the objective in use; false when it cannot be read.
bool CurrentObjectiveName(std::string& Name);

}  // namespace vsk
