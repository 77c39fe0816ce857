#pragma once
// The library's state per device index (DeviceRecord) and the frame that every export runs in:
// index and argument tests, guard words, the busy word, the open and initialised tests, and the
// last-error record written on failure.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "libs/tcspc/ZvApi.h"

namespace zv {

constexpr int kMaxDevices = 8;
constexpr int kMaxChannels = 64;
constexpr int kMaxModules = 9;
constexpr uint32_t kGuardWord = 0x1234abcd;

enum DeviceState : int32_t {
  STATE_BLANK = 0,
  STATE_OPENED = 1,
  STATE_INITIALIZING = 2,
  STATE_HLINIT_START = 3,
  STATE_HLINIT_DONE = 4,
  STATE_INITDONE = 5,
  STATE_STARTING = 6,
  STATE_STARTED = 7,
  STATE_STOPPING = 8,
  STATE_STOPPED = 9,
  STATE_CLOSED = 10,
};

struct LastErrorRecord {
  char Name[64];
  char Where[64];
  int32_t Line;
};

// Sizes of the stored records kept in the device record.
constexpr int kDeviceEepromBytes = 220;
constexpr int kModuleEepromBytes = 112;
constexpr int kModuleStatusBytes = 148;
constexpr int kModuleExtBytes = 255;

// The settings-and-results block; the snapshot of a captured system error copies it whole.
struct SettingsBlock {
  double BaseResolution;  // femtoseconds
  int32_t Binning;
  int32_t BinSteps;
  int32_t Offset;  // ns
  int32_t SyncDivider;
  uint32_t Features;
  uint32_t UsbFwMajor, UsbFwMinor;
  uint32_t M0GwMajor, M0GwMinor;
  int32_t FpgaMode;
  int32_t RefSource;
  int32_t HistoLen;
  int32_t LastModule;
  int32_t NumChannels;
  int32_t HasDeadTime, HasHysteresis, HasEventFilter, HasExtFpga;
  int32_t HasMeasCtrlMode6, HasBroadcast, HasModMap, ModelClass;
  int32_t SyncRate;
  int32_t ChannelRates[kMaxChannels];
  int32_t SuperSpeed;
  int32_t State;
  int32_t SysErrorCaptured;
  char SysErrorWhere[64];
  uint32_t SysErrorStatusReg, SysErrorErrorReg;
  uint32_t ModErrorMask;
  int32_t ModErrorCount[8];
  uint32_t ModErrorWords[8][4];
  LastErrorRecord LastError;
  int32_t MeasMode;
  int32_t SyncEnabled;
  int32_t ChannelEnabled[kMaxChannels];
  // Settings kept by single setters and the measurement exports.
  int32_t StartEdge, StopEdge;
  uint8_t MeasControl;
  uint8_t MarkerEnables, MarkerEdges, MarkerHoldoff;
  int32_t StopOnOverflow;
  uint32_t StopCount;
  int32_t TriggerPeriod;
  uint32_t RowFilterWords[8][2];
  int32_t SfpBusy;
  uint32_t CtcPreset;  // 0.1 ms; 100 h are 3.6e9, beyond a signed word
  double MeasStartTime, MeasElapsedTime;
  uint32_t MeasControlWord[2];
  int32_t FlashSizeCache[kMaxModules];  // never cleared
};

struct DeviceRecord {
  uint32_t GuardHead;
  std::atomic<int32_t> Busy;
  uint32_t MbAck;
  uint32_t StatusReg;
  uint32_t ErrorReg;
  uint64_t SyncPeriodCount;
  uint32_t ModStatusCommand;
  uint8_t ModuleEeprom[kMaxModules][kModuleEepromBytes];
  uint8_t ModuleStatus[kMaxModules][kModuleStatusBytes];
  uint8_t ModuleExtRecord[kMaxModules - 1][kModuleExtBytes];
  uint8_t DeviceEeprom[kDeviceEepromBytes];
  SettingsBlock S;
  // Gathered without the busy word by rate reads and emptied by ZV_GetWarnings: atomic, so that no
  // bit is lost between the two.
  std::atomic<uint32_t> Warnings;
  SettingsBlock Snapshot;
  int32_t Initialized;
  // Guards LastError (and the snapshot copy), which callers without the busy word also write.
  std::mutex ErrorLock;
  uint32_t GuardTail;

  // Views into the device record of the main module's flash.
  char* ModelText() { return reinterpret_cast<char*>(DeviceEeprom + 72); }   // 24 bytes
  char* SerialText() { return reinterpret_cast<char*>(DeviceEeprom + 96); }  // 8 bytes
  char* PartText() { return reinterpret_cast<char*>(DeviceEeprom + 104); }   // 8 bytes
  uint32_t FeatureSource() const {
    uint32_t v;
    std::memcpy(&v, DeviceEeprom + 212, 4);
    return v;
  }
  // Board text of a module's identity record (40 bytes).
  char* PcbText(int module) { return reinterpret_cast<char*>(ModuleEeprom[module] + 72); }
  uint16_t GatewareWord(int module) const {
    return static_cast<uint16_t>(ModuleStatus[module][136] | (ModuleStatus[module][137] << 8));
  }
};

DeviceRecord& Record(int index);
bool ValidIndex(int index);

// Name of a result code from the code table; "ZV_ERROR_UNKNOWN" when it has none.
const char* ErrorCodeName(int code);

// Milliseconds with nanosecond resolution from a monotonic clock.
double MillisecondClock();

// Writes LastError (guarded); returns `code`.
int RecordError(DeviceRecord& r, int code, const char* where, int line);
// LastError back to "none", no place, line 0.
void ResetLastError(DeviceRecord& r);
// Copies the settings block into the snapshot under the error lock.
void TakeSnapshot(DeviceRecord& r);

// Copies `text` into a fixed field of `size` bytes, padded with zero bytes (no terminator when
// the text fills the field).
void CopyBounded(char* field, const char* text, size_t size);

// The frame of one export call on one index. The export name is the `where` of every failure;
// the busy word, once taken, is released when the frame ends, on every path.
class ExportFrame {
 public:
  ExportFrame(int index, const char* where) : FRec(Record(index)), FIndex(index), FWhere(where) {}
  ~ExportFrame() {
    if (FTaken) FRec.Busy.store(0);
  }
  ExportFrame(const ExportFrame&) = delete;
  ExportFrame& operator=(const ExportFrame&) = delete;

  DeviceRecord& Rec() { return FRec; }
  int Index() const { return FIndex; }
  SettingsBlock& S() { return FRec.S; }

  int Fail(int code, int line) { return RecordError(FRec, code, FWhere, line); }

  int GuardTest(int line) {
    if (FRec.GuardHead != kGuardWord || FRec.GuardTail != kGuardWord)
      return Fail(ZV_ERROR_INVALID_MEMORY, line);
    return 0;
  }
  int TakeBusy(int line) {
    if (FRec.Busy.exchange(1) != 0) return Fail(ZV_ERROR_DEVICE_LOCKED, line);
    FTaken = true;
    return 0;
  }
  int OpenTest(int line);
  int InitTest(int line) {
    if (FRec.Initialized == 0) return Fail(ZV_ERROR_NOT_INITIALIZED, line);
    return 0;
  }
  // Steps 3 to 6 of the frame: guard words, busy word, open test and (unless `needInit` is
  // false) the initialised test.
  int Enter(int line, bool needInit = true) {
    if (int rc = GuardTest(line)) return rc;
    if (int rc = TakeBusy(line)) return rc;
    if (int rc = OpenTest(line)) return rc;
    if (needInit) return InitTest(line);
    return 0;
  }

 private:
  DeviceRecord& FRec;
  int FIndex;
  const char* FWhere;
  bool FTaken = false;
};

}  // namespace zv

// Opens the frame of an export: tests the index (no record for a bad one) and names the frame `f`.
#define ZV_FRAME(index)                                             \
  if (!::zv::ValidIndex(index)) return ZV_ERROR_INVALID_ARGUMENT_1; \
  ::zv::ExportFrame f(index, __func__)
#define ZV_FAIL(code) f.Fail((code), __LINE__)
#define ZV_ENTER() \
  if (int rc_ = f.Enter(__LINE__)) return rc_
#define ZV_ENTER_NOINIT() \
  if (int rc_ = f.Enter(__LINE__, false)) return rc_
#define ZV_TRY(expr) \
  if (int rc_ = (expr)) return ZV_FAIL(rc_)
