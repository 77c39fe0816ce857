#pragma once
// The focus setting of the measurement frames: a knob dragged between a small and a large end
// button (snapping to quarter marks), or, in min/max-only mode, a two-state switch of the end
// buttons. Position 0 is the small end, 1 the large end.

#include "foundation/gui/BasePathPanel.h"

namespace vsk {

class TFocusControl : public TBasePathPanel {
  Q_OBJECT
 public:
  explicit TFocusControl(QWidget* parent = nullptr);

  double Position() const { return FPosition; }
  // Places the knob and fires OnPositionChanged.
  void SetPosition(double value);
  // Places the knob without an event: clamped to 0..1, 0 or 1 in min/max-only mode.
  void SilentSetPosition(double value);
  bool MinMaxOnly() const { return FMinMaxOnly; }
  void SetMinMaxOnly(bool value);
  // The device is moving: the knob is tinted red.
  bool Moving() const { return FMoving; }
  void SetMoving(bool value);

 signals:
  void OnPositionChanged(QObject* sender);

 protected:
  void BlinkChanged(const std::string& ident, bool isOn) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Drag(Qt::MouseButtons buttons, int x);
  // The knob at a (0..1) and the target arrow at b, or at a when b is negative.
  void PlaceSlider(double a, double b);
  TPath& Path(const char* name) const;

  int32_t FXD = 0;
  int32_t FXS1 = 0, FLX1 = 0, FLX2 = 0;
  bool FMoveIt = false;
  bool FMinIsActiveClick = false, FMaxIsActiveClick = false;
  double FPosition = 0;
  bool FMinMaxOnly = false;
  double FNextPosition = 0;
  bool FMoving = false;
  TColor FLineC = 0, FSliderC1 = 0, FSliderC2 = 0;
};

}  // namespace vsk
