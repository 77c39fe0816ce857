/*
 * Paints a unit with an irregular outline in three steps: title bar, optional border, then the
 * children on top. The border's pen and brush settings are restored before the children draw.
 */
#include "instrument/devices/OpticalUnitDrawing.h"

#include <QPainter>
#include <QPolygon>

#include "instrument/model/BDPainting.h"

namespace vsk {

void DrawOpticalUnit(const TContainer& Unit, QPainter& ACanvas, bool IncludeChilds, int32_t xOff,
                     int32_t yOff, TPoint Point1, TPoint Point2) {
  Unit.DrawTitleBar(ACanvas, xOff, yOff);
  if (Unit.ShowBounds()) {
    TRect bounds = Unit.Bounds();
    if (Unit.GetParent() != nullptr) {
      // A unit with a parent is placed by its absolute location plus the offset, a root keeps its
      // bounds as they are. The sums are formed in 64 bits so that they cannot overflow.
      const TPoint abs = Unit.GetLocAbs();
      bounds = bounds.PlacedAt(int64_t{abs.X} + xOff, int64_t{abs.Y} + yOff);
    }
    const bool highlighted = Unit.Highlight();
    ACanvas.save();
    ACanvas.setPen(
        QPen(ToQColor(highlighted ? Unit.BoundsHlColor() : Unit.BoundsColor()), highlighted ? 2 : 1));
    ACanvas.setBrush(Qt::NoBrush);
    const QPolygon outline({QPoint(bounds.Left, bounds.Top), QPoint(Point1.X, Point1.Y),
                            QPoint(Point2.X, Point2.Y), QPoint(bounds.Right, Point2.Y),
                            QPoint(bounds.Right, bounds.Bottom), QPoint(bounds.Left, bounds.Bottom)});
    ACanvas.drawPolygon(outline);
    ACanvas.restore();
  }
  if (IncludeChilds)
    for (const auto& child : Unit.ChildList()) child->Draw(ACanvas, true, xOff, yOff);
}

}  // namespace vsk
