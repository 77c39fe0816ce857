#pragma once
// The plots of data with model curves fitted to them: the curves and fits on the main grid
// ("Curves and Fits"), their residuals on a grid below it with an axis of their own (always
// symmetric around 0), and a box with the chi-square of the fit. The decay plot TTCSPCPlot and
// the correlation plot TFCSPlot come with their axes preset. Owners add curves with NewCurve and
// residuals with NewResids, set ChiSquare, then call Rescale and Redraw.

#include <cstdint>
#include <memory>
#include <string>

#include "ui/plot/BaseMonoPlot.h"

namespace vsk {

class TBASEFitted : public TBaseMonoPlot {
 public:
  // The one-dimensional plot with its main grid renamed, the residuals grid on the shared x axis
  // and the residuals axis (−0.5 … 0.5 "Resds." in "stDev"); no chi-square.
  TBASEFitted(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS);
  ~TBASEFitted() override;

  // The inherited drawing, the chi-square box, the residuals axis, and the mark of the data
  // point under the pointer once more on top.
  void DoRedraw(TPlotCanvas& Canvas, bool DrawBuffered) override;
  // The main grid above the residuals grid, split at min(round(0.8·H), H − 8 text heights)
  // (round(0.7·H) without axes); without residuals the main grid reaches the x axis.
  void SetGeometry(TPlotCanvas& Canvas, bool DoDirectPaint) override;
  // The inherited reset and the residuals axis' own.
  void ResetZoom() override;
  // The inherited scaling; with gliding limits the fixed y limits move towards the data; the
  // residuals axis becomes symmetric around 0 with a 10 % margin over the residuals.
  void Rescale() override;

  // A curve without points on the residuals grid.
  TCurve* NewResids(TColor Color, const std::string& Name, TVMRObject* VMRObject);

  // NaN shows no box.
  double ChiSquare() const { return FChiSquare; }
  void SetChiSquare(double Value) { FChiSquare = Value; }
  // On: the y range is fixed where it stands and moves only at each Rescale, towards the data
  // (a rise quickly, a fall slowly). Off: plain scaling again.
  bool HasGlidingMax() const { return FHasGlidingMax; }
  void SetHasGlidingMax(bool Value);
  // Hides the residuals grid and axis; rescales and redraws.
  bool HideResids() const { return FHideResids; }
  void SetHideResids(bool Value);
  const std::string& ResidsTitle() const { return FResidsAxis->Title(); }
  void SetResidsTitle(std::string Value) { FResidsAxis->SetTitle(std::move(Value)); }
  const std::string& ResidsUnit() const { return FResidsAxis->AxUnit(); }
  void SetResidsUnit(std::string Value) { FResidsAxis->SetAxUnit(std::move(Value)); }
  TPrefix ResidsPrefix() const { return FResidsAxis->Prefix(); }
  void SetResidsPrefix(TPrefix Value) { FResidsAxis->SetPrefix(Value); }

  TAxis* ResidsAxis() const { return FResidsAxis.get(); }
  TCoordinateGrid* ResidsGrid() const { return FResidsGrid; }

  // The text of the box: "X² > 1000" beyond ±1000, else "X² = " with 1, 2 or 3 decimals for
  // values beyond ±100, ±10 and below.
  static std::string ChiSquareText(double Value);

 protected:
  // The layout with a column of the given width left of the axes (the pattern plot's).
  void LayoutBeside(TPlotCanvas& Canvas, bool DoDirectPaint, int32_t Column);

  std::unique_ptr<TAxis> FResidsAxis;
  TCoordinateGrid* FResidsGrid = nullptr;
  double FChiSquare;
  bool FHasGlidingMax = false;
  bool FHideResids = false;
};

// Photon-arrival-time histograms: 0 … 200 ns on a linear time axis, counts on a logarithmic axis
// that never goes below 0.7.
class TTCSPCPlot : public TBASEFitted {
 public:
  TTCSPCPlot(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS);
};

// Correlation curves: lag times on a logarithmic axis, correlations around 0.
class TFCSPlot : public TBASEFitted {
 public:
  TFCSPlot(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS);
};

}  // namespace vsk
