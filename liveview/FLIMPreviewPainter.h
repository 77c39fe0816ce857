#pragma once
// The preview that the per-pixel writer stores in every per-pixel file, in the colours of the live
// fast-FLIM image (the drawing is in LiveFastFLIMImage.cpp, beside the live image's own).

#include "data/Bitmap32.h"
#include "engine/ImageProps.h"

namespace vsk {

// One bitmap pixel per image pixel, drawn as the live image draws a frame in colour: the
// lifetime's colour, its brightness from the count, with the limits the live image takes from
// that frame alone.
void DrawFLIMPreviewBitmap(const TIntImage& Counts, const TFLTImage& Lifetimes, const TImageProps& Props,
                           TBitmap32& Bitmap);
// Makes DrawFLIMPreviewBitmap the per-pixel writer's painter (SetFLIMBitmapPainter); once, at the
// program's start, before any run.
void InstallFLIMPreviewPainter();

}  // namespace vsk
