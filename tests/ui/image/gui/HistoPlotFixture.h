#pragma once
// Histogram plots for the imaging window tests, made where the plot's header may be included
// (it and the image ROI list both name a TBoolMatrix).

#include <cstdint>

#include <QPointF>
#include <QRect>

class QWidget;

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

// A shown histogram panel on `parent` at `where` whose axes span 0 … 100, with the range tool
// (a phasor plot: the rectangle tool) chosen from its menu as the user does; `panel` gets the
// panel, the plot is returned (the panel owns it).
THistogramPlot* NewShownHistoPlot(QWidget* parent, QRect where, bool phasor, QWidget*& panel);
// Triggers an entry of the panel's ROI menu as the user does: 1 the range tool, 2 the rectangle
// tool, 7 "Delete ROI(s)" of the active set.
void ChooseHistoTool(QWidget* panel, int32_t tag);
// A left-button drag over the plot's selection cell (the marginal histogram, or the phasor
// cell) from data point `from` to `to`.
void DragSelection(QWidget* panel, THistogramPlot& plot, QPointF from, QPointF to);

}  // namespace vsk::test
