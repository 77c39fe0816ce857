// The image viewer's section tool and the marks it paints over the pictures: the section band
// with its end letters, and the cross-hair of the read-out.
#include <QPainter>

#include <cmath>

#include "ui/image/gui/ImageViewer.h"

namespace vsk {

namespace {

const QColor kSectionOrange(255, 86, 22);

}  // namespace

// Places a horizontal start line in the first representation that is not minimized, on press and
// release alike. A picture 503 pixels wide has fifth = 100, so the ends lie 100 and 400 pixels
// from its left edge. With every representation minimized, X1, Y1 and X2 stay as they were.
void TImageViewer::SectionClick(bool ButtonDown) {
  FHasSection = ButtonDown;
  // A pending rescale comes first because the line is placed from PictureRect.
  if (FNeedsRescale) Scale();
  int32_t found = -1;
  for (int32_t i = 0; i < NumRepresentations() && found < 0; ++i)
    if (!GetRespresentation(i)->Minimized()) found = i;
  TSectionData& s = FSectionData;
  if (TRepresentation* rep = GetRespresentation(found)) {
    // Across the middle, from a fifth to four fifths of the width.
    const TRepRect pic = rep->PictureRect();
    const int32_t fifth = pic.Width() / 5;
    s.X1 = rep->ScreenTo_uX(pic.Left + fifth);
    s.Y1 = rep->ScreenTo_uY(pic.Top + pic.Height() / 2);
    s.X2 = rep->ScreenTo_uX(pic.Left + fifth * 4);
  }
  s.Y2 = s.Y1;
  s.Update();
  FView->update();
  if (TRepresentation* rep = GetRespresentation(found)) ReportSection(*rep, found);
}

void TImageViewer::PaintSection(QPainter& vp, TRepresentation& rep, int32_t index) {
  const TSectionData& s = FSectionData;
  const double W = s.Width;
  const auto at = [&rep](double x, double y) { return QPointF(rep.uXToViewport(x), rep.uYToViewport(y)); };
  // (-EY, EX) is perpendicular to (EX, EY), so Width is applied to each side: with EX = 1, EY = 0
  // and W = 3 the edges lie at Y1 + 3 and Y1 - 3.
  const QPointF e1a = at(s.X1 - s.EY * W, s.Y1 + s.EX * W), e1b = at(s.X2 - s.EY * W, s.Y2 + s.EX * W);
  const QPointF e2a = at(s.X1 + s.EY * W, s.Y1 - s.EX * W), e2b = at(s.X2 + s.EY * W, s.Y2 - s.EX * W);
  QPointF u = e1b - e1a;
  const double len = std::hypot(u.x(), u.y());
  // When both ends fall on one viewport point, u stays zero, which avoids dividing by zero.
  if (len > 0) u /= len;
  const QPointF out1(-5 * u.y(), 5 * u.x()), out2(5 * u.y(), -5 * u.x());
  // Two long edges, then two end strokes that reach 5 viewport pixels past them.
  const QLineF lines[] = {{e1a, e1b}, {e2a, e2b}, {e2a + out2, e1a + out1}, {e2b + out2, e1b + out1}};
  const int32_t v = &rep == FOnSectionRep ? 3 : 1;
  vp.save();
  // The black pen is 2 wider, leaving a one-pixel rim around the coloured line.
  vp.setPen(QPen(Qt::black, v + 2));
  vp.drawLines(lines, 4);
  vp.setPen(QPen(rep.GetDrawType() == dtGray ? kSectionOrange : QColor(Qt::white), v));
  vp.drawLines(lines, 4);
  if (index == FActiveRep) {
    // "A" before the start, "B" beyond the end.
    const QPointF a = at(s.X1, s.Y1) - u * FTH, b = at(s.X2, s.Y2) + u * FTH;
    vp.setFont(FView->font());
    const QFontMetrics fm(vp.font());
    for (const auto& [pt, text] : {std::pair{a, QString("A")}, std::pair{b, QString("B")}}) {
      QRectF box(0, 0, fm.horizontalAdvance(text) + 2, fm.height());
      box.moveCenter(pt);
      vp.fillRect(box, Qt::black);
      vp.setPen(Qt::white);
      vp.drawText(box, Qt::AlignCenter, text);
    }
  }
  vp.restore();
}

void TImageViewer::PaintCrossHair(QPainter& p, TRepresentation& rep) {
  const TRepRect pic = rep.PictureRect();
  const int32_t x = rep.XToScreen(FDataX), y = rep.YToScreen(FDataY);
  p.save();
  // QRect counts its bottom-right corner as inside, hence the - 1.
  p.setClipRect(QRect(QPoint(pic.Left, pic.Top), QPoint(pic.Right - 1, pic.Bottom - 1)));
  // Both black lines precede both coloured ones, so no black outline cuts a coloured line at the
  // crossing.
  for (int pass = 0; pass < 2; ++pass) {
    p.setPen(pass == 0 ? QPen(Qt::black, 3) : QPen(FNailed ? kSectionOrange : QColor(Qt::white), 1));
    p.drawLine(pic.Left, y, pic.Right, y);
    p.drawLine(x, pic.Top, x, pic.Bottom);
  }
  p.restore();
}

}  // namespace vsk
