/*
 * Offers a scanner named "Simulator" that connects at once but whose preparation ends in a
 * refusal, passing on the simulator interface's error text.
 */
#include "devices/SimulatorScanner.h"

#include "devices/SimulatorInterface.h"

namespace vsk {

namespace {
// Runs during static initialisation: without the switch, && stops short of the registration and
// the class stays out of the registry.
[[maybe_unused]] const bool kRegistered =
    SimulatorSwitch() && (RegisterScannerClass(ScannerClassOf<TSimulatorScanner>("TSimulatorScanner")), true);
}

TSimulatorScanner::TSimulatorScanner() {
  FLineStart = 1;
  FLineStop = 2;
  FFrameChange = 3;
}

TSimulatorScanner::~TSimulatorScanner() {
  if (IsConnected()) Disconnect();
}

TScannerClass TSimulatorScanner::ClassType() const {
  return ScannerClassOf<TSimulatorScanner>("TSimulatorScanner");
}

std::vector<std::string> TSimulatorScanner::DoGetAvailableDevices(std::string&) {
  return {"Simulator"};
}

bool TSimulatorScanner::DoConnect(const std::string&) {
  SetConnectValues();
  return true;
}

bool TSimulatorScanner::DoGetMarkerConfig(TMarkerConfig& Config) {
  Config = {FLineStart, 1, FLineStop, 0, FFrameChange, 0};
  return true;
}

bool TSimulatorScanner::DoPrepareScan(const TOnAddHeaderEntry& OnAddHeaderEntry) {
  // The tags go out before the checks, so they are delivered even when preparation then fails.
  if (OnAddHeaderEntry) {
    OnAddHeaderEntry(this, "FakeScanner", -1, vtBoolean, true);
    OnAddHeaderEntry(this, "ScannerSimulation", -1, vtBoolean, true);
  }
  if (!CheckScanParameter()) {
    FLastError = "Failed to init measurement";
    return false;
  }
  TSimulatorInterface* sim = SimulatorInterface();
  if (sim == nullptr) {
    FLastError = "Simulator not running";
    return false;
  }
  // The result needs no test: PrepareMeasurement returns false on each path and leaves the reason
  // in its error text.
  sim->PrepareMeasurement();
  FLastError = sim->GetLastError();
  return false;
}

}  // namespace vsk
