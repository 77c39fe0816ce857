// Count rates, warnings and status flags, with the internal readers of the error and module
// status registers.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "libs/tcspc/CallerBuffer.h"
#include "libs/tcspc/Internal.h"

namespace zv {

int Handshake(ExportFrame& f, uint16_t reg, uint32_t word, int polls, int pauseMs) {
  return MailboxHandshake(f.Index(), reg, &word, 4, polls, pauseMs, &f.Rec().MbAck);
}

int HandshakeBytes(ExportFrame& f, uint16_t reg, const void* command, uint16_t length, int polls,
                   int pauseMs) {
  return MailboxHandshake(f.Index(), reg, command, length, polls, pauseMs, &f.Rec().MbAck);
}

namespace {

// Reference sources whose lock the status word reports in bits 5 to 7.
bool ExternalReference(int32_t source) {
  return source == 2 || source == 3 || source == 4 || source == 7 || source == 8 || source == 9;
}

void UpdateWarnings(DeviceRecord& r) {
  const SettingsBlock& s = r.S;
  const double S = s.SyncRate;
  const double D = s.SyncDivider > 0 ? s.SyncDivider : 1;
  const double R = s.BaseResolution / 1000.0 * std::ldexp(1.0, s.Binning);
  const int N = s.NumChannels;
  double C = 0;
  for (int i = 0; i < N && i < kMaxChannels; ++i) C += s.ChannelRates[i];
  uint32_t w = s.SuperSpeed ? 0 : 0x4000;
  const double L = s.SuperSpeed ? 85000000.0 : 9000000.0;

  auto common = [&](bool t3) {
    if (S <= 0) {
      w |= 0x0001;
    } else {
      if (S < 100) w |= 0x0002;
      if (t3 ? S / D > 75000000.0 : S / D >= 75000000.0) w |= 0x0004;
      if (S / D >= 75000000.0 && D < 16) w |= 0x1000;
      double P = 1.0 / S;
      double T = (t3 ? 32768.0 : static_cast<double>(s.HistoLen)) * R * 1e-12;
      if (P > T) w |= 0x0400;
      if (s.Offset > 0 && T > P) w |= 0x0800;
      if (S < 75000000.0 && D > 1) w |= 0x0200;
    }
    for (int i = 0; i < N && i < kMaxChannels; ++i)
      if (S != 0 && s.ChannelRates[i] / S > 0.05) w |= 0x0100;
    if (N <= 0 || C == 0) w |= 0x0010;
  };

  switch (s.FpgaMode) {
    case 0:
    case 8:
      common(false);
      break;
    case 3:
      common(true);
      if (C > L) w |= 0x0040;
      break;
    case 2:
      if (S / D > 75000000.0) w |= 0x0004;
      if (D > 1) w |= 0x0200;
      if (N <= 0 || C == 0) w |= 0x0010;
      if (C > L) w |= 0x0040;
      break;
    default:
      break;
  }
  r.Warnings.fetch_or(w);
}

int32_t EnabledRate(uint32_t count, int32_t enabled) {
  return static_cast<int32_t>(count * 10u * static_cast<uint32_t>(enabled));
}

}  // namespace

int ReadModStatusData(int index, uint32_t lowNibble, uint32_t highNibble, int* flags, int capture) {
  DeviceRecord& r = Record(index);
  r.ModStatusCommand = highNibble * 32 + static_cast<uint32_t>(capture) * 16 + lowNibble;
  if (int rc = MailboxHandshake(index, 0x26C, &r.ModStatusCommand, 4, 50, 15, &r.MbAck))
    return RecordError(r, rc, "ReadModStatusData", __LINE__);
  uint32_t data[64] = {};
  if (RegRead(index, 0x704, data, sizeof data) < 0)
    return RecordError(r, ZV_ERROR_USB_VCMD_FAIL, "ReadModStatusData", __LINE__);
  bool dropped = false;
  for (int e = 0; e < 16; ++e) {
    const uint32_t* w = data + 4 * e;
    if (w[0] == 0x55AA55AAu) break;
    uint32_t module = (w[0] >> 20) & 0xF;
    if ((w[0] & ~0x00F00000u) != 0x00000001u || module < 1 || module > 8)
      return RecordError(r, ZV_ERROR_MODFWVER_MISMATCH, "ReadModStatusData", __LINE__);
    if (capture) {
      r.S.ModErrorCount[module - 1] = 4;
      std::memcpy(r.S.ModErrorWords[module - 1], w, 16);
      r.S.ModErrorMask |= 1u << (module - 1);
    } else {
      uint32_t test = module == 1 ? ((w[1] & 0x3FE0) | (w[2] & 0x1FE0000) | (w[3] & 0x7FF))
                                  : ((w[1] & 0xFF0) | (w[2] & 0x1FE0000) | (w[3] & 0x7FF));
      dropped = dropped || test != 0;
    }
  }
  if (dropped) {
    *flags |= 0x0040;
    r.Warnings.fetch_or(0x2000);
  }
  return 0;
}

int ReadErrorRegs(int index, const char* exportName, int* flags) {
  DeviceRecord& r = Record(index);
  if (RegRead32(index, 0x0C, &r.ErrorReg) < 0)
    return RecordError(r, ZV_ERROR_USB_VCMD_FAIL, "ReadErrorRegs", __LINE__);
  const uint32_t e = r.ErrorReg;
  if (e & (1u << 1)) *flags |= 0x0002;
  if (e & (1u << 3)) *flags |= 0x0004;
  if (e & (1u << 15)) *flags |= 0x0008;
  if (e & ~((1u << 1) | (1u << 3) | (1u << 15))) *flags |= 0x0010;
  if (*flags & 0x0010) {
    {
      std::lock_guard lock(r.ErrorLock);
      std::snprintf(r.S.LastError.Name, sizeof r.S.LastError.Name, "%s", "ZV_ERROR_STATUS_FAIL");
      std::snprintf(r.S.LastError.Where, sizeof r.S.LastError.Where, "%s", exportName);
    }
    if (r.S.SysErrorCaptured == 0) {
      r.S.SysErrorCaptured = 1;
      std::snprintf(r.S.SysErrorWhere, sizeof r.S.SysErrorWhere, "%s", exportName);
      r.S.SysErrorStatusReg = r.StatusReg;
      r.S.SysErrorErrorReg = r.ErrorReg;
      TakeSnapshot(r);
    }
  }
  uint32_t low = (e >> 4) & 0xF, high = (e >> 16) & 0xF;
  if ((low | high) != 0 && r.S.ModErrorMask == 0) {
    if (int rc = ReadModStatusData(index, low, high, flags, 1))
      return RecordError(r, rc, "ReadErrorRegs", __LINE__);
  }
  return 0;
}

int ReadModMap(int index, uint32_t* word) {
  DeviceRecord& r = Record(index);
  uint32_t command = 0;
  if (int rc = MailboxHandshake(index, 0x284, &command, 4, 50, 15, &r.MbAck))
    return RecordError(r, rc, "ReadModMap", __LINE__);
  if (RegRead32(index, 0x704, word) < 0)
    return RecordError(r, ZV_ERROR_USB_VCMD_FAIL, "ReadModMap", __LINE__);
  return 0;
}

}  // namespace zv

using namespace zv;

ZV_API int ZV_GetAllCountRates(int devidx, int* syncrate, int* rates) {
  ZV_FRAME(devidx);
  if (syncrate == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (rates == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  SettingsBlock& s = f.S();
  uint32_t counts[kMaxChannels + 1] = {};
  if (RegRead(devidx, 0x80, counts, static_cast<uint16_t>((s.NumChannels + 1) * 4)) < 0)
    return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  s.SyncRate = *syncrate = EnabledRate(counts[0], s.SyncEnabled);
  for (int i = 0; i < s.NumChannels; ++i)
    s.ChannelRates[i] = rates[i] = EnabledRate(counts[i + 1], s.ChannelEnabled[i]);
  UpdateWarnings(f.Rec());
  return 0;
}

ZV_API int ZV_GetCountRate(int devidx, int channel, int* rate) {
  ZV_FRAME(devidx);
  if (channel < 0) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (rate == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  SettingsBlock& s = f.S();
  if (channel >= s.NumChannels) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  uint32_t counts[kMaxChannels + 1] = {};
  if (RegRead(devidx, 0x80, counts, static_cast<uint16_t>((s.NumChannels + 1) * 4)) < 0)
    return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  *rate = EnabledRate(counts[channel + 1], s.ChannelEnabled[channel]);
  s.SyncRate = EnabledRate(counts[0], 1);
  for (int i = 0; i < s.NumChannels; ++i) s.ChannelRates[i] = EnabledRate(counts[i + 1], 1);
  UpdateWarnings(f.Rec());
  return 0;
}

namespace {
int FilteredRates(ExportFrame& f, uint16_t reg, int* syncrate, int* rates) {
  const SettingsBlock& s = f.S();
  if (!s.HasEventFilter) return ZV_FAIL(ZV_ERROR_INVALID_OPTION);
  if (s.FpgaMode != 2 && s.FpgaMode != 3) return ZV_FAIL(ZV_ERROR_INVALID_MODE);
  uint32_t counts[kMaxChannels + 1] = {};
  if (RegRead(f.Index(), reg, counts, static_cast<uint16_t>((s.NumChannels + 1) * 4)) < 0)
    return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  *syncrate = EnabledRate(counts[0], 1);
  for (int i = 0; i < s.NumChannels; ++i) rates[i] = EnabledRate(counts[i + 1], 1);
  return 0;
}
}  // namespace

ZV_API int ZV_GetRowFilteredRates(int devidx, int* syncrate, int* rates) {
  ZV_FRAME(devidx);
  if (syncrate == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (rates == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  return FilteredRates(f, 0x84, syncrate, rates);
}

ZV_API int ZV_GetMainFilteredRates(int devidx, int* syncrate, int* rates) {
  ZV_FRAME(devidx);
  if (syncrate == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (rates == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  return FilteredRates(f, 0x88, syncrate, rates);
}

ZV_API int ZV_GetWarnings(int devidx, int* warnings) {
  ZV_FRAME(devidx);
  if (warnings == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (int rc = f.GuardTest(__LINE__)) return rc;
  if (int rc = f.OpenTest(__LINE__)) return rc;
  if (int rc = f.InitTest(__LINE__)) return rc;
  *warnings = static_cast<int>(f.Rec().Warnings.exchange(0));
  return 0;
}

namespace {
struct WarningText {
  uint32_t Bit;
  const char* Text;
};
const WarningText kWarningTexts[] = {
    {0x0001, "WARNING_SYNC_RATE_ZERO: \nThere is/was no signal at the sync input.  \n\n"},
    {0x0002,
     "WARNING_SYNC_RATE_VERY_LOW: \nThe detected pulse rate at the sync input is very low \nand possibly "
     "cannot be "
     "determined accurately. \n\n"},
    {0x0004,
     "WARNING_SYNC_RATE_TOO_HIGH: \nThe pulse rate at the sync input is/was too high. \nIf your sync source "
     "is "
     "periodic you can try \nsetting a larger sync divider. \n\n"},
    {0x0010, "WARNING_INPT_RATE_ZERO: \nThere is/was no signal at any of the input channels.  \n\n"},
    {0x0040, "WARNING_INPT_RATE_TOO_HIGH: \nThe pulse rate at the input channels \nis/was too high.  \n\n"},
    {0x0100,
     "WARNING_INPT_RATE_RATIO: \nThe pulse rate ratio R(ch)/R(sync) is/was over 5%% \nfor at least one input "
     "channel. \nThis may cause pile-up and deadtime artefacts.  \n\n"},
    {0x0200,
     "WARNING_DIVIDER_GREATER_ONE: \nThe sync divider is/was >1 and probably wrong for the chosen "
     "measurement "
     "mode. \nIn histogramming and T3 mode it may cause unnecessary jitter \nand in T2 mode it is wrong when "
     "the "
     "Sync input is used for a detector.  \n\n"},
    {0x1000, "WARNING_DIVIDER_TOO_SMALL: \nThe sync divider is too small for the \ncurrent sync rate.  \n\n"},
    {0x0400,
     "WARNING_TIME_SPAN_TOO_SMALL: \nThe sync period is/was longer than the measurable time \nspan at the "
     "current "
     "resolution. Events falling outside \nthis span will not be recorded.  \n\n"},
    {0x0800,
     "WARNING_OFFSET_UNNECESSARY: \nAn offset >0 is/was unnecessary at the current sync \nrate and "
     "resolution. "
     "Events will be dropped.  \n\n"},
    {0x2000,
     "WARNING_COUNTS_DROPPED: \nCounts have been dropped on at least one input channel, \nmost likely due to "
     "very "
     "high input rates.  \n\n"},
    {0x4000,
     "WARNING_USB20_SPEED_ONLY: \nThe Zentavosk is designed for USB-3 superspeed (5Gbits/s) \nbut it is "
     "currently "
     "connected only at USB-2 speed (480Mbits/s).\nThis will result in severely limited throughput.  \n\n"},
};
}  // namespace

ZV_API int ZV_GetWarningsText(int devidx, char* text, int warnings) {
  ZV_FRAME(devidx);
  if (!IsWritableRange(text, kZvDebugInfoBytes)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (warnings < 0) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  if (int rc = f.GuardTest(__LINE__)) return rc;
  if (int rc = f.OpenTest(__LINE__)) return rc;
  if (int rc = f.InitTest(__LINE__)) return rc;
  size_t used = 0;
  for (const WarningText& w : kWarningTexts) {
    if ((static_cast<uint32_t>(warnings) & w.Bit) == 0) continue;
    char scratch[4096];
    int n = std::snprintf(scratch, sizeof scratch, w.Text, 0);
    if (n < 0 || used + static_cast<size_t>(n) >= static_cast<size_t>(kZvDebugInfoBytes))
      return ZV_FAIL(ZV_ERROR_INVALID_MEMORY);
    std::memcpy(text + used, scratch, static_cast<size_t>(n) + 1);
    used += static_cast<size_t>(n);
  }
  return 0;
}

ZV_API int ZV_GetFlags(int devidx, int* flags) {
  ZV_FRAME(devidx);
  if (flags == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  DeviceRecord& r = f.Rec();
  int out = 0;
  *flags = 0;
  if (RegRead32(devidx, 0x00, &r.StatusReg) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  const uint32_t st = r.StatusReg;
  if (st & (1u << 8)) out |= 0x0001;
  if (ExternalReference(r.S.RefSource) && (st & 0xE0u) != 0xE0u) out |= 0x0008;
  if (st & (1u << 4)) {
    if (ReadErrorRegs(devidx, "ZV_GetFlags", &out) != 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
    if (r.S.RefSource > 0 && out != 0) {
      // A lost reference clock disturbs the error word for a moment: read it again and report
      // the reference as lost, keeping whatever else the unit flags.
      SleepMs(10);
      if (ReadErrorRegs(devidx, "ZV_GetFlags", &out) != 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
      out |= 0x0008;
    }
  }
  if ((st >> 9) & 0xFF) {
    if (int rc = ReadModStatusData(devidx, (st >> 9) & 0xF, (st >> 13) & 0xF, &out, 0)) {
      *flags = out;
      return ZV_FAIL(rc);
    }
  }
  *flags = out;
  return 0;
}
