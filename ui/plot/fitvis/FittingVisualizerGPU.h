#pragma once
// The fit visualiser of TCSPC decay fits of one to six exponential components: the decay per
// time bin, the shown model's fit, residuals and IRF, a grey reference decay the windows fill,
// a box with the decay's point count and resolution, and one marker per component at (IRF
// centre + lifetime, amplitude). Dragging a component marker sets that lifetime and refits
// background and amplitudes at once on the graphics card, so that lifetimes can be tried by hand.

#include <array>
#include <cstdint>
#include <functional>

#include "ui/plot/fitvis/FittingVisualizer.h"

namespace vsk {

class TInitFLIMBase;
class TCLContext;

class TFittingVisualizerGPU : public TFittingVisualizerGPUBase {
 public:
  static constexpr int32_t kMarkers = 7;

  // Up to six models.
  TFittingVisualizerGPU(int32_t NumModel, const TPlotRect& DrawRect, TInvalidateEvent InvalidateControl);

  void DrawParametersToCanvas(TPlotCanvas& Canvas, int32_t X, int32_t Y, const TPlotRect& Rect) override;
  // A component marker: its lifetime from the position, then the refit; range markers are left
  // to the owner.
  void RunOnMarkerMove(TMarker* Sender) override;
  void SetFitMaskfromPlotRange(int32_t idx) override;
  void Update() override;
  // Only decay fitters (with modelled IRF or tail fits) count.
  TFitBase* GetLTFit(int32_t idx) const override;
  TInitFLIMBase* GetDecayFit(int32_t idx) const;
  void SetLTFit(int32_t idx, const TFitBase* Value) override;

  void EnableFixers(bool DoEnable);
  // Only marker Index keeps its lock control (fixed when AcceptorFixed); the others are fixed.
  void SetAcceptorIndex(int32_t Index, bool AcceptorFixed);
  bool DisableMarkermove() const { return FDisableMarkerMove; }
  void SetDisablemarkermove(bool Value);
  void SetFixMarker(std::function<void()> Event) { FOnMarkerFixed = std::move(Event); }
  // The lock states of the markers into the shown model's lifetimes.
  void VizMarkerFixed();
  // The refit with the current position of component 2's marker.
  void RecalcSingle();

  bool SingleFitAllowNegAmpl() const { return FSingleFitAllowNegAmpl; }
  void SetSingleFitAllowNegAmpl(bool Value) { FSingleFitAllowNegAmpl = Value; }
  TCurve* OrgCurve() const { return FOrgCurve; }
  TCurve* IRFCurve() const { return FIRF; }
  TCurve* DataCurve() const { return FCurve; }
  TCurve* FitCurve() const { return FFit; }
  TCurve* ResidsCurve() const { return FResids; }
  TMarker* Marker(int32_t i) const { return FMarkers[static_cast<size_t>(i)]; }
  // The lower bound of dragged lifetimes, found with the table.
  double Resolution() const { return FResolution; }
  // The context of the refits; without one the program's current device's.
  void SetGPUContext(TCLContext* Value) { FGPUContext = Value; }

 private:
  double FResolution = 0;
  bool FSingleFitAllowNegAmpl = false;
  TCurve* FOrgCurve = nullptr;
  TCurve* FIRF = nullptr;
  std::array<TMarker*, kMarkers> FMarkers{};
  std::function<void()> FOnMarkerFixed;
  bool FDisableMarkerMove = false;
  TCLContext* FGPUContext = nullptr;
};

}  // namespace vsk
