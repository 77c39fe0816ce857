#pragma once
// One x/y coordinate system in a rectangle of a plot: maps data to pixels and back, linearly or
// logarithmically in each direction; draws its grid lines and collects the ticks its axes
// label; draws the curves, fields and markers on it in a fixed order; owns its markers and lets
// the user drag, widen and pin them; finds the curve point or field value under the pointer. Its
// axes push their ranges into it, so a grid never picks its own range.

#include <QImage>
#include <QPoint>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ui/plot/Marker.h"
#include "ui/plot/PlotClientRect.h"
#include "ui/plot/PlotData.h"

namespace vsk {

class TAxis;
class TCurve;
inline namespace plot_field {
class TField;
}
class TPlotCanvas;

// A tick the last drawing placed: its pixel position (canvas coordinates) and its value.
struct TTicEntry {
  int32_t Pixel = 0;
  double Value = 0;
};

class TCoordinateGrid : public TPlotClientRect {
 public:
  // The tick entries a drawing keeps per direction, and the lines and major steps it visits per
  // direction and kind of line: a range far finer than the axes would choose ends there.
  static constexpr size_t kMaxTics = 1000;
  static constexpr int32_t kMaxLines = 10000;

  explicit TCoordinateGrid(const TPlotRect& ADrawRect);
  ~TCoordinateGrid() override;

  // The grid lines alone, when DrawGridBefore answers true (the plots draw their grids with
  // their data instead).
  void DoRedraw(TPlotCanvas& Canvas, bool DrawBuffered) override;
  // Reports the grid, its name and the data position of the pointer; drags the marker that
  // the pointer rests on while a button is down (the right button widens it instead); finds
  // the marker within 5 pixels; a click on a parameter marker's enabled pin toggles it.
  // Always true.
  bool ProcessMouseOver(int32_t MouseX, int32_t MouseY, TShiftState Shift, TMouseOver& Over,
                        bool PerformClick) override;
  virtual bool DrawGridBefore() const;

  // Draws the sub-minor, minor and major lines (x, then y, for each kind) and collects the
  // ticks anew.
  void DrawGrid(TPlotCanvas& Canvas);
  // The grid with everything on it, clipped to its rectangle: background, the fields of this
  // grid in the field image, the grid lines, the error bands, the curves (the others dimmed
  // while one is selected, the selected one and those always on top over them), the markers'
  // lines, then their labels and pins, and the frame. SelectedIndex: the position of the
  // selected data object in Data, negative for none.
  void DrawData(TPlotCanvas& Canvas, const TPlotDataList& Data, int32_t SelectedIndex);
  // One curve's line (reduced to two points per pixel column when it has more points than
  // that) and its symbols; IsSelected false dims the line.
  void DrawCurveCore(TPlotCanvas& Canvas, const TCurve& Curve, bool IsSelected);
  // The error band of a curve with at least two points and error values.
  void DrawCurveDelta(TPlotCanvas& Canvas, const TCurve& Curve);
  // Colours one field into the field image, adding to what it holds: a smoothed field on the
  // OpenCL device (under the colouring lock), any other one on the processor.
  void DrawField(TField& Field);
  // The two ways: the processor pixel by pixel, the OpenCL device over the field's smoothed
  // values in one pass.
  void ProcessorColoring(const TField& Field);
  void GPUColoring(TField& Field);
  // The field image: the size of the rectangle, filled with the background.
  void ResetFieldMap();
  const QImage& FieldMap() const { return FFieldMap; }
  // The polyline of the curve drawn last, as it went to the canvas.
  std::span<const QPoint> LastPolyline() const { return FLinePoints; }
  // The drawing rectangle becomes the canvas's clipping region, until ClipOff.
  void ClipOn(TPlotCanvas& Canvas) const;
  void ClipOff(TPlotCanvas& Canvas) const;

  // Pixels relative to the drawing rectangle's top-left corner. A degenerate or undefined
  // range maps to the middle; on a logarithmic y a value ≤ 0 (or not finite) lies 5 pixels
  // below the bottom edge. Rounding takes halves to the even neighbour.
  int32_t XToClient(double X) const;
  int32_t YToClient(double Y) const;
  // Canvas pixels.
  int32_t XToScreen(double X) const;
  int32_t YToScreen(double Y) const;
  // Canvas pixels kept within ten rectangle sizes of the rectangle, for the ends of lines.
  int32_t ClippedX(double X) const;
  int32_t ClippedY(double Y) const;
  // Data values of pixels relative to the rectangle (whole or fractional); the middle of the
  // range where the mapping is undefined.
  double ClientToX(double Pixel) const;
  double ClientToY(double Pixel) const;
  double ScreenToX(int32_t ScreenX) const;
  double ScreenToY(int32_t ScreenY) const;

  // The grid's marker with that tag, or a new one holding only the tag.
  TMarker* NewMarker(int32_t Tag);
  // The last marker with that tag, or none.
  TMarker* GetMarkers(int32_t Tag) const;
  int32_t GetNumMarkers() const { return static_cast<int32_t>(FMarkers.size()); }
  void ClearMarkers();
  // In creation order.
  const std::vector<std::unique_ptr<TMarker>>& MarkerList() const { return FMarkers; }
  // The marker being dragged, or the one a button press would drag.
  TMarker* MoveMarker() const { return FMoveMarker; }

  // The curve of this grid with the point nearest to the pointer, that point's coordinates in
  // ObjectX and ObjectY. Later curves and lower points win ties. With a field on this grid, a
  // point farther than 5 pixels gives none, so that the field takes the pointer.
  TCurve* GetNearest(int32_t MouseX, int32_t MouseY, const TPlotDataList& Data, double& ObjectX,
                     double& ObjectY) const;
  // The field of this grid with the highest value under the pointer relative to its own range
  // (the first of equals); ObjectX becomes NaN and ObjectY its value there.
  TField* GetHottest(int32_t MouseX, int32_t MouseY, const TPlotDataList& Data, double& ObjectX,
                     double& ObjectY) const;

  // The ticks of the last drawing.
  std::span<const TTicEntry> Xtics() const { return FXtics; }
  std::span<const TTicEntry> YTics() const { return FYTics; }

  double XMin() const { return FXMin; }
  double XMax() const { return FXMax; }
  double YMin() const { return FYMin; }
  double YMax() const { return FYMax; }
  // The axes set the minimum before the maximum; both keep the logarithm caches.
  void SetXMin(double Value);
  void SetXMax(double Value);
  void SetYMin(double Value);
  void SetYMax(double Value);
  double XIncrement() const { return FXIncrement; }
  void SetXIncrement(double Value) { FXIncrement = Value; }
  double YIncrement() const { return FYIncrement; }
  void SetYIncrement(double Value) { FYIncrement = Value; }
  int32_t NumMinorX() const { return FNumMinorX; }
  void SetNumMinorX(int32_t Value) { FNumMinorX = Value; }
  int32_t NumMinorY() const { return FNumMinorY; }
  void SetNumMinorY(int32_t Value) { FNumMinorY = Value; }
  bool XIsLog() const { return FXIsLog; }
  void SetXIsLog(bool Value) { FXIsLog = Value; }
  bool YIsLog() const { return FYIsLog; }
  void SetYIsLog(bool Value) { FYIsLog = Value; }
  // log10 of the minimum and the span in decades; NaN where undefined.
  double XLogMin() const { return FXLogMin; }
  double XLogMaxMinusMin() const { return FXLogMaxMinusMin; }
  double YLogMin() const { return FYLogMin; }
  double YLogMaxMinusMin() const { return FYLogMaxMinusMin; }

  const std::string& Name() const { return FName; }
  void SetName(std::string Value) { FName = std::move(Value); }
  // A new GUID in its braced form, made at creation.
  const std::string& GUID() const { return FGUID; }
  TAxis* XAxis() const { return FXAxis; }
  TAxis* YAxis() const { return FYAxis; }
  // Set by the axis the grid is added to.
  void SetXAxis(TAxis* Value) { FXAxis = Value; }
  void SetYAxis(TAxis* Value) { FYAxis = Value; }
  const TMarkerEvent& OnMarkerMove() const { return FOnMarkerMove; }
  void SetOnMarkerMove(TMarkerEvent Value) { FOnMarkerMove = std::move(Value); }
  const TGridEvent& OnMarkerFixed() const { return FOnMarkerFixed; }
  void SetOnMarkerFixed(TGridEvent Value) { FOnMarkerFixed = std::move(Value); }
  // A button went down over this grid, or over another grid of the same plot.
  bool HasDown() const { return FHasDown; }
  void SetHasDown(bool Value) { FHasDown = Value; }
  bool OtherGridHasDown() const { return FOtherGridHasDown; }
  void SetOtherGridHasDown(bool Value) { FOtherGridHasDown = Value; }

 protected:
  // The lines of one kind in one direction, with the ticks of the major ones.
  void DrawLines(TPlotCanvas& Canvas, TSubLineType Kind, bool InX);
  // The markers' lines and hatches, then the labels of dragged markers and the pins.
  void DrawMarkerLines(TPlotCanvas& Canvas);
  void DrawMarkerLabelsAndPins(TPlotCanvas& Canvas);

  double FXMin = 0, FXMax = 0, FYMin = 0, FYMax = 0;
  TAxis* FXAxis = nullptr;
  TAxis* FYAxis = nullptr;
  double FXIncrement = 0, FYIncrement = 0;
  int32_t FNumMinorX = 0, FNumMinorY = 0;
  bool FXIsLog = false, FYIsLog = false;
  double FXLogMin, FYLogMin, FXLogMaxMinusMin, FYLogMaxMinusMin;
  std::string FName;
  std::vector<std::unique_ptr<TMarker>> FMarkers;
  TMarker* FMoveMarker = nullptr;
  std::string FGUID;
  bool FHasDown = false, FOtherGridHasDown = false;
  std::vector<TTicEntry> FXtics, FYTics;
  TMarkerEvent FOnMarkerMove;
  TGridEvent FOnMarkerFixed;
  QImage FFieldMap;
  std::vector<QPoint> FLinePoints;  // the polyline of the curve being drawn
};

}  // namespace vsk
