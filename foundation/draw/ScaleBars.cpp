/*
 * Paints colour scale bars and reports where their clickable parts lie. DrawLockableImageScaleBar
 * does the painting; the other bar functions divide a rectangle and reach it directly or through
 * DrawImageScaleBar. A bar is composed in an off-screen image with its origin at the bar's own
 * corner, copied to the canvas in one step, and then its rectangles are shifted into canvas
 * coordinates. Sizes derive from the canvas font, so the caller sets that font first. The strips
 * come from SharedImages and have to be filled before a bar is drawn.
 */
#include "foundation/draw/ScaleBars.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "foundation/CommonFunctions.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/ControlDrawing.h"
#include "foundation/draw/SharedImages.h"
#include "platform/Rounding.h"

namespace vsk {

namespace {

// IsInteger decides which pair is read: IMin and IMax, or DMin and DMax.
QString LimitText(const TMinMaxSet& m, bool upper) {
  if (m.IsInteger) return QString::number(upper ? m.IMax : m.IMin);
  return QString::fromStdString(FormatFloatFixed(upper ? m.DMax : m.DMin, 8, 2));
}

// A label on the edit-box colours of the style; its extent comes back.
QRect Label(QPainter& p, int x, int y, const QString& text) {
  // One rectangle serves as background and as the caller's click area, so the two cannot drift
  // apart.
  const QRect extent(x, y, TextWidth(p, text), TextHeight(p));
  FillRect(p, extent, StyleColors().EditBackground);
  SetPen(p, StyleColors().EditText, 1);
  TextOut(p, x, y, text);
  return extent;
}

// A null rectangle stands for an element without a place and keeps its default coordinates.
QRect Moved(const QRect& r, const QPoint& by) {
  return r.isNull() ? r : r.translated(by);
}

// Caps the bars at the width of a number of digits in the canvas font, so they do not stretch
// across a wide area. With 8 pixels per digit, 75 eights allow 600 pixels; a rectangle of 400
// stays at 400.
int BarsWidth(const QPainter& canvas, const QRect& r, int eights) {
  return std::min(r.width(), eights * TextWidth(canvas, QStringLiteral("8")));
}

}  // namespace

void DrawLockableImageScaleBar(QPainter& canvas, const QRect& r, const QImage& scaleBitmap,
                               const QString& caption, const TMinMaxSet& minMax, bool imageVisible,
                               bool scaleLocked, TLockableScaleBarRects& rects, bool showToggles,
                               bool showPins, double saturatedShare) {
  // Cleared before the size test, so a bar too small to draw returns empty rectangles instead of
  // those of an earlier call.
  rects = TLockableScaleBarRects{};
  // Ten pixels stay free on either side, so a rectangle 20 pixels wide or narrower draws nothing.
  const QRect area = r.adjusted(10, 0, -10, 0);
  if (area.width() <= 0 || area.height() <= 0) return;
  QImage buffer(area.size(), QImage::Format_RGB32);
  buffer.fill(ToQColor(StyleColors().Panel));
  {
    // The enclosing block ends this painter before the buffer is copied to the canvas.
    QPainter p(&buffer);
    // A painter on a new image starts with a default font; the canvas font keeps all sizes below
    // in step with the rest of the canvas.
    p.setFont(canvas.font());
    const int a = TextHeight(p);
    const int l = RoundToInt32(1.2 * TextHeight(p));
    const int w = area.width(), h = area.height();

    rects.EyeRect = QRect(0, 0, a, a);
    // The strip is equally wide with and without toggles and only moves sideways. With a = 15 and
    // w = 200 it covers 14 to 200 beside the toggles, or 0 to 186 without them.
    const int shift = showToggles ? a / 2 : -(a / 2);
    const QRect strip = RectFromEdges(a / 2 + shift, 0, w - a / 2 + shift, 2 * a);
    FillRect(p, strip, clBlack);
    // The strip is two text heights tall, so the lock fills the lower half beside it and the eye
    // the upper one.
    rects.LockRect = QRect(0, strip.bottom() + 1 - a, a, a);

    // With the image hidden the strip stays plain black, while limits and caption are still drawn.
    if (imageVisible) {
      const int d = ScreenInset();
      QRect scale = strip.adjusted(d, d, -d, -d);
      // The default share of -1 fails this test and leaves the whole strip to the scale. With a
      // width of 200 and a share of 0.25, kept is 150: the scale is squeezed into the left 150
      // pixels and the right 50 turn red.
      if (saturatedShare >= 0 && saturatedShare <= 0.99) {
        const int kept = RoundToInt32(scale.width() * (1 - saturatedShare));
        FillRect(p,
                 RectFromEdges(scale.left() + kept, scale.top(), scale.left() + scale.width(),
                               scale.top() + scale.height()),
                 clRed);
        scale.setWidth(kept);
      }
      SmoothDraw(p, scaleBitmap, scale);
    }

    // A locked scale draws no pins, and its lower limit moves to the strip's left end, into the
    // place the pin would take.
    const bool pins = showPins && !scaleLocked;
    const int textY = h - l;
    const QString minText = LimitText(minMax, false), maxText = LimitText(minMax, true);
    rects.MinPinRect = QRect(strip.left(), textY, a, a);
    rects.MinTextRect = Label(p, strip.left() + (pins ? a + 5 : 0), textY, minText);
    const int stripRight = strip.left() + strip.width();
    // The upper limit is right-aligned, so its label grows to the left and its pin is placed from
    // the label's left edge.
    rects.MaxTextRect = Label(p, stripRight - TextWidth(p, maxText), textY, maxText);
    rects.MaxPinRect = QRect(rects.MaxTextRect.left() - (a + 5), textY, a, a);
    if (pins) {
      DrawLockRect(p, rects.MinPinRect, minMax.MinFixed, lsPin);
      DrawLockRect(p, rects.MaxPinRect, minMax.MaxFixed, lsPin);
    }
    if (!caption.isEmpty()) {
      const int cw = TextWidth(p, caption);
      // A caption as wide as the strip or wider is left out altogether; shortening applies only to
      // narrower ones that meet the labels.
      if (cw < strip.width()) {
        // Centred on the strip; where the limits' labels (or pins) reach into that place, centred
        // between them instead and cut short with an ellipsis, so that no text lies on another.
        const int gap = a / 4;
        const int from = rects.MinTextRect.right() + 1 + gap;
        const int to = (pins ? rects.MaxPinRect.left() : rects.MaxTextRect.left()) - gap;
        QString text = caption;
        int x = strip.left() + (strip.width() - cw) / 2;
        // Example: a strip from 0 to 200 and a caption of 60 give x = 70. If the free span runs
        // from 50 to 120, the end at 130 is too far right, so the caption moves to 50 + (70 - 60)
        // / 2 = 55 and keeps its full text.
        if (x < from || x + cw > to) {
          text = QFontMetrics(p.font()).elidedText(caption, Qt::ElideRight, std::max(0, to - from));
          x = from + (to - from - TextWidth(p, text)) / 2;
        }
        if (!text.isEmpty()) {
          SetPen(p, StyleColors().EditText, 1);
          TextOut(p, x, textY, text);
        }
      }
    }
    if (showToggles) {
      // The lock belongs to the pins and appears only with them; the eye needs just showToggles.
      if (showPins) DrawLockRect(p, rects.LockRect, scaleLocked, lsLock);
      DrawLockRect(p, rects.EyeRect, imageVisible, lsEye);
    }
  }
  canvas.drawImage(area.topLeft(), buffer);
  const QPoint by = area.topLeft();
  // Up to here the rectangles are relative to the buffer; clicks arrive in canvas coordinates.
  for (QRect* q : {&rects.MinPinRect, &rects.MinTextRect, &rects.MaxPinRect, &rects.MaxTextRect,
                   &rects.LockRect, &rects.EyeRect})
    *q = Moved(*q, by);
  if (scaleLocked) {
    // A locked scale offers no pins: their rectangles lie where no click reaches.
    rects.MinPinRect = rects.MaxPinRect = QRect(OffCanvas, OffCanvas, 0, 0);
  }
}

void DrawImageScaleBar(QPainter& canvas, const QRect& r, const QImage& scaleBitmap, const QString& caption,
                       const TMinMaxSet& minMax, TScaleBarRects& rects, bool showPins,
                       double saturatedShare) {
  TLockableScaleBarRects all;
  DrawLockableImageScaleBar(canvas, r, scaleBitmap, caption, minMax, true, false, all, false, showPins,
                            saturatedShare);
  // Copies only the base part: without toggles, the lock and eye rectangles mean nothing to the
  // caller.
  rects = all;
}

void DrawRainbowScaleBarsWithLimit(QPainter& canvas, const QRect& r, double factor,
                                   const QString& grayCaption, const QString& rainbowCaption,
                                   const TImageMinMax& limits, bool imageVisible, bool scaleLocked,
                                   TScaleBarRects& gray, TLockableScaleBarRects& rainbow, bool showPins,
                                   double saturatedShare) {
  const int w = BarsWidth(canvas, r, 75);
  const QRect left(r.left(), r.top(), w / 2, r.height());
  // The right bar takes the remainder of the halving, so an odd width loses no pixel: 601 splits
  // into 300 and 301.
  const QRect right(r.left() + w / 2, r.top(), w - w / 2, r.height());
  DrawImageScaleBar(canvas, left, GrayScaleBitmap(), grayCaption, limits.CMinMaxSet(), gray, showPins,
                    saturatedShare);
  // The share is not passed on, so the rainbow strip never gets a red end.
  DrawLockableImageScaleBar(canvas, right, RainbowScaleBitmap(), rainbowCaption, limits.FLTMinMaxSet(factor),
                            imageVisible, scaleLocked, rainbow, true, showPins);
}

void DrawRainbowScaleBars(QPainter& canvas, const QRect& r, double factor, const QString& grayCaption,
                          const QString& rainbowCaption, const TImageMinMax& limits, bool imageVisible,
                          bool scaleLocked, TScaleBarRects& gray, TLockableScaleBarRects& rainbow,
                          bool showPins) {
  DrawRainbowScaleBarsWithLimit(canvas, r, factor, grayCaption, rainbowCaption, limits, imageVisible,
                                scaleLocked, gray, rainbow, showPins, -1);
}

void DrawRGBScaleBars(QPainter& canvas, const QRect& r, const std::array<QString, 3>& captions,
                      const std::array<TOneMinMax, 3>& limits, std::array<TScaleBarRects, 3>& rects,
                      bool showPins) {
  const int w = BarsWidth(canvas, r, 75);
  // A width of 600 gives 199.8, rounded to 200 pixels per bar.
  const int part = RoundToInt32(0.333 * w);
  const QImage* bitmaps[3] = {&RedScaleBitmap(), &GreenScaleBitmap(), &BlueScaleBitmap()};
  for (int i = 0; i < 3; ++i)
    DrawImageScaleBar(canvas, QRect(r.left() + i * part, r.top(), part, r.height()), *bitmaps[i], captions[i],
                      limits[i].MinMaxSet(), rects[i], showPins);
}

void DrawRGBCMYScaleBars(QPainter& canvas, const QRect& r, const std::array<QString, 6>& captions,
                         const std::array<bool, 6>& shown, const std::array<TOneMinMax, 6>& limits,
                         std::array<TScaleBarRects, 6>& rects, bool showPins) {
  const int count = static_cast<int>(std::count(shown.begin(), shown.end(), true));
  // Emptied for all six first, since the loop below writes only the entries of shown bars; the
  // early return also relies on it.
  rects.fill(TScaleBarRects{});
  // Also keeps the division by count below away from zero.
  if (count == 0) return;
  // More than three bars may take twice the width, so that each keeps room for its labels.
  const int w = BarsWidth(canvas, r, count <= 3 ? 75 : 150);
  const int part = RoundToInt32(static_cast<double>(w) / count);
  const QImage* bitmaps[6] = {&RedScaleBitmap(),  &GreenScaleBitmap(),   &BlueScaleBitmap(),
                              &CyanScaleBitmap(), &MagentaScaleBitmap(), &YellowScaleBitmap()};
  int x = r.left();
  for (int i = 0; i < 6; ++i) {
    // A hidden bar leaves no gap, because x advances only after a drawn one. The results stay
    // indexed by colour, not by position: with only blue and yellow shown, entries 2 and 5 are
    // filled.
    if (!shown[i]) continue;
    DrawImageScaleBar(canvas, QRect(x, r.top(), part, r.height()), *bitmaps[i], captions[i],
                      limits[i].MinMaxSet(), rects[i], showPins);
    x += part;
  }
}

}  // namespace vsk
