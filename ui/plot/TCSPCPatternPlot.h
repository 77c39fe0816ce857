#pragma once
// Two small fitted-data plots: the profile plot of the graphics-card Gauss fit (curves over a
// position in micrometres), and the decay plot with a column at its left edge in which the
// owner draws the fit parameters.

#include <functional>

#include "ui/plot/BASEFitted.h"

namespace vsk {

// Profiles over a position axis in micrometres.
class TGaussianPlot : public TBASEFitted {
 public:
  TGaussianPlot(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS);
};

// Draws into the parameter column of a pattern plot, on the canvas the plot draws on.
using TDrawParametersEvent = std::function<void(TPlotCanvas& Canvas)>;

class TTCSPCPatternPlot : public TTCSPCPlot {
 public:
  using TTCSPCPlot::TTCSPCPlot;

  // The decay plot's drawing, then the owner's parameters while the column is shown.
  void DoRedraw(TPlotCanvas& Canvas, bool DrawBuffered) override;
  // The decay plot's layout, shifted right by the column (22 widths of "8") while it is shown.
  void SetGeometry(TPlotCanvas& Canvas, bool DoDirectPaint) override;

  bool ShowParameter() const { return FShowParameter; }
  void SetShowParameter(bool Value) { FShowParameter = Value; }
  const TDrawParametersEvent& OnDrawParameters() const { return FOnDrawParameters; }
  void SetOnDrawParameters(TDrawParametersEvent Value) { FOnDrawParameters = std::move(Value); }

 private:
  bool FShowParameter = false;
  TDrawParametersEvent FOnDrawParameters;
};

}  // namespace vsk
