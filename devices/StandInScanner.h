#pragma once
// What the two scanners that stand in for scanning hardware share: they move nothing, keep the
// position they are sent to and a scan "running" flag, and offer the same range and settings.

#include <string>

#include "devices/ScannerInterface.h"

namespace vsk {

class TStandInScanner : public TScanner {
 public:
  // Creates the settings "InvertY", "InvertZ", "LearningTime" and "FakeLearning".
  TStandInScanner();

  bool GetIsScanning() override { return FScanRunning; }
  bool GetIsMoving() override { return false; }

 protected:
  // Range +-1e-4 m on every axis, speed 0.1, frames and three axes, handle 1.
  void SetConnectValues();
  void DoDisconnect() override { FScannerHandle = kNoScannerHandle; }
  bool DoGotoPos(float x, float y, float z) override;
  bool DoGoToPos1(TAxisIdent Axis, float Value) override;
  bool DoGetPos(float& x, float& y, float& z) override;
  bool DoScanStart() override;
  bool DoScanStop() override;

  int32_t FLineStart = 0;
  int32_t FLineStop = 0;
  int32_t FFrameChange = 0;
  bool FScanRunning = false;
  float FPos[3] = {};
};

}  // namespace vsk
