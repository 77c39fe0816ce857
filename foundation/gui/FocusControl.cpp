/*
 * Turns mouse actions on a panel of named paths into a position between 0 and 1. Hovering comes
 * first: BlinkChanged sets the cursor and arms the end buttons, and the next press reads both to
 * choose between a drag and a jump to an end. During a drag only the picture and FNextPosition
 * change; the release commits that value through SetPosition, so listeners hear of a drag once, at
 * its end. SetPosition and SilentSetPosition share the same placing and differ only in the signal.
 */
#include "foundation/gui/FocusControl.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "foundation/draw/FocusPaths.h"

namespace vsk {

namespace {

// E between the small shape S and the large shape L at the fraction a.
void PlaceSliderElement(TPath& e, const TPath& s, const TPath& l, double a, bool scale, double offset) {
  if (scale) {
    e.ScaleDY(s.DY() + (l.DY() - s.DY()) * a);
    e.ScaleDX(s.DX() + (l.DX() - s.DX()) * a);
  }
  // With centres 0.2 and 0.8, a = 0.5 and offset -0.02 the element lands at 0.48.
  e.SetCX(s.CX() + (l.CX() - s.CX()) * a + offset);
}

}  // namespace

TFocusControl::TFocusControl(QWidget* parent) : TBasePathPanel(parent, PathsClass<TFocusPaths>()) {
  connect(
      this, &TBasePathPanel::OnMouseMove, this,
      [this](QObject*, Qt::MouseButtons buttons, Qt::KeyboardModifiers, int x, int) { Drag(buttons, x); });
  SetBlockBlink(true);
  SetPosition(0);
  // The untinted colours are read before any SetMoving, which overwrites those of the paths and
  // needs these to restore them.
  FLineC = Path("Slider").PenColor();
  FSliderC1 = Path("Slider").BrushColor();
  FSliderC2 = Path("Center_Slider").BrushColor();
}

TPath& TFocusControl::Path(const char* name) const {
  return *BasePaths().ItemsByIdent(name);
}

void TFocusControl::SetPosition(double value) {
  SilentSetPosition(value);
  emit OnPositionChanged(this);
}

void TFocusControl::SilentSetPosition(double value) {
  // NaN is caught first because clamp would let it through. In min/max-only mode a value of
  // exactly 0.5 rounds to 0 under the default rounding mode.
  value = std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0);
  if (FMinMaxOnly) value = std::nearbyint(value);
  PlaceSlider(value, -1);
  FPosition = value;
  update();
}

void TFocusControl::SetMinMaxOnly(bool value) {
  FMinMaxOnly = value;
  for (const char* name : {"Arrow_Left", "Arrow_Right", "Scale"}) Path(name).SetVisible(!value);
  SetPosition(std::nearbyint(FPosition));
}

void TFocusControl::SetMoving(bool value) {
  FMoving = value;
  TPath& slider = Path("Slider");
  TPath& center = Path("Center_Slider");
  // The tint is mixed from the stored colours, so repeated calls do not redden the knob further.
  if (value) {
    slider.SetBrushColor(IntermedCol(clRed, FSliderC1, 0.5f));
    center.SetBrushColor(IntermedCol(clRed, FSliderC2, 0.5f));
    slider.SetPenColor(IntermedCol(clRed, FLineC, 0.5f));
    center.SetPenColor(IntermedCol(clRed, FLineC, 0.5f));
  } else {
    slider.SetBrushColor(FSliderC1);
    center.SetBrushColor(FSliderC2);
    slider.SetPenColor(FLineC);
    center.SetPenColor(FLineC);
  }
  update();
}

void TFocusControl::PlaceSlider(double a, double b) {
  PlaceSliderElement(Path("Slider"), Path("Small"), Path("Large"), a, true, 0);
  PlaceSliderElement(Path("Center_Slider"), Path("Center_Small"), Path("Center_Large"), a, true, 0);
  PlaceSliderElement(Path("Arrow_Left"), Path("Small"), Path("Large"), a, false, -0.02);
  PlaceSliderElement(Path("Arrow_Right"), Path("Center_Small"), Path("Center_Large"), a, false, 0.02);
  PlaceSliderElement(Path("Arrow_Down"), Path("Center_Small"), Path("Center_Large"), b < 0 ? a : b, false, 0);
}

void TFocusControl::BlinkChanged(const std::string& ident, bool isOn) {
  // A knob dragged across an end button must neither light it nor arm its click.
  if (FMoveIt) {
    BasePaths().SetGlow("Large", 0);
    BasePaths().SetGlow("Small", 0);
    FMinIsActiveClick = FMaxIsActiveClick = false;
  } else if (ident == "Large" || ident == "Small") {
    BasePaths().SetGlow(ident == "Large" ? "Center_Large" : "Center_Small", isOn ? 1 : 0);
    setCursor(Qt::PointingHandCursor);
    (ident == "Large" ? FMaxIsActiveClick : FMinIsActiveClick) = isOn;
  } else if (ident == "Slider") {
    BasePaths().SetGlow("Slider", 0);  // the knob never glows
    setCursor(FMinMaxOnly ? Qt::ArrowCursor : Qt::SizeHorCursor);
    FMinIsActiveClick = FMaxIsActiveClick = false;
  }
  update();
}

void TFocusControl::mousePressEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  FMoveIt = cursor().shape() == Qt::SizeHorCursor && !FMinMaxOnly;
  SetTimerBlocked(FMoveIt);
  FXD = event->position().toPoint().x();
  FXS1 = Path("Slider").Center().x();
  FLX1 = Path("Large").Center().x();
  FLX2 = Path("Small").Center().x();
  // A drag judges its direction and snapping from where the knob stands now, and a press
  // released without a move keeps the position.
  FNextPosition = FPosition;
  if (FMaxIsActiveClick) SetPosition(1);
  if (FMinIsActiveClick) SetPosition(0);
}

void TFocusControl::Drag(Qt::MouseButtons buttons, int x) {
  if (!(buttons & Qt::LeftButton) || !FMoveIt) return;
  if (FLX1 == FLX2) return;  // not drawn yet: the end buttons have no place on the screen
  // Mouse travel is scaled by AntiAliasing to match the path centres. With Small at 100, Large at
  // 500, the knob at 300 and a factor of 2, moving 50 pixels right gives (100 + 300 - 100) / 400 =
  // 0.75.
  double b = (static_cast<double>(x - FXD) * AntiAliasing() + FXS1 - FLX2) / (FLX1 - FLX2);
  b = std::clamp(b, 0.0, 1.0);
  double c = b;
  // The target holds on to a quarter mark just passed, for 0.3 / 4 = 0.075 beyond it. Moving
  // right, b = 0.55 gives 4b = 2.2 and snaps back to 0.5, while 0.6 stays free; moving left, 0.45
  // snaps up to 0.5. The knob follows b and the arrow shows the snapped c.
  if (b > FNextPosition && 4 * b - std::floor(4 * b) < 0.3) c = std::floor(4 * b) / 4;
  if (c < FNextPosition && std::ceil(4 * c) - 4 * c < 0.3) c = std::ceil(4 * c) / 4;
  FNextPosition = c;
  PlaceSlider(b, c);
  update();
}

void TFocusControl::mouseReleaseEvent(QMouseEvent* event) {
  // buttons() no longer holds the button just released, so a left button still in it means another
  // one went up and the drag is not committed yet.
  const bool keep = (event->buttons() & Qt::LeftButton) && !FMinMaxOnly;
  if (FMoveIt && !keep) SetPosition(FNextPosition);
  FMoveIt = keep;
  SetTimerBlocked(keep);
}

}  // namespace vsk
