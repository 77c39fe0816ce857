#pragma once
// One open laser driver of the plug-in: its modules, the state the plug-in keeps for it, the
// module operations and the parameter map through which the host reaches them. Every operation
// runs under the record's Lock, which the caller holds.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "libs/devicecontrol/include/DVDCPlugin.h"
#include "plugins/laser/LaserDriverClock.h"
#include "plugins/laser/Morvi2Library.h"
#include "plugins/laser/PluginCallbacks.h"

namespace morvi {

// The plug-in's own codes; Plugin_GetErrorText knows their texts.
inline constexpr int32_t kDeviceNotOpen = 1;
inline constexpr int32_t kWrongSize = 2;
inline constexpr int32_t kReadOnly = 3;
inline constexpr int32_t kUnknownParameter = 4;
inline constexpr int32_t kSerialNotFound = 5;
inline constexpr int32_t kLostConnection = 6;
inline constexpr int32_t kNoAlexLasers = 7;
inline constexpr int32_t kSyncLost = 8;
inline constexpr int32_t kNoFreeSlot = 9;
inline constexpr int32_t kNoInternalClock = 10;
inline constexpr int32_t kInternalError = 11;
// Codes in the library's space that the plug-in returns; the library's decoder has their texts.
inline constexpr int32_t kChannelWithoutLaser = -9008;
inline constexpr int32_t kNotSynchronized = -5107;
inline constexpr int32_t kLibraryNotUsable = -2002;
inline constexpr int32_t kHandleAlreadyOpen = -2003;

// The text of one of the plug-in's own codes, or null.
const char* PluginErrorText(int32_t code);

// Parameter ids of the host's fields.
enum TParamID : int32_t {
  piFrequency = 1,
  piLaserMode = 2,
  piSoftLock = 3,
  piLaserLock = 4,
  piChannels = 5,
  piAlexLaser1 = 6,
  piAlexLaser2 = 7,
  piAlexPeriod = 8,
  piTestFrequency = 9,
  piIntensity = 10,     // + channel 0..7
  piCW = 20,            // + channel
  piOutputEnable = 30,  // + channel
  piCoarseDelay = 40,   // + channel
  piTriggerLevel = 100,
  piSynchronize = 101,
  piExternSync = 102,
};

// How long switching external synchronisation on waits for the oscillator to synchronise, and
// the pause between two attempts, which leaves the USB link and the processor to others.
inline constexpr int32_t kSyncTimeoutMs = 10000;
inline constexpr int32_t kSyncRoundPauseMs = 20;

class TMorvi2Devices {
 public:
  TMorvi2Devices(const Morvi2Library& library, const TPluginCallbacks& callbacks, int32_t usbIdx,
                 TPluginHandle handle)
      : USBIdx(usbIdx), PluginHandle(handle), FLib(library), FCallbacks(callbacks) {}

  std::mutex Lock;
  bool InUse = true;  // cleared, under Lock, when the device is closed
  const int32_t USBIdx;
  const TPluginHandle PluginHandle;
  std::vector<int32_t> VLYs;  // slot numbers of the laser modules; channel n is VLYs[n]
  int32_t VCY = -1;
  int32_t VUX = -1;
  bool IsVUXD = false;
  std::string MapDesc;
  int32_t LaserMode = 0;
  int32_t IsLocked = 0;  // 32-bit Boolean, -1 true
  TLaserDriverClockList LaserDriverClockList;
  std::vector<int32_t> Intensities;  // thousandths
  int32_t Alex1Idx = 0;
  int32_t Alex2Idx = 0;
  int32_t AlexPeriod = 0;
  int32_t AlexPeriodNew = 0;
  uint8_t OutputEnabled = 0;
  std::vector<int32_t> IsCWs;  // 32-bit Booleans
  std::vector<float> CoarseDelays;
  float Frequency = 0;
  float TestFreq = 0;
  bool ExternSync = false;
  int32_t TriggerLevel = 0;
  bool CheckSyncStable = false;
  int32_t IsSyncStable = 0;  // 32-bit Boolean
  float ExtFrequency = 0;

  // Finds the modules and, when the rack is complete, brings it to its start state: 0, 1 for an
  // incomplete rack, or the library's error.
  int32_t ReadModuleMap();

  // The parameter map: 4-byte values at `value`.
  int32_t SetValue(int32_t paramId, void* value);
  int32_t GetValue(int32_t paramId, void* value);
  // Polls the device and reports changes; kLostConnection when the device is gone.
  int32_t IdleFunction();

  // The device text's library and firmware part.
  std::string DeviceText();

  void LogDebug(std::string_view text) const { FCallbacks.Log(PluginHandle, lsDebug, text); }
  void LogInfo(std::string_view text) const { FCallbacks.Log(PluginHandle, lsInfo, text); }
  void LogWarning(std::string_view text) const { FCallbacks.Log(PluginHandle, lsWarning, text); }
  void LogError(std::string_view text) const { FCallbacks.Log(PluginHandle, lsError, text); }

 private:
  using TBurstLengths = uint32_t[MORVI2_OUTPUTS];

  void Event(int32_t paramId, const void* value) const { FCallbacks.Event(PluginHandle, paramId, value); }
  void EventBool(int32_t paramId, bool value) const;

  bool IsChannel(int32_t c) const { return c >= 0 && c < static_cast<int32_t>(VLYs.size()); }
  bool IsLaserChannel(int32_t c) const { return IsChannel(c) && VLYs[c] >= 100; }
  uint16_t MaxDivider() const { return IsVUXD ? 65535 : 255; }

  int32_t StartState();
  int32_t BuildClockList();
  int32_t WriteBurstLengths(const TBurstLengths& lengths);
  int32_t WriteBurstDivider(uint16_t divider);  // (divider, 0, 1) unless already so
  int32_t ReadOutputBit(int32_t c, bool& enabled);

  int32_t SetFrequency(double& frequency);
  int32_t GetFrequency(float& frequency);
  int32_t TestFrequency(double frequency);
  int32_t SearchExternalDivider(double& frequency, uint16_t& divider);
  int32_t MeasuredExtFrequency(double& frequency);
  double ClockFrequency(uint8_t trigMode, uint16_t divider) const;

  int32_t SetLaserMode(int32_t& mode);
  int32_t WriteInterleavedPattern();
  int32_t AlexSetup();
  // Both ALEX lasers pulsed or continuous, at their stored intensities.
  int32_t SetAlexLasers(bool pulsed);
  // Switches the laser of channel `c` between pulsed and continuous, keeping its frequency mode.
  int32_t SetPulsed(int32_t c, bool pulsed);
  int32_t SetAlexPeriod(int32_t period);
  int32_t SetOutputEnable(int32_t c, bool on);
  int32_t SetIntensity(int32_t c, int32_t thousandths);
  int32_t GetIntensity(int32_t c, int32_t& thousandths);
  int32_t SetCW(int32_t c, bool on);
  int32_t GetCW(int32_t c, bool& on);
  int32_t SetCoarseDelay(int32_t c, double delay);
  int32_t GetCoarseDelay(int32_t c, double& delay);
  int32_t SetTriggerLevel(int32_t level);
  int32_t SetExternSync(bool on);
  int32_t ExternSyncSetup();
  int32_t StartSynchronization();
  int32_t SyncState(bool& synchronized, uint32_t& frequencyHz);
  void WaitForSynchronization();

  const Morvi2Library& FLib;
  const TPluginCallbacks& FCallbacks;
  // The base clocks in hertz of trigger modes 2, 3 and 4 that the clock list holds (0: none).
  std::array<double, 3> FBaseClocks{};
  // The decoder's error when no base clock could be read.
  int32_t FClockError = 0;
};

}  // namespace morvi
