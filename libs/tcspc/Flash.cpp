// The unit's flash memory through its mailbox, and the stored records kept in it.

#include <sched.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "libs/tcspc/Internal.h"

namespace zv {
namespace {

constexpr uint16_t kFlashSizeReg = 0x300;
constexpr uint16_t kFlashCommandReg = 0x700;
constexpr uint16_t kFlashDataReg = 0x704;

// Polls the acknowledge register without pausing (or `pauseMs` apart); false on a read error, a
// time-out or failure bits.
bool AckOk(int index, int polls, int pauseMs) {
  return PollAcknowledge(index, polls, pauseMs, &Record(index).MbAck) == 0;
}

}  // namespace

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t Crc32(const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(length)));
}

int GetFlashSize(int index, int module, int32_t* size) {
  DeviceRecord& r = Record(index);
  if (r.S.FlashSizeCache[module] > 0) {
    *size = r.S.FlashSizeCache[module];
    return 0;
  }
  if (RegWrite32(index, kAckRegister, 0) < 0) return -6;
  if (RegWrite32(index, kFlashSizeReg, static_cast<uint32_t>(module)) < 0) return -7;
  if (!AckOk(index, 1000, 0)) return -9;
  uint32_t value = 0;
  if (RegRead32(index, kFlashDataReg, &value) < 0) {
    *size = 0;
    return -11;
  }
  *size = static_cast<int32_t>(value);
  r.S.FlashSizeCache[module] = *size;
  return 0;
}

int ReadFlashPage(int index, int module, uint32_t page, uint8_t* buffer) {
  if (RegWrite32(index, kAckRegister, 0) < 0) return -6;
  uint32_t command = 0x10000000u | ((static_cast<uint32_t>(module) & 0xF) << 24) | ((page & 0xFFFF) << 8);
  if (RegWrite32(index, kFlashCommandReg, command) < 0) return -8;
  if (!AckOk(index, 10000, 0)) return -9;
  if (RegRead(index, kFlashDataReg, buffer, 256) < 0) return -11;
  return 0;
}

int ReadFlashBlock(int index, int module, int sector, uint8_t* buffer, int length) {
  uint8_t work[4096] = {};
  int32_t size = 0;
  if (GetFlashSize(index, module, &size) != 0) return -1;
  uint32_t address = static_cast<uint32_t>(sector) * 4096u + static_cast<uint32_t>(size);
  std::memset(buffer, 0, static_cast<size_t>(length));
  uint32_t first = address / 256;
  for (uint32_t p = first; p <= first + static_cast<uint32_t>(length) / 256; ++p) {
    if (ReadFlashPage(index, module, p, work + (p - first) * 256) != 0) return -static_cast<int>(p + 10);
  }
  std::memcpy(buffer, work, static_cast<size_t>(length));
  return 0;
}

int EraseFlashSector(int index, int /*module*/, uint32_t address) {
  if (RegWrite32(index, kAckRegister, 0) < 0) return -2;
  if (RegWrite32(index, kFlashCommandReg, 0x70000000u | (address & 0xFFFFFF)) < 0) return -3;
  if (!AckOk(index, 200, 10)) return -4;
  return 0;
}

int WriteFlashPage(int index, int /*module*/, uint32_t page, const uint8_t* buffer) {
  if (RegWrite32(index, kAckRegister, 0) < 0) return -6;
  if (RegWrite(index, kFlashDataReg, buffer, 256) < 0) return -7;
  if (RegWrite32(index, kFlashCommandReg, 0x20000000u | ((page & 0xFFFF) << 8)) < 0) return -8;
  if (!AckOk(index, 10000, 0)) return -9;
  return 0;
}

int CheckRecord(const uint8_t* buffer, int length, const uint32_t* layouts, int layoutCount,
                RecordCodes codes) {
  uint32_t layout = Le32(buffer + 4);
  if (layout == 0xFFFFFFFFu) return codes.Erased;
  bool known = false;
  for (int i = 0; i < layoutCount; ++i) known = known || layout == layouts[i];
  if (!known) return codes.Layout;
  if (Crc32(buffer + 4, static_cast<size_t>(length - 4)) != Le32(buffer)) return codes.Crc;
  return 0;
}

int ReadCheckedRecord(int index, int module, int sector, uint8_t* buffer, int length, const uint32_t* layouts,
                      int layoutCount, RecordCodes codes) {
  bool read = false;
  for (int attempt = 0; attempt < 4 && !read; ++attempt) {
    read = ReadFlashBlock(index, module, sector, buffer, length) == 0;
    if (!read) SleepMs(30);
  }
  if (!read) return codes.Unreadable;
  return CheckRecord(buffer, length, layouts, layoutCount, codes);
}

int ReadModIdentRecord(int index, int module) {
  static const uint32_t kLayout = 0x00030001;
  return ReadCheckedRecord(
      index, module, 2, Record(index).ModuleEeprom[module], kModuleEepromBytes, &kLayout, 1,
      {ZV_ERROR_EEPROM_F04, ZV_ERROR_EEPROM_F05, ZV_ERROR_DEVICE_VERSION_MISMATCH, ZV_ERROR_EEPROM_F06});
}

int ReadModFirmwareInfo(int index, int module) {
  static const uint32_t kLayout = 0x00000001;
  uint8_t page[256] = {};
  bool read = false;
  for (int attempt = 0; attempt < 4 && !read; ++attempt) {
    read = ReadFlashPage(index, module, 0, page) == 0;
    if (!read) SleepMs(30);
  }
  if (!read) return ZV_ERROR_EEPROM_F07;
  std::memcpy(Record(index).ModuleStatus[module], page, kModuleStatusBytes);  // kept even when bad
  return CheckRecord(
      page, kModuleStatusBytes, &kLayout, 1,
      {ZV_ERROR_EEPROM_F07, ZV_ERROR_EEPROM_F08, ZV_ERROR_DEVICE_VERSION_MISMATCH, ZV_ERROR_EEPROM_F09});
}

}  // namespace zv
