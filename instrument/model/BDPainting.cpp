/*
 * Gives the block diagram its Qt rectangles, its font and text sizes, and drawn symbols for
 * devices. A symbol takes two steps: a word table reduces the class name to a kind string, then a
 * chain of branches draws that kind inside the given rectangle. The strings tie the two together,
 * so a kind without a branch ends as the labelled box. Text depends on a GUI application; the
 * shapes do not.
 */
#include "instrument/model/BDPainting.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <array>
#include <string_view>

#include "foundation/draw/SymbolDrawing.h"

namespace vsk {

QRect ToQRect(const TRect& Rect) {
  return QRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
}

QFont DiagramFont() {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPointSize(9);
  return font;
}

bool FontsAvailable() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

TPoint TextExtent(const QFont& Font, const std::string& Text) {
  // Qt needs a QGuiApplication before fonts are used, so this test must precede the metrics
  // object.
  if (!FontsAvailable()) return {0, 0};
  const QFontMetrics metrics(Font);
  return {metrics.horizontalAdvance(QString::fromStdString(Text)), metrics.height()};
}

void FrameRect(QPainter& Canvas, const TRect& Rect, TColor Color, int Width) {
  SetPen(Canvas, Color, Width);
  // Without this, a brush left by earlier drawing could fill the frame. The canvas is not saved,
  // so the cleared brush stays set for the caller.
  Canvas.setBrush(Qt::NoBrush);
  Rectangle(Canvas, ToQRect(Rect));
}

std::string DeviceSymbolKind(const std::string& ClassName) {
  // The first word that the class name holds decides; the order puts the specific ones first
  // (an "Attenuator" is no "Laser", a "PinholeLED" is a lamp, a "SidePortCamera" a camera).
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kKinds{{
      {"Camera", "camera"},       {"Attenuator", "attenuator"},
      {"Shutter", "shutter"},     {"LED", "lamp"},
      {"Illumination", "lamp"},   {"Lamp", "lamp"},
      {"Detector", "detector"},   {"GRX23", "detector"},
      {"Powermeter", "detector"}, {"PowerDiode", "detector"},
      {"Laser", "laser"},         {"VUXD", "laser"},
      {"Dichroic", "mirror"},     {"Beamsplitter", "mirror"},
      {"Mirror", "mirror"},       {"SidePort", "mirror"},
      {"Displacer", "mirror"},    {"Filter", "wheel"},
      {"Turret", "wheel"},        {"Objective", "lens"},
      {"Lens", "lens"},           {"Pinhole", "aperture"},
      {"Iris", "aperture"},       {"Stage", "stage"},
  }};
  // The table row decides, not the place in the name: "TLaserShutter" is a "shutter" because that
  // row comes before "Laser". The array size must equal the number of rows, since a left-over
  // empty word would match every name and return an empty kind.
  for (const auto& [word, kind] : kKinds)
    if (ClassName.find(word) != std::string::npos) return std::string(kind);
  return "box";
}

void DrawDeviceSymbol(QPainter& Canvas, const QRect& Place, const std::string& ClassName,
                      const std::string& Label) {
  const std::string kind = DeviceSymbolKind(ClassName);
  const QRect r = Place.adjusted(3, 3, -3, -3);
  // The margin takes 6 pixels from each dimension, so a place 9 wide leaves 3 and draws nothing,
  // while 10 leaves 4 and is drawn. Leaving before save() keeps it paired with restore().
  if (r.width() < 4 || r.height() < 4) return;
  Canvas.save();
  Canvas.setRenderHint(QPainter::Antialiasing);
  const QColor ink(40, 40, 40);
  const QColor face(225, 228, 232);
  Canvas.setPen(QPen(ink, 1.5));
  Canvas.setBrush(face);
  const QPointF c = QRectF(r).center();
  const double w = r.width(), h = r.height();
  if (kind == "detector") {
    QRect array;
    DrawDetector(Canvas, r, true, 0, pNone, 0, false, false, false, false, array);
  } else if (kind == "attenuator") {
    Canvas.drawRect(r);
    DrawGauge(Canvas, r.adjusted(2, r.height() / 4, -2, -r.height() / 4), 0, false, 0xE8E4E1);
  } else if (kind == "shutter") {
    Canvas.drawRect(r);
    Canvas.setBrush(ink);
    Canvas.drawRect(QRectF(c.x() - w * 0.08, r.top() + h * 0.1, w * 0.16, h * 0.8));
  } else if (kind == "laser") {
    Canvas.drawRect(QRectF(r.left(), r.top() + h * 0.25, w * 0.6, h * 0.5));
    Canvas.setPen(QPen(QColor(200, 30, 30), 2));
    Canvas.drawLine(QPointF(r.left() + w * 0.6, c.y()), QPointF(r.right(), c.y()));
  } else if (kind == "mirror") {
    Canvas.setPen(QPen(QColor(70, 120, 190), 3));
    Canvas.drawLine(QPointF(r.left() + w * 0.15, r.bottom() - h * 0.15),
                    QPointF(r.right() - w * 0.15, r.top() + h * 0.15));
  } else if (kind == "wheel") {
    Canvas.drawEllipse(QRectF(r));
    Canvas.setBrush(Qt::white);
    // The smaller side sets the hole size, so holes stay round in an oblong place: 50 by 40 gives
    // 8.8 across, a radius of 4.4.
    const double d = std::min(w, h) * 0.22;
    for (const QPointF& at : {QPointF(c.x(), r.top() + h * 0.28), QPointF(c.x(), r.bottom() - h * 0.28),
                              QPointF(r.left() + w * 0.28, c.y()), QPointF(r.right() - w * 0.28, c.y())})
      Canvas.drawEllipse(at, d / 2, d / 2);
  } else if (kind == "camera") {
    Canvas.drawRect(QRectF(r.left(), r.top() + h * 0.25, w * 0.7, h * 0.55));
    Canvas.drawRect(QRectF(r.left() + w * 0.7, r.top() + h * 0.38, w * 0.3, h * 0.3));
  } else if (kind == "lens") {
    Canvas.drawEllipse(QRectF(c.x() - w * 0.18, r.top(), w * 0.36, h));
  } else if (kind == "aperture") {
    Canvas.setBrush(ink);
    // Both ellipses go into one path, whose default odd-even fill leaves the inner one open.
    QPainterPath ring;
    ring.addEllipse(QRectF(r));
    ring.addEllipse(c, w * 0.15, h * 0.15);
    Canvas.drawPath(ring);
  } else if (kind == "lamp") {
    Canvas.setBrush(QColor(250, 220, 90));
    Canvas.drawEllipse(c, w * 0.25, h * 0.25);
    for (int i = 0; i < 8; ++i) {
      QLineF ray(c, c + QPointF(w * 0.48, 0));
      ray.setAngle(i * 45.0);
      // The start moves out only after the turn, since setAngle rotates about the start point,
      // which must still be the centre. With w = 40 the ray runs from 12.48 to 19.2 pixels out,
      // beyond the bulb's horizontal radius of 10.
      ray.setP1(ray.pointAt(0.65));
      Canvas.drawLine(ray);
    }
  } else if (kind == "stage") {
    Canvas.drawRect(r);
    Canvas.drawLine(QPointF(c.x(), r.top() + 3), QPointF(c.x(), r.bottom() - 3));
    Canvas.drawLine(QPointF(r.left() + 3, c.y()), QPointF(r.right() - 3, c.y()));
  } else {
    Canvas.drawRoundedRect(QRectF(r), 4, 4);
    if (FontsAvailable()) {
      QFont font = DiagramFont();
      font.setBold(true);
      Canvas.setFont(font);
      Canvas.setPen(ink);
      // substr accepts labels shorter than two bytes, the empty one included.
      Canvas.drawText(r, Qt::AlignCenter, QString::fromStdString(Label.substr(0, 2)));
    }
  }
  Canvas.restore();
}

}  // namespace vsk
