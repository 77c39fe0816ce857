// The exports of our simulated laser-driver library: the maker's operations on the simulated rack,
// and the operations that load and steer it. One lock serialises every call.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

#include "libs/simbench/SimBench.h"
#include "plugins/laser/simlib/Morvi2Simulation.h"
#include "plugins/laser/simlib/SimulatedRack.h"

namespace morvi::sim {
namespace {

// Protects Rack. The helpers below expect the calling export to hold it through Guard and do not
// lock it themselves. One thread cannot lock a std::mutex twice, so an export holding a Guard must
// not call another one that takes it.
std::mutex Lock;
SimulatedRack Rack;

// Cuts a text that is too long at MORVI2_TEXT_SIZE - 1 characters and terminates it, so the
// caller's buffer has to offer MORVI2_TEXT_SIZE bytes. A null buffer is skipped, which makes the
// text optional for the caller.
void CopyText(const std::string& text, char* buffer) {
  if (buffer != nullptr) std::snprintf(buffer, MORVI2_TEXT_SIZE, "%s", text.c_str());
}

// std::to_chars writes the shortest digits that read back as the same value and ignores the
// locale: 80.0 becomes "80" and 2.5 becomes "2.5". The longest double takes 24 characters, so 32
// suffice.
std::string Number(double value) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

template <typename T>
void Append(std::ostringstream& line, T value) {
  // A stream prints a uint8_t as a character, so one-byte values are widened first: 65 is
  // journalled as "65" and not as "A".
  if constexpr (sizeof(T) == 1) {
    line << ' ' << static_cast<int32_t>(value);
  } else {
    line << ' ' << value;
  }
}

// One journal line: the operation, the USB index, the slot and the arguments.
template <typename... Args>
void Record(const char* operation, Args... args) {
  // The fold over the comma runs from left to right, so the arguments keep their order:
  // Record("MORVI2_VLY_SetPulseParameters", 0, 200, 3, 1) gives "MORVI2_VLY_SetPulseParameters 0
  // 200 3 1". The exports that journal do so after their checks, so a refused call leaves no line.
  std::ostringstream line;
  line << operation;
  (Append(line, args), ...);
  Rack.Record(line.str());
}

int32_t Controller(int32_t usb, int32_t slot, SimModule*& module) {
  return Rack.Module(usb, slot, module, kTypeVCY, kTypeVCY);
}
int32_t Laser(int32_t usb, int32_t slot, SimModule*& module) {
  return Rack.Module(usb, slot, module, kTypeVLY, kTypeVLY);
}
// Takes the type from the export, so that VUX and VUX-D operations share the helpers below and
// each still asks for its own type.
int32_t Oscillator(int32_t usb, int32_t slot, int32_t type, SimModule*& module) {
  return Rack.Module(usb, slot, module, type, type);
}

// Modes 0 and 1 are the two edges of the external trigger, 2 to 4 pick BaseClockMHz[0] to [2].
// With BaseClockMHz[1] at 80, mode 3 gives "80 MHz internal clock".
int32_t DecodeFreqTrigMode(int32_t usb, int32_t slot, int32_t type, uint8_t mode, char* text) {
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(usb, slot, type, m); r != 0) return r;
  switch (mode) {
    case 0:
      CopyText("External trigger, rising edge", text);
      return 0;
    case 1:
      CopyText("External trigger, falling edge", text);
      return 0;
    case 2:
    case 3:
    case 4:
      if (m->BaseClockMHz[mode - 2] <= 0) return kOutOfRange;  // this oscillator lacks that clock
      CopyText(Number(m->BaseClockMHz[mode - 2]) + " MHz internal clock", text);
      return 0;
    default:
      return kOutOfRange;
  }
}

// Arming concerns the external modes 0 and 1. Choosing an internal clock (2 to 4) drops an earlier
// arming, an external mode with the flag set arms the driver, and one without it leaves the arming
// as it is.
int32_t SetTrigMode(SimDriver& driver, SimModule& m, uint8_t mode, uint8_t synchronize) {
  if (mode > 4) return kOutOfRange;
  m.TrigMode = mode;
  m.SyncFlag = synchronize;
  if (mode >= 2)
    driver.SyncArmedAt.reset();
  else if (synchronize != 0)
    Rack.Arm(driver);
  return 0;
}

// The export passes its own name, because the journal line must show which of the two variants was
// called. The limits are inclusive: -5000 and 5000 are accepted, while 5001 is refused and leaves
// the old level in place.
int32_t SetTriggerLevel(int32_t usb, int32_t slot, int32_t type, int32_t level, const char* operation) {
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(usb, slot, type, m); r != 0) return r;
  if (level < -5000 || level > 5000) return kOutOfRange;
  Record(operation, usb, slot, level);
  m->TriggerLevel = level;
  return 0;
}

// The array comes without a count, so the caller has to supply MORVI2_OUTPUTS values.
int32_t SetBurstLengths(int32_t usb, int32_t slot, int32_t type, const uint32_t* lengths,
                        const char* operation) {
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(usb, slot, type, m); r != 0) return r;
  if (lengths == nullptr) return kOutOfRange;
  // The lengths are all checked before the first is stored, so a refused array changes nothing.
  // The upper limit is 2 to the power of 24, minus 1.
  for (int32_t n = 0; n < MORVI2_OUTPUTS; ++n) {
    if (lengths[n] > 16777215u) return kOutOfRange;
  }
  std::ostringstream line;
  line << operation << ' ' << usb << ' ' << slot;
  for (int32_t n = 0; n < MORVI2_OUTPUTS; ++n) line << ' ' << lengths[n];
  Rack.Record(line.str());
  std::copy(lengths, lengths + MORVI2_OUTPUTS, m->BurstLengths.begin());
  return 0;
}

// Null output pointers are skipped here and in the other getters, so a caller can use such a call
// just to learn whether the module is there.
int32_t GetTriggerLevel(int32_t usb, int32_t slot, int32_t type, int32_t* level) {
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(usb, slot, type, m); r != 0) return r;
  if (level != nullptr) *level = m->TriggerLevel;
  return 0;
}

// The burst state; the VUX counts its divider in a byte, the VUX-D in a word.
template <typename Divider>
int32_t GetBurst(int32_t usb, int32_t slot, int32_t type, Divider* divider, uint8_t* preSync,
                 uint8_t* maskSync) {
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(usb, slot, type, m); r != 0) return r;
  if (divider != nullptr) *divider = static_cast<Divider>(m->Divider);
  if (preSync != nullptr) *preSync = m->PreSync;
  if (maskSync != nullptr) *maskSync = m->MaskSync;
  return 0;
}

// The divider's type comes from the export's parameter; for the byte of the VUX it also makes
// Append widen the number. A divider of 0 is refused, as the base clock is divided by it.
template <typename Divider>
int32_t SetBurst(int32_t usb, int32_t slot, int32_t type, Divider divider, uint8_t preSync, uint8_t maskSync,
                 const char* operation) {
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(usb, slot, type, m); r != 0) return r;
  if (divider == 0) return kOutOfRange;
  Record(operation, usb, slot, divider, preSync, maskSync);
  m->Divider = divider;
  m->PreSync = preSync;
  m->MaskSync = maskSync;
  return 0;
}

int32_t GetOutputs(int32_t usb, int32_t slot, int32_t type, uint8_t* mask, uint8_t* enable, uint8_t* invert) {
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(usb, slot, type, m); r != 0) return r;
  if (mask != nullptr) *mask = m->OutputMask;
  if (enable != nullptr) *enable = m->SyncEnable;
  if (invert != nullptr) *invert = m->SyncInvert;
  return 0;
}

// The three bytes are replaced as a whole, so a caller that wants to change one bit reads them
// with GetOutputs first and passes the others back.
int32_t SetOutputs(int32_t usb, int32_t slot, int32_t type, uint8_t mask, uint8_t enable, uint8_t invert,
                   const char* operation) {
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(usb, slot, type, m); r != 0) return r;
  Record(operation, usb, slot, mask, enable, invert);
  m->OutputMask = mask;
  m->SyncEnable = enable;
  m->SyncInvert = invert;
  return 0;
}

int32_t SetAux(int32_t usb, int32_t slot, int32_t type, uint8_t enable, uint8_t control,
               const char* operation) {
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(usb, slot, type, m); r != 0) return r;
  Record(operation, usb, slot, enable, control);
  m->AuxEnable = enable;
  m->AuxControl = control;
  return 0;
}

// Tells the simulated bench what the rack's lasers do: the laser modules of all drivers in their
// order are the bench's lasers 0, 1, ...; one emits while its driver's controller is not soft-locked
// and its intensity (per mille) is above 0, at the pulse rate of its driver's oscillator (the base
// clock its trigger mode picks over the divider, or the external trigger) and with the coarse (ns)
// and fine (ps) delay of the sequencer output of its number. In an interleaved sequence (steps of
// one pulse each, Morvi2's laser mode 1) the lasers of a step fire one pulse after those of the
// step before: every laser of the driver runs at the pulse rate divided by the number of steps,
// delayed by one pulse for each step before its own, so that pulsed interleaved excitation sees
// each laser in a window of its own. (Longer steps, the ALEX bursts of CW lasers, are not
// simulated: the lasers then pulse at the full rate.)
void PublishLasers() {
  // id counts the lasers over the whole rack, while output starts again at 0 for each driver. A
  // driver with two lasers followed by one with three gives the ids 0 to 4, and the second
  // driver's first laser is id 2 on output 0. Lasers after the eighth are not published.
  int id = 0;
  for (int32_t usb = 0; usb < 16 && id < 8; ++usb) {
    const SimDriver* d = Rack.Driver(usb);
    if (d == nullptr) continue;
    const SimModule *controller = nullptr, *oscillator = nullptr;
    // The lasers depend on their controller and oscillator, so these are sought before the lasers
    // are walked, wherever they stand in the module list. Of several of a kind, the last one
    // counts.
    for (const SimModule& m : d->Modules) {
      if (m.Type == kTypeVCY) controller = &m;
      if (m.Type == kTypeVUX || m.Type == kTypeVUXD) oscillator = &m;
    }
    double syncHz = 40e6;
    if (oscillator != nullptr) {
      syncHz = oscillator->TrigMode < 3 ? oscillator->BaseClockMHz[oscillator->TrigMode] * 1e6 /
                                              std::max<uint16_t>(oscillator->Divider, 1)
                                        : static_cast<double>(d->TriggerHz);
    }
    // Each output's step (the pulses before it in the sequence) and the steps' pulses in all.
    std::array<int32_t, 8> step{};
    int32_t steps = 1;
    if (oscillator != nullptr) {
      const auto& lengths = oscillator->BurstLengths;
      // A single length above 1 makes the whole sequence count as not interleaved: no step is then
      // counted, step stays 0 for each output and steps ends at 1, which leaves the full rate.
      const bool interleaved = std::all_of(lengths.begin(), lengths.end(), [](uint32_t l) { return l <= 1; });
      steps = 0;
      for (size_t n = 0; n < lengths.size(); ++n) {
        // An output after the first with a length above 0 opens a new step; one with 0 shares the
        // step before it. The lengths 1, 0, 1 and then zeros give the steps 0, 0, 1, 1 and so on,
        // 2 steps in all, so at 40 MHz each laser runs at 20 MHz.
        if (interleaved && lengths[n] > 0 && n > 0) ++steps;
        step[n] = steps;
      }
      // Turns the index of the last step into the number of steps. It is at least 1, so the
      // division of the rate below is defined.
      ++steps;
    }
    // The period below is found by dividing by this rate, so a rate of 0 or less gives way to 40
    // MHz.
    if (syncHz <= 0) syncHz = 40e6;
    int output = 0;
    for (const SimModule& m : d->Modules) {
      if (m.Type != kTypeVLY || id >= 8) continue;
      // Without a controller module no soft lock applies. The module's Active flag and the driver
      // being plugged in count as well. A laser that is off is still published and numbered, so
      // the later ones keep their ids.
      const bool on =
          d->Plugged && m.Active && m.Intensity > 0 && (controller == nullptr || !controller->SoftLock);
      double delayPs = 0;
      // In picoseconds: a coarse delay of 2.5 ns and a fine delay of 10 ps make 2510; at 40 MHz an
      // output in step 1 gets one period of 25000 more, 27510 in all.
      if (oscillator != nullptr && output < 8)
        delayPs = oscillator->Sequencer[output].CoarseDelay * 1000.0 + oscillator->Sequencer[output].FineDelay +
                  step[static_cast<size_t>(output)] * 1e12 / syncHz;
      SimBench_SetLaser(id, on ? 1 : 0, syncHz / steps, delayPs, 0, m.Intensity / 1000.0);
      ++id;
      ++output;
    }
  }
}

}  // namespace
}  // namespace morvi::sim

using namespace morvi::sim;
using morvi::MORVI2_OUTPUTS;
using morvi::MORVI2_TEXT_SIZE;

// Every call ends by telling the bench what the lasers do now, still under the lock.
class Guard {
 public:
  explicit Guard(std::mutex& m) : FLock(m) {}
  // The destructor's body runs before FLock is destroyed, so the lasers are published while the
  // mutex is still held. It runs on early returns too, which is why no setter has to publish by
  // itself.
  ~Guard() { PublishLasers(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  std::lock_guard<std::mutex> FLock;
};

MORVI2_EXPORT int32_t MORVI2_LIB_GetVersion(char* Text) {
  Guard guard(Lock);
  if (Rack.LibVersion == "none") return kNoVersion;
  CopyText(Rack.LibVersion, Text);
  return 0;
}

MORVI2_EXPORT int32_t MORVI2_LIB_GetLibUSBVersion(char* Text) {
  Guard guard(Lock);
  if (!Rack.USBVersion) return kNoVersion;
  CopyText(*Rack.USBVersion, Text);
  return 0;
}

MORVI2_EXPORT int32_t MORVI2_LIB_DecodeError(int32_t ErrorCode, char* Text) {
  CopyText(ErrorText(ErrorCode), Text);
  return 0;
}

// Both texts go in and come out. strnlen keeps the reading within MORVI2_TEXT_SIZE bytes even if
// no zero ends them. The caller's buffers are overwritten only after success, so a failed attempt
// leaves them as they were.
MORVI2_EXPORT int32_t MORVI2_USB_OpenDevice(int32_t USBIdx, char* ProductModel, char* SerialNumber) {
  Guard guard(Lock);
  if (ProductModel == nullptr || SerialNumber == nullptr) return kOutOfRange;
  std::string product(ProductModel, strnlen(ProductModel, MORVI2_TEXT_SIZE));
  std::string serial(SerialNumber, strnlen(SerialNumber, MORVI2_TEXT_SIZE));
  const int32_t r = Rack.Open(USBIdx, product, serial);
  if (r == 0) {
    Record("MORVI2_USB_OpenDevice", USBIdx, serial);
    CopyText(product, ProductModel);
    CopyText(serial, SerialNumber);
  }
  return r;
}

MORVI2_EXPORT int32_t MORVI2_USB_CloseDevice(int32_t USBIdx) {
  Guard guard(Lock);
  const int32_t r = Rack.Close(USBIdx);
  // Unlike in the setters, the line follows the action, because only the result of Rack.Close
  // tells whether it succeeded.
  if (r == 0) Record("MORVI2_USB_CloseDevice", USBIdx);
  return r;
}

MORVI2_EXPORT int32_t MORVI2_FWR_GetVersion(int32_t USBIdx, char* Text) {
  Guard guard(Lock);
  SimDriver* driver = nullptr;
  if (const int32_t r = Rack.Usable(USBIdx, driver); r != 0) return r;
  CopyText(driver->Firmware, Text);
  return 0;
}

// Count is the number of modules; the map indexes that MORVI2_FWR_GetModuleInfoByMapIdx accepts
// run from 0 to Count - 1. The unnamed byte is ignored.
MORVI2_EXPORT int32_t MORVI2_FWR_GetModuleMap(int32_t USBIdx, uint8_t, int32_t* Count) {
  Guard guard(Lock);
  SimDriver* driver = nullptr;
  if (const int32_t r = Rack.Usable(USBIdx, driver); r != 0) return r;
  if (Count != nullptr) *Count = static_cast<int32_t>(driver->Modules.size());
  return 0;
}

MORVI2_EXPORT int32_t MORVI2_FWR_GetModuleInfoByMapIdx(int32_t USBIdx, int32_t MapIdx, int32_t* Slot,
                                                       uint8_t* Flag1, uint8_t* Flag2, uint8_t* Flag3) {
  Guard guard(Lock);
  SimDriver* driver = nullptr;
  if (const int32_t r = Rack.Usable(USBIdx, driver); r != 0) return r;
  // MapIdx is a position in the module list and not a slot: the Slot returned here is what the
  // module operations take as their address. With 5 modules, 4 is the last valid index and 5 is
  // refused.
  if (MapIdx < 0 || MapIdx >= static_cast<int32_t>(driver->Modules.size())) return kOutOfRange;
  const SimModule& m = driver->Modules[MapIdx];
  if (Slot != nullptr) *Slot = m.Slot;
  if (Flag1 != nullptr) *Flag1 = m.Active ? 1 : 0;
  if (Flag2 != nullptr) *Flag2 = 0;
  if (Flag3 != nullptr) *Flag3 = 0;
  return 0;
}

// The type number alone decides the text, so neither Rack nor the lock is needed. An unknown type
// is not an error: it gives "Unknown module" and 0.
MORVI2_EXPORT int32_t MORVI2_COM_DecodeModuleType(int32_t ModuleType, char* Text) {
  switch (ModuleType) {
    case kTypeVCY:
      CopyText("VCY", Text);
      break;
    case kTypeVUX:
      CopyText("VUX", Text);
      break;
    case kTypeVUXD:
      CopyText("VUX-D", Text);
      break;
    case kTypeVLY:
      CopyText("VLY", Text);
      break;
    default:
      CopyText("Unknown module", Text);
  }
  return 0;
}

MORVI2_EXPORT int32_t MORVI2_COM_GetModuleType(int32_t USBIdx, int32_t Slot, uint8_t, int32_t* ModuleType) {
  Guard guard(Lock);
  SimModule* m = nullptr;
  // This lookup names no type, as the type is what the caller is asking for. The answer tells
  // which family of operations fits the slot.
  if (const int32_t r = Rack.Module(USBIdx, Slot, m); r != 0) return r;
  if (ModuleType != nullptr) *ModuleType = m->Type;
  return 0;
}

// LaserLocked and SoftLock are separate states: this one is steered by MORVI2_SIM_SetLaserLocked,
// the other by MORVI2_VCY_SetLaserSoftLock.
MORVI2_EXPORT int32_t MORVI2_VCY_GetLaserLocked(int32_t USBIdx, int32_t Slot, uint8_t* Locked) {
  Guard guard(Lock);
  SimModule* m = nullptr;
  if (const int32_t r = Controller(USBIdx, Slot, m); r != 0) return r;
  if (Locked != nullptr) *Locked = m->LaserLocked ? 1 : 0;
  return 0;
}

MORVI2_EXPORT int32_t MORVI2_VCY_GetLaserSoftLock(int32_t USBIdx, int32_t Slot, uint8_t* SoftLock) {
  Guard guard(Lock);
  SimModule* m = nullptr;
  if (const int32_t r = Controller(USBIdx, Slot, m); r != 0) return r;
  if (SoftLock != nullptr) *SoftLock = m->SoftLock ? 1 : 0;
  return 0;
}

// A value other than 0 locks. The journal keeps the byte as passed, while the getter answers 0 or
// 1. As Guard publishes on return, the lock turns the driver's lasers off in the bench at once.
MORVI2_EXPORT int32_t MORVI2_VCY_SetLaserSoftLock(int32_t USBIdx, int32_t Slot, uint8_t SoftLock) {
  Guard guard(Lock);
  SimModule* m = nullptr;
  if (const int32_t r = Controller(USBIdx, Slot, m); r != 0) return r;
  Record("MORVI2_VCY_SetLaserSoftLock", USBIdx, Slot, SoftLock);
  m->SoftLock = SoftLock != 0;
  return 0;
}

MORVI2_EXPORT int32_t MORVI2_VLY_GetIntensityFineStep(int32_t USBIdx, int32_t Slot, uint16_t* Intensity) {
  Guard guard(Lock);
  SimModule* m = nullptr;
  if (const int32_t r = Laser(USBIdx, Slot, m); r != 0) return r;
  if (Intensity != nullptr) *Intensity = m->Intensity;
  return 0;
}

MORVI2_EXPORT int32_t MORVI2_VLY_SetIntensityFineStep(int32_t USBIdx, int32_t Slot, uint16_t Intensity) {
  Guard guard(Lock);
  SimModule* m = nullptr;
  if (const int32_t r = Laser(USBIdx, Slot, m); r != 0) return r;
  // Intensity is in per mille, so 1000 is the full value and 1001 is refused.
  if (Intensity > 1000) return kOutOfRange;
  Record("MORVI2_VLY_SetIntensityFineStep", USBIdx, Slot, Intensity);
  m->Intensity = Intensity;
  return 0;
}

MORVI2_EXPORT int32_t MORVI2_VLY_GetPulseParameters(int32_t USBIdx, int32_t Slot, uint8_t* FreqMode,
                                                    uint8_t* Pulsed, uint8_t* Reserved) {
  Guard guard(Lock);
  SimModule* m = nullptr;
  if (const int32_t r = Laser(USBIdx, Slot, m); r != 0) return r;
  if (FreqMode != nullptr) *FreqMode = m->FreqMode;
  if (Pulsed != nullptr) *Pulsed = m->Pulsed;
  if (Reserved != nullptr) *Reserved = 0;
  return 0;
}

MORVI2_EXPORT int32_t MORVI2_VLY_SetPulseParameters(int32_t USBIdx, int32_t Slot, uint8_t FreqMode,
                                                    uint8_t Pulsed) {
  Guard guard(Lock);
  SimModule* m = nullptr;
  if (const int32_t r = Laser(USBIdx, Slot, m); r != 0) return r;
  // FreqMode takes 0 to 7. Pulsed is stored as 0 or 1, so a 5 is journalled as 5 and read back as
  // 1.
  if (FreqMode > 7) return kOutOfRange;
  Record("MORVI2_VLY_SetPulseParameters", USBIdx, Slot, FreqMode, Pulsed);
  m->FreqMode = FreqMode;
  m->Pulsed = Pulsed != 0 ? 1 : 0;
  return 0;
}

MORVI2_EXPORT int32_t MORVI2_VUX_DecodeFreqTrigMode(int32_t USBIdx, int32_t Slot, uint8_t TrigMode,
                                                    char* Text) {
  Guard guard(Lock);
  return DecodeFreqTrigMode(USBIdx, Slot, kTypeVUX, TrigMode, Text);
}

MORVI2_EXPORT int32_t MORVI2_VUXD_DecodeFreqTrigMode(int32_t USBIdx, int32_t Slot, uint8_t TrigMode,
                                                     char* Text) {
  Guard guard(Lock);
  return DecodeFreqTrigMode(USBIdx, Slot, kTypeVUXD, TrigMode, Text);
}

MORVI2_EXPORT int32_t MORVI2_VUX_GetFreqTrigMode(int32_t USBIdx, int32_t Slot, uint8_t* TrigMode) {
  Guard guard(Lock);
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(USBIdx, Slot, kTypeVUX, m); r != 0) return r;
  if (TrigMode != nullptr) *TrigMode = m->TrigMode;
  return 0;
}

MORVI2_EXPORT int32_t MORVI2_VUX_SetFreqTrigMode(int32_t USBIdx, int32_t Slot, uint8_t TrigMode) {
  Guard guard(Lock);
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(USBIdx, Slot, kTypeVUX, m); r != 0) return r;
  // SetTrigMode checks the range as well; the test stands here too so that a refused mode does not
  // reach the journal.
  if (TrigMode > 4) return kOutOfRange;
  Record("MORVI2_VUX_SetFreqTrigMode", USBIdx, Slot, TrigMode);
  // The VUX call has no synchronise flag, so 0 is passed and its external modes do not arm the
  // driver.
  return SetTrigMode(*Rack.Driver(USBIdx), *m, TrigMode, 0);
}

MORVI2_EXPORT int32_t MORVI2_VUXD_GetFreqTrigMode(int32_t USBIdx, int32_t Slot, uint8_t* TrigMode,
                                                  uint8_t* Synchronize) {
  Guard guard(Lock);
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(USBIdx, Slot, kTypeVUXD, m); r != 0) return r;
  if (TrigMode != nullptr) *TrigMode = m->TrigMode;
  if (Synchronize != nullptr) *Synchronize = m->SyncFlag;
  return 0;
}

MORVI2_EXPORT int32_t MORVI2_VUXD_SetFreqTrigMode(int32_t USBIdx, int32_t Slot, uint8_t TrigMode,
                                                  uint8_t Synchronize) {
  Guard guard(Lock);
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(USBIdx, Slot, kTypeVUXD, m); r != 0) return r;
  if (TrigMode > 4) return kOutOfRange;
  Record("MORVI2_VUXD_SetFreqTrigMode", USBIdx, Slot, TrigMode, Synchronize);
  // Rack.Driver's result is dereferenced without a test of its own, which relies on the Oscillator
  // lookup above having found a module of this driver.
  return SetTrigMode(*Rack.Driver(USBIdx), *m, TrigMode, Synchronize != 0 ? 1 : 0);
}

MORVI2_EXPORT int32_t MORVI2_VUX_GetTriggerLevel(int32_t USBIdx, int32_t Slot, int32_t* LevelMilliVolt) {
  Guard guard(Lock);
  return GetTriggerLevel(USBIdx, Slot, kTypeVUX, LevelMilliVolt);
}

MORVI2_EXPORT int32_t MORVI2_VUX_SetTriggerLevel(int32_t USBIdx, int32_t Slot, int32_t LevelMilliVolt) {
  Guard guard(Lock);
  return SetTriggerLevel(USBIdx, Slot, kTypeVUX, LevelMilliVolt, "MORVI2_VUX_SetTriggerLevel");
}

MORVI2_EXPORT int32_t MORVI2_VUXD_GetTriggerLevel(int32_t USBIdx, int32_t Slot, int32_t* LevelMilliVolt) {
  Guard guard(Lock);
  return GetTriggerLevel(USBIdx, Slot, kTypeVUXD, LevelMilliVolt);
}

MORVI2_EXPORT int32_t MORVI2_VUXD_SetTriggerLevel(int32_t USBIdx, int32_t Slot, int32_t LevelMilliVolt) {
  Guard guard(Lock);
  return SetTriggerLevel(USBIdx, Slot, kTypeVUXD, LevelMilliVolt, "MORVI2_VUXD_SetTriggerLevel");
}

MORVI2_EXPORT int32_t MORVI2_VUX_GetBurstValues(int32_t USBIdx, int32_t Slot, uint8_t* Divider,
                                                uint8_t* PreSync, uint8_t* MaskSync) {
  Guard guard(Lock);
  return GetBurst(USBIdx, Slot, kTypeVUX, Divider, PreSync, MaskSync);
}

MORVI2_EXPORT int32_t MORVI2_VUX_SetBurstValues(int32_t USBIdx, int32_t Slot, uint8_t Divider,
                                                uint8_t PreSync, uint8_t MaskSync) {
  Guard guard(Lock);
  return SetBurst(USBIdx, Slot, kTypeVUX, Divider, PreSync, MaskSync, "MORVI2_VUX_SetBurstValues");
}

MORVI2_EXPORT int32_t MORVI2_VUXD_GetBurstValues(int32_t USBIdx, int32_t Slot, uint16_t* Divider,
                                                 uint8_t* PreSync, uint8_t* MaskSync) {
  Guard guard(Lock);
  return GetBurst(USBIdx, Slot, kTypeVUXD, Divider, PreSync, MaskSync);
}

MORVI2_EXPORT int32_t MORVI2_VUXD_SetBurstValues(int32_t USBIdx, int32_t Slot, uint16_t Divider,
                                                 uint8_t PreSync, uint8_t MaskSync) {
  Guard guard(Lock);
  return SetBurst(USBIdx, Slot, kTypeVUXD, Divider, PreSync, MaskSync, "MORVI2_VUXD_SetBurstValues");
}

MORVI2_EXPORT int32_t MORVI2_VUX_SetBurstLengthArray(int32_t USBIdx, int32_t Slot, const uint32_t* Lengths) {
  Guard guard(Lock);
  return SetBurstLengths(USBIdx, Slot, kTypeVUX, Lengths, "MORVI2_VUX_SetBurstLengthArray");
}

MORVI2_EXPORT int32_t MORVI2_VUXD_SetBurstLengthArray(int32_t USBIdx, int32_t Slot, const uint32_t* Lengths) {
  Guard guard(Lock);
  return SetBurstLengths(USBIdx, Slot, kTypeVUXD, Lengths, "MORVI2_VUXD_SetBurstLengthArray");
}

MORVI2_EXPORT int32_t MORVI2_VUX_GetOutNSyncEnable(int32_t USBIdx, int32_t Slot, uint8_t* OutputMask,
                                                   uint8_t* SyncEnable, uint8_t* SyncInvert) {
  Guard guard(Lock);
  return GetOutputs(USBIdx, Slot, kTypeVUX, OutputMask, SyncEnable, SyncInvert);
}

MORVI2_EXPORT int32_t MORVI2_VUX_SetOutNSyncEnable(int32_t USBIdx, int32_t Slot, uint8_t OutputMask,
                                                   uint8_t SyncEnable, uint8_t SyncInvert) {
  Guard guard(Lock);
  return SetOutputs(USBIdx, Slot, kTypeVUX, OutputMask, SyncEnable, SyncInvert,
                    "MORVI2_VUX_SetOutNSyncEnable");
}

MORVI2_EXPORT int32_t MORVI2_VUXD_GetOutNSyncEnable(int32_t USBIdx, int32_t Slot, uint8_t* OutputMask,
                                                    uint8_t* SyncEnable, uint8_t* SyncInvert) {
  Guard guard(Lock);
  return GetOutputs(USBIdx, Slot, kTypeVUXD, OutputMask, SyncEnable, SyncInvert);
}

MORVI2_EXPORT int32_t MORVI2_VUXD_SetOutNSyncEnable(int32_t USBIdx, int32_t Slot, uint8_t OutputMask,
                                                    uint8_t SyncEnable, uint8_t SyncInvert) {
  Guard guard(Lock);
  return SetOutputs(USBIdx, Slot, kTypeVUXD, OutputMask, SyncEnable, SyncInvert,
                    "MORVI2_VUXD_SetOutNSyncEnable");
}

MORVI2_EXPORT int32_t MORVI2_VUX_SetAUXIOSequencerCtrl(int32_t USBIdx, int32_t Slot, uint8_t Enable,
                                                       uint8_t Control) {
  Guard guard(Lock);
  return SetAux(USBIdx, Slot, kTypeVUX, Enable, Control, "MORVI2_VUX_SetAUXIOSequencerCtrl");
}

MORVI2_EXPORT int32_t MORVI2_VUXD_SetAUXIOSequencerCtrl(int32_t USBIdx, int32_t Slot, uint8_t Enable,
                                                        uint8_t Control) {
  Guard guard(Lock);
  return SetAux(USBIdx, Slot, kTypeVUXD, Enable, Control, "MORVI2_VUXD_SetAUXIOSequencerCtrl");
}

MORVI2_EXPORT int32_t MORVI2_VUXD_GetSeqOutputInfos(int32_t USBIdx, int32_t Slot, int32_t Output,
                                                    uint8_t* Flag1, uint8_t* Flag2, uint8_t* Control,
                                                    uint8_t* Flag3, double* CoarseDelay, int32_t* FineDelay) {
  Guard guard(Lock);
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(USBIdx, Slot, kTypeVUXD, m); r != 0) return r;
  if (Output < 0 || Output >= MORVI2_OUTPUTS) return kOutOfRange;
  const SimSequencerOutput& out = m->Sequencer[Output];
  if (Flag1 != nullptr) *Flag1 = out.Flag1;
  if (Flag2 != nullptr) *Flag2 = out.Flag2;
  if (Control != nullptr) *Control = out.Control;
  if (Flag3 != nullptr) *Flag3 = out.Flag3;
  if (CoarseDelay != nullptr) *CoarseDelay = out.CoarseDelay;
  if (FineDelay != nullptr) *FineDelay = out.FineDelay;
  return 0;
}

// The flags come in another order than in the getter, and Flag3 has no parameter here, so it keeps
// its value.
MORVI2_EXPORT int32_t MORVI2_VUXD_SetSeqOutputInfos(int32_t USBIdx, int32_t Slot, int32_t Output,
                                                    uint8_t Flag1, uint8_t Control, uint8_t Flag2,
                                                    double CoarseDelay, uint8_t FineDelay) {
  Guard guard(Lock);
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(USBIdx, Slot, kTypeVUXD, m); r != 0) return r;
  // NaN and infinity are refused, since the coarse delay enters the delay that PublishLasers hands
  // to the bench.
  if (Output < 0 || Output >= MORVI2_OUTPUTS || !std::isfinite(CoarseDelay)) return kOutOfRange;
  Record("MORVI2_VUXD_SetSeqOutputInfos", USBIdx, Slot, Output, Flag1, Control, Flag2, CoarseDelay,
         FineDelay);
  SimSequencerOutput& out = m->Sequencer[Output];
  out.Flag1 = Flag1;
  out.Control = Control;
  out.Flag2 = Flag2;
  out.CoarseDelay = CoarseDelay;
  out.FineDelay = FineDelay;
  return 0;
}

MORVI2_EXPORT int32_t MORVI2_VUXD_SynchronizeNow(int32_t USBIdx, int32_t Slot) {
  Guard guard(Lock);
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(USBIdx, Slot, kTypeVUXD, m); r != 0) return r;
  // Modes 0 and 1 are the external ones; with an internal clock there is no trigger to synchronise
  // to.
  if (m->TrigMode > 1) return kNotExternal;
  Record("MORVI2_VUXD_SynchronizeNow", USBIdx, Slot);
  Rack.Arm(*Rack.Driver(USBIdx));
  return 0;
}

MORVI2_EXPORT int32_t MORVI2_VUXD_GetTrigSyncFreq(int32_t USBIdx, int32_t Slot, uint8_t* Synchronized,
                                                  uint32_t* FrequencyHz) {
  Guard guard(Lock);
  SimModule* m = nullptr;
  if (const int32_t r = Oscillator(USBIdx, Slot, kTypeVUXD, m); r != 0) return r;
  const SimDriver& driver = *Rack.Driver(USBIdx);
  if (Synchronized != nullptr) *Synchronized = Rack.Synchronized(driver, *m) ? 1 : 0;
  // The driver's TriggerHz, which MORVI2_SIM_SetTrigger changes. It is not divided by the burst
  // divider, and it is given whether or not the module is synchronised.
  if (FrequencyHz != nullptr) *FrequencyHz = driver.TriggerHz;
  return 0;
}

MORVI2_EXPORT int32_t MORVI2_SIM_LoadRack(const char* Path, char* Error, int32_t ErrorSize) {
  Guard guard(Lock);
  std::string error;
  // A null path and a failed load both end with -1. The reason is cut to ErrorSize - 1 characters
  // and terminated; with a null Error or a size of 0 it is dropped.
  if (Path != nullptr && Rack.Load(Path, error)) return 0;
  if (Path == nullptr) error = "no rack file named";
  if (Error != nullptr && ErrorSize > 0)
    std::snprintf(Error, static_cast<size_t>(ErrorSize), "%s", error.c_str());
  return -1;
}

MORVI2_EXPORT int32_t MORVI2_SIM_SetPlugged(int32_t USBIdx, int32_t Plugged) {
  Guard guard(Lock);
  return Rack.SetPlugged(USBIdx, Plugged != 0);
}

MORVI2_EXPORT int32_t MORVI2_SIM_SetTrigger(int32_t USBIdx, uint32_t FrequencyHz, int32_t SyncDelayMs) {
  Guard guard(Lock);
  // Fetched with Rack.Driver and not with Rack.Usable, as in the next three operations, so the
  // check that the maker's calls go through does not apply to them.
  SimDriver* driver = Rack.Driver(USBIdx);
  if (driver == nullptr) return kNoDevice;
  driver->TriggerHz = FrequencyHz;
  driver->SyncDelayMs = SyncDelayMs;
  // Without a trigger there is nothing to stay synchronised to.
  if (FrequencyHz == 0) driver->SyncArmedAt.reset();
  return 0;
}

MORVI2_EXPORT int32_t MORVI2_SIM_SetLaserLocked(int32_t USBIdx, int32_t Locked) {
  Guard guard(Lock);
  SimDriver* driver = Rack.Driver(USBIdx);
  if (driver == nullptr) return kNoDevice;
  for (SimModule& m : driver->Modules) {
    if (m.Type == kTypeVCY) m.LaserLocked = Locked != 0;
  }
  return 0;
}

// Sets the same field as MORVI2_VLY_SetPulseParameters, but writes no journal line. A slot that
// holds no VLY answers kNoModule.
MORVI2_EXPORT int32_t MORVI2_SIM_SetPulsed(int32_t USBIdx, int32_t Slot, int32_t Pulsed) {
  Guard guard(Lock);
  SimDriver* driver = Rack.Driver(USBIdx);
  if (driver == nullptr) return kNoDevice;
  for (SimModule& m : driver->Modules) {
    if (m.Slot == Slot && m.Type == kTypeVLY) {
      m.Pulsed = Pulsed != 0 ? 1 : 0;
      return 0;
    }
  }
  return kNoModule;
}

MORVI2_EXPORT int32_t MORVI2_SIM_OpenCount(int32_t USBIdx) {
  Guard guard(Lock);
  const SimDriver* driver = Rack.Driver(USBIdx);
  return driver != nullptr ? driver->OpenCount : 0;
}

// Meant for two calls: with a null Buffer it returns the needed size, terminating zero included,
// and the second call passes a buffer of at least that size. A journal of 10 characters needs 11.
// Calls in between can lengthen the journal; a buffer that has become too short is refused with -1
// and nothing is written.
MORVI2_EXPORT int32_t MORVI2_SIM_GetJournal(char* Buffer, int32_t* Length) {
  Guard guard(Lock);
  if (Length == nullptr) return -1;
  const std::string journal = Rack.Journal();
  const auto needed = static_cast<int32_t>(journal.size() + 1);
  if (Buffer == nullptr) {
    *Length = needed;
    return 0;
  }
  if (*Length < needed) return -1;
  std::memcpy(Buffer, journal.c_str(), journal.size() + 1);
  *Length = needed;
  return 0;
}

MORVI2_EXPORT void MORVI2_SIM_ClearJournal() {
  Guard guard(Lock);
  Rack.ClearJournal();
}
