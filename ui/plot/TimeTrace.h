#pragma once
// The plot of signals over time: count rates, frame intensities, series and burst traces. Further
// traces can be stacked below the main one, each on a grid with its own y axis and all sharing
// the x axis; the maxima can glide (follow a rising signal at once, sink slowly after a fall);
// and parameters, frames and ROIs dragged onto it reach the owner through its drop events.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/plot/BaseMonoPlot.h"

namespace vsk {

class TTimeTrace : public TBaseMonoPlot {
 public:
  // The one-dimensional plot without x margins (every curve of NewCurve scales tightly in x);
  // the main y axis has the tag −1. No stacked traces.
  TTimeTrace(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS);
  ~TTimeTrace() override;

  // The inherited drawing, then the visible stacked y axes.
  void DoRedraw(TPlotCanvas& Canvas, bool DrawBuffered) override;
  // The inherited layout, then the main and stacked grids in equal bands between the top offset
  // and the x axis; without axes only the main trace, in the top band.
  void SetGeometry(TPlotCanvas& Canvas, bool DoDirectPaint) override;
  // A region per grid for ROIs, per stacked axis (its right half) for parameters added to that
  // trace, over the x axis for frames, and over the left half of the main y axis for parameters
  // that ask for a new trace.
  void UpdateDropTargets(IPlotDropTargets& VMRPlotPanel) override;
  // The inherited reset, then the zoom range of every stacked axis becomes its full range.
  void ResetZoom() override;
  // The main grid's scaling, the stacked axes to the data of their grids, then the gliding.
  void Rescale() override;

  // Grid k + 1 and y axis k belong to stacked trace k; a new axis is titled like the main y axis
  // and tagged k, its grid named "Trace k+1". Lowering the number frees the removed grids with
  // their curves, fields and markers (references to them end as with ClearData) and their axes.
  // A negative number counts as 0.
  int32_t NumStackedTraces() const { return FNumStackedTraces; }
  void SetNumStackedTraces(int32_t Value);
  // A curve without points on the grid of the stacked trace (without the plot's tight-scaling
  // flags); none, and a logged warning, for a trace that does not exist.
  TCurve* NewStackedCurve(int32_t StackedIndex, TColor Color, const std::string& Name, TVMRObject* VMRObject);
  TMarker* NewStackedMarker(int32_t StackedIndex, int32_t Tag);
  // The stacked trace's grid and y axis; none for a trace that does not exist.
  TCoordinateGrid* StackedGrid(int32_t StackedIndex) const;
  TAxis* StackedYAxis(int32_t StackedIndex) const;

  // The y axis of a stacked trace. Getters of a trace that does not exist answer 0 (NaN for the
  // limits), setters change nothing; both log a warning.
  std::string StackedYTitle(int32_t StackedIndex) const;
  void SetStackedYTitle(int32_t StackedIndex, std::string Value);
  std::string StackedYUnit(int32_t StackedIndex) const;
  void SetStackedYUnit(int32_t StackedIndex, std::string Value);
  TPrefix StackedYPrefix(int32_t StackedIndex) const;
  void SetStackedYPrefix(int32_t StackedIndex, TPrefix Value);
  // The full range; the setters store the range field directly (no logarithmic rule).
  double StackedYMin(int32_t StackedIndex) const;
  void SetStackedYMin(int32_t StackedIndex, double Value);
  double StackedYMax(int32_t StackedIndex) const;
  void SetStackedYMax(int32_t StackedIndex, double Value);
  double StackedYZoomMin(int32_t StackedIndex) const;
  void SetStackedYZoomMin(int32_t StackedIndex, double Value);
  double StackedYZoomMax(int32_t StackedIndex) const;
  void SetStackedYZoomMax(int32_t StackedIndex, double Value);
  double StackedYMinFixed(int32_t StackedIndex) const;
  void SetStackedYMinFixed(int32_t StackedIndex, double Value);
  double StackedYMaxFixed(int32_t StackedIndex) const;
  void SetStackedYMaxFixed(int32_t StackedIndex, double Value);
  bool StackedYHasMinFixed(int32_t StackedIndex) const;
  void SetStackedYHasMinFixed(int32_t StackedIndex, bool Value);
  bool StackedYHasMaxFixed(int32_t StackedIndex) const;
  void SetStackedYHasMaxFixed(int32_t StackedIndex, bool Value);

  // The main y axis' logarithmic flag; the stacked axes keep theirs.
  bool HasLogIntAxis() const { return FHasLogIntAxis; }
  void SetHasLogIntAxis(bool Value);
  // Switching it on starts the gliding from the present maxima and fixes the stacked maxima (the
  // main axis' fixed flag stays the owner's); switching it off frees the stacked maxima.
  bool HasGlidingMax() const { return FHasGlidingMax; }
  void SetHasGlidingMax(bool Value);

  // Sender: the plot for ROIs and frames, the axis dropped on for parameters (tag −1 asks for a
  // new trace, a tag k ≥ 0 adds to stacked trace k).
  const TOnDropAccept& OnDropParAccept() const { return FOnDropParAccept; }
  void SetOnDropParAccept(TOnDropAccept Value) { FOnDropParAccept = std::move(Value); }
  const TOnDropAccept& OnDropROIAccept() const { return FOnDropROIAccept; }
  void SetOnDropROIAccept(TOnDropAccept Value) { FOnDropROIAccept = std::move(Value); }
  const TOnDropAccept& OnDropFrameAccept() const { return FOnDropFrameAccept; }
  void SetOnDropFrameAccept(TOnDropAccept Value) { FOnDropFrameAccept = std::move(Value); }

 private:
  // The stacked y axis, or none with a logged warning naming the accessor.
  TAxis* Stacked(int32_t StackedIndex, const char* What) const;

  bool FHasLogIntAxis = false;
  bool FHasGlidingMax = false;
  int32_t FNumStackedTraces = 0;
  std::vector<std::unique_ptr<TAxis>> FYAxes;
  TOnDropAccept FOnDropParAccept, FOnDropROIAccept, FOnDropFrameAccept;
};

}  // namespace vsk
