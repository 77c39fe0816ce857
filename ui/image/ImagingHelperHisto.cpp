// The histogram curves of the imaging helpers, apart from the rest: the plot component's
// boolean matrix and the ROI set's share a name.
#include "ui/plot/Histogrammer.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/plot/HistogramPlot.h"
#include "ui/plot/HistogrammerPlot.h"

namespace vsk {

void CreateHistoCurves(const THistogrammer* histogrammer, THistogramPlot* plot) {
  if (!histogrammer || !plot) return;
  const THistogrammer& h = *histogrammer;
  THistogrammer one("Histogram");
  const TWeightRecord weight = h.GetWeightRecord();
  auto draw = [&](const THistogramParameter& p, bool isX, bool clearFirst) {
    one.AddParameter(p.FName, p.FParIdx, p.FParFrom, p.FParTo, p.NumBins(), p.FGetValue, axX, false, false,
                     p.FParUnit, p.FColor, false);
    if (weight.IsSet) one.AddWeighting(weight.ParIndex, weight.GetValue);
    one.SetNumValues(h.GetNumValues());
    one.RecalcHistogram();
    if (isX) {
      plot->SetYUnit("");
      plot->SetYTitle("Occur.");
    }
    PlotHistogrammer(one, *plot, static_cast<TColor>(p.FColor), clearFirst, false, 0, 0xFFFFFF);
    one.Clear();
  };
  const int32_t nx = h.GetNumX();
  for (int32_t i = 0; i < nx; ++i) draw(*h.GetXPar(i), true, i == 0);
  for (int32_t i = 0; i < h.GetNumY(); ++i) draw(*h.GetYPar(i), false, i + nx == 0);
}

}  // namespace vsk
