#pragma once
// What every part of the block-diagram model shares: the folders of the loaded configuration and
// its icons, the background colour of the block-diagram windows, the geometry and value types of
// the model's objects, and the waits that keep the windows alive.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "foundation/ColorHelper.h"  // TColor

namespace vsk {

// Coordinates and sizes come from files: sums of them saturate at the 32-bit limits rather than
// overflow.
inline int32_t ClampToInt32(int64_t Value) {
  return static_cast<int32_t>(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX));
}

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};

// A rectangle as the block diagram keeps it: edges, not a corner and a size, so that a negative
// width (Right < Left) is kept as it was given.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const { return ClampToInt32(int64_t{Right} - Left); }
  int32_t Height() const { return ClampToInt32(int64_t{Bottom} - Top); }
  // The same size with the top-left corner at (X, Y).
  TRect PlacedAt(int64_t X, int64_t Y) const {
    return {ClampToInt32(X), ClampToInt32(Y), ClampToInt32(X + Width()), ClampToInt32(Y + Height())};
  }
  bool operator==(const TRect&) const = default;
};

// The value of a field: empty, an integer, a floating-point number (a Float field keeps it in
// single precision), a Boolean or a text.
using TVariant = std::variant<std::monostate, int64_t, double, bool, std::string>;

// Exact names as keys of hash maps, looked up without building a string.
struct TNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view Name) const { return std::hash<std::string_view>{}(Name); }
};
template <class T>
using TNameIndex = std::unordered_map<std::string, T*, TNameHash, std::equal_to<>>;

// Folder of the loaded configuration file, with a trailing '/'; set by the instrument object
// when it loads "DVDevice.conf".
extern std::string GConfigFilePath;
// The configuration's "ImagePath": the icon files lie in GConfigFilePath + GImagePath.
extern std::string GImagePath;
// Background colour of every block-diagram window; grey until set.
extern TColor BdBgColor;

void SetBdBgColor(TColor Color);
// Empties both paths; called when the program shuts down.
void ClearModelPaths();

// The clock and the pause of a wait that keeps the windows alive. The program waits on the
// real ones; tests pass a simulated clock, so that a wait of seconds takes none.
struct TGUIWait {
  std::function<uint64_t()> TickCount;  // milliseconds since some fixed start
  // Lets the application process its pending window messages, then sleeps that many ms.
  std::function<void(uint32_t)> ProcessAndSleep;
};
const TGUIWait& RealGUIWait();

// Waits at least one round of 25 ms and stops as soon as more than `Milliseconds` have passed,
// processing window messages in every round: timers, clicks and device messages run inside it.
void GUISleep(uint32_t Milliseconds, const TGUIWait& Wait = RealGUIWait());

}  // namespace vsk
