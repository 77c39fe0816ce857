// The module operations of one laser driver: the module scan, the start state, frequencies,
// laser modes, outputs, intensities, CW mode, delays and external synchronisation.

#include "plugins/laser/Morvi2Devices.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "plugins/laser/TextFormat.h"

namespace morvi {

namespace {

// Bit(6) is 0x40. `n` must be 0..7: the cast to a byte drops higher bits and would leave an empty
// mask.
uint8_t Bit(int32_t n) {
  return static_cast<uint8_t>(1u << n);
}

// Clamping comes before the narrowing, as -1 would otherwise turn into 65535.
uint16_t ClampedIntensity(int32_t thousandths) {
  return static_cast<uint16_t>(std::clamp(thousandths, 0, 1000));
}

int32_t Sign(int32_t value) {
  return (value > 0) - (value < 0);
}

// Round half to even, as the program rounds everywhere; saturates instead of overflowing.
uint32_t RoundToUInt32(double value) {
  // Written as a negation so that NaN gives 0 as well. The cap below comes before the cast because
  // converting a double outside the target's range is undefined.
  if (!(value > 0)) return 0;
  return static_cast<uint32_t>(std::min(std::nearbyint(value), 4294967295.0));
}

}  // namespace

// Null for a code without a case here, so the caller must test the result before making a string
// of it.
const char* PluginErrorText(int32_t code) {
  switch (code) {
    case kDeviceNotOpen:
      return "Device is not open";
    case kWrongSize:
      return "Parameter has wrong size";
    case kReadOnly:
      return "Parameter is read only";
    case kUnknownParameter:
      return "Unknown Parameter ID";
    case kSerialNotFound:
      return "No Morvi2 with this serial number found";
    case kLostConnection:
      return "Lost connection to Morvi2";
    case kNoAlexLasers:
      return "NO ALEX lasers found";
    case kSyncLost:
      return "Synchronization lost";
    case kNoFreeSlot:
      return "Too many Morvi2 devices open";
    case kNoInternalClock:
      return "No internal clock of the Morvi2 oscillator known";
    case kInternalError:
      return "Internal error of the Morvi2 plug-in, see the log";
    default:
      return nullptr;
  }
}

// True is sent as -1, all bits set. The pointer is to a local variable and is valid only until
// Event returns.
void TMorvi2Devices::EventBool(int32_t paramId, bool value) const {
  const int32_t flag = value ? -1 : 0;
  Event(paramId, &flag);
}

// Returns 0 when a VCY, an oscillator and at least one VLY were found, 1 when one of them is
// missing, or the library's code when the map cannot be read. A start state that fails is only
// logged and does not change the result.
int32_t TMorvi2Devices::ReadModuleMap() {
  // Reset before the first library call, so a failed scan leaves no slot numbers from an earlier
  // one.
  VCY = -1;
  VUX = -1;
  VLYs.clear();
  Intensities.clear();
  IsCWs.clear();

  int32_t count = 0;
  if (const int32_t r = FLib.FWR_GetModuleMap(USBIdx, count); r != 0) {
    LogError("MORVI2_FWR_GetModuleMap() failed: " + FLib.ErrorText(r));
    return r;
  }
  MapDesc = std::to_string(count) + " Modules";
  for (int32_t i = 0; i < count; ++i) {
    int32_t slot = 0;
    bool selectable = false, excluded = false, unused = false;
    // A module that cannot be described or selected is passed over; the scan goes on with the next
    // map entry.
    if (FLib.FWR_GetModuleInfoByMapIdx(USBIdx, i, slot, selectable, excluded, unused) != 0 || !selectable ||
        excluded)
      continue;
    int32_t type = 0;
    if (const int32_t r = FLib.COM_GetModuleType(USBIdx, slot, type); r != 0) {
      LogWarning("Error on reading Module type of slot " + std::to_string(slot) +
                 " error: " + FLib.ErrorText(r));
      continue;
    }
    const std::string line = "\r\n    - " + std::to_string(slot);
    switch (type) {
      case kModuleVCY:
        MapDesc += line + ": VCY";
        LogDebug("found VCY at " + std::to_string(slot));
        VCY = slot;
        break;
      case kModuleVUX:
        MapDesc += line + ": VUX";
        LogDebug("found VUX at " + std::to_string(slot));
        VUX = slot;
        IsVUXD = false;
        break;
      case kModuleVUXD:
        MapDesc += line + ": VUXD";
        LogDebug("found VUX-D at " + std::to_string(slot));
        VUX = slot;
        IsVUXD = true;
        break;
      case kModuleVLY:
        MapDesc += line + ": VLY";
        LogDebug("found VLY at " + std::to_string(slot));
        // The position in this list is the channel number `c` of the other methods. With VLYs
        // found in slots 4, 6 and 9, channel 1 is slot 6.
        VLYs.push_back(slot);
        break;
      default: {
        std::string name;
        FLib.COM_DecodeModuleType(type, name);
        MapDesc += line + ": " + name + " " + std::to_string(type);
      }
    }
  }

  // Nothing in the start state sets a frequency, so this value stands until SetFrequency stores
  // one. The arrays below get one entry per VLY, so that one channel number indexes them all.
  Frequency = 20000000.0f;
  Intensities.assign(VLYs.size(), 0);
  IsCWs.assign(VLYs.size(), 0);
  CoarseDelays.assign(VLYs.size(), 0.0f);

  if (VUX >= 0 && VCY >= 0 && !VLYs.empty()) {
    if (const int32_t r = StartState(); r != 0) LogWarning("Start state not reached: " + FLib.ErrorText(r));
    return 0;
  }
  if (VUX < 0) LogError("No VUX found");
  if (VCY < 0) LogError("No VCY found");
  if (VLYs.empty()) LogError("No VLYs found");
  return 1;
}

// Brings the modules to laser mode 0 with the lasers' outputs off and their intensities at zero,
// and stops at the first library error.
int32_t TMorvi2Devices::StartState() {
  LogDebug("Init BurstLengthArray");
  if (const int32_t r = WriteBurstLengths({1, 1, 1, 1, 1, 1, 1, 1}); r != 0) return r;
  LogDebug("Init BurstLengthArray, 2nd time");
  if (const int32_t r = WriteBurstLengths({1, 0, 0, 0, 0, 0, 0, 0}); r != 0) return r;
  // Must come before the SetOutputEnable calls below: in mode 2 they would also touch outputs 6
  // and 7, and in mode 1 they would rewrite the burst pattern.
  LaserMode = 0;

  LogDebug("Init Frequencies");
  // The result is not passed on. If no base clock could be read, the list stays empty and
  // SetFrequency answers kNoInternalClock later.
  BuildClockList();

  LogDebug("Init VLYs");
  for (int32_t c = 0; c < static_cast<int32_t>(VLYs.size()); ++c) {
    uint8_t freqMode = 0;
    bool pulsed = false;
    if (const int32_t r = FLib.VLY_GetPulseParameters(USBIdx, VLYs[c], freqMode, pulsed); r != 0) return r;
    // Settings are read first and written only when they differ.
    if (freqMode != 7 || !pulsed) {
      if (const int32_t r = FLib.VLY_SetPulseParameters(USBIdx, VLYs[c], 7, true); r != 0) return r;
    }
    uint16_t intensity = 0;
    if (const int32_t r = FLib.VLY_GetIntensityFineStep(USBIdx, VLYs[c], intensity); r != 0) return r;
    if (intensity != 0) {
      if (const int32_t r = FLib.VLY_SetIntensityFineStep(USBIdx, VLYs[c], 0); r != 0) return r;
    }
    if (const int32_t r = SetOutputEnable(c, false); r != 0) return r;
  }
  return FLib.VUX_SetAUXIOSequencerCtrl(USBIdx, VUX, false, 0);
}

// Fills the clock list and FBaseClocks from the texts of trigger modes 2 to 4. The first mode that
// fails ends the loop, but the entries of the modes before it stay usable.
int32_t TMorvi2Devices::BuildClockList() {
  const uint16_t dividers = MaxDivider();
  LaserDriverClockList.clear();
  LaserDriverClockList.reserve(3u * dividers);
  FBaseClocks = {};
  int32_t result = 0;
  for (uint8_t mode = 2; mode <= 4; ++mode) {
    std::string text;
    if (const int32_t r = FLib.VUX_DecodeFreqTrigMode(USBIdx, VUX, mode, text); r != 0) {
      LogWarning("MORVI2_VUX_DecodeFreqTrigMode() error: " + FLib.ErrorText(r));
      result = r;
      break;
    }
    // The text begins with the base clock in megahertz ("80 MHz ...").
    const size_t begin = text.find_first_not_of(" \t");
    // Takes the text up to the next blank: "80 MHz ..." gives "80". Without a blank, it runs to
    // the end of the text.
    const std::string cut =
        begin == std::string::npos ? std::string() : text.substr(begin, text.find(' ', begin) - begin);
    double megahertz = 0;
    const auto parsed = std::from_chars(cut.data(), cut.data() + cut.size(), megahertz);
    // The number must fill the whole piece, so "80MHz" is refused; the negated comparison refuses
    // NaN along with zero and negative values.
    if (parsed.ec != std::errc() || parsed.ptr != cut.data() + cut.size() || !(megahertz > 0)) {
      LogWarning("MORVI2_VUX_DecodeFreqTrigMode() error: no base clock in \"" + text + "\"");
      result = kNoInternalClock;
      break;
    }
    // A decimal such as 19.45 has no exact binary form, so the product is brought back to whole
    // hertz.
    const double baseClock = std::nearbyint(megahertz * 1000000.0);
    LogDebug("found baseclock: " + cut + " -> " + std::to_string(static_cast<int64_t>(baseClock)));
    AddBaseClock(LaserDriverClockList, mode, baseClock, dividers);
    // Stored only after the entries were added; a mode that was not read keeps 0, which
    // ClockFrequency reports as no frequency.
    FBaseClocks[mode - 2] = baseClock;
  }
  return result;
}

int32_t TMorvi2Devices::WriteBurstLengths(const TBurstLengths& lengths) {
  return FLib.VUX_SetBurstLengthArray(USBIdx, VUX, lengths);
}

// The divider is always written with preSync 0 and maskSync 1, so a different value in either of
// them forces a write even when the divider is already right.
int32_t TMorvi2Devices::WriteBurstDivider(uint16_t divider) {
  uint16_t current = 0;
  uint8_t preSync = 0, maskSync = 0;
  if (const int32_t r = FLib.VUX_GetBurstValues(USBIdx, VUX, current, preSync, maskSync); r != 0) return r;
  if (current == divider && preSync == 0 && maskSync == 1) return 0;
  return FLib.VUX_SetBurstValues(USBIdx, VUX, divider, 0, 1);
}

// `enabled` is false on a library error and for a channel outside 0..7. The range is tested before
// Bit is called.
int32_t TMorvi2Devices::ReadOutputBit(int32_t c, bool& enabled) {
  uint8_t mask = 0;
  bool syncEnable = false, syncInvert = false;
  const int32_t r = FLib.VUX_GetOutNSyncEnable(USBIdx, VUX, mask, syncEnable, syncInvert);
  enabled = r == 0 && c >= 0 && c < MORVI2_OUTPUTS && (mask & Bit(c)) != 0;
  return r;
}

// Gives 0 for the external trigger modes 0 and 1. Otherwise it divides as AddBaseClock does, so
// the result equals the list entry: a 40 MHz base clock with divider 4 gives 10 MHz.
double TMorvi2Devices::ClockFrequency(uint8_t trigMode, uint16_t divider) const {
  // The entry of the clock list with this base clock and divider, without searching the list.
  if (trigMode < 2 || trigMode > 4 || divider < 1 || divider > MaxDivider()) return 0;
  const double baseClock = FBaseClocks[trigMode - 2];
  return baseClock > 0 ? baseClock / divider : 0;
}

// `frequency` goes in as the request and comes back as the frequency chosen for it. The field
// Frequency changes only after the device took all the settings, so after an error it keeps the
// last value reached.
int32_t TMorvi2Devices::SetFrequency(double& frequency) {
  if (!ExternSync) {
    const TLaserDriverClock* clock = FindClock(LaserDriverClockList, frequency);
    if (clock == nullptr) return kNoInternalClock;
    // With 80 MHz as the only base clock, a request of 30 MHz becomes 80/3, about 26.67 MHz, as 40
    // MHz would be above the request.
    frequency = clock->MainClock;
    if (IsVUXD) {
      uint8_t mode = 0;
      bool synchronize = false;
      if (const int32_t r = FLib.VUXD_GetFreqTrigMode(USBIdx, VUX, mode, synchronize); r != 0) return r;
      // A synchronisation flag left from external operation is cleared here even when the mode is
      // already right.
      if (mode != clock->BaseClkIdx || synchronize) {
        if (const int32_t r = FLib.VUXD_SetFreqTrigMode(USBIdx, VUX, clock->BaseClkIdx, false); r != 0)
          return r;
      }
    } else {
      uint8_t mode = 0;
      if (const int32_t r = FLib.VUX_GetFreqTrigMode(USBIdx, VUX, mode); r != 0) return r;
      if (mode != clock->BaseClkIdx) {
        if (const int32_t r = FLib.VUX_SetFreqTrigMode(USBIdx, VUX, clock->BaseClkIdx); r != 0) return r;
      }
    }
    if (const int32_t r = WriteBurstDivider(clock->Divider); r != 0) return r;
  } else {
    uint16_t divider = 1;
    if (const int32_t r = SearchExternalDivider(frequency, divider); r != 0) return r;
    if (const int32_t r = WriteBurstDivider(divider); r != 0) return r;
  }
  Frequency = static_cast<float>(frequency);
  // The number of pulses in an ALEX half period depends on Frequency, so the period is applied
  // again after the new value is stored.
  return SetAlexPeriod(AlexPeriodNew);
}

int32_t TMorvi2Devices::GetFrequency(float& frequency) {
  if (ExternSync && IsSyncStable != 0) {
    uint16_t divider = 0;
    uint8_t preSync = 0, maskSync = 0;
    if (const int32_t r = FLib.VUX_GetBurstValues(USBIdx, VUX, divider, preSync, maskSync); r != 0) return r;
    double external = 0;
    if (const int32_t r = MeasuredExtFrequency(external); r != 0) return r;
    // A divider of 0 reports 0 Hz instead of dividing by it.
    frequency = divider != 0 ? static_cast<float>(external / divider) : 0.0f;
    return 0;
  }
  uint8_t mode = 0;
  if (IsVUXD) {
    bool synchronize = false;
    if (const int32_t r = FLib.VUXD_GetFreqTrigMode(USBIdx, VUX, mode, synchronize); r != 0) return r;
    if (synchronize) {
      if (const int32_t r = FLib.VUXD_SetFreqTrigMode(USBIdx, VUX, mode, false); r != 0) return r;
    }
  } else if (const int32_t r = FLib.VUX_GetFreqTrigMode(USBIdx, VUX, mode); r != 0) {
    return r;
  }
  uint16_t divider = 0;
  uint8_t preSync = 0, maskSync = 0;
  if (const int32_t r = FLib.VUX_GetBurstValues(USBIdx, VUX, divider, preSync, maskSync); r != 0) return r;
  frequency = static_cast<float>(ClockFrequency(mode, divider));
  return 0;
}

// Makes the same choice as SetFrequency but leaves the oscillator's settings alone; the answer is
// left in TestFreq.
int32_t TMorvi2Devices::TestFrequency(double frequency) {
  if (ExternSync) {
    uint16_t divider = 1;
    if (const int32_t r = SearchExternalDivider(frequency, divider); r != 0) return r;
  } else {
    const TLaserDriverClock* clock = FindClock(LaserDriverClockList, frequency);
    if (clock == nullptr) return kNoInternalClock;
    frequency = clock->MainClock;
  }
  TestFreq = static_cast<float>(frequency);
  return 0;
}

int32_t TMorvi2Devices::MeasuredExtFrequency(double& frequency) {
  // Right after a synchronisation was started the trigger has not been measured yet; measure it
  // now rather than divide the marker -1.
  if (ExtFrequency < 0) {
    bool synchronized = false;
    uint32_t measured = 0;
    if (const int32_t r = FLib.VUXD_GetTrigSyncFreq(USBIdx, VUX, synchronized, measured); r != 0) return r;
    // Kept, so that later calls use this measurement while it is not negative;
    // StartSynchronization puts the marker back.
    ExtFrequency = static_cast<float>(measured);
  }
  frequency = ExtFrequency;
  return 0;
}

// Refuses before anything is measured while the synchronisation is not stable. For a 10 MHz
// trigger and a request of 3 MHz, divider 3 gives 3.33 MHz, which is too high, so divider 4 is
// chosen and `frequency` becomes 2.5 MHz.
int32_t TMorvi2Devices::SearchExternalDivider(double& frequency, uint16_t& divider) {
  if (IsSyncStable == 0) return kNotSynchronized;
  double external = 0;
  if (const int32_t r = MeasuredExtFrequency(external); r != 0) return r;
  divider = ExternalDivider(external, frequency, MaxDivider());
  frequency = external / divider;
  return 0;
}

// `mode` comes back as the mode now in force. A request outside 0..2 changes nothing and returns
// 0, so the caller sees the refusal only in `mode`.
int32_t TMorvi2Devices::SetLaserMode(int32_t& mode) {
  const int32_t requested = mode;
  int32_t result = 0;
  if (requested != LaserMode && requested >= 0 && requested <= 2) {
    // The lambda lets each step leave early with its error while `mode` is still updated below.
    result = [&]() -> int32_t {
      // Undoes AlexSetup while LaserMode is still 2: the two lasers pulse again, and outputs 6 and
      // 7 go off. If that fails, the mode stays 2.
      if (LaserMode == 2) {
        if (const int32_t r = SetAlexLasers(true); r != 0) return r;
        if (const int32_t r = SetOutputEnable(6, false); r != 0) return r;
        if (const int32_t r = SetOutputEnable(7, false); r != 0) return r;
      }
      switch (requested) {
        case 0: {
          LaserMode = 0;
          if (const int32_t r = WriteBurstLengths({1, 0, 0, 0, 0, 0, 0, 0}); r != 0) return r;
          uint8_t mask = 0;
          bool syncEnable = false, syncInvert = false;
          if (const int32_t r = FLib.VUX_GetOutNSyncEnable(USBIdx, VUX, mask, syncEnable, syncInvert); r != 0)
            return r;
          return FLib.VUX_SetOutNSyncEnable(USBIdx, VUX, mask, true, true);
        }
        case 1:
          LaserMode = 1;
          return WriteInterleavedPattern();
        default:
          LaserMode = 2;
          return AlexSetup();
      }
    }();
  }
  mode = LaserMode;
  return result;
}

// The pattern depends on which outputs are on, so SetOutputEnable calls this again after each
// change in mode 1.
int32_t TMorvi2Devices::WriteInterleavedPattern() {
  uint8_t mask = 0;
  bool syncEnable = false, syncInvert = false;
  if (const int32_t r = FLib.VUX_GetOutNSyncEnable(USBIdx, VUX, mask, syncEnable, syncInvert); r != 0)
    return r;
  // Each enabled output after the lowest one begins a burst of its own.
  uint32_t lengths[MORVI2_OUTPUTS] = {1, 0, 0, 0, 0, 0, 0, 0};
  // Clears the lowest set bit. For mask 00001101 it leaves 00001100, and the lengths become
  // {1,0,1,1,0,0,0,0}. An empty mask stays empty.
  const uint8_t others = mask & static_cast<uint8_t>(mask - 1);
  for (int32_t n = 0; n < MORVI2_OUTPUTS; ++n) {
    if ((others & Bit(n)) != 0) lengths[n] = 1;
  }
  if (const int32_t r = WriteBurstLengths(lengths); r != 0) return r;
  return FLib.VUX_SetOutNSyncEnable(USBIdx, VUX, mask, true, true);
}

// Needs two different channels and uses the current Frequency and AlexPeriodNew, so it has to run
// again when either of them changes; SetAlexPeriod does that.
int32_t TMorvi2Devices::AlexSetup() {
  if (!IsChannel(Alex1Idx) || !IsChannel(Alex2Idx) || Alex1Idx == Alex2Idx) return kNoAlexLasers;
  // Pulses in half a period, with the period in microseconds. At 20 MHz and a period of 100 there
  // are 20000 half periods a second, so each holds 1000 pulses.
  const uint32_t pulses =
      AlexPeriodNew > 0 ? RoundToUInt32(Frequency / (2.0 * 1000000.0 / AlexPeriodNew)) : 0;
  if (const int32_t r = WriteBurstLengths({pulses, 0, 0, 0, 0, 0, 0, pulses}); r != 0) return r;
  if (const int32_t r = SetAlexLasers(false); r != 0) return r;
  uint8_t mask = 0;
  bool syncEnable = false, syncInvert = false;
  if (const int32_t r = FLib.VUX_GetOutNSyncEnable(USBIdx, VUX, mask, syncEnable, syncInvert); r != 0)
    return r;
  // The mask is replaced, not extended: outputs other than the two lasers and 6 and 7 go off.
  // Lasers 0 and 1 give 0xC3.
  mask = Bit(Alex1Idx) | Bit(Alex2Idx) | Bit(6) | Bit(7);
  return FLib.VUX_SetOutNSyncEnable(USBIdx, VUX, mask, true, true);
}

// Sets both ALEX lasers to pulsed or CW and then writes their stored intensities again. An error
// at the first laser leaves the second untouched.
int32_t TMorvi2Devices::SetAlexLasers(bool pulsed) {
  for (const int32_t c : {Alex1Idx, Alex2Idx}) {
    if (!IsLaserChannel(c)) return kChannelWithoutLaser;
    if (const int32_t r = SetPulsed(c, pulsed); r != 0) return r;
    if (const int32_t r = FLib.VLY_SetIntensityFineStep(USBIdx, VLYs[c], ClampedIntensity(Intensities[c]));
        r != 0)
      return r;
  }
  return 0;
}

// `c` indexes VLYs without a test, so callers check the channel first. The frequency mode is
// written back as it was read.
int32_t TMorvi2Devices::SetPulsed(int32_t c, bool pulsed) {
  uint8_t freqMode = 0;
  bool current = false;
  if (const int32_t r = FLib.VLY_GetPulseParameters(USBIdx, VLYs[c], freqMode, current); r != 0) return r;
  if (current == pulsed) return 0;
  return FLib.VLY_SetPulseParameters(USBIdx, VLYs[c], freqMode, pulsed);
}

// AlexPeriod keeps the period passed in, AlexPeriodNew the one that is used. The lower bound of 1
// keeps zero and negative periods out of the divisions.
int32_t TMorvi2Devices::SetAlexPeriod(int32_t period) {
  AlexPeriod = period;
  int32_t effective = std::max(period, 1);
  const double f = Frequency;
  // At 80 MHz a period of 500000 would need 20000000 pulses per half, so it is cut to 419430,
  // whose half holds 16777200.
  if (std::nearbyint(f / (2.0 * 1000000.0 / effective)) >= 16777216.0) {
    // The longest whole period whose half holds no more pulses than a burst length can count.
    effective = static_cast<int32_t>(std::floor(1000000.0 / (f / (2.0 * 16777215.0))));
  }
  AlexPeriodNew = effective;
  return LaserMode == 2 ? AlexSetup() : 0;
}

// Switching off sets the laser's intensity to 0 on the device but leaves Intensities alone, so
// switching on again brings the old value back.
int32_t TMorvi2Devices::SetOutputEnable(int32_t c, bool on) {
  if (c < 0 || c >= MORVI2_OUTPUTS) return kChannelWithoutLaser;
  uint8_t mask = 0;
  bool syncEnable = false, syncInvert = false;
  if (const int32_t r = FLib.VUX_GetOutNSyncEnable(USBIdx, VUX, mask, syncEnable, syncInvert); r != 0)
    return r;
  uint8_t extra = 0;
  // In ALEX mode outputs 6 and 7 follow the first and second ALEX laser, as AlexSetup paired them.
  if (LaserMode == 2) {
    if (c == Alex1Idx) extra |= Bit(6);
    if (c == Alex2Idx) extra |= Bit(7);
  }
  uint16_t intensity = 0;
  if (on) {
    mask |= Bit(c) | extra;
    if (IsChannel(c)) intensity = ClampedIntensity(Intensities[c]);
  } else {
    mask &= static_cast<uint8_t>(~(Bit(c) | extra));
  }
  // The intensity goes first: a laser has its level before its output opens, and is at 0 before
  // the output closes.
  if (IsLaserChannel(c)) {
    if (const int32_t r = FLib.VLY_SetIntensityFineStep(USBIdx, VLYs[c], intensity); r != 0) return r;
  }
  if (const int32_t r = FLib.VUX_SetOutNSyncEnable(USBIdx, VUX, mask, syncEnable, true); r != 0) return r;
  // Recorded only after the device accepted the mask.
  OutputEnabled = mask;
  return LaserMode == 1 ? WriteInterleavedPattern() : 0;
}

// The value is clamped and stored even while the output is off, so 1200 becomes 1000;
// SetOutputEnable sends it when the output is switched on.
int32_t TMorvi2Devices::SetIntensity(int32_t c, int32_t thousandths) {
  if (!IsLaserChannel(c)) return kChannelWithoutLaser;
  Intensities[c] = std::clamp(thousandths, 0, 1000);
  bool enabled = false;
  if (const int32_t r = ReadOutputBit(c, enabled); r != 0) return r;
  if (!enabled) return 0;
  return FLib.VLY_SetIntensityFineStep(USBIdx, VLYs[c], ClampedIntensity(Intensities[c]));
}

int32_t TMorvi2Devices::GetIntensity(int32_t c, int32_t& thousandths) {
  if (!IsLaserChannel(c)) return kChannelWithoutLaser;
  bool enabled = false;
  if (const int32_t r = ReadOutputBit(c, enabled); r != 0) return r;
  // While the output is off, SetOutputEnable has set the device to 0, so the stored setting is the
  // answer. Only an enabled output is read back.
  if (enabled) {
    uint16_t intensity = 0;
    if (const int32_t r = FLib.VLY_GetIntensityFineStep(USBIdx, VLYs[c], intensity); r != 0) return r;
    Intensities[c] = intensity;
  }
  thousandths = Intensities[c];
  return 0;
}

// CW is the opposite of pulsed, hence the negation. IsCWs holds -1 for true and records the
// request before the device is asked, so it keeps it even when the write fails.
int32_t TMorvi2Devices::SetCW(int32_t c, bool on) {
  if (!IsLaserChannel(c)) return kChannelWithoutLaser;
  IsCWs[c] = on ? -1 : 0;
  return SetPulsed(c, !on);
}

// Asks the device instead of IsCWs; `on` stays false when the read fails.
int32_t TMorvi2Devices::GetCW(int32_t c, bool& on) {
  on = false;
  if (!IsLaserChannel(c)) return kChannelWithoutLaser;
  uint8_t freqMode = 0;
  bool pulsed = false;
  const int32_t r = FLib.VLY_GetPulseParameters(USBIdx, VLYs[c], freqMode, pulsed);
  on = r == 0 && !pulsed;
  return r;
}

int32_t TMorvi2Devices::SetCoarseDelay(int32_t c, double delay) {
  if (c < 0 || c >= MORVI2_OUTPUTS) return kChannelWithoutLaser;
  bool flag1 = false, flag2 = false, flag3 = false;
  uint8_t control = 0;
  double coarse = 0;
  int32_t fine = 0;
  // Read first because the write sends all settings of the output together; the control byte and
  // the fine delay go back as they were.
  if (const int32_t r =
          FLib.VUXD_GetSeqOutputInfos(USBIdx, VUX, c + 1, flag1, flag2, control, flag3, coarse, fine);
      r != 0)
    return r;
  return FLib.VUXD_SetSeqOutputInfos(USBIdx, VUX, c + 1, true, control, false, delay, fine);
}

int32_t TMorvi2Devices::GetCoarseDelay(int32_t c, double& delay) {
  if (c < 0 || c >= MORVI2_OUTPUTS) return kChannelWithoutLaser;
  bool flag1 = false, flag2 = false, flag3 = false;
  uint8_t control = 0;
  int32_t fine = 0;
  return FLib.VUXD_GetSeqOutputInfos(USBIdx, VUX, c + 1, flag1, flag2, control, flag3, delay, fine);
}

int32_t TMorvi2Devices::SetTriggerLevel(int32_t level) {
  if (const int32_t r = FLib.VUX_SetTriggerLevel(USBIdx, VUX, level); r != 0) return r;
  // Worked out before TriggerLevel is overwritten. Going from 100 to 200 mV needs no new setup;
  // going from 100 to -100 does, and that setup switches all outputs off.
  const bool edgeChanges = ExternSync && Sign(level) != Sign(TriggerLevel);
  TriggerLevel = level;
  return edgeChanges ? ExternSyncSetup() : 0;
}

// Switching on only prepares the device; StartSynchronization must follow before a trigger is
// measured.
int32_t TMorvi2Devices::SetExternSync(bool on) {
  if (on) {
    ExternSync = true;
    return ExternSyncSetup();
  }
  // Cleared first so that SetFrequency takes the internal path. The last frequency is requested
  // again, and the host is told the result because the internal clocks may not reach the same
  // value.
  ExternSync = false;
  double frequency = Frequency;
  const int32_t r = SetFrequency(frequency);
  if (r == 0) Event(piFrequency, &Frequency);
  return r;
}

// Switches all outputs off and goes back to divider 1 before the trigger mode changes.
int32_t TMorvi2Devices::ExternSyncSetup() {
  // From here on SearchExternalDivider refuses requests.
  IsSyncStable = 0;
  if (const int32_t r = WriteBurstLengths({1, 0, 0, 0, 0, 0, 0, 0}); r != 0) return r;
  uint8_t mask = 0;
  bool syncEnable = false, syncInvert = false;
  if (const int32_t r = FLib.VUX_GetOutNSyncEnable(USBIdx, VUX, mask, syncEnable, syncInvert); r != 0)
    return r;
  if (mask != 0 || !syncEnable || !syncInvert) {
    if (const int32_t r = FLib.VUX_SetOutNSyncEnable(USBIdx, VUX, 0, true, true); r != 0) return r;
  }
  if (const int32_t r = FLib.VUX_SetBurstValues(USBIdx, VUX, 1, 0, 1); r != 0) return r;
  // Mode 1 follows a trigger at or below 0 mV, mode 0 one above; the flag arms synchronisation.
  const int32_t result = FLib.VUXD_SetFreqTrigMode(USBIdx, VUX, TriggerLevel <= 0 ? 1 : 0, true);
  // Sent even when the trigger mode was refused, since the outputs are off by this point either
  // way.
  for (int32_t n = 0; n < MORVI2_OUTPUTS; ++n) EventBool(piOutputEnable + n, false);
  OutputEnabled = 0;
  if (result != 0) return result;
  return WriteBurstDivider(1);
}

// Without external synchronisation this does nothing and returns 0. On success the old measurement
// is dropped and SyncState begins to ask the device.
int32_t TMorvi2Devices::StartSynchronization() {
  if (!ExternSync) return 0;
  const int32_t r = FLib.VUXD_SynchronizeNow(USBIdx, VUX);
  if (r == 0) {
    ExtFrequency = -1;
    CheckSyncStable = true;
  }
  return r;
}

// Returns 0 with `synchronized` false when there is nothing to check, so a result of 0 alone does
// not mean that the trigger is locked.
int32_t TMorvi2Devices::SyncState(bool& synchronized, uint32_t& frequencyHz) {
  synchronized = false;
  frequencyHz = 0;
  if (!ExternSync || !CheckSyncStable) return 0;
  return FLib.VUXD_GetTrigSyncFreq(USBIdx, VUX, synchronized, frequencyHz);
}

// The return codes are ignored, so a failed version read does not hold back the module list, which
// comes from ReadModuleMap.
std::string TMorvi2Devices::DeviceText() {
  std::string library, firmware;
  FLib.LIB_GetVersion(library);
  FLib.FWR_GetVersion(USBIdx, firmware);
  return "  Type: Morvi2 DLL: " + library + " FW: " + firmware + "\r\n" + "  Modules: " + MapDesc;
}

}  // namespace morvi
