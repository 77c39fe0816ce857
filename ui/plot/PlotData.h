#pragma once
// The base of everything a grid draws as data (point curves and image fields): colour, name,
// the grid and plot it belongs to, the stored data object it came from and its extent.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ColorHelper.h"
#include "ui/plot/PlotBox.h"

namespace vsk {

class TPlotData {
 public:
  // AWhiteColor: a second colour, 0 for none.
  TPlotData(TColor AColor, std::string AName, TVMRObject* AVMRObject, TCoordinateGrid* AClient,
            TVMRPlot* AVMRPlot, TColor AWhiteColor);
  virtual ~TPlotData() = default;
  TPlotData(const TPlotData&) = delete;
  TPlotData& operator=(const TPlotData&) = delete;

  virtual bool GetHasData() const;
  // The extent the plot scales to, for a logarithmic or a linear axis; the base gives the
  // extent of the data whatever IsLog says.
  virtual double GetXMax(bool IsLog) const;
  virtual double GetXMin(bool IsLog) const;
  virtual double GetYMax(bool IsLog) const;
  virtual double GetYMin(bool IsLog) const;
  // "#" and the name with data captions, else empty.
  virtual std::string GetAsText(bool DoDataCaptions, bool DoColumnHeaders) const;
  virtual void RecalcStatistics() = 0;
  virtual void Clear() = 0;

  bool HasData() const { return GetHasData(); }
  TVMRObject* VMRObject() const { return FVMRObject; }
  // The data object the points come from (what a drag of the curve carries); not owned.
  void SetVMRObject(TVMRObject* Value) { FVMRObject = Value; }
  TColor Color() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }
  TColor WhiteColor() const { return FWhiteColor; }
  void SetWhiteColor(TColor Value) { FWhiteColor = Value; }
  const std::string& Name() const { return FName; }
  void SetName(std::string Value) { FName = std::move(Value); }
  TCoordinateGrid* Client() const { return FClient; }
  TVMRPlot* VMRPlot() const { return FVMRPlot; }
  // The largest and smallest valid x and y.
  double MaxX() const { return FMaxX; }
  double MaxY() const { return FMaxY; }
  double MinX() const { return FMinX; }
  double MinY() const { return FMinY; }
  // Left out of the plot's text export.
  bool NoASCIIExport() const { return FNoASCIIExport; }
  void SetNoASCIIExport(bool Value) { FNoASCIIExport = Value; }
  // Drawn like a selected object, over the others.
  bool AlwaysOnTop() const { return FAlwaysOnTop; }
  void SetAlwaysOnTop(bool Value) { FAlwaysOnTop = Value; }

 protected:
  TColor FColor;
  TColor FWhiteColor;
  std::string FName;
  TCoordinateGrid* FClient;
  TVMRPlot* FVMRPlot;
  TVMRObject* FVMRObject;
  double FMaxX = 0, FMaxY = 0, FMinX = 0, FMinY = 0;
  bool FNoASCIIExport = false;
  bool FAlwaysOnTop = false;
};

// A plot's curves and fields, in drawing order; the plot owns them.
using TPlotDataList = std::vector<std::unique_ptr<TPlotData>>;

}  // namespace vsk
