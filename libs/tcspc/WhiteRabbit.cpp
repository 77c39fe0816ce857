// The unit's White Rabbit node: MAC address, init script and SFP entries in the main module's
// flash, and link, mode, time and terminal output through the mailbox.

#include <cstring>

#include "libs/tcspc/CallerBuffer.h"
#include "libs/tcspc/Internal.h"

using namespace zv;

namespace {

constexpr uint32_t kMacOffset = 0x10000, kScriptOffset = 0x20000, kSfpOffset = 0x40000;
constexpr int kSfpEntries = 4, kSfpEntryBytes = 29, kSfpNameBytes = 16, kSfpSlotBytes = 20;

// Address of an item below the module-0 flash size; false when the size cannot be read or is too
// small to hold the item, so nothing is ever erased at a wrong place.
bool ItemAddress(int index, uint32_t offset, uint32_t* address) {
  int32_t size = 0;
  if (GetFlashSize(index, 0, &size) != 0 || size <= 0 || static_cast<uint32_t>(size) < offset) return false;
  *address = static_cast<uint32_t>(size) - offset;
  return true;
}

int ReadItem(int index, uint32_t offset, uint8_t* page) {
  uint32_t address = 0;
  if (!ItemAddress(index, offset, &address) || ReadFlashPage(index, 0, address / 256, page) != 0)
    return ZV_ERROR_EEPROM_F13;
  return 0;
}

int WriteItem(int index, uint32_t offset, const uint8_t* page) {
  uint32_t address = 0;
  if (!ItemAddress(index, offset, &address) || EraseFlashSector(index, 0, address) != 0)
    return ZV_ERROR_EEPROM_F14;
  if (WriteFlashPage(index, 0, address / 256, page) != 0) return ZV_ERROR_EEPROM_F15;
  return 0;
}

void PutBe32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u >> 24);
  p[1] = static_cast<uint8_t>(u >> 16);
  p[2] = static_cast<uint8_t>(u >> 8);
  p[3] = static_cast<uint8_t>(u);
}

int32_t GetBe32(const uint8_t* p) {
  return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                              (static_cast<uint32_t>(p[2]) << 8) | p[3]);
}

}  // namespace

ZV_API int ZV_WRabbitGetMAC(int devidx, unsigned char* mac) {
  ZV_FRAME(devidx);
  if (mac == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  uint8_t page[256];
  ZV_TRY(ReadItem(devidx, kMacOffset, page));
  std::memcpy(mac, page, 6);
  return 0;
}

ZV_API int ZV_WRabbitSetMAC(int devidx, const unsigned char* mac) {
  ZV_FRAME(devidx);
  if (mac == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  uint8_t page[256];
  ZV_TRY(ReadItem(devidx, kMacOffset, page));
  if (std::memcmp(page, mac, 6) == 0) return 0;
  std::memcpy(page, mac, 6);
  ZV_TRY(WriteItem(devidx, kMacOffset, page));
  return 0;
}

ZV_API int ZV_WRabbitGetInitScript(int devidx, char* text) {
  ZV_FRAME(devidx);
  if (!IsWritableRange(text, 256)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  uint8_t page[256];
  ZV_TRY(ReadItem(devidx, kScriptOffset, page));
  int end = 2;
  while (end < 256 && page[end] != 0xFF) ++end;
  std::memcpy(text, page + 2, static_cast<size_t>(end - 2));
  text[end - 2] = 0;
  return 0;
}

ZV_API int ZV_WRabbitSetInitScript(int devidx, const char* text) {
  ZV_FRAME(devidx);
  if (text == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  uint8_t page[256];
  std::memset(page, 0xFF, sizeof page);
  page[0] = 0x00;
  page[1] = 0x01;
  size_t length = strnlen(text, 255);
  if (length > 254) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  std::memcpy(page + 2, text, length);
  ZV_TRY(WriteItem(devidx, kScriptOffset, page));
  return 0;
}

ZV_API int ZV_WRabbitGetSFPData(int devidx, char* names, int* txdelays, int* rxdelays, int* alphas) {
  ZV_FRAME(devidx);
  constexpr size_t kValues = kSfpEntries * sizeof(int);
  if (!IsWritableRange(names, kSfpEntries * kSfpSlotBytes)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (!IsWritableRange(txdelays, kValues)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  if (!IsWritableRange(rxdelays, kValues)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_4);
  if (!IsWritableRange(alphas, kValues)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_5);
  ZV_ENTER();
  uint8_t page[256];
  ZV_TRY(ReadItem(devidx, kSfpOffset, page));
  for (int k = 0; k < kSfpEntries; ++k) {
    const uint8_t* e = page + 1 + k * kSfpEntryBytes;
    char* name = names + k * kSfpSlotBytes;
    std::memset(name, 0, kSfpSlotBytes);
    txdelays[k] = rxdelays[k] = alphas[k] = 0;
    if (e[0] == 0xFF) {
      std::strcpy(name, "empty");
      continue;
    }
    std::memcpy(name, e, kSfpNameBytes);
    alphas[k] = GetBe32(e + 16);
    txdelays[k] = GetBe32(e + 20);
    rxdelays[k] = GetBe32(e + 24);
  }
  return 0;
}

ZV_API int ZV_WRabbitSetSFPData(int devidx, const char* names, const int* txdelays, const int* rxdelays,
                                const int* alphas) {
  ZV_FRAME(devidx);
  if (names == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (txdelays == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  if (rxdelays == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_4);
  if (alphas == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_5);
  ZV_ENTER();
  uint8_t page[256];
  std::memset(page, 0xFF, sizeof page);
  for (int k = 0; k < kSfpEntries; ++k) {
    const char* name = names + k * kSfpSlotBytes;
    size_t length = strnlen(name, kSfpSlotBytes);
    if (length == 0 || std::memcmp(name, "empty", 6) == 0) continue;
    if (length > kSfpNameBytes) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
    uint8_t* e = page + 1 + k * kSfpEntryBytes;
    std::memset(e, ' ', kSfpNameBytes);
    std::memcpy(e, name, length);
    PutBe32(e + 16, alphas[k]);
    PutBe32(e + 20, txdelays[k]);
    PutBe32(e + 24, rxdelays[k]);
    uint32_t sum = 0;
    for (int i = 0; i < 28; ++i) sum += e[i];
    e[28] = static_cast<uint8_t>(sum);
  }
  ZV_TRY(WriteItem(devidx, kSfpOffset, page));
  return 0;
}

ZV_API int ZV_WRabbitGetStatus(int devidx, int* status) {
  ZV_FRAME(devidx);
  if (status == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  uint32_t value = 0;
  if (RegRead32(devidx, 0x04C, &value) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  *status = static_cast<int>(value);
  return 0;
}

ZV_API int ZV_WRabbitInitLink(int devidx, int enable) {
  ZV_FRAME(devidx);
  if (enable < 0 || enable > 1) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_ENTER();
  if (f.S().SfpBusy) return ZV_FAIL(ZV_ERROR_SFP_BUSY);
  ZV_TRY(Handshake(f, 0x248, static_cast<uint32_t>(enable), 700, 30));
  return 0;
}

ZV_API int ZV_WRabbitSetMode(int devidx, int option1, int option2, int mode) {
  ZV_FRAME(devidx);
  if (option1 < 0 || option1 > 1) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (option2 < 0 || option2 > 1) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  if (mode < 0 || mode > 3) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_4);
  ZV_ENTER();
  const uint32_t command[3] = {static_cast<uint32_t>(mode) | (static_cast<uint32_t>(option1) << 2) |
                                   (static_cast<uint32_t>(option2) << 3),
                               0, 0};
  ZV_TRY(HandshakeBytes(f, 0x24C, command, 12, 700, 30));
  return 0;
}

ZV_API int ZV_WRabbitSetTime(int devidx, unsigned int timehigh, unsigned int timelow) {
  ZV_FRAME(devidx);
  ZV_ENTER();
  const uint32_t command[2] = {timelow, timehigh};
  ZV_TRY(HandshakeBytes(f, 0x258, command, 8, 700, 30));
  return 0;
}

ZV_API int ZV_WRabbitGetTime(int devidx, unsigned int* timehigh, unsigned int* timelow, unsigned int* word2) {
  ZV_FRAME(devidx);
  if (timehigh == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (timelow == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  if (word2 == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_4);
  ZV_ENTER();
  uint32_t w[3] = {};
  if (RegRead(devidx, 0x050, w, 12) < 0) return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  *timehigh = w[1];
  *timelow = w[0];
  *word2 = w[2];
  return 0;
}

ZV_API int ZV_WRabbitGetTermOutput(int devidx, char* text, int* count) {
  ZV_FRAME(devidx);
  if (!IsWritableRange(text, 513)) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_2);
  if (count == nullptr) return ZV_FAIL(ZV_ERROR_INVALID_ARGUMENT_3);
  ZV_ENTER();
  uint8_t received[513] = {};
  int32_t c = AccessOps().VendorControl(devidx, 1, kRequestRegister, 0xF024, 0, 512, received);
  if (c < 0) {
    *count = 0;
    return ZV_FAIL(ZV_ERROR_USB_VCMD_FAIL);
  }
  *count = 0;
  if (c == 0) return 0;
  received[c] = 0;
  size_t length = std::strlen(reinterpret_cast<char*>(received));
  for (size_t w = 0; w < length / 4; ++w) {
    uint8_t* p = received + 4 * w;
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
  }
  int n = 0;
  for (int i = 0; i < c; ++i)
    if (received[i] != 0) text[n++] = static_cast<char>(received[i]);
  text[n] = 0;
  *count = n;
  return 0;
}
