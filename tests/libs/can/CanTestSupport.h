#pragma once
// Shared by the tests of the two CAN libraries: a temporary folder, the libraries bound through
// their C exports exactly as their users bind them, and the simulation's configuration.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "libs/can/include/BrinlokApi.h"
#include "libs/can/include/HalvernApi.h"

namespace can_test {

// A folder of its own below the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  std::filesystem::path Write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path FPath;
};

// Names the simulation's configuration file for the libraries of this process. Halvern's
// registration collects the simulated nodes' answers until 200 ms after the last, or for the 3 s
// of a real bus where the test is about that wait.
void UseSimulation(const std::filesystem::path& config, bool fullRegistrationWindow = false);

// Brinlok.so, loaded from the build's program folder once per process.
struct BrinlokLibrary {
  decltype(&BRINLOK_GetLibraryVersion) GetLibraryVersion = nullptr;
  decltype(&BRINLOK_GetErrorText) GetErrorText = nullptr;
  decltype(&BRINLOK_InitializeInterfaceList) InitializeInterfaceList = nullptr;
  decltype(&BRINLOK_GetInterfaceInfo) GetInterfaceInfo = nullptr;
  decltype(&BRINLOK_OpenInterface) OpenInterface = nullptr;
  decltype(&BRINLOK_CloseInterface) CloseInterface = nullptr;
  decltype(&BRINLOK_SendCanMessage) SendCanMessage = nullptr;
  decltype(&BRINLOK_SendCanMessages) SendCanMessages = nullptr;
  decltype(&BRINLOK_CallbackCanMessage) CallbackCanMessage = nullptr;
  decltype(&BRINLOK_CallbackError) CallbackError = nullptr;
  decltype(&BRINLOK_GetBridgeFieldValue) GetBridgeFieldValue = nullptr;
  decltype(&BRINLOK_SetBridgeFieldValue) SetBridgeFieldValue = nullptr;

  static const BrinlokLibrary& Get();
};

// Halvern.so with its 18 entry points; it finds Brinlok.so beside itself.
struct HalvernLibrary {
  decltype(&HALVERN_GetLibraryVersion) GetLibraryVersion = nullptr;
  decltype(&HALVERN_GetBRINLOKLibraryVersion) GetBRINLOKLibraryVersion = nullptr;
  decltype(&HALVERN_GetErrorText) GetErrorText = nullptr;
  decltype(&HALVERN_GetInterfaceCount) GetInterfaceCount = nullptr;
  decltype(&HALVERN_GetInterfaceInfo) GetInterfaceInfo = nullptr;
  decltype(&HALVERN_OpenInterface) OpenInterface = nullptr;
  decltype(&HALVERN_CloseInterface) CloseInterface = nullptr;
  decltype(&HALVERN_GetInitStatus) GetInitStatus = nullptr;
  decltype(&HALVERN_GetDeviceList) GetDeviceList = nullptr;
  decltype(&HALVERN_GetParameter) GetParameter = nullptr;
  decltype(&HALVERN_SetParameter) SetParameter = nullptr;
  decltype(&HALVERN_StartFirmwareUpdate) StartFirmwareUpdate = nullptr;
  decltype(&HALVERN_CallbackSetDone) CallbackSetDone = nullptr;
  decltype(&HALVERN_CallbackSetError) CallbackSetError = nullptr;
  decltype(&HALVERN_CallbackAuto) CallbackAuto = nullptr;
  decltype(&HALVERN_CallbackAutoError) CallbackAutoError = nullptr;
  decltype(&HALVERN_CallbackLogOutput) CallbackLogOutput = nullptr;
  decltype(&HALVERN_CallbackFwUpdateInfo) CallbackFwUpdateInfo = nullptr;

  static const HalvernLibrary& Get();
};

// A lock and a condition for what callbacks record on the libraries' threads.
class Recorder {
 public:
  template <typename Predicate>
  bool WaitFor(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::milliseconds(600000)) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, timeout, predicate);
  }
  template <typename Change>
  void Record(Change change) {
    {
      std::lock_guard lock(FMutex);
      change();
    }
    FChanged.notify_all();
  }
  template <typename Reader>
  auto Read(Reader read) {
    std::lock_guard lock(FMutex);
    return read();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
};

}  // namespace can_test
