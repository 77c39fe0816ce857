/*
 * Field values become numbers here, and state pictures get onto the diagram: DevicePicture
 * supplies a canvas filled with the background colour, the caller paints on it, and
 * DrawTransparent knocks that same colour out again.
 */
#include "instrument/automation/DeviceIcons.h"

#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <variant>

#include "instrument/model/BDPainting.h"
#include "instrument/model/Field.h"
#include "platform/Text.h"

namespace vsk {

double FieldNumber(const TField& Field) {
  return std::get<double>(ConvertFieldValue(Field.Value(), vtFloat, 0.0));
}

double LimitedToField(double Value, const TField& Field) {
  return std::min<double>(std::max<double>(Value, Field.MinValue()), Field.MaxValue());
}

QImage DevicePicture(int32_t w, int32_t h) {
  QImage picture(w, h, QImage::Format_ARGB32);
  picture.fill(ToQColor(BdBgColor));
  return picture;
}

void DrawTransparent(QPainter& Canvas, const QRect& Place, QImage Picture) {
  // The comparison ignores alpha, so a pixel painted in exactly this colour disappears too.
  // Picture is the function's own copy, so the caller's image keeps its pixels.
  const QRgb key = ToQColor(BdBgColor).rgb();
  for (int y = 0; y < Picture.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(Picture.scanLine(y));
    for (int x = 0; x < Picture.width(); ++x)
      if ((line[x] | 0xFF000000u) == key) line[x] = 0;
  }
  Canvas.drawImage(Place, Picture);
}

bool IsPngName(const std::string& Name) {
  return EqualsIgnoreCase(std::filesystem::path(Name).extension().string(), ".png");
}

}  // namespace vsk
