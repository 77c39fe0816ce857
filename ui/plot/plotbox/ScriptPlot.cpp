/*
 * Prepares the curves that scripts send and puts them into a plot area. CheckPlotCall copies the
 * arrays into single-precision data of its own, and SetScriptCurve adds that curve or refills the
 * one of the same name, keeping the comment lists in step with the curves.
 */
#include "ui/plot/plotbox/ScriptPlot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vsk::scriptplot {

TColor ScriptCurveColor(int32_t Count) {
  // As TColor values: the blue byte highest.
  static constexpr TColor kColors[8] = {0xFF0000, 0x0000FF, 0x008000, 0xFF00FF,
                                        0xFFFF00, 0x00FFFF, 0x000000, 0x808080};
  // The remainder of a negative number is negative in C++, hence the second step: 9 gives index 1,
  // and -1 gives 7.
  return kColors[((Count % 8) + 8) % 8];
}

std::optional<TPlotCall> CheckPlotCall(const std::optional<std::vector<double>>& x,
                                       const std::vector<double>& y, const std::string& Name,
                                       int64_t Window) {
  if (x && x->size() != y.size()) return std::nullopt;
  TPlotCall call;
  // Clamped while still 64 bits wide, so a huge number cannot wrap around in the cast: 0 becomes 1
  // and 7 becomes 4.
  call.Window = static_cast<int32_t>(std::clamp<int64_t>(Window, 1, ScriptPlotWindowCount));
  call.Data.Name = Name;
  call.Data.y.reserve(y.size());
  call.Data.x.reserve(y.size());
  for (size_t i = 0; i < y.size(); ++i) {
    call.Data.x.push_back(x ? static_cast<float>((*x)[i]) : static_cast<float>(i));
    call.Data.y.push_back(static_cast<float>(y[i]));
  }
  return call;
}

int32_t SetScriptCurve(TBox& Box, std::vector<std::vector<std::string>>& Comments, std::span<const float> x,
                       std::span<const float> y, std::string Name, const std::string& XTitle,
                       const std::string& YTitle, const std::vector<std::string>* Comment, TColor Color) {
  const size_t n = x.size();
  if (n < 2 || y.size() != n) return -1;
  if (Name.empty()) Name = "crv0";
  // The count before adding is also the index of a new curve and selects its automatic colour.
  const int32_t b = Box.GetNumCurves();
  if (Color == AutoCurveColor) Color = ScriptCurveColor(b);
  // Fills up missing lists, so that the insertion at b and the access by index below stay in
  // range.
  if (Comments.size() < static_cast<size_t>(b)) Comments.resize(static_cast<size_t>(b));

  const auto found = std::find_if(Box.Curves.begin(), Box.Curves.end(),
                                  [&](const TPlotBoxCurve& c) { return c.Name == Name; });
  int32_t index = b;
  if (found == Box.Curves.end()) {
    Box.AddCurve(x, y, apBottom, apLeft, Color, Name, 2, scsNone, 3, true, -1);
    Comments.insert(Comments.begin() + b, Comment ? *Comment : std::vector<std::string>{});
  } else {
    // A replaced curve keeps its colour and its place; Color has no effect on it.
    index = static_cast<int32_t>(found - Box.Curves.begin());
    found->x.assign(x.begin(), x.end());
    found->y.assign(y.begin(), y.end());
    // The old marks belonged to the old points, and the number of points may have changed.
    found->Valid.assign(n, true);
    auto& c = Comments[static_cast<size_t>(index)];
    c.clear();
    if (Comment) c = *Comment;
  }
  Box.AxisBottom().SetTitle(XTitle);
  Box.AxisLeft().SetTitle(YTitle);
  return index;
}

}  // namespace vsk::scriptplot
