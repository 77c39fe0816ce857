#pragma once
// The categories in which a measurement frame and its windows register, store, reload and reset
// their settings, and in which a user setting keeps them.

#include <array>
#include <cstdint>

namespace vsk {

enum TUserSettingsCategories : uint8_t {
  uscChromophore,
  uscDeviceStatus,
  uscGUISetting,
  uscMeasurement,
  uscOnlineAnalyses,
  uscControlPad,
};
inline constexpr int kUserSettingsCategoryCount = 6;
// The element under "Settings" that holds a category, and its label for the user.
inline constexpr std::array<const char*, kUserSettingsCategoryCount> UserSettingsCategoryElement = {
    "Chromophores", "DeviceStatus", "GUISettings", "Measurement", "OnlineAnalysis", "ControlPad"};
inline constexpr std::array<const char*, kUserSettingsCategoryCount> UserSettingsCategoryLabel = {
    "Flurophore Selection", "Device Status",   "GUI settings",
    "Measurement Settings", "Online Analyses", "Control Pad"};

}  // namespace vsk
