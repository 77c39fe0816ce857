#pragma once
// Helpers of the device classes that draw their state in their icon: a field's value as a
// number, and the device-sized picture on the diagram's background that is drawn onto the
// device's place with that background transparent.

#include <QImage>
#include <QRect>

#include <cstdint>
#include <string>

class QPainter;

namespace vsk {

class TField;

// A field's value as a number, whatever kind the variant holds.
double FieldNumber(const TField& Field);
// The value limited to the field's range.
double LimitedToField(double Value, const TField& Field);
// A picture of w × h filled with BdBgColor.
QImage DevicePicture(int32_t w, int32_t h);
// Stretches the picture onto `Place` with its BdBgColor pixels transparent (the paths below the
// device show through).
void DrawTransparent(QPainter& Canvas, const QRect& Place, QImage Picture);
// Whether the file name ends in ".png" (any case).
bool IsPngName(const std::string& Name);

}  // namespace vsk
