#pragma once
// Routines shared by the export modules: command handshakes on a record, the flag readers, the
// FiFo reset and the unit's flash memory.

#include <cstdint>

#include "libs/tcspc/DeviceAccess.h"
#include "libs/tcspc/DeviceRecord.h"

namespace zv {

// A handshake of one command word (or `length` bytes) whose acknowledge lands in the record's
// MbAck; the common form polls 50 times 15 ms apart.
int Handshake(ExportFrame& f, uint16_t reg, uint32_t word, int polls = 50, int pauseMs = 15);
int HandshakeBytes(ExportFrame& f, uint16_t reg, const void* command, uint16_t length, int polls,
                   int pauseMs);

// Flag readers (Rates.cpp). They record their own failures and never touch the busy word.
int ReadErrorRegs(int index, const char* exportName, int* flags);
int ReadModStatusData(int index, uint32_t lowNibble, uint32_t highNibble, int* flags, int capture);
int ReadModMap(int index, uint32_t* word);

// Register 0x008 := 3, then vendor request 0xE4 (Measurement.cpp).
int ResetFiFo(int index);

// Flash mailbox (Flash.cpp): results 0 or the small negative numbers of each routine.
int GetFlashSize(int index, int module, int32_t* size);
int ReadFlashPage(int index, int module, uint32_t page, uint8_t* buffer);
int ReadFlashBlock(int index, int module, int sector, uint8_t* buffer, int length);
int EraseFlashSector(int index, int module, uint32_t address);
int WriteFlashPage(int index, int module, uint32_t page, const uint8_t* buffer);
int ReadModIdentRecord(int index, int module);
int ReadModFirmwareInfo(int index, int module);
// Reads a stored record with up to four attempts and checks layout word and CRC-32; the codes
// name unreadable, erased, wrong layout and CRC in that order.
struct RecordCodes {
  int Unreadable, Erased, Layout, Crc;
};
int ReadCheckedRecord(int index, int module, int sector, uint8_t* buffer, int length, const uint32_t* layouts,
                      int layoutCount, RecordCodes codes);
int CheckRecord(const uint8_t* buffer, int length, const uint32_t* layouts, int layoutCount,
                RecordCodes codes);
uint32_t Crc32(const uint8_t* data, size_t length);

void SleepMs(int ms);

// Base resolution in whole picoseconds, the step of the time settings (at least 1, so a unit that
// reports less cannot divide by zero).
inline int32_t WholePicoseconds(const SettingsBlock& s) {
  int32_t b = static_cast<int32_t>(s.BaseResolution / 1000.0);
  return b > 0 ? b : 1;
}

// Little-endian 32-bit word at `p`.
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace zv
