#pragma once
// How the optical unit draws itself in the system's block diagram: a title bar that ends at its
// first extra corner, and an outline through two extra corners, so that its box can take an
// irregular shape around the other units.

#include <cstdint>

#include "instrument/model/Container.h"

namespace vsk {

// Draws `Unit` (whose GetTitleRect answers the shortened bar) with the outline through its
// top-left corner, (X1, Y1), (X2, Y2), (right, Y2), its bottom-right and its bottom-left corner.
// The extra corners are in the drawing's coordinates, used without any offset.
void DrawOpticalUnit(const TContainer& Unit, QPainter& ACanvas, bool IncludeChilds, int32_t xOff,
                     int32_t yOff, TPoint Point1, TPoint Point2);

}  // namespace vsk
