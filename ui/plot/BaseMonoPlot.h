#pragma once
// The plot of curves and fields over one x and one y axis: decays, correlations, traces,
// histograms, profiles. It owns its axes, its grids (the first, the main grid, is "Plot") and
// its data; lays grids and axes out, draws them, finds the data under the pointer, scales its
// axes to its data, copies data from another plot and writes its data as text. Owners fill the
// curves it hands out and then call Rescale or ResetZoom and Redraw; the setters draw nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/plot/Axis.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/Curve.h"
#include "ui/plot/Field.h"
#include "ui/plot/VMRPlot.h"

namespace vsk {

namespace plotbox {

// Shows the options dialog of the text export: its caption and the option lines ("b_t_Data
// Captions": a check box, checked at first); fills the answers by option name and returns true
// on OK, false on Cancel. Installed by the windows layer; without it the options keep their
// initial values.
using TExportOptionsDialog =
    std::function<bool(const std::string& Caption, const std::vector<std::string>& Definitions,
                       std::map<std::string, bool>& Answers)>;
extern TExportOptionsDialog OnExportOptionsDialog;
// Shows an error message to the user (a message box); without it the message is logged.
using TShowMessage = std::function<void(const std::string& Text)>;
extern TShowMessage OnShowMessage;

}  // namespace plotbox

class TBaseMonoPlot : public TVMRPlot {
 public:
  // An x and a y axis with font sizes 10 and the main grid "Plot" on the drawing rectangle.
  TBaseMonoPlot(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS);
  ~TBaseMonoPlot() override;

  // Layout, the grids with their data, the axes and the data point under the pointer.
  void DoRedraw(TPlotCanvas& Canvas, bool DrawBuffered) override;
  // The first grid under the pointer (or the one a drag began in) takes it; the nearest curve
  // point or else the hottest field of that grid is reported and marked.
  bool ProcessMouseOver(int32_t MouseX, int32_t MouseY, TShiftState Shift, TMouseOver& Over,
                        bool PerformClick) override;
  // The main grid between the axes, or over the whole rectangle when the axes are hidden.
  void SetGeometry(TPlotCanvas& Canvas, bool DoDirectPaint) override;
  // The zoom range of both axes becomes their full range (the fixed limits where fixed).
  virtual void ResetZoom();
  // The limits that are not fixed follow the data of the main grid, then ResetZoom.
  virtual void Rescale();

  // A grid with the plot's marker events, attached to both axes; descendants add theirs.
  TCoordinateGrid* NewGrid(const TPlotRect& ADrawRect, const std::string& Name, TAxis* XAxis, TAxis* YAxis);
  // A curve without points on the main grid with the plot's tight-scaling flags.
  TCurve* NewCurve(TColor Color, const std::string& Name, TVMRObject* VMRObject);
  // An empty field on the main grid.
  TField* NewField(TColor Color, const std::string& Name, TVMRObject* VMRObject);
  // Frees every curve and field; the selection position stays.
  void ClearData();
  // Copies a curve or field of another plot onto the grid of this plot with the name of its
  // grid (the last of that name); nothing without one.
  void TransferData(const TPlotData* Data);
  // Moves the object to the end of the list, drawn over the others; the selection stays.
  void BringToFront(const TPlotData* Data);
  // Selects the object, or the first one when it is not in the list.
  void SelectData(const TPlotData* AData);

  TMarker* NewMarker(int32_t Tag);
  TMarker* GetMarkers(int32_t Tag) const;
  TMarker* Markers(int32_t Tag) const { return GetMarkers(Tag); }
  int32_t GetNumMarkers() const;
  int32_t NumMarkers() const { return GetNumMarkers(); }
  // The markers of every grid.
  void ClearMarkers();

  // The grids' data as text, each section under its grid's name: the options dialog first
  // when ShowOptions is set (Cancel writes nothing), else everything captioned. Written in
  // UTF-8 with CR LF after every line, replacing the file; a failure is shown to the user and
  // leaves no file. True when the file was written.
  bool ExportASCIIDefault(bool ShowOptions, const std::string& ExportFileName);
  // The text the export writes, before its trimming into lines.
  std::string ExportText(bool GridCaptions, bool DataCaptions, bool ColumnHeaders) const;

  // --- the axes -------------------------------------------------------------------------
  double GetXMin() const { return FXAxis->AxMin(); }
  double GetXMax() const { return FXAxis->AxMax(); }
  double GetYMin() const { return FYAxis->AxMin(); }
  double GetYMax() const { return FYAxis->AxMax(); }
  void SetXMin(double Value) { FXAxis->SetAxMin(Value); }
  void SetXMax(double Value) { FXAxis->SetAxMax(Value); }
  void SetYMin(double Value) { FYAxis->SetAxMin(Value); }
  void SetYMax(double Value) { FYAxis->SetAxMax(Value); }
  double XMin() const { return GetXMin(); }
  double XMax() const { return GetXMax(); }
  double YMin() const { return GetYMin(); }
  double YMax() const { return GetYMax(); }
  double XZoomMin() const { return FXAxis->ZoomMin(); }
  double XZoomMax() const { return FXAxis->ZoomMax(); }
  double YZoomMin() const { return FYAxis->ZoomMin(); }
  double YZoomMax() const { return FYAxis->ZoomMax(); }
  void SetXZoomMin(double Value) { FXAxis->SetZoomMin(Value); }
  void SetXZoomMax(double Value) { FXAxis->SetZoomMax(Value); }
  void SetYZoomMin(double Value) { FYAxis->SetZoomMin(Value); }
  void SetYZoomMax(double Value) { FYAxis->SetZoomMax(Value); }
  const std::string& XTitle() const { return FXAxis->Title(); }
  const std::string& YTitle() const { return FYAxis->Title(); }
  void SetXTitle(std::string Value) { FXAxis->SetTitle(std::move(Value)); }
  void SetYTitle(std::string Value) { FYAxis->SetTitle(std::move(Value)); }
  const std::string& XUnit() const { return FXAxis->AxUnit(); }
  const std::string& YUnit() const { return FYAxis->AxUnit(); }
  void SetXUnit(std::string Value) { FXAxis->SetAxUnit(std::move(Value)); }
  void SetYUnit(std::string Value) { FYAxis->SetAxUnit(std::move(Value)); }
  TPrefix XPrefix() const { return FXAxis->Prefix(); }
  TPrefix YPrefix() const { return FYAxis->Prefix(); }
  void SetXPrefix(TPrefix Value) { FXAxis->SetPrefix(Value); }
  void SetYPrefix(TPrefix Value) { FYAxis->SetPrefix(Value); }
  // The grids follow at the next zoom change or reset.
  bool XIsLog() const { return FXAxis->IsLog(); }
  bool YIsLog() const { return FYAxis->IsLog(); }
  void SetXIsLog(bool Value) { FXAxis->SetIsLog(Value); }
  void SetYIsLog(bool Value) { FYAxis->SetIsLog(Value); }
  bool XHasMinFixed() const { return FXAxis->HasMinFixed(); }
  bool XHasMaxFixed() const { return FXAxis->HasMaxFixed(); }
  bool YHasMinFixed() const { return FYAxis->HasMinFixed(); }
  bool YHasMaxFixed() const { return FYAxis->HasMaxFixed(); }
  void SetXHasMinFixed(bool Value) { FXAxis->SetHasMinFixed(Value); }
  void SetXHasMaxFixed(bool Value) { FXAxis->SetHasMaxFixed(Value); }
  void SetYHasMinFixed(bool Value) { FYAxis->SetHasMinFixed(Value); }
  void SetYHasMaxFixed(bool Value) { FYAxis->SetHasMaxFixed(Value); }
  double XMinFixed() const { return FXAxis->MinFixed(); }
  double XMaxFixed() const { return FXAxis->MaxFixed(); }
  double YMinFixed() const { return FYAxis->MinFixed(); }
  double YMaxFixed() const { return FYAxis->MaxFixed(); }
  // The fixed value; while the limit is fixed also the limit itself.
  void SetXMinFixed(double Value);
  void SetXMaxFixed(double Value);
  void SetYMinFixed(double Value);
  void SetYMaxFixed(double Value);

  int32_t FontSize() const { return FFontSize; }
  void SetFontSize(int32_t Value) { FFontSize = Value; }
  bool TightScalingX() const { return FTightScalingX; }
  bool TightScalingY() const { return FTightScalingY; }
  void SetTightScalingX(bool Value) { FTightScalingX = Value; }
  void SetTightScalingY(bool Value) { FTightScalingY = Value; }
  int32_t SelectedIndex() const { return FSelectedIndex; }
  // −1 selects nothing.
  void SetSelectedIndex(int32_t Value) { FSelectedIndex = Value; }
  const TMarkerEvent& OnMarkerMove() const { return FOnMarkerMove; }
  const TGridEvent& OnMarkerFixed() const { return FOnMarkerFixed; }
  // Also given to every grid.
  void SetOnMarkerMove(TMarkerEvent Event);
  void SetOnMarkerFixed(TGridEvent Event);

  TAxis* XAxis() const { return FXAxis.get(); }
  TAxis* YAxis() const { return FYAxis.get(); }
  // The main grid.
  TCoordinateGrid* Grid() const { return FGrid; }
  const std::vector<std::unique_ptr<TCoordinateGrid>>& Grids() const { return FGrids; }
  // Curves and fields in drawing order.
  const TPlotDataList& Data() const { return FData; }
  int32_t NumData() const { return FNumData; }

 protected:
  // The extent of the data objects with data on the grid, each asked with the given logarithmic
  // flags; false when the grid has none.
  struct TDataExtent {
    double XMin = 0, XMax = 0, YMin = 0, YMax = 0;
  };
  bool GridDataExtent(const TCoordinateGrid* AGrid, bool XLog, bool YLog, TDataExtent& Extent) const;
  // Frees a grid that descendants added, with the curves and fields on it (references to them
  // end as with ClearData) and its markers; the axes stop driving it. Not the main grid.
  void FreeGrid(const TCoordinateGrid* AGrid);

  // Appends the object and counts it.
  template <class T>
  T* AddData(std::unique_ptr<T> Data) {
    T* data = Data.get();
    FData.push_back(std::move(Data));
    FNumData = static_cast<int32_t>(FData.size());
    return data;
  }

  std::unique_ptr<TAxis> FXAxis, FYAxis;
  std::vector<std::unique_ptr<TCoordinateGrid>> FGrids;
  TCoordinateGrid* FGrid = nullptr;
  int32_t FFontSize = 10;
  int32_t FNumData = 0;
  TPlotDataList FData;
  TMarkerEvent FOnMarkerMove;
  TGridEvent FOnMarkerFixed;
  bool FTightScalingX = false, FTightScalingY = false;
  int32_t FSelectedIndex = -1;
};

// The plain one-dimensional plot.
class TSimple : public TBaseMonoPlot {
 public:
  using TBaseMonoPlot::TBaseMonoPlot;
};

}  // namespace vsk
