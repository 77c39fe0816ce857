/*
 * Keeps one settings object per camera in a global list and copies values between the camera and
 * the settings store. InitCameras adds the role cameras to the list and restores them; SaveCameras
 * finds them again by pointer and stores them. Without a store from SetCameraSettingsStore no
 * camera is added, so saving does nothing either. gLock guards the list and the store pointer but
 * not the camera traffic, which runs after it is released, so DestroyCameraSettings must not
 * overlap a restore or a save.
 */
#include "devices/CameraSettings.h"

#include <cmath>
#include <mutex>

#include "devices/FakeCamera.h"

namespace vsk {

namespace {

std::mutex gLock;
TSettingsManager* gStore = nullptr;
// The inner unique_ptr keeps each setting at a fixed address while the vector grows, so pointers
// handed out earlier survive later additions.
std::unique_ptr<std::vector<std::unique_ptr<TCameraSetting>>> gList;

}  // namespace

TCameraSetting::TCameraSetting(TSettingsManager& Settings, TCamera* Camera, const std::string& CamName)
    : FSettings(Settings), FCamera(Camera), FCamName(CamName) {
  // The focus camera starts with both ignore switches on, so its exposure and gain are not
  // restored by default.
  const bool focus = CamName == "FocusCamera";
  SettAutoFPS = FSettings.RegisterBool(CamName, "AutoFPS", false);
  SettAutoInt = FSettings.RegisterBool(CamName, "AutoIntTime", true);
  SettAutoGain = FSettings.RegisterBool(CamName, "AutoGain", true);
  SettGainBoost = FSettings.RegisterBool(CamName, "GainBoost", false);
  SettFPS = FSettings.RegisterFloat(CamName, "FPS", 10);
  SettGain = FSettings.RegisterFloat(CamName, "Gain", 100);
  SettIntTime = FSettings.RegisterFloat(CamName, "IntTime", 1);
  SettTransferRate = FSettings.RegisterInteger(CamName, "TransferRate", 10);
  SettMirrorX = FSettings.RegisterBool(CamName, "MirrorX", false);
  SettMirrorY = FSettings.RegisterBool(CamName, "MirrorY", false);
  SettIgnoreIntTime = FSettings.RegisterBool(CamName, "IgnoreIntTime", focus);
  SettIgnoreGain = FSettings.RegisterBool(CamName, "IgnoreGain", focus);
}

void TCameraSetting::RestoreCameraSettings() {
  TCamera& c = *FCamera;
  auto restoreBool = [&](TCamParameter p, uint64_t handle) {
    c.SetBoolValue(p, FSettings.GetBool(handle, c.GetBoolValue(p)));
  };
  auto restoreFloat = [&](TCamParameter p, uint64_t handle) {
    c.SetValue(p, float(FSettings.GetFloat(handle, c.GetValue(p))));
  };
  restoreBool(cpAutoFramesPerSecond, SettAutoFPS);
  restoreBool(cpGainBoost, SettGainBoost);
  // The camera holds the rate as a float, the store as an integer: 9.6 is rounded to 10.
  c.SetValue(cpTransferRate,
             float(FSettings.GetInteger(SettTransferRate, std::llround(c.GetValue(cpTransferRate)))));
  restoreFloat(cpFramesPerSecond, SettFPS);
  // When ignored, the automatic switch and the value both stay as the camera has them; storing
  // does not look at this switch.
  if (!FSettings.GetBool(SettIgnoreIntTime, false)) {
    restoreBool(cpAutoIntegrationTime, SettAutoInt);
    restoreFloat(cpIntegrationTime, SettIntTime);
  }
  if (!FSettings.GetBool(SettIgnoreGain, false)) {
    restoreBool(cpAutoGain, SettAutoGain);
    restoreFloat(cpGain, SettGain);
  }
  restoreBool(cpMirrorX, SettMirrorX);
  restoreBool(cpMirrorY, SettMirrorY);
}

void TCameraSetting::StoreCameraSettings() {
  TCamera& c = *FCamera;
  // The group is named after the role, so the fake camera's constants would overwrite what a real
  // camera in that role had stored.
  if (dynamic_cast<TFakeCamera*>(&c) != nullptr) return;
  const bool autoFPS = c.GetBoolValue(cpAutoFramesPerSecond);
  const bool autoInt = c.GetBoolValue(cpAutoIntegrationTime);
  const bool autoGain = c.GetBoolValue(cpAutoGain);
  FSettings.SetBool(SettAutoFPS, autoFPS);
  FSettings.SetBool(SettAutoInt, autoInt);
  FSettings.SetBool(SettAutoGain, autoGain);
  FSettings.SetBool(SettGainBoost, c.GetBoolValue(cpGainBoost));
  FSettings.SetInteger(SettTransferRate, std::llround(c.GetValue(cpTransferRate)));
  // What an automatic sets is not kept: the last value set by hand stays.
  if (!autoFPS) FSettings.SetFloat(SettFPS, c.GetValue(cpFramesPerSecond));
  if (!autoInt) FSettings.SetFloat(SettIntTime, c.GetValue(cpIntegrationTime));
  if (!autoGain) FSettings.SetFloat(SettGain, c.GetValue(cpGain));
  FSettings.SetBool(SettMirrorX, c.GetBoolValue(cpMirrorX));
  FSettings.SetBool(SettMirrorY, c.GetBoolValue(cpMirrorY));
}

// The store is not owned. Settings already in the list keep a reference to the store they were
// created with, so it must outlive them.
void SetCameraSettingsStore(TSettingsManager* Settings) {
  std::lock_guard lock(gLock);
  gStore = Settings;
}

void CreateCameraSettings() {
  std::lock_guard lock(gLock);
  if (!gList) gList = std::make_unique<std::vector<std::unique_ptr<TCameraSetting>>>();
}

// Frees the settings without storing them, so SaveCameras has to come first. Pointers from
// CameraSettingsByCamera dangle afterwards.
void DestroyCameraSettings() {
  std::lock_guard lock(gLock);
  gList.reset();
}

TCameraSetting* CameraSettingsByCamera(const TCamera* Camera) {
  std::lock_guard lock(gLock);
  if (!gList) return nullptr;
  for (const auto& s : *gList)
    if (s->Camera() == Camera) return s.get();
  return nullptr;
}

void InitCameraSettings(TCamera* Camera, const std::string& RoleName) {
  if (Camera == nullptr) return;
  // Must stay outside the locked block below: it takes gLock itself, and the mutex is not
  // recursive.
  CreateCameraSettings();
  TCameraSetting* setting = nullptr;
  {
    std::lock_guard lock(gLock);
    if (gStore == nullptr) return;
    // A camera that serves two roles keeps the first: one used for pinhole and focus is listed as
    // "PinholeCamera" only.
    for (const auto& s : *gList)
      if (s->Camera() == Camera) return;
    gList->push_back(std::make_unique<TCameraSetting>(*gStore, Camera, RoleName));
    setting = gList->back().get();
  }
  // Runs without the lock, so slow camera calls do not hold up lookups of other cameras.
  setting->RestoreCameraSettings();
}

void SaveCameraSettings(const TCamera* Camera) {
  if (TCameraSetting* s = CameraSettingsByCamera(Camera)) s->StoreCameraSettings();
}

void InitCameras(const TCameraRoles& Roles) {
  InitCameraSettings(Roles.PinholeCamera, "PinholeCamera");
  InitCameraSettings(Roles.LaserbeamCamera, "LaserbeamCamera");
  InitCameraSettings(Roles.FocusCamera, "FocusCamera");
  InitCameraSettings(Roles.SideportCamera, "SideportCamera");
}

void SaveCameras(const TCameraRoles& Roles) {
  for (const TCamera* c :
       {Roles.PinholeCamera, Roles.LaserbeamCamera, Roles.FocusCamera, Roles.SideportCamera})
    if (c != nullptr) SaveCameraSettings(c);
}

}  // namespace vsk
