#pragma once
// The SI unit prefixes in which plot axes, parameters and read-outs show their values: each with
// its factor, its letter ("n", "µ", "k") and its power-of-ten form ("10^-9").

#include <cstdint>
#include <string_view>

namespace vsk {

enum TPrefix : uint8_t {
  pfPico,
  pfNano,
  pfMikro,
  pfMilli,
  pfNone,
  pfKilo,
  pfMega,
  pfGiga,
  pfTera,
  pfPeta,
  pfExa
};

// The factor of the prefix (1e-9 for pfNano); 1 for pfNone and for a value outside the list.
double PrefixFactor(TPrefix prefix);
// "p", "n", "µ" (U+00B5), "m", "", "k", "M", "G", "T", "P", "E"; empty outside the list.
std::string_view PrefixLetter(TPrefix prefix);
// "10^-12" … "10^18"; empty for pfNone and outside the list.
std::string_view PrefixPowerOfTen(TPrefix prefix);

}  // namespace vsk
