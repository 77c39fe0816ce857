/*
 * Sets up and queries a clock chip over an SPI link that is played out as a digital waveform on
 * four lines of a DAQmx device. A TPLLCommand becomes eight bytes, AddPLL turns these into line
 * samples, and Transfer sends them while recording the answer line sample by sample. PLLRead then
 * picks the answer byte out of the recording, and the identity, status and divider functions build
 * on PLLRead and PLLWrite. The device name and the last error text are shared by all calls without
 * a lock.
 */
#include "devices/NISPIWrite.h"

#include <cstdio>

#include "devices/NIControl.h"
#include "devices/NIDAQmxImport.h"

namespace vsk::ni {

namespace {

constexpr uint8_t kReadData = 0x80;
constexpr uint8_t kWriteData = 0x40;
// A single bit of the output configuration byte: 0x02 becomes 0x06 with it and 0x02 again without
// it.
constexpr uint8_t kForceDivideBy2 = 0x04;

// Read anew by each transfer, so a new name takes effect with the next one.
std::string GDeviceName = "Dev1";
// A successful transfer leaves the old text in place; only PLLGetStatus clears it.
std::string GErrorText;

// Rows 1 and 2 start the loading, rows 204 and 205 end it; row 203 follows the configuration
// proper. Rows 33 and 37 are the output configurations whose force-divide-by-2 bit the divider
// setters change, rows 107 to 112 the output dividers R0 and R1 (value 7, division 16).
constexpr std::array<TPLLEntry, 205> kTable{{
    {0x0B, 0x24, 0xD8}, {0x0B, 0x25, 0x00}, {0x00, 0x0B, 0x74}, {0x00, 0x0C, 0x33}, {0x00, 0x0D, 0x02},
    {0x00, 0x0E, 0x00}, {0x00, 0x0F, 0x33}, {0x00, 0x10, 0x6A}, {0x00, 0x11, 0x58}, {0x00, 0x12, 0xFF},
    {0x00, 0x13, 0x40}, {0x00, 0x14, 0x08}, {0x00, 0x15, 0x10}, {0x00, 0x16, 0x20}, {0x00, 0x17, 0x80},
    {0x00, 0x18, 0x00}, {0x00, 0x19, 0x15}, {0x00, 0x1A, 0x80}, {0x00, 0x1B, 0x00}, {0x00, 0x1D, 0x04},
    {0x00, 0x1E, 0x02}, {0x00, 0x1F, 0xC0}, {0x00, 0x20, 0x6A}, {0x00, 0x21, 0x00}, {0x00, 0x22, 0xFF},
    {0x00, 0x23, 0x6A}, {0x00, 0x24, 0x40}, {0x00, 0x25, 0x01}, {0x00, 0x26, 0x10}, {0x00, 0x27, 0x01},
    {0x00, 0x28, 0x40}, {0x01, 0x08, 0x06}, {0x01, 0x12, 0x02}, {0x01, 0x13, 0x09}, {0x01, 0x14, 0x28},
    {0x01, 0x16, 0x28}, {0x01, 0x17, 0x02}, {0x01, 0x18, 0x0A}, {0x01, 0x19, 0x28}, {0x01, 0x1A, 0x01},
    {0x01, 0x1B, 0x60}, {0x01, 0x1C, 0x06}, {0x01, 0x1D, 0x60}, {0x01, 0x1E, 0x60}, {0x01, 0x1F, 0x06},
    {0x01, 0x20, 0x06}, {0x01, 0x21, 0x06}, {0x01, 0x22, 0xCC}, {0x01, 0x23, 0x28}, {0x01, 0x24, 0xCC},
    {0x01, 0x25, 0x09}, {0x02, 0x06, 0x80}, {0x02, 0x07, 0x00}, {0x02, 0x08, 0x00}, {0x02, 0x09, 0x00},
    {0x02, 0x0A, 0x1E}, {0x02, 0x0B, 0x00}, {0x02, 0x0C, 0x80}, {0x02, 0x0D, 0x0C}, {0x02, 0x0E, 0x80},
    {0x02, 0x0F, 0x0C}, {0x02, 0x10, 0x80}, {0x02, 0x11, 0x14}, {0x02, 0x12, 0x00}, {0x02, 0x13, 0x14},
    {0x02, 0x14, 0x0C}, {0x02, 0x15, 0x40}, {0x02, 0x16, 0x0C}, {0x02, 0x17, 0x2F}, {0x02, 0x18, 0x40},
    {0x02, 0x19, 0x02}, {0x02, 0x1A, 0x0C}, {0x02, 0x1B, 0x01}, {0x02, 0x1C, 0x00}, {0x02, 0x1D, 0x80},
    {0x02, 0x1E, 0x00}, {0x02, 0x1F, 0xB4}, {0x02, 0x20, 0x2F}, {0x02, 0x21, 0x02}, {0x02, 0x22, 0x14},
    {0x02, 0x23, 0x40}, {0x02, 0x24, 0x01}, {0x02, 0x25, 0xB4}, {0x02, 0x26, 0x80}, {0x02, 0x27, 0x00},
    {0x02, 0x28, 0x1E}, {0x02, 0x29, 0x01}, {0x02, 0x2A, 0x2F}, {0x02, 0x2B, 0x00}, {0x02, 0x2C, 0x00},
    {0x02, 0x2D, 0xA0}, {0x02, 0x2E, 0x1E}, {0x02, 0x2F, 0x1E}, {0x02, 0x30, 0x00}, {0x02, 0x31, 0x01},
    {0x02, 0x32, 0x02}, {0x02, 0x33, 0xA0}, {0x02, 0x34, 0x00}, {0x02, 0x35, 0x02}, {0x02, 0x36, 0xB4},
    {0x02, 0x37, 0x00}, {0x02, 0x38, 0x40}, {0x02, 0x39, 0x2F}, {0x02, 0x3A, 0xB4}, {0x02, 0x3B, 0x00},
    {0x02, 0x3C, 0x14}, {0x02, 0x50, 0x07}, {0x02, 0x51, 0x00}, {0x02, 0x52, 0x00}, {0x02, 0x53, 0x07},
    {0x02, 0x54, 0x00}, {0x02, 0x55, 0x00}, {0x02, 0x56, 0x00}, {0x02, 0x57, 0x10}, {0x02, 0x58, 0x10},
    {0x02, 0x59, 0x01}, {0x02, 0x5A, 0x00}, {0x02, 0x5B, 0x00}, {0x03, 0x02, 0x05}, {0x03, 0x03, 0x80},
    {0x03, 0x04, 0x92}, {0x03, 0x05, 0x01}, {0x03, 0x06, 0x80}, {0x03, 0x07, 0x05}, {0x03, 0x08, 0x01},
    {0x03, 0x09, 0x00}, {0x03, 0x0A, 0x00}, {0x03, 0x0B, 0x92}, {0x03, 0x0C, 0x92}, {0x03, 0x0D, 0x00},
    {0x03, 0x0E, 0x92}, {0x03, 0x0F, 0x92}, {0x03, 0x10, 0x01}, {0x03, 0x11, 0x05}, {0x03, 0x12, 0x00},
    {0x03, 0x13, 0x7F}, {0x03, 0x14, 0x00}, {0x03, 0x15, 0x00}, {0x03, 0x16, 0x80}, {0x03, 0x17, 0x10},
    {0x03, 0x18, 0x7F}, {0x03, 0x19, 0x00}, {0x03, 0x1A, 0xE0}, {0x03, 0x1B, 0x7F}, {0x03, 0x1C, 0x00},
    {0x03, 0x1D, 0x01}, {0x03, 0x1E, 0x92}, {0x03, 0x1F, 0x05}, {0x03, 0x20, 0x7F}, {0x03, 0x21, 0x7F},
    {0x03, 0x22, 0x05}, {0x03, 0x23, 0x92}, {0x03, 0x24, 0xE0}, {0x03, 0x25, 0x92}, {0x03, 0x26, 0x00},
    {0x03, 0x27, 0x05}, {0x03, 0x28, 0x00}, {0x03, 0x29, 0x00}, {0x03, 0x2A, 0x00}, {0x03, 0x2B, 0x10},
    {0x03, 0x2C, 0x92}, {0x03, 0x2D, 0x7F}, {0x03, 0x2E, 0x01}, {0x03, 0x2F, 0x00}, {0x03, 0x30, 0x00},
    {0x03, 0x31, 0x10}, {0x03, 0x32, 0x92}, {0x03, 0x33, 0x92}, {0x03, 0x34, 0x00}, {0x03, 0x35, 0x01},
    {0x03, 0x36, 0x92}, {0x03, 0x37, 0x80}, {0x03, 0x38, 0x80}, {0x03, 0x39, 0x05}, {0x03, 0x3A, 0x00},
    {0x03, 0x3B, 0x10}, {0x03, 0x3C, 0x7F}, {0x03, 0x3D, 0x00}, {0x03, 0x3E, 0x00}, {0x03, 0x3F, 0x7F},
    {0x03, 0x40, 0x01}, {0x03, 0x41, 0x00}, {0x03, 0x42, 0x00}, {0x03, 0x43, 0x80}, {0x03, 0x44, 0x7F},
    {0x03, 0x45, 0x00}, {0x03, 0x46, 0x7F}, {0x03, 0x47, 0x05}, {0x03, 0x48, 0x80}, {0x03, 0x49, 0xE0},
    {0x03, 0x4A, 0x92}, {0x09, 0x0E, 0x24}, {0x09, 0x1C, 0x02}, {0x09, 0x43, 0x24}, {0x09, 0x49, 0x24},
    {0x09, 0x4A, 0x0E}, {0x0A, 0x02, 0x01}, {0x0A, 0x03, 0x00}, {0x0A, 0x04, 0x00}, {0x0A, 0x05, 0x00},
    {0x0B, 0x44, 0x3F}, {0x0B, 0x4A, 0x3F}, {0x00, 0x1C, 0x01}, {0x0B, 0x24, 0xDB}, {0x0B, 0x25, 0x02},
}};

std::string Hex2(uint8_t v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", v);
  return text;
}

// Runs one waveform through the link; with `input` the recorded data-in samples come back.
bool Transfer(TSPILines samples, std::vector<uint8_t>* input, int32_t* read) {
  // The link ends deselected with the clock low.
  samples.push_back(TSPILine{0, 0, 0});
  // Two samples are needed, the first dropping the clock while still selected and the second
  // releasing the select line.
  samples.push_back(TSPILine{1, 0, 0});
  // Counted after the closing samples, because both tasks must run for the full waveform.
  const uint64_t t = samples.size();
  if (!NILibLoaded()) {
    OutErrorMsg("Error Creating SPI MOSI Task: ");
    return false;
  }
  TaskHandle mosi = nullptr, miso = nullptr;
  // Works at any stage of the set-up, since a handle that is still null is skipped.
  auto finish = [&] {
    if (miso != nullptr) DAQmxStopTask(miso);
    if (mosi != nullptr) DAQmxStopTask(mosi);
    if (mosi != nullptr) DAQmxClearTask(mosi);
    if (miso != nullptr) DAQmxClearTask(miso);
  };
  // The message is taken before the tasks are cleaned up, because the library reports its latest
  // failure and the clean-up calls could replace it.
  auto fail = [&](const char* message) {
    OutErrorMsg(message);
    finish();
    return false;
  };
  if (DAQmxCreateTask("SPI_MOSI", &mosi) < 0) {
    mosi = nullptr;
    return fail("Error Creating SPI MOSI Task: ");
  }
  if (DAQmxCreateTask("SPI_MISO", &miso) < 0) {
    miso = nullptr;
    return fail("Error Creating SPI MISO Task: ");
  }
  const std::string& D = GDeviceName;
  // The order of the lines must match the fields of TSPILine: select, clock, data.
  const std::string out = D + "/port0/line18, " + D + "/port0/line17, " + D + "/port0/line19";
  const std::string in = D + "/port0/line20";
  if (DAQmxCreateDOChan(mosi, out.c_str(), "", DAQmx_Val_ChanPerLine) < 0 ||
      DAQmxCreateDIChan(miso, in.c_str(), "", DAQmx_Val_ChanPerLine) < 0)
    return fail("Error Creating SPI Channel: ");
  // At 500000 samples per second a sample lasts 2 µs; a bit takes two samples, which gives an SPI
  // clock of 250 kHz. Both tasks need the same rate and count so that input sample n belongs to
  // output sample n.
  DAQmxCfgSampClkTiming(mosi, "", 500000.0, DAQmx_Val_Rising, DAQmx_Val_FiniteSamps, t);
  DAQmxCfgSampClkTiming(miso, "", 500000.0, DAQmx_Val_Rising, DAQmx_Val_FiniteSamps, t);
  int32_t written = 0;
  // autoStart is 0, so this only fills the buffer; the trigger has still to be set. The cast
  // relies on TSPILine being exactly three bytes, one per line.
  if (DAQmxWriteDigitalLines(mosi, static_cast<int32_t>(t), 0, 10.0, DAQmx_Val_GroupByScanNumber,
                             reinterpret_cast<const uint8_t*>(samples.data()), &written, nullptr) < 0)
    return fail("Error writing SPI : ");
  // The output waits for the input task's start, so both run on the same clock edges.
  if (DAQmxCfgDigEdgeStartTrig(mosi, ("/" + D + "/di/StartTrigger").c_str(), DAQmx_Val_Rising) < 0)
    return fail("Error set start trigger: ");
  // The output must be started first, where it merely waits for its trigger. Started second, it
  // would miss the input task's start and never run.
  if (DAQmxStartTask(mosi) < 0) return fail("Error Starting SPI MOSI Task: ");
  if (DAQmxStartTask(miso) < 0) return fail("Error Starting SPI MISO Task: ");
  std::vector<uint8_t> buffer(t, 0);
  int32_t got = 0, bytesPerSample = 0;
  // Also serves as the wait for the end of the waveform. With one line in the channel a sample is
  // one byte, so t bytes suffice.
  if (DAQmxReadDigitalLines(miso, static_cast<int32_t>(t), 10.0, DAQmx_Val_GroupByScanNumber, buffer.data(),
                            static_cast<uint32_t>(t), &got, &bytesPerSample, nullptr) < 0)
    return fail("Error reading SPI : ");
  if (input != nullptr) *input = std::move(buffer);
  if (read != nullptr) *read = got;
  finish();
  return true;
}

// Divider is adjusted to the value that is really set, even if a register access fails afterwards.
// Exactly 2 uses the force bit with v = 0; otherwise the output divides by 2 * v + 2, so 16 gives
// v = 7, and 7 gives v = 2 and comes back as 6.
bool SetDivider(int32_t& Divider, uint8_t configReg, uint8_t valueReg) {
  const bool force = Divider == 2;
  const int32_t v = force || Divider < 3 ? 0 : Divider / 2 - 1;
  if (!force) Divider = 2 * v + 2;
  // A configuration byte that could not be read is never written back.
  uint8_t config = 0;
  if (!PLLRead(0x01, configReg, config)) return false;
  config = force ? static_cast<uint8_t>(config | kForceDivideBy2)
                 : static_cast<uint8_t>(config & ~kForceDivideBy2);
  // The call in the loop below stands before "&& ok", so the remaining value bytes are still sent
  // after a failure. They go out lowest first: a Divider of 1000 gives v = 499 and the bytes F3,
  // 01, 00.
  bool ok = PLLWrite(0x01, configReg, config);
  for (int i = 0; i < 3; ++i)
    ok = PLLWrite(0x02, static_cast<uint8_t>(valueReg + i), static_cast<uint8_t>(v >> (8 * i))) && ok;
  return ok;
}

}  // namespace

// Resetting the whole command first restores the fixed bytes to their defaults, so one object can
// be reused for write and read in turn.
void TPLLCommand::SetWrite(uint8_t ABank, uint8_t Reg, uint8_t Value) {
  *this = TPLLCommand{};
  Bank.Bank = ABank;
  Command.reg = Reg;
  Command.cmdtype = kWriteData;
  Command.data = Value;
}

void TPLLCommand::SetRead(uint8_t ABank, uint8_t Reg) {
  *this = TPLLCommand{};
  Bank.Bank = ABank;
  Command.reg = Reg;
  Command.cmdtype = kReadData;
  // The byte only keeps the clock running while the chip sends its answer.
  Command.data = 0x00;
}

// The order here is the order on the wire: the first four bytes select the bank, the last four
// access the register in it.
uint8_t TPLLCommand::Byte(int i) const {
  const uint8_t bytes[8] = {Bank.cmd,    Bank.bankreg, Bank.Writecmd,   Bank.Bank,
                            Command.cmd, Command.reg,  Command.cmdtype, Command.data};
  return i >= 0 && i < 8 ? bytes[i] : 0;
}

const std::array<TPLLEntry, 205>& PLLRegisterTable() {
  return kTable;
}

const std::string& SPIDeviceName() {
  return GDeviceName;
}

void SetSPIDeviceName(const std::string& Name) {
  GDeviceName = Name;
}

const std::string& SPIErrorText() {
  return GErrorText;
}

void OutErrorMsg(const std::string& Msg) {
  if (NILibLoaded())
    GErrorText = Msg + NIExtendedErrorInfo();
  else
    GErrorText = Msg + " National Instruments driver not found (" + NILibFileName() + ")";
  TScanPrg::DebugOut("ZADiru SPI: " + GErrorText);
}

// Highest bit first, each bit held for two samples with the clock low and then high. For 0x40 only
// samples 2 and 3 carry a 1.
void AddByte(uint8_t B, TSPILines& Lines) {
  for (int i = 0; i < 16; ++i)
    Lines.push_back(TSPILine{0, static_cast<uint8_t>(i % 2), static_cast<uint8_t>((B >> (7 - i / 2)) & 1)});
}

// The clock keeps toggling while the select line is high, which gives a pause as long as one byte.
void AddEmptyByte(TSPILines& Lines) {
  for (int i = 0; i < 16; ++i) Lines.push_back(TSPILine{1, static_cast<uint8_t>(i % 2), 0});
}

void AddEmpty(TSPILines& Lines) {
  for (int i = 0; i < 10; ++i) AddEmptyByte(Lines);
}

// The pause in the middle ends the bank selection as a frame of its own. One command is 160
// samples: 64, 16, 64 and 16.
void AddPLL(const TPLLCommand& Command, TSPILines& Lines) {
  for (int i = 0; i < 4; ++i) AddByte(Command.Byte(i), Lines);
  AddEmptyByte(Lines);
  for (int i = 4; i < 8; ++i) AddByte(Command.Byte(i), Lines);
  AddEmptyByte(Lines);
}

// Looks at every second sample, so Samples must have at least 15 readable entries. Ones at samples
// 0 and 14 give 0x81.
uint8_t GetByte(const uint8_t* Samples) {
  uint8_t b = 0;
  for (int k = 0; k < 8; ++k)
    if (Samples[2 * k] == 1) b = static_cast<uint8_t>(b | (1u << (7 - k)));
  return b;
}

// The register is read again in the same transfer, but the answer is not evaluated: true means
// that the transfer ran.
bool PLLWrite(uint8_t Bank, uint8_t Reg, uint8_t Data) {
  TSPILines samples;
  TPLLCommand command;
  command.SetWrite(Bank, Reg, Data);
  AddPLL(command, samples);
  command.SetRead(Bank, Reg);
  AddPLL(command, samples);
  return Transfer(std::move(samples), nullptr, nullptr);
}

bool PLLRead(uint8_t Bank, uint8_t Reg, uint8_t& Data) {
  TSPILines samples;
  TPLLCommand command;
  command.SetRead(Bank, Reg);
  AddPLL(command, samples);
  std::vector<uint8_t> input;
  int32_t read = 0;
  if (!Transfer(std::move(samples), &input, &read)) return false;
  // Two samples after the start of the last command's data byte.
  if (read < 32 || static_cast<size_t>(read) > input.size()) {
    OutErrorMsg("Error reading SPI : ");
    return false;
  }
  // One command with its two closing samples gives read = 162. 162 / 16 is 10, less 2 is 8, so the
  // data byte starts at sample 128 and the bits are taken from 130, 132 and so on up to 144.
  Data = GetByte(input.data() + 16 * (read / 16 - 2) + 2);
  return true;
}

bool PLLWriteall() {
  TSPILines samples;
  // A row takes 160 samples each for write, read and pause; the 2 are those that Transfer appends.
  // The 205 rows make 98402 samples, about 0.2 s and far below the 10 s timeout.
  samples.reserve(kTable.size() * 480 + 2);
  TPLLCommand command;
  for (const TPLLEntry& row : kTable) {
    command.SetWrite(row.Bank, row.Reg, row.Data);
    AddPLL(command, samples);
    command.SetRead(row.Bank, row.Reg);
    AddPLL(command, samples);
    AddEmpty(samples);
  }
  return Transfer(std::move(samples), nullptr, nullptr);
}

uint8_t PLLGetStatus() {
  // Clearing first lets the caller tell a status of 0 from a failed read, which leaves a text.
  GErrorText.clear();
  uint8_t status = 0;
  return PLLRead(0x00, 0xFE, status) ? status : 0;
}

// The array is indexed by register number, so its first two entries stay unused. With r[3] = 0x12,
// r[2] = 0x34 and r[4] = 1 the name begins "Si1234B"; a grade above 3 adds no letter. One failed
// read makes the whole name empty.
std::string GetPLLName() {
  uint8_t r[9] = {};
  for (uint8_t reg = 0x02; reg <= 0x08; ++reg)
    if (!PLLRead(0x00, reg, r[reg])) return {};
  static const char* const grades[] = {"A", "B", "C", "D"};
  return "Si" + Hex2(r[3]) + Hex2(r[2]) + (r[4] < 4 ? grades[r[4]] : "") + " Rev." + std::to_string(r[5]) +
         " T." + Hex2(r[6]) + "." + Hex2(r[7]) + "." + Hex2(r[8]);
}

// The lowest register holds the highest byte: 00, 01, 02, 03 give 66051. A failed read returns 0
// instead of a partly built number.
uint32_t GetSerialNumber() {
  uint32_t serial = 0;
  for (uint8_t reg = 0x6D; reg <= 0x70; ++reg) {
    uint8_t b = 0;
    if (!PLLRead(0x02, reg, b)) return 0;
    serial = (serial << 8) | b;
  }
  return serial;
}

uint8_t GetGalvantType() {
  uint8_t type = 0;
  return PLLRead(0x02, 0x6C, type) ? type : 0;
}

// One byte holds both parts, so 0x21 gives 2 and 1; a failed read gives the default value.
THWVersion GetHWVersion() {
  uint8_t v = 0;
  if (!PLLRead(0x02, 0x6B, v)) return {};
  return THWVersion{static_cast<uint8_t>(v >> 4), static_cast<uint8_t>(v & 0x0F)};
}

// The divider value occupies registers 0x50 to 0x52 of bank 2, and the next output follows
// directly at 0x53.
bool PLLSetDivider00(int32_t& Divider) {
  return SetDivider(Divider, 0x12, 0x50);
}

bool PLLSetDivider01(int32_t& Divider) {
  return SetDivider(Divider, 0x17, 0x53);
}

}  // namespace vsk::ni
