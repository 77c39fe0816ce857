// A stand-in for "ZVLib64.so" that the binding and driver tests build into folders of their own.
// It answers like a unit with four inputs and records every call, so that the tests can check
// what the driver sends. Variants, chosen at compile time, break the binding in one way each:
//   FAKE_ZV_VERSION      the version text (default "4.0")
//   FAKE_ZV_VERSION_RC   the result of the version query (default 0)
//   FAKE_ZV_NO_MEASCTRL  leaves ZV_SetMeasControl out
// Control exports (prefix FakeZV_) let a test set the unit up and read the call log.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#ifndef FAKE_ZV_VERSION
#define FAKE_ZV_VERSION "4.0"
#endif
#ifndef FAKE_ZV_VERSION_RC
#define FAKE_ZV_VERSION_RC 0
#endif

#define ZV_API extern "C" __attribute__((visibility("default"))) int

namespace {

struct Unit {
  bool Open = false;
  bool Initialized = false;
  int Mode = 0;
};

Unit units[8];
std::string calls;
const std::map<std::string, int> kDefaults = {
    {"units", 1},         {"inputs", 4},       {"features", 0x3F}, {"binsteps", 26},  {"syncrate", 40000000},
    {"rate", 1000},       {"flags", 0},        {"warnings", 0},    {"ctcstatus", 0},  {"fiforecords", 0},
    {"elapsed_ms", 2500}, {"histolen", 65536}, {"modules", 2},     {"busyindex", -1},
};
std::map<std::string, int> settings = kDefaults;
std::map<std::string, int> failures;

int Setting(const char* key) {
  return settings[key];
}

template <typename... Args>
void Record(const char* name, Args... args) {
  calls += name;
  calls += '(';
  const int values[] = {static_cast<int>(args)...};
  for (size_t i = 0; i < sizeof...(args); ++i) calls += (i ? "," : "") + std::to_string(values[i]);
  calls += ")\n";
}

// The injected failure of an export, or 0.
int Failure(const char* name) {
  auto it = failures.find(name);
  return it == failures.end() ? 0 : it->second;
}

int Check(const char* name, int idx) {
  if (idx < 0 || idx > 7) return -201;
  if (int f = Failure(name)) return f;
  if (!units[idx].Open) return -10;
  if (!units[idx].Initialized) return -22;
  return 0;
}

void Copy(char* dst, const char* src, size_t size) {
  std::memset(dst, 0, size);
  std::memcpy(dst, src, std::min(std::strlen(src), size));
}

}  // namespace

// The library may stay mapped between tests of one process: every test starts from here.
ZV_API FakeZV_Reset() {
  for (Unit& u : units) u = Unit{};
  calls.clear();
  settings = kDefaults;
  failures.clear();
  return 0;
}
ZV_API FakeZV_Set(const char* key, int value) {
  settings[key] = value;
  return 0;
}
ZV_API FakeZV_Fail(const char* name, int code) {
  if (code == 0)
    failures.erase(name);
  else
    failures[name] = code;
  return 0;
}
ZV_API FakeZV_Calls(char* buffer, int size) {
  std::snprintf(buffer, size, "%s", calls.c_str());
  calls.clear();
  return 0;
}

ZV_API ZV_GetLibraryVersion(char* v) {
  std::strcpy(v, FAKE_ZV_VERSION);
  return FAKE_ZV_VERSION_RC;
}

ZV_API ZV_GetErrorString(char* text, int code) {
  static const std::map<int, const char*> names = {
      {0, "ZV_ERROR_NONE"},
      {-1, "ZV_ERROR_DEVICE_OPEN_FAIL"},
      {-2, "ZV_ERROR_DEVICE_BUSY"},
      {-10, "ZV_ERROR_DEVICE_NOT_OPEN"},
      {-17, "ZV_ERROR_INVALID_ARGUMENT"},
      {-18, "ZV_ERROR_INVALID_MODE"},
      {-22, "ZV_ERROR_NOT_INITIALIZED"},
      {-36, "ZV_ERROR_USB_VCMD_FAIL"},
      {-202, "ZV_ERROR_INVALID_ARGUMENT_2"},
  };
  if (Failure("ZV_GetErrorString")) return -20;
  auto it = names.find(code);
  Copy(text, it == names.end() ? "ZV_ERROR_UNKNOWN" : it->second, 40);
  return 0;
}

ZV_API ZV_OpenDevice(int idx, char* serial) {
  Record("ZV_OpenDevice", idx);
  if (idx < 0 || idx > 7) return -201;
  if (idx == Setting("busyindex")) return -2;
  if (idx >= Setting("units")) return -1;
  if (int f = Failure("ZV_OpenDevice")) return f;
  units[idx].Open = true;
  char text[16];
  std::snprintf(text, sizeof text, "1000%04d", idx);
  Copy(serial, text, 9);
  return 0;
}

ZV_API ZV_CloseDevice(int idx) {
  Record("ZV_CloseDevice", idx);
  if (idx < 0 || idx > 7) return -201;
  units[idx] = Unit{};
  return 0;
}

ZV_API ZV_Initialize(int idx, int mode, int ref) {
  Record("ZV_Initialize", idx, mode, ref);
  if (idx < 0 || idx > 7) return -201;
  if (int f = Failure("ZV_Initialize")) return f;
  if (!units[idx].Open) return -10;
  units[idx].Initialized = true;
  units[idx].Mode = mode;
  return 0;
}

ZV_API ZV_GetHardwareInfo(int idx, char* model, char* part, char* version) {
  if (int rc = Check("ZV_GetHardwareInfo", idx)) return rc;
  // A model text that fills its 24 bytes without a terminating zero.
  std::memcpy(model, "Zentavosk 150 with a long", 24);
  Copy(part, "930021", 8);
  Copy(version, "2.0", 8);
  return 0;
}

ZV_API ZV_GetSerialNumber(int idx, char* serial) {
  if (int rc = Check("ZV_GetSerialNumber", idx)) return rc;
  char text[16];
  std::snprintf(text, sizeof text, "1000%04d", idx);
  Copy(serial, text, 8);
  return 0;
}

ZV_API ZV_GetFeatures(int idx, int* features) {
  if (int rc = Check("ZV_GetFeatures", idx)) return rc;
  *features = Setting("features");
  return 0;
}

ZV_API ZV_GetBaseResolution(int idx, double* resolution, int* binsteps) {
  if (int rc = Check("ZV_GetBaseResolution", idx)) return rc;
  *resolution = 5.0;
  *binsteps = Setting("binsteps");
  return 0;
}

ZV_API ZV_GetDebugInfo(int idx, char* text) {
  if (idx < 0 || idx > 7) return -201;
  Copy(text, "last error: none \n", 16384);
  return 0;
}

ZV_API ZV_GetNumOfInputChannels(int idx, int* n) {
  if (int rc = Check("ZV_GetNumOfInputChannels", idx)) return rc;
  *n = Setting("inputs");
  return 0;
}

ZV_API ZV_GetNumOfModules(int idx, int* n) {
  if (int rc = Check("ZV_GetNumOfModules", idx)) return rc;
  *n = Setting("modules");
  return 0;
}

ZV_API ZV_GetModuleInfo(int idx, int mod, int* model, int* version) {
  if (int rc = Check("ZV_GetModuleInfo", idx)) return rc;
  if (mod == 1) return -21;  // module 1 reports a damaged board text
  *model = 1000 + mod;
  *version = 7;
  return 0;
}

#define FAKE_SETTER(name, ...)               \
  if (int rc = Check(#name, idx)) return rc; \
  Record(#name, idx, __VA_ARGS__);           \
  return 0

ZV_API ZV_SetSyncDiv(int idx, int div) {
  if (int rc = Check("ZV_SetSyncDiv", idx)) return rc;
  if (div != 1 && div != 2 && div != 4 && div != 8 && div != 16) return -202;
  Record("ZV_SetSyncDiv", idx, div);
  return 0;
}
ZV_API ZV_SetSyncEdgeTrg(int idx, int level, int edge) {
  FAKE_SETTER(ZV_SetSyncEdgeTrg, level, edge);
}
ZV_API ZV_SetSyncChannelOffset(int idx, int offset) {
  FAKE_SETTER(ZV_SetSyncChannelOffset, offset);
}
ZV_API ZV_SetSyncDeadTime(int idx, int on, int deadtime) {
  FAKE_SETTER(ZV_SetSyncDeadTime, on, deadtime);
}
ZV_API ZV_SetSyncChannelEnable(int idx, int enable) {
  if (int rc = Check("ZV_SetSyncChannelEnable", idx)) return rc;
  if (units[idx].Mode != 2) return -18;
  Record("ZV_SetSyncChannelEnable", idx, enable);
  return 0;
}
ZV_API ZV_SetInputEdgeTrg(int idx, int ch, int level, int edge) {
  FAKE_SETTER(ZV_SetInputEdgeTrg, ch, level, edge);
}
ZV_API ZV_SetInputChannelOffset(int idx, int ch, int offset) {
  FAKE_SETTER(ZV_SetInputChannelOffset, ch, offset);
}
ZV_API ZV_SetInputChannelEnable(int idx, int ch, int enable) {
  FAKE_SETTER(ZV_SetInputChannelEnable, ch, enable);
}
ZV_API ZV_SetInputDeadTime(int idx, int ch, int on, int deadtime) {
  FAKE_SETTER(ZV_SetInputDeadTime, ch, on, deadtime);
}
ZV_API ZV_SetStopOverflow(int idx, int stop, unsigned count) {
  FAKE_SETTER(ZV_SetStopOverflow, stop, count);
}
ZV_API ZV_SetBinning(int idx, int binning) {
  FAKE_SETTER(ZV_SetBinning, binning);
}
ZV_API ZV_SetOffset(int idx, int offset) {
  FAKE_SETTER(ZV_SetOffset, offset);
}
ZV_API ZV_SetHistoLen(int idx, int code, int* length) {
  if (int rc = Check("ZV_SetHistoLen", idx)) return rc;
  if (code < 0 || code > 6) return -202;
  Record("ZV_SetHistoLen", idx, code);
  settings["histolen"] = 1024 << code;
  *length = 1024 << code;
  return 0;
}
#ifndef FAKE_ZV_NO_MEASCTRL
ZV_API ZV_SetMeasControl(int idx, unsigned control, unsigned start, unsigned stop) {
  FAKE_SETTER(ZV_SetMeasControl, control, start, stop);
}
#endif
ZV_API ZV_SetTriggerOutput(int idx, int period) {
  FAKE_SETTER(ZV_SetTriggerOutput, period);
}
ZV_API ZV_ClearHistMem(int idx) {
  FAKE_SETTER(ZV_ClearHistMem, 0);
}
ZV_API ZV_StartMeas(int idx, int acqtime) {
  FAKE_SETTER(ZV_StartMeas, acqtime);
}
ZV_API ZV_StopMeas(int idx) {
  Record("ZV_StopMeas", idx);
  return idx < 0 || idx > 7 ? -201 : 0;
}
ZV_API ZV_CTCStatus(int idx, int* status) {
  if (int rc = Check("ZV_CTCStatus", idx)) return rc;
  *status = Setting("ctcstatus");
  return 0;
}
ZV_API ZV_GetHistogram(int idx, unsigned* buffer, int ch) {
  if (int rc = Check("ZV_GetHistogram", idx)) return rc;
  Record("ZV_GetHistogram", idx, ch);
  const int n = Setting("histolen");
  for (int i = 0; i < n; ++i) buffer[i] = static_cast<unsigned>(i + 1);
  return 0;
}
ZV_API ZV_GetResolution(int idx, double* resolution) {
  if (int rc = Check("ZV_GetResolution", idx)) return rc;
  *resolution = 40.0;
  return 0;
}
ZV_API ZV_GetSyncPeriod(int idx, double* period) {
  if (int rc = Check("ZV_GetSyncPeriod", idx)) return rc;
  *period = 2.5e-8;
  return 0;
}
ZV_API ZV_GetSyncRate(int idx, int* rate) {
  if (int rc = Check("ZV_GetSyncRate", idx)) return rc;
  *rate = Setting("syncrate");
  return 0;
}
ZV_API ZV_GetCountRate(int idx, int ch, int* rate) {
  if (int rc = Check("ZV_GetCountRate", idx)) return rc;
  if (ch < 0 || ch >= Setting("inputs")) return -202;
  *rate = Setting("rate") * (ch + 1);
  return 0;
}
ZV_API ZV_GetAllCountRates(int idx, int* sync, int* rates) {
  if (int rc = Check("ZV_GetAllCountRates", idx)) return rc;
  *sync = Setting("syncrate");
  for (int ch = 0; ch < Setting("inputs"); ++ch) rates[ch] = Setting("rate") * (ch + 1);
  return 0;
}
ZV_API ZV_GetFlags(int idx, int* flags) {
  if (int rc = Check("ZV_GetFlags", idx)) return rc;
  *flags = Setting("flags");
  return 0;
}
ZV_API ZV_GetElapsedMeasTime(int idx, double* elapsed) {
  if (int rc = Check("ZV_GetElapsedMeasTime", idx)) return rc;
  *elapsed = Setting("elapsed_ms");
  return 0;
}
ZV_API ZV_GetWarnings(int idx, int* warnings) {
  if (int rc = Check("ZV_GetWarnings", idx)) return rc;
  *warnings = Setting("warnings");
  return 0;
}
ZV_API ZV_GetWarningsText(int idx, char* text, int) {
  if (int rc = Check("ZV_GetWarningsText", idx)) return rc;
  Copy(text, "", 16);
  return 0;
}
ZV_API ZV_SetOflCompression(int idx, int hold) {
  FAKE_SETTER(ZV_SetOflCompression, hold);
}
ZV_API ZV_SetMarkerHoldoffTime(int idx, int hold) {
  FAKE_SETTER(ZV_SetMarkerHoldoffTime, hold);
}
ZV_API ZV_SetMarkerEdges(int idx, int e1, int e2, int e3, int e4) {
  FAKE_SETTER(ZV_SetMarkerEdges, e1, e2, e3, e4);
}
ZV_API ZV_SetMarkerEnable(int idx, int e1, int e2, int e3, int e4) {
  FAKE_SETTER(ZV_SetMarkerEnable, e1, e2, e3, e4);
}
ZV_API ZV_ReadFiFo(int idx, unsigned* buffer, int* count) {
  if (int rc = Check("ZV_ReadFiFo", idx)) return rc;
  if (units[idx].Mode == 0) return -18;
  const int n = Setting("fiforecords");
  for (int i = 0; i < n; ++i) buffer[i] = 0x10000000u + static_cast<unsigned>(i);
  *count = n;
  Record("ZV_ReadFiFo", idx, n);
  return 0;
}
