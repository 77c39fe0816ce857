/*
 * Pure functions turn a frame's status, values or button count into colours, texts and grid
 * measures; they share no state.
 */
#include "foundation/widgets/FrameRules.h"

#include <algorithm>

#include "foundation/CommonFunctions.h"

namespace vsk {

TStatusLightColors StatusLightColors(TDragFrameStatus status, TColor panelColor) {
  TStatusLightColors c;
  if (status != dfsChanged && status != dfsMoving) return c;
  c.Shown = true;
  c.Fill = status == dfsChanged ? RGBToColor(255, 255, 0) : RGBToColor(255, 0, 0);
  const TColor tone = IntermediateColor(clWhite, panelColor, 0.1);
  c.Outline = IntermediateColor(c.Fill, tone, 0.5);
  return c;
}

std::string ScalingValueText(double value, int32_t digits, const std::string& unit) {
  return FormatFloatFixed(value, 8, std::clamp(digits, 0, 18)) + ' ' + unit;
}

std::string ProgressCounterText(int32_t position, int32_t minimum, int32_t maximum) {
  // Widened to 64 bits before the arithmetic, so limits near the int32 range cannot overflow.
  const int64_t shown = int64_t{position} - minimum + 1;
  return std::to_string(shown) + " / " + std::to_string(int64_t{maximum} + 1);
}

TRadioGrid RadioGrid(int32_t count, int32_t entriesPerLine, int32_t clientWidth, int32_t rowHeight) {
  TRadioGrid g;
  g.RowHeight = rowHeight;
  if (count < 1) return g;
  // The return for counts below 1 keeps 1..count a valid range for std::clamp and the divisors
  // nonzero. 7 buttons in 3 columns need (7 + 2) / 3 = 3 rows.
  g.Columns = std::clamp(entriesPerLine, 1, count);
  g.Rows = (count + g.Columns - 1) / g.Columns;
  g.ColumnWidth = clientWidth / g.Columns;
  return g;
}

}  // namespace vsk
