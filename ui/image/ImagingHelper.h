#pragma once
// The lifetime picture and the RGB/CMY mix of stored pixel-value objects, as the sample overview
// draws them: frame 0 of each object with the object's own scale limits.

#include <QImage>

#include "data/VMRPixelatedValue.h"

namespace vsk {

// From stored pixel-value objects (frame 0 and their scale limits). Either object may be null:
// without intensity every pixel is fully bright, without lifetime the colour is white.
void DrawFLIMBitmap(TVMRImagePixValue* intensity, TVMRImagePixValue* lifetime, QImage& bmp);
// Any object may be null: a missing red, green or blue object counts as zeros, a missing cyan,
// magenta or yellow one adds nothing. Objects smaller than the picture count as 0 outside.
void DrawRGBCMYBitmap(TVMRImagePixValue* r, TVMRImagePixValue* g, TVMRImagePixValue* b, TVMRImagePixValue* c,
                      TVMRImagePixValue* m, TVMRImagePixValue* y, QImage& bmp);

}  // namespace vsk
