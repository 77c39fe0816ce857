#pragma once
// Histogram plots for the imaging window tests, made where the plot's header may be included
// (it and the image ROI list both name a TBoolMatrix).

#include <cstdint>

namespace vsk {
class THistogramPlot;
}

namespace vsk::test {

// A plot that owns itself until FreeHistoPlot; with `selected` one ROI in the grid cell that
// a marginal (0, -1) or phasor (0, 0) selection uses.
THistogramPlot* NewHistoPlot(bool phasor, bool selected);
void FreeHistoPlot(THistogramPlot* plot);
// The ROIs of the plot's selection cell.
int32_t HistoPlotSelections(const THistogramPlot& plot);

}  // namespace vsk::test
