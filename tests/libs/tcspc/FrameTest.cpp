// Library frame, opening and identity, through the exports against the simulated unit.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "tests/libs/tcspc/SimFixture.h"

namespace zvtest {
namespace {

// Checks the library's frame through its exports: version and error texts, the range of device
// indexes, and how a unit is opened, locked and closed. The text tests need no unit, while the
// ZvOpen tests use two simulated ones with different serial numbers. An index passes from closed
// to open to initialised, and each state has its own refusal. Several tests take the unit's lock
// file themselves to see who holds it.
TEST(ZvFrame, VersionAndErrorTexts) {
  // The buffer starts full of x, so the comparison passes only if the export writes its own
  // terminator.
  char version[8] = "xxxxxxx";
  ASSERT_EQ(ZV_GetLibraryVersion(version), 0);
  EXPECT_STREQ(version, "4.0");
  EXPECT_EQ(ZV_GetLibraryVersion(nullptr), ZV_ERROR_INVALID_MEMORY);

  // The table's end mark has a name of its own, while codes in its gaps (-13, -200) and outside it
  // get the unknown name. The call still returns 0 for those.
  const struct {
    int Code;
    const char* Name;
  } cases[] = {
      {0, "ZV_ERROR_NONE"},
      {-11, "ZV_ERROR_DEVICE_LOCKED"},
      {-12, "ZV_ERROR_DEVICE_DRIVERVER_MISMATCH"},
      {-16, "ZV_ERROR_INSTANCE_RUNNING"},
      {-60, "ZV_ERROR_MB_ACK_FAIL"},
      {-78, "ZV_ERROR_EEPROM_F15"},
      {-90, "ZV_ERROR_SFP_BUSY"},
      {-208, "ZV_ERROR_INVALID_ARGUMENT_8"},
      {-9999, "ERROR_TABLE_END"},
      {12345, "ZV_ERROR_UNKNOWN"},
      {-13, "ZV_ERROR_UNKNOWN"},
      {-200, "ZV_ERROR_UNKNOWN"},
  };
  for (const auto& c : cases) {
    char text[40] = {};
    EXPECT_EQ(ZV_GetErrorString(text, c.Code), 0);
    EXPECT_STREQ(text, c.Name) << c.Code;
  }
  EXPECT_EQ(ZV_GetErrorString(nullptr, 0), ZV_ERROR_INVALID_MEMORY);
}

// Every name of the code table comes back for its own code: no code is missing or misspelt.
TEST(ZvFrame, EveryTableCodeHasItsName) {
  int named = 0;
  for (int code = 0; code >= -208; --code) {
    char text[40] = {};
    ASSERT_EQ(ZV_GetErrorString(text, code), 0);
    if (std::strcmp(text, "ZV_ERROR_UNKNOWN") == 0) continue;
    ++named;
    EXPECT_EQ(std::strncmp(text, "ZV_ERROR_", 9), 0) << code;
  }
  // Gaps are skipped in the loop, so only this count would notice a code that fell out of the
  // table.
  EXPECT_EQ(named, 87);
}

class ZvOpen : public SimTest {
 protected:
  std::string Config() override { return "[unit 0]\nserial = 1234567\n[unit 1]\nserial = 7654321\n"; }
};

TEST_F(ZvOpen, BadIndexTouchesNoRecordAndClosedIndexIsNotOpen) {
  int value = 0;
  double d = 0;
  char serial[16];
  // Valid indexes are 0 to 7, so 8 is the first one refused. Index 5 below is valid but has no
  // open unit, and closing it still succeeds.
  for (int index : {-1, 8, 100}) {
    EXPECT_EQ(ZV_OpenDevice(index, serial), ZV_ERROR_INVALID_ARGUMENT_1);
    EXPECT_EQ(ZV_CloseDevice(index), ZV_ERROR_INVALID_ARGUMENT_1);
    EXPECT_EQ(ZV_Initialize(index, 0, 0), ZV_ERROR_INVALID_ARGUMENT_1);
    EXPECT_EQ(ZV_GetResolution(index, &d), ZV_ERROR_INVALID_ARGUMENT_1);
    EXPECT_EQ(ZV_GetWarnings(index, &value), ZV_ERROR_INVALID_ARGUMENT_1);
  }
  EXPECT_EQ(ZV_CloseDevice(5), 0);  // never opened
  EXPECT_EQ(ZV_GetNumOfInputChannels(5, &value), ZV_ERROR_DEVICE_NOT_OPEN);
  EXPECT_EQ(ZV_GetFlags(5, &value), ZV_ERROR_DEVICE_NOT_OPEN);
  EXPECT_EQ(ZV_GetWarnings(5, &value), ZV_ERROR_DEVICE_NOT_OPEN);
}

TEST_F(ZvOpen, OpensTwiceWithTheSameSerialAndClosesAgain) {
  char first[16] = {}, second[16] = {};
  ASSERT_EQ(ZV_OpenDevice(1, first), 0);
  // Opening again is no error and is not counted: the single close below is enough to close the
  // index.
  ASSERT_EQ(ZV_OpenDevice(1, second), 0);
  EXPECT_STREQ(first, "7654321");
  EXPECT_STREQ(second, "7654321");
  int count = 0;
  EXPECT_EQ(ZV_GetNumOfInputChannels(1, &count), ZV_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(ZV_CloseDevice(1), 0);
  EXPECT_EQ(ZV_GetNumOfInputChannels(1, &count), ZV_ERROR_DEVICE_NOT_OPEN);
  EXPECT_EQ(ZV_OpenDevice(1, nullptr), ZV_ERROR_INVALID_ARGUMENT_2);
}

TEST_F(ZvOpen, MissingBusyAndWrongDriverUnits) {
  EXPECT_EQ(Open(3), ZV_ERROR_DEVICE_OPEN_FAIL);  // no unit configured at index 3
  S.Set(1, "held_elsewhere", "1");
  EXPECT_EQ(Open(1), ZV_ERROR_DEVICE_BUSY);

  // Another process's lock on the index's lock file.
  std::string lockPath = (Dir / "dvcyusb0_busy.lock").string();
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the opened file, not to the process, so this second descriptor blocks
  // the library just as another program would. Closing it releases the lock.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(Open(0), ZV_ERROR_DEVICE_BUSY);
  ::close(fd);
  EXPECT_EQ(Open(0), 0);
}

TEST_F(ZvOpen, OpenHoldsTheLockFileUntilClose) {
  ASSERT_EQ(Open(0), 0);
  std::string lockPath = (Dir / "dvcyusb0_busy.lock").string();
  // Opened without O_CREAT, so this fails if the library made no lock file.
  int fd = ::open(lockPath.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ZV_CloseDevice(0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

// A unit whose driver version is refused is closed again and its lock released, so the caller
// is not left with an index that it cannot use and nobody else can take.
TEST_F(ZvOpen, DriverMismatchClosesTheUnit) {
  ASSERT_EQ(Open(0), 0);  // loads the stub
  ZV_CloseDevice(0);
  ASSERT_EQ(S.Set(0, "stub_active", "0"), 0);
  S.Set(0, "driver_version", "0x02000000");
  EXPECT_EQ(Open(0), ZV_ERROR_USB_DRIVERVER_MISMATCH);
  int count = 0;
  EXPECT_EQ(ZV_GetNumOfInputChannels(0, &count), ZV_ERROR_DEVICE_NOT_OPEN);
  int fd = ::open((Dir / "dvcyusb0_busy.lock").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // The lock can be taken although the test did not call ZV_CloseDevice after the refused open.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
  S.Set(0, "driver_version", "0x01020003");
  EXPECT_EQ(Open(0), 0);
  S.Set(0, "stub_active", "1");
}

}  // namespace
}  // namespace zvtest
