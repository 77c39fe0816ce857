// Settings of the sync input and the input channels: trigger level and edge, hysteresis, sync
// divider, dead time, offset and enable.

#include "libs/tcspc/Internal.h"

using namespace zv;

namespace {

constexpr uint16_t kLevelReg = 0x228, kEdgeReg = 0x22C, kDeadTimeReg = 0x280, kOffsetReg = 0x230,
                   kEnableReg = 0x25C, kHysteresisReg = 0x290, kSyncDivReg = 0x214;

// Runs `send` with the selector of every channel that `channel` names (-1 all): one command with
// selector 0xFF when the unit takes broadcasts, else one per channel. Stops at the first failure.
template <class Send>
int ForChannels(ExportFrame& f, int channel, Send send) {
  const SettingsBlock& s = f.S();
  if (s.HasBroadcast) return send(channel < 0 ? 0xFFu : static_cast<uint32_t>(channel + 1));
  int first = channel < 0 ? 0 : channel, last = channel < 0 ? s.NumChannels - 1 : channel;
  for (int c = first; c <= last; ++c)
    if (int rc = send(static_cast<uint32_t>(c + 1))) return rc;
  return 0;
}

uint32_t Low16(int32_t v) {
  return static_cast<uint32_t>(v) & 0xFFFFu;
}

}  // namespace

ZV_API int ZV_SetSyncEdgeTrg(int devidx, int level, int edge) {
  ZV_FRAME(devidx);
  if (level < -1200 || level > 1200) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (edge < 0 || edge > 1) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  ZV_TRY(Handshake(f, kLevelReg, Low16(level) << 16));
  ZV_TRY(Handshake(f, kEdgeReg, static_cast<uint32_t>(edge) << 16));
  return 0;
}

ZV_API int ZV_SetInputEdgeTrg(int devidx, int channel, int level, int edge) {
  ZV_FRAME(devidx);
  if (channel < -1) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (level < -1200 || level > 1200) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  if (edge < 0 || edge > 1) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_4);
  ZV_ENTER();
  if (channel >= f.S().NumChannels) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_TRY(ForChannels(f, channel, [&](uint32_t sel) {
    if (int rc = Handshake(f, kLevelReg, sel | (Low16(level) << 16))) return rc;
    return Handshake(f, kEdgeReg, sel | (static_cast<uint32_t>(edge) << 16));
  }));
  return 0;
}

ZV_API int ZV_SetInputHysteresis(int devidx, int hystcode) {
  ZV_FRAME(devidx);
  if (hystcode < 0 || hystcode > 1) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  if (!f.S().HasHysteresis) return ZV_FAIL(ZV_ERROR_INVALID_OPTION);
  ZV_TRY(Handshake(f, kHysteresisReg, static_cast<uint32_t>(hystcode)));
  return 0;
}

ZV_API int ZV_SetSyncDiv(int devidx, int div) {
  ZV_FRAME(devidx);
  if (div < 1 || div > 16) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  uint32_t code = div == 1 ? 1 : div == 2 ? 2 : div == 4 ? 3 : div == 8 ? 4 : div == 16 ? 5 : 0;
  if (code == 0) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_TRY(Handshake(f, kSyncDivReg, code));
  f.S().SyncDivider = div;
  return 0;
}

namespace {
// Dead-time steps of the 16-bit field; -1 when the time does not fit at this resolution.
int32_t DeadTimeSteps(const SettingsBlock& s, int on, int deadtime) {
  if (!on) return 0;
  int32_t steps = deadtime / WholePicoseconds(s);
  return steps > 0xFFFF ? -1 : steps;
}
// Offset steps of the signed 16-bit field; INT32_MIN when they do not fit.
int32_t OffsetSteps(const SettingsBlock& s, int offset) {
  int32_t steps = offset / WholePicoseconds(s);
  return (steps < -32768 || steps > 32767) ? INT32_MIN : steps;
}
}  // namespace

ZV_API int ZV_SetSyncDeadTime(int devidx, int on, int deadtime) {
  ZV_FRAME(devidx);
  if (on < 0 || on > 1) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (deadtime < 800 || deadtime > 160000) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  if (!f.S().HasDeadTime) return ZV_FAIL(ZV_ERROR_INVALID_OPTION);
  int32_t steps = DeadTimeSteps(f.S(), on, deadtime);
  if (steps < 0) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_TRY(Handshake(f, kDeadTimeReg, static_cast<uint32_t>(steps)));
  return 0;
}

ZV_API int ZV_SetInputDeadTime(int devidx, int channel, int on, int deadtime) {
  ZV_FRAME(devidx);
  if (channel < -1) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (on < 0 || on > 1) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  if (deadtime < 800 || deadtime > 160000) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_4);
  ZV_ENTER();
  if (channel >= f.S().NumChannels) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (!f.S().HasDeadTime) return ZV_FAIL(ZV_ERROR_INVALID_OPTION);
  int32_t steps = DeadTimeSteps(f.S(), on, deadtime);
  if (steps < 0) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_4);
  ZV_TRY(ForChannels(f, channel, [&](uint32_t sel) {
    return Handshake(f, kDeadTimeReg, static_cast<uint32_t>(steps) | (sel << 16));
  }));
  return 0;
}

ZV_API int ZV_SetSyncChannelOffset(int devidx, int offset) {
  ZV_FRAME(devidx);
  if (offset < -99999 || offset > 99999) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  int32_t steps = OffsetSteps(f.S(), offset);
  if (steps == INT32_MIN) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_TRY(Handshake(f, kOffsetReg, Low16(steps) << 16));
  return 0;
}

ZV_API int ZV_SetInputChannelOffset(int devidx, int channel, int offset) {
  ZV_FRAME(devidx);
  if (channel < -1) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (offset < -99999 || offset > 99999) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  if (channel >= f.S().NumChannels) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  int32_t steps = OffsetSteps(f.S(), offset);
  if (steps == INT32_MIN) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_TRY(ForChannels(f, channel,
                     [&](uint32_t sel) { return Handshake(f, kOffsetReg, sel | (Low16(steps) << 16)); }));
  return 0;
}

ZV_API int ZV_SetInputChannelEnable(int devidx, int channel, int enable) {
  ZV_FRAME(devidx);
  if (channel < -1) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (enable < 0 || enable > 1) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  SettingsBlock& s = f.S();
  if (channel >= s.NumChannels) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_TRY(ForChannels(f, channel, [&](uint32_t sel) {
    return Handshake(f, kEnableReg, sel | (static_cast<uint32_t>(enable) << 8));
  }));
  for (int c = 0; c < s.NumChannels; ++c)
    if (channel < 0 || c == channel) s.ChannelEnabled[c] = enable;
  return 0;
}

ZV_API int ZV_SetSyncChannelEnable(int devidx, int enable) {
  ZV_FRAME(devidx);
  if (enable < 0 || enable > 1) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  if (f.S().FpgaMode != 2) return ZV_FAIL(ZV_ERROR_INVALID_MODE);
  ZV_TRY(Handshake(f, kEnableReg, static_cast<uint32_t>(enable) << 8));
  f.S().SyncEnabled = enable;
  return 0;
}
