/*
 * Lets the user change device positions by dragging icons, and draws each icon from its field's
 * value: a rotated wheel, a sliding picture or a tilted box in perspective. A drag has the same
 * three steps throughout: mouse down marks the fields fsChanged, each move puts a limited value
 * into them with SetFValue and repaints, and mouse up passes the value reached to SetValue.
 * FLeftClickPnt is the reference point of the moves; the wheel and the box shift it with every
 * move, while the slide measures from where the drag began.
 */
#include "instrument/automation/WheelDevices.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "foundation/XMLHelper.h"
#include "foundation/draw/RotatePNG.h"
#include "instrument/automation/DeviceIcons.h"
#include "instrument/model/BDPainting.h"
#include "platform/Rounding.h"
#include "platform/Text.h"

namespace vsk {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr float kSlideStep = 0.1f;  // value per pixel
constexpr TColor kBoxColor = 0xC0C0C0;

}  // namespace

// ---------------------------------------------------------------------------------------------

void TWheelDevice::SetAnglesFor(const TField* Fld, float Range) {
  if (Fld == nullptr) return;
  // Degrees per unit of the value. The + 1 counts positions rather than gaps, so the last one does
  // not fall on the first: a field from 1 to 6 over 360° gives 60° per position, with limits of
  // 60° and 360°. FAngleInc must be set before FieldValueToAngle, which multiplies by it.
  FAngleInc = Range / (Fld->MaxValue() - Fld->MinValue() + 1);
  FAngleMin = Fld->MinValue() * FAngleInc;
  FAngleMax = Fld->MaxValue() * FAngleInc;
  FAngle = FieldValueToAngle();
}

void TWheelDevice::SetAngles() {
  SetAnglesFor(GetMainField(0), 360.0f);
}

void TWheelDevice::Finalize() {
  TPositionDevice::Finalize();
  SetAngles();
}

float TWheelDevice::FieldValueToAngle() {
  const TField* field = GetMainField(0);
  return field != nullptr ? static_cast<float>(FieldNumber(*field)) * FAngleInc : 0.0f;
}

void TWheelDevice::AngleToFieldValue() {
  TField* field = GetMainField(0);
  if (field == nullptr) return;
  switch (field->ValueType()) {
    case vtInt: {
      // Takes the nearest position: at 60° per position, 100° is 1.67 and becomes 2. FAngle itself
      // keeps the 100°, so a slow drag can add up over several moves until it reaches the next
      // position.
      int32_t value = RoundToInt32(FAngle / FAngleInc);
      value = std::max(value, RoundToInt32(field->MinValue()));
      value = std::min(value, RoundToInt32(field->MaxValue()));
      field->SetFValue(int64_t{value});
      break;
    }
    case vtFloat:
      field->SetFValue(static_cast<double>(static_cast<float>(LimitedToField(FAngle / FAngleInc, *field))));
      break;
    default:
      return;
  }
  DoPaint();
}

float TWheelDevice::GetDrawAngle() {
  const TField* field = GetMainField(0);
  // During a drag the wheel follows the mouse but locks onto a position within a quarter step of
  // it. With 60° steps, 110° is drawn as 120°, while 100° is drawn as it is. Outside a drag the
  // field decides, and FAngle is brought back in line with it.
  if (field != nullptr && field->FieldState() == fsChanged) {
    const float snap = FAngleInc * static_cast<float>(RoundToInt32(FAngle / FAngleInc));
    return std::fabs(FAngle - snap) <= FAngleInc / 4 ? snap : FAngle;
  }
  FAngle = FieldValueToAngle();
  return FAngle;
}

void TWheelDevice::LeftMouseDown(TPoint ClickPnt) {
  TBDObj::LeftMouseDown(ClickPnt);
  if (TField* field = GetMainField(0)) field->SetFieldState(fsChanged);
}

void TWheelDevice::MouseMove(int32_t X, int32_t Y, int32_t XOff, int32_t YOff) {
  const TRect bounds = BoundsAt(XOff, YOff);
  // The turn is the angle at the icon's centre between the previous mouse point and this one. The
  // arc cosine gives its size and the cross product its direction; as Y grows downwards, a
  // positive one is clockwise on the screen. From (10, 0) to (10, 10), relative to the centre, the
  // cosine is 0.707 and the cross product 100, so FAngle grows by 45°. The clamp to ±1 keeps
  // rounding errors from making acos return NaN.
  const int64_t cx = (int64_t{bounds.Left} + bounds.Right) / 2;
  const int64_t cy = (int64_t{bounds.Top} + bounds.Bottom) / 2;
  const double px = static_cast<double>(FLeftClickPnt.X - cx), py = static_cast<double>(FLeftClickPnt.Y - cy);
  const double qx = static_cast<double>(X - cx), qy = static_cast<double>(Y - cy);
  FLeftClickPnt = {X, Y};
  const double dot = px * qx + py * qy;
  const double cross = px * qy - py * qx;
  // A point on the centre has no direction: it counts as a quarter turn.
  const double cosine =
      dot == 0 ? 0.0 : std::clamp(dot / (std::hypot(px, py) * std::hypot(qx, qy)), -1.0, 1.0);
  const int32_t turn = RoundToInt32(std::acos(cosine) / kDegree);
  FAngle += static_cast<float>(cross >= 0 ? turn : -turn);
  // The wheel stops at its end positions instead of running on from the last to the first.
  FAngle = std::min(std::max(FAngle, FAngleMin), FAngleMax);
  AngleToFieldValue();
}

void TWheelDevice::LeftMouseUp() {
  TBDObj::LeftMouseUp();
  // Drops the part of the angle that lies between positions, so the wheel comes to rest on the
  // value that is written.
  FAngle = FieldValueToAngle();
  if (TField* field = GetMainField(0)) field->SetValue(field->Value(), 0);
}

void TWheelDevice::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  if (FHasError) {
    DrawErrorBox(ACanvas, xOff, yOff);
    return;
  }
  const int32_t w = GetWidth();
  const int32_t h = GetHeight();
  if (GetMainField(0) == nullptr || FIconList.empty() || !IsPngName(FIconName) || w <= 0 || h <= 0) return;
  const QImage& icon = FIconList.front();
  TPngImage png(icon.width(), icon.height(), TPngImage::COLOR_RGBALPHA);
  png.Image() = icon.convertToFormat(QImage::Format_ARGB32);
  try {
    SmoothRotate(png, GetDrawAngle());
  } catch (const TPngRotateError&) {
    return;
  }
  // The rotated picture is centred on a device-sized canvas. If it is larger than the device, the
  // offsets turn negative and its edges are cut off: 56 pixels on a width of 40 start at -8.
  QImage picture = DevicePicture(w, h);
  {
    // The inner block ends the painter before the picture is moved away.
    QPainter painter(&picture);
    painter.drawImage(QPoint((w - png.Width()) / 2, (h - png.Height()) / 2), png.Image());
  }
  DrawTransparent(ACanvas, ToQRect(BoundsAt(xOff, yOff)), std::move(picture));
}

// ---------------------------------------------------------------------------------------------

void SlideMouseDown(TPosition* Field, float& PosVal) {
  if (Field == nullptr) return;
  PosVal = static_cast<float>(FieldNumber(*Field));
  Field->SetFieldState(fsChanged);
}

void SlideMouseMove(TDevice& Device, TPosition* Field, float PosVal, int32_t X) {
  if (Field == nullptr) return;
  // Measured from the value and point at the start of the drag, so rounding does not add up and
  // the icon stays with the mouse after overshooting a limit. Moving 30 pixels to the right adds
  // 3.
  const double value = PosVal + static_cast<float>(int64_t{X} - Device.LeftClickPnt().X) * kSlideStep;
  Field->SetFValue(static_cast<double>(static_cast<float>(LimitedToField(value, *Field))));
  Device.DoPaint();
}

void SlideMouseUp(TPosition* Field) {
  if (Field != nullptr) Field->SetValue(Field->Value(), 0);
}

void DrawSlideIcon(TDevice& Device, TPosition* Field, QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  if (Field == nullptr || Device.IconList().empty()) return;
  const QImage& icon = Device.IconList().front();
  const TRect place = Device.BoundsAt(xOff, yOff);
  // The value's share of the maximum is applied to the free width, so the maximum puts the icon
  // flush right. With a width of 100, an icon of 20 and a value of 5 out of 10, the offset is 40.
  const int32_t x =
      ClampToInt32(int64_t{place.Left} + RoundToInt32(FieldNumber(*Field) / Field->MaxValue() *
                                                      (int64_t{Device.GetWidth()} - icon.width())));
  ACanvas.drawImage(QPoint(x, place.Top), icon);
}

void TSlideDevice::LeftMouseDown(TPoint ClickPnt) {
  TBDObj::LeftMouseDown(ClickPnt);
  SlideMouseDown(GetPosition(), FPosVal);
}

void TSlideDevice::MouseMove(int32_t X, int32_t, int32_t, int32_t) {
  SlideMouseMove(*this, GetPosition(), FPosVal, X);
}

void TSlideDevice::LeftMouseUp() {
  SlideMouseUp(GetPosition());
}

void TSlideDevice::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  if (FHasError) {
    DrawErrorBox(ACanvas, xOff, yOff);
    return;
  }
  DrawSlideIcon(*this, GetPosition(), ACanvas, xOff, yOff);
}

// ---------------------------------------------------------------------------------------------

void T2DDevice::LoadAttributes(pugi::xml_node xn) {
  TPositionXYDevice::LoadAttributes(xn);
  FInvertX = GetBoolAttribute(xn, "InvertX", false);
  FInvertY = GetBoolAttribute(xn, "InvertY", false);
  FAngleZOffset = static_cast<int32_t>(GetIntAttribute(xn, "RotationZ", 0));
  const int32_t w = GetWidth();
  const int32_t h = GetHeight();
  // Half the box's extents along x, y and z; corners 0 to 3 lie at z = +c and 4 to 7 at z = -c.
  // For a width of 40, a is 5, c is 20 and FScreenZ is 60.
  const auto a = static_cast<float>(w / 8);
  const auto b = static_cast<float>(h / 2);
  const auto c = static_cast<float>(w / 2);
  FScreenZ = static_cast<float>(2 * int64_t{w} - w / 2);
  FProjectionOff = w / 2;
  F3DModel = {
      {{a, b, c}, {a, -b, c}, {-a, -b, c}, {-a, b, c}, {a, b, -c}, {a, -b, -c}, {-a, -b, -c}, {-a, b, -c}}};
  // Corner indices of the six faces, each in order around its edge so that it draws as a simple
  // quadrilateral.
  FFacets = {{{0, 4, 5, 1}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 5, 6, 2}, {4, 5, 6, 7}, {0, 1, 2, 3}}};
}

void T2DDevice::CalcAngles(float& AngleX, float& AngleY) {
  const TField* x = GetPositionX();
  const TField* y = GetPositionY();
  if (x == nullptr || y == nullptr) return;
  // The range maps linearly onto ±25° around its middle; a range without width lies at the
  // middle (rather than dividing by its width of 0).
  const auto tilt = [](const TField& field) {
    const double range = static_cast<double>(field.MaxValue()) - field.MinValue();
    if (range == 0) return 0.0;
    // For a range of 0 to 100, k is 0.5: the value 75 gives 37.5 + 25 - 50 = 12.5°, and the two
    // ends give -25° and +25°.
    const double k = 50.0 / range;
    return k * FieldNumber(field) + 25.0 - k * field.MaxValue();
  };
  AngleX = static_cast<float>(tilt(*x) * kDegree);
  AngleY = static_cast<float>((tilt(*y) + 45.0 + FAngleZOffset) * kDegree);
}

void T2DDevice::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  if (FHasError) {
    DrawErrorBox(ACanvas, xOff, yOff);
    return;
  }
  const int32_t w = GetWidth();
  const int32_t h = GetHeight();
  if (GetPositionX() == nullptr || GetPositionY() == nullptr || w <= 0 || h <= 0) return;
  float alpha = 0;
  float beta = 0;
  CalcAngles(alpha, beta);
  const double ca = std::cos(alpha), sa = std::sin(alpha), cb = std::cos(beta), sb = std::sin(beta);
  // Ry(alpha) x Rz(beta), rows first.
  const double m[3][3] = {{ca * cb, -ca * sb, sa}, {sb, cb, 0}, {-sa * cb, sa * sb, ca}};
  // The eye sits four widths from the centre along the matrix's third column. The box reaches only
  // about half a width from its centre, so with the width it was built for q[2] stays well below
  // zero and the division by it is sound.
  const double eye[3] = {4.0 * w * sa, 0.0, 4.0 * w * ca};
  for (size_t i = 0; i < F3DModel.size(); ++i) {
    const double v[3] = {F3DModel[i].X - eye[0], F3DModel[i].Y - eye[1], F3DModel[i].Z - eye[2]};
    double q[3];
    for (int j = 0; j < 3; ++j) q[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j];
    // For w and h of 40 and both angles 0, corner 0 is (5, 20, 20) and q is (5, 20, -140). The
    // scale is then 60 / -140 = -0.43, and the corner lands at (16, 3).
    const double s = FScreenZ / q[2];
    F2DProjection[i] = QPoint(ClampToInt32(int64_t{RoundToInt32(s * q[0] * 2)} + FProjectionOff),
                              ClampToInt32(int64_t{RoundToInt32(s * q[1] * 2)} + FProjectionOff));
  }
  QImage picture = DevicePicture(w, h);
  {
    QPainter painter(&picture);
    SetPen(painter, clBlack, 1);
    SetBrush(painter, kBoxColor);
    // Faces are filled in list order without sorting by depth, so later ones cover earlier ones;
    // the end at z = +c comes last.
    for (const auto& facet : FFacets) {
      QPolygon face;
      for (int32_t corner : facet) face << F2DProjection[static_cast<size_t>(corner)];
      painter.drawPolygon(face);
    }
  }
  DrawTransparent(ACanvas, ToQRect(BoundsAt(xOff, yOff)), std::move(picture));
}

void T2DDevice::GetIncrements(int32_t X, int32_t Y, float& dX, float& dY) {
  dX = static_cast<float>(int64_t{X} - FLeftClickPnt.X);
  dY = static_cast<float>(int64_t{FLeftClickPnt.Y} - Y);  // the mouse going up increases Y
}

void T2DDevice::LeftMouseDown(TPoint ClickPnt) {
  TBDObj::LeftMouseDown(ClickPnt);
  if (FieldCount() < 2) return;
  GetFieldByIdx(0)->SetFieldState(fsChanged);
  GetFieldByIdx(1)->SetFieldState(fsChanged);
}

void T2DDevice::MouseMove(int32_t X, int32_t Y, int32_t, int32_t) {
  if (FieldCount() < 2) return;
  float dX = 0;
  float dY = 0;
  GetIncrements(X, Y, dX, dY);
  // Moved only after GetIncrements, which measures from the old point. As each move adds just its
  // own step, a field held at its limit responds as soon as the mouse turns back.
  FLeftClickPnt = {X, Y};
  TField* x = GetFieldByIdx(0);
  TField* y = GetFieldByIdx(1);
  x->SetFValue(LimitedToField(FieldNumber(*x) + dX, *x));
  y->SetFValue(LimitedToField(FieldNumber(*y) + dY, *y));
  DoPaint();
}

void T2DDevice::LeftMouseUp() {
  TBDObj::LeftMouseUp();
  if (FieldCount() < 2) return;
  for (int32_t i = 0; i < 2; ++i) {
    TField* field = GetFieldByIdx(i);
    field->SetValue(field->Value(), 0);
  }
}

pugi::xml_node T2DDevice::PutToXML(pugi::xml_node xn) {
  pugi::xml_node node = TPositionXYDevice::PutToXML(xn);
  // Attributes are written only when they differ from the defaults LoadAttributes assumes, so
  // leaving one out reads back the same.
  if (FInvertX) SetAttribute(node, "InvertX", "True");
  if (FInvertY) SetAttribute(node, "InvertY", "True");
  if (FAngleZOffset != 0) SetAttribute(node, "RotationZ", std::to_string(FAngleZOffset));
  return node;
}

// ---------------------------------------------------------------------------------------------

void TBeamDisplacer::CalcAngles(float& AngleX, float& AngleY) {
  const TField* x = GetPositionX();
  const TField* y = GetPositionY();
  if (x == nullptr || y == nullptr) return;
  // One degree per unit, with half the maximum as the level position: for a maximum of 30, the
  // value 20 tilts by 5°.
  AngleX = static_cast<float>((FieldNumber(*x) - x->MaxValue() / 2.0) * kDegree);
  AngleY = static_cast<float>((FieldNumber(*y) - y->MaxValue() / 2.0) * kDegree);
}

void TBeamDisplacer::GetIncrements(int32_t X, int32_t Y, float& dX, float& dY) {
  // The axes are crossed compared with T2DDevice: moving up raises X and moving left raises Y, at
  // half a unit per pixel. Ten pixels up give a dX of 5; the cast before the division keeps the
  // halves.
  dX = static_cast<float>(int64_t{FLeftClickPnt.Y} - Y) / 2;
  dY = static_cast<float>(int64_t{FLeftClickPnt.X} - X) / 2;
}

}  // namespace vsk
