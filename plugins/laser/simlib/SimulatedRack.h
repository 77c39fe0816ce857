#pragma once
// A rack of simulated laser drivers: controller, oscillator and laser modules with the state the
// maker's library reads and writes, loaded from a rack file and steered by tests. Not thread-safe;
// the library's exports serialise every call.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace morvi::sim {

// The simulated library's codes.
inline constexpr int32_t kNoDevice = -9003;
inline constexpr int32_t kAlreadyOpen = -9005;
inline constexpr int32_t kNotOpen = -9006;
inline constexpr int32_t kConnectionLost = -3210;
inline constexpr int32_t kNoModule = -9101;
inline constexpr int32_t kWrongModule = -9102;
inline constexpr int32_t kOutOfRange = -9103;
inline constexpr int32_t kNotExternal = -9104;
inline constexpr int32_t kNoVersion = -9901;

inline constexpr int32_t kTypeVCY = 64;
inline constexpr int32_t kTypeVUX = 80;
inline constexpr int32_t kTypeVUXD = 81;
inline constexpr int32_t kTypeVLY = 112;

struct SimSequencerOutput {
  uint8_t Flag1 = 0, Flag2 = 0, Control = 0, Flag3 = 0;
  double CoarseDelay = 0;
  int32_t FineDelay = 0;
};

struct SimModule {
  int32_t Slot = 0;
  int32_t Type = 0;
  bool Active = true;
  // controller
  bool LaserLocked = false;
  bool SoftLock = false;
  // laser module
  uint16_t Intensity = 0;
  uint8_t FreqMode = 0;
  uint8_t Pulsed = 0;
  // oscillator
  std::array<double, 3> BaseClockMHz{80, 40, 20};
  uint8_t TrigMode = 2;
  uint8_t SyncFlag = 0;
  int32_t TriggerLevel = 0;
  uint16_t Divider = 1;
  uint8_t PreSync = 0;
  uint8_t MaskSync = 1;
  // The sequencer's steps: output n starts a step of BurstLengths[n] pulses, which the outputs up
  // to the next step's share; at power-on one step of all outputs.
  std::array<uint32_t, 8> BurstLengths{1, 0, 0, 0, 0, 0, 0, 0};
  uint8_t OutputMask = 0;
  uint8_t SyncEnable = 1;
  uint8_t SyncInvert = 1;
  uint8_t AuxEnable = 0;
  uint8_t AuxControl = 0;
  std::array<SimSequencerOutput, 8> Sequencer{};
};

struct SimDriver {
  int32_t USBIdx = 0;
  std::string Serial;
  std::string Product = "Morvi II";
  std::string Firmware = "2.0.0";
  bool Shared = false;
  bool Plugged = true;
  int32_t OpenCount = 0;
  uint32_t TriggerHz = 0;
  int32_t SyncDelayMs = 0;  // -1: never synchronised
  std::optional<std::chrono::steady_clock::time_point> SyncArmedAt;
  std::vector<SimModule> Modules;
};

class SimulatedRack {
 public:
  // Reads a rack file; on an error the rack is left as it was and `error` tells why.
  bool Load(const std::string& path, std::string& error);

  std::string LibVersion = "1.1.40.0";
  std::optional<std::string> USBVersion = std::string("1.0.26");

  // The driver at a USB index, or null.
  SimDriver* Driver(int32_t usb);
  // The driver at a USB index that a call may use: plugged in and open.
  int32_t Usable(int32_t usb, SimDriver*& driver);
  // The module in `slot` of a usable driver, which must have one of the types (0: any).
  int32_t Module(int32_t usb, int32_t slot, SimModule*& module, int32_t type = 0, int32_t otherType = 0);

  int32_t Open(int32_t usb, std::string& product, std::string& serial);
  int32_t Close(int32_t usb);
  int32_t SetPlugged(int32_t usb, bool plugged);

  // Arms synchronisation of an oscillator in an external trigger mode (no-op when armed).
  void Arm(SimDriver& driver);
  bool Synchronized(const SimDriver& driver, const SimModule& oscillator) const;

  void Record(std::string line);
  std::string Journal() const;
  void ClearJournal() { FJournal.clear(); }

 private:
  std::vector<SimDriver> FDrivers;
  std::deque<std::string> FJournal;
};

std::string ErrorText(int32_t code);

}  // namespace morvi::sim
