// The tilt-mirror moves of the lens-change window.

#include "calibration/ISMLensChange.h"

#include "calibration/AutoAlignmentSupport.h"
#include "calibration/ISMAlign.h"
#include "instrument/devices/InstrumentUnits.h"

namespace vsk {

int32_t TISMLensChange::TiltStep(TAlignMethod Method, int32_t FocalLength) {
  // Avoids dividing by zero. At f = 100 a fine step is 5 * 60 / 100 = 3 and a coarse one 60.
  if (FocalLength <= 0) return 0;
  const double base = Method == amFine ? 5 : 100;
  return align::Round(base * 60 / FocalLength);
}

bool TISMLensChange::MoveTiltMirror(TISMAlign& Align, TAlignMethod Method, TTiltMove Move) {
  TTiltMirror* mirror = Align.GetTiltMirror();
  int32_t f = 0;
  // Without a known focal length no move is made, as its size could not be scaled.
  if (mirror == nullptr || !Align.GetFocalLength(f)) return false;
  const float step = static_cast<float>(TiltStep(Method, f));
  const bool vertical = Move == tmUp || Move == tmDown;
  TField* axis = vertical ? static_cast<TField*>(mirror->GetPositionY()) : mirror->GetPositionX();
  if (axis == nullptr) return false;
  const bool inverted = vertical ? mirror->InvertY() : mirror->InvertX();
  // Up and right raise the position and an inverted axis swaps the direction: up with InvertY set
  // gives true != true, so the position falls.
  const bool increase = (Move == tmUp || Move == tmRight) != inverted;
  const float now = static_cast<float>(align::Read(axis));
  align::TStepTransaction t;
  t.Set(axis, TVariant(double(increase ? now + step : now - step)));
  return t.Run(Align.Clock());
}

}  // namespace vsk
