#include "instrument/model/BDPainting.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QString>

namespace vsk {

QColor ToQColor(TColor Color) {
  return QColor(static_cast<int>(Color & 0xFF), static_cast<int>((Color >> 8) & 0xFF),
                static_cast<int>((Color >> 16) & 0xFF));
}

QRect ToQRect(const TRect& Rect) {
  return QRect(QPoint(Rect.Left, Rect.Top),
               QPoint(ClampToInt32(int64_t{Rect.Right} - 1), ClampToInt32(int64_t{Rect.Bottom} - 1)));
}

QFont DiagramFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(9);
  return font;
}

bool FontsAvailable() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

TPoint TextExtent(const QFont& Font, const std::string& Text) {
  if (!FontsAvailable()) return {0, 0};
  const QFontMetrics metrics(Font);
  return {metrics.horizontalAdvance(QString::fromStdString(Text)), metrics.height()};
}

void FrameRect(QPainter& Canvas, const TRect& Rect, TColor Color, int Width) {
  Canvas.setBrush(Qt::NoBrush);
  Canvas.setPen(QPen(ToQColor(Color), Width));
  // A stroked QRect covers one pixel more than its size; a Windows frame stays inside its edges.
  Canvas.drawRect(QRect(Rect.Left, Rect.Top, ClampToInt32(int64_t{Rect.Width()} - 1),
                        ClampToInt32(int64_t{Rect.Height()} - 1)));
}

}  // namespace vsk
