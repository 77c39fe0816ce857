// Opening and closing a unit, and the getters of its identity and timing facts.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "libs/tcspc/Internal.h"

using namespace zv;

namespace {

void FirstOpenOfProcess() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < kMaxDevices; ++i) {
      DeviceRecord& r = Record(i);
      r.GuardHead = kGuardWord;
      r.GuardTail = kGuardWord;
      r.Busy.store(0);
    }
  });
}

// Reads an unsigned decimal number from `text[from..from+count)` the way the standard scanner
// does: leading blanks allowed, digits up to the first non-digit; false without any digit.
bool ScanUnsigned(const char* text, int from, int count, unsigned long* value) {
  char part[8] = {};
  std::memcpy(part, text + from, static_cast<size_t>(count));
  char* end = nullptr;
  const char* p = part;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p < '0' || *p > '9') return false;
  *value = std::strtoul(p, &end, 10);
  return true;
}

}  // namespace

ZV_API int ZV_OpenDevice(int devidx, char* serial) {
  FirstOpenOfProcess();
  if (!ValidIndex(devidx)) return ZV_ERROR_INVALID_ARGUMENT_1;
  ExportFrame f(devidx, __func__);
  ResetLastError(f.Rec());
  if (serial == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (int rc = f.GuardTest(__LINE__)) return rc;
  if (int rc = f.TakeBusy(__LINE__)) return rc;
  LoadStubOnce();
  DeviceAccessOps& ops = AccessOps();
  char product[32] = {};
  serial[0] = 0;
  int32_t rc = ops.UnitOpen(devidx, 0, kZvDriverName, kZvVendorId, kZvProductId, product, serial);
  if (rc < 0 && rc != kAccessAlreadyOpen)
    return ZV_FAIL(rc == kAccessHeldElsewhere ? ZV_ERROR_DEVICE_BUSY : ZV_ERROR_DEVICE_OPEN_FAIL);
  uint32_t version = 0;
  if (ops.DriverVersion(devidx, &version) < 0) return ZV_FAIL(ZV_ERROR_USB_GETDRIVERVER_FAIL);
  if (!StubActive() && (version & 0xFF000000u) != 0x01000000u) {
    // A unit that cannot be used is not left open and locked behind the caller's back.
    ops.UnitClose(devidx);
    return ZV_FAIL(ZV_ERROR_USB_DRIVERVER_MISMATCH);
  }
  f.S().State = STATE_OPENED;
  return 0;
}

ZV_API int ZV_CloseDevice(int devidx) {
  ZV_FRAME(devidx);
  if (int rc = f.TakeBusy(__LINE__)) return rc;
  AccessOps().UnitClose(devidx);
  f.S().State = STATE_CLOSED;
  f.Rec().Initialized = 0;
  return 0;
}

ZV_API int ZV_GetSerialNumber(int devidx, char* serial) {
  ZV_FRAME(devidx);
  if (serial == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (int rc = f.Enter(__LINE__, false)) return rc;
  if (f.Rec().Initialized == 0) {
    CopyBounded(serial, "0000000", 8);
    return ZV_FAIL(ZV_ERROR_NOT_INITIALIZED);
  }
  char text[9] = {};
  std::memcpy(text, f.Rec().SerialText(), 8);
  CopyBounded(serial, text, 8);
  return 0;
}

ZV_API int ZV_GetHardwareInfo(int devidx, char* model, char* partno, char* version) {
  ZV_FRAME(devidx);
  if (model == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (partno == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  if (version == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_4);
  ZV_ENTER();
  DeviceRecord& r = f.Rec();
  if (std::strncmp(r.ModelText(), "Zentavosk", 9) != 0) {
    CopyBounded(model, "?", 24);
    CopyBounded(partno, "?.?", 8);
    CopyBounded(version, "?.?", 8);
    return ZV_FAIL(ZV_ERROR_INVALID_RDATA);
  }
  char text[25] = {};
  std::memcpy(text, r.ModelText(), 24);
  CopyBounded(model, text, 24);
  std::memset(text, 0, sizeof text);
  std::memcpy(text, r.PartText(), 8);
  CopyBounded(partno, text, 8);
  std::snprintf(text, sizeof text, "%1u.0", static_cast<unsigned>(r.ModuleStatus[0][139]));
  CopyBounded(version, text, 8);
  return 0;
}

ZV_API int ZV_GetFeatures(int devidx, int* features) {
  ZV_FRAME(devidx);
  if (features == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (int rc = f.TakeBusy(__LINE__)) return rc;
  if (int rc = f.OpenTest(__LINE__)) return rc;
  if (int rc = f.GuardTest(__LINE__)) return rc;
  if (int rc = f.InitTest(__LINE__)) return rc;
  const SettingsBlock& s = f.S();
  uint32_t src = s.Features;
  int bits = 0;
  if (src & 0x04) bits |= 0x0001;
  if (src & 0x01) bits |= 0x0002;
  if (src & 0x08) bits |= 0x0004;
  if (src & 0x10) bits |= 0x0008;
  if (src & 0x20) bits |= 0x0010;
  if (s.HasDeadTime) bits |= 0x0020;
  if (s.HasExtFpga) bits |= 0x0040;
  if (s.HasHysteresis) bits |= 0x0080;
  if (s.HasEventFilter) bits |= 0x0100;
  *features = bits;
  return 0;
}

ZV_API int ZV_GetModuleInfo(int devidx, int modidx, int* modelcode, int* versioncode) {
  ZV_FRAME(devidx);
  if (modelcode == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  if (versioncode == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_4);
  ZV_ENTER();
  if (modidx < 0 || modidx > f.S().LastModule) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  char pcb[41] = {};
  std::memcpy(pcb, f.Rec().PcbText(modidx), 40);
  unsigned long model = 0, high = 0, low = 0;
  if (std::strncmp(pcb, "077.", 4) != 0 || !ScanUnsigned(pcb, 4, 4, &model) || model > 65535 ||
      !ScanUnsigned(pcb, 9, 2, &high) || high > 255 || !ScanUnsigned(pcb, 11, 2, &low) || low > 255)
    return ZV_FAIL(ZV_ERROR_INVALID_RDATA);
  *modelcode = static_cast<int>(model);
  *versioncode = static_cast<int>(((high * 256 + low) << 16) + f.Rec().GatewareWord(modidx));
  return 0;
}

ZV_API int ZV_GetNumOfModules(int devidx, int* count) {
  ZV_FRAME(devidx);
  if (count == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  *count = f.S().LastModule + 1;
  return 0;
}

ZV_API int ZV_GetNumOfInputChannels(int devidx, int* count) {
  ZV_FRAME(devidx);
  if (count == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  *count = f.S().NumChannels;
  return 0;
}

ZV_API int ZV_GetResolution(int devidx, double* resolution) {
  ZV_FRAME(devidx);
  if (resolution == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  const SettingsBlock& s = f.S();
  if (s.BaseResolution <= 0) return ZV_FAIL(ZV_ERROR_INVALID_RDATA);
  double r = s.BaseResolution / 1000.0;
  if (s.FpgaMode != 2) r *= std::ldexp(1.0, s.Binning);
  *resolution = r;
  return 0;
}

ZV_API int ZV_GetBaseResolution(int devidx, double* resolution, int* binsteps) {
  ZV_FRAME(devidx);
  if (resolution == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (binsteps == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  if (f.S().BaseResolution <= 0) return ZV_FAIL(ZV_ERROR_INVALID_RDATA);
  *resolution = f.S().BaseResolution / 1000.0;
  *binsteps = f.S().BinSteps;
  return 0;
}

ZV_API int ZV_GetSyncPeriod(int devidx, double* period) {
  ZV_FRAME(devidx);
  if (period == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  DeviceRecord& r = f.Rec();
  if (RegRead(devidx, 0x34, &r.SyncPeriodCount, 8) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  int divider = r.S.SyncDivider > 0 ? r.S.SyncDivider : 1;
  *period = r.S.BaseResolution * 1e-15 * static_cast<double>(r.SyncPeriodCount) / divider;
  return 0;
}

ZV_API int ZV_GetSyncRate(int devidx, int* rate) {
  ZV_FRAME(devidx);
  if (rate == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  uint32_t count = 0;
  if (RegRead32(devidx, 0x80, &count) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  int32_t value = static_cast<int32_t>(static_cast<uint32_t>(f.S().SyncEnabled) * count * 10u);
  f.S().SyncRate = value;
  *rate = value;
  return 0;
}
