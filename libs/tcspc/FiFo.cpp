// The FiFo readout: the hot path of a time-tagged run. One register read, one bulk read and one
// copy per call; nothing is allocated, and the caller's buffer is checked against the memory map
// only when it is another one than before.

#include <array>

#include "libs/tcspc/CallerBuffer.h"
#include "libs/tcspc/Internal.h"

using namespace zv;

namespace {

// Per index, so that units read in parallel each keep their buffer checked.
std::array<WritableBufferCache<kZvFiFoBufferBytes>, kMaxDevices> gFiFoBuffers;

}  // namespace

ZV_API int ZV_ReadFiFo(int devidx, unsigned int* buffer, int* nactual) {
  ZV_FRAME(devidx);
  if (!gFiFoBuffers[static_cast<size_t>(devidx)].Check(buffer)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (nactual == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  if (f.S().FpgaMode == 0) return ZV_FAIL(ZV_ERROR_INVALID_MODE);
  uint32_t level = 0;
  if (RegRead32(devidx, 0x03C, &level) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  int64_t n = static_cast<int64_t>(level & 0x1FFFF) * 8192;
  if (n < 65536) n = 65536;
  if (n > kZvFiFoBufferBytes) n = kZvFiFoBufferBytes;
  int32_t received = AccessOps().BulkRead(devidx, kBulkEndpoint, static_cast<int32_t>(n), buffer);
  if (received < 0) return ZV_FAIL(ZV_ERROR_USB_BULKRD_FAIL);
  *nactual = received / 4;
  return 0;
}
