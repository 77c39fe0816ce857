#pragma once
// A whole plot drawn through a double buffer: owners change data and call Redraw, which draws
// the plot into its buffer and asks the hosting control to repaint; the control's painting
// copies the buffer with Paint. Live views instead draw the plot straight onto their own back
// buffer with DoRedraw.

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/plot/PlotClientRect.h"

class QObject;

namespace vsk {

class TPlotCanvas;
class TTextMetrics;

// Asks the control that shows a plot to repaint.
using TInvalidateEvent = std::function<void()>;

// The kinds of dragged items a drop region of a plot takes: parameters, parameter frames and
// regions of interest.
enum TPlotDropKind : uint8_t { pdkParam, pdkFrame, pdkROI };

// A parameter, frame or ROI dropped on a plot: Sender is the plot or the axis it was dropped on,
// AddObject the object carried with the drag.
using TOnDropAccept = std::function<void(TPlotClientRect* Sender, QObject* AddObject)>;

// A region of the hosting panel on which one kind of dragged item may be dropped.
struct TPlotDropRegion {
  TPlotDropRegion() = default;
  TPlotDropRegion(const TPlotRect& ARect, std::string ACaption, TPlotDropKind AKind,
                  std::function<bool(QObject* AddObject)> AAccept)
      : Rect(ARect), Caption(std::move(ACaption)), Kind(AKind), Accept(std::move(AAccept)) {}

  TPlotRect Rect;  // in the panel's coordinates
  std::string Caption;
  TPlotDropKind Kind = pdkParam;
  // Takes the drop of an item of the region's kind; false refuses it.
  std::function<bool(QObject* AddObject)> Accept;
  // When set, the region admits items of every kind and takes their drops here instead.
  std::function<bool(TPlotDropKind Kind, QObject* AddObject)> AcceptAnyKind;
};

// The hosting panel's list of regions on which dragged objects may be dropped.
class IPlotDropTargets {
 public:
  virtual ~IPlotDropTargets() = default;
  virtual void ClearDropRegions() = 0;
  virtual void AddDropRegion(TPlotDropRegion Region) = 0;
};

class TVMRPlot : public TPlotClientRect {
 public:
  TVMRPlot(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS);
  ~TVMRPlot() override = default;

  // Lays out grids and axes inside the drawing rectangle; DoDirectPaint: drawing on the final
  // canvas, so positions are offset by the plot's Left and Top.
  virtual void SetGeometry(TPlotCanvas& Canvas, bool DoDirectPaint) = 0;
  // Hooks of the hosting panel; nothing in the base.
  virtual void ProcessContextMenu(int32_t ItemTag);
  virtual void ProcessMouseLeftDown(int32_t X, int32_t Y, double ValueX, double ValueY);
  virtual void ProcessMouseLeftUp(int32_t X, int32_t Y, double ValueX, double ValueY);
  virtual void ProcessMouseLeave();
  // asDecline in the base.
  virtual TAcceptStatus Accept(int32_t MouseX, int32_t MouseY, TVMRObject* VMRObject);
  virtual void PerformClick();
  virtual void PerformDblClick();
  // Empties the panel's drop regions; plots that take drops add theirs.
  virtual void UpdateDropTargets(IPlotDropTargets& VMRPlotPanel);

  // Draws the plot into its own buffer, sized anew, and invalidates the hosting control.
  void Redraw();
  void BufferedRedraw(QImage& Bitmap, bool Resize);
  // Copies the buffer onto the canvas at the plot's (Left, Top).
  void Paint(TPlotCanvas& Canvas) const;
  // At least 200 × 200 pixels and not forced off.
  bool IsAxesVisible() const;
  // The click handler of the menu entries built from ContextMenuEntries: an unchecked radio
  // entry (a checkable action of an exclusive group) is only checked; any other action passes
  // its tag (the action's data) to ProcessContextMenu. Anything but an action is ignored.
  void ContextClick(QObject* Sender);

  const QImage& DBBmp() const { return FDBBmp; }
  const TInvalidateEvent& InvalidateThis() const { return FInvalidateTHIS; }
  void SetInvalidateThis(TInvalidateEvent Value) { FInvalidateTHIS = std::move(Value); }
  bool ForceNoAxes() const { return FForceNoAxis; }
  void SetForceNoAxis(bool Value) { FForceNoAxis = Value; }
  const std::string& ContextMenuEntries() const { return FContextMenuEntries; }
  bool BlockDataGrabbing() const { return FBlockDataGrabbing; }
  void SetBlockDataGrabbing(bool Value) { FBlockDataGrabbing = Value; }
  // The data point under the pointer in pixels of the drawing frame; −1000 for none.
  int32_t DataX() const { return FDataX; }
  int32_t DataY() const { return FDataY; }
  // The curve or field the last pointer move found.
  TPlotData* Nearest() const { return FNearest; }
  // Measures the text of buffered redraws; not owned. Without it the fonts' own metrics count.
  const TTextMetrics* TextMetrics() const { return FTextMetrics; }
  void SetTextMetrics(const TTextMetrics* Value) { FTextMetrics = Value; }

 protected:
  QImage FDBBmp;
  TInvalidateEvent FInvalidateTHIS;
  int32_t FDataX = -1000;
  int32_t FDataY = -1000;
  TPlotData* FNearest = nullptr;
  bool FForceNoAxis = false;
  std::string FContextMenuEntries;
  bool FBlockDataGrabbing = false;
  const TTextMetrics* FTextMetrics = nullptr;
};

// The class name of the plot as the program names plot classes ("TTCSPCPlot"), without
// namespaces.
std::string PlotClassName(const TVMRPlot& Plot);

// Makes a plot of one class; the hosting panel creates its plot through it.
using TVMRPlotClass =
    std::function<std::unique_ptr<TVMRPlot>(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS)>;
template <class TPlot>
TVMRPlotClass PlotClassOf() {
  return [](const TPlotRect& r, TInvalidateEvent invalidate) -> std::unique_ptr<TVMRPlot> {
    return std::make_unique<TPlot>(r, std::move(invalidate));
  };
}

}  // namespace vsk
