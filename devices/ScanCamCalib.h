#pragma once
// The calibrations that follow the objective in use, one entry per objective position name: the
// side-port camera's pixel offset and resolution, and the galvo scanner's whole scan calibration.
// Both sets are settings objects of the hardware settings store ("Camera" and "Scanner",
// "Calibrations"), one element per entry below the setting's own element.

#include <memory>
#include <string>
#include <vector>

#include "devices/CameraOverlay.h"
#include "devices/RAVOZ.h"
#include "foundation/SettingsManager.h"

namespace vsk {

class TCamCalib : public TCameraCalibration {
 public:
  std::string ObjectiveName;
};

// The key is the base's ObjectiveName; a new entry carries the scan calibration's defaults.
class TScanCalib : public ni::TScanCalibration {};

class TCamCalibSetting : public TSettingsClass {
 public:
  void SaveToXML(pugi::xml_node node) override;
  bool LoadFromXML(pugi::xml_node node, bool bind) override;
  const char* ClassName() const override { return "TCamCalibSetting"; }
  int32_t GetNumObjectives() const { return static_cast<int32_t>(CamCalibs.size()); }
  // The first entry of that exact name; null when none.
  TCamCalib* GetCalibByName(const std::string& Name) const;

  std::vector<std::unique_ptr<TCamCalib>> CamCalibs;
};

class TScannerCalibSetting : public TSettingsClass {
 public:
  void SaveToXML(pugi::xml_node node) override;
  bool LoadFromXML(pugi::xml_node node, bool bind) override;
  const char* ClassName() const override { return "TScannerCalibSetting"; }
  int32_t GetNumObjectives() const { return static_cast<int32_t>(ScanCalibs.size()); }
  TScanCalib* GetCalibByName(const std::string& Name) const;

  std::vector<std::unique_ptr<TScanCalib>> ScanCalibs;
};

}  // namespace vsk
