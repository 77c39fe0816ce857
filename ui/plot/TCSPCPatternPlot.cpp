/*
 * Gives the profile plot its default ranges, titles and units, and widens the decay plot's layout
 * by a column that an owner callback fills.
 */
#include "ui/plot/TCSPCPatternPlot.h"

#include "ui/plot/PlotCanvas.h"

namespace vsk {

TGaussianPlot::TGaussianPlot(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS)
    : TBASEFitted(ADrawRect, std::move(AInvalidateTHIS)) {
  SetXMin(1e-12);
  SetXMax(100);
  SetYMin(-0.001);
  SetYMax(0.001);
  ResetZoom();
  SetXTitle("Position");
  SetXPrefix(pfNone);
  SetXUnit("\xC2\xB5m");
  SetYTitle("G(t)");
  SetYUnit("Counts");
  SetXMinFixed(1e-12);
}

void TTCSPCPatternPlot::DoRedraw(TPlotCanvas& Canvas, bool DrawBuffered) {
  TTCSPCPlot::DoRedraw(Canvas, DrawBuffered);
  // Runs after the base drawing, so the parameters land on top of it.
  if (FVisible && FShowParameter && FOnDrawParameters) FOnDrawParameters(Canvas);
}

void TTCSPCPatternPlot::SetGeometry(TPlotCanvas& Canvas, bool DoDirectPaint) {
  LayoutBeside(Canvas, DoDirectPaint, FShowParameter ? 22 * Canvas.TextWidth("8") : 0);
}

}  // namespace vsk
