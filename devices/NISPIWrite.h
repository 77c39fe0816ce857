#pragma once
// The scan box's clock chip and identity registers over the four-wire SPI link on digital lines of
// the data-acquisition device. The link is bit-banged: the whole waveform of select, clock and data
// out is built as line samples, put out with a digital-output task at 500 kHz, and the data-in line
// is recorded with a digital-input task that starts on the same edge; the answer bits are then
// picked out of the recorded samples. One box at a time: the device name is module state, and the
// transfers run one after another (there is no lock).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vsk::ni {

#pragma pack(push, 1)
// One sample of the three output lines, each 0 or 1: select (active low), clock, data to the chip.
struct TSPILine {
  uint8_t SS;
  uint8_t SCK;
  uint8_t MOSI;
};
#pragma pack(pop)
static_assert(sizeof(TSPILine) == 3, "one output sample is three line bytes");
using TSPILines = std::vector<TSPILine>;

// Write `Data` into register `Reg` of bank `Bank`.
struct TPLLEntry {
  uint8_t Bank;
  uint8_t Reg;
  uint8_t Data;
};

struct THWVersion {
  uint8_t Major = 0;
  uint8_t Minor = 0;
};

// Two SPI frames of four bytes: select the bank, then write or read the register.
struct TPLLCommand {
  struct {
    uint8_t cmd = 0x00;      // set address
    uint8_t bankreg = 0x01;  // the bank-select register
    uint8_t Writecmd = 0x40;
    uint8_t Bank = 0;
  } Bank;
  struct {
    uint8_t cmd = 0x00;
    uint8_t reg = 0;
    uint8_t cmdtype = 0x40;  // 0x40 write data, 0x80 read data
    uint8_t data = 0;        // the chip answers a read during this byte
  } Command;

  void SetWrite(uint8_t ABank, uint8_t Reg, uint8_t Value);
  void SetRead(uint8_t ABank, uint8_t Reg);
  // Byte i (0 to 7) in the order it is sent.
  uint8_t Byte(int i) const;
};

// The chip's full configuration for the box's clock frequencies, loaded in table order.
const std::array<TPLLEntry, 205>& PLLRegisterTable();

// The device whose lines carry the link ("Dev1" until set).
const std::string& SPIDeviceName();
void SetSPIDeviceName(const std::string& Name);
// The text of the last failure; PLLGetStatus clears it.
const std::string& SPIErrorText();

// True when the transfer ran; PLLWrite also reads the register back.
bool PLLWrite(uint8_t Bank, uint8_t Reg, uint8_t Data);
// True when the transfer ran; Data is written only then.
bool PLLRead(uint8_t Bank, uint8_t Reg, uint8_t& Data);
// Sends the whole table as one waveform; true when it ran.
bool PLLWriteall();
// The chip's status byte (0x0F ready, 0xF3 busy), 0 when the read failed.
uint8_t PLLGetStatus();
// "Si" + part number + grade + " Rev." + revision + " T." + trim bytes; empty when a read failed.
std::string GetPLLName();
// The box's identity; a read that fails gives 0.
uint32_t GetSerialNumber();
uint8_t GetGalvantType();  // bit 0 set: the Tovasel variant
THWVersion GetHWVersion();
// Set output 0 or 1 of the chip to divide by `Divider` (2: the force-divide-by-2 bit; otherwise the
// even division at or below the wish, 2 for wishes below 3) and return the division set in Divider.
// False, with nothing written, when the output's configuration register cannot be read; false
// also when a write failed.
bool PLLSetDivider00(int32_t& Divider);
bool PLLSetDivider01(int32_t& Divider);
// Keeps Msg with the library's extended error text (or the missing-driver text) in SPIErrorText and
// writes it to the debugger output.
void OutErrorMsg(const std::string& Msg);

// Waveform builders. One bit takes two samples (clock low, then high): data set up with the clock
// low and held through the rising edge; the byte goes out most significant bit first.
void AddByte(uint8_t B, TSPILines& Lines);
// Eight clocks with the chip deselected.
void AddEmptyByte(TSPILines& Lines);
// Ten empty bytes.
void AddEmpty(TSPILines& Lines);
// Bytes 0 to 3, an empty byte, bytes 4 to 7, an empty byte (160 samples).
void AddPLL(const TPLLCommand& Command, TSPILines& Lines);
// One byte from the recorded input: the samples at 0, 2, ..., 14 give bits 7 down to 0.
uint8_t GetByte(const uint8_t* Samples);

}  // namespace vsk::ni
