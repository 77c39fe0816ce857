#pragma once
// The program's own look of buttons, frames, group headers, check boxes, radio buttons, slide
// switches, collapse chevrons, badges, curve symbols and scroll arrows, painted in the colours
// of the visual style (StyleColors). Routines leave the painter's pen, brush and font as they
// set them unless they say they restore them.

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>

#include "foundation/ColorHelper.h"
#include "foundation/draw/SharedImages.h"

class QPainter;

namespace vsk {

enum TCurvePointStyleItem : uint8_t { cpsLine, cpsSquare, cpsCircle, cpsPlus, cpsIndex };
// A set of TCurvePointStyleItem, one bit per item.
using TCurvePointStyle = uint8_t;
constexpr TCurvePointStyle CurvePointStyleBit(TCurvePointStyleItem item) {
  return static_cast<TCurvePointStyle>(1u << item);
}

// Green of checked check boxes and radio buttons.
constexpr TColor clCheckedGreen = 0x287119;

// A flat button; colour 0 takes the style's pressed colour. Restores pen, brush and font.
void DrawButton(QPainter& canvas, const QRect& r, bool hot, bool down, const QString& caption, bool arrow,
                TColor color = 0);
void DrawDeleteButton(QPainter& canvas, const QRect& r, bool hot);
// An octagonal frame with 2-pixel chamfers just outside the rectangle.
void DrawButtonFrame(QPainter& canvas, const QRect& r, bool active);
// A group box: its caption line, optionally with a collapse chevron, and its frame below.
void DrawGroupFrame(QPainter& canvas, const QRect& r, const QString& caption, bool highlighted,
                    bool collapsible, bool collapsed);
// A chevron pointing right or down. Restores the pen.
void DrawCollapseBtn(QPainter& canvas, const QRect& r, bool pointingRight, bool highlighted);
// A badge: black ground and the style's image for the state.
void DrawLockRect(QPainter& canvas, const QRect& r, bool state, TLockStyle lockStyle);
// A curve's point symbol of `size` pixels centred on (x, y). Restores the brush and the font.
void DrawCurveSymbol(QPainter& canvas, int x, int y, int size, TColor color, TCurvePointStyleItem style,
                     const QString& text = {});

void DrawCheckBox(QPainter& canvas, const QRect& r, bool checked);
void DrawRadioBtn(QPainter& canvas, TColor backColor, const QRect& r, bool checked);
// A horizontal slide switch; `gap` leaves room for a bracket in tall rectangles.
void DrawSwitch(QPainter& canvas, const QRect& r, bool on, TColor onColor, int gap = 0);

// The drag handle: the text height of "|", and the handle drawn into that square at (x, y).
int DragDrawWidthHeight(const QPainter& canvas);
void DrawDragDraw(QPainter& canvas, int x, int y);

// The scroll-arrow bitmaps in the style's colours, drawn on first use.
const QImage& LeftScrollButton();
const QImage& RightScrollButton();
const QImage& UpScrollButton();
const QImage& DownScrollButton();
void InitScrollMaps();

}  // namespace vsk
