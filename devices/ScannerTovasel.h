#pragma once
// The galvo scanner as the program sees it: a scanner over the galvo scan-box driver, which turns
// the scanner interface's scans (metres and seconds) into the driver's settings (micrometres and
// microseconds), publishes the calibration and the box's options as configuration parameters,
// takes the calibration of each objective and writes its own image header tags. Enrolled in the
// scanner registry at start-up; its devices are the data-acquisition devices that can carry the box.

#include <memory>
#include <string>
#include <vector>

#include "devices/RAVOZ.h"
#include "devices/ScannerInterface.h"

namespace vsk {

class TTovaselScanner : public TScanner {
 public:
  TTovaselScanner();
  ~TTovaselScanner() override;

  static std::string GetScannerTypeIdent() { return "Tovasel"; }
  static std::vector<std::string> DoGetAvailableDevices(std::string& InitError);
  TScannerClass ClassType() const override;

  std::string GetDebugText() override;
  bool GetIsScanning() override;
  bool GetIsMoving() override { return false; }

  // Copies the scan parameters into the driver; false with the reason in LastError.
  bool ScanParamsToTovasel();
  // Copies every configuration parameter into the driver.
  void GetConfigParams();
  // Takes a whole calibration (the one stored for an objective) and shows it in the parameters.
  void SetNewCalibration(const ni::TScanCalibration* ACalib);
  void BackupScanPrg() { FZADiru->BackupScanPrg(); }
  void RestoreScanPrg() { FZADiru->RestoreScanPrg(); }
  void DeleteBackupScanPrg() { FZADiru->DeleteBackupScanPrg(); }

  ni::TDVLSMScanner& Driver() { return *FZADiru; }

 protected:
  bool DoConnect(const std::string& AConnectStr) override;
  void DoDisconnect() override;
  bool DoGotoPos(float x, float y, float z) override;
  bool DoGoToPos1(TAxisIdent Axis, float Value) override;
  bool DoGetPos(float& x, float& y, float& z) override;
  bool DoCheckScanParameter() override;
  bool DoPrepareScan(const TOnAddHeaderEntry& OnAddHeaderEntry) override;
  bool DoGetMarkerConfig(TMarkerConfig& Config) override;
  bool DoScanStart() override;
  bool DoScanStop() override;
  void DoConfigChange(TGenericParam* Param) override;
  void DoLaserEnabled(bool Value) override;
  bool DoSecurityScan() override;

 private:
  void ErrMsgEvent(const std::string& Msg);
  void SetScanRangeFromDriver();
  // A failed move: the step's prefix, the driver's reason and the library's text where it has one.
  void MoveFailed(const char* Prefix);

  std::unique_ptr<ni::TDVLSMScanner> FZADiru;
  ni::T3DPoint NPos;  // the last position commanded successfully, um
};

}  // namespace vsk
