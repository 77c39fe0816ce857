// The operation table, the stub seam and the register helpers of the device-access layer.

#include "libs/tcspc/DeviceAccess.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "libs/tcspc/ZvApi.h"
#include "platform/DynamicLibrary.h"

namespace zv {
namespace {

DeviceAccessOps MakeDefaultTable() {
  DeviceAccessOps ops{};
  ops.Size = sizeof(DeviceAccessOps);
  ops.Version = kAccessOpsVersion;
  ops.StubActive = 0;
  InstallUsbOperations(ops);
  return ops;
}

std::atomic<StubCalendarFn> gStubCalendar{nullptr};

void Pause(int pauseMs) {
  if (pauseMs <= 0)
    sched_yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
}

}  // namespace

DeviceAccessOps& AccessOps() {
  static DeviceAccessOps ops = MakeDefaultTable();
  return ops;
}

bool StubActive() {
  return static_cast<uint32_t>(AccessOps().StubActive) != 0;
}

void LoadStubOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* path = std::getenv(kStubPathVariable);
    if (path == nullptr || path[0] == 0) return;
    std::string error;
    // Only an absolute path is accepted: the stub is never found through the search path.
    std::unique_ptr<vsk::DynamicLibrary> lib = vsk::DynamicLibrary::Open(path, &error);
    if (!lib) {
      std::fprintf(stderr, "Zvlib: device-access stub not loaded (%s)\n", error.c_str());
      return;
    }
    auto entry = reinterpret_cast<StubEntryFn>(lib->Symbol("dvuwstubentry"));
    if (entry == nullptr) {
      std::fprintf(stderr, "Zvlib: %s exports no dvuwstubentry; not used\n", path);
      return;
    }
    std::fprintf(stderr, "Zvlib: device-access stub %s in use\n", path);
    gStubCalendar = reinterpret_cast<StubCalendarFn>(lib->Symbol("dvuwstubcalendar"));
    int32_t rc = entry(&AccessOps());
    if (rc < 0) std::fprintf(stderr, "Zvlib: the device-access stub reported error code %d.\n", rc);
    lib->KeepLoaded();  // its operations sit in the table for the life of the process
  });
}

int64_t CalendarSeconds() {
  if (StubCalendarFn calendar = gStubCalendar.load()) return calendar();
  return static_cast<int64_t>(std::time(nullptr));
}

int32_t RegRead(int index, uint16_t reg, void* buffer, uint16_t length) {
  return AccessOps().VendorControl(index, 1, kRequestRegister, reg, 0, length, buffer);
}

int32_t RegWrite(int index, uint16_t reg, const void* buffer, uint16_t length) {
  return AccessOps().VendorControl(index, 0, kRequestRegister, reg, 0, length, const_cast<void*>(buffer));
}

int32_t RegRead32(int index, uint16_t reg, uint32_t* value) {
  return RegRead(index, reg, value, 4);
}

int32_t RegWrite32(int index, uint16_t reg, uint32_t value) {
  return RegWrite(index, reg, &value, 4);
}

int32_t PollAcknowledge(int index, int polls, int pauseMs, uint32_t* ack) {
  uint32_t value = 0;
  bool seen = false;
  for (int i = 0; i < polls; ++i) {
    if (RegRead32(index, kAckRegister, &value) < 0) {
      if (ack) *ack = value;
      return ZV_ERROR_USB_VCMD_FAIL;
    }
    if (value & 0x80000000u) {
      seen = true;
      break;
    }
    Pause(pauseMs);
  }
  if (ack) *ack = value;
  if (!seen) return ZV_ERROR_MB_ACK_TIMEOUT;
  if (value & 0x7FFFFFFFu) return ZV_ERROR_MB_ACK_FAIL;
  return 0;
}

int32_t MailboxHandshake(int index, uint16_t commandReg, const void* command, uint16_t length, int polls,
                         int pauseMs, uint32_t* ack) {
  if (RegWrite32(index, kAckRegister, 0) < 0) return ZV_ERROR_USB_VCMD_FAIL;
  if (RegWrite(index, commandReg, command, length) < 0) return ZV_ERROR_USB_VCMD_FAIL;
  return PollAcknowledge(index, polls, pauseMs, ack);
}

}  // namespace zv
