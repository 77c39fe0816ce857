#pragma once
// The rules of the parameter frames that need no widget: which game-pad element can operate a
// frame, the status lights that show the state of the device behind it, the value text of a
// scaling frame, the counter text of a progress frame and the grid of a radio-group frame.

#include <cstdint>
#include <string>

#include "foundation/ColorHelper.h"

namespace vsk {

// The game-pad element that can operate a frame.
enum TDragFrameInteractionType : uint8_t {
  dfitNone,       // none
  dfitClick,      // a button press
  dfitStep,       // signed steps of the hat switch
  dfitContinuum,  // a continuous position of an axis
};

// The highlight of a frame, set by its owner from the state of the device field behind it.
enum TDragFrameStatus : uint8_t {
  dfsNone,     // no light
  dfsChanged,  // yellow
  dfsMoving,   // red
};

struct TStatusLightColors {
  bool Shown = false;
  TColor Fill = clBlack;
  TColor Outline = clBlack;
};
// Yellow or red, outlined half way between the fill and the panel tone (10 % white over the
// style's panel colour); no light for dfsNone.
TStatusLightColors StatusLightColors(TDragFrameStatus status, TColor panelColor);

// What a scaling frame's value label shows: the value in the fixed format with 8 significant
// digits and `digits` decimals (exponent form beyond 8 integer digits), one blank and the unit
// ("2.50 ns").
std::string ScalingValueText(double value, int32_t digits, const std::string& unit);

// A progress frame's counter: position − minimum + 1, " / ", maximum + 1 ("3 / 10").
std::string ProgressCounterText(int32_t position, int32_t minimum, int32_t maximum);

// The grid of radio buttons: `Columns` per row (entries per line limited to 1..count), as many
// rows as needed, the client width shared evenly; empty for no buttons.
struct TRadioGrid {
  int32_t Columns = 0;
  int32_t Rows = 0;
  int32_t ColumnWidth = 0;
  int32_t RowHeight = 0;
  // The frame's height: rows × row height + 2.
  int32_t Height() const { return Rows * RowHeight + 2; }
  int32_t Left(int32_t i) const { return Columns ? ColumnWidth * (i % Columns) : 0; }
  int32_t Top(int32_t i) const { return Columns ? RowHeight * (i / Columns) : 0; }
};
TRadioGrid RadioGrid(int32_t count, int32_t entriesPerLine, int32_t clientWidth, int32_t rowHeight);

}  // namespace vsk
