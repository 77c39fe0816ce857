/*
 * Plays sampled select, clock and data-in waveforms against a banked register file and works out
 * the data-out level after each sample. Transfer turns the edges into frames; a read frame is
 * answered through Read while its last byte is clocked, and a write frame takes effect through
 * EndFrame once select rises. Frames carry no bank, so one must first write the bank register,
 * which then holds for later frames.
 */
#include "devices/daqmxsim/ScanBox.h"

#include <algorithm>

namespace daqmxsim {

namespace {
constexpr uint8_t kBankSelect = 0x01;
constexpr uint8_t kStatusRegister = 0xFE;
constexpr uint8_t kBusy = 0xF3;
constexpr uint8_t kSetAddress = 0x00;
constexpr uint8_t kWriteData = 0x40;
constexpr uint8_t kReadData = 0x80;
}  // namespace

ScanBox::ScanBox() {
  // The clock chip's identity (bank 0, registers 0x02 to 0x08) and the box's: a Tovasel box of
  // hardware version 2.1.
  const uint8_t chip[] = {0x12, 0x34, 0x01, 0x02, 0x0A, 0x0B, 0x0C};
  for (int i = 0; i < 7; ++i) FRegisters[0][0x02 + i] = chip[i];
  FRegisters[2][0x6B] = 0x21;
  FRegisters[2][0x6C] = 0x01;
  FRegisters[2][0x6F] = 0x12;
  FRegisters[2][0x70] = 0x34;
}

uint8_t ScanBox::Read(uint8_t bank, uint8_t reg) {
  if (reg == kBankSelect) return FBank;
  if (bank == 0 && reg == kStatusRegister) {
    if (BusyReads > 0) {
      --BusyReads;
      return kBusy;
    }
    return Status;
  }
  return FRegisters[bank][reg];
}

void ScanBox::Write(uint8_t bank, uint8_t reg, uint8_t value) {
  ++Writes;
  if (reg == kBankSelect) {
    FBank = value;
    return;
  }
  FRegisters[bank][reg] = value;
}

void ScanBox::EndFrame(const uint8_t (&bytes)[4], int bits) {
  // A frame cut short or longer than 32 bits writes nothing.
  if (bits != 32 || bytes[0] != kSetAddress) return;
  if (bytes[2] == kWriteData) Write(FBank, bytes[1], bytes[3]);
}

std::vector<uint8_t> ScanBox::Transfer(const std::vector<double>& select, const std::vector<double>& clock,
                                       const std::vector<double>& dataIn, uint8_t selectBefore,
                                       uint8_t clockBefore) {
  const size_t n = std::min({select.size(), clock.size(), dataIn.size()});
  std::vector<uint8_t> out(n + 1, 0);
  bool prevSelect = selectBefore != 0, prevClock = clockBefore != 0;
  // Clock edges count only after a falling select edge within this waveform.
  int bits = -1;  // bits of the current frame; -1 while deselected
  uint8_t bytes[4] = {};
  uint8_t shift = 0, answer = 0, level = 0;
  bool reading = false;
  for (size_t j = 0; j < n; ++j) {
    const bool s = select[j] != 0, c = clock[j] != 0, d = dataIn[j] != 0;
    if (prevSelect && !s) {
      bits = 0;
      shift = 0;
      reading = false;
    } else if (!prevSelect && s) {
      if (bits >= 0) EndFrame(bytes, bits);
      bits = -1;
      level = 0;
    }
    if (!s && bits >= 0) {
      if (!prevClock && c) {
        shift = static_cast<uint8_t>((shift << 1) | (d ? 1 : 0));
        ++bits;
        if (bits % 8 == 0 && bits <= 32) bytes[bits / 8 - 1] = shift;
        // After 24 bits the command and register are known; fetching the answer once per frame
        // matters, as Read counts BusyReads down.
        if (bits == 24 && bytes[0] == kSetAddress && bytes[2] == kReadData) {
          reading = true;
          answer = Read(FBank, bytes[1]);
        }
      } else if (prevClock && !c) {
        // The falling edge after bit 24 gives answer bit 7 (31 - 24), the one after bit 31 gives
        // bit 0.
        level = reading && bits >= 24 && bits < 32 ? static_cast<uint8_t>((answer >> (31 - bits)) & 1) : 0;
      }
    }
    prevSelect = s;
    prevClock = c;
    out[j + 1] = level;
  }
  return out;
}

}  // namespace daqmxsim
