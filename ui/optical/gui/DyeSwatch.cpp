#include "ui/optical/gui/DyeSwatch.h"

#include <QPainter>

#include <cmath>

#include "foundation/draw/CanvasHelpers.h"
#include "ui/optical/Chromophores.h"

namespace vsk {

QRect DyeSwatchBox(const QRect& Row) {
  const int h = Row.height();
  const int m = static_cast<int>(std::lround(h * 0.4 / 2));
  const TEdges e(Row);
  return RectFromEdges(e.L + m, e.T + m, e.L + h - m, e.B - m);
}

TColor DyeSwatchFill(TColor Color, bool Disabled) {
  return Disabled ? IntermediateColor(Color, StyleColors().EditBackground, 0.4) : Color;
}

void DrawDyeSwatch(QPainter& Canvas, const QRect& Row, TChromophoreEntry& Dye, bool Disabled) {
  const QRect box = DyeSwatchBox(Row);
  if (box.width() <= 0 || box.height() <= 0) return;
  auto use = [&](TColor color) {
    const TColor fill = DyeSwatchFill(color, Disabled);
    SetBrush(Canvas, fill);
    SetPen(Canvas, IntermediateColor(StyleColors().Panel, fill, 0.5));
  };
  Canvas.save();
  Canvas.setRenderHint(QPainter::Antialiasing, false);
  auto* pair = dynamic_cast<TFRETPairEntry*>(&Dye);
  if (pair == nullptr) {
    use(Dye.GetColor());
    Ellipse(Canvas, box);
  } else {
    // Qt's angles count counter-clockwise from three o'clock in sixteenths of a degree: the left
    // half runs from twelve to six o'clock, the right half from six back to twelve.
    const QRect r = box.adjusted(0, 0, -1, -1);
    use(pair->GetColor());
    Canvas.drawChord(r, 90 * 16, 180 * 16);
    use(pair->GetAColor());
    Canvas.drawChord(r, 270 * 16, 180 * 16);
  }
  Canvas.restore();
}

}  // namespace vsk
