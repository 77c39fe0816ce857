/*
 * Creates random identifiers and converts them to and from braced text of 38 characters. Printing
 * and parsing split the bytes the same way, so a printed GUID reads back equal.
 */
#include "data/Guid.h"

#include <cstdio>
#include <random>

namespace vsk {

TGUID NewGUID() {
  // One generator per thread, seeded once, so threads can call this without a lock.
  thread_local std::mt19937_64 random{std::random_device{}()};
  uint8_t bytes[16];
  const uint64_t a = random(), b = random();
  std::memcpy(bytes, &a, 8);
  std::memcpy(bytes + 8, &b, 8);
  TGUID guid;
  std::memcpy(&guid, bytes, sizeof guid);
  // The top bits mark version and variant: 0xABCD becomes 0x4BCD here, and 0xFF in the next line
  // becomes 0xBF.
  guid.D3 = static_cast<uint16_t>((guid.D3 & 0x0FFF) | 0x4000);
  guid.D4[0] = static_cast<uint8_t>((guid.D4[0] & 0x3F) | 0x80);
  return guid;
}

std::string GUIDToString(const TGUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3,
                g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return text;
}

namespace {

// Does no bounds check: the caller has tested the length first.
bool HexValue(std::string_view text, size_t from, size_t digits, uint64_t& value) {
  value = 0;
  for (size_t i = from; i < from + digits; ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    value = (value << 4) | static_cast<uint64_t>(d);
  }
  return true;
}

}  // namespace

bool TryStringToGUID(std::string_view text, TGUID& guid) {
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-')
    return false;
  uint64_t v;
  TGUID g;
  if (!HexValue(text, 1, 8, v)) return false;
  g.D1 = static_cast<uint32_t>(v);
  if (!HexValue(text, 10, 4, v)) return false;
  g.D2 = static_cast<uint16_t>(v);
  if (!HexValue(text, 15, 4, v)) return false;
  g.D3 = static_cast<uint16_t>(v);
  // Text positions of the eight byte pairs; 24 is left out since it holds a dash.
  static constexpr size_t kD4[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!HexValue(text, kD4[i], 2, v)) return false;
    g.D4[i] = static_cast<uint8_t>(v);
  }
  // Written after the last check, so a failed parse leaves the caller's value alone.
  guid = g;
  return true;
}

}  // namespace vsk
