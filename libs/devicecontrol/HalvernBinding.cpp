/*
 * Loads the CAN management library at run time and forwards calls to it through a table of
 * function pointers. Load first binds the version call alone, checks the version and then lets
 * BindRest fill the whole table. FLoaded is the gate that the forwarding wrappers test before they
 * touch a pointer, so it may be true only while the pointers they use are bound.
 */
#include "libs/devicecontrol/HalvernBinding.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "libs/devicecontrol/TextFormat.h"

namespace dvdc {

namespace {

constexpr uint16_t NODE_CRC = 17;

// Clamping comes before the narrowing: a plain cast would turn 256 into 0, whereas here 300
// becomes 255 and -1 becomes 0.
uint8_t ByteSize(int32_t size) {
  return static_cast<uint8_t>(std::clamp(size, 0, 255));
}

// Counted per thread, so a write on one thread does not make InSetParameter true on another. A
// counter rather than a flag keeps the answer right when a call-back made during a write starts a
// write itself.
thread_local int tSetParameterDepth = 0;

// Holds the depth up for the lifetime of the object, so that each way out of SetParameter lowers
// it again. Copying is barred because a copy would lower it without having raised it.
struct TSetParameterScope {
  TSetParameterScope() { ++tSetParameterDepth; }
  ~TSetParameterScope() { --tSetParameterDepth; }
  TSetParameterScope(const TSetParameterScope&) = delete;
  TSetParameterScope& operator=(const TSetParameterScope&) = delete;
};

}  // namespace

std::string VersionText(uint32_t version) {
  return std::to_string(version >> 24) + "." + std::to_string((version >> 16) & 0xFF) + "." +
         std::to_string(version & 0xFFFF);
}

// Bits without a name show up only in the hexadecimal word. 0x0A gives "(init failed)(eeprom
// config failed) 0000000A".
std::string NodeStatusText(uint32_t status) {
  if (status == 0) return "ok";
  std::string s;
  if (status & 0x01) s += "(init omitted)";
  if (status & 0x08) s += "(init failed)";
  if (status & 0x02) s += "(eeprom config failed)";
  if (status & 0x04) s += "(eeprom crc error)";
  char hex[12];
  std::snprintf(hex, sizeof hex, "%08X", status);
  return s + " " + hex;
}

void THalvernBinding::Load(const std::filesystem::path& folder) {
  if (FStarted) return;
  // Set before the attempt, so a failed load is not tried again either.
  FStarted = true;
  FLoadError.clear();
  FLoaded = false;
  std::string error;
  FLibrary = vsk::DynamicLibrary::Open(folder / FileName, &error);
  if (!FLibrary) {
    FLoadError = "Error load Halvern DLL Error - " + error;
    return;
  }
  // Already true here because the version check below goes through GetLibraryVersion, which
  // answers -1 without calling the library while FLoaded is false.
  FLoaded = true;
  const vsk::EntryPoint version[] = {vsk::Entry("HALVERN_GetLibraryVersion", F.GetLibraryVersion)};
  if (!vsk::BindEntryPoints(*FLibrary, version, nullptr)) {
    FLoadError += "cannot find entry HALVERN_GetLibraryVersion().";
    FLoaded = false;
    return;
  }
  std::string text;
  const int32_t r = VersionText(text);
  if (r == -1) {
    FLoaded = false;
  } else if (r == 0 && vsk::VersionHasPrefix(text, VersionPrefix)) {
    BindRest();
  } else {
    // Reached for a foreign version and also when the version call returns an error other than -1;
    // the text after "got:" is then empty.
    FLoaded = false;
    FLoadError = std::string("Wrong Version expected: ") + VersionPrefix + " got: " + text;
  }
  // Drops the pointers bound so far, so that a refused library leaves none behind.
  if (!FLoaded) F = TEntries{};
}

void THalvernBinding::BindRest() {
  const vsk::EntryPoint table[] = {
      vsk::Entry("HALVERN_GetLibraryVersion", F.GetLibraryVersion),
      vsk::Entry("HALVERN_GetInterfaceCount", F.GetInterfaceCount),
      vsk::Entry("HALVERN_GetInterfaceInfo", F.GetInterfaceInfo),
      vsk::Entry("HALVERN_OpenInterface", F.OpenInterface),
      vsk::Entry("HALVERN_CloseInterface", F.CloseInterface),
      vsk::Entry("HALVERN_GetInitStatus", F.GetInitStatus),
      vsk::Entry("HALVERN_GetParameter", F.GetParameter),
      vsk::Entry("HALVERN_SetParameter", F.SetParameter),
      vsk::Entry("HALVERN_CallbackSetDone", F.CallbackSetDone),
      vsk::Entry("HALVERN_CallbackSetError", F.CallbackSetError),
      vsk::Entry("HALVERN_CallbackAuto", F.CallbackAuto),
      vsk::Entry("HALVERN_CallbackAutoError", F.CallbackAutoError),
      vsk::Entry("HALVERN_CallbackLogOutput", F.CallbackLogOutput),
      vsk::Entry("HALVERN_CallbackFwUpdateInfo", F.CallbackFwUpdateInfo),
      vsk::Entry("HALVERN_GetDeviceList", F.GetDeviceList),
      vsk::Entry("HALVERN_GetErrorText", F.GetErrorText),
      vsk::Entry("HALVERN_GetBRINLOKLibraryVersion", F.GetBRINLOKLibraryVersion),
      vsk::Entry("HALVERN_StartFirmwareUpdate", F.StartFirmwareUpdate),
  };
  // Catches an entry that was added to or removed from the table without the count being adjusted.
  static_assert(std::size(table) == 18);
  // Every missing name is reported, although one is enough to refuse the library.
  for (const vsk::EntryPoint& e : table)
    if (FLibrary->Symbol(e.Name) == nullptr) FLoadError += std::string("cannot find entry ") + e.Name + "().";
  if (!vsk::BindEntryPoints(*FLibrary, table, nullptr)) FLoaded = false;
}

// The gate closes and the pointers go before the library does, since they point into its code.
// FStarted stays set, so a later Load does nothing.
void THalvernBinding::Unload() {
  FLoaded = false;
  F = TEntries{};
  FLibrary.reset();
  FLoadError.clear();
}

int32_t THalvernBinding::GetLibraryVersion(uint32_t& version) {
  return FLoaded ? F.GetLibraryVersion(&version) : -1;
}

int32_t THalvernBinding::GetBRINLOKLibraryVersion(uint32_t& version) {
  return FLoaded ? F.GetBRINLOKLibraryVersion(&version) : -1;
}

int32_t THalvernBinding::GetErrorText(int32_t code, char* text, uint16_t& length) {
  return FLoaded ? F.GetErrorText(code, text, &length) : -1;
}

int32_t THalvernBinding::GetInterfaceCount(int32_t& count) {
  // Zeroed first, so the caller reads no interfaces when the library is not usable.
  count = 0;
  return FLoaded ? F.GetInterfaceCount(&count) : -1;
}

int32_t THalvernBinding::GetInterfaceInfo(uint8_t index, BridgeInfo& info) {
  return FLoaded ? F.GetInterfaceInfo(index, &info) : -1;
}

int32_t THalvernBinding::OpenInterface(uint8_t index) {
  return FLoaded ? F.OpenInterface(index) : -1;
}

int32_t THalvernBinding::CloseInterface() {
  return FLoaded ? F.CloseInterface() : -1;
}

int32_t THalvernBinding::GetInitStatus(int32_t& status, uint8_t& count) {
  return FLoaded ? F.GetInitStatus(&status, &count) : -1;
}

int32_t THalvernBinding::GetDeviceList(CanNodeInfo* records, uint8_t& count) {
  return FLoaded ? F.GetDeviceList(records, &count) : -1;
}

int32_t THalvernBinding::GetParameter(uint8_t node, uint16_t parameter, void* value, int32_t size) {
  return FLoaded ? F.GetParameter(node, parameter, value, ByteSize(size)) : -1;
}

int32_t THalvernBinding::SetParameter(uint8_t node, uint16_t parameter, const void* value, int32_t size,
                                      int32_t requestId, uint8_t timeOut) {
  if (!FLoaded) return -1;
  // Lives until the library's call has returned, so call-backs it makes on this thread find
  // InSetParameter true.
  const TSetParameterScope scope;
  return F.SetParameter(node, parameter, value, ByteSize(size), static_cast<uint32_t>(requestId), timeOut);
}

bool THalvernBinding::InSetParameter() {
  return tSetParameterDepth > 0;
}

int32_t THalvernBinding::CallbackSetDone(SetDoneCallback callback) {
  return FLoaded ? F.CallbackSetDone(callback) : -1;
}

int32_t THalvernBinding::CallbackSetError(SetErrorCallback callback) {
  return FLoaded ? F.CallbackSetError(callback) : -1;
}

int32_t THalvernBinding::CallbackAuto(AutoCallback callback) {
  return FLoaded ? F.CallbackAuto(callback) : -1;
}

int32_t THalvernBinding::CallbackAutoError(AutoErrorCallback callback) {
  return FLoaded ? F.CallbackAutoError(callback) : -1;
}

int32_t THalvernBinding::CallbackLogOutput(LogOutputCallback callback) {
  return FLoaded ? F.CallbackLogOutput(callback) : -1;
}

int32_t THalvernBinding::VersionText(std::string& text) {
  text.clear();
  uint32_t version = 0;
  const int32_t r = GetLibraryVersion(version);
  // The qualifier is needed: inside the class the name VersionText finds this member and hides the
  // free function.
  if (r == 0) text = dvdc::VersionText(version);
  return r;
}

// Asks twice: first with no buffer to learn the length, then with a buffer of that length. Only
// the answer 30 to the first call leads to the second; with any other answer, or when the second
// call fails, the "Unknown Halvern Error" text stands.
std::string THalvernBinding::ErrorText(int32_t code) {
  std::string text = "Unknown Halvern Error: " + std::to_string(code);
  if (FLoaded) {
    uint16_t length = 0;
    if (GetErrorText(code, nullptr, length) == 30) {
      std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
      length = static_cast<uint16_t>(buffer.size());
      if (GetErrorText(code, buffer.data(), length) == 0) {
        // Ends the text even if the library filled the buffer to its last byte.
        buffer.back() = '\0';
        text = FromAnsi(buffer.data()) + " (" + std::to_string(code) + ")";
      }
    }
  } else if (code < 0) {
    text = FLoadError;
  }
  return text;
}

int32_t THalvernBinding::ReadNodeCRC(uint8_t node, uint32_t& value) {
  // The size 4 is that of the uint32_t behind value.
  return GetParameter(node, NODE_CRC, &value, 4);
}

}  // namespace dvdc
