#pragma once
// What the cockpit ("Control Pad") knows of the game pad without a widget: the controls that can
// carry a docked frame, the bits of the dispatcher's readings that belong to each, where each
// control's dock sits beside the drawing, the assignment text kept in the GUI setting
// "CockpitButtons" (one line per dock, each ended by CR LF) and the repeat of a held hat
// direction.

#include <QRect>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ColorHelper.h"
#include "foundation/widgets/FrameRules.h"

namespace vsk {

// One control of the pad that can carry a label or a dock. A control with a reserved text is
// used by the program itself, so nothing can be docked on it.
struct TPadControl {
  const char* Ident;  // the name of its path in the drawing
  const char* Caption;
  const char* ReservedText;
  TDragFrameInteractionType InteractionType;
  bool LabelOnPad;      // its caption is written on the pad
  int32_t FontDivisor;  // label height = drawing scale / divisor; 0 for no label
  bool Bold;
  TColor LabelColor;
};
// The 19 controls.
std::span<const TPadControl> PadControls();
// The control of that ident; null when none.
const TPadControl* FindPadControl(std::string_view ident);

// The bits of the dispatcher's readings that act on a control: button bits, and the flags of
// the axes and hat directions below.
struct TCockpitButton {
  const char* Ident;
  uint32_t Mask;
};
inline constexpr uint32_t kAxisX = 0x1000, kAxisY = 0x2000, kAxisZ = 0x10000, kAxisR = 0x8000,
                          kAxisU = 0x4000;
inline constexpr uint32_t kPovEastWest = 0x800, kPovNorthSouth = 0x400;
// The 19 rows, in the order the cockpit handles them.
std::span<const TCockpitButton> CockpitButtons();
// The index into the dispatcher's positions (X, Y, Z, R, U) of an axis flag; -1 for a mask that
// is no axis flag.
int32_t AxisIndex(uint32_t mask);

// Where a dock sits: the column beside the drawing and the row in it.
enum TDockSiteOrientation : uint8_t { dsoLeft, dsoRight };
struct TDockPlace {
  TDockSiteOrientation Orientation = dsoLeft;
  int32_t Line = 0;
};
// The places of the docks of the active paths, given in path order by the mean x of their
// points: right of the pad's middle in the right column, else in the left one, each column
// filled from the top; the left column leaves a gap before its last four and its last two rows.
std::vector<TDockPlace> DockPlaces(std::span<const double> centreX);

struct TDockGeometry {
  int32_t Margin = 15;  // between the columns, and half of it between rows
  int32_t DockHeight = 40;
  int32_t TextHeight = 0;          // of the caption font
  int32_t HeadRegionHeight = 400;  // the drawing's height above the docks
  int32_t PanelWidth = 1000;
  int32_t ConnectorMargin = 30;  // the connector lines' distance from the side edges
};
// The rectangle of a dock, in panel pixels; rows from the third on are set apart in steps.
QRect DockRect(const TDockGeometry& g, TDockPlace place);
// Where a dock's connector line starts: a quarter of the connector margin outside the dock's
// outer edge, at its vertical middle.
QPoint DockConnector(const TDockGeometry& g, TDockPlace place, const QRect& dock);

// The assignment text: every line followed by CR LF.
std::string JoinAssignmentLines(const std::vector<std::string>& lines);
// Its lines, broken at CR LF, LF or CR; a last line break starts no line, and an empty text has
// none.
std::vector<std::string> SplitAssignmentLines(std::string_view text);

// A held hat direction: one step at once, then, after nine quiet ticks of the 20 ms timer, a
// step on every tick, each 5 % larger than the one before (rounded, halves to even).
class THatRepeat {
 public:
  static constexpr int32_t kPauseTicks = 10;
  static constexpr double kGrowth = 1.05;

  // The hat's new increment along this axis (0: back in the middle), and whether a frame is
  // docked on it; the step to make now, none when the hat is centred or nothing is docked.
  std::optional<int32_t> Change(int32_t increment, bool docked);
  // One tick of the timer; the step to make now, if any.
  std::optional<int32_t> Tick();

  bool Firing() const { return FFire; }
  int32_t Pause() const { return FPause; }
  double Increment() const { return FIncrement; }

 private:
  bool FFire = false;
  int32_t FPause = 0;
  double FIncrement = 0;
};

}  // namespace vsk
