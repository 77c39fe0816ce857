// The imaging helpers' histogram curves: one marginal curve per parameter of a histogrammer,
// each binned alone, the plot cleared before the first curve only.

#include <gtest/gtest.h>

#include "ui/plot/Histogrammer.h"
#include "tests/ui/plot/PlotTest.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/plot/Curve.h"
#include "ui/plot/HistogramPlot.h"

namespace vsk {
namespace {

// Keeps only the plot's data that are curves, in the order they are stored. The pointers are
// borrowed from the plot, so a list must be fetched again once the plot has been cleared.
std::vector<const TCurve*> Curves(const THistogramPlot& plot) {
  std::vector<const TCurve*> out;
  for (const auto& d : plot.Data())
    if (const auto* c = dynamic_cast<const TCurve*>(d.get())) out.push_back(c);
  return out;
}

TEST(ImagingHelperHisto, CurvesOfEveryParameterClearThePlotOnlyFirst) {
  test::TFixedMetrics metrics;
  THistogramPlot plot(TPlotRect{0, 0, 500, 400}, [] {});
  plot.SetTextMetrics(&metrics);
  // Values idx % 10 for parameter 1 and idx % 5 for parameter 2 of 40 items.
  TGetValue value = [](THistogrammer*, int32_t par, int32_t idx, double& v) {
    // Over 40 items parameter 1 takes each of 0 to 9 four times, and parameter 2 each of 0 to 4
    // eight times.
    v = par == 1 ? idx % 10 : idx % 5;
  };
  THistogrammer both("both"), onlyY("onlyY");
  both.AddParameter("tau", 1, 0, 10, 10, value, axX, false, false, "ns", 0x00FF00, false);
  both.AddParameter("A", 2, 0, 5, 5, value, axY, false, false, "Cnts", 0x0000FF, false);
  both.SetNumValues(40);
  onlyY.AddParameter("A", 2, 0, 5, 5, value, axY, false, false, "Cnts", 0xFF0000, false);
  onlyY.SetNumValues(40);

  CreateHistoCurves(&both, &plot);
  auto curves = Curves(plot);
  ASSERT_EQ(curves.size(), 2u) << "the Y curve is added to the X curve";
  // The colours tell which curve is which: the axX parameter comes first, then the axY one.
  EXPECT_EQ(curves[0]->Color(), 0x00FF00u);
  EXPECT_EQ(curves[1]->Color(), 0x0000FFu);
  ASSERT_EQ(curves[0]->NumPoints(), 10);
  // 40 items spread evenly over 10 bins give 4 in each.
  for (int32_t b = 0; b < 10; ++b) EXPECT_DOUBLE_EQ(curves[0]->GetY(b), 4) << "bin " << b;
  EXPECT_EQ(plot.YTitle(), "Occur.");
  EXPECT_EQ(plot.YUnit(), "");

  // The plot still holds two curves here, so a missing clear would leave three.
  CreateHistoCurves(&onlyY, &plot);
  curves = Curves(plot);
  ASSERT_EQ(curves.size(), 1u) << "without X parameters the first Y curve clears the plot";
  EXPECT_EQ(curves[0]->Color(), 0xFF0000u);
  // Nothing is checked after these calls; a null histogrammer or plot just must not crash.
  CreateHistoCurves(nullptr, &plot);
  CreateHistoCurves(&both, nullptr);
}

}  // namespace
}  // namespace vsk
