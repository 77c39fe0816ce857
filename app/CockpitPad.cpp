/*
 * Holds the fixed tables of the pad's controls and reading masks, and computes dock layout,
 * assignment text and hat repeat without touching a widget. The two tables are separate and share
 * only the ident as their key. For the layout, DockPlaces turns path centres into a column and
 * row, DockRect turns that place into pixels, and DockConnector starts a line from the resulting
 * rectangle. THatRepeat is the one part with state: Change arms or stops it and Tick then drives
 * it.
 */
#include "app/CockpitPad.h"

#include <algorithm>
#include <array>

#include "platform/Rounding.h"

namespace vsk {

namespace {

constexpr std::array<TPadControl, 19> kControls = {{
    {"Back", "Back", "", dfitClick, false, 0, false, 0},
    {"Start", "Start", "Enable", dfitClick, false, 0, false, 0},
    {"POVNorthSouth", "North/South", "", dfitStep, false, 0, false, 0},
    {"POVEastWest", "East/West", "", dfitStep, false, 0, false, 0},
    {"LeftLeftRight", "Left Left/Right", "XY-Stage", dfitContinuum, false, 0, false, 0},
    {"LeftUpDown", "Left Up/Down", "XY-Stage", dfitContinuum, false, 0, false, 0},
    {"RightLeftRight", "Right Left/Right", "", dfitContinuum, false, 0, false, 0},
    {"RightUpDown", "Right Up/Down", "", dfitContinuum, false, 0, false, 0},
    {"YButton", "Y", "Turbo", dfitClick, true, 20, true, 0x000000},
    {"XButton", "X", "", dfitClick, true, 20, true, 0x000000},
    {"AButton", "A", "", dfitClick, true, 20, true, 0x000000},
    {"BButton", "B", "", dfitClick, true, 20, true, 0x000000},
    {"Mode", "Mode", "", dfitClick, true, 30, false, 0xFFFFFF},
    {"LT", "LT", "", dfitContinuum, true, 30, false, 0xFFFFFF},
    {"RT", "RT", "", dfitContinuum, true, 30, false, 0xFFFFFF},
    {"LB", "LB", "", dfitClick, true, 30, false, 0xFFFFFF},
    {"RB", "RB", "", dfitClick, true, 30, false, 0xFFFFFF},
    {"LeftStick", "Left Stick Button", "", dfitClick, false, 30, false, 0xFFFFFF},
    {"RightStick", "Right Stick Button", "", dfitClick, false, 30, false, 0xFFFFFF},
}};

// The rows are ordered differently from kControls, so match them by ident, not by index. LT and RT
// share one axis flag, so the mask alone cannot tell them apart, and the zero mask of Mode matches
// no bit.
constexpr std::array<TCockpitButton, 19> kButtons = {{
    {"Back", 0x40},
    {"Start", 0x80},
    {"LeftStick", 0x100},
    {"RightStick", 0x200},
    {"POVNorthSouth", kPovNorthSouth},
    {"POVEastWest", kPovEastWest},
    {"LeftLeftRight", kAxisX},
    {"LeftUpDown", kAxisY},
    {"RightLeftRight", kAxisU},
    {"RightUpDown", kAxisR},
    {"YButton", 0x8},
    {"XButton", 0x4},
    {"AButton", 0x1},
    {"BButton", 0x2},
    {"Mode", 0},
    {"LT", kAxisZ},
    {"RT", kAxisZ},
    {"LB", 0x10},
    {"RB", 0x20},
}};

}  // namespace

std::span<const TPadControl> PadControls() {
  return kControls;
}

const TPadControl* FindPadControl(std::string_view ident) {
  for (const TPadControl& c : kControls)
    if (ident == c.Ident) return &c;
  return nullptr;
}

std::span<const TCockpitButton> CockpitButtons() {
  return kButtons;
}

int32_t AxisIndex(uint32_t mask) {
  // The whole mask must equal one flag; two axis flags combined give -1.
  switch (mask) {
    case kAxisX:
      return 0;
    case kAxisY:
      return 1;
    case kAxisZ:
      return 2;
    case kAxisR:
      return 3;
    case kAxisU:
      return 4;
    default:
      return -1;
  }
}

std::vector<TDockPlace> DockPlaces(std::span<const double> centreX) {
  std::vector<TDockPlace> places;
  places.reserve(centreX.size());
  int32_t left = 0, right = 0;
  for (double x : centreX) {
    const bool isRight = x > 0;
    places.push_back({isRight ? dsoRight : dsoLeft, isRight ? right++ : left++});
  }
  // A second pass is needed because the gaps count from the bottom, and `left` is final only now.
  // With 8 left docks, the first test moves rows 6 and 7 to 7 and 8, and the second moves every
  // row above 3 once more, giving 0, 1, 2, 3, 5, 6, 8, 9.
  for (TDockPlace& p : places) {
    if (p.Orientation != dsoLeft) continue;
    if (p.Line > left - 3) ++p.Line;
    if (p.Line > left - 5) ++p.Line;
  }
  return places;
}

QRect DockRect(const TDockGeometry& g, TDockPlace place) {
  const int32_t m = g.Margin, line = place.Line;
  // With a margin of 15, rows 0 and 1 get no extra gap, row 2 gets 30, rows 3 to 6 get 60 and
  // later rows 90. Under the default geometry row 2 starts at 30 + 2 * 47 + 400 = 524.
  const int32_t gap = line <= 1 ? 0 : line == 2 ? 2 * m : line <= 6 ? 4 * m : 6 * m;
  const int32_t top = gap + line * (m / 2 + g.DockHeight + g.TextHeight) + g.HeadRegionHeight + g.TextHeight;
  const int32_t bottom = top + g.DockHeight;
  int32_t l, r;
  if (place.Orientation == dsoLeft) {
    l = 2 * g.ConnectorMargin;
    r = (g.PanelWidth - m) / 2;
  } else {
    l = (g.PanelWidth + m) / 2;
    r = g.PanelWidth - 2 * g.ConnectorMargin;
  }
  // QRect's right and bottom are inclusive: the dock spans [l, r) × [top, bottom).
  return QRect(QPoint(l, top), QPoint(r - 1, bottom - 1));
}

QPoint DockConnector(const TDockGeometry& g, TDockPlace place, const QRect& dock) {
  // Adding the height to the top gives the exclusive bottom, which QRect::bottom() would put one
  // pixel higher; top 524 and height 40 give 544.
  const int32_t y = (dock.top() + dock.top() + dock.height()) / 2;
  if (place.Orientation == dsoRight) return {dock.left() + dock.width() + g.ConnectorMargin / 4, y};
  return {dock.left() - g.ConnectorMargin / 4, y};
}

std::string JoinAssignmentLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

std::vector<std::string> SplitAssignmentLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // CR LF is skipped as one break, so "a", CR LF, CR LF, "b" gives "a", an empty line and "b".
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

std::optional<int32_t> THatRepeat::Change(int32_t increment, bool docked) {
  FIncrement = increment;
  if (increment == 0) {
    FFire = false;
    return std::nullopt;
  }
  FFire = docked;
  if (!docked) return std::nullopt;
  FPause = kPauseTicks;
  return increment;
}

std::optional<int32_t> THatRepeat::Tick() {
  if (!FFire) return std::nullopt;
  // Change sets the pause to 10, so nine ticks leave 9 to 1 and the tenth reaches 0 and steps. It
  // then stays at 0, which makes every later tick step too.
  FPause = std::max(0, FPause - 1);
  if (FPause != 0) return std::nullopt;
  // Growth applies to the unrounded value, or small increments would never grow: 1 gives nine
  // steps of 1, then 2 once 1.05^9 is about 1.55.
  const int32_t step = RoundToInt32(FIncrement);
  FIncrement *= kGrowth;
  return step;
}

}  // namespace vsk
