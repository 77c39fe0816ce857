/*
 * Forwards each question or command unchanged to the histogram plot, so that callers can work with
 * a forward-declared plot type instead of its full header.
 */
#include "ui/image/gui/HistoPlotAccess.h"

#include "ui/plot/HistogramPlot.h"

namespace vsk {

bool HistoPlotIsPhasor(const THistogramPlot& Plot) { return Plot.IsPhasor(); }

TROIElementList* HistoPlotROIGrid(const THistogramPlot& Plot, int32_t X, int32_t Y) { return Plot.GetROIGrid(X, Y); }

int32_t HistoPlotActiveROIIdx(const THistogramPlot& Plot) { return Plot.ActiveROIIdx(); }

void HistoPlotDeleteAllROIs(THistogramPlot& Plot, bool DoRedraw) { Plot.DeleteAllROIs(DoRedraw, false, false); }

}  // namespace vsk
