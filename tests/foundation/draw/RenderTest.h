#pragma once
// Helpers of the tests that check drawn output as pixels: canvases, pixel colours and counts,
// bounding boxes of a colour, and saving a render to look at (set VSK_SAVE_RENDERS to a folder).

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "foundation/ColorHelper.h"

namespace vsk::test {

// Liberation Sans (the stand-in for "Arial") at 9 points: 12 pixels at the 96 dpi of the
// offscreen platform.
inline QFont TestFont() {
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPointSize(9);
  return f;
}

// A canvas that QPainter and the program's routines draw on.
inline QImage Canvas(int w, int h, TColor fill = clWhite) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(GetRValue(fill), GetGValue(fill), GetBValue(fill)));
  return img;
}

// What `draw(painter)` paints on a fresh canvas in the test font.
template <class F>
QImage Render(int w, int h, F draw, TColor fill = clWhite) {
  QImage img = Canvas(w, h, fill);
  QPainter p(&img);
  p.setFont(TestFont());
  draw(p);
  return img;
}

inline TColor PixelAt(const QImage& img, int x, int y) {
  const QRgb p = img.pixel(x, y);
  return RGBToColor(static_cast<uint8_t>(qRed(p)), static_cast<uint8_t>(qGreen(p)),
                    static_cast<uint8_t>(qBlue(p)));
}

inline int CountPixelsIf(const QImage& img, const QRect& area, const std::function<bool(TColor)>& pred) {
  int n = 0;
  const QRect r = area.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (pred(PixelAt(img, x, y))) ++n;
  return n;
}

inline int CountPixels(const QImage& img, const QRect& area, TColor c) {
  return CountPixelsIf(img, area, [c](TColor p) { return p == c; });
}
inline int CountPixels(const QImage& img, TColor c) {
  return CountPixels(img, img.rect(), c);
}

// The smallest rectangle holding every pixel the predicate accepts; null when there is none.
inline QRect BoundsOf(const QImage& img, const std::function<bool(TColor)>& pred) {
  QRect b;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (pred(PixelAt(img, x, y))) b |= QRect(x, y, 1, 1);
  return b;
}
inline QRect BoundsOf(const QImage& img, TColor c) {
  return BoundsOf(img, [c](TColor p) { return p == c; });
}

// The largest difference of a red, green or blue channel between two images of one size.
inline int MaxChannelDifference(const QImage& a, const QImage& b) {
  int d = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      d = std::max(
          {d, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
    }
  return d;
}

// Channels closer than `tolerance` to the colour: for smoothed or anti-aliased output.
inline bool Near(TColor a, TColor b, int tolerance) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
         std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// Saves the render as <VSK_SAVE_RENDERS>/<name>.png when that variable is set.
inline void SaveRender(const QImage& img, const std::string& name) {
  const QString folder = qEnvironmentVariable("VSK_SAVE_RENDERS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  img.save(folder + "/" + QString::fromStdString(name) + ".png");
}

}  // namespace vsk::test
