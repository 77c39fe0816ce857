#pragma once
// The centre of light on the 23-element detector array: the count-rate-weighted mean of the
// element positions of the channels that take part, drawn as a red dot over three circles that
// stand for the array. It stores nothing and has no status line of its own.

#include <QPointF>

#include <array>
#include <atomic>

#include "data/ChannelSet.h"
#include "liveview/LiveViewBase.h"

namespace vsk {

class TCountRateAnalysis;

// The array's element positions in units of the element pitch, y upwards.
struct TISMElementPos {
  float X, Y;
};
extern const std::array<TISMElementPos, 23> kISMElementPositions;

// Draws the array symbol into R (circles of W/2, W/4 and W/20 around its centre) and the centre
// (X, Y) in element units as a red dot; the element coordinates -2.5 to 2.5 span the rectangle.
void DrawISMCenter(QPainter& Canvas, const QRect& R, float X, float Y);

class TISMCountRates : public TLiveViewBase {
 public:
  TISMCountRates();
  ~TISMCountRates() override;
  std::string ClassName() const override { return "TISMCountRates"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;

  TCountRateAnalysis* CountRateMeter() const { return FCRM; }
  void SetCountRateMeter(TCountRateAnalysis* Value) { FCRM = Value; }
  // Set before the run; read by the drawing threads.
  TChannelSet Channels;
  // The array element (0 to 22) of a logical channel, -1 for none or outside 0 to 255.
  int32_t GetISMChannels(int32_t LgChn) const;
  void SetISMChannels(int32_t LgChn, int32_t Value);
  // The centre of the channels' mean count rates, (0, 0) without light.
  QPointF Center() const;

 private:
  void Draw(QPainter& Canvas, const QRect& Rect);

  TCountRateAnalysis* FCRM = nullptr;
  std::array<std::atomic<int32_t>, 256> FISMChannels;
};

}  // namespace vsk
