// Initialisation: checks a freshly opened unit, reads its stored records, derives its
// capabilities and programs it for one measurement mode and reference clock.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "libs/tcspc/Internal.h"

using namespace zv;

namespace {

struct ModelClassRow {
  const char* Part;
  int32_t Class;
  int32_t LastModule;  // 0: read from the unit
};
const ModelClassRow kModelClasses[] = {
    {"517260", 1, 1}, {"517261", 1, 1}, {"517262", 1, 2}, {"517263", 2, 1},
    {"518261", 2, 1}, {"517264", 2, 1}, {"517265", 2, 2}, {"517266", 3, 0},
};

// Gateware majors per class: 0 when accepted, else the code.
int GatewareRule(int32_t modelClass, uint32_t major) {
  switch (modelClass) {
    case 1:
      return major == 0 ? 0 : ZV_ERROR_MODFWVER_TOO_HIGH;
    case 2:
      if (major == 0) return ZV_ERROR_MODFWVER_TOO_LOW;
      return major <= 2 ? 0 : ZV_ERROR_MODFWVER_TOO_HIGH;
    default:
      if (major < 10) return ZV_ERROR_MODFWVER_TOO_LOW;
      if (major == 11) return ZV_ERROR_MODFWVER_MISMATCH;
      return major <= 12 ? 0 : ZV_ERROR_MODFWVER_TOO_HIGH;
  }
}

bool MainGatewareAccepted(uint32_t major, uint32_t minor) {
  if (major == 0) return minor >= 4;
  if (major == 1 || major == 10) return minor >= 2;
  return major == 2 || major == 12;
}

void SetCapabilities(SettingsBlock& s) {
  const uint32_t major = s.M0GwMajor, minor = s.M0GwMinor;
  s.HasDeadTime = 1;
  s.BinSteps = 23;
  s.HasHysteresis = s.HasEventFilter = s.HasMeasCtrlMode6 = s.HasExtFpga = s.HasBroadcast = 0;
  if (s.ModelClass == 1) {
    s.HasDeadTime = (major > 0 || minor > 7) ? 1 : 0;
  } else if (s.ModelClass == 2 && major == 1) {
    s.BinSteps = minor > 11 ? 24 : 23;
    s.HasHysteresis = minor > 12;
    s.HasEventFilter = minor > 19;
    s.HasMeasCtrlMode6 = minor > 20;
  } else if ((s.ModelClass == 2 && major == 2) || (s.ModelClass == 3 && major == 12)) {
    s.BinSteps = 24;
    s.HasHysteresis = s.HasEventFilter = s.HasMeasCtrlMode6 = s.HasExtFpga = s.HasBroadcast = 1;
  } else if (s.ModelClass == 3) {
    s.BinSteps = 24;
    s.HasExtFpga = 1;
    if (major == 10) {
      s.HasHysteresis = minor > 12;
      s.HasEventFilter = minor > 19;
      s.HasMeasCtrlMode6 = minor > 20;
    }
  }
}

bool ValidMode(int mode, int* m) {
  int base = mode >= 2000 ? mode - 2000 : mode >= 1000 ? mode - 1000 : mode;
  if (mode < 0 || mode >= 3000 || (base != 0 && base != 2 && base != 3 && base != 8)) return false;
  *m = base;
  return true;
}

int ModeCode(int m) {
  return m == 0 ? 1 : m;
}

}  // namespace

ZV_API int ZV_Initialize(int devidx, int mode, int refsource) {
  ZV_FRAME(devidx);
  ResetLastError(f.Rec());
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  int m = 0;
  if (!ValidMode(mode, &m)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (refsource < 0 || refsource > 9) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER_NOINIT();
  DeviceRecord& r = f.Rec();
  SettingsBlock& s = r.S;
  DeviceAccessOps& ops = AccessOps();

  // A failed re-initialisation must not leave the unit counted as ready in a half-written state.
  r.Initialized = 0;
  // FiFo reads still queued from an earlier time-tagged run belong to the old mode; a histogram
  // read of the new one must not be delivered into from them.
  ops.QueuedReadSetup(devidx, kBulkEndpoint, 0, 0);
  s.MeasMode = mode;
  s.State = STATE_INITIALIZING;
  s.SysErrorCaptured = 0;
  s.Features = 0;
  s.StartEdge = s.StopEdge = 1;
  s.SyncDivider = 1;
  r.Warnings.store(0);
  s.BinSteps = 23;
  s.MeasControl = 0;
  s.StopOnOverflow = 0;
  s.StopCount = 0xFFFFFFFFu;
  s.RefSource = 0;
  std::memset(s.SysErrorWhere, 0, sizeof s.SysErrorWhere);
  s.SysErrorStatusReg = s.SysErrorErrorReg = 0;
  s.ModErrorMask = 0;
  std::memset(s.ModErrorCount, 0, sizeof s.ModErrorCount);
  std::memset(s.ModErrorWords, 0, sizeof s.ModErrorWords);
  {
    std::lock_guard lock(r.ErrorLock);
    std::memset(static_cast<void*>(&r.Snapshot), 0, sizeof r.Snapshot);
  }
  std::memset(s.RowFilterWords, 0, sizeof s.RowFilterWords);
  s.MeasStartTime = s.MeasElapsedTime = 0.0;
  s.HasHysteresis = s.HasEventFilter = s.HasMeasCtrlMode6 = s.HasExtFpga = s.HasBroadcast = 0;
  s.SfpBusy = 0;

  // USB and firmware checks.
  uint16_t packet = 0;
  if (ops.EndpointMaxPacket(devidx, kBulkEndpoint, &packet) < 0) return ZV_FAIL(ZV_ERROR_USB_GETIFINFO_FAIL);
  if (packet < 512) return ZV_FAIL(ZV_ERROR_USB_HISPEED_FAIL);
  s.SuperSpeed = packet > 512 ? 1 : 0;
  s.UsbFwMajor = s.UsbFwMinor = 0;
  uint16_t fw[2] = {};
  if (ops.FirmwareVersion(devidx, fw) < 0) return ZV_FAIL(ZV_ERROR_DEVICE_GETVERSION_FAIL);
  s.UsbFwMajor = fw[0];
  s.UsbFwMinor = fw[1];
  if (s.UsbFwMajor != 0 || s.UsbFwMinor < 17) return ZV_FAIL(ZV_ERROR_DEVICE_VERSION_MISMATCH);
  s.M0GwMajor = s.M0GwMinor = 0;
  uint32_t gw = 0;
  if (RegRead32(devidx, 0x48, &gw) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  s.M0GwMajor = (gw >> 12) & 0xFF;
  s.M0GwMinor = (gw >> 4) & 0xFF;
  if (!MainGatewareAccepted(s.M0GwMajor, s.M0GwMinor)) return ZV_FAIL(ZV_ERROR_DEVICE_VERSION_MISMATCH);
  std::memset(r.SerialText(), 0, 8);
  char usbSerial[64] = {};
  if (ops.StringDescriptor(devidx, 2, usbSerial) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  CopyBounded(r.SerialText(), usbSerial, 8);
  uint32_t words78[2] = {};
  if (RegRead(devidx, 0x78, words78, 8) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);

  // Ready wait: bounded, and the call goes on when the unit never reports ready.
  for (int i = 0; i < 100; ++i) {
    uint32_t status = 0;
    if (RegRead32(devidx, 0x00, &status) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
    if (status & 1u) {
      SleepMs(200);
      break;
    }
    SleepMs(30);
  }

  // Device record.
  static const uint32_t kDeviceLayout = 0x00020001;
  if (int rc = ReadCheckedRecord(
          devidx, 0, 1, r.DeviceEeprom, kDeviceEepromBytes, &kDeviceLayout, 1,
          {ZV_ERROR_EEPROM_F01, ZV_ERROR_EEPROM_F02, ZV_ERROR_DEVICE_VERSION_MISMATCH, ZV_ERROR_EEPROM_F03}))
    return ZV_FAIL(rc);

  // Model class and number of modules.
  const ModelClassRow* row = nullptr;
  for (const ModelClassRow& c : kModelClasses)
    if (std::memcmp(r.PartText(), c.Part, 7) == 0) row = &c;
  if (row == nullptr) return ZV_FAIL(ZV_ERROR_DEVICE_VERSION_MISMATCH);
  s.ModelClass = row->Class;
  s.HasModMap = row->Class == 3 ? 1 : 0;
  if (row->Class == 3) {
    s.LastModule = 0;
    uint32_t mask = 0;
    if (int rc = ReadModMap(devidx, &mask)) return ZV_FAIL(rc);
    mask &= 0xFF;
    int count = __builtin_popcount(mask);
    int highest = mask ? 32 - __builtin_clz(mask) : 0;
    if (count == 0 || highest != count) return ZV_FAIL(ZV_ERROR_MODNUM_FAIL);
    s.LastModule = count;
  } else {
    s.LastModule = row->LastModule;
  }

  // Module records and board check.
  for (int mod = 0; mod <= s.LastModule; ++mod) {
    if (int rc = ReadModIdentRecord(devidx, mod)) return ZV_FAIL(rc);
    if (int rc = ReadModFirmwareInfo(devidx, mod)) return ZV_FAIL(rc);
  }
  for (int mod = 0; mod <= s.LastModule; ++mod) {
    char board[16];
    std::snprintf(board, sizeof board, "%02u%02u", static_cast<unsigned>(r.ModuleStatus[mod][139]),
                  static_cast<unsigned>(r.ModuleStatus[mod][138]));
    char pcb[41] = {};
    std::memcpy(pcb, r.PcbText(mod), 40);
    size_t len = std::strlen(pcb);
    if (len < 4 || std::strncmp(board, pcb + len - 4, 3) != 0) return ZV_FAIL(ZV_ERROR_MODFWPCB_MISMATCH);
  }

  // Gateware rule of the class, then the capabilities.
  for (int mod = 0; mod <= s.LastModule; ++mod)
    if (int rc = GatewareRule(s.ModelClass, r.ModuleStatus[mod][137])) return ZV_FAIL(rc);
  SetCapabilities(s);

  if (!s.HasBroadcast) {
    static const uint32_t kExtLayouts[] = {0x00050001, 0x00050002};
    for (int mod = 1; mod <= s.LastModule; ++mod)
      if (int rc =
              ReadCheckedRecord(devidx, mod, 1, r.ModuleExtRecord[mod - 1], kModuleExtBytes, kExtLayouts, 2,
                                {ZV_ERROR_EEPROM_F10, ZV_ERROR_EEPROM_F11, ZV_ERROR_DEVICE_VERSION_MISMATCH,
                                 ZV_ERROR_EEPROM_F12}))
        return ZV_FAIL(rc);
  }

  s.State = STATE_HLINIT_START;

  // Initialisation command with mode, reference and the calendar time of the next full second.
  if (RegWrite32(devidx, kAckRegister, 0) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  s.FpgaMode = m;
  uint32_t reference =
      refsource >= 7 ? static_cast<uint32_t>(refsource - 5) : static_cast<uint32_t>(refsource);
  uint32_t command[3] = {};
  command[0] =
      static_cast<uint32_t>(ModeCode(m)) | (reference << 8) | (refsource >= 7 ? 1u << 16 : 0) | (1u << 17);
  const int64_t now = CalendarSeconds();
  int64_t next = now;
  while (next == now) {
    SleepMs(5);
    next = CalendarSeconds();
  }
  command[1] = static_cast<uint32_t>(static_cast<uint64_t>(next) & 0xFFFFFFFFu);
  command[2] = static_cast<uint32_t>(static_cast<uint64_t>(next) >> 32);
  if (RegWrite(devidx, 0x200, command, 12) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  if (int rc = PollAcknowledge(devidx, 1200, 15, &r.MbAck)) {
    uint32_t ack = r.MbAck & 0x7FFFFFFFu;
    if (refsource != 0 && (ack == 0x1053000u || (ack >= 69 && ack <= 72)))
      return ZV_FAIL(ZV_ERROR_REFSEL_FAIL);
    return ZV_FAIL(rc);
  }
  s.RefSource = refsource;
  s.State = STATE_HLINIT_DONE;

  // The unit's answer.
  uint32_t answer[4] = {};
  if (RegRead(devidx, 0x704, answer, 16) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  if ((answer[3] >> 16) != 6 || answer[3] == 0x00060000u) return ZV_FAIL(ZV_ERROR_MODFWVER_TOO_LOW);
  if (answer[3] > 0x00060001u) return ZV_FAIL(ZV_ERROR_MODFWVER_TOO_HIGH);
  if (answer[0] == 0 || answer[1] == 0 || answer[1] > 64) return ZV_FAIL(ZV_ERROR_INVALID_RDATA);
  s.NumChannels = static_cast<int32_t>(answer[1]);
  s.BaseResolution = answer[0] * 1000.0;

  // Defaults.
  if (RegWrite32(devidx, 0x04, 0x100) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  if (s.FpgaMode == 0) {
    ZV_TRY(Handshake(f, 0x224, 7, 1000, 0));
    s.HistoLen = 65536;
  }
  if (RegWrite32(devidx, 0x44, 2) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  s.MarkerEnables = 0x0F;
  s.MarkerEdges = 0x0F;
  s.MarkerHoldoff = 0;
  ZV_TRY(Handshake(f, 0x244, 0x0000FF00u));
  ZV_TRY(Handshake(f, 0x25C, 0x1FFu));
  s.SyncEnabled = 1;
  for (int i = 0; i < kMaxChannels; ++i) s.ChannelEnabled[i] = i < s.NumChannels ? 1 : 0;
  s.Features = r.FeatureSource();
  r.Initialized = 1;
  s.State = STATE_INITDONE;
  return 0;
}
