#pragma once
// Automation devices that the user operates in the block diagram with the mouse and that draw
// their state in their icon:
// - TWheelDevice: its first main field turns like a wheel; the icon is drawn rotated by an angle
//   that follows the value, dragging around the icon's centre turns it, the release writes it;
// - TSlideDevice: a linear slide; the icon moves from left to right with the value, dragging
//   sideways changes it by 0.1 per pixel;
// - T2DDevice: an X and a Y position (tilt mirrors, beam displacers); the icon is a shaded box
//   tilted by two angles that follow the values, dragging changes both.
// While the button is held the dragged fields are fsChanged: the model's value follows the
// mouse without a write. GUI thread only.

#include <QPoint>

#include <array>
#include <cstdint>

#include "instrument/automation/AutomationDevice.h"

namespace vsk {

class TWheelDevice : public TPositionDevice {
 public:
  using TPositionDevice::TPositionDevice;

  void LeftMouseDown(TPoint ClickPnt) override;
  void LeftMouseUp() override;
  void MouseMove(int32_t X, int32_t Y, int32_t XOff, int32_t YOff) override;
  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;
  // Computes the angles again.
  void Finalize() override;

  // The angle stored as the field's value (without a write), the device repainted.
  virtual void AngleToFieldValue();
  // The field's value as an angle; 0 without the field.
  virtual float FieldValueToAngle();
  // The angle scale of the first main field over a full turn.
  virtual void SetAngles();
  // The angle the icon is drawn at: while the user drags, near a position it snaps to it.
  virtual float GetDrawAngle();

  float Angle() const { return FAngle; }
  void SetAngle(float Value) { FAngle = Value; }
  float AngleMin() const { return FAngleMin; }
  float AngleMax() const { return FAngleMax; }
  float AngleInc() const { return FAngleInc; }

 protected:
  // The scale of `Fld` over `Range` degrees (device classes turn other fields, or less).
  void SetAnglesFor(const TField* Fld, float Range);

  float FAngle = 0;
  float FAngleMin = 0;
  float FAngleMax = 0;
  float FAngleInc = 0;
};

class TSlideDevice : public TPositionDevice {
 public:
  using TPositionDevice::TPositionDevice;

  void LeftMouseDown(TPoint ClickPnt) override;
  void LeftMouseUp() override;
  void MouseMove(int32_t X, int32_t Y, int32_t XOff, int32_t YOff) override;
  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;

 protected:
  float FPosVal = 0;  // the position when the drag started
};

// The slide's drag and drawing on a given position field, for devices that slide a field other
// than their position: the drag starts at the field's value and marks it changed, a move sets
// the local value by 0.1 per pixel within the field's range, the release writes it; the first
// icon slides from the left edge (value 0) to the right edge (the maximum).
void SlideMouseDown(TPosition* Field, float& PosVal);
void SlideMouseMove(TDevice& Device, TPosition* Field, float PosVal, int32_t X);
void SlideMouseUp(TPosition* Field);
void DrawSlideIcon(TDevice& Device, TPosition* Field, QPainter& ACanvas, int32_t xOff, int32_t yOff);

class T2DDevice : public TPositionXYDevice {
 public:
  using TPositionXYDevice::TPositionXYDevice;

  void LeftMouseDown(TPoint ClickPnt) override;
  void LeftMouseUp() override;
  void MouseMove(int32_t X, int32_t Y, int32_t XOff, int32_t YOff) override;
  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;
  // The automation device's element with "InvertX", "InvertY" (only when true) and
  // "RotationZ" (only when not 0).
  pugi::xml_node PutToXML(pugi::xml_node xn) override;

  // The changes of the X and Y values for a mouse point.
  virtual void GetIncrements(int32_t X, int32_t Y, float& dX, float& dY);
  // The two drawing angles in radians; nothing unless both position fields exist.
  virtual void CalcAngles(float& AngleX, float& AngleY);

  // Read by the auto-alignment, which reverses the axes with them; the drawing does not.
  bool InvertX() const { return FInvertX; }
  bool InvertY() const { return FInvertY; }
  int32_t AngleZOffset() const { return FAngleZOffset; }
  // The projected corners of the last drawing.
  const std::array<QPoint, 8>& Projection() const { return F2DProjection; }

 protected:
  void LoadAttributes(pugi::xml_node xn) override;

  struct TPoint3 {
    float X = 0, Y = 0, Z = 0;
  };
  std::array<TPoint3, 8> F3DModel{};
  std::array<QPoint, 8> F2DProjection{};
  std::array<std::array<int32_t, 4>, 6> FFacets{};
  float FScreenZ = 0;
  int32_t FAngleZOffset = 0;
  int32_t FProjectionOff = 0;
  bool FInvertX = false;
  bool FInvertY = false;
};

// A tilt mirror: a two-axis device without anything of its own.
class TTiltMirror : public T2DDevice {
 public:
  using T2DDevice::T2DDevice;
};

// A beam displacer: its values are tilts in degrees around the middle of their range; vertical
// mouse movement changes X, horizontal Y, both at half speed.
class TBeamDisplacer : public T2DDevice {
 public:
  using T2DDevice::T2DDevice;
  void GetIncrements(int32_t X, int32_t Y, float& dX, float& dY) override;
  void CalcAngles(float& AngleX, float& AngleY) override;
};

}  // namespace vsk
