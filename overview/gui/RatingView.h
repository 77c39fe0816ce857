#pragma once
// A rating of 0 to 5 stars: shown and chosen with the mouse, and drawn into any painter's
// rectangle without a control on screen (list cells of the overview and the data browser).

#include <QColor>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QPainter;

namespace vsk {

class TRatingView : public QWidget {
  Q_OBJECT
 public:
  explicit TRatingView(QWidget* AOwner = nullptr);

  int32_t Rating() const { return FRating; }
  // Clamped to 0 .. 5; no repaint.
  void SetRating(int32_t Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  int32_t HoverStar() const { return FHoverStar; }
  // The user chose a rating.
  std::function<void(TRatingView* Sender)> OnRatingChanged;

  // The five stars in the control's state into ARect; the ground is `Ground`, the colour of the
  // brush of the canvas drawn into.
  void DrawRatingToCanvas(QPainter& ACanvas, const QRect& ARect, const QColor& Ground);
  // The star cells of the last drawing, relative to the drawn rectangle's top-left corner.
  const std::array<QRect, 5>& StarRect() const { return FStarRect; }

  // The mouse in coordinates of the drawn rectangle: the star under it is proposed (read-only:
  // nothing); leaving drops the proposal; a click takes a proposed star. True when the hovered
  // star changed, or (click) when the rating was chosen.
  bool MouseMoveEvent(int X, int Y);
  bool MouseLeaveEvent();
  bool MouseClickEvent();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int32_t FRating = 0;
  int32_t FHoverStar = -1;
  bool FReadOnly = false;
  std::array<QRect, 5> FStarRect{};
};

}  // namespace vsk
