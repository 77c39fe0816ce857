/*
 * Paints the program's controls on a QPainter from style colours and integer geometry: buttons,
 * frames, check boxes, switches, curve symbols and scroll arrows. The functions differ in what
 * they leave on the painter: DrawButton and DrawCollapseBtn put back the tools they change,
 * whereas DrawGroupFrame and DrawSwitch leave their last pen set. The scroll arrows are not drawn
 * afresh each time: InitScrollMaps paints them into shared bitmaps, which the four button getters
 * hand out.
 */
#include "foundation/draw/ControlDrawing.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

#include "foundation/draw/CanvasHelpers.h"
#include "platform/Rounding.h"

namespace vsk {

namespace {

int Round(double v) {
  return RoundToInt32(v);
}

void Polyline(QPainter& canvas, std::initializer_list<QPoint> points) {
  canvas.drawPolyline(QPolygon(QList<QPoint>(points)));
}

}  // namespace

void DrawButton(QPainter& canvas, const QRect& r, bool hot, bool down, const QString& caption, bool arrow,
                TColor color) {
  TCanvasSetts saved;
  PushCanvasSetts(canvas, saved);
  const TStyleColors& style = StyleColors();
  // A `color` of 0 means none was given. Otherwise it fills only the pressed button but colours
  // the border in either state.
  TColor fill, text;
  if (down) {
    fill = color != 0 ? color : style.ButtonPressed;
    text = clBlack;
  } else {
    fill = hot ? style.ButtonHot : style.ButtonNormal;
    text = style.Border;
  }
  SetBrush(canvas, fill);
  SetPen(canvas, color != 0 ? color : text, 1);
  Rectangle(canvas, r);
  // TextOut draws in the pen colour, so the border's pen gives way to the text's before arrow and
  // caption.
  SetPen(canvas, text, 1);
  const TEdges e(r);
  if (arrow) TextOut(canvas, e.L + 2, e.T + 1, down ? QStringLiteral("▲") : QStringLiteral("▼"));
  if (caption == QLatin1String("...")) {
    // The dots are 2 × 2 squares, 3 pixels apart from start to start: they cover cx − 4 to cx + 3
    // and so lie evenly about the centre.
    const int cx = (e.L + e.R) / 2, cy = (e.T + e.B) / 2;
    for (int dx : {-4, -1, 2}) FillRect(canvas, QRect(cx + dx, cy - 1, 2, 2), text);
  } else if (!caption.isEmpty()) {
    TextOut(canvas, e.L + (r.width() - TextWidth(canvas, caption)) / 2, e.T + 1, caption);
  }
  PopCanvasSetts(canvas, saved);
}

void DrawDeleteButton(QPainter& canvas, const QRect& r, bool hot) {
  const TStyleColors& style = StyleColors();
  SetBrush(canvas, hot ? style.ButtonHot : style.ButtonNormal);
  SetPen(canvas, hot ? clBlack : style.Border, 1);
  Rectangle(canvas, r);
  const TEdges e(r);
  SetPen(canvas, hot ? clBlack : style.Border, 2);
  // R and B lie just outside the rectangle, so R − 4 is as far from the right edge as L + 3 is
  // from the left: pixels 3 and 12 in a width of 16.
  canvas.drawLine(e.L + 3, e.T + 3, e.R - 4, e.B - 4);
  canvas.drawLine(e.R - 4, e.T + 3, e.L + 3, e.B - 4);
}

// The frame lies outside r, with cut corners: for a 10 × 10 rectangle at (0, 0) it runs from −2 to
// 11, so a repaint has to cover that margin too. The active state adds a second line between frame
// and button on the left, top and right.
void DrawButtonFrame(QPainter& canvas, const QRect& r, bool active) {
  const TEdges e(r);
  const int L = e.L, T = e.T, R = e.R, B = e.B;
  SetPen(canvas, active ? clBlack : StyleColors().GrayText, 1);
  canvas.setBrush(Qt::NoBrush);
  Polyline(canvas, {{L, T - 2},
                    {R - 1, T - 2},
                    {R + 1, T},
                    {R + 1, B - 1},
                    {R - 1, B + 1},
                    {L, B + 1},
                    {L - 2, B - 1},
                    {L - 2, T},
                    {L, T - 2}});
  if (active)
    Polyline(canvas,
             {{L + 1, B + 1}, {L - 1, B - 1}, {L - 1, T - 1}, {R, T - 1}, {R, B - 1}, {R - 2, B + 1}});
}

void DrawGroupFrame(QPainter& canvas, const QRect& r, const QString& caption, bool highlighted,
                    bool collapsible, bool collapsed) {
  const TStyleColors& style = StyleColors();
  const TColor light = IntermediateColor(clWhite, style.Panel, 0.1);
  const TColor fill = highlighted ? light : style.Panel;
  const TColor other = highlighted ? style.Panel : light;
  const TEdges e(r);
  FillRect(canvas, r, fill);
  // Arrow, caption and body offset are all measured with the bold font, so it stays set until the
  // body is drawn.
  QFont f = canvas.font();
  f.setBold(true);
  canvas.setFont(f);
  int x = e.L;
  if (collapsible) {
    const QFontMetrics fm(canvas.font());
    const int w = fm.horizontalAdvance(QLatin1Char('V')), h = fm.height();
    const int l = e.L + 2, mid = e.T + h / 2;
    SetPen(canvas, clButtonFont(), 3);
    if (collapsed)
      Polyline(canvas, {{l, mid - w / 2}, {l + w / 2, mid}, {l, mid + w / 2}});
    else
      Polyline(canvas, {{l, mid}, {l + w / 2, mid + w / 2}, {l + w, mid}});
    x += fm.height() + 2;
  }
  SetPen(canvas, clButtonFont(), 1);
  TextOut(canvas, x, e.T, caption);
  const int top = e.T + GetClientAreaYOffset(canvas);
  // Collapsed, the body shrinks to a height of 1, which leaves a single line under the caption.
  const int bottom = collapsible && collapsed ? top + 1 : e.B;
  SetBrush(canvas, other);
  Rectangle(canvas, RectFromEdges(e.L, top, e.R, bottom));
  f.setBold(false);
  canvas.setFont(f);
}

void DrawCollapseBtn(QPainter& canvas, const QRect& r, bool pointingRight, bool highlighted) {
  const QPen saved = canvas.pen();
  SetPen(canvas, highlighted ? clWhite : clButtonFont(), std::max(1, saved.width()) * 2);
  const int f = Round(0.4 * std::min(r.width(), r.height()));
  const TEdges e(r);
  const int cx = (e.L + e.R) / 2, cy = (e.T + e.B) / 2;
  if (pointingRight)
    Polyline(canvas, {{cx - f / 2, cy - f}, {cx + f / 2, cy}, {cx - f / 2 - 1, cy + f + 1}});
  else
    Polyline(canvas, {{cx - f, cy - f / 2}, {cx, cy + f / 2}, {cx + f + 1, cy - f / 2 - 1}});
  canvas.setPen(saved);
}

void DrawLockRect(QPainter& canvas, const QRect& r, bool state, TLockStyle lockStyle) {
  FillRect(canvas, r, clBlack);
  const int d = ScreenInset();
  SmoothDraw(canvas, LockStyleImage(lockStyle, state), r.adjusted(d, d, -d, -d));
}

// (x, y) is the centre of the symbol. Brush and font come back afterwards; the pen stays in the
// curve's colour.
void DrawCurveSymbol(QPainter& canvas, int x, int y, int size, TColor color, TCurvePointStyleItem style,
                     const QString& text) {
  const QBrush savedBrush = canvas.brush();
  const QFont savedFont = canvas.font();
  SetBrush(canvas, IntermediateColor(color, clBlack, 0.75));
  SetPen(canvas, color, 1);
  const QRect box(x - size / 2, y - size / 2, size, size);
  switch (style) {
    case cpsSquare:
      Rectangle(canvas, box);
      break;
    case cpsCircle:
      Ellipse(canvas, box);
      break;
    case cpsPlus:
      canvas.drawLine(x - size / 2, y, x + size / 2, y);
      canvas.drawLine(x, y - size / 2, x, y + size / 2);
      break;
    case cpsIndex: {
      QFont f = savedFont;
      f.setPixelSize(std::max(1, Round(0.7 * size)));
      canvas.setFont(f);
      TextOut(canvas, x + size / 2, y + size / 2, text);
      break;
    }
    case cpsLine:
      break;
  }
  canvas.setFont(savedFont);
  canvas.setBrush(savedBrush);
}

// For 24 × 24 pixels s is 12, the border 2, the short leg of the tick 4 and the long one 10. The
// box is square and centred, so the rest of an oblong rectangle is left unpainted.
void DrawCheckBox(QPainter& canvas, const QRect& r, bool checked) {
  const int s = std::min(r.width(), r.height()) / 2;
  const int cx = r.left() + r.width() / 2, cy = r.top() + r.height() / 2;
  const QRect box = RectFromEdges(cx - s, cy - s, cx + s, cy + s);
  const int border = Round(s / 6.0);
  FillRect(canvas, box, clBlack);
  FillRect(canvas, box.adjusted(border, border, -border, -border), checked ? clCheckedGreen : clBlack);
  if (!checked) return;
  const int hx = cx - Round(0.25 * s), hy = cy - Round(0.05 * s);
  const int shortLeg = Round(0.3 * s), longLeg = Round(0.8 * s);
  SetPen(canvas, clWhite, 1);
  // Parallel lines, each one pixel lower, make the tick thick; s = 12 gives four of them.
  for (int k = 0; k <= Round(s / 4.0); ++k)
    Polyline(canvas,
             {{hx - shortLeg, hy + k}, {hx, hy + shortLeg + k}, {hx + longLeg, hy + shortLeg + k - longLeg}});
}

void DrawRadioBtn(QPainter& canvas, TColor backColor, const QRect& r, bool checked) {
  if (r.width() <= 0 || r.height() <= 0) return;
  // Drawn four times enlarged and scaled down smoothly: the canvas has no anti-aliasing.
  QImage big(r.width() * 4, r.height() * 4, QImage::Format_RGB32);
  big.fill(ToQColor(backColor));
  {
    // The enclosing block ends this painter before SmoothDraw reads the image.
    QPainter p(&big);
    const int rad = std::min(big.width(), big.height()) / 2;
    const int pen = Round(rad / 6.0);
    const QPoint c(big.width() / 2, big.height() / 2);
    SetPen(p, clBlack, std::max(1, pen));
    SetBrush(p, checked ? clCheckedGreen : clBlack);
    // The radius leaves a whole pen width free, so the ring is not cut off at the image's edge:
    // rad 40 and pen 7 give radius 33 and an outer edge at 36.5.
    p.drawEllipse(c, rad - pen, rad - pen);
    if (checked) {
      p.setPen(Qt::NoPen);
      SetBrush(p, clWhite);
      p.drawEllipse(c, rad / 3, rad / 3);
    }
  }
  SmoothDraw(canvas, big, r);
}

void DrawSwitch(QPainter& canvas, const QRect& r, bool on, TColor onColor, int gap) {
  const TEdges e(r);
  if (e.B < -100) return;
  const TColor light = IntermediateColor(clWhite, StyleColors().Panel, 0.25);
  const int cy = (e.T + e.B) / 2, cx = (e.L + e.R) / 2;
  auto pen = [&canvas](TColor c, int w) {
    QPen p(ToQColor(c));
    p.setWidth(w);
    p.setCapStyle(Qt::RoundCap);
    canvas.setPen(p);
  };
  // Switches at least as high as wide get a connecting line. `gap` is compared with the height
  // less 10: for height 50 that is 40, so gap 30 gives a bracket open to the left (40 > 36), gap
  // 36 gives nothing (40 < 43.2), and gap 0 or 40 a straight line.
  if (r.height() >= r.width()) {
    pen(light, 2);
    const int inner = (e.B - 5) - (e.T + 5);
    if (gap > 0 && gap < inner) {
      if (inner > 1.2 * gap) Polyline(canvas, {{e.L, e.T}, {cx, e.T}, {cx, e.B - 1}, {e.L, e.B - 1}});
    } else {
      canvas.drawLine(cx, e.T, cx, e.B - 1);
    }
  }
  // Round caps reach half a pen width beyond the ends, 4.5 pixels for width 9, which the inset of
  // 5 takes up.
  const int x0 = e.L + 5, x1 = e.R - 5;
  // Narrowing strokes over each other build the shape from the outside in: a light rim, the black
  // track, then the knob, so their order matters. onColor marks the knob in both states; only its
  // side shows `on`.
  pen(light, 9);
  canvas.drawLine(x0, cy, x1, cy);
  pen(clBlack, 7);
  canvas.drawLine(x0, cy, x1, cy);
  const int kx = on ? x1 : x0;
  pen(light, 5);
  canvas.drawPoint(kx, cy);
  pen(IntermediateColor(onColor, light, 0.8), 3);
  canvas.drawPoint(kx, cy);
  pen(onColor, 1);
  canvas.drawPoint(kx, cy);
}

int DragDrawWidthHeight(const QPainter& canvas) {
  return TextHeight(canvas);
}

void DrawDragDraw(QPainter& canvas, int x, int y) {
  const int s = DragDrawWidthHeight(canvas);
  SmoothDraw(canvas, DragDropBitmap(), QRect(x, y, s, s));
}

// Paints one pattern for all four: i runs across the arrow and j along it, with the tip at j = 2.
// Left takes it as it is, right mirrors j, up swaps the axes and down does both. The colours are
// fixed here, so a style change needs another call.
void InitScrollMaps() {
  const TColor panel = StyleColors().Panel, font = clButtonFont();
  const TColor border = IntermediateColor(panel, clBlack, 0.6);
  const TColor edge = IntermediateColor(font, panel, 0.5);
  const TColor tip = IntermediateColor(font, panel, 0.25);
  QImage& left = ScrollArrowBitmap(saLeft);
  QImage& right = ScrollArrowBitmap(saRight);
  QImage& up = ScrollArrowBitmap(saUp);
  QImage& down = ScrollArrowBitmap(saDown);
  left = QImage(10, 7, QImage::Format_RGB32);
  right = QImage(10, 7, QImage::Format_RGB32);
  up = QImage(7, 10, QImage::Format_RGB32);
  down = QImage(7, 10, QImage::Format_RGB32);
  for (int i = 0; i < 7; ++i) {
    for (int j = 0; j < 10; ++j) {
      TColor c = panel;
      if (i == 0 || i == 6 || j == 0 || j == 9) c = border;
      if ((i == 3 && j >= 3 && j <= 6) || ((i == 2 || i == 4) && j == 4)) c = font;
      if (((i == 1 || i == 5) && j == 4) || ((i == 2 || i == 4) && j == 3)) c = edge;
      if (i == 3 && j == 2) c = tip;
      const QRgb rgb = ToQColor(c).rgb();
      left.setPixel(j, i, rgb);
      right.setPixel(9 - j, i, rgb);
      up.setPixel(i, j, rgb);
      down.setPixel(i, 9 - j, rgb);
    }
  }
}

namespace {
// One null bitmap makes InitScrollMaps build all four, so the getters work without an earlier call
// to it.
const QImage& ScrollButton(TScrollArrow arrow) {
  if (ScrollArrowBitmap(arrow).isNull()) InitScrollMaps();
  return ScrollArrowBitmap(arrow);
}
}  // namespace

const QImage& LeftScrollButton() {
  return ScrollButton(saLeft);
}
const QImage& RightScrollButton() {
  return ScrollButton(saRight);
}
const QImage& UpScrollButton() {
  return ScrollButton(saUp);
}
const QImage& DownScrollButton() {
  return ScrollButton(saDown);
}

}  // namespace vsk
