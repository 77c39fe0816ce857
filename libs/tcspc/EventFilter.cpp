// The unit's event filters: one per module row and one main filter across the rows.

#include "libs/tcspc/Internal.h"

using namespace zv;

namespace {

// Time range in steps of the 15-bit field; -1 when the range does not fit at this resolution.
int32_t RangeSteps(const SettingsBlock& s, int timerange) {
  int32_t steps = timerange / WholePicoseconds(s);
  return steps > 0x7FFF ? -1 : steps;
}

uint32_t MatchCode(int matchcnt, int inverse) {
  return static_cast<uint32_t>(inverse ? matchcnt : matchcnt - 1) & 7u;
}

// Checks shared by all filter exports after the frame: the unit's filters and a time-tagging mode.
int FilterMode(ExportFrame& f) {
  if (!f.S().HasEventFilter) return ZV_FAIL(ZV_ERROR_INVALID_OPTION);
  if (f.S().FpgaMode != 2 && f.S().FpgaMode != 3) return ZV_FAIL(ZV_ERROR_INVALID_MODE);
  return 0;
}

bool InRange(int v, int lo, int hi) {
  return v >= lo && v <= hi;
}

int SendMain(ExportFrame& f, uint32_t word) {
  return Handshake(f, 0x294, word);
}

}  // namespace

ZV_API int ZV_SetRowEventFilter(int devidx, int rowidx, int timerange, int matchcnt, int inverse,
                                int usechannels, int passchannels) {
  ZV_FRAME(devidx);
  ZV_ENTER();
  if (int rc = FilterMode(f)) return rc;
  SettingsBlock& s = f.S();
  if (!InRange(rowidx, 0, s.LastModule - 1)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (!InRange(timerange, 0, 160000)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  if (!InRange(matchcnt, 1, 6)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_4);
  if (!InRange(inverse, 0, 1)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_5);
  if (!InRange(usechannels, 0, 511)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_6);
  if (!InRange(passchannels, 0, 511)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_7);
  int32_t steps = RangeSteps(s, timerange);
  if (steps < 0) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  uint32_t* words = s.RowFilterWords[rowidx];
  words[0] = (static_cast<uint32_t>(usechannels) & 0xFF) |
             ((static_cast<uint32_t>(passchannels) & 0xFF) << 8) | (static_cast<uint32_t>(steps) << 16);
  words[1] = MatchCode(matchcnt, inverse) | (static_cast<uint32_t>(inverse) << 3) |
             (static_cast<uint32_t>(rowidx + 1) << 28);
  ZV_TRY(HandshakeBytes(f, 0x298, words, 8, 50, 15));
  return 0;
}

ZV_API int ZV_EnableRowEventFilter(int devidx, int rowidx, int enable) {
  ZV_FRAME(devidx);
  if (!InRange(enable, 0, 1)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  if (int rc = FilterMode(f)) return rc;
  if (!InRange(rowidx, 0, f.S().LastModule - 1)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  uint32_t words[2] = {f.S().RowFilterWords[rowidx][0], f.S().RowFilterWords[rowidx][1]};
  words[0] = (words[0] & 0x7FFFFFFFu) | (static_cast<uint32_t>(enable) << 31);
  words[1] = (words[1] & 0x0FFFFFFFu) | (static_cast<uint32_t>(rowidx + 1) << 28);
  ZV_TRY(HandshakeBytes(f, 0x298, words, 8, 50, 15));
  return 0;
}

ZV_API int ZV_SetMainEventFilterParams(int devidx, int timerange, int matchcnt, int inverse) {
  ZV_FRAME(devidx);
  ZV_ENTER();
  if (int rc = FilterMode(f)) return rc;
  if (!InRange(timerange, 0, 160000)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (!InRange(matchcnt, 1, 6)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  if (!InRange(inverse, 0, 1)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_4);
  int32_t steps = RangeSteps(f.S(), timerange);
  if (steps < 0) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_TRY(SendMain(f, 0x20000000u | static_cast<uint32_t>(steps)));
  ZV_TRY(SendMain(f, 0x30000000u | MatchCode(matchcnt, inverse) | (static_cast<uint32_t>(inverse) << 3)));
  ZV_TRY(SendMain(f, 0xF0000000u));
  return 0;
}

ZV_API int ZV_SetMainEventFilterChannels(int devidx, int rowidx, int usechannels, int passchannels) {
  ZV_FRAME(devidx);
  ZV_ENTER();
  if (int rc = FilterMode(f)) return rc;
  if (!InRange(rowidx, 0, f.S().LastModule - 1)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (!InRange(usechannels, 0, 511)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  if (!InRange(passchannels, 0, 511)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_4);
  uint32_t use = static_cast<uint32_t>(usechannels), pass = static_cast<uint32_t>(passchannels);
  if (f.S().FpgaMode == 3) {
    use &= 0xFF;
    pass &= 0xFF;
  }
  if (rowidx == 0) ZV_TRY(SendMain(f, 0x40000000u | ((use >> 8) & 1u) | (((pass >> 8) & 1u) << 1)));
  ZV_TRY(SendMain(f, (static_cast<uint32_t>(5 + rowidx) << 28) | (use & 0xFF) | ((pass & 0xFF) << 8)));
  ZV_TRY(SendMain(f, 0xF0000000u));
  return 0;
}

ZV_API int ZV_EnableMainEventFilter(int devidx, int enable) {
  ZV_FRAME(devidx);
  if (!InRange(enable, 0, 1)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  if (int rc = FilterMode(f)) return rc;
  ZV_TRY(SendMain(f, 0x10000000u | static_cast<uint32_t>(enable)));
  ZV_TRY(SendMain(f, 0xF0000000u));
  return 0;
}

ZV_API int ZV_SetFilterTestMode(int devidx, int testmode) {
  ZV_FRAME(devidx);
  if (!InRange(testmode, 0, 1)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  if (int rc = FilterMode(f)) return rc;
  if (f.S().State == STATE_STARTED) return ZV_FAIL(ZV_ERROR_STATUS_FAIL);
  ZV_TRY(Handshake(f, 0x29C, static_cast<uint32_t>(testmode)));
  return 0;
}
