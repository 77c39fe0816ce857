#pragma once
// Colour scale bars under live images and overview entries: the scale strip with its lower
// limit at the left, the upper limit at the right and a caption in the middle, pins that fix a
// limit, and the eye and lock toggles. Every routine returns the rectangles of its clickable
// elements in the coordinates of the target painter.

#include <QImage>
#include <QRect>
#include <QString>

#include <array>

#include "foundation/ScaleLimits.h"

class QPainter;

namespace vsk {

struct TScaleBarRects {
  QRect MinPinRect, MinTextRect, MaxPinRect, MaxTextRect;
};
struct TLockableScaleBarRects : TScaleBarRects {
  QRect LockRect, EyeRect;
};

// Where a locked scale puts its pin rectangles: out of every click's reach.
constexpr int OffCanvas = -10000;

// One bar. A saturated share in 0..0.99 leaves that share of the strip's right end red.
void DrawLockableImageScaleBar(QPainter& canvas, const QRect& r, const QImage& scaleBitmap,
                               const QString& caption, const TMinMaxSet& minMax, bool imageVisible,
                               bool scaleLocked, TLockableScaleBarRects& rects, bool showToggles,
                               bool showPins, double saturatedShare = -1);
// The same bar with the image shown, the scale unlocked and no toggles.
void DrawImageScaleBar(QPainter& canvas, const QRect& r, const QImage& scaleBitmap, const QString& caption,
                       const TMinMaxSet& minMax, TScaleBarRects& rects, bool showPins,
                       double saturatedShare = -1);

// A grey intensity bar and a lockable rainbow lifetime bar (lifetimes × factor) side by side.
void DrawRainbowScaleBars(QPainter& canvas, const QRect& r, double factor, const QString& grayCaption,
                          const QString& rainbowCaption, const TImageMinMax& limits, bool imageVisible,
                          bool scaleLocked, TScaleBarRects& gray, TLockableScaleBarRects& rainbow,
                          bool showPins);
// As DrawRainbowScaleBars, with the saturated share of the intensity bar.
void DrawRainbowScaleBarsWithLimit(QPainter& canvas, const QRect& r, double factor,
                                   const QString& grayCaption, const QString& rainbowCaption,
                                   const TImageMinMax& limits, bool imageVisible, bool scaleLocked,
                                   TScaleBarRects& gray, TLockableScaleBarRects& rainbow, bool showPins,
                                   double saturatedShare);
// Red, green and blue bars.
void DrawRGBScaleBars(QPainter& canvas, const QRect& r, const std::array<QString, 3>& captions,
                      const std::array<TOneMinMax, 3>& limits, std::array<TScaleBarRects, 3>& rects,
                      bool showPins);
// The shown ones of red, green, blue, cyan, magenta and yellow; a bar not shown gets empty
// rectangles.
void DrawRGBCMYScaleBars(QPainter& canvas, const QRect& r, const std::array<QString, 6>& captions,
                         const std::array<bool, 6>& shown, const std::array<TOneMinMax, 6>& limits,
                         std::array<TScaleBarRects, 6>& rects, bool showPins);

}  // namespace vsk
