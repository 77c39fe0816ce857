/*
 * Lets tests run the scanner base class without hardware, its driver hooks answering at once and
 * mostly with plain success. A move to a full position is stored in public fields and read back
 * from there, so a test can check where the scanner was sent. Setting the failure flag makes such
 * moves fail with an error text.
 */
#pragma once
// A scanner of the measurement page's tests: connected at once, a field of ±50 µm, and the
// settings the test gives it.

#include <string>
#include <vector>

#include "devices/ScannerInterface.h"

namespace vsk::test {

class TMeasTestScanner : public TScanner {
 public:
  static std::string GetScannerTypeIdent() { return "Measurement Test Scanner"; }
  static std::vector<std::string> DoGetAvailableDevices(std::string&) { return {}; }
  TScannerClass ClassType() const override { return ScannerClassOf<TMeasTestScanner>("TMeasTestScanner"); }
  std::string GetDebugText() override { return "measurement test scanner"; }

  TMeasTestScanner() {
    FScannerHandle = 1;
    FScanRange = {{-50e-6, 50e-6}, {-50e-6, 50e-6}, {0, 100e-6}};
  }
  float X = 0, Y = 0, Z = 0;
  bool FailMoves = false;

 protected:
  bool DoConnect(const std::string&) override { return true; }
  void DoDisconnect() override {}
  bool DoGotoPos(float x, float y, float z) override {
    // Checked before anything is stored, so a failed move keeps the old position.
    if (FailMoves) {
      FLastError = "axis blocked";
      return false;
    }
    X = x;
    Y = y;
    Z = z;
    return true;
  }
  // Succeeds without changing the stored position.
  bool DoGoToPos1(TAxisIdent, float) override { return true; }
  bool DoGetPos(float& x, float& y, float& z) override {
    x = X;
    y = Y;
    z = Z;
    return true;
  }
  bool DoCheckScanParameter() override { return true; }
  bool DoPrepareScan(const TOnAddHeaderEntry&) override { return true; }
  bool DoGetMarkerConfig(TMarkerConfig&) override { return true; }
  bool DoScanStart() override { return true; }
  bool DoScanStop() override { return true; }
};

}  // namespace vsk::test
