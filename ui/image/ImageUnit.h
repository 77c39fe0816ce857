#pragma once
// Pictures of scan images outside the image viewer: photon-count images and lifetime or
// anisotropy images of a scan, grey images with fixed limits, saturation marking, and three- or
// six-channel colour mixes. Live views, the per-pixel writer's preview, the sample overview and
// the result icons draw with these routines. They keep no state and only read their inputs.
//
// Two kinds of target: a QImage (made Format_RGB32, written through its scan lines; the fourth
// byte of a pixel is left as it is when the image already has its size) and a TBitmap32
// (0xAARRGGBB, alpha 255). Every routine first sizes its target to PixX x PixY. An image smaller
// than PixX x PixY leaves the sized target black.

#include <QImage>

#include <cstdint>

#include "data/Bitmap32.h"
#include "data/VMRPixelatedValue.h"
#include "engine/ImageProps.h"
#include "foundation/ScaleLimits.h"

namespace vsk {

// Lowest count (following smaller counts only while above 0, from the first pixel on) and
// Round(0.9 x peak), the peak at least 1.
void GetMinMax(const TIntImage& img, const TImageProps& props, int64_t& min, int64_t& max);
// MinC 0, the other three limits as below; the fixed flags stay as they are.
void GetMinMax(const TIntImage& img, const TFLTImage& flt, const TImageProps& props, TImageMinMax& limits);
// The count at which pixels saturate, and the lifetime range of the bright pixels narrowed to
// three standard deviations around their count-weighted mean.
void GetMinMax(const TIntImage& img, const TFLTImage& flt, const TImageProps& props, int64_t& maxC,
               double& minFLT, double& maxFLT);

namespace image_detail {
// The count-weighted sums of the lifetimes of the pixels with a count above `bound` (and a
// lifetime that is not NaN), count, count x value and count x value², each rounded after every
// pixel in the pixels' order, column after column: what the spread of GetMinMax rests on.
void SpreadSums(const TIntImage& img, const TFLTImage& flt, const TImageProps& props, int64_t bound, double& w,
                double& wx, double& wxx);
}  // namespace image_detail

// Sizes one or two images to `columns` columns of `rows` values, zero-filled when `zero`.
void SetImageSize(TIntImage& img, int32_t columns, int32_t rows, bool zero);

// Colour from the lifetime, brightness from the count; the colours span the central half of the
// bright pixels' lifetime range.
void DrawFLIMBitmap(const TIntImage& img, const TFLTImage& flt, const TImageProps& props, QImage& bmp);
// The same with the limits of `limits` and no narrowing.
void DrawFLIMBitmapFixed(const TFLTImage& img, const TFLTImage& flt, const TImageProps& props,
                         const TImageMinMax& limits, QImage& bmp);
void DrawFLIMBitmapFixed(const TIntImage& img, const TFLTImage& flt, const TImageProps& props,
                         const TImageMinMax& limits, TBitmap32& bmp);
// As DrawFLIMBitmap; the anisotropy range always contains 0.
void DrawAnisoBitmap(const TIntImage& img, const TFLTImage& aniso, const TImageProps& props, TBitmap32& bmp);

// Grey from `min` (black) to `max` (white). With equal limits the QImage variants scale to 0..1,
// the TBitmap32 variants to min..min + 1.
void DrawGrayBitmapFixed(const TIntImage& img, const TImageProps& props, QImage& bmp, float min, float max);
void DrawGrayBitmapFixed(const TSingleMatrix& img, const TImageProps& props, QImage& bmp, float min,
                         float max);
void DrawGrayBitmapFixed(const TFLTImage& img, const TImageProps& props, QImage& bmp, float min, float max);
void DrawGrayBitmapFixed(const TIntImage& img, const TImageProps& props, TBitmap32& bmp, float min,
                         float max);
void DrawGrayBitmapFixed(const TSingleMatrix& img, const TImageProps& props, TBitmap32& bmp, float min,
                         float max);
// Grey from 0 to the saturating count of DrawFLIMBitmap.
void DrawGrayBitmap(const TIntImage& img, const TImageProps& props, QImage& bmp);
// Grey up to `saturation` (when above 0); pixels at or above it are pure red.
void DrawGrayBitmapFixedSaturation(const TIntImage& img, const TImageProps& props, TBitmap32& bmp, float min,
                                   float max, float saturation);

// The six channel limits in the order red, green, blue, cyan, magenta, yellow.
struct TRGBCMYLimits {
  float Min[6] = {};
  float Max[6] = {};
};
// Red, green and blue scaled between their limits; cyan, magenta and yellow (only where their
// range is not empty) added onto two channels each, every channel limited to 255.
void DrawRGBCMY(const TIntImage& r, const TIntImage& g, const TIntImage& b, const TIntImage& c,
                const TIntImage& m, const TIntImage& y, const TImageProps& props, TBitmap32& bmp,
                const TRGBCMYLimits& limits);
void DrawRGBCMY(const TFLTImage& r, const TFLTImage& g, const TFLTImage& b, const TFLTImage& c,
                const TFLTImage& m, const TFLTImage& y, const TImageProps& props, TBitmap32& bmp,
                const TRGBCMYLimits& limits);
// The red, green and blue part alone (the first three limits of `limits`).
void DrawRGB(const TFLTImage& r, const TFLTImage& g, const TFLTImage& b, const TImageProps& props,
             TBitmap32& bmp, const TRGBCMYLimits& limits);

}  // namespace vsk
