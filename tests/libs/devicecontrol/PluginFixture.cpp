/*
 * Supplies what the plug-in tests need around the library: it places mock plug-in files in the
 * plug-in folder, has the library reopened, and reads back device states, texts and messages
 * through the host exports. A MockPlugin binds the control functions of the same file, so a test
 * can steer the plug-in and read its journal. Files and environment variables are put in place
 * first, then the library is reopened, and after that the mock is opened. Work on other threads is
 * awaited by polling with a time limit.
 */
#include "tests/libs/devicecontrol/PluginFixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace dvdctest {

// The function members are bound through this table, so call none of them until this has returned
// true.
bool MockPlugin::Open(const std::filesystem::path& file, std::string* error) {
  Library = vsk::DynamicLibrary::Open(file, error);
  if (!Library) return false;
  const vsk::EntryPoint table[] = {
      vsk::Entry("Mock_Journal", JournalText), vsk::Entry("Mock_ClearJournal", ClearJournal),
      vsk::Entry("Mock_HandleOf", HandleOf),   vsk::Entry("Mock_RegisterCount", RegisterCount),
      vsk::Entry("Mock_IdleCount", IdleCount), vsk::Entry("Mock_SetIdleResult", SetIdleResult),
      vsk::Entry("Mock_FailSet", FailSet),     vsk::Entry("Mock_BlockWrites", BlockWrites),
      vsk::Entry("Mock_Release", Release),     vsk::Entry("Mock_Waiting", Waiting),
      vsk::Entry("Mock_Emit", Emit),           vsk::Entry("Mock_EmitLog", EmitLog),
      vsk::Entry("Mock_Store", Store),
  };
  return BindOrClose(Library, table, error);
}

std::vector<std::string> MockPlugin::Journal() const {
  // The first call, without a buffer, only asks for the size; the second fills the buffer.
  std::string buffer(static_cast<size_t>(JournalText(nullptr, 0)), '\0');
  JournalText(buffer.data(), static_cast<int32_t>(buffer.size()));
  std::vector<std::string> lines;
  // Passing c_str() ends the text at its first zero byte, so the padding of the buffer does not
  // end up in the last line.
  std::istringstream text(buffer.c_str());
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

void PluginTest::TearDown() {
  // The base class finishes first, so the variables keep their values until its tear-down is over.
  DvdcTest::TearDown();
  for (const std::string& name : FVariables) unsetenv(name.c_str());
}

std::filesystem::path PluginTest::AddFile(const std::filesystem::path& from, const std::string& name) {
  std::filesystem::create_directories(PluginFolder());
  // Set explicitly, so that the result does not depend on the umask of the test run.
  std::filesystem::permissions(PluginFolder(), std::filesystem::perms(0755));
  const std::filesystem::path to = PluginFolder() / name;
  // A new file rather than new contents: a library that still maps the old one keeps it intact.
  std::filesystem::remove(to);
  // Without options copy_file fails if the target exists, which is another reason for the removal
  // above.
  std::filesystem::copy_file(from, to);
  std::filesystem::permissions(to, std::filesystem::perms(0755));
  return to;
}

std::filesystem::path PluginTest::AddMock(const std::string& variant, const std::string& name) {
  return AddFile(std::filesystem::path(DVDC_MOCK_PLUGIN_DIR) / ("MockPlugin_" + variant + ".so"), name);
}

// Call this after AddMock and SetEnv, as StartWithAHangingOpen does.
void PluginTest::LoadPlugins() {
  Reopen();
}

void PluginTest::SetEnv(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
  FVariables.push_back(name);
}

MockPlugin PluginTest::Mock(const std::string& name) {
  MockPlugin mock;
  std::string error;
  EXPECT_TRUE(mock.Open(PluginFolder() / name, &error)) << error;
  return mock;
}

std::vector<std::string> PluginTest::LoadedPlugins() {
  int32_t length = 0;
  EXPECT_EQ(Host.GetDeviceMessage(-1, nullptr, &length), 0);
  // At least one byte, so that the second call has a real buffer even if the reported length is 0.
  std::string text(static_cast<size_t>(std::max(length, 1)), '\0');
  EXPECT_EQ(Host.GetDeviceMessage(-1, text.data(), &length), 0);
  text.resize(std::strlen(text.c_str()));
  const std::string head = "Loaded Plugins: \r\n";
  const size_t start = text.find(head);
  EXPECT_NE(start, std::string::npos) << text;
  std::vector<std::string> lines;
  if (start == std::string::npos) return lines;
  for (size_t p = start + head.size(); p < text.size();) {
    const size_t end = text.find("\r\n", p);
    // For a last line without a line end, end is npos and substr clamps the huge count to the rest
    // of the text. "A\r\nB" gives A, then B; "A\r\n" gives only A, as p has then reached the size.
    lines.push_back(text.substr(p, end - p));
    if (end == std::string::npos) break;
    p = end + 2;
  }
  return lines;
}

TDeviceStatus PluginTest::Status(int32_t device) {
  PDeviceDescriptor d = nullptr;
  EXPECT_EQ(Host.GetDeviceDescription(device, &d), 0);
  return d != nullptr ? TDeviceStatus{d->DeviceStatus} : dsInitOmitted;
}

int32_t PluginTest::DeviceErrorCode(int32_t device) {
  PDeviceDescriptor d = nullptr;
  EXPECT_EQ(Host.GetDeviceDescription(device, &d), 0);
  // 1 stands for a missing descriptor; the codes the plug-in tests expect are 0 or negative.
  return d != nullptr ? int32_t{d->LastErrorCode} : 1;
}

std::string PluginTest::DeviceText(int32_t device) {
  char buffer[4096];
  int32_t length = sizeof buffer;
  if (Host.GetDeviceMessage(device, buffer, &length) != 0) return "<no text>";
  return buffer;
}

bool PluginTest::Done(int32_t requestId) {
  // If the call fails to set a status, the request counts as still running.
  TRequestStatus s = rsRunning;
  EXPECT_EQ(Host.GetRequestStatus(requestId, &s), 0);
  return s == rsDone;
}

// Popped messages are kept in Seen and searched from the start on every poll, so a message that
// arrived during an earlier wait can still match. Those a test popped itself are not among them.
// The result is empty on timeout.
std::optional<DvdcTest::Message> PluginTest::WaitForMessage(
    const std::function<bool(const Message&)>& match) {
  std::optional<Message> found;
  WaitFor([&] {
    for (Message& m : PopAll()) Seen.push_back(m);
    auto it = std::find_if(Seen.begin(), Seen.end(), match);
    if (it != Seen.end()) found = *it;
    return found.has_value();
  });
  return found;
}

bool PluginTest::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // One last check after the deadline, so a condition met during the final sleep still counts.
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace dvdctest
