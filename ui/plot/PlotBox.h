#pragma once
// The shared types of the plot component (rectangles, shift states, the answers and line kinds
// the plots exchange), its log hook and the lock that keeps field colourings of different plots
// off the graphics card at the same time.

#include <QRect>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/ColorHelper.h"

namespace vsk {

class TCoordinateGrid;
class TMarker;
class TPlotClientRect;
class TPlotData;
class TVMRObject;
class TVMRPlot;

// A rectangle by its edges, as the plot lays itself out: Right and Bottom lie just outside, so
// the width is Right − Left. Edges come from layouts of any size; the sizes saturate.
struct TPlotRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  int32_t Width() const { return Saturate(int64_t{Right} - Left); }
  int32_t Height() const { return Saturate(int64_t{Bottom} - Top); }
  // Left ≤ x < Right and Top ≤ y < Bottom.
  bool Contains(int32_t x, int32_t y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  // The covered pixels as a Qt rectangle (empty for a width or height ≤ 0).
  QRect ToQRect() const { return QRect(Left, Top, std::max(0, Width()), std::max(0, Height())); }
  bool operator==(const TPlotRect&) const = default;

  static int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  }
};

// Buttons and keys held during a pointer event; a set of TShiftStateItem, one bit per item.
enum TShiftStateItem : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = uint8_t;
constexpr TShiftState ShiftBit(TShiftStateItem item) {
  return static_cast<TShiftState>(1u << item);
}
constexpr bool HasShift(TShiftState state, TShiftStateItem item) {
  return (state & ShiftBit(item)) != 0;
}

// The answer of a plot to an object dragged over it.
enum TAcceptStatus : uint8_t { asAdd, asNewPlot, asDecline };

// The kinds of grid lines, in the order they are drawn (the major ones end on top).
enum TSubLineType : uint8_t { sltSubMinor, sltMinor, sltMajor };

// Events of the plot elements, called with the element that raised them.
using TPlotNotifyEvent = std::function<void(TPlotClientRect* Sender)>;
using TMarkerEvent = std::function<void(TMarker* Sender)>;
using TGridEvent = std::function<void(TCoordinateGrid* Sender)>;

// The font the plot writes its labels in ("Arial" of the instrument's software).
inline constexpr const char* PlotFontFamily = "Liberation Sans";

// The plot's background: 35 % black over the style's panel colour.
TColor PlotBackgroundColor();

namespace plotbox {

// Receives the plot's log lines: level 3 debug, 2 information, 1 warning, 0 error. Installed
// once at start-up, before any plot draws; without it nothing is logged.
using TPlotLogOutput = std::function<void(int32_t Level, const std::string& Text)>;
extern TPlotLogOutput OnLogOutput;

void LogOutput(int32_t Level, std::string_view Text);
// A debug line (level 3).
void LogDebug(std::string_view Text);
// A warning (level 1): a caller asked for something the plot refused.
void LogWarning(std::string_view Text);

// Held while a field is coloured on the graphics card, by whichever plot or thread draws it.
std::mutex& GPUClrCritSec();

}  // namespace plotbox

}  // namespace vsk
