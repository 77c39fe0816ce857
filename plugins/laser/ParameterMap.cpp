// The parameter map of a laser driver: what each parameter id writes and reads, and what the idle
// poll reports back to the host.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/Rounding.h"
#include "plugins/laser/Morvi2Devices.h"
#include "plugins/laser/TextFormat.h"

namespace morvi {

using vsk::RoundToInt32;

namespace {

// The host passes values as untyped pointers. Copying the bytes with memcpy avoids alignment and
// aliasing trouble that a cast to float* could bring. The buffer must hold at least four bytes.
float ReadFloat(const void* value) {
  float f;
  std::memcpy(&f, value, sizeof f);
  return f;
}

int32_t ReadInt(const void* value) {
  int32_t i;
  std::memcpy(&i, value, sizeof i);
  return i;
}

// Any non-zero integer counts as true on input, while WriteBool answers with exactly -1 or 0.
bool ReadBool(const void* value) {
  return ReadInt(value) != 0;
}

void WriteFloat(void* value, float f) {
  std::memcpy(value, &f, sizeof f);
}
void WriteInt(void* value, int32_t i) {
  std::memcpy(value, &i, sizeof i);
}
void WriteBool(void* value, bool b) {
  WriteInt(value, b ? -1 : 0);
}

// Round half to even into the 32-bit range; not a number counts as 0.
double RoundToHertz(float value) {
  // nearbyint follows the current rounding mode, by default to even on a tie: 2.5 gives 2 and 3.5
  // gives 4.
  return std::isnan(value) ? 0.0 : std::nearbyint(static_cast<double>(value));
}

// Per-channel parameters occupy MORVI2_OUTPUTS consecutive ids from a base, so the channel is id
// minus base, counted from 0. A match does not prove that the channel has a module; the called
// method has to deal with that.
bool InRange(int32_t id, int32_t base) {
  return id >= base && id < base + MORVI2_OUTPUTS;
}

}  // namespace

// Ids of the whole device are handled in the switch; per-channel ids fall through to the range
// tests below it. The id alone decides whether value is read as a float or an integer, so both
// sides must agree on the type. The result is 0 or an error code, with kReadOnly kept apart from
// kUnknownParameter.
int32_t TMorvi2Devices::SetValue(int32_t paramId, void* value) {
  switch (paramId) {
    case piFrequency: {
      double frequency = RoundToHertz(ReadFloat(value));
      LogInfo("Set Frequency to " + FixedOneDecimal(frequency));
      return SetFrequency(frequency);
    }
    case piLaserMode: {
      int32_t mode = ReadInt(value);
      LogInfo("Set LaserMode to " + std::to_string(mode));
      const int32_t r = SetLaserMode(mode);
      // The mode is written back even when the call failed, so the caller's buffer must be
      // writable for this id.
      WriteInt(value, mode);
      return r;
    }
    case piSoftLock: {
      const bool on = ReadBool(value);
      LogInfo(std::string("Set SoftLock ") + BoolText(on));
      return FLib.VCY_SetLaserSoftLock(USBIdx, VCY, on);
    }
    case piLaserLock:
    case piChannels:
      return kReadOnly;
    case piAlexLaser1:
    case piAlexLaser2: {
      // Stored zero-based: 1 becomes index 0, while 0 and -5 both become -1. Clamping before
      // subtracting also keeps the smallest integer from overflowing.
      const int32_t channel = ReadInt(value);
      LogInfo(
          std::string(paramId == piAlexLaser1 ? "Set ALEX Laser1 Index to " : "Set ALEX Laser2 Index to ") +
          std::to_string(channel));
      // Checked when the ALEX mode is entered. Channels count from 1; every number below is no
      // channel, the most negative one included.
      (paramId == piAlexLaser1 ? Alex1Idx : Alex2Idx) = std::max(channel, 0) - 1;
      return 0;
    }
    case piAlexPeriod: {
      const int32_t period = ReadInt(value);
      LogInfo("Set ALEX Period to " + std::to_string(period));
      return SetAlexPeriod(period);
    }
    case piTestFrequency: {
      const double frequency = RoundToHertz(ReadFloat(value));
      LogDebug("Test Frequency " + FixedOneDecimal(ReadFloat(value)));
      return TestFrequency(frequency);
    }
    case piTriggerLevel: {
      const int32_t level = ReadInt(value);
      LogInfo("Set Extern Level to " + std::to_string(level) + " mV");
      return SetTriggerLevel(level);
    }
    case piSynchronize: {
      LogInfo("Synchronize external Sync");
      const int32_t r = StartSynchronization();
      // After a failed start the host is sent the last known state, since the value it just wrote
      // did not take effect.
      if (r != 0) Event(piSynchronize, &IsSyncStable);
      return r;
    }
    case piExternSync: {
      const bool on = ReadBool(value);
      LogInfo(std::string("Set External Sync to ") + BoolText(on));
      const int32_t r = SetExternSync(on);
      // Only a successful switch-on waits for the lock. A time-out does not change the returned
      // code; the host learns of it through the piSynchronize event.
      if (on && r == 0) WaitForSynchronization();
      return r;
    }
    default:
      break;
  }
  if (InRange(paramId, piIntensity)) {
    const int32_t c = paramId - piIntensity;
    // The host's scale has one decimal and the device methods take tenths of it as integers: 45.5
    // becomes 455, and 12.34 becomes 123. GetValue divides by 10 again.
    const int32_t thousandths = RoundToInt32(static_cast<double>(ReadFloat(value)) * 10.0);
    LogInfo("Set Intensity of Channel " + std::to_string(c) + " to " + std::to_string(thousandths));
    return SetIntensity(c, thousandths);
  }
  if (InRange(paramId, piCW)) {
    const int32_t c = paramId - piCW;
    const bool on = ReadBool(value);
    LogInfo("Set CW Mode of Channel " + std::to_string(c) + " to " + BoolText(on));
    return SetCW(c, on);
  }
  if (InRange(paramId, piOutputEnable)) {
    const int32_t c = paramId - piOutputEnable;
    const bool on = ReadBool(value);
    LogInfo("Set Output Enable of Channel " + std::to_string(c) + " to " + BoolText(on));
    return SetOutputEnable(c, on);
  }
  if (InRange(paramId, piCoarseDelay)) {
    const int32_t c = paramId - piCoarseDelay;
    const float delay = ReadFloat(value);
    LogInfo("Set Coarse Delay of Channel " + std::to_string(c) + " to " + GeneralFloat(delay));
    return SetCoarseDelay(c, delay);
  }
  return kUnknownParameter;
}

// Mirror of SetValue. Some ids answer from members kept by this object, others query the device.
// Most single ids pass on a read error, whereas the per-channel ids below return 0 and give zero
// or false in its place.
int32_t TMorvi2Devices::GetValue(int32_t paramId, void* value) {
  switch (paramId) {
    case piFrequency: {
      float frequency = 0;
      const int32_t r = GetFrequency(frequency);
      // On failure the host's buffer keeps its old content, unlike the other ids here, which write
      // a default.
      if (r == 0) WriteFloat(value, frequency);
      return r;
    }
    case piLaserMode:
      WriteInt(value, LaserMode);
      return 0;
    case piSoftLock: {
      bool on = false;
      const int32_t r = FLib.VCY_GetLaserSoftLock(USBIdx, VCY, on);
      WriteBool(value, on);
      return r;
    }
    case piLaserLock: {
      bool locked = false;
      const int32_t r = FLib.VCY_GetLaserLocked(USBIdx, VCY, locked);
      WriteBool(value, locked);
      return r;
    }
    case piChannels:
      WriteInt(value, static_cast<int32_t>(VLYs.size()));
      return 0;
    case piAlexPeriod:
      WriteInt(value, AlexPeriod);
      return 0;
    case piTestFrequency:
      WriteFloat(value, TestFreq);
      return 0;
    case piTriggerLevel: {
      int32_t level = 0;
      const int32_t r = FLib.VUX_GetTriggerLevel(USBIdx, VUX, level);
      WriteInt(value, level);
      return r;
    }
    case piSynchronize: {
      bool synchronized = false;
      uint32_t frequency = 0;
      const int32_t r = SyncState(synchronized, frequency);
      WriteBool(value, synchronized);
      return r;
    }
    case piExternSync:
      WriteBool(value, ExternSync);
      return 0;
    default:
      break;
  }
  if (InRange(paramId, piIntensity)) {
    int32_t thousandths = 0;
    const bool ok = GetIntensity(paramId - piIntensity, thousandths) == 0;
    WriteFloat(value, ok ? static_cast<float>(thousandths) / 10.0f : 0.0f);
    return 0;
  }
  if (InRange(paramId, piCW)) {
    bool on = false;
    GetCW(paramId - piCW, on);
    WriteBool(value, on);
    return 0;
  }
  if (InRange(paramId, piOutputEnable)) {
    bool enabled = false;
    ReadOutputBit(paramId - piOutputEnable, enabled);
    WriteBool(value, enabled);
    return 0;
  }
  if (InRange(paramId, piCoarseDelay)) {
    double delay = 0;
    if (GetCoarseDelay(paramId - piCoarseDelay, delay) != 0) delay = 0;
    WriteFloat(value, static_cast<float>(delay));
    return 0;
  }
  return kUnknownParameter;
}

// Each round starts the synchronization again, then checks the time, then reads the state. The
// time-out is therefore tested between rounds, and a slow call can overrun it. The closing event
// is sent on success and on time-out alike.
void TMorvi2Devices::WaitForSynchronization() {
  // Holds the device for up to the time-out, as the host expects the write to finish with the
  // outcome known; pauses between attempts instead of hammering the link.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    StartSynchronization();
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kSyncTimeoutMs)) {
      LogWarning("Unable to Sync, Timeout");
      break;
    }
    bool synchronized = false;
    uint32_t frequency = 0;
    SyncState(synchronized, frequency);
    IsSyncStable = synchronized ? -1 : 0;
    if (synchronized) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSyncRoundPauseMs));
  }
  Event(piSynchronize, &IsSyncStable);
}

// Compares the device with the last reported state and sends an event only for differences. Each
// member is updated before its event, because Event receives the member's address.
int32_t TMorvi2Devices::IdleFunction() {
  bool locked = false;
  // Only a lost connection is reported as an error. Any other failure skips the rest of this poll
  // and leaves the stored states for the next one.
  if (const int32_t r = FLib.VCY_GetLaserLocked(USBIdx, VCY, locked); r != 0)
    return r == kConnectionLost ? kLostConnection : 0;
  if (const int32_t state = locked ? -1 : 0; state != IsLocked) {
    IsLocked = state;
    Event(piLaserLock, &IsLocked);
  }

  uint8_t mask = 0;
  bool syncEnable = false, syncInvert = false;
  const int32_t result = FLib.VUX_GetOutNSyncEnable(USBIdx, VUX, mask, syncEnable, syncInvert);
  if (result == 0 && mask != OutputEnabled) {
    // The exclusive-or marks the outputs that differ: stored 0101 and read 0110 give 0011, so
    // output 0 is reported off and output 1 on.
    const uint8_t changed = mask ^ OutputEnabled;
    for (int32_t n = 0; n < MORVI2_OUTPUTS; ++n) {
      if ((changed >> n) & 1) EventBool(piOutputEnable + n, (mask >> n) & 1);
    }
    OutputEnabled = mask;
  }

  for (int32_t c = 0; c < static_cast<int32_t>(VLYs.size()); ++c) {
    bool on = false;
    // A channel that cannot be read keeps its stored state, and the remaining channels are still
    // polled.
    if (GetCW(c, on) != 0) continue;
    if (const int32_t state = on ? -1 : 0; state != IsCWs[c]) {
      IsCWs[c] = state;
      Event(piCW + c, &IsCWs[c]);
    }
  }

  // GetValue answers with AlexPeriod, so a new period becomes visible to the host here, together
  // with its event.
  if (AlexPeriod != AlexPeriodNew) {
    AlexPeriod = AlexPeriodNew;
    Event(piAlexPeriod, &AlexPeriod);
  }

  if (ExternSync && CheckSyncStable) {
    bool synchronized = false;
    uint32_t measured = 0;
    if (FLib.VUXD_GetTrigSyncFreq(USBIdx, VUX, synchronized, measured) == 0) {
      if (const int32_t state = synchronized ? -1 : 0; state != IsSyncStable) {
        IsSyncStable = state;
        Event(piSynchronize, &IsSyncStable);
        if (!synchronized) {
          FCallbacks.Error(PluginHandle, kSyncLost);
          // Clearing the flag ends the monitoring, so one loss raises one error instead of one per
          // poll.
          CheckSyncStable = false;
        }
      }
      // Compared in whole kilohertz to keep small jitter from flooding the host: against 40000000
      // Hz, a reading of 40000400 is no change, while 40000600 rounds to 40001 and is reported.
      if (std::nearbyint(measured / 1000.0) != std::nearbyint(ExtFrequency / 1000.0)) {
        ExtFrequency = static_cast<float>(measured);
        Event(piFrequency, &ExtFrequency);
      }
    }
  } else if (IsSyncStable != 0) {
    IsSyncStable = 0;
    CheckSyncStable = false;
    Event(piSynchronize, &IsSyncStable);
  }
  // This is the code of the output-enable read, held back so that a failure there does not stop
  // the later checks.
  return result;
}

}  // namespace morvi
