#pragma once
// What every camera owns beside its live view: the calibration that maps image pixels to
// real-space coordinates (metres), the overlay selections (points, lines and ranges given in
// real space) that a driver paints over the live frame, and the scale bar of the live view.
// Drawing goes onto any QPainter, so overlays can be rendered without a window.

#include <QColor>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/VMRBitmap.h"  // TFloatRect
#include "foundation/ColorHelper.h"

class QPainter;

namespace vsk {

class TCamera;

struct TFloatPoint {
  float x = 0;
  float y = 0;
  bool operator==(const TFloatPoint&) const = default;
};

class TCameraCalibration {
 public:
  // Real-space coordinate of image pixel (0, 0).
  TFloatPoint FOffset;
  // Real-space size of one image pixel.
  TFloatPoint FResolution;

  // Both resolutions non-zero; a new calibration is all zero and so not valid.
  bool Valid() const { return FResolution.x != 0 && FResolution.y != 0; }
  // Offset + P × resolution; P unchanged while not valid.
  TFloatPoint PixelToReal(QPoint P) const;
  // The nearest pixel (halves to even); P rounded while not valid. The point is saturated at
  // the 32-bit limits (0 for NaN); TryRealToPixel tells whether it fitted.
  QPoint RealToPixel(TFloatPoint P) const;
  bool TryRealToPixel(TFloatPoint P, QPoint& Pixel) const;
  void Assign(const TCameraCalibration* Src);
  void Clear() { *this = TCameraCalibration(); }
};

// One overlay item. Its coordinates are real space; it draws itself scaled from the camera's
// image onto a drawing rectangle, from the canvas origin.
class TBaseSelection {
 public:
  TBaseSelection() = default;
  virtual ~TBaseSelection() = default;
  TBaseSelection(const TBaseSelection&) = delete;
  TBaseSelection& operator=(const TBaseSelection&) = delete;

  // Nothing while the camera reports no image size.
  virtual void DrawSelection(QPainter& Canvas, const QRect& ARect) = 0;

  TCamera* Camera = nullptr;
  int32_t Width = 0;
  TColor Color = clBlack;
  // Kept with the selection, not drawn.
  std::string Caption;

 protected:
  // Image pixels from real space, then canvas pixels of a drawing w × h; false when the
  // point does not fit the integer range or there is no image.
  bool ToCanvas(TFloatPoint P, const QRect& ARect, QPoint& C) const;
  void SetPen(QPainter& Canvas) const;
};

// A circle of Radius image pixels, or with radius 0 a cross whose arm is Size times the
// drawing's height (at least 5 pixels).
class TPointSelection : public TBaseSelection {
 public:
  TPointSelection() { Width = 2; }
  void DrawSelection(QPainter& Canvas, const QRect& ARect) override;

  TFloatPoint SelPoint;
  int32_t Radius = 0;
  float Size = 0.01f;
};

// A straight line from (Left, Top) to (Right, Bottom).
class TLineSelection : public TBaseSelection {
 public:
  void DrawSelection(QPainter& Canvas, const QRect& ARect) override;
  TFloatRect SelLine;
};

// The outline of the rectangle with the two opposite corners (Left, Top) and (Right, Bottom).
class TRangeSelection : public TBaseSelection {
 public:
  void DrawSelection(QPainter& Canvas, const QRect& ARect) override;
  TFloatRect SelRange;
};

// The camera's owning list of selections; after changing it, callers redraw through
// TCamera::RedrawSelection.
class TSelections {
 public:
  explicit TSelections(TCamera* Camera = nullptr) : FCamera(Camera) {}

  // Each returns the new item's index.
  int32_t AddPoint(TFloatPoint APt, int32_t ARadius, TColor AColor, const std::string& ACaption,
                   int32_t Width);
  int32_t AddLine(const TFloatRect& ARect, TColor AColor, const std::string& ACaption, int32_t Width);
  int32_t AddRange(const TFloatRect& ARect, TColor AColor, const std::string& ACaption, int32_t Width);
  // Every item in list order.
  void DrawSelections(QPainter& Canvas, const QRect& ARect);

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TBaseSelection* Items(int32_t Index) const;
  // Frees the item; nothing for an index outside the list.
  void Delete(int32_t Index);
  void Clear() { FItems.clear(); }

  TCamera* FCamera;

 private:
  int32_t Append(std::unique_ptr<TBaseSelection> Item, TColor AColor, const std::string& ACaption,
                 int32_t Width);
  std::vector<std::unique_ptr<TBaseSelection>> FItems;
};

// Where the live view's scale bar goes on a drawing of w × h: the target length rounded to one
// significant digit, the bar from 10 % of the width and 90 % of the height, its label and
// font size. Shown is false when the target cannot be rounded (zero, not finite).
struct TCameraScaleBar {
  bool Shown = false;
  int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;  // the bar covers [X0, X1) × [Y0, Y1)
  int Thickness = 0;
  int FontSize = 0;
  float Microns = 0;
  int Decimals = 0;
  std::string Label;  // "8 µm"
};
// TargetMicrons: about the length the bar should stand for; MicronsPerPixel: the calibration's
// x resolution in micrometres; ImageWidth: the camera image's width in pixels.
TCameraScaleBar CameraScaleBar(int w, int h, float TargetMicrons, float MicronsPerPixel, int ImageWidth);
// The label centred above the bar in bold "Arial" without smoothing, then the bar, in Color.
void DrawCameraScaleBar(QPainter& Canvas, const TCameraScaleBar& Bar, TColor Color);

}  // namespace vsk
