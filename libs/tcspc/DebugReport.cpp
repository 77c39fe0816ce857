// The debug report of a unit's state and the debug dump file with the unit's monitor texts,
// each section Huffman-coded and scrambled.

#include <dirent.h>
#include <dlfcn.h>
#include <sys/utsname.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libs/tcspc/CallerBuffer.h"
#include "libs/tcspc/DebugDump.h"
#include "libs/tcspc/Internal.h"

namespace zv {
namespace {

// Appends printf-style text to a bounded report.
class Report {
 public:
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    char line[1024];
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) FText.append(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
  }
  const std::string& Text() const { return FText; }

 private:
  std::string FText;
};

const char* StateName(int32_t state) {
  static const char* const kNames[] = {"STATE_BLANK",        "STATE_OPENED",      "STATE_INITIALIZING",
                                       "STATE_HLINIT_START", "STATE_HLINIT_DONE", "STATE_INITDONE",
                                       "STATE_STARTING",     "STATE_STARTED",     "STATE_STOPPING",
                                       "STATE_STOPPED",      "STATE_CLOSED"};
  return state >= 0 && state <= 10 ? kNames[state] : "STATE_UNKNOWN";
}

const char* ModeName(int32_t mode) {
  return mode == 0 ? "MODE_HIST" : mode == 2 ? "MODE_T2" : mode == 3 ? "MODE_T3" : "MODE_UNKNOWN";
}

}  // namespace

std::string DebugReportText(int index) {
  DeviceRecord& r = Record(index);
  const SettingsBlock& s = r.S;
  LastErrorRecord last;
  SettingsBlock snap;
  {
    std::lock_guard lock(r.ErrorLock);
    last = s.LastError;
    snap = r.Snapshot;
  }
  Report out;
  out.Add("last error: %s \n", last.Name);
  if (std::strcmp(last.Name, "none") != 0) {
    out.Add("occurred in: %s \n", last.Where);
    out.Add("at line: %d \n", last.Line);
  }
  if (s.State >= 2 && s.State <= 9) out.Add("in mode: %d = %s\n", s.MeasMode, ModeName(s.MeasMode));
  if (std::strcmp(last.Name, "ZV_ERROR_MB_ACK_FAIL") == 0)
    out.Add("last MB_Ack return code: %08x\n", r.MbAck);
  out.Add("device state: %d = %s\n", s.State, StateName(s.State));
  if (s.State >= 5 && s.State <= 9) {
    out.Add("FPGA mode: %d \n", s.FpgaMode);
    out.Add("Ext clock: %d \n", s.RefSource);
    out.Add("Sync Divider: %d \n", s.SyncDivider);
    out.Add("Binning: %d \n", s.Binning);
    out.Add("\n");
  }
  if (s.SysErrorCaptured) {
    out.Add("SYS-ERROR captured in %s\n", snap.SysErrorWhere);
    out.Add("StatusReg was 0x%08x\n", snap.SysErrorStatusReg);
    out.Add("ErrorReg was 0x%08x\n", snap.SysErrorErrorReg);
    out.Add("\n");
  }
  if (s.ModErrorMask) {
    for (int k = 0; k < 8; ++k)
      for (int j = 0; j < s.ModErrorCount[k] && j < 4; ++j)
        out.Add("M%1derror_dw%1d = %08x\n", k + 1, j, s.ModErrorWords[k][j]);
    out.Add("\n");
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&DebugReportText), &info) != 0 && info.dli_fname != nullptr) {
    std::error_code ec;
    std::string path = std::filesystem::absolute(info.dli_fname, ec).string();
    out.Add("Lib path: %s\n", path.c_str());
    out.Add("Lib version: %s  %s\n", "4.0", __DATE__);
  }
  if (s.State >= 3) {
    char serial[9] = {};
    std::memcpy(serial, r.SerialText(), 8);
    out.Add("\nDevice serial number: %s", serial);
    out.Add("\nUSB firmware version: %1u.%1u", s.UsbFwMajor, s.UsbFwMinor);
    out.Add("\nM0 gateware version:  %1u.%1u", s.M0GwMajor, s.M0GwMinor);
    for (int m = 1; m <= s.LastModule && m < kMaxModules; ++m)
      out.Add("\nM%1d gateware version:  %1u.%1u", m, r.ModuleStatus[m][137], r.ModuleStatus[m][136]);
    out.Add("\n");
  }
  utsname uts{};
  unsigned major = 0, minor = 0, build = 0;
  if (uname(&uts) == 0 && std::sscanf(uts.release, "%u.%u.%u", &major, &minor, &build) >= 2)
    out.Add("\nLinux version: %1u.%1u.%1u", major, minor, build);
  if (StubActive()) out.Add("\nRunning on the device-access stub");
  out.Add("\n");
  std::string text = out.Text();
  if (text.size() > static_cast<size_t>(kZvDebugInfoBytes - 1)) text.resize(kZvDebugInfoBytes - 1);
  return text;
}

namespace {

bool ProcessRunning(const char* name) {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream comm(std::string("/proc/") + e->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

// Reads a monitor text: 512-byte blocks of byte-reversed words until an empty one.
int MonitorText(int index, uint16_t reg, std::string& text) {
  while (text.size() < 32256) {
    uint8_t block[513] = {};
    int32_t n = RegRead(index, reg, block, 512);
    if (n < 0) return ZV_ERROR_USB_VCMD_FAIL;
    n = std::min<int32_t>(n, 512);
    for (int32_t w = 0; w + 4 <= n; w += 4) {
      std::swap(block[w], block[w + 3]);
      std::swap(block[w + 1], block[w + 2]);
    }
    block[n] = 0;
    if (block[0] == 0) break;
    text += reinterpret_cast<char*>(block);
  }
  return 0;
}

}  // namespace
}  // namespace zv

using namespace zv;

ZV_API int ZV_GetDebugInfo(int devidx, char* text) {
  ZV_FRAME(devidx);
  if (!IsWritableRange(text, kZvDebugInfoBytes)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (int rc = f.GuardTest(__LINE__)) return rc;
  std::string report = DebugReportText(devidx);
  std::memcpy(text, report.c_str(), report.size() + 1);
  return 0;
}

ZV_API int ZV_SaveDebugDump(int devidx, const char* pathprefix) {
  ZV_FRAME(devidx);
  if (pathprefix == nullptr || strnlen(pathprefix, 219) >= 219) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (AccessOps().UnitIsOpen(devidx) != 0) return ZV_FAIL(ZV_ERROR_DEVICE_NOT_OPEN);
  if (int rc = f.GuardTest(__LINE__)) return rc;
  if (int rc = f.TakeBusy(__LINE__)) return rc;
  if (ProcessRunning("quelmark.exe")) return ZV_FAIL(ZV_ERROR_INSTANCE_RUNNING);
  DeviceRecord& r = f.Rec();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[64];
  std::strftime(name, sizeof name, "ZentavoskDbgDump_%F_%H-%M-%S.bin", &local);
  std::string path = std::string(pathprefix) + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return ZV_FAIL(ZV_ERROR_FILEOPEN_FAIL);
  const int lastSection = r.S.LastModule + 2;
  for (int section = 0; section <= lastSection; ++section) {
    std::string text;
    if (section == 0) {
      text = DebugReportText(devidx);
    } else {
      char line[128];
      auto add = [&](const char* format, auto... args) {
        std::snprintf(line, sizeof line, format, args...);
        text += line;
      };
      uint16_t reg = 0xF028;
      if (section <= r.S.LastModule + 1) {
        const int m = section - 1;
        char model[25] = {}, part[9] = {}, serial[9] = {}, pcb[41] = {};
        std::memcpy(model, r.ModelText(), 24);
        std::memcpy(part, r.PartText(), 8);
        std::memcpy(serial, r.SerialText(), 8);
        std::memcpy(pcb, r.PcbText(m), 40);
        add("Device model    %s\r\n", model);
        add("Device part#    %s\r\n", part);
        add("Device serial   %s\r\n", serial);
        add("M%d pcb vers.    %s\r\n", m, pcb);
        if (m == 0)
          add("M0 gateware     %1u.%1u\r\n\r\n", r.S.M0GwMajor, r.S.M0GwMinor);
        else
          add("M%d gateware     %1u.%1u\r\n\r\n", m, unsigned{r.ModuleStatus[m][137]},
              unsigned{r.ModuleStatus[m][136]});
        add("Quelmark Dump for M%d follows:\r\n\r\n\r\n", m);
        reg = static_cast<uint16_t>(0xF000 + 4 * m);
      } else {
        text += "Quelmark Dump for Fx3 follows:\r\n\r\n\r\n";
      }
      if (MonitorText(devidx, reg, text) != 0) {
        std::fclose(file);
        return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
      }
    }
    std::vector<uint8_t> packed =
        HuffmanEncode(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
    uint32_t seed = 0;
    while (seed == 0)
      seed = static_cast<uint32_t>(std::time(nullptr)) + static_cast<uint32_t>(std::rand()) * 65536u;
    uint8_t header[28];
    auto put32 = [&](int at, uint32_t v) { std::memcpy(header + at, &v, 4); };
    put32(0, seed);
    put32(4, kDumpMarker1);
    put32(8, 1);
    uint16_t sec = static_cast<uint16_t>(section), last = static_cast<uint16_t>(lastSection);
    std::memcpy(header + 12, &sec, 2);
    std::memcpy(header + 14, &last, 2);
    put32(16, static_cast<uint32_t>(text.size() + 1));
    put32(20, static_cast<uint32_t>(packed.size()));
    put32(24, kDumpMarker2);
    uint32_t reg = seed;
    Scramble(reg, header + 4, 24);
    Scramble(reg, packed.data(), packed.size());
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header ||
        std::fwrite(packed.data(), 1, packed.size(), file) != packed.size()) {
      std::fclose(file);
      return ZV_FAIL(ZV_ERROR_FILEWRITE_FAIL);
    }
  }
  if (std::fclose(file) != 0) return ZV_FAIL(ZV_ERROR_FILEWRITE_FAIL);
  return 0;
}
