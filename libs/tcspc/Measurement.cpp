// Starting and stopping a run, and following its acquisition timer.

#include "libs/tcspc/Internal.h"

namespace zv {

int ResetFiFo(int index) {
  if (RegWrite32(index, 0x008, 3) < 0) return ZV_ERROR_USB_VCMD_FAIL;
  if (AccessOps().VendorControl(index, 0, kRequestFiFoReset, 0, 0, 0, nullptr) < 0)
    return ZV_ERROR_USB_VCMD_FAIL;
  return 0;
}

namespace {

// Waits until the measurement-active bit equals `wanted`. The busy word stays with the export
// that called it, on every path.
int PollMeasActive(ExportFrame& f, uint32_t wanted) {
  DeviceRecord& r = f.Rec();
  const int limit = r.S.SuperSpeed ? 8000 : 1000;
  for (int i = 0; i < limit; ++i) {
    if (RegRead32(f.Index(), 0x000, &r.StatusReg) < 0) return ZV_ERROR_USB_VCMD_FAIL;
    if (r.StatusReg & (1u << 4)) {
      int flags = 0;
      if (ReadErrorRegs(f.Index(), "PollMeasActive", &flags) != 0)
        return RecordError(r, ZV_ERROR_USB_VCMD_FAIL, "PollMeasActive", __LINE__);
      if (flags & 0x10) return ZV_ERROR_STATUS_FAIL;
    }
    if (((r.StatusReg >> 1) & 1u) == wanted) return 0;
  }
  return ZV_ERROR_MACTIVE_TIMEOUT;
}

// Writes the two words of the measurement-control register and polls the acknowledge; `sent`
// runs between writing and polling.
template <class Sent>
int SendMeasControl(ExportFrame& f, int polls, int pauseMs, Sent sent) {
  DeviceRecord& r = f.Rec();
  if (RegWrite32(f.Index(), kAckRegister, 0) < 0) return ZV_ERROR_USB_VCMD_FAIL;
  if (RegWrite(f.Index(), 0x204, r.S.MeasControlWord, 8) < 0) return ZV_ERROR_USB_VCMD_FAIL;
  sent();
  return PollAcknowledge(f.Index(), polls, pauseMs, &r.MbAck);
}

}  // namespace
}  // namespace zv

using namespace zv;

ZV_API int ZV_StartMeas(int devidx, int tacq) {
  ZV_FRAME(devidx);
  if (tacq < 0 || tacq > 360000000) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  DeviceRecord& r = f.Rec();
  SettingsBlock& s = r.S;
  if ((s.FpgaMode == 2 || s.FpgaMode == 3) && (r.FeatureSource() & 1u) == 0)
    return ZV_FAIL(ZV_ERROR_INVALID_OPTION);
  s.State = STATE_STARTING;
  s.MeasControlWord[0] = 0;
  s.MeasControlWord[1] = ((s.MeasControl + 1u) & 7u) | (static_cast<uint32_t>(s.StartEdge & 1) << 6) |
                         (static_cast<uint32_t>(s.StopEdge & 1) << 7);
  ZV_TRY(HandshakeBytes(f, 0x204, s.MeasControlWord, 8, 100, 0));
  ZV_TRY(PollMeasActive(f, 0));
  uint32_t timer = 0;
  if (RegRead32(devidx, 0x06C, &timer) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  ZV_TRY(ResetFiFo(devidx));

  const int mc = s.MeasControl, ref = s.RefSource;
  s.CtcPreset = static_cast<uint32_t>(tacq) * 10u;
  bool externalStart = ((ref == 7 || ref == 9) && mc == 5) || (ref == 8 && mc == 4);
  if (!externalStart) {
    s.MeasControlWord[0] = s.CtcPreset;
    s.MeasControlWord[1] |= 1u << 8;
    ZV_TRY(SendMeasControl(f, 100, 10, [&] {
      s.MeasElapsedTime = 0;
      s.MeasStartTime = MillisecondClock();
    }));
  }
  bool wait = mc == 0 || mc == 6 || ((ref == 7 || ref == 9) && mc == 4) || (ref == 8 && mc == 5);
  if (wait) ZV_TRY(PollMeasActive(f, 1));
  if (AccessOps().QueuedReadSetup(devidx, kBulkEndpoint, kQueuedTransferBytes, s.FpgaMode != 0 ? 1 : 0) < 0)
    return ZV_FAIL(ZV_ERROR_BULKRDINIT_FAIL);
  r.Warnings.store(0);
  s.State = STATE_STARTED;
  return 0;
}

ZV_API int ZV_StopMeas(int devidx) {
  ZV_FRAME(devidx);
  ZV_ENTER();
  SettingsBlock& s = f.S();
  s.MeasControlWord[0] = 0;
  s.MeasControlWord[1] = (s.MeasControlWord[1] & ~0xFF07u) | 1u;
  ZV_TRY(SendMeasControl(f, 500, 0, [&] {
    if (s.State == STATE_STARTED) s.MeasElapsedTime = MillisecondClock() - s.MeasStartTime;
  }));
  if (PollMeasActive(f, 0) != 0) return ZV_FAIL(ZV_ERROR_MACTIVE_TIMEOUT);
  s.State = STATE_STOPPED;
  return 0;
}

ZV_API int ZV_GetElapsedMeasTime(int devidx, double* elapsed) {
  ZV_FRAME(devidx);
  if (elapsed == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  SettingsBlock& s = f.S();
  uint32_t count = 0;
  if (RegRead32(devidx, 0x028, &count) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  double t = 0;
  switch (s.MeasControl) {
    case 0:
    case 2:
    case 4:
    case 5:
      t = (static_cast<double>(s.CtcPreset) - static_cast<double>(count)) / 10.0;
      break;
    case 1:
    case 3:
      t = static_cast<double>(count) / 10.0;
      break;
    case 6:
      if (s.State == STATE_STARTED) {
        t = s.MeasElapsedTime = MillisecondClock() - s.MeasStartTime;
      } else if (s.State == STATE_STOPPED) {
        t = s.MeasElapsedTime;
      }
      break;
    default:
      break;
  }
  *elapsed = t;
  return 0;
}

ZV_API int ZV_CTCStatus(int devidx, int* ctcstatus) {
  ZV_FRAME(devidx);
  if (ctcstatus == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  uint32_t timer = 0;
  if (RegRead32(devidx, 0x06C, &timer) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  *ctcstatus = (timer & 3u) == 1u ? 0 : 1;
  return 0;
}

ZV_API int ZV_GetStartTime(int devidx, unsigned int* word2, unsigned int* word1, unsigned int* word0) {
  ZV_FRAME(devidx);
  if (word2 == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (word1 == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  if (word0 == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_4);
  ZV_ENTER();
  uint32_t w[3] = {};
  if (RegRead(devidx, 0x05C, w, 12) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  *word2 = w[2];
  *word1 = w[1];
  *word0 = w[0];
  return 0;
}
