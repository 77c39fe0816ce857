#include "tests/libs/devicecontrol/DvdcHost.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace dvdctest {

std::filesystem::path LibraryPath() {
  return std::filesystem::path(VSK_BIN_DIR) / "DVDeviceControl.so";
}

std::filesystem::path PlaceLibrary(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  // A placed file is never written again: it may be a hard link of the build's own library,
  // which other test processes have mapped.
  for (const char* name : {"DVDeviceControl.so", "Halvern.so", "Brinlok.so"}) {
    const std::filesystem::path from = std::filesystem::path(VSK_BIN_DIR) / name, to = folder / name;
    if (std::filesystem::exists(to)) continue;
    std::error_code ec;
    std::filesystem::create_hard_link(from, to, ec);
    if (ec) std::filesystem::copy_file(from, to);
  }
  return folder / "DVDeviceControl.so";
}

bool LibraryIsLoaded(const std::filesystem::path& library) {
  void* h = dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

std::filesystem::path HalvernVariantPath(const std::string& variant) {
  return std::filesystem::path(VSK_TEST_BIN_DIR) / "dvdc_halvern" / variant / "DVDeviceControl.so";
}

bool DvdcHost::Open(std::string* error) {
  return Open(LibraryPath(), error);
}

bool DvdcHost::Open(const std::filesystem::path& library, std::string* error) {
  Path = library;
  Library = vsk::DynamicLibrary::Open(library, error);
  if (!Library) return false;
  const vsk::EntryPoint table[] = {
      vsk::Entry("DVDC_GetLibraryVersion", GetLibraryVersion),
      vsk::Entry("DVDC_GetErrorText", GetErrorText),
      vsk::Entry("DVDC_InitDevices", InitDevices),
      vsk::Entry("DVDC_GetInitalizationStatus", GetInitalizationStatus),
      vsk::Entry("DVDC_GetDeviceDescription", GetDeviceDescription),
      vsk::Entry("DVDC_GetDeviceXMLDescription", GetDeviceXMLDescription),
      vsk::Entry("DVDC_GetFieldDescription", GetFieldDescription),
      vsk::Entry("DVDC_GetFieldXMLDescription", GetFieldXMLDescription),
      vsk::Entry("DVDC_GetDeviceMessage", GetDeviceMessage),
      vsk::Entry("DVDC_GetValueAsInt", GetValueAsInt),
      vsk::Entry("DVDC_GetValueAsFloat", GetValueAsFloat),
      vsk::Entry("DVDC_GetValueAsBool", GetValueAsBool),
      vsk::Entry("DVDC_GetValueAsString", GetValueAsString),
      vsk::Entry("DVDC_SetValueAsInt", SetValueAsInt),
      vsk::Entry("DVDC_SetValueAsFloat", SetValueAsFloat),
      vsk::Entry("DVDC_SetValueAsBool", SetValueAsBool),
      vsk::Entry("DVDC_SetValueAsString", SetValueAsString),
      vsk::Entry("DVDC_AbortDevice", AbortDevice),
      vsk::Entry("DVDC_GetRequestStatus", GetRequestStatus),
      vsk::Entry("DVDC_PeekMessages", PeekMessages),
      vsk::Entry("DVDC_PopMessage", PopMessage),
      vsk::Entry("DVDC_ReplyMessage", ReplyMessage),
      vsk::Entry("DVDC_CreateTransaction", CreateTransaction),
      vsk::Entry("DVDC_DestroyTransaction", DestroyTransaction),
      vsk::Entry("DVDC_StartTransaction", StartTransaction),
      vsk::Entry("DVDC_InitDevice", InitDevice),
      vsk::Entry("DVDC_RegisterLogSource", RegisterLogSource),
      vsk::Entry("DVDC_ConfigureLog", ConfigureLog),
      vsk::Entry("DVDC_LogMessage", LogMessage),
      vsk::Entry("DVDC_GetLogMessages", GetLogMessages),
      vsk::Entry("DVDC_FinishLibrary", FinishLibrary),
  };
  static_assert(std::size(table) == 31);
  return BindOrClose(Library, table, error);
}

bool BindOrClose(std::unique_ptr<vsk::DynamicLibrary>& library, std::span<const vsk::EntryPoint> table,
                 std::string* error) {
  std::string missing;
  if (vsk::BindEntryPoints(*library, table, &missing)) return true;
  if (error != nullptr) *error = "missing entry point " + missing;
  library.reset();
  return false;
}

void DvdcHost::Close() {
  Library.reset();
}

std::string ErrorText(DvdcHost& host, int32_t code) {
  char buffer[1024];
  int32_t length = sizeof buffer;
  if (host.GetErrorText(code, buffer, &length) != 0) return "<no text>";
  return buffer;
}

void DvdcTest::SetUp() {
  unsetenv("DVDC_INTERNAL_MODE_KEY");
  std::random_device rd;
  Dir = std::filesystem::temp_directory_path() /
        ("dvdc-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(Dir);
  UseCanSimulation(Write("nobridge.cansim", "# no bridge on this simulated bus\n"));
  std::string error;
  ASSERT_TRUE(Host.Open(LibraryFile(), &error)) << error;
}

void DvdcTest::TearDown() {
  Host.Close();
  unsetenv("DVDC_INTERNAL_MODE_KEY");
  unsetenv("VESKARON_CAN_SIMULATION");
  unsetenv("VESKARON_CAN_SIM_REGISTRATION_MS");
  std::error_code ec;
  std::filesystem::remove_all(Dir, ec);
}

void DvdcTest::Reopen() {
  Reopen(Host.Path);
}

void DvdcTest::Reopen(const std::filesystem::path& library) {
  Host.Close();
  std::string error;
  ASSERT_TRUE(Host.Open(library, &error)) << error;
}

void DvdcTest::UseCanSimulation(const std::filesystem::path& config) {
  setenv("VESKARON_CAN_SIMULATION", config.c_str(), 1);
  // The simulated nodes answer at once: the registration need not wait 3 s for them.
  setenv("VESKARON_CAN_SIM_REGISTRATION_MS", "200", 1);
}

int32_t DvdcTest::LoadLines() {
  // Every line held before the test's first call came from loading the library.
  return static_cast<int32_t>(HeldLines().size());
}

std::filesystem::path DvdcTest::Write(const std::string& name, const std::string& content) const {
  std::filesystem::path p = Dir / name;
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

int32_t DvdcTest::InitAndWait(const std::filesystem::path& database, uint32_t mode) {
  EXPECT_EQ(Host.InitDevices(mode, database.c_str()), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  for (;;) {
    TInitStatus status = isUnknown;
    int32_t count = -1;
    int32_t r = Host.GetInitalizationStatus(&status, &count);
    if (status == isDone) return r;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the start-up did not finish";
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<std::string> DvdcTest::HeldLines(int32_t index) {
  std::vector<std::string> lines;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    int32_t size = static_cast<int32_t>(buffer.size());
    const int32_t before = index;
    EXPECT_EQ(Host.GetLogMessages(buffer.data(), &size, &index), 0);
    std::string text(buffer.data());
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    if (index == before) return lines;
  }
}

bool DvdcTest::HasHeldLine(const std::string& part) {
  for (const std::string& l : HeldLines())
    if (l.find(part) != std::string::npos) return true;
  return false;
}

std::vector<DvdcTest::Message> DvdcTest::PopAll() {
  std::vector<Message> out;
  for (;;) {
    PDVDCMessage m = nullptr;
    EXPECT_EQ(Host.PopMessage(&m), 0);
    if (m == nullptr) return out;
    Message c{m->MsgType, m->RequestID, m->Code, m->Device, m->Field, m->ArrayIndex, m->VType, m->VSize, {}};
    if (m->Value != nullptr && m->VType == vtString) {
      c.Value = static_cast<const char*>(m->Value);
    } else if (m->Value != nullptr && m->VSize == 4) {
      int32_t i;
      float f;
      std::memcpy(&i, m->Value, 4);
      std::memcpy(&f, m->Value, 4);
      switch (m->VType) {
        case vtInt:
          c.Value = std::to_string(i);
          break;
        case vtFloat: {
          std::ostringstream s;
          s << f;
          c.Value = s.str();
          break;
        }
        case vtBool:
          c.Value = i != 0 ? "True" : "False";
          break;
        case vtString:
          c.Value = static_cast<const char*>(m->Value);
          break;
      }
    }
    out.push_back(c);
    EXPECT_EQ(Host.ReplyMessage(m), 0);
  }
}

std::string Database(const std::string& devices, const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DVDCDatabase Version=\"" + version + "\">\n" +
         devices + "</DVDCDatabase>\n";
}

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace dvdctest
