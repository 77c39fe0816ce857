// The painting of the overview map: frame, axes and labels, the entry images of the overlay and
// scan layers blended into one picture, the veil under the current measurement, selections with
// their labels and out-of-view arrows, stage range, camera field, scale bar, ruler and
// cross-hair. Painting also records the hit areas the mouse handling tests.

#include <QAction>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/draw/ImageFile.h"
#include "foundation/gui/SaveFileDialog.h"
#include "overview/OverviewLog.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/ObjectEntry.h"
#include "overview/gui/OverviewMenu.h"
#include "overview/gui/OverviewPanel.h"
#include "platform/Rounding.h"

namespace vsk {

using overview::TBitmapEntry;
using overview::TCameraEntry;
using overview::TMeasEntry;
using overview::TObjectEntry;

// An optional hook that stands in for the file dialog in SaveViewAsImageEvent. It is static, so
// one setting serves every panel; an answer of nullopt or an empty name ends the save without
// writing.
std::function<std::optional<std::string>()> TOverviewPanel::OnSaveImageDialog;

namespace {

constexpr QRgb kBlack = 0xff000000, kWhite = 0xffffffff, kRed = 0xffff0000, kBlue = 0xff0000ff,
               kYellow = 0xffffff00, kFuchsia = 0xffff00ff;
// Pixels no painting of a layer touched.
constexpr uint32_t kBackgroundMarker = 0x40000000;
// Beyond this width an entry's target is clipped by hand: the blitter's numbers would overflow.
constexpr int kDeepZoomWidth = 30000;

// A rectangle by its edges, right and bottom outside it, as the hit areas are given.
QRect Edges(int L, int T, int R, int B) {
  // QRect::right() and bottom() name the last pixel inside, one less than the edge meant here.
  // Edges(10, 10, 20, 20) covers pixels 10 to 19, and adjacent rectangles can share an edge value
  // without overlapping.
  return QRect(L, T, R - L, B - T);
}

// The outline of an edge rectangle: its first and last columns and rows.
void Outline(QPainter& C, const QRect& R) {
  // drawRect with a one-pixel pen covers one column and one row more than the size it is given,
  // hence the minus one below. An empty or inverted rectangle has no outline and is dropped here.
  if (R.width() <= 0 || R.height() <= 0) return;
  C.drawRect(QRect(R.left(), R.top(), R.width() - 1, R.height() - 1));
}

// Flat caps end a wide stroke exactly at its end points and mitred joins keep rectangle corners
// square, so strokes of different widths can be laid over one another as rims.
QPen Pen(QRgb Colour, int Width = 1) {
  QPen p{QColor::fromRgb(Colour)};
  p.setWidth(Width);
  p.setCapStyle(Qt::FlatCap);
  p.setJoinStyle(Qt::MiterJoin);
  return p;
}

// Metres as micrometres with three decimals in the user's locale.
QString NumberUm(double Metres, int Decimals = 3) {
  // The coordinates of the map are metres, so 1.5e-6 becomes 1.500 in a locale with a decimal
  // point. The decimals are fixed, so trailing zeros stay.
  return QLocale().toString(Metres * 1e6, 'f', Decimals);
}
QString FormatUm(double Metres) {
  return NumberUm(Metres) + QStringLiteral(" µm");
}

enum TTextTurn { ttNone, ttLeft, ttRight };

// Text with its cell's top-left at P, turned a quarter counter-clockwise (ttLeft) or clockwise
// (ttRight) about P; on Ground unless that is transparent.
void TextOut(QPainter& C, QPoint P, const QString& Text, QColor Fore, QColor Ground = Qt::transparent,
             TTextTurn Turn = ttNone) {
  // The cell is laid out unturned and the painter is turned about P. With ttLeft the text climbs
  // from P and its cell lies to the right of P; with ttRight it runs down from P and the cell lies
  // to the left. Callers must therefore pass the lower left corner for ttLeft and the upper right
  // corner for ttRight.
  const QFontMetrics fm(C.font());
  C.save();
  C.translate(P);
  if (Turn == ttLeft) C.rotate(-90);
  if (Turn == ttRight) C.rotate(90);
  const QRect cell(0, 0, fm.horizontalAdvance(Text), fm.height());
  if (Ground.alpha() != 0) C.fillRect(cell, Ground);
  C.setPen(Fore);
  // drawText takes the baseline, so the ascent is added to bring the top of the cell to P.
  C.drawText(QPoint(0, fm.ascent()), Text);
  C.restore();
}

int TextWidth(const QPainter& C, const QString& Text) {
  return QFontMetrics(C.font()).horizontalAdvance(Text);
}

// The comparisons include the edges, so a rectangle of no size, as a point selection or a line
// has, still counts when it lies in or on the other one.
bool Reaches(const TMapRect& A, const TMapRect& B) {
  return A.Left <= B.Right && A.Right >= B.Left && A.Top <= B.Bottom && A.Bottom >= B.Top;
}

bool Contains(const TMapRect& R, float X, float Y) {
  return X >= R.Left && X <= R.Right && Y >= R.Top && Y <= R.Bottom;
}

}  // namespace

// The canvas-pixel frame of one painting pass.
struct TPassMapping {
  // SX and SY are pixels per metre and the view's top-left corner becomes pixel (0, 0). With
  // View.Left = 0 and 500 pixels for 100 µm, SX is 5e6 and x = 20e-6 lands on pixel 100. The
  // results are positions in the layer image, not in the panel.
  TMapRect View;
  double SX = 0, SY = 0;
  int X(double x) const { return RoundToInt32(SX * (x - View.Left)); }
  int Y(double y) const { return RoundToInt32(SY * (y - View.Top)); }
  QRect Rect(const TMapRect& R) const { return Edges(X(R.Left), Y(R.Top), X(R.Right), Y(R.Bottom)); }
};

// One pass fixes the text row height, fits the map area and the view to each other, then draws the
// axes, the map, the overlay label, the cut line and the colour scale. The steps depend on one
// another through FMap and the members they set, so their order matters.
void TOverviewPanel::MainDrawEvent(QPainter& Canvas, const QRect& ClientRect) {
  // During a drag the stored picture replaces the whole pass. Nothing is recalculated, so the hit
  // areas stay those of the last full painting.
  if (IsDragging && !FDragBackBitmap.isNull()) {
    Canvas.drawImage(0, 0, FDragBackBitmap);
    return;
  }
  Canvas.fillRect(ClientRect, palette().window());
  if (FMap->OverviewMode() != omDisplay) return;
  Canvas.setFont(LabelFont);
  // TH is the height of one text row with some air, 18 for a font 15 pixels high. The strip below,
  // the frame margins, the tick lengths and the label hit areas are measured in it, so it must be
  // set first.
  TH = RoundToInt32(1.2 * QFontMetrics(LabelFont).height());
  if (ClientRect.width() <= 0 || ClientRect.height() <= 0) return;

  // The lowest three text rows are kept for the colour scale. The added ones turn the inclusive
  // bottom() and right() into outer edges.
  const QRect scaleRect = Edges(ClientRect.left(), ClientRect.bottom() + 1 - 3 * TH, ClientRect.right() + 1,
                                ClientRect.bottom() + 1);
  QRect area = ClientRect;
  area.setHeight(std::max(area.height() - 3 * TH, 0));
  // The largest area of the wanted proportions is cut from what is left above the strip, kept at
  // the top left. With 900 x 600 pixels and an aspect of 1 it becomes 600 x 600. An aspect of zero
  // or less counts as 1.
  const double aspect = FMap->ViewAspect() > 0 ? FMap->ViewAspect() : 1;
  if (area.width() > area.height() * aspect)
    area.setWidth(RoundToInt32(area.height() * aspect));
  else
    area.setHeight(RoundToInt32(area.width() / aspect));
  // The view is only ever enlarged to the aspect, never cropped, so what was visible stays
  // visible: 100 x 50 µm at an aspect of 1 becomes 100 x 100 µm.
  TMapRect view = FMap->ViewRect();
  if (view.Height() * aspect > view.Width())
    view.SetWidth(float(view.Height() * aspect));
  else
    view.SetHeight(float(view.Width() / aspect));
  // The adjusted view has to be stored before painting, since the axes, labels and layers below
  // read it back from FMap.
  FMap->AssignViewRect(view);

  // Stored before PaintAxisToCanvas shrinks the area to the map itself, so it includes the
  // margins; RenderViewImage takes its picture size from it.
  FMap->ActualClientRect = area;
  // Cleared before the layers are painted: PaintToCanvas sets it on meeting a visible overlay
  // entry, and DrawOverlayMarker reads it afterwards to decide whether the strength label appears.
  FOverlayVisible = false;
  // The area is passed by reference and comes back as the inner map rectangle, which is what the
  // layers and cut lines below are placed in.
  PaintAxisToCanvas(Canvas, area);
  if (area.width() <= 0 || area.height() <= 0) return;
  DrawOverView(Canvas, area, true);
  DrawOverlayMarker(Canvas);

  // Direction 1 marks the cut by a horizontal line, direction 2 by a vertical one. The cut is a
  // fraction of the map's side: 0.25 of a map 400 pixels high lies 100 pixels below its top. A
  // white line next to the red one keeps it visible on red or dark images.
  const int32_t dir = FMap->ImageScanDirection();
  if (dir == 1) {
    const int y = area.top() + RoundToInt32(area.height() * double(FMap->XZCut));
    Canvas.setPen(Pen(kRed));
    Canvas.drawLine(area.left(), y, area.right(), y);
    Canvas.setPen(Pen(kWhite));
    Canvas.drawLine(area.left(), y + 1, area.right(), y + 1);
  } else if (dir == 2) {
    const int x = area.left() + RoundToInt32(area.width() * double(FMap->YZCut));
    Canvas.setPen(Pen(kRed));
    Canvas.drawLine(x, area.top(), x, area.bottom());
    Canvas.setPen(Pen(kWhite));
    Canvas.drawLine(x + 1, area.top(), x + 1, area.bottom());
  }
  DrawScalebars(Canvas, scaleRect);
}

// ARect goes in as the outer area and comes out as the map inside a margin of one text row on each
// side. The four edit labels are drawn around the map, and their hit areas are recorded in panel
// coordinates for the mouse handling.
void TOverviewPanel::PaintAxisToCanvas(QPainter& Canvas, QRect& ARect) {
  TH = RoundToInt32(1.2 * QFontMetrics(Canvas.font()).height());
  const QRect r = ARect;
  Canvas.fillRect(r, palette().window());
  const QRect o = Edges(r.left() + TH, r.top() + TH, r.right() + 1 - TH, r.bottom() + 1 - TH);
  // DrawAxis and CalcAxisIncrement read the map rectangle from FMap, so it must be set before the
  // axes are drawn.
  FMap->OverviewRect = o;
  Canvas.setPen(palette().color(QPalette::Dark));
  Canvas.setBrush(Qt::NoBrush);
  // The frame lies one pixel outside the map on all sides, so the map picture painted later does
  // not cover it.
  Canvas.drawRect(QRect(o.left() - 1, o.top() - 1, o.width() + 1, o.height() + 1));
  DrawXAxis(Canvas);
  DrawYAxis(Canvas);

  const QColor ground = palette().color(QPalette::Base), text = palette().color(QPalette::Text);
  const TMapRect& v = FMap->ViewRect();
  const int oRight = o.left() + o.width(), oBottom = o.top() + o.height();
  QString s = FormatUm(v.Left);
  int w = TextWidth(Canvas, s);
  TextOut(Canvas, {r.left() + TH + 2, r.top() + 2}, s, text, ground);
  LeftRect = Edges(r.left() + TH + 2, r.top() + 2, r.left() + TH + w + 2, r.top() + TH + 2);
  s = FormatUm(v.Top);
  w = TextWidth(Canvas, s);
  // Text turned left climbs from its anchor, so the anchor is moved down by the text width; the
  // label then starts at the same height as the top of TopRect.
  TextOut(Canvas, {r.left() + 2, r.top() + TH + 2 + w}, s, text, ground, ttLeft);
  TopRect = Edges(r.left() + 2, r.top() + TH + 2, r.left() + TH + 2, r.top() + TH + 2 + w);
  s = QStringLiteral("Width = ") + FormatUm(v.Width());
  w = TextWidth(Canvas, s);
  const int wx = o.width() / 2 + o.left() - w / 2 + 2;
  TextOut(Canvas, {wx, oBottom + 2}, s, text, ground);
  WidthRect = Edges(wx, oBottom + 2, o.width() / 2 + o.left() + w / 2 + 2, oBottom + TH + 2);
  s = QStringLiteral("Height = ") + FormatUm(v.Height());
  w = TextWidth(Canvas, s);
  const int hy = o.height() / 2 + o.top() - w / 2 + 2;
  // Text turned right extends to the left of its anchor. The anchor therefore sits one row further
  // out, and the hit area spans from oRight + 2 to oRight + TH + 2.
  TextOut(Canvas, {oRight + TH + 2, hy}, s, text, ground, ttRight);
  HeightRect = Edges(oRight + 2, hy, oRight + TH + 2, o.height() / 2 + o.top() + w / 2 + 2);
  // Hands the map rectangle back; MainDrawEvent goes on with it as its drawing area.
  ARect = o;
}

void TOverviewPanel::DrawXAxis(QPainter& Canvas) {
  DrawAxis(Canvas, true);
}
void TOverviewPanel::DrawYAxis(QPainter& Canvas) {
  DrawAxis(Canvas, false);
}

// Draws the ticks of one axis on both sides of the map, and its letter. The increment is a member
// taken by reference, so it survives between paintings: it is kept while it gives 10 to 100 ticks
// and chosen anew outside that range, which keeps the ticks steady during small zoom steps.
void TOverviewPanel::DrawAxis(QPainter& Canvas, bool X) {
  const QRect& o = FMap->OverviewRect;
  const TMapRect& v = FMap->ViewRect();
  const double range = X ? v.Width() : v.Height(), start = X ? v.Left : v.Top;
  const int pixels = X ? o.width() : o.height(), first = X ? o.left() : o.top();
  float& inc = X ? XIncrement : YIncrement;
  // Metres in single precision: a view of exactly 10 or 100 ticks must not count 100.00001.
  const double ticks = inc == 0 ? 0 : range / inc;
  if (inc == 0 || ticks < 10 * (1 - 1e-5) || ticks > 100 * (1 + 1e-5)) inc = CalcAxisIncrement(float(range));
  Canvas.setPen(palette().color(QPalette::Dark));
  // Ticks lie on multiples of the increment, not at the view's edge. Rounding to the nearest
  // multiple may start before the view: with start 7 and increment 5 the first value is 5, which
  // the pixel test below skips, and 10 is the first one drawn.
  const double c0 = std::nearbyint(start / inc) * double(inc);
  // The count bounds the loop where a tiny increment stops adding up in floating point.
  for (int k = 0; k <= 2000; ++k) {
    // Each position is computed from k instead of by repeated addition, so rounding errors do not
    // pile up along the axis.
    const double c = c0 + k * double(inc);
    if (c > start + range) break;
    const int p = first + (range == 0 ? 0 : RoundToInt32(pixels / range * (c - start)));
    if (p < first || p > first + pixels) continue;
    if (X) {
      Canvas.drawLine(p, o.top() - 1, p, o.top() - TH / 2);
      Canvas.drawLine(p, o.top() + o.height() + 1, p, o.top() + o.height() + TH / 2);
    } else {
      Canvas.drawLine(o.left() - 1, p, o.left() - TH / 2, p);
      Canvas.drawLine(o.left() + o.width() + 1, p, o.left() + o.width() + TH / 2, p);
    }
  }
  const QString letter = X ? QStringLiteral("X") : QStringLiteral("Y");
  const int w = TextWidth(Canvas, letter);
  const QPoint at = X ? QPoint(o.left() + o.width() / 2 - w, o.top() - TH)
                      : QPoint(o.left() - 2 * w, o.top() + o.height() / 2 - w);
  TextOut(Canvas, at, letter, palette().color(QPalette::ButtonText));
}

// Picks a round tick distance in metres, near a tenth of the range. For 200 µm, a is 2e-5, three
// steps of the exponent to 6 give v = 20, the closest table value is 10, and the result is 10 µm.
float TOverviewPanel::CalcAxisIncrement(float Range) const {
  static constexpr std::array<float, 11> N{1, 5, 10, 50, 100, 200, 300, 400, 500, 1000, 1500};
  const float a = std::fabs(Range) / 10;
  // A view without size or a range that is zero or not finite gets 1. The answer must not be zero
  // because DrawAxis divides by it, and the exponent loop below would not end for a = 0.
  if (!std::isfinite(a) || FMap->ViewRect().IsEmpty() || a == 0) return 1.0f;
  // The exponent moves in threes until the value lies from 10 up to 1000, the span the table is
  // made for.
  int e = 0;
  while (a * std::pow(10.0, e) < 10) e += 3;
  while (a * std::pow(10.0, e) >= 1000) e -= 3;
  const double scale = std::pow(10.0, e), v = a * scale;
  size_t i = 0;
  // The strict comparison leaves a tie with the smaller step: a value of 30 is equally far from 10
  // and 50 and takes 10.
  for (size_t j = 1; j < N.size(); ++j)
    if (std::fabs(N[j] - v) < std::fabs(N[i] - v)) i = j;
  // Coarser steps are taken while neighbouring ticks would be less than 10 pixels apart. For 200
  // µm on 100 pixels a step of 10 µm gives 5 pixels, so 50 µm with 25 pixels is used. The
  // horizontal scale serves both axes here.
  const double perMetre = double(FMap->OverviewRect.width()) / FMap->ViewRect().Width();
  while (i + 1 < N.size() && std::abs(RoundToInt32(perMetre * N[i] / scale)) < 10) ++i;
  return float(N[i] / scale);
}

// Overlay entries and scan entries are painted into separate images of the map's size and then
// blended pixel by pixel. Ruler and cross-hair go straight onto the canvas afterwards, so the
// blend cannot change their colours.
void TOverviewPanel::DrawOverView(QPainter& Canvas, const QRect& ARect, bool SetClickRects) {
  const int W = ARect.width(), H = ARect.height();
  if (W <= 0 || H <= 0) return;
  QImage overlay(W, H, QImage::Format_ARGB32_Premultiplied), scan(W, H, QImage::Format_ARGB32_Premultiplied);
  // The marker value tells an untouched pixel from one painted black. Its colour bits are zero, so
  // partly transparent drawing on top of it mixes with black.
  overlay.fill(kBackgroundMarker);
  scan.fill(kBackgroundMarker);
  {
    QPainter p(&overlay);
    p.setFont(Canvas.font());
    PaintToCanvas(p, {W, H}, TDrawItems{diOverlayImages}, SetClickRects);
  }
  {
    QPainter p(&scan);
    p.setFont(Canvas.font());
    PaintToCanvas(p, {W, H}, TDrawItems{diScanImages}, SetClickRects);
  }
  // One table for every pair of channel values: Round(overlay x (1 - a) + scan) saturated.
  const double keep = 1 - std::clamp<uint32_t>(FOverlay, 0, 255) / 255.0;
  // The 65536 products are kept between paintings and rebuilt when the strength changes. The
  // initial -1 lies outside the range of keep, so the first call always fills the table. Each
  // thread has its own copy, so no lock is needed.
  static thread_local std::array<uint8_t, 256 * 256> table;
  static thread_local double tableKeep = -1;
  if (tableKeep != keep) {
    for (int o = 0; o < 256; ++o)
      for (int s = 0; s < 256; ++s)
        table[size_t(o * 256 + s)] = uint8_t(std::clamp(RoundToInt32(o * keep + s), 0, 255));
    tableKeep = keep;
  }
  for (int y = 0; y < H; ++y) {
    auto* ov = reinterpret_cast<uint32_t*>(overlay.scanLine(y));
    const auto* sc = reinterpret_cast<const uint32_t*>(scan.constScanLine(y));
    for (int x = 0; x < W; ++x) {
      // Where no scan was painted the pixel adds nothing, and the faded overlay shows alone.
      const uint32_t s = sc[x] == kBackgroundMarker ? 0 : sc[x];
      const uint32_t o = ov[x];
      if (o == kBackgroundMarker) {
        ov[x] = 0xff000000u | (s & 0xffffffu);
        continue;
      }
      const uint32_t r = table[((o >> 16) & 0xff) * 256 + ((s >> 16) & 0xff)];
      const uint32_t g = table[((o >> 8) & 0xff) * 256 + ((s >> 8) & 0xff)];
      const uint32_t b = table[(o & 0xff) * 256 + (s & 0xff)];
      // The sum is written back into the overlay image as an opaque pixel, so the final drawImage
      // replaces what the canvas held.
      ov[x] = 0xff000000u | (r << 16) | (g << 8) | b;
    }
  }
  Canvas.drawImage(ARect.topLeft(), overlay);

  const QRect& O = FMap->OverviewRect;
  const TMapRect& v = FMap->ViewRect();
  if (FShowLineal && ARect.contains(FCurCoord)) {
    Canvas.setPen(Pen(kWhite, 2));
    Canvas.drawLine(FStartMouse, FCurCoord);
    try {
      // The inverse of the layer mapping: pixels from the map's left edge times metres per pixel,
      // plus the view's left edge. A map without width gives 0 instead of a division by zero.
      const double x =
          O.width() == 0 ? 0 : v.Left + double(v.Width()) / O.width() * (FCurCoord.x() - O.left());
      const double y =
          O.height() == 0 ? 0 : v.Top + double(v.Height()) / O.height() * (FCurCoord.y() - O.top());
      // The length is measured in metres between the stored start position and the pointer, not in
      // pixels, so it holds even if the two axes are scaled differently.
      const double length = std::hypot(FStartReal.Left - x, FStartReal.Top - y);
      // Screen rows grow downwards, so the sign is turned to get the usual counter-clockwise
      // angle. Dragging 100 pixels right and 100 down gives -45.
      int angle = RoundToInt32(
          -std::atan2(double(FCurCoord.y() - FStartMouse.y()), double(FCurCoord.x() - FStartMouse.x())) *
          180 / M_PI);
      // A half turn keeps the label from standing on its head: a line at 135 degrees is labelled
      // at -45, along the same direction.
      if (angle > 90) angle -= 180;
      if (angle < -90) angle += 180;
      const QPoint mid((FStartMouse.x() + FCurCoord.x()) / 2, (FStartMouse.y() + FCurCoord.y()) / 2);
      const QString s = FormatUm(length);
      const QFontMetrics fm(Canvas.font());
      Canvas.save();
      Canvas.translate(mid);
      // The system turns counter-clockwise for positive angles, Qt clockwise.
      Canvas.rotate(-angle);
      Canvas.fillRect(QRect(0, 0, fm.horizontalAdvance(s), fm.height()), palette().window());
      Canvas.setPen(Qt::white);
      Canvas.drawText(QPoint(0, fm.ascent()), s);
      Canvas.restore();
    } catch (const std::exception&) {
      // The ruler's label is a help only; the map stands without it.
    }
    Canvas.setPen(Pen(kWhite, 1));
  }
  if (FShowCoords && ARect.contains(FCurCoord)) {
    Canvas.save();
    // Exclusive-or keeps the cross-hair visible on any ground: the blue pen shows blue on black
    // and yellow on white. The lines run one text row beyond the map into the axis margins.
    Canvas.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    Canvas.setPen(Pen(kBlue));
    Canvas.drawLine(ARect.left() - TH, FCurCoord.y(), ARect.left() + W + TH, FCurCoord.y());
    Canvas.drawLine(FCurCoord.x(), ARect.top() - TH, FCurCoord.x(), ARect.top() + H + TH);
    Canvas.restore();
    const double x = O.width() == 0 ? 0 : v.Left + double(v.Width()) / O.width() * (FCurCoord.x() - O.left());
    const double y =
        O.height() == 0 ? 0 : v.Top + double(v.Height()) / O.height() * (FCurCoord.y() - O.top());
    const QColor ground = palette().color(QPalette::Window), text = palette().color(QPalette::Text);
    QString s = FormatUm(x);
    TextOut(Canvas, {FCurCoord.x() - TextWidth(Canvas, s) / 2, ARect.top()}, s, text, ground);
    s = FormatUm(y);
    // Turned right, the text's cell extends leftwards from its anchor, so anchoring at the last
    // column keeps the label inside the map.
    TextOut(Canvas, {ARect.left() + W - 1, FCurCoord.y() - TextWidth(Canvas, s) / 2}, s, text, ground,
            ttRight);
  }
}

// Paints one layer, in the layer's own pixels. Items chooses which entries are drawn; the
// selections, the stage range, the camera field and the scale bar belong to the scan pass. The
// result tells whether an entry with a bitmap was drawn.
bool TOverviewPanel::PaintToCanvas(QPainter& Canvas, QSize Size, TDrawItems Items, bool SetClickRects) {
  const TMapRect view = FMap->ViewRect();
  // A view without extent gets a scale of zero, so positions collapse to pixel 0 instead of
  // dividing by zero.
  TPassMapping m{view, view.Width() == 0 ? 0 : Size.width() / double(view.Width()),
                 view.Height() == 0 ? 0 : Size.height() / double(view.Height())};
  // Added to layer positions to obtain panel coordinates, the ones the mouse handling works in.
  const QPoint origin = FMap->OverviewRect.topLeft();
  const bool scanPass = Items.Contains(diScanImages);
  const bool borders = FMenuShowBorders != nullptr && FMenuShowBorders->isChecked();
  bool painted = false;

  // The overlay layer starts out black. The scan layer is left as it came, so that DrawOverView
  // can still recognise its untouched pixels.
  if (Items != TDrawItems{diScanImages})
    Canvas.fillRect(QRect(0, 0, Size.width() + 1, Size.height() + 1), Qt::black);

  // Draws one entry in one of three forms: its picture, a point mark if it shrinks to a single
  // pixel, or just a border if it has an extent but no picture.
  auto drawEntry = [&](TObjectEntry* e, bool Selected) {
    const auto* be = dynamic_cast<const TBitmapEntry*>(e);
    if (be != nullptr && be->GetIsOverlay()) {
      if (!Items.Contains(diOverlayImages)) return;
      FOverlayVisible = true;
    } else if (!scanPass) {
      return;
    }
    const TMapRect r = e->GetObjectRect();
    int l = m.X(r.Left), t = m.Y(r.Top), rr = m.X(r.Right), b = m.Y(r.Bottom);
    // An entry that collapses to nothing in one direction, such as an image seen edge-on, is
    // widened to two pixels so it stays visible. If both sides collapse it is left alone and
    // handled as a point further down.
    if (rr == l && b > t) rr = l + 2;
    if (b == t && rr > l) b = t + 2;
    const QImage* bmp = e->GetFullBitmap();
    if (bmp != nullptr && !bmp->isNull() && !r.IsEmpty()) {
      painted = true;
      const QRect p = Edges(l, t, rr, b);
      if (p.width() < kDeepZoomWidth) {
        Canvas.drawImage(p, *bmp);
      } else {
        // Only the part inside the canvas is drawn, each pixel from the nearest source pixel:
        // the blitter's own arithmetic loses the place at such scales.
        const QRect clip = p.intersected(QRect(QPoint(0, 0), Size));
        if (!clip.isEmpty() && p.height() > 0) {
          const QImage src =
              bmp->format() == QImage::Format_RGB32 || bmp->format() == QImage::Format_ARGB32_Premultiplied
                  ? *bmp
                  : bmp->convertToFormat(QImage::Format_ARGB32_Premultiplied);
          QImage tile(clip.size(), QImage::Format_ARGB32_Premultiplied);
          // The products need 64 bits: a position of several million pixels times a bitmap width
          // of 1000 no longer fits into 32. For a target 60000 wide and a bitmap of 512 columns,
          // target column 30000 reads source column 256.
          const int64_t bw = src.width(), bh = src.height(), pw = p.width(), ph = p.height();
          for (int y = 0; y < clip.height(); ++y) {
            const int64_t sy = std::clamp<int64_t>((int64_t(clip.top() + y - p.top()) * bh) / ph, 0, bh - 1);
            const auto* in = reinterpret_cast<const uint32_t*>(src.constScanLine(int(sy)));
            auto* out = reinterpret_cast<uint32_t*>(tile.scanLine(y));
            for (int x = 0; x < clip.width(); ++x) {
              const int64_t sx =
                  std::clamp<int64_t>((int64_t(clip.left() + x - p.left()) * bw) / pw, 0, bw - 1);
              // The top byte of an RGB32 pixel carries no defined alpha, so it is forced to opaque
              // before the value enters an image that does use alpha.
              out[x] = src.format() == QImage::Format_RGB32 ? (in[sx] | 0xff000000u) : in[sx];
            }
          }
          Canvas.drawImage(clip.topLeft(), tile);
        }
      }
      if (borders) {
        Canvas.setPen(Pen(Selected ? kMarkerOrange : kWhite));
        Canvas.setBrush(Qt::NoBrush);
        // Enlarged by one pixel on each side, so the border surrounds the picture and hides none
        // of its pixels.
        Outline(Canvas, Edges(l - 1, t - 1, rr + 1, b + 1));
      }
      return;
    }
    if (l == rr && t == b) {
      const QRgb outer = Selected ? kMarkerOrange : kBlack, inner = Selected ? kBlack : kWhite;
      const int f = Selected ? 10 : 5;
      // Point entries are drawn as a circle 0.3 µm wide once that is large enough to see. At 40
      // pixels per µm the width is 12 and d is 6; below a d of 5 a cross of fixed size is drawn
      // instead.
      const int d = RoundToInt32(m.SX * 3e-7) / 2;
      Canvas.setBrush(Qt::NoBrush);
      if (d < 5) {
        Canvas.setPen(Pen(outer, 3));
        Canvas.drawLine(l, t - f, l, t + f + 1);
        Canvas.drawLine(l - f, t, l + f + 1, t);
        Canvas.setPen(Pen(inner, 1));
        Canvas.drawLine(l, t - f, l, t + f);
        Canvas.drawLine(l - f + 1, t, l + f + 1, t);
      } else {
        Canvas.setPen(Pen(outer, 3));
        Canvas.drawEllipse(QRect(l - d, t - d, 2 * d, 2 * d));
        Canvas.setPen(Pen(inner, 1));
        Canvas.drawEllipse(QRect(l - d, t - d, 2 * d, 2 * d));
      }
      return;
    }
    if (borders) {
      Canvas.setPen(Pen(Selected ? kMarkerOrange : kWhite));
      Canvas.setBrush(Qt::NoBrush);
      Outline(Canvas, Edges(l - 1, t - 1, rr + 1, b + 1));
    }
  };
  // The selected entry is left out of the loop and drawn last, so its neighbours in the
  // measurement cannot cover it. Disabled entries and those outside the view are skipped.
  auto drawMeasurement = [&](TMeasEntry* M, bool WithSelection) {
    const auto& entries = M->Entries();
    const int32_t sel = M->SelectedIndex();
    auto visible = [&](TObjectEntry* e) { return e->GetEnabled() && Reaches(e->GetObjectRect(), view); };
    for (size_t j = 0; j < entries.size(); ++j)
      if (int32_t(j) != sel && visible(entries[j].get())) drawEntry(entries[j].get(), false);
    // The index is tested against the list before use, as it may be negative when nothing is
    // selected. The highlight also requires the entry to be the one GetSelectedEntry returns.
    if (sel >= 0 && size_t(sel) < entries.size() && visible(entries[size_t(sel)].get()))
      drawEntry(entries[size_t(sel)].get(),
                WithSelection && entries[size_t(sel)].get() == M->GetSelectedEntry());
  };

  // Going from the last index to the first leaves the measurement at index 0 on top where several
  // overlap.
  for (int32_t i = GetMeasEntryCount() - 1; i >= 0; --i) {
    TMeasEntry* M = GetMeasEntry(i);
    if (M != nullptr && M->GetEnabled()) drawMeasurement(M, false);
  }
  const int32_t cur = GetItemIndex();
  if (TMeasEntry* M = cur >= 0 && cur < GetMeasEntryCount() ? GetMeasEntry(cur) : nullptr;
      M != nullptr && M->GetEnabled()) {
    // The veil darkens what the loop above has painted; the current measurement is then drawn a
    // second time on top and keeps its brightness. It is left out if nothing was painted, or if
    // the measurement starts with a camera entry.
    if (FDrawGrayLayer && painted && scanPass && !M->Entries().empty() &&
        dynamic_cast<TCameraEntry*>(M->Entries().front().get()) == nullptr && !M->GetEntryRect().IsEmpty()) {
      // Premultiplied grey 48 at alpha 192: each channel becomes 48 + c x 63/255.
      QImage veil(std::max(Size.width() / 10, 1), std::max(Size.height() / 10, 1),
                  QImage::Format_ARGB32_Premultiplied);
      // The veil has one colour throughout, so a tenth of the size can be stretched without
      // visible loss. Under it a white pixel of 255 becomes 111 and a black one 48.
      veil.fill(0xC0303030u);
      Canvas.drawImage(QRect(QPoint(0, 0), Size), veil);
    }
    drawMeasurement(M, true);
  }

  // The marks go into the scan layer only: drawn into both layers they would add up in the
  // blend, and a mark of a half-bright colour (the stage range, the arrows) would come out
  // brighter than its own colour.
  if (!scanPass) return painted;
  const bool stage = FMap->HasSampleStage();
  TMapRect stageRange, stageReach;
  QRect stagePixels;
  if (stage) {
    stageRange = FMap->GetMaxScanRange();
    stagePixels = m.Rect(stageRange);
    // Widened by one nanometre on each side, so that a position exactly on the stage limit is not
    // flagged because of single-precision rounding.
    stageReach = {stageRange.Left - 1e-9f, stageRange.Top - 1e-9f, stageRange.Right + 1e-9f,
                  stageRange.Bottom + 1e-9f};
  }
  // Selections within one per cent of the view's width beyond its edge are still handled, so a
  // mark whose centre lies just outside still shows the part that reaches in.
  const float margin = view.Width() * 0.01f;
  const TMapRect reach{view.Left - margin, view.Top - margin, view.Right + margin, view.Bottom + margin};
  QFont bold = Canvas.font();
  bold.setBold(true);
  auto exclaim = [&](int X, int Y) {
    Canvas.save();
    Canvas.setFont(bold);
    TextOut(Canvas, {X, Y}, QStringLiteral("!"), QColor::fromRgb(kRed));
    Canvas.restore();
  };
  // Stores the rectangle in panel coordinates for the mouse handling but returns it in layer
  // coordinates for drawing. Mixing the two would shift things by the map's origin.
  auto setPixelRect = [&](TSelectionEntry* s) {
    const QRect p = m.Rect(s->SelectionRect);
    s->PixelRect = p.translated(origin);
    return p;
  };
  Canvas.setBrush(Qt::NoBrush);

  TSelectionEntries& points = FMap->PointSelections();
  if (EnablePointSelection)
    for (int32_t i = 0; i < points.Count(); ++i) {
      TSelectionEntry* s = points[i];
      if (!Reaches(s->SelectionRect, reach)) continue;
      const QPoint p = setPixelRect(s).topLeft();
      if (s->Style() != ssPoint) continue;
      // Three strokes of falling width, one on top of the other, give a white cross with a black
      // and a red rim that stands out on bright and dark images alike.
      for (auto [colour, width] : {std::pair{kRed, 5}, std::pair{kBlack, 3}, std::pair{kWhite, 1}}) {
        Canvas.setPen(Pen(colour, width));
        Canvas.drawLine(p.x() - 10, p.y(), p.x() + 11, p.y());
        Canvas.drawLine(p.x(), p.y() - 10, p.x(), p.y() + 11);
      }
      Canvas.setPen(Pen(kRed));
      // The exclamation mark flags a position the sample stage cannot reach. Without a sample
      // stage there is no limit to check.
      if (stage && !Contains(stageReach, s->SelectionRect.Left, s->SelectionRect.Top))
        exclaim(p.x() + 11, p.y() - 10);
    }
  TSelectionEntries& lines = FMap->LineSelections();
  if (EnableLineSelection)
    for (int32_t i = 0; i < lines.Count(); ++i) {
      TSelectionEntry* s = lines[i];
      if (!Reaches(s->SelectionRect, reach)) continue;
      setPixelRect(s);
      if (s->Style() != ssLine) continue;
      const TMapRect& r = s->SelectionRect;
      Canvas.setPen(Pen(kRed));
      Canvas.drawLine(m.X(r.Left), m.Y(r.Top), m.X(r.Right), m.Y(r.Bottom));
      // Both ends are tested, and since the reach is a rectangle, two ends inside it mean the
      // whole line is inside.
      if (stage && (!Contains(stageReach, r.Left, r.Top) || !Contains(stageReach, r.Right, r.Bottom)))
        exclaim(m.X(r.Left), m.Y(r.Top) - 10);
    }
  TSelectionEntries& images = FMap->ImageSelections();
  if (EnableImageSelection)
    for (int32_t i = 0; i < images.Count(); ++i) {
      TSelectionEntry* s = images[i];
      if (!Reaches(s->SelectionRect, reach)) continue;
      const QRect p = setPixelRect(s);
      if (s->Style() != ssImage) continue;
      Canvas.setPen(Pen(kRed));
      Canvas.drawRect(QRect(p.left(), p.top(), p.width(), p.height()));
      const TMapRect& r = s->SelectionRect;
      // Image rectangles carry the warning only while point selection is off.
      if (!EnablePointSelection && stage &&
          (!Contains(stageReach, r.Left, r.Top) || !Contains(stageReach, r.Right, r.Bottom)))
        exclaim(p.left(), p.top() - 10);
      // Clears the hit areas of the size labels. The current selection gets them back further down
      // when its labels are drawn, so a selection that has lost this role does not keep answering
      // clicks where its labels used to be.
      s->SetSelValueRects(sveWidth, QRect());
      s->SetSelValueRects(sveHeight, QRect());
    }

  // The current point gets its ring after the plain marks, so that they do not cover it. If it is
  // out of reach, an arrow at the map's border points to it.
  if (EnablePointSelection && scanPass)
    if (TSelectionEntry* s = points.Current()) {
      // Done without a reach test, because the arrow needs an up-to-date PixelRect for a point
      // that lies outside the view.
      const QRect pr = setPixelRect(s);
      if (s->Style() == ssPoint) {
        if (Reaches(s->SelectionRect, reach)) {
          const QPoint p = pr.topLeft();
          for (auto [colour, width, far] : {std::tuple{kBlack, 3, 31}, std::tuple{kWhite, 1, 30}}) {
            Canvas.setPen(Pen(colour, width));
            Canvas.drawEllipse(QRect(p.x() - 15, p.y() - 15, 30, 30));
            Canvas.drawLine(p.x() - 18, p.y(), p.x() - far, p.y());
            Canvas.drawLine(p.x() + 18, p.y(), p.x() + far, p.y());
            Canvas.drawLine(p.x(), p.y() - 18, p.x(), p.y() - far);
            Canvas.drawLine(p.x(), p.y() + 18, p.x(), p.y() + far);
          }
        } else {
          DrawArrowTowards(Canvas, Size, s->PixelRect.topLeft());
        }
      }
    }
  const QColor editGround = palette().color(QPalette::Base), editText = palette().color(QPalette::Text);
  if (EnableLineSelection)
    if (TSelectionEntry* s = lines.Current()) {
      // The current line is drawn a second time in its own colour and pen width, over the plain
      // red one from the loop above.
      const QRect p = setPixelRect(s);
      if (s->Style() == ssLine) {
        const TMapRect& r = s->SelectionRect;
        Canvas.setPen(Pen(kFuchsia, s->PenLineWidth));
        Canvas.drawLine(m.X(r.Left), m.Y(r.Top), m.X(r.Right), m.Y(r.Bottom));
        Canvas.setPen(Pen(kFuchsia, 1));
        const QString label = FormatUm(r.Width());
        TextOut(Canvas, {p.left() + p.width() / 2 - TextWidth(Canvas, label) / 2, p.top() + p.height() + 1},
                label, Qt::white, QColor::fromRgb(kFuchsia));
      }
    }
  if (EnableImageSelection)
    if (TSelectionEntry* s = images.Current()) {
      const QRect p = setPixelRect(s);
      if (s->Style() == ssImage) {
        const TMapRect& r = s->SelectionRect;
        if (Reaches(view, r) && !(view.IsEmpty() || r.Right < view.Left || r.Left > view.Right)) {
          Canvas.setPen(Pen(kFuchsia, s->PenLineWidth));
          Canvas.drawRect(QRect(p.left(), p.top(), p.width(), p.height()));
          Canvas.setPen(Pen(kFuchsia, 1));
          const QString label = !s->Caption.empty()
                                    ? QString::fromStdString(s->Caption)
                                    : NumberUm(r.Width()) + QStringLiteral(" µm x ") + FormatUm(r.Height());
          // Inside at the top, centred; a rectangle too small for it (a bleach area of a few µm in
          // a wide view) takes it above itself, ending at its right edge, clear of the area and of
          // the height label on its right.
          const int labelWidth = TextWidth(Canvas, label), labelHeight = QFontMetrics(Canvas.font()).height();
          // The label needs a pixel of air on each side. A label of 80 x 15 fits into a rectangle
          // of 82 x 17 or more; otherwise it goes above.
          const bool inside = labelWidth + 2 <= p.width() && labelHeight + 2 <= p.height();
          TextOut(Canvas,
                  inside ? QPoint(p.left() + p.width() / 2 - labelWidth / 2, p.top() + 1)
                         : QPoint(p.left() + p.width() - labelWidth, p.top() - labelHeight - 1),
                  label, Qt::white, QColor::fromRgb(kFuchsia));
          // P is the rectangle in panel coordinates, p the same in layer coordinates. The labels
          // are drawn with p and their hit areas set with P, using the same offsets; a change to
          // one must be made to the other.
          const QRect P = s->PixelRect;
          const int pRight = p.left() + p.width(), pBottom = p.top() + p.height();
          QString t = QStringLiteral("Width = ") + FormatUm(r.Width());
          int w = TextWidth(Canvas, t);
          TextOut(Canvas, {p.width() / 2 + p.left() - w / 2 + 2, pBottom + 2}, t, editText, editGround);
          s->SetSelValueRects(sveWidth,
                              Edges(P.width() / 2 + P.left() - w / 2 + 2, P.top() + P.height() + 2,
                                    P.width() / 2 + P.left() + w / 2 + 2, P.top() + P.height() + TH + 2));
          t = QStringLiteral("Height = ") + FormatUm(r.Height());
          w = TextWidth(Canvas, t);
          TextOut(Canvas, {pRight + TH + 2, p.height() / 2 + p.top() - w / 2 + 2}, t, editText, editGround,
                  ttRight);
          const int pr = P.left() + P.width();
          s->SetSelValueRects(sveHeight, Edges(pr + 2, P.height() / 2 + P.top() - w / 2 + 2, pr + TH + 2,
                                               P.height() / 2 + P.top() + w / 2 + 2));
        } else {
          DrawArrowTowards(Canvas, Size, s->PixelRect.center());
        }
      }
    }

  if (stage) {
    Canvas.setPen(Pen(kStageRange));
    Canvas.setBrush(Qt::NoBrush);
    Outline(Canvas, stagePixels);
  }

  // While the scanner field is dragged, the field is drawn shifted by the mouse movement, but its
  // hit area stays where the drag began.
  const bool draggingScanner = FLeftMouseDown == lmfEditScanner;
  const QPoint dragDelta = FCurCoord - FStartMouse;
  // The camera field is held relative to the optics. The stage position moves it to its place on
  // the sample, and the scanner position is added too when the scanner shifts the camera's field.
  auto cameraShift = [&](float& X, float& Y) {
    if (stage) {
      X += FMap->SampleStageX();
      Y += FMap->SampleStageY();
    }
    if (FScannerChangesCameraRect && FMap->ScannerLink() != nullptr) {
      float sx = 0, sy = 0, sz = 0;
      FMap->ScannerLink()->GetPos(sx, sy, sz);
      X += sx;
      Y += sy;
    }
  };
  if (scanPass && !FMap->CameraRect.IsEmpty()) {
    TMapRect c = FMap->CameraRect;
    float dx = 0, dy = 0;
    cameraShift(dx, dy);
    c.Offset(dx, dy);
    QRect p = m.Rect(c);
    if (draggingScanner)
      p.translate(dragDelta);
    else if (SetClickRects)
      FCameraClickRect = p.translated(origin);
    Canvas.setPen(Pen(kYellow));
    Canvas.setBrush(Qt::NoBrush);
    Outline(Canvas, p);
  } else if (FDrawCameraPosAsCross) {
    float x = 0, y = 0;
    cameraShift(x, y);
    // With no camera field to show, a cross of 20 pixels marks its position; the square around it
    // doubles as the hit area.
    QRect sq(m.X(x) - 10, m.Y(y) - 10, 20, 20);
    if (draggingScanner)
      sq.translate(dragDelta);
    else
      FCameraClickRect = sq.translated(origin);
    Canvas.setPen(Pen(kYellow));
    const int cx = sq.left() + 10, cy = sq.top() + 10;
    Canvas.drawLine(sq.left(), cy, sq.left() + 20, cy);
    Canvas.drawLine(cx, sq.top(), cx, sq.top() + 20);
  }

  // DrawScaleBar divides by the view's width, so a width of zero or one that is not finite must
  // not get there.
  if (std::isfinite(view.Width()) && view.Width() != 0)
    DrawScaleBar(Canvas, QRect(QPoint(0, 0), Size), SetClickRects);
  return painted;
}

// Finds where the line from the map's centre to A, given in panel coordinates, crosses the border,
// and places the marker there.
void TOverviewPanel::DrawArrowTowards(QPainter& Canvas, QSize Size, QPoint A) {
  const QRect& o = FMap->OverviewRect;
  const QPoint c(o.left() + o.width() / 2, o.top() + o.height() / 2);
  const int wo = o.width(), ho = o.height();
  const int dx = A.x() - c.x(), dy = A.y() - c.y();
  // ey is the vertical distance covered when the line reaches the left or right border, ex the
  // horizontal one at the top or bottom. On a 400 x 400 map with A at (300, 100) from the centre,
  // ey is 67 and ex is 600, so the line leaves on the right, 67 pixels below the middle.
  const int ey = dx == 0 ? 0 : RoundToInt32(double(wo / 2) / std::abs(dx) * std::abs(dy));
  const int ex = dy == 0 ? 0 : RoundToInt32(double(ho / 2) / std::abs(dy) * std::abs(dx));
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  QPoint at;
  TOverviewEdge edge;
  // A vertical direction has to be tested apart: ey is set to 0 there, and the comparison alone
  // would choose a side border.
  if (dx == 0 || std::abs(ex) < std::abs(ey)) {
    at = QPoint(c.x() + sign(dx) * ex, c.y() + (sign(dy) * ho) / 2);
    edge = dy > 0 ? oeBottom : oeTop;
  } else {
    at = QPoint(c.x() + (sign(dx) * wo) / 2, c.y() + sign(dy) * ey);
    edge = dx > 0 ? oeRight : oeLeft;
  }
  // The marker is drawn into the layer image, whose origin is the map's corner, so the panel
  // offset is taken off again.
  at -= o.topLeft();
  Canvas.setBrush(Qt::NoBrush);
  DrawOutOfViewMarker(Canvas, Size, at.x(), at.y(), edge);
}

void TOverviewPanel::DrawOutOfViewMarker(QPainter& Canvas, QSize Size, int X, int Y, TOverviewEdge Edge) {
  if (Edge == oeNone) return;
  // Tip at the border, two barbs, the notch towards the map's inside.
  std::array<QPoint, 6> pts;
  switch (Edge) {
    case oeBottom:
      // The tip lies three pixels beyond the border and the body reaches 50 pixels into the map;
      // the other edges use the same shape, mirrored or turned.
      pts = {QPoint(X - 18, Y - 50), {X - 9, Y - 50},  {X, Y - 25},
             {X + 9, Y - 50},        {X + 18, Y - 50}, {X, Y + 3}};
      break;
    case oeTop:
      pts = {QPoint(X - 18, Y + 50), {X - 9, Y + 50},  {X, Y + 25},
             {X + 9, Y + 50},        {X + 18, Y + 50}, {X, Y - 3}};
      break;
    case oeLeft:
      pts = {QPoint(X + 50, Y - 18), {X + 50, Y - 9},  {X + 25, Y},
             {X + 50, Y + 9},        {X + 50, Y + 18}, {X - 3, Y}};
      break;
    default:
      pts = {QPoint(X - 50, Y - 18), {X - 50, Y - 9},  {X - 25, Y},
             {X - 50, Y + 9},        {X - 50, Y + 18}, {X + 3, Y}};
      break;
  }
  Canvas.setPen(Pen(kBlack, 3));
  Canvas.setBrush(QColor::fromRgb(kMarkerOrange));
  Canvas.drawPolygon(pts.data(), int(pts.size()));
  // The border on that side is also drawn as a thick line. It is centred on the outermost pixels,
  // so the image cuts off nearly half of its seven.
  Canvas.setPen(Pen(kMarkerOrange, 7));
  const int xr = Size.width() - 1, yb = Size.height() - 1;
  switch (Edge) {
    case oeBottom:
      Canvas.drawLine(0, yb, xr, yb);
      break;
    case oeTop:
      Canvas.drawLine(0, 0, xr, 0);
      break;
    case oeLeft:
      Canvas.drawLine(0, 0, 0, yb);
      break;
    default:
      Canvas.drawLine(xr, 0, xr, yb);
      break;
  }
  // The filled brush must not stay set: the current image selection sets just its pen before
  // drawRect and would be painted solid after an arrow for a point.
  Canvas.setPen(Pen(kMarkerOrange, 1));
  Canvas.setBrush(Qt::NoBrush);
}

// Draws a bar of a round length with one leading digit. For a view 4.3 µm wide on 600 x 600
// pixels, t is 0.717, k is 1, n is 7 and b is 0.7 µm, which makes a bar 97 pixels long.
void TOverviewPanel::DrawScaleBar(QPainter& Canvas, const QRect& ARect, bool SetClickRect) {
  const int w = ARect.width(), h = ARect.height();
  if (w <= 0 || h <= 0) return;
  const TMapRect& v = FMap->ViewRect();
  const int lw = std::max(RoundToInt32(h / 200.0), 1);
  // The wished length in µm, taken from at most 100 pixels or half the width. A t of zero makes
  // the logarithm infinite, and the test below then leaves the bar out.
  const double t = std::fabs(double(v.Width()) * 1e6 * std::min(w / 2.0, 100.0) / h);
  const double lg = std::log10(t);
  if (!std::isfinite(lg)) return;
  const int k = -int(std::floor(lg));
  if (k > 50) return;
  const double tenK = std::pow(10.0, k);
  // Rounding to the leading digit may turn 9.6 into 10, which is still a round length; the lower
  // bound of 1 prevents a bar without length.
  const int n = std::max(RoundToInt32(t * tenK), 1);
  const double b = n / tenK;
  // The position is kept as a fraction of the layer, so the bar keeps its relative place when the
  // panel is resized.
  const int x0 = int(std::trunc(w * FScalePos.x())), y0 = int(std::trunc(h * FScalePos.y()));
  const int x1 = x0 + int(std::trunc(b / (double(v.Width()) * 1e6) * w)), y1 = y0 + lw;

  Canvas.save();
  QFont f = Canvas.font();
  f.setBold(true);
  f.setPointSize(std::min(std::max(4 * lw, 8), 21));
  Canvas.setFont(f);
  // k is also the number of decimals the length needs: 0.7 has k = 1 and shows one, while 20 has k
  // = -1 and shows none.
  const QString text = QLocale().toString(b, 'f', std::max(k, 0)) + QStringLiteral(" µm");
  const QFontMetrics fm(f);
  TextOut(
      Canvas,
      {x0 + std::abs((x0 - x1) / 2) - fm.horizontalAdvance(text) / 2, y0 - RoundToInt32(1.2 * fm.height())},
      text, Qt::white);
  Canvas.restore();
  Canvas.fillRect(Edges(x0, y0, x1, y1), Qt::white);
  // The bar can be a single pixel high, so its hit area reaches five pixels further up to make it
  // easier to grab.
  if (SetClickRect) FScaleRect = Edges(x0, y0 - 5, x1, y1).translated(FMap->OverviewRect.topLeft());
}

void TOverviewPanel::DrawOverlayMarker(QPainter& Canvas) {
  if (!FOverlayVisible) {
    // These corners make a rectangle of zero size, so no click hits a label that is not drawn.
    OverlayRect = QRect(QPoint(-1, -1), QPoint(-2, -2));
    return;
  }
  const QRect& o = FMap->OverviewRect;
  // The strength from 0 to 255 is shown as a percentage: 51 reads 20%.
  const QString s = QStringLiteral("Overlay= ") + QString::number(RoundToInt32(FOverlay / 255.0 * 100)) + "%";
  const int w = TextWidth(Canvas, s), ob = o.top() + o.height();
  TextOut(Canvas, {o.left() + o.width() - w - 2, ob + 2}, s, palette().color(QPalette::Text),
          palette().color(QPalette::Base));
  OverlayRect = Edges(o.left() + o.width() - w - 2, ob + 2, o.left() + o.width(), ob + TH + 2);
}

void TOverviewPanel::DrawScalebars(QPainter& Canvas, const QRect& ARect) {
  if (FMainMenu->CurrentEntry() != nullptr && FScaleEntry != nullptr)
    FScaleEntry->DrawColorScale(Canvas, ARect);
}

// Paints the map afresh instead of copying the screen, so the axes and the edit labels around it
// are absent. The size is that of the last painted area, at least one pixel each way, as an image
// without size could not be painted on.
QImage TOverviewPanel::RenderViewImage() {
  const QRect a = FMap->ActualClientRect;
  QImage img(std::max(a.width(), 1), std::max(a.height(), 1), QImage::Format_RGB32);
  img.fill(Qt::black);
  QPainter p(&img);
  p.setFont(LabelFont);
  // Passing false keeps the scale bar's hit area as the screen painting left it.
  DrawOverView(p, img.rect(), false);
  return img;
}

void TOverviewPanel::SaveViewAsImageEvent() {
  std::optional<std::string> name;
  if (OnSaveImageDialog) {
    name = OnSaveImageDialog();
  } else {
    name = AskSaveFileName(this, QStringLiteral("Select path and filename for image file"),
                           {QStringLiteral("PNG Images (*.png)"), QStringLiteral("All Files (*)")},
                           QStringLiteral("png"));
  }
  // No name means the choice was cancelled, which is not an error and is not logged.
  if (!name || name->empty()) return;
  std::string error;
  // The format is PNG whatever extension the name carries. A failed write is logged with its
  // reason and not passed on to the caller.
  if (!SaveImageFile(RenderViewImage(), *name, "PNG", &error))
    overview::LogDebug(glsError, "TOverviewPanel: cannot write the image file " + *name + ": " + error);
}

}  // namespace vsk
