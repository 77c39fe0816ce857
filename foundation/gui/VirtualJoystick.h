#pragma once
// The on-screen joystick that sets the sample stage's speed: a dot dragged away from the centre
// of a square field, springing back when released. The position per axis runs from −1 to 1
// with a dead zone and a response that grows with the square of the deflection.

#include <QPointF>
#include <QRect>
#include <QWidget>

#include "foundation/ColorHelper.h"

namespace vsk {

class TVirtualJoystick : public QWidget {
  Q_OBJECT
 public:
  explicit TVirtualJoystick(QWidget* parent = nullptr);

  // Dead-zone radius of the deflection, 0.05 at creation.
  float DeadArea() const { return FDeadArea; }
  void SetDeadArea(float v) { FDeadArea = v; }
  bool IsMoving() const { return FMouseDown; }
  // The response: (0, 0) inside the dead zone, else the deflection times its length.
  QPointF RelPos() const { return GetRealPos(); }
  // Shows a response (a game pad's): the dot moves to v times its length. No repaint.
  void SetRelPos(const QPointF& v) { SetCurPos(v); }
  // The dot's deflection, x to the right and y downwards.
  QPointF CurPos() const { return FCurPos; }

  TColor BackgroundColor() const { return FBackgroundColor; }
  void SetBackgroundColor(TColor c) { FBackgroundColor = c; }
  TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(TColor c) { FBorderColor = c; }
  TColor DotColor() const { return FDotColor; }
  void SetDotColor(TColor c) { FDotColor = c; }

  // The field and the dot of the last painting.
  QRect FieldRect() const { return DrawRect; }
  QRect DotRectangle() const { return DotRect; }

 signals:
  void OnMoveStart(QObject* sender);
  void OnRelPosChange(QObject* sender);
  void OnMoveStopped(QObject* sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPointF GetRealPos() const;
  void SetCurPos(const QPointF& v);

  TColor FBorderColor, FBackgroundColor, FDotColor = clRed;
  bool FMouseDown = false;
  QRect DrawRect;
  QRect DotRect;
  QPointF FCurPos;
  float FDeadArea = 0.05f;
};

}  // namespace vsk
