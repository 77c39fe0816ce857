/*
 * Binds the entries of a Morvi2 shared library at run time and wraps them in methods that take
 * UTF-8 strings, bools and references where the library has text buffers, byte flags and pointers.
 * ChooseLibrary picks the library, Load opens it, fills the TEntries table and checks the result,
 * and a failure leaves a text in FLastError for ErrorText. The wrappers use FEntries without a
 * check, so they may run only after a Load that left the object usable. They return 0 or an error
 * code, and the oscillator wrappers depend on whether the slot holds a VUX or a VUXD module.
 */
#include "plugins/laser/Morvi2Library.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/Cp1252.h"
#include "plugins/laser/simlib/Morvi2Simulation.h"

namespace morvi {

namespace {

// Load opens this one and the internal one by bare name through OpenSystem, but the simulated one
// by its full path in the plug-in folder.
constexpr char kMakersLibrary[] = "Morvi2_Lib.so";
constexpr char kInternalLibrary[] = "Morvi2_intLib.so";
constexpr char kSimulatedLibrary[] = "Morvi2_SimLib.so";
// The variable's value is the path of the rack file; Load refuses a path that is not absolute.
constexpr char kSimulationVariable[] = "VESKARON_MORVI2_SIM";

// One zero-filled text buffer per call, as the library expects.
struct TText {
  char Data[MORVI2_TEXT_SIZE] = {};
  TText() = default;
  // Text for the library must pass through here, since its buffers hold code page 1252 and the
  // plug-in's strings are UTF-8.
  explicit TText(std::string_view utf8) { vsk::Utf8ToCp1252Array(utf8, Data, sizeof Data); }
  std::string Utf8() const { return vsk::Cp1252ArrayToUtf8(Data, sizeof Data); }
};

// Calls an entry that fills one text buffer and hands the text on in UTF-8.
template <typename Call>
int32_t ReadText(std::string& utf8, Call call) {
  // The string is overwritten even when the call fails, so callers must look at the code before
  // they trust the text. Because the buffer starts zero-filled, an entry that writes nothing gives
  // an empty string.
  TText text;
  const int32_t r = call(text.Data);
  utf8 = text.Utf8();
  return r;
}

// The result is a view into the argument and must not outlive the text it was cut from. Text made
// only of blanks gives an empty view.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The library has no USB-layer version read before its first releases; that is not a fault.
int32_t UnknownLibUSBVersion(char* Text) {
  // Returning 0 with a text lets Load's check of this entry pass when the library does not export
  // it.
  std::snprintf(Text, MORVI2_TEXT_SIZE, "0x0");
  return 0;
}

}  // namespace

// The pointer types are taken from the library header's declarations, so a changed signature there
// shows up as a compile error at the wrapper that calls it. A pointer stays null until Load has
// filled it from Table.
struct Morvi2Library::TEntries {
  decltype(&MORVI2_LIB_GetVersion) LIB_GetVersion = nullptr;
  decltype(&MORVI2_LIB_GetLibUSBVersion) LIB_GetLibUSBVersion = nullptr;
  decltype(&MORVI2_LIB_DecodeError) LIB_DecodeError = nullptr;
  decltype(&MORVI2_USB_OpenDevice) USB_OpenDevice = nullptr;
  decltype(&MORVI2_USB_CloseDevice) USB_CloseDevice = nullptr;
  decltype(&MORVI2_FWR_GetVersion) FWR_GetVersion = nullptr;
  decltype(&MORVI2_FWR_GetModuleMap) FWR_GetModuleMap = nullptr;
  decltype(&MORVI2_FWR_GetModuleInfoByMapIdx) FWR_GetModuleInfoByMapIdx = nullptr;
  decltype(&MORVI2_COM_DecodeModuleType) COM_DecodeModuleType = nullptr;
  decltype(&MORVI2_COM_GetModuleType) COM_GetModuleType = nullptr;
  decltype(&MORVI2_VCY_GetLaserLocked) VCY_GetLaserLocked = nullptr;
  decltype(&MORVI2_VCY_GetLaserSoftLock) VCY_GetLaserSoftLock = nullptr;
  decltype(&MORVI2_VCY_SetLaserSoftLock) VCY_SetLaserSoftLock = nullptr;
  decltype(&MORVI2_VLY_GetIntensityFineStep) VLY_GetIntensityFineStep = nullptr;
  decltype(&MORVI2_VLY_SetIntensityFineStep) VLY_SetIntensityFineStep = nullptr;
  decltype(&MORVI2_VLY_GetPulseParameters) VLY_GetPulseParameters = nullptr;
  decltype(&MORVI2_VLY_SetPulseParameters) VLY_SetPulseParameters = nullptr;
  decltype(&MORVI2_VUX_DecodeFreqTrigMode) VUX_DecodeFreqTrigMode = nullptr;
  decltype(&MORVI2_VUXD_DecodeFreqTrigMode) VUXD_DecodeFreqTrigMode = nullptr;
  decltype(&MORVI2_VUX_GetFreqTrigMode) VUX_GetFreqTrigMode = nullptr;
  decltype(&MORVI2_VUX_SetFreqTrigMode) VUX_SetFreqTrigMode = nullptr;
  decltype(&MORVI2_VUXD_GetFreqTrigMode) VUXD_GetFreqTrigMode = nullptr;
  decltype(&MORVI2_VUXD_SetFreqTrigMode) VUXD_SetFreqTrigMode = nullptr;
  decltype(&MORVI2_VUX_GetTriggerLevel) VUX_GetTriggerLevel = nullptr;
  decltype(&MORVI2_VUX_SetTriggerLevel) VUX_SetTriggerLevel = nullptr;
  decltype(&MORVI2_VUXD_GetTriggerLevel) VUXD_GetTriggerLevel = nullptr;
  decltype(&MORVI2_VUXD_SetTriggerLevel) VUXD_SetTriggerLevel = nullptr;
  decltype(&MORVI2_VUX_GetBurstValues) VUX_GetBurstValues = nullptr;
  decltype(&MORVI2_VUX_SetBurstValues) VUX_SetBurstValues = nullptr;
  decltype(&MORVI2_VUXD_GetBurstValues) VUXD_GetBurstValues = nullptr;
  decltype(&MORVI2_VUXD_SetBurstValues) VUXD_SetBurstValues = nullptr;
  decltype(&MORVI2_VUX_SetBurstLengthArray) VUX_SetBurstLengthArray = nullptr;
  decltype(&MORVI2_VUXD_SetBurstLengthArray) VUXD_SetBurstLengthArray = nullptr;
  decltype(&MORVI2_VUX_GetOutNSyncEnable) VUX_GetOutNSyncEnable = nullptr;
  decltype(&MORVI2_VUX_SetOutNSyncEnable) VUX_SetOutNSyncEnable = nullptr;
  decltype(&MORVI2_VUXD_GetOutNSyncEnable) VUXD_GetOutNSyncEnable = nullptr;
  decltype(&MORVI2_VUXD_SetOutNSyncEnable) VUXD_SetOutNSyncEnable = nullptr;
  decltype(&MORVI2_VUX_SetAUXIOSequencerCtrl) VUX_SetAUXIOSequencerCtrl = nullptr;
  decltype(&MORVI2_VUXD_SetAUXIOSequencerCtrl) VUXD_SetAUXIOSequencerCtrl = nullptr;
  decltype(&MORVI2_VUXD_GetSeqOutputInfos) VUXD_GetSeqOutputInfos = nullptr;
  decltype(&MORVI2_VUXD_SetSeqOutputInfos) VUXD_SetSeqOutputInfos = nullptr;
  decltype(&MORVI2_VUXD_SynchronizeNow) VUXD_SynchronizeNow = nullptr;
  decltype(&MORVI2_VUXD_GetTrigSyncFreq) VUXD_GetTrigSyncFreq = nullptr;

  // One row of the binding table; an entry with a replacement is optional.
  struct TRow {
    const char* Name;
    void** Slot;
    void* Replacement;
  };
  // Fn is deduced from both the slot and the replacement, so a replacement whose signature differs
  // from the entry's does not compile.
  template <typename Fn>
  static TRow Row(const char* name, Fn*& slot, Fn* replacement = nullptr) {
    // The casts bring pointers of different function types to one form, which lets a single loop
    // in Load fill them all.
    return TRow{name, reinterpret_cast<void**>(&slot), reinterpret_cast<void*>(replacement)};
  }

  // The rows hold the addresses of this object's own members, so they are valid only while it
  // lives. The order matters for the error text: Load counts the symbols found before the first
  // required one that is missing. A new entry needs both a member above and a row here; without
  // the row its pointer stays null.
  std::vector<TRow> Table() {
    return {
        Row("MORVI2_LIB_GetVersion", LIB_GetVersion),
        Row("MORVI2_LIB_GetLibUSBVersion", LIB_GetLibUSBVersion, &UnknownLibUSBVersion),
        Row("MORVI2_LIB_DecodeError", LIB_DecodeError),
        Row("MORVI2_USB_OpenDevice", USB_OpenDevice),
        Row("MORVI2_USB_CloseDevice", USB_CloseDevice),
        Row("MORVI2_FWR_GetVersion", FWR_GetVersion),
        Row("MORVI2_FWR_GetModuleMap", FWR_GetModuleMap),
        Row("MORVI2_FWR_GetModuleInfoByMapIdx", FWR_GetModuleInfoByMapIdx),
        Row("MORVI2_COM_DecodeModuleType", COM_DecodeModuleType),
        Row("MORVI2_COM_GetModuleType", COM_GetModuleType),
        Row("MORVI2_VCY_GetLaserLocked", VCY_GetLaserLocked),
        Row("MORVI2_VCY_GetLaserSoftLock", VCY_GetLaserSoftLock),
        Row("MORVI2_VCY_SetLaserSoftLock", VCY_SetLaserSoftLock),
        Row("MORVI2_VLY_GetIntensityFineStep", VLY_GetIntensityFineStep),
        Row("MORVI2_VLY_SetIntensityFineStep", VLY_SetIntensityFineStep),
        Row("MORVI2_VLY_GetPulseParameters", VLY_GetPulseParameters),
        Row("MORVI2_VLY_SetPulseParameters", VLY_SetPulseParameters),
        Row("MORVI2_VUX_DecodeFreqTrigMode", VUX_DecodeFreqTrigMode),
        Row("MORVI2_VUXD_DecodeFreqTrigMode", VUXD_DecodeFreqTrigMode),
        Row("MORVI2_VUX_GetFreqTrigMode", VUX_GetFreqTrigMode),
        Row("MORVI2_VUX_SetFreqTrigMode", VUX_SetFreqTrigMode),
        Row("MORVI2_VUXD_GetFreqTrigMode", VUXD_GetFreqTrigMode),
        Row("MORVI2_VUXD_SetFreqTrigMode", VUXD_SetFreqTrigMode),
        Row("MORVI2_VUX_GetTriggerLevel", VUX_GetTriggerLevel),
        Row("MORVI2_VUX_SetTriggerLevel", VUX_SetTriggerLevel),
        Row("MORVI2_VUXD_GetTriggerLevel", VUXD_GetTriggerLevel),
        Row("MORVI2_VUXD_SetTriggerLevel", VUXD_SetTriggerLevel),
        Row("MORVI2_VUX_GetBurstValues", VUX_GetBurstValues),
        Row("MORVI2_VUX_SetBurstValues", VUX_SetBurstValues),
        Row("MORVI2_VUXD_GetBurstValues", VUXD_GetBurstValues),
        Row("MORVI2_VUXD_SetBurstValues", VUXD_SetBurstValues),
        Row("MORVI2_VUX_SetBurstLengthArray", VUX_SetBurstLengthArray),
        Row("MORVI2_VUXD_SetBurstLengthArray", VUXD_SetBurstLengthArray),
        Row("MORVI2_VUX_GetOutNSyncEnable", VUX_GetOutNSyncEnable),
        Row("MORVI2_VUX_SetOutNSyncEnable", VUX_SetOutNSyncEnable),
        Row("MORVI2_VUXD_GetOutNSyncEnable", VUXD_GetOutNSyncEnable),
        Row("MORVI2_VUXD_SetOutNSyncEnable", VUXD_SetOutNSyncEnable),
        Row("MORVI2_VUX_SetAUXIOSequencerCtrl", VUX_SetAUXIOSequencerCtrl),
        Row("MORVI2_VUXD_SetAUXIOSequencerCtrl", VUXD_SetAUXIOSequencerCtrl),
        Row("MORVI2_VUXD_GetSeqOutputInfos", VUXD_GetSeqOutputInfos),
        Row("MORVI2_VUXD_SetSeqOutputInfos", VUXD_SetSeqOutputInfos),
        Row("MORVI2_VUXD_SynchronizeNow", VUXD_SynchronizeNow),
        Row("MORVI2_VUXD_GetTrigSyncFreq", VUXD_GetTrigSyncFreq),
    };
  }
};

// Compares number by number, not as text. "1.2" passes, because 2 beats the 1 of the minimum and
// the rest no longer counts; "1.1.4" fails, because 4 is below 32, though as text it would sort
// after it.
bool LibraryVersionUpToDate(std::string_view version) {
  // The number parts of the text, up to the first part that does not begin with a digit.
  constexpr uint64_t kMinimum[] = {1, 1, 32};
  std::vector<uint64_t> parts;
  std::string_view rest = Trim(version);
  while (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front()))) {
    uint64_t value = 0;
    while (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front()))) {
      // Capping at UINT32_MAX keeps a long run of digits from overflowing: the next step is at
      // most ten times that value plus 9, which fits easily in 64 bits.
      value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(rest.front() - '0'), UINT32_MAX);
      rest.remove_prefix(1);
    }
    parts.push_back(value);
    // Any character but a dot ends the scan, so "1.1.32b" still yields 1, 1, 32.
    if (rest.empty() || rest.front() != '.') break;
    rest.remove_prefix(1);
  }
  // Empty text, or text that starts with a letter such as "v1.2", has no number parts and counts
  // as too old.
  if (parts.empty()) return false;
  for (size_t i = 0; i < std::size(kMinimum); ++i) {
    // A missing part counts as 0, so "1.1" is read as 1.1.0 and fails against 32.
    const uint64_t part = i < parts.size() ? parts[i] : 0;
    if (part != kMinimum[i]) return part > kMinimum[i];
  }
  // Reached when the first three parts equal the minimum; a fourth part is never looked at.
  return true;
}

// Only gathers the wishes and opens nothing. Both the simulation and the internal library may be
// asked for at once; Load looks at the rack first, so the simulation then wins.
TLibraryChoice ChooseLibrary(const std::filesystem::path& pluginFolder) {
  TLibraryChoice choice;
  // A variable that is set but empty counts as not set, because Load takes an empty SimulatedRack
  // to mean no simulation.
  if (const char* rack = std::getenv(kSimulationVariable); rack != nullptr && *rack != '\0') {
    choice.SimulatedRack = rack;
    choice.SimulationFolder = pluginFolder;
  }
  choice.Internal = vsk::FindCmdLineSwitch(vsk::CommandLineArguments(), "dv_internal");
  return choice;
}

// The line end is added before writing so that the whole line goes out in one call and output from
// other threads does not land between the two.
void DebugOutput(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// Leaves the library open and the entries bound; only the flag and the text change. A later call
// replaces an earlier text, so Load's checks are chained to stop at the first failure.
void Morvi2Library::Fail(std::string text) {
  FUsable = false;
  FLastError = std::move(text);
}

// Can be called again to change the library. The order is fixed: open, bind the entries, load the
// simulated rack, then ask for the versions, each step only if the ones before it succeeded.
void Morvi2Library::Load(const TLibraryChoice& choice) {
  Unload();
  // Must follow Unload, which clears the flag. From here on it is true until a step fails.
  FUsable = true;
  FInternal = false;
  FSimulated = false;
  FCount = 0;
  std::string error;

  // With a simulation chosen, no real library is tried when the simulated one cannot be opened, so
  // a test run cannot end up driving real lasers.
  if (!choice.SimulatedRack.empty()) {
    FSimulated = true;
    FSimulatedRack = choice.SimulatedRack;
    FFileName = kSimulatedLibrary;
    FLibrary = vsk::DynamicLibrary::Open(choice.SimulationFolder / kSimulatedLibrary, &error);
  } else {
    if (choice.Internal) {
      // If the internal library cannot be opened, FLibrary stays null and the next step falls back
      // to the maker's library; FInternal then stays false and FFileName is replaced.
      FLibrary = vsk::DynamicLibrary::OpenSystem(kInternalLibrary, &error);
      FInternal = FLibrary != nullptr;
      FFileName = kInternalLibrary;
    }
    if (FLibrary == nullptr) {
      FFileName = kMakersLibrary;
      FLibrary = vsk::DynamicLibrary::OpenSystem(kMakersLibrary, &error);
    }
  }

  if (FLibrary == nullptr) {
    Fail("Library " + FFileName + " not found!");
  } else {
    // The table exists only once a library is open, which is why ErrorText tests it for null.
    FEntries = std::make_unique<TEntries>();
    for (const TEntries::TRow& row : FEntries->Table()) {
      void* address = FLibrary->Symbol(row.Name);
      if (address != nullptr) {
        // Counts only symbols found before the first required one that is missing; replaced
        // entries are left out. If the third row's symbol is missing and the two before it were
        // found, the count is 2. The loop still runs on, so every slot gets an address or null.
        if (FUsable) ++FCount;
      } else if (row.Replacement != nullptr) {
        address = row.Replacement;
      } else {
        FUsable = false;
      }
      *row.Slot = address;
    }
    char count[8];
    std::snprintf(count, sizeof count, "%3d", static_cast<int>(FCount));
    // Set even when every entry was found, since ErrorText shows it only while the library is
    // unusable. It is thus the text for a missing entry, and the checks below replace it through
    // Fail.
    FLastError = std::string("*  Error after ") + count + " DLL-functions!  *";

    if (FUsable && FSimulated) {
      // Looked up apart from the table, where a missing required name would make a real library
      // unusable as well.
      const auto loadRack = reinterpret_cast<TMORVI2_SIM_LoadRack>(FLibrary->Symbol("MORVI2_SIM_LoadRack"));
      char rackError[512] = {};
      // A relative path would depend on the host process's current directory.
      if (!FSimulatedRack.is_absolute()) {
        Fail("Simulated laser-driver rack file must be named by an absolute path: " +
             FSimulatedRack.string());
      } else if (loadRack == nullptr) {
        Fail("Library " + FFileName + " cannot load a simulated rack!");
      } else if (loadRack(FSimulatedRack.c_str(), rackError, sizeof rackError) != 0) {
        Fail("Simulated laser-driver rack " + vsk::Cp1252ArrayToUtf8(rackError, sizeof rackError));
      }
    }
    // The wrappers called here need every required entry bound, which FUsable guarantees at this
    // point.
    if (FUsable) {
      std::string version;
      // A version that cannot be read is reported in the same way as one that is too old.
      if (LIB_GetVersion(version) != 0 || !LibraryVersionUpToDate(version)) {
        // The next call uses the string only as a place to write; its return code alone decides.
        Fail("Library " + FFileName + " not up-to-date!");
      } else if (LIB_GetLibUSBVersion(version) != 0) {
        Fail("USB-wrapper SVN-version unknown!");
      }
    }
  }

  // Every failure above ends here, so the cause reaches the error stream even if the host never
  // asks for ErrorText.
  if (!FUsable) {
    DebugOutput("   *************************************");
    DebugOutput("   *  Error on Import Morvi2 Library!  *");
    DebugOutput("   *************************************");
    DebugOutput("   " + FLastError);
  }
}

// Constructor and destructor are defined in this file because TEntries is complete only here, and
// destroying the table needs the complete type. A new object has no library until Load is called.
Morvi2Library::Morvi2Library() = default;
Morvi2Library::~Morvi2Library() {
  Unload();
}

// The entries go first because they point into the library's code, which may be gone once the
// library is closed. Calling it twice does no harm. No lock is taken, so no other thread may be
// inside a wrapper meanwhile.
void Morvi2Library::Unload() {
  FEntries.reset();
  FLibrary.reset();
  FUsable = false;
}

// Uses the names stored by Load and does not test FSimulated, so it makes sense only after a
// simulated library was chosen.
std::string Morvi2Library::SimulationNote() const {
  return "Simulated laser-driver library " + FFileName + " in use, rack " + FSimulatedRack.string();
}

// While the library is unusable the code is ignored and every code gives the reason why loading
// failed. Otherwise the library's decoder supplies the text, and its own return code is dropped.
std::string Morvi2Library::ErrorText(int32_t code) const {
  if (!FUsable || FEntries == nullptr) return FLastError;
  std::string text;
  ReadText(text, [&](char* buffer) { return FEntries->LIB_DecodeError(code, buffer); });
  return text;
}

int32_t Morvi2Library::LIB_GetVersion(std::string& version) const {
  return ReadText(version, FEntries->LIB_GetVersion);
}

int32_t Morvi2Library::LIB_GetLibUSBVersion(std::string& version) const {
  return ReadText(version, FEntries->LIB_GetLibUSBVersion);
}

int32_t Morvi2Library::USB_OpenDevice(int32_t usb, std::string& productModel,
                                      std::string& serialNumber) const {
  // Both strings serve as input and output: the trimmed text goes in, and whatever the buffers
  // hold afterwards replaces the caller's strings, even when opening fails. A caller that needs
  // its search text again must keep a copy.
  TText product(Trim(productModel));
  TText serial(Trim(serialNumber));
  const int32_t r = FEntries->USB_OpenDevice(usb, product.Data, serial.Data);
  productModel = product.Utf8();
  serialNumber = serial.Utf8();
  return r;
}

int32_t Morvi2Library::USB_CloseDevice(int32_t usb) const {
  return FEntries->USB_CloseDevice(usb);
}

int32_t Morvi2Library::FWR_GetVersion(int32_t usb, std::string& version) const {
  return ReadText(version, [&](char* buffer) { return FEntries->FWR_GetVersion(usb, buffer); });
}

int32_t Morvi2Library::FWR_GetModuleMap(int32_t usb, int32_t& count) const {
  return FEntries->FWR_GetModuleMap(usb, 0, &count);
}

int32_t Morvi2Library::FWR_GetModuleInfoByMapIdx(int32_t usb, int32_t mapIdx, int32_t& slot, bool& flag1,
                                                 bool& flag2, bool& flag3) const {
  // The library passes flags as bytes, and any value other than 0 counts as true. Starting from 0
  // makes them false if a failing call writes nothing, whereas `slot` then keeps the caller's
  // value.
  uint8_t f1 = 0, f2 = 0, f3 = 0;
  const int32_t r = FEntries->FWR_GetModuleInfoByMapIdx(usb, mapIdx, &slot, &f1, &f2, &f3);
  flag1 = f1 != 0;
  flag2 = f2 != 0;
  flag3 = f3 != 0;
  return r;
}

int32_t Morvi2Library::COM_DecodeModuleType(int32_t type, std::string& name) const {
  return ReadText(name, [&](char* buffer) { return FEntries->COM_DecodeModuleType(type, buffer); });
}

// The answer decides how the oscillator operations treat a slot. It is not stored here, so
// RefuseVariant and the burst wrappers ask the module again on each call.
int32_t Morvi2Library::COM_GetModuleType(int32_t usb, int32_t slot, int32_t& type) const {
  return FEntries->COM_GetModuleType(usb, slot, 1, &type);
}

int32_t Morvi2Library::VCY_GetLaserLocked(int32_t usb, int32_t slot, bool& locked) const {
  uint8_t flag = 0;
  const int32_t r = FEntries->VCY_GetLaserLocked(usb, slot, &flag);
  locked = flag != 0;
  return r;
}

int32_t Morvi2Library::VCY_GetLaserSoftLock(int32_t usb, int32_t slot, bool& softLock) const {
  uint8_t flag = 0;
  const int32_t r = FEntries->VCY_GetLaserSoftLock(usb, slot, &flag);
  softLock = flag != 0;
  return r;
}

int32_t Morvi2Library::VCY_SetLaserSoftLock(int32_t usb, int32_t slot, bool softLock) const {
  return FEntries->VCY_SetLaserSoftLock(usb, slot, softLock ? 1 : 0);
}

int32_t Morvi2Library::VLY_GetIntensityFineStep(int32_t usb, int32_t slot, uint16_t& intensity) const {
  return FEntries->VLY_GetIntensityFineStep(usb, slot, &intensity);
}

int32_t Morvi2Library::VLY_SetIntensityFineStep(int32_t usb, int32_t slot, uint16_t intensity) const {
  return FEntries->VLY_SetIntensityFineStep(usb, slot, intensity);
}

int32_t Morvi2Library::VLY_GetPulseParameters(int32_t usb, int32_t slot, uint8_t& freqMode,
                                              bool& pulsed) const {
  // The entry fills a third byte that has no place in this interface; it is received and dropped.
  uint8_t flag = 0, reserved = 0;
  const int32_t r = FEntries->VLY_GetPulseParameters(usb, slot, &freqMode, &flag, &reserved);
  pulsed = flag != 0;
  return r;
}

int32_t Morvi2Library::VLY_SetPulseParameters(int32_t usb, int32_t slot, uint8_t freqMode,
                                              bool pulsed) const {
  return FEntries->VLY_SetPulseParameters(usb, slot, freqMode, pulsed ? 1 : 0);
}

// Returns 0 when the operation may go on. Only the one type named in `refused` is turned away; any
// other type passes and is left to the library to judge. An error while reading the type is
// returned as it is, so callers need just one test.
int32_t Morvi2Library::RefuseVariant(int32_t usb, int32_t slot, const char* operation,
                                     int32_t refused) const {
  int32_t type = 0;
  if (const int32_t r = COM_GetModuleType(usb, slot, type); r != 0) return r;
  if (type != refused) return 0;
  // `refused` is the module found, so the function called belongs to the other variant: a VUXD
  // module means that a VUX function was used.
  if (refused == kModuleVUXD) {
    DebugOutput(std::string("Error: --- VUX function \"") + operation + "\" called for VUXD module!");
    return kVuxCalledForVuxd;
  }
  DebugOutput(std::string("Error: --- VUXD function \"") + operation + "\" called for VUX module!");
  return kVuxdCalledForVux;
}

// The slot is needed although only a text is wanted, because each variant has its own decoder.
// ReadText supplies the buffer and passes the inner call's code through.
int32_t Morvi2Library::VUX_DecodeFreqTrigMode(int32_t usb, int32_t slot, uint8_t trigMode,
                                              std::string& text) const {
  return ReadText(text, [&](char* buffer) {
    return Oscillator(usb, slot, FEntries->VUX_DecodeFreqTrigMode, FEntries->VUXD_DecodeFreqTrigMode,
                      trigMode, buffer);
  });
}

// Reading and setting the trigger mode is kept separate for the two variants because the VUXD
// entries carry a synchronise flag that the VUX entries lack. The caller must pick the method that
// fits its module.
int32_t Morvi2Library::VUX_GetFreqTrigMode(int32_t usb, int32_t slot, uint8_t& trigMode) const {
  if (const int32_t r = RefuseVariant(usb, slot, "MORVI2_VUX_GetFreqTrigMode", kModuleVUXD); r != 0) return r;
  return FEntries->VUX_GetFreqTrigMode(usb, slot, &trigMode);
}

int32_t Morvi2Library::VUX_SetFreqTrigMode(int32_t usb, int32_t slot, uint8_t trigMode) const {
  if (const int32_t r = RefuseVariant(usb, slot, "MORVI2_VUX_SetFreqTrigMode", kModuleVUXD); r != 0) return r;
  return FEntries->VUX_SetFreqTrigMode(usb, slot, trigMode);
}

int32_t Morvi2Library::VUX_GetTriggerLevel(int32_t usb, int32_t slot, int32_t& milliVolt) const {
  return Oscillator(usb, slot, FEntries->VUX_GetTriggerLevel, FEntries->VUXD_GetTriggerLevel, &milliVolt);
}

int32_t Morvi2Library::VUX_SetTriggerLevel(int32_t usb, int32_t slot, int32_t milliVolt) const {
  return Oscillator(usb, slot, FEntries->VUX_SetTriggerLevel, FEntries->VUXD_SetTriggerLevel, milliVolt);
}

int32_t Morvi2Library::VUX_GetBurstValues(int32_t usb, int32_t slot, uint16_t& divider, uint8_t& preSync,
                                          uint8_t& maskSync) const {
  // The variant is chosen by hand here because the divider is 16 bits wide on a VUXD but 8 bits on
  // a VUX, so the two entries cannot share one argument list.
  int32_t type = 0;
  if (const int32_t r = COM_GetModuleType(usb, slot, type); r != 0) return r;
  if (type == kModuleVUXD) return FEntries->VUXD_GetBurstValues(usb, slot, &divider, &preSync, &maskSync);
  uint8_t narrow = 0;
  const int32_t r = FEntries->VUX_GetBurstValues(usb, slot, &narrow, &preSync, &maskSync);
  // Copied even after an error, when it may be 0; check the code before dividing by it.
  divider = narrow;
  return r;
}

int32_t Morvi2Library::VUX_SetBurstValues(int32_t usb, int32_t slot, uint16_t divider, uint8_t preSync,
                                          uint8_t maskSync) const {
  int32_t type = 0;
  if (const int32_t r = COM_GetModuleType(usb, slot, type); r != 0) return r;
  if (type == kModuleVUXD) return FEntries->VUXD_SetBurstValues(usb, slot, divider, preSync, maskSync);
  // Must come before the cast to 8 bits, which would turn 256 into 0 and 300 into 44 without any
  // error. For a VUXD the divider goes to the library unchecked, 0 included.
  if (divider < 1 || divider > 255) return kVuxBurstDividerRange;
  return FEntries->VUX_SetBurstValues(usb, slot, static_cast<uint8_t>(divider), preSync, maskSync);
}

// Taking the array by reference fixes its length at compile time, so a shorter one cannot be
// passed.
int32_t Morvi2Library::VUX_SetBurstLengthArray(int32_t usb, int32_t slot,
                                               const uint32_t (&lengths)[MORVI2_OUTPUTS]) const {
  return Oscillator(usb, slot, FEntries->VUX_SetBurstLengthArray, FEntries->VUXD_SetBurstLengthArray,
                    lengths);
}

int32_t Morvi2Library::VUX_GetOutNSyncEnable(int32_t usb, int32_t slot, uint8_t& mask, bool& syncEnable,
                                             bool& syncInvert) const {
  uint8_t enable = 0, invert = 0;
  const int32_t r = Oscillator(usb, slot, FEntries->VUX_GetOutNSyncEnable, FEntries->VUXD_GetOutNSyncEnable,
                               &mask, &enable, &invert);
  syncEnable = enable != 0;
  syncInvert = invert != 0;
  return r;
}

int32_t Morvi2Library::VUX_SetOutNSyncEnable(int32_t usb, int32_t slot, uint8_t mask, bool syncEnable,
                                             bool syncInvert) const {
  // The mask and both sync settings are written together. To change one output, read the present
  // values with VUX_GetOutNSyncEnable and pass the others back unchanged.
  return Oscillator(usb, slot, FEntries->VUX_SetOutNSyncEnable, FEntries->VUXD_SetOutNSyncEnable, mask,
                    static_cast<uint8_t>(syncEnable ? 1 : 0), static_cast<uint8_t>(syncInvert ? 1 : 0));
}

int32_t Morvi2Library::VUX_SetAUXIOSequencerCtrl(int32_t usb, int32_t slot, bool enable,
                                                 uint8_t control) const {
  return Oscillator(usb, slot, FEntries->VUX_SetAUXIOSequencerCtrl, FEntries->VUXD_SetAUXIOSequencerCtrl,
                    static_cast<uint8_t>(enable ? 1 : 0), control);
}

int32_t Morvi2Library::VUXD_GetFreqTrigMode(int32_t usb, int32_t slot, uint8_t& trigMode,
                                            bool& synchronize) const {
  // A refused call returns before anything is written, so both outputs keep the caller's values.
  // The other VUXD readers below do the same.
  if (const int32_t r = RefuseVariant(usb, slot, "MORVI2_VUXD_GetFreqTrigMode", kModuleVUX); r != 0) return r;
  uint8_t flag = 0;
  const int32_t r = FEntries->VUXD_GetFreqTrigMode(usb, slot, &trigMode, &flag);
  synchronize = flag != 0;
  return r;
}

// Mode and flag are set in one call, so a caller that wants to change only the mode must also pass
// the synchronise flag it wants to keep.
int32_t Morvi2Library::VUXD_SetFreqTrigMode(int32_t usb, int32_t slot, uint8_t trigMode,
                                            bool synchronize) const {
  if (const int32_t r = RefuseVariant(usb, slot, "MORVI2_VUXD_SetFreqTrigMode", kModuleVUX); r != 0) return r;
  return FEntries->VUXD_SetFreqTrigMode(usb, slot, trigMode, synchronize ? 1 : 0);
}

int32_t Morvi2Library::VUXD_GetSeqOutputInfos(int32_t usb, int32_t slot, int32_t output, bool& flag1,
                                              bool& flag2, uint8_t& control, bool& flag3, double& coarseDelay,
                                              int32_t& fineDelay) const {
  if (const int32_t r = RefuseVariant(usb, slot, "MORVI2_VUXD_GetSeqOutputInfos", kModuleVUX); r != 0)
    return r;
  // Outputs are counted from 1 here but from 0 in the library, so output 1 is passed on as 0. The
  // check follows the variant test, so a wrong module is reported before a wrong output.
  if (output < 1 || output > MORVI2_OUTPUTS) return kSequencerOutputRange;
  uint8_t f1 = 0, f2 = 0, f3 = 0;
  const int32_t r = FEntries->VUXD_GetSeqOutputInfos(usb, slot, output - 1, &f1, &f2, &control, &f3,
                                                     &coarseDelay, &fineDelay);
  flag1 = f1 != 0;
  flag2 = f2 != 0;
  flag3 = f3 != 0;
  return r;
}

// Takes two flags where the reader returns three. Its flag2 comes after `control`, the place of
// the reader's flag3, so values that were read cannot be handed back by matching names.
int32_t Morvi2Library::VUXD_SetSeqOutputInfos(int32_t usb, int32_t slot, int32_t output, bool flag1,
                                              uint8_t control, bool flag2, double coarseDelay,
                                              int32_t fineDelay) const {
  if (const int32_t r = RefuseVariant(usb, slot, "MORVI2_VUXD_SetSeqOutputInfos", kModuleVUX); r != 0)
    return r;
  if (output < 1 || output > MORVI2_OUTPUTS) return kSequencerOutputRange;
  // The entry takes the fine delay as one byte. Values outside the range are limited without an
  // error, 300 to 255 and -5 to 0, where a plain cast would wrap 300 round to 44.
  const auto fine = static_cast<uint8_t>(std::clamp<int32_t>(fineDelay, 0, 255));
  return FEntries->VUXD_SetSeqOutputInfos(usb, slot, output - 1, flag1 ? 1 : 0, control, flag2 ? 1 : 0,
                                          coarseDelay, fine);
}

// The return code does not tell whether the oscillator is synchronised; that is read with
// VUXD_GetTrigSyncFreq.
int32_t Morvi2Library::VUXD_SynchronizeNow(int32_t usb, int32_t slot) const {
  if (const int32_t r = RefuseVariant(usb, slot, "MORVI2_VUXD_SynchronizeNow", kModuleVUX); r != 0) return r;
  return FEntries->VUXD_SynchronizeNow(usb, slot);
}

int32_t Morvi2Library::VUXD_GetTrigSyncFreq(int32_t usb, int32_t slot, bool& synchronized,
                                            uint32_t& frequencyHz) const {
  if (const int32_t r = RefuseVariant(usb, slot, "MORVI2_VUXD_GetTrigSyncFreq", kModuleVUX); r != 0) return r;
  uint8_t flag = 0;
  // State and frequency come from the same call, so they belong together; two separate reads could
  // straddle a change.
  const int32_t r = FEntries->VUXD_GetTrigSyncFreq(usb, slot, &flag, &frequencyHz);
  synchronized = flag != 0;
  return r;
}

}  // namespace morvi
