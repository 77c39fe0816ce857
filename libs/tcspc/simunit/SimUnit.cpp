// The simulated TCSPC unit: up to eight units modelled at the level that Zvlib's device-access
// layer sees (descriptors, registers, the command mailbox, flash records with their CRC, a seeded
// record stream and histogram memory), with injectable faults. Loaded by Zvlib as its
// device-access stub; it replaces every operation of the table.
//
// Configuration (file named by VESKARON_ZVSIM_CONFIG, or text given to ZvSim_Reset): lines
// "key = value", '#' starts a comment, "[unit N]" starts the keys of index N. Without any
// section, unit 0 is present with the defaults. Global keys (before the first section):
//   lock_dir       folder of the busy lock files (default: the library's own, the user's runtime
//                  folder, so that one user's programs share the lock as they would a real unit's)
//   idle_wait_ms   how long a queued read waits when no data will come (default 50)
//   calendar_start the units' calendar, in seconds since 1970, when it is not the system's: it
//                  then moves on by one second at each reading, so that Zvlib's wait for the
//                  next full second at the initialisation ends at once (default 0: the system's)
// Unit keys (defaults in brackets):
//   present [1]  serial [1000001]  product [Zentavosk]  model [Zentavosk 330]  part [517263]
//   features [0x3F]  usb_release [0x0011]  max_packet [1024]  driver_version [0x01000000]
//   resolution_ps [5]  channels [4]  interface_version [0x00060001]  modules (extra modules) [1]
//   module_map (class 3) [0x01]  gateware [1.22] (all modules; "mN_gateware" for one)
//   board [1.2] ("mN_board")  pcb [077.1234.0102] ("mN_pcb")  flash_size [0x100000]
//   device_record / mN_ident / mN_firmware / mN_ext: ok | erased | crc | layout
//   sync_rate [40000000]  channel_rate [100000] ("chN_rate")  row_rate_factor [0.5]
//   status_bits [0] (or'd into register 0)  error_reg [0]  ready [1]  ref_locked [1]
//   held_elsewhere [0]  seed [1]  stream_records [0 = without end]  stream_rate [0 = at once]
//   (seed: a number gives every run the same photons; "fresh" a new seed at every start of a run)
//   hist_counts [100000] (per channel and run)  monitor_text [Monitor]  term_output [wr$ ]
//   bench [auto]  1: the T2 and T3 records come from the simulated bench (SimBench.so: markers of the
//                 simulated scans and photons of the planted sample, seeded by "seed"); 0: the
//                 repeating seeded block; auto: the bench when VESKARON_SIM_SAMPLE names a sample
//   array_input [-1]  the input (from 0) that element 1 of the 23-element detector array is cabled
//                 to, elements 2 to 23 on the inputs after it (those beyond "channels" are not
//                 there); a bench run or histogram tells the bench so (SimBench_SetArray), which
//                 then puts the array's photons on these inputs; -1: no array
//   bench_pace [0]  the most seconds of bench time the unit makes per second of the bench's clock
//                 (0: as many as it can): below 1 it plays a bench that cannot keep up
// A bench run's timer, its elapsed time and its end count the bench's time as far as the unit
// has made its records, so a run of T seconds holds T seconds of records however long the bench
// takes for them; when it falls behind real time the unit says so on stderr and in the program's
// log (the device-control library's, when the process has loaded it).
// ZvSim_Set also takes the key "stub_active" (0 or 1): with 0 Zvlib treats the simulated units
// as real ones (it checks their driver version).

#include <dlfcn.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libs/simbench/SimBench.h"
#include "libs/tcspc/BusyLock.h"
#include "libs/tcspc/DeviceAccess.h"
#include "libs/tcspc/QueuedReader.h"
#include "libs/tcspc/simunit/SimControl.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

// The severity type of the device-control library's log entries, as its C interface declares
// it: a call through a pointer must name the function's own type.
enum TLogSeverity : int8_t { lsError = -2, lsWarning = -1, lsInfo = 0, lsDebug = 1 };

namespace zvsim {
using namespace zv;

constexpr int kUnits = 8;
constexpr uint32_t kPageBytes = 256;
constexpr size_t kStreamBlock = 1048573;  // odd, so a lost or doubled transfer shows in the sequence

using Clock = std::chrono::steady_clock;

struct ModuleConfig {
  uint8_t GwMajor = 1, GwMinor = 22;
  uint8_t BoardMajor = 1, BoardMinor = 2;
  std::string Pcb = "077.1234.0102";
  std::string Ident = "ok", Firmware = "ok", Ext = "ok";
};

struct UnitConfig {
  bool Present = true;
  std::string Serial = "1000001", Product = "Zentavosk", Manufacturer = "Dravelund";
  std::string Model = "Zentavosk 330", Part = "517263";
  uint32_t Features = 0x3F;
  uint16_t UsbRelease = 0x0011, MaxPacket = 1024;
  uint32_t DriverVersion = 0x01000000;
  uint32_t ResolutionPs = 5, Channels = 4, InterfaceVersion = 0x00060001;
  int ExtraModules = 1;
  uint32_t ModuleMap = 0x01;
  uint32_t FlashSize = 0x100000;
  std::string DeviceRecord = "ok";
  ModuleConfig Modules[9];
  uint32_t SyncRate = 40000000;
  uint32_t ChannelRates[64];
  double RowRateFactor = 0.5;
  uint32_t StatusBits = 0, ErrorReg = 0;
  bool Ready = true, RefLocked = true, HeldElsewhere = false;
  uint64_t Seed = 1, StreamRecords = 0;
  bool FreshSeed = false;  // "seed = fresh": each bench run and histogram draws its own
  double StreamRate = 0;
  uint64_t HistCounts = 100000;
  std::string MonitorText = "Monitor", TermOutput = "wr$ ";
  int Bench = -1;  // -1: when VESKARON_SIM_SAMPLE is set
  int ArrayInput = -1;
  double BenchPace = 0;
  UnitConfig() {
    for (auto& r : ChannelRates) r = 100000;
  }
};

struct Fault {
  std::string Kind;
  uint32_t Reg, Value;
  int Count;
};

struct Command {
  uint32_t Reg;
  uint32_t Words[3];
};

struct Unit;

class SimTransport {
 public:
  explicit SimTransport(Unit& u) : FUnit(u) {}
  bool Submit(int slot, uint8_t* buffer, int32_t length);
  WaitResult Wait(int slot, int timeoutMs, int32_t* received);
  void Cancel(int) {}

 private:
  Unit& FUnit;
  uint8_t* FBuffer[2] = {};
  int32_t FLength[2] = {};
};

struct Unit {
  std::mutex Lock;
  UnitConfig Cfg;
  bool Open = false;
  BusyLock Busy;
  std::map<uint32_t, uint32_t> Regs, Overrides;
  std::vector<std::map<uint32_t, std::array<uint8_t, kPageBytes>>> Flash;  // per module, sparse
  uint8_t Mailbox[kPageBytes] = {};
  uint32_t Ack = 0;
  uint32_t SyncDivider = 1;  // the unit measures the period of the divided sync
  // The decay times of T3 records and histograms count in bins of 2^Binning base resolutions.
  uint32_t Binning = 0;
  std::vector<Fault> Faults;
  std::vector<Command> Log;
  std::map<uint32_t, int> VendorRequests;
  // Measurement.
  int ModeCode = 0;  // 1 histogramming, 2 T2, 3 T3, 8
  uint32_t HistoLen = 65536;
  bool Running = false, ActiveReported = false;
  Clock::time_point Start, Stop;
  uint32_t Preset = 0;
  uint32_t StartTime[3] = {};
  uint64_t WrTime = 0;
  std::vector<uint32_t> Histograms;
  std::vector<uint64_t> HistTotals;
  int ReadoutChannel = -1;  // -2 all, -1 nothing selected
  size_t ReadoutPos = 0;
  // Stream.
  std::vector<uint32_t> Block;
  uint64_t BlockSeed = 0;
  int BlockMode = 0;
  uint64_t Delivered = 0;
  // The bench's stream of the current run, and the bench time at which the run ended; whether the
  // run has said that the bench fell behind real time.
  SimBenchStream* BenchStream = nullptr;
  double BenchStart = 0, BenchStop = 0;
  bool BenchBehind = false;
  // The photons per input of the bench run's records since the last count-rate reading, from the
  // bench time RunCountsFrom; the rates of that reading; the looks at the bench's light while idle.
  std::array<uint64_t, 64> RunCounts{};
  double RunCountsFrom = 0;
  std::array<double, 64> BenchRates{};
  uint64_t RateLooks = 0;
  // Monitor texts: bytes already served per register.
  std::map<uint32_t, size_t> MonitorPos;
  SimTransport Transport{*this};
  QueuedReader<SimTransport> Reader{Transport};
};

struct Sim {
  std::mutex ConfigLock;
  std::string LockDir;
  int IdleWaitMs = 50;
  std::atomic<int64_t> Calendar{0};  // the next reading of the simulated calendar; 0: none
  Unit Units[kUnits];
};

zv::DeviceAccessOps* gOps = nullptr;  // the table handed over by Zvlib

Sim& S() {
  static Sim* sim = new Sim;  // never destroyed: Zvlib may close units while the process ends
  return *sim;
}

bool Valid(int i) {
  return i >= 0 && i < kUnits;
}

// --- Faults ---------------------------------------------------------------------------------

bool TakeFault(Unit& u, const char* kind, uint32_t reg, uint32_t* value = nullptr, bool anyReg = false) {
  for (auto it = u.Faults.begin(); it != u.Faults.end(); ++it) {
    if (it->Kind != kind || (!anyReg && it->Reg != reg)) continue;
    if (value) *value = it->Value;
    if (it->Count > 0 && --it->Count == 0) u.Faults.erase(it);
    return true;
  }
  return false;
}

// --- Flash records -----------------------------------------------------------------------------

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Seal(uint8_t* rec, size_t length, uint32_t layout, const std::string& fault) {
  PutLe32(rec + 4, fault == "erased" ? 0xFFFFFFFFu : fault == "layout" ? layout + 0x100 : layout);
  PutLe32(rec, static_cast<uint32_t>(crc32(0L, rec + 4, static_cast<uInt>(length - 4))));
  if (fault == "crc") rec[length / 2] ^= 0x01;
}

void WriteBytes(Unit& u, int module, uint32_t address, const uint8_t* data, size_t length) {
  auto& flash = u.Flash[static_cast<size_t>(module)];
  for (size_t i = 0; i < length; ++i) {
    uint32_t a = address + static_cast<uint32_t>(i);
    auto [it, fresh] = flash.try_emplace((a / kPageBytes) & 0xFFFF);
    if (fresh) it->second.fill(0xFF);
    it->second[a % kPageBytes] = data[i];
  }
}

int LastModuleOf(const UnitConfig& c) {
  if (c.Part == "517262" || c.Part == "517265") return 2;
  if (c.Part == "517266") return std::max(1, __builtin_popcount(c.ModuleMap & 0xFF));
  return 1;
}

void BuildFlash(Unit& u) {
  const UnitConfig& c = u.Cfg;
  u.Flash.assign(9, {});
  const uint32_t S = c.FlashSize;
  uint8_t dev[220] = {};
  std::snprintf(reinterpret_cast<char*>(dev + 72), 24, "%s", c.Model.c_str());
  std::strncpy(reinterpret_cast<char*>(dev + 96), c.Serial.c_str(), 8);
  std::snprintf(reinterpret_cast<char*>(dev + 104), 8, "%s", c.Part.c_str());
  PutLe32(dev + 212, c.Features);
  Seal(dev, sizeof dev, 0x00020001, c.DeviceRecord);
  WriteBytes(u, 0, S + 4096, dev, sizeof dev);
  int last = std::max(LastModuleOf(c), 8);  // records for every module that may be asked for
  for (int m = 0; m <= last; ++m) {
    const ModuleConfig& mc = c.Modules[m];
    uint8_t ident[112] = {};
    std::snprintf(reinterpret_cast<char*>(ident + 72), 40, "%s", mc.Pcb.c_str());
    Seal(ident, sizeof ident, 0x00030001, mc.Ident);
    WriteBytes(u, m, S + 2 * 4096, ident, sizeof ident);
    uint8_t info[256];
    std::memset(info, 0, sizeof info);
    info[136] = mc.GwMinor;
    info[137] = mc.GwMajor;
    info[138] = mc.BoardMinor;
    info[139] = mc.BoardMajor;
    Seal(info, 148, 0x00000001, mc.Firmware);
    WriteBytes(u, m, 0, info, sizeof info);
    if (m > 0) {
      uint8_t ext[255] = {};
      Seal(ext, sizeof ext, 0x00050001, mc.Ext);
      WriteBytes(u, m, S + 4096, ext, sizeof ext);
    }
  }
}

// --- Configuration ---------------------------------------------------------------------------

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool ParseUnsigned(const std::string& v, uint64_t* out) {
  char* end = nullptr;
  *out = std::strtoull(v.c_str(), &end, 0);
  return end != v.c_str() && *end == 0;
}

bool ParseVersion(const std::string& v, uint8_t* major, uint8_t* minor) {
  unsigned a = 0, b = 0;
  if (std::sscanf(v.c_str(), "%u.%u", &a, &b) != 2 || a > 255 || b > 255) return false;
  *major = static_cast<uint8_t>(a);
  *minor = static_cast<uint8_t>(b);
  return true;
}

bool ApplyKey(UnitConfig& c, const std::string& key, const std::string& value) {
  uint64_t n = 0;
  auto num = [&](auto& field) {
    if (!ParseUnsigned(value, &n)) return false;
    field = static_cast<std::remove_reference_t<decltype(field)>>(n);
    return true;
  };
  auto flag = [&](bool& field) {
    if (!ParseUnsigned(value, &n)) return false;
    field = n != 0;
    return true;
  };
  if (key == "present") return flag(c.Present);
  if (key == "serial") return c.Serial = value, true;
  if (key == "product") return c.Product = value, true;
  if (key == "model") return c.Model = value, true;
  if (key == "part") return c.Part = value, true;
  if (key == "features") return num(c.Features);
  if (key == "usb_release") return num(c.UsbRelease);
  if (key == "max_packet") return num(c.MaxPacket);
  if (key == "driver_version") return num(c.DriverVersion);
  if (key == "resolution_ps") return num(c.ResolutionPs);
  if (key == "channels") return num(c.Channels);
  if (key == "interface_version") return num(c.InterfaceVersion);
  if (key == "modules") return num(c.ExtraModules);
  if (key == "module_map") return num(c.ModuleMap);
  if (key == "flash_size") return num(c.FlashSize);
  if (key == "device_record") return c.DeviceRecord = value, true;
  if (key == "sync_rate") return num(c.SyncRate);
  if (key == "channel_rate") {
    if (!ParseUnsigned(value, &n)) return false;
    for (auto& r : c.ChannelRates) r = static_cast<uint32_t>(n);
    return true;
  }
  if (key == "row_rate_factor") return c.RowRateFactor = std::atof(value.c_str()), true;
  if (key == "status_bits") return num(c.StatusBits);
  if (key == "error_reg") return num(c.ErrorReg);
  if (key == "ready") return flag(c.Ready);
  if (key == "ref_locked") return flag(c.RefLocked);
  if (key == "held_elsewhere") return flag(c.HeldElsewhere);
  if (key == "seed") {
    if (value == "fresh") return c.FreshSeed = true, true;
    if (!num(c.Seed)) return false;
    return c.FreshSeed = false, true;
  }
  if (key == "stream_records") return num(c.StreamRecords);
  if (key == "stream_rate") return c.StreamRate = std::atof(value.c_str()), true;
  if (key == "hist_counts") return num(c.HistCounts);
  if (key == "monitor_text") return c.MonitorText = value, true;
  if (key == "term_output") return c.TermOutput = value, true;
  if (key == "bench") {
    if (value == "auto") return c.Bench = -1, true;
    if (!ParseUnsigned(value, &n) || n > 1) return false;
    return c.Bench = static_cast<int>(n), true;
  }
  if (key == "bench_pace") {
    char* end = nullptr;
    const double pace = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || *end != 0 || !(pace >= 0) || !std::isfinite(pace)) return false;
    return c.BenchPace = pace, true;
  }
  if (key == "array_input") {
    if (value == "-1") return c.ArrayInput = -1, true;
    if (!ParseUnsigned(value, &n) || n > 62) return false;
    return c.ArrayInput = static_cast<int>(n), true;
  }
  if (key == "gateware" || key == "board" || key == "pcb") {
    for (int m = 0; m < 9; ++m)
      if (!ApplyKey(c, "m" + std::to_string(m) + "_" + key, value)) return false;
    return true;
  }
  int idx = 0;
  char rest[32] = {};
  if (std::sscanf(key.c_str(), "ch%d_%31s", &idx, rest) == 2 && std::string(rest) == "rate" && idx >= 0 &&
      idx < 64)
    return num(c.ChannelRates[idx]);
  if (std::sscanf(key.c_str(), "m%d_%31s", &idx, rest) == 2 && idx >= 0 && idx < 9) {
    ModuleConfig& mc = c.Modules[idx];
    std::string what = rest;
    if (what == "gateware") return ParseVersion(value, &mc.GwMajor, &mc.GwMinor);
    if (what == "board") return ParseVersion(value, &mc.BoardMajor, &mc.BoardMinor);
    if (what == "pcb") return mc.Pcb = value, true;
    if (what == "ident") return mc.Ident = value, true;
    if (what == "firmware") return mc.Firmware = value, true;
    if (what == "ext") return mc.Ext = value, true;
  }
  return false;
}

void CloseBench(Unit& u) {
  SimBench_StreamClose(u.BenchStream);
  u.BenchStream = nullptr;
}

void ResetUnit(Unit& u, const UnitConfig& c) {
  CloseBench(u);
  u.Cfg = c;
  u.Reader.Setup(0, false);
  u.Regs.clear();
  u.Overrides.clear();
  u.Faults.clear();
  u.Log.clear();
  u.VendorRequests.clear();
  u.Ack = 0;
  u.ModeCode = 0;
  u.Running = false;
  u.Histograms.clear();
  u.HistTotals.assign(64, 0);
  u.ReadoutChannel = -1;
  u.Delivered = 0;
  u.MonitorPos.clear();
  BuildFlash(u);
}

int Configure(const std::string& text, const std::string& defaultLockDir) {
  UnitConfig configs[kUnits];
  for (int i = 1; i < kUnits; ++i) configs[i].Present = false;
  std::string lockDir = defaultLockDir;
  int idleWait = 50;
  int64_t calendar = 0;
  int section = -1;
  bool anySection = false;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    int idx = 0;
    if (std::sscanf(line.c_str(), "[unit %d]", &idx) == 1) {
      if (!Valid(idx)) {
        std::fprintf(stderr, "ZvSimUnit: line %d: no unit %d\n", lineNo, idx);
        return -1;
      }
      if (!anySection) configs[0].Present = false;
      anySection = true;
      section = idx;
      configs[idx] = UnitConfig();
      continue;
    }
    size_t eq = line.find('=');
    std::string key = Trim(line.substr(0, eq)),
                value = eq == std::string::npos ? "" : Trim(line.substr(eq + 1));
    bool ok = eq != std::string::npos;
    if (ok && section < 0) {
      if (key == "lock_dir")
        lockDir = value;
      else if (key == "idle_wait_ms")
        idleWait = std::atoi(value.c_str());
      else if (key == "calendar_start")
        calendar = std::atoll(value.c_str());
      else
        ok = ApplyKey(configs[0], key, value);
    } else if (ok) {
      ok = ApplyKey(configs[section], key, value);
    }
    if (!ok) {
      std::fprintf(stderr, "ZvSimUnit: line %d not understood: %s\n", lineNo, line.c_str());
      return -1;
    }
  }
  Sim& sim = S();
  std::lock_guard cl(sim.ConfigLock);
  sim.LockDir = lockDir;
  sim.IdleWaitMs = idleWait;
  sim.Calendar = calendar > 0 ? calendar : 0;
  if (gOps) gOps->StubActive = 1;
  for (int i = 0; i < kUnits; ++i) {
    std::lock_guard lock(sim.Units[i].Lock);
    ResetUnit(sim.Units[i], configs[i]);
  }
  return 0;
}

// --- Record stream -----------------------------------------------------------------------------

uint64_t NextRandom(uint64_t& x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

// A seeded block of T2 or T3 records whose last record is an overflow, so that the block repeats
// with time still running forward.
void BuildBlock(Unit& u) {
  int mode = u.ModeCode == 2 ? 2 : 3;
  if (!u.Block.empty() && u.BlockSeed == u.Cfg.Seed && u.BlockMode == mode) return;
  u.Block.resize(kStreamBlock);
  uint64_t x = u.Cfg.Seed * 0x9E3779B97F4A7C15ull + 1;
  uint32_t channels = std::max<uint32_t>(1, std::min<uint32_t>(u.Cfg.Channels, 63));
  uint32_t time = 0;
  const uint32_t wrap = mode == 2 ? (1u << 25) : 1024u;
  for (size_t i = 0; i + 1 < kStreamBlock; ++i) {
    uint64_t r = NextRandom(x);
    time += mode == 2 ? static_cast<uint32_t>(r & 0x3FF) : static_cast<uint32_t>(r & 1);
    if (time >= wrap) {
      time -= wrap;
      u.Block[i] = 0x80000000u | (63u << 25) | 1u;  // overflow
      continue;
    }
    uint32_t channel = static_cast<uint32_t>((r >> 16) % channels);
    if (mode == 2) {
      u.Block[i] = (channel << 25) | time;
    } else {
      uint32_t dtime =
          static_cast<uint32_t>(-std::log(((r >> 32) & 0xFFFFF) / 1048576.0 + 1e-9) * 400.0) & 0x7FFF;
      u.Block[i] = (channel << 25) | (dtime << 10) | time;
    }
  }
  u.Block[kStreamBlock - 1] = 0x80000000u | (63u << 25) | 1u;
  u.BlockSeed = u.Cfg.Seed;
  u.BlockMode = mode;
}

uint32_t StreamRecord(Unit& u, uint64_t n) {
  BuildBlock(u);
  return u.Block[n % kStreamBlock];
}

bool Streaming(const Unit& u) {
  return u.ModeCode == 2 || u.ModeCode == 3 || u.ModeCode == 8;
}

bool UsesBench(const Unit& u) {
  if (u.Cfg.Bench >= 0) return u.Cfg.Bench == 1;
  const char* sample = std::getenv("VESKARON_SIM_SAMPLE");
  return sample != nullptr && *sample != '\0';
}

// The sync the unit counts: on the bench the pulses of its lasers, whose rate the laser driver
// sets (the dye preparation chooses it), else the configured rate.
uint32_t SyncRateOf(const Unit& u) {
  if (!UsesBench(u)) return u.Cfg.SyncRate;
  const double rate = SimBench_SyncRate();
  return rate > 0 && rate < 4e9 ? static_cast<uint32_t>(std::lround(rate)) : u.Cfg.SyncRate;
}

// The detector array cabled to the unit's inputs, as the bench is to deliver its photons; a unit
// without one leaves the bench's array as it is.
void PublishArray(const Unit& u) {
  if (u.Cfg.ArrayInput >= 0) SimBench_SetArray(u.Cfg.ArrayInput, 1, 0, 0);
}

// The program's log is the device-control library's: while the process has that library loaded,
// a warning of the unit goes there too, under a source of its own, as a driver's would. Its
// entries are looked up at each warning (a few per run), so that a library loaded late, or again,
// is found.
void ToProgramLog(const char* text) {
  void* library = dlopen("DVDeviceControl.so", RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) return;
  using RegisterFn = int32_t (*)(const char* name, const char* description, uint64_t* handle);
  using LogFn = int32_t (*)(uint64_t handle, TLogSeverity severity, const char* text);
  const auto registerSource = reinterpret_cast<RegisterFn>(dlsym(library, "DVDC_RegisterLogSource"));
  const auto log = reinterpret_cast<LogFn>(dlsym(library, "DVDC_LogMessage"));
  static std::mutex lock;
  static void* registeredIn = nullptr;
  static uint64_t source = 0;
  if (registerSource != nullptr && log != nullptr) {
    std::lock_guard guard(lock);
    if (registeredIn != library && registerSource("ZvSimUnit", "Simulated TCSPC unit", &source) == 0)
      registeredIn = library;
    if (registeredIn == library) log(source, lsWarning, text);
  }
  dlclose(library);
}

// A warning of the unit, on stderr and in the program's log.
__attribute__((format(printf, 1, 2))) void Warn(const char* format, ...) {
  char text[640];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "ZvSimUnit: %s\n", text);
  ToProgramLog(text);
}

// The bench's warnings go to the unit's log.
void ReportBench() {
  char text[512];
  while (SimBench_TakeMessage(text, sizeof text) > 0) Warn("%s", text);
}

// The bench time at which a bench run's records end: its stop, or its timer's end.
double BenchLimit(const Unit& u) {
  double until = u.Running ? INFINITY : u.BenchStop;
  if (u.Preset > 0) until = std::min(until, u.BenchStart + u.Preset / 10000.0);
  return until;
}

// The bench time up to which a bench run has made its records.
double BenchMade(const Unit& u) {
  return SimBench_StreamTime(u.BenchStream);
}

// Whether a bench run has records still to make (a stopped one: up to its stop).
bool BenchHasMore(const Unit& u) {
  return u.BenchStream != nullptr && BenchMade(u) < BenchLimit(u) - 1e-6;
}

// How far the bench may fall behind real time before the run says so (s).
constexpr double kBenchBehindWarning = 1.0;

// Records of the bench's stream up to now (or the run's end, or its timer), at most `capacity`.
uint64_t BenchRecords(Unit& u, uint8_t* out, uint64_t capacity) {
  if (u.BenchStream == nullptr) return 0;
  if (u.Cfg.StreamRecords > 0)
    capacity = std::min(capacity, u.Cfg.StreamRecords - std::min(u.Delivered, u.Cfg.StreamRecords));
  if (capacity == 0) return 0;
  const double limit = BenchLimit(u), now = SimBench_Now();
  double until = limit;
  if (u.Cfg.BenchPace > 0) until = std::min(until, u.BenchStart + u.Cfg.BenchPace * (now - u.BenchStart));
  const int64_t n =
      SimBench_StreamFillNow(u.BenchStream, reinterpret_cast<uint32_t*>(out),
                             static_cast<int64_t>(std::min<uint64_t>(capacity, INT32_MAX)), until);
  ReportBench();
  const double behind = std::min(now, limit) - BenchMade(u);
  if (u.Running && !u.BenchBehind && behind > kBenchBehindWarning) {
    u.BenchBehind = true;
    Warn(
        "the bench is %.1f s behind real time after %.1f s of the run; the unit's timer counts the bench's "
        "time, so the run takes longer than it measures",
        behind, now - u.BenchStart);
  }
  u.Delivered += static_cast<uint64_t>(n);
  const uint32_t* records = reinterpret_cast<const uint32_t*>(out);
  for (int64_t i = 0; i < n; ++i)
    if ((records[i] & 0x80000000u) == 0) ++u.RunCounts[(records[i] >> 25) & 0x3F];
  return static_cast<uint64_t>(n);
}

// The shortest bench time over which the unit's inputs are counted (s).
constexpr double kRateSpan = 0.02;

// What the unit's inputs count per second on the bench, as the count-rate registers report it:
// while a bench run goes on the photons of the records it has made since the last reading (the
// rates of that reading until another span has been made); otherwise a short look at the bench's light
// now, so that an input without light reads its dark counts only.
const std::array<double, 64>& BenchRatesNow(Unit& u) {
  const UnitConfig& c = u.Cfg;
  if (u.BenchStream != nullptr && u.Running) {
    const double made = BenchMade(u), span = made - u.RunCountsFrom;
    if (span >= kRateSpan) {
      for (size_t i = 0; i < 64; ++i) u.BenchRates[i] = static_cast<double>(u.RunCounts[i]) / span;
      u.RunCounts.fill(0);
      u.RunCountsFrom = made;
    }
    return u.BenchRates;
  }
  PublishArray(u);
  const double start = SimBench_Now();
  SimBenchStream* stream =
      SimBench_StreamOpen(2, c.ResolutionPs, static_cast<int>(c.Channels), c.Seed + ++u.RateLooks, start);
  if (stream == nullptr) return u.BenchRates;
  std::array<uint64_t, 64> counts{};
  std::array<uint32_t, 4096> chunk;
  for (int64_t n; (n = SimBench_StreamFill(stream, chunk.data(), static_cast<int64_t>(chunk.size()),
                                           start + kRateSpan)) > 0;)
    for (int64_t i = 0; i < n; ++i)
      if ((chunk[static_cast<size_t>(i)] & 0x80000000u) == 0)
        ++counts[(chunk[static_cast<size_t>(i)] >> 25) & 0x3F];
  SimBench_StreamClose(stream);
  ReportBench();
  for (size_t i = 0; i < 64; ++i) u.BenchRates[i] = static_cast<double>(counts[i]) / kRateSpan;
  return u.BenchRates;
}

// The end of a run, by its stop or its timer: a bench run that fell behind real time tells how
// much bench time it has made in how much real time (a stopped one makes the rest up to its
// stop as it is read).
void EndRun(Unit& u, Clock::time_point stop, double benchStop) {
  u.Running = false;
  u.Stop = stop;
  if (u.BenchStream == nullptr) return;
  u.BenchStop = benchStop;
  if (u.BenchBehind)
    Warn("the run ends after %.3f s of real time with %.3f s of bench time made",
         SimBench_Now() - u.BenchStart, BenchMade(u) - u.BenchStart);
}

// Records produced so far in this run and not yet handed over; UINT64_MAX stands for "without end".
uint64_t Available(const Unit& u, Clock::time_point now) {
  if (!Streaming(u) || u.Start == Clock::time_point()) return 0;
  if (u.BenchStream != nullptr) return 0;  // the bench's records are counted as they are made
  Clock::time_point until = u.Running ? now : u.Stop;
  uint64_t produced = UINT64_MAX;
  if (u.Cfg.StreamRate > 0)
    produced =
        static_cast<uint64_t>(std::chrono::duration<double>(until - u.Start).count() * u.Cfg.StreamRate);
  if (u.Cfg.StreamRecords > 0) produced = std::min(produced, u.Cfg.StreamRecords);
  if (produced == UINT64_MAX) return UINT64_MAX;
  return produced > u.Delivered ? produced - u.Delivered : 0;
}

void CopyStream(Unit& u, uint8_t* out, uint64_t records) {
  BuildBlock(u);
  uint32_t* dst = reinterpret_cast<uint32_t*>(out);
  while (records > 0) {
    size_t pos = static_cast<size_t>(u.Delivered % kStreamBlock);
    size_t n = static_cast<size_t>(std::min<uint64_t>(records, kStreamBlock - pos));
    std::memcpy(dst, u.Block.data() + pos, n * 4);
    dst += n;
    records -= n;
    u.Delivered += n;
  }
}

// --- Measurement ---------------------------------------------------------------------------------

uint32_t ElapsedTenths(const Unit& u, Clock::time_point now) {
  // A bench run counts the bench's time that its records hold.
  if (u.BenchStream != nullptr)
    return static_cast<uint32_t>(std::llround(std::max(0.0, BenchMade(u) - u.BenchStart) * 10000.0));
  Clock::time_point until = u.Running ? now : u.Stop;
  return static_cast<uint32_t>(std::chrono::duration<double>(until - u.Start).count() * 10000.0);
}

bool TimerEnded(const Unit& u, Clock::time_point now) {
  return u.Preset > 0 && ElapsedTenths(u, now) >= u.Preset;
}

// The width of the decay-time bins of T3 records and histograms, ps: the base resolution times
// 2^binning (T2 time tags keep the base resolution).
double DecayResolutionPs(const Unit& u) {
  return std::ldexp(static_cast<double>(u.Cfg.ResolutionPs), static_cast<int>(u.Binning));
}

// The seed of a bench run's photons: the configured one, or a new one at every start.
uint64_t RunSeed(const UnitConfig& c) {
  if (!c.FreshSeed) return c.Seed;
  static std::atomic<uint64_t> runs{0};
  static const uint64_t process = (uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
  uint64_t x = process ^ (++runs * 0x9E3779B97F4A7C15ull);
  return NextRandom(x);
}

// The bench's decays as histograms: the photons of the run's acquisition time (0.1 s without a
// preset, at most 1 s and 50 M photons), binned by their decay time as the T3 records give it.
void FillBenchHistograms(Unit& u) {
  const UnitConfig& c = u.Cfg;
  const double span = std::min(u.Preset > 0 ? u.Preset / 10000.0 : 0.1, 1.0);
  PublishArray(u);
  const double start = SimBench_Now();
  SimBenchStream* stream =
      SimBench_StreamOpen(3, DecayResolutionPs(u), static_cast<int>(c.Channels), RunSeed(c), start);
  if (stream == nullptr) return;
  std::vector<uint32_t> chunk(1 << 16);
  uint64_t photons = 0;
  for (int64_t n;
       photons < 50000000 &&
       (n = SimBench_StreamFill(stream, chunk.data(), static_cast<int64_t>(chunk.size()), start + span)) > 0;)
    for (int64_t i = 0; i < n; ++i) {
      const uint32_t r = chunk[static_cast<size_t>(i)];
      if (r & 0x80000000u) continue;
      const uint32_t channel = (r >> 25) & 0x3F, dtime = (r >> 10) & 0x7FFF;
      if (channel >= c.Channels || dtime >= u.HistoLen) continue;
      ++u.Histograms[channel * 65536 + dtime];
      ++u.HistTotals[channel];
      ++photons;
    }
  SimBench_StreamClose(stream);
  ReportBench();
}

void FillHistograms(Unit& u) {
  size_t channels = u.Cfg.Channels;
  if (u.Histograms.size() != channels * 65536) u.Histograms.assign(channels * 65536, 0);
  if (UsesBench(u)) {
    FillBenchHistograms(u);
    return;
  }
  uint64_t x = u.Cfg.Seed + 7;
  for (size_t c = 0; c < channels; ++c) {
    uint64_t left = u.Cfg.HistCounts;
    uint32_t* h = u.Histograms.data() + c * 65536;
    // A decay: bin i gets a share proportional to exp(-i / tau), plus a seeded jitter.
    double tau = 200.0 + static_cast<double>(NextRandom(x) % 400);
    for (uint32_t i = 0; i < u.HistoLen && left > 0; ++i) {
      uint64_t share = static_cast<uint64_t>(static_cast<double>(u.Cfg.HistCounts) / tau *
                                             std::exp(-static_cast<double>(i) / tau));
      share = std::min(left, share + (NextRandom(x) & 1));
      h[i] += static_cast<uint32_t>(share);
      left -= share;
    }
    h[0] += static_cast<uint32_t>(left);
    u.HistTotals[c] += u.Cfg.HistCounts;
  }
}

void Execute(Unit& u, const Command& cmd) {
  const uint32_t* w = cmd.Words;
  const UnitConfig& c = u.Cfg;
  auto now = Clock::now();
  switch (cmd.Reg) {
    case 0x200: {  // initialisation
      u.ModeCode = static_cast<int>(w[0] & 0xFF);
      u.Running = false;
      u.SyncDivider = 1;
      u.Binning = 0;
      u.Start = {};
      uint32_t answer[4] = {c.ResolutionPs, c.Channels, 0, c.InterfaceVersion};
      std::memcpy(u.Mailbox, answer, sizeof answer);
      break;
    }
    case 0x214:  // sync divider: codes 1..5 for 1, 2, 4, 8, 16
      if (w[0] >= 1 && w[0] <= 5) u.SyncDivider = 1u << (w[0] - 1);
      break;
    case 0x218:  // binning of the decay times
      u.Binning = std::min<uint32_t>(w[0] & 0x3F, 25);
      break;
    case 0x204:  // measurement control
      if (w[1] & 0x100) {
        u.Running = true;
        u.ActiveReported = false;
        u.BenchBehind = false;
        u.Start = now;
        u.Preset = w[0];
        u.Delivered = 0;
        u.StartTime[0] = static_cast<uint32_t>(std::time(nullptr));
        u.StartTime[1] = 0;
        u.StartTime[2] = 0x5A;
        if (u.ModeCode == 1) FillHistograms(u);
        CloseBench(u);
        if ((u.ModeCode == 2 || u.ModeCode == 3) && UsesBench(u)) {
          PublishArray(u);
          u.BenchStart = SimBench_Now();
          u.BenchStream =
              SimBench_StreamOpen(u.ModeCode, u.ModeCode == 3 ? DecayResolutionPs(u) : c.ResolutionPs,
                                  static_cast<int>(c.Channels), RunSeed(c), u.BenchStart);
          u.RunCounts.fill(0);
          u.RunCountsFrom = u.BenchStart;
          ReportBench();
        }
      } else if (u.Running) {
        EndRun(u, now, SimBench_Now());
      }
      break;
    case 0x20C:
      std::fill(u.Histograms.begin(), u.Histograms.end(), 0);
      std::fill(u.HistTotals.begin(), u.HistTotals.end(), 0);
      break;
    case 0x210:
      u.ReadoutChannel = (w[0] & 0xFF) == 255 ? -2 : static_cast<int>(w[0] & 0xFF);
      u.ReadoutPos = 0;
      break;
    case 0x224:
      u.HistoLen = 1024u << ((w[0] & 7) - 1);
      break;
    case 0x258:
      u.WrTime = w[0] | (static_cast<uint64_t>(w[1]) << 32);
      break;
    case 0x284: {  // module map
      uint32_t map = c.ModuleMap;
      std::memcpy(u.Mailbox, &map, 4);
      break;
    }
    case 0x26C: {  // module status: one entry per module, then the end tag
      uint32_t words[64] = {};
      int last = LastModuleOf(c), e = 0;
      for (int m = 1; m <= last + 1 && e < 15; ++m, ++e) {
        words[4 * e] = (static_cast<uint32_t>(m) << 20) | 1u;
        if ((w[0] & 0x10) == 0 && (c.StatusBits & (1u << 9))) words[4 * e + 3] = 1;  // dropped counts
      }
      words[4 * e] = 0x55AA55AAu;
      std::memcpy(u.Mailbox, words, sizeof words);
      break;
    }
    case 0x288:
    case 0x28C: {
      uint32_t answer = 0xC0DE0000u | (w[0] & 0xFFFF);
      std::memcpy(u.Mailbox, &answer, 4);
      break;
    }
    case 0x300: {
      std::memcpy(u.Mailbox, &c.FlashSize, 4);
      break;
    }
    case 0x700: {  // flash command
      uint32_t op = w[0] >> 28, module = (w[0] >> 24) & 0xF, page = (w[0] >> 8) & 0xFFFF;
      auto& flash = u.Flash[std::min<uint32_t>(module, 8)];
      if (op == 1) {
        auto it = flash.find(page);
        if (it == flash.end())
          std::memset(u.Mailbox, 0xFF, kPageBytes);
        else
          std::memcpy(u.Mailbox, it->second.data(), kPageBytes);
      } else if (op == 2) {
        auto& p = u.Flash[0][page];
        std::memcpy(p.data(), u.Mailbox, kPageBytes);
      } else if (op == 7) {
        uint32_t first = (w[0] & 0xFFFFFF) / 4096 * 16;
        for (uint32_t p = first; p < first + 16; ++p) u.Flash[0].erase(p);
      }
      break;
    }
    default:
      break;
  }
}

bool IsCommandRegister(uint32_t reg) {
  return (reg >= 0x200 && reg <= 0x300) || reg == 0x700;
}

// --- Register reads ----------------------------------------------------------------------------

uint32_t StatusWord(Unit& u, Clock::time_point now) {
  const UnitConfig& c = u.Cfg;
  uint32_t s = c.StatusBits;
  if (c.Ready) s |= 1u;
  bool active = u.Running && !(TimerEnded(u, now) && u.ActiveReported);
  if (u.Running && TimerEnded(u, now) && u.ActiveReported)  // the acquisition timer has run out
    EndRun(u, u.Start + std::chrono::microseconds(static_cast<int64_t>(u.Preset) * 100),
           u.BenchStart + u.Preset / 10000.0);
  if (active) {
    s |= 2u;
    u.ActiveReported = true;
  }
  if (c.ErrorReg) s |= 1u << 4;
  if (c.RefLocked) s |= 0xE0u;
  return s;
}

void ServeText(Unit& u, uint32_t reg, const std::string& text, uint8_t* out, size_t length) {
  size_t& pos = u.MonitorPos[reg];
  size_t n = std::min(length, text.size() > pos ? text.size() - pos : 0);
  // The unit sends its text as 32-bit words with their bytes in reverse order.
  std::string chunk = text.substr(pos, n);
  while (chunk.size() % 4) chunk.push_back(0);
  for (size_t i = 0; i < chunk.size() && i < length; ++i)
    out[i] = static_cast<uint8_t>(chunk[(i & ~3u) + 3 - (i & 3)]);
  pos += n;
  if (n == 0) pos = 0;  // the next dump starts again
}

void ReadRegisters(Unit& u, uint32_t reg, uint8_t* out, size_t length) {
  auto now = Clock::now();
  const UnitConfig& c = u.Cfg;
  std::memset(out, 0, length);
  auto words = [&](std::initializer_list<uint32_t> list) {
    size_t i = 0;
    for (uint32_t v : list) {
      if ((i + 1) * 4 > length) break;
      std::memcpy(out + 4 * i++, &v, 4);
    }
  };
  if (auto it = u.Overrides.find(reg); it != u.Overrides.end() && length >= 4) {
    std::memcpy(out, &it->second, 4);
    return;
  }
  switch (reg) {
    case 0x000:
      words({StatusWord(u, now)});
      return;
    case 0x00C:
      words({c.ErrorReg});
      return;
    case 0x028: {
      uint32_t e = Streaming(u) || u.ModeCode == 1 ? ElapsedTenths(u, now) : 0;
      words({u.Preset > e ? u.Preset - e : 0});
      return;
    }
    case 0x034: {
      const uint32_t sync = SyncRateOf(u);
      uint64_t period =
          sync ? static_cast<uint64_t>(1e15 * u.SyncDivider / sync / (c.ResolutionPs * 1000.0)) : 0;
      std::memcpy(out, &period, std::min<size_t>(8, length));
      return;
    }
    case 0x03C: {
      uint64_t avail = Available(u, now);
      // The bench makes its records when they are read: a running stream reads in large blocks,
      // and a stopped one still holds what it acquired up to its stop, as a unit's FIFO does.
      if (u.BenchStream != nullptr) avail = u.Running || BenchHasMore(u) ? 64 * 8192 / 4 : 0;
      uint64_t level = avail == UINT64_MAX ? 0x1FFFF : std::min<uint64_t>(avail * 4 / 8192, 0x1FFFF);
      words({static_cast<uint32_t>(level)});
      return;
    }
    case 0x048: {
      const ModuleConfig& m0 = c.Modules[0];
      words({(static_cast<uint32_t>(m0.GwMajor) << 12) | (static_cast<uint32_t>(m0.GwMinor) << 4)});
      return;
    }
    case 0x04C:
      words({1u});
      return;
    case 0x050:
      words({static_cast<uint32_t>(u.WrTime), static_cast<uint32_t>(u.WrTime >> 32), 7u});
      return;
    case 0x05C:
      words({u.StartTime[0], u.StartTime[1], u.StartTime[2]});
      return;
    case 0x06C: {
      uint32_t st = u.Running && !TimerEnded(u, now) ? 1u : (u.Start != Clock::time_point() ? 2u : 0u);
      words({st});
      return;
    }
    case 0x080:
    case 0x084:
    case 0x088: {
      double factor = reg == 0x080 ? 1.0 : reg == 0x084 ? c.RowRateFactor : c.RowRateFactor * c.RowRateFactor;
      uint32_t v[65];
      v[0] = static_cast<uint32_t>(SyncRateOf(u) / 10 * (reg == 0x080 ? 1.0 : factor));
      // On the bench the inputs count its light; otherwise the configured rates.
      if (UsesBench(u)) {
        const std::array<double, 64>& rates = BenchRatesNow(u);
        for (int i = 0; i < 64; ++i)
          v[i + 1] = static_cast<uint32_t>(std::llround(rates[static_cast<size_t>(i)] / 10 * factor));
      } else {
        for (int i = 0; i < 64; ++i) v[i + 1] = static_cast<uint32_t>(c.ChannelRates[i] / 10 * factor);
      }
      std::memcpy(out, v, std::min(length, sizeof v));
      return;
    }
    case 0x104:
      words({u.Ack});
      return;
    case 0x704:
      std::memcpy(out, u.Mailbox, std::min<size_t>(length, kPageBytes));
      return;
    case 0xF024:
      ServeText(u, reg, c.TermOutput, out, length);
      return;
    default:
      break;
  }
  if (reg >= 0xF000 && reg <= 0xF028) {
    ServeText(u, reg, c.MonitorText + " " + std::to_string((reg - 0xF000) / 4), out, length);
    return;
  }
  for (size_t i = 0; i * 4 < length; ++i) {
    auto it = u.Regs.find(reg + 4 * static_cast<uint32_t>(i));
    uint32_t v = it == u.Regs.end() ? 0 : it->second;
    std::memcpy(out + 4 * i, &v, std::min<size_t>(4, length - 4 * i));
  }
}

// --- Bulk data -------------------------------------------------------------------------------

// Histogram data selected by the last readout command.
int32_t ReadHistogram(Unit& u, uint8_t* out, int32_t length) {
  if (u.ReadoutChannel == -1 || u.Histograms.empty()) return kAccessTransferFailed;
  size_t channels = u.Cfg.Channels;
  size_t total = (u.ReadoutChannel == -2 ? channels : 1) * u.HistoLen * 4;
  size_t n = std::min(static_cast<size_t>(length), total - std::min(total, u.ReadoutPos));
  if (n == 0) return kAccessTransferFailed;  // nothing to send: the transfer times out
  for (size_t done = 0; done < n;) {
    size_t pos = u.ReadoutPos + done;
    size_t block = pos / (u.HistoLen * 4), within = pos % (u.HistoLen * 4);
    size_t ch = u.ReadoutChannel == -2 ? block : static_cast<size_t>(u.ReadoutChannel);
    size_t chunk = std::min(n - done, u.HistoLen * 4 - within);
    std::memcpy(out + done, reinterpret_cast<const uint8_t*>(u.Histograms.data() + ch * 65536) + within,
                chunk);
    done += chunk;
  }
  u.ReadoutPos += n;
  return static_cast<int32_t>(n);
}

int32_t ShortBy(Unit& u, int32_t n) {
  uint32_t less = 0;
  if (TakeFault(u, "bulk_short", 0, &less, true))
    n = n > static_cast<int32_t>(less) ? n - static_cast<int32_t>(less) : 0;
  return n;
}

int32_t SyncBulk(Unit& u, uint8_t* out, int32_t length) {
  if (TakeFault(u, "bulk_fail", 0, nullptr, true)) return kAccessTransferFailed;
  int32_t n;
  if (Streaming(u) && u.BenchStream != nullptr) {
    const uint64_t records = BenchRecords(u, out, static_cast<uint64_t>(length) / 4);
    if (records == 0) return kAccessTransferFailed;
    n = static_cast<int32_t>(records * 4);
  } else if (Streaming(u)) {
    uint64_t avail = Available(u, Clock::now());
    if (avail == 0) return kAccessTransferFailed;
    uint64_t records = std::min<uint64_t>(avail, static_cast<uint64_t>(length) / 4);
    CopyStream(u, out, records);
    n = static_cast<int32_t>(records * 4);
  } else {
    n = ReadHistogram(u, out, length);
    if (n < 0) return n;
  }
  return ShortBy(u, n);
}

bool SimTransport::Submit(int slot, uint8_t* buffer, int32_t length) {
  if (TakeFault(FUnit, "submit_fail", 0, nullptr, true)) return false;
  FBuffer[slot] = buffer;
  FLength[slot] = length;
  return true;
}

WaitResult SimTransport::Wait(int slot, int timeoutMs, int32_t* received) {
  Unit& u = FUnit;
  if (TakeFault(u, "bulk_fail", 0, nullptr, true)) return WaitResult::Failed;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (u.BenchStream != nullptr) {
      const uint64_t records = BenchRecords(u, FBuffer[slot], static_cast<uint64_t>(FLength[slot]) / 4);
      if (records > 0) {
        *received = ShortBy(u, static_cast<int32_t>(records * 4));
        return WaitResult::Done;
      }
      const auto now = Clock::now();
      if (now >= deadline) return WaitResult::Pending;
      if (!u.Running && !BenchHasMore(u)) {
        // Nothing more will come: wait as an idle unit does.
        u.Lock.unlock();
        std::this_thread::sleep_for(
            std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(S().IdleWaitMs)));
        u.Lock.lock();
        return WaitResult::Pending;
      }
      u.Lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      u.Lock.lock();
      continue;
    }
    uint64_t avail = Available(u, Clock::now());
    if (avail > 0) {
      uint64_t records = std::min<uint64_t>(avail, static_cast<uint64_t>(FLength[slot]) / 4);
      CopyStream(u, FBuffer[slot], records);
      *received = ShortBy(u, static_cast<int32_t>(records * 4));
      return WaitResult::Done;
    }
    bool more =
        u.Running && u.Cfg.StreamRate > 0 && (u.Cfg.StreamRecords == 0 || u.Delivered < u.Cfg.StreamRecords);
    auto now = Clock::now();
    if (now >= deadline) return WaitResult::Pending;
    auto pause = more ? std::chrono::milliseconds(1)
                      : std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(S().IdleWaitMs));
    u.Lock.unlock();
    std::this_thread::sleep_for(pause);
    u.Lock.lock();
    if (!more) return WaitResult::Pending;
  }
}

// --- The operations ---------------------------------------------------------------------------

#define SIM_UNIT(index)                         \
  if (!Valid(index)) return kAccessBadArgument; \
  Unit& u = S().Units[index];                   \
  std::lock_guard lock_(u.Lock);                \
  if (!u.Open) return kAccessNotOpen

// A simulated unit has the FiFo endpoint 1 beside endpoint 0.
bool HasEndpoint(int32_t endpoint) {
  return endpoint == 0 || endpoint == kBulkEndpoint;
}

void CopyText(char* field, const std::string& text, size_t size) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

std::string TrimmedField(const char* text, size_t size) {
  return Trim(std::string(text, strnlen(text, size)));
}

int32_t UnitOpen(int32_t index, uint16_t noMutex, const char* driverName, uint16_t vendorId,
                 uint16_t productId, char* product, char* serial) {
  SimBench_Entered("unit.UnitOpen");
  if (!Valid(index) || product == nullptr || serial == nullptr) return kAccessBadArgument;
  Unit& u = S().Units[index];
  std::lock_guard lock(u.Lock);
  size_t serialSize = productId == 7 ? 12 : 8;
  std::string wantProduct = TrimmedField(product, 32), wantSerial = TrimmedField(serial, serialSize);
  auto answer = [&](int32_t result) -> int32_t {
    if ((!wantProduct.empty() && wantProduct != u.Cfg.Product) ||
        (!wantSerial.empty() && wantSerial != u.Cfg.Serial))
      return kAccessTextMismatch;
    CopyText(product, u.Cfg.Product, 32);
    CopyText(serial, u.Cfg.Serial, serialSize);
    return result;
  };
  if (u.Open) return answer(kAccessAlreadyOpen);
  if (!u.Cfg.Present || vendorId != kZvVendorId || productId != kZvProductId) return kAccessNoUnit;
  if (noMutex == 0) {
    if (u.Cfg.HeldElsewhere) return kAccessHeldElsewhere;
    std::string dir = S().LockDir.empty() ? DefaultLockFolder() : S().LockDir;
    if (u.Busy.Take(BusyLockPath(dir, driverName, index)) == BusyLock::HeldElsewhere)
      return kAccessHeldElsewhere;
  }
  u.Open = true;
  return answer(kAccessOk);
}

int32_t DriverVersion(int32_t index, uint32_t* version) {
  SimBench_Entered("unit.DriverVersion");
  if (!version) return kAccessBadArgument;
  SIM_UNIT(index);
  *version = u.Cfg.DriverVersion;
  return kAccessOk;
}

int32_t FirmwareVersion(int32_t index, uint16_t* version) {
  SimBench_Entered("unit.FirmwareVersion");
  if (!version) return kAccessBadArgument;
  SIM_UNIT(index);
  version[0] = static_cast<uint16_t>(u.Cfg.UsbRelease >> 8);
  version[1] = static_cast<uint16_t>(u.Cfg.UsbRelease & 0xFF);
  return kAccessOk;
}

int32_t DeviceNotify(int32_t index, void* window, void** notification) {
  SimBench_Entered("unit.DeviceNotify");
  if (!window || !notification) return kAccessBadArgument;
  SIM_UNIT(index);
  *notification = &u;
  return kAccessOk;
}

int32_t EndpointMaxPacket(int32_t index, int32_t endpoint, uint16_t* size) {
  SimBench_Entered("unit.EndpointMaxPacket");
  if (!size) return kAccessBadArgument;
  SIM_UNIT(index);
  if (!HasEndpoint(endpoint)) return kAccessBadEndpoint;
  *size = endpoint == kBulkEndpoint ? u.Cfg.MaxPacket : 64;
  return kAccessOk;
}

int32_t StringDescriptor(int32_t index, int32_t kind, char* text) {
  SimBench_Entered("unit.StringDescriptor");
  if (!text) return kAccessBadArgument;
  if (kind < 0 || kind > 2) {
    std::strcpy(text, "n.a.");
    return kAccessBadArgument;
  }
  SIM_UNIT(index);
  const std::string& s = kind == 0 ? u.Cfg.Manufacturer : kind == 1 ? u.Cfg.Product : u.Cfg.Serial;
  std::snprintf(text, 64, "%s", s.c_str());
  return kAccessOk;
}

int32_t VendorControl(int32_t index, int32_t direction, uint8_t request, uint16_t value, uint16_t,
                      uint16_t length, void* buffer) {
  SimBench_Entered("unit.VendorControl");
  if (!buffer && length > 0) return kAccessBadArgument;
  SIM_UNIT(index);
  auto* bytes = static_cast<uint8_t*>(buffer);
  if (request != kRequestRegister) {
    if (TakeFault(u, "vendor", request)) return kAccessTransferFailed;
    ++u.VendorRequests[request];
    return 0;
  }
  if (direction) {
    if (TakeFault(u, "read", value)) return kAccessTransferFailed;
    ReadRegisters(u, value, bytes, length);
    uint32_t less = 0;
    if (TakeFault(u, "short", value, &less)) return length > less ? static_cast<int32_t>(length - less) : 0;
    return length;
  }
  if (TakeFault(u, "write", value)) return kAccessTransferFailed;
  if (value == kAckRegister) {
    std::memcpy(&u.Ack, bytes, std::min<size_t>(4, length));
  } else if (value == 0x704) {
    std::memcpy(u.Mailbox, bytes, std::min<size_t>(length, kPageBytes));
  } else if (IsCommandRegister(value)) {
    Command cmd{value, {0, 0, 0}};
    std::memcpy(cmd.Words, bytes, std::min<size_t>(length, 12));
    u.Log.push_back(cmd);
    uint32_t ackValue = 0;
    if (TakeFault(u, "noack", value)) {
      u.Ack = 0;
    } else if (TakeFault(u, "ack", value, &ackValue)) {
      u.Ack = 0x80000000u | ackValue;
    } else {
      Execute(u, cmd);
      u.Ack = 0x80000000u;
    }
  } else {
    for (uint16_t i = 0; i + 4 <= length; i += 4) {
      uint32_t v;
      std::memcpy(&v, bytes + i, 4);
      u.Regs[value + i] = v;
    }
  }
  return length;
}

int32_t BulkRead(int32_t index, int32_t endpoint, int32_t length, void* buffer) {
  SimBench_Entered("unit.BulkRead");
  if (!buffer) return kAccessBadArgument;
  SIM_UNIT(index);
  if (!HasEndpoint(endpoint)) return kAccessBadEndpoint;
  if (u.Reader.Active()) return u.Reader.Read(length, buffer);
  return SyncBulk(u, static_cast<uint8_t*>(buffer), length);
}

int32_t BulkTransfer(int32_t index, int32_t endpoint, int32_t length, void* buffer) {
  SimBench_Entered("unit.BulkTransfer");
  if (!buffer) return kAccessBadArgument;
  SIM_UNIT(index);
  if (!HasEndpoint(endpoint)) return kAccessBadEndpoint;
  return SyncBulk(u, static_cast<uint8_t*>(buffer), length);
}

int32_t EndpointAbort(int32_t index, int32_t endpoint) {
  SimBench_Entered("unit.EndpointAbort");
  SIM_UNIT(index);
  if (!HasEndpoint(endpoint)) return kAccessBadEndpoint;
  if (endpoint == kBulkEndpoint) u.Reader.Setup(0, false);
  return kAccessOk;
}

int32_t UnitClose(int32_t index) {
  SimBench_Entered("unit.UnitClose");
  if (!Valid(index)) return kAccessBadArgument;
  Unit& u = S().Units[index];
  std::lock_guard lock(u.Lock);
  u.Reader.Setup(0, false);
  u.Open = false;
  u.Busy.Release();
  return kAccessOk;
}

int32_t UnitIsOpen(int32_t index) {
  if (!Valid(index)) return kAccessBadArgument;
  Unit& u = S().Units[index];
  std::lock_guard lock(u.Lock);
  return u.Open ? kAccessOk : kAccessNotOpen;
}

int32_t EndpointReset(int32_t index, int32_t endpoint) {
  SimBench_Entered("unit.EndpointReset");
  SIM_UNIT(index);
  return HasEndpoint(endpoint) ? kAccessOk : kAccessBadEndpoint;
}

int32_t ProductId(int32_t index, uint16_t* productId) {
  if (!productId) return kAccessBadArgument;
  SIM_UNIT(index);
  *productId = kZvProductId;
  return kAccessOk;
}

int32_t SpareOp() {
  return 0;
}

int32_t QueuedReadSetup(int32_t index, int32_t endpoint, int32_t length, int32_t enable) {
  SimBench_Entered("unit.QueuedReadSetup");
  SIM_UNIT(index);
  if (endpoint != kBulkEndpoint) return kAccessBadEndpoint;
  return u.Reader.Setup(length, enable != 0) ? kAccessOk : kAccessTransferFailed;
}

std::string ReadFile(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zvsim

using namespace zvsim;

SIM_EXPORT int64_t dvuwstubcalendar() {
  std::atomic<int64_t>& calendar = S().Calendar;
  int64_t now = calendar.load();
  while (now > 0 && !calendar.compare_exchange_weak(now, now + 1)) {
  }
  return now > 0 ? now : static_cast<int64_t>(std::time(nullptr));
}

SIM_EXPORT int32_t dvuwstubentry(zv::DeviceAccessOps* ops) {
  if (ops == nullptr || ops->Size < sizeof(zv::DeviceAccessOps)) return -1;
  gOps = ops;
  const char* path = std::getenv("VESKARON_ZVSIM_CONFIG");
  std::string text;
  if (path != nullptr && path[0] != 0) {
    bool ok = false;
    text = ReadFile(path, &ok);
    if (!ok) {
      std::fprintf(stderr, "ZvSimUnit: configuration %s cannot be read\n", path);
      return -2;
    }
  }
  if (Configure(text, "") != 0) return -3;
  ops->UnitOpen = UnitOpen;
  ops->DriverVersion = DriverVersion;
  ops->FirmwareVersion = FirmwareVersion;
  ops->DeviceNotify = DeviceNotify;
  ops->EndpointMaxPacket = EndpointMaxPacket;
  ops->StringDescriptor = StringDescriptor;
  ops->VendorControl = VendorControl;
  ops->BulkRead = BulkRead;
  ops->BulkTransfer = BulkTransfer;
  ops->EndpointAbort = EndpointAbort;
  ops->UnitClose = UnitClose;
  ops->UnitIsOpen = UnitIsOpen;
  ops->EndpointReset = EndpointReset;
  ops->ProductId = ProductId;
  ops->Spare14 = SpareOp;
  ops->Spare15 = SpareOp;
  ops->Spare16 = SpareOp;
  ops->QueuedReadSetup = QueuedReadSetup;
  ops->StubActive = 1;
  std::fprintf(stderr, "ZvSimUnit: simulated TCSPC units in use (configuration: %s)\n",
               path != nullptr && path[0] != 0 ? path : "built-in");
  return 0;
}

SIM_EXPORT int ZvSim_Reset(const char* configText) {
  return Configure(configText ? configText : "", S().LockDir);
}

SIM_EXPORT int ZvSim_Set(int index, const char* key, const char* value) {
  if (!Valid(index) || !key || !value) return -1;
  if (std::strcmp(key, "stub_active") == 0) {  // lets a test see the library's checks for real units
    if (gOps) gOps->StubActive = std::strtoul(value, nullptr, 0);
    return gOps ? 0 : -1;
  }
  Unit& u = S().Units[index];
  std::lock_guard lock(u.Lock);
  if (!ApplyKey(u.Cfg, key, value)) return -1;
  BuildFlash(u);
  return 0;
}

SIM_EXPORT int ZvSim_Fault(int index, const char* kind, unsigned reg, unsigned value, int count) {
  if (!Valid(index) || !kind || count == 0) return -1;
  Unit& u = S().Units[index];
  std::lock_guard lock(u.Lock);
  u.Faults.push_back({kind, reg, value, count});
  return 0;
}

SIM_EXPORT void ZvSim_ClearFaults(int index) {
  if (!Valid(index)) return;
  std::lock_guard lock(S().Units[index].Lock);
  S().Units[index].Faults.clear();
}

SIM_EXPORT int ZvSim_CommandCount(int index, unsigned reg) {
  if (!Valid(index)) return -1;
  Unit& u = S().Units[index];
  std::lock_guard lock(u.Lock);
  return static_cast<int>(
      std::count_if(u.Log.begin(), u.Log.end(), [&](const Command& c) { return c.Reg == reg; }));
}

SIM_EXPORT int ZvSim_Command(int index, unsigned reg, int n, unsigned* words3) {
  if (!Valid(index) || !words3) return -1;
  Unit& u = S().Units[index];
  std::lock_guard lock(u.Lock);
  std::vector<const Command*> hits;
  for (const Command& c : u.Log)
    if (c.Reg == reg) hits.push_back(&c);
  int k = n < 0 ? static_cast<int>(hits.size()) + n : n;
  if (k < 0 || k >= static_cast<int>(hits.size())) return -1;
  std::memcpy(words3, hits[static_cast<size_t>(k)]->Words, 12);
  return 0;
}

SIM_EXPORT void ZvSim_ClearLog(int index) {
  if (!Valid(index)) return;
  Unit& u = S().Units[index];
  std::lock_guard lock(u.Lock);
  u.Log.clear();
  u.VendorRequests.clear();
}

SIM_EXPORT int ZvSim_VendorRequestCount(int index, unsigned request) {
  if (!Valid(index)) return -1;
  Unit& u = S().Units[index];
  std::lock_guard lock(u.Lock);
  auto it = u.VendorRequests.find(request);
  return it == u.VendorRequests.end() ? 0 : it->second;
}

SIM_EXPORT int ZvSim_SetRegister(int index, unsigned reg, unsigned value) {
  if (!Valid(index)) return -1;
  Unit& u = S().Units[index];
  std::lock_guard lock(u.Lock);
  u.Overrides[reg] = value;
  return 0;
}

SIM_EXPORT unsigned ZvSim_StreamRecord(int index, unsigned long long n) {
  if (!Valid(index)) return 0;
  Unit& u = S().Units[index];
  std::lock_guard lock(u.Lock);
  return StreamRecord(u, n);
}

SIM_EXPORT unsigned long long ZvSim_StreamDelivered(int index) {
  if (!Valid(index)) return 0;
  Unit& u = S().Units[index];
  std::lock_guard lock(u.Lock);
  return u.Delivered;
}

SIM_EXPORT int ZvSim_SolutionTruth(int index, int population, double* meanMolecules, double* diffusionTime) {
  if (!Valid(index)) return -1;
  Unit& u = S().Units[index];
  std::lock_guard lock(u.Lock);
  if (u.BenchStream == nullptr) return -1;
  return SimBench_StreamSolutionTruth(u.BenchStream, population, meanMolecules, diffusionTime);
}

SIM_EXPORT unsigned long long ZvSim_HistogramTotal(int index, int channel) {
  if (!Valid(index) || channel < 0 || channel >= 64) return 0;
  Unit& u = S().Units[index];
  std::lock_guard lock(u.Lock);
  return u.HistTotals.empty() ? 0 : u.HistTotals[static_cast<size_t>(channel)];
}

SIM_EXPORT int ZvSim_FlashPage(int index, int module, unsigned page, unsigned char* out256) {
  if (!Valid(index) || module < 0 || module > 8 || !out256) return -1;
  Unit& u = S().Units[index];
  std::lock_guard lock(u.Lock);
  auto& flash = u.Flash[static_cast<size_t>(module)];
  auto it = flash.find(page & 0xFFFF);
  if (it == flash.end())
    std::memset(out256, 0xFF, kPageBytes);
  else
    std::memcpy(out256, it->second.data(), kPageBytes);
  return 0;
}
