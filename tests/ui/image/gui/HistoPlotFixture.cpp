#include "tests/ui/image/gui/HistoPlotFixture.h"

#include <memory>

#include "data/ROIElement.h"
#include "ui/plot/HistogramPlot.h"

namespace vsk::test {

THistogramPlot* NewHistoPlot(bool phasor, bool selected) {
  auto* plot = new THistogramPlot(TPlotRect{0, 0, 200, 100}, nullptr);
  plot->SetIsPhasor(phasor);
  if (selected) {
    auto list = std::make_unique<TROIElementList>();
    list->Add(std::make_unique<TROIMap>(4, 4));
    plot->SetROIGrid(0, phasor ? 0 : -1, std::move(list));
    plot->SetActiveROIIdx(0);
  }
  return plot;
}

void FreeHistoPlot(THistogramPlot* plot) { delete plot; }

int32_t HistoPlotSelections(const THistogramPlot& plot) {
  const TROIElementList* list = plot.GetROIGrid(0, plot.IsPhasor() ? 0 : -1);
  int32_t n = 0;
  if (list)
    for (int32_t i = 0; i < list->Count(); ++i) n += list->Items(i) != nullptr;
  return n;
}

}  // namespace vsk::test
