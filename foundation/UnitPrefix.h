#pragma once
// The SI prefixes of displayed units: letters, factors and the power-of-ten form ("10^-9") in
// which plot axes show a prefix without a unit.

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

// "10^-12" … "10^18"; empty for pfNone.
inline const char* PrefixPowerOfTen(TPrefix p) {
  static const char* const powers[] = {"10^-12", "10^-9", "10^-6", "10^-3", "",     "10^3",
                                       "10^6",   "10^9",  "10^12", "10^15", "10^18"};
  return p <= pfExa ? powers[p] : "";
}

}  // namespace vsk
