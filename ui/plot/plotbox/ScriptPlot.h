#pragma once
// What the script plot windows do with curves, apart from their widgets: the curve a script
// sends (checked and copied before it reaches a window), and adding or replacing a curve by
// its name in a plot area with its comment lines and automatic colour.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/plot/plotbox/Box.h"

namespace vsk::scriptplot {

// The curve a script hands to a plot window.
struct TpyPlotData {
  std::vector<float> x, y;
  std::string Name;
};

// The answer of a plot call that was refused.
inline constexpr const char* WrongPlotCallText = "Error: Wrong parameters in function call";
// The number of script plot windows ("Plot View 1" … "Plot View 4").
inline constexpr int32_t ScriptPlotWindowCount = 4;
// The colour that SetScriptCurve replaces by the next one of the automatic colours.
inline constexpr TColor AutoCurveColor = 0x1FFFFFFF;

// The automatic colour of the curve that follows Count curves: blue, red, green, magenta, cyan,
// yellow, black, grey, and round again.
TColor ScriptCurveColor(int32_t Count);

// A plot call of a script: x (none for 0, 1, 2, …) and y of equal length, a curve name and the
// window number, clamped to 1 … ScriptPlotWindowCount. Empty on a wrong call.
struct TPlotCall {
  TpyPlotData Data;
  int32_t Window = 1;
};
std::optional<TPlotCall> CheckPlotCall(const std::optional<std::vector<double>>& x,
                                       const std::vector<double>& y, const std::string& Name, int64_t Window);

// Adds a curve on the bottom and left axes, or replaces the data of the first curve of the same
// name (case-sensitive), and sets the bottom and left axis titles (also when empty). Comments
// holds one comment list per curve of the area. Nothing happens, and -1 comes back, unless x
// has at least two values and y as many; else the index of the curve.
int32_t SetScriptCurve(TBox& Box, std::vector<std::vector<std::string>>& Comments, std::span<const float> x,
                       std::span<const float> y, std::string Name, const std::string& XTitle,
                       const std::string& YTitle, const std::vector<std::string>* Comment, TColor Color);

}  // namespace vsk::scriptplot
