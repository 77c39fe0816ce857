/*
 * Acts as a scanner in memory: connecting fills in range, speed and properties, moves store the
 * target at once, and start and stop flip a flag.
 */
#include "devices/StandInScanner.h"

namespace vsk {

TStandInScanner::TStandInScanner() {
  FConfigParameter->AddBoolParam("InvertY", "Invert Y Axis", true, false);
  FConfigParameter->AddBoolParam("InvertZ", "Invert Z Axis", true, false);
  FConfigParameter->AddFloatParam("LearningTime", "Learning Time in s", 10, false);
  FConfigParameter->AddBoolParam("FakeLearning", "Fake PI-E727 Learning", false, false);
}

void TStandInScanner::SetConnectValues() {
  FScanRange = {{-1e-4, 1e-4}, {-1e-4, 1e-4}, {-1e-4, 1e-4}};
  FMaxScanSpeed = 0.1f;
  FScannerProperties = {apFramesSupport, apHasX, apHasY, apHasZ};
  FScannerHandle = 1;
}

bool TStandInScanner::DoGotoPos(float x, float y, float z) {
  FPos[0] = x, FPos[1] = y, FPos[2] = z;
  return true;
}

bool TStandInScanner::DoGoToPos1(TAxisIdent Axis, float Value) {
  // The test guards the index below: aiX maps to FPos[0] and aiZ to FPos[2], and a value outside
  // them is refused.
  if (Axis < aiX || Axis > aiZ) {
    FLastError = "No axis given";
    return false;
  }
  FPos[Axis - aiX] = Value;
  return true;
}

bool TStandInScanner::DoGetPos(float& x, float& y, float& z) {
  x = FPos[0], y = FPos[1], z = FPos[2];
  return true;
}

bool TStandInScanner::DoScanStart() {
  if (FScanRunning) {
    FLastError = "scan already running";
    return false;
  }
  FScanRunning = true;
  return true;
}

bool TStandInScanner::DoScanStop() {
  // Stopping when no scan runs also succeeds, so callers need not check first.
  FScanRunning = false;
  return true;
}

}  // namespace vsk
