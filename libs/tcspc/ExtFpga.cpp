// The link to an external FPGA: link set-up and status, modes, FiFo reset and user commands.

#include "libs/tcspc/Internal.h"

using namespace zv;

namespace {
int NeedsExtFpga(ExportFrame& f) {
  return f.S().HasExtFpga ? 0 : ZV_FAIL(ZV_ERROR_INVALID_OPTION);
}
}  // namespace

ZV_API int ZV_ExtFPGAInitLink(int devidx, int linknumber, int mode) {
  ZV_FRAME(devidx);
  if (linknumber < 0 || linknumber > 8) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (mode < 0 || mode > 2) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  if (int rc = NeedsExtFpga(f)) return rc;
  SettingsBlock& s = f.S();
  if (linknumber > s.LastModule) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (!s.HasBroadcast) {
    if (mode == 2) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  } else if (linknumber == 0) {
    if (mode == 2) {
      uint32_t wr = 0;
      if (RegRead32(devidx, 0x04C, &wr) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
      if (wr & 1u) return ZV_FAIL(ZV_ERROR_SFP_BUSY);
    }
  } else {
    if (!s.HasModMap) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
    if (mode == 2) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
    if (s.SfpBusy) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  }
  uint32_t word = linknumber == 0
                      ? 0x01000000u + static_cast<uint32_t>(mode)
                      : 0x02000000u + static_cast<uint32_t>(linknumber) * 16 + static_cast<uint32_t>(mode);
  ZV_TRY(Handshake(f, 0x288, word, 300, 30));
  if (linknumber == 0 && mode == 2) s.SfpBusy = 1;
  if (linknumber == 0 && mode == 0) s.SfpBusy = 0;
  return 0;
}

ZV_API int ZV_ExtFPGAGetLinkStatus(int devidx, int linknumber, unsigned int* status) {
  ZV_FRAME(devidx);
  if (linknumber < 0 || linknumber > 8) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (status == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  if (int rc = NeedsExtFpga(f)) return rc;
  if (linknumber > f.S().LastModule) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_TRY(Handshake(f, 0x288, 0x03000000u + static_cast<uint32_t>(linknumber), 300, 30));
  if (RegRead32(devidx, 0x704, status) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  return 0;
}

ZV_API int ZV_ExtFPGASetMode(int devidx, int mode1, int mode2) {
  ZV_FRAME(devidx);
  if (mode1 < 0 || mode1 > 3) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (mode2 < 0 || mode2 > 3) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  if (int rc = NeedsExtFpga(f)) return rc;
  ZV_TRY(Handshake(f, 0x288, 0x04000000u + static_cast<uint32_t>(mode2) * 8 + static_cast<uint32_t>(mode1),
                   10, 30));
  return 0;
}

ZV_API int ZV_ExtFPGAResetStreamFifos(int devidx) {
  ZV_FRAME(devidx);
  ZV_ENTER();
  if (int rc = NeedsExtFpga(f)) return rc;
  ZV_TRY(Handshake(f, 0x288, 0x05000001u, 10, 30));
  return 0;
}

ZV_API int ZV_ExtFPGAUserCommand(int devidx, int write, unsigned int addr, unsigned int* data) {
  ZV_FRAME(devidx);
  if (write < 0 || write > 1) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (data == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_4);
  ZV_ENTER();
  if (int rc = NeedsExtFpga(f)) return rc;
  const uint32_t command[3] = {addr, write ? *data : 0u, static_cast<uint32_t>(write)};
  ZV_TRY(HandshakeBytes(f, 0x28C, command, 12, 10, 30));
  if (!write && RegRead32(devidx, 0x704, data) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  return 0;
}
