#pragma once
// The binding of the maker's laser-driver library: which library is loaded, whether it is usable,
// and thin wrappers that convert texts, choose between the two oscillator variants and apply the
// plug-in's own range checks. The wrappers keep no state; callers serialise calls per device.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/DynamicLibrary.h"
#include "plugins/laser/Morvi2Api.h"

namespace morvi {

// Codes the binding produces itself.
inline constexpr int32_t kVuxCalledForVuxd = -9011;
inline constexpr int32_t kVuxdCalledForVux = -9019;
inline constexpr int32_t kSequencerOutputRange = -9910;
inline constexpr int32_t kVuxBurstDividerRange = -5009;
// The library's code for "no laser driver here"; an open that fails with it is not remembered.
inline constexpr int32_t kNoDeviceAtIndex = -9003;
// The library's code of a lost USB connection.
inline constexpr int32_t kConnectionLost = -3210;

// Module types as the library reports them.
inline constexpr int32_t kModuleVCY = 64;
inline constexpr int32_t kModuleVUX = 80;
inline constexpr int32_t kModuleVUXD = 81;
inline constexpr int32_t kModuleVLY = 112;

// The oldest library version that the plug-in works with; versions compare number by number.
bool LibraryVersionUpToDate(std::string_view version);

// Where the library comes from.
struct TLibraryChoice {
  // Absolute path of the simulated rack's file; empty for the maker's library.
  std::filesystem::path SimulatedRack;
  // The folder of our simulated laser-driver library (the plug-in's own folder).
  std::filesystem::path SimulationFolder;
  // The host's command line asks for the maker's internal variant.
  bool Internal = false;
};

// The choice for this process: the environment variable VESKARON_MORVI2_SIM names the simulated
// rack's file; the switch "dv_internal" (after "-" or "/", any case) asks for the internal variant.
TLibraryChoice ChooseLibrary(const std::filesystem::path& pluginFolder);

class Morvi2Library {
 public:
  Morvi2Library();
  ~Morvi2Library();
  Morvi2Library(const Morvi2Library&) = delete;
  Morvi2Library& operator=(const Morvi2Library&) = delete;

  // Loads and binds the library; failures leave it unusable and are written to standard error.
  void Load(const TLibraryChoice& choice);
  void Unload();

  bool Usable() const { return FUsable; }
  bool Internal() const { return FInternal; }
  bool Simulated() const { return FSimulated; }
  // Entries bound while the library was still usable.
  int32_t BoundCount() const { return FCount; }
  const std::string& LastError() const { return FLastError; }
  // The line the plug-in logs when the simulated library stands in.
  std::string SimulationNote() const;

  // The text of one of the library's codes; the binding's last error while it is unusable.
  std::string ErrorText(int32_t code) const;

  int32_t LIB_GetVersion(std::string& version) const;
  int32_t LIB_GetLibUSBVersion(std::string& version) const;
  int32_t USB_OpenDevice(int32_t usb, std::string& productModel, std::string& serialNumber) const;
  int32_t USB_CloseDevice(int32_t usb) const;
  int32_t FWR_GetVersion(int32_t usb, std::string& version) const;
  int32_t FWR_GetModuleMap(int32_t usb, int32_t& count) const;
  int32_t FWR_GetModuleInfoByMapIdx(int32_t usb, int32_t mapIdx, int32_t& slot, bool& flag1, bool& flag2,
                                    bool& flag3) const;
  int32_t COM_DecodeModuleType(int32_t type, std::string& name) const;
  int32_t COM_GetModuleType(int32_t usb, int32_t slot, int32_t& type) const;

  int32_t VCY_GetLaserLocked(int32_t usb, int32_t slot, bool& locked) const;
  int32_t VCY_GetLaserSoftLock(int32_t usb, int32_t slot, bool& softLock) const;
  int32_t VCY_SetLaserSoftLock(int32_t usb, int32_t slot, bool softLock) const;

  int32_t VLY_GetIntensityFineStep(int32_t usb, int32_t slot, uint16_t& intensity) const;
  int32_t VLY_SetIntensityFineStep(int32_t usb, int32_t slot, uint16_t intensity) const;
  int32_t VLY_GetPulseParameters(int32_t usb, int32_t slot, uint8_t& freqMode, bool& pulsed) const;
  int32_t VLY_SetPulseParameters(int32_t usb, int32_t slot, uint8_t freqMode, bool pulsed) const;

  // Oscillator operations named for the VUX call the VUXD variant on a VUXD, except the trigger
  // mode, which the VUXD keeps apart (kVuxCalledForVuxd).
  int32_t VUX_DecodeFreqTrigMode(int32_t usb, int32_t slot, uint8_t trigMode, std::string& text) const;
  int32_t VUX_GetFreqTrigMode(int32_t usb, int32_t slot, uint8_t& trigMode) const;
  int32_t VUX_SetFreqTrigMode(int32_t usb, int32_t slot, uint8_t trigMode) const;
  int32_t VUX_GetTriggerLevel(int32_t usb, int32_t slot, int32_t& milliVolt) const;
  int32_t VUX_SetTriggerLevel(int32_t usb, int32_t slot, int32_t milliVolt) const;
  int32_t VUX_GetBurstValues(int32_t usb, int32_t slot, uint16_t& divider, uint8_t& preSync,
                             uint8_t& maskSync) const;
  int32_t VUX_SetBurstValues(int32_t usb, int32_t slot, uint16_t divider, uint8_t preSync,
                             uint8_t maskSync) const;
  int32_t VUX_SetBurstLengthArray(int32_t usb, int32_t slot, const uint32_t (&lengths)[MORVI2_OUTPUTS]) const;
  int32_t VUX_GetOutNSyncEnable(int32_t usb, int32_t slot, uint8_t& mask, bool& syncEnable,
                                bool& syncInvert) const;
  int32_t VUX_SetOutNSyncEnable(int32_t usb, int32_t slot, uint8_t mask, bool syncEnable,
                                bool syncInvert) const;
  int32_t VUX_SetAUXIOSequencerCtrl(int32_t usb, int32_t slot, bool enable, uint8_t control) const;

  // Operations of the VUXD only (kVuxdCalledForVux on a VUX).
  int32_t VUXD_GetFreqTrigMode(int32_t usb, int32_t slot, uint8_t& trigMode, bool& synchronize) const;
  int32_t VUXD_SetFreqTrigMode(int32_t usb, int32_t slot, uint8_t trigMode, bool synchronize) const;
  // Sequencer outputs are numbered 1..8 here (kSequencerOutputRange otherwise).
  int32_t VUXD_GetSeqOutputInfos(int32_t usb, int32_t slot, int32_t output, bool& flag1, bool& flag2,
                                 uint8_t& control, bool& flag3, double& coarseDelay,
                                 int32_t& fineDelay) const;
  int32_t VUXD_SetSeqOutputInfos(int32_t usb, int32_t slot, int32_t output, bool flag1, uint8_t control,
                                 bool flag2, double coarseDelay, int32_t fineDelay) const;
  int32_t VUXD_SynchronizeNow(int32_t usb, int32_t slot) const;
  int32_t VUXD_GetTrigSyncFreq(int32_t usb, int32_t slot, bool& synchronized, uint32_t& frequencyHz) const;

 private:
  struct TEntries;
  // Reads the slot's module type; refuses the variant `refused`, writing the debugger text.
  int32_t RefuseVariant(int32_t usb, int32_t slot, const char* operation, int32_t refused) const;
  void Fail(std::string text);
  // Calls the VUX or the VUX-D variant of an operation, as the slot's module type says.
  template <typename Vux, typename Vuxd, typename... Args>
  int32_t Oscillator(int32_t usb, int32_t slot, Vux* vux, Vuxd* vuxd, Args... args) const {
    int32_t type = 0;
    if (const int32_t r = COM_GetModuleType(usb, slot, type); r != 0) return r;
    return type == kModuleVUXD ? vuxd(usb, slot, args...) : vux(usb, slot, args...);
  }

  std::unique_ptr<vsk::DynamicLibrary> FLibrary;
  std::unique_ptr<TEntries> FEntries;
  std::string FFileName;
  std::filesystem::path FSimulatedRack;
  bool FUsable = false;
  bool FInternal = false;
  bool FSimulated = false;
  int32_t FCount = 0;
  std::string FLastError;
};

// Writes one line where a developer watching the process sees it (standard error).
void DebugOutput(std::string_view line);

}  // namespace morvi
