#pragma once
// What the imaging windows ask of a histogram plot, from sources that also see the image ROIs:
// the plot's header and the image ROI list both name a boolean matrix TBoolMatrix, so only this
// unit includes the plot's header.

#include <cstdint>

namespace vsk {

class THistogramPlot;
class TROIElementList;

bool HistoPlotIsPhasor(const THistogramPlot& Plot);
// The plot's ROI list of a grid cell; null when there is none.
TROIElementList* HistoPlotROIGrid(const THistogramPlot& Plot, int32_t X, int32_t Y);
int32_t HistoPlotActiveROIIdx(const THistogramPlot& Plot);
void HistoPlotDeleteAllROIs(THistogramPlot& Plot, bool DoRedraw);

}  // namespace vsk
