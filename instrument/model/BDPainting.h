#pragma once
// Drawing helpers of the block diagram: its rectangles in Qt's terms, frames, and the font of
// container titles and field tags. The canvas operations themselves are those of
// foundation/draw.

#include <QFont>
#include <QRect>

#include <string>

#include "foundation/draw/CanvasHelpers.h"
#include "instrument/model/AutomationTypes.h"

class QPainter;

namespace vsk {

// The pixels a Windows rectangle fills: the right and bottom edges lie outside.
QRect ToQRect(const TRect& Rect);
// "Arial" of 9 points: Liberation Sans, its stand-in.
QFont DiagramFont();
// Whether fonts can be measured and drawn: a GUI application exists.
bool FontsAvailable();
// Width and height of a text in `Font`; 0 × 0 when FontsAvailable() is false.
TPoint TextExtent(const QFont& Font, const std::string& Text);
// An unfilled frame around `Rect` with a pen of `Color` and `Width` pixels.
void FrameRect(QPainter& Canvas, const TRect& Rect, TColor Color, int Width);

// The instrument symbol of a device that has no picture of its own, chosen by its class name
// (shutter, laser, attenuator, mirror, filter wheel, detector, camera, lens, pinhole or iris,
// lamp, stage); any other device is a box with the first letters of its label.
void DrawDeviceSymbol(QPainter& Canvas, const QRect& Place, const std::string& ClassName,
                      const std::string& Label);
// The kind of symbol DrawDeviceSymbol chooses for a class name (for tests): "shutter", "laser",
// "attenuator", "mirror", "wheel", "detector", "camera", "lens", "aperture", "lamp", "stage" or
// "box".
std::string DeviceSymbolKind(const std::string& ClassName);

}  // namespace vsk
