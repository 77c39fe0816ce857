#pragma once
// Identity of data objects, catalogs and photon files, with the braced registry text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hexadecimal) that files and catalogs use.

#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace vsk {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  bool IsNull() const { return *this == TGUID{}; }
  friend bool operator==(const TGUID& a, const TGUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};
static_assert(sizeof(TGUID) == 16);

// A new random GUID (version 4).
TGUID NewGUID();
std::string GUIDToString(const TGUID& guid);
// Reads the braced registry form (hexadecimal digits in either case); false for anything else.
bool TryStringToGUID(std::string_view text, TGUID& guid);

struct TGUIDHash {
  size_t operator()(const TGUID& g) const {
    uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const uint8_t*>(&g) + 8, 8);
    return std::hash<uint64_t>()(a ^ (b * 0x9E3779B97F4A7C15ULL));
  }
};

}  // namespace vsk
