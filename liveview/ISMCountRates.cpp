/*
 * Turns the mean count rates of up to 256 logical channels into a centre of light on a hexagonal
 * detector array and paints it. Center maps each participating channel to an element through
 * FISMChannels and forms the weighted mean, which Draw passes to DrawISMCenter on each redraw. The
 * map's entries are atomic and start at -1, so a channel counts only once it has an element and
 * its bit in Channels is set.
 */
#include "liveview/ISMCountRates.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "engine/CountRateAnalysis.h"

namespace vsk {

// Five rows of the hexagonal array, from the bottom (y −1.732) up.
// clang-format off
const std::array<TISMElementPos, 23> kISMElementPositions = {{
    {2, -1.732f},    {1, -1.732f},    {0, -1.732f},     {-1, -1.732f},  {-2, -1.732f},
    {1.5f, -0.866f}, {0.5f, -0.866f}, {-0.5f, -0.866f}, {-1.5f, -0.866f},
    {2, 0},          {1, 0},          {0, 0},           {-1, 0},        {-2, 0},
    {1.5f, 0.866f},  {0.5f, 0.866f},  {-0.5f, 0.866f},  {-1.5f, 0.866f},
    {2, 1.732f},     {1, 1.732f},     {0, 1.732f},      {-1, 1.732f},   {-2, 1.732f},
}};
// clang-format on

void DrawISMCenter(QPainter& Canvas, const QRect& R, float X, float Y) {
  const int w = R.width(), h = R.height();
  const QPoint c(R.left() + w / 2, R.top() + h / 2);
  Canvas.save();
  Canvas.fillRect(R, ToQColor(StyleColors().ButtonFont));
  Canvas.setBrush(Qt::NoBrush);
  Canvas.setPen(QPen(ToQColor(StyleColors().GrayText), 2, Qt::SolidLine));
  for (int r : {w / 2, w / 4, w / 20}) Canvas.drawEllipse(c, r, r);
  // The dot's radius does not fall below 3 pixels: a width of 200 gives 10 - 2 = 8, a width of 80
  // gives 3.
  const int marker = w / 20 > 4 ? w / 20 - 2 : 3;
  // In a 200 pixel square the point (1, 1) lands at 140 from the left and 60 from the top; Y is
  // subtracted because screen rows count downwards.
  const int x = R.left() + static_cast<int>(std::lround(w * (X + 2.5) / 5));
  const int y = R.top() + static_cast<int>(std::lround(h * (2.5 - Y) / 5));
  Canvas.setPen(Qt::NoPen);
  Canvas.setBrush(Qt::red);
  Canvas.drawEllipse(QPoint(x, y), marker, marker);
  Canvas.restore();
}

TISMCountRates::TISMCountRates() {
  // Element 0 is valid, so "no element" needs a value of its own.
  for (auto& e : FISMChannels) e = -1;
}

TISMCountRates::~TISMCountRates() {
  StopThreads();
}

int32_t TISMCountRates::GetISMChannels(int32_t LgChn) const {
  return LgChn >= 0 && LgChn < 256 ? FISMChannels[static_cast<size_t>(LgChn)].load() : -1;
}

void TISMCountRates::SetISMChannels(int32_t LgChn, int32_t Value) {
  if (LgChn >= 0 && LgChn < 256) FISMChannels[static_cast<size_t>(LgChn)] = Value;
}

// Rates of 300 at X = 1 and 100 at X = -1 give (300 - 100) / 400 = 0.5.
QPointF TISMCountRates::Center() const {
  float sx = 0, sy = 0;
  double total = 0;
  if (FCRM)
    for (int32_t c = 0; c < 256; ++c) {
      const int32_t e = FISMChannels[static_cast<size_t>(c)];
      if (!Channels.test(static_cast<size_t>(c)) || e < 0 || e > 22) continue;
      float r = 0;
      FCRM->GetMeasCps(c, r);
      sx += r * kISMElementPositions[static_cast<size_t>(e)].X;
      sy += r * kISMElementPositions[static_cast<size_t>(e)].Y;
      total += r;
    }
  return total > 0 ? QPointF(sx / total, sy / total) : QPointF(sx, sy);
}

void TISMCountRates::Draw(QPainter& Canvas, const QRect& Rect) {
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  if (!FCRM) return;
  const int side = std::min(Rect.width(), Rect.height());
  const QPointF c = Center();
  DrawISMCenter(Canvas, QRect(Rect.topLeft(), QSize(side, side)), static_cast<float>(c.x()),
                static_cast<float>(c.y()));
}

void TISMCountRates::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  TLiveViewBase::RedrawMain(Canvas, Rect);
  Draw(Canvas, Rect);
}

void TISMCountRates::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  TLiveViewBase::RedrawIcon(Canvas, Rect);
  if (!FCRM) return;
  Draw(Canvas, Rect);
}

}  // namespace vsk
