#pragma once
// An image field of the plot: a raster of values over an x/y area of a grid shown as a colour
// image (the two-dimensional histograms of the histogram plot). It keeps the statistics of its
// colour scale (extremes, mean, the distinct values in order) and an optional Gaussian smoothing
// that is evaluated at the pixels of the grid, on the OpenCL device or on the processor.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ui/plot/PlotData.h"

namespace vsk {

// A raster as owners hand it over: columns of values, indexed [x][y].
using TPlotField = std::vector<std::vector<float>>;

// The plot's image field keeps a namespace of its own in the program's symbols, apart from the
// instrument's device field of the same name, while the code goes on naming it vsk::TField.
inline namespace plot_field {

class TField : public TPlotData {
 public:
  // The largest smoothing radius, in raster cells.
  static constexpr double kMaxSmoothing = 10;

  TField(TColor AColor, std::string AName, TVMRObject* AVMRObject, TCoordinateGrid* AClient,
         TVMRPlot* AVMRPlot, TColor AWhiteColor);

  // NumX > 0 and NumY > 0. The extents are the raster's, whatever IsLog says (the base's).
  bool GetHasData() const override;
  // The caption; with column headers the x and y lines of the grid's axes with the raster's
  // extent and resolution; then one line per raster row, its values separated by TAB.
  std::string GetAsText(bool DoDataCaptions, bool DoColumnHeaders) const override;
  // Extremes, mean and deviation of the values that are not NaN, and the distinct values in
  // ascending order (values closer than 1/16384 of the range to the one below are dropped).
  void RecalcStatistics() override;
  // No raster (0 × 0).
  void Clear() override;

  // Smoothing, extent and raster, then the statistics. The first column gives the number of
  // rows; a column shorter than that is refused (logged, false) and the field stays as it was.
  bool Update(std::span<const std::vector<float>> AField, double AXMin, double AXMax, double AYMin,
              double AYMax, double ASmoothing);

  int32_t NumX() const { return FNumX; }
  int32_t NumY() const { return FNumY; }
  // A size ≤ 0 empties the field; a positive one resizes the raster keeping the values there
  // and sets the resolution of that direction from the extent.
  void SetNumX(int32_t Value);
  void SetNumY(int32_t Value);
  // The extent; with cells in that direction the resolution follows it.
  void SetMinX(double Value);
  void SetMaxX(double Value);
  void SetMinY(double Value);
  void SetMaxY(double Value);
  double ResolX() const { return FResolX; }
  double ResolY() const { return FResolY; }
  // The cell size |Value|; the maximum becomes minimum + size × |Value|.
  void SetResolX(double Value);
  void SetResolY(double Value);

  // A cell outside the raster is not written (logged).
  void SetZ(int32_t i, int32_t j, float Value);
  // The cell nearest to (i, j) inside the raster; NaN without a raster.
  float GetZ(int32_t i, int32_t j) const;
  // Smoothed values of pixel column i, row j (row 0 at the top); the getter reads the nearest
  // pixel held (NaN when none is), the setter writes only pixels held.
  void SetZSmooth(int32_t i, int32_t j, float Value);
  float GetZSmooth(int32_t i, int32_t j) const;
  int32_t ZSmoothHeight() const { return FZSmoothHeight; }
  void SetZSmoothHeight(int32_t Value) { FZSmoothHeight = Value; }
  std::span<const float> ZSmoothArray() const { return FZSmooth; }
  // The raster, column by column: cell (i, j) at i × NumY + j.
  std::span<const float> ZArray() const { return FZ; }

  double MaxZ() const { return FMaxZ; }
  double MinZ() const { return FMinZ; }
  double MeanZ() const { return FMeanZ; }
  double STDevZ() const { return FSTDevZ; }
  std::span<const double> Sorted() const { return FSorted; }

  // The value of the cell under a data position: the position's cell, truncated toward zero,
  // then limited to the raster.
  double InterpolZ(double X, double Y) const;
  // The column and row of that cell (0 without a raster).
  int32_t CellX(double X) const;
  int32_t CellY(double Y) const;
  // What the grid draws at pixel column XI, row YI whose data position is (X, Y): the cell
  // value, or the smoothed value of the pixel while the field is smoothed.
  double InterpolZRC(double X, double Y, int32_t XI, int32_t YI) const;
  // The nearest cell without smoothing; with it the kernel's weighted sum over the sample
  // points around (X, Y), each read from its nearest cell.
  double InterpolZLight(double X, double Y) const;
  // Where a value lies on the colour scale: a quarter by its rank among the distinct values,
  // three quarters by its place between the extremes (0 … 1). NaN for NaN.
  double GetColorPrc(double Z) const;

  // Radius in raster cells, 0 for none. Setting it invalidates the kernel and recalculates the
  // statistics.
  double Smoothing() const { return FSmoothing; }
  void SetSmoothing(double Value);
  // The kernel for the current radius (limited to 0 … 10): 6 samples per cell of radius, an
  // even count of intervals. A radius of at most 1/12 cell leaves no interval and counts as no
  // smoothing (the radius becomes 0).
  void PrepareSmoothing();
  bool SmoothingPrepared() const { return FSmoothingPrepared; }
  uint8_t NumSmoothingPixels() const { return FSmoothPixels; }
  std::span<const double> Weights() const { return FSmoothie; }
  // The sum of all products of two weights.
  float Norm() const { return FNrm; }
  float GetXr(int32_t Index) const;
  float GetYr(int32_t Index) const;
  void SetXr(int32_t Index, float Value);
  void SetYr(int32_t Index, float Value);

  // The smoothed values at every pixel of the grid, on the OpenCL device (the drawing's way)
  // or on the processor, separably and in parallel.
  void DoGPUSmoothing(const TCoordinateGrid& ParentCoordGrid);
  void DoRCSmoothing(const TCoordinateGrid& ParentCoordGrid);
  // The device's smoothing on the processor, for a drawing without a device: the same sums of
  // the cells under the sample points, found as the kernel finds them, samples outside the
  // raster counting nothing.
  void DoDeviceSmoothingOnProcessor(const TCoordinateGrid& ParentCoordGrid);

 private:
  void ResizeRaster(int32_t numX, int32_t numY);
  // The resolution of a direction with cells follows its extent.
  void FollowExtentX();
  void FollowExtentY();
  void StoreSmoothing(double Value);

  std::vector<float> FZ;
  std::vector<float> FZSmooth;
  int32_t FZSmoothHeight = 0;
  double FResolX = 0, FResolY = 0;
  int32_t FNumX = 0, FNumY = 0;
  double FMaxZ = 0, FMinZ = 0, FMeanZ = 0, FSTDevZ = 0;
  std::vector<double> FSorted;
  double FSmoothing = 0;
  std::vector<double> FSmoothie;
  float FNrm = 0;
  std::vector<float> FXr, FYr;
  uint8_t FSmoothPixels = 0;
  bool FSmoothingPrepared = false;
};

}  // namespace plot_field

}  // namespace vsk
