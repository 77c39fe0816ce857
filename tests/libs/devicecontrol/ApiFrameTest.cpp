// The export frame: version, error texts, start-up and its status, device texts, the internal
// mode and the end of the library, driven through the exports as a host does.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "tests/libs/devicecontrol/DvdcHost.h"
#include "tests/platform/WaitUntil.h"

namespace dvdctest {
namespace {

const std::string StageDevice =
    "<Device Name=\"Stage\" Label=\"Sample stage\" DeviceType=\"TDeviceEntry\" Serial=\"17\"><Fields>"
    "<Field Name=\"PosX\" Label=\"X\" type=\"Int\" ftype=\"Main\" Value=\"3\" MinValue=\"0\" "
    "MaxValue=\"10\"/>"
    "<Field Name=\"Service\" type=\"Int\" ftype=\"Internal\" Value=\"7\"/>"
    "</Fields></Device>\n";

using FrameTest = DvdcTest;
// The texts and codes of a library that finds no CAN management library beside it.
using FrameWithoutHalvernTest = DvdcWithoutHalvernTest;

TEST_F(FrameTest, VersionNeedsElevenBytes) {
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(Host.GetLibraryVersion(buffer, 10), -6);
  EXPECT_EQ(buffer[0], 'x') << "nothing is copied into a buffer that is too small";
  EXPECT_EQ(Host.GetLibraryVersion(nullptr, 11), -6);
  ASSERT_EQ(Host.GetLibraryVersion(buffer, 11), 0);
  EXPECT_STREQ(buffer, "1.0.0.2561");
  EXPECT_TRUE(vsk::VersionHasPrefix(buffer, "1.0."));
}

TEST_F(FrameWithoutHalvernTest, ErrorTextsFollowTheCodeSpaces) {
  struct Case {
    int32_t Code;
    std::string Text;
  } cases[] = {
      {0, "No error. (0)"},
      {-1, "Function needs init. (-1)"},
      {-6, "Not enough memory supplied for parameter. (-6)"},
      {-13, "Unknown Error number. (-13)"},
      {-17, "Request stopped by user. (-17)"},
      {-18, "Unknown Error number. (-18)"},
      {7, "Unknown Error number. (7)"},
      {2147483647, "Unknown Error number. (2147483647)"},
      {-2147483647, "Function is not implemented. (-2147483647)"},
      // CAN management codes: the library is not usable, so only negative codes have its load error.
      {-10005, "CANManagement: Unknown Halvern Error: 5"},
      // Plug-in codes: -20000 - |c|; the device form names a device that is not in the list.
      {-20000, "Plugin: No Error. (0)"},
      {-20005, "Plugin: Unknown Errorcode. -5 (-5)"},
      {-21003, "Plugin: Unknown Errorcode. -1003 (-1003)"},
      {-30002, "CANIntern: Unknown Internal CAN Error Number 2"},
      {-2147483648, "CANIntern: Unknown Internal CAN Error Number 2147453648"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorText(Host, c.Code), c.Text) << c.Code;
  EXPECT_EQ(ErrorText(Host, -9999).rfind("CANManagement: Error load Halvern DLL Error - ", 0), 0u);
}

TEST_F(FrameTest, ErrorTextFollowsTheBufferHandshake) {
  char buffer[64];
  int32_t length = 46;
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(Host.GetErrorText(-6, buffer, &length), -6);
  EXPECT_EQ(length, 47);
  EXPECT_EQ(buffer[0], 'x');
  length = 47;
  EXPECT_EQ(Host.GetErrorText(-6, nullptr, &length), 0) << "a null buffer only asks for the length";
  EXPECT_EQ(length, 47);
  length = 1000;
  ASSERT_EQ(Host.GetErrorText(-6, buffer, &length), 0);
  EXPECT_EQ(length, 47);
  EXPECT_EQ(std::strlen(buffer), 46u);
  EXPECT_EQ(Host.GetErrorText(-6, buffer, nullptr), -6);
}

TEST_F(FrameTest, StatusBeforeAnyStartIsUnknown) {
  TInitStatus status = isDone;
  int32_t count = -1;
  EXPECT_EQ(Host.GetInitalizationStatus(&status, &count), 0);
  EXPECT_EQ(static_cast<int>(status), 255);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Host.GetInitalizationStatus(nullptr, &count), -6);
  EXPECT_EQ(Host.GetInitalizationStatus(&status, nullptr), -6);
}

// The database here is a pipe that the test fills only after asking for the status, so the load
// is sure to be under way when the status is asked for.
TEST_F(FrameTest, StatusAnswersWhileTheDatabaseLoads) {
  using namespace std::chrono_literals;
  const auto pipe = Dir / "slow.db";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::future<int32_t> init =
      std::async(std::launch::async, [&] { return Host.InitDevices(0, pipe.c_str()); });
  // Opening the pipe for writing succeeds once the library has opened it for reading.
  int fd = -1;
  for (const auto deadline = std::chrono::steady_clock::now() + 10min;
       fd < 0 && std::chrono::steady_clock::now() < deadline;) {
    fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) std::this_thread::sleep_for(1ms);
  }
  if (fd < 0) {
    ADD_FAILURE() << "the library did not open its database";
    fd = open(pipe.c_str(), O_RDWR);  // lets a late open of the library go on, so the load ends
  }

  TInitStatus status = isDone;
  int32_t count = -1;
  std::future<int32_t> asked =
      std::async(std::launch::async, [&] { return Host.GetInitalizationStatus(&status, &count); });
  const bool answered = asked.wait_for(10min) == std::future_status::ready;
  // Only now does the load get its database and end.
  const std::string database = Database(StageDevice);
  EXPECT_EQ(write(fd, database.data(), database.size()), static_cast<ssize_t>(database.size()));
  close(fd);
  EXPECT_TRUE(answered) << "the status waited for the load";
  EXPECT_EQ(asked.get(), 0);
  if (answered) {
    EXPECT_EQ(status, isUnknown);
    EXPECT_EQ(count, 0);
  }
  ASSERT_EQ(init.get(), 0);
  // Started: running, or done already with the CAN start-up's code.
  Host.GetInitalizationStatus(&status, &count);
  EXPECT_NE(status, isUnknown);
  EXPECT_EQ(count, 1);
}

TEST_F(FrameTest, MissingDatabaseIsRefusedAndLeavesTheLibraryUnstarted) {
  const auto missing = Dir / "nowhere.db";
  EXPECT_EQ(Host.InitDevices(0, missing.c_str()), -12);
  PDeviceDescriptor d = nullptr;
  EXPECT_EQ(Host.GetDeviceDescription(0, &d), -1);
  TInitStatus status = isDone;
  int32_t count = -1;
  EXPECT_EQ(Host.GetInitalizationStatus(&status, &count), 0);
  EXPECT_EQ(status, isUnknown);
  EXPECT_TRUE(HasHeldLine("-2;DB;Error Load Database from file: \"" + missing.string() +
                          "\".\\nError: Cannot open DataBase file. "));
  EXPECT_TRUE(HasHeldLine("-2;DVDC;DVDC_GetDeviceDescription() called but no Init done."));
  // A later start with a good database still works.
  EXPECT_NE(InitAndWait(Write("ok.db", Database(StageDevice))), 1);
  EXPECT_EQ(Host.GetDeviceDescription(0, &d), 0);
}

TEST_F(FrameWithoutHalvernTest, StartUpReportsTheCanCodeOnceAndLogsEveryDevice) {
  const auto db =
      Write("dev.db", Database(StageDevice + "<Device Name=\"Laser\" DeviceType=\"MorviLaser\"/>\n"));
  ASSERT_EQ(Host.InitDevices(0, db.c_str()), 0);
  int32_t first = 0;
  TInitStatus status = isRunning;
  int32_t count = -1;
  ASSERT_TRUE(vsk::test::WaitUntil([&] {
    first = Host.GetInitalizationStatus(&status, &count);
    if (status == isRunning) {
      EXPECT_EQ(first, 0);
      EXPECT_EQ(count, 1) << "while running only the devices not missing count";
    }
    return status == isDone;
  })) << "the start-up did not finish";
  // No CAN management library: the CAN start-up ends with its code, reported once.
  EXPECT_EQ(first, -9999);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Host.GetInitalizationStatus(&status, &count), 0);
  EXPECT_EQ(status, isDone);
  EXPECT_TRUE(HasHeldLine("-2;DVDC;CAN Startup Error - CANManagement: Error load Halvern DLL Error - "));
  EXPECT_TRUE(HasHeldLine("0;DVDC;Device: Stage Serial: 17 Status: Ok."));
  EXPECT_TRUE(HasHeldLine("-2;DVDC;Device: Laser Serial: 0 Status: Missing. No error. (0)"));
  EXPECT_TRUE(HasHeldLine("-2;Plugins;Plugin with name \"MorviLaser\" not found."));
}

TEST_F(FrameTest, SecondStartDoesNothing) {
  const auto first = Write("a.db", Database(StageDevice));
  const auto second = Write("b.db", Database("<Device Name=\"Other\"/><Device Name=\"Third\"/>"));
  // Still running (nobody polled yet): the list is not replaced under the start-up threads.
  ASSERT_EQ(Host.InitDevices(0x7A1C93E5, first.c_str()), 0);
  EXPECT_EQ(Host.InitDevices(0, second.c_str()), 0);
  TInitStatus status = isRunning;
  int32_t count = 0;
  while (status != isDone) Host.GetInitalizationStatus(&status, &count);
  EXPECT_EQ(Host.InitDevices(0, second.c_str()), 0) << "after isDone: refused as well, whatever the mode";
  Host.GetInitalizationStatus(&status, &count);
  EXPECT_EQ(count, 1);
  PDeviceDescriptor d = nullptr;
  ASSERT_EQ(Host.GetDeviceDescription(0, &d), 0);
  EXPECT_STREQ(d->Name, "Stage");
  EXPECT_EQ(int32_t{d->NumFields}, 2) << "the internal mode of the first start stays";
  EXPECT_TRUE(HasHeldLine("-1;DVDC;DVDC_InitDevices() but Init is still running!"));
  EXPECT_TRUE(HasHeldLine("-1;DVDC;DVDC_InitDevices() but Init was already done!"));
}

TEST_F(FrameWithoutHalvernTest, DeviceTextsAndTheLibraryInformation) {
  char buffer[1024];
  int32_t length = 0;
  ASSERT_EQ(Host.GetDeviceMessage(-1, nullptr, &length), 0);
  ASSERT_GT(length, 0);
  const int32_t needed = length;
  length = needed - 1;
  EXPECT_EQ(Host.GetDeviceMessage(-1, buffer, &length), -6);
  EXPECT_EQ(length, needed);
  ASSERT_EQ(Host.GetDeviceMessage(-1, buffer, &length), 0);
  const std::string info = buffer;
  EXPECT_EQ(
      info.rfind("DLL Version: 1.0.0.2561\r\nCAN: Halvern.so not open: Error load Halvern DLL Error - ", 0),
      0u);
  EXPECT_TRUE(info.ends_with("\r\nPlugin Version: 1.x\r\nLoaded Plugins: \r\n")) << info;

  length = sizeof buffer;
  EXPECT_EQ(Host.GetDeviceMessage(0, buffer, &length), -1);
  InitAndWait(Write("dev.db", Database(StageDevice)));
  length = sizeof buffer;
  ASSERT_EQ(Host.GetDeviceMessage(0, buffer, &length), 0);
  EXPECT_STREQ(buffer, "Device: Stage Class: TDeviceEntry Serial: 17\r\n  - Status: OK\r\n  - LastError: 0");
  EXPECT_EQ(Host.GetDeviceMessage(1, buffer, &length), -2);
  EXPECT_TRUE(HasHeldLine(
      "DVDC_GetDeviceMessage() called with illegal Devicenumber 1 we have 1 devices in the list."));
}

TEST_F(FrameTest, ReinitialisationAndAbortAddressExistingDevices) {
  InitAndWait(
      Write("dev.db", Database(StageDevice + "<Device Name=\"Laser\" DeviceType=\"MorviLaser\"/>\n")));
  EXPECT_EQ(Host.InitDevice(0), 0) << "a device without back-end";
  EXPECT_EQ(Host.InitDevice(1), -2) << "a plug-in device without plug-in";
  EXPECT_EQ(Host.InitDevice(2), -2);
  EXPECT_EQ(Host.InitDevice(-1), -2);
  EXPECT_TRUE(HasHeldLine("-2;DVDC;Unknown Device number (max:1)"));
  EXPECT_EQ(Host.AbortDevice("Stage"), 0);
  EXPECT_EQ(Host.AbortDevice("stage"), -2) << "names are compared exactly";
  EXPECT_EQ(Host.AbortDevice(nullptr), -2);
}

TEST_F(FrameTest, InternalModeKeyIsASettingAndNeverLogged) {
  struct Case {
    const char* Setting;  // null: no setting
    uint32_t Mode;
    int32_t Fields;
  } cases[] = {
      {nullptr, 0, 1},
      {nullptr, 0x7A1C93E5, 2},
      {"0x12345678", 0x7A1C93E5, 1},
      {"305419896", 0x12345678, 2},
      {"not a number", 0x7A1C93E5, 2},
  };
  for (const Case& c : cases) {
    if (c.Setting != nullptr)
      setenv("DVDC_INTERNAL_MODE_KEY", c.Setting, 1);
    else
      unsetenv("DVDC_INTERNAL_MODE_KEY");
    Reopen();
    const auto log = Dir / "key.dvlog";
    std::filesystem::remove(log);
    ASSERT_EQ(Host.ConfigureLog(lsDebug, 2, log.c_str()), 0);
    InitAndWait(Write("dev.db", Database(StageDevice)), c.Mode);
    PDeviceDescriptor d = nullptr;
    ASSERT_EQ(Host.GetDeviceDescription(0, &d), 0);
    EXPECT_EQ(int32_t{d->NumFields}, c.Fields) << (c.Setting ? c.Setting : "default") << " mode " << c.Mode;
    Host.FinishLibrary();
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* secret : {"7A1C93E5", "7a1c93e5", "2048693221", "12345678", "305419896"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_NE(text.find("DVDC_InitDevices("), std::string::npos);
  }
}

TEST_F(FrameTest, FinishWaitsForTheStartUpThreads) {
  // Many plug-in devices keep the plug-in start-up thread busy while the library is finished.
  std::string devices;
  for (int i = 0; i < 3000; ++i)
    devices += "<Device Name=\"P" + std::to_string(i) + "\" DeviceType=\"Absent\"/>";
  const auto log = Dir / "finish.dvlog";
  ASSERT_EQ(Host.ConfigureLog(lsDebug, 2, log.c_str()), 0);
  ASSERT_EQ(Host.InitDevices(0, Write("many.db", Database(devices)).c_str()), 0);
  Host.FinishLibrary();
  Host.FinishLibrary();  // a second call changes nothing
  const auto lines = ReadLines(log);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(";NoID;0;Program terminated"), std::string::npos) << lines.back();
  int notFound = 0;
  for (const auto& l : lines) notFound += l.find("not found.") != std::string::npos;
  EXPECT_EQ(notFound, 3000) << "the start-up ran to its end before the model was freed";
}

TEST_F(FrameTest, AnUnloadedLibraryStartsAfresh) {
  InitAndWait(Write("dev.db", Database(StageDevice)));
  int32_t id = 0;
  ASSERT_EQ(Host.SetValueAsInt("Stage", "PosX", -1, 4, 0, &id), 0);
  EXPECT_EQ(id, 1) << "the first request id after load";
  Host.FinishLibrary();
  Host.Close();
  EXPECT_FALSE(LibraryIsLoaded(Host.Path)) << "unloading must really unload the library";
  Reopen();
  TInitStatus status = isDone;
  int32_t count = -1;
  EXPECT_EQ(Host.GetInitalizationStatus(&status, &count), 0);
  EXPECT_EQ(status, isUnknown);
  InitAndWait(Write("dev.db", Database(StageDevice)));
  ASSERT_EQ(Host.SetValueAsInt("Stage", "PosX", -1, 4, 0, &id), 0);
  EXPECT_EQ(id, 1);
}

}  // namespace
}  // namespace dvdctest
