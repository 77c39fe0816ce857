#pragma once
// Texts that the galvo scan-box modules share: numbers in fixed notation for their debug files and
// log lines, and the time stamp in the names of those files.

#include <cstdint>
#include <string>

namespace vsk::ni {

// `value` with `decimals` digits after the point ("0" when it cannot be written).
std::string FixedText(double value, int decimals);
// `value` rounded to `precision` significant digits, then written with `decimals` decimals.
std::string FixedText(double value, int precision, int decimals);
// The local time "yyyymmdd-hhnnss_" followed by the milliseconds since the system started.
std::string DumpTimeStamp();

}  // namespace vsk::ni
