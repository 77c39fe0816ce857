#pragma once
// The plot of one- and two-dimensional histograms of event or pixel parameters: a matrix of
// grids with one column per x parameter and one row per y parameter. Each matrix cell (a
// correlation cell) shows a two-dimensional histogram as an image field; below the rows lies the
// marginal plot of each x parameter, left of the columns the marginal plot of each y parameter
// (counts on its x axis). The phasor mode shows a single correlation cell, G and S at the same
// scale and centred across the plot, with the universal semicircle, lifetime ticks from the
// repetition rate and marks of given lifetimes.
//
// Regions of interest are drawn on the cells with the tools of the context menu (range,
// rectangle, ellipse, lasso, contour), kept per cell in sets (position k of every cell's list
// forms set k) and shown as white hatching over the pixels that belong to the active set. The
// membership of every pixel is computed over the cell's whole range in parallel on the shared
// thread pool when the ROIs change; after zooming or panning one background thread per cell
// computes a finer map of the visible range and the plot redraws on the GUI thread once all
// are done.
//
// The plot does not compute histograms: owners set the parameters, add curves, fields and
// markers and react to its events. GUI thread only, apart from the ROI threads.

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/ROIElement.h"
#include "foundation/HistoSettings.h"
#include "platform/ManualResetEvent.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/Contour.h"

class QAction;

namespace vsk {

class TROILoop;

// The kind of cell a grid of the plot is.
enum TGridType : uint8_t { gtNone, gtMargX, gtMargY, gtCorrel };

// The parameter identifiers of a cell (the tags of its x and y parameter axes), −1 for the
// missing side.
struct THistoCellDataItem {
  int32_t X = -1;
  int32_t Y = -1;
};

class THistoCellData {
 public:
  THistoCellDataItem* New(int32_t X, int32_t Y);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  THistoCellDataItem* Items(int32_t Index) const;
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<THistoCellDataItem>> FItems;
};

// A boolean matrix addressed [column][row], stored row by row so that the row loops write
// separate bytes.
class TBoolMatrix {
 public:
  void Resize(int32_t Columns, int32_t Rows);
  int32_t Columns() const { return FColumns; }
  int32_t Rows() const { return FRows; }
  bool At(int32_t Column, int32_t Row) const { return FCells[Index(Column, Row)] != 0; }
  void Set(int32_t Column, int32_t Row, bool Value) { FCells[Index(Column, Row)] = Value ? 1 : 0; }
  uint8_t* Row(int32_t Row) { return FCells.data() + static_cast<size_t>(Row) * FColumns; }
  // Every value negated.
  void Negate();
  bool operator==(const TBoolMatrix&) const = default;

 private:
  size_t Index(int32_t c, int32_t r) const { return static_cast<size_t>(r) * FColumns + c; }
  int32_t FColumns = 0, FRows = 0;
  std::vector<uint8_t> FCells;
};

// The membership of the pixels of a cell over a range of its axes. A full map covers the
// cell's axis limits, row 0 at the top; a zoom map covers the visible range, row 0 at the
// bottom.
struct TROIBoolMap {
  double XMin = 0, XMax = 0, YMin = 0, YMax = 0;
  TBoolMatrix Map;
};

// Counts the ROI threads that are computing, carries the request to stop and signals when none
// computes.
class TROIsSync {
 public:
  TROIsSync();
  // One more computing thread; idle no longer.
  void ROICountInc();
  // One fewer; at none the idle event is set and the stop request cleared.
  void ROICountDec();
  int32_t GetCount() const;
  int32_t ROIUserCount() const { return GetCount(); }
  bool GetStopThreads() const;
  bool StopThreads() const { return GetStopThreads(); }
  void SetStopThreads(bool Value);
  ManualResetEvent& OnROIsIdle() { return FOnROIsIdle; }

 private:
  mutable std::mutex FLock;
  int32_t FCount = 0;
  ManualResetEvent FOnROIsIdle;
  bool FStopThreads = false;
};

// The background thread of one cell ("ROI Thread"): waits for its start event, then computes
// the membership of every pixel of the visible range in parallel over rows, stops within a row
// when asked to, and hands a complete result to its done handler. The plot counts it as busy
// (ROICountInc) before it sets the start event; the thread counts itself off after its done
// handler, so that a thread that counts as idle touches nothing of the plot.
class TROIThread {
 public:
  using TDoneEvent = std::function<void(TROIThread* Sender)>;
  // Starts at once and waits for its start event.
  TROIThread();
  // Terminates, wakes and waits for the thread.
  ~TROIThread();
  TROIThread(const TROIThread&) = delete;
  TROIThread& operator=(const TROIThread&) = delete;

  ManualResetEvent& StartEvent() { return FStartEvent; }
  void Terminate();
  // Terminates, wakes the thread and waits for its end.
  void TerminateAndWait();

  // Set by the plot while the thread waits.
  int32_t GridIndX() const { return FGridIndX; }
  int32_t GridIndY() const { return FGridIndY; }
  void SetGridInd(int32_t X, int32_t Y) {
    FGridIndX = X;
    FGridIndY = Y;
  }
  void SetROIs(const TROIElement* Value) { FROIElement = Value; }
  void SetROIsMargX(const TROIElement* Value) { FROIsMargX = Value; }
  void SetROIsMargY(const TROIElement* Value) { FROIsMargY = Value; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  void SetSize(int32_t Width, int32_t Height) {
    FWidth = Width;
    FHeight = Height;
  }
  double XMin() const { return FXMin; }
  double XMax() const { return FXMax; }
  double YMin() const { return FYMin; }
  double YMax() const { return FYMax; }
  void SetRange(double XMin, double XMax, double YMin, double YMax);
  void SetROIsSync(TROIsSync* Value) { FROIsSync = Value; }
  // The cell's request this computation answers: a result of an earlier one is stale.
  uint64_t Request() const { return FRequest; }
  void SetRequest(uint64_t Value) { FRequest = Value; }
  void SetOnROIThreadDone(TDoneEvent Value) { FOnROIThreadDone = std::move(Value); }
  // Column c, row r (row 0 at the bottom) of the last computation.
  const TBoolMatrix& OutputBoolMap() const { return FOutputBoolMap; }

 private:
  void Execute();

  ManualResetEvent FStartEvent;
  int32_t FGridIndX = 0, FGridIndY = 0;
  const TROIElement* FROIElement = nullptr;
  const TROIElement* FROIsMargX = nullptr;
  const TROIElement* FROIsMargY = nullptr;
  int32_t FWidth = 0, FHeight = 0;
  double FXMin = 0, FXMax = 0, FYMin = 0, FYMax = 0;
  uint64_t FRequest = 0;
  TBoolMatrix FOutputBoolMap;
  TROIsSync* FROIsSync = nullptr;
  TDoneEvent FOnROIThreadDone;
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FTerminated{false};
  std::thread FThread;
};

// Whether a point belongs to the active set of a cell: its own entry (none: every point) and,
// for a correlation cell, the ranges on its marginal x and y plots.
bool IsInCellSet(const TROIElement* Own, const TROIElement* MargX, const TROIElement* MargY, double X,
                 double Y);

// The panel that shows a histogram plot, as the plot's ROI menu uses it.
class IHistogramPlotPanel {
 public:
  virtual ~IHistogramPlotPanel() = default;
  // The entries of a group of the panel's popup menu, in menu order.
  virtual std::vector<QAction*> PopupGroupItems(int32_t Group) const = 0;
};

// Asks the owner for the binning settings of a cell.
using TOnEditHistoSettings = std::function<void(TPlotClientRect* Sender, const THistoCellSettings& Settings)>;

class THistogramPlot : public TBaseMonoPlot {
 public:
  // The ROI entries of the context menu, in menu order.
  static constexpr const char* kROIMenuEntries =
      "o_ROI Selection Off\ro_Range ROI\ro_Rectangle ROI\ro_Ellipse ROI\ro_Lasso ROI\ro_Contour "
      "ROI\ro_Invert ROI\ro_Delete ROI(s)\ro_Export ROI mask...";

  // One x parameter: a single marginal x plot, no correlation cell.
  THistogramPlot(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS);
  ~THistogramPlot() override;

  // --- the matrix -------------------------------------------------------------------------
  int32_t NumXParam() const { return FNumXParam; }
  int32_t NumYParam() const { return FNumYParam; }
  // Store the number (negative counts as 0) and rebuild the matrix.
  void SetNumXParam(int32_t Value);
  void SetNumYParam(int32_t Value);
  bool IsPhasor() const { return FIsPhasor; }
  // Also sets both numbers to 1 and rebuilds the matrix.
  void SetIsPhasor(bool Value);
  double PhasorSyncInHz() const { return FPhasorSyncInHz; }
  void SetPhasorSyncInHz(double Value) { FPhasorSyncInHz = Value; }
  // The lifetimes (seconds) marked in phasor mode and their colours, one per lifetime (missing
  // colours are black).
  void SetLifeTimes(const std::vector<double>& Lifetimes, const std::vector<TColor>& Colors);
  const std::vector<double>& Lifetimes() const { return FLifetimes; }
  bool DoDetails() const { return FDoDetails; }

  TAxis* GetXParamAxis(int32_t Index) const;
  TAxis* GetYParamAxis(int32_t Index) const;
  // The grids of the cells; null outside the matrix.
  TCoordinateGrid* MargX(int32_t Index) const;
  TCoordinateGrid* MargY(int32_t Index) const;
  TCoordinateGrid* Correl(int32_t XIndex, int32_t YIndex) const;
  // The grid of a cell pair (the corner: the main grid); null outside the matrix.
  TCoordinateGrid* CellGrid(int32_t X, int32_t Y) const;
  const THistoCellData& HCD() const { return FHCD; }

  // Curves and fields on the cells; the indices must be valid parameter indices.
  TCurve* NewXCurve(int32_t Index, TColor Color, TVMRObject* AVMRObject);
  TCurve* NewYCurve(int32_t Index, TColor Color, TVMRObject* AVMRObject);
  TCurve* NewCorrelCurve(int32_t XIndex, int32_t YIndex, TColor Color, const std::string& Name,
                         TVMRObject* AVMRObject);
  // An empty image field "Events".
  TField* NewCorrelogram(int32_t IndX, int32_t IndY, TColor Color, TVMRObject* AVMRObject, TColor WhiteColor);
  // Markers on the marginal x plots; null for a bad index.
  TMarker* NewMarkerX(int32_t ParIdx, int32_t Tag);
  TMarker* GetMarkersX(int32_t ParIdx, int32_t Tag) const;
  // Names every grid after the current axis titles.
  void UpdateNames();
  // Asks the owner for the settings of every cell: correlation cells (x outer), then the
  // marginal x plots, then the marginal y plots.
  void UpdateHistoSettings();

  // --- TBaseMonoPlot ----------------------------------------------------------------------
  void DoRedraw(TPlotCanvas& Canvas, bool DrawBuffered) override;
  void SetGeometry(TPlotCanvas& Canvas, bool DoDirectPaint) override;
  bool ProcessMouseOver(int32_t MouseX, int32_t MouseY, TShiftState Shift, TMouseOver& Over,
                        bool PerformClick) override;
  void ProcessContextMenu(int32_t ItemTag) override;
  void ProcessMouseLeftDown(int32_t X, int32_t Y, double DataX, double DataY) override;
  void ProcessMouseLeftUp(int32_t X, int32_t Y, double DataX, double DataY) override;
  void UpdateDropTargets(IPlotDropTargets& VMRPlotPanel) override;
  void ResetZoom() override;
  void Rescale() override;

  // --- ROI sets ---------------------------------------------------------------------------
  // The cell pair of a grid; false with (−2, −2) for any grid that is not a cell.
  bool GridIndices(const TCoordinateGrid* Grid, TIndPair& Pair) const;
  // The list of a cell (the corner included); null outside the matrix.
  TROIElementList* GetROIGrid(int32_t X, int32_t Y) const;
  // Replaces the list of a cell; the ROI threads are stopped first, the maps follow at the next
  // drawing.
  void SetROIGrid(int32_t X, int32_t Y, std::unique_ptr<TROIElementList> List);
  bool GetROINeedsRedraw(int32_t X, int32_t Y) const;
  void SetROINeedsRedraw(int32_t X, int32_t Y, bool Value);
  int32_t ActiveROIIdx() const { return FActiveROIIdx; }
  // Value ≥ 0: every list grows to hold it; the maps are recomputed and the plot redrawn.
  void SetActiveROIIdx(int32_t Value);
  bool GetHasROI() const;
  bool HasROI() const { return GetHasROI(); }
  // Removes set Idx from every list; a last set is emptied instead, so that one set stays.
  void RemoveROIIdx(int32_t Idx);
  // Frees the active set in every cell.
  void DeleteAllROIs(bool DoRedraw, bool DoNotify, bool DoResetChecked);
  // Negates the active set in every cell.
  void InvertROI();
  TROISelectionMode ROISelectionMode() const { return FROISelectionMode; }
  // The shape being drawn (between button down and up) and its grid.
  const TROIElement* NewROI() const { return FNewROI.get(); }
  TCoordinateGrid* GridNewROI() const { return FGridNewROI; }
  TGridType GridNewROIType() const { return FGridNewROIType; }

  // --- ROI display ------------------------------------------------------------------------
  TROIDrawMode ROIDrawMode() const { return FROIDrawMode; }
  // Stores the mode and recomputes the full maps (no redraw).
  void SetROIDrawMode(TROIDrawMode Value);
  void CalcFullBoolMap();
  void UpdateROIsBitmap(int32_t X, int32_t Y);
  TROIBoolMap GetROIFullBoolMaps(int32_t X, int32_t Y) const;
  void SetROIFullBoolMaps(int32_t X, int32_t Y, const TROIBoolMap& Value);
  TROIBoolMap GetROIZoomBoolMaps(int32_t X, int32_t Y) const;
  void SetROIZoomBoolMaps(int32_t X, int32_t Y, const TROIBoolMap& Value);
  bool GetROIZoomReady(int32_t X, int32_t Y) const;
  void SetROIZoomReady(int32_t X, int32_t Y, bool Value);
  TROIThread* GetROIThreads(int32_t X, int32_t Y) const;
  const QImage* GetROIHatching(int32_t X, int32_t Y) const;
  const QImage* GetROIBitmaps(int32_t X, int32_t Y) const;
  // The ROI threads started whose result is still outstanding.
  int32_t ROIThreadCount() const;
  TROIsSync& ROIsSync() const { return *FROIsSync; }
  // The panel's zoom and pan events: every cell is flagged, the zoom maps dropped and the
  // threads stopped.
  void PanelChangeHandler();
  // The panel's popup menu opens at (X, Y) of the plot: enables the ROI entries that fit the
  // cell there.
  void PopupHandler(int32_t X, int32_t Y);
  // Asks the ROI threads to stop and waits until none computes; they stop within a row.
  void StopROIThreads();

  // --- options and events -----------------------------------------------------------------
  bool HidePopupROI() const { return FHidePopupROI; }
  void SetHidePopupROI(bool Value) { FHidePopupROI = Value; }
  bool ShowPopupROIExport() const { return FShowPopupROIExport; }
  void SetShowPopupROIExport(bool Value) { FShowPopupROIExport = Value; }
  bool HasSettingsMenu() const { return FHasSettingsMenu; }
  void SetHasSettingsMenu(bool Value) { FHasSettingsMenu = Value; }
  IHistogramPlotPanel* ParentPanel() const { return FParentPanel; }
  void SetParentPanel(IHistogramPlotPanel* Value) { FParentPanel = Value; }
  void SetOnResetPopupMenu(std::function<void()> Value) { FOnPopupMenuReset = std::move(Value); }
  void SetOnROIChanged(TPlotNotifyEvent Value) { FOnROIChanged = std::move(Value); }
  void SetOnImportExportVectorROI(TPlotNotifyEvent Value) { FOnImportExportVectorROI = std::move(Value); }
  void SetOnXParDropAccept(TOnDropAccept Value) { FOnXParDropAccept = std::move(Value); }
  void SetOnYParDropAccept(TOnDropAccept Value) { FOnYParDropAccept = std::move(Value); }
  void SetOnMainDropParAccept(TOnDropAccept Value) { FOnMainDropParAccept = std::move(Value); }
  void SetOnMainDropROIAccept(TOnDropAccept Value) { FOnMainDropROIAccept = std::move(Value); }
  void SetOnMainDropFrameAccept(TOnDropAccept Value) { FOnMainDropFrameAccept = std::move(Value); }
  void SetOnEditHistoSettings(TOnEditHistoSettings Value) { FOnEditHistoSettings = std::move(Value); }

 private:
  struct TROICell {
    std::unique_ptr<TROIElementList> ROIs;
    bool NeedsRedraw = false;
    QImage Hatching, Bitmap;
    TROIBoolMap Full, Zoom;
    bool ZoomReady = false;
    // Counts the stop requests: only a computation started since the last one refines Zoom.
    uint64_t Request = 0;
    std::unique_ptr<TROIThread> Thread;
  };

  void ArrangeGrid();
  // The cell of a pair, null outside (−1 … NumXParam − 1, −1 … NumYParam − 1).
  TROICell* Cell(int32_t X, int32_t Y) const;
  TROIElement* ActiveEntry(int32_t X, int32_t Y) const;
  // Whether a cell shows the active set: visible, with an own entry or, for a correlation cell,
  // an entry on its marginal plots (returned in MargX and MargY).
  bool CellApplies(int32_t X, int32_t Y, const TROIElement*& MargX, const TROIElement*& MargY) const;
  void FlagAllCells();
  // The cell's visible range in the direction of a range on a marginal plot: the correlation
  // cells of its column or row get flagged with it.
  void FlagCellAndDependants(int32_t X, int32_t Y);
  void CellDblClick(TPlotClientRect* Sender);
  void NotifyROIChanged();
  void CheckPreviousTool();
  // Requests the threads to stop and zeroes the outstanding count, under the map lock.
  void RequestStop();
  void DrawPhasor(TPlotCanvas& Canvas);
  void DrawNewROI(TPlotCanvas& Canvas);
  void DrawROIsBitmap(TPlotCanvas& Canvas);
  void OutlineROI(TPlotCanvas& Canvas);
  void OutlineElement(TPlotCanvas& Canvas, const TROIElement& Element, int32_t X, int32_t Y);
  // A band of a range on a grid, blended at half opacity.
  void DrawRangeBand(TPlotCanvas& Canvas, const TCoordinateGrid& Grid, const TROIRange& Range, TColor Color,
                     bool Clip);
  void UpdateZoomBoolMap(TROIThread* Sender);
  void StartZoomComputation(int32_t X, int32_t Y, const TROIElement* MargX, const TROIElement* MargY);
  void FinishShape(int32_t X, int32_t Y, double DataX, double DataY);
  // A range, rectangle or ellipse from the gesture's start and current point.
  void ShapeFromPoints();
  void StoreNewShape(const TIndPair& Cell);
  void QueueRedraw();

  THistoCellData FHCD;
  int32_t FNumXParam = 0, FNumYParam = 0;
  std::vector<TCoordinateGrid*> FMargX, FMargY;
  std::vector<std::vector<TCoordinateGrid*>> FCorrel;  // [x][y]
  std::vector<std::unique_ptr<TAxis>> FXAxes, FYAxes;
  bool FDoDetails = false;
  bool FIsPhasor = false;
  double FPhasorSyncInHz = 0;
  std::vector<double> FLifetimes;
  std::vector<TColor> FLTColors;

  int32_t FROIStartXMouse = 0, FROIStartYMouse = 0, FROIStopXMouse = 0, FROIStopYMouse = 0;
  double FROIStartX = 0, FROIStartY = 0, FROIStopX = 0, FROIStopY = 0;
  std::vector<TROICell> FCells;  // [(X + 1) × (NumYParam + 1) + Y + 1]
  int32_t FActiveROIIdx = 0;
  mutable std::mutex FROIMapCS;
  std::unique_ptr<TROIsSync> FROIsSync;
  int32_t FROISavedPlotW = -1, FROISavedPlotH = -1;
  int32_t FROIThreadCount = 0;  // under FROIMapCS
  bool FFullMapsStale = false;  // a list was replaced: the next drawing recomputes the full maps

  TROISelectionMode FROISelectionMode = rsmNone;
  bool FReplaceOldROI = true;
  std::unique_ptr<TROIElement> FNewROI;
  TCoordinateGrid* FGridNewROI = nullptr;
  TGridType FGridNewROIType = gtNone;

  std::function<void()> FOnPopupMenuReset;
  int32_t FPrevPopupItem = 0;
  TPlotNotifyEvent FOnROIChanged, FOnImportExportVectorROI;
  bool FHidePopupROI = false;
  bool FShowPopupROIExport = false;
  TROIDrawMode FROIDrawMode = rdmNormal;
  IHistogramPlotPanel* FParentPanel = nullptr;
  TOnDropAccept FOnXParDropAccept, FOnYParDropAccept, FOnMainDropParAccept, FOnMainDropROIAccept,
      FOnMainDropFrameAccept;
  bool FHasSettingsMenu = false;
  TOnEditHistoSettings FOnEditHistoSettings;
  // Lives on the GUI thread: the ROI threads queue the redraw to it.
  std::unique_ptr<QObject> FGuiContext;
};

}  // namespace vsk
