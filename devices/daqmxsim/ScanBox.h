#pragma once
// The galvo scan box as the simulated device sees it on its lines: the clock chip and the box's
// identity registers behind a four-wire SPI link (select active low, clock idle low, data taken on
// the rising edge and given out on the falling one), and the box's error lines.

#include <array>
#include <cstdint>
#include <vector>

namespace daqmxsim {

class ScanBox {
 public:
  ScanBox();

  // Register `reg` of bank `bank` as a read over the link answers it; register 0x01 is the bank
  // select of every bank, and the status byte (bank 0, 0xFE) answers busy for the first reads.
  uint8_t Read(uint8_t bank, uint8_t reg);
  void Write(uint8_t bank, uint8_t reg, uint8_t value);
  // The register's contents as they stand, without the side effects of a read.
  uint8_t Peek(uint8_t bank, uint8_t reg) const { return FRegisters[bank][reg]; }
  void Poke(uint8_t bank, uint8_t reg, uint8_t value) { FRegisters[bank][reg] = value; }

  // Runs a waveform of select, clock and data-in samples through the link, starting from the levels
  // `selectBefore` and `clockBefore`. Sample j + 1 of the result is the data-out level after output
  // sample j (sample 0 the level before the first), so an input task that samples on the same clock
  // edges as the output sees sample k of the result.
  std::vector<uint8_t> Transfer(const std::vector<double>& select, const std::vector<double>& clock,
                                const std::vector<double>& dataIn, uint8_t selectBefore, uint8_t clockBefore);

  uint8_t Status = 0x0F;
  int32_t BusyReads = 0;
  int32_t Writes = 0;

 private:
  void EndFrame(const uint8_t (&bytes)[4], int bits);
  std::array<std::array<uint8_t, 256>, 256> FRegisters{};
  uint8_t FBank = 0;
};

}  // namespace daqmxsim
