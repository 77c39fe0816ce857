#include "instrument/model/BDPainting.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QString>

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
  if (!FontsAvailable()) return {0, 0};
  const QFontMetrics metrics(Font);
  return {metrics.horizontalAdvance(QString::fromStdString(Text)), metrics.height()};
}

void FrameRect(QPainter& Canvas, const TRect& Rect, TColor Color, int Width) {
  SetPen(Canvas, Color, Width);
  Canvas.setBrush(Qt::NoBrush);
  Rectangle(Canvas, ToQRect(Rect));
}

}  // namespace vsk
