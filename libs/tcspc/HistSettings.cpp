// Histogram, marker, trigger-output and measurement-control settings.

#include "libs/tcspc/Internal.h"

using namespace zv;

namespace {

uint32_t MarkerWord(uint8_t holdoff, uint8_t enables, uint8_t edges) {
  return static_cast<uint32_t>(holdoff) | (static_cast<uint32_t>(enables & 0xF) << 8) |
         (static_cast<uint32_t>(edges & 0xF) << 12);
}

// Sends the marker word with one of its three parts replaced; the record keeps the new part only
// once the unit has acknowledged it.
int SendMarkers(ExportFrame& f, uint8_t holdoff, uint8_t enables, uint8_t edges) {
  SettingsBlock& s = f.S();
  if (s.FpgaMode == 0) return ZV_FAIL(ZV_ERROR_INVALID_MODE);
  ZV_TRY(Handshake(f, 0x244, MarkerWord(holdoff, enables, edges)));
  s.MarkerHoldoff = holdoff;
  s.MarkerEnables = enables;
  s.MarkerEdges = edges;
  return 0;
}

bool Bits4(int a, int b, int c, int d, int* bad) {
  const int v[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i)
    if (static_cast<unsigned>(v[i]) > 1u) {
      *bad = i;
      return false;
    }
  return true;
}

}  // namespace

ZV_API int ZV_SetOflCompression(int devidx, int holdtime) {
  ZV_FRAME(devidx);
  if (holdtime < 0 || holdtime > 255) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  if (RegWrite32(devidx, 0x44, static_cast<uint32_t>(holdtime)) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  return 0;
}

ZV_API int ZV_SetBinning(int devidx, int binning) {
  ZV_FRAME(devidx);
  if (binning < 0) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  SettingsBlock& s = f.S();
  if (s.FpgaMode == 2) return ZV_FAIL(ZV_ERROR_INVALID_MODE);
  if (s.FpgaMode == 3 ? binning >= s.BinSteps : binning > 25) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_TRY(Handshake(f, 0x218, static_cast<uint32_t>(binning) & 0x3F));
  s.Binning = binning;
  return 0;
}

ZV_API int ZV_SetOffset(int devidx, int offset) {
  ZV_FRAME(devidx);
  if (offset < 0 || offset > 100000000) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  SettingsBlock& s = f.S();
  if (s.FpgaMode == 2) return ZV_FAIL(ZV_ERROR_INVALID_MODE);
  double steps = offset * 1000.0 / (s.BaseResolution / 1000.0);
  // At fine resolutions the longest offsets exceed the signed 32-bit step word: refuse them
  // instead of sending a wrapped offset.
  if (!(steps <= 2147483647.0)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_TRY(Handshake(f, 0x234, static_cast<uint32_t>(static_cast<int32_t>(steps))));
  s.Offset = offset;
  return 0;
}

ZV_API int ZV_ClearHistMem(int devidx) {
  ZV_FRAME(devidx);
  ZV_ENTER();
  if (f.S().FpgaMode == 2 || f.S().FpgaMode == 3) return ZV_FAIL(ZV_ERROR_INVALID_MODE);
  ZV_TRY(Handshake(f, 0x20C, 0, 100, 0));
  return 0;
}

ZV_API int ZV_SetStopOverflow(int devidx, int stop_ovfl, unsigned int stopcount) {
  ZV_FRAME(devidx);
  if (stop_ovfl < 0 || stop_ovfl > 1) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (stopcount == 0) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  if (f.S().FpgaMode == 2 || f.S().FpgaMode == 3) return ZV_FAIL(ZV_ERROR_INVALID_MODE);
  const uint32_t command[2] = {stopcount, static_cast<uint32_t>(stop_ovfl)};
  ZV_TRY(HandshakeBytes(f, 0x264, command, 8, 500, 0));
  f.S().StopOnOverflow = stop_ovfl;
  f.S().StopCount = stopcount;
  return 0;
}

ZV_API int ZV_SetTriggerOutput(int devidx, int period) {
  ZV_FRAME(devidx);
  if (period < 0 || period > 16777215) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  if ((f.S().Features & 0x20) == 0) return ZV_FAIL(ZV_ERROR_INVALID_OPTION);
  ZV_TRY(Handshake(f, 0x268, static_cast<uint32_t>(period) & 0xFFFFFF));
  f.S().TriggerPeriod = period;
  return 0;
}

ZV_API int ZV_SetMarkerEdges(int devidx, int me1, int me2, int me3, int me4) {
  ZV_FRAME(devidx);
  int bad = 0;
  if (!Bits4(me1, me2, me3, me4, &bad)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2 - bad);
  ZV_ENTER();
  const SettingsBlock& s = f.S();
  return SendMarkers(f, s.MarkerHoldoff, s.MarkerEnables,
                     static_cast<uint8_t>(me1 + 2 * me2 + 4 * me3 + 8 * me4));
}

ZV_API int ZV_SetMarkerEnable(int devidx, int en1, int en2, int en3, int en4) {
  ZV_FRAME(devidx);
  int bad = 0;
  if (!Bits4(en1, en2, en3, en4, &bad)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2 - bad);
  ZV_ENTER();
  const SettingsBlock& s = f.S();
  return SendMarkers(f, s.MarkerHoldoff, static_cast<uint8_t>(en1 + 2 * en2 + 4 * en3 + 8 * en4),
                     s.MarkerEdges);
}

ZV_API int ZV_SetMarkerHoldoffTime(int devidx, int holdofftime) {
  ZV_FRAME(devidx);
  if (static_cast<unsigned>(holdofftime) > 25500u) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  const SettingsBlock& s = f.S();
  return SendMarkers(f, static_cast<uint8_t>(holdofftime / 100), s.MarkerEnables, s.MarkerEdges);
}

ZV_API int ZV_SetMeasControl(int devidx, int control, int startedge, int stopedge) {
  ZV_FRAME(devidx);
  if (static_cast<unsigned>(control) > 6u) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (static_cast<unsigned>(startedge) > 1u) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  if (static_cast<unsigned>(stopedge) > 1u) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_4);
  ZV_ENTER();
  SettingsBlock& s = f.S();
  bool external = s.RefSource == 7 || s.RefSource == 8 || s.RefSource == 9;
  if ((control == 4 || control == 5) && !external) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (control == 6 && !s.HasMeasCtrlMode6) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  s.MeasControl = static_cast<uint8_t>(control);
  s.StartEdge = startedge;
  s.StopEdge = stopedge;
  return 0;
}
