// Histogram length and the histogram readouts, straight from the bulk endpoint into the
// caller's buffer.

#include <algorithm>

#include "libs/tcspc/CallerBuffer.h"
#include "libs/tcspc/Internal.h"

using namespace zv;

ZV_API int ZV_SetHistoLen(int devidx, int lencode, int* actuallen) {
  ZV_FRAME(devidx);
  if (lencode < 0 || lencode > 6) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (actuallen == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  SettingsBlock& s = f.S();
  if (s.FpgaMode == 8 && lencode > 3) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (s.FpgaMode != 0 && s.FpgaMode != 8) return ZV_FAIL(ZV_ERROR_INVALID_MODE);
  ZV_TRY(Handshake(f, 0x224, static_cast<uint32_t>(lencode + 1), 500, 0));
  s.HistoLen = 1024 << lencode;
  *actuallen = s.HistoLen;
  return 0;
}

ZV_API int ZV_GetHistogram(int devidx, unsigned int* chcount, int channel) {
  ZV_FRAME(devidx);
  if (!IsWritableRange(chcount, static_cast<size_t>(f.S().HistoLen) * 4))
    return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (channel < 0) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  SettingsBlock& s = f.S();
  if (s.FpgaMode != 0) return ZV_FAIL(ZV_ERROR_INVALID_MODE);
  if (channel >= s.NumChannels) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  if (s.HistoLen < 4096) return ZV_FAIL(ZV_ERROR_INVALID_LENGTH);
  ZV_TRY(ResetFiFo(devidx));
  ZV_TRY(Handshake(f, 0x210, static_cast<uint32_t>(channel) & 0xFF, 100, 0));
  const int32_t length = s.HistoLen * 4;
  // A histogram that arrives short is not a histogram: the missing bins would read as counts.
  if (AccessOps().BulkRead(devidx, kBulkEndpoint, length, chcount) != length)
    return ZV_FAIL(ZV_ERROR_USB_BULKRD_FAIL);
  return 0;
}

ZV_API int ZV_GetAllHistograms(int devidx, unsigned int* chcount) {
  ZV_FRAME(devidx);
  ZV_ENTER();
  SettingsBlock& s = f.S();
  if (s.FpgaMode != 0) return ZV_FAIL(ZV_ERROR_INVALID_MODE);
  const int64_t total = static_cast<int64_t>(s.HistoLen) * s.NumChannels * 4;
  if (!IsWritableRange(chcount, static_cast<size_t>(total))) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_TRY(ResetFiFo(devidx));
  ZV_TRY(Handshake(f, 0x210, 255, 100, 10));
  auto* place = reinterpret_cast<uint8_t*>(chcount);
  for (int64_t done = 0; done < total;) {
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(total - done, kQueuedTransferBytes));
    if (AccessOps().BulkRead(devidx, kBulkEndpoint, chunk, place + done) != chunk)
      return ZV_FAIL(ZV_ERROR_USB_BULKRD_FAIL);
    done += chunk;
  }
  return 0;
}
