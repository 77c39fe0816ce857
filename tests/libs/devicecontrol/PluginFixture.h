#pragma once
// What the plug-in tests share: a private library whose "Plugins" folder the test fills before
// loading it, the steering of the mock plug-in, and waiting for what the worker threads do.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "tests/libs/devicecontrol/DvdcHost.h"
#include "tests/libs/devicecontrol/mockplugin/MockPlugin.h"

namespace dvdctest {

// The mock plug-in as the library loaded it, reached through its steering exports.
struct MockPlugin {
  std::unique_ptr<vsk::DynamicLibrary> Library;
  decltype(&Mock_Journal) JournalText = nullptr;
  decltype(&Mock_ClearJournal) ClearJournal = nullptr;
  decltype(&Mock_HandleOf) HandleOf = nullptr;
  decltype(&Mock_RegisterCount) RegisterCount = nullptr;
  decltype(&Mock_IdleCount) IdleCount = nullptr;
  decltype(&Mock_SetIdleResult) SetIdleResult = nullptr;
  decltype(&Mock_FailSet) FailSet = nullptr;
  decltype(&Mock_BlockWrites) BlockWrites = nullptr;
  decltype(&Mock_Release) Release = nullptr;
  decltype(&Mock_Waiting) Waiting = nullptr;
  decltype(&Mock_Emit) Emit = nullptr;
  decltype(&Mock_Store) Store = nullptr;
  decltype(&Mock_EmitLog) EmitLog = nullptr;

  bool Open(const std::filesystem::path& file, std::string* error);
  std::vector<std::string> Journal() const;
};

class PluginTest : public DvdcTest {
 protected:
  void TearDown() override;

  std::filesystem::path PluginFolder() const { return Dir / "bin" / "Plugins"; }
  // Copies a built file into the plug-in folder, writable by its owner only.
  std::filesystem::path AddFile(const std::filesystem::path& from, const std::string& name);
  // A mock variant ("Full", "Minimal", "LacksGetValueClose", "LacksTypeDesc") as `name`.
  std::filesystem::path AddMock(const std::string& variant, const std::string& name = "Plugin_Mock.so");
  // Loads the library again, so that it finds what the folder now holds.
  void LoadPlugins();
  // Sets an environment variable that the library or a plug-in reads at load; unset at the end.
  void SetEnv(const std::string& name, const std::string& value);
  // Binds the mock that the library loaded from the plug-in folder.
  MockPlugin Mock(const std::string& name = "Plugin_Mock.so");

  // The lines of the plug-in list ("  - Type: file Version: v").
  std::vector<std::string> LoadedPlugins();
  TDeviceStatus Status(int32_t device);
  int32_t DeviceErrorCode(int32_t device);
  std::string DeviceText(int32_t device);
  // Polls until `done` holds or `timeout` has passed; the result of the last poll.
  static bool WaitFor(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::minutes(10));
  bool Done(int32_t requestId);
  bool WaitDone(int32_t requestId) {
    return WaitFor([&] { return Done(requestId); });
  }
  // The first message, among those popped so far (Seen) and those still to come, that matches.
  std::optional<Message> WaitForMessage(const std::function<bool(const Message&)>& match);

  std::vector<Message> Seen;

 private:
  std::vector<std::string> FVariables;
};

}  // namespace dvdctest
