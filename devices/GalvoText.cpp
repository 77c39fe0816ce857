/*
 * Renders doubles as plain decimal text without exponents and builds a sortable time stamp for
 * file names; the three-argument form rounds first and hands over to the two-argument one.
 */
#include "devices/GalvoText.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vsk::ni {

std::string FixedText(double value, int decimals) {
  char text[400];
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("0");
}

std::string FixedText(double value, int precision, int decimals) {
  char text[64];
  // The text round trip does the rounding: 1234.56 with precision 3 becomes "1.23e+03", so one
  // decimal then yields "1230.0".
  std::snprintf(text, sizeof text, "%.*e", precision > 0 ? precision - 1 : 0, value);
  return FixedText(std::strtod(text, nullptr), decimals);
}

std::string DumpTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S_", &local);
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  return stamp + std::to_string(ticks);
}

}  // namespace vsk::ni
