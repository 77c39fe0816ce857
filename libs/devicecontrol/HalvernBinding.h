#pragma once
// The CAN management library "Halvern.so" as the device-control library calls it: loaded by
// absolute path from this library's own folder, its version checked and all 18 entry points
// bound, or none. Every wrapper answers -1 while the library is not usable; the CAN devices
// then stay missing. Also the texts of CAN management codes, versions and node states.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "libs/can/include/HalvernApi.h"
#include "platform/DynamicLibrary.h"

namespace dvdc {

class THalvernBinding {
 public:
  static constexpr char FileName[] = "Halvern.so";
  static constexpr char VersionPrefix[] = "0.1.";

  THalvernBinding() = default;
  ~THalvernBinding() { Unload(); }
  THalvernBinding(const THalvernBinding&) = delete;
  THalvernBinding& operator=(const THalvernBinding&) = delete;

  // Loads the library from `folder`; runs once, a second call does nothing. A library that is
  // refused stays loaded (unusable) until Unload.
  void Load(const std::filesystem::path& folder);
  void Unload();

  bool Loaded() const { return FLoaded; }
  const std::string& LoadError() const { return FLoadError; }

  int32_t GetLibraryVersion(uint32_t& version);
  int32_t GetBRINLOKLibraryVersion(uint32_t& version);
  int32_t GetErrorText(int32_t code, char* text, uint16_t& length);
  int32_t GetInterfaceCount(int32_t& count);
  int32_t GetInterfaceInfo(uint8_t index, BridgeInfo& info);
  int32_t OpenInterface(uint8_t index);
  int32_t CloseInterface();
  int32_t GetInitStatus(int32_t& status, uint8_t& count);
  // `count` passes the room of `records` in and returns the number of nodes.
  int32_t GetDeviceList(CanNodeInfo* records, uint8_t& count);
  // Sizes beyond 255 are cut to 255: the library takes one byte.
  int32_t GetParameter(uint8_t node, uint16_t parameter, void* value, int32_t size);
  int32_t SetParameter(uint8_t node, uint16_t parameter, const void* value, int32_t size, int32_t requestId,
                       uint8_t timeOut);
  // True while this thread is inside SetParameter, where the library may report the failure
  // of an older write that the new one displaces.
  static bool InSetParameter();
  int32_t CallbackSetDone(SetDoneCallback callback);
  int32_t CallbackSetError(SetErrorCallback callback);
  int32_t CallbackAuto(AutoCallback callback);
  int32_t CallbackAutoError(AutoErrorCallback callback);
  int32_t CallbackLogOutput(LogOutputCallback callback);

  // The library's version as text: -1 while not usable (text empty), else the version call's
  // code, with the text on success.
  int32_t VersionText(std::string& text);
  // The library's text of a CAN management code with the code in brackets; its load error for
  // a negative code while it is not usable.
  std::string ErrorText(int32_t code);
  // The checksum of a node's parameter set (parameter NODE_CRC).
  int32_t ReadNodeCRC(uint8_t node, uint32_t& value);

 private:
  struct TEntries {
    decltype(&HALVERN_GetLibraryVersion) GetLibraryVersion = nullptr;
    decltype(&HALVERN_GetInterfaceCount) GetInterfaceCount = nullptr;
    decltype(&HALVERN_GetInterfaceInfo) GetInterfaceInfo = nullptr;
    decltype(&HALVERN_OpenInterface) OpenInterface = nullptr;
    decltype(&HALVERN_CloseInterface) CloseInterface = nullptr;
    decltype(&HALVERN_GetInitStatus) GetInitStatus = nullptr;
    decltype(&HALVERN_GetParameter) GetParameter = nullptr;
    decltype(&HALVERN_SetParameter) SetParameter = nullptr;
    decltype(&HALVERN_CallbackSetDone) CallbackSetDone = nullptr;
    decltype(&HALVERN_CallbackSetError) CallbackSetError = nullptr;
    decltype(&HALVERN_CallbackAuto) CallbackAuto = nullptr;
    decltype(&HALVERN_CallbackAutoError) CallbackAutoError = nullptr;
    decltype(&HALVERN_CallbackLogOutput) CallbackLogOutput = nullptr;
    decltype(&HALVERN_CallbackFwUpdateInfo) CallbackFwUpdateInfo = nullptr;
    decltype(&HALVERN_GetDeviceList) GetDeviceList = nullptr;
    decltype(&HALVERN_GetErrorText) GetErrorText = nullptr;
    decltype(&HALVERN_GetBRINLOKLibraryVersion) GetBRINLOKLibraryVersion = nullptr;
    decltype(&HALVERN_StartFirmwareUpdate) StartFirmwareUpdate = nullptr;
  };

  void BindRest();

  bool FStarted = false;
  bool FLoaded = false;
  std::string FLoadError;
  std::unique_ptr<vsk::DynamicLibrary> FLibrary;
  TEntries F;
};

// "major.minor.build" of a version word: top byte, next byte, low 16 bits (0x10AB2 "0.1.2738").
std::string VersionText(uint32_t version);
// "ok", or the names of the set error bits followed by a blank and the word in hexadecimal.
std::string NodeStatusText(uint32_t status);

}  // namespace dvdc
