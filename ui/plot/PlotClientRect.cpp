/*
 * Keeps an element's rectangle and double-click handler, and prepares bitmaps that match the
 * rectangle in size.
 */
#include "ui/plot/PlotClientRect.h"

#include <algorithm>

#include "foundation/draw/CanvasHelpers.h"

namespace vsk {

TPlotClientRect::TPlotClientRect(const TPlotRect& ADrawRect) : FDrawRect(ADrawRect) {}

bool TPlotClientRect::ProcessDblClick() {
  if (!FOnDblClick) return false;
  FOnDblClick(this);
  return true;
}

void TPlotClientRect::ResizeMap(QImage& Bitmap) const {
  // A negative width or height counts as 0, which gives a null image.
  const int w = std::max(0, FDrawRect.Width()), h = std::max(0, FDrawRect.Height());
  if (Bitmap.width() != w || Bitmap.height() != h || Bitmap.format() != QImage::Format_RGB32)
    Bitmap = QImage(w, h, QImage::Format_RGB32);
  Bitmap.fill(ToQColor(StyleColors().Panel));
}

}  // namespace vsk
