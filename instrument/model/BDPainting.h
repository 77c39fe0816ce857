#pragma once
// Drawing helpers of the block diagram: colours and rectangles in Qt's terms, and the font of
// container titles and field tags.

#include <QColor>
#include <QFont>
#include <QRect>

#include <string>

#include "instrument/model/AutomationTypes.h"

class QPainter;

namespace vsk {

QColor ToQColor(TColor Color);
// The pixels a Windows rectangle fills: the right and bottom edges lie outside.
QRect ToQRect(const TRect& Rect);
// "Arial" of 9 points.
QFont DiagramFont();
// Whether fonts can be measured and drawn: a GUI application exists.
bool FontsAvailable();
// Width and height of a text in `Font`; 0 × 0 when FontsAvailable() is false.
TPoint TextExtent(const QFont& Font, const std::string& Text);
// An unfilled frame around `Rect` with a pen of `Color` and `Width` pixels.
void FrameRect(QPainter& Canvas, const TRect& Rect, TColor Color, int Width);

}  // namespace vsk
