// The library frame: device records, the result-code table, the clock and the library-wide
// exports.

#include <time.h>

#include <cstdio>

#include "libs/tcspc/CallerBuffer.h"
#include "libs/tcspc/DeviceAccess.h"
#include "libs/tcspc/DeviceRecord.h"

namespace zv {
namespace {

DeviceRecord gRecords[kMaxDevices];
}  // namespace

void ResetLastError(DeviceRecord& r);

namespace {

struct CodeRow {
  int32_t Code;
  char Name[40];
};

#define ROW(name) \
  { name, #name }
const CodeRow kCodeTable[] = {
    ROW(ZV_ERROR_NONE),
    ROW(ZV_ERROR_DEVICE_OPEN_FAIL),
    ROW(ZV_ERROR_DEVICE_BUSY),
    ROW(ZV_ERROR_DEVICE_HEVENT_FAIL),
    ROW(ZV_ERROR_DEVICE_CALLBSET_FAIL),
    ROW(ZV_ERROR_DEVICE_BARMAP_FAIL),
    ROW(ZV_ERROR_DEVICE_CLOSE_FAIL),
    ROW(ZV_ERROR_DEVICE_RESET_FAIL),
    ROW(ZV_ERROR_DEVICE_GETVERSION_FAIL),
    ROW(ZV_ERROR_DEVICE_VERSION_MISMATCH),
    ROW(ZV_ERROR_DEVICE_NOT_OPEN),
    ROW(ZV_ERROR_DEVICE_LOCKED),
    ROW(ZV_ERROR_DEVICE_DRIVERVER_MISMATCH),
    ROW(ZV_ERROR_INSTANCE_RUNNING),
    ROW(ZV_ERROR_INVALID_ARGUMENT),
    ROW(ZV_ERROR_INVALID_MODE),
    ROW(ZV_ERROR_INVALID_OPTION),
    ROW(ZV_ERROR_INVALID_MEMORY),
    ROW(ZV_ERROR_INVALID_RDATA),
    ROW(ZV_ERROR_NOT_INITIALIZED),
    ROW(ZV_ERROR_NOT_CALIBRATED),
    ROW(ZV_ERROR_DMA_FAIL),
    ROW(ZV_ERROR_XTDEVICE_FAIL),
    ROW(ZV_ERROR_FPGACONF_FAIL),
    ROW(ZV_ERROR_IFCONF_FAIL),
    ROW(ZV_ERROR_FIFORESET_FAIL),
    ROW(ZV_ERROR_THREADSTATE_FAIL),
    ROW(ZV_ERROR_THREADLOCK_FAIL),
    ROW(ZV_ERROR_USB_GETDRIVERVER_FAIL),
    ROW(ZV_ERROR_USB_DRIVERVER_MISMATCH),
    ROW(ZV_ERROR_USB_GETIFINFO_FAIL),
    ROW(ZV_ERROR_USB_HISPEED_FAIL),
    ROW(ZV_ERROR_USB_VCMD_FAIL),
    ROW(ZV_ERROR_USB_BULKRD_FAIL),
    ROW(ZV_ERROR_USB_RESET_FAIL),
    ROW(ZV_ERROR_LANEUP_TIMEOUT),
    ROW(ZV_ERROR_DONEALL_TIMEOUT),
    ROW(ZV_ERROR_MB_ACK_TIMEOUT),
    ROW(ZV_ERROR_MACTIVE_TIMEOUT),
    ROW(ZV_ERROR_MEMCLEAR_FAIL),
    ROW(ZV_ERROR_MEMTEST_FAIL),
    ROW(ZV_ERROR_CALIB_FAIL),
    ROW(ZV_ERROR_REFSEL_FAIL),
    ROW(ZV_ERROR_STATUS_FAIL),
    ROW(ZV_ERROR_MODNUM_FAIL),
    ROW(ZV_ERROR_DIGMUX_FAIL),
    ROW(ZV_ERROR_MODMUX_FAIL),
    ROW(ZV_ERROR_MODFWPCB_MISMATCH),
    ROW(ZV_ERROR_MODFWVER_MISMATCH),
    ROW(ZV_ERROR_MODPROPERTY_MISMATCH),
    ROW(ZV_ERROR_INVALID_MAGIC),
    ROW(ZV_ERROR_INVALID_LENGTH),
    ROW(ZV_ERROR_RATE_FAIL),
    ROW(ZV_ERROR_MODFWVER_TOO_LOW),
    ROW(ZV_ERROR_MODFWVER_TOO_HIGH),
    ROW(ZV_ERROR_MB_ACK_FAIL),
    ROW(ZV_ERROR_EEPROM_F01),
    ROW(ZV_ERROR_EEPROM_F02),
    ROW(ZV_ERROR_EEPROM_F03),
    ROW(ZV_ERROR_EEPROM_F04),
    ROW(ZV_ERROR_EEPROM_F05),
    ROW(ZV_ERROR_EEPROM_F06),
    ROW(ZV_ERROR_EEPROM_F07),
    ROW(ZV_ERROR_EEPROM_F08),
    ROW(ZV_ERROR_EEPROM_F09),
    ROW(ZV_ERROR_EEPROM_F10),
    ROW(ZV_ERROR_EEPROM_F11),
    ROW(ZV_ERROR_EEPROM_F12),
    ROW(ZV_ERROR_EEPROM_F13),
    ROW(ZV_ERROR_EEPROM_F14),
    ROW(ZV_ERROR_EEPROM_F15),
    ROW(ZV_ERROR_UNSUPPORTED_FUNCTION),
    ROW(ZV_ERROR_WRONG_TRGMODE),
    ROW(ZV_ERROR_BULKRDINIT_FAIL),
    ROW(ZV_ERROR_CREATETHREAD_FAIL),
    ROW(ZV_ERROR_FILEOPEN_FAIL),
    ROW(ZV_ERROR_FILEWRITE_FAIL),
    ROW(ZV_ERROR_FILEREAD_FAIL),
    ROW(ZV_ERROR_SFP_BUSY),
    ROW(ZV_ERROR_INVALID_ARGUMENT_1),
    ROW(ZV_ERROR_INVALID_ARGUMENT_2),
    ROW(ZV_ERROR_INVALID_ARGUMENT_3),
    ROW(ZV_ERROR_INVALID_ARGUMENT_4),
    ROW(ZV_ERROR_INVALID_ARGUMENT_5),
    ROW(ZV_ERROR_INVALID_ARGUMENT_6),
    ROW(ZV_ERROR_INVALID_ARGUMENT_7),
    ROW(ZV_ERROR_INVALID_ARGUMENT_8),
    {-9999, "ERROR_TABLE_END"},
};
#undef ROW
static_assert(sizeof(kCodeTable) / sizeof(kCodeTable[0]) == 88);

// Process attach: guard words, free busy words, a blank state and no failure on every index.
__attribute__((constructor)) void LibraryAttach() {
  for (DeviceRecord& r : gRecords) {
    r.GuardHead = kGuardWord;
    r.GuardTail = kGuardWord;
    r.Busy.store(0);
    r.S.State = STATE_BLANK;
    ResetLastError(r);
  }
}

// Process detach: every index is closed.
__attribute__((destructor)) void LibraryDetach() {
  for (int i = 0; i < kMaxDevices; ++i) ZV_CloseDevice(i);
}

}  // namespace

DeviceRecord& Record(int index) {
  return gRecords[index];
}
bool ValidIndex(int index) {
  return index >= 0 && index < kMaxDevices;
}

const char* ErrorCodeName(int code) {
  for (const CodeRow& row : kCodeTable)
    if (row.Code == code) return row.Name;
  return "ZV_ERROR_UNKNOWN";
}

double MillisecondClock() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) * 0.000001;
}

int RecordError(DeviceRecord& r, int code, const char* where, int line) {
  std::lock_guard lock(r.ErrorLock);
  std::snprintf(r.S.LastError.Name, sizeof r.S.LastError.Name, "%s", ErrorCodeName(code));
  std::snprintf(r.S.LastError.Where, sizeof r.S.LastError.Where, "%s", where);
  r.S.LastError.Line = line;
  return code;
}

void TakeSnapshot(DeviceRecord& r) {
  std::lock_guard lock(r.ErrorLock);
  r.Snapshot = r.S;
}

void CopyBounded(char* field, const char* text, size_t size) {
  size_t n = 0;
  for (; n < size && text[n] != 0; ++n) field[n] = text[n];
  for (; n < size; ++n) field[n] = 0;
}

void ResetLastError(DeviceRecord& r) {
  std::lock_guard lock(r.ErrorLock);
  std::strcpy(r.S.LastError.Name, "none");
  r.S.LastError.Where[0] = 0;
  r.S.LastError.Line = 0;
}

int ExportFrame::OpenTest(int line) {
  if (AccessOps().UnitIsOpen(FIndex) != 0) return Fail(ZV_ERROR_DEVICE_NOT_OPEN, line);
  return 0;
}

}  // namespace zv

ZV_API int ZV_GetErrorString(char* text, int code) {
  if (!zv::IsWritableRange(text, kZvErrorStringBytes)) return ZV_ERROR_INVALID_MEMORY;
  std::snprintf(text, kZvErrorStringBytes, "%s", zv::ErrorCodeName(code));
  return 0;
}

ZV_API int ZV_GetLibraryVersion(char* version) {
  if (version == nullptr) return ZV_ERROR_INVALID_MEMORY;
  std::memcpy(version, "4.0", 4);
  return 0;
}
