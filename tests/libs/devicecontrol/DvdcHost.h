#pragma once
// A host of the device-control library for the tests: loads the built "DVDeviceControl.so" by
// absolute path and binds all 31 exports, as the main program does, plus the helpers the tests
// share (a temporary folder, waiting for the start-up, reading the log).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "libs/devicecontrol/include/DVDCApi.h"
#include "platform/DynamicLibrary.h"

namespace dvdctest {

struct DvdcHost {
  std::unique_ptr<vsk::DynamicLibrary> Library;
  decltype(&DVDC_GetLibraryVersion) GetLibraryVersion = nullptr;
  decltype(&DVDC_GetErrorText) GetErrorText = nullptr;
  decltype(&DVDC_InitDevices) InitDevices = nullptr;
  decltype(&DVDC_GetInitalizationStatus) GetInitalizationStatus = nullptr;
  decltype(&DVDC_GetDeviceDescription) GetDeviceDescription = nullptr;
  decltype(&DVDC_GetDeviceXMLDescription) GetDeviceXMLDescription = nullptr;
  decltype(&DVDC_GetFieldDescription) GetFieldDescription = nullptr;
  decltype(&DVDC_GetFieldXMLDescription) GetFieldXMLDescription = nullptr;
  decltype(&DVDC_GetDeviceMessage) GetDeviceMessage = nullptr;
  decltype(&DVDC_GetValueAsInt) GetValueAsInt = nullptr;
  decltype(&DVDC_GetValueAsFloat) GetValueAsFloat = nullptr;
  decltype(&DVDC_GetValueAsBool) GetValueAsBool = nullptr;
  decltype(&DVDC_GetValueAsString) GetValueAsString = nullptr;
  decltype(&DVDC_SetValueAsInt) SetValueAsInt = nullptr;
  decltype(&DVDC_SetValueAsFloat) SetValueAsFloat = nullptr;
  decltype(&DVDC_SetValueAsBool) SetValueAsBool = nullptr;
  decltype(&DVDC_SetValueAsString) SetValueAsString = nullptr;
  decltype(&DVDC_AbortDevice) AbortDevice = nullptr;
  decltype(&DVDC_GetRequestStatus) GetRequestStatus = nullptr;
  decltype(&DVDC_PeekMessages) PeekMessages = nullptr;
  decltype(&DVDC_PopMessage) PopMessage = nullptr;
  decltype(&DVDC_ReplyMessage) ReplyMessage = nullptr;
  decltype(&DVDC_CreateTransaction) CreateTransaction = nullptr;
  decltype(&DVDC_DestroyTransaction) DestroyTransaction = nullptr;
  decltype(&DVDC_StartTransaction) StartTransaction = nullptr;
  decltype(&DVDC_InitDevice) InitDevice = nullptr;
  decltype(&DVDC_RegisterLogSource) RegisterLogSource = nullptr;
  decltype(&DVDC_ConfigureLog) ConfigureLog = nullptr;
  decltype(&DVDC_LogMessage) LogMessage = nullptr;
  decltype(&DVDC_GetLogMessages) GetLogMessages = nullptr;
  decltype(&DVDC_FinishLibrary) FinishLibrary = nullptr;
  std::filesystem::path Path;

  // Loads and binds the library (by default the built one); false with the reason when any
  // step fails.
  bool Open(std::string* error);
  bool Open(const std::filesystem::path& library, std::string* error);
  // Unloads the library (without finishing it first).
  void Close();
};

// Binds every entry of the table; when one is missing the library is let go and `error` names it.
bool BindOrClose(std::unique_ptr<vsk::DynamicLibrary>& library, std::span<const vsk::EntryPoint> table,
                 std::string* error);

// The built library, beside the program's "Plugins" folder.
std::filesystem::path LibraryPath();
// The built library placed into `folder` (linked, or copied where a link cannot be made) with
// the CAN libraries beside it: a library there looks for its plug-ins in `folder`/Plugins, not
// in those of the build.
std::filesystem::path PlaceLibrary(const std::filesystem::path& folder);
// True while the library at `library` is loaded into this process.
bool LibraryIsLoaded(const std::filesystem::path& library);
// A copy of the library in a test folder of its own, beside a CAN management library of the
// variant's kind ("missing": none at all).
std::filesystem::path HalvernVariantPath(const std::string& variant);

// A library code as its text, through the library.
std::string ErrorText(DvdcHost& host, int32_t code);

// Members of the packed records are read into values before they are compared: gtest binds
// references, which a packed member cannot take (int32_t{d->NumFields}).

// A fresh library for each test with a temporary folder of its own. The library is a private
// one in Dir/bin without plug-ins, so that the tests do not depend on the build's plug-ins; the
// CAN management library sees a simulated bus without any bridge unless a test names another
// configuration.
class DvdcTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The library the fixture loads.
  virtual std::filesystem::path LibraryFile() const { return PlaceLibrary(Dir / "bin"); }
  // Unloads and loads the same library again.
  void Reopen();
  // The number of log lines the library held when it had been loaded.
  int32_t LoadLines();
  void Reopen(const std::filesystem::path& library);
  // Names the simulated bus configuration for the CAN start-ups that follow.
  void UseCanSimulation(const std::filesystem::path& config);

  std::filesystem::path Write(const std::string& name, const std::string& content) const;
  // Starts the library with a database and polls until the start-up is done; the status
  // export's result (the CAN start-up's code) is returned.
  int32_t InitAndWait(const std::filesystem::path& database, uint32_t mode = 0);
  // Every held line from the absolute line `index` on, in the form "severity;source;text".
  std::vector<std::string> HeldLines(int32_t index = 0);
  bool HasHeldLine(const std::string& part);
  // Pops and replies every queued message, keeping copies of type, request id, code, names
  // and the value as text.
  struct Message {
    TMsgType Type;
    int32_t RequestID;
    int32_t Code;
    std::string Device;
    std::string Field;
    int32_t ArrayIndex;
    TValueType VType;
    int32_t VSize;
    std::string Value;  // decimal, general float, "True"/"False" or the text
  };
  std::vector<Message> PopAll();

  DvdcHost Host;
  std::filesystem::path Dir;
};

// The library without any CAN management library beside it.
class DvdcWithoutHalvernTest : public DvdcTest {
 protected:
  std::filesystem::path LibraryFile() const override { return HalvernVariantPath("missing"); }
};

// A device database with the given devices (each a complete "Device" element).
std::string Database(const std::string& devices, const std::string& version = "1.0");

std::vector<std::string> ReadLines(const std::filesystem::path& file);  // split at CR LF

}  // namespace dvdctest
