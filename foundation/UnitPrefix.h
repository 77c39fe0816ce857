#pragma once
// The SI prefixes of displayed units: letters and factors.

#include <cstdint>

namespace vsk {

enum TPrefix : uint8_t { pfPico, pfNano, pfMikro, pfMilli, pfNone, pfKilo, pfMega, pfGiga, pfTera, pfPeta, pfExa };

// "p", "n", "µ", "m", "", "k", "M", "G", "T", "P", "E" (UTF-8).
inline const char* PrefixLetter(TPrefix p) {
  static const char* const letters[] = {"p", "n", "\xC2\xB5", "m", "", "k", "M", "G", "T", "P", "E"};
  return p <= pfExa ? letters[p] : "";
}

// 1e-12 … 1e18.
inline double PrefixFactor(TPrefix p) {
  static const double factors[] = {1e-12, 1e-9, 1e-6, 1e-3, 1, 1e3, 1e6, 1e9, 1e12, 1e15, 1e18};
  return p <= pfExa ? factors[p] : 1;
}

}  // namespace vsk
