#pragma once
// Helpers of the script-plot tests: styles in DejaVu fonts (so every machine measures alike),
// canvases of the plot box on fresh images, and colour probes.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <memory>
#include <string>

#include "tests/foundation/draw/RenderTest.h"
#include "ui/plot/plotbox/Canvas.h"
#include "ui/plot/plotbox/PlotBoxStyles.h"

namespace vsk::scriptplot::test {

using vsk::test::BoundsOf;
using vsk::test::CountPixels;
using vsk::test::CountPixelsIf;
using vsk::test::PixelAt;
using vsk::test::SaveRender;

inline TFont DejaVu(int pointSize, TColor color = clBlack) {
  TFont f;
  f.Font = QFont(QStringLiteral("DejaVu Sans"), pointSize);
  f.Color = color;
  return f;
}

// The default styles with DejaVu Sans fonts: 8 points for ticks and legend, 9 for titles.
inline std::unique_ptr<TPlotBoxStyles> TestStyles() {
  auto s = std::make_unique<TPlotBoxStyles>();
  s->SetTicFont(DejaVu(8));
  s->SetLegendFont(DejaVu(8));
  s->SetTitleFont(DejaVu(9));
  return s;
}

inline QImage WhiteImage(int w, int h, TColor fill = clWhite) {
  return vsk::test::Canvas(w, h, fill);
}

// What draw(canvas) paints on a fresh image.
template <class F>
QImage Render(int w, int h, F draw, TColor fill = clWhite) {
  QImage img = WhiteImage(w, h, fill);
  {
    QPainter p(&img);
    TCanvas canvas(p);
    canvas.SetFont(DejaVu(8));
    draw(canvas);
  }
  return img;
}

}  // namespace vsk::scriptplot::test
