#pragma once
// The base of every drawable element of the plot: a rectangle that draws itself on a canvas and
// answers the pointer.

#include <QImage>

#include <cstdint>
#include <string>

#include "foundation/UnitPrefix.h"
#include "ui/plot/PlotBox.h"

namespace vsk {

class TPlotCanvas;

// What an element reports about the pointer position it took. Each element fills the entries
// its kind knows and leaves the others as they were.
struct TMouseOver {
  TCoordinateGrid* Grid = nullptr;  // the grid under the pointer
  TMarker* MarkerOver = nullptr;    // the marker within reach
  std::string BoxIdent;             // the grid's name
  std::string CurveIdent;           // the name of the curve or field found
  TPrefix XPrefix = pfNone, YPrefix = pfNone;
  std::string XUnit, YUnit;
  double ScreenX = 0, ScreenY = 0;  // data coordinates of the pointer
  double ObjectX = 0, ObjectY = 0;  // coordinates of the data point found
  TVMRObject* VMRObject = nullptr;  // the stored data object behind the curve or field found
};

class TPlotClientRect {
 public:
  explicit TPlotClientRect(const TPlotRect& ADrawRect);
  virtual ~TPlotClientRect() = default;
  TPlotClientRect(const TPlotClientRect&) = delete;
  TPlotClientRect& operator=(const TPlotClientRect&) = delete;

  // DrawBuffered: the canvas is the plot's own buffer, whose origin is the plot's top-left
  // corner; false on the final canvas.
  virtual void DoRedraw(TPlotCanvas& Canvas, bool DrawBuffered) = 0;
  // (MouseX, MouseY) in pixels of the drawing frame; only the left and right buttons of Shift
  // count. PerformClick: the call comes from a click. True when the element took the position.
  virtual bool ProcessMouseOver(int32_t MouseX, int32_t MouseY, TShiftState Shift, TMouseOver& Over,
                                bool PerformClick) = 0;
  // Calls OnDblClick with this element and answers true; false without a handler.
  virtual bool ProcessDblClick();

  // Sizes the bitmap to the drawing rectangle and fills it with the style's panel colour.
  void ResizeMap(QImage& Bitmap) const;

  const TPlotRect& DrawRect() const { return FDrawRect; }
  void SetDrawRect(const TPlotRect& Value) { FDrawRect = Value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }
  const TPlotNotifyEvent& OnDblClick() const { return FOnDblClick; }
  void SetOnDblClick(TPlotNotifyEvent Value) { FOnDblClick = std::move(Value); }
  // A free slot for the element's owner; not owned.
  void* Data() const { return FData; }
  void SetData(void* Value) { FData = Value; }

 protected:
  TPlotRect FDrawRect;
  bool FVisible = true;
  TPlotNotifyEvent FOnDblClick;
  void* FData = nullptr;
};

}  // namespace vsk
