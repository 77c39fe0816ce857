#include "foundation/UnitPrefix.h"

#include <array>

namespace vsk {

namespace {

struct TPrefixEntry {
  double Factor;
  std::string_view Letter;
  std::string_view PowerOfTen;
};

constexpr std::array<TPrefixEntry, 11> kPrefixes = {{
    {1e-12, "p", "10^-12"},
    {1e-9, "n", "10^-9"},
    {1e-6, "\u00B5", "10^-6"},
    {1e-3, "m", "10^-3"},
    {1, "", ""},
    {1e3, "k", "10^3"},
    {1e6, "M", "10^6"},
    {1e9, "G", "10^9"},
    {1e12, "T", "10^12"},
    {1e15, "P", "10^15"},
    {1e18, "E", "10^18"},
}};

const TPrefixEntry& Entry(TPrefix prefix) {
  return prefix < kPrefixes.size() ? kPrefixes[prefix] : kPrefixes[pfNone];
}

}  // namespace

double PrefixFactor(TPrefix prefix) {
  return Entry(prefix).Factor;
}

std::string_view PrefixLetter(TPrefix prefix) {
  return Entry(prefix).Letter;
}

std::string_view PrefixPowerOfTen(TPrefix prefix) {
  return Entry(prefix).PowerOfTen;
}

}  // namespace vsk
