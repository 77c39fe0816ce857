#pragma once
// The per-camera settings store: one TCameraSetting per camera role keeps the camera's frame
// rate, exposure, gain, switches and transfer rate in the program settings, restores them once
// after the cameras are connected at start-up and stores them when the hardware is closed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/CameraInterface.h"
#include "foundation/SettingsManager.h"

namespace vsk {

// The camera of each role (none when the role has no camera), in the order of InitCameras.
struct TCameraRoles {
  TCamera* PinholeCamera = nullptr;
  TCamera* LaserbeamCamera = nullptr;
  TCamera* FocusCamera = nullptr;
  TCamera* SideportCamera = nullptr;
};

class TCameraSetting {
 public:
  // Registers the settings of the camera in the group `CamName`.
  TCameraSetting(TSettingsManager& Settings, TCamera* Camera, const std::string& CamName);

  // Writes the stored settings into the camera; each read falls back on the camera's value.
  void RestoreCameraSettings();
  // Reads the camera into the settings; nothing for the fake camera.
  void StoreCameraSettings();

  TCamera* Camera() const { return FCamera; }
  const std::string& CamName() const { return FCamName; }

 private:
  TSettingsManager& FSettings;
  TCamera* FCamera;
  std::string FCamName;
  uint64_t SettAutoFPS, SettAutoInt, SettAutoGain, SettGainBoost, SettFPS, SettGain, SettIntTime,
      SettTransferRate, SettMirrorX, SettMirrorY, SettIgnoreGain, SettIgnoreIntTime;
};

// The settings store the list uses; none (the default) leaves the cameras alone.
void SetCameraSettingsStore(TSettingsManager* Settings);

void CreateCameraSettings();
void DestroyCameraSettings();
// The first setting of the list for that camera, or none.
TCameraSetting* CameraSettingsByCamera(const TCamera* Camera);
// Creates the camera's setting once (and the list if needed) and restores it; later calls for the
// same camera do nothing.
void InitCameraSettings(TCamera* Camera, const std::string& RoleName);
void SaveCameraSettings(const TCamera* Camera);
// InitCameraSettings / SaveCameraSettings for each role camera that exists, in the role order.
void InitCameras(const TCameraRoles& Roles);
void SaveCameras(const TCameraRoles& Roles);

}  // namespace vsk
