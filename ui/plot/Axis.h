#pragma once
// One x or y axis of a plot: full range, zoom range, fixed limits, logarithmic flag, title,
// unit and prefix. It picks the distance of the major lines from the zoom range and its room,
// pushes its settings into the grids it drives, and writes the tick labels that its first grid
// collected while drawing, with its title, in its own rectangle beside the grids.

#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/UnitPrefix.h"
#include "ui/plot/PlotClientRect.h"

namespace vsk {

class TCoordinateGrid;
class TPlotCanvas;

class TAxis : public TPlotClientRect {
 public:
  // Empty rectangle, no prefix, increment 1 with one minor interval; limits, font sizes and the
  // tag 0.
  static std::unique_ptr<TAxis> CreateAxis(bool IsY);
  explicit TAxis(bool IsY);

  // Tick labels and title; nothing without a grid.
  void DoRedraw(TPlotCanvas& Canvas, bool DrawBuffered) override;
  // Whether the axis' rectangle holds the pointer; reports nothing.
  bool ProcessMouseOver(int32_t MouseX, int32_t MouseY, TShiftState Shift, TMouseOver& Over,
                        bool PerformClick) override;

  // Drives the grid (this axis becomes its x or y axis) and pushes the settings into it.
  void AddGrid(TCoordinateGrid* ACoordinateGrid);
  // The axis no longer drives the grid (before the grid is freed).
  void RemoveGrid(const TCoordinateGrid* ACoordinateGrid);
  // Zoom range (minimum first), logarithmic flag, minor count and increment into one grid.
  void UpdateGrid(int32_t Index);
  void UpdateGrids();
  int32_t NumGrids() const { return static_cast<int32_t>(FGrids.size()); }
  TCoordinateGrid* Grid(int32_t Index) const;

  // The full range: the fixed value where one is fixed.
  double AxMin() const;
  double AxMax() const;
  // On a logarithmic axis a value ≤ 0 becomes the prefix factor / 100; nothing else changes.
  void SetAxMin(double Value);
  void SetAxMax(double Value);
  // The stored full range, whatever is fixed.
  double StoredAxMin() const { return FAxMin; }
  double StoredAxMax() const { return FAxMax; }
  // Store the range field directly, without the logarithmic rule.
  void SetStoredAxMin(double Value) { FAxMin = Value; }
  void SetStoredAxMax(double Value) { FAxMax = Value; }
  double ZoomMin() const { return FZoomMin; }
  double ZoomMax() const { return FZoomMax; }
  // Store, then recompute the increment and push everything into the grids.
  void SetZoomMin(double Value);
  void SetZoomMax(double Value);
  // The zoom range becomes the stored full range.
  void ResetZoom();
  // Around a data value; Factor > 1 zooms in, < 1 out. A linear axis zooms in no further than
  // 1/1000 of its full range; neither leaves the full range.
  void ZoomIn(double Center, double Factor);
  // The increment from the zoom range and the labels that fit, then UpdateGrids.
  void SetIncrement();

  bool IsLog() const { return FIsLog; }
  void SetIsLog(bool Value) { FIsLog = Value; }
  double Increment() const { return FIncrement; }
  int32_t NumMinor() const { return FNumMinor; }
  bool IsVertical() const { return FIsVertical; }
  const std::string& Title() const { return FTitle; }
  void SetTitle(std::string Value) { FTitle = std::move(Value); }
  const std::string& AxUnit() const { return FAxUnit; }
  void SetAxUnit(std::string Value) { FAxUnit = std::move(Value); }
  TPrefix Prefix() const { return FPrefix; }
  // Also sets the factor.
  void SetPrefix(TPrefix Value);
  double OOM() const { return FOOM; }
  bool UseNumericPrefix() const { return FUseNumericPrefix; }
  void SetUseNumericPrefix(bool Value) { FUseNumericPrefix = Value; }
  int32_t TitleFontSize() const { return FTitleFontSize; }
  void SetTitleFontSize(int32_t Value) { FTitleFontSize = Value; }
  int32_t TicFontSize() const { return FTicFontSize; }
  void SetTicFontSize(int32_t Value) { FTicFontSize = Value; }
  // A horizontal axis whose grid ends at the plot's right edge keeps its labels left of Right,
  // so that the last one is not cut there.
  void SetLabelsEndBy(int32_t Right) { FLabelsEndBy = Right; }
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }
  bool HasMinFixed() const { return FHasMinFixed; }
  void SetHasMinFixed(bool Value) { FHasMinFixed = Value; }
  bool HasMaxFixed() const { return FHasMaxFixed; }
  void SetHasMaxFixed(bool Value) { FHasMaxFixed = Value; }
  double MinFixed() const { return FMinFixed; }
  void SetMinFixed(double Value) { FMinFixed = Value; }
  double MaxFixed() const { return FMaxFixed; }
  void SetMaxFixed(double Value) { FMaxFixed = Value; }

  // "10^-9" when the prefix is shown as a power or the unit is empty, else the letter ("n").
  std::string GetPrefixString() const;
  std::string PrefixString() const { return GetPrefixString(); }
  // Prefix and unit: "ns".
  std::string GetPrefixUnit() const;
  std::string PrefixUnit() const { return GetPrefixUnit(); }
  // "Time [ns]", "x[µm]" (a title of at most two characters takes no space), or the title
  // alone without prefix and unit.
  std::string GetTitleUnit() const;
  std::string TitleUnit() const { return GetTitleUnit(); }
  // The decimals the labels of a linear axis need: max(0, −floor(log10(increment / factor))).
  int32_t GetNecessaryDigits() const;
  // The label of a linear tick: the value over the prefix factor with the necessary decimals
  // and at most 8 significant digits.
  std::string TicLabel(double Value) const;

  // The room the axis needs beside (vertical) or below (horizontal) the grid, and above or to
  // the right of it so that the end labels are not cut.
  int32_t GetMinNecessaryWidth(TPlotCanvas& Canvas) const;
  int32_t GetMinNecessaryOffset(TPlotCanvas& Canvas) const;
  // The title with its unit: a vertical axis writes it upwards, centred on Y; a horizontal one
  // centred on X, standing on Y.
  void DrawTitleMap(TPlotCanvas& Canvas, int32_t X, int32_t Y) const;

 protected:
  double FAxMin = 0, FAxMax = 0;
  double FZoomMin = 0, FZoomMax = 0;
  bool FIsLog = false;
  double FIncrement = 1;
  int32_t FNumMinor = 1;
  std::string FTitle, FAxUnit;
  TPrefix FPrefix = pfNone;
  bool FUseNumericPrefix = false;
  bool FIsVertical;
  double FOOM = 1;
  int32_t FTitleFontSize = 0, FTicFontSize = 0;
  std::vector<TCoordinateGrid*> FGrids;
  bool FHasMinFixed = false, FHasMaxFixed = false;
  double FMinFixed = 0, FMaxFixed = 0;
  int32_t FTag = 0;
  int32_t FLabelsEndBy = std::numeric_limits<int32_t>::max();
};

}  // namespace vsk
