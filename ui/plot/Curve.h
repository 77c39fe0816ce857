#pragma once
// A point curve of the plot: decays, correlations, fits, residuals, traces, histograms and
// profiles. Owners fill it with one of the Update operations (or SetNumPoints and the point
// setters followed by RecalcStatistics) and then rescale and redraw the plot.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/ISMTypes.h"                   // TPointF
#include "foundation/draw/ControlDrawing.h"  // TCurvePointStyle
#include "ui/plot/PlotData.h"

namespace vsk {

// Minimum, maximum, mean and standard deviation of the values of one direction that count.
struct TCurveExtent {
  double Min = 0, Max = 0, Mean = 0, STDev = 0;
};

class TCurve : public TPlotData {
 public:
  TCurve(TColor AColor, std::string AName, TVMRObject* AVMRObject, TCoordinateGrid* AClient,
         TVMRPlot* AVMRPlot, TColor AWhiteColor);

  bool GetHasData() const override;
  // The logarithmic display extent when IsLog, else the linear one; both with their margins.
  double GetXMax(bool IsLog) const override;
  double GetXMin(bool IsLog) const override;
  double GetYMax(bool IsLog) const override;
  double GetYMin(bool IsLog) const override;
  // The caption, with column headers the titles and units of the grid's axes, then one line
  // per point: x TAB y (TAB error), lines joined by CR LF, numbers with up to 10 significant
  // digits, NaN and infinities empty.
  std::string GetAsText(bool DoDataCaptions, bool DoColumnHeaders) const override;
  // Extents, display extents with their margins, means and standard deviations. An x counts
  // unless it is NaN, a y only when it is finite.
  void RecalcStatistics() override;
  // No points; the x, y and error arrays are emptied, everything else stays.
  void Clear() override;

  // The number of points is the length of the first array; the others must be at least that
  // long, else the curve is left as it was, the refusal logged and false returned.
  // Points with point numbers: index labels, no error band, no rainbow.
  bool Update(std::span<const TPointF> XY, std::span<const int32_t> Index);
  // Rainbow colours with their brightness, no error band.
  bool Update(std::span<const double> X, std::span<const double> Y, std::span<const double> Rainbow,
              std::span<const double> Brightness);
  // Plain points without point numbers, error band or rainbow.
  bool Update(std::span<const TPointF> XY);
  // With an error band; resizes only the x, y and error arrays.
  bool Update(std::span<const double> X, std::span<const double> Y, std::span<const double> DY);
  // Without an error band (every error 0); resizes only the x, y and error arrays.
  bool Update(std::span<const double> X, std::span<const double> Y);

  // The points of another curve with their extents, means, deviations and display extents;
  // nothing else (no errors, rainbow, point numbers, point style or flags).
  void CopyPointsFrom(const TCurve& Source);

  int32_t NumPoints() const { return FNumPoints; }
  // Every array gets Value entries, keeping those there; a negative count is refused.
  void SetNumPoints(int32_t Value);

  // The getters read the point nearest to the position that the array holds (a negative
  // position the first, one past the end the last); NaN for an empty array. The setters refuse
  // and log a position outside the array. Neither recomputes the statistics.
  double GetX(int32_t Index) const { return Clamped(FX, Index); }
  double GetY(int32_t Index) const { return Clamped(FY, Index); }
  double GetDY(int32_t Index) const { return Clamped(FDY, Index); }
  double GetRainbow(int32_t Index) const { return Clamped(FRainbow, Index); }
  double GetBrightness(int32_t Index) const { return Clamped(FBrightness, Index); }
  void SetX(int32_t Index, double Value) { Store(FX, Index, Value, "X"); }
  void SetY(int32_t Index, double Value) { Store(FY, Index, Value, "Y"); }
  void SetDY(int32_t Index, double Value) { Store(FDY, Index, Value, "DY"); }
  void SetRainbow(int32_t Index, double Value) { Store(FRainbow, Index, Value, "Rainbow"); }
  void SetBrightness(int32_t Index, double Value) { Store(FBrightness, Index, Value, "Brightness"); }

  // The arrays as they are, for drawing and export; the rainbow, brightness and point-number
  // arrays may be shorter or longer than NumPoints after the x, y (and error) variants.
  std::span<const double> XArray() const { return FX; }
  std::span<const double> YArray() const { return FY; }
  std::span<const double> DYArray() const { return FDY; }
  std::span<const double> RainbowArray() const { return FRainbow; }
  std::span<const double> BrightnessArray() const { return FBrightness; }
  std::span<const int32_t> IndexArray() const { return FIndex; }

  bool HasDY() const { return FHasDY; }
  void SetHasDY(bool Value) { FHasDY = Value; }
  bool HasRainbow() const { return FHasRainbow; }
  void SetHasRainbow(bool Value) { FHasRainbow = Value; }
  bool HasIndex() const { return FHasIndex; }
  void SetHasIndex(bool Value) { FHasIndex = Value; }
  bool TightScalingX() const { return FTightScalingX; }
  void SetTightScalingX(bool Value) { FTightScalingX = Value; }
  bool TightScalingY() const { return FTightScalingY; }
  void SetTightScalingY(bool Value) { FTightScalingY = Value; }
  TCurvePointStyle CurvePointStyle() const { return FCurvePointStyle; }
  void SetCurvePointStyle(TCurvePointStyle Value) { FCurvePointStyle = Value; }

  double DispMinX() const { return FDispMinX; }
  double DispMaxX() const { return FDispMaxX; }
  double LogDispMinX() const { return FLogDispMinX; }
  double LogDispMaxX() const { return FLogDispMaxX; }
  double DispMinY() const { return FDispMinY; }
  double DispMaxY() const { return FDispMaxY; }
  double LogDispMinY() const { return FLogDispMinY; }
  double LogDispMaxY() const { return FLogDispMaxY; }
  double MeanX() const { return FMeanX; }
  double MeanY() const { return FMeanY; }
  double STDevX() const { return FSTDevX; }
  double STDevY() const { return FSTDevY; }

 protected:
  static double Clamped(const std::vector<double>& values, int32_t index);
  void Store(std::vector<double>& values, int32_t index, double value, const char* what);
  // The x and y arrays become the first n values given (and, with ZeroDY, the errors n zeros),
  // with their statistics from the same pass.
  void CopyWithStatistics(std::span<const double> X, std::span<const double> Y, size_t n, bool ZeroDY);
  void SetStatistics(const TCurveExtent& x, const TCurveExtent& y);
  // False (and logged) for more points than a curve can count.
  bool CheckCount(size_t count) const;
  // False (and logged) when an array holds fewer than `needed` values.
  bool CheckLength(size_t length, size_t needed, const char* what) const;

  std::vector<double> FX, FY, FRainbow, FBrightness, FDY;
  std::vector<int32_t> FIndex;
  int32_t FNumPoints = 0;
  double FDispMinX = 0, FDispMaxX = 0, FLogDispMinX = 0, FLogDispMaxX = 0;
  double FDispMinY = 0, FDispMaxY = 0, FLogDispMinY = 0, FLogDispMaxY = 0;
  double FMeanX = 0, FMeanY = 0, FSTDevX = 0, FSTDevY = 0;
  bool FHasDY = false;
  bool FHasRainbow = false;
  bool FTightScalingX = false;
  bool FTightScalingY = false;
  TCurvePointStyle FCurvePointStyle = CurvePointStyleBit(cpsLine);
  bool FHasIndex = false;
};

}  // namespace vsk
